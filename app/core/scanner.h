// Serial input devices: the two barcode scanners and the magnetic card reader.
#pragma once

// Polls scanner 1 (port P56), then scanner 2 (P57) in `mode`: 0 sale input, 2 a code read
// into the entry and printed (a wait for key 7), 3 waiting input discarded, 4 discarded with
// a beep. In modes 0 and 2 a code of scanner 1 leaves scanner 2 for the next poll, and with
// option 255 every code of scanner 2 is a guest-check code. 1 when a code was taken.
int CheckScanners(int mode);
// One card read from the card reader (port P94): the card number prepared in the entry and
// its function code in KeyCode (a balance function, or its last digit as a digit key): 1;
// 0 when nothing came, the track was empty, or (error 12) the card stopped before its end.
int CheckCardReader();
// One scanned code of `port` (1-6, 16) read in `mode` (as CheckScanners; 5 a guest-check
// code), or with mode and port 255 the code that stands in the entry (the serial input of
// the key reader). 1 when a code was taken or refused with an error; 0 when nothing was
// taken or the code was only shown.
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
// Whether a pending error refuses the key of a device's read (a scanned code, a card, a
// dispenser's line): without P162 (and outside the lock list) only the clear key passes. The
// error is then marked to be shown again, as for a refused key, and the read is to be dropped
// before it reaches the entry, where a later key would find it.
bool ErrorRefusesRead();
// Copies n characters; while the on-screen keyboard's shift is down, each as the shifted
// character of its key.
void CopyCode(char* dest, const char* src, int n);
