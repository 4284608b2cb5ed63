// The journal-memory file interface (see ejm.h): local drives through the file system, the
// module through framed requests on its serial line.
#include "common/ejm.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/dle_frame.h"
#include "common/platform_root.h"

namespace {

// Module state.
std::uint8_t ejm_drive = EJM_DRIVE_NONE;
// 255 stands for no port: EJM_init sets it, and EJM_Set_Drive refuses the module while it is
// there.
std::uint8_t ejm_comport = 255;
std::uint8_t ejm_comspeed = EJM_SPEED_START;
std::uint8_t ejm_status = 0;
int ejm_vers = 0;
int ejm_fs_type = 0;
std::uint32_t ejm_size = 0;
std::uint32_t ejm_freesize = 0;
int ejm_last_error = 0;
// Set through EJM_SeekMode. While it is false, EJM_WriteFile ignores its offset and appends.
bool ejm_use_seek = false;

// One request and one answer buffer serve every command. A new command overwrites both, so a
// caller must take its values from com_rbuff before it starts another one, including the clock
// setting that some functions send on the way.
std::uint8_t com_sbuff[EJM_BUFFER];
std::uint8_t com_rbuff[EJM_BUFFER];
int com_rlength = 0;
// In seconds. The probing functions lower it to PROBE_TIMEOUT for one command and put
// ANSWER_TIMEOUT back afterwards.
int com_timeout = 10;
constexpr int PROBE_TIMEOUT = 1;
constexpr int ANSWER_TIMEOUT = 10;
constexpr int TRIES = 2;

const EjmLine* line = nullptr;
EjmProfile profile;

// The receiver of the module's answers.
std::uint8_t rx_buffer[EJM_BUFFER];
DleReceiver receiver = [] {
  DleReceiver r(rx_buffer, sizeof rx_buffer, true, 4);
  r.SetStrictRuns(true);
  return r;
}();

// Local files.
struct LocalFile {
  std::FILE* file = nullptr;
  char mode = 0;
  std::string path;
};
// The slot index gives the handle: slot 0 is handle '1', slot 1 is '2' and so on. A slot is free
// while its file is null.
LocalFile files[EJM_LOCAL_FILES];
std::string efs_dirname;  // the current folder, a terminal path
DIR* listing = nullptr;

bool is_local(int drive) {
  return drive == EJM_DRIVE_SD || drive == EJM_DRIVE_SD2 || drive == EJM_DRIVE_PATH;
}
bool local() {
  return is_local(ejm_drive);
}
bool module() {
  return ejm_drive == EJM_DRIVE_MODULE;
}
bool restricted() {
  return (ejm_status & EJM_ST_RESTRICTED) != 0;
}

// The root is empty for EJM_DRIVE_PATH, so there a name that begins with '/' is already the whole
// terminal path.
const char* drive_root(int drive) {
  if (drive == EJM_DRIVE_SD) return "/media/mmcblk0p1";
  if (drive == EJM_DRIVE_SD2) return "/media/mmcblk1p1";
  return "";
}

// The terminal path of a local name: from the drive's root when it begins with '/' or '\',
// else below the current folder; every '\' made '/'. "" for no name or one that climbs out
// with "..".
std::string terminal_path(const char* name) {
  if (name == nullptr || name[0] == 0) return "";
  std::string n = name;
  // This must come before the ".." test, which looks for '/' only: "a\..\b" becomes "a/../b" and
  // is then refused.
  for (char& c : n)
    if (c == '\\') c = '/';
  // The test is by text, so it also refuses harmless names such as "a../b" or "x/..a"; a plain
  // "..a" passes.
  if (n == ".." || n.find("../") != std::string::npos || n.find("/..") != std::string::npos)
    return "";
  if (n[0] == '/') return std::string(drive_root(ejm_drive)) + n;
  // The folder may be "/" itself, so a slash is added only when none is there: "/" and "a" give
  // "/a", "/x" and "a" give "/x/a".
  std::string dir = efs_dirname;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + n;
}
// The empty string is passed on as it is, so that callers can tell a refused name from a path.
std::string host_path(const char* name) {
  std::string t = terminal_path(name);
  return t.empty() ? t : RootedPath(t);
}

// Maps a handle to its open slot. Handle 0, the failure value of EJM_FileOpen, gives a negative
// slot and so null, as does a handle that was already closed.
LocalFile* local_file(int handle) {
  int slot = handle - '1';
  if (slot < 0 || slot >= EJM_LOCAL_FILES || files[slot].file == nullptr) return nullptr;
  return &files[slot];
}

// Also rewinds the folder listing: with listing null, the next EJM_GetDirEntry opens the current
// folder from its start.
void close_listing() {
  if (listing != nullptr) closedir(listing);
  listing = nullptr;
}

void close_local_files() {
  for (auto& f : files) {
    if (f.file != nullptr) std::fclose(f.file);
    f = LocalFile{};
  }
  close_listing();
}

// The value wraps at 32 bits, so it is only good for unsigned differences, as in COM_Do_Command.
std::uint32_t now_ms() {
  if (line != nullptr && line->now_ms != nullptr) return line->now_ms();
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A module request of the letters and `length` bytes; whether it was answered as expected.
int cmd(const char* letters, int length, int answer) {
  return EJM_Do_Cmd(letters[0], letters[1], length, answer);
}

// Puts a zero-terminated name at `at` in the request; the request's length, 0 when too long.
int put_name(int at, const char* name) {
  std::size_t n = name == nullptr ? 0 : std::strlen(name);
  // The 1 is the terminating zero, which is part of the request. "LOG" at 4 fills bytes 4 to 6,
  // the zero goes to 7 and the length is 8.
  if (at + static_cast<int>(n) + 1 > EJM_BUFFER) return 0;
  std::memcpy(com_sbuff + at, name, n);
  com_sbuff[at + n] = 0;
  return at + static_cast<int>(n) + 1;
}

// The handle and the length of the next piece (at most EJM_PIECE) in the request: its
// length.
int piece_request(int handle, int left) {
  // Together with the two command letters this makes a head of 8 bytes: handle at 2, zero at 3,
  // the count in bytes 4 to 7. EJM_FileWrite puts its data right behind it, at 8.
  const int piece = std::min(left, EJM_PIECE);
  com_sbuff[2] = static_cast<std::uint8_t>(handle);
  com_sbuff[3] = 0;
  LIB_Put_Long_To_Buffer(com_sbuff + 4, static_cast<std::uint32_t>(piece));
  return piece;
}

// Sends a command of its own through com_sbuff, so callers must run it before they fill in their
// request. It changes com_rbuff and ejm_last_error too.
int set_module_clock() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return EJM_Set_TimeDate(tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1,
                          tm.tm_year + 1900);
}

}  // namespace

void EJM_SetLine(const EjmLine* l) {
  // Only the pointer is kept, so the caller's EjmLine must stay alive as long as this interface is
  // used. The profile below is copied instead.
  line = l;
}
void EJM_SetProfile(const EjmProfile& p) {
  profile = p;
}

// --- Helpers ------------------------------------------------------------------------------------

std::uint32_t LIB_Get_Long_From_Buffer(const std::uint8_t* p) {
  // Low byte first: the bytes 78 56 34 12 (hex) give 0x12345678. The other three helpers use the
  // same order.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t LIB_Get_Word_From_Buffer(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void LIB_Put_Long_To_Buffer(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void LIB_Put_Word_To_Buffer(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Wait_mSec(int ms) {
  // One millisecond is added to the wait, so Wait_mSec(1) asks for 2.
  if (line != nullptr && line->wait_ms != nullptr)
    line->wait_ms(ms + 1);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms + 1));
}
int Read_Status_CTS(int port) {
  // A line without a CTS function counts as ready; otherwise COM_Do_Command would refuse every
  // request on it.
  if (line == nullptr || line->cts == nullptr) return 1;
  return line->cts(port) != 0 ? 1 : 0;
}
int Get_BaudMaxIF() {
  return 7;
}

// --- Protocol -----------------------------------------------------------------------------------

std::uint16_t COM_CalculateCrc16(const std::uint8_t* data, int length) {
  // An empty block yields the start value. The test also keeps a negative length from turning into
  // a huge size_t.
  return length <= 0 ? 0xFFFF : CalculateCrc(0xFFFF, data, static_cast<std::size_t>(length));
}

void COM_Prot_Init(int port, int seconds) {
  ejm_comport = static_cast<std::uint8_t>(port);
  com_timeout = seconds;
  receiver.Reset();
}

// Returns the length of the data, not of the longer frame on the line. A frame that was written
// only in part counts as a failure and gives 0.
int COM_Send(const std::uint8_t* data, int length) {
  if (line == nullptr || line->write == nullptr || length <= 0 || length > EJM_BUFFER) return 0;
  std::vector<std::uint8_t> frame = DleFrame(data, static_cast<std::size_t>(length), true);
  return line->write(ejm_comport, frame.data(), static_cast<int>(frame.size())) ==
                 static_cast<int>(frame.size())
             ? length
             : 0;
}

namespace {
// Nothing means that the waiting bytes ran out, perhaps in the middle of a frame; the receiver
// keeps its state and the next call goes on from there. The other three values end a frame or an
// attempt to read one.
enum class Got { Nothing, Record, Resend, Bad };
// Feeds the waiting bytes to the receiver until a frame ends.
Got com_read(std::uint8_t* buffer, int size, int& length) {
  if (line == nullptr || line->read_byte == nullptr) return Got::Nothing;
  for (;;) {
    int c = line->read_byte(ejm_comport);
    if (c < 0) return Got::Nothing;
    switch (receiver.Feed(static_cast<std::uint8_t>(c))) {
      case DleReceiver::Event::None:
        // This continues the outer loop with the next byte.
        continue;
      case DleReceiver::Event::Record: {
        int n = static_cast<int>(receiver.length());
        // A record too long for the caller's buffer is refused whole and never cut.
        if (n > size) return Got::Bad;
        std::memcpy(buffer, rx_buffer, static_cast<std::size_t>(n));
        length = n;
        return Got::Record;
      }
      case DleReceiver::Event::Refused:
        return Got::Resend;
      case DleReceiver::Event::BadCrc:
      case DleReceiver::Event::Overflow:
      case DleReceiver::Event::Noise:
        return Got::Bad;
    }
  }
}
}  // namespace

// A single pass without waiting: the length of a record, -1 when the peer refused the last frame,
// and 0 both when nothing complete has come and when the frame was bad.
int COM_Read(std::uint8_t* buffer, int size) {
  int length = 0;
  switch (com_read(buffer, size, length)) {
    case Got::Record:
      return length;
    case Got::Resend:
      return -1;
    default:
      return 0;
  }
}

// One exchange: wait for the line to be ready, send, then poll until a record comes or the time is
// up. Only a refusal by the module leads to a second attempt. Silence and a bad frame end the
// exchange at once with 0, so a command that the module may already have carried out is not sent
// again from here.
int COM_Do_Command(const std::uint8_t* request, int length, std::uint8_t* answer, int size) {
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    // The line gets one short second chance before the exchange is given up.
    if (Read_Status_CTS(ejm_comport) == 0) {
      Wait_mSec(1);
      if (Read_Status_CTS(ejm_comport) == 0) return 0;
    }
    // Whatever an earlier exchange left half received must not be joined to the new answer.
    receiver.Reset();
    if (COM_Send(request, length) == 0) return 0;
    const std::uint32_t start = now_ms();
    // The limit is counted from the end of sending, and bytes that trickle in do not extend it. A
    // com_timeout of 10 gives 10000 ms.
    const std::uint32_t limit = static_cast<std::uint32_t>(com_timeout) * 1000u;
    bool resend = false;
    while (!resend) {
      int got = 0;
      switch (com_read(answer, size, got)) {
        case Got::Record:
          return got;
        case Got::Resend:
          // The break leaves only the switch; the flag is what ends the polling loop and starts
          // the next attempt.
          resend = true;
          break;
        case Got::Bad:
          return 0;
        case Got::Nothing:
          // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to
          // 0x00000100 it is 0x200, that is 512 ms.
          if (now_ms() - start >= limit) return 0;
          Wait_mSec(1);
          break;
      }
    }
  }
  return 0;
}

std::uint8_t* EJM_Request() {
  return com_sbuff;
}
const std::uint8_t* EJM_Answer() {
  return com_rbuff;
}
int EJM_AnswerLength() {
  return com_rlength;
}

// The caller has already put its parameters into com_sbuff from byte 2 on; this adds the two
// letters and runs the exchange. It returns 1 only for an answer that begins with ACK and has the
// expected length. After a failure, com_rlength and ejm_last_error still tell what came, which
// EJM_FileWrite relies on.
int EJM_Do_Cmd(char c1, char c2, int request_length, int answer_length) {
  if (!module() || request_length < 2 || request_length > EJM_BUFFER) return 0;
  com_sbuff[0] = static_cast<std::uint8_t>(c1);
  com_sbuff[1] = static_cast<std::uint8_t>(c2);
  ejm_last_error = 0;
  com_rlength = COM_Do_Command(com_sbuff, request_length, com_rbuff, EJM_BUFFER);
  if (com_rlength <= 0) {
    com_rlength = 0;
    ejm_last_error = EJM_NO_ANSWER;
    ejm_status = static_cast<std::uint8_t>(ejm_status & ~EJM_ST_ANSWERS);
    return 0;
  }
  // The length test matters because com_rbuff may still hold the second byte of an older answer.
  if (com_rbuff[0] == NAK && com_rlength >= 2) ejm_last_error = com_rbuff[1];
  if (com_rbuff[0] != ACK) return 0;
  // An ACK of the wrong length also fails, but leaves ejm_last_error at 0.
  return answer_length == EJM_ANY || com_rlength == answer_length ? 1 : 0;
}

// --- Set-up and queries -------------------------------------------------------------------------

void EJM_init() {
  // Files are closed while their slots are still known; once no local drive is selected,
  // EJM_FileClose could not reach them. The line and the profile stay as they were set.
  close_local_files();
  ejm_drive = EJM_DRIVE_NONE;
  ejm_comport = 255;
  ejm_comspeed = EJM_SPEED_START;
  ejm_status = 0;
  ejm_vers = 0;
  ejm_fs_type = 0;
  ejm_size = ejm_freesize = 0;
  ejm_last_error = 0;
  ejm_use_seek = false;
  com_timeout = ANSWER_TIMEOUT;
  efs_dirname.clear();
  receiver.Reset();
}

int EJM_Set_ComPort(int port) {
  if (port == 255) {
    EJM_init();
    return 1;
  }
  // The module is selected without being asked; EJM_Set_Drive is the call that probes it and sets
  // its clock.
  ejm_comport = static_cast<std::uint8_t>(port);
  ejm_drive = EJM_DRIVE_MODULE;
  return 1;
}

int EJM_Get_Type() {
  if (local()) {
    ejm_vers = EJM_LOCAL_VERSION;
    return ejm_drive;
  }
  if (!module()) return 0;
  // A probe waits one second instead of ten, so that a port with nothing on it does not hold up
  // the single caller for long.
  com_timeout = PROBE_TIMEOUT;
  int ok = cmd("MI", 2, 17);
  com_timeout = ANSWER_TIMEOUT;
  // The value 20 at byte 2 is required before the rest is believed. Byte 9 is then the version,
  // and a nonzero byte 13 adds the restricted bit to the result.
  if (ok == 0 || com_rbuff[2] != 20) return 0;
  ejm_vers = com_rbuff[9];
  return com_rbuff[13] != 0 ? EJM_DRIVE_MODULE | EJM_ST_RESTRICTED : EJM_DRIVE_MODULE;
}

int EJM_Set_Drive(int drive) {
  bool allowed =
      is_local(drive) || (drive == EJM_DRIVE_MODULE && !profile.service && ejm_comport != 255);
  // This happens before the choice is judged, so even a refused drive closes the open files and
  // leaves no drive selected.
  close_local_files();
  if (!allowed) {
    ejm_drive = EJM_DRIVE_NONE;
    return 0;
  }
  // The drive must be set before EJM_Get_Type, which decides by it whether to ask the module.
  ejm_drive = static_cast<std::uint8_t>(drive);
  efs_dirname = drive == EJM_DRIVE_PATH ? "/" : drive_root(drive);
  int type = EJM_Get_Type();
  if (type == 0) {
    ejm_drive = EJM_DRIVE_NONE;
    ejm_status = 0;
    return 0;
  }
  // The assignment replaces all earlier status bits, so the state of the previous drive does not
  // carry over.
  ejm_status = static_cast<std::uint8_t>(type);
  // A module that answers the probe but not the clock command is not used.
  if (module() && set_module_clock() == 0) {
    ejm_drive = EJM_DRIVE_NONE;
    return 0;
  }
  return type;
}

int EJM_Get_Drive() {
  return ejm_drive;
}
int EJM_Get_FS_Typ() {
  return ejm_fs_type;
}
std::uint32_t EJM_Get_Size_Drive() {
  return ejm_size;
}
int EJM_Get_Status() {
  return ejm_status;
}
int EJM_Get_Version() {
  return ejm_vers;
}
int EJM_Get_Last_Error() {
  return ejm_last_error;
}
int EJM_Get_VFAT_Version() {
  return profile.service ? 17 : ejm_vers;
}
int EJM_Get_FileStatus(int handle) {
  // Looks in the local table only: 0 for an open local file, 255 for every other handle.
  return local_file(handle) != nullptr ? 0 : 255;
}
int EJM_Test() {
  // With the service profile the module is never asked.
  if (profile.service) return is_local(ejm_drive) ? 1 : 0;
  if (local()) return 1;
  if (!module()) return 0;
  com_timeout = PROBE_TIMEOUT;
  int ok = cmd("MI", 2, 17);
  com_timeout = ANSWER_TIMEOUT;
  return ok;
}
int EJM_Set_FileStatus() {
  return ejm_drive == EJM_DRIVE_SD || ejm_drive == EJM_DRIVE_SD2 ? 1 : 0;
}

// --- Files by handle ----------------------------------------------------------------------------

int EJM_FileOpen(const char* name, int mode) {
  if (mode != 'r' && mode != 'w' && mode != 'a') return 0;
  if (module()) {
    com_sbuff[2] = static_cast<std::uint8_t>(mode);
    com_sbuff[3] = 0;
    int length = put_name(4, name);
    if (length == 0 || cmd("EO", length, 2) == 0) return 0;
    // The module chooses its own handle. Callers read 0 as a failure, whatever the reason.
    return com_rbuff[1];
  }
  if (!local()) return 0;
  std::string path = host_path(name);
  if (path.empty()) return 0;
  // The first free slot is taken; with all of them in use the loop ends and the result is 0.
  for (int slot = 0; slot < EJM_LOCAL_FILES; ++slot) {
    if (files[slot].file != nullptr) continue;
    const char* how = mode == 'r' ? "rb" : mode == 'w' ? "wb" : "ab";
    std::FILE* f = std::fopen(path.c_str(), how);
    if (f == nullptr) return 0;
    // For "ab" this moves only the position for reading; writes still go to the end of the file.
    std::fseek(f, 0, SEEK_SET);
    files[slot] = LocalFile{f, static_cast<char>(mode), path};
    return '1' + slot;
  }
  return 0;
}

int EJM_FileCreate(const char* name) {
  if (module()) {
    // The result is not looked at, since the file need not exist. Deleting first makes the append
    // start with an empty file; locally, mode 'w' truncates and does the same.
    EJM_DeleteFile(name);
    return EJM_FileOpen(name, 'a');
  }
  return EJM_FileOpen(name, 'w');
}

int EJM_FileRead(int handle, std::uint8_t* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  if (LocalFile* f = local() ? local_file(handle) : nullptr) {
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(size), f->file));
  }
  if (!module()) return 0;
  // The module is read piece by piece, each request going on where the last one stopped. The loop
  // ends when size is reached, on an error or on a short piece, and the bytes gathered until then
  // are returned.
  int total = 0;
  while (total < size) {
    const int piece = piece_request(handle, size - total);
    // The answer has a head of 4 bytes with the count at bytes 2 and 3, so anything shorter cannot
    // be used.
    if (cmd("ER", 8, EJM_ANY) == 0 || com_rlength < 4) break;
    // The count is bounded by what the answer carries and by what was asked.
    int count = std::min(
        {static_cast<int>(LIB_Get_Word_From_Buffer(com_rbuff + 2)), com_rlength - 4, piece});
    std::memcpy(buffer + total, com_rbuff + 4, static_cast<std::size_t>(count));
    total += count;
    // Fewer bytes than asked for mean the end of the file, which saves one more request.
    if (count < piece) break;
  }
  return total;
}

int EJM_FileWrite(int handle, const std::uint8_t* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  if (LocalFile* f = local() ? local_file(handle) : nullptr) {
    std::size_t n = std::fwrite(buffer, 1, static_cast<std::size_t>(size), f->file);
    // Flushing at once brings a write error to light here rather than at closing. If it fails,
    // none of the bytes are reported as written.
    if (std::fflush(f->file) != 0) n = 0;
    if (n != static_cast<std::size_t>(size) && profile.write_failed != nullptr)
      profile.write_failed();
    return static_cast<int>(n);
  }
  if (!module()) return 0;
  int total = 0;
  while (total < size) {
    const int piece = piece_request(handle, size - total);
    std::memcpy(com_sbuff + 8, buffer + total, static_cast<std::size_t>(piece));
    int ok = cmd("EW", 8 + piece, 4);
    // When the card is full, the module refuses the piece but still says how many bytes it took.
    // They are added to the total before the loop stops, so the caller learns the true length.
    int written = 0;
    if (ok != 0)
      written = LIB_Get_Word_From_Buffer(com_rbuff + 2);
    else if (ejm_last_error == EJM_ERR_FULL && com_rlength >= 4)
      written = LIB_Get_Word_From_Buffer(com_rbuff + 2);
    written = std::min(written, piece);
    total += written;
    if (ok == 0 || written < piece) break;
  }
  return total;
}

int EJM_FileSeek(int handle, std::uint32_t offset) {
  if (LocalFile* f = local() ? local_file(handle) : nullptr) {
    // On a restricted drive only a file opened for reading may be moved, which keeps writes at the
    // end.
    if (restricted() && f->mode != 'r') return 0;
    return std::fseek(f->file, static_cast<long>(offset), SEEK_SET) == 0 ? 1 : 0;
  }
  if (!module()) return 0;
  com_sbuff[2] = static_cast<std::uint8_t>(handle);
  com_sbuff[3] = 0;
  LIB_Put_Long_To_Buffer(com_sbuff + 4, offset);
  return cmd("ES", 8, 2);
}

long EJM_Get_FileSize(int handle) {
  if (LocalFile* f = local() ? local_file(handle) : nullptr) {
    // Bytes still in the stream's buffer would be missing from what fstat reports.
    std::fflush(f->file);
    struct stat st {};
    if (fstat(fileno(f->file), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
  }
  if (!module()) return -1;
  // Failure is -1, since 0 is the valid size of an empty file.
  com_sbuff[2] = static_cast<std::uint8_t>(handle);
  if (cmd("EI", 3, 7) == 0) return -1;
  return static_cast<long>(LIB_Get_Long_From_Buffer(com_rbuff + 2));
}

int EJM_FileClose(int handle) {
  if (local()) {
    LocalFile* f = local_file(handle);
    if (f == nullptr) return 0;
    // fclose ends the stream even when it reports an error, so the slot is cleared in both cases
    // and must not be closed again.
    int r = std::fclose(f->file);
    *f = LocalFile{};
    return r == 0 ? 1 : 0;
  }
  if (!module()) return 0;
  // Must come before the handle is stored, because it uses the same request buffer. Its failure
  // does not stop the closing.
  set_module_clock();
  com_sbuff[2] = static_cast<std::uint8_t>(handle);
  return cmd("EC", 3, 2);
}

// --- Files by name ------------------------------------------------------------------------------

int EJM_ReadFile(const char* name, std::uint32_t offset, std::uint8_t* buffer, int size) {
  int h = EJM_FileOpen(name, 'r');
  if (h == 0) return 0;
  int n = 0;
  // A freshly opened file already stands at 0, so the seek is left out there. If a seek fails,
  // nothing is read and the result is 0.
  if (offset == 0 || EJM_FileSeek(h, offset) != 0) n = EJM_FileRead(h, buffer, size);
  EJM_FileClose(h);
  return n;
}

int EJM_WriteFile(const char* name, std::uint32_t offset, const std::uint8_t* buffer, int size) {
  int h = EJM_FileOpen(name, 'a');
  if (h == 0) return 0;
  int n = 0;
  // Without seek mode, or on a restricted drive, the data goes to the end and the offset has no
  // effect.
  if (!ejm_use_seek || restricted()) {
    n = EJM_FileWrite(h, buffer, size);
  } else if (local()) {
    // An append-mode file writes at its end whatever the position: reopen for update.
    LocalFile* f = local_file(h);
    // The new stream is opened before the old one is closed, so on failure the slot still holds a
    // valid file for EJM_FileClose. "r+b" keeps the contents and overwrites in place from the
    // offset.
    std::FILE* u = std::fopen(f->path.c_str(), "r+b");
    if (u != nullptr) {
      std::fclose(f->file);
      f->file = u;
      if (EJM_FileSeek(h, offset) != 0) n = EJM_FileWrite(h, buffer, size);
    }
  } else if (EJM_FileSeek(h, offset) != 0) {
    n = EJM_FileWrite(h, buffer, size);
  }
  // A failed close turns the result to 0 even after a full write, as the data may not have reached
  // the file.
  if (EJM_FileClose(h) == 0) n = 0;
  return n;
}

int EJM_SeekMode(int on) {
  ejm_use_seek = on != 0;
  return 1;
}

long EJM_SizeFile(const char* name) {
  int h = EJM_FileOpen(name, 'r');
  if (h == 0) return -1;
  long size = EJM_Get_FileSize(h);
  EJM_FileClose(h);
  return size;
}

long EJM_CopyFile(const char* to, const char* from) {
  int in = EJM_FileOpen(from, 'r');
  if (in == 0) return 0;
  // The target is opened for appending, so an existing one is kept and the copy is added behind
  // its contents.
  int out = EJM_FileOpen(to, 'a');
  if (out == 0) {
    EJM_FileClose(in);
    return 0;
  }
  long copied = 0;
  std::uint8_t piece[EJM_PIECE];
  for (;;) {
    int n = EJM_FileRead(in, piece, EJM_PIECE);
    if (n <= 0) break;
    int w = EJM_FileWrite(out, piece, n);
    copied += w;
    // A short piece was the last one. When the source is an exact multiple of EJM_PIECE, one more
    // read returns 0 and ends the loop above.
    if (w != n || n < EJM_PIECE) break;
  }
  EJM_FileClose(in);
  EJM_FileClose(out);
  return copied;
}

int EJM_DeleteFile(const char* name) {
  if (module()) {
    int length = put_name(2, name);
    return length == 0 ? 0 : cmd("ED", length, 2);
  }
  // Local files on a restricted drive are not deleted; for the module the decision is left to its
  // answer.
  if (!local() || restricted()) return 0;
  std::string path = host_path(name);
  return !path.empty() && ::unlink(path.c_str()) == 0 ? 1 : 0;
}

// --- Folders ------------------------------------------------------------------------------------

int EJM_SelectDir(const char* name) {
  if (module()) {
    int length = put_name(2, name);
    return length == 0 ? 0 : cmd("DO", length, 2);
  }
  if (!local()) return 0;
  std::string t = terminal_path(name);
  // The limit of 255 lets EJM_GetActualDir give the length in one byte.
  if (t.empty() || t.size() > 255) return 0;
  struct stat st {};
  if (::stat(RootedPath(t).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  // The folder is stored without a trailing slash, except for "/" itself.
  efs_dirname = t;
  // An open listing belongs to the old folder.
  close_listing();
  return 1;
}

int EJM_MakeDir(const char* name) {
  if (module()) {
    // Sent before put_name, which would otherwise have its request overwritten.
    set_module_clock();
    int length = put_name(2, name);
    return length == 0 ? 0 : cmd("DD", length, 2);
  }
  if (!local()) return 0;
  std::string path = host_path(name);
  if (path.empty()) return 0;
  // A folder that already exists counts as success, so callers can ask for it without checking
  // first.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? 1 : 0;
}

int EJM_GetActualDir(std::uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  if (module()) {
    if (cmd("DV", 2, EJM_ANY) == 0 || com_rlength < 2) return 0;
    // The module's path is copied as text with a closing zero, while a local path below gets a
    // length byte in front and no zero. Either way up to 256 bytes of the buffer are used.
    int n = 0;
    while (n < 255 && 1 + n < com_rlength && com_rbuff[1 + n] != 0) ++n;
    std::memcpy(buffer, com_rbuff + 1, static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
  }
  if (!local()) return 0;
  std::size_t n = std::min<std::size_t>(efs_dirname.size(), 255);
  buffer[0] = static_cast<std::uint8_t>(n);
  std::memcpy(buffer + 1, efs_dirname.data(), n);
  return static_cast<int>(n);
}

// Gives one entry per call: type at 0, second to year in bytes 1 to 6, size in 7 to 10, and the
// zero-terminated name from 11. The result is the length with that zero, 17 for "A.TXT", or 0 at
// the end. The buffer must hold EJM_DIR_ENTRY bytes, as all of them are cleared first.
int EJM_GetDirEntry(std::uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, EJM_DIR_ENTRY);
  if (module()) {
    if (cmd("DL", 2, EJM_ANY) == 0 || com_rlength < 13) return 0;
    int n = 0;
    while (n < 255 && 12 + n < com_rlength && com_rbuff[12 + n] != 0) ++n;
    // The answer carries the same layout one byte later, behind the ACK. The closing zero of the
    // name comes from the memset.
    std::memcpy(buffer, com_rbuff + 1, static_cast<std::size_t>(11 + n));
    return n == 0 ? 0 : n + 12;
  }
  if (!local()) return 0;
  // The folder stays open between calls, which is how each call finds the next entry.
  if (listing == nullptr) listing = opendir(RootedPath(efs_dirname).c_str());
  if (listing == nullptr) return 0;
  while (dirent* e = readdir(listing)) {
    // Skips "." and ".." along with other names that begin with a dot.
    if (e->d_name[0] == '.') continue;
    std::string full = RootedPath(efs_dirname) + "/" + e->d_name;
    struct stat st {};
    // lstat describes a link itself, so it can be reported as type 4. An entry that vanished in
    // the meantime is passed over.
    if (::lstat(full.c_str(), &st) != 0) continue;
    std::tm tm{};
    std::time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tm);
    buffer[0] = S_ISDIR(st.st_mode) ? 16 : S_ISLNK(st.st_mode) ? 4 : 0;
    buffer[1] = static_cast<std::uint8_t>(tm.tm_sec);
    buffer[2] = static_cast<std::uint8_t>(tm.tm_min);
    buffer[3] = static_cast<std::uint8_t>(tm.tm_hour);
    buffer[4] = static_cast<std::uint8_t>(tm.tm_mday);
    buffer[5] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    // Years since 1900: 2024 gives 124.
    buffer[6] = static_cast<std::uint8_t>(tm.tm_year);
    LIB_Put_Long_To_Buffer(buffer + 7, static_cast<std::uint32_t>(st.st_size));
    std::size_t n = std::min<std::size_t>(std::strlen(e->d_name), 255);
    std::memcpy(buffer + 11, e->d_name, n);
    buffer[11 + n] = 0;
    return static_cast<int>(n) + 12;
  }
  // After the last entry the listing is closed, so a further call starts again from the beginning.
  close_listing();
  return 0;
}

// --- The card -----------------------------------------------------------------------------------

int EJM_Mount_CARD() {
  if (local()) {
    // Nothing is mounted for a local drive; only the status and fixed sizes are set, so callers
    // can treat both kinds alike.
    ejm_status |= EJM_ST_MOUNTED;
    ejm_fs_type = 2;
    ejm_size = ejm_freesize = EJM_LOCAL_SIZE;
    return 1;
  }
  if (!module() || cmd("DM", 2, 12) == 0) return 0;
  ejm_fs_type = com_rbuff[1];
  ejm_size = LIB_Get_Long_From_Buffer(com_rbuff + 4);
  ejm_freesize = LIB_Get_Long_From_Buffer(com_rbuff + 8);
  ejm_status |= EJM_ST_MOUNTED;
  return 1;
}

int EJM_UnMount_CARD() {
  if (local()) {
    if (profile.service) ::sync();
    ejm_status = static_cast<std::uint8_t>(ejm_status & ~EJM_ST_MOUNTED);
    return 1;
  }
  if (!module()) return 0;
  int ok = cmd("DU", 2, 2);
  // If the module refuses, the card is still taken as mounted.
  if (ok != 0) ejm_status = static_cast<std::uint8_t>(ejm_status & ~EJM_ST_MOUNTED);
  return ok;
}

std::uint32_t EJM_Get_Free_Size() {
  if (local()) return EJM_LOCAL_SIZE;
  if (!module()) return 0;
  // Below version 16 the module is not asked, and the value is the one from the last mount.
  if (ejm_vers < 16) return ejm_freesize;
  if (cmd("DF", 2, 6) == 0) return 0;
  ejm_freesize = LIB_Get_Long_From_Buffer(com_rbuff + 2);
  return ejm_freesize;
}

int EJM_Make_Hidden_CARD(int flag) {
  if (local()) return 1;
  // With no drive selected, EJM_Do_Cmd refuses the command and the result is 0.
  com_sbuff[2] = static_cast<std::uint8_t>(flag);
  return cmd("DH", 3, 2);
}

int EJM_Read_CID(std::uint8_t* buffer) {
  // The answer is 2 bytes followed by the 16 that are copied, so the buffer needs room for 16. The
  // next function works the same way.
  if (buffer == nullptr || cmd("DX", 2, 18) == 0) return 0;
  std::memcpy(buffer, com_rbuff + 2, 16);
  return 1;
}
int EJM_Read_CSD(std::uint8_t* buffer) {
  if (buffer == nullptr || cmd("DY", 2, 18) == 0) return 0;
  std::memcpy(buffer, com_rbuff + 2, 16);
  return 1;
}

int EJM_Set_TimeDate(int sec, int min, int hour, int day, int month, int year) {
  if (local()) return 1;
  com_sbuff[2] = static_cast<std::uint8_t>(sec);
  com_sbuff[3] = static_cast<std::uint8_t>(min);
  com_sbuff[4] = static_cast<std::uint8_t>(hour);
  com_sbuff[5] = static_cast<std::uint8_t>(day);
  com_sbuff[6] = static_cast<std::uint8_t>(month);
  // One byte holds the years since 1980: 2024 is sent as 44.
  com_sbuff[7] = static_cast<std::uint8_t>(year - 1980);
  return cmd("DT", 8, 2);
}

// --- The line -----------------------------------------------------------------------------------

int EJM_Com_Test(int code) {
  if (!module()) return 0;
  // Only the own side of the line changes here; the test shows whether the module is at that speed
  // too.
  if (line != nullptr && line->set_speed != nullptr) line->set_speed(ejm_comport, code);
  com_timeout = PROBE_TIMEOUT;
  com_sbuff[2] = 2;
  // 'U' is 01010101 and 170 is 10101010 in bits, so together they send every bit position as both
  // 0 and 1. Both must come back unchanged.
  com_sbuff[3] = 'U';
  com_sbuff[4] = 170;
  int ok = cmd("ME", 5, 3) != 0 && com_rbuff[1] == 'U' && com_rbuff[2] == 170;
  com_timeout = ANSWER_TIMEOUT;
  // A failed test leaves the speed unknown, and EJM_Set_ComSpeed then does not try it as the
  // current one.
  ejm_comspeed = static_cast<std::uint8_t>(ok ? code : EJM_SPEED_UNKNOWN);
  return ok ? 1 : 0;
}

int EJM_Seedup_Com(int code) {
  if (!module()) return 0;
  if (ejm_vers < 9) return 1;  // older modules keep their speed
  com_sbuff[2] = static_cast<std::uint8_t>(code);
  // The module confirms at the old speed, so the own side may change only after this answer.
  // EJM_Com_Test does that below, after a pause.
  if (cmd("MS", 3, 2) == 0 || com_rbuff[1] != code) return 0;
  Wait_mSec(10);
  return EJM_Com_Test(code);
}

int EJM_Set_ComSpeed(int code) {
  if (!module() || code < 0 || code > Get_BaudMaxIF()) return 0;
  // Copied because EJM_Com_Test overwrites ejm_comspeed.
  const int current = ejm_comspeed;
  // First finds a speed at which the module answers: the one last in use, then the start speed.
  // The request to change must be sent at a speed it understands.
  bool answers = (current != EJM_SPEED_UNKNOWN && EJM_Com_Test(current) != 0) ||
                 EJM_Com_Test(EJM_SPEED_START) != 0;
  // If neither worked, the module may already be at the wanted speed.
  if (!answers) return EJM_Com_Test(code);
  if (ejm_comspeed == code) return 1;
  return EJM_Seedup_Com(code);
}

int EJM_Stop() {
  if (!module()) return 0;
  // Unmounting goes first, while both sides still share the current speed.
  if ((ejm_status & EJM_ST_MOUNTED) != 0) EJM_UnMount_CARD();
  com_sbuff[2] = EJM_SPEED_START;
  int ok = cmd("MS", 3, 2);
  // The own side goes back to the start speed even when the module did not confirm, so the next
  // set-up begins from a known state.
  if (line != nullptr && line->set_speed != nullptr) line->set_speed(ejm_comport, EJM_SPEED_START);
  ejm_comspeed = EJM_SPEED_START;
  return ok;
}
