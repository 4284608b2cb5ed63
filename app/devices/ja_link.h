// The ordering-app link: tablets and phones that order through register 1 of the network.
// Register 1 keeps the pairing table of up to 8 devices, lets a paired device log on and
// download the settings, texts and data memory, takes the balance records it sends and
// passes them on to the other registers. (JA_Check and JA_InitFlag are declared in guest.h,
// the table itself, JA_MacAddress and JA_Name, in app/core/hw_mlinux.h.)
//
// Wire formats (must not change): numbers in device records are most significant byte
// first. The 'A' request's data begin with u16 block (1 log-on, 254 AM, 255 TM, 0 the data
// memory), u32 chunk index, u16 chunk length; a log-on carries the device's MAC address in
// place of index and length, and may carry its 25-byte name behind them. The 'a' answer
// repeats those 8 bytes, then for a log-on: status (':' not paired, else 0), slot, 3, the
// journal indicator, 0; for a data block: the chunk's bytes.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

inline constexpr int JA_DEVICES = 8;
inline constexpr int JA_MAC_SIZE = 6;
inline constexpr int JA_NAME_SIZE = 25;
inline constexpr int JA_RECORD_MAX = 36;  // data bytes of a balance record from a device
inline constexpr u16 JA_BLOCK_LOGON = 1, JA_BLOCK_AM = 254, JA_BLOCK_TM = 255, JA_BLOCK_DATA = 0;
inline constexpr u8 JA_NOT_PAIRED = ':';

// The last balance record taken from a device: its type, then its data (at most 36 bytes).
extern u8 JA_rec[1 + JA_RECORD_MAX];

// Answers the 'A' request `frame` of `length` bytes (the 5-byte header first) that came in by
// link kind `kind` (1 from a register of the network, 2 from a device on port 2029) with the
// 'a' answer record: a log-on pairs the device when the pairing dialog is open and answers its
// slot; a data block is served only to a register of the network or a paired device.
void JA_Sent(const u8* frame, int length, int kind);

// The u32 of a device record (most significant byte first; bit 31 the sign, bits 0-30 the
// magnitude) as a Bcd without decimals.
Bcd JA_ReadDWordBcd(const u8* p);
// A totals record ('Y', `data` of `length` bytes) of a device: posts the work registers it
// carries to record n of the file its code names, under its clerk, zones and posting mode;
// the sale's own clerk, work registers and posting state are put back afterwards. File code
// 255 adds to the grand totals (JA_ProcessNRGT), 253 and 254 post nothing. 1 posted, 0 for a
// short record, an unknown file code or a record that is not there.
int JA_ProcessTotal(const u8* data, int length);
// Flag bits 0-2 of the totals record choose the grand totals (A, B, C) that get one u32 each.
int JA_ProcessNRGT(const u8* data, int length);

// JA_Init (guest.h) takes over the programming of the master of the network: register 1, or
// the register typed as a factor before the code. It logs on to the master, which must know
// this register's MAC address like a device's; mode 1 then loads the settings, texts and data
// memory, takes them only when all of them came, keeps the own register number, clears the
// totals (4444) and logs on again; mode 2 only logs on.
//
// The download from the side of a register that takes over (from register `master`): block 1
// logs on with the own MAC address and gives the slot the master answered (0 when it refused
// the register or did not answer); another block is loaded chunk by chunk into `into`, whose
// `size` bytes it fills: 1 when all of them came, 0 when the master stopped answering or the
// operator stopped it with a key. A chunk is stored only inside `into`.
int JA_Load(int master, u16 block, u8* into, u32 size);
