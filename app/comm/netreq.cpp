// Requests of other registers of the network and their answer records: the report totals
// of a record for a consolidated report ('Q', answered 'T'), the parked sale of a floating
// clerk ('F', answered 'f') and the guest checks this register keeps ('X', answered 'x').
// Every answer record begins with the request's data, so that the asking register can tell
// it from any other.
#include <algorithm>
#include <cstring>

#include "app/comm/netkeep.h"
#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/jlib.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/files/clerkint.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/guest/floatbal.h"
#include "app/guest/guest.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"

namespace {

constexpr u8 X_READ = 0, X_READ_TOO = 1, X_FIND = 2, X_IN_USE = 3, X_NEXT_FREE = 4,
             X_READ_QUIET = 5;
constexpr int ANSWER_MAX = NET_FRAME_MAX - NET_HEADER;

// An answer record being built: the repeated request bytes, a status character and what
// follows it, bounded by the frame.
struct Answer {
  u8 data[ANSWER_MAX] = {};
  int length = 0;
  void put(const u8* p, int n) {
    n = std::clamp(n, 0, ANSWER_MAX - length);
    if (n > 0) std::memcpy(data + length, p, static_cast<std::size_t>(n));
    length += n;
  }
  void put(u8 b) { put(&b, 1); }
  void put_word(u16 w) {
    u8 b[2];
    WriteWord(b, w);
    put(b, 2);
  }
  // Room for zeros up to `n` more bytes.
  void zeros(int n) { length = std::min(length + std::max(n, 0), ANSWER_MAX); }
};

bool all_zero(const u8* p, int n) {
  return std::all_of(p, p + n, [](u8 b) { return b == 0; });
}

// Block `block` (1 the first) of the item chain of the check in work into the answer: its
// 10 records, then the status: '1' when a further block follows, '0' when not (zeros when the
// chain is shorter).
void item_block(Answer& a, u16 block) {
  const int slots = static_cast<int>(BBufBlockSize() - BBUF_LINK_SIZE);
  BBufBlockBuf buffer{};
  u16 n = BBufValid() != 0 ? WM_BalFirstBlock.get() : 0;
  u16 link = 0;
  // The chain is walked at most as far as the pool has blocks, so a looped chain ends.
  for (u16 i = 1; n != 0 && i <= BBufBlocks(); ++i) {
    ReadBlock(n, buffer.data(), 0);
    link = static_cast<u16>(buffer[0] | buffer[1] << 8);
    if (i == block) break;
    n = link;
  }
  if (n == 0) {
    a.put('0');
    a.zeros(slots);
    return;
  }
  a.put(link != 0 ? '1' : '0');
  a.put(buffer.data() + BBUF_LINK_SIZE, slots);
}

// --- Report totals ('Q') ----------------------------------------------------------------------

constexpr int Q_DATA = 15;  // request bytes, repeated in the 'T' answer
constexpr int Q_CODE = 7, Q_CODE_BYTES = 8;
constexpr int SECTION_PLUS = 4, SECTION_PLU_STOCK = 20, SECTION_SYSTEM_COUNTERS = 254,
              SECTION_GRAND_TOTALS = 255;
constexpr int REPORT_SCAN = 500;  // records looked at for the next one with totals
constexpr u8 TOTALS_ACTIVE = 0x10;
constexpr u8 STOCK_MARKER = 10;  // the low nibble of a stock field's first byte: not kept
constexpr int STOCK_QTY = 0, STOCK_VALUE = 1;

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

bool plu_section(int section) {
  return section == SECTION_PLUS || section == SECTION_PLU_STOCK;
}

// The report selection, its widths, the PLU in work and its code, kept while another
// register's request is answered.
class KeepReport {
 public:
  KeepReport() : widths_{WM_CntWidth.get(), WM_QtyWidth.get(), WM_AmtWidth.get()} {
    WM_RepSelect.store(select_);
    WM_PluCode.store(code_);
  }
  ~KeepReport() {
    WM_RepSelect.load(select_);
    WM_PluCode.load(code_);
    WM_CntWidth.set(widths_[0]);
    WM_QtyWidth.set(widths_[1]);
    WM_AmtWidth.set(widths_[2]);
  }
  KeepReport(const KeepReport&) = delete;
  KeepReport& operator=(const KeepReport&) = delete;

 private:
  u8 widths_[3];
  u8 select_[WM_RepSelect.size];
  u8 code_[sizeof(Bcd)];
  KeepPlu plu_;
  DataOffsetGuard offset_;
};

// "2" and the record at which the search for the next record with totals stopped, or "0"
// past the last record of the range; in code mode for the PLU sections the code follows.
void next_with_totals(Answer& a, u32 from, u32 last, bool stock) {
  const int section = WM_RepSection.get();
  u32 next;
  if (stock || (plu_section(section) && code_mode())) {
    next = NextReportPlu(stock ? 1 : 2, from, last);
  } else {
    next = from;
    for (int i = 0; i < REPORT_SCAN && next <= last; ++i, ++next) {
      u8 flag = 0;
      DataOffset = WM_RepTotals.get() + (next - 1) * WM_RepRecSize.get();
      ReadData(&flag, 1);
      if ((flag & TOTALS_ACTIVE) != 0) break;
    }
  }
  if (next > last || next > 0xFFFF) {
    a.put('0');
    return;
  }
  a.put('2');
  a.put_word(static_cast<u16>(next));
  if (plu_section(section) && code_mode()) a.put(WM_PluCode.ptr(), sizeof(Bcd));
}

// The record being asked for: in code mode for the PLU sections the position of the code
// sent (0 when this register does not know it), else the record number sent.
u32 asked_record(const u8* data) {
  const u32 record = ReadWord(data + 3);
  if (!plu_section(data[0]) || !code_mode()) return record;
  Bcd code{};
  std::memcpy(code.b + 1, data + Q_CODE, Q_CODE_BYTES);
  return FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, code);
}

// The stock of PLU `record` (section 20): "1" and the kept stock fields, cleared instead
// with mode C; else the search for the next PLU with stock.
void stock_answer(Answer& a, u32 record, u32 last, bool clear) {
  const u32 plu = code_mode() ? ReadPluIndex(record) : record;
  WM_PluNo.set(plu);
  if (plu != 0 && ReadPluInventory() != 0) {
    const Bcd quantity = WM_PluStock.get(STOCK_QTY), value = WM_PluStock.get(STOCK_VALUE);
    const bool first_kept = (quantity.b[1] & 0x0F) != STOCK_MARKER;
    const bool units = Option(OPT_STOCK_UNITS);
    if (clear) {
      if (first_kept) WM_PluStock.set(STOCK_QTY, ZERO);
      if (!units) WM_PluStock.set(STOCK_VALUE, ZERO);
      WritePluInventory(0);
    } else if (first_kept && BcdCheckZero(quantity) != 0) {
      a.put('1');
      a.put(quantity.b, sizeof(Bcd));
      if (!units) a.put(value.b, sizeof(Bcd));
      return;
    }
  }
  next_with_totals(a, record + 1, last, true);
}

// The answer to a report-totals request (`data` the 15 request bytes, `mode` its mode letter)
// after the repeated request bytes.
void report_answer(Answer& a, const u8* data, u8 mode) {
  const int section = data[0], period = data[1];
  const bool clear = mode == 'C';
  if (section == 100 || section == 101) {
    a.put('0');
    return;
  }
  if (section == SECTION_SYSTEM_COUNTERS) {
    if (period == 0 && clear) {
      RWCounter(1, COUNTER_TRAINING, 0);
      RWCounter(1, COUNTER_RECEIPT, 0);
      if (Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0 &&
          (AM_NumFormat.get() & NUMFORMAT_COUNTER5) != 0)
        RWCounter(1, COUNTER_VALIDATION, 0);
    }
    a.put('0');
    return;
  }
  if (section == SECTION_GRAND_TOTALS) {
    u8 grand[NRGT_SIZE] = {};
    if (UpdateNRGT(4, grand) == 0) {
      a.put('0');
      return;
    }
    a.put('1');
    a.put(grand, NRGT_SIZE);
    return;
  }
  WM_RepSelect.fill(0);
  WM_RepSection.set(data[0]);
  WM_RepPeriod.set(data[1]);
  WM_RepDimension.set(data[2]);
  const u32 record = asked_record(data);
  const u32 last = ReadWord(data + 5);
  if (record == 0) {
    a.put('0');
    return;
  }
  WM_RepRecord.set(record);
  WM_RepRecordLast.set(plu_section(section) && code_mode() ? 0 : last);
  if (SetupSectionReport(0) == 0 || section == 13 || section == 21 || section == 23) {
    a.put('0');
    return;
  }
  const u32 end = WM_RepRecordLast.get();
  if (section == SECTION_PLU_STOCK) {
    stock_answer(a, record, end, clear);
    return;
  }
  const RecordFile* f = SectionFile(section);
  const u8* layout = f != nullptr ? RecordLayout(*f) : nullptr;
  const u32 entry = WM_RepLayout.get();
  if (layout == nullptr || entry >= 7 * TOTAL_PERIODS) {
    a.put('0');
    return;
  }
  const u32 plu = plu_section(section) && code_mode() ? ReadPluIndex(record) : record;
  const u32 at = WM_RepTotals.get() + (plu - 1) * WM_RepRecSize.get();
  TotalBlock block{};
  DataOffset = at;
  const int active = plu != 0 ? ReadTotal(layout[2 * entry + 1], block) : 0;
  if (clear && active != 0) {
    // The totals go with this answer: the block is cleared as it is read.
    const u8 inactive = 0;
    DataOffset = at;
    WriteData(&inactive, 1);
  }
  if (active != 0) {
    a.put('1');
    a.put(reinterpret_cast<const u8*>(&block), sizeof block);
    return;
  }
  next_with_totals(a, record + 1, end, false);
}

// The answer record of the last report-totals request: its status character and data.
u8 report_answer_kept[1 + sizeof(TotalBlock)] = {'0'};
int report_answer_length = 0;
u8 report_seq = 0;

}  // namespace

int SendReportRequest(int r, int mode) {
  u8 data[Q_DATA] = {};
  const int section = WM_RepSection.get();
  data[0] = static_cast<u8>(section);
  data[1] = WM_RepPeriod.get();
  data[2] = WM_RepDimension.get();
  WriteWord(data + 3, static_cast<u16>(WM_RepRecord.get()));
  WriteWord(data + 5, static_cast<u16>(WM_RepRecordLast.get()));
  if (plu_section(section) && code_mode()) {
    u8 code[sizeof(Bcd)];
    WM_PluCode.store(code);
    if (ReadPluIndex(WM_RepRecord.get()) != 0)
      std::memcpy(data + Q_CODE, WM_PluCode.ptr() + 1, Q_CODE_BYTES);
    WM_PluCode.load(code);
  }
  // Each request its own sequence byte (from the clock at the first), so that a repeat of
  // the same request is told from a new one; a repeat keeps it.
  if (report_seq == 0) report_seq = static_cast<u8>(TimerRead() | 1);
  report_seq = static_cast<u8>(report_seq + 1);
  const u8 header[4] = {static_cast<u8>(r), report_seq, 'Q', static_cast<u8>(mode)};
  report_answer_length = 0;
  report_answer_kept[0] = '0';
  if (SendNetRequest(header, data, Q_DATA) == 0) {
    PrintMc(9, r);
    return 0;
  }
  const int n = WM_NetRxHeader.get() - NET_HEADER - Q_DATA;
  if (n >= 1) {
    report_answer_length = std::min<int>(n, sizeof report_answer_kept);
    std::memcpy(report_answer_kept, WM_NetRxFrame.ptr() + NET_HEADER + Q_DATA,
                static_cast<std::size_t>(report_answer_length));
  }
  return 1;
}

int GetReportTotal(u8* out) {
  std::memset(out, 0, sizeof report_answer_kept);
  out[0] = '0';
  if (report_answer_length < 1) return 0;
  std::memcpy(out, report_answer_kept, static_cast<std::size_t>(report_answer_length));
  return out[0] == '0' ? 0 : report_answer_length - 1;
}

void SendReportTotal(const u8* request, int length) {
  const u8* data = request + NET_HEADER;
  const int n = length - NET_HEADER;
  Answer a;
  u8 echo[Q_DATA] = {};
  std::memcpy(echo, data, static_cast<std::size_t>(std::clamp(n, 0, Q_DATA)));
  a.put(echo, Q_DATA);
  {
    KeepReport keep;
    if (n < Q_DATA)
      a.put('0');
    else
      report_answer(a, echo, request[4]);
  }
  NetworkSendAnswer(request, length, 'T', a.data, a.length, request[4] == 'C');
}

// --- Floating clerks ('F') ---------------------------------------------------------------------

namespace {

constexpr int F_DATA = 4;  // clerk and block, repeated in the 'f' answer
constexpr u16 F_RELEASE = 0xFFFF;
constexpr u32 F_BLOCK_BYTES = 256;  // record bytes of one block
constexpr u32 SLOT_COUNT = 2;
constexpr int PARK_TEST = 7, PARK_FIND = 4;

// The answer about clerk `clerk`'s parked sale, block `block`, after the request bytes;
// false when it must not be kept (the clerk is signed on here).
bool float_answer(Answer& a, u16 clerk, u16 block) {
  if (clerk != 0 && WM_ClerkNo.get() == clerk) {
    if (ClerkIntCmd(PARK_TEST, clerk) != 0) {
      a.put('R');
      WM_ClerkIntRequest.set(1);
    } else {
      a.put('E');
      a.put(static_cast<u8>(ErrorNumber.get()));
      ErrorNumber.set(0);
    }
    return false;
  }
  if (clerk == 0 || ClerkIntCmd(PARK_FIND, clerk) != 0) {
    a.put(block == F_RELEASE ? '3' : '0');
    return true;
  }
  const u32 slot = DataOffset;
  if (block == F_RELEASE) {
    // The parked sale now belongs to the asking register.
    DataOffset = slot;
    WriteDataU16(0);
    a.put('3');
    return true;
  }
  DataOffset = slot + SLOT_COUNT;
  const u32 count = ReadDataU16();
  const u32 size = std::max<u32>(ClerkIntRecordBytes(), 1);
  const u32 per_block = F_BLOCK_BYTES / size;
  const u32 first = u32{block} * per_block;
  if (per_block != 0 && first < count) {
    const u32 n = std::min(per_block, count - first);
    u8 records[F_BLOCK_BYTES];
    DataOffset = slot + CLERK_INT_HEADER + first * size;
    ReadData(records, static_cast<u16>(n * size));
    a.put('1');
    a.put_word(static_cast<u16>(n));
    a.put(records, static_cast<int>(n * size));
  } else {
    u8 header[CLERK_INT_HEADER];
    DataOffset = slot;
    ReadData(header, CLERK_INT_HEADER);
    a.put('2');
    a.put(header, CLERK_INT_HEADER);
  }
  return true;
}

}  // namespace

void SendFloatClerk(const u8* request, int length) {
  const int n = length - NET_HEADER;
  Answer a;
  u8 echo[F_DATA] = {};
  std::memcpy(echo, request + NET_HEADER, static_cast<std::size_t>(std::clamp(n, 0, F_DATA)));
  a.put(echo, F_DATA);
  const u16 block = ReadWord(echo + 2);
  bool keep = false;
  {
    DataOffsetGuard keep_offset;
    if (n < F_DATA)
      a.put('0');
    else
      keep = float_answer(a, ReadWord(echo), block) && block == F_RELEASE;
  }
  NetworkSendAnswer(request, length, 'f', a.data, a.length, keep);
}

int SendFloatRequest(int r, u16 clerk, u16 block, u8* answer, int room) {
  u8 data[F_DATA];
  WriteWord(data, clerk);
  WriteWord(data + 2, block);
  const u8 header[4] = {static_cast<u8>(r), static_cast<u8>(block), 'F', 0};
  if (SendNetRequest(header, data, F_DATA) == 0) return 0;
  const int n = std::min(WM_NetRxHeader.get() - NET_HEADER - F_DATA, room);
  if (n <= 0) return 0;
  std::memcpy(answer, WM_NetRxFrame.ptr() + NET_HEADER + F_DATA, static_cast<std::size_t>(n));
  return n;
}

u16 FindFloatBalance(u16 kind, const u8* stored, u16* free) {
  if (free != nullptr) *free = 0;
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid || l.number == 0 || stored == nullptr) return 0;
  const bool flags = (l.flags & BALDESC_SPARE) != 0;
  const bool rooms = kind == TREC_ROOM_CHECK && Option(OPT_ROOMS_ON_DEMAND);
  DataOffsetGuard keep;
  u16 found = 0, first_free = 0;
  // A number of zeros names no check (a record without a stored number is not one).
  const bool named = !all_zero(stored, l.number);
  for (u32 n = 1; n <= l.count && found == 0; ++n) {
    u8 number[sizeof(Bcd)] = {};
    u8 status = 0;
    const u32 at = l.base + u32{l.size} * (n - 1);
    DataOffset = at;
    ReadData(number, l.number);
    DataOffset = at + l.header;
    ReadData(&status, 1);
    if (named && std::memcmp(number, stored, l.number) == 0) found = static_cast<u16>(n);
    if (first_free != 0) continue;
    if (flags ? (status & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) == 0
              : rooms && all_zero(number, l.number))
      first_free = static_cast<u16>(n);
  }
  if (flags && found == 0 && first_free != 0 && named) {
    DataOffset = l.base + u32{l.size} * (first_free - 1u);
    WriteData(stored, l.number);
    found = first_free;
  }
  if (free != nullptr) *free = first_free;
  return found;
}

void SendFileData(const u8* request, int length) {
  const u8* data = request + NET_HEADER;
  const int n = length - NET_HEADER;
  Answer a;
  u8 echo[FLOAT_ECHO] = {};
  std::memcpy(echo, data, static_cast<std::size_t>(std::clamp(n, 0, FLOAT_ECHO)));
  a.put(echo, FLOAT_ECHO);
  const u16 kind = ReadWord(echo), number = ReadWord(echo + 2), block = ReadWord(echo + 4);
  const BalLayout l = BalLayoutOf(kind);
  const u8 sub = request[4];
  KeepCheck keep;
  DataOffsetGuard keep_offset;
  if (n < 6 || !l.valid) {
    a.put('0');
  } else if (sub == X_READ || sub == X_READ_TOO || sub == X_READ_QUIET) {
    if (!LoadBalTot(kind, number, 0)) {
      a.put('0');
    } else if (block == 0) {
      const bool open = (WM_BalStatus.get() & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) != 0;
      a.put(open && sub != X_READ_QUIET ? '1' : '0');
      a.put(WM_BalTotRec.ptr(), static_cast<int>(WM_BalTotRec.size));
      if ((l.flags & BALDESC_TIME) != 0) {
        u8 t[4];
        WriteDWord(t, WM_BalOpenTime.get());
        a.put(t, 4);
      }
    } else {
      item_block(a, block);
    }
  } else if (sub == X_FIND && n >= 6 + l.number) {
    u16 free = 0;
    const u16 found = FindFloatBalance(kind, data + 6, &free);
    a.put('0');
    a.put_word(found);
    a.put_word(free);
  } else if (sub == X_IN_USE) {
    a.put('0');
    const u8* use = WM_NetBalInUse.ptr();
    for (int r = 0; r <= MC_REGISTERS; ++r) a.put(use[3 * r]);
    for (int r = 0; r <= MC_REGISTERS; ++r) a.put(use + 3 * r + 1, 2);
  } else if (sub == X_NEXT_FREE) {
    a.put('0');
    a.put_word((l.flags & BALDESC_SPARE) != 0 ? 0 : GetFreeBalance(0, kind, nullptr));
  } else {
    a.put('0');
  }
  NetworkSendAnswer(request, length, 'x', a.data, a.length, sub == X_FIND);
}
