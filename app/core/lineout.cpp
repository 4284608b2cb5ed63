// The line output engine (see lineout.h): the layout of one line for every output of
// PrinterSelection, the printer line with the style commands of its type, the printer
// widths and destinations, and the two-line information displays.
#include "app/core/lineout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/am.h"
#include "app/core/errors.h"
#include "app/core/exdisp.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/printer_types.h"
#include "app/core/rtl_text.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"

void (*OutPutTrace)(int output, const char* line1, const char* line2) = nullptr;

namespace {

// Output bits of PrinterSelection.
constexpr u16 SEL_OPERATOR = 1, SEL_CUSTOMER = 2, SEL_CRT = 4, SEL_EJOURNAL = 8, SEL_JOURNAL = 16,
              SEL_RECEIPT = 32, SEL_SLIP = 64, SEL_STYLE = 0x0F00;
// Style bits of a printer line (the high byte of PrinterSelection).
constexpr int STYLE_DOUBLE_WIDTH = 1, STYLE_DOUBLE_HEIGHT = 2, STYLE_CONDENSED = 4,
              STYLE_ALTERNATE = 8, STYLE_DOUBLE_BYTE = 0x8000;

constexpr u8 ESC = 27, FS = 28;
constexpr u8 BAL_ACCOUNT = 251;
constexpr u8 EJ_BINARY = 0x01;
constexpr u8 SECTION_PC_LINK = 250;  // report lines of the PC link
constexpr int OPER_WIDTH = 30, VFD_WIDTH = 11, CRT_WIDTH = 35, EJ_BINARY_WIDTH = 40;
constexpr int GRAPHIC_MAX_COLUMNS = 38;
constexpr int CONST_TEXT_MAX = 40;
// Room for an amount as text: 16 digits, their marks and separators, a sign and a symbol.
constexpr int AMOUNT_TEXT_MAX = 40;

// Captions and texts of the information displays.
constexpr int CAPTION_DEFAULT = 14, CAPTION_ITEMIZER = 1, CAPTION_BALANCE = 40, CAPTION_SEAT = 60;
constexpr int CAPTION_SEAT_TEXT = 37;  // TM 7598
constexpr int CAPTION_SECOND = 40;     // TM 7652

bool right_to_left() {
  return Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
}

bool lock_r_or_m() {
  u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

int number_flags() {
  return Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED;
}

int clamp_room(int n) {
  return n < 0 ? 0 : n;
}

// One output line: w blanks and a NUL (w at most OUT_LINE_MAX). Texts and numbers written
// into it never reach past column w - 1.
struct Line {
  char c[OUT_LINE_MAX + 2];
  int w = 0;
  explicit Line(int width) { reset(width); }
  void reset(int width) {
    w = std::clamp(width, 0, OUT_LINE_MAX);
    std::memset(c, ' ', static_cast<std::size_t>(w));
    c[w] = 0;
  }
  // At most n characters of text (of length t) from column s.
  void text(int s, int n, const char* txt, int t) {
    if (txt == nullptr || s < 0 || s >= w) return;
    int k = std::min({n, t, w - s});
    for (int i = 0; i < k && txt[i] != 0; ++i) c[s + i] = txt[i];
  }
  // A number right-aligned with its last character in column `end`, with a blank in
  // front where there is room; nothing when `end` lies outside the line.
  void number(int end, const Bcd& x, int flags) {
    if (end < 0 || end >= w) return;
    BcdAsci(c + end, x, flags, c);
  }
  // The characters [from, from + n) as a text of their own.
  void part(int from, int n, char* out) const {
    int k = std::clamp(std::min(n, w - from), 0, OUT_LINE_MAX);
    std::memcpy(out, c + from, static_cast<std::size_t>(k));
    out[k] = 0;
  }
};

void trace(int output, const char* l1, const char* l2) {
  if (OutPutTrace != nullptr) OutPutTrace(output, l1, l2);
}

void show_operator(const char* l1, const char* l2) {
  trace(SEL_OPERATOR, l1, l2);
  PutsO(l1, l2);
}

// The prepared arguments of one OutPut call: the working copies of text and numbers,
// their printed sizes and the mark columns.
struct Args {
  const Bcd* qty = nullptr;  // the working copies, null when not given
  const Bcd* amt = nullptr;
  Bcd qty_copy{}, amt_copy{};
  const char* text = nullptr;  // the working text (converted for right-to-left output)
  char text_copy[OUT_LINE_MAX + 1] = {};
  int q = 0, a = 0, t = 0;
  int shown = 0;  // the amount as the printers show it: with its currency symbol
  int f = BCD_FMT_GROUPED;
  int x = 0, m = 0;  // tax and discount mark columns
};

// The report lines that the electronic journal takes unformatted.
bool ej_record_line() {
  u8 section = WM_RepSection.get();
  if (section == SECTION_PC_LINK) return true;
  if (WM_ReportMode.get() == 0) return false;
  switch (section) {
    case 103:
    case 104:
    case 108:
    case 14:
    case 22:
    case 24:
      return true;
    default:
      return false;
  }
}

// The filters of the selection: print-job mask, guest-check printers, receipt switched
// off, journal check, slip in use. PrinterSelection keeps the result.
u16 filter_selection() {
  u16 sel = PrinterSelection.get();
  if (u16 job = WM_PrintJob.get(); job != 0) sel &= job;
  if (WM_BalState.get() > 1 && WM_NoCount.get() == 0) sel &= WM_TransFlags.get();
  u8 receipt_on = WM_ReceiptOn.get();
  if ((receipt_on & 1) == 0) sel &= ~SEL_RECEIPT;
  if (Option(OPT_JOURNAL_ON_CHECK) && (receipt_on & 2) == 0) sel &= ~SEL_JOURNAL;
  if (WM_SlipPage.get() != 0) {
    if (Option(OPT_SLIP_DROPS_RECEIPT)) sel &= ~SEL_RECEIPT;
    u8 slip_port = Param(P_SLIP_PORT);
    // A printer that shares the slip's port cannot print along: it counts as started.
    if (slip_port == Param(P_RECEIPT_PORT) && (sel & SEL_RECEIPT) != 0) {
      sel &= ~SEL_RECEIPT;
      PrintersStarted.set(PrintersStarted.get() | SEL_RECEIPT);
    }
    if (slip_port == Param(P_JOURNAL_PORT) && (sel & SEL_JOURNAL) != 0) {
      sel &= ~SEL_JOURNAL;
      PrintersStarted.set(PrintersStarted.get() | SEL_JOURNAL);
    }
  } else {
    sel &= ~SEL_SLIP;
  }
  PrinterSelection.set(sel);
  return sel;
}

// The text (converted for right-to-left output), the amount with the money decimals and
// the correction's sign, the quantity, their sizes and the mark columns.
void prepare(Args& g, const Bcd* quantity, const char* text, const Bcd* amount, u16 sel) {
  if (text != nullptr) {
    std::size_t len = std::min<std::size_t>(std::strlen(text), OUT_LINE_MAX);
    std::memcpy(g.text_copy, text, len);
    g.text_copy[len] = 0;
    bool keep = (WM_PrintFlags.get() & 1) != 0 || ((sel & SEL_EJOURNAL) != 0 && ej_record_line());
    if (right_to_left() && !keep) ConvertEntry2Arab(g.text_copy, static_cast<int>(len), 0);
    g.text = g.text_copy;
    g.t = static_cast<int>(Option(OPT_LEN_NO_SPACE) ? StrLenNoSpace(g.text) : StrLen(g.text));
  }
  u8 corr = WM_ActiveCorr.get();
  bool flip = corr != 0 && corr != 100;
  if (amount != nullptr) {
    g.amt_copy = *amount;
    g.amt_copy.b[0] = static_cast<u8>(g.amt_copy.b[0] | WM_Decimals.get());
    if (flip) g.amt_copy.b[0] ^= BCD_SIGN;
    g.amt = &g.amt_copy;
    g.a = BcdAsciSize(g.amt_copy, 1);
  }
  if (quantity != nullptr) {
    g.qty_copy = *quantity;
    if (flip && amount != nullptr) g.qty_copy.b[0] ^= BCD_SIGN;
    g.qty = &g.qty_copy;
    g.q = BcdAsciSize(g.qty_copy, 0);
  }
  g.f = number_flags();
  if (g.amt != nullptr) {
    char room[AMOUNT_TEXT_MAX + 1];
    char* end = room + AMOUNT_TEXT_MAX;
    g.shown = static_cast<int>(end - BcdAsci(end, *g.amt, g.f | BCD_FMT_CURRENCY, room)) + 1;
  }
  if ((Option(OPT_TAX_LETTERS) || Option(OPT_TAX_STAR)) && IsItemCode(WM_ScratchCode.get()) &&
      KeyCode.get() != CODE_SUBTOTAL)
    g.x = Option(OPT_TAX_LETTERS) && lock_r_or_m() ? 2 : 1;
  if (Option(OPT_DISCOUNT_MARK) && (WM_ScratchFlags.get() & 0x10) != 0 &&
      !Option(OPT_NO_DISCOUNT_MARK))
    g.m = 2;
}

int symbol_flag() {
  return Param(P_SCALE_TYPE) == 11 || Option(OPT_WEIGHT_FORM) ? BCD_FMT_CURRENCY : 0;
}

// The operator display: one line of 30 characters with the quantity form or the weight
// line, shown as first or second line of the entry line.
void out_operator(const Args& g) {
  u8 weight = WM_WeightLine.get();
  Line d(OPER_WIDTH);
  if (weight != 0) d.text(0, OPER_WIDTH, g.text, g.t);
  if (g.amt != nullptr) {
    if (weight == 0 && g.qty != nullptr && g.q + g.a <= 28) {
      d.number(g.q - 1, *g.qty, 0);
      d.c[g.q] = 'x';
      if (Option(OPT_UNIT_PRICE) && WM_UnitPriceShown.get() != 0 && WM_TransState.get() != 0) {
        Bcd price = LoadBcd(WM_ItemPriceBcd);
        int p = GetAsciSizeAmt(price);  // which adds the money decimals itself
        price.b[0] = static_cast<u8>(price.b[0] | WM_Decimals.get());
        if (p != 0 && g.a + 1 + g.q + p <= 27) d.number(g.q + p + 1, price, BCD_FMT_GROUPED);
      }
    }
    d.number(OPER_WIDTH - 1, *g.amt, g.f | symbol_flag());
  } else if (g.qty != nullptr) {
    d.number(OPER_WIDTH - 1, *g.qty, 0);
  }
  // The text as a first line: at most the display's width.
  char first[OPER_WIDTH + 1];
  std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(g.t), OPER_WIDTH);
  std::memcpy(first, g.text != nullptr ? g.text : "", g.text != nullptr ? cut : 0);
  first[g.text != nullptr ? cut : 0] = 0;
  if (g.amt != nullptr || g.qty != nullptr) {
    if (weight == 1)
      show_operator(d.c, nullptr);
    else if (weight != 0)
      show_operator(nullptr, d.c);
    else
      show_operator(first, d.c);
  } else if (g.text != nullptr) {
    show_operator(first, g.t > OPER_WIDTH ? g.text + OPER_WIDTH : "");
  }
}

// Text, quantity and amount of the graphic and the serial customer display in a line of
// width w: with amount and quantity (and not a weight line) the quantity in front.
void lay_customer(Line& l, const Args& g, u8 weight, int amount_flags) {
  int s = 0, n = l.w;
  bool qty_column = g.amt != nullptr && g.qty != nullptr && weight != 1 && weight != 2;
  if (qty_column) {
    s = g.q + 1;
    n = clamp_room(l.w - g.q - 1);
  }
  l.text(s, n, g.text, g.t);
  if (qty_column) l.number(g.q - 1, *g.qty, 0);
  if (g.amt != nullptr)
    l.number(l.w - 1, *g.amt, amount_flags);
  else if (g.qty != nullptr)
    l.number(l.w - 1, *g.qty, 0);
}

// The board's customer display, its graphic display and the serial customer display.
void out_customer(const Args& g) {
  if (J_Controller(3) != 0) {
    u8 weight = WM_WeightLine.get();
    Line l(VFD_WIDTH);
    if (weight != 0) l.text(0, VFD_WIDTH, g.text, g.t);
    if (!Option(OPT_NO_CUSTOMER_TEXT)) l.text(0, VFD_WIDTH, g.text, g.t);
    if (g.amt != nullptr) {
      if (Option(OPT_CUST_ONE_LINE) && !Option(OPT_DOUBLE_BYTE)) {
        l.reset(VFD_WIDTH);
        l.text(0, VFD_WIDTH, g.text, g.t);
        WM_WeightLine.set(3);
      } else if (weight == 0 && Option(OPT_NO_CUSTOMER_TEXT) && g.qty != nullptr) {
        if ((g.qty->b[0] & BCD_DECIMALS) == 0)
          l.number(g.q - 1, *g.qty, 0);
        else
          l.c[0] = '1';
      }
      l.number(VFD_WIDTH - 1, *g.amt, g.f);
    } else if (g.qty != nullptr) {
      l.number(VFD_WIDTH - 1, *g.qty, 0);
    }
    PutsC(l.c);
  }

  if (int c = J_Controller(5); c > 0) {
    c = std::min(c, GRAPHIC_MAX_COLUMNS);
    bool narrow = Option(OPT_DOUBLE_BYTE) && !Option(OPT_NO_CUSTOMER_TEXT);
    int w = narrow ? 17 : 2 * c;
    if (WM_WeightLine.get() == 3) WM_WeightLine.set(0);
    u8 weight = WM_WeightLine.get();
    if (weight != 0 && w % 2 == 0) w /= 2;
    Line l(w);
    lay_customer(l, g, weight, g.f);
    if (weight == 1 || weight == 3) {
      J_Controller(6, l.c, nullptr);
    } else if (weight != 0) {
      J_Controller(6, nullptr, l.c);
    } else if (narrow) {
      J_Controller(6, l.c, nullptr);
    } else {
      char l1[OUT_LINE_MAX + 1], l2[OUT_LINE_MAX + 1];
      l.part(0, w / 2, l1);
      l.part(w / 2, w - w / 2, l2);
      J_Controller(6, l1, l2);
    }
  }

  if (Param(P_CUST_DISPLAY) != 0) {
    int w = Option(OPT_CUST_16) ? 32 : 40;
    if (Option(OPT_CUST_ONE_LINE) && !Option(OPT_DOUBLE_BYTE)) {
      WM_WeightLine.set(3);
      w /= 2;
    } else if (WM_WeightLine.get() != 0) {
      w /= 2;
    }
    u8 weight = WM_WeightLine.get();
    Line l(w);
    lay_customer(l, g, weight, g.f | symbol_flag());
    if (weight == 1 || weight == 3) {
      ExCustDisplay(l.c, nullptr);
    } else if (weight != 0) {
      ExCustDisplay(nullptr, l.c);
    } else {
      char l1[OUT_LINE_MAX + 1], l2[OUT_LINE_MAX + 1];
      l.part(0, w / 2, l1);
      l.part(w / 2, w - w / 2, l2);
      ExCustDisplay(l1, l2);
    }
  }
}

// The number of digits of a PLU number in the screen text window.
int plu_number_digits() {
  u32 count = AM_PluCount.get();
  if (count <= 99) return 2;
  if (count < 1000) return 3;
  if (count <= 9999) return 4;
  return 5;
}

// The screen text window: 35 characters, with the PLU code or number in front of the text
// in lock R and M with option 418.
void out_crt(const Args& g) {
  Line l(CRT_WIDTH);
  int n = g.amt != nullptr && g.qty != nullptr   ? 33 - g.q
          : g.amt != nullptr || g.qty != nullptr ? 32
                                                 : CRT_WIDTH;
  n = clamp_room(n);
  int s = CRT_WIDTH - n;
  if (Option(OPT_PLU_CODE_IN_WINDOW) && lock_r_or_m() && g.amt != nullptr &&
      WM_ScratchCode.get() > 10000) {
    int len = AM_PluCodeLen.get();
    if (len > 0) {
      // A scanned code of len bytes (at most the 8 digit bytes of a Bcd) as 2 len digits.
      if (len <= 8 && n > 2 * len) {
        BcdAsciLen(l.c + s, LoadBcd(WM_PluCode), len);
        s += 2 * len + 1;
        n -= 2 * len + 1;
      }
    } else {
      int d = plu_number_digits();
      if (n > d) {
        DWordToAsciZero(l.c + s, WM_PluNo.get(), static_cast<std::size_t>(d));
        s += d + 1;
        n -= d + 1;
      }
    }
  }
  l.text(s, n, g.text, g.t);
  if (g.amt != nullptr) {
    if (g.qty != nullptr) l.number(g.q - 1, *g.qty, 0);
    l.number(CRT_WIDTH - 1, *g.amt, g.f | (Option(OPT_WEIGHT_FORM) ? BCD_FMT_CURRENCY : 0));
  } else if (g.qty != nullptr) {
    l.number(CRT_WIDTH - 1, *g.qty, 0);
  }
  trace(SEL_CRT, l.c, nullptr);
  CrtPuts(l.c);
}

// The electronic journal: report lines go unformatted to SendERecord; other lines are laid
// out in the journal's record size (40 for a binary journal, only during reports).
void out_ejournal(const Args& g, const Bcd* quantity, const char* text, const Bcd* amount) {
  if (ej_record_line()) {
    u8 corr = WM_ActiveCorr.get();
    if (corr != 0 && corr != 100)
      SendERecord(g.qty, text, g.amt);
    else
      SendERecord(quantity, text, amount);
    return;
  }
  bool binary = (AM_EJournalOptions.get() & EJ_BINARY) != 0;
  if (binary && WM_ReportMode.get() == 0) return;  // a binary journal keeps no text lines
  u32 slots = AM_EJournalSlots.get();
  u16 record = AM_EJournalRecSize.get();
  if (slots == 0 || record == 0) return;
  int w = binary ? EJ_BINARY_WIDTH : std::min<int>(record, OUT_LINE_MAX);
  Line l(w);
  int s = 0, n = w;
  if (g.amt != nullptr && g.qty != nullptr) {
    s = g.q + 1;
    n = w - g.q - 1;
  } else if (g.amt != nullptr || g.qty != nullptr) {
    s = 2;
    n = w - 2;
  }
  l.text(s, clamp_room(n), g.text, g.t);
  if (g.amt != nullptr) {
    if (g.qty != nullptr) l.number(g.q - 1, *g.qty, 0);
    l.number(w - 1, *g.amt, g.f);
  } else if (g.qty != nullptr) {
    l.number(w - 1, *g.qty, 0);
  }
  trace(SEL_EJOURNAL, l.c, nullptr);
  if (binary)
    SendEJournal(l.c);
  else
    StoreEJournal(l.c, 0);
}

// The amount of a printer line with its tax and discount marks, ending before them.
void put_amount_and_marks(Line& l, const Args& g, int x) {
  int w = l.w;
  l.number(w - 1 - x - g.m, *g.amt, g.f | BCD_FMT_CURRENCY);
  if (x > 0) {
    // The "*" of option 245 goes before the position, at w - 1 when x is 1.
    int pos = w + 1 - x - g.m;
    if (pos >= 1 && pos <= w) TaxAsci(l.c, static_cast<std::size_t>(pos), 0, WM_DeptTax.get());
    l.c[w] = 0;
  }
  if (g.m == 2 && w >= 2) {
    l.c[w - 2] = ' ';
    l.c[w - 1] = 'N';
  }
}

// The receipt and the journal: the line (or two lines when the amount does not
// fit behind the text) to `dest`.
void out_receipt_journal(int dest, int w, int s8, const Args& g, int x) {
  const int k = !Option(OPT_WEIGHT_STYLE) && w > 24 ? 3 : 0;
  const int layout = s8 == STYLE_RAW ? 0 : s8;
  int n = w;
  if (g.amt != nullptr && g.qty != nullptr)
    n = w - 1 - std::max(g.q, k);
  else if ((g.amt != nullptr || g.qty != nullptr) && k > 0 && (layout & STYLE_DOUBLE_WIDTH) == 0)
    n = w - k - 1;
  n = clamp_room(n);
  Line l(w);
  l.text(w - n, n, g.text, g.t);
  if (g.amt == nullptr) {
    if (g.qty != nullptr) l.number(w - 1, *g.qty, 0);
    PrintLine(dest, s8, l.c);
    return;
  }
  if (g.qty != nullptr) l.number(std::max(g.q, k) - 1, *g.qty, 0);
  // The amount (with its currency symbol), the blank in front of it and its marks must fit
  // behind the whole text; else the amount goes on a line of its own (never over the
  // text's last characters).
  if (w - n + g.t + 1 + g.shown + x + g.m > w) {
    PrintLine(dest, s8, l.c);
    l.reset(w);
  }
  put_amount_and_marks(l, g, x);
  PrintLine(dest, s8, l.c);
}

// The slip: no second line (the amount overwrites a long text); a full page is ejected first
// and each line gets the slip's left margin.
void out_slip(int w, int s8, const Args& g, int x) {
  const int layout = s8 == STYLE_RAW ? 0 : s8;
  int n = w;
  if (g.amt != nullptr && g.qty != nullptr)
    n = w - 1 - std::max(g.q, 3);
  else if ((g.amt != nullptr || g.qty != nullptr) && (layout & STYLE_DOUBLE_WIDTH) == 0 &&
           !Option(OPT_WEIGHT_STYLE))
    n = w - 4;
  n = clamp_room(n);
  Line l(w);
  l.text(w - n, n, g.text, g.t);
  if (g.amt != nullptr) {
    if (g.qty != nullptr) l.number(std::max(g.q, 3) - 1, *g.qty, 0);
    put_amount_and_marks(l, g, x);
  } else if (g.qty != nullptr) {
    l.number(w - 1, *g.qty, 0);
  }
  u8 per_slip = Param(P_SLIP_LINES);
  if (per_slip != 0 && WM_SlipLines.get() >= per_slip) EjectSlip(1);
  PrintMargin(Param(P_SLIP_PORT), Param(P_SLIP_MARGIN));
  int lines = WM_SlipLines.get() + 1;
  int style = s8;
  if ((layout & STYLE_DOUBLE_HEIGHT) != 0) {
    if (Option(OPT_SLIP_NO_DOUBLE_HEIGHT))
      style &= ~STYLE_DOUBLE_HEIGHT;
    else
      ++lines;
  }
  WM_SlipLines.set(static_cast<u8>(std::min(lines, 255)));
  PrintLine(DEST_SLIP, style, l.c);
}

// The style and width of a printer line of `type` whose amount must stand whole: the style
// of the selection when the amount with its marks fits the line; without double width when
// only that makes it fit; else a raw line as wide as the amount, which the printer takes
// without a width limit. A number is never cut.
std::pair<int, int> amount_style(int type, int s8, const Args& g, int x) {
  const int w = GetPrintLength(type, s8);
  const int need = g.shown + x + g.m;
  if (g.amt == nullptr || w == 0 || need <= w) return {s8, w};
  const int single = s8 & ~STYLE_DOUBLE_WIDTH;
  if (const int ws = GetPrintLength(type, single); need <= ws) return {single, ws};
  return {STYLE_RAW, std::min(need, OUT_LINE_MAX)};
}

// Receipt, journal (once with the receipt when they share type and port) and slip.
void out_printers(const Args& g) {
  u16 sel = PrinterSelection.get();
  // The bits above the style bits route lines (validation, fiscal and external printer).
  const int s8 = (sel >> 8) & 0x0F;
  const int x = Option(OPT_FISCAL_FORM) && WM_PercentFlags.get() != 0 ? 7 : g.x;
  const bool required = Option(OPT_GRAND_TOTAL_RULES) || Option(OPT_PRINTERS_REQUIRED);
  bool shared = false;
  if ((sel & SEL_RECEIPT) != 0) {
    if (auto [style, w] = amount_style(Param(P_RECEIPT_TYPE), s8, g, x); w > 0) {
      if (required) sel |= SEL_JOURNAL;
      shared = (sel & SEL_JOURNAL) != 0 && Param(P_JOURNAL_TYPE) == Param(P_RECEIPT_TYPE) &&
               Param(P_JOURNAL_PORT) == Param(P_RECEIPT_PORT);
      PrinterSelection.set(sel);
      out_receipt_journal(shared ? DEST_RECEIPT_JOURNAL : DEST_RECEIPT, w, style, g, x);
    }
  }
  // With printers required the journal prints only together with the receipt.
  if (required) sel &= ~SEL_JOURNAL;
  PrinterSelection.set(sel);
  if ((sel & SEL_JOURNAL) != 0 && !shared) {
    if (auto [style, w] = amount_style(Param(P_JOURNAL_TYPE), s8, g, x); w > 0)
      out_receipt_journal(DEST_JOURNAL, w, style, g, x);
  }
  if ((sel & SEL_SLIP) != 0) {
    const PrinterType& slip = PrinterTypeOf(Param(P_SLIP_TYPE));
    int type = slip.slip_width_type != 0 ? slip.slip_width_type : Param(P_SLIP_TYPE);
    if (auto [style, w] = amount_style(type, s8, g, x); w > 0) out_slip(w, style, g, x);
  }
}

// The bytes of the style commands of a line on a printer of type `row`.
void send_style(int dest, int port, const PrinterType& row, int style) {
  const bool dw = (style & STYLE_DOUBLE_WIDTH) != 0 && !row.no_double_width;
  bool dh = (style & STYLE_DOUBLE_HEIGHT) != 0;
  auto send = [port](std::initializer_list<u8> bytes) {
    for (u8 b : bytes) SendPrinter(port, b);
  };
  switch (row.style) {
    case StyleCmd::Internal1:
      send({static_cast<u8>(dw ? 5 : 4)});
      break;
    case StyleCmd::Internal9:
      if (dest == DEST_RECEIPT_JOURNAL)
        send({static_cast<u8>(dw ? 3 : 31)});
      else if (dest == DEST_JOURNAL)
        send({static_cast<u8>(dw ? 7 : 6)});
      else
        send({static_cast<u8>(dw ? 5 : 4)});
      break;
    case StyleCmd::Internal2:
    case StyleCmd::Internal7: {
      u8 first = 31;
      if (row.style == StyleCmd::Internal7 && dest != DEST_RECEIPT_JOURNAL)
        first = dest == DEST_JOURNAL ? 6 : 4;
      send({first, static_cast<u8>(dw ? 14 : 20), ESC, 'w', static_cast<u8>(dh ? '1' : '0')});
      break;
    }
    case StyleCmd::None:
      break;
    case StyleCmd::Tags: {
      const char* condensed = (style & STYLE_CONDENSED) != 0 ? "8" : "13";
      send({'<', 'H', 'W', static_cast<u8>(dh ? '2' : '1'), ',', static_cast<u8>(dw ? '2' : '1'),
            '>', '<', 'F'});
      for (const char* p = condensed; *p != 0; ++p) SendPrinter(port, static_cast<u8>(*p));
      send({'>'});
      if (row.rl_tag) send({'<', 'R', 'L', '>'});
      break;
    }
    case StyleCmd::EscPos: {
      u8 page = Param(P_CODE_PAGE);
      if (page < CODEPAGE_NONE)
        send({ESC, 'R', page});
      else if (page > CODEPAGE_NONE)
        send({ESC, 't', static_cast<u8>(page - 100)});
      if (row.station_in_line && Option(OPT_SLIP_NO_DOUBLE_HEIGHT) &&
          !(dest >= DEST_KITCHEN_FIRST && dest <= DEST_KITCHEN_LAST))
        dh = false;
      u8 mode = static_cast<u8>((dw ? 0x20 : 0) | (dh ? 0x10 : 0) |
                                ((style & STYLE_CONDENSED) != 0 ? 0x01 : 0));
      send({ESC, '!', mode});
      if (row.escu) send({ESC, 'U', 1});
      if (row.station_in_line) {
        u8 station = dest == DEST_RECEIPT_JOURNAL ? 3
                     : dest == DEST_JOURNAL       ? 1
                     : dest == DEST_SLIP          ? 4
                                                  : 2;
        send({ESC, 'c', '0', station});
        if (dest == DEST_RECEIPT_JOURNAL) send({ESC, 'z', '1'});
      }
      if ((style & STYLE_DOUBLE_BYTE) != 0)
        send({FS, '!', static_cast<u8>((dw ? 4 : 0) | (dh ? 8 : 0))});
      break;
    }
  }
}

}  // namespace

// --- Widths and destinations -------------------------------------------------------------

// The width comes from the type's row: fixed widths, or the internal printer's reported
// width, the electronic journal's record size or a programmed size. The condensed font or
// the alternate width (style 4 or 8) takes the alternate width where the type has one;
// double width (style 1) halves the result.
int GetPrintLength(int type, int style) {
  const PrinterType& row = PrinterTypeOf(type);
  if (row.no_styles) style = 0;
  int normal = row.width, alt = row.alt_width;
  auto internal_width = [](int w) {
    w -= Option(OPT_WIDTH_LESS_1) + Option(OPT_LEADING_BLANK);
    return w < 0 ? 0 : w;
  };
  auto dots = [](int line_dots, int none, int gap) {
    u8 font = Param(P_DOT_FONT);
    return font == 0 ? none : line_dots / (font + gap);
  };
  switch (row.rule) {
    case WidthRule::Fixed:
      break;
    case WidthRule::Internal:
      normal = internal_width(Get_Param_Printer());
      break;
    case WidthRule::Internal2: {
      int reported = Get_Param_Printer();
      normal = internal_width(Option(OPT_SINGLE_WIDTH) ? 27 : reported != 0 ? reported : 36);
      break;
    }
    case WidthRule::EJournal:
      normal = AM_EJournalRecSize.get();
      break;
    case WidthRule::LabelDots:
      normal = std::min(Param(P_LABEL_DOTS) * 8 / 20, 80);
      break;
    case WidthRule::Dots576:
      normal = dots(576, 48, 12);
      alt = dots(576, 72, 8);
      break;
    case WidthRule::Dots432:
      normal = dots(432, 36, 12);
      alt = dots(432, 54, 8);
      break;
    case WidthRule::Programmed:
      normal = std::min<int>(Param(P_PROG_WIDTH), 80);
      alt = std::min<int>(Param(P_PROG_ALT_WIDTH), 80);
      break;
  }
  int w = (style & (STYLE_CONDENSED | STYLE_ALTERNATE)) != 0 && alt != 0 ? alt : normal;
  if ((style & STYLE_DOUBLE_WIDTH) != 0 && !row.no_double_width) w /= 2;
  return std::min(w, OUT_LINE_MAX);
}

// Receipt P9/P10 (also for 11, receipt and journal on one printer), journal P13/P14, slip
// P17/P18 (types 11 and 19 reported as 5), kitchen printers P21/P22 + 4 (d - 3), further
// printers 13 (P125/P126, a type t other than 3 reported as t + 17), 14 (P143/P144) and 15
// (P175/P176).
int GetPrintInfo(int dest) {
  int type = 0, port = 0;
  switch (dest) {
    case DEST_RECEIPT:
    case DEST_RECEIPT_JOURNAL:
      type = Param(P_RECEIPT_TYPE);
      port = Param(P_RECEIPT_PORT);
      break;
    case DEST_JOURNAL:
      type = Param(P_JOURNAL_TYPE);
      port = Param(P_JOURNAL_PORT);
      break;
    case DEST_SLIP: {
      type = Param(P_SLIP_TYPE);
      u8 reported = PrinterTypeOf(type).slip_report_type;
      if (reported != 0) type = reported;
      port = Param(P_SLIP_PORT);
      break;
    }
    case 13:
      type = Param(P_DEST13_TYPE);
      // Type 0 stays "no printer".
      if (type != 0 && type != 3) type += 17;
      port = Param(P_DEST13_PORT);
      break;
    case 14:
      type = Param(P_DEST14_TYPE);
      port = Param(P_DEST14_PORT);
      break;
    case 15:
      type = Param(P_DEST15_TYPE);
      port = Param(P_DEST15_PORT);
      break;
    default:
      if (dest >= DEST_KITCHEN_FIRST && dest <= DEST_KITCHEN_LAST) {
        type = Param(P_KITCHEN_TYPE + 4 * (dest - DEST_KITCHEN_FIRST));
        port = Param(P_KITCHEN_PORT + 4 * (dest - DEST_KITCHEN_FIRST));
      }
      break;
  }
  return type * 256 + port;
}

void PrintMargin(int port, int count) {
  if (port == 0 || count <= 0) return;
  SendPrinter(port, ESC);
  SendPrinter(port, '!');
  SendPrinter(port, 0);
  for (int i = 0; i < count; ++i) SendPrinter(port, ' ');
}

// --- One printer line --------------------------------------------------------------------

int PrintLine(int dest, int style, const char* text) {
  int info = GetPrintInfo(dest);
  if (info <= 255) return 1;
  const int type = info >> 8;
  const int port = info & 0xFF;
  const PrinterType& row = PrinterTypeOf(type);
  if (row.right_align_283 && Option(OPT_RIGHT_ALIGN)) {
    SendPrinter(port, ESC);
    SendPrinter(port, 'a');
    SendPrinter(port, '2');
  }
  int len = static_cast<int>(StrLen(text));
  if (style == STYLE_RAW) {
    style = 0;
  } else {
    int width_type = dest == DEST_SLIP && row.slip_width_type != 0 ? row.slip_width_type : type;
    len = std::min(len, GetPrintLength(width_type, style));
  }
  if (Option(OPT_DOUBLE_BYTE)) style |= STYLE_DOUBLE_BYTE;
  send_style(dest, port, row, style);
  if (row.internal && Option(OPT_LEADING_BLANK)) SendPrinter(port, ' ');
  for (int i = 0; i < len; ++i) {
    u8 c = static_cast<u8>(text[i]);
    if (!row.internal && !((style & STYLE_DOUBLE_BYTE) != 0 && c >= 161)) c = ConvertChar(c);
    SendPrinter(port, c);
  }
  if (row.internal) {
    SendPrinter(port, 0);
  } else {
    SendPrinter(port, '\r');
    SendPrinter(port, '\n');
  }
  return 1;
}

// --- OutPut ------------------------------------------------------------------------------

int OutPut(const Bcd* quantity, const char* text, const Bcd* amount) {
  u16 sel = filter_selection();
  Args g;
  prepare(g, quantity, text, amount, sel);
  if ((sel & SEL_OPERATOR) != 0) out_operator(g);
  if ((sel & SEL_CUSTOMER) != 0) out_customer(g);
  if ((sel & SEL_CRT) != 0) out_crt(g);
  if ((sel & SEL_EJOURNAL) != 0) out_ejournal(g, quantity, text, amount);
  out_printers(g);
  // The printers of the selection have begun the ticket; its style bits are no printers.
  PrintersStarted.set(PrintersStarted.get() | (PrinterSelection.get() & ~SEL_STYLE));
  WM_WeightLine.set(0);
  WM_Decimals.set(Param(P_AMT_DECIMALS) & 7);
  for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = Param(P_CURR_SYMBOL + i);
  return 1;
}

int OutPutStr(const char* text) {
  return OutPut(nullptr, text, nullptr);
}

int OutPutConst(const char* text) {
  char line[CONST_TEXT_MAX + 1] = {};
  if (text != nullptr) std::strncpy(line, text, CONST_TEXT_MAX);
  return OutPutStr(line);
}

// --- Percentages and information displays ----------------------------------------------

// The rate is scaled to 2 decimals at least (keeping non-zero decimals beyond), and its
// digits are then shown with 2 decimals fewer.
char* GetPercentageStr(char* dest, const Bcd& rate, const char* text) {
  Bcd r = rate;
  int d = r.b[0] & BCD_DECIMALS;
  while (d >= 3 && (r.b[1] & 0x0F) == 0) {
    bcd_divide10(r.b + 1, 8);
    --d;
  }
  while (d < 2) {
    bcd_mult10(r.b + 1, 8);
    ++d;
  }
  r.b[0] = static_cast<u8>((rate.b[0] & BCD_SIGN) | (d - 2));
  char buf[24];
  char* first = BcdAsci(buf + 21, r, 0, buf);
  std::size_t n = static_cast<std::size_t>(buf + 22 - first);
  std::memcpy(dest, first, n);
  char* end = dest + n;
  *end++ = '%';
  if (text != nullptr) {
    *end++ = ' ';
    end = StrCopy(end, text) - 1;
  }
  *end = 0;
  return end;
}

void DispInfoLine(int caption, const Bcd& amount, const Bcd* amount2) {
  u16 sel = PrinterSelection.get();
  if ((sel & SEL_OPERATOR) != 0) Disp2Line(0, caption, amount, amount2);
  if ((sel & SEL_CUSTOMER) != 0) {
    Disp2Line(1, caption, amount, amount2);
    Disp2Line(3, caption, amount, amount2);
    if (Param(P_CUST_DISPLAY) != 0) Disp2Line(2, caption, amount, amount2);
    WM_CustDispFlags.set(WM_CustDispFlags.get() | 1);
  }
}

void Disp2Line(int target, int caption, const Bcd& amount, const Bcd* amount2) {
  int w = 0;
  switch (target) {
    case 0:
      w = OPER_WIDTH;
      break;
    case 1:
      w = VFD_WIDTH;
      break;
    case 2:
      w = Option(OPT_CUST_16) ? 16 : 20;
      break;
    case 3:
      w = std::min(J_Controller(5), OPER_WIDTH);
      break;
    default:
      return;
  }
  if (w <= 0) return;
  const int f = number_flags();
  if (caption == 0) caption = CAPTION_DEFAULT;
  const bool rtl = right_to_left();
  // A text at the start of a line, converted for right-to-left output where set.
  auto put = [&](Line& l, std::string_view s) {
    char t[OUT_LINE_MAX + 1];
    std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(l.w));
    std::memcpy(t, s.data(), n);
    t[n] = 0;
    if (rtl) ConvertEntry2Arab(t, static_cast<int>(n), 0);
    l.text(0, l.w, t, static_cast<int>(n));
  };
  auto with_decimals = [](const Bcd& x) {
    Bcd y = x;
    y.b[0] = static_cast<u8>(y.b[0] | WM_Decimals.get());
    return y;
  };
  Line l1(w), l2(w);
  // The board's customer display shows no caption with option 88.
  const bool no_caption = target == 1 && Option(OPT_NO_CUSTOMER_TEXT);
  if (no_caption) {
  } else if (caption == CAPTION_BALANCE) {
    bool account = WM_TicketBalKind.get() == BAL_ACCOUNT && Option(OPT_ACCOUNT_NAME);
    std::string_view name = account ? WM_BalName2.text() : WM_BalName1.text();
    if (name.size() >= 2 && name[1] == '&') name.remove_prefix(1);
    put(l1, name);
  } else if (caption == CAPTION_SEAT) {
    put(l1, TmCaption(CAPTION_SEAT_TEXT));
  } else if (caption != CAPTION_ITEMIZER) {
    put(l1, TmCaption(caption));
  }
  if (caption == CAPTION_ITEMIZER) {
    if (!no_caption) put(l1, TmCaption(0));
    l1.number(w - 1, with_decimals(amount), f);
    WM_STlzrNo.set(static_cast<u8>(Param(P_FOOD_STAMP) % 10));
    ReadSTlzr();
    put(l2, WM_STlzrName.text());
    if (amount2 != nullptr) l2.number(w - 1, with_decimals(*amount2), f);
  } else if (caption == CAPTION_DEFAULT) {
    u16 status = WM_CurrStatus.get();
    bool foreign = (status & 0x20) != 0;
    if (target == 1 || foreign) {
      const Bcd* shown = target == 1 && !foreign ? amount2 : &amount;
      if (shown != nullptr) l1.number(w - 1, with_decimals(*shown), f);
    }
    put(l2, WM_CurrName.text());
    if (amount2 != nullptr) {
      Bcd x = *amount2;
      x.b[0] = static_cast<u8>((x.b[0] & ~BCD_DECIMALS) | (status & 7));
      l2.number(w - 1, x, f);
    }
  } else if (caption == CAPTION_SEAT) {
    l1.number(w - 1, amount, 0);
    char seat[OUT_LINE_MAX + 1];
    seat[0] = 0;
    GetSeatStr(seat, amount2 != nullptr ? static_cast<u16>(BcdDWord(*amount2)) : 0, w);
    seat[w] = 0;
    put(l2, seat);
  } else {
    l1.number(w - 1, amount, 0);
    if (amount2 != nullptr) {
      put(l2, TmCaption(CAPTION_SECOND));
      l2.number(w - 1, with_decimals(*amount2), f);
    } else {
      put(l2, TmError(ERR_BALANCE_USED));
    }
  }
  switch (target) {
    case 0:
      show_operator(l1.c, l2.c);
      break;
    case 1:
      PutsC(l1.c);
      break;
    case 3:
      J_Controller(6, l1.c, l2.c);
      break;
    default:
      ExCustDisplay(l1.c, l2.c);
      break;
  }
}
