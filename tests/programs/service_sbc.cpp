// A driver of the service program's board programming and fiscal memory access, for tests
// that run them against the real board simulator under a root (JPOS_ROOT) while no menu of
// the service program offers them yet. It finds the board as the service program does,
// opens the screen when the root has one (the status area is drawn there), runs one job and
// prints "result N"; the exit status is N.
//
//   service_sbc prog FILE [keep]    PSBC_WR_Prog (keep: the board's machine number and type)
//   service_sbc boot FILE           PSBC_WR_Boot
//   service_sbc font FILE           PSBC_WR_Font
//   service_sbc logo FILE           PSBC_WR_Logo
//   service_sbc verify FILE         the image checked for the board, then verified by it
//   service_sbc switch              PSBC_Switch_Boot_App
//   service_sbc number              the board's machine number, type and program version,
//                                   printed
//   service_sbc fm-write CHIP OFFSET BYTE       FMP_WriteByte after FMP_Init
//   service_sbc fm-read CHIP OFFSET [powerfail] FMP_ReadByte after FMP_Init (the byte printed;
//                                              powerfail: with the power-fail flag set)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "service/dev_spi.h"
#include "service/drv_lib.h"
#include "service/dv_app.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/lx_vga.h"

namespace {

using namespace dvs;

std::vector<u8> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int number(const char* text) {
  return static_cast<int>(std::strtol(text, nullptr, 0));
}

// The image loaded into flash_buffer as the board's program check loads it, then verified.
int verify(const std::vector<u8>& image) {
  if (PSBC_Get_Info_Cash_Register() == 0) return 0;
  const bool small =
      DBG_InfoBlock[1] == SBC_SMALL_APPLICATION || DBG_InfoBlock[1] == SBC_SMALL_BOOTBLOCK;
  const u32 size = static_cast<u32>(image.size());
  if (small) {
    PSBC_CheckProgCRC32_YMT32bit(image.data(), size, SBC_SMALL_APPLICATION);
    return PSBC_VerifyCrc32(PROGRAM_AREA, 0, size);
  }
  PSBC_CheckProg_YMT32bit(image.data(), size, SBC_APPLICATION);
  return PSBC_VerifyCrc(PROGRAM_AREA, 0, size, FLASH_BLOCK);
}

int job(int argc, char** argv) {
  const std::string what = argv[1];
  const std::vector<u8> file = argc > 2 ? read_host_file(argv[2]) : std::vector<u8>{};
  const u32 size = static_cast<u32>(file.size());
  if (what == "prog") return PSBC_WR_Prog(file.data(), size, argc > 3 ? 1 : 0);
  if (what == "boot") return PSBC_WR_Boot(size, file.data());
  if (what == "font") return PSBC_WR_Font(file.data(), size);
  if (what == "logo") return PSBC_WR_Logo(file.data(), size);
  if (what == "verify") return verify(file);
  if (what == "switch") return PSBC_Switch_Boot_App();
  if (what == "number") {
    char text[MACHINE_NUMBER_SIZE + 1];
    PSBC_GetMaschineNumber(text, 1);
    const unsigned type = PSBC_GetMaschineType(1);
    if (PSBC_Get_Info_Cash_Register() == 0) return 0;
    std::printf("machine %s type %u version %02X\n", text, type,
                static_cast<unsigned>(DBG_InfoBlock[8]));
    return 1;
  }
  if (what == "fm-write" && argc > 4) {
    FMP_Init();
    return FMP_WriteByte(static_cast<u8>(number(argv[2])), static_cast<u16>(number(argv[3])),
                         static_cast<u8>(number(argv[4])));
  }
  if (what == "fm-read" && argc > 3) {
    FMP_Init();
    if (argc > 4) DV_Set_PowerFail();
    const u8 byte =
        FMP_ReadByte(static_cast<u8>(number(argv[2])), static_cast<u16>(number(argv[3])));
    std::printf("byte %02X\n", static_cast<unsigned>(byte));
    return 1;
  }
  std::printf("service_sbc: unknown job\n");
  return 99;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: service_sbc JOB [ARGS]\n");
    return 99;
  }
  int result = 0;
  try {
    HAL_Set_App_StartTime();
    SERV_Check_Is_Dalvex8();
    if (std::filesystem::exists(RootedPath("/sim/fb0.conf"))) SERV_Init_Screen(dv_mainboard, 0);
    if (SERV_Init_Communication(0, 0) != 0) {
      std::printf("service_sbc: no board\n");
      return 98;
    }
    result = job(argc, argv);
    SERV_Exit_Communication();
  } catch (const ServiceExit& e) {
    result = e.code;
  }
  std::printf("result %d\n", result);
  std::fflush(stdout);
  return result;
}
