// The line output engine: every printed or shown line goes through here to the outputs
// named by PrinterSelection.
#pragma once

#include "app/core/jbcd.h"

// Prints one line on every output of PrinterSelection: the text with a quantity and an
// amount, each optional (null). Returns 1.
int OutPut(const Bcd* quantity, const char* text, const Bcd* amount);
void OutPutStr(const char* text);
