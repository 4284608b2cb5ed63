// Mode locks and clerk locks.
#pragma once

// Main-loop step: reads the mode lock and the clerk lock and acts on a change.
void CheckLocks();
// Every key first: the soft mode lock and the lock-mode menu; 1 when the key was taken.
int CheckSoftLock();
