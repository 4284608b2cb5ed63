// The FTP store: a ring of fixed-size records in program file 54 that sums the register's
// sales per period (an hour, one transaction, or the time between two uploads, by FtpFormat)
// for the FTP report. The byte layout is in app/core/ftprec.h; it is a stored format.
#include "app/comm/ftpstore.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/currency.h"
#include "app/files/tax.h"

u32 FTP_date = 0;
u16 FTP_count = 0;

u32 FtpReadU32(u32 at) {
  DataOffset = at;
  return ReadDataU32();
}
u16 FtpReadU16(u32 at) {
  DataOffset = at;
  return ReadDataU16();
}
void FtpWriteU32(u32 at, u32 v) {
  DataOffset = at;
  WriteDataU32(v);
}
void FtpWriteU16(u32 at, u16 v) {
  DataOffset = at;
  WriteDataU16(v);
}
void FtpWriteU8(u32 at, u8 v) {
  DataOffset = at;
  WriteData(&v, 1);
}

namespace {

constexpr u32 HOUR = 3600, DAY = 86400, MINUTE = 60;
constexpr long long STORED_MAX = 0x7FFFFFFF;  // magnitude of a signed field
constexpr long long AMOUNT_MAX = 0xFFFFFFFF;  // magnitude of the record amount
// The sale work registers of the tender totals: the first tender (the record amount), the
// second, and the rest.
constexpr std::size_t REG_A = 2, REG_B = 4, REG_C = 5;

u8 layout() {
  return AM_FtpStoreLayout.get();
}
bool has(u8 bit) {
  return (layout() & bit) != 0;
}
int format() {
  return Param(P_FISCAL_TYPE);
}
// The taxes whose amounts a record keeps: those of the mask up to the tax count; the sale
// keeps amounts of eight taxes at most.
int kept_tax_count() {
  return std::min<int>(AM_TaxCount.get(), TAX_REGISTERS);
}
bool tax_kept(int tax) {
  return tax >= 1 && tax <= kept_tax_count() && (AM_FtpTaxMask.get() & (1u << (tax - 1))) != 0;
}

u32 shape_fields_size() {
  return FtpRecordGroupsSize();
}
u32 shape_lead() {
  return FtpStoreHeaderSize();
}
const RecordShape kFtpShape{shape_fields_size, nullptr, nullptr, nullptr, shape_lead};
// Count at AM 4526, record size at AM 4528; the store has no names and no totals.
constexpr DescForm FTP_DESC{2, NO_DESC_FIELD, 2, 2, NO_DESC_FIELD, NO_DESC_FIELD};

// Offsets of the optional groups inside a record.
u32 second_at() {
  return FTPREC_HEAD_SIZE + (has(FTP_LAYOUT_NUMBERS) ? FTPREC_NUMBERS_SIZE : 0);
}
u32 tenders_at() {
  return second_at() + (has(FTP_LAYOUT_SECOND) ? FTPREC_SECOND_SIZE : 0);
}
u32 taxes_at() {
  return tenders_at() + (has(FTP_LAYOUT_TENDERS) ? FTPREC_TENDERS_SIZE : 0);
}
// Offset of the amount of kept tax `tax` (tax_kept(tax) holds).
u32 tax_at(int tax) {
  u32 at = taxes_at();
  for (int t = 1; t < tax; ++t)
    if (tax_kept(t)) at += FTPREC_TAX_SIZE;
  return at;
}

// A Bcd amount in the smallest currency unit as a signed number.
long long signed_of(const Bcd& a) {
  const long long v = BcdDWord(a);
  return BcdIsNegative(a) ? -v : v;
}
long long clamp(long long v, long long max) {
  return std::clamp(v, -max, max);
}

u32 now() {
  return MakeSeconds(WM_NowTimeDate.ptr());
}
// The stamp of the hour of `t`: its end less one minute (10:15 gives 10:59:00).
u32 hour_stamp(u32 t) {
  return (t + HOUR - 1) / HOUR * HOUR - MINUTE;
}

// The registers and tender numbers that FTP_GetTenderTotal leaves for event 2.
u8 tender_number[3];

// The first buffer record of the transaction: the items of a guest check begin at record 3,
// else at the record held in the third header record.
int first_record() {
  const u16 bill = WM_BillCounter.get();
  if (WM_TicketBalKind.get() != 0 && bill != 0 && bill != 0xFFFF) return TBUF_FIRST_ITEM;
  return std::max<int>(WM_SeatFirstRec.get(), TBUF_FIRST_ITEM);
}
bool voided(const u8* rec) {
  return (TRec_Flags.get(rec) & TREC_FLAG_VOIDED) != 0;
}
// The type (low four bits of the type word) of correction `n`; the correction in work is
// kept.
u8 correction_type(int n) {
  u8 saved[WM_CorrWork.size];
  std::memcpy(saved, WM_CorrWork.ptr(), sizeof saved);
  WM_CorrNo.set(static_cast<u8>(n));
  const u8 type = ReadCorr() != 0 ? static_cast<u8>(WM_CorrType.get() & CORR_TYPE_BITS) : 0xFF;
  std::memcpy(WM_CorrWork.ptr(), saved, sizeof saved);
  return type;
}
// The correction of the transaction from `from` on that cancels it (type 3) or takes it back
// (type 4); 0 for none.
u8 transaction_correction(int from) {
  u8 found = 0;
  for (int i = from; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (!TRecInRange(code, CODE_CORR_BASE)) continue;
    const u8 type = correction_type(code - CODE_CORR_BASE);
    if (type == CORR_CANCEL) return CORR_CANCEL;
    if (type == CORR_NEXT_SALE) found = CORR_NEXT_SALE;
  }
  return found;
}

struct Header {
  u32 time = 0;
  u16 count = 0;
  u32 amount = 0;
  long long value() const { return (count & FTPREC_NEGATIVE) ? -(long long)amount : amount; }
};
Header read_header(u32 at) {
  Header h;
  h.time = FtpReadU32(at + FTPREC_TIME);
  h.count = FtpReadU16(at + FTPREC_COUNT);
  h.amount = FtpReadU32(at + FTPREC_AMOUNT);
  return h;
}
void write_header(u32 at, const Header& h) {
  FtpWriteU32(at + FTPREC_TIME, h.time);
  FtpWriteU16(at + FTPREC_COUNT, h.count);
  FtpWriteU32(at + FTPREC_AMOUNT, h.amount);
}
void zero_record(u32 at) {
  static const u8 zeros[256] = {};
  DataOffset = at;
  for (u32 left = AM_FtpRecSize.get(); left > 0;) {
    const u16 chunk = static_cast<u16>(std::min<u32>(left, sizeof zeros));
    WriteData(zeros, chunk);
    left -= chunk;
  }
}
u16 next_sequence(u16 s) {
  return s >= FTP_SEQUENCE_MAX ? 1 : static_cast<u16>(s + 1);
}
u32 day_of(u32 t) {
  return t / DAY;
}

// Events 0, 1, 2 and 10 (see UpdateFTP).
u16 book(int event) {
  const int fmt = format();
  const u16 capacity = AM_FtpStoreCount.get();
  FtpStoreHead sh;
  FtpReadHead(sh);
  const u32 t = now();
  const u32 stamp = hour_stamp(t);
  const bool hourly = fmt == 0 || fmt == 4 || fmt == 7 || fmt == 10 || fmt == 11;
  const bool by_upload = fmt == 1 || fmt == 2 || fmt == 3 || fmt == 6 || fmt == 8 || fmt == 9;

  u32 at = sh.head != 0 ? FtpRecordOffset(sh.head) : 0;
  Header h = sh.head != 0 ? read_header(at) : Header{};
  bool fresh = false;  // a new record begins
  u32 fresh_time = 0;
  bool raise_day = false;  // format 11: the new record opens a new day

  if (event == 10) {
    if (by_upload) {
      if (sh.head == 0 || h.time != 0) return 0;
      if ((fmt == 2 || fmt == 8 || fmt == 9) && (h.count & FTPREC_EVENTS) == 0) return 0;
      // Close the open record, then open the next one at once.
      h.time = t;
      h.count = static_cast<u16>(h.count & ~FTPREC_SENT);
      write_header(at, h);
      if (has(FTP_LAYOUT_NUMBERS)) {
        sh.sequence = next_sequence(sh.sequence);
        FtpWriteU16(at + FTPREC_SEQUENCE, sh.sequence);
        FtpWriteU32(at + FTPREC_LAST_RECEIPT, RWCounter(0, COUNTER_RECEIPT, 0));
      }
      fresh = true;
    } else if (fmt == 11) {
      if (sh.head != 0 && (t <= h.time + MINUTE || day_of(h.time) == day_of(t))) return 0;
      fresh = true;
      fresh_time = day_of(t) * DAY + HOUR - MINUTE;
      raise_day = true;
    } else {
      return 0;
    }
  } else if (fmt == 5) {
    fresh = true;
    fresh_time = t;
  } else if (hourly) {
    if (sh.head == 0 || t > h.time + MINUTE) {
      fresh = true;
      fresh_time = stamp;
      if (fmt == 11) raise_day = sh.head == 0 || day_of(stamp) != day_of(h.time);
    }
  } else if (by_upload) {
    fresh = sh.head == 0 || h.time != 0;
  } else {
    return 0;  // no record period for this format
  }

  // Format 0 does not wrap: a full store keeps adding to its last record, moved to this hour.
  if (fresh && fmt == 0 && sh.head >= capacity) {
    fresh = false;
    h.time = stamp;
  }

  // The amount of this event.
  long long delta = 0;
  if (event == 2) {
    delta = signed_of(WM_SaleRegs.get(REG_A));
    if (!(fmt == 11 && has(FTP_LAYOUT_TENDERS)))
      delta += signed_of(WM_SaleRegs.get(REG_B)) + signed_of(WM_SaleRegs.get(REG_C));
  } else if (event == 0 || event == 1) {
    delta = signed_of(LoadBcd(WM_SaleTotal));
    if (event == 1) delta = -delta;
  }
  // Format 0: an hour whose sum would pass MAXLONG goes on in a record of its own.
  if (!fresh && fmt == 0 && sh.head != 0 && sh.head < capacity &&
      std::abs(h.value() + delta) > AMOUNT_MAX) {
    fresh = true;
    fresh_time = h.time + HOUR;
  }

  if (raise_day) sh.sequence = next_sequence(sh.sequence);
  if (fresh) {
    sh.head = sh.head >= capacity ? 1 : static_cast<u16>(sh.head + 1);
    if (fmt != 0) {
      if (sh.tail == 0)
        sh.tail = 1;
      else if (sh.head == sh.tail)
        sh.tail = sh.tail >= capacity ? 1 : static_cast<u16>(sh.tail + 1);
    }
    at = FtpRecordOffset(sh.head);
    zero_record(at);
    h = Header{};
    h.time = fresh_time;
  }
  FtpWriteHead(sh);
  if (event == 10 && by_upload) return 1;  // the new open record stays empty

  const bool first = (h.count & FTPREC_EVENTS) == 0;
  long long amount = clamp(h.value() + delta, AMOUNT_MAX);
  bool negative = amount < 0;
  if (fmt == 5 && has(FTP_LAYOUT_TENDERS)) {
    // One record per transaction: the record amount is the first tender's.
    amount = signed_of(WM_SaleRegs.get(REG_A));
    negative = amount < 0;
  }
  h.amount = static_cast<u32>(negative ? -amount : amount);
  if (event == 10) {
    h.count = static_cast<u16>(h.count | FTPREC_SENT);
  } else {
    u16 events = static_cast<u16>(h.count & FTPREC_EVENTS);
    if (events < FTPREC_EVENTS) ++events;
    h.count = static_cast<u16>(events | (fmt == 11 ? 0 : h.count & FTPREC_SENT));
  }
  h.count = static_cast<u16>((h.count & ~FTPREC_NEGATIVE) | (negative ? FTPREC_NEGATIVE : 0));
  write_header(at, h);

  if (has(FTP_LAYOUT_NUMBERS) && (first || fresh)) {
    if (fmt == 11) FtpWriteU16(at + FTPREC_SEQUENCE, sh.sequence);
    if (event != 10) {
      const u32 receipt = RWCounter(0, COUNTER_RECEIPT, 0) + (fmt == 5 ? 0 : 1);
      FtpWriteU32(at + FTPREC_FIRST_RECEIPT, receipt);
    }
  }
  const int sign = event == 1 ? -1 : event == 10 ? 0 : 1;
  auto add_signed = [&](u32 field, long long value) {
    const long long before = first ? 0 : FtpSigned(FtpReadU32(field));
    FtpWriteU32(field, FtpStored(clamp(before + sign * value, STORED_MAX)));
  };
  if (has(FTP_LAYOUT_SECOND)) add_signed(at + second_at(), signed_of(LoadBcd(WM_SaleAmount4)));
  if (has(FTP_LAYOUT_TENDERS)) {
    const u32 g = at + tenders_at();
    if (fmt == 11) {
      FtpWriteU8(g + FTPREC_TENDER_A, 1);
      FtpWriteU8(g + FTPREC_TENDER_B, 2);
      FtpWriteU8(g + FTPREC_TENDER_C, static_cast<u8>(AM_TenderCount.get()));
      add_signed(g + FTPREC_AMOUNT_B, signed_of(WM_SaleRegs.get(REG_B)));
      add_signed(g + FTPREC_AMOUNT_C, signed_of(WM_SaleRegs.get(REG_C)));
    } else if (fmt == 5) {
      FtpWriteU8(g + FTPREC_TENDER_A, tender_number[0]);
      FtpWriteU32(g + FTPREC_AMOUNT_B,
                  FtpStored(clamp(signed_of(WM_SaleRegs.get(REG_B)), STORED_MAX)));
      FtpWriteU8(g + FTPREC_TENDER_B, tender_number[1]);
      FtpWriteU32(g + FTPREC_AMOUNT_C,
                  FtpStored(clamp(signed_of(WM_SaleRegs.get(REG_C)), STORED_MAX)));
      FtpWriteU8(g + FTPREC_TENDER_C, tender_number[2]);
    }
  }
  const u8 tax_no = WM_TaxNo.get();
  for (int tax = 1; tax <= kept_tax_count(); ++tax) {
    if (!tax_kept(tax)) continue;
    const u32 field = at + tax_at(tax);
    if (event == 10) {
      FtpWriteU32(field, 0);
      continue;
    }
    WM_TaxNo.set(static_cast<u8>(tax));
    Bcd amount_of_tax = ZERO;
    UpdateFTPTax(amount_of_tax);
    add_signed(field, signed_of(amount_of_tax));
  }
  WM_TaxNo.set(tax_no);
  return 1;
}

}  // namespace

const RecordFile FtpStoreFile{FILE_FTP_STORE, 4526, FTP_DESC, 0,         0, 0, 0,
                              nullptr,        0,    0,        &kFtpShape};

u32 FtpRecordGroupsSize() {
  u32 size = FTPREC_HEAD_SIZE;
  if (has(FTP_LAYOUT_NUMBERS)) size += FTPREC_NUMBERS_SIZE;
  if (has(FTP_LAYOUT_SECOND)) size += FTPREC_SECOND_SIZE;
  if (has(FTP_LAYOUT_TENDERS)) size += FTPREC_TENDERS_SIZE;
  for (int tax = 1; tax <= kept_tax_count(); ++tax)
    if (tax_kept(tax)) size += FTPREC_TAX_SIZE;
  return size;
}

u32 FtpSecondAt() {
  return second_at();
}
u32 FtpTendersAt() {
  return tenders_at();
}
u32 FtpTaxAt(int tax) {
  return tax_at(tax);
}
bool FtpTaxKept(int tax) {
  return tax_kept(tax);
}
int FtpTaxCount() {
  return kept_tax_count();
}

u32 FtpStoreHeaderSize() {
  return FTP_HEADER_SIZE + (has(FTP_LAYOUT_NUMBERS) ? FTP_SEQUENCE_SIZE : 0);
}

int FtpStoreUsable() {
  return AM_FtpStoreCount.get() != 0 && RecordFileConsistent(FtpStoreFile) ? 1 : 0;
}

u32 FtpRecordOffset(u16 n) {
  return RecordFileBase(FtpStoreFile) + FtpStoreHeaderSize() + u32{AM_FtpRecSize.get()} * (n - 1u);
}

long long FtpSigned(u32 stored) {
  const long long v = stored & ~FTPREC_SIGN;
  return (stored & FTPREC_SIGN) ? -v : v;
}
u32 FtpStored(long long value) {
  return value < 0 ? static_cast<u32>(-value) | FTPREC_SIGN : static_cast<u32>(value);
}

int FtpReadHead(FtpStoreHead& h) {
  h = FtpStoreHead{};
  if (!FtpStoreUsable()) return 0;
  const u32 base = RecordFileBase(FtpStoreFile);
  const u16 capacity = AM_FtpStoreCount.get();
  h.head = FtpReadU16(base + FTP_HEAD);
  h.tail = FtpReadU16(base + FTP_TAIL);
  h.last_run = FtpReadU32(base + FTP_LAST_RUN);
  if (has(FTP_LAYOUT_NUMBERS)) h.sequence = FtpReadU16(base + FTP_SEQUENCE);
  if (h.sequence > FTP_SEQUENCE_MAX) h.sequence = 0;
  // Head and tail index the ring: values from a damaged or foreign file are never offsets.
  const bool z_count = format() == 0;
  if (z_count && h.tail > FTP_Z_COUNT_MAX) h.tail = 0;
  if (h.head > capacity || (!z_count && h.tail > capacity) ||
      (!z_count && (h.head == 0) != (h.tail == 0))) {
    h.head = 0;
    if (!z_count) h.tail = 0;
  }
  return 1;
}

void FtpWriteHead(const FtpStoreHead& h) {
  if (!FtpStoreUsable()) return;
  const u32 base = RecordFileBase(FtpStoreFile);
  FtpWriteU16(base + FTP_HEAD, h.head);
  FtpWriteU16(base + FTP_TAIL, h.tail);
  FtpWriteU32(base + FTP_LAST_RUN, h.last_run);
  if (has(FTP_LAYOUT_NUMBERS)) FtpWriteU16(base + FTP_SEQUENCE, h.sequence);
}

void FtpClearHead() {
  if (!FtpStoreUsable()) return;
  DataOffsetGuard keep;
  const u32 base = RecordFileBase(FtpStoreFile);
  for (u32 at = 0; at < FtpStoreHeaderSize(); ++at) FtpWriteU8(base + at, 0);
}

u16 UpdateFTP(int event) {
  if (!FtpStoreUsable()) return 0;
  if (event < 0 || (event > 2 && event < 10) || event > 15) return 0;
  const int fmt = format();
  if (event <= 2 && (WM_NoCount.get() != 0 || WM_UpdateMode.get() == 1)) return 0;
  if (event >= 10 && (fmt < 1 || fmt > 11)) return 0;
  if (WM_ActiveCorr.get() != 0 && event <= 1) event ^= 1;
  DataOffsetGuard keep;
  if (event == 2) FTP_GetTenderTotal();
  if (event <= 10) return book(event);

  FtpStoreHead sh;
  FtpReadHead(sh);
  const bool numbers = has(FTP_LAYOUT_NUMBERS);
  switch (event) {
    case 11:
      return sh.head != 0 &&
                     (FtpReadU16(FtpRecordOffset(sh.head) + FTPREC_COUNT) & FTPREC_EVENTS) != 0
                 ? 1
                 : 0;
    case 12: {
      if (sh.head == 0) return 0;
      const u32 day = day_of(FTP_date);
      for (u16 n = sh.tail, steps = 0; steps < AM_FtpStoreCount.get(); ++steps) {
        const u32 at = FtpRecordOffset(n);
        const u32 t = FtpReadU32(at + FTPREC_TIME);
        if (t != 0 && day_of(t) == day) return numbers ? FtpReadU16(at + FTPREC_SEQUENCE) : 1;
        if (n == sh.head) break;
        n = n >= AM_FtpStoreCount.get() ? 1 : static_cast<u16>(n + 1);
      }
      return 0;
    }
    case 13:
      return numbers ? sh.sequence : sh.head;
    case 14: {
      if (!numbers) return 0;
      const u32 entered = WM_EntryNumber.get();
      sh.sequence = entered > FTP_SEQUENCE_MAX ? 0 : static_cast<u16>(entered);
      FtpWriteHead(sh);
      return sh.sequence;
    }
    case 15: {
      if (!numbers || FTP_count == 0 || FTP_count > AM_FtpStoreCount.get()) return 0;
      const u16 s = FtpReadU16(FtpRecordOffset(FTP_count) + FTPREC_SEQUENCE);
      return s == 0 ? 0 : static_cast<u16>(s - 1);
    }
    default:
      return 0;
  }
}

void FTP_GetTenderTotal() {
  std::memset(WM_ItemRegisters.ptr(), 0, WM_ItemRegisters.size);
  tender_number[0] = tender_number[1] = tender_number[2] = 0;
  const u16 bill = WM_BillCounter.get();
  const bool guest = WM_TicketBalKind.get() != 0 && bill != 0 && bill != 0xFFFF;
  const int from = first_record();
  const bool eleven = format() == 11;
  Bcd discounts = ZERO;
  int tenders = 0;
  for (int i = from; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (voided(rec)) continue;
    Bcd amount = ZERO;
    u8 copy[TREC_SIZE];
    std::memcpy(copy, rec, TREC_SIZE);
    if (TRecInRange(code, CODE_TENDER_BASE)) {
      // The tender record holds the amount in the home currency already (the foreign amount
      // has a record of its own).
      TRec_RW(1, amount, copy);
      const int number = code - CODE_TENDER_BASE;
      if (eleven) {
        WM_SaleRegs.add(number == 1 ? REG_A : number == 2 ? REG_B : REG_C, amount);
      } else {
        const int slot = std::min(tenders, 2);
        WM_SaleRegs.add(slot == 0 ? REG_A : slot == 1 ? REG_B : REG_C, amount);
        tender_number[slot] = static_cast<u8>(number);
      }
      ++tenders;
    } else if (guest && TRecInRange(code, CODE_DISC_BASE)) {
      TRec_RW(1, amount, copy);
      BcdAdd(discounts, amount);
    }
  }
  if (guest) StoreBcd(WM_SaleAmount4, discounts);
  const u8 corr = transaction_correction(from);
  if (corr == CORR_CANCEL) {
    std::memset(WM_ItemRegisters.ptr(), 0, WM_ItemRegisters.size);
  } else if (corr == CORR_NEXT_SALE) {
    for (std::size_t reg : {REG_A, REG_B, REG_C})
      WM_SaleRegs.set(reg, BcdNegated(WM_SaleRegs.get(reg)));
  }
}

int UpdateFTPTax(Bcd& amount) {
  amount = ZERO;
  const int tax = WM_TaxNo.get();
  if (tax < 1 || tax > TAX_REGISTERS) return 0;
  const int from = first_record();
  const u16 wanted = static_cast<u16>(TREC_TAX_BASE + tax);
  int index = -1;
  for (int i = from; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) == wanted && !voided(rec)) {
      index = i;
      break;
    }
  }
  if (index < 0) return 0;
  if (Option(OPT_SALE_TAX_SHIFT) && (WM_TicketTaxExempt.get() & (1u << (tax - 1))) != 0) return 1;
  u8 copy[TREC_SIZE];
  std::memcpy(copy, TBufRecord(index), TREC_SIZE);
  Bcd taxable = ZERO;
  TRec_RW(1, taxable, copy);
  if (ReadTax() == 0) return 0;
  if ((WM_TaxStatus.get() & (TAX_ADD_ON | TAX_ON_TOTAL)) == 0) RemoveGstVat(taxable);
  GetTax(taxable);
  amount = taxable;
  const int fmt = format();
  if (fmt == 5 || fmt == 11) {
    const u8 corr = transaction_correction(index);
    if (corr == CORR_CANCEL) amount = ZERO;
    if (corr == CORR_NEXT_SALE) amount = BcdNegated(amount);
  }
  return 1;
}
