// Kitchen tickets of the running register: kitchen printers 1 and 2 (type 12) on serial ports
// 2 and 3 (sim/serialprinter on /dev/ttyS1 and /dev/ttyS2), departments routed to them by
// their kitchen bytes, keys typed on the PC link's remote keyboard (sim/pcpeer). The tickets
// are read from the printers' transcripts; the paper wait from the operator display on
// serial port 4 (a pseudo-terminal the test holds) and the board's buzzer count.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/files/menu.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/pty.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, CASH = 701, CLEAR = 1, MENU_1 = 601;
const char* const KP1 = "/dev/ttyS1";  // serial port 2
const char* const KP2 = "/dev/ttyS2";  // serial port 3
const char* const DISPLAY = "/dev/ttyS3";
constexpr u8 DISPLAY_ON_PORT_4 = 14;
constexpr int WAIT_MS = 90000;

Lines lines_of(const std::string& text) {
  Lines l;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) l.push_back(s);
  return l;
}

// The text of a printed line ("wide tall |  1x Dept|" gives "  1x Dept"); other entries as
// they stand.
std::string text_of(const std::string& entry) {
  const auto open = entry.find('|');
  if (open == std::string::npos || entry.back() != '|') return entry;
  return entry.substr(open + 1, entry.size() - open - 2);
}
std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// The entries as texts without the blanks around them.
Lines texts(const Lines& l) {
  Lines out;
  for (const auto& e : l) out.push_back(trimmed(text_of(e)));
  return out;
}
long count_of(const Lines& l, const std::string& text) {
  return std::count(l.begin(), l.end(), text);
}
long count_starting(const Lines& l, const std::string& text) {
  return std::count_if(l.begin(), l.end(),
                       [&](const std::string& s) { return s.rfind(text, 0) == 0; });
}
// The index of the first text starting with `text` from `from` on, -1 when none.
[[maybe_unused]] long find_from(const Lines& l, const std::string& text, long from = 0) {
  for (long i = std::max(from, 0L); i < static_cast<long>(l.size()); ++i)
    if (l[static_cast<std::size_t>(i)].rfind(text, 0) == 0) return i;
  return -1;
}

// Runs of blanks made one blank; the date line (a weekday, the date and the time) checked
// against the clock of the test (Python's datetime: the weekday the date's own, the moment
// within 5 minutes of now) and made "<date>".
bool date_line_now(const std::string& line) {
  int status = 0;
  const std::string out =
      RunTool({"/usr/bin/python3", "-c",
               "import datetime, re, sys\n"
               "m = re.fullmatch(r'(\\w+) +(\\d+)- *(\\d+)-(\\d{4}) +(\\d+):(\\d\\d):(\\d\\d)', "
               "sys.argv[1])\n"
               "now = datetime.datetime.now()\n"
               "at = m and datetime.datetime(*map(int, (m[4], m[3], m[2], m[5], m[6], m[7])))\n"
               "ok = m is not None and m[1] == at.strftime('%A') and "
               "abs((now - at).total_seconds()) < 300\n"
               "print(ok)",
               line},
              status);
  return status == 0 && out.find("True") != std::string::npos;
}
Lines Squeezed(const Lines& l) {
  Lines out;
  for (const auto& s : l) {
    std::string t;
    for (char c : s)
      if (c != ' ' || t.empty() || t.back() != ' ') t += c;
    out.push_back(date_line_now(t) ? "<date>" : t);
  }
  return out;
}

class KitchenPrinters : public ::testing::Test {
 public:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    Printer(1, 12, 2);
    Printer(2, 12, 3);
    Printer(3, 0, 0);
    KitchenBytes({{1, 0x01}, {2, 0x02}, {3, 0x07}});
  }
  void TearDown() override {
    r_.reset();
    kp1_.reset();
    kp2_.reset();
    CloseSimPty(display_);
    if (MemPtr != nullptr) DataMemoryFree();
  }
  void Printer(int k, u8 type, u8 port, u8 backup = 0) {
    r_->SetParam(P_KITCHEN_TYPE + 4 * (k - 1), type);
    r_->SetParam(P_KITCHEN_PORT + 4 * (k - 1), port);
    r_->SetParam(P_KITCHEN_BACKUP + 4 * (k - 1), backup);
  }
  void Option(int n) { SetFileOption(root_, n); }
  // The kitchen bytes of departments, set at the start through the department records of
  // the PC link (file 5000): the byte is the 11th field after the number, as the list of its
  // bits (printer k as the digit k); the empty fields before it keep their values.
  void KitchenBytes(const std::vector<std::pair<int, u8>>& depts) { kitchen_ = depts; }
  void UploadKitchenBytes() {
    for (const auto& [n, mask] : kitchen_) {
      std::string bits;
      for (int k = 0; k < 8; ++k)
        if ((mask >> k & 1) != 0) bits += static_cast<char>('1' + k);
      const std::string record =
          "upload 5000;" + std::to_string(n) + std::string(11, ';') + bits + ";";
      ASSERT_EQ(r_->Answer(record), (std::vector<u8>{0x06, 0})) << record << r_->Log();
      const std::vector<std::string> back =
          PcTexts(r_->Request("download 5000 " + std::to_string(n) + " " + std::to_string(n)));
      ASSERT_EQ(back.size(), 1u) << r_->Log();
      EXPECT_NE(back[0].find(";\"Dept   " + std::to_string(n) + "\";"), std::string::npos)
          << "the name kept: " << back[0];
    }
  }
  void Start() {
    kp1_ = std::make_unique<Program>(root_, "serialprinter",
                                     std::vector<std::string>{"--device", KP1});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(KP1), WAIT_MS)) << kp1_->Log();
    kp2_ = std::make_unique<Program>(root_, "serialprinter",
                                     std::vector<std::string>{"--device", KP2});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(KP2), WAIT_MS)) << kp2_->Log();
    ASSERT_TRUE(r_->Start()) << r_->Log();
    ASSERT_NO_FATAL_FAILURE(UploadKitchenBytes());
  }
  // An operator display on serial port 4 (before Start).
  void WithDisplay() {
    r_->SetParam(P_SERIAL_KEYBOARD, DISPLAY_ON_PORT_4);
    display_ = OpenSimPty(DISPLAY);
    ASSERT_GE(display_.master, 0);
  }
  const std::string& Shown() {
    DrainPty(display_.master, shown_);
    return shown_;
  }
  void Key(unsigned code) { ASSERT_EQ(r_->Keys({code}), 0) << r_->Log(); }
  void Amount(const std::string& digits) {
    for (char c : digits) Key(static_cast<unsigned char>(c));
  }
  // One item of 1.00 on each department, paid in cash.
  void OneOfEach(const std::vector<unsigned>& depts = {DEPT_1, DEPT_2, DEPT_3}) {
    for (unsigned d : depts) {
      Amount("100");
      Key(d);
    }
    Key(CASH);
  }
  static Lines Transcript(const char* device) {
    std::ifstream in(SerialPrinterTranscript(device));
    std::ostringstream s;
    s << in.rdbuf();
    return lines_of(s.str());
  }
  // The transcript once it holds `cuts` cuts.
  static Lines AfterCuts(const char* device, long cuts) {
    Lines l;
    WaitFor(
        [&] {
          l = Transcript(device);
          return count_starting(l, "[cut") >= cuts;
        },
        WAIT_MS);
    return l;
  }

  void Flags(int flag_bit, u8 printers) {
    r_->PatchAm(AM_KpTicketFlags.offset + static_cast<u32>(flag_bit), {printers});
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::vector<std::pair<int, u8>> kitchen_;
  std::unique_ptr<Program> kp1_, kp2_;
  SimPty display_;
  std::string shown_;
};

// One item on each of departments 1, 2, 3 (kitchen bytes 1, 2 and 1+2+4): printer 1 gets the
// header texts, its name, a rule, the items of departments 1 and 3, the receipt number, the
// date and time of the sale and a cut; printer 2 those of departments 2 and 3; printer 3 has
// no type and nothing is reported.
TEST_F(KitchenPrinters, OneSaleGivesEachPrinterItsItems) {
  Start();
  OneOfEach();
  const Lines t1 = texts(AfterCuts(KP1, 1));
  const Lines t2 = texts(AfterCuts(KP2, 1));
  auto ticket = [](const std::string& name, const std::string& a, const std::string& b) {
    return Lines{"KP Header Line 1",
                 "KP Header Line 2",
                 "KP Header Line 3",
                 name,
                 std::string(48, '-'),
                 a,
                 b,
                 "[feed 1]",
                 "#000001 L0",
                 "<date>",
                 "Clerk 1 SPerson1",
                 "[feed 5]",
                 "[cut full]"};
  };
  EXPECT_EQ(Squeezed(t1), ticket("Kitchen Printer 1", "1x Dept 1", "1x Dept 3"));
  EXPECT_EQ(Squeezed(t2), ticket("Kitchen Printer 2", "1x Dept 2", "1x Dept 3"));
  // The item lines in the printer's item style (7: double width and height, condensed).
  const Lines raw = Transcript(KP1);
  EXPECT_EQ(count_of(raw, "wide tall small |  1x Dept   1|"), 1) << testing::PrintToString(raw);
  // Nothing went wrong: the journal reports no printer.
  const Lines journal = r_->Printed();
  EXPECT_EQ(
      std::count_if(journal.begin(), journal.end(),
                    [](const std::string& s) { return s.find("KP Paper") != std::string::npos; }),
      0);
}

// Printer 1 off line with printer 2 as its backup: its items come out on printer 2 under the
// "KP Paper  Error" marker of printer 1, the journal reports printer 1.
TEST_F(KitchenPrinters, ABackupPrinterTakesTheItemsOfAPrinterOffLine) {
  Printer(1, 12, 2, 2);
  Start();
  ASSERT_EQ(SerialPrinterControl(KP1, "online off"), "ok");
  OneOfEach({DEPT_1, DEPT_2});
  const Lines t2 = Squeezed(texts(AfterCuts(KP2, 2)));
  const long marker = find_from(t2, "KP Paper Error 1");
  ASSERT_GE(marker, 0) << testing::PrintToString(t2);
  EXPECT_LT(marker, find_from(t2, "1x Dept 1"));
  EXPECT_EQ(count_of(t2, "1x Dept 1"), 1);
  EXPECT_EQ(count_of(t2, "1x Dept 2"), 1);
  EXPECT_EQ(count_of(texts(Transcript(KP1)), "1x Dept 1"), 0);
  EXPECT_TRUE(r_->WaitPrinted("KP Paper  Error 1")) << testing::PrintToString(r_->Printed());
}

// Without a backup the register shows "KP Paper  Error" and the printer's name, buzzes and
// waits, serving the board meanwhile; once the printer is back the ticket prints once.
TEST_F(KitchenPrinters, WithoutABackupTheRegisterWaitsForThePrinter) {
  WithDisplay();
  Start();
  ASSERT_EQ(SerialPrinterControl(KP1, "online off"), "ok");
  Amount("100");
  Key(DEPT_1);
  const int buzzes = std::stoi(BoardState()["buzzes"]);
  auto cash = std::async(std::launch::async, [&] { return r_->Keys({CASH}); });
  EXPECT_TRUE(WaitFor(
      [&] {
        return Shown().find("KP Paper  Error") != std::string::npos &&
               Shown().find("Kitchen Printer 1") != std::string::npos;
      },
      WAIT_MS))
      << Shown() << testing::PrintToString(Transcript(KP1)) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return std::stoi(BoardState()["buzzes"]) >= buzzes + 2; }, WAIT_MS));
  ASSERT_EQ(SerialPrinterControl(KP1, "online on"), "ok");
  EXPECT_EQ(cash.get(), 0);
  const Lines t1 = texts(AfterCuts(KP1, 1));
  EXPECT_EQ(count_starting(t1, "[cut"), 1);
  EXPECT_EQ(count_of(Squeezed(t1), "1x Dept 1"), 1) << testing::PrintToString(t1);
  EXPECT_EQ(count_of(Squeezed(t1), "KP Paper Error 1"), 0);
}

// The options and flags of a ticket, each over one sale.
struct TicketCase {
  const char* name;
  std::function<void(KitchenPrinters&)> settings;
  std::vector<unsigned> keys;  // the sale before the cash key
  // Checks the texts of printer 1 (p1) and printer 2 (p2), blanks squeezed, date replaced.
  std::function<void(const Lines& p1, const Lines& p2)> check;
  long cuts = 1;  // cuts that end printer 1's part of the sale
};
// What a failure and the test list show of a case.
void PrintTo(const TicketCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned X = 2;  // the multiply key

// Printer 1's lines that consist of `ch` only.
long rules(const Lines& l, char ch) {
  return std::count_if(l.begin(), l.end(), [&](const std::string& s) {
    return !s.empty() && s.find_first_not_of(ch) == std::string::npos;
  });
}

const TicketCase TICKET_CASES[] = {
    {"Flag1PrintsEachUnitAsATicket",
     [](KitchenPrinters& k) { k.Flags(0, 0x01); },
     {'3', X, '1', '0', '0', DEPT_1},
     [](const Lines& p1, const Lines&) {
       EXPECT_EQ(count_of(p1, "1x Dept 1"), 3);
       EXPECT_EQ(count_of(p1, "#000001 L0"), 3);
     },
     3},
    {"Flag2PrintsAmounts",
     [](KitchenPrinters& k) { k.Flags(1, 0x01); },
     {'2', '5', '0', DEPT_1},
     [](const Lines& p1, const Lines&) { EXPECT_EQ(count_of(p1, "1x Dept 1 2,50"), 1); }},
    {"Flag8PrintsTheTotal",
     [](KitchenPrinters& k) { k.Flags(3, 0x01); },
     {'1', '0', '0', DEPT_1, '2', '5', '0', DEPT_3},
     [](const Lines& p1, const Lines&) {
       const long total = find_from(p1, "Total 3,50");
       ASSERT_GT(total, 0);
       EXPECT_EQ(p1[static_cast<std::size_t>(total - 1)], "[feed 1]");
     }},
    {"Flag4RulesEachItem",
     [](KitchenPrinters& k) { k.Flags(2, 0x01); },
     {'1', '0', '0', DEPT_1, '1', '0', '0', DEPT_3},
     [](const Lines& p1, const Lines&) {
       EXPECT_EQ(rules(p1, '-'), 3);
       EXPECT_EQ(p1[static_cast<std::size_t>(find_from(p1, "1x Dept 3") + 1)],
                 std::string(48, '-'));
     }},
    {"Option445PutsPrinters2To4OnPrinter1",
     [](KitchenPrinters& k) { k.Option(OPT_KP_ONE_PRINTER); },
     {'1', '0', '0', DEPT_1, '1', '0', '0', DEPT_2},
     [](const Lines& p1, const Lines& p2) {
       const long first = find_from(p1, "Kitchen Printer 1"),
                  second = find_from(p1, "Kitchen Printer 2");
       ASSERT_GE(first, 0);
       ASSERT_GT(second, first);
       EXPECT_GT(find_from(p1, "1x Dept 1"), first);
       EXPECT_GT(find_from(p1, "1x Dept 2"), second);
       EXPECT_EQ(count_of(p1, "KP Header Line 1"), 1);
       EXPECT_EQ(count_of(p1, "#000001 L0"), 1);
       EXPECT_GT(find_from(p1, "#000001 L0"), find_from(p1, "1x Dept 2"));
       EXPECT_EQ(count_of(p2, "1x Dept 2"), 0);
     }},
    {"Option74GivesTheQuantityALine",
     [](KitchenPrinters& k) { k.Option(OPT_KP_QTY_LINE); },
     {'2', X, '1', '0', '0', DEPT_1, '1', '0', '0', DEPT_3},
     [](const Lines& p1, const Lines&) {
       const long qty = find_from(p1, "2x");
       ASSERT_GE(qty, 0) << testing::PrintToString(p1);
       EXPECT_EQ(p1[static_cast<std::size_t>(qty + 1)], "Dept 1");
       EXPECT_EQ(count_of(p1, "1x"), 0);
       EXPECT_EQ(count_of(p1, "Dept 3"), 1);
     }},
    {"Options173And524KickAndBuzz",
     [](KitchenPrinters& k) {
       k.Option(OPT_KP_DRAWER_1);
       k.Option(OPT_KP_BUZZER);
     },
     {'1', '0', '0', DEPT_1},
     [](const Lines& p1, const Lines&) {
       const long kick = find_from(p1, "[drawer kick 0 25 100]");
       ASSERT_GT(kick, find_from(p1, "#000001"));
       EXPECT_EQ(p1[static_cast<std::size_t>(kick + 1)], "[buzzer 4 2]");
     }},
    {"Option416PrintsDepartmentsInOrder",
     [](KitchenPrinters& k) { k.Option(OPT_KP_BY_DEPT); },
     {'1', '0', '0', DEPT_3, '1', '0', '0', DEPT_1},
     [](const Lines& p1, const Lines&) {
       // Sold 3 before 1, printed by department.
       ASSERT_GE(find_from(p1, "1x Dept 1"), 0);
       EXPECT_LT(find_from(p1, "1x Dept 1"), find_from(p1, "1x Dept 3"));
     }},
    {"AModifierPrintsUnderItsItem",  // the factory's modifier 3
     [](KitchenPrinters&) {},
     {'1', '0', '0', DEPT_1, 4003},
     [](const Lines& p1, const Lines&) {
       const long item = find_from(p1, "1x Dept 1");
       ASSERT_GE(item, 0);
       EXPECT_EQ(p1[static_cast<std::size_t>(item + 1)], "*Modifie3");
     }},
    {"Type28CutsEveryThreeLines",
     [](KitchenPrinters& k) {
       k.Printer(1, 28, 2);
       k.r_->SetParam(P_DRYCLEAN_LINES, 3);
     },
     {'1', '0', '0', DEPT_1, '1', '0', '0', DEPT_1, '1', '0', '0', DEPT_3},
     [](const Lines& p1, const Lines&) {
       // Every part but the last holds three printed lines and ends with a part cut.
       std::vector<int> parts(1, 0);
       for (const std::string& l : p1) {
         if (l == "[cut partial]")
           parts.push_back(0);
         else if (!l.starts_with("["))
           ++parts.back();
       }
       ASSERT_GE(parts.size(), 4u) << testing::PrintToString(p1);
       EXPECT_EQ(parts.back(), 0) << "the ticket ends with a cut";
       for (std::size_t i = 0; i + 2 < parts.size(); ++i) EXPECT_EQ(parts[i], 3) << i;
       EXPECT_EQ(count_of(p1, "2x Dept 1"), 1);
       EXPECT_EQ(count_of(p1, "1x Dept 3"), 1);
     },
     4},
    // Components of departments 1 and 2: the menu asks for both printers, not only for the
    // last component's.
    {"AKitchenMenuPrintsItsComponentsOnTheirPrinters",
     [](KitchenPrinters& k) {
       const auto jap = ReadFileBytes(k.root_.sd() / "jpos.jap");
       u32 base = 0;
       ApplyToFiles(
           k.root_,
           MenuFilePatches(jap.data(), {{"Lunch", MENU_KITCHEN, 800, {{1, 1}, {1, 2}}}}, &base));
       ApplyToFiles(k.root_, {PluDept(1, 1), PluDept(2, 2)});
     },
     {MENU_1},
     [](const Lines& p1, const Lines& p2) {
       // Each printer gets the menu's line and the component of its own department.
       EXPECT_EQ(count_of(p1, "1x Lunch"), 1);
       EXPECT_EQ(count_of(p1, "1x PLU1"), 1);
       EXPECT_EQ(count_of(p1, "1x PLU2"), 0);
       EXPECT_EQ(count_of(p2, "1x Lunch"), 1);
       EXPECT_EQ(count_of(p2, "1x PLU2"), 1);
       EXPECT_EQ(count_of(p2, "1x PLU1"), 0);
     }},
    {"NoGroupNoNameLineNoWidthNoError",
     [](KitchenPrinters& k) {
       k.r_->SetParam(P_KP_GROUP_FIRST, 9);
       k.r_->SetParam(P_KP_STYLE, 255);
       k.Printer(3, 99, 4);
     },
     {'1', '0', '0', DEPT_1, '1', '0', '0', DEPT_2, '1', '0', '0', DEPT_3},
     [](const Lines& p1, const Lines& p2) {
       EXPECT_EQ(count_starting(p1, "Kitchen Printer"), 0);
       EXPECT_EQ(count_of(p1, "1x Dept 2"), 0);
       EXPECT_EQ(count_of(p2, "1x Dept 1"), 0);
       EXPECT_EQ(count_of(p1, "1x Dept 3"), 1);
     }},
};

class KitchenTickets : public KitchenPrinters, public ::testing::WithParamInterface<TicketCase> {};

TEST_P(KitchenTickets, OneSale) {
  const TicketCase& c = GetParam();
  c.settings(*this);
  Start();
  for (unsigned k : c.keys) Key(k);
  Key(CASH);
  const Lines p1 = Squeezed(texts(AfterCuts(KP1, c.cuts)));
  WaitFor([&] { return r_->WaitPrinted("#000001", 100); }, WAIT_MS);
  const Lines p2 = Squeezed(texts(Transcript(KP2)));
  SCOPED_TRACE(testing::PrintToString(p1));
  c.check(p1, p2);
  const Lines journal = r_->Printed();
  EXPECT_EQ(
      std::count_if(journal.begin(), journal.end(),
                    [](const std::string& l) { return l.find("KP Paper") != std::string::npos; }),
      0);
}

INSTANTIATE_TEST_SUITE_P(Kitchen, KitchenTickets, ::testing::ValuesIn(TICKET_CASES),
                         [](const testing::TestParamInfo<TicketCase>& i) { return i.param.name; });

}  // namespace
