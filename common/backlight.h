// The display backlight through its sysfs file, shared by both programs: the raw value is
// written and read as decimal text; a level 1-8 stands for a raw value by the screen's table.
// Under a root the file is a plain file (see common/platform_root.h).
#pragma once

#include <string>

inline constexpr const char* BACKLIGHT_PATH = "/sys/class/backlight/omap-dmtimer-bl/brightness";

// Raw values of the levels 1-8 (entry 0 is 0): screens of 1024 x 600 (10 inch), and the
// larger screens (12 and 15 inch).
inline constexpr int DV10_BACKLIGHT[9] = {0, 60, 65, 70, 75, 80, 85, 90, 99};
inline constexpr int DV15_BACKLIGHT[9] = {0, 10, 15, 30, 45, 60, 75, 90, 99};

// Writes `value` ("%i") to the backlight file `path` (mapped under the root here). false,
// after perror("write brightness"), when it cannot be written.
bool BacklightWrite(const std::string& path, int value);
// Reads the value (at most 32 characters, "%i") of the backlight file `path`. false, after
// perror(what), when it cannot be read.
bool BacklightRead(const std::string& path, int& value, const char* what = "read brightness");
// The level 1-8 whose entry in `table` equals `value`; 8 when none does.
int BacklightLevel(const int table[9], int value);
