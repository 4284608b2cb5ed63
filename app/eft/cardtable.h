// The card table: card numbers and ranges that the card terminals and stored-value readers
// may take, and what taking a card does to the sale. It is program file 57 of the data
// memory (base in AM_FileBase, AM_CardCount records of AM_CardRecSize bytes).
//
// Stored record (data memory, file format), 12 bytes, little-endian, in this order:
//   u32 first number  the card number, or the first of a range; 0 ends the table
//   u32 last number   the last number of the range (for cards above the first number)
//   u8  action        1 accepted with flag, 2 refused, any other value accepted
//   u8  price level   the price level + 1 that the card switches to, 0 unchanged
//   u16 salesperson   the salesperson the card switches to, 0 unchanged
#pragma once

#include "app/core/memory.h"

inline constexpr u32 CARD_FIRST = 0, CARD_LAST = 4, CARD_ACTION = 8, CARD_LEVEL = 9,
                     CARD_SALPER = 10, CARD_RECORD_SIZE = 12;
inline constexpr u8 CARD_ACCEPT_FLAG = 1, CARD_REFUSE = 2;

// One record of the card table in RAM.
struct CardRecord {
  u32 first = 0;
  u32 last = 0;
  u8 action = 0;
  u8 level = 0;
  u16 salper = 0;
};

// The records of the table: 0 when the count is 0, the record size below 12, the base 0 or
// the table does not lie whole inside the used data memory.
u32 CardTableCount();
// Record n (1..CardTableCount()) into `record`, or stored from it; false outside the table
// (a read then clears `record`).
bool ReadCardRecord(u32 n, CardRecord& record);
bool WriteCardRecord(u32 n, const CardRecord& record);

// Checks `card` against the table: 1 accepted (also without a table or when the card is not
// listed), 2 accepted with flag, 0 refused with error 83. The records are walked from the
// first to the count or a first number 0; a record matches the card's number itself, or a
// number above its first and not above its last. A refusing match ends the walk; later
// matches' price level and salesperson replace earlier ones. With `use` 0 (the card check
// before a sale) the matches' non-zero price level (stored + 1) and salesperson become the
// current ones (WM_PriceLevel, WM_SalPerNo); with `use` 1 (a payment) nothing changes.
int CheckCardTable(int use, u32 card);
