// The printer types of the register: one row per type number with what the line output,
// the paper feed, the cut and the paper check need to know about a printer of that type.
//
// A printer is configured in AM by a type byte and a port byte (receipt P9/P10, journal
// P13/P14, slip P17/P18, kitchen printers, further printers). Type 0 means no printer;
// types 1, 2, 7 and 9 are print modes of the internal printer of the subcontroller board,
// whose lines go through the print spooler; most others take ESC/POS-style commands on a
// serial port or a printer of another register; types 20 and 25 take text tags in angle
// brackets. The bytes named here go to the printers as they stand (wire format).
#pragma once

#include "app/core/memory.h"

// How the width of a type is found.
enum class WidthRule : u8 {
  Fixed,      // the row's normal and alternate widths
  Internal,   // the width the internal printer reports, less 1 with option 405 and 1 more
              // with option 414 (types 1, 7, 9)
  Internal2,  // 27 with option 473, else the reported width (36 when it reports 0), less
              // the same two options (type 2)
  EJournal,   // the electronic journal's record size (AM u16 3519) (type 18)
  LabelDots,  // P148 x 8 / 20, at most 80 (types 20, 25)
  Dots576,    // 576 / (P168 + 12), or 48 when P168 is 0; alternate 576 / (P168 + 8), or 72
  Dots432,    // 432 / (P168 + 12), or 36; alternate 432 / (P168 + 8), or 54
  Programmed  // P185, alternate P186, each at most 80 (type 26)
};

// The style commands in front of a line.
enum class StyleCmd : u8 {
  EscPos,     // ESC R n / ESC t n code page, ESC ! m print mode
  Internal1,  // one byte: 5 double width, else 4
  Internal9,  // one byte by destination: 3/31 on PrintDest 11, 7/6 on the journal, else 5/4
  Internal2,  // 31, then 14 (double width) or 20, then ESC w '1' or '0' (double height)
  Internal7,  // the same with a first byte 31 on PrintDest 11, 6 on the journal, else 4
  None,       // nothing
  Tags        // "<HWh,w><Ff>"
};

// The paper feed of n lines.
enum class FeedCmd : u8 {
  Lf,         // n LF
  Internal,   // 14 n 0 4 12 0
  Internal9,  // the same, and on the journal 15 n 0 6 12 0
  Internal2,  // 31, n LF, 0
  Internal7,  // 6 on the journal, else 4, then n LF, 0
  Station     // ESC c '0' p (p 1 journal, 4 slip, else 2), then n LF
};

// The cut after the closing feed.
enum class CutCmd : u8 {
  None,      // no cutter: the feed only
  Internal,  // 31 28 c 1 0, c 'J' (full) or 'I' (alternative cut, option 100)
  GsV,       // GS V '0' or '1' (partial cut)
  Tag,       // the text "<p>", no feed
  EscI,      // ESC i, or ESC m for the alternative cut
  PlusLine,  // a line of '+' as wide as the printer, CR LF, no feed
  Skip       // nothing at all
};

struct PrinterType {
  u8 width = 0;      // normal characters per line (WidthRule::Fixed)
  u8 alt_width = 0;  // with the condensed font or the alternate width (style 4 or 8);
                     // 0 = the normal width
  WidthRule rule = WidthRule::Fixed;
  StyleCmd style = StyleCmd::EscPos;
  bool internal = false;          // internal printer: characters unconverted, a 0 ends the
                                  // line (a spooler line), a leading blank with option 414
  bool no_double_width = false;   // double width neither halves the width nor is sent
  bool no_styles = false;         // every style is ignored for the width
  bool right_align_283 = false;   // ESC a '2' in front of each line with option 283
  bool escu = false;              // ESC U 1 after the print mode (unidirectional printing)
  bool station_in_line = false;   // ESC c '0' r station select in every line; option 75
                                  // then drops double height except on kitchen printers
  bool rl_tag = false;            // "<RL>" after the style tags
  bool station_on_start = false;  // ESC c '0' 2 when the receipt starts
  FeedCmd feed = FeedCmd::Lf;
  u8 cut_feed = 7;        // lines fed before the cut
  u8 cut_feed_355 = 0;    // the same with option 355 (character lines off); 0 = as
                          // cut_feed
  bool cut_logo = false;  // the receipt logo of AM 3902 is printed at the cut
  CutCmd cut = CutCmd::EscI;
  bool partial_cut_always = false;  // GS V '1' with option 100 even without the alternative
                                    // cut
  bool no_cut_in_sale = false;      // no cut while a sale is open
  u16 slip_status_mask = 0;         // slip paper check: DLE EOT 5, answer & mask != 0 = no
                                    // paper; 0 = the type is not asked
  u16 paper_end_mask = 0;           // receipt paper check: DLE EOT 4, answer & mask != 0 = no
                                    // paper; 0 = the type is not asked
  u16 near_end_mask = 0;            // answer & mask != 0 = paper near its end
  u8 slip_report_type = 0;          // the type GetPrintInfo reports for a slip of this type;
                                    // 0 = the type itself
  u8 slip_width_type = 0;           // the type whose width a slip of this type prints at;
                                    // 0 = the type itself
};

// Status requests of the paper check: DLE EOT 5 to a slip printer, DLE EOT 4 to a receipt
// printer. No answer reads as 0xFF00, which every mask above counts as no paper.
inline constexpr u8 PRINTER_STATUS_SLIP[3] = {16, 4, 5};
inline constexpr u8 PRINTER_STATUS_RECEIPT[3] = {16, 4, 4};

// The row of a type: types 0-28 and 255 have their own rows; any other type number gets a
// row of width 0 that takes ESC/POS commands, converted characters and CR LF.
const PrinterType& PrinterTypeOf(int type);
