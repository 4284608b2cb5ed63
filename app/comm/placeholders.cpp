// Neutral stand-ins for services of programming and communication that are not built yet:
// each does nothing and returns the value that means "nothing there".
#include "app/comm/comm.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"

int FTP_SendCommand(const char*, const char*) {
  return 0;
}
void FTP_Transfer(u16) {}
