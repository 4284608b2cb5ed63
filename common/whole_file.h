// Files written whole: a file is either its old or its new content, never half-written.
#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path`: into a temporary file beside it ("<path>.new"), synced,
// then renamed over it. true on success; on failure the old file is left as it was and the
// temporary file is removed.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);
