// Test support: the board's print spooler as the tests read it (no controller thread runs).
#pragma once

#include <string>
#include <vector>

// Empties the print spooler and resets its job state.
void EmptySpooler();
// The text lines waiting in the spooler ('P' jobs, without their closing 0), oldest first;
// the spooler is emptied. A job of another kind fails the test, or with `lines_only` is
// skipped (feeds and cuts between the lines).
std::vector<std::string> SpooledLines(bool lines_only = false);
