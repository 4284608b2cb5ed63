// Mode locks and clerk locks.
#pragma once

#include "app/core/memory.h"

// Main-loop step: reads the mode lock and the clerk lock and acts on a change.
void CheckLocks();
// Every key first: the soft mode lock and the lock-mode menu; 1 when the key was taken.
int CheckSoftLock();
// Sets the mode lock to a position (LockPosition's codes), as the remote keyboard does.
void ProcessCentralLock(u8 position);
// Acts on the clerk-lock code in KeyCode (230-249: signs the clerk on or off).
void ProcessClerkLock();
