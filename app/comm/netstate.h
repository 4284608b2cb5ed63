// The register network's state that outlives a restart, kept in jpos.net and saved with the
// data memory in one step (app/core/save_journal.h): what was taken from each register (so
// that its repeat after a restart is known as one), the kept answers of requests that changed
// something here, and the records still to be sent (the record in flight with the register it
// has reached, the data ring behind it, the sequence numbers sent).
//
// File format of jpos.net (must not change; numbers little-endian):
//   0      8 bytes   "JPOSNET1"
//   8      75 bytes  sequence numbers last sent, by kind (data, PC link, print) x 25 + register
//   83     75 bytes  sequence numbers last accepted, the same way
//   158    75 x 6    per kind x 25 + register the frame last accepted: u16 length of its type,
//                    sub-code and data (0 none), u32 their CRC-32 (zlib's crc32)
//   608    25 x 585  per register 0-24 the kept answer: u8 length of the request from its
//                    sequence byte on (0 none, at most 40), 40 request bytes, sequence byte,
//                    answer type, sub-code, u16 data length (at most 539), 539 data bytes
//   15233  263 bytes the data record in flight: destination, sequence number, type, keeper
//                    flag, u16 length, ready flag, 256 data bytes
//   15496  2 bytes   the data ring's reader inside a record (1 once its start was read) and
//                    the marker byte waiting for its partner
//   15498  u16 n     the unread bytes of the data ring, then those n bytes (n below 32768)
#pragma once

#include <vector>

#include "app/core/memory.h"

// The network state as jpos.net holds it.
std::vector<u8> NetStateImage();
// Takes the network state from jpos.net at the start (nothing when it is missing or unsound)
// and hands the file's content to the saves (HW_NetStateLoaded): the records it holds are
// sent, a repeat of what was taken before the stop is not taken again.
void NetworkRestore();
// Saves the records queued since the last call (in the main loop's pass, between the
// register's operations; while a sale is open without the sale): a record queued after the
// save that ended an operation is on the card before the register waits for the next key.
void NetworkSaveQueue();
