// The external payment client of the US types 102 and 103 (MPS_Process, usa.h).
//
// The client is the program "./mercury15" (when such a file is in the working folder, the
// SD-card folder) or else "./mercury", run without a shell with eleven arguments, each one
// argument as it stands: merchant id (message 114), merchant password (message 115), the
// application id (the release, "-#", the device serial number), the clerk's name, the
// transaction code, the sequence number, the amount as dollars "." two-digit cents, the card
// data, the expiry, the PIN block (or "0"), the key serial number (or "0"). Its version
// print gets no arguments.
//
// Its answer is the log "/tmp/mercury.log": lines "NNN=value" ended by CR LF; field 000 the
// client's version, 001 an error code, 002 the status ("Approved", "Success"), 003 a text,
// 005 and 010 receipt lines, 006 the approval code, 007 the reference, 008 the approved
// amount, 201-212 the batch report's numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/core/jbcd.h"

// The most of the log read, and of one field's value.
inline constexpr std::size_t MPS_LOG_MAX = 65536, MPS_FIELD_MAX = 255;

// The log as read (never following a link, at most MPS_LOG_MAX bytes); `found` whether
// there was one.
std::string MpsReadLog(bool& found);
// The value of field n (up to CR or the line's end, at most `max` characters) into `out`
// (room for max + 1), its length; 0 when the log has no such field.
int MPS_Field(const std::string& log, int n, char* out, int max);
// The client's arguments for a payment (mode 0) of `amount` or the batch function
// `function` (mode 1); the record's sequence number is set.
std::vector<std::string> MpsArguments(int mode, const Bcd& amount, int function);
// A payment's answer: 1 approved (the approval code and reference kept, the receipt lines
// printed, `amount` given the approved amount's digits); 0 with error 51 (no status) or 52
// (refused, shown with the client's code and text).
int MPS_Data(const std::string& log, Bcd* amount);
// A refusal: the client's code and text (at most 50 characters) under the text of error 52,
// in the error window when errors show in message windows, else on the operator display;
// the buzzer sounds and error 52 stands as shown.
void MPS_Error(const std::string& log);
int MPS_Report(const std::string& log, int function);
void MPS_Version(const std::string& log);
