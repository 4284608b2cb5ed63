// The modifier file: its fields in the record-file framework, the modifier keys, the PLU a
// modifier names, the modifier line, the course key and the programming lines (see
// modifier.h for the stored record).
#include "app/files/modifier.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"

namespace {

constexpr int MODI_FILE = 36;
constexpr int MODI_LABEL = 35;  // "Modifier"
constexpr u16 FACTORY_ROUTING = 0x807F;
constexpr u32 PLU_KEY_NUMBER_MAX = 0xFFFF - CODE_PLU_BASE;
constexpr u32 NAME_DIGITS_MAX = 16;    // the digits a Bcd holds
constexpr u32 PROMPTED_TEXT_MAX = 31;  // the last characters of a typed text that are kept
constexpr u8 BAL_OPEN = 2, BAL_SPLIT_A = 5, BAL_SPLIT_B = 8;
constexpr u8 CHECK_HOLDS_ITEMS = 0x10;  // guest-check status bit 4
constexpr int POOL_FIRST_OF_CODE = 4;
constexpr u8 COURSE_MAX = 9;
constexpr u16 SEL_OPERATOR = 0x0001, SEL_CUSTOMER = 0x0002;

// clang-format off
const RecField kModiFields[] = {
    {.wm = WM_ModiName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_ModiRouting.offset, .slot = 2},
    {.wm = WM_ModiStatus.offset, .slot = 2},
};

const ProgLine kModiLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_ModiName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_ModiStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_ModiStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_ModiRouting.offset, .size = 2, .byte = 0,
     .caption = "Output 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_ModiRouting.offset, .size = 2, .byte = 1,
     .caption = "Output 2"},
};
// clang-format on
constexpr int MODI_LAST_LINE = 5;

void fill_modi(u32 n) {
  RecordDefaultName(ModiFile, WM_ModiName.ptr(), n);
  WM_ModiRouting.set(FACTORY_ROUTING);
}

bool split_state() {
  const u8 b = WM_BalState.get();
  return b == BAL_SPLIT_A || b == BAL_SPLIT_B;
}

// Entry modes in which a modifier or course may be keyed: none, and the two insertion modes.
bool entry_mode_allows() {
  const u8 m = WM_CorrMode.get();
  return m == ENTRY_NORMAL || m == ENTRY_INSERT || m == ENTRY_INSERT_PAUSED;
}

// The flag bits of the current modifier (option 446 leaves the kitchen nibble out).
u16 flag_bits(u16 status) {
  if (Option(OPT_MODI_NIBBLE)) status = static_cast<u16>(status & ~MODI_KITCHEN_NIBBLE);
  return static_cast<u16>(status & MODI_FLAG_BITS);
}

// The course a course modifier's status numbers: the place (1-8) of its highest bit among
// bits 4-7 and 12-15; 0 when it has none.
u8 course_of(u16 status) {
  static constexpr u8 kBits[] = {4, 5, 6, 7, 12, 13, 14, 15};
  u8 course = 0;
  for (u8 i = 0; i < std::size(kBits); ++i)
    if ((status & (1u << kBits[i])) != 0) course = static_cast<u8>(i + 1);
  return course;
}

// The record a modifier without flag bits may follow: an item, a menu or its component, a
// course, or another modifier without flag bits.
bool follows_item() {
  const int count = TBufCount();
  if (WM_TransState.get() == 0 || count <= TBufSeatStart()) return false;
  const u16 code = TRecCode(TBufRecord(count - 1));
  if (code > CODE_DEPT_BASE || code == CODE_COURSE) return true;
  if (code >= CODE_MENU_BASE && code <= CODE_MENU_LAST) return true;
  if (TRecInRange(code, CODE_MODI_BASE, 999)) {
    const u16 modi = WM_ModiNo.get();
    WM_ModiNo.set(static_cast<u16>(code - CODE_MODI_BASE));
    const bool plain = ReadModi() != 0 && flag_bits(WM_ModiStatus.get()) == 0;
    WM_ModiNo.set(modi);
    ReadModi();
    return plain;
  }
  return false;
}

// Refusals common to the modifier and course keys (error 1); false when refused.
bool sale_allows_key() {
  const bool factor_decimals =
      WM_MultiplyCount.get() != 0 && (LoadBcd(WM_ItemQtyBcd).b[0] & BCD_DECIMALS) != 0;
  if (WM_ItemRepeat.get() == PRICE_TAKEN || WM_KeyShift.get() != 0 || !entry_mode_allows() ||
      factor_decimals || split_state()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  return true;
}

// Marks the records back to the item with flag bit 3 and gives the modifier record in the
// scratch record the item's sign and the mark.
void mark_to_item() {
  const int last = TBufCount() - 1;
  MarkBackToItem(last);
  const int item = ItemBefore(last);
  u8* rec = TRecScratch();
  TRec_Flags.mark(rec, TREC_FLAG_KEPT);
  if (item >= 0 && TRec_Flags.has(TBufRecord(item), TREC_FLAG_NEG1))
    TRec_Flags.mark(rec, TREC_FLAG_NEG1);
}

void end_key() {
  ClearEntry();
  WM_MultiplyCount.set(0);
}

// A prompted modifier: its name as the prompt without a text; with one, the text's last
// characters stored and printed as the modifier's number records.
void prompted(u16 code, bool started_here) {
  if (WM_EntryLen.get() == 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_OPERATOR);
    const std::string name(WM_ModiName.text());
    OutPutStr(name.c_str());
    return;
  }
  WM_EntryLen.set(static_cast<u8>(std::min<u32>(WM_EntryLen.get(), PROMPTED_TEXT_MAX)));
  const int before = TBufCount();
  ProcessDNumber(0, code);
  if (TBufCount() > before && (WM_ModiStatus.get() & MODI_MARKS) != 0)
    MarkBackToItem(TBufCount() - 1);
  if (started_here) TransactionEnd(0);
}

}  // namespace

const RecordFile ModiFile{
    MODI_FILE,         AM_DESC_MODIFIERS, SHORT_DESC,  WM_ModiNo.offset,       2,
    WM_ModiRec.offset, WM_ModiRec.size,   kModiFields, std::size(kModiFields), MODI_LABEL};

int GetModiOffset() {
  return GetRecordOffset(ModiFile);
}

int ReadModi() {
  return ReadRecord(ModiFile);
}

int WriteModi() {
  return WriteRecord(ModiFile);
}

void InitModi() {
  InitRecords(ModiFile, fill_modi);
}

int ProgModi(int mode, char* text, int line) {
  return ProgRecord(ModiFile, kModiLines, std::size(kModiLines), MODI_LAST_LINE, mode, text, line);
}

bool ModiNameNumber(const char* name, u32 length, Bcd& number) {
  std::string digits;
  for (u32 i = 0; i < length && name[i] != 0; ++i) {
    const char ch = name[i];
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    } else if (ch == ' ' && !digits.empty()) {
      break;
    } else {
      return false;
    }
  }
  if (digits.empty() || digits.size() > NAME_DIGITS_MAX) return false;
  number = ZERO;
  // The last digit is the least significant; two digits a byte, the lower in the low nibble.
  for (std::size_t k = 0; k < digits.size(); ++k) {
    const u8 d = static_cast<u8>(digits[digits.size() - 1 - k] - '0');
    u8& byte = number.b[1 + k / 2];
    byte = static_cast<u8>(k % 2 == 0 ? (byte & 0xF0) | d : (byte & 0x0F) | (d << 4));
  }
  return true;
}

int CheckPluModifier(int kind) {
  if ((WM_ModiStatus.get() & MODI_PLU) == 0) return 0;
  Bcd number;
  const std::string name(WM_ModiName.text());
  if (!ModiNameNumber(name.c_str(), AM_ModiNameLen.get(), number)) return 0;
  u32 plu = 0;
  if (AM_PluCodeLen.get() != 0) {
    plu = FindPluIndex(PLU_CALLER_OPERATOR, 0, number);
  } else {
    // A number beyond what a PLU number holds names no PLU.
    Bcd largest;
    DWordBcd(largest, 0xFFFFFFFFu);
    if (BcdCompare(number, largest) > 0) return 0;
    plu = BcdDWord(number);
  }
  if (plu == 0) return 0;
  WM_PluNo.set(plu);
  if (ReadPlu() == 0) return 0;
  if (kind == 3) return 1;
  if (GetPluDept() == 0) return 0;
  if (kind == 1) {
    Bcd price;
    GetPluPriceL(GetPluLevel(), price);
    if ((WM_DeptStatus.get() & DEPT_NEGATIVE) != 0 && BcdCheckZero(price) != 0)
      price.b[0] |= BCD_SIGN;
    StoreBcd(WM_ItemPriceBcd, price);
  } else if (kind == 2) {
    if (plu > PLU_KEY_NUMBER_MAX) return 0;
    KeyCode.set(static_cast<u16>(CODE_PLU_BASE + plu));
    PluProcessing();
    return ErrorNumber.get() == 0 ? 1 : 0;
  }
  return 1;
}

int PrintModifier(int kind, const u8* record) {
  if ((WM_ModiStatus.get() & MODI_PROMPTED) != 0) return 1;
  PrinterSelectionGuard keep;
  if (kind == 1 || kind == 2) PrinterSelection.set(FiscalRouting(WM_ModiRouting.get()));
  u8 saved[TREC_SIZE];
  std::memcpy(saved, TRecScratch(), TREC_SIZE);
  std::memcpy(TRecScratch(), record, TREC_SIZE);
  Bcd qty, price;
  GetTRec(&qty, &price);
  std::memcpy(TRecScratch(), saved, TREC_SIZE);
  ExtractTaxShift(qty);
  const bool plu = (WM_ModiStatus.get() & MODI_PLU) != 0 && CheckPluModifier(3) != 0;
  const bool priced = plu && BcdCheckZero(price) != 0;
  std::string line = priced ? "   +" : "   *";
  Bcd magnitude = qty;
  magnitude.b[0] &= static_cast<u8>(~BCD_SIGN);
  if (BcdCompare(magnitude, ONE) != 0) {
    line += QuantityText(qty);
    line += "x";
  }
  line += plu ? std::string(WM_PluName.text()) : std::string(WM_ModiName.text());
  if (!priced) {
    OutPutStr(line.c_str());
    return 1;
  }
  Bcd amount = price;
  BcdAmtMultiply(amount, qty);
  if (kind == 2 && BcdCheckZero(amount) != 0) amount.b[0] ^= BCD_SIGN;
  OutPut(nullptr, line.c_str(), &amount);
  return 1;
}

void ModiProcessing() {
  // 1. The modifier.
  u16 code = KeyCode.get();
  u32 n = code - MODI_KEY_BY_ENTRY;
  if (code == MODI_KEY_BY_ENTRY) {
    const u32 typed = WM_EntryLen.get() != 0 ? WM_EntryNumber.get() : 0;
    n = typed == ENTRY_NO_NUMBER || typed >= MODI_KEY_BY_ENTRY ? 0 : typed;
    if (WM_EntryLen.get() != 0) ClearEntry();
  }
  WM_ModiNo.set(static_cast<u16>(n));
  if (n == 0 || ReadModi() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 status = WM_ModiStatus.get();
  code = static_cast<u16>(MODI_KEY_BY_ENTRY + n);

  // 2. A course modifier numbers the course of the items that follow.
  if ((status & MODI_COURSE) != 0 && Param(P_COURSE_BASE) != 0) {
    const u8 course = course_of(status);
    WM_PriceLevelItem.set(static_cast<u8>(WM_PriceLevelItem.get() / 10 * 10 + course));
  }

  // 3-4. The manager, and a modifier that sells its PLU.
  if (CheckManager(status) == 0) return;
  if ((status & MODI_SELLS) != 0) {
    if (CheckPluModifier(2) == 0 && ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ARTICLE);
    return;
  }

  // 5. Entries.
  if (WM_EasyProg.get() != 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const bool text = (status & MODI_PROMPTED) != 0;
  if (!text && WM_EntryLen.get() != 0) {
    if (Option(OPT_NO_ENTERED_QUANTITY)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (CheckMultiply() == 0) return;
  }

  // 6-7. What the sale allows.
  if (!sale_allows_key()) return;
  if ((status & MODI_ONLY_ON_CHECK) != 0 && WM_BalState.get() < BAL_OPEN) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return;
  }
  // A modifier picked from a condiment list is stored by the prompting, with its units.
  if (CheckCondiments(4) != 0) return;
  const bool flagged = flag_bits(status) != 0;
  if (!flagged && !follows_item()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }

  // 8-9. The sale, on the modifier's printers.
  PrinterSelectionGuard keep;
  PrinterSelection.set(FiscalRouting(WM_ModiRouting.get()));
  const bool started_here = WM_TransState.get() == 0;
  if (started_here && TransactionStart(0) == 0) return;
  if (text) {
    prompted(code, started_here);
    end_key();
    return;
  }

  // 10. The record: the modifier's quantity, kept with its item when it marks it.
  WM_ScratchRecord.fill(0);
  WM_ScratchCode.set(code);
  Bcd qty = ONE;
  const int item = ItemBefore(TBufCount() - 1);
  if (WM_MultiplyCount.get() != 0) {
    qty = LoadBcd(WM_ItemQtyBcd);
  } else if (Option(OPT_MODI_ITEM_QTY) && item >= 0) {
    std::memcpy(TRecScratch(), TBufRecord(item), TREC_SIZE);
    Bcd price;
    GetTRec(&qty, &price);
    ExtractTaxShift(qty);
    WM_ScratchRecord.fill(0);
    WM_ScratchCode.set(code);
  }
  qty.b[0] &= static_cast<u8>(~BCD_SIGN);
  const bool marks = (status & (MODI_PLU | MODI_MARKS)) != 0;
  const bool negative = marks && item >= 0 && TRec_Flags.has(TBufRecord(item), TREC_FLAG_NEG1);
  if (negative && BcdCheckZero(qty) != 0) qty.b[0] |= BCD_SIGN;
  TRec_RW(100, qty, TRecScratch());
  if (marks) mark_to_item();

  // 11. The line and the record.
  if (PrintModifier(1, TRecScratch()) == 0) return;
  if (TBufStore(0, nullptr, nullptr) == 0) return;
  if (started_here) TransactionEnd(0);
  if ((status & MODI_PLU) != 0) WM_CorrMode.set(ENTRY_NORMAL);
  end_key();
}

void CourseLevel() {
  const u32 base = Param(P_COURSE_BASE);
  if (base == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (!sale_allows_key() || WM_EntryLen.get() != 0 || WM_MultiplyCount.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (WM_BalState.get() < BAL_OPEN) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return;
  }
  if (WM_PriceLevelItem.get() % 10 >= COURSE_MAX) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  // The last course of the guest check, from the course record in its item pool.
  u32 last = 0;
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  if (ReadBalTot(0) != 0 && (WM_BalStatus.get() & CHECK_HOLDS_ITEMS) != 0 &&
      BBufGetItem(POOL_FIRST_OF_CODE, CODE_COURSE) != 0) {
    Bcd number;
    GetTRec(&number, nullptr);
    last = BcdDWord(number);
  }
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  const u32 course = last + 1;
  WM_ModiNo.set(static_cast<u16>(std::min<u32>(course + base - 1, 0xFFFF)));
  if (course > COURSE_MAX || ReadModi() == 0 || (WM_ModiStatus.get() & MODI_COURSE) == 0 ||
      (WM_ModiStatus.get() & MODI_COURSE_BITS) == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  Bcd number;
  DWordBcd(number, course);
  if (TBufStore(CODE_COURSE, &number, nullptr) == 0) return;
  WM_PriceLevelItem.set(static_cast<u8>(course + 10));
  PrinterSelectionGuard keep;
  const bool customer = (WM_ModiRouting.get() & MODI_ROUTE_CUSTOMER) != 0;
  PrinterSelection.set(static_cast<u16>(SEL_OPERATOR | (customer ? SEL_CUSTOMER : 0)));
  const std::string line = std::to_string(course) + " " + std::string(WM_ModiName.text());
  OutPutStr(line.c_str());
}
