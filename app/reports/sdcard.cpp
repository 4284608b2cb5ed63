// Storage on a removable medium: the second SD card (mounted at "/media/card"), a USB stick
// (mounted at the same point, only for the upload of command 209) or the journal-memory
// module on a serial port (P126 1-6). The commands: 125 backup of the whole register, 126
// its restore, 127 the list of backups, 128 a report or a programming file as a CSV file,
// 129 and 209 programming read from a file line by line.
//
// Backup file "/JBU/JB<nnnnnn>.JBU": the 9 bytes "JBU 1.00\0", the AM image, the TM image,
// then the used part of the data memory (its size in the AM image). A restore reads the
// whole file and checks it before anything of the register changes.
//
// Under a root nothing is mounted: the second card is there when "/sys/block/mmcblk1"
// exists and "/media/card" is a folder.
//
// The electronic journal can be kept on the medium (option 472): the background round moves
// the ring's records into "<card folder>/JOURNAL/JJOURNAL.TXT", at most 512 bytes a call,
// and the journal's readers read that file. A text record is followed by CR LF in the file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "common/ejm.h"
#include "common/platform_root.h"

u16 SD_Status = 0;
u16 SD_Handle = 0;
u32 SD_Address = 0;

namespace {

constexpr int CMD_BACKUP = 125, CMD_RESTORE = 126, CMD_LIST = 127, CMD_REPORT = 128,
              CMD_UPLOAD = 129, CMD_USB_UPLOAD = 209;
constexpr u32 KEY_ENTRY = 107;
constexpr u32 NUMBER_LIMIT_OUTSIDE_P = 255, SYSTEM_FIRST = 10001, EXPORT_LAST = 19999;
constexpr u32 NUMBER_MAX = 999999;
constexpr u32 DEFAULT_EXPORT = 101, TAX_AUDIT = 108;
constexpr u32 NO_JOURNAL_FIRST = 101, NO_JOURNAL_LAST = 104;
constexpr int MODULE_PORT_FIRST = 1, MODULE_PORT_LAST = 6;
constexpr int REMOTE_PORT_ABOVE = 9;
constexpr u8 SD_NO_MEDIUM = 3, SD_NO_FOLDER = 4, SD_WRITE = 5, SD_READ = 6;

constexpr char HEADER[] = "JBU 1.00";  // with its NUL: 9 bytes
constexpr std::size_t HEADER_SIZE = sizeof HEADER;
constexpr const char* BACKUP_FOLDER = "/JBU/";
constexpr const char* BACKUP_TEMPLATE = "JB000000.JBU";
constexpr const char* UPLOAD_TEMPLATE = "/jd0000.csv";
constexpr const char* CARD_DEVICE = "/dev/mmcblk1p1";
constexpr const char* CARD_BLOCK = "/sys/block/mmcblk1";
constexpr int CAPTION_CARD_FOLDER = 121;
constexpr std::size_t CARD_FOLDER_SIZE = 18;
constexpr char SUFFIXES[] = "123456789abcdefghijklmnopqrstuvwxyz";
// The upload window and the longest line an upload record carries.
constexpr int WINDOW = 512;
constexpr int LINE_MAX = 542;
constexpr u32 SHOW_EVERY_PIECES = 8, SHOW_EVERY_LINES = 10;

bool card_mounted = false;
// Set while a storage command runs: its report output or upload lets the background round
// run, whose journal drain must not close the command's file or unmount its medium.
bool command_running = false;

// The module's serial line: port p (1-6) is line p - 1 of the device layer.
int line_of(int port) {
  return port - 1;
}
int line_write(int port, const u8* data, int length) {
  return HW_SendBlock(line_of(port), data, length);
}
int line_read(int port) {
  const u16 c = HW_Read232(line_of(port), 0);
  return c == NO_DATA ? -1 : c & 0xFF;
}
void line_speed(int port, int code) {
  HW_Init232(line_of(port), code, 0);
}
int line_cts(int port) {
  return HW_OnLine(line_of(port));
}
void line_wait(int ms) {
  Delay(static_cast<u16>(ms));
}
const EjmLine MODULE_LINE{line_write, line_read, line_speed, line_cts, nullptr, line_wait};

bool in(u32 v, u32 first, u32 last) {
  return v >= first && v <= last;
}

bool exists(const std::string& terminal_path) {
  struct stat st {};
  return ::stat(RootedPath(terminal_path).c_str(), &st) == 0;
}
bool is_folder(const std::string& terminal_path) {
  struct stat st {};
  return ::stat(RootedPath(terminal_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int module_port() {
  return Param(P_DEST13_PORT);
}
bool on_module() {
  return module_port() != 0;
}

// The number shown in place of template zeros: "JB000000.JBU" with 12 becomes "JB000012.JBU".
std::string numbered(const char* templ, u32 n) {
  std::string s = templ;
  const std::size_t first = s.find('0');
  std::size_t last = s.find_first_not_of('0', first);
  for (std::size_t i = last; i > first; --i) {
    s[i - 1] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return s;
}

// Shows the running count with message `message` on the operator display.
void show_count(int message, u32 count) {
  char text[48];
  const std::string label(message < 0 ? "" : TmMessage(message));
  std::snprintf(text, sizeof text, "%s%s%u", label.c_str(), label.empty() ? "" : " ",
                static_cast<unsigned>(count));
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(text);
}

// Error 66 with the two digits of `code` over its first two characters.
void card_error(int code) {
  if (u8* text = TmRecord(TextKind::Error, ERR_CARD_WRITE)) {
    text[0] = static_cast<u8>('0' + code / 10 % 10);
    text[1] = static_cast<u8>('0' + code % 10);
  }
  ErrorNumber.set(ERR_CARD_WRITE);
}

// A file on the medium: a module file by its handle, or a local file.
struct Medium {
  bool module = false;
  std::string prefix;  // what goes in front of a medium path on a local drive
};

std::string media_path(const Medium& m, const std::string& path) {
  return m.prefix + path;
}

bool make_folder(const Medium& m, const std::string& path) {
  if (m.module) {
    if (EJM_SelectDir(path.c_str()) != 0) return true;
    return EJM_MakeDir(path.c_str()) != 0;
  }
  return POS_MakeDir(0, path.c_str()) > 0;
}

bool file_exists(const Medium& m, const std::string& path) {
  if (m.module) return EJM_SizeFile(path.c_str()) >= 0;
  return exists(media_path(m, path));
}

// Reads the whole file into `data` (at most `limit` bytes; false beyond).
bool read_whole(const std::string& path, std::vector<u8>& data, std::size_t limit) {
  data.clear();
  const int h = EJM_FileOpen(path.c_str(), 'r');
  if (h == 0) return false;
  u8 piece[EJM_PIECE];
  bool ok = true;
  for (;;) {
    const int n = EJM_FileRead(h, piece, EJM_PIECE);
    if (n <= 0) break;
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      ok = false;
      break;
    }
    data.insert(data.end(), piece, piece + n);
    if (n < EJM_PIECE) break;
  }
  EJM_FileClose(h);
  return ok;
}

// Writes `size` bytes in pieces of 512, showing the count every 8 pieces and at the end.
bool write_area(int handle, const u8* data, u32 size) {
  u32 pieces = 0;
  for (u32 done = 0; done < size;) {
    const int piece = static_cast<int>(std::min<u32>(size - done, EJM_PIECE));
    if (EJM_FileWrite(handle, data + done, piece) != piece) return false;
    done += static_cast<u32>(piece);
    SD_Address += static_cast<u32>(piece);
    if (++pieces % SHOW_EVERY_PIECES == 0) show_count(MSG_USB_WRITE, SD_Address);
  }
  show_count(MSG_USB_WRITE, SD_Address);
  return true;
}

bool backup(const Medium& m, const std::string& file) {
  const int h = EJM_FileCreate(media_path(m, file).c_str());
  if (h == 0) {
    SD_Error = SD_WRITE;
    return false;
  }
  bool ok = EJM_FileWrite(h, reinterpret_cast<const u8*>(HEADER), HEADER_SIZE) ==
            static_cast<int>(HEADER_SIZE);
  ok = ok && write_area(h, AM, AM_SIZE) && write_area(h, TM, TM_SIZE);
  const u32 used = std::min<u32>(AM_DataMemSize.get(), DATA_MEM_SIZE);
  std::vector<u8> piece(EJM_PIECE);
  DataOffset = 0;
  u32 pieces = 0;
  for (u32 done = 0; ok && done < used;) {
    const u16 n = static_cast<u16>(std::min<u32>(used - done, EJM_PIECE));
    ReadData(piece.data(), n);
    ok = EJM_FileWrite(h, piece.data(), n) == n;
    done += n;
    SD_Address += n;
    if (++pieces % SHOW_EVERY_PIECES == 0) show_count(MSG_USB_WRITE, SD_Address);
  }
  if (EJM_FileClose(h) == 0) ok = false;
  if (!ok) SD_Error = SD_WRITE;
  return ok;
}

// The restore: the whole file is read and checked first (header, the two images, the data
// memory's size from the AM image read, at most the data memory, and exactly the file's
// length); only then are AM, TM and the data memory replaced.
bool restore(const Medium& m, const std::string& file) {
  std::vector<u8> data;
  const std::size_t limit = HEADER_SIZE + AM_SIZE + TM_SIZE + DATA_MEM_SIZE;
  if (!read_whole(media_path(m, file), data, limit) || data.size() < HEADER_SIZE + AM_SIZE ||
      std::memcmp(data.data(), HEADER, HEADER_SIZE) != 0) {
    SD_Error = SD_READ;
    return false;
  }
  const u8* am = data.data() + HEADER_SIZE;
  const u32 used = LoadLe<u32>(am + AM_DataMemSize.offset);
  if (used > DATA_MEM_SIZE || data.size() != HEADER_SIZE + AM_SIZE + TM_SIZE + used) {
    SD_Error = SD_READ;
    return false;
  }
  LoadAm({am, AM_SIZE});
  std::memcpy(TM, am + AM_SIZE, TM_SIZE);
  const u8* d = am + AM_SIZE + TM_SIZE;
  DataOffset = 0;
  for (u32 done = 0; done < used;) {
    const u16 n = static_cast<u16>(std::min<u32>(used - done, EJM_PIECE));
    WriteData(d + done, n);
    done += n;
  }
  SD_Address = static_cast<u32>(data.size());
  show_count(MSG_USB_READ, SD_Address);
  POS_Update_2 = 1;
  return true;
}

bool list_backups(const Medium& m) {
  OutPutStr(BACKUP_FOLDER);
  if (!m.module && EJM_SelectDir(media_path(m, BACKUP_FOLDER).c_str()) == 0) {
    SD_Error = SD_READ;
    return false;
  }
  if (m.module && EJM_SelectDir(BACKUP_FOLDER) == 0) {
    SD_Error = SD_READ;
    return false;
  }
  u8 entry[EJM_DIR_ENTRY];
  while (EJM_GetDirEntry(entry) > 0) PrintDirEntry(entry);
  return true;
}

// The report file's name in `folder`: the name, else with "_1".."_z" before ".csv".
std::string free_name(const Medium& m, const std::string& folder, const std::string& base) {
  std::string name = folder + "/" + base + ".csv";
  for (const char* s = SUFFIXES; file_exists(m, name); ++s) {
    if (*s == 0) return "";
    name = folder + "/" + base + "_" + *s + ".csv";
  }
  return name;
}

bool report_file(const Medium& m, u32 n) {
  const char letter = LockPosition.get() == LOCK_Z ? 'Z' : 'X';
  std::string path;
  if (n == TAX_AUDIT) {
    char text[128] = {};
    // On the module its folders are asked for and made over the line.
    const GdpduFolders module{[](const std::string& folder) {
                                return EJM_SelectDir(folder.c_str()) != 0;
                              },
                              [](const std::string& folder) {
                                return EJM_MakeDir(folder.c_str()) != 0;
                              }};
    if ((m.module ? Gdpdu_NewFolder(module, text, sizeof text) : Gdpdu_Path(5, text, sizeof text)) ==
        0) {
      SD_Error = SD_NO_FOLDER;
      return false;
    }
    path = text;
  } else {
    char card[64] = {};
    SD_Path(card);
    u8 now[TIMEDATE_SIZE];
    WM_NowTimeDate.store(now);
    char year[8], date[8];
    std::snprintf(year, sizeof year, "/%04u", static_cast<unsigned>(TimeDateYear(now) % 10000u));
    std::snprintf(date, sizeof date, "/%02u%02u%02u", TimeDateYear(now) % 100u,
                  now[TD_MONTH] % 100u, now[TD_DAY] % 100u);
    std::string folder = card;
    for (const char* part : {year, date}) {
      folder += part;
      if (!make_folder(m, folder)) {
        SD_Error = SD_NO_FOLDER;
        return false;
      }
    }
    std::string base = USB_FileName(n, letter);
    base.resize(base.find('_'));  // the medium's files carry no clock stamp
    path = free_name(m, folder, base);
    if (path.empty()) {
      SD_Error = SD_WRITE;
      return false;
    }
  }
  SD_Handle = static_cast<u16>(EJM_FileCreate(media_path(m, path).c_str()));
  if (SD_Handle == 0) {
    SD_Error = SD_WRITE;
    return false;
  }
  SD_Status = static_cast<u16>(SD_Status | 1);
  SD_Address = 0;
  if (Option(OPT_BLOCK_MODE)) RW_BlockBuf(0, nullptr);
  ExportContent(n, letter);
  SD_Status = static_cast<u16>(SD_Status & ~1);
  if (EJM_FileClose(SD_Handle) == 0 && SD_Error == 0) SD_Error = SD_WRITE;
  SD_Handle = 0;
  return SD_Error == 0;
}

// Feeds the file's lines to the PC-link upload, each line up to its end (a byte below 32) as
// an upload record; a line longer than an upload record carries (542 characters) is cut
// there and the rest of it skipped, so that reading always moves on.
bool upload(const std::string& path, int message) {
  const int h = EJM_FileOpen(path.c_str(), 'r');
  if (h == 0) {
    SD_Error = SD_READ;
    return false;
  }
  std::string line;
  const auto feed = [&] {
    WM_ComData[0] = 'U';
    std::memcpy(WM_ComData.ptr() + 1, line.data(), line.size());
    WM_ComData[line.size() + 1] = 0;
    WM_ComLength.set(static_cast<u16>(line.size() + 1));
    ProcessUpLoad(1);
    ++SD_Address;
    if (SD_Address == 1 || SD_Address % SHOW_EVERY_LINES == 0) show_count(message, SD_Address);
    CheckBackGround();
    line.clear();
  };
  u8 piece[WINDOW];
  for (;;) {
    const int n = EJM_FileRead(h, piece, WINDOW);
    for (int i = 0; i < n; ++i) {
      if (piece[i] < ' ') {
        if (!line.empty()) feed();
      } else if (line.size() < static_cast<std::size_t>(LINE_MAX)) {
        line += static_cast<char>(piece[i]);
      }
    }
    if (n < WINDOW) break;
  }
  if (!line.empty()) feed();
  EJM_FileClose(h);
  show_count(message, SD_Address);
  return true;
}

}  // namespace

// --- Mounting ---------------------------------------------------------------------------------

int SD_Mount_CARD() {
  if (!exists(CARD_BLOCK)) return 0;
  SD_UnMount_CARD();
  if (UnderRoot()) {
    card_mounted = is_folder(USB_MOUNT_POINT);
    return card_mounted ? 1 : 0;
  }
  card_mounted = CMD_ExecuteArgs({"mount", CARD_DEVICE, USB_MOUNT_POINT}) == 0;
  return card_mounted ? 1 : 0;
}

void SD_UnMount_CARD() {
  ::sync();
  if (card_mounted && !UnderRoot()) CMD_ExecuteArgs({"umount", CARD_DEVICE});
  card_mounted = false;
}

int USB_Mount() {
  const int n = USB_Check();
  if (n == 0) return 0;
  if (UnderRoot()) return is_folder(USB_MOUNT_POINT) ? 1 : 0;
  const std::string device = std::string("/dev/sd") + static_cast<char>('a' + n - 1) + "1";
  return CMD_ExecuteArgs({"mount", "-t", "vfat", device, USB_MOUNT_POINT}) == 0 ? 1 : 0;
}

void USB_UnMount() {
  ::sync();
  if (!UnderRoot()) CMD_ExecuteArgs({"umount", USB_MOUNT_POINT});
}

int SD_Mount() {
  if (on_module()) {
    const int port = module_port();
    EJM_SetLine(&MODULE_LINE);
    if (HW_getFiledescriptor(line_of(port)) == 0) HW_SerialPort(0, line_of(port));
    EJM_Set_ComPort(port);
    if (EJM_Set_Drive(EJM_DRIVE_MODULE) == 0) return 0;
    EJM_Set_ComSpeed(Param(port + 1) & 7);  // the port's line setting
    return EJM_Mount_CARD();
  }
  if (SD_Mount_CARD() == 0) return 0;
  EJM_Set_ComPort(255);
  return EJM_Set_Drive(EJM_DRIVE_PATH) != 0 && EJM_Mount_CARD() != 0 ? 1 : 0;
}

// --- Helpers ----------------------------------------------------------------------------------

int SD_Path(char* buffer) {
  buffer[0] = 0;
  if (!Option(OPT_CARD_FOLDER)) return 0;
  const std::string_view caption = TmCaption(CAPTION_CARD_FOLDER);
  std::string name(caption.substr(0, std::min(caption.size(), CARD_FOLDER_SIZE)));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    return 0;
  const std::string path = "/" + name;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

int POS_MakeDir(int check_only, const char* path) {
  if (!is_folder(USB_MOUNT_POINT)) return -1;
  if (path == nullptr || std::strstr(path, "..") != nullptr) return -1;
  const std::string full = RootedPath(std::string(USB_MOUNT_POINT) + path);
  struct stat st {};
  const bool there = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (check_only != 0) return there ? 1 : -1;
  if (there) return 1;
  return ::mkdir(full.c_str(), 0777) == 0 ? 1 : -1;
}

void PrintDirEntry(const u8* entry) {
  if (entry[11] == '.') return;
  OutPutStr(reinterpret_cast<const char*>(entry + 11));
}

int SD_Write(const void* data, int length) {
  if (SD_Handle == 0 || data == nullptr || length <= 0) return 0;
  if (EJM_FileWrite(SD_Handle, static_cast<const u8*>(data), length) != length) {
    card_error(SD_WRITE);
    SD_Error = SD_WRITE;
    return 0;
  }
  SD_Address += static_cast<u32>(length);
  show_count(-1, SD_Address);
  return length;
}

// --- The journal file -------------------------------------------------------------------------

namespace {

constexpr int EJ_DRAIN = 0, EJ_COUNT = 1, EJ_START = 2, EJ_TICKET = 3, EJ_NUMBER = 4,
              EJ_WRITE = 5, EJ_READ = 6, EJ_RESET = 8, EJ_PEEK = 9;
constexpr const char* JOURNAL_FOLDER = "/JOURNAL";
constexpr const char* JOURNAL_FILE = "/JJOURNAL.TXT";
constexpr u8 LINE_END[] = {'\r', '\n'};
constexpr u32 PEEK_SIZE = 8;
// Where a record carries its number: binary records a u16 at byte 7, text lines three
// digits from character 9.
constexpr u32 NUMBER_AT_BINARY = 7, NUMBER_AT_TEXT = 9, NUMBER_DIGITS = 3;

bool binary_journal() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0;
}

u32 record_size() {
  return AM_EJournalRecSize.get();
}

// A record's size in the file: a text line has CR LF behind it.
u32 file_record_size() {
  return record_size() + (binary_journal() ? 0u : static_cast<u32>(sizeof LINE_END));
}

// The journal's medium made ready: the module mounted, or the local card; its folders made.
// `file` gets the journal file's path. false (with SD_Error, the module unmounted) when not.
bool journal_open(Medium& m, std::string& file) {
  m = Medium{};
  if (on_module()) {
    if (!in(static_cast<u32>(module_port()), MODULE_PORT_FIRST, MODULE_PORT_LAST) ||
        SD_Mount() == 0) {
      SD_Error = SD_NO_MEDIUM;
      return false;
    }
    m.module = true;
  } else {
    if (!card_mounted && SD_Mount_CARD() == 0) {
      SD_Error = SD_NO_MEDIUM;
      return false;
    }
    EJM_Set_ComPort(255);
    EJM_Set_Drive(EJM_DRIVE_PATH);
    EJM_Mount_CARD();
    m.prefix = USB_MOUNT_POINT;
  }
  EJM_SeekMode(0);
  char card[64] = {};
  SD_Path(card);
  const std::string folder = std::string(card) + JOURNAL_FOLDER;
  if ((card[0] != 0 && !make_folder(m, card)) || !make_folder(m, folder)) {
    SD_Error = SD_NO_FOLDER;
    if (m.module) EJM_UnMount_CARD();
    return false;
  }
  file = media_path(m, folder + JOURNAL_FILE);
  return true;
}

// The module is unmounted after every use; the local card stays mounted.
void journal_close(const Medium& m) {
  if (m.module) EJM_UnMount_CARD();
}

// Reads `size` bytes of file record n into `buffer`.
bool read_record(u32 n, u8* buffer, u32 size) {
  Medium m;
  std::string file;
  if (!journal_open(m, file)) return false;
  const std::uint64_t at = std::uint64_t{n} * file_record_size();
  const bool ok = at <= 0xFFFFFFFFu &&
                  EJM_ReadFile(file.c_str(), static_cast<u32>(at), buffer,
                               static_cast<int>(size)) == static_cast<int>(size);
  journal_close(m);
  return ok;
}

// The file's record count + 1 (0 when the medium cannot tell); the count is kept in WM.
int journal_count() {
  if (const u32 cached = WM_EJCardCount.get(); cached != 0) return static_cast<int>(cached);
  Medium m;
  std::string file;
  if (!journal_open(m, file)) return 0;
  const long size = EJM_SizeFile(file.c_str());
  journal_close(m);
  const u32 count = static_cast<u32>(std::max(size, 0L) / file_record_size()) + 1;
  WM_EJCardCount.set(count);
  return static_cast<int>(count);
}

// Moves at most 512 bytes of records from the ring's tail into the file. The ring moves on
// only when the whole batch was written; a batch that was not is cut off the local file
// again, so that a later drain writes it whole once.
int journal_drain() {
  u32 tail = 0, head = 0, slots = 0;
  if (SD_Error != 0 || EJournalRing(tail, head, slots) == 0 || tail == head) return 0;
  const u32 size = record_size(), step = file_record_size();
  std::vector<u8> batch;
  u8 rec[EJ_RECORD_MAX];
  u32 count = 0, i = tail;
  for (; i != head && batch.size() + step <= static_cast<std::size_t>(EJM_PIECE);
       i = i + 1 < slots ? i + 1 : 0) {
    ReadEJournal(i, rec);
    for (u32 k = 0; k < size; ++k) batch.push_back(rec[k]);
    if (!binary_journal())
      for (u8 c : LINE_END) batch.push_back(c);
    ++count;
  }
  if (count == 0) return 0;
  Medium m;
  std::string file;
  if (!journal_open(m, file)) return 0;
  const long before = std::max(EJM_SizeFile(file.c_str()), 0L);
  const int n = EJM_WriteFile(file.c_str(), 0, batch.data(), static_cast<int>(batch.size()));
  journal_close(m);
  if (n != static_cast<int>(batch.size())) {
    if (!m.module && n > 0) {
      const int cut = ::truncate(RootedPath(file).c_str(), before);
      (void)cut;
    }
    SD_Error = SD_WRITE;
    return 0;
  }
  EJournalRingTail(i);
  const u32 cached = WM_EJCardCount.get();
  WM_EJCardCount.set(cached != 0 ? cached + count
                                 : static_cast<u32>((before + n) / static_cast<long>(step)) + 1);
  POS_RamSave();
  return 1;
}

int journal_write(u32 n, const u8* record) {
  Medium m;
  std::string file;
  if (record == nullptr || !journal_open(m, file)) {
    ErrorNumber.set(ERR_FILE_WRITE);
    return 0;
  }
  const std::uint64_t at = std::uint64_t{n} * file_record_size();
  EJM_SeekMode(1);
  const int size = static_cast<int>(record_size());
  const bool ok = at <= 0xFFFFFFFFu &&
                  EJM_WriteFile(file.c_str(), static_cast<u32>(at), record, size) == size;
  EJM_SeekMode(0);
  journal_close(m);
  if (!ok) ErrorNumber.set(ERR_FILE_WRITE);
  return ok ? 1 : 0;
}

int journal_reset() {
  Medium m;
  std::string file;
  if (journal_open(m, file)) {
    if (m.module) {
      EJM_DeleteFile(file.c_str());
    } else {
      const int h = EJM_FileOpen(file.c_str(), 'w');
      if (h != 0) EJM_FileClose(h);
    }
    journal_close(m);
  }
  EmptyEJournal();
  WM_EJCardCount.set(0);
  return 1;
}

bool is_end_record(const u8* rec) {
  return binary_journal() ? TRecCode(rec) == TREC_HEADER : rec[0] == EJ_TEXT_END;
}

// The ticket walks over the file: the first record of the n-th newest ticket before `end`,
// and the records from `start` up to and with the first end mark (or up to `end`). A
// record that cannot be read is no end mark.
u32 file_start_ticket(u32 n, u32 end) {
  u8 rec[EJ_RECORD_MAX];
  for (u32 i = end; i > 0;) {
    --i;
    if (read_record(i, rec, record_size()) && is_end_record(rec)) {
      if (n == 0) return i + 1;
      --n;
    }
  }
  return 0;
}

u32 file_count_ticket(u32 start, u32 end) {
  u8 rec[EJ_RECORD_MAX];
  u32 n = 0;
  for (u32 i = start; i < end; ++i) {
    ++n;
    if (read_record(i, rec, record_size()) && is_end_record(rec)) break;
  }
  return n;
}

int record_number(u32 n) {
  if (n == 0) return 1;
  u8 rec[EJ_RECORD_MAX];
  if (!read_record(n - 1, rec, record_size())) return 0;
  if (binary_journal()) return LoadLe<u16>(rec + NUMBER_AT_BINARY) + 1;
  if (record_size() < NUMBER_AT_TEXT + NUMBER_DIGITS) return 0;
  int v = 0;
  for (u32 k = 0; k < NUMBER_DIGITS; ++k) {
    const u8 c = rec[NUMBER_AT_TEXT + k];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v + 1;
}

}  // namespace

int SD_EJournal(int mode, u32 n, u8* buffer) {
  if (!Option(OPT_EJOURNAL_ON_CARD)) return 0;
  const u32 size = record_size();
  if (AM_EJournalSlots.get() == 0 || size == 0 || size > EJ_RECORD_MAX) return 1;
  if (command_running) return 0;
  // A medium found missing is not asked again on every read until a command clears it.
  if (SD_Error == SD_NO_MEDIUM && mode != EJ_DRAIN && mode != EJ_RESET) return 0;
  DataOffsetGuard keep;
  switch (mode) {
    case EJ_DRAIN:
      return journal_drain();
    case EJ_COUNT:
      return journal_count();
    case EJ_START: {
      const int count = journal_count();
      return static_cast<int>(file_start_ticket(n, count > 0 ? static_cast<u32>(count - 1) : 0));
    }
    case EJ_TICKET: {
      const int count = journal_count();
      return static_cast<int>(file_count_ticket(n, count > 0 ? static_cast<u32>(count - 1) : 0));
    }
    case EJ_NUMBER:
      return record_number(n);
    case EJ_WRITE:
      return journal_write(n, buffer);
    case EJ_READ:
      return buffer != nullptr && read_record(n, buffer, size) ? 1 : 0;
    case EJ_PEEK:
      return buffer != nullptr && read_record(n, buffer, std::min(size, PEEK_SIZE)) ? 1 : 0;
    case EJ_RESET:
      return journal_reset();
    default:
      return 0;
  }
}

// --- Commands ---------------------------------------------------------------------------------

int SD_Execute(int code) {
  struct Running {
    Running() { command_running = true; }
    ~Running() { command_running = false; }
  } running;
  SD_Error = 0;
  SD_Address = 0;
  // A restore would bring back a journal without the receipts the fiscal service still
  // waits for.
  if (code == CMD_RESTORE && CIS_LastDate(1) != 0) {
    ErrorNumber.set(ERR_TRANS_PENDING);
    return 0;
  }
  u32 n = 0;
  if (code == CMD_REPORT || code == CMD_UPLOAD || code == CMD_USB_UPLOAD) {
    if (WM_MultiplyCount.get() != 0) {
      n = BcdDWord(LoadBcd(WM_ItemQtyBcd));
      WM_MultiplyCount.set(0);
    } else if (code != CMD_REPORT) {
      n = 1;
    } else {
      n = Param(P_USB_MODE) != 0 ? Param(P_USB_MODE) : DEFAULT_EXPORT;
      if (n <= 255) WM_ReportNo.set(static_cast<u8>(n));
      if (in(n, NO_JOURNAL_FIRST, NO_JOURNAL_LAST))
        PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_EJOURNAL));
    }
    if (!in(n, 1, EXPORT_LAST)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  const bool usb = code == CMD_USB_UPLOAD;
  if ((usb ? USB_Mount() : SD_Mount()) == 0) {
    SD_Error = SD_NO_MEDIUM;
    return 0;
  }
  Medium m;
  if (usb) {
    EJM_Set_ComPort(255);
    EJM_Set_Drive(EJM_DRIVE_PATH);
    m.prefix = USB_MOUNT_POINT;
  } else if (!on_module()) {
    m.prefix = USB_MOUNT_POINT;
  } else {
    m.module = true;
  }
  char card[64] = {};
  SD_Path(card);
  bool ok = true;
  if (card[0] != 0 && code != CMD_USB_UPLOAD && !make_folder(m, card)) {
    SD_Error = SD_NO_FOLDER;
    ok = false;
  }
  const std::string jbu = std::string(card) + BACKUP_FOLDER;
  if (ok && (code == CMD_BACKUP || code == CMD_RESTORE || code == CMD_LIST)) {
    if (code != CMD_RESTORE && !make_folder(m, jbu.substr(0, jbu.size() - 1))) {
      SD_Error = SD_NO_FOLDER;
      ok = false;
    }
  }
  if (ok) {
    const u32 number = WM_MultiplyCount.get() != 0 ? BcdDWord(LoadBcd(WM_ItemQtyBcd)) : 0;
    const std::string file = jbu + numbered(BACKUP_TEMPLATE, number % 1000000);
    switch (code) {
      case CMD_BACKUP:
        ok = backup(m, file);
        break;
      case CMD_RESTORE:
        ok = restore(m, file);
        break;
      case CMD_LIST:
        ok = list_backups(m);
        break;
      case CMD_REPORT:
        ok = report_file(m, n);
        break;
      default: {
        const std::string name =
            (usb ? "" : std::string(card)) + numbered(UPLOAD_TEMPLATE, n % 10000);
        ok = upload(media_path(m, name), MSG_USB_READ);
        if (!ok && !file_exists(m, name)) SD_Error = SD_READ;
        break;
      }
    }
  }
  if (usb)
    USB_UnMount();
  else if (m.module)
    EJM_UnMount_CARD();
  else
    SD_UnMount_CARD();
  return SD_Error == 0 && ok ? 1 : 0;
}

int SD_Command(int code) {
  if (code == 0) {
    if (WM_EntryLen.get() == 0 || WM_EntryNumber.get() != KEY_ENTRY) return 0;
    code = CMD_REPORT;
  }
  if (WM_MultiplyCount.get() != 0) {
    const u32 n = BcdDWord(LoadBcd(WM_ItemQtyBcd));
    if (code == CMD_REPORT) {
      if (n > NUMBER_LIMIT_OUTSIDE_P && !in(n, SYSTEM_FIRST, EXPORT_LAST) &&
          LockPosition.get() != LOCK_P) {
        ErrorNumber.set(ERR_INVALID_FUNCTION);
        WM_MultiplyCount.set(0);
        return 1;
      }
    } else if (code == CMD_LIST || n > NUMBER_MAX) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      WM_MultiplyCount.set(0);
      return 1;
    }
  }
  if (on_module() && !in(static_cast<u32>(module_port()), MODULE_PORT_FIRST, MODULE_PORT_LAST)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    WM_MultiplyCount.set(0);
    return 1;
  }
  PrinterSelectionGuard keep;
  u16 sel = GetSysRepOutFlag();
  const int rport = Param(P_RECEIPT_PORT), jport = Param(P_JOURNAL_PORT);
  if (rport > REMOTE_PORT_ABOVE && jport > REMOTE_PORT_ABOVE &&
      (rport != jport || Param(P_RECEIPT_TYPE) != Param(P_JOURNAL_TYPE)))
    sel = static_cast<u16>(sel & ~PRN_JOURNAL);
  if ((sel & PRN_EJOURNAL) != 0 && CheckEJournal(1) == 0) {
    sel = static_cast<u16>(sel & ~PRN_EJOURNAL);
    ErrorNumber.set(0);
  }
  PrinterSelection.set(sel);
  NetBufMarker(NET_JOB_OPEN, 0);
  const bool started = StartPrinters(0) != 0;
  if (started)
    RepoCharLine('-');
  else
    PrinterSelection.set(0);
  const int ok = SD_Execute(code);
  if (ok == 0 && PendingError(ErrorNumber.get()) == 0) {
    if (code == CMD_USB_UPLOAD && SD_Error == SD_NO_MEDIUM)
      ErrorNumber.set(ERR_NO_USB_STICK);
    else if (code == CMD_USB_UPLOAD && SD_Error == SD_READ)
      ErrorNumber.set(ERR_NO_FILES);
    else
      card_error(SD_Error);
  }
  const u16 error = PendingError(ErrorNumber.get());
  const std::string text(error != 0 ? TmError(error) : TmMessage(PROMPT_FINISHED - 1));
  if (started) {
    OutPutStr(text.c_str());
    TicketEnd(1, PrinterSelection.get());
    StopPrinters(1);
  }
  NetBufMarker(NET_JOB_END, 0);
  if (error == 0) DisplayMessage(0, PROMPT_FINISHED);
  WM_MultiplyCount.set(0);
  if (code == CMD_RESTORE && ok != 0) {
    InitProgram(0);
    ExternalLogoInit(0);
    ExternalLogoInit(1);
  }
  return 1;
}
