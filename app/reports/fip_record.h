// The fiscal printer's records and line (see fip.h for the record and frame formats): the
// record buffer and its writers, the framed exchange, and the single events of the sale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/reports/fip.h"

inline constexpr int FIP_TMPBUF_SIZE = 255;
inline constexpr int FIP_ANSWER_SIZE = 110;
// The answer wait: 8 s plus 100 ms per unit of P112.
inline constexpr u32 FIP_TIMEOUT_MS = 8000;
inline constexpr u32 FIP_TIMEOUT_STEP_MS = 100;
// Key codes of the printer's keyboard.
inline constexpr u16 FIP_KEY_CLEAR = 1, FIP_KEY_MULTIPLY = 2, FIP_KEY_LOCK_READ = 12,
                     FIP_KEY_REPORT = 13, FIP_KEY_DOWN = 22, FIP_KEY_LOCK_L = 250,
                     FIP_KEY_ENTRY = 5, FIP_KEY_TENDER = 700, FIP_KEY_PORA = 900,
                     FIP_KEY_DISC = 1000, FIP_KEY_CORR = 1100, FIP_KEY_BALF = 1300,
                     FIP_KEY_UREPORT = 1700, FIP_KEY_CLERK = 2000, FIP_PROG_DEPT = 5000,
                     FIP_KEY_PLU = 10000, FIP_KEY_PLU1 = 10001;
// The longest entry keyed character by character.
inline constexpr std::size_t FIP_ENTRY_MAX = 10;
// The character code that stands for anything in an entry other than a digit.
inline constexpr u8 FIP_ENTRY_OTHER = 29;
// Answer bytes.
inline constexpr u8 FIP_ACK = 6, FIP_NAK = 21, FIP_SYN = 22;

// The record being built, its length; the last answer; the printer's state letter.
extern u8 TmpBuf[FIP_TMPBUF_SIZE];
extern int TmpBufCount;
extern u8 recivbuf[FIP_ANSWER_SIZE];
extern u8 FIP_Status;

// The port (1-6) of the printer when this register drives one, else 0.
int FIP_Port();
// The second family ('F' records, no clerk, correction or balance-function keys).
bool FIP_SecondFamily();

// --- Record writers. Each appends one field; a field that does not fit into TmpBuf is not
// written at all (0), so a record never runs past the buffer. -----------------------------
// A blank-filled record with its letter 'U' or 'F'.
void SetupComHeader_FIP();
void SetupComHeader_FIP_F();
int CopyWordTmpBuf(u16 value);
int CopyDWordTmpBuf(u32 value);
// A text in quotes ('"' doubled), trailing blanks dropped, cut so that `reserve` bytes stay
// free behind it (the rest of the record).
int CopyStrTmpBuf_Caption(std::string_view text, int reserve = 0);
// An amount in the smallest currency unit (money decimals), a quantity (its own decimals),
// a Bcd as it is.
int CopyAmtTmpBuf(const Bcd& amount);
int CopyQtyTmpBuf(const Bcd& quantity);
int CopyBcdTmpBuf(const Bcd& value);
// `count` empty fields.
int CopyEmptyTmpBuf(int count = 1);
// An option word as two fields: the digits '1'-'8' of the set bits of its low byte, then of
// its high byte.
int CopyOptionTmpBuf(u16 word);
// The entry text keyed one field per character (nothing when it is longer than
// FIP_ENTRY_MAX); a PLU number and a PLU code keyed the same way without leading zeros.
int SendEntryTmpBuf(std::string_view text);
int SendWordEntry(u32 number);
int SendBcdEntry(const Bcd& code);
// The text of a Bcd for the printer: digits without leading zeros, `decimals` of them after
// the mark (`mark`, or when 0 "," and "." with option 2), "-" in front when negative.
std::string FipNumberText(const Bcd& value, int decimals, char mark = 0);
// Writes a device's own code (0-999) as three digits over characters `at` to `at` + 2 of
// the text of error `error`.
void WriteErrorCode(u16 error, int at, int code);

// --- The line -------------------------------------------------------------------------------
// Frames `length` bytes of `data` out on the printer's port.
void SendFIP(const u8* data, int length);
// Takes the waiting bytes of the port into the receiver (DLE EOT also starts a frame; a frame
// longer than `size`, or with a wrong CRC, is dropped): the length of a whole answer now in
// `buffer`, else 0.
int FIP_Read(u8* buffer, int size);
// Sends TmpBuf and waits for the answer (see fip.cpp). 1 when it ended without an error.
int FIP_SendData(int report_timeout);
// Sends TmpBuf as a record of a sale the register has ended: when the printer does not answer
// (now, or already before in this event: `silent`, which this sets), the record is kept to be
// sent once it answers again, before any other record, and the error number stays as it was:
// 1 then. Otherwise FIP_SendData's result. The records kept: FipOwed.
int FipSendOrOwe(bool& silent);
int FipOwed();
// At most this many records are kept for a printer that does not answer.
inline constexpr std::size_t FIP_OWED_MAX = 64;
// One step of a wait on a fiscal device's port while nothing has come: the transmit rings and
// the register network served, then a sleep of at most 10 ms that a received byte ends;
// `waited` grows by the milliseconds since `last`, which becomes now.
void FipWaitStep(int port, u16& last, u32& waited);
// The receiver's state back to the start (a new port, a test); what the printer was owed is
// dropped.
void FIP_ResetLine();

// --- Events ---------------------------------------------------------------------------------
// One key record: the field 5, the entry (when not empty) and `code`, built in TmpBuf; and
// sent: FIP_SendData's result.
void FipKeyRecord(u16 code, std::string_view entry);
int FIP_SendKey(u16 code, std::string_view entry = {});
int FIP_CentralLock(int position);
int FIP_ReadCentralLock();
void FIP_Cancel();
int FIP_ItemProcessing(u16 code, int flags);
// A discount (its record in work): programmed, then its key with `entry` keyed before it.
int FIP_DiscProcessing(u16 code, std::string_view entry);
// The discount `code` (its record in work) of a ticket printed after the sale, while the
// printer is selected: sent as the discount key of a sale, keyed with `value` (the amount,
// in the smallest unit, of a discount by amount; the rate, a fraction, of a percentage)
// instead of the operator's entry. 0 when it refused the discount (an error pending or set);
// 1 without a printer.
int FipDiscount(u16 code, const Bcd& value);
// A modifier linked to a PLU (code 4001-4999): its line printed, then sold to the printer as
// that PLU with the modifier's price, quantity 1 unless one was entered, as a modifier line.
// 1 for any other modifier.
int FIP_ModiProcessing(u16 code);
// Print records of the second family: the cut (1, 5), the cutter switched off (flag 1) or on
// (1, 8, flag). A footer line of the printer's own header and footer store (9, line, style,
// text). FIP_SendData's result.
int Cut_FIP();
int Switch_Cutter_Off_FIP(int flag);
int Send_FooterLines_FIP(int line, std::string_view text, int style);
void FIP_FM_Dump(u32 start, u32 end, u32 report);
int FIP_F_FDump(int code);
int FiscalReport();

