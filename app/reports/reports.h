// Services of reports, journal and fiscal devices that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The fiscal service's last date (2 at start-up; 1: non-zero while it still holds data).
int CIS_LastDate(int mode);
// The SD-card journal (0 background step, 8 factory initialisation).
int SD_EJournal(int mode, int a, int b);
// Information tickets in the electronic journal (0 power-up).
void Store_BJournal(int kind);
// The external fiscal printer's set-up.
void FIP_Init(int mode);
// Status word of the SD-card storage (cleared by InitProgram); bit 0 set while a report goes
// to the open file on the card.
extern u16 SD_Status;
// Appends report output to the open file on the SD card; the bytes written, 0 on failure.
int SD_Write(const void* data, int length);
// The report journal: mode 0 appends `length` bytes of `text` (1, or 0 with error 73 when
// full).
int RW_RJournal(int mode, const char* text, int length);
// A report asked for by the PC link ("R" record in ComBuf), its lines sent with
// SendReportData; the report data records 1-4 that the PC sends back (1 when taken).
void ProcessReport();
int UpdateReport(int file);

// Electronic journal: one text line of the journal's record size stored with its record
// type (0 a printed line); the same line sent to the PC link instead (binary journal); a
// report line handed over unformatted (quantity and amount may be null).
void StoreEJournal(const char* record, int type);
void SendEJournal(const char* record);
void SendERecord(const Bcd* quantity, const char* text, const Bcd* amount);

// One block of totals for a report: kinds 0 and 3 read the current record's block, 1, 2 and
// 4 start from the block given; a consolidated report adds the other registers' values.
// `mask` names the fields. 0 when the block cannot be delivered.
int ReadReportTotal(int kind, int mask, u8* block);

// Factory records of the user-programmable reports.
void InitReport();

// The storage command of code 13 (0) or of programming: non-zero when it took the command.
int SD_Command(int code);
// Runs the system report whose number is the entry (code 14 with 0).
int GetSysReport(int mode);
// 1 when the electronic journal can take more; mode 3 (before a sale key) gives 0 with
// error 25 when it is nearly full.
int CheckEJournal(int mode);
// Tells the fiscal printer of an event: 0 when it refuses it (then the key does nothing
// further); without a fiscal printer 1.
int FipProcessing(u16 code, int a, int b, int c);
// Starts a receipt on the fiscal printer for the signed-on clerk; non-zero on success.
int FIP_ClerkProcessing();
// The fiscal printer's article table after a PLU re-index (the program number); 0 when it
// refuses the re-index.
int FIP_MergePlu(int mode);
// Between the lines of a long listing: the background round and the keys; 1 when the
// operator broke the listing off (error 9), else 0.
int CheckBreak(int allow);
// Lines sent to the PC link by the current report (SendEJournal counts them).
extern u16 WM_RepCounter;
// A command to the fiscal printer (2: CLEAR under program number 255).
void FiscalCmd(int code);
// Appends the folder name (kind 1) or the file-name part (kind 2) of the tax-audit export
// to `text` (room for `size` bytes in all); 0 when no name can be formed.
int Gdpdu_Path(int kind, char* text, int size);
// Mounts the second SD card as the replacement medium when no USB stick is found
// (non-zero when mounted), and unmounts it.
int SD_Mount_CARD();
void SD_UnMount_CARD();

// The fiscal service's hook at the start of a sale (6009); 0 refuses the start.
int CIS_Croatia(int event);
// Stores the finished transaction of the buffer in the electronic journal.
void StoreBinJournal();
// The short receipt information text (record 1700).
void ReportBInfo(int mode);
// Prints the fiscal result codes of the record at buffer index `index` (record 67).
void CIS_TBuf(int index, int a, int b);
// The heading lines of a report section that `done` (bits 0x01 period line, 0x02 section
// heading, 0x04 breakdown line, 0x08 "New Articles") does not mark as printed; returns
// `done` with the printed ones added.
int PrintSectionText(int done);
// A line of `ch` on the report's printers.
void RepoCharLine(char ch);
// The cash declaration of the drawers (mode 3: the declaration ticket of a drawer key; 2 and
// 4 inside the drawer report); 1 to go on, 0 to stop.
int CashDeclaration(int mode);

// --- Services the screen lists call -----------------------------------------------------------
// The journal browser of the screen: 1 when it took key `key` (it shows the journal).
int DisplayEJournal(u16 key);
// Report section `section` (1-25) set up with the current settings: 1 when it exists.
int SetupSectionReport(int section);
// Reads the user report numbered in WM_ReportNo into WM_ReportName and WM_ReportFlags; 0
// when the number is 0, above the count or unreadable.
int ReadReport();
