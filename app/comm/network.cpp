// The register network's link: the transmit slot with its time-outs and repeats, the
// receiver that answers and serves each frame, requests that wait for their answer, and the
// PC-link records passed from the register with the PC to the register they are meant for.
#include "app/comm/network.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "app/comm/comdispatch.h"
#include "app/comm/computer.h"
#include "app/comm/netprint.h"
#include "app/comm/netstate.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/save_journal.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/devices/ja_link.h"
#include "app/engine/error.h"
#include "app/guest/guest.h"
#include "common/whole_file.h"

u8 McStatus[MC_REGISTERS + 1] = {};
u8 NetwActive = 0;
u32 NetRefusedFrames = 0;

namespace {

constexpr u8 NET_PORT_NONE = 0;
constexpr u8 NET_PORT_UDP = 255;
constexpr int NET_SERIAL_PORTS = 6;
constexpr u8 NET_ACTIVE_MARK = 100;
constexpr int PC_RELAY_MAX = NET_FRAME_MAX - NET_HEADER;  // 539 data bytes
constexpr u16 REQUEST_RECORD_WAIT_MS = 500;
constexpr u8 SEQ_DATA = 0, SEQ_PC = 1, SEQ_PRINT = 2;
constexpr u8 PRESENCE = 9;  // the output code of a presence check
constexpr u8 EOT_ANSWER = 0x04;
constexpr u8 NAK_ANSWER = 0x15;
constexpr u16 SEL_OPERATOR = 0x0001;

bool valid_register(int r) {
  return r >= 1 && r <= MC_REGISTERS;
}

bool on_udp() {
  return Param(P_NET_PORT) == NET_PORT_UDP;
}

// The network is set up: a port and an own number.
bool link_set() {
  const int port = Param(P_NET_PORT);
  return port != NET_PORT_NONE && (port == NET_PORT_UDP || port <= NET_SERIAL_PORTS) &&
         valid_register(Param(P_REGISTER));
}

int seq_kind(u8 type) {
  if (type == NET_FRAME_DATA) return SEQ_DATA;
  if (type == 'C' || type == 'R') return SEQ_PC;
  if (type == NET_JOB_OPEN || type == NET_JOB_END) return SEQ_PRINT;
  return -1;
}

u8 next_seq(int kind, int r) {
  u8* s = WM_NetTxSeq.ptr() + kind * NET_SEQ_STRIDE + r;
  *s = static_cast<u8>(*s + 1);
  return *s;
}

// The frame in the transmit slot answers a device on port 2029 (loaded while WM_NetReply is
// 2): its repeats go back to that device, not to the register of its source number.
bool slot_to_sender = false;

// Puts a frame into the transmit slot, to be sent in this pass.
void load_slot(u8 dest, u8 seq, u8 type, u8 sub, const u8* data, int length, int attempts) {
  slot_to_sender = WM_NetReply.get() == 2;
  if (slot_to_sender) JNetKeepSender();
  length = std::clamp(length, 0, PC_RELAY_MAX);
  WM_NetTxDest.set(dest);
  u8* h = WM_NetTxHeader.ptr();
  h[0] = seq;
  h[1] = type;
  h[2] = sub;
  if (length > 0 && data != WM_NetTxData.ptr())
    std::memmove(WM_NetTxData.ptr(), data, static_cast<std::size_t>(length));
  WM_NetTxLength.set(static_cast<u16>(length));
  WM_NetTxAttempts.set(static_cast<u8>(attempts));
  WM_NetTxFailed.set(0);
  WM_NetTxState.set(1);
}

// Sends `length` bytes with the header of the slot (destination WM_NetTxDest, then
// WM_NetTxHeader) on the network port.
void send_frame(const u8* data, int length) {
  WM_NetUdpPeer.set(WM_NetTxDest.get());
  std::memcpy(WM_NetUdpHeader.ptr(), WM_NetTxHeader.ptr(), WM_NetUdpHeader.size);
  if (WM_NetReply.get() == 0 && slot_to_sender) {
    WM_NetReply.set(NET_LINK_KEPT_SENDER);
    SendRecord(data, length);
    WM_NetReply.set(0);
    return;
  }
  if (WM_NetReply.get() == 0) WM_NetReply.set(1);
  SendRecord(data, length);
}

// Answers the received frame `f` with `status` (the pending header kept).
void answer(const u8* f, u8 status, int kind) {
  u8 saved_dest = WM_NetTxDest.get();
  u8 saved[3];
  std::memcpy(saved, WM_NetTxHeader.ptr(), 3);
  WM_NetTxDest.set(f[1]);
  u8* h = WM_NetTxHeader.ptr();
  h[0] = 0;
  h[1] = NET_FRAME_ANSWER;
  h[2] = status;
  WM_NetReply.set(static_cast<u8>(kind));
  WM_NetUdpPeer.set(f[1]);
  std::memcpy(WM_NetUdpHeader.ptr(), h, WM_NetUdpHeader.size);
  SendRecord(f + 2, 4);
  WM_NetReply.set(0);
  WM_NetTxDest.set(saved_dest);
  std::memcpy(WM_NetTxHeader.ptr(), saved, 3);
}

// The last frame of each kind accepted from each register: the length and CRC-32 of its
// type, sub-code and data (length 0: none since the register was switched off). It is kept
// with the network state across a restart.
struct TakenFrame {
  u16 length = 0;
  u32 crc = 0;
};
TakenFrame taken[NET_SEQ_KINDS][MC_REGISTERS + 1];

u32 crc_of(const u8* data, int n) {
  return static_cast<u32>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(n)));
}

// True when the frame `f` of `length` bytes repeats the last one accepted from its source,
// its number and its content alike (then nothing is done again); otherwise it becomes the
// last accepted. The number alone does not tell: a register that starts again on new files
// numbers its frames from 1 again.
bool repeated(const u8* f, int length) {
  const int kind = seq_kind(f[3]);
  if (kind < 0) return false;
  u8* last = WM_NetRxSeq.ptr() + kind * NET_SEQ_STRIDE + f[1];
  TakenFrame& t = taken[kind][f[1]];
  const int n = std::clamp(length, NET_HEADER, NET_FRAME_MAX) - 3;
  const u32 crc = crc_of(f + 3, n);
  if (*last == f[2] && t.length == n && t.crc == crc) return true;
  *last = f[2];
  t.length = static_cast<u16>(n);
  t.crc = crc;
  return false;
}

// Whether the frame `f` for this register, which came by link kind `kind`, comes from where
// its source says. A register of this network sends with its own number, at most the count
// of registers, and over UDP from its own address to port 2031. What comes to port 2029 from
// an address that is no register's is an ordering-app device's: the ordering-app link
// screens it, and the frames such devices send (answers, their requests, presence and print
// frames, their item, guest-check and totals records) are all it may bring; never PC-link
// records, requests of the registers or records that change files or the network's status.
bool sender_admitted(const u8* f, int kind) {
  if (on_udp() && kind != 1 && JNetSenderRegister() == 0) {
    switch (f[3]) {
      case NET_FRAME_ANSWER:
      case 'A':
      case 'P':
      case NET_JOB_OPEN:
      case NET_JOB_END:
        return true;
      case NET_FRAME_DATA:
        return f[4] == 'I' || f[4] == 'i' || f[4] == 'B' || f[4] == 'Y';
      default:
        return false;
    }
  }
  if (f[1] > Param(P_REGISTER_COUNT)) return false;
  return !on_udp() || JNetSenderRegister() == f[1];
}

// Serves a data record (frame `f` of `length` bytes, link kind `kind`).
void serve_data_record(const u8* f, int length, int kind) {
  const u8 record = f[4];
  const u8* data = f + NET_HEADER;
  const int n = length - NET_HEADER;
  if (record == 'I' || record == 'i' || record == 'B') {
    // A device's record is taken (and passed on) by the ordering-app link alone.
    if (kind == 2) {
      JA_Check(10, f[1]);
      return;
    }
    if (!Option(OPT_CHECK_LIST_ENTRY)) return;
    if (record == 'B')
      NetworkBalCmd(data, n, f[1]);
    else
      NetworkStoreItem(record, data, n, f[1]);
  } else if (record == 'S') {
    NetworkRxMcStatus(data, n);
  } else if (record == 'O') {
    NetworkUpdateClerk(data, n);
  } else if (record == 'Y') {
    JA_ProcessTotal(data, n);
  } else {
    NetworkUpdatePlu(record, data, n);
  }
}

// The answer frame `f` of `length` bytes to the frame pending in the slot.
void take_answer(const u8* f) {
  if (WM_NetTxState.get() == 0 || f[1] != WM_NetTxDest.get()) return;
  const u8* h = WM_NetTxHeader.ptr();
  if (f[5] != h[0] || f[6] != h[1]) return;
  const u8 type = h[1];
  if (type == NET_FRAME_DATA) {
    WM_NetTxState.set(0);
    if (WM_NetDataReady.get() != 0 && f[1] == WM_NetDataDest.get()) TxDataNextMc();
    return;
  }
  if (type == 'Q' && f[7] != h[2]) return;
  WM_NetTxState.set(0);
  if (type == NET_JOB_OPEN || type == NET_JOB_END) NetPrintAnswered(f[1], f[4]);
  if (type == 'P' && h[2] != PRESENCE) NetPrintPaperAnswer(h[2], f[4]);
}

// Serves a PC-link record passed on by register `source` ('C'), or hands the reply of the
// register that served one to the PC ('R').
void serve_pc_record(u8 type, const u8* data, int length, int source) {
  if (type == 'R') {
    WM_NetReply.set(0);
    SendRecord(data, length);
    return;
  }
  if (WM_NetPcServing.get() != 0) {
    // The PC's answer to a reply of the record being served.
    WM_NetPcAnswer.set(length > 0 && data[0] != 0 ? data[0] : NAK_ANSWER);
    return;
  }
  length = std::min(length, static_cast<int>(COMBUF_DATA_SIZE) - 1);
  std::memmove(WM_ComData.ptr(), data, static_cast<std::size_t>(length));
  WM_ComData[static_cast<u32>(length)] = 0;
  WM_ComLength.set(static_cast<u16>(length));
  WM_ComState.set(0);
  WM_NetPcServing.set(1);
  WM_NetPcAnswer.set(0);
  WM_LoopFlag.set(static_cast<u8>(source));
  {
    // The PC behind register `source` logs in here for itself.
    ChannelLogin login(source);
    ProcessRecord();
  }
  WM_LoopFlag.set(0);
  WM_NetPcServing.set(0);
}

// The last answer record sent to each register, with the request it answered (its
// sequence byte, type, sub-code and data): a request repeated because its answer was lost
// gets the same answer again instead of being carried out twice.
constexpr int KEPT_REQUEST_MAX = 40;
struct KeptAnswer {
  int request_length = 0;  // 0: none kept
  u8 request[KEPT_REQUEST_MAX] = {};
  u8 seq = 0, letter = 0, sub = 0;
  int length = 0;
  u8 data[PC_RELAY_MAX] = {};
};
KeptAnswer kept_answers[MC_REGISTERS + 1];

// True when the request frame `f` of `length` bytes repeats the one whose answer is kept
// for its source; its answer record is then sent again.
bool answer_again(const u8* f, int length) {
  const KeptAnswer& k = kept_answers[f[1]];
  if (k.request_length == 0 || k.request_length != length - 2 ||
      std::memcmp(k.request, f + 2, static_cast<std::size_t>(k.request_length)) != 0)
    return false;
  if (POS_RamSave() == 0) return true;  // not on the card yet: the request comes again
  load_slot(f[1], k.seq, k.letter, k.sub, k.data, k.length, NET_ATTEMPTS);
  NetworkTxd();
  return true;
}

void show_retry() {
  if (WM_CrtMode.get() != 0) return;
  char text[48];
  const std::string_view t = TmError(ERR_NET_RETRY);
  const int n = static_cast<int>(std::min<std::size_t>(t.size(), 30));
  std::snprintf(text, sizeof text, "%.*s %u", n, t.data(), WM_NetTxDest.get());
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_OPERATOR);
  OutPutStr(text);
}

}  // namespace

void NetworkSendAnswer(const u8* request, int request_length, u8 letter, const u8* data, int length,
                       bool keep) {
  length = std::clamp(length, 0, PC_RELAY_MAX);
  const u8 source = request[1];
  if (!valid_register(source) || request_length < NET_HEADER) return;
  KeptAnswer& k = kept_answers[source];
  k.request_length = 0;
  if (keep && request_length - 2 <= KEPT_REQUEST_MAX) {
    k.request_length = request_length - 2;
    std::memcpy(k.request, request + 2, static_cast<std::size_t>(k.request_length));
    k.seq = request[2];
    k.letter = letter;
    k.sub = request[4];
    k.length = length;
    if (length > 0) std::memcpy(k.data, data, static_cast<std::size_t>(length));
  }
  // What the request changed here is on the card, with its kept answer, before the asking
  // register hears of it: a register that stops now neither loses the change nor carries
  // the request out again when it comes once more. Not saved: no answer (the request comes
  // again).
  if (keep && POS_RamSave() == 0) return;
  load_slot(source, request[2], letter, request[4], data, length, NET_ATTEMPTS);
  NetworkTxd();
}

void NetworkForgetAnswers() {
  for (KeptAnswer& k : kept_answers) k.request_length = 0;
}

int NetBaudIndex() {
  const int port = Param(P_NET_PORT);
  if (port == NET_PORT_UDP || port < 1 || port > NET_SERIAL_PORTS) return NET_BAUD_UDP;
  return std::min(Param(P_COM_PORT + port) % 10, NET_BAUD_UDP);
}

u16 NetAttemptTimeout(int baud, int length, bool first) {
  baud = std::clamp(baud, 0, NET_BAUD_UDP);
  u32 n;
  if (first) {
    n = static_cast<u32>(std::max(length, 0)) + 50;
  } else {
    n = 5u * Param(P_REGISTER) + 306;
    if (baud > 5) n *= 2;
  }
  return static_cast<u16>(NET_TIMING[baud] * n / 1000 + 250);
}

int NetRequestTries(u8 type, u8 sub) {
  if (type == 'P' && sub == PRESENCE) return 3;
  const int tries = type == 'A' ? 6 : NET_ATTEMPTS;
  return on_udp() ? tries % 10 : tries;
}

int NetRequestAttempts(u8 type, u8 sub) {
  if (type == 'X' || type == 'A' || (type == 'P' && sub == PRESENCE)) return on_udp() ? 5 : 10;
  return NET_ATTEMPTS;
}

void CheckNetwork() {
  NetworkRxd();
  NetworkData();
  NetworkPrint();
  NetworkTxd();
  NetworkPrintStatus();
}

bool NetworkLinkSet() {
  return link_set();
}

u8 NetworkNextPrintSeq(int r) {
  return valid_register(r) ? next_seq(SEQ_PRINT, r) : 0;
}

void NetworkLoadFrame(u8 dest, u8 seq, u8 type, u8 sub, const u8* data, int length) {
  load_slot(dest, seq, type, sub, data, length, NET_ATTEMPTS);
}

void NetworkRxd() {
  WM_NetRxReceived.set(0);
  if (!link_set()) return;
  int length;
  int kind = 1;
  if (on_udp()) {
    length = JNetRxd();
    kind = WM_NetReply.get();
  } else {
    length = ReadRecord(Param(P_NET_PORT), WM_NetRxHeader.ptr());
  }
  if (length <= 0) {
    WM_NetReply.set(0);
    return;
  }
  NetworkServeFrame(length, kind);
}

void NetworkServeFrame(int length, int kind) {
  length = std::min(length, NET_FRAME_MAX);
  u8* f = WM_NetRxFrame.ptr();
  WM_NetReply.set(0);
  if (length < NET_HEADER || !valid_register(f[0]) || !valid_register(f[1])) return;
  if (f[0] != Param(P_REGISTER)) {
    if (f[3] != NET_FRAME_ANSWER) NetwActive = NET_ACTIVE_MARK;
    return;
  }
  if (!sender_admitted(f, kind)) {
    ++NetRefusedFrames;
    return;
  }
  const u8 type = f[3];
  if (type == NET_FRAME_ANSWER) {
    if (length >= NET_HEADER + 2) take_answer(f);
    return;
  }
  if (type == NET_FRAME_DATA && kind != 4) {
    kept_answers[f[1]].request_length = 0;
    if (!repeated(f, length)) {
      DataApartFromSale apart;
      serve_data_record(f, length, kind);
    }
    // What the record changed is on the card before the sender hears of it, also while a
    // sale is open here (without the sale): a register that stops now has the change when
    // it starts again, and the sender's repeat is known as one. Not saved: no answer, and
    // the repeat is answered once the change is saved.
    if (POS_RamSave() == 0) return;
    answer(f, 0, kind);
    return;
  }
  u8 status = 0;
  if (type == 'P' || type == NET_JOB_OPEN || type == NET_JOB_END)
    status = f[4] == NET_SHARED_JOURNAL_CODE ? static_cast<u8>(JA_CheckEJournal(0))
                                             : NetPrintFrameStatus(f[1], type, f[4]);
  answer(f, status, kind);
  if (kind == 4) return;
  if (type != 'Q' && type != 'F' && type != 'X') kept_answers[f[1]].request_length = 0;
  const u8* data = f + NET_HEADER;
  const int n = length - NET_HEADER;
  switch (type) {
    case 'C':
    case 'R':
      if (!repeated(f, length)) serve_pc_record(type, data, n, f[1]);
      break;
    case NET_JOB_OPEN:
    case NET_JOB_END:
      // A refused frame comes again with the same number and must then be taken.
      if (status != 0 || repeated(f, length)) break;
      if (f[4] / 10 == NET_SHARED_JOURNAL_CODE / 10)
        JA_CheckEJournal(1);  // records of the shared electronic journal
      else
        NetPrintFrameTaken(f[1], type, f[4], data, n);
      break;
    case 'Q':
    case 'F':
    case 'X': {
      // The serving may receive frames itself: it works on its own copy of the request.
      u8 request[NET_FRAME_MAX];
      std::memcpy(request, f, static_cast<std::size_t>(length));
      if (answer_again(request, length)) break;
      DataApartFromSale apart;  // a report's clear is not part of a sale open here
      if (type == 'X') SendFileData(request, length);
      if (type == 'Q') SendReportTotal(request, length);
      if (type == 'F') SendFloatClerk(request, length);
      break;
    }
    case 'A':
      JA_Sent(f, length, kind);
      break;
    case 'P':
      break;
    default:
      WM_NetRxReceived.set(1);
      WM_NetRxHeader.set(static_cast<u16>(length));
      break;
  }
}

void NetworkTxd() {
  if (!link_set()) {
    WM_NetTxState.set(0);
    WM_NetTxFailed.set(1);
    return;
  }
  const u8 dest = WM_NetTxDest.get();
  if (WM_NetTxState.get() != 0 && (!valid_register(dest) || (McStatus[dest] & MC_SWITCHED_OFF))) {
    WM_NetTxState.set(0);
    return;
  }
  if (WM_NetTxState.get() == 0) return;
  if (WM_NetTxState.get() == 2) {
    if (TimerCheck(WM_NetTxStart.get()) <= WM_NetTxTimeout.get()) return;
    WM_NetTxState.set(1);
  }
  const u8 type = WM_NetTxHeader[1];
  if (WM_NetTxAttempts.get() == 0) {
    NetworkError();
    if (type == NET_JOB_OPEN || type == NET_FRAME_DATA) {
      WM_NetTxAttempts.set(NET_ATTEMPTS);
    } else {
      WM_NetTxState.set(0);
      WM_NetTxFailed.set(1);
      return;
    }
  }
  if (!on_udp() && NetwActive != 0) return;
  const int length = std::min<int>(WM_NetTxLength.get(), PC_RELAY_MAX);
  send_frame(WM_NetTxData.ptr(), length);
  const bool first = WM_NetTxAttempts.get() == NET_ATTEMPTS;
  WM_NetTxTimeout.set(NetAttemptTimeout(NetBaudIndex(), length, first));
  WM_NetTxStart.set(TimerRead());
  WM_NetTxState.set(2);
  WM_NetTxAttempts.set(static_cast<u8>(WM_NetTxAttempts.get() - 1));
}

void NetworkError() {
  show_retry();
}

void WaitNetReleased() {
  // Bounded: a frame not yet sent goes out first (a busy serial line is free again after
  // the spooler's pass), then its answer or its time-out ends the wait.
  const u16 start = TimerRead();
  const u16 limit = static_cast<u16>(2 * NetAttemptTimeout(0, PC_RELAY_MAX, true));
  while (WM_NetTxState.get() != 0 && TimerCheck(start) <= limit) {
    if (WM_NetTxState.get() == 1) {
      CheckSpooler();
      NetworkTxd();
    } else if (TimerCheck(WM_NetTxStart.get()) > WM_NetTxTimeout.get()) {
      break;
    }
    NetworkRxd();
    if (WM_NetTxState.get() == 2) Delay(1);
  }
  WM_NetTxState.set(0);
  WM_NetRxReceived.set(0);
}

int SendNetRequest(const u8* header, const u8* data, int length) {
  const u8 dest = header[0], type = header[2], sub = header[3];
  length = std::clamp(length, 0, PC_RELAY_MAX);
  u8 request[NET_FRAME_MAX];
  if (length > 0) std::memcpy(request, data, static_cast<std::size_t>(length));
  const u8 expect = type == 'Q' ? 'T' : type == 'F' ? 'f' : type == 'X' ? 'x' : 'a';
  const int tries = NetRequestTries(type, sub);
  WaitNetReleased();
  for (int t = 0; t < tries; ++t) {
    load_slot(dest, header[1], type, sub, request, length, NetRequestAttempts(type, sub));
    u16 answered = 0;
    bool slot_done = false;
    for (;;) {
      NetworkTxd();
      NetworkRxd();
      CheckSpooler();
      if (WM_ReportMode.get() != 0) CheckSyncTimer();
      if (type == 'P') {
        if (WM_NetTxState.get() == 0 && WM_NetTxFailed.get() == 0 && WM_NetTxHeader[1] == 'P')
          return 1;
      } else if (WM_NetRxReceived.get() != 0) {
        const u8* f = WM_NetRxFrame.ptr();
        const int n = WM_NetRxHeader.get() - NET_HEADER;
        if (f[1] == dest && f[3] == expect && f[4] == sub && n >= length &&
            std::memcmp(f + NET_HEADER, request, static_cast<std::size_t>(length)) == 0)
          return 1;
      }
      if (WM_NetTxFailed.get() != 0) break;
      if (WM_NetTxState.get() == 0) {
        if (!slot_done) {
          slot_done = true;
          answered = TimerRead();
        } else if (TimerCheck(answered) > REQUEST_RECORD_WAIT_MS) {
          break;
        }
      }
      Delay(1);
    }
  }
  ErrorNumber.set(ERR_NETWORK);
  return 0;
}

int SendNetwork(const u8* data, int length) {
  if (length == 0) {
    u8* rec = WM_ComData.ptr();
    const int n = std::min<int>(WM_ComLength.get(), COMBUF_DATA_SIZE);
    const bool digits = n >= 3 && rec[1] >= '0' && rec[1] <= '9' && rec[2] >= '0' && rec[2] <= '9';
    const int r = digits ? (rec[1] - '0') * 10 + (rec[2] - '0') : -1;
    // A record that names no register, or that would not fit a frame, is refused here.
    if (!digits || r > MC_REGISTERS || n - 3 > PC_RELAY_MAX) {
      const u8 refused = EOT_ANSWER;
      WM_NetReply.set(0);
      SendRecord(&refused, 1);
      return 1;
    }
    if (r == 0 || r == Param(P_REGISTER)) {
      std::memmove(rec, rec + 3, static_cast<std::size_t>(n - 3));
      rec[n - 3] = 0;
      WM_ComLength.set(static_cast<u16>(n - 3));
      return 0;
    }
    WaitNetReleased();
    load_slot(static_cast<u8>(r), next_seq(SEQ_PC, r), 'C', 0, rec + 3, n - 3, NET_ATTEMPTS);
  } else {
    const int r = WM_LoopFlag.get();
    if (!valid_register(r)) return 1;
    WaitNetReleased();
    u8* s = WM_NetTxSeq.ptr() + SEQ_PC * NET_SEQ_STRIDE + r;
    const u8 seq = WM_NetPcRepeat.get() != 0 ? *s : next_seq(SEQ_PC, r);
    WM_NetPcRepeat.set(0);
    WM_NetPcAnswer.set(0);
    load_slot(static_cast<u8>(r), seq, 'R', 0, data, length, NET_ATTEMPTS);
  }
  NetworkTxd();
  return 1;
}

u16 NetReplyAnswer() {
  const u8 a = WM_NetPcAnswer.get();
  if (a != 0) {
    WM_NetPcAnswer.set(0);
    return a;
  }
  if (WM_NetTxFailed.get() != 0 && WM_NetTxHeader[1] == 'R') return NAK_ANSWER;
  return 0;
}

void NetReplyRepeat() {
  WM_NetPcRepeat.set(1);
}

int NetwMcCheck(int r) {
  if (r == 0 || r == Param(P_REGISTER)) return 1;
  if (!valid_register(r)) return 0;
  McStatus[r] &= static_cast<u8>(~MC_MISSED_CHECK);
  if (McStatus[r] & MC_SWITCHED_OFF) return 0;
  if (!link_set()) return 0;  // a register without a network has no peers to mark
  const u8 header[4] = {static_cast<u8>(r), 0, 'P', PRESENCE};
  const u8 ps[2] = {'P', 'S'};
  if (SendNetRequest(header, ps, 2) != 0) return 1;
  ErrorNumber.set(0);
  McStatus[r] |= MC_MISSED_CHECK;
  return 0;
}

void NetworkTxMcStatus(int r) {
  if (!valid_register(r)) return;
  const u8 data[2] = {static_cast<u8>(r), McStatus[r]};
  WriteNetworkRecord('S', data, 2);
}

void NetworkRxMcStatus(const u8* data, int length) {
  if (length < 2 || !valid_register(data[0])) return;
  McStatus[data[0]] = data[1];
  if (data[1] & MC_SWITCHED_OFF) ClearMcInfo(data[0]);
}

void ClearMcInfo(int r) {
  if (!valid_register(r)) return;
  for (u32 k = 0; k < NET_SEQ_KINDS; ++k) {
    WM_NetRxSeq[k * NET_SEQ_STRIDE + static_cast<u32>(r)] = 0;
    taken[k][r].length = 0;
  }
  std::memset(WM_NetBalInUse.ptr() + 3 * r, 0, 3);
}

// --- The network state across a restart ----------------------------------------------------

namespace {

constexpr char NET_MAGIC[8] = {'J', 'P', 'O', 'S', 'N', 'E', 'T', '1'};
constexpr u32 SEQ_BYTES = NET_SEQ_KINDS * NET_SEQ_STRIDE;
constexpr std::size_t IN_FLIGHT_BYTES = WM_NetData.offset + NET_DATA_MAX - WM_NetDataDest.offset;
static_assert(IN_FLIGHT_BYTES == 263);

// Bytes appended to, or read from, an image.
struct ImageWriter {
  std::vector<u8>& out;
  void bytes(const u8* p, std::size_t n) { out.insert(out.end(), p, p + n); }
  void u8_(u8 v) { out.push_back(v); }
  void u16_(u16 v) { out.push_back(static_cast<u8>(v)), out.push_back(static_cast<u8>(v >> 8)); }
  void u32_(u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
  }
};
struct ImageReader {
  const std::vector<u8>& in;
  std::size_t at = 0;
  bool ok = true;
  const u8* bytes(std::size_t n) {
    if (!ok || in.size() - at < n) {
      ok = false;
      return nullptr;
    }
    const u8* p = in.data() + at;
    at += n;
    return p;
  }
  u8 u8_() {
    const u8* p = bytes(1);
    return p != nullptr ? p[0] : 0;
  }
  u16 u16_() {
    const u8* p = bytes(2);
    return p != nullptr ? static_cast<u16>(p[0] | p[1] << 8) : 0;
  }
  u32 u32_() {
    const u8* p = bytes(4);
    return p != nullptr ? LoadLe<u32>(p) : 0;
  }
};

}  // namespace

std::vector<u8> NetStateImage() {
  std::vector<u8> out;
  out.reserve(16384);
  ImageWriter w{out};
  w.bytes(reinterpret_cast<const u8*>(NET_MAGIC), sizeof NET_MAGIC);
  w.bytes(WM_NetTxSeq.ptr(), SEQ_BYTES);
  w.bytes(WM_NetRxSeq.ptr(), SEQ_BYTES);
  for (u32 k = 0; k < NET_SEQ_KINDS; ++k)
    for (u32 r = 0; r < NET_SEQ_STRIDE; ++r) {
      const TakenFrame& t = r <= MC_REGISTERS ? taken[k][r] : TakenFrame{};
      w.u16_(t.length);
      w.u32_(t.crc);
    }
  for (const KeptAnswer& k : kept_answers) {
    w.u8_(static_cast<u8>(k.request_length));
    w.bytes(k.request, KEPT_REQUEST_MAX);
    w.u8_(k.seq);
    w.u8_(k.letter);
    w.u8_(k.sub);
    w.u16_(static_cast<u16>(k.length));
    w.bytes(k.data, PC_RELAY_MAX);
  }
  w.bytes(WM + WM_NetDataDest.offset, IN_FLIGHT_BYTES);
  w.u8_(WM_NetDataReading.get());
  w.u8_(WM_NetDataMarker.get());
  const u32 unread = (WriteNetDBuf + NET_DATA_RING_SIZE - ReadNetDBuf) % NET_DATA_RING_SIZE;
  w.u16_(static_cast<u16>(BufPtr != nullptr ? unread : 0));
  if (BufPtr != nullptr)
    for (u32 i = 0; i < unread; ++i)
      w.u8_(BufPtr[NET_DATA_RING_OFFSET + (ReadNetDBuf + i) % NET_DATA_RING_SIZE]);
  return out;
}

void NetworkRestore() {
  std::vector<u8> image(NET_IMAGE_MAX);
  const long got = ReadFileStart(DataFile(NET_IMAGE_FILE), image.data(), image.size());
  image.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  ImageReader r{image};
  const u8* magic = r.bytes(sizeof NET_MAGIC);
  if (magic == nullptr || std::memcmp(magic, NET_MAGIC, sizeof NET_MAGIC) != 0) {
    HW_NetStateLoaded(std::move(image));
    return;
  }
  // Read whole and checked before anything is taken over.
  const u8* tx = r.bytes(SEQ_BYTES);
  const u8* rx = r.bytes(SEQ_BYTES);
  TakenFrame t[NET_SEQ_KINDS][NET_SEQ_STRIDE];
  for (auto& kind : t)
    for (TakenFrame& f : kind) {
      f.length = r.u16_();
      f.crc = r.u32_();
    }
  std::vector<KeptAnswer> kept(MC_REGISTERS + 1);
  for (KeptAnswer& k : kept) {
    k.request_length = r.u8_();
    if (const u8* p = r.bytes(KEPT_REQUEST_MAX)) std::memcpy(k.request, p, KEPT_REQUEST_MAX);
    k.seq = r.u8_();
    k.letter = r.u8_();
    k.sub = r.u8_();
    k.length = r.u16_();
    if (const u8* p = r.bytes(PC_RELAY_MAX)) std::memcpy(k.data, p, PC_RELAY_MAX);
    if (k.request_length > KEPT_REQUEST_MAX || k.length > PC_RELAY_MAX) r.ok = false;
  }
  const u8* in_flight = r.bytes(IN_FLIGHT_BYTES);
  const u8 reading = r.u8_(), marker = r.u8_();
  const u16 unread = r.u16_();
  const u8* ring = unread < NET_DATA_RING_SIZE ? r.bytes(unread) : nullptr;
  if (!r.ok || ring == nullptr || in_flight == nullptr ||
      LoadLe<u16>(in_flight + (WM_NetDataLength.offset - WM_NetDataDest.offset)) > NET_DATA_MAX) {
    HW_NetStateLoaded(std::move(image));
    return;
  }
  std::memcpy(WM_NetTxSeq.ptr(), tx, SEQ_BYTES);
  std::memcpy(WM_NetRxSeq.ptr(), rx, SEQ_BYTES);
  for (u32 k = 0; k < NET_SEQ_KINDS; ++k)
    for (u32 reg = 0; reg <= MC_REGISTERS; ++reg) taken[k][reg] = t[k][reg];
  std::copy(kept.begin(), kept.end(), kept_answers);
  std::memcpy(WM + WM_NetDataDest.offset, in_flight, IN_FLIGHT_BYTES);
  WM_NetDataReading.set(reading);
  WM_NetDataMarker.set(marker);
  for (u16 i = 0; i < unread; ++i) WriteNetDBuffer(ring[i]);
  HW_NetStateLoaded(std::move(image));
}
