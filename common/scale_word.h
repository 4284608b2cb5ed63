// The 16-bit start word of the check-word dialogue of the price-computing counter scale
// (scale type 11). The register and the scale both hold it: the register proves itself by
// sending it rotated as the scale asks, together with a check of it.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t SCALE_START_WORD = 0x4B1D;
