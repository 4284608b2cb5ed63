// Bytes written and read as hexadecimal text in the simulators' control interfaces and
// transcripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes as transcript text: the characters 32-126 as they are but the backslash, every
// other byte as \xNN.
std::string EscapedText(const std::uint8_t* data, std::size_t n);
// Two upper-case hexadecimal digits per byte, `separator` between bytes.
std::string HexText(const std::uint8_t* data, std::size_t n, const char* separator = "");
// Appends the bytes of hexadecimal text (blanks between digits allowed) to `out`; false
// (with `out` as it may then be) on an odd count of digits or any other character.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out);
