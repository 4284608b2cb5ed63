// The text messages of the OM base station as characters and records, with no port and no
// register state: the message frame and its checksum, the reading of a received message's
// frame fields, the elements and numbers of a message's text, and the character table of
// handheld kind 20. om.cpp and the order and database files serve the requests.
//
// Message layout (wire format):
//   "<OM><INF><VER>100</VER><ID>" id "</ID></INF>" body "<CHK>" sum "</CHK></OM>" CR
// where sum is the one's complement of the 8-bit sum of every byte up to and including the
// ">" of "<CHK>", in decimal. A message's sender names itself in "<FROM>"; an
// acknowledgement is "<ACK>" or "<ACK/>", a connection test "<CON/>" right behind "<INF>".
#pragma once

#include <string>
#include <string_view>

#include "app/core/memory.h"

inline constexpr u8 OM_CR = 0x0D;
inline constexpr std::string_view OM_HEAD_OPEN = "<OM><INF><VER>100</VER><ID>",
                                  OM_HEAD_CLOSE = "</ID></INF>", OM_CHECK_OPEN = "<CHK>",
                                  OM_CHECK_CLOSE = "</CHK></OM>";

// One's complement of the 8-bit sum of `count` bytes (check: "<OM>" gives 233).
u8 OM_bcc(const u8* buffer, u32 count);
// The position just behind the opening tag of element `name` in the first `length` bytes of
// `buffer`, 0 when absent.
u32 OM_CheckField(const char* name, const u8* buffer, u32 length);
// The decimal number at `text` (NUL-ended): up to 20 leading blanks skipped (more: 0), then
// up to 17 digits; a number above 4294967295 reads as 0.
u32 OM_ReadLong(const u8* text);
// The number of element `name` of the first `length` bytes (NUL-ended behind them),
// `fallback` when absent.
u32 OM_FieldValue(const char* name, const u8* buffer, u32 length, u32 fallback);
// Copies the text at `text` up to the next "<" (after the same blank skipping) into target,
// at most size - 1 characters and a NUL; the number copied.
int OM_ReadStr(char* target, const u8* text, int size);
// The character sent for `b` to handheld kind 20 (0x80-0xFF replaced).
u8 OM_ConvertChar(u8 b);

// A whole message as it goes on the line (no character converted): the frame around
// `body`, numbered `number`, its checksum and the carriage return.
std::string OM_Message(u32 number, std::string_view body);

// The frame fields of a received message of `length` bytes (NUL-ended behind them).
struct OmFrame {
  u32 checked = 0;       // the position behind "<CHK>": a frame with "<INF>" and a right sum; 0 not
  bool ack = false;      // an acknowledgement
  bool connect = false;  // a connection test
  u32 id = 0;            // "<ID>", 0 when absent
  u32 from = 0;          // "<FROM>", 0 when absent
};
OmFrame OM_ReadFrame(const u8* buffer, u32 length);
