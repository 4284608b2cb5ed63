// Serial customer and operator displays.
#pragma once

void ExCustCmd(int cmd);
// Both lines of the serial operator display (20 characters each; either may be null).
void ExOperDisplay(const char* line1, const char* line2);
// Both lines of the serial customer display (nothing without a display port, P67).
void ExCustDisplay(const char* line1, const char* line2);
