// Device layer of the register: the key queue, serial ports and their transmit rings, the
// network print and data rings, printers, drawers, displays, sound, clock, iButton and the
// millisecond timer. It is the register logic's only view of its hardware; it works on its
// buffers or forwards to the Linux layer (hw_mlinux.h) or the controller link (lx_jctl.h).
//
// Ports are numbered 1 to 6 for the serial ports and 16 for the USB device port; reads that
// have nothing return NO_DATA (0xFF00).
//
// Wire formats: the network print ring carries printer bytes coded for a printer of another
// register (a blank run as 0x20 and its count 1-255; a byte of 0xFA or more twice). The
// logo jobs to the internal printer are 28, '&', logo, row width in bytes, row (u16 little-
// endian) and the row's bits. The TimeDate record is 8 bytes: second, minute, hour, day
// 1-31, month 1-12, year (u16 little-endian, full year), weekday (0 = Monday).
#pragma once

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/memory.h"

// --- Keys ---------------------------------------------------------------------------------
// The key queue: a ring of 100 key codes (it holds at most 99: when it is full a new key is
// dropped, so that the keys already waiting are kept).
inline constexpr int KEY_BUFFER_SIZE = 100;
extern u16 KeyBuffer[KEY_BUFFER_SIZE];
extern u8 KeyWrite;
extern u8 KeyRead;

// Appends a key code; 0 when the queue was full and the key was dropped.
int StoreKey(u16 code);
// One poll of the key sources (touch input, serial keyboard); 1 when a key waits.
u16 KbHit();
// The next key (polls the key sources and runs the background round until one waits).
u16 Getch();
// The mode-lock position (CurrentLock; with option 185 R and X swapped).
u8 ReadCentralLock();
// The clerk key lock: the clerk whose key is in, 0 for none. The terminal has no key lock of
// its own; the position is the one the PC link's remote keyboard turned it to last
// (ClerkLockPosition, 0 at start), and it stays there until turned again.
extern u8 ClerkLockPosition;
u8 ReadClerkLock();
// The class of a key in programming mode: 0 none, 1 a control key, 2 an entry key.
int CheckProgKey(int key);
// After a paper-feed key: nothing to release on this terminal.
void ReleaseKey();

// Key records of the touch key screens (36 bytes each: attribute, text colour, face colour,
// 31 bytes of text). Key screen 0 has 168 records in Key (keys 1-101, the menu-bar keys and
// the menu entries); screens 1-7 have 101 records each behind KeyPtr (datamem.h).
inline constexpr u32 KEY_RECORD_SIZE = 36;
inline constexpr u32 KEY_SCREEN0_RECORDS = 168;
inline constexpr u32 KEYS_PER_SCREEN = 101;
inline constexpr u32 KEY_SCREENS = 8;
extern u8 Key[KEY_SCREEN0_RECORDS * KEY_RECORD_SIZE];
// The record of key `key` (from 1) of key screen `screen`; null for a key beyond the
// screen's own records (so that a key number never reaches into the next screen) or
// without a key store.
u8* KeyRecordPtr(int screen, int key);
// Draws key n of the register screen released (state 0) or pressed (1).
void DrawKey(int n, int state);
// Key groups, keys drawn under one common frame: the group (1-7) and the frame of a layout
// record. The key record holds no group, so no key is in one: both give 0 and every key
// draws itself with its own frame.
int KeyGroup_Type(const u8* record);
int KeyGroup_Pos(const u8* record);

// --- Serial ports and their transmit rings ------------------------------------------------
// Transmit rings of ports 1-4 (ring p - 1 for port p), 64512 bytes each, 64511 usable; the
// rings of ports 5 and 6 belong to the controller link (JCT_TxPut), whose thread empties
// them while the port is not held (the port waits for its line).
inline constexpr u32 TX_RING_SIZE = 64512;
inline constexpr int SERIAL_PORTS = 6;
inline constexpr int LOCAL_RINGS = 4;
inline constexpr int USB_DEVICE_PORT = 16;
extern u8 TxBuffer[LOCAL_RINGS][TX_RING_SIZE];
extern u16 TxWrite[LOCAL_RINGS];
extern u16 TxRead[LOCAL_RINGS];
extern u16 TxTimer[SERIAL_PORTS];  // millisecond tick of the last activity
// Per port: bits 0-2 the transmit state (0 idle, 1 started, 3 sending, 5 failed), bit 3
// waiting for the line, bit 4 no handshake, bit 5 the extra line setting.
extern u8 PortStatus[SERIAL_PORTS];
inline constexpr u8 PS_STARTED = 0x01, PS_SENDING = 0x03, PS_FAILED = 0x05, PS_WAITING = 0x08,
                    PS_NO_HANDSHAKE = 0x10, PS_EXTRA = 0x20;
// A line that cannot send for this long (off line, or a full ring that does not move)
// fails its port.
inline constexpr u16 TX_FAIL_MS = 10000;
// Bytes waiting in a port's transmit ring (ports 1-6).
u32 TxPending(int port);

// The USB device port's block buffer and its fill count.
extern u8 TxBufUSB[TX_RING_SIZE];
extern u16 TxWriteUSB;

int PortInstalled(int port);
// Sets a port up from its line code (120 and above: the extra setting, code - 120). 1 when
// done, 0 for a bad port.
int InitSerialPort(int port, int code, int handshake);
// 1 when a received byte waits (waiting up to `wait` ms), else NO_DATA.
u16 Check232(int port, u16 wait);
// One received byte of a port, waiting up to `wait` ms; NO_DATA when none.
u16 Read232(int port, u16 wait);
// The reads of one port within a budget of bytes, so that a device that never falls quiet
// (noise, a handheld, scanner or card reader that keeps sending) cannot hold the register.
// Each read is a Read232 of the port, waiting up to `wait` ms; once `budget` reads were made
// a read gives NO_DATA without touching the port, and Spent() tells that from a quiet line.
// What the line still holds then stays there for the next read.
class BoundedRead {
 public:
  BoundedRead(int port, u32 budget) : port_(port), left_(budget) {}
  u16 Next(u16 wait);
  bool Spent() const { return left_ == 0; }

 private:
  int port_;
  u32 left_;
};
// Drops what a port receives until it stays quiet for `wait` ms, `budget` bytes at most.
void DrainPort(int port, u16 wait, u32 budget);
// Queues one byte for a port. While the ring is full the transmit steps run; a port that
// fails meanwhile (or has failed) drops the byte. Port 16 collects the byte for
// COM_USB_SendBlock (a full block is sent at once).
void Send232(int port, u8 byte);
// Sends the collected bytes of the USB device port in one block and empties the buffer.
void COM_USB_SendBlock();
// One step of the transmit state machine of line 0-5: sends at most one byte.
void CheckTxBuffers(int line);
// One step for every serial transmit ring.
void CheckSpooler();
// Non-zero when the port's line is on line (or, off line, while it is still sending).
int CheckOnLine(int port);
// Empties a port's transmit ring.
void ResetTxdBuf(int port);
// Empties the network rings and the transmit rings of ports 1-6.
void ResetBuffers();

// --- Network rings -----------------------------------------------------------------------
// The print ring (the first 0x20000 bytes of BufPtr) and the data ring (32768 bytes at
// BufPtr + 0x20000), each holding one byte less than its size. A writer that finds its ring
// full runs CheckNetwork until the network has taken bytes, for at most NET_RING_WAIT_MS:
// then the byte is dropped with error 43, and so is every further byte until the ring has
// room again.
inline constexpr u32 NET_PRINT_RING_SIZE = 0x20000;
inline constexpr u32 NET_DATA_RING_OFFSET = 0x20000;
inline constexpr u32 NET_DATA_RING_SIZE = 32768;
inline constexpr u16 NET_RING_WAIT_MS = 10000;
extern u32 WriteNetPBuf, ReadNetPBuf, WriteNetDBuf, ReadNetDBuf;
extern u8 NetSpaceCount;
// 1 when stored, 0 when dropped.
int WriteNetPBuffer(u8 byte);
int WriteNetDBuffer(u8 byte);
u16 ReadNetPBuffer();
u16 ReadNetDBuffer();

// --- Printers -----------------------------------------------------------------------------
// One printer byte: port 0 the internal printer (spooler), 1-9 a serial port, 10 and above
// a printer of another register through the network print ring (only while a network print
// job is open; coded as in the file comment).
void SendPrinter(int port, u8 byte);
// Spools a feed of n lines to the internal printer.
void RJFeedDirect(int x, int n);
int InternalPaperEnd();
int Get_Param_Printer();
int PRN_Print_Stat();
int get_druckstat_pr();
// Sends logo `which` (0 first, 1 second; data-memory files 76 and 77) to the internal
// printer, one spooler job per row; while FHardInit is 1 only the two empty logo jobs.
void InternalLogoInit(int which);
// Logo sizes (width, height in dots) of the logo kinds 1-7 (AM LogoSize).
struct LogoDots {
  u16 width, height;
};
inline constexpr LogoDots PLogoSize[7] = {{120, 90},  {240, 90}, {288, 216}, {576, 216},
                                          {432, 216}, {576, 90}, {384, 90}};
int InternalPaperWinder();
const char* InternalPrintVersion();
void InternalPrinterInit(int after_programming);
u16 ReadSpooler();
void Start_Spooler();
extern u8 PowerfailFlag;

// --- Drawers, displays, sound, clock, iButton ---------------------------------------------
// Drawer 1 or 2 (other numbers give 0): open (mode 1) or its state (mode 0: 1 open).
int HW_Drawer(int mode, int n);
int OpenDrawer(int n);
int CheckDrawer(int n);
void HW_Display(int on, int x);
void DisplayOn();
void DisplayOff();
void DisplayInit(int x, int a, int b);
// The text on the board's customer display.
int PutsC(const char* text);
int HW_Customer(const char* text);
// Each non-empty line (at most 30 characters) on the entry line of the register screen.
void PutsO(const char* line1, const char* line2);
// 0 clears the order list, 3 the whole screen, 4 redraws the register screen.
void ClearScr(int n);
// A text on order-list row y, inverted with `highlight` (nothing while the screen shows the
// table map).
void PutsScr(int x, int y, const char* text, int highlight = 0);
// The buzzer for `length` (a fifth of it from 6 up with option 314).
void Buzzer(u16 length);
void HW_Buzzer(u16 length);
// The key click (option 1, not while a warning shows).
void HW_KeyBeep();
extern u8 KeyTone;
void SetKeyTone(int on);
void SetContrast();
// Fills the 8-byte TimeDate record (datetime.h) from the register's clock (local time).
void ReadTimeDate(u8* record);
// Sets the register's clock and the board's clock from the record. 1 when set; 0 for a
// record that is no moment (a field out of range), the clocks unchanged.
int WriteTimeDate(const u8* record);
// The 8 bytes of a new iButton key into buffer; 1 when there was one.
int IButtonRead(u8* buffer);
void HW_IButton_06(u32 value);
void Get_Maschine_Number(char* text);

// --- Timer and start ----------------------------------------------------------------------
// Waits `ms` milliseconds (clock.h's tick), running the transmit rings meanwhile.
void Delay(u16 ms);
// Start of the screen and touch (InitHardWare) and of the memories (HardInit: 1 for a cold
// start; at its end it waits for the start of the board's link under way, JCT_BeginStart,
// before its own lines on the standard output).
void InitHardWare();
int HardInit();
