// The library of the service program: ini files, whole-file helpers, byte and string
// helpers (see drv_lib.h; the record protocol is in drv_record.cpp, the commands in
// drv_command.cpp).
#include "service/drv_lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform_root.h"
#include "common/whole_file.h"

namespace dvs {

// Looks up, replaces and appends entries in ini text, reads and writes whole files under the
// platform root, and offers small byte and string helpers. Lookups share global state:
// LIB_Read_Ini_File must first fill lib_ini_buffer, then each lookup parses it again from the
// start, line by line, and leaves the matching entry in lib_param_str and lib_value_str.
// LIB_Put_Param_To_Ini_File works on its own copy of the file, so the loaded buffer keeps the old
// entry until it is read again.
char lib_ini_buffer[INI_BUFFER_SIZE];
u32 lib_ini_size = 0;
char lib_param_str[INI_TEXT_SIZE];
char lib_value_str[INI_TEXT_SIZE];
char lib_chapter_str[INI_TEXT_SIZE];

namespace {

// Copies characters from `p` while `more(c)` holds into `out` (at most INI_TEXT_SIZE - 1 of
// them kept, the rest skipped), terminated; the position after them.
template <class More>
const char* take_text(const char* p, char* out, More more) {
  int n = 0;
  // The scan runs on after `out` is full so that the returned position is still the delimiter: of
  // a 300-character value 255 are kept, 45 skipped, and the next line is parsed from its true
  // start.
  for (; *p != 0 && more(*p); ++p)
    if (n < INI_TEXT_SIZE - 1) out[n++] = *p;
  out[n] = 0;
  return p;
}

const char* after_line(const char* p) {
  while (*p != 0 && *p != '\n') ++p;
  return *p == '\n' ? p + 1 : p;
}

// The start of the first entry `key` in the 0-terminated text, or -1. Parsing clobbers the
// parse globals.
long find_entry(const char* text, long size, const char* key) {
  // Comment, chapter and blank lines leave lib_param_str empty, so an empty key would match the
  // first of them.
  if (key == nullptr || key[0] == 0) return -1;
  for (long pos = 0; pos < size;) {
    int n = LIB_Load_Line_From_Buffer(text + pos);
    // A 0 byte inside the file makes the parser consume nothing; without this exit the loop would
    // never advance.
    if (n <= 0) break;
    if (std::strcmp(lib_param_str, key) == 0) return pos;
    pos += n;
  }
  return -1;
}

// A whole file as text, or false when it cannot be read.
bool read_whole(const char* path, std::string& out) {
  u32 size = LIB_File_Exist(path);
  out.assign(size, '\0');
  long n = ReadFileStart(RootedPath(path), out.data(), size);
  return n == static_cast<long>(size);
}

}  // namespace

// --- Ini files ---------------------------------------------------------------------------------

u32 LIB_Read_Ini_File(const char* path) {
  std::memset(lib_ini_buffer, 0, sizeof lib_ini_buffer);
  lib_ini_size = 0;
  u32 size = LIB_File_Exist(path);
  // At most 32767 bytes are accepted, so the cleared buffer keeps at least one 0 behind the text,
  // which the parser needs to stop.
  if (size == 0 || size >= INI_BUFFER_SIZE) return 0;
  if (LIB_Read_File(reinterpret_cast<u8*>(lib_ini_buffer), INI_BUFFER_SIZE, path) != size) {
    std::memset(lib_ini_buffer, 0, sizeof lib_ini_buffer);
    return 0;
  }
  lib_ini_size = size;
  return size;
}

int LIB_Load_Line_From_Buffer(const char* text) {
  const char* p = text;
  lib_param_str[0] = 0;
  lib_value_str[0] = 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == ';') return static_cast<int>(after_line(p) - text);
  if (*p == '[') {
    take_text(p + 1, lib_chapter_str, [](char c) { return c != ']' && c != '\n'; });
    return static_cast<int>(after_line(p) - text);
  }
  // CR ends a key too, so a line holding only a key and CR LF still matches by its bare name.
  p = take_text(p, lib_param_str,
                [](char c) { return c != ' ' && c != '=' && c != '\n' && c != '\r'; });
  while (*p == ' ' || *p == '=') ++p;
  p = take_text(p, lib_value_str, [](char c) { return c != '\n'; });
  std::size_t len = std::strlen(lib_value_str);
  // "PORT=5" CR LF first yields the value "5" CR, trimmed here to "5"; 8 bytes are consumed, or 10
  // if one empty CR LF line follows.
  if (len > 0 && lib_value_str[len - 1] == '\r' && *p == '\n') lib_value_str[len - 1] = 0;
  if (*p == '\n') ++p;
  for (;;) {
    if (*p == '\n') {
      ++p;
    } else if (*p == '\r' && p[1] == '\n') {
      p += 2;
    } else {
      break;
    }
  }
  return static_cast<int>(p - text);
}

int LIB_Get_CmdLine_From_Ini_File(const char* key) {
  if (lib_ini_size == 0) return 0;
  return find_entry(lib_ini_buffer, lib_ini_size, key) >= 0 ? 1 : 0;
}

int LIB_Get_Param_From_Ini_File(const char* key, int* out) {
  if (LIB_Get_CmdLine_From_Ini_File(key) == 0) return 0;
  int value = 0;
  // Trailing text is ignored and the prefix sets the base: "12ab" gives 12, "0x1F" gives 31, "010"
  // gives 8. On failure `out` is left untouched.
  if (std::sscanf(lib_value_str, "%i", &value) != 1) return 0;
  *out = value;
  return 1;
}

u32 LIB_Delete_Line_In_Buffer(std::string& buf, u32 pos) {
  if (pos >= buf.size()) return 0;
  std::size_t end = buf.find('\n', pos);
  std::size_t len = end == std::string::npos ? buf.size() - pos : end + 1 - pos;
  buf.erase(pos, len);
  return static_cast<u32>(len);
}

u32 LIB_Insert_Line_To_Buffer(std::string& buf, u32 pos, const char* text) {
  std::size_t len = std::strlen(text);
  buf.insert(std::min<std::size_t>(pos, buf.size()), text, len);
  return static_cast<u32>(len);
}

int LIB_Put_Param_To_Ini_File(const char* key, int numeric, int number, const char* path) {
  // The value must be copied before find_entry runs, because parsing overwrites lib_value_str.
  std::string value = numeric != 0 ? std::to_string(number) : std::string(lib_value_str);
  std::string file;
  if (LIB_File_Exist(path) == 0 || !read_whole(path, file)) return 0;
  std::string line = std::string(key) + "=" + value + "\r\n";
  long at = find_entry(file.c_str(), static_cast<long>(file.size()), key);
  if (at >= 0) {
    // Deleting and inserting at the same position keeps the entry's place among the other lines,
    // so it stays the first one with its key.
    LIB_Delete_Line_In_Buffer(file, static_cast<u32>(at));
    LIB_Insert_Line_To_Buffer(file, static_cast<u32>(at), line.c_str());
  } else {
    // A last line without its end would run into the new one.
    if (file.back() != '\n') file += "\r\n";
    file += line;
  }
  return WriteWholeFile(RootedPath(path), file.data(), file.size()) ? 1 : 0;
}

// --- Files -------------------------------------------------------------------------------------

u32 LIB_File_Exist(const char* path) {
  struct stat st {};
  // Directories and devices count as missing, just like an empty file.
  if (::stat(RootedPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<u32>(st.st_size);
}

u32 LIB_Read_File(u8* buf, u32 max, const char* path) {
  u32 size = LIB_File_Exist(path);
  if (size == 0 || size >= max) return 0;
  long n = ReadFileStart(RootedPath(path), buf, size);
  return n == static_cast<long>(size) ? size : 0;
}

u32 LIB_OverWrite_File(const u8* buf, u32 size, const char* path) {
  return WriteWholeFile(RootedPath(path), buf, size) ? size : 0;
}

u32 LIB_Write_File(const u8* buf, u32 size, const char* path) {
  int fd = ::open(RootedPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 0;
  u32 done = 0;
  while (done < size) {
    // A write may take only part of the data, so the loop goes on from `done`. After a failure the
    // bytes already appended stay in the file although the result is 0.
    ssize_t n = ::write(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<u32>(n);
  }
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  bool ok = ::close(fd) == 0 && done == size;
  return ok ? size : 0;
}

int LIB_Delete_File(const char* path) {
  std::string p = RootedPath(path);
  ::unlink(p.c_str());
  struct stat st {};
  // The result rests on the path being gone, not on unlink, so a file that never existed gives 1.
  // lstat looks at a link itself, so a dangling link still counts as present.
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT ? 1 : 0;
}

// --- Bytes and strings -------------------------------------------------------------------------

void LIB_Mem_Copy(u8* dst, const u8* src, u32 len) {
  // memmove allows the two areas to overlap; with length 0 the pointers are not used.
  if (len != 0) std::memmove(dst, src, len);
}

void LIB_Mem_Clear(u8* buf, u32 len) {
  LIB_Mem_Fill(buf, len, 0);
}

void LIB_Mem_Fill(u8* buf, u32 len, u8 byte) {
  if (len != 0) std::memset(buf, byte, len);
}

int LIB_Mem_Compare(const u8* a, const u8* b, u32 len) {
  return len == 0 || std::memcmp(a, b, len) == 0 ? 1 : 0;
}

u16 LIB_Str_Length(const char* s) {
  return static_cast<u16>(std::strlen(s));
}

u16 LIB_Str_Copy(char* dst, const char* src) {
  std::size_t len = std::strlen(src);
  // The terminator is copied too, so `dst` needs one byte more than the returned length.
  std::memmove(dst, src, len + 1);
  return static_cast<u16>(len);
}

int LIB_Str_Compare(const char* a, const char* b) {
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

void LIB_Str_Copy_Max(char* dst, const char* src, u16 n) {
  u16 i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = ' ';
  dst[n] = 0;
}

int LIB_Test_ASCII(u8 c) {
  return c >= 32 && c <= 127 ? 1 : 0;
}

int LIB_Test_Digit(u8 c) {
  return c >= '0' && c <= '9' ? 1 : 0;
}

int LIB_Test_AlphaChar(u8 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0;
}

u16 LIB_Get_Word_From_Buffer(const u8* p) {
  return static_cast<u16>(p[0] | p[1] << 8);
}

u32 LIB_Get_Long_From_Buffer(const u8* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
  // int. Bytes 78 56 34 12 (hex) give 0x12345678.
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

void LIB_Put_Word_To_Buffer(u8* p, u16 v) {
  p[0] = static_cast<u8>(v & 0xFF);
  p[1] = static_cast<u8>(v >> 8);
}

void LIB_Put_Long_To_Buffer(u8* p, u32 v) {
  LIB_Put_Word_To_Buffer(p, static_cast<u16>(v & 0xFFFF));
  LIB_Put_Word_To_Buffer(p + 2, static_cast<u16>(v >> 16));
}

i32 LIB_Get_Offset_From_Font(const u8* table, u32 index) {
  // `index` counts bytes, not entries, and three bytes are read from there. 00 80 10 (hex) gives
  // 16, and 00 7F FF gives -1.
  i32 v = table[index] << 16 | table[index + 1] << 8 | table[index + 2];
  return v - 0x8000;
}

}  // namespace dvs
