// The type-57 text-record terminal of the Dutch family (see holland.h for its frame): the
// request after the terminal's ENQ and its answers until one approves or refuses.
#include "app/eft/holland.h"

#include <algorithm>
#include <string>

#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/output/message.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

namespace {

// Type 57: text records, even parity stripped.
constexpr std::size_t AL_REQUEST_SIZE = 19, AL_AMOUNT_AT = 11, AL_ANSWER_MAX = 500,
                      AL_RESULT_AT = 21, AL_TEXT_AT = 2;
constexpr int AL_EMPTY_READS = 5, AL_OTHER_BYTES = 16, AL_TRIES = 2, AL_ANSWERS_MAX = 20;
constexpr u16 AL_READ_MS = 1100, AL_ACK_MS = 600, AL_BYTE_MS = 350, AL_BUZZER_MS = 1000;
constexpr u8 PARITY = 0x80;

// Waits for `wanted` with reads of 1100 ms, at most 5 empty ones and 16 reads in all (a
// terminal that keeps sending ENQ does not hold the register); on the way an ENQ is answered
// with ACK when `answer_enq` (the keys pressed meanwhile go). false: it did not come.
bool al_wait_for(EftLine& line, u8 wanted, bool answer_enq) {
  for (int empty = 0, other = 0; empty < AL_EMPTY_READS && other < AL_OTHER_BYTES && !line.aborted;
       ++other) {
    const u16 c = line.NextByte(AL_READ_MS);
    if (c == EFT_TIMED_OUT) {
      ++empty;
      continue;
    }
    const u8 b = static_cast<u8>(c & ~PARITY);
    if (b == wanted) return true;
    if (answer_enq && b == ENQ) line.SendByte(ACK);
  }
  return false;
}

bool al_send(EftLine& line, const std::vector<u8>& text) {
  for (int t = 0; t < AL_TRIES && !line.aborted; ++t) {
    if (!al_wait_for(line, ENQ, false)) continue;
    for (u8 b : AlFrame(text.data(), text.size())) line.SendByte(b);
    if (line.NextByte(AL_ACK_MS) == ACK) return true;
  }
  return false;
}

bool al_receive(EftLine& line, std::vector<u8>& text) {
  for (int t = 0; t < AL_TRIES && !line.aborted; ++t) {
    if (!al_wait_for(line, STX, true)) return false;
    text.clear();
    bool ended = false;
    for (;;) {
      const u16 c = line.NextByte(AL_BYTE_MS);
      if (c == EFT_TIMED_OUT) break;
      const u8 b = static_cast<u8>(c & ~PARITY);
      if (b == ETX) {
        ended = true;
        break;
      }
      if (text.size() == AL_ANSWER_MAX) break;
      text.push_back(b);
    }
    const u16 check = ended ? line.NextByte(AL_BYTE_MS) : EFT_TIMED_OUT;
    if (check != EFT_TIMED_OUT &&
        static_cast<u8>(check & ~PARITY) == (XorOf(text.data(), text.size(), ETX) & ~PARITY)) {
      line.SendByte(ACK);
      return true;
    }
    line.SendByte(NAK);
  }
  return false;
}

}  // namespace

u32 al(const Bcd* amount) {
  EftLine line(PLAIN);
  line.port = Param(P_EFT_PORT);
  std::vector<u8> request = {'A', '0', '0', '5'};
  if (amount != nullptr) {
    if ((amount->b[4] & 0xF0) != 0) return too_wide();
    request.assign(AL_REQUEST_SIZE, '0');
    request[0] = 'A';
    request[3] = '4';
    BcdAsciLen(reinterpret_cast<char*>(request.data() + AL_AMOUNT_AT), *amount, 4);
  }
  if (!al_send(line, request)) return comm_error(line);
  const u8 approved = amount != nullptr ? '0' : '2';
  std::vector<u8> answer;
  for (int n = 0; n < AL_ANSWERS_MAX; ++n) {
    if (!al_receive(line, answer)) return comm_error(line);
    if (answer.empty()) continue;
    if (answer[0] == 'P' && answer.size() > AL_RESULT_AT && answer[AL_RESULT_AT] == approved)
      return 1;
    if (answer[0] != 'N') continue;
    // The refusal's own text is shown; the error stands as shown already.
    const std::string text(answer.begin() + std::min(AL_TEXT_AT, answer.size()), answer.end());
    const std::string title(TmError(ERR_EFT_NOT_ACCEPTED));
    if (POS_WinMessage(2, title.c_str(), text.c_str()) == 0) PutsO(text.substr(0, 30).c_str(), "");
    Buzzer(AL_BUZZER_MS);
    ErrorNumber.set(static_cast<u16>(ERR_EFT_NOT_ACCEPTED | ERROR_SHOWN));
    WM_ErrorTimer.set(TimerRead());
    return 0;
  }
  return comm_error(line);
}

}  // namespace holland

std::vector<u8> AlFrame(const u8* text, std::size_t n) {
  std::vector<u8> f;
  f.reserve(n + 3);
  f.push_back(STX);
  for (std::size_t i = 0; i < n; ++i) f.push_back(text[i]);
  f.push_back(ETX);
  f.push_back(static_cast<u8>(XorOf(text, n, ETX) & ~PARITY));
  return f;
}
