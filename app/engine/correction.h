// Corrections and voids: the correction keys (1100-1199).
#pragma once

// Executes the correction key in KeyCode; failure through ErrorNumber.
void CorrProcessing();
