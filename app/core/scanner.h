// Serial input devices: the two barcode scanners and the magnetic card reader.
#pragma once

// mode 0 poll, 2 read inside a wait, 3 discard waiting input, 4 poll inside a wait.
int CheckScanners(int mode);
// 1 when a card was read and its function code prepared in KeyCode, else 0.
int CheckCardReader();
