// Corrections and voids: the correction keys (1100-1199).
#pragma once

// Executes the correction key in KeyCode; failure through ErrorNumber.
void CorrProcessing();
// Posts the item work registers to the totals of the correction in WM_CorrNo.
void AddCorrTotal();
// The programming editor of the corrections (program 28; the editor convention of program.h).
int ProgCorr(int mode, char* text, int line);
