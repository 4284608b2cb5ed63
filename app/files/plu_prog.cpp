// PLU programming and the PLU lists: the lines of program 20 and the easy programming of a
// PLU from the sale screen, the data asked for a code created at the sale, the PLU number
// line, the list of changed PLUs (programs 105-107), the stock report's lines and the walk
// over the PLUs that the reports use. Nothing here has a stored format of its own: the
// records are those of plu.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"

namespace {

constexpr int PROGRAM_PLUS = 20;
constexpr int PROG_CHANGED_LIST = 105, PROG_CHANGED_CLEAR_LIST = 106, PROG_CHANGED_CLEAR = 107;
constexpr u8 EASY_WHOLE_RECORD = 99;
constexpr u8 CHANGED_MARK = 0x80;  // bit 7 of the descriptor's last byte
constexpr u32 PROGRESS_STEPS = 100;
constexpr u32 REPORT_STEP = 500, STOCK_STEP_BY_CODE = 350;
constexpr u8 TOTALS_ACTIVE = 0x10;  // the flag byte of a record's totals block: it has totals
constexpr int SECTION_PLU_STOCK = 20;

// Layout bits of the PLU descriptor (AM 2906-2907).
constexpr u16 LAYOUT_STATUS1 = 0x0001, LAYOUT_STATUS2 = 0x0002, LAYOUT_HALO = 0x0004,
              LAYOUT_TAX = 0x0008, LAYOUT_ITEMIZER = 0x0010, LAYOUT_OPTION = 0x0020,
              LAYOUT_LINK_PLU = 0x0040, LAYOUT_ACTION = 0x0080, LAYOUT_DEPT2 = 0x0100,
              LAYOUT_GROUP = 0x0200;

// The lines of program 20.
constexpr int LINE_NUMBER = 0, LINE_NAME = 1, LINE_NAME2 = 2, LINE_DEPT = 3, LINE_DEPT2 = 4,
              LINE_GROUP = 5, LINE_FIRST_PRICE = 6, LINE_COST = 26, LINE_LINK = 27,
              LINE_ACTION = 29, LINE_FIRST_CONDI = 30, LINE_STOCK = 34, LINE_STOCK_VALUE = 35,
              LINE_MIN_STOCK = 36, LINE_STATUS2_LOW = 37, LINE_STATUS2_HIGH = 38, LINE_HALO = 39,
              LINE_STATUS1_LOW = 40, LINE_STATUS1_HIGH = 41, LINE_TAX = 42, LINE_ITEMIZER = 43,
              LINE_OPTION = 44, LINE_END = 45;
constexpr int CONDI_BYTES = 4;
constexpr int STOCK_QTY = 0, STOCK_VALUE = 1, STOCK_MIN = 2;
constexpr u8 STOCK_LINK_NIBBLE = 0x0A;  // the lowest digit of a stock quantity that is a link
constexpr std::size_t LINK_CHARS = 8;   // a link is typed as at most 8 characters

// PrinterSelection words.
constexpr u16 SEL_OPERATOR = 0x0001, SEL_SCREEN_RECEIPT = 0x0024, SEL_EASY_LINE = 0x003D,
              SEL_JOURNAL = 0x0010;
constexpr u8 REMOTE_PRINTER_PORT = 9;  // ports above are printers of other registers
constexpr u16 PROG_DUMP_LEFT = 0xFFFF;

// Keys and prompts.
constexpr int WAIT_DEPT_OR_YES = 5, WAIT_NUMBER = 1, WAIT_TEXT = 2;
constexpr int LIST_PROGRAM = 4;
constexpr int PLU_LABEL = 19;  // "PLU"

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

std::string text_of(const u8* bytes, std::size_t room) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), room));
}

std::string plu_name() {
  return text_of(WM_PluName.ptr(), WM_NAME_SLOT - 1);
}

// The entry's characters (its last WM_EntryLen bytes of E_Buf).
std::string_view entry_text() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return {reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len};
}

// Price 1 of the working copy as an amount (width 5: with its overflow byte).
Bcd first_price() {
  if (AM_PluPriceWidth.get() == 5) return PluAmount(WM_PluPrice.get(0), WM_PluPriceOver[0]);
  Bcd price;
  DWordBcd(price, WM_PluPrice.get(0));
  return price;
}

// The printed number of the PLU in the working copy: "#" and the code's 2L digits, or the
// number with leading zeros in 3 digits (fewer than 1000 PLUs), 4 (fewer than 10000) or 5.
std::string number_text() {
  char text[24] = "#";
  const u32 len = std::min<u32>(AM_PluCodeLen.get(), 8);
  if (len != 0) {
    BcdAsciLen(text + 1, LoadBcd(WM_PluCode), static_cast<int>(len));
    text[1 + 2 * len] = 0;
  } else {
    const u32 count = AM_PluCount.get();
    const int digits = count < 1000 ? 3 : count < 10000 ? 4 : 5;
    std::snprintf(text + 1, sizeof text - 1, "%0*u", digits, WM_PluNo.get());
  }
  return text;
}

// --- Program 20 ---------------------------------------------------------------------------------

// The prices a record offers as lines: the file's prices, at most as many as the working
// copy holds (a further price would have no room there).
int price_lines() {
  return std::min<int>(AM_PluPriceCount.get(), WM_PLU_PRICES);
}

bool layout(u16 bit) {
  return (AM_PluLayout.get() & bit) != 0;
}

// 1 when the line is one of program 20 for the settings as they stand.
bool line_present(int line) {
  if (line >= LINE_FIRST_PRICE && line < LINE_COST) return line - LINE_FIRST_PRICE < price_lines();
  if (line >= LINE_FIRST_CONDI && line < LINE_FIRST_CONDI + CONDI_BYTES)
    return line - LINE_FIRST_CONDI < std::min<int>(AM_PluLastField.get(), CONDI_BYTES) &&
           AM_CondiCount.get() != 0;
  switch (line) {
    case LINE_NUMBER:
    case LINE_DEPT:
      return true;
    case LINE_NAME:
      return AM_PluNameLen.get() != 0;
    case LINE_NAME2:
      return AM_PluName2Len.get() != 0;
    case LINE_DEPT2:
      return layout(LAYOUT_DEPT2);
    case LINE_GROUP:
      return layout(LAYOUT_GROUP) && AM_GroupCount.get() != 0;
    case LINE_COST:
      return AM_PluCostWidth.get() != 0;
    case LINE_LINK:
      return layout(LAYOUT_LINK_PLU);
    case LINE_ACTION:
      return layout(LAYOUT_ACTION) && AM_ActionCount.get() != 0;
    case LINE_STOCK:
      return AM_PluStockLayout.get() != 0;
    case LINE_STOCK_VALUE:
      return AM_PluStock2Width.get() != 0;
    case LINE_MIN_STOCK:
      return AM_PluStock3Width.get() != 0;
    case LINE_STATUS2_LOW:
    case LINE_STATUS2_HIGH:
      return layout(LAYOUT_STATUS2);
    case LINE_HALO:
      return layout(LAYOUT_HALO);
    case LINE_STATUS1_LOW:
    case LINE_STATUS1_HIGH:
      return layout(LAYOUT_STATUS1);
    case LINE_TAX:
      return layout(LAYOUT_TAX) && AM_TaxCount.get() != 0;
    case LINE_ITEMIZER:
      return layout(LAYOUT_ITEMIZER) && AM_STlzrCount.get() != 0;
    case LINE_OPTION:
      return layout(LAYOUT_OPTION);
    case LINE_END:
      return WM_ProgPrint.get() != 0;
    default:
      return false;
  }
}

bool easy_programming() {
  return WM_ProgNumber.get() != PROGRAM_PLUS && WM_EasyProg.get() != 0;
}

// The PLU the program works on: in programming mode by number the record number of the
// program (WM_ProgRecNo), else (code mode, easy programming) the PLU in WM_PluNo.
void choose_current() {
  if (!easy_programming() && !code_mode()) WM_PluNo.set(WM_ProgRecNo.get());
}

// Selects the PLU the entry names: by number a record of the file, in code mode a code of
// the index (an unknown code is created empty). 1, or 0 with error 1 or the index's error.
int select_plu() {
  const bool entry = WM_EntryLen.get() != 0;
  if (entry && (GetEntry() == 0 || EntryIsNumber() == 0 || WM_EntryDecimals.get() != 0)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (!code_mode()) {
    // Without an entry the caller names the next record in WM_EntryNumber.
    const u32 n = WM_EntryNumber.get();
    if (n == 0 || n > std::min<u32>(AM_PluCount.get(), 0xFFFF)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    WM_ProgRecNo.set(static_cast<u16>(n));
    WM_PluNo.set(n);
    return 1;
  }
  if (!entry) {  // the next position of the index
    const u32 next = WM_PluNo.get() + 1;
    if (ReadPluIndex(next) == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    WM_PluNo.set(next);
    return 1;
  }
  Bcd code = LoadBcd(WM_EntryBcd);
  code.b[0] = 0;
  const u32 len = AM_PluCodeLen.get();
  for (u32 i = len + 1; i < sizeof(Bcd); ++i)
    if (code.b[i] != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  const u32 position = FindPluIndex(PLU_CALLER_OPERATOR, 1, code);
  if (position == 0) {
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  WM_PluNo.set(position);
  return 1;
}

// Takes the entry as the stock quantity: digits (with their decimals), or a stock link typed
// as the PLU's number or code followed by "A", "a" or ":" (at most 8 characters with it),
// kept with A as its lowest digit. The quantity must fit the field's digit bytes.
bool take_stock(Bcd& quantity) {
  const std::string_view text = entry_text();
  const u8 width = AM_PluStockLayout.get();
  const char last = text.empty() ? 0 : text.back();
  if (last == 'A' || last == 'a' || last == ':') {
    const std::string_view digits =
        text.substr(text.size() > LINK_CHARS ? text.size() - LINK_CHARS : 0,
                    std::min(text.size(), LINK_CHARS) - 1);
    u32 value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value << 4 | static_cast<u32>(c - '0');
    }
    value = value << 4 | STOCK_LINK_NIBBLE;
    if (width < 4 && (value >> (8 * width)) != 0) return false;
    quantity = ZERO;
    StoreLe<u32>(quantity.b + 1, value);
    return true;
  }
  Bcd value = quantity;
  ProgBcd(1, &value, width);
  if (ErrorNumber.get() != 0) return false;
  quantity = value;
  return true;
}

// The field's value shown on a line: the Bcd, and the kind of line.
struct Shown {
  Bcd value = ZERO;
  u8 kind = PROG_KIND_NUMBER;
  const void* text = nullptr;
};

// Edits one present line of the working copy (take: the entry is taken). false with the
// error set when the entry was refused.
bool edit_line(int line, bool take, Shown& shown, bool& stock) {
  const int t = take ? 1 : 0;
  const u16 depts = AM_DeptCount.get();
  auto word = [&](u32 value, u32 maximum, auto store) {
    const u32 v = ProgDWord(t, value, maximum);
    if (take && ErrorNumber.get() == 0) store(v);
    shown.value = LoadBcd(WM_EntryBcd);
  };
  auto bits = [&](int byte_select, u16 value, auto store) {
    const u16 v = ProgBits(byte_select, t, value);
    if (take && ErrorNumber.get() == 0) store(v);
    shown.value = LoadBcd(WM_EntryBcd);
  };
  if (line >= LINE_FIRST_PRICE && line < LINE_COST) {
    ProgPluPrice(t, line - LINE_FIRST_PRICE + 1);
    shown.value = LoadBcd(WM_EntryBcd);
    shown.kind = PROG_KIND_AMOUNT;
    return PendingError(ErrorNumber.get()) == 0;
  }
  if (line >= LINE_FIRST_CONDI && line < LINE_FIRST_CONDI + CONDI_BYTES) {
    const int byte = line - LINE_FIRST_CONDI;
    const u32 all = WM_PluCondi.get();
    const int half = byte / 2 * 16;
    bits(byte % 2, static_cast<u16>(all >> half),
         [&](u16 v) { WM_PluCondi.set((all & ~(0xFFFFu << half)) | static_cast<u32>(v) << half); });
    return ErrorNumber.get() == 0;
  }
  switch (line) {
    case LINE_NAME:
    case LINE_NAME2: {
      u8* field = line == LINE_NAME ? WM_PluName.ptr() : WM_PluName2.ptr();
      const u32 length = line == LINE_NAME ? AM_PluNameLen.get() : AM_PluName2Len.get();
      if (take) {
        const std::string_view text = entry_text();
        std::memset(field, 0, WM_NAME_SLOT);
        std::memcpy(field, text.data(),
                    std::min<std::size_t>({text.size(), length, WM_NAME_SLOT - 1}));
      }
      shown.kind = PROG_KIND_TEXT;
      shown.text = field;
      return true;
    }
    case LINE_DEPT:
      word(WM_PluDept.get(), depts, [](u32 v) { WM_PluDept.set(static_cast<u16>(v)); });
      break;
    case LINE_DEPT2:
      word(WM_PluDept2.get(), depts, [](u32 v) { WM_PluDept2.set(static_cast<u16>(v)); });
      break;
    case LINE_GROUP:
      word(WM_PluGroup.get(), std::min<u32>(AM_GroupCount.get(), 0xFF),
           [](u32 v) { WM_PluGroup.set(static_cast<u8>(v)); });
      break;
    case LINE_COST:
      ProgPluPrice(t, 0);
      shown.value = LoadBcd(WM_EntryBcd);
      shown.kind = PROG_KIND_AMOUNT;
      return PendingError(ErrorNumber.get()) == 0;
    case LINE_LINK:
      word(WM_PluLink.get(), 0xFFFF, [](u32 v) { WM_PluLink.set(static_cast<u16>(v)); });
      break;
    case LINE_ACTION:
      word(WM_PluAction.get(), std::min<u32>(AM_ActionCount.get(), 0xFF),
           [](u32 v) { WM_PluAction.set(static_cast<u8>(v)); });
      break;
    case LINE_STOCK: {
      Bcd quantity = WM_PluStock.get(STOCK_QTY);
      if (take) {
        if (!take_stock(quantity)) {
          if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
          return false;
        }
        WM_PluStock.set(STOCK_QTY, quantity);
        stock = true;
      }
      if (PluStockIsLink(quantity)) {
        bcd_divide10(quantity.b + 1, BCD_DIGITS / 2);
        quantity.b[0] = 0;
        shown.kind = PROG_KIND_NUMBER_A;
      }
      shown.value = quantity;
      return true;
    }
    case LINE_STOCK_VALUE:
    case LINE_MIN_STOCK: {
      const int field = line == LINE_STOCK_VALUE ? STOCK_VALUE : STOCK_MIN;
      Bcd value = WM_PluStock.get(field);
      ProgBcd(t, &value, field == STOCK_VALUE ? AM_PluStock2Width.get() : AM_PluStock3Width.get());
      if (ErrorNumber.get() != 0) return false;
      if (take) {
        WM_PluStock.set(field, value);
        stock = true;
      }
      shown.value = value;
      if (field == STOCK_VALUE && !Option(OPT_STOCK_UNITS)) shown.kind = PROG_KIND_AMOUNT;
      return true;
    }
    case LINE_STATUS2_LOW:
    case LINE_STATUS2_HIGH:
      bits(line - LINE_STATUS2_LOW, WM_PluStatus2.get(), [](u16 v) { WM_PluStatus2.set(v); });
      break;
    case LINE_HALO:
      word(WM_PluHalo.get(), 0xFF, [](u32 v) { WM_PluHalo.set(static_cast<u8>(v)); });
      break;
    case LINE_STATUS1_LOW:
    case LINE_STATUS1_HIGH:
      bits(line - LINE_STATUS1_LOW, WM_PluStatus1.get(), [](u16 v) { WM_PluStatus1.set(v); });
      break;
    case LINE_TAX:
      bits(0, WM_PluTax.get(), [](u16 v) { WM_PluTax.set(static_cast<u8>(v)); });
      break;
    case LINE_ITEMIZER:
      word(WM_PluItemizer.get(), 0xFF, [](u32 v) { WM_PluItemizer.set(static_cast<u8>(v)); });
      break;
    case LINE_OPTION:
      bits(0, WM_PluOption.get(), [](u16 v) { WM_PluOption.set(static_cast<u8>(v)); });
      break;
    default:
      break;
  }
  return ErrorNumber.get() == 0;
}

// The caption of a line (written into the line before GetProgInfo completes it).
std::string caption(int line) {
  if (line >= LINE_FIRST_PRICE && line < LINE_COST)
    return "Price " + std::to_string(line - LINE_FIRST_PRICE + 1);
  if (line >= LINE_FIRST_CONDI && line < LINE_FIRST_CONDI + CONDI_BYTES)
    return "Condi " + std::to_string(line - LINE_FIRST_CONDI + 1);
  switch (line) {
    case LINE_NAME:
      return "Name";
    case LINE_NAME2:
      return "Name 2";
    case LINE_DEPT:
      return "Dept";
    case LINE_DEPT2:
      return "Dept 2";
    case LINE_GROUP:
      return "Group";
    case LINE_COST:
      return "Cost";
    case LINE_LINK:
      return "Link PLU";
    case LINE_ACTION:
      return "Action";
    case LINE_STOCK:
      return "InvQty";
    case LINE_STOCK_VALUE:
      return Option(OPT_STOCK_UNITS) ? "Units" : "InvAmt";
    case LINE_MIN_STOCK:
      return "InvMin";
    case LINE_STATUS2_LOW:
      return "Status 1";
    case LINE_STATUS2_HIGH:
      return "Status 2";
    case LINE_HALO:
      return "HALO";
    case LINE_STATUS1_LOW:
      return "Print 1";
    case LINE_STATUS1_HIGH:
      return "Print 2";
    case LINE_TAX:
      return "Tax";
    case LINE_ITEMIZER:
      return "Itemizer";
    case LINE_OPTION:
      return "Flags";
    default:
      return "";
  }
}

// The selection of an easy-programming line: operator display, screen window, journals
// and receipt, without the journal when receipt and journal are both on other registers.
u16 easy_selection() {
  u16 selection = SEL_EASY_LINE;
  if (Param(P_RECEIPT_PORT) > REMOTE_PRINTER_PORT && Param(P_JOURNAL_PORT) > REMOTE_PRINTER_PORT)
    selection = static_cast<u16>(selection & ~SEL_JOURNAL);
  return selection;
}

// The changed line of easy programming: the PLU's number or code with "PLU", its descriptor
// and the line as the screen shows it.
void print_easy_line(const char* line) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(easy_selection());
  Bcd number;
  if (code_mode()) {
    number = LoadBcd(WM_PluCode);
    number.b[0] = 0;
  } else {
    DWordBcd(number, WM_PluNo.get());
  }
  OutPut(&number, std::string(TmLabel(PLU_LABEL)).c_str(), nullptr);
  const std::string name = plu_name();
  if (!name.empty()) OutPutStr(name.c_str());
  std::string text(line);
  text.erase(text.find_last_not_of(' ') + 1);
  OutPutStr(text.c_str());
}

// Puts a value typed before the subtotal key in easy programming back as the entry, so
// that the line's editor takes it.
void easy_entry() {
  if (!easy_programming() || WM_EntryLen.get() != 0 || WM_MultiplyCount.get() == 0) return;
  const Bcd value = LoadBcd(WM_ItemQtyBcd);
  char room[32];
  char* end = room + sizeof room - 2;
  room[sizeof room - 1] = 0;
  const char* first = BcdAsci(end, value, 0, room);
  while (*first == ' ') ++first;
  ClearEntry();
  for (const char* c = first; c <= end; ++c) KeyToE_Buf(static_cast<u8>(*c));
  WM_MultiplyCount.set(0);
}

}  // namespace

// --- The PLU number line
// ---------------------------------------------------------------------------

int PrintPluNumber(int where) {
  const std::string number = number_text();
  if (where == 2) return PrintKPLine(0, number.c_str()) != 0 ? 1 : 0;
  if (where == 1) return OutPutStr(("   " + number).c_str());
  // A report line: behind the second descriptor when the report gives both names.
  if (Option(OPT_REPORT_BOTH_NAMES) && AM_PluName2Len.get() != 0) {
    const std::string second = text_of(WM_PluName2.ptr(), WM_NAME_SLOT - 1);
    if (!second.empty()) OutPutStr(second.c_str());
  }
  return OutPutStr(number.c_str());
}

// --- The changed PLUs ---------------------------------------------------------------------------

int PrintChangedPlu(int program) {
  const u32 count = AM_PluCount.get();
  if (!Option(OPT_PLU_CHANGED_MARK) || count == 0 || program < PROG_CHANGED_LIST ||
      program > PROG_CHANGED_CLEAR)
    return 0;
  const u32 name_len = AM_PluNameLen.get();
  if (name_len == 0 || PrintProgMode(0, 0, program) == 0) return 0;
  const u32 saved = WM_PluNo.get();
  u8 copy[WM_PluRec.size];
  WM_PluRec.store(copy);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_SCREEN_RECEIPT);
    OutPutStr("Checking Plu File");
    Bcd n;
    DWordBcd(n, count);
    OutPut(&n, "Articles", nullptr);
    RepoCharLine('-');
    // In code mode the positions run through the main part, then the recent part.
    const u32 last = code_mode() ? CheckPluIndex(2) : count;
    for (u32 p = 1; p <= last; ++p) {
      WM_PluNo.set(p);
      if (GetPluOffset() == 0) continue;
      const u32 at = DataOffset + name_len - 1;
      u8 mark = 0;
      DataOffset = at;
      ReadData(&mark, 1);
      if ((mark & CHANGED_MARK) != 0) {
        if (program != PROG_CHANGED_CLEAR && ReadPlu() != 0) {
          PrintPluNumber(0);
          const Bcd price = first_price();
          OutPut(nullptr, plu_name().c_str(), &price);
        }
        if (program != PROG_CHANGED_LIST) {
          mark = static_cast<u8>(mark & ~CHANGED_MARK);
          DataOffset = at;
          WriteData(&mark, 1);
        }
      }
      if (p % PROGRESS_STEPS == 0) {
        PrinterSelectionGuard display;
        PrinterSelection.set(SEL_OPERATOR);
        DWordBcd(n, p);
        OutPut(&n, "Checking Plu File", nullptr);
      }
      if (CheckBreak(1) != 0) {
        OutPutStr("User Break");
        break;
      }
    }
  }
  WM_PluNo.set(saved);
  WM_PluRec.load(copy);
  WM_ProgDump.set(PROG_DUMP_LEFT);
  ExitProgramming();
  return 1;
}

// --- The walk of the reports -------------------------------------------------------------------

u32 NextReportPlu(int kind, u32 first, u32 limit) {
  const bool by_code = code_mode();
  if (!by_code && kind != 1) return first;
  const u32 step = kind == 1 && by_code ? STOCK_STEP_BY_CODE : REPORT_STEP;
  const u32 last = std::min<u32>(first + step, limit);
  const u32 saved = WM_PluNo.get();
  u8 copy[WM_PluRec.size];
  WM_PluRec.store(copy);
  const Bcd sought = LoadBcd(WM_PluCode);
  const u32 len = std::min<u32>(AM_PluCodeLen.get(), 8);
  u32 found = 0;
  for (u32 n = first; n <= last && found == 0; ++n) {
    if (by_code) {
      const u32 record = ReadPluIndex(n);
      if (record == 0) break;  // past the index's entries
      if (kind == 0) {
        if (Compare(WM_PluCode.ptr() + 1, sought.b + 1, static_cast<int>(len)) >= 0) found = n;
        continue;
      }
      if (kind == 2) {
        u8 flag = 0;
        DataOffset = WM_RepTotals.get() + WM_RepRecSize.get() * (record - 1);
        ReadData(&flag, 1);
        if ((flag & TOTALS_ACTIVE) != 0) found = n;
        continue;
      }
    }
    WM_PluNo.set(n);
    if (ReadPluInventory() == 0) break;
    const Bcd quantity = WM_PluStock.get(STOCK_QTY);
    if (BcdCheckZero(quantity) != 0 && !PluStockIsLink(quantity)) found = n;
  }
  const Bcd code = LoadBcd(WM_PluCode);
  WM_PluNo.set(saved);
  WM_PluRec.load(copy);
  if (by_code) StoreBcd(WM_PluCode, code);  // the code of the position reached
  return found != 0 ? found : last + 1;
}

// --- The stock report --------------------------------------------------------------------------

int PrintPluInventory(int) {
  if (AM_PluStockLayout.get() == 0 && AM_PluStock2Width.get() == 0) return 0;
  WM_PluNo.set(WM_RepRecord.get());
  if (ReadPlu() == 0 || ReadPluInventory() == 0) return 0;
  const Bcd quantity = WM_PluStock.get(STOCK_QTY);
  if (PluStockIsLink(quantity)) return 0;  // its stock is kept on another PLU
  // The list shows the PLUs that have a stock; limited to those below their minimum, it
  // shows an empty stock below a minimum too.
  const bool below_only =
      (WM_RepLinkOption.get() & REP_LINK_BELOW_MINIMUM) != 0 && AM_PluStock3Width.get() != 0;
  if (below_only ? BcdCompare(quantity, WM_PluStock.get(STOCK_MIN)) >= 0
                 : BcdCheckZero(quantity) == 0)
    return 0;
  Bcd value;
  if (Option(OPT_STOCK_UNITS)) {
    value = PluAmount(WM_PluCost.get(), WM_PluCostOver.get());
    BcdAmtMultiply(value, quantity);
  } else {
    value = WM_PluStock.get(STOCK_VALUE);
  }
  PrintPluNumber(0);
  const std::string name = plu_name();
  OutPutStr(name.c_str());
  OutPut(&quantity, "Quantity", nullptr);
  OutPut(nullptr, "Amount", &value);
  if (WM_ReportMode.get() != 0) {
    SetupComHeader(SECTION_PLU_STOCK);
    if (code_mode()) {
      Bcd code = LoadBcd(WM_PluCode);
      code.b[0] = 0;
      CopyBcdComBuf(code);
    } else {
      CopyDWordComBuf(WM_PluNo.get());
    }
    CopyStrComBuf(name.c_str());
    CopyQtyComBuf(1, quantity);
    CopyAmtComBuf(1, value);
    SendReportData();
  }
  return 1;
}

// --- The data of a new code ------------------------------------------------------------------

int GetPluData() {
  // "Price": a price, or a department key that names the department at once.
  u16 dept = 0;
  const u16 key = WaitConfirmation(WAIT_DEPT_OR_YES, CODE_SUBTOTAL, "Price", nullptr);
  if (key == 0) return 0;
  GetEntry();
  Bcd price = LoadBcd(WM_EntryBcd);
  price.b[0] = 0;
  if (key >= CODE_DEPT_FIRST && key <= CODE_DEPT_999) {
    dept = static_cast<u16>(key - CODE_DEPT_FIRST + 1);
    if (dept > AM_DeptCount.get()) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return 0;
    }
  }
  // Every price and the cost take the price; one the fields cannot hold abandons (error 20).
  for (int level = 0; level < price_lines(); ++level)
    if (GetPluPrice(1, level, price) == 0) return 0;
  if (AM_PluCostWidth.get() != 0 && GetPluPrice(3, 0, price) == 0) return 0;
  // "Dept": the department number.
  if (dept == 0) {
    if (WaitConfirmation(WAIT_NUMBER, CODE_SUBTOTAL, "Dept", nullptr) == 0) return 0;
    const u32 n = GetEntry() != 0 && EntryIsNumber() != 0 ? WM_EntryNumber.get() : 0;
    if (n == 0 || n > AM_DeptCount.get()) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return 0;
    }
    dept = static_cast<u16>(n);
  }
  WM_PluDept.set(dept);
  WM_DeptNo.set(dept);
  if (ReadDept() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const std::string dept_name = text_of(WM_DeptName.ptr(), WM_DeptName.size);
  // "Caption": the descriptor, the department's name when none is typed.
  std::string name = dept_name;
  if (Option(OPT_PLU_CAPTION) && AM_PluNameLen.get() != 0) {
    if (WaitConfirmation(WAIT_TEXT, CODE_SUBTOTAL, "Caption", nullptr) == 0) return 0;
    if (WM_EntryLen.get() != 0) name = std::string(entry_text());
  }
  WM_PluStatus1.set(WM_DeptRouting.get());
  WM_PluStatus2.set(WM_DeptStatus.get());
  WM_PluHalo.set(WM_DeptHalo.get());
  WM_PluTax.set(WM_DeptTax.get());
  WM_PluItemizer.set(WM_DeptItemizer.get());
  WM_PluOption.set(WM_DeptFlags.get());
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), name.data(),
              std::min<std::size_t>({name.size(), AM_PluNameLen.get(), WM_NAME_SLOT - 1}));
  WM_PluName2.load(WM_PluName.ptr());
  ClearEntry();
  return 1;
}

// --- Program 20 and easy programming ------------------------------------------------------------

int ProgPlu(int mode, char* text, int line) {
  if (mode == 2) {
    if (select_plu() == 0) return 0;
    if (ReadPlu() == 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return 0;
    }
    return 1;
  }
  if (line < 0 || line > LINE_END) return 0;
  if (!line_present(line)) return 2;
  if (mode == 3) return 1;
  easy_entry();
  const bool entry = WM_EntryLen.get() != 0;
  if (mode == 1 && line == LINE_NUMBER && entry) return select_plu();
  choose_current();
  if (ReadPlu() == 0 || ReadPluInventory() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (line == LINE_END) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT);
    OutPutStr(" ");
    if (text != nullptr) text[0] = 0;
    return 1;
  }
  const bool take = mode == 1 && entry;
  Shown shown;
  bool stock = false;
  if (line != LINE_NUMBER && !edit_line(line, take, shown, stock)) return 0;
  char own[OUT_LINE_MAX + 1] = {};
  char* out = text != nullptr ? text : own;
  ProgField field{PROG_KIND_NUMBER,      PROG_LABEL_IN_LINE, 0, out,
                  static_cast<u8>(take), &shown.value};
  if (line == LINE_NUMBER) {
    field.kind = PROG_KIND_RECORD;
    field.label = static_cast<u8>(PLU_LABEL);
  } else {
    const std::string c = caption(line);
    std::memset(out, 0, PROG_LINE_CHARS + 1);
    c.copy(out, PROG_LINE_CHARS);
    field.kind = shown.kind;
    if (shown.text != nullptr) field.value = const_cast<void*>(shown.text);
  }
  if (take) {
    WritePlu();
    if (stock) WritePluInventory(0);
    NetworkSendPlu('U', WM_PluNo.get());
  }
  if (easy_programming()) {
    field.changed = 0;
    GetProgInfo(&field);
    if (take) print_easy_line(out);
    ClearEntry();
    return 1;
  }
  return GetProgInfo(&field);
}

void GetPluProg() {
  if (WM_EasyProg.get() != EASY_WHOLE_RECORD) return;
  // Program 20 on the PLU of the key, worked through the screen window until it is left.
  WM_EasyProg.set(0);
  WM_ProgNumber.set(PROGRAM_PLUS);
  if (!code_mode()) WM_ProgRecNo.set(static_cast<u16>(std::min<u32>(WM_PluNo.get(), 0xFFFF)));
  CrtSelection(0, LIST_PROGRAM);
  const u8 lock = LockPosition.get();
  while (WM_ProgNumber.get() == PROGRAM_PLUS && LockPosition.get() == lock) {
    CheckBackGround();
    if (KbHit() != 0) {
      CheckKeyboard();
      continue;
    }
    if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WM_ProgNumber.get() == PROGRAM_PLUS) ExitProgramming();
}

void DisplayEasyProgField() {
  const u8 easy = WM_EasyProg.get();
  std::string label;
  switch (easy) {
    case 1: {
      label = "Price";
      if (AM_LevelCount.get() != 0) {
        int level = WM_PriceLevel.get();
        if (level < 1 || level > AM_PluPriceCount.get()) level = 1;
        label += " " + std::to_string(level);
      }
      break;
    }
    case 2:
      label = "Cost";
      break;
    case 5:
      label = "Dept";
      break;
    case 6:
    case 7:
      label = AM_PluStockLayout.get() != 0 ? "InvQty" : "InvAmt";
      break;
    case 8:
      label = "InvMin";
      break;
    default:
      return;
  }
  const Bcd value = LoadBcd(WM_ItemQtyBcd);
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_OPERATOR);
  if (easy == 1 || easy == 2)
    DisplayPluField(nullptr, label.c_str(), &value);
  else
    DisplayPluField(&value, label.c_str(), nullptr);
}

void DisplayPluField(const Bcd* number, const char* text, const Bcd* value) {
  const u16 key = KeyCode.get();
  if ((PrinterSelection.get() & SEL_OPERATOR) != 0 && key != CODE_SUBTOTAL &&
      key != CODE_NTX_SUBTOTAL) {
    std::string name = plu_name();
    if (Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) {
      name.resize(WM_NAME_SLOT - 1, 0);
      ConvertEntry2Arab(name.data(), static_cast<int>(strnlen(name.data(), name.size())), 0);
      name.resize(strnlen(name.data(), name.size()));
    }
    char room[48];
    char* end = room + sizeof room - 2;
    room[sizeof room - 1] = 0;
    const Bcd* shown = value != nullptr ? value : number;
    std::string second = text != nullptr ? text : "";
    if (shown != nullptr) second += std::string(" ") + BcdAsci(end, *shown, 0, room);
    PutsO(name.c_str(), second.c_str());
  }
  OutPut(number, text, value);
}
