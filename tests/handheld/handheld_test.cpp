// The handheld order queue and the OM link in-process: the ring's store, drain and refusal,
// the events that run no key, the link's checksum, numbers and answers, and the events an OM
// order becomes.
#include "app/handheld/handheld.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/modifier.h"
#include "app/guest/balf.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/output/kitchen.h"
#include "common/clock.h"
#include "sim/lib/om_base.h"
#include "tests/support/condiments.h"
#include "tests/support/eft_line.h"
#include "tests/support/fixtures.h"
#include "tests/support/hh_queue.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"
#include "tests/support/tx_ring.h"

namespace {

constexpr int PORT = 3;

using Event = QueuedEvent;
std::vector<Event> Queued() {
  return QueuedEvents();
}

class HandheldQueue : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    HH_Read = HH_Write = 0;
    OM_ID_Ack = OM_Last_ID = 0;
    SetParam(P_HANDHELD_PORT, PORT);
    SetParam(P_HANDHELD_TYPE, 21);
    TakeTxRing(PORT);
  }
};

// A full ring whose events cannot run (a sale open, the operator not idle long enough) refuses
// the new event with error 71 and keeps all 1999 queued ones; once the register is free, the
// 2000th store runs the 1999 first and the ring holds only the new event.
TEST_F(HandheldQueue, AFullRingDrainsOrRefusesWithoutLosingEvents) {
  for (u32 i = 0; i < HH_BUF_EVENTS - 1; ++i) ASSERT_EQ(HH_BufStore(HH_NUMBER, i), 1);
  ASSERT_EQ(Queued().size(), HH_BUF_EVENTS - 1u);

  WM_TransState.set(1);
  SetParam(P_HANDY_WAIT, 10);  // the wait below the 30 s floor: the drain cannot close the sale
  EXPECT_EQ(HH_BufStore(HH_NUMBER, 5000), 0);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_SYSTEM_BUSY);
  EXPECT_EQ(Queued().size(), HH_BUF_EVENTS - 1u);
  EXPECT_EQ(Queued().back(), (Event{HH_NUMBER, HH_BUF_EVENTS - 2u}));

  WM_TransState.set(0);
  ErrorNumber.set(0);
  EXPECT_EQ(HH_BufStore(HH_NUMBER, 5000), 1);
  EXPECT_EQ(Queued(), (std::vector<Event>{{HH_NUMBER, 5000}}));
}

// HH_BufCheck sees only unprocessed table events, across the wrap from 1999 to 0; a sign-off
// in the middle of the ring stops the pass behind it, the rest runs on the next pass.
TEST_F(HandheldQueue, TableCheckAcrossTheWrapAndSignOffStopsThePass) {
  HH_Read = HH_Write = HH_BUF_EVENTS - 2;
  HH_BufStore(HH_TABLE, 7);
  HH_BufStore(HH_NUMBER, 12);
  HH_BufStore(HH_TABLE, 12);
  EXPECT_EQ(HH_Write, 1);
  EXPECT_EQ(HH_BufCheck(12), 1);
  EXPECT_EQ(HH_BufCheck(7), 1);
  EXPECT_EQ(HH_BufCheck(99), 0);
  EXPECT_EQ(HH_BufCheck(5000), 0);  // a number event is no table event

  HH_Read = HH_Write = 0;
  HH_BufStore(HH_NUMBER, 1);
  HH_BufStore(HH_CLERK, 0);
  HH_BufStore(HH_TABLE, 12);
  HH_BufRead();
  EXPECT_EQ(Queued(), (std::vector<Event>{{HH_TABLE, 12}}));
  EXPECT_EQ(WM_NetPrinter.get(), 0);
}

// Events that run no key leave their value where the next key finds it; a course heading
// beyond the modifier file and a course item whose key code would pass 65535 do nothing.
TEST_F(HandheldQueue, EventsWithoutKeys) {
  EXPECT_EQ(HH_BufProcess(HH_QUANTITY, 2500), 0);
  EXPECT_EQ(WM_MultiplyCount.get(), 1);
  EXPECT_EQ(WM_ItemQtyBcd.ptr()[0] & 0x0F, 1);  // 2.5: the trailing zeros dropped

  EXPECT_EQ(HH_BufProcess(HH_LEVEL, 2), 0);
  EXPECT_EQ(WM_PriceLevel.get(), 2);

  E_Buf.fill(' ');
  WM_EntryLen.set(0);
  WM_EntryAlpha.set(0);
  // "SALT" arrives from its end: "T","L","A","S" in one event, lowest byte first.
  EXPECT_EQ(HH_BufProcess(HH_TEXT, 'T' | 'L' << 8 | 'A' << 16 | 'S' << 24), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + E_Buf.size - 4, 4), "SALT");
  EXPECT_EQ(WM_EntryLen.get(), 4);
  EXPECT_EQ(WM_EntryAlpha.get(), 1);

  const u16 modifiers = AM_ModiCount.get();
  EXPECT_EQ(HH_BufProcess(HH_COURSE, modifiers), 0);
  EXPECT_EQ(KeyCode.get(), 0);

  const u16 before = WM_TBufCount.get();
  EXPECT_EQ(HH_BufProcess(HH_COURSE_ITEM, 55536), 0);
  EXPECT_EQ(HH_BufProcess(HH_COURSE_ITEM, 0xFFFF), 0);
  EXPECT_EQ(WM_TBufCount.get(), before);
}

// The checksum against Python's sum of the bytes; numbers of up to 17 digits, a number above
// 32 bits reads as 0; the error codes of the handheld.
TEST(OmLinkFields, ChecksumNumbersAndErrorCodes) {
  const auto bcc = [](const std::string& s) {
    return OM_bcc(reinterpret_cast<const u8*>(s.data()), static_cast<u32>(s.size()));
  };
  EXPECT_EQ(bcc("<OM>"), 233);
  EXPECT_EQ(bcc("<OM><INF><VER>100</VER><ID>1</ID></INF><ACK/><CHK>"), 72);
  EXPECT_EQ(bcc("<OM><INF><VER>100</VER><ID>65535</ID></INF><NAK><CAUSE>197</CAUSE></NAK><CHK>"),
            108);

  struct Case {
    const char* text;
    u32 value;
  };
  for (const Case& c : std::vector<Case>{{"12<", 12},
                                         {"   4294967295", 4294967295u},
                                         {"4294967296", 0},
                                         {"99999999999999999999", 0},
                                         {"                     7", 0},
                                         {"x1", 0},
                                         {"", 0}})
    EXPECT_EQ(OM_ReadLong(reinterpret_cast<const u8*>(c.text)), c.value) << c.text;

  struct Code {
    u16 error;
    u8 code;
  };
  for (const Code& c : std::vector<Code>{{1, 190},
                                         {6, 191},
                                         {27, 192},
                                         {28, 193},
                                         {31, 1},
                                         {36, 194},
                                         {44, 195},
                                         {255, 196},
                                         {68, 197},
                                         {71, 198},
                                         {99, 190}})
    EXPECT_EQ(Get_OM_Error(c.error), c.code) << c.error;
  // A kitchen printer's error: the code the error texts give that printer (4-11).
  for (u8 printer : {u8{1}, u8{8}}) {
    WM_KpError.set(printer);
    EXPECT_EQ(Get_OM_Error(ERR_LOGGING), printer + 3) << int{printer};
  }
  WM_KpError.set(0);
}

// Sends `text` as a message of the base (number id) to the register's link.
u32 Receive(const std::string& body, u32 id) {
  std::string m =
      "<OM><INF><VER>100</VER><ID>" + std::to_string(id) + "</ID></INF>" + body + "<CHK>";
  m += std::to_string(OM_bcc(reinterpret_cast<const u8*>(m.data()), static_cast<u32>(m.size())));
  m += "</CHK></OM>\r";
  std::copy(m.begin(), m.end(), OM_Buf);
  OM_Buf[m.size()] = 0;
  return static_cast<u32>(m.size());
}

// Message 65535 is still owed an answer (not "nothing to answer"); a message with a wrong
// checksum is owed none; a FROM handheld that is not admitted is refused at once.
TEST_F(HandheldQueue, AnswersUnderTheMessageNumber) {
  u32 n = Receive("<CLERK>1</CLERK>", 65535);
  ASSERT_EQ(OM_Ack(OM_Buf, n), 1);
  EXPECT_EQ(OM_ID_Ack, 65536u);
  OM_Answer(0, 0);
  EXPECT_EQ(OM_Last_ID, 65536u);  // answered under 65535
  EXPECT_EQ(OM_ID_Ack, 0u);

  n = Receive("<CLERK>1</CLERK>", 8);
  OM_Buf[n - 14] ^= 1;  // a digit of the checksum
  EXPECT_EQ(OM_Ack(OM_Buf, n), 0);
  EXPECT_EQ(OM_ID_Ack, 0u);  // nothing to answer

  n = Receive("<CLERK>1</CLERK>", 9);
  std::string with_from(reinterpret_cast<const char*>(OM_Buf), n);
  with_from.replace(with_from.find("</INF>"), 0, "<FROM>4</FROM>");
  const std::string head = with_from.substr(0, with_from.find("<CHK>") + 5);
  const std::string m = head +
                        std::to_string(OM_bcc(reinterpret_cast<const u8*>(head.data()),
                                              static_cast<u32>(head.size()))) +
                        "</CHK></OM>\r";
  std::copy(m.begin(), m.end(), OM_Buf);
  EXPECT_EQ(OM_Ack(OM_Buf, static_cast<u32>(m.size())), 0);
  EXPECT_EQ(OM_Last_ID, 10u);  // refused under its number
  EXPECT_EQ(OM_ID_Ack, 0u);
}

// An order with items of categories 3 and 1 queues the items without a category first, then
// the course heading 20 and the category-1 items, then heading 18 and the category-3 items,
// between the clerk's sign-on, the table and the finish and sign-off. A clerk the register
// does not have is refused and queues nothing.
TEST_F(HandheldQueue, AnOrderBecomesEventsByCategory) {
  WithStaffFiles();
  const std::string order =
      "<CLERK>2<TABLE>12<ORDER><PLU>5<CAT>3</CAT></PLU><PLU>6</PLU><PLU>7<CAT>1</CAT>"
      "<MUL>2000</MUL></PLU><PLU>8<CAT>255</CAT></PLU></ORDER></TABLE></CLERK>";
  u32 n = Receive(order, 3);
  ASSERT_EQ(OM_Ack(OM_Buf, n), 1);
  const u32 at = OM_CheckField("CLERK", OM_Buf, n);
  OM_Transaction(OM_Buf + at, n - at);
  EXPECT_EQ(OM_Last_ID, 4u);
  EXPECT_EQ(Queued(), (std::vector<Event>{{HH_CLERK, 2},
                                          {HH_TABLE, 12},
                                          {HH_PLU, 6},
                                          {HH_PLU, 8},
                                          {HH_COURSE, 20},
                                          {HH_QUANTITY, 2000},
                                          {HH_PLU, 7},
                                          {HH_COURSE, 18},
                                          {HH_PLU, 5},
                                          {HH_FINISH, 0},
                                          {HH_CLERK, 0}}));

  HH_Read = HH_Write = 0;
  for (const char* clerk : {"0", "16", "4294967296"}) {
    std::string bad = order;
    bad.replace(7, 1, clerk);
    n = Receive(bad, 4);
    ASSERT_EQ(OM_Ack(OM_Buf, n), 1);
    const u32 c = OM_CheckField("CLERK", OM_Buf, n);
    OM_Transaction(OM_Buf + c, n - c);
    EXPECT_EQ(OM_Last_ID, 5u) << clerk;  // answered (a refusal)
    EXPECT_TRUE(Queued().empty()) << clerk;
  }
}

// Handheld kind 20 gets the characters above 127 converted, and the checksum sums the
// converted byte; other kinds get them as they are.
TEST_F(HandheldQueue, KindTwentyConvertsTextAndSumsWhatWentOut) {
  struct Case {
    u8 kind;
    u8 sent;
  };
  for (const Case& c : std::vector<Case>{{20, 0x84}, {21, 0xE4}}) {
    SetParam(P_HANDHELD_TYPE, c.kind);
    OM_Bcc = 0;
    EXPECT_EQ(OM_String("a\xE4"), 2);
    EXPECT_EQ(OM_Bcc, static_cast<u8>('a' + c.sent)) << int{c.kind};
  }
}

// A kitchen printer given up holds the handheld orders only while it is still programmed:
// one whose type was cleared (or a number beyond the eight printers) ends the hold.
TEST_F(HandheldQueue, AKitchenPrinterHoldEndsWhenThePrinterIsGone) {
  for (u8 printer : {u8{2}, u8{9}}) {
    SetParam(P_KITCHEN_TYPE + 4, 0);
    WM_KpError.set(printer);
    KpErrorCheck();
    EXPECT_EQ(WM_KpError.get(), 0) << int{printer};
  }
}

// The database section a request names: matched over the name's length in the order of the
// sections, at most 20 characters; no name, an unknown one or bytes above 127 name none.
TEST(OmDatabase, SectionNames) {
  struct Case {
    std::string text;
    int section;  // + 1
  };
  for (const Case& c : std::vector<Case>{{"<PLUS/></DB_REQ>", 16},
                                         {"TABLES ", 19},
                                         {"<C/>", 1},
                                         {"<COOK/>", 3},
                                         {"<MEDIA2/>", 12},
                                         {"</DB_REQ>", 0},
                                         {"<UNKNOWN/>", 0},
                                         {"<" + std::string(200, 'P') + "/>", 0},
                                         {"<PL\xE4S/>", 0}})
    EXPECT_EQ(OM_CheckRequest(0, reinterpret_cast<const u8*>(c.text.c_str())), c.section)
        << c.text;
}

// Random bytes, broken and unclosed tags and huge numbers in well-framed requests: nothing
// crashes, nothing is read past the message, and nothing but whole events is queued.
TEST_F(HandheldQueue, BrokenRequestsAreSurvived) {
  WithStaffFiles();
  const std::vector<std::string> seeds = {
      "<CLERK>2<TABLE>12<ORDER><PLU>5<CAT>3</CAT><COOK>rare</COOK></PLU><CPLU>x<MUL>2</MUL>"
      "</CPLU><PAUSE>1;1;5;2</PAUSE><CONTINUE>2;0;6</CONTINUE></ORDER></TABLE></CLERK>",
      "<CLERK>2<TABLE>12<VOID><PLU>5<PID>1</PID><MUL>99999999999999999999</MUL></PLU></VOID>"
      "<PERSONS>4</PERSONS></TABLE></CLERK>",
      "<CLERK>2<TABLE>12<BILL>1<PRIC>650</PRIC></BILL><BILL>2<TYPE>9</TYPE></TABLE></CLERK>",
      "<CLERK>2<TABLE>12<SPLIT><SOURCE>3</SOURCE><PLU>1<PID>2</PID></PLU></SPLIT></TABLE>",
      "<CLERK>2<TRANSFER><SOURCE>3<DEST>4294967296</DEST></TRANSFER></CLERK>",
      "<CLERK>2<TABLE>12<REQUEST>PRINTSUBT</REQUEST><TYPE>4</TYPE></TABLE></CLERK>"};
  const std::string alphabet = "<>/;0123456789 PLUCATMOKIDXVBRSQ\xE4\x01";
  std::mt19937 random(85);
  for (int round = 0; round < 3000; ++round) {
    std::string body = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const std::size_t at = random() % body.size();
      switch (random() % 3) {
        case 0:
          body[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          body.erase(at, 1 + random() % 8);
          break;
        default:
          body.insert(at, std::string(1 + random() % 24, alphabet[random() % 11 + 4]));
      }
    }
    // Table requests wait for the base's acknowledgement of the answer: not here.
    if (body.find("REQ") != std::string::npos && body.find("PRINTSUBT") == std::string::npos)
      continue;
    const u32 n = Receive(body, static_cast<u32>(round));
    // Bytes behind the message must not be read as part of it.
    std::fill(OM_Buf + n + 1, OM_Buf + OM_BUF_SIZE, '9');
    if (OM_Ack(OM_Buf, n) != 1) continue;
    if (const u32 at = OM_CheckField("CLERK", OM_Buf, n); at != 0)
      OM_Transaction(OM_Buf + at, n - at);
    for (const Event& ev : Queued())
      ASSERT_TRUE(ev.type >= HH_TABLE && ev.type <= HH_COURSE_ITEM) << body;
    HH_Read = HH_Write = 0;
    TakeTxRing(PORT);
  }
}

// The OM base station on the handheld line (serial port 2, a pseudo-terminal) played by the
// test, the manual clock.
class OmLine : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_HANDHELD_PORT, TERMINAL_PORT);
    SetParam(P_HANDHELD_TYPE, 21);
  }
};

// A base that sends faster than the register reads ends the read with nothing read before
// the line is drained: bytes that never end a message, messages right behind each other
// without end, noise behind a message.
TEST_F(OmLine, ALineThatNeverFallsQuietEndsTheRead) {
  struct Case {
    const char *first, *again;
  };
  for (const Case& c : {Case{"", "x"}, Case{"", "<OM>1\r"}, Case{"<OM>1\r", "x"}}) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.again);
    const std::size_t sent = Flood(c.first, c.again);
    EXPECT_EQ(OM_Read(OM_Buf, OM_BUF_SIZE - 1), 0u);
    EXPECT_GT(Unread(), 0u) << "of " << sent << " bytes";
  }
}

// The OM base station on the handheld line (serial port 2, a pseudo-terminal) as the
// simulator plays it, in a thread of the test, while the register downloads a section. The
// clock is the manual one: the station moves it 1 ms while the line is quiet, and past the
// register's 5000 ms wait when it leaves a message unacknowledged, so that retries run at once.
class OmDatabaseLine : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    WithStaffFiles();
    ClockManual(1700000000, 0);
    SetParam(P_HANDHELD_PORT, TERMINAL_PORT);
    SetParam(P_HANDHELD_TYPE, 21);
    ErrorNumber.set(0);
    OM_ID_count = 0;
    base_ = std::make_unique<OmBase>((root_.path() / "db.txt").string());
  }
  void TearDown() override {
    ClockReal();
    EftLineMemories::TearDown();
  }
  // The records the base got of section `name` (with "<DB_END/>"), one a line; `control` a
  // command of the base given first (e.g. "drop 4").
  std::string Download(const std::string& name, const std::string& control = "") {
    std::string unused;
    if (!control.empty()) {
      EXPECT_EQ(base_->Control(control, unused), "ok");
    }
    std::filesystem::remove(root_.path() / "db.txt");
    std::atomic<bool> done{false};
    std::thread station([&] {
      std::string pending;
      while (!done.load()) {
        pollfd p{TerminalLine().master, POLLIN, 0};
        if (::poll(&p, 1, 1) <= 0) {
          ClockAdvance(1);
          continue;
        }
        char buf[512];
        const ssize_t n = ::read(TerminalLine().master, buf, sizeof buf);
        if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
          const std::string answer = base_->Receive(pending.substr(0, cr + 1));
          pending.erase(0, cr + 1);
          if (answer.empty())
            ClockAdvance(6000);
          else
            WritePty(TerminalLine().master, answer.data(), answer.size());
        }
      }
    });
    const std::string request = "<" + name + "/></DB_REQ>";
    OM_DataBase(reinterpret_cast<const u8*>(request.c_str()), static_cast<u32>(request.size()));
    done = true;
    station.join();
    return ReadFileText(root_.path() / "db.txt");
  }
  // The messages of the register the base got (their text up to the checksum).
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const std::string& line : base_->transcript)
      if (line.rfind("< ", 0) == 0) out.push_back(line.substr(2, line.find("<CHK>") - 2));
    return out;
  }
  std::unique_ptr<OmBase> base_;
};

// Records a base leaves unacknowledged go again under the same number: four misses of one
// record and the fifth try is taken, the section goes on; five misses stop the section with
// error 41 and only the end follows, under the number the record would have had.
TEST_F(OmDatabaseLine, AnUnacknowledgedRecordGoesAgainUnderItsNumber) {
  const std::string head = "<OM><INF><VER>100</VER><ID>";
  std::string tables;
  for (int t = 1; t <= 100; ++t) tables += std::to_string(t) + ";1;0;0;0\n";

  // The base's file has each record as it came, the unacknowledged ones too.
  const std::string first = "1;1;0;0;0\n";
  EXPECT_EQ(Download("TABLES", "drop 4"), first + first + first + first + tables + "<DB_END/>\n");
  EXPECT_EQ(ErrorNumber.get(), 0);
  std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 105u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(got[i], head + "1</ID></INF><DB_SEND><TABLES>1;1;0;0;0</TABLES></DB_SEND>") << i;
  EXPECT_EQ(got[5], head + "2</ID></INF><DB_SEND><TABLES>2;1;0;0;0</TABLES></DB_SEND>");
  EXPECT_EQ(got[104], head + "101</ID></INF><DB_END/>");

  base_->transcript.clear();
  EXPECT_EQ(Download("TABLES", "drop 5"), first + first + first + first + first + "<DB_END/>\n");
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  got = Received();
  ASSERT_EQ(got.size(), 6u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(got[i], head + "102</ID></INF><DB_SEND><TABLES>1;1;0;0;0</TABLES></DB_SEND>") << i;
  EXPECT_EQ(got[5], head + "102</ID></INF><DB_END/>");
}

// Name and status of modifier n.
void Modifier(u16 n, const std::string& name, u16 status) {
  WM_ModiNo.set(n);
  ASSERT_EQ(ReadModi(), 1);
  WM_ModiName.fill(' ');
  std::memcpy(WM_ModiName.ptr(), name.data(), std::min<std::size_t>(name.size(), 8));
  WM_ModiStatus.set(status);
  ASSERT_EQ(WriteModi(), 1);
}
// Type word (and name) of balance function n.
void BalanceFunction(u8 n, u16 type, const std::string& name = "") {
  WM_BalFNo.set(n);
  ASSERT_EQ(ReadBalF(), 1);
  WM_BalFType.set(type);
  if (!name.empty()) {
    WM_BalFName.fill(' ');
    std::memcpy(WM_BalFName.ptr(), name.data(), std::min<std::size_t>(name.size(), 8));
  }
  ASSERT_EQ(WriteBalF(), 1);
}
// ";" and each entry, padded with ";0" to `width` entries.
std::string Entries(const std::vector<u32>& entries, u32 width) {
  std::string out;
  for (u32 i = 0; i < width; ++i) out += ";" + std::to_string(i < entries.size() ? entries[i] : 0);
  return out;
}

// The sections of a programmed register, record by record: condiment lists with their cooking
// instructions (40 entries) and with the PLUs their modifiers stand for (60), each kind
// gathered once more under its message; WLU lists with their PLUs (60 of 70; items that are
// no PLU of the file left out); the balance functions that print or mark a table's bill;
// the error texts by the handheld's code; clerks.
TEST_F(OmDatabaseLine, SectionsOfAProgrammedRegister) {
  AM_ModiCount.set(4);
  Modifier(1, "Rare", 0x0100);         // a cooking instruction (kitchen bit 8)
  Modifier(2, "2 Salad", MODI_PLU);    // stands for PLU 2
  Modifier(3, "Extra", MODI_SELLS);    // neither
  Modifier(4, "Well", 0);              // a cooking instruction
  WithCondimentTables({{4001, 4002, 10001, 4004}, {4003}}, 4);
  std::vector<u16> drinks;
  for (u16 n = 1; n <= 70; ++n) drinks.push_back(static_cast<u16>(10000 + n));
  u32 base = 0;
  ApplyToMemories(WluFilePatches(AM, {{"Drinks", drinks}, {"Empty", {}},
                                      {"Mixed", {10002, 4001, 10101, 10003}}},
                                 70, &base));
  BalanceFunction(1, BFT_OPEN, "Open");
  BalanceFunction(2, BFT_BILL_MARK, "Mark");               // for tables
  BalanceFunction(3, BFT_PRINT_OR_MARK | 0x0010, "Room");  // for rooms
  BalanceFunction(4, BFT_PRINT_OR_MARK | 0x0030, "Bill");  // for no kind of check
  BalanceFunction(5, BFT_PRINT, "Print");

  std::vector<u32> first60;
  for (u32 n = 1; n <= 60; ++n) first60.push_back(n);
  struct Case {
    std::string section;
    std::string records;
  };
  const Case cases[] = {
      {"COOKGRPS", "1;Condim 1" + Entries({1, 4}, 40) + "\n3;Modifiers" + Entries({1, 4}, 40) + "\n"},
      {"SIDEGRPS", "1;Condim 1" + Entries({2}, 60) + "\n3;Side Dishes" + Entries({2}, 60) + "\n"},
      {"LUPGRPS", "1;Drinks" + Entries(first60, 60) + "\n2;Mixed" + Entries({2, 3}, 60) + "\n"},
      {"MEDIA2", "2;Mark\n4;Bill\n"},
      {"ERRORS",
       "190;Invalid   Entry\n191;Invalid   Function\n192;Invalid   Balance\n"
       "193;Wrong     Clerk\n1;Receipt   Paperend\n2;Journal   Paperend\n"
       "3;Insert    Slip Paper\n4;KP Paper  Error - Kitchen Printer 1\n"
       "5;KP Paper  Error - Kitchen Printer 2\n6;KP Paper  Error - Kitchen Printer 3\n"
       "7;KP Paper  Error - Kitchen Printer 4\n8;KP Paper  Error - Kitchen Printer 5\n"
       "9;KP Paper  Error - Kitchen Printer 6\n10;KP Paper  Error - Kitchen Printer 7\n"
       "11;KP Paper  Error - Kitchen Printer 8\n12;KP Paper  Error - ** JOURNAL COPY **\n"
       "194;Balance   Not Open\n195;Balance   Still Open\n"
       "196;KP Paper  Error - Journal   Paperend\n197;Order too Big\n"
       "198;System Busy, Try Again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(Download(c.section), c.records + "<DB_END/>\n");
    EXPECT_EQ(ErrorNumber.get(), 0);
  }

  // Clerks (without codes): name, an empty code, the table count.
  const std::string clerks = Download("CLERKS");
  EXPECT_EQ(clerks.substr(0, clerks.find('\n', clerks.find('\n') + 1)),
            "1;Clerk  1;;0;0;0;0;0;0;1;100;\n2;Clerk  2;;0;0;0;0;0;0;1;100;");

  // With secret codes (twelve records of 22 bytes in the file's place): the code's four
  // packed digits as a number.
  AM_ClerkCount.set(12);
  StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, 22);
  AmChanged();
  AM_ClerkOption.set(CLERK_OPT_SECRET);
  InitClerk();
  for (const auto& [n, packed] : {std::pair<u16, u16>{1, 0x1234}, {2, 0x0042}}) {
    WM_ClerkNo.set(n);
    ASSERT_EQ(ReadClerk(), 1);
    WM_ClerkSecret.set(packed);
    ASSERT_EQ(WriteClerk(), 1);
  }
  const std::string coded = Download("CLERKS");
  EXPECT_EQ(coded.substr(0, coded.find('\n', coded.find('\n') + 1)),
            "1;Clerk  1;1234;0;0;0;0;0;0;1;100;\n2;Clerk  2;42;0;0;0;0;0;0;1;100;");
}

// Runs a request of the base (message id) and then the queue.
void Request(const std::string& body, u32 id) {
  const u32 n = Receive(body, id);
  ASSERT_EQ(OM_Ack(OM_Buf, n), 1);
  const u32 at = OM_CheckField("CLERK", OM_Buf, n);
  OM_Transaction(OM_Buf + at, n - at);
  HH_BufRead();
}
// A handheld's bill calls its table up with a balance function that prints or marks bills
// (the first one there is, when the function it names would open checks), then pays what
// each payment names, or the rest. A register without such a function refuses the bill.
TEST_F(HandheldQueue, ABillPaysTheAmountsItNames) {
  WithStaffFiles();
  ApplyToMemories({PluPrices(1, {250}), PluDept(1, 1)});
  const std::string order = "<CLERK>2<TABLE>12<ORDER><PLU>1<MUL>2000</MUL></PLU></ORDER></TABLE></CLERK>";
  // The bills: the table's whole amount, in two payments, with change, the rest without an
  // amount. (An amount the tender refused would leave the table open.)
  const std::string bills[] = {
      "<BILL>1<PRIC>500</PRIC></BILL>",
      "<BILL>1<PRIC>300</PRIC></BILL><BILL>2<PRIC>200</PRIC></BILL>",
      "<BILL>1<PRIC>1000</PRIC></BILL>",
      "<BILL>2</BILL>",
  };
  u32 id = 1;
  BalanceFunction(3, BFT_PRINT_OR_MARK);  // function 4, named by none, opens checks
  for (const std::string& bill : bills) {
    SCOPED_TRACE(bill);
    Request(order, id++);
    ASSERT_TRUE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());
    ASSERT_EQ(BcdDWord(LoadBcd(WM_BalTotal)), 500u);
    Request("<CLERK>2<TABLE>12" + bill + "</TABLE></CLERK>", id++);
    EXPECT_EQ(HH_Read, HH_Write);
    EXPECT_FALSE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());
  }
  // Three tenths of the table paid: the sale stays open on the register with 2,00 due.
  Request(order, id++);
  Request("<CLERK>2<TABLE>12<BILL>1<PRIC>300</PRIC></BILL></TABLE></CLERK>", id++);
  EXPECT_NE(WM_TransState.get(), 0);
  EXPECT_EQ(BcdDWord(LoadBcd(WM_SaleTotal)), 200u);
  KeyCode.set(CODE_TENDER_BASE + 1);
  ProcessKey();
  EXPECT_FALSE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());

  // No function prints or marks bills: refused (code 191), nothing queued.
  BalanceFunction(3, BFT_OPEN);
  Request(order, id++);
  const u32 n = Receive("<CLERK>2<TABLE>12<BILL>1</BILL></TABLE></CLERK>", id);
  ASSERT_EQ(OM_Ack(OM_Buf, n), 1);
  const u32 at = OM_CheckField("CLERK", OM_Buf, n);
  OM_Transaction(OM_Buf + at, n - at);
  EXPECT_EQ(OM_Last_ID, id + 1);  // answered
  EXPECT_EQ(HH_Read, HH_Write);
  EXPECT_TRUE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());
}

}  // namespace
