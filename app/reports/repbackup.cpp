// The backup periods of the reports and the drawers' start amount (see repbackup.h).
#include "app/reports/repbackup.h"

#include <cstring>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/recfile.h"
#include "app/engine/tbuffer.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"

namespace {

constexpr int SECTION_DRAWERS = 7;
constexpr int PERIOD_1 = 0, PERIOD_2 = 1, PERIOD_3 = 2, PERIOD_4 = 3;
// Fields of a drawer's block: declared cash (amount 2), difference (amount 3) and the start
// amount (amount 4).
constexpr u8 MASK_DECLARED = 0x30, MASK_START_AMOUNT = 0x70;

constexpr u32 COUNTER_SIZE = 4;
constexpr u32 INFO_AREA = REPORT_INFO_SIZE * REPORT_INFO_SLOTS;  // one user report's slots
constexpr u32 INFO_STEP = 60;  // between the slots of two user reports
// The date of the Z at byte 0; the fields of the receipt-number record from the register to
// the salesperson at 9, up to the counters.
constexpr u32 INFO_DATE = 0, INFO_HEAD = 9;
constexpr u32 HEAD_FIRST = TRec_HeadRegister.offset;
constexpr u32 HEAD_SIZE = TRec_HeadSalPer.offset + TRec_HeadSalPer.size - HEAD_FIRST;
static_assert(INFO_HEAD + HEAD_SIZE == REPORT_INFO_COUNTERS);
static_assert(TRec_DateTime.size == TIMEDATE_SIZE);

bool two_periods() {
  return (AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) != 0;
}

void set_widths(int period) {
  const u8* w = AM_PeriodWidths.ptr() + 4 * period;
  WM_CntWidth.set(w[0]);
  WM_QtyWidth.set(w[1]);
  WM_AmtWidth.set(w[2]);
}

// The layout entry (size and mask) of period p for the selection's breakdown.
const u8* layout_entry(int period) {
  const RecordFile* f = SectionFile(WM_RepSection.get());
  const u8* layout = f != nullptr ? RecordLayout(*f) : nullptr;
  if (layout == nullptr || period < 0 || period >= TOTAL_PERIODS) return nullptr;
  const int d = WM_RepDimension.get();
  if (d >= TOTAL_BREAKDOWNS) return nullptr;
  return layout + 2 * (TOTAL_BREAKDOWNS * period + d);
}

u8 mask_of(int period) {
  const u8* e = layout_entry(period);
  return e != nullptr ? e[1] : 0;
}

// The block of `period` of the record being reported: its place and what it holds.
struct Place {
  u32 at = 0;
  u8 mask = 0;
};
bool place_of(int period, Place& p) {
  const u32 record = ReportRecordNumber();
  if (record == 0 || BackupOffset(period, record - 1) == 0) return false;
  p.at = DataOffset;
  p.mask = mask_of(period);
  return true;
}

bool read_block(int period, const Place& p, TotalBlock& b) {
  set_widths(period);
  DataOffset = p.at;
  return ReadTotal(p.mask, b) != 0;
}

void write_block(int period, const Place& p, const TotalBlock& b) {
  set_widths(period);
  DataOffset = p.at;
  WriteTotal(p.mask, b);
}

void clear_block(const Place& p) {
  const u8 inactive = 0;
  DataOffset = p.at;
  WriteData(&inactive, 1);
}

Bcd without_mark(const Bcd& x) {
  Bcd v = x;
  v.b[0] = static_cast<u8>(v.b[0] & ~TOTAL_COUNTED);
  return v;
}

// b += a, field by field; the counter as a number, then marked counted.
void add_block(TotalBlock& b, const TotalBlock& a) {
  for (int i = 0; i < TOTAL_FIELDS; ++i) {
    Bcd sum = without_mark(b.field[i]);
    BcdAdd(sum, without_mark(a.field[i]));
    b.field[i] = sum;
  }
  b.field[TOT_COUNTER].b[0] = static_cast<u8>(b.field[TOT_COUNTER].b[0] | TOTAL_COUNTED);
}

// The lowest base of a file of the data memory (no file lies before it).
u32 first_file_base() {
  u32 lowest = DATA_MEM_SIZE;
  for (std::size_t f = 0; f < AM_FileBase.count; ++f) {
    const u32 base = AM_FileBase.get(f);
    if (base != 0 && base < lowest) lowest = base;
  }
  return lowest;
}

// The data-memory offset of the information slots of the current user report; false when
// they would not lie between the counters (and grand totals) and the first file.
bool info_place(u32& at) {
  const u32 report = WM_ReportNo.get();
  if (report == 0 || report > AM_ReportCount.get()) return false;
  at = AM_CounterCount.get() * COUNTER_SIZE + INFO_STEP * (report - 1);
  if ((AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) != 0) at += NRGT_SIZE;
  const u32 used = AM_DataMemSize.get();
  const u32 end = at + INFO_AREA;
  return end <= first_file_base() && (used == 0 || end <= used);
}

}  // namespace

int BackupOffset(int period, u32 index) {
  const RecordFile* f = SectionFile(WM_RepSection.get());
  const u8* e = layout_entry(period);
  if (f == nullptr || e == nullptr || e[0] == 0 || !RecordFileConsistent(*f)) return 0;
  if (index >= RecordCount(*f)) return 0;
  const int d = WM_RepDimension.get();
  const u32 instances = BreakdownCount(d);
  const u32 instance = WM_RepRangeStart.get() != 0 ? WM_RepRangeStart.get() : 1;
  if (instance > instances) return 0;
  const u8* layout = RecordLayout(*f);
  u32 at = RecordFileBase(*f) + RecordStride(*f) * index + RecordTotalsOffset(*f);
  for (int entry = 0; entry < TOTAL_BREAKDOWNS * period + d; ++entry)
    at += layout[2 * entry] * BreakdownCount(entry % TOTAL_BREAKDOWNS);
  DataOffset = at + (instance - 1) * e[0];
  return 1;
}

int BackupTotal(int keep) {
  if (!two_periods() || (WM_RepFlags.get() & REP_SYSTEM) != 0 || WM_RepPeriod.get() != PERIOD_1)
    return 0;
  u8 selection[WM_RepSelect.size];
  WM_RepSelect.store(selection);
  TotalBlock kept{};
  if (keep != 0)
    for (int i = 0; i < TOTAL_FIELDS; ++i)
      kept.field[i] = WM_SaleRegs.get(static_cast<std::size_t>(i));

  Place p3, p4;
  if (place_of(PERIOD_3, p3)) {
    TotalBlock b3, b4;
    if (read_block(PERIOD_3, p3, b3) && place_of(PERIOD_4, p4)) {
      if (read_block(PERIOD_4, p4, b4))
        add_block(b4, b3);
      else
        b4 = b3;
      write_block(PERIOD_4, p4, b4);
    }
    if (keep != 0)
      write_block(PERIOD_3, p3, kept);
    else
      clear_block(p3);
  }
  WM_RepSelect.load(selection);

  Place p1, p2;
  if (keep != 0 && WM_RepSection.get() == SECTION_DRAWERS && place_of(PERIOD_1, p1) &&
      (p1.mask & MASK_DECLARED) == MASK_DECLARED) {
    // The drawer starts the next day with the cash declared: only that is left in period 1.
    TotalBlock start{};
    start.field[TOT_AMOUNT] = kept.field[TOT_AMOUNT2];
    write_block(PERIOD_1, p1, start);
    if (place_of(PERIOD_2, p2) && (p2.mask & MASK_DECLARED) == MASK_DECLARED) {
      TotalBlock b2;
      read_block(PERIOD_2, p2, b2);
      BcdAdd(b2.field[TOT_AMOUNT2], kept.field[TOT_AMOUNT2]);
      BcdAdd(b2.field[TOT_AMOUNT3], kept.field[TOT_AMOUNT3]);
      write_block(PERIOD_2, p2, b2);
    }
  }
  WM_RepSelect.load(selection);
  set_widths(PERIOD_1);
  return 1;
}

int RW_RepoBackup(int mode, u8* info) {
  u32 at = 0;
  if (!two_periods() || info == nullptr || !info_place(at)) return 0;
  switch (mode) {
    case 0: {
      u8 date[TREC_SIZE], record[TREC_SIZE];
      TicketInfoRecords(0, date, record);
      TRec_DateTime.store(date, info + INFO_DATE);
      info[TIMEDATE_SIZE] = 0;
      std::memcpy(info + INFO_HEAD, record + HEAD_FIRST, HEAD_SIZE);
      u8 first[REPORT_INFO_SIZE];
      DataOffset = at;
      ReadData(first, REPORT_INFO_SIZE);
      WriteData(first, REPORT_INFO_SIZE);
      DataOffset = at;
      WriteData(info, REPORT_INFO_SIZE);
      return 1;
    }
    case 1: {
      const int period = WM_RepPeriod.get();
      if (period != PERIOD_3 && period != PERIOD_4) return 0;
      DataOffset = at + REPORT_INFO_SIZE * static_cast<u32>(period - PERIOD_3);
      ReadData(info, REPORT_INFO_SIZE);
      return 1;
    }
    case 2: {
      u8 date[TREC_SIZE] = {}, record[TREC_SIZE] = {};
      TRecSetCode(date, TREC_DATE);
      TRec_DateTime.load(date, info + INFO_DATE);
      std::memcpy(record + HEAD_FIRST, info + INFO_HEAD, HEAD_SIZE);
      TRecSetCode(record, TREC_HEADER);
      PrintInfo(1, date, record);
      return 1;
    }
    default:
      return 0;
  }
}

u32 RepoBackupReceipt(const u8* info) {
  u8 record[TREC_SIZE] = {};
  std::memcpy(record + HEAD_FIRST, info + INFO_HEAD, HEAD_SIZE);
  const u32 high = TRec_HeadNumberHigh.get(record) & ~TREC_HEAD_NOT_PRINTED & 0xFF;
  return high << 16 | TRec_HeadNumberLow.get(record);
}

int DrawerBackup(const TotalBlock& printed) {
  const u16 flags = WM_RepFlags.get();
  if (WM_RepSection.get() != SECTION_DRAWERS || (flags & (REP_Z | REP_MODE_C)) == 0 ||
      WM_RepPeriod.get() != PERIOD_1 || WM_RepDimension.get() != 0)
    return 0;
  Place p;
  if (!place_of(PERIOD_1, p) || (p.mask & MASK_START_AMOUNT) != MASK_START_AMOUNT) return 0;
  // What the Z printed is cleared; the cash declared, as the report showed it, stays in the
  // drawer as the start amount.
  TotalBlock start{};
  start.field[TOT_AMOUNT4] = without_mark(printed.field[TOT_AMOUNT2]);
  write_block(PERIOD_1, p, start);
  return 1;
}
