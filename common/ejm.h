// The journal-memory file interface: one set of file, folder and card functions whatever
// the medium is: the journal-memory module (a data logger with its own card and file system
// on a serial line) or a local drive (the SD card, the second SD card, any other path).
// Both programs carry it; the service program knows only the local drives.
//
// Drives: 1 the SD card ("/media/mmcblk0p1"), 2 the second SD card ("/media/mmcblk1p1"),
// 8 the module on a serial port, 16 any other local path (names taken as they are). Local
// paths are looked up under the platform root like every terminal path.
//
// Towards the module each request is a frame (DLE STX, data with 0x00/0xFF runs packed and
// DLE doubled, DLE ETX, CRC-16/MODBUS high byte first) whose data starts with two command
// letters; the answer's first byte is ACK (6) or NAK (21, the module's error code after it).
// Files move in pieces of at most EJM_PIECE bytes.
//
// Every function returns 0 (sizes -1) when no drive is selected or the medium fails; the
// module's error code stays in EJM_Get_Last_Error (EJM_NO_ANSWER when it did not answer).
#pragma once

#include <cstddef>
#include <cstdint>

// Drives.
inline constexpr int EJM_DRIVE_NONE = 0;
inline constexpr int EJM_DRIVE_SD = 1;
inline constexpr int EJM_DRIVE_SD2 = 2;
inline constexpr int EJM_DRIVE_MODULE = 8;
inline constexpr int EJM_DRIVE_PATH = 16;

// The largest piece of a file read or written with one request.
inline constexpr int EJM_PIECE = 512;
// Request and answer buffers.
inline constexpr int EJM_BUFFER = 528;
// Open local files at once.
inline constexpr int EJM_LOCAL_FILES = 8;
// The last error when the module did not answer.
inline constexpr int EJM_NO_ANSWER = 16;
// The module's error that still counts the bytes of a short write (medium full).
inline constexpr int EJM_ERR_FULL = 43;
// Status bits (EJM_Get_Status).
inline constexpr std::uint8_t EJM_ST_ANSWERS = 0x08;     // cleared when the module is silent
inline constexpr std::uint8_t EJM_ST_MOUNTED = 0x40;     // the card is mounted
inline constexpr std::uint8_t EJM_ST_RESTRICTED = 0x80;  // no delete, no seek on writes
// Version reported for local drives; the file-system type and the sizes a local mount gives.
inline constexpr int EJM_LOCAL_VERSION = 22;
inline constexpr std::uint32_t EJM_LOCAL_SIZE = 0x80000000u;
// Speed codes: 3 at start, 255 unknown; the highest is Get_BaudMaxIF().
inline constexpr int EJM_SPEED_START = 3;
inline constexpr int EJM_SPEED_UNKNOWN = 255;
// "Any length" for EJM_Do_Cmd's expected answer length.
inline constexpr int EJM_ANY = -1;
// Size of a directory entry buffer (kind, time, size, name of up to 255 bytes, zero).
inline constexpr int EJM_DIR_ENTRY = 12 + 256;

// The serial line to the module, given by the program that has one (the service program
// has none: drive 8 cannot be selected there). Each hook may be null.
struct EjmLine {
  // Sends `length` bytes on `port`; the count sent.
  int (*write)(int port, const std::uint8_t* data, int length);
  // The next received byte of `port`, or -1 when none waits.
  int (*read_byte)(int port);
  // Sets the line speed of `port` to a speed code (0-7).
  void (*set_speed)(int port, int code);
  // The port's on-line (CTS) state: non-zero when on line.
  int (*cts)(int port);
  // Milliseconds of a steady clock, and a sleep of about `ms` milliseconds that lets the
  // program's background run; with these a test can drive time.
  std::uint32_t (*now_ms)();
  void (*wait_ms)(int ms);
};
void EJM_SetLine(const EjmLine* line);

// What differs in the service program: only drives 1, 2 and 16, EJM_Test from a fixed table
// by drive, VFAT version 17, a message on a failed local write, a sync before unmounting.
struct EjmProfile {
  bool service = false;
  void (*write_failed)() = nullptr;  // tells the user "file write fail"
};
void EJM_SetProfile(const EjmProfile& profile);

// --- Set-up and queries ---------------------------------------------------------------------
// Clears the state (no drive, no port, speed code 3, no open file).
void EJM_init();
// Sets the module's port: 255 clears everything and sets speed code 3; any other port
// selects drive 8. 1.
int EJM_Set_ComPort(int port);
// Selects drive 1, 2, 16 or 8 (only with a port), identifies it (EJM_Get_Type) and sets
// the module's clock; 0 and no drive on failure, else non-zero.
int EJM_Set_Drive(int drive);
// The type of the selected drive: the drive number for local drives; for the module 8, or
// 136 on a restricted medium; 0 when it does not answer as a module.
int EJM_Get_Type();
int EJM_Get_Drive();
int EJM_Get_FS_Typ();
std::uint32_t EJM_Get_Size_Drive();
int EJM_Get_Status();
int EJM_Get_Version();
int EJM_Get_Last_Error();
int EJM_Get_VFAT_Version();
// 0 when the local handle is open, else 255.
int EJM_Get_FileStatus(int handle);
// 1 when the drive is there (local drives; the module must answer MI).
int EJM_Test();
// 1 for the SD-card drives 1 and 2, else 0.
int EJM_Set_FileStatus();

// --- Files by handle (handles '1'..'8' for local files, the module's own on drive 8) ----------
// mode 'r', 'w' or 'a' (local: "rb", "wb", "ab", positioned at the start).
int EJM_FileOpen(const char* name, int mode);
// A new empty file opened for appending (the module deletes it first).
int EJM_FileCreate(const char* name);
// Bytes read or written (0 on failure); the module moves them in pieces of EJM_PIECE.
int EJM_FileRead(int handle, std::uint8_t* buffer, int size);
int EJM_FileWrite(int handle, const std::uint8_t* buffer, int size);
int EJM_FileSeek(int handle, std::uint32_t offset);
// The file's size, -1 when unknown.
long EJM_Get_FileSize(int handle);
int EJM_FileClose(int handle);

// --- Files by name ----------------------------------------------------------------------------
int EJM_ReadFile(const char* name, std::uint32_t offset, std::uint8_t* buffer, int size);
// Appends, or writes at `offset` when EJM_SeekMode(1) is set and the medium is not
// restricted.
int EJM_WriteFile(const char* name, std::uint32_t offset, const std::uint8_t* buffer, int size);
int EJM_SeekMode(int on);
long EJM_SizeFile(const char* name);
// Appends `from` to `to` in pieces of EJM_PIECE; the bytes copied.
long EJM_CopyFile(const char* to, const char* from);
int EJM_DeleteFile(const char* name);

// --- Folders ----------------------------------------------------------------------------------
int EJM_SelectDir(const char* name);
int EJM_MakeDir(const char* name);
// Local drives: byte 0 the length, the name after it. The module: its answer from byte 1.
int EJM_GetActualDir(std::uint8_t* buffer);
// The next entry of the current folder (EJM_DIR_ENTRY bytes): byte 0 kind (16 folder,
// 4 link, 0 file), bytes 1-6 seconds, minutes, hours, day, month, year - 1900, bytes 7-10 the
// size, the name from byte 11; the name's length + 12, 0 at the end. Names beginning with
// '.' are left out.
int EJM_GetDirEntry(std::uint8_t* buffer);

// --- The card ---------------------------------------------------------------------------------
int EJM_Mount_CARD();
int EJM_UnMount_CARD();
std::uint32_t EJM_Get_Free_Size();
int EJM_Make_Hidden_CARD(int flag);
// 16 bytes of the card's CID or CSD register.
int EJM_Read_CID(std::uint8_t* buffer);
int EJM_Read_CSD(std::uint8_t* buffer);
// Sets the module's clock (seconds, minutes, hours, day, month, full year).
int EJM_Set_TimeDate(int sec, int min, int hour, int day, int month, int year);

// --- The line ---------------------------------------------------------------------------------
int EJM_Set_ComSpeed(int code);
int EJM_Com_Test(int code);
int EJM_Seedup_Com(int code);
int EJM_Stop();

// --- The protocol -----------------------------------------------------------------------------
// CRC-16/MODBUS ("123456789" gives 0x4B37).
std::uint16_t COM_CalculateCrc16(const std::uint8_t* data, int length);
// Sends one frame of `length` request bytes.
int COM_Send(const std::uint8_t* data, int length);
// Takes the waiting bytes of the line into the receiver: the record's length when a whole
// frame with a good CRC arrived (in `buffer`), 0 when none yet or the frame was dropped
// (bad CRC, longer than `size`, a run count of 0), -1 when the module asked for a resend.
int COM_Read(std::uint8_t* buffer, int size);
// The port and the answer time-out in seconds.
void COM_Prot_Init(int port, int seconds);
// One request and its answer: up to 2 tries (a NAK asks for the second); the answer's length,
// 0 when none came within the time-out, the CTS line is off or the answer was bad.
int COM_Do_Command(const std::uint8_t* request, int length, std::uint8_t* answer, int size);
// Runs the module command `c1 c2` with the parameters already in the request buffer
// (EJM_Request() from byte 2); the answer stands in EJM_Answer(). 1 when it was ACK with
// the expected length (EJM_ANY accepts any), else 0.
int EJM_Do_Cmd(char c1, char c2, int request_length, int answer_length);
std::uint8_t* EJM_Request();
const std::uint8_t* EJM_Answer();
int EJM_AnswerLength();

// --- Helpers ----------------------------------------------------------------------------------
std::uint32_t LIB_Get_Long_From_Buffer(const std::uint8_t* p);
std::uint16_t LIB_Get_Word_From_Buffer(const std::uint8_t* p);
void LIB_Put_Long_To_Buffer(std::uint8_t* p, std::uint32_t v);
void LIB_Put_Word_To_Buffer(std::uint8_t* p, std::uint16_t v);
void Wait_mSec(int ms);
int Read_Status_CTS(int port);
int Get_BaudMaxIF();
