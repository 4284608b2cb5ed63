// The printer layer of the hardware test without a board: characters per line by mechanism,
// and the text form in which the test print-outs go to COM2 when the board has no printer.
#include <gtest/gtest.h>

#include <string>

#include "service/drv_lib.h"
#include "service/dv_printer.h"
#include "tests/service/port_line.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;

TEST(PrinterLayer, CharactersPerLineByMechanism) {
  const struct {
    u8 type;
    int chars;
  } cases[] = {{0, 42},  {1, 42},  {8, 36},   {19, 18},  {20, 27},  {32, 36},  {80, 27},
               {96, 24}, {99, 18}, {100, 27}, {101, 36}, {104, 27}, {105, 36}, {106, 42},
               {200, 42}};
  for (const auto& c : cases) {
    DBG_InfoBlock[11] = c.type;
    EXPECT_EQ(PRN_Get_Param_Printer(), c.chars) << int(c.type);
  }
  DBG_InfoBlock[11] = 0;
}

TEST(PrinterLayer, WithoutPrinterLinesGoToCom2WithCrLf) {
  TempRoot root;
  DBG_InfoBlock[11] = 0;
  const struct {
    const char* text;
    std::string sent;
  } cases[] = {
      {"Serial:   00000001", "Serial:   00000001\r\n"},
      {"two\nlines\n", "two\r\nlines\r\n"},
      {"\n", "\r\n"},
      {"", "\r\n"},
  };
  for (const auto& c : cases) {
    PortLine line(comport2, 0, 1, "/dev/ttyO1");
    ASSERT_TRUE(line.opened());
    Serv_Print_Line(c.text);
    const Bytes sent = line.Sent();
    EXPECT_EQ(std::string(sent.begin(), sent.end()), c.sent) << c.text;
  }
}

}  // namespace
