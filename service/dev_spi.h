// The fiscal memory module on the subcontroller board: which module is fitted and how big
// it is, asked with the board's "F" commands ("FT" the module type, "FI" its 32-byte
// information block: byte 0 firmware version, bytes 1-2 manufacturer, 3-4 device, 9-12 the
// chip size in bytes, little-endian). Chips are 64 KiB a number; an address is chip number
// x 65536 + offset.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr u16 FM_INFO_SIZE = 32;

// "FT": keeps the answer's first byte as the module type; true when a module answered with
// a type other than 0. Nothing is asked (false) while the power fails on a module that
// watches it.
bool FMP_Test_Modul();
// The module type of the last test (0: none).
u8 FMP_Get_Type();
// "FI": the information block into `buf` (at most `max` bytes); the bytes answered, 0 when
// refused, unanswered or while the power fails.
u16 FMP_Get_Info_Modul(u8* buf, u16 max);
// The chip size of the information block in bytes, 0 when it cannot be read.
u32 FMP_Get_ChipSize();
// Tests the module and sets the chip limits: type 4 with chips above 0x80000 bytes 14 chips
// (mask 15), type 4 otherwise 7 (mask 7), type 5 4 (mask 3), any other type none.
void FMP_Init();
// The module's size in bytes: type 5 0x40000; type 4 0xE0000 with chips above 0x80000
// bytes, else 0x70000; otherwise 0.
u32 FMP_Get_Size();
// The number of chips an address may name and its mask, as FMP_Init set them.
u8 FMP_Max_Chip();
u8 FMP_Mask_Chip();
// True while the terminal's power fails, for module types with bit 0 or bit 2 set.
bool FMP_CheckPowerFail();

}  // namespace dvs
