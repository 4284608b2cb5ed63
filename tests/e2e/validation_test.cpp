// Validations and slips in the running register: a slip printer (sim/serialprinter) on a
// serial port, keys on the PC link's remote keyboard (sim/pcpeer) or on a serial keyboard,
// the receipt on the board simulator's printer. What the slip printer received is read from
// its transcript; the date a validation prints is checked against Python's datetime, the
// error on the screen in the register's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, DEPT_1 = 5001, CASH = 701, VALIDATE = 259;
constexpr int WAIT_MS = 90000, W = 1024, H = 768;
// Tender 1 of the factory file: 39-byte records at 20902, the routing (u16) behind the
// 16-byte name; the factory routing 0x837F, with the validation bit 0x1000.
constexpr u32 TENDER_1_ROUTING = 20902 + 16;
constexpr u16 VALIDATING_ROUTING = 0x937F;

Lines lines_of(const std::string& text) {
  Lines l;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) l.push_back(s);
  return l;
}

long count_with(const Lines& l, const std::string& text) {
  return std::count_if(l.begin(), l.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

// The long date of the register for today as Python's datetime gives it: the weekday in
// nine places, a blank, day-month-year with blanks for leading zeros.
std::string python_long_date() {
  int status = 0;
  std::string out = RunTool({"/usr/bin/python3", "-c",
                             "import datetime\nd = datetime.date.today()\n"
                             "print(f\"{d.strftime('%A'):9} {d.day:2}-{d.month:2}-{d.year}\")"},
                            status);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return status == 0 ? out : "";
}

// The register with a slip printer of `type` on serial port `port` (device `device`); the
// receipt on the board's printer; clerk 1 signed on as a factory register has it.
class Slip : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  void TearDown() override {
    r_.reset();
    slip_.reset();
  }
  void SlipPrinter(int type, int port, const std::string& device) {
    device_ = device;
    r_->SetParam(P_SLIP_TYPE, static_cast<u8>(type));
    r_->SetParam(P_SLIP_PORT, static_cast<u8>(port));
    slip_ = std::make_unique<Program>(root_, "serialprinter",
                                      std::vector<std::string>{"--device", device});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(device), WAIT_MS)) << slip_->Log();
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  void Control(const std::string& command) {
    ASSERT_EQ(SerialPrinterControl(device_, command), "ok") << command;
  }
  Lines Transcript() const { return lines_of(ReadFileText(SerialPrinterTranscript(device_))); }
  // Waits until the transcript has a line with `text` (`count` of them); the transcript.
  Lines WaitSlip(const std::string& text, long count = 1) const {
    Lines l;
    WaitFor(
        [&] {
          l = Transcript();
          return count_with(l, text) >= count;
        },
        WAIT_MS);
    return l;
  }
  // A paid sale of 12,50; the receipt number it printed (6 digits).
  std::string PaidSale() {
    EXPECT_EQ(r_->Keys({'1', '2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
    std::string number;
    // The number line that ends the ticket: the second of the run (the power-up ticket has
    // the first).
    WaitFor(
        [&] {
          int found = 0;
          for (const std::string& line : r_->Printed()) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("#(\\d{6})"))) {
              number = m[1];
              ++found;
            }
          }
          return found >= 2;
        },
        WAIT_MS);
    return number;
  }

  // A record whose print routing (u16 at `routing` in the data memory) gets the validation
  // bit: after the keys of `before`, the keys of `keys` print its validation line with
  // `name` and the amount `amount` on the form and wait until the form is out.
  void RoutedValidation(u32 routing, std::initializer_list<unsigned> before,
                        std::initializer_list<unsigned> keys, const std::string& name,
                        const std::string& amount) {
    SlipPrinter(5, 2, "/dev/ttyS1");
    const auto d00 = ReadFileBytes(root_.sd() / "jpos.d00");
    ASSERT_GT(d00.size(), routing + 1);
    const u16 bits = static_cast<u16>(d00[routing] | d00[routing + 1] << 8 | 0x1000);
    PatchFile(root_.sd() / "jpos.d00", routing,
              {static_cast<u8>(bits & 0xFF), static_cast<u8>(bits >> 8)});
    Start();
    if (before.size() != 0) {
      ASSERT_EQ(r_->Keys(before), 0) << r_->Log();
    }
    Control("slip in");
    int status = -1;
    std::thread typed([&] { status = r_->Keys(keys); });
    const Lines l = WaitSlip(name);
    const auto line = std::find_if(l.begin(), l.end(), [&](const std::string& x) {
      return x.find(name) != std::string::npos;
    });
    EXPECT_NE(line, l.end()) << testing::PrintToString(l);
    if (line != l.end()) {
      EXPECT_EQ(line->substr(line->size() - amount.size() - 1), amount + "|");
    }
    const long asked = count_with(Transcript(), "[status 5]");
    EXPECT_TRUE(
        WaitFor([&] { return count_with(Transcript(), "[status 5]") >= asked + 2; }, WAIT_MS));
    Control("slip out");
    typed.join();
    EXPECT_EQ(status, 0) << r_->Log();
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> slip_;
  std::string device_;
};

// The validation key after a paid sale: the slip station, the P98 feed, the date (long
// form) with the time behind column 20 and the clerk at column 30, then "#", the sale's
// receipt number and the total at the line end, and the eject. The key validates again
// (without option 149); with the form out it is refused with error 33 and nothing more
// reaches the slip.
TEST_F(Slip, TheValidationKeyValidatesTheLastSale) {
  SlipPrinter(5, 2, "/dev/ttyS1");
  r_->SetParam(P_VALIDATION_FEED, 2);
  Start();
  const std::string number = PaidSale();
  ASSERT_EQ(number.size(), 6u) << testing::PrintToString(r_->Printed());
  Control("slip in");
  const std::string before = python_long_date();
  ASSERT_EQ(r_->Keys({VALIDATE}), 0) << r_->Log();
  const std::string after = python_long_date();
  Lines l = WaitSlip("[form feed]");
  const auto first = std::find(l.begin(), l.end(), "[station slip]");
  ASSERT_NE(first, l.end()) << testing::PrintToString(l);
  ASSERT_GE(l.end() - first, 5) << testing::PrintToString(l);
  EXPECT_EQ(first[1], "[feed 2]");
  // "|" stands in front of column 0.
  const std::string date = first[2];
  ASSERT_GE(date.size(), 40u) << date;
  EXPECT_TRUE(date.substr(1, 20) == before || date.substr(1, 20) == after) << date;
  EXPECT_EQ(date[21], ' ') << date;
  EXPECT_TRUE(std::regex_match(date.substr(22, 8), std::regex("[ 0-9][0-9]:[0-9]{2}:[0-9]{2}")))
      << date;
  EXPECT_EQ(date.substr(31, 8), "Clerk  1") << date;
  const std::string line = first[3];
  EXPECT_EQ(line.substr(0, 8), "|#" + number) << line;
  EXPECT_EQ(line.substr(line.size() - 7), " 12,50|") << line;
  EXPECT_EQ(line.size(), 44u) << "42 characters and the bars: " << line;
  EXPECT_EQ(first[4], "[form feed]");

  ASSERT_EQ(r_->Keys({VALIDATE}), 0) << "a second validation without option 149";
  WaitSlip("[form feed]", 2);
  Control("slip out");
  const std::size_t printed = Transcript().size();
  EXPECT_EQ(r_->Keys({VALIDATE}), ERR_SLIP_PAPER);
  ASSERT_EQ(r_->Keys({CLEAR}), 0);
  // The refused validation asked the printer for its form, and printed nothing.
  const Lines now = Transcript();
  for (std::size_t i = printed; i < now.size(); ++i) EXPECT_EQ(now[i], "[status 5]");
}

// Option 149 lets a transaction be validated once; option 313 puts the validation on one
// line of at most 35 + 35 characters.
TEST_F(Slip, OneValidationOnOneLine) {
  SlipPrinter(5, 2, "/dev/ttyS1");
  SetFileOption(root_, OPT_ONE_VALIDATION);
  SetFileOption(root_, OPT_VALIDATION_ONE_LINE);
  Start();
  const std::string number = PaidSale();
  Control("slip in");
  ASSERT_EQ(r_->Keys({VALIDATE}), 0) << r_->Log();
  const Lines l = WaitSlip("[form feed]");
  const auto it = std::find_if(l.begin(), l.end(), [&](const std::string& s) {
    return s.find("#" + number) != std::string::npos;
  });
  ASSERT_NE(it, l.end()) << testing::PrintToString(l);
  EXPECT_EQ(it->size(), 72u) << *it;
  EXPECT_EQ(it->find("#" + number), 36u) << *it;
  EXPECT_EQ(it->substr(it->size() - 7), " 12,50|") << *it;
  EXPECT_EQ(it[-1].find("[station"), 0u) << "the date shares the line: " << it[-1];
  EXPECT_EQ(r_->Keys({VALIDATE}), ERR_INVALID_ENTRY);
}

// A cheque on a type-6 printer (option 243): the page mode, the amount framed by "**", the
// first 20 characters of header lines 1 and 3 and the short date; the eject and release.
// The next receipt shows its amounts without the frame.
TEST_F(Slip, ACheque) {
  SlipPrinter(6, 2, "/dev/ttyS1");
  SetFileOption(root_, OPT_VALIDATE_CHEQUE);
  std::vector<u8> lines(AM_LINE_SIZE * 3, 0);
  const std::string one = "ONE 4567890123456789TAIL", three = "THREE 67890123456789TAIL";
  std::copy(one.begin(), one.end(), lines.begin());
  std::copy(three.begin(), three.end(), lines.begin() + 2 * AM_LINE_SIZE);
  r_->PatchAm(AM_HeaderLines.offset, lines);
  Start();
  PaidSale();
  Control("slip in");
  ASSERT_EQ(r_->Keys({VALIDATE}), 0) << r_->Log();
  const Lines l = WaitSlip("[release]");
  const auto cmd = std::find(l.begin(), l.end(), "[page mode on]");
  ASSERT_NE(cmd, l.end()) << testing::PrintToString(l);
  EXPECT_EQ(cmd[1], "[page mode area 0 0 252 299]");
  EXPECT_EQ(cmd[2], "[page mode direction 3]");
  EXPECT_EQ(count_with(l, "wide |**12,50**|"), 1) << testing::PrintToString(l);
  EXPECT_EQ(count_with(l, "tall |\\x09\\x09\\x09**12,50|"), 1) << testing::PrintToString(l);
  EXPECT_EQ(count_with(l, "|ONE 4567890123456789|"), 1) << testing::PrintToString(l);
  EXPECT_EQ(count_with(l, "THREE 67890123456789|"), 1) << testing::PrintToString(l);
  EXPECT_EQ(count_with(l, "TAIL"), 0);
  const auto last = std::find_if(l.begin(), l.end(), [](const std::string& s) {
    return s.find("THREE") != std::string::npos;
  });
  EXPECT_TRUE(std::regex_search(*last, std::regex("\\\\x09\\\\x09[A-Z][a-z]{2}0[0-9]{2}-[0-9]{2}-"
                                                  "[0-9]{4}THREE")))
      << *last;
  EXPECT_EQ(l.back(), "[release]");
  EXPECT_EQ(l[l.size() - 2], "[form feed]");
  EXPECT_EQ(l[l.size() - 3], "[eject]");

  ASSERT_EQ(r_->Keys({'3', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("3,00"));
  EXPECT_EQ(count_with(r_->Printed(), "**"), 0) << testing::PrintToString(r_->Printed());
}

// No amount, no slip printer, no width: a validation never waits.
TEST_F(Slip, WithoutAFormOrAPrinterNothingWaits) {
  SlipPrinter(0, 2, "/dev/ttyS1");
  Start();
  PaidSale();
  EXPECT_EQ(r_->Keys({VALIDATE}), ERR_SLIP_PAPER) << "no slip printer type";
  ASSERT_EQ(r_->Keys({CLEAR}), 0);
  EXPECT_EQ(count_with(Transcript(), "|"), 0);
}

// A receipt on the slip breaks into pages of P75 lines: "Continued on Page : 2", the eject,
// the P73 feed and "Page : 2"; the key that filled the page reports error 33, and the next
// item waits (error 33) until the printer has a form again. No line is lost.
TEST_F(Slip, ASlipBreaksIntoPages) {
  SlipPrinter(5, 2, "/dev/ttyS1");
  r_->SetParam(P_SLIP_LINES, 5);
  r_->SetParam(P_SLIP_FEED, 3);
  Start();
  Control("slip in");
  int items = 0, filled = 0;
  for (int i = 0; i < 8 && filled == 0; ++i) {
    const int status = r_->Keys({'1', '0', '0', DEPT_1});
    ++items;
    if (status == ERR_SLIP_PAPER)
      filled = items;
    else
      ASSERT_EQ(status, 0) << r_->Log();
  }
  ASSERT_NE(filled, 0) << testing::PrintToString(Transcript());
  Lines l = WaitSlip("|Page : 2|");
  const auto cont = std::find(l.begin(), l.end(), "|Continued on Page : 2|");
  ASSERT_NE(cont, l.end()) << testing::PrintToString(l);
  ASSERT_GE(l.end() - cont, 4);
  EXPECT_EQ(cont[1], "[form feed]");
  EXPECT_EQ(cont[2], "[feed 3]");
  EXPECT_EQ(cont[3], "|Page : 2|");
  // The operator takes the full page out: the next item waits for a form.
  Control("slip out");
  ASSERT_EQ(r_->Keys({CLEAR}), 0);
  EXPECT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), ERR_SLIP_PAPER);
  ASSERT_EQ(r_->Keys({CLEAR}), 0);
  Control("slip in");
  // The next item and the payment sell; either may fill another page (error 33 again, the
  // line printed).
  for (unsigned key : {DEPT_1, CASH}) {
    const int status = key == DEPT_1 ? r_->Keys({'1', '0', '0', key}) : r_->Keys({key});
    EXPECT_TRUE(status == 0 || status == ERR_SLIP_PAPER) << status << r_->Log();
    if (key == DEPT_1) ++items;
    if (status != 0) {
      ASSERT_EQ(r_->Keys({CLEAR}), 0);
    }
  }
  ASSERT_TRUE(r_->WaitPrinted("#0"));
  l = WaitSlip("1,00", items);
  EXPECT_EQ(count_with(l, "1,00"), items) << testing::PrintToString(l);
  WaitFor([&] { return count_with(r_->Printed(), "1,00") >= items; }, WAIT_MS);
  EXPECT_EQ(count_with(r_->Printed(), "1,00"), items);
}

// A tender whose routing validates: its validation line, then DLE EOT 5 until the form is
// out. After 2000 ms "Remove    Slip!" shows; a department key typed meanwhile sells nothing;
// the PC link is served. While the printer answers nothing the requests go on, and the wait
// ends once the form is out. Keys come from a serial keyboard here, so that the PC link is
// free for a request during the wait.
TEST_F(Slip, ATenderValidatesAndWaitsUntilTheFormIsOut) {
  SlipPrinter(5, 3, "/dev/ttyS2");
  PatchFile(root_.sd() / "jpos.d00", TENDER_1_ROUTING,
            {static_cast<u8>(VALIDATING_ROUTING & 0xFF), static_cast<u8>(VALIDATING_ROUTING >> 8)});
  SerialKeys keys(root_, {DEPT_1, CASH});
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("12,50")) << r_->Log();
  Control("slip in");
  keys.Keys("", {CASH});
  Lines l = WaitSlip("Tender 1");
  const auto line = std::find_if(l.begin(), l.end(), [](const std::string& s) {
    return s.find("Tender 1") != std::string::npos && s.find("12,50|") != std::string::npos;
  });
  ASSERT_NE(line, l.end()) << testing::PrintToString(l);
  EXPECT_EQ(line->rfind("|#", 0), 0u) << *line;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto shot = FbShot(root_, W, H, WAIT_MS);
        if (shot.empty()) return false;
        for (int d : {1, 2})
          if (FindText(shot, W, "Remove", d, d).x >= 0 || FindText(shot, W, "Remove", 2, 1).x >= 0)
            return true;
        return false;
      },
      WAIT_MS))
      << "error 56 on the screen";
  keys.Keys("777", {DEPT_1});
  const std::string answer = r_->Request("command V");
  EXPECT_NE(answer.find("answer"), std::string::npos) << answer;
  // A printer that answers nothing for a moment is asked again and again.
  Control("paper silent");
  const long asked = count_with(Transcript(), "[status 5]");
  EXPECT_TRUE(
      WaitFor([&] { return count_with(Transcript(), "[status 5]") >= asked + 3; }, WAIT_MS));
  Control("slip out");
  Control("paper ready");
  ASSERT_TRUE(r_->WaitPrinted("Tender 1")) << r_->Log();
  // The register sells again; the key typed during the wait sold nothing.
  keys.Keys("100", {DEPT_1});
  ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "1,00") > 0; }, WAIT_MS));
  EXPECT_EQ(count_with(r_->Printed(), "7,77"), 0) << testing::PrintToString(r_->Printed());
}

// A slip printer whose line goes off line ends the wait; error 56 stays shown.
TEST_F(Slip, AWaitForAPrinterThatIsGoneEnds) {
  SlipPrinter(5, 3, "/dev/ttyS2");
  PatchFile(root_.sd() / "jpos.d00", TENDER_1_ROUTING,
            {static_cast<u8>(VALIDATING_ROUTING & 0xFF), static_cast<u8>(VALIDATING_ROUTING >> 8)});
  Start();
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << r_->Log();
  Control("slip in");
  // The tender's keys wait with the register; the printer goes off line meanwhile.
  std::thread pay([&] { EXPECT_EQ(r_->Keys({CASH}), ERR_REMOVE_SLIP); });
  WaitSlip("Tender 1");
  Control("online off");
  pay.join();
  ASSERT_TRUE(r_->WaitPrinted("Tender 1")) << r_->Log();
}

// Discounts and paid-outs whose routing has the validation bit validate their line too.
TEST_F(Slip, ARoutedDiscountValidates) {
  // Discount 1 of the factory file: 45-byte records at 21662, the routing at 24.
  RoutedValidation(21662 + 24, {'1', '0', '0', '0', DEPT_1}, {'1', '0', 1001}, "Disc   1", "-1,00");
}

TEST_F(Slip, ARoutedPaidOutValidates) {
  // Paid-out 1 of the factory file: 38-byte records at 21510, the routing behind the name.
  RoutedValidation(21510 + 16, {}, {'1', '2', '5', '0', 901}, "PORA   1", "-12,50");
}

}  // namespace
