// Logos, barcodes, QR codes and coupons on a serial receipt printer of the running register:
// keys typed on the PC link's remote keyboard (sim/pcpeer), the receipt printer (type 12)
// on serial port 2 (sim/serialprinter on /dev/ttyS1), its transcript, the logo it stored as
// a picture and its QR symbol read back by zbarimg; barcodes checked with python3-stdnum.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/engine/error.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, CASH = 701, PORA_1 = 901, PORA_2 = 902, PORA_3 = 903;
constexpr unsigned SUBTOTAL = 28;
const char* const SLIP = "/dev/ttyS2";     // serial port 3
const char* const PRINTER = "/dev/ttyS1";  // serial port 2
constexpr int WAIT_MS = 90000;
// Places behind the factory files (which end near 51000) for the logo bitmap (file 77) and
// the coupon table (file 52), and the used size of the data memory that holds them.
constexpr u32 LOGO_BASE = 60000, COUPON_BASE = 64000, TICKET_BASE = 66000, DATA_USED = 70000;
constexpr int LOGO_W = 240, LOGO_H = 90;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Lines lines_of(const std::string& text) {
  Lines l;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) l.push_back(s);
  return l;
}

// A frame and a diagonal, 240 x 90 dots, rows of 30 bytes.
std::vector<u8> logo_bitmap() {
  const int row = LOGO_W / 8;
  std::vector<u8> b(static_cast<std::size_t>(row * LOGO_H), 0);
  auto dot = [&](int x, int y) { b[static_cast<std::size_t>(y * row + x / 8)] |= 0x80 >> x % 8; };
  for (int x = 0; x < LOGO_W; ++x) dot(x, 0), dot(x, LOGO_H - 1);
  for (int y = 0; y < LOGO_H; ++y) dot(0, y), dot(LOGO_W - 1, y), dot(y * 2, y);
  return b;
}

// The top 88 rows of the bitmap as the plain PBM the printer writes.
std::string logo_pbm(const std::vector<u8>& b) {
  std::string s = "P1\n240 88\n";
  for (int y = 0; y < 88; ++y) {
    for (int x = 0; x < LOGO_W; ++x)
      s += (b[static_cast<std::size_t>(y * (LOGO_W / 8) + x / 8)] & (0x80 >> x % 8)) != 0 ? '1'
                                                                                          : '0';
    s += '\n';
  }
  return s;
}

class ReceiptCodes : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    r_->SetParam(P_RECEIPT_TYPE, 12);
    r_->SetParam(P_RECEIPT_PORT, 2);
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(DATA_USED, 4));
  }
  void TearDown() override {
    PcSaleRun::TearDown();
    printer_.reset();
    slip_.reset();
  }
  void StartPrinter(bool online = true) {
    printer_ = std::make_unique<Program>(root_, "serialprinter",
                                         std::vector<std::string>{"--device", PRINTER});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(PRINTER), WAIT_MS)) << printer_->Log();
    if (!online) {
      ASSERT_EQ(SerialPrinterControl(PRINTER, "online off"), "ok");
    }
  }
  // A slip printer (type 5) on port 3, its form inserted.
  void StartSlip() {
    r_->SetParam(P_SLIP_TYPE, 5);
    r_->SetParam(P_SLIP_PORT, 3);
    slip_ = std::make_unique<Program>(root_, "serialprinter",
                                      std::vector<std::string>{"--device", SLIP});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(SLIP), WAIT_MS)) << slip_->Log();
    ASSERT_EQ(SerialPrinterControl(SLIP, "slip in"), "ok");
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  void FileBase(int file, u32 base) {
    r_->PatchAm(AM_FileBase.offset + 4 * static_cast<u32>(file - FIRST_FILE_NUMBER),
                LeBytes(base, 4));
  }
  Lines Transcript() const { return lines_of(read_file(SerialPrinterTranscript(PRINTER))); }
  // Waits for a transcript line that starts with `text`; the transcript then.
  Lines WaitLine(const std::string& text) const {
    Lines l;
    WaitFor(
        [&] {
          l = Transcript();
          return std::any_of(l.begin(), l.end(),
                             [&](const std::string& s) { return s.rfind(text, 0) == 0; });
        },
        WAIT_MS);
    return l;
  }
  static Lines Starting(const Lines& l, const std::string& text) {
    Lines out;
    for (const auto& s : l)
      if (s.rfind(text, 0) == 0) out.push_back(s);
    return out;
  }
  // A sale of `amount` (keyed digits) on department 1, paid in cash.
  void Sale(const std::string& amount) {
    std::vector<unsigned> keys(amount.begin(), amount.end());
    for (unsigned k : keys) ASSERT_EQ(r_->Keys({k}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({DEPT_1}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  }

  // Keeps the last ticket for its copy.
  void TicketJournal() {
    r_->PatchAm(AM_HoldJournalBase.offset, LeBytes(TICKET_BASE, 4));
    r_->PatchAm(AM_HoldJournalSize.offset, LeBytes(50, 4));
  }
  static long Count(const Lines& l, const std::string& line) {
    return std::count(l.begin(), l.end(), line);
  }
  // The item line of a sale of 1.00 on department 1 in a transcript.
  static std::string ItemLine(const Lines& l) {
    for (const auto& s : l)
      if (s.find("1,00") != std::string::npos) return s;
    return "";
  }

  std::unique_ptr<Program> printer_, slip_;
};

// Logo size 2 with a known bitmap: at start the printer stores it (GS * 30 11) and its
// picture equals the bitmap's top 88 rows; a ticket starts with the stored logo. A printer
// that is not on line gets no download.
TEST_F(ReceiptCodes, TheLogoIsDownloadedAtStartAndPrintsOnTickets) {
  const std::vector<u8> bitmap = logo_bitmap();
  r_->PatchAm(AM_LogoSize.offset, {2});
  FileBase(77, LOGO_BASE);
  PatchFile(root_.sd() / "jpos.d00", LOGO_BASE, bitmap);
  StartPrinter();
  Start();
  Lines l = WaitLine("[logo store");
  EXPECT_EQ(Starting(l, "[logo store"), (Lines{"[logo store 30 11]"}));
  EXPECT_TRUE(
      WaitFor([&] { return read_file(SerialPrinterLogo(PRINTER)) == logo_pbm(bitmap); }, WAIT_MS));
  Sale("100");
  l = WaitLine("[cut");
  const auto logo = std::find(l.begin(), l.end(), "[logo]");
  ASSERT_NE(logo, l.end()) << testing::PrintToString(l);
  EXPECT_EQ(std::count(l.begin(), l.end(), "[logo store 30 11]"), 1);
}

TEST_F(ReceiptCodes, NoDownloadToAPrinterOffLine) {
  r_->PatchAm(AM_LogoSize.offset, {2});
  FileBase(77, LOGO_BASE);
  StartPrinter(false);
  Start();
  // The power-up line is printed after the logo step: nothing came to the printer.
  const Lines l = Transcript();
  EXPECT_TRUE(Starting(l, "[logo store").empty()) << testing::PrintToString(l);
}

// P127 = 130: a sale of 12.34 ends with one EAN-13 barcode: 980, the register digit, the
// receipt number in four digits, the amount, a check digit that stdnum accepts.
// P127 = 134: 2000.10 goes out as three barcodes of 99999, 99999 and 12.
TEST_F(ReceiptCodes, TheReceiptBarcodeCarriesTheTotal) {
  r_->SetParam(P_BARCODE, 130);
  r_->SetParam(P_REGISTER, 1);
  StartPrinter();
  Start();
  Sale("1234");
  Lines codes = Starting(WaitLine("[barcode"), "[barcode");
  ASSERT_EQ(codes.size(), 1u) << testing::PrintToString(Transcript());
  const std::string code = codes[0].substr(11, 13);
  EXPECT_EQ(codes[0], "[barcode 2 " + code + "]");
  EXPECT_EQ(code.substr(0, 4), "9801");
  EXPECT_EQ(code.substr(8, 4), "1234");
  EXPECT_TRUE(EanValid(code)) << code;
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();

  r_->SetParam(P_BARCODE, 134);
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");  // the first sale's cash opened it
  Start();
  Sale("200010");
  ASSERT_TRUE(WaitFor([&] { return Starting(Transcript(), "[barcode").size() == 4; }, WAIT_MS));
  codes = Starting(Transcript(), "[barcode");
  std::vector<std::string> amounts;
  for (std::size_t i = 1; i < codes.size(); ++i) {
    const std::string c = codes[i].substr(11, 13);
    EXPECT_TRUE(EanValid(c)) << c;
    EXPECT_EQ(c.substr(0, 2), "23");
    amounts.push_back(c.substr(7, 5));
  }
  EXPECT_EQ(amounts, (std::vector<std::string>{"99999", "99999", "00012"}));
}

// P201 = 100: GS ( k announces the data's length + 3 and sends exactly that: the header
// lines centred in 40 columns, the total line, the date with the time and the receipt
// number; zbarimg reads the same text from the symbol the printer renders.
TEST_F(ReceiptCodes, TheQrCodeHoldsTheTicketAndDecodesToIt) {
  r_->SetParam(P_QR_CODE, 100);
  StartPrinter();
  Start();
  const std::time_t before = std::time(nullptr);
  Sale("1234");
  const Lines qr = Starting(WaitLine("[qr print]"), "[qr store ");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(qr.size(), 1u);
  const std::string rest = qr[0].substr(10);
  const std::size_t n = std::stoul(rest);
  const std::string shown = rest.substr(rest.find(' ') + 1, rest.size() - rest.find(' ') - 2);
  // The escaped data back to bytes.
  std::string data;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 3 < shown.size() + 1 && shown[i + 1] == 'x') {
      data += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      data += shown[i];
    }
  }
  EXPECT_EQ(n, data.size() + 3);
  const Lines l = lines_of(data);
  ASSERT_GE(l.size(), 4u) << data;
  EXPECT_EQ(l[0], std::string(40, '-'));
  EXPECT_EQ(l[1], std::string(15, ' ') + "SHOP NAME");
  EXPECT_EQ(l[l.size() - 3], "Total" + std::string(14, ' ') + "12,34");
  // The date by Python's clock, before or after the sale (a sale may cross midnight).
  auto date = [](std::time_t t) {
    int status = 0;
    return RunTool({"/usr/bin/python3", "-c",
                    "import datetime,sys\nd=datetime.datetime.fromtimestamp(int(sys.argv[1]))\n"
                    "print('%2d-%2d-%d' % (d.day, d.month, d.year))",
                    std::to_string(t)},
                   status);
  };
  const std::string d1 = date(before), d2 = date(after);
  const std::string& line = l[l.size() - 2];
  EXPECT_TRUE(line.find(d1.substr(0, d1.size() - 1)) != std::string::npos ||
              line.find(d2.substr(0, d2.size() - 1)) != std::string::npos)
      << line << " / " << d1;
  EXPECT_EQ(l.back(), "#000001");
  // The symbol, rendered by the printer, read by an independent decoder.
  const std::string png = SerialPrinterControl(PRINTER, "qr");
  ASSERT_EQ(png, SerialPrinterQrPicture(PRINTER));
  int status = 0;
  const std::string decoded = RunTool({"/usr/bin/zbarimg", "--nodbus", "-q", "--raw", "-Sdisable",
                                       "-Sqrcode.enable", "-Sbinary", png},
                                      status);
  EXPECT_EQ(decoded, data);
}

// A coupon issued (PO/RA 1 with status 0x0810, coupons "E123", capacity 2) prints its
// amount and its barcode: the coupon number 1230001, the amount 01250 and a check digit that
// stdnum accepts. One issued inside a sale (PO/RA 2, 0x0830) prints at the sale's end as
// 1230002. The printed code redeems its coupon (PO/RA 3, 0x0800) once.
TEST_F(ReceiptCodes, AnIssuedCouponPrintsItsBarcode) {
  FileBase(52, COUPON_BASE);
  r_->PatchAm(AM_CouponCount.offset, LeBytes(3, 2));  // two issued, one redeemed
  PatchFile(root_.sd() / "jpos.j00", TM_CouponFormat.offset, {'E', '1', '2', '3', 0});
  for (auto [n, status] : {std::pair{0, 0x0810}, {1, 0x0830}, {2, 0x0800}})
    PatchFile(root_.sd() / "jpos.d00", 21510 + 38 * n + 18, LeBytes(status, 2));
  StartPrinter();
  Start();
  for (unsigned k : {'1', '2', '5', '0'}) ASSERT_EQ(r_->Keys({k}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({PORA_1}), 0) << r_->Log();
  const Lines codes = Starting(WaitLine("[barcode"), "[barcode");
  ASSERT_EQ(codes.size(), 1u);
  const std::string code = codes[0].substr(11, 13);
  EXPECT_EQ(codes[0], "[barcode 2 " + code + "]");
  EXPECT_EQ(code.substr(0, 12), "123000101250");
  EXPECT_TRUE(EanValid(code)) << code;
  const Lines l = Transcript();
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string& s) {
    return s.find("COUPON:") != std::string::npos && s.find("12,50") != std::string::npos;
  })) << testing::PrintToString(l);

  for (unsigned k :
       std::initializer_list<unsigned>{'1', '0', '0', DEPT_1, '5', '0', '0', PORA_2, CASH})
    ASSERT_EQ(r_->Keys({k}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Starting(Transcript(), "[barcode").size() == 2; }, WAIT_MS))
      << testing::PrintToString(Transcript());
  const std::string second = Starting(Transcript(), "[barcode")[1].substr(11, 13);
  EXPECT_EQ(second.substr(0, 12), "123000200500");
  EXPECT_TRUE(EanValid(second)) << second;

  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");  // the cash of the sale opened it
  // The code typed, then the redeeming key: its answer.
  const auto redeem = [&] {
    for (char c : code)
      if (r_->Keys({static_cast<unsigned>(c)}) != 0) return -1;
    return r_->Keys({PORA_3});
  };
  // Until the register has seen the drawer shut, the key is refused with "Close Drawer".
  int first = ERR_CLOSE_DRAWER;
  for (int tries = 0; tries < 50 && first == ERR_CLOSE_DRAWER; ++tries) first = redeem();
  EXPECT_EQ(first, 0) << r_->Log();
  EXPECT_EQ(redeem(), ERR_INVALID_ENTRY) << "a coupon is redeemed once";
}

// With a ticket journal (AM 4532), the subtotal key after a sale prints the ticket again:
// its item line a second time on the receipt; with a slip form in the slip printer, on the
// slip instead.
TEST_F(ReceiptCodes, TheSubtotalKeyAfterASalePrintsTheCopy) {
  TicketJournal();
  StartPrinter();
  Start();
  Sale("100");
  Lines l = WaitLine("[cut");
  const std::string item = ItemLine(l);
  ASSERT_FALSE(item.empty()) << testing::PrintToString(l);
  ASSERT_EQ(Count(l, item), 1);
  ASSERT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count(Transcript(), item) == 2; }, WAIT_MS))
      << testing::PrintToString(Transcript());
}

TEST_F(ReceiptCodes, WithASlipInTheCopyGoesToTheSlip) {
  TicketJournal();
  StartPrinter();
  StartSlip();
  Start();
  Sale("100");
  const Lines l = WaitLine("[cut");
  const std::string item = ItemLine(l);
  ASSERT_FALSE(item.empty()) << testing::PrintToString(l);
  ASSERT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  const std::string slip = SerialPrinterTranscript(SLIP);
  EXPECT_TRUE(WaitFor(
      [&] {
        const Lines s = lines_of(read_file(slip));
        return std::any_of(s.begin(), s.end(), [&](const std::string& x) {
          return x.find("1,00") != std::string::npos;
        });
      },
      WAIT_MS))
      << read_file(slip);
  EXPECT_EQ(Count(Transcript(), item), 1);
}

}  // namespace
