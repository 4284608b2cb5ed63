// Neutral stand-ins for services of the service program's modules that are not built yet
// (declared in service.h): each does nothing and returns the value that means "nothing
// there".
#include "service/service.h"

namespace dvs {

bool JNetUDPTraffic() {
  return false;
}
int JNetUDPTxd(const u8*, u16) {
  return 0;
}

int DBG_Linux_Init() {
  return 0;
}
void DBG_Linux_DeInit() {}

int DV_HardwareTest(int) {
  return 0;
}
u16 DV_DevTest() {
  return 0;
}

}  // namespace dvs
