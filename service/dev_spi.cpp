// The fiscal memory module's type and size (see dev_spi.h).
#include "service/dev_spi.h"

#include "service/drv_lib.h"
#include "service/dv_app.h"

namespace dvs {

namespace {

constexpr u8 TYPE_LARGE = 4, TYPE_SMALL = 5;
constexpr u8 TYPES_WATCHING_POWER = 0x05;  // bits 0 and 2
constexpr u32 BIG_CHIP = 0x80000;
constexpr u16 INFO_CHIP_SIZE = 9;

u8 fm_typ = 0;
u8 fm_max_chip = 0;
u8 fm_mask_chip = 0;

}  // namespace

bool FMP_CheckPowerFail() {
  return (fm_typ & TYPES_WATCHING_POWER) != 0 && DV_PowerFail_Status() != 0;
}

bool FMP_Test_Modul() {
  if (FMP_CheckPowerFail()) return false;
  u8 answer[4] = {};
  const u16 n = DEB_Do_Cmd_With_Answer('F', 'T', nullptr, 0, answer, sizeof answer);
  fm_typ = n >= 1 ? answer[0] : 0;
  return fm_typ != 0;
}

u8 FMP_Get_Type() {
  return fm_typ;
}

u16 FMP_Get_Info_Modul(u8* buf, u16 max) {
  if (buf == nullptr || max == 0 || FMP_CheckPowerFail()) return 0;
  return DEB_Do_Cmd_With_Answer('F', 'I', nullptr, 0, buf, max);
}

u32 FMP_Get_ChipSize() {
  u8 info[FM_INFO_SIZE] = {};
  if (FMP_Get_Info_Modul(info, sizeof info) < INFO_CHIP_SIZE + 4) return 0;
  return LIB_Get_Long_From_Buffer(info + INFO_CHIP_SIZE);
}

void FMP_Init() {
  FMP_Test_Modul();
  fm_max_chip = 0;
  fm_mask_chip = 0;
  if (fm_typ == TYPE_LARGE) {
    const bool big = FMP_Get_ChipSize() > BIG_CHIP;
    fm_max_chip = big ? 14 : 7;
    fm_mask_chip = big ? 15 : 7;
  } else if (fm_typ == TYPE_SMALL) {
    fm_max_chip = 4;
    fm_mask_chip = 3;
  }
}

u32 FMP_Get_Size() {
  if (fm_typ == TYPE_SMALL) return 0x40000;
  if (fm_typ == TYPE_LARGE) return FMP_Get_ChipSize() > BIG_CHIP ? 0xE0000 : 0x70000;
  return 0;
}

u8 FMP_Max_Chip() {
  return fm_max_chip;
}
u8 FMP_Mask_Chip() {
  return fm_mask_chip;
}

}  // namespace dvs
