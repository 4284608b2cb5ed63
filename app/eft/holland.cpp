// The Dutch terminal family (see holland.h for the frames): EftHolland and DebetHolland by
// terminal type, the card information of the stored-value readers, and the helpers the
// protocols share (holland_internal.h); each protocol's dialogue is a file of its own.
#include "app/eft/holland.h"

#include <cstring>
#include <string>

#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/output/print.h"

using namespace holland;

namespace {

constexpr u8 TYPE_CCV = 51, TYPE_MC = 52, TYPE_SEP = 55;
constexpr u8 TYPE_XA = 56;
constexpr u8 TYPE_CS = 53;
constexpr u8 TYPE_AL = 57;

}  // namespace

namespace holland {

const char HEX[] = "0123456789ABCDEF";

int hex_value(u16 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void put_hex(std::vector<u8>& out, u8 b) {
  out.push_back(static_cast<u8>(HEX[b >> 4]));
  out.push_back(static_cast<u8>(HEX[b & 0x0F]));
}

u32 big_endian(const std::vector<u8>& a, std::size_t at, std::size_t n) {
  u32 v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | a[at + i];
  return v;
}

// The refund sense of a payment: a negative amount, reversed while a void is in progress.
bool refund_of(const Bcd* amount) {
  const bool negative = amount != nullptr && BcdIsNegative(*amount);
  return negative != (WM_ActiveCorr.get() != 0);
}

// 0 with error 51, unless the operator ended the exchange (its error 52 stands).
u32 comm_error(const EftLine& line) {
  if (!line.aborted) ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

u32 invalid() {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

u32 too_wide() {
  ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
  return 0;
}

u8 byte_of(u32 v, int shift) {
  return static_cast<u8>(v >> shift);
}

// The current tender's outputs but the displays, in plain print.
u16 tender_outputs() {
  return static_cast<u16>(WM_TenderRouting.get() & ~(SEL_STYLE | PRN_OPERATOR | PRN_CUSTOMER));
}

}  // namespace holland

// The card's number, its balance before and after the payment: printed on the tender's
// outputs but the displays (the operator display's bits of the selection are kept as they
// were) and stored as records 75, 76 and 77. While a void is in progress the balances print
// with the opposite sign, as every amount of a void does.
void PrintCardInfo(std::uint64_t card, const Bcd& old_balance, const Bcd& new_balance) {
  PrinterSelectionGuard keep;
  const u16 routing = tender_outputs();
  const auto line = [routing](int message, const Bcd* amount) {
    PrinterSelection.set(routing);
    const std::string text(TmMessage(message));
    OutPut(nullptr, text.c_str(), amount);
  };
  line(MSG_CARD, nullptr);
  const std::string number = std::to_string(card);
  WM_NumberText.fill(0);
  std::memcpy(WM_NumberText.ptr(), number.data(), number.size());
  PrinterSelection.set(routing);
  ProcessDNumber(4, TREC_CARD_INFO_NUMBER);
  line(MSG_OLD_BALANCE, &old_balance);
  TBufStore(TREC_CARD_OLD_BALANCE, nullptr, &old_balance);
  line(MSG_NEW_BALANCE, &new_balance);
  TBufStore(TREC_CARD_NEW_BALANCE, nullptr, &new_balance);
}

// The result is the protocol's whole: in card-read mode a card number, which must not be cut
// to 16 bits (a number that is a multiple of 65536 would read as no card).
int EftHolland(int mode, Bcd* amount) {
  if (amount != nullptr && (amount->b[5] != 0 || amount->b[6] != 0))
    return static_cast<int>(too_wide());
  const int port = Param(P_EFT_PORT);
  switch (Param(P_EFT_TYPE)) {
    case TYPE_CCV:
      return static_cast<int>(ccv(port, amount));
    case TYPE_MC:
      return static_cast<int>(mc(mode, port, amount));
    case TYPE_CS:
      return static_cast<int>(cs(amount));
    case 54:
    case 58:
    case 59: {
      // A refusal always carries its error, also where the V-command driver has none.
      const int result = JE_Process(mode, amount);
      if (result == 0 && ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
      return result;
    }
    case TYPE_SEP:
      return static_cast<int>(sep(mode, port, amount));
    case TYPE_XA:
      return static_cast<int>(xa(mode, port, amount));
    case TYPE_AL:
      return static_cast<int>(al(amount));
    default:
      return static_cast<int>(invalid());
  }
}

int DebetHolland(int mode, Bcd* amount) {
  const u8 type = Param(P_DEBIT_TYPE);
  const int port = Param(P_DEBIT_PORT);
  if (type == TYPE_CCV && mode == MODE_SALE) return static_cast<int>(ccv(port, amount));
  if (type == TYPE_MC && mode == MODE_SALE) return static_cast<int>(mc(mode, port, amount));
  if (type == TYPE_SEP) return static_cast<int>(sep(mode, port, amount));
  if (type == TYPE_XA && (mode == MODE_SALE || mode == 1))
    return static_cast<int>(xa(mode, port, amount));
  return static_cast<int>(invalid());
}

u32 NL_ReadCard(int type, int port) {
  if (type == TYPE_MC) return mc(MODE_READ_CARD, port, nullptr);
  if (type == TYPE_SEP) return sep(MODE_READ_CARD, port, nullptr);
  if (type == TYPE_XA) return xa(MODE_READ_CARD, port, nullptr);
  return invalid();
}
