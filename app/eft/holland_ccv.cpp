// The type-51 card terminal of the Dutch family (see holland.h for its frame): the request of
// an amount, sent until the terminal's ACK, and its answer, asked for again when broken.
#include "app/eft/holland.h"

#include <algorithm>

#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

namespace {

// Type 51.
constexpr std::size_t CCV_SIZE = 55, CCV_AMOUNT_AT = 17, CCV_AMOUNT_DIGITS = 8, CCV_BLANKS_AT = 25,
                      CCV_BLANKS = 20, CCV_ANSWER_MAX = 384, CCV_RESULT_AT = 27;
constexpr int CCV_SENDS = 3, CCV_TRIES = 3, CCV_WAIT_DEFAULT_S = 18, CCV_READS_PER_S = 10;
constexpr u16 CCV_ACK_MS = 1000, CCV_PAUSE_MS = 500, CCV_READ_MS = 1000, CCV_BYTE_MS = 600;

// One try at the terminal's answer: ENQ on the way is answered with ACK, NAK gives up. 1 a
// frame with a good check, 0 a broken frame or a wrong check (asked for again), -1 nothing
// came, the terminal refused or the operator ended the wait.
int ccv_receive_once(EftLine& line, std::vector<u8>& answer) {
  const u8 seconds = Param(P_EFT_WAIT);
  const int reads = (seconds != 0 ? seconds : CCV_WAIT_DEFAULT_S) * CCV_READS_PER_S;
  u16 c = EFT_TIMED_OUT;
  for (int r = 0;; ++r) {
    if (r == reads || line.aborted) return -1;
    c = line.NextByte(CCV_READ_MS);
    if (c == ENQ) line.SendByte(ACK);
    if (c == STX || c == NAK) break;
  }
  if (c == NAK) return -1;
  answer.assign(1, STX);
  for (;;) {
    c = line.NextByte(CCV_BYTE_MS);
    if (c == EFT_TIMED_OUT || answer.size() == CCV_ANSWER_MAX) return 0;
    answer.push_back(static_cast<u8>(c));
    if (c == ETX) break;
  }
  const u16 check = line.NextByte(CCV_BYTE_MS);
  return check == XorOf(answer.data() + 1, answer.size() - 1) ? 1 : 0;
}

}  // namespace

u32 ccv(int port, const Bcd* amount) {
  if (amount == nullptr) return invalid();
  if ((amount->b[4] & 0xF0) != 0) return too_wide();
  EftLine line(PLAIN);
  line.port = port;
  const std::vector<u8> request = CcvRequest(*amount);
  bool acked = false;
  for (int s = 0; s < CCV_SENDS && !acked && !line.aborted; ++s) {
    if (s > 0) line.Hold(CCV_PAUSE_MS);
    for (u8 b : request) line.SendByte(b);
    acked = line.NextByte(CCV_ACK_MS) == ACK;
  }
  if (!acked) return comm_error(line);
  std::vector<u8> answer;
  int got = 0;
  for (int t = 0; t < CCV_TRIES && got == 0; ++t) {
    got = ccv_receive_once(line, answer);
    if (got >= 0) line.SendByte(got == 1 ? ACK : NAK);
  }
  if (got != 1) return comm_error(line);
  if (answer.size() > CCV_RESULT_AT + 1 && answer[3] == 'D' && answer[4] == '1' &&
      answer[CCV_RESULT_AT] == '0')
    return 1;
  // The terminal's two result characters stand at the start of the refusal's text; what is
  // no printable character there becomes a blank (the text is shown and printed).
  if (u8* text = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
      text != nullptr && answer.size() > CCV_RESULT_AT + 1) {
    for (std::size_t i = 0; i < 2; ++i) {
      const u8 c = answer[CCV_RESULT_AT + i];
      text[i] = c >= ' ' && c < 0x7F ? c : ' ';
    }
  }
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  return 0;
}

}  // namespace holland

std::vector<u8> CcvRequest(const Bcd& amount) {
  std::vector<u8> r(CCV_SIZE, '0');
  r[0] = STX;
  r[3] = 'C';
  r[4] = '1';
  BcdAsciLen(reinterpret_cast<char*>(r.data() + CCV_AMOUNT_AT), amount, CCV_AMOUNT_DIGITS / 2);
  std::fill_n(r.begin() + CCV_BLANKS_AT, CCV_BLANKS, ' ');
  r[CCV_SIZE - 2] = ETX;
  r[CCV_SIZE - 1] = XorOf(r.data() + 1, CCV_SIZE - 2);
  return r;
}
