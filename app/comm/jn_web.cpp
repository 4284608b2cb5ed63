// The Ethernet services of the register: their start at every set-up of the register's
// programs, their close at the end of the program, and their poll in each pass of the
// background round: the one-page web server that tells a browser the release, and the UDP
// record service through which a PC exchanges PC-link records with the register.
#include "app/comm/jn_web.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/netaddr.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/wm.h"

const char GetResponse[WEB_HEADER_SIZE + 1] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// Lines separated by CR LF; "JP%R0000" is where the release goes.
const char WebSide[WEB_PAGE_SIZE + 1] =
    "<html>\r\n"
    "<head>\r\n"
    "<title>JWEB - Varnolt YMT Website</title>\r\n"
    "</head>\r\n"
    "<body bgcolor=\"#0000FF\" text=\"#FFFF00\">\r\n"
    "<p><b><u><i><font color=\"#FF0000\" size=\"10\">Varnolt YMT Website</font></i></u></b></p>\r\n"
    "\r\n"
    "<font color=\"#FFFF00\" size=\"5\">\r\n"
    "<b>This is a website hosted by the Varnolt Webserver JWEB.</b><br>\r\n"
    "<p><b>Model:</b></p>\r\n"
    "<b><ul type=\"disc\">\r\n"
    "<li>Dalvex 8/10/12/15B</li>\r\n"
    "<li>Release: JP%R0000</li>\r\n"
    "</ul></b>\r\n"
    "</font>\r\n"
    "\r\n"
    "</body>\r\n"
    "</html>";

namespace {

constexpr int HTTP_REQUEST_MAX = 536;  // the part of a request that is read
constexpr int HTTP_SEND_MAX = 768;     // bytes of one send
constexpr int RELEASE_SHOWN = 8;
constexpr char RELEASE_MARK[] = "JP%R";
constexpr int RELEASE_MARK_SIZE = 4;

// The datagram of the UDP record service: a record is 1 to 543 bytes; 544 or more (cut to
// 544 by the receive) are not served.
constexpr int UDP_RECORD_BUFFER = COMBUF_DATA_SIZE;
u8 udp_buf[UDP_RECORD_BUFFER];

// Ends a web connection: no more is sent, what the browser sent beyond the request is
// dropped, and the socket is closed (a close with unread bytes would reset the connection
// and could lose the page on its way).
void close_web_connection(int socket) {
  ::shutdown(socket, SHUT_WR);
  u8 rest[HTTP_REQUEST_MAX];
  while (::recv(socket, rest, sizeof rest, MSG_DONTWAIT) > 0) {
  }
  ::close(socket);
}

// The datagram of `n` bytes as the record in ComBuf: its length, and a 0 byte after it.
void to_combuf(const u8* bytes, int n) {
  std::memcpy(WM_ComData.ptr(), bytes, static_cast<std::size_t>(n));
  WM_ComData.ptr()[n] = 0;
  WM_ComLength.set(static_cast<u16>(n));
  WM_ComCrc.set(0);
  WM_ComState.set(0);
}

bool usable_record(int n) {
  return n > 0 && n < UDP_RECORD_BUFFER;
}

}  // namespace

void InsertDynamicValues(u8* bytes, int length) {
  for (int at = 0; at + RELEASE_MARK_SIZE * 2 <= length; ++at) {
    if (std::memcmp(bytes + at, RELEASE_MARK, RELEASE_MARK_SIZE) != 0) continue;
    const std::size_t shown = strnlen(Release, RELEASE_SHOWN);
    std::memset(bytes + at, ' ', RELEASE_SHOWN);
    std::memcpy(bytes + at, Release, shown);
    return;
  }
}

// Takes one waiting web connection with its request (not examined: every request gets the
// page), sends the header and the page with the release put in, in sends of at most 768
// bytes, and closes the connection.
void HTTPServer() {
  u8 request[HTTP_REQUEST_MAX];
  const int socket = TCPReceive(request, sizeof request);
  if (socket <= 0) return;
  u8 answer[WEB_HEADER_SIZE + WEB_PAGE_SIZE];
  std::memcpy(answer, GetResponse, WEB_HEADER_SIZE);
  std::memcpy(answer + WEB_HEADER_SIZE, WebSide, WEB_PAGE_SIZE);
  int sent = 0;
  while (sent < static_cast<int>(sizeof answer)) {
    const int part = std::min(static_cast<int>(sizeof answer) - sent, HTTP_SEND_MAX);
    InsertDynamicValues(answer + sent, part);
    const int n = TCPTransmit(socket, answer + sent, part);
    if (n <= 0) break;
    sent += n;
  }
  close_web_connection(socket);
}

// One datagram of 1 to 543 bytes is served as a PC-link record with its replies going back to
// the sender (status bit 2 while it is served; a record of the PC link in work meanwhile
// keeps its ComBuf); whatever came, bit 2 is clear afterwards.
void UDPServer() {
  if ((JNetStatus & JNET_UDP_PEER) != 0) return;
  const int n = UDPReceive(udp_buf, sizeof udp_buf);
  if (usable_record(n)) {
    JNetStatus |= JNET_UDP_PEER;
    ServeUdpRecord(udp_buf, n);
  }
  JNetStatus &= static_cast<u8>(~JNET_UDP_PEER);
}

// Serves the web page, then the peer's next datagram into ComBuf (an empty record, first
// byte 0, when none or no usable one came); 1, or 0 when no UDP peer is being served.
int JNetUDPRxd() {
  if ((JNetStatus & JNET_UDP_PEER) == 0) return 0;
  HTTPServer();
  const int n = UDPReceive(udp_buf, sizeof udp_buf);
  if (usable_record(n))
    to_combuf(udp_buf, n);
  else
    to_combuf(udp_buf, 0);
  return 1;
}

// A reply record as one datagram to the UDP peer being served; 0 when none is, else 1.
int JNetUDPTxd(const u8* data, int length) {
  if ((JNetStatus & JNET_UDP_PEER) == 0) return 0;
  UDPTransmit(data, length);
  return 1;
}

int JNetUDPTraffic() {
  return JNetStatus & JNET_UDP_PEER;
}

// Mode 1: brings the link up (or leaves it down without an Ethernet), forgets the MAC
// addresses of the network's registers and marks the services initialised. Mode 2: closes
// the link. Any other mode: one poll of the services, only while the link is up (the
// sockets of the link set-up stand for the own address and the web listener).
void JNet(int mode) {
  switch (mode) {
    case 1:
      TCPLowLevelInit();
      std::memset(MC_MAC, 0xFF, sizeof MC_MAC);
      JNetStatus |= JNET_INITIALISED;
      break;
    case 2:
      TCPLowLevelClose();
      break;
    default:
      if ((JNetStatus & JNET_LINK_UP) == 0) return;
      UDPServer();
      HTTPServer();
      break;
  }
}
