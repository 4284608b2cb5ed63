// Bank-card tracks: the card read from the card reader or the terminal's port (noise before
// the start sentinel dropped, the end by the type's sentinel count, the waits that a key or a
// full buffer ends) and the check of the track text before a card payment.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "tests/support/held_ports.h"
#include "tests/support/sale.h"

namespace {

constexpr int CARD_PORT = 4;  // /dev/ttyS3
constexpr u8 LINE_9600_8N1 = 3;
constexpr u16 RAW_CLEAR = 171, RAW_DIGIT_5 = 5;

std::function<void()> on_round;  // after each round's clock step of 1 ms

// The date of the tests: December 2026.
void december_2026() {
  WM_NowTimeDate[TD_MONTH] = 12;
  SetTimeDateYear(WM_NowTimeDate.ptr(), 2026);
}

int check(int type, const std::string& text) {
  SetParam(P_EFT_TYPE, static_cast<u8>(type));
  // Exactly the text's bytes: a read past its length is caught by the address sanitizer.
  std::vector<u8> bytes(text.begin(), text.end());
  return ELV_CheckCard(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(CardCheck, TracksByType) {
  december_2026();
  const struct {
    int type;
    const char* text;
    int usable;
  } cases[] = {
      {101, ";4111111111111111=2612101?", 1},  // expires this month
      {101, ";4111111111111111=2611101?", 0},  // expired last month
      {102, ";4111=3001?", 1},
      {103, "%B4111^X^?;4111=2701?", 1},
      {101, ";4111111111111111=2612101", 0},  // no end sentinel
      {101, "4111111111111111=2612101?", 0},  // no start sentinel
      {101, ";4111=26", 0},                   // the expiry cut short
      {101, ";4111=26X2?", 0},
      {101, ";4111?", 0},  // no separator
      {1, ";6724111=2612?;0159123?", 1},
      {1, ";6724111=2612?+0159123?", 1},
      {1, ";6734111=2612?;0159123?", 0},  // another bank-card prefix
      {1, ";67", 0},
      {1, ";6724111=2612?;0158123?", 0},  // another third track
      {1, ";6724111=2612?;0159123", 0},   // the third track without its end
      {1, ";6724111=2612?;01", 0},
      {1, ";6724111=2612?", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.type, c.text), c.usable) << c.type << " " << c.text;

  // Types 101-103: the end sentinel becomes the end of the track-2 string.
  SetParam(P_EFT_TYPE, 101);
  std::string text = ";4111=2612?rest";
  std::vector<u8> bytes(text.begin(), text.end());
  ASSERT_EQ(ELV_CheckCard(bytes.data(), static_cast<int>(bytes.size())), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), ";4111=2612");
}

// Random texts: an answer, and nothing read past the text (the address sanitizer watches).
TEST(CardCheck, RandomTexts) {
  december_2026();
  std::mt19937 rng(8103);
  const char alphabet[] = ";=?+0123456789672015";
  for (int i = 0; i < 20000; ++i) {
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    const int r = check(i % 2 == 0 ? 101 : 1, text);
    EXPECT_TRUE(r == 0 || r == 1);
  }
}

class CardRead : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    ASSERT_NO_FATAL_FAILURE(ports_.Hold(CARD_PORT, LINE_9600_8N1));
    SetParam(P_CARD_READER_PORT, CARD_PORT);
    SetParam(P_EFT_PORT, CARD_PORT);
    // Time moves only by the rounds of the wait: one millisecond a round.
    ClockManual(1700000000, 0);
    start_ = TimerRead();
    on_round = [] {};
    PollTrace = [](const char* step) {
      if (std::string(step) == "J_Controller") {
        ClockAdvance(1);
        on_round();
      }
    };
  }
  void TearDown() override {
    PollTrace = nullptr;
    on_round = nullptr;
    ports_.Release();
    ClockReal();
    SaleMemories::TearDown();
  }
  u16 Elapsed() const { return TimerCheck(start_); }
  void Arrive(const std::string& bytes) const { ports_.Arrive(CARD_PORT, bytes); }
  HeldPorts ports_;
  u16 start_ = 0;
};

// What a read gives: the result, the error and the text kept.
struct ReadCase {
  const char* what;
  int type;
  int capacity;
  std::string bytes;  // there before the read
  int key_at;         // ms at which a key is typed (-1 none)
  u16 raw;
  int later_at;  // ms at which `later` arrives (-1 never)
  std::string later;
  int result;
  u16 error;
  std::string kept;
};

TEST_F(CardRead, Cards) {
  const ReadCase cases[] = {
      {"reader: noise dropped, one sentinel", 101, 64, "ab;4111=2612?", -1, 0, -1, "", 1, 0,
       ";4111=2612?"},
      {"terminal: two sentinels", 1, 64, "x;6724=2612?;0159?", -1, 0, -1, "", 1, 0,
       ";6724=2612?;0159?"},
      {"terminal: one sentinel is no card", 1, 64, ";6724=2612?", -1, 0, -1, "", 0, ERR_EFT_COMM,
       ";6724=2612?"},
      {"reader: a key before the card", 102, 64, "", 30, RAW_DIGIT_5, -1, "", 0, ERR_INVALID_ENTRY,
       ""},
      {"terminal: the clear key before the card", 1, 64, "", 30, RAW_CLEAR, -1, "", 0,
       ERR_EFT_NOT_ACCEPTED, ""},
      {"terminal: another key is ignored", 1, 64, "", 30, RAW_DIGIT_5, 250, ";1=2612?;0159?", 1, 0,
       ";1=2612?;0159?"},
      {"reader: the clear key ends a begun card", 101, 64, ";4111", 300, RAW_CLEAR, -1, "", 0,
       ERR_EFT_NOT_ACCEPTED, ";4111"},
      {"reader: the card goes on after a pause", 101, 64, ";4111", -1, 0, 400, "=2612?", 1, 0,
       ";4111=2612?"},
      {"reader: a full buffer without its end", 101, 8, ";41111111111111", -1, 0, -1, "", 0,
       ERR_EFT_COMM, ";4111111"},
      {"reader: full, the end came", 101, 6, ";4111?", -1, 0, -1, "", 1, 0, ";4111?"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    SetParam(P_EFT_TYPE, static_cast<u8>(c.type));
    if (!c.bytes.empty()) Arrive(c.bytes);
    start_ = TimerRead();
    on_round = [this, &c] {
      if (Elapsed() == c.key_at) StoreKey(c.raw);
      if (Elapsed() == c.later_at) Arrive(c.later);
    };
    std::vector<u8> buffer(static_cast<std::size_t>(c.capacity));
    int length = -1;
    EXPECT_EQ(ELV_ReadCard(buffer.data(), c.capacity, &length), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    ASSERT_GE(length, 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), c.kept);
    // Nothing is left on the line or in the key queue for the next case.
    while (Read232(CARD_PORT, 0) < NO_DATA) {
    }
    while (KbHit() != 0) Getch();
  }
}

}  // namespace
