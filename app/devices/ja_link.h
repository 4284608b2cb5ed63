// The ordering-app link: tablets and phones that order through register 1 of the network.
// Register 1 keeps the pairing table of up to 8 devices, lets a paired device log on and
// download the settings, texts and data memory, takes the balance records it sends and
// passes them on to the other registers. (The pairing table itself, JA_MacAddress and
// JA_Name, is declared in app/core/hw_mlinux.h with the file that keeps it.)
//
// The records it exchanges, as bytes, are in ja_codec.h.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/devices/ja_codec.h"

inline constexpr int JA_DEVICES = 8;
inline constexpr int JA_RECORD_MAX = 36;  // data bytes of a balance record from a device

// The slot (1-8) waiting to be paired while the pairing dialog is open, else 0.
extern u8 JA_InitFlag;
// The ordering-app link (ja_link.cpp): 1 loads the pairing table at start-up, 2 shows the
// device list, 3 and 4 find a device's slot, 0 the device list's entry x, 10 a balance
// record from device x.
int JA_Check(int mode, int x);
// The electronic journal shared over the network (ja_link.cpp): 0 the answer status of a
// journal frame, 1 stores its records, 2 takes the lock at the start of a ticket, 3 frees it
// at its end.
int JA_CheckEJournal(int mode);
// Takes over the programming from another register of the network (mode 1).
void JA_Init(int mode);
// The last balance record taken from a device: its type, then its data (at most 36 bytes).
extern u8 JA_rec[1 + JA_RECORD_MAX];

// Answers the 'A' request `frame` of `length` bytes (the 5-byte header first) that came in by
// link kind `kind` (1 from a register of the network, 2 from a device on port 2029) with the
// 'a' answer record: a log-on pairs the device when the pairing dialog is open and answers its
// slot; a data block is served only to a register of the network or a paired device.
void JA_Sent(const u8* frame, int length, int kind);

// A totals record ('Y', `data` of `length` bytes) of a device: posts the work registers it
// carries to record n of the file its code names, under its clerk, zones and posting mode;
// the sale's own clerk, work registers and posting state are put back afterwards. File code
// 255 adds to the grand totals (JA_ProcessNRGT), 253 and 254 post nothing. 1 posted, 0 for a
// short record, an unknown file code or a record that is not there.
int JA_ProcessTotal(const u8* data, int length);
// Flag bits 0-2 of the totals record choose the grand totals (A, B, C) that get one u32 each.
int JA_ProcessNRGT(const u8* data, int length);

// JA_Init takes over the programming of the master of the network: register 1, or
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
