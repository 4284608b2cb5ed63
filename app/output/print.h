// Print control: which printers take part in a ticket, their start (set-up bytes, logo,
// centred header lines) and end (trailer lines, logo, endorsement, feed and cut), the paper
// checks before a ticket, the date and receipt-number lines, and the transaction printed
// again on printers that could not follow the sale.
//
// Printers are addressed by PrinterSelection bits (PRN_..., 32 receipt, 16 journal, 64 slip,
// 8 electronic journal, 0x4000 fiscal printer, 0x8000 external printer) and by print
// destinations, both named in lineout.h. Wire formats: the feed, cut and status-request bytes of each
// printer type (printer_types.h); the electronic-journal records of PrintInfo:
//   0xF3  "dd-mm-yyyy hh:mm:ss w": the ticket's date, its time (8 blanks when the date
//         block holds none) and the weekday digit, 1 Monday to 7 Sunday;
//   0xF4  "rr nnnnnnnn ccccc sssss": register (2 digits, or "*" and 2 digits for a
//         register above 16 that is not this one), receipt number (8 digits), clerk and
//         salesperson (5 digits each).
#pragma once

#include "app/core/jbcd.h"
#include "app/core/lineout.h"
#include "app/core/memory.h"

// Journal record types of the ticket's date and receipt-number lines.
inline constexpr int EJ_RECORD_DATE = 0xF3;
inline constexpr int EJ_RECORD_NUMBER = 0xF4;

// Pending message of a receipt printer whose paper is near its end.
// Waits of the paper check of a serial printer: for the line to come on line, and for the
// answer to a status request.
inline constexpr u16 PRINTER_ONLINE_WAIT_MS = 150;
inline constexpr u16 PRINTER_STATUS_WAIT_MS = 500;

// --- A ticket ---------------------------------------------------------------------------
// Starts a ticket on the printers of PrinterSelection (again = 0 a new ticket; otherwise
// only printers not yet started are added). 1 when the ticket may print; 0 when a printer
// has no paper (the bits stay in WM_PaperProblem for the error display) or with an error
// number (25, 31, 32). Nothing of the ticket is printed when it fails.
int StartPrinters(int again);
// Ends the ticket on every selected printer: mode 0 without trailer (cut only), 1 the
// normal end, 2 the slip trailer on the receipt (option 274). Returns 1.
int StopPrinters(int mode);
// The start and end of each printer (StartPrinters and StopPrinters call them).
void ReceiptStart();
void JournalStart();
void SlipStart();
void EJournalStart();
void ExternalStart();
// The fiscal printer's receipt start; its result (1 when there is nothing to start).
int StartFip();
void ReceiptEnd(int mode);
void JournalEnd(int mode);
void SlipEnd(int mode);
void EJournalEnd(int mode);
void ExternalEnd(int mode);

// --- Paper ------------------------------------------------------------------------------
// Checks the printers of `selection` (bit 128 forces the slip check) and keeps the result in
// WM_PaperProblem: 32 receipt, 16 journal, 64 slip, 8 electronic journal. Returns the word
// (0 = all well).
u16 CheckPrinters(int again, u16 selection);
// 1 when the printer of print destination `dest` has paper and is ready, 0 when not.
int PaperCheck(int dest);
// The same for one local printer: port 0 the internal printer, 1-9 a serial printer (the
// units digit of the port setting). A serial line that is not on line within 150 ms, or a
// printer that does not answer its status request within 500 ms, counts as out of paper.
// type 0 means the printer type of the destination; 200 the same without waiting for the
// line (a line that is not on line at once gives 0).
int CheckPaperStatus(int dest, int type, int port);
// Feeds n lines on the printer of `dest` in its type's feed command.
void PaperFeed(int dest, int lines);
// The closing feed and cut of `dest` (alt non-zero: the alternative cut of option 100).
void PaperCut(int dest, int alt);

// --- Lines ------------------------------------------------------------------------------
// A line of 80 characters `ch` on the printers of PrinterSelection (never the displays,
// the journal or the electronic journal), in the condensed font. Returns 1 (also when
// option 355 turns character lines off).
int PrintCharLine(char ch);
// The text centred for a printer of `type` in the style of PrinterSelection; OutPutStr's
// result, 0 when the printer has no width.
int PrintCentered(int type, const char* text);
// Takes a receipt (with the receipt on) and a journal of 1 to 24 columns out of
// PrinterSelection. Returns the bits taken in the low byte and the old high byte above.
u16 CheckRJSize();

// --- Ticket information -----------------------------------------------------------------
// The date and receipt-number lines at the end of a ticket (kind 0 a sale, 1 a report).
void TicketEnd(int kind, u16 selection);
void TicketInfo(u16 selection);
void GetTicketInfo(int kind, u16 selection);
// The two records of the ticket information for now (each TREC_SIZE bytes): the date
// record and the receipt-number record, laid out as PrintInfo reads them; kind 1 (a report)
// with the receipt number and the seconds that options 284 and 285 leave out.
void TicketInfoRecords(int kind, u8* date, u8* info);
// Prints the date line of `date` (a record laid out as the ticket's header record 94,
// TRec_DateTime; null: no date line) and the receipt-number line of `info` (laid out as
// header record 95, the TRec_Head... fields of trec.h; null: no number line). kind 0 and 1
// tickets, 2 the journal record sent to the PC link, 3 the screen text window.
void PrintInfo(int kind, const u8* date, const u8* info);

// --- The transaction again --------------------------------------------------------------
// Prints the transaction on one destination (0 receipt, 1 journal, 2 slip, 11 receipt and
// journal, 12 fiscal printer).
void PrintTransaction(int dest);
// Prints a copy of the transaction on the receipt (TBufPrint output 0 or an invoice form 1
// or 2) as a ticket of its own: it ends with the trailer and the cut, so that the next
// ticket does not print on under it.
void PrintReceiptCopy(int output);
// Prints the transaction on the printers that could not print along during the sale
// (after non-zero: the printers that started the ticket).
void CheckUsedPrinters(int after);

// --- Other lines ------------------------------------------------------------------------
// A signature field with `dots` lines of dots, on receipt, slip, fiscal and external
// printer only.
void PrintSignature(int dots);
// A percentage line: the rate as a percentage, `text` and the amount (smallest currency
// unit). flag: 0 the tax of the amount is shown in the fiscal form (option 319).
void PrintPercentage(const Bcd& rate, const char* text, const Bcd& amount, int flag);
// Names up to two drawers of the "named on the receipt" kind on the ticket.
void PrintDummyName();

// Test seam: when set, called with each record PrintInfo hands to the electronic journal
// (type EJ_RECORD_DATE or EJ_RECORD_NUMBER).
extern void (*EJournalRecordTrace)(int type, const char* record);
