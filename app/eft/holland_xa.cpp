// The type-56 card writer of the Dutch family (see holland.h for its card record): the
// record read, the card's balance booked and the record written back.
#include "app/eft/holland.h"

#include <algorithm>

#include "app/core/wm.h"
#include "app/eft/cardtable.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/files/tender.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

namespace {

// Type 56.
constexpr std::size_t XA_SIZE = 43, XA_CARD_AT = 1, XA_CARD_DIGITS = 8, XA_TYPE_AT = 9,
                      XA_BALANCE_AT = 11, XA_LIMITED_TYPE_AT = 17, XA_LIMITED_BALANCE_AT = 19,
                      XA_LIMIT_AT = 31, XA_AMOUNT_DIGITS = 6, XA_CHECK_AT = 40;
constexpr u8 XA_READ = 0x11, BEL = 0x07, CR = 0x0D;
constexpr int XA_TRIES = 10;
constexpr u16 XA_BYTE_MS = 500, XA_DRAIN_MS = 250, XA_WRITTEN_MS = 5000;
constexpr u32 XA_BALANCE_MAX = 999999;
constexpr u16 TENDER_LIMITED_CARD = 0x0080;    // tender status bits 7-6 = 10: a limited card
constexpr u16 TENDER_NO_CARD_REFUND = 0x0080;  // bit 7: a normal card takes no refund

// `n` ASCII digits at `at` of the record; false when one is no digit.
bool xa_digits(const std::vector<u8>& r, std::size_t at, std::size_t n, u32& value) {
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A digit is checked before it is used, so on a failure `value` holds only the digits before
    // the bad one and must not be used. The caller must pass a record of at least `at` + `n`
    // bytes, since no length is tested here.
    if (r[at + i] < '0' || r[at + i] > '9') return false;
    value = value * 10 + (r[at + i] - '0');
  }
  return true;
}

bool xa_field(const std::vector<u8>& r, std::size_t at, const char* two) {
  return r[at] == two[0] && r[at + 1] == two[1];
}

// One command to the card writer and its answer of `expected` bytes, 500 ms a byte: a NAK,
// a short answer or a record with a wrong check sends it again after draining the line, 10
// tries. A record answer is acknowledged. false: no good answer (error 51) or the clear key.
bool xa_exchange(EftLine& line, const std::vector<u8>& command, std::size_t expected,
                 std::vector<u8>& answer) {
  for (int t = 0; t < XA_TRIES && !line.aborted; ++t) {
    // Bytes left over from an earlier try would be taken for the new answer. The count bounds the
    // loop on a line that never falls quiet for 250 ms.
    for (int n = 0; n < READER_DROPPED_MAX && line.NextByte(XA_DRAIN_MS) != EFT_TIMED_OUT; ++n) {
    }
    for (u8 b : command) line.SendByte(b);
    answer.clear();
    while (answer.size() < expected) {
      const u16 c = line.NextByte(XA_BYTE_MS);
      if (c == EFT_TIMED_OUT) break;
      answer.push_back(static_cast<u8>(c));
      // Only a NAK in first place ends the answer early; the same byte further on is collected
      // like any other.
      if (answer.size() == 1 && c == NAK) break;
    }
    // This must come before the length test: where one byte is expected, a NAK alone would fill
    // the answer and pass as success.
    if (answer.size() == 1 && answer[0] == NAK) continue;
    if (answer.size() < expected) continue;
    if (expected == XA_SIZE) {
      // A check field that is no hex gives -1 from XaCheck, which can't equal a byte value, so it
      // too leads to another try.
      if (XaCheck(answer) != XaCheckOf(answer)) continue;
      line.SendByte(ACK);
    }
    return true;
  }
  comm_error(line);
  return false;
}

}  // namespace

u32 xa(int mode, int port, const Bcd* amount) {
  if (amount == nullptr && mode != MODE_READ_CARD) return invalid();
  EftLine line(PLAIN);
  line.port = port;
  EftWriteCode(0, 2, false);
  std::vector<u8> a;
  if (!xa_exchange(line, {ENQ}, 1, a)) return 0;
  if (a[0] == BEL) return static_cast<u32>(EftRefused(0, 2, false));
  std::vector<u8> record;
  if (!xa_exchange(line, {XA_READ}, XA_SIZE, record)) return 0;
  // The exchange has tested only length and check, so the start byte is tested here.
  if (record[0] != STX) return static_cast<u32>(EftRefused(1, 2, false));
  u32 card = 0;
  if (!xa_digits(record, XA_CARD_AT, XA_CARD_DIGITS, card))
    return static_cast<u32>(EftRefused(1, 2, false));
  // `amount` may be null in this mode, so the return must stay ahead of refund_of and the booking.
  if (mode == MODE_READ_CARD) return card;
  const int verdict = CheckCardTable(1, card);
  if (verdict == 0) return 0;
  const bool refund = refund_of(amount);
  const u16 status = WM_TenderStatus.get();
  std::size_t balance_at = XA_BALANCE_AT;
  u32 balance = 0, limit = XA_BALANCE_MAX;
  if ((status & TENDER_TERMINAL) == TENDER_LIMITED_CARD) {
    if (xa_field(record, XA_LIMITED_TYPE_AT, "00") || xa_field(record, XA_LIMITED_TYPE_AT, "03"))
      return static_cast<u32>(EftRefused(2, 2, false));
    if (refund) {
      ErrorNumber.set(ERR_NEGATIVE);
      return 0;
    }
    // The balance is read from and written back to this offset, so the choice made here decides
    // which of the two purses is booked.
    balance_at = XA_LIMITED_BALANCE_AT;
  } else {
    if (!xa_field(record, XA_TYPE_AT, "01")) return static_cast<u32>(EftRefused(3, 2, false));
    if (refund && (status & TENDER_NO_CARD_REFUND) != 0) {
      ErrorNumber.set(ERR_NEGATIVE);
      return 0;
    }
    if (!xa_digits(record, XA_LIMIT_AT, XA_AMOUNT_DIGITS, limit))
      return static_cast<u32>(EftRefused(1, 2, false));
  }
  if (!xa_digits(record, balance_at, XA_AMOUNT_DIGITS, balance))
    return static_cast<u32>(EftRefused(1, 2, false));
  // With verdict 2 nothing is booked, yet the record is still written back with its old balance.
  const u32 value = verdict == 2 ? 0 : BcdDWord(*amount);
  u32 new_balance = balance;
  if (!refund) {
    // Tested before the subtraction, which is unsigned and would wrap: 500 from 1200 leaves 700,
    // 1300 from 1200 stops here.
    if (value > balance) return too_wide();
    new_balance = balance - value;
  } else {
    // The balance field holds 6 digits: a card without a limit cannot go past them either.
    const u32 room = limit != 0 ? limit : XA_BALANCE_MAX;
    // Testing `value` first keeps `room - value` from wrapping. With a limit of 15000 and a
    // balance of 12000, a value of 3000 just fits (12000 against 12000), while 4000 is refused
    // (12000 against 11000).
    if (value > room || balance > room - value) return static_cast<u32>(EftRefused(4, 2, false));
    new_balance = balance + value;
  }
  // Digits are set from the right with leading zeros: 1250 becomes 001250.
  for (std::size_t i = 0, v = new_balance; i < XA_AMOUNT_DIGITS; ++i, v /= 10)
    record[balance_at + XA_AMOUNT_DIGITS - 1 - i] = static_cast<u8>('0' + v % 10);
  // The check must be taken after the new balance is in the record; the other fields go back as
  // they were read.
  const u8 check = XaCheckOf(record);
  record[XA_CHECK_AT] = static_cast<u8>(HEX[check >> 4]);
  record[XA_CHECK_AT + 1] = static_cast<u8>(HEX[check & 0x0F]);
  if (!xa_exchange(line, {ENQ}, 1, a)) return 0;
  if (a[0] == BEL) return static_cast<u32>(EftRefused(5, 2, false));
  if (!xa_exchange(line, record, 1, a)) return 0;
  if (a[0] != ACK) return static_cast<u32>(EftRefused(6, 2, false));
  const u16 end = line.NextByte(XA_WRITTEN_MS);
  // Tested ahead of the byte, so that the clear key is not reported as code 8 or 7.
  if (line.aborted) return 0;
  if (end == EFT_TIMED_OUT) return static_cast<u32>(EftRefused(8, 2, false));
  if (end != ETX) return static_cast<u32>(EftRefused(7, 2, false));
  Bcd old_balance{}, written{};
  DWordBcd(old_balance, balance);
  DWordBcd(written, new_balance);
  PrintCardInfo(card, old_balance, written);
  return 1;
}

}  // namespace holland

// The XOR of the bytes before the check field, inverted: an XOR of 0xCA gives 0x35, stored as the
// digits 3 and 5.
u8 XaCheckOf(const std::vector<u8>& record) {
  return static_cast<u8>(0xFF ^
                         XorOf(record.data(), std::min<std::size_t>(record.size(), XA_CHECK_AT)));
}

int XaCheck(const std::vector<u8>& record) {
  if (record.size() < XA_CHECK_AT + 2) return -1;
  const int high = hex_value(record[XA_CHECK_AT]), low = hex_value(record[XA_CHECK_AT + 1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

std::vector<u8> XaRecord(u32 card, u32 balance, u32 limit) {
  // Fields not set below stay ASCII zeros, so the limited card type reads 00, which `xa` refuses
  // for a limited-card tender.
  std::vector<u8> r(XA_SIZE, '0');
  r[0] = STX;
  // Digits above the field's width are dropped: 1234567 in six places becomes 234567.
  const auto put = [&r](std::size_t at, std::size_t n, u32 v) {
    for (std::size_t i = 0; i < n; ++i, v /= 10) r[at + n - 1 - i] = static_cast<u8>('0' + v % 10);
  };
  put(XA_CARD_AT, XA_CARD_DIGITS, card);
  put(XA_TYPE_AT, 2, 1);
  put(XA_BALANCE_AT, XA_AMOUNT_DIGITS, balance);
  put(XA_LIMIT_AT, XA_AMOUNT_DIGITS, limit);
  const u8 check = XaCheckOf(r);
  r[XA_CHECK_AT] = static_cast<u8>(HEX[check >> 4]);
  r[XA_CHECK_AT + 1] = static_cast<u8>(HEX[check & 0x0F]);
  r[XA_SIZE - 1] = CR;
  return r;
}
