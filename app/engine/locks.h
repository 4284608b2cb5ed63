// Mode locks and clerk locks.
#pragma once

// Main-loop step: reads the mode lock and the clerk lock and acts on a change.
void CheckLocks();
