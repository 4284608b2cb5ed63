// The fiscal printer's records, frames and exchange, the printer played on a pseudo-terminal
// at serial port 2 (its answers written before the register reads them; the manual clock
// makes the 8-second wait pass at once). The CRC oracle is the bitwise one of the simulator
// library; fuzzed answers come from the simulated printer itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/files/files.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "app/output/print.h"
#include "app/reports/fip_record.h"
#include "sim/lib/ejm_module.h"
#include "sim/lib/fip_printer.h"
#include "tests/support/eft_line.h"

namespace {

std::string tmpbuf() {
  return std::string(reinterpret_cast<const char*>(TmpBuf), static_cast<std::size_t>(TmpBufCount));
}

Bcd bcd(u32 digits, int decimals = 0, bool negative = false) {
  Bcd b{};
  DWordBcd(b, digits);
  b.b[0] = static_cast<u8>(decimals | (negative ? BCD_SIGN : 0));
  return b;
}

std::vector<u8> frame_of(const std::string& record) {
  const std::string f = EjmFrame(std::vector<u8>(record.begin(), record.end()));
  return std::vector<u8>(f.begin(), f.end());
}

std::vector<u8> answer(u8 kind, u8 error = 0, char letter = '-') {
  const std::string f = FipAnswerFrame(kind, error, letter);
  return std::vector<u8>(f.begin(), f.end());
}

class FipLine : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_FISCAL_PORT, TERMINAL_PORT);
    SetParam(P_FIP_TIMEOUT, 0);
    WM_Decimals.set(2);
    FIP_ResetLine();
  }
  // The frames the register sent, as records (through the simulated printer's reader).
  std::vector<std::string> SentRecords() {
    PackedFrameReader reader(1024);
    std::vector<std::string> out;
    for (u8 b : Sent())
      if (reader.Feed(b) == PackedFrameReader::Event::Record)
        out.push_back(std::string(reader.data.begin(), reader.data.end()));
    return out;
  }
};

// Each writer's field, and the entry keyed character by character.
TEST_F(FipLine, RecordWritersFormatTheirFields) {
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* record;
  };
  const Case cases[] = {
      {"word and dword", [] { CopyWordTmpBuf(5000), CopyDWordTmpBuf(123456789); }, "U5000;123456789;"},
      {"amount", [] { CopyAmtTmpBuf(bcd(250)); }, "U2,50;"},
      {"small amount", [] { CopyAmtTmpBuf(bcd(5)); }, "U0,05;"},
      {"negative amount", [] { CopyAmtTmpBuf(bcd(1999, 0, true)); }, "U-19,99;"},
      {"quantity with decimals", [] { CopyQtyTmpBuf(bcd(15, 1)); }, "U1,5;"},
      {"whole quantity", [] { CopyQtyTmpBuf(bcd(2)); }, "U2;"},
      {"text with a quote", [] { CopyStrTmpBuf_Caption("A\"B   "); }, "U\"A\"\"B\";"},
      {"empty fields", [] { CopyEmptyTmpBuf(3); }, "U;;;"},
      {"option word", [] { CopyOptionTmpBuf(0x8105); }, "U13;18;"},
      {"entry of digits", [] { SendEntryTmpBuf("2"); }, "U50;"},
      {"entry with a mark", [] { SendEntryTmpBuf("12,5"); }, "U49;50;29;53;"},
      {"ten characters", [] { SendEntryTmpBuf("1234567890"); }, "U49;50;51;52;53;54;55;56;57;48;"},
      {"eleven characters are not keyed", [] { SendEntryTmpBuf("12345678901"); }, "U"},
      {"PLU number", [] { SendWordEntry(42); }, "U52;50;"},
      {"PLU code", [] { SendBcdEntry(bcd(4711)); }, "U52;55;49;49;"},
  };
  for (const Case& c : cases) {
    SetupComHeader_FIP();
    c.write();
    EXPECT_EQ(tmpbuf(), c.record) << c.what;
  }
  SetOption(OPT_DECIMAL_POINT, true);
  SetupComHeader_FIP();
  CopyAmtTmpBuf(bcd(250));
  EXPECT_EQ(tmpbuf(), "U2.50;");
  SetupComHeader_FIP_F();
  EXPECT_EQ(tmpbuf(), "F");
}

// The buffer is 255 bytes: a name of quotes is cut so that the article record's 35 empty
// fields and its tax group still fit, and no field is written past the end.
TEST_F(FipLine, RecordsNeverRunPastTheBuffer) {
  SetupComHeader_FIP();
  CopyWordTmpBuf(FIP_KEY_PLU);
  CopyStrTmpBuf_Caption(std::string(200, '"'), 70);
  CopyEmptyTmpBuf();
  CopyWordTmpBuf(12);
  CopyEmptyTmpBuf(2);
  CopyAmtTmpBuf(bcd(99999999));
  CopyEmptyTmpBuf(35);
  CopyWordTmpBuf(3);
  ASSERT_LE(TmpBufCount, FIP_TMPBUF_SIZE);
  const std::string r = tmpbuf();
  EXPECT_EQ(r.substr(r.size() - 5), ";;;3;") << r;
  // The name keeps whole doubled quotes only.
  const std::size_t close = r.find("\";", 7);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ((close - 8) % 2, 0u) << r;

  SetupComHeader_FIP();
  int written = 0;
  while (CopyDWordTmpBuf(4000000000u) != 0) ++written;
  EXPECT_EQ(written, (FIP_TMPBUF_SIZE - 1) / 11);
  EXPECT_EQ(CopyEmptyTmpBuf(FIP_TMPBUF_SIZE), 0);
  EXPECT_EQ(CopyStrTmpBuf_Caption("x", FIP_TMPBUF_SIZE), 0);
  EXPECT_LE(TmpBufCount, FIP_TMPBUF_SIZE);
}

// The frame on the line: DLE STX, runs of 0x00 packed, DLE doubled, DLE ETX, the CRC high
// byte first; the trailing ';' is not sent.
TEST_F(FipLine, RecordsGoOutFramed) {
  const std::string cpb("CPB\0", 4);
  struct Case {
    std::string record, sent;
  };
  const Case cases[] = {{"U5;701;", "U5;701"}, {cpb, cpb}, {std::string("U\x10;", 3), "U\x10"}};
  for (const Case& c : cases) {
    std::memcpy(TmpBuf, c.record.data(), c.record.size());
    TmpBufCount = static_cast<int>(c.record.size());
    Terminal(answer(FIP_ACK));
    EXPECT_EQ(FIP_SendData(0), 1);
    EXPECT_EQ(Sent(), frame_of(c.sent));
  }
  EXPECT_EQ(frame_of(cpb), (std::vector<u8>{0x10, 0x02, 'C', 'P', 'B', 0x00, 0x01, 0x10, 0x03,
                                            static_cast<u8>(EjmCrc(reinterpret_cast<const u8*>(cpb.data()), 4) >> 8),
                                            static_cast<u8>(EjmCrc(reinterpret_cast<const u8*>(cpb.data()), 4))}));
}

// The answers: ACK ends, NAK sends the same frame again, SYN waits on, the error byte becomes
// the error number (above 128: error 74 with the code in its text), nothing ends in error
// 41 after the wait; frames with a wrong CRC or too long are dropped; DLE EOT starts a frame.
TEST_F(FipLine, TheAnswerDecidesTheExchange) {
  std::vector<u8> bad_crc = answer(FIP_ACK, 7);
  bad_crc.back() ^= 0x55;
  std::vector<u8> eot_start = answer(FIP_ACK, 0, 'S');
  eot_start[1] = 0x04;
  std::vector<u8> long_frame = {0x10, 0x02};
  long_frame.insert(long_frame.end(), 300, 'A');
  long_frame.insert(long_frame.end(), {0x10, 0x03, 0, 0});
  struct Case {
    const char* what;
    std::vector<u8> answers;
    int result;
    u16 error;
    std::size_t frames;
    u8 status;
  };
  const Case cases[] = {
      {"ack", answer(FIP_ACK, 0, 'X'), 1, 0, 1, 'X'},
      {"nak", cat({answer(FIP_NAK), answer(FIP_ACK)}), 1, 0, 2, '-'},
      {"syn", cat({answer(FIP_SYN), answer(FIP_SYN), answer(FIP_SYN), answer(FIP_ACK)}), 1, 0, 1, '-'},
      {"own error", answer(FIP_ACK, 5), 0, 5, 1, '-'},
      {"printer error", answer(FIP_ACK, 130, 'O'), 0, ERR_FISCAL_PRINTER, 1, 'O'},
      {"nothing", {}, 0, ERR_COMM_TIMEOUT, 1, 0},
      {"wrong crc", bad_crc, 0, ERR_COMM_TIMEOUT, 1, 0},
      {"long frame, then ack", cat({long_frame, answer(FIP_ACK)}), 1, 0, 1, '-'},
      {"DLE EOT starts", cat({{0x10, 0x04, 0x10}}), 0, ERR_COMM_TIMEOUT, 1, 0},
      {"DLE EOT frame", eot_start, 1, 0, 1, 'S'},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    FIP_Status = 0;
    FIP_ResetLine();
    Terminal(c.answers);
    SetupComHeader_FIP();
    CopyWordTmpBuf(FIP_KEY_ENTRY);
    CopyWordTmpBuf(FIP_KEY_PLU1);
    EXPECT_EQ(FIP_SendData(0), c.result) << c.what;
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.what;
    EXPECT_EQ(SentRecords(), std::vector<std::string>(c.frames, "U5;10001")) << c.what;
    EXPECT_EQ(FIP_Status, c.status) << c.what;
  }
  EXPECT_EQ(std::string(TmError(ERR_FISCAL_PRINTER)).substr(2, 3), "002");
  // A time-out is not reported with a non-zero argument.
  ErrorNumber.set(0);
  SetupComHeader_FIP();
  CopyWordTmpBuf(1);
  EXPECT_EQ(FIP_SendData(1), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
}

// The clear key after a time-out is kept back; after another error it is sent and the error
// stays.
TEST_F(FipLine, TheClearKeyKeepsTheError) {
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  FIP_Clear();
  EXPECT_TRUE(SentRecords().empty());
  ErrorNumber.set(ERR_FISCAL_PRINTER);
  Terminal(answer(FIP_ACK));
  FIP_Clear();
  EXPECT_EQ(SentRecords(), std::vector<std::string>{"U5;1"});
  EXPECT_EQ(ErrorNumber.get(), ERR_FISCAL_PRINTER);
}

// Without a fiscal printer (P122 0, or another register's printer) every hook succeeds and
// sends nothing.
TEST_F(FipLine, WithoutAPrinterEveryHookSucceeds) {
  for (u8 port : {0, 2 + 10 * 7}) {
    SetParam(P_FISCAL_PORT, port);
    SetupComHeader_FIP();
    EXPECT_EQ(FIP_SendData(0), 1);
    EXPECT_EQ(FipProcessing(CODE_DEPT_BASE + 1, 0, 0, 0), 1);
    EXPECT_EQ(FipProcessing(LOCK_R, 6, 0, 0), 1);
    EXPECT_EQ(FIP_ClerkProcessing(), 1);
    EXPECT_EQ(FIP_CursorDown(), 1);
    EXPECT_EQ(FIP_TenderProcessing(1, 1, ZERO, ZERO), 1);
    EXPECT_EQ(FIP_MergePlu(100), 1);
    FIP_Clear();
    FIP_Error();
    FiscalCmd(11);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_TRUE(SentRecords().empty()) << int(port);
  }
}

// The second family's cut and cutter records, and a footer line of the printer's own store
// (its text quoted, a quote doubled).
TEST_F(FipLine, CutterAndFooterRecords) {
  struct Case {
    const char* what;
    std::function<int()> send;
    std::string record;
  };
  const Case cases[] = {
      {"cut", [] { return Cut_FIP(); }, "F1;5"},
      {"cutter off", [] { return Switch_Cutter_Off_FIP(1); }, "F1;8;1"},
      {"cutter on", [] { return Switch_Cutter_Off_FIP(0); }, "F1;8;0"},
      {"footer", [] { return Send_FooterLines_FIP(3, "Say \"hi\"", 2); }, "U9;3;2;\"Say \"\"hi\"\"\""},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    Terminal(answer(FIP_ACK));
    EXPECT_EQ(c.send(), 1) << c.what;
    EXPECT_EQ(SentRecords(), std::vector<std::string>{c.record}) << c.what;
  }
}

// The account print of a check, as footer lines 1-5 or (the older form) as one non-fiscal
// print of 'F' records; a line the printer refuses ends it there with the printer's clear.
TEST_F(FipLine, TheAccountPrintGoesAsFooterLinesOrAsANonFiscalPrint) {
  u8* caption = TmRecord(TextKind::Caption, 40);
  ASSERT_NE(caption, nullptr);
  std::memset(caption, ' ', TmRecordSize(TextKind::Caption));
  std::memcpy(caption, "Saldo", 5);
  using Print = int (*)(std::string_view, const Bcd&, std::string_view, const Bcd&);
  struct Case {
    const char* what;
    Print print;
    std::size_t acks;  // then, for a result of 0, an error and the clear key's ACK
    int result;
    std::vector<std::string> records;
  };
  const std::vector<std::string> lines = {"\"NON FISCALE\"", "\"Table # 12\"", "\"Saldo 12,50\"",
                                          "\"Mr \"\"X\"\" 40,00\"", "\"NON FISCALE\""};
  const Case cases[] = {
      {"footer lines", Prn_Balance_Account_FIP, 5, 1,
       {"U9;1;2;" + lines[0], "U9;2;0;" + lines[1], "U9;3;0;" + lines[2], "U9;4;0;" + lines[3],
        "U9;5;2;" + lines[4]}},
      {"older form", Prn_Balance_Account_FIP_old, 7, 1,
       {"F1;9", "F1;3;" + lines[0], "F1;3;" + lines[1], "F1;3;" + lines[2], "F1;3;" + lines[3],
        "F1;3;" + lines[4], "F1;2"}},
      {"third line refused", Prn_Balance_Account_FIP, 2, 0,
       {"U9;1;2;" + lines[0], "U9;2;0;" + lines[1], "U9;3;0;" + lines[2], "U5;1"}},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    FIP_ResetLine();
    std::vector<u8> answers;
    for (std::size_t i = 0; i < c.acks; ++i) answers = cat({answers, answer(FIP_ACK)});
    if (c.result == 0) answers = cat({answers, answer(FIP_ACK, 5), answer(FIP_ACK)});
    Terminal(answers);
    EXPECT_EQ(c.print("Table # 12  ", bcd(1250), "Mr \"X\"", bcd(4000)), c.result) << c.what;
    EXPECT_EQ(SentRecords(), c.records) << c.what;
  }
}

// A modifier whose name begins with PLU 2's number: its line is printed and PLU 2 is sold to
// the printer as a modifier line ("   +" before the name) at PLU 2's price, keyed with the
// entered quantity when there is one. A modifier without a PLU sends nothing.
TEST_F(FipLine, AModifierWithAPluIsSoldAsAModifierLine) {
  InitPlu();
  WM_PluNo.set(2);
  ASSERT_EQ(ReadPlu(), 1);
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), "Cream", 5);
  WM_PluPrice.set(0, 150);
  WM_PluDept.set(1);
  ASSERT_EQ(WritePlu(), 1);
  const auto modifier = [](u16 n, u16 status, const char* name) {
    WM_ModiNo.set(n);
    ASSERT_EQ(ReadModi(), 1);
    WM_ModiName.fill(0);
    std::memcpy(WM_ModiName.ptr(), name, std::strlen(name));
    WM_ModiStatus.set(status);
    ASSERT_EQ(WriteModi(), 1);
  };
  modifier(3, MODI_PLU, "2 Extra");
  modifier(4, 0, "No salt");
  struct Case {
    const char* what;
    u16 code;
    u8 factors;
    std::vector<std::string> tail;  // the records after the department record
    const char* line;               // the printed line, blanks squeezed
  };
  const Case cases[] = {
      {"quantity 1", CODE_MODI_BASE + 3, 0, {"U10000;1;\"   +Cream\";;1;;;1,50", "U5;10001"},
       " +Cream 1,50"},
      {"quantity 2", CODE_MODI_BASE + 3, 1,
       {"U10000;1;\"   +Cream\";;1;;;1,50", "U5;50;2", "U5;10001"}, " +2xCream 3,00"},
      {"no PLU", CODE_MODI_BASE + 4, 0, {}, ""},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    SpooledText();
    PrinterSelection.set(PRN_RECEIPT);
    WM_MultiplyCount.set(c.factors);
    StoreBcd(WM_ItemQtyBcd, bcd(2));
    std::vector<u8> acks;
    for (std::size_t k = 0; k <= c.tail.size(); ++k) acks = cat({acks, answer(FIP_ACK)});
    Terminal(acks);
    EXPECT_EQ(FIP_ModiProcessing(c.code), 1) << c.what;
    EXPECT_EQ(ErrorNumber.get(), 0) << c.what;
    std::vector<std::string> sent = SentRecords();
    if (c.tail.empty()) {
      EXPECT_TRUE(sent.empty()) << c.what;
      EXPECT_TRUE(SpooledText().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(sent.size(), c.tail.size() + 1) << c.what << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0].substr(0, 8), "U5000;1;") << c.what;
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()), c.tail) << c.what;
    const std::vector<std::string> printed = SpooledText();
    ASSERT_EQ(printed.size(), 1u) << c.what;
    std::string squeezed;
    for (char ch : printed[0])
      if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
    EXPECT_EQ(squeezed, c.line) << printed[0];
  }
  WM_MultiplyCount.set(0);
}

// A discount of a ticket printed after the sale (a part of a split bill) goes as the sale's
// discount does: programmed, then its key keyed with the value given, a rate as its percentage
// and an amount with the money's decimals, both without their sign; nothing when the printer is
// not in the selection.
TEST_F(FipLine, ADiscountOfAPrintedTicketIsKeyedWithItsValue) {
  WM_DiscNo.set(1);
  ASSERT_EQ(ReadDisc(), 1);
  struct Case {
    const char* what;
    u16 status;
    Bcd value;
    u16 selection;
    const char* key;  // the key record; nullptr: nothing sent
  };
  const Case cases[] = {
      {"ten percent off", 0, bcd(1000, 4, true), PRN_FISCAL, "U5;49;48;29;48;48;1001"},
      {"twelve and a half percent", 0, bcd(1250, 4, true), PRN_FISCAL, "U5;49;50;29;53;48;1001"},
      {"0,43 off", DISC_AMOUNT, bcd(43, 0, true), PRN_FISCAL, "U5;48;29;52;51;1001"},
      {"a surcharge of 1,50", DISC_AMOUNT, bcd(150), PRN_FISCAL, "U5;49;29;53;48;1001"},
      {"printer not selected", 0, bcd(1000, 4, true), PRN_RECEIPT, nullptr},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    WM_DiscStatus.set(c.status);
    PrinterSelection.set(c.selection);
    Terminal(cat({answer(FIP_ACK), answer(FIP_ACK)}));
    EXPECT_EQ(FipDiscount(CODE_DISC_BASE + 1, c.value), 1) << c.what;
    const std::vector<std::string> sent = SentRecords();
    if (c.key == nullptr) {
      EXPECT_TRUE(sent.empty()) << c.what << ::testing::PrintToString(sent);
      continue;
    }
    ASSERT_EQ(sent.size(), 2u) << c.what << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0].rfind("U1000;1;", 0), 0u) << c.what << sent[0];
    EXPECT_EQ(sent[1], c.key) << c.what;
  }
}

// Answers of the simulated printer, spoiled at random (bytes changed, dropped, doubled, stray
// DLE EOT and DLE STX, long runs) and fed back: every exchange ends, the answer buffer is
// never overrun, and the result agrees with the error number.
TEST_F(FipLine, FuzzedAnswersEndEveryExchange) {
  std::mt19937 rng(71);
  FipPrinter printer;
  for (int round = 0; round < 40; ++round) {
    std::string send;
    if (round % 7 == 0) printer.Control("error " + std::to_string(rng() % 256), send);
    if (round % 11 == 0) printer.Control("syn 2", send);
    if (round % 13 == 0) printer.Control("nak 1", send);
    std::string reply = printer.Receive(std::string(EjmFrame({'U', '5', ';', '1'})));
    std::vector<u8> bytes(reply.begin(), reply.end());
    const int spoil = static_cast<int>(rng() % 6);
    for (int k = 0; k < spoil && !bytes.empty(); ++k) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 5) {
        case 0: bytes[at] = static_cast<u8>(rng()); break;
        case 1: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
        case 2: bytes.insert(bytes.begin() + static_cast<long>(at), {0x10, 0x04}); break;
        case 3: bytes.insert(bytes.begin() + static_cast<long>(at), {0x10, 0x02}); break;
        default: bytes.insert(bytes.begin() + static_cast<long>(at), 200, 0xFF); break;
      }
    }
    ErrorNumber.set(0);
    Terminal(bytes);
    SetupComHeader_FIP();
    CopyWordTmpBuf(FIP_KEY_ENTRY);
    CopyWordTmpBuf(1);
    const int result = FIP_SendData(0);
    EXPECT_EQ(result == 1, ErrorNumber.get() == 0) << round;
    Sent();
    FIP_ResetLine();
  }
}

}  // namespace
