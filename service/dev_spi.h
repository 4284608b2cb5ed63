// The fiscal memory module of the service program: flash chips on the subcontroller board,
// reached through the board's "F" commands (drv_lib.h).
//
// A module address is the chip number x 65536 + the offset in the chip (chips of 64 KiB; the
// chip number in bits 16-23). The board's module information ("FI", wire format): byte 0
// firmware version, bytes 1-2 manufacturer, 3-4 device identifier, 9-12 chip size in bytes,
// little-endian.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

// Module types the program sizes; 0 means no module.
inline constexpr u8 FM_TYPE_4 = 4;
inline constexpr u8 FM_TYPE_5 = 5;
inline constexpr u32 FM_CHIP_BYTES = 0x10000;
inline constexpr int FM_INFO_SIZE = 32;

// The module type of the last test, and how many chips an address may name (with its mask).
extern u8 fm_typ;
extern u8 fm_max_chip;
extern u8 fm_mask_chip;

// "FT": the type into fm_typ; true when there is a module.
bool FMP_Test_Modul();
u8 FMP_Get_Type();
// Tests the module and sets the chip limits: type 4 with chips larger than 0x80000 bytes 14
// chips (mask 15), type 4 otherwise 7 (mask 7), type 5 4 (mask 3), other types none.
void FMP_Init();
// The module's size in bytes: type 5 0x40000, type 4 0xE0000 with chips larger than 0x80000
// bytes, else 0x70000; 0 for other types.
u32 FMP_Get_Size();
// "FI": the module information into `buf` (at most `max` bytes); the bytes, 0 on failure.
u16 FMP_Get_Info_Modul(u8* buf, u16 max);
// Fields of the module information; 0 when it cannot be read.
u8 FMP_GetFirmwareVersion();
u16 FMP_GetManufacture();
u16 FMP_GetDeviceID();
u32 FMP_Get_ChipSize();
// "FR" [address (4), count (2)]: the byte at `offset` of chip `chip` (0 on failure), or
// `count` bytes from `address` into `buf` (1 when read, else 0).
u8 FMP_ReadByte(u8 chip, u16 offset);
int FMP_ReadBlock(u32 address, u8* buf, u16 count);
// "FW" [address (4), count (2), bytes]: 1 when the board wrote them. Refused without a command
// (0) when no module is known or the chip number is not below fm_max_chip.
int FMP_WriteByte(u8 chip, u16 offset, u8 byte);
int FMP_WriteBlock(u32 address, const u8* data, u16 count);
// "FC" [address (4), count (2)]: 1 when the board says the block is blank; refused like a
// write.
int FMP_CheckBlockEmpty(u32 address, u16 count);
// True while the power fails on a module that must not be read then (types with bit 0 or 2).
// Reads, the information, the test and the blank check do nothing and give 0 meanwhile.
bool FMP_CheckPowerFail();

}  // namespace dvs
