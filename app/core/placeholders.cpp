// Neutral stand-ins for services of the register runtime that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/core/usb.h"

int USB_Command(int) {
  return 0;
}
u16 USB_Status = 0;
int POS_RW_USB(int, int) {
  return 0;
}
