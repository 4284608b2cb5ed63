// Mode locks and clerk locks: the mode the register works in (LockPosition: 255 L, 127 R,
// 191 X, 223 Z, 239 M, 247 P) from the hardware mode lock or the soft lock (the multiply key
// and the lock-mode menu, code 10), and the clerk from the clerk key lock or iButton keys.
#pragma once

#include "app/core/memory.h"

// The built-in service access code: typed as the entry, it takes the soft lock and the
// lock-mode menu straight to P (and, from P, the menu ends the program).
inline constexpr u32 SERVICE_ACCESS_CODE = 7319;
inline constexpr int SERVICE_ACCESS_DIGITS = 4;
// 1 when the entry is the service access code (its four digits and nothing else).
int EntryIsServiceCode();

// A mode chosen on the register (menu, service code, the screen's lock button, clerk key
// removed, the remote keyboard's lock codes): the lock that the next CheckLocks reads keeps
// it, and it applies at once. L, which the register takes only from R (X with option 185),
// leaves the lock at the mode the register stays in.
void ChooseMode(u8 mode);
// The clerk key lock turned to `clerk` (0: the key removed) from outside, by the remote
// keyboard: the lock stays there for the next CheckLocks, and the change applies at once.
void TurnClerkLock(u8 clerk);
// Puts both locks back where they stood before a macro turned them, without the effects of
// a turn: the mode (the lock's reading with it) and the clerk lock's position and value.
void SetLocksBack(u8 mode, u8 clerk);
// Main-loop step: reads the mode lock (or the soft lock) and the clerk lock (or the iButton
// reader) and acts on a change.
void CheckLocks();
// Applies a mode-lock position: leaves programming and closes the screen lists; L only from
// R (X with option 185), else the mode stays; any other position becomes the mode and is
// shown.
void ProcessCentralLock(u8 position);
// For R, X, Z, M and P: clears the entry and the multiply factors, shows the mode's caption
// on the operator display and updates the status line; nothing for other positions.
void DisplayLock();
// The soft lock's next position: with `step` R, X, Z, M, P and back to R, limited by the
// current clerk's mode rights; without it the position itself (L and a position that is no
// lock become R; the latter also becomes the mode at once). Without a readable clerk only
// P and R.
u8 ChangeSoftLock(int step, u8 position);
// Every key first: the lock-mode menu (code 10) and, with the soft lock, the multiply key as
// the lock key. 1 when the key was taken.
int CheckSoftLock();
// The lock-mode menu: selection 0 takes only code 10 (the entry is the selection; no entry
// opens the menu list); 1-5 choose R, X, Z, M, P by the clerk's rights (errors 13, 48); 6
// ends the program for the service centre (exit code 90) and 7 powers off, each after a
// confirmation and outside a sale (errors 13, 48, 8). 1 when the key was taken.
int ChangeLockMode(int selection);
// Applies a clerk-lock value (the clerk number, 0 for no key): sign-on, and on removal the
// sign-off, clerk interrupt or closing of the sale by the options.
void ProcessClerkLock(u16 clerk);
// Polls the iButton reader (at most every 200 ms) and signs its clerk on or off.
void CheckIButton();
// Ends the open sale before a clerk change or takeover: `how` 0 and 2 clear first; a guest
// check closes with its balance key, any other sale with the first tender (with `how` 2 the
// clerk interrupt may park it instead).
void CloseTransaction(int how);
