// Logos, barcodes and printed QR codes: the stored header and trailer logo of each printer
// type, the download of the logo bitmap into external printers, the EAN-13 and 20-digit
// barcodes of totals and numbers, the QR code at the end of a receipt and the ticket copy.
//
// Wire formats (the printers' own commands): GS / 0 and FS p 1 0 print a stored logo,
// GS * x y and FS q 1 x 0 y 0 store one (vertical bytes, top dot in the most significant
// bit); GS h, GS H, GS w, GS f and GS k print a barcode; GS ( k stores and prints a QR code.
#include "app/output/logo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/endorse.h"
#include "app/output/print.h"
#include "app/reports/reports.h"

namespace {

constexpr u8 LF = 10, ESC = 27, FS = 28, GS = 29;
constexpr int TCP_PRINTER_PORTS = 250;
constexpr int TCP_PRINTER_SLOT = 25;  // ports 250-259
// The network layer takes a send request within this time or the printer slot counts as
// lost; a type 26 printer gets a little more time to print what it took.
constexpr u16 NET_SEND_WAIT_MS = 5000;
constexpr u16 TYPE26_SETTLE_MS = 100;
constexpr u16 RECEIPT_NUMBER_ROOM = 9999;

constexpr int BARCODE_DIGITS = 13, LONG_BARCODE_DIGITS = 20;
constexpr int QR_HEADER_LINES = 9;
constexpr int QR_LINE_WIDTH = 40;
constexpr int QR_TOTAL_WIDTH = 24;
constexpr int QR_TOTAL_END = 23;  // the column of the total's last character
constexpr int QR_TEXT_FROM_HEADER = 100;
constexpr int CAP_TOTAL = 11;  // caption "Total"

// The weights 2-, 5+ and 5- of the digits of a price (each digit's product, table of 10).
constexpr char digit_factor[30] = {0, 2, 4, 6, 8, 9, 1, 3, 5, 7, 0, 5, 1, 6, 2,
                                   7, 3, 8, 4, 9, 0, 5, 9, 4, 8, 3, 7, 2, 6, 1};
constexpr int WEIGHT_2_MINUS = 0, WEIGHT_5_PLUS = 10, WEIGHT_5_MINUS = 20;

void send(int port, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) SendPrinter(port, b);
}

bool internal_port(int port) {
  return port % 10 == 0 && port < TCP_PRINTER_PORTS;
}

// Shows a text on the operator display, right-to-left converted when the register writes
// that way.
void show(std::string text) {
  if ((Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) && text.size() >= 2)
    ConvertEntry2Arab(text.data(), static_cast<int>(text.size()), 0);
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(text.c_str());
}

std::string pad_digits(u32 value, int n) {
  char d[16];
  DWordToAsciZero(d, value, static_cast<std::size_t>(n));
  return std::string(d, static_cast<std::size_t>(n));
}

// --- Logo download ------------------------------------------------------------------------

// Where the bytes of a logo download go: a local port or the network print work area.
struct LogoSink {
  int port = 0;  // local port 1-9
  bool tcp = false;
  int type = 0;
  bool lost = false;  // a TCP send that the network layer did not take

  void put(u8 b) {
    if (!tcp) {
      SendPrinter(port, b);
      return;
    }
    // Once the slot is lost the rest of the download is dropped (no wait per piece).
    if (lost) return;
    u16 n = WM_NetPrintCount.get();
    if (n >= WM_NET_PRINT_DATA_SIZE) {
      if (TCP_Logo(type, NET_JOB_OPEN) == 0) {
        lost = true;
        return;
      }
      n = 0;
    }
    WM_NetPrintData[n] = b;
    WM_NetPrintCount.set(static_cast<u16>(n + 1));
  }
};

bool logo_type(int type) {
  switch (type) {
    case 3:
    case 5:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 19:
    case 23:
    case 24:
    case 27:
      return true;
    case 26:
      return Param(P_TYPE26_LOGO_COLUMNS) != 0;
    default:
      return false;
  }
}

// The byte columns of a logo on a printer type.
int column_limit(int type) {
  switch (type) {
    case 16:
    case 24:
      return 54;
    case 11:
      return 22;
    case 12:
    case 13:
    case 14:
    case 17:
    case 23:
    case 27:
      return 72;
    case 26:
      return Param(P_TYPE26_LOGO_COLUMNS);
    default:
      return 64;
  }
}

// The most data bytes (x * y) a printer type stores as one logo.
int data_limit(int type) {
  switch (type) {
    case 23:
    case 24:
    case 26:
    case 27:
      return 1944;
    case 11:
      return 155;
    default:
      return 1536;
  }
}

}  // namespace

// --- Logos ---------------------------------------------------------------------------------

void PrintLogo(int dest, int which) {
  if (which == 0 ? (AM_LogoSize.get() == 0 || Option(OPT_NO_HEADER_LOGO))
                 : (AM_LogoOption.get() == 0 || Option(OPT_NO_TRAILER_LOGO)))
    return;
  if (Option(OPT_LOGO_SLIP_ONLY) && dest != DEST_SLIP && dest != 9 && dest != 10) return;
  const int info = GetPrintInfo(dest);
  const int type = info >> 8, port = info & 0xFF;
  switch (type) {
    case 2:
    case 7:
      send(port, {31, 28, 37, static_cast<u8>(which == 1 ? '1' : '0'), 0});
      break;
    case 26:
      send(port, {FS, 'p', 1, 0});
      break;
    case 5:
    case 19:
      if (dest == DEST_SLIP) break;
      [[fallthrough]];
    case 3:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 23:
    case 24:
    case 27:
      send(port, {GS, '/', 0});
      break;
    default:
      break;
  }
}

void ExternalLogoInit(int which) {
  if (which == 1) return;
  const int receipt = GetPrintInfo(DEST_RECEIPT);
  ExLogo(which, receipt >> 8, receipt & 0xFF);
  for (int dest : {14, 15}) {
    const int info = GetPrintInfo(dest);
    if ((info >> 8) != 0 && info != receipt) ExLogo(which, info >> 8, info & 0xFF);
  }
}

// LogoColumns: the byte columns (x) and vertical bytes (y) of the logo of AM_LogoSize
// (1-7) on a printer type; {0, 0} when the type takes no logo or no logo is set.
LogoExtent LogoColumns(int type) {
  const int size = AM_LogoSize.get();
  if (size < 1 || size > 7 || !logo_type(type)) return {};
  const LogoDots dots = PLogoSize[size - 1];
  const int x = std::min<int>(dots.width / 8, column_limit(type));
  int y = dots.height / 8;
  while (y > 0 && x * y > data_limit(type)) --y;
  if (x <= 0 || y <= 0) return {};
  return {x, y};
}

void ExLogo(int which, int type, int port) {
  // No logo (size 0, the factory value) or a size beyond the table downloads nothing.
  const LogoExtent e = LogoColumns(type);
  if (e.x == 0) return;
  LogoSink sink;
  sink.type = type;
  if (port == 0) return;
  if (port >= TCP_PRINTER_PORTS) {
    sink.tcp = true;
    WM_NetPrintSlot.set(static_cast<u8>(port / 10));
    WM_NetPrintTcpSlot.set(static_cast<u8>(port % 10));
    WM_NetPrintCount.set(0);
  } else {
    if (port >= 10 && port / 10 != Param(P_REGISTER)) return;
    sink.port = port % 10;
    if (sink.port == 0 || CheckOnLine(sink.port) == 0) return;
  }

  show(std::string(TmMessage(PROMPT_INIT_LOGO - 1)) + " " + std::to_string(which % 10 + 1));

  // The top y * 8 rows of the bitmap, rows of width / 8 bytes.
  const int row_bytes = PLogoSize[AM_LogoSize.get() - 1].width / 8;
  const int rows = e.y * 8;
  std::vector<u8> bitmap(static_cast<std::size_t>(row_bytes * rows));
  {
    DataOffsetGuard keep;
    DataOffset = FileBaseOf(FILE_LOGO_1 + 1);
    ReadData(bitmap.data(), static_cast<u16>(bitmap.size()));
  }

  sink.put(LF);
  if (type == 26) {
    for (u8 b : {FS, u8('q'), u8(1), static_cast<u8>(e.x), u8(0), static_cast<u8>(e.y), u8(0)})
      sink.put(b);
  } else {
    for (u8 b : {GS, u8('*'), static_cast<u8>(e.x), static_cast<u8>(e.y)}) sink.put(b);
  }
  for (int bx = 0; bx < e.x; ++bx) {
    for (int dc = 0; dc < 8; ++dc) {
      const u8 mask = static_cast<u8>(0x80 >> dc);
      for (int vy = 0; vy < e.y; ++vy) {
        u8 v = 0;
        for (int r = 0; r < 8; ++r)
          if ((bitmap[static_cast<std::size_t>((vy * 8 + r) * row_bytes + bx)] & mask) != 0)
            v = static_cast<u8>(v | (0x80 >> r));
        sink.put(v);
      }
    }
    show(pad_digits(static_cast<u32>(bx % 100), 2));
    J_Controller(0xFFFF, nullptr, nullptr);
  }

  show(std::string(TmMessage(PROMPT_FINISHED - 1)));
  if ((PrinterSelection.get() & PRN_RECEIPT) != 0 && type != 11 && port == Param(P_RECEIPT_PORT)) {
    if (type == 26) {
      for (u8 b : {FS, u8('p'), u8(1), u8(0)}) sink.put(b);
    } else {
      for (u8 b : {GS, u8('/'), u8(0)}) sink.put(b);
    }
  }
  if (sink.tcp) {
    if (!sink.lost && TCP_Logo(type, NET_JOB_OPEN) == 0) sink.lost = true;
    if (sink.lost) {
      show(std::string(TmError(ERR_NETWORK)));
      WM_NetPrintMarker.set(0);
      WM_NetPrintCount.set(0);
    } else {
      TCP_Logo(type, NET_JOB_END);
    }
  }
}

int TCP_Logo(int type, int marker) {
  if (WM_NetPrintSlot.get() != TCP_PRINTER_SLOT) return 0;
  WM_NetPrintMarker.set(static_cast<u8>(marker));
  WM_NetPrintSent.set(0);
  WM_NetPrintRequest.set(1);
  const u16 start = TimerRead();
  while (WM_NetPrintRequest.get() != 0 && static_cast<u16>(TimerRead() - start) < NET_SEND_WAIT_MS)
    CheckBackGround();
  // A request the network layer never took, or a job it closed, is a lost printer slot.
  const bool taken = WM_NetPrintRequest.get() == 0 && WM_NetPrintMarker.get() != 0;
  WM_NetPrintRequest.set(0);
  if (taken && type == 26) {
    const u16 settle = TimerRead();
    while (static_cast<u16>(TimerRead() - settle) < TYPE26_SETTLE_MS) CheckBackGround();
  }
  WM_NetPrintCount.set(0);
  return taken ? 1 : 0;
}

// --- Barcodes ------------------------------------------------------------------------------

char BARCODE_PriceDigit(const char* d) {
  static constexpr int weight[5] = {WEIGHT_5_PLUS, WEIGHT_2_MINUS, WEIGHT_5_MINUS, WEIGHT_5_PLUS,
                                    WEIGHT_2_MINUS};
  int sum = 0;
  for (int i = 0; i < 5; ++i) sum += digit_factor[weight[i] + (d[i] & 0x0F) % 10];
  const int want = (10 - sum % 10) % 10;
  for (int digit = 0; digit < 10; ++digit)
    if (digit_factor[WEIGHT_5_MINUS + digit] == want) return static_cast<char>('0' + digit);
  return '0';
}

char BARCODE__modifyForNegativeAmount(char digit) {
  return digit >= '9' || digit < '0' ? '0' : static_cast<char>(digit + 1);
}

// BarcodeLayout: the prefix digits of the amount barcode that P127 selects, the place of
// its flag digit (raised for a negative amount) and the room left for the amount.
BarcodeLayout BarcodeLayoutOf(int kind_setting, u32 receipt_number, int day) {
  BarcodeLayout l;
  const int p = kind_setting;
  const u32 reg = Param(P_REGISTER) % 10u, store = Param(P_STORE) % 10u;
  if (p == 134) {
    l.prefix = "23" + pad_digits(Param(P_PRICE_CODE_FIRST) % 100u, 2) +
               pad_digits(Param(P_PRICE_CODE_SECOND) % 100u, 2);
    l.flag = 1;
    l.price_digit = true;
  } else if (p >= 130 && p <= 133) {
    u32 n = receipt_number % RECEIPT_NUMBER_ROOM;
    if (n == 0) n = RECEIPT_NUMBER_ROOM;
    l.prefix = std::to_string(p + 850) + std::to_string(reg) + pad_digits(n, 4);
    l.flag = 2;
  } else if (p >= 120 && p <= 129) {
    l.prefix = "2" + std::to_string(p - 120) + pad_digits(static_cast<u32>(day % 100), 2) +
               pad_digits(receipt_number % 1000u, 3);
    l.flag = 1;
  } else if (p >= 1 && p <= 118) {
    const int d = (p > 10 ? p / 10 : p) - 1;
    l.prefix = (d == 10 ? std::string("98") : "2" + std::to_string(d)) + std::to_string(p % 10) +
               std::to_string(store) + std::to_string(reg);
    l.flag = 1;
  }
  // The amount fills the places between the prefix (and the price check digit) and the
  // check digit.
  l.room = BARCODE_DIGITS - 1 - static_cast<int>(l.prefix.size()) - (l.price_digit ? 1 : 0);
  return l;
}

// The 13 digits of an amount barcode: prefix, amount (at most `room` digits, right-aligned)
// and the EAN-13 check digit; the flag digit raised when negative.
std::string AmountBarcode(const BarcodeLayout& l, u32 amount, bool negative) {
  std::string code(BARCODE_DIGITS, '0');
  const std::string value = pad_digits(amount, l.room);
  std::string prefix = l.prefix;
  if (negative && l.flag < static_cast<int>(prefix.size()))
    prefix[static_cast<std::size_t>(l.flag)] =
        BARCODE__modifyForNegativeAmount(prefix[static_cast<std::size_t>(l.flag)]);
  std::string body = prefix;
  if (l.price_digit) body += BARCODE_PriceDigit(value.c_str() + value.size() - 5);
  body += value;
  code.replace(0, body.size(), body);
  for (char& c : code)
    if (c < '0' || c > '9') c = '0';
  code[BARCODE_DIGITS - 1] = CalcDigit(code.c_str(), BARCODE_DIGITS);
  return code;
}

void SendBarcode(int dest, const char* digits, int n) {
  const int info = GetPrintInfo(dest);
  const int type = info >> 8, port = info & 0xFF;
  if (type == 0) return;
  const bool long_code = n == LONG_BARCODE_DIGITS;
  if (type == 20 || type == 25) {
    std::string tags = type == 25 ? "<RL><RC70," : "<NR><RC,70";
    if (type == 25) tags += std::to_string(Param(P_TAG_BARCODE_MODULE) / 10 * 50);
    tags += "><X3><";
    tags += long_code ? "F" : "E";
    tags += type == 25 ? "L9>" : "P9>";
    tags += "<BI>";
    if (long_code) tags += ':';
    tags.append(digits, static_cast<std::size_t>(n));
    if (long_code) tags += ':';
    for (char c : tags) SendPrinter(port, static_cast<u8>(c));
    return;
  }
  const bool internal = internal_port(port);
  const bool narrow = n == 0 || long_code;
  if (internal)
    send(port, {4, 32, 0, 4, GS, 'P', '1', 0, 4});
  else
    send(port, {LF, ESC, 'a', '1'});
  send(port, {GS, 'h', 70});
  if (internal) send(port, {0, 4});
  send(port, {GS, 'H', '2'});
  if (internal)
    send(port, {GS, 'w', static_cast<u8>(narrow ? '0' : '1'), 0, 4});
  else
    send(port, {GS, 'f', '0', GS, 'w', static_cast<u8>(narrow ? 2 : 3)});
  send(port, {GS, 'k', static_cast<u8>(long_code ? 5 : 2)});
  for (int i = 0; i < n; ++i) SendPrinter(port, static_cast<u8>(digits[i]));
  SendPrinter(port, 0);
  if (!internal) send(port, {ESC, 'a', '0'});
}

void PrintBarcode(int kind, u16 sel, const char* number) {
  if ((sel & PRN_RECEIPT) == 0 || Param(P_RECEIPT_TYPE) == 0) return;

  if (number != nullptr) {
    std::string given;
    for (const char* p = number; *p != 0; ++p) given += *p;
    if (kind == 1) {
      // A coupon: its number and amount, then the fixed characters and check digit of its
      // form.
      if (TM_CouponFormat.ptr()[0] == 'E') {
        std::string code(BARCODE_DIGITS, '0');
        const std::size_t n = std::min<std::size_t>(given.size(), BARCODE_DIGITS - 1);
        code.replace(BARCODE_DIGITS - 1 - n, n, given.substr(given.size() - n));
        code[BARCODE_DIGITS - 1] = CalcDigit(code.c_str(), BARCODE_DIGITS);
        SendBarcode(DEST_RECEIPT, code.c_str(), BARCODE_DIGITS);
      } else {
        std::string code(LONG_BARCODE_DIGITS, '0');
        const std::size_t n = std::min<std::size_t>(given.size(), 16);
        code.replace(16 - n, n, given.substr(given.size() - n));
        for (int i = 0; i < 3; ++i) {
          const char c = static_cast<char>(TM_CouponFormat.ptr()[4 + i]);
          code[static_cast<std::size_t>(16 + i)] = c >= '0' && c <= '9' ? c : '0';
        }
        code[LONG_BARCODE_DIGITS - 1] = CalcMod10(code.c_str(), LONG_BARCODE_DIGITS - 1);
        SendBarcode(DEST_RECEIPT, code.c_str(), LONG_BARCODE_DIGITS);
      }
      return;
    }
    // An order or time code: its digits as they are (kind 3, 13 digits), or right-aligned in
    // 12 places with an EAN-13 check digit.
    std::string code(BARCODE_DIGITS, '0');
    const std::size_t room = kind == 3 ? BARCODE_DIGITS : BARCODE_DIGITS - 1;
    const std::size_t n = std::min(given.size(), room);
    code.replace(room - n, n, given.substr(given.size() - n));
    for (char& c : code)
      if (c < '0' || c > '9') c = '0';
    if (kind != 3) code[BARCODE_DIGITS - 1] = CalcDigit(code.c_str(), BARCODE_DIGITS);
    SendBarcode(DEST_RECEIPT, code.c_str(), BARCODE_DIGITS);
    return;
  }

  // The transaction total as a whole number of the smallest unit.
  const int total_at = TBufTotal();
  Bcd total = LoadBcd(WM_SaleTotal);
  if (total_at == 0 || BcdCheckZero(total) == 0) return;
  bool negative = BcdIsNegative(total);
  if (WM_ActiveCorr.get() != 0) negative = !negative;
  u32 amount = BcdDWord(total);

  const u8* head = TBufRecord(0);
  const u32 receipt_number =
      (static_cast<u32>(TRec_HeadNumberHigh.get(head) & ~TREC_HEAD_NOT_PRINTED) << 16) |
      TRec_HeadNumberLow.get(head);
  const int day = TRec_DateTime.ptr(TBufRecord(1))[TD_DAY];
  const BarcodeLayout layout = BarcodeLayoutOf(Param(P_BARCODE), receipt_number, day);

  for (u32 part : BarcodeAmounts(amount, layout.room))
    SendBarcode(DEST_RECEIPT, AmountBarcode(layout, part, negative).c_str(), BARCODE_DIGITS);
}

std::vector<u32> BarcodeAmounts(u32 amount, int room) {
  u32 step = 99999;
  u32 field = 1;
  for (int i = 0; i < room && field <= step; ++i) field *= 10;
  step = std::max<u32>(1, std::min(step, field - 1));
  std::vector<u32> parts;
  while (amount > step) {
    parts.push_back(step);
    amount -= step;
  }
  parts.push_back(amount);
  return parts;
}

// --- QR codes ------------------------------------------------------------------------------

// The text of the receipt's QR code by QrMode (P201): the endorsement record of that number,
// or (100) the header lines, total, date and receipt number. "" when the mode names nothing.
std::string QrCodeText() {
  const int mode = Param(P_QR_CODE);
  std::string text;
  if (mode == QR_TEXT_FROM_HEADER) {
    const bool second = Option(OPT_SALPER2_RECEIPT) && WM_SalPerNo.get() == 2;
    for (int i = 0; i < QR_HEADER_LINES && i < static_cast<int>(AM_LINES_PER_BLOCK); ++i) {
      const u8* line = AmReceiptLine(second ? 2 : 0, i);
      if (line == nullptr || line[0] == 0) break;
      std::string s(reinterpret_cast<const char*>(line),
                    strnlen(reinterpret_cast<const char*>(line), AM_LINE_TEXT));
      const auto first = s.find_first_not_of(' ');
      s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
      if (static_cast<int>(s.size()) < QR_LINE_WIDTH)
        s.insert(0, static_cast<std::size_t>(QR_LINE_WIDTH - static_cast<int>(s.size())) / 2, ' ');
      text += s + "\n";
    }
    TBufTotal();
    Bcd total = LoadBcd(WM_SaleTotal);
    total.b[0] = static_cast<u8>(total.b[0] | WM_Decimals.get());
    std::string line(QR_TOTAL_WIDTH, ' ');
    const std::string_view caption = TmCaption(CAP_TOTAL);
    line.replace(0, std::min<std::size_t>(caption.size(), QR_TOTAL_END),
                 caption.substr(0, QR_TOTAL_END));
    BcdAsci(line.data() + QR_TOTAL_END, total,
            Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED,
            line.data());
    text += line + "\n";
    u8 td[TIMEDATE_SIZE];
    TRec_DateTime.store(TBufRecord(1), td);
    char d[ASCI_DATE_SIZE] = {}, t[ASCI_TIME_SIZE] = {};
    GetAsciDate(d, td, 1);
    text += d;
    if (!Option(OPT_NO_TIME)) {
      GetAsciTime(t, td);
      text += std::string(" ") + t;
    }
    text += "\n";
    const u8* head = TBufRecord(0);
    const u32 number =
        (static_cast<u32>(TRec_HeadNumberHigh.get(head) & ~TREC_HEAD_NOT_PRINTED) << 16) |
        TRec_HeadNumberLow.get(head);
    text += Option(OPT_REGISTER_LETTER) ? static_cast<char>(64 + TRec_HeadRegister.get(head)) : '#';
    text += pad_digits(number, Option(OPT_NUMBER_4_DIGITS) ? 4 : 6) + "\n";
  } else if (mode >= 1 && mode <= EndorseRecordCount()) {
    for (int i = 1; i <= EndorseLineCount(); ++i) {
      std::string line;
      u8 style = 0;
      if (ReadEndorseLine(static_cast<u32>(mode), static_cast<u32>(i), line, style) == 0 ||
          line.empty())
        break;
      text += line + "\n";
    }
  }
  return text;
}

int MakeQRCode(int send_it) {
  // One text is both counted and sent, so the announced length is the length sent.
  const std::string text = QrCodeText();
  if (send_it != 0) {
    const int port = Param(P_RECEIPT_PORT);
    for (char c : text) SendPrinter(port, static_cast<u8>(c));
  }
  return static_cast<int>(text.size());
}

void PrintQRCode(u16 sel, const char* text) {
  if ((sel & PRN_RECEIPT) == 0 || Param(P_RECEIPT_TYPE) == 0) return;
  const int port = Param(P_RECEIPT_PORT);
  if (internal_port(port)) return;
  std::string given;
  if (text != nullptr) given = text;
  const int mode = Param(P_QR_CODE);
  if (text == nullptr && mode != QR_TEXT_FROM_HEADER && (mode < 1 || mode > EndorseRecordCount()))
    return;
  const int length = text != nullptr ? static_cast<int>(given.size()) : MakeQRCode(0);
  if (length == 0) return;
  const int announced = length + 3;
  send(port, {ESC, 'a', '1', GS, '(', 'k', static_cast<u8>(announced & 0xFF),
              static_cast<u8>(announced >> 8), 49, 80, 48});
  if (text != nullptr) {
    for (char c : given) SendPrinter(port, static_cast<u8>(c));
  } else {
    MakeQRCode(1);
  }
  send(port, {GS, '(', 'k', 3, 0, 49, 81, 48, ESC, 'a', '0'});
}

// --- The ticket copy -------------------------------------------------------------------------

void PrintTicketCopy() {
  WM_SlipPage.set(0);
  // A slip form in the slip printer takes the copy (the check sets WM_SlipPage); no form is
  // no fault here, the copy goes to the receipt instead.
  if (Param(P_SLIP_TYPE) != 0 && !(Param(P_RECEIPT_TYPE) != 0 && Option(OPT_COPY_ON_RECEIPT))) {
    CheckPrinters(0, Option(OPT_SLIP_FORCED) ? (PRN_SLIP | PRN_FORCE_SLIP) : PRN_SLIP);
    WM_PaperProblem.set(static_cast<u16>(WM_PaperProblem.get() & ~PRN_SLIP));
  }
  if (WM_SlipPage.get() != 0) {
    PrintTransaction(DEST_SLIP);
    return;
  }
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  if (WM_TicketCopy.get() == 1 && Option(OPT_COPY_INVOICE)) {
    PrintTransaction(DEST_RECEIPT_JOURNAL);
    StoreBinJournal();
  } else {
    PrintReceiptCopy(0);
  }
  WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
}
