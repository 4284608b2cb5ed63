// Set menus and modifiers in the running register: keys typed on the serial keyboard sell a
// menu of three PLUs at one price, which the register splits over the PLUs' totals and
// stock, and put modifier lines under the items; the receipt is read from the board
// simulator's printer, the errors from the program's output, and the totals and stock from
// the files the register saved at its end.
#include "app/files/menu.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/trec.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/modifier.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/le_bytes.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 CLEAR = 1, TENDER = 701, VOID_NEXT = 1102, DEPT_1 = 5001;
constexpr u16 MENU_KEY = 601, EMPTY_MENU_KEY = 602;
constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_STOCK_AT = 39, PLU_TOTALS_AT = 50;
constexpr u32 MODI_BASE = 49992, MODI_SIZE = 20;
constexpr u16 SORTED = 0x0004, COMPONENTS = 0x0008, TIMES_MENU = 0x0080;

class MenuRun : public KeyedRegister {
 protected:
  // The register as jpos_sale on factory settings, PLUs 1-3 at 2,00, 3,00 and 5,00, menu 1
  // "Lunch" of one of each at 8,00 with `status`, menu 2 without items, modifiers as
  // `modifiers` patches them; with the keys of `codes`.
  void Run(u16 status, const std::vector<u16>& codes, const std::vector<MemPatch>& modifiers = {}) {
    Start(
        {}, codes,
        [&] {
          const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
          ApplyToFiles(root_, MenuFilePatches(jap.data(),
                                              {{"Lunch", status, 800, {{1, 1}, {1, 2}, {1, 3}}},
                                               {"Empty", 0, 500, {}}},
                                              &menu_base_));
          ApplyToFiles(root_, {PluPrices(1, {200}), PluPrices(2, {300}), PluPrices(3, {500})});
          ApplyToFiles(root_, modifiers);
        },
        "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  void EndAndStop() {
    keys_->Keys("", {TENDER});
    ASSERT_TRUE(Said("sale ended"));
    jpos_->Signal(SIGTERM);
    ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
    LoadSavedMemories(root_);
  }
  void TearDown() override {
    if (MemPtr != nullptr) DataMemoryFree();
    KeyedRegister::TearDown();
  }
  bool Said(const std::string& line) {
    return WaitFor([&] { return jpos_->Log().find(line + "\n") != std::string::npos; }, TIMEOUT_MS);
  }
  // Waits for a printed line that holds `text` (and ends in `amount` when given); their count.
  long Printed(const std::string& text, const std::string& amount = "", long at_least = 1) {
    auto count = [&] {
      const Lines all = PrintedLines(root_);
      return std::count_if(all.begin(), all.end(), [&](std::string l) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l.find(text) != l.npos && (amount.empty() || l.ends_with(" " + amount));
      });
    };
    WaitFor([&] { return count() >= at_least; }, TIMEOUT_MS);
    return count();
  }
  std::string MenuSums(u32 n) const {
    const DeptBlock b = TotalsAt(menu_base_ + MENU_RECORD_SIZE * (n - 1) + MENU_TOTALS_AT);
    return b.counter + " " + b.quantity + " " + b.amount;
  }
  u32 menu_base_ = 0;
};

std::string PluSums(u32 n) {
  const DeptBlock b = TotalsAt(PLU_BASE + PLU_SIZE * (n - 1) + PLU_TOTALS_AT);
  return b.counter + " " + b.quantity + " " + b.amount;
}
// The stock quantity of PLU n as stored: its flag byte and 3 digit bytes.
std::vector<u8> StockQty(u32 n) {
  const u8* at = MemPtr + PLU_BASE + PLU_SIZE * (n - 1) + PLU_STOCK_AT;
  return std::vector<u8>(at, at + 4);
}

// Modifier n's record: its name (16 characters), output mask and status.
MemPatch Modifier(u32 n, const std::string& name, u16 status, u16 routing = 0x807F) {
  std::vector<u8> r(MODI_SIZE, 0);
  std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), 16), r.begin());
  r[16] = static_cast<u8>(routing);
  r[17] = static_cast<u8>(routing >> 8);
  r[18] = static_cast<u8>(status);
  r[19] = static_cast<u8>(status >> 8);
  return {false, MODI_BASE + MODI_SIZE * (n - 1), r};
}

// The menu key sells one line at the menu's price; its price is split 1,60, 2,40 and 4,00
// over the PLUs (the last takes the rest), each PLU's stock goes down by one, and the menu
// has its own totals. A menu without items is error 6.
TEST_F(MenuRun, MenuKeySplitsItsPriceOverThePlus) {
  ASSERT_NO_FATAL_FAILURE(Run(0, {MENU_KEY, EMPTY_MENU_KEY, CLEAR, TENDER}));
  keys_->Keys("", {MENU_KEY});
  EXPECT_EQ(Printed("Lunch", "8,00"), 1);
  keys_->Keys("", {EMPTY_MENU_KEY});
  EXPECT_TRUE(Said("error 6")) << jpos_->Log();
  keys_->Keys("", {CLEAR});
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  EXPECT_EQ(PluSums(1), "1 1 160");
  EXPECT_EQ(PluSums(2), "1 1 240");
  EXPECT_EQ(PluSums(3), "1 1 400");
  EXPECT_EQ(MenuSums(1), "1 1 800");
  for (u32 n : {1u, 2u, 3u}) EXPECT_EQ(StockQty(n), (std::vector<u8>{0xC0, 0x01, 0, 0})) << n;
  EXPECT_EQ(jpos_->Log().find("error 6\n"), jpos_->Log().rfind("error 6\n")) << jpos_->Log();
}

// Status bit 2 sells at the sum of the PLUs; bit 3 prints and stores the components; with
// bit 7 a quantity of 2 doubles the components' quantities.
TEST_F(MenuRun, SumPriceComponentLinesAndMenuQuantity) {
  ASSERT_NO_FATAL_FAILURE(Run(SORTED | COMPONENTS | TIMES_MENU, {MENU_KEY, TENDER}));
  keys_->Keys("", {MENU_KEY});
  EXPECT_EQ(Printed("Lunch", "10,00"), 1);
  EXPECT_EQ(Printed("1x PLU3"), 1);
  keys_->Keys("2", {MENU_KEY});
  EXPECT_EQ(Printed("Lunch", "20,00"), 1);
  EXPECT_EQ(Printed("2x PLU3"), 1);
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  EXPECT_EQ(PluSums(1), "1 3 600");
  EXPECT_EQ(PluSums(3), "1 3 1500");
  EXPECT_EQ(MenuSums(1), "1 3 3000");
}

// A menu sold and then voided with the correction key before the menu key: the PLUs' totals
// net to nothing.
TEST_F(MenuRun, VoidedMenuPostsItsComponentsBack) {
  ASSERT_NO_FATAL_FAILURE(Run(0, {MENU_KEY, VOID_NEXT, DEPT_1, TENDER}));
  keys_->Keys("", {MENU_KEY});
  EXPECT_EQ(Printed("Lunch", "8,00"), 1);
  keys_->Keys("", {VOID_NEXT, MENU_KEY});
  EXPECT_EQ(Printed("Lunch", "-8,00"), 1);
  keys_->Keys("100", {DEPT_1});  // the sale needs something to tender
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  for (u32 n : {1u, 2u, 3u}) {
    const std::string sums = PluSums(n);
    EXPECT_TRUE(sums.ends_with(" 0 0")) << n << ": " << sums;
  }
}

// Department 1 and then modifier 3 prints the modifier's line under the item; a modifier
// without an item before it is error 1; a modifier named "12 Fries" that sells (status bits
// 0 and 1) sells PLU 12; one whose name holds 20 digits is error 4.
TEST_F(MenuRun, ModifiersFollowTheirItems) {
  ASSERT_NO_FATAL_FAILURE(Run(0, {DEPT_1, 4003, 4004, 4005, CLEAR, TENDER},
                              {Modifier(3, "No ice", 0), Modifier(4, "12 Fries", 0x0003),
                               Modifier(5, "12345678901234567890", 0x0003)}));
  keys_->Keys("", {4003});
  EXPECT_TRUE(Said("error 1")) << jpos_->Log();
  keys_->Keys("", {CLEAR});
  keys_->Keys("150", {DEPT_1, 4003});
  EXPECT_EQ(Printed("   *No ice"), 1);
  keys_->Keys("", {4004});
  EXPECT_EQ(Printed("PLU12", "0,12"), 1);
  keys_->Keys("", {4005});
  EXPECT_TRUE(Said("error 4")) << jpos_->Log();
  keys_->Keys("", {CLEAR});
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  EXPECT_EQ(PluSums(12), "1 1 12");
}

// --- Programmed over the PC link ---------------------------------------------------------------

// The register of the PC link's remote keyboard with an empty menu file of two records laid
// out before the start (menus enabled unless `enabled` is false); PLUs 1-3 at 2,00, 3,00 and
// 5,00, menus and modifiers uploaded as files 10000, 600 and 4000.
class MenuUploadRun : public PcSaleRun {
 protected:
  void Start(const std::vector<std::string>& uploads, bool enabled = true) {
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    ApplyToFiles(root_, MenuFilePatches(jap.data(), std::vector<MenuSpec>(2), &menu_base_));
    // A binary journal behind the menu file, inside the saved data memory: each sale leaves
    // its transaction records there.
    const auto grown = ReadFileBytes(root_.sd() / "jpos.jap");
    journal_ = (LoadLe<u32>(grown.data() + AM_DataMemSize.offset) + 15) / 16 * 16;
    ApplyToFiles(root_, {{true, AM_EJournalBase.offset, LeBytes(journal_, 4)},
                         {true, AM_EJournalSlots.offset, LeBytes(JOURNAL_SLOTS, 4)},
                         {true, AM_EJournalRecSize.offset, LeBytes(TREC_SIZE, 2)},
                         {true, AM_EJournalOptions.offset, {JOURNAL_BINARY}},
                         {true, AM_DataMemSize.offset,
                          LeBytes(journal_ + JOURNAL_HEAD + JOURNAL_SLOTS * TREC_SIZE, 4)}});
    if (!enabled) r_->PatchAm(AM_MenuEnable.offset, {0});
    SetFileOption(root_, OPT_TEXT_ENTRY_KEYS);
    ASSERT_TRUE(r_->Start()) << r_->Log();
    const char* const prices[] = {"2,00", "3,00", "5,00"};
    for (int n = 1; n <= 3; ++n)
      ASSERT_EQ(r_->Answer("upload 10000;" + std::to_string(n) + ";\"PLU" + std::to_string(n) +
                           "\";;1;;;" + prices[n - 1] +
                           ";0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;"),
                kAck0)
          << r_->Log();
    for (const std::string& u : uploads) ASSERT_EQ(r_->Answer("upload " + u), kAck0) << u;
  }
  // Menu n of PLUs 1, 2 and 3 at 8,00, with the status bits of the digits `status_low`.
  static std::string Menu(int n, const std::string& status_low) {
    return "600;" + std::to_string(n) + ";\"Menu" + std::to_string(n) + "\";" + status_low +
           ";;1234567;8;8,00;3;1;1;1;2;1;3";
  }
  // Types the keys on the remote keyboard; the error they left, -1 without an answer.
  int Press(const std::vector<unsigned>& keys) {
    std::string request = "keys";
    for (unsigned k : keys) request += " " + std::to_string(k);
    const std::vector<u8> a = r_->Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  bool Printed(const std::string& text) const {
    const std::vector<std::string> all = r_->Printed();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // The records the binary journal holds in the memories loaded after the stop, oldest first.
  std::vector<std::vector<u8>> Journal() const {
    const u8* head = MemPtr + journal_;
    std::vector<std::vector<u8>> records;
    for (u32 i = LoadLe<u32>(head); i != LoadLe<u32>(head + 4) && records.size() < JOURNAL_SLOTS;
         i = (i + 1) % (JOURNAL_SLOTS - 1)) {
      const u8* r = head + JOURNAL_HEAD + i * TREC_SIZE;
      records.emplace_back(r, r + TREC_SIZE);
    }
    return records;
  }
  static constexpr u32 JOURNAL_SLOTS = 100, JOURNAL_HEAD = 8;
  static constexpr u8 JOURNAL_BINARY = 1;
  u32 menu_base_ = 0, journal_ = 0;
  const std::vector<u8> kAck0 = {0x06, 0x00};
};

constexpr unsigned NEW_PRICE = CODE_NEW_PRICE, CASH = 701;

// A price typed before a menu key: refused by a menu that takes none (status bit 5); below
// the price of a menu that splits none (bit 6) it sells nothing, above it the menu sells at
// the typed price, each PLU at its own price and the last one the rest.
TEST_F(MenuUploadRun, TypedPricesFollowTheMenuStatus) {
  ASSERT_NO_FATAL_FAILURE(Start({Menu(1, "6"), Menu(2, "7")}));
  struct Case {
    std::vector<unsigned> keys;
    int error;
    const char* line;  // printed after the keys; null: none
  };
  const Case cases[] = {
      {{'7', '0', '0', NEW_PRICE, 601}, ERR_INVALID_ENTRY, nullptr},
      {{CLEAR, '7', '0', '0', NEW_PRICE, 602}, 0, nullptr},
      {{'9', '0', '0', NEW_PRICE, 602}, 0, "9,00"},
  };
  for (const Case& c : cases) {
    const std::size_t before = r_->Printed().size();
    EXPECT_EQ(Press(c.keys), c.error) << c.keys.back();
    if (c.line != nullptr) {
      EXPECT_TRUE(r_->WaitPrinted(c.line)) << r_->Log();
    } else {
      const std::vector<std::string> after = r_->Printed();
      for (std::size_t i = before; i < after.size(); ++i)
        EXPECT_EQ(after[i].find("Menu"), std::string::npos) << after[i];
    }
  }
  ASSERT_EQ(r_->Keys({CASH}), 0);
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_NO_FATAL_FAILURE(StopAndLoad());
  EXPECT_EQ(PluSums(1), "1 1 200");
  EXPECT_EQ(PluSums(2), "1 1 300");
  EXPECT_EQ(PluSums(3), "1 1 400");
}

// Without the menu file's enable bit no menu is read: the key is error 6 and the upload of a
// menu is refused.
TEST_F(MenuUploadRun, MenusNotEnabled) {
  ASSERT_NO_FATAL_FAILURE(Start({}, false));
  EXPECT_NE(r_->Answer("upload " + Menu(1, "")), kAck0);
  EXPECT_EQ(r_->Keys({601}), ERR_INVALID_FUNCTION);
  EXPECT_EQ(r_->Keys({CLEAR}), 0);
}

// Modifier keys on uploaded modifiers: one only for guest checks is error 26 outside one; one
// that marks the records back to its item (status bit 10) and a plain one follow the item,
// and the sale's records in the journal show the marks (flag bit 3) on the marking modifier
// and the plain one between it and the item, not on the item nor on the plain one after it;
// a prompted one keeps the last 31 of 40 typed characters.
TEST_F(MenuUploadRun, ModifierStatusBits) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"4000;3;\"Marks\";;3;1234567;8", "4000;4;\"Plain\";;;1234567;8",
             "4000;5;\"Guests\";;2;1234567;8", "4000;6;\"Text\";3;;1234567;8"}));
  EXPECT_EQ(r_->Keys({4005}), ERR_ENTER_BALANCE);
  ASSERT_EQ(r_->Keys({CLEAR, '1', '5', '0', 5001, 4004, 4003, 4004}), 0) << r_->Log();
  // The number key opens the text entry (option 384), whose characters the modifier takes.
  std::vector<unsigned> typed{CODE_NUMBER};
  std::string text;
  for (int i = 0; i < 40; ++i) {
    typed.push_back('0' + static_cast<unsigned>((i + 1) % 10));
    text += static_cast<char>('0' + (i + 1) % 10);
  }
  typed.push_back(4006);
  ASSERT_EQ(Press(typed), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted(text.substr(9))) << r_->Log();
  EXPECT_FALSE(Printed(text.substr(8)));
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_NO_FATAL_FAILURE(StopAndLoad());
  std::vector<std::string> marks;  // code and mark of the item and its modifiers
  for (const std::vector<u8>& r : Journal()) {
    const u16 code = TRecCode(r.data());
    if (code == DEPT_1 || code == 4003 || code == 4004)
      marks.push_back(std::to_string(code) +
                      (TRec_Flags.has(r.data(), TREC_FLAG_KEPT) ? " kept" : ""));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"5001", "4004 kept", "4003 kept", "4004"}));
}

}  // namespace
