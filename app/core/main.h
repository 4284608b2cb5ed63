// Start-up and main loop of the register program. Declared here, at the bottom floor, for
// every module that calls the loop's services (CheckBackGround in a wait, NoteActivity, the
// start-up's initialisations); defined in app/loop/main.cpp, above the subsystems it calls.
#pragma once

#include "app/core/memory.h"

// The release identifier printed at power-up in lock P (at most 27 characters are used).
extern const char Release[];

// Globals of the start-up: the first digit of the command-line argument lives in
// hw_mlinux.h (Jpath); the key-macro start flag; the result of the hardware start.
extern u32 UZ1_Macro_Started;
extern u8 FHardInit;

// The whole program: start-up, then the loop until HW_Exit. Returns the exit status.
int JposMain(int argc, char** argv);

// mode 0: the start of the memories (after a cold creation of the files the factory
// records are written and the program ends with exit code 0); non-zero: the factory
// initialisation of every file. 0 after a normal start, 1 after the factory initialisation.
int InitApplication(int mode);
// Zeroes WM except the receipt on/off default and sets the start-of-day clerk and
// salesperson.
void ClearWorkMemory();
// Counter and sale defaults of the factory initialisation.
void InitCounters();
// Ports, devices, currency and state: 2 after start-up (as 0), 1 after programming mode
// (saves the memories first), 0 and 3 other reloads (3 stops before the port resets).
void InitProgram(int mode);
// The power-up lines on journal and electronic journal.
void BootInfo();
// 0: external logo (and a cut on type 11) then the internal logo; 1: the internal logo.
void InitLogo(int which);
// 1 while a warning window holds the input polls of the main loop.
int CheckWarning();
// One round of the background services; every wait of the program calls it.
void CheckBackGround();
// One poll of the handheld order terminals of the configured type.
void CheckHandy();

// One pass of the main loop.
void MainLoopPass();
// One turn of the main loop: a pass, then, when the pass found nothing to do, the wait for
// input or the next due time (the next second, the deferred save of POS_Check).
void MainLoopTurn();

// Input sources call this when a poll found something, so that the loop does not pause.
void NoteActivity();
// Asks the loop to end the program through HW_Exit(0) at its next pass (signals on a PC).
void RequestStop();
// Ends the program through HW_Exit(0) when a stop was asked for: for the waits for the
// operator that keep the loop from running (the touch calibration, a question, a key).
void CheckStopRequest();

// Set by the stand-in of a service whose module is not built yet, so that a caller who
// answers a peer can tell "cannot be served" from "nothing there": the caller clears it,
// calls the service and reads it. A stand-in returns NotBuilt() (which sets it) as its
// "nothing there"; the real service, once built, simply replaces the stand-in.
extern bool ServiceNotBuilt;
int NotBuilt();

// Test seam: when set, called with the name of each step of a main-loop pass and of the
// background round as it runs.
extern void (*PollTrace)(const char* step);
