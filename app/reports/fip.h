// The external fiscal printer on a serial port (P122: units digit the port 1-6, 0 none; tens
// digit the register that owns it, 0 this one). The register drives it like a remote
// keyboard: each sale event goes as the key codes pressed, with the digits entered, and an
// article or department is programmed into the printer before it is sold. Without a printer
// every function here succeeds at once and sends nothing.
//
// Record (built in TmpBuf, at most FIP_TMPBUF_SIZE bytes; the bytes are a wire format):
//   byte 0 the letter 'U' (keys and programming) or 'F' (print records of the second
//   family, option 333), then fields each ended by ';' (the last ';' is not sent): numbers as
//   decimal digits, texts in double quotes with an inner '"' doubled, amounts and quantities
//   as decimal text with ',' (option 2: '.') as the decimal mark and '-' when negative, an
//   empty field as a lone ';'. A key record is the field 5, the entry keyed one character per
//   field (a digit as its code 48-57, any other character as 29; only entries of at most 10
//   characters), then the key code.
// Frame: DLE STX, the record with runs of 0x00/0xFF packed and DLE doubled, DLE ETX, the
// CRC-16 (start 0xFFFF, reflected 0xA001) of the record, high byte first. The answer is a
// frame of 3 bytes: ACK 6, NAK 21 (send again) or SYN 22 (busy: wait on), the error byte (0
// none, 1-128 the register's own error, above 128 the printer's, shown in error 74) and the
// printer's state letter ('X' refuses the central-lock read; 'O' and 'S' wait for a cancel).
#pragma once

#include <string_view>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// --- The hooks of the sale -----------------------------------------------------------------
// Opens the printer's port with its line setting when this register owns the printer.
void FIP_Init(int mode);
// Tells the printer of an event: mode 0 and 7 the current key (KeyCode); 1 and 2 `code` with
// `quantity` and `amount` (when not 0) only while the printer is selected (code 99 ignored;
// mode 1 gives KeyCode back afterwards); 3 the same also into the entry; 6 the central lock
// at position `code`; 8 nothing; 9 only the on-line check. The item registers are as before
// afterwards. 0 when it refused the event (an error pending or set); 1 without a printer.
int FipProcessing(u16 code, int mode, int quantity, int amount);
// The signed-on clerk's key (not in the second family); non-zero on success.
int FIP_ClerkProcessing();
// After a PLU re-index with program 100 and option 432: the printer merges its article
// table ("CPB"). 0 when it refused.
int FIP_MergePlu(int mode);
// A command of the fiscal reports: 2 the clear key, 11 and 12 the fiscal-memory dumps.
void FiscalCmd(int code);
// The cursor moved down for a balance function's invoice (0 when it refuses; error 74 off
// line); the clear key (kept back after a time-out, the error number kept); a payment of the
// tender in work (mode 1: an entered amount, keyed from the entry or `amount`; 0 when
// refused); an error shown and the receipt cancelled in a waiting printer, the printer then
// dropped from the selection.
int FIP_CursorDown();
void FIP_Clear();
int FIP_TenderProcessing(int mode, int count, const Bcd& split, const Bcd& amount);
void FIP_Error();
// The account print of a check on the printer alone, not fiscal: "NON FISCALE", `name` (the
// check), the caption "Balance" with `balance`, `own_name` with `own_balance`, "NON FISCALE"
// again; as the printer's footer lines 1-5 (the older form: one non-fiscal print of 'F'
// records, opened, the five lines, closed). 1 when the printer took every record (or there
// is none).
int Prn_Balance_Account_FIP(std::string_view name, const Bcd& balance, std::string_view own_name,
                            const Bcd& own_balance);
int Prn_Balance_Account_FIP_old(std::string_view name, const Bcd& balance,
                                std::string_view own_name, const Bcd& own_balance);
