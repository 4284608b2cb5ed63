// Key macros and time macros.
#pragma once

// mode 0 from the background round, 1 from the main loop.
void CheckTimeMacro(int mode);
void InitMacro();
// Runs the key macro of KeyCode (1500-1599).
void MacroProcessing();
// Reads the macro numbered in WM_MacroNo into its working copy; 0 when out of range.
int ReadMacro();
// The programming editor of the key macros (program 40; the editor convention of program.h).
int ProgMacro(int mode, char* text, int line);
