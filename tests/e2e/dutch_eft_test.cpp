// Card payments on the Dutch terminals and stored-value card readers in the running
// register: sim/eftsim as the terminal (ccv, the card terminal of type 51; mc and sep, the
// card readers of types 52 and 55), tender 2 a card tender, keyed on the PC link's remote
// keyboard (sim/pcpeer on the USB device port) or on a serial keyboard where the PC link must
// stay free during a payment.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;
// The card the readers carry: its number and a balance of 10,00.
constexpr const char* CARD_ON_READER = "card 12345678 1000";
// The factory tender file in the data memory: 39-byte records at 20902, the status at 18.
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39;
constexpr u8 DEBIT_STATUS = 0x49;  // bits 0, 3 and 6: a debit-device tender opening drawer 1

class DutchTerminal : public EftTerminalTest {
 protected:
  // The register with the terminal `protocol` of `type` on port `port` (2: /dev/ttyS1,
  // 3: /dev/ttyS2); the terminal waits P99 = 1 (10 s for a card).
  void Setup(const std::string& protocol, u8 type, u8 port = 2) {
    EftTerminalTest::Setup(protocol, type, port);
    r_->SetParam(P_EFT_WAIT, 1);
  }
  bool WaitPrinted(const std::string& text, const std::string& also) const {
    return WaitFor([&] { return CountPrinted(text, also) > 0; }, TIMEOUT_MS);
  }
  // The card check before a sale's first item through the reader `protocol`: a refused
  // card read with the commands `read`, then an accepted one. The terminal answers at once;
  // its wait (P99 = 3, 30 s) only bounds a run on a loaded machine.
  void CardCheck(const char* protocol, u8 type, const char* read) {
    Setup(protocol, type);
    r_->SetParam(P_EFT_WAIT, 3);
    WithCardTable(*r_);
    SetFileOption(root_, OPT_CARD_COMPULSORY);
    Start();
    ASSERT_EQ(r_->Answer("upload 242;1;12345678;0;2;0;0;"), (std::vector<u8>{0x06, 0x00})) << Log();
    ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
    EXPECT_EQ(Keys({'2', '5', '0', DEPT_1}), ERR_INVALID_CARD) << Log();
    EXPECT_NE(TerminalState().at("commands").find(read), std::string::npos)
        << TerminalState().at("commands");
    ASSERT_EQ(Keys({CLEAR}), 0);
    EXPECT_EQ(CountPrinted("Dept"), 0);
    ASSERT_EQ(Terminal("card 12345679 1000"), "ok");
    ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
  }
  // Random answers of the terminal in place of its own, then a good payment.
  void RandomAnswers(const char* protocol, u8 type) {
    Setup(protocol, type);
    Start();
    if (type != 51) {
      ASSERT_EQ(Terminal("card 12345678 100000"), "ok");
    }
    std::mt19937 random(92);
    // A broken card-terminal answer keeps the register waiting for a frame up to 10 s a try:
    // two rounds of it are enough.
    const int rounds = type == 51 || type == 57 ? 2 : 6;
    for (int round = 0; round < rounds; ++round) {
      std::string raw = "raw";
      raw += type == 51   ? " 06 02"
             : type == 52 ? " 02"
             : type == 53 ? " 1B 02"
             : type == 55 ? " 24"
                          : " 06 02";  // 56 and 57
      for (std::size_t k = 1 + random() % 80; k > 0; --k) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", static_cast<unsigned>(random() % 256));
        raw += b;
      }
      ASSERT_EQ(Terminal(raw), "ok");
      ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
      const int e = Keys({CARD});
      EXPECT_TRUE(e == 0 || e == ERR_EFT_COMM || e == ERR_EFT_NOT_ACCEPTED) << e;
      if (e != 0) {
        ASSERT_EQ(Keys({CLEAR}), 0);
        ASSERT_EQ(Keys({CASH}), 0) << Log();
      }
    }
    // The next payment is approved; a reader's new balance is printed (balances below
    // 1000,00 print without a thousands mark).
    const long balance =
        type == 51 || type == 57 ? 0 : std::stol(TerminalState().at("balance")) - 250;
    ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
    ASSERT_EQ(Keys({CARD}), 0) << Log();
    if (type == 52 || type == 55 || type == 56) {
      const std::string shown = std::to_string(balance / 100) + "," +
                                std::to_string(balance % 100 / 10) + std::to_string(balance % 10);
      EXPECT_TRUE(WaitFor([&] { return CountPrinted("New Balance:", shown) == 1; }, TIMEOUT_MS))
          << shown << Log();
    }
  }
};

// One table over the protocols: approved ends the sale (the readers debit the card and
// print its balances, which the terminal of type 53 keeps to itself; the type-52 reader
// books the payment on the next tender); declined gives error 52 with the terminal's code
// over error text 52 and leaves the sale open for cash; a silent terminal gives 51; an
// answer with a wrong check is asked for again (NAK, or the command sent again) and
// approves. Tender totals: the payment once where approved, nothing where refused.
struct PaymentCase {
  const char* name;
  const char* protocol;
  u8 type;
  const char* command;
  int error;
  const char* code = "51";  // the terminal's code over error text 52
};
// What a failure and the test list show of a case.
void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class DutchPayments : public DutchTerminal, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(DutchPayments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  const bool reader = c.type != 51 && c.type != 57;
  Setup(c.protocol, c.type);
  Start();
  if (reader) {
    ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  }
  ASSERT_EQ(Terminal(c.command), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  if (c.error != 0) {
    if (c.error == ERR_EFT_NOT_ACCEPTED && c.code != nullptr) {
      // The record of file 19: 19;52;"<text>".
      EXPECT_NE(ErrorText52().find(std::string(";\"") + c.code), std::string::npos)
          << ErrorText52();
    }
    EXPECT_EQ(CountPrinted("Tender 2"), 0);
    EXPECT_EQ(CountPrinted("Balance"), 0);
    if (reader) {
      EXPECT_EQ(TerminalState().at("balance"), "1000");
    }
    ASSERT_EQ(Keys({CLEAR}), 0);
    ASSERT_EQ(Terminal("approve"), "ok");
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
    EXPECT_EQ(TenderBooked(2), "0 0");
    EXPECT_EQ(TenderBooked(3), "0 0");
    return;
  }
  // The type-52 reader's payment is booked on the tender after the card tender.
  EXPECT_TRUE(WaitPrinted(c.type == 52 ? "Tender 3" : "Tender 2", "2,50")) << Log();
  EXPECT_EQ(TenderBooked(c.type == 52 ? 3 : 2), "1 250");
  if (c.type == 51) {
    EXPECT_EQ(TerminalState().at("amount"), "00000250");
    return;
  }
  if (c.type == 57) {
    // 'A', "004", '0's and the amount as 8 digits in characters 11-18.
    EXPECT_EQ(TerminalState().at("commands"), "A004000000000000250");
    return;
  }
  if (c.type == 53) {
    // The terminal that leads keeps the card's balance itself: nothing of it is printed.
    EXPECT_EQ(TerminalState().at("balance"), "750");
    EXPECT_EQ(CountPrinted("Balance"), 0);
    return;
  }
  EXPECT_EQ(CountPrinted("Card#:"), 1) << Log();
  EXPECT_EQ(CountPrinted("12345678"), 1) << Log();
  EXPECT_EQ(CountPrinted("Old Balance:", "10,00"), 1) << Log();
  EXPECT_EQ(CountPrinted("New Balance:", "7,50"), 1) << Log();
  EXPECT_EQ(TerminalState().at("balance"), "750");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DutchPayments,
    ::testing::Values(PaymentCase{"ApprovedCcv", "ccv", 51, "approve", 0},
                      PaymentCase{"DeclinedCcv", "ccv", 51, "decline 51", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentCcv", "ccv", 51, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckCcv", "ccv", 51, "badcheck 1", 0},
                      PaymentCase{"ApprovedMc", "mc", 52, "approve", 0},
                      PaymentCase{"DeclinedMc", "mc", 52, "decline 81", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentMc", "mc", 52, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckMc", "mc", 52, "badcheck 1", 0},
                      PaymentCase{"ApprovedSep", "sep", 55, "approve", 0},
                      PaymentCase{"DeclinedSep", "sep", 55, "decline 81", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentSep", "sep", 55, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckSep", "sep", 55, "badcheck 1", 0},
                      PaymentCase{"ApprovedCs", "cs", 53, "approve", 0},
                      PaymentCase{"DeclinedCs", "cs", 53, "decline 51", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentCs", "cs", 53, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckCs", "cs", 53, "badcheck 1", 0},
                      PaymentCase{"ApprovedAl", "al", 57, "approve", 0},
                      PaymentCase{"DeclinedAl", "al", 57, "decline 1", ERR_EFT_NOT_ACCEPTED,
                                  nullptr},
                      PaymentCase{"SilentAl", "al", 57, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckAl", "al", 57, "badcheck 1", 0},
                      PaymentCase{"ApprovedXa", "xa", 56, "approve", 0},
                      PaymentCase{"DeclinedXa", "xa", 56, "decline 1", ERR_EFT_NOT_ACCEPTED, "06"},
                      PaymentCase{"SilentXa", "xa", 56, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckXa", "xa", 56, "badcheck 1", 0}),
    [](const ::testing::TestParamInfo<PaymentCase>& p) { return p.param.name; });

// A line that went away and came back before the payment; the '$' reader's answers without
// its address; control bytes in the card terminal's result.
INSTANTIATE_TEST_SUITE_P(LinesAndAnswers, DutchPayments,
                         ::testing::Values(PaymentCase{"ReplugCcv", "ccv", 51, "replug", 0},
                                           PaymentCase{"ReplugMc", "mc", 52, "replug", 0},
                                           PaymentCase{"ReplugSep", "sep", 55, "replug", 0},
                                           PaymentCase{"NoAddressSep", "sep", 55, "noaddress", 0},
                                           PaymentCase{"ControlByteCcv", "ccv", 51, "result 07 35",
                                                       ERR_EFT_NOT_ACCEPTED, " 5T Not"}),
                         [](const ::testing::TestParamInfo<PaymentCase>& p) {
                           return p.param.name;
                         });

// The answer to the debit (61 00 04 E2, 12,50) comes with a wrong check, on a reader that
// books at the debit itself and on one that books at the 01 after it: the register reads the
// card again before it would send the debit again, so the card is debited 12,50 once, the new
// balance printed is the card's, and the payment is booked once (the type-52 reader's on
// tender 3).
struct SpoiledDebit {
  const char* protocol;
  u8 type;
  const char* books_at;  // "command": the reader books at the debit itself; "end": at the 01
};
// What a failure and the test list show of a case.
void PrintTo(const SpoiledDebit& c, std::ostream* os) {
  *os << c.protocol << " booked at " << c.books_at;
}

class SpoiledDebits : public DutchTerminal, public ::testing::WithParamInterface<SpoiledDebit> {};

TEST_P(SpoiledDebits, ASpoiledDebitAnswerDebitsTheCardOnce) {
  const SpoiledDebit& c = GetParam();
  Setup(c.protocol, c.type);
  Start();
  ASSERT_TRUE(Commands(std::string("card 12345678 5000;book ") + c.books_at + ";spoil 61"));
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_EQ(TerminalState().at("balance"), "3750") << Log();
  const std::string commands = TerminalState().at("commands");
  const std::string debit = "61 00 04 E2";
  const std::size_t first = commands.find(debit);
  ASSERT_NE(first, std::string::npos) << commands;
  if (std::string(c.books_at) == "command") {
    EXPECT_EQ(commands.find(debit, first + 1), std::string::npos) << commands;
  }
  EXPECT_TRUE(WaitPrinted("New Balance:", "37,50")) << Log();
  EXPECT_EQ(TenderBooked(c.type == 52 ? 3 : 2), "1 1250") << Log();
}

INSTANTIATE_TEST_SUITE_P(Readers, SpoiledDebits,
                         ::testing::Values(SpoiledDebit{"mc", 52, "command"},
                                           SpoiledDebit{"mc", 52, "end"},
                                           SpoiledDebit{"sep", 55, "command"},
                                           SpoiledDebit{"sep", 55, "end"}),
                         [](const ::testing::TestParamInfo<SpoiledDebit>& i) {
                           return std::string(i.param.protocol) + "_" + i.param.books_at;
                         });

// The card table on a reader's payment: a card accepted with flag is booked with 0 (credit
// 60 00 00 00) and its balance printed unchanged; a refused card gives error 83 and nothing
// is booked.
TEST_F(DutchTerminal, CardTableOnAReaderPayment) {
  Setup("mc", 52);
  WithCardTable(*r_);
  Start();
  ASSERT_EQ(r_->Answer("upload 242;1;12345678;0;1;0;0;"), (std::vector<u8>{0x06, 0x00})) << Log();
  ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 3", "2,50")) << Log();
  EXPECT_EQ(CountPrinted("New Balance:", "10,00"), 1) << Log();
  auto s = TerminalState();
  EXPECT_EQ(s.at("balance"), "1000");
  EXPECT_NE(s.at("commands").find("|60 00 00 00|01"), std::string::npos) << s.at("commands");

  ASSERT_EQ(r_->Answer("upload 242;1;12345678;0;2;0;0;"), (std::vector<u8>{0x06, 0x00}));
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_INVALID_CARD) << Log();
  s = TerminalState();
  EXPECT_EQ(s.at("balance"), "1000");
  EXPECT_TRUE(s.at("commands").ends_with("|42")) << s.at("commands");
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
}

// Under the void of the whole next sale (1105) the senses swap: the voided sale is booked on
// a reader as a credit (60), giving the amount back to the card, and a refund (1103) in it
// as a debit (61).
TEST_F(DutchTerminal, AReaderSwapsTheSensesInAVoid) {
  constexpr unsigned REFUND = 1103, VOID_NEXT_SALE = 1105;
  Setup("mc", 52);
  Start();
  ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  const struct {
    std::vector<unsigned> item;
    const char* booking;
    const char* balance;
  } sales[] = {{{'2', '5', '0', DEPT_1}, "|60 00 00 FA|01", "1250"},
               {{REFUND, '2', '5', '0', DEPT_1}, "|61 00 00 FA|01", "1000"}};
  long printed = 0;
  for (const auto& sale : sales) {
    SCOPED_TRACE(sale.booking);
    ASSERT_EQ(Keys({VOID_NEXT_SALE}), 0) << Log();
    for (unsigned k : sale.item) ASSERT_EQ(Keys({k}), 0) << Log();
    ASSERT_EQ(Keys({CARD}), 0) << Log();
    ++printed;
    ASSERT_TRUE(WaitFor([&] { return CountPrinted("New Balance:") == printed; }, TIMEOUT_MS))
        << Log();
    const auto s = TerminalState();
    EXPECT_TRUE(s.at("commands").ends_with(sale.booking)) << s.at("commands");
    EXPECT_EQ(s.at("balance"), sale.balance);
  }
}

// On the card writer a refund (1103) that would bring the balance above the card's limit is
// refused with "04" over error text 52, and nothing is written.
TEST_F(DutchTerminal, TheCardWriterRefusesARefundPastTheLimit) {
  constexpr unsigned REFUND = 1103;
  Setup("xa", 56);
  Start();
  ASSERT_EQ(Terminal("card 12345678 900 1000"), "ok");
  ASSERT_EQ(Keys({REFUND, '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  EXPECT_NE(ErrorText52().find(";\"04"), std::string::npos) << ErrorText52();
  EXPECT_EQ(TerminalState().at("balance"), "900");
}

// The card check before a sale (option 450) through each reader: the first item reads the
// card (the '$' reader too, whose number, not its status, is checked), a refused number
// stops the item with error 83 and nothing is sold; an accepted card sells.

TEST_F(DutchTerminal, CardCheckBeforeTheFirstItemMc) {
  CardCheck("mc", 52, "40|42");
}
TEST_F(DutchTerminal, CardCheckBeforeTheFirstItemSep) {
  CardCheck("sep", 55, "40|42 01");
}
TEST_F(DutchTerminal, CardCheckBeforeTheFirstItemXa) {
  CardCheck("xa", 56, "05|11");
}

// The card check before a sale through the reader: a card whose range switches to price
// level 2 sells the first PLU, and the next, at their second price.
TEST_F(DutchTerminal, TheCardCheckSwitchesThePriceLevel) {
  constexpr unsigned PLU_5 = 10005;
  Setup("mc", 52);
  r_->SetParam(P_EFT_WAIT, 3);
  WithCardTable(*r_);
  SetFileOption(root_, OPT_CARD_COMPULSORY);
  PatchFile(root_.sd() / "jpos.jap", AM_PluPriceCount.offset, {2});
  u32 level_base = 0;
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  ApplyToFiles(root_, LevelFilePatches(jap.data(), {{"One"}, {"Two"}}, &level_base));
  ApplyToFiles(root_, {PluPrices(5, {100, 200})});
  Start();
  ASSERT_EQ(r_->Answer("upload 242;1;12345600;12345699;0;2;0;"), (std::vector<u8>{0x06, 0x00}))
      << Log();
  ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  ASSERT_EQ(Keys({PLU_5}), 0) << Log();
  ASSERT_EQ(Keys({PLU_5}), 0) << Log();
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "4,00")) << Log();
  EXPECT_EQ(CountPrinted("PLU5", "2,00"), 2) << Log();
}

// The leading terminal's totals: the card tender outside a sale asks for them (20 00 to the
// terminal's status) and prints the tender's name and a line per period with its amount.
TEST_F(DutchTerminal, TheLeadingTerminalsTotalsArePrinted) {
  Setup("cs", 53);
  Start();
  ASSERT_EQ(Terminal("totals 11 26 1250 12 26 30000"), "ok");
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("11/26", "12,50")) << Log();
  EXPECT_TRUE(WaitPrinted("12/26", "300,00")) << Log();
  EXPECT_NE(TerminalState().at("commands").find("20"), std::string::npos)
      << TerminalState().at("commands");
}

// The debit device: a tender with status bits 3 and 6 pays through the '$' reader of P136 55
// on port 3 while the payment terminal (P96 51) is on port 2.
TEST_F(DutchTerminal, DebitDevice) {
  Setup("sep", 55, 3);
  r_->SetParam(P_EFT_TYPE, 51);
  r_->SetParam(P_EFT_PORT, 2);
  r_->SetParam(P_DEBIT_TYPE, 55);
  r_->SetParam(P_DEBIT_PORT, 3);
  PatchFile(root_.sd() / "jpos.d00", TENDER_BASE + TENDER_SIZE + 18, {DEBIT_STATUS, 0});
  Start();
  ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 2", "2,50")) << Log();
  EXPECT_EQ(TerminalState().at("balance"), "750");
}

// The terminal of type 53 answers the payment request with card data too short to hold the
// balance: error 52, nothing read past the message; cash ends the sale.
TEST_F(DutchTerminal, ShortCardDataOfTheLeadingTerminal) {
  Setup("cs", 53);
  Start();
  ASSERT_EQ(Terminal("raw 1B 02 08 03 00 01 02 03 1B 03"), "ok");
  ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  EXPECT_EQ(TerminalState().at("balance"), "1000");
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
}

// Bad input: random and mutated answers into each receive routine (the terminal's bytes in
// place of its answer); the register ends each payment with NAK or error 51/52, keeps going,
// and the next payment is approved.

TEST_F(DutchTerminal, RandomAnswersCcv) {
  RandomAnswers("ccv", 51);
}
TEST_F(DutchTerminal, RandomAnswersCs) {
  RandomAnswers("cs", 53);
}
TEST_F(DutchTerminal, RandomAnswersMc) {
  RandomAnswers("mc", 52);
}
TEST_F(DutchTerminal, RandomAnswersSep) {
  RandomAnswers("sep", 55);
}
TEST_F(DutchTerminal, RandomAnswersAl) {
  RandomAnswers("al", 57);
}
TEST_F(DutchTerminal, RandomAnswersXa) {
  RandomAnswers("xa", 56);
}

}  // namespace
