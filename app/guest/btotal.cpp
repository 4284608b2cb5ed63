// The total records of the guest checks: locating, reading and writing a check, the factory
// records, clearing a check, the open-check checks before reports, the clerk who owns a
// check and the programming lines of programs 32-34 (see btotal.h for the record layout).
#include "app/guest/btotal.h"

#include <algorithm>
#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/guest/bbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr u32 STATUS_SIZE = 7;
constexpr u32 TIME_SIZE = 4;
constexpr u32 BCD_DIGIT_BYTES = 8;
constexpr u32 DISCOUNT_FIELDS = 9;     // discount byte, rate and exempt u32s
constexpr u32 TIME_CHARGE_FIELDS = 6;  // PLU u32, minutes u16
constexpr u16 SALPER_ONE_BYTE = 256;   // fewer salespersons: the field takes one byte
constexpr u8 LIMIT_NEGATIVE = 0xF0;    // high nibble of a negative limit's last byte
constexpr u8 LIMIT_NEGATIVE_ABOVE = 0xE0;
constexpr u32 SEATS_MAX = 99;
// A signed-on number carries the clerk code in its last four digits, so 20012 and 10012 both mean
// clerk 12. CheckBalClerk lets only numbers above 20000 pass a check held by another clerk;
// exactly 20000 is still compared.
constexpr u32 CLERK_CODE_MODULO = 10000, CLERK_ANY_CHECK = 20000;
constexpr int LABEL_TABLE = 31;  // "Table", "Room", "Account": labels 31-33
constexpr u32 DEFAULT_NAME_LEN = 8, NUMBER_PLACES = 5;
constexpr int PROGRAM_TABLES = 32;
constexpr int LINE_NUMBER = 1, LINE_LIMIT = 2, LINE_LEVEL = 3, LINE_DISC = 4, LINE_RATE = 5,
              LINE_EXEMPT = 6, LINE_PLU = 7, LINE_MINUTES = 8, LINE_SALPER = 9, LINE_NAME = 10;

}  // namespace

// The space a file may fill ends at the nearest base above its own, whatever order the files lie
// in, or at the end of the data memory. With bases 1000, 5000 and 3000, a file at 1000 ends at
// 3000. The result is 64 bits wide to match the sum BalLayoutOf compares with it.
std::uint64_t FileGapEnd(u32 base) {
  u32 used = AM_DataMemSize.get();
  // A configured size of 0, or one not below DATA_MEM_SIZE, counts as the full data memory.
  std::uint64_t end = used != 0 && used < DATA_MEM_SIZE ? used : DATA_MEM_SIZE;
  for (int f = FIRST_FILE_NUMBER; f <= LAST_FILE_NUMBER; ++f) {
    const u32 other = FileBaseOf(f);
    if (other > base && other < end) end = other;
  }
  return end;
}

namespace {

bool seat_mode() {
  return Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0;
}
// The limit of 99 keeps a seat within the two decimals table_shown gives it.
u32 seat_count() {
  return std::min<u32>(Param(P_SEATS), SEATS_MAX);
}

// The digit bytes of a Bcd stored in `width` bytes, and read back (positive, no decimals).
void put_digits(u8* to, const Bcd& value, u32 width) {
  // Byte 0 of a Bcd holds its sign and decimals and is not stored. Callers must keep the sign
  // elsewhere: a limit in its own last byte, the totals as bits of status byte 0.
  std::memcpy(to, value.b + 1, std::min(width, BCD_DIGIT_BYTES));
}
Bcd get_digits(const u8* from, u32 width) {
  Bcd v = ZERO;
  std::memcpy(v.b + 1, from, std::min(width, BCD_DIGIT_BYTES));
  return v;
}

// The value of a Bcd's digits as a whole number, decimals ignored (at most 10 digits).
u32 digits_value(const Bcd& v) {
  Bcd whole = v;
  whole.b[0] = 0;
  return BcdDWord(whole);
}

// The decimals a table number takes: with seats the seat digits, with option 209 one
// sub-digit (a number ending in 0 is shown divided by ten).
Bcd table_shown(u32 value) {
  // With up to 9 seats 123 becomes 12.3, and with 10 or more 1203 becomes 12.03. With the
  // sub-digit option and no seats, 120 becomes 12 and 123 becomes 12.3.
  Bcd v;
  DWordBcd(v, value);
  if (seat_mode()) {
    v.b[0] = seat_count() < 10 ? 1 : 2;
  } else if (Option(OPT_TABLE_SUBNUMBER)) {
    if (value % 10 == 0)
      DWordBcd(v, value / 10);
    else
      v.b[0] = 1;
  }
  return v;
}

// Only the low `bytes` bytes of the value are kept, so 0x01020304 written in 2 bytes gives 03 04.
void write_be(u8* to, u32 value, u32 bytes) {
  for (u32 i = 0; i < bytes; ++i) to[i] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}
u32 read_be(const u8* from, u32 bytes) {
  u32 v = 0;
  for (u32 i = 0; i < bytes; ++i) v = v << 8 | from[i];
  return v;
}

// The header of the current check between the data memory (at DataOffset) and WM.
void rw_header(int dir, const BalLayout& l, u32 position) {
  // The fields have no stored offsets: each move continues where the last one left DataOffset.
  // Their order and widths must therefore agree with the header sum in BalLayoutOf, or the fields
  // behind a changed one shift. dir 0 reads and dir 1 writes.
  u8 buf[BCD_DIGIT_BYTES];
  auto move = [&](u8* p, u32 n) {
    if (dir == 0)
      ReadData(p, static_cast<u16>(n));
    else
      WriteData(p, static_cast<u16>(n));
  };
  if (dir == 0) {
    // A read clears the working copy first, so a field this kind does not store reads as 0 and not
    // as that of the check read before.
    StoreBcd(WM_BalNumber, ZERO);
    StoreBcd(WM_BalLimit, ZERO);
    std::memset(WM_BalNames.ptr(), 0, WM_BalNames.size);
    std::memset(WM_BalFields.ptr(), 0, WM_BalFields.size);
  }
  if (l.number != 0) {
    if (dir == 1) put_digits(buf, LoadBcd(WM_BalNumber), l.number);
    move(buf, l.number);
    if (dir == 0) {
      // The record holds bare digits; the decimals of a table number are put back from the options
      // on each read.
      const Bcd stored = get_digits(buf, l.number);
      StoreBcd(WM_BalNumber, BalNumberShown(static_cast<u16>(WM_BalKind.get()), position, &stored));
    }
  } else if (dir == 0) {
    StoreBcd(WM_BalNumber, BalNumberShown(static_cast<u16>(WM_BalKind.get()), position, nullptr));
  }
  if ((l.flags & BALDESC_LIMIT) != 0) {
    if (dir == 1) {
      const Bcd limit = LoadBcd(WM_BalLimit);
      std::memset(buf, 0, sizeof buf);
      // The sign takes the high nibble of the last byte, so a negative limit has one digit less: a
      // last byte of 0x12 is stored as 0xF2 and comes back as 0x02. BCD digits reach 0x99 at most,
      // so a byte above 0xE0 can't belong to a positive limit.
      put_digits(buf, limit, l.amount);
      if (BcdIsNegative(limit) && l.amount != 0)
        buf[l.amount - 1] = static_cast<u8>((buf[l.amount - 1] & 0x0F) | LIMIT_NEGATIVE);
    }
    move(buf, l.amount);
    if (dir == 0 && l.amount != 0) {
      const bool negative = buf[l.amount - 1] > LIMIT_NEGATIVE_ABOVE;
      if (negative) buf[l.amount - 1] &= 0x0F;
      Bcd limit = get_digits(buf, l.amount);
      if (negative) limit = BcdNegated(limit);
      StoreBcd(WM_BalLimit, limit);
    }
  }
  if ((l.flags & BALDESC_LEVEL) != 0) move(WM_BalLevel.ptr(), 1);
  if ((l.flags & BALDESC_DISCOUNT) != 0) {
    move(WM_BalDisc.ptr(), 1);
    // The rate and the exempt amount: u32s, most significant byte first.
    auto be_u32 = [&](const auto& field) {
      if (dir == 1) write_be(buf, field.get(), 4);
      move(buf, 4);
      if (dir == 0) field.set(read_be(buf, 4));
    };
    be_u32(WM_BalRate);
    be_u32(WM_BalExempt);
  }
  if ((l.flags & BALDESC_PLU_MINUTES) != 0) {
    // These go byte for byte because the working copy also holds them most significant byte first,
    // as read_be in ProgBalTot expects. The rate and the exempt amount are held the other way
    // round and need the conversion above.
    move(WM_BalTimePlu.ptr(), WM_BalTimePlu.size);
    move(WM_BalTimeMinutes.ptr(), WM_BalTimeMinutes.size);
  }
  if (l.salper == 1) {
    // The working field is two bytes, high byte first. A one-byte salesperson goes in the second,
    // and the first must be cleared or an old high byte would add multiples of 256.
    if (dir == 0) WM_BalSalPer.ptr()[0] = 0;
    move(WM_BalSalPer.ptr() + 1, 1);
  } else if (l.salper == 2) {
    move(WM_BalSalPer.ptr(), 2);
  }
  // Lines lie WM_BAL_NAME_SIZE apart in the working copy but close together in the record, where a
  // full line has no end byte. The 0 is added after reading.
  for (u32 i = 0; i < l.lines; ++i) {
    u8* line = WM_BalNames.ptr() + i * WM_BAL_NAME_SIZE;
    if (dir == 1) {
      // The bytes behind a line's end are written as 0.
      const u8* end = static_cast<const u8*>(std::memchr(line, 0, l.line_len));
      if (end != nullptr) std::memset(line + (end - line), 0, l.line_len - (end - line));
    }
    move(line, l.line_len);
    if (dir == 0) line[l.line_len] = 0;
  }
}

// The status bytes, totals and time of the current check (DataOffset at its status bytes).
void rw_totals(int dir, const BalLayout& l) {
  u8* status = WM_BalStatusBytes.ptr();
  if (dir == 1) {
    u8 signs = 0;
    // Totals are stored without sign, and bit i of status byte 0 marks total i as negative: with
    // totals 0 and 2 below zero the bits are 5. They have to be worked out before the status bytes
    // are written, as these come first in the record.
    for (u32 i = 0; i < l.totals; ++i)
      if (BcdIsNegative(WM_BalTotals.get(i))) signs = static_cast<u8>(signs | 1u << i);
    status[0] = static_cast<u8>((status[0] & ~BAL_STATUS_SIGNS) | signs);
  }
  if (dir == 0)
    ReadData(status, STATUS_SIZE);
  else
    WriteData(status, STATUS_SIZE);
  u8 buf[BCD_DIGIT_BYTES];
  // The loop runs over all working totals, not only the stored ones, so that a kind with fewer
  // totals does not keep values of the check read before.
  for (u32 i = 0; i < WM_BalTotals.count; ++i) {
    if (dir == 0) {
      WM_BalTotals.set(i, ZERO);
      if (i >= l.totals) continue;
      ReadData(buf, l.amount);
      Bcd total = get_digits(buf, l.amount);
      // A zero total ignores its sign bit, so no negative zero gets into the working copy.
      if ((status[0] & (1u << i)) != 0 && BcdCheckZero(total) != 0) total.b[0] = BCD_SIGN;
      WM_BalTotals.set(i, total);
    } else if (i < l.totals) {
      std::memset(buf, 0, sizeof buf);
      put_digits(buf, WM_BalTotals.get(i), l.amount);
      WriteData(buf, l.amount);
    }
  }
  if ((l.flags & BALDESC_TIME) != 0) {
    if (dir == 0)
      WM_BalOpenTime.set(ReadDataU32());
    else
      WriteDataU32(WM_BalOpenTime.get());
  } else if (dir == 0) {
    WM_BalOpenTime.set(0);
  }
}

// Mode 0 moves header and totals, 1 the header alone, 2 the status bytes, totals and time alone.
// The part left out keeps what it held in the working copy, which may belong to another check.
// Returns 0, with nothing moved, when the kind or number has no record.
int rw_record(int dir, int mode) {
  if (GetBalTotOffset() == 0) return 0;
  const BalLayout l = BalLayoutOf(static_cast<u16>(WM_BalKind.get()));
  const u32 start = DataOffset;
  if (mode <= 1) rw_header(dir, l, WM_BalTotNo.get());
  if (mode != 1) {
    // Set from the record's start, so that the totals are found in mode 2 too, where no header was
    // moved.
    DataOffset = start + l.header;
    rw_totals(dir, l);
  }
  return 1;
}

// The status byte 0 of record n of a kind, read without touching the working copy.
u8 status_of(const BalLayout& l, u32 n) {
  // This moves DataOffset, so callers save and restore it. n counts from 1 and is not checked
  // here.
  DataOffset = l.base + l.size * (n - 1) + l.header;
  u8 status = 0;
  ReadData(&status, 1);
  return status;
}

u16 kind_of_program() {
  // Programs 32, 33 and 34 stand for three record codes in a row, so 33 gives TREC_TABLE + 1. Any
  // other program gives 0, which ProgBalTot refuses.
  const int program = WM_ProgNumber.get();
  return program >= PROGRAM_TABLES && program < PROGRAM_TABLES + 3
             ? static_cast<u16>(TREC_TABLE + program - PROGRAM_TABLES)
             : 0;
}

// The entry text (its last WM_EntryLen characters).
std::string_view entry_text() {
  const u32 typed = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return {reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - typed), typed};
}

// Entering 0 as the stored number clears the check (refused while it is open).
bool clear_by_number(const BalLayout& l, u16 kind, u16 number) {
  // The status tested is that of the working copy, so the check must have been read before, as
  // ProgBalTot does.
  if ((WM_BalStatus.get() & BAL_STATUS_OPEN) != 0) {
    ErrorNumber.set(ERR_BALANCE_OPEN);
    return false;
  }
  // ResetBalTot frees the items and clears total 0; the loop below clears the others and announces
  // each by its digit. Only the totals part is written here. The emptied number, names and fields
  // reach the record through the WriteBalTot(1) at the end of ProgBalTot.
  ResetBalTot(kind, number);
  NetworkCmdBal(kind, number, 'R');
  for (u32 i = 1; i < l.totals; ++i) {
    WM_BalTotals.set(i, ZERO);
    NetworkCmdBal(kind, number, static_cast<char>('0' + i));
  }
  WriteBalTot(2);
  std::memset(WM_BalNames.ptr(), 0, WM_BalNames.size);
  if ((l.flags & (BALDESC_LEVEL | BALDESC_DISCOUNT | BALDESC_PLU_MINUTES)) != 0 || l.salper != 0)
    std::memset(WM_BalFields.ptr(), 0, WM_BalFields.size);
  StoreBcd(WM_BalNumber, ZERO);
  return true;
}

}  // namespace

BalLayout BalLayoutOf(u16 kind) {
  BalLayout l;
  l.desc = BalDescOf(kind);
  if (l.desc == 0) return l;
  l.base = FileBaseOf(FILE_TABLE_TOTALS + (kind - TREC_TABLE));
  l.count = static_cast<u16>(LoadLe(Region::Am, l.desc + BALDESC_COUNT, 2));
  l.size = static_cast<u16>(LoadLe(Region::Am, l.desc + BALDESC_RECSIZE, 2));
  l.amount = BalDescByte(l.desc, BALDESC_AMOUNT_WIDTH);
  l.totals = BalDescByte(l.desc, BALDESC_TOTALS);
  l.number = BalDescByte(l.desc, BALDESC_NUMBER_WIDTH);
  l.line_len = BalDescByte(l.desc, BALDESC_LINE_LEN);
  l.lines = BalDescByte(l.desc, BALDESC_LINES);
  l.flags = BalDescByte(l.desc, BALDESC_FLAGS);
  l.flags2 = BalDescByte(l.desc, BALDESC_FLAGS2);
  if ((l.flags2 & BALDESC2_SALPER) != 0 && AM_SalPerCount.get() != 0)
    l.salper = AM_SalPerCount.get() < SALPER_ONE_BYTE ? 1 : 2;
  // Lines without length take no room in the record and get no programming lines.
  if (l.line_len == 0) l.lines = 0;
  // For example, a 2-byte number, a limit with 4-byte amounts, a level and one line of 8 make a
  // header of 2 + 4 + 1 + 8 = 15. With 7 status bytes, three totals and the time, the record needs
  // 15 + 7 + 12 + 4 = 38 bytes. The record size may be larger, but not smaller.
  l.header = u32{l.number} + ((l.flags & BALDESC_LIMIT) != 0 ? l.amount : 0u) +
             ((l.flags & BALDESC_LEVEL) != 0 ? 1u : 0u) +
             ((l.flags & BALDESC_DISCOUNT) != 0 ? DISCOUNT_FIELDS : 0u) +
             ((l.flags & BALDESC_PLU_MINUTES) != 0 ? TIME_CHARGE_FIELDS : 0u) + l.salper +
             u32{l.line_len} * l.lines;
  const u32 record = l.header + STATUS_SIZE + u32{l.amount} * l.totals +
                     ((l.flags & BALDESC_TIME) != 0 ? TIME_SIZE : 0u);
  // These limits guard the fixed buffers of rw_header and rw_totals, which copy by the widths
  // given here without checking them again.
  const bool widths = l.amount <= BCD_DIGIT_BYTES && l.totals <= BAL_MAX_TOTALS &&
                      l.number <= BCD_DIGIT_BYTES && l.line_len <= BAL_MAX_LINE_LEN &&
                      l.lines <= BAL_MAX_LINES;
  // Computed in 64 bits, so that a large count and size can't wrap round and seem to fit.
  const std::uint64_t end = std::uint64_t{l.base} + std::uint64_t{l.count} * l.size;
  l.valid = l.count != 0 && widths && record <= l.size && l.base != 0 && end <= FileGapEnd(l.base);
  return l;
}

int GetBalTotOffset() {
  const u16 kind = static_cast<u16>(WM_BalKind.get());
  const u16 n = WM_BalTotNo.get();
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid || n == 0 || n > l.count) return 0;
  // Numbers start at 1: with 40-byte records, number 3 lies 80 bytes behind the base. On failure
  // DataOffset and WM_BalDesc keep their old values.
  DataOffset = l.base + u32{l.size} * (n - 1u);
  WM_BalDesc.set(l.desc);
  return 1;
}

// The header length is also the distance from a record's start to its status bytes. The kind is
// found through WM_BalDesc, so a successful GetBalTotOffset must come first.
u32 Bal_FlagOffset() {
  const u32 desc = WM_BalDesc.get();
  for (u16 kind = TREC_TABLE; kind <= TREC_ACCOUNT; ++kind)
    if (BalDescOf(kind) == desc) return BalLayoutOf(kind).header;
  return 0;
}

int ReadBalTot(int mode) {
  return rw_record(0, mode);
}

int WriteBalTot(int mode) {
  return rw_record(1, mode);
}

Bcd BalNumberShown(u16 kind, u32 position, const Bcd* stored) {
  if (kind != TREC_TABLE) {
    if (stored != nullptr) return *stored;
    Bcd v;
    DWordBcd(v, position);
    return v;
  }
  if (stored != nullptr) return table_shown(digits_value(*stored));
  if (seat_mode()) {
    // Each table takes one position for seat 0 and one for each seat. With 4 seats, position 7 is
    // table 2, seat 1, and gives 21, shown as 2.1; with 12 seats, position 15 gives 201, shown as
    // 2.01.
    const u32 per_table = seat_count() + 1;
    const u32 table = (position - 1) / per_table + 1, seat = (position - 1) % per_table;
    return table_shown(table * (seat_count() < 10 ? 10 : 100) + seat);
  }
  // Adding 9 makes position 1 number 10, shown as 1; position 2 is shown as 1.1 and position 11 as
  // 2.
  if (Option(OPT_TABLE_SUBNUMBER)) return table_shown(position + 9);
  Bcd v;
  DWordBcd(v, position);
  return v;
}

void InitBalTot(int kind) {
  const BalLayout l = BalLayoutOf(static_cast<u16>(kind));
  if (!l.valid) return;
  WM_BalKind.set(static_cast<u16>(kind));
  for (u32 n = 1; n <= l.count; ++n) {
    std::memset(WM_BalTotRec.ptr(), 0, WM_BalTotRec.size);
    WM_BalOpenTime.set(0);
    WM_BalTotNo.set(static_cast<u16>(n));
    Bcd number;
    DWordBcd(number, n);
    StoreBcd(WM_BalNumber, number);
    if (l.lines != 0) {
      // The label's first characters, the position right-aligned over characters 4 to 8.
      u8* name = WM_BalNames.ptr();
      LabelDefaultName(LABEL_TABLE + (kind - TREC_TABLE), name, n);
      std::memset(name + DEFAULT_NAME_LEN - NUMBER_PLACES, ' ', NUMBER_PLACES);
      DWordToAsci(reinterpret_cast<char*>(name) + DEFAULT_NAME_LEN - NUMBER_PLACES, n,
                  NUMBER_PLACES);
    }
    WriteBalTot(0);
  }
  // The last record written would otherwise stay behind as the working copy.
  std::memset(WM_BalTotRec.ptr(), 0, WM_BalTotRec.size);
}

void ResetBalTot(u16 kind, u16 number) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  // Mode 2 leaves the header in the working copy alone and loads the status, first block and
  // totals needed below.
  if (ReadBalTot(2) == 0) return;
  const BalLayout l = BalLayoutOf(kind);
  const u8 status = WM_BalStatus.get();
  const u16 first = WM_BalFirstBlock.get();
  if ((status & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) != 0 && first != 0) BBufFreeChain(first);
  if (Option(OPT_BAL_FIRST_TOTAL) && (status & BAL_STATUS_OPEN) != 0) {
    for (u32 i = 1; i < l.totals; ++i) {
      // Total 0 of an open check is carried into each other total before it is cleared: with 25.00
      // in total 0, a total of 100.00 becomes 125.00.
      Bcd t = WM_BalTotals.get(i);
      BcdAdd(t, WM_BalTotals.get(0));
      WM_BalTotals.set(i, t);
    }
  }
  WM_BalTotals.set(0, ZERO);
  WM_BalStatus.set(static_cast<u8>(status & BAL_STATUS_SIGNS));
  WM_BalFirstBlock.set(0);
  WriteBalTot(2);
}

int CheckBalType(u16 kind) {
  // Kind 0 asks, whatever the options, whether the current clerk still has an open table. The
  // other kinds look for an open check of any clerk, and only if their option is set. 1 means one
  // was found, with the error set.
  if (kind == 0) {
    const BalLayout l = BalLayoutOf(TREC_TABLE);
    if (!l.valid) return 0;
    const u32 keep = DataOffset;
    for (u32 n = 1; n <= l.count; ++n) {
      if ((status_of(l, n) & BAL_STATUS_OPEN) == 0) continue;
      u8 clerk[2] = {};
      // The clerk is in bytes 5 and 6 of the status bytes, low byte first.
      DataOffset = l.base + l.size * (n - 1) + l.header + 5;
      ReadData(clerk, 2);
      if (LoadLe<u16>(clerk) == WM_ClerkNo.get()) {
        DataOffset = keep;
        ErrorNumber.set(ERR_BALANCE_OPEN);
        return 1;
      }
    }
    DataOffset = keep;
    return 0;
  }
  const int option = kind == TREC_TABLE        ? OPT_Z_TABLES_CLOSED
                     : kind == TREC_ROOM_CHECK ? OPT_Z_ROOMS_CLOSED
                     : kind == TREC_ACCOUNT    ? OPT_Z_ACCOUNTS_CLOSED
                                               : 0;
  if (option == 0 || !Option(option)) return 0;
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid) return 0;
  // A kind with the spare flag has its last record left out, so an open check there does not hold
  // up the report.
  const u32 last = (l.flags & BALDESC_SPARE) != 0 ? l.count - 1u : l.count;
  const u32 keep = DataOffset;
  for (u32 n = 1; n <= last; ++n) {
    if ((status_of(l, n) & BAL_STATUS_OPEN) != 0) {
      DataOffset = keep;
      ErrorNumber.set(ERR_BALANCE_OPEN);
      return 1;
    }
  }
  DataOffset = keep;
  return 0;
}

int CheckOpenBal() {
  for (u16 kind = TREC_TABLE; kind <= TREC_ACCOUNT; ++kind)
    if (CheckBalType(kind) != 0) return 1;
  return 0;
}

// Returns 1 if the clerk may go on. Mode 0 never refuses but may make the signed-on clerk that of
// the ticket. Mode 1 compares the current clerk, other modes the check's clerk, for which the
// check must have been read.
int CheckBalClerk(int mode, u16 kind) {
  if (!Option(OPT_CHECK_CLERKS)) return 1;
  if (Option(OPT_CHECK_CLERKS_TABLES) && kind != TREC_TABLE) return 1;
  const u16 signed_on = WM_ClerkSigned.get();
  if (mode == 0) {
    if (Option(OPT_PAID_CHECK_CLERK) && WM_InvoiceMode.get() != 1) {
      const u16 clerk = static_cast<u16>(signed_on % CLERK_CODE_MODULO);
      WM_ClerkNo.set(clerk);
      WM_TicketClerk.set(clerk);
    }
    return 1;
  }
  // The comparison below is made only while this option is on; with it off every clerk passes.
  if (!Option(OPT_ANY_CLERK_CHECK)) return 1;
  const u16 clerk = mode == 1 ? WM_ClerkNo.get() : WM_BalClerk.get();
  if (clerk != signed_on % CLERK_CODE_MODULO && signed_on <= CLERK_ANY_CHECK) {
    ErrorNumber.set(ERR_WRONG_CLERK);
    return 0;
  }
  return 1;
}

int GetBalName(u16 kind, u16 number) {
  if (kind == 0) {
    kind = WM_TicketBalKind.get();
    number = WM_TicketBalNo.get();
  }
  const BalLayout l = BalLayoutOf(kind);
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  // Only the header is read, so the status and totals in the working copy are not those of this
  // check.
  if (l.lines == 0 || ReadBalTot(1) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  return 1;
}

// Mode 1 takes an entry if there is one, mode 2 only selects and reads the entered record, and
// mode 3 only asks whether the line exists. Returns 0 when refused and 2 for a line this kind
// lacks or the lock position hides.
int ProgBalTot(int mode, char* text, int line) {
  const u16 kind = kind_of_program();
  if (kind == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const BalLayout l = BalLayoutOf(kind);
  const bool entry = WM_EntryLen.get() != 0;
  const u32 number =
      mode == 2 || (mode == 1 && line == 0 && entry) ? WM_EntryNumber.get() : WM_ProgRecNo.get();
  const bool programmable =
      l.number != 0 || l.lines != 0 ||
      (l.flags & (BALDESC_LIMIT | BALDESC_LEVEL | BALDESC_DISCOUNT | BALDESC_PLU_MINUTES)) != 0;
  WM_BalKind.set(kind);
  // A number too large for 16 bits becomes 0, which has no record and is refused; cut short, 65537
  // would open record 1.
  WM_BalTotNo.set(number > 0xFFFF ? 0 : static_cast<u16>(number));
  // A keeper out of reach (error 43): the record is programmed on this register's copy.
  if (programmable && Option(OPT_FLOATING_CHECKS))
    GetFloatBalance(5, kind, static_cast<int>(WM_BalTotNo.get()));
  if (!programmable || ReadBalTot(0) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 2) return 1;
  if (line < 0 || line >= LINE_NAME + l.lines) return 0;
  const bool locked = LockPosition.get() == LOCK_R || LockPosition.get() == LOCK_M;
  bool present = true;
  switch (line) {
    case LINE_NUMBER:
      present = l.number != 0;
      break;
    case LINE_LIMIT:
      present = (l.flags & BALDESC_LIMIT) != 0 && l.amount != 0;
      break;
    case LINE_LEVEL:
      present = (l.flags & BALDESC_LEVEL) != 0;
      break;
    case LINE_DISC:
    case LINE_RATE:
    case LINE_EXEMPT:
      present = (l.flags & BALDESC_DISCOUNT) != 0;
      break;
    case LINE_PLU:
    case LINE_MINUTES:
      present = (l.flags & BALDESC_PLU_MINUTES) != 0;
      break;
    case LINE_SALPER:
      present = l.salper != 0;
      break;
    default:
      break;
  }
  // In lock positions R and M only the record, number and name lines remain.
  if (locked && line > LINE_NUMBER && line < LINE_NAME) present = false;
  if (!present) return 2;
  if (mode == 3) return 1;

  const bool take = mode == 1 && entry;
  Bcd shown = ZERO;
  // The field points at `shown`, so the values the cases below assign to it are seen by
  // GetProgInfo.
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  static const char* const kCaptions[] = {"",      "Code",   "Limit", "Level",   "Disc",
                                          "Rate%", "Exempt", "PLU",   "Minutes", "SPerson"};
  if (text != nullptr && line > 0) {
    std::strncpy(text, line < LINE_NAME ? kCaptions[line] : "LineNo", PROG_LINE_CHARS);
    text[PROG_LINE_CHARS] = 0;
  }
  bool cleared = false;
  switch (line) {
    case 0:
      if (take) {
        WM_ProgRecNo.set(static_cast<u16>(number));
        return 1;
      }
      field.kind = PROG_KIND_RECORD;
      field.label = static_cast<u8>(LABEL_TABLE + (kind - TREC_TABLE));
      DWordBcd(shown, number);
      break;
    case LINE_NUMBER: {
      Bcd value = LoadBcd(WM_BalNumber);
      value.b[0] = 0;
      value = ProgBcd(take, &value, l.number);
      if (take && ErrorNumber.get() == 0) {
        if (BcdCheckZero(value) == 0) {
          if (!clear_by_number(l, kind, WM_BalTotNo.get())) return 0;
          cleared = true;
        } else {
          StoreBcd(WM_BalNumber, value);
        }
      }
      shown = LoadBcd(WM_BalNumber);
      break;
    }
    case LINE_LIMIT: {
      Bcd value = LoadBcd(WM_BalLimit);
      // The sign is taken from the typed text, because byte 0 of the value, with sign and
      // decimals, is cleared before storing.
      const bool negative = take && !entry_text().empty() && entry_text().front() == '-';
      value = ProgBcd(take, &value, l.amount);
      if (take && ErrorNumber.get() == 0) {
        value.b[0] = 0;
        StoreBcd(WM_BalLimit, negative ? BcdNegated(value) : value);
      }
      shown = LoadBcd(WM_BalLimit);
      field.kind = PROG_KIND_AMOUNT;
      break;
    }
    case LINE_LEVEL:
    case LINE_DISC: {
      u8* byte = line == LINE_LEVEL ? WM_BalLevel.ptr() : WM_BalDisc.ptr();
      const u16 value = ProgWord(take, *byte, 0xFF);
      if (take && ErrorNumber.get() == 0) *byte = static_cast<u8>(value);
      DWordBcd(shown, *byte);
      break;
    }
    case LINE_RATE:
    case LINE_EXEMPT: {
      u8* word = line == LINE_RATE ? WM_BalRate.ptr() : WM_BalExempt.ptr();
      const u32 value = ProgMaxDWord(take, LoadLe<u32>(word), 4);
      if (take && ErrorNumber.get() == 0) StoreLe<u32>(word, value);
      DWordBcd(shown, LoadLe<u32>(word));
      break;
    }
    case LINE_PLU:
    case LINE_MINUTES: {
      u8* p = line == LINE_PLU ? WM_BalTimePlu.ptr() : WM_BalTimeMinutes.ptr();
      const u32 bytes = line == LINE_PLU ? 4 : 2;
      const u32 value = ProgMaxDWord(take, read_be(p, bytes), static_cast<int>(bytes));
      if (take && ErrorNumber.get() == 0) write_be(p, value, bytes);
      DWordBcd(shown, read_be(p, bytes));
      break;
    }
    case LINE_SALPER: {
      const u16 value =
          ProgWord(take, static_cast<u16>(read_be(WM_BalSalPer.ptr(), 2)), AM_SalPerCount.get());
      if (take && ErrorNumber.get() == 0) write_be(WM_BalSalPer.ptr(), value, 2);
      DWordBcd(shown, read_be(WM_BalSalPer.ptr(), 2));
      break;
    }
    default: {
      u8* name = WM_BalNames.ptr() + (line - LINE_NAME) * WM_BAL_NAME_SIZE;
      if (take) {
        const std::string_view typed = entry_text();
        std::memset(name, 0, WM_BAL_NAME_SIZE);
        // A single 0 empties the line; longer text is cut to the line length.
        if (typed != "0") std::memcpy(name, typed.data(), std::min<u32>(typed.size(), l.line_len));
      }
      field.kind = PROG_KIND_TEXT;
      field.value = name;
      break;
    }
  }
  // A refused entry leaves here before the header is written, so the record keeps its old values.
  if (take && ErrorNumber.get() != 0) return 0;
  const int printed = GetProgInfo(&field);
  if (take || cleared) {
    // Mode 1 leaves the stored status and totals alone, so programming a name or limit does not
    // disturb an open check.
    WriteBalTot(1);
    NetworkCmdBal(kind, WM_BalTotNo.get(), 'I');
  }
  return printed;
}

bool LoadBalTot(u16 kind, u16 number, int mode) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  return ReadBalTot(mode) != 0;
}

// This looks at the working copy, so the check must have been loaded with mode 0 or 2; after mode
// 1 the status may be that of another check.
bool BalIsOpen() {
  return (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
}
