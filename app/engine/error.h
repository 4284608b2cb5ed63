// Errors and confirmations: the error display and its clearing.
#pragma once

// Main-loop step: shows a pending error, clears a shown one when its time has come.
void CheckError();
