// The clerk interrupt (see clerkint.h): the table of parked clerk sales in the data memory,
// parking and recalling a clerk's sale, the main loop's answer to another register that
// takes the signed-on clerk away, and the float request that fetches a floating clerk's sale
// from the register that holds it.
#include "app/files/clerkint.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"

int (*FloatRequest)(int r, u16 clerk, u16 block, u8* answer, int room) = SendFloatRequest;

namespace {

using u64 = unsigned long long;

// The slot header's fields (clerkint.h).
constexpr u32 SLOT_OWNER = 0, SLOT_COUNT = 2, SLOT_PRINTERS = 4, SLOT_BAL_STATE = 6,
              SLOT_SPLIT_STATE = 7, SLOT_DISPLAY_STATE = 8, SLOT_ITEM_WORK = 9;
static_assert(SLOT_ITEM_WORK + WM_ItemWork.size == CLERK_INT_HEADER);

constexpr u32 SCAN_BYTES_MAX = sizeof(Bcd) - 1;  // a scanned code keeps at most 8 digit bytes
constexpr u8 BAL_STATE_FIRST_CHECK = 2;          // guest-check states from here hold a check
constexpr u8 FORM_WITH_CODES = 0x01;             // AM_ClerkIntForm
constexpr u16 SEL_RECALL = PRN_EXTERNAL | PRN_JOURNAL | PRN_EJOURNAL;
constexpr u16 SEL_FLOAT_SUMMARY = SEL_RECALL | PRN_OPERATOR;
constexpr u16 JOB_RECALL = 0xFF9F;  // no receipt, no slip
constexpr u32 BLOCK_BYTES = 256;    // record bytes of one float answer "1"
constexpr u16 BLOCK_RELEASE = 0xFFFF;
constexpr int BUSY_WAIT_MS = 200, BUSY_WAITS_BEFORE_CLEAR = 10;
constexpr int RELEASE_TRIES = 10;  // a release request that gets no answer is sent again

enum Op {
  RECALL = 0,
  PARK = 1,
  CLEAR_ALL = 3,
  FIND = 4,
  ANY_PARKED = 5,
  RECALL_FIRST = 6,
  TEST_FREE = 7
};

bool sale_open() {
  return WM_TransState.get() != 0;
}

u32 code_length() {
  return std::min<u32>(AM_PluCodeLen.get(), SCAN_BYTES_MAX);
}
bool with_codes() {
  return (AM_ClerkIntForm.get() & FORM_WITH_CODES) != 0;
}
// Bytes of one parked or received record in the table's form.
u32 record_bytes(bool codes) {
  return TRecCopySize() + (codes ? code_length() : 0);
}

// The slots that lie whole inside the used data memory: a slot smaller than its header, or a
// table past the memory's end, takes no sale.
int usable_slots() {
  const u32 size = AM_ClerkIntSlotSize.get();
  const u64 base = AM_ClerkIntBase.get();
  const u64 end = std::min<u64>(AM_DataMemSize.get(), DATA_MEM_SIZE);
  if (size < CLERK_INT_HEADER || base == 0 || base >= end) return 0;
  return static_cast<int>(std::min<u64>(AM_ClerkIntSlots.get(), (end - base) / size));
}
u32 slot_at(int i) {
  return AM_ClerkIntBase.get() + static_cast<u32>(i) * AM_ClerkIntSlotSize.get();
}

u16 read_u16(u32 at) {
  DataOffset = at;
  return ReadDataU16();
}
void write_u16(u32 at, u16 value) {
  DataOffset = at;
  WriteDataU16(value);
}

// The first slot whose owner is `owner` (0: the first free one); -1 when none.
int find_slot(u16 owner) {
  const int slots = usable_slots();
  for (int i = 0; i < slots; ++i)
    if (read_u16(slot_at(i) + SLOT_OWNER) == owner) return i;
  return -1;
}
int first_occupied() {
  const int slots = usable_slots();
  for (int i = 0; i < slots; ++i)
    if (read_u16(slot_at(i) + SLOT_OWNER) != 0) return i;
  return -1;
}

// The state bytes of a slot header from and back to WM.
void header_from_wm(u8* head, u16 owner, u16 count) {
  StoreLe<u16>(head + SLOT_OWNER, owner);
  StoreLe<u16>(head + SLOT_COUNT, count);
  StoreLe<u16>(head + SLOT_PRINTERS, PrintersStarted.get());
  head[SLOT_BAL_STATE] = WM_BalState.get();
  head[SLOT_SPLIT_STATE] = WM_SplitState.get();
  head[SLOT_DISPLAY_STATE] = WM_CondiState.get();
  std::memcpy(head + SLOT_ITEM_WORK, WM_ItemWork.ptr(), WM_ItemWork.size);
}
// The rebuild of a sale (RecallTransaction) starts from no split and no item work: the
// sale's own are put back behind it as well.
void sale_state_to_wm(const u8* head) {
  WM_SplitState.set(head[SLOT_SPLIT_STATE]);
  WM_CondiState.set(head[SLOT_DISPLAY_STATE]);
  std::memcpy(WM_ItemWork.ptr(), head + SLOT_ITEM_WORK, WM_ItemWork.size);
}
void header_to_wm(const u8* head) {
  PrintersStarted.set(LoadLe<u16>(head + SLOT_PRINTERS));
  WM_BalState.set(head[SLOT_BAL_STATE]);
  sale_state_to_wm(head);
}

// The print mask of a recalled sale: no receipt, no slip, and no journal for a training
// clerk unless training sales are journalled. The selection is narrowed to it.
void recall_print_job() {
  u16 job = JOB_RECALL;
  if (ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_TRAINING) != 0 &&
      !Option(OPT_TRAINING_JOURNAL))
    job = static_cast<u16>(job & ~(PRN_EJOURNAL | PRN_JOURNAL));
  WM_PrintJob.set(job);
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & job));
}

int fail(u16 error) {
  ErrorNumber.set(error);
  return 0;
}

// Places `count` records of a received block into the buffer at block x (records a block
// holds); `codes`: each record is followed by its PLU code, by which a PLU record is
// re-keyed. `bytes` is what the answer holds of them. 0 with error 7 when the block is
// larger than a block can be, shorter than its count or would pass the buffer.
int place_records(int count, int block, const u8* data, u32 bytes, bool codes) {
  const u32 size = record_bytes(codes), copy = TRecCopySize(), length = code_length();
  const int per_block = static_cast<int>(BLOCK_BYTES / size);
  if (count < 0 || count > per_block || block < 0 || u64{size} * static_cast<u32>(count) > bytes)
    return fail(ERR_TBUF_FULL);
  const long first = static_cast<long>(per_block) * block;
  if (first + count > TBUF_CAPACITY) return fail(ERR_TBUF_FULL);
  for (int i = 0; i < count; ++i) {
    const u8* from = data + static_cast<u32>(i) * size;
    u8* rec = TBufRecord(static_cast<int>(first) + i);
    std::memcpy(rec, from, copy);
    std::memset(rec + copy, 0, TREC_SIZE - copy);
    if (codes && length != 0 && TRecCode(rec) > CODE_PLU_BASE) {
      u8 code[SCAN_BYTES_MAX] = {};
      std::memcpy(code, from + copy, length);
      TRecSetCode(rec, CheckScanPlu(code));
    }
  }
  return 1;
}

// Op 1 and 7: park the open sale of `clerk`, or only test for a free slot.
int park(int op, u16 clerk) {
  if (!sale_open() || clerk == 0) return 1;
  if (op == PARK && WM_BalState.get() >= BAL_STATE_FIRST_CHECK &&
      (Option(OPT_FLOATING_CLERKS) || Option(OPT_CHECK_LIST_ENTRY))) {
    CloseTransaction(0);
    return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
  }
  if (WM_NoCount.get() != 0 || WM_ActiveCorr.get() != 0) return fail(ERR_STILL_IN_TRANS);
  const int slot = find_slot(0);
  if (slot < 0) return fail(ERR_TBUF_FULL);
  if (op == TEST_FREE) return 1;
  return ClerkIntStore(clerk, slot_at(slot));
}

// Waits `ms` milliseconds serving the background.
void busy_wait(int ms) {
  const u16 since = TimerRead();
  while (TimerCheck(since) < ms) {
    CheckBackGround();
    if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
bool clear_pressed() {
  for (int n = 0; n < KEY_BUFFER_SIZE && KbHit() != 0; ++n)
    if (GetKey(0, Getch()) == CODE_CLEAR) return true;
  return false;
}

// What one register answered about a floating clerk's sale.
enum class Pulled { None, Taken, Failed };

// Pulls clerk `clerk`'s sale from register r block by block. Taken: the header lies in
// `head` and `received` records in the buffer.
Pulled pull_from(int r, u16 clerk, u8* head, int& received, bool& printing) {
  u8 answer[NET_FRAME_MAX];
  u16 block = 0;
  int waits = 0, release_tries = 0;
  bool have_header = false;
  received = 0;
  for (;;) {
    const int n = FloatRequest(r, clerk, block, answer, static_cast<int>(sizeof answer));
    if (n <= 0 || n > static_cast<int>(sizeof answer)) {
      // The release of a sale already received is asked again; otherwise the search ends.
      if (have_header && ++release_tries < RELEASE_TRIES) continue;
      return Pulled::Failed;
    }
    const u32 length = static_cast<u32>(n);
    switch (answer[0]) {
      case '0':
        return Pulled::None;
      case 'E':
        ErrorNumber.set(length > 1 ? answer[1] : 0);
        return Pulled::Failed;
      case 'R':
        block = 0;
        have_header = false;
        received = 0;
        if (waits >= BUSY_WAITS_BEFORE_CLEAR && clear_pressed()) return Pulled::Failed;
        busy_wait(BUSY_WAIT_MS + 2 * Param(P_REGISTER));
        ++waits;
        break;
      case '1': {
        if (have_header || length < 3) return Pulled::Failed;
        if (!printing) {
          PrinterSelection.set(SEL_RECALL);
          if (StartPrinters(0) == 0) return Pulled::Failed;
          printing = true;
        }
        const int count = answer[1] << 8 | answer[2];
        if (place_records(count, block, answer + 3, length - 3, with_codes()) == 0)
          return Pulled::Failed;
        const u32 size = record_bytes(with_codes());
        received = std::max(received, static_cast<int>(BLOCK_BYTES / size) * block + count);
        ++block;
        break;
      }
      case '2':
        if (length < 1 + CLERK_INT_HEADER) return Pulled::Failed;
        std::memcpy(head, answer + 1, CLERK_INT_HEADER);
        have_header = true;
        block = BLOCK_RELEASE;
        break;
      case '3':
        if (have_header) return Pulled::Taken;
        return Pulled::None;
      default:
        return Pulled::Failed;
    }
  }
}

// A floating clerk: asks the other registers in turn for clerk n's parked sale.
int float_clerk(u16 clerk) {
  const int own = Param(P_REGISTER);
  const int registers = std::min<int>(Param(P_REGISTER_COUNT), MC_REGISTERS);
  if (!Option(OPT_FLOATING_CLERKS) || Param(P_NET_PORT) == 0 || own == 0 || registers <= 1)
    return 1;
  DisplayMessage(0, PROMPT_ONE_MOMENT);
  u8 head[CLERK_INT_HEADER] = {};
  int received = 0;
  bool printing = false, taken = false;
  for (int r = 1; r <= registers && !taken; ++r) {
    if (r == own || (McStatus[r] & 0x01) != 0) continue;
    switch (pull_from(r, clerk, head, received, printing)) {
      case Pulled::Failed:
        return 0;
      case Pulled::Taken:
        taken = true;
        break;
      case Pulled::None:
        break;
    }
  }
  if (!taken) return 1;
  header_to_wm(head);
  // Only what arrived is rebuilt, whatever the header counts.
  const int n = std::min<int>(LoadLe<u16>(head + SLOT_COUNT), received);
  if (RecallTransaction(n) == 0) return 0;
  sale_state_to_wm(head);
  u8* first = TBufRecord(0);
  TRec_HeadRegister.set(first, static_cast<u8>(own));
  TRec_HeadStore.set(first, Param(P_STORE));
  PrinterSelection.set(SEL_FLOAT_SUMMARY);
  recall_print_job();
  PrintHoldTotal(0);
  POS_RamSave();
  return 1;
}

}  // namespace

int ClerkIntCmd(int op, int clerk) {
  if (AM_ClerkIntSlots.get() == 0 || AM_ClerkIntCapacity.get() == 0) return 1;
  const u16 who = static_cast<u16>(clerk);
  switch (op) {
    case PARK:
    case TEST_FREE:
      return park(op, who);
    case RECALL: {
      if (who == 0) return 1;
      const int slot = find_slot(who);
      return slot >= 0 ? ClerkIntRecall(slot_at(slot)) : CheckFloatClerk(who);
    }
    case CLEAR_ALL: {
      const int slots = usable_slots();
      for (int i = 0; i < slots; ++i) write_u16(slot_at(i) + SLOT_OWNER, 0);
      POS_RamSave();
      return 1;
    }
    case FIND: {
      const int slot = who == 0 ? -1 : find_slot(who);
      if (slot < 0) return 1;
      DataOffset = slot_at(slot);
      return 0;
    }
    case ANY_PARKED:
      return first_occupied() >= 0 ? 0 : 1;
    case RECALL_FIRST: {
      const int slot = first_occupied();
      if (slot < 0) return 1;
      ClerkIntRecall(slot_at(slot));
      return 0;
    }
    default:
      return 1;
  }
}

int ClerkIntStore(u16 clerk, u32 slot) {
  const int n = StoreTransaction();
  if (n == 0) return 0;
  const bool codes = with_codes();
  const u64 bytes = CLERK_INT_HEADER + u64{record_bytes(codes)} * static_cast<u32>(n);
  // A slot takes fewer records than its capacity says when its bytes end first.
  if (static_cast<u32>(n) + 1 >= AM_ClerkIntCapacity.get() || bytes > AM_ClerkIntSlotSize.get())
    return fail(ERR_TBUF_FULL);
  // The records first, the header with its owner last: a slot is taken only when whole.
  if (codes) {
    if (RW_TBuf(200, slot + CLERK_INT_HEADER, n) == 0) return fail(ERR_TBUF_FULL);
  } else {
    DataOffset = slot + CLERK_INT_HEADER;
    const u32 size = TRecCopySize();
    for (int i = 0; i < n; ++i)
      if (WriteData(TBufRecord(i), static_cast<u16>(size)) != size) return fail(ERR_TBUF_FULL);
  }
  u8 head[CLERK_INT_HEADER];
  header_from_wm(head, clerk, static_cast<u16>(n));
  DataOffset = slot;
  WriteData(head, CLERK_INT_HEADER);
  PrintHoldTotal(1);
  WM_TBufCount.set(0);
  WM_ClerkIntRequest.set(0);
  WM_ClerkNo.set(0);
  POS_RamSave();
  return 1;
}

int ClerkIntRecall(u32 slot) {
  PrinterSelection.set(SEL_RECALL);
  PrintersStarted.set(0);
  if (StartPrinters(0) == 0) return 0;
  u8 head[CLERK_INT_HEADER] = {};
  DataOffset = slot;
  ReadData(head, CLERK_INT_HEADER);
  const u16 owner = LoadLe<u16>(head + SLOT_OWNER);
  const int n = LoadLe<u16>(head + SLOT_COUNT);
  if (owner == 0) return 0;
  const bool codes = with_codes();
  const u64 bytes = CLERK_INT_HEADER + u64{record_bytes(codes)} * static_cast<u32>(n);
  if (n > TBUF_CAPACITY || bytes > AM_ClerkIntSlotSize.get()) return fail(ERR_TBUF_FULL);
  const u16 started = PrintersStarted.get();
  header_to_wm(head);
  if (codes) {
    if (RW_TBuf(201, slot + CLERK_INT_HEADER, n) == 0) return fail(ERR_TBUF_FULL);
  } else {
    DataOffset = slot + CLERK_INT_HEADER;
    const u32 size = TRecCopySize();
    for (int i = 0; i < n; ++i) {
      u8* rec = TBufRecord(i);
      ReadData(rec, static_cast<u16>(size));
      std::memset(rec + size, 0, TREC_SIZE - size);
    }
  }
  if (RecallTransaction(n) == 0) return 0;
  sale_state_to_wm(head);
  // The parked ticket's printers go on, with those this recall started.
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | started));
  WM_ClerkNo.set(owner);
  write_u16(slot + SLOT_OWNER, 0);
  recall_print_job();
  PrintHoldTotal(0);
  POS_RamSave();
  return 1;
}

int RW_ClerkIntNetw(int count, int block, const u8* data) {
  const u32 bytes = record_bytes(true) * static_cast<u32>(std::max(count, 0));
  return place_records(count, block, data, bytes, true);
}

u32 ClerkIntRecordBytes() {
  return record_bytes(with_codes());
}

int CheckFloatClerk(int clerk) {
  if (clerk != 0) return float_clerk(static_cast<u16>(clerk));
  if (WM_ClerkIntRequest.get() == 0) return 1;
  const u16 signed_on = WM_ClerkNo.get();
  if (signed_on != 0) {
    if (WM_CrtMode.get() > CRT_BROWSE) CrtCheck(0);
    if (ClerkIntCmd(PARK, signed_on) != 0) {
      WM_ClerkNo.set(0);
      CrtStatus();
      DisplayMessage(ERR_SELECT_CLERK, 0);
    }
  }
  WM_ClerkIntRequest.set(0);
  ErrorNumber.set(0);
  return 1;
}
