// The external payment client of the US types 102 and 103 and the card read of the US
// types (see usa.h).
#include <cstring>

#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/usa.h"
#include "app/engine/error.h"

int MPS_CardRead(u8* out, int size, int* length) {
  if (Param(P_EFT_TYPE) != 103) return ELV_ReadCard(out, size, length);
  // The PIN pad reads the card; it needs a serial port.
  const int port = Param(P_EFT_PORT);
  if (port < 1 || port > 9) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

int MPS_Process(int, Bcd*, int) {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}
