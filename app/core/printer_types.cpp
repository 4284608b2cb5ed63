// The printer-type table (see printer_types.h).
#include "app/core/printer_types.h"

namespace {

using enum WidthRule;

// The high byte catches the 0xFF00 of a missing answer, the low byte the printer's own bit: 0x0020
// & 0xFF20 is not 0 (no paper), 0x0012 & 0xFF20 is 0 (paper there).
constexpr u16 SLIP_NO_PAPER = 0xFF20;     // the "no answer" byte or the paper-out bit
// Bit 0x40 stands in place of 0x20: an answer of 0x0020 means paper is there on type 6, but no
// paper on types 5, 11, 19 and 27.
constexpr u16 SLIP_NO_PAPER_T6 = 0xFF40;  // the same bit of type 6
// 0x60 joins the bits 0x20 and 0x40; either one alone counts as no paper.
constexpr u16 RECEIPT_NO_PAPER = 0xFF60;  // no answer, paper out or printer off
// Either of the bits 0x04 and 0x08 is enough. A missing answer matches here too, so a silent
// printer counts as out of paper and near its end at once.
constexpr u16 RECEIPT_NEAR_END = 0xFF0C;  // the near-end sensors

// A width of 0 does not by itself mark an unknown type: type 0 and the rows with a rule other than
// Fixed leave it at 0 too. Unlike type 0, this row keeps the default style, feed and cut commands.
constexpr PrinterType NO_TYPE{.width = 0};

// Types 0-28; type 255 follows.
constexpr PrinterType TYPES[29] = {
    /* 0: no printer */ {.style = StyleCmd::None, .internal = true, .cut = CutCmd::Skip},
    /* 1 */
    {.rule = Internal,
     .style = StyleCmd::Internal1,
     .internal = true,
     .feed = FeedCmd::Internal,
     .cut_feed = 2,
     .cut = CutCmd::Internal},
    /* 2 */
    {.rule = Internal2,
     .style = StyleCmd::Internal2,
     .internal = true,
     .feed = FeedCmd::Internal2,
     .cut_feed = 4,
     .cut = CutCmd::Internal},
    /* 3 */ {.width = 42, .alt_width = 56, .cut_feed = 5},
    /* 4 */ {.width = 33, .alt_width = 40},
    /* 5 */
    {.width = 42,
     .alt_width = 56,
     .station_on_start = true,
     .feed = FeedCmd::Station,
     .cut = CutCmd::GsV,
     .slip_status_mask = SLIP_NO_PAPER},
    /* 6 */ {.width = 35, .alt_width = 42, .slip_status_mask = SLIP_NO_PAPER_T6},
    /* 7 */
    {.rule = Internal,
     .style = StyleCmd::Internal7,
     .internal = true,
     .no_double_width = true,
     .feed = FeedCmd::Internal7,
     .cut_feed = 6,
     .cut_feed_355 = 4,
     .cut = CutCmd::None},
    /* 8 */ {.width = 19, .alt_width = 23, .right_align_283 = true, .escu = true},
    /* 9 */
    {.rule = Internal,
     .style = StyleCmd::Internal9,
     .internal = true,
     .feed = FeedCmd::Internal9,
     .cut_feed = 2,
     .cut = CutCmd::None},
    /* 10 */ {.width = 33, .alt_width = 40, .cut_feed = 11},
    /* 11 */
    {.width = 30,
     .alt_width = 40,
     .station_in_line = true,
     .station_on_start = true,
     .feed = FeedCmd::Station,
     .cut_feed = 9,
     .cut_logo = true,
     .slip_status_mask = SLIP_NO_PAPER,
     .slip_report_type = 5,
     .slip_width_type = 5},
    /* 12 */ {.width = 48, .cut_feed = 5, .cut = CutCmd::GsV},
    /* 13 */ {.width = 44, .alt_width = 64, .cut_feed = 5},
    /* 14 */ {.width = 48, .cut_feed = 8, .cut = CutCmd::None},
    /* 15 */
    {.width = 24,
     .station_in_line = true,
     .feed = FeedCmd::Station,
     .cut_feed = 8,
     .cut = CutCmd::GsV},
    /* 16 */
    {.width = 36,
     .alt_width = 48,
     .station_in_line = true,
     .station_on_start = true,
     .feed = FeedCmd::Station,
     .cut_feed = 4,
     .cut = CutCmd::GsV},
    /* 17 */ {.width = 42, .alt_width = 58, .cut_feed = 5, .cut = CutCmd::GsV},
    /* 18: the electronic journal as a printer */ {.rule = EJournal, .style = StyleCmd::None},
    /* 19 */
    {.width = 40,
     .alt_width = 53,
     .feed = FeedCmd::Station,
     .cut_feed = 5,
     .cut = CutCmd::GsV,
     .slip_status_mask = SLIP_NO_PAPER,
     .slip_report_type = 5,
     .slip_width_type = 5},
    /* 20 */ {.rule = LabelDots, .style = StyleCmd::Tags, .cut_feed = 0, .cut = CutCmd::Tag},
    /* 21 */
    {.width = 40, .style = StyleCmd::None, .no_styles = true, .cut = CutCmd::PlusLine},
    /* 22 */ {.width = 40, .style = StyleCmd::None, .no_styles = true, .cut = CutCmd::Skip},
    /* 23 */
    {.rule = Dots576, .cut_feed = 4, .cut = CutCmd::GsV, .partial_cut_always = true},
    /* 24 */
    {.rule = Dots432, .cut_feed = 4, .cut = CutCmd::GsV, .partial_cut_always = true},
    /* 25 */
    {.rule = LabelDots, .style = StyleCmd::Tags, .rl_tag = true, .cut_feed = 0, .cut = CutCmd::Tag},
    /* 26 */ {.rule = Programmed, .cut_feed = 5, .cut = CutCmd::GsV},
    /* 27 */
    {.width = 44,
     .alt_width = 56,
     .station_on_start = true,
     .feed = FeedCmd::Station,
     .cut = CutCmd::GsV,
     .slip_status_mask = SLIP_NO_PAPER,
     .paper_end_mask = RECEIPT_NO_PAPER,
     .near_end_mask = RECEIPT_NEAR_END,
     .slip_width_type = 255},
    /* 28 */
    {.width = 19,
     .alt_width = 23,
     .right_align_283 = true,
     .escu = true,
     .cut_feed = 6,
     .no_cut_in_sale = true},
};

// Kept apart because TYPES is indexed by type number and ends at 28. Row 27 names 255 as its
// slip_width_type, so changing these widths also changes the slips of type 27.
constexpr PrinterType TYPE_255{.width = 66, .alt_width = 80};

}  // namespace

// The reference is to a constant that lives as long as the program, so callers may keep it.
const PrinterType& PrinterTypeOf(int type) {
  // A row's place is its type number, so new rows go at the end and the array size grows with
  // them; the bound here follows by itself.
  if (type >= 0 && type < static_cast<int>(sizeof TYPES / sizeof TYPES[0])) return TYPES[type];
  if (type == 255) return TYPE_255;
  // Reached by 29 to 254, negative numbers and numbers above 255.
  return NO_TYPE;
}
