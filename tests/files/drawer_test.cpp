// Cash drawers and prompted numbers on the factory files: the factory records, the declared
// amount in both record forms, the opening and kicking of the drawers, the drawer key
// through the dispatcher, prompted numbers stored and printed again, and card masking.
#include "app/files/drawer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "sim/lib/pty.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"
#include "tests/support/tx_ring.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, DEPT_1 = 5001;
constexpr u32 DRAWER_BASE = 21214, DRAWER_SIZE = 37, DRAWER_TOTALS = 21;  // the factory file
constexpr u32 CURR_BASE = 22058, CURR_SIZE = 44;
const std::string KICK_0 = "\x1bp0\x19\x64", KICK_1 = "\x1bp1\x19\x64";

std::string Text(u32 at, std::size_t n) {
  std::string s(n, '\0');
  DataOffset = at;
  ReadData(s.data(), static_cast<u16>(n));
  return s;
}

Lines operator_lines;
void trace(int output, const char* l1, const char*) {
  if (output == 1 && l1 != nullptr) operator_lines.emplace_back(l1);
}

class Drawers : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitDrawer();
    InitCurr();
    JCT_Drawer1.store(0);
    JCT_Drawer2.store(0);
    operator_lines.clear();
    OutPutTrace = trace;
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    ResetTxdBuf(1);
    SaleMemories::TearDown();
  }
  static void Function(u8 n, u16 word) {
    WM_DrawerNo.set(n);
    ASSERT_EQ(ReadDrawer(), 1);
    WM_DrawerStatus.set(word);
    ASSERT_EQ(WriteDrawer(), 1);
  }
  static void Key(const std::string& typed, u16 code) {
    for (char c : typed) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
    KeyCode.set(code);
    ProcessKey();
  }
  // Types a text of any characters into the entry.
  static void Entry(const std::string& text) {
    ClearEntry();
    for (char c : text) ASSERT_EQ(KeyToE_Buf(static_cast<u8>(c)), 1);
  }
  static std::string Opened() {
    std::string s;
    if (JCT_Drawer1.exchange(0) != 0) s += "1";
    if (JCT_Drawer2.exchange(0) != 0) s += "2";
    return s;
  }
  // The first-period counter and amount of drawer n.
  static std::string Totals(int n) {
    WM_CntWidth.set(AM_PeriodWidths[0]);
    WM_QtyWidth.set(AM_PeriodWidths[1]);
    WM_AmtWidth.set(AM_PeriodWidths[2]);
    DataOffset = DRAWER_BASE + DRAWER_SIZE * static_cast<u32>(n - 1) + DRAWER_TOTALS;
    TotalBlock b;
    ReadTotal(5, b);
    Bcd c = b.field[TOT_COUNTER];
    c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
    return str(c) + " " + str(b.field[TOT_AMOUNT]);
  }
};

TEST_F(Drawers, FactoryRecordsAndDescriptors) {
  EXPECT_EQ(Text(DRAWER_BASE, 9), std::string("Drawer 1\0", 9));
  EXPECT_EQ(Text(DRAWER_BASE + 7 * DRAWER_SIZE, 9), std::string("Drawer 8\0", 9));
  EXPECT_EQ(Text(CURR_BASE, 9), std::string("FCurr  1\0", 9));
  EXPECT_EQ(Text(CURR_BASE + 3 * CURR_SIZE, 9), std::string("FCurr  4\0", 9));
  WM_DrawerNo.set(2);
  ASSERT_EQ(ReadDrawer(), 1);
  EXPECT_EQ(WM_DrawerRouting.get(), 0x807F);
  EXPECT_EQ(WM_DrawerStatus.get(), 0);
  EXPECT_EQ(CheckRecordFiles(), 0);
  // A record that keeps a declared amount no longer fits before the factory totals.
  AM_DrawerOptions.set(DRAWER_OPT_DECLARED);
  EXPECT_EQ(CheckRecordFiles(), 1);
  EXPECT_EQ(ReadDrawer(), 0);
}

// The declared amount: none without the option; a u32 in the binary record form, 8 digit
// bytes behind the currency link in the Bcd form; the totals behind it stay.
TEST_F(Drawers, TheDeclaredAmountInBothRecordForms) {
  // Six drawers of 45 bytes: the fields, the largest declared amount, the totals at 29.
  AM_DrawerCount.set(6);
  StoreLe<u32>(AM + AM_DESC_DRAWERS + DESC_RECSIZE, 45);
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_DRAWERS + DESC_TOTALS, 29);
  AmChanged();
  InitDrawer();
  WM_DrawerNo.set(3);
  const u32 record = DRAWER_BASE + 2 * 45;
  Bcd got = num("7");
  ASSERT_EQ(GetAmtDeclared(0, got), 1);
  EXPECT_EQ(str(got), "0");
  Bcd amount = num("12345");
  const std::string behind = Text(record + 21, 8);
  ASSERT_EQ(GetAmtDeclared(1, amount), 1);
  EXPECT_EQ(Text(record + 21, 8), behind);  // nothing kept without the option

  AM_DrawerOptions.set(DRAWER_OPT_DECLARED);
  ASSERT_EQ(GetAmtDeclared(1, amount), 1);
  EXPECT_EQ(Text(record + 21, 4), std::string("\x39\x30\0\0", 4));  // 12345 as a u32
  got = ZERO;
  ASSERT_EQ(GetAmtDeclared(0, got), 1);
  EXPECT_EQ(str(got), "12345");
  EXPECT_EQ(std::string(WM_DrawerName.text()), "Drawer 3");

  AM_NumFormat.set(NUMFORMAT_BCD_RECORDS);
  StoreBcd(WM_ItemAmount, num("500"));
  ASSERT_EQ(AddDrawerTotal(), 4);
  amount = num("9876543210.00");
  ASSERT_EQ(GetAmtDeclared(1, amount), 1);
  EXPECT_EQ(Text(record + 21, 8), std::string("\x10\x32\x54\x76\x98\0\0\0", 8));
  got = ZERO;
  ASSERT_EQ(GetAmtDeclared(0, got), 1);
  EXPECT_EQ(str(got), "9876543210");
  DataOffset = record + 29;
  WM_CntWidth.set(AM_PeriodWidths[0]);
  WM_QtyWidth.set(AM_PeriodWidths[1]);
  WM_AmtWidth.set(AM_PeriodWidths[2]);
  TotalBlock b;
  ReadTotal(5, b);
  EXPECT_EQ(str(b.field[TOT_AMOUNT]), "500");
  EXPECT_EQ(std::string(WM_DrawerName.text()), "Drawer 3");
}

// Which drawers open on the board and which are kicked through a receipt printer on port 1
// (a line that is off line keeps the bytes in its ring).
TEST_F(Drawers, DrawerOpen) {
  SimPty port1 = OpenSimPty("/dev/ttyS0");
  ASSERT_GE(port1.master, 0);
  SetSimPtyOnLine(port1, false);
  ASSERT_EQ(HW_SerialPort(0, 0), 1);
  AM_ClerkCount.set(LoadLe<u16>(DefApp + AM_DESC_CLERKS));
  InitClerk();
  WM_ClerkNo.set(1);
  struct Case {
    const char* what;
    u16 mask;
    std::vector<int> options;
    u8 port;
    u16 clerk;
    std::string opened, kicked;
  };
  const Case cases[] = {
      {"drawer 1", 0x41, {}, 1, 0, "1", ""},
      {"both", 3, {}, 1, 0, "12", ""},
      {"none", 0x40, {OPT_DRAWER_KICK}, 1, 0, "", ""},
      {"kicked too", 3, {OPT_DRAWER_KICK}, 1, 0, "12", KICK_0 + KICK_1},
      {"no kick on the internal printer", 1, {OPT_DRAWER_KICK}, 0, 0, "1", ""},
      {"both as one kick", 3, {OPT_DRAWERS_AS_ONE}, 1, 0, "", KICK_0},
      {"one of two as one", 2, {OPT_DRAWERS_AS_ONE, OPT_DRAWER_KICK}, 1, 0, "2", KICK_1},
      {"the clerk may open drawer 1", 3, {OPT_CLERK_DRAWERS}, 1, 1, "1", ""},
      {"the clerk may not open drawer 2", 2, {OPT_CLERK_DRAWERS, OPT_DRAWER_KICK}, 1, 1, "", ""},
      {"the clerk may open none", 3, {OPT_CLERK_DRAWERS}, 1, 0, "", ""},
      {"the clerk's bits without the option", 2, {}, 1, 1, "2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int o : {OPT_CLERK_DRAWERS, OPT_DRAWER_KICK, OPT_DRAWERS_AS_ONE}) SetOption(o, false);
    for (int o : c.options) SetOption(o, true);
    SetParam(P_RECEIPT_PORT, c.port);
    ASSERT_EQ(ReadClerk(), 1);
    WM_ClerkStatus.set(c.clerk);
    ASSERT_EQ(WriteClerk(), 1);
    DrawerOpen(c.mask);
    EXPECT_EQ(Opened(), c.opened);
    EXPECT_EQ(TakeTxRing(1), c.kicked);
  }
  HW_SerialPort(1, 0);
  CloseSimPty(port1);
}

// The drawer key: unprogrammed drawers and numbers beyond the file are error 6; a no-sale
// opens and counts; a no-sale ticket prints the name and stores its record; a ticket is
// refused inside a sale; a manager drawer needs a manager.
TEST_F(Drawers, TheDrawerKey) {
  Function(2, 0x0001);
  Function(3, 0x0041);
  Function(4, 0x0102);
  Function(5, 0x0004);  // no function bit
  struct Case {
    const char* what;
    bool sale;
    std::string typed;
    u16 key;
    u16 error;
    std::string opened, printed;
  };
  const Case cases[] = {
      {"not programmed", false, "", 801, ERR_INVALID_FUNCTION, "", ""},
      {"no function bit", false, "", 805, ERR_INVALID_FUNCTION, "", ""},
      {"beyond the count", false, "", 809, ERR_INVALID_FUNCTION, "", ""},
      {"258 is no drawer 2", false, "258", 800, ERR_INVALID_FUNCTION, "", ""},
      {"no-sale", false, "", 802, 0, "1", ""},
      {"by the entered number", false, "2", 800, 0, "1", ""},
      {"no-sale inside a sale", true, "", 802, 0, "1", ""},
      {"no-sale ticket", false, "", 803, 0, "1", "Drawer 3"},
      {"ticket inside a sale", true, "", 803, ERR_STILL_IN_TRANS, "", ""},
      {"manager drawer", false, "", 804, ERR_MANAGER, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sale) Key("300", DEPT_1);
    SpooledText();
    Opened();
    Key(c.typed, c.key);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(Opened(), c.opened);
    const Lines printed = SpooledText();
    bool found = false;
    for (const std::string& l : printed) found = found || l.find("Drawer") != std::string::npos;
    EXPECT_EQ(found, !c.printed.empty()) << ::testing::PrintToString(printed);
    if (!c.printed.empty()) {
      EXPECT_EQ(WM_TransState.get(), 0);
      EXPECT_EQ(TRecCode(TBufRecord(3)), c.key);
      bool named = false;
      for (const std::string& l : printed) named = named || l.find(c.printed) != std::string::npos;
      EXPECT_TRUE(named) << ::testing::PrintToString(printed);
    }
    Key("", CLEAR);
    WM_TransState.set(0);
  }
  // Each opening counted once with amount 1 (the no-sale ticket too).
  EXPECT_EQ(Totals(2), "3 3");
  EXPECT_EQ(Totals(3), "1 1");
  EXPECT_EQ(Totals(1), "0 0");
}

// Prompted numbers: digits alone in one record, anything else in chains of 8 characters;
// a 64-character entry keeps 44; each prints the same line again from the buffer; a line
// wider than the receipt goes on in a second line.
TEST_F(Drawers, PromptedNumbersAreStoredAndPrintedAgain) {
  struct Case {
    std::string entry;
    std::vector<u8> heads;
    std::string number;
  };
  const std::string long64(64, 'N');
  const Case cases[] = {
      {"0012345", {7}, "0012345"},
      {"1234567890123456", {16}, "1234567890123456"},
      {"12345678901234567", {0x91, 0x40, 0x40}, "12345678901234567"},
      {"ABCDEFGHIJ1234567890", {0x94, 0x40, 0x40}, "ABCDEFGHIJ1234567890"},
      {long64, {0xAC, 0x40, 0x40, 0x40, 0x40, 0x40}, std::string(44, 'N')},
  };
  WM_DrawerNo.set(1);
  ReadDrawer();
  PrinterSelection.set(PRN_RECEIPT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    Entry(c.entry);
    ASSERT_EQ(ProcessDNumber(0, 801), 1);
    ASSERT_EQ(WM_TBufCount.get(), TBUF_FIRST_ITEM + c.heads.size());
    for (std::size_t i = 0; i < c.heads.size(); ++i) {
      const u8* rec = TBufRecord(static_cast<int>(TBUF_FIRST_ITEM + i));
      EXPECT_EQ(TRecCode(rec), 801);
      EXPECT_EQ(rec[2], c.heads[i]) << i;
    }
    const Lines first = SpooledText();
    ASSERT_FALSE(first.empty());
    const std::string line = "Drawer 1 " + c.number;
    EXPECT_EQ(first[0].substr(first[0].find('D')),
              line.substr(0, first[0].size() - first[0].find('D')));
    std::string joined;
    for (const std::string& l : first) joined += l.substr(l.find_first_not_of(' '));
    EXPECT_EQ(joined, line);
    ASSERT_EQ(ProcessDNumber(1, TBUF_FIRST_ITEM), 1);
    EXPECT_EQ(SpooledText(), first);
    for (std::size_t i = 1; i < c.heads.size(); ++i) {
      ProcessDNumber(1, static_cast<u16>(TBUF_FIRST_ITEM + i));  // a continuation: nothing
      EXPECT_TRUE(SpooledText().empty());
    }
  }
  EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT);
  // A chain that the buffer cannot hold whole is not stored at all.
  WM_TBufCount.set(TBUF_CAPACITY - 2);
  Entry("ABCDEFGHIJ1234567890");
  ProcessDNumber(0, 801);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_TBUF_FULL);
  EXPECT_EQ(WM_TBufCount.get(), TBUF_CAPACITY - 2);
  EXPECT_TRUE(SpooledText().empty());
}

// A drawer of prompted numbers: the key asks for the number, the next entry and key store
// it on a ticket behind the drawer's name.
TEST_F(Drawers, TheNumberDrawer) {
  Function(1, 0x0010);
  Key("", 801);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  EXPECT_EQ(WM_AsciiMode.get() & 1, 1);
  ASSERT_FALSE(operator_lines.empty());
  EXPECT_EQ(operator_lines.back().substr(0, 8), "Drawer 1");
  Entry("4711");
  KeyCode.set(801);
  ProcessKey();
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  EXPECT_EQ(WM_AsciiMode.get() & 1, 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(TRecCode(TBufRecord(WM_TBufCount.get() - 1)), 801);
  bool printed = false;
  for (const std::string& l : SpooledText())
    printed = printed || l.find("Drawer 1 4711") != std::string::npos;
  EXPECT_TRUE(printed);
  Entry(std::string(33, '1'));
  KeyCode.set(801);
  ProcessKey();
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_ENTRY);
}

// Card numbers of records 84 hide their first 12 characters for the types that ask for it,
// the 5 from the 12th on for all others, and never write past a shorter number.
TEST_F(Drawers, CardNumbersAreMasked) {
  struct Case {
    int eft;
    std::string number, masked;
  };
  const Case cases[] = {
      {81, "4111111111111111", "xxxxxxxxxxxx1111"},
      {33, "41111111111", "xxxxxxxxxxx"},
      {87, "1234", "xxxx"},
      {1, "4111111111111111", "41111111111xxxxx"},
      {1, "411111111111111", "41111111111xxxx"},
      {1, "41111111111", "41111111111"},
      {50, "4111111111111111111", "41111111111xxxxx111"},
  };
  PrinterSelection.set(PRN_RECEIPT);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.eft) + " " + c.number);
    std::string text = c.number + "#";
    MaskCardNumber(text.data(), static_cast<int>(c.number.size()), c.eft);
    EXPECT_EQ(text, c.masked + "#");
    SetParam(P_EFT_TYPE, static_cast<u8>(c.eft));
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    Entry(c.number);
    ProcessDNumber(0, 84);
    const Lines lines = SpooledText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find_first_not_of(' ')), c.masked);
  }
}

}  // namespace
