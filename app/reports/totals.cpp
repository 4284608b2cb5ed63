// The totals store: block sizes and layouts, reading, writing, adding and printing totals
// blocks, the posting routine UpdateTotal and the total-sales record (see totals.h for the
// stored formats).
#include "app/reports/totals.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/files.h"

namespace {

// Flag byte A.
constexpr u8 FLAG_DECIMALS = 0x07;
constexpr u8 FLAG_COUNTED = 0x08;
constexpr u8 FLAG_ACTIVE = 0x10;
constexpr u8 FLAG_COUNTER_NEG = 0x20;
constexpr u8 FLAG_AMOUNT_NEG = 0x40;
constexpr u8 FLAG_QUANTITY_NEG = 0x80;
// Field-mask bits: 0 counter, 1 quantity, 2 amount, 3 quantity 2, 4-7 amounts 2-5.
constexpr u8 MASK_COUNTER = 0x01;
// Bit i of a field mask stands for TotalField i, so the loops below can test a field with 1u << i.
constexpr u8 MASK_QUANTITY = 0x02;
constexpr u8 MASK_AMOUNT = 0x04;
constexpr u8 MASK_QUANTITY2 = 0x08;
constexpr u8 MASK_MORE_AMOUNTS = 0xF0;  // amounts 2-5
constexpr u8 MASK_SECOND_FLAG = 0xF8;   // fields behind flag byte B

// Further posting modes of WM_BalUpdate (totals.h) and correction values of WM_ActiveCorr.
constexpr u8 POST_SALESPERSON_ONLY = 4;
constexpr u8 POST_OTHER_SOURCE = 9;  // above: on behalf of another source
// Modes above 9 add to the block unless they are one of these two values, which subtract.
constexpr u8 POST_OTHER_SUBTRACT_1 = 11;
constexpr u8 POST_OTHER_SUBTRACT_2 = 21;
constexpr u8 CORR_NONE = 0;
constexpr u8 CORR_UNCOUNTED = 100;
constexpr u8 CORR_AGAIN = 101;  // a block whose amount becomes 0 is left inactive

// Report sections with captions of their own.
constexpr u8 SECTION_ARTICLES = 4;
constexpr u8 SECTION_TAXES = 5;
constexpr u8 SECTION_TENDERS = 6;
constexpr u8 SECTION_DRAWERS = 7;
constexpr int CAPTION_FIRST_UNIT = 99;   // caption 99 + u names PLU unit u (1-5)
constexpr u8 TAX_BASE_AS_AMOUNT = 0x02;  // WM_TaxOption: the tax base prints as "Amount"
constexpr u16 CURRENCY_DECIMALS = 0x0007;

// The widths of period p: counter, quantity, amount (digit bytes).
struct Widths {
  u8 counter, quantity, amount;
};
Widths period_widths(int p) {
  // Each period has a row of four bytes in AM_PeriodWidths, of which the first three are used
  // here. Period 2, for example, starts at byte 8.
  const u8* w = AM_PeriodWidths.ptr() + 4 * p;
  return {w[0], w[1], w[2]};
}

u8 bounded(u8 width) {
  // A Bcd holds 8 digit bytes behind its header byte, so a larger width would make read_field and
  // write_field run past the end of the Bcd.
  return width > TOTAL_MAX_WIDTH ? TOTAL_MAX_WIDTH : width;
}

bool width_ok(u8 width) {
  return width >= 1 && width <= TOTAL_MAX_WIDTH;
}

u8 layout_size(const u8* layout, int p, int d) {
  // Entries are two bytes, seven to a period: period 1, breakdown 2 has its size at 2 * (7 + 2) =
  // 18 and its mask at 19.
  return layout[2 * (TOTAL_BREAKDOWNS * p + d)];
}
u8 layout_mask(const u8* layout, int p, int d) {
  return layout[2 * (TOTAL_BREAKDOWNS * p + d) + 1];
}

// The current instance of breakdown d (1-6).
u32 current_instance(int d) {
  switch (d) {
    case 1:
      return WM_ClerkNo.get();
    case 2:
      return WM_SalPerNo.get();
    default:
      // Breakdowns 3 to 6 map to zone indexes 0 to 3. The plain total must not be passed in, since
      // d = 0 would turn into a huge index; UpdateTotal uses instance 1 for it without calling
      // this.
      return WM_Zones[static_cast<std::size_t>(d - 3)];
  }
}

void read_field(Bcd& x, u8 width) {
  // Only digit bytes are transferred, starting with the least significant at b[1]. The header b[0]
  // with sign and decimals is not stored with the field; ReadTotal rebuilds it from the flag
  // bytes.
  ReadData(x.b + 1, bounded(width));
}
void write_field(const Bcd& x, u8 width) {
  WriteData(x.b + 1, bounded(width));
}

// A quantity's header as a flag byte keeps 0-7 decimals: more are rounded away.
Bcd flag_quantity(const Bcd& q) {
  Bcd x = q;
  // Rounding has to come before the header is masked to three bits: 9 decimals masked with 7 would
  // be stored as 1 and shift the value by eight places.
  if ((x.b[0] & BCD_DECIMALS) > FLAG_DECIMALS) BcdRound(x, FLAG_DECIMALS);
  return x;
}

bool counted(const TotalBlock& b) {
  // The mark shares the header byte with the counter's sign, so code that hands the counter on as
  // a plain number has to strip it first, as TotalLines does.
  return (b.field[TOT_COUNTER].b[0] & TOTAL_COUNTED) != 0;
}
void set_counted(TotalBlock& b, bool on) {
  u8& h = b.field[TOT_COUNTER].b[0];
  h = on ? static_cast<u8>(h | TOTAL_COUNTED) : static_cast<u8>(h & ~TOTAL_COUNTED);
}

// Common core of adding and subtracting. The counter moves by one at most once until the mark is
// cleared again, while quantities and amounts change on each call. Callers that want to force or
// prevent a count set the mark themselves beforehand.
void post(u8 mask, TotalBlock& b, bool subtract) {
  if ((mask & MASK_COUNTER) != 0 && !counted(b)) {
    Bcd& c = b.field[TOT_COUNTER];
    if (subtract) {
      BcdSub(c, ONE);
    } else {
      BcdAdd(c, ONE);
      // Noting the count in register 0 lets a later posting on behalf of another source see that a
      // customer was counted; post_block tests this register for modes above 9.
      StoreBcd(WM_ItemReg0, ONE);
    }
  }
  // The mark is set even when the mask has no counter or the counter was left alone.
  set_counted(b, true);
  for (int i = TOT_QUANTITY; i < TOTAL_FIELDS; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    // The sale registers are indexed by field number, so register i belongs to field i; the loop
    // starts at the quantity because the counter was handled above.
    const Bcd r = WM_SaleRegs.get(i);
    if (subtract)
      BcdSub(b.field[i], r);
    else
      BcdAdd(b.field[i], r);
  }
}

// Posts one block at `at` by the posting mode and the correction byte.
void post_block(u8 mask, u32 at) {
  u8 mode = WM_BalUpdate.get();
  u8 corr = WM_ActiveCorr.get();
  DataOffset = at;
  // The two marking modes change only flag byte A, so the figures need not be read or rewritten.
  // An inactive block never receives the mark, because it holds nothing that could have been
  // counted.
  if (mode == POST_MARK || mode == POST_MARK_COUNTED) {
    u8 flag = 0;
    ReadData(&flag, 1);
    if (mode == POST_MARK)
      flag = static_cast<u8>(flag & ~FLAG_COUNTED);
    else if ((flag & FLAG_ACTIVE) != 0)
      flag = static_cast<u8>(flag | FLAG_COUNTED);
    // ReadData has moved DataOffset past the flag byte, so it must be set back before the byte is
    // written.
    DataOffset = at;
    WriteData(&flag, 1);
    return;
  }
  TotalBlock b;
  ReadTotal(mask, b);
  if (mode == POST_REPOST || mode == POST_REPOST_ITEMS) {
    // Taking a sale back inverts the mark for the call of post: a block that counted this sale
    // gets its counter changed back, and one that did not keeps its counter. The mark ends up
    // clear in both cases.
    set_counted(b, !counted(b));
    // Without a correction, or with an uncounted one, the sale had been added and is now
    // subtracted. Other corrections had been subtracted, so reversing them adds.
    post(mask, b, corr == CORR_NONE || corr == CORR_UNCOUNTED);
    set_counted(b, false);
  } else if (mode > POST_OTHER_SOURCE) {
    bool was = counted(b);
    // BcdCheckZero gives 0 for a zero value. A zero register 0 therefore sets the mark and
    // suppresses the count, while any other value clears it and lets post count.
    set_counted(b, BcdCheckZero(LoadBcd(WM_ItemReg0)) == 0);
    post(mask, b, mode == POST_OTHER_SUBTRACT_1 || mode == POST_OTHER_SUBTRACT_2);
    // The mark describes the sale in work, so the other source's posting must put it back as it
    // was.
    set_counted(b, was);
  } else if (corr == CORR_NONE) {
    post(mask, b, false);
  } else if (corr == CORR_UNCOUNTED) {
    // Setting the mark first makes post skip the counter but still add the quantities and amounts.
    set_counted(b, true);
    post(mask, b, false);
  } else {
    post(mask, b, true);
  }
  // ReadTotal has advanced DataOffset, by one byte for an inactive block and by the whole block
  // otherwise, so the write must go back to the start.
  DataOffset = at;
  if (corr == CORR_AGAIN && BcdCheckZero(b.field[TOT_AMOUNT]) == 0) {
    // Clearing the flag byte is enough: ReadTotal then returns zeros whatever field bytes remain,
    // and the next WriteTotal replaces them.
    const u8 inactive = 0;
    WriteData(&inactive, 1);
  } else {
    WriteTotal(mask, b);
  }
}

// Whether breakdown d is passed over by the sale in work.
bool passed_over(int d) {
  // In invoice mode only the clerk breakdown is posted; even the plain total is left out.
  if (WM_InvoiceMode.get() != 0 && d != 1) return true;
  return Option(OPT_SALESPERSON_ONLY) && WM_BalUpdate.get() == POST_SALESPERSON_ONLY && d != 2;
}

void add_line(TotalLine* lines, int& n, const char* caption, const Bcd& value, bool quantity) {
  // Lines beyond the array are dropped, so callers must supply room for TOTAL_MAX_LINES entries.
  if (n >= TOTAL_MAX_LINES) return;
  TotalLine& l = lines[n++];
  // strncpy does not terminate a caption that fills the space, hence the explicit NUL; captions
  // are cut to 19 characters.
  std::strncpy(l.caption, caption, sizeof l.caption - 1);
  l.caption[sizeof l.caption - 1] = 0;
  l.value = value;
  l.quantity_column = quantity;
}

// The name part of the total-sales record, then its option word.
const RecField kTotSalFields[] = {
    {WM_TotSalName.offset, WM_NAME_SLOT, LONG_DESC.namelen, true},
    {WM_TotSalOption.offset, 2},
};

const ProgLine kTotSalLines[] = {
    {1, ProgKind::Name, WM_TotSalName.offset, 0, 0, 0, 0, {}, "Name"},
    {2, ProgKind::Bits, WM_TotSalOption.offset, 2, 0, 0, 0, {}, "Option 1"},
    {3, ProgKind::Bits, WM_TotSalOption.offset, 2, 1, 0, 0, {}, "Option 2"},
};
constexpr int TOTSAL_LAST_LINE = 3;
constexpr int TOTSAL_FILE = 17;
constexpr int TOTSAL_LABEL = 16;  // "Tot.Sale"

void fill_tot_sal(u32) {
  std::string_view label = TmLabel(TOTSAL_LABEL);
  std::memcpy(WM_TotSalName.ptr(), label.data(), label.size());
}

}  // namespace

const RecordFile TotSalFile{TOTSAL_FILE,
                            AM_DESC_TOTAL_SALES,
                            LONG_DESC,
                            0,
                            0,
                            WM_TotSalRec.offset,
                            WM_TotSalRec.size,
                            kTotSalFields,
                            std::size(kTotSalFields),
                            TOTSAL_LABEL};

// --- Layouts --------------------------------------------------------------------------------

u32 TotalBlockSize(u8 mask, int period) {
  if (period < 0 || period >= TOTAL_PERIODS) return 0;
  // With widths 2, 3 and 4, mask 0x07 gives 1 + 2 + 3 + 4 = 10 bytes. Mask 0xFF adds flag byte B,
  // quantity 2 and four amounts: 10 + 1 + 3 + 16 = 30.
  Widths w = period_widths(period);
  u32 size = 1;
  if (mask & MASK_COUNTER) size += w.counter;
  if (mask & MASK_QUANTITY) size += w.quantity;
  if (mask & MASK_AMOUNT) size += w.amount;
  if (mask & MASK_SECOND_FLAG) {
    size += 1;
    if (mask & MASK_QUANTITY2) size += w.quantity;
    size +=
        w.amount * static_cast<u32>(std::popcount(static_cast<unsigned>(mask & MASK_MORE_AMOUNTS)));
  }
  return size;
}

u32 BreakdownCount(int d) {
  switch (d) {
    case 0:
      return 1;
    case 1:
      return AM_ClerkCount.get();
    case 2:
      return AM_SalPerCount.get();
    case 3:
      return AM_TimeZoneCount.get();
    case 4:
      return AM_WeekdayZoneCount.get();
    case 5:
      return AM_MonthDayZoneCount.get();
    case 6:
      return AM_DateZoneCount.get();
    default:
      return 0;
  }
}

u32 TotalsAreaSize(const u8* layout) {
  // All four periods count towards the size, even when the number format makes UpdateTotal post
  // only two of them.
  u32 total = 0;
  for (int p = 0; p < TOTAL_PERIODS; ++p)
    for (int d = 0; d < TOTAL_BREAKDOWNS; ++d)
      total += layout_size(layout, p, d) * BreakdownCount(d);
  return total;
}

int TotalsLayoutValid(const u8* layout) {
  for (int p = 0; p < TOTAL_PERIODS; ++p) {
    Widths w = period_widths(p);
    for (int d = 0; d < TOTAL_BREAKDOWNS; ++d) {
      u8 size = layout_size(layout, p, d);
      // An unused entry occupies no space, so its mask is not looked at.
      if (size == 0) continue;
      u8 mask = layout_mask(layout, p, d);
      if ((mask & MASK_COUNTER) && !width_ok(w.counter)) return 0;
      if ((mask & (MASK_QUANTITY | MASK_QUANTITY2)) && !width_ok(w.quantity)) return 0;
      if ((mask & (MASK_AMOUNT | MASK_MORE_AMOUNTS)) && !width_ok(w.amount)) return 0;
      // Blocks are located by the stored size but written by mask and widths. If the two
      // disagreed, a write could spill into the next instance's block.
      if (size != TotalBlockSize(mask, p)) return 0;
    }
  }
  return 1;
}

// --- Blocks ---------------------------------------------------------------------------------

int ReadTotal(u8 mask, TotalBlock& block) {
  // Fields outside the mask thus read as zero, and an inactive block becomes a valid starting
  // point for adding.
  std::memset(&block, 0, sizeof block);
  u8 a = 0;
  ReadData(&a, 1);
  if ((a & FLAG_ACTIVE) == 0) return 0;
  if (mask & MASK_COUNTER) read_field(block.field[TOT_COUNTER], WM_CntWidth.get());
  if (mask & MASK_QUANTITY) read_field(block.field[TOT_QUANTITY], WM_QtyWidth.get());
  if (mask & MASK_AMOUNT) read_field(block.field[TOT_AMOUNT], WM_AmtWidth.get());
  block.field[TOT_COUNTER].b[0] = static_cast<u8>(((a & FLAG_COUNTER_NEG) ? BCD_SIGN : 0) |
                                                  ((a & FLAG_COUNTED) ? TOTAL_COUNTED : 0));
  // The quantity's sign and decimals sit at the same bits in the flag byte and in a Bcd header, so
  // they are copied without shifting.
  block.field[TOT_QUANTITY].b[0] = static_cast<u8>(a & (FLAG_QUANTITY_NEG | FLAG_DECIMALS));
  block.field[TOT_AMOUNT].b[0] = (a & FLAG_AMOUNT_NEG) ? BCD_SIGN : 0;
  if (mask & MASK_SECOND_FLAG) {
    u8 b = 0;
    ReadData(&b, 1);
    if (mask & MASK_QUANTITY2) read_field(block.field[TOT_QUANTITY2], WM_QtyWidth.get());
    block.field[TOT_QUANTITY2].b[0] = static_cast<u8>(b & (FLAG_QUANTITY_NEG | FLAG_DECIMALS));
    for (int i = TOT_AMOUNT2; i <= TOT_AMOUNT5; ++i) {
      if (mask & (1u << i)) read_field(block.field[i], WM_AmtWidth.get());
      // amounts 2-5 are negative by bits 3-6 of flag byte B
      if (b & (1u << (i - 1))) block.field[i].b[0] = BCD_SIGN;
    }
  }
  return 1;
}

void WriteTotal(u8 mask, const TotalBlock& block) {
  // The rounded copy serves both the flag byte and the digits; taking either from the original
  // would make decimals and digits disagree.
  Bcd q = flag_quantity(block.field[TOT_QUANTITY]);
  // The flags keep each field's sign bit as it is, like the quantity's: a -0 reads back as -0.
  u8 a = static_cast<u8>((q.b[0] & (BCD_SIGN | FLAG_DECIMALS)) | FLAG_ACTIVE);
  if ((block.field[TOT_COUNTER].b[0] & BCD_SIGN) != 0) a |= FLAG_COUNTER_NEG;
  if ((block.field[TOT_AMOUNT].b[0] & BCD_SIGN) != 0) a |= FLAG_AMOUNT_NEG;
  if (counted(block)) a |= FLAG_COUNTED;
  WriteData(&a, 1);
  if (mask & MASK_COUNTER) write_field(block.field[TOT_COUNTER], WM_CntWidth.get());
  if (mask & MASK_QUANTITY) write_field(q, WM_QtyWidth.get());
  if (mask & MASK_AMOUNT) write_field(block.field[TOT_AMOUNT], WM_AmtWidth.get());
  if (mask & MASK_SECOND_FLAG) {
    Bcd q2 = flag_quantity(block.field[TOT_QUANTITY2]);
    u8 b = static_cast<u8>(q2.b[0] & (BCD_SIGN | FLAG_DECIMALS));
    for (int i = TOT_AMOUNT2; i <= TOT_AMOUNT5; ++i)
      if ((block.field[i].b[0] & BCD_SIGN) != 0) b = static_cast<u8>(b | (1u << (i - 1)));
    WriteData(&b, 1);
    if (mask & MASK_QUANTITY2) write_field(q2, WM_QtyWidth.get());
    for (int i = TOT_AMOUNT2; i <= TOT_AMOUNT5; ++i)
      if (mask & (1u << i)) write_field(block.field[i], WM_AmtWidth.get());
  }
}

void AddTotal(u8 mask, TotalBlock& block) {
  post(mask, block, false);
}

void SubtractTotal(u8 mask, TotalBlock& block) {
  post(mask, block, true);
}

// With mask 0x07 and a zero quantity the result is 0x05. A result of 0 means that none of the
// requested fields holds a value.
u8 CheckActiveTotal(u8 mask, const TotalBlock& block) {
  for (int i = 0; i < TOTAL_FIELDS; ++i)
    if ((mask & (1u << i)) && BcdCheckZero(block.field[i]) == 0)
      mask = static_cast<u8>(mask & ~(1u << i));
  return mask;
}

int TotalLines(u8 mask, const TotalBlock& block, TotalLine* lines) {
  int n = 0;
  const u8 section = WM_RepSection.get();
  const Bcd* f = block.field;
  if (section == SECTION_DRAWERS) {
    // A drawer: its money in, the start amount, the declared cash and the difference; a
    // drawer of a foreign currency has no start amount.
    if (mask & MASK_AMOUNT) add_line(lines, n, "Amount", f[TOT_AMOUNT], false);
    if (WM_DrawerCurrency.get() == 0 && (mask & (1u << TOT_AMOUNT4)))
      add_line(lines, n, "Start Amount", f[TOT_AMOUNT4], false);
    if (mask & (1u << TOT_AMOUNT2)) add_line(lines, n, "Declared", f[TOT_AMOUNT2], false);
    if (mask & (1u << TOT_AMOUNT3)) add_line(lines, n, "Difference", f[TOT_AMOUNT3], false);
    return n;
  }
  const bool ou = Option(OPT_OU_AMOUNTS) != 0;
  if (mask & MASK_COUNTER) {
    Bcd counter = f[TOT_COUNTER];
    // The counted mark is not part of the number and must not reach the printed value.
    counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
    add_line(lines, n, "CCount", counter, true);
  }
  if (mask & MASK_QUANTITY) {
    u8 unit = WM_PluUnit.get();
    if (section == SECTION_ARTICLES && Option(OPT_PLU_NO_GROUP) && unit >= 1 && unit <= 5) {
      char caption[TM_CAPTION_SIZE + 1] = {};
      std::string_view name = TmCaption(CAPTION_FIRST_UNIT + unit);
      std::memcpy(caption, name.data(), name.size());
      add_line(lines, n, caption, f[TOT_QUANTITY], true);
    } else {
      add_line(lines, n, "Quantity", f[TOT_QUANTITY], true);
    }
  }
  if (mask & MASK_AMOUNT) {
    bool taxable = section == SECTION_TAXES && (WM_TaxOption.get() & TAX_BASE_AS_AMOUNT) == 0;
    add_line(lines, n, taxable ? "Taxable" : "Amount", f[TOT_AMOUNT], false);
  }
  if (mask & MASK_QUANTITY2) add_line(lines, n, "Return", f[TOT_QUANTITY2], true);
  if (mask & (1u << TOT_AMOUNT2))
    add_line(lines, n, section == SECTION_TENDERS ? "++Rounding" : "Discount", f[TOT_AMOUNT2],
             false);
  if (mask & (1u << TOT_AMOUNT3)) {
    if (section == SECTION_TENDERS) {
      add_line(lines, n, "--Rounding", f[TOT_AMOUNT3], false);
      // The difference is the signed sum of both roundings: 0.05 and -0.02 give 0.03. It is
      // calculated for printing and not stored in the block.
      Bcd difference = f[TOT_AMOUNT2];
      BcdAdd(difference, f[TOT_AMOUNT3]);
      add_line(lines, n, "Difference", difference, false);
    } else {
      add_line(lines, n, "Surcharge", f[TOT_AMOUNT3], ou);
    }
  }
  if (mask & (1u << TOT_AMOUNT4))
    add_line(lines, n, ou && section <= SECTION_ARTICLES ? "OU Amt" : "Tax", f[TOT_AMOUNT4], false);
  if (mask & (1u << TOT_AMOUNT5)) add_line(lines, n, "Cost", f[TOT_AMOUNT5], false);
  return n;
}

void PrintTotal(u8 mask, const TotalBlock& block) {
  // Decimals and currency format are global state used beyond this block, so they are saved before
  // a drawer's currency may replace them.
  const u8 decimals = WM_Decimals.get();
  u8 format[3];
  WM_CurrencyFmt.store(format);
  if (WM_RepSection.get() == SECTION_DRAWERS && WM_DrawerCurrency.get() != 0) {
    WM_CurrNo.set(WM_DrawerCurrency.get());
    // If the currency record cannot be read, the lines print in the format already in force.
    if (ReadCurr()) {
      WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & CURRENCY_DECIMALS));
      WM_CurrencyFmt.load(WM_CurrSymbol.ptr());
    }
  }
  TotalLine lines[TOTAL_MAX_LINES];
  int n = TotalLines(mask, block, lines);
  for (int i = 0; i < n; ++i) {
    const Bcd* v = &lines[i].value;
    // OutPut takes the quantity first and the amount last; the column that is not used gets a null
    // pointer.
    OutPut(lines[i].quantity_column ? v : nullptr, lines[i].caption,
           lines[i].quantity_column ? nullptr : v);
  }
  WM_Decimals.set(decimals);
  WM_CurrencyFmt.load(format);
}

// --- Posting ----------------------------------------------------------------------------------

int UpdateTotal(const u8* layout) {
  if (WM_NoCount.get() != 0 || WM_UpdateMode.get() == 1) return 0;
  // The check comes before the first access, so a layout that does not fit leaves the record
  // untouched rather than partly posted.
  if (layout == nullptr || !TotalsLayoutValid(layout)) return 0;
  const int periods = (AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) ? 2 : TOTAL_PERIODS;
  for (int p = 0; p < periods; ++p) {
    Widths w = period_widths(p);
    // ReadTotal and WriteTotal take their widths from these globals, so they must be set before
    // the period's first block is posted.
    WM_CntWidth.set(w.counter);
    WM_QtyWidth.set(w.quantity);
    WM_AmtWidth.set(w.amount);
    for (int d = 0; d < TOTAL_BREAKDOWNS; ++d) {
      const u32 size = layout_size(layout, p, d);
      if (size == 0) continue;
      const u32 n = BreakdownCount(d);
      const u32 i = d == 0 ? 1 : current_instance(d);
      // No instance is selected, or its number exceeds the configured count. The whole breakdown
      // is stepped over so that the following ones are still found at their places.
      if (i == 0 || i > n) {
        SkipData(n * size);
        continue;
      }
      SkipData((i - 1) * size);
      const u32 at = DataOffset;
      // A breakdown that is passed over still takes up space, so only the posting is skipped and
      // not the movement of DataOffset.
      if (!passed_over(d)) post_block(layout_mask(layout, p, d), at);
      // Posting may leave DataOffset anywhere within the block, so the step to the next breakdown
      // starts from the saved position. With n = 5, i = 2 and 10-byte blocks, 10 bytes are skipped
      // before and 40 from here, 50 in all.
      DataOffset = at;
      SkipData((n - i + 1) * size);
    }
  }
  return periods;
}

// --- The total-sales record -----------------------------------------------------------------

int AddTotalSales() {
  return AddRecordTotal(TotSalFile);
}

int GetTotSalOffset() {
  return GetRecordOffset(TotSalFile);
}

int ReadTotSal() {
  return ReadRecord(TotSalFile);
}

int WriteTotSal() {
  return WriteRecord(TotSalFile);
}

void InitTotSal() {
  InitRecords(TotSalFile, fill_tot_sal);
}

int ProgTotal(int mode, char* text, int line) {
  // Mode 2 is refused here and never reaches ProgRecord.
  if (mode == 2) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  return ProgRecord(TotSalFile, kTotSalLines, std::size(kTotSalLines), TOTSAL_LAST_LINE, mode, text,
                    line);
}
