// The German ECR terminal driver: its check value, its frames byte for byte, the TLV walk
// bounded by the data it is given, the codes of a status in error text 52, and dialogues
// with a terminal whose bytes wait on the terminal port (a pseudo-terminal at /dev/ttyS1).
#include "app/eft/zvt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_eft.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "sim/lib/pty.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u8 ACK = 0x06;

Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3)
    out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

Bcd amount(u32 cents, bool negative = false) {
  Bcd a{};
  DWordBcd(a, cents);
  if (negative) a.b[0] |= BCD_SIGN;
  return a;
}

std::string text52() {
  const u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
  return std::string(reinterpret_cast<const char*>(t), 3);
}

TEST(ZvtCrc, CheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(EftCrcKermit(reinterpret_cast<const u8*>(check.data()), check.size()), 0x2189);
}

// The walk finds its object by one- and two-byte tags and long lengths, and ends without a
// value where an object runs past the data it was given or (any tag) at a tag byte 0.
TEST(ZvtTlv, WalkBoundedByItsData) {
  struct Case {
    const char* data;
    u16 tag;
    u16 found_tag;
    std::size_t found_at;  // offset of the value; 0: none
    std::size_t length;
  };
  const Case cases[] = {
      {"07 02 41 42 24 01 43", 0x24, 0x24, 6, 1},
      {"1F 10 01 41 24 01 43", 0x1F10, 0x1F10, 3, 1},
      {"07 81 03 41 42 43 12 01 24", 0x12, 0x12, 8, 1},
      {"07 82 00 02 41 42", 0x07, 0x07, 4, 2},
      {"07 02 41 42", 0xFFFF, 0x07, 2, 2},
      {"00 02 41 42", 0xFFFF, 0xFFFF, 0, 0},
      {"07 09 41 42 24 01 43", 0x24, 0x24, 0, 0},  // 07's length passes the data
      {"07 05 41 42", 0x07, 0x07, 0, 0},
      {"07 84 FF FF FF FF 41", 0x07, 0x07, 0, 0},
      {"07 83 00", 0x07, 0x07, 0, 0},  // length bytes past the data
      {"1F", 0xFFFF, 0xFFFF, 0, 0},
      {"24", 0x24, 0x24, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const Bytes data = hex(std::string(c.data) + " ");
    u16 tag = c.tag;
    std::size_t length = data.size();
    const u8* value = RetrieveTLV(tag, length, data.data());
    if (c.found_at == 0) {
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(value, data.data() + c.found_at);
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(tag, c.found_tag);
    }
  }
}

class Zvt : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    SetParam(P_EFT_PORT, TERMINAL_PORT);
    SetParam(P_EFT_TYPE, 1);
    SetParam(P_RECEIPT_TYPE, 1);
    AM_ZvtPassword.set(0x123456);
  }
  void TerminalApdu(const std::string& apdu) const {
    const Bytes a = hex(apdu + " ");
    Terminal(ZvtFrame(a.data(), a.size()));
  }
};

// The frames of a payment as they go on the wire (the check values computed by an
// independent bitwise CRC-16/KERMIT in Python): DLE doubled in the APDU and counted once in
// the check value, the password in front of a refund's amount, the container of print width
// and accepted commands when the register prints.
TEST_F(Zvt, FramesByteForByte) {
  struct Case {
    const char* name;
    u8 type;
    u32 cents;  // 0: the registration
    bool refund;
    const char* frame;
  };
  const Case cases[] = {
      {"registration 1", 1, 0, false, "10 02 06 00 06 12 34 56 18 09 78 10 03 6F 58"},
      {"registration 92", 92, 0, false, "10 02 06 00 08 12 34 56 18 07 56 03 00 10 03 99 CB"},
      {"registration 5", 5, 0, false,
       "10 02 06 00 25 12 34 56 9E 09 78 06 1D 12 01 42 26 18 0A 02 06 D3 0A 02 06 0F 0A 02 "
       "06 1E 0A 02 04 0F 0A 02 04 FF 0A 02 06 D1 10 03 21 60"},
      {"sale 12,50", 1, 1250, false, "10 02 06 01 0A 04 00 00 00 00 12 50 49 09 78 10 03 13 1D"},
      {"refund 12,50", 1, 1250, true,
       "10 02 06 31 0D 12 34 56 04 00 00 00 00 12 50 49 09 78 10 03 6C BC"},
      {"sale 10,10", 1, 1010, false,
       "10 02 06 01 0A 04 00 00 00 00 10 10 10 10 49 09 78 10 03 67 D4"},
      // Every byte of the amount field in its place, and the franc terminals' currency.
      {"sale 12.345.678,90", 1, 1234567890, false,
       "10 02 06 01 0A 04 00 12 34 56 78 90 49 09 78 10 03 E1 4D"},
      {"sale 12,50 type 92", 92, 1250, false,
       "10 02 06 01 0A 04 00 00 00 00 12 50 49 07 56 10 03 2B B4"},
      {"sale 12.345.678,90 type 93", 93, 1234567890, false,
       "10 02 06 01 0A 04 00 12 34 56 78 90 49 07 56 10 03 D9 E4"},
  };
  SetParam(P_REGISTER, 1);
  SetParam(P_RECEIPT_PORT, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes apdu = c.cents == 0 ? ZvtRegistration(c.type)
                                    : ZvtAuthorisation(c.type, amount(c.cents, c.refund));
    Terminal({ACK});
    u16 status = 0xFFFF;
    ASSERT_EQ(ZvtTxMsg(apdu.data(), apdu.size(), status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Sent(), hex(std::string(c.frame) + " "));
  }
  // Field 19 for a tender with status bit 7; a refund during a correction too.
  WM_TenderStatus.set(0x00C0);
  WM_ActiveCorr.set(1);
  EXPECT_EQ(ZvtAuthorisation(1, amount(1250)),
            hex("06 31 0F 12 34 56 04 00 00 00 00 12 50 49 09 78 19 20 "));
  // The register prints, but its receipt printer is another register's: no registration.
  SetParam(P_RECEIPT_PORT, 20);
  EXPECT_TRUE(ZvtRegistration(5).empty());
  SetParam(P_REGISTER, 0);
  SetParam(P_RECEIPT_PORT, 0);
  EXPECT_TRUE(ZvtRegistration(93).empty());
}

// Every status to its code, the code over the start of error text 52; 1 only for 0.
TEST_F(Zvt, StatusCodes) {
  struct Case {
    u16 status;
    const char* code;
  };
  const Case cases[] = {
      {0, "000"},      {0x2005, "005"}, {0x2000, "254"}, {0x1000, "261"}, {0x8100, "256"},
      {0x8800, "257"}, {0x9000, "261"}, {0x8000, "262"}, {0x4200, "259"}, {0x4400, "260"},
      {0x4100, "256"}, {0x4800, "258"}, {0x6005, "005"}, {255, "263"},    {264, "264"},
      {265, "265"},    {0x0001, "262"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(ZvtErrCode(c.status), c.status == 0 ? 1 : 0);
    EXPECT_EQ(text52(), c.code);
  }
}

// A frame with a wrong check value is asked for again with NAK and taken on the next try; a
// frame whose length byte is 16 has it doubled on the wire.
TEST_F(Zvt, ReceiveAgainAfterABadCheckValue) {
  Bytes bad = ZvtFrame(hex("04 0F 00 ").data(), 3);
  bad.back() ^= 0xFF;
  Terminal(bad);
  bool nak = false;
  std::thread later([this, &nak] {
    // The repeat comes once the register has asked for it.
    for (int i = 0; i < 1000 && !nak; ++i) {
      pollfd p{TerminalLine().master, POLLIN, 0};
      u8 b = 0;
      if (::poll(&p, 1, 10) > 0 && ::read(TerminalLine().master, &b, 1) == 1) nak = b == 0x15;
    }
    TerminalApdu("06 D1 10 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F");
  });
  Bytes got;
  u16 status = 0;
  const int ok = ZvtRxMsg(got, status);
  later.join();
  EXPECT_TRUE(nak);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(got, hex("06 D1 10 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F "));
  EXPECT_EQ(Sent(), Bytes{ACK});
}

// A whole payment on a register that prints the terminal's lines: a print block whose
// container claims more than its APDU holds is left unprinted, and the payment goes on to
// the terminal's completion; the receipt port is as before.
TEST_F(Zvt, OverlongPrintBlockIsSkipped) {
  SetParam(P_EFT_TYPE, 5);
  SetParam(P_REGISTER, 1);
  SetParam(P_RECEIPT_PORT, 10);
  Terminal({ACK});
  TerminalApdu("80 00 00");
  TerminalApdu("06 0F 00");
  Terminal({ACK});
  Terminal({ACK});
  TerminalApdu("80 00 00");
  TerminalApdu("06 D3 06 06 04 25 02 07 7F");
  Terminal({ACK});
  TerminalApdu("06 0F 02 27 00");
  Terminal({ACK});
  Bcd a = amount(1250);
  EXPECT_EQ(EftGermany(&a), 1);
  EXPECT_EQ(text52(), "000");
  EXPECT_EQ(Param(P_RECEIPT_PORT), 10);
}

// The terminal's refusal of the payment leaves its code; a terminal that answers the
// registration's completion with something else gives 261; both are error 6.
TEST_F(Zvt, RefusalsAreErrorSix) {
  Terminal({ACK});
  TerminalApdu("80 00 00");
  TerminalApdu("06 0F 00");
  Terminal({ACK});
  Terminal({ACK});
  TerminalApdu("84 33 00");
  Bcd a = amount(1250);
  EXPECT_EQ(EftGermany(&a), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  EXPECT_EQ(text52(), "051");
  Sent();

  Terminal({ACK});
  TerminalApdu("80 00 00");
  TerminalApdu("06 77 00");
  Terminal({ACK});
  ErrorNumber.set(0);
  EXPECT_EQ(EftGermany(&a), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  EXPECT_EQ(text52(), "261");

  SetParam(P_EFT_TYPE, 2);
  ErrorNumber.set(0);
  EXPECT_EQ(EftGermany(&a), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
}

// The end of day: 06 50 03 with the password, 1 on the terminal's completion; other terminal
// types have nothing to close.
TEST_F(Zvt, ClosingSendsThePassword) {
  const Bytes close = hex("10 02 06 50 03 12 34 56 10 03 C4 AF ");
  Bytes sent;
  // The closing sets up the terminal's port first: the terminal answers once the frame came.
  std::thread terminal([&] {
    for (int i = 0; i < 1000 && sent.size() < close.size(); ++i) {
      pollfd p{TerminalLine().master, POLLIN, 0};
      u8 b = 0;
      if (::poll(&p, 1, 10) > 0 && ::read(TerminalLine().master, &b, 1) == 1) sent.push_back(b);
    }
    Terminal({ACK});
    TerminalApdu("80 00 00");
    TerminalApdu("06 0F 00");
    Terminal({ACK});
  });
  const int result = ZVT700Closing();
  terminal.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sent, close);
  Sent();
  SetParam(P_EFT_TYPE, 11);
  EXPECT_EQ(ZVT700Closing(), 1);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
