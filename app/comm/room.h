// The room-charge link: one text request to the hotel server over a TCP connection opened
// for it, one text answer, the connection closed again.
//
// Wire format (must not change; the hotel server relies on it): fields ended by ";" except
// the last. Information request "J;I;<register id>;<room>"; posting request
// "J;P;<register id>;<room>;<total>;<item count>;<YYMMDD>;<hhmmss>;<receipt>;<clerk>;
// <salesperson>;" then 8 taxable amounts and 8 special-itemizer amounts, each ended by ";"
// (empty beyond the taxes and itemizers that exist), the last without its ";". The answer
// (at most 536 bytes): "J;T;" found/accepted or "J;F;", the register id, the room, the
// guest's name (at most 74 characters), the limit (at most 31).
#pragma once

#include <cstddef>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

inline constexpr int ROOM_REQUEST_MAX = 768;
inline constexpr int ROOM_ANSWER_MAX = 536;
inline constexpr int ROOM_NAME_MAX = 74;
inline constexpr int ROOM_LIMIT_MAX = 31;
inline constexpr int ROOM_SLOT = 5;  // the TCP slot of the hotel server
inline constexpr int ROOM_ANSWER_MS = 8000;

// Opens the hotel server's connection; 1, or 0 with error 41.
int ROOM_Connect();
void ROOM_Disconnect();
// Builds the request (mode 0 information, else posting) into `out` (ROOM_REQUEST_MAX + 1
// bytes); its length.
int ROOM_CmdStr(int mode, char* out);
// Sends the request and waits for the answer; 1 with the answer kept, or 0 with error 41.
int ROOM_Command(int mode);
// Reads the kept answer (ROOM_Info) of a request of `mode`; the result of ROOM_Charge.
int ROOM_Info(int mode);
// The answer as if it had come (tests): at most ROOM_ANSWER_MAX bytes are kept.
void ROOM_SetAnswer(const char* bytes, std::size_t length);
// Field n (1 first) of `text`: from its first non-blank up to the next ";" or the end, cut
// to `room` - 1 characters and NUL-ended; false when the text has no field n.
bool ROOM_Field(const char* text, int n, char* out, std::size_t room);
// A number field into `value`: at most 16 digits, a leading "-", blanks and double quotes
// skipped; in an amount (`amount`) "." and "," are skipped, in a whole number any other
// character makes it invalid, as does a field without digits. 1 valid, 0 not.
int ROOM_ReadBcd(const char* text, Bcd& value, bool amount);
// Field writers, each appending to `out` and ending the field with ";": an amount in the
// register's format, a whole number, a ticket date (which 0: YYMMDD) or time (1: hhmmss),
// a text without its leading blanks.
void ROOM_WriteBcd(std::string& out, const Bcd& amount);
void ROOM_WriteDWord(std::string& out, u32 value);
void ROOM_TimeDate(std::string& out, int which);
void ROOM_CopyStr(std::string& out, const char* text);
