// The print spooler: the ring of print jobs the main thread fills and the controller thread
// prints on the board (see lx_jctl.h).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "app/core/clock.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl_internal.h"
#include "app/core/main.h"
#include "app/core/print_keep.h"
#include "app/core/wm.h"

u8 JCT_PrintSpooler[JCT_SPOOL_SIZE];
std::atomic<u16> JCT_WriteSpool{0}, JCT_ReadSpool{0}, JCT_WriteJob{0}, JCT_ReadJob{0};
SpoolJob spool_job_tab[JCT_JOB_COUNT];
u8 JCT_Pline[80];
int JCT_WriteLine = 0;

namespace jct {

// The job in hand of the spooler (thread) and what the board last said of its print jobs.
int print_len = 0;
bool answer_lost = false;  // the job in hand was sent, its answer did not come
bool board_jobs_known = false;
u8 board_jobs = 0;

namespace {

// The number of each job in the ring (print_keep.h), written with the job, and of the job in
// hand.
std::uint64_t spool_job_seq[JCT_JOB_COUNT];
std::uint64_t print_seq = 0;

u8 JCT_PrintBuf[JCT_BUF_SIZE];

// The spooler's writer counts a thread that made no pass and got no answer for this long as
// not running.
constexpr int HEARTBEAT_MS = 5000;
// The spooler's writer sleeps this long between looks for room.
constexpr int SPOOL_WAIT_MS = 10;

u32 spool_free() {
  u32 w = JCT_WriteSpool.load(std::memory_order_relaxed);
  u32 r = JCT_ReadSpool.load(std::memory_order_acquire);
  return (r + JCT_SPOOL_SIZE - w - 1) % JCT_SPOOL_SIZE;
}

// Whether the thread can take jobs: a printer present and ready, printing not held, the link
// up.
bool spooler_drains() {
  u16 st = JCT_PrintStatus.load();
  return (st & PS_PRESENT) != 0 && (st & PS_NOT_READY) == 0 && set_print_held.load() == 0 &&
         JCT_run.load() == 1 && JCT_LinkLost.load() == 0;
}

bool waiting_for_room = false;  // the writer's wait runs the background round once, not nested

// Waits while the spooler has no room, as long as it drains (see Add_Spooler).
template <class Room>
bool wait_for_room(Room room) {
  u16 seen_read = JCT_ReadSpool.load(), seen_job = JCT_ReadJob.load();
  u32 seen_alive = jct_alive.load();
  u16 moved = TimerRead(), alive = moved;
  while (!room()) {
    if (!spooler_drains()) return false;
    u16 r = JCT_ReadSpool.load(), j = JCT_ReadJob.load();
    if (r != seen_read || j != seen_job) {
      seen_read = r;
      seen_job = j;
      moved = TimerRead();
    } else if (TimerCheck(moved) > JCT_SILENT_MS) {
      return false;  // a printer that takes nothing
    }
    if (u32 a = jct_alive.load(); a != seen_alive) {
      seen_alive = a;
      alive = TimerRead();
    } else if (TimerCheck(alive) > HEARTBEAT_MS) {
      return false;  // no thread drains the ring
    }
    if (!waiting_for_room) {
      waiting_for_room = true;
      CheckBackGround();
      waiting_for_room = false;
    }
    if (!ClockIsManual()) sleep_ms(SPOOL_WAIT_MS);
  }
  return true;
}

// A print job was dropped: the printers on the internal printer (receipt, journal; the
// receipt when neither is) get a paper problem, which the error display shows; the receipt's
// holds further printing until the operator clears the error.
void report_print_loss() {
  u16 bits = 0;
  for (auto [dest, bit] : {std::pair{DEST_RECEIPT, PRN_RECEIPT}, {DEST_JOURNAL, PRN_JOURNAL}}) {
    int info = GetPrintInfo(dest);
    if (info > 255 && (info & 0xFF) == 0) bits |= bit;
  }
  if (bits == 0) bits = PRN_RECEIPT;
  WM_PaperProblem.set(static_cast<u16>(WM_PaperProblem.get() | bits));
  publish_settings();
}

bool job_waiting() {
  return JCT_ReadJob.load(std::memory_order_relaxed) !=
         JCT_WriteJob.load(std::memory_order_acquire);
}

}  // namespace

// Takes the printer state of an "LS", "LP" or "LE" answer of n bytes.
void note_printer_answer(int n) {
  if (n >= 7) SBC_FreeSpool = get_u16(JCT_RxBuf + 5);
  if (n >= 5) {
    board_jobs = JCT_RxBuf[4];
    board_jobs_known = true;
  }
}

// One step of the print spooler; 1 when a job was printed.
int JCT_CheckSpooler() {
  if ((JCT_PrintStatus.load() & PS_PRESENT) != 0) {
    u16 st = JCT_PrintStatus.load();
    if ((st & (PS_NOT_READY | PS_NO_SPACE)) != 0 || !job_waiting() || answer_lost) {
      u8 jobs_before = board_jobs;
      bool known = board_jobs_known;
      int n = command("LS", {});
      if (n < 3) return 0;
      if (JCT_RxBuf[2] != 0)
        JCT_PrintStatus.fetch_or(PS_NOT_READY);
      else
        JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_NOT_READY));
      note_printer_answer(n);
      if (answer_lost) {
        // The job in hand went out but its answer was lost: when the board counted one more
        // job since, it has the job and it must not be printed twice.
        answer_lost = false;
        if (known && n >= 5 && board_jobs == static_cast<u8>(jobs_before + 1)) {
          JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_RESEND));
          PrintKeepTaken(print_seq);
        }
      }
      if (JCT_RxBuf[2] != 0) return 0;
    }
  }
  if ((JCT_PrintStatus.load() & PS_RESEND) == 0) {
    if (!job_waiting() || set_print_held.load() != 0) return 0;
    print_len = Get_Spooler(JCT_PrintBuf, JCT_BUF_SIZE);
    if (print_len == 0) return 0;
    // A new job is sent even when it equals the job before it (two empty lines, two rules):
    // an answer that came late for that one is not its answer.
    if (late_answer_for(JCT_PrintBuf, print_len)) late_answer_len = 0;
  }
  if ((JCT_PrintStatus.load() & PS_PRESENT) == 0) {
    JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_RESEND));
    PrintKeepTaken(print_seq);
    return 0;  // no printer: the job is dropped
  }
  if (SBC_FreeSpool < print_len) {
    JCT_PrintStatus.fetch_or(PS_RESEND | PS_NO_SPACE);
    return 0;
  }
  JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_NO_SPACE));
  JCT_CmdTimer = 200;
  PrintKeepSending(print_seq, board_jobs, board_jobs_known);
  int n = Do_Command_Subcon(JCT_PrintBuf, print_len, JCT_RxBuf, JCT_BUF_SIZE);
  JCT_CmdTimer = 100;
  if (n == 0) {
    JCT_PrintStatus.fetch_or(PS_RESEND);
    // Whether the board has the job is asked once the line is in step; a line that is gone
    // sends the job again to the board that comes back.
    answer_lost = !line_gone;
    return 0;
  }
  note_printer_answer(n);
  JCT_PrintStatus.fetch_and(static_cast<u16>(~PS_RESEND));
  PrintKeepTaken(print_seq);
  u8 state = n >= 3 ? JCT_RxBuf[2] : 0;
  if (state == 0) return 1;
  if (state != 3) JCT_PrintStatus.fetch_or(PS_NOT_READY);
  return 0;
}

}  // namespace jct

using namespace jct;

int Add_Spooler(const u8* data, int length, int type) {
  publish_settings();
  if (length <= 0 || static_cast<u32>(length) >= JCT_SPOOL_SIZE) return 0;
  // The indices are read afresh after the wait: a job that the background round printed
  // while this one waited went first.
  auto next_job = [] { return static_cast<u16>((JCT_WriteJob.load() + 1) % JCT_JOB_COUNT); };
  if (!wait_for_room([&] {
        return next_job() != JCT_ReadJob.load(std::memory_order_acquire) &&
               spool_free() >= static_cast<u32>(length);
      })) {
    report_print_loss();
    return 0;
  }
  u16 job = JCT_WriteJob.load(std::memory_order_relaxed);
  u32 w = JCT_WriteSpool.load(std::memory_order_relaxed);
  for (int k = 0; k < length; ++k) {
    JCT_PrintSpooler[w] = data[k];
    w = (w + 1) % JCT_SPOOL_SIZE;
  }
  spool_job_tab[job] = {static_cast<u16>(type), static_cast<u16>(length)};
  spool_job_seq[job] = PrintKeepAdd(data, length, type);
  JCT_WriteSpool.store(static_cast<u16>(w), std::memory_order_release);
  JCT_WriteJob.store(next_job(), std::memory_order_release);
  wake_thread();
  return length;
}

void WriteSpooler(u8 byte) {
  if ((JCT_PrintStatus.load() & PS_PRESENT) == 0) return;
  if (JCT_WriteLine < 79 && byte != 0) {
    JCT_Pline[JCT_WriteLine++] = byte;
    return;
  }
  JCT_Pline[JCT_WriteLine] = 0;
  // The line leaves the collector before it is spooled: a wait for room may print too.
  u8 line[sizeof JCT_Pline];
  int len = JCT_WriteLine + 1;
  std::memcpy(line, JCT_Pline, static_cast<size_t>(len));
  JCT_WriteLine = 0;
  // A line cut at its 80th byte: that byte begins the next line.
  if (byte != 0) JCT_Pline[JCT_WriteLine++] = byte;
  if (len >= 2 && line[1] == 29)
    Add_Spooler(line + 1, len - 1, 'E');
  else
    Add_Spooler(line, len, 'P');
}

int Get_Spooler(u8* buffer, int max) {
  if (max < 2) return 0;
  u16 job = JCT_ReadJob.load(std::memory_order_relaxed);
  if (job == JCT_WriteJob.load(std::memory_order_acquire)) return 0;
  u32 r = JCT_ReadSpool.load(std::memory_order_relaxed);
  if (r == JCT_WriteSpool.load(std::memory_order_acquire)) return 0;
  SpoolJob e = spool_job_tab[job];
  int keep = std::min<int>(e.length, max - 2);
  buffer[0] = 'L';
  buffer[1] = static_cast<u8>(e.type);
  for (int k = 0; k < e.length; ++k) {
    if (k < keep) buffer[2 + k] = JCT_PrintSpooler[r];
    r = (r + 1) % JCT_SPOOL_SIZE;
  }
  JCT_ReadSpool.store(static_cast<u16>(r), std::memory_order_release);
  spool_job_tab[job] = {0, 0};
  print_seq = spool_job_seq[job];
  JCT_ReadJob.store(static_cast<u16>((job + 1) % JCT_JOB_COUNT), std::memory_order_release);
  return keep + 2;
}

bool JCT_DrainSpooler(int stalled_ms, int limit_ms) {
  JCT_AwaitStart();  // the spooler's state is the link's once it has started
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto moved = start;
  std::uint64_t seen = PrintKeepLastTaken();
  while (!PrintKeepAllTaken()) {
    if (!spooler_drains()) return false;
    const auto now = Clock::now();
    if (const std::uint64_t t = PrintKeepLastTaken(); t != seen) {
      seen = t;
      moved = now;
    } else if (now - moved > std::chrono::milliseconds(stalled_ms)) {
      return false;
    }
    if (now - start > std::chrono::milliseconds(limit_ms)) return false;
    wake_thread();
    sleep_ms(SPOOL_WAIT_MS);
  }
  return true;
}

void Spooler_Job_Reset() {
  JCT_WriteJob.store(0);
  JCT_ReadJob.store(0);
  for (auto& e : spool_job_tab) e = {0, 0};
  SBC_FreeSpool = 1024;
}

