// The seat numbering of tables: a seated table is a block of SeatCount + 1 checks, the table
// itself (seat 0) and its seats, and an entered table number carries the seat as its
// decimals (12.3, or 12.03 with 10 seats or more).
#include <algorithm>

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/guest/balance.h"

namespace {

constexpr u32 SEATS_MAX = 99, CHECKS_PER_TABLE_MAX = 100;

u32 seats() {
  return std::min<u32>(Param(P_SEATS), SEATS_MAX);
}
int seat_digits() {
  return seats() < 10 ? 1 : 2;
}
u32 whole_digits(const Bcd& v) {
  Bcd w = v;
  w.b[0] = 0;
  return BcdDWord(w);
}

}  // namespace

int CheckSeatNum(int mode, Bcd& number) {
  const int decimals = number.b[0] & BCD_DECIMALS;
  const int digits = seat_digits();
  switch (mode) {
    case 0: {
      if (decimals > digits) return 0;
      u32 seat = 1;
      if (decimals == 0) {
        WM_SeatNo.set(0);
      } else {
        // The decimals as a seat of `digits` places: with two, "12.3" is seat 30.
        seat = whole_digits(number) % (decimals == 1 ? 10 : 100);
        if (decimals < digits) seat *= 10;
        const bool pending = WM_SplitState.get() != 0 && WM_SeatDone.get() != 0;
        if ((seat == 0 || seat > seats()) && !pending) return 0;
        WM_SeatNo.set(static_cast<u16>(seat));
      }
      // The number again with exactly the seat digits as decimals.
      const u32 table_no = whole_digits(number) / (decimals == 0 ? 1 : decimals == 1 ? 10 : 100);
      DWordBcd(number, table_no * (digits == 1 ? 10 : 100) + seat);
      number.b[0] = static_cast<u8>(digits);
      return 1;
    }
    case 1: {
      const u32 value = whole_digits(number);
      const u32 unit = digits == 1 ? 10 : 100;
      const u32 table = value / unit, seat = value % unit;
      if (table == 0) return 0;
      const std::uint64_t record =
          seat + 1 + std::uint64_t{std::min(seats() + 1, CHECKS_PER_TABLE_MAX)} * (table - 1);
      if (record > 0xFFFF) return 0;
      WM_BalTotNo.set(static_cast<u16>(record));
      return static_cast<int>(record);
    }
    case 2:
      return Option(OPT_SEAT_MODE) && seats() != 0 && decimals == 1 &&
                     whole_digits(number) % 10 == 0
                 ? 1
                 : 0;
    case 3: {
      if (decimals == 1) {
        DWordBcd(number, whole_digits(number) / 10 * 10);
        number.b[0] = 1;
      } else if (decimals > 1) {
        number.b[1] = 0;
      }
      BcdRound(number, 0);
      return 1;
    }
    default:
      return 0;
  }
}
