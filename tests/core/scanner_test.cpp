// The barcode scanners and the card reader on their serial lines: what a scanned code or a
// card track becomes (the function code handed to the dispatcher and the entry it finds),
// the codes refused with "Scanning  Error", and the check digit of the barcodes.
#include "app/core/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/plu.h"
#include "tests/support/held_ports.h"
#include "tests/support/sale.h"

namespace {

constexpr int SCANNER_1 = 3, SCANNER_2 = 4, READER = 4;  // /dev/ttyS2, /dev/ttyS3
constexpr u8 LINE_9600_8N1 = 3;

struct Dispatched {
  u16 code;
  std::string entry;
  bool operator==(const Dispatched& o) const { return code == o.code && entry == o.entry; }
};
std::ostream& operator<<(std::ostream& os, const Dispatched& r) {
  return os << r.code << " \"" << r.entry << "\"";
}

std::vector<Dispatched> runs;
u8 factors = 0;  // the multiply factors when the last code was dispatched

std::string entry_text() {
  const int n = WM_EntryLen.get();
  return std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - n),
                     static_cast<std::size_t>(n));
}

class Scanners : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    for (int port : {SCANNER_1, SCANNER_2})
      ASSERT_NO_FATAL_FAILURE(ports_.Hold(port, LINE_9600_8N1));
    SetParam(P_SCANNER_1_PORT, SCANNER_1);
    // Any key clears a pending error, so that a code after a refused one is taken.
    SetParam(P_ERROR_CLEAR_TIME, 10);
    runs.clear();
    // What reaches the dispatcher, with the entry its handler finds.
    DispatchTrace = [](const char*, u16 code) {
      runs.push_back({code, entry_text()});
      factors = WM_MultiplyCount.get();
    };
    ClearEntry();
    am_.assign(AM, AM + AM_SIZE);
    tm_.assign(TM, TM + TM_SIZE);
  }
  // The settings and state of the start again, for the next case of a table.
  void Fresh() {
    std::copy(am_.begin(), am_.end(), AM);
    std::copy(tm_.begin(), tm_.end(), TM);
    ErrorNumber.set(0);
    LockPosition.set(LOCK_R);
    WM_MultiplyCount.set(0);
    ClearEntry();
    runs.clear();
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    ports_.Release();
    SaleMemories::TearDown();
  }
  // Bytes arriving on a port, all there before the register reads.
  void Arrive(int port, const std::string& bytes) { ports_.Arrive(port, bytes); }
  // A scanned code (with its CR) read in sale mode: the result, the runs and the error.
  int Scan(const std::string& code, int mode = 0) {
    Arrive(SCANNER_1, code + "\r");
    return Read232Input(mode, SCANNER_1);
  }
  HeldPorts ports_;
  std::vector<u8> am_, tm_;
};

// The check digit against values computed with Python for each barcode family; a 30-character
// code has none.
TEST(CheckDigit, BarcodeFamilies) {
  const struct {
    const char* code;
    char digit;
  } cases[] = {
      {"96385074", '4'},            // EAN-8
      {"036000291452", '2'},        // UPC-A
      {"4006381333931", '1'},       // EAN-13
      {"10012345678902", '2'},      // ITF-14
      {"000123456000012343", '3'},  // SSCC-18
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(std::strlen(c.code));
    EXPECT_EQ(CalcDigit(c.code, n), c.digit) << c.code;
    ErrorNumber.set(0);
    EXPECT_EQ(CalcCheckDigit(c.code, n), 1) << c.code;
    std::string wrong(c.code);
    wrong.back() = wrong.back() == '9' ? '0' : static_cast<char>(wrong.back() + 1);
    EXPECT_EQ(CalcCheckDigit(wrong.c_str(), n), 0) << wrong;
    EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING);
  }
  const std::string thirty(30, '0');
  EXPECT_EQ(CalcDigit(thirty.c_str(), 30), 0);
  ErrorNumber.set(0);
  EXPECT_EQ(CalcCheckDigit(thirty.c_str(), 30), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING);
}

// The code table of a sale in lock R: clerk codes, guest-check codes by prefix, the
// paid-out/received pattern and plain codes, each with the entry its function finds.
TEST_F(Scanners, CodeTable) {
  const struct Case {
    const char* what;
    std::function<void()> settings;
    std::string code;
    std::vector<Dispatched> want;
  } cases[] = {
      {"plain code", [] {}, "4006381333931", {{10000, "4006381333931"}}},
      {"clerk prefix", [] { SetParam(P_CLERK_CODE_PREFIX, 5); }, "512345", {{2000, "12345"}}},
      {"clerk code cut to 8",
       [] { SetParam(P_CLERK_CODE_PREFIX, 5); },
       "5123456789012",
       {{2000, "12345678"}}},
      {"three-digit clerk prefix",
       [] { SetParam(P_CLERK_CODE_PREFIX, 123); },
       "12377",
       {{2000, "77"}}},
      {"guest prefix, function 1", [] { SetParam(P_GUEST_CODE, 51); }, "95123", {{1301, "123"}}},
      {"guest prefix, function by digit",
       [] { SetParam(P_GUEST_CODE, 50); },
       "95212",
       {{1303, "12"}}},
      {"guest code by 2 and two digits",
       [] { SetParam(P_GUEST_CODE, 174); },
       "2074321",
       {{1304, "2074321"}}},
      {"other prefix is plain", [] { SetParam(P_GUEST_CODE, 51); }, "96123", {{10000, "96123"}}},
      {"paid-out 13-character pattern",
       [] {
         std::memcpy(TM_CouponFormat.ptr(),
                     "E123456"
                     "7\0",
                     9);
       },
       "1234567890128",
       {{907, "1234567890128"}}},
      {"paid-out 20-character pattern, two digits",
       [] {
         std::memcpy(TM_CouponFormat.ptr(),
                     "8888988"
                     "12",
                     9);
       },
       "12345678901234569887",
       {{912, "12345678901234569887"}}},
      {"split code: PLUs 42 and 17",
       [] {
         SetOption(OPT_SPLIT_SCAN_CODES, true);
         InitPlu();
       },
       "0000000420000017",
       {{10000, "000000042"}, {10000, "0000017"}}},
      {"leading letter dropped",
       [] { SetOption(OPT_SCAN_DROP_PREFIX, true); },
       "A4711",
       {{10000, "4711"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    c.settings();
    EXPECT_EQ(Scan(c.code), 1);
    EXPECT_EQ(runs, c.want);
  }
}

// Codes that are refused with error 12 and run nothing: a wrong check digit (option 78), a
// guest-check code too short for its function digit or without it, a code of 60 characters
// and a pause inside a code. What follows a broken code up to its CR is dropped with it, so
// that its rest is never taken for a code; the next code is taken.
TEST_F(Scanners, RefusedCodes) {
  struct Case {
    const char* what;
    std::function<void()> settings;
    std::string bytes, rest;
  } cases[] = {
      {"wrong check digit", [] { SetOption(OPT_SCAN_CHECK_DIGIT, true); }, "4006381333932\r", ""},
      {"guest code of two", [] { SetParam(P_GUEST_CODE, 50); }, "95\r", ""},
      {"guest code without its digit", [] { SetParam(P_GUEST_CODE, 50); }, "95X12\r", ""},
      {"60 characters", [] {}, std::string(60, '1') + "\r", ""},
      {"a pause inside", [] {}, "40063", "81333931\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    c.settings();
    Arrive(SCANNER_1, c.bytes);
    EXPECT_EQ(Read232Input(0, SCANNER_1), 1);
    EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING);
    EXPECT_TRUE(runs.empty()) << runs.front();
    Arrive(SCANNER_1, c.rest + "96385074\r");
    EXPECT_EQ(Read232Input(0, SCANNER_1), 1);
    EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "96385074"}}));
    EXPECT_EQ(Read232Input(0, SCANNER_1), 0) << "nothing left";
  }
}

// A number keyed before a scan is the quantity, unless option 38 refuses it (error 1).
TEST_F(Scanners, NumberBeforeTheScan) {
  for (char c : std::string("5")) ASSERT_EQ(KeyToE_Buf(static_cast<u8>(c)), 1);
  EXPECT_EQ(Scan("4711"), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "4711"}}));
  EXPECT_EQ(factors, 1);

  runs.clear();
  ErrorNumber.set(0);
  SetOption(OPT_NO_ENTERED_QUANTITY, true);
  ASSERT_EQ(KeyToE_Buf('5'), 1);
  EXPECT_EQ(Scan("4711"), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
  EXPECT_TRUE(runs.empty());
}

// Line endings and the order of the two scanners: the LF of a CR LF scanner is dropped at the
// next poll; scanner 1's code goes first and scanner 2's waits for the next poll; with
// option 255 scanner 2's codes are guest-check codes.
TEST_F(Scanners, EndingsAndTwoScanners) {
  Arrive(SCANNER_1, "123\r\n456\r\n");
  EXPECT_EQ(Read232Input(0, SCANNER_1), 1);
  EXPECT_EQ(Read232Input(0, SCANNER_1), 0);
  EXPECT_EQ(Read232Input(0, SCANNER_1), 1);
  EXPECT_EQ(Read232Input(0, SCANNER_1), 0);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "123"}, {10000, "456"}}));

  runs.clear();
  SetParam(P_SCANNER_2_PORT, SCANNER_2);
  Arrive(SCANNER_2, "222\r");
  Arrive(SCANNER_1, "111\r");
  EXPECT_EQ(CheckScanners(0), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "111"}}));
  EXPECT_EQ(CheckScanners(0), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "111"}, {10000, "222"}}));

  runs.clear();
  SetOption(OPT_SCANNER_2_GUEST, true);
  SetParam(P_GUEST_CODE, 2);
  Arrive(SCANNER_2, "4711\r");
  EXPECT_EQ(CheckScanners(0), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{1302, "4711"}}));
}

// Outside locks R and M a plain code is shown and left in the entry: nothing runs; waiting
// codes are discarded in modes 3 and 4; the key reader's code is taken from the entry.
TEST_F(Scanners, OtherLocksDiscardingAndTheEntry) {
  LockPosition.set(LOCK_X);
  EXPECT_EQ(Scan("4711"), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(entry_text(), "4711");

  ClearEntry();
  Arrive(SCANNER_1, "4711\r");
  WM_WarningKeyFlag.set(0);
  EXPECT_EQ(Read232Input(3, SCANNER_1), 0);
  EXPECT_EQ(WM_WarningKeyFlag.get(), 2);
  EXPECT_EQ(Read232Input(0, SCANNER_1), 0) << "the code was dropped";

  LockPosition.set(LOCK_R);
  for (char c : std::string("4006381333931")) KeyToE_Buf(static_cast<u8>(c));
  EXPECT_EQ(Read232Input(255, 255), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, "4006381333931"}}));
  ClearEntry();
  for (int i = 0; i < 60; ++i) KeyToE_Buf('1');
  EXPECT_EQ(Read232Input(255, 255), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING);
}

// A code scanned while an error waits that only the clear key ends (no P162) is dropped in
// every mode whose key would leave the code in the entry for a later key: the entry typed
// before stays, the error is shown again and nothing runs. A prompt's answer (mode 2) is
// still taken by its wait; with P162 the read clears the error and the code runs.
TEST_F(Scanners, WhileAnErrorWaits) {
  const std::string code = "5123456789012";
  const u16 error = ERR_INVALID_BALANCE;
  const struct Case {
    const char* what;
    std::function<void()> settings;
    int mode;
  } dropped[] = {
      {"a plain code", [] {}, 0},
      {"a clerk code", [] { SetParam(P_CLERK_CODE_PREFIX, 5); }, 0},
      {"a guest-check code", [] { SetParam(P_GUEST_CODE, 2); }, 5},
      {"a paid-out code", [] { std::memcpy(TM_CouponFormat.ptr(), "E512" "3457", 8); }, 0},
      {"a code shown in lock X", [] { LockPosition.set(LOCK_X); }, 0},
  };
  const auto prepare = [&](u8 p162) {
    Fresh();
    SetParam(P_ERROR_CLEAR_TIME, p162);
    KeyToE_Buf('1');
    KeyToE_Buf('2');
    ErrorNumber.set(error | ERROR_SHOWN);
  };
  for (const Case& c : dropped) {
    SCOPED_TRACE(c.what);
    prepare(0);
    c.settings();
    EXPECT_EQ(Scan(code, c.mode), 0);
    EXPECT_EQ(ErrorNumber.get(), error) << "shown again";
    EXPECT_EQ(entry_text(), "12");
    EXPECT_TRUE(runs.empty()) << runs.front();
    EXPECT_GE(Read232(SCANNER_1, 0), NO_DATA) << "the code's bytes are read";
  }

  prepare(0);
  EXPECT_EQ(Scan(code, 2), 1);
  EXPECT_EQ(entry_text(), code) << "a prompt's answer";
  EXPECT_EQ(ErrorNumber.get(), error | ERROR_SHOWN);

  prepare(10);
  EXPECT_EQ(Scan(code), 1);
  EXPECT_EQ(runs, (std::vector<Dispatched>{{10000, code}})) << "any key ends the error";
}

// --- The card reader -------------------------------------------------------------------------

class CardReader : public Scanners {
 protected:
  void SetUp() override {
    Scanners::SetUp();
    SetParam(P_CARD_READER_PORT, READER);
    am_.assign(AM, AM + AM_SIZE);
  }
  // A card: its bytes, then one read of the reader.
  int Swipe(const std::string& bytes) {
    Arrive(READER, bytes);
    return CheckCardReader();
  }
};

// What a track becomes: the card number in the entry and its last digit as the key, or the
// balance function of P103 in lock R with the number the guest-check descriptor wants.
TEST_F(CardReader, Tracks) {
  const struct Case {
    const char* what;
    u8 lock;
    u16 tables;  // table count of the descriptor
    u8 p192, p103;
    std::string track;
    u16 key;
    std::string entry;
  } cases[] = {
      {"no tables, track 2", LOCK_R, 0, 0, 0, ";1234?", '4', "123"},
      {"a letter leads track 1", LOCK_X, 100, 0, 0, "%B1234^NAME^?", '4', "123"},
      {"tables: function 1 with 3 digits", LOCK_R, 100, 0, 1, ";98765?", 1301, "765"},
      {"first 4 characters", LOCK_R, 0, 4, 0, ";123456?", '4', "123"},
      {"last 2 characters for the function", LOCK_R, 100, 102, 1, ";123456?", 1301, "56"},
      {"noise before the start", LOCK_R, 0, 0, 0, "xx%;42=99?", '2', "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    LockPosition.set(c.lock);
    AM_TableCount.set(c.tables);
    SetParam(P_CARD_NUMBER_LENGTH, c.p192);
    SetParam(P_GUEST_CODE, c.p103);
    EXPECT_EQ(Swipe(c.track), 1);
    EXPECT_EQ(KeyCode.get(), c.key);
    EXPECT_EQ(entry_text(), c.entry);
  }
}

// A card swiped while an error waits: without P162 only the clear key ends the error, so the
// card is dropped and the entry typed before stays as it was (the error shown again); with P162
// the read clears the error and the card is taken.
TEST_F(CardReader, WhileAnErrorWaits) {
  const struct Case {
    const char* what;
    u8 p162;
    int read;
    u16 error;
    std::string entry;
  } cases[] = {
      {"only the clear key ends it", 0, 0, ERR_INVALID_BALANCE, "12"},
      {"any key ends it", 10, 1, 0, "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AM_TableCount.set(0);
    SetParam(P_ERROR_CLEAR_TIME, c.p162);
    KeyToE_Buf('1');
    KeyToE_Buf('2');
    ErrorNumber.set(ERR_INVALID_BALANCE | ERROR_SHOWN);
    EXPECT_EQ(Swipe(";1234=3012?"), c.read);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(entry_text(), c.entry);
    EXPECT_GE(Read232(READER, 0), NO_DATA) << "the card's bytes are read";
  }
}

// A 90-digit track with P192 = 99 keeps the last 64 characters that the entry holds and
// writes nothing in front of it (the mode lock byte among those); a card that stops before
// its end (no track, or a track without its end) is error 12.
TEST_F(CardReader, LongShortAndBrokenTracks) {
  AM_TableCount.set(0);
  SetParam(P_CARD_NUMBER_LENGTH, 99);
  std::string digits;
  for (int i = 0; i < 90; ++i) digits += static_cast<char>('0' + i % 10);
  const std::vector<u8> before(WM + 54600, WM + E_Buf.offset);
  EXPECT_EQ(Swipe(";" + digits + "?"), 1);
  EXPECT_EQ(std::vector<u8>(WM + 54600, WM + E_Buf.offset), before);
  EXPECT_EQ(LockPosition.get(), LOCK_R);
  EXPECT_EQ(KeyCode.get(), '9');
  EXPECT_EQ(entry_text(), digits.substr(89 - 64, 64));

  for (const char* broken : {";1234", "xx", ";?"}) {
    ErrorNumber.set(0);
    EXPECT_EQ(Swipe(broken), 0) << broken;
    EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING) << broken;
  }
}

// A line that does not fall quiet (noise without a start character, or digits that never
// end a track) is error 12 after a bounded read: the register goes on while bytes still wait.
TEST_F(CardReader, ALineThatNeverFallsQuietIsBroken) {
  AM_TableCount.set(0);
  for (const std::string& stream : {std::string(3000, 'x'), ";" + std::string(3000, '5')}) {
    SCOPED_TRACE(stream.substr(0, 2));
    Fresh();
    EXPECT_EQ(Swipe(stream), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_SCANNING);
    EXPECT_LT(Read232(READER, 0), NO_DATA) << "the read stopped before the stream's end";
    for (int i = 0; i < 4000 && Read232(READER, 0) < NO_DATA; ++i) {
    }
  }
}

// Random bytes on the scanner and card-reader lines in lock X (codes are only shown there):
// every read ends in a code, error 12 or nothing, and nothing in front of the entry changes.
TEST_F(CardReader, RandomBytes) {
  LockPosition.set(LOCK_X);
  SetParam(P_GUEST_CODE, 0);
  std::mt19937 rng(65);
  const std::vector<u8> before(WM + 54600, WM + E_Buf.offset);
  for (int round = 0; round < 60; ++round) {
    std::string bytes(rng() % 120 + 1, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? "%;?\r\n"[rng() % 5] : rng());
    bytes += "\r?";
    const int port = round % 2 == 0 ? SCANNER_1 : READER;
    Arrive(port, bytes);
    for (int reads = 0; reads < 200 && Check232(port, 0) == 1; ++reads) {
      ErrorNumber.set(0);
      if (port == SCANNER_1)
        Read232Input(0, port);
      else
        CheckCardReader();
      EXPECT_TRUE(ErrorNumber.get() == 0 || ErrorNumber.get() == ERR_SCANNING) << ErrorNumber.get();
      EXPECT_LE(WM_EntryLen.get(), WM_ENTRY_SIZE);
    }
    EXPECT_EQ(std::vector<u8>(WM + 54600, WM + E_Buf.offset), before) << round;
  }
  EXPECT_TRUE(runs.empty());
}

}  // namespace
