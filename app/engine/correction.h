// Corrections and voids: the correction keys (1100-1199).
#pragma once

// Executes the correction key in KeyCode; failure through ErrorNumber.
void CorrProcessing();

// Posts the sale registers to the totals of the correction record WM_CorrNo.
int AddCorrTotal();
