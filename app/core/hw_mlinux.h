// Linux layer of the register: the memory files on the SD card (load, save, create,
// delete), serial lines, GPIO, files and the end of the program.
//
// Files in the SD-card folder "/media/mmcblk0p1/" (under JPOS_ROOT on a PC), each the plain
// byte image of its memory, no framing: jpos.jap (AM, 5111 bytes), jpos.j00 (TM, 10388
// bytes), jpos.d00 (data memory, 8388608 bytes, no header).
#pragma once

#include <string>

#include "app/core/memory.h"

// The first digit of the command-line argument (0 without one). 2 keeps the working folder.
extern u16 Jpath;

// The folder of the memory files ("/media/mmcblk0p1/" mapped under the root, or the working
// folder when Jpath is 2), with a trailing '/' unless empty; and a file in it.
std::string DataFolder();
std::string DataFile(const char* name);

// Writes every dirty sector below the used size of the data memory (DataMemSize rounded up
// to whole sectors; all 2048 when it is 0) at its own offset of jpos.d00 and clears a flag
// only when its sector was written whole; then syncs. 1 on success; 0 with ErrorNumber 34
// when a sector could not be written (its flag stays set, so the next save tries again).
int POS_RamSave();

// Loads or saves the images: 0 load (creating missing files from the defaults; result 1
// when jpos.jap was read, 2 when it was created; then the record-file descriptors of AM are
// checked, CheckRecordFiles), 1 data memory + AM + TM, 2 data memory +
// AM, 3 AM + TM, 4 write the factory images (result 2). 0 when an image cannot be written.
int POS_Application(int mode);

// Start of the memories and the hardware layer: 1 when the memory files were just created
// (cold start), 0 when they were loaded. AM and TM start as DefApp and DefTxt, so that a
// cold start works on the factory images. Ends the program (exit 0) when they cannot be made.
int HW_HardInit();
// Reloads everything from the files without restarting; 0 when the data memory could not
// be read.
int HW_SoftInit();
// Deletes the register's files (the next start is a cold start) and ends the program.
[[noreturn]] void HW_Reset();

// Serial lines of the Linux layer (mode 0 open, 1 close, 2 reopen; lines 0-3 and 6) and
// their set-up; GPIO pins.
int HW_SerialPort(int mode, int line);
void HW_Init232(int line, int code, int handshake);
int HAL_GPIO_Init(int pin, int out);
void HAL_GPIO_DeInit(int pin);
// Key texts (jpos.txt): read them, or write the defaults when `write` is set.
void POS_InitText(int write);

// --- End of the program ------------------------------------------------------------------

// Thrown by HW_Exit once the program's state is saved; main turns it into the exit status.
// Tests catch it.
struct ProgramExit {
  int code;
};

// The exit status HW_Exit ends with (0, 88 restart, 90 service centre, 99 service test).
void HW_Exit_Set_Code(int code);
int HW_Exit_Code();
// Ends the program in order: stops the controller thread, saves a pending change of the
// data memory, closes and frees the memories; then throws ProgramExit with the exit code.
[[noreturn]] void HW_Exit();
[[noreturn]] inline void HW_Exit(int code) {
  HW_Exit_Set_Code(code);
  HW_Exit();
}
// Releases the memories and the data-memory file without saving (tests, failed starts).
void HW_CloseMemories();
