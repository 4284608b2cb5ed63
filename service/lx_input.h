// Touch input, keyboards and touch calibration of the service program: the input devices
// "/dev/input/event0" to "event2" (touch screen, USB mouse, USB keyboard; common/
// input_events.h), raw touches turned into screen pixels by the calibration matrix, the key
// buffer of the keyboard test and the buffer of button codes injected from outside, the
// German keyboard tables, the mouse cursor and the calibration screen.
//
// Files (36-byte calibration records of common/touch_cal.h, must not change): the service
// program's own "/home/root/jpos7.cal", "jpos8.cal", "jpos10.cal", "jpos12.cal" or
// "jpos15.cal" by screen class (jpos10.cal for any other class), and the register's
// "jpos.cal" in the register data folder, written when a calibration is accepted.
#pragma once

#include "common/input_events.h"
#include "common/touch_cal.h"
#include "service/hal_dalvex.h"

namespace dvs {

// A touch as HW_MouseGetPos hands it out: the raw point it was made from, the point in the
// panel's physical pixels, pressed (1) or not, and a pressure of 10.
struct MouseRecord {
  i32 raw_x = 0, raw_y = 0;
  i32 x = 0, y = 0;
  i32 pressed = 0;
  u16 pressure = 0;
};

// The touch state, the ring of the last 40 completed events and the calibration in force
// (Divider 0: the fixed mapping of an uncalibrated panel).
extern InputState dv_input;
extern EventRing dv_events;
extern CalMatrix J_Matrix;

// --- Devices and touches -----------------------------------------------------------------------
// Opens the three devices (a device that cannot be opened is skipped), forgets the touch
// state and the queued events, hides the cursor and loads the calibration (GetCalibration in
// read mode). HW_MouseDeInit closes the open devices.
void HW_MouseInit();
void HW_MouseDeInit();
// Reads every open device once.
void C_CheckEvent();
// Reads what device n (0-2) has and handles every complete event; keyboard keys go to
// Process_Qwerty.
void CheckEventInput(int n);
// The raw point of dv_input as screen pixels (matrix or fixed mapping, within the panel).
void CheckCalibration();
// Polls the devices, then hands out the oldest queued event or, when none waits, the
// current state; x and y at most the panel's size - 1.
void HW_MouseGetPos(MouseRecord* record);

// --- Cursor: a 16 x 24 arrow in black and white, the pixels under it kept
// -------------------------
void HW_MouseShow();
void HW_MouseHide();
// Moves the cursor; drawn again only when visible and moved.
void HW_MouseCursor(int x, int y);
void HW_MouseSetCursor(int x, int y, int draw);

// --- Keyboards ----------------------------------------------------------------------------------
// Characters of the Linux key codes 0-140 of a German 102-key keyboard, plain and shifted
// (ISO 8859-1); 148 ctrl, 149 alt, 150 alt gr, 151 shift, 152 caps lock, 153 num lock, 154
// the screen dump key; 0 no character.
inline constexpr int KEY_TABLE_SIZE = 141;
extern const u8 Key_Set_DE_102[KEY_TABLE_SIZE];
extern const u8 Key_Set_DE_102_SHIFT[KEY_TABLE_SIZE];
// Characters whose auto-repeat is ignored.
extern const u8 Key_No_Repeat[8];
extern u8 dv_kb_ctrl, dv_kb_alt, dv_kb_altgr, dv_kb_shift, dv_kb_caps, dv_kb_numl;
// Clears the modifier and lock flags.
void Init_Qwerty();
// One keyboard key (value 0 release, 1 press, 2 repeat). Codes of 141 and above are not in
// the tables and are ignored, so is the repeat of a key in Key_No_Repeat. ctrl, alt, alt
// gr and shift hold their flag while pressed; caps and num lock toggle on a press; the dump
// key writes the screen as "dump_d-D-M-YYYY_t-h-m-s.jpg" into the update source folder
// (a removable medium when one is found), replacing a file of that name, and prints "make
// sreen-dump"; a printable ASCII character goes into the keyboard-test buffer on a press or
// a repeat.
void Process_Qwerty(u16 code, i32 value);

// The keyboard-test buffer: a ring of 64 entries. A read of an empty ring gives 0; a write
// does not look at the read index, so a 65th unread key wraps over the oldest ones.
inline constexpr int KB_BUFFER_SIZE = 64;
void KB_InitKeyBoard();
void KB_KeyBuffWrite(u16 key);
u16 KB_KeyBuffRead();
// The next key without taking it (0 when none); KB_KeyBuffCheck: 1 when a key waits.
u16 KB_KeyBuffTest();
int KB_KeyBuffCheck();
// The buffer of button codes injected from outside (30 entries, the same rules); read by the
// menus as if the button had been touched.
inline constexpr int KEYB_BUFFER_SIZE = 30;
void KEYB_InitKeyBoard();
void KEYB_KeyBuffWrite(u16 key);
u16 KEYB_KeyBuffRead();
u16 KEYB_KeyBuffTest();
int KEYB_KeyBuffCheck();
// The keyboard is read with the other input devices: these do nothing.
void KB_CheckEvent();
void KB_Init_Event();
void KB_Close_Event();

// --- Calibration --------------------------------------------------------------------------------
// Read mode (0): forgets the calibration, then takes the record of the own file when it is
// valid; when it is missing, short or damaged, writes the current (uncalibrated) matrix as a
// fresh record into the own file only, so a good calibration of the register stays; a file
// that cannot be read (an error of the medium) is left as it is. Write
// mode (1): the current matrix into the own file and the register's jpos.cal. 1 always.
int GetCalibration(int write);
// The own calibration file of the screen class (a terminal path).
std::string CalibrationFile();
// The three calibration points of the W x H panel: (W/20, H/20), (W - W/20, H/2),
// (W/2, H - H/20), physical pixels; the raw points of the crosses and of the last test press
// (index 0).
extern CalPoint Cross_XY[3];
extern CalPoint Cross_Raw[4];
void Fill_Cross();
// A cross: the 32 x 32 square from (x - 16, y - 16) to (x + 15, y + 15) (cut at 0) and a
// vertical and a horizontal line through (x, y). Unless `keep_rotation`, drawn unrotated
// (rotation 0, or 2 when drawing and touch rotations differ), the rotation restored after.
// The cursor is hidden first.
void Put_Cross(int x, int y, u16 colour, int keep_rotation);
// n 1-3: draws cross n and waits, polling every 1 ms: a press less than 40 pixels from the
// cross in both axes (physical pixels; above 0 for a cross nearer than 40 to the edge) hits it (beep, its raw point kept); the release after
// a hit erases the cross, shows "X: %4d (raw: %4d), Y: %4d, (raw: %4d)" and gives 1. n 0,
// the test mode, polls once: 2 while pressed (the first raw point of the press kept, with a
// beep), 3 when released. A press on the ESC button (drawing coordinates x 81-177, y
// 161-219) beeps and gives 0 (n 1-3); power fail (the flag set) or the power button give 0.
int Get_Cross(int n);
// The calibration screen: three crosses, the new matrix (setCalibrationMatrix), then a test
// loop in which presses are mapped through the new matrix and drawn as crosses, until OK
// (the matrix in force, both files written, "New touchscreen-calibration - write to file" in
// the service log) or ESC, power fail or the power button (the stored calibration loaded
// again). ESC on a cross leaves everything as it was.
void POS_Calibrate();

// The board's beep ("BS").
void Do_Beep();

}  // namespace dvs
