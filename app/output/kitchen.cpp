// Kitchen printers: at the end of a transaction the items that go to the kitchen print as
// order tickets on up to eight kitchen printers (print destinations 3-10).
//
// Each printer that has items gets one ticket: a header (header texts, guest-check line,
// printer name, clerk, order number), the item lines with their modifiers, menu components,
// discounts and seats, and a footer (receipt number and location, date and time, clerk,
// ready time, order number, barcode, drawer pulse or buzzer, cut). A printer that cannot
// print is replaced by its backup printer; while neither can print the register shows
// "KP Paper  Error" with the printer's name, buzzes and waits, serving the background.
//
// The state of the printer in work lies in WM (WM_KpPrinterNo ... WM_KpErrorMask); the
// running item number shares its bytes with the entry number, so nothing here parses an
// entry. The bytes sent to the printers (ESC r, GS B, ESC p, ESC B, ESC m, ESC c 0 1) are the
// printers' wire format.
#include "app/output/kitchen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datetime.h"
#include "app/core/exdisp.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/loop_wait.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "app/files/salper.h"
#include "app/guest/guest.h"
#include "app/output/logo.h"
#include "app/output/print.h"

u32 KP_Offset = KP_DRYCLEAN_PART;

namespace {

// Captions of TM (record k from 0).
constexpr int CAP_SUBTOTAL = 0, CAP_TOTAL = 11, CAP_TABLE = 37, CAP_ROOM = 38, CAP_ACCOUNT = 39,
              CAP_ORDER = 109;
constexpr int RULE = 80;         // characters of a rule line (the printer cuts it to its width)
constexpr int NARROW_DATE = 32;  // printers narrower than this take the short date
constexpr int QTY_PLACES = 3;    // the quantity's places in front of the "x"
constexpr u16 PAPER_WAIT_MS = 2000;
constexpr u16 PAPER_BUZZ_MS = 500;
constexpr u16 ERROR_BUZZ_MS = 1000;
constexpr u16 CLERK_NO_KITCHEN = 0x0200;    // clerk status bit 9: no kitchen tickets
constexpr u16 CLERK_NEXT_PRINTER = 0x0800;  // bit 11: the items go to the next printer
constexpr u16 MODI_COUNTED = 0x0001;        // modifier status bit 0: the quantity stays whole
constexpr u8 ESC_ = 27, GS_ = 29;
// The printers of the shared group from its first printer (AM 4433 = 1 .. 8).
constexpr u8 GROUP_MASKS[KP_COUNT] = {255, 254, 252, 248, 240, 224, 192, 128};

u8 kp_setting(int k, u32 field) {
  if (k < 1 || k > static_cast<int>(KP_COUNT)) return 0;
  return AM_KpSettings[static_cast<u32>(k - 1) * KP_SETTING_SIZE + field];
}
int dest() {
  return WM_KpPrinterNo.get();
}
int printer() {  // the printer in work, 1-8
  return WM_KpPrinterNo.get() - 2;
}
int kp_type() {
  return WM_KpState.get();
}
int port() {
  return GetPrintInfo(dest()) & 0xFF;
}
// Number of the printer of a bit (1 for bit 1 .. 8 for bit 128; 0 for no bit).
int printer_of(u8 bit) {
  for (int k = 1; k <= static_cast<int>(KP_COUNT); ++k)
    if (bit == (1u << (k - 1))) return k;
  return 0;
}
bool label_type(int type) {  // printers that number items and print no guest-check heading
  return type == 8 || type == 15 || type == 28;
}
u8 flags() {
  return WM_KpTicketFlags.get();
}
void set_flags(u8 f) {
  WM_KpTicketFlags.set(f);
}
int width(int style) {
  return style == STYLE_RAW ? 0 : GetPrintLength(kp_type(), style & 0x0F);
}
void send(std::initializer_list<u8> bytes) {
  const int p = port();
  for (u8 b : bytes) SendPrinter(p, b);
}
std::string text_of(std::string_view t) {
  return std::string(t);
}
// The text centred in the line width of `style`.
std::string centred(const std::string& text, int style) {
  const int w = width(style);
  const int n = static_cast<int>(text.size());
  if (w <= n) return text;
  return std::string(static_cast<std::size_t>((w - n) / 2), ' ') + text;
}
// `left` with `right` at the end of the line width of `style` (at least one blank between).
std::string two_sided(const std::string& left, const std::string& right, int style) {
  const int w = std::max(width(style), static_cast<int>(left.size() + right.size() + 1));
  std::string line = left;
  line.resize(static_cast<std::size_t>(w) - right.size(), ' ');
  return line + right;
}
std::string amount_text(Bcd amount) {
  amount.b[0] = static_cast<u8>((amount.b[0] & BCD_SIGN) | WM_Decimals.get());
  char buffer[40];
  const char* first = BcdAsci(
      buffer + sizeof buffer - 2, amount,
      Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED, buffer);
  buffer[sizeof buffer - 1] = 0;
  std::string s(first);
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}
std::string digits(u32 value, int n) {
  char d[12];
  DWordToAsciZero(d, value, static_cast<std::size_t>(n));
  return std::string(d, static_cast<std::size_t>(n));
}
u32 receipt_number() {
  return (static_cast<u32>(WM_TicketReceiptHigh.get()) << 16) | WM_TicketReceiptLow.get();
}
bool is_dept(u16 c) {
  return c >= CODE_DEPT_FIRST && c <= CODE_DEPT_LAST;
}
bool is_plu(u16 c) {
  return c > CODE_PLU_BASE;
}
bool is_menu(u16 c) {
  return c >= CODE_MENU_FIRST && c <= CODE_MENU_LAST;
}
bool is_modifier(u16 c) {
  return c >= CODE_MODI_FIRST && c <= CODE_MODI_LAST;
}
bool voided(const u8* rec) {
  return TRec_Flags.has(rec, TREC_FLAG_VOIDED);
}
bool item_discount(u16 c, const u8* rec) {
  return c >= CODE_DISC_FIRST && c <= CODE_DISC_LAST &&
         TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT);
}

// Reads the modifier of code c; its status (0 when it cannot be read).
u16 modifier_status(u16 c) {
  WM_ModiNo.set(static_cast<u16>(c - CODE_MODI_BASE));
  if (ReadModi() == 0) return 0;
  return WM_ModiStatus.get();
}

// The dry-cleaning ticket's part cut.
void DryCleanCut() {
  send({ESC_, 'm'});
}

// --- The ticket parts ---------------------------------------------------------------------

struct ItemSums {
  Bcd amount = ZERO;
  Bcd quantity = ZERO;
  bool any = false;
};

// The state of one ticket pass over the buffer.
struct Pass {
  bool open = false;       // the ticket's header is printed
  bool new_clerk = false;  // a clerk or salesperson record came: blank line and clerk line
  int seat = 0;            // a seat record came: the seat line before the next item
  u16 correction = 0;      // a correction record came: its name before the next item
  ItemSums sums;
};

void open_ticket(Pass& p) {
  if (p.open) return;
  PrintKpStart(0);
  p.open = true;
}
void close_ticket(Pass& p) {
  if (!p.open) return;
  PrintKpEnd();
  p.open = false;
}

// The item's kitchen byte: the department's or the PLU's; a menu's is that of its components.
// Loads the item into the working copies. false when it cannot be read.
bool load_item(u16 c, const u8* rec, u8& mask) {
  if (is_plu(c)) {
    WM_PluNo.set(c - CODE_PLU_BASE);
    if (ReadPlu() == 0 || GetPluDept() == 0) return false;
    mask = WM_DeptFlags.get();
    return true;
  }
  if (is_dept(c)) {
    WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
    if (ReadDept() == 0) return false;
    mask = WM_DeptFlags.get();
    return true;
  }
  if (is_menu(c)) {
    mask = static_cast<u8>(CheckMenu(0, rec));
    WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
    return ReadMenu() != 0;
  }
  return false;
}

// The name of the loaded item: first, second or both PLU names (the second on a line of its
// own), the department's name for PLUs without names.
void item_names(u16 c, std::string& first, std::string& second) {
  second.clear();
  if (is_menu(c)) {
    first = text_of(WM_MenuName.text());
  } else if (is_plu(c) && AM_PluNameLen.get() != 0) {
    first = text_of(WM_PluName.text());
    if (AM_PluName2Len.get() != 0 && !WM_PluName2.text().empty()) {
      if (Option(OPT_KP_BOTH_NAMES))
        second = text_of(WM_PluName2.text());
      else if (Option(OPT_KP_SECOND_NAME))
        first = text_of(WM_PluName2.text());
    }
  } else {
    first = text_of(WM_DeptName.text());
  }
  while (!first.empty() && first.back() == ' ') first.pop_back();
  while (!second.empty() && second.back() == ' ') second.pop_back();
}

// The item line(s) in `style`: quantity, "x" and name; with flag 2 the amount at the end.
void item_line(u16 c, const Bcd& qty, const Bcd* amount, int style) {
  if (Option(OPT_KP_PLU_NUMBER) && is_plu(c)) PrintPluNumber(2);
  std::string first, second;
  item_names(c, first, second);
  std::string q = QuantityText(qty);
  if (q.size() < QTY_PLACES) q.insert(0, QTY_PLACES - q.size(), ' ');
  const bool one = BcdCompare(qty, ONE) == 0;
  std::string line;
  if (Option(OPT_KP_QTY_LINE)) {
    if (!one || Option(OPT_KP_QTY_ALWAYS)) PrintKPLine(style, (q + "x").c_str());
    line = first;
  } else {
    line = q + "x " + first;
  }
  if (amount != nullptr) line = two_sided(line, amount_text(*amount), style);
  PrintKPLine(style, line.c_str());
  if (!second.empty()) PrintKPLine(style, (std::string(QTY_PLACES + 2, ' ') + second).c_str());
}

// A modifier line under its item.
void modifier_line(const u8* rec, int style) {
  Bcd qty;
  std::memcpy(TRecScratch(), rec, TREC_SIZE);
  GetTRec(&qty, nullptr);
  ExtractTaxShift(qty);
  std::string line = "   *";
  Bcd magnitude = qty;
  magnitude.b[0] &= static_cast<u8>(~BCD_SIGN);
  if (BcdCheckZero(qty) != 0 && BcdCompare(magnitude, ONE) != 0) line += QuantityText(qty) + "x";
  const bool plu = (WM_ModiStatus.get() & MODI_PLU) != 0 && CheckPluModifier(3) != 0;
  line += plu ? text_of(WM_PluName.text()) : text_of(WM_ModiName.text());
  KpColor(1);
  PrintKPLine(style, line.c_str());
  KpColor(0);
}

// A discount line under its item: " *" and the discount's name, with the amount under flags
// 2 or 8 (not with option 127).
void discount_line(u16 c, const u8* rec, int style) {
  WM_DiscNo.set(static_cast<u8>(c - CODE_DISC_BASE));
  std::string line = " *";
  if (ReadDisc() != 0) line += text_of(WM_DiscName.text());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if ((flags() & 0x0A) != 0 && !Option(OPT_KP_DISC_NO_AMOUNT)) {
    Bcd amount;
    std::memcpy(TRecScratch(), rec, TREC_SIZE);
    GetTRec(nullptr, &amount);
    line = two_sided(line, amount_text(amount), style);
  }
  PrintKPLine(style, line.c_str());
}

// Whether the items whose kitchen byte is `mask` print on the printer in work; `style` is set
// to the group's style when they come through the shared group.
bool prints_here(u8 mask, int& style) {
  const u8 bit = WM_KpMask.get();
  if ((mask & bit) != 0) return true;
  const int first = Param(P_KP_GROUP_FIRST);
  // A first printer outside 1-8 (programming, PC link) is no group.
  if (first < 1 || first > static_cast<int>(KP_COUNT)) return false;
  const u8 group = GROUP_MASKS[first - 1];
  if ((mask & group) == 0 || (bit & group) == 0) return false;
  if (Param(P_KP_GROUP_STYLE) != 0) style = Param(P_KP_GROUP_STYLE) - 1;
  return true;
}

// One pass of the main part over the records [from, to): the items of department `dept`
// (0: all). The departments met are added to `depts`.
void item_pass(Pass& p, int from, int to, u16 dept, std::set<u16>* depts) {
  const u8 bit = WM_KpMask.get();
  for (int i = from; i < to; ++i) {
    TBufWalkBackGround();
    u8 rec[TREC_SIZE];
    std::memcpy(rec, TBufRecord(i), TREC_SIZE);
    const u16 c = TRecCode(rec);
    if (c == 0) continue;
    if (c > CODE_CLERK_BASE && c <= CODE_SALPER_LAST) {
      if (c <= CODE_CLERK_LAST) {
        WM_ClerkNo.set(static_cast<u16>(c - CODE_CLERK_BASE));
        ReadClerk();
      } else {
        WM_SalPerNo.set(static_cast<u16>(c - CODE_SALPER_BASE));
        ReadSalPer();
      }
      p.new_clerk = true;
      continue;
    }
    if (c > CODE_CORR_BASE && c <= CODE_CORR_LAST) {
      p.correction = c;
      continue;
    }
    if (c == TREC_SEAT) {
      Bcd seat;
      std::memcpy(TRecScratch(), rec, TREC_SIZE);
      GetTRec(&seat, nullptr);
      p.seat = static_cast<int>(BcdDWord(seat));
      continue;
    }
    if (c == TREC_CHECK && WM_BalState.get() == 4) {
      KpBalTLine(2);
      continue;
    }
    if (!is_dept(c) && !is_plu(c) && !is_menu(c)) continue;
    if (voided(rec)) continue;
    u8 mask = 0;
    if (!load_item(c, rec, mask)) continue;
    if (depts != nullptr && !is_menu(c)) depts->insert(WM_DeptNo.get());
    if (dept != 0 && (is_menu(c) || WM_DeptNo.get() != dept)) continue;
    Bcd qty, price, amount;
    if (is_menu(c)) {
      MenuRecordValues(rec, qty, amount);
    } else {
      TBufItemValues(i, qty, price, amount);
    }
    if (BcdCheckZero(qty) == 0) continue;
    if (Option(OPT_MODI_NIBBLE) && (bit & 0x0F) != 0) mask |= CheckPauseMenu(i);
    int style = WM_KpLineFlags.get();
    if (!prints_here(mask, style)) continue;

    // The records that go with the item: modifiers, item discounts and pauses.
    int end = i + 1;
    bool counted = false;  // a modifier that keeps the quantity whole follows
    while (end < to) {
      const u8* r = TBufRecord(end);
      const u16 rc = TRecCode(r);
      if (is_modifier(rc)) {
        const u16 status = modifier_status(rc);
        if ((status & MODI_FLAG_BITS) != 0 && !Option(OPT_MODI_NIBBLE)) break;
        if ((status & MODI_COUNTED) != 0) counted = true;
      } else if (!item_discount(rc, r) && rc != CODE_PAUSE && rc != CODE_MENU_BASE && rc != 0) {
        break;
      }
      ++end;
    }

    // Flag 1 prints each unit of a whole quantity as a ticket of its own.
    int copies = 1;
    Bcd each = qty;
    if ((flags() & 1) != 0 && !counted && BcdCompare(qty, ONE) > 0 && (qty.b[0] & 0x0F) == 0) {
      copies = static_cast<int>(std::min<u32>(BcdDWord(qty), 999));
      each = ONE;
    }
    for (int copy = 0; copy < copies; ++copy) {
      open_ticket(p);
      if (p.new_clerk) {
        PrintKPLine(0, "");
        KpClerkLine(0);
        p.new_clerk = false;
      }
      if (p.correction != 0) {
        WM_CorrNo.set(static_cast<u8>(p.correction - CODE_CORR_BASE));
        if (ReadCorr() != 0 && (WM_CorrType.get() & 0x0F) < 3) {
          KpColor(1);
          PrintKPLine(style, text_of(WM_CorrName.text()).c_str());
          KpColor(0);
        }
      }
      if (p.seat != 0) PrintKpSeat(p.seat);
      WM_KpItemCount.set(WM_KpItemCount.get() + 1);
      Bcd part = amount;
      if (copies > 1) {
        part = ONE;
        BcdAmtMultiply(part, price);
        BcdAmtRound(1, part);
      }
      item_line(c, each, (flags() & 2) != 0 ? &part : nullptr, style);
      if (is_menu(c)) CheckMenu(1, rec, bit);
      for (int k = i + 1; k < end; ++k) {
        const u8* r = TBufRecord(k);
        const u16 rc = TRecCode(r);
        if (is_modifier(rc)) {
          const u16 status = modifier_status(rc);
          if ((status & MODI_FLAG_BITS) != 0 && (status & MODI_KITCHEN_NIBBLE) != 0 &&
              (bit & 0x0F) != 0 && ((status >> 4) & bit) == 0)
            continue;  // routed to other printers
          if (!voided(r)) modifier_line(r, style);
        } else if (item_discount(rc, r)) {
          if (!voided(r)) discount_line(rc, r, style);
        } else if (rc == CODE_PAUSE) {
          Bcd pq;
          std::memcpy(TRecScratch(), r, TREC_SIZE);
          GetTRec(&pq, nullptr);
          if (BcdCheckZero(pq) != 0)
            PrintKPLine(style, text_of(TmMessage(MSG_ENTRY_PAUSED)).c_str());
        }
      }
      if ((flags() & 4) != 0) KpCharLine('-');
      if ((flags() & 8) != 0) {
        BcdAdd(p.sums.amount, part);
        BcdAdd(p.sums.quantity, each);
        p.sums.any = true;
      }
      if ((flags() & 1) != 0) close_ticket(p);
    }
    p.seat = 0;
    p.correction = 0;
    i = end - 1;
  }
}

// The "Total" line of flag 8: a blank line, the quantity (option 269) and the amount.
void total_line(const ItemSums& sums) {
  if (!sums.any) return;
  const int style = WM_KpLineFlags.get();
  PrintKPLine(style, "");
  std::string left = text_of(TmCaption(CAP_TOTAL));
  if (Option(OPT_KP_TOTAL_QTY)) left = QuantityText(sums.quantity) + " " + left;
  Bcd total = sums.amount;
  BcdAmtRound(1, total);
  PrintKPLine(style, two_sided(left, amount_text(total), style).c_str());
}

// The date line of the footer: date and time (not with option 129); printers narrower than
// 32 characters take the short date.
void date_line() {
  u8 td[TIMEDATE_SIZE];
  ReadTimeDate(td);
  const int style = Param(P_KP_DATE_STYLE);
  char d[ASCI_DATE_SIZE], t[ASCI_TIME_SIZE];
  GetAsciDate(d, td, width(style) < NARROW_DATE ? 0 : 1);
  std::string line(d);
  if (!Option(OPT_KP_NO_TIME)) {
    GetAsciTime(t, td);
    line += std::string(" ") + t;
  }
  PrintKPLine(style, line.c_str());
}

// The receipt line of the footer ("" when it holds nothing).
std::string receipt_line() {
  std::string left;
  if (!Option(OPT_KP_NO_NUMBER)) {
    const int reg = Param(P_REGISTER);
    left += Option(OPT_REGISTER_LETTER) ? static_cast<char>(64 + reg % 64) : '#';
    left += digits(receipt_number(), Option(OPT_NUMBER_4_DIGITS) ? 4 : 6);
  }
  const u32 count = WM_KpItemCount.get();
  if (label_type(kp_type())) {
    left += (left.empty() ? "" : " ") + digits(count % 1000, 3);
  } else if (Option(OPT_KP_ITEM_NUMBERS) && (flags() & 1) != 0) {
    left += "-" + digits(count % 100, 2);
  }
  std::string right;
  if (!Option(OPT_KIND1_NO_LOCATION))
    right = "L" + std::to_string(Param(P_STORE) * 100 + Param(P_REGISTER));
  if (left.empty() && right.empty()) return "";
  if (right.empty()) return left;
  return two_sided(left, right, Param(P_KP_NUMBER_STYLE));
}

// Ends a printer's dry-cleaning part when it holds lines: fed to its length and cut.
void part_cut() {
  const u16 lines = WM_DryCleanLines.get();
  if (lines <= 1) return;
  const u32 room = KP_Offset >= lines ? KP_Offset - lines + 1 : 0;
  PaperFeed(dest(), static_cast<int>(std::min<u32>(room, KP_DRYCLEAN_PART_MAX)));
  DryCleanCut();
  WM_DryCleanLines.set(1);
}

// Whether the printer in work can print: its network, then its paper.
bool printer_ready() {
  return NetwPaperCheck(dest()) != 0 && PaperCheck(dest()) != 0;
}

// The operator's side of the paper wait: "KP Paper  Error" and the printer's name, a buzz and
// 2000 ms of background, lock and keys. false when the operator gave the printer up (CLEAR
// with the lock at P).
bool paper_wait(int failed) {
  {
    PrinterSelectionGuard keep;
    char text[ERROR_TEXT_SIZE];
    MessageText(ERR_KP_PAPER, 0, text);
    const std::string name = text_of(TmMessage(MSG_KITCHEN_PRINTER_FIRST + failed - 1));
    PrinterSelection.set(PRN_OPERATOR);
    OutPutStr(text);
    ExOperDisplay(text, name.c_str());
  }
  Buzzer(PAPER_BUZZ_MS);
  const u16 start = TimerRead();
  while (TimerCheck(start) < PAPER_WAIT_MS) {
    CheckBackGround();
    CheckHandy();
    CheckError();
    CheckScanners(4);
    if (!Option(OPT_SOFT_MODE_LOCK)) {
      const u8 lock = ReadCentralLock();
      if (lock != LockPosition.get()) ProcessCentralLock(lock);
    }
    if (KbHit() != 0) {
      const u16 fc = GetKey(0, Getch());
      if (fc == CODE_CLEAR && LockPosition.get() == LOCK_P) return false;
      if (fc == CODE_MULTIPLY && Option(OPT_SOFT_MODE_LOCK)) {
        ProcessCentralLock(ChangeSoftLock(1, LockPosition.get()));
      }
      continue;
    }
    if (ClockIsManual()) break;
    LoopDueIn(PAPER_WAIT_MS - std::min<u16>(TimerCheck(start), PAPER_WAIT_MS));
    LoopWait();
  }
  return true;
}

// Finds a printer for the bit in work: the printer itself, else its backup; while neither can
// print, the operator is told and the register waits. Leaves the printer type 0 when the
// printer was given up.
void find_printer() {
  const int own = printer();
  const u8 own_bit = static_cast<u8>(1u << (own - 1));
  const u8 saved_flags = flags();
  const u16 name = WM_KpNameMsg.get();
  if (printer_ready()) return;
  WM_KpErrorMask.set(WM_KpErrorMask.get() | own_bit);
  for (;;) {
    const int backup = WM_KpBackup.get();
    if (backup >= 1 && backup <= static_cast<int>(KP_COUNT) && backup != own) {
      GetActiveKp(backup);
      if (kp_type() != 0 && printer_ready()) {
        set_flags(static_cast<u8>(saved_flags | (flags() & (KP_TICKET_ESC_R | KP_TICKET_GS_B))));
        WM_KpNameMsg.set(name);
        return;
      }
    }
    if (!paper_wait(own)) {
      WM_KpState.set(0);
      return;
    }
    GetActiveKp(own);
    set_flags(saved_flags);
    WM_KpNameMsg.set(name);
    if (kp_type() == 0) return;
    if (printer_ready()) {
      WM_KpErrorMask.set(WM_KpErrorMask.get() & static_cast<u8>(~own_bit));
      return;
    }
  }
}

// The ticket flags, backup and name of printer k into WM (the printer's bit already chosen).
void load_printer(int k, int name_printer) {
  WM_KpPrinterNo.set(static_cast<u8>(k + 2));
  u8 type = kp_setting(k, KP_TYPE);
  WM_KpLineFlags.set(kp_setting(k, KP_STYLE));
  WM_KpBackup.set(kp_setting(k, KP_BACKUP));
  WM_KpNameMsg.set(static_cast<u16>(MSG_KITCHEN_PRINTER_FIRST + name_printer - 1));
  u8 f = flags();
  for (u32 i = 0; i < 4; ++i)
    if ((AM_KpTicketFlags[i] & (1u << (k - 1))) != 0) f = static_cast<u8>(f | (1u << i));
  if (WM_OrderFlag.get() != 0) f = static_cast<u8>(f & ~1u);
  if (type != 0 && GetPrintLength(type, 0) == 0) type = 0;
  if (type == 4 || type == 10) f |= KP_TICKET_ESC_R;
  if (Option(OPT_KP_TWO_COLOURS)) {
    switch (type) {
      case 3:
      case 5:
      case 12:
      case 13:
      case 14:
      case 16:
      case 17:
      case 26:
      case 27:
        f |= KP_TICKET_GS_B;
        break;
      default:
        break;
    }
  }
  WM_KpState.set(type);
  set_flags(f);
}

// Prints the pending footer of an open ticket (option 445) on its printer.
void pending_footer() {
  if ((flags() & KP_TICKET_OPEN) == 0) return;
  set_flags(static_cast<u8>(flags() & ~KP_TICKET_OPEN));
  if (kp_type() == 0) return;
  NetBufMarker(NET_JOB_OPEN, dest());
  PrintKpEnd();
  NetBufMarker(NET_JOB_END, 0);
}

}  // namespace

// --- Lines --------------------------------------------------------------------------------

int PrintKPLine(int style, const char* text) {
  if (style == STYLE_RAW) return 1;
  const u16 lines = WM_DryCleanLines.get();
  if (lines != 0 && WM_KpPrinterNo.get() >= DEST_KITCHEN_FIRST) {
    style &= ~0x03;
    const int result = PrintLine(dest(), style, text);
    WM_DryCleanLines2.set(static_cast<u16>(WM_DryCleanLines2.get() + 1));
    if (lines >= KP_Offset) {
      DryCleanCut();
      WM_DryCleanLines.set(1);
    } else {
      WM_DryCleanLines.set(static_cast<u16>(lines + 1));
    }
    return result;
  }
  return PrintLine(dest(), style, text);
}

void KpCharLine(char ch) {
  const char c = label_type(kp_type()) ? ' ' : ch;
  const std::string line(RULE, c);
  PrintKPLine(4, line.c_str());
}

void KpColor(int colour) {
  const u8 f = flags();
  if ((f & (KP_TICKET_ESC_R | KP_TICKET_GS_B)) == 0) return;
  const int type = kp_type();
  if (type == 20 || type == 25) {
    send({'<', static_cast<u8>('D' + colour), 'I', '>'});
  } else if ((f & KP_TICKET_ESC_R) != 0) {
    send({ESC_, 'r', static_cast<u8>('0' + colour)});
  } else {
    send({GS_, 'B', static_cast<u8>('0' + colour)});
  }
}

void KpClerkLine(int with_rule) {
  const int style = Param(P_KP_CLERK_STYLE);
  if (style == STYLE_RAW) return;
  const bool salpers = AM_SalPerCount.get() != 0;
  std::string line;
  if (with_rule == 0 || Option(OPT_CLERK_CHANGE_IN_SALE)) {
    std::string clerk = text_of(WM_ClerkName.text());
    while (!clerk.empty() && clerk.back() == ' ') clerk.pop_back();
    if (salpers) {
      clerk.resize(10, ' ');
      clerk += ' ';
    }
    line += clerk;
  }
  if (salpers && (with_rule == 0 || Option(OPT_SALPER_CHANGE_IN_SALE))) {
    std::string s = text_of(WM_SalPerName.text());
    if (s.size() > 9) s.resize(9);
    line += s;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const int w = width(style);
  if (w > 0 && static_cast<int>(line.size()) > w) line.resize(static_cast<std::size_t>(w));
  if (!line.empty()) PrintKPLine(style, line.c_str());
  if (with_rule != 0) KpCharLine('-');
}

void PrintKpSeat(int seat) {
  const int style = Param(P_KP_SEAT_STYLE);
  if (seat == 0 || style == STYLE_RAW) return;
  char text[17] = {};
  GetSeatStr(text, seat, 16);
  PrintKPLine(style, "");
  PrintKPLine(style, text);
}

void PrintOrderCount(int to_kitchen) {
  if (!Option(OPT_ORDER_NUMBER) && !Option(OPT_ORDER_NUMBER_LONG)) return;
  const u32 reg = Param(P_REGISTER), receipt = receipt_number();
  const std::string number = Option(OPT_ORDER_NUMBER_LONG)
                                 ? digits(reg * 10000 + receipt % 10000, 6)
                                 : digits(reg * 100 + receipt % 100, 4);
  const std::string caption = text_of(TmCaption(CAP_ORDER));
  if (to_kitchen != 0) {
    const int style = Param(P_KP_SEAT_STYLE);
    PrintKPLine(style, two_sided(caption, number, style).c_str());
    return;
  }
  PrinterSelectionGuard keep;
  const int style = GetPrintLength(Param(P_RECEIPT_TYPE), 0) < 18 ? 2 : 3;
  PrinterSelection.set(static_cast<u16>((PrinterSelection.get() & ~0x0F00) | (style << 8)));
  OutPutStr((caption + " " + number).c_str());
}

void PrintKpTime(char* buffer, const u8* time) {
  const int k = printer();
  buffer[0] = 0;
  if (k < 1 || k >= static_cast<int>(KP_COUNT)) return;
  u32 minutes = time[TD_HOUR] * 60u + time[TD_MINUTE];
  const int setting = k == 1 ? Param(P_KP_READY_1) : k == 2 ? Param(P_KP_READY_2) : 0;
  minutes += setting != 0 ? static_cast<u32>(setting) : static_cast<u32>(k) * 60u;
  minutes %= 24 * 60;
  std::snprintf(buffer, 8, ">>%02u:%02u", minutes / 60, minutes % 60);
  PrintKPLine(width(3) < 13 ? 2 : 3, buffer);
}

void KpBalTLine(int mode) {
  const int style = Param(P_KP_SEAT_STYLE);
  if (style == STYLE_RAW) return;
  const u16 kind = WM_TicketBalKind.get();
  if (kind == 0) {
    if (Option(OPT_BALANCE_FIRST)) PrintKPLine(style, text_of(TmMessage(MSG_DIRECT_SALE)).c_str());
    return;
  }
  const int caption = kind == 249   ? CAP_TABLE
                      : kind == 250 ? CAP_ROOM
                      : kind == 251 ? CAP_ACCOUNT
                                    : CAP_SUBTOTAL;
  PrintKPLine(
      style,
      two_sided(text_of(TmCaption(caption)), std::to_string(WM_TicketBalNo.get()), style).c_str());
  if (mode == 0) KpCharLine('=');
}

void PrintKpFire() {
  const int base = Param(P_COURSE_BASE);
  if (base == 0) return;
  const int style = Param(P_KP_SEAT_STYLE);
  const int course = WM_PriceLevelItem.get();
  if (course > 9 && course % 10 != 0) {
    const u16 c = static_cast<u16>(CODE_MODI_BASE + base + (course - 1) % 10);
    if ((modifier_status(c) & MODI_COURSE) != 0)
      PrintKPLine(style, text_of(WM_ModiName.text()).c_str());
  }
  const u8 bit = WM_KpMask.get();
  for (int i = 3; i < TBufCount(); ++i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (!is_modifier(c) || voided(TBufRecord(i))) continue;
    const u16 status = modifier_status(c);
    if ((status & MODI_ONLY_ON_CHECK) != 0 && ((status >> 4) & bit) != 0)
      PrintKPLine(style, text_of(WM_ModiName.text()).c_str());
  }
}

std::string KpBarCodeDigits(int kind) {
  if (kind < 1 || kind > 3) return "";
  // Each field has its place: "2", the register digit, four check-number digits, six receipt
  // digits; the long forms then five PLU digits and two item-counter digits; the check digit
  // last. What does not fit its place keeps its last digits.
  const int n = kind == 1 ? 13 : 20;
  std::string d(static_cast<std::size_t>(n), '0');
  auto put = [&](std::size_t at, const std::string& field, std::size_t room) {
    const std::string f = field.size() > room ? field.substr(field.size() - room) : field;
    d.replace(at + room - f.size(), f.size(), f);
  };
  d[0] = '2';
  put(1, std::to_string(Param(P_REGISTER) % 10), 1);
  if (WM_TicketBalKind.get() != 0) put(2, std::to_string(WM_TicketBalNo.get()), 4);
  put(6, digits(receipt_number() % 1000000, 6), 6);
  if (kind != 1) {
    put(12, std::to_string(WM_PluNo.get()), 5);
    if (Option(OPT_KP_ITEM_NUMBERS)) put(17, std::to_string(WM_KpItemCount.get()), 2);
  }
  if (n == 13) {
    d[12] = CalcDigit(d.c_str(), 13);
  } else {
    d[19] = CalcMod10(d.c_str(), 19);
  }
  return d;
}

void KpBarCode() {
  if (printer() != 1) return;
  const std::string d = KpBarCodeDigits(Param(P_TAG_BARCODE_MODULE) % 10);
  if (!d.empty()) SendBarcode(dest(), d.c_str(), static_cast<int>(d.size()));
}

void KPCheckCut() {
  if (kp_type() != 28) return;
  part_cut();
}

u8 CheckPauseMenu(int index) {
  u8 mask = 0;
  for (int i = index + 1; i < TBufCount(); ++i) {
    const u8* r = TBufRecord(i);
    const u16 c = TRecCode(r);
    if (is_modifier(c)) {
      mask = static_cast<u8>(mask | ((modifier_status(c) >> 4) & 0x0F));
      continue;
    }
    if (item_discount(c, r)) continue;
    break;
  }
  return mask;
}

void CheckKpError() {
  const u8 failed = WM_KpErrorMask.get();
  if (failed == 0) return;
  PrinterSelectionGuard keep;
  const bool training = (WM_ClerkStatus.get() & CLERK_TRAINING) != 0;
  const u16 sel = training && !Option(OPT_TRAINING_JOURNAL) ? 0x8001 : 0x8019;
  for (int k = 1; k <= static_cast<int>(KP_COUNT); ++k) {
    if ((failed & (1u << (k - 1))) == 0) continue;
    PrinterSelection.set(sel);
    OutPutStr((text_of(TmError(ERR_KP_PAPER)) + " " + std::to_string(k)).c_str());
    Buzzer(ERROR_BUZZ_MS);
  }
  TicketInfo(static_cast<u16>(sel & ~PRN_OPERATOR));
}

u8 KpTransfer() {
  const u8 bits = WM_BalFTransfer.get();
  u8 mask = 0;
  for (int k = 1; k <= static_cast<int>(KP_COUNT); ++k) {
    const bool wanted = k <= 6 ? (bits & 0x40) != 0 : (bits & 0x20) != 0;
    if (wanted && kp_setting(k, KP_TYPE) != 0) mask = static_cast<u8>(mask | (1u << (k - 1)));
  }
  return mask;
}

// --- The ticket ---------------------------------------------------------------------------

void GetActiveKp(int n) {
  if (n > static_cast<int>(KP_COUNT)) {
    WM_KpState.set(0);
    return;
  }
  if (n != 0) {
    load_printer(n, n);
    return;
  }
  u8 bit = WM_KpMask.get();
  const int handled = printer_of(bit);
  // A flagged clerk's items go on to the next printer.
  if ((WM_ClerkStatus.get() & CLERK_NEXT_PRINTER) != 0 &&
      (!Option(OPT_KP_REDIRECT_CHECK) || WM_TicketBalKind.get() != 0)) {
    const int only = Param(P_KP_CLERK_PRINTER);
    if ((only == 0 || only == handled) && bit != 0x80) bit = static_cast<u8>(bit << 1);
  }
  int k = printer_of(bit);
  if (Option(OPT_KP_ONE_PRINTER) && (bit & 0x0F) != 0) {
    // Printers 1-4 share one open ticket on printer 1.
    if (printer() != 1) pending_footer();
    set_flags(static_cast<u8>(flags() & KP_TICKET_OPEN));
    load_printer(1, k);
    return;
  }
  pending_footer();
  set_flags(0);
  load_printer(k, k);
}

void PrintKpStart(int twice) {
  const int type = kp_type();
  const int k = printer();
  const int header = Param(P_KP_STYLE);
  if ((k == 7 && Option(OPT_KP_LOGO_7)) || (k == 8 && Option(OPT_KP_LOGO_8))) {
    if (GetPrintInfo(dest()) == GetPrintInfo(DEST_RECEIPT)) PrintLogo(dest(), 0);
  }
  const bool fresh = (flags() & KP_TICKET_OPEN) == 0;
  if (fresh) {
    for (int m = 0; m < 3; ++m) {
      const std::string text = text_of(TmMessage(MSG_KP_HEADER_FIRST + m));
      if (!text.empty()) PrintKPLine(header, centred(text, header).c_str());
    }
    const int handled = printer_of(WM_KpMask.get());
    if (handled != 0 && (WM_KpErrorMask.get() & WM_KpMask.get()) != 0) {
      std::string marker = text_of(TmError(ERR_KP_PAPER));
      marker = two_sided(marker, std::to_string(handled), header);
      PrintKPLine(header, marker.c_str());
      KpCharLine('*');
    }
    if ((flags() & KP_TICKET_COURSE) != 0) PrintKpFire();
    if (twice != 0) PrintKPLine(header, text_of(TmMessage(MSG_DOUBLE)).c_str());
    if ((WM_ClerkStatus.get() & CLERK_TRAINING) != 0)
      PrintKPLine(header, text_of(TmMessage(MSG_TRAINING)).c_str());
    if (!Option(OPT_KP_CHECK_AT_FOOT) && !label_type(type)) KpBalTLine(0);
  }
  if (header != STYLE_RAW) {
    PrintKPLine(header, centred(text_of(TmMessage(WM_KpNameMsg.get())), header).c_str());
    KpCharLine('-');
  }
  if (!fresh) return;
  if (label_type(type)) KpBalTLine(0);
  if (AM_LevelCount.get() != 0) {
    WM_LevelNo.set(static_cast<u8>(WM_PriceLevel.get() + 1));
    if (ReadLevel() != 0 && (WM_LevelStatus.get() & 0x40) != 0)
      PrintKPLine(WM_LevelStatus.get() & 0x0F, text_of(WM_LevelName.text()).c_str());
  }
  if (Option(OPT_CLERK_CHANGE_IN_SALE) ||
      (Option(OPT_SALPER_CHANGE_IN_SALE) && AM_SalPerCount.get() != 0))
    KpClerkLine(1);
  if (Option(OPT_ORDER_IN_HEADER)) PrintOrderCount(1);
  if (Option(OPT_KP_ONE_PRINTER) && (WM_KpMask.get() & 0x0F) != 0)
    set_flags(static_cast<u8>(flags() | KP_TICKET_OPEN));
}

void PrintKpEnd() {
  const int type = kp_type();
  KpColor(0);
  if (type != 28) PrintKPLine(0, "");
  if ((flags() & KP_TICKET_OPEN) != 0) return;
  if (Option(OPT_KP_CHECK_AT_FOOT) && !label_type(type)) KpBalTLine(1);
  const std::string number = receipt_line();
  if (!number.empty()) PrintKPLine(Param(P_KP_NUMBER_STYLE), number.c_str());
  date_line();
  if (!Option(OPT_CLERK_CHANGE_IN_SALE) ||
      (!Option(OPT_SALPER_CHANGE_IN_SALE) && AM_SalPerCount.get() != 0))
    KpClerkLine(0);
  if (Option(OPT_KP_READY_TIME)) {
    u8 td[TIMEDATE_SIZE];
    ReadTimeDate(td);
    char buffer[8];
    PrintKpTime(buffer, td);
  }
  if (!Option(OPT_ORDER_IN_HEADER)) PrintOrderCount(1);
  KpBarCode();
  if (type != 1 && type != 2 && type != 7 && type != 9) {
    const u8 pulse = Param(P_KP_DRAWER_PULSE) != 0 ? Param(P_KP_DRAWER_PULSE) : 25;
    if (Option(OPT_KP_DRAWER_1)) send({ESC_, 'p', '0', pulse, 100});
    if (Option(OPT_KP_DRAWER_2)) send({ESC_, 'p', '1', pulse, 100});
    if (Option(OPT_KP_BUZZER)) send({ESC_, 'B', 4, 2});
  }
  if (WM_DryCleanLines.get() != 0) {
    part_cut();
    PrintKPLine(0, "");
    WM_DryCleanLines.set(1);
    WM_DryCleanLines2.set(1);
  }
  PaperCut(dest(), 1);
}

void PrintKpTicket() {
  const int type = kp_type();
  const int to = TBufCount();
  const int from = std::max(TBufSeatStart(), 3);
  if (Option(OPT_KP_ITEM_NUMBERS) && !label_type(type)) WM_KpItemCount.set(0);
  if (type == 28) {
    WM_DryCleanLines.set(1);
    WM_DryCleanLines2.set(1);
    const u8 lines = Param(P_DRYCLEAN_LINES);
    KP_Offset = lines != 0 ? lines : KP_DRYCLEAN_PART;
  }
  Pass p;
  if ((flags() & KP_TICKET_COURSE) != 0) {
    // A course ticket: the course modifiers of this printer.
    const u8 bit = WM_KpMask.get();
    for (int i = 3; i < to; ++i) {
      TBufWalkBackGround();
      const u8* r = TBufRecord(i);
      const u16 c = TRecCode(r);
      if (!is_modifier(c) || voided(r)) continue;
      const u16 status = modifier_status(c);
      if (((status >> 4) & bit) == 0) continue;
      open_ticket(p);
      KpColor(1);
      PrintKPLine(Param(P_KP_STYLE), text_of(WM_ModiName.text()).c_str());
      KpColor(0);
    }
  } else if (Option(OPT_KP_BY_DEPT)) {
    std::set<u16> depts;
    Pass scan;
    // The first pass only collects the departments: nothing prints for department 0xFFFF.
    item_pass(scan, from, to, 0xFFFF, &depts);
    for (u16 d : depts) item_pass(p, from, to, d, nullptr);
  } else {
    item_pass(p, from, to, 0, nullptr);
  }
  if (p.open) total_line(p.sums);
  close_ticket(p);
  if (type == 28) KPCheckCut();
}

void ProcessKp() {
  if (Option(OPT_KP_ONLY_CHECKS) && WM_TicketBalKind.get() == 0) return;
  PrinterSelectionGuard keep;
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  const u32 entry = WM_EntryNumber.get();
  UseClerkSalPer(WM_TicketClerk.get(), WM_TicketSalPer.get());
  auto restore = [&] {
    UseClerkSalPer(clerk, salper);
    WM_EntryNumber.set(entry);
    WM_DryCleanLines.set(0);
    WM_DryCleanLines2.set(0);
  };
  if ((WM_ClerkStatus.get() & CLERK_NO_KITCHEN) != 0) {
    restore();
    return;
  }
  WM_KpMask.set(1);
  set_flags(0);
  WM_KpErrorMask.set(0);
  WM_KpItemCount.set(0);
  WM_KpPrinterNo.set(0);
  WM_KpState.set(0);
  int last_port = -1;
  for (u32 b = 1; b <= 0x80; b <<= 1) {
    const u8 bit = static_cast<u8>(b);
    const u8 orders = WM_KpRequest.get(), fires = WM_KpFireMask.get();
    if ((orders | fires) == 0) break;
    if (((orders | fires) & bit) == 0) continue;
    WM_KpMask.set(bit);
    GetActiveKp(0);
    if (kp_type() != 0) find_printer();
    if (kp_type() != 0) {
      NetBufMarker(NET_JOB_OPEN, dest());
      if (kp_type() == 5 || kp_type() == 27) send({ESC_, 'c', '0', 1});
      if (kp_type() == 28 && port() != last_port) KPCheckCut();
      last_port = port();
      if ((orders & bit) != 0) {
        set_flags(static_cast<u8>(flags() & ~KP_TICKET_COURSE));
        PrintKpTicket();
      }
      if ((fires & bit) != 0) {
        set_flags(static_cast<u8>(flags() | KP_TICKET_COURSE));
        PrintKpTicket();
      }
      NetBufMarker(NET_JOB_END, 0);
    }
    WM_KpRequest.set(static_cast<u8>(WM_KpRequest.get() & ~bit));
    WM_KpFireMask.set(static_cast<u8>(WM_KpFireMask.get() & ~bit));
  }
  pending_footer();
  if (kp_type() == 28) KPCheckCut();
  CheckKpError();
  // A printer given up in this run keeps the handheld orders waiting until it is ready again.
  for (int k = 1; k <= static_cast<int>(KP_COUNT) && WM_KpError.get() == 0; ++k)
    if ((WM_KpErrorMask.get() & (1u << (k - 1))) != 0) WM_KpError.set(static_cast<u8>(k));
  restore();
}

void KpErrorCheck() {
  const u8 k = WM_KpError.get();
  if (k == 0) return;
  const int d = k + 2;  // the printer's destination (see load_printer)
  if (k > KP_COUNT || kp_setting(k, KP_TYPE) == 0 || (NetwPaperCheck(d) != 0 && PaperCheck(d) != 0))
    WM_KpError.set(0);
}
