// The totals store: the totals blocks at the end of every record that keeps sales figures,
// the one posting routine UpdateTotal, the block reader, writer and printer of the reports,
// and the total-sales record (the register's grand totals by period and breakdown).
//
// File formats (data memory, must not change):
// - A totals block: flag byte A (bits 0-2 quantity decimals, 3 counted mark, 4 active,
//   5 counter negative, 6 amount negative, 7 quantity negative), then counter, quantity
//   and amount, then, when the field mask has any of bits 3-7, flag byte B (bits 0-2
//   decimals of quantity 2, 3-6 amounts 2-5 negative, 7 quantity 2 negative) with
//   quantity 2 and amounts 2 to 5. Each field is present by its bit of the field mask and
//   holds the w least significant digit bytes of a Bcd, w being the period's width for
//   counters, quantities or amounts (AM_PeriodWidths). A block whose bit 4 is clear reads
//   as zero.
// - A totals layout (56 bytes in each record-file descriptor): for period p = 0..3 and
//   breakdown d = 0..6 (plain, clerk, salesperson, time zone, weekday zone, day-of-month
//   zone, date zone), at 2 (7p + d): the block size (0 = no blocks) and the field mask.
// - The totals area of a record: for each period, for each breakdown, one block per
//   instance (instances 1..count of the breakdown; one block for the plain total).
// - The total-sales record (program file 17, one record): the name (name-length bytes), a
//   u16 option word, then its totals area.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

// One totals block in memory: eight Bcds in field order, zero for absent fields. The
// counted mark travels as bit 6 of the counter's header byte.
enum TotalField : int {
  TOT_COUNTER = 0,
  TOT_QUANTITY = 1,
  TOT_AMOUNT = 2,
  TOT_QUANTITY2 = 3,  // "Return"
  TOT_AMOUNT2 = 4,    // "Discount"
  TOT_AMOUNT3 = 5,    // "Surcharge"
  TOT_AMOUNT4 = 6,    // "Tax"
  TOT_AMOUNT5 = 7,    // "Cost"
};
inline constexpr int TOTAL_FIELDS = 8;
struct TotalBlock {
  Bcd field[TOTAL_FIELDS];
};
static_assert(sizeof(TotalBlock) == 72, "a block in memory is eight Bcds");

inline constexpr u8 TOTAL_COUNTED = 0x40;  // the counted mark in the counter's header byte
inline constexpr int TOTAL_PERIODS = 4;
inline constexpr int TOTAL_BREAKDOWNS = 7;
inline constexpr int TOTAL_MAX_WIDTH = 8;  // digit bytes of a Bcd

// --- Layouts --------------------------------------------------------------------------------

// Bytes of a block with field mask `mask` in period p (0-3) by the period widths of AM.
u32 TotalBlockSize(u8 mask, int period);
// Number of instances of breakdown d (1 for the plain total, else the count in AM).
u32 BreakdownCount(int d);
// Bytes of the totals area that a 56-byte layout describes with the present counts.
u32 TotalsAreaSize(const u8* layout);
// 1 when every used entry of the layout has the size its mask gives with the period's
// widths, and those widths are 1 to 8 digit bytes; 0 otherwise (such a layout is never
// posted).
int TotalsLayoutValid(const u8* layout);

// --- Blocks ---------------------------------------------------------------------------------
// ReadTotal, WriteTotal and PrintTotal use the widths in WM (WM_CntWidth, WM_QtyWidth,
// WM_AmtWidth), which UpdateTotal and the reports set for the period in work; a width above
// 8 is taken as 8.

// Reads the block at DataOffset into `block` (all 72 bytes replaced). Returns 1, or 0 for
// an inactive block, which reads as zero and advances DataOffset by its flag byte only.
int ReadTotal(u8 mask, TotalBlock& block);
// Writes the block at DataOffset as active, the fields of the mask only, each cut to its
// width (a value that outgrows its width keeps its low digits).
void WriteTotal(u8 mask, const TotalBlock& block);
// Adds (SubtractTotal: subtracts) the sale registers of the fields in the mask. The counter
// changes by one only when the counted mark is clear; the mark is then set. AddTotal sets
// the counter register to one when it counts.
void AddTotal(u8 mask, TotalBlock& block);
void SubtractTotal(u8 mask, TotalBlock& block);
// The mask without the bits of the fields that are zero.
u8 CheckActiveTotal(u8 mask, const TotalBlock& block);

// One printed line of a block: its caption, its value and whether the value stands in the
// quantity column (else the amount column).
struct TotalLine {
  char caption[20];
  Bcd value;
  bool quantity_column;
};
inline constexpr int TOTAL_MAX_LINES = 10;
// The lines that PrintTotal prints for the block in the current report section
// (WM_RepSection), in order; returns their count (at most TOTAL_MAX_LINES).
int TotalLines(u8 mask, const TotalBlock& block, TotalLine* lines);
// Prints the lines of the block through OutPut. For a drawer with a currency the amounts
// print in that currency's format; the format in force before is restored afterwards.
void PrintTotal(u8 mask, const TotalBlock& block);

// --- Posting ----------------------------------------------------------------------------------

// Posting kinds of WM_BalUpdate that the buffer walks set: 0 add the sale registers, 1 only
// clear the counted mark of every block reached, 2 and 3 take a sale back (3 when the PLUs
// keep stock), 5 only set the counted mark of every block reached that holds totals (a
// parked sale taken up again: what it posted before counted it already).
inline constexpr u8 POST_ADD = 0, POST_MARK = 1, POST_REPOST = 2, POST_REPOST_ITEMS = 3;
inline constexpr u8 POST_MARK_COUNTED = 5;
// A posting on behalf of a sale of its own beside the sale in work (a drink that a dispenser
// books as a cash sale): every block reached counts a customer when WM_ItemReg0 is not zero,
// and keeps the counted mark it had, which belongs to the sale in work.
inline constexpr u8 POST_OWN_SALE = 10;

// Posts the sale registers into every block of one record that the layout lists, for the
// current breakdown instances, by the posting mode WM_BalUpdate and the correction byte
// WM_ActiveCorr. DataOffset points at the first byte of the record's totals area and is
// left behind the posted periods. Returns the number of periods posted (2 with
// NumFormat bit 2, else 4), or 0 when posting is suppressed (WM_NoCount, WM_UpdateMode 1)
// or the layout does not match the period widths (then nothing is read or written).
int UpdateTotal(const u8* layout);

// --- The total-sales record -----------------------------------------------------------------

// The total-sales file (program file 17) in the record-file framework.
extern const RecordFile TotSalFile;

// Posts the sale registers to the total-sales record; the result of UpdateTotal, or 0
// when the record cannot be reached.
int AddTotalSales();
// 1 with DataOffset at the record; 0 when the file's descriptor is not consistent.
int GetTotSalOffset();
// Name (WM_TotSalName, NUL-terminated) and option word between the data memory and WM.
int ReadTotSal();
int WriteTotSal();
// The factory record: the label "Tot.Sale" as its name, option word 0.
void InitTotSal();
// The programming lines of the record (program 17): line 1 the name (2 when the name
// length is 0), lines 2 and 3 the low and high byte of the option word. Mode 0 shows,
// 1 takes the entry, 3 asks whether the line exists (1 or 2); mode 2 is error 1 and 0.
// Line 0 does not exist (2); lines above 3 give 0.
int ProgTotal(int mode, char* text, int line);
