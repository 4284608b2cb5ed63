// Test support: keys typed into a running register (see keys.h).
#include "tests/support/keys.h"

#include <fstream>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/engine/keyboard.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program.h"

namespace {

// The keyboard's serial port: by default 2, /dev/ttyS1 (port 1 is the factory PC-link
// port, which reads every byte of its line as the PC's).
std::string device_of(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}
constexpr int TOUCH_LAYOUT_FILE = 51;
constexpr u32 KEYS = 256;
constexpr u32 NAME_SIZE = 26;
// 26 + 2 * 256 = 538 bytes; with the 256 attribute bytes a layout takes 794.
constexpr u32 RECORD_SIZE = NAME_SIZE + 2 * KEYS;

std::filesystem::path jap(const TempRoot& root) {
  return root / "/media/mmcblk0p1/jpos.jap";
}

// A position past the end, or in a file that gave no bytes, reads as 0.
u8 file_byte(const std::filesystem::path& file, std::size_t at) {
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  return at < bytes.size() ? bytes[at] : 0;
}


}  // namespace

SerialKeys::SerialKeys(const TempRoot& root, const std::vector<u16>& codes, int port) {
  EXPECT_TRUE(port >= 2 && port <= 4) << port;
  // The order here fixes the bytes: CLEAR is 1, the digits are 2 to 11 and the first of codes is
  // 12. Bytes start at 1, hence the limit of 255 keys.
  std::vector<u16> keys{CODE_CLEAR};
  for (char c = '0'; c <= '9'; ++c) keys.push_back(static_cast<u16>(c));
  keys.insert(keys.end(), codes.begin(), codes.end());
  EXPECT_LE(keys.size(), 255u);

  // The layout lies behind the used data memory, which grows by it: 256 attribute bytes,
  // then the record of layout 1 (a name, then a u16 code per key).
  const std::vector<unsigned char> am = ReadFileBytes(jap(root));
  EXPECT_EQ(am.size(), AM_SIZE) << "no memory files: the cold start comes first";
  // The size is tested again because EXPECT does not stop the constructor, and a short file must
  // not be read past its end.
  const u32 used = am.size() == AM_SIZE ? LoadLe<u32>(am.data() + AM_DataMemSize.offset) : 0;
  // Rounds up to a multiple of 16: 1000 used bytes give base 1008.
  const u32 base = (used + 15) / 16 * 16;
  std::vector<unsigned char> layout(KEYS + RECORD_SIZE, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const u8 byte = static_cast<u8>(i + 1);
    // A repeated code keeps its first byte; the later position stays empty.
    if (byte_of_.count(keys[i]) != 0) continue;
    byte_of_[keys[i]] = byte;
    const u32 position = byte - 1u;
    // The byte names a touch position, but the layout is stored by key index: KMap156 translates
    // as far as it reaches, and beyond it the position is the index.
    const u32 k = position < KMap156.size() ? KMap156[position] : position;
    layout[k] = keys[i] < 127 ? static_cast<unsigned char>(keys[i]) : 0;
    // Low byte first: code 701 (0x02BD) is stored as BD, 02.
    layout[KEYS + NAME_SIZE + 2 * k] = static_cast<unsigned char>(keys[i] & 0xFF);
    layout[KEYS + NAME_SIZE + 2 * k + 1] = static_cast<unsigned char>(keys[i] >> 8);
  }
  PatchFile(root / "/media/mmcblk0p1/jpos.d00", base, layout);
  const u32 file_base = AM_FileBase.offset + 4u * (TOUCH_LAYOUT_FILE - FIRST_FILE_NUMBER);
  PatchFile(jap(root), file_base, LeBytes(base, 4));
  // Counts the layout as used memory: base 1008 gives 1008 + 794 = 1802.
  PatchFile(jap(root), AM_DataMemSize.offset, LeBytes(base + KEYS + RECORD_SIZE, 4));
  PatchFile(jap(root), AM_TouchLayout.offset, LeBytes(1, 2));
  PatchFile(jap(root), AM_TouchLayoutSize.offset, LeBytes(RECORD_SIZE, 2));
  PatchFile(jap(root), AM_TouchLayoutNameLen.offset, {0});
  SetFileParam(root, P_SERIAL_KEYBOARD, static_cast<u8>(port));
  line_ = OpenSimPty(device_of(port));
  EXPECT_GE(line_.master, 0) << "no pseudo-terminal for the keyboard";
}

SerialKeys::~SerialKeys() {
  CloseSimPty(line_);
}

void SerialKeys::Keys(std::string_view typed, std::initializer_list<u16> codes) {
  std::vector<u8> bytes;
  auto add = [&](u16 code) {
    const auto key = byte_of_.find(code);
    // An unknown code fails the test but is only skipped; the other keys are still sent.
    if (key == byte_of_.end()) {
      ADD_FAILURE() << "no key for code " << code;
      return;
    }
    bytes.push_back(key->second);
  };
  // The cast keeps a character above 127 from being sign-extended into a different code.
  for (char c : typed) add(static_cast<u8>(c));
  for (u16 code : codes) add(code);
  WritePty(line_.master, bytes.data(), bytes.size());
}

void SetFileOption(const TempRoot& root, int n) {
  const std::size_t at = static_cast<std::size_t>(OptionOffset(n));
  // Option 221 is bit 220 % 8 = 4, mask 0x10. The OR below keeps the other seven options of the
  // byte, so this can set an option but not clear one.
  const u8 bit = static_cast<u8>(1u << ((n - 1) % 8));
  PatchFile(jap(root), at, {static_cast<unsigned char>(file_byte(jap(root), at) | bit)});
}

void SetFileParam(const TempRoot& root, int n, u8 value) {
  PatchFile(jap(root), static_cast<std::size_t>(ParamOffset(n)), {value});
}

std::vector<std::string> PrintedLines(const TempRoot& root) {
  // A missing file gives no lines, so waits can begin before anything is printed.
  std::ifstream in(root / "/sim/printer.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitStatusRead(const TempRoot& root, int reads, int timeout_ms) {
  const auto count = [&] {
    std::ifstream in(root.path() / "sim" / "board.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("YI ", 0) == 0 ? 1 : 0;
    return n;
  };
  const int from = count();
  return WaitFor([&] { return count() >= from + reads; }, timeout_ms);
}

bool WaitForPrinted(const TempRoot& root, std::string_view text, int timeout_ms) {
  // Looks at the whole file each time, so text printed before the call ends the wait at once.
  return WaitFor(
      [&] {
        for (const std::string& line : PrintedLines(root))
          if (line.find(text) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}
