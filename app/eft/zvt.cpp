// The German ECR terminal driver (see zvt.h for the frames and the types): EftGermany, the
// payment dialogue, the end-of-day closing, the frames with their acknowledgements and the
// terminal's status texts and receipt lines.
#include "app/eft/zvt.h"

#include <algorithm>
#include <string>

#include "app/core/am.h"
#include "app/core/am_eft.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "app/files/tender.h"
#include "app/output/print.h"

namespace {

constexpr u16 TEXT_SHOW_MS = 500;
constexpr std::size_t HEAD = 3, LONG_HEAD = 5, DISPLAY_WIDTH = 30;
constexpr u8 LONG_LENGTH = 0xFF;

// The length of an APDU from its head: 3 bytes and the length byte's data, or 5 and the
// 16-bit length's; 0 while the head is not complete.
std::size_t apdu_length(const u8* apdu, std::size_t n) {
  if (n < HEAD) return 0;
  if (apdu[2] != LONG_LENGTH) return HEAD + apdu[2];
  if (n < LONG_HEAD) return 0;
  return LONG_HEAD + static_cast<std::size_t>(apdu[3] | apdu[4] << 8);
}

// DLE STX, the APDU, DLE ETX and CRC-16/KERMIT; 3 sends of a frame, each waiting 5000 ms for
// its ACK; 3 tries at a frame of the terminal: 5000 ms for its first byte, 200 ms for every
// other, 200 ms of quiet before a try is asked for again, 100 ms after the ACK or last NAK.
constexpr EftFraming ZVT_FRAMING = {.dle = true,
                                    .check = EftCheck::Crc16Kermit,
                                    .check_start = 0,
                                    .sends = 3,
                                    .ack_ms = 5000,
                                    .tries = 3,
                                    .first_byte_ms = 5000,
                                    .byte_ms = 200,
                                    .quiet_ms = 200,
                                    .pause_ms = 100,
                                    .head = HEAD,
                                    .max_size = ZVT_APDU_MAX,
                                    .length = apdu_length,
                                    .abort_error = ERR_EFT_NOT_ACCEPTED};

constexpr u8 TYPE_EURO_TERMINAL = 1, TYPE_EURO_REGISTER = 5, TYPE_FRANC_TERMINAL = 92,
             TYPE_FRANC_REGISTER = 93;
// The configuration byte of the registration: the terminal prints its receipts, or the
// register does (and learns the terminal's print commands).
constexpr u8 CONFIG_TERMINAL_PRINTS = 0x18, CONFIG_REGISTER_PRINTS = 0x9E;
// The register's own codes in error text 52.
constexpr u16 FAIL_TIMEOUT = 256, FAIL_REFUSED_SEND = 257, FAIL_REFUSED_RECEIVE = 258,
              FAIL_NO_MEMORY = 259, FAIL_BAD_FRAME = 260, FAIL_UNEXPECTED = 261, FAIL_OTHER = 262,
              FAIL_RESULT_255 = 263, FAIL_PRINTER = 265;
constexpr u8 RESULT_ZERO = 254;
// Field 19 of the authorisation, sent for tenders with status bit 7.
constexpr u16 TENDER_FIELD_19 = 0x0080;
constexpr u8 FIELD_19_VALUE = 0x20;
// A style byte of the terminal's receipt: bit 5 double width, bit 4 double height; 129 and
// above cut the paper.
constexpr u8 ATTR_WIDE = 0x20, ATTR_TALL = 0x10, ATTR_CUT = 129;

// The print commands that the register takes when it prints the terminal's receipts.
constexpr u8 ACCEPTED[6][2] = {{0x06, 0xD3}, {0x06, 0x0F}, {0x06, 0x1E},
                               {0x04, 0x0F}, {0x04, 0xFF}, {0x06, 0xD1}};

// The terminal's receipt width (characters) from its last completion; 0: the printer's.
u16 pwidth = 0;
// The terminal's line; after the operator's clear key every wait of the dialogue ends at
// once (until the next dialogue).
EftLine terminal_line(ZVT_FRAMING);
// The type of the running dialogue (who prints the receipt).
u8 dialogue_type = 0;

// The line on the terminal's port (P97).
EftLine& zvt_line() {
  terminal_line.port = Param(P_EFT_PORT);
  return terminal_line;
}

bool zvt_type(u8 type) {
  return type == TYPE_EURO_TERMINAL || type == TYPE_EURO_REGISTER || type == TYPE_FRANC_TERMINAL ||
         type == TYPE_FRANC_REGISTER;
}
bool register_prints(u8 type) {
  return type == TYPE_EURO_REGISTER || type == TYPE_FRANC_REGISTER;
}
bool franc(u8 type) {
  return type >= TYPE_FRANC_TERMINAL;
}

void put_password(std::vector<u8>& apdu) {
  const u32 password = AM_ZvtPassword.get();
  apdu.push_back(static_cast<u8>(password >> 16));
  apdu.push_back(static_cast<u8>(password >> 8));
  apdu.push_back(static_cast<u8>(password));
}

void put_currency(std::vector<u8>& apdu, u8 type) {
  if (franc(type)) {
    apdu.insert(apdu.end(), {0x07, 0x56});
  } else {
    apdu.insert(apdu.end(), {0x09, 0x78});
  }
}

// The length byte of an APDU whose data has been appended after a head of 3 bytes.
std::vector<u8> finish(std::vector<u8> apdu) {
  const std::size_t data = apdu.size() - HEAD;
  if (data < LONG_LENGTH) {
    apdu[2] = static_cast<u8>(data);
  } else {
    apdu[2] = LONG_LENGTH;
    apdu.insert(apdu.begin() + HEAD, {static_cast<u8>(data), static_cast<u8>(data >> 8)});
  }
  return apdu;
}

u8 bcd2(int n) {
  n = std::clamp(n, 0, 99);
  return static_cast<u8>(n / 10 << 4 | n % 10);
}
int from_bcd2(u8 b) {
  return (b >> 4) * 10 + (b & 0x0F);
}

// The data of an APDU and its length (the head of 3 or 5 bytes left out); false for an APDU
// shorter than its head or its length.
bool apdu_data(const std::vector<u8>& apdu, const u8*& data, std::size_t& length) {
  if (apdu.size() < HEAD) return false;
  std::size_t head = HEAD;
  length = apdu[2];
  if (apdu[2] == LONG_LENGTH) {
    if (apdu.size() < LONG_HEAD) return false;
    head = LONG_HEAD;
    length = static_cast<std::size_t>(apdu[3] | apdu[4] << 8);
  }
  if (apdu.size() - head < length) return false;
  data = apdu.data() + head;
  return true;
}

// --- Status texts and receipt lines -----------------------------------------------------------

// The value of `tag` among the objects of [data, data + length); nullptr when none.
const u8* find_tlv(u16 tag, const u8* data, std::size_t length, std::size_t& value_length) {
  value_length = length;
  return RetrieveTLV(tag, value_length, data);
}

// Calls `each(tag, value, length)` for every object of [data, data + length), in order,
// until one runs past the data.
template <typename F>
void each_tlv(const u8* data, std::size_t length, F each) {
  const u8* end = data + length;
  while (data < end) {
    u16 tag = 0xFFFF;
    std::size_t value_length = static_cast<std::size_t>(end - data);
    const u8* value = RetrieveTLV(tag, value_length, data);
    if (value == nullptr) return;
    each(tag, value, value_length);
    data = value + value_length;
  }
}

// 04 FF with a TLV container: the texts of its object 0x24 on the operator display, each
// shown for a while.
void show_texts(const u8* data, std::size_t length) {
  std::size_t n = 0;
  const u8* container = find_tlv(0x06, data + 2, length - 2, n);
  if (container == nullptr) return;
  const u8* texts = find_tlv(0x24, container, n, n);
  if (texts == nullptr) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  each_tlv(texts, n, [](u16 tag, const u8* value, std::size_t len) {
    if (tag != 0x07 || terminal_line.aborted) return;
    const std::string line(reinterpret_cast<const char*>(value), std::min(len, DISPLAY_WIDTH));
    PutsO(line.c_str(), nullptr);
    terminal_line.Hold(TEXT_SHOW_MS);
  });
}

int style_of(u8 attribute) {
  return ((attribute & ATTR_WIDE) != 0 ? 1 : 0) + ((attribute & ATTR_TALL) != 0 ? 2 : 0);
}

// One terminal line in `style` on the receipt printer, wrapped once at the print width (the
// terminal's width when smaller than the printer's).
void print_line(int style, const u8* text, std::size_t length) {
  std::size_t width = static_cast<std::size_t>(GetPrintLength(Param(P_RECEIPT_TYPE), style));
  if (pwidth != 0 && pwidth < width) width = pwidth;
  if (width == 0) return;
  const std::string line(reinterpret_cast<const char*>(text), length);
  PrintLine(DEST_RECEIPT, style, line.substr(0, width).c_str());
  if (line.size() > width) PrintLine(DEST_RECEIPT, style, line.substr(width, width).c_str());
}

// 06 D1: attribute and text of one line.
void print_d1(const u8* data, std::size_t length) {
  EftReceiptGuard guard;
  const u8 attribute = length > 0 ? data[0] : 0;
  print_line(style_of(attribute), length > 0 ? data + 1 : data, length > 0 ? length - 1 : 0);
  if (attribute >= ATTR_CUT) PaperCut(DEST_RECEIPT, 0);
}

// 06 D3: a container 0x06 holding 0x25, whose objects are style bytes (0x09) and lines
// (0x07).
void print_d3(const u8* data, std::size_t length) {
  std::size_t n = 0;
  const u8* container = find_tlv(0x06, data, length, n);
  if (container == nullptr) return;
  const u8* block = find_tlv(0x25, container, n, n);
  if (block == nullptr) return;
  EftReceiptGuard guard;
  int style = 0;
  each_tlv(block, n, [&style](u16 tag, const u8* value, std::size_t len) {
    if (tag == 0x09 && len == 1) {
      if (value[0] >= ATTR_CUT)
        PaperCut(DEST_RECEIPT, 0);
      else
        style = style_of(value[0]);
    } else if (tag == 0x07) {
      print_line(style, value, len);
    }
  });
}

// The completion's fields stepped over by their sizes up to its container, whose object
// 0x12 gives the terminal's receipt width.
void take_width(const u8* data, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    std::size_t size = 0;
    switch (data[at]) {
      case 0x27:
      case 0x19:
        size = 1;
        break;
      case 0x49:
        size = 2;
        break;
      case 0x0C:
      case 0xAA:
        size = 3;
        break;
      case 0x29:
        size = 4;
        break;
      case 0x06: {
        std::size_t n = 0;
        const u8* container = find_tlv(0x06, data + at, length - at, n);
        if (container == nullptr) return;
        const u8* width = find_tlv(0x12, container, n, n);
        if (width != nullptr && n == 1) pwidth = static_cast<u16>(from_bcd2(width[0]));
        return;
      }
      default:
        return;
    }
    at += 1 + size;
  }
}

}  // namespace

// --- Frames ---------------------------------------------------------------------------------

std::vector<u8> ZvtFrame(const u8* apdu, std::size_t length) {
  return terminal_line.Frame(apdu, length);
}

namespace {

// The status bits of a failed exchange.
u16 status_of(EftFrameResult result) {
  switch (result) {
    case EftFrameResult::Done:
      return 0;
    case EftFrameResult::TimedOut:
      return ZVT_TIMEOUT;
    case EftFrameResult::Refused:
      return ZVT_REFUSED;
    case EftFrameResult::BadFrame:
      return ZVT_BAD_FRAME;
  }
  return ZVT_REFUSED;
}

}  // namespace

int ZvtTxMsg(const u8* apdu, std::size_t length, u16& status) {
  status = status_of(zvt_line().Send(apdu, length));
  return status == 0 ? 1 : 0;
}

int ZvtRxMsg(std::vector<u8>& apdu, u16& status) {
  status = status_of(zvt_line().Receive(apdu));
  return status == 0 ? 1 : 0;
}

u16 ZvtMsgDlg(const u8* apdu, std::size_t length, int receives) {
  u16 status = 0;
  // The one buffer of the dialogue: each received frame replaces the one before.
  std::vector<u8> rx;
  if (ZvtTxMsg(apdu, length, status) == 0) return status | ZVT_SENDING;
  if (ZvtRxMsg(rx, status) == 0) return status | ZVT_RECEIVING;
  if (rx.size() < HEAD || (rx[0] != 0x80 && rx[0] != 0x84)) return ZVT_UNEXPECTED;
  if (rx[0] == 0x84) return ZVT_TERMINAL_RESULT | rx[1];
  static constexpr u8 TAKEN[] = {0x80, 0x00, 0x00}, NOT_UNDERSTOOD[] = {0x84, 0x9B, 0x00};
  for (;;) {
    int tries = 0;
    while (ZvtRxMsg(rx, status) == 0) {
      if (status != ZVT_TIMEOUT || ++tries >= receives || terminal_line.aborted)
        return status | ZVT_RECEIVING;
    }
    const u8 cls = rx[0], ins = rx[1];
    const bool known = cls == 0x04 || cls == 0x06;
    if (ZvtTxMsg(known ? TAKEN : NOT_UNDERSTOOD, HEAD, status) == 0) return status | ZVT_SENDING;
    const u8* data = nullptr;
    std::size_t n = 0;
    if (!apdu_data(rx, data, n)) return ZVT_UNEXPECTED;
    if (cls == 0x04 && ins == 0xFF) {
      if (n >= 10 && data[2] == 0x06) show_texts(data, n);
    } else if (cls == 0x04) {
      // status information: nothing to do
    } else if (cls == 0x06 && (ins == 0xD3 || ins == 0xD1)) {
      if (register_prints(dialogue_type)) (ins == 0xD3 ? print_d3 : print_d1)(data, n);
    } else if (cls == 0x06 && ins == 0x1E) {
      return ZVT_TERMINAL_RESULT | (n > 0 ? data[0] : 0);
    } else if (cls == 0x06 && ins == 0x0F) {
      take_width(data, n);
      return 0;
    } else {
      return ZVT_UNEXPECTED;
    }
  }
}

int ZvtErrCode(u16 status) {
  u16 code = 0;
  if ((status & ZVT_TERMINAL_RESULT) != 0)
    code = (status & 0xFF) != 0 ? status & 0xFF : RESULT_ZERO;
  if ((status & ZVT_UNEXPECTED) != 0) code = FAIL_UNEXPECTED;
  if ((status & ZVT_SENDING) != 0) {
    if ((status & ZVT_TIMEOUT) != 0)
      code = FAIL_TIMEOUT;
    else if ((status & ZVT_REFUSED) != 0)
      code = FAIL_REFUSED_SEND;
    else if ((status & ZVT_UNEXPECTED) != 0)
      code = FAIL_UNEXPECTED;
  }
  if ((status & ZVT_RECEIVING) != 0) {
    if ((status & ZVT_NO_MEMORY) != 0)
      code = FAIL_NO_MEMORY;
    else if ((status & ZVT_BAD_FRAME) != 0)
      code = FAIL_BAD_FRAME;
    else if ((status & ZVT_TIMEOUT) != 0)
      code = FAIL_TIMEOUT;
    else if ((status & ZVT_REFUSED) != 0)
      code = FAIL_REFUSED_RECEIVE;
  }
  if (status == 255) code = FAIL_RESULT_255;
  if (status == 264 || status == FAIL_PRINTER) code = status;
  if (status != 0 && code == 0) code = FAIL_OTHER;
  EftWriteCode(code, 3, false);
  return code == 0 ? 1 : 0;
}

const u8* RetrieveTLV(u16& tag, std::size_t& length, const u8* data) {
  std::size_t left = length;
  length = 0;
  const bool any = tag == 0xFFFF;
  while (left > 0 && data != nullptr) {
    if (any && data[0] == 0) return nullptr;
    u16 found = data[0];
    std::size_t used = 1;
    if (data[0] == 0x1F) {
      if (left < 2) return nullptr;
      found = static_cast<u16>(0x1F00 | data[1]);
      used = 2;
    }
    if (used >= left) return nullptr;
    std::size_t size = data[used++];
    if ((size & 0x80) != 0) {
      const std::size_t count = size & 0x7F;
      if (count > sizeof(u32) || left - used < count) return nullptr;
      size = 0;
      for (std::size_t i = 0; i < count; ++i) size = size << 8 | data[used++];
    }
    // An object whose value runs past the data ends the walk.
    if (size > left - used) return nullptr;
    if (any || found == tag) {
      tag = found;
      length = size;
      return data + used;
    }
    data += used + size;
    left -= used + size;
  }
  return nullptr;
}

// --- The payment and the closing ----------------------------------------------------------

std::vector<u8> ZvtRegistration(u8 type) {
  const bool prints = register_prints(type);
  if (prints) {
    const u8 reg = Param(P_REGISTER);
    if (reg == 0 || reg != Param(P_RECEIPT_PORT) / 10) return {};
  }
  std::vector<u8> apdu = {0x06, 0x00, 0x00};
  put_password(apdu);
  apdu.push_back(prints ? CONFIG_REGISTER_PRINTS : CONFIG_TERMINAL_PRINTS);
  put_currency(apdu, type);
  if (franc(type)) apdu.insert(apdu.end(), {0x03, 0x00});
  if (prints) {
    apdu.insert(apdu.end(), {0x06, 0x1D, 0x12, 0x01, bcd2(GetPrintLength(Param(P_RECEIPT_TYPE), 0)),
                             0x26, 0x18});
    for (const auto& command : ACCEPTED)
      apdu.insert(apdu.end(), {0x0A, 0x02, command[0], command[1]});
  }
  return finish(apdu);
}

std::vector<u8> ZvtAuthorisation(u8 type, const Bcd& amount) {
  const bool refund = (amount.b[0] & BCD_SIGN) != 0 || WM_ActiveCorr.get() != 0;
  std::vector<u8> apdu = {0x06, static_cast<u8>(refund ? 0x31 : 0x01), 0x00};
  if (refund) put_password(apdu);
  apdu.insert(apdu.end(),
              {0x04, 0x00, amount.b[5], amount.b[4], amount.b[3], amount.b[2], amount.b[1], 0x49});
  put_currency(apdu, type);
  if ((WM_TenderStatus.get() & TENDER_FIELD_19) != 0)
    apdu.insert(apdu.end(), {0x19, FIELD_19_VALUE});
  return finish(apdu);
}

int ZVT700_Dialog(Bcd* amount) {
  terminal_line.aborted = false;
  dialogue_type = Param(P_EFT_TYPE);
  ZvtErrCode(0);
  const std::vector<u8> registration = ZvtRegistration(dialogue_type);
  if (registration.empty()) return ZvtErrCode(FAIL_PRINTER);
  u16 status = ZvtMsgDlg(registration.data(), registration.size(), 1);
  if (status != 0) return ZvtErrCode(status);
  const std::vector<u8> authorisation = ZvtAuthorisation(dialogue_type, *amount);
  status = ZvtMsgDlg(authorisation.data(), authorisation.size(), 16);
  if (status != 0 && (status & ZVT_TERMINAL_RESULT) == 0) {
    // The terminal is told to give up the payment; a second clear key ends this too.
    static constexpr u8 ABORT[] = {0x06, 0xB0, 0x00};
    terminal_line.aborted = false;
    u16 ignored = 0;
    ZvtTxMsg(ABORT, sizeof ABORT, ignored);
  }
  return ZvtErrCode(status);
}

int EftGermany(Bcd* amount) {
  if (!zvt_type(Param(P_EFT_TYPE)) || amount == nullptr || ZVT700_Dialog(amount) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  return 1;
}

int ZVT700Closing() {
  const u8 type = Param(P_EFT_TYPE);
  if (!zvt_type(type)) return 1;
  const int p = zvt_line().port;
  // Without a terminal port there is no terminal to close (a payment passes likewise).
  if (p < 1 || p > SERIAL_PORTS) return 1;
  InitSerialPort(p, Param(P_COM_PORT + p), 0);
  DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
  terminal_line.aborted = false;
  dialogue_type = type;
  ZvtErrCode(0);
  std::vector<u8> apdu = {0x06, 0x50, 0x03};
  put_password(apdu);
  const u16 status = ZvtMsgDlg(apdu.data(), apdu.size(), 1);
  // A port shared with the PC link is set up for it again.
  if (p == Param(P_COM_PORT)) InitSerialPort(p, Param(P_COM_PORT + p), 1);
  return ZvtErrCode(status);
}
