// Test support: a macro file behind the factory files in the data memory, set up in the test
// process's memories or as the bytes of jpos.jap, and macro records written in place.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/memory.h"

// The macro file of these tests: records of a 16-character name, the print selection, status
// and step count, and a step area of 32 bytes, from the end of the factory files on.
inline constexpr u32 MACRO_TEST_BASE = 50992;
inline constexpr u16 MACRO_TEST_NAME = 16, MACRO_TEST_AREA = 32;
inline constexpr u16 MACRO_TEST_SIZE = MACRO_TEST_NAME + 5 + MACRO_TEST_AREA;

// The AM bytes that give a register `count` such macros (offset, bytes), for jpos.jap.
std::vector<std::pair<u32, std::vector<u8>>> MacroFileSettings(u16 count);
// The same applied to the memories of the test process, and the factory records written.
void WithMacroFile(u16 count);
// Macro n with its name, status word and steps (stored in the form of the status word;
// the step count is the number of steps given); the current macro is n afterwards.
void SetMacro(int n, const std::string& name, u16 status, const std::vector<u16>& steps,
              u16 routing = 0);
