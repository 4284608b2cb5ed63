// The status web page and the UDP record service of the service program (drv_web.cpp): the
// page and its header as they go out, the state of the response being sent, and the
// receive buffer of the UDP records.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

// The program's release, shown on the page in place of "JP%R0000".
inline constexpr int RELEASE_SIZE = 8;
extern const char RELEASE[RELEASE_SIZE + 1];

// The response: header and page (with their terminators).
inline constexpr u16 WEB_HEADER_SIZE = 44;
inline constexpr u16 WEB_PAGE_SIZE = 1455;
extern const char GetResponse[WEB_HEADER_SIZE + 1];
extern const char WebSide[WEB_PAGE_SIZE + 1];

// Bit 0: a response is being sent. The bytes of it still to send, and the next page byte.
extern u8 HTTPStatus;
extern u16 HTTPBytesToSend;
extern u16 PWebSide;

// The datagram being served, terminated by 0.
inline constexpr u16 JNET_RX_SIZE = 1536;
extern u8 jnet_rxbuff[JNET_RX_SIZE];

// Fills the placeholders of one segment of the response: the first "JP%R" with the 8
// characters of the release (when all 8 lie in the segment), the first three characters of
// each "AD0%" and "AD1%" with the bar width in percent, three characters wide and at most
// 999: the board's analog value of channel 0x90 divided by 60, of channel 0x80 divided by 40
// ("XA"; 0 without an answer). A placeholder split between two segments stays as it is.
void WEB_FillPlaceholders(u8* segment, u16 length);

// One pass of the stack and the web server; true once after a record came in by UDP for a
// reader of its own (this program has none).
bool JNetRxd();
// No action in this program.
void CheckIPaddress();

}  // namespace dvs
