// The files by file number on the running register: sim/pcpeer as the PC downloads,
// uploads, reads and writes records of the real jpos over serial port 1, and the memory
// files on the SD card show what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/core/am.h"
#include "app/core/params.h"
#include "sim/lib/hex_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<u8>;

constexpr int SAVE_MS = 20000;

std::string Hex(const Bytes& b) {
  return HexText(b.data(), b.size(), "");
}

// The bytes a "P" read answered behind its 7 request bytes; {0xEE} when the answer was no
// record of that form.
Bytes ReadRecord(PcRegister& r, int file, int record, int part = 0) {
  const Bytes a = r.Answer("read " + std::to_string(file) + " " + std::to_string(record) + " " +
                           std::to_string(part));
  if (a.size() < 7 || a[0] != 'P') return {0xEE};
  return Bytes(a.begin() + 7, a.end());
}
Bytes WriteRecord(PcRegister& r, int file, int record, int part, const Bytes& data) {
  return r.Answer("write " + std::to_string(file) + " " + std::to_string(record) + " " +
                  std::to_string(part) + " " + Hex(data));
}

std::vector<std::string> Lines(const std::string& reply, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(reply);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
  return out;
}

std::vector<std::string> FileLines(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const Bytes kAck0 = {0x06, 0x00};

// A register programmed through binary records is downloaded file by file (every file of the
// full download) into text files; a factory register loads them; the memory files of the two
// are then equal byte for byte, and so are their key texts.
TEST(FileRecords, AProgrammedRegisterDumpedAndLoadedIntoAFactoryOneGivesTheSameFiles) {
  // The dumps and register A's memory files are kept in a folder of their own: each register
  // runs under its own root while it is the root of the test.
  TempRoot kept;
  const std::filesystem::path folder = kept.path();
  {
    TempRoot root_a;
    PcRegister a(root_a);
    ASSERT_TRUE(a.Start()) << a.Log();

    // Department 3: name, group 2, routing and status words.
    Bytes dept = ReadRecord(a, 5000, 3);
    ASSERT_EQ(dept.size(), 43u) << a.Log();
    std::fill(dept.begin(), dept.begin() + 26, 0);
    std::memcpy(dept.data(), "Bakery \"fresh\"", 14);
    dept[26] = 2;
    dept[28] = 0x3F;
    dept[30] = 0x05;
    dept[32] = 9;
    ASSERT_EQ(WriteRecord(a, 5000, 3, 0, dept), kAck0);
    // Tax 2: name, rate 7 %, limit 100, add-on.
    Bytes tax = ReadRecord(a, 260, 2);
    ASSERT_EQ(tax.size(), 140u);
    std::fill(tax.begin(), tax.begin() + 26, 0);
    std::memcpy(tax.data(), "VAT 7%", 6);
    StoreLe<u32>(tax.data() + 26, 700);
    StoreLe<u32>(tax.data() + 30, 100);
    tax[36] = 0x01;
    ASSERT_EQ(WriteRecord(a, 260, 2, 0, tax), kAck0);
    // Clerk 2's name, PLU 7's name and prices.
    Bytes clerk = ReadRecord(a, 2000, 2);
    ASSERT_EQ(clerk.size(), 97u);
    std::fill(clerk.begin(), clerk.begin() + 26, 0);
    std::memcpy(clerk.data(), "Anna", 4);
    ASSERT_EQ(WriteRecord(a, 2000, 2, 0, clerk), kAck0);
    Bytes plu = ReadRecord(a, 10000, 7);
    ASSERT_EQ(plu.size(), 194u);
    std::fill(plu.begin() + 9, plu.begin() + 35, 0);
    std::memcpy(plu.data() + 9, "Espresso", 8);
    StoreLe<u32>(plu.data() + 81, 250);  // price 1
    StoreLe<u32>(plu.data() + 85, 300);  // price 2
    ASSERT_EQ(WriteRecord(a, 10000, 7, 0, plu), kAck0);
    // Header line 2 and its style, P9 and option 5 through the settings image and its parts.
    Bytes am0 = ReadRecord(a, 254, 0);
    ASSERT_EQ(am0.size(), 512u);
    const std::string line = "CORNER SHOP";
    std::fill(am0.begin() + 10 + 42, am0.begin() + 10 + 42 + 41, 0);
    std::copy(line.begin(), line.end(), am0.begin() + 10 + 42);
    am0[10 + 42 + 41] = 2;
    ASSERT_EQ(WriteRecord(a, 254, 0, 0, am0), kAck0);
    Bytes params = ReadRecord(a, 245, 1);
    params[8] = 42;
    ASSERT_EQ(WriteRecord(a, 245, 1, 0, params), kAck0);
    Bytes options = ReadRecord(a, 245, 2);
    options[0] ^= 0x10;
    ASSERT_EQ(WriteRecord(a, 245, 2, 0, options), kAck0);
    // A caption of the text image, and key 5 of the key screen with its texts written.
    Bytes tm = ReadRecord(a, 255, 13);  // TM 6656-7167: captions from 6932
    ASSERT_EQ(tm.size(), 512u);
    std::memcpy(tm.data() + (6932 + 18 * 3 - 6656), "Pieces", 7);
    ASSERT_EQ(WriteRecord(a, 255, 13, 0, tm), kAck0);
    Bytes key(36, 0);
    key[0] = 1;
    key[1] = 0x1F;
    std::memcpy(key.data() + 5, "Espresso", 8);
    ASSERT_EQ(WriteRecord(a, 12, 5, 0, key), kAck0);
    ASSERT_EQ(WriteRecord(a, 12, 0, 0, {}), kAck0);

    int records = 0;
    for (const u16* f = DownloadList; *f != 0; ++f) {
      const std::string reply = a.Request("dump " + std::to_string(*f) + " " +
                                          (folder / (std::to_string(*f) + ".txt")).string());
      ASSERT_EQ(PcAnswer(reply), kAck0) << *f << ": " << reply;
      records += std::stoi(Lines(reply, "dumped ").at(0));
    }
    EXPECT_GT(records, 500);
    ASSERT_EQ(a.Stop(), 0) << a.Log();
    for (const char* name : {"jpos.jap", "jpos.j00", "jpos.d00", "jpos.txt"})
      std::filesystem::copy_file(root_a.sd() / name, folder / name);
  }

  TempRoot root_b;
  PcRegister b(root_b);
  ASSERT_TRUE(b.Start()) << b.Log();
  for (const u16* f = DownloadList; *f != 0; ++f) {
    const std::filesystem::path dump = folder / (std::to_string(*f) + ".txt");
    const std::string reply = b.Request("load " + std::to_string(*f) + " " + dump.string());
    const std::vector<std::string> refused = Lines(reply, "refused ");
    // The configuration is the register's own; every other record is taken.
    if (*f == 15)
      EXPECT_EQ(refused.size(), FileLines(dump).size()) << reply;
    else
      EXPECT_TRUE(refused.empty()) << *f << ": " << reply;
  }
  ASSERT_EQ(b.Stop(), 0) << b.Log();

  for (const char* name : {"jpos.jap", "jpos.j00", "jpos.d00", "jpos.txt"}) {
    const Bytes left = ReadFileBytes(folder / name), right = ReadFileBytes(root_b.sd() / name);
    ASSERT_EQ(left.size(), right.size()) << name;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] != right[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << name << " first at " << first;
  }
  // What was programmed is in the files, so they are not simply two factory sets.
  const struct {
    const char* file;
    std::string text;
  } programmed[] = {{"jpos.d00", "Bakery \"fresh\""},
                    {"jpos.d00", "VAT 7%"},
                    {"jpos.d00", "Anna"},
                    {"jpos.d00", "Espresso"},
                    {"jpos.jap", "CORNER SHOP"},
                    {"jpos.j00", "Pieces"},
                    {"jpos.txt", "K0;5;1;31;0;Espresso"}};
  for (const auto& p : programmed) {
    const Bytes bytes = ReadFileBytes(root_b.sd() / p.file);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), p.text.begin(), p.text.end()), bytes.end())
        << p.file << ": " << p.text;
  }
  // The department as the PC saw it: name, group, (no second group), status, HALO, routing,
  // taxes, (itemizers, extra flags, action, condiment links, the empty field).
  const std::vector<std::string> depts = FileLines(folder / "5000.txt");
  ASSERT_GE(depts.size(), 3u);
  EXPECT_EQ(depts[2], "5000;3;\"Bakery \"\"fresh\"\"\";2;;13;;9;123456;8;;;;;;");
}

}  // namespace
