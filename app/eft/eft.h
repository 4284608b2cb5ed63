// Services of the payment terminal drivers that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"

// Terminal state poll (P96 54, 58, 59), the Danish terminal's poll (P96 71), and the
// set-up of the terminal drivers.
int JE_Process(int mode, int x);
int EftDenmark(int mode, int x);
void MPS_Init();
// 0 refuses a department sale until the compulsory card has been read; 1 lets it go on.
int CardCompulsory();
// The end of day of the payment terminals: the Danish terminal closed; a ZVT terminal's
// closing (0 when it failed, with its error); the batch of the DTC terminal closed and
// opened.
void CloseDanskEFT();
int ZVT700Closing();
void DTC_CloseBatch();
void DTC_OpenBatch();
// The PIN pad of the payment terminal (mode 2: reset it, as CLEAR does after error 9 or
// 52); the answer's length, 1 or 0.
int Verifone_Pin(int mode, const Bcd* amount);
// The card-prefix table as PC-link file 242: record n as text fields (direction 0 written
// into ComBuf, 1 read and stored); 1 done, 0 no such record.
int RW_CardRecord(int direction, int n);
// Reads a loyalty card through the loyalty reader (port P160); 1 accepted, 0 refused.
int NL_Loyalty();
// Opens the Danish terminal when a terminal tender is pressed outside a sale.
void OpenDanskEFT();
// The payment-terminal manager of easy programs 230-239.
void DTC_Manager(int number);
// The programming editor of the card table (program 50; the editor convention of program.h).
int ProgCardTable(int mode, char* text, int line);
// The payment-terminal functions of the CEPA terminals: record 0 the list's title, records
// 1-11 the names of functions 1-11 (20 characters and a NUL each).
inline constexpr int CEPA_FUNCTIONS = 11;
extern const char CEPA_FUNC[CEPA_FUNCTIONS + 1][21];
// The EFT command key: op 0 opens the list of the terminal functions; any other op runs
// function `entry` (1-11) of the terminal.
int EFT_Command(int op, int entry);
