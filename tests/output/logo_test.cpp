// Logos, barcodes and QR codes: the logo's size by printer type, the download read back by
// the virtual printer's decoder, the price check digit, the amount barcodes with their
// prefixes, parts and negative mark, and the QR code's announced length against its data.
#include "app/output/logo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/wm.h"
#include "app/output/print.h"
#include "sim/lib/printer_decoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/held_ports.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kDevice = "/dev/ttyS0";

class Logos : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    std::memcpy(AM, DefApp, AM_SIZE);
    AmChanged();
    std::memset(WM, 0, WM_SIZE);
    WM_ReceiptOn.set(1);
    WM_Decimals.set(2);
  }
  void TearDown() override {
    ports_.Release();
    FactoryMemories::TearDown();
  }
  // A receipt printer of `type` on port 1, whose line the test holds.
  void Receipt(u8 type) {
    SetParam(P_RECEIPT_TYPE, type);
    SetParam(P_RECEIPT_PORT, 1);
    ASSERT_NO_FATAL_FAILURE(ports_.Hold(1));
  }
  // What port 1 has sent so far, as the virtual printer decodes it.
  Lines Sent(PrinterDecoder& d) {
    const std::string s = ports_.Sent(1);
    std::string reply;
    for (char c : s) d.Feed(static_cast<u8>(c), reply);
    d.FlushFeed();
    return d.TakeLines();
  }

  HeldPorts ports_;
};

// The logo's byte columns and vertical bytes: the size's dots, cut to the type's column
// limit, the height lowered until the type's data limit holds.
TEST_F(Logos, TheLogoFitsEachPrinterType) {
  struct Case {
    int size, type, param187, x, y;
  } cases[] = {
      {4, 12, 0, 72, 21},  // 576 x 216: 72 columns, 27 rows lowered to 1536 bytes
      {2, 11, 0, 22, 7},   // 240 x 90 on the narrow type: 22 columns, 155 bytes
      {1, 11, 0, 15, 10},  // 120 x 90: 15 x 11 = 165 is too much
      {2, 12, 0, 30, 11},  // fits as it is
      {4, 24, 0, 54, 27},  // 54 columns, 1944 bytes
      {4, 26, 60, 60, 27}, {4, 26, 0, 0, 0},  // type 26 by its own column setting
      {7, 5, 0, 48, 11},   {2, 1, 0, 0, 0},   // type 1 takes no logo
      {8, 12, 0, 0, 0},    {0, 12, 0, 0, 0},  // no such size, no logo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " type " << c.type);
    AM_LogoSize.set(static_cast<u8>(c.size));
    SetParam(P_TYPE26_LOGO_COLUMNS, static_cast<u8>(c.param187));
    const LogoExtent e = LogoColumns(c.type);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
  }
}

// The download of a 240 x 90 logo with a frame and a diagonal: GS * 30 11 with the top 88
// rows in vertical bytes, which the virtual printer turns back into the same picture; with
// logo size 0 (the factory value) nothing is sent.
TEST_F(Logos, TheDownloadCarriesTheBitmapInVerticalBytes) {
  Receipt(12);
  const int w = 240, h = 90, row = w / 8;
  std::vector<u8> bitmap(static_cast<std::size_t>(row * h), 0);
  auto dot = [&](int x, int y) {
    bitmap[static_cast<std::size_t>(y * row + x / 8)] |= 0x80 >> x % 8;
  };
  for (int x = 0; x < w; ++x) dot(x, 0), dot(x, h - 1);
  for (int y = 0; y < h; ++y) dot(0, y), dot(w - 1, y), dot(y * 2, y);
  DataOffset = FileBaseOf(FILE_LOGO_1 + 1);
  WriteData(bitmap.data(), static_cast<u16>(bitmap.size()));

  PrinterDecoder d;
  AM_LogoSize.set(0);
  ExternalLogoInit(0);
  EXPECT_TRUE(Sent(d).empty());

  AM_LogoSize.set(2);
  ExternalLogoInit(0);
  EXPECT_EQ(Sent(d), (Lines{"[feed 1]", "[logo store 30 11]"}));
  ASSERT_EQ(d.logo.width, w);
  ASSERT_EQ(d.logo.height, 88);
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < w; ++x) {
      const bool dark = (bitmap[static_cast<std::size_t>(y * row + x / 8)] & (0x80 >> x % 8)) != 0;
      ASSERT_EQ(d.logo.dots[static_cast<std::size_t>(y * w + x)] != 0, dark) << x << "," << y;
    }
}

// The GS1 price check digit, from the weight tables 5+, 2-, 5-, 5+, 2-: 14685 sums to 33
// and takes 6; sums that are multiples of 10 take 0.
TEST(Barcodes, PriceCheckDigit) {
  struct Case {
    const char* price;
    char digit;
  } cases[] = {{"14685", '6'}, {"00000", '0'}, {"99999", '6'}, {"00100", '1'},
               {"01234", '1'}, {"20000", '2'}, {"00005", '9'}};
  for (const Case& c : cases) EXPECT_EQ(BARCODE_PriceDigit(c.price), c.digit) << c.price;
}

// Amount barcodes by P127: the prefix, the amount right-aligned in its field, the flag digit
// one up for a negative amount, and a valid EAN-13 check digit.
TEST_F(Logos, AmountBarcodesByTheirPrefix) {
  SetParam(P_REGISTER, 3);
  SetParam(P_STORE, 7);
  SetParam(P_PRICE_CODE_FIRST, 45);
  SetParam(P_PRICE_CODE_SECOND, 6);
  struct Case {
    int setting;
    u32 amount;
    bool negative;
    const char* digits;  // without the check digit
  } cases[] = {
      {130, 1234, false, "980300421234"},  // 980, register 3, receipt 42, amount
      {133, 1234, true, "984300421234"},   // 983, marked one up
      {134, 1234, false, "234506101234"},  // 23, 45, 06, price digit, amount
      {134, 99999, true, "244506699999"},  // 23 marked 24
      {125, 1234, false, "251504201234"},  // 2, 5, day 15, receipt 042
      {5, 1234, false, "245730001234"},    // 2, 4, 5, store 7, register 3
      {23, 1234, true, "223730001234"},    // 2, 1 marked 2, 3, 7, 3
      {9, 1234, true, "299730001234"},     // 2, 8 marked 9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const BarcodeLayout l = BarcodeLayoutOf(c.setting, 42, 15);
    const std::string code = AmountBarcode(l, c.amount, c.negative);
    ASSERT_EQ(code.size(), 13u);
    EXPECT_EQ(code.substr(0, 12), c.digits);
    EXPECT_EQ(code[12], CalcDigit(code.c_str(), 13));
  }
  // Whole codes whose check digits python3-stdnum's ean.calc_check_digit gave.
  EXPECT_EQ(AmountBarcode(BarcodeLayoutOf(130, 42, 15), 1234, false), "9803004212346");
  EXPECT_EQ(AmountBarcode(BarcodeLayoutOf(134, 42, 15), 1234, false), "2345061012349");
  EXPECT_EQ(AmountBarcode(BarcodeLayoutOf(125, 42, 15), 1234, false), "2515042012341");
  // Receipt number 0 (and 9999) stands as 9999 in the receipt-number layout.
  EXPECT_EQ(BarcodeLayoutOf(130, 19998, 1).prefix, "98039999");
}

// A total beyond the amount field goes out in parts: 2000.10 in parts of 99999; the
// receipt-number layout's field of four digits in parts of 9999. A refund of 1500.00 is
// split the same way on its magnitude, and every part carries the negative mark.
TEST_F(Logos, LargeAmountsAreSplitIntoParts) {
  EXPECT_EQ(BarcodeAmounts(200010, 5), (std::vector<u32>{99999, 99999, 12}));
  EXPECT_EQ(BarcodeAmounts(99999, 5), (std::vector<u32>{99999}));
  EXPECT_EQ(BarcodeAmounts(1234, 4), (std::vector<u32>{1234}));
  EXPECT_EQ(BarcodeAmounts(20000, 4), (std::vector<u32>{9999, 9999, 2}));
  EXPECT_EQ(BarcodeAmounts(200010, 7), (std::vector<u32>{99999, 99999, 12}));

  const BarcodeLayout l = BarcodeLayoutOf(134, 1, 1);
  EXPECT_EQ(l.room, 5);
  for (u32 part : BarcodeAmounts(150000, l.room)) {
    const std::string code = AmountBarcode(l, part, true);
    EXPECT_EQ(code.substr(0, 2), "24") << code;
    EXPECT_EQ(std::stoul(code.substr(7, 5)), part);
  }
}

// The QR code of the header and ticket: the length in pL/pH is the data's length + 3, the
// data follow in full and the print command after them; the internal printer and a QrMode
// beyond the endorsement records print nothing.
TEST_F(Logos, TheQrCodeAnnouncesTheBytesItSends) {
  Receipt(12);
  SetParam(P_QR_CODE, 100);
  PrinterDecoder d;
  const std::string text = QrCodeText();
  ASSERT_NE(text.find("SHOP NAME\n"), std::string::npos) << text;
  ASSERT_NE(text.find("\nTotal"), std::string::npos) << text;
  EXPECT_EQ(MakeQRCode(0), static_cast<int>(text.size()));
  PrintQRCode(PRN_RECEIPT, nullptr);
  const Lines lines = Sent(d);
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "[align center]");
  EXPECT_EQ(lines[1].rfind("[qr store " + std::to_string(text.size() + 3) + " ", 0), 0u);
  EXPECT_EQ(d.qr_data, text);
  EXPECT_EQ(lines[2], "[qr print]");
  EXPECT_EQ(lines[3], "[align left]");

  SetParam(P_QR_CODE, static_cast<u8>(AM_EndorseCount.get() + 1));
  PrintQRCode(PRN_RECEIPT, nullptr);
  PrintQRCode(PRN_JOURNAL, "text");
  EXPECT_TRUE(Sent(d).empty());
  SetParam(P_QR_CODE, 100);
  SetParam(P_RECEIPT_PORT, 0);
  PrintQRCode(PRN_RECEIPT, nullptr);
  SetParam(P_RECEIPT_PORT, 1);
  EXPECT_TRUE(Sent(d).empty());
}

}  // namespace
