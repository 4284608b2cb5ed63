// The BA payment terminals (see norway.h for the frames): the request, the frames both ways
// with their acknowledgements, the terminal's display and receipt texts, its identification
// request, and the result.
#include "app/eft/norway.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/output/print.h"

namespace {

constexpr u8 DLE = 0x10, STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15, FS = 0x1C,
             SO = 0x0E, SI = 0x0F, FF = 0x0C;
constexpr u8 TYPE_NO_RECEIPT = 22, TYPE_IDENTIFIES = 24, TYPE_AUTHORISATION = 73,
             TYPE_NO_MODE_2 = 82;
constexpr int MODE_PAYMENT = 0, MODE_SECOND = 2, DEBIT_MODES = 100;
constexpr u16 TENDER_AUTHORISATION = 0x0080;  // tender option bit 7: an authorisation code
constexpr std::size_t AUTH_MAX = 6;
constexpr char AUTH_PROMPT[] = "Authorisation";
// Frames: the LRC covers DLE and ETX besides the text; a frame goes out at most 4 times,
// each waiting 1000 ms for its ACK.
constexpr EftFraming BA_FRAMING{
    true,    EftCheck::Lrc,       DLE, 4, 1000, 1, 0, 0, 0, 0, 0, BA_MESSAGE_MAX,
    nullptr, ERR_EFT_NOT_ACCEPTED};
constexpr int SENDS = 4;
constexpr u16 ACK_WAIT_MS = 1000, READ_MS = 150, REPEAT_WAIT_MS = 1500, NEXT_FRAME_MS = 2000;
// 400 reads of 150 ms without a frame: 60 s.
constexpr int EMPTY_READS = 400;
// Frames in a row with a wrong LRC before the terminal counts as lost.
constexpr int BAD_FRAMES = 3;
constexpr char ANSWER[] = "[00]";
constexpr char CANCEL_FUNCTION = 0x12;

// The state of one run of EftNorway.
bool cancel_sent = false;
int bad_frames = 0;

int BA_Txd(int port, const std::string& text);

// The clerk number as the requests carry it: 5 digits, the first '0'.
std::string clerk_digits() {
  char d[6] = {};
  DWordToAsciZero(d, WM_ClerkNo.get(), 5);
  d[0] = '0';
  return d;
}

std::string digits8(const Bcd* a) {
  char d[8];
  BcdAsciLen(d, a != nullptr ? *a : ZERO, 4);
  return std::string(d, 8);
}

// One byte of the frame after its DLE STX, in `ms` at most: 0-255 or NO_DATA.
u16 next_byte(int port, u16 ms) {
  return ReadPortChar(port, ms);
}

// The rest of a frame whose DLE came: 1 good (its text in `m`, acknowledged), 0 a wrong LRC
// (refused with NAK), -1 broken off (nothing answered). `m` changes only with a good frame.
int receive_frame(int port, std::vector<u8>& out) {
  if (next_byte(port, READ_MS) != STX) return -1;
  std::vector<u8> m;
  u8 lrc = 0;
  for (;;) {
    u16 c = next_byte(port, READ_MS);
    if (c >= NO_DATA) return -1;
    if (c == DLE) {
      c = next_byte(port, READ_MS);
      if (c == ETX) break;
      if (c != DLE) return -1;
    }
    lrc ^= static_cast<u8>(c);
    if (m.size() < BA_MESSAGE_MAX) m.push_back(static_cast<u8>(c));
  }
  const u16 check = next_byte(port, READ_MS);
  if (check != static_cast<u8>(lrc ^ ETX ^ DLE)) {
    Send232(port, NAK);
    return 0;
  }
  Send232(port, ACK);
  out = std::move(m);
  return 1;
}

// Receives the terminal's next message into `m`. Reads of 150 ms until a DLE comes; the clear
// key meanwhile sends the cancel once and starts the wait again, other keys are dropped.
// A good frame is taken with ACK; a DLE within 2000 ms then starts the next frame, received
// into `m` in its place. A wrong LRC is refused with NAK and its repeat awaited 1500 ms; the
// third wrong frame in a row ends the wait. 1 received; 0 after 400 reads without a frame
// (60 s) or after the wrong frames.
int BA_Rxd(int port, std::vector<u8>& m) {
  int empty = 0;
  bool received = false;
  u16 c = NO_DATA;
  for (;;) {
    if (c != DLE) {
      c = next_byte(port, READ_MS);
      if (c != DLE) {
        for (int n = 0; n < KEY_BUFFER_SIZE && KbHit() != 0; ++n) {
          if (GetKey(0, Getch()) == CODE_CLEAR && !cancel_sent) {
            cancel_sent = true;
            BA_Txd(port, BaAdminRequest(CANCEL_FUNCTION));
            empty = 0;
          }
        }
        if (++empty >= EMPTY_READS) return received ? 1 : 0;
        continue;
      }
    }
    const int got = receive_frame(port, m);
    c = NO_DATA;
    if (got == 0) {
      if (++bad_frames >= BAD_FRAMES) return 0;
      c = next_byte(port, REPEAT_WAIT_MS);
      continue;
    }
    if (got < 0) continue;
    bad_frames = 0;
    received = true;
    c = next_byte(port, NEXT_FRAME_MS);
    if (c != DLE) return 1;
  }
}

// Sends `text` framed and waits 1000 ms for the ACK, up to 4 times; after the ACK, EOT. 1
// taken, 0 not.
int BA_Txd(int port, const std::string& text) {
  const std::vector<u8> frame = BaFrame(text);
  for (int n = 0; n < SENDS; ++n) {
    for (u8 b : frame) Send232(port, b);
    if (ReadPortChar(port, ACK_WAIT_MS) == ACK) {
      Send232(port, EOT);
      return 1;
    }
  }
  return 0;
}

// Prints a receipt text on the outputs of PrinterSelection, line by line (LF ends a line);
// NUL or FF ends the text; SO FF ends it with the full cut of the receipt, SI FF with the
// other cut; SO or SI without FF print as blanks.
void BA_Print(const std::string& text) {
  const u16 outputs = PrinterSelection.get();
  std::string line;
  auto flush = [&] {
    PrinterSelection.set(outputs);
    OutPutStr(line.c_str());
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == 0 || ch == static_cast<char>(FF)) break;
    if (ch == static_cast<char>(SO) || ch == static_cast<char>(SI)) {
      if (i + 1 < text.size() && text[i + 1] == static_cast<char>(FF)) {
        if (!line.empty()) flush();
        PaperCut(DEST_RECEIPT, ch == static_cast<char>(SO) ? 0 : 1);
        PrinterSelection.set(outputs);
        return;
      }
      line += ' ';
    } else if (ch == '\n') {
      flush();
    } else if (ch != '\r') {
      line += ch;
    }
  }
  if (!line.empty()) flush();
  PrinterSelection.set(outputs);
}

std::string text_from(const std::vector<u8>& m, std::size_t at) {
  return at < m.size() ? std::string(m.begin() + static_cast<long>(at), m.end()) : std::string();
}

// Handles one message of the terminal and answers it. 0 when it was the result (approved, or
// error 52), 1 to go on; a failed answer sets error 51.
int BA_Process(int port, const std::vector<u8>& m) {
  PrinterSelectionGuard keep;
  const u8 kind = m.empty() ? 0 : m[0];
  std::string answer = ANSWER;
  int result = 1;
  switch (kind) {
    case 'A': {
      std::string shown = text_from(m, 4);
      std::replace_if(
          shown.begin(), shown.end(), [](char ch) { return static_cast<u8>(ch) < ' '; }, ' ');
      if (m.size() > 1 && m[1] == '0') PutsO(shown.substr(0, 30).c_str(), "");
      if (m.size() > 1 && m[1] == '1' && Param(P_CUST_DISPLAY) != 0) PutsC(shown.c_str());
      break;
    }
    case 'B': {
      const u8 where = m.size() > 2 ? m[2] : 0;
      const u16 outputs = where == ' '   ? PRN_RECEIPT
                          : where == '!' ? static_cast<u16>(PRN_JOURNAL | PRN_EJOURNAL)
                          : where == '"'
                              ? static_cast<u16>(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL)
                              : 0;
      if (outputs != 0) {
        std::string text = text_from(m, 4);
        BA_CodeStr(text);
        EftReceiptGuard guard;
        PrinterSelection.set(outputs);
        BA_Print(text);
      }
      break;
    }
    case 'D':
      if (!(m.size() >= 3 && m[1] == ' ' && m[2] >= 0x20 && m[2] <= 0x2F))
        ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
      result = 0;
      break;
    case '`':
      answer = BaDevice();
      break;
    case 'b':
    case '[':
      return 1;
    default:
      break;
  }
  if (BA_Txd(port, answer) == 0) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  return result;
}

// Receives and handles the terminal's messages until its result; on type 22 in a payment
// its receipt texts are passed over. 1 at the result; 0 with error 51 when none came.
int serve_until_result(int port, bool skip_receipts) {
  std::vector<u8> m;
  for (;;) {
    if (BA_Rxd(port, m) == 0) {
      ErrorNumber.set(ERR_EFT_COMM);
      return 0;
    }
    if (skip_receipts && !m.empty() && m[0] == 'B') {
      if (BA_Txd(port, ANSWER) == 0) {
        ErrorNumber.set(ERR_EFT_COMM);
        return 0;
      }
      continue;
    }
    if (BA_Process(port, m) == 0) return 1;
  }
}

// The authorisation code typed at the prompt: 1 with the code in `auth`; 0 when the prompt
// was refused, or with error 1 for an entry that is not a number of at most 6 digits.
int authorisation_code(std::string& auth) {
  if (WaitConfirmation(1, CODE_ENTER, AUTH_PROMPT, nullptr) == 0) return 0;
  const std::size_t n = WM_EntryLen.get();
  if (WM_EntryAlpha.get() != 0 || n > AUTH_MAX) {
    ClearEntry();
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  auth.assign(reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - n), n);
  ClearEntry();
  DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
  return 1;
}

}  // namespace

std::vector<u8> BaFrame(const std::string& text) {
  const EftLine line(BA_FRAMING);
  return line.Frame(reinterpret_cast<const u8*>(text.data()), text.size());
}

std::string BaPaymentRequest(char code, const Bcd* amount, const Bcd* due,
                             const std::string& auth) {
  std::string r(BA_REQUEST_FIELD, ' ');
  r[0] = 'Q';
  std::fill(r.begin() + 1, r.begin() + 20, '0');
  r.replace(20, 5, clerk_digits());
  r[25] = '0';
  r[26] = code;
  r.replace(27, 3, "000");
  r.replace(30, 8, digits8(amount));
  r[38] = '0';
  if (code == '3') {
    r.replace(39, 3, "000");
    r.replace(42, 8, digits8(due));
  }
  r[50] = '0';
  if (code == '@' && !auth.empty()) {
    r += std::string(3, static_cast<char>(FS));
    r += auth.substr(0, AUTH_MAX);
  }
  return r;
}

std::string BaAdminRequest(u8 function) {
  std::string r(20, '0');
  r[0] = 'S';
  r += clerk_digits();
  char f[3] = {};
  HexToAsci(f, function);
  r += std::string(f, 2);
  r += static_cast<char>(FS);
  return r;
}

std::string BaDevice() {
  std::string d = "aNRV YMT SERIES  YT8800X5    X.XX YY.MM.DD 24101   ";
  const std::string release(Release);
  auto from_release = [&](std::size_t at, std::size_t from) {
    for (std::size_t i = 0; i < 2 && from + i < release.size(); ++i) d[at + i] = release[from + i];
  };
  from_release(23, 0);
  from_release(34, 2);
  from_release(37, 4);
  from_release(40, 6);
  int width = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
  if (Param(P_JOURNAL_TYPE) != 0) {
    const int journal = GetPrintLength(Param(P_JOURNAL_TYPE), 0);
    if (journal > 0 && journal < width) width = journal;
  }
  char w[3] = {};
  DWordToAsciZero(w, static_cast<u32>(std::clamp(width, 0, 99)), 2);
  d.replace(43, 2, w);
  d.replace(45, 2, "30");
  d[50] = '1';
  return d;
}

void BA_CodeStr(std::string& text) {
  static constexpr struct {
    char from;
    u8 to;
  } NATIONAL[] = {{'[', 198}, {'\\', 216}, {']', 197}, {'{', 230}, {'|', 248}, {'}', 229}};
  for (char& ch : text)
    for (const auto& n : NATIONAL)
      if (ch == n.from) ch = static_cast<char>(n.to);
}

// A payment (mode 0), the second transaction kind (mode 2) or an administration function
// (other modes; the function number in the amount's lowest BCD byte) on the terminal of type
// P96 on port P97, or with a mode above 99 on the debit device (P136, P137). 1 when no error
// is set at the end; 0 with error 6 (mode 2 on type 82), 50 (a refund or cash back the type
// cannot take), 1 (an authorisation code that is no number of up to 6 digits), 51 (the
// terminal lost) or 52 (refused).
int EftNorway(int mode, Bcd* amount, Bcd* due) {
  const bool debit = mode >= DEBIT_MODES;
  mode %= DEBIT_MODES;
  const u8 type = Param(debit ? P_DEBIT_TYPE : P_EFT_TYPE);
  const int port = Param(debit ? P_DEBIT_PORT : P_EFT_PORT);
  cancel_sent = false;
  bad_frames = 0;
  if (type == TYPE_NO_MODE_2 && mode == MODE_SECOND) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const bool payment = mode == MODE_PAYMENT || mode == MODE_SECOND;
  if (!payment && type == TYPE_IDENTIFIES) {
    // The terminal learns the register first; what it answers does not count.
    if (BA_Txd(port, BaDevice()) != 0) serve_until_result(port, false);
    ErrorNumber.set(0);
  }
  std::string request;
  if (!payment) {
    request = BaAdminRequest(amount != nullptr ? amount->b[1] : 0);
  } else {
    const bool refund = (amount != nullptr && BcdIsNegative(*amount)) || WM_ActiveCorr.get() != 0;
    char code = '0';
    std::string auth;
    if (mode == MODE_SECOND) {
      code = refund ? '9' : '8';
    } else if (type == TYPE_AUTHORISATION && (WM_TenderStatus.get() & TENDER_AUTHORISATION) != 0) {
      if (refund) {
        ErrorNumber.set(ERR_NEGATIVE);
        return 0;
      }
      code = '@';
      if (authorisation_code(auth) == 0) return 0;
    } else if (refund) {
      if (type == TYPE_NO_MODE_2) {
        ErrorNumber.set(ERR_NEGATIVE);
        return 0;
      }
      code = type == TYPE_AUTHORISATION ? '1' : '2';
    } else if (amount != nullptr && due != nullptr && BcdCompare(*amount, *due) > 0) {
      if (BcdIsNegative(*due)) {
        ErrorNumber.set(ERR_NEGATIVE);
        return 0;
      }
      code = '3';
    }
    request = BaPaymentRequest(code, amount, due, auth);
  }
  const bool receipt_on = (WM_ReceiptOn.get() & 1) != 0;
  const bool own_type = type == 23 || type == TYPE_IDENTIFIES || type == TYPE_AUTHORISATION;
  const bool ticket = !(payment && !own_type && (type == TYPE_NO_RECEIPT || !receipt_on));
  const int kind = payment ? 0 : 1;
  if (ticket && StartEftTicket(kind) == 0) return 0;
  if (BA_Txd(port, request) == 0) {
    ErrorNumber.set(ERR_EFT_COMM);
  } else {
    serve_until_result(port, payment && type == TYPE_NO_RECEIPT);
  }
  if (!payment && ErrorNumber.get() == ERR_EFT_NOT_ACCEPTED) ErrorNumber.set(0);
  // A ticket started is ended: the start turned the receipt on for it.
  if (ticket) EndEftTicket(kind);
  return ErrorNumber.get() == 0 ? 1 : 0;
}
