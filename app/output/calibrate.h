// Touch calibration: the procedure.
#pragma once

// 1 at start-up (runs only while the screen is held pressed for 2000 ms), 0 always offered.
void POS_Calibrate(int start_up);
