// Linux layer of the register: the memory files on the SD card (load, save, create,
// delete), serial lines, backlight, files on the SD card, the USB stick, shell commands and
// the end of the program. GPIO pins are in common/gpio.h.
//
// Files in the SD-card folder "/media/mmcblk0p1/" (under JPOS_ROOT on a PC), each the plain
// byte image of its memory, no framing: jpos.jap (AM, 5111 bytes), jpos.j00 (TM, 10388
// bytes), jpos.d00 (data memory, 8388608 bytes, no header). jpos.mac: 48 bytes of MAC
// addresses then 200 bytes of names; jpos.key: up to 8 bytes; jpos.txt: text lines
// "K<screen>;<key>;<attribute>;<text colour>;<face colour>;<text>" ended by CR LF. Backups
// on the USB stick are gzip files "<name>.gz" of those files.
#pragma once

#include <string>
#include <vector>

#include "app/core/memory.h"
#include "common/gpio.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

// The first digit of the command-line argument (0 without one). 2 keeps the working folder.
extern u16 Jpath;

// A file in the SD-card folder of the register's files (mapped under the root).
std::string SdCardFile(const char* name);
// A file in the folder of the memory files: the SD-card folder, or the working folder when
// Jpath is 2.
std::string DataFile(const char* name);

// True while a sale is open. Its items are posted to the totals as they are sold, but a
// restart clears the sale: so the card always holds the state after the last finished (or
// voided) sale, without the open one (datamem.h: DataApartFromSale).
bool SaleOpen();

// Writes every dirty sector below the used size of the data memory (DataMemSize rounded up
// to whole sectors; all 2048 when it is 0) into jpos.d00 as one step through the save
// journal (save_journal.h), with the network state (jpos.net) when it has changed: after a
// power cut the files hold all of it or none. A flag is cleared only once its sector is in
// place and synced. While a sale is open a sector the sale has written into is saved as it
// was before the sale, with what was changed apart from the sale (DataApartFromSale), and
// stays dirty until the sale has ended: the card never holds part of a sale. 1 on success
// (also when nothing was written); 0 with ErrorNumber 34 and "JPOS.D00 save error" on the
// standard output when the sectors could not be saved (their flags stay set, so the next
// save writes them again) or the network state could not be.
int POS_RamSave();
// The network state (app/comm/netstate.h) as jpos.net held it at the start: from then on
// every save writes the state along when it has changed.
void HW_NetStateLoaded(std::vector<u8> image);

// Loads or saves the images: 0 load (creating missing files from the defaults; result 1
// when jpos.jap was read, 2 when it was created; then the record-file descriptors of AM are
// checked, CheckRecordFiles), 1 data memory + AM + TM, 2 data memory + AM, 3 AM + TM, 4 the
// factory images DefApp and DefTxt (result 2). Modes 1-4 are one step each through the save
// journal, with the data memory as POS_RamSave writes it: after a power cut the files hold
// the old set or the new set, never a mix. 0 when an image cannot be written ("JPOS.JAP open
// error " for AM) or the data memory could not be saved (as POS_RamSave reports it).
int POS_Application(int mode);

// Saves a pending change now instead of when the deferred save falls due: the data memory,
// with AM and TM when they changed (POS_Update, POS_Update_2), with AM when `with_am` asks
// for it; the request is cleared once saved, unless a sale is open (its sectors wait for its
// end). 1 when nothing was pending or the save succeeded, 0 as POS_RamSave or
// POS_Application report a failure.
int SavePending(bool with_am = false);

// Start of the memories and the hardware layer: 1 for a cold start (the memory files were
// just created), 0 when they were loaded. An unfinished save is completed or dropped first
// (JournalReplay). A start is cold when jpos.jap or jpos.d00 is missing or a cold start did
// not finish; the cold start is finished by HW_ColdStartDone once its files are saved. AM
// and TM start as DefApp and DefTxt, so that a cold start works on the factory images. Ends
// the program (exit 0) when the memories cannot be loaded or made.
int HW_HardInit();
// Marks the cold start finished (its last step: until then every start is cold). true when
// done.
bool HW_ColdStartDone();
// Reloads everything from the files without restarting; 0 when the data memory could not
// be read.
int HW_SoftInit();
// Deletes the register's files (the next start is a cold start) and ends the program
// without saving the memories.
[[noreturn]] void HW_Reset();

// --- Serial lines ------------------------------------------------------------------------
// Line n is serial port n + 1 (lines 0-5) and line 6 the USB device port 16. Lines 0-3 and 6
// are Linux terminals ("/dev/ttyS0" to "/dev/ttyS3", "/dev/ttyGS0"); lines 4 and 5 (ports 5
// and 6) lie on the subcontroller board and are reached through the controller link.
inline constexpr int SERIAL_LINES = 7;
inline constexpr int USB_DEVICE_LINE = 6;
inline constexpr u16 NO_DATA = 0xFF00;  // what reads and checks give when nothing is there

// mode 0 opens the line (read/write, no controlling terminal, non-blocking; it must be a
// terminal) and prints "Serial %c OK %s"; 1 closes it; 2 closes and opens it again quietly.
// Lines 0-3 and 6 only. 1 when the line is open afterwards, else 0.
int HW_SerialPort(int mode, int line);
// Sets a line up from its line code: baud BaudRate[code mod 10], word format
// WordSize[code / 10] (codes beyond the table use 8N1); raw; RTS/CTS flow control when
// `handshake` is non-zero; pending input flushed; DTR and RTS raised. Handshake 2 reopens
// the line first, 3 does nothing. Lines 4 and 5 ask the board (line code from P6 or P7).
void HW_Init232(int line, int code, int handshake);
// The termios settings HW_Init232 gives a line for `code` (control, input, output and local
// flags and the speeds), without touching a line.
struct termios;
void HW_LineSettings(int code, int handshake, termios* t);
// 1 when a received byte waits on the line, else NO_DATA; with `wait` ms it polls until
// the wait is over, running CheckSpooler between polls.
u16 HW_Check232(int line, u16 wait);
// One received byte, or NO_DATA when none came within `wait` ms (CheckSpooler runs while
// waiting). The USB device line is reopened when it has been silent for more than 2000 ms.
// Without a wait, lines 0-3 are not read while quiet: read empty before the main loop's last
// wait, which reported no input on them (LoopQuiet): an idle pass makes no read.
u16 HW_Read232(int line, u16 wait);
// Writes one byte (lines 0-3 and 6). 1 when the line took it; 0 when it cannot take it now
// or is not open (the caller keeps the byte and tries again later).
int HW_Send232(int line, u8 byte);
// Writes a block, continuing after partial writes from where the last one stopped. Returns
// the bytes written: fewer than `length` only when the line took nothing for 2000 ms.
int HW_SendBlock(int line, const u8* data, int length);
// 1 when the line is "on line" (clear to send). On a pseudo-terminal, which has no modem
// lines, the far end says so through the file "<device>.online" ("0" = off line).
int HW_OnLine(int line);
// 1 when the line can take more bytes (fewer than 512 wait in its output queue); always 1
// for lines 4 and 5.
int HW_TxFree(int line);
// Reopens and sets up the USB device line when it reports a hang-up.
void HW_Check_GS0();
// The modem-line pulse of a dial-out line (ports 1-4 and 16): DTR and RTS, then OUT2 for
// 140 ms.
void HW_Modem(int port);
int HW_PortInstalled(int line);
int HW_getFiledescriptor(int line);  // 0 when the line is not open
void HW_ResetRxdBuf();

// The power-fail state kept by the input poll (1 = power failing), and the GPIO inputs of
// power fail (low = failing) and the power button (low = pressed).
extern u8 PowerFailState;
inline constexpr int POWER_FAIL_GPIO = 61;
inline constexpr int POWER_BUTTON_GPIO = 99;
int HAL_PowerFail_Status();

// --- Backlight ----------------------------------------------------------------------------
// Sets the backlight to level 1-8 (other levels only read) and returns the level read back
// (8 when the value read is not in the table of the screen size or cannot be read).
int HW_Brightness(int level);

// --- Files on the SD card -----------------------------------------------------------------
// Key texts (jpos.txt): read them (each line handed to ImportRecord), or write them from
// the key records when `write` is set or the file is missing.
void POS_InitText(int write);
// The ordering-app pairing table, stored in jpos.mac: 8 MAC addresses of 6 bytes, then
// 8 names of 25 bytes. The ordering-app link (app/devices/ja_link.h) pairs the devices.
extern u8 JA_MacAddress[48];
extern u8 JA_Name[200];
// The ordering-app pairing file jpos.mac (48-byte MAC table, 200-byte name table): written
// when `write` is set, else read. 1, or 0 when the file cannot be opened.
int HW_JA_File(int write);
// The device serial number in jpos.key (at most 8 bytes): written from `buffer` when its
// first byte is non-zero, else read into it. Always 1.
int GetDiskSerial(u8* buffer, int length);
// Special names of POS_WriteFile and POS_ReadFile: the journal text file "JJOURNAL.TXT" in
// the SD-card folder (nullptr), and the same file always opened for update at the offset.
inline const char* const POS_JOURNAL_FILE = nullptr;
extern const char POS_JOURNAL_AT[];
// Writes `length` bytes at `offset` of the file `name` (appended when the name is not
// POS_JOURNAL_AT and the offset is 0 or 1). No data and no length create the file empty.
// 1 when written, 0 when the file cannot be opened or written.
int POS_WriteFile(const char* name, u32 offset, const void* data, u32 length);
// Reads up to `length` bytes at `offset`; the count read. Length 0 gives the file's size.
// 0 when the file cannot be opened.
u32 POS_ReadFile(const char* name, u32 offset, void* buffer, u32 length);
// Removes the file `name` of the SD-card folder (a leading '/' is allowed). 1 when removed.
int POS_RemoveFile(const char* name);
// Free and total space of the file system holding `path`, in MiB (0 on failure).
u32 POS_free_space(const char* path);
u32 POS_capacity(const char* path);
u32 SD_Free_Space();
// The kernel's version text (which = 1) or release into buffer (NUL-terminated, at most
// size - 1 characters). 1, or 0 when it cannot be read.
int HW_LinuxInfo(int which, char* buffer, int size);
// Runs a command without a shell: the line is split at blanks into the program and its
// arguments ("2>&1" is dropped: the error output is always collected). 0 when it ran and
// printed nothing; 1 when it printed anything, or when it could not be run or ran longer
// than 60 s (then "Problems with executing command" goes to the operator display).
int CMD_Execute(const char* command);
// The same for a program and its arguments as they stand (`args[0]` the program, looked up
// in PATH when it holds no '/'): nothing is split, quoted or interpreted.
int CMD_ExecuteArgs(std::vector<std::string> args);
// Makes a file executable for everyone ("chmod a+x"). 0 done, 1 refused (paths over 116
// characters) or failed.
int CMD_Chmod(const char* path);

// --- USB stick ----------------------------------------------------------------------------
inline constexpr const char* USB_MOUNT_POINT = "/media/card";
// The stick is mounted at "/media/card" (under a root the folder stands for the stick and
// nothing is mounted). Backup slots: 1 "/ymt", 2-5 "/jbu1" to "/jbu4", 99 "/jupdate".
// 1-4: the first of sda to sdd that is removable; 0 when none.
int USB_Check();
// Opens the file `name` on the stick, in its folder "/ymt" (mode 3: the stick's top
// folder), for writing (mode 0) or reading (other modes). A name whose first byte is 1 is
// the tax-audit export: a new folder of its own. 1 when open, 0 when there is no medium,
// the mount failed or the file cannot be opened.
int USB_Open(const char* name, int mode);
// Appends to the open file; the bytes written (counted in BytesWritten).
int USB_Write(const void* data, int length);
// Closes the file, flushes it to the stick and unmounts it.
void USB_Close();
// Copies the tax-audit description files (index.xml, gdpdu-01-09-2004.dtd) from the
// SD-card folder into `folder` on the stick. 1 when both were copied.
int USB_Gdpdu(const char* folder);
extern u32 BytesWritten;
// mode 0: is a medium there; 8: back the register's files up into backup slot `slot`
// (each compressed to "<name>.gz"); 7: restore them from it and reload everything.
// 0 done (mode 0: a medium is there), 1 no medium or the mount failed, 2 no files found,
// 3 a folder could not be made, a copy failed or the reload failed.
int USB_Copy(int mode, int slot);
// At a start, before the memory files are read: a restore stopped after it was decided (its
// files all unpacked and synced) is finished, the files of one stopped before that are
// dropped, so that the files are all of the backup or all as they were. false when a decided
// restore cannot be finished (the register must not run on the files).
bool FinishRestore();

// Files are written whole through WriteWholeFile (common/whole_file.h): never half-written.

// Closes jpos.d00 and opens it again (after a restore replaced the file). false on failure.
bool HW_ReopenDataFile();

// The millisecond tick (TimerRead).
u16 HW_MilliSec();
// Sets the kernel console's log level (1-8; other levels are refused). Not done under a
// root.
void SetPrintK(int level);

// --- End of the program ------------------------------------------------------------------

// Thrown by HW_Exit once the program's state is saved; main turns it into the exit status.
// Tests catch it.
struct ProgramExit {
  int code;
};

// The exit status HW_Exit ends with (0, 88 restart, 90 service centre, 99 service test).
void HW_Exit_Set_Code(int code);
// The status of an end with code 0 whose save of a pending change failed: the change is lost
// with the program, and the parent must not take the end for a clean one. A start that could
// not load or create the memory files ends with it too.
inline constexpr int EXIT_SAVE_FAILED = 1;
// Ends the program in order: stops the controller thread; saves a pending change (the data
// memory, not while a sale is open, and AM and TM when they changed too; when that fails, an
// exit code 0 becomes EXIT_SAVE_FAILED); closes and frees the memories; closes the serial
// lines, the screen and the network services; gives the console back (not under a root);
// releases the GPIO pins; then throws ProgramExit with the exit code.
[[noreturn]] void HW_Exit();
[[noreturn]] inline void HW_Exit(int code) {
  HW_Exit_Set_Code(code);
  HW_Exit();
}
// Releases the memories and the data-memory file without saving (tests, failed starts).
void HW_CloseMemories();
