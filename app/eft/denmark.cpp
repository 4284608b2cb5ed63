// The Danish payment terminals (see denmark.h for the frames): EftDenmark with the terminal-led
// payment dialogue of type 71, its set-up, closing and idle poll, and the simpler protocol of
// type 72.
#include "app/eft/denmark.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/tender.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "common/checksum.h"

namespace {

constexpr u8 SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, FS = 0x1C;
constexpr u8 TYPE_PACKETS = 71, TYPE_FIELDS = 72;
constexpr int MODE_SALE = 0, MODE_SALE_0110 = 3, MODE_POLL = 101, MODE_KEPT = 103;
constexpr u16 RESPONSE = 0x8000;
constexpr std::size_t DRBUF_SIZE = 400, HEAD = 4, CHECK = 2;

// Message codes of type 71.
constexpr u16 SEND_SALE = 0x0005, SEND_REFUND = 0x0006, SEND_KEY_CORRECTION = 0x0004,
              SEND_SPECIAL_1024 = 0x0009, SEND_CLOSE = 0x000E, SEND_SETTING = 0x0012,
              SEND_OPEN_1 = 0x002B, SEND_OPEN_2 = 0x000D, SEND_ABORT = 0x0042,
              SEND_SPECIAL_1027 = 0x0050;
constexpr u16 TERM_DATA_3D = 0x003D, TERM_STATUS = 0x003E, TERM_PRINT = 0x003F,
              TERM_JOURNAL = 0x0040, TERM_DISPLAY = 0x0041, TERM_51 = 0x0051, TERM_53 = 0x0053,
              TERM_54 = 0x0054, TERM_SILENT_61 = 0x0061;
constexpr u16 STATUS_OK = 0, STATUS_UNKNOWN = 0x0034, STATUS_PAPER = 0x0035;
constexpr u16 SPECIAL_PAPER = 0x20, SPECIAL_1024 = 1024, SPECIAL_1027 = 1027;
// The print commands of message 3F.
constexpr u8 PRINT_TEXT = 0, PRINT_START = 1, PRINT_END = 2;
// Outcomes of TermStat: bit 7 ends the payment; 128 approved.
constexpr int OUTCOME_APPROVED = 128, OUTCOME_LAST_REFUSAL = 133;
// Results of Receive_Message.
constexpr int RX_NEW = 0, RX_BAD_CHECK = 1, RX_TOO_LONG = 2, RX_REPEAT = 3, RX_NO_ACK = 0xFD,
              RX_NOTHING = 0xFE, RX_BROKEN = 0xFF, RX_KEY_ENTER = 0x80, RX_KEY_CORRECTION = 0x81,
              RX_KEY_CLEAR = 0x83;
constexpr int ACK_READS = 8, SENDS = 4, RESPONSE_TRIES = 4;
constexpr u16 STEP_MS = 100;
constexpr u16 OPEN_WAIT_S = 10, CLOSE_WAIT_S = 92, LOOP_WAIT_DEFAULT_S = 120;
constexpr u16 TENDER_0110 = 0x0080;  // tender status bit 7: the 0110 field, the ticket's end

// Type 72.
constexpr u16 ENQ_WAIT_MS = 500, ANSWER_READS_DEFAULT = 600;
constexpr std::size_t ANSWER_SIZE = 70, AMOUNT_DIGITS = 8, LEADING_ZEROS_DROPPED = 5;

// The state of the type-71 terminal between calls.
u8 pnum = 0;    // the next packet number sent (0-63)
int rnum = -1;  // the number of the last packet received
int waitforACK = 0;
u16 sent = 0, received = 0;
u16 specstat = 0;  // a pending special state of the terminal
u8 drbuf[DRBUF_SIZE];
u16 length = 0;  // a message received while a send waited for its ACK (0: none)

// Set while an exchange with the type-71 terminal runs. Its waits run the background work,
// where a key of the PC link's remote keyboard may reach a tender key again: that second
// exchange must not start in the middle of the first (it would send with the same packet
// number and take the first one's messages).
int busy = 0;
class Exchange {
 public:
  Exchange() { ++busy; }
  ~Exchange() { --busy; }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
};

int port() {
  return Param(P_EFT_PORT);
}
u16 code_of(const u8* m, std::size_t n) {
  return n >= 2 ? static_cast<u16>(m[0] << 8 | m[1]) : 0;
}
u16 word_at(const u8* m, std::size_t n, std::size_t at) {
  return n >= at + 2 ? static_cast<u16>(m[at] << 8 | m[at + 1]) : 0;
}

void send_bytes(const std::vector<u8>& bytes) {
  for (u8 b : bytes) Send232(port(), b);
}

// The rest of a packet whose SOH came, into `buffer` (capacity `size`); the result codes of
// Receive_Message, the message's length in `n`.
int read_packet(u8* buffer, std::size_t size, u16& n) {
  u8 head[HEAD];
  head[0] = SOH;
  for (std::size_t i = 1; i < HEAD; ++i) {
    const u16 c = ReadPortChar(port(), STEP_MS);
    if (c >= NO_DATA) return RX_BROKEN;
    head[i] = static_cast<u8>(c);
  }
  const std::size_t count = static_cast<std::size_t>(head[2] << 8 | head[3]);
  std::vector<u8> data(count + CHECK);
  for (u8& b : data) {
    const u16 c = ReadPortChar(port(), STEP_MS);
    if (c >= NO_DATA) return RX_BROKEN;
    b = static_cast<u8>(c);
  }
  const u16 check = SAGEM_CheckSum(data.data(), count, SAGEM_CheckSum(head + 1, 3));
  if (check != static_cast<u16>(data[count] << 8 | data[count + 1])) return RX_BAD_CHECK;
  if (count > size) return RX_TOO_LONG;
  Send232(port(), ACK);
  const int number = head[1] & 0x3F;
  if (number == rnum) return RX_REPEAT;
  rnum = number;
  std::memcpy(buffer, data.data(), count);
  n = static_cast<u16>(count);
  received = code_of(buffer, count);
  return RX_NEW;
}

// One key of the operator while a terminal message is awaited, as Receive_Message reports
// it; 0 for a key that means nothing here (it is swallowed).
int key_result() {
  const u16 code = GetKey(1, Getch());
  if (code == CODE_CLEAR) return RX_KEY_CLEAR;
  if (code == CODE_ENTER) return RX_KEY_ENTER;
  if (code == CODE_CORR_FIRST) return RX_KEY_CORRECTION;
  return 0;
}

int Receive_Message(u8* buffer, std::size_t size, u16& n, u16 seconds, bool keys) {
  const int reads = seconds * 10;
  for (int i = 0; i < std::max(reads, 1); ++i) {
    if (keys && KbHit() != 0) {
      const int key = key_result();
      if (key != 0) return key;
    }
    const u16 c = seconds == 0 ? Read232(port(), 0) : ReadPortChar(port(), STEP_MS);
    if (c == SOH) return read_packet(buffer, size, n);
  }
  return RX_NOTHING;
}

// Sends one packet and waits for its ACK; a message the terminal sends meanwhile is received
// into drbuf (its length kept in `length`). 1 when acknowledged.
int Send_Message(const u8* data, u16 n) {
  std::vector<u8> frame = {SOH, pnum, static_cast<u8>(n >> 8), static_cast<u8>(n)};
  frame.insert(frame.end(), data, data + n);
  const u16 check = SAGEM_CheckSum(frame.data() + 1, frame.size() - 1);
  frame.push_back(static_cast<u8>(check >> 8));
  frame.push_back(static_cast<u8>(check));
  sent = code_of(data, n);
  int acked = 0;
  for (waitforACK = SENDS; waitforACK > 0 && acked == 0; --waitforACK) {
    send_bytes(frame);
    for (int r = 0; r < ACK_READS; ++r) {
      const u16 c = ReadPortChar(port(), STEP_MS);
      if (c == ACK) {
        acked = 1;
        break;
      }
      if (c == SOH) {
        u16 got = 0;
        if (read_packet(drbuf, DRBUF_SIZE, got) == RX_NEW) length = got;
      }
    }
  }
  waitforACK = 0;
  pnum = static_cast<u8>((pnum + 1) % 64);
  return acked;
}

void Send_Response(u16 code, u16 status) {
  const u8 m[6] = {static_cast<u8>((code | RESPONSE) >> 8),
                   static_cast<u8>(code),
                   0x00,
                   0x02,
                   static_cast<u8>(status >> 8),
                   static_cast<u8>(status)};
  Send_Message(m, sizeof m);
}

int send_command(u16 code) {
  const u8 m[2] = {static_cast<u8>(code >> 8), static_cast<u8>(code)};
  return Send_Message(m, sizeof m);
}

// Receives up to RESPONSE_TRIES times while the check value is wrong; 1 when a response with
// status 0 or 0x34 came.
int WaitForResponse(u16 seconds) {
  u8 m[DRBUF_SIZE];
  u16 n = 0;
  int r = RX_BAD_CHECK;
  for (int i = 0; i < RESPONSE_TRIES && r == RX_BAD_CHECK; ++i)
    r = Receive_Message(m, sizeof m, n, seconds, false);
  if (r != RX_NEW || (code_of(m, n) & RESPONSE) == 0) return 0;
  const u16 status = word_at(m, n, 4);
  return status == STATUS_OK || status == STATUS_UNKNOWN ? 1 : 0;
}

void send_setting(const char* name, const std::vector<u8>& value) {
  std::vector<u8> m = {static_cast<u8>(SEND_SETTING >> 8), static_cast<u8>(SEND_SETTING), 0x00,
                       static_cast<u8>(std::strlen(name) + 1)};
  m.insert(m.end(), name, name + std::strlen(name));
  m.push_back(0);
  m.push_back(static_cast<u8>(value.size()));
  m.insert(m.end(), value.begin(), value.end());
  Send_Message(m.data(), static_cast<u16>(m.size()));
  if (length != 0) EftDenmark(nullptr, MODE_KEPT);
  WaitForResponse(OPEN_WAIT_S);
}

void InitEFT_Denmark() {
  send_setting("SEND_CARD", {0});
  send_setting("AUTO_PAYMENT", {0});
  send_setting("REC_WIDTH", {static_cast<u8>(GetPrintLength(Param(P_RECEIPT_TYPE), 0))});
  send_setting("REC_MAX", {0x01, 0x88});
  send_setting("JOU_WIDTH", {static_cast<u8>(GetPrintLength(Param(P_JOURNAL_TYPE), 0))});
}

// Prints a terminal text (a 2-byte length, then its lines) that stands in the `available`
// bytes at `text`: on the receipt (destination 0) lines end at LF, on the journal (1) at
// TAB. The text's own length is trusted only as far as the message holds it.
void PrintTerminalData(const u8* text, std::size_t available, int destination) {
  if (available < 2) return;
  std::size_t n = static_cast<std::size_t>(text[0] << 8 | text[1]);
  n = std::min({n, available - 2, DRBUF_SIZE});
  std::string body(reinterpret_cast<const char*>(text + 2), n);
  if (destination == DEST_RECEIPT) {
    if (!body.empty() && body.back() == '\n') body.pop_back();
    EftPrintReceipt(body, 0, false);
    return;
  }
  // Journal lines also go to a text electronic journal, which cuts them to its own length.
  const int width = GetPrintLength(Param(P_JOURNAL_TYPE), 0);
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\t', at);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(at, end - at);
    if (width > 0) PrintLine(DEST_JOURNAL, 0, line.substr(0, width).c_str());
    StoreEJournalLine(line.c_str());
    at = end + 1;
  }
}

// A text of the terminal (2-byte length and text) on the operator display.
void show_text(const u8* text, std::size_t available) {
  if (available < 2) return;
  std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(text[0] << 8 | text[1]), available - 2);
  std::string s(reinterpret_cast<const char*>(text + 2), n);
  std::replace_if(
      s.begin(), s.end(), [](char c) { return c < ' '; }, ' ');
  PutsO(s.substr(0, 30).c_str(), "");
}

int TermStat(u16 status) {
  switch (status) {
    case 1025:
      return 128;
    case 1026:
      return 129;
    case 1030:
      return 130;
    case 28672:
      return 131;
    case 512:
      return 132;
    case 263:
      return 133;
    case SPECIAL_1024:
      specstat = SPECIAL_1024;
      return 1;
    case SPECIAL_1027:
      specstat = SPECIAL_1027;
      return 2;
    default:
      return 0;
  }
}

// A print command of the terminal (message 3F); its answer status.
u16 print_data(const u8* m, u16 n) {
  const u8 keep = WM_ReceiptOn.get();
  WM_ReceiptOn.set(static_cast<u8>(keep | 1));
  if (n > 4) {
    PrinterSelectionGuard selection;
    EftReceiptGuard guard;
    switch (m[4]) {
      case PRINT_START:
        PrinterSelection.set(PRN_RECEIPT);
        StartPrinters(0);
        break;
      case PRINT_TEXT:
        if (n > 6) PrintTerminalData(m + 6, n - 6u, DEST_RECEIPT);
        break;
      case PRINT_END:
        if ((keep & 1) != 0 || (WM_TenderStatus.get() & TENDER_0110) != 0) {
          PrinterSelection.set(PRN_RECEIPT);
          StopPrinters(0);
        }
        break;
      default:
        break;
    }
  }
  WM_ReceiptOn.set(keep);
  if (WM_PaperProblem.get() != 0) {
    specstat = SPECIAL_PAPER;
    return STATUS_PAPER;
  }
  return STATUS_OK;
}

// Handles one message of the terminal in drbuf; the outcome of a status message, else 0.
int handle(u16 n) {
  const u16 code = code_of(drbuf, n);
  if ((code & RESPONSE) != 0) return 0;
  int outcome = 0;
  switch (code) {
    case TERM_PRINT:
      Send_Response(code, print_data(drbuf, n));
      return 0;
    case TERM_STATUS:
      if (n > 6 && PendingError(ErrorNumber.get()) == 0) show_text(drbuf + 6, n - 6u);
      outcome = TermStat(word_at(drbuf, n, 4));
      Send_Response(code, STATUS_OK);
      return outcome;
    case TERM_JOURNAL:
      if (n > 4) PrintTerminalData(drbuf + 4, n - 4u, DEST_JOURNAL);
      Send_Response(code, STATUS_OK);
      return 0;
    case TERM_DISPLAY:
      if (n > 4) show_text(drbuf + 4, n - 4u);
      Send_Response(code, STATUS_OK);
      return 0;
    case TERM_DATA_3D:
    case TERM_51:
    case TERM_53:
    case TERM_54:
      Send_Response(code, STATUS_OK);
      return 0;
    case TERM_SILENT_61:
      return 0;
    default:
      Send_Response(code, STATUS_UNKNOWN);
      return 0;
  }
}

// Handles the message kept while a send waited for its ACK, and any further one that came
// meanwhile; the last outcome.
int handle_kept() {
  int outcome = 0;
  while (length != 0) {
    const u16 n = length;
    length = 0;
    outcome = handle(n);
  }
  return outcome;
}

// The operator's answer to a pending special state: 00 09 (1024) or 00 50 (1027), 00 01 and
// 1 for the clear key, 0 for the enter key.
void answer_special(u8 value) {
  const u16 code = specstat == SPECIAL_1024 ? SEND_SPECIAL_1024 : SEND_SPECIAL_1027;
  const u8 m[5] = {static_cast<u8>(code >> 8), static_cast<u8>(code), 0x00, 0x01, value};
  specstat = 0;
  Send_Message(m, sizeof m);
}

bool special_pending() {
  return specstat == SPECIAL_1024 || specstat == SPECIAL_1027;
}

// The message loop of a payment: the outcome (bit 7 set) or a transport failure (-1).
int message_loop() {
  const u16 wait = Param(P_EFT_WAIT) != 0 ? Param(P_EFT_WAIT) : LOOP_WAIT_DEFAULT_S;
  for (;;) {
    int outcome = handle_kept();
    if ((outcome & 0x80) != 0) return outcome;
    u16 n = 0;
    const int r = Receive_Message(drbuf, DRBUF_SIZE, n, wait, true);
    switch (r) {
      case RX_NEW:
        outcome = handle(n);
        if ((outcome & 0x80) != 0) return outcome;
        break;
      case RX_REPEAT:
        break;
      case RX_KEY_CLEAR:
        if (special_pending())
          answer_special(1);
        else
          send_command(SEND_ABORT);
        break;
      case RX_KEY_ENTER:
        if (special_pending()) answer_special(0);
        break;
      case RX_KEY_CORRECTION:
        send_command(SEND_KEY_CORRECTION);
        break;
      default:
        return -1;
    }
  }
}

bool refund(const Bcd* amount, int mode) {
  bool r = amount != nullptr && BcdIsNegative(*amount);
  if (mode != 0) r = !r;
  if (WM_ActiveCorr.get() != 0) r = !r;
  return r;
}

int payment(Bcd* amount, int mode) {
  const std::size_t n = DanishPaymentMessage(amount, mode, drbuf);
  std::vector<u8> m(drbuf, drbuf + n);
  specstat = 0;
  if (Send_Message(m.data(), static_cast<u16>(n)) == 0 || WaitForResponse(OPEN_WAIT_S) == 0) {
    ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return 0;
  }
  {
    PrinterSelectionGuard selection;
    PrinterSelection.set(PRN_RECEIPT);
    StopPrinters(0);
  }
  const int outcome = message_loop();
  if (outcome == OUTCOME_APPROVED) return 1;
  if (outcome > OUTCOME_APPROVED && outcome <= OUTCOME_LAST_REFUSAL)
    return EftRefused(static_cast<u32>(outcome), 3, false);
  ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

// --- Type 72 --------------------------------------------------------------------------------

void SetCurrencyDan(char out[3]) {
  static constexpr struct {
    const char* letters;
    const char* code;
  } CODES[] = {{"DKK", "208"}, {"SEK", "752"}, {"NOK", "578"},
               {"GBP", "826"}, {"USD", "840"}, {"EUR", "978"}};
  u8 letters[3];
  WM_CurrencyFmt.store(letters);
  std::memcpy(out, "000", 3);
  for (const auto& c : CODES)
    if (std::memcmp(letters, c.letters, 3) == 0) std::memcpy(out, c.code, 3);
}

bool wait_ack(u16 ms) {
  return EftWaitByte(port(), ms, ERR_EFT_NOT_ACCEPTED) == ACK;
}

// Receives one answer frame into `text` (STX .. ETX without them): 1 good, 0 nothing or a
// broken frame, -1 a bad check (answered NAK).
int receive_answer(std::string& text, int reads) {
  u16 c = EFT_TIMED_OUT;
  for (int i = 0; i < reads && c != STX; ++i) c = ReadPortChar(port(), STEP_MS);
  if (c != STX) return 0;
  u16 crc = UpdateDanCrc(0, STX);
  text.clear();
  for (;;) {
    c = ReadPortChar(port(), STEP_MS);
    if (c >= NO_DATA) return 0;
    crc = UpdateDanCrc(crc, static_cast<u8>(c));
    if (c == ETX) break;
    if (text.size() < ANSWER_SIZE) text.push_back(static_cast<char>(c));
  }
  const u16 high = ReadPortChar(port(), STEP_MS), low = ReadPortChar(port(), STEP_MS);
  if (high >= NO_DATA || low >= NO_DATA) return 0;
  if (static_cast<u16>(high << 8 | low) != crc) {
    Send232(port(), NAK);
    return -1;
  }
  Send232(port(), ACK);
  return 1;
}

int Eft_dan2(Bcd* amount) {
  std::vector<std::string> fields;
  const u8 lock = LockPosition.get();
  if (lock == LOCK_R || lock == LOCK_M) {
    const bool negative = amount != nullptr && BcdIsNegative(*amount);
    char currency[3];
    SetCurrencyDan(currency);
    char digits[17] = {};
    BcdAsciLen(digits, amount != nullptr ? *amount : Bcd{}, AMOUNT_DIGITS / 2);
    std::string value(digits, AMOUNT_DIGITS);
    const std::size_t zeros = std::min(value.find_first_not_of('0'), LEADING_ZEROS_DROPPED);
    fields = {negative ? "2" : "1", std::string(currency, 3), "00", value.substr(zeros)};
  } else if (lock == LOCK_Z) {
    fields = {"9"};
  } else {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  while (Read232(port(), 0) < NO_DATA) {
  }
  Send232(port(), ENQ);
  if (!wait_ack(ENQ_WAIT_MS)) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  std::vector<u8> frame = {STX};
  for (const std::string& f : fields) {
    frame.push_back(FS);
    frame.insert(frame.end(), f.begin(), f.end());
    frame.push_back(FS);
  }
  frame.push_back(ETX);
  u16 crc = 0;
  for (u8 b : frame) crc = UpdateDanCrc(crc, b);
  frame.push_back(static_cast<u8>(crc >> 8));
  frame.push_back(static_cast<u8>(crc));
  send_bytes(frame);
  if (!wait_ack(ENQ_WAIT_MS)) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  const int reads = Param(P_EFT_WAIT) != 0 ? Param(P_EFT_WAIT) * 10 : ANSWER_READS_DEFAULT;
  for (;;) {
    std::string text;
    if (receive_answer(text, reads) != 1 || text.size() < 3) {
      ErrorNumber.set(ERR_EFT_COMM);
      return 0;
    }
    const char result = text[text.size() - 2];
    if (result == '0') return 1;
    if (result == '1') {
      ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
      return 0;
    }
    if (result != '3') {
      ErrorNumber.set(ERR_EFT_COMM);
      return 0;
    }
    // Shown, not left pending: the payment goes on and may still be approved.
    DisplayMessage(ERR_RECEIPT_PAPER, 0);
  }
}

}  // namespace

u16 SAGEM_CheckSum(const u8* data, std::size_t n, u16 crc) {
  return CRC16_BUYPASS.more(crc, data, n);
}

u16 UpdateDanCrc(u16 crc, u8 byte) {
  return CRC16_XMODEM.more(crc, byte);
}

std::size_t DanishPaymentMessage(const Bcd* amount, int mode, u8* out) {
  const u16 code = refund(amount, mode) ? SEND_REFUND : SEND_SALE;
  std::vector<u8> m = {static_cast<u8>(code >> 8), static_cast<u8>(code)};
  auto field = [&m](const std::string& s) {
    m.push_back(static_cast<u8>(s.size() >> 8));
    m.push_back(static_cast<u8>(s.size()));
    m.insert(m.end(), s.begin(), s.end());
  };
  u8 letters[3];
  WM_CurrencyFmt.store(letters);
  field(std::string(reinterpret_cast<const char*>(letters), 3));
  field(std::string(1, static_cast<char>('0' + WM_Decimals.get() % 10)));
  const bool flag =
      mode == MODE_SALE_0110 || (mode == MODE_SALE && (WM_TenderStatus.get() & TENDER_0110) != 0);
  field(flag ? "0110" : "DDDD");
  char digits[17] = {};
  BcdAsciLen(digits, amount != nullptr ? *amount : Bcd{}, 8);
  std::string value(digits, 16);
  const std::size_t first = value.find_first_not_of('0');
  field(first == std::string::npos ? "0" : value.substr(first));
  std::memcpy(out, m.data(), m.size());
  return m.size();
}

int EftDenmark(Bcd* amount, int mode) {
  const u8 type = Param(P_EFT_TYPE);
  if (type == TYPE_FIELDS) return mode > 100 ? 0 : Eft_dan2(amount);
  if (type != TYPE_PACKETS) {
    if (mode > 100) return 0;
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (busy != 0 && mode != MODE_KEPT) {
    // A payment asked for from inside a running exchange is refused; a poll waits.
    if (mode > 100) return 0;
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  if (mode == MODE_POLL || mode == MODE_KEPT) {
    Exchange exchange;
    if (mode == MODE_KEPT) handle_kept();
    u16 n = 0;
    if (Receive_Message(drbuf, DRBUF_SIZE, n, 0, false) == RX_NEW) {
      handle(n);
      handle_kept();
    }
    return 0;
  }
  if (mode != MODE_SALE && mode != MODE_SALE_0110) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  Exchange exchange;
  return payment(amount, mode);
}

void OpenDanskEFT() {
  if (Param(P_EFT_TYPE) != TYPE_PACKETS || busy != 0) return;
  Exchange exchange;
  while (ReadPortChar(port(), STEP_MS) < NO_DATA) {
  }
  InitEFT_Denmark();
  for (u16 code : {SEND_OPEN_1, SEND_OPEN_2, SEND_ABORT}) {
    send_command(code);
    if (length != 0) EftDenmark(nullptr, MODE_KEPT);
    WaitForResponse(OPEN_WAIT_S);
  }
}

void CloseDanskEFT() {
  if (Param(P_EFT_TYPE) != TYPE_PACKETS || busy != 0) return;
  Exchange exchange;
  send_command(SEND_CLOSE);
  if (length != 0) EftDenmark(nullptr, MODE_KEPT);
  WaitForResponse(CLOSE_WAIT_S);
}
