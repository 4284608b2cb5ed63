// Controller link to the subcontroller board, the controller thread and the print spooler.
//
// The board (printer, customer displays, clock, iButton reader, fiscal memory, serial ports
// 5 and 6, drawers, buzzer) hangs on a USB serial line, "/dev/ttyACM0" or "/dev/ttyACM1" at
// 115200 baud 8N1. Every exchange is one command record and one answer record, each a framed
// record with run packing (common/dle_frame.h). Wire format (must not change): a command is
// two ASCII letters and its arguments, multi-byte numbers little-endian; the answer's first
// byte is ACK 0x06 when the board did it (answer bytes are numbered from 0, the ACK).
//
// After start-up the main thread never talks to the board: it leaves requests in the
// globals below and the controller thread turns them into commands. Every variable both
// threads touch is an atomic or lies behind an acquire/release index: a request flag is set
// by the main thread and cleared by the thread (compare-and-exchange, so that a newer
// request is never lost); a display line is written by the main thread before its dirty
// byte is set; the spooler and the rings of ports 5 and 6 have one producer and one consumer,
// each index written by one side only and published after the bytes. A request wakes the
// thread from its idle wait at once; the thread wakes the main loop (LoopSignal) when it has
// something for it (received bytes, an iButton, a new board status, the link lost or back).
//
// The line carries one exchange at a time. An answer that has not come within the command's
// time-out is waited for 500 ms more (a slow board is not asked twice); one that comes later
// still (a board that stalled) is waited for while nothing but a marker ("XR" of the font
// name, whose answer the register knows) is sent, so that a late answer is never taken for
// the answer of a later command; the marker's answer shows that the board has answered
// everything sent before it. The start-up exchange waits 2500 ms more for an answer; one
// that comes later still is waited for up to a second before the next command, which is not
// sent while it has not come. The board counts as found (at the start and when it is looked
// for again) once it answers the probe "BS" and the line is in step: the probe is followed by
// two reads whose answers the register recognises together, and answers the board still owed
// to commands of an earlier link, which come before them, are dropped. A line that hangs up
// (the board reset, the cable pulled), or whose awaited answer has not come for
// JCT_SILENT_MS, is lost: the thread closes it, marks the printer not ready and looks for the
// board every JCT_REPROBE_MS ("/dev/ttyACM0", then "ACM1"); a board that answers gets the
// start-up exchange again and the jobs still in the spooler are printed, none twice (the one
// that was on its way to the lost board is sent again).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/core/memory.h"

// --- The entry of the register logic ----------------------------------------------------
// J_Controller(op, data, data2) forwards to JCT_Controller. op 0 starts the link and the
// thread (1 when a board answered); before the link runs every other op gives 0, except op
// 19 (paper end), which gives 1. Ops (data and data2 as each op says; output ops write into
// the caller's buffer at data):
//   1 stop the thread (0)                     2 copy the 9 iButton bytes into data (1)
//   3 data null: 1 when a VFD is fitted; else VFD brightness data[0] (1)
//   4 text data on the VFD (1)                5 data null: columns of the graphic display
//                                                (0: none); else its brightness data[0]
//   6 graphic display lines 1 and 2 = texts data, data2 (1)
//   7 beep data[0]   8 nothing (1)   9 open drawer '1' = data[0] or else drawer 2 (1)
//   10 buzzer for data[0] + 256 * data[1] (1) 11 the boot status (0)
//   12 power and density settings to the printer (1)  13 32 bytes of board information (1)
//   14 nothing (0)   15 serial ports 5 and 6, data[0] a letter, data[1] 1 (port 5) or 2:
//      'E' present, 'I' set-up with line code data[2] (data[3] non-zero: flag), 'Z' data
//      waiting, 'S' line status, 'R' one received byte waiting up to data[2] + 256 * data[3]
//      ms (0xFF00: none); a port the board lacks gives 0
//   16 data[0] = drawer states (bit 0 drawer 1 open, bit 1 drawer 2) (1)
//   17 graphic display lines 3 and 4 = texts data, data2 (1)  18 set the board's clock (1)
//   19 1 when the printer is present and not ready       20 the printer's width
//   21 fiscal memory recover check, 22 its type (1)
//   23 read, 24 write, 25 blank check of the fiscal memory at jct_fm_rw_addr for
//      jct_fm_rw_size bytes (at most JCT_FM_MAX): data is the caller's buffer (23 fills it,
//      24 sends it); waits up to 500, 1000 and 500 ms: 1 done, 0 time-out (the request is
//      withdrawn and the caller's buffer is never touched afterwards)
//   26 printer status request (1)
// Any other op gives 0. Ops are called from the main thread only.
int J_Controller(int op, const void* data = nullptr, const void* data2 = nullptr);
int JCT_Controller(int op, const void* data, const void* data2);
// The start of the link as op 0 makes it, without waiting for it: the controller thread
// finds the board and reads it (its lines on the standard output) while the main thread
// goes on, loading the memories. Every op (and JCT_BoardJobsAtStart) waits for the
// exchange to be over first, and so does JCT_AwaitStart (true when a board answered); the
// main thread reads nothing of the link before one of them has returned.
void JCT_BeginStart();
bool JCT_AwaitStart();

// --- The line --------------------------------------------------------------------------
inline constexpr int JCT_BUF_SIZE = 528;  // command and answer of one exchange
inline constexpr int JCT_OUT_SIZE = 512;  // output collector

extern int fd_jct;            // the open line, -1 when closed
extern char ctl_name[2][30];  // "/dev/ttyACM0", "/dev/ttyACM1"
extern u8 JCT_TxBuf[JCT_BUF_SIZE];
extern u8 JCT_RxBuf[JCT_BUF_SIZE];
extern u16 JCT_CmdTimer;  // answer time-out in ms: 500 at start, 100 later (200 print, 500 FM)

// mode 0 opens `path` (a terminal path, mapped under the root) non-blocking, raw, 115200
// 8N1, modem lines ignored, pending input flushed, DTR and RTS set: 1, or 0 when it cannot be
// opened or is not a terminal. Any other mode closes the line (fd_jct = -1) and gives 0.
int JCT_Port(int mode, const char* path);
// Collects one byte for the line; a full collector (512 bytes) is written out first.
void JCT_SendByte(u8 b);
// One byte from the line, or 256 when none is waiting.
int JCT_ReadByte();
// Discards what waits on the line (stale answers), then sends one record of `length` bytes
// as a packed frame and writes it out (giving up after one second if the line takes nothing).
void JCT_Send(const u8* data, int length);
// Receives one record into buffer (at most max bytes); its length, or 0 for a time-out of
// JCT_CmdTimer ms after the last byte, a refusal (DLE NAK), a CRC error, an overflow, or
// max stray bytes outside a frame.
int JCT_Read(u8* buffer, int max);
// One exchange: the answer's length when it begins with ACK, else 0.
int Do_Command_Subcon(const u8* command, int length, u8* answer, int max);
// Waits ms milliseconds on the millisecond tick (sleeping, a millisecond at a time).
void JCT_Delay(u16 ms);

// --- Requests to the thread (set by the main thread, cleared by the thread on the ACK) ----
extern std::atomic<u16> JCT_Beep, JCT_Buzzer, JCT_Drawer1, JCT_Drawer2;
extern std::atomic<u16> JCT_Port1Init, JCT_Port2Init;  // line code + 1000 (+ 2000: flag)
extern std::atomic<u16> JCT_SetPower;
extern std::atomic<u16> JCT_SetRTC;  // 1000: set the board's clock; else the last hour read
extern std::atomic<u16> JCT_FM_Recover, JCT_FM_GetType, JCT_FM_Read, JCT_FM_Write, JCT_FM_Empty;
extern std::atomic<u16> JCT_PRN_Status;
extern std::atomic<u16> JCT_PRN_Rst_Mode, JCT_PRN_Rst_String, JCT_PRN_Rst_Status,
    JCT_PRN_Type_Print;
extern std::atomic<u16> JCT_VFD_Status, JCT_GR_Status;  // brightness + 100 while pending

// Values of the printer set-up requests. The main thread writes a value before setting its
// request and writes jct_rst_str only while JCT_PRN_Rst_String is 0.
extern std::atomic<u8> jct_rst_mode, jct_rst_fchar, jct_type_print;
extern char jct_rst_str[64];
// Answers of the requests: "LO", "LS" (print state, printer state), "YI", "FT", "FC".
extern std::atomic<u8> jct_rst_status, jct_prn_druckstat, jct_prn_printstat;
extern std::atomic<u8> jct_fm_recover, jct_fm_type, jct_fm_empty;
// Fiscal-memory address and length of ops 23-25 (main thread only).
inline constexpr u16 JCT_FM_MAX = 512;
extern u32 jct_fm_rw_addr;
extern u16 jct_fm_rw_size;

// --- State of the link --------------------------------------------------------------------
extern std::atomic<u32> JCT_run;             // 1 while the thread runs
extern std::atomic<u8> JCT_LinkLost;         // 1 while the board's line is lost and looked for
inline constexpr int JCT_SILENT_MS = 30000;  // a board silent this long is lost
inline constexpr int JCT_REPROBE_MS = 3000;  // a lost board is looked for this often
// Bits: 0 printer present, 1 the job in hand is to be sent again, 2 printer not ready,
// 3 waiting for space in the board's print buffer.
extern std::atomic<u16> JCT_PrintStatus;
extern std::atomic<u16> JCT_PrintLen;  // printer width from "LI"
extern u16 SBC_FreeSpool;              // free bytes of the board's print buffer (thread)
extern u8 JCT_Display;                 // bit 4 a VFD is fitted, bit 5 a graphic display
extern u8 JCT_GR_Type, JCT_GR_Lines, JCT_GR_Columns;
extern std::atomic<u8> JCT_Status[7];  // status bytes 1-7 of the last "YI" answer
// iButton: byte 0 0 none, 1 a new key (bytes 1-8 its identifier), 2 none readable. The
// thread writes the identifier only while byte 0 is not 1; op 2 hands a new key over once.
extern std::atomic<u8> IB_new[9];
extern u8 JCT_info[32];  // board information ("XI" bytes 1-32)
extern u8 JCT_BootStat, JCT_Version, dv_hw_version;
extern char font_subcon[17];  // the board's font name

// Display lines: byte 0 dirty, then up to 38 characters and a 0. VFD_line1 for the VFD,
// GR_Lines four lines of 40 bytes for the graphic display.
inline constexpr int JCT_LINE_SIZE = 40;
extern std::atomic<u8> VFD_line1[JCT_LINE_SIZE];
extern std::atomic<u8> GR_Lines[4 * JCT_LINE_SIZE];

// --- Serial ports 5 and 6 on the board ---------------------------------------------------
// Receive rings (the thread writes what "SR" fetched, op 15 'R' reads); a byte that finds
// its ring full is dropped.
inline constexpr int JCT_RX_SIZE = 544;
extern u8 JCT_RxBuffer[2][JCT_RX_SIZE];
extern std::atomic<u16> JCT_RxWrite[2], JCT_RxRead[2];
// Transmit rings: the main thread (Send232) stores bytes, the thread sends them with "ST" in
// pieces of at most JCT_TX_PIECE bytes and takes them off only after the board's ACK.
inline constexpr u32 JCT_TX_SIZE = 64512;  // 64511 bytes usable
inline constexpr int JCT_TX_PIECE = 195;
// Stores one byte for port 5 or 6: 1, or 0 when the ring is full or the port is not 5 or 6.
int JCT_TxPut(int port, u8 byte);
// Bytes waiting to be sent on port 5 or 6.
u32 JCT_TxCount(int port);
// Drops the bytes stored so far (the thread skips them, also a piece being sent).
void JCT_TxReset(int port);
// While held (the port waits for its line), the thread sends nothing on the port.
void JCT_TxHold(int port, bool hold);

// --- Print spooler ------------------------------------------------------------------------
// A byte ring of jobs with a table of (type, length); one producer (main thread), one
// consumer (the thread). Types: 'P' a text line ended by 0, 'E' raw printer data.
inline constexpr u32 JCT_SPOOL_SIZE = 49152;  // 49151 bytes usable
inline constexpr u32 JCT_JOB_COUNT = 2457;    // 2456 jobs usable
struct SpoolJob {
  u16 type;
  u16 length;
};
extern u8 JCT_PrintSpooler[JCT_SPOOL_SIZE];
extern std::atomic<u16> JCT_WriteSpool, JCT_ReadSpool, JCT_WriteJob, JCT_ReadJob;
extern SpoolJob spool_job_tab[JCT_JOB_COUNT];
extern u8 JCT_Pline[80];  // line collector of WriteSpooler
extern int JCT_WriteLine;

// Appends one job of `length` bytes (main thread). While the ring or the job table is full
// it waits for room, running the background round and sleeping 10 ms at a time, as long as
// something drains the ring. It gives up when nothing does (no printer, the printer not
// ready, printing held, no link or the link lost, a thread that makes no passes, or a
// printer that took nothing for JCT_SILENT_MS); then the job is dropped and the loss is
// reported as a paper problem of the printers on the internal printer (the operator sees the
// printer error). Result: length, or 0 when dropped.
int Add_Spooler(const u8* data, int length, int type);
// Collects one print byte for the internal printer (nothing while no printer is present).
// A 0 ends the line; the 80th byte ends it too and starts the next line. A line whose second
// byte is GS (29) becomes a raw job of its bytes from the second on, any other a 'P' job.
void WriteSpooler(u8 byte);
// Takes the next job (consumer): buffer = 'L', type, then its bytes (at most max - 2 kept,
// the rest skipped); the number of bytes in buffer, 0 when no job waits.
int Get_Spooler(u8* buffer, int max);
// Empties the job table (only while the thread does not run).
void Spooler_Job_Reset();
// The board's print-job count when the link started (after the board had printed what it
// held); false when the board did not tell it.
bool JCT_BoardJobsAtStart(u8& jobs);
// Waits until the thread has handed every job of the spooler to the board, as long as the
// printer takes them: ends when the spooler is empty, when nothing was taken for
// `stalled_ms`, or after `limit_ms` in all. true when the spooler is empty.
bool JCT_DrainSpooler(int stalled_ms, int limit_ms);

// Test support: the calls the controller thread has made on the board's line since the
// program started (reads of the line, writes to it, polls that wait on it, the idle wait's
// included) and its idle passes (those that printed nothing and ended in the idle wait).
struct JctLineCalls {
  std::uint64_t reads = 0, writes = 0, polls = 0, idle_passes = 0;
};
JctLineCalls JCT_LineCalls();
