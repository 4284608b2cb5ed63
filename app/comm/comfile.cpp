// The files by file number as PC-link text records (see comfile.h): the row of every file
// (the record files with their fields, the system tables with their codecs), the field codec
// that the rows drive, the PLU file in its two forms and the user reports; the system tables'
// codecs are in comsystem.cpp, the guest-check backups in app/guest/bcombackup.cpp.
#include "app/comm/comfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comfile_internal.h"
#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/pora.h"
#include "app/guest/guest.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

using namespace comf;

namespace comf {

constexpr u32 NAME_LEN = 0;  // Str: the name length comes from the descriptor

// --- Conditions -----------------------------------------------------------------------------

bool holds(const ComCond& c) {
  switch (c.when) {
    case ComWhen::Always:
      return true;
    case ComWhen::Bits:
      return (LoadLe(Region::Am, c.at, 1) & c.mask) != 0;
    case ComWhen::Count:
      return LoadLe(Region::Am, c.at, 2) != 0;
    case ComWhen::NonZero:
      return LoadLe(Region::Am, c.at, 1) != 0;
  }
  return false;
}

constexpr ComCond bits(u32 at, u8 mask) {
  return {ComWhen::Bits, at, mask};
}
constexpr ComCond count(u32 at) {
  return {ComWhen::Count, at, 0};
}
constexpr ComCond nonzero(u32 at) {
  return {ComWhen::NonZero, at, 0};
}

// --- Fields ---------------------------------------------------------------------------------

constexpr ComField name(u32 len_at, u8 len_size = 1) {
  return {ComKind::Str, 0, NAME_LEN, len_at, len_size};
}
constexpr ComField f(ComKind kind, u16 at, ComCond cond = {}) {
  return {kind, at, 0, 0, 1, cond};
}
constexpr ComField text(u16 at, u8 max) {
  return {ComKind::Str, at, max};
}
// A link to a record of a file: 1 to the count at AM `count_at`.
constexpr ComField link(ComKind kind, u16 at, u32 count_at) {
  return {kind, at, 0, 0, 1, {}, 0, 1, count_at};
}

// Whether a number read for a field lies in the field's own range (see ComField).
bool in_range(const ComField& fld, u32 v) {
  return v >= fld.least && (fld.most_at == 0 || v <= LoadLe(Region::Am, fld.most_at, 2));
}
// Stores a number read for a field, or counts the field refused when it lies outside.
template <class T>
void store_number(const ComField& fld, u8* p, T v) {
  if (in_range(fld, v))
    StoreLe<T>(p, v);
  else
    ComRefuse();
}

// The bytes a field takes in the working copy.
u32 field_width(const ComField& fld) {
  switch (fld.kind) {
    case ComKind::Str:
      return fld.max != 0 ? fld.max : WM_NAME_SLOT;
    case ComKind::Word:
    case ComKind::WFlag:
    case ComKind::Key:
      return 2;
    case ComKind::Byte:
    case ComKind::BFlag:
    case ComKind::Option:
      return 1;
    case ComKind::DWord:
    case ComKind::Hex:
    case ComKind::Amt32:
    case ComKind::DWFlag:
      return 4;
    case ComKind::Amt:
    case ComKind::Qty:
    case ComKind::Stock:
    case ComKind::Plain:
      return sizeof(Bcd);
    case ComKind::Plain8:
      return sizeof(Bcd) - 1;
    default:
      return 0;
  }
}

// Takes the next field of the received record and drops it.
void skip_field() {
  Bcd unused;
  R_BcdComBuf(0, unused, 0);
}

// A text of at most `chars` characters at p (not NUL-terminated when it fills them); on
// reading, a field with a quoted text replaces it, the rest of its `room` bytes 0.
void rw_text(int dir, u8* p, u32 chars, u32 room) {
  char t[COMBUF_DATA_SIZE + 1];
  chars = std::min<u32>(chars, COMBUF_DATA_SIZE);
  std::memcpy(t, p, chars);
  t[chars] = 0;
  if (RW_StrComBuf(dir, t, static_cast<int>(chars)) == 0 || dir != DIR_READ) return;
  std::memset(p, 0, room);
  std::memcpy(p, t, std::strlen(t));
}

// An amount or quantity Bcd kept at p.
void rw_bcd(int dir, ComKind kind, u8* p) {
  Bcd v = LoadBcd(p);
  int stored = 0;
  switch (kind) {
    case ComKind::Amt:
      stored = RW_AmtComBuf(dir, v, 1);
      break;
    case ComKind::Qty:
      stored = RW_QtyComBuf(dir, v, 1);
      break;
    case ComKind::Stock:
      stored = RW_InvComBuf(dir, v, 1);
      break;
    default:  // Plain
      if (dir == DIR_WRITE)
        CopyBcdComBuf(v);
      else
        stored = R_BcdComBuf(1, v, 1);
      break;
  }
  if (dir == DIR_READ && stored != 0) StoreBcd(p, v);
}

void rw_plu_prices(int dir) {
  constexpr int PRICE_FIELDS = 20;
  const int prices = AM_PluPriceCount.get();
  for (int i = 0; i < PRICE_FIELDS; ++i) {
    Bcd v = ZERO;
    if (i >= prices) {
      if (dir == DIR_WRITE)
        CopyEmptyComBuf();
      else
        skip_field();
      continue;
    }
    if (dir == DIR_WRITE) {
      GetPluPrice(0, i, v);
      CopyAmtComBuf(1, v);
    } else if (RW_AmtComBuf(DIR_READ, v, 1) != 0) {
      GetPluPrice(1, i, v);
    }
  }
}

void rw_plu_cost(int dir) {
  Bcd v = ZERO;
  const bool present = AM_PluCostWidth.get() != 0;
  if (dir == DIR_WRITE) {
    if (present) GetPluPrice(2, 0, v);
    CopyAmtComBuf(present ? 1 : 0, v);
  } else if (RW_AmtComBuf(DIR_READ, v, present ? 1 : 0) != 0 && present) {
    GetPluPrice(3, 0, v);
  }
}

// The name lines of a guest check: up to 6 lines of 26 bytes from the field's place, as many
// as its descriptor (AM `len_at`: byte 7 the length, byte 8 the count) gives and the working
// copy holds before its level byte; empty fields for the others.
constexpr u32 BAL_LINES = 6, BAL_LINE_SIZE = 26, BAL_LINES_END = 148;
void rw_lines(int dir, const ComField& fld, u8* base) {
  const u32 length =
      std::min<u32>(LoadLe(Region::Am, fld.len_at + BALDESC_LINE_LEN, 1), BAL_LINE_SIZE - 1);
  const u32 lines = LoadLe(Region::Am, fld.len_at + BALDESC_LINES, 1);
  for (u32 i = 0; i < BAL_LINES; ++i) {
    const u32 at = fld.at + BAL_LINE_SIZE * i;
    if (i < lines && at + BAL_LINE_SIZE <= BAL_LINES_END) {
      rw_text(dir, base + at, length, BAL_LINE_SIZE);
    } else if (dir == DIR_WRITE) {
      CopyEmptyComBuf();
    } else {
      skip_field();
    }
  }
}

// One field between the bytes at `base` (`room` of them) and ComBuf.
void rw_field(int dir, const ComField& fld, u8* base, u32 room) {
  const bool present = holds(fld.cond) && fld.at + field_width(fld) <= room;
  if (!present || fld.kind == ComKind::Empty) {
    if (dir == DIR_WRITE)
      CopyEmptyComBuf();
    else
      skip_field();
    return;
  }
  u8* p = base + fld.at;
  // A field that the settings do not let store is read but not kept.
  u8 scratch[sizeof(Bcd)];
  if (dir == DIR_READ && fld.store_needs != 0 && LoadLe(Region::Am, fld.store_needs, 2) == 0) {
    std::memcpy(scratch, p, field_width(fld));
    p = scratch;
  }
  switch (fld.kind) {
    case ComKind::Str: {
      const u32 chars = fld.max != 0 ? fld.max
                                     : std::min<u32>(LoadLe(Region::Am, fld.len_at, fld.len_size),
                                                     WM_NAME_SLOT - 1);
      rw_text(dir, p, chars, field_width(fld));
      break;
    }
    case ComKind::Word: {
      u16 v = LoadLe<u16>(p);
      if (RW_WordComBuf(dir, v, 1) != 0 && dir == DIR_READ) store_number(fld, p, v);
      break;
    }
    case ComKind::Byte: {
      u8 v = *p;
      if (RW_ByteComBuf(dir, v, 1) != 0 && dir == DIR_READ) store_number(fld, p, v);
      break;
    }
    case ComKind::DWord: {
      u32 v = LoadLe<u32>(p);
      if (RW_DWordComBuf(dir, v, 1) != 0 && dir == DIR_READ) store_number(fld, p, v);
      break;
    }
    case ComKind::Hex: {
      u32 v = LoadLe<u32>(p);
      if (RW_HexDWordComBuf(dir, v, 1) != 0 && dir == DIR_READ) StoreLe<u32>(p, v);
      break;
    }
    case ComKind::Amt32: {
      Bcd v;
      DWordBcd(v, LoadLe<u32>(p));
      // A negative amount, or one past 32 bits, has no place in the field: it is refused.
      if (RW_AmtComBuf(dir, v, 1) == 0 || dir != DIR_READ) break;
      if ((v.b[0] & BCD_SIGN) == 0 && BcdCompare(v, MAXLONG) <= 0)
        store_number(fld, p, BcdDWord(v));
      else
        ComRefuse();
      break;
    }
    case ComKind::Amt:
    case ComKind::Qty:
    case ComKind::Stock:
    case ComKind::Plain:
      rw_bcd(dir, fld.kind, p);
      break;
    case ComKind::Plain8: {
      Bcd v = ZERO;
      std::memcpy(v.b + 1, p, sizeof v.b - 1);
      if (dir == DIR_WRITE)
        CopyBcdComBuf(v);
      else if (R_BcdComBuf(0, v, 1) != 0)
        std::memcpy(p, v.b + 1, sizeof v.b - 1);
      break;
    }
    case ComKind::BFlag:
      RW_BFlagComBuf(dir, *p, 1);
      break;
    case ComKind::WFlag: {
      u16 v = LoadLe<u16>(p);
      if (RW_WFlagComBuf(dir, v, 1) != 0 && dir == DIR_READ) StoreLe<u16>(p, v);
      break;
    }
    case ComKind::DWFlag: {
      u32 v = LoadLe<u32>(p);
      if (RW_DWFlagComBuf(dir, v, 1) != 0 && dir == DIR_READ) StoreLe<u32>(p, v);
      break;
    }
    case ComKind::Option:
      RW_OptionComBuf(dir, *p);
      break;
    case ComKind::Key: {
      u16 v = LoadLe<u16>(p);
      if (RW_KeyCode(dir, v) != 0 && dir == DIR_READ) StoreLe<u16>(p, v);
      break;
    }
    case ComKind::PluPrices:
      rw_plu_prices(dir);
      break;
    case ComKind::PluCost:
      rw_plu_cost(dir);
      break;
    case ComKind::Lines:
      rw_lines(dir, fld, base);
      break;
    case ComKind::Empty:
      break;
  }
}

void rw_fields(int dir, const ComField* fields, std::size_t n, u8* base, u32 room) {
  for (std::size_t i = 0; i < n; ++i) rw_field(dir, fields[i], base, room);
}

// --- The rows ---------------------------------------------------------------------------------

using K = ComKind;

const ComField kGroup[] = {name(2759), f(K::WFlag, 26)};
const ComField kDept[] = {name(2824),
                          f(K::Byte, 26),
                          f(K::Byte, 27, bits(2826, 0x02)),
                          f(K::WFlag, 30),
                          f(K::Byte, 32),
                          f(K::WFlag, 28),
                          f(K::BFlag, 33, count(AM_DESC_TAXES)),
                          f(K::BFlag, 34, count(AM_DESC_SPECIAL_ITEMIZERS)),
                          f(K::BFlag, 35, bits(2826, 0x01)),
                          f(K::Byte, 36, bits(2826, 0x04)),
                          f(K::DWFlag, 37, nonzero(2825)),
                          f(K::Empty, 0)};
const ComField kModi[] = {name(3512), f(K::WFlag, 28), f(K::WFlag, 26)};
const ComField kSalPer[] = {name(2993), f(K::WFlag, 30), f(K::Hex, 26, bits(2994, 0x02)),
                            f(K::DWord, 32, bits(2994, 0x01))};
const ComField kClerk[] = {name(2983), f(K::WFlag, 34), f(K::Hex, 26, bits(2987, 0x02)),
                           f(K::Hex, 30, bits(2987, 0x04)), f(K::DWord, 36, bits(2987, 0x01))};
const ComField kTender[] = {name(3060),      f(K::WFlag, 28), f(K::Byte, 30),
                            f(K::WFlag, 26), f(K::Byte, 31),  f(K::Byte, 32)};
const ComField kDrawer[] = {name(3127), f(K::WFlag, 28), f(K::WFlag, 26), f(K::Byte, 30)};
const ComField kPoRa[] = {name(3194), f(K::WFlag, 28), f(K::Byte, 30), f(K::WFlag, 26),
                          f(K::Byte, 31)};
const ComField kDisc[] = {name(3261),     f(K::DWord, 26), f(K::DWord, 30), f(K::WFlag, 36),
                          f(K::Byte, 39), f(K::Byte, 38),  f(K::WFlag, 34)};
const ComField kCorr[] = {name(3328), f(K::WFlag, 28), f(K::WFlag, 26)};
const ComField kBalF[] = {name(3470), f(K::WFlag, 28), f(K::WFlag, 26)};
const ComField kLevel[] = {name(3675), f(K::WFlag, 28), f(K::WFlag, 26)};
const ComField kCurr[] = {name(3395),      text(34, 3),     f(K::DWord, 26),
                          f(K::WFlag, 32), f(K::WFlag, 30), f(K::Byte, 37)};
const ComField kTax[] = {name(2974), f(K::DWord, 26), f(K::Amt32, 30), f(K::WFlag, 36),
                         f(K::WFlag, 34)};
const ComField kSTlzr[] = {name(3809), f(K::DWord, 26), f(K::Amt32, 30), f(K::WFlag, 36),
                           f(K::WFlag, 34)};
const ComField kMenu[] = {name(3607), f(K::WFlag, 28), f(K::WFlag, 26), f(K::Amt32, 30),
                          f(K::Byte, 44)};
const ComField kMenuItem[] = {f(K::DWord, 0), f(K::Plain, 4)};
const ComField kCondi[] = {name(3823, 2), f(K::WFlag, 28), f(K::WFlag, 26), f(K::Byte, 30)};
const ComField kMacro[] = {name(3539, 2), f(K::WFlag, 28), f(K::WFlag, 26), f(K::Byte, 30)};
const ComField kWlu[] = {name(3816, 2), f(K::WFlag, 28), f(K::WFlag, 26), f(K::Byte, 30)};
// A transaction type: the tax bits while taxes exist, the price level (0 to the level count)
// while levels exist.
const ComField kTType[] = {
    name(3742),
    f(K::WFlag, 28),
    f(K::WFlag, 26),
    f(K::BFlag, 30, count(AM_DESC_TAXES)),
    {K::Byte, 31, 0, 0, 1, count(AM_DESC_PRICE_LEVELS), 0, 0, AM_DESC_PRICE_LEVELS}};
const ComField kKeyItem[] = {f(K::Key, 0)};
const ComField kAction[] = {name(3890),      f(K::WFlag, 28), f(K::WFlag, 26), f(K::Plain, 30),
                            f(K::Plain, 39), f(K::Plain, 48), f(K::Byte, 57)};
const ComField kActionLink[] = {f(K::Plain8, 0), f(K::Plain8, 8)};

// A guest check's totals record for the kind whose descriptor lies at `d`.
#define BALANCE_FIELDS(d)                                                                       \
  {                                                                                             \
    f(K::Plain, 0), f(K::Amt, 9, bits(d + BALDESC_FLAGS, BALDESC_LIMIT)), {K::Lines, 18, 0, d}, \
        f(K::Byte, 148, bits(d + BALDESC_FLAGS, BALDESC_LEVEL)),                                \
        f(K::Byte, 149, bits(d + BALDESC_FLAGS, BALDESC_DISCOUNT)),                             \
        f(K::DWord, 150, bits(d + BALDESC_FLAGS, BALDESC_DISCOUNT)),                            \
        f(K::DWord, 154, bits(d + BALDESC_FLAGS, BALDESC_DISCOUNT)),                            \
        f(K::DWord, 158, bits(d + BALDESC_FLAGS, BALDESC_PLU_MINUTES)),                         \
        f(K::Word, 162, bits(d + BALDESC_FLAGS, BALDESC_PLU_MINUTES)), {                        \
      K::Word, 164, 0, 0, 1, bits(d + BALDESC_FLAGS2, BALDESC2_SALPER), AM_DESC_SALESPERSONS    \
    }                                                                                           \
  }
const ComField kTables[] = BALANCE_FIELDS(AM_DESC_TABLES);
const ComField kRooms[] = BALANCE_FIELDS(AM_DESC_ROOMS);
const ComField kAccounts[] = BALANCE_FIELDS(AM_DESC_ACCOUNTS);
#undef BALANCE_FIELDS

// The guest checks of one kind through the guest-check module.
template <u16 Kind>
int read_balance() {
  WM_BalKind.set(Kind);
  return ReadBalTot(0);
}
template <u16 Kind>
int write_balance() {
  WM_BalKind.set(Kind);
  return WriteBalTot();
}

template <std::size_t N>
constexpr std::size_t countof(const ComField (&)[N]) {
  return N;
}
#define FIELDS(a) a, countof(a)

constexpr u16 BALANCE_COPY = 54166;  // the guest check's working copy: its number first

// The row of a system table.
constexpr ComFile table(u16 file, int (*codec)(int, int, int), bool numbers_itself = false) {
  ComFile row{file, nullptr, nullptr, 0, 0, false, 0, 0, nullptr, 0};
  row.codec = codec;
  row.numbers_itself = numbers_itself;
  return row;
}
// A codec that numbers the records of its file alone.
template <int (*Codec)(int, int)>
int by_record(int dir, int, int record) {
  return Codec(dir, record);
}

const ComFile kFiles[] = {
    {256, ReadTotSal, WriteTotSal, 0, 0, false, WM_TotSalRec.offset, 28, nullptr, 0},
    {260, ReadTax, WriteTax, WM_TaxNo.offset, 1, false, WM_TaxRec.offset, 40, FIELDS(kTax)},
    {280, ReadSTlzr, WriteSTlzr, WM_STlzrNo.offset, 1, false, WM_STlzrName.offset, 38,
     FIELDS(kSTlzr)},
    {300, ReadLevel, WriteLevel, WM_LevelNo.offset, 1, false, WM_LevelRec.offset, 30,
     FIELDS(kLevel)},
    {400, ReadTType, WriteTType, WM_TTypeNo.offset, 1, true, WM_TTypeRec.offset, 32,
     FIELDS(kTType)},
    {500,
     ReadAction,
     WriteAction,
     WM_ActionNo.offset,
     1,
     false,
     WM_ActionName.offset,
     58,
     FIELDS(kAction),
     {AM_DESC_ACTIONS + 65, 1, 1, 16, ActionLinkBytes, FIELDS(kActionLink), 57}},
    {600,
     ReadMenu,
     WriteMenu,
     WM_MenuNo.offset,
     1,
     false,
     WM_MenuName.offset,
     45,
     FIELDS(kMenu),
     {3608, 1, 1, 13, MenuItemBytes, FIELDS(kMenuItem), 44}},
    {700, ReadTender, WriteTender, WM_TenderNo.offset, 1, false, WM_TenderRec.offset, 33,
     FIELDS(kTender)},
    {800, ReadDrawer, WriteDrawer, WM_DrawerNo.offset, 1, false, WM_DrawerRec.offset, 35,
     FIELDS(kDrawer)},
    {900, ReadPoRa, WritePoRa, WM_PoRaNo.offset, 1, false, WM_PoRaName.offset, 32, FIELDS(kPoRa)},
    {1000, ReadDisc, WriteDisc, WM_DiscNo.offset, 1, false, WM_DiscName.offset, 40, FIELDS(kDisc)},
    {1100, ReadCorr, WriteCorr, WM_CorrNo.offset, 1, false, WM_CorrName.offset, 30, FIELDS(kCorr)},
    {1200, ReadCurr, WriteCurr, WM_CurrNo.offset, 1, false, WM_CurrRec.offset, 38, FIELDS(kCurr)},
    {1300, ReadBalF, WriteBalF, WM_BalFNo.offset, 1, false, WM_BalFName.offset, 30, FIELDS(kBalF)},
    {1400,
     ReadCondi,
     WriteCondi,
     WM_CondiNo.offset,
     1,
     false,
     WM_CondiRec.offset,
     31,
     FIELDS(kCondi),
     {3825, 1, 1, 2, CondiItemBytes, FIELDS(kKeyItem), 30}},
    {1500,
     ReadMacro,
     WriteMacro,
     WM_MacroNo.offset,
     1,
     false,
     WM_MacroName.offset,
     31,
     FIELDS(kMacro),
     {3541, 2, 0, 2, MacroItemBytes, FIELDS(kKeyItem), 30}},
    {1600,
     ReadWlu,
     WriteWlu,
     WM_WluNo.offset,
     1,
     false,
     WM_WluRec.offset,
     31,
     FIELDS(kWlu),
     {3818, 1, 1, 2, WluItemBytes, FIELDS(kKeyItem), 30}},
    {1900, ReadGroup, WriteGroup, WM_GroupNo.offset, 1, false, WM_GroupRec.offset, 28,
     FIELDS(kGroup)},
    {2000, ReadClerk, WriteClerk, WM_ClerkNo.offset, 2, true, WM_ClerkRec.offset, 97,
     FIELDS(kClerk)},
    {3000, ReadSalPer, WriteSalPer, WM_SalPerNo.offset, 2, true, WM_SalPerRec.offset, 36,
     FIELDS(kSalPer)},
    {4000, ReadModi, WriteModi, WM_ModiNo.offset, 2, false, WM_ModiName.offset, 30, FIELDS(kModi)},
    {5000, ReadDept, WriteDept, WM_DeptNo.offset, 2, false, WM_DeptRec.offset, 43, FIELDS(kDept)},
    {TREC_TABLE, read_balance<TREC_TABLE>, write_balance<TREC_TABLE>, WM_BalTotNo.offset, 2, true,
     BALANCE_COPY, 174, FIELDS(kTables)},
    {TREC_ROOM_CHECK, read_balance<TREC_ROOM_CHECK>, write_balance<TREC_ROOM_CHECK>,
     WM_BalTotNo.offset, 2, true, BALANCE_COPY, 174, FIELDS(kRooms)},
    {TREC_ACCOUNT, read_balance<TREC_ACCOUNT>, write_balance<TREC_ACCOUNT>, WM_BalTotNo.offset, 2,
     true, BALANCE_COPY, 174, FIELDS(kAccounts)},
    table(PCFILE_RECEIPT_HEADER, receipt_line),
    table(PCFILE_RECEIPT_TRAILER, receipt_line),
    table(PCFILE_SLIP_HEADER, receipt_line),
    table(PCFILE_SLIP_TRAILER, receipt_line),
    table(PCFILE_KEY_TEXTS, key_texts, true),
    table(PCFILE_TOUCH_LAYOUTS, by_record<RW_KeyBoard_2>, true),
    table(PCFILE_CONFIG, by_record<RW_Config>),
    table(PCFILE_PARAMETERS, parameters),
    table(PCFILE_OPTIONS, options),
    table(PCFILE_CAPTIONS, texts),
    table(PCFILE_ERROR_TEXTS, texts),
    table(PCFILE_MESSAGES, texts),
    table(PCFILE_CARD_TABLE, by_record<RW_CardRecord>),
    table(PCFILE_KEYBOARD_LAYOUTS, by_record<RW_KeyBoard>, true),
    table(PCFILE_ENDORSEMENTS, by_record<RW_Endorse>, true),
    table(PCFILE_USER_REPORTS, by_record<RW_UserReport>, true),
};
#undef FIELDS

// The row of any file number: a record file or a system table.
const ComFile* find_row(u32 file) {
  for (const ComFile& row : kFiles)
    if (row.file == file) return &row;
  return nullptr;
}

int record_file(int dir, const ComFile& row, u32 n) {
  // A file of binary records only, or one whose module is not built: it cannot be served.
  if (row.fields == nullptr || row.read == nullptr) return FILE_UNKNOWN;
  if (row.number_size < 4 && n >> (8 * row.number_size) != 0) return FILE_RECORD_END;
  ComPutBack keep(row);
  SetComRecord(row, n);
  if (row.read() == 0) return FILE_RECORD_END;
  RW_ComFields(dir, row);
  if (dir == DIR_READ && (row.write == nullptr || row.write() == 0)) return FILE_RECORD_END;
  return FILE_RECORD_DONE;
}

// --- The PLU file ---------------------------------------------------------------------------

const ComField kPlu[] = {
    {K::Str, 9, 0, AM_PluNameLen.offset},
    {K::Str, 35, 0, AM_PluName2Len.offset},
    link(K::Word, 61, AM_DeptCount.offset),
    f(K::Word, 63, bits(2907, 0x01)),
    f(K::Byte, 65, bits(2907, 0x02)),
    f(K::PluPrices, 0),
    f(K::PluCost, 0),
    f(K::Word, 79, bits(2906, 0x40)),
    f(K::Empty, 165),
    f(K::Byte, 74, bits(2906, 0x80)),
    f(K::DWFlag, 75, nonzero(2905)),
    f(K::Stock, 167, nonzero(2902)),
    f(K::Amt, 176, nonzero(2903)),
    f(K::Qty, 185, nonzero(2904)),
    f(K::WFlag, 68, bits(2906, 0x02)),
    f(K::Byte, 70, bits(2906, 0x04)),
    f(K::WFlag, 66, bits(2906, 0x01)),
    f(K::BFlag, 71, bits(2906, 0x08)),
    f(K::BFlag, 72, bits(2906, 0x10)),
    f(K::BFlag, 73, bits(2906, 0x20)),
};

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

// A PLU code field; false when it is empty or invalid.
bool code_field(Bcd& code) {
  return R_BcdComBuf(0, code, 1) != 0;
}

// A code-index operation, repeated once after a re-index when it fails. When no re-index
// could make room for a new code, the code is refused at once as the file being full: a PC
// that goes on sending new codes into a full file costs no re-index per code. An upload
// re-indexes before its record once the recent part is PLU_UPLOAD_RECENT long, so that the
// cost of a record does not grow with the file (a re-index kept for after the open sale
// leaves the recent part to grow to its limit).
u32 find_plu(int mode, const Bcd& code) {
  if (mode == 1 && CheckPluIndex(1) >= PLU_UPLOAD_RECENT) {
    const u16 error = ErrorNumber.get();
    UpdatePluIndex(PLU_CALLER_PC, 0, 100);
    ErrorNumber.set(error);
  }
  u32 n = FindPluIndex(PLU_CALLER_PC, mode, code);
  if (n == 0) {
    const u16 error = PendingError(ErrorNumber.get());
    if ((error == ERR_PLU_FULL || error == ERR_PLU_REINDEX) && PluIndexCanMakeRoom() == 0) {
      ErrorNumber.set(ERR_PLU_FULL);
      return 0;
    }
    ErrorNumber.set(0);
    UpdatePluIndex(PLU_CALLER_PC, 0, 100);
    n = FindPluIndex(PLU_CALLER_PC, mode, code);
  }
  return n;
}

int plu_fields_and_store(int dir) {
  if (ReadPlu() == 0) return FILE_RECORD_END;
  ReadPluInventory();
  rw_fields(dir, kPlu, std::size(kPlu), WM_PluRec.ptr(), WM_PluRec.size);
  if (dir == DIR_WRITE) return FILE_RECORD_DONE;
  if (WritePlu() == 0) return FILE_RECORD_END;
  WritePluInventory(1);
  return FILE_RECORD_DONE;
}

int plu_download(u32 n) {
  WM_PluNo.set(n);
  if (ReadPlu() == 0) return FILE_RECORD_END;
  if (code_mode()) {
    CopyDWordComBuf(PCFILE_PLUS + n);
    Bcd code = LoadBcd(WM_PluCode);
    code.b[0] = 0;
    CopyBcdComBuf(code);
  } else {
    CopyDWordComBuf(PCFILE_PLUS);
    CopyDWordComBuf(n);
  }
  return plu_fields_and_store(DIR_WRITE);
}

int plu_upload(u32 file) {
  u32 n = 0;
  if (!code_mode()) {
    if (file != PCFILE_PLUS || RW_DWordComBuf(DIR_READ, n, 1) == 0) return FILE_RECORD_END;
  } else {
    Bcd code;
    if (!code_field(code)) return FILE_RECORD_END;
    const bool remove = (code.b[0] & BCD_SIGN) != 0;
    code.b[0] = 0;
    if (file > PCFILE_PLUS) {
      // The code as PLU file - 10000, in slot order, on an empty record.
      n = file - PCFILE_PLUS;
      Bcd held = code;
      held.b[0] = LoadBcd(WM_PluCode).b[0];
      StoreBcd(WM_PluCode, held);
      if (WritePluIndex(n, n) == 0) return FILE_RECORD_END;
      WM_PluNo.set(n);
      ClearPlu();
    } else if (remove) {
      return find_plu(2, code) != 0 ? FILE_RECORD_DONE : FILE_RECORD_END;
    } else {
      WM_PluRec.fill(0);
      n = find_plu(1, code);
      if (n == 0) return FILE_RECORD_END;
    }
  }
  WM_PluNo.set(n);
  return plu_fields_and_store(DIR_READ);
}

}  // namespace comf

// --- Public -----------------------------------------------------------------------------------

u32 ComItemPlaces(const ComFile& row) {
  const ComItems& items = row.items;
  if (items.size == 0 || items.places_at == 0) return 0;
  return LoadLe(Region::Am, items.places_at, items.places_size);
}

u32 CurrentComRecord(const ComFile& row) {
  return LoadLe(Region::Wm, row.number_wm, row.number_size);
}
void SetComRecord(const ComFile& row, u32 n) {
  StoreLe(Region::Wm, row.number_wm, row.number_size, n);
}

ComPutBack::ComPutBack(const ComFile& row)
    : row_(row), number_(CurrentComRecord(row)), kind_(WM_BalKind.get()) {}
ComPutBack::~ComPutBack() {
  if (!row_.put_back) return;
  WM_BalKind.set(kind_);
  SetComRecord(row_, number_);
  if (number_ == 0 || row_.read == nullptr) return;
  const u16 error = ErrorNumber.get();
  if (row_.file >= TREC_TABLE && row_.file <= TREC_ACCOUNT)
    ReadBalTot(0);  // the kind put back, not the row's own
  else
    row_.read();
  ErrorNumber.set(error);
}

const ComFile* FindComFile(u32 file) {
  const ComFile* row = find_row(file);
  return row != nullptr && row->codec == nullptr ? row : nullptr;
}

bool ComFileNumbersItself(u32 file) {
  const ComFile* row = find_row(file);
  return file == PCFILE_PLUS || (row != nullptr && row->numbers_itself);
}

void RW_ComFields(int dir, const ComFile& row) {
  if (row.copy_wm == 0 || row.copy_wm >= WM_SIZE || row.length > WM_SIZE - row.copy_wm) return;
  u8* copy = WM + row.copy_wm;
  rw_fields(dir, row.fields, row.field_count, copy, row.length);
  const ComItems& items = row.items;
  if (items.item == nullptr || items.size == 0) return;
  const u32 places = ComItemPlaces(row);
  const u32 used = items.count_at < row.length ? copy[items.count_at] : places;
  u8 bytes[COMBUF_DATA_SIZE];
  for (u32 k = 0; k < places; ++k) {
    const int place = static_cast<int>(items.first + k);
    std::memset(bytes, 0, items.size);
    items.item(0, place, bytes);
    rw_fields(dir, items.fields, items.field_count, bytes, items.size);
    if (dir != DIR_READ) continue;
    if (k >= used) std::memset(bytes, 0, items.size);  // places behind the count are emptied
    items.item(1, place, bytes);
  }
}

int GetFileRecord(int direction, int file, int record) {
  if (file < 0 || record < 0) return FILE_UNKNOWN;
  const u32 n = static_cast<u32>(record);
  int result;
  if (const ComFile* row = find_row(static_cast<u32>(file))) {
    result = row->codec != nullptr ? row->codec(direction, file, record)
                                   : record_file(direction, *row, n);
  } else if (file >= PCFILE_PLUS) {
    if (direction == DIR_WRITE && file != PCFILE_PLUS) return FILE_UNKNOWN;
    result = direction == DIR_WRITE ? plu_download(n) : plu_upload(static_cast<u32>(file));
  } else {
    return FILE_UNKNOWN;
  }
  // A record longer than the PC takes would lose its last fields: it is not sent.
  if (direction == DIR_WRITE && result == FILE_RECORD_DONE &&
      WM_ComLength.get() > PC_RECORD_MAX + 1)
    return FILE_RECORD_TOO_LONG;
  return result;
}

// File 1700, the user reports: each report is a record "1700;<report>;0;<fields>" followed by
// one record "1700;<report>;<i>;<link fields>" for each of its links.
namespace {

constexpr u32 REPORT_LINKS_AT = 30;  // the report's link count in its working copy
constexpr u32 REPORT_LINK_SIZE = 12;
const ComField kReport[] = {name(3402),     f(K::WFlag, 28), f(K::WFlag, 26),
                            f(K::Word, 31), f(K::Word, 33),  f(K::Byte, 30)};
const ComField kReportLink[] = {f(K::BFlag, 11), f(K::Byte, 9), f(K::Byte, 10), f(K::Word, 0),
                                f(K::Word, 2),   f(K::Byte, 8), f(K::Word, 4),  f(K::Word, 6)};

int read_report(u32 r) {
  if (r == 0 || r > 255) return 0;
  WM_ReportNo.set(static_cast<u8>(r));
  return ReadReport();
}
u8 report_links() {
  return WM_ReportName.ptr()[REPORT_LINKS_AT];
}

}  // namespace

int RW_UserReport(int direction, int n) {
  u32 report = 0, part = 0;
  if (direction == DIR_WRITE) {
    // Record n: walk the reports, each one record and one per link.
    u32 left = static_cast<u32>(n);
    for (report = 1; left != 0; ++report) {
      if (read_report(report) == 0) return 0;
      if (left <= 1u + report_links()) break;
      left -= 1u + report_links();
    }
    if (left == 0) return 0;
    part = left - 1;
    CopyWordComBuf(static_cast<u16>(report));
    CopyWordComBuf(static_cast<u16>(part));
  } else {
    report = static_cast<u32>(n);
    u16 p = 0;
    if (RW_WordComBuf(DIR_READ, p, 1) == 0 || read_report(report) == 0) return 0;
    part = p;
  }
  if (part == 0) {
    rw_fields(direction, kReport, std::size(kReport), WM_ReportName.ptr(), 35);
    if (direction == DIR_READ && (WriteReport() == 0 || WriteReportCounters() == 0)) return 0;
    return 1;
  }
  u8 link[REPORT_LINK_SIZE] = {};
  if (part > report_links() || GetReportLink(0, static_cast<int>(part), link) == 0) return 0;
  rw_fields(direction, kReportLink, std::size(kReportLink), link, REPORT_LINK_SIZE);
  if (direction == DIR_READ && GetReportLink(1, static_cast<int>(part), link) == 0) return 0;
  return 1;
}
