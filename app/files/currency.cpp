// The currency file: its fields in the record-file framework, the conversions and their
// lines, the currency key and the home currency's code (see currency.h).
#include "app/files/currency.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/core/am.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/transaction.h"
#include "app/output/print.h"

namespace {

constexpr int CURR_FILE = 29;
constexpr int CURR_LABEL = 28;  // "FCurr"
constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u8 RATE_DECIMALS = 5;
constexpr u8 EASY_RATE = 220;  // WM_EasyProg: the currency keys edit their rates
constexpr int CAPTION_CURRENCY = 14;
constexpr int CAPTION_TOTAL = 11;
constexpr int MESSAGE_ROUNDING_UP = 83;  // "++Rounding"
constexpr u8 ROUND_TOTAL_MODE = 8;       // P91: the total is cash-rounded for the currencies
constexpr int ROUND_NET = 2;             // BcdAmtRound kind of the total
constexpr u16 SEL_STYLE = 0x0F00;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SYMBOL_SIZE = 3;

// clang-format off
const RecField kCurrFields[] = {
    {.wm = WM_CurrName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen, .text = true},
    {.wm = WM_CurrRate.offset, .slot = 4},
    {.wm = WM_CurrRouting.offset, .slot = 2},
    {.wm = WM_CurrStatus.offset, .slot = 2},
    {.wm = WM_CurrSymbol.offset, .slot = SYMBOL_SIZE},
    {.wm = WM_CurrDrawer.offset, .slot = 1, .when = {.needs_count = AM_DESC_DRAWERS}},
};

const ProgLine kCurrLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_CurrName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::DWord, .wm = WM_CurrRate.offset, .size = 4, .caption = "Rate",
     .decimals = RATE_DECIMALS},
    {.line = 3, .kind = ProgKind::Word, .wm = WM_CurrSymbol.offset, .max_value = 255,
     .caption = "Symbol 1"},
    {.line = 4, .kind = ProgKind::Word, .wm = WM_CurrSymbol.offset + 1, .max_value = 255,
     .caption = "Symbol 2"},
    {.line = 5, .kind = ProgKind::Word, .wm = WM_CurrSymbol.offset + 2, .max_value = 255,
     .caption = "Symbol 3"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_CurrStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 7, .kind = ProgKind::Bits, .wm = WM_CurrStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 8, .kind = ProgKind::Bits, .wm = WM_CurrRouting.offset, .size = 2, .byte = 0,
     .caption = "Print Routing 1"},
    {.line = 9, .kind = ProgKind::Bits, .wm = WM_CurrRouting.offset, .size = 2, .byte = 1,
     .caption = "Print Routing 2"},
    {.line = 10, .kind = ProgKind::Word, .wm = WM_CurrDrawer.offset, .max_count = AM_DESC_DRAWERS,
     .when = {.needs_count = AM_DESC_DRAWERS}, .caption = "Drawer"},
};
// clang-format on
constexpr int CURR_LAST_LINE = 10;
constexpr int RATE_LINE = 2;

// The home currencies of P214 1-6: the numeric code as BCD digits and the letters.
struct IsoCurrency {
  u16 bcd;
  char letters[4];
};
constexpr IsoCurrency kHomeCurrencies[] = {{0x0978, "EUR"}, {0x0752, "SEK"}, {0x0208, "DKK"},
                                           {0x0578, "NOK"}, {0x0826, "GBP"}, {0x0756, "CHF"}};

const IsoCurrency* home_currency() {
  const u8 n = Param(P_HOME_CURRENCY);
  if (n < 1 || n > std::size(kHomeCurrencies)) return nullptr;
  return &kHomeCurrencies[n - 1];
}

void fill_curr(u32 n) {
  RecordDefaultName(CurrFile, WM_CurrName.ptr(), n);
  WM_CurrRouting.set(DEFAULT_ROUTING);
}

Bcd rate_bcd() {
  Bcd rate;
  DWordBcd(rate, WM_CurrRate.get());
  rate.b[0] = RATE_DECIMALS;
  return rate;
}

// The non-zero bytes of a 3-byte symbol, then a blank when there was one.
std::string symbol_text(const u8* symbol) {
  std::string s;
  for (u16 i = 0; i < SYMBOL_SIZE; ++i)
    if (symbol[i] != 0) s += static_cast<char>(symbol[i]);
  if (!s.empty()) s += ' ';
  return s;
}

std::string home_symbol() {
  u8 home[SYMBOL_SIZE];
  for (u16 i = 0; i < SYMBOL_SIZE; ++i) home[i] = Param(P_CURR_SYMBOL + i);
  return symbol_text(home);
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

// The home amount and its conversion on the displays of the currency's routing, the
// converted amount with the currency's decimals.
void show_conversion(const Bcd& home, const Bcd& foreign) {
  PrinterSelectionGuard keep;
  const u8 decimals = WM_Decimals.get();
  PrinterSelection.set(static_cast<u16>(WM_CurrRouting.get() & SEL_DISPLAYS));
  WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & CURR_DECIMALS));
  DispInfoLine(CAPTION_CURRENCY, home, &foreign);
  WM_Decimals.set(decimals);
}

}  // namespace

const RecordFile CurrFile{
    CURR_FILE,         AM_DESC_CURRENCIES, LONG_DESC,   WM_CurrNo.offset,       1,
    WM_CurrRec.offset, WM_CurrRec.size,    kCurrFields, std::size(kCurrFields), CURR_LABEL};

int GetCurrOffset() {
  return GetRecordOffset(CurrFile);
}

int ReadCurr() {
  return ReadRecord(CurrFile);
}

int WriteCurr() {
  return WriteRecord(CurrFile);
}

void InitCurr() {
  InitRecords(CurrFile, fill_curr);
}

// The record being programmed is WM_ProgRecNo; the current currency stays.
int ProgCurr(int mode, char* text, int line) {
  const u8 current = WM_CurrNo.get();
  int result = 0;
  if (WM_EasyProg.get() != 0 && WM_MultiplyCount.get() != 0) {
    // The factor keyed with the multiply key is the new rate of the key's currency.
    WM_CurrNo.set(static_cast<u8>(std::min<u32>(WM_ProgRecNo.get(), 0xFF)));
    if (ReadCurr() == 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
    } else {
      WM_CurrRate.set(BcdDWord(LoadBcd(WM_ItemQtyBcd)));
      WriteCurr();
      result = 1;
    }
    WM_MultiplyCount.set(0);
  } else {
    if (WM_EasyProg.get() != 0) line = RATE_LINE;
    result =
        ProgRecord(CurrFile, kCurrLines, std::size(kCurrLines), CURR_LAST_LINE, mode, text, line);
  }
  WM_CurrNo.set(current);
  ReadCurr();
  return result;
}

int AddCurrTotal() {
  return AddRecordTotal(CurrFile);
}

void CalculateCurrency(int direction, Bcd& amount) {
  const Bcd rate = rate_bcd();
  const int decimals = amount.b[0] & BCD_DECIMALS;
  const bool multiply = (WM_CurrStatus.get() & CURR_MULTIPLY) != 0;
  if ((direction == 0) == multiply)
    BcdMultiply(amount, rate, decimals);
  else
    BcdDivide(amount, rate, decimals);
  BcdRound(amount, decimals);
  if (direction != 0) BcdAmtRound(0, amount);
}

void PrintCurrRate() {
  if (ReadCurr() == 0) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~SEL_STYLE));
  const std::string foreign = symbol_text(WM_CurrSymbol.ptr());
  std::string text;
  if ((WM_CurrStatus.get() & CURR_MULTIPLY) == 0) {
    text = foreign + "1 = ";
    for (int i = 0; i < SYMBOL_SIZE; ++i)
      if (Param(P_CURR_SYMBOL + i) != 0) text += static_cast<char>(Param(P_CURR_SYMBOL + i));
  } else {
    text = home_symbol() + "1 = ";
    for (u16 i = 0; i < SYMBOL_SIZE; ++i)
      if (WM_CurrSymbol[i] != 0) text += static_cast<char>(WM_CurrSymbol[i]);
  }
  Bcd rate = rate_bcd();
  rate.b[0] = 0;  // the line's decimals come from WM_Decimals
  WM_Decimals.set(RATE_DECIMALS);
  WM_CurrencyFmt.fill(0);  // a rate is no amount of money: no symbol in front
  OutPut(nullptr, text.c_str(), &rate);
}

void PrintCurrency(int n, const Bcd& amount) {
  const u8 current = WM_CurrNo.get();
  WM_CurrNo.set(static_cast<u8>(n));
  if (n >= 1 && n <= 0xFF && ReadCurr() != 0) {
    Bcd converted = amount;
    CalculateCurrency(0, converted);
    const u16 code = WM_ScratchCode.get();
    WM_ScratchCode.set(static_cast<u16>(CURR_KEY_BY_ENTRY + n));
    WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & CURR_DECIMALS));
    WM_CurrencyFmt.load(WM_CurrSymbol.ptr());
    const std::string name(WM_CurrName.text());
    OutPut(nullptr, name.c_str(), &converted);
    WM_ScratchCode.set(code);
  }
  WM_CurrNo.set(current);
  ReadCurr();
}

void CheckCurrencyPrint(const Bcd& amount) {
  PrinterSelectionGuard keep;
  const u16 sel = static_cast<u16>(PrinterSelection.get() & ~PRN_SCREEN);
  Bcd total = amount;
  if (Param(P_CASH_ROUND_MODE) == ROUND_TOTAL_MODE) {
    Bcd rounded = total;
    BcdAmtRound(ROUND_NET, rounded);
    if (BcdCompare(rounded, total) != 0) {
      Bcd difference = rounded;
      BcdSub(difference, total);
      const bool up = (difference.b[0] & BCD_SIGN) == 0;
      const std::string text = up ? std::string(TmMessage(MESSAGE_ROUNDING_UP)) : "--Rounding";
      PrinterSelection.set(sel);
      OutPut(nullptr, text.c_str(), &difference);
      PrinterSelection.set(sel);
      OutPut(nullptr, std::string(TmCaption(CAPTION_TOTAL)).c_str(), &rounded);
      total = rounded;
    }
  }
  for (int n = 1; n <= CURR_PRINT_MAX; ++n) {
    if (!Option(OPT_CURRENCY_TOTAL_1 + n - 1)) continue;
    PrinterSelection.set(sel);
    PrintCurrency(n, total);
  }
}

// The steps of the currency key: the currency by code or entry, with an amount keyed before
// it; the easy programming of rates; the manager check; the amount due (or the amount
// keyed) converted and shown; the choice for the next tender.
void CurrProcessing() {
  const u16 key = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 n = key - CURR_KEY_BY_ENTRY;
  bool with_amount = false;
  Bcd amount = ZERO;
  if (key == CURR_KEY_BY_ENTRY) {
    const u32 typed = entry ? WM_EntryNumber.get() : ENTRY_NO_NUMBER;
    n = typed == ENTRY_NO_NUMBER ? 0 : typed;
  } else if (!entry) {
    if (WM_MultiplyCount.get() != 0 && WM_EasyProg.get() != EASY_RATE) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
  } else {
    if (CheckMultiply() == 0) return;
    amount = LoadBcd(WM_ItemQtyBcd);
    with_amount = true;
  }
  // A number beyond the file is no currency (not the currency of its lowest 8 bits).
  if (n == 0 || n > AM_CurrCount.get() || n > 0xFF) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  WM_CurrNo.set(static_cast<u8>(n));
  if (ReadCurr() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (WM_EasyProg.get() == EASY_RATE) {
    // The amount keyed with the multiply key becomes the rate.
    WM_ProgRecNo.set(static_cast<u16>(n));
    ProgCurr(0, nullptr, RATE_LINE);
    return;
  }
  WM_MultiplyCount.set(0);  // a keyed amount is used up here
  // A currency without a rate converts nothing: it can be neither shown nor tendered.
  if (WM_CurrRate.get() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (CheckManager(WM_CurrStatus.get()) == 0) return;

  if (with_amount) {
    if (sale_open()) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    Bcd converted = amount;
    CalculateCurrency(0, converted);
    show_conversion(amount, converted);
    return;  // a conversion only
  }
  if (sale_open()) {
    if (WM_SaleMode.get() == 0) TransactionSubt(2);
    const Bcd due = LoadBcd(WM_SaleTotal);
    Bcd converted = due;
    CalculateCurrency(0, converted);
    show_conversion(due, converted);
  } else {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_DISPLAYS);
    const std::string name(WM_CurrName.text());
    OutPutStr(name.c_str());
  }
  WM_ForeignCurr.set(static_cast<u8>(n));
}

// --- The home currency -----------------------------------------------------------------------

u16 HomeCurrencyBcd() {
  const IsoCurrency* c = home_currency();
  return c == nullptr ? 0 : c->bcd;
}

u16 HomeCurrencyNumber() {
  const u16 bcd = HomeCurrencyBcd();
  return static_cast<u16>((bcd >> 12 & 0xF) * 1000 + (bcd >> 8 & 0xF) * 100 +
                          (bcd >> 4 & 0xF) * 10 + (bcd & 0xF));
}

int HomeCurrencyDigits(char* out, bool leading_zero, bool terminated) {
  int n = 0;
  if (home_currency() != nullptr) {
    const u16 bcd = HomeCurrencyBcd();
    if (leading_zero) out[n++] = '0';
    for (int shift = 8; shift >= 0; shift -= 4)
      out[n++] = static_cast<char>('0' + (bcd >> shift & 0xF));
  }
  if (terminated || n == 0) out[n] = 0;
  return n;
}

int HomeCurrencyLetters(char* out, bool terminated) {
  const IsoCurrency* c = home_currency();
  int n = 0;
  if (c != nullptr)
    for (; n < 3; ++n) out[n] = c->letters[n];
  if (terminated || n == 0) out[n] = 0;
  return n;
}
