// The payment terminals of types 121-130 (see ebs.h for the request and the answer): the
// request, the answer read in pieces up to its end tag, the result and the answer's fields
// as text lines of the sale between two dashed lines.
#include "app/eft/ebs.h"

#include <algorithm>
#include <cstring>

#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/transaction.h"
#include "app/files/drawer.h"
#include "app/output/print.h"

const char EBS_FIELDS[EBS_FIELD_COUNT][16] = {
    "TransactionCode", "ResponseCode", "TerminalId", "BatchNo", "Pan", "MerchantId", "DateTime"};

namespace {

constexpr char END_TAG[] = "</PaymentReponse>";
constexpr std::size_t END_TAG_SIZE = sizeof END_TAG - 1;
// An answer shorter than this is never complete.
constexpr std::size_t ANSWER_MIN = 37;
// Empty reads of 100 ms allowed per unit of P99, and when P99 is 0.
constexpr int READS_PER_UNIT = 100, READS_DEFAULT = 600;
constexpr u32 RECEIPT_MODULO = 1000000, RECEIPT_MODULO_4 = 10000;
// The fields kept with an approved payment.
constexpr int KEPT_FIELDS[] = {0, 2, 3, 4, 5, 6};

// Receives the answer into `answer`: reads of 100 ms, each empty one swallowing a pending
// key. 1 when it ends with the end tag; 0 with error 51 after the empty reads P99 allows, or
// when EBS_ANSWER_MAX bytes came without the end.
int EBS_RxMsg(int port, std::string& answer) {
  answer.clear();
  const int p = Param(P_EFT_WAIT);
  const int limit = p == 0 ? READS_DEFAULT : p * READS_PER_UNIT;
  for (int empty = 0; empty < limit;) {
    const u16 c = ReadPortChar(port, EFT_READ_STEP_MS);
    if (c >= NO_DATA) {
      if (KbHit() != 0) Getch();
      ++empty;
      continue;
    }
    answer.push_back(static_cast<char>(c));
    if (answer.size() >= ANSWER_MIN && answer.ends_with(END_TAG)) return 1;
    if (answer.size() >= EBS_ANSWER_MAX) break;
  }
  ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

void store_text(const std::string& text) {
  EftStoreText(text, TREC_TERMINAL_NUMBER);
}

void dashed_line() {
  PrintCharLine('-');
  StoreCharLine('-');
}

}  // namespace

std::string EbsRequest(const Bcd& amount) {
  u32 number = RWCounter(0, COUNTER_RECEIPT, 0) + (Option(OPT_NUMBER_AT_START) ? 0 : 1);
  number %= Option(OPT_NUMBER_4_DIGITS) ? RECEIPT_MODULO_4 : RECEIPT_MODULO;
  char digits[7] = {};
  DWordToAsciZero(digits, number, 6);
  Bcd shown = amount;
  shown.b[0] = static_cast<u8>((shown.b[0] & BCD_SIGN) | WM_Decimals.get());
  const int flags = Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED;
  char text[40] = {};
  const char* first = BcdAsci(text + sizeof text - 2, shown, flags, text);
  while (*first == ' ') ++first;
  return std::string(digits, 6) + "," + first + "\r\n";
}

bool EbsField(std::string_view answer, int n, std::string& value) {
  if (n < 0 || n >= EBS_FIELD_COUNT) return false;
  const std::string tag = std::string("<") + EBS_FIELDS[n];
  const std::size_t at = answer.find(tag);
  if (at == std::string_view::npos) return false;
  const std::size_t open = answer.find('>', at + tag.size());
  if (open == std::string_view::npos) return false;
  const std::size_t end = answer.find('<', open + 1);
  const std::string_view v = answer.substr(
      open + 1, end == std::string_view::npos ? std::string_view::npos : end - open - 1);
  value.assign(v.substr(0, EBS_VALUE_MAX));
  return true;
}

// The payment of `amount` on the terminal of type P96 on port P97: the request, the answer,
// the result. "00" in ResponseCode approves: between two dashed lines the fields
// TransactionCode, TerminalId, BatchNo, Pan, MerchantId and DateTime that came are printed
// and kept with the sale as "name:value" (never on the displays), result 1. Any other code
// stands with a blank over error text 52 ("00 " when none came): error 52, result 0. No
// answer, or none that ends: error 51, result 0.
int Eft_EBS(Bcd* amount, Bcd*) {
  if (amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const int port = Param(P_EFT_PORT);
  for (char c : EbsRequest(*amount)) Send232(port, static_cast<u8>(c));
  std::string answer;
  if (EBS_RxMsg(port, answer) == 0) return 0;
  std::string code;
  if (!EbsField(answer, EBS_RESPONSE_CODE, code) || code != "00") {
    if (!EbsField(answer, EBS_RESPONSE_CODE, code)) code = "00";
    code.resize(2, ' ');
    if (u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED); t != nullptr) {
      std::memcpy(t, code.data(), 2);
      t[2] = ' ';
    }
    ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return 0;
  }
  PrinterSelectionGuard keep;
  const u16 outputs = static_cast<u16>(PrinterSelection.get() & ~(PRN_OPERATOR | PRN_SCREEN));
  PrinterSelection.set(outputs);
  dashed_line();
  for (int n : KEPT_FIELDS) {
    std::string value;
    if (!EbsField(answer, n, value)) continue;
    PrinterSelection.set(outputs);
    store_text(std::string(EBS_FIELDS[n]) + ":" + value);
  }
  PrinterSelection.set(outputs);
  dashed_line();
  return 1;
}
