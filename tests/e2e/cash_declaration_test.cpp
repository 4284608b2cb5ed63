// The cash declaration inside a Z in the running register: user report 1 asks for the counted
// cash of each drawer before it clears, typed on the serial keyboard with the multiply key;
// the drawer lines then show the declared cash and the difference, and the Z carries the
// declared cash over as the next period's start amount, which the next difference takes off.
// Sales and the mode lock come from the PC link's remote keyboard; the Z is asked for on the
// register's own keyboard the way lock Z takes it: the report number, then the report key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/files/drawer.h"
#include "app/files/tender.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"
#include "app/reports/ureport.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Lines = std::vector<std::string>;
using Typed = std::vector<std::pair<std::string, u16>>;

constexpr unsigned DEPT_1 = 5001, TENDER_1 = 701, TENDER_2 = 702;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_Z = 253;  // the remote keyboard's mode lock
// Period 1's plain block of a totals layout, and the fields the declaration needs in it:
// declared (amount 2), difference (amount 3) and start amount (amount 4).
constexpr u8 DECLARATION_FIELDS = 0x70;
constexpr u32 DRAWERS = 2;
// The drawer record with the declared amount: name, routing, status, currency and the
// declared u32 before the totals.
constexpr u16 DRAWER_TOTALS_AT = 25;
constexpr int WAIT_MS = 90000;

class CashDeclarationRun : public PcSaleRun {
 protected:
  // Two drawers whose records keep the declared cash and whose period-1 totals keep the
  // declared, difference and start-amount fields, laid out anew in the drawer file's place
  // as an installer would; tender n pays into drawer n; user report 1 (the factory's, with the
  // drawers among its links) declares. Then the serial keyboard, and the start.
  void StartDeclaring() {
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    LoadSavedMemories(root_);
    const u32 old_size = LoadLe<u32>(AM + AM_DESC_DRAWERS + DESC_RECSIZE);
    const u32 old_count = AM_DrawerCount.get();
    u8* layout = AM + AM_DESC_DRAWERS + DESC_LAYOUT;
    layout[1] = static_cast<u8>(layout[1] | DECLARATION_FIELDS);
    layout[0] = static_cast<u8>(TotalBlockSize(layout[1], 0));
    ASSERT_EQ(TotalsLayoutValid(layout), 1);
    const u32 size = DRAWER_TOTALS_AT + TotalsAreaSize(layout);
    ASSERT_LE(DRAWERS * size, old_count * old_size) << "the drawers keep to their place";
    AM_DrawerCount.set(DRAWERS);
    AM_DrawerOptions.set(DRAWER_OPT_DECLARED);
    StoreLe<u32>(AM + AM_DESC_DRAWERS + DESC_RECSIZE, size);
    AmChanged();
    StoreLe<u16>(AM + AM_DESC_DRAWERS + DESC_TOTALS, DRAWER_TOTALS_AT);
    AmChanged();
    // The new records start empty: the old records' bytes would read as totals.
    std::memset(MemPtr + FileBaseOf(DrawerFile.file), 0, DRAWERS * size);
    InitDrawer();
    for (u8 t = 1; t <= DRAWERS; ++t) {
      WM_TenderNo.set(t);
      ASSERT_NE(ReadTender(), 0);
      WM_TenderDrawer.set(t);
      ASSERT_NE(WriteTender(), 0);
    }
    WM_ReportNo.set(1);
    ASSERT_NE(ReadReport(), 0);
    WM_ReportOption.set(static_cast<u16>(WM_ReportOption.get() | UREP_DECLARATION));
    ASSERT_NE(WriteReport(), 0);
    std::ofstream(root_.sd() / "jpos.jap", std::ios::binary)
        .write(reinterpret_cast<const char*>(AM), static_cast<std::streamsize>(AM_SIZE));
    std::ofstream(root_.sd() / "jpos.d00", std::ios::binary)
        .write(reinterpret_cast<const char*>(MemPtr), static_cast<std::streamsize>(DATA_MEM_SIZE));
    DataMemoryFree();
    keys_ = std::make_unique<SerialKeys>(root_,
                                         std::vector<u16>{CODE_MULTIPLY, CODE_ENTER, CODE_POINT});
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }

  // The Z of report 1 with the declaration keys typed into its dialogue; the lines it
  // printed, up to "Report is Cleared".
  Lines Z(const Typed& declaration) {
    const std::size_t before = r_->Printed().size();
    EXPECT_EQ(r_->Keys({LOCK_CODE_Z}), 0) << r_->Log();
    keys_->Keys("1", {CODE_ENTER});
    for (const auto& [typed, key] : declaration) keys_->Keys(typed, {key});
    const auto since = [&] {
      const Lines all = r_->Printed();
      return Lines(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    };
    EXPECT_TRUE(WaitFor(
        [&] {
          const Lines l = since();
          return std::any_of(l.begin(), l.end(), [](const std::string& t) {
            return t.find("Report is Cleared") != std::string::npos;
          });
        },
        WAIT_MS))
        << Joined(since()) << r_->Log();
    EXPECT_EQ(r_->Keys({LOCK_CODE_R}), 0) << r_->Log();
    return since();
  }

  static std::string Joined(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
  // The lines of drawer n's block in the drawer section of a report: from the line of its
  // number up to the next line without an indented caption.
  static Lines DrawerBlock(const Lines& z, int n) {
    auto it = std::find_if(z.begin(), z.end(), [](const std::string& l) {
      return l.find("Drawer Totals") != std::string::npos;
    });
    const std::string number = std::to_string(n);
    it = std::find_if(it, z.end(), [&](const std::string& l) { return Trimmed(l) == number; });
    Lines block;
    if (it == z.end()) return block;
    for (++it; it != z.end() && it->find("    ") != std::string::npos && Trimmed(*it).size() > 1 &&
               std::isalpha(static_cast<unsigned char>(Trimmed(*it)[0])) != 0;
         ++it)
      block.push_back(*it);
    return block;
  }
  // A printed line without its style mark ("<04>") and outer blanks.
  static std::string Trimmed(std::string l) {
    if (l.size() >= 4 && l[0] == '<' && l[3] == '>') l.erase(0, 4);
    const std::size_t from = l.find_first_not_of(' '), to = l.find_last_not_of(' ');
    return from == std::string::npos ? "" : l.substr(from, to - from + 1);
  }
  // Drawer n's block, each line without its style mark and with its blanks squeezed.
  static Lines Squeezed(const Lines& z, int n) {
    Lines lines;
    for (const std::string& l : DrawerBlock(z, n)) {
      std::string t;
      for (char c : Trimmed(l))
        if (c != ' ' || (!t.empty() && t.back() != ' ')) t += c;
      lines.push_back(t);
    }
    return lines;
  }

  std::unique_ptr<SerialKeys> keys_;
};

// First Z: 10,00 in drawer 1 and 4,00 in drawer 2. Drawer 1 is counted as 3 x 4,00 (after a
// count of 2.5, refused with error 1 and cleared): difference 2,00; drawer 2 as 2 x 2,50:
// difference 1,00. Second Z: the declared cash came back as the start amounts; 5,00 more in
// drawer 1, counted 2 x 10,00: 20,00 - 12,00 - 5,00 = 3,00; drawer 2, nothing sold and
// nothing counted: 0,00 - 5,00 = -5,00 (worked by hand).
TEST_F(CashDeclarationRun, TheZAsksEachDrawerAndTheStartAmountCarriesOver) {
  ASSERT_NO_FATAL_FAILURE(StartDeclaring());
  ASSERT_EQ(r_->Keys({'1', '0', '0', '0', DEPT_1, TENDER_1}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'4', '0', '0', DEPT_1, TENDER_2}), 0) << r_->Log();
  const Lines z1 = Z({{"2", CODE_POINT},
                      {"5", CODE_MULTIPLY},
                      {"400", CODE_ENTER},  // refused: a count is whole
                      {"", CODE_CLEAR},
                      {"3", CODE_MULTIPLY},
                      {"400", CODE_ENTER},
                      {"", CODE_ENTER},  // drawer 1: 12,00
                      {"2", CODE_MULTIPLY},
                      {"250", CODE_ENTER},
                      {"", CODE_ENTER}});  // drawer 2: 5,00
  EXPECT_TRUE(std::any_of(z1.begin(), z1.end(), [](const std::string& l) {
    return l.find("Cash Declaration") != std::string::npos;
  })) << Joined(z1);
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1, TENDER_1}), 0) << r_->Log();
  const Lines z2 = Z({{"2", CODE_MULTIPLY},
                      {"1000", CODE_ENTER},
                      {"", CODE_ENTER},    // 20,00
                      {"", CODE_ENTER}});  // drawer 2: nothing counted

  const struct {
    const Lines& z;
    int drawer;
    Lines lines;
  } wanted[] = {
      {z1, 1, {"Amount 10,00", "Start Amount 0,00", "Declared 12,00", "Difference 2,00"}},
      {z1, 2, {"Amount 4,00", "Start Amount 0,00", "Declared 5,00", "Difference 1,00"}},
      {z2, 1, {"Amount 5,00", "Start Amount 12,00", "Declared 20,00", "Difference 3,00"}},
      {z2, 2, {"Amount 0,00", "Start Amount 5,00", "Declared 0,00", "Difference -5,00"}},
  };
  for (const auto& w : wanted)
    EXPECT_EQ(Squeezed(w.z, w.drawer), w.lines) << "drawer " << w.drawer << "\n" << Joined(w.z);
}

}  // namespace
