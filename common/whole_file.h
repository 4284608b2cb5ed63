// Files written whole (a file is either its old or its new content, never half-written), and
// the start of a file read in one go.
#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path`: into a temporary file beside it ("<path>.new"), synced,
// then renamed over it, and the folder synced so that the new name survives a power cut
// (every step through file_steps.h). true on success; on failure the old file is left as it
// was and the temporary file is removed, except when only the last step (the folder sync)
// failed: then the new content is in place but may not survive a power cut.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);
// The same, except that a file that already holds exactly these bytes is left alone (true,
// nothing written or synced): for files written at every start with what they mostly held
// already, where each sync would cost the start its time and the card its wear.
bool WriteWholeFileUnlessSame(const std::string& path, const void* data, std::size_t size);
// Reads up to `size` bytes from the start of `path` into `data`: the count read (fewer at the
// end of the file), or -1 when the file cannot be opened or read (errno says why; a read
// that failed part-way may have filled part of `data`).
long ReadFileStart(const std::string& path, void* data, std::size_t size);
