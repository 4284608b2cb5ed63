// The fiscal memory module of the service program (see dev_spi.h).
#include "service/dev_spi.h"

#include <vector>

#include "service/drv_lib.h"
#include "service/dv_app.h"

namespace dvs {

// Reaches the fiscal memory module through the board's "F" commands and keeps what the last test
// found in three shared variables. FMP_Init has to run before writes and blank checks, which
// compare the chip number with the limit it sets; block reads need only a known type. The byte
// functions work out a module address and go through the block functions, while each information
// field fetches the whole block afresh.
u8 fm_typ = 0;
u8 fm_max_chip = 0;
u8 fm_mask_chip = 0;

namespace {

constexpr u32 LARGE_CHIP = 0x80000;  // chips above this size double the module
constexpr u8 POWER_FAIL_TYPES = 0x05;

// A command's data: the address (4) and the count (2).
std::vector<u8> address_data(u32 address, u16 count) {
  std::vector<u8> d(6);
  LIB_Put_Long_To_Buffer(d.data(), address);
  LIB_Put_Word_To_Buffer(d.data() + 4, count);
  return d;
}

// Whether the module takes a write or blank check at `address`.
bool chip_known(u32 address) {
  // With 7 chips, 0x06FFFF (chip 6) passes and 0x070000 (chip 7) is refused.
  return fm_typ != 0 && ((address >> 16) & 0xFF) < fm_max_chip;
}

}  // namespace

bool FMP_CheckPowerFail() {
  // While no type is known the mask gives 0, so a first test is sent whatever the power status
  // says.
  return (fm_typ & POWER_FAIL_TYPES) != 0 && DV_PowerFail_Status() != 0;
}

bool FMP_Test_Modul() {
  // A power failure leaves the earlier fm_typ standing; an unanswered or refused command clears
  // it.
  if (FMP_CheckPowerFail()) return false;
  u8 type = 0;
  fm_typ = DEB_Do_Cmd_With_Answer('F', 'T', nullptr, 0, &type, 1) == 1 ? type : 0;
  return fm_typ != 0;
}

u8 FMP_Get_Type() {
  return fm_typ;
}

void FMP_Init() {
  FMP_Test_Modul();
  // A type without a branch below keeps 0 chips, so chip_known then refuses every address.
  fm_max_chip = fm_mask_chip = 0;
  if (fm_typ == FM_TYPE_4) {
    const bool large = FMP_Get_ChipSize() > LARGE_CHIP;
    fm_max_chip = large ? 14 : 7;
    fm_mask_chip = large ? 15 : 7;
  } else if (fm_typ == FM_TYPE_5) {
    fm_max_chip = 4;
    fm_mask_chip = 3;
  }
}

u32 FMP_Get_Size() {
  if (fm_typ == FM_TYPE_5) return 0x40000;
  if (fm_typ == FM_TYPE_4) return FMP_Get_ChipSize() > LARGE_CHIP ? 0xE0000 : 0x70000;
  return 0;
}

u16 FMP_Get_Info_Modul(u8* buf, u16 max) {
  if (FMP_CheckPowerFail() || buf == nullptr) return 0;
  return DEB_Do_Cmd_With_Answer('F', 'I', nullptr, 0, buf, max);
}

namespace {

// The module information, zeros when it cannot be read.
std::vector<u8> info() {
  std::vector<u8> block(FM_INFO_SIZE, 0);
  FMP_Get_Info_Modul(block.data(), FM_INFO_SIZE);
  return block;
}

}  // namespace

u8 FMP_GetFirmwareVersion() {
  return info()[0];
}

u16 FMP_GetManufacture() {
  return LIB_Get_Word_From_Buffer(info().data() + 1);
}

u16 FMP_GetDeviceID() {
  return LIB_Get_Word_From_Buffer(info().data() + 3);
}

u32 FMP_Get_ChipSize() {
  return LIB_Get_Long_From_Buffer(info().data() + 9);
}

int FMP_ReadBlock(u32 address, u8* buf, u16 count) {
  if (FMP_CheckPowerFail() || fm_typ == 0 || buf == nullptr || count == 0) return 0;
  const std::vector<u8> d = address_data(address, count);
  // A short answer counts as a failure, though `buf` already holds the bytes that came.
  return DEB_Do_Cmd_With_Answer('F', 'R', d.data(), static_cast<u16>(d.size()), buf, count) == count
             ? 1
             : 0;
}

u8 FMP_ReadByte(u8 chip, u16 offset) {
  u8 byte = 0;
  return FMP_ReadBlock(chip * FM_CHIP_BYTES + offset, &byte, 1) != 0 ? byte : 0;
}

int FMP_WriteBlock(u32 address, const u8* data, u16 count) {
  if (!chip_known(address) || data == nullptr) return 0;
  std::vector<u8> d = address_data(address, count);
  d.insert(d.end(), data, data + count);
  // Address and count take 6 bytes, which leaves at most 65529 for the data.
  if (d.size() > 0xFFFF) return 0;
  return DEB_Do_Cmd('F', 'W', d.data(), static_cast<u16>(d.size())) ? 1 : 0;
}

int FMP_WriteByte(u8 chip, u16 offset, u8 byte) {
  return FMP_WriteBlock(chip * FM_CHIP_BYTES + offset, &byte, 1);
}

int FMP_CheckBlockEmpty(u32 address, u16 count) {
  if (FMP_CheckPowerFail() || !chip_known(address)) return 0;
  const std::vector<u8> d = address_data(address, count);
  return DEB_Do_Cmd('F', 'C', d.data(), static_cast<u16>(d.size())) ? 1 : 0;
}

}  // namespace dvs
