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
#include "app/core/datamem.h"
#include "app/core/jlib.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/guest/guest.h"

namespace {

constexpr int X_ECHO = 14;  // request bytes repeated in an 'x' answer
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

}  // namespace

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
  u8 echo[X_ECHO] = {};
  std::memcpy(echo, data, static_cast<std::size_t>(std::clamp(n, 0, X_ECHO)));
  a.put(echo, X_ECHO);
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
  NetworkSendAnswer(request, length, 'x', a.data, a.length);
}
