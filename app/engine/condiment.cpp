// The condiment tables and the condiment prompting (see condiment.h): after an item linked
// to tables, each table's pick list is offered in turn and the item's quantity is spread over
// the modifiers picked; other keys are refused meanwhile (error 49).
#include "app/engine/condiment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/output/crt.h"
#include "app/output/print.h"

namespace {

constexpr int CONDI_FILE = 46;
constexpr int CONDI_LABEL = 45;        // "Condim"
constexpr u32 TABLES_MAX = 32;         // the links of an item are a 32-bit mask
constexpr u32 TABLE_NUMBER_MAX = 255;  // the current table number is a byte
constexpr u32 ITEMS_OFFSET = 5;        // the items behind the name: first word, status, count

// Table status bits.
constexpr u16 LEAVE_BY_CHOICE = 0x0001;
constexpr u16 TABLE_TYPE = 0x0007, TYPE_OFFERED_AGAIN = 4;
constexpr u16 ITEM_MULTIPLIES = 0x000A;  // the item numbered by the count byte multiplies
constexpr u16 ONE_EACH = 0x0008;         // each choice counts one unit
constexpr u16 QUANTITY_ITEMS = 0x0002;   // a single unit still gives its modifiers a quantity
// Modifier status bits: PLU-linked (0) and bit 10 keep the records back to the item together.
constexpr u16 MODI_MARKS_ITEM = 0x0401;

constexpr int CAP_QUANTITY = 2;                     // "Quantity"
constexpr int WINDOW_TITLE = 21, WINDOW_LINE = 20;  // DisplayLine kinds

// The menu key whose screen the prompting keeps for later (0 none). Main thread only.
u16 kept_menu = 0;

// clang-format off
const RecField kCondiFields[] = {
    {.wm = WM_CondiName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_CondiFirst.offset, .slot = 2},
    {.wm = WM_CondiStatus.offset, .slot = 2},
    {.wm = WM_CondiCount.offset, .slot = 1},
    // The items, read and written in place by GetCondiItem.
    {.wm = WM_CondiRec.offset, .slot = 0, .width_at = CONDI_DESC_ITEMS, .unit = 2,
     .kept = true},
};

const ProgLine kCondiLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_CondiName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_CondiStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_CondiStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_CondiFirst.offset, .size = 2, .byte = 0,
     .caption = "Word 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_CondiFirst.offset, .size = 2, .byte = 1,
     .caption = "Word 2"},
};
// clang-format on
constexpr int CONDI_FIXED_LAST = 5;  // lines above are the items

void fill_condi(u32 n) {
  RecordDefaultName(CondiFile, WM_CondiName.ptr(), n);
}

bool sale_open() {
  return WM_TransState.get() != 0;
}
bool insert_mode() {
  const u8 m = WM_CorrMode.get();
  return m == ENTRY_INSERT || m == ENTRY_INSERT_PAUSED;
}
void end_insert_mode() {
  if (insert_mode()) WM_CorrMode.set(ENTRY_NORMAL);
}

bool read_table(u32 k) {
  if (k == 0 || k > TABLE_NUMBER_MAX) return false;
  WM_CondiNo.set(static_cast<u8>(k));
  return ReadCondi() != 0;
}
bool linked(u32 k) {
  return k >= 1 && k <= TABLES_MAX && ((WM_CondiLinks.get() >> (k - 1)) & 1) != 0;
}
u32 last_table() {
  return std::min<u32>(AM_CondiCount.get(), TABLES_MAX);
}
// A table that is prompted: linked to the item, readable, with items offered.
bool offered(u32 k) {
  return linked(k) && read_table(k) && WM_CondiCount.get() != 0;
}

// The prompting ends where it stands: state and quantities cleared, an insertion ended.
void stop_prompting() {
  WM_CondiState.set(0);
  WM_CondiQty.set(0);
  WM_CondiOpen.set(0);
  WM_CondiModi.set(0);
  end_insert_mode();
}

// The PLU of the item kept at WM_CondiRecIdx sold once more, one unit with its stored price,
// price level and sign, so that it gets condiments of its own.
void sell_unit_again() {
  const u8* rec = TBufRecord(WM_CondiRecIdx.get());
  if (rec == nullptr || TRecCode(rec) <= CODE_PLU_BASE) return;
  Bcd qty, price;
  WM_ScratchRecord.load(rec);
  if (TRecPacked(rec) != 0)
    GetTRec1(&qty, &price, nullptr);
  else
    GetTRec(&qty, &price);
  ExtractTaxShift(qty);
  WM_LevelNo.set(static_cast<u8>(ExtractPriceLevel(price)));
  ClearEntry();
  KeyCode.set(TRecCode(rec));
  WM_PrevKeyCode.set(0);
  StoreBcd(WM_ItemPriceBcd, price);
  WM_ItemRepeat.set(PRICE_TAKEN);
  Bcd unit = ONE;
  if ((qty.b[0] & BCD_SIGN) != 0) unit.b[0] |= BCD_SIGN;
  StoreBcd(WM_ItemQtyBcd, unit);
  WM_Factors.set(0, unit);
  WM_MultiplyCount.set(1);
  PluProcessing();
}

// No table left to offer.
int no_table_left() {
  stop_prompting();
  const u8 repeats = WM_CondiStep.get();
  const u8* rec = TBufRecord(WM_CondiRecIdx.get());
  if (Option(OPT_CONDIMENT_ERROR_KEEPS_KEY) && repeats >= 2 && rec != nullptr &&
      TRecCode(rec) > CODE_PLU_BASE) {
    WM_CondiStep.set(static_cast<u8>(repeats - 1));
    sell_unit_again();
    return 1;
  }
  WM_CondiStep.set(0);
  if (Option(OPT_MENU_KEYS) && kept_menu != 0) CrtSelection(kept_menu, 0);
  kept_menu = 0;
  return 1;
}

// Offers the first prompted table from table k on: its pick list is shown and it becomes the
// table in work. In modes 0-2 a table of status bits 1 or 3 multiplies the open quantity by
// its item numbered by the count byte. 1 (the key is taken).
int offer_from(u32 k, int mode) {
  const u16 key = KeyCode.get();
  for (; k <= last_table(); ++k) {
    if (!offered(k)) continue;
    const u16 list = static_cast<u16>(CODE_CONDI_BASE + k);
    KeyCode.set(list);
    const int shown = CrtSelection(list, 0);
    KeyCode.set(key);
    if (shown == 0) continue;
    WM_CondiState.set(static_cast<u8>(k));
    read_table(k);
    if (mode <= 2 && (WM_CondiStatus.get() & ITEM_MULTIPLIES) != 0) {
      const u32 factor = GetCondiItem(0, WM_CondiCount.get());
      const std::uint64_t open = WM_CondiOpen.get();
      if (factor != 0)
        WM_CondiOpen.set(static_cast<u32>(
            std::min<std::uint64_t>(open == 0 ? factor : open * factor, 0xFFFFFFFFu)));
    }
    return 1;
  }
  return no_table_left();
}

// The next table, with the whole quantity open again.
int next_table() {
  WM_CondiOpen.set(WM_CondiQty.get());
  return offer_from(WM_CondiState.get() + 1u, 1);
}

// The pause key: the records back to the item stay together, "Entry Paused!" is printed and
// a pause record stands for each table still to come, so that the prompting can be taken up
// later.
int pause_prompting() {
  MarkBackToItem(TBufCount() - 1);
  {
    PrinterSelectionGuard keep;
    u16 sel = static_cast<u16>(PrintersStarted.get() & ~(PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN));
    if (Option(OPT_MENU_CAPTION_A)) sel |= PRN_SCREEN;
    PrinterSelection.set(static_cast<u16>(sel & ~0x0F00));
    OutPutStr(std::string(TmMessage(MSG_ENTRY_PAUSED)).c_str());
  }
  u8 pauses = 0;
  for (u32 k = WM_CondiState.get(); k <= last_table(); ++k) {
    if (!offered(k)) continue;
    if (TBufStore(CODE_PAUSE, nullptr, nullptr) == 0) break;
    u8* rec = TBufRecord(TBufCount() - 1);
    TRec_Flags.set(rec, TREC_FLAG_KEPT);
    TRec_PauseTable.set(rec, static_cast<u8>(k));
    TRec_PauseCount.set(rec, ++pauses);
  }
  stop_prompting();
  CrtCheck(0);
  return 1;
}

// Stores the picked modifier with `chosen` units (step of the prompting that follows a pick
// or its quantity), then offers the same table while units stay open, else the next one.
int store_modifier(u16 modi, u32 chosen) {
  WM_ModiNo.set(modi);
  const u16 modi_status = ReadModi() != 0 ? WM_ModiStatus.get() : 0;
  const u8 table = WM_CondiState.get();
  read_table(table);
  const u16 status = WM_CondiStatus.get();
  Bcd qty;
  DWordBcd(qty, chosen);
  if (WM_CondiQty.get() == 1 && (status & QUANTITY_ITEMS) == 0)
    qty = (modi_status & MODI_MARKS_ITEM) != 0 ? ONE : ZERO;
  // The modifier takes the sign of its item.
  const bool insert = insert_mode();
  const int item = ItemBefore(insert ? WM_CondiRecIdx.get() : TBufCount() - 1);
  if (item >= 0 && TRec_Flags.has(TBufRecord(item), TREC_FLAG_NEG1) && BcdCheckZero(qty) != 0)
    qty.b[0] |= BCD_SIGN;
  // Room for it (a pause record of the insertion point is replaced instead).
  const u8* point = TBufRecord(WM_CondiRecIdx.get());
  const bool replaces = WM_CorrMode.get() == ENTRY_INSERT_PAUSED && point != nullptr &&
                        TRecCode(point) == CODE_PAUSE && TRec_PauseTable.get(point) != 0;
  if (!replaces && TBufCount() >= TBUF_CAPACITY) {
    ErrorNumber.set(ERR_TBUF_FULL);
    stop_prompting();
    return 1;
  }
  WM_ScratchRecord.fill(0);
  WM_ScratchCode.set(static_cast<u16>(CODE_MODI_BASE + modi));
  TRec_RW(100, qty, TRecScratch());
  if (PrintModifier(1, TRecScratch()) == 0) return 1;
  WM_CondiModi.set(modi);
  if (insert) {
    if (InsertCondiments(1) == 0) {
      stop_prompting();
      return 1;
    }
    InsertCondiments(2);
  } else {
    if (TBufStore(0, nullptr, nullptr) == 0) {
      stop_prompting();
      return 1;
    }
    if ((modi_status & MODI_MARKS_ITEM) != 0) MarkBackToItem(TBufCount() - 1);
  }
  WM_CondiModi.set(0);
  const u32 open = WM_CondiOpen.get();
  WM_CondiOpen.set(chosen >= open ? 0 : open - chosen);
  if (WM_CondiOpen.get() == 0 && (status & TABLE_TYPE) != TYPE_OFFERED_AGAIN) return next_table();
  return offer_from(table, 3);
}

// Mode 0: the prompting starts after an item.
int start_prompting() {
  const bool insert = insert_mode();
  // The item has taken its entry; the pick lists open only over an empty one.
  ClearEntry();
  if (Option(OPT_MENU_CAPTION_A) && Option(OPT_MENU_KEYS)) kept_menu = MenuKeyCode;
  if (Option(OPT_CONDIMENT_ERROR_KEEPS_KEY) && !insert)
    WM_CondiRecIdx.set(static_cast<u16>(std::max(TBufCount() - 1, 0)));
  u32 qty = 1;
  const Bcd item = LoadBcd(WM_ItemReg1);
  if (!insert && (item.b[0] & BCD_DECIMALS) == 0) {
    Bcd whole = item;
    whole.b[0] = 0;
    if (BcdCompare(whole, MAXLONG) <= 0 && BcdCheckZero(whole) != 0) qty = BcdDWord(whole);
  }
  WM_CondiQty.set(qty);
  WM_CondiOpen.set(qty);
  WM_CondiModi.set(0);
  if (WM_CorrMode.get() != ENTRY_INSERT_PAUSED) WM_CondiState.set(1);
  return offer_from(WM_CondiState.get(), 0);
}

// Mode 6: a key while the prompting runs.
int key_while_prompting() {
  if (WM_CondiState.get() == 0) {
    end_insert_mode();
    return 0;
  }
  const u16 key = KeyCode.get();
  if (key == CODE_PAUSE) return pause_prompting();
  if (key == CODE_MULTIPLY || (key >= CODE_MODI_FIRST && key <= CODE_MODI_LAST)) return 0;
  ErrorNumber.set(ERR_SELECT_CONDIMENT);
  return 1;
}

// Modes 2 and 3: the pick list was left (2 to go on, 3 to stay).
int list_left(int mode) {
  if (insert_mode()) InsertCondiments(2);
  if (!sale_open()) {
    stop_prompting();
    return 0;
  }
  read_table(WM_CondiState.get());
  if (mode == 2 && ((WM_CondiStatus.get() & LEAVE_BY_CHOICE) == 0 || insert_mode()))
    return next_table();
  return offer_from(WM_CondiState.get(), 3);
}

// Mode 5: the quantity entered for the picked modifier, 1 to the units open (no entry: all).
int quantity_entered() {
  const u16 modi = WM_CondiModi.get();
  if (modi == 0) return 0;
  const u32 open = WM_CondiOpen.get();
  u32 qty = open;
  if (sale_open() && open > 1) {
    if (WM_EntryLen.get() != 0) qty = WM_EntryNumber.get();
    if (qty < 1 || qty > open) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 1;
    }
  }
  ClearEntry();
  return store_modifier(modi, qty);
}

// Mode 4: a modifier was picked.
int modifier_picked() {
  read_table(WM_CondiState.get());
  const u16 status = WM_CondiStatus.get();
  const u32 open = WM_CondiOpen.get();
  if (open > 1 && (status & ONE_EACH) == 0) {
    WM_CondiModi.set(WM_ModiNo.get());
    AskModiQty();
    return 1;
  }
  return store_modifier(WM_ModiNo.get(), (status & ONE_EACH) != 0 ? 1 : open);
}

}  // namespace

const RecordFile CondiFile{
    CONDI_FILE,         AM_DESC_CONDIMENTS, SHORT_DESC,   WM_CondiNo.offset,       1,
    WM_CondiRec.offset, WM_CondiRec.size,   kCondiFields, std::size(kCondiFields), CONDI_LABEL};

int GetCondiOffset() {
  return GetRecordOffset(CondiFile);
}

int ReadCondi() {
  return ReadRecord(CondiFile);
}

int WriteCondi() {
  return WriteRecord(CondiFile);
}

void InitCondi() {
  InitRecords(CondiFile, fill_condi);
}

namespace {
const RecordList kCondiList{CondiFile, ITEMS_OFFSET, AM_CondiItems.offset, WM_CondiCount.offset};
}  // namespace

u16 GetCondiItem(int mode, int n, u16 value) {
  return ListEntry(kCondiList, mode, n, value);
}

int CondiItemBytes(int dir, int place, u8* bytes) {
  return ListEntryBytes(kCondiList, dir, place, bytes);
}

// Lines 0-5 are the record's fields; each item line edits one item of the whole list, which
// is written back with the count byte (the items before the first 0).
int ProgCondi(int mode, char* text, int line) {
  const int items = AM_CondiItems.get();
  if (mode == 2 || line <= CONDI_FIXED_LAST || line > CONDI_FIXED_LAST + items)
    return ProgRecord(CondiFile, kCondiLines, std::size(kCondiLines), CONDI_FIXED_LAST, mode, text,
                      line);
  return ProgListEntry(kCondiList, line - CONDI_FIXED_LAST, mode, text);
}

void CondiProcessing() {
  const u32 typed = WM_EntryNumber.get();
  if (KeyCode.get() == CODE_CONDI_BASE && WM_EntryLen.get() != 0 && typed != ENTRY_NO_NUMBER &&
      typed >= 1 && typed <= CODE_CONDI_LAST - CODE_CONDI_BASE) {
    WM_CondiNo.set(static_cast<u8>(typed));
    ClearEntry();
    if (CrtSelection(static_cast<u16>(CODE_CONDI_BASE + typed), 0) != 0) return;
  }
  ErrorNumber.set(ERR_INVALID_FUNCTION);
}

int CheckCondiments(int mode) {
  if (AM_CondiCount.get() == 0 || WM_CondiLinks.get() == 0 || ErrorNumber.get() != 0) {
    WM_CondiOpen.set(0);
    return 0;
  }
  if (WM_CondiState.get() == CONDI_ABORT) {
    end_insert_mode();
    WM_CondiState.set(0);
    WM_CondiLinks.set(0);
    return 0;
  }
  if (mode == 0) return start_prompting();
  if (mode == 6) return key_while_prompting();
  if (WM_CondiState.get() == 0) return 0;  // the other modes only while the prompting runs
  switch (mode) {
    case 1:
      return next_table();
    case 2:
    case 3:
      return list_left(mode);
    case 4:
      return modifier_picked();
    case 5:
      return quantity_entered();
    case 7:
      read_table(WM_CondiState.get());
      if ((WM_CondiStatus.get() & TABLE_TYPE) == TYPE_OFFERED_AGAIN)
        return offer_from(WM_CondiState.get(), 3);
      return next_table();
    default:
      return 0;
  }
}

void AskModiQty() {
  std::string line(TmCaption(CAP_QUANTITY));
  line += " " + std::to_string(WM_CondiOpen.get()) + "?";
  const std::string name =
      CheckPluModifier(0) != 0 ? std::string(WM_PluName.text()) : std::string(WM_ModiName.text());
  DisplayLine(WINDOW_TITLE, 0, line.c_str());
  DisplayLine(WINDOW_LINE, 1, name.c_str());
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(line.c_str());
  OutPutStr(name.c_str());
}

int ItemBefore(int from) {
  for (int i = std::min(from, TBufCount() - 1); i >= TBufSeatStart(); --i)
    if (TRecCode(TBufRecord(i)) > CODE_DEPT_BASE) return i;
  return -1;
}

// The item itself keeps its flag byte: bit 3 of an item record says that its unit price is
// read with one decimal, and the modifiers that follow it keep it apart from equal items
// anyway.
void MarkBackToItem(int from) {
  for (int i = std::min(from, TBufCount() - 1); i >= TBufSeatStart(); --i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) > CODE_DEPT_BASE) return;
    TRec_Flags.mark(rec, TREC_FLAG_KEPT);
  }
}
