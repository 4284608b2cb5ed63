// The fiscal service: each receipt is registered with an online service before it ends.
//
// The register writes the receipt's data as the command file "/tmp/czech.cmd" (under the
// platform root), hands it to the service's client, a local program "./czech" in the
// working folder (run with an argument vector, no shell) or a unit on a serial or USB port
// (cis_unit.h), and reads the answer file "/tmp/czech.log". Both files are text lines
// "NNN=value" ended by CR LF (a file format: the client relies on it).
//
// Command file fields: 000 "V1.00" (unit only), 100 the client version "V1.10", 120 the
// receipt's date and time "YYYY-MM-DDThh:mm:ss", 120 + n for each tax n the receipt uses
// "rate;net;tax" (a break-point tax: its gross under 129), 129 the tender total when no
// tax line was written, 150 the tender total, 154 the device "L" + register + 100 x store
// (four digits), 155 the receipt number (modulo 1000000, or 10000 with option 111; 0 sent
// as 1), 156 "1" in simplified mode, 153 "1" for a receipt sent again with 170 its
// security code and 171 on its signature lines, 157 "1" for modes above 200, 159 "0" and
// the data disk's serial, 161 the time now (unit only), 999 the client's arguments (unit
// only, the last line). Amounts are decimal texts with a '.'.
//
// Answer fields read (at most): 000 client release (48), 001 the result code, 002 the
// fiscal identification code (39), 004 acceptance time (24), 005 (12), 006 the security
// code (44), 007 (12), code + 9 to code + 17 message lines (39), 031-035 the signature
// lines (80), 101 a warning code.
//
// The codes are kept in the sale as records 67 (byte 2 the part, bytes 3-10 data): parts
// 0-2 the identification code's hex digits packed two to a byte, 3-5 the security code's,
// 7-9 the acceptance time's text, 10/11 the offline result (field 005 and the code as 16
// characters), 12/13 the accepted result, 14/15 field 007, 20 the exchange marker (byte 3
// the sent flag, byte 4 the copy count), 30 on the signature lines (ten parts of 8
// characters for each of 031-034, three for 035).
#pragma once

#include <string>

// The fiscal mode (P203): 0 off; units digit the client (0 local program, 1-8 a unit on
// that serial port, 9 the USB serial port); tens digit 2 or 4 simplified (offline) mode;
// modulo 100 from 30 test mode; above 200 field 157; 101-199 copies of the exchange files
// to the USB stick; 99 the pending query answers nothing.
inline constexpr int CIS_REGISTER = 0, CIS_RESEND = 1, CIS_NUMBERED = 2, CIS_ECHO = 6000,
                     CIS_START = 6009, CIS_USB_COPY = 6010, CIS_TENDER_CHECK = 6011;

// 0 registers the current receipt before it ends, 1 sends a stored receipt again (read back
// into the transaction buffer), 2 registers a receipt after numbering it; 6000 the echo
// test, 6009 the start-up check, 6010 copies the exchange files to the USB stick, 6011 the
// tender check. 1 on success; 0 with the error set (6, 11, 65, 76, 86) or, for 6011, a tender
// that needs no confirmation is not there.
int CIS_Croatia(int code);
// Stores a field as fiscal records of part `part` onwards (start 0), or prints the fiscal
// record at transaction index `start` (record 67) on the selected printers.
void CIS_TBuf(int start, int part, const char* text);
// The pending marker in the journal ring's last slot: 0 stamps it when none is set, 1 the
// time of the first receipt not accepted (0 none), 2 error 89 when one is pending, 3 clears
// it.
int CIS_LastDate(int mode);
// Cancels the tender record at transaction index `at` in a correction: the tender's totals,
// its drawer's (or its currency's and that currency's drawer's, with the currency record
// before it) are taken back, the amount due rises again, the tender line is printed negated
// and the records are marked void. A terminal's tender (status bit 7) stays. 1 when it was
// cancelled.
int CIS_CancelTender(int at);
// The exchange marker of the receipt in the transaction buffer: mode 0 counts a copy (at
// most P95 copies, else error 1), 1 and 3 set its sent flag, 2 finds an unsent one. The
// marker's index, 0 when there is none.
int CIS_ReceiptInfo(int mode);
// A field of the answer file `file` (its text): the value of the line that begins with the
// three digits and '=' after its leading blanks, up to CR or LF, at most size - 1
// characters, control bytes left out. false when the field is missing.
bool CIS_ReadField(const std::string& file, int field, std::string& value, std::size_t size);
// The result code of `field`: an optional letter 's', 'S' or 'W' and '-' before the
// digits; a negative code is 0x8000 + its value; a missing field or one without digits is
// 999 (field 101: 0).
int CIS_Code(const std::string& file, int field);
