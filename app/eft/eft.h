// The payment-terminal drivers and the convention every driver keeps.
//
// EftDriverCall: the tender's dispatcher (ProcessEft, or ProcessDebet for the second payment
// device) calls exactly one driver per payment, chosen by the terminal type (P96, the tens
// choosing the driver, the units its variant), with some of (mode, amount, due) in the order
// each declaration below gives. Before the call the dispatcher has shown "Waiting   for EFT",
// set up the terminal's port (P97, line setting P(port + 1)) and emptied it, and refused what
// no terminal may see (zero amounts, amounts too wide, refunds a type cannot take, foreign
// currency). A driver runs inside the key that asked for the payment and returns 1 when the
// terminal approved (or its function succeeded) and 0 otherwise, with ErrorNumber set on
// every 0 path. Nothing of a driver survives its return but the error word, the texts it
// wrote into TM (its refusal code over error text 52), the records it stored in the
// transaction buffer and its own statics.
//
// The amount is a Bcd (byte 0: bit 7 a refund, the decimal count unused on the wire; bytes
// 1-8 the 16 digits in the smallest currency unit, least significant byte first); `due` the
// amount due of the sale. `mode` is the driver's own: 0 a sale as a rule, 1 a terminal
// function, and the numbers each driver lists (the debit device's modes are raised by 100).
//
// Errors of the drivers (the texts are the defaults of TM):
//   1  ERR_INVALID_ENTRY     "Invalid   Entry"        a key pressed while a card is awaited
//   6  ERR_INVALID_FUNCTION  "Invalid   Function"     a type, variant or mode the driver lacks
//   7  ERR_TBUF_FULL         "TransBuf  Full"         no room for the terminal's receipt lines
//   9  ERR_USER_BREAK        "User Break"             the operator's abort, where a driver says
//   20 ERR_ENTRY_TOO_HIGH    "Entry too High!!"       amount wider than the protocol's field
//   31 ERR_RECEIPT_PAPER     "Receipt   Paperend"     the terminal's printer has no paper
//   50 ERR_NEGATIVE          "Negative  Not Allowed"  a refund the terminal or card cannot take
//   51 ERR_EFT_COMM          "EFT Comm  Error"        no answer, time-out, frame or check failure
//   52 ERR_EFT_NOT_ACCEPTED  "EFT Not   Accepted"     refused or aborted; the terminal's code
//                                                     stands over the text's first characters
//   83 ERR_INVALID_CARD      "Invalid or No Card!"    the card number failed the card table
#pragma once

#include <cstdint>
#include <string_view>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// --- The dispatcher ------------------------------------------------------------------------
// The payment-terminal dispatch: mode 0 asks the terminal (ProcessEft) or the second payment
// device (ProcessDebet) to approve `amount` (its sign marks a refund; `due` the amount due; a
// terminal may change the amount), mode 1 runs the terminal's own functions. 1 approved or
// done, 0 refused with an error number. The driver is chosen by the terminal type in the
// dispatcher's table of drivers (eft_dispatch.cpp).
int ProcessEft(int mode, Bcd* amount, Bcd* due);
inline constexpr int EFT_FUNCTION = 1;  // the mode of the terminal's own functions
int ProcessDebet(int mode, Bcd* amount, Bcd* due);
// The payment terminal's ticket after a payment (1) or a refund (2).
void PrintEftTicket(int mode);
// The payment-terminal information of a receipt: one terminal-data record 74.
void PrintEftInfo(const u8* record);
// The terminal port services of the payment drivers. ReadPortChar: the next byte of serial
// port `port` (0-255), or NO_DATA (0xFF00) or more when none came within `ms` milliseconds;
// the register's background work runs while it waits. ReadEftChar: the same on the
// terminal's port (P97).
u16 ReadPortChar(int port, u16 ms);
u16 ReadEftChar(u16 ms);
// The separate terminal ticket on the receipt: StartEftTicket 1 when started (0 when the
// printers could not be started), EndEftTicket ends it (kind 1 a terminal function's
// ticket, 2 the card receipt, 0 a ticket inside a sale).
int StartEftTicket(int kind);
void EndEftTicket(int kind);
// The terminal-function key: op 0 opens the pick list of terminal functions, otherwise
// terminal function `code` (1-11, the entries of CEPA_FUNC) runs. Returns 1.
int EFT_Command(int op, int code);

// --- The drivers, by terminal type ----------------------------------------------------------
int EftGermany(Bcd* amount);                     // 1-10, 92, 93
int EftFrance(Bcd* amount);                      // 11-20
int EftNorway(int mode, Bcd* amount, Bcd* due);  // 21-30, 73, 82; the debit device
int EftSingapore(Bcd* amount);                   // 41-50
int EftHolland(int mode, Bcd* amount);           // 51-60 (200, 201 terminal functions)
int EftDenmark(Bcd* amount, int mode);           // 61-80 but 73 (above 100 its own commands)
int EftSweden(int mode, Bcd* amount, Bcd* due);  // 81-90 but 82 (mode 1: WM_EntryNumber)
int EftSwiss(int mode, Bcd* amount, Bcd* due);   // 91-100
int EftUSA(int mode, Bcd* amount);               // 101-110 (may change the amount)
int EftTyro(Bcd* amount, Bcd* due);              // 111-120
int Eft_EBS(Bcd* amount, Bcd* due);              // 121-130
int Eft_SA(Bcd* amount, Bcd* due);               // 131-140
int EftCzech(int mode, Bcd* amount, Bcd* due);   // 141-150
int DebetHolland(int mode, Bcd* amount);         // the debit device, types 51, 52, 55, 56
// Drivers that no terminal type reaches: error 6 and 0 whatever they are given.
int EftFinland(int mode, Bcd* amount, Bcd* due);
int EftHost2T(int mode, Bcd* amount, Bcd* due);

// --- Bank-card tracks (the US terminal types 101-103) ------------------------------------------
// Reads one card into `buffer` (at most `capacity` bytes; `length` the bytes kept): from the
// card reader (P94) for types 101 and 102, else from the terminal's port (P97), 100 ms a read
// with the background work going on. Bytes before the start sentinel ';' are dropped. 1 once
// the card has ended (types 101, 102: one end sentinel '?', others two) and nothing more came
// for 100 ms. 0 with an error: 1 a key while types 101 and 102 wait for a card, 52 the clear
// key (a card of the other types, or one begun), 51 a card of the other types that stops
// before its second end sentinel, or a buffer full before its end. Without a card and a key
// the wait goes on.
int ELV_ReadCard(u8* buffer, int capacity, int* length);
// 1 when the `length` bytes of `buffer` are a usable card: track 2 after its ';' (for types
// other than 101-103 with the prefix "672"), an expiry YYMM after '=' that is not before the
// current month, its end sentinel '?' (types 101-103: replaced by a NUL, the text then being
// the track-2 string); other types also a third track ';' or '+' with "0159" and its '?'.
// 0 otherwise (no error is set). Nothing beyond `length` is read.
int ELV_CheckCard(u8* buffer, int length);

// --- Services of the drivers to the rest of the register ------------------------------------
// The V-command terminals (P96 54, 58, 59): mode 0 a sale of `amount` (nullptr: the
// terminal's last receipt), 1 a terminal event answered (the main loop's poll), 100 the card
// read (its number, 0 none), 200 and 201 the terminal menus (58, 59). 1 done, 0 with an
// error; 0 at once without a terminal port. The set-up of the terminal drivers.
int JE_Process(int mode, Bcd* amount);
void MPS_Init();
// The card check before an item or paid-out of a sale (option 450): 1 goes on (option off,
// the sale's card already read, no card device, a card-free salesperson, or a card that the
// card table accepts, its price level and salesperson then taken); 0 refuses with the card
// reader's error, or error 83 when the reader set none. The card is read through the
// payment terminal (P96 52, 54, 55, 56 on P97 1-6) or else the debit device (P136 52, 55,
// 56 on P137 1-6); a port shared with the PC link is set up for it again afterwards.
int CardCompulsory();
// A card read by the Dutch card reader of `type` (52, 55 or 56) in card-read mode on serial
// port `port`, already set up: the card number, or 0 with the reader's error.
u32 NL_ReadCard(int type, int port);
// The information of a stored-value card after its payment: "Card#:" and its number, "Old
// Balance:" and "New Balance:" with the balances, printed on the tender's outputs and stored
// as transaction records 75, 76 and 77.
void PrintCardInfo(std::uint64_t card, const Bcd& old_balance, const Bcd& new_balance);
// The end of day of the payment terminals: the Danish terminal closed; a ZVT terminal's
// closing (0 when it failed, with its error); the batch of the DTC terminal closed and
// opened (1 each when the terminal took it).
void CloseDanskEFT();
int ZVT700Closing();
int DTC_CloseBatch();
int DTC_OpenBatch();
// The PIN pad of the payment terminal (mode 2: reset it, as CLEAR does after error 9 or
// 52); the answer's length, 1 or 0.
int Verifone_Pin(int mode, const Bcd* amount);
// The card-prefix table as PC-link file 242: record n as text fields (direction 0 written
// into ComBuf, 1 read and stored); 1 done, 0 no such record.
int RW_CardRecord(int direction, int n);
// Asks the loyalty reader (port P160) to confirm a loyalty card for the sale total
// (WM_SaleTotal): 1 accepted, 0 with error 51 (refused, no answer or a broken exchange).
int NL_Loyalty();
// Opens the Danish terminal when a terminal tender is pressed outside a sale.
void OpenDanskEFT();
// The payment-terminal manager of easy programs 230-239.
void DTC_Manager(int number);
// The programming editor of the card table (program 50; the editor convention of program.h).
int ProgCardTable(int mode, char* text, int line);
// Receipt texts of the terminals that keep them: one stored terminal-data record (a
// transaction record 74), fixed terminal text n, the cardholder agreement; on the receipt.
void CEPA_Info(const u8* record);
void CEPA_Text(int n);
void PrintAgreement();
// The payment-terminal functions of the CEPA terminals: record 0 the list's title, records
// 1-11 the names of functions 1-11 (20 characters and a NUL each).
inline constexpr int CEPA_FUNCTIONS = 11;
extern const char CEPA_FUNC[CEPA_FUNCTIONS + 1][21];

// --- What every driver uses -----------------------------------------------------------------
// What EftWaitByte gives besides a byte: nothing came within the limit, or the operator
// ended the wait with the clear key.
inline constexpr u16 EFT_TIMED_OUT = 0xFF00;
inline constexpr u16 EFT_ABORTED = 0xFFFF;
// The longest single read of a terminal wait (ms).
inline constexpr u16 EFT_READ_STEP_MS = 100;

// The operator's break of a terminal wait: the keys that wait are taken from the key queue;
// the clear key sets `abort_error` (52 in most drivers, 9 where a driver says so) and gives
// 1, every other key is swallowed; 0 when no clear key came.
int EftOperatorAbort(u16 abort_error);

// Sets serial port `port` up with its line setting for a terminal and empties it of what
// came before (EftOpenPort); after the terminal, drops the keys pressed meanwhile and sets a
// port shared with the PC link up for the PC link again (EftClosePort).
void EftOpenPort(u8 port);
void EftClosePort(u8 port);

// The terminal wait: the next byte from serial port `port`, read in steps of at most
// EFT_READ_STEP_MS (ReadPortChar, so the register's background work goes on) for
// `limit_ms` in all, the key queue checked between the steps. The byte (0-255),
// EFT_TIMED_OUT when none came within the limit (no error is set: the driver decides), or
// EFT_ABORTED when the operator pressed clear (`abort_error` is set).
u16 EftWaitByte(int port, u32 limit_ms, u16 abort_error);

// Terminal receipt lines go to the printer attached to this register: while a guard lives,
// the receipt printer port (P10, AM 2171) is its value modulo 10, and the print-job word
// WM_PrintJob is kept; both are put back however the printing ends.
class EftReceiptGuard {
 public:
  EftReceiptGuard();
  ~EftReceiptGuard();
  EftReceiptGuard(const EftReceiptGuard&) = delete;
  EftReceiptGuard& operator=(const EftReceiptGuard&) = delete;

 private:
  u8 port_;
  u16 print_job_;
};

// Prints the terminal's receipt text on the receipt printer (print destination 0): lines
// end at '\n', each wrapped at the receipt printer's width (P9's type) for `style`
// (PrintLine's style bits). With `own_ticket` the lines form a ticket of their own, started
// and ended on the receipt (StartPrinters, StopPrinters). 1 when printed; 0 when the ticket
// could not be started (what StartPrinters reported stands) or the receipt printer has no
// width. Under an EftReceiptGuard: the port byte and WM_PrintJob are as before on every path.
int EftPrintReceipt(std::string_view text, int style, bool own_ticket);

// `text` (at most the entry's 64 characters) as a text entry, right-aligned in the entry
// buffer, stored and printed as records of `code` (83 a terminal text, 84 a card number).
void EftStoreText(std::string_view text, u16 code);

// The terminal's refusal: its code written over the first `digits` characters of error text
// 52 (decimal, or hexadecimal upper case with `hex`; the lowest digits when the code is
// wider), and error 52 set. Returns 0, the driver's result.
int EftRefused(u32 code, int digits, bool hex);
// The same code written over error text 52 without setting an error.
void EftWriteCode(u32 code, int digits, bool hex);
