// The platform root: where the terminal's absolute paths lie on this machine.
//
// On the terminal the programs use the real paths ("/media/mmcblk0p1/jpos.jap",
// "/dev/ttyACM0", "/sys/class/gpio/..."). On a PC the environment variable JPOS_ROOT names
// a folder that stands for "/": every absolute path is looked up below it. This is the one
// place that builds such paths; no other code prefixes a root itself.
#pragma once

#include <string>
#include <string_view>

// The root folder without a trailing '/', or "" when JPOS_ROOT is unset or empty (the
// programs then use the real paths, as on the terminal).
std::string PlatformRoot();

// True when the programs run under a root (on a PC, with stand-ins for the devices).
bool UnderRoot();

// Maps a path of the terminal to this machine: an absolute path gets the root in front,
// a relative path is returned as it is (it is relative to the working folder, which the
// program itself set from a mapped path).
std::string RootedPath(std::string_view path);

// Whether `path`, read part by part, climbs above its start with ".." (above "/" for an
// absolute path): on the terminal "/.." is "/" itself, but under a root such a path would
// leave the root folder. A path named by a file from outside (an update's ini file) that
// climbs so is refused, never mapped.
bool PathClimbsOut(std::string_view path);

// The terminal's SD-card folder, where the register keeps its memory files and its touch
// calibration (a terminal path: RootedPath maps it).
inline constexpr const char* SD_CARD_FOLDER = "/media/mmcblk0p1/";
