// The remote command server of the service program: a PC tool or another terminal drives
// this terminal with records on COM1, COM2 (COM3, COM4 on mainboard 8), the USB device port
// or as UDP datagrams: clock and network address, SD card and files, fiscal memory, keys,
// text console lines and the machine number.
//
// Request record (wire format): "M", "D", class letter, command letter, data. Answer record:
// "M", "X", "0", then the result, whose first byte is ACK 0x06 (done), NAK 0x15 (failed; the
// SD-card and file classes add an error byte) or EOT 0x04 (class or command unknown). A record
// that does not begin "MD" is answered by the single byte EOT. Numbers are little-endian.
// Positions inside a command's data count the command letter as byte 0.
//
// Classes: 'R' the subcontroller link, 'D' SD card and drives, 'E' files, 'X' board and
// memory, 'Y' drivers (clock, network, processor), 'Z' service centre (console line,
// machine number, keys, the job being run, serial number).
#pragma once

#include "service/drv_uart.h"

namespace dvs {

// The result buffer of one request: the longest result, ACK included.
inline constexpr u16 DBG_RESULT_SIZE = 1053;

// Error bytes after NAK of the SD-card and file classes.
inline constexpr u8 DBG_ERR_FOLDER = 39, DBG_ERR_FREE = 36, DBG_ERR_DRIVE = 47, DBG_ERR_LIST = 37,
                    DBG_ERR_OPEN_FOLDER = 40, DBG_ERR_HANDLE = 46, DBG_ERR_DELETE = 41,
                    DBG_ERR_READ = 44, DBG_ERR_SEEK = 42, DBG_ERR_WRITE = 43;

// Serves the record that LIB_ReadRecord left in the link's receive buffer and sends the
// answer on the same link (LIB_SendRecord; by UDP during a UDP exchange).
void DBG_ProcessRecord(PortRecord* rec);

// Runs one request, `request` pointing at the class letter and `length` counting from there
// (the "MD" already taken off): the result into `result` (at most `size` bytes); its length.
// A request shorter than its command's fixed fields is refused (NAK, and the class's error
// byte); counts taken from the request are held to the bytes that came and to `size`;
// names and texts end at the request's end.
u16 DBG_SystemDebug(const u8* request, u16 length, u8* result, u16 size);

// The classes, each given the request from the command letter on.
u16 DBG_Process_Reset(const u8* cmd, u16 length, u8* result, u16 size);
u16 DBG_Process_SDCard(const u8* cmd, u16 length, u8* result, u16 size);
u16 DBG_Process_File(const u8* cmd, u16 length, u8* result, u16 size);
u16 DBG_Process_Debug(const u8* cmd, u16 length, u8* result, u16 size);
u16 DBG_Process_Driver(const u8* cmd, u16 length, u8* result, u16 size);
u16 DBG_Process_SCenter(const u8* cmd, u16 length, u8* result, u16 size);

}  // namespace dvs
