// The printer layer of the service program (see dv_printer.h).
#include "service/dv_printer.h"

#include "service/drv_lib.h"

namespace dvs {

namespace {

constexpr int INFO_PRINTER_TYPE = 11;  // byte of the information block
constexpr u8 LEVEL_ASK = 255;          // "LL" with this byte asks for the level

}  // namespace

u8 PRN_Get_Type_Printer() {
  return DBG_InfoBlock[INFO_PRINTER_TYPE];
}

int PRN_Init_Printer(u8 type) {
  u8 answer[4] = {};
  if (DEB_Do_Cmd_With_Answer('L', 'I', &type, 1, answer, sizeof answer) == 0) return 0;
  DBG_InfoBlock[INFO_PRINTER_TYPE] = answer[0];
  return 1;
}

u8 PRN_GetEnergy_Level() {
  u8 answer[4] = {};
  const u8 ask = LEVEL_ASK;
  if (DEB_Do_Cmd_With_Answer('L', 'L', &ask, 1, answer, sizeof answer) == 0) return 0;
  return answer[0];
}

int PRN_SetEnergy_Level(u8 level) {
  return DEB_Do_Cmd('L', 'L', &level, 1) ? 1 : 0;
}

int PRN_Print_ESCP(const u8* data, u16 len) {
  u8 answer[16] = {};
  if (DEB_Do_Cmd_With_Answer('L', 'E', data, len, answer, sizeof answer) == 0) return 0;
  return answer[0] == 0 ? 1 : 0;
}

}  // namespace dvs
