// What the three parts of the board's link share: the controller thread with the requests
// and the start (lx_jctl.cpp), the line and its exchanges (lx_jctl_line.cpp) and the print
// spooler (lx_jctl_spool.cpp). Only these three files include it; see lx_jctl.h for the
// rules between the main thread and the controller thread.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "app/core/lx_jctl.h"

namespace jct {

// Status bits of JCT_PrintStatus.
inline constexpr u16 PS_PRESENT = 1, PS_RESEND = 2, PS_NOT_READY = 4, PS_NO_SPACE = 8;

// An answer that has not come within the command's time-out is waited for this much longer
// before the command counts as unanswered: a board that is slow to answer is not asked twice.
inline constexpr int LATE_WAIT_MS = 500;
// At start-up nothing else waits for the line: an answer is waited for this much longer, so
// that a board slow to answer (still starting, or on a loaded machine) is read all the same.
inline constexpr int START_LATE_WAIT_MS = 2500;
// The read of the board's font name (its last two bytes the length), which also serves as
// the marker.
inline constexpr int FONT_NAME_LEN = 16;
inline constexpr u8 FONT_READ[9] = {'X', 'R', 0x11, 0x00, 0x00, 0x0F, 0x00, FONT_NAME_LEN, 0x00};

// --- The thread (lx_jctl.cpp) ----------------------------------------------------------------

// Settings of AM and WM that the thread needs, copied by the main thread whenever it calls
// the link (the thread never reads the memories themselves).
extern std::atomic<u8> set_power, set_density, set_pause, set_print_held;
void publish_settings();
// Counts the thread's passes and the answers it gets: the spooler's writer sees the thread
// live even while a slow board makes a pass long.
extern std::atomic<u32> jct_alive;
// Ends the thread's idle wait at once; counted (test support: thread_wakes).
void wake_thread();
std::uint64_t thread_wakes();

inline void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
inline void put_u16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v & 0xFF);
  p[1] = static_cast<u8>(v >> 8);
}
inline u16 get_u16(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}

// --- The line (lx_jctl_line.cpp; the controller thread's alone, its start-up exchange too) ----

// The calls on the line and the idle passes, counted for JCT_LineCalls.
extern std::atomic<std::uint64_t> line_reads, line_writes, line_polls, idle_passes;

extern bool poll_said_readable;  // a read of 0 bytes after this means a hang-up
extern bool line_gone;           // the line hung up
// The last look at the line found nothing more waiting (a read took less than it asked for,
// or the idle wait ended without input), and nothing was sent since: the stale input that a
// command's send would drop first cannot be there.
extern bool line_empty;
// Frames of the line are assembled here across reads.
extern u8 line_buf[JCT_BUF_SIZE];

// One exchange at a time (see lx_jctl.h): the command whose answer is late (since when), the
// markers still to be answered (and how many of them were sent before that command), the
// answer that came late (kept for the same command through late_answer_waits idle waits: its
// request is served by it instead of being carried out again; not for the fiscal memory,
// whose requests are withdrawn when their caller stops waiting), and the marker's answer as
// the board gave it at start-up.
extern bool awaiting;
extern u16 awaiting_since;
extern int markers_out, markers_ahead;
extern int late_answer_len, late_answer_waits;
extern u8 marker_cmd[sizeof FONT_READ];
extern u8 marker_answer[JCT_BUF_SIZE];
extern int marker_answer_len;
extern bool starting;  // the start-up exchange: answers are waited for one by one

// Writes one record as a frame, without looking at what waits on the line.
void send_frame(const u8* data, int length);
// What the line gave: a whole frame (its length, the bytes in line_buf), an unusable answer
// (refused, bad CRC, overflow, noise), or nothing within the wait.
enum class Got { Frame, Bad, Nothing };
// Feeds the line's bytes to the frame receiver until a frame ends or `wait_ms` pass without
// a byte (0: only what has arrived).
Got next_frame(int wait_ms, int& length);
// Takes what the line holds, without waiting. While an answer is late, the first frame that
// is not a marker's answer is that answer (kept for its command); at other times such frames
// are stale and dropped.
void take_input();
// Whether the answer that came late (see take_input) was for a command equal to this one.
bool late_answer_for(const u8* command, int length);
// One command: the two letters, `args`, then `len` bytes of `tail`; the answer in
// JCT_RxBuf. The answer's length when acknowledged, else 0.
int command(const char* letters, std::initializer_list<u8> args, const void* tail = nullptr,
            int len = 0);

// --- The spooler's side of the thread (lx_jctl_spool.cpp) -----------------------------------

// The job in hand of the spooler (thread) and what the board last said of its print jobs.
extern int print_len;
extern bool answer_lost;  // the job in hand was sent, its answer did not come
extern bool board_jobs_known;
extern u8 board_jobs;
// Takes the printer state of an "LS", "LP" or "LE" answer of n bytes.
void note_printer_answer(int n);
// One step of the print spooler; 1 when a job was printed.
int JCT_CheckSpooler();

}  // namespace jct
