// Printing on printers that are not this register's own serial or internal printer: the
// print code writes such a job, framed by markers, into the network print ring; here it is
// cut into frames of at most 256 bytes and sent to the register that owns the printer (or
// printed here when that register is this one), or over a TCP connection to a TCP printer.
// A printer port of this register that took part of a job from one register stays reserved
// for it until the job ends or 20 s have passed, so that two registers' jobs never mix.
//
// Ring coding (print side and this reader must agree): 251 and an output number open a job,
// 250 and a byte close it, a blank is 32 and a count of blanks, a data byte above 249 is
// written twice. Frames keep the blank coding; the printer side expands it.
#include "app/comm/netprint.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/netaddr.h"
#include "app/comm/network.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_pkt.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/output/print.h"

namespace {

constexpr u8 BLANK = 0x20;
constexpr int FRAME_FILL = 254;    // a frame takes bytes while it holds at most this many
constexpr u8 TCP_DEST = 25;        // the destination "register" of a TCP printer
constexpr int TCP_PORT_CODES = 250;
constexpr int LOCAL_DIGITS = 7;    // port digits 0-6 are printers of the receiving register
constexpr u16 RESERVE_MS = 20000;  // a reservation older than this may be released
constexpr u16 TCP_STALL_MS = 2000;
constexpr u16 TCP_CLOSE_MS = 500;
constexpr int TCP_TRIES = 10;
constexpr int TCP_CHUNK = 768;
constexpr u16 PAPER_BUZZ_MS = 500;
constexpr u16 SEL_OPERATOR = 0x0001;
constexpr u8 TCP_CLOSED = 0, TCP_WAIT_OPEN = 1, TCP_DELIVERED = 2, TCP_PART_SENT = 3,
             TCP_REST = 4, TCP_CLOSING = 5, TCP_CONNECTED = 6;
constexpr u8 FRAME_BUILDING = 0, FRAME_READY = 1, FRAME_WAIT = 2;

// The release sequences that end whatever a foreign job left half printed on a printer.
constexpr u8 I_REL[] = {0x1F, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x00, 0x1F, 0x1C, 0x4A, 0x01, 0x00};
constexpr u8 E_REL[] = {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x1B, 0x69};

bool valid_output(int output) {
  return output >= 0 && output < static_cast<int>(NET_PRINT_OUTPUTS);
}

void set_paper(int output, bool bad) {
  if (valid_output(output)) WM_NetPaper[static_cast<u32>(output)] = bad ? 1 : 0;
}

bool paper_flag(int output) {
  return valid_output(output) && WM_NetPaper[static_cast<u32>(output)] != 0;
}

u16 port_time(int digit) {
  const u32 k = 2u * static_cast<u32>(digit);
  return static_cast<u16>(WM_NetPortTime[k] | WM_NetPortTime[k + 1] << 8);
}

void stamp_port(int digit) {
  const u16 now = TimerRead();
  const u32 k = 2u * static_cast<u32>(digit);
  WM_NetPortTime[k] = static_cast<u8>(now);
  WM_NetPortTime[k + 1] = static_cast<u8>(now >> 8);
}

// The port code of the printer of output `output` (its type and port from the printer
// settings), -1 when it has no type.
int port_code(int output) {
  const int info = GetPrintInfo(output);
  return info < 256 ? -1 : info & 0xFF;
}

void frame_done() {
  WM_NetPrintRequest.set(FRAME_BUILDING);
  WM_NetPrintCount.set(0);
}

void drop_job() {
  WM_NetPrintMarker.set(0);
  frame_done();
}

// One frame taken into the printer of this register for `owner`: 251 reserves the port and
// stamps it, 250 frees it; the data are printed.
void print_here(int owner, u8 type, int digit, const u8* data, int length) {
  if (type == NET_JOB_OPEN) {
    WM_NetPortOwner[static_cast<u32>(digit)] = static_cast<u8>(owner);
    stamp_port(digit);
  } else {
    WM_NetPortOwner[static_cast<u32>(digit)] = 0;
  }
  ProcessPrintData(digit, data, length);
}

// --- Building a frame from the ring ------------------------------------------------------

void build_frame() {
  u8* data = WM_NetPrintData.ptr();
  int count = WM_NetPrintCount.get();
  while (count <= FRAME_FILL || WM_NetPrintPending.get() == BLANK) {
    const u8 pending = WM_NetPrintPending.get();
    const u16 got = ReadNetPBuffer();
    if (got == NO_DATA) break;
    const u8 b = static_cast<u8>(got);
    // Bytes outside a job (none should be there) are passed over: they would fill a frame
    // that can never go and stop the ring.
    const bool in_job = WM_NetPrintMarker.get() != 0;
    if (pending == BLANK) {  // the blank count, as it is
      if (in_job) data[count++] = b;
      WM_NetPrintPending.set(0);
      continue;
    }
    if (pending == 0 && b <= 249) {
      if (in_job) data[count++] = b;
      if (b == BLANK) WM_NetPrintPending.set(BLANK);
      continue;
    }
    if (pending == 0) {  // a marker or a doubled byte: its partner may come in a later pass
      WM_NetPrintPending.set(b);
      continue;
    }
    WM_NetPrintPending.set(0);
    if (b > 249) {  // a data byte above 249, written twice
      if (in_job) data[count++] = b;
    } else if (pending == NET_JOB_END) {
      if (WM_NetPrintMarker.get() == NET_JOB_OPEN) WM_NetPrintMarker.set(NET_JOB_END);
      break;  // the next job starts a frame of its own
    } else if (pending == NET_JOB_OPEN) {
      const int code = std::max(port_code(b), 0);
      WM_NetPrintSlot.set(static_cast<u8>(code / 10));
      WM_NetPrintTcpSlot.set(static_cast<u8>(b * 10 + code % 10));
      WM_NetPrintMarker.set(NET_JOB_OPEN);
      WM_NetPrintSent.set(1);
      count = 0;
    }
  }
  WM_NetPrintCount.set(static_cast<u16>(count));
  const u8 type = WM_NetPrintMarker.get();
  if (WM_NetPrintSent.get() == 0 || type == 0 || WM_NetPrintPending.get() == BLANK) return;
  if (count == 0 && type != NET_JOB_END) return;
  WM_NetPrintRequest.set(FRAME_READY);
  const u8 dest = WM_NetPrintSlot.get();
  if (dest != TCP_DEST) WM_NetPrintSeq.set(NetworkNextPrintSeq(dest));
}

// --- Sending a frame -----------------------------------------------------------------------

// The frame to a printer of this register.
void send_here() {
  const u8 type = WM_NetPrintMarker.get();
  const int code = WM_NetPrintTcpSlot.get();
  const int output = code / 10, digit = code % 10;
  if ((type != NET_JOB_OPEN && type != NET_JOB_END) || digit >= LOCAL_DIGITS) {
    drop_job();
    return;
  }
  const int own = Param(P_REGISTER);
  if (CheckPaperStatus(output, paper_flag(output) ? 200 : 0, digit) == 0) {
    set_paper(output, true);
    return;  // kept for the next pass
  }
  set_paper(output, false);
  const u8 owner = WM_NetPortOwner[static_cast<u32>(digit)];
  if (owner != 0 && owner != own && ReleaseNetPrinter(digit) == 0) return;
  print_here(own, type, digit, WM_NetPrintData.ptr(), WM_NetPrintCount.get());
  if (type == NET_JOB_END) WM_NetPrintMarker.set(0);
  frame_done();
}

// The frame to the register that owns the printer, through the transmit slot.
void send_to_register(u8 dest) {
  if (!NetworkLinkSet() || dest < 1 || dest > MC_REGISTERS ||
      (McStatus[dest] & MC_SWITCHED_OFF) != 0) {
    if (WM_NetPrintMarker.get() == NET_JOB_END) WM_NetPrintMarker.set(0);
    frame_done();
    return;
  }
  if (WM_NetTxState.get() != 0) return;
  if (WM_NetPrintRequest.get() == FRAME_WAIT) {
    const u16 wait = static_cast<u16>(10 * Param(P_REGISTER) + 500);
    if (TimerCheck(WM_NetPrintStamp.get()) < wait) return;
    WM_NetPrintRequest.set(FRAME_READY);
  }
  NetworkLoadFrame(dest, WM_NetPrintSeq.get(), WM_NetPrintMarker.get(), WM_NetPrintTcpSlot.get(),
                   WM_NetPrintData.ptr(), WM_NetPrintCount.get());
}

// Up to `room` bytes of the frame as the printer gets them, from byte `skip` of that stream
// on (blanks expanded from their counts when the frame came from the ring).
int printer_bytes(u32 skip, u8* out, int room) {
  const u8* data = WM_NetPrintData.ptr();
  const int count = std::min<int>(WM_NetPrintCount.get(), WM_NET_PRINT_DATA_SIZE);
  const bool coded = WM_NetPrintSent.get() != 0;
  int n = 0;
  u32 at = 0;
  for (int k = 0; k < count && n < room; ++k) {
    int run = 1;
    u8 b = data[k];
    if (coded && b == BLANK && k + 1 < count) run = data[++k];
    for (int r = 0; r < run && n < room; ++r, ++at)
      if (at >= skip) out[n++] = b;
  }
  return n;
}

u32 printer_length() {
  u8 scratch[TCP_CHUNK];
  u32 total = 0;
  for (int n; (n = printer_bytes(total, scratch, TCP_CHUNK)) > 0;) total += static_cast<u32>(n);
  return total;
}

void tcp_reset() {
  WM_TcpPrintState.set(TCP_CLOSED);
  WM_TcpPrintRetry.set(0);
  WM_TcpPrintSent.set(0);
}

void tcp_end_job() {
  WM_NetPrintMarker.set(0);
  WM_NetPrintStamp.set(TimerRead());
  WM_TcpPrintState.set(TCP_CLOSING);
}

}  // namespace

// --- The print side's calls --------------------------------------------------------------

void NetBufMarker(int marker, int dest) {
  if (marker == NET_JOB_OPEN) {
    // A job still open ends here: its rest goes out with its own end, and its printer is
    // free at once instead of after 20 s.
    NetBufMarker(NET_JOB_END, 0);
    if (dest == 0) {
      if (WM_ReceiptRedirect.get() == 1)
        dest = 15;
      else if (Param(P_HANDHELD_PORT) != 0 && Param(P_HANDHELD_TYPE) != 0 && WM_NetPrinter.get() > 1)
        dest = WM_NetPrinter.get() == 2 ? 14 : 15;
    }
    const int code = port_code(dest);
    if (code < 10) return;
    NetSpaceCount = 0;
    WM_NetPrintJob.set(1);
    WriteNetPBuffer(NET_JOB_OPEN);
    WriteNetPBuffer(static_cast<u8>(dest));
    return;
  }
  if (marker != NET_JOB_END || WM_NetPrintJob.get() == 0) return;
  WM_NetPrintJob.set(0);
  if (NetSpaceCount > 0) {  // blanks at the end of the job still belong to it
    WriteNetPBuffer(BLANK);
    WriteNetPBuffer(NetSpaceCount);
    NetSpaceCount = 0;
  }
  WriteNetPBuffer(NET_JOB_END);
  WriteNetPBuffer(static_cast<u8>(dest));
}

int NetwPaperStatus(int output) {
  return paper_flag(output) ? 0 : 1;
}

int NetwPaperCheck(int output) {
  const int code = port_code(output);
  if (code < 10) return 1;
  if (code >= TCP_PORT_CODES) {
    if (!Option(OPT_PING_PRINTERS)) return 1;
    const std::string text(TmMessage(MSG_TCP_PRINTER_FIRST + code % 10));
    return TCP_Ping(text.c_str());
  }
  if (!Option(OPT_NET_PAPER_CHECK)) return 1;
  const int r = code / 10, digit = code % 10;
  if (r == Param(P_REGISTER)) {
    if (digit < LOCAL_DIGITS && CheckPaperStatus(output, 0, digit) == 0) set_paper(output, true);
  } else {
    const u8 header[4] = {static_cast<u8>(r), 0, 'P', static_cast<u8>(output * 10 + digit)};
    const u8 ps[2] = {'P', 'S'};
    if (SendNetRequest(header, ps, 2) == 0) set_paper(output, true);
  }
  if (!paper_flag(output)) return 1;
  set_paper(output, false);
  return 0;
}

void ProcessPrintData(int port, const u8* data, int length) {
  auto put = [port](u8 b) {
    if (port == 0)
      WriteSpooler(b);
    else
      Send232(port, b);
  };
  // A blank's count is expanded byte by byte: a frame full of counts of 255 is some 32 KiB of
  // blanks, never a buffer of that size.
  for (int k = 0; k < length; ++k) {
    if (data[k] == BLANK && k + 1 < length) {
      for (int n = data[++k]; n > 0; --n) put(BLANK);
    } else {
      put(data[k]);
    }
  }
}

int ReleaseNetPrinter(int port) {
  if (port < 0 || port >= LOCAL_DIGITS) return 0;
  if (TimerCheck(port_time(port)) < RESERVE_MS) return 0;
  if (port == 0) {
    for (u8 b : I_REL) WriteSpooler(b);
  } else {
    for (u8 b : E_REL) Send232(port, b);
  }
  WM_NetPortOwner[static_cast<u32>(port)] = 0;
  return 1;
}

// --- Frames of other registers -----------------------------------------------------------

u8 NetPrintFrameStatus(int source, u8 type, u8 code) {
  const int output = code / 10, digit = code % 10;
  if (code == NET_SHARED_JOURNAL_CODE) return 0;
  if (digit == 9 && type == 'P') return 0;
  // A print frame for no printer (presence digit 9, an output beyond the paper flags) is
  // refused rather than printed on nothing or marked in a flag that is not there.
  if (digit >= LOCAL_DIGITS || !valid_output(output)) return 2;
  if (CheckPaperStatus(output, 0, digit) == 0) return 2;
  const u8 owner = WM_NetPortOwner[static_cast<u32>(digit)];
  if (owner != 0 && owner != source && ReleaseNetPrinter(digit) == 0) return 1;
  return 0;
}

void NetPrintFrameTaken(int source, u8 type, u8 code, const u8* data, int length) {
  const int digit = code % 10;
  if (code == NET_SHARED_JOURNAL_CODE || digit >= LOCAL_DIGITS || !valid_output(code / 10)) return;
  print_here(source, type, digit, data, length);
}

void NetPrintAnswered(int source, u8 status) {
  if (WM_NetPrintRequest.get() == FRAME_BUILDING || source != WM_NetPrintSlot.get()) return;
  const int output = WM_NetPrintTcpSlot.get() / 10;
  if (status == 0) {
    set_paper(output, false);
    if (WM_NetPrintMarker.get() == NET_JOB_END) WM_NetPrintMarker.set(0);
    frame_done();
    return;
  }
  if (status == 2) set_paper(output, true);
  WM_NetPrintStamp.set(TimerRead());
  WM_NetPrintRequest.set(FRAME_WAIT);
}

void NetPrintPaperAnswer(u8 code, u8 status) {
  set_paper(code / 10, status == 2);
}

// --- The passes ------------------------------------------------------------------------------

void NetworkPrint() {
  if (WM_NetPrintRequest.get() == FRAME_BUILDING) build_frame();
  if (WM_NetPrintRequest.get() == FRAME_BUILDING) return;
  const u8 dest = WM_NetPrintSlot.get();
  if (dest == TCP_DEST)
    JNetPrint();
  else if (dest != 0 && dest == Param(P_REGISTER))
    send_here();
  else
    send_to_register(dest);
}

void JNetPrint() {
  if ((JNetStatus & JNET_LINK_UP) == 0 || WM_NetPrintSlot.get() != TCP_DEST) {
    if (WM_TcpPrintState.get() != TCP_CLOSED) TCP_Close(0);
    tcp_reset();
    drop_job();
    return;
  }
  u8 state = WM_TcpPrintState.get();
  if (state == TCP_CLOSED) {
    const int opened = TCP_Open(0);
    if (WM_NetPrintRequest.get() == FRAME_BUILDING) {  // the printer's text names no port
      tcp_reset();
      WM_NetPrintMarker.set(0);
      return;
    }
    WM_TcpPrintState.set(opened != 0 ? TCP_CONNECTED : TCP_WAIT_OPEN);
    WM_NetPrintStamp.set(TimerRead());
    return;
  }
  if (TimerCheck(WM_NetPrintStamp.get()) > TCP_STALL_MS) {
    if (WM_NetPrintSent.get() == 0 && WM_TcpPrintRetry.get() > 0) {
      TCP_Close(0);
      drop_job();
      tcp_reset();
      return;
    }
    if (state == TCP_CONNECTED) TCP_Close(0);
    if (state == TCP_WAIT_OPEN || state == TCP_CONNECTED) state = TCP_CLOSED;
    WM_TcpPrintRetry.set(static_cast<u8>(WM_TcpPrintRetry.get() + 1));
    WM_NetPrintStamp.set(TimerRead());  // the next failure is counted another 2 s on
    if (WM_TcpPrintRetry.get() > TCP_TRIES) {
      if (state != TCP_CLOSING) ErrorNumber.set(ERR_NETWORK);
      TCP_Close(0);
      state = TCP_CLOSED;
      WM_TcpPrintRetry.set(0);
    }
    WM_TcpPrintState.set(state);
    if (state == TCP_CLOSED) return;
  }
  switch (state) {
    case TCP_WAIT_OPEN:
      return;
    case TCP_PART_SENT:
      if (WM_TcpPrintSent.get() < printer_length()) {
        WM_TcpPrintState.set(TCP_REST);
      } else if (WM_NetPrintMarker.get() == NET_JOB_OPEN) {
        frame_done();
        WM_TcpPrintState.set(TCP_DELIVERED);
      } else {
        tcp_end_job();
      }
      return;
    case TCP_DELIVERED:
    case TCP_REST:
    case TCP_CONNECTED: {
      if (state != TCP_REST) WM_TcpPrintSent.set(0);
      if (WM_NetPrintCount.get() == 0 && WM_NetPrintMarker.get() == NET_JOB_END) {
        tcp_end_job();
        return;
      }
      u8 chunk[TCP_CHUNK];
      const int n = printer_bytes(WM_TcpPrintSent.get(), chunk, TCP_CHUNK);
      const int sent = n > 0 ? TCP_Send(0, chunk, n) : 0;
      if (sent <= 0) return;
      WM_TcpPrintSent.set(static_cast<u16>(WM_TcpPrintSent.get() + sent));
      WM_NetPrintStamp.set(TimerRead());
      WM_TcpPrintRetry.set(0);
      WM_TcpPrintState.set(TCP_PART_SENT);
      return;
    }
    case TCP_CLOSING:
      if (TimerCheck(WM_NetPrintStamp.get()) < TCP_CLOSE_MS) return;
      TCP_Close(0);
      if (TCP_IsOpen(0) != 0) return;
      tcp_reset();
      WM_NetPrintMarker.set(0);
      frame_done();
      return;
    default:
      return;
  }
}

void NetworkPrintStatus() {
  u8 now[8];
  ReadTimeDate(now);
  const int second = now[0];
  // The second last looked at, kept + 1 so that the cleared work memory means "none yet".
  if (second + 1 == WM_NetPrintSecond.get()) return;
  WM_NetPrintSecond.set(static_cast<u8>(second + 1));
  if (second % 5 != 0 || Param(P_REGISTER) == 0 || WM_CrtMode.get() != 0) return;
  for (int output = 0; output < static_cast<int>(NET_PRINT_OUTPUTS); ++output) {
    if (!paper_flag(output)) continue;
    std::string text;
    switch (output) {
      case 0: text = TmError(ERR_RECEIPT_PAPER); break;
      case 1: text = TmError(ERR_JOURNAL_PAPER); break;
      case 2: text = TmError(ERR_SLIP_PAPER); break;
      default: text = std::string(TmError(ERR_KP_PAPER)) + " " + std::to_string(output - 2); break;
    }
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_OPERATOR);
    OutPutStr(text.c_str());
    Buzzer(PAPER_BUZZ_MS);
    return;
  }
}
