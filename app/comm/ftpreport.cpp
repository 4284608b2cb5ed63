// The FTP report (user report 120): the records of the FTP store as text lines in the layout
// that FtpFormat selects, sent as report records while a report goes out (to the PC link or
// the FTP upload), and a readable version of each record on the report's printers. A Z or C
// run marks the records sent and resets the store. Also the fixed-width article record of
// the market-research export.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/comm/ftpstore.h"
#include "app/comm/md5.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/lineout.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/files/tax.h"
#include "app/reports/sreport.h"

namespace {

constexpr u32 DAY = 86400, HOUR = 3600, SLOT_END = 3540;  // a slot's stamp: hh:59:00
constexpr int SLOTS = 24;
constexpr int NEWEST_MAX = 30;  // format 1 sends at most the newest 30 records
constexpr char ESC = 0x1B;

// One record of the report: a stored record (n from 1) or an empty hourly slot (n 0).
struct Entry {
  u16 n = 0;
  u32 time = 0;
};

// What the report reads of a record.
struct Rec {
  u32 time = 0;
  u16 count = 0;  // events
  bool sent = false;
  long long gross = 0;
  u16 sequence = 0;
  u32 first_receipt = 0, last_receipt = 0;
  long long second = 0;
  u8 tender[3] = {};
  long long amount_b = 0, amount_c = 0;
  long long net = 0, tax = 0, included = 0;  // registers 2, 6 and 7
  long long taxes[TAX_REGISTERS] = {};        // the kept amount of each tax
};

u8 r8(u32 at) {
  u8 b = 0;
  DataOffset = at;
  ReadData(&b, 1);
  return b;
}
Bcd bcd_of(long long v) {
  Bcd a;
  DWordBcd(a, static_cast<u32>(v < 0 ? -v : v));
  return v < 0 ? BcdNegated(a) : a;
}

// The tax status of tax t (its record read); the current tax is kept.
u16 tax_status(int t, u32* rate = nullptr) {
  const u8 saved = WM_TaxNo.get();
  WM_TaxNo.set(static_cast<u8>(t));
  const bool read = ReadTax() != 0;
  const u16 status = read ? WM_TaxStatus.get() : 0;
  if (rate != nullptr) *rate = read ? WM_TaxRate.get() : 0;
  WM_TaxNo.set(saved);
  return status;
}
// The included (VAT or GST) kind of tax: its type bit 2.
bool included_kind(int t) {
  return (tax_status(t) & TAX_ON_TOTAL) != 0;
}
// The first tax of the included kind, 0 when there is none.
int first_included() {
  for (int t = 1; t <= std::min<int>(AM_TaxCount.get(), TAX_REGISTERS); ++t)
    if (included_kind(t)) return t;
  return 0;
}

// Whether the records keep tax amounts (the mask's bits beside the layout bits that share
// its high byte).
bool taxes_kept() {
  for (int t = 1; t <= FtpTaxCount(); ++t)
    if (FtpTaxKept(t)) return true;
  return false;
}

// FTP_RemoveTax: the amount without the included tax `tax`: amount / (1 + rate / 10000),
// rounded half away from zero.
long long FTP_RemoveTax(int tax, long long amount) {
  u32 rate = 0;
  tax_status(tax, &rate);
  const long long d = 10000 + rate;
  const long long n = amount * 10000;
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// The record's amounts and groups, as the report uses them.
Rec read_rec(const Entry& e, int fmt, u16 next_sequence) {
  Rec r;
  r.time = e.time;
  const u8 layout = AM_FtpStoreLayout.get();
  const bool hourly4 = fmt == 4 || fmt == 7 || fmt == 10 || fmt == 11;
  if (e.n != 0) {
    const u32 at = FtpRecordOffset(e.n);
    r.time = FtpReadU32(at + FTPREC_TIME);
    const u16 word = FtpReadU16(at + FTPREC_COUNT);
    r.count = word & FTPREC_EVENTS;
    r.sent = (word & FTPREC_SENT) != 0;
    const long long amount = FtpReadU32(at + FTPREC_AMOUNT);
    r.gross = (word & FTPREC_NEGATIVE) ? -amount : amount;
    if (layout & FTP_LAYOUT_NUMBERS) {
      r.sequence = FtpReadU16(at + FTPREC_SEQUENCE);
      r.first_receipt = FtpReadU32(at + FTPREC_FIRST_RECEIPT);
      r.last_receipt = FtpReadU32(at + FTPREC_LAST_RECEIPT);
    }
    if ((layout & FTP_LAYOUT_SECOND) && !(hourly4 && r.count == 0))
      r.second = FtpSigned(FtpReadU32(at + FtpSecondAt()));
    if (layout & FTP_LAYOUT_TENDERS) {
      const u32 g = at + FtpTendersAt();
      r.tender[0] = r8(g + FTPREC_TENDER_A);
      r.amount_b = FtpSigned(FtpReadU32(g + FTPREC_AMOUNT_B));
      r.tender[1] = r8(g + FTPREC_TENDER_B);
      r.amount_c = FtpSigned(FtpReadU32(g + FTPREC_AMOUNT_C));
      r.tender[2] = r8(g + FTPREC_TENDER_C);
    }
    if (r.count != 0) {
      for (int t = 1; t <= FtpTaxCount(); ++t) {
        if (!FtpTaxKept(t)) continue;
        const long long v = FtpSigned(FtpReadU32(at + FtpTaxAt(t)));
        r.taxes[t - 1] = v;
        if (fmt == 2 && included_kind(t))
          r.included += v;
        else
          r.tax += v;
      }
    }
  }
  if (fmt == 11) r.second = -r.second;
  if ((layout & FTP_LAYOUT_NUMBERS) && hourly4 && (r.count == 0 || r.sequence == 0))
    r.sequence = next_sequence;
  r.net = r.gross - r.tax;
  if (!taxes_kept() && fmt == 11 && r.count != 0) {
    if (const int t = first_included()) {
      const long long gross = r.gross + r.amount_b + r.amount_c;
      r.included = gross - FTP_RemoveTax(t, gross);
    }
  }
  if (fmt == 2 && (layout & FTP_LAYOUT_SECOND)) r.net -= r.second;
  return r;
}

// --- The data line in ComBuf --------------------------------------------------------------

char separator = '|';

// The ";" that the last codec wrote becomes the line's separator.
void sep() {
  const u16 n = WM_ComLength.get();
  if (n > 0 && n <= COMBUF_DATA_SIZE && WM_ComData[n - 1] == ';')
    WM_ComData[n - 1] = static_cast<u8>(separator);
}
// The line ends without a separator after its last field.
void end_line() {
  const u16 n = WM_ComLength.get();
  if (n > 0 && n <= COMBUF_DATA_SIZE && WM_ComData[n - 1] == static_cast<u8>(separator))
    WM_ComLength.set(static_cast<u16>(n - 1));
}
// FTP_Copy: a text field.
void FTP_Copy(const std::string& text) {
  CopyComBuf(text.c_str());
  sep();
}
// FTP_Amt: an amount as plain text with the money decimals, no grouping.
void FTP_Amt(long long v) {
  Bcd a = bcd_of(v);
  a.b[0] = static_cast<u8>((a.b[0] & BCD_SIGN) | (WM_Decimals.get() & BCD_DECIMALS));
  CopyBcdComBuf(a);
  sep();
}
// An amount with the money decimals and grouping.
void grouped_amount(long long v) {
  CopyAmtComBuf(1, bcd_of(v));
  sep();
}
// A field whose leading blanks are part of it.
void raw_field(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    const u16 n = WM_ComLength.get();
    if (n >= COMBUF_DATA_SIZE) return;
    WM_ComData[n] = static_cast<u8>(*p);
    WM_ComLength.set(static_cast<u16>(n + 1));
  }
  CopyEmptyComBuf();
  sep();
}
void empty_field() {
  CopyEmptyComBuf();
  sep();
}
// FTP_Tender: a tender's amount (less the included tax when `tax` names one) and number.
void FTP_Tender(long long amount, int number, int tax) {
  FTP_Amt(tax != 0 ? FTP_RemoveTax(tax, amount) : amount);
  FTP_Copy(std::to_string(number));
}

std::string two(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02u", v % 100);
  return t;
}
struct Date {
  unsigned year, month, day, hour, minute, second;
};
Date date_of(u32 t) {
  u8 rec[TIMEDATE_SIZE];
  MakeDate(t, rec);
  return {TimeDateYear(rec), rec[TD_MONTH],  rec[TD_DAY],
          rec[TD_HOUR],      rec[TD_MINUTE], rec[TD_SECOND]};
}
std::string ddmmyyyy(const Date& d) {
  return two(d.day) + two(d.month) + std::to_string(d.year);
}
std::string yyyymmdd(const Date& d) {
  return std::to_string(d.year) + two(d.month) + two(d.day);
}
std::string last4(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%04u", v % 10000);
  return t;
}

// The name field: the template of record 93 up to its first ".".
std::string name_field(int fmt) {
  std::string name(TmMessage(MSG_FTP_TEMPLATE));
  name = name.substr(0, name.find('.'));
  if (fmt == 2 && name.size() > 14) name.resize(14);
  if (fmt == 3 && name.size() > 5) name = name.substr(5);
  return name;
}

bool hourly_record(int fmt) {
  return fmt == 0 || fmt == 4 || fmt == 7 || fmt == 10 || fmt == 11;
}

// The line of formats other than 7 into ComBuf.
void data_line(int fmt, const Rec& r, u16 z_number) {
  WM_ComLength.set(0);
  const Date d = date_of(r.time);
  const u8 layout = AM_FtpStoreLayout.get();
  const bool numbers = (layout & FTP_LAYOUT_NUMBERS) != 0;
  const bool second = (layout & FTP_LAYOUT_SECOND) != 0;
  switch (fmt) {
    case 0:
    case 3:
    case 4:
    case 6: {
      FTP_Copy(name_field(fmt));
      FTP_Copy(ddmmyyyy(d));
      if (fmt == 4 && numbers)
        FTP_Copy(last4(r.sequence));
      else if ((fmt == 3 || fmt == 6) && numbers)
        FTP_Copy("Z" + last4(r.sequence));
      else
        FTP_Copy("Z" + last4(z_number));
      FTP_Copy(fmt == 3 || fmt == 6 ? std::string("0000")
                                    : two(d.hour) + (hourly_record(fmt) ? "59" : two(d.minute)));
      FTP_Copy(std::to_string(r.count));
      grouped_amount(r.net);
      grouped_amount(r.tax);
      if (fmt != 0) {
        grouped_amount(-r.second);
        FTP_Copy("0");
      }
      break;
    }
    case 1: {
      FTP_Copy(name_field(fmt));
      FTP_Copy(std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) +
               ":" + two(d.minute) + ":" + two(d.second));
      FTP_Amt(r.net);
      break;
    }
    case 2: {
      FTP_Copy(name_field(fmt));
      FTP_Copy(two(Param(P_STORE)) + two(Param(P_REGISTER)));
      FTP_Copy(yyyymmdd(d));
      if (numbers) {
        FTP_Copy(r.sequence < 10 ? two(r.sequence) : std::to_string(r.sequence));
        FTP_Copy(std::to_string(r.first_receipt));
        FTP_Copy(std::to_string(r.last_receipt));
      } else {
        empty_field();
        empty_field();
        empty_field();
      }
      FTP_Amt(r.net);
      if (r.included != 0)
        FTP_Amt(r.included);
      else
        empty_field();
      if (r.tax != 0 && taxes_kept())
        FTP_Amt(r.tax);
      else
        empty_field();
      if (second && r.second != 0)
        FTP_Amt(-r.second);
      else
        empty_field();
      FTP_Amt(r.net + r.second);
      break;
    }
    case 5: {
      FTP_Copy(name_field(fmt));
      if (numbers)
        FTP_Copy(std::to_string(r.first_receipt));
      else
        empty_field();
      FTP_Tender(r.gross, r.tender[0], 0);
      FTP_Tender(r.amount_b, r.tender[1], 0);
      FTP_Tender(r.amount_c, r.tender[2], 0);
      FTP_Amt(r.tax);
      FTP_Amt(-r.second);
      FTP_Copy(yyyymmdd(d));
      FTP_Copy(two(d.hour));
      FTP_Copy(two(d.minute));
      FTP_Copy(two(d.second));
      FTP_Copy("0");
      FTP_Copy("0");
      break;
    }
    case 8: {
      std::string head = "D" + std::string(TmMessage(MSG_FTP_TEMPLATE)).substr(0, 7);
      head.resize(8, ' ');
      head += "20" + two(d.year) + two(d.month) + two(d.day);
      const Bcd a = bcd_of(r.net);
      char digits[11];
      BcdAsciLen(digits, a, 5);  // digit bytes 5 down to 1: ten digits
      std::string amount = std::string(digits, 8) + "." + std::string(digits + 8, 2);
      if (BcdIsNegative(a)) amount[0] = '-';
      FTP_Copy(head + amount);
      break;
    }
    case 9: {
      FTP_Amt(r.gross);
      FTP_Amt(r.net);
      FTP_Amt(r.tax);
      FTP_Copy(std::to_string(r.count));
      FTP_Copy(two(d.day) + "-" + two(d.month) + "-" + std::to_string(d.year));
      break;
    }
    case 10: {
      FTP_Copy(name_field(fmt));
      FTP_Copy(yyyymmdd(d));
      FTP_Copy(two(d.hour));
      FTP_Copy(std::to_string(r.count));
      FTP_Amt(r.gross);
      FTP_Amt(r.tax);
      break;
    }
    case 11: {
      const int incl = first_included();
      char seq[8];
      std::snprintf(seq, sizeof seq, "%5u", r.sequence);
      FTP_Copy(name_field(fmt));
      raw_field(seq);  // right-aligned in five places: its blanks stay
      FTP_Copy(ddmmyyyy(d));
      FTP_Copy(two(d.hour));
      FTP_Copy(std::to_string(r.count));
      const long long gross = r.gross + r.amount_b + r.amount_c;
      // The included tax: computed from the rate without kept taxes, else the kept amount of
      // that tax alone (an add-on tax kept beside it is not part of the tenders' gross).
      const long long included = !taxes_kept() ? r.included
                                 : incl != 0              ? r.taxes[incl - 1]
                                                          : 0;
      FTP_Amt(gross - included);
      FTP_Amt(included);
      FTP_Amt(r.second);
      FTP_Amt(incl == 1 ? 0 : r.taxes[0]);
      FTP_Copy("0");
      FTP_Amt(incl != 0 ? FTP_RemoveTax(incl, r.gross) : r.gross);
      FTP_Amt(incl != 0 ? FTP_RemoveTax(incl, r.amount_b) : r.amount_b);
      for (int i = 0; i < 4; ++i) FTP_Copy("0");
      FTP_Amt(incl != 0 ? FTP_RemoveTax(incl, r.amount_c) : r.amount_c);
      FTP_Copy(incl != 0 ? "Y" : "N");
      break;
    }
    default:
      break;
  }
  end_line();
}

// --- The printed version --------------------------------------------------------------------

void print_record(int fmt, const Rec& r, u16 z_number) {
  const Date d = date_of(r.time);
  char text[48];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u %02u:%02u", d.day, d.month, d.year, d.hour,
                fmt == 0 ? 59 : d.minute);
  OutPutStr(fmt == 0 ? text : (std::string("Time ") + text).c_str());
  if (AM_FtpStoreLayout.get() & FTP_LAYOUT_NUMBERS) {
    std::snprintf(text, sizeof text, "Seq. %u", fmt == 0 ? z_number : r.sequence);
    OutPutStr(text);
  }
  Bcd count;
  DWordBcd(count, r.count);
  OutPut(&count, "Count", nullptr);
  if (fmt == 5) {
    const long long amounts[3] = {r.gross, r.amount_b, r.amount_c};
    for (int i = 0; i < 3; ++i) {
      if (r.tender[i] == 0) continue;
      std::snprintf(text, sizeof text, "Tender %u", r.tender[i]);
      const Bcd a = bcd_of(amounts[i]);
      OutPut(nullptr, text, &a);
    }
  } else {
    const Bcd net = bcd_of(r.net);
    OutPut(nullptr, "Net", &net);
  }
  const Bcd tax = bcd_of(fmt == 11 && !taxes_kept() ? r.included : r.tax);
  OutPut(nullptr, "Tax", &tax);
  if (fmt == 11) OutPutStr(first_included() != 0 ? "    GST: Yes" : "    GST: No");
  if (fmt >= 1 && !r.sent) OutPutStr("  --NO FTP--");
}

// The records the report walks, in order; `only_day` non-zero keeps only the records of the
// day that begins then (seconds since 2000).
std::vector<Entry> walk(int fmt, const FtpStoreHead& h, bool send, u32 only_day) {
  std::vector<Entry> list;
  const u16 capacity = AM_FtpStoreCount.get();
  if (h.head == 0) return list;
  auto next = [&](u16 n) { return n >= capacity ? u16{1} : static_cast<u16>(n + 1); };
  auto prev = [&](u16 n) { return n <= 1 ? capacity : static_cast<u16>(n - 1); };
  const u16 first = fmt == 0 ? 1 : h.tail;
  if (send && FTP_count != 0 && FTP_count <= capacity &&
      (fmt == 2 || fmt == 8 || fmt == 9 || fmt == 11)) {
    list.push_back({FTP_count, 0});
  } else if (fmt == 1 && send && FTP_date <= 1) {
    for (u16 n = h.head; list.size() < NEWEST_MAX; n = prev(n)) {
      list.push_back({n, 0});
      if (n == first) break;
    }
  } else {
    for (u16 n = first, steps = 0; steps < capacity; n = next(n), ++steps) {
      list.push_back({n, 0});
      if (n == h.head) break;
    }
  }
  for (Entry& e : list) e.time = FtpReadU32(FtpRecordOffset(e.n) + FTPREC_TIME);
  if (only_day != 0)
    std::erase_if(list, [only_day](const Entry& e) { return e.time / DAY != only_day / DAY; });
  if (!(send && hourly_record(fmt))) return list;
  // Hourly formats sent: every day in 24 slots, a slot without a record empty.
  std::vector<u32> days;
  if (fmt == 7) {
    days.push_back((FTP_date <= 1 ? MakeSeconds(WM_NowTimeDate.ptr()) : FTP_date) / DAY);
  } else {
    for (const Entry& e : list)
      if (e.time != 0 && std::find(days.begin(), days.end(), e.time / DAY) == days.end())
        days.push_back(e.time / DAY);
  }
  std::vector<Entry> slots;
  for (u32 day : days) {
    for (int s = 0; s < SLOTS; ++s) {
      const u32 stamp = day * DAY + s * HOUR + SLOT_END;
      Entry slot{0, stamp};
      for (const Entry& e : list)
        if (e.time == stamp) slot.n = e.n;
      slots.push_back(slot);
    }
  }
  return slots;
}

// What a Z or C run whose lines go to an FTP upload writes once the server has the file: the
// sent bits of the records it wrote and the store's header.
struct HeldBack {
  std::vector<u16> sent;
  bool header = false;
  FtpStoreHead head;
};
HeldBack held;

// Format 7: the day's two lines, each fed to the digest; the second ends with it.
bool send_day_lines(const std::vector<Rec>& hours) {
  MD5_CTX md;
  MD5Init(&md);
  const std::string name = name_field(7);
  long long total = 0, total2 = 0;
  for (int line = 1; line <= 2; ++line) {
    WM_ComLength.set(0);
    if (line == 1) {
      const Date d = date_of(hours.empty() ? 0 : hours.front().time);
      FTP_Copy("D");
      FTP_Copy(name);
      FTP_Copy("20" + two(d.year) + two(d.month) + two(d.day));
    }
    long long sum = 0;
    for (const Rec& r : hours) {
      const long long v = line == 1 ? r.net - r.second : r.net;
      FTP_Amt(v);
      sum += v;
    }
    (line == 1 ? total : total2) = sum;
    StoreBcd(WM_SaleTotal, bcd_of(sum));
    FTP_Amt(sum);
    const u16 n = WM_ComLength.get();
    MD5Update(&md, WM_ComData.ptr(), n);
    if (line == 2) {
      MD5Final(&md);
      char hex[33];
      MD5Copy(&md, hex);
      hex[32] = 0;
      CopyComBuf(hex);
      WM_ComLength.set(static_cast<u16>(WM_ComLength.get() - 1));  // no ";" after it
    } else if (Option(OPT_BLOCK_MODE) && n < COMBUF_DATA_SIZE) {
      WM_ComData[n] = ESC;
      WM_ComLength.set(static_cast<u16>(n + 1));
    }
    SendReportData();
    CheckBackGround();
    if (PendingError(ErrorNumber.get()) != 0) return false;
  }
  return true;
}

// The day of the date entered with the multiply key as DDMMYY (seconds since 2000 of its
// start); 0 for a date that does not exist.
u32 entered_day() {
  Bcd entered = LoadBcd(WM_ItemQtyBcd);
  BcdRound(entered, 0);
  const u32 number = BcdIsNegative(entered) ? 0 : BcdDWord(entered);
  u8 rec[TIMEDATE_SIZE] = {};
  rec[TD_DAY] = static_cast<u8>(number / 10000 % 100);
  rec[TD_MONTH] = static_cast<u8>(number / 100 % 100);
  SetTimeDateYear(rec, static_cast<u16>(2000 + number % 100));
  if (number > 999999 || rec[TD_DAY] == 0 || rec[TD_MONTH] == 0 || rec[TD_MONTH] > 12) return 0;
  const u32 start = MakeSeconds(rec);
  u8 back[TIMEDATE_SIZE];
  MakeDate(start, back);  // a day past the month's end comes back as another date
  return back[TD_DAY] == rec[TD_DAY] && back[TD_MONTH] == rec[TD_MONTH] ? start : 0;
}

}  // namespace

void FTP_Report() {
  if (!FtpStoreUsable()) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return;
  }
  const u32 saved = DataOffset;
  const int fmt = Param(P_FISCAL_TYPE);
  const u8 mode = WM_ReportMode.get();
  const bool send = mode != 0;
  const u8 lock = LockPosition.get();
  const bool reset = mode == 'Z' || mode == 'z' || (mode == 0 && lock == LOCK_Z) ||
                     (lock == LOCK_P && fmt != 0 && FTP_date != 0);
  const bool clear = mode == 'C' || mode == 'c';
  // Format 11 run outside an upload shows one day: today, or the day entered before the
  // report with the multiply key (DDMMYY). The upload's choice of day is kept for it.
  const bool upload = (JNetStatus & JNET_ROOM_BUSY) != 0;  // the FTP data connection is open
  const u32 kept_date = FTP_date;
  u32 one_day = 0;
  if (fmt == 11 && !upload) {
    one_day = MakeSeconds(WM_NowTimeDate.ptr()) / DAY * DAY;
    if (WM_MultiplyCount.get() != 0) {
      WM_MultiplyCount.set(0);
      one_day = entered_day();
      if (one_day == 0) {
        ErrorNumber.set(ERR_INVALID_DATE);
        DataOffset = saved;
        return;
      }
    }
  }
  const u16 output = GetSysRepOutFlag();
  PrinterSelection.set(output);
  if (ReportStart(REPORT_FTP) == 0) {
    DataOffset = saved;
    return;
  }
  separator = fmt == 1 || fmt == 7 ? ',' : '|';
  if (one_day != 0) FTP_date = one_day;

  FtpStoreHead h;
  FtpReadHead(h);
  const bool numbers = (AM_FtpStoreLayout.get() & FTP_LAYOUT_NUMBERS) != 0;
  const bool running = fmt == 4 || fmt == 7 || fmt == 10 || fmt == 11;
  u16 sequence = h.sequence;
  const u16 next_sequence =
      numbers && running ? (h.sequence >= FTP_SEQUENCE_MAX ? 1 : h.sequence + 1) : h.sequence;
  const u16 z_number = static_cast<u16>(h.tail + 1);
  if (output != 0) {
    if (h.last_run != 0) {
      const Date d = date_of(h.last_run);
      char text[40];
      std::snprintf(text, sizeof text, "Last %02u-%02u-%04u %02u:%02u", d.day, d.month, d.year,
                    d.hour, d.minute);
      OutPutStr(text);
    }
    if (fmt == 0 || numbers) {
      Bcd counter;
      DWordBcd(counter, fmt == 0 ? z_number : h.sequence);
      OutPut(&counter, "Counter", nullptr);
    }
    RepoCharLine('-');
  }

  const std::vector<Entry> entries = walk(fmt, h, send, one_day);
  const u32 now = MakeSeconds(WM_NowTimeDate.ptr());
  const bool hold_back = FtpReportOutput != 0 && send;
  bool stopped = false;
  std::vector<Rec> day;
  for (std::size_t i = 0; i < entries.size() && !stopped; ++i) {
    const Entry& e = entries[i];
    // A Z or C run closes a record still open before writing it, so that its line carries the
    // record's own time and sequence: its file number, its time now, the receipt counter.
    if ((reset || clear) && e.n != 0) {
      const u32 at = FtpRecordOffset(e.n);
      if (FtpReadU32(at + FTPREC_TIME) == 0) {
        if (numbers) {
          sequence = sequence >= FTP_SEQUENCE_MAX ? 1 : static_cast<u16>(sequence + 1);
          FtpWriteU16(at + FTPREC_SEQUENCE, sequence);
          FtpWriteU32(at + FTPREC_LAST_RECEIPT, RWCounter(0, COUNTER_RECEIPT, 0));
          FtpStoreHead closed;
          FtpReadHead(closed);
          closed.sequence = sequence;
          FtpWriteHead(closed);
        }
        FtpWriteU32(at + FTPREC_TIME, now);
      }
    }
    Rec r = read_rec(e, fmt, next_sequence);
    if (output != 0 && !(e.n == 0 && r.count == 0 && send)) {
      print_record(fmt, r, z_number);
      stopped = CheckBreak(1) != 0;
    }
    if (send && !stopped) {
      if (fmt == 7) {
        day.push_back(r);
        if (day.size() == SLOTS) {
          stopped = !send_day_lines(day);
          day.clear();
        }
      } else if (!(fmt == 10 && r.count == 0 && i != 0)) {
        data_line(fmt, r, z_number);
        SendReportData();
        CheckBackGround();
        stopped = PendingError(ErrorNumber.get()) != 0;
      }
    }
    // The store update of a Z or C run.
    if ((reset || clear) && e.n != 0 && !stopped) {
      const u32 at = FtpRecordOffset(e.n);
      u16 word = FtpReadU16(at + FTPREC_COUNT);
      if (running && (word & FTPREC_EVENTS) == 0) continue;
      if (hold_back)
        held.sent.push_back(e.n);
      else if (send)
        word |= FTPREC_SENT;
      else if (fmt != 11)
        word = static_cast<u16>(word & ~FTPREC_SENT);
      FtpWriteU16(at + FTPREC_COUNT, word);
      if (numbers && running && fmt != 11) FtpWriteU16(at + FTPREC_SEQUENCE, r.sequence);
    }
  }
  if ((reset || clear) && PendingError(ErrorNumber.get()) == 0 && !stopped) {
    if (fmt == 0) {
      h.head = 0;
      h.tail = h.tail >= FTP_Z_COUNT_MAX ? 0 : static_cast<u16>(h.tail + 1);
    } else if (fmt == 5) {
      h.head = h.tail = 0;
    }
    h.last_run = now;
    if (numbers && (fmt == 4 || fmt == 7 || fmt == 10))
      h.sequence = next_sequence;
    else
      h.sequence = sequence;
    if (hold_back) {
      held.header = true;
      held.head = h;
    } else {
      FtpWriteHead(h);
    }
  }
  RepoCharLine('=');
  ReportEnd();
  if (one_day != 0) FTP_date = kept_date;
  DataOffset = saved;
}

void FtpReportConfirm(bool stored) {
  if (stored && FtpStoreUsable()) {
    DataOffsetGuard keep;
    for (u16 n : held.sent) {
      const u32 at = FtpRecordOffset(n);
      FtpWriteU16(at + FTPREC_COUNT, static_cast<u16>(FtpReadU16(at + FTPREC_COUNT) | FTPREC_SENT));
    }
    if (held.header) FtpWriteHead(held.head);
  }
  held = HeldBack{};
}

namespace {

// `text` cut or blank-padded to `width` characters, on the left (right-aligned) or right.
std::string fit(std::string text, std::size_t width, bool right) {
  if (text.size() > width) text = right ? text.substr(text.size() - width) : text.substr(0, width);
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}
// A number of `width` digits with leading zeros (its last digits when longer).
std::string zeros(const std::string& digits, std::size_t width) {
  std::string d = digits.size() > width ? digits.substr(digits.size() - width) : digits;
  return std::string(width - d.size(), '0') + d;
}
// A Bcd as plain text (no grouping).
std::string plain(const Bcd& a) {
  char text[40];
  char* last = text + sizeof text - 1;
  const char* first = BcdAsci(last, a, 0, text);
  std::string s(first, static_cast<std::size_t>(last - first + 1));
  return s.substr(s.find_first_not_of(' ') == std::string::npos ? 0 : s.find_first_not_of(' '));
}
// An amount with its decimal count OR-ed with 2 (whole units of the smallest currency unit
// read as hundredths).
Bcd hundredths(Bcd a) {
  a.b[0] = static_cast<u8>((a.b[0] & BCD_SIGN) | ((a.b[0] & BCD_DECIMALS) | 2));
  return a;
}

}  // namespace

void FTP_ACNielsen() {
  std::string rec = fit(std::string(TmMessage(MSG_FTP_TEMPLATE)), 7, false);
  // The ISO week and the year it belongs to: early January may still be last year's week.
  u8 today[TIMEDATE_SIZE];
  std::memcpy(today, WM_NowTimeDate.ptr(), sizeof today);
  const int week = GetWeekNumber(today);
  unsigned year = TimeDateYear(today);
  if (week >= 52 && today[TD_MONTH] == 1) --year;
  if (week == 1 && today[TD_MONTH] == 12) ++year;
  rec += std::to_string(year % 10000) + two(static_cast<unsigned>(week));
  std::string number;
  if (AM_PluCodeLen.get() != 0) {
    char digits[17];
    BcdAsciLen(digits, LoadBcd(WM_PluCode), 8);
    number.assign(digits, 16);
  } else {
    number = std::to_string(WM_PluNo.get());
  }
  rec += zeros(number, 13);
  const char* name = reinterpret_cast<const char*>(WM_PluName.ptr());
  rec += fit(std::string(name, strnlen(name, WM_NAME_SLOT)), 30, false);
  rec += zeros(std::to_string(WM_PluDept.get()), 6);
  rec += fit(plain(hundredths(WM_SaleRegs.get(2))), 15, true);
  Bcd qty = WM_SaleRegs.get(1);
  BcdRound(qty, 3);
  rec += fit(plain(qty), 12, true);
  Bcd price;
  DWordBcd(price, WM_PluPrice.get(0));
  rec += fit(plain(hundredths(price)), 9, true);
  WM_ComLength.set(0);
  for (char c : rec) {
    const u16 n = WM_ComLength.get();
    WM_ComData[n] = static_cast<u8>(c);
    WM_ComLength.set(static_cast<u16>(n + 1));
  }
}
