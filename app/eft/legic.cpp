// The stored-value card reader of type 91 (see legic.h for the frames): the card dialogue
// on the 100-ms cycle, the balance and limit checks, the card's balances printed.
#include "app/eft/legic.h"

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/checksum.h"
#include "common/clock.h"

namespace {

constexpr u8 STX = 0x02;
constexpr u8 TYPE_LEGIC = 91;
constexpr int MODE_PAYMENT = 0, MODE_LOADING = 2;
constexpr u8 LENGTH_MAX = 62, LENGTH_STATE = 7, LENGTH_ERROR = 3;
constexpr u8 CMD = 0x01, CMD_POLL = 0x32, POLL = 0x00, ACKNOWLEDGE = 0x01, PRESENCE = 0x16,
             READ = 0x01, DEBIT = 0x03, CREDIT = 0x02, STATE = 0x07, STATE_CARD = 0x01,
             CARD_DATA = 0x01, BOOKED_2 = 2, BOOKED_3 = 3;
constexpr u32 AMOUNT_MAX = 0xFFFFFF;
constexpr u32 CYCLE_MS = 101, STX_WAIT_MS = 10, BYTE_MS = 100;

// The value of data bytes `first`..`last` (counted from 1), most significant first.
u32 bytes(const std::vector<u8>& d, std::size_t first, std::size_t last) {
  u32 v = 0;
  for (std::size_t i = first; i <= last; ++i) v = v << 8 | d[i - 1];
  return v;
}

int port() {
  return Param(P_EFT_PORT);
}

Bcd bcd_of(u32 cents) {
  Bcd b{};
  DWordBcd(b, cents);
  return b;
}

}  // namespace

std::vector<u8> LegicFrame(const std::vector<u8>& data) {
  std::vector<u8> f;
  f.reserve(data.size() + 3);
  f.push_back(STX);
  f.push_back(static_cast<u8>(data.size() + 1));
  for (u8 b : data) f.push_back(b);
  const u8 x = XorOf(f.data(), f.size());
  f.push_back(x);
  return f;
}

void LEGIC_Txd(const std::vector<u8>& data) {
  for (u8 b : LegicFrame(data)) Send232(port(), b);
}

int LEGIC_Rxd(u8& length, std::vector<u8>& data) {
  if (ReadPortChar(port(), STX_WAIT_MS) != STX) return 0;
  const u16 n = ReadPortChar(port(), BYTE_MS);
  if (n >= NO_DATA) return 0;
  // A length out of range is a broken frame; what follows it is passed over as no frame.
  if (n == 0 || n > LENGTH_MAX) return 0;
  data.clear();
  for (u16 i = 1; i < n; ++i) {
    const u16 c = ReadPortChar(port(), BYTE_MS);
    if (c >= NO_DATA) return 0;
    data.push_back(static_cast<u8>(c));
  }
  const u16 check = ReadPortChar(port(), BYTE_MS);
  if (check >= NO_DATA || check != XorOf(data.data(), data.size(), static_cast<u8>(STX ^ n)))
    return 0;
  length = static_cast<u8>(n);
  return 1;
}

void LegicRun::end(u16 error) {
  error_ = error;
  state_ = 0;
}

void LegicRun::Take(u8 length, const std::vector<u8>& d) {
  if (state_ == 0 || d.size() + 1 != length || d.empty()) return;
  if (d.size() >= 2) code_ = d[1];
  if (length != LENGTH_STATE) ack_ = true;
  if (d.size() >= 3 && d[0] == STATE && d[1] == STATE_CARD) {
    const bool present = d[2] == 1;
    if (state_ == 1) {
      state_ = 2;
    } else if (state_ == 3 && present) {
      state_ = 4;
    } else if (!present && state_ > 3 && state_ < 7) {
      // Once the booking went out the card's answer is awaited: the card is not read and
      // booked a second time.
      state_ = 3;
    }
    return;
  }
  if (state_ == 5 && d[0] == CMD && d[1] == CARD_DATA &&
      (length == 0x0E || length == 0x12 || length == 0x13)) {
    balance_ = bytes(d, 3, 5);
    if (length == 0x0E) {
      limit_ = bytes(d, 9, 11);
      card_ = bytes(d, 12, 13);
    } else if (length == 0x12) {
      limit_ = bytes(d, 15, 17);
      card_ = bytes(d, 6, 8);
    } else {
      limit_ = bytes(d, 16, 18);
      card_ = bytes(d, 6, 9);
    }
    const bool fits = debit_ ? cents_ <= balance_ : cents_ + balance_ <= limit_;
    if (fits) {
      state_ = 6;
    } else {
      end(ERR_EFT_NOT_ACCEPTED);
    }
    return;
  }
  if (state_ != 7 || d[0] != CMD) return;
  if ((length == 8 || length == 0x0D || length == 0x0E) && d.size() >= 5 &&
      (d[1] == BOOKED_2 || d[1] == BOOKED_3)) {
    new_balance_ = bytes(d, 3, 5);
    end(0);
  } else if (length == LENGTH_ERROR) {
    end(ERR_EFT_NOT_ACCEPTED);
  }
}

std::vector<u8> LegicRun::Command() {
  if (ack_) {
    ack_ = false;
    return {CMD_POLL, ACKNOWLEDGE};
  }
  switch (state_) {
    case 2:
      state_ = 3;
      return {CMD, PRESENCE};
    case 4:
      state_ = 5;
      return {CMD, READ};
    case 6:
      state_ = 7;
      return {CMD, debit_ ? DEBIT : CREDIT, static_cast<u8>(cents_ >> 16),
              static_cast<u8>(cents_ >> 8), static_cast<u8>(cents_)};
    default:
      return {CMD_POLL, POLL};
  }
}

int LegicRun::Clear() {
  if (!Breakable()) return 0;
  end(ERR_EFT_NOT_ACCEPTED);
  return 1;
}

void LegicRun::Silent() {
  if (Booking()) end(ERR_EFT_COMM);
}

// Pays (mode 0) or loads (mode 2) `amount` with the card on the reader of type P96 (91) on
// port P97: a payment is a debit (a credit for a negative amount or while a void runs), a
// loading a credit (a debit for a negative amount). The run waits for a card as long as it
// takes; the clear key ends it until the card was checked. 1 booked, the card's number and
// balances printed; 0 with error 6 (another type or mode), 20 (more than 3 bytes of cents),
// 51 (the reader silent for LEGIC_BOOKING_SILENCE_MS after the card was checked: the
// balance is unknown) or 52 (the clear key, a balance too small, a load past the card's
// limit, the reader's refusal), the status of the reader's last answer (or its error code)
// as two digits over error text 52 (two blanks when none came).
int EftSwiss(int mode, Bcd* amount, Bcd* /*due*/) {
  if (Param(P_EFT_TYPE) != TYPE_LEGIC || (mode != MODE_PAYMENT && mode != MODE_LOADING) ||
      amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  // The reader takes 3 bytes of cents: what stands above them would be lost.
  const u32 cents = BcdDWord(*amount);
  bool wide = cents > AMOUNT_MAX;
  for (int i = 5; i <= 8; ++i) wide = wide || amount->b[i] != 0;
  if (wide) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  const bool negative = BcdIsNegative(*amount);
  const bool debit = mode == MODE_PAYMENT ? !negative && WM_ActiveCorr.get() == 0 : negative;
  LegicRun run(debit, cents);
  std::uint64_t cycle = ClockTickMs(), heard = cycle;
  while (run.state() != 0) {
    while (run.state() != 0 && ClockTickMs() - cycle < CYCLE_MS) {
      u8 length = 0;
      std::vector<u8> data;
      if (LEGIC_Rxd(length, data) == 1) {
        heard = ClockTickMs();
        run.Take(length, data);
        continue;
      }
      if (run.Breakable()) {
        if (EftOperatorAbort(ERR_EFT_NOT_ACCEPTED) != 0) run.Clear();
      } else {
        // From the check on the run goes to its end: keys are dropped.
        for (int k = 0; k < KEY_BUFFER_SIZE && KbHit() != 0; ++k) Getch();
        if (ClockTickMs() - heard > LEGIC_BOOKING_SILENCE_MS) run.Silent();
      }
    }
    if (run.state() == 0) break;
    LEGIC_Txd(run.Command());
    cycle = ClockTickMs();
  }
  if (run.error() != 0) {
    if (u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED); t != nullptr && run.code() < 0) {
      t[0] = t[1] = ' ';
    } else {
      EftWriteCode(static_cast<u32>(run.code()), 2, false);
    }
    ErrorNumber.set(run.error());
    return 0;
  }
  PrintCardInfo(run.card(), bcd_of(run.balance()), bcd_of(run.new_balance()));
  return 1;
}
