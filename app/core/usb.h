// USB export and backup: reports and data files as CSV files on a USB stick.
#pragma once

#include "app/core/memory.h"

// The export: n 0 is the automatic export after a report (0 when no report has just ended,
// the key then goes on to FTP), any other n an explicit export. 1 when it ran.
int USB_Command(int n);
// Bit 0 set while an export writes to the stick (the line output sends its lines to the
// open file).
extern u16 USB_Status;
