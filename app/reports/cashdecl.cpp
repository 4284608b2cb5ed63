// The cash declaration: before the Z of a user report (option 0x800) the operator counts the
// cash of each drawer and declares it; the drawer report then shows the declared amount and
// the difference to what the drawer should hold. The same dialogue runs as a ticket of its
// own from a drawer key. The declared amounts are kept in the drawer records (GetAmtDeclared).
#include <cstring>
#include <string>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/drawer.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/reports.h"
#include "app/reports/ureport.h"

namespace {

constexpr int DECLARE_BEFORE_Z = 0, DECLARE_HEADING = 1, DECLARE_LINES = 2, DECLARE_TICKET = 3,
              DECLARE_FIELDS = 4;
// The drawer kinds that take no part: bits 0-1 (opens drawers), 4 (prompted number),
// 5 and 7 (declaration key) of the drawer's function word.
constexpr u16 DRAWER_KINDS = 0xB3;
constexpr u8 PROGRAMMING_MARK = '^';    // WM_ProgNumber while the denomination count ended
constexpr u16 DRAWER_BITS = 0x03;       // the drawers the report's option byte opens
constexpr u16 CLERK_DECLARES = 0x0080;  // clerk status bit 7
constexpr int DENOMINATION_BEGIN = 100, DENOMINATION_VALUE = 102, DENOMINATIONS = 15;

bool zero(const Bcd& a) {
  return BcdCheckZero(a) == 0;
}

// Reports from the keyboard, macros and journalled sequences declare; remote ones do not.
bool declaring_mode() {
  const u8 mode = WM_ReportMode.get();
  return mode == 0 || mode == 'M' || mode == 'B' || mode == 'b';
}

bool declarations_kept() {
  return AM_DrawerCount.get() != 0 && (AM_DrawerOptions.get() & DRAWER_OPT_DECLARED) != 0;
}

// Drawer n read and taking part.
bool taking_part(u32 n) {
  WM_DrawerNo.set(static_cast<u8>(n));
  return ReadDrawer() != 0 && (WM_DrawerStatus.get() & DRAWER_KINDS) == 0;
}

// One entry of the dialogue made with the multiply key: count x value into `product`; false
// (error 1) for more than two factors or a count that is not whole.
bool entry_product(Bcd& count, Bcd& value, Bcd& product) {
  const u8 factors = WM_MultiplyCount.get();
  const bool typed = WM_EntryLen.get() != 0;
  WM_MultiplyCount.set(0);
  if (factors != 1) return false;
  if (typed) {
    count = WM_Factors.get(0);
    value = LoadBcd(WM_EntryBcd);
  } else {
    count = ONE;
    value = WM_Factors.get(0);
  }
  ClearEntry();
  if ((count.b[0] & BCD_DECIMALS) != 0 || BcdIsNegative(count) || BcdIsNegative(value)) {
    Bcd whole = count;
    BcdRound(whole, 0);
    if (BcdCompare(whole, count) != 0 || BcdIsNegative(count) || BcdIsNegative(value)) return false;
    count = whole;
  }
  product = value;
  BcdAmtMultiply(product, count);
  return true;
}

// The end of one drawer's declaration: its sum kept, and in the ticket its subtotal, record
// and postings; before the Z its name and sum on the screen window.
void drawer_declared(int mode, const Bcd& sum) {
  Bcd kept = sum;
  GetAmtDeclared(1, kept);
  const std::string name(WM_DrawerName.text());
  if (mode == DECLARE_TICKET) {
    Bcd total = LoadBcd(WM_SaleTotal);
    BcdAdd(total, sum);
    StoreBcd(WM_SaleTotal, total);
    OutPut(nullptr, "Subtotal", &sum);
    TBufStore(CODE_SUBTOTAL, nullptr, &sum);
    // The declaration counts on the drawer; the second posting clears the counted marks.
    u8 registers[WM_ItemRegisters.size];
    WM_ItemRegisters.store(registers);
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, ONE);
    AddDrawerTotal();
    const u8 posting = WM_BalUpdate.get();
    WM_BalUpdate.set(POST_MARK);
    AddDrawerTotal();
    WM_BalUpdate.set(posting);
    WM_ItemRegisters.load(registers);
    return;
  }
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_SCREEN);
  OutPut(nullptr, name.c_str(), &sum);
}

// The dialogue of one drawer: entries with the multiply key add to the sum until a
// confirmation without it. 1 done, 0 stopped (error set).
int declare_drawer(int mode, Bcd& sum) {
  sum = ZERO;
  bool entered = false;
  const std::string name(WM_DrawerName.text());
  for (;;) {
    ClearEntry();
    StoreBcd(WM_EntryBcd, sum);
    WM_MultiplyCount.set(0);
    const u16 answer = WaitConfirmation(4, CODE_ENTER, name.c_str(), nullptr);
    if (answer == 0) {
      WM_MultiplyCount.set(0);
      if (!zero(sum)) return 1;
      ErrorNumber.set(ERR_USER_BREAK);
      if (mode == DECLARE_TICKET) OutPutStr("User Break");
      return 0;
    }
    if (WM_MultiplyCount.get() == 0) {
      if (Option(OPT_DECLARE_ENTRY_REQUIRED) && !entered) {
        ErrorNumber.set(ERR_ENTER_AMOUNT);
        CheckError();
        continue;
      }
      ClearEntry();
      return 1;
    }
    Bcd count, value, product;
    if (!entry_product(count, value, product)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      CheckError();
      continue;
    }
    BcdAdd(sum, product);
    entered = true;
    if (mode == DECLARE_TICKET) PrintDeclared(count, value);
  }
}

// The count by denominations: the window opens first (the key comes back when it ends);
// once it ended its counts are added for the first drawer that takes part. 0 while the
// window runs or when it was cancelled.
int declare_denominations(int mode) {
  if (WM_ProgNumber.get() != PROGRAMMING_MARK) {
    GetEuro(DENOMINATION_BEGIN, nullptr, 0);
    return 0;
  }
  Bcd sum = ZERO;
  for (int k = 0; k < DENOMINATIONS; ++k) {
    if (GetEuro(DENOMINATION_VALUE, nullptr, k) == 0) break;
    const Bcd count = WM_Factors.get(0), value = WM_Factors.get(1);
    if (zero(count)) continue;
    Bcd product = value;
    BcdAmtMultiply(product, count);
    BcdAdd(sum, product);
    if (mode == DECLARE_TICKET) PrintDeclared(count, value);
  }
  for (u32 n = 1; n <= AM_DrawerCount.get(); ++n) {
    if (!taking_part(n)) continue;
    drawer_declared(mode, sum);
    break;
  }
  WM_CashCounts.fill(0);
  WM_CashCountKey.fill(0);
  return 1;
}

// The dialogue of modes 0 and 3 over every drawer that takes part.
int declare(int mode) {
  if (Option(OPT_DENOMINATIONS)) return declare_denominations(mode);
  bool currency = false;
  for (u32 n = 1; n <= AM_DrawerCount.get(); ++n) {
    if (!taking_part(n)) continue;
    Bcd sum;
    if (declare_drawer(mode, sum) == 0) return 0;
    if (WM_DrawerCurrency.get() != 0) currency = true;
    drawer_declared(mode, sum);
  }
  if (mode == DECLARE_TICKET) {
    RepoCharLine('-');
    StoreCharLine('-');
    if (currency) StoreBcd(WM_SaleTotal, ZERO);
  }
  return 1;
}

}  // namespace

int DeclaredBlock(TotalBlock& block) {
  if (!declarations_kept() || (WM_DrawerStatus.get() & DRAWER_KINDS) != 0) return 0;
  if ((AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) != 0 && WM_RepPeriod.get() != 0) return 1;
  Bcd declared = ZERO;
  const bool in_advance = Option(OPT_DECLARE_IN_ADVANCE) != 0;
  if (!(in_advance && WM_DeclaringClerk.get() == 0)) GetAmtDeclared(0, declared);
  block.field[TOT_AMOUNT2] = declared;
  Bcd difference = declared;
  BcdSub(difference, block.field[TOT_AMOUNT]);
  const u8* layout = RecordLayout(DrawerFile);
  const u32 entry = 7u * WM_RepPeriod.get() + WM_RepDimension.get();
  if (layout != nullptr && entry < 28 && (layout[2 * entry + 1] & (1u << TOT_AMOUNT4)) != 0)
    BcdSub(difference, block.field[TOT_AMOUNT4]);
  block.field[TOT_AMOUNT3] = difference;
  return 1;
}

// mode 0 the declaration before a user report's Z, 1 its heading in the report, 2 the lines
// of the drawer being reported, 3 the declaration ticket of a drawer key, 4 whether the drawer
// being reported takes part. 1 to go on, 0 to stop (errors 1, 9, 45, 59).
int CashDeclaration(int mode) {
  if (mode == DECLARE_LINES) return 1;  // the drawer's block holds the lines (DeclaredBlock)
  if (mode == DECLARE_FIELDS)
    return declarations_kept() && (WM_DrawerStatus.get() & DRAWER_KINDS) == 0 ? 1 : 0;
  if (!declaring_mode()) return 1;
  const bool report = mode == DECLARE_BEFORE_Z || mode == DECLARE_HEADING;
  if (!declarations_kept() || (report && (WM_ReportOption.get() & UREP_DECLARATION) == 0)) {
    if (mode == DECLARE_HEADING) DrawerOpen(WM_ReportOption.get() & DRAWER_BITS);
    return 1;
  }
  const bool in_advance = Option(OPT_DECLARE_IN_ADVANCE) != 0;
  switch (mode) {
    case DECLARE_BEFORE_Z: {
      if (ReportSelections(WM_ReportNo.get()) == 0) return 0;
      CrtClear(0);
      if (in_advance) {
        if (WM_DeclaringClerk.get() != WM_ClerkNo.get() &&
            (WM_ClerkStatus.get() & CLERK_DECLARES) != 0) {
          ErrorNumber.set(ERR_DECLARE_FIRST);
          return 0;
        }
        WM_DeclaringClerk.set(0);
        DrawerOpen(WM_ReportOption.get() & DRAWER_BITS);
        return 1;
      }
      DrawerOpen(WM_ReportOption.get() & DRAWER_BITS);
      return declare(mode);
    }
    case DECLARE_HEADING:
      if (!in_advance) {
        OutPutStr("Cash Declaration");
        RepoCharLine('=');
      }
      return 1;
    case DECLARE_TICKET: {
      const int result = declare(mode);
      if (result != 0 && in_advance) WM_DeclaringClerk.set(WM_ClerkNo.get());
      return result;
    }
    default:
      return 1;
  }
}
