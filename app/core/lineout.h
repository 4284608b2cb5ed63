// The line output engine: every printed or shown line goes through here to the outputs
// named by PrinterSelection.
#pragma once

void OutPutStr(const char* text);
