// Serial input devices: the two barcode scanners and the magnetic card reader.
#pragma once

// mode 0 poll, 2 read inside a wait, 3 discard waiting input, 4 poll inside a wait.
int CheckScanners(int mode);
// 1 when a card was read and its function code prepared in KeyCode, else 0.
int CheckCardReader();
// One scanned code of `port` read in `mode` (255, 255: the serial input of the key reader);
// 1 when a code was taken or refused with an error.
int Read232Input(int mode, int port);
// The GS1 modulo-10 check digit of a code of n characters whose last place is the check
// digit's (weights 3 and 1 from the right, the check digit's place left out): "0" to "9",
// or 0 when n is above 29 or below 1. 4006381333931 gives '1'.
char CalcDigit(const char* code, int n);
// The modulo-10 check digit of the n digits of `digits` (weights 1, 3, 1, 3 from the first):
// "0" to "9". Digits are taken by their low four bits.
char CalcMod10(const char* digits, int n);
// 1 when the last of the n characters of `code` is its check digit (modulo 10, weights 3 and
// 1 from the right); else 0 with error 12.
int CalcCheckDigit(const char* code, int n);
