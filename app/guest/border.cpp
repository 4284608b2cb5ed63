// Order records of guest checks: each service of a check whose kind keeps them adds a record
// with the date and time of the order and its amount (or an order number) to the sale and so
// to the check; the check's bill prints them.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/tbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr u8 ORDER_NUMBERED = 0x01;  // flag bit 0: the record carries an order number
constexpr u32 NEGATIVE = 0x80000000u;
constexpr u16 CLERK_SECOND_COUNTER = 0x0020;

bool keeps_orders(u16 kind) {
  switch (kind) {
    case TREC_TABLE:
      return Option(OPT_TABLE_ORDER_RECORDS);
    case TREC_ROOM_CHECK:
      return Option(OPT_ROOM_ORDER_RECORDS);
    case TREC_ACCOUNT:
      return Option(OPT_ACCOUNT_ORDER_RECORDS);
    default:
      return false;
  }
}

void two_digits(char* at, unsigned v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// The order record of this order in the scratch record.
void build(const Bcd* amount) {
  u8* rec = TRecScratch();
  std::memset(rec, 0, TREC_SIZE);
  TRecSetCode(rec, TREC_ORDER_DATE);
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  TRec_Seconds.set(rec, MakeSeconds(now));
  if (Option(OPT_ORDER_NUMBERS)) {
    TRec_Tag.set(rec, ORDER_NUMBERED);
    const int counter =
        (WM_ClerkStatus.get() & CLERK_SECOND_COUNTER) != 0 ? COUNTER_TRAINING : COUNTER_RECEIPT;
    u32 number = RWCounter(0, counter, 0);
    if (!Option(OPT_NUMBER_AT_START)) ++number;
    TRec_OrderValue.set(rec, number);
    return;
  }
  Bcd value = amount != nullptr ? *amount : ZERO;
  const bool negative = BcdIsNegative(value);
  if (negative) value = BcdNegated(value);
  u32 whole = BcdDWord(value) & ~NEGATIVE;
  if (negative) whole |= NEGATIVE;
  TRec_OrderValue.set(rec, whole);
}

// The order record in the scratch record printed: its date and time, then its amount or
// its number ("#" or the register's letter, six digits or four).
void print() {
  const u8* rec = TRecScratch();
  u8 td[TIMEDATE_SIZE];
  MakeDate(TRec_Seconds.get(rec), td);
  char text[24] = {};
  const bool month_first = Option(OPT_MONTH_FIRST);
  two_digits(text, month_first ? td[TD_MONTH] : td[TD_DAY]);
  text[2] = '-';
  two_digits(text + 3, month_first ? td[TD_DAY] : td[TD_MONTH]);
  text[5] = '-';
  two_digits(text + 6, TimeDateYear(td) % 100);
  text[8] = ' ';
  two_digits(text + 9, td[TD_HOUR]);
  text[11] = ':';
  two_digits(text + 12, td[TD_MINUTE]);
  std::string line(text);
  const u32 value = TRec_OrderValue.get(rec);
  if ((TRec_Tag.get(rec) & ORDER_NUMBERED) != 0) {
    char number[16];
    const char mark =
        Option(OPT_REGISTER_LETTER) ? static_cast<char>('A' + (Param(P_REGISTER) + 25) % 26) : '#';
    std::snprintf(
        number, sizeof number, " %c%0*u", mark, Option(OPT_NUMBER_4_DIGITS) ? 4 : 6,
        static_cast<unsigned>(Option(OPT_NUMBER_4_DIGITS) ? value % 10000 : value % 1000000));
    OutPutStr((line + number).c_str());
    return;
  }
  Bcd amount;
  DWordBcd(amount, value & ~NEGATIVE);
  if ((value & NEGATIVE) != 0) amount = BcdNegated(amount);
  OutPut(nullptr, line.c_str(), &amount);
}

}  // namespace

int BalOrderDate(int mode, u16 kind, const Bcd* amount) {
  if (mode == 2) return keeps_orders(kind) ? 1 : 0;
  if (mode == 1) {
    print();
    return 1;
  }
  if (mode != 0 && mode != 3) return 0;
  if (!keeps_orders(kind)) return 0;
  build(amount);
  if (mode == 3) return BBufStore(kind, WM_BalTotNo.get(), TRecScratch(), 0);
  return TBufStore(0, nullptr, nullptr);
}
