// The US card terminals, types 101-110 (EftUSA, eft.h): the serial card terminal of types
// 101, 104 and 108 that takes one-line ASCII commands and answers with text lines, and the
// card and transaction data that the external payment client of types 102 and 103 gets
// (mps.cpp). Types 105-107, 109 and 110 have no terminal.
//
// Wire format of the serial terminal (must not change):
//   command   "AT&U", the command text, a pause of 60 ms, CR; fields separated by single
//             blanks, "*" an empty field. The set-up sends "AT&C1" the same way.
//   answer    one line: CR, LF, the text (7 bits), LF. "200 ..." approves an authorisation,
//             "2xx ..." declines it, "500 ..." approves a debit settlement, "OK" takes a
//             command; a refusal's text starts at the line's fifth character.
//   'M'       the authorisation (DtcAmountMessage), "E6 <card> <amount>" a debit card's
//             check, "S1 0 0 r 0 * a * * * * * * * * *" its settlement, "V3 1" its end, "E7"
//             after a debit card's unrecognised answer; batch and inquiry commands "B1",
//             "B3", "B6", "B7", "I6", "I7", "I8", "I9", "P96", "P98", "T0 0 1 1".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Transaction kinds and card classes of the US transaction record.
inline constexpr u8 US_KIND_CHECK = 2, US_KIND_SALE = 4, US_KIND_REFUND = 8, US_KIND_VOICE = 9,
                    US_KIND_VOICE_SHORT = '.';
inline constexpr u8 US_CLASS_CHECK = 1, US_CLASS_DEBIT = 9, US_CLASS_CREDIT = 'c',
                    US_CLASS_CARD_MODE4 = '`', US_CLASS_CARD_MODE2 = 'a', US_CLASS_CARD = 'b';
inline constexpr u8 US_FLAG_KEYED = 1, US_FLAG_PIN = 2;

// The transaction's data as the terminal or the payment client gets it (kept between
// transactions only for its sequence number). Texts end at a NUL.
struct UsTransaction {
  u8 kind = 0;
  u8 card_class = 0;
  char card[46] = {};   // the track (number '=' YYMM ...), a keyed number, a licence number
  char expiry[6] = {};  // MMYY as keyed, or a check's state code
  char auth[18] = {};   // a keyed authorisation code, a date of birth, the PIN pad's KSN
  char ref[18] = {};    // a keyed reference number, or the PIN block
  u8 flags = 0;         // US_FLAG_...
  u32 sequence = 0;
};
extern UsTransaction dtt;

// The terminal's answer to an approval: approval code, reference and record number.
struct UsResult {
  char approval[13] = {};
  char reference[21] = {};
  char record[7] = {};
};
extern UsResult res;

// The answer buffer of the terminal and of the PIN pad (a line as received: CR, LF, text).
inline constexpr std::size_t US_BUFFER_SIZE = 400;

// What DTC_ReceiveMessage gives besides 0 (a line).
inline constexpr int DTC_NO_LINE = 254, DTC_BROKEN_LINE = 255;

// The EFT kind of the tender being paid (its status byte masked with 0xC8).
inline constexpr u8 EFT_KIND_CREDIT = 64, EFT_KIND_DEBIT = 72, EFT_KIND_CHECK = 128,
                    EFT_KIND_CARD = 136;
u8 UsTenderKind();

// Sends "AT&U", `length` bytes of `text`, the pause and CR. 1.
int DTC_SendMessage(const char* text, int length);
// Receives one answer line into `buffer` (room for *length bytes, at most US_BUFFER_SIZE;
// the bytes kept in *length, a NUL after them): 0 a line, DTC_NO_LINE when none began
// within `seconds`, DTC_BROKEN_LINE when it stopped for 500 ms or ran far past the room.
// With `keys` the keys pressed meanwhile are dropped.
int DTC_ReceiveMessage(u8* buffer, int* length, int seconds, bool keys);
// The number (1 based) of the first of `patterns` that occurs in the `length` bytes, else 0.
int DTC_ScanResponse(const u8* text, int length, std::initializer_list<const char*> patterns);
// Sends `command` and receives its answer (into the answer buffer) up to twice: "OK" or an
// answer other than "PARITY ERROR" and "COMMAND ERROR" (shown on the operator display) is
// success (1). No answer, or errors on both tries: 0 with error 51. 0 without an error on a
// type other than 101, 104 and 108.
int DTC_SendCommandW(const char* command, int seconds);
int DTC_SendCommand(const char* command);
// The answer buffer's last line and its length.
const u8* DtcAnswer(int* length);
// Puts `length` bytes (at most US_BUFFER_SIZE) into the answer buffer: the PIN pad's answer.
void DtcSetAnswer(const u8* bytes, int length);

// The PIN pad on the terminal port (pinpad.cpp). Wire format (must not change): a frame is
// STX, the text, ETX and the LRC (the XOR of the text and ETX), taken with ACK, asked for
// again with NAK, refused with EOT. The register's texts: "72" ends the pad's transaction,
// "Q1" reads a card, "Q2" puts the pad back to idle, "Z2" 0x1A and a text shows the text,
// "700" card number FS 'D' amount ("12.50") asks for the PIN. The pad's answers: "81." and
// the card's track; "71" '0' ... (types other than 103) or "73." ... (type 103) with the key
// serial number and the 16-character PIN block at the end.
// Sends the frame of `text`: 1 acknowledged, 2 refused with EOT, 0 with error 51 (no ACK
// after three sends, or another answer).
int Verifone_Txd(const std::string& text);

// The authorisation request of the current transaction record for `amount` (its sign not
// used) and the second amount (nullptr: none), as sent after "AT&U".
std::string DtcAmountMessage(const Bcd& amount, const Bcd* second);
// Reads the card (swiped and checked, or keyed): 1, or 0 with an error (52 a card that
// fails the check, 9 a refused prompt, the reader's own).
int DTC_CardRead();
// The masked card line ("XXXX...1234   MM/YY") stored as a record 83 and printed, then the
// terminal's approval code, reference and record number (Add2Receipt).
void DTC_PrintData();
// The card number of the record: its track up to the '='.
std::string DtcCardNumber();
// The masked card line of the current record.
std::string DtcCardLine();
// `caption` and `text` (cut to `width`) stored as a record 83 and printed; nothing when
// the text is empty or starts with '*'.
void Add2Receipt(const char* text, const char* caption, int width);

// The text functions of the answers.
// The word after `n` separators up to the next separator or control character into `out`
// (room for `size`); 0 when a control character or the end comes first.
int Retrieve_Data(const char* text, int n, char separator, char* out, std::size_t size);
// Word n (0 based) of the answer separated by blanks, leading CR and LF skipped.
std::string Retrieve_ResData(const char* text, int n);
// The amount of two decimals as digits with a point before the last two ("0.05").
std::string FormatAmount2ASCII(const Bcd& amount);
// Today as MMDDYY.
std::string AppDate();

// The batch and inquiry functions of programs 230-238 (1 done; 0 with an error, or nothing
// done on a terminal port above 6).
int DTC_TransactionInquiry();
int DTC_Init();
int DTC_Totals();
int DTC_ListNetw();
int DTC_ClearBatch();
int DTC_BatchStatus();
int DTC_ChangeBatchNo();
// Sends `command` (mode 3: 90 s, else 10 s) and prints its answer lines on the receipt: mode
// 0 the first line, other modes every line until none comes for 10 s.
int DTC_List(const char* command, int mode);

// The external payment client (mps.cpp): mode 0 the payment of the current record, 1 the
// batch function `function` (233 close, 237 summary), 2 the client's version printed.
int MPS_Process(int mode, Bcd* amount, int function = 0);
// Reads the card for the US types: 1 with the track (";" ... "?" for type 103) in `out`.
int MPS_CardRead(u8* out, int size, int* length);

// The prompt of the US drivers: `prompt` on the operator display, the keys typed up to
// ENTER into `out` (at most `max` characters). 1 with an entry (possibly empty), 0 when
// CLEAR was pressed on an empty entry.
int UsPrompt(const char* prompt, std::string& out, std::size_t max);
