// The dispatch of card payments: which driver a terminal type reaches and with which
// arguments, what is refused before the terminal's port is touched and what after, the
// terminal's port emptied of stale bytes, and the time stamp of the exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_eft.h"
#include "app/eft/eft.h"
#include "app/eft/eft_dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "common/clock.h"
#include "tests/support/bcd_text.h"
#include "tests/support/eft_line.h"

namespace {

constexpr int TERMINAL_PORT = 2;  // /dev/ttyS1
constexpr u8 LINE_9600_8N1 = 3;
constexpr u16 RAW_CLEAR = 171;  // the clear key as the keyboard sends it

std::vector<std::string> calls;

class EftDispatch : public EftLineMemories {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EftLineMemories::SetUp());
    ClockManual(1700000000, 1);
    SetParam(P_COM_PORT + TERMINAL_PORT, LINE_9600_8N1);
    calls.clear();
    EftTrace = [](const char* call) { calls.emplace_back(call); };
  }
  void TearDown() override {
    EftTrace = nullptr;
    ClockReal();
    EftLineMemories::TearDown();
  }
  // Puts stale bytes on the terminal's line and waits until the register's end has them.
  void Stale() { TerminalArrived({'x', 'y', 'z'}); }
  // true when the stale bytes are still waiting; the line is emptied.
  static bool StaleLeft() {
    const u16 first = Read232(TERMINAL_PORT, 0);
    while (Read232(TERMINAL_PORT, 0) != NO_DATA) {
    }
    return first == 'x';
  }
};

struct Case {
  const char* what;
  u8 type;
  u8 port = TERMINAL_PORT;
  int mode = 0;
  const char* amount = "303";  // null: no amount
  bool debit = false;
  u8 foreign = 0, active_corr = 0, corr_mode = 0, invoice = 0;
  u32 entry = 0;
  bool clear = false;  // the clear key waits in the keyboard (the card reader waits for a card)
  // Expected: the result, the error, the driver call ("" none), whether the port was set up
  // and emptied.
  int result = 0;
  u16 error = 0;
  const char* call = "";
  bool port_used = false;
};

// A row that reaches a driver shows the driver's error: 6 from a driver not built yet or a
// variant it lacks, 51 from one whose terminal does not answer, 52 from the card reader
// whose card wait the clear key ends.
const Case kCases[] = {
    // The table of drivers, each with its own argument order.
    {.what = "ZVT", .type = 1, .error = 6, .call = "EftGermany(amount)", .port_used = true},
    {.what = "ZVT 93", .type = 93, .error = 6, .call = "EftGermany(amount)", .port_used = true},
    {.what = "French", .type = 15, .error = 6, .call = "EftFrance(amount)", .port_used = true},
    {.what = "Norway",
     .type = 21,
     .error = 51,
     .call = "EftNorway(0, amount, due)",
     .port_used = true},
    {.what = "Norway 73",
     .type = 73,
     .error = 51,
     .call = "EftNorway(0, amount, due)",
     .port_used = true},
    {.what = "Norway 82",
     .type = 82,
     .error = 51,
     .call = "EftNorway(0, amount, due)",
     .port_used = true},
    {.what = "Singapore",
     .type = 41,
     .error = 51,
     .call = "EftSingapore(amount)",
     .port_used = true},
    // The Dutch readers run: nobody answers on the line.
    {.what = "Dutch", .type = 55, .error = 51, .call = "EftHolland(0, amount)", .port_used = true},
    {.what = "Danish", .type = 65, .error = 6, .call = "EftDenmark(amount, 0)", .port_used = true},
    {.what = "Swedish",
     .type = 83,
     .error = 6,
     .call = "EftSweden(0, amount, due)",
     .port_used = true},
    {.what = "Swiss",
     .type = 91,
     .clear = true,
     .error = 52,
     .call = "EftSwiss(0, amount, due)",
     .port_used = true},
    {.what = "US type without terminal",
     .type = 105,
     .error = 6,
     .call = "EftUSA(0, amount)",
     .port_used = true},
    {.what = "Tyro", .type = 111, .error = 51, .call = "EftTyro(amount, due)", .port_used = true},
    {.what = "EBS", .type = 121, .error = 51, .call = "Eft_EBS(amount, due)", .port_used = true},
    {.what = "SA", .type = 131, .error = 51, .call = "Eft_SA(amount, due)", .port_used = true},
    {.what = "Czech, a variant it lacks",
     .type = 143,
     .error = 6,
     .call = "EftCzech(0, amount, due)",
     .port_used = true},
    // The last type of a decade still goes to the decade's driver.
    {.what = "ZVT 10", .type = 10, .error = 6, .call = "EftGermany(amount)", .port_used = true},
    {.what = "French 20", .type = 20, .error = 6, .call = "EftFrance(amount)", .port_used = true},
    {.what = "Dutch 60",
     .type = 60,
     .error = 6,
     .call = "EftHolland(0, amount)",
     .port_used = true},
    {.what = "Danish 80",
     .type = 80,
     .error = 6,
     .call = "EftDenmark(amount, 0)",
     .port_used = true},
    {.what = "Swedish 90",
     .type = 90,
     .error = 6,
     .call = "EftSweden(0, amount, due)",
     .port_used = true},
    {.what = "Swiss 100",
     .type = 100,
     .error = 6,
     .call = "EftSwiss(0, amount, due)",
     .port_used = true},
    {.what = "Czech 150",
     .type = 150,
     .error = 6,
     .call = "EftCzech(0, amount, due)",
     .port_used = true},
    // Types without a driver refuse with error 6 rather than end the tender without a word.
    {.what = "type 35 has no driver", .type = 35, .error = 6, .port_used = true},
    {.what = "type 151 has no driver", .type = 151, .error = 6, .port_used = true},
    // No terminal, a terminal on no serial port, the external clients without a port.
    {.what = "no port: approved", .type = 5, .port = 0, .result = 1},
    {.what = "no type, no port", .type = 0, .port = 0, .result = 1},
    {.what = "port 7", .type = 1, .port = 7, .error = 6},
    {.what = "no type on a port", .type = 0, .error = 6},
    {.what = "portless type without port",
     .type = 109,
     .port = 0,
     .error = 6,
     .call = "EftUSA(0, amount)"},
    {.what = "client zero amount, mode 4, no pad port",
     .type = 103,
     .port = 0,
     .mode = 4,
     .amount = "0",
     .error = 6,
     .call = "EftUSA(4, amount)"},
    // What no terminal sees.
    {.what = "zero amount", .type = 1, .amount = "0", .result = 1},
    {.what = "foreign currency", .type = 1, .foreign = 1, .error = 1},
    {.what = "refund outside the table", .type = 4, .amount = "-303", .error = 50},
    {.what = "correction outside the table", .type = 4, .active_corr = 1, .error = 50},
    {.what = "refund on type 5",
     .type = 5,
     .amount = "-303",
     .error = 6,
     .call = "EftGermany(amount)",
     .port_used = true},
    {.what = "11 digits on type 40", .type = 40, .amount = "12345678900", .error = 20},
    {.what = "11 digits on type 41",
     .type = 41,
     .amount = "12345678900",
     .error = 51,
     .call = "EftSingapore(amount)",
     .port_used = true},
    {.what = "8 digits on type 40",
     .type = 40,
     .amount = "12345678",
     .error = 6,
     .port_used = true},
    {.what = "13 digits on type 41", .type = 41, .amount = "1234567890123", .error = 20},
    {.what = "invoice ticket", .type = 1, .invoice = 1, .result = 1},
    {.what = "void on ZVT type 2",
     .type = 2,
     .corr_mode = 2,
     .error = 6,
     .call = "EftGermany(amount)"},
    // Terminal functions (mode 1).
    {.what = "function 81",
     .type = 81,
     .mode = 1,
     .amount = nullptr,
     .error = 6,
     .call = "EftSweden(1, none, none)",
     .port_used = true},
    {.what = "function 21 keeps the amount",
     .type = 21,
     .mode = 1,
     .error = 51,
     .call = "EftNorway(1, amount, due)",
     .port_used = true},
    {.what = "function 57 needs 200",
     .type = 57,
     .mode = 1,
     .amount = nullptr,
     .entry = 7,
     .error = 1},
    {.what = "function 57 with 200",
     .type = 57,
     .mode = 1,
     .amount = nullptr,
     .entry = 200,
     .error = 51,
     .call = "EftHolland(200, none)",
     .port_used = true},
    {.what = "function 58 with 201",
     .type = 58,
     .mode = 1,
     .entry = 201,
     .error = 51,
     .call = "EftHolland(201, none)",
     .port_used = true},
    {.what = "function 58 with 7", .type = 58, .mode = 1, .entry = 7, .error = 6},
    {.what = "function 59 without amount",
     .type = 59,
     .mode = 1,
     .amount = nullptr,
     .error = 51,
     .call = "EftHolland(0, none)",
     .port_used = true},
    {.what = "function on ZVT", .type = 1, .mode = 1, .amount = nullptr, .error = 1},
    // The second payment device.
    {.what = "debit Norway",
     .type = 21,
     .debit = true,
     .error = 51,
     .call = "EftNorway(100, amount, due)",
     .port_used = true},
    {.what = "debit Dutch",
     .type = 52,
     .debit = true,
     .error = 51,
     .call = "DebetHolland(0, amount)",
     .port_used = true},
    {.what = "debit function 55",
     .type = 55,
     .mode = 1,
     .amount = nullptr,
     .debit = true,
     .error = 51,
     .call = "DebetHolland(1, none)",
     .port_used = true},
    {.what = "debit function 82",
     .type = 82,
     .mode = 1,
     .amount = nullptr,
     .debit = true,
     .error = 1},
    {.what = "debit type 1", .type = 1, .debit = true, .error = 6},
    {.what = "debit no port", .type = 21, .port = 0, .debit = true, .error = 6},
    {.what = "debit refund on 51", .type = 51, .amount = "-303", .debit = true, .error = 50},
    {.what = "debit refund on 52",
     .type = 52,
     .amount = "-303",
     .debit = true,
     .error = 51,
     .call = "DebetHolland(0, amount)",
     .port_used = true},
    {.what = "debit 9 digits", .type = 52, .amount = "123456789", .debit = true, .error = 20},
    {.what = "debit zero", .type = 52, .amount = "0", .debit = true, .result = 1},
};

TEST_F(EftDispatch, DriversArgumentsAndRefusals) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetParam(c.debit ? P_DEBIT_TYPE : P_EFT_TYPE, c.type);
    SetParam(c.debit ? P_DEBIT_PORT : P_EFT_PORT, c.port);
    WM_ForeignCurr.set(c.foreign);
    WM_ActiveCorr.set(c.active_corr);
    WM_CorrMode.set(c.corr_mode);
    WM_InvoiceMode.set(c.invoice);
    WM_EntryNumber.set(c.entry);
    ErrorNumber.set(0);
    calls.clear();
    Stale();
    if (c.clear) StoreKey(RAW_CLEAR);
    Bcd amount = num(c.amount != nullptr ? c.amount : "0");
    Bcd due = num("303");
    // A terminal function is asked for without either Bcd, as the tender key does.
    Bcd* a = c.amount != nullptr ? &amount : nullptr;
    Bcd* d = c.amount != nullptr ? &due : nullptr;
    const int result = c.debit ? ProcessDebet(c.mode, a, d) : ProcessEft(c.mode, a, d);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(calls, std::string(c.call).empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.call});
    EXPECT_EQ(StaleLeft(), !c.port_used);
  }
}

// The time of the exchange is written when a driver was reached or the port refused, and
// left alone when the payment was refused or passed before.
TEST_F(EftDispatch, TheTimeStampOfTheExchange) {
  struct Stamp {
    u8 type, port;
    const char* amount;
    bool stamped;
  } cases[] = {{1, TERMINAL_PORT, "303", true},
               {1, 7, "303", true},
               {1, 0, "303", false},
               {4, TERMINAL_PORT, "-303", false},
               {1, TERMINAL_PORT, "0", false}};
  for (const Stamp& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.port) + " " + c.amount);
    SetParam(P_EFT_TYPE, c.type);
    SetParam(P_EFT_PORT, c.port);
    const u16 before = static_cast<u16>(TimerRead() - 1);  // a tick that will not come again
    WM_EftTime.set(before);
    Bcd amount = num(c.amount), due = num("303");
    ProcessEft(0, &amount, &due);
    EXPECT_EQ(WM_EftTime.get() != before, c.stamped);
  }
}

// The terminal-function key runs the chosen function of the terminal list: the terminal's
// driver sees the function's number as the entered number, and the entry is gone after.
TEST_F(EftDispatch, TheTerminalFunctionKeyRunsTheChosenFunction) {
  SetParam(P_EFT_TYPE, 81);
  SetParam(P_EFT_PORT, TERMINAL_PORT);
  EftTrace = [](const char* call) {
    calls.emplace_back(std::string(call) + " " + std::to_string(WM_EntryNumber.get()));
  };
  ASSERT_EQ(KeyToE_Buf('5'), 1);
  EXPECT_EQ(EFT_Command(10, 3), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"EftSweden(1, none, none) 3"});
  EXPECT_EQ(WM_EntryLen.get(), 0);
}

}  // namespace
