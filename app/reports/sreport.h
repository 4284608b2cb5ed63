// The frame of every report of the register: the report number and the report selection
// in WM, the place of a section's totals in the data memory, the checks before a report,
// the opening and closing of the report ticket, the heading lines that every section
// shares, the operator's break between lines, the printers of a system report and the
// reading of a total with the other registers' figures added.
//
// A report runs wholly inside one call in the main thread: GetSysReport (or a user report)
// -> ReportStart -> the section's lines -> ReportEnd. The selection (WM_RepSelect, 30 bytes)
// holds the section, period (0-3), breakdown (0-6), flag word, the current entry of the
// section's totals layout (7 x period + breakdown), the instance range, the data-memory offset of
// the current block of the first record, the distance between two records and the record range.
//
// Stored format read here (data memory, file format): the report record of the binary
// journal (transaction record 1700): byte 2 flags (0x01 system report, 0x02 asked remotely,
// 0x04 consolidated, 0x08 Z, 0x10 mode C), bytes 3-4 the report number (u16; a system
// report's section + 100 x period + 1000 x breakdown), bytes 5-6 the user report's own
// counter (u16), bytes 7-10 the register's X or Z counter (u32).
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

// Bits of the selection's flag word (WM_RepFlags).
inline constexpr u16 REP_Z = 0x0001;              // Z: what is printed is cleared
inline constexpr u16 REP_SYSTEM = 0x0002;         // a system report (not a user report's link)
inline constexpr u16 REP_INSTANCE = 0x0004;       // a first breakdown instance was given
inline constexpr u16 REP_ALL_CLERKS = 0x0008;     // clerk breakdown without an instance
inline constexpr u16 REP_MODE_C = 0x0010;         // mode C: cleared without printing
inline constexpr u16 REP_CONSOLIDATED = 0x0020;   // over all registers of the network
inline constexpr u16 REP_SECTION_TOTAL = 0x0040;  // a section total line
inline constexpr u16 REP_PRINT_ALL = 0x0080;      // every record of the range, active or not
inline constexpr u16 REP_CALLER_ENDS = 0x0100;    // the caller ends the ticket itself
inline constexpr u16 REP_STARTED = 0x0200;        // the printers are already started
inline constexpr u16 REP_PROFIT = 0x0400;         // profit lines

// Report kinds of ReportStart: 0 a system report, 1-99 a user report (its record current),
// and the fixed reports.
inline constexpr int REPORT_SYSTEM = 0;
inline constexpr int REPORT_INVOICES = 100;
inline constexpr int REPORT_JOURNAL = 101;  // 101-104, 108 and 109: journal reports
inline constexpr int REPORT_JOURNAL_REMOTE = 103;
inline constexpr int REPORT_JOURNAL_CLERK = 104;
inline constexpr int REPORT_ELV = 110;
inline constexpr int REPORT_COUPONS = 111;
inline constexpr int REPORT_FTP = 120;

// Size of the report number's text of ReportBInfo (with its NUL).
inline constexpr int REPORT_INFO_TEXT = 24;

// --- The report ---------------------------------------------------------------------------

// Runs the system report numbered by the entry (WM_EntryNumber; 0 without an entry from
// the keyboard): 10000000 + m is m consolidated over the network; of m the last two digits
// are the section, the hundreds the period (0-3), the thousands the breakdown (0-6) and the
// digits above the first breakdown instance (0: all). `mode` is the report mode byte
// (WM_ReportMode): 0 from the keyboard (lock Z: a Z report, else an X), 'X', 'Z', 'C' asked
// remotely. Failure through ErrorNumber (1 an entry that is no number or lock P under option
// 244; 5 when nothing was printed); the result is that of the closing save of the data
// memory (0 on failure).
int GetSysReport(int mode);
// With 0: takes section, period, breakdown, instance range and record range from the
// selection, makes the period's widths current and positions the selection on the block of
// the first instance of the first record. With a section number: clears the selection, sets
// the section and positions on period 1, plain, all records, the current widths kept.
// 1, or 0 when the selection is out of range, the section's file is not consistent with AM
// or it keeps no block for that period and breakdown.
int SetupSectionReport(int section);
// Moves the current totals-layout entry on by k entries (at most to the layout's end),
// adding to the totals offset the size x instance count of every entry passed.
void CalculateOffset(int k);
// The checks before a report of `kind` (see ReportStart); 1, or 0 with the error (8, 13,
// 46, 48, 6). Makes clerk 1 or salesperson 1 current where the register needs one.
int ReportSelections(int kind);
// Opens the report ticket: the checks, the printers of the report, the head with its title
// ("System    Report" for kind 0) and, when consolidated, the registers taking part. 1, or 0
// with the error (the ticket is then not open).
int ReportStart(int kind);
// Closes the report ticket: the report counter and its lines, "Report is Cleared" after a Z
// or C, the ticket end, the report record of the binary journal, the backup information of
// the two-period mode, the payment terminals' end of day and the sign-off options. After an
// error the counters and "Report is Cleared" are left out.
void ReportEnd();
// Between the lines of a report: the background round, the printers' state and one key.
// CLEAR breaks an X report (allow 1) off, and any report while its printer cannot print;
// the paper-feed keys act while it cannot. 1 when the report is to stop (error 9 set; a
// report asked remotely: 1 while a paper problem is pending, the error left as it is), else
// 0 with the key code and the error number as they were.
int CheckBreak(int allow);
// One block of totals of the record being reported, in the 72-byte form (eight Bcds of 9
// bytes) cut behind the last field of `mask`: kinds 0 and 3 read the local block (at the
// selection's totals offset for record WM_RepRecord), 1, 2 and 4 start from the block given
// (1 the stock quantities of a PLU). A consolidated report adds the fields of every other
// register of the network that answers (4 asks them to clear the record, as mode C does).
// 1 when the block holds totals; 0 when it is not active anywhere, or with error 43 when a
// register did not answer.
int ReadReportTotal(int kind, int mask, u8* block);
// Clears what the other registers said of their next records (before each instance).
void ClearReportPeers();
// The PrinterSelection of a system report: the style of P66 in the high byte and the
// printers options 22 to 27 leave; 0 for a report asked remotely that is not to print (X
// without option 125, Z and C without option 126).
u16 GetSysRepOutFlag();
// 1 while the report was asked remotely (mode 'X', 'Z', 'C' or 'P'), else 0.
int IsRemoteReport();
// The record file whose totals a report section reads (sections 1-12 and 15-20), null for
// the other sections.
const RecordFile* SectionFile(int section);
// The stored record number of the record being reported: WM_RepRecord, or in the PLU
// sections in code mode the record the code index names at that position (0 when none).
u32 ReportRecordNumber();

// --- Heading lines ------------------------------------------------------------------------

// The heading lines that `done` (0x01 period line, 0x02 section heading, 0x04 breakdown
// line, 0x08 "New Articles") does not mark as printed; returns `done` with the printed ones
// added.
int PrintSectionText(int done);
// The section's heading (message `message` when non-zero) in double width.
void PrintSectionHeader(int message);
// "Period n: " and the breakdown's caption, also on the screen text window.
void PrintPeriodPointer();
// The name of breakdown instance `instance`: a clerk's or salesperson's name, a zone's
// bounds.
void PrintPointer(int breakdown, int instance);
// A line of `ch` on the report's printers (nothing with option 182).
void RepoCharLine(char ch);
// The double-size bits of PrinterSelection that the receipt printer cannot take (all of
// them with option 228) are cleared.
void CheckFontSize();
// "Register" and the register number in 11 characters; sent as report information `info`
// when non-zero.
void PrintMc(int info, int reg);
// A zone bound as text into `out` (room for 8 bytes): kind 3 an hhmm value as "h:mm", any
// other kind an mmdd value as "d/m".
void GetAsciZone(char* out, u16 value, int kind);
// The one-line text of the report record in the scratch record (WM_ScratchRecord): the mode
// letters, the report number and its counters; copied to `out` (room for REPORT_INFO_TEXT
// bytes) or printed when `out` is null.
void ReportBInfo(char* out);
