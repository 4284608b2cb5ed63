// Device layer of the register: keys, serial ports and their transmit rings, printers,
// drawers, displays and the millisecond timer.
#pragma once

#include "app/core/clock.h"
#include "app/core/memory.h"

// Keys.
u16 KbHit();           // non-zero when a key waits
u16 Getch();           // the next key (waits for one)
u8 ReadCentralLock();  // the mode-lock position
// The class of a key in programming mode: 0 none, 1 a control key, 2 an entry key.
int CheckProgKey(int key);
// After a paper-feed key: nothing to release on this terminal.
void ReleaseKey();
// The key record (36 bytes: attribute, text colour, face colour, 31 bytes of text) of key
// `key` (from 1) of key screen `screen`; null when there is none.
u8* KeyRecordPtr(int screen, int key);

// Serial ports (1..6, 16 the USB device port). code: the line setting; 1 when set up.
int InitSerialPort(int port, int code, int handshake);
// One received byte of a port, waiting up to `wait` ms; 0xFF00 when none.
u16 Read232(int port, u16 wait);
void ResetBuffers();  // spool indices, network rings and transmit rings emptied
void CheckSpooler();  // one pass over the serial transmit rings

// Printers and displays.
void InternalPrinterInit(int after_programming);
void InternalLogoInit(int which);
void SetKeyTone(int on);
void SetContrast();
void DisplayInit(int x, int a, int b);
// Each non-empty line (at most 30 characters) on the entry line of the register screen.
void PutsO(const char* line1, const char* line2);
// The buzzer for `length` milliseconds.
void Buzzer(u16 length);

// Clock: the 8-byte TimeDate record (datetime.h) from the register's clock (local time),
// and the register's and the board's clock set from one. WriteTimeDate: 1 when set.
void ReadTimeDate(u8* record);
int WriteTimeDate(const u8* record);

// Timer: the 16-bit millisecond tick and the milliseconds since a tick (clock.h), and a wait
// that keeps the transmit rings running.
void Delay(u16 ms);

// Start of the screen and touch (InitHardWare) and of the memories (HardInit: 1 for a cold
// start).
void InitHardWare();
int HardInit();
