// The DK handheld protocol in-process: the field writers and readers, the frames read from
// the handheld (copies compared, cut lines, ten failed tries), the records sent to it (the
// wait for "R", four sends), order lines that book nothing, the takeover of an open sale
// (idle seconds, option 294), the kitchen printer's error as a request's answer, and the
// download against the simulator's handheld in a thread.
#include "app/handheld/dk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/files/clerk.h"
#include "app/files/plu.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "common/clock.h"
#include "sim/lib/dk_handheld.h"
#include "tests/support/eft_line.h"
#include "tests/support/fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/sim_thread.h"

namespace {

std::string Text(const std::vector<u8>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
const u8* Bytes(const char* text) {
  return reinterpret_cast<const u8*>(text);
}

// The register of the tests: the clerks, PLU 1 at 2,50 and PLU 2 at 1,50 in department 1,
// the handheld (kind `kind`) on serial port `port`.
void HandheldRegister(int port, u8 kind) {
  WithStaffFiles();
  ApplyToMemories({PluPrices(1, {250}), PluDept(1, 1), PluPrices(2, {150}), PluDept(2, 1)});
  SetParam(P_HANDHELD_PORT, static_cast<u8>(port));
  SetParam(P_HANDHELD_TYPE, kind);
  SetParam(P_COM_PORT + port, 3);  // 9600 baud, 8N1
  WM_Decimals.set(2);
}
// Sells PLU `plu` as the operator would.
void Sell(u16 plu) {
  HH_GetEntry(plu);
  KeyCode.set(CODE_PLU_BASE);
  ProcessKey();
  ASSERT_EQ(PendingError(ErrorNumber.get()), 0);
}

// The handheld's line on serial port 2 (/dev/ttyS1), the manual clock.
class DkLine : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    HandheldRegister(TERMINAL_PORT, 0);
  }
};

// The field writers and readers, case by case.
TEST_F(DkLine, FieldsAreWrittenAndRead) {
  struct Case {
    std::string got, want;
  };
  const auto str = [](const char* text, std::size_t size) {
    std::string out;
    DK_CopyStr(out, text, size);
    return out;
  };
  const auto with = [](auto writer) {
    std::string out;
    writer(out);
    return out;
  };
  Bcd minus = cents(1205);
  minus = BcdNegated(minus);
  const Case cases[] = {
      {str("  TEA", 20), "TEA;"},
      {str("A;B<C>D/E", 20), "A B C D E;"},
      {str("ABCDEFGHIJKLMNOPQRST", 20), "ABCDEFGHIJKLMNOP;"},
      {str("AB\0CD", 5), "AB;"},
      {str("ABCDEF", 3), "ABC;"},
      {str("", 0), ";"},
      {with([](std::string& o) { DK_CopyWord(o, 0); }), "0;"},
      {with([](std::string& o) { DK_CopyWord(o, 65535); }), "65535;"},
      {with([](std::string& o) { DK_CopyWord(o, 123456); }), "23456;"},
      {with([](std::string& o) { DK_CopyDWord(o, 7); }), "000000000007;"},
      {with([](std::string& o) { DK_CopyDWord(o, 4294967295u); }), "004294967295;"},
      {with([](std::string& o) { DK_CopyBcd(o, cents(250)); }), "2.50;"},
      {with([](std::string& o) { DK_CopyBcd(o, cents(5)); }), "0.05;"},
      {with([&](std::string& o) { DK_CopyBcd(o, minus); }), "-12.05;"},
      {with([](std::string& o) { DK_CopyHexCode(o, 0x1A2B3C, 0); }), "0000001A2B3C;"},
      {with([](std::string& o) { DK_CopyHexCode(o, 0x1A2B3C, 1); }), "000000102030;"},
      {with([](std::string& o) { DK_CopyHexCode(o, 0xFFFFFFFF, 0); }), "0000FFFFFFFF;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  WM_Decimals.set(0);
  EXPECT_EQ(with([](std::string& o) { DK_CopyBcd(o, cents(250)); }), "250;");

  struct Number {
    const char* text;
    int word;
    u32 code;
  };
  for (const Number& n :
       {Number{"0012", 12, 0x12}, Number{"9999", 9999, 0x9999}, Number{"12A4", -1, 0x12A4},
        Number{"00ab12CD", -1, 0xAB12CD}, Number{"1F", -1, 0x1F}, Number{"12G4", -1, 0},
        Number{" 123", -1, 0}, Number{"12:4", -1, 0}}) {
    SCOPED_TRACE(n.text);
    u8 text[9] = {};
    std::memcpy(text, n.text, std::strlen(n.text));
    EXPECT_EQ(DK_GetWord(text), n.word);
    EXPECT_EQ(DK_GetClerkCode(text), n.code);
  }
}

// A frame is read when its two copies agree: a call in front is answered "E", a lead "!" is
// dropped, differing copies, a line without a copy, an empty one and one longer than the
// buffer are answered "F" "A" and read again; a cut line and ten failed tries give error 41.
TEST_F(DkLine, FramesAreReadUntilTheCopiesAgree) {
  const std::string long_line = std::string(60, 'X') + "/" + std::string(60, 'X') + "<";
  struct Case {
    std::string handheld, data, sent;
    bool timeout;
  };
  const Case cases[] = {
      {"12345/12345<", "12345", "", false},
      {"*ab/ab<", "ab", "E", false},
      {"!10/10<", "10", "", false},
      {"ab/ax<ab/ab<", "ab", "FA", false},
      {"abab<ab/ab<", "ab", "FA", false},
      {"/<ab/ab<", "ab", "FA", false},
      {">00/>00<", ">00", "", false},
      {long_line + "ab/ab<", "ab", "FA", false},
      {"ab/a", "", "", true},
      {Repeat("ab/ax<", 9) + "ab/ab<", "ab", Repeat("FA", 9), false},
      {Repeat("ab/ax<", 10) + "ab/ab<", "", Repeat("FA", 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handheld);
    Sent();
    ErrorNumber.set(0);
    Terminal(ascii(c.handheld));
    u8 buffer[DK_LINE_MAX + 1];
    const u32 n = DK_Read(buffer, DK_LINE_MAX);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), n), c.data);
    EXPECT_EQ(buffer[n], 0);
    EXPECT_EQ(Text(Sent()), c.sent);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.timeout ? ERR_COMM_TIMEOUT : 0);
    // The line is drained between the cases.
    while (DK_Read(buffer, DK_LINE_MAX) != 0) {
    }
  }
}

// A handheld that calls without end, faster than the register reads, ends the read as a
// silent line does (nothing read, error 41) before the line is drained.
TEST_F(DkLine, ALineThatNeverFallsQuietEndsTheRead) {
  const std::size_t sent = Flood("", "*");
  u8 buffer[DK_LINE_MAX + 1];
  EXPECT_EQ(DK_Read(buffer, DK_LINE_MAX), 0u);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  EXPECT_GT(Unread(), 0u) << "of " << sent << " bytes";
}

// A record goes out framed (kind 0 twice, other kinds without their last ";") and waits for
// "R", other bytes aside; unanswered it goes out four times and gives error 41; a record
// beginning "00" is not waited for, an empty one counts as sent.
TEST_F(DkLine, RecordsWaitForTheAcknowledgement) {
  struct Case {
    DK_Record record;
    std::string handheld, sent;
    int result;
  };
  const Case cases[] = {
      {{0, "0;12;6.50;"}, "R", ">0;12;6.50;/0;12;6.50;<", 1},
      {{1, "H"}, "R", "H", 1},
      {{1, "*VH;65;2;"}, "xAR", ">*VH;65;2<", 1},
      {{2, "*CL"}, "R", ">*CL<", 1},
      {{1, "*END"}, "", Repeat(">*END<", 4), 0},
      {{0, "00;1;"}, "", ">00;1;/00;1;<", 1},
      {{1, ""}, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.data);
    ErrorNumber.set(0);
    Terminal(ascii(c.handheld));
    EXPECT_EQ(DK_Send(c.record), c.result);
    EXPECT_EQ(Text(Sent()), c.sent);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.result == 1 ? 0 : ERR_COMM_TIMEOUT);
  }
}

// Lines that are cut, of no known type, or with a field that is no number book nothing; a
// modifier line whose number lies among the handheld's PLUs is none. A sound PLU line does.
TEST_F(DkLine, BadLinesBookNothing) {
  const u32 plus = std::min<u32>(AM_PluCount.get(), 2500 - AM_ModiCount.get());
  const std::string modifier_on_plu = "46001" + std::to_string(10000 + plus).substr(1);
  for (const char* line : {"", "4", "40", "4000100", "4000A0001", "400010A01", "99xyz0001",
                           "3x0010001", "0200A2", "02001", "500012000X", "5000", "70AB",
                           "42001000100000000"
                           "12a",
                           "010000", "010000000X", modifier_on_plu.c_str()}) {
    SCOPED_TRACE(line);
    DK_Process(Bytes(line), static_cast<u32>(std::strlen(line)));
    EXPECT_EQ(WM_TransState.get(), 0);
  }
  DK_Process(Bytes("400020001"), 9);
  EXPECT_NE(WM_TransState.get(), 0) << ErrorNumber.get();
}

// A request while a kitchen printer's failure holds the orders is answered with the error's
// text and the printer's name; a call then gets no "E"; a byte of neither kind is dropped.
TEST_F(DkLine, AKitchenPrintersErrorIsTheAnswer) {
  SetParam(P_KITCHEN_TYPE, 12);
  SetParam(P_KITCHEN_PORT, 4);  // no line there: never ready
  WM_KpError.set(1);
  Terminal(ascii("!000012/000012<R"));
  DK_Check(0, 0, TERMINAL_PORT);
  const std::string text = "8KP Paper  Error Kitchen Printer 1";
  EXPECT_EQ(Text(Sent()), ">" + text + "/" + text + "<");
  Terminal(ascii("*"));
  DK_Check(0, 0, TERMINAL_PORT);
  Terminal(ascii("x"));
  DK_Check(0, 0, TERMINAL_PORT);
  EXPECT_EQ(Text(Sent()), "");
}

// The simulator's handheld calls again only while its "*" is unanswered: a call that crossed
// the register's "E" sends nothing, and the "E" the register gives the extra "*" it may still
// have read does not send the line in work a second time.
TEST(DkHandheldSim, ACallAfterTheAnswerSendsNothing) {
  DkHandheld handheld;
  std::string send;
  ASSERT_EQ(handheld.Control("order 2 12 2", send), "ok");
  EXPECT_EQ(send, "*");
  send.clear();
  ASSERT_EQ(handheld.Control("call", send), "ok");
  EXPECT_EQ(send, "*");  // unanswered: the call goes out again
  EXPECT_EQ(handheld.Receive("E"), "01000000000002/01000000000002<");
  send.clear();
  ASSERT_EQ(handheld.Control("call", send), "ok");
  EXPECT_EQ(send, "");
  EXPECT_EQ(handheld.Receive("E"), "");
  EXPECT_EQ(handheld.Receive("RA"), "020012/020012<");
  std::string unused;
  EXPECT_NE(handheld.Control("state", unused).find("calls=1\ntaken=1\n"), std::string::npos);
}

// The simulator's handheld in a thread on the line (the real clock).
class DkHandheldLine : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    HandheldRegister(TERMINAL_PORT, 1);
    handheld_ = std::make_unique<DkHandheld>(File().string());
    sim_ = std::make_unique<SimThread>(TerminalLine().master, *handheld_);
  }
  void TearDown() override {
    sim_.reset();
    EftLineMemories::TearDown();
  }
  std::filesystem::path File() const { return root_.path() / "download.txt"; }
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFileText(File()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Sends `command` to the handheld, then runs the register's poll once the call is there.
  void Call(const std::string& command) {
    ASSERT_EQ(sim_->Control(command), "ok");
    ASSERT_EQ(Check232(TERMINAL_PORT, 2000), 1);
    DK_Check(0, 0, TERMINAL_PORT);
  }
  std::string State() { return sim_->Control("state"); }
  std::unique_ptr<DkHandheld> handheld_;
  std::unique_ptr<SimThread> sim_;
};

// A call while the operator's sale is open gets no "E" until the idle-seconds counter has
// reached 31; then the sale is closed and the order runs.
TEST_F(DkHandheldLine, ACallWaitsForTheOperatorsIdleSeconds) {
  Sell(1);
  for (u16 idle : {0, 30}) {
    SCOPED_TRACE(idle);
    WM_InputMode.set(idle);
    Call("order 2 12 2");
    EXPECT_NE(WM_TransState.get(), 0);
  }
  EXPECT_NE(State().find("calls=0\n"), std::string::npos) << State();
  WM_InputMode.set(31);
  Call("order 2 12 2");
  EXPECT_NE(State().find("calls=1\ntaken=3\nagain=0\n"), std::string::npos) << State();
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  ASSERT_TRUE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());
  EXPECT_EQ(BcdDWord(LoadBcd(WM_BalTotal)), 150u);
}

// With option 294 the open sale is parked at once, the order runs in a sale of its own, and
// the parked sale comes back afterwards under the operator's clerk.
TEST_F(DkHandheldLine, WithOption294TheSaleIsParkedAndComesBack) {
  SetOption(OPT_HANDHELD_PARKS, true);
  Sell(1);
  const u16 clerk = WM_ClerkNo.get(), signed_on = WM_ClerkSigned.get();
  Call("order 2 12 2");
  EXPECT_NE(State().find("calls=1\ntaken=3\n"), std::string::npos) << State();
  EXPECT_NE(WM_TransState.get(), 0);
  EXPECT_EQ(WM_HoldFlags.get(), 0);
  EXPECT_EQ(BcdDWord(LoadBcd(WM_SaleTotal)), 250u);
  EXPECT_EQ(WM_ClerkNo.get(), clerk);
  EXPECT_EQ(WM_ClerkSigned.get(), signed_on);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  ASSERT_TRUE(LoadBalTot(TREC_TABLE, 12) && BalIsOpen());
  EXPECT_EQ(BcdDWord(LoadBcd(WM_BalTotal)), 150u);
  EXPECT_EQ(WM_BalClerk.get(), 2);
}

// The records of a programmed register, field by field: the counts, the nine choices, the
// departments, PLUs with their four prices and department (a name's framing characters made
// blanks, 16 characters at most), the four "*VH" steps, the clerks with their codes in
// hexadecimal (letters as "0" first), the end.
TEST_F(DkHandheldLine, TheRecordsGoOutOneByOne) {
  WM_PluNo.set(1);
  ASSERT_NE(ReadPlu(), 0);
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), "  TEA;<HOT>/ICED LEMON", 22);
  for (u32 level = 0; level < 4; ++level) WM_PluPrice.set(level, 250 + 50 * level);
  WM_PluDept.set(2);
  ASSERT_NE(WritePlu(), 0);
  // With secret codes (twelve records of 22 bytes in the file's place).
  AM_ClerkCount.set(12);
  StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, 22);
  AmChanged();
  AM_ClerkOption.set(CLERK_OPT_SECRET);
  InitClerk();
  WM_ClerkNo.set(2);
  ASSERT_EQ(ReadClerk(), 1);
  WM_ClerkSecret.set(0x1A2B);
  ASSERT_EQ(WriteClerk(), 1);
  WM_ClerkNo.set(1);
  ReadClerk();

  ErrorNumber.set(0);
  DK_Init(9000);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  const std::vector<std::string> got = Records();
  std::vector<std::string> want;
  for (const DK_Record& r : DK_Records())
    want.push_back(r.data.back() == ';' ? r.data.substr(0, r.data.size() - 1) : r.data);
  ASSERT_EQ(got, want);

  const u32 plus = std::min<u32>(AM_PluCount.get(), 2500 - AM_ModiCount.get());
  const u32 modifiers = AM_ModiCount.get();
  ASSERT_EQ(got.size(), 1 + 4 + 9 + 64 + modifiers + plus + 5 + 99 + 1);
  EXPECT_EQ(got[0], "H");
  EXPECT_EQ(got[1], "*VH;65;" + std::to_string(plus));
  EXPECT_EQ(got[2], "*VH;66;" + std::to_string(modifiers));
  EXPECT_EQ(got[3], "*CL");
  EXPECT_EQ(got[4], "*VH;67;" + std::to_string(std::min<u32>(AM_TableCount.get(), 999)));
  EXPECT_EQ(got[5], "*GW;1;CHOICE1;0");
  EXPECT_EQ(got[13], "*GW;9;CHOICE9;0");
  EXPECT_EQ(got[14].substr(0, 7), "*WG;1;D");
  EXPECT_EQ(got[77].substr(0, 7), "*WG;64;");
  const std::size_t first_plu = 78 + modifiers;
  const std::string prices =
      AM_PluPriceCount.get() >= 4 ? "2.50;3.00;3.50;4.00;" : "2.50;0.00;0.00;0.00;";
  EXPECT_EQ(got[first_plu], "*AR;1;1;TEA  HOT  ICED L;" + prices + "2;0");
  const std::size_t vh = first_plu + plus;
  EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(vh),
                                     got.begin() + static_cast<long>(vh) + 5),
            (std::vector<std::string>{"*VH;74;0", "*VH;84;0", "*VH;94;0", "*VH;:4;0", "*VH;29;1"}));
  EXPECT_EQ(got[vh + 6], "*KT;2;000000001020;000000001A2B");
  EXPECT_EQ(got[vh + 5 + 12], "*KT;13;000000000000;000000000000");
  EXPECT_EQ(got[vh + 5 + 98], "*KT;99;000000000000;000000000000");
  EXPECT_EQ(got.back(), "*END");
}

// A record left unacknowledged goes out four times and ends the download with error 41.
TEST_F(DkHandheldLine, AnUnacknowledgedRecordEndsIt) {
  ASSERT_EQ(sim_->Control("acks 2"), "ok");
  ErrorNumber.set(0);
  DK_Init(9000);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  const std::string modifiers = "*VH;66;" + std::to_string(AM_ModiCount.get());
  EXPECT_EQ(Records(), (std::vector<std::string>{"H", Records().at(1), modifiers, modifiers,
                                                 modifiers, modifiers}));
}

}  // namespace
