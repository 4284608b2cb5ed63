// Touch calibration of the register: three crosses touched one after the other give the
// matrix that maps raw touch points onto screen pixels (common/touch_cal.h); the operator
// tests it on the screen and accepts it (stored in jpos.cal) or leaves the old one. At
// start-up the procedure opens only while the screen is held pressed, and a longer press
// leads on to the hard-reset question. Main thread only.
#pragma once

#include "app/core/memory.h"
#include "common/touch_cal.h"

// The crosses on a 1024-pixel-wide screen, in the order they are asked for: top left,
// middle right, bottom middle. A narrower screen takes their x in proportion.
extern const CalPoint Cross_XY[3];
// Cross n (1-3) as it is drawn on this screen.
CalPoint CrossOnScreen(int n);

// Held-press times at start-up: the calibration opens after CAL_HOLD_MS, the hard-reset
// question after HARD_RESET_HOLD_MS more.
inline constexpr u16 CAL_HOLD_MS = 2000;
inline constexpr u16 HARD_RESET_HOLD_MS = 5000;

// The buttons of the calibration and hard-reset screens (98 x 60): ESC at (80, 160), OK at
// (80, 380). A point hits one when x lies in 81-177 and y in 161-219 (ESC) or 381-439 (OK).
int CalEscAt(int x, int y);
int CalOkAt(int x, int y);

// n = 1-3: draws cross n in white and waits for it to be touched: 1 once a press was
// released (the cross erased, the point shown, the press's raw point in CalRaw), 0 for a
// press on ESC. A finger still down from before (KeyDown 2) is waited out first. n = 0: one
// poll of the screen: 2 pressed, 3 not pressed. Every n gives 0 when the input layer reports
// an event. The point read last is in C_x, C_y (app/output/touch.h).
int Get_Cross(int n);
// The raw point of the last touch that Get_Cross read.
extern CalPoint CalRaw;

// The calibration. start_up 1: only when the screen is pressed now and stays pressed for
// CAL_HOLD_MS (else it returns at once), and a press held on leads to CheckHardInit; 0: after
// the screen has been released. It ends on the register screen with KeyDown 2: OK stores the
// new matrix (J_Matrix, jpos.cal), ESC or an input event keeps the stored one.
void POS_Calibrate(int start_up);
// The hard-reset question, reached from the start-up calibration while the screen stays
// pressed: 0 when the screen was released within HARD_RESET_HOLD_MS. Otherwise it asks: OK
// deletes the register's memories and settings files and ends the program (HW_Reset), ESC or
// an input event leaves; 1 then, on the calibration screen again.
int CheckHardInit();

// Test seam: when set, called at every poll of the calibration's waits, before the input is
// read (a test moves its manual clock and feeds touches there).
extern void (*CalibrationPoll)();
