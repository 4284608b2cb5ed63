// Sale checks: entered prices against the decimals and the input mask of the department.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// 1 when the entered price has decimals the register allows; else error 1 and 0.
int CheckAmtDecimal(const Bcd& amount);
// 1 when the department's options allow the entered price; else error 1 and 0.
int CheckInputMask(const Bcd& amount);
// 1 when the clerk may do what the status bits ask (no manager needed, or the manager is
// signed on), 2 for a clerk number above 20000; else error 19 and 0.
int CheckManager(u16 status);
