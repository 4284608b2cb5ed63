// USB export and backup: reports and data files as CSV files on a USB stick.
#pragma once

#include <string>

#include "app/core/memory.h"

// The export: n 0 is the automatic export after a report (0 when no report has just ended,
// the key then goes on to FTP), any other n an explicit export. 1 when it ran.
int USB_Command(int n);
// Bit 0 set while an export writes to the stick (the line output sends its lines to the
// open file).
extern u16 USB_Status;
// Backup (8) and restore (7) of the programming between the SD card and a USB stick: slot 1
// the pictures and table maps, 2-5 program backups 1-4. Mode 0 with slot 205 or 206 opens the
// list of the slots. Non-zero when it took the request.
int POS_RW_USB(int mode, int slot);

// The output of an export or upload of number n: the system reports' destinations, less the
// journal printer when receipt and journal are differing printers of other registers, less
// the electronic journal for exports 101-104.
u16 ExportSelection(u32 n);
// The register's clock as a file-name stamp: '_', year (two digits), month, day, '_', hour,
// minute, second (14 characters and a NUL at `text`).
void Add_Date(char* text);
// The CSV file name of export n: "RU" + `letter` + three digits (user report), 'D' + five
// digits (data file), 'S' + `letter` + four digits (system report n - 10000), then the
// clock stamp and ".csv".
std::string USB_FileName(u32 n, char letter);
// The lines of export n (1-235 user report n, 236-10000 data file n of the PC link, above
// system report n - 10000; `letter` 'X' or 'Z') sent as a report asked for remotely, so
// that they reach the open file.
void ExportContent(u32 n, char letter);
// Writes export n to the stick (error 65 when the file cannot be made).
void USB_Store(u32 n);
// The count of bytes written to the stick on the operator display.
void PrintBytesWritten();
