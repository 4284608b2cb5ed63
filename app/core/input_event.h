// Touch and key events of the platform's input devices.
#pragma once

// One poll of the event devices (main loop, first step).
void C_CheckEvent();
