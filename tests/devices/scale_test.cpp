// The scale driver against the simulated scale of each family (sim/lib/scale_sim) on a
// pseudo-terminal: the bytes the register sends, the entry it makes of a stable weight, and
// no weight for a spoilt block check, the no-weight status, cut or overlong answers and a
// scale that never answers. Time moves only by the driver's waits (one millisecond a round).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/devices/scale.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/guest/guest.h"
#include "common/clock.h"
#include "sim/lib/control.h"
#include "sim/lib/pty.h"
#include "sim/lib/scale_sim.h"
#include "tests/support/sale.h"

namespace {

constexpr int SCALE_PORT = 2;  // /dev/ttyS1
constexpr u8 LINE_9600_8N1 = 3;

ScaleSim* scale = nullptr;
int scale_master = -1;
std::function<std::string(const std::string&)> scale_reply;  // replaces the scale's answer
u32 rounds = 0;

class ScaleDriver : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    ReadyToSell();
    pty_ = OpenSimPty("/dev/ttyS1");
    ASSERT_GE(pty_.master, 0);
    scale_master = pty_.master;
    ASSERT_EQ(HW_SerialPort(0, SCALE_PORT - 1), 1);
    SetParam(P_COM_PORT + SCALE_PORT, LINE_9600_8N1);
    SetParam(P_SCALE_PORT, SCALE_PORT);
    ClockManual(1700000000, 0);
    rounds = 0;
    scale_reply = nullptr;
    PollTrace = [](const char* step) {
      if (std::string(step) != "J_Controller") return;
      ClockAdvance(1);
      ++rounds;
      CheckSpooler();
      std::string in;
      DrainPty(scale_master, in);
      if (in.empty() || scale == nullptr) return;
      std::string out = scale->Receive(in);
      if (scale_reply) out = scale_reply(out);
      if (!out.empty()) WritePty(scale_master, out.data(), out.size());
    };
  }
  void TearDown() override {
    PollTrace = nullptr;
    scale = nullptr;
    scale_reply = nullptr;
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    ResetBuffers();
    ClockReal();
    CloseSimPty(pty_);
    SaleMemories::TearDown();
  }
  // The scale of `type` with `weight` kg on it.
  void Use(int type, const char* weight = "1.250") {
    std::string left;  // what the register sent the scale before
    DrainPty(scale_master, left);
    sim_ = std::make_unique<ScaleSim>(type);
    scale = sim_.get();
    SetParam(P_SCALE_TYPE, static_cast<u8>(type));
    ASSERT_EQ(sim_->Control(std::string("weight ") + weight), "ok");
  }
  // The entry as text (its last WM_EntryLen characters).
  static std::string Entry() {
    const std::size_t n = WM_EntryLen.get();
    std::string e;
    for (std::size_t i = WM_ENTRY_SIZE - n; i < WM_ENTRY_SIZE; ++i)
      e += static_cast<char>(E_Buf[i]);
    return e;
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> r;
    for (const std::string& l : sim_->transcript)
      if (l.rfind("< ", 0) == 0) r.push_back(l.substr(2));
    return r;
  }
  SimPty pty_;
  std::unique_ptr<ScaleSim> sim_;
};

// Each family: the request bytes and the entry a stable 1.250 kg makes; the same answer
// with a spoilt block check, or the no-weight status, gives no weight and an empty entry.
TEST_F(ScaleDriver, EachFamilyAsksInItsLayoutAndEntersTheWeight) {
  struct Case {
    int type;
    std::vector<std::string> requests;
    const char* entry;
    bool has_check;
  };
  const Case cases[] = {
      {1, {"05", "11"}, "01.250", true},     {5, {"05", "11"}, "01.250", false},
      {10, {"05", "11"}, "01.250", true},    {4, {"05", "11"}, "01.250", true},
      {9, {"05", "12"}, "01.250", true},     {6, {"04 05"}, "01.250", false},
      {8, {"57 0D"}, "01.250", false},       {12, {"53 31 34 0D"}, "01.250", false},
      {13, {"53 31 34 0D"}, "01.25", false}, {18, {"07"}, "01.250", true},
      {2, {"57"}, "01.250", false},          {3, {"57"}, "001.25", false},
      {16, {"57"}, "0001.2", false},         {17, {"57"}, "01.25", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Use(c.type);
    ASSERT_EQ(AskWeight(1, 1), 1);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(Entry(), c.entry);
    const Bcd w = LoadBcd(WM_EntryBcd);
    EXPECT_EQ(
        BcdDWord(w) * 1000 /
            [&] {
              u32 d = 1;
              for (int k = 0; k < (w.b[0] & BCD_DECIMALS); ++k) d *= 10;
              return d;
            }(),
        c.type == 16 ? 1200u : 1250u);
    if (c.has_check) {
      ASSERT_EQ(sim_->Control("badbcc"), "ok");
      EXPECT_EQ(AskWeight(1, 2), 0);
      EXPECT_EQ(WM_EntryLen.get(), 0);
    }
    ASSERT_EQ(sim_->Control("none"), "ok");
    EXPECT_EQ(AskWeight(1, 3), 0);
    EXPECT_EQ(WM_EntryLen.get(), 0);
  }
}

// An unstable weight or a scale that never answers: every try is made (3 at least, as P178
// asks above that) and the weighing ends with error 47 and an empty entry; the waits end.
TEST_F(ScaleDriver, AfterTheTriesTheScaleErrorShows) {
  for (int tries : {0, 5}) {
    for (const char* mode : {"unstable", "silent", "nak"}) {
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(tries));
      Use(1);
      SetParam(P_SCALE_TRIES, static_cast<u8>(tries));
      ASSERT_EQ(sim_->Control(mode), "ok");
      ErrorNumber.set(0);
      EXPECT_EQ(GetWeight(1, 0), 0);
      EXPECT_EQ(ErrorNumber.get() & ERROR_NUMBER_MASK, ERR_SCALE);
      EXPECT_EQ(WM_EntryLen.get(), 0);
      const std::size_t n = static_cast<std::size_t>(std::max(tries, 3));
      const std::vector<std::string> r = Requests();
      EXPECT_EQ(r.size(), std::string(mode) == "unstable" ? 2 * n : n);
    }
  }
  // No scale set: error 47 at once.
  SetParam(P_SCALE_PORT, 0);
  ErrorNumber.set(0);
  EXPECT_EQ(GetWeight(1, 0), 0);
  EXPECT_EQ(ErrorNumber.get() & ERROR_NUMBER_MASK, ERR_SCALE);
}

// Answers cut short, longer than 40 characters, or random bytes never make a weight.
TEST_F(ScaleDriver, BrokenAnswersGiveNoWeight) {
  std::mt19937 random(81);
  for (int type : {1, 4, 6, 8, 11, 12, 18, 2}) {
    SCOPED_TRACE(type);
    Use(type);
    ASSERT_EQ(sim_->Control("price 3.20 4.00"), "ok");
    StoreBcd(WM_ItemPriceBcd, ONE);
    for (int round = 0; round < 12; ++round) {
      const int kind = round % 3;
      scale_reply = [&, kind](const std::string& a) {
        if (a.size() <= 1) return a;  // ACK of the first step
        if (kind == 0) return a.substr(0, 1 + random() % (a.size() - 1));
        if (kind == 1) return std::string(41, 'A') + a;
        std::string noise(1 + random() % 30, ' ');
        for (char& ch : noise) ch = static_cast<char>(random() % 256);
        return noise;
      };
      const int got = AskWeight(1, 1);
      if (got == 1) {
        // Noise may by chance be a weight; the entry then holds a well-formed one.
        EXPECT_EQ(kind, 2);
        EXPECT_GT(WM_EntryLen.get(), 0);
        EXPECT_EQ(WM_EntryAlpha.get(), 0);
      } else {
        EXPECT_EQ(WM_EntryLen.get(), 0);
      }
    }
    scale_reply = nullptr;
  }
}

// The price dialogue of type 11: the price record with the item's unit price and tare, the
// check word the scale asks for, and the scale's own unit price and amount for the item.
TEST_F(ScaleDriver, TheScalePricesTheItemAfterTheCheckWord) {
  Use(11, "0.800");
  ASSERT_EQ(sim_->Control("price 3.20 4.00"), "ok");
  ASSERT_EQ(sim_->Control("checkword 3 5"), "ok");
  Bcd price;
  DWordBcd(price, 500);
  StoreBcd(WM_ItemPriceBcd, price);
  AM_Weights.set(1, 200);
  WM_TareSet.set(1);
  WM_ItemRepeat.set(PRICE_TAKEN);
  ASSERT_EQ(AskWeight(1, 1), 1);
  EXPECT_EQ(Entry(), "00.800");
  const std::map<std::string, std::string> state = SimStateLines(sim_->Control("state"));
  EXPECT_EQ(state.at("price"), "03|000500|0200");
  EXPECT_EQ(state.at("checkword"), ScaleCheckWord(3, 5));
  EXPECT_EQ(WM_ItemRepeat.get(), PRICE_RECORD);
  EXPECT_EQ(BcdDWord(LoadBcd(WM_ItemPriceBcd)), 320u);
  EXPECT_EQ(BcdDWord(LoadBcd(WM_RecordAmount)), 400u);

  // A scale whose weight record stops before its price and amount gives no weight.
  WM_ItemRepeat.set(PRICE_TAKEN);
  scale_reply = [](const std::string& a) { return a.size() > 20 ? a.substr(0, 12) + "\x03" : a; };
  EXPECT_EQ(AskWeight(1, 1), 0);
  EXPECT_EQ(WM_ItemRepeat.get(), PRICE_TAKEN);
  // Without an item type 11 refuses to weigh.
  scale_reply = nullptr;
  ErrorNumber.set(0);
  EXPECT_EQ(GetWeight(0, 0), 0);
  EXPECT_EQ(ErrorNumber.get() & ERROR_NUMBER_MASK, ERR_INVALID_FUNCTION);
}

// Tares from the item's status word and the tare key.
TEST_F(ScaleDriver, TheTareOfTheItem) {
  struct Case {
    u16 status;
    u8 chosen;
    int result;
    u8 tare;
    u16 error;
  };
  const Case cases[] = {
      {0x4000, 0, 1, 1, 0},
      {0x8000, 0, 1, 2, 0},
      {0xC000, 0, 1, 3, 0},
      {0x5000, 0, 1, 4, 0},
      {0x9000, 0, 1, 5, 0},
      {0xD000, 0, 1, 6, 0},
      {0x4000, 2, 0, 2, ERR_INVALID_ENTRY},
      {0x1000, 0, 0, 0, ERR_SELECT_TARE},
      {0x1000, 2, 1, 2, 0},
      {0x0000, 2, 0, 2, ERR_INVALID_ENTRY},
      {0x0000, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WM_DeptStatus.set(c.status);
    WM_TareSet.set(c.chosen);
    ErrorNumber.set(0);
    EXPECT_EQ(CheckTare(), c.result);
    EXPECT_EQ(WM_TareSet.get(), c.tare);
    EXPECT_EQ(ErrorNumber.get() & ERROR_NUMBER_MASK, c.error);
  }
}

// A pre-weighed item against the scale: outside the tolerance (P177 grams) error 85, inside
// it the entry comes back; an entered amount is weighed at the PLU's price, and a PLU
// without a price has no expected weight, so no check applies (and no division by zero).
TEST_F(ScaleDriver, APreWeighedItemIsCheckedAgainstTheScale) {
  Use(1, "0.520");
  WM_DeptStatus.set(0x0010);
  Bcd half;
  DWordBcd(half, 500);
  half.b[0] = 3;
  struct Case {
    u8 tolerance;
    int result;
  };
  for (const Case c : {Case{10, 1}, Case{50, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.tolerance);
    SetParam(P_WEIGHT_TOLERANCE, c.tolerance);
    WM_ItemRepeat.set(PRICE_NONE);
    StoreBcd(WM_ItemQtyBcd, half);
    KeyToE_Buf('7');
    ErrorNumber.set(0);
    EXPECT_EQ(CheckWeight(), c.result);
    EXPECT_EQ(ErrorNumber.get() & ERROR_NUMBER_MASK, c.result == 1 ? ERR_WEIGHT_DIFFERENCE : 0);
    EXPECT_EQ(Entry(), "7");  // the entry as it was
    ClearEntry();
  }
  // An entered amount of 1,04 at 2,00 a kilogram: 0,520 kg expected.
  SetParam(P_WEIGHT_TOLERANCE, 10);
  Bcd amount;
  DWordBcd(amount, 104);
  for (u32 unit : {200u, 0u}) {
    SCOPED_TRACE(unit);
    WM_PluPrice.set(0, unit);
    WM_ItemRepeat.set(PRICE_TAKEN);
    StoreBcd(WM_ItemPriceBcd, amount);
    ErrorNumber.set(0);
    EXPECT_EQ(CheckWeight(), 0);
    EXPECT_EQ(ErrorNumber.get(), 0);
  }
}

// The check word's remainder: known values of the division by 0x186A3 over GF(2).
TEST(ScaleCheckWord, RemainderOverGf2) {
  EXPECT_EQ(CheckCSKW(0), 0);
  EXPECT_EQ(CheckCSKW(0x0000FFFF), 0xFFFF);  // below the divisor: itself
  EXPECT_EQ(CheckCSKW(0x000186A3), 0);       // the divisor itself
  EXPECT_EQ(CheckCSKW(0x00010000), 0x86A3);  // x^16 = x^15 + ... + 1 (mod p)
  EXPECT_EQ(CheckCSKW(0x00030D46), 0);       // x times the divisor
}

}  // namespace
