// Touch and key events of the platform's input devices, the calibration file jpos.cal, and
// the power-fail and power-button checks that run with every touch poll.
//
// The devices "/dev/input/event0" to "event2" deliver the machine's native struct
// input_event (24 bytes on x86-64, 16 on the terminal). Under a root they are named pipes
// into which tools and tests write such records (sim/touchsim). The calibration record's
// format is in common/touch_cal.h. Main thread only.
#pragma once

#include "app/core/memory.h"
#include "common/input_events.h"
#include "common/touch_cal.h"

// Device handles (negative: not open) of event0, event1, event2.
extern int &ev0_fd, &ev1_fd, &ev2_fd;

// Last absolute touch position (device value / 4), the pointer in screen pixels, the button
// or touch state (1 down, 0 up), and 1 while the last movement came from a mouse.
extern u32 &raw_x, &raw_y;
extern int &ev_x, &ev_y;
extern u16 &ev_button, &ev_rel;

// The ring of completed events: 40 entries of (0, x, y, button), oldest first; a 41st
// event drops the oldest.
inline constexpr int MOUSE_RING = EVENT_RING_SIZE;
extern u16 (&mouse_info)[MOUSE_RING][4];

// The calibration in force (Divider 0: the fixed mapping of an uncalibrated screen).
extern CalMatrix J_Matrix;

// Power button: the tick at which it last read "not pressed".
extern u16 dv_pwr_button;

// Opens the three devices and loads the calibration; returns 1. MouseDeInit closes them.
int MouseInit();
void MouseDeInit();
// The handle of device n (0-2) after checking it: a device that hung up (and has nothing
// left to read) is closed and opened again, one that is not open is opened again (at most
// once a second after a failed open). 0 for another n; negative when the device is not
// open.
int HW_Check_Event(int n);
// One poll of the event devices (main loop, first step): refresh and read all three; an
// open device that is quiet (read empty before the main loop's last wait, which reported
// nothing on it: loop_wait.h) is left alone, so that an idle pass makes no call for it.
void C_CheckEvent();
// Reads what the device `handle` has (one non-blocking read of up to 64 events) and
// processes every complete event.
void CheckEventInput(int handle);
// The oldest queued event, removed from the ring; with an empty ring the current position
// and button. x is at most screen width - 1, y at most screen height - 1.
void HW_MouseGetPos(u16* button, int* x, int* y);
// The raw point (device value / 4) of the event that HW_MouseGetPos handed out last: the
// queued event's own, or raw_x, raw_y when the ring was empty. The touch calibration reads
// it, so that touches queued together each keep their own point.
CalPoint HW_MouseGetRaw();
// Power checks, the event poll and the iButton poll (IButton holds the key on the reader:
// set when the board hands a key over, cleared when the board reports the reader empty);
// returns 0. Ends the program through
// HW_Exit 2000 ms after the power-fail input first read low, or when the power button (on
// mainboards above version 31) has read "pressed" for more than 2000 ms.
int HW_CheckInput();
// 0 loads the matrix from jpos.cal (a missing or damaged file is replaced by the current,
// then uncalibrated, matrix; a file that cannot be read is left as it is, uncalibrated
// meanwhile); 1 writes the matrix. Returns 1.
int GetCalibration(int save);
// Converts raw_x, raw_y into ev_x, ev_y (calibration matrix or the fixed mapping, clamped
// into the screen).
void CheckCalibration();
int CheckTouch();

// Test support: empties the ring and forgets the power-fail flag, the button's note and the
// devices' paths and failed opens.
void InputEventReset();
