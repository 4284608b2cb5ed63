// The file-system steps of the files that must survive a power cut: the register's memory
// files and their save journal, and every file written whole (whole_file.h). Each step
// (a write, a sync, a rename, a folder sync, a truncation, a removal) goes through here and
// is counted, so that a test can stop the program at the n-th step, as a power cut would,
// or make the n-th step fail as an I/O error of the card would.
//
// Without a fault set, every step is the plain system call, repeated after an interruption
// and, for writes, continued after a partial write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

enum class StepFault {
  Fail,  // the step does nothing and reports failure (errno EIO)
  Stop,  // the step is cut: a write writes the first half of its bytes, any other step
         // nothing; then `stop` runs, which must not return (it throws or ends the process)
  Full,  // the card is full: the n-th step and every later one that writes does nothing and
         // reports failure (errno ENOSPC); the other steps go on
};

// From the next step on, the n-th step (1 = the next) gets the fault (Full: and the writes
// after it); n = 0 sets none. Restarts the count.
void FileStepFaultAt(long n, StepFault fault, void (*stop)() = nullptr);
// The steps taken since the count was last restarted.
long FileStepCount();

// Writes all `size` bytes at the file's position (StepWrite) or at offset `at`
// (StepPwrite). true when every byte was written.
bool StepWrite(int fd, const void* data, std::size_t size);
bool StepPwrite(int fd, const void* data, std::size_t size, off_t at);
// fdatasync (the data and what is needed to read it back) and fsync (all of the file).
bool StepDataSync(int fd);
bool StepSync(int fd);
// Renames `from` to `to` (in one folder).
bool StepRename(const std::string& from, const std::string& to);
// Syncs the folder that holds `file`, so that a name made, changed or removed in it
// survives a power cut.
bool StepSyncFolder(const std::string& file);
// Cuts the file to `size` bytes.
bool StepTruncate(int fd, off_t size);
// Removes `file`; a file that is not there counts as removed.
bool StepRemove(const std::string& file);
