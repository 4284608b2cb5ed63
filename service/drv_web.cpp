// The service program's network service on its own stack (drv_enet.h): the status web page on
// TCP port 80 and the UDP form of the remote command server on ports 2030 and 2031. Started
// and stopped with the remote ports, polled from every wait of the program
// (SERV_Check_Communication).
//
// Web page: every request on socket 0 gets the same response, the 44-byte header and the
// 1455-byte page, in segments of at most 1056 bytes; the connection is closed after the last.
// The page reloads itself every 5 seconds; before a segment goes out, the release and the two
// supply voltages (the board's analog values) are filled into its placeholders.
#include "service/drv_web.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service/drv_debug.h"
#include "service/drv_enet.h"
#include "service/dv_service.h"
#include "service/service.h"

namespace dvs {

const char RELEASE[RELEASE_SIZE + 1] = "S0120830";

const char GetResponse[WEB_HEADER_SIZE + 1] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// Lines separated by CR LF. "JP%R0000" is where the release goes, "AD0%" and "AD1%" the
// widths of the two bars in percent.
const char WebSide[WEB_PAGE_SIZE + 1] =
    "<html>\r\n"
    "<head>\r\n"
    "<meta http-equiv=\"refresh\" content=\"5\">\r\n"
    "<title>JWEB - Varnolt YMT Website</title>\r\n"
    "</head>\r\n"
    "<body bgcolor=\"#0000FF\" text=\"#FFFF00\">\r\n"
    "<h2>Built-in Web-Server JWEB - Varnolt YMT Website</h2>\r\n"
    "<font size=\"4\" color=\"#FFFF00\">\r\n"
    "<p><b>Model: YMTxxxx</b><br><br>\r\n"
    "<b>Release: JP%R0000</b></p>\r\n"
    "<p>AM3354, 600MHz, 256MB Flash, 256MB DDR3-RAM<br>\r\n"
    "SD-Card up to 4GB</p>\r\n"
    "</font><hr>\r\n"
    "<p><font size=\"4\"><b>5V Powersupply (ADC-Value Port P4.0):</b></font></p>\r\n"
    "<table width=\"500\" bgcolor=\"#FF0000\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
    "<tr><td width=\"AD0%\" bgcolor=\"#00FF00\" height=\"20\">&nbsp;</td><td "
    "bgcolor=\"#FF0000\">&nbsp;</td></tr>\r\n"
    "</table>\r\n"
    "<table width=\"500\" bgcolor=\"#0000FF\" border=\"0\" cellpadding=\"0\" "
    "cellspacing=\"0\"><tr>\r\n"
    "<td width=\"125\" align=\"left\">0V</td><td width=\"125\" align=\"left\">1.5V</td>\r\n"
    "<td width=\"125\" align=\"left\">3V</td><td width=\"125\" align=\"left\">4.5V</td>\r\n"
    "</tr></table>\r\n"
    "<p><font size=\"4\"><b>Battery voltage (ADC-Value Port P4.1):</b></font></p>\r\n"
    "<table width=\"500\" bgcolor=\"#FF0000\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
    "<tr><td width=\"AD1%\" bgcolor=\"#00FF00\" height=\"20\">&nbsp;</td><td "
    "bgcolor=\"#FF0000\">&nbsp;</td></tr>\r\n"
    "</table>\r\n"
    "<table width=\"500\" bgcolor=\"#0000FF\" border=\"0\" cellpadding=\"0\" "
    "cellspacing=\"0\"><tr>\r\n"
    "<td width=\"125\" align=\"left\">0V</td><td width=\"125\" align=\"left\">1V</td>\r\n"
    "<td width=\"125\" align=\"left\">2V</td><td width=\"125\" align=\"left\">3V</td>\r\n"
    "</tr></table><hr>\r\n"
    "</body>\r\n"
    "</html>\r\n";

u8 HTTPStatus = 0;
u16 HTTPBytesToSend = 0;
u16 PWebSide = 0;
u8 jnet_rxbuff[JNET_RX_SIZE];

namespace {

using jtcp::SOCK_CONNECTED;
using jtcp::SOCK_DATA_WAITING;
using jtcp::SOCK_TX_FREE;

constexpr u16 WEB_PORT = 80;
constexpr u8 HTTP_SENDING = 0x01;
constexpr u8 NET_RECORD_DONE = 0x08;  // a record came in by JNetRxd (no reader here)
constexpr u16 SEGMENT_SIZE = 1056;
constexpr u16 RESPONSE_SIZE = WEB_HEADER_SIZE + WEB_PAGE_SIZE;
constexpr int MARK_SIZE = 4;
constexpr u8 CHANNEL_SUPPLY = 0x90, CHANNEL_BATTERY = 0x80;
constexpr u16 SUPPLY_DIVISOR = 60, BATTERY_DIVISOR = 40;
constexpr u32 WIDTH_MAX = 999;  // three characters

void listen_web() {
  Tcp.JS[0].local_port = WEB_PORT;
  Tcp.TCPPassiveOpen(0);
}

// The three characters of a bar width ("%3u" of at most 999).
void put_width(u8* at, u8 channel, u16 divisor) {
  const u32 value = std::min<u32>(Get_VAnalog_From_SUB(channel) / divisor, WIDTH_MAX);
  char text[4];
  std::snprintf(text, sizeof text, "%3u", static_cast<unsigned>(value));
  std::memcpy(at, text, 3);
}

// The UDP server: one datagram of 1 to 1535 bytes, when no exchange is in progress, is served
// as a remote record on the UDP record port; its answer goes back as one datagram.
void udp_server() {
  const u16 n = Tcp.UDPRxDataCount;
  if (n >= 1 && n < JNET_RX_SIZE && (JNetStatus & jtcp::NET_UDP_EXCHANGE) == 0) {
    std::memcpy(jnet_rxbuff, Tcp.RxTCPBufferMem,
                std::min<std::size_t>(n, sizeof Tcp.RxTCPBufferMem));
    jnet_rxbuff[n] = 0;
    JNetStatus |= jtcp::NET_UDP_EXCHANGE;
    ethernet.handle = UDP_HANDLE;
    ethernet.rx_count = n;
    ethernet.rx_buff = jnet_rxbuff;
    ethernet.rx_size = JNET_RX_SIZE;
    DBG_ProcessRecord(&ethernet);
  }
  Tcp.UDPRxDataCount = 0;
  JNetStatus &= static_cast<u8>(~jtcp::NET_UDP_EXCHANGE);
}

// The HTTP server on socket 0: one segment per poll while the connection takes it.
void http_server() {
  ServiceStack::Socket& s = Tcp.JS[0];
  if ((s.status & SOCK_CONNECTED) == 0) {
    HTTPStatus &= static_cast<u8>(~HTTP_SENDING);
    return;
  }
  Tcp.JS_P = &s;
  // The request is not read: every request gets the page.
  if ((s.status & SOCK_DATA_WAITING) != 0) Tcp.TCPReleaseRxBuffer();
  if ((s.status & SOCK_TX_FREE) == 0) return;
  if ((HTTPStatus & HTTP_SENDING) == 0) {
    HTTPBytesToSend = RESPONSE_SIZE;
    PWebSide = 0;
  }
  if (HTTPBytesToSend == 0) return;  // all sent; the close is under way
  u8* const data = Tcp.TxFrame1Mem + jtcp::TCP_DATA_AT;
  u16 n = 0;
  const bool last = HTTPBytesToSend <= SEGMENT_SIZE;
  if (HTTPBytesToSend == RESPONSE_SIZE) {
    std::memcpy(data, GetResponse, WEB_HEADER_SIZE);
    n = WEB_HEADER_SIZE;
  }
  const u16 page =
      std::min<u16>(static_cast<u16>(SEGMENT_SIZE - n), static_cast<u16>(WEB_PAGE_SIZE - PWebSide));
  std::memcpy(data + n, WebSide + PWebSide, page);
  n = static_cast<u16>(n + page);
  PWebSide = static_cast<u16>(PWebSide + page);
  WEB_FillPlaceholders(data, n);
  Tcp.TCPTxDataCount = n;
  Tcp.TCPTransmitTxBuffer();
  if (last) {
    Tcp.TCPClose(0);
    HTTPBytesToSend = 0;
  } else {
    HTTPBytesToSend = static_cast<u16>(HTTPBytesToSend - n);
  }
  HTTPStatus |= HTTP_SENDING;
}

}  // namespace

void WEB_FillPlaceholders(u8* segment, u16 length) {
  bool release_done = false;
  for (u16 at = 0; at + MARK_SIZE <= length; ++at) {
    const u8* p = segment + at;
    if (!release_done && std::memcmp(p, "JP%R", MARK_SIZE) == 0 && at + RELEASE_SIZE <= length) {
      std::memcpy(segment + at, RELEASE, RELEASE_SIZE);
      release_done = true;
    } else if (std::memcmp(p, "AD0%", MARK_SIZE) == 0) {
      put_width(segment + at, CHANNEL_SUPPLY, SUPPLY_DIVISOR);
    } else if (std::memcmp(p, "AD1%", MARK_SIZE) == 0) {
      put_width(segment + at, CHANNEL_BATTERY, BATTERY_DIVISOR);
    }
  }
}

// 1 starts the stack with socket 0 listening on port 80, 2 stops it; any other mode polls,
// only while the driver is up: a socket 0 that closed listens again, then one pass of the
// stack, the UDP server and the HTTP server.
void JNet(int mode) {
  if (mode == 1) {
    Tcp.TCPLowLevelInit();
    listen_web();
    HTTPStatus = 0;
    return;
  }
  if (mode == 2) {
    Tcp.TCPLowLevelClose();
    return;
  }
  if ((JNetStatus & jtcp::NET_DRIVER_UP) == 0) return;
  if ((Tcp.JS[0].status & jtcp::SOCK_ACTIVE) == 0 || Tcp.JS[0].state == jtcp::TCP_CLOSED)
    listen_web();
  Tcp.DoNetworkStuff();
  udp_server();
  http_server();
}

bool JNetUDPTraffic() {
  return (JNetStatus & jtcp::NET_UDP_EXCHANGE) != 0;
}

int JNetUDPTxd(const u8* data, u16 len) {
  if (!JNetUDPTraffic() || data == nullptr || len > jtcp::TCP_RX_MAX) return 0;
  std::memcpy(Tcp.TxFrameUdpMem + jtcp::UDP_DATA_AT, data, len);
  Tcp.UDPTxDataCount = len;
  Tcp.UDPTransmitTxBuffer();
  return 1;
}

bool JNetRxd() {
  Tcp.DoNetworkStuff();
  http_server();
  if ((JNetStatus & NET_RECORD_DONE) == 0) return false;
  JNetStatus &= static_cast<u8>(~NET_RECORD_DONE);
  return true;
}

void CheckIPaddress() {}

}  // namespace dvs
