// Serial input devices: the two barcode scanners and the magnetic card reader.
#pragma once

// mode 0 poll, 2 read inside a wait, 3 discard waiting input, 4 poll inside a wait.
int CheckScanners(int mode);
// 1 when a card was read and its function code prepared in KeyCode, else 0.
int CheckCardReader();
// One scanned code of `port` read in `mode` (255, 255: the serial input of the key reader);
// 1 when a code was taken or refused with an error.
int Read232Input(int mode, int port);
// 1 when the last of the n characters of `code` is its check digit (modulo 10, weights 3 and
// 1 from the right); else 0 with error 12.
int CalcCheckDigit(const char* code, int n);
