// The type-55 stored-value card reader of the Dutch family (see holland.h for its frame and
// check): its status, the card read from one of its purses and the payment booked on it.
#include "app/eft/holland.h"

#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/eft/holland_reader.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

// A payment passes through fixed stages: the amount check, CMD_END to ready the reader, the card
// wait, the read, the plan, the booking and a closing CMD_END. Card-read mode skips the first two
// and returns the card's number after the read.
u32 sep(int mode, int port, const Bcd* amount) {
  Reader reader(port, true);
  std::vector<u8> a;
  if (amount == nullptr && mode != MODE_READ_CARD) {
    // Without an amount only the reader's status is asked.
    if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
    return a[0] == ANSWER_RESET ? 1 : static_cast<u32>(EftRefused(a[0], 2, true));
  }
  if (mode != MODE_READ_CARD) {
    if (BcdDWord(*amount) > SEP_AMOUNT_MAX || amount->b[5] != 0) return too_wide();
    if (!reader.Exchange({CMD_END}, a)) return reader_failed();
    if (a[0] != ANSWER_OK) {
      // A reset and one more try.
      if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
      if (a[0] != ANSWER_RESET) return static_cast<u32>(EftRefused(a[0], 2, true));
      if (!reader.Exchange({CMD_END}, a)) return reader_failed();
      if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
    }
  }
  u8 present = 0;
  if (!reader.WaitForCard(present)) return reader_failed();
  // WaitForCard accepts only a present byte of 1 from this reader, so p is 0 for a sale and 1 in
  // other modes.
  const u8 p = mode == MODE_SALE ? 0 : present;
  // An ANSWER_CARD answer holds a 4-byte balance per purse, at 6, 10 or 14; the last therefore
  // needs at least 18 bytes.
  std::size_t purse_at = 6;
  if (mode == SEP_PURSE_MODE_1) purse_at = 10;
  if (mode == SEP_PURSE_MODE_2) purse_at = 14;
  u8 format = 0;
  // book() calls this again after a lost answer, so it must read the same purse each time for the
  // balances to compare.
  const auto read_card = [&](u32& card, u32& balance) {
    std::vector<u8> r;
    if (!reader.Exchange({CMD_READ, p}, r)) return false;
    format = r[0];
    if (format == ANSWER_OK && r.size() >= 8) {
      card = big_endian(r, 1, 4);
      balance = big_endian(r, 5, 3);
    } else if (format == ANSWER_CARD && r.size() >= purse_at + 4) {
      card = big_endian(r, 1, 4);
      balance = big_endian(r, purse_at, 4);
    } else {
      EftRefused(format, 2, true);
      return false;
    }
    return true;
  };
  u32 card = 0, balance = 0;
  if (!read_card(card, balance)) return reader_failed();
  if (mode == MODE_READ_CARD) return card;
  Booking b;
  if (!plan_booking(card, balance, amount, b)) return 0;
  const u8 purse = mode == SEP_PURSE_MODE_1 ? 1 : mode == SEP_PURSE_MODE_2 ? 2 : 0;
  // The value goes high byte first: 1234 is sent as 00 04 D2. SEP_AMOUNT_MAX (0x98967F) fits these
  // 3 bytes.
  std::vector<u8> command = {b.command, byte_of(b.value, 16), byte_of(b.value, 8),
                             byte_of(b.value, 0)};
  // The purse number is added only when the card answered with the purse layout.
  if (format != ANSWER_OK) command.push_back(purse);
  if (!book(reader, command, card, balance, b, read_card)) return reader_failed();
  if (!reader.Exchange({CMD_END}, a)) return reader_failed();
  if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
  PrintCardInfo(card, b.old_balance, b.new_balance);
  return 1;
}

}  // namespace holland

// Serves both directions: SepFrame appends it and Reader compares it before dropping the address.
u16 SepCheck(const u8* data, std::size_t n) {
  u16 crc = CRC16_CCITT_FALSE.empty();
  for (std::size_t i = 0; i < n; ++i) {
    const u8 word[2] = {0x00, data[i]};  // each byte goes in as a 16-bit word
    crc = CRC16_CCITT_FALSE.more(crc, word, 2);
  }
  return crc;
}

// The check covers the address and command as raw bytes, not their hex characters or the start and
// end marks. CMD_POLL becomes $0040# and four check characters.
std::vector<u8> SepFrame(const u8* command, std::size_t n) {
  std::vector<u8> bytes{SEP_ADDRESS};
  bytes.insert(bytes.end(), command, command + n);
  std::vector<u8> f{SEP_START};
  for (u8 b : bytes) put_hex(f, b);
  f.push_back(SEP_END);
  const u16 check = SepCheck(bytes.data(), bytes.size());
  put_hex(f, static_cast<u8>(check >> 8));
  put_hex(f, static_cast<u8>(check));
  return f;
}
