// USB export and backup: reports and data files as CSV files on a USB stick.
#pragma once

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
