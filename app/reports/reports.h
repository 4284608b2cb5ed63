// Services of reports, journal and fiscal devices that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include <functional>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/reports/cis.h"
#include "app/reports/ejournal.h"
#include "app/reports/ejreport.h"
#include "app/reports/fip.h"
#include "app/reports/rjournal.h"
#include "app/reports/sreport.h"

// The journal file of the electronic journal on the card: 0 drains the ring into it (the
// background step), 1 its record count, 5 and 6 write and read its record n (R bytes at
// `buffer`), 8 the factory initialisation. 0 when there is no such file.
int SD_EJournal(int mode, u32 n, u8* buffer);
// Status word of the SD-card storage (cleared by InitProgram); bit 0 set while a report goes
// to the open file on the card.
extern u16 SD_Status;
// Appends report output to the open file on the SD card; the bytes written, 0 on failure.
int SD_Write(const void* data, int length);
// A report asked for by the PC link ("R" record in ComBuf), its lines sent with
// SendReportData, and the report records of period 1-4 (0: counters) that the PC sends back
// (1 when stored, 2 when the record named does not exist, 0 when refused); see pcreport.cpp.
void ProcessReport();
int UpdateReport(int period);
// Runs a user report (see ureport.cpp). `mode` 0 or 1 from the keyboard, 'M' from a macro,
// 'X', 'Z', 'C' (lower case: without closing sales) from the PC link or a file command. From
// the keyboard and macros the number is that of the report key (function code 13: the entry,
// else KeyCode + 92 as a byte) and `number` a sub-mode: 2 the ticket stays open at the end, 3
// the printers are already started, 4 both, 10 more for mode C; a remote run takes the
// number in WM_ReportNo and `number` 'u' for a consolidated run. The number of the record run
// stays in WM_ReportNo. Failure through ErrorNumber (1, 5, 48 and those of the sections).
void GetUserReport(int mode, int number);

// Electronic journal (ejournal.h): a line sent to the PC link instead of being stored
// (binary journal); a report line handed over unformatted (quantity and amount may be null).
void SendEJournal(const char* record);
void SendERecord(const Bcd* quantity, const char* text, const Bcd* amount);

// Factory records of the user-programmable reports.
void InitReport();

// The storage command of code 13 (0) or of programming: non-zero when it took the command.
int SD_Command(int code);
// Lines sent to the PC link by the current report (SendEJournal counts them).
extern u16 WM_RepCounter;
// The tax-audit export (gdpdu.cpp): its header line (the column names); a text field (at
// most `width` characters, leading blanks dropped, ';' made a blank); the line of the record
// in the scratch record of the ticket in the transaction buffer; the lines of that ticket.
void GdpduHeader(int mode);
void GdpduStrComBuf(const char* text, int width);
void GdpduRecord(const char* name, const Bcd* quantity, const Bcd* amount, const Bcd* unit_price);
void GdpduTBuf();
// Result of the last storage command: 0 none, 3 no medium, 4 a folder could not be made, 5
// write error, 6 read error.
extern u8 SD_Error;
// The path of the tax-audit export, appended to `text` (room for `size` bytes in all): kinds
// 1 and 6 the folder "<card folder>/gdpdu/YYMMDD/X" ('Z' in lock Z); 2 the file part
// "/E_Journal.csv"; 0 and 5 make a new folder for the export on the medium mounted at
// "/media/card" (the folder's name, else with "_1" to "_9", "_a" to "_z" the first that is
// free) and give its path below the medium's top with the file part; when no folder is free
// or it cannot be made, SD_Error 4 and nothing is made (kind 0 unmounts the card). 0 when
// no path is given.
int Gdpdu_Path(int kind, char* text, int size);
// A medium's folders as the export sees them (paths from the medium's top): whether one is
// there, and making one (its parent is there).
struct GdpduFolders {
  std::function<bool(const std::string&)> exists;
  std::function<bool(const std::string&)> make;
};
// The export's new folder made on `medium` as kinds 0 and 5 make it; its file's path in
// `text`. 0 when no folder is free or one cannot be made (nothing else is done).
int Gdpdu_NewFolder(const GdpduFolders& medium, char* text, int size);
// Mounts the second SD card as the replacement medium when no USB stick is found
// (non-zero when mounted), and unmounts it.
int SD_Mount_CARD();
void SD_UnMount_CARD();
// The storage command's parts (sdcard.cpp): one command (1 done, 0 with SD_Error set); the
// medium mounted (the module on P126's port, else the second SD card), the USB stick mounted
// and unmounted; the card folder ("/" + caption 121 with option 499) into `buffer` (room for
// 20 bytes), its length or 0; a folder below "/media/card" checked (check_only) or made: 1
// when it is there, -1 when not or without a medium; a folder entry printed.
int SD_Execute(int code);
int SD_Mount();
int USB_Mount();
void USB_UnMount();
int SD_Path(char* buffer);
int POS_MakeDir(int check_only, const char* path);
void PrintDirEntry(const u8* entry);
// The open file and the running count of the storage command.
extern u16 SD_Handle;
extern u32 SD_Address;


// --- Report services of the sections, user reports and remote reports ---------------------
// The record range of the report from the multiply-key factors.
void CheckRangeEntry();
// The end record of a report asked remotely.
void SendReportEnd();
// A report information record of `kind` with `text` for a report asked remotely.
void SendReportInfo(int kind, const char* text);
// The cash declaration of the drawers (mode 3: the declaration ticket of a drawer key; 2 and
// 4 inside the drawer report); 1 to go on, 0 to stop.
int CashDeclaration(int mode);
// The user-report file (PC-link file 1700): the record numbered by WM_ReportNo into its
// working copy (WM_ReportName on; 0 when out of range) and back, its two counters back, and
// link `link` (from 1) of the current report between the record and `bytes` (12 bytes; dir
// 0 from the record, 1 into it; 0 when it has no such link).
int ReadReport();
int WriteReport();
int WriteReportCounters();
int GetReportLink(int dir, int link, u8* bytes);
// The programming editor of the user reports (program 30; the editor convention of program.h).
int ProgReport(int mode, char* text, int line);
