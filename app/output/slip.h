// Validation and slips: the slip station, filled pages and the next page.
#pragma once

#include "app/core/jbcd.h"

// Selects the slip station of the slip printer and feeds `lines` lines before the first
// printed line.
void SelectSlip(int lines);
// Ejects the filled slip page; next non-zero asks for the next page.
void EjectSlip(int next);
// Validates an item or amount: the text (null: the caption "Validate") with the amount
// (null: none) on the displays and the validation lines on the slip. 1 when done or nothing
// to do, 0 refused with an error number.
int Validate(const char* text, const Bcd* amount);
