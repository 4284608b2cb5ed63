// The handheld order queue and the OM handheld link: the ring of order events that the
// handheld protocols fill and the main loop runs as keys, the OM base station's message
// link and the OM order requests that become those events.
#pragma once

#include <span>

#include "app/core/memory.h"
#include "app/handheld/om_codec.h"

// --- The order queue ------------------------------------------------------------------------
// The ring of handheld order events: HH_BUF_EVENTS entries of HH_EVENT_SIZE bytes (type, then
// the 32-bit value least significant byte first). It holds at most HH_BUF_EVENTS - 1 events;
// it is empty when HH_Read equals HH_Write. Kept in ordinary memory, empty at start.
inline constexpr u16 HH_BUF_EVENTS = 2000;
inline constexpr u32 HH_EVENT_SIZE = 5;
extern u8 HH_Buf[HH_BUF_EVENTS * HH_EVENT_SIZE];
extern u16 HH_Read;   // the next entry to run
extern u16 HH_Write;  // the entry the next store fills
// The clerk last signed on by a handheld (event 12).
extern u16 OM_Clerk;
// The clerk word (WM_ClerkSigned) of a clerk signed on from a handheld: its number plus this.
inline constexpr u16 HH_CLERK_SIGNED_OFFSET = 20000;
// Status bits of a clerk that the handhelds use: it may take over other clerks' tables; its
// receipts go to the printer of destination 15.
inline constexpr u16 HH_CLERK_TAKES_OVER = 0x0010;
inline constexpr u16 HH_CLERK_OWN_RECEIPTS = 0x1000;

// Event types of the queue.
enum HH_EventType : u8 {
  HH_TABLE = 1,         // open or recall table v
  HH_FINISH = 2,        // finish the current table
  HH_TENDER = 3,        // tender v
  HH_SPLIT_START = 4,   // start of a split bill
  HH_TRANSFER = 5,      // transfer of the whole table
  HH_BALF = 6,          // balance function v
  HH_PLU = 7,           // PLU number v
  HH_MODIFIER = 8,      // modifier v
  HH_QUANTITY = 9,      // quantity in thousandths
  HH_PRICE = 10,        // price in the smallest currency unit
  HH_NUMBER = 11,       // number entry
  HH_CLERK = 12,        // clerk v signs on, 0 the handheld's clerk signs off
  HH_TEXT = 13,         // up to four characters of text
  HH_CORRECTION = 14,   // correction mode
  HH_LEVEL = 15,        // price level
  HH_VOID_ITEM = 16,    // void item v of the table
  HH_SPLIT_ITEM = 17,   // split item v off the table
  HH_BALF8 = 18,        // balance function 8 with number v
  HH_COURSE = 19,       // the modifier v places before the end of the modifier file
  HH_PAUSE = 20,        // course pause: PLU in the low half, position in the high half
  HH_COURSE_ITEM = 21,  // PLU with a course marker: PLU low half, course high half
};

// Appends one event. When the ring is full the queued events are run first; when they cannot
// run now (printers hold, a sale cannot be closed, the idle wait is not over) the new event is
// refused: 0 with error 71 shown, nothing queued is lost. 1 when stored.
int HH_BufStore(u8 type, u32 value);
// The main loop's turn of the queue: when the register may be taken over (printers ready, the
// operator's sale parked or closed after the idle wait) the queued events run as keys, until
// the ring is empty or the handheld's clerk signs off.
void HH_BufRead();
// The bits of WM_TransFlags that a handheld's event clears before it runs, its own flags
// (bits 0, 1, 6 and 7; bit 0: finish the table). The screen's bit (2) stays, so that an order on a
// guest check shows its lines in the order list as the check's other lines do (the check's print
// routing limits every line printed on it).
inline constexpr u16 HH_TRANS_FLAGS = 0x00C3;
// Runs one event; the error number its key left (printed as an "E: " line and cleared), 0.
u16 HH_BufProcess(u8 type, u32 value);
// Whether the key running now is a handheld's (an order line turned into a key). A handheld's
// correction mode voids what the sale and its check hold, checked as the keyboard's void is.
bool HH_Keying();
// Marks the keys run while it lives as a handheld's.
class HH_KeyingScope {
 public:
  HH_KeyingScope();
  ~HH_KeyingScope();
  HH_KeyingScope(const HH_KeyingScope&) = delete;
  HH_KeyingScope& operator=(const HH_KeyingScope&) = delete;

 private:
  bool before_;
};
// 1 when an unprocessed event opening table `table` waits in the ring, else 0.
int HH_BufCheck(u32 table);
// Makes `value` the current numeric entry as if typed; the multiply factors are kept. 1.
int HH_GetEntry(u32 value);
// A sale, easy programming or a selection list has the register, or a drawer stands open
// that the sale keys refuse to start with (option "open drawer ok" off): a handheld's keys
// would fail now.
bool HH_RegisterBusy();
// The handhelds' turn of the main loop (their links polled, the order queue run as keys) for
// the lifetime of the object. Keys of another source, which a wait inside the turn may serve
// (the PC link's remote keyboard), must not run meanwhile: they would land on the handheld's
// table.
class HandheldTurn {
 public:
  HandheldTurn();
  ~HandheldTurn();
  HandheldTurn(const HandheldTurn&) = delete;
  HandheldTurn& operator=(const HandheldTurn&) = delete;
};
// True while a handheld's turn is in work.
bool HH_InTurn();
// Frees the register for a handheld: with option 294 an open sale is parked; a sale, easy
// programming or a selection list still open is left once the idle-seconds counter
// (WM_InputMode) has reached `idle_seconds`. 1 when the register is free, else 0 (a failed
// leave starts the idle count again). A drawer left open (also the one the closed sale's
// tender opened) keeps the register from being free until it is shut, as the handheld's
// keys would be refused with it open and its order lost.
int HH_TakeOver(u16 idle_seconds);
// The split of the recalled table begins: balance function 6's name printed on its printers,
// the sale cut back to its three head records, the split record appended (WM_BalState 5).
void HH_StartSplit();
// The transfer of the recalled table begins: the sale cut back to its seat start, the
// transfer record appended (WM_BalState 4); the destination's table key follows.
void HH_StartTransfer();
// Keeps the receipt printer's type and port, puts them back on every path (and clears
// WM_NetPrinter).
class ReceiptPrinterGuard {
 public:
  ReceiptPrinterGuard();
  ~ReceiptPrinterGuard();
  ReceiptPrinterGuard(const ReceiptPrinterGuard&) = delete;
  ReceiptPrinterGuard& operator=(const ReceiptPrinterGuard&) = delete;
  // The printer of parameters type_param and port_param stands in for the receipt printer
  // when it has both; then WM_NetPrinter := mark.
  static void StandIn(int type_param, int port_param, u8 mark);

 private:
  u8 type_, port_;
};
// Checks table `table` for a handheld request: mode 0 or 2 it exists (and, with option 34,
// belongs to the handheld's clerk); 1 also open and not in use elsewhere; 3 as 1 plus the
// checks of a bill request. 0 or the error number.
u16 HH_CheckTable(int mode, u32 table);
// For a handheld's list of open tables: table `t` becomes the current check, first copied
// from the register that keeps the tables (option 412); true when it is open. A keeper out of
// reach (error 43) leaves this register's copy to be listed and sets `keeper_lost`; once set
// (false at the start of a list) the keeper is not asked again for the rest of the list, so
// that a list of many tables does not wait out the tries of each one.
bool HH_LoadListedTable(u16 t, bool& keeper_lost);
// Kind 3: prints "E: " and the first 15 characters of error text `error`, the number as the
// amount, on the current printer selection. Other kinds print nothing.
void HH_Debug(int kind, u16 error);

// --- The OM link (its messages as characters in om_codec.h) ---------------------------------
inline constexpr u32 OM_BUF_SIZE = 4096;
// The receive buffer of the handheld protocols; a message keeps at most OM_BUF_SIZE - 1 bytes.
extern u8 OM_Buf[OM_BUF_SIZE];
extern u16 OM_RxCount;    // the length of the last accepted message
extern u32 OM_ID_Ack;     // the number of the message still to answer plus 1; 0 none
extern u32 OM_Last_ID;    // OM_ID_Ack at the last answer: an equal one is a repetition
extern u16 OM_ID_count;   // the number of the register's own last message, 0-1000
extern u16 OM_Wait_ACK;   // 1 while a sent message waits for its acknowledgement
extern u8 OM_Bcc;         // the running checksum of the message being sent
extern u16 OM_Active[8];  // the handhelds admitted to this register, 0 free
extern u16 OM_Table;      // the table of the request in work
// The handheld error code of each register error (the kitchen-printer error 34 gives the
// code of the pending printer: printer k's is OM_CODE_KITCHEN_PRINTER_1 + k - 1).
u8 Get_OM_Error(u16 error);
inline constexpr u8 OM_CODE_KITCHEN_PRINTER_1 = 4;
// The register errors and the handheld's codes, in the order searched: 21 pairs, the
// kitchen-printer error 34 under its codes 4 to 12.
struct OmErrorPair {
  u16 error;
  u8 code;
};
std::span<const OmErrorPair> OM_ErrorTable();
// Receives one message of the handheld port into buffer (room for max bytes, NUL-ended);
// its length, or 0 when none came (or it was dropped or refused).
u32 OM_Read(u8* buffer, u32 max);
// Checks and acknowledges a received message; 1 when it is a request to be processed.
int OM_Ack(const u8* buffer, u32 length);
// The answer to the last received message: kind 0 "<ACK/>", 1 an acknowledgement with a
// cause (a refusal when error is non-zero), 2 a refusal. Nothing when no answer is owed.
void OM_Answer(int kind, u16 error);
// Message frame: OM_Head begins message `number`, OM_Start the register's next message,
// OM_End adds the checksum and the carriage return. 1.
int OM_Head(u32 number);
int OM_Start();
int OM_End();
// Sends a NUL-ended text on the handheld port (characters above 127 converted for kind 20);
// the count sent (an empty text sends one blank and counts 1).
int OM_String(const char* text);
// Sends `value` in decimal.
int OM_WriteLong(u32 value);
// Waits up to 5000 ms for the acknowledgement of the message just sent; 1 when it came.
int OM_Transmit();
// The main loop's poll of the OM base station on the handheld port.
void OM_Check(int a, int b, int port);
// Fills OM_Active from message texts 97 and 98 (handheld kinds 20 and above).
void OM_Init(int mode);

// The register error of a handheld request while the printers cannot print; only the
// handheld sees it (as its code 196), it has no text of the register.
inline constexpr u16 HH_PRINTERS_HOLD = 255;

// --- OM order processing ------------------------------------------------------------------
// The fields of a PAUSE block (a course pause of the item before it) and of a CONTINUE block
// (an item with a course marker): decimal numbers separated by ";", at most OM_MARK_FIELDS
// of them read (a missing one reads 0).
//   PAUSE     0 the item's position, 1 (1), 2 PLU, 3 condiment-list position, 4 (0), 5 and 6
//             (1000 and 0 as the register sends them): when equal, the condiment-list
//             position counts one further
//   CONTINUE  0 course, 2 PLU
// Their events (HH_PAUSE, HH_COURSE_ITEM) carry the PLU in the low half and the position or
// the course in the high half.
inline constexpr u32 OM_MARK_FIELDS = 8;
inline constexpr u32 OM_PAUSE_PLU = 2, OM_PAUSE_POSITION = 3, OM_PAUSE_NEXT_A = 5,
                     OM_PAUSE_NEXT_B = 6;
inline constexpr u32 OM_CONTINUE_COURSE = 0, OM_CONTINUE_PLU = 2;
// Runs the request behind "<CLERK>" (text NUL-ended, `length` bytes).
void OM_Transaction(const u8* text, u32 length);
// A table request (subtotal, items, print) of OM_Table.
void OM_Request(const u8* text, u32 length);
// The list of open tables.
void OM_TableList(const u8* text, u32 length);
// Mode 1 signs the handheld's clerk on when the printers allow it (0), else refuses with
// 255 and returns 1; other modes sign it off.
int OM_CheckRegi(int mode);
// Mode 0 keeps the operator's clerk, clerk word, salesperson and price level and signs
// OM_Clerk on; mode 1 puts them back.
void OM_SetClerk(int mode);
// Mode 1: the number of the condiment list that holds the position-th selected list of PLU
// `plu` (+1); mode 0: the count of its selected lists among the first `position`, minus 1.
int OM_PausePos(int mode, u32 plu, u32 position);
// The modifier named `name` (`length` characters): mode 1 a modifier of an item line (status
// bit 0), mode 0 a cooking instruction; 0 when none.
u16 OM_CheckModifier(int mode, const char* name, int length);
// The database download of the section named at `text` (behind "<DB_REQ>"): each record a
// message, acknowledged one by one, then "<DB_END/>" (also for an unknown section).
void OM_DataBase(const u8* text, u32 length);
// The section named at `text` (an opening "<" skipped; the name up to "/", a blank or a tag,
// at most 20 characters, compared over its length): its number + 1, 0 when unknown.
int OM_CheckRequest(int mode, const u8* text);
// Begin and end a record message of a section; OM_DB_End is 1 when the base acknowledged it
// within 5000 ms, else 0 and the next message keeps this one's number.
int OM_DB_Start(int section, u32 number);
int OM_DB_End(int section);
// Balance function n read into WM: true when a handheld may print a bill with it (it marks
// the bill, or prints or marks it, for a table or for no kind of check).
bool OM_BillFunction(u32 n);

// --- The polls of the other protocols (declared again in their own headers) ---------------
// One poll of the handheld port and the set-up, for the main loop and the hardware test.
void NN_Check(int a, int b, int port);
void DK_Check(int a, int b, int port);
void ML_Check(int a, int b, int port);
void ML_Init(int mode);
void NN_Init(int mode);
void DK_Init(int mode);
