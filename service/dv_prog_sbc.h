// What the service program keeps of the subcontroller board's program image: the machine
// type, which the image's header holds (area 17, the 8 bytes from address 1792, the third
// of them), and the fiscal memory's recovery state.
//
// Machine type bits: FM_TYPE_FISCAL a fiscal memory module is fitted, FM_TYPE_RECOVERY its
// recovery is supervised (the register's communication is locked until it is recovered).
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr u8 FM_TYPE_FISCAL = 1 << 2;
inline constexpr u8 FM_TYPE_RECOVERY = 1 << 4;
// Where the program image's header lies in the board's flash (area 17).
inline constexpr u8 PROGRAM_AREA = 17;
inline constexpr u32 HEADER_TYPE_ADDRESS = 1792;

// The machine type last read (0 until one is read).
extern u8 maschtype;

// Reads 8 bytes of area 17 at `address` and keeps the third as the machine type (left as it
// was when the board does not answer).
void PSBC_ReadMaschineType(u32 address);
// The machine type, read from the board first when `read` is set.
u8 PSBC_GetMaschineType(int read);
// "YI": 1 when the board says its fiscal memory asks to be recovered (bit 2 of the first
// status byte), else 0 (also without an answer).
int PSBC_GetFM_Recover();

}  // namespace dvs
