// The PIN pad of the US types on the terminal port (see usa.h): it reads the card of type
// 103 and takes the PIN of debit cards, which it hands back as a key serial number and an
// encrypted PIN block for the payment client.
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/eft/usa.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15, FS = 0x1C, SUB = 0x1A;
constexpr int SENDS = 3, FRAME_TRIES = 3;
constexpr u16 ACK_MS = 1500, BYTE_MS = 1000;
constexpr std::size_t PIN_BLOCK = 16, KSN = 16;

// The pad's frames: STX, the text, ETX, the LRC of the text and ETX; the rest of the
// framing is not used here (the pad's own send and receive rules follow).
constexpr EftFraming PAD_FRAMING{false,   EftCheck::Lrc,
                                 0,       SENDS,
                                 ACK_MS,  FRAME_TRIES,
                                 0,       BYTE_MS,
                                 0,       0,
                                 0,       US_BUFFER_SIZE,
                                 nullptr, ERR_EFT_NOT_ACCEPTED};

int port() {
  return Param(P_EFT_PORT);
}

int fail(u16 error) {
  ErrorNumber.set(error);
  return 0;
}

// How the wait for the pad's frame ended.
enum class Wait { Frame, Stopped };

// The wait for the start of the pad's answer: it has no limit of its own, the keys end it
// (mode 3, the card read: any key, error 1, so that the card can be keyed; other modes: the
// clear key, error 52), and so does the pad's EOT (mode 3: error 9).
Wait wait_for_start(int mode) {
  for (;;) {
    while (KbHit() != 0) {
      const u16 code = GetKey(0, Getch());
      if (mode == 3) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return Wait::Stopped;
      }
      if (code == CODE_CLEAR) {
        ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
        return Wait::Stopped;
      }
    }
    const u16 c = ReadPortChar(port(), EFT_READ_STEP_MS);
    if (c >= NO_DATA) continue;
    if (c == STX) return Wait::Frame;
    if (c == EOT) {
      if (mode == 3) ErrorNumber.set(ERR_USER_BREAK);
      return Wait::Stopped;
    }
  }
}

// The rest of a frame after its STX into `text`: whether it came whole (ETX within the
// buffer's room, each byte within BYTE_MS) with a good LRC.
bool read_frame(std::string& text) {
  text.clear();
  const int p = port();
  for (;;) {
    const u16 c = ReadPortChar(p, BYTE_MS);
    if (c >= NO_DATA) return false;
    if (c == ETX) break;
    if (text.size() >= US_BUFFER_SIZE) return false;
    text += static_cast<char>(c);
  }
  const u16 lrc = ReadPortChar(p, BYTE_MS);
  const EftLine line(PAD_FRAMING);
  const std::vector<u8> frame = line.Frame(reinterpret_cast<const u8*>(text.data()), text.size());
  return lrc < NO_DATA && lrc == frame.back();
}

// The pad's answer frame to modes 0 and 3: ACK for a good one, NAK for a broken one, which
// is then awaited again; the third broken one is answered EOT (no repeat is asked for that
// nobody would read). Whether a frame came (in `text`).
bool receive(int mode, std::string& text) {
  for (int tries = 1;; ++tries) {
    if (wait_for_start(mode) == Wait::Stopped) return false;
    if (read_frame(text)) {
      Send232(port(), ACK);
      return true;
    }
    if (tries == FRAME_TRIES) break;
    Send232(port(), NAK);
  }
  Send232(port(), EOT);
  return false;
}

// A PIN answer: the PIN block (its last 16 characters) and the key serial number before it
// into the record. 0 when the answer is not one.
int take_pin(const std::string& text) {
  const bool own = Param(P_EFT_TYPE) == 103;
  const bool fits = own ? text.size() >= 24 && text.compare(0, 2, "73") == 0 && text[2] == '.'
                        : text.size() >= 19 && text.compare(0, 2, "71") == 0 && text[2] == '0';
  if (!fits) return 0;
  const std::size_t block = text.size() - PIN_BLOCK;
  const std::size_t from = text.size() > (own ? 40u : 35u) ? block - KSN : own ? 8 : 3;
  std::snprintf(dtt.ref, sizeof dtt.ref, "%s", text.substr(block).c_str());
  std::snprintf(dtt.auth, sizeof dtt.auth, "%s", text.substr(from, block - from).c_str());
  return 1;
}

// The text of the pending error as the pad shows it.
std::string error_text(u16 error) {
  std::string text(TmError(error));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int Verifone_Txd(const std::string& text) {
  const EftLine line(PAD_FRAMING);
  const std::vector<u8> frame = line.Frame(reinterpret_cast<const u8*>(text.data()), text.size());
  const int p = port();
  for (int n = 0; n < SENDS; ++n) {
    for (u8 b : frame) Send232(p, b);
    const u16 c = ReadPortChar(p, ACK_MS);
    if (c == ACK) return 1;
    if (c == EOT) return 2;
    // A NAK, or nothing within the wait, sends the frame again; anything else ends it.
    if (c != NAK && c < NO_DATA) break;
  }
  return fail(ERR_EFT_COMM);
}

int Verifone_Pin(int mode, const Bcd* amount) {
  const int p = port();
  if (p < 1 || p > 9) return mode == 2 ? 0 : fail(ERR_INVALID_FUNCTION);
  switch (mode) {
    case 0: {
      const Bcd zero{};
      const std::string request = "700" + DtcCardNumber() + static_cast<char>(FS) + "D" +
                                  FormatAmount2ASCII(amount != nullptr ? *amount : zero);
      if (Verifone_Txd(request) != 1) return 0;
      break;
    }
    case 1:
      return Verifone_Txd("Q2") != 0 ? 1 : 0;
    case 2:
      if (dtt.card_class != US_CLASS_DEBIT && Param(P_EFT_TYPE) != 103) return 0;
      dtt.card_class = 0;
      return Verifone_Txd("72") != 0 ? 1 : 0;
    case 3:
      if (Verifone_Txd("Q1") != 1) return 0;
      break;
    case 4: {
      const u16 error = PendingError(ErrorNumber.get());
      if (Verifone_Txd("72") == 0) return 0;
      if (error == ERR_USER_BREAK || error == ERR_EFT_NOT_ACCEPTED)
        return Verifone_Txd("Z2" + std::string(1, static_cast<char>(SUB)) + error_text(error)) != 0
                   ? 1
                   : 0;
      return 1;
    }
    default:
      return fail(ERR_INVALID_FUNCTION);
  }
  std::string text;
  if (!receive(mode, text)) return 0;
  if (mode == 0 && take_pin(text) == 0) return 0;
  if (mode == 3 && text.compare(0, 3, "81.") != 0) return 0;
  DtcSetAnswer(reinterpret_cast<const u8*>(text.data()), static_cast<int>(text.size()));
  return static_cast<int>(text.size());
}
