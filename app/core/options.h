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
