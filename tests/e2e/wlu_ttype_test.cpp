// WLU lists and transaction types on the running register: the files are laid out in
// jpos.jap before the start, their records come from the PC (sim/pcpeer uploads), the keys
// come from the PC link's remote keyboard and the touches from touchsim. A list opens as the
// factory pop-up menu, read back from the screen in the register's own font; a touched entry
// sells its PLU; a type key prints the type's name on the board's printer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/pcpeer.h"
#include "tests/support/screen.h"

namespace {

constexpr int W = 1024, H = 768, TIMEOUT_MS = 90000, SAVE_MS = 90000;
constexpr unsigned CLEAR = 1, WLU_KEY = 1600, TTYPE_KEY = 400;
constexpr int PLACES = 4;
constexpr u32 WLU_SIZE = 8 + 5 + 2 * PLACES, WLU_USED_AT = 8 + 4;

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> out;
  std::istringstream in(record);
  for (std::string f; std::getline(in, f, ';');) out.push_back(f);
  return out;
}
std::string Join(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += f + ";";
  return s;
}
// The one text record that a download of record n of `file` gives.
std::string Download(PcRegister& r, int file, int n) {
  const auto texts = PcTexts(r.Request("download " + std::to_string(file) + " " +
                                       std::to_string(n) + " " + std::to_string(n)));
  return texts.size() == 1 ? texts[0] : "";
}
int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

const std::vector<u8> kAck0 = {0x06, 0x00};

// Eight lists; list 3 "Drinks" uploaded with items 10001, 10002, 0, 10004: "3" + 1600 shows
// the title and PLU1 and PLU2 only (the list ends at its first empty place); a touch on PLU2
// sells it. A list code reaching the key and a list number past the file are error 6. The
// record comes back from a download as it went up and is saved in jpos.d00.
TEST(WluLists, AnUploadedListOpensOnTheScreenAndSellsTheTouchedEntry) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  u32 base = 0;
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  ApplyToFiles(root, WluFilePatches(jap.data(), std::vector<WluSpec>(8), PLACES, &base));
  ASSERT_TRUE(r.Start()) << r.Log();

  std::vector<std::string> fields = Fields(Download(r, 1600, 3));
  ASSERT_EQ(fields.size(), 2u + 1 + 4 + 1 + PLACES) << r.Log();
  // The PC sends the number of places to store (places beyond it are stored empty).
  fields[2] = "\"Drinks\"";
  fields[7] = "4";
  fields[8] = "10001";
  fields[9] = "10002";
  fields[10] = "0";
  fields[11] = "10004";
  EXPECT_EQ(r.Answer("upload " + Join(fields)), kAck0) << r.Log();
  EXPECT_EQ(Download(r, 1600, 3) + ";", Join(fields));

  EXPECT_EQ(r.Keys({'3', WLU_KEY}), 0) << r.Log();
  ScreenPoint title{-1, -1}, first{-1, -1}, second{-1, -1}, fourth{-1, -1};
  const bool shown = WaitFor(
      [&] {
        const auto shot = FbShot(root, W, H, TIMEOUT_MS);
        if (shot.empty()) return false;
        title = FindText(shot, W, "Drinks", 2, 2);
        first = FindText(shot, W, "PLU1");
        second = FindText(shot, W, "PLU2");
        fourth = FindText(shot, W, "PLU4");
        return title.x >= 0 && first.x >= 0 && second.x >= 0;
      },
      TIMEOUT_MS);
  ASSERT_TRUE(shown) << title.x << " " << first.x << " " << second.x << r.Log();
  EXPECT_EQ(fourth.x, -1) << "the list ends at its first empty place";
  TouchAt(root, {second}, TIMEOUT_MS);
  ASSERT_TRUE(r.WaitPrinted("PLU2")) << r.Log();
  EXPECT_EQ(Count(r.Printed(), "PLU1"), 0);
  for (const std::string& l : r.Printed())
    if (l.find("PLU2") != std::string::npos) {
      EXPECT_NE(l.find("0,02"), std::string::npos) << l;
    }

  EXPECT_EQ(r.Keys({CLEAR, 1601}), 6);
  EXPECT_EQ(r.Keys({CLEAR, '9', WLU_KEY}), 6) << "8 lists";
  EXPECT_EQ(r.Keys({CLEAR, '2', '5', '9', WLU_KEY}), 6) << "not list 3";
  r.Keys({CLEAR});

  ASSERT_TRUE(WaitFor(
      [&] {
        const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
        return d00.size() > base + 3 * WLU_SIZE && d00[base + 2 * WLU_SIZE + WLU_USED_AT] == 4;
      },
      SAVE_MS))
      << r.Log();
  EXPECT_EQ(r.Stop(), 0) << r.Log();
  const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
  const std::string list3(d00.begin() + base + 2 * WLU_SIZE, d00.begin() + base + 3 * WLU_SIZE);
  EXPECT_EQ(list3, std::string("Drinks\0\0\0\0\0\0\x04\x11\x27\x12\x27\0\0\x14\x27", WLU_SIZE));
}

// Five types; type 2 uploaded as "Take Away": key 402 prints its name on receipt and journal;
// "7" + 400 is error 6, an entry before 402 error 1; the record comes back from a download as
// it went up.
TEST(TransactionTypes, TheTypeKeyPrintsTheUploadedName) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  ApplyToFiles(root, TTypeFilePatches(jap.data(), {"T1", "T2", "T3", "T4", "T5"}, nullptr));
  ASSERT_TRUE(r.Start()) << r.Log();

  // Name, status and display bits (two flag fields each), the tax bits (taxes exist), the
  // level (no levels: an empty field, the record's last, whose ";" is not sent).
  EXPECT_EQ(Download(r, 400, 2), "400;2;\"T2\";;;;;;") << r.Log();
  const std::string type2 = "400;2;\"Take Awa\";13;;2;;5;";
  EXPECT_EQ(r.Answer("upload " + type2), kAck0) << r.Log();
  EXPECT_EQ(Download(r, 400, 2), type2);

  EXPECT_EQ(r.Keys({402}), 0) << r.Log();
  ASSERT_TRUE(WaitFor([&] { return Count(r.Printed(), "Take Awa") >= 1; }, TIMEOUT_MS)) << r.Log();
  EXPECT_EQ(r.Keys({'7', TTYPE_KEY}), 6);
  EXPECT_EQ(r.Keys({CLEAR, '2', 402}), 1);
  EXPECT_EQ(r.Keys({CLEAR, '1', TTYPE_KEY}), 0);
  ASSERT_TRUE(r.WaitPrinted("T1")) << r.Log();
  EXPECT_EQ(Count(r.Printed(), "Take Awa"), 1);
}

}  // namespace
