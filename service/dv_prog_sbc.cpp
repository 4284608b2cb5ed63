// The board's machine type and fiscal recovery state (see dv_prog_sbc.h).
#include "service/dv_prog_sbc.h"

#include "service/drv_lib.h"

namespace dvs {

u8 maschtype = 0;

namespace {

constexpr u8 YI_FM_RECOVER = 1 << 2;
constexpr u16 YI_STATUS = 16;  // the longest status answer taken

}  // namespace

void PSBC_ReadMaschineType(u32 address) {
  u8 header[8] = {};
  if (DEB_Read_Memory(PROGRAM_AREA, address, header, sizeof header) != 0) maschtype = header[2];
}

u8 PSBC_GetMaschineType(int read) {
  if (read != 0) PSBC_ReadMaschineType(HEADER_TYPE_ADDRESS);
  return maschtype;
}

int PSBC_GetFM_Recover() {
  u8 status[YI_STATUS] = {};
  if (DEB_Do_Cmd_With_Answer('Y', 'I', nullptr, 0, status, YI_STATUS) == 0) return 0;
  return (status[0] & YI_FM_RECOVER) != 0 ? 1 : 0;
}

}  // namespace dvs
