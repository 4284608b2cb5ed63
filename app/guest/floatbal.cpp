// Guest checks kept by one register of the network (the keeper of their kind): the others
// copy a check from it before they work on it, its total record first, then its item blocks
// one by one, each linked into the local pool. An answer is taken only when it repeats the
// request, carries a status "0" (the last part) or "1" (more follow) and exactly the bytes
// its part holds; anything else is asked for again, and nothing is written from it.
#include "app/guest/floatbal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/guest/guest.h"

namespace {

constexpr u16 KINDS[] = {TREC_TABLE, TREC_ROOM_CHECK, TREC_ACCOUNT};
constexpr int X_ECHO = FLOAT_ECHO;  // kind, number, block index, 8 bytes of caller data
constexpr int TIME_BYTES = 4;
constexpr u8 LAST_PART = FLOAT_LAST_PART, MORE_PARTS = FLOAT_MORE_PARTS;
constexpr int ALL_OF_KIND = 0, WITH_ITEMS = 1, FIND = 2, IN_USE = 3, NEXT_FREE = 4, TOTAL_ONLY = 5;

int keeper_of(u16 kind) {
  switch (kind) {
    case TREC_TABLE:
      return Param(P_TABLE_KEEPER);
    case TREC_ROOM_CHECK:
      return Param(P_ROOM_KEEPER);
    case TREC_ACCOUNT:
      return Param(P_ACCOUNT_KEEPER);
    default:
      return 0;
  }
}

// The keeper to ask for checks of `kind`, 0 when this register does not ask (no network of
// guest checks, no port or number, a single register, no keeper, or it keeps them itself).
int remote_keeper(u16 kind) {
  const int own = Param(P_REGISTER), count = Param(P_REGISTER_COUNT);
  const int k = keeper_of(kind);
  if (!Option(OPT_CHECK_LIST_ENTRY) || Param(P_NET_PORT) == 0 || own == 0 || count < 2) return 0;
  if (k == 0 || k == own || k > count) return 0;
  return k;
}

// One question to the keeper: the request (kind, number, block index, 8 bytes of caller
// data) repeated until a usable answer comes, within the tries; 0 after them (error 43).
u8 ask_keeper(int keeper, int mode, u16 kind, u16 number, u16 block, const u8* extra,
              u32 want, const u8** data) {
  u8 request[X_ECHO] = {};
  WriteWord(request, kind);
  WriteWord(request + 2, number);
  WriteWord(request + 4, block);
  if (extra != nullptr) std::memcpy(request + 6, extra, X_ECHO - 6);
  const int tries = NetRequestTries('X', static_cast<u8>(mode));
  for (int t = 0; t < tries; ++t) {
    const u8 header[4] = {static_cast<u8>(keeper), static_cast<u8>(t), 'X', static_cast<u8>(mode)};
    if (SendNetRequest(header, request, X_ECHO) == 0) return 0;
    const u8* f = WM_NetRxFrame.ptr() + NET_HEADER;
    const int n = std::min<int>(WM_NetRxHeader.get(), static_cast<int>(WM_NetRxFrame.size)) -
                  NET_HEADER;
    const u8 status = FloatAnswerStatus(f, n, request, want);
    if (status == 0) continue;
    *data = f + X_ECHO + 1;
    return status;
  }
  ErrorNumber.set(ERR_NETWORK);
  return 0;
}

// One check copied from the keeper; `failed` set when a part of it did not come.
int copy_from(int keeper, int mode, u16 kind, u16 number, bool& failed) {
  return CopyFloatBalance(kind, number, [&](u16 block, u32 want, const u8** data) {
    const u8 status = ask_keeper(keeper, mode, kind, number, block, nullptr, want, data);
    if (status == 0) failed = true;
    return status;
  });
}

// Every check of `kind` copied from the keeper, once the operator agrees. A check that does
// not come does not stop the others; `failed` then tells.
int copy_all(int keeper, u16 kind, bool& failed) {
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid) return 0;
  // The headings of the kind's totals report: sections 13, 21 and 23.
  const int heading = kind == TREC_TABLE ? MSG_SECTION_FIRST + 13
                      : kind == TREC_ROOM_CHECK ? MSG_GUEST_SECTION_FIRST
                                                : MSG_GUEST_SECTION_FIRST + 2;
  const std::string text(TmMessage(heading));
  if (GetConfirmation(CODE_ENTER, "Update Balances?", text.c_str()) == 0) return 0;
  DisplayMessage(0, PROMPT_ONE_MOMENT);
  for (u32 n = 1; n <= l.count; ++n)
    copy_from(keeper, ALL_OF_KIND, kind, static_cast<u16>(n), failed);
  DisplayMessage(0, PROMPT_FINISHED);
  return 1;
}

// A free block of the pool; when it is full, a paid check kept for re-booking is given up
// once to make room. 0 when there is none.
u16 new_block(u16 kind) {
  u16 b = GetNewBlock();
  if (b == 0 && ReOpenBal(2, kind) != 0) b = GetNewBlock();
  return b;
}

}  // namespace

u8 FloatAnswerStatus(const u8* answer, int n, const u8* request, u32 want) {
  if (n < X_ECHO + 1 || static_cast<u32>(n) != X_ECHO + 1 + want) return 0;
  if (std::memcmp(answer, request, X_ECHO) != 0) return 0;
  const u8 status = answer[X_ECHO];
  return status == LAST_PART || status == MORE_PARTS ? status : 0;
}

int CopyFloatBalance(u16 kind, u16 number, const FloatAsker& ask) {
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid || number == 0 || number > l.count) return 0;
  const bool timed = (l.flags & BALDESC_TIME) != 0;
  const u32 head = static_cast<u32>(WM_BalTotRec.size) + (timed ? TIME_BYTES : 0);
  const u8* data = nullptr;
  u8 status = ask(0, head, &data);
  if (status == 0) return 0;
  ResetBalTot(kind, number);
  std::memcpy(WM_BalTotRec.ptr(), data, WM_BalTotRec.size);
  if (timed) WM_BalOpenTime.set(ReadDWord(data + WM_BalTotRec.size));
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  WM_BalFirstBlock.set(0);
  WriteBalTot(0);
  if (BBufValid() == 0) return 1;
  const u32 slots = BBufBlockSize() - BBUF_LINK_SIZE;
  u16 last = 0;
  // A check never has more blocks than the pool: an answer that goes on is not followed.
  for (u16 block = 1; status == MORE_PARTS && block <= BBufBlocks(); ++block) {
    status = ask(block, slots, &data);
    if (status == 0) return 0;  // the keeper's check did not come whole
    // The keeper answers a block past the end of a shorter chain with empty slots.
    if (std::all_of(data, data + slots, [](u8 c) { return c == 0; })) break;
    BBufBlockBuf buffer{};
    std::memcpy(buffer.data() + BBUF_LINK_SIZE, data, slots);
    const u16 b = new_block(kind);
    if (b == 0) break;  // the pool is full: the rest of the check is not kept here
    WriteBlock(b, buffer.data(), 1);
    if (last == 0) {
      WM_BalFirstBlock.set(b);
      WriteBalTot(2);
    } else {
      BBufBlockBuf link{};
      link[0] = static_cast<u8>(b);
      link[1] = static_cast<u8>(b >> 8);
      WriteBlock(last, link.data(), 0);
    }
    last = b;
  }
  return 1;
}


int CheckFloatBalance(int mode) {
  if (mode == 0) {
    // At start-up a keeper out of reach leaves the register's own copies (error 43 stands).
    if (!Option(OPT_FLOATING_CHECKS))
      for (const u16 kind : KINDS) GetFloatBalance(ALL_OF_KIND, kind, 0);
    return 0;
  }
  if (!Option(OPT_FLOATING_CHECKS)) return 0;
  if (mode == FLOAT_ROUTE_RECORD) {
    const u8 type = WM_NetDataType.get();
    if ((type != 'I' && type != 'B' && type != 'i') || WM_NetDataLength.get() == 0) return 0;
    const int k = keeper_of(WM_NetData[0]);
    if (k == 0) return 0;
    WM_NetDataDest.set(static_cast<u8>(k));
    return 1;
  }
  const int k = keeper_of(static_cast<u16>(mode));
  return k == 0 || k == Param(P_REGISTER) ? 1 : 0;
}

namespace {

int fetch(int mode, u16 k, int number, const u8* data, bool& failed) {
  const int keeper = remote_keeper(k);
  if (keeper == 0) return 0;
  const u8* answer = nullptr;
  // A question the keeper left without a usable answer within the tries.
  const auto unanswered = [&failed](u8 status) {
    if (status == 0) failed = true;
    return status;
  };
  switch (mode) {
    case ALL_OF_KIND:
      return copy_all(keeper, k, failed);
    case WITH_ITEMS:
    case TOTAL_ONLY:
      return copy_from(keeper, mode, k, static_cast<u16>(number != 0 ? number : WM_BalTotNo.get()),
                       failed);
    case FIND: {
      const BalLayout l = BalLayoutOf(k);
      const bool searched = (l.flags & BALDESC_SPARE) != 0 ||
                            (k == TREC_ROOM_CHECK && Option(OPT_ROOMS_ON_DEMAND));
      if (!l.valid || !searched || data == nullptr) return 0;
      u8 wanted[X_ECHO - 6] = {};
      std::memcpy(wanted, data, std::min<std::size_t>(l.number, sizeof wanted));
      if (unanswered(ask_keeper(keeper, mode, k, 0, 0, wanted, 4, &answer)) != LAST_PART) return 0;
      const u16 found = ReadWord(answer), free = ReadWord(answer + 2);
      WM_BalTotNo.set(found != 0 ? found : free);
      return found + 1;
    }
    case IN_USE: {
      const int registers = static_cast<int>(WM_NetBalInUse.size / 3);
      if (unanswered(ask_keeper(keeper, mode, k, static_cast<u16>(number), 0, nullptr,
                                3u * registers, &answer)) != LAST_PART)
        return 0;
      // The keeper sends the kinds of all registers, then their numbers.
      u8* use = WM_NetBalInUse.ptr();
      for (int r = 0; r < registers; ++r) {
        use[3 * r] = answer[r];
        use[3 * r + 1] = answer[registers + 2 * r];
        use[3 * r + 2] = answer[registers + 2 * r + 1];
      }
      return 1;
    }
    case NEXT_FREE:
      if (unanswered(ask_keeper(keeper, mode, k, 0, 0, nullptr, 2, &answer)) != LAST_PART) return 0;
      return ReadWord(answer) + 1;
    default:
      return 0;
  }
}

}  // namespace

int GetFloatBalance(int mode, int kind, int number, const u8* data, bool* failed) {
  bool lost = false;
  const int result = fetch(mode, static_cast<u16>(kind), number, data, lost);
  if (failed != nullptr) *failed = lost;
  return result;
}
