// Neutral stand-ins for services of the service program's modules that are not built yet
// (declared in service.h): each does nothing and returns the value that means "nothing
// there".
#include "service/service.h"

namespace dvs {

u16 DV_DevTest() {
  return 0;
}

}  // namespace dvs
