// Names of the system parameters P1-P256 (one byte each, read through Param(n) in
// memory.h).
//
// P1-P128 lie at AM 2162-2289, P129-P256 at AM 4382-4509. Each name below gives its AM
// byte and a few words of meaning. Keep the list sorted by number; a module never defines
// a parameter number of its own.
#pragma once

#include "app/core/memory.h"

// The AM byte of parameter n (1-256).
constexpr u32 ParamAmByte(int n) {
  return n <= 128 ? 2162 + static_cast<u32>(n - 1) : 4382 + static_cast<u32>(n - 129);
}

inline constexpr int P_RECEIPT_PORT = 10;  // AM 2171: receipt printer port
inline constexpr int P_JOURNAL_PORT = 14;  // AM 2175: journal printer port
