// Serial customer and operator displays: two-line character displays of 20 columns (16
// with option 191) on a serial port, the customer display on port P67, the operator
// display on the port named by P118's last digit (P118 of 10 or more).
//
// Wire format (what the displays take): VT (0x0B) cursor home, LF (0x0A) next line,
// ESC R n / ESC t n character table, ESC '1', ESC '2', ESC '3' the commands of displays
// with a command set (option 407), then the characters of a line, blank-padded.
#pragma once

#include "app/core/memory.h"

// Millisecond tick of the last customer-display update (option 407); 1 = the pacing starts
// afresh with the next update.
extern u16 DispTimer;
// Updates of a paced customer display are at least this far apart.
inline constexpr u16 CUST_DISPLAY_PACE_MS = 200;

// Sends exactly `count` characters of text (blank-padded after its end; a null text is all
// blanks) to a port, each converted for the display's character set.
void ExDispStr(int port, const char* text, int count);
// One customer line (20 characters, 16 with option 191; a 0 byte after it with option 278).
// 1, or 0 when there is no text (nothing is sent).
int ExCust(const char* text);
// Both lines of the serial customer display (nothing without a display port, P67); a null
// line is not sent. With option 407 updates are paced CUST_DISPLAY_PACE_MS apart.
void ExCustDisplay(const char* line1, const char* line2);
// A command to the customer display (only with P67 and option 407): 1 ESC '1', 2 ESC '2',
// 3 a pause of 510 ms while the customer display is selected, 4 the character table,
// anything else ESC '3' and a fresh start of the pacing.
void ExCustCmd(int cmd);
// Both lines of the serial operator display (20 characters each); a null line is not sent.
void ExOperDisplay(const char* line1, const char* line2);

// Character tables of the displays, indexed by c - 128: Windows-1250 to plain ASCII,
// Windows-1253 to the displays' Greek set (ISO 8859-7), Windows-1252 to their Western set
// (code page 437), and (64 entries, characters 128-191) Windows-1252 to Latin-9.
extern const u8 CHAR_1250_TO_ASCII[128];
extern const u8 CHAR_TABLE_1253_LCD[128];
extern const u8 CHAR_TABLE_1252_LCD[128];
extern const u8 CHAR_1252_TO_LATIN_9[64];
