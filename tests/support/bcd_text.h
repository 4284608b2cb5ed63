// Bcd numbers written as text in tests: "-12.50" reads as the stored number and a stored
// number prints back in the same form.
#pragma once

#include <string>
#include <string_view>

#include "app/core/jbcd.h"

// A number written as the register stores it: optional "-", digits, and after a "." the
// decimals ("1.50" has 2 decimals; "-0" is a zero with the sign bit set).
Bcd num(std::string_view s);
// The exact stored value as text, in the form num() reads; "-" whenever the sign bit is
// set, so that a negative zero shows.
std::string str(const Bcd& a);
