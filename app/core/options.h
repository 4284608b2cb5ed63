// Names of the system options 1-1024 (one bit each, read through Option(n) in memory.h).
//
// Option n is bit (n - 1) mod 8 of option byte (n - 1) div 8; option bytes 0-63 lie at
// AM 2290-2353 (options 1-512), bytes 64-127 at AM 4684-4747 (options 513-1024). Each name
// below gives its AM byte and bit and a few words of meaning; an option that two subjects
// use for two things has one name and a comment naming both uses. Keep the list sorted by
// number; a module never defines an option number of its own.
#pragma once

#include "app/core/memory.h"

// The AM byte and bit of option n, for the comments' check.
constexpr u32 OptionAmByte(int n) {
  return n <= 512 ? 2290 + static_cast<u32>(n - 1) / 8 : 4684 + static_cast<u32>(n - 513) / 8;
}
constexpr int OptionBit(int n) { return (n - 1) % 8; }

// AM 2312.7: invoice and training tickets book the PLU stock too
inline constexpr int OPT_INVOICE_STOCK = 184;
// AM 2313.7: PLU stock field 2 holds units per sale unit (3 decimals), not the stock value
inline constexpr int OPT_STOCK_UNITS = 192;
// AM 2315.4: a PLU's department link above the count becomes 99 (else the count)
inline constexpr int OPT_PLU_DEPT_99 = 205;
// AM 2319.2: a PLU downloaded over the PC link keeps its stored stock quantity
inline constexpr int OPT_KEEP_DOWNLOADED_STOCK = 235;
// AM 2321.1: a correction re-posts the items of a guest check; the PLU stock is not booked
// while correction 100 is in progress
inline constexpr int OPT_REPOST_ITEMS = 250;
// AM 2328.3: writing a PLU marks it changed (bit 7 of the descriptor's last byte)
inline constexpr int OPT_PLU_CHANGED_MARK = 308;
// AM 2330.0: errors, warnings and confirmations show in a message window
inline constexpr int OPT_MESSAGE_WINDOW = 321;
// AM 2338.3: a PLU re-index is deferred to the main loop
inline constexpr int OPT_DEFERRED_PLU_INDEX = 388;
inline constexpr int OPT_OU_AMOUNTS = 502;  // AM 2352.5: PLU totals keep the item quantity
