// Validation and slips: the slip station, filled pages and the next page.
#pragma once

// Selects the slip station of the slip printer and feeds `lines` lines before the first
// printed line.
void SelectSlip(int lines);
// Ejects the filled slip page; next non-zero asks for the next page.
void EjectSlip(int next);
