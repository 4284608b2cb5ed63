// The DK handhelds (handheld kinds 0 and 1 on the handheld port): a character protocol whose
// order lines run at once as keys of the register, the answers to a handheld's table
// requests, and the service download of departments, modifiers, PLUs and clerks.
//
// The wire format, the lines and records as characters, are in dk_codec.h.
#pragma once

#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/handheld/dk_codec.h"

// The field writer of amounts (the others, which need no register state, are in dk_codec.h):
// an amount in the smallest currency unit with the money decimals (WM_Decimals) behind a
// ".", "-" in front of a negative one, and its ";", appended to `out`.
void DK_CopyBcd(std::string& out, const Bcd& amount);

// Reads one frame of the handheld port into buffer (room for max bytes): up to 10 tries, each
// byte awaited 500 ms, a "*" in first place answered "E"; copies that differ (or no copy) are
// answered "F" "A". The data (a lead "!" dropped) from buffer[0], NUL-ended, and its length;
// 0 with error 41 after 10 failed tries.
u32 DK_Read(u8* buffer, u32 max);
// Sends a record and waits for the handheld's "R" (serving the spooler and the network), up
// to 4 sends; a record whose data begins "00" is not waited for, an empty one counts as sent.
// 1 sent, 0 with error 41.
int DK_Send(const DK_Record& record);
// Runs one order line of `length` bytes (NUL-ended at length) as keys; a line too short for
// its fields, or with a field that is no number, books nothing (DK_ReadLine).
void DK_Process(const u8* line, u32 length);
// The answers to a table request: the total record; the item records (the total record
// behind them). Table 0 or one that is not open: the total record with amount 0.
DK_Record DK_BalTot(u16 table);
std::vector<DK_Record> DK_BalItems(u16 table);
// The main loop's poll of the handheld port (handheld kinds 0 and 1).
void DK_Check(int a, int b, int port);
// Asks the handheld for its version ("!" up to 5 times); the text into buffer (room for max
// bytes, NUL-ended) and its length, 0 when none answered.
u32 DK_Version(u8* buffer, u32 max);
// The service function (service code 9000): the download of the records into the
// handhelds; error 6 without a handheld port, error 41 when the handheld does not answer the
// version request or leaves a record unacknowledged (the download stops there).
void DK_Init(int mode);
// The records of the download in their order (the version request and the port set-up
// aside).
std::vector<DK_Record> DK_Records();
