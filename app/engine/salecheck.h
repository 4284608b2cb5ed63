// Sale checks: entered prices against the decimals and the input mask of the department.
#pragma once

#include "app/core/jbcd.h"

// 1 when the entered price has decimals the register allows; else error 1 and 0.
int CheckAmtDecimal(const Bcd& amount);
// 1 when the department's options allow the entered price; else error 1 and 0.
int CheckInputMask(const Bcd& amount);
