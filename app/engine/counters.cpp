// Counters and the non-resettable grand totals at the start of the data memory (layout in
// counters.h; it is part of the data-memory file format).
#include "app/engine/counters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/reports/reports.h"

namespace {

using u64 = std::uint64_t;

constexpr int SLOT_FLAGS = 4;  // the slot with a 24-bit counter and a flag byte
constexpr u32 LOW24 = 0xFFFFFF;
constexpr int CAPTION_NET_SALES = 53;
constexpr int CAPTION_NRGT = 54;
constexpr int CAPTION_TICKET_CODE = 81;
constexpr int KIND_A = 11, KIND_B = 12, KIND_SUM = 13, KIND_NET = 14;  // SendNrgtData kinds

bool format_bit(int bit) {
  return (AM_NumFormat.get() >> bit & 1) != 0;
}

// The slot of logical counter n, or -1 when it has none. Slot layout by AM_NumFormat bit 3
// (salesperson 2 keeps its receipts in slot 5) and bit 4 (the ticket-code counter has a
// slot of its own).
int counter_slot(int n) {
  if (n < 0) return -1;
  const bool own5 = format_bit(3), own6 = format_bit(4);
  int slot;
  if (n == COUNTER_RECEIPT && Option(OPT_SALPER2_RECEIPT) && WM_SalPerNo.get() == 2)
    slot = own5 ? 5 : 0;
  else if (n <= 5)
    slot = n;
  else if (n == 6)
    slot = own5 ? 6 : 5;
  else if (own6)
    slot = own5 ? n : n - 1;
  else
    slot = own5 ? n - 1 : n - 2;
  return slot < AM_CounterCount.get() ? slot : -1;
}

// The counter store is reached without moving the caller's DataOffset.
u32 read_slot(int slot) {
  DataOffsetGuard keep;
  DataOffset = 4 * static_cast<u32>(slot);
  u8 b[4] = {};
  ReadData(b, sizeof b);
  return LoadLe<u32>(b);
}
void write_slot(int slot, u32 value) {
  DataOffsetGuard keep;
  DataOffset = 4 * static_cast<u32>(slot);
  u8 b[4];
  StoreLe<u32>(b, value);
  WriteData(b, sizeof b);
}

// Increment with the wrap rules: slot 4 wraps to 1 above 999999 (option 508), else above
// 59999 (options 330, 486, 497), else above 9999; then any counter that would end in
// 999999 skips two more with option 265.
u32 next_value(int slot, u32 value) {
  u32 next = value + 1;
  if (slot == SLOT_FLAGS) {
    next &= LOW24;
    u32 limit = 9999;
    if (Option(OPT_SLOT4_6_DIGITS))
      limit = 999999;
    else if (Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3))
      limit = 59999;
    if (next > limit) next = 1;
  }
  if (Option(OPT_SKIP_999999) && next % 1000000 == 999999) next += 2;
  return slot == SLOT_FLAGS ? next & LOW24 : next;
}

// --- Grand totals ----------------------------------------------------------------------------

struct Nrgt {
  Bcd a, b, c;
};
u32 nrgt_offset() {
  return 4 * static_cast<u32>(AM_CounterCount.get());
}
Nrgt read_nrgt() {
  DataOffsetGuard keep;
  DataOffset = nrgt_offset();
  u8 raw[NRGT_SIZE] = {};
  ReadData(raw, sizeof raw);
  return {LoadBcd(raw), LoadBcd(raw + 9), LoadBcd(raw + 18)};
}
void write_nrgt(const Nrgt& t) {
  DataOffsetGuard keep;
  DataOffset = nrgt_offset();
  u8 raw[NRGT_SIZE];
  StoreBcd(raw, t.a);
  StoreBcd(raw + 9, t.b);
  StoreBcd(raw + 18, t.c);
  WriteData(raw, sizeof raw);
}

// A report line "text amount" on the selected printers, also sent to the PC link.
void nrgt_line(const std::string& text, const Bcd& amount, int kind) {
  OutPut(nullptr, text.c_str(), &amount);
  SendNrgtData(kind, text.c_str(), amount);
}

// The report lines of the grand totals. The PC-link kinds name what a line carries: 11 A,
// 12 B (the two a PC can send back), 13 a sum of both, 14 the net sales.
int print_nrgt(Nrgt t) {
  u8 block[NRGT_SIZE];
  StoreBcd(block, t.a);
  StoreBcd(block + 9, t.b);
  StoreBcd(block + 18, t.c);
  if (!ReadReportTotal(2, 7, block)) return 0;
  t = {LoadBcd(block), LoadBcd(block + 9), LoadBcd(block + 18)};
  const std::string caption(TmCaption(CAPTION_NRGT));
  if (!Option(OPT_NO_NRGT_PLUS)) nrgt_line("(+)" + caption, t.a, KIND_A);
  if (!Option(OPT_GRAND_TOTAL_RULES)) {
    Bcd sum = t.a;
    BcdAdd(sum, t.b);
    nrgt_line("(-)" + caption, t.b, KIND_B);
    nrgt_line(caption, sum, KIND_SUM);
  } else {
    Bcd difference = t.a;
    BcdSub(difference, t.b);
    Bcd negative = t.b;
    if (BcdCheckZero(negative)) negative.b[0] |= BCD_SIGN;
    nrgt_line(caption + "1", t.a, KIND_A);
    nrgt_line(caption + "2", difference, KIND_SUM);
    nrgt_line(caption + "3", negative, KIND_B);
  }
  if (Option(OPT_REPORT_NET_TAX1)) {
    WM_TaxNo.set(1);
    if (ReadTax()) {
      // A / (1 + rate), the rate kept with 4 decimals.
      Bcd divisor;
      DWordBcd(divisor, 10000 + WM_TaxRate.get());
      divisor.b[0] = 4;
      Bcd net = t.a;
      BcdAmtDivide(net, divisor);
      nrgt_line(std::string(TmCaption(CAPTION_NET_SALES)), net, KIND_NET);
    }
  }
  PrintCharLine('-');
  return 1;
}

// UpdateNRGT with the amount of modes 0 and 1 given.
int update_nrgt(int mode, u8* record, const Bcd& amount) {
  const bool sale = mode == 0 || mode == 1;
  if (sale && Param(P_FISCAL_TYPE) != 5 && Param(P_FISCAL_TYPE) != 11) UpdateFTP(mode);
  if (!format_bit(1)) return 0;
  if (sale && (WM_NoCount.get() != 0 || WM_UpdateMode.get() == 1)) return 0;

  Nrgt t = read_nrgt();
  switch (mode) {
    case 0:
      if (WM_InvoiceMode.get() != 0)
        BcdAdd(t.c, amount);
      else if (CorrectionInForce())
        BcdSub(t.b, amount);
      else if (BcdIsNegative(amount))
        BcdAdd(t.b, amount);
      else
        BcdAdd(t.a, amount);
      break;
    case 1:
      if (WM_InvoiceMode.get() != 0)
        BcdSub(t.c, amount);
      else if (BcdIsNegative(amount))
        BcdSub(t.b, amount);
      else
        BcdSub(t.a, amount);
      break;
    case 2:
      t = {ZERO, ZERO, ZERO};
      if (WM_MultiplyCount.get() != 0) t.a = LoadBcd(WM_ItemQtyBcd);
      break;
    case 3:
      return print_nrgt(t);
    case 4:
      if (record == nullptr) return 0;
      StoreBcd(record, t.a);
      StoreBcd(record + 9, t.b);
      StoreBcd(record + 18, t.c);
      return 1;
    case 11:
    case 12:
      // The other two totals are kept, so that A and B can be set one after the other.
      if (record == nullptr) return 0;
      (mode == 11 ? t.a : t.b) = LoadBcd(record + 18);
      break;
    default:
      return 0;
  }
  write_nrgt(t);
  return 1;
}

}  // namespace

// --- Counters ------------------------------------------------------------------------------

u32 RWCounter(int op, int n, u32 value) {
  const int slot = counter_slot(n);
  if (slot < 0) return 0;
  switch (op) {
    case 0: {
      const u32 v = read_slot(slot);
      return slot == SLOT_FLAGS ? v & LOW24 : v;
    }
    case 1:
      if (slot == SLOT_FLAGS) {
        value &= LOW24;
        write_slot(slot, (read_slot(slot) & ~LOW24) | value);
      } else {
        write_slot(slot, value);
      }
      return value;
    case 2: {
      const u32 old = read_slot(slot);
      const u32 next = next_value(slot, slot == SLOT_FLAGS ? old & LOW24 : old);
      write_slot(slot, slot == SLOT_FLAGS ? (old & ~LOW24) | next : next);
      return next;
    }
    case 3:
    case 4: {
      // The flag byte of slot 4, whatever n names (n must have a slot, and so must 4).
      if (counter_slot(SLOT_FLAGS) != SLOT_FLAGS) return 0;
      const u32 old = read_slot(SLOT_FLAGS);
      if (op == 4) return old >> 24;
      const u32 flags = value & 0xFF;
      write_slot(SLOT_FLAGS, (old & LOW24) | flags << 24);
      POS_RamSave();
      return flags;
    }
    default:
      return 0;
  }
}

// A no-count ticket, or a correction in force that does not count receipts (its word has
// neither bit 3 nor bit 4), only reads the receipt counter. A training clerk (clerk status
// bit 5) counts on counter 1.
u32 InCrementReceiptCount(int mode) {
  const int counter =
      (WM_ClerkStatus.get() & CLERK_TRAINING) != 0 ? COUNTER_TRAINING : COUNTER_RECEIPT;
  u32 number;
  if (WM_NoCount.get() != 0 || (WM_ActiveCorr.get() != 0 && (WM_CorrWord.get() & 0x18) == 0)) {
    number = RWCounter(0, COUNTER_RECEIPT, 0);
  } else {
    number = mode == 1 ? RWCounter(0, counter, 0) : 0;
    if (number == 0) number = RWCounter(2, counter, 0);
  }
  if (mode != 2) {
    WM_TicketReceiptLow.set(static_cast<u16>(number));
    WM_TicketReceiptHigh.set(static_cast<u8>(number >> 16));
  }
  return number;
}

// The code: register number + year + receipt number bits 0-15 + 100 x P54 + 65536 x receipt
// bits 16-23 + 10000 x (100 x day + month) of the ticket's header records + the last code
// (counter 6) + 2 x the total's amount (+ its quantity with option 288), each number taken
// as a whole number without sign (BcdDWord), modulo 100000000. It is printed on the printers
// the ticket started and on the screen text window.
void PrintTicketCode(int which) {
  if (!format_bit(4) || WM_InvoiceMode.get() != 0) return;
  const u16 wanted = which == 0 ? TREC_TOTAL : TREC_TICKET_CODE;
  int found = 0;
  for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i)
    if (TRecCode(TBufRecord(i)) == wanted) {
      found = i;
      break;
    }
  if (found == 0) return;
  std::memcpy(TRecScratch(), TBufRecord(found), TREC_SIZE);

  Bcd code;
  u32 value = 0;
  if (which == 0) {
    Bcd qty, amount;
    GetTRec(&qty, &amount);
    u64 sum = u64{Param(P_REGISTER)} + WM_TicketYear.get() + WM_TicketReceiptLow.get() +
              100 * u64{Param(P_STORE)} + 65536 * u64{WM_TicketReceiptHigh.get()} +
              10000 * (100 * u64{WM_TicketDay.get()} + WM_TicketMonth.get()) +
              RWCounter(0, COUNTER_TICKET_CODE, 0) + 2 * u64{BcdDWord(amount)};
    if (Option(OPT_CODE_WITH_QTY)) sum += BcdDWord(qty);
    value = static_cast<u32>(sum % 100000000);
    DWordBcd(code, value);
  } else {
    GetTRec(&code, nullptr);
  }

  {
    PrinterSelectionGuard keep;
    const u16 started = PrintersStarted.get();
    PrinterSelection.set(static_cast<u16>((started & 0x78) | 0x04 | (started & 0x8000)));
    char caption[TM_CAPTION_SIZE + 1] = {};
    TmCaption(CAPTION_TICKET_CODE).copy(caption, TM_CAPTION_SIZE);
    OutPut(&code, caption, nullptr);
  }
  if (which == 0) {
    TBufStore(TREC_TICKET_CODE, &code, &ZERO);
    RWCounter(1, COUNTER_TICKET_CODE, value);
  }
}

// --- Grand totals --------------------------------------------------------------------------

int UpdateNRGT(int mode, u8* record) {
  return update_nrgt(mode, record, LoadBcd(WM_SaleTotal));
}

void UpdatePosNRGT(const Bcd& amount) {
  update_nrgt(0, nullptr, amount);
}

void UpdateNegativeNRGT(const Bcd& amount) {
  update_nrgt(1, nullptr, amount);
}

int SendNrgtData(int kind, const char* text, const Bcd& amount) {
  if (WM_ReportMode.get() == 0) return 0;
  SetupComHeader(0);
  CopyWordComBuf(static_cast<u16>(kind));
  CopyStrComBuf(text);
  CopyAmtComBuf(1, amount);
  SendReportData();
  return 1;
}
