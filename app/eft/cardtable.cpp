// The card table: its records in the data memory, the check of a card number against it,
// its text records on the PC link (file 242) and its programming editor (program 50).
#include "app/eft/cardtable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comrecord.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"

namespace {

constexpr int DIR_WRITE = 0, DIR_READ = 1;
// Program 50's lines.
constexpr int LINE_NUMBER = 0, LINE_FIRST = 1, LINE_LAST = 2, LINE_ACTION = 3, LINE_LEVEL = 4,
              LINE_SALPER = 5;
// The editor casts its action and level to one byte, so 255 is the highest value that survives the
// store unchanged.
constexpr u32 BYTE_MAX = 255, SALPER_MAX = 999;

// Comes back 0 when there is no table; CardTableCount checks for that before an offset is built
// from it.
u32 base() {
  return FileBaseOf(FILE_CARD_TABLE);
}

// Moves the 12 bytes of record n (1-based, inside the table) between `bytes` and the data
// memory.
bool move_record(bool store, u32 n, u8* bytes) {
  // The range check comes before the offset is formed, so a bad number never reaches the data
  // memory.
  if (n < 1 || n > CardTableCount()) return false;
  DataOffsetGuard keep;
  // Records are spaced by the configured size, not by 12: with size 16, record 3 starts at base +
  // 32, and its last 4 bytes are left alone.
  DataOffset = base() + AM_CardRecSize.get() * (n - 1);
  const u16 moved = store ? WriteData(bytes, CARD_RECORD_SIZE) : ReadData(bytes, CARD_RECORD_SIZE);
  // A short transfer counts as a failure, so a caller never decodes half a record.
  return moved == CARD_RECORD_SIZE;
}

}  // namespace

u32 CardTableCount() {
  const u32 count = AM_CardCount.get(), size = AM_CardRecSize.get(), at = base();
  if (count == 0 || size < CARD_RECORD_SIZE || at == 0) return 0;
  const u32 used = std::min<u32>(AM_DataMemSize.get(), DATA_MEM_SIZE);
  // Added and multiplied in 64 bits, since size times count could wrap in 32 bits and make an
  // oversized table seem to fit.
  const std::uint64_t end = static_cast<std::uint64_t>(at) + std::uint64_t{size} * count;
  return end <= used ? count : 0;
}

bool ReadCardRecord(u32 n, CardRecord& record) {
  u8 bytes[CARD_RECORD_SIZE] = {};
  // Cleared before the read, so a failure leaves a first number of 0, which also means the end of
  // the table.
  record = CardRecord{};
  if (!move_record(false, n, bytes)) return false;
  record.first = LoadLe<u32>(bytes + CARD_FIRST);
  record.last = LoadLe<u32>(bytes + CARD_LAST);
  record.action = bytes[CARD_ACTION];
  record.level = bytes[CARD_LEVEL];
  record.salper = LoadLe<u16>(bytes + CARD_SALPER);
  return true;
}

bool WriteCardRecord(u32 n, const CardRecord& record) {
  u8 bytes[CARD_RECORD_SIZE] = {};
  StoreLe<u32>(bytes + CARD_FIRST, record.first);
  StoreLe<u32>(bytes + CARD_LAST, record.last);
  bytes[CARD_ACTION] = record.action;
  bytes[CARD_LEVEL] = record.level;
  StoreLe<u16>(bytes + CARD_SALPER, record.salper);
  return move_record(true, n, bytes);
}

int CheckCardTable(int use, u32 card) {
  const u32 count = CardTableCount();
  int result = 1;
  u8 level = 0;
  u16 salper = 0;
  // Level and salesperson are collected here and applied after the walk, so a card refused by a
  // later record changes neither.
  for (u32 n = 1; n <= count; ++n) {
    CardRecord r;
    if (!ReadCardRecord(n, r) || r.first == 0) break;
    // The first number matches without looking at the last: 100/0 takes card 100 alone, while
    // 100/199 takes card 150 as well.
    if (card != r.first && (card < r.first || card > r.last)) continue;
    if (r.action == CARD_REFUSE) {
      ErrorNumber.set(ERR_INVALID_CARD);
      return 0;
    }
    // A later matching record with another accepting action does not reset the flag.
    if (r.action == CARD_ACCEPT_FLAG) result = 2;
    if (r.level != 0) level = r.level;
    if (r.salper != 0) salper = r.salper;
  }
  if (use == 0) {
    // Stored level 3 selects price level 2; 0 is kept free to mean no change, hence the offset of
    // one.
    if (level != 0) WM_PriceLevel.set(static_cast<u8>(level - 1));
    if (salper != 0) WM_SalPerNo.set(salper);
  }
  return result;
}

// File 242: "first;last;action;level;salesperson" (the level as stored, + 1).
int RW_CardRecord(int direction, int n) {
  CardRecord r;
  // Read in both directions, so a number outside the table returns 0 before any field is
  // exchanged.
  if (n < 1 || !ReadCardRecord(static_cast<u32>(n), r)) return 0;
  RW_DWordComBuf(direction, r.first, 1);
  RW_DWordComBuf(direction, r.last, 1);
  RW_ByteComBuf(direction, r.action, 1);
  RW_ByteComBuf(direction, r.level, 1);
  RW_WordComBuf(direction, r.salper, 1);
  // Stored once, after all five fields have been exchanged, so the record is replaced as a whole.
  if (direction == DIR_READ) WriteCardRecord(static_cast<u32>(n), r);
  return 1;
}

// Lines: 0 the record number, 1 the first and 2 the last number, 3 the action, 4 the price
// level (+ 1), 5 the salesperson.
int ProgCardTable(int mode, char* text, int line) {
  const bool entry = WM_EntryLen.get() != 0;
  const u32 number = mode == 2 || (mode == 1 && line == LINE_NUMBER && entry) ? WM_EntryNumber.get()
                                                                              : WM_ProgRecNo.get();
  CardRecord r;
  if (number == 0 || !ReadCardRecord(number, r)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  // Mode 2 asks only whether the record exists, so the line is not looked at; mode 3 below also
  // needs a valid line.
  if (mode == 2) return 1;
  if (line < LINE_NUMBER || line > LINE_SALPER) return 0;
  if (mode == 3) return 1;
  const bool take = mode == 1 && entry;
  Bcd shown = ZERO;
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  static constexpr const char* kCaptions[] = {"Card Record", "First Number", "Last Number",
                                              "Action",      "Price Level",  "SPerson"};
  if (text != nullptr) {
    std::strncpy(text, kCaptions[line], PROG_LINE_CHARS);
    // strncpy adds no terminator to a caption that fills the line, so `text` must have room for
    // PROG_LINE_CHARS + 1 bytes.
    text[PROG_LINE_CHARS] = 0;
  }
  switch (line) {
    case LINE_NUMBER:
      if (take) {
        // Choosing another record moves the editor there and writes nothing to the table.
        WM_ProgRecNo.set(static_cast<u16>(number));
        return 1;
      }
      field.kind = PROG_KIND_RECORD;
      DWordBcd(shown, number);
      return GetProgInfo(&field);
    case LINE_FIRST:
      r.first = ProgMaxDWord(take, r.first, 4);
      break;
    case LINE_LAST:
      r.last = ProgMaxDWord(take, r.last, 4);
      break;
    case LINE_ACTION:
      r.action = static_cast<u8>(ProgWord(take, r.action, BYTE_MAX));
      break;
    case LINE_LEVEL:
      r.level = static_cast<u8>(ProgWord(take, r.level, BYTE_MAX));
      break;
    default:
      r.salper = ProgWord(take, r.salper, SALPER_MAX);
      break;
  }
  // A refused entry leaves its error set, and returning here keeps the value out of the table.
  if (take && ErrorNumber.get() != 0) return 0;
  shown = LoadBcd(WM_EntryBcd);
  if (GetProgInfo(&field) == 0) return 0;
  // The write comes last, after both the entry and its display have succeeded.
  if (take) WriteCardRecord(number, r);
  return 1;
}
