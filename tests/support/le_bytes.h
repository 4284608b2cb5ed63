// Test support: the bytes of a little-endian number, the writer that goes with LeValue
// (fixtures.h), for patching memories and files.
#pragma once

#include <cstddef>
#include <vector>

// The `n` bytes of `value`, least significant first (as LeValue reads them).
std::vector<unsigned char> LeBytes(unsigned value, std::size_t n);
