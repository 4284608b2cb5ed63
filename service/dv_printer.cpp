// The printer layer of the service program (see dv_printer.h).
#include "service/dv_printer.h"

#include <cstring>
#include <string>

#include "common/printer_logo.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/drv_uart.h"

namespace dvs {

namespace {

constexpr int INFO_PRINTER_TYPE = 11;  // byte of the information block
constexpr u8 LEVEL_ASK = 255;          // "LL" with this byte asks for the level

// The mechanism names by type (9-byte entries).
struct PrinterName {
  u8 type;
  // Room for eight characters and the closing 0; "LTP2W47B" fills it.
  char name[9];
};
constexpr PrinterName PRN_TYPE_STR[] = {
    {1, "DP630 "},     {2, "DP614 "},     {8, "LTP2342"},    {19, "LTP2W47B"},  {20, "LTP2242"},
    {33, "LT1322 "},   {34, "LT1220 "},   {64, "LT2220 "},   {65, "LT2221 "},   {66, "LT2320 "},
    {67, "LT2321 "},   {81, "LTPF247F"},  {83, "LTPF347F"},  {96, "LTPD245A"},  {97, "LTPD345D"},
    {99, "LTPD345D"},  {100, "LTPD247A"}, {101, "LTPD347A"}, {102, "CAPD245 "}, {103, "CAPD345 "},
    {104, "CAPD247 "}, {105, "CAPD347 "}};

constexpr u8 ESC = 0x1B;
constexpr u8 NAK = 0x15;
constexpr int COM2 = 1;  // port number of COM2
constexpr int FEED_LINES = 5;

bool internal_printer() {
  return PRN_Get_Type_Printer() != 0;
}

// Text on COM2: CR before every LF, a closing CR LF when the text has no line end.
void com2_text(const char* text) {
  // Builds the whole text first, so that it leaves in one transmit call: "A\nB" goes out as
  // "A\r\nB\r\n", and an empty text as a bare CR LF.
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  if (out.empty() || out.back() != '\n') out += "\r\n";
  COM_Uart_TransmitBlock(COM2, reinterpret_cast<const u8*>(out.data()),
                         static_cast<int>(out.size()));
}

// One job; a job refused while the print buffer is full is offered again once it drains.
int print_job(const u8* data, u16 len) {
  const u32 start = HAL_Get_App_Time_msec();
  for (;;) {
    if (PRN_Print_ESCP(data, len) != 0) return 1;
    // Only a NAK leads to another try. A job that was acknowledged with a non-zero state, or that
    // got another answer, fails at once. The answer must be looked at before any other board
    // command replaces it. Trying before testing the time gives every job at least one attempt.
    if (DEB_Answer_Last_Cmd() != NAK || HAL_TimerCheck(start) > PRN_FULL_WAIT_MS) return 0;
    HAL_Wait_mSec(2);
  }
}

}  // namespace

int serv_line_count = 0;

int PRN_Chars_Per_Line(u8 type) {
  switch (type) {
    case 8: case 32: case 83: case 97: case 101: case 103: case 105:
      return 36;
    case 19: case 33: case 99:
      return 18;
    case 20: case 34: case 64: case 80: case 81: case 100: case 104:
      return 27;
    case 96: case 102:
      return 24;
    default:
      return 42;
  }
}

int PRN_Get_Param_Printer() {
  return PRN_Chars_Per_Line(PRN_Get_Type_Printer());
}

int PRN_Set_Parameter_Restart(u8 n, const char* text) {
  // The explicit count of 1 stores `n` as a raw byte, even when it is 0. The closing 0 is appended
  // by hand because data.size() would not count the string's own terminator, and the board gets
  // exactly size() bytes.
  std::string data(1, static_cast<char>(n));
  data += text;
  data += '\0';
  return DEB_Do_Cmd('L', 'N', reinterpret_cast<const u8*>(data.data()),
                    static_cast<u16>(data.size())) ? 1 : 0;
}

int PRN_Set_Print_Restart(u8 n) {
  return DEB_Do_Cmd('L', 'M', &n, 1) ? 1 : 0;
}

u8 PRN_Get_Druckstat() {
  u8 answer[16] = {};
  // No answer reads as 0, the same as idle, so a loop waiting for idle ends at once when the board
  // is silent. PRN_Print_Stat does the opposite and reports 1.
  if (DEB_Do_Cmd_With_Answer('L', 'S', nullptr, 0, answer, sizeof answer) == 0) return 0;
  return answer[0];
}

u8 PRN_Print_Stat() {
  u8 answer[16] = {};
  if (DEB_Do_Cmd_With_Answer('L', 'S', nullptr, 0, answer, sizeof answer) < 2) return 1;
  return answer[1];
}

int PRN_Print(const char* text) {
  std::string job = text;
  if (job.empty() || job.back() != '\n') job += '\n';
  return print_job(reinterpret_cast<const u8*>(job.data()), static_cast<u16>(job.size()));
}

void Serv_Print_Data(const u8* data, u16 len) {
  if (internal_printer())
    print_job(data, len);
  else
    COM_Uart_TransmitBlock(COM2, data, len);
}

int PRN_Print_Cmd(u8 a, u8 b, u8 c) {
  const u8 command[3] = {a, b, c};
  Serv_Print_Data(command, sizeof command);
  return 1;
}

void PRN_Receipt_FF() {
  for (int i = 0; i < FEED_LINES; ++i) Serv_Print_Line("\n");
}

void PRN_Local_Part_Cut() {
  const u8 cut[2] = {ESC, 'm'};
  Serv_Print_Data(cut, sizeof cut);
}

void PRN_Local_Full_Cut() {
  const u8 cut[2] = {ESC, 'i'};
  Serv_Print_Data(cut, sizeof cut);
}

void Serv_Print_Line(const char* text) {
  if (internal_printer())
    PRN_Print(text);
  else
    com2_text(text);
}

// Goes to the internal printer even when its type is 0, with no change to COM2. It counts calls,
// not line feeds or successful jobs, so a text should hold one line for the count to be right.
void Serv_Print_wCount(const char* text) {
  PRN_Print(text);
  ++serv_line_count;
}

void Serv_PrintDisplay_Line(const char* text) {
  Serv_Print_Line(text);
  // The screen copy loses its trailing line feeds; the printed text has already gone out
  // unchanged.
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  DSC_Write_Line(line.c_str());
}

void Serv_Print_Logo(int n) {
  PRN_Print_Logo_Graf(n);
  PRN_Print_Logo_Graf_Invers(n);
}

void Serv_Test_Cutter() {
  const u8 type = PRN_Get_Type_Printer();
  if (type != PRN_CAPD247 && type != PRN_CAPD347) return;
  const u8 zero = 0;
  DEB_Do_Cmd('L', 'W', &zero, 1);
}

const char* PRN_Get_Type_String() {
  const u8 type = PRN_Get_Type_Printer();
  // The reference matters: the returned pointer leads into the static table and stays valid, while
  // a name in a loop copy would be gone after the return.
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
  // Stores the type the board answered with, which need not be the one asked for. Later calls of
  // PRN_Get_Type_Printer then see it without reading the block again.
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

int PRN_Print_Logo_Graf_Double(int n) {
  // The same command as the normal print; the logo number is shifted into another range to choose
  // the form. For logo 1 the last byte is '1' (49) normal, 113 double size and 129 inverted.
  const u8 command[3] = {LOGO_ESC, LOGO_PRINT, static_cast<u8>(112 + n)};
  return PRN_Print_ESCP(command, sizeof command);
}

int PRN_Print_Logo_Graf_Invers(int n) {
  const u8 command[3] = {LOGO_ESC, LOGO_PRINT, static_cast<u8>(128 + n)};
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
  // The count must be smaller than `size`, not equal to it: a line of 72 bytes needs a buffer of
  // at least 73. On failure `out` keeps its old contents, since the answer is collected in a local
  // buffer.
  if (got == 0 || got >= size) return 0;
  std::memcpy(out, answer, got);
  return got;
}

}  // namespace dvs
