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
// journal (transaction record 1700, the TRec_Info... fields of trec.h): its flags, the
// report number (a system report's section + 100 x period + 1000 x breakdown), the user
// report's own counter and the register's X or Z counter.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"
#include "app/reports/totals.h"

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

// The heading bits of PrintSectionText (a section's `state`): the lines already printed.
inline constexpr int HEAD_PERIOD = 0x01, HEAD_SECTION = 0x02, HEAD_BREAKDOWN = 0x04,
                     HEAD_NEW_ARTICLES = 0x08;

// Options of the user report's link that a section reads (WM_RepLinkOption; a system report
// has none): a department range of the PLU sections (WM_RepDeptFirst to WM_RepDeptLast), each
// record's share of the section's amount, one pass per department of that range, and with
// option 502 only the records of sections 1-4 with a "Surcharge" or "OU Amt" amount.
inline constexpr u8 REP_LINK_DEPT_RANGE = 0x04;
// The PLU stock section lists only the PLUs below their minimum stock.
inline constexpr u8 REP_LINK_BELOW_MINIMUM = 0x08;
inline constexpr u8 REP_LINK_COMPARISON = 0x10;
inline constexpr u8 REP_LINK_DEPT_PASSES = 0x20;
inline constexpr u8 REP_LINK_OU_ONLY = 0x40;

// The header byte of WM_RepTotalSales while no total-sales amount was taken.
inline constexpr u8 REP_SUM_UNSET = 0xFF;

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

// --- Sections -------------------------------------------------------------------------------
// A section walks, for every breakdown instance of the selection (clerks with status bit 5
// left out of an all-clerks report) and every record of its range, the record's block of
// the selected period: an active block prints its name line and its non-zero fields (every
// field with flag 0x04 or 0x80; nothing in mode C), goes to the PC link as a record while a
// report is sent (WM_ReportMode set), is added to the section's sum and, in a Z or C, is
// cleared (its flag byte 0) once printed. An inactive block prints nothing (all fields with
// flag 0x80). Between records an X can be broken off with CLEAR; a Z and a C run to their end.

// Prints the current selection's section; a system report (flag 0x02) opens and closes its
// own report ticket. `state` (null: none, which starts with the period line printed) carries
// the heading bits between the links of a user report and gets them back. 1 when at least one
// record had totals and no error is pending, else 0 (the frame then reports error 5 when no
// error is set).
int PrintSectionReport(int* state);
// The name line of the record being reported (WM_RepRecord), its working copy read: a PLU's
// number line first (its second name with option 410), a tax's name with its rate; a report
// sent to the PC link takes the name as a string field (a PLU's both names with option 301).
void PrintSectionTotal();
// Whether the PLU at position WM_RepRecord lies in the department range: mode 0 no range (1),
// 1 WM_RepDeptFirst to WM_RepDeptLast, 2 one pass per department: its department is the
// current one (WM_RepDeptFirst), and the lowest department above it seen so far is kept for
// the next pass. A PLU that cannot be read is outside.
int CheckDeptRange(int mode);
// The heading of a department range: the names of its first and last department (one name
// for a single department) and an "=" line; 0 when the first department cannot be read.
int PrintDeptRange();
// The further lines of a PLU in the PLU sections, or (to_link 1) their fields in the record
// for the PC link: the stock quantity "InvQty" (article report, option 174, not consolidated),
// the department (option 202; its number to the link with option 203), the cost price "Cost"
// and every price "Price", "Price 2", ...
void ReportPluInfo(int to_link);
// Profit of the block of a PLU (section 4) or of a department whose mask keeps the cost
// (section 3), with flag 0x400 and PLUs that keep a cost price. Mode 0 works out the cost
// (the cost price x quantity when the block has none) and the department's included tax of
// the amount into the block and adds both to `mask`; 1 prints the block with both and the
// lines "Profit" (amount - tax - cost) and "Profit Ratio" (profit / (amount - tax) as a
// percentage with 2 decimals); 2 writes the same as fields of the record for the PC link.
// 1 when profit applies, else 0 (nothing done).
int CheckProfit(int mode, u8& mask, TotalBlock& block);
// "%Comparsion" with the share of `amount` in the section's amount `total` as a percentage
// with 2 decimals (the share worked to 4 decimals, rounded half away from zero); no line when
// the section's amount is 0.
void PrintComparison(const Bcd& amount, const Bcd& total);
// "Direct Sale": the total-sales amount taken by the report less the balance functions' sums
// of tables, rooms and accounts, printed as an amount and sent as a record; nothing while no
// total-sales amount was taken.
void PrintDirectTotal();
// The "X-Counter" (kind 88) or "Z-Counter" (kind 90) line of the report end: the caption in
// 12 characters, ":" and the register's 6-digit counter; a user report shows its own 4-digit
// counter instead with option 110, else after the register's and a "-" unless option 332.
// Printers of 24 columns or less take the line without the caption's blanks, a text
// electronic journal with the report's mode letter in front. Backup 1 keeps both values in
// the information block `info` (bytes 18-23 X, 24-29 Z: u32 register counter, u16 own counter),
// backup 2 shows the kept ones. A report sent to the PC link also sends the line.
void PrintReportCounter(int kind, int backup, u8* info);
