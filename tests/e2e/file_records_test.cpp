// The files by file number on the running register: sim/pcpeer as the PC downloads,
// uploads, reads and writes records of the real jpos over serial port 1, and the memory
// files on the SD card show what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/core/am.h"
#include "app/core/params.h"
#include "common/dle_frame.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<u8>;

constexpr int SAVE_MS = 90000;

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

    // Records changed through their binary form: their bytes read, a name put at `at` (the
    // 26-byte name slot cleared), other bytes changed by `change`, and written back.
    const auto program = [&](int file, int record, std::size_t size, u32 at, const char* name,
                             const std::function<void(Bytes&)>& change) {
      Bytes bytes = ReadRecord(a, file, record);
      ASSERT_EQ(bytes.size(), size) << file << " " << a.Log();
      std::fill(bytes.begin() + at, bytes.begin() + at + 26, 0);
      std::memcpy(bytes.data() + at, name, std::strlen(name));
      change(bytes);
      ASSERT_EQ(WriteRecord(a, file, record, 0, bytes), kAck0) << file;
    };
    // Department 3: group 2, routing and status words, HALO.
    program(5000, 3, 43, 0, "Bakery \"fresh\"", [](Bytes& b) {
      b[26] = 2;
      b[28] = 0x3F;
      b[30] = 0x05;
      b[32] = 9;
    });
    // Tax 2: rate 7 %, limit 100, add-on.
    program(260, 2, 140, 0, "VAT 7%", [](Bytes& b) {
      StoreLe<u32>(b.data() + 26, 700);
      StoreLe<u32>(b.data() + 30, 100);
      b[36] = 0x01;
    });
    // Tender 3: status (no change, drawer 1) and its drawer link.
    program(700, 3, 33, 0, "Voucher", [](Bytes& b) {
      StoreLe<u16>(b.data() + 28, 0x8001);
      b[31] = 2;
    });
    // Clerk 2's name, PLU 7's name and two prices.
    program(2000, 2, 97, 0, "Anna", [](Bytes&) {});
    program(10000, 7, 194, 9, "Espresso", [](Bytes& b) {
      StoreLe<u32>(b.data() + 81, 250);
      StoreLe<u32>(b.data() + 85, 300);
    });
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
                    {"jpos.d00", "Voucher"},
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

// The binary records on the running register: a department's working copy, the settings image
// in pieces, the refusals, a tax with its break-point tables, records that move nothing, and a
// new PC-link port that takes over after the answer that brought it.
TEST(FileRecords, BinaryRecordsAndTheNewPortAfterTheAnswer) {
  TempRoot root;
  PcRegister r(root);
  // Taxes with names of 4 characters and two break-point tables of 4 steps; logo 2 of 120 x
  // 90 dots (three pieces of 512 bytes, the last 326) behind the used data memory; condiment
  // tables of 254 places.
  r.PatchAm(AM_TaxNameLen.offset, {4});
  r.PatchAm(AM_TaxSteps.offset, {4});
  r.PatchAm(AM_TaxRepeatSteps.offset, {4});
  r.PatchAm(AM_LogoOption.offset, {1});
  r.PatchAm(AM_FileBase.offset + 4 * (FILE_LOGO_1 - FIRST_FILE_NUMBER), {0x60, 0xEA, 0, 0});
  r.PatchAm(3825, {254});
  Program second(root, "pcpeer", {"--device", "/dev/ttyS1"});
  ASSERT_TRUE(PcPeerReady(20000, "/dev/ttyS1"));
  ASSERT_TRUE(r.Start()) << r.Log();

  const Bytes dept = ReadRecord(r, 5000, 3);
  ASSERT_EQ(dept.size(), 43u) << r.Log();
  EXPECT_EQ(std::string(dept.begin(), dept.begin() + 8), "Dept   3");
  const Bytes jap = ReadFileBytes(root.sd() / "jpos.jap");
  ASSERT_EQ(jap.size(), 5111u);
  EXPECT_EQ(ReadRecord(r, 254, 9), Bytes(jap.begin() + 4608, jap.end()));
  for (const char* refused : {"read 254 10 0", "read 245 3 0", "read 4711 1 0", "read 1400 1 0"})
    EXPECT_EQ(r.Answer(refused), Bytes{0x04}) << refused;

  Bytes tax(140, 0);
  std::memcpy(tax.data(), "GST", 3);
  StoreLe<u32>(tax.data() + 26, 500);
  tax[36] = 0x02;  // break-point tax
  const Bytes steps = {12, 13, 25, 0}, repeat = {30, 20, 0, 0};
  std::copy(steps.begin(), steps.end(), tax.begin() + 40);
  std::copy(repeat.begin(), repeat.end(), tax.begin() + 90);
  tax[38] = 2;
  tax[39] = 3;
  EXPECT_EQ(WriteRecord(r, 260, 3, 0, tax), kAck0);
  EXPECT_EQ(ReadRecord(r, 260, 3), tax);

  // Key record 102 does not exist; the logo has no fourth piece.
  EXPECT_EQ(WriteRecord(r, 12, 102, 0, Bytes(36, 'K')), (Bytes{0x06, 0x06}));
  EXPECT_EQ(ReadRecord(r, 12, 102), Bytes{});
  EXPECT_EQ(ReadRecord(r, 247, 3).size(), 1350u - 1024);
  const Bytes before = r.Answer("block R 60000 512");
  EXPECT_EQ(WriteRecord(r, 247, 4, 0, Bytes(512, 0xAA)), (Bytes{0x06, 0x06}));
  EXPECT_EQ(r.Answer("block R 60000 512"), before);
  EXPECT_EQ(ReadRecord(r, 247, 4), Bytes{});

  // P1 from 1 to 2 in piece 4 of the settings image: answered on serial port 1, the next
  // record is served on port 2, and a record on port 1 goes unanswered.
  Bytes piece = ReadRecord(r, 254, 4);
  ASSERT_EQ(piece.size(), 512u);
  ASSERT_EQ(piece[2162 - 2048], 1);
  piece[2162 - 2048] = 2;
  EXPECT_EQ(WriteRecord(r, 254, 4, 0, piece), kAck0);
  const int records_on_port_1 = std::stoi(r.PeerState().at("records"));
  EXPECT_EQ(PcPeerControl("command V", 2000), "");  // no answer on port 1
  EXPECT_EQ(PcAnswer(PcPeerControl("command V", PC_PEER_TIMEOUT_MS, "/dev/ttyS1")).size(), 9u);
  EXPECT_EQ(std::stoi(r.PeerState().at("records")), records_on_port_1);
}

// The text records on the running register: parameters stored at once, the options as 32
// records of 32 fields, an empty name that keeps the name, a header line too long for its
// place that keeps its style.
TEST(FileRecords, TextRecordsOnTheRunningRegister) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();

  // Parameter record 1 with a new P9: in jpos.jap once the answer came.
  const std::vector<std::string> params = PcTexts(r.Request("download 16 1 1"));
  ASSERT_EQ(params.size(), 1u) << r.Log();
  std::vector<std::string> fields;
  std::istringstream in(params[0]);
  for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 34u);
  fields[2 + 8] = "77";
  std::string upload;
  for (const std::string& f : fields) upload += f + ";";
  EXPECT_EQ(r.Answer("upload " + upload), kAck0);
  EXPECT_TRUE(
      WaitFor([&] { return ReadFileBytes(root.sd() / "jpos.jap").at(2170) == 77; }, SAVE_MS));

  const std::string options = r.Request("download 17");
  const std::vector<std::string> records = PcTexts(options);
  ASSERT_EQ(records.size(), 32u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string head = "17;" + std::to_string(i + 1) + ";";
    EXPECT_EQ(records[i].rfind(head, 0), 0u) << records[i];
    // 32 fields of "0" or "1" (the last one's ";" not sent).
    EXPECT_EQ(std::count(records[i].begin(), records[i].end(), ';'), 2 + 31) << records[i];
  }
  EXPECT_EQ(PcAnswer(options), kAck0);

  EXPECT_EQ(r.Answer("upload 5000;3;;2;"), kAck0);
  EXPECT_EQ(PcTexts(r.Request("download 5000 3 3")).at(0).substr(0, 20), "5000;3;\"Dept   3\";2;");
  const std::string line41(41, 'W');
  EXPECT_EQ(r.Answer("upload 8;2;3;\"" + line41 + "\""), kAck0);
  EXPECT_EQ(PcTexts(r.Request("download 8 2 2")).at(0), "8;2;3;\"" + line41.substr(0, 40) + "\"");
}

// An uploaded field that holds no value of its variable (a number past its range, junk in a
// flag field, a PLU's department link outside the department file) is refused: the record's
// other fields are stored, the refused one keeps its value, and the answer is status 6. The
// largest value of a field is taken.
TEST(FileRecords, UploadedFieldsPastTheirRangeAreRefused) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  const struct {
    const char* upload;
    u8 status;
    const char* download;  // the record afterwards (its file and record number left out)
  } cases[] = {
      {"5000;3;\"Bread\";65536;", 6, "5000 3 3"},        // group: a byte
      {"5000;3;\"Cakes\";300;", 6, "5000 3 3"},          // group: a byte
      {"5000;3;;;;x;", 6, "5000 3 3"},                   // status: flags
      {"5000;3;;;;A;", 6, "5000 3 3"},                   // status: flags
      {"260;1;;;99999999999,99;", 6, "260 1 1"},         // limit: 32 bits
      {"260;1;;4294967296;", 6, "260 1 1"},              // rate: 32 bits
      {"260;1;;4294967295;42949672,95;", 0, "260 1 1"},  // the largest rate and limit
      {"10000;1;;;99;", 6, "10000 1 1"},                 // department link: 50 departments
      {"10000;1;;;0;", 6, "10000 1 1"},                  // department link: from 1
      {"10000;1;;;50;", 0, "10000 1 1"},                 // department link: the last
      {"16;1;;;;;;;;;300;", 6, "16 1 1"},                // P9: a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upload);
    const std::vector<std::string> before =
        PcTexts(r.Request(std::string("download ") + c.download));
    ASSERT_EQ(before.size(), 1u) << r.Log();
    EXPECT_EQ(r.Answer(std::string("upload ") + c.upload), (Bytes{0x06, c.status}));
    const std::vector<std::string> after =
        PcTexts(r.Request(std::string("download ") + c.download));
    ASSERT_EQ(after.size(), 1u);
    // A refused field keeps its value; the record's name (the other field) is taken.
    std::string expected = before[0];
    const std::string upload = c.upload;
    const std::size_t name = upload.find('"');
    if (name != std::string::npos) {
      const std::size_t old_name = expected.find('"');
      expected.replace(old_name, expected.find('"', old_name + 1) - old_name + 1,
                       upload.substr(name, upload.find('"', name + 1) - name + 1));
    }
    if (c.status == 0)
      EXPECT_NE(after[0], before[0]);
    else
      EXPECT_EQ(after[0], expected);
  }
}

// The balance functions are served both ways: the download lists the six factory records,
// an upload changes one, and a record beyond them is refused with status 6. A report request
// of a kind the register does not know is answered with the single byte 0x04.
TEST(FileRecords, WhatCannotBeServedIsAnsweredSo) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  const std::string reply = r.Request("download 1300");
  const std::vector<std::string> texts = PcTexts(reply);
  ASSERT_EQ(texts.size(), 6u) << reply;
  EXPECT_EQ(texts[0], "1300;1;\"Bal    1\";;;1234567;8") << reply;
  EXPECT_EQ(PcAnswer(reply), kAck0) << reply;
  // Type 3 (bits 0 and 1 of the type word) and a routing without the displays.
  EXPECT_EQ(r.Answer("upload 1300;3;\"Tip\";12;;34567;8"), kAck0);
  EXPECT_EQ(PcTexts(r.Request("download 1300 3 3")),
            std::vector<std::string>{"1300;3;\"Tip\";12;;34567;8"});
  EXPECT_EQ(r.Answer("upload 1300;7;\"Tip\";;;1234567;8"), (Bytes{0x06, 0x06}));
  const std::string request = "RQX0000001";
  const Bytes frame = DleFrame(reinterpret_cast<const u8*>(request.data()), request.size(), true);
  EXPECT_EQ(PcAnswer(r.Request("send " + HexText(frame.data(), frame.size(), " "))), Bytes{0x04})
      << r.Log();
  // The register serves the next request as before.
  EXPECT_EQ(r.Answer("upload 5000;3;;2;"), kAck0);
}

// A record whose text would pass the 512 bytes of a PC-link record is neither sent nor taken:
// the download goes on without it and ends with status 6; such an upload stores nothing.
TEST(FileRecords, RecordsTooLongForThePcLink) {
  TempRoot root;
  PcRegister r(root);
  // Two PLUs whose fields can be at their widest: names of 25 characters, 15 prices and a
  // cost price of five bytes, three stock fields of 16 digits, every optional field.
  r.PatchAm(AM_PluCount.offset, {2, 0, 0, 0});
  r.PatchAm(AM_PluRecSize.offset, {235, 0, 0, 0});
  r.PatchAm(AM_PluStockOffset.offset, {142, 0, 167, 0});  // and the totals offset
  r.PatchAm(AM_PluNameLen.offset, {25, 25, 15, 5, 5, 8, 8, 8, 0, 0x6F, 0x03});
  ASSERT_TRUE(r.Start()) << r.Log();
  Bytes plu(194, 0);
  std::fill(plu.begin() + 9, plu.begin() + 9 + 25, '"');  // every quote doubled on the wire
  std::fill(plu.begin() + 35, plu.begin() + 35 + 25, '"');
  std::fill(plu.begin() + 66, plu.begin() + 167, 0xFF);  // statuses, flags, prices, cost
  for (u32 at : {167u, 176u, 185u}) std::fill(plu.begin() + at + 1, plu.begin() + at + 9, 0x99);
  plu[61] = 1;
  ASSERT_EQ(WriteRecord(r, 10000, 1, 0, plu), kAck0) << r.Log();
  Bytes tea(194, 0);
  std::memcpy(tea.data() + 9, "Tea", 3);
  tea[61] = 1;
  ASSERT_EQ(WriteRecord(r, 10000, 2, 0, tea), kAck0);
  const std::string reply = r.Request("download 10000");
  const std::vector<std::string> records = PcTexts(reply);
  ASSERT_EQ(records.size(), 1u) << reply;
  EXPECT_EQ(records[0].substr(0, 14), "10000;2;\"Tea\";");
  EXPECT_EQ(PcAnswer(reply), (Bytes{0x06, 0x06}));

  std::string upload = "upload 5000;1;\"Long\";";
  upload += std::string(520 - (upload.size() - 7), ';');
  EXPECT_EQ(r.Answer(upload), (Bytes{0x06, 0x06}));
  EXPECT_EQ(PcTexts(r.Request("download 5000 1 1")).at(0).substr(0, 17), "5000;1;\"Dept   1\"");
}

// Served on the USB device port, the settings image and its parameter part carry the
// programmed PC-link port (serial port 1), not the port in use.
TEST(FileRecords, TheImageReadOnTheUsbPortNamesTheProgrammedPort) {
  TempRoot root;
  PcRegister r(root, "/dev/ttyGS0");
  ASSERT_TRUE(r.Start()) << r.Log();
  const Bytes piece = ReadRecord(r, 254, 4);
  ASSERT_EQ(piece.size(), 512u) << r.Log();
  EXPECT_EQ(piece[2162 - 2048], 1);
  EXPECT_EQ(ReadRecord(r, 245, 1).at(0), 1);
  EXPECT_EQ(PcTexts(r.Request("download 16 1 1")).at(0).substr(0, 7), "16;1;1;");
}

}  // namespace
