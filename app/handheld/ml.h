// The ML handhelds (handheld kinds 2-19): order terminals 2-17 behind a base station on the
// handheld port, reached by addressed binary frames. The register polls the base, fetches a
// handheld's request and answers it at once, running the sale keys itself.
//
// The frames and the records of their data, as bytes, are in ml_codec.h.
//
// Work store ML_BufPtr: ML_BLOCK_SIZE bytes where article blocks are built and orders read,
// then ML_INFO_WORDS u16 information words (low byte first):
//   0 tick of the last 240-ms step; 1 poll state (0 send a poll, 10 after a poll counted down
//   every 240 ms, 1 after an answer); n (2-17) the job of handheld n waiting for the register
//   (low 4 bits: 1 close the table, 2 or more an invoice of type job - 2); 16 + n the clerk
//   of handheld n; 32 + n its table.
#pragma once

#include <string>

#include "app/core/memory.h"
#include "app/handheld/ml_codec.h"

inline constexpr u32 ML_BLOCK_SIZE = 12288;
inline constexpr u32 ML_INFO_WORDS = 50;
// Information words.
inline constexpr u32 ML_INFO_TICK = 0, ML_INFO_POLL = 1, ML_INFO_CLERK = 16, ML_INFO_TABLE = 32;
// The work store and its information words (indices above 49 read 0 and are not written).
extern u8 ML_BufPtr[ML_BLOCK_SIZE + 2 * ML_INFO_WORDS];
u16 ML_R_Info(u32 index);
void ML_W_Info(u32 index, u16 value);
// Copies into or out of the block area at `at`; 0 (nothing copied) when it would pass its end.
int ML_WriteBlock(u32 at, const u8* data, u32 count);
int ML_ReadBlock(u32 at, u8* data, u32 count);

// The block check value (ML_BlockCheck) of the block area's first `length` bytes.
u16 ML_BlockBCC(u32 length);
// Sends header, data and checksum on the handheld port (a frame of command 0 is not sent).
void ML_Send(const u8* frame);
u16 ML_Read(u8* frame, u32 max);
// With poll state 0 sends a poll (1 when it is done, 0 here); else reads a frame and, for the
// base's poll answer, fills the status bytes (ML_ReadPoll): 1.
int ML_Polling(u8* frame, u8 (&status)[ML_HANDHELDS]);
// Fetches handheld n's request (2 tries of 500 ms): 1 when a frame of n came.
int ML_GetData(int n, u8* frame);
// The main loop's poll (mode 0); another mode runs the protocol monitor.
void ML_Check(int mode, int b, int port);
void ML_Init(int mode);
// Serves the request in the receive frame (job 0), or a job that waited for the register,
// under handheld n's clerk.
void ML_Handle_Record(int job, int n);
// One step as keys (table open 2, finish 3, invoice 50, split 51, transfer 70, clerk change
// 71, items 40-82): the error number it left (0 none; 6 an unknown kind). `data` is a table
// request's data (ML_TABLE_REQUEST bytes: the table, the invoice's type, the table a transfer
// goes to) for the table steps, an order record (ML_ORDER_RECORD bytes) for the items.
u16 ML_Process(int kind, const u8* data);
// Sends `length` bytes of the block area to the current handheld as command `command` (its
// ML_BlockMarker `marker`): the first frame, then each part the handheld asks for.
void ML_SendBlock(u8 command, u16 marker, u32 length);
// The error answer (ML_ERROR) with the error's text.
void ML_Send_Error(u16 error);
// That text: the error's text of the text memory (an error above 128 as 1); for the kitchen
// printer's error 35 its first 15 characters, a blank and the name of the printer in error.
std::string ML_ErrorText(u16 error);
// The records of the block requests into the block area; the block's length.
u32 ML_Plu_Records(const u8* request, u32 length);
u32 ML_Dept_Records();
// The item list of the table in the handheld's table word (command 150) into `frame`'s data;
// the data length.
u32 ML_Plu_List(u8* frame);
// Books `count` order records of the block area (only those received) onto `table`.
void ML_New_Order(u16 table, u32 count, u32 received);
// The handheld being served.
extern u8 ML_Handheld;
