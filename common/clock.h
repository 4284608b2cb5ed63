// The one clock of the terminal's two programs: the millisecond tick and the calendar.
//
// On the terminal the calendar is the system clock. On a PC (under JPOS_ROOT) the host clock
// is never set: setting the calendar stores an offset to the host time, kept in the root's
// file "/sim/clock_offset" (decimal seconds) so that it survives a restart as a real-time
// clock would; both programs read and set that one offset, so a time the service program
// sets is the register's time at its next start. Tests can switch to a manual clock: time
// then moves only when the test advances it, or by a fixed step at every reading, so that
// waits of seconds run at once and always the same way.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds of a monotonic count (never jumps when the calendar is set).
std::uint64_t ClockTickMs();
// The calendar: seconds since 1970-01-01 00:00 UTC (host time plus the offset, or the
// manual clock).
std::time_t ClockCalendar();
// Sets the calendar to `when` (whole seconds). Under a root (and with the manual clock) only
// the offset changes; on the terminal the system clock is set. false when that failed.
bool ClockSetCalendar(std::time_t when);
// Every ClockSetCalendar counts one setting. ClockAdoptCalendar sets the calendar to `when`
// as ClockSetCalendar does, but only when no setting has happened since ClockGeneration gave
// `generation` (the register's controller thread takes the board's clock this way, so that
// it never puts back a time the register was set away from). false when a newer setting
// stands.
std::uint32_t ClockGeneration();
bool ClockAdoptCalendar(std::time_t when, std::uint32_t generation);

// Test support: a manual clock starting at `calendar` (seconds since 1970) whose tick moves
// by `step_ms` at every reading (0: only ClockAdvance moves it). ClockReal goes back to the
// host clock.
void ClockManual(std::time_t calendar, unsigned step_ms = 1);
void ClockAdvance(std::uint64_t ms);
void ClockReal();
bool ClockIsManual();
