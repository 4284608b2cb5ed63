// ID-reader accounts: an ID-card reader that types like a keyboard delivers an account's
// identity as hexadecimal characters ended by a double quote; on the next main-loop pass the
// account's guest check is opened with the balance-function key chosen by P212.
#pragma once

#include "app/core/memory.h"

// Called for every character that entered the entry buffer: a double quote (34) takes the
// characters before it (at most the last 12) as a hexadecimal identity and marks it pending;
// any other character cancels a pending identity. Returns the identity's low 32 bits for a
// double quote, else c.
u32 IDR_checkAccount(u8 c);
// Main-loop step: a pending identity (with P212 1 to the balance-function count) is typed
// as a decimal number into the entry and the balance-function key 1300 + P212 runs.
void IDR_handleAccount();
