// Print control: feed and cut bytes per printer type, tickets on a serial receipt printer read
// back as the virtual printer's transcript, paper checks against the printer's answers, the
// ticket-information lines and their journal records, and the start rules of a ticket.
#include "app/output/print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "sim/lib/control.h"
#include "sim/lib/printer_decoder.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/held_ports.h"
#include "tests/support/program.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::time_t kTuesday = 1709647629;  // 2024-03-05 14:07:09 UTC
const char* const kDevice = "/dev/ttyS0";

// Bytes written as a literal, NUL bytes included.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string Rep(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// A printed line of width w as the transcript shows it.
std::string Row(const std::string& text, int w = 42, const std::string& styles = "") {
  return styles + "|" + text + Rep(' ', w - static_cast<int>(text.size())) + "|";
}

// The transcript of printer bytes, read by the virtual printer's decoder.
Lines Decode(const std::string& bytes) {
  PrinterDecoder d;
  std::string reply;
  for (char c : bytes) d.Feed(static_cast<u8>(c), reply);
  d.FlushFeed();
  return d.TakeLines();
}

Lines ReadLines(const std::string& path) {
  Lines lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct Record {
  int type;
  std::string text;
  bool operator==(const Record&) const = default;
};
std::vector<Record> records;
void record(int type, const char* text) {
  records.push_back({type, text});
}

// Factory memories with the internal printer present (42 columns) and no controller thread,
// the calendar fixed at a Tuesday afternoon (UTC), and port 1 (ttyS0) free for a printer.
class PrintControl : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    utc_ = std::make_unique<UtcTimeZone>();
    ClockManual(kTuesday, 1);
    JCT_PrintStatus.store(1);
    JCT_run.store(1);
    JCT_PrintLen.store(42);
    std::memcpy(AM, DefApp, AM_SIZE);
    AmChanged();
    std::memset(WM, 0, WM_SIZE);
    WM_ReceiptOn.set(1);
    WM_Decimals.set(2);
    SetParam(53, 2);  // register 2
    SetParam(54, 1);  // store 1
    RWCounter(1, COUNTER_RECEIPT, 123);
    EJournalRecordTrace = record;
    records.clear();
    EmptySpooler();
  }
  void TearDown() override {
    EJournalRecordTrace = nullptr;
    ClockReal();
    JCT_run.store(0);
    JCT_PrintStatus.store(0);
    JCT_PrintLen.store(0);
    EmptySpooler();
    ports_.Release();
    utc_.reset();
    FactoryMemories::TearDown();
  }
  // Port 1 on a line whose far end the test holds.
  void HoldPort1() { ASSERT_NO_FATAL_FAILURE(ports_.Hold(1)); }
  // What port 1 has sent so far: its ring is emptied onto the line and the line read.
  std::string Sent() { return ports_.Sent(1); }
  // The virtual serial printer on port 1.
  void StartPrinter() {
    printer_ = std::make_unique<Program>(root_, "serialprinter");
    ASSERT_TRUE(SimReady(SerialPrinterSocket(kDevice), 10000)) << printer_->Log();
    ASSERT_EQ(HW_SerialPort(0, 0), 1);
  }
  // Sends what waits in port 1's ring and waits until the printer's transcript ends with
  // `last` (or holds `count` lines).
  Lines PrintedUntil(const std::string& last) {
    for (int i = 0; i < 1000000 && TxPending(1) != 0; ++i) CheckSpooler();
    const std::string path = SerialPrinterTranscript(kDevice);
    WaitFor(
        [&] {
          Lines l = ReadLines(path);
          return !l.empty() && l.back() == last;
        },
        10000);
    return ReadLines(path);
  }
  static void Printer(int type_param, u8 type, u8 port) {
    SetParam(type_param, type);
    SetParam(type_param + 1, port);
  }
  // Ticket-information blocks as TicketInfo builds them.
  static void Blocks(u8* date, u8* info, u32 number, u8 reg = 2) {
    std::memset(date, 0, TREC_SIZE);
    std::memset(info, 0, TREC_SIZE);
    StoreLe<u16>(date, TREC_DATE);
    ReadTimeDate(date + 2);
    StoreLe<u16>(info, TREC_HEADER);
    info[2] = reg;
    info[3] = static_cast<u8>(number >> 16);
    info[4] = 1;
    StoreLe<u16>(info + 5, static_cast<u16>(number));
    StoreLe<u16>(info + 7, 1);
  }

  HeldPorts ports_;
  std::unique_ptr<Program> printer_;
  std::unique_ptr<UtcTimeZone> utc_;
};

// --- Feed and cut -------------------------------------------------------------------------

TEST_F(PrintControl, FeedAndCutTailsByTypeAndOption) {
  HoldPort1();
  struct Case {
    const char* name;
    int type_param;  // the destination's type parameter
    int dest;
    u8 type;
    int alt;
    std::function<void()> setup;
    std::string bytes;
  } cases[] = {
      {"internal 1: feed 2, full cut", P_RECEIPT_TYPE, 0, 1, 0, [] {},
       B("\x0e\x02\x00\x04\x0c\x00\x1f\x1c"
         "J\x01\x00")},
      {"internal 1: the alternative cut", P_RECEIPT_TYPE, 0, 1, 1, [] { SetOption(100, true); },
       B("\x0e\x02\x00\x04\x0c\x00\x1f\x1cI\x01\x00")},
      {"internal 1: form feed of its own", P_RECEIPT_TYPE, 0, 1, 0, [] { SetOption(272, true); },
       B("\x0e\x02\x00\x04\x0c\x00\x1f\x1c"
         "J\x01\x00\x0e\x08\x00")},
      {"internal 2", P_RECEIPT_TYPE, 0, 2, 0, [] {},
       B("\x1f\n\n\n\n\x00\x1f\x1c"
         "J\x01\x00")},
      {"internal 7: no cutter", P_RECEIPT_TYPE, 0, 7, 0, [] {}, B("\x04\n\n\n\n\n\n\x00")},
      {"internal 7 without character lines", P_RECEIPT_TYPE, 0, 7, 0, [] { SetOption(355, true); },
       B("\x04\n\n\n\n\x00")},
      {"internal 7 as journal", P_JOURNAL_TYPE, 1, 7, 0, [] {}, B("\x06\n\n\n\n\n\n\x00")},
      {"internal 9 as journal: feed only", P_JOURNAL_TYPE, 1, 9, 0, [] {},
       B("\x0f\x02\x00\x06\x0c\x00")},
      {"internal 9 as receipt", P_RECEIPT_TYPE, 0, 9, 0, [] {}, B("\x0e\x02\x00\x04\x0c\x00")},
      {"type 3: ESC i", P_RECEIPT_TYPE, 0, 3, 0, [] {}, Rep('\n', 5) + B("\x1bi")},
      {"type 3: ESC m for the alternative cut", P_RECEIPT_TYPE, 0, 3, 1,
       [] { SetOption(100, true); }, Rep('\n', 5) + B("\x1bm")},
      {"type 3: the alternative cut needs option 100", P_RECEIPT_TYPE, 0, 3, 1, [] {},
       Rep('\n', 5) + B("\x1bi")},
      {"type 3: lines after the cut, form feed", P_RECEIPT_TYPE, 0, 3, 0,
       [] {
         SetParam(115, 3);
         SetOption(272, true);
       },
       Rep('\n', 5) + B("\x1bi") + Rep('\n', 3) + B("\x0c")},
      {"type 5: station and GS V", P_RECEIPT_TYPE, 0, 5, 0, [] {},
       B("\x1b"
         "c0\x02") +
           Rep('\n', 7) + B("\x1dV0")},
      {"type 5: partial cut", P_RECEIPT_TYPE, 0, 5, 1, [] { SetOption(100, true); },
       B("\x1b"
         "c0\x02") +
           Rep('\n', 7) + B("\x1dV1")},
      {"type 5 as journal", P_JOURNAL_TYPE, 1, 5, 0, [] {},
       B("\x1b"
         "c0\x01") +
           Rep('\n', 7) + B("\x1dV0")},
      {"type 19 as slip prints as type 5", P_SLIP_TYPE, 2, 19, 0, [] {},
       B("\x1b"
         "c0\x04") +
           Rep('\n', 7) + B("\x1dV0")},
      {"type 10", P_RECEIPT_TYPE, 0, 10, 0, [] {}, Rep('\n', 11) + B("\x1bi")},
      {"type 11 without logo", P_RECEIPT_TYPE, 0, 11, 0, [] {},
       B("\x1b"
         "c0\x02") +
           Rep('\n', 9) + B("\x1bi")},
      {"type 11 with the small logo", P_RECEIPT_TYPE, 0, 11, 0, [] { AM_LogoSize.set(1); },
       B("\x1b"
         "c0\x02\n\n\x1b"
         "a1\x1d/\x00\x1b"
         "a0\x1b"
         "c0\x02\n\x1bi")},
      {"type 11 with the large logo", P_RECEIPT_TYPE, 0, 11, 0, [] { AM_LogoSize.set(4); },
       B("\x1b"
         "c0\x02\n\n\n\x1b"
         "a1\x1d/\x00\x1b"
         "a0\x1b"
         "c0\x02\n\n\x1bi")},
      {"type 11, logo left out by option 101", P_RECEIPT_TYPE, 0, 11, 0,
       [] {
         AM_LogoSize.set(4);
         SetOption(101, true);
       },
       B("\x1b"
         "c0\x02") +
           Rep('\n', 9) + B("\x1bi")},
      {"type 14: no cutter", P_RECEIPT_TYPE, 0, 14, 0, [] {}, Rep('\n', 8)},
      {"type 16", P_RECEIPT_TYPE, 0, 16, 0, [] {},
       B("\x1b"
         "c0\x02") +
           Rep('\n', 4) + B("\x1dV0")},
      {"type 20: the print tag", P_RECEIPT_TYPE, 0, 20, 0, [] {}, "<p>"},
      {"type 21: a line of plus signs", P_RECEIPT_TYPE, 0, 21, 0, [] {}, Rep('+', 40) + "\r\n"},
      {"type 22: nothing", P_RECEIPT_TYPE, 0, 22, 0, [] {}, ""},
      {"type 23: partial cut with option 100 alone", P_RECEIPT_TYPE, 0, 23, 0,
       [] { SetOption(100, true); }, Rep('\n', 4) + B("\x1dV1")},
      {"type 23", P_RECEIPT_TYPE, 0, 23, 0, [] {}, Rep('\n', 4) + B("\x1dV0")},
      {"type 28 outside a sale", P_RECEIPT_TYPE, 0, 28, 0, [] {}, Rep('\n', 6) + B("\x1bi")},
      {"type 28 during a sale: nothing", P_RECEIPT_TYPE, 0, 28, 0, [] { WM_TransState.set(1); },
       ""},
      {"type 255", P_RECEIPT_TYPE, 0, 255, 0, [] {}, Rep('\n', 7) + B("\x1bi")},
      {"no printer", P_RECEIPT_TYPE, 0, 0, 0, [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(AM, DefApp, AM_SIZE);
    AmChanged();
    WM_TransState.set(0);
    Printer(c.type_param, c.type, 1);
    c.setup();
    PaperCut(c.dest, c.alt);
    EXPECT_EQ(Sent(), c.bytes);
  }
}

// --- A ticket on the virtual serial printer -------------------------------------------------

TEST_F(PrintControl, AWholeTicketOnASerialReceiptPrinter) {
  StartPrinter();
  Printer(P_RECEIPT_TYPE, 5, 1);
  // The trailer as a shop programs it: two lines, the third empty.
  for (int i = 0; i < 3; ++i) std::memset(AmReceiptLine(1, i), 0, AM_LINE_SIZE);
  std::memcpy(AmReceiptLine(1, 0), "THANK YOU", 9);
  std::memcpy(AmReceiptLine(1, 1), "FOR YOUR VISIT", 14);
  PrinterSelection.set(PRN_RECEIPT);
  ASSERT_EQ(StartPrinters(0), 1);
  Bcd amount = num("150");
  OutPut(nullptr, "COFFEE", &amount);
  TicketInfo(PRN_RECEIPT);
  StopPrinters(1);
  const Lines expected = {
      "[station receipt]",
      Row(" " + Rep('-', 40)),
      Row(Rep(' ', 16) + "SHOP NAME"),
      Row(Rep(' ', 12) + "STREET AND NUMBER"),
      Row(Rep(' ', 12) + "POSTCODE AND TOWN"),
      Row(Rep(' ', 10) + "TELEPHONE 000 000 000"),
      Row(Rep(' ', 11) + "VAT NUMBER 000000000"),
      Row(" " + Rep('-', 40)),
      Row("    COFFEE" + Rep(' ', 28) + "1,50"),
      Row("", 56, "small "),
      Row("Tuesday    5- 3-2024 14:07:09"),
      Row("#000123 L102"),
      Row(Rep(' ', 16) + "THANK YOU"),
      Row(Rep(' ', 14) + "FOR YOUR VISIT"),
      "[feed 7]",
      "[cut full]",
  };
  EXPECT_EQ(PrintedUntil("[cut full]"), expected);
  EXPECT_EQ(PrintersStarted.get() & PRN_RECEIPT, PRN_RECEIPT);
}

// The receipt-number line under the options that shape it, as the printer prints it.
TEST_F(PrintControl, ReceiptNumberLineUnderItsOptions) {
  HoldPort1();
  struct Case {
    const char* name;
    int kind;
    std::function<void()> setup;
    std::string line;
  } cases[] = {
      {"register mark, 6 digits and location", 0, [] {}, "#000123 L102"},
      {"register letter", 0, [] { SetOption(305, true); }, "B000123 L102"},
      {"4 digits", 0, [] { SetOption(111, true); }, "#0123   L102"},
      {"no receipt number", 0, [] { SetOption(115, true); }, "        L102"},
      {"OR prefix: the location keeps clear of the number", 0, [] { SetOption(264, true); },
       "OR#000123 L102"},
      {"dash of a marked receipt", 0,
       [] {
         SetOption(480, true);
         WM_ReceiptOn.set(0x81);
       },
       "#000123-L102"},
      {"dash behind the OR prefix", 0,
       [] {
         SetOption(264, true);
         SetOption(480, true);
         WM_ReceiptOn.set(0x81);
       },
       "OR#000123-L102"},
      {"fiscal range", 0, [] { SetOption(319, true); }, "Fact:  0000123"},
      {"invoice line", 0, [] { SetOption(356, true); }, "FACTURA CONTADO 001-002-0000123"},
      {"no location on report tickets", 1, [] { SetOption(441, true); }, "#000123"},
      {"location on sale tickets", 0, [] { SetOption(441, true); }, "#000123 L102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(AM, DefApp, AM_SIZE);
    AmChanged();
    SetParam(53, 2);
    SetParam(54, 1);
    Printer(P_RECEIPT_TYPE, 3, 1);
    WM_ReceiptOn.set(1);
    c.setup();
    u8 date[TREC_SIZE], info[TREC_SIZE];
    Blocks(date, info, 123);
    PrinterSelection.set(PRN_RECEIPT);
    PrintInfo(c.kind, nullptr, info);
    EXPECT_EQ(Decode(Sent()), (Lines{Row("", 56, "small "), Row(c.line)}));
    EXPECT_EQ(WM_ReceiptOn.get() & 0x80, 0);  // the mark is used up
    EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT);
  }
}

// A printer of 24 columns or fewer gets the date and number lines in two parts each; a wide
// one gets them whole; the short date form serves a 27-column receipt.
TEST_F(PrintControl, NarrowPrintersGetTheInfoLinesSplit) {
  HoldPort1();
  u8 date[TREC_SIZE], info[TREC_SIZE];
  Blocks(date, info, 123);
  Printer(P_RECEIPT_TYPE, 15, 1);  // 24 columns
  PrinterSelection.set(PRN_RECEIPT);
  PrintInfo(0, date, info);
  EXPECT_EQ(Decode(Sent()),
            (Lines{"[station receipt]", Row("", 24, "small "), Row("Tuesday    5- 3-2024", 24),
                   Row("14:07:09", 24), Row("#000123 L102", 24)}));

  // Receipts of 25 to 28 columns take the short date form, which fits with the time.
  for (auto [type, reported] : {std::pair{2, 27}, std::pair{1, 28}, std::pair{1, 26}}) {
    SCOPED_TRACE(reported);
    Printer(P_RECEIPT_TYPE, static_cast<u8>(type), 1);
    SetOption(473, type == 2);  // type 2: 27 columns
    JCT_PrintLen.store(static_cast<u16>(reported));
    PrinterSelection.set(PRN_RECEIPT);
    PrintInfo(2, date, nullptr);
    std::string bytes = Sent();
    EXPECT_NE(bytes.find("Tue  5- 3-2024 14:07:09 "), std::string::npos) << bytes;
  }
  SetOption(473, false);
  JCT_PrintLen.store(42);

  // CheckRJSize: the bits taken away below the old high byte.
  Printer(P_RECEIPT_TYPE, 15, 1);
  Printer(P_JOURNAL_TYPE, 8, 2);  // 19 columns
  PrinterSelection.set(0x0130);
  EXPECT_EQ(CheckRJSize(), 0x0130);
  EXPECT_EQ(PrinterSelection.get(), 0x0100);
  Printer(P_JOURNAL_TYPE, 3, 2);
  PrinterSelection.set(0x0030);
  EXPECT_EQ(CheckRJSize(), 0x0020);
  EXPECT_EQ(PrinterSelection.get(), 0x0010);
}

TEST_F(PrintControl, JournalRecordsOfTheTicketLines) {
  u8 date[TREC_SIZE], info[TREC_SIZE];
  AM_EJournalSlots.set(100);
  struct Case {
    const char* name;
    int kind;
    u8 reg;
    bool binary;
    std::vector<Record> expected;
  } cases[] = {
      {"own register",
       0,
       2,
       false,
       {{EJ_RECORD_DATE, "05-03-2024 14:07:09 2"}, {EJ_RECORD_NUMBER, "02 00000123 00001 00000"}}},
      {"another register above 16",
       0,
       17,
       false,
       {{EJ_RECORD_DATE, "05-03-2024 14:07:09 2"}, {EJ_RECORD_NUMBER, "*17 00000123 00001 00000"}}},
      {"another register up to 16",
       0,
       16,
       false,
       {{EJ_RECORD_DATE, "05-03-2024 14:07:09 2"}, {EJ_RECORD_NUMBER, "16 00000123 00001 00000"}}},
      {"a binary journal keeps no ticket records", 0, 2, true, {}},
      {"kind 2 sends them also from a binary journal",
       2,
       2,
       true,
       {{EJ_RECORD_DATE, "05-03-2024 14:07:09 2"}, {EJ_RECORD_NUMBER, "02 00000123 00001 00000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    AM_EJournalOptions.set(c.binary ? 1 : 0);
    Blocks(date, info, 123, c.reg);
    PrinterSelection.set(PRN_EJOURNAL);
    PrintInfo(c.kind, date, info);
    EXPECT_EQ(records, c.expected);
  }
  // A date block without time.
  records.clear();
  AM_EJournalOptions.set(0);
  date[2] = 0xFF;
  PrinterSelection.set(PRN_EJOURNAL);
  PrintInfo(0, date, nullptr);
  EXPECT_EQ(records, (std::vector<Record>{{EJ_RECORD_DATE, "05-03-2024          2"}}));
}

// --- Paper --------------------------------------------------------------------------------

// A type-27 receipt printer asked for its paper before the ticket.
TEST_F(PrintControl, PaperStatusOfASerialReceiptPrinter) {
  ClockReal();  // the printer answers in its own time
  StartPrinter();
  Printer(P_RECEIPT_TYPE, 27, 1);
  const std::string device = kDevice;

  // Paper out: the ticket is refused, error 31 shows, nothing is printed.
  ASSERT_EQ(SerialPrinterControl(device, "paper out"), "ok");
  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(StartPrinters(0), 0);
  EXPECT_EQ(WM_PaperProblem.get(), PRN_RECEIPT);
  EXPECT_EQ(PrintersStarted.get(), 0);
  CheckError();
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_RECEIPT_PAPER);
  EXPECT_EQ(PrintedUntil("[status 4]"), (Lines{"[status 4]"}));

  // Near its end: the ticket prints, with the pending message.
  ErrorNumber.set(0);
  ASSERT_EQ(SerialPrinterControl(device, "paper nearend"), "ok");
  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(StartPrinters(0), 1);
  EXPECT_EQ(WM_PaperProblem.get(), 0);
  EXPECT_EQ(WM_PromptNumber.get(), PROMPT_PAPER_NEAR_END);
  Lines printed = PrintedUntil(Row("  " + Rep('-', 40), 44));
  ASSERT_GE(printed.size(), 3u);
  EXPECT_EQ(printed[1], "[status 4]");
  EXPECT_EQ(printed[2], "[station receipt]");
}

// A printer that does not answer counts as out of paper after 500 ms; a line that is not on
// line after 150 ms, without a request being sent (manual clock: the waits take no time).
TEST_F(PrintControl, SilentPrinterAndOffLineLine) {
  StartPrinter();
  Printer(P_RECEIPT_TYPE, 27, 1);
  const std::string device = kDevice;
  ASSERT_EQ(SerialPrinterControl(device, "paper silent"), "ok");
  PrinterSelection.set(PRN_RECEIPT);
  u16 start = TimerRead();
  EXPECT_EQ(CheckPaperStatus(DEST_RECEIPT, 0, 1), 0);
  u16 waited = TimerCheck(start);
  EXPECT_GE(waited, PRINTER_STATUS_WAIT_MS);
  EXPECT_LT(waited, PRINTER_STATUS_WAIT_MS + 100);
  EXPECT_EQ(PrintedUntil("[status 4]"), (Lines{"[status 4]"}));

  ASSERT_EQ(SerialPrinterControl(device, "paper ready"), "ok");
  ASSERT_EQ(SerialPrinterControl(device, "online off"), "ok");
  start = TimerRead();
  EXPECT_EQ(StartPrinters(0), 0);
  waited = TimerCheck(start);
  EXPECT_GE(waited, PRINTER_ONLINE_WAIT_MS);
  EXPECT_LT(waited, PRINTER_ONLINE_WAIT_MS + 100);
  EXPECT_EQ(WM_PaperProblem.get(), PRN_RECEIPT);
  EXPECT_EQ(TxPending(1), 0u);  // no request went out
}

TEST_F(PrintControl, PaperOfTheInternalPrinterAndOfOtherRegisters) {
  Printer(P_RECEIPT_TYPE, 1, 0);
  PrinterSelection.set(PRN_RECEIPT);
  JCT_PrintStatus.store(1 | 4);  // present, not ready
  EXPECT_EQ(StartPrinters(0), 0);
  EXPECT_EQ(WM_PaperProblem.get(), PRN_RECEIPT);
  JCT_PrintStatus.store(1);
  EXPECT_EQ(StartPrinters(0), 1);
  EXPECT_EQ(WM_PaperProblem.get(), 0);

  // The journal on printer 1 of register 5, which is switched off.
  Printer(P_JOURNAL_TYPE, 3, 10 * 5 + 1);
  EXPECT_EQ(PaperCheck(DEST_JOURNAL), 1);
  McStatus[5] = 1;
  EXPECT_EQ(PaperCheck(DEST_JOURNAL), 0);
  McStatus[5] = 0;
  // A printer reached over TCP is not asked here.
  Printer(P_JOURNAL_TYPE, 3, 252);
  EXPECT_EQ(PaperCheck(DEST_JOURNAL), 1);
}

// --- The start of a ticket ------------------------------------------------------------------

TEST_F(PrintControl, HeaderLinesStopAtTheFirstEmptyLine) {
  HoldPort1();
  Printer(P_RECEIPT_TYPE, 3, 1);
  auto header = [](int line, const char* text, u8 style = 0) {
    u8* l = AmReceiptLine(0, line);
    std::memset(l, 0, AM_LINE_SIZE);
    std::memcpy(l, text, std::strlen(text));
    l[41] = style;
  };
  for (int i = 0; i < 9; ++i) header(i, ("LINE " + std::to_string(i + 1)).c_str());
  header(1, "BIG", 1);
  header(2, Rep('A', 30).c_str());

  struct Case {
    const char* name;
    std::function<void()> setup;
    Lines lines;
  } cases[] = {
      {"nine lines",
       [] {},
       {Row("                  LINE 1"), Row("         BIG", 21, "wide "),
        Row("      " + Rep('A', 30)), Row("                  LINE 4"),
        Row("                  LINE 5"), Row("                  LINE 6"),
        Row("                  LINE 7"), Row("                  LINE 8"),
        Row("                  LINE 9")}},
      {"seven lines in the fiscal range",
       [] { SetOption(319, true); },
       {Row("                  LINE 1"), Row("         BIG", 21, "wide "),
        Row("      " + Rep('A', 30)), Row("                  LINE 4"),
        Row("                  LINE 5"), Row("                  LINE 6"),
        Row("                  LINE 7")}},
      {"up to the empty fourth line",
       [&header] { header(3, ""); },
       {Row("                  LINE 1"), Row("         BIG", 21, "wide "),
        Row("      " + Rep('A', 30))}},
      {"an empty first line: no header", [&header] { header(0, ""); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    PrinterSelection.set(PRN_RECEIPT);
    ASSERT_EQ(StartPrinters(0), 1);
    EXPECT_EQ(Decode(Sent()), c.lines);
    EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT);
    // Started once: a second start of the same ticket prints nothing.
    ASSERT_EQ(StartPrinters(1), 1);
    EXPECT_EQ(Sent(), "");
  }
}

TEST_F(PrintControl, CentredTextsAndCharacterLines) {
  HoldPort1();
  Printer(P_RECEIPT_TYPE, 3, 1);
  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(PrintCentered(3, Rep('A', 42).c_str()), 1);
  EXPECT_EQ(PrintCentered(3, Rep('B', 45).c_str()), 1);
  EXPECT_EQ(PrintCentered(0, "NO PRINTER"), 0);
  EXPECT_EQ(Decode(Sent()), (Lines{Row(Rep('A', 42)), Row(Rep('B', 42))}));

  // A type-27 slip centres in the width it prints at (that of type 255), in any style.
  Printer(P_SLIP_TYPE, 27, 1);
  WM_SlipPage.set(1);
  PrinterSelection.set(PRN_SLIP | 0x100);
  EXPECT_EQ(PrintCentered(27, "AB"), 1);
  EXPECT_EQ(Decode(Sent()), (Lines{Row(Rep(' ', 15) + "AB", 33, "wide ")}));
  WM_SlipPage.set(0);

  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(PrintCharLine('='), 1);
  EXPECT_EQ(Decode(Sent()), (Lines{Row(Rep('=', 56), 56, "small ")}));
  SetOption(355, true);
  EXPECT_EQ(PrintCharLine('='), 1);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT);
}

// Mode 0 ends the receipt with its cut alone; the journal ends with a line of '+'.
TEST_F(PrintControl, TheEndsOfReceiptAndJournal) {
  HoldPort1();
  Printer(P_RECEIPT_TYPE, 3, 1);
  Printer(P_JOURNAL_TYPE, 3, 1);
  PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL);
  EXPECT_EQ(StopPrinters(0), 1);
  EXPECT_EQ(Decode(Sent()), (Lines{"[feed 5]", "[cut full]", Row(Rep('+', 42))}));
  EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT | PRN_JOURNAL);
}

TEST_F(PrintControl, RequiredPrintersThatAreMissing) {
  SetOption(222, true);
  SetOption(230, true);
  Printer(P_RECEIPT_TYPE, 1, 0);
  PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL);
  EXPECT_EQ(StartPrinters(0), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_JOURNAL_PAPER);
  Printer(P_RECEIPT_TYPE, 0, 0);
  Printer(P_JOURNAL_TYPE, 1, 0);
  ErrorNumber.set(0);
  PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL);
  EXPECT_EQ(StartPrinters(0), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_RECEIPT_PAPER);
}

// Receipt and journal on the slip's port do not print along while the slip is in; they
// count as started, and the slip's end leaves them out.
TEST_F(PrintControl, PrintersSharingTheSlipPort) {
  Printer(P_RECEIPT_TYPE, 1, 0);
  Printer(P_JOURNAL_TYPE, 1, 0);
  Printer(P_SLIP_TYPE, 3, 0);
  PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL | PRN_SLIP);
  ASSERT_EQ(StartPrinters(0), 1);
  EXPECT_EQ(WM_SlipPage.get(), 1);
  EXPECT_EQ(PrinterSelection.get(), PRN_SLIP);
  EXPECT_EQ(PrintersStarted.get() & (PRN_RECEIPT | PRN_JOURNAL | PRN_SLIP),
            PRN_RECEIPT | PRN_JOURNAL | PRN_SLIP);

  PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL | PRN_SLIP);
  StopPrinters(0);
  EXPECT_EQ(PrinterSelection.get(), PRN_SLIP);
}

}  // namespace
