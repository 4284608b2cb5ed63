// Controller link to the subcontroller board: the controller thread, the requests of the
// main thread and the start of the link (see lx_jctl.h for the command record and the rules
// between the two threads; the line is in lx_jctl_line.cpp, the print spooler in
// lx_jctl_spool.cpp).
//
// Answer layouts the register reads (byte 0 is the ACK): "XI" 1-32 information, 17 the
// mainboard version; "YI" 1-7 status (1: bit 0 iButton on the reader, bit 1 new iButton,
// bit 2 fiscal memory to recover; 2: bit 0/1 data from port 5/6; 4: line status of port 5/6;
// 6: drawers open); "YC" 1-8 second, minute, hour, day, month, year mod 100, century,
// weekday (0 Monday); "LS", "LP", "LE": 1 print state, 2 printer state (0 ready), 4 the
// board's count of print jobs taken (mod 256), 5-6 free space of its print buffer; "LI" 1
// type, 2 width; "GI" 2 type, 3 lines, 4 columns; "FI" 6-8 size; "SR" 1-2 count, 3.. data.
#include "app/core/lx_jctl.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "app/core/clock.h"
#include "app/core/lineout.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl_internal.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "common/board_time.h"
#include "common/display_glyphs.h"
#include "common/dle_frame.h"

std::atomic<u16> JCT_Beep{0}, JCT_Buzzer{0}, JCT_Drawer1{0}, JCT_Drawer2{0};
std::atomic<u16> JCT_Port1Init{0}, JCT_Port2Init{0};
std::atomic<u16> JCT_SetPower{0};
std::atomic<u16> JCT_SetRTC{0};
std::atomic<u16> JCT_FM_Recover{0}, JCT_FM_GetType{0}, JCT_FM_Read{0}, JCT_FM_Write{0},
    JCT_FM_Empty{0};
std::atomic<u16> JCT_PRN_Status{0};
std::atomic<u16> JCT_PRN_Rst_Mode{0}, JCT_PRN_Rst_String{0}, JCT_PRN_Rst_Status{0},
    JCT_PRN_Type_Print{0};
std::atomic<u16> JCT_VFD_Status{0}, JCT_GR_Status{0};

std::atomic<u8> jct_rst_mode{0}, jct_rst_fchar{0}, jct_type_print{0};
char jct_rst_str[64];
std::atomic<u8> jct_rst_status{0}, jct_prn_druckstat{0}, jct_prn_printstat{0};
std::atomic<u8> jct_fm_recover{0}, jct_fm_type{0}, jct_fm_empty{0};
u32 jct_fm_rw_addr = 0;
u16 jct_fm_rw_size = 0;

std::atomic<u32> JCT_run{0};
std::atomic<u8> JCT_LinkLost{0};
std::atomic<u16> JCT_PrintStatus{0};
std::atomic<u16> JCT_PrintLen{0};
u16 SBC_FreeSpool = 1024;
u8 JCT_Display = 0;
u8 JCT_GR_Type = 0, JCT_GR_Lines = 0, JCT_GR_Columns = 0;
std::atomic<u8> JCT_Status[7];
std::atomic<u8> IB_new[9];
u8 JCT_info[32];
u8 JCT_BootStat = 0, JCT_Version = 0, dv_hw_version = 0;
char font_subcon[17];

std::atomic<u8> VFD_line1[JCT_LINE_SIZE];
std::atomic<u8> GR_Lines[4 * JCT_LINE_SIZE];

u8 JCT_RxBuffer[2][JCT_RX_SIZE];
std::atomic<u16> JCT_RxWrite[2], JCT_RxRead[2];

namespace jct {

// Settings of AM and WM that the thread needs (see lx_jctl_internal.h).
std::atomic<u8> set_power{0}, set_density{0}, set_pause{0}, set_print_held{0};

void publish_settings() {
  set_power.store(static_cast<u8>(Option(OPT_PRINTER_POWER)), std::memory_order_relaxed);
  set_density.store(Param(P_PRINTER_DENSITY), std::memory_order_relaxed);
  set_pause.store(Param(P_CONTROLLER_PAUSE), std::memory_order_relaxed);
  set_print_held.store((WM_PaperProblem.get() & PRN_RECEIPT) != 0 ? 1 : 0,
                       std::memory_order_relaxed);
}

std::atomic<u32> jct_alive{0};

namespace {

// The thread's idle wait ends when the main thread writes this eventfd (made once).
int wake_fd() {
  static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

}  // namespace

std::atomic<std::uint64_t> wakes{0};

void wake_thread() {
  wakes.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t one = 1;
  if (wake_fd() < 0) return;
  [[maybe_unused]] ssize_t n = ::write(wake_fd(), &one, sizeof one);
}

std::uint64_t thread_wakes() {
  return wakes.load(std::memory_order_relaxed);
}

}  // namespace jct

using namespace jct;

namespace {

constexpr u16 NO_DATA = 0xFF00;

// A probe that does not bring the line in step is asked again at most this often.
constexpr int PROBE_TRIES = 4;

std::thread jct_thread;
const char* line_name = nullptr;  // the device name of the open line

// Ports 5 and 6: transmit rings and their reset requests, presence from "JE", and the
// line codes last set up on the board (set up again when a board that reset is back).
u8 tx_ring[2][JCT_TX_SIZE];
std::atomic<u16> tx_write[2], tx_read[2], tx_reset_to[2];
std::atomic<bool> tx_reset[2], tx_hold[2];
bool port_present[2];
u16 port_setup[2];

bool ib_seen = false;  // the key on the reader was read already

// The clock setting the board's clock was last made from or taken into (ClockGeneration).
u32 board_clock_generation = 0;

// Fiscal memory: the requests' address, length and bytes, handed over with the request flag
// (0 idle, 1 posted, 2 in the thread's hands, 3 withdrawn while in its hands). The caller's
// buffer is copied on the main thread only.
u8 fm_buf[JCT_FM_MAX];
u32 fm_addr = 0;
u16 fm_size = 0;
constexpr u16 FM_POSTED = 1, FM_IN_HAND = 2, FM_WITHDRAWN = 3;

// Clears a request the thread has served, unless the main thread has set a new one since.
void served(std::atomic<u16>& flag, u16 value) {
  flag.compare_exchange_strong(value, 0);
}

// --- Ports 5 and 6 ---------------------------------------------------------------------

int port_index(int port) {
  return port == 5 ? 0 : port == 6 ? 1 : -1;
}

// Stores a received byte of port index i (thread).
void rx_store(int i, u8 b) {
  u16 w = JCT_RxWrite[i].load(std::memory_order_relaxed);
  u16 next = static_cast<u16>((w + 1) % JCT_RX_SIZE);
  if (next == JCT_RxRead[i].load(std::memory_order_acquire)) return;  // full: dropped
  JCT_RxBuffer[i][w] = b;
  JCT_RxWrite[i].store(next, std::memory_order_release);
}

// Op 15 'R': the next received byte of port index i, waiting up to `wait` ms (raised to 150
// when 1-149) while the background services run; 0xFF00 when none came.
u16 JCT_Rx232(int i, u16 wait) {
  if (wait >= 1 && wait < 150) wait = 150;
  u16 start = TimerRead();
  for (;;) {
    u16 r = JCT_RxRead[i].load(std::memory_order_relaxed);
    if (r != JCT_RxWrite[i].load(std::memory_order_acquire)) {
      u8 b = JCT_RxBuffer[i][r];
      JCT_RxRead[i].store(static_cast<u16>((r + 1) % JCT_RX_SIZE), std::memory_order_release);
      return b;
    }
    if (wait == 0 || TimerCheck(start) >= wait) return NO_DATA;
    CheckBackGround();
    if (!ClockIsManual()) sleep_ms(1);
  }
}

// Sends the next piece of the transmit ring of line 4 (port 5) or 5 (port 6); 1 when the
// board took it.
int JCT_Tx232(int line) {
  int i = line - 4;
  if (tx_reset[i].load(std::memory_order_acquire)) {
    tx_read[i].store(tx_reset_to[i].load(), std::memory_order_release);
    tx_reset[i].store(false);
  }
  if (tx_hold[i].load()) return 0;
  u32 r = tx_read[i].load(std::memory_order_relaxed);
  u32 w = tx_write[i].load(std::memory_order_acquire);
  if (r == w) return 0;
  u32 count = std::min<u32>((w + JCT_TX_SIZE - r) % JCT_TX_SIZE, JCT_TX_PIECE);
  u8 piece[JCT_TX_PIECE];
  for (u32 k = 0; k < count; ++k) piece[k] = tx_ring[i][(r + k) % JCT_TX_SIZE];
  u8 c[2];
  put_u16(c, static_cast<u16>(count));
  if (command("ST", {static_cast<u8>(i), c[0], c[1]}, piece, static_cast<int>(count)) == 0)
    return 0;
  tx_read[i].store(static_cast<u16>((r + count) % JCT_TX_SIZE), std::memory_order_release);
  return 1;
}

// --- Displays --------------------------------------------------------------------------

// Copies up to 38 characters of `text` into a display line and marks it (main thread).
void set_line(std::atomic<u8>* line, const void* text) {
  const char* t = static_cast<const char*>(text);
  int n = 0;
  if (t != nullptr)
    for (; n < JCT_LINE_SIZE - 2 && t[n] != 0; ++n)
      line[1 + n].store(static_cast<u8>(t[n]), std::memory_order_relaxed);
  for (int k = 1 + n; k < JCT_LINE_SIZE; ++k) line[k].store(0, std::memory_order_relaxed);
  line[0].store(1, std::memory_order_release);
}

// The text of a display line (at most max characters) as the thread sees it.
int line_text(const std::atomic<u8>* line, char* out, int max) {
  int n = 0;
  while (n < max && n < JCT_LINE_SIZE - 2) {
    u8 c = line[1 + n].load(std::memory_order_relaxed);
    if (c == 0) break;
    out[n++] = static_cast<char>(c);
  }
  return n;
}

// Takes a line's dirty mark before reading it, so that a change made meanwhile marks it again.
bool take_dirty(std::atomic<u8>& dirty) {
  return dirty.exchange(0, std::memory_order_acq_rel) != 0;
}

// Sends the pending brightness of a display (request = value + 100).
void send_brightness(std::atomic<u16>& request) {
  u16 v = request.load();
  if (v > 99 && command("GP", {static_cast<u8>(v - 100)}) != 0)
    request.compare_exchange_strong(v, static_cast<u16>(v - 100));
}

void GR_Display() {
  int lines = std::min<int>(JCT_GR_Lines, 4);
  if (JCT_GR_Type == 'A') {
    for (int l = 0; l < lines; ++l) {
      std::atomic<u8>* line = GR_Lines + l * JCT_LINE_SIZE;
      if (!take_dirty(line[0])) continue;
      char text[24];
      int n = line_text(line, text, 24);
      if (command("GL", {static_cast<u8>(l)}, text, n) == 0) line[0].store(1);
    }
  } else {
    bool dirty = false;
    for (int l = 0; l < 4; ++l) dirty = take_dirty(GR_Lines[l * JCT_LINE_SIZE]) || dirty;
    if (dirty) {
      // Each line a row of 24 character cells, one byte per pixel column.
      u8 image[4 * 24 * DISPLAY_CELL_WIDTH];
      int columns = std::min<int>(JCT_GR_Columns, 24);
      int size = 0;
      for (int l = 0; l < lines; ++l) {
        char text[24];
        int n = line_text(GR_Lines + l * JCT_LINE_SIZE, text, columns);
        for (int c = 0; c < columns; ++c) {
          const u8* g = DisplayGlyph(c < n ? text[c] : ' ');
          std::memcpy(image + size, g, DISPLAY_CELL_WIDTH);
          size += static_cast<int>(DISPLAY_CELL_WIDTH);
        }
      }
      if (command("GX", {}, image, size) == 0) GR_Lines[0].store(1);
    }
  }
  send_brightness(JCT_GR_Status);
}

// "VD": 11 digits, each a 7-segment code and a point byte (4 after a '.', 2 after a ',').
int VFD_Display() {
  char text[38];
  int n = line_text(VFD_line1, text, 38);
  u8 vd[22] = {};
  int digit = 0;
  for (int k = 0; k < n && digit < 11; ++digit) {
    char c = text[k++];
    vd[2 * digit] = SegmentCode(c);
    if (k < n && (text[k] == '.' || text[k] == ',')) vd[2 * digit + 1] = text[k++] == '.' ? 4 : 2;
  }
  return command("VD", {}, vd, 22);
}

// --- Requests ----------------------------------------------------------------------------

// One fiscal-memory request: taken from the main thread, sent with the 500 ms time-out,
// handed back on the ACK or kept for the next pass (unless withdrawn meanwhile).
template <class Send>
void fm_request(std::atomic<u16>& flag, Send send) {
  u16 posted = FM_POSTED;
  if (!flag.compare_exchange_strong(posted, FM_IN_HAND, std::memory_order_acquire)) return;
  JCT_CmdTimer = 500;
  bool ok = send();
  JCT_CmdTimer = 100;
  u16 in_hand = FM_IN_HAND;
  if (!flag.compare_exchange_strong(in_hand, ok ? 0 : FM_POSTED, std::memory_order_release))
    flag.store(0, std::memory_order_release);  // withdrawn: the result is dropped
}

void fm_address(u8* a) {
  put_u16(a, static_cast<u16>(fm_addr & 0xFFFF));
  put_u16(a + 2, static_cast<u16>(fm_addr >> 16));
  put_u16(a + 4, fm_size);
}

void serve_requests() {
  if (u16 v = JCT_FM_Recover.load(); v != 0) {
    if (int n = command("YI", {}); n >= 2) {
      jct_fm_recover.store((JCT_RxBuf[1] >> 2) & 1);
      served(JCT_FM_Recover, v);
    }
  }
  if (u16 v = JCT_FM_GetType.load(); v != 0) {
    if (int n = command("FT", {}); n >= 2) {
      jct_fm_type.store(JCT_RxBuf[1]);
      served(JCT_FM_GetType, v);
    }
  }
  fm_request(JCT_FM_Read, [] {
    u8 a[6];
    fm_address(a);
    int n = command("FR", {a[0], a[1], a[2], a[3], a[4], a[5]});
    if (n < 1 + fm_size) return false;
    std::memcpy(fm_buf, JCT_RxBuf + 1, fm_size);
    return true;
  });
  fm_request(JCT_FM_Write, [] {
    u8 a[6];
    fm_address(a);
    return command("FW", {a[0], a[1], a[2], a[3], a[4], a[5]}, fm_buf, fm_size) != 0;
  });
  fm_request(JCT_FM_Empty, [] {
    u8 a[6];
    fm_address(a);
    if (command("FC", {a[0], a[1], a[2], a[3], a[4], a[5]}) == 0) return false;
    jct_fm_empty.store(1);
    return true;
  });
  if (u16 v = JCT_PRN_Status.load(); v != 0) {
    if (int n = command("LS", {}); n >= 3) {
      jct_prn_druckstat.store(JCT_RxBuf[1]);
      jct_prn_printstat.store(JCT_RxBuf[2]);
      served(JCT_PRN_Status, v);
    }
  }
  if (u16 v = JCT_PRN_Rst_Mode.load(); v != 0) {
    if (command("LM", {jct_rst_mode.load()}) != 0) served(JCT_PRN_Rst_Mode, v);
  }
  if (u16 v = JCT_PRN_Rst_String.load(std::memory_order_acquire); v != 0) {
    int len = static_cast<int>(strnlen(jct_rst_str, sizeof jct_rst_str - 1)) + 1;
    if (command("LN", {jct_rst_fchar.load()}, jct_rst_str, len) != 0) served(JCT_PRN_Rst_String, v);
  }
  if (u16 v = JCT_PRN_Rst_Status.load(); v != 0) {
    if (int n = command("LO", {}); n >= 2) {
      jct_rst_status.store(JCT_RxBuf[1]);
      served(JCT_PRN_Rst_Status, v);
    }
  }
  if (u16 v = JCT_PRN_Type_Print.load(); v != 0) {
    if (int n = command("LI", {jct_type_print.load()}); n != 0) {
      if (n >= 3) JCT_PrintLen.store(JCT_RxBuf[2]);
      served(JCT_PRN_Type_Print, v);
    }
  }
  if (u16 v = JCT_Beep.load(); v != 0) {
    if (command("BM", {static_cast<u8>(v)}) != 0) served(JCT_Beep, v);
  }
  if (u16 v = JCT_Buzzer.load(); v != 0) {
    if (command("BV", {1, static_cast<u8>(v & 0xFF), static_cast<u8>(v >> 8), 0, 0}) != 0)
      served(JCT_Buzzer, v);
  }
  if (u16 v = JCT_Drawer1.load(); v != 0) {
    if (command("L1", {}) != 0) served(JCT_Drawer1, v);
  } else if (u16 v2 = JCT_Drawer2.load(); v2 != 0) {
    if (command("L2", {}) != 0) served(JCT_Drawer2, v2);
  }
  std::atomic<u16>* init = JCT_Port1Init.load() != 0 ? &JCT_Port1Init : &JCT_Port2Init;
  if (u16 v = init->load(); v != 0) {
    u8 port = init == &JCT_Port1Init ? 1 : 2;
    if (command("JI", {port, static_cast<u8>(v % 1000), static_cast<u8>(v >= 2000 ? 1 : 0)}) != 0) {
      port_setup[port - 1] = v;
      served(*init, v);
    }
  }
  if (u16 v = JCT_SetPower.load(); v != 0) {
    if (command("LV", {set_power.load()}) != 0) {
      u8 density = set_density.load();
      if ((JCT_PrintStatus.load() & PS_PRESENT) != 0 && density != 0) {
        if (command("LL", {static_cast<u8>(density - 1)}) != 0) served(JCT_SetPower, v);
      } else {
        served(JCT_SetPower, v);
      }
    }
  }
}

// --- Printing, clock and status ----------------------------------------------------------

std::tm local_now() {
  std::time_t t = ClockCalendar();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Sets the board's clock when asked (JCT_SetRTC 1000) or when the register's clock was set
// since the board's clock was last set or read; otherwise, once the register's hour differs
// from the hour last read, takes the board's clock into the register's, unless the register's
// clock is set meanwhile.
void JCT_CheckRTC() {
  u32 generation = ClockGeneration();
  u16 v = JCT_SetRTC.load();
  if (v == 1000 || generation != board_clock_generation) {
    u8 record[BOARD_TIME_SIZE];
    BoardTimeEncode(ClockCalendar(), record);
    if (command("YT", {}, record, BOARD_TIME_SIZE) != 0) {
      board_clock_generation = generation;
      JCT_SetRTC.compare_exchange_strong(v, record[2]);
    }
    return;
  }
  std::tm now = local_now();
  if (now.tm_hour == v) return;
  if (command("YC", {}) < 1 + BOARD_TIME_SIZE) return;
  // A clock the board cannot tell is asked again an hour later.
  u16 hour = static_cast<u16>(now.tm_hour);
  std::time_t board = 0;
  if (BoardTimeDecode(JCT_RxBuf + 1, board)) {
    if (!ClockAdoptCalendar(board, generation)) return;  // set meanwhile: sent next pass
    hour = JCT_RxBuf[3];
  }
  JCT_SetRTC.compare_exchange_strong(v, hour);
}

// "YI" into JCT_Status; after start-up also the iButton and the bytes received on ports 5
// and 6. 0 when the board gave no status. The main loop is woken for what it has to take.
int Read_Status_Subcon(int initial) {
  int n = command("YI", {});
  if (n < 5) {
    u8 none = 0;
    IB_new[0].compare_exchange_strong(none, 2);  // an unread key stays
    return 0;
  }
  bool news = false;
  for (int k = 0; k < 7; ++k) {
    u8 v = k + 1 < n ? JCT_RxBuf[k + 1] : 0;
    news = JCT_Status[k].exchange(v) != v || news;
  }
  if (initial != 0) return 1;
  u8 s1 = JCT_Status[0].load(), s2 = JCT_Status[1].load();
  if ((s1 & 1) == 0) ib_seen = false;
  bool unread = IB_new[0].load(std::memory_order_acquire) == 1;
  if (!unread && ((s1 & 2) != 0 || ((s1 & 1) != 0 && !ib_seen))) {
    int m = command("IR", {});
    if (m >= 9) {
      for (int k = 1; k <= 8; ++k) IB_new[k].store(JCT_RxBuf[k], std::memory_order_relaxed);
      IB_new[0].store(1, std::memory_order_release);
      ib_seen = true;
      news = true;
    } else {
      IB_new[0].store(2);
    }
  }
  for (int i = 0; i < 2; ++i) {
    if ((s2 & (1 << i)) == 0) continue;
    // Bounded, so that a port that never stops cannot hold the printer.
    for (int round = 0; round < 16; ++round) {
      int m = command("SR", {static_cast<u8>(i), 0, 0});
      if (m < 3) break;
      int count = std::min(get_u16(JCT_RxBuf + 1) + 0, m - 3);
      if (count <= 0) break;
      for (int k = 0; k < count; ++k) rx_store(i, JCT_RxBuf[3 + k]);
      news = true;
    }
  }
  if (news) LoopSignal();
  return 1;
}

// The thread's idle sleep of `ms`: ended at once by a request of the main thread or the end
// of the link; input on the line meanwhile (late answers, markers' answers) is taken as it
// comes, and a line that hangs up ends it.
void idle_wait(int ms) {
  if (late_answer_waits > 0 && --late_answer_waits == 0) late_answer_len = 0;
  u16 start = TimerRead();
  for (;;) {
    int left = ms - TimerCheck(start);
    if (left <= 0 || JCT_run.load() != 1 || line_gone) return;
    pollfd p[2] = {{wake_fd(), POLLIN, 0}, {fd_jct, POLLIN, 0}};
    int count = fd_jct >= 0 ? 2 : 1;
    if (count == 2) line_polls.fetch_add(1, std::memory_order_relaxed);
    if (const int r = ::poll(p, static_cast<nfds_t>(count), left); r <= 0) {
      if (r == 0 && count == 2) line_empty = true;  // the whole wait brought nothing
      continue;
    }
    if ((p[0].revents & POLLIN) != 0) {
      std::uint64_t n = 0;
      [[maybe_unused]] ssize_t r = ::read(wake_fd(), &n, sizeof n);
      return;
    }
    if (count == 2 && p[1].revents != 0) {
      if ((p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        line_gone = true;
        return;
      }
      poll_said_readable = true;
      take_input();
    }
  }
}

// The second step of the probe, which ends once the line is in step: the font read that
// serves as the marker, then a shorter read of the same bytes. The board answers in the order
// it was asked, so answers it still owed to an earlier link come first; the two answers of
// this step follow each other, the second repeating the beginning of the first, which no
// other exchange of the register gives (its length is drawn afresh each time, so that an
// earlier link that ended in this very step is not taken for this one). Whatever came before
// them is dropped; the line is in step when nothing waits behind them. A board that refuses
// the reads is taken as in step once nothing more has come for LATE_WAIT_MS after a refusal;
// at most 64 answers are taken, so that a line that never stops talking cannot hold the
// thread.
bool in_step_after_probe() {
  const u8 count = static_cast<u8>(4 + TimerRead() % 12);  // 4-15: shorter than the font name
  u8 shorter[sizeof FONT_READ];
  std::memcpy(shorter, FONT_READ, sizeof shorter);
  shorter[7] = count;
  send_frame(FONT_READ, sizeof FONT_READ);
  send_frame(shorter, sizeof shorter);
  u8 before[JCT_BUF_SIZE];
  int before_len = 0;
  bool answered = false, refused = false;
  int n = 0;
  Got got = Got::Nothing;
  for (int k = 0; k < 64; ++k) {
    if (got == Got::Nothing)
      got = next_frame(refused ? LATE_WAIT_MS : JCT_CmdTimer + START_LATE_WAIT_MS, n);
    if (got == Got::Nothing) return answered && fd_jct >= 0 && !line_gone;
    answered = true;
    const bool ack = got == Got::Frame && n >= 1 && line_buf[0] == ACK;
    refused = refused || !ack;
    const bool pair = ack && n == 1 + count && before_len == 1 + FONT_NAME_LEN &&
                      std::memcmp(before + 1, line_buf + 1, count) == 0;
    before_len = ack ? n : 0;
    if (ack) std::memcpy(before, line_buf, static_cast<size_t>(n));
    got = next_frame(0, n);
    if (pair && got == Got::Nothing) return fd_jct >= 0 && !line_gone;
  }
  return false;
}

// Whether a board on the open line answers "BS", with the line in step (see
// in_step_after_probe). Start-up waits apply: a board that is slow to answer (still starting,
// or on a busy machine) is found at the first probe all the same.
bool probe() {
  JCT_CmdTimer = 500;
  for (int k = 0; k < PROBE_TRIES; ++k) {
    if (command("BS", {}) == 0) return false;
    if (in_step_after_probe()) return true;
  }
  return false;
}

// Probes "/dev/ttyACM0", then "ACM1"; the name of the line where a board answered (left
// open), or null.
const char* find_board() {
  const bool was_starting = starting;
  starting = true;
  const char* found = nullptr;
  for (const char* name : ctl_name) {
    if (JCT_Port(0, name) != 0 && probe()) {
      found = name;
      break;
    }
    JCT_Port(1, nullptr);
  }
  starting = was_starting;
  return found;
}

// The fiscal memory's state: whether it is to be recovered ("YI"), and its type ("FT").
void read_fiscal_memory() {
  if (command("YI", {}) >= 2 && (JCT_RxBuf[1] & 4) != 0) jct_fm_recover.store(1);
  if (command("FT", {}) >= 2) jct_fm_type.store(JCT_RxBuf[1]);
}

// The printer's presence, width and state from "LI" 0 and "LS".
void read_printer() {
  if (int n = command("LI", {0}); n != 0) {
    JCT_PrintStatus.fetch_or(PS_PRESENT);
    JCT_PrintLen.store(n >= 3 ? JCT_RxBuf[2] : 0);
    std::printf("Found Printer Type: %d Width: %d\n", n >= 2 ? JCT_RxBuf[1] : 0,
                JCT_PrintLen.load());
  } else {
    JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_PRESENT));
  }
  if (int n = command("LS", {}); n >= 3) {
    jct_prn_druckstat.store(JCT_RxBuf[1]);
    jct_prn_printstat.store(JCT_RxBuf[2]);
    if (JCT_RxBuf[2] != 0)
      JCT_PrintStatus.fetch_or(PS_NOT_READY);
    else
      JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_NOT_READY));
    note_printer_answer(n);
  }
}

// The board's job count at the start, once it had printed what it held.
u8 start_board_jobs = 0;
bool start_board_known = false;
// How long the start waits for a board to print what it took before the register ended.
constexpr auto FINISH_PRINTING = std::chrono::seconds(3);

// A board that still prints what it took before this start (the register ended while it
// printed) is given the time to finish before the printer reset clears its buffer: what the
// board took is then on paper, and the kept print queue (print_keep.h) prints only what it
// did not take.
void finish_board_printing() {
  // The print state of read_printer's "LS": 0 when the board prints nothing.
  if ((JCT_PrintStatus.load() & (PS_PRESENT | PS_NOT_READY)) != PS_PRESENT ||
      jct_prn_druckstat.load() == 0)
    return;
  const auto until = std::chrono::steady_clock::now() + FINISH_PRINTING;
  while (std::chrono::steady_clock::now() < until) {
    sleep_ms(10);
    const int n = command("LS", {});
    if (n < 3) return;
    note_printer_answer(n);
    if (JCT_RxBuf[1] == 0 || JCT_RxBuf[2] != 0) return;
  }
}

// The line was lost: closed, the printer and ports 5 and 6 not ready, the main loop told;
// the job in hand is sent again to the board that comes back.
void link_lost() {
  std::printf("Controller lost %s\n", line_name != nullptr ? line_name : "");
  std::fflush(stdout);
  JCT_Port(1, nullptr);
  JCT_PrintStatus.fetch_or(PS_NOT_READY);
  JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_NO_SPACE));
  JCT_Status[3].fetch_and(static_cast<u8>(~3));  // ports 5 and 6 off line
  answer_lost = false;
  board_jobs_known = false;
  JCT_LinkLost.store(1);
  LoopSignal();
}

// A board answered again after the line was lost: the start-up exchange for what may have
// changed (fiscal memory state, printer, status, clock), and what a reset board forgot set up
// again (printer power and density, display brightness and text, ports 5 and 6); what the
// register read of the board itself at start-up (information, font, displays, ports) is
// kept.
void link_back(const char* name) {
  line_name = name;
  std::printf("Controller OK %s\n", name);
  starting = true;
  read_fiscal_memory();
  read_printer();
  if ((JCT_Display & 0x10) != 0) command("VP", {1});
  if ((JCT_Display & 0x20) != 0) command("GP", {1, 0x40});
  command("LR", {});
  starting = false;
  SBC_FreeSpool = 1024;
  board_jobs_known = false;
  JCT_SetPower.store(1);
  if ((JCT_Display & 0x20) != 0) JCT_GR_Status.store(101);
  for (auto& line : {&GR_Lines[0], &GR_Lines[JCT_LINE_SIZE], &GR_Lines[2 * JCT_LINE_SIZE],
                     &GR_Lines[3 * JCT_LINE_SIZE], &VFD_line1[0]})
    line->store(1, std::memory_order_release);
  for (int i = 0; i < 2; ++i) {
    u16 none = 0;
    if (port_setup[i] != 0)
      (i == 0 ? JCT_Port1Init : JCT_Port2Init).compare_exchange_strong(none, port_setup[i]);
  }
  // The board's clock is read again (or set, when the register's was set meanwhile).
  u16 rtc = JCT_SetRTC.load();
  if (rtc != 1000)
    JCT_SetRTC.compare_exchange_strong(rtc, static_cast<u16>(local_now().tm_hour + 1));
  JCT_CheckRTC();
  Read_Status_Subcon(1);
  JCT_CmdTimer = 100;
  JCT_LinkLost.store(0);
  std::fflush(stdout);
  LoopSignal();
}

// While the line is lost: waits for the next look, then probes; requests of the main thread
// wait meanwhile.
void look_for_board() {
  u16 since = TimerRead();
  while (JCT_run.load() == 1 && TimerCheck(since) < JCT_REPROBE_MS)
    idle_wait(JCT_REPROBE_MS - TimerCheck(since));
  if (JCT_run.load() != 1) return;
  if (const char* name = find_board(); name != nullptr) link_back(name);
}

// The controller thread: one pass after the other while JCT_run is 1.
void JCT_func() {
  while (JCT_run.load() == 1) {
    jct_alive.fetch_add(1, std::memory_order_relaxed);
    if (line_gone || (awaiting && TimerCheck(awaiting_since) > JCT_SILENT_MS)) {
      link_lost();
      continue;
    }
    if (fd_jct < 0) {
      look_for_board();
      continue;
    }
    if (JCT_Port1Init.load() == 0 && JCT_Tx232(4) != 0) continue;
    if (JCT_Port2Init.load() == 0 && JCT_Tx232(5) != 0) continue;
    if ((JCT_Display & 0x20) != 0) GR_Display();
    if ((JCT_Display & 0x10) != 0) {
      if (take_dirty(VFD_line1[0])) {
        if (VFD_Display() == 0) VFD_line1[0].store(1);
      } else {
        send_brightness(JCT_VFD_Status);
      }
    }
    serve_requests();
    if (JCT_CheckSpooler() == 0) {
      JCT_CheckRTC();
      int pause = set_pause.load();
      idle_passes.fetch_add(1, std::memory_order_relaxed);
      idle_wait(pause == 0 ? 50 : pause);
      Read_Status_Subcon(0);
    }
  }
  JCT_Port(1, nullptr);
}

void stop_thread() {
  JCT_run.store(0);
  wake_thread();
  if (jct_thread.joinable()) jct_thread.join();
}

// The start-up exchange runs on the controller thread (see JCT_BeginStart): NONE when no start
// is under way, RUNNING while the thread finds and reads the board, DONE once it is over
// (start_found then tells whether a board answered). What the exchange writes is published
// with DONE (release) and read by the main thread after await_start (acquire).
constexpr u8 START_NONE = 0, START_RUNNING = 1, START_DONE = 2;
std::atomic<u8> start_state{START_NONE};
std::atomic<bool> start_found{false};

// Waits (main thread) until the start-up exchange under way is over. It ends: every command
// of the exchange has its time-out and the search for the board a bounded number of probes.
// A thread that found no board ends with its exchange and is joined here.
bool await_start() {
  for (u8 s = start_state.load(std::memory_order_acquire); s == START_RUNNING;
       s = start_state.load(std::memory_order_acquire))
    start_state.wait(s, std::memory_order_acquire);
  const bool found = start_found.load(std::memory_order_acquire);
  if (!found && jct_thread.joinable()) jct_thread.join();
  return found;
}

// The exchange with the board at the start of the link: finds it and reads what it has
// (controller thread, or the main thread when the thread cannot be started). true when a
// board answered.
bool start_exchange() {
  starting = true;
  const char* found = find_board();
  if (found == nullptr) {
    starting = false;
    return false;
  }
  line_name = found;
  std::printf("Controller OK %s\n", found);

  if (command("XI", {}) > 17) dv_hw_version = JCT_RxBuf[17];
  std::printf("Version Mainboard: %x\n", dv_hw_version);
  std::memset(font_subcon, 0, sizeof font_subcon);
  if (int n = Do_Command_Subcon(FONT_READ, sizeof FONT_READ, JCT_RxBuf, JCT_BUF_SIZE); n > 1) {
    std::memcpy(font_subcon, JCT_RxBuf + 1, static_cast<size_t>(std::min(n - 1, FONT_NAME_LEN)));
    // The same read serves as the marker: the board answers it the same way every time.
    std::memcpy(marker_cmd, FONT_READ, sizeof FONT_READ);
    std::memcpy(marker_answer, JCT_RxBuf, static_cast<size_t>(n));
    marker_answer_len = n;
  }
  std::printf("Font Subcontroller: %s\n", font_subcon);

  read_fiscal_memory();
  if (command("FI", {}) >= 9)
    std::printf("Found FM-Modul with: %i byte\n",
                JCT_RxBuf[6] | (JCT_RxBuf[7] << 8) | (JCT_RxBuf[8] << 16));

  read_printer();

  if (command("VI", {}) != 0) {
    JCT_Display |= 0x10;
    command("VP", {1});
    std::printf("Found VFD Display\n");
  } else if (int n = command("GI", {}); n >= 5) {
    JCT_Display |= 0x20;
    JCT_GR_Type = JCT_RxBuf[2];
    JCT_GR_Lines = std::min<u8>(JCT_RxBuf[3], 4);
    JCT_GR_Columns = JCT_GR_Type == 'A' ? std::min<u8>(JCT_RxBuf[4], 38) : 24;
    command("GP", {1, 0x40});
    std::printf("Found Graphic Display Type: %02X, Lines: %d, Columns: %d\n", JCT_GR_Type,
                JCT_GR_Lines, JCT_GR_Columns);
    JCT_GR_Status.store(1);
  }

  finish_board_printing();
  start_board_jobs = board_jobs;
  start_board_known = board_jobs_known;
  command("LR", {});
  JCT_Version = 16;
  std::memset(JCT_info, 0, sizeof JCT_info);
  for (auto& b : IB_new) b.store(0);
  for (auto& b : GR_Lines) b.store(0);
  for (auto& b : VFD_line1) b.store(0);
  if (int n = command("XI", {}); n > 1)
    std::memcpy(JCT_info, JCT_RxBuf + 1, static_cast<size_t>(std::min(n - 1, 32)));

  for (int i = 0; i < 2; ++i) {
    port_present[i] = command("JE", {static_cast<u8>(i + 1)}) >= 2 && JCT_RxBuf[1] != 0;
    if (port_present[i]) std::printf("Found Serial Port: %d\n", i + 5);
  }

  JCT_SetRTC.store(static_cast<u16>(local_now().tm_hour + 1));
  JCT_CheckRTC();
  Read_Status_Subcon(1);
  starting = false;
  JCT_CmdTimer = 100;
  std::fflush(stdout);
  return true;
}

// The controller thread of a link that starts: the start-up exchange, then its passes while
// a board answered. The main thread is told the exchange is over once what it read of the
// board and the lines it printed are out.
void start_and_run() {
  pthread_setname_np(pthread_self(), "jct");
  const bool found = start_exchange();
  start_found.store(found, std::memory_order_relaxed);
  if (found) JCT_run.store(1);
  start_state.store(START_DONE, std::memory_order_release);
  start_state.notify_all();
  if (found) JCT_func();
}

// Start of the link: the state of an earlier link cleared, then the controller thread, which
// finds the board, reads what it has and goes on with its passes (see JCT_BeginStart).
void begin_start() {
  await_start();
  stop_thread();
  JCT_WriteSpool.store(0);
  JCT_ReadSpool.store(0);
  JCT_WriteLine = 0;
  JCT_PrintStatus.store(0);
  JCT_LinkLost.store(0);
  JCT_Display = 0;
  JCT_GR_Type = JCT_GR_Lines = JCT_GR_Columns = 0;
  JCT_BootStat = 0;
  for (auto& s : JCT_Status) s.store(0);
  for (auto* f :
       {&JCT_Beep, &JCT_Buzzer, &JCT_Drawer1, &JCT_Drawer2, &JCT_Port1Init, &JCT_Port2Init,
        &JCT_SetPower, &JCT_FM_Recover, &JCT_FM_GetType, &JCT_FM_Read, &JCT_FM_Write, &JCT_FM_Empty,
        &JCT_PRN_Status, &JCT_PRN_Rst_Mode, &JCT_PRN_Rst_String, &JCT_PRN_Rst_Status,
        &JCT_PRN_Type_Print, &JCT_VFD_Status, &JCT_GR_Status})
    f->store(0);
  for (int i = 0; i < 2; ++i) {
    JCT_RxWrite[i].store(0);
    JCT_RxRead[i].store(0);
    tx_write[i].store(0);
    tx_read[i].store(0);
    tx_reset[i].store(false);
    tx_hold[i].store(false);
    port_present[i] = false;
    port_setup[i] = 0;
  }
  Spooler_Job_Reset();
  print_len = 0;
  answer_lost = board_jobs_known = ib_seen = false;
  awaiting = false;
  markers_out = markers_ahead = 0;
  late_answer_len = marker_answer_len = 0;
  board_clock_generation = ClockGeneration();
  publish_settings();
  start_found.store(false, std::memory_order_relaxed);
  start_state.store(START_RUNNING, std::memory_order_relaxed);
  try {
    jct_thread = std::thread(start_and_run);
  } catch (const std::system_error&) {
    // Without a thread the exchange is made here; the link then makes no passes.
    start_found.store(start_exchange(), std::memory_order_relaxed);
    start_state.store(START_DONE, std::memory_order_release);
  }
}

// Op 0: the start of the link, waited for; 1 when a board answered.
int JCT_Init() {
  begin_start();
  return await_start() ? 1 : 0;
}

// Ops 23-25: posts a fiscal-memory request and waits for the thread; see J_Controller.
int fm_wait(std::atomic<u16>& flag, int timeout_ms, u8* out, const u8* in) {
  u16 start = TimerRead();
  auto idle = [] {
    return JCT_FM_Read.load(std::memory_order_acquire) == 0 &&
           JCT_FM_Write.load(std::memory_order_acquire) == 0 &&
           JCT_FM_Empty.load(std::memory_order_acquire) == 0;
  };
  // A withdrawn request the thread still holds must end before its bytes are reused.
  while (!idle()) {
    if (TimerCheck(start) > timeout_ms) return 0;
    sleep_ms(1);
  }
  u16 size = std::min(jct_fm_rw_size, JCT_FM_MAX);
  fm_addr = jct_fm_rw_addr;
  fm_size = size;
  if (in != nullptr && size != 0) std::memcpy(fm_buf, in, size);
  jct_fm_empty.store(0);
  flag.store(FM_POSTED, std::memory_order_release);
  wake_thread();
  for (;;) {
    if (flag.load(std::memory_order_acquire) == 0) {
      if (out != nullptr && size != 0) std::memcpy(out, fm_buf, size);
      return 1;
    }
    if (TimerCheck(start) > timeout_ms) break;
    sleep_ms(1);
  }
  // Time-out: withdraw the request; when the thread holds it, its result is dropped.
  for (;;) {
    u16 v = flag.load(std::memory_order_acquire);
    if (v == 0) {
      if (out != nullptr && size != 0) std::memcpy(out, fm_buf, size);
      return 1;
    }
    u16 to = v == FM_POSTED ? 0 : FM_WITHDRAWN;
    if (flag.compare_exchange_strong(v, to, std::memory_order_acq_rel)) return 0;
  }
}

}  // namespace

// --- Ports 5 and 6 -----------------------------------------------------------------------

int JCT_TxPut(int port, u8 byte) {
  int i = port_index(port);
  if (i < 0) return 0;
  u16 w = tx_write[i].load(std::memory_order_relaxed);
  u16 next = static_cast<u16>((w + 1) % JCT_TX_SIZE);
  u16 r = tx_read[i].load(std::memory_order_acquire);
  if (next == r) return 0;
  tx_ring[i][w] = byte;
  tx_write[i].store(next, std::memory_order_release);
  if (r == w) wake_thread();  // the ring was empty: the thread may be asleep
  return 1;
}

u32 JCT_TxCount(int port) {
  int i = port_index(port);
  if (i < 0) return 0;
  u32 w = tx_write[i].load(std::memory_order_relaxed);
  u32 r = tx_reset[i].load(std::memory_order_acquire) ? tx_reset_to[i].load()
                                                      : tx_read[i].load(std::memory_order_acquire);
  return (w + JCT_TX_SIZE - r) % JCT_TX_SIZE;
}

void JCT_TxReset(int port) {
  int i = port_index(port);
  if (i < 0) return;
  tx_reset_to[i].store(tx_write[i].load(std::memory_order_relaxed));
  tx_reset[i].store(true, std::memory_order_release);
}

void JCT_TxHold(int port, bool hold) {
  int i = port_index(port);
  if (i >= 0 && tx_hold[i].exchange(hold) && !hold) wake_thread();
}

// --- The entry ---------------------------------------------------------------------------

int J_Controller(int op, const void* data, const void* data2) {
  return JCT_Controller(op, data, data2);
}

namespace {

// Ops 1-26 of a running link (see J_Controller).
int controller_op(int op, const void* data, const void* data2) {
  const u8* in = static_cast<const u8*>(data);
  // Output ops write into the caller's buffer, which data points to.
  u8* out = const_cast<u8*>(in);
  switch (op) {
    case 1:
      stop_thread();
      return 0;
    case 2: {
      u8 flag = IB_new[0].load(std::memory_order_acquire);
      if (flag == 2) return 1;
      if (out == nullptr) return 1;
      std::memset(out, 0, 9);
      if (flag == 1) {
        for (int k = 1; k <= 8; ++k) out[k] = IB_new[k].load(std::memory_order_relaxed);
        out[0] = 1;
        IB_new[0].store(0, std::memory_order_release);  // handed over once
      }
      return 1;
    }
    case 3:
      if (in == nullptr) return (JCT_Display & 0x10) != 0 ? 1 : 0;
      JCT_VFD_Status.store(static_cast<u16>(in[0] + 100));
      return 1;
    case 4:
      if ((JCT_Display & 0x10) != 0) set_line(VFD_line1, data);
      return 1;
    case 5:
      if (in == nullptr) return (JCT_Display & 0x20) != 0 ? JCT_GR_Columns : 0;
      if ((JCT_Display & 0x20) == 0) return 0;
      JCT_GR_Status.store(static_cast<u16>(in[0] + 100));
      return 1;
    case 6:
    case 17: {
      int first = op == 6 ? 0 : 2;
      if ((JCT_Display & 0x20) == 0 || (op == 17 && JCT_GR_Lines < 3)) return 1;
      if (data != nullptr) set_line(GR_Lines + first * JCT_LINE_SIZE, data);
      if (data2 != nullptr) set_line(GR_Lines + (first + 1) * JCT_LINE_SIZE, data2);
      return 1;
    }
    case 7:
      if (in != nullptr) JCT_Beep.store(in[0]);
      return 1;
    case 8:
      return 1;
    case 9:
      if (in != nullptr && in[0] == '1')
        JCT_Drawer1.store(1);
      else
        JCT_Drawer2.store(1);
      return 1;
    case 10:
      if (in != nullptr) JCT_Buzzer.store(static_cast<u16>(in[0] + 256 * in[1]));
      return 1;
    case 11:
      return JCT_BootStat;
    case 12:
      JCT_SetPower.store(1);
      if ((JCT_Display & 0x20) != 0) JCT_GR_Status.store(101);
      return 1;
    case 13:
      if (out != nullptr) std::memcpy(out, JCT_info, sizeof JCT_info);
      return 1;
    case 15: {
      if (in == nullptr || (in[1] != 1 && in[1] != 2)) return 0;
      int i = in[1] - 1;
      if (!port_present[i]) return 0;
      switch (in[0]) {
        case 'E':
          return 1;
        case 'I':
          (i == 0 ? JCT_Port1Init : JCT_Port2Init)
              .store(static_cast<u16>(in[2] + (in[3] != 0 ? 2000 : 1000)));
          return 1;
        case 'Z':
          return (JCT_Status[1].load() >> i) & 1;
        case 'S':
          return (JCT_Status[3].load() >> i) & 1;
        case 'R':
          return JCT_Rx232(i, static_cast<u16>(in[2] | (in[3] << 8)));
        default:
          return 0;
      }
    }
    case 16:
      if (out != nullptr) out[0] = JCT_Status[5].load();
      return 1;
    case 18:
      JCT_SetRTC.store(1000);
      return 1;
    case 19:
      return (JCT_PrintStatus.load() & (PS_PRESENT | PS_NOT_READY)) == (PS_PRESENT | PS_NOT_READY)
                 ? 1
                 : 0;
    case 20:
      return JCT_PrintLen.load();
    case 21:
      JCT_FM_Recover.store(1);
      return 1;
    case 22:
      JCT_FM_GetType.store(1);
      return 1;
    case 23:
      return fm_wait(JCT_FM_Read, 500, out, nullptr);
    case 24:
      return fm_wait(JCT_FM_Write, 1000, nullptr, in);
    case 25:
      return fm_wait(JCT_FM_Empty, 500, nullptr, nullptr);
    case 26:
      JCT_PRN_Status.store(1);
      return 1;
    default:
      return 0;
  }
}

// Ops that leave a request for the thread, which wakes it.
// Whether op (with its data) leaves a request for the thread. The questions (ops 3 and 5
// without data, op 15 other than a port's set-up) leave none: the handheld, terminal and scale
// drivers ask the status of ports 5 and 6 and read their rings in every pass of the main loop,
// and waking the thread for each would cost an exchange with the board each time. Bytes that
// reach the board are fetched by the thread's own round (at least every idle pause).
bool posts_request(int op, const void* data) {
  switch (op) {
    case 3:
    case 5:
      return data != nullptr;
    case 15:
      return data != nullptr && static_cast<const u8*>(data)[0] == 'I';
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 12:
    case 17:
    case 18:
    case 21:
    case 22:
    case 26:
      return true;
    default:
      return false;
  }
}

}  // namespace

int JCT_Controller(int op, const void* data, const void* data2) {
  publish_settings();
  if (op == 0) return JCT_Init();
  // A request made while the link starts is served by the link as it is found.
  await_start();
  if (JCT_run.load() == 0) return op == 19 ? 1 : 0;
  int result = controller_op(op, data, data2);
  if (posts_request(op, data)) wake_thread();
  return result;
}

void JCT_BeginStart() {
  publish_settings();
  begin_start();
}

bool JCT_AwaitStart() {
  return await_start();
}

bool JCT_BoardJobsAtStart(u8& jobs) {
  await_start();
  jobs = start_board_jobs;
  return start_board_known;
}
