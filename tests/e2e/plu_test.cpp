// The PLU file in the running register: the cold start writes the factory PLUs into
// jpos.d00, a start with PLU settings that do not fit the data memory refuses the file and
// says so, and an upload of PLUs by code that fills the file keeps every code it answered
// through a power cut.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/files/plu.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using ByteList = std::vector<unsigned char>;

// The factory record of PLU n, written out from the record layout: the descriptor "PLU" and
// n in 24 bytes, department 1, five 2-byte prices (the first n), the link PLU, the cost
// price n; the stock (a flag byte, 3 + 4 + 3 digit bytes) and the totals (68 bytes) zero.
ByteList factory_plu(unsigned n) {
  ByteList r(118, 0);
  const std::string name = "PLU" + std::to_string(n);
  std::copy(name.begin(), name.end(), r.begin());
  r[24] = 1;
  r[25] = static_cast<unsigned char>(n & 0xFF);
  r[26] = static_cast<unsigned char>(n >> 8);
  r[37] = static_cast<unsigned char>(n & 0xFF);
  r[38] = static_cast<unsigned char>(n >> 8);
  return r;
}

TEST(PluFile, TheColdStartWritesTheFactoryPlus) {
  TempRoot root;
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  const ByteList d00 = ReadFileBytes(root / "/media/mmcblk0p1/jpos.d00");
  ASSERT_EQ(d00.size(), 8388608u);
  for (const unsigned n : {1u, 2u, 57u, 100u}) {
    SCOPED_TRACE(n);
    const std::size_t at = 8350 + 118 * (n - 1);
    EXPECT_EQ(
        ByteList(d00.begin() + static_cast<long>(at), d00.begin() + static_cast<long>(at + 118)),
        factory_plu(n));
  }
}

TEST(PluFile, AStartWithACodeIndexNowhereRefusesTheFile) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  // Code mode with codes of 3 bytes, the record size grown by the index entry, no index base.
  PatchFile(root.sd() / "jpos.jap", AM_PluRecSize.offset, {121, 0, 0, 0});
  PatchFile(root.sd() / "jpos.jap", AM_PluCodeLen.offset, {3});

  Program jpos(root, "jpos");
  const std::string refused = "Record file 20 refused: no base of the PLU code index";
  EXPECT_TRUE(WaitFor([&] { return jpos.Log().find(refused) != std::string::npos; }, 90000))
      << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

// PLUs kept by 8-digit codes in a file of 1,200 records, uploaded over the PC link in random
// order: the first 1,000 codes fill the recent part of the index, the next one finds it merged
// into the main part (a recent part longer than the free slots below it), the last 199 fill the
// free slots but one, and the next code is answered 06 27 (the file is full). A power cut right
// after the last answer and a start again: a download of the file lists every code answered
// with the name and price it was sent with.
TEST(PluFile, AnUploadThatFillsTheFileByCodeKeepsEveryCodeThroughAPowerCut) {
  constexpr unsigned COUNT = PLU_UPLOAD_RECENT + 200;
  constexpr unsigned RECORDS_AT = 0x100000, INDEX_AT = 0x180000, USED = 0x200000;
  TempRoot root;
  PcRegister r(root);
  r.PatchAm(AM_DataMemSize.offset, LeBytes(USED, 4));
  r.PatchAm(AM_FileBase.offset + 4 * (20 - FIRST_FILE_NUMBER), LeBytes(RECORDS_AT, 4));
  r.PatchAm(AM_PluCount.offset, LeBytes(COUNT, 4));
  r.PatchAm(AM_PluCodeLen.offset, {4});
  r.PatchAm(AM_PluRecSize.offset, LeBytes(118 + 2 + 4, 4));
  r.PatchAm(AM_PluIndexBase.offset, LeBytes(INDEX_AT, 4));
  ASSERT_TRUE(r.Start()) << r.Log();
  for (const char* job : {"command PC", "command PX"})
    ASSERT_EQ(r.Answer(job), (std::vector<unsigned char>{0x06, 0x00})) << job << r.Log();

  std::vector<unsigned> codes(COUNT);
  for (unsigned i = 0; i < COUNT; ++i) codes[i] = 10000000 + 7 * i;
  std::shuffle(codes.begin(), codes.end(), std::mt19937(132));
  const auto name = [](unsigned code) { return "\"P" + std::to_string(code) + "\""; };
  // Prices of two bytes, as the factory records keep them.
  const auto price = [](unsigned code) { return std::to_string(code % 600) + ",50"; };
  const std::string sent = (root / "upload.txt").string();
  {
    std::ofstream out(sent);
    for (const unsigned code : codes)
      out << "10000;" << code << ";" << name(code) << ";\"\";1;;;" << price(code) << ";\n";
  }
  // Every record answered 06 00 but the last, 06 27.
  EXPECT_EQ(r.Request("load 10000 " + sent),
            "refused " + std::to_string(COUNT) + " 06 27\nloaded " + std::to_string(COUNT) +
                "\nanswer 06 27")
      << r.Log();

  r.Signal(SIGKILL);
  r.Wait(90000);
  ASSERT_TRUE(r.Start()) << r.Log();
  const std::string got = (root / "download.txt").string();
  ASSERT_EQ(r.Request("dump 10000 " + got).rfind("dumped " + std::to_string(COUNT - 1), 0), 0u)
      << r.Log();
  // Each line: 10000 + the PLU's position, its code, name, second name, department, ...
  std::map<unsigned, std::vector<std::string>> stored;
  std::ifstream in(got);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    ASSERT_GE(fields.size(), 8u) << line;
    stored[static_cast<unsigned>(std::stoul(fields[1]))] = fields;
  }
  ASSERT_EQ(stored.size(), COUNT - 1);
  for (unsigned i = 0; i + 1 < COUNT; ++i) {
    const auto at = stored.find(codes[i]);
    ASSERT_NE(at, stored.end()) << codes[i];
    EXPECT_EQ(at->second[2], name(codes[i]));
    EXPECT_EQ(at->second[7], price(codes[i])) << codes[i];
  }
}

}  // namespace
