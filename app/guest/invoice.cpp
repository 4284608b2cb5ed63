// The invoice store: a small ring of the invoices printed for paid guest checks (number,
// amount and, as the store's layout byte asks, date, time and clerk), its report, and the
// invoice number line of a bill.
//
// The store is program file 48: a u16 count at its base (bit 15 once the ring has wrapped,
// the low bits then the record written next), then the records of AM_InvoiceSize bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/clerk.h"
#include "app/guest/guest.h"
#include "app/reports/sreport.h"

namespace {

constexpr u16 WRAPPED = 0x8000;
constexpr u16 INDEX_MASK = 0x7FFF;
constexpr u32 COUNT_SIZE = 2;
constexpr u32 NEGATIVE_BIT = 0x80000000u;
constexpr u16 STYLE_BITS = 0x0F00;  // the print style of PrinterSelection

bool bcd_amounts() {
  return (AM_NumFormat.get() & NUMFORMAT_BCD_RECORDS) != 0;
}
bool wide_clerk() {
  return AM_ClerkCount.get() >= 256;
}
u8 layout() {
  return AM_InvoiceLayout.get();
}

// The bytes a record needs for the fields the layout keeps.
u32 needed_size() {
  u32 n = 2 + (bcd_amounts() ? 9u : 4u);
  if ((layout() & INVOICE_KEEPS_DATE) != 0) n += 3;
  if ((layout() & INVOICE_KEEPS_TIME) != 0) n += 2;
  if ((layout() & INVOICE_KEEPS_CLERK) != 0) n += wide_clerk() ? 2 : 1;
  return n;
}

u32 base() {
  return FileBaseOf(INVOICE_FILE);
}

// The records of the store that lie whole inside the used data memory with every field of
// the layout; 0 when the store is absent or its settings do not fit.
u32 capacity() {
  const u32 count = std::min<u32>(AM_InvoiceCount.get(), INDEX_MASK);
  const u32 size = AM_InvoiceSize.get();
  if (count == 0 || base() == 0 || size < needed_size()) return 0;
  const u32 used = AM_DataMemSize.get();
  const std::uint64_t limit = used != 0 && used < DATA_MEM_SIZE ? used : DATA_MEM_SIZE;
  if (limit < std::uint64_t{base()} + COUNT_SIZE) return 0;
  const std::uint64_t room = (limit - base() - COUNT_SIZE) / size;
  return static_cast<u32>(std::min<std::uint64_t>(count, room));
}

u16 read_count() {
  u8 b[COUNT_SIZE] = {};
  DataOffset = base();
  ReadData(b, COUNT_SIZE);
  return LoadLe<u16>(b);
}
void write_count(u16 count) {
  u8 b[COUNT_SIZE];
  StoreLe<u16>(b, count);
  DataOffset = base();
  WriteData(b, COUNT_SIZE);
}

// The records the store holds: every one once it has wrapped, else the count (bounded).
u32 held(u16 count, u32 cap) {
  return (count & WRAPPED) != 0 ? cap : std::min<u32>(count, cap);
}

// The u32 form of an amount: bit 31 the sign, bits 0-30 the amount.
u32 packed_amount(const Bcd& amount) {
  const u32 value = BcdDWord(amount) & ~NEGATIVE_BIT;
  return BcdIsNegative(amount) ? value | NEGATIVE_BIT : value;
}
Bcd unpacked_amount(u32 value) {
  Bcd amount;
  DWordBcd(amount, value & ~NEGATIVE_BIT);
  return (value & NEGATIVE_BIT) != 0 ? BcdNegated(amount) : amount;
}

// The clerk's name from the clerk file (the clerk in work left as it was).
std::string clerk_name(u16 clerk) {
  const u16 saved = WM_ClerkNo.get();
  WM_ClerkNo.set(clerk);
  std::string name;
  if (ReadClerk() != 0) {
    const u8* p = WM_ClerkName.ptr();
    name.assign(reinterpret_cast<const char*>(p), std::find(p, p + WM_ClerkName.size, u8{0}) - p);
  }
  WM_ClerkNo.set(saved);
  ReadClerk();
  return name;
}

}  // namespace

void ClearInvoiceStore() {
  if (AM_InvoiceCount.get() == 0 || base() == 0) return;
  DataOffsetGuard keep;
  write_count(0);
}

// Reads (direction 0) or writes (1) record `index` (bits 0-14) of the store through
// `record`. 1 when done; 0 when the store is absent or the index outside it.
int RWInvoice(int direction, u16 index, InvoiceRecord& record) {
  const u32 cap = capacity();
  const u32 i = index & INDEX_MASK;
  if (i >= cap) return 0;
  const u32 saved = DataOffset;
  u8 b[INVOICE_RECORD_MAX] = {};
  const u32 size = needed_size();
  const u32 at = base() + COUNT_SIZE + i * AM_InvoiceSize.get();
  u32 p = 0;
  if (direction == 0) {
    DataOffset = at;
    ReadData(b, static_cast<u16>(size));
    record.number = LoadLe<u16>(b);
    p = 2;
    if (bcd_amounts()) {
      record.amount = LoadBcd(b + p);
      p += 9;
    } else {
      record.amount = unpacked_amount(LoadLe<u32>(b + p));
      p += 4;
    }
    if ((layout() & INVOICE_KEEPS_DATE) != 0) {
      record.day = b[p];
      record.month = b[p + 1];
      record.year = b[p + 2];
      p += 3;
    }
    if ((layout() & INVOICE_KEEPS_TIME) != 0) {
      record.hour = b[p];
      record.minute = b[p + 1];
      p += 2;
    }
    if ((layout() & INVOICE_KEEPS_CLERK) != 0)
      record.clerk = wide_clerk() ? LoadLe<u16>(b + p) : b[p];
  } else {
    StoreLe<u16>(b, record.number);
    p = 2;
    if (bcd_amounts()) {
      StoreBcd(b + p, record.amount);
      p += 9;
    } else {
      StoreLe<u32>(b + p, packed_amount(record.amount));
      p += 4;
    }
    if ((layout() & INVOICE_KEEPS_DATE) != 0) {
      b[p] = record.day;
      b[p + 1] = record.month;
      b[p + 2] = record.year;
      p += 3;
    }
    if ((layout() & INVOICE_KEEPS_TIME) != 0) {
      b[p] = record.hour;
      b[p + 1] = record.minute;
      p += 2;
    }
    if ((layout() & INVOICE_KEEPS_CLERK) != 0) {
      if (wide_clerk())
        StoreLe<u16>(b + p, record.clerk);
      else
        b[p] = static_cast<u8>(record.clerk);
    }
    DataOffset = at;
    WriteData(b, static_cast<u16>(size));
  }
  DataOffset = saved;
  return 1;
}

// Appends the invoice `number` of `amount`, dated now, for `clerk` (0: the clerk in work).
// Invoice number 0 names no invoice. Nothing is stored (1) without a store, on an invoice-mode
// clerk's ticket, or, with no clerk given, on a ticket that does not count unless option 392.
// A full store wraps with option 142; otherwise 0, with error 37 when no clerk was given.
int StoreInvoice(u16 number, const Bcd& amount, u16 clerk) {
  const u32 cap = capacity();
  if (cap == 0 || number == 0 || WM_InvoiceMode.get() != 0) return 1;
  if (clerk == 0 && WM_NoCount.get() != 0 && !Option(OPT_INVOICE_TICKETS)) return 1;
  const u32 saved = DataOffset;
  u16 count = read_count();
  // A count beyond the store (the store made smaller) starts again at its first record.
  if ((count & INDEX_MASK) > cap || ((count & WRAPPED) != 0 && (count & INDEX_MASK) >= cap))
    count = static_cast<u16>((count & WRAPPED) != 0 ? WRAPPED : cap);
  if ((count & WRAPPED) == 0 && count >= cap) {
    if (!Option(OPT_INVOICE_WRAP)) {
      if (clerk == 0) ErrorNumber.set(ERR_INVOICE_FULL);
      DataOffset = saved;
      return 0;
    }
    count = WRAPPED;
  }
  InvoiceRecord r;
  r.number = number;
  r.amount = amount;
  const u8* now = WM_NowTimeDate.ptr();
  r.day = now[TD_DAY];
  r.month = now[TD_MONTH];
  r.year = static_cast<u8>(TimeDateYear(now) % 100);
  r.hour = now[TD_HOUR];
  r.minute = now[TD_MINUTE];
  r.clerk = clerk != 0 ? clerk : WM_ClerkNo.get();
  RWInvoice(1, static_cast<u16>(count & INDEX_MASK), r);
  u16 next = static_cast<u16>(count + 1);
  if ((next & WRAPPED) != 0 && (next & INDEX_MASK) >= cap) next = WRAPPED;
  write_count(next);
  DataOffset = saved;
  return 1;
}

// The stored invoice `number` gets `amount`: 1 when done (or there is no store), 0 when the
// store does not hold it (nothing written).
int UpdateInvoice(u16 number, const Bcd& amount) {
  const u32 cap = capacity();
  if (cap == 0) return 1;
  const u32 saved = DataOffset;
  const u32 n = held(read_count(), cap);
  int result = 0;
  InvoiceRecord r;
  for (u32 i = 0; i < n && result == 0; ++i) {
    if (RWInvoice(0, static_cast<u16>(i), r) == 0 || r.number != number) continue;
    r.amount = amount;
    result = RWInvoice(1, static_cast<u16>(i), r);
  }
  DataOffset = saved;
  return result;
}

// The invoice number line of a bill. With option 492 "INVOICE#" filled out to the line's
// width, the number right-aligned in 8 places five places before the line end, "/" and the
// ticket's year ("2" and its last three digits); otherwise "INVOICE#" and the number.
void PrintInvoiceNo(u16 number) {
  const std::string caption(TmMessage(MSG_INVOICE_HEADING));
  if (!Option(OPT_INVOICE_YEAR)) {
    OutPutStr((caption + " " + std::to_string(number)).c_str());
    return;
  }
  const int style = (PrinterSelection.get() & STYLE_BITS) >> 8;
  int width = GetPrintLength(Param(P_RECEIPT_TYPE), style);
  if (width < 1 || width > 40) width = 40;
  if (width < 14) width = 16;
  char tail[16];
  std::snprintf(tail, sizeof tail, "%8u/2%03u", static_cast<unsigned>(number),
                static_cast<unsigned>(TimeDateYear(WM_NowTimeDate.ptr()) % 1000));
  std::string line = caption.substr(0, static_cast<std::size_t>(width) - 13);
  line.resize(static_cast<std::size_t>(width) - 13, ' ');
  OutPutStr((line + tail).c_str());
}

// The invoice report (user report 100): the stored invoices oldest first, each with its
// number and amount and the date, time and clerk the store keeps; to the PC link each as a
// record instead. A key press stops it.
void PrintInvoiceReport() {
  const u32 cap = capacity();
  if (cap == 0) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return;
  }
  const u8 mode = WM_ReportMode.get();
  const u8 receipt = WM_ReceiptOn.get();
  PrinterSelectionGuard keep;
  PrinterSelection.set(GetSysRepOutFlag());
  WM_ReceiptOn.set(static_cast<u8>(receipt | 1));
  if (ReportStart(REPORT_INVOICES) == 0) {
    WM_ReceiptOn.set(receipt);
    return;
  }
  const u32 saved = DataOffset;
  const u16 count = read_count();
  const u32 n = held(count, cap);
  const u32 first = (count & WRAPPED) != 0 ? std::min<u32>(count & INDEX_MASK, cap - 1) : 0;
  const std::string caption(TmMessage(MSG_INVOICE_HEADING));
  InvoiceRecord r;
  for (u32 k = 0; k < n; ++k) {
    if (RWInvoice(0, static_cast<u16>((first + k) % cap), r) == 0) continue;
    char date[12] = "", time[8] = "";
    if ((layout() & INVOICE_KEEPS_DATE) != 0)
      std::snprintf(date, sizeof date, "%02u-%02u-%02u", unsigned{r.day}, unsigned{r.month},
                    unsigned{r.year});
    if ((layout() & INVOICE_KEEPS_TIME) != 0)
      std::snprintf(time, sizeof time, "%02u:%02u", unsigned{r.hour}, unsigned{r.minute});
    if (mode != 0) {
      SetupComHeader(REPORT_INVOICES);
      CopyDWordComBuf(r.number);
      CopyAmtComBuf(1, r.amount);
      if ((layout() & INVOICE_KEEPS_DATE) != 0) CopyStrComBuf(date);
      if ((layout() & INVOICE_KEEPS_TIME) != 0) CopyStrComBuf(time);
      if ((layout() & INVOICE_KEEPS_CLERK) != 0) CopyDWordComBuf(r.clerk);
      SendReportData();
    } else {
      OutPut(nullptr, (caption + " " + std::to_string(r.number)).c_str(), &r.amount);
      std::string info = date;
      if (time[0] != 0) info += (info.empty() ? "" : " ") + std::string(time);
      if ((layout() & INVOICE_KEEPS_CLERK) != 0) {
        const std::string name = clerk_name(r.clerk);
        if (!name.empty()) info += (info.empty() ? "" : " ") + name;
      }
      if (!info.empty()) OutPutStr(info.c_str());
    }
    if (CheckBreak(1) != 0) break;
  }
  DataOffset = saved;
  RepoCharLine('=');
  ReportEnd();
  WM_ReceiptOn.set(receipt);
}
