// Text, word and code-page helpers.
#pragma once

// The letter of the current mode-lock position (L, R, X, Z, M, P, U).
char GetLockCode();
