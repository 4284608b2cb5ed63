// The Swedish card terminals: the request texts (each checked by xmllint), the dialogue of a
// payment and of the terminal functions against a scripted terminal in place of the TCP
// connection (on the manual clock), the receipt, batch and log printing, and answers that
// break the rules.
#include "app/eft/cepa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/comm/netaddr.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/output/print.h"
#include "common/clock.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;
// The raw code of the clear key, handed to StoreKey as if the key had been pressed.
constexpr u16 RAW_CLEAR = 171;

// The scripted terminal: every request is kept, and the answer `reply` gives for it is
// read back in pieces of at most `piece` bytes.
struct Script {
  // Called once for each request taken on a live connection. An empty string, or no function at
  // all, means the terminal stays silent.
  std::function<std::string(const std::string&)> reply;
  std::vector<std::string> requests;
  // Bytes the driver has not read yet. Answers are appended here, so they follow whatever still
  // waits.
  std::string pending;
  // Failed attempts count too; a call that finds the connection already up does not.
  int opens = 0;  // new connections
  // The value handed back for a new connection. Only 1 connects; with any other value `connected`
  // stays as it was and no greeting is queued.
  int open_result = 1;
  bool connected = false;
  std::size_t piece = CEPA_CHUNK;
  // Queued when a new connection is made. Left empty, it plays a server that accepts the
  // connection but never greets.
  std::string greeting = "<hello/>";
};
// The functions of the link capture nothing, so they reach the state of the running test through
// this pointer. It must be set before the driver uses the link.
Script* script = nullptr;

// The functions stand by position: open, send, receive, close, and whether the connection is up.
const CepaLink SCRIPTED = {
    [] {
      // An existing connection gives 2 and no second greeting, so a test can tell by `opens`
      // whether the driver connected anew.
      if (script->open_result == 1 && script->connected) return 2;
      ++script->opens;
      if (script->open_result == 1) {
        script->connected = true;
        // Assigned, not appended: unread bytes of an earlier connection must not run into the new
        // greeting.
        script->pending = script->greeting;
      }
      return script->open_result;
    },
    [](const u8* data, int length) {
      // A send on a closed connection takes nothing and is not recorded, so `requests` holds only
      // what reached the terminal.
      if (!script->connected) return 0;
      const std::string r(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
      script->requests.push_back(r);
      // The answer is queued during the send. A reply function may also drop the connection here,
      // and the send still reports its full length.
      if (script->reply) script->pending += script->reply(r);
      return length;
    },
    [](u8* buffer, int max) {
      // The smallest of what waits, the piece size and the caller's room. With nothing waiting
      // this gives 0, which looks the same on a silent and on a closed connection.
      const std::size_t n =
          std::min({script->pending.size(), script->piece, static_cast<std::size_t>(max)});
      std::memcpy(buffer, script->pending.data(), n);
      script->pending.erase(0, n);
      return static_cast<int>(n);
    },
    [] { script->connected = false; }, [] { return script->connected; }};

// `inner` goes in as it is, without escaping, so it can carry whole elements such as a receipt or
// a batch.
std::string answer(const std::string& code, const std::string& inner = "") {
  return "<command resultcode=\"" + code + "\">" + inner + "</command>";
}

// Only the result code and the card number vary. The type stays purchase and the amount 10000 even
// when a test pays another sum or makes a refund, so the printed amount comes from here and not
// from the request.
std::string receipt(const std::string& result, const std::string& pan = "4711000012345678") {
  return "<receipt type=\"purchase\" resultcode=\"" + result +
         "\"><bank>SWEDBANK</bank><acquierrefnumbr>123456</acquierrefnumbr>"
         "<terminalid>77001234</terminalid><date>261213</date><time>143005</time>"
         "<amount>10000</amount><vat>2000</vat><pan>" +
         pan +
         "</pan><expdate>2812</expdate><accounttype>4</accounttype><issuer>VIS</issuer>"
         "<idmethod>P</idmethod><cardmethod>C</cardmethod><authmethod>O</authmethod>"
         "<authapprovalcode>654321</authapprovalcode><authentity>1</authentity>"
         "<cardname>VISA</cardname><batchnr>042</batchnr><responsecode>000</responsecode>"
         "<refnr>998877</refnr><aid>A0000000031010</aid><tvr>0000008000</tvr><tsi>F800</tsi>"
         "</receipt>";
}

// The terminal's purchase road: open 0, start 102, amount 108 with the receipt, the rest 0.
std::function<std::string(const std::string&)> purchase(const std::string& result) {
  // The result is captured by value because the function outlives this call. The searches leave
  // out the verb, so the same script serves purchase and refund; open, confirm and end fall
  // through to code 0.
  return [result](const std::string& r) {
    if (r.find("action=\"start\"") != std::string::npos) return answer("102");
    if (r.find("amount=") != std::string::npos) return answer("108", receipt(result));
    return answer("0");
  };
}

// Puts the scripted terminal under the driver and brings the driver's global state to a known
// start for each test.
class CepaDriver : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    // On the manual clock the driver's long waits pass without real time, and the date in the log
    // spans is fixed.
    ClockManual(1700000000, 1);
    SetParam(P_EFT_TYPE, 81);
    JNetStatus = JNET_LINK_UP;
    // Bit 0 marks an open dialogue. Left set by an earlier test, it would make the first payment
    // skip the open request.
    CEPA_flag = 0;
    script = &s_;
    CEPA_SetLink(&SCRIPTED);
    ErrorNumber.set(0);
    // The stored receipt records begin at index 3; the search for the card number below starts
    // there.
    WM_TBufCount.set(3);
    EmptySpooler();
    PrinterSelection.set(PRN_RECEIPT);
    StartPrinters(0);
  }
  void TearDown() override {
    // The link goes before the pointer is cleared, since its functions dereference `script`
    // unchecked.
    CEPA_SetLink(nullptr);
    script = nullptr;
    JNetStatus = 0;
    while (KbHit() != 0) Getch();
    ClockReal();
    SaleMemories::TearDown();
  }
  static Bcd cents(u32 v, bool negative = false) {
    Bcd b{};
    DWordBcd(b, v);
    return negative ? BcdNegated(b) : b;
  }
  // A refund is the same call with a negative amount. No second amount is given, which is why the
  // payment requests below carry vat="0".
  int Pay(u32 amount, bool refund = false) {
    Bcd a = cents(amount, refund);
    return CEPA_Execute(0, &a, nullptr);
  }
  // Mode 1 runs a terminal function, whose number the driver takes from the entry number and not
  // from an argument.
  int Function(int n) {
    WM_EntryNumber.set(static_cast<u32>(n));
    return CEPA_Execute(1, nullptr, nullptr);
  }
  // The printed lines, blanks at their ends dropped.
  static Lines Printed() {
    Lines out;
    for (std::string l : SpooledText()) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      out.push_back(l);
    }
    return out;
  }
  // Matches a part of a line, so the tests do not depend on column padding.
  static bool HasLine(const Lines& lines, const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // The driver puts the terminal's code or its own text into the error texts, so tests read them
  // back after a run.
  static std::string ErrorText(int n) { return std::string(TmError(n)); }

  Script s_;
};

// Reads the same manual clock as the driver and turns it into local time, so the expected spans
// hold in any time zone. In UTC the start value 1700000000 gives 231114.
std::string today() {
  const std::time_t now = ClockCalendar();
  std::tm t{};
  localtime_r(&now, &t);
  char s[16];
  std::strftime(s, sizeof s, "%y%m%d", &t);
  return s;
}

// Every request, byte for byte, and each a well-formed document for xmllint.
TEST_F(CepaDriver, RequestsOfEveryState) {
  const Bcd amount = cents(10000), vat = cents(2000);
  // The approval code is taken from the operator's entry, so it gets a value that differs from
  // both amounts.
  StoreBcd(WM_EntryBcd, cents(4321));
  // `function` matters only in the CEPA_FUNCTION rows; the other states pass 0.
  struct Row {
    int state, function;
    bool refund;
    std::string text;
  } rows[] = {
      {CEPA_OPEN, 0, false, "<command><open/></command>"},
      {CEPA_START, 0, false, "<command><purchase action=\"start\"/></command>"},
      {CEPA_START, 0, true, "<command><refund action=\"start\"/></command>"},
      {CEPA_AMOUNT, 0, false, "<data><purchase amount=\"10000\" vat=\"2000\"/></data>"},
      {CEPA_AMOUNT, 0, true, "<data><refund amount=\"10000\" vat=\"2000\"/></data>"},
      {CEPA_APPROVAL, 0, false, "<data><purchase approvalcode=\"4321\"/></data>"},
      {CEPA_CONFIRM, 0, false, "<command><purchase action=\"confirm\"/></command>"},
      {CEPA_CANCEL, 0, false, "<command><cancel/></command>"},
      {CEPA_CLOSE, 0, false, "<command><close/></command>"},
      {CEPA_END, 0, true, "<command><refund action=\"end\"/></command>"},
      {CEPA_MANUAL, 0, false, "<data><purchase><manualinput/></purchase></data>"},
      {CEPA_PAYMENT_CODE, 0, false, "<data><purchase paymentcode=\"0\"/></data>"},
      {CEPA_CARD, 0, false, "<data><purchase><card forcemag=\"no\"/></purchase></data>"},
      {CEPA_FUNCTION, 1, false, "<command><logon/></command>"},
      {CEPA_FUNCTION, 3, false, "<command><xissuer/></command>"},
      {CEPA_FUNCTION, 4, false, "<command><closebatch/></command>"},
      {CEPA_FUNCTION, 5, false, "<command><closebatch last=\"X\"/></command>"},
      {CEPA_FUNCTION, 6, false, "<command><configuration/></command>"},
      {CEPA_FUNCTION, 7, false, "<command><transactionlog type=\"emv\"/></command>"},
      {CEPA_FUNCTION, 8, false,
       "<command><transactionlog type=\"number\" detailed=\"false\" span=\"5\"/></command>"},
      {CEPA_FUNCTION, 9, false,
       "<command><transactionlog type=\"number\" detailed=\"true\" span=\"5\"/></command>"},
      {CEPA_FUNCTION, 10, false,
       "<command><transactionlog type=\"date\" detailed=\"false\" span=\"" + today() + "0000-" +
           today() + "2359\"/></command>"},
      {CEPA_FUNCTION, 11, false,
       "<command><transactionlog type=\"date\" detailed=\"true\" span=\"" + today() + "0000-" +
           today() + "2359\"/></command>"},
  };
  // Without a multiply entry the number logs fall back to span 5 and the date logs to the whole of
  // today, as the rows expect.
  WM_MultiplyCount.set(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const std::string text = CEPA_Request(r.state, r.function, r.refund, amount, vat);
    EXPECT_EQ(text, r.text);
    const std::string file = (root_.path() / "request.xml").string();
    WriteFileText(file, text);
    // Starts at a failing value, so a tool that never sets it cannot pass for success.
    int status = -1;
    RunTool({"/usr/bin/xmllint", "--noout", file}, status);
    EXPECT_EQ(status, 0) << "xmllint";
  }
  // Waiting is a state without a request: the text is empty and there is nothing to send.
  EXPECT_EQ(CEPA_Request(CEPA_WAIT, 0, false, amount, vat), "");
}

// The spans of the log functions with an entry by the multiply key: a number for functions
// 8 and 9; a date DDMMYY (the whole day) or a time hhmm today (to that hour's minute 59).
TEST_F(CepaDriver, LogSpans) {
  // Entry 311224 is read as 31-12-24 and turned round to 241231, then spans 0000 to 2359. Entry
  // 1430 is read as a time and ends at 1459, not 1530.
  struct Row {
    int function;
    u32 entry;
    std::string span;
  } rows[] = {{8, 17, "17"},
              {11, 311224, "2412310000-2412312359"},
              {10, 1430, today() + "1430-" + today() + "1459"},
              {10, 0, today() + "0000-" + today() + "2359"}};
  for (const Row& r : rows) {
    // The count says whether there is an entry at all; the last row has count 0 and so falls back
    // to the whole day.
    WM_MultiplyCount.set(r.entry != 0 ? 1 : 0);
    WM_Factors.set(0, cents(r.entry));
    // The longest span is two times ten digits and a hyphen, 21 characters, and needs 22 bytes
    // with its terminator.
    char out[24];
    EXPECT_EQ(CEPA_LogSpan(r.function, out), static_cast<int>(r.span.size()));
    EXPECT_EQ(std::string(out), r.span) << r.entry;
  }
}

// A payment of 100,00: open, start, amount, confirm and end go out; the receipt prints and is
// stored in order; a second payment starts at once with start on the open dialogue.
TEST_F(CepaDriver, PaymentRoadAndReceipt) {
  s_.reply = purchase("0");
  EXPECT_EQ(Pay(10000), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  // No close request is among them: after a payment both the dialogue and the connection stay open
  // for the next one.
  EXPECT_EQ(s_.requests,
            (std::vector<std::string>{"<command><open/></command>",
                                      "<command><purchase action=\"start\"/></command>",
                                      "<data><purchase amount=\"10000\" vat=\"0\"/></data>",
                                      "<command><purchase action=\"confirm\"/></command>",
                                      "<command><purchase action=\"end\"/></command>"}));
  EXPECT_EQ(CEPA_flag & 1, 1);
  const Lines p = Printed();
  // The scripted fields can be followed into the print: date 261213 and time 143005 become
  // 13-12-2026 14:30:05, and the card number keeps only its last four digits. In the CPO line
  // stand card method C, identification P, authorisation O, entity 1, response 000, issuer VIS,
  // batch 042 and approval 654321. The texts are single-byte, with \xD6 and \xC4 as the Swedish
  // letters.
  const std::vector<std::string> order = {"- K O R T K \xD6 P -",
                                          "SWEDBANK",
                                          "Butiksnr:",
                                          "TermID:",
                                          "13-12-2026 14:30:05",
                                          "K\xD6P",
                                          "VARAV MOMS",
                                          "xxxxxxxxxxxx5678",
                                          "CPO 1 000 VIS 042 654321",
                                          "REF-NR:",
                                          "AID:A0000000031010",
                                          "TVR:0000008000",
                                          "TSI:F800",
                                          "-KUNDENS EXEMPLAR-"};
  // The position only moves forward, which proves the order. It is not moved past a hit, so two
  // neighbouring parts may stand on one line.
  std::size_t at = 0;
  for (const std::string& want : order) {
    while (at < p.size() && p[at].find(want) == std::string::npos) ++at;
    ASSERT_LT(at, p.size()) << want << "\n" << testing::PrintToString(p);
  }
  EXPECT_TRUE(HasLine(p, "SEK100,00")) << testing::PrintToString(p);
  EXPECT_TRUE(HasLine(p, "BELASTAT KORTKREDIT"));
  // The stored records end with the closing record.
  EXPECT_EQ(TRecCode(TBufRecord(TBufCount() - 1)), TREC_CHAR_LINE);
  EXPECT_EQ(TRec_Tag.get(TBufRecord(TBufCount() - 1)), ' ');

  s_.requests.clear();
  // The script still answers with its receipt for 10000, so only the way the dialogue begins is
  // checked here.
  EXPECT_EQ(Pay(500), 1);
  ASSERT_FALSE(s_.requests.empty());
  EXPECT_EQ(s_.requests[0], "<command><purchase action=\"start\"/></command>");
  EXPECT_EQ(s_.opens, 1);  // the connection stayed
}

// A declined receipt, a refund, and the clear key before any receipt.
TEST_F(CepaDriver, DeclinedRefundAndAbort) {
  // The terminal goes the normal road up to 108; the refusal stands only in the result code of the
  // receipt.
  s_.reply = purchase("-105");
  EXPECT_EQ(Pay(10000), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_NOT_ACCEPTED);
  // The code from the receipt leads the error text, so the operator sees the terminal's reason.
  EXPECT_EQ(ErrorText(52).substr(0, 4), "-105");
  Lines p = Printed();
  EXPECT_TRUE(HasLine(p, "-- KORTK\xD6P MEDGES EJ --"));
  EXPECT_TRUE(HasLine(p, "CPO 1 000 VIS 042 654321"));  // the information line still
  EXPECT_FALSE(HasLine(p, "SWEDBANK"));

  // The checks look through all the spooled lines, so those of the declined payment must go first.
  EmptySpooler();
  ErrorNumber.set(0);
  s_.requests.clear();
  s_.reply = purchase("0");
  EXPECT_EQ(Pay(10000, true), 1);
  // Index 1 is the amount because the declined payment left the dialogue open: this run begins
  // with start, not open. The sign of the refund shows in the verb, and the amount goes out
  // without it.
  EXPECT_EQ(s_.requests[1], "<data><refund amount=\"10000\" vat=\"0\"/></data>");
  p = Printed();
  EXPECT_TRUE(HasLine(p, "- K O R T R E T U R -"));
  EXPECT_TRUE(HasLine(p, "RETUR"));
  EXPECT_TRUE(HasLine(p, "GODK\xC4NNES F\xD6R KREDITERING"));
  EXPECT_TRUE(HasLine(p, "KREDITERAT KORTKREDIT"));
  EXPECT_EQ(WM_TransState.get(), 2);

  ErrorNumber.set(0);
  s_.requests.clear();
  // No answer to start, so the driver is still waiting when it finds the clear key.
  s_.reply = [](const std::string& r) {
    return r.find("start") != std::string::npos ? std::string() : answer("0");
  };
  // The key waits before the payment begins, yet the start request still goes out first and is
  // then cancelled.
  StoreKey(RAW_CLEAR);
  EXPECT_EQ(Pay(10000), 0);
  EXPECT_EQ(s_.requests,
            (std::vector<std::string>{"<command><purchase action=\"start\"/></command>",
                                      "<command><cancel/></command>",
                                      "<command><purchase action=\"end\"/></command>"}));
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_NOT_ACCEPTED);
  // The script never sends this code: the driver gives it itself when the run ends without a
  // receipt.
  EXPECT_EQ(ErrorText(52).substr(0, 4), "-025");
}

// Close batch: the batch is printed, the dialogue closed; -303 leaves error 78 with its
// day-closing text; function 2 without an open dialogue sends nothing.
TEST_F(CepaDriver, CloseBatchAndClose) {
  // Three debits of 300,00 in all and one credit of 50,00 give the printed total of 250,00.
  const std::string batch =
      "<terminal_id>77001234</terminal_id><from><date>261212</date><time>0800</time></from>"
      "<to><date>261213</date><time>1730</time></to><batch><number>0042</number>"
      "<total><debit><number>3</number><amount>30000</amount></debit>"
      "<credit><number>1</number><amount>5000</amount></credit></total></batch>";
  // The search for "closebatch" does not match the plain close request, so only the batch request
  // gets the batch.
  s_.reply = [&](const std::string& r) {
    return answer("0", r.find("closebatch") != std::string::npos ? batch : "");
  };
  EXPECT_EQ(Function(4), 1);
  EXPECT_EQ(s_.requests, (std::vector<std::string>{"<command><open/></command>",
                                                   "<command><closebatch/></command>",
                                                   "<command><close/></command>"}));
  // Closing the batch also ends the dialogue, so the next payment has to open it again.
  EXPECT_EQ(CEPA_flag & 1, 0);
  const Lines p = Printed();
  for (const char* want : {"Close Batch", "TermID:         77001234", "From:", "12-12-2026 08:00",
                           "BATCH:  0042", "ENLIGT TERMINAL", "TOTALT", "K\xD6P    3", "250,00"})
    EXPECT_TRUE(HasLine(p, want)) << want << "\n" << testing::PrintToString(p);
  // The batch holds a single total, printed under the terminal's heading, so no second section may
  // appear.
  EXPECT_FALSE(HasLine(p, "V\xC4RDSYSTEM"));

  s_.requests.clear();
  EXPECT_EQ(Function(2), 1);
  EXPECT_TRUE(s_.requests.empty());
  EXPECT_EQ(ErrorNumber.get(), 0);

  s_.reply = [](const std::string& r) {
    return answer(r.find("closebatch") != std::string::npos ? "-303" : "0");
  };
  EXPECT_EQ(Function(4), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_CLOSE_BATCH);
  // Both words and the blank make 20 bytes, since \xC4 counts as one.
  EXPECT_EQ(ErrorText(ERR_CLOSE_BATCH).substr(0, 20), "DAGAVSLUT MISST\xC4MMER");
}

// A log answer of 20000 bytes is printed in pieces through the 8192-byte buffer.
TEST_F(CepaDriver, BigAnswerInPieces) {
  std::string log;
  int count = 0;
  // A record is 207 characters and the digits of its number. Ten of 208 and 86 of 209 make 20054,
  // so the loop ends with count 96 and the last record is number 95. That is more than two full
  // buffers.
  for (; log.size() < 20000; ++count)
    log += "<record resultcode=\"0\" n=\"" + std::to_string(count) + "\">" + std::string(170, 'x') +
           "</record>";
  s_.reply = [&](const std::string& r) {
    return answer("0", r.find("transactionlog") != std::string::npos ? log : "");
  };
  // Pieces of 500 cut through the records: the first one ends inside the third record.
  s_.piece = 500;
  EXPECT_EQ(Function(7), 1);
  const Lines p = Printed();
  int records = 0;
  // An exact count shows that no record is lost or printed twice where the buffer is refilled.
  for (const std::string& l : p) records += l.find(" n=\"") != std::string::npos ? 1 : 0;
  EXPECT_EQ(records, count);
  EXPECT_TRUE(HasLine(p, "n=\"" + std::to_string(count - 1) + "\""));
}

// The mend of the dialogue without an overall time-out: a connected server that stops
// answering, or a connection that closes, ends the run with error 51 and the dialogue
// flag cleared; no server is error 51, a network that is down error 6.
TEST_F(CepaDriver, SilenceClosedConnectionAndNoServer) {
  // Only open is answered, so the silence begins at the start request.
  s_.reply = [](const std::string& r) {
    return r.find("open") != std::string::npos ? answer("0") : std::string();
  };
  const std::uint64_t start = ClockTickMs();
  EXPECT_EQ(Pay(10000), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  EXPECT_GE(ClockTickMs() - start, CEPA_SILENCE_MS);
  EXPECT_EQ(CEPA_flag & 1, 0);

  ErrorNumber.set(0);
  s_.reply = [](const std::string& r) {
    if (r.find("open") != std::string::npos) return answer("0");
    // The connection drops while the request is being taken, so the send itself succeeds and the
    // driver can notice the loss only while it waits for the answer.
    script->connected = false;
    return std::string();
  };
  EXPECT_EQ(Pay(10000), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  // `start` still dates from the silent run, which took at least one silence time. Both runs
  // together stay under two, so the closed connection was noticed without waiting out a second
  // one.
  EXPECT_LT(ClockTickMs() - start, 2 * CEPA_SILENCE_MS);

  // The next payment connects and opens again.
  ErrorNumber.set(0);
  s_.requests.clear();
  s_.reply = purchase("0");
  EXPECT_EQ(Pay(10000), 1);
  EXPECT_EQ(s_.requests.front(), "<command><open/></command>");

  ErrorNumber.set(0);
  // The payment before left the connection up; it has to be down for the failing open to matter.
  s_.connected = false;
  s_.open_result = 0;
  EXPECT_EQ(Pay(10000), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);

  ErrorNumber.set(0);
  s_.open_result = 1;
  // The connection itself now succeeds, so the missing greeting alone makes the connect fail.
  s_.greeting = "";
  EXPECT_EQ(CEPA_Connect(), 0);  // no greeting within 8000 ms
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);

  ErrorNumber.set(0);
  // This goes through EftSweden, which refuses with the network down; the null amounts show that
  // none is needed for that.
  JNetStatus = 0;
  EXPECT_EQ(EftSweden(0, nullptr, nullptr), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
}

// The scanning functions on their own.
TEST_F(CepaDriver, Scanning) {
  // The offsets chain: 9 lies behind "<command " and 10 more behind the attribute's name, so t +
  // 19 points at the equals sign and the quoted code. A bare 303 without them gives 0.
  const char* t = "<command resultcode=\"-303\"><receipt type=\"x\">A</receipt></command>";
  EXPECT_EQ(CEPA_Element("<command", t), 9);
  EXPECT_EQ(CEPA_Element("<nothing", t), 0);
  EXPECT_EQ(CEPA_Attribute("resultcode", t + 9), 10);
  EXPECT_EQ(CEPA_Code(t + 19), -303);
  EXPECT_EQ(CEPA_Code("303"), 0);
  EXPECT_EQ(CEPA_Record(t), -303);
  EXPECT_EQ(CEPA_Record("<data resultcode=\"102\"/>"), 102);
  EXPECT_EQ(CEPA_Record("<x/>"), 0);
  // The closing tag tells the kind of answer, 2 for data and 1 for command. A tag not fully
  // received gives 0, so the caller has to read on.
  EXPECT_EQ(CEPA_ValidRxd("abc</data>"), 2);
  EXPECT_EQ(CEPA_ValidRxd("</command>"), 1);
  EXPECT_EQ(CEPA_ValidRxd("</comman"), 0);
  char out[8] = {};
  // The result counts everything passed over: 5 for the tag, 2 blanks and 5 digits make 12. The
  // limit of 3 cuts only what is copied, and the leading blanks are not copied.
  EXPECT_EQ(CEPA_ReadStr("<pan>", out, "<pan>  12345</pan>", 3), 12);
  EXPECT_EQ(std::string(out), "123");
  EXPECT_EQ(CEPA_CopyBcd(out, cents(12345)), 5);
  EXPECT_EQ(std::string(out), "12345");
  // Two different failures: -9999 when there is no receipt at all, -110 when there is one without
  // a result code.
  EXPECT_EQ(CEPA_Ticket(0, "<command resultcode=\"0\"/>"), -9999);
  EXPECT_EQ(CEPA_Ticket(0, "<receipt><bank>X</bank></receipt>"), -110);
}

// Answers that break the rules are read within their bounds: tags and quotes left open,
// values of 600 characters, a card number of 19 digits (its first 16 kept).
TEST_F(CepaDriver, BadAnswersStayInBounds) {
  // Far longer than any field of a normal receipt, so each copy has to stop at its own limit.
  const std::string long_value(600, '9');
  const std::string answers[] = {
      "<command resultcode=\"0",
      "<command resultcode=",
      "<command resultcode=\"" + long_value + "\">",
      "<receipt type=\"purchase\" resultcode=\"0\"><bank>" + long_value + "</bank><amount>" +
          long_value + "<vat>",
      "<receipt resultcode=\"0\"><pan>" + long_value,
      "<receipt resultcode=\"-1\"><issuer>" + long_value + "<aid>" + long_value,
      "<record resultcode=\"1\" " + long_value + "<<<>>>",
      "<batch><number>" + long_value + "<total><debit><number>" + long_value,
      "<",
      "",
  };
  // The results are not compared; every scanner only has to come back from every text.
  for (const std::string& a : answers) {
    SCOPED_TRACE(a.substr(0, 60));
    CEPA_Record(a.c_str());
    CEPA_Ticket(0, a.c_str());
    CEPA_Print(a.c_str());
    CEPA_Batch(4, a.c_str());
    // A broken receipt may still store records; going back to 3 keeps them from piling up over the
    // cases.
    WM_TBufCount.set(3);
  }
  EmptySpooler();
  // The number 4711000012345678901 is cut to 4711000012345678, so the masked line ends in 5678 and
  // the digits 901 may not show up. The receipt lies inside another receipt element, which the
  // driver has to read through.
  EXPECT_EQ(
      CEPA_Ticket(0, ("<receipt resultcode=\"0\">" + receipt("0", "4711000012345678901")).c_str()),
      0);
  bool found = false;
  // Looks only at what this receipt stored, as the count was set back to 3 after the last broken
  // answer.
  for (int i = 3; i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_CARD_NUMBER) continue;
    found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(HasLine(Printed(), "xxxxxxxxxxxx5678")) << testing::PrintToString(Printed());
  EXPECT_FALSE(HasLine(Printed(), "901"));
}

}  // namespace
