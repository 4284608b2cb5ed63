// The information screen of the service centre and the text builders behind it: the
// subcontroller's firmware, board and fiscal-module texts, the Linux and register-program
// texts read from files, the size and use of the storage folders, and the first drawable
// logo or map picture. The remote command server and the production test print the same
// texts.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

// Refreshes the subcontroller's information block and writes text `item` into `text` (at
// most size - 1 characters): 1 "Version: x.y" (byte 8), 2 "from: dd.dd.dddd" (the words at
// bytes 2 and 4, a digit per nibble), 3 the board and its revision (byte 16), 4
// "Boardnumber: " and the board number, 5 "Version of font: " and 6 "Version of logo: " with
// 16 bytes of the board's flash, 7 "FM-Modul %i kByte", 8 "FM-Version" (with a fiscal
// module; " with update lock" when its recovery is supervised); 11 to 16 the values of 1 to 6
// without their labels, 17 the module size alone. 1, also for an item it does not know (an
// empty text).
int DV_SubconInfo(int item, char* text, int size);

// Text `item` from the terminal's files (at most size - 1 bytes, up to a line end): 1 the
// kernel release, 2 the kernel version, 3 "/etc/version", 4 "/home/root/ip-eth0", 5 the first
// bytes of the register's resource file jpos10.jrf (the font version), 6 the register
// program's release, 7 jpos.key (the device serial number), 8 "/boot/u-boot-version". The
// register's files lie in the fiscal-module folder when the machine type is not 0, else in
// the register data folder. The release is the text from the first "JA1" (mainboard 8:
// "JB1") in the program file jpos10 (jpos8); a program without it gives an empty text. 1, or
// 0 (an empty text) when the file is missing.
int DV_LinuxInfo(int item, char* text, int size);

// Columns `first` to `last` (from 1) of the line that "df -h" writes for the storage behind
// device 0 ("/dev/root" on "/"), 1 ("/dev/mmcblk0p1" on "/media/mmcblk0p1"), 2
// ("/dev/mmcblk1p1" on "/media/mmcblk1p1") or 3 ("/dev/sda1" on "/media/sda1"): the device
// in 20 columns, then, each behind a blank, the size, the used and the available space in 9
// columns each (as below), the use in per cent in 4 ("45%", "100%") and the folder. 1, or 0
// (an empty text) when the folder cannot be asked.
int DV_FS_info(int device, int first, int last, char* text, int size);

// The size and use of the storage behind device 0 (root file system, "/"), 1 (the internal
// SD card, "/media/mmcblk0p1"), 2 (the external SD card, "/media/mmcblk1p1") or 3 (the USB
// stick, "/media/sda1") as "df -h" writes them: "<size> <use>% used", the size in powers of
// 1024 with one decimal below 10 (both rounded up). 1, or 0 (an empty text) when the folder
// cannot be asked.
int DV_FS_Info_String(int device, char* text, int size);

// Unless `keep`, clears the screen to white; then from index `first` on tries the picture
// folder's jlogo.jpg, jlogo1.jpg to jlogo7.jpg, jmap1.jpg to jmap8.jpg (indexes 0 to 15,
// wrapping after 15) and draws the first that decodes, centred: its index; `first` when none
// of the sixteen can be drawn.
int DV_DrawPicture(int first, int keep);

}  // namespace dvs
