// The library of the service program: the record protocol of its links with the three check
// values, the subcontroller command layer, the ini files, whole-file helpers and byte and
// string helpers.
//
// Record frame (wire format, must not change; common/dle_frame.h writes it): DLE STX, the
// encoded data, DLE ETX, then the check value the port's flags choose: CRC-8 (flag 0x02,
// one byte), CRC-16 (0x04, high byte first) or CRC-32 over 32-bit words (0x08 or no check
// flag, low byte first). A data byte 0x10 is sent twice; with run packing (flag 0x01) a
// byte 0x00 or 0xFF is followed by the count of its run (1-255, the byte included, never
// doubled). The check covers the unencoded data.
//
// Command record to the subcontroller: two letters and the data; through any other port
// (another terminal's remote command server) "M", "D", the two letters and the data, whose
// answer comes back behind "M", "X" and a result digit. An answer's first byte is ACK 0x06
// (done) or NAK 0x15 (refused). Numbers in command data are little-endian.
//
// Ini file (text): lines ended by LF (a CR before it is ignored); leading blanks and tabs
// skipped; ";" begins a comment line; "[chapter]" names a chapter, which lookups ignore; any
// other line is an entry: the key up to the first blank or "=", then blanks and "=" skipped,
// the value to the end of the line (inner and trailing blanks kept). A lookup takes the first
// entry of the file with that key.
#pragma once

#include <string>

#include "common/dle_frame.h"
#include "service/drv_uart.h"

namespace dvs {

// --- Check values ------------------------------------------------------------------------------
// CRC-8/MAXIM: reflected polynomial 0x8C, start 0, no final XOR, bit by bit ("123456789":
// 0xA1). LIB_CRC_byte adds one byte.
inline u8 LIB_CRC_byte(u8 crc, u8 byte) {
  return UpdateCrc8(crc, byte);
}
inline u8 LIB_CalculateCrc_Byte(const u8* data, u32 len) {
  return CalculateCrc8(data, len);
}
// CRC-16 with the reflected polynomial 0xA001, no final XOR, a nibble at a time through
// LIB_CRC_Table (the register's table); frames start at 0xFFFF (CRC-16/MODBUS, "123456789":
// 0x4B37).
inline const auto& LIB_CRC_Table = CRC_Table;
inline u16 LIB_CalculateCrc_Word(u16 start, const u8* data, u32 len) {
  return CalculateCrc(start, data, len);
}
// CRC-32 over len / 4 little-endian words (a tail of 1-3 bytes is not covered), polynomial
// 0x04C11DB7 not reflected, no final XOR, a nibble at a time through CrcTable; frames start
// at 0xFFFFFFFF (CRC-32/MPEG-2 of the data with each 4-byte group reversed).
inline const auto& CrcTable = CRC32_Table;
inline u32 LIB_CalculateCrc_32bit(u32 start, const u8* data, u32 len) {
  return CalculateCrc32Words(start, data, len);
}

// --- Record protocol ---------------------------------------------------------------------------
// Receive states of the frame reader: data, after DLE, first to fourth check byte, inside a
// run of 0x00 or 0xFF.
inline constexpr u8 RX_DATA = 0, RX_DLE = 1, RX_CHECK1 = 2, RX_CHECK2 = 3, RX_RUN00 = 4,
                    RX_RUNFF = 5, RX_CHECK3 = 7, RX_CHECK4 = 8;
// Stray bytes outside a frame that end one read.
inline constexpr int RX_MAX_STRAY = 6;
// The writer's frame buffer, and the longest frame body (DLE STX and encoded data) it sends.
inline constexpr int TX_FRAME_SIZE = 2080;
inline constexpr int TX_BODY_MAX = 2078;

// Puts a record into its closed state: state, count, in-frame and refusal flags and the
// received CRC-16 to 0, time-out 5000 ms, tries 2, descriptor -1, both record counts 0. The
// buffer, its size, the flags, the port number and the line setting stay.
void LIB_Protocol_Reset(PortRecord* rec);
// Frames `len` bytes of `data` and sends them on the record's port in one block; counted in
// the record's records sent. A frame body longer than TX_BODY_MAX is not sent (0). While the
// UDP record service carries an exchange and the record's descriptor is UDP_HANDLE, the data
// goes unframed as one datagram instead. 1 when sent, else 0.
int LIB_SendRecord(PortRecord* rec, const u8* data, u16 len);
// Takes the bytes waiting on the record's port through the frame reader. 0 while no
// complete, checked frame has come; else the number of data bytes, which stand in the
// record's receive buffer (not terminated), and the frame is counted as received. It
// returns as soon as the port has no further byte, keeping its state for the next call.
// A frame whose check value does not match is answered by DLE NAK and dropped; DLE NAK from
// the peer sets the refusal flag; the sixth stray byte outside a frame in one call ends the
// call; a frame as long as the buffer is dropped.
u16 LIB_ReadRecord(PortRecord* rec);
// Sends DLE NAK unframed.
void LIB_SendNAK(PortRecord* rec);
// Stores one data byte at the receive count; when the count reaches the buffer's size the
// frame is dropped (state, count and in-frame flag 0).
void LIB_RxBuff_Input(PortRecord* rec, u8 byte);

// --- Subcontroller commands --------------------------------------------------------------------
// The record commands go to (normally `subcon`), and the first byte of the last answer (0
// when none came; 0x15 after a refusal).
extern PortRecord* deb_port;
extern u8 deb_last_answer;
// The subcontroller's information block ("XI"): byte 1 the board type, byte 11 the printer
// mechanism type, byte 16 the hardware version.
inline constexpr int INFO_BLOCK_SIZE = 32;
extern u8 DBG_InfoBlock[INFO_BLOCK_SIZE];

void DEB_Set_Target(PortRecord* rec);
PortRecord* DEB_Get_Target();
u8 DEB_Answer_Last_Cmd();

// Sends the command `l1` `l2` with `len` bytes of `data` to the target and receives its
// answer into `answer` (`size` bytes; an answer of `size` bytes or more is dropped): the
// answer's length, 0 when none came. Each of the target's tries sends the record once and
// waits up to its time-out; a refusal (DLE NAK) starts the next try. Through a port other
// than `subcon` the record goes out behind "MD" and an answer "MX" + digit + result
// reaches the caller as the result. The target's receive buffer is its own again afterwards.
// 0 at once when the target is closed.
u16 LIB_Do_Command(u8 l1, u8 l2, const u8* data, u16 len, u8* answer, u16 size);
// LIB_Do_Command; the answer's first byte kept in deb_last_answer; true when it is ACK.
bool DEB_YMT_Cmd(u8 l1, u8 l2, const u8* data, u16 len, u8* answer, u16 size);
// With an answer buffer of 1024 bytes that is thrown away; true on ACK.
bool DEB_Do_Cmd(u8 l1, u8 l2, const u8* data, u16 len);
// With an answer buffer of 2 x max + 1 bytes: when the answer is ACK and carries at most
// `max` further bytes, they are copied to `out` and their number returned; else 0.
u16 DEB_Do_Cmd_With_Answer(u8 l1, u8 l2, const u8* data, u16 len, u8* out, u16 max);
// One data byte; on ACK the 32-bit number after the ACK (bytes missing from a short answer
// count as 0) into `out`; true on ACK.
bool DEB_Do_Cmd_Short(u8 l1, u8 l2, u8 byte, u32* out);

// Memory areas of the target (flash images of the board). Each gives 1, or 0 as soon as one
// piece is not acknowledged; transfers go in pieces of at most 512 bytes.
inline constexpr u16 MEMORY_PIECE = 512;
// "XM" [area]: the area's 32-byte information block into `buf` (a shorter answer is padded
// with 0). On failure `buf` is cleared and the result is 1 only when the target refused (the
// area does not exist).
int DEB_Read_MemInfoBlock(u8* buf, u8 area);
// "XR" [area, address (4), count (2)]: the bytes follow the ACK.
int DEB_Read_Memory(u8 area, u32 address, u8* buf, u32 len);
// "XW" [area, address (4), count (2), bytes].
int DEB_Write_Memory(u8 area, u32 address, const u8* data, u32 len);
// "XZ" [area, address (4), length (4), mode].
int DEB_Clear_Memory(u8 area, u32 address, u32 length, u8 mode);

// --- Ini files ---------------------------------------------------------------------------------
inline constexpr u32 INI_BUFFER_SIZE = 32768;
inline constexpr int INI_TEXT_SIZE = 256;  // key, value and chapter: at most 255 characters
extern char lib_ini_buffer[INI_BUFFER_SIZE];
extern u32 lib_ini_size;
extern char lib_param_str[INI_TEXT_SIZE];
extern char lib_value_str[INI_TEXT_SIZE];
extern char lib_chapter_str[INI_TEXT_SIZE];

// Clears the buffer and reads the whole file into it; its size, kept in lib_ini_size (0 when
// the file is missing, empty or INI_BUFFER_SIZE bytes or longer).
u32 LIB_Read_Ini_File(const char* path);
// Parses the line at `text` (0-terminated): an entry into lib_param_str and lib_value_str
// (both cleared first), a chapter into lib_chapter_str, each cut at 255 characters. The
// bytes consumed: the line, its end and, after an entry, any further empty line ends.
int LIB_Load_Line_From_Buffer(const char* text);
// The value of the first entry `key` of the loaded file, converted like "%i" ("0x" hex, a
// leading 0 octal), into `out`: 1; 0 when the key is missing, the value is no number or no
// file is loaded.
int LIB_Get_Param_From_Ini_File(const char* key, int* out);
// 1 when the loaded file has the entry `key` (its text then in lib_value_str), else 0.
int LIB_Get_CmdLine_From_Ini_File(const char* key);
// Writes the line key "=" value CR LF into the ini file `path`, the value being `number` in
// decimal when `numeric` is set, else lib_value_str: the first line with that key is replaced,
// or the line appended (after a line end, when the file did not end with one). The file must
// exist and not be empty (else 0, nothing written); it is rewritten whole. 1 when written.
int LIB_Put_Param_To_Ini_File(const char* key, int numeric, int number, const char* path);
// Removes the line that starts at `pos`, up to and including its LF; its length.
u32 LIB_Delete_Line_In_Buffer(std::string& buf, u32 pos);
// Inserts `text` at `pos`; its length.
u32 LIB_Insert_Line_To_Buffer(std::string& buf, u32 pos, const char* text);

// --- Files (terminal paths, mapped under the root) --------------------------------------------
// The file's size; 0 when missing or empty.
u32 LIB_File_Exist(const char* path);
// The whole file into `buf` when its size is below `max`: the size; else 0.
u32 LIB_Read_File(u8* buf, u32 max, const char* path);
// Creates or replaces the file whole with `size` bytes: `size`, or 0 (the old file left).
u32 LIB_OverWrite_File(const u8* buf, u32 size, const char* path);
// Appends `size` bytes: `size`, or 0.
u32 LIB_Write_File(const u8* buf, u32 size, const char* path);
// Removes the file; 1 when it is gone afterwards.
int LIB_Delete_File(const char* path);

// --- Bytes and strings -------------------------------------------------------------------------
void LIB_Mem_Copy(u8* dst, const u8* src, u32 len);
void LIB_Mem_Clear(u8* buf, u32 len);
void LIB_Mem_Fill(u8* buf, u32 len, u8 byte);
int LIB_Mem_Compare(const u8* a, const u8* b, u32 len);  // 1 when equal
u16 LIB_Str_Length(const char* s);
u16 LIB_Str_Copy(char* dst, const char* src);       // the length copied
int LIB_Str_Compare(const char* a, const char* b);  // 1 when equal
// Exactly `n` characters of `src`, blanks after its end, then a terminating 0 (n + 1 bytes).
void LIB_Str_Copy_Max(char* dst, const char* src, u16 n);
int LIB_Test_ASCII(u8 c);                   // 32 to 127
int LIB_Test_Digit(u8 c);                   // '0' to '9'
int LIB_Test_AlphaChar(u8 c);               // 'A' to 'Z', 'a' to 'z'
u16 LIB_Get_Word_From_Buffer(const u8* p);  // little-endian
u32 LIB_Get_Long_From_Buffer(const u8* p);
void LIB_Put_Word_To_Buffer(u8* p, u16 v);
void LIB_Put_Long_To_Buffer(u8* p, u32 v);
// The 24-bit big-endian number at byte `index` of a font table, minus 0x8000.
i32 LIB_Get_Offset_From_Font(const u8* table, u32 index);

}  // namespace dvs
