// Print control (see print.h): the start and end of a ticket on each printer, the paper
// checks, feed and cut by printer type, the ticket-information lines and the transaction
// printed again on printers that could not follow the sale.
#include "app/output/print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_pkt.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/printer_types.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/devices/ja_link.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/logo.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"

// Optional hook that ejournal_record calls with the record type and text before the record is
// stored or sent, so it sees both ways out. Null switches it off.
void (*EJournalRecordTrace)(int type, const char* record) = nullptr;

namespace {

// The low bits of the selection word name the displays; bits 8-11 hold the print style. Code that
// compares or rebuilds a selection has to mask SEL_STYLE out first, because out_line and
// print_block leave the style of the last line in PrinterSelection.
constexpr u16 SEL_OPERATOR = 1, SEL_CUSTOMER = 2, SEL_CRT = 4, SEL_STYLE = 0x0F00;

constexpr u8 ESC = 27, GS = 29, LF = 10, CR = 13, FF = 12;
constexpr u8 EJ_BINARY = 0x01;
constexpr u8 SECTION_PC_LINK = 250;
constexpr int CHAR_LINE = 80;
constexpr int NUMBER_LINE = 80;
constexpr int NAME_MAX = 25;
constexpr int NAME_COLUMN = 14, LOCATION_COLUMN = 8, DASH_COLUMN = 7;
constexpr int NARROW_WIDTH = 24;
constexpr int LONG_DATE_LINE = 29;  // weekday name, date, a blank and the time
constexpr int PERCENT_LINE = 45;
constexpr int TCP_PRINTER_PORTS = 250;
constexpr int DRAWER_MAX = 99, NAMED_DRAWERS = 2;
// A drawer passes when bit 0x10 is set and bits 0x01 and 0x02 are both clear: status 0x14 gives
// 0x10 under the mask and passes, 0x11 gives 0x11 and does not.
constexpr u16 DRAWER_NAMED_MASK = 0x13, DRAWER_NAMED = 0x10;
constexpr int DRAIN_MAX = 1024;  // stale bytes dropped before a status request
constexpr u8 BAL_FISCAL_COPY = 0x40;

// The blocks of receipt lines (AmReceiptLine).
constexpr int BLOCK_HEADER = 0, BLOCK_TRAILER = 1, BLOCK_SLIP_HEADER = 2, BLOCK_SLIP_TRAILER = 3;
constexpr int FISCAL_HEADER_LINES = 7;

void send(int port, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) SendPrinter(port, b);
}

void send_repeat(int port, u8 byte, int n) {
  for (int i = 0; i < n; ++i) SendPrinter(port, byte);
}

bool right_to_left() {
  return Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
}

// True when the electronic journal has slots and keeps text, not binary, records. The start and
// end of a ticket call JA_CheckEJournal only in this case.
bool ejournal_text_records() {
  return AM_EJournalSlots.get() != 0 && (AM_EJournalOptions.get() & EJ_BINARY) == 0;
}

// The receipt header and trailer of the second language (salesperson 2, option 527).
bool second_language() {
  return Option(OPT_SALPER2_RECEIPT) && WM_SalPerNo.get() == 2;
}

// Adds bits and leaves those already set. They last until StartPrinters(0) or CheckUsedPrinters
// with a non-zero argument clears the word, which is how the latter learns what the sale used.
void mark_started(u16 bits) {
  PrintersStarted.set(PrintersStarted.get() | bits);
}

// PrinterSelection = the output bits of `sel` with the print style `style` (0-7).
void select(u16 sel, int style) {
  // The whole style field is cleared before the new style goes in, so an earlier style cannot mix
  // with it. Style 3 becomes 0x0300; bit 11 always ends up clear because the style is cut to three
  // bits.
  PrinterSelection.set(static_cast<u16>((sel & ~SEL_STYLE) | ((style & 7) << 8)));
}

// Prints one line on the outputs of `sel` in `style` (PrinterSelection is left as OutPut's
// filters made it).
void out_line(u16 sel, int style, const char* text) {
  select(sel, style);
  OutPutStr(text);
}

// The lines of a block of receipt lines, centred for a printer of `type`, on the outputs
// of `sel`: up to the first empty line, at most 7 lines when `limit7`.
void print_block(int block, u16 sel, int type, bool limit7) {
  for (int i = 0; i < static_cast<int>(AM_LINES_PER_BLOCK); ++i) {
    const u8* line = AmReceiptLine(block, i);
    // An empty line ends the block, so lines stored behind a gap are not printed.
    if (line == nullptr || line[0] == 0) break;
    if (limit7 && i >= FISCAL_HEADER_LINES) break;
    char text[AM_LINE_TEXT + 1];
    // The stored line is copied because it has a fixed length and the print functions need a
    // terminating NUL; the style byte is read separately from the same record.
    std::memcpy(text, line, AM_LINE_TEXT);
    text[AM_LINE_TEXT] = 0;
    select(sel, line[AM_LINE_STYLE]);
    if (right_to_left() && (WM_PrintFlags.get() & 1) == 0) {
      int len = static_cast<int>(StrLen(text));
      // Text is converted here only under OPT_RIGHT_TO_LEFT_TEXT without OPT_RIGHT_TO_LEFT, and
      // only from two characters on. While PrintInfo runs, bit 0 of WM_PrintFlags is set and this
      // branch is not taken.
      if (!Option(OPT_RIGHT_TO_LEFT) && len >= 2) ConvertEntry2Arab(text, len, 0);
      PrintCentered(type, text);
      WM_PrintFlags.set(WM_PrintFlags.get() & 0xFE);
    } else {
      PrintCentered(type, text);
    }
  }
}

// --- Paper checks --------------------------------------------------------------------------

// Drops what the printer sent before, sends a status request and reads the answer (the
// answer byte, or NO_DATA when none came within PRINTER_STATUS_WAIT_MS).
u16 status_request(int port, const u8 (&request)[3]) {
  // A byte left over from earlier would be taken for the answer to the request sent below. The
  // loop reads without waiting and stops after DRAIN_MAX bytes, so a printer that keeps sending
  // cannot hold the register here.
  for (int i = 0; i < DRAIN_MAX && Read232(port, 0) != NO_DATA; ++i) {
  }
  for (u8 b : request) Send232(port, b);
  return Read232(port, PRINTER_STATUS_WAIT_MS);
}

// Waits until the serial port is on line, at most PRINTER_ONLINE_WAIT_MS. 1 when it is.
int wait_on_line(int port) {
  // The line is tested before the first delay, so a printer that is ready costs no time. The limit
  // is measured from this start value, not by counting the rounds.
  u16 start = TimerRead();
  while (CheckOnLine(port) == 0) {
    if (TimerCheck(start) >= PRINTER_ONLINE_WAIT_MS) return 0;
    Delay(1);
  }
  return 1;
}

// The endpoint record of a TCP printer (ports 250-259) as a text.
std::string tcp_endpoint(int port) {
  // The last digit of the port picks the message that holds the endpoint: port 253 reads
  // MSG_TCP_PRINTER_FIRST + 3.
  return std::string(TmMessage(MSG_TCP_PRINTER_FIRST + port % 10));
}

// A selected printer of `bit` (type and port from `dest`) that is a TCP printer and does
// not answer an echo request.
bool tcp_printer_silent(int dest) {
  // GetPrintInfo packs the printer type into the high byte and the port into the low byte: type 27
  // on port 252 is 7164. A value of 255 or less therefore has type 0, no printer, and is not
  // reported as silent.
  int info = GetPrintInfo(dest);
  int port = info & 0xFF;
  if (info <= 255 || port < TCP_PRINTER_PORTS) return false;
  return TCP_Ping(tcp_endpoint(port).c_str()) == 0;
}

// --- Ticket information --------------------------------------------------------------------

// Hands a ticket record to the electronic journal: stored, or sent to the PC link (kind 2).
void ejournal_record(int kind, int type, const char* record) {
  if (EJournalRecordTrace != nullptr) EJournalRecordTrace(type, record);
  if (kind == 2)
    SendEJournal(record);
  else
    StoreEJournal(record, type);
}

// The date line and its journal record.
void print_date_line(int kind, const u8* date, u16 sel, u16 narrow, bool journal) {
  u8 td[TIMEDATE_SIZE];
  static_assert(TRec_DateTime.size == TIMEDATE_SIZE);
  TRec_DateTime.store(date, td);
  // A second of 0xFF marks a date without a time. TicketInfoRecords writes it under
  // OPT_END_NO_TIME, and it suppresses the time both in print and in the journal record.
  const bool timed = td[TD_SECOND] != 0xFF;
  const bool with_time =
      timed && !Option(OPT_NO_TIME) && !(Option(OPT_NO_TIME_IN_SALE) && WM_TransState.get() != 0);
  const int style = Param(P_DATE_STYLE);
  // A receipt too narrow for the long form with its time, but not split, takes the short
  // form.
  const int width = GetPrintLength(Param(P_RECEIPT_TYPE), style & 7);
  // A width of 28 takes the short form and 32 the long one. At 24 or less the long form stays,
  // because date and time then go out on separate lines through `narrow`. The width is measured in
  // the line's own style, since the style can change how many characters fit.
  const bool short_form =
      Option(OPT_FISCAL_FORM) || (width > NARROW_WIDTH && width < LONG_DATE_LINE);
  char d[ASCI_DATE_SIZE], t[ASCI_TIME_SIZE] = {};
  GetAsciDate(d, td, short_form ? 0 : 1);
  if (with_time) GetAsciTime(t, td);
  std::string line(d);
  if (with_time) line += std::string(" ") + t;
  out_line(sel, style, line.c_str());
  // The printers in `narrow` were taken out of `sel` by CheckRJSize, so they get these split lines
  // in place of the joined one and nothing prints twice.
  if (narrow != 0) {
    out_line(narrow, style, d);
    if (with_time) out_line(narrow, style, t);
  }
  if (journal) {
    char rec[32];
    // Both layouts put the weekday digit in the same column: " 14:07:09 " is ten characters, and
    // the record without a time has ten blanks there. The weekday is written from 1 to 7, one more
    // than its stored value of 0 to 6.
    if (timed)
      std::snprintf(rec, sizeof rec, "%02u-%02u-%04u %02u:%02u:%02u %u", td[TD_DAY] % 100u,
                    td[TD_MONTH] % 100u, TimeDateYear(td) % 10000u, td[TD_HOUR] % 100u,
                    td[TD_MINUTE] % 100u, td[TD_SECOND] % 100u, td[TD_WEEKDAY] % 7u + 1);
    else
      std::snprintf(rec, sizeof rec, "%02u-%02u-%04u          %u", td[TD_DAY] % 100u,
                    td[TD_MONTH] % 100u, TimeDateYear(td) % 10000u, td[TD_WEEKDAY] % 7u + 1);
    ejournal_record(kind, EJ_RECORD_DATE, rec);
  }
}

// Writes text into the line from column `col` (never past its end); the column after it.
int put_text(char* line, int col, const char* text, int n) {
  for (int i = 0; i < n && col < NUMBER_LINE; ++i) line[col++] = text[i];
  return col;
}

// The name of the record a reader loaded (its working copy `name`), without trailing
// blanks, converted for right-to-left output where set; its length.
template <class Field>
int loaded_name(const Field& name, char* out) {
  // The reader (ReadClerk or ReadSalPer) must have succeeded just before, as the name comes from
  // its working copy. `out` needs NAME_MAX + 1 bytes. Trailing blanks go before the conversion, so
  // they are not turned round with the text.
  std::string_view s = name.text();
  int n = static_cast<int>(std::min<std::size_t>(s.size(), NAME_MAX));
  std::memcpy(out, s.data(), static_cast<std::size_t>(n));
  out[n] = 0;
  n = static_cast<int>(StrLenNoSpace(out));
  out[n] = 0;
  if (right_to_left() && n >= 2) ConvertEntry2Arab(out, n, 0);
  return n;
}

// The trimmed characters [from, to) of a line as a text.
std::string part(const char* line, int from, int to) {
  std::string s(line + from, line + std::max(from, to));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string trimmed(const char* line) {
  return part(line, 0, static_cast<int>(std::strlen(line)));
}

// The receipt-number line, its split for narrow printers and its journal record.
void print_number_line(int kind, const u8* info, u16 sel, u16 narrow, bool journal) {
  const u8 reg = TRec_HeadRegister.get(info);
  const u8 store = TRec_HeadStore.get(info);
  // The receipt number has 24 bits, kept as a high byte and a low word: 70000 is stored as 1 and
  // 4464, and 1 x 65536 + 4464 gives it back. TicketInfoRecords makes the same split.
  const u32 number =
      (static_cast<u32>(TRec_HeadNumberHigh.get(info)) << 16) | TRec_HeadNumberLow.get(info);
  const u16 clerk = TRec_HeadClerk.get(info);
  const u16 salper = TRec_HeadSalPer.get(info);
  const int style = Param(P_NUMBER_STYLE);

  char l[NUMBER_LINE + 1];
  std::memset(l, ' ', NUMBER_LINE);
  l[NUMBER_LINE] = 0;
  int name_col = NAME_COLUMN;
  int split = NAME_COLUMN;
  if (Option(OPT_INVOICE_LINE)) {
    char invoice[48];
    // Store 2, register 5 and number 1234 give "FACTURA CONTADO 002-005-0001234". The words take
    // 15 characters and a blank, so narrow printers get characters 0-14 on one line and the rest
    // from 16 on the next. The names then start a line of their own, hence column and split 0.
    std::snprintf(invoice, sizeof invoice, "FACTURA CONTADO %03u-%03u-%07u", store, reg,
                  number % 10000000u);
    out_line(sel, style, invoice);
    if (narrow != 0) {
      out_line(narrow, style, part(invoice, 0, 15).c_str());
      out_line(narrow, style, invoice + 16);
    }
    name_col = 0;
    split = 0;
  } else {
    int c = 0;
    if (Option(OPT_OR_RECEIPT) && number != 0) c = put_text(l, c, "OR", 2);
    if (!Option(OPT_NO_NUMBER)) {
      char digits[8];
      if (Option(OPT_FISCAL_FORM)) {
        c = put_text(l, c, "Fact:  ", 7);
        DWordToAsciZero(digits, number, 7);
        c = put_text(l, c, digits, 7);
      } else {
        // With OPT_REGISTER_LETTER the register shows as a letter, 1 as A and 3 as C, in place of
        // the number sign.
        l[c++] = Option(OPT_REGISTER_LETTER) ? static_cast<char>(64 + reg) : '#';
        int n = Option(OPT_NUMBER_4_DIGITS) ? 4 : 6;
        DWordToAsciZero(digits, number, static_cast<std::size_t>(n));
        c = put_text(l, c, digits, n);
      }
    }
    // Each part stands at its column, or behind the part before it when that reaches
    // further (the "OR" prefix), so that no part overwrites another.
    int end = c;
    // Bit 0x80 of WM_ReceiptOn asks for the dash on one ticket only: PrintInfo clears it once the
    // lines are out.
    bool dash = Option(OPT_NUMBER_DASH) && (WM_ReceiptOn.get() & 0x80) != 0;
    if (dash) {
      int p = std::max(DASH_COLUMN, end);
      l[p] = '-';
      end = p + 1;
    }
    // Store 2 and register 5 give "L205". Behind "#001234", which ends at column 7, it stands at
    // column 8 with or without the dash. With the "OR" prefix the number ends at column 9, so the
    // dash moves to 9 and the location to 10.
    if (!Option(OPT_FISCAL_FORM) && !(kind == 1 && Option(OPT_KIND1_NO_LOCATION))) {
      char loc[8];
      int n = std::snprintf(loc, sizeof loc, "L%u", store * 100u + reg);
      int p = std::max(LOCATION_COLUMN, dash ? end : end + 1);
      end = put_text(l, p, loc, n);
    }
    name_col = std::max(NAME_COLUMN, end);
    // Narrow printers are split where the names begin: number and location on the first line,
    // names on the second.
    split = name_col;
  }
  // The names of the ticket's clerk and salesperson.
  int col = name_col;
  bool named = false;
  // On a kind other than 0 the clerk's name is left out when either clerk option is set; the
  // salesperson below follows a similar rule, except that OPT_SALPER2_RECEIPT keeps the name.
  if (kind == 0 || (!Option(OPT_CLERK_CHANGE_IN_SALE) && !Option(OPT_CLERK_FIXED_IN_SALE))) {
    // ReadClerk and ReadSalPer work from the current numbers, so the ticket's own numbers are put
    // there first. PrintInfo saves the numbers in use before this call and puts them back
    // afterwards; another caller would have to do the same.
    WM_ClerkNo.set(clerk);
    char name[NAME_MAX + 1];
    if (ReadClerk() != 0) {
      int n = loaded_name(WM_ClerkName, name);
      col = put_text(l, col, name, n) + 1;
      named = named || n > 0;
    }
  }
  if (kind == 0 || !Option(OPT_SALPER_CHANGE_IN_SALE) || Option(OPT_SALPER2_RECEIPT)) {
    WM_SalPerNo.set(salper);
    char name[NAME_MAX + 1];
    if (ReadSalPer() != 0) {
      int n = loaded_name(WM_SalPerName, name);
      put_text(l, col, name, n);
      named = named || n > 0;
    }
  }
  // The line was filled with blanks so that its parts could be placed by column; the unused tail
  // is cut off here, before the line is printed or split.
  l[StrLenNoSpace(l)] = 0;
  // With the invoice line the number has already been printed, so this line is needed only when it
  // holds a name.
  if (!Option(OPT_INVOICE_LINE) || named) {
    out_line(sel, style, l);
    if (narrow != 0) {
      // The line may now be shorter than the split column. "#001234 L205" has 12 characters
      // against a split at 14, so all of it becomes the first part and the second stays empty.
      // Empty parts are not printed.
      std::string first = part(l, 0, std::min(split, static_cast<int>(std::strlen(l))));
      std::string rest = split < static_cast<int>(std::strlen(l)) ? trimmed(l + split) : "";
      if (!first.empty()) out_line(narrow, style, first.c_str());
      if (!rest.empty()) out_line(narrow, style, rest.c_str());
    }
  }
  if (journal) {
    char rec[40];
    const u8 own = Param(P_REGISTER);
    // A register above 16 other than this one is marked with a star, which moves the fields behind
    // it by one column: "*21 00001234 00007 00003" against "02 00001234 00007 00003".
    if (reg > 16 && reg != own)
      std::snprintf(rec, sizeof rec, "*%02u %08u %05u %05u", reg % 100u, number, clerk, salper);
    else
      std::snprintf(rec, sizeof rec, "%02u %08u %05u %05u", reg % 100u, number, clerk, salper);
    ejournal_record(kind, EJ_RECORD_NUMBER, rec);
  }
}

// The print destination of a printer bit (slip, receipt, journal).
int dest_of(u16 bit) {
  return bit == PRN_SLIP ? DEST_SLIP : bit == PRN_RECEIPT ? DEST_RECEIPT : DEST_JOURNAL;
}

}  // namespace

// --- A ticket -------------------------------------------------------------------------------

int StartPrinters(int again) {
  // Returns 1 once the printers are started and 0 when a check refuses. A new ticket (again 0)
  // forgets the started marks and the slip page; a restart keeps them, so printers already started
  // get no second header, and it leaves the electronic journal out of the check. The checks come
  // before the start functions, so a refusal leaves no header printed.
  u16 s = PrinterSelection.get();
  if (again == 0) {
    PrintersStarted.set(0);
    WM_SlipPage.set(0);
  } else {
    s &= static_cast<u16>(~PRN_EJOURNAL);
  }
  // This has to run before the slip code below: CheckPrinters is what opens the slip page, and
  // both the port sharing and SlipStart depend on WM_SlipPage.
  if (CheckPrinters(again, s) != 0) return 0;
  if (WM_SlipPage.get() != 0) {
    // A printer on the slip's port cannot print along while the slip is in: it counts as
    // started and gets the transaction afterwards (CheckUsedPrinters).
    u16 sel = PrinterSelection.get();
    // The receipt dropped here is not marked as started, unlike the printers in the loop below, so
    // CheckUsedPrinters does not print it afterwards.
    if (Option(OPT_SLIP_DROPS_RECEIPT)) sel &= static_cast<u16>(~PRN_RECEIPT);
    const u8 slip_port = Param(P_SLIP_PORT);
    for (auto [bit, port] : {std::pair<u16, u8>{PRN_RECEIPT, Param(P_RECEIPT_PORT)},
                             std::pair<u16, u8>{PRN_JOURNAL, Param(P_JOURNAL_PORT)}}) {
      if (port == slip_port && (sel & bit) != 0) {
        sel &= static_cast<u16>(~bit);
        mark_started(bit);
      }
    }
    PrinterSelection.set(sel);
  }
  // With both options set, a selected receipt or journal needs a configured printer type;
  // otherwise the ticket is refused before anything prints.
  if (Option(OPT_GRAND_TOTAL_RULES) && Option(OPT_PRINTERS_REQUIRED)) {
    u16 sel = PrinterSelection.get();
    if (((sel & PRN_JOURNAL) != 0 && Param(P_JOURNAL_TYPE) == 0) ||
        ((sel & PRN_RECEIPT) != 0 && Param(P_RECEIPT_TYPE) == 0)) {
      ErrorNumber.set(Param(P_RECEIPT_TYPE) != 0 ? ERR_JOURNAL_PAPER : ERR_RECEIPT_PAPER);
      return 0;
    }
  }
  if (again == 0 && Option(OPT_FISCAL_FORM) && CheckMaxVatRcptNum() == 0) {
    ErrorNumber.set(ERR_JOURNAL_FULL);
    return 0;
  }
  ReceiptStart();
  JournalStart();
  SlipStart();
  EJournalStart();
  ExternalStart();
  StartFip();
  return 1;
}

// The started mark keeps a restart from printing the logo and header twice on the same ticket.
void ReceiptStart() {
  const int type = Param(P_RECEIPT_TYPE);
  if (type == 0 || (PrinterSelection.get() & PRN_RECEIPT) == 0 ||
      (PrintersStarted.get() & PRN_RECEIPT) != 0)
    return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  if (Option(OPT_PRINTERS_REQUIRED)) mark_started(PRN_JOURNAL);
  // With the receipt switched off (bit 0 clear) the mark, the station command and the logo are
  // skipped. The header block below is still handed to the output code, and under
  // OPT_PRINTERS_REQUIRED also to an electronic journal that keeps text.
  if ((WM_ReceiptOn.get() & 1) != 0) {
    mark_started(PRN_RECEIPT);
    // Station 2 is the receipt station, as in PaperFeed.
    if (PrinterTypeOf(type).station_on_start) send(Param(P_RECEIPT_PORT), {ESC, 'c', '0', 2});
    PrintLogo(DEST_RECEIPT, 0);
  }
  u16 out = PRN_RECEIPT;
  if (Option(OPT_PRINTERS_REQUIRED) && ejournal_text_records()) out |= PRN_EJOURNAL;
  print_block(second_language() ? BLOCK_SLIP_HEADER : BLOCK_HEADER, out, type,
              Option(OPT_FISCAL_FORM));
}

// The journal has no header of its own, so starting it only sets the mark.
void JournalStart() {
  if (Param(P_JOURNAL_TYPE) != 0 && (PrinterSelection.get() & PRN_JOURNAL) != 0)
    mark_started(PRN_JOURNAL);
}

// Prints only when CheckPrinters found a slip and opened its page. A selected slip printer without
// paper that nobody insisted on is passed over in silence.
void SlipStart() {
  if (Param(P_SLIP_TYPE) == 0 || (PrinterSelection.get() & PRN_SLIP) == 0 ||
      (PrintersStarted.get() & PRN_SLIP) != 0 || WM_SlipPage.get() == 0)
    return;
  mark_started(PRN_SLIP);
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_SLIP);
  SelectSlip(Param(P_SLIP_FEED));
  PrintLogo(DEST_SLIP, 0);
  // The slip header block holds the second language's receipt header under option 527.
  if (!(Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0))
    print_block(BLOCK_SLIP_HEADER, PRN_SLIP, GetPrintInfo(DEST_SLIP) >> 8, Option(OPT_FISCAL_FORM));
}

void EJournalStart() {
  if ((PrinterSelection.get() & PRN_EJOURNAL) == 0) return;
  mark_started(PRN_EJOURNAL);
  if (ejournal_text_records()) JA_CheckEJournal(2);
}

void ExternalStart() {
  if ((PrinterSelection.get() & PRN_EXTERNAL) != 0) mark_started(PRN_EXTERNAL);
}

// Returns 1 also when there is nothing to do: no fiscal port, not selected, or already started.
// The mark is set only after FipProcessing succeeded, so after a failure the next call tries
// again.
int StartFip() {
  if (Param(P_FISCAL_PORT) == 0 || (PrinterSelection.get() & PRN_FISCAL) == 0 ||
      (PrintersStarted.get() & PRN_FISCAL) != 0)
    return 1;
  int ok = 0;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_FISCAL);
    FIP_ClerkProcessing();
    ok = FipProcessing(LockPosition.get(), 6, 0, 0);
  }
  if (ok != 0) mark_started(PRN_FISCAL);
  return ok;
}

// While a slip is in, the receipt and journal printers on its port did not print along, so they
// are deselected here and get no trailer or cut; CheckUsedPrinters gives them the transaction
// later. Mode 0 ends the ticket without trailers, logos and endorsements, but the receipt is still
// cut.
int StopPrinters(int mode) {
  if ((PrintersStarted.get() & PRN_SLIP) != 0) {
    u16 sel = PrinterSelection.get();
    const u8 slip_port = Param(P_SLIP_PORT);
    if (Param(P_RECEIPT_PORT) == slip_port) sel &= static_cast<u16>(~PRN_RECEIPT);
    if (Param(P_JOURNAL_PORT) == slip_port) sel &= static_cast<u16>(~PRN_JOURNAL);
    PrinterSelection.set(sel);
  }
  ReceiptEnd(mode);
  JournalEnd(mode);
  SlipEnd(mode);
  EJournalEnd(mode);
  ExternalEnd(mode);
  return 1;
}

void ReceiptEnd(int mode) {
  const int type = Param(P_RECEIPT_TYPE);
  if (type == 0 || (PrinterSelection.get() & PRN_RECEIPT) == 0 || (WM_ReceiptOn.get() & 1) == 0)
    return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  if (mode != 0) {
    print_block(second_language() ? BLOCK_SLIP_TRAILER : BLOCK_TRAILER, PRN_RECEIPT, type, false);
    // print_block leaves the style bits of its last line in PrinterSelection, so the plain receipt
    // bit is set again for the logo and the endorsement.
    PrinterSelection.set(PRN_RECEIPT);
    PrintLogo(DEST_RECEIPT, 1);
    PrintEndorsement(PRN_RECEIPT);
  }
  PaperCut(DEST_RECEIPT, 0);
}

void JournalEnd(int mode) {
  if (Param(P_JOURNAL_TYPE) == 0 || (PrinterSelection.get() & PRN_JOURNAL) == 0) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_JOURNAL);
  if (mode != 0) PrintEndorsement(PRN_JOURNAL);
  // The row of plus signs divides the tickets on the journal roll and is printed in every mode.
  std::string plus(CHAR_LINE, '+');
  out_line(PRN_JOURNAL, 0, plus.c_str());
}

void SlipEnd(int mode) {
  const u16 sel = PrinterSelection.get();
  PrinterSelectionGuard keep;
  // Mode 2 concerns the receipt only: it prints the slip trailer there under its option and
  // returns without touching or ejecting a slip.
  if (mode == 2) {
    // The slip trailer on the receipt.
    if (!Option(OPT_SLIP_TRAILER_ON_RECEIPT) || Param(P_RECEIPT_TYPE) == 0 ||
        (sel & PRN_RECEIPT) == 0)
      return;
    print_block(BLOCK_SLIP_TRAILER, PRN_RECEIPT, Param(P_RECEIPT_TYPE), false);
    return;
  }
  if (Param(P_SLIP_TYPE) == 0 || (sel & PRN_SLIP) == 0 || WM_SlipPage.get() == 0) return;
  PrinterSelection.set(PRN_SLIP);
  if (!Option(OPT_SLIP_TRAILER_ON_RECEIPT) &&
      !(Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0))
    print_block(BLOCK_SLIP_TRAILER, PRN_SLIP, GetPrintInfo(DEST_SLIP) >> 8, false);
  PrinterSelection.set(PRN_SLIP);
  if (mode == 1) {
    PrintLogo(DEST_SLIP, 1);
    PrintEndorsement(PRN_SLIP);
  }
  EjectSlip(0);
}

void EJournalEnd(int mode) {
  // The endorsement comes before the end mark, so it still belongs to the ticket. It depends on
  // the present selection, while closing the journal depends on the started mark and so happens
  // even if the journal was deselected during the sale.
  if (mode != 0 && (PrinterSelection.get() & PRN_EJOURNAL) != 0) PrintEndorsement(PRN_EJOURNAL);
  if ((PrintersStarted.get() & PRN_EJOURNAL) != 0) {
    // The ticket's last line in a text journal carries the end mark.
    MarkEJournalEnd();
    CheckEJournal(0);
    if (ejournal_text_records()) JA_CheckEJournal(3);
  }
}

void ExternalEnd(int mode) {
  if (mode != 0 && (PrinterSelection.get() & PRN_EXTERNAL) != 0) PrintEndorsement(PRN_EXTERNAL);
}

// --- Paper ----------------------------------------------------------------------------------

u16 CheckPrinters(int again, u16 sel) {
  // Returns 0 when all is well, else the bits of the printers with a problem, also kept in
  // WM_PaperProblem. The word starts from its last value and only the bits handled here are
  // rewritten. A printer that is not selected is not asked, and its old flag is cleared.
  u16 w = WM_PaperProblem.get();
  auto put = [&w](u16 bit, bool on) { w = static_cast<u16>(on ? (w | bit) : (w & ~bit)); };
  const u8 receipt_on = WM_ReceiptOn.get();
  put(PRN_RECEIPT,
      (sel & PRN_RECEIPT) != 0 && (receipt_on & 1) != 0 && PaperCheck(DEST_RECEIPT) == 0);
  if (Option(OPT_JOURNAL_ON_CHECK) && (receipt_on & 2) == 0)
    put(PRN_JOURNAL, false);
  else
    put(PRN_JOURNAL, (sel & PRN_JOURNAL) != 0 && PaperCheck(DEST_JOURNAL) == 0);
  w &= static_cast<u16>(~(PRN_EJOURNAL | PRN_SLIP | PRN_EXTERNAL));

  bool check_slip = (sel & (PRN_SLIP | PRN_FORCE_SLIP)) != 0;
  // Under OPT_SLIP_FORCED a slip that is merely selected is not looked for; PRN_FORCE_SLIP is
  // needed, or a restart with the slip page already open.
  if (Option(OPT_SLIP_FORCED) && (sel & PRN_SLIP) != 0 && (sel & PRN_FORCE_SLIP) == 0 &&
      !(again != 0 && WM_SlipPage.get() != 0))
    check_slip = false;
  if (check_slip) {
    const bool in_use = WM_SlipPage.get() != 0;
    if (PaperCheck(DEST_SLIP) != 0) {
      // A slip found for the first time opens page 1, but only when no other problem stands. If
      // the slip replaces the receipt, the receipt's paper problem is dropped first, because that
      // printer will not be used.
      if (!in_use) {
        if (Option(OPT_SLIP_DROPS_RECEIPT)) put(PRN_RECEIPT, false);
        if (w == 0) {
          WM_SlipPage.set(Param(P_SLIP_TYPE) != 0 ? 1 : 0);
          WM_SlipLines.set(0);
        }
      }
    } else if (in_use || (sel & PRN_FORCE_SLIP) != 0) {
      put(PRN_SLIP, true);
    }
  }
  if ((sel & PRN_EJOURNAL) != 0 && CheckEJournal(1) == 0) put(PRN_EJOURNAL, true);
  // Destination 13 with type 3 is the printer that gets the electronic journal's text in
  // CheckUsedPrinters; its paper end is reported as the journal's.
  if ((GetPrintInfo(13) >> 8) == 3 && PaperCheck(13) == 0) put(PRN_JOURNAL, true);
  // PaperCheck answers yes for ports from 250 on without asking the printer, so this echo test is
  // what finds one that is down. It runs for a new ticket only, not on a restart.
  if (again == 0 && Option(OPT_PING_PRINTERS)) {
    if ((sel & PRN_RECEIPT) != 0 && (receipt_on & 1) != 0 && tcp_printer_silent(DEST_RECEIPT))
      put(PRN_RECEIPT, true);
    if ((sel & PRN_JOURNAL) != 0 && tcp_printer_silent(DEST_JOURNAL)) put(PRN_JOURNAL, true);
    if ((sel & PRN_SLIP) != 0 && tcp_printer_silent(DEST_SLIP)) put(PRN_SLIP, true);
  }
  WM_PaperProblem.set(w);
  return w;
}

// Port 10 r + u (10-249) is printer u of register r of the network; 250 and above a printer
// reached over TCP (checked by the echo test of CheckPrinters only). A printer of another
// register is as well as its last answer left the destination's paper flag; one of a register
// switched off cannot print, which is the network's error (43), not a paper end.
int PaperCheck(int dest) {
  const int info = GetPrintInfo(dest);
  const int type = info >> 8, port = info & 0xFF;
  if (type == 0 || port / 10 == 25) return 1;
  if (port < 10) return CheckPaperStatus(dest, type, port % 10);
  // Port 32 is printer 2 of register 3. Unit 0 of this register is its internal printer and is
  // asked directly; its other units go by their network status.
  const int r = port / 10, u = port % 10;
  const int own = Param(P_REGISTER);
  if (r == own && u == 0) return CheckPaperStatus(dest, type, 0);
  if (r == own) return NetwPaperStatus(dest);
  // The port allows register numbers up to 24, so the number is compared with MC_REGISTERS before
  // it indexes McStatus.
  if (r <= MC_REGISTERS && (McStatus[r] & MC_SWITCHED_OFF) != 0) {
    ErrorNumber.set(ERR_NETWORK);
    return 0;
  }
  return NetwPaperStatus(dest);
}

// The status answer is one byte; a status request that gets no answer reads NO_DATA, which
// every mask of the type table counts as no paper.
int CheckPaperStatus(int dest, int type, int port) {
  if (port == 0) return InternalPaperEnd() == 0 ? 1 : 0;
  if (type == 200) {
    // The caller does not wait for the line; the destination's own type is asked.
    if (CheckOnLine(port) == 0) return 0;
    type = 0;
  } else if (wait_on_line(port) == 0) {
    return 0;
  }
  if (dest == DEST_SLIP) {
    u16 mask = PrinterTypeOf(type != 0 ? type : Param(P_SLIP_TYPE)).slip_status_mask;
    // A mask of 0 in the type table means the printer reports no such status. It then counts as
    // having paper and is sent no request.
    if (mask == 0) return 1;
    return (status_request(port, PRINTER_STATUS_SLIP) & mask) == 0 ? 1 : 0;
  }
  if (dest == DEST_RECEIPT) {
    const PrinterType& row = PrinterTypeOf(type != 0 ? type : Param(P_RECEIPT_TYPE));
    if (row.paper_end_mask == 0) return 1;
    u16 answer = status_request(port, PRINTER_STATUS_RECEIPT);
    if ((answer & row.paper_end_mask) != 0) return 0;
    // Paper near its end only raises a prompt; the printer still counts as ready.
    if ((answer & row.near_end_mask) != 0) WM_PromptNumber.set(PROMPT_PAPER_NEAR_END);
    return 1;
  }
  return 1;
}

void PaperFeed(int dest, int lines) {
  const int info = GetPrintInfo(dest);
  // An info word of 255 or less has type 0, so there is no printer to feed. The count goes out as
  // one byte, so longer feeds are limited to 255 lines.
  if (lines <= 0 || info <= 255) return;
  const int type = info >> 8, port = info & 0xFF;
  const u8 n = static_cast<u8>(std::min(lines, 255));
  switch (PrinterTypeOf(type).feed) {
    // Differs from Internal for the journal only, which has its own command; other destinations
    // fall through to the shared one.
    case FeedCmd::Internal9:
      if (dest == DEST_JOURNAL) {
        send(port, {15, n, 0, 6, 12, 0});
        break;
      }
      [[fallthrough]];
    case FeedCmd::Internal:
      send(port, {14, n, 0, 4, 12, 0});
      break;
    case FeedCmd::Internal2:
      send(port, {31});
      send_repeat(port, LF, n);
      send(port, {0});
      break;
    case FeedCmd::Internal7:
      send(port, {static_cast<u8>(dest == DEST_JOURNAL ? 6 : 4)});
      send_repeat(port, LF, n);
      send(port, {0});
      break;
    case FeedCmd::Station: {
      u8 station = dest == DEST_JOURNAL ? 1 : dest == DEST_SLIP ? 4 : 2;
      send(port, {ESC, 'c', '0', station});
      send_repeat(port, LF, n);
      break;
    }
    case FeedCmd::Lf:
      send_repeat(port, LF, n);
      break;
  }
}

void PaperCut(int dest, int alt) {
  const int info = GetPrintInfo(dest);
  if (info <= 255) return;
  const int type = info >> 8, port = info & 0xFF;
  const PrinterType& row = PrinterTypeOf(type);
  // Skip leaves before any feed, whereas None further down still feeds the paper and only omits
  // the cut. Types with no_cut_in_sale are left alone while a transaction is open.
  if (row.cut == CutCmd::Skip || (row.no_cut_in_sale && WM_TransState.get() != 0)) return;
  if (row.cut == CutCmd::PlusLine) {
    send_repeat(port, '+', GetPrintLength(type, 0));
    send(port, {CR, LF});
    return;
  }
  int n = row.cut_feed_355 != 0 && Option(OPT_NO_CHAR_LINES) ? row.cut_feed_355 : row.cut_feed;
  // The logo is printed between two feeds, and the second replaces the feed of the type table:
  // size 1 feeds 2 lines, prints, then feeds 1; other sizes feed 3 and then 2. In ESC/POS, ESC a 1
  // centres, GS / prints the stored image and ESC a 0 returns to the left margin.
  if (row.cut_logo && AM_LogoSize.get() != 0 && !Option(OPT_NO_HEADER_LOGO)) {
    const bool small = AM_LogoSize.get() == 1;
    PaperFeed(dest, small ? 2 : 3);
    send(port, {ESC, 'a', '1', GS, '/', 0, ESC, 'a', '0'});
    n = small ? 1 : 2;
  }
  PaperFeed(dest, n);
  const bool alternative = alt != 0 && Option(OPT_ALT_CUT);
  switch (row.cut) {
    case CutCmd::None:
      return;
    case CutCmd::Internal:
      // Here OPT_ALT_CUT or a non-zero `alt` is enough for the other cut, while the ESC commands
      // in the default case need both.
      send(port, {31, 28, static_cast<u8>(alt == 0 && !Option(OPT_ALT_CUT) ? 'J' : 'I'), 1, 0});
      break;
    // In ESC/POS, 1 is the partial and 0 the full cut. The partial cut needs OPT_ALT_CUT, together
    // with either `alt` or a type that has partial_cut_always.
    case CutCmd::GsV:
      send(port, {GS, 'V',
                  static_cast<u8>(
                      Option(OPT_ALT_CUT) && (alt != 0 || row.partial_cut_always) ? '1' : '0')});
      break;
    // Returns at once, so neither the feed after the cut nor the form feed follows this command.
    case CutCmd::Tag:
      send(port, {'<', 'p', '>'});
      return;
    default:
      send(port, {ESC, static_cast<u8>(alternative ? 'm' : 'i')});
      break;
  }
  if (u8 after = Param(P_FEED_AFTER_CUT); after != 0) PaperFeed(dest, after);
  if (Option(OPT_FORM_FEED)) {
    if (row.cut == CutCmd::Internal)
      send(port, {14, 8, 0});
    else
      send(port, {FF});
  }
}

// --- Lines ----------------------------------------------------------------------------------

int PrintCharLine(char ch) {
  if (Option(OPT_NO_CHAR_LINES)) return 1;
  PrinterSelectionGuard keep;
  u16 sel = PrinterSelection.get();
  // The displays and both journals are taken out, so dividing lines reach the other selected
  // outputs only. The line is then printed in style 4 (0x400), whatever style was set before.
  sel &= static_cast<u16>(~(SEL_OPERATOR | SEL_CUSTOMER | PRN_EJOURNAL | PRN_JOURNAL | SEL_STYLE));
  PrinterSelection.set(sel | 0x400);
  std::string line(CHAR_LINE, ch);
  OutPutStr(line.c_str());
  return 1;
}

int PrintCentered(int type, const char* text) {
  const u16 sel = PrinterSelection.get();
  // A type-27 slip prints in the width of type 255 (whatever the line's style).
  if (type == 27 && (sel & ~SEL_STYLE) == PRN_SLIP) type = 255;
  // The width depends on the style in the selection, so the caller must set the style first, as
  // print_block does. An 11-character text on 40 columns gets 14 blanks in front; a text as wide
  // as the line or wider gets none. A width of 0 prints nothing and returns 0.
  const int width = GetPrintLength(type, (sel >> 8) & 0x0F);
  if (width == 0) return 0;
  const int len = static_cast<int>(StrLen(text));
  std::string line(len < width ? static_cast<std::size_t>((width - len) / 2) : 0, ' ');
  line += text != nullptr ? text : "";
  return OutPutStr(line.c_str());
}

// Takes receipt and journal printers of 1 to 24 columns out of PrinterSelection and returns their
// bits together with the high byte of the old selection. The change stays in place, so the caller
// needs a PrinterSelectionGuard and has to print the split lines for the returned printers itself.
u16 CheckRJSize() {
  const u16 sel = PrinterSelection.get();
  auto narrow = [](int type) {
    int w = GetPrintLength(type, 0);
    return w >= 1 && w <= NARROW_WIDTH;
  };
  u16 taken = 0;
  if ((sel & PRN_RECEIPT) != 0 && (WM_ReceiptOn.get() & 1) != 0 && narrow(Param(P_RECEIPT_TYPE)))
    taken |= PRN_RECEIPT;
  if ((sel & PRN_JOURNAL) != 0 && narrow(Param(P_JOURNAL_TYPE))) taken |= PRN_JOURNAL;
  PrinterSelection.set(static_cast<u16>(sel & ~taken));
  return static_cast<u16>((sel & 0xFF00) | taken);
}

// --- Ticket information ---------------------------------------------------------------------

void TicketEnd(int kind, u16 selection) {
  // The counter is worked on first because TicketInfoRecords reads it for the number that is about
  // to be printed.
  if ((selection & PRN_RECEIPT) != 0 && Option(OPT_COUNT_AT_END)) RWCounter(2, COUNTER_RECEIPT, 0);
  GetTicketInfo(kind, selection);
}

void TicketInfo(u16 selection) {
  GetTicketInfo(0, selection);
}

void GetTicketInfo(int kind, u16 selection) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(selection);
  u8 date[TREC_SIZE] = {};
  u8 info[TREC_SIZE] = {};
  TicketInfoRecords(kind, date, info);
  // The caller's kind has only shaped the records; printing goes on as kind 0, so journal records
  // are stored and not sent to the PC link.
  PrintInfo(0, date, info);
}

void TicketInfoRecords(int kind, u8* date, u8* info) {
  ReadTimeDate(WM_NowTimeDate.ptr());
  std::memset(date, 0, TREC_SIZE);
  std::memset(info, 0, TREC_SIZE);
  TRecSetCode(date, TREC_DATE);
  TRec_DateTime.load(date, WM_NowTimeDate.ptr());
  u32 number = RWCounter(0, COUNTER_RECEIPT, 0);
  // For an end kind the options can blank the number to 0 and drop the time, by the 0xFF mark that
  // print_date_line looks for.
  if (kind != 0) {
    if (Option(OPT_END_NUMBER_0)) number = 0;
    if (Option(OPT_END_NO_TIME)) TRec_DateTime.ptr(date)[TD_SECOND] = 0xFF;
  }
  TRecSetCode(info, TREC_HEADER);
  TRec_HeadRegister.set(info, Param(P_REGISTER));
  TRec_HeadNumberHigh.set(info, static_cast<u8>(number >> 16));
  TRec_HeadStore.set(info, Param(P_STORE));
  TRec_HeadNumberLow.set(info, static_cast<u16>(number));
  TRec_HeadClerk.set(info, WM_ClerkNo.get());
  TRec_HeadSalPer.set(info, WM_SalPerNo.get());
}

void PrintInfo(int kind, const u8* date, const u8* info) {
  PrinterSelectionGuard keep;
  // Bit 0 is set while the lines print and is put back at the end to what it was; the other flags
  // stay as the called code leaves them.
  const u8 flags = WM_PrintFlags.get();
  WM_PrintFlags.set(flags | 1);
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();

  u16 sel = PrinterSelection.get();
  if (kind == 3) {
    sel = SEL_CRT;
  } else {
    sel &= static_cast<u16>(~SEL_CRT);
    if (Option(OPT_CHECK_SLIP)) sel &= static_cast<u16>(~PRN_SLIP);
  }
  PrinterSelection.set(sel);
  if (kind != 2 && kind != 3) PrintCharLine(' ');
  // Kind 2 writes text records even when the journal is binary, because they go to the PC link.
  // The other kinds write them only for a text journal.
  const bool journal =
      (sel & PRN_EJOURNAL) != 0 && (kind == 2 || (AM_EJournalOptions.get() & EJ_BINARY) == 0);
  // The journal gets its own records from ejournal_record, so it is taken out of the printed
  // lines. CheckRJSize works on PrinterSelection, so this must be set before it runs, and `sel` is
  // read again afterwards without the narrow printers.
  PrinterSelection.set(static_cast<u16>(sel & ~PRN_EJOURNAL));
  const u16 narrow = CheckRJSize() & 0xFF;
  sel = PrinterSelection.get() & static_cast<u16>(~SEL_STYLE);

  if (date != nullptr) print_date_line(kind, date, sel, narrow, journal);
  if (info != nullptr) print_number_line(kind, info, sel, narrow, journal);

  WM_ReceiptOn.set(WM_ReceiptOn.get() & 0x7F);
  WM_PrintFlags.set(static_cast<u8>((WM_PrintFlags.get() & 0xFE) | (flags & 1)));
  UseClerkSalPer(clerk, salper);
}

// --- The transaction again ------------------------------------------------------------------

void PrintTransaction(int dest) {
  u16 word = 0;
  switch (dest) {
    case DEST_RECEIPT:
      word = PRN_RECEIPT;
      break;
    case DEST_JOURNAL:
      word = PRN_JOURNAL;
      break;
    case DEST_SLIP:
      word = PRN_SLIP;
      break;
    case DEST_RECEIPT_JOURNAL:
      // Receipt and journal share one pass either way. Only a first copy under one of the invoice
      // options adds the electronic journal and keeps the combined destination; otherwise the job
      // is opened for the receipt printer.
      if (WM_TicketCopy.get() == 1 &&
          (Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3))) {
        word = PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL;
      } else {
        dest = DEST_RECEIPT;
        word = PRN_RECEIPT | PRN_JOURNAL;
      }
      break;
    case DEST_NONE:
      if ((WM_BalFFlags.get() & BAL_FISCAL_COPY) == 0) return;
      word = PRN_FISCAL;
      break;
    default:
      return;
  }
  NetBufMarker(NET_JOB_OPEN, dest);
  // A printer of another register gets the whole ticket in one job, its end too: the trailer,
  // feed and cut printed when the sale ended found no job open for it and went nowhere.
  const bool remote = WM_NetPrintJob.get() != 0;
  if (TBufPrint(0, 0, word) != 0 && remote) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(word);
    StopPrinters(1);
  }
  NetBufMarker(NET_JOB_END, 0);
}

void PrintReceiptCopy(int output) {
  NetBufMarker(NET_JOB_OPEN, DEST_RECEIPT);
  // The trailer and cut are sent before the job is closed, and only when TBufPrint returned
  // non-zero.
  if (TBufPrint(output, 0, PRN_RECEIPT) != 0) {
    PrinterSelection.set(PRN_RECEIPT);
    StopPrinters(1);
  }
  NetBufMarker(NET_JOB_END, 0);
}

void CheckUsedPrinters(int after) {
  // With `after` 0 the printers are those selected now, and the transaction has yet to be printed.
  // Otherwise they are those the sale started; their marks are cleared, and only the printers that
  // could not follow the sale are served.
  u16 w = PrinterSelection.get();
  if (after != 0) {
    w = PrintersStarted.get();
    PrintersStarted.set(0);
  }
  const u8 slip_port = Param(P_SLIP_PORT);
  const bool slip = (w & PRN_SLIP) != 0;
  u16 m = 0;
  if (slip && slip_port >= 10) m |= PRN_SLIP;
  for (auto [bit, port] : {std::pair<u16, u8>{PRN_RECEIPT, Param(P_RECEIPT_PORT)},
                           std::pair<u16, u8>{PRN_JOURNAL, Param(P_JOURNAL_PORT)}}) {
    // `m` collects the printers that need a pass of their own: those on ports from 10 up, and
    // those sharing the slip's port while a slip is used. After a sale with the receipt on port 32
    // and the journal on port 2, only the receipt is printed again.
    if ((w & bit) != 0 && (port >= 10 || (slip && port == slip_port))) m |= bit;
  }
  if (after == 0 && m == 0) {
    TBufPrint(0, 0, w);
  } else if (after == 0 && (w & PRN_EJOURNAL) != 0) {
    // The first of them prints together with the others, framed for the network.
    u16 first = (m & PRN_SLIP) != 0 ? PRN_SLIP : (m & PRN_RECEIPT) != 0 ? PRN_RECEIPT : PRN_JOURNAL;
    // Taken out of `m` because it prints in the pass below, so it is not repeated further down.
    // The electronic journal is part of that one pass and gets the transaction once.
    m &= static_cast<u16>(~first);
    NetBufMarker(NET_JOB_OPEN, dest_of(first));
    TBufPrint(0, 0, static_cast<u16>(w & ~m));
    NetBufMarker(NET_JOB_END, 0);
  }
  if ((m & PRN_SLIP) != 0) PrintTransaction(DEST_SLIP);
  if ((m & PRN_RECEIPT) != 0) {
    // With the same type and port, receipt and journal are one printer: a single job serves both,
    // and the journal bit is removed so that it does not print a second time.
    if (Param(P_RECEIPT_TYPE) == Param(P_JOURNAL_TYPE) &&
        Param(P_RECEIPT_PORT) == Param(P_JOURNAL_PORT)) {
      PrintTransaction(DEST_RECEIPT_JOURNAL);
      m &= static_cast<u16>(~PRN_JOURNAL);
    } else {
      PrintTransaction(DEST_RECEIPT);
    }
  }
  if ((m & PRN_JOURNAL) != 0) PrintTransaction(DEST_JOURNAL);
  // Set only after the receipt pass above, because PrintTransaction reads it to tell a copy from
  // the first print.
  if ((w & PRN_RECEIPT) != 0) WM_TicketCopy.set(1);
  const int info13 = GetPrintInfo(13);
  if ((info13 >> 8) == 3 && (info13 & 0xFF) != 0) {
    NetBufMarker(NET_JOB_OPEN, 13);
    const u8 section = WM_RepSection.get();
    const u16 job = WM_PrintJob.get();
    // The report section and print job are borrowed for this pass and put back after it.
    // WM_RepCounter is not saved; it is 0 before and after.
    WM_RepSection.set(SECTION_PC_LINK);
    WM_RepCounter = 0;
    WM_PrintJob.set(0);
    TBufPrint(3, 0, PRN_EJOURNAL);
    WM_RepSection.set(section);
    WM_PrintJob.set(job);
    WM_RepCounter = 0;
    NetBufMarker(NET_JOB_END, 0);
  }
}

// --- Other lines ----------------------------------------------------------------------------

void PrintSignature(int dots) {
  PrinterSelectionGuard keep;
  const u16 sel =
      static_cast<u16>(PrinterSelection.get() & ~(SEL_OPERATOR | SEL_CUSTOMER | SEL_CRT |
                                                  PRN_EJOURNAL | PRN_JOURNAL | SEL_STYLE));
  PrinterSelection.set(sel);
  PrintCharLine(' ');
  std::string caption(TmMessage(MSG_SIGNATURE));
  out_line(sel, 0, caption.c_str());
  out_line(sel, 0, "");
  std::string dotted(CHAR_LINE, '.');
  for (int i = 0; i < dots; ++i) out_line(sel, 0, dotted.c_str());
  out_line(sel, 0, "");
}

void PrintPercentage(const Bcd& rate, const char* text, const Bcd& amount, int flag) {
  char pct[OUT_LINE_MAX + 24];
  // The label starts as all zeros and at most OUT_LINE_MAX characters are copied, so it stays
  // terminated when the text is longer.
  char label[OUT_LINE_MAX + 1] = {};
  if (text != nullptr) std::strncpy(label, text, OUT_LINE_MAX);
  GetPercentageStr(pct, rate, text != nullptr ? label : nullptr);
  if (!Option(OPT_FISCAL_FORM)) {
    OutPut(nullptr, pct, &amount);
    return;
  }
  PrinterSelectionGuard keep;
  const u16 sel = PrinterSelection.get();
  const u8 percent_flags = WM_PercentFlags.get();
  // Cleared for the lines below and put back at the end, so the caller's percent flags survive.
  WM_PercentFlags.set(0);
  if (flag != 0 && (sel & (PRN_RECEIPT | PRN_JOURNAL)) != 0 && (WM_DiscStatus.get() & 0x18) != 0)
    PrintCharLine('-');
  // Receipt, journal and electronic journal are left out here; they get the line with the `shown`
  // amount built below.
  PrinterSelection.set(static_cast<u16>(sel & ~(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL)));
  OutPut(nullptr, pct, &amount);
  Bcd shown = amount;
  // With flag 0 these printers show the amount as GetTax leaves it, or zero when the department
  // has no tax; otherwise they show the amount itself. The work is done on a copy, so the caller's
  // amount is unchanged.
  if (flag == 0) {
    if (GetDeptTax() != 0)
      GetTax(shown);
    else
      shown = ZERO;
  }
  shown.b[0] = static_cast<u8>(shown.b[0] | WM_Decimals.get());
  char line[PERCENT_LINE + 1];
  std::memset(line, ' ', PERCENT_LINE);
  line[PERCENT_LINE] = 0;
  // Copied without its terminator, so the blanks behind it remain and the amount can be placed by
  // column: 10 on receipts of at most 26 characters, else 28.
  std::memcpy(line, pct, std::min<std::size_t>(std::strlen(pct), PERCENT_LINE));
  const int end = GetPrintLength(Param(P_RECEIPT_TYPE), 0) <= 26 ? 10 : 28;
  BcdAsci(line + end, shown,
          Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED, line);
  PrinterSelection.set(static_cast<u16>(sel & ~(SEL_OPERATOR | SEL_CUSTOMER | SEL_CRT)));
  OutPutStr(line);
  WM_PercentFlags.set(percent_flags);
}

void PrintDummyName() {
  int named = 0;
  // Goes through the drawers from 1 and stops at the first that cannot be read, or once two named
  // ones are done. WM_DrawerNo is left at the last drawer tried.
  for (int n = 1; n <= DRAWER_MAX && named < NAMED_DRAWERS; ++n) {
    WM_DrawerNo.set(static_cast<u8>(n));
    if (ReadDrawer() == 0) break;
    if ((WM_DrawerStatus.get() & DRAWER_NAMED_MASK) != DRAWER_NAMED) continue;
    // The entry buffer must hold nothing but the three X characters when ProcessDNumber takes them
    // as the drawer's input.
    ClearEntry();
    for (char c : {'X', 'X', 'X'}) KeyToE_Buf(static_cast<u8>(c));
    ProcessDNumber(0, static_cast<u16>(CODE_DRAWER_BASE + n));
    ++named;
  }
  ClearEntry();
}
