// The remote command server without a board: the answers of every class to good, short and
// unknown requests, counts held to the bytes that came and to the result buffer, the key a
// remote code puts into the menus' buffer, the serial number, and records on a line (framed
// answers, "AB", bad frames and random records, which must all be answered and never read or
// write beyond their buffers).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/dle_frame.h"
#include "service/drv_debug.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/lx_input.h"
#include "service/service.h"
#include "tests/service/port_line.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The result of one request (from the class letter on).
Bytes run(const Bytes& request, u16 size = DBG_RESULT_SIZE) {
  Bytes out(size + 16, 0xEE);
  const u16 n = DBG_SystemDebug(request.data(), static_cast<u16>(request.size()), out.data(), size);
  EXPECT_LE(n, size);
  for (std::size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written beyond";
  out.resize(n);
  return out;
}

class RemoteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_screen_ = dv_screen;
    saved_board_ = dv_mainboard;
    dv_screen = 10;
    dv_mainboard = 10;
    ymt_path = "/media/mmcblk0p1/";
    while (KEYB_KeyBuffCheck() != 0) KEYB_KeyBuffRead();
    DBG_Linux_Init();
  }
  void TearDown() override {
    dv_screen = saved_screen_;
    dv_mainboard = saved_board_;
  }
  TempRoot root_;
  int saved_screen_ = 0, saved_board_ = 0;
};

TEST_F(RemoteCommands, EachClassAnswersItsCommandsAndRefusesShortOrUnknownOnes) {
  const u8 A = 0x06, N = 0x15, E = 0x04;
  struct Case {
    const char* name;
    Bytes request;
    Bytes result;
  } cases[] = {
      {"model letter at 1024 x 600", text("XX"), {A, '`'}},
      {"unknown class", text("QX"), {E}},
      {"nothing after MD", {}, {E}},
      {"class without a command", text("Y"), {E}},
      {"unknown board letter", text("XQ"), {N}},
      {"board command that is no letter", text("X1"), {E}},
      {"unknown driver command", text("YQ"), {E}},
      {"unknown service-centre command", text("Zq"), {E}},
      {"unknown link command", text("RQ"), {E}},
      {"echo", Cat({text("XE"), {3, 0}, text("abc")}), {A, 'a', 'b', 'c'}},
      {"echo count beyond the bytes that came",
       Cat({text("XE"), {200, 0}, text("ab")}),
       {A, 'a', 'b'}},
      {"echo without its count", text("XE"), {N}},
      {"area 0", Cat({text("XM"), {0}}), Cat({{A}, Bytes(32, 0)})},
      {"NAND on mainboard 10", text("XM\x1A"), Cat({{A, 0, 0, 0, 0x20, 0, 0, 0, 0}, Bytes(24, 0)})},
      {"SDRAM", text("XM\x24"), Cat({{A, 0, 0, 0, 0x10, 0, 0, 0, 0x80}, Bytes(24, 0)})},
      {"unknown area", text("XM\x07"), {N}},
      {"area without its number", text("XM"), {N}},
      {"fiscal read without its count", Cat({text("XR"), {21, 0, 0, 0, 0, 4}}), {N}},
      {"fiscal read of another area", Cat({text("XR"), {26, 0, 0, 0, 0, 4, 0}}), {N}},
      {"blank check beyond any module",
       Cat({text("XZ"), {21, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}),
       {N}},
      {"analog channel that is none", text("XA\x10"), {N}},
      {"analog without a board", text("XA\x90"), {N}},
      {"processor speed", text("YS"), {A, 0x58, 0x02}},
      {"address without its bytes", Cat({text("YN"), Bytes(11, 1)}), {N}},
      {"clock without its record", Cat({text("YT"), Bytes(7, 1)}), {N}},
      {"clock that names no moment", Cat({text("YT"), {0, 0, 0, 31, 2, 14, 20, 0}}), {N}},
      {"job code", text("ZM"), {A, 0, 0}},
      {"R", text("ZR"), {A}},
      {"console line (no console is open)", text("ZDa line"), {A}},
      {"key without its code", text("ZK\x01"), {N}},
      {"machine number too short", text("ZN1234567"), {N}},
      {"machine type without its byte", text("ZT"), {N}},
      {"folder without a drive", text("DDname"), {N, 39}},
      {"free size without a drive", text("DF"), {A, 0, 0, 0, 0, 0}},
      {"list without a drive", text("DL"), {N, 37}},
      {"drive 8 is not this program's", text("DH\x08"), {N, 36}},
      {"drive without its number", text("DI"), {N, 47}},
      {"unknown drive command", text("DZ"), {E}},
      {"file write without its count", Cat({text("EW"), {'1', 0, 0xFF, 0xFF}}), {N, 43}},
      {"file read without its count", text("ER1"), {N, 44}},
      {"file seek without its offset", text("ES1"), {N, 42}},
      {"file delete without a drive", text("EDname"), {N, 41}},
      {"file open without a name", text("EOr"), {N, 46}},
      {"unknown file command", text("EZ"), {E}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.request), c.result) << c.name;
}

TEST_F(RemoteCommands, CountsAreHeldToTheResultBuffer) {
  // 65535 asked, 2000 sent: the result holds ACK and as many bytes as fit.
  Bytes request = Cat({text("XE"), {0xFF, 0xFF}, Bytes(2000, 'x')});
  Bytes result = run(request);
  ASSERT_EQ(result.size(), DBG_RESULT_SIZE);
  EXPECT_EQ(result[0], 0x06);
  result = run(request, 5);
  EXPECT_EQ(result, (Bytes{0x06, 'x', 'x', 'x', 'x'}));
  EXPECT_EQ(run(text("XI"), 3).size(), 3u);
  EXPECT_EQ(run(text("XX"), 0).size(), 0u);
  // MAC, address, net mask and gateway.
  EXPECT_EQ(run(text("YM")).size(), 19u);
  EXPECT_EQ(run(text("YC")).size(), 9u);
}

TEST_F(RemoteCommands, ModelLettersAndTheInformationBlockFollowTheScreenAndBoard) {
  struct Case {
    int board, screen;
    u8 model, board_letter, model_letter, b14, b23;
  } cases[] = {
      {10, 10, '`', '`', 's', 17, 7},
      {10, 12, 'a', 'a', 'q', 17, 7},
      {10, 15, 'b', 'b', 'r', 17, 7},
      {8, 8, 'c', 'c', 't', 18, 4},
  };
  for (const auto& c : cases) {
    dv_mainboard = c.board;
    dv_screen = c.screen;
    EXPECT_EQ(run(text("XX")), (Bytes{0x06, c.model})) << c.screen;
    const Bytes info = run(text("XI"));
    ASSERT_EQ(info.size(), 33u);
    EXPECT_EQ(info[1 + 0], 31);
    EXPECT_EQ(info[1 + 1], c.board_letter) << c.screen;
    EXPECT_EQ(info[1 + 12], c.model_letter) << c.screen;
    EXPECT_EQ(info[1 + 14], c.b14);
    EXPECT_EQ(info[1 + 18], 'X');
    EXPECT_EQ(info[1 + 21], 1);
    EXPECT_EQ(info[1 + 23], c.b23);
  }
  dv_mainboard = 8;
  EXPECT_EQ(run(text("XM\x1A")), Cat({{0x06, 0, 0, 0, 0x10, 0, 0, 0, 0}, Bytes(24, 0)}));
}

TEST_F(RemoteCommands, KeysMachineNumberAndSerialNumber) {
  EXPECT_EQ(run(text("ZK\x03\x01")), Bytes{0x06});
  ASSERT_EQ(KEYB_KeyBuffCheck(), 1);
  EXPECT_EQ(KEYB_KeyBuffRead(), 0x0103);

  EXPECT_EQ(run(text("ZN12345678")), Bytes{0x06});
  EXPECT_EQ(run(text("ZG")), Cat({{0x06}, text("12345678")}));
  EXPECT_EQ(run(text("ZT\x05")), Bytes{0x06});
  EXPECT_EQ(maschtype, 5);

  appl_mode = 262;
  EXPECT_EQ(run(text("ZM")), (Bytes{0x06, 0x06, 0x01}));
  appl_mode = 0;

  const fs::path key = root_ / "/media/mmcblk0p1/jpos.key";
  EXPECT_EQ(run(text("ZS")), Bytes{0x15}) << "no file";
  struct Case {
    const char* content;
    const char* shown;
  } cases[] = {{"1234\n", "00001234"},
               {"12345678", "12345678"},
               {"123456789\n", "00000000"},
               {"", "00000000"}};
  for (const auto& c : cases) {
    WriteFileText(key, c.content);
    EXPECT_EQ(run(text("ZS")), Cat({{0x06}, text(c.shown)})) << c.content;
  }
}

// A file on the SD card (drive 1) made, written, closed, opened and read back; names that
// climb out of the drive are refused; the folder and its listing.
TEST_F(RemoteCommands, FilesOnTheSdCardMakeARoundTrip) {
  const u8 A = 0x06, N = 0x15;
  fs::create_directories(root_ / "/media/mmcblk0p1");
  EXPECT_EQ(run(text("DH\x01")), (Bytes{A, 0}));
  EXPECT_EQ(run(text("DI\x01")), (Bytes{A, 17, 1, 22}));
  EXPECT_EQ(run(Cat({text("EN"), {0, 0, 0}, text("remote.txt")})), (Bytes{A, '1'}));
  // Count 5, 7 bytes sent: 5 written.
  EXPECT_EQ(run(Cat({text("EW1"), {0, 5, 0, 0, 0}, text("hello!!")})), (Bytes{A, '1', 5, 0}));
  EXPECT_EQ(run(text("EI1")), (Bytes{A, '1', 5, 0, 0, 0, 0}));
  EXPECT_EQ(run(text("EC1")), (Bytes{A, 0}));
  EXPECT_EQ(ReadFileText(root_ / "/media/mmcblk0p1/remote.txt"), "hello");
  EXPECT_EQ(run(Cat({text("EOr"), {0}, text("remote.txt")})), (Bytes{A, '1'}));
  EXPECT_EQ(run(Cat({text("ES1"), {0, 1, 0, 0, 0}})), (Bytes{A, '1'}));
  EXPECT_EQ(run(Cat({text("ER1"), {0, 0xFF, 0xFF}})), Cat({{A, '1', 4, 0}, text("ello")}));
  EXPECT_EQ(run(text("EC1")), (Bytes{A, 0}));
  EXPECT_EQ(run(text("EC1")), (Bytes{N, 46})) << "closed twice";
  EXPECT_EQ(run(Cat({text("EN"), {0, 0, 0}, text("../../../escaped.txt")})), (Bytes{N, 46}));
  EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
  EXPECT_EQ(run(text("DDsub")), (Bytes{A, 0}));
  EXPECT_TRUE(fs::is_directory(root_ / "/media/mmcblk0p1/sub"));
  EXPECT_EQ(run(text("DV")), Cat({{A}, text("/media/mmcblk0p1")}));
  const Bytes entry = run(text("DL"));
  ASSERT_GT(entry.size(), 13u);
  EXPECT_EQ(entry[0], A);
  EXPECT_EQ(run(text("EDremote.txt")), (Bytes{A, 0}));
  EXPECT_FALSE(fs::exists(root_ / "/media/mmcblk0p1/remote.txt"));
  EXPECT_EQ(run(text("DM")), (Bytes{A, 2, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80}));
  EXPECT_EQ(run(text("DU")), (Bytes{A, 0}));
}

Bytes frame(const Bytes& record) {
  return DleFrame(record.data(), record.size(), true);
}

TEST_F(RemoteCommands, RecordsOnALineAreAnsweredOnIt) {
  PortLine line(comport1, PORT_PACKING | PORT_CRC16, 0, "/dev/ttyO0");
  ASSERT_TRUE(line.opened());
  struct Case {
    const char* name;
    Bytes sent;
    Bytes answer;
  } cases[] = {
      {"MDXX", frame(text("MDXX")), frame({'M', 'X', '0', 0x06, '`'})},
      {"AB", frame(text("AB")), frame({0x04})},
      {"M alone", frame(text("M")), frame({0x04})},
      {"MDYQ", frame(text("MDYQ")), frame({'M', 'X', '0', 0x04})},
  };
  for (const auto& c : cases) {
    line.Put(c.sent);
    SERV_Check_Communication();
    EXPECT_EQ(line.Sent(), c.answer) << c.name;
  }
  // A frame with a bad check value is refused by DLE NAK and not served.
  Bytes bad = frame(text("MDXX"));
  bad.back() ^= 0x55;
  line.Put(bad);
  SERV_Check_Communication();
  EXPECT_EQ(line.Sent(), (Bytes{DLE, NAK}));
}

// Random records of every class and letter, short and long, with random counts: each gets an
// answer that begins with ACK, NAK or EOT; the sanitizers see every byte read or written.
TEST_F(RemoteCommands, RandomRecordsAreAllAnswered) {
  std::mt19937 rng(102);
  const char classes[] = "RDEXYZQ";
  std::vector<u16> sizes = {0, 1, 2, 3, 5, 9, 13, 40, 1100};
  int zk = 0;
  for (int i = 0; i < 4000; ++i) {
    Bytes r(sizes[rng() % sizes.size()] + rng() % 3);
    for (u8& b : r) b = static_cast<u8>(rng());
    if (!r.empty()) r[0] = static_cast<u8>(classes[rng() % 7]);
    if (r.size() > 1) r[1] = static_cast<u8>('A' + rng() % 27);
    // Neither the clock, the network address nor the board link is touched here.
    if (r.size() > 1 && r[0] == 'Y' && (r[1] == 'T' || r[1] == 'N')) continue;
    if (r.size() > 1 && r[0] == 'R') continue;
    if (r.size() > 1 && r[0] == 'Z' && r[1] == 'K') ++zk;
    const Bytes result = run(r, static_cast<u16>(rng() % 2 ? DBG_RESULT_SIZE : rng() % 40));
    if (result.empty()) continue;  // only a result buffer of no size gives nothing
    EXPECT_TRUE(result[0] == 0x06 || result[0] == 0x15 || result[0] == 0x04) << i;
  }
  while (KEYB_KeyBuffCheck() != 0) KEYB_KeyBuffRead();
  EXPECT_GT(zk, 0);

  // The same on a line, framed records among noise.
  PortLine line(comport1, PORT_PACKING | PORT_CRC16, 0, "/dev/ttyO0");
  ASSERT_TRUE(line.opened());
  for (int i = 0; i < 300; ++i) {
    Bytes r = text("MD");
    r.push_back(static_cast<u8>("DEXZQ"[rng() % 5]));
    r.push_back(static_cast<u8>('A' + rng() % 26));
    if (r[2] == 'Z' && r[3] == 'K') r[3] = 'M';
    for (u32 n = rng() % 12; n > 0; --n) r.push_back(static_cast<u8>(rng()));
    Bytes f = frame(r);
    // A damaged frame is refused or, when its end was hit, waits for the next DLE STX.
    const bool damaged = rng() % 4 == 0;
    if (damaged) f[2 + rng() % (f.size() - 2)] ^= static_cast<u8>(1 + rng() % 255);
    line.Put(f);
    // Noise left by a damaged frame may end one read before the next frame is reached.
    for (int k = 0; k < 4; ++k) SERV_Check_Communication();
    const Bytes out = line.Sent();
    if (!damaged) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + std::min<std::size_t>(5, out.size())),
                (Bytes{DLE, STX, 'M', 'X', '0'}))
          << i;
    }
  }
}

}  // namespace
