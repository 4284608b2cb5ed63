// The main loop's wait for work.
//
// A pass of the main loop that found nothing to do waits until something can have work for
// it: input on a descriptor the loop serves (the input event devices, the open serial lines,
// sockets), a signal from the controller thread, or the earliest due time (the next second
// for the clock jobs, a timer a module asked for), at most LOOP_WAIT_MAX_MS. Descriptors
// register themselves when they are opened and leave when they are closed. The wait is edge
// triggered: it ends when new input arrives, not while input that nobody reads waits, so a
// device that talks unasked never keeps the register busy.
#pragma once

#include <cerrno>

#include "app/core/memory.h"

inline constexpr int LOOP_WAIT_MAX_MS = 50;

// A descriptor whose input the main loop serves (any thread may call; closing it removes it
// too).
void LoopWatch(int fd);
void LoopUnwatch(int fd);
// Ends the main loop's wait now (any thread; async-signal-safe).
void LoopSignal();
// Asks that the next wait end within `ms` (a timer of the caller falls due); main thread.
void LoopDueIn(u32 ms);
// Waits for work as described above; returns at once with the manual clock of the tests.
// Main thread.
void LoopWait();
// Whether input may wait on the watched descriptor `fd`: it is marked when it joins the set
// and whenever the wait reports new input on it, and unmarked by LoopDrained once a read found
// nothing. Between two waits the events that came are collected at most once a millisecond
// (an input collected so ends the next wait at once). A reader asks before each read so that
// an idle pass makes no call for a socket that has nothing; main thread.
bool LoopReadable(int fd);
// A read of `fd` found nothing (EAGAIN): it is not read again before new input is reported.
void LoopDrained(int fd);
// Input was found waiting on `fd` otherwise (a poll of its own): it is read again at once.
void LoopInputSeen(int fd);
// Whether the watched descriptor `fd` is quiet: a read found it empty (LoopDrained) before the
// loop's last wait, and neither that wait nor a look since reported input on it (the events
// are looked at as for LoopReadable, at most once a millisecond, so that an answer that comes
// while an operation waits for it is read). The readers that the loop calls in every pass
// skip a quiet descriptor, so that an idle pass makes no call for it; a descriptor read empty
// since the last wait, or in a program without the loop's wait, is never quiet. Main thread.
bool LoopQuiet(int fd);
// The reader of a watched socket: runs `read` (a recv, recvfrom or accept that does not block)
// on `fd` when input may wait on it (LoopReadable), else gives -1 with errno EAGAIN without a
// call; a read that found nothing marks the socket drained. Main thread.
template <typename Read>
auto LoopRead(int fd, Read read) -> decltype(read()) {
  if (!LoopReadable(fd)) {
    errno = EAGAIN;
    return -1;
  }
  const auto n = read();
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) LoopDrained(fd);
  return n;
}
// Test support: how many waits ended, and how many of them by input or a signal.
std::uint64_t LoopWaits();
std::uint64_t LoopWakeups();
// Test support: how many times the events were collected between waits.
std::uint64_t LoopCollections();
