// The checks of the board's flash images: one table of bad images (made from Python's good
// ones), each refused by the write with the board simulator, which then saw no "XW"; the
// good images they were made from are taken by the same checks; and the checks fuzzed with
// images mutated at random, a fixed number of rounds, under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

using namespace dvs;
using Bytes = std::vector<u8>;

// An image made by tests/service/sbc_images.py.
Bytes python_image(const TempRoot& root, std::vector<std::string> args) {
  const std::string out = (root / "/image.bin").string();
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(JPOS_SOURCE_DIR) + "/tests/service/sbc_images.py",
                                   args[0], out};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  int status = -1;
  RunTool(argv, status);
  EXPECT_EQ(status, 0) << args[0];
  std::ifstream in(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Job { Prog, Boot, Font, Logo };

struct Bad {
  std::string name;
  const char* board;  // "9" or "G"
  const char* mode;   // the board's mode at the start
  Job job;
  std::vector<std::string> image;   // sbc_images.py's arguments
  std::function<void(Bytes&)> bad;  // turns the good image into the bad one
};

std::vector<Bad> bad_images() {
  std::vector<Bad> rows = {
      {"BlankBlockHoldingAByte",
       "9",
       "boot",
       Job::Prog,
       {"prog16", "0x30001"},
       [](Bytes& b) { b[0x2ABCD] = 0x7F; }},
      {"WrongHeaderCrc16",
       "9",
       "boot",
       Job::Prog,
       {"prog16", "0x30001"},
       [](Bytes& b) { b[0x77E] ^= 1; }},
      {"WrongBlockCrc16",
       "9",
       "boot",
       Job::Prog,
       {"prog16", "0x30001"},
       [](Bytes& b) { b[0x30000] ^= 1; }},
      {"ProgramAboveItsArea",
       "9",
       "boot",
       Job::Prog,
       {"prog16", "0x30001"},
       [](Bytes& b) { b.resize(0x100001, 0xFF); }},
      {"WrongHeaderCrc32",
       "G",
       "boot",
       Job::Prog,
       {"prog32", "0x9000", "G"},
       [](Bytes& b) { b[0x10] ^= 1; }},
      // A download cut short: the header promises more program than the file holds.
      {"ProgramLengthPastTheFile",
       "G",
       "boot",
       Job::Prog,
       {"prog32", "0x9000", "G"},
       [](Bytes& b) { b.resize(0x8000); }},
      {"BootBlockAboveItsArea",
       "G",
       "application",
       Job::Boot,
       {"prog32", "0x9000", "F"},
       [](Bytes& b) { b.resize(0x10001, 0xFF); }},
      {"BootBlockOfAProgramType",
       "G",
       "application",
       Job::Boot,
       {"prog32", "0x9000", "G"},
       [](Bytes&) {}},
      {"Font32767", "G", "application", Job::Font, {"font"}, [](Bytes& b) { b.pop_back(); }},
      {"FontWrongCrc", "G", "application", Job::Font, {"font"}, [](Bytes& b) { b[100] ^= 1; }},
  };
  for (int n = 0; n < 16; ++n)
    rows.push_back({"Logo" + std::to_string(n),
                    "G",
                    "application",
                    Job::Logo,
                    {"logo", "20000"},
                    [n](Bytes& b) { b.resize(static_cast<std::size_t>(n)); }});
  return rows;
}

std::ostream& operator<<(std::ostream& o, const Bad& r) {
  return o << r.name;
}

int write(Job job, const Bytes& b) {
  const u32 size = static_cast<u32>(b.size());
  switch (job) {
    case Job::Prog:
      return PSBC_WR_Prog(b.data(), size, 0);
    case Job::Boot:
      return PSBC_WR_Boot(size, b.data());
    case Job::Font:
      return PSBC_WR_Font(b.data(), size);
    case Job::Logo:
      return PSBC_WR_Logo(b.data(), size);
  }
  return -1;
}

class BadImage : public ::testing::TestWithParam<Bad> {};

TEST_P(BadImage, IsRefusedBeforeAnyPieceIsWritten) {
  const Bad& r = GetParam();
  TempRoot root;
  Bytes img = python_image(root, r.image);
  Program board(root, "boardsim", {"--board", r.board});
  ASSERT_TRUE(BoardReady(10000)) << board.Log();
  ASSERT_EQ(BoardControl(std::string("mode ") + r.mode), "ok");
  dv_mainboard = 10;
  COM_Reset_Porttab();
  ASSERT_EQ(SERV_Search_Subcon(), 0);
  r.bad(img);
  testing::internal::CaptureStdout();
  EXPECT_EQ(write(r.job, img), 0);
  testing::internal::GetCapturedStdout();
  const std::string log = ReadFileText(root / "/sim/board.log");
  EXPECT_EQ(log.find("XW"), std::string::npos) << log;
  EXPECT_EQ(log.find("RB"), std::string::npos) << log;  // nor was the board switched
  COM_Init232(&subcon, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, BadImage, ::testing::ValuesIn(bad_images()),
                         [](const ::testing::TestParamInfo<Bad>& r) { return r.param.name; });

// The good images of the table pass the checks that refuse their bad copies; an older-form
// logo of 16 bytes is the shortest taken.
TEST(ImageChecks, TakePythonsGoodImages) {
  TempRoot root;
  const Bytes p16 = python_image(root, {"prog16", "0x30001"});
  EXPECT_EQ(PSBC_CheckProg_YMT32bit(p16.data(), static_cast<u32>(p16.size()), '9'), 1);
  EXPECT_EQ(PSBC_CheckProg_YMT32bit(p16.data(), static_cast<u32>(p16.size()), 'G'), 0);
  const Bytes p32 = python_image(root, {"prog32", "0x9000", "G"});
  EXPECT_EQ(PSBC_CheckProgCRC32_YMT32bit(p32.data(), static_cast<u32>(p32.size()), 'G'), 1);
  const Bytes font = python_image(root, {"font"});
  EXPECT_EQ(PSBC_CheckFont_32bit(font.data(), static_cast<u32>(font.size())), 1);
  const Bytes logo = python_image(root, {"logo", "16"});
  EXPECT_EQ(PSBC_CheckLogo_32bit(logo.data(), 16), 1);
  // A header written by the program holds for Python too.
  Bytes header(HEADER_SIZE, 0x11);
  ASSERT_EQ(Calculate_CRC_Header(header.data(), HEADER_SIZE, FORM_CRC32), 1);
  std::ofstream(root / "/header.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(header.data()), HEADER_SIZE);
  int status = -1;
  RunTool({"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/service/sbc_images.py",
           "header32", (root / "/header.bin").string()},
          status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Calculate_CRC_Header(header.data(), HEADER_SIZE - 1, FORM_CRC16), 0);
}

// Images mutated at random (sizes, header fields, block entries, lengths, bytes) never make
// a check read or write outside its buffers, and each gives 1 or 0. A fixed number of rounds
// from a fixed seed.
TEST(ImageChecks, FuzzedImages) {
  TempRoot root;
  const Bytes bases[] = {python_image(root, {"prog16", "0x30001"}),
                         python_image(root, {"prog32", "0x9000", "G"}),
                         python_image(root, {"font"}), python_image(root, {"logo", "20000"})};
  std::mt19937 rnd(100);
  const u32 fields[] = {0x700, 0x704, 0x705, 0x778, 0x77C, 0x77E, 0x780, 0x784, 0x788, 0x7BC};
  for (int round = 0; round < 400; ++round) {
    Bytes img = bases[round % 4];
    switch (rnd() % 4) {
      case 0:  // a size anywhere up to past the largest area
        img.resize(rnd() % 0x100100, static_cast<u8>(rnd()));
        break;
      case 1:  // a small one
        img.resize(rnd() % 64);
        break;
      case 2:
        img.resize(std::max<std::size_t>(img.size(), 0x800));
        break;
      default:
        break;
    }
    for (int k = rnd() % 8; k > 0 && !img.empty(); --k) {
      const u32 at = rnd() % 2 == 0 ? fields[rnd() % 10] + rnd() % 4 : rnd();
      if (at < img.size()) img[at] = static_cast<u8>(rnd() % 3 == 0 ? 0xFF : rnd());
    }
    const u32 size = static_cast<u32>(img.size());
    const u8* data = img.empty() ? nullptr : img.data();
    const int results[] = {PSBC_CheckProg_YMT32bit(data, size, '9'),
                           PSBC_CheckProgCRC32_YMT32bit(data, size, 'G'),
                           PSBC_CheckFont_32bit(data, size), PSBC_CheckLogo_32bit(data, size)};
    for (int r : results) ASSERT_TRUE(r == 0 || r == 1) << round;
  }
}

}  // namespace
