// The Czech terminal: its request byte for byte by kind, its operator texts in code page
// 1250 (the bytes iconv gives), and the dialogue with a terminal whose bytes wait on the
// terminal port (a pseudo-terminal at /dev/ttyS1), on the manual clock.
#include "app/eft/czech.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15;
constexpr u16 RAW_CLEAR = 171, RAW_YES = 12, RAW_DIGIT_5 = 5;

// An amount of any width in the smallest currency unit.
Bcd amount_of(std::uint64_t v) {
  Bcd b{};
  AsciBcd(std::to_string(v).c_str(), b);
  return b;
}
// A frame of the terminal: STX, text, ETX, the XOR of text and ETX (spoilt when not `good`).
Bytes frame(const std::string& text, bool good = true) {
  u8 lrc = ETX;
  for (char c : text) lrc ^= static_cast<u8>(c);
  return cat({{STX}, ascii(text), {ETX, static_cast<u8>(good ? lrc : lrc ^ 0x5A)}});
}

// The request's 46 data bytes as a string, or the error when none was made.
struct Made {
  std::string request;
  u16 error;
};
Made request(std::uint64_t amount, bool negative, const Bcd* due) {
  Bcd a = amount_of(amount);
  if (negative) a.b[0] |= BCD_SIGN;
  u8 out[CZECH_REQUEST_SIZE] = {};
  ErrorNumber.set(0);
  if (CzechRequest(&a, due, out) == 0) return {"", ErrorNumber.get()};
  return {std::string(reinterpret_cast<char*>(out), CZECH_REQUEST_SIZE), 0};
}

class CzechTerminal : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    ClockManual(1700000000, 1);
    SetParam(P_EFT_TYPE, 141);
    SetParam(P_EFT_PORT, TERMINAL_PORT);
    WM_CorrMode.set(0);
    WM_ActiveCorr.set(0);
    ErrorNumber.set(0);
    KeyRead = KeyWrite = 0;
    AM_KeyCodes.set(RAW_YES, 0);
    AM_KeyAttrs.set(RAW_YES, CODE_ENTER);
  }
  void TearDown() override {
    OperatorDisplayTrace = nullptr;
    PollTrace = nullptr;
    ClockReal();
    EftLineMemories::TearDown();
  }
};

// The kind by the item-entry mode, a void in progress and the amount due; the amounts as 12
// digits; the currency by the type. A request the terminal cannot take is never made.
TEST_F(CzechTerminal, RequestByteForByte) {
  const Bcd due = amount_of(8000);
  const std::string blanks = "0000      ";
  EXPECT_EQ(request(10000, false, &due).request,
            "RQV02" + blanks + "000000010000" + "000000002000" + "203" + "0000");
  EXPECT_EQ(request(8000, false, &due).request,
            "RQV01" + blanks + "000000008000" + "000000000000" + "203" + "0000");
  EXPECT_EQ(request(1250, false, nullptr).request,
            "RQV01" + blanks + "000000001250" + "000000000000" + "203" + "0000");
  EXPECT_EQ(request(999999999999, false, nullptr).request.substr(15, 12), "999999999999");
  SetParam(P_EFT_TYPE, 142);
  EXPECT_EQ(request(1250, false, nullptr).request.substr(39), "9780000");
  WM_ActiveCorr.set(1);  // a void of the whole sale is in progress: no sign on the wire
  EXPECT_EQ(request(1250, true, &due).request.substr(0, 27), "RQV05" + blanks + "000000001250");
  WM_ActiveCorr.set(0);
  WM_CorrMode.set(4);  // the cancel of the sale
  EXPECT_EQ(request(1000, false, &due).request.substr(0, 27), "RQV11" + blanks + "000000001000");
  struct Refused {
    u8 entry;
    std::uint64_t amount;
    bool negative;
    u16 error;
  } refused[] = {{2, 1250, false, ERR_INVALID_FUNCTION},
                 {3, 1250, true, ERR_INVALID_FUNCTION},
                 {0, 1250, true, ERR_NEGATIVE},
                 {0, 1000000000000, false, ERR_ENTRY_TOO_HIGH}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.amount);
    WM_CorrMode.set(r.entry);
    const Made m = request(r.amount, r.negative, &due);
    EXPECT_EQ(m.request, "");
    EXPECT_EQ(m.error, r.error);
  }
}

// The bytes `iconv -f UTF-8 -t CP1250` gives for the two texts.
TEST(CzechTexts, CodePage1250) {
  EXPECT_EQ(ascii(CZECH_USE_CARD), (Bytes{0x50, 0x6F, 0x75, 0x9E, 0x69, 0x6A, 0x74, 0x65, 0x20,
                                          0x6B, 0x61, 0x72, 0x74, 0x75, 0x21}));
  EXPECT_EQ(ascii(CZECH_PAYMENT_TAKEN), (Bytes{0x50, 0x6C, 0x61, 0x74, 0x62, 0x61, 0x20, 0x70, 0xF8,
                                               0x69, 0x6A, 0x61, 0x74, 0x61}));
}

const Bytes WAKE = {'B', '1', 'D', 0x0D};

// The whole dialogue with what the terminal sent waiting on the line: the wake-up, the
// request until its ACK, the terminal's frames taken with ACK or asked for again with NAK,
// DLE EOT after the result, and the result by its digit.
TEST_F(CzechTerminal, Dialogues) {
  Bcd due = amount_of(1250);
  u8 made[CZECH_REQUEST_SIZE];
  Bcd amount = amount_of(1250);
  ASSERT_EQ(CzechRequest(&amount, &due, made), 1);
  const Bytes request = cat({{STX}, Bytes(made, made + CZECH_REQUEST_SIZE), {ETX}});
  Bytes framed = request;
  u8 lrc = 0;
  for (std::size_t i = 1; i < framed.size(); ++i) lrc ^= framed[i];
  framed.push_back(lrc);
  const Bytes end = {DLE, EOT};
  struct Case {
    const char* what;
    Bytes terminal;
    int result;
    u16 error;
    int wakes, requests;
    Bytes after;  // what the register sent after its requests
  } cases[] = {
      {"approved", cat({{ENQ, ACK}, frame("M00Insert card"), frame("R0000")}), 1, 0, 1, 1,
       cat({{ACK, ACK}, end})},
      {"refused 2", cat({{ENQ, ACK}, frame("R0002")}), 0, ERR_INVALID_FUNCTION, 1, 1,
       cat({{ACK}, end})},
      {"refused 3", cat({{ENQ, ACK}, frame("R0003")}), 0, ERR_INVALID_ENTRY, 1, 1,
       cat({{ACK}, end})},
      {"refused 7", cat({{ENQ, ACK}, frame("R0007")}), 0, ERR_EFT_NOT_ACCEPTED, 1, 1,
       cat({{ACK}, end})},
      {"a result without its digit", cat({{ENQ, ACK}, frame("R0")}), 0, ERR_EFT_NOT_ACCEPTED, 1, 1,
       cat({{ACK}, end})},
      {"no ENQ", {}, 0, ERR_EFT_COMM, 3, 0, {}},
      {"bytes, but no ENQ", {0x41, 0x42}, 0, ERR_EFT_COMM, 3, 0, {}},
      {"no ACK", {ENQ}, 0, ERR_EFT_COMM, 1, 3, {}},
      {"NAK, then ACK", cat({{ENQ, NAK, ACK}, frame("R0000")}), 1, 0, 1, 2, cat({{ACK}, end})},
      {"a wrong LRC, then good", cat({{ENQ, ACK}, frame("R0000", false), frame("R0000")}), 1, 0, 1,
       1, cat({{NAK, ACK}, end})},
      {"a stray byte and the terminal's NAK", cat({{ENQ, ACK, 'x', NAK}, frame("R0000")}), 1, 0, 1,
       1, cat({{NAK, ACK}, end})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd a = amount_of(1250);
    EXPECT_EQ(EftCzech(0, &a, &due), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    Bytes expected;
    for (int i = 0; i < c.wakes; ++i) expected.insert(expected.end(), WAKE.begin(), WAKE.end());
    for (int i = 0; i < c.requests; ++i)
      expected.insert(expected.end(), framed.begin(), framed.end());
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Sent(), expected);
  }
  // Other modes and types are refused before anything is sent.
  for (auto [mode, type] : {std::pair{1, 141}, std::pair{0, 143}, std::pair{0, 11}}) {
    SetParam(P_EFT_TYPE, static_cast<u8>(type));
    ErrorNumber.set(0);
    EXPECT_EQ(EftCzech(mode, &amount, &due), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  }
  EXPECT_TRUE(Sent().empty());
}

std::vector<u16>* keys_on_screen = nullptr;
std::uint64_t clear_at_ms = 0;  // the clear key is typed when the clock reaches it (0: never)
void clear_key_in_time(const char*) {
  if (clear_at_ms != 0 && ClockTickMs() >= clear_at_ms) {
    clear_at_ms = 0;
    StoreKey(RAW_DIGIT_5);  // swallowed
    StoreKey(RAW_CLEAR);
  }
}
// Keys typed when the operator display shows error 51 (the first) and the question (the
// second).
void type_keys(const char* line1, const char*) {
  if (keys_on_screen == nullptr || keys_on_screen->empty()) return;
  const std::string shown(line1);
  const bool question = shown.find(CZECH_PAYMENT_TAKEN) != std::string::npos;
  const bool error = shown.find("Comm") != std::string::npos;
  if ((keys_on_screen->size() == 2 && error) || (keys_on_screen->size() == 1 && question)) {
    StoreKey(keys_on_screen->front());
    keys_on_screen->erase(keys_on_screen->begin());
  }
}

// A terminal that takes the request but sends no result (after a frame too long to take,
// asked for again): the bounded wait (1500 pauses of 90 ms, then three empty looks of 2000
// ms, each answered NAK) ends with error 51 shown until cleared, then the operator's
// decision: yes approves without an error, no refuses. The clear key during the wait ends
// it at once, with the same decision.
TEST_F(CzechTerminal, SilentTerminalLeadsToTheOperatorsDecision) {
  Bcd due = amount_of(1250);
  const std::string too_long(300, 'M');
  struct Case {
    const char* what;
    u16 answer;
    int result;
    bool clear_in_wait;
  } cases[] = {
      {"yes", RAW_YES, 1, false}, {"no", RAW_CLEAR, 0, false}, {"clear", RAW_YES, 1, true}};
  OperatorDisplayTrace = type_keys;
  PollTrace = clear_key_in_time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    Terminal(cat({{ENQ, ACK}, frame(too_long)}));
    std::vector<u16> keys = {RAW_CLEAR, c.answer};
    keys_on_screen = &keys;
    Bcd a = amount_of(1250);
    const std::uint64_t start = ClockTickMs();
    if (c.clear_in_wait) clear_at_ms = start + 5000;  // in the result wait
    EXPECT_EQ(EftCzech(0, &a, &due), c.result);
    const std::uint64_t waited = ClockTickMs() - start;
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_TRUE(keys.empty());
    const Bytes sent = Sent();
    ASSERT_GE(sent.size(), 4u);
    if (c.clear_in_wait) {
      EXPECT_LT(waited, 10000u);
      EXPECT_EQ(Bytes(sent.end() - 1, sent.end()), Bytes{NAK});  // for the long frame
    } else {
      EXPECT_GE(waited, 1500u * 90 + 3 * 2000);
      // Every reading of the manual clock moves it: the rounds take a little longer.
      EXPECT_LT(waited, 200000u);
      EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{NAK, NAK, NAK, NAK}));
    }
    EXPECT_EQ(KeyRead, KeyWrite);
  }
  keys_on_screen = nullptr;
  PollTrace = nullptr;
}

}  // namespace
