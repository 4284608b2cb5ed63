// Number texts of 64-bit values shared by the files and the ID reader.
#pragma once

#include <cstdint>

#include "app/core/memory.h"

// The value of `length` hexadecimal characters (0-9, A-F, a-f; any other character counts
// as a 0 digit); only the last 16 count.
std::uint64_t UTIL_hexString2int(const char* text, int length);
// The decimal digits of the 64-bit value low + 2^32 high into buffer (room for maximum + 1
// bytes), NUL-ended, without leading zeros (0 is "0"); when the value has more than maximum
// digits only its last `maximum` are written. Returns the number of digits written.
int UTIL_int2String(u32 low, u32 high, char* buffer, int maximum);
