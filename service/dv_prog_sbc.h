// Programming of the subcontroller board: its application program, its boot block, the
// printer font and logo in the board's flash, the machine number and type kept in the program
// image's header, the checks of an image before it is written, the piece-wise transfers with
// the board's memory commands (drv_lib.h), the verifies by CRCs that the board computes
// ("XV"), and the status area on the screen that shows the progress.
//
// Board types (byte 1 of the information block "XI"): '9' application running and '8' boot
// block running on the board with 1 MiB of program flash; 'G' and 'F' likewise on the board
// with the smaller map; '`' a board that cannot be programmed this way.
//
// Program image header (file format, must not change), from 0x700 (1792) in the image, all
// numbers little-endian:
//   0x700, 0x704 or 0x705  the image's type byte: the board type that runs it (a program:
//                          board type in its boot block + 1; a boot block: board type
//                          running its application - 1)
//   0x702                  machine type, 0x770-0x777 machine number (8 digits); both are
//                          written in from the board's values when an image is written
//   CRC-32 form (programs of the smaller board, every boot block):
//     0x778 header length (u32, 1912), 0x77C CRC-32 of bytes 0-1911 (0: not checked),
//     0x780 program length (u32, 0xFFFFFFFF: not given), 0x784 CRC-32 of that many bytes
//     from 0x800 (0: not checked)
//   CRC-16 form (programs of the 1 MiB board):
//     0x77C header length (u16, 1916), 0x77E CRC-16 of bytes 0-1915, from 0x780 one entry of
//     4 bytes per 64-KiB block of the image: u16 length (0: 65536; 0xFFFF: the block must be
//     blank, every byte 0xFF) and u16 CRC-16 of the block (block 0 taken from 0x800, the
//     others from their start)
//   CRC-16: start 0xFFFF (CRC-16/MODBUS); CRC-32: the word-wise CRC-32 with start 0xFFFFFFFF
//   (drv_lib.h).
// Font file: exactly 32768 bytes; logo file: 16 to 32768 bytes. Either ends in the CRC-32 of
// the bytes before it (not 0xFFFFFFFF), or, in the older form, holds "-" at byte 1, a blank at
// byte 14 and 0 at byte 15.
//
// Machine type bits: FM_TYPE_FISCAL a fiscal memory module is fitted, FM_TYPE_RECOVERY its
// recovery is supervised (the register's communication is locked until it is recovered).
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr u8 FM_TYPE_FISCAL = 1 << 2;
inline constexpr u8 FM_TYPE_RECOVERY = 1 << 4;

// Board types.
inline constexpr u8 SBC_APPLICATION = '9', SBC_BOOTBLOCK = '8', SBC_SMALL_APPLICATION = 'G',
                    SBC_SMALL_BOOTBLOCK = 'F', SBC_FIXED = '`';

// Flash areas of the board.
inline constexpr u8 BOOT_AREA = 16;
inline constexpr u8 PROGRAM_AREA = 17;
inline constexpr u8 LOGO_AREA = 104;
inline constexpr u8 FONT_AREA = 105;

// The image header's fields (offsets from the image's start).
inline constexpr u32 HEADER_TYPE_ADDRESS = 0x700;  // also where the machine type's 8 bytes begin
inline constexpr u32 HEADER_MACHINE_TYPE = 0x702;
inline constexpr u32 HEADER_MACHINE_NUMBER = 0x770;
inline constexpr u32 HEADER_CRC32_LENGTH = 0x778;
inline constexpr u32 HEADER_CRC32 = 0x77C;
inline constexpr u32 HEADER_PROGRAM_LENGTH = 0x780;
inline constexpr u32 HEADER_PROGRAM_CRC32 = 0x784;
inline constexpr u32 HEADER_CRC16_LENGTH = 0x77C;
inline constexpr u32 HEADER_CRC16 = 0x77E;
inline constexpr u32 HEADER_BLOCKS = 0x780;
inline constexpr u32 PROGRAM_START = 0x800;
inline constexpr u32 HEADER_SIZE = 1920;  // the header as Calculate_CRC_Header takes it
inline constexpr u32 FLASH_BLOCK = 0x10000;
inline constexpr u16 BLOCK_BLANK = 0xFFFF;
inline constexpr u32 LENGTH_NOT_GIVEN = 0xFFFFFFFF;
inline constexpr int MACHINE_NUMBER_SIZE = 8;

inline constexpr u32 PRINTER_FONT_SIZE = 32768;
inline constexpr u32 PRINTER_LOGO_MAX = 32768;
inline constexpr u32 PRINTER_LOGO_MIN = 16;
// The piece of every transfer.
inline constexpr u16 PSBC_PIECE = 512;

// The forms of an image's checks (Calculate_CRC_Header, PSBC_WriteData).
inline constexpr int FORM_CRC16 = 0;
inline constexpr int FORM_CRC32 = 1;

// The image as it lies in flash, at its flash address: filled with 0xFF before an image is
// checked. Every transfer stays inside it.
inline constexpr u32 FLASH_BUFFER_SIZE = 0x101000;
extern u8 flash_buffer[FLASH_BUFFER_SIZE];

// The board's type runs its boot block; the map of the board found last (area, address and
// size of each item; a size of 0: the board has no such item).
extern bool run_bootblock;
extern u8 area_logo_mem, area_font_mem;
extern u32 addr_boot_mem, size_boot_mem, addr_prog_mem, size_prog_mem, addr_logo_mem, size_logo_mem,
    addr_block_logo, addr_font_mem, size_font_mem, addr_config_mem, size_config_mem;

// The machine number and type written into the next program or boot-block image.
extern u8 maschnb[MACHINE_NUMBER_SIZE];
extern u8 maschtype;

// --- The board ---------------------------------------------------------------------------------
// "XI" waited for 1000 ms: the 32 bytes into DBG_InfoBlock; 1, or 0 (the link's time-out back
// at 5000 ms). With `show` the board type is printed.
int PSBC_ReadInfo(int show);
// Reads the information block (the type preset to 0xFF) and sets run_bootblock and the map by
// the type: 1, also for a board that cannot be programmed ('`', no map); 0 for a board that
// does not answer or an unknown type.
int PSBC_Get_Info_Cash_Register();
// The form of a program image on the board found last: FORM_CRC32 on the smaller board,
// else FORM_CRC16.
int PSBC_Program_Form();
// Only while the board's link is open (else "Error open /dev/ttyACM0" and 0): "RB" [1] or
// "RX" [2], the link closed, "jump subcontroller to bootblock" or "... to application"
// printed, "Wait for Reboot" shown and 500 waits of 10 ms, each with one round of remote
// records; then the board is searched again and its information read (1). A board that does
// not take the jump stays where it was (0); one not found again gives "Error open
// /dev/ttyACM0" and 0.
int PSBC_Jump_To_Bootblock();
int PSBC_Jump_To_Application();
// From the application to the boot block (1) or back (2); 0 on failure.
int PSBC_Switch_Boot_App();

// --- Machine number and type -------------------------------------------------------------------
void PSBC_PutMaschineNumber(const u8* number);
void PSBC_PutMaschineType(u8 type);
// The kept 8 characters and a 0 into `out` (9 bytes); with `read` they are read from the
// board first (area 17 at 1904), each character below "0" or above 127 becoming "0". 0 when
// the board was asked and did not answer (`out` then holds the kept characters), else 1.
int PSBC_GetMaschineNumber(char* out, int read);
// Reads 8 bytes of area 17 at `address` and keeps the third as the machine type (left as it
// was when the board does not answer).
void PSBC_ReadMaschineType(u32 address);
// The machine type, read from the board first when `read` is set.
u8 PSBC_GetMaschineType(int read);
// "YI": 1 when the board says its fiscal memory asks to be recovered (bit 2 of the first
// status byte), else 0 (also without an answer).
int PSBC_GetFM_Recover();

// --- Image checks (1 good, 0 not); each fills flash_buffer with 0xFF and copies the image to
// its start first ---------------------------------------------------------------------------------
// A program in the CRC-16 form of the board type `type`: type byte, header CRC and each of
// the image's 64-KiB blocks (size / 65536, one more for a remainder). Images above 1 MiB are
// refused.
int PSBC_CheckProg_YMT32bit(const u8* image, u32 size, u8 type);
// An image in the CRC-32 form: type byte, a header CRC that is given, and a program length
// that is not given or lies within the file with its CRC (when given). Images above 1 MiB
// are refused.
int PSBC_CheckProgCRC32_YMT32bit(const u8* image, u32 size, u8 type);
int PSBC_CheckFont_32bit(const u8* file, u32 size);
int PSBC_CheckLogo_32bit(const u8* file, u32 size);
// Writes the header's length and CRC in the form `form` (FORM_CRC16: length 1916 at 1916,
// CRC-16 of bytes 0-1915 at 1918; else length 1912 at 1912, CRC-32 of bytes 0-1911 at 1916)
// into `buf` of `len` bytes (at least HEADER_SIZE; else 0); 1 when the stored CRC matches.
int Calculate_CRC_Header(u8* buf, u32 len, int form);
int Calculate_CRC16_Header(u8* buf);
int Calculate_CRC32_Header(u8* buf);

// --- Writing and reading -----------------------------------------------------------------------
// A program image (size bytes) to area 17: the board brought into its boot block, with `keep`
// the board's machine number and type kept, the image checked in the board's form, then up to
// two tries of writing and verifying. 1 when written and verified.
int PSBC_WR_Prog(const u8* image, u32 size, int keep);
// A boot block to area 16 (the smaller board only, else "Not supported"): the application
// brought up, the board's machine number and type kept, the image checked in the CRC-32 form,
// up to two tries of writing and verifying. 1 when written and verified.
int PSBC_WR_Boot(u32 size, const u8* image);
// The printer font (32768 bytes) and logo (16-32768 bytes), checked first. On the 1 MiB
// board, in its boot block, into area 17 with the neighbouring block that shares their flash
// sector written back; on the smaller board into area 105 or 104 at 0. 1 when written.
int PSBC_WR_Font(const u8* file, u32 size);
int PSBC_WR_Logo(const u8* file, u32 size);
// The program, boot block, font or logo of the map into `buf` (as large as the item); font and
// logo from area 105 or 104, else from area 17 at their place on the 1 MiB board. 1 when read.
int PSBC_RD_Prog(u8* buf);
int PSBC_RD_Boot(u8* buf);
int PSBC_RD_Font(u8* buf);
int PSBC_RD_Logo(u8* buf);
// `size` bytes of area 17 from `address` into `buf`.
int PSBC_RD_Prog_Part(u8* buf, u32 address, u32 size);

// Writes `size` bytes of `image` (or, with nullptr, of flash_buffer as it is) to `area` from
// `address`, in `piece`-byte pieces ("XW") from flash_buffer, into which the image is copied
// at its address; the last piece is filled up with the buffer's bytes. With `insert`, the
// piece that holds the machine number gets maschnb at 1904 and maschtype at 1794 of the image
// and the header's CRC in the form `form` anew. Each piece serves one round of remote records
// and shows "Sending %x" and the progress; "Finished" at the end when `final`. 0 when the
// range leaves the buffer or a piece is refused ("Write Error"); else 1.
int PSBC_WriteData(const u8* image, u8 area, u32 address, u32 size, int final, u16 piece,
                   int insert, int form);
int PSBC_WriteData_From_Buffer(u8 area, u32 address, u32 size, int final, u16 piece);
// Reads `size` bytes of `area` from `address` into `buf` ("XR" in pieces, one round of
// remote records and "Receiving %x" each; "Time Out" and 0 on failure, "Finished" and 1).
int PSBC_ReadData(u8* buf, u8 area, u32 address, u32 size, u16 piece);
// The same into flash_buffer at the address (0 when the range leaves it).
int PSBC_ReadData_To_Buffer(u8 area, u32 address, u32 size, u16 piece);

// The written image verified by the board against flash_buffer: in the CRC-16 form every
// block of `size` bytes from `address` whose entry is not blank ("XV" per block of `block`
// bytes, "Receiving %x" each); in the CRC-32 form the header CRC (when given) and the
// program CRC (when its length is given and the CRC not 0). 1 verified ("Finished"), 0 a
// CRC that differs ("Verify Error") or no answer ("Time Out"), 2 a board that does not know
// the command (it answered EOT: "Command not supported").
int PSBC_VerifyCrc(u8 area, u32 address, u32 size, u32 block);
int PSBC_VerifyCrc32(u8 area, u32 address, u32 size);

// --- Status area ---------------------------------------------------------------------------------
// On the 1024 x 600 layout (portrait: 600 x 800) scaled to the screen, black on white in font
// size 0: the command at row 50, the start and end address at rows 80 and 110 and the status
// at row 140 (landscape from x 550; portrait from x 350, 100 rows lower), the progress bar
// below, 128 x 15 pixels at (550, 170) or (450, 270).
// The command, its range and "Command Sent".
void Write_Status_Start(const char* command, u32 start, u32 end);
// Status text `n` (1 "Receiving %x", 2 "Sending %x" with `value`, 3 "Finished", 5 "Wait for
// Reboot", 7 "Error open /dev/ttyACM0", 8 "File not correct !", 9 "File to big !", 10 "Time
// Out", 11 "Write Error", 12 "File Write Error", 13 and 14 "Verify Error", 15 "Command not
// supported"); other numbers clear the line.
void Write_Status_Text(int n, u32 value = 0);
// The bar after `step` of `total` pieces: one pixel a piece, scaled to 128 beyond 128 pieces.
void Write_ProgressBar(u32 step, u32 total);

}  // namespace dvs
