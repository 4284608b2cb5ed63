// The sale parked with the hold key kept across a stop. Its items went into the totals as
// they were sold, so losing it at a restart would leave money in the books with nothing behind
// it. Each save of the data memory outside a sale carries the hold area and the clerk of the
// parked sale (WM_HoldFlags) as the image jpos.hld, in the same step of the save journal as the
// data memory (save_journal.h): the card never holds the totals of a parked sale without the
// sale, nor the sale without its totals. While a sale is open (a recalled one too) the card
// keeps the image of the last save, as it keeps the totals without the open sale. The start
// puts the parked sale back into the hold area, to be recalled as before the stop.
//
// File format of jpos.hld (must not change; little-endian):
//   0  "JHLD"
//   4  u16  the clerk of the parked sale (WM_HoldFlags), 0 when none is parked
//   6  u16  n, the bytes of the hold area that follow (0 when none is parked)
//   8       n bytes: the hold area from its first byte (its layout: app/engine/hold.h)
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/memory.h"

// Largest jpos.hld: its header and the whole hold area.
inline constexpr std::size_t HOLD_KEEP_IMAGE_MAX = 8 + 8192;
inline constexpr const char* HOLD_KEEP_FILE = "jpos.hld";

// The parked sale's image as it is now, and whether the next save of the data memory carries
// it (once the start has put the parked sale back, when it differs from the image saved last).
std::vector<u8> HoldKeepImage();
bool HoldKeepDue(const std::vector<u8>& image);
// The image given was saved.
void HoldKeepSaved(const std::vector<u8>& image);
// At the start, once the work memory is cleared: the parked sale of jpos.hld back into the
// hold area and WM_HoldFlags (nothing when the file is missing or unsound).
void HoldKeepRestore();
// The kept sale dropped, before a new data memory or a restored one takes the place of the
// one whose totals hold it. true when done (or there was none).
bool HoldKeepDrop();
