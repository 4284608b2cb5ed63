// The card check before a sale's first item (option 450) and the loyalty card reader.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/cardtable.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/files/salper.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_VCOMMAND = 54;
constexpr int JE_READ_CARD = 100;
// The loyalty exchange.
constexpr std::size_t REQUEST_SIZE = 16, TOTAL_DIGITS = 8, ANSWER_MAX = 32;
constexpr int SENDS = 3, TRIES = 3;
constexpr u16 DRAIN_MS = 50, ACK_MS = 200, ANSWER_BYTE_MS = 1000, CHECK_MS = 200;
constexpr int DRAIN_MAX = 4096;

bool card_device(u8 type, u8 port, std::initializer_list<u8> types) {
  return port >= 1 && port <= SERIAL_PORTS &&
         std::find(types.begin(), types.end(), type) != types.end();
}

// Sends the request framed and waits for its ACK; a NAK sends it again. false when no ACK
// came after the last send or something else answered.
bool send_request(int port, const std::array<u8, REQUEST_SIZE>& request) {
  for (int send = 0; send < SENDS; ++send) {
    Send232(port, STX);
    for (u8 c : request) Send232(port, c);
    Send232(port, ETX);
    Send232(port, XorOf(request.data(), request.size()));
    const u16 answer = ReadPortChar(port, ACK_MS);
    if (answer == ACK) return true;
    if (answer != NAK) return false;
  }
  return false;
}

// One try at the reader's answer: STX starts (and starts again) the text, which ends at ETX
// and is followed by its check, the XOR of STX and the text. false on a time-out, a text
// longer than `answer` holds, or a wrong check.
bool receive_once(int port, std::array<u8, ANSWER_MAX>& answer, std::size_t& n) {
  bool started = false;
  n = 0;
  for (;;) {
    const u16 c = ReadPortChar(port, ANSWER_BYTE_MS);
    if (c >= NO_DATA) return false;
    if (c == STX) {
      started = true;
      n = 0;
    } else if (!started) {
      // What comes before the text is not part of it.
    } else if (c == ETX) {
      const u16 check = ReadPortChar(port, CHECK_MS);
      return check < NO_DATA && check == XorOf(answer.data(), n, STX);
    } else if (n == answer.size()) {
      return false;
    } else {
      answer[n++] = static_cast<u8>(c);
    }
  }
}

}  // namespace

int CardCompulsory() {
  if (!Option(OPT_CARD_COMPULSORY)) return 1;
  if (WM_SingleItem.get() != 0) return 1;
  u8 type = Param(P_EFT_TYPE), port = Param(P_EFT_PORT);
  if (!card_device(type, port, {52, TYPE_VCOMMAND, 55, 56})) {
    type = Param(P_DEBIT_TYPE);
    port = Param(P_DEBIT_PORT);
    if (!card_device(type, port, {52, 55, 56})) return 1;
  }
  if (AM_SalPerCount.get() != 0 && ReadSalPer() != 0 &&
      (WM_SalPerStatus.get() & SALPER_ST_CARD_FREE) != 0)
    return 1;
  EftOpenPort(port);
  const u32 card = type == TYPE_VCOMMAND ? static_cast<u32>(JE_Process(JE_READ_CARD, nullptr))
                                         : NL_ReadCard(type, port);
  EftClosePort(port);
  if (card != 0 && CheckCardTable(0, card) != 0) return 1;
  if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_CARD);
  return 0;
}

// The request is 16 characters: '0's with the sale total's 8 lowest digits at the end. The
// card is taken when the reader's answer begins with "100".
int NL_Loyalty() {
  const int port = Param(P_LOYALTY_PORT);
  InitSerialPort(port, Param(P_COM_PORT + port), 0);
  for (int n = 0; n < DRAIN_MAX && ReadPortChar(port, DRAIN_MS) < NO_DATA; ++n) {
  }
  std::array<u8, REQUEST_SIZE> request;
  request.fill('0');
  const Bcd total = LoadBcd(WM_SaleTotal);
  BcdAsciLen(reinterpret_cast<char*>(request.data() + REQUEST_SIZE - TOTAL_DIGITS), total,
             TOTAL_DIGITS / 2);
  std::array<u8, ANSWER_MAX> answer{};
  std::size_t n = 0;
  bool received = false;
  if (send_request(port, request)) {
    for (int t = 0; t < TRIES && !received; ++t) {
      received = receive_once(port, answer, n);
      Send232(port, received ? ACK : NAK);
    }
  }
  if (port == Param(P_COM_PORT)) InitSerialPort(port, Param(P_COM_PORT + port), 1);
  if (received && n >= 3 && answer[0] == '1' && answer[1] == '0' && answer[2] == '0') return 1;
  ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}
