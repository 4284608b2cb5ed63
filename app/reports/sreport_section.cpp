// The report sections: the walk over the breakdown instances and records of one section, the
// name and further lines of a record, the department range of the PLU reports, profit,
// comparison and direct-sale lines, the section's sum, the clearing of a Z and the report
// counter lines (see sreport.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/reports/repbackup.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "app/reports/ureport.h"

namespace {

// Sections with rules of their own.
constexpr int SECTION_TOTAL_SALES = 1, SECTION_DEPTS = 3, SECTION_PLUS = 4, SECTION_TAXES = 5,
              SECTION_DRAWERS = 7, SECTION_BAL_FUNCTIONS = 12, SECTION_ITEMIZERS = 18,
              SECTION_PLU_STOCK = 20, SECTION_CLERK_TIME = 25;
constexpr int SECTION_JOURNAL_EXPORT = 108;  // the report counter is not sent for it
constexpr int CLERK_BREAKDOWN = 1, SALPER_BREAKDOWN = 2;

// Field-mask bits of a block.
constexpr u8 MASK_COUNTER = 0x01, MASK_QUANTITY = 0x02, MASK_AMOUNT = 0x04, MASK_PLAIN = 0x07;
constexpr u8 MASK_DECLARED = 0x10, MASK_DIFFERENCE = 0x20, MASK_START = 0x40, MASK_TAX = 0x40,
             MASK_COST = 0x80, MASK_PROFIT = MASK_TAX | MASK_COST;
// The drawer lines a user report shows with a cash declaration: amount, declared, difference.
constexpr u8 MASK_DECLARATION = MASK_AMOUNT | MASK_DECLARED | MASK_DIFFERENCE;

// The tax's status: its low byte bit 0 add-on; its high byte bit 0 worked on the net of the
// combined rates, bit 1 exempt, bit 7 no tax of its own.
constexpr u8 TAX_OPT_COMBINED = 0x01, TAX_OPT_EXEMPT = 0x02, TAX_OPT_PLAIN = 0x80;
// A special itemizer of status 0x10 without 0x01 shows its value; with 0x100 as well it takes
// the clerk's value in a clerk report (clerk option bit 0).
constexpr u16 STLZR_VALUE = 0x0010, STLZR_PLAIN = 0x0001, STLZR_CLERK_VALUE = 0x0100;
// Balance functions: type 7 counts covers; bits 4-5 the kind of guest check (table, room,
// account; 3 none).
constexpr u16 BALF_COVERS = 7, BALF_KIND = 0x0030, BALF_KIND_NONE = 0x0030;
constexpr int BALF_KIND_SHIFT = 4;

constexpr u16 CLERK_SKIPPED = 0x0020;  // status bit 5: left out of an all-clerks report
constexpr u8 STOCK_LINK = 0x0A;        // the lowest digit of a stock quantity that is a link
constexpr u16 LAYOUT_DEPT2 = 0x0100;   // PLU layout: a second department link
constexpr u32 LAYOUT_ENTRIES = TOTAL_PERIODS * TOTAL_BREAKDOWNS;
constexpr int NARROW_PRINTER = 24;  // columns of a printer that takes the short counter line
constexpr std::size_t COUNTER_CAPTION = 12;
constexpr int COUNTER_X_LINE = 88;
constexpr u16 RECORD_COUNTER_X = 4, RECORD_COUNTER_Z = 5;
constexpr int INFO_FIRST_DEPT = 14, INFO_LAST_DEPT = 15;
constexpr u8 FTP_REPORT_FIRST = 121, FTP_REPORT_LAST = 124;
constexpr std::size_t NAME_MAX = WM_NAME_SLOT - 1;
constexpr int PERCENT_DECIMALS = 2, SHARE_DECIMALS = 4;
// The information block's counters (see PrintReportCounter).
constexpr u32 INFO_COUNTERS_X = REPORT_INFO_COUNTERS, INFO_COUNTERS_Z = REPORT_INFO_COUNTERS + 6;
constexpr u32 INFO_OWN_COUNTER = 4;
constexpr u8 JOURNAL_BINARY = 0x01;  // AM_EJournalOptions
constexpr u16 SEL_STYLE = 0x0F00;    // the style bits of a PrinterSelection

// The next department of the per-department passes (0: none seen yet).
u16 next_dept = 0;

bool zero(const Bcd& x) {
  return BcdCheckZero(x) == 0;
}

bool no_error() {
  return PendingError(ErrorNumber.get()) == 0;
}

bool in_sale() {
  return WM_TransState.get() != 0;
}

// A report whose lines also go to the PC link, the report journal or a file as records.
bool sends_records() {
  return WM_ReportMode.get() != 0;
}

// The market-research export of the FTP service (user reports 121-124, which run the PLU
// section as a system report), whose records are its own.
bool ftp_user_report() {
  const u8 n = WM_ReportNo.get();
  return sends_records() && n >= FTP_REPORT_FIRST && n <= FTP_REPORT_LAST;
}

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

bool plu_section(int section) {
  return section == SECTION_PLUS || section == SECTION_PLU_STOCK;
}

bool guest_section(int section) {
  return section == 13 || section == 14 || (section >= 21 && section <= 24);
}

Bcd without_mark(const Bcd& x) {
  Bcd v = x;
  v.b[0] = static_cast<u8>(v.b[0] & ~TOTAL_COUNTED);
  return v;
}

// The name stored at the head of record n of a file (cut to a working copy's room).
std::string stored_name(const RecordFile& f, u32 n) {
  const u32 len = std::min<u32>(RecordNameLength(f), NAME_MAX);
  if (len == 0 || n == 0 || n > RecordCount(f) || !RecordFileConsistent(f)) return "";
  char text[NAME_MAX + 1] = {};
  DataOffset = RecordFileBase(f) + RecordStride(f) * (n - 1);
  ReadData(text, len);
  return text;
}

std::string text_of(const char* p) {
  return std::string(p, strnlen(p, NAME_MAX));
}

// Reads the record being reported into its file's working copy where the section needs it
// (PLUs, taxes, drawers, balance functions, special itemizers); false when it cannot be read.
bool read_record(int section) {
  const u32 n = WM_RepRecord.get();
  switch (section) {
    case SECTION_PLUS:
    case SECTION_PLU_STOCK:
      WM_PluNo.set(n);
      return ReadPlu() != 0;
    case SECTION_TAXES:
      WM_TaxNo.set(static_cast<u8>(n));
      return ReadTax() != 0;
    case SECTION_DRAWERS:
      WM_DrawerNo.set(static_cast<u8>(n));
      return ReadDrawer() != 0;
    case SECTION_BAL_FUNCTIONS:
      WM_BalFNo.set(static_cast<u8>(n));
      return ReadBalF() != 0;
    case SECTION_ITEMIZERS:
      WM_STlzrNo.set(static_cast<u8>(n));
      return ReadSTlzr() != 0;
    default:
      return true;
  }
}

// The department of the PLU in the working copy that a department range goes by.
u16 plu_department() {
  if (Option(OPT_RANGE_SECOND_DEPT) && (AM_PluLayout.get() & LAYOUT_DEPT2) != 0)
    return WM_PluDept2.get();
  return WM_PluDept.get();
}

// A drawer whose amount is a count: it prints in the quantity column and is not summed.
bool counting_drawer(int section) {
  return section == SECTION_DRAWERS && (WM_DrawerStatus.get() & DRAWER_OPENS) != 0;
}

// The printers of a selection whose lines are NARROW_PRINTER columns or less in its style.
u16 narrow_printers(u16 sel) {
  const int style = (sel >> 8) & 0x0F;
  struct Printer {
    u16 bit;
    int dest;
  } printers[] = {{PRN_RECEIPT, DEST_RECEIPT}, {PRN_JOURNAL, DEST_JOURNAL}, {PRN_SLIP, DEST_SLIP}};
  u16 narrow = 0;
  for (const Printer& p : printers) {
    if ((sel & p.bit) == 0) continue;
    const int width = GetPrintLength(GetPrintInfo(p.dest) >> 8, style);
    if (width > 0 && width <= NARROW_PRINTER) narrow |= p.bit;
  }
  return narrow;
}

// A line on the printers of `sel` only (the rest of the selection as it was afterwards).
void line_on(u16 sel, const std::string& text) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(sel);
  OutPutStr(text.c_str());
}

void print_error_text() {
  const std::string text(TmError(PendingError(ErrorNumber.get())));
  if (!text.empty()) OutPutStr(text.c_str());
}

// b += a for every field but the counter, leaving out the fields of `skip`.
void add_to_sum(TotalBlock& sum, const TotalBlock& a, u8 skip) {
  for (int i = TOT_QUANTITY; i < TOTAL_FIELDS; ++i) {
    if ((skip & (1u << i)) != 0) continue;
    Bcd s = sum.field[i];
    BcdAdd(s, a.field[i]);
    sum.field[i] = s;
  }
}

// The drawer fields a sum leaves out in two-period mode: declared, difference, start amount.
u8 drawer_sum_skip(int section) {
  if (section != SECTION_DRAWERS || (AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) == 0) return 0;
  return MASK_DECLARED | MASK_DIFFERENCE | MASK_START;
}

// --- One section ----------------------------------------------------------------------------

struct Section {
  int number = 0;
  int breakdown = 0;
  u16 flags = 0;
  u8 link = 0;
  bool system = false, cleared = false, mode_c = false, file = false;
  const u8* layout = nullptr;
  u8 size = 0, mask = 0;  // the selected layout entry
  u32 first_record = 0, last_record = 0;
  int range_mode = 0;  // CheckDeptRange's mode
  int done = 0;        // the heading bits
  bool headed = false, found = false;
  bool comparison = false, section_total = false;
  TotalBlock sum{};
  int summed = 0;  // records summed, counted up to 2
  bool profit = false;
  bool dept_heading = false;
  bool keeper_lost = false;  // the keeper of the section's guest checks did not answer
};

void headings(Section& s) {
  const int before = s.done;
  s.done = PrintSectionText(s.done);
  if (s.done != before) s.headed = true;
}

// The record's key in its PC-link record: the PLU code in code mode, else its number.
void record_key(int section) {
  if (section == SECTION_PLUS && code_mode()) {
    u8 code[sizeof(Bcd)];
    WM_PluCode.store(code);
    ReadPluIndex(WM_RepRecord.get());
    Bcd key = LoadBcd(WM_PluCode);
    key.b[0] = 0;
    WM_PluCode.load(code);
    CopyBcdComBuf(key);
    return;
  }
  CopyDWordComBuf(WM_RepRecord.get());
}

// The section's own treatment of a record about to print (the name line printed): the tax
// worked out, a drawer or covers line in the quantity column, an itemizer's value, the
// total-sales and balance-function sums. `custom` gets the field printed by the section
// itself (0: none). A record whose working copy could not be read has no treatment of its own.
void special_lines(Section& s, bool read, TotalBlock& b, u8& mask, u8& custom) {
  custom = 0;
  if (!read) return;
  switch (s.number) {
    case SECTION_TOTAL_SALES:
      if (!in_sale()) StoreBcd(WM_RepTotalSales, without_mark(b.field[TOT_AMOUNT]));
      break;
    case SECTION_TAXES: {
      const u8 option = static_cast<u8>(WM_TaxStatus.get() >> 8);
      if ((option & (TAX_OPT_EXEMPT | TAX_OPT_PLAIN)) != 0) {
        mask &= MASK_PLAIN;
        break;
      }
      if ((WM_TaxStatus.get() & TAX_ADD_ON) != 0 || (s.mask & MASK_TAX) == 0) break;
      // An included tax: the gross amount, then its tax and (unless worked on the net of the
      // combined rates) the net amount.
      mask |= MASK_TAX;
      Bcd amount = b.field[TOT_AMOUNT];
      const bool combined = (option & TAX_OPT_COMBINED) != 0;
      if (combined) OutPut(nullptr, "Gross", &amount);
      RemoveGstVat(amount);
      if (!combined) OutPut(nullptr, "Gross", &amount);
      Bcd tax = amount;
      GetTax(tax);
      b.field[TOT_AMOUNT4] = tax;
      if (!combined) BcdSub(amount, tax);
      b.field[TOT_AMOUNT] = amount;
      break;
    }
    case SECTION_DRAWERS:
      if (counting_drawer(s.number) && (mask & MASK_AMOUNT) != 0) custom = MASK_AMOUNT;
      break;
    case SECTION_BAL_FUNCTIONS: {
      const u16 type = WM_BalFType.get();
      if (WM_BalFFuncType.get() == BALF_COVERS) {
        if ((mask & MASK_AMOUNT) != 0) custom = MASK_AMOUNT;
      } else if (!in_sale() && (type & BALF_KIND) != BALF_KIND_NONE) {
        WM_RepBalFSums.add((type & BALF_KIND) >> BALF_KIND_SHIFT,
                           without_mark(b.field[TOT_AMOUNT]));
      }
      break;
    }
    case SECTION_ITEMIZERS:
      if ((WM_STlzrStatus.get() & (STLZR_VALUE | STLZR_PLAIN)) == STLZR_VALUE) {
        Bcd amount = b.field[TOT_AMOUNT];
        OutPut(nullptr, "Gross", &amount);
        GetSTlzr(amount);
        b.field[TOT_AMOUNT] = amount;
        mask &= MASK_PLAIN;
      }
      break;
    default:
      break;
  }
}

// The block's lines with the field of `custom` in the quantity column: a counting drawer's
// amount, or the covers of a balance function with the average sale of a table beside them
// (none with option 459 or without table sales).
void print_block(const Section& s, u8 mask, const TotalBlock& b, u8 custom) {
  if (custom == 0) {
    PrintTotal(mask, b);
    return;
  }
  const Bcd amount = without_mark(b.field[TOT_AMOUNT]);
  if (s.number == SECTION_DRAWERS) {
    OutPut(&amount, "Amount", nullptr);
    PrintTotal(static_cast<u8>(mask & ~MASK_AMOUNT), b);
    return;
  }
  PrintTotal(static_cast<u8>(mask & MASK_COUNTER), b);
  const Bcd tables = WM_RepBalFSums.get(0);
  if (Option(OPT_COVERS_NO_AVERAGE) || zero(tables) || zero(amount)) {
    OutPut(&amount, "Amount", nullptr);
  } else {
    Bcd average = tables;
    BcdAmtDivide(average, amount);
    OutPut(&amount, "Amount", &average);
  }
  PrintTotal(static_cast<u8>(mask & ~(MASK_COUNTER | MASK_AMOUNT)), b);
}

// Clears the block of the record being reported once printed in a Z or C.
void clear_block(const Section& s, const TotalBlock& printed, const TotalBlock& as_read) {
  if (s.number == SECTION_DRAWERS && DrawerBackup(printed) != 0) return;
  if (!s.mode_c && (s.flags & REP_CONSOLIDATED) != 0) {
    // The other registers clear the same record first; without their answer it stays.
    TotalBlock peers = printed;
    if (ReadReportTotal(4, s.mask, reinterpret_cast<u8*>(&peers)) == 0 && !no_error()) return;
  }
  const u32 record = ReportRecordNumber();
  if (record == 0) return;
  DataOffset = WM_RepTotals.get() + (record - 1) * WM_RepRecSize.get();
  const u8 inactive = 0;
  WriteData(&inactive, 1);
  if ((AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) != 0) {
    // The period-1 block as it was read goes to period 3 (a tax's gross amount included); a
    // drawer's declared cash and difference as the report showed them, since the stored
    // block never holds them and the backup makes the declared cash the next day's amount.
    TotalBlock kept = as_read;
    if (s.number == SECTION_DRAWERS)
      for (int i : {TOT_AMOUNT2, TOT_AMOUNT3}) kept.field[i] = printed.field[i];
    for (int i = 0; i < TOTAL_FIELDS; ++i)
      WM_SaleRegs.set(static_cast<std::size_t>(i), kept.field[i]);
    BackupTotal(1);
  }
}

// Between two records: the background services, and CLEAR for an X.
bool go_on(const Section& s) {
  if (!no_error()) return false;
  const bool printing = (PrinterSelection.get() & ~SEL_STYLE) != 0;
  if (printing && CheckBreak(s.cleared ? 0 : 1) != 0) return false;
  if (!printing) CheckBackGround();
  if (sends_records()) CheckSyncTimer();
  return no_error();
}

// One walk over the record range: `printing` false only sums (the first pass of a
// comparison).
void walk_records(Section& s, bool printing) {
  if ((s.flags & REP_CONSOLIDATED) != 0) ClearReportPeers();
  if (s.number == SECTION_BAL_FUNCTIONS && !in_sale()) WM_RepBalFSums.fill(0);
  const bool sum = s.comparison ? !printing : s.section_total;
  for (u32 r = s.first_record; r <= s.last_record && no_error(); ++r) {
    WM_RepRecord.set(r);
    if (plu_section(s.number) && CheckDeptRange(s.range_mode) == 0) {
      if (!go_on(s)) break;
      continue;
    }
    if (s.number == SECTION_PLU_STOCK || guest_section(s.number)) {
      if (printing) {
        const int shown = s.number == SECTION_PLU_STOCK ? PrintPluInventory(s.flags)
                                                        : PrintBalReport(s.flags, s.keeper_lost);
        if (shown != 0) s.found = true;
      }
      if (!go_on(s)) break;
      continue;
    }
    if (ReportRecordNumber() == 0) break;  // the end of the code index
    TotalBlock b{};
    const int active = ReadReportTotal(printing ? 0 : 3, s.mask, reinterpret_cast<u8*>(&b));
    if (!no_error()) break;
    if (active == 0 && (s.flags & REP_PRINT_ALL) == 0) {
      if (printing && s.cleared) BackupTotal(0);
      if (!go_on(s)) break;
      continue;
    }
    s.found = true;
    const TotalBlock as_read = b;
    const bool read = read_record(s.number);

    u8 mask = s.mask;
    if (s.mode_c)
      mask = 0;
    else if ((s.flags & (REP_INSTANCE | REP_PRINT_ALL)) == 0)
      mask = CheckActiveTotal(s.mask, b);
    if ((s.link & REP_LINK_OU_ONLY) != 0 && Option(OPT_OU_AMOUNTS) && s.number >= 1 &&
        s.number <= SECTION_PLUS && zero(b.field[TOT_AMOUNT3]) && zero(b.field[TOT_AMOUNT4]))
      mask = 0;
    if (s.number == SECTION_DRAWERS && !s.system && mask != 0) {
      if (DeclaredBlock(b) == 0) {
        mask &= static_cast<u8>(~(MASK_DECLARED | MASK_DIFFERENCE));
      } else {
        mask |= MASK_DECLARATION;
        if ((s.mask & MASK_START) != 0) mask |= MASK_START;
      }
    }

    if (printing && mask != 0) {
      if (s.range_mode != 0 && !s.dept_heading) s.dept_heading = PrintDeptRange() != 0;
      headings(s);
      if (s.number == SECTION_TOTAL_SALES &&
          (s.breakdown == CLERK_BREAKDOWN || s.breakdown == SALPER_BREAKDOWN))
        TransactionTime(s.breakdown == CLERK_BREAKDOWN ? 11 : 12);
      const bool ftp = ftp_user_report();
      if (sends_records() && !ftp) {
        SetupComHeader(s.number);
        record_key(s.number);
      }
      PrintSectionTotal();
      u8 custom = 0;
      special_lines(s, read, b, mask, custom);
      const bool profit = CheckProfit(0, mask, b) != 0;
      s.profit = s.profit || profit;
      if (profit)
        CheckProfit(1, mask, b);
      else
        print_block(s, mask, b, custom);
      if (s.number == SECTION_DRAWERS && !s.system) CashDeclaration(2);
      if (plu_section(s.number)) ReportPluInfo(0);
      if (s.comparison && (mask & MASK_AMOUNT) != 0)
        PrintComparison(b.field[TOT_AMOUNT], s.sum.field[TOT_AMOUNT]);
      if (ftp) {
        // The export record takes quantity and amount from the item registers.
        u8 registers[WM_ItemRegisters.size];
        WM_ItemRegisters.store(registers);
        WM_SaleRegs.set(TOT_QUANTITY, b.field[TOT_QUANTITY]);
        WM_SaleRegs.set(TOT_AMOUNT, b.field[TOT_AMOUNT]);
        FTP_ACNielsen();
        WM_ItemRegisters.load(registers);
        SendReportData();
      } else if (sends_records()) {
        if (s.number == SECTION_TAXES || s.number == SECTION_DRAWERS ||
            s.number == SECTION_BAL_FUNCTIONS) {
          CopyTotalComBuf(mask, b.field);
        } else if (profit) {
          CheckProfit(2, mask, b);
        } else {
          CopyTotalComBuf(s.mask, b.field);
        }
        if (plu_section(s.number)) ReportPluInfo(1);
        SendReportData();
      }
    }

    if (sum && !(read && counting_drawer(s.number))) {
      add_to_sum(s.sum, b, drawer_sum_skip(s.number));
      s.summed = std::min(s.summed + 1, 2);
    }
    if (printing && s.cleared && no_error()) clear_block(s, b, as_read);
    if (!go_on(s)) break;
  }
}

// "*SECTION TOTAL*" of the records summed, without the counter.
void print_section_sum(Section& s) {
  if (!s.file || s.summed == 0) return;
  u8 mask = (s.flags & REP_PRINT_ALL) != 0 ? s.mask : CheckActiveTotal(s.mask, s.sum);
  if (s.profit) mask |= MASK_PROFIT;
  mask &= static_cast<u8>(~(MASK_COUNTER | drawer_sum_skip(s.number)));
  RepoCharLine('-');
  OutPutStr("*SECTION TOTAL*");
  s.headed = true;
  if (s.profit)
    CheckProfit(1, mask, s.sum);
  else
    PrintTotal(mask, s.sum);
  if (sends_records()) {
    SetupComHeader(s.number);
    CopyEmptyComBuf();
    CopyStrComBuf("*SECTION TOTAL*");
    CopyTotalComBuf(mask, s.sum.field);
    SendReportData();
  }
}

// One run of the instance in work (for one department of the per-department passes).
void run_instance(Section& s) {
  if (s.section_total || s.comparison) {
    s.sum = TotalBlock{};
    s.summed = 0;
  }
  s.dept_heading = false;
  if (s.number == SECTION_CLERK_TIME) {
    if (ClerkTime(2, s.done) != 0) s.found = true;
    return;
  }
  if (s.comparison) walk_records(s, false);
  if (no_error()) walk_records(s, true);
  if (s.number == SECTION_BAL_FUNCTIONS && Option(OPT_DIRECT_SALE_LINE) && !in_sale() && !s.mode_c)
    PrintDirectTotal();
  if (s.section_total && no_error()) print_section_sum(s);
}

// The instance with the department passes of a department range.
void run_departments(Section& s, bool passes, u16 first, u16 last) {
  if (!passes) {
    run_instance(s);
    return;
  }
  for (u16 current = first;;) {
    WM_RepDeptFirst.set(current);
    WM_RepDeptLast.set(current);
    next_dept = 0;
    run_instance(s);
    if (!no_error() || next_dept == 0 || next_dept > last || current >= last) break;
    current = next_dept;
  }
}

}  // namespace

int PrintSectionReport(int* state) {
  Section s;
  s.number = WM_RepSection.get();
  s.flags = WM_RepFlags.get();
  s.system = (s.flags & REP_SYSTEM) != 0;
  s.link = s.system ? 0 : WM_RepLinkOption.get();
  s.cleared = (s.flags & (REP_Z | REP_MODE_C)) != 0;
  s.mode_c = (s.flags & REP_MODE_C) != 0;

  // A department range takes every PLU and sorts them by their departments.
  const u16 dept_first = WM_RepDeptFirst.get(), dept_last = WM_RepDeptLast.get();
  const bool passes = (s.link & REP_LINK_DEPT_PASSES) != 0 && plu_section(s.number);
  u16 pass_first = 0, pass_last = 0;
  if ((s.link & (REP_LINK_DEPT_RANGE | REP_LINK_DEPT_PASSES)) != 0 && plu_section(s.number)) {
    if (dept_last < dept_first) WM_RepDeptLast.set(dept_first);
    WM_RepRecord.set(0);
    WM_RepRecordLast.set(0);
    s.range_mode = passes ? 2 : 1;
    pass_first = dept_first != 0 ? dept_first : 1;
    pass_last = dept_last != 0 ? std::max(dept_last, pass_first) : AM_DeptCount.get();
  }
  auto restore_range = [&] {
    WM_RepDeptFirst.set(dept_first);
    WM_RepDeptLast.set(dept_last);
  };
  if (SetupSectionReport(0) == 0) {
    restore_range();
    return 0;
  }
  s.breakdown = WM_RepDimension.get();
  s.flags = WM_RepFlags.get();  // the clerk-time section may have asked for every clerk
  const RecordFile* f = SectionFile(s.number);
  s.file = f != nullptr && s.number != SECTION_PLU_STOCK;
  if (s.file) s.layout = RecordLayout(*f);
  s.file = s.layout != nullptr;
  if (s.file) {
    const u32 entry = std::min(WM_RepLayout.get(), LAYOUT_ENTRIES - 1);
    s.size = s.layout[2 * entry];
    s.mask = s.layout[2 * entry + 1];
  }
  s.first_record = WM_RepRecord.get();
  s.last_record = WM_RepRecordLast.get();
  s.done = s.system ? 0 : (state != nullptr ? *state : HEAD_PERIOD);
  if (s.system) {
    if (ReportStart(REPORT_SYSTEM) == 0) {
      restore_range();
      return 0;
    }
    const int later = HEAD_BREAKDOWN | HEAD_NEW_ARTICLES;
    const int skip = later | (s.number == SECTION_PLU_STOCK ? HEAD_PERIOD : 0);
    s.done = PrintSectionText(skip) & ~later;
    s.headed = true;
  }
  s.comparison =
      !s.system && !s.mode_c && (s.link & REP_LINK_COMPARISON) != 0 &&
      (WM_ReportMode.get() == 0 || WM_ReportMode.get() == 'B' || WM_ReportMode.get() == 'b');
  s.section_total = !s.mode_c && (s.flags & REP_SECTION_TOTAL) != 0;

  // The report reads every instance itself: no clerk, salesperson or zone is current.
  u8 clerk_copy[WM_ClerkRec.size], salper_copy[WM_SalPerRec.size], zones[4];
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  WM_ClerkRec.store(clerk_copy);
  WM_SalPerRec.store(salper_copy);
  for (int i = 0; i < 4; ++i) zones[i] = WM_Zones[static_cast<std::size_t>(i)];
  WM_ClerkNo.set(0);
  WM_SalPerNo.set(0);
  for (std::size_t i = 0; i < 4; ++i) WM_Zones[i] = 0;
  const u16 selection = PrinterSelection.get();
  if (!Option(s.cleared ? OPT_Z_REPORT_EJOURNAL : OPT_X_REPORT_EJOURNAL))
    PrinterSelection.set(static_cast<u16>(selection & ~PRN_EJOURNAL));
  if (s.system && !in_sale()) WM_RepTotalSales[0] = REP_SUM_UNSET;

  const u16 first = WM_RepRangeStart.get(), last = WM_RepRangeEnd.get();
  const u32 totals = WM_RepTotals.get();
  for (u32 i = first; i <= last && no_error(); ++i) {
    WM_RepRangeStart.set(static_cast<u16>(i));
    if (s.file) WM_RepTotals.set(totals + (i - 1) * s.size);
    if ((s.flags & REP_ALL_CLERKS) != 0 && s.breakdown == CLERK_BREAKDOWN) {
      WM_ClerkNo.set(static_cast<u16>(i));
      const bool skipped = ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_SKIPPED) != 0;
      WM_ClerkNo.set(0);
      if (skipped) continue;
    }
    if ((s.flags & REP_INSTANCE) == 0) s.done &= ~HEAD_BREAKDOWN;
    run_departments(s, passes, pass_first, pass_last);
  }
  WM_RepRangeStart.set(first);
  WM_RepTotals.set(totals);
  WM_RepRecord.set(s.first_record);
  restore_range();

  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  WM_ClerkRec.load(clerk_copy);
  WM_SalPerRec.load(salper_copy);
  for (std::size_t i = 0; i < 4; ++i) WM_Zones[i] = zones[i];
  PrinterSelection.set(selection);
  if (s.headed) RepoCharLine('=');
  // A report asked remotely has its error printed by the ticket's end.
  if (!no_error() && IsRemoteReport() == 0) print_error_text();
  if (s.system) ReportEnd();
  if (state != nullptr) *state = s.done;
  return s.found && no_error() ? 1 : 0;
}

// --- The lines of a record --------------------------------------------------------------------

void PrintSectionTotal() {
  const int section = WM_RepSection.get();
  const bool sends = sends_records() && !ftp_user_report();
  const bool read = read_record(section);
  if (plu_section(section)) {
    PrintPluNumber(0);
    const std::string first = text_of(reinterpret_cast<const char*>(WM_PluName.ptr()));
    const std::string second = text_of(reinterpret_cast<const char*>(WM_PluName2.ptr()));
    OutPutStr((Option(OPT_SECOND_NAME) && !second.empty() ? second : first).c_str());
    if (sends) {
      CopyStrComBuf(first.c_str());
      if (Option(OPT_REPORT_BOTH_NAMES) && !second.empty()) CopyStrComBuf(second.c_str());
    }
    return;
  }
  const RecordFile* f = SectionFile(section);
  std::string name = f != nullptr ? stored_name(*f, WM_RepRecord.get()) : "";
  if (read && section == SECTION_TAXES && (WM_TaxStatus.get() & TAX_EXEMPT) == 0 &&
      WM_TaxRate.get() != 0) {
    char rate[32];
    Bcd r;
    DWordBcd(r, WM_TaxRate.get());
    r.b[0] = SHARE_DECIMALS;
    GetPercentageStr(rate, r, nullptr);
    name += std::string(" ") + rate;
  }
  if (read && section == SECTION_ITEMIZERS && WM_RepDimension.get() == CLERK_BREAKDOWN &&
      (WM_STlzrStatus.get() & (STLZR_CLERK_VALUE | STLZR_VALUE | STLZR_PLAIN)) ==
          (STLZR_CLERK_VALUE | STLZR_VALUE) &&
      (AM_ClerkOption.get() & CLERK_OPT_VALUE) != 0) {
    // The itemizer of a clerk's value (a commission, say) works with that clerk's value.
    const u16 current = WM_ClerkNo.get();
    u8 copy[WM_ClerkRec.size];
    WM_ClerkRec.store(copy);
    WM_ClerkNo.set(WM_RepRangeStart.get());
    if (ReadClerk() != 0) WM_STlzrRate.set(WM_ClerkValue.get());
    WM_ClerkNo.set(current);
    WM_ClerkRec.load(copy);
  }
  OutPutStr(name.c_str());
  if (sends) CopyStrComBuf(name.c_str());
}

int CheckDeptRange(int mode) {
  if (mode == 0) return 1;
  WM_PluNo.set(WM_RepRecord.get());
  if (ReadPlu() == 0) return 0;
  const u16 dept = plu_department();
  const u16 current = WM_RepDeptFirst.get();
  if (mode == 2) {
    if (dept > current && (next_dept == 0 || dept < next_dept)) next_dept = dept;
    return dept == current ? 1 : 0;
  }
  return dept >= current && dept <= WM_RepDeptLast.get() ? 1 : 0;
}

int PrintDeptRange() {
  const u16 first = WM_RepDeptFirst.get(), last = WM_RepDeptLast.get();
  const std::string name = stored_name(DeptFile, first);
  if (first == 0 || first > AM_DeptCount.get()) return 0;
  OutPutStr(name.c_str());
  SendReportInfo(INFO_FIRST_DEPT, name.c_str());
  if (last != first && last <= AM_DeptCount.get()) {
    const std::string last_name = stored_name(DeptFile, last);
    OutPutStr(last_name.c_str());
    SendReportInfo(INFO_LAST_DEPT, last_name.c_str());
  }
  RepoCharLine('=');
  return 1;
}

void ReportPluInfo(int to_link) {
  const int section = WM_RepSection.get();
  if (!plu_section(section)) return;
  const bool link = to_link != 0;
  if (link && (!sends_records() || ftp_user_report())) return;
  if (section == SECTION_PLUS && AM_PluStockLayout.get() != 0 && Option(OPT_REPORT_STOCK) &&
      (WM_RepFlags.get() & REP_CONSOLIDATED) == 0) {
    ReadPluInventory();
    const Bcd stock = WM_PluStock.get(0);
    const bool stock_link = (stock.b[1] & 0x0F) == STOCK_LINK;
    if (link)
      stock_link ? CopyEmptyComBuf() : CopyQtyComBuf(1, stock);
    else if (!stock_link)
      OutPut(&stock, "InvQty", nullptr);
  }
  const u16 dept = WM_PluDept.get();
  if (link && Option(OPT_REPORT_PLU_DEPT_NUMBER)) {
    CopyWordComBuf(dept);
  } else if (Option(OPT_REPORT_PLU_DEPT)) {
    const std::string name = stored_name(DeptFile, dept);
    link ? CopyStrComBuf(name.c_str()) : static_cast<void>(OutPutStr(name.c_str()));
  }
  if (AM_PluCostWidth.get() != 0) {
    const Bcd cost = PluAmount(WM_PluCost.get(), WM_PluCostOver.get());
    link ? CopyAmtComBuf(1, cost) : static_cast<void>(OutPut(nullptr, "Cost", &cost));
  }
  const int prices = std::min<int>(AM_PluPriceCount.get(), WM_PLU_PRICES);
  for (int i = 0; i < prices; ++i) {
    const Bcd price = PluAmount(WM_PluPrice.get(static_cast<std::size_t>(i)),
                                WM_PluPriceOver[static_cast<std::size_t>(i)]);
    if (link) {
      CopyAmtComBuf(1, price);
      continue;
    }
    const std::string caption = i == 0 ? "Price" : "Price " + std::to_string(i + 1);
    OutPut(nullptr, caption.c_str(), &price);
  }
}

int CheckProfit(int mode, u8& mask, TotalBlock& block) {
  const int section = WM_RepSection.get();
  if (AM_PluCostWidth.get() == 0 || (WM_RepFlags.get() & REP_PROFIT) == 0) return 0;
  if (section != SECTION_PLUS && !(section == SECTION_DEPTS && (mask & MASK_COST) != 0)) return 0;
  Bcd& amount = block.field[TOT_AMOUNT];
  Bcd& tax = block.field[TOT_AMOUNT4];
  Bcd& cost = block.field[TOT_AMOUNT5];
  switch (mode) {
    case 0: {
      u16 dept = static_cast<u16>(WM_RepRecord.get());
      if (section == SECTION_PLUS) {
        WM_PluNo.set(WM_RepRecord.get());
        if (ReadPlu() == 0) return 0;
        dept = WM_PluDept.get();
        if (zero(cost)) {
          cost = PluAmount(WM_PluCost.get(), WM_PluCostOver.get());
          BcdAmtMultiply(cost, without_mark(block.field[TOT_QUANTITY]));
        }
      }
      WM_DeptNo.set(dept);
      if (ReadDept() != 0) {
        // The department's first tax, when it is included in the prices.
        const u8 taxes = WM_DeptTax.get();
        for (int t = 1; t <= TAX_REGISTERS; ++t) {
          if ((taxes & (1u << (t - 1))) == 0) continue;
          WM_TaxNo.set(static_cast<u8>(t));
          if (ReadTax() != 0 && (WM_TaxStatus.get() & (TAX_EXEMPT | TAX_ADD_ON)) == 0) {
            tax = without_mark(amount);
            GetTax(tax);
          }
          break;
        }
      }
      mask |= MASK_PROFIT;
      return 1;
    }
    case 1:
    case 2: {
      Bcd net = without_mark(amount);
      BcdSub(net, tax);
      Bcd profit = net;
      BcdSub(profit, cost);
      Bcd ratio = profit;
      BcdDivide(ratio, net, SHARE_DECIMALS);
      BcdRound(ratio, SHARE_DECIMALS);
      ratio.b[0] = static_cast<u8>((ratio.b[0] & BCD_SIGN) | PERCENT_DECIMALS);
      if (mode == 1) {
        PrintTotal(static_cast<u8>(mask | MASK_PROFIT), block);
        OutPut(nullptr, "Profit", &profit);
        OutPut(&ratio, "Profit Ratio", nullptr);
      } else {
        CopyTotalComBuf(static_cast<u8>(mask | MASK_PROFIT), block.field);
        CopyAmtComBuf(1, profit);
        CopyQtyComBuf(1, ratio);
      }
      return 1;
    }
    default:
      return 0;
  }
}

void PrintComparison(const Bcd& amount, const Bcd& total) {
  if (zero(total)) return;
  Bcd share = without_mark(amount);
  BcdDivide(share, total, SHARE_DECIMALS);
  BcdRound(share, SHARE_DECIMALS);
  // A share of 4 decimals is a percentage of 2.
  share.b[0] = static_cast<u8>((share.b[0] & BCD_SIGN) | PERCENT_DECIMALS);
  OutPut(&share, "%Comparsion", nullptr);
}

void PrintDirectTotal() {
  if (WM_RepTotalSales[0] == REP_SUM_UNSET) return;
  TotalBlock b{};
  Bcd direct = LoadBcd(WM_RepTotalSales);
  for (std::size_t k = 0; k < WM_RepBalFSums.count; ++k) BcdSub(direct, WM_RepBalFSums.get(k));
  b.field[TOT_AMOUNT] = direct;
  OutPutStr("Direct Sale");
  PrintTotal(MASK_AMOUNT, b);
  if (sends_records()) {
    SetupComHeader(WM_RepSection.get());
    CopyEmptyComBuf();
    CopyStrComBuf("Direct Sale");
    CopyTotalComBuf(MASK_AMOUNT, b.field);
    SendReportData();
  }
}

// --- The report counters ----------------------------------------------------------------------

void PrintReportCounter(int kind, int backup, u8* info) {
  const bool x = kind == COUNTER_X_LINE;
  const u16 flags = WM_RepFlags.get();
  const bool system = (flags & REP_SYSTEM) != 0;
  const u32 at = x ? INFO_COUNTERS_X : INFO_COUNTERS_Z;
  u32 counter = RWCounter(0, x ? COUNTER_X : COUNTER_Z, 0);
  u16 own = x ? WM_ReportXCounter.get() : WM_ReportZCounter.get();
  if (backup == 2 && info != nullptr) {
    counter = LoadLe<u32>(info + at);
    own = LoadLe<u16>(info + at + INFO_OWN_COUNTER);
  } else if (backup == 1 && info != nullptr) {
    StoreLe<u32>(info + at, counter);
    StoreLe<u16>(info + at + INFO_OWN_COUNTER, own);
  }
  char digits[24];
  if (!system && Option(OPT_USER_REPORT_COUNTERS))
    std::snprintf(digits, sizeof digits, "%04u", own % 10000u);
  else if (!system && !Option(OPT_NO_USER_COUNTER))
    std::snprintf(digits, sizeof digits, "%06u-%04u", counter % 1000000u, own % 10000u);
  else
    std::snprintf(digits, sizeof digits, "%06u", counter % 1000000u);
  const std::string caption(x ? "X-Counter" : "Z-Counter");
  std::string line = caption;
  line.resize(COUNTER_CAPTION, ' ');
  line += std::string(":") + digits;

  const u16 sel = PrinterSelection.get();
  const u16 narrow = narrow_printers(sel);
  const bool text_journal =
      (sel & PRN_EJOURNAL) != 0 && (AM_EJournalOptions.get() & JOURNAL_BINARY) == 0;
  line_on(static_cast<u16>(sel & ~(narrow | (text_journal ? PRN_EJOURNAL : 0))), line);
  if (narrow != 0) line_on(static_cast<u16>((sel & SEL_STYLE) | narrow), caption + ":" + digits);
  if (text_journal) {
    const u8 mode = WM_ReportMode.get();
    const char letter = mode != 0                   ? static_cast<char>(mode)
                        : (flags & REP_MODE_C) != 0 ? 'C'
                        : (flags & REP_Z) != 0      ? 'Z'
                                                    : 'X';
    line_on(static_cast<u16>((sel & SEL_STYLE) | PRN_EJOURNAL), std::string(1, letter) + line);
  }
  if (sends_records() && !ftp_user_report() && WM_RepSection.get() != SECTION_JOURNAL_EXPORT) {
    SetupComHeader(0);
    CopyWordComBuf(x ? RECORD_COUNTER_X : RECORD_COUNTER_Z);
    CopyStrComBuf(line.c_str());
    CopyDWordComBuf(counter);
    if (!system) CopyWordComBuf(own);
    SendReportData();
  }
}
