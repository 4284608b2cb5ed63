// The register's web page and UDP record service (see jn_web.cpp).
//
// Wire formats (must not change: browsers and the PC program rely on them): every request
// on the web port, whatever it holds, is answered by the 44-byte GetResponse and the
// 438-byte WebSide, 482 bytes in all, and the connection is closed. A UDP record is one
// datagram of 1 to 543 bytes to port 2030 holding one PC-link record without framing; each
// reply record goes back to the sender as one datagram.
#pragma once

#include "app/core/memory.h"

inline constexpr int WEB_HEADER_SIZE = 44;
inline constexpr int WEB_PAGE_SIZE = 438;
extern const char GetResponse[WEB_HEADER_SIZE + 1];
extern const char WebSide[WEB_PAGE_SIZE + 1];

// Puts the release into outgoing bytes: the first "JP%R" among the `length` bytes and the
// four bytes after it become the first 8 characters of Release.
void InsertDynamicValues(u8* bytes, int length);
// Serves at most one web request (the link must be up).
void HTTPServer();
// Serves at most one UDP record, unless a UDP peer is being served already.
void UDPServer();
// Status bit 2: non-zero while a UDP peer is being served.
int JNetUDPTraffic();
