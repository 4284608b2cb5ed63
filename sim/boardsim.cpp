// boardsim: the subcontroller board of the terminal, simulated on a PC.
//
// Started with JPOS_ROOT set, it makes a pseudo-terminal, links it at
// $JPOS_ROOT/dev/ttyACM0 (or the --device given) and answers every two-letter command of the
// board in framed records (run packing, CRC-16; common/dle_frame.h), for the register
// program and the service program alike; with --check crc32 its frames carry the word-wise
// CRC-32 instead, as the service program's link on mainboard 8 does. It keeps what the
// board keeps:
//   printer         lines printed go to $JPOS_ROOT/sim/printer.txt, one job per line: a text
//                   line as it stands, a raw job as "[raw] ..."; bytes that are not
//                   printable are shown as <XX> (so print styles show as their commands);
//                   a 1024-byte print buffer that empties one job per 2 ms while ready
//   clock           the host clock plus an offset kept in $JPOS_ROOT/sim/board_clock
//   fiscal memory   $JPOS_ROOT/sim/fiscal_memory.bin (458752 bytes, blank = 0xFF)
//   flash           the areas of the board's type (--board 9: 16 and 17, the 1 MiB program
//                   flash; --board G: 16, 17, 104 and 105, the smaller map), each kept in
//                   $JPOS_ROOT/sim/flash<area>.bin across restarts; a fresh area 17 holds a
//                   program of version 0x22 that verifies (machine number "00000001", type 1)
//                   and, on the 1 MiB board, the printer font's name at 0xF0000. Flash
//                   behaves as flash: a write that starts a 64-KiB sector erases the sector
//                   (0xFF) first, and writing only clears bits. "XV" answers the CRC-16 of the
//                   range (board 9) or the word-wise CRC-32 (board G); "RX" leaves a board whose
//                   program does not verify in its boot block; information byte 8 is the
//                   program's version (header byte 0x70E) while the program verifies, else 0
//   logos           the printer's two logos (common/printer_logo.h): lines written by "LE"
//                   are kept, not printed; "LJ" and "LK" answer from them
//   drawers, customer display (--display A, R, S, vfd or none; A: 2 lines of 20), iButton
//   reader, serial ports 5 and 6 (bytes sent by the register are appended to
//   $JPOS_ROOT/sim/port5.out and port6.out), buzzer.
// On another --device than /dev/ttyACM0 (a second board, e.g. the target terminal of the
// service program's development tests on /dev/ttyACM1) every file and the control socket
// are named by the device: $JPOS_ROOT/sim/boardsim-ttyACM1.sock, sim/boardsim-ttyACM1-
// printer.txt, sim/boardsim-ttyACM1-board.log and so on.
// With --remote it stands for another terminal reached through its remote command server: a
// record "MD" + command is carried out as the command and answered "MX0" + the answer (other
// records as usual), and it keeps a RAM area 32 (128 KiB, zero at start, never stored) that
// "XR" reads and the control "memory" fills.
// Every command received is logged to $JPOS_ROOT/sim/board.log as its two letters, the
// number of argument bytes and the first three of them in hexadecimal ("ST 198 00C300"); a
// command not carried out or not answered is marked "(ignored)", "(refused)", "(eot)" or
// "(answer lost)", one whose answer is held "(answer held)".
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/boardsim.sock takes one command
// line per connection and answers with "ok", "error: <why>" or the state lines, then closes
// (sim/lib/board_client.h; "boardsim --control '<command>'" does the same from a shell):
//   ping                              ok while running
//   state                             key=value lines (printer, printed, board_jobs,
//                                     drawer1, drawer2, drawer1_opened, drawer2_opened,
//                                     beeps, buzzer, buzzes, display, line1..line4, vfd,
//                                     brightness, ibutton, ibutton_new (1 until the
//                                     key was read with "IR"), port5, port6, clock, mode,
//                                     type, printertype, energy)
//   printer ready|paperend|notready   the printer's state
//   drawer 1|2 open|closed            a drawer's sensor
//   ibutton <16 hex digits>|none      a key on the reader, or none
//   receive 5|6 <hex bytes>           bytes arriving on port 5 or 6
//   loopback 5|6 on|off               what is sent on the port comes back in
//   fmrecover on|off                  the fiscal memory asks to be recovered
//   machinetype <0-255>               the machine type in the program image's header
//                                     (1 at start; bit 2 a fiscal module, bit 4 its
//                                     recovery supervised); the header's CRC is kept true
//   mode boot|application             the board runs its boot block or its application
//   fmtype 0|4|5                      the fiscal memory module's type ("FT"; 4 at start)
//   printertype <0-255>               the printer's mechanism type (information byte 11;
//                                     0 no printer; 1 at start)
//   analog <hex channel> <0-65535>    the value "XA" gives for the channel (90 the 5 V
//                                     supply, 720 at start; 80 the battery, 200 at start;
//                                     others 0)
//   eot [XX]                          the next command (with the letters XX) is answered
//                                     by the single byte 0x04, not carried out
//   mute [XX]                         the next command (with the letters XX) is ignored:
//                                     not carried out, not answered
//   refuse [XX]                       the next command (with the letters XX) is refused by
//                                     DLE NAK, not carried out; each refuse counts once
//   lose [XX]                         the next command (with the letters XX) is carried
//                                     out but its answer is lost
//   hold [XX]                         the next command (with the letters XX) is carried
//                                     out and its answer held until "release"
//   release                           the answers held go out (after those owed before)
//   slow <ms>                         every answer waits ms (0: at once)
//   pace <ms>                         every answer comes at least ms after the one before
//                                     it (a busy board; 0: no pause)
//   memory 32 <hex address> <hex>     (--remote) bytes put into RAM area 32 at the address
//   quit                              boardsim ends
// SIGTERM and SIGINT end it too; it removes its link and its socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/board_time.h"
#include "common/display_glyphs.h"
#include "common/dle_frame.h"
#include "common/platform_root.h"
#include "common/printer_logo.h"
#include "common/whole_file.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pty.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Bytes = std::vector<u8>;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

// Sizes of the board.
constexpr u32 FM_SIZE = 0x70000;       // fiscal memory: 7 chips of 64 KiB
constexpr u32 FM_CHIP_SIZE = 0x80000;  // chip size reported in "FI"
constexpr int PRINT_BUFFER = 1024;
constexpr int PORT_PIECE = 195;
constexpr int RX_ANSWER_MAX = 256;
constexpr u8 PRINTER_TYPE = 1;
constexpr u8 PRINTER_WIDTH = 42;
constexpr u8 MAINBOARD_VERSION = 0x05;
// The program image's header in flash area 17 (little-endian): type byte, machine type,
// version, machine number; the CRC-16 form (board 9): header length and CRC-16 of bytes
// 0-1915, then per 64-KiB block a length (0: 65536, 0xFFFF: blank, not checked here) and its
// CRC-16 (block 0 from 0x800); the CRC-32 form (board G): header length and word-wise CRC-32
// of bytes 0-1911 (0: not checked), the program's length from 0x800 (0xFFFFFFFF: not given)
// and its CRC-32 (0: not checked).
constexpr u32 TYPE_AT = 0x700;
constexpr u32 MACHINE_TYPE_AT = 1794;
constexpr u32 VERSION_AT = 0x70E;
constexpr u32 MACHINE_NUMBER_AT = 1904;
constexpr u32 HEADER16_LENGTH_AT = 0x77C, HEADER16_CRC_AT = 0x77E, BLOCKS_AT = 0x780;
constexpr u32 HEADER32_LENGTH_AT = 0x778, HEADER32_CRC_AT = 0x77C, LENGTH_AT = 0x780,
              PROGRAM_CRC_AT = 0x784;
constexpr u32 HEADER16_BYTES = 1916, HEADER32_BYTES = 1912, PROGRAM_AT = 0x800;
constexpr u32 SECTOR = 0x10000;
constexpr u8 PROGRAM_VERSION = 0x22;
constexpr u32 FRESH_PROGRAM = 0x1000;  // bytes of program behind the header of a fresh area

// The device the board answers on; a board on another device than the default names its
// files and socket by it.
std::string board_device = BOARD_DEVICE;
// --remote: another terminal behind its remote command server (see the top).
bool remote_terminal = false;
constexpr u8 RAM_AREA = 32;
constexpr u32 RAM_SIZE = 0x20000;

std::string sim_file(const char* name) {
  if (board_device == BOARD_DEVICE) return RootedPath(std::string("/sim/") + name);
  return SimDeviceFile("boardsim", board_device, std::string("-") + name);
}

u16 le16(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}
u32 le32(const u8* p) {
  return static_cast<u32>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24));
}
void put16(Bytes& b, u16 v) {
  b.push_back(static_cast<u8>(v & 0xFF));
  b.push_back(static_cast<u8>(v >> 8));
}
void put32(Bytes& b, u32 v) {
  put16(b, static_cast<u16>(v & 0xFFFF));
  put16(b, static_cast<u16>(v >> 16));
}

// A print job as it is shown in printer.txt.
std::string render_job(const Bytes& job, bool raw) {
  std::string s = raw ? "[raw] " : "";
  for (u8 b : job) {
    if (!raw && b == 0) break;
    if (!raw && b == '\n') {
      s += '\n';
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      char t[6];
      std::snprintf(t, sizeof t, "<%02X>", b);
      s += t;
    }
  }
  if (s.empty() || s.back() != '\n') s += '\n';
  return s;
}

struct SerialPort {
  bool open = false;
  bool loopback = false;
  u8 setting = 0;
  std::deque<u8> rx;  // received, waiting for "SR"
};

struct Board {
  // Printer.
  std::string printer = "ready";
  std::deque<std::pair<Bytes, bool>> print_queue;  // jobs taken, not yet printed (raw flag)
  int queued_bytes = 0;
  u8 jobs_taken = 0;
  int printed = 0;
  u8 energy_level = 3;
  u8 printer_type = PRINTER_TYPE;
  // Analog inputs ("XA"): the 5 V supply (channel 0x90) and the battery (0x80).
  std::map<u8, u16> analog = {{0x90, 720}, {0x80, 200}};
  struct Logo {
    u8 width = 0;
    std::map<u16, Bytes> lines;
  } logo[2];
  Clock::time_point last_print{};
  // Drawers, sound, iButton.
  bool drawer_open[2] = {false, false};
  int drawer_opened[2] = {0, 0};
  int beeps = 0, buzzes = 0;
  u16 buzzer = 0;
  Bytes ibutton;  // 8 bytes when a key is on the reader
  bool ibutton_new = false;
  bool fm_recover = false;
  u8 fm_type = 4;
  // Display.
  std::string display = "A";
  int lines = 2, columns = 20;
  std::string text[4];
  int cur_line = 0, cur_col = 0;
  std::string vfd;
  int brightness = 1;
  u8 contrast = 16;
  // Ports 5 and 6, flash areas, type and mode.
  SerialPort port[2];
  char family = '9';  // '9' the 1 MiB board ('8' in its boot block), 'G' the smaller ('F')
  std::map<u8, Bytes> flash;
  bool boot_mode = false;
  long long clock_offset = 0;
  // Answers: the next command to ignore or to leave unanswered ("" none, "*" any, or its
  // letters), the commands to refuse in turn, the delay of every answer, the least time
  // between two answers; the next command whose answer is held, the answers held and
  // whether they are to go out now.
  std::string mute, lose, eot, hold;
  std::deque<std::string> refuse;
  int slow_ms = 0, pace_ms = 0;
  std::vector<Bytes> held;
  bool release = false;
};

// The check value of the frames on the line.
DleCheck line_check = DleCheck::Crc16;

Board board;

// --- Clock ---------------------------------------------------------------------------

void load_clock() {
  std::ifstream in(sim_file("board_clock"));
  long long v = 0;
  if (in >> v) board.clock_offset = v;
}

std::time_t board_time() {
  return std::time(nullptr) + static_cast<std::time_t>(board.clock_offset);
}

// --- Fiscal memory ---------------------------------------------------------------------

std::string fm_path() {
  return sim_file("fiscal_memory.bin");
}

void fm_prepare() {
  std::error_code ec;
  if (std::filesystem::exists(fm_path(), ec) &&
      std::filesystem::file_size(fm_path(), ec) == FM_SIZE)
    return;
  const std::string blank(FM_SIZE, '\xFF');
  WriteWholeFile(fm_path(), blank.data(), blank.size());
}

bool fm_io(u32 addr, u16 count, u8* data, bool write) {
  if (static_cast<u64>(addr) + count > FM_SIZE) return false;
  int fd = ::open(fm_path().c_str(), write ? O_RDWR : O_RDONLY);
  if (fd < 0) return false;
  ssize_t n = write ? ::pwrite(fd, data, count, addr) : ::pread(fd, data, count, addr);
  if (write) ::fsync(fd);
  ::close(fd);
  return n == count;
}

// --- Flash areas -----------------------------------------------------------------------

bool big_board() {
  return board.family == '9';
}

Bytes* area(u8 n) {
  auto it = board.flash.find(n);
  return it == board.flash.end() ? nullptr : &it->second;
}

std::string flash_path(u8 n) {
  return sim_file(("flash" + std::to_string(n) + ".bin").c_str());
}

// Writes bytes [from, from + count) of area n through to its file.
void flash_store(u8 n, u32 from, u32 count) {
  const Bytes& m = board.flash[n];
  int fd = ::open(flash_path(n).c_str(), O_WRONLY);
  if (fd < 0) return;
  ssize_t done = ::pwrite(fd, m.data() + from, count, from);
  (void)done;
  ::close(fd);
}

u32 word_crc32(const u8* p, u32 length) {
  return CalculateCrc32Words(0xFFFFFFFF, p, length);
}

// Rewrites the header's CRC of the program in area 17 (a CRC-32 of 0 stays: not checked).
void seal_header(Bytes& m) {
  if (big_board()) {
    m[HEADER16_LENGTH_AT] = HEADER16_BYTES & 0xFF;
    m[HEADER16_LENGTH_AT + 1] = HEADER16_BYTES >> 8;
    const u16 crc = CalculateCrc(0xFFFF, m.data(), HEADER16_BYTES);
    m[HEADER16_CRC_AT] = static_cast<u8>(crc & 0xFF);
    m[HEADER16_CRC_AT + 1] = static_cast<u8>(crc >> 8);
  } else if (le32(m.data() + HEADER32_CRC_AT) != 0) {
    const u32 crc = word_crc32(m.data(), HEADER32_BYTES);
    for (int i = 0; i < 4; ++i) m[HEADER32_CRC_AT + i] = static_cast<u8>(crc >> (8 * i));
  }
}

// Whether the program in area 17 verifies: its header and every block or its length as its
// form gives.
bool program_verifies() {
  const Bytes& m = board.flash[17];
  if (big_board()) {
    if (CalculateCrc(0xFFFF, m.data(), HEADER16_BYTES) != le16(m.data() + HEADER16_CRC_AT))
      return false;
    for (u32 b = 0; b < m.size() / SECTOR; ++b) {
      const u8* entry = m.data() + BLOCKS_AT + 4 * b;
      const u16 length = le16(entry);
      if (length == 0xFFFF) continue;
      const u32 from = b == 0 ? PROGRAM_AT : b * SECTOR;
      const u32 n = length == 0 ? SECTOR : length;
      if (from + n > m.size() || CalculateCrc(0xFFFF, m.data() + from, n) != le16(entry + 2))
        return false;
    }
    return true;
  }
  const u32 header_crc = le32(m.data() + HEADER32_CRC_AT);
  if (header_crc != 0 && header_crc != word_crc32(m.data(), HEADER32_BYTES)) return false;
  const u32 length = le32(m.data() + LENGTH_AT), crc = le32(m.data() + PROGRAM_CRC_AT);
  if (length == 0xFFFFFFFF) return true;
  if (static_cast<u64>(PROGRAM_AT) + length > m.size()) return false;
  return crc == 0 || crc == word_crc32(m.data() + PROGRAM_AT, length);
}

// A fresh program area: a small program of version 0x22 that verifies, machine number
// "00000001", machine type 1; the 1 MiB board keeps its printer font's name at 0xF0000.
void fresh_program(Bytes& m) {
  for (u32 i = 0; i < FRESH_PROGRAM; ++i) m[PROGRAM_AT + i] = static_cast<u8>(i * 13 + 7);
  m[TYPE_AT] = static_cast<u8>(board.family);
  m[MACHINE_TYPE_AT] = 1;
  m[VERSION_AT] = PROGRAM_VERSION;
  std::memcpy(m.data() + MACHINE_NUMBER_AT, "00000001", 8);
  if (big_board()) {
    std::memcpy(m.data() + 0xF0000, "SIM FONT 12X24  ", 16);
    const u16 crc = CalculateCrc(0xFFFF, m.data() + PROGRAM_AT, FRESH_PROGRAM);
    const u8 entry[4] = {FRESH_PROGRAM & 0xFF, FRESH_PROGRAM >> 8, static_cast<u8>(crc & 0xFF),
                         static_cast<u8>(crc >> 8)};
    std::memcpy(m.data() + BLOCKS_AT, entry, 4);
    std::fill(m.data() + BLOCKS_AT + 4, m.data() + BLOCKS_AT + 4 * (m.size() / SECTOR), 0xFF);
  } else {
    const u32 crc = word_crc32(m.data() + PROGRAM_AT, FRESH_PROGRAM);
    for (int i = 0; i < 4; ++i) {
      m[HEADER32_LENGTH_AT + i] = static_cast<u8>(HEADER32_BYTES >> (8 * i));
      m[LENGTH_AT + i] = static_cast<u8>(FRESH_PROGRAM >> (8 * i));
      m[PROGRAM_CRC_AT + i] = static_cast<u8>(crc >> (8 * i));
      m[HEADER32_CRC_AT + i] = 0xFF;  // given: sealed below
    }
  }
  seal_header(m);
}

// The areas of the board's type, each from its file, or fresh (and its file made) when the
// file is missing or not of the area's size.
void init_areas() {
  const std::vector<std::pair<u8, u32>> areas =
      big_board() ? std::vector<std::pair<u8, u32>>{{16, 0x20000}, {17, 0x100000}}
                  : std::vector<std::pair<u8, u32>>{
                        {16, 0x10000}, {17, 0x60000}, {104, 0x8000}, {105, 0x8000}};
  for (const auto& [n, size] : areas) {
    Bytes& m = board.flash[n];
    m.assign(size, 0xFF);
    const std::string path = flash_path(n);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == size) {
      std::ifstream in(path, std::ios::binary);
      in.read(reinterpret_cast<char*>(m.data()), size);
      if (in) continue;
      m.assign(size, 0xFF);
    }
    if (n == 17) fresh_program(m);
    if (n == 105) std::memcpy(m.data(), "SIM FONT 12X24  ", 16);
    WriteWholeFile(path, m.data(), m.size());
  }
}

// "XW": the data written into flash at addr; a write that starts a sector erases it first.
void flash_write(u8 n, u32 addr, const u8* data, u16 count) {
  Bytes& m = board.flash[n];
  u32 erased_from = addr, erased = 0;
  if (addr % SECTOR == 0) {
    erased = std::min<u32>(SECTOR, static_cast<u32>(m.size()) - addr);
    std::fill(m.begin() + addr, m.begin() + addr + erased, 0xFF);
  }
  for (u16 k = 0; k < count; ++k) m[addr + k] &= data[k];
  flash_store(n, erased_from, std::max<u32>(erased, count));
}

// --- Display ---------------------------------------------------------------------------

void display_put(char c) {
  if (board.cur_line >= board.lines) return;
  std::string& l = board.text[board.cur_line];
  if (board.cur_col >= board.columns) return;
  if (static_cast<int>(l.size()) <= board.cur_col)
    l.resize(static_cast<size_t>(board.cur_col) + 1, ' ');
  l[static_cast<size_t>(board.cur_col++)] = c;
}

void display_char(u8 c) {
  switch (c) {
    case 12:
      for (auto& l : board.text) l.clear();
      board.cur_line = board.cur_col = 0;
      break;
    case 11:
      board.cur_line = board.cur_col = 0;
      break;
    case 10:
      board.cur_line = std::min(board.cur_line + 1, 3);
      board.cur_col = 0;
      break;
    case 13:
      board.cur_col = 0;
      break;
    default:
      display_put(static_cast<char>(c));
  }
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// --- Printer ---------------------------------------------------------------------------

u8 printer_bits() {
  if (board.printer == "paperend") return 3;
  if (board.printer == "notready") return 4;
  return 0;
}

void print_one() {
  auto [job, raw] = board.print_queue.front();
  board.print_queue.pop_front();
  board.queued_bytes -= static_cast<int>(job.size());
  if (FILE* f = std::fopen(sim_file("printer.txt").c_str(), "a")) {
    std::string s = render_job(job, raw);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
  ++board.printed;
  board.last_print = Clock::now();
}

// "LS", "LP", "LE": print state, printer state, temperature, jobs taken, free space.
Bytes printer_status() {
  Bytes a = {ACK, static_cast<u8>(board.print_queue.empty() ? 0 : 1), printer_bits(), 25,
             board.jobs_taken};
  put16(a, static_cast<u16>(PRINT_BUFFER - board.queued_bytes));
  return a;
}

Bytes take_print_job(const u8* d, size_t n, bool raw) {
  Bytes job(d, d + n);
  if (static_cast<int>(job.size()) > PRINT_BUFFER - board.queued_bytes) return {NAK};
  board.queued_bytes += static_cast<int>(job.size());
  board.print_queue.emplace_back(std::move(job), raw);
  ++board.jobs_taken;
  return printer_status();
}

// --- Commands --------------------------------------------------------------------------

int port_of(u8 v) {
  if (v >= 4) v = static_cast<u8>(v - 4);
  return v <= 1 ? v : -1;
}

// The board's type: '9' or 'G' while its application runs, '8' or 'F' in its boot block.
u8 board_type() {
  return static_cast<u8>(board.boot_mode ? board.family - 1 : board.family);
}

Bytes info_block() {
  Bytes a = {ACK};
  Bytes info(32, 0);
  info[0] = 0x21;  // firmware 2.1
  info[1] = board_type();
  info[2] = 0x12;
  info[3] = 0x34;
  info[4] = 0x56;
  info[5] = 0x78;
  info[8] = program_verifies() ? board.flash[17][VERSION_AT] : 0;
  info[11] = board.printer_type;
  info[16] = MAINBOARD_VERSION;
  a.insert(a.end(), info.begin(), info.end());
  return a;
}

// One command record: its two letters and the data behind them.
struct Command {
  std::string name;
  const u8* d;
  size_t len;
};
const Bytes ok = {ACK};
const Bytes refused = {NAK};

// --- Commands: the board and its boot block ---

Bytes acknowledge(const Command&) {
  return ok;
}

Bytes board_info(const Command&) {
  return info_block();
}

Bytes board_type_answer(const Command&) {
  return {ACK, board_type()};
}

Bytes boot_block(const Command&) {
  board.boot_mode = true;
  return ok;
}

Bytes start_program(const Command&) {
  // A program that does not verify is never started: the board stays in its boot block.
  board.boot_mode = !program_verifies();
  return ok;
}

Bytes analog_input(const Command& c) {
  Bytes a = ok;
  const auto it = board.analog.find(c.len >= 1 ? c.d[0] : 0);
  put16(a, it == board.analog.end() ? 0 : it->second);
  return a;
}

// --- Commands: flash areas ---

Bytes area_size(const Command& c) {
  Bytes* m = c.len >= 1 ? area(c.d[0]) : nullptr;
  if (m == nullptr) return refused;
  Bytes a = ok;
  put32(a, 0);
  put32(a, static_cast<u32>(m->size()));
  a.resize(33, 0);
  return a;
}

// XR reads, XW writes a piece of an area.
Bytes area_piece(const Command& c) {
  Bytes* m = c.len >= 7 ? area(c.d[0]) : nullptr;
  if (m == nullptr) return refused;
  u32 addr = le32(c.d + 1);
  u16 count = le16(c.d + 5);
  if (count > 512 || static_cast<u64>(addr) + count > m->size()) return refused;
  if (c.name == "XR") {
    Bytes a = ok;
    a.insert(a.end(), m->begin() + addr, m->begin() + addr + count);
    return a;
  }
  if (c.len != 7u + count) return refused;
  flash_write(c.d[0], addr, c.d + 7, count);
  return ok;
}

Bytes area_erase(const Command& c) {
  Bytes* m = c.len >= 10 ? area(c.d[0]) : nullptr;
  if (m == nullptr) return refused;
  u32 addr = le32(c.d + 1), length = le32(c.d + 5);
  if (static_cast<u64>(addr) + length > m->size()) return refused;
  std::fill(m->begin() + addr, m->begin() + addr + length, 0xFF);
  flash_store(c.d[0], addr, length);
  return ok;
}

Bytes area_check(const Command& c) {
  Bytes* m = c.len >= 9 ? area(c.d[0]) : nullptr;
  if (m == nullptr) return refused;
  u32 addr = le32(c.d + 1), length = le32(c.d + 5);
  if (length == 0) length = 65536;
  if (static_cast<u64>(addr) + length > m->size()) return refused;
  Bytes a = ok;
  put32(a, big_board() ? CalculateCrc(0xFFFF, m->data() + addr, length)
                       : word_crc32(m->data() + addr, length));
  return a;
}

// --- Commands: inputs, clock and iButton ---

Bytes input_state(const Command&) {
  u8 s1 = static_cast<u8>((board.ibutton.empty() ? 0 : 1) | (board.ibutton_new ? 2 : 0) |
                          (board.fm_recover ? 4 : 0));
  u8 s2 = static_cast<u8>((board.port[0].rx.empty() ? 0 : 1) | (board.port[1].rx.empty() ? 0 : 2));
  u8 drawers = static_cast<u8>((board.drawer_open[0] ? 1 : 0) | (board.drawer_open[1] ? 2 : 0));
  return {ACK, s1, s2, 0, 3, 0, drawers, 0};
}

Bytes clock_read(const Command&) {
  Bytes a(1 + BOARD_TIME_SIZE + 2, 0);  // the service program reads 10 bytes
  a[0] = ACK;
  BoardTimeEncode(board_time(), a.data() + 1);
  return a;
}

Bytes clock_set(const Command& c) {
  std::time_t t = 0;
  if (c.len < BOARD_TIME_SIZE || !BoardTimeDecode(c.d, t)) return refused;
  board.clock_offset = static_cast<long long>(t - std::time(nullptr));
  std::string text = std::to_string(board.clock_offset) + "\n";
  WriteWholeFile(sim_file("board_clock"), text.data(), text.size());
  return ok;
}

Bytes ibutton_read(const Command&) {
  Bytes a = ok;
  a.insert(a.end(), board.ibutton.begin(), board.ibutton.end());
  board.ibutton_new = false;
  return a;
}

Bytes ibutton_version(const Command&) {
  return {ACK, 0, 0, 0, 0};
}

Bytes ibutton_present(const Command&) {
  return {ACK, static_cast<u8>(board.ibutton.empty() ? 0 : 1)};
}

// --- Commands: fiscal memory ---

Bytes fm_type_answer(const Command&) {
  return {ACK, board.fm_type};
}

Bytes fm_info(const Command&) {
  Bytes a = ok;
  Bytes info(32, 0);
  info[0] = 1;     // firmware
  info[1] = 0xBF;  // manufacturer
  info[3] = 0x41;  // device
  info[4] = 0x25;
  info[5] = static_cast<u8>(FM_SIZE & 0xFF);  // module size, 24 bits
  info[6] = static_cast<u8>((FM_SIZE >> 8) & 0xFF);
  info[7] = static_cast<u8>(FM_SIZE >> 16);
  info[9] = static_cast<u8>(FM_CHIP_SIZE & 0xFF);  // chip size, 32 bits
  info[10] = static_cast<u8>((FM_CHIP_SIZE >> 8) & 0xFF);
  info[11] = static_cast<u8>((FM_CHIP_SIZE >> 16) & 0xFF);
  info[12] = static_cast<u8>(FM_CHIP_SIZE >> 24);
  a.insert(a.end(), info.begin(), info.end());
  return a;
}

// FR reads, FW writes a piece of the fiscal memory, FC checks that it is blank.
Bytes fm_piece(const Command& c) {
  if (c.len < 6) return refused;
  u32 addr = le32(c.d);
  u16 count = le16(c.d + 4);
  if (count > 512) return refused;
  Bytes data(count);
  if (c.name == "FW") {
    if (c.len != 6u + count) return refused;
    std::memcpy(data.data(), c.d + 6, count);
    return fm_io(addr, count, data.data(), true) ? ok : refused;
  }
  if (!fm_io(addr, count, data.data(), false)) return refused;
  if (c.name == "FC")
    return std::all_of(data.begin(), data.end(), [](u8 b) { return b == 0xFF; }) ? ok : refused;
  Bytes a = ok;
  a.insert(a.end(), data.begin(), data.end());
  return a;
}

// --- Commands: printer ---

Bytes printer_info(const Command& c) {
  if (c.len >= 1 && c.d[0] != 0) board.printer_type = c.d[0];
  return {ACK, board.printer_type, PRINTER_WIDTH};
}

Bytes printer_status_answer(const Command&) {
  return printer_status();
}

Bytes printer_reset(const Command&) {
  board.print_queue.clear();
  board.queued_bytes = 0;
  return ok;
}

Bytes printer_option(const Command&) {
  return {ACK, 0};
}

Bytes logo_info(const Command& c) {
  if (c.len < 1 || c.d[0] > 1) return refused;
  const Board::Logo& logo = board.logo[c.d[0]];
  Bytes a(LOGO_INFO_SIZE + 1, 0);
  a[0] = ACK;
  const u16 lines = logo.lines.empty() ? 0 : static_cast<u16>(logo.lines.rbegin()->first + 1);
  a[1 + LOGO_INFO_LINES] = static_cast<u8>(lines & 0xFF);
  a[2 + LOGO_INFO_LINES] = static_cast<u8>(lines >> 8);
  a[1 + LOGO_INFO_WIDTH] = logo.width;
  return a;
}

Bytes logo_line(const Command& c) {
  if (c.len < 3 || c.d[0] > 1) return refused;
  const auto line = board.logo[c.d[0]].lines.find(le16(c.d + 1));
  if (line == board.logo[c.d[0]].lines.end()) return refused;
  Bytes a = ok;
  a.insert(a.end(), line->second.begin(), line->second.end());
  return a;
}

// LE: a logo line to keep (it starts with the logo-write escape), else raw printer bytes.
Bytes logo_write_or_raw_print(const Command& c) {
  const u8* d = c.d;
  const size_t len = c.len;
  if (len < LOGO_WRITE_HEAD || d[0] != LOGO_ESC || d[1] != LOGO_WRITE)
    return take_print_job(d, len, true);
  // A logo line is kept, not printed; width 0 and line 0 clear the logo.
  if (d[2] > 1 || len != static_cast<size_t>(LOGO_WRITE_HEAD + d[3])) return refused;
  Board::Logo& logo = board.logo[d[2]];
  const u16 line = le16(d + 4);
  if (d[3] == 0 && line == 0) {
    logo = Board::Logo{};
  } else {
    if (logo.width != d[3]) logo.lines.clear();
    logo.width = d[3];
    logo.lines[line] = Bytes(d + LOGO_WRITE_HEAD, d + len);
  }
  return printer_status();
}

Bytes energy_level(const Command& c) {
  if (c.len >= 1 && c.d[0] == 255) return {ACK, board.energy_level};
  if (c.len >= 1) board.energy_level = c.d[0];
  return ok;
}

Bytes print(const Command& c) {
  return take_print_job(c.d, c.len, false);
}

// --- Commands: drawers and buzzer ---

Bytes drawer_state(const Command&) {
  return {ACK, static_cast<u8>((board.drawer_open[0] ? 1 : 0) | (board.drawer_open[1] ? 2 : 0))};
}

// L1 and L2: open drawer 1 or 2.
Bytes drawer_open(const Command& c) {
  int k = c.name[1] - '1';
  board.drawer_open[k] = true;
  ++board.drawer_opened[k];
  return ok;
}

Bytes beep(const Command&) {
  ++board.beeps;
  return ok;
}

Bytes buzz(const Command& c) {
  if (c.len >= 3) board.buzzer = le16(c.d + 1);
  ++board.buzzes;
  return ok;
}

// --- Commands: customer displays ---

Bytes vfd_text(const Command& c) {
  if (c.len < 22) return refused;
  std::string s;
  for (int k = 0; k < 11; ++k) {
    s += SegmentChar(c.d[2 * k]);
    if (c.d[2 * k + 1] == 4) s += '.';
    if (c.d[2 * k + 1] == 2) s += ',';
  }
  board.vfd = trim(s);
  return ok;
}

Bytes brightness(const Command& c) {
  if (c.len >= 1) board.brightness = c.d[0];
  return ok;
}

Bytes display_info(const Command&) {
  u8 type = static_cast<u8>(board.display[0]);
  return {ACK, type, type, static_cast<u8>(board.lines), static_cast<u8>(board.columns)};
}

Bytes display_line(const Command& c) {
  if (c.len < 1 || c.d[0] >= board.lines) return refused;
  std::string& text = board.text[c.d[0]];
  text = std::string(reinterpret_cast<const char*>(c.d + 1), c.len - 1);
  text.resize(std::min<size_t>(text.size(), static_cast<size_t>(board.columns)));
  return ok;
}

Bytes display_image(const Command& c) {
  if (board.display == "A") {
    for (size_t k = 0; k < c.len; ++k) display_put(static_cast<char>(c.d[k]));
    return ok;
  }
  // A pixel image: rows of character cells, one byte per pixel column.
  size_t row = DISPLAY_CELL_WIDTH * static_cast<size_t>(board.columns);
  for (int l = 0; l < board.lines && (l + 1) * row <= c.len; ++l) {
    std::string s;
    for (int col = 0; col < board.columns; ++col)
      s += DisplayGlyphChar(c.d + l * row + static_cast<size_t>(col) * DISPLAY_CELL_WIDTH);
    board.text[l] = s;
  }
  return ok;
}

Bytes display_character(const Command& c) {
  if (c.len >= 1) display_char(c.d[0]);
  return ok;
}

Bytes display_clear(const Command&) {
  display_char(12);
  return ok;
}

Bytes display_cursor(const Command& c) {
  if (c.len >= 2) {
    board.cur_line = std::min<int>(c.d[0], 3);
    board.cur_col = c.d[1];
  }
  return ok;
}

Bytes display_string(const Command& c) {
  for (size_t k = 0; k < c.len && c.d[k] != 0; ++k) display_put(static_cast<char>(c.d[k]));
  return ok;
}

Bytes contrast_set(const Command& c) {
  if (c.len >= 1) board.contrast = c.d[0];
  return ok;
}

Bytes contrast_read(const Command&) {
  return {ACK, board.contrast};
}

// --- Commands: serial ports 5 and 6 ---

Bytes port_enabled(const Command& c) {
  return {ACK, static_cast<u8>(c.len >= 1 && (c.d[0] == 1 || c.d[0] == 2) ? 1 : 0)};
}

// JI (ports 1-2) and SI (port codes): the line setting of a port, which opens it.
Bytes port_setting(const Command& c) {
  const bool ji = c.name == "JI";
  int p = c.len >= 2 ? (ji ? c.d[0] - 1 : port_of(c.d[0])) : -1;
  if (p < 0 || p > 1) return refused;
  board.port[p].setting = c.d[1];
  board.port[p].open = true;
  return ji ? ok : Bytes{ACK, 0};
}

// SO opens, SC closes a port; SS answers its state.
Bytes port_state(const Command& c) {
  int p = c.len >= 1 ? port_of(c.d[0]) : -1;
  if (p < 0) return refused;
  if (c.name == "SO") board.port[p].open = true;
  if (c.name == "SC") board.port[p].open = false;
  if (c.name != "SS") return ok;
  Bytes a = ok;
  put16(a, board.port[p].open ? 0x400 : 0);
  return a;
}

Bytes port_send(const Command& c) {
  int p = c.len >= 3 ? port_of(c.d[0]) : -1;
  if (p < 0) return refused;
  u16 count = le16(c.d + 1);
  if (count > PORT_PIECE || c.len != 3u + count) return refused;
  std::string out = sim_file(p == 0 ? "port5.out" : "port6.out");
  if (FILE* f = std::fopen(out.c_str(), "ab")) {
    std::fwrite(c.d + 3, 1, count, f);
    std::fclose(f);
  }
  if (board.port[p].loopback)
    board.port[p].rx.insert(board.port[p].rx.end(), c.d + 3, c.d + 3 + count);
  return ok;
}

Bytes port_receive(const Command& c) {
  int p = c.len >= 1 ? port_of(c.d[0]) : -1;
  if (p < 0) return refused;
  auto& rx = board.port[p].rx;
  u16 count = static_cast<u16>(std::min<size_t>(rx.size(), RX_ANSWER_MAX));
  Bytes a = ok;
  put16(a, count);
  for (u16 k = 0; k < count; ++k) {
    a.push_back(rx.front());
    rx.pop_front();
  }
  return a;
}

// --- Commands: the table ---

// What a command needs of the customer display: a command for a display the board does not
// have is refused.
enum class Needs { Nothing, Vfd, Graphic };
struct CommandRow {
  const char* name;
  Bytes (*run)(const Command&);
  Needs needs = Needs::Nothing;
};
const CommandRow kCommands[] = {
    {"BS", acknowledge},
    {"XI", board_info},
    {"XX", board_type_answer},
    {"RB", boot_block},
    {"RX", start_program},
    {"XA", analog_input},
    {"XM", area_size},
    {"XR", area_piece},
    {"XW", area_piece},
    {"XZ", area_erase},
    {"XV", area_check},
    {"YI", input_state},
    {"YC", clock_read},
    {"YT", clock_set},
    {"IR", ibutton_read},
    {"IV", ibutton_version},
    {"IT", ibutton_present},
    {"FT", fm_type_answer},
    {"FI", fm_info},
    {"FR", fm_piece},
    {"FW", fm_piece},
    {"FC", fm_piece},
    {"LI", printer_info},
    {"LS", printer_status_answer},
    {"LR", printer_reset},
    {"LM", acknowledge},
    {"LN", acknowledge},
    {"LV", acknowledge},
    {"LW", acknowledge},
    {"LO", printer_option},
    {"LJ", logo_info},
    {"LK", logo_line},
    {"LE", logo_write_or_raw_print},
    {"LL", energy_level},
    {"LP", print},
    {"LC", drawer_state},
    {"L1", drawer_open},
    {"L2", drawer_open},
    {"BM", beep},
    {"BV", buzz},
    {"VI", acknowledge, Needs::Vfd},
    {"VP", acknowledge, Needs::Vfd},
    {"VD", vfd_text, Needs::Vfd},
    {"GP", brightness},
    {"GI", display_info, Needs::Graphic},
    {"GL", display_line, Needs::Graphic},
    {"GX", display_image, Needs::Graphic},
    {"GC", display_character, Needs::Graphic},
    {"GE", display_clear, Needs::Graphic},
    {"GK", display_cursor, Needs::Graphic},
    {"GS", display_string, Needs::Graphic},
    {"GY", contrast_set, Needs::Graphic},
    {"GZ", contrast_read, Needs::Graphic},
    {"JE", port_enabled},
    {"JI", port_setting},
    {"SI", port_setting},
    {"SO", port_state},
    {"SC", port_state},
    {"SS", port_state},
    {"ST", port_send},
    {"SR", port_receive},
};

// Carries out one command record; the answer record ({} for none).
Bytes execute(const u8* r, size_t n) {
  if (n < 2) return {NAK};
  const Command c{std::string(reinterpret_cast<const char*>(r), 2), r + 2, n - 2};
  for (const CommandRow& row : kCommands) {
    if (c.name != row.name) continue;
    if (row.needs == Needs::Vfd && board.display != "vfd") return refused;
    if (row.needs == Needs::Graphic && board.display != "A" && board.display != "R" &&
        board.display != "S")
      return refused;
    return row.run(c);
  }
  return refused;
}

// --- Control interface -----------------------------------------------------------------

std::string state_text() {
  std::ostringstream s;
  std::time_t t = board_time();
  std::tm tm{};
  localtime_r(&t, &tm);
  char clock[32];
  std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &tm);
  s << "printer=" << board.printer << "\n"
    << "printed=" << board.printed << "\n"
    << "board_jobs=" << static_cast<int>(board.jobs_taken) << "\n";
  for (int k = 0; k < 2; ++k)
    s << "drawer" << k + 1 << "=" << (board.drawer_open[k] ? "open" : "closed") << "\n"
      << "drawer" << k + 1 << "_opened=" << board.drawer_opened[k] << "\n";
  s << "beeps=" << board.beeps << "\n"
    << "buzzer=" << board.buzzer << "\n"
    << "buzzes=" << board.buzzes << "\n"
    << "display=" << board.display << "\n";
  for (int l = 0; l < 4; ++l) s << "line" << l + 1 << "=" << trim(board.text[l]) << "\n";
  s << "vfd=" << board.vfd << "\n"
    << "brightness=" << board.brightness << "\n"
    << "ibutton=" << (board.ibutton.empty() ? "none" : HexText(board.ibutton.data(), 8)) << "\n"
    << "ibutton_new=" << (board.ibutton_new ? 1 : 0) << "\n";
  for (int p = 0; p < 2; ++p)
    s << "port" << p + 5 << "=" << (board.port[p].open ? "set " : "unset ")
      << static_cast<int>(board.port[p].setting) << "\n";
  s << "clock=" << clock << "\n"
    << "mode=" << (board.boot_mode ? "boot" : "application") << "\n"
    << "type=" << static_cast<char>(board_type()) << "\n"
    << "printertype=" << static_cast<int>(board.printer_type) << "\n"
    << "energy=" << static_cast<int>(board.energy_level) << "\n";
  return s.str();
}

std::string control(const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string word, a, b;
  in >> word >> a;
  std::getline(in, b);
  b.erase(0, b.find_first_not_of(' '));
  if (word == "ping") return "ok";
  if (word == "state") return state_text();
  if (word == "quit") {
    quit = true;
    return "ok";
  }
  if (word == "printer" && (a == "ready" || a == "paperend" || a == "notready")) {
    board.printer = a;
    return "ok";
  }
  if (word == "drawer" && (a == "1" || a == "2") && (b == "open" || b == "closed")) {
    board.drawer_open[a[0] - '1'] = b == "open";
    return "ok";
  }
  if (word == "ibutton") {
    if (a == "none") {
      board.ibutton.clear();
      board.ibutton_new = false;
      return "ok";
    }
    Bytes id;
    if (!ParseHex(a, id) || id.size() != 8) return "error: 16 hex digits";
    board.ibutton = id;
    board.ibutton_new = true;
    return "ok";
  }
  if ((word == "receive" || word == "loopback") && (a == "5" || a == "6")) {
    SerialPort& p = board.port[a[0] - '5'];
    if (word == "loopback") {
      if (b != "on" && b != "off") return "error: on or off";
      p.loopback = b == "on";
      return "ok";
    }
    Bytes data;
    if (!ParseHex(b, data)) return "error: hex bytes";
    p.rx.insert(p.rx.end(), data.begin(), data.end());
    return "ok";
  }
  if (word == "machinetype") {
    if (a.empty() || a.size() > 3 || a.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(a.c_str()) > 255)
      return "error: 0 to 255";
    Bytes& m = board.flash[17];
    m[MACHINE_TYPE_AT] = static_cast<u8>(std::atoi(a.c_str()));
    seal_header(m);
    flash_store(17, 0, PROGRAM_AT);
    return "ok";
  }
  if (word == "analog") {
    const bool numbers = !a.empty() && a.size() <= 2 && !b.empty() && b.size() <= 5 &&
                         a.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
                         b.find_first_not_of("0123456789") == std::string::npos;
    if (!numbers || std::stoul(b) > 65535) return "error: analog <hex channel> <0-65535>";
    board.analog[static_cast<u8>(std::stoul(a, nullptr, 16))] = static_cast<u16>(std::stoul(b));
    return "ok";
  }
  if (word == "printertype") {
    if (a.empty() || a.size() > 3 || a.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(a.c_str()) > 255)
      return "error: 0 to 255";
    board.printer_type = static_cast<u8>(std::atoi(a.c_str()));
    return "ok";
  }
  if (word == "memory" && remote_terminal && a == std::to_string(RAM_AREA)) {
    std::istringstream rest(b);
    std::string at, hex;
    rest >> at >> hex;
    Bytes data;
    char* end = nullptr;
    const unsigned long address = std::strtoul(at.c_str(), &end, 16);
    if (at.empty() || *end != 0 || !ParseHex(hex, data)) return "error: hex address and bytes";
    Bytes& ram = board.flash[RAM_AREA];
    if (address > ram.size() || data.size() > ram.size() - address) return "error: outside";
    std::copy(data.begin(), data.end(), ram.begin() + static_cast<long>(address));
    return "ok";
  }
  if (word == "mode" && (a == "boot" || a == "application")) {
    board.boot_mode = a == "boot";
    return "ok";
  }
  if (word == "fmtype" && (a == "0" || a == "4" || a == "5")) {
    board.fm_type = static_cast<u8>(a[0] - '0');
    return "ok";
  }
  if (word == "fmrecover" && (a == "on" || a == "off")) {
    board.fm_recover = a == "on";
    return "ok";
  }
  if (word == "mute" || word == "lose" || word == "refuse" || word == "eot" || word == "hold") {
    if (!a.empty() && a.size() != 2) return "error: two letters";
    if (word == "refuse")
      board.refuse.push_back(a.empty() ? "*" : a);
    else
      (word == "mute"   ? board.mute
       : word == "lose" ? board.lose
       : word == "eot"  ? board.eot
                        : board.hold) = a.empty() ? "*" : a;
    return "ok";
  }
  if (word == "release" && a.empty()) {
    board.release = true;
    return "ok";
  }
  if (word == "slow" || word == "pace") {
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || a.size() > 5)
      return "error: milliseconds";
    (word == "slow" ? board.slow_ms : board.pace_ms) = std::atoi(a.c_str());
    return "ok";
  }
  return "error: unknown command";
}

// --- The line --------------------------------------------------------------------------

struct Answer {
  Clock::time_point due;
  Bytes frame;
};
std::deque<Answer> answers;

// When the answer to a command received now is due: after the delay of every answer, and
// not before the pause after the answer before it.
Clock::time_point last_due{};

Clock::time_point answer_due() {
  last_due = std::max(Clock::now() + std::chrono::milliseconds(board.slow_ms),
                      last_due + std::chrono::milliseconds(board.pace_ms));
  return last_due;
}

void log_command(const u8* r, size_t n, const char* mark) {
  if (FILE* f = std::fopen(sim_file("board.log").c_str(), "a")) {
    std::string letters = n >= 2 ? std::string(reinterpret_cast<const char*>(r), 2) : "?";
    size_t args = n >= 2 ? n - 2 : 0;
    std::string first = args > 0 ? " " + HexText(r + 2, std::min<size_t>(args, 3)) : "";
    std::fprintf(f, "%s %zu%s%s\n", letters.c_str(), args, first.c_str(), mark);
    std::fclose(f);
  }
}

// Whether the next-command setting `which` applies to this command; it is used up if so.
bool next_command_is(std::string& which, const u8* r, size_t n) {
  if (which.empty()) return false;
  if (which != "*" && (n < 2 || which != std::string(reinterpret_cast<const char*>(r), 2)))
    return false;
  which.clear();
  return true;
}

// An answer frame; a remote terminal's goes behind "MX0".
Bytes answer_frame(const u8* a, size_t n, bool remote) {
  Bytes body;
  body.reserve(n + 3);
  if (remote)
    for (u8 c : {'M', 'X', '0'}) body.push_back(c);
  for (size_t i = 0; i < n; ++i) body.push_back(a[i]);
  return DleFrame(body.data(), body.size(), true, line_check);
}

void on_record(const u8* r, size_t n) {
  // A remote terminal carries out the command behind "MD" and answers behind "MX0".
  const bool remote = remote_terminal && n >= 4 && r[0] == 'M' && r[1] == 'D';
  if (remote) {
    r += 2;
    n -= 2;
  }
  if (next_command_is(board.mute, r, n)) {
    log_command(r, n, " (ignored)");
    return;
  }
  if (!board.refuse.empty() && next_command_is(board.refuse.front(), r, n)) {
    board.refuse.pop_front();
    log_command(r, n, " (refused)");
    const u8 refusal[2] = {DLE, NAK};
    answers.push_back({answer_due(), Bytes(refusal, refusal + 2)});
    return;
  }
  if (next_command_is(board.eot, r, n)) {
    log_command(r, n, " (eot)");
    const u8 eot = 0x04;
    answers.push_back({answer_due(), answer_frame(&eot, 1, remote)});
    return;
  }
  Bytes answer = execute(r, n);
  if (next_command_is(board.lose, r, n)) {
    log_command(r, n, " (answer lost)");
    return;
  }
  if (next_command_is(board.hold, r, n)) {
    log_command(r, n, " (answer held)");
    board.held.push_back(answer_frame(answer.data(), answer.size(), remote));
    return;
  }
  log_command(r, n, "");
  answers.push_back({answer_due(), answer_frame(answer.data(), answer.size(), remote)});
}

int run(const std::string& device) {
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  load_clock();
  fm_prepare();
  init_areas();
  if (remote_terminal) board.flash[RAM_AREA].assign(RAM_SIZE, 0);
  SimPty pty = OpenSimPty(device);
  if (pty.master < 0) {
    std::fprintf(stderr, "boardsim: no pseudo-terminal for %s\n", device.c_str());
    return 1;
  }
  int listen_fd = OpenControlSocket(BoardSocketPath(board_device), "boardsim");
  if (listen_fd < 0) {
    std::fprintf(stderr, "boardsim: no control socket\n");
    CloseSimPty(pty);
    return 1;
  }
  std::printf("boardsim: %s -> %s, display %s\n", pty.link.c_str(), pty.slave.c_str(),
              board.display.c_str());
  std::fflush(stdout);

  u8 record[1200];
  DleReceiver rx(record, sizeof record, true, 0, false, line_check);
  bool quit = false;
  while (!quit && stop_flag == 0) {
    int timeout = 50;
    if (!board.print_queue.empty() && printer_bits() == 0) timeout = 2;
    if (!answers.empty()) {
      auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(answers.front().due - Clock::now())
              .count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, timeout));
    }
    pollfd p[2] = {{pty.master, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    ::poll(p, 2, timeout);
    if ((p[0].revents & POLLIN) != 0) {
      u8 buf[512];
      ssize_t n = ::read(pty.master, buf, sizeof buf);
      for (ssize_t k = 0; k < n; ++k) {
        switch (rx.Feed(buf[k])) {
          case DleReceiver::Event::Record:
            on_record(record, rx.length());
            break;
          case DleReceiver::Event::BadCrc: {
            const u8 refusal[2] = {DLE, NAK};
            WritePty(pty.master, refusal, sizeof refusal);
            break;
          }
          default:
            break;
        }
      }
    }
    if ((p[1].revents & POLLIN) != 0)
      ServeControlClient(listen_fd,
                         [&quit](const std::string& line) { return control(line, quit); });
    if (std::exchange(board.release, false)) {
      for (Bytes& frame : board.held) answers.push_back({answer_due(), std::move(frame)});
      board.held.clear();
    }
    while (!answers.empty() && answers.front().due <= Clock::now()) {
      WritePty(pty.master, answers.front().frame.data(), answers.front().frame.size());
      answers.pop_front();
    }
    if (!board.print_queue.empty() && printer_bits() == 0 &&
        Clock::now() - board.last_print >= std::chrono::milliseconds(2))
      print_one();
  }
  ::close(listen_fd);
  ::unlink(BoardSocketPath(board_device).c_str());
  CloseSimPty(pty);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: boardsim [--device /dev/ttyACM0] [--display A|R|S|vfd|none]\n"
               "                [--check crc16|crc32] [--board 9|G] [--remote]\n"
               "       boardsim [--device /dev/ttyACM0] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (!UnderRoot()) {
    usage();
    return 2;
  }
  std::string& device = board_device;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--remote") {
      remote_terminal = true;
      continue;
    }
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    std::string value = argv[++i];
    if (arg == "--control")
      return ControlReplyStatus(BoardControl(value, 2000, device),
                                "boardsim: no simulator answers under " + PlatformRoot());
    if (arg == "--device") {
      device = value;
    } else if (arg == "--board" && (value == "9" || value == "G")) {
      board.family = value[0];
    } else if (arg == "--check" && (value == "crc16" || value == "crc32")) {
      line_check = value == "crc32" ? DleCheck::Crc32 : DleCheck::Crc16;
    } else if (arg == "--display" && (value == "A" || value == "R" || value == "S" ||
                                      value == "vfd" || value == "none")) {
      board.display = value;
      if (value == "R" || value == "S") {
        board.lines = 4;
        board.columns = 24;
      }
    } else {
      usage();
      return 2;
    }
  }
  CatchStopSignals(on_signal);
  return run(device);
}
