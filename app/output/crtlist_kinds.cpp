// The list kinds (see crtlist.cpp): one row for each, with its entries, its title and what
// choosing an entry does; the entries of the kinds other than the record files are here too:
// open guest checks, the split pick, programming lines, USB and payment-terminal functions,
// order dates and times, reports and their sections, mode locks, ordering-app devices,
// programs, layouts, price levels, tax shifts, seats and tares. Main thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/devices/ja_link.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/crtlist_internal.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/output/tablemap.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

using namespace crtl;

namespace crtl {

// Section s of the reports: its heading.
std::string section_name(int s) {
  // The two message runs count differently: section 20 is MSG_SECTION_FIRST + 20, while section 21
  // is MSG_GUEST_SECTION_FIRST itself and section 25 is four after it.
  return std::string(
      TmMessage(s <= 20 ? MSG_SECTION_FIRST + s : MSG_GUEST_SECTION_FIRST + (s - 21)));
}

// The name of the clerk of the table read last (CRT_BalCheck op 1).
std::string check_clerk;

// The name of the guest check of `kind` read last, for its list line.
std::string check_name(u16 kind) {
  // A clerk's name goes before all other names. The call has just filled check_clerk when it
  // returns nonzero.
  if (CRT_BalCheck(1, kind) != 0) return check_clerk;
  // The captions lie in the order of the check kinds, so the distance from TREC_TABLE picks the
  // caption. It remains the name when the check has none of its own or may not show it.
  std::string name(TmCaption(CAP_TABLE + (kind - TREC_TABLE)));
  const bool own =
      Option(OPT_CHECK_OWN_NAME) && (kind != TREC_ACCOUNT || Option(OPT_ACCOUNT_NAMES));
  std::string line(kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAME) ? WM_BalName2.text()
                                                                    : WM_BalName1.text());
  if (own && !line.empty()) {
    // When the second character is an ampersand the first one is dropped: "X&Smith" shows as
    // "&Smith".
    if (line.size() > 1 && line[1] == '&') line.erase(0, 1);
    name = line;
  }
  return name;
}

// Lists check n of a kind if its state fits the list. The check read stays in WM afterwards;
// unlike the record files, no working copy is put back.
Got check_entry(u16 kind, u32 n, int width, Line& out) {
  const u32 desc = BalDescOf(kind);
  // A kind without a descriptor has offset 0 and must be caught before the count is loaded from
  // AM. The number also has to fit the u16 of WM_BalTotNo.
  if (desc == 0 || n > LoadLe<u16>(AM + desc) || n > 0xFFFF) return Got::End;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(static_cast<u16>(n));
  if (ReadBalTot(0) == 0) return Got::Skip;
  const u8 status = WM_BalStatus.get();
  // A quantity turns the list to billed checks, whether still open or not; without one it shows
  // the open checks.
  const bool paid = L.quantity != 0;
  if (paid ? (status & CHECK_BILLED) == 0 : (status & CHECK_OPEN) == 0) return Got::Skip;
  std::string line = check_name(kind);
  // This both pads and cuts, so the places replaced below exist whatever the length of the name.
  line.resize(static_cast<std::size_t>(width), ' ');
  // The number ends two places before the end; "x" when it does not fit.
  std::string number = number_text(n);
  // With width 28 the number 1234 fills places 22 to 25, counted from 0; place 26 stays as it was
  // and 27 is for the mark.
  if (static_cast<int>(number.size()) > width - 3) number = "x";
  line.replace(static_cast<std::size_t>(width) - 2 - number.size(), number.size(), number);
  // An open check gets an asterisk, or an exclamation mark if it is billed as well. A billed check
  // that is no longer open gets no mark.
  if ((status & CHECK_OPEN) != 0) line.back() = (status & CHECK_BILLED) != 0 ? '!' : '*';
  if (Option(OPT_CHECK_LIST_AMOUNT)) {
    std::string amount = amount_text(LoadBcd(WM_BalTotal));
    const std::size_t room = 9;
    if (amount.size() > room) amount = "XX.XX";
    // The text keeps the width less 10 places, nine for the amount and one between them: 23
    // characters of a 33-place line. A longer amount has been replaced by the placeholder above.
    line = with_tail(line.substr(0, static_cast<std::size_t>(width) - room - 1), amount, width);
  }
  out.text = line;
  out.code = n;
  return Got::Shown;
}

// --- The entries, titles and choices of each kind ---------------------------------------------

namespace {

Got split_entry(u16, u32 n, int, Line& out) {
  // The number is held at 65535 instead of being narrowed, which would wrap round to an earlier
  // item and keep the list from ending.
  if (BBufGetItem(0, static_cast<u16>(std::min<u32>(n, 0xFFFF))) == 0) return Got::End;
  char name[NAME_SIZE] = {};
  const u16 code = WM_ScratchCode.get();
  if (code > CODE_PLU_BASE) {
    const FileList* f = file_of(CODE_PLU_BASE);
    KeptCopy keep(*f);
    WM_PluNo.set(code - CODE_PLU_BASE);
    if (ReadPlu() != 0) GetPluCaption(name, NAME_SIZE - 1);
  } else if (code >= CODE_LEVEL_BASE) {
    // The code is split into base and number as in CrtCodeLine. A code below the level base leaves
    // the line blank, but the line still shows, so entry n stays item n for choose_split.
    CrtFileLine(code <= CODE_CLERK_BASE ? code - code % 100 : code - code % 1000,
                code <= CODE_CLERK_BASE ? code % 100 : code % 1000, name);
  }
  out.text = name;
  return Got::Shown;
}

Got program_line_entry(u16, u32 n, int, Line& out) {
  char text[41] = {};
  // 0 ends the program's lines and 1 is a line to show; other results are positions to pass over.
  const int r = GetProgLine(0, text, static_cast<int>(n));
  if (r == 0) return Got::End;
  out.text = text;
  return r == 1 ? Got::Shown : Got::Skip;
}

Got usb_entry(u16, u32 n, int, Line& out) {
  if (n > USB_SLOTS) return Got::End;
  // Entry 1 is the files, so the backups count one behind their entries: entry 2 is backup 1 and
  // entry 5 is backup 4.
  out.text = n == 1 ? "BMP & MAP Files" : "Program Backup " + number_text(n - 1);
  return Got::Shown;
}

Got eft_entry(u16, u32 n, int, Line& out) {
  // Element 0 of the table is the list's title, so the functions start at 1 and the last index is
  // CEPA_FUNCTIONS itself.
  if (n > CEPA_FUNCTIONS) return Got::End;
  out.text = CEPA_FUNC[n];
  return Got::Shown;
}

Got order_day_entry(u16, u32 n, int, Line& out) {
  if (n > ORDER_DAYS) return Got::End;
  // The days are counted from the time of the last record in the transaction buffer. Without a
  // record the count starts at second 0.
  const u8* order = TBufRecord(TBufCount());
  const u32 day = order != nullptr ? TRec_Seconds.get(order) : 0;
  u8 record[TIMEDATE_SIZE] = {};
  // Entry 1 is the order's own day and each further entry is 86400 seconds later, so entry 365
  // lies 364 days ahead.
  MakeDate(day + (n - 1) * 86400u, record);
  char text[ASCI_DATE_SIZE] = {};
  GetAsciDate(text, record, 0);
  out.text = text;
  return Got::Shown;
}

Got order_time_entry(u16, u32 n, int, Line& out) {
  if (n > ORDER_TIMES) return Got::End;
  // Two entries make an hour, starting at 08:00: entry 2 is 08:30, entry 33 wraps to 00:00 and
  // entry 48 is 07:30.
  const u32 hour = ((n - 1) / 2 + 8) % 24;
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", hour, (n - 1) % 2 != 0 ? 30u : 0u);
  out.text = text;
  return Got::Shown;
}

Got report_entry(u16, u32 n, int, Line& out) {
  // The result is more than a flag: 0 ends the list, 1 skips the line, 2 means the report just
  // read into WM, and other values are the message number of an extra line's text.
  const int r = CrtRepoLine(static_cast<int>(n));
  if (r == 0) return Got::End;
  if (r == 1) return Got::Skip;
  const u32 count = AM_ReportCount.get();
  out.text = r == 2 ? std::string(WM_ReportName.text()) : std::string(TmMessage(r));
  out.code = n <= count ? n : REPORT_EXTRA_BASE + (n - count);
  return Got::Shown;
}

Got section_entry(u16, u32 n, int width, Line& out) {
  if (n > SECTIONS) return Got::End;
  // The setup doubles as the test: a section it refuses is skipped, and the others keep their
  // numbers.
  if (SetupSectionReport(static_cast<int>(n)) == 0) return Got::Skip;
  out.text = with_tail(section_name(static_cast<int>(n)), "(" + number_text(n) + ")", width);
  return Got::Shown;
}

Got pickup_entry(u16, u32 n, int, Line& out) {
  if (n > 2) return Got::End;
  out.text = std::string(TmCaption(CAP_PICKUP + static_cast<int>(n) - 1));
  return Got::Shown;
}

Got lock_entry(u16, u32 n, int, Line& out) {
  if (n > LOCK_ENTRIES) return Got::End;
  // The order of these entries is binding, because choose_lock hands the entry number straight to
  // ChangeLockMode. A new entry in the middle would shift the modes behind it.
  out.text = n <= 5   ? std::string(TmCaption(CAP_LOCK_R + static_cast<int>(n) - 1))
             : n == 6 ? std::string(TmCaption(CAP_SERVICE))
                      : std::string(TmMessage(MSG_POWER_OFF));
  return Got::Shown;
}

Got device_entry(u16, u32 n, int, Line& out) {
  if (n > JA_DEVICES) return Got::End;
  // The names lie in slots of fixed size, and a full slot need not end with a zero, so the length
  // is bounded by the slot.
  const char* name = reinterpret_cast<const char*>(JA_Name + (n - 1) * JA_NAME_SIZE);
  // A free slot shows as an empty line: it is chosen to pair a new device.
  out.text = std::string(name, strnlen(name, JA_NAME_SIZE));
  return Got::Shown;
}

Got program_entry(u16, u32 n, int width, Line& out) {
  if (n > 99) return Got::End;
  // Program numbers below 18 and number 48 have no line here; 99 needs both a network port and a
  // register number.
  if (n < 18 || n == 48 || (n == 99 && (Param(P_NET_PORT) == 0 || Param(P_REGISTER) == 0)))
    return Got::Skip;
  const u8 prog = WM_ProgNumber.get();
  // The program number is borrowed to ask whether program n exists. It goes back before the result
  // is looked at, so the early return cannot leave another program set as the open one.
  WM_ProgNumber.set(static_cast<u8>(n));
  const int exists = GetProgLine(2, nullptr, 0);
  WM_ProgNumber.set(prog);
  if (exists != 1) return Got::Skip;
  out.text =
      with_tail(std::string(TmLabel(static_cast<int>(n) - 1)), "(" + number_text(n) + ")", width);
  return Got::Shown;
}

Got layout_entry(u16, u32 n, int, Line& out) {
  // The list runs to the larger of the two counts; numbers without a readable layout are skipped
  // on the way.
  const u32 layouts = std::max<u32>(AM_TouchLayout.get(), AM_KeyboardCount.get());
  if (n > layouts) return Got::End;
  char name[NAME_SIZE] = {};
  if (CrtFileLine(CODE_KB_LEVEL_BY_ENTRY, n, name) == 0) return Got::Skip;
  out.text = name;
  return Got::Shown;
}

Got price_level_entry(u16, u32 n, int, Line& out) {
  // Only levels above the current one are listed: with WM_PriceLevel 0, entry 1 is level 2. The
  // code stays n, so a choice passes on the entry's number and not the level's.
  const u32 level = n + 1 + WM_PriceLevel.get();
  if (level > AM_LevelCount.get()) return Got::End;
  char name[NAME_SIZE] = {};
  if (CrtFileLine(CODE_LEVEL_BASE, level, name) == 0) return Got::Skip;
  out.text = name;
  return Got::Shown;
}

Got tax_shift_entry(u16, u32 n, int, Line& out) {
  if (n > std::min<u32>(AM_TaxCount.get(), TAX_SHIFTS)) return Got::End;
  out.text = "TAX Shift " + number_text(n);
  return Got::Shown;
}

Got seat_entry(u16, u32 n, int, Line& out) {
  // Seats exist only on a table's ticket; for other kinds of check the list is empty. The count is
  // held at 99.
  if (n > std::min<u32>(Param(P_SEATS), 99) || WM_TicketBalKind.get() != TREC_TABLE)
    return Got::End;
  out.text = std::string(TmMessage(MSG_SEAT)) + number_text(n);
  return Got::Shown;
}

Got tare_entry(u16, u32 n, int width, Line& out) {
  if (n > TARES) return Got::End;
  const u16 weight = AM_Weights.get(n);
  // An unset tare is passed over, but the others keep their numbers, which choose_number turns
  // into the factor.
  if (weight == 0) return Got::Skip;
  Bcd w;
  DWordBcd(w, weight);
  // The first byte carries the number of decimals, so a stored weight of 250 stands for 0.250.
  w.b[0] = 3;
  out.text =
      with_tail(std::string(TmLabel(LABEL_TARE)) + " " + number_text(n), amount_text(w), width);
  return Got::Shown;
}

// A list without entries.
Got no_entry(u16, u32, int, Line&) {
  return Got::End;
}

Got condiment_entry(u16, u32 n, int, Line& out) {
  return item_entry(1, n, out);
}
Got wlu_entry(u16, u32 n, int, Line& out) {
  return item_entry(0, n, out);
}
Got department_entry(u16, u32 n, int width, Line& out) {
  return dept_plu_entry(n, width, out);
}

std::string caption(int c) {
  return std::string(TmCaption(c));
}
std::string label(int l) {
  return std::string(TmLabel(l));
}
std::string message(int m) {
  return std::string(TmMessage(m));
}
// The name comes from the balance function in WM, so that record must be the current one while the
// list is shown.
std::string balance_function_name(u16) {
  return std::string(WM_BalFName.text());
}
std::string report_title(u16) {
  return label(LABEL_REPORT);
}

// The entry's code is run as if keyed.
bool choose_code(u16, u32, u32&) {
  // The code is left as it came in, which is the entry's own code. This suits lists whose entries
  // carry complete function codes, such as items and file records.
  return true;
}
// The entry's number is the multiply factor of the list's own code.
bool choose_number(u16 kind, u32 n, u32& code) {
  // Choosing seat 3 thus acts like keying 3 as the multiplier and then the seat code.
  number_as_factor(n);
  code = kind;
  return true;
}
// The entry's number is the multiply factor of the key that opened the list.
bool choose_for_opener(u16, u32 n, u32& code) {
  number_as_factor(n);
  // The list's kind is no function code here, so the key that opened the list is run again, now
  // with the choice as its factor.
  code = L.opener;
  return true;
}

bool choose_split(u16, u32 n, u32&) {
  BBufSplit(static_cast<int>(n));
  // The split changes the items, so the page is read again before it is drawn. Returning false
  // leaves the list open for the next item.
  fill_page();
  draw();
  return false;
}

bool choose_check(u16 kind, u32 n, u32& code) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(static_cast<u16>(n));
  // The check's own number, not its place in the list, becomes the only factor and the quantity.
  // If the read fails the opener still runs, with the factors as they were.
  if (ReadBalTot(1) != 0) {
    const Bcd number = LoadBcd(WM_BalNumber);
    WM_Factors.set(0, number);
    StoreBcd(WM_ItemQtyBcd, number);
    WM_MultiplyCount.set(1);
  }
  code = L.opener;
  return true;
}

// The reports: the report's number joins the multiply factors.
bool choose_report(u16 kind, u32 n, u32& code) {
  const u8 count = WM_MultiplyCount.get();
  // The number is added behind the factors already keyed, so with one factor present it goes to
  // index 1 and the count becomes 2. When all places are taken, the error is set and nothing runs.
  if (count >= WM_Factors.count) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  Bcd value;
  DWordBcd(value, n);
  WM_EntryNumber.set(n);
  WM_Factors.set(count, value);
  WM_MultiplyCount.set(static_cast<u8>(count + 1));
  code = kind;
  return true;
}

bool choose_section(u16 kind, u32 n, u32& code) {
  const u8 count = WM_MultiplyCount.get();
  // At most one factor may be keyed before a section, and it must be a whole number, since it is
  // joined with the section into one value.
  if (count >= 2 || (count == 1 && (WM_Factors.get(0).b[0] & BCD_DECIMALS) != 0)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (count == 1) {
    // The section joins the first factor as its hundreds.
    Bcd value = WM_Factors.get(0);
    Bcd hundred;
    DWordBcd(hundred, 100);
    // Factor 3 and section 12 give 3 x 100 + 12 = 312. Sections stop at 25, so they never reach
    // into the hundreds.
    BcdMultiply(value, hundred, value.b[0] & BCD_DECIMALS);
    Bcd section;
    DWordBcd(section, n);
    BcdAdd(value, section);
    // Entry, first factor and quantity must all carry the joined value; the factor count stays 1.
    WM_EntryNumber.set(BcdDWord(value));
    WM_Factors.set(0, value);
    StoreBcd(WM_ItemQtyBcd, value);
  } else {
    number_as_factor(n);
  }
  code = kind;
  return true;
}

// The functions of a balance function: the first one, keyed by its code.
bool choose_balance_function(u16, u32, u32&) {
  number_as_factor(1);
  return true;
}

bool choose_usb(u16 kind, u32 n, u32&) {
  // The list is left before the action starts, here and in the next three choices. Leaving it
  // afterwards would redraw the transaction over whatever the action had put on the screen.
  leave_list();
  // The kind, 7 for reading or 8 for writing, goes along with the entry, since both lists share
  // this choice.
  POS_RW_USB(kind, static_cast<int>(n));
  return false;
}
bool choose_eft(u16, u32 n, u32&) {
  leave_list();
  EFT_Command(10, static_cast<int>(n));
  return false;
}
bool choose_lock(u16, u32 n, u32&) {
  leave_list();
  ChangeLockMode(static_cast<int>(n));
  return false;
}
bool choose_device(u16, u32 n, u32&) {
  leave_list();
  // The entry is the device's slot, which may be a free one.
  JA_Check(0, static_cast<int>(n));
  return false;
}
// The programming lines are edited where they stand.
bool choose_nothing(u16, u32, u32&) {
  return false;
}

bool file_kind(u16 kind) {
  // The row using this spans all codes from the level base to the PLU base. The test narrows it to
  // the exact bases, so the codes between them are left to the other rows.
  return file_of(kind) != nullptr;
}

// --- The list kinds ---------------------------------------------------------------------------

const ListKind kKinds[] = {
    // The items of condiment table 1-99 and WLU list 1-99, and the PLUs of a department.
    {CODE_CONDI_BASE + 1, CODE_CONDI_LAST, nullptr, condiment_entry,
     [](u16) { return std::string(WM_CondiName.text()); }, choose_code},
    {CODE_WLU_BASE + 1, CODE_WLU_LAST, nullptr, wlu_entry,
     [](u16) { return std::string(WM_WluName.text()); }, choose_code},
    {CODE_DEPT_BASE + 1, CODE_DEPT_999, nullptr, department_entry,
     [](u16 kind) {
       char name[NAME_SIZE] = {};
       // If the department cannot be read the name stays empty, and so does the title.
       CrtFileLine(CODE_DEPT_BASE, kind - CODE_DEPT_BASE, name);
       return std::string(name);
     },
     choose_code},
    // The records of a file, by the base of its code range.
    {CODE_LEVEL_BASE, CODE_PLU_BASE, file_kind, file_entry,
     [](u16 kind) { return label(file_of(kind)->label); }, choose_code},
    // The open guest checks of each kind.
    {TREC_TABLE, TREC_ACCOUNT, nullptr, check_entry,
     [](u16 kind) { return caption(CAP_TABLE + (kind - TREC_TABLE)); }, choose_check},
    // The items of the check, to split off.
    {3, 3, nullptr, split_entry, [](u16) { return caption(CAP_TABLE); }, choose_split},
    // The lines of the program open, and their redraw.
    {4, 5, nullptr, program_line_entry, [](u16) { return label(WM_ProgNumber.get() - 1); },
     choose_nothing},
    {7, 7, nullptr, usb_entry, [](u16) { return message(MSG_USB_READ); }, choose_usb},
    {8, 8, nullptr, usb_entry, [](u16) { return message(MSG_USB_WRITE); }, choose_usb},
    {LIST_EFT_FUNCTIONS, LIST_EFT_FUNCTIONS, nullptr, eft_entry,
     [](u16) { return std::string(CEPA_FUNC[0]); }, choose_eft},
    // An order's day, time and kind (pickup or delivery).
    {11, 11, nullptr, order_day_entry, balance_function_name, choose_for_opener},
    {12, 12, nullptr, order_time_entry, balance_function_name, choose_for_opener},
    {15, 15, nullptr, pickup_entry, balance_function_name, choose_for_opener},
    {13, 13, nullptr, report_entry, report_title, choose_report},
    {14, 14, nullptr, section_entry, report_title, choose_section},
    {LIST_LOCK_MODES, LIST_LOCK_MODES, nullptr, lock_entry,
     [](u16) {
       // The service caption decides the title: if it is empty the general screen title stands in.
       return TmCaption(CAP_SERVICE).empty() ? message(MSG_SCREEN_TITLE)
                                             : std::string("Function Mode");
     },
     choose_lock},
    // The devices of the ordering app.
    {18, 18, nullptr, device_entry, [](u16) { return std::string(); }, choose_device},
    // The programs.
    {19, 19, nullptr, program_entry, [](u16) { return std::string(); }, choose_number},
    {CODE_KB_LEVEL_BY_ENTRY, CODE_KB_LEVEL_BY_ENTRY, nullptr, layout_entry,
     [](u16) { return label(LABEL_KEYBOARD); }, choose_number},
    {CODE_PRICE_LEVEL_BY_ENTRY, CODE_PRICE_LEVEL_BY_ENTRY, nullptr, price_level_entry,
     [](u16) { return label(LABEL_LEVEL); }, choose_number},
    {CODE_TAX_SHIFT_BY_ENTRY, CODE_TAX_SHIFT_BY_ENTRY, nullptr, tax_shift_entry,
     [](u16) { return std::string("TAX Shift"); }, choose_number},
    {CODE_SEAT, CODE_SEAT, nullptr, seat_entry, [](u16) { return message(MSG_SEAT); },
     choose_number},
    // The functions of the balance function.
    {281, 281, nullptr, no_entry, balance_function_name, choose_balance_function},
    {CODE_TARE_BY_ENTRY, CODE_TARE_BY_ENTRY, nullptr, tare_entry,
     [](u16) { return label(LABEL_TARE); }, choose_number},
};

}  // namespace

// The first row that fits wins, so a new row whose range overlaps another needs a `within` test or
// the right place in the table. The pointer is into a constant table and stays valid.
const ListKind* kind_row(u16 kind) {
  for (const ListKind& row : kKinds)
    if (kind >= row.first && kind <= row.last && (row.within == nullptr || row.within(kind)))
      return &row;
  return nullptr;
}

bool known_kind(u16 kind) {
  return kind_row(kind) != nullptr;
}

// The line is cleared and numbered here, so an entry function sets only its text and, if it
// differs from n, its code. Entry 0 is skipped and does not end the list.
Got entry_of(u16 kind, u32 n, int width, Line& out) {
  out = Line{};
  out.entry = n;
  out.code = n;
  if (n == 0) return Got::Skip;
  const ListKind* row = kind_row(kind);
  return row != nullptr ? row->entry(kind, n, width, out) : Got::End;
}

std::string title_of(u16 kind) {
  const ListKind* row = kind_row(kind);
  return row != nullptr ? row->title(kind) : std::string();
}

// The caller must pass `code` in holding the entry's code, because choices such as choose_code
// return true without touching it. An unknown kind gives false, as does a choice that has finished
// its work itself.
bool choose(u16 kind, u32 n, u32& code) {
  const ListKind* row = kind_row(kind);
  return row != nullptr && row->choose(kind, n, code);
}
}  // namespace crtl

// Tells what line n of the report list is: the configured reports come first, then up to 11 extra
// lines. The result is 0 past the end, 1 for a line to skip, 2 for a report now in WM, or the
// extra line's message number.
int CrtRepoLine(int n) {
  if (n <= 0) return 1;
  // In this lock position the option empties the whole list, extra lines included.
  if (Option(OPT_NO_REPORT_IN_P) && LockPosition.get() == LOCK_P) return 0;
  const u32 count = AM_ReportCount.get();
  if (static_cast<u32>(n) <= count) {
    // The report number is one byte in WM. Higher lines are skipped and do not end the list,
    // because the extra lines still follow after the count.
    if (n > 255) return 1;
    WM_ReportNo.set(static_cast<u8>(n));
    if (ReadReport() == 0) return 1;
    // A report has a separate hiding bit for the Z position and for the others, so it can show in
    // one and not in the other.
    const u16 hidden = LockPosition.get() == LOCK_Z ? REPORT_HIDDEN_IN_Z : REPORT_HIDDEN_OUTSIDE_Z;
    return (WM_ReportOption.get() & hidden) != 0 ? 1 : 2;
  }
  const u32 journal = AM_EJournalSlots.get();
  switch (static_cast<u32>(n) - count) {
    case 1:
      return AM_InvoiceCount.get() != 0 ? 51 : 1;
    case 2:
      return journal != 0 ? 45 : 1;
    case 6:
      return journal != 0 || Param(P_USB_MODE) != 0 ? 95 : 1;
    case 9:
      return Option(OPT_TAX_AUDIT_EXPORT) && journal != 0 && (AM_EJournalOptions.get() & 1) != 0
                 ? 108
                 : 1;
    case REPORT_EXTRA_LINES:
      return AM_RoundingReport.get() != 0 ? 83 : 1;
    default:
      // Unused places up to the last extra line are skipped so that later ones are still reached;
      // the first line beyond it ends the list.
      return static_cast<u32>(n) - count < REPORT_EXTRA_LINES ? 1 : 0;
  }
}

// Answers one of three questions about a kind of check, chosen by `op`; 0 means no, as it does for
// an unknown kind or op. Accounts that show their own names get 0 for each op.
int CRT_BalCheck(int op, int kind) {
  if (!is_check_kind(static_cast<u16>(kind)) || (kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAMES)))
    return 0;
  const u8 flags = kind == TREC_TABLE        ? AM_TableDescFlags.get()
                   : kind == TREC_ROOM_CHECK ? AM_RoomDescFlags.get()
                                             : AM_AccountDescFlags.get();
  if (op == 0) {
    // Asking with op 0 also makes this kind the current one in WM, whatever the answer.
    WM_BalKind.set(static_cast<u16>(kind));
    return Option(OPT_CHECKS_BY_NUMBER) || (flags & 0x08) != 0 ? 1 : 0;
  }
  if (op == 1) {
    // This looks at the check in WM, so ReadBalTot must have run before. Only an open table shows
    // its clerk.
    if (kind != TREC_TABLE || !Option(OPT_TABLE_CLERK_NAME) ||
        (WM_BalStatus.get() & CHECK_OPEN) == 0)
      return 0;
    char name[NAME_SIZE] = {};
    if (CrtFileLine(CODE_CLERK_BASE, WM_BalClerk.get(), name) == 0) return 0;
    check_clerk = name;  // the current clerk stays
    return 1;
  }
  // The answer here is the keeper parameter set for the kind, not a plain yes or no; it needs both
  // options.
  if (op == 2 && Option(OPT_CHECK_LIST_ENTRY) && Option(OPT_FLOATING_CHECKS))
    return kind == TREC_TABLE        ? Param(P_TABLE_KEEPER)
           : kind == TREC_ROOM_CHECK ? Param(P_ROOM_KEEPER)
                                     : Param(P_ACCOUNT_KEEPER);
  return 0;
}
