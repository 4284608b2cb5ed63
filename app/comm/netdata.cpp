// The network's data records: the modules that change guest checks, PLUs, clerk time stamps
// or a register's status queue a record in the data ring; NetworkData sends each record to
// every other register in turn (or only to the register that keeps the guest checks of its
// kind), and the receivers apply it to their own copy.
//
// A record in the ring: 252, the type letter, the data (a byte above 249 written twice), 250
// and 0.
#include <algorithm>
#include <cstring>

#include "app/comm/comfile.h"
#include "app/comm/netkeep.h"
#include "app/comm/netprint.h"
#include "app/comm/netstate.h"
#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/pcfiles.h"
#include "app/core/reentry_guard.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/plu.h"
#include "app/guest/balf.h"
#include "app/guest/bbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr u8 RING_END = 250, RING_START = 252;
constexpr u8 RING_MARK = 249;  // bytes above it are written twice
constexpr u32 PLU_COPY = WM_PluRec.size;
constexpr int BCD_BYTES = 9;
constexpr int PLU_CODE_BYTES_MAX = BCD_BYTES - 1;  // the digit bytes of a code

// PLUs are kept by code: the bytes of a code (0 when PLUs are kept by number).
int code_bytes() {
  return std::min<int>(AM_PluCodeLen.get(), PLU_CODE_BYTES_MAX);
}

// The code of the PLU at `position` of the index (zero when there is none), the PLU in work
// left as it was.
Bcd code_at(u32 position) {
  KeepPlu keep;
  Bcd code = ZERO;
  if (position != 0 && ReadPluIndex(position) != 0) code = LoadBcd(WM_PluCode);
  code.b[0] = 0;
  return code;
}

// A code sent as its digit bytes, as a whole BCD value.
Bcd code_of(const u8* bytes, int length) {
  Bcd code = ZERO;
  std::memcpy(code.b + 1, bytes, static_cast<std::size_t>(std::clamp(length, 0, PLU_CODE_BYTES_MAX)));
  return code;
}

// A record has reached all its registers since the network state was last saved for it.
bool record_done = false;
// Records were queued since the main loop last saved them.
bool records_queued = false;

bool network_ready() {
  const int port = Param(P_NET_PORT);
  return port != 0 && Param(P_REGISTER) != 0 && Param(P_REGISTER_COUNT) >= 2;
}

bool is_kind(u16 kind) {
  return kind == TREC_TABLE || kind == TREC_ROOM_CHECK || kind == TREC_ACCOUNT;
}

// The register that keeps the guest checks of `kind` with option 412 (0: none, every register
// gets the records).
int keeper(u16 kind) {
  if (!Option(OPT_FLOATING_CHECKS) || !is_kind(kind)) return 0;
  const int param = kind == TREC_TABLE        ? P_TABLE_KEEPER
                    : kind == TREC_ROOM_CHECK ? P_ROOM_KEEPER
                                              : P_ACCOUNT_KEEPER;
  return Param(param);
}

// Checks of `kind` are kept by this register: no record leaves for them.
bool kept_here(u16 kind) {
  const int k = keeper(kind);
  return k != 0 && k == Param(P_REGISTER);
}

void note_in_use(int r, u16 kind, u16 number) {
  if (r < 1 || r > MC_REGISTERS) return;
  u8* p = WM_NetBalInUse.ptr() + 3 * r;
  p[0] = static_cast<u8>(kind);
  WriteWord(p + 1, number);
}

int item_size() {
  return (AM_NumFormat.get() & 1) != 0 ? static_cast<int>(TREC_SIZE)
                                       : static_cast<int>(TREC_BINARY_SIZE);
}

// The first register after `from` (up to the count) that is neither this one nor switched
// off; 0 when none.
int next_register(int from) {
  const int own = Param(P_REGISTER);
  const int count = std::min<int>(Param(P_REGISTER_COUNT), MC_REGISTERS);
  for (int r = from + 1; r <= count; ++r)
    if (r != own && (McStatus[r] & MC_SWITCHED_OFF) == 0) return r;
  return 0;
}

u8 next_data_seq(int r) {
  u8* s = WM_NetTxSeq.ptr() + r;  // the data records' counters come first
  *s = static_cast<u8>(*s + 1);
  return *s;
}

// Completes the record just read (type, data in WM_NetData) before it is sent: a changed PLU
// becomes its number and whole record, a header change of a guest check gets its fields.
// false drops the record.
bool complete_record() {
  const u8 type = WM_NetDataType.get();
  u8* d = WM_NetData.ptr();
  u16 n = WM_NetDataLength.get();
  if (type == 'U') {
    // With PLUs kept by code the record names its PLU by code: positions in the index move
    // as codes are added.
    const int by_code = code_bytes();
    if (n < (by_code != 0 ? by_code : 2)) return false;
    const u32 number =
        by_code != 0 ? FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, code_of(d, by_code)) : ReadWord(d);
    if (number == 0 || number > 0xFFFF) return false;
    KeepPlu keep;
    WriteWord(d, static_cast<u16>(number));
    WM_PluNo.set(number);
    if (ReadPlu() == 0) return false;
    ReadPluInventory();
    std::memcpy(d + 2, WM_PluRec.ptr(), PLU_COPY);
    n = static_cast<u16>(2 + PLU_COPY);
  } else if (type == 'B' && n >= 4 && d[3] == 'I') {
    KeepCheck keep;
    WM_BalKind.set(d[0]);
    WM_BalTotNo.set(ReadWord(d + 1));
    if (ReadBalTot(0) == 0) return false;
    u8* p = d + 4;
    StoreBcd(p, LoadBcd(WM_BalNumber));
    StoreBcd(p + BCD_BYTES, LoadBcd(WM_BalLimit));
    std::memcpy(p + 2 * BCD_BYTES, WM_BalNames.ptr(), WM_BalNames.size);
    n = static_cast<u16>(4 + 2 * BCD_BYTES + WM_BalNames.size);
  }
  WM_NetDataLength.set(n);
  return true;
}

// Chooses the record's first register; false when there is none.
bool first_destination() {
  int r = 0;
  WM_NetDataKeeper.set(0);
  if (CheckFloatBalance(FLOAT_ROUTE_RECORD) != 0 && WM_NetDataDest.get() != Param(P_REGISTER)) {
    r = WM_NetDataDest.get();
    WM_NetDataKeeper.set(1);
  }
  if (r == 0) r = next_register(0);
  if (r == 0) return false;
  WM_NetDataDest.set(static_cast<u8>(r));
  WM_NetDataSeq.set(next_data_seq(r));
  return true;
}

// Reads the ring on; true when a whole record was read (type and data in WM_NetData...).
bool read_record() {
  for (;;) {
    const u16 v = ReadNetDBuffer();
    if (v > 255) return false;  // the rest comes in a later pass
    const u8 b = static_cast<u8>(v);
    const u8 marker = WM_NetDataMarker.get();
    if (marker == 0 && b > RING_MARK) {
      WM_NetDataMarker.set(b);
      continue;
    }
    WM_NetDataMarker.set(0);
    bool data = marker == 0 || b > RING_MARK;
    if (!data) {
      if (marker == RING_END) {
        const bool whole = WM_NetDataReading.get() != 0 && WM_NetDataLength.get() > 0;
        WM_NetDataReading.set(0);
        if (whole) return true;
        WM_NetDataLength.set(0);
        continue;
      }
      WM_NetDataReading.set(1);
      WM_NetDataType.set(b);
      WM_NetDataLength.set(0);
      continue;
    }
    if (WM_NetDataReading.get() == 0) continue;  // bytes outside a record
    const u16 n = WM_NetDataLength.get();
    if (n < NET_DATA_MAX) {
      WM_NetData[n] = b;
      WM_NetDataLength.set(static_cast<u16>(n + 1));
    }
  }
}

}  // namespace

void WriteNetworkRecord(u8 type, const u8* data, int length) {
  if (!network_ready()) return;
  WriteNetDBuffer(RING_START);
  WriteNetDBuffer(type);
  for (int i = 0; i < length; ++i) {
    WriteNetDBuffer(data[i]);
    if (data[i] > RING_MARK) WriteNetDBuffer(data[i]);
  }
  WriteNetDBuffer(RING_END);
  WriteNetDBuffer(0);
  records_queued = true;
}

void NetworkSaveQueue() {
  if (records_queued && POS_RamSave() != 0) records_queued = false;
}

void NetworkData() {
  static bool busy = false;  // a full ring makes its writer run the network pass itself
  if (busy || Param(P_NET_PORT) == 0 || Param(P_REGISTER) == 0) return;
  const ReentryGuard in_work(busy);
  if (WM_NetDataReady.get() == 0 && record_done && ReadNetDBuf != WriteNetDBuf) {
    // The record done is on the card as done before the next one goes out: a register that
    // stops now sends it again only to registers whose last record from here it is, and
    // they know it as a repeat.
    if (POS_RamSave() == 0) return;
    record_done = false;
  }
  if (WM_NetDataReady.get() == 0) {
    while (read_record()) {
      if (complete_record() && first_destination()) {
        WM_NetDataReady.set(1);
        break;
      }
      WM_NetDataLength.set(0);
    }
  }
  if (WM_NetDataReady.get() != 0) {
    const u8 pending = WM_NetTxHeader[1];
    const bool slot_free =
        WM_NetTxState.get() == 0 || pending == NET_JOB_OPEN || pending == NET_JOB_END;
    const bool in_slot = WM_NetTxState.get() != 0 && pending == NET_FRAME_DATA;
    if (slot_free && !in_slot) {
      const int r = WM_NetDataDest.get();
      if ((McStatus[r] & MC_SWITCHED_OFF) != 0 && TxDataNextMc() == 0) return;
      WM_NetTxDest.set(WM_NetDataDest.get());
      u8* h = WM_NetTxHeader.ptr();
      h[0] = WM_NetDataSeq.get();
      h[1] = NET_FRAME_DATA;
      h[2] = WM_NetDataType.get();
      const u16 n = std::min<u16>(WM_NetDataLength.get(), NET_DATA_MAX);
      std::memcpy(WM_NetTxData.ptr(), WM_NetData.ptr(), n);
      WM_NetTxLength.set(n);
      WM_NetTxAttempts.set(NET_ATTEMPTS);
      WM_NetTxFailed.set(0);
      WM_NetTxState.set(1);
    }
  }
}

int TxDataNextMc() {
  if (WM_NetDataKeeper.get() != 0) {
    WM_NetDataReady.set(0);
    record_done = true;
    return 0;
  }
  const int r = next_register(WM_NetDataDest.get());
  if (r == 0) {
    WM_NetDataReady.set(0);
    record_done = true;
    return 0;
  }
  WM_NetDataDest.set(static_cast<u8>(r));
  WM_NetDataSeq.set(next_data_seq(r));
  return 1;
}

// --- Senders -----------------------------------------------------------------------------------

void NetworkSendItem(u16 kind, u16 number, const u8* record, int count) {
  if (!is_kind(kind) || kept_here(kind) || record == nullptr) return;
  u8 data[5 + TREC_SIZE + BCD_BYTES];
  int n = 0;
  data[n++] = static_cast<u8>(kind);
  WriteWord(data + n, number);
  n += 2;
  if (count != 0) {
    WriteWord(data + n, static_cast<u16>(count));
    n += 2;
  }
  std::memcpy(data + n, record, static_cast<std::size_t>(item_size()));
  n += item_size();
  // A PLU kept by code goes with its code: the receiver's index has its own positions.
  const u16 key = TRecCode(record);
  if (code_bytes() != 0 && key > CODE_PLU_BASE) {
    StoreBcd(data + n, code_at(key - CODE_PLU_BASE));
    n += BCD_BYTES;
  }
  WriteNetworkRecord(count != 0 ? 'i' : 'I', data, n);
}

namespace {

// Per register: the check (kind and number) its last record took a paid amount from ('S');
// kind 0 none.
struct Subtracted {
  u16 kind = 0, number = 0;
};
Subtracted subtracted[MC_REGISTERS + 1];

void note_subtracted(int source, u16 kind, u16 number) {
  if (source >= 1 && source <= MC_REGISTERS) subtracted[source] = {kind, number};
}

bool balance_records(u16 kind, u16 number) {
  return Option(OPT_CHECK_LIST_ENTRY) && number != 0 && WM_NoCount.get() == 0 && is_kind(kind);
}

void queue_bal(u16 kind, u16 number, char command, const u8* extra, int length) {
  if (kept_here(kind)) return;
  u8 data[4 + 2 * BCD_BYTES];
  data[0] = static_cast<u8>(kind);
  WriteWord(data + 1, number);
  data[3] = static_cast<u8>(command);
  length = std::clamp(length, 0, 2 * BCD_BYTES);
  if (length > 0) std::memcpy(data + 4, extra, static_cast<std::size_t>(length));
  WriteNetworkRecord('B', data, 4 + length);
}

}  // namespace

int NetworkCmdBal(u16 kind, u16 number, char command) {
  if (!balance_records(kind, number)) return 0;
  const int own = Param(P_REGISTER);
  if (command == 'N') {
    // A keeper out of reach (error 43): the registers' checks in use are the last ones known.
    if (Option(OPT_FLOATING_CHECKS)) GetFloatBalance(3, kind, number);
    for (int r = 1; r <= MC_REGISTERS; ++r) {
      const u8* p = WM_NetBalInUse.ptr() + 3 * r;
      if (r != own && p[0] == kind && ReadWord(p + 1) == number) {
        ErrorNumber.set(ERR_BALANCE_OPEN);
        return r;
      }
    }
    return 0;
  }
  if (command == 'O')
    note_in_use(own, kind, number);
  else
    note_in_use(own, 0, 0);
  u8 extra[4] = {};
  int length = 0;
  if (command == 'C') {
    extra[0] = WM_BalStatus.get();
    extra[1] = WM_BalBillPage.get();
    WriteWord(extra + 2, WM_BalClerk.get());
    length = 4;
  } else if (command == 'T') {
    // The check moved onto: the one the sale's ticket names now.
    const u8* ticket = TBufRecord(2);
    if (ticket == nullptr) return 0;
    extra[0] = static_cast<u8>(TRecCode(ticket));
    WriteWord(extra + 1, WM_TicketBalNo.get());
    length = 3;
  }
  queue_bal(kind, number, command, extra, length);
  return 0;
}

void NetworkAssignBal(u16 kind, u16 number, const Bcd& value) {
  if (!balance_records(kind, number)) return;
  u8 extra[BCD_BYTES];
  StoreBcd(extra, value);
  queue_bal(kind, number, 'F', extra, BCD_BYTES);
}

void NetworkAddBal(char command, const Bcd& amount) {
  const u16 kind = WM_BalKind.get(), number = WM_BalTotNo.get();
  if (!balance_records(kind, number)) return;
  u8 extra[BCD_BYTES];
  StoreBcd(extra, amount);
  queue_bal(kind, number, command, extra, BCD_BYTES);
}

void NetworkPaidBal(u16 kind, u16 number) {
  if (!balance_records(kind, number) || kept_here(kind)) return;
  KeepCheck keep;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  if (ReadBalTot(0) == 0) return;
  const Bcd paid = LoadBcd(WM_BalTotal);
  BBufChain chain(WM_BalFirstBlock.get());
  while (chain.Next()) {
    const u16 c = TRecCode(chain.Record());
    const bool item = c > CODE_DEPT_BASE || TRecInRange(c, CODE_MENU_BASE);
    if (!item && c != TREC_TOTAL) continue;
    BBufToScratch(chain.Record());
    u8* r = TRecScratch();
    TRec_Flags.toggle(r, item ? TREC_FLAG_NEG1 : TREC_FLAG_NEG1 | TREC_FLAG_NEG2);
    NetworkSendItem(kind, number, r, 0);
  }
  u8 extra[BCD_BYTES];
  StoreBcd(extra, paid);
  queue_bal(kind, number, 'S', extra, BCD_BYTES);
}

void NetworkSendPlu(char type, u32 number) {
  if (!Option(OPT_NET_PLU)) return;
  if (type != 'M' && code_bytes() != 0) {
    const Bcd code = code_at(number);
    WriteNetworkRecord(static_cast<u8>(type), code.b + 1, code_bytes());
    return;
  }
  u8 data[2];
  if (type == 'M') {
    data[0] = 0;
    data[1] = static_cast<u8>(number);
  } else {
    WriteWord(data, static_cast<u16>(number));
  }
  WriteNetworkRecord(static_cast<u8>(type), data, 2);
}

void NetworkSendClerk(int operation, u16 clerk, u32 value, u32 duration) {
  if (!Option(OPT_NET_CLERKS)) return;
  u8 data[12];
  data[0] = static_cast<u8>(operation);
  data[1] = 0;
  WriteWord(data + 2, clerk);
  WriteDWord(data + 4, value);
  WriteDWord(data + 8, duration);
  WriteNetworkRecord('O', data, sizeof data);
}

// --- Receivers ---------------------------------------------------------------------------------

void NetworkStoreItem(u8 type, const u8* data, int length, int source) {
  const int head = type == 'i' ? 5 : 3;
  if (length < head + item_size()) return;
  const u16 kind = data[0], number = ReadWord(data + 1);
  if (!is_kind(kind) || number == 0) return;
  const int second = type == 'i' ? ReadWord(data + 3) : 0;
  u8 record[TREC_SIZE] = {};
  std::memcpy(record, data + head, static_cast<std::size_t>(item_size()));
  // A PLU sold by code is sold here by the position of that code, or, unknown here, on the
  // last department.
  const int code_from = head + item_size();
  if (code_bytes() != 0 && TRecCode(record) > CODE_PLU_BASE && length >= code_from + BCD_BYTES)
    TRecSetCode(record, PluKeyCodeOf(LoadBcd(data + code_from)));
  note_in_use(source, kind, number);
  note_subtracted(source, 0, 0);
  KeepCheck keep;
  BBufStoreItem(1, kind, number, record, second);
}

int NetworkItemHeld(u8 type, const u8* data, int length) {
  const int head = type == 'i' ? 5 : 3;
  if ((type != 'I' && type != 'i') || length < head + item_size()) return 1;
  const u16 kind = data[0], number = ReadWord(data + 1);
  if (!is_kind(kind) || number == 0) return 1;
  u8 record[TREC_SIZE] = {};
  std::memcpy(record, data + head, static_cast<std::size_t>(item_size()));
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  BBufToScratch(record);
  const u16 code = TRecCode(TRecScratch());
  Bcd wanted, price;
  TRec_RW(0, wanted, TRecScratch());
  TRec_RW(1, price, TRecScratch());
  const int shift = ExtractTaxShift(wanted);
  int held = 1;
  if (code > CODE_DEPT_BASE && BcdIsNegative(wanted)) {
    // What the check holds of the item: its records of the same code, price and tax shift.
    KeepCheck keep;
    WM_BalKind.set(kind);
    WM_BalTotNo.set(number);
    Bcd sum = ZERO;
    if (ReadBalTot(0) != 0) {
      BBufChain chain(WM_BalFirstBlock.get());
      while (chain.Next()) {
        BBufToScratch(chain.Record());
        const u8* r = TRecScratch();
        Bcd q, p;
        TRec_RW(0, q, const_cast<u8*>(r));
        TRec_RW(1, p, const_cast<u8*>(r));
        if (TRecCode(r) != code || BcdCompare(p, price) != 0 || ExtractTaxShift(q) != shift)
          continue;
        BcdAdd(sum, q);
      }
    }
    BcdAdd(sum, wanted);
    held = BcdIsNegative(sum) ? 0 : 1;
  }
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  return held;
}

void NetworkBalCmd(const u8* data, int length, int source) {
  note_in_use(source, 0, 0);
  const Subtracted before =
      source >= 1 && source <= MC_REGISTERS ? subtracted[source] : Subtracted{};
  note_subtracted(source, 0, 0);
  if (length < 4) return;
  const u16 kind = data[0], number = ReadWord(data + 1);
  const char command = static_cast<char>(data[3]);
  const u8* extra = data + 4;
  const int more = length - 4;
  if (!is_kind(kind) || number == 0) return;
  KeepCheck keep;
  if (command == 'R') {
    // A check the sender was paid for, and whose paid items and amount it has just taken
    // out of this copy: what is left here was served where the sender could not see it
    // (a register it could not reach), was never paid and stays open. Any other clear
    // clears, and so does this one when nothing is left (or less than nothing: this copy
    // missed part of what was paid).
    if (before.kind == kind && before.number == number) {
      WM_BalKind.set(kind);
      WM_BalTotNo.set(number);
      if (ReadBalTot(0) != 0 && (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0 &&
          BcdCompare(LoadBcd(WM_BalTotal), ZERO) > 0)
        return;
    }
    ResetBalTot(kind, number);
    return;
  }
  if (command == 'T') {
    // The check moved onto another: its items go onto the target, and it is cleared.
    if (more < 3) return;
    const u16 target_kind = extra[0], target = ReadWord(extra + 1);
    if (!is_kind(target_kind) || target == 0) return;
    WM_BalKind.set(target_kind);
    WM_BalTotNo.set(target);
    if (ReadBalTot(0) != 0) TransferBalFromTo(1, kind, number);
    return;
  }
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  if (ReadBalTot(0) == 0) return;
  const BalLayout layout = BalLayoutOf(kind);
  switch (command) {
    case 'r':
      ReOpenBal(0, kind);
      return;
    case 'o':
      ReOpenBal(3, kind);
      return;
    case 'F':
      if (more < BCD_BYTES) return;
      StoreBcd(WM_BalNumber, LoadBcd(extra));
      break;
    case 'I':
      if (more < 2 * BCD_BYTES + static_cast<int>(WM_BalNames.size)) return;
      StoreBcd(WM_BalNumber, LoadBcd(extra));
      StoreBcd(WM_BalLimit, LoadBcd(extra + BCD_BYTES));
      std::memcpy(WM_BalNames.ptr(), extra + 2 * BCD_BYTES, WM_BalNames.size);
      break;
    case 'C':
      if (more < 4) return;
      if ((WM_BalStatus.get() & BAL_STATUS_KEPT) == 0) {
        WM_BalStatus.set(extra[0]);
        WM_BalBillPage.set(extra[1]);
        WM_BalClerk.set(ReadWord(extra + 2));
      }
      break;
    case '1':
    case '2':
    case '3': {
      const int block = command - '1';
      if (block < layout.totals) WM_BalTotals.set(static_cast<std::size_t>(block), ZERO);
      break;
    }
    default: {
      note_in_use(source, kind, number);
      if ((WM_BalStatus.get() & BAL_STATUS_OPEN) == 0 && command != 'O') {
        WM_BalStatusBytes.fill(0);
        WM_BalStatus.set(BAL_STATUS_OPEN | BAL_STATUS_ITEMS);
        WM_BalTotals.set(0, ZERO);
      }
      if (command == 'S') note_subtracted(source, kind, number);
      if ((command == 'S' || command == 'A') && more >= BCD_BYTES) {
        const Bcd amount = LoadBcd(extra);
        const int totals = Option(OPT_BAL_FIRST_TOTAL) ? 1 : std::clamp<int>(layout.totals, 1, 4);
        for (int i = 0; i < totals; ++i) {
          Bcd t = WM_BalTotals.get(static_cast<std::size_t>(i));
          if (command == 'S')
            BcdSub(t, amount);
          else
            BcdAdd(t, amount);
          WM_BalTotals.set(static_cast<std::size_t>(i), t);
        }
      }
      break;
    }
  }
  WriteBalTot(0);
}

namespace {

// A PLU record of the PC link's file by number or, with PLUs kept by code, by its code: 'W'
// writes the copy in WM_PluRec (a code not known yet is added), 'D' deletes the code. An
// index that has no room for a new code is merged and the write tried once more.
void plu_file(char op, u16 number, const u8* request, u16 length) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int code_len = code_bytes();
    u8 copy[PLU_COPY];
    std::memcpy(copy, WM_PluRec.ptr(), PLU_COPY);
    FileAccess a;
    a.op = op;
    a.file = PCFILE_PLUS;
    a.record = number;
    a.request = request;
    a.request_length = length;
    ErrorNumber.set(0);
    GetFileData(a);
    if (code_len == 0 || op != 'W' || PendingError(ErrorNumber.get()) != ERR_PLU_REINDEX) return;
    ErrorNumber.set(0);
    UpdatePluIndex(PLU_CALLER_MAIN_LOOP, 0, 100);
    std::memcpy(WM_PluRec.ptr(), copy, PLU_COPY);
  }
}

}  // namespace

void NetworkUpdatePlu(u8 type, const u8* data, int length) {
  if (!Option(OPT_NET_PLU)) return;
  const u16 saved_error = ErrorNumber.get();
  if (type == 'U' && length >= static_cast<int>(2 + PLU_COPY)) {
    KeepPlu keep;
    std::memcpy(WM_PluRec.ptr(), data + 2, PLU_COPY);
    plu_file('W', ReadWord(data), data + 2, static_cast<u16>(PLU_COPY));
  } else if (type == 'D' && code_bytes() != 0 && length == code_bytes()) {
    // A code deleted on the sender.
    KeepPlu keep;
    u8 code[BCD_BYTES];
    StoreBcd(code, code_of(data, length));
    plu_file('D', 0, code, BCD_BYTES);
  } else if (type == 'M' && length >= 2) {
    UpdatePluIndex(PLU_CALLER_MAIN_LOOP, 0, data[1]);
  }
  ErrorNumber.set(saved_error);
}

void NetworkUpdateClerk(const u8* data, int length) {
  if (!Option(OPT_NET_CLERKS) || length < 12) return;
  const u16 saved = WM_ClerkNo.get();
  WM_ClerkNo.set(ReadWord(data + 2));
  if (ReadClerk() != 0) ClerkSignOnOff(data[0], 0, ReadDWord(data + 4), ReadDWord(data + 8));
  WM_ClerkNo.set(saved);
  ReadClerk();
}
