// What the PC-link file codecs share: the record files, the PLU file and the transfer of
// records (comfile.cpp) and the system tables (comsystem.cpp). Only these two files include
// it; see comfile.h for the wire formats.
#pragma once

#include <cstdint>

#include "app/core/memory.h"
#include "app/core/pcfiles.h"

namespace comf {

using u64 = std::uint64_t;
constexpr int DIR_WRITE = 0, DIR_READ = 1;

// A text of at most `chars` characters at p (not NUL-terminated when it fills them); on
// reading, a field with a quoted text replaces it, the rest of its `room` bytes 0.
void rw_text(int dir, u8* p, u32 chars, u32 room);
// PLUs are kept by their codes.
bool code_mode();

// The codecs of system tables (comsystem.cpp), as the rows of comfile.cpp take them: direction,
// file number and record number as GetFileRecord's, a result of FILE_RECORD_....
// Files 8-11: line n of the receipt header, receipt trailer, slip header and slip trailer.
int receipt_line(int dir, int file, int record);
// File 12: the key records.
int key_texts(int dir, int file, int record);
// File 16, the parameters, and 17, the options.
int parameters(int dir, int file, int record);
int options(int dir, int file, int record);
// Files 18-20: the captions, error texts and messages of TM.
int texts(int dir, int file, int record);

}  // namespace comf
