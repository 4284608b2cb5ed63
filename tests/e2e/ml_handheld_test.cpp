// ML handhelds in the running register: sim/mlsim as the base station with handhelds 2-17
// (P113 = 2) on serial port 3 (/dev/ttyS2, P101 = 3), PLU 1 at 2,50 and PLU 2 at 1,50 in
// department 1, whose items go to kitchen printer 1 (type 12, sim/serialprinter on port 4,
// /dev/ttyS3), the factory's 15 clerks and 100 tables, balance function 4 (the bill) printing
// bills. The register polls the base, fetches each handheld's request and answers it; the
// frames it sent to a handheld are read back from the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/files/clerk.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/handheld_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
struct Frame {
  int command = -1;
  Bytes data;
};
constexpr u16 PLU_1 = 10001, CASH = 701, MULTIPLY = 2, LOCK_MODE = 10, TYPE = 19,
              VOID_LINE = 1101;
constexpr int ERROR = 128, SIGN_ON = 129, CODE = 130, OPEN = 131, CLOSE = 132, TRANSFER = 135,
              STATUS = 142, INVOICE = 146, ITEMS = 150, TOTALS = 156, ACK = 167,
              BALANCE = 176, TEXT = 181, LEVELS = 204, FRAME = 205, ORDER_REQUEST = 220;

class MlHandhelds : public HandheldRegister {
 protected:
  void Run(const std::function<void()>& settings = {},
           const std::function<void()>& sim_ready = {}) {
    StartHandheld(2, "mlsim", settings, sim_ready, {MULTIPLY, LOCK_MODE, TYPE, VOID_LINE});
  }
  // Balance function n (of `count` functions) made of type `type` in the files, for sim_ready.
  void BalanceFunction(u8 n, u16 type) {
    LoadSavedMemories(root_);
    WM_BalFNo.set(n);
    ASSERT_NE(ReadBalF(), 0);
    WM_BalFFuncType.set(type);
    ASSERT_NE(WriteBalF(), 0);
    std::ofstream(DataFile(), std::ios::binary)
        .write(reinterpret_cast<const char*>(MemPtr), DATA_MEM_SIZE);
    DataMemoryFree();
  }
  void BalanceFunctions(u16 count) {
    PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_BalFCount.offset, LeBytes(count, 2));
  }
  // The open tables the handheld's clerk sees (156, an empty answer first, then the list):
  // {table, amount} pairs; {0, 0} alone when the answers were not so.
  std::vector<std::pair<u32, u32>> OpenTables() {
    const std::vector<Frame> f = Ask("balance 2", 2);
    if (Commands(f) != std::vector<int>{TOTALS, TOTALS} || !f[0].data.empty()) return {{0, 0}};
    std::vector<std::pair<u32, u32>> out;
    for (std::size_t at = 0; at + 6 <= f[1].data.size(); at += 6)
      out.emplace_back(LeValue(f[1].data, at, 2), LeValue(f[1].data, at + 2, 4));
    return out;
  }
  // Every frame the register sent to handheld 2.
  std::vector<Frame> Frames() {
    std::vector<Frame> out;
    std::istringstream in(Sim("frames 2"));
    for (std::string line; std::getline(in, line);) {
      Frame f;
      const std::size_t space = line.find(' ');
      f.command = std::stoi(line.substr(0, space));
      if (space != std::string::npos) ParseHex(line.substr(space + 1), f.data);
      out.push_back(f);
    }
    return out;
  }
  // Sends `command` and waits until the register has sent `count` more frames to handheld 2;
  // those frames.
  std::vector<Frame> Ask(const std::string& command, std::size_t count) {
    const std::size_t before = Frames().size();
    EXPECT_EQ(Sim(command), "ok");
    std::vector<Frame> all;
    if (!WaitFor([&] { return (all = Frames()).size() >= before + count; }, TIMEOUT_MS)) return {};
    return std::vector<Frame>(all.begin() + static_cast<long>(before), all.end());
  }
  static std::vector<int> Commands(const std::vector<Frame>& frames) {
    std::vector<int> out;
    for (const Frame& f : frames) out.push_back(f.command);
    return out;
  }
  // The item records of a list answer (150): {number, quantity, unit price}.
  static std::vector<std::vector<u32>> Items(const Frame& f) {
    std::vector<std::vector<u32>> out;
    for (std::size_t at = 1; at + 10 <= f.data.size(); at += 10)
      out.push_back({LeValue(f.data, at, 2), LeValue(f.data, at + 2, 2), LeValue(f.data, at + 4, 2)});
    return out;
  }
  // The error answer's text.
  static std::string ErrorText(const Frame& f) {
    if (f.command != ERROR || f.data.size() < 2 || f.data[1] == 0) return "";
    return std::string(f.data.begin() + 2, f.data.begin() + 2 + f.data[1] - 1);
  }
  // The items of `table` as the handheld's balance request lists them.
  // (The list and the balance answer 176, or an error alone.)
  std::vector<std::vector<u32>> TableItems(int table) {
    const std::size_t before = Frames().size();
    const std::vector<Frame> f = Ask("balance 2 " + std::to_string(table), 1);
    if (f.empty() || f[0].command != ITEMS) return {};
    EXPECT_TRUE(WaitFor([&] { return Frames().size() >= before + 2; }, TIMEOUT_MS));
    EXPECT_EQ(Frames().at(before + 1).command, BALANCE);
    return Items(f[0]);
  }
  std::string Log() {
    return jpos_->Log() + "\n--- base ---\n" + Sim("state") + "\n" +
           ReadFileText(root_.path() / "sim/mlsim-ttyS2.txt") + "\n--- printer ---\n" +
           ReadFileText(root_.path() / "sim/printer.txt") + "\n--- kitchen ---\n" + KitchenText();
  }
  // The register's polls seen by the base.
  unsigned long Polls() { return std::stoul(SimStateLines(Sim("state"))["polls"]); }
  void SignOn(int clerk) {
    const std::vector<Frame> f = Ask("signon 2 " + std::to_string(clerk), 1);
    ASSERT_EQ(Commands(f), std::vector<int>{SIGN_ON}) << Log();
  }
};

// A handheld's evening: clerk 3 signs on and gets its name; table 12 opens with an empty
// item list; the order (PLU 1 twice, PLU 2 with modifier 5) is answered, read part by part
// and booked under clerk 3 with a kitchen ticket; the table's list shows it; the bill
// request prints the bill and pays the table in cash.
TEST_F(MlHandhelds, ATableIsOrderedAndPaid) {
  Run();
  std::vector<Frame> f = Ask("signon 2 3", 1);
  ASSERT_EQ(Commands(f), std::vector<int>{SIGN_ON}) << Log();
  const Bytes& d = f[0].data;
  ASSERT_GE(d.size(), 6u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(LeValue(d, 2, 2), 194u + 3 * 256);
  const std::string name(d.begin() + 5, d.begin() + 5 + d[4]);
  EXPECT_EQ(name, "Clerk  3") << Log();
  EXPECT_EQ(d.at(8 + d[4]), 3);

  f = Ask("open 2 12", 2);
  ASSERT_EQ(Commands(f), (std::vector<int>{OPEN, ITEMS})) << Log();
  EXPECT_EQ(f[1].data, Bytes{0});

  f = Ask("order 2 12 1*200 2*100+5", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  EXPECT_EQ(f[1].data, (Bytes{0, 0, 15, 0}));
  ASSERT_TRUE(WaitFor([&] { return KitchenText().find("PLU2") != std::string::npos; }, TIMEOUT_MS))
      << Log();
  const auto items = TableItems(12);
  ASSERT_EQ(items.size(), 3u) << Log();
  EXPECT_EQ(items[0], (std::vector<u32>{1, 200, 250})) << Log();
  EXPECT_EQ(items[1], (std::vector<u32>{2, 100, 150})) << Log();
  EXPECT_EQ(items[2][0], 1905u) << Log();
  std::string kitchen;  // runs of blanks made one
  for (char c : KitchenText())
    if (c != ' ' || kitchen.empty() || kitchen.back() != ' ') kitchen += c;
  EXPECT_NE(kitchen.find("Clerk 3"), std::string::npos) << Log();
  EXPECT_NE(kitchen.find("PLU1"), std::string::npos) << Log();
  EXPECT_TRUE(WaitForPrinted(root_, "Clerk  3", TIMEOUT_MS)) << Log();

  f = Ask("invoice 2 12 0", 1);
  ASSERT_EQ(Commands(f), std::vector<int>{INVOICE}) << Log();
  EXPECT_EQ(f[0].data.size(), 11u);
  EXPECT_EQ(LeValue(f[0].data, 1, 4), 650u + items[2][2] * items[2][1] / 100) << Log();
  std::string paid;
  for (const auto& l : PrintedUpTo("Tender 1")) paid += l + "\n";
  EXPECT_NE(paid.find("PLU1"), std::string::npos) << paid;
  // The table is paid and closed: its balance is refused as not open.
  f = Ask("balance 2 12", 1);
  ASSERT_EQ(Commands(f), (std::vector<int>{ERROR})) << Log();
  EXPECT_EQ(ErrorText(f[0]), "Balance   Not Open");
}

// The order records' flags: a record without the book flag is only shown on the handheld and
// books nothing; one priced from a level of the PLU books in void mode at that level's price.
// Table 12 holds PLU 1 twice; an order of PLU 1 at level 1 and PLU 2 not booked leaves PLU 1
// once; PLU 2 at level 1, which the table does not hold, is refused as the void key refuses it.
TEST_F(MlHandhelds, OrderRecordsBookByTheirFlags) {
  Run();
  SignOn(3);
  std::vector<Frame> f = Ask("order 2 12 1*200", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  std::vector<std::vector<u32>> items;
  ASSERT_TRUE(WaitFor([&] { return (items = TableItems(12)).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(items[0], (std::vector<u32>{1, 200, 250})) << Log();
  f = Ask("order 2 12 1*100@1 2*100!", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        return TableItems(12) == std::vector<std::vector<u32>>{{1, 100, 250}};
      },
      TIMEOUT_MS))
      << Log();
  f = Ask("order 2 12 2*100@1 1*100", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        return TableItems(12) == std::vector<std::vector<u32>>{{1, 200, 250}};
      },
      TIMEOUT_MS))
      << Log();
}

// A void from the handheld (a record priced from a level books in void mode) prints and books
// the correction of the handheld's void mode (correction 3), whichever correction was read
// last: after the operator's line void (correction 1), table 31 gets two PLU 2 and one is
// voided; the ticket names correction 3 over "-1 PLU2", and correction 3 holds its -1,50.
TEST_F(MlHandhelds, AVoidPrintsAndBooksTheVoidModesCorrection) {
  Run();
  SignOn(3);
  ASSERT_TRUE(SaleWithALineVoid()) << Log();
  std::vector<Frame> f = Ask("order 2 31 2*200", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(31).size() == 1; }, TIMEOUT_MS)) << Log();
  f = Ask("order 2 31 2*100@1", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        return TableItems(31) == std::vector<std::vector<u32>>{{2, 100, 150}};
      },
      TIMEOUT_MS))
      << Log();
  ASSERT_TRUE(WaitForPrinted(root_, "-1,50", TIMEOUT_MS)) << Log();
  ExpectVoidUnder("-1 PLU2", 3, "-150");
}

// The register is busy with the operator's sale: the close waits (several polls go by
// without its answer) until the sale has been idle for 6 seconds; then the sale is closed,
// the close answered and the order booked.
TEST_F(MlHandhelds, ACloseWaitsForTheIdleRegister) {
  // (The drawer the closed sale opens stays open: the table may still be opened.)
  Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); });
  SignOn(3);
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(WaitForPrinted(root_, "2,50", TIMEOUT_MS)) << Log();
  const std::size_t before = Frames().size();
  ASSERT_EQ(Sim("order 2 12 2*100"), "ok");
  const unsigned long polls = Polls();
  ASSERT_TRUE(WaitFor([&] { return Polls() >= polls + 4; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Frames().size(), before) << Log();
  ASSERT_TRUE(WaitFor([&] { return Frames().size() >= before + 3; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Commands(Frames()).at(before), CLOSE);
  ASSERT_TRUE(WaitFor([&] { return TableItems(12).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(TableItems(12)[0], (std::vector<u32>{2, 100, 150})) << Log();
}

// With option 294 the operator's sale is parked for the handheld's close and comes back:
// the operator pays his own item alone.
TEST_F(MlHandhelds, AParkedSaleComesBack) {
  Run([&] { SetFileOption(root_, OPT_HANDHELD_PARKS); });
  SignOn(3);
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(WaitForPrinted(root_, "2,50", TIMEOUT_MS)) << Log();
  const std::vector<Frame> f = Ask("order 2 12 2*100", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(12).size() == 1; }, TIMEOUT_MS)) << Log();
  keys_->Keys("", {CASH});
  std::string text;
  for (const auto& l : PrintedUpTo("Tender 1")) text += l + "\n";
  EXPECT_NE(text.find("Tender 1         2,50"), std::string::npos) << text << Log();
}

// Clerk codes on (secret codes in the clerk records, 12-character names so that 15 records
// keep their room): the last clerk of 15 passes its code 1234, a wrong code gets 2; a clerk
// past the count gets 1 at its sign-on.
TEST_F(MlHandhelds, ClerkCodesAreChecked) {
  constexpr u32 CLERK_BASE = 20542, RECORD = 18, NAME = 12;
  Run(
      [&] {
        PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_DESC_CLERKS + SDESC_NAMELEN, {NAME});
        PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_ClerkOption.offset, {CLERK_OPT_SECRET});
      },
      [&] { PatchFile(DataFile(), CLERK_BASE + RECORD * 14 + NAME + 2, LeBytes(0x1234, 4)); });
  std::vector<Frame> f = Ask("signon 2 15 1234", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{SIGN_ON, SIGN_ON, CODE})) << Log();
  EXPECT_EQ(f[0].data.at(0), 2);  // a code is asked for
  EXPECT_EQ(f[1].data.at(0), 0);
  EXPECT_EQ(f[1].data.at(8 + f[1].data.at(4)), 15);
  EXPECT_EQ(f[2].data, Bytes{0});
  f = Ask("signon 2 15 4321", 2);
  ASSERT_EQ(Commands(f), (std::vector<int>{SIGN_ON, CODE})) << Log();
  EXPECT_EQ(f[1].data, Bytes{2});
  f = Ask("signon 2 16", 1);
  EXPECT_EQ(f.at(0).data.at(0), 1);
}

// A PLU block of 2000 bytes goes out as a first frame of 923 block bytes and two parts of 933
// and 144, each asked for by the handheld; the base finds the block's check value right.
TEST_F(MlHandhelds, ALongBlockGoesOutInParts) {
  Run();
  SignOn(3);
  // The records of PLUs 1-150 as one block (its parts on request), to learn their sizes.
  std::string numbers;
  for (int n = 1; n <= 150; ++n) numbers += " " + std::to_string(n);
  const auto blocks = [&] {
    std::vector<std::string> out;
    std::istringstream in(Sim("blocks"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  ASSERT_EQ(Sim("plublock 2" + numbers), "ok");
  ASSERT_TRUE(WaitFor([&] { return blocks().size() == 1; }, TIMEOUT_MS)) << Log();
  Bytes block;
  ParseHex(blocks()[0].substr(blocks()[0].find("data=") + 5), block);
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < block.size() && sizes.size() < 150;) {
    const std::size_t start = at;
    at += 2 + 2 * std::size_t{block[at] == 1 ? block[at + 1] : 0u};
    while (at < block.size() && block[at] != 0) ++at;
    const u8 kind = block.at(++at);
    at += 1 + (kind == 65 ? 0 : kind >= 128 ? 3u * (kind - 128) : 2u * (kind - 64));
    sizes.push_back(at - start);
  }
  ASSERT_EQ(sizes.size(), 150u) << blocks()[0];
  // PLUs 1-k and numbers past the PLU file (4 bytes each) to 1999 or 2000 bytes.
  std::size_t k = sizes.size(), sum = 0;
  for (std::size_t s : sizes) sum += s;
  while (k > 0 && (sum > 2000 || (2000 - sum) % 4 > 1 || k + (2000 - sum) / 4 > 255))
    sum -= sizes[--k];
  ASSERT_GT(k, 0u);
  numbers.clear();
  for (std::size_t n = 1; n <= k; ++n) numbers += " " + std::to_string(n);
  for (std::size_t p = 0; p < (2000 - sum) / 4; ++p) numbers += " 1899";
  ASSERT_EQ(Sim("plublock 2" + numbers), "ok");
  ASSERT_TRUE(WaitFor([&] { return blocks().size() == 2; }, TIMEOUT_MS)) << Log();
  const std::string verdict = blocks()[1].substr(0, blocks()[1].find(" data="));
  EXPECT_EQ(verdict, "cmd=203 length=2000 parts=923,933,144 bcc=ok") << Log();
  std::vector<int> parts;
  for (const Frame& f : Frames())
    if (f.command == 144) parts.push_back(f.data.at(0));
  EXPECT_EQ(parts, (std::vector<int>{1, 2, 1, 2})) << Log();
}

// Table 12 moves onto table 20 (135 answer): its item is there, table 12 is free.
TEST_F(MlHandhelds, ATableMovesOntoAnother) {
  // Balance function 7, whose record the handheld's transfer stores, transfers tables.
  Run([&] { BalanceFunctions(8); }, [&] { BalanceFunction(7, BFT_TRANSFER); });
  SignOn(3);
  ASSERT_EQ(Commands(Ask("order 2 12 2*100", 3)),
            (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(12).size() == 1; }, TIMEOUT_MS)) << Log();
  const std::vector<Frame> f = Ask("transfer 2 12 20", 1);
  ASSERT_EQ(Commands(f), std::vector<int>{TRANSFER}) << Log();
  EXPECT_EQ(TableItems(20), (std::vector<std::vector<u32>>{{2, 100, 150}})) << Log();
  EXPECT_EQ(TableItems(12).size(), 0u) << Log();
}

// Bad input: a frame with a wrong sum is not taken (the handheld's next request is), a frame
// longer than 949 bytes is refused, an unknown command gets error 6, and an order announcing
// more records than it sends books only those sent, not what an earlier order left in the
// register's store.
TEST_F(MlHandhelds, BadFramesAreRefused) {
  Run();
  SignOn(3);
  ASSERT_EQ(Commands(Ask("order 2 30 1*100 1*100 1*100", 3)),
            (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(30).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(TableItems(30)[0], (std::vector<u32>{1, 300, 250})) << Log();
  ASSERT_EQ(Sim("announce 5"), "ok");
  ASSERT_EQ(Commands(Ask("order 2 31 2*100", 3)),
            (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(31).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(TableItems(31), (std::vector<std::vector<u32>>{{2, 100, 150}})) << Log();

  const std::size_t before = Frames().size();
  ASSERT_EQ(Sim("long 2 1000"), "ok");
  ASSERT_EQ(Sim("send 2 99"), "ok");
  ASSERT_TRUE(WaitFor([&] { return Frames().size() > before; }, TIMEOUT_MS)) << Log();
  std::vector<Frame> f = Frames();
  ASSERT_EQ(f.size(), before + 1) << Log();
  EXPECT_EQ(ErrorText(f.back()), "Invalid   Function");

  // The request with a wrong sum is lost; the next one is answered.
  ASSERT_EQ(Sim("badsum"), "ok");
  ASSERT_EQ(Sim("open 2 40"), "ok");
  f = Ask("open 2 41", 2);
  ASSERT_EQ(Commands(f), (std::vector<int>{OPEN, ITEMS})) << Log();
  EXPECT_EQ(f[0].data, (Bytes{41, 0})) << Log();
  EXPECT_NE(ReadFileText(root_.path() / "sim/mlsim-ttyS2.txt").find("sum bad"), std::string::npos);
  // Every frame of the register had a good sum.
  EXPECT_EQ(SimStateLines(Sim("state"))["bad"], "0");
}

// The operator's cash sale leaves the drawer open (option "open drawer ok" off): the close is
// not answered while the drawer stands open, as the table's keys would be refused and the
// order lost; once the drawer is shut the close is answered and the order booked.
TEST_F(MlHandhelds, AnOpenDrawerHoldsTheClose) {
  Run();
  SignOn(3);
  keys_->Keys("", {PLU_1, CASH});
  ASSERT_TRUE(WaitForPrinted(root_, "Tender 1", TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "open"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitBoardStatusRead()) << Log();  // the register sees the drawer open
  const std::size_t before = Frames().size();
  ASSERT_EQ(Sim("order 2 12 2*100"), "ok");
  const unsigned long polls = Polls();
  ASSERT_TRUE(WaitFor([&] { return Polls() >= polls + 6; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Frames().size(), before) << Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  ASSERT_EQ(BoardControl("drawer 2 closed"), "ok");
  ASSERT_TRUE(WaitFor([&] { return Frames().size() >= before + 3; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Commands(Frames()).at(before), CLOSE);
  ASSERT_TRUE(WaitFor([&] { return TableItems(12).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(TableItems(12)[0], (std::vector<u32>{2, 100, 150})) << Log();
}

// Kitchen printer 1, off line, is given up by the operator: a close is refused with
// error 35's text (cut to 15 characters) and the printer's name, and nothing is booked; with
// the printer on line again the same order is answered and booked.
TEST_F(MlHandhelds, AKitchenPrinterErrorRefusesTheClose) {
  Run([&] {
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  });
  SignOn(3);
  ASSERT_TRUE(GiveUpKitchenPrinter()) << Log();
  std::vector<Frame> f = Ask("order 2 12 2*100", 1);
  ASSERT_EQ(Commands(f), std::vector<int>{ERROR}) << Log();
  EXPECT_EQ(f[0].data.at(0), 0);
  EXPECT_EQ(ErrorText(f[0]), "KP Paper  Error Kitchen Printer 1") << Log();
  ASSERT_EQ(SerialPrinterControl(KITCHEN_DEVICE, "online on"), "ok");
  f = Ask("order 2 12 2*100", 3);
  ASSERT_EQ(Commands(f), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  ASSERT_TRUE(WaitFor([&] { return TableItems(12).size() == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(TableItems(12)[0], (std::vector<u32>{2, 100, 150})) << Log();
}

// With option 34 the table list (156) shows a clerk its own open tables with their amounts;
// the hand-over (201, balance function 8 a clerk transfer) gives clerk 3's tables to clerk 5,
// whose list then shows them while clerk 3's is empty.
TEST_F(MlHandhelds, TablesAreListedAndHandedToAnotherClerk) {
  Run(
      [&] {
        SetFileOption(root_, OPT_CHECK_CLERKS);
        BalanceFunctions(8);
      },
      [&] { BalanceFunction(8, BFT_CLERK_TRANSFER); });
  SignOn(3);
  for (const char* order : {"order 2 12 1*200 2*100", "order 2 14 2*100"}) {
    ASSERT_EQ(Commands(Ask(order, 3)), (std::vector<int>{CLOSE, ORDER_REQUEST, ACK})) << Log();
  }
  ASSERT_TRUE(WaitFor([&] { return OpenTables().size() == 2; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(OpenTables(), (std::vector<std::pair<u32, u32>>{{12, 650}, {14, 150}})) << Log();
  SignOn(5);
  EXPECT_EQ(OpenTables(), (std::vector<std::pair<u32, u32>>{})) << Log();
  SignOn(3);
  const std::vector<Frame> f = Ask("clerkmove 2 5", 1);
  ASSERT_EQ(Commands(f), std::vector<int>{ACK}) << Log();
  EXPECT_EQ(OpenTables(), (std::vector<std::pair<u32, u32>>{})) << Log();
  SignOn(5);
  EXPECT_EQ(OpenTables(), (std::vector<std::pair<u32, u32>>{{12, 650}, {14, 150}})) << Log();
}

// The status answer (142) carries the fixed bytes and the handheld kind; with two price levels
// the level count (204) and a text (181) per level follow, numbered 450 and 451, the level's
// name or a default one. The department block (172) gathered by the base has a good check
// value, department 1's record lists PLUs 1 and 2, the last record the modifiers (kind byte
// 2, numbers from 1901); a frame of message 47 (205) ends it.
TEST_F(MlHandhelds, StatusLevelsAndTheDepartmentBlock) {
  Run([&] { PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_PluPriceCount.offset, {2}); });
  std::vector<Frame> f = Ask("status 2", 4);
  ASSERT_EQ(Commands(f), (std::vector<int>{STATUS, LEVELS, TEXT, TEXT})) << Log();
  const Bytes& s = f[0].data;
  ASSERT_EQ(s.size(), 42u);
  const std::pair<std::size_t, int> fixed[] = {{0, 0},   {2, 194}, {3, 3},  {16, 64},
                                               {17, 76}, {18, 222}, {19, 22}, {28, 0},
                                               {30, 2},  {31, 10}, {33, 2}};
  for (const auto& [at, v] : fixed) EXPECT_EQ(s.at(at), v) << "byte " << at + 4;
  EXPECT_TRUE(s.at(32) == 164 || s.at(32) == 167);
  EXPECT_EQ(f[1].data, Bytes{2});
  for (int level = 1; level <= 2; ++level) {
    const Bytes& t = f[1 + level].data;
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(LeValue(t, 0, 2), 449u + static_cast<u32>(level));
    const std::string name(t.begin() + 2, t.end());
    EXPECT_NE(name.find(std::to_string(level)), std::string::npos) << name;
  }

  ASSERT_EQ(Sim("deptblock 2"), "ok");
  std::string line;
  ASSERT_TRUE(WaitFor([&] { return !(line = Sim("blocks")).empty(); }, TIMEOUT_MS)) << Log();
  ASSERT_EQ(line.rfind("cmd=172 ", 0), 0u) << line;
  EXPECT_NE(line.find("bcc=ok"), std::string::npos) << line;
  Bytes block;
  ParseHex(line.substr(line.find("data=") + 5), block);
  std::vector<Bytes> records;
  for (std::size_t at = 0; at + 26 <= block.size();) {
    const std::size_t size = 26 + 2 * LeValue(block, at, 2);
    if (at + size > block.size()) break;
    records.emplace_back(block.begin() + static_cast<long>(at),
                         block.begin() + static_cast<long>(at + size));
    at += size;
  }
  ASSERT_GE(records.size(), 2u) << line;
  const Bytes& first = records.front();
  EXPECT_EQ(LeValue(first, 2, 2), 1u);
  std::vector<u32> plus;
  for (std::size_t at = 26; at < first.size(); at += 2) plus.push_back(LeValue(first, at, 2));
  EXPECT_NE(std::find(plus.begin(), plus.end(), 1u), plus.end());
  EXPECT_NE(std::find(plus.begin(), plus.end(), 2u), plus.end());
  const Bytes& last = records.back();
  EXPECT_EQ(last.at(4), 2);
  ASSERT_GT(last.size(), 26u);
  EXPECT_EQ(LeValue(last, 26, 2), 1901u);
  ASSERT_TRUE(WaitFor([&] { return Commands(Frames()).back() == FRAME; }, TIMEOUT_MS)) << Log();
}

// The protocol monitor (service code 9020 typed in lock P) dumps the base station onto the
// USB stick: a file "ML0001" + date and time + ".DBG" in the stick's register folder holds
// the base's two pieces, and the byte count prints.
TEST_F(MlHandhelds, TheMonitorDumpsTheBaseOntoTheStick) {
  namespace fs = std::filesystem;
  Run();
  fs::create_directories(root_ / "/sys/block/sda");
  std::ofstream(root_ / "/sys/block/sda/removable") << "1\n";
  fs::create_directories(root_ / "/media/card");
  keys_->Keys("5", {LOCK_MODE});
  keys_->Keys("9020", {TYPE});
  ASSERT_TRUE(WaitForPrinted(root_, "Dump:", TIMEOUT_MS)) << Log();
  // The byte count is the monitor's last line.
  const auto count_printed = [&] {
    for (std::string l : PrintedLines(root_)) {
      if (l.rfind('<', 0) == 0) l.erase(0, l.find('>') + 1);  // the style in front
      if (l.substr(0, l.find_last_not_of(' ') + 1) == "44") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitFor(count_printed, TIMEOUT_MS)) << Log();
  std::vector<fs::path> dumps;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root_ / "/media/card/ymt", ec))
    if (e.path().filename().string().rfind("ML0001", 0) == 0) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u) << Log();
  EXPECT_EQ(dumps[0].extension(), ".DBG");
  EXPECT_EQ(ReadFileText(dumps[0]), "ML base dump, piece 1\nML base dump, piece 2\n");
}

}  // namespace
