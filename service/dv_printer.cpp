// The printer layer of the service program (see dv_printer.h).
#include "service/dv_printer.h"

#include <cstring>

#include "common/printer_logo.h"
#include "service/drv_lib.h"

namespace dvs {

namespace {

constexpr int INFO_PRINTER_TYPE = 11;  // byte of the information block
constexpr u8 LEVEL_ASK = 255;          // "LL" with this byte asks for the level

// The mechanism names by type (9-byte entries).
struct PrinterName {
  u8 type;
  char name[9];
};
constexpr PrinterName PRN_TYPE_STR[] = {
    {1, "DP630 "},     {2, "DP614 "},     {8, "LTP2342"},    {19, "LTP2W47B"},  {20, "LTP2242"},
    {33, "LT1322 "},   {34, "LT1220 "},   {64, "LT2220 "},   {65, "LT2221 "},   {66, "LT2320 "},
    {67, "LT2321 "},   {81, "LTPF247F"},  {83, "LTPF347F"},  {96, "LTPD245A"},  {97, "LTPD345D"},
    {99, "LTPD345D"},  {100, "LTPD247A"}, {101, "LTPD347A"}, {102, "CAPD245 "}, {103, "CAPD345 "},
    {104, "CAPD247 "}, {105, "CAPD347 "}};

}  // namespace

const char* PRN_Get_Type_String() {
  const u8 type = PRN_Get_Type_Printer();
  for (const PrinterName& p : PRN_TYPE_STR)
    if (p.type == type) return p.name;
  return "not found";
}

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

int PRN_Print_Logo_Graf(int n) {
  const u8 command[3] = {LOGO_ESC, LOGO_PRINT, static_cast<u8>('0' + n)};
  return PRN_Print_ESCP(command, sizeof command);
}

int PRN_Read_Logo_Info(int n, u8* out) {
  std::memset(out, 0, LOGO_INFO_SIZE);
  const u8 logo = static_cast<u8>(n);
  return DEB_Do_Cmd_With_Answer('L', 'J', &logo, 1, out, LOGO_INFO_SIZE) != 0 ? 1 : 0;
}

int PRN_Read_Logo_Line(int n, int line, u8* out, int size) {
  const u8 ask[3] = {static_cast<u8>(n), static_cast<u8>(line & 0xFF), static_cast<u8>(line >> 8)};
  u8 answer[LOGO_LINE_MAX] = {};
  const u16 got = DEB_Do_Cmd_With_Answer('L', 'K', ask, sizeof ask, answer, LOGO_LINE_MAX);
  if (got == 0 || got >= size) return 0;
  std::memcpy(out, answer, got);
  return got;
}

}  // namespace dvs
