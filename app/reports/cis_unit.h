// The fiscal service's unit on a serial port (P203 units digit 1-6) or on the USB serial port
// (units digit 9, port 16): the command file "/tmp/czech.cmd" goes to it line by line, its
// answer lines are written to the answer file "/tmp/czech.log" (both under the platform
// root).
//
// Frame, both ways (a wire format): DLE STX, the data with each 0x10 doubled (no run
// packing), DLE ETX, the CRC-16 (start 0xFFFF, reflected polynomial 0xA001) of the data, high
// byte first. Each command line (CR LF removed, at most 127 characters) is one frame; the
// unit takes it with the 1-byte frame ACK (6) or asks for it again with NAK (21). Each answer
// line is one frame, taken by the register with a 1-byte frame ACK (NAK when it could not be
// written). A line beginning "999" ends the command file and the answer.
#pragma once

#include <string_view>

#include "app/core/memory.h"

inline constexpr int ISF_RX_SIZE = 256;
inline constexpr int ISF_LINE_MAX = 127;
// Waits: for the probe's ACK, a command line's ACK, an answer line; tries of the probe and of
// each line; the answer's time-outs that are still borne.
inline constexpr u32 ISF_PROBE_MS = 500, ISF_LINE_MS = 2000, ISF_ANSWER_MS = 5000;
inline constexpr int ISF_TRIES = 3, ISF_TIMEOUTS_MAX = 7;
inline constexpr const char* CIS_CommandFile = "/tmp/czech.cmd";
inline constexpr const char* CIS_AnswerFile = "/tmp/czech.log";

// The last frame received (its length from ISF_Read).
extern u8 ISF_RxBuffer[ISF_RX_SIZE];

// The unit's port: 1-6, 16, or 0 when the service runs no unit.
int CIS_UnitPort();
// Sets the unit's port up with its line setting (pending input dropped) and the receiver
// back to the start; CMD_External does it when the port has changed since.
void ISF_Init();
// Frames `length` bytes out to the unit.
void ISF_Send(const u8* data, int length);
// Takes the waiting bytes of the unit's port: the length of a frame with a good CRC now in
// ISF_RxBuffer, else 0 (a frame longer than the buffer, or with a wrong CRC, is dropped).
int ISF_Read();
// Appends `line` and CR LF to the answer file and syncs it; false when that failed.
bool LogFileWrite(std::string_view line);
// Sends the command file line by line, each acknowledged (up to ISF_TRIES of ISF_LINE_MS);
// the line beginning "999" is the last. 1 when every line was taken.
int CmdFileRead();
// The exchange with the unit on its port: code 6009 the probe ("000=V1.10", ISF_TRIES of ISF_PROBE_MS),
// any other code the command file and then the answer lines until the line "999" (more than
// ISF_TIMEOUTS_MAX silences of ISF_ANSWER_MS fail). 1 on success.
int CMD_External(int code);
