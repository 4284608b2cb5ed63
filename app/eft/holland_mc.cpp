// The type-52 stored-value card reader of the Dutch family (see holland.h for its frame):
// the card read, the payment booked on it and on the tender after the card tender.
#include "app/eft/holland.h"

#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/eft/holland_reader.h"
#include "app/files/tender.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

u32 mc(int mode, int port, const Bcd* amount) {
  if (amount == nullptr && mode != MODE_READ_CARD) return invalid();
  Reader reader(port, false);
  std::vector<u8> a;
  if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
  if (a[0] != ANSWER_RESET) return static_cast<u32>(EftRefused(CMD_STATUS, 2, true));
  u8 present = 0;
  if (!reader.WaitForCard(present)) return reader_failed();
  const auto read_card = [&reader](u32& card, u32& balance) {
    std::vector<u8> r;
    if (!reader.Exchange({CMD_READ}, r)) return false;
    if (r[0] != ANSWER_CARD || r.size() < 8) {
      EftRefused(r[0], 2, true);
      return false;
    }
    card = big_endian(r, 1, 4);
    balance = big_endian(r, 5, 3);
    return true;
  };
  u32 card = 0, balance = 0;
  if (!read_card(card, balance)) return reader_failed();
  if (mode == MODE_READ_CARD) return card;
  Booking b;
  if (!plan_booking(card, balance, amount, b)) return 0;
  if (!book(reader, {b.command, byte_of(b.value, 16), byte_of(b.value, 8), byte_of(b.value, 0)},
            card, balance, b, read_card))
    return reader_failed();
  if (!reader.Exchange({CMD_END}, a)) return reader_failed();
  if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
  // The card's payment is booked on the tender after the card tender.
  const u8 tender = WM_TenderNo.get();
  WM_TenderNo.set(static_cast<u8>(tender + 1));
  if (ReadTender() == 0) {
    WM_TenderNo.set(tender);
    ReadTender();
  }
  PrintCardInfo(card, b.old_balance, b.new_balance);
  return 1;
}

}  // namespace holland

std::vector<u8> McFrame(const u8* command, std::size_t n) {
  std::vector<u8> f{STX};
  for (std::size_t i = 0; i < n; ++i) put_hex(f, command[i]);
  f.push_back(ETX);
  put_hex(f, static_cast<u8>(0xFF ^ XorOf(command, n)));
  return f;
}
