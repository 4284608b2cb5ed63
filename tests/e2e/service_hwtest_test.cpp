// The hardware test of the service centre run for real: dv_service with boardsim, its buttons
// pressed by remote key records ("ZK") that pcpeer sends on the USB device port; what the
// tests do is read back from the board (drawers, customer display, printer, logos), the
// screen, the program's output and the serial transcript of COM2. The loop-back plugs of
// COM1 and COM2 are socat pipes, those of the board's ports boardsim's loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/lib/board_client.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string USB = "/dev/ttyGS0";
constexpr int W = 1024, H = 600;

// Button codes.
constexpr unsigned TEST = 263, SHUTDOWN = 260, ESC = 496, NEXT = 497, SKIP = 498, PRINTER = 769,
                   DRAWER1 = 771, DRAWER2 = 777, SENSORS = 772, LCD = 774, COM = 775,
                   PROTOCOL = 776, FONT = 801, BARCODE = 802, TRIANGLE = 805, LEVEL_UP = 786,
                   LEVEL_DOWN = 787, START = 1025, SETTINGS = 262, LOGO = 291,
                   SHOW_LOGO_2 = 307;

std::string hex_word(unsigned v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return t;
}

// A loop-back plug on a serial line of the terminal: what is sent comes back (or, with
// another socat address for `partner`, what that makes of it).
class Plug {
 public:
  Plug(const TempRoot& root, const std::string& device, const std::string& partner = "PIPE")
      : path_(root / device) {
    fs::create_directories(path_.parent_path());
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string link = "PTY,link=" + path_.string() + ",raw,echo=0";
      ::execlp("socat", "socat", link.c_str(), partner.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    WaitFor([&] { return fs::exists(path_); }, 90000);
  }
  ~Plug() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Plug(const Plug&) = delete;
  Plug& operator=(const Plug&) = delete;

 private:
  fs::path path_;
  pid_t pid_ = -1;
};

class ServiceHardwareTest : public ::testing::Test {
 protected:
  // boardsim (with `board_args` and the controls), pcpeer on the USB device port, then the
  // service centre.
  void Start(const std::vector<std::string>& board_args = {},
             const std::vector<std::string>& controls = {}) {
    WriteFileText(root / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    WriteFileText(root / "/home/root/dv_settings.ini", "; settings\r\nPRN_ENLEVEL=3\r\n");
    for (const char* d : {"/sys/class/gpio", "/dev/input", "/sys/block/mmcblk0"})
      fs::create_directories(root / d);
    ::mkfifo((root / "/dev/input/event0").c_str(), 0600);
    hold_ = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    board.emplace(root, "boardsim", board_args);
    ASSERT_TRUE(BoardReady(90000)) << board->Log();
    for (const std::string& c : controls) ASSERT_EQ(BoardControl(c), "ok") << c;
    usb.emplace(root, "pcpeer", std::vector<std::string>{"--device", USB});
    ASSERT_TRUE(PcPeerReady(10000, USB)) << usb->Log();
    service.emplace(root, "dv_service");
    ASSERT_TRUE(WaitFor([&] { return TextHas(service->Log(), "Subcon found"); }, 90000))
        << service->Log();
  }
  void TearDown() override {
    if (hold_ >= 0) ::close(hold_);
  }
  // Presses the buttons by remote key records, each acknowledged.
  void Press(std::initializer_list<unsigned> codes) {
    for (unsigned c : codes)
      ASSERT_EQ(PcAnswer(PcPeerControl("record 4D445A4B" + hex_word(c), PC_PEER_TIMEOUT_MS, USB)),
                (Bytes{'M', 'X', '0', 0x06}))
          << c << "\n"
          << service->Log();
  }
  // ESC out of the hardware test and the service centre's shutdown.
  void Leave(std::initializer_list<unsigned> escapes = {ESC}) {
    Press(escapes);
    Press({SHUTDOWN});
    EXPECT_EQ(service->Wait(60000), 77) << service->Log();
  }
  std::string Printed() { return ReadFileText(root / "/sim/printer.txt"); }
  // Runs the port test from the menu; whether its result line comes to read `result`.
  bool PortTestGives(const std::string& result) {
    Press({TEST, COM});
    return WaitFor([&] { return TextHas(service->Log(), "Port test: " + result + "\n"); }, 90000);
  }
  std::string BoardLog() { return ReadFileText(root / "/sim/board.log"); }
  bool Shows(const std::string& text) { return FindText(FbShot(root, W, H), W, text).x >= 0; }
  bool ShowsSoon(const std::string& text) {
    return WaitFor([&] { return Shows(text); }, 90000);
  }

  UtcTimeZone utc_;
  TempRoot root;
  int hold_ = -1;
  std::optional<Program> board, usb, service;
};

TEST_F(ServiceHardwareTest, DrawersAndTheVfdStepsFromTheMenu) {
  Start({"--display", "A"});
  Press({TEST, DRAWER1, DRAWER2});
  EXPECT_TRUE(WaitFor([&] { return BoardState()["drawer2_opened"] == "1"; }, 90000));
  EXPECT_EQ(BoardState()["drawer1_opened"], "1");
  // Seven presses show steps 0, 1, 2, 3, 0, 1, 2: the fourth restarts the count.
  const struct {
    const char* line1;
    const char* line2;
  } steps[] = {
      {"ABCDEFGHIJ1234567890", "1234567890ABCDEFGHIJ"},
      {"1234567890ABCDEFGHIJ", "ABCDEFGHIJ1234567890"},
      {"@ABCDEFGHIJKLMNOPQRS", "TUVWXYZ[\\]^_`abcdefg"},
      {"`abcdefghijklmnopqrs", nullptr},
      {"ABCDEFGHIJ1234567890", "1234567890ABCDEFGHIJ"},
      {"1234567890ABCDEFGHIJ", "ABCDEFGHIJ1234567890"},
      {"@ABCDEFGHIJKLMNOPQRS", "TUVWXYZ[\\]^_`abcdefg"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    Press({LCD});
    // The second line is written after the first.
    EXPECT_TRUE(WaitFor(
        [&] {
          auto state = BoardState();
          return state["line1"] == steps[i].line1 &&
                 (steps[i].line2 == nullptr || state["line2"] == steps[i].line2);
        },
        90000))
        << "press " << i + 1 << ": " << BoardState()["line1"];
    if (steps[i].line2 != nullptr) {
      EXPECT_EQ(BoardState()["line2"], steps[i].line2) << i + 1;
    }
  }
  Leave();
}

TEST_F(ServiceHardwareTest, GraphicDisplayStepsGoThroughItsModes) {
  Start({"--display", "R"});
  Press({TEST});
  // The job the service centre runs: the hardware test (263).
  ASSERT_TRUE(WaitFor(
      [&] {
        return PcAnswer(PcPeerControl("record 4D445A4D", PC_PEER_TIMEOUT_MS, USB)) ==
               Bytes({'M', 'X', '0', 0x06, 0x07, 0x01});
      },
      20000));
  const std::size_t before = BoardLog().size();
  Press({LCD, LCD, LCD, LCD, LCD, LCD, ESC, SHUTDOWN});
  EXPECT_EQ(service->Wait(60000), 77) << service->Log();
  // Steps 0 and 1 in modes 16 and 32, the fills in 32 and 64.
  const std::string log = BoardLog().substr(before);
  EXPECT_EQ(CountOf(log, "GP 2 0110\n"), 2) << log;
  EXPECT_EQ(CountOf(log, "GP 2 0120\n"), 4) << log;
  EXPECT_EQ(CountOf(log, "GP 2 0140\n"), 2) << log;
}

TEST_F(ServiceHardwareTest, FontPrintOutAndTheEnergyLevelStopsAtItsEnds) {
  Start();
  Press({TEST, PRINTER, FONT});
  ASSERT_TRUE(WaitFor([&] { return TextHas(Printed(), "Print Level: 3"); }, 90000)) << Printed();
  const std::string printed = Printed();
  EXPECT_TRUE(TextHas(printed, "----|----|----|----|----|----|----|----|--")) << printed;
  EXPECT_TRUE(TextHas(printed, "Printspeed: ")) << printed;
  // Type 1 prints 42 characters a line: the table goes in lines of 40.
  EXPECT_TRUE(TextHas(printed, "[raw]  !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFG<0A>\n")) << printed;
  Press({LEVEL_DOWN, LEVEL_DOWN, LEVEL_DOWN, LEVEL_DOWN});
  EXPECT_TRUE(WaitFor([&] { return BoardState()["energy"] == "0"; }, 90000));
  EXPECT_TRUE(TextHas(ReadFileText(root / "/home/root/dv_settings.ini"), "PRN_ENLEVEL=0"));
  Press({LEVEL_UP, LEVEL_UP, LEVEL_UP, LEVEL_UP, LEVEL_UP, LEVEL_UP, LEVEL_UP, LEVEL_UP});
  EXPECT_TRUE(WaitFor([&] { return BoardState()["energy"] == "7"; }, 90000));
  Leave({ESC, ESC});
  EXPECT_TRUE(TextHas(ReadFileText(root / "/home/root/dv_settings.ini"), "PRN_ENLEVEL=7"));
  EXPECT_EQ(CountOf(BoardLog(), "LL 1 08\n"), 0);
}

TEST_F(ServiceHardwareTest, BarcodesAndTheTriangleLogo) {
  Start({}, {"printertype 104"});
  Press({TEST, PRINTER, BARCODE, TRIANGLE});
  ASSERT_TRUE(WaitFor([&] { return TextHas(BoardLog(), "LE 3 1C2581"); }, 90000)) << BoardLog();
  const std::string printed = Printed();
  EXPECT_TRUE(TextHas(printed, "k<02>4012345123456<00>")) << printed;
  EXPECT_TRUE(TextHas(printed, "k<05>1234567890123456789<00>")) << printed;
  EXPECT_TRUE(TextHas(printed, "k<04>ABE1300555500001341234.00<00>")) << printed;
  // 216 lines of 54 bytes written into logo 1 (0x1C '&' 1 54 and the line number).
  EXPECT_EQ(CountOf(BoardLog(), "LE 60 1C2601\n"), 216);
  Leave({ESC, ESC});
}

// The triangle the printer test wrote into logo 1 of a type-104 printer, read back line by
// line ("LK") by the logo menu of the settings, which draws it at (220, 320): line n is black
// for 8 (n / 4 + 1) pixels from the left, white for the rest of its 54 bytes.
TEST_F(ServiceHardwareTest, TheTriangleReadBackByTheLogoMenu) {
  Start({}, {"printertype 104"});
  Press({TEST, PRINTER, TRIANGLE});
  ASSERT_TRUE(WaitFor([&] { return TextHas(BoardLog(), "LE 3 1C2581"); }, 90000)) << BoardLog();
  Press({ESC, ESC, SETTINGS, LOGO, SHOW_LOGO_2});
  ASSERT_TRUE(ShowsSoon("Read Logo 2 line: 216")) << service->Log();
  EXPECT_EQ(CountOf(BoardLog(), "LK 3 01"), 216);
  const std::vector<std::uint32_t> shot = FbShot(root, W, H);
  ASSERT_EQ(shot.size(), static_cast<std::size_t>(W * H));
  constexpr int X0 = 220, Y0 = 320, LINES = 216, PIXELS = 54 * 8;
  int wrong = 0, first_wrong = -1;
  for (int n = 0; n < LINES; ++n) {
    const int black = 8 * (n / 4 + 1);
    for (int x = 0; x < PIXELS; ++x) {
      const bool dark = shot[static_cast<std::size_t>((Y0 + n) * W + X0 + x)] == 0;
      if (dark != (x < black) && wrong++ == 0) first_wrong = n;
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong line " << first_wrong;
  Leave({ESC, ESC});
}

struct SensorRow {
  const char* name;
  std::vector<std::string> before;  // controls before the test starts
  std::vector<std::string> during;  // controls once its screen stands
  std::vector<std::string> shown;   // texts on the screen afterwards
  int beeps;                        // beeps of the changes
};

TEST_F(ServiceHardwareTest, SensorLinesFollowTheBoard) {
  Start({}, {"analog 80 3000"});
  Press({TEST, SENSORS});
  ASSERT_TRUE(ShowsSoon("Drawer close")) << service->Log();
  EXPECT_TRUE(Shows("Battery for data-retention is o.k."));
  EXPECT_TRUE(Shows("Paper present") && Shows("no iButton") && Shows("FM-jumper open"));
  const SensorRow rows[] = {
      {"paper", {}, {"printer paperend"}, {"Paperend"}, 1},
      {"iButton", {}, {"ibutton 0102030405060708"}, {"010203040506"}, 1},
      {"drawer", {}, {"drawer 1 open"}, {"Drawer open"}, 1},
      {"jumper", {}, {"fmrecover on"}, {"FM-jumper close"}, 1},
  };
  for (const SensorRow& r : rows) {
    const int before = CountOf(BoardLog(), "BS 0");
    for (const std::string& c : r.during) ASSERT_EQ(BoardControl(c), "ok") << r.name;
    for (const std::string& t : r.shown) EXPECT_TRUE(ShowsSoon(t)) << r.name << ": " << t;
    ::usleep(300000);  // three more polls: no further beep
    EXPECT_EQ(CountOf(BoardLog(), "BS 0") - before, r.beeps) << r.name;
  }
  Leave({ESC, ESC});
}

// Board answers that are lost (muted, then carried out and the answer lost: both tries of
// the link) or short (a bare EOT) make that pass's sensor read 0 with an empty text: its line
// is blanked and drawn again on the next pass, two changes, two beeps.
// The test goes on and follows the board afterwards.
TEST_F(ServiceHardwareTest, SensorsGoOnAfterLostAndShortAnswers) {
  Start();
  Press({TEST, SENSORS});
  ASSERT_TRUE(ShowsSoon("Drawer close")) << service->Log();
  const struct {
    std::vector<std::string> controls;
    const char* mark;
  } rows[] = {
      {{"eot LC"}, "LC 0 (eot)\n"},
      {{"mute YI", "lose YI"}, "YI 0 (answer lost)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mark);
    const int beeps = CountOf(BoardLog(), "BS 0");
    for (const std::string& c : r.controls) ASSERT_EQ(BoardControl(c), "ok");
    EXPECT_TRUE(WaitFor([&] { return CountOf(BoardLog(), r.mark) == 1; }, 90000))
        << BoardLog();
    EXPECT_TRUE(WaitFor([&] { return CountOf(BoardLog(), "BS 0") - beeps == 2; }, 90000));
    ::usleep(300000);  // three more passes: no further beep
    EXPECT_EQ(CountOf(BoardLog(), "BS 0") - beeps, 2);
  }
  EXPECT_TRUE(Shows("Paper present") && Shows("Drawer close") && Shows("FM-jumper open"));
  ASSERT_EQ(BoardControl("drawer 1 open"), "ok");
  ASSERT_EQ(BoardControl("fmrecover on"), "ok");
  EXPECT_TRUE(ShowsSoon("Drawer open"));
  EXPECT_TRUE(ShowsSoon("FM-jumper close"));
  Leave({ESC, ESC});
}

TEST_F(ServiceHardwareTest, BatteryLimitsAndAMissingPrinterInTheSensorTest) {
  const struct {
    const char* analog;
    const char* printer;
    const char* battery;
    const char* printer_text;
  } rows[] = {
      {"analog 80 2500", "printertype 1", "Battery for data-retention is low !", "DP630 "},
      {"analog 80 3500", "printertype 0", "Battery for data-retention is low !",
       "not found      "},
  };
  Start({}, {rows[0].analog, rows[0].printer});
  Press({TEST, SENSORS});
  EXPECT_TRUE(ShowsSoon(rows[0].battery)) << service->Log();
  EXPECT_TRUE(Shows(rows[0].printer_text));
  ASSERT_EQ(BoardControl(rows[1].analog), "ok");
  ASSERT_EQ(BoardControl(rows[1].printer), "ok");
  // The battery and the printer type are read when the sensor screen opens: back in the menu
  // and into the sensor screen again shows the printer gone.
  Press({ESC, SENSORS});
  EXPECT_TRUE(ShowsSoon(rows[1].printer_text)) << service->Log();
  EXPECT_TRUE(Shows(rows[1].battery));
  EXPECT_FALSE(Shows("Paper present"));
  Leave({ESC, ESC});
}

TEST_F(ServiceHardwareTest, PortLoopBacks) {
  Plug com1(root, "/dev/ttyO0"), com2(root, "/dev/ttyO1");
  Start({}, {"loopback 5 on", "loopback 6 on"});
  EXPECT_TRUE(PortTestGives("o.k.    o.k.    unused  unused  o.k.    o.k.    ")) << service->Log();
  Leave();
}

TEST_F(ServiceHardwareTest, AnUnpluggedPortFailsItsLoopBack) {
  Plug com1(root, "/dev/ttyO0");
  Start({}, {"loopback 5 on"});
  EXPECT_TRUE(PortTestGives("o.k.    loop-D? unused  unused  o.k.    loop-D? ")) << service->Log();
  Leave();
}

// A plug on COM1 that answers with other bytes (cat -v writes 0 as "^@"): "loop-D? " and a
// beep; the other ports pass.
TEST_F(ServiceHardwareTest, APlugThatEchoesOtherBytesFails) {
  Plug com1(root, "/dev/ttyO0", "EXEC:cat -v"), com2(root, "/dev/ttyO1");
  Start({}, {"loopback 5 on", "loopback 6 on"});
  const int beeps = CountOf(BoardLog(), "BS 0");
  EXPECT_TRUE(PortTestGives("loop-D? o.k.    unused  unused  o.k.    o.k.    ")) << service->Log();
  EXPECT_EQ(CountOf(BoardLog(), "BS 0") - beeps, 1);
  Leave();
}

// The production test's presses after Start: the operator screen and its five colours, the
// customer display (two), the drawers, COM1, COM2 (with a printer), COM5 and COM6 skipped,
// then the iButton and the print-out.
const std::initializer_list<unsigned> PRODUCTION_STEPS = {
    NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, SKIP, SKIP, NEXT};

TEST_F(ServiceHardwareTest, ProductionTestRecordOnThePrinter) {
  Start({}, {"analog 80 200", "ibutton 0102030405060708"});
  Press({TEST, PROTOCOL, START});
  Press(PRODUCTION_STEPS);
  ASSERT_TRUE(WaitFor([&] { return TextHas(Printed(), "**** End of test ****"); }, 60000))
      << Printed() << service->Log();
  const std::string printed = Printed();
  for (const char* line :
       {"Serial:   00000001", "MAC-Addr: 00:00:00:00:00:00 Error",
        "Error Battery for data-retention !", "COM-Port  1     Error RXD-TXD",
        "COM-Port  2     Error RXD-TXD", "COM-Port  3      internal",
        "COM-Port  5     not installed", "iButton   060504030201", "Character-Font",
        "Drawer    2         OK"})
    EXPECT_TRUE(TextHas(printed, line)) << line << "\n" << printed;
  EXPECT_EQ(BoardState()["drawer1_opened"], "1");
  EXPECT_FALSE(TextHas(printed, "Time:      Error")) << "the clocks agree";
  Leave({ESC, ESC});
}

// The service centre sets the terminal's clock from the board's when it starts. With that
// reading lost (muted, then its repetition's answer lost) the terminal keeps its own clock
// while the board's runs 2 minutes ahead: "Time:      Error". A short answer to "IR" (a bare
// EOT) with a key on the reader and a refused battery reading are printed as missing; the
// test runs to its end.
TEST_F(ServiceHardwareTest, ProductionTestWithLostAndShortBoardAnswers) {
  WriteFileText(root / "/sim/board_clock", "120\n");
  Start({}, {"analog 80 3000", "ibutton 0102030405060708", "mute YC", "lose YC"});
  ASSERT_TRUE(WaitFor([&] { return TextHas(BoardLog(), "YC 0 (answer lost)\n"); }, 90000))
      << BoardLog();
  EXPECT_EQ(CountOf(BoardLog(), "YC 0 (ignored)\n"), 1);
  Press({TEST, PROTOCOL});
  for (const char* c : {"eot IR", "refuse XA", "refuse XA"}) ASSERT_EQ(BoardControl(c), "ok");
  Press({START});
  Press(PRODUCTION_STEPS);
  ASSERT_TRUE(WaitFor([&] { return TextHas(Printed(), "**** End of test ****"); }, 60000))
      << Printed() << service->Log();
  const std::string printed = Printed();
  for (const char* line :
       {"Time:      Error", "Error Battery for data-retention !", "iButton         not found"})
    EXPECT_TRUE(TextHas(printed, line)) << line << "\n" << printed;
  EXPECT_EQ(CountOf(BoardLog(), "IR 0 (eot)\n"), 1);
  EXPECT_EQ(CountOf(BoardLog(), "XA 1 80 (refused)\n"), 2);
  Leave({ESC, ESC});
}

TEST_F(ServiceHardwareTest, ProductionTestWithoutPrinterPrintsOnCom2) {
  Program com2(root, "serialprinter", {"--device", "/dev/ttyO1"});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root / "/dev/ttyO1"); }, 90000));
  Start({}, {"printertype 0"});
  // Without the COM2 step there is one NEXT less.
  Press({TEST, PROTOCOL, START});
  Press({NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, NEXT, SKIP, SKIP, NEXT});
  const fs::path transcript = root / "/sim/serialprinter-ttyO1.txt";
  ASSERT_TRUE(WaitFor([&] { return TextHas(ReadFileText(transcript), "End of test"); }, 60000))
      << ReadFileText(transcript) << service->Log();
  const std::string text = ReadFileText(transcript);
  EXPECT_TRUE(TextHas(text, "COM-Port  2     used for printer")) << text;
  EXPECT_TRUE(TextHas(text, "Serial:   00000001")) << text;
  // No key on the reader: the board's answer is the bare ACK.
  EXPECT_TRUE(TextHas(text, "iButton         not found")) << text;
  EXPECT_FALSE(TextHas(Printed(), "Serial:"));
  Leave({ESC, ESC});
}

}  // namespace
