// Serial customer and operator displays.
#pragma once

void ExCustCmd(int cmd);
// Both lines of the serial operator display (20 characters each; either may be null).
void ExOperDisplay(const char* line1, const char* line2);
