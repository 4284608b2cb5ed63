// The update menu, system backup and factory default (see dv_update.h).
#include "service/dv_update.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "common/file_steps.h"
#include "common/platform_root.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

extern char** environ;

namespace dvs {

namespace {

constexpr const char* HOME = "/home/root/";
constexpr const char* DOWNLOAD = "/home/root/download/";
constexpr const char* BACKUP = "/home/root/backup/";
constexpr const char* UPDATE_INI = "dv_update.ini";
constexpr const char* SCRIPT_UNPACK = "/home/root/dv_update_unpack.sh";
constexpr const char* SCRIPT_MTD = "/home/root/dv_update_mtd.sh";
constexpr const char* SCRIPT_USB_BACKUP = "/home/root/dv_sysbackup_usb.sh";
constexpr const char* SCRIPT_DEFAULT = "/home/root/dv_factory_default.sh";
constexpr const char* SCRIPT_BACKUP = "/home/root/dv_backup.sh";
// While a copy is written beside its target, this file names the copy ("<target>.new"), so
// that one left by a cut is found and removed when the next update starts.
constexpr const char* COPY_MARK = "/home/root/dv_copying";
constexpr u32 COPY_MARK_MAX = 4096;
constexpr u32 MEDIUM_SHOWN_MS = 2000;
constexpr u32 COPY_PIECE = 1 << 20;
constexpr int PATH_MAX_TEXT = 256;
constexpr u32 SBC_VERSION_AT = 0x70E;  // the program version in a subcontroller image
constexpr int INFO_VERSION = 8;        // and in the board's information block
constexpr u16 HIDDEN = 22 << 8;        // a hidden button with its comment's split length
constexpr const char* CONSOLE_STARS = "**********************";
const std::string LOG_STARS = std::string(40, '*') + "\n";

// A line on the text console, also printed.
void console(const std::string& text) {
  DSC_Write_Line(text.c_str());
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void console_stars(const char* text) {
  console(CONSOLE_STARS);
  console(text);
  console(CONSOLE_STARS);
}

void log_text(const std::string& text) {
  DV_Write_Update_Log(0, text.c_str());
}

void log_stars(const std::string& text) {
  log_text(LOG_STARS);
  log_text(text);
  log_text(LOG_STARS);
}

// A command as the terminal's shell would see it: printed and logged.
void show_command(const std::string& command) {
  std::printf("cmd: %s \n", command.c_str());
  std::fflush(stdout);
  DV_Write_Update_Log(1, command.c_str());
}

// The value of an ini key of the loaded file, or "" when it is missing.
bool ini_value(const std::string& key, std::string& value) {
  if (LIB_Get_CmdLine_From_Ini_File(key.c_str()) == 0) return false;
  value = lib_value_str;
  return true;
}

// The numbered keys prefix1, prefix2, ... until the first missing one.
std::vector<std::string> numbered(const char* prefix) {
  std::vector<std::string> values;
  std::string v;
  for (int n = 1; ini_value(prefix + std::to_string(n), v); ++n) values.push_back(v);
  return values;
}

// The last part of a path.
std::string base_name(const std::string& path) {
  const std::size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The busy wait of `ms` with remote records served.
void wait_serving(u32 ms) {
  const u32 start = HAL_Get_App_Time_msec();
  while (HAL_TimerCheck(start) < ms) {
    SERV_Check_Communication();
    HAL_Wait_mSec(1);
  }
}

// The shown rows of the media line: landscape (100, 110), portrait (50, 110).
void media_line(const std::string& text) {
  std::string s = text;
  s.resize(std::strlen("USB-stick mounted - update available"), ' ');
  VGA_DisplayStrRel(100, 110, 50, 110, s.c_str(), CRT_BLACK, CRT_WHITE, 0);
}

// A medium's container: first "*.dvu", then "*.dvz".
bool container_in(const std::string& folder, char* result, int size) {
  return DV_Check_For_Update(result, size, folder.c_str(), 0) != 0 ||
         DV_Check_For_Update(result, size, folder.c_str(), 1) != 0;
}

bool external_sd(const std::string& folder) {
  return folder.rfind("/media/mmcblk", 0) == 0;
}

// Waits for the child `pid`, serving remote records: its exit status, or -1 when a signal
// ended it or it ran longer than `limit_ms` (real time: the program runs on the wall clock
// whatever the service program's clock does). A child past its limit is killed, so a script
// that hangs never holds the service program.
int wait_child(pid_t pid, u32 limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    SERV_Check_Communication();
    HAL_Wait_mSec(1);
  }
}

int spawn(const std::string& program, const std::vector<std::string>& args, u32 limit_ms) {
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string home = RootedPath(HOME);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  std::fflush(stdout);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  return wait_child(pid, limit_ms);
}

// The factory-default files by language: class 8, classes 10, 12 and 15 (the class's number
// in place of "8"), the 10-inch class with a fiscal module.
constexpr const char* DEFAULT_LANGUAGE[LANGUAGES] = {"gb", "d", "e", "f", "as", "cz", "se"};
constexpr const char* FISCAL_DEFAULTS[LANGUAGES] = {
    "dalvex10gr.dvz", "dalvex10pan.dvz", "", "", "", "", ""};

// --- Language dialog ---------------------------------------------------------------------------

constexpr int BUTT_YNW_COUNT = 9;
const std::array<u8, (BUTT_YNW_COUNT + 1)* BUTTON_RECORD> BUTT_YNW = ButtonTable<BUTT_YNW_COUNT>({
    {BUTTON_LANGUAGE + 0, 550, 100, 100, 150, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 1, 550, 150, 100, 200, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 2, 550, 200, 100, 250, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 3, 550, 250, 100, 300, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 4, 550, 300, 100, 350, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 5, 550, 350, 100, 400, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_LANGUAGE + 6, 550, 400, 100, 450, 98, 37, 0, 1, BUTTON_SPLIT},
    {BUTTON_YES, 108, 450, 152, 600, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_NO, 306, 450, 350, 600, 98, 60, 0, 1, BUTTON_SPLIT},
});
const char BUTT_YNW_NAME[BUTT_YNW_COUNT + 1][BUTTON_NAME] = {
    "",        " English", " German",  " Spanish", " French",
    " Arabic", " Czech",   " Swedish", "    Yes",  "     No"};
const char* const LANGUAGE_TEXT[LANGUAGES] = {
    "Select english configuration", "Select german configuration", "Select spanish configuration",
    "Select french configuration",  "Select arabic configuration", "Select czech configuration",
    "Select swedish configuration"};
const char* const FISCAL_LANGUAGE_NAME[2] = {" Greek", " Panama"};
const char* const FISCAL_LANGUAGE_TEXT[2] = {"Select greek configuration",
                                             "Select Panama configuration"};

bool fiscal_model() {
  return (dv_fm_version & FM_TYPE_FISCAL) != 0;
}

// The chosen-language mark "*" beside the language buttons.
void language_mark(int language, bool shown) {
  const int y = 100 + 50 * language;
  VGA_DisplayStrRel(500, y, 50, y + 50, shown ? "*" : " ", CRT_BLACK, CRT_WHITE, 3);
}

}  // namespace

// --- Button table ------------------------------------------------------------------------------

const std::array<u8, (BUTT_UPD_COUNT + 1)* BUTTON_RECORD> BUTT_UPD = ButtonTable<BUTT_UPD_COUNT>({
    {BUTTON_UPD_UPDATE, 650, 250, 100, 575, 98, 60, 0, 1, 22},
    {BUTTON_UPD_BACKUP, 650, 350, 100, 685, 98, 60, 0, 1, 22},
    {BUTTON_UPD_DEFAULT, 650, 450, 350, 575, 98, 60, 0, 1, 22},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 22},
});
const char BUTT_UPD_NAME[BUTT_UPD_COUNT + 1][BUTTON_NAME] = {"", " Update", " Backup", " Default",
                                                             " ESC"};
const char BUTT_UPD_TEXT[BUTT_UPD_COUNT + 1][BUTTON_TEXT] = {
    "", "Make automatic update from USB-Stick", "Make system backup to USB-Stick",
    "Set Dalvex to factory defaults", ""};

namespace {

// The menu's work copy of BUTT_UPD.
u8 butt_upd[(BUTT_UPD_COUNT + 1) * BUTTON_RECORD];

}  // namespace

void DV_HWT_Draw_Update_Layout(int busy) {
  std::memcpy(butt_upd, BUTT_UPD.data(), sizeof butt_upd);
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Dalvex Update", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
  const bool fiscal = fiscal_model();
  if (dv_sc_function == 1 || (fiscal && dv_fm_recover == 0)) {
    DV_Set_Button_Word(butt_upd, 3, BW_SHOW, HIDDEN);
    DV_Set_Button_Word(butt_upd, 3, BW_CODE, 0);
  }
  if (fiscal && dv_fm_recover == 0 && (dv_fm_version & FM_TYPE_RECOVERY) != 0) {
    DV_Set_Button_Word(butt_upd, 1, BW_SHOW, HIDDEN);
    DV_Set_Button_Word(butt_upd, 1, BW_CODE, 0);
  }
  if (busy != 0) {
    for (int n = 1; n <= BUTT_UPD_COUNT; ++n) {
      DV_Set_Button_Word(butt_upd, n, BW_CODE, 0);
      DV_Set_Button_Word(butt_upd, n, BW_COLOUR, BUTTON_DISABLED);
    }
  }
  DV_Draw_Buttons(butt_upd, BUTT_UPD_NAME, BUTT_UPD_TEXT, BUTT_UPD_COUNT);
  // The console keeps its lines, so that what a step said (a refusal, the end of an update)
  // stays readable on the menu drawn after it.
  if (VGA_GetPortraitMode())
    DSC_Init_Keep(DV_PX_Pos(10), DV_PY_Pos(150), 400, 400, CRT_BLACK, CRT_WHITE, 2);
  else
    DSC_Init_Keep(DV_X_Pos(10), DV_Y_Pos(150), 400, 400, CRT_BLACK, CRT_WHITE, 2);
}

int DV_Check_For_Update(char* result, int size, const char* folder, int language_pack) {
  const char* kind = language_pack != 0 ? ".dvz" : ".dvu";
  std::printf("cmd: find %s*%s >> /home/root/dv_container \n", folder, kind);
  std::fflush(stdout);
  DIR* dir = ::opendir(RootedPath(folder).c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || name.size() <= 4) continue;
    if (name.compare(name.size() - 4, 4, kind) != 0) continue;
    found.push_back(name);
  }
  ::closedir(dir);
  if (found.size() != 1) return 0;
  const std::string path = std::string(folder) + found[0];
  struct stat st;
  if (::stat(RootedPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (static_cast<int>(path.size()) >= size) return 0;
  std::memcpy(result, path.c_str(), path.size() + 1);
  return 1;
}

void DV_Write_Update_Log(int is_command, const char* text) {
  const std::string line = is_command != 0 ? "cmd: " + std::string(text) + "\n" : text;
  LIB_Write_File(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()),
                 UPDATE_LOG);
}

int DV_Create_Cp_Ymt(const char* source, const char* name, const char* destination,
                     const char* target, int executable) {
  const std::string from = upd_path + source + name;
  const std::string to =
      std::string(destination) + (target != nullptr && *target != 0 ? target : name);
  show_command("cp -p " + from + " " + to);
  show_command((executable != 0 ? "chmod 755 " : "chmod 644 ") + to);
  return DV_Copy_File(from, to, executable != 0 ? 0755 : 0644) ? 1 : 0;
}

std::unique_ptr<u8[]> DV_Malloc(u32 size) {
  std::unique_ptr<u8[]> memory(new (std::nothrow) u8[size]);
  if (!memory) console("Not Enough Memory Installed");
  return memory;
}

const char* DV_Default_File(int screen_class, bool fiscal, int language) {
  static std::string name;
  if (language < 0 || language >= LANGUAGES) return "";
  if (screen_class == 10 && fiscal) return FISCAL_DEFAULTS[language];
  if (screen_class == 8) {
    name = std::string("dalvex8") + DEFAULT_LANGUAGE[language] + ".dvz";
    return name.c_str();
  }
  if (screen_class != 10 && screen_class != 12 && screen_class != 15) return "";
  if (language == 5) return "";  // no Czech table on these classes
  name = "dalvex" + std::to_string(screen_class) + DEFAULT_LANGUAGE[language] + ".dvz";
  return name.c_str();
}

u32 DV_DrawYN_And_Wait_For_Button(const char* line1, const char* line2) {
  u8 table[(BUTT_YNW_COUNT + 1) * BUTTON_RECORD];
  std::memcpy(table, BUTT_YNW.data(), sizeof table);
  char names[BUTT_YNW_COUNT + 1][BUTTON_NAME];
  std::memcpy(names, BUTT_YNW_NAME, sizeof names);
  const bool fiscal = fiscal_model() && dv_screen == 10;
  if (fiscal)
    for (int i = 0; i < 2; ++i) LIB_Str_Copy(names[i + 1], FISCAL_LANGUAGE_NAME[i]);
  bool shown[LANGUAGES];
  for (int i = 0; i < LANGUAGES; ++i) {
    shown[i] = std::strlen(DV_Default_File(dv_screen, fiscal_model(), i)) >= 2;
    if (!shown[i]) DV_Set_Button_Word(table, i + 1, BW_SHOW, 0);
  }
  if (DV_PowerFail_Status() == 0) {
    HW_MouseHide();
    VGA_Clear(CRT_WHITE);
    VGA_DisplayStrRel(100, 50, 50, 50, "Select Configuration", CRT_BLACK, CRT_WHITE, 3);
    DV_Draw_Frame(DV_Frame_Margin());
    VGA_DisplayStrRel(100, 200, 50, 550, line1, CRT_BLACK, CRT_WHITE, 3);
    VGA_DisplayStrRel(100, 250, 50, 700, line2, CRT_BLACK, CRT_WHITE, 3);
    DV_Draw_Buttons(table, names, nullptr, BUTT_YNW_COUNT);
    for (int i = 0; i < LANGUAGES; ++i) {
      if (!shown[i]) continue;
      const int y = 100 + 50 * i;
      const char* text = fiscal && i < 2 ? FISCAL_LANGUAGE_TEXT[i] : LANGUAGE_TEXT[i];
      VGA_DisplayStrRel(675, y + 10, 220, y + 60, text, CRT_BLACK, CRT_WHITE, 0);
    }
  }
  int language = 0;
  language_mark(language, true);
  for (;;) {
    const u16 code = DV_CheckMouse(table, BUTT_YNW_COUNT);
    if (code == BUTTON_YES || code == BUTTON_NO || code == BUTTON_SHUTDOWN ||
        code == INPUT_POWER_FAIL)
      return static_cast<u32>(code) | static_cast<u32>(language) << 16;
    if (code >= BUTTON_LANGUAGE && code < BUTTON_LANGUAGE + LANGUAGES) {
      language_mark(language, false);
      language = code - BUTTON_LANGUAGE;
      language_mark(language, true);
      continue;
    }
    SERV_Check_Communication();
    HAL_Wait_mSec(1);
  }
}

// --- File commands -------------------------------------------------------------------------------

bool DV_Copy_File(const std::string& from, const std::string& to, unsigned mode) {
  const std::string src = RootedPath(from), dst = RootedPath(to), tmp = dst + ".new";
  // A link is never followed: only a regular file is copied.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const std::string mark = to + ".new";
  LIB_OverWrite_File(reinterpret_cast<const u8*>(mark.data()), static_cast<u32>(mark.size()),
                     COPY_MARK);
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    LIB_Delete_File(COPY_MARK);
    return false;
  }
  std::unique_ptr<u8[]> piece(new (std::nothrow) u8[COPY_PIECE]);
  bool ok = piece != nullptr;
  while (ok) {
    const ssize_t n = ::read(in, piece.get(), COPY_PIECE);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = StepWrite(out, piece.get(), static_cast<std::size_t>(n));
    SERV_Check_Communication();
  }
  // "cp -p": the source's time stamps; then the mode the step asks for.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, mode) == 0 && StepSync(out);
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (ok) ok = StepRename(tmp, dst);
  if (!ok) ::unlink(tmp.c_str());
  if (ok) StepSyncFolder(dst);
  LIB_Delete_File(COPY_MARK);
  return ok;
}

void DV_Remove_Stale_Copy() {
  std::string mark(COPY_MARK_MAX, '\0');
  const u32 size = LIB_Read_File(reinterpret_cast<u8*>(mark.data()), COPY_MARK_MAX, COPY_MARK);
  mark.resize(size);
  const std::string_view tail = ".new";
  if (mark.size() > tail.size() && mark.front() == '/' &&
      mark.compare(mark.size() - tail.size(), tail.size(), tail) == 0 &&
      mark.find('\0') == std::string::npos) {
    show_command("rm " + mark);
    LIB_Delete_File(mark.c_str());
  }
  LIB_Delete_File(COPY_MARK);
}

int DV_Delete_Folder_Files(const std::string& folder) {
  if (folder.empty()) return 0;
  std::string path = RootedPath(folder);
  if (path.back() != '/') path += '/';
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::lstat((path + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  int deleted = 0;
  for (const std::string& name : names)
    if (::unlink((path + name).c_str()) == 0) ++deleted;
  return deleted;
}

int DV_Run_Program(const std::vector<std::string>& argv, u32 limit_ms) {
  if (argv.empty()) return -1;
  std::vector<std::string> args = argv;
  args[0] = RootedPath(argv[0]);
  return spawn(args[0], args, limit_ms);
}

int DV_Run_Shell(const std::string& command, u32 limit_ms) {
  return spawn("/bin/sh", {"sh", "-c", command}, limit_ms);
}

namespace {

// "cd <folder> ; rm *", done by the program: only the named folder's files.
void empty_folder(const char* folder) {
  std::string shown = folder;
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  show_command("cd " + shown + " ; rm *");
  DV_Delete_Folder_Files(folder);
}

// A script of "/home/root/" with its arguments, printed and logged as the command line it
// stands for.
int run_script(const char* script, const std::vector<std::string>& args) {
  std::string line = std::string("cd /home/root/ ; ./") + base_name(script);
  std::vector<std::string> argv = {script};
  for (const std::string& a : args) {
    line += " " + a;
    argv.push_back(a);
  }
  show_command(line);
  return DV_Run_Program(argv);
}

// A file of the update work folder read whole (at most UPDATE_IMAGE_MAX bytes): its size,
// 0 when it is missing, empty, too large or no memory is had.
u32 read_image(const std::string& name, std::unique_ptr<u8[]>& image) {
  image = DV_Malloc(UPDATE_IMAGE_MAX + 1);
  if (!image) return 0;
  return LIB_Read_File(image.get(), UPDATE_IMAGE_MAX + 1, (upd_path + name).c_str());
}

// Refuses the container: the reason between star lines on the console and in the log, the
// container deleted when it lay in the download folder, the menu drawn again (its console
// keeps the lines). Nothing of the terminal is changed.
void refuse(const std::string& reason, bool from_download) {
  console(CONSOLE_STARS);
  console(reason);
  console("No update ");
  console(CONSOLE_STARS);
  log_stars(reason + "\n");
  if (from_download) empty_folder(DOWNLOAD);
  DV_HWT_Draw_Update_Layout(0);
}

// Why the file `name` below the update work folder cannot be copied from the container, or
// "" when it can: it must be a regular file reached through real folders, so that a link in
// the container can never put a file of the terminal in place of the program.
std::string container_file_fault(const std::string& name) {
  if (name.empty() || name.front() == '/' || PathClimbsOut(name))
    return "Path leaves update: " + name;
  std::string at = RootedPath(upd_path);
  if (!at.empty() && at.back() != '/') at += '/';
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    const std::string part = name.substr(from, slash - from);
    at += part;
    const bool last = slash == std::string::npos || slash + 1 == name.size();
    if (part.empty() || part == "." || part == "..") {
      if (last) return "No regular file in update: " + name;
    } else {
      struct stat st;
      if (::lstat(at.c_str(), &st) != 0) return "Missing in update: " + name;
      if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
        return "No regular file in update: " + name;
    }
    if (last) return "";
    at += '/';
    from = slash + 1;
  }
}

// Why a destination named by the ini file is refused, or "": it must be a folder or file of
// the terminal named from "/" that does not climb above it.
std::string destination_fault(const std::string& path) {
  if (path.empty() || path.front() != '/' || PathClimbsOut(path))
    return "Path leaves root: " + path;
  return "";
}

// The source and destination of a "COPY%d" line ("<source> <destination>"); false when the
// line has no destination.
bool copy_line(const std::string& line, std::string& source, std::string& destination) {
  const std::size_t blank = line.find(' ');
  const std::size_t at = line.find_first_not_of(' ', blank);
  if (blank == std::string::npos || at == std::string::npos) return false;
  source = line.substr(0, blank);
  destination = line.substr(at);
  return true;
}

// Why the unpacked container may not be applied, or "" when it may: the unpack must have
// ended well (a cut or damaged container leaves files half written), and every file the
// loaded ini file names must be in it as a regular file, and every destination on the
// terminal. Checked whole before the first step, so that a refused container changes nothing.
std::string container_fault(int unpacked) {
  if (unpacked != 0) return "Unpack of update failed";
  std::vector<std::string> files;  // below the work folder
  std::vector<std::string> destinations;
  std::string v, dest, source;
  if (ini_value("YMT_DEST", dest) && ini_value("YMT_SOURCE", source)) {
    destinations.push_back(dest);
    if (ini_value("YMT_PROG", v)) files.push_back(source + v);
    for (const std::string& f : numbered("YMT_PRG")) files.push_back(source + f);
  }
  for (const char* group : {"SYSTEM", "TABLE"}) {
    const std::string g = group;
    if (!ini_value(g + "_DEST", dest) || !ini_value(g + "_SOURCE", source)) continue;
    destinations.push_back(dest);
    for (const std::string& f : numbered(g == "SYSTEM" ? "SYS" : "TABLE"))
      files.push_back(source + f);
  }
  for (const std::string& c : numbered("COPY")) {
    if (!copy_line(c, source, dest)) continue;
    files.push_back(source);
    destinations.push_back(dest);
  }
  for (const char* key : {"SBC_BOOT", "SBC_PROG", "SBC_LOGO", "SBC_FONT"})
    if (ini_value(key, v)) files.push_back(v);
  for (const std::string& f : files)
    if (std::string fault = container_file_fault(f); !fault.empty()) return fault;
  for (const std::string& d : destinations)
    if (std::string fault = destination_fault(d); !fault.empty()) return fault;
  return "";
}

// A copy that failed ends the update there: each file copied before stays whole (old or
// new), nothing after it is done, no backup is made over the last good one, the container is
// kept for another try and no restart is asked for. 0.
int not_complete(const std::string& target) {
  console("Copy failed: " + target);
  console_stars("Update not complete");
  log_text("Copy failed: " + target + "\n");
  log_stars("Update not complete\n");
  return 0;
}

// Steps 6 to 11 of an update whose ini file is loaded; 1 when it asks for a restart.
int apply_update() {
  std::string v;
  for (const std::string& c : numbered("SCMD")) {
    log_text("scmd: " + c + "\n");
    DV_Run_Shell(c);
  }
  if (ini_value("UBOOT_FILE", v)) {
    console("Update u-boot");
    log_text("u-boot: " + v + "\n");
    run_script(SCRIPT_MTD, {"UBOOT", v});
  }
  if (dv_mainboard == 8 && ini_value("KERNEL_DTB_FILE", v)) {
    console("Update Kernel-DTB");
    log_text("kernel_dtb: " + v + "\n");
    run_script(SCRIPT_MTD, {"DTB", v});
  }
  if (ini_value("KERNEL_FILE", v)) {
    console("Update Linux-Kernel");
    log_text("kernel: " + v + "\n");
    run_script(SCRIPT_MTD, {"KERNEL", v});
  }
  SERV_Check_Communication();

  std::string dest, source;
  if (ini_value("YMT_DEST", dest) && ini_value("YMT_SOURCE", source)) {
    if (ini_value("YMT_PROG", v)) {
      console("Update YMT application");
      const char* program = dv_mainboard == 8 ? "jpos8" : "jpos10";
      if (DV_Create_Cp_Ymt(source.c_str(), v.c_str(), dest.c_str(), program, 1) == 0)
        return not_complete(dest + program);
    }
    const std::vector<std::string> files = numbered("YMT_PRG");
    for (std::size_t i = 0; i < files.size(); ++i) {
      console("Copy program " + std::to_string(i + 1));
      if (DV_Create_Cp_Ymt(source.c_str(), files[i].c_str(), dest.c_str(), nullptr, 0) == 0)
        return not_complete(dest + files[i]);
    }
  }
  struct Group {
    const char *dest, *source, *prefix, *text;
    int executable;
  } const groups[] = {{"SYSTEM_DEST", "SYSTEM_SOURCE", "SYS", "Copy system file ", 1},
                      {"TABLE_DEST", "TABLE_SOURCE", "TABLE", "Copy table maps ", 0}};
  for (const Group& g : groups) {
    if (!ini_value(g.dest, dest) || !ini_value(g.source, source)) continue;
    const std::vector<std::string> files = numbered(g.prefix);
    for (std::size_t i = 0; i < files.size(); ++i) {
      console(g.text + std::to_string(i + 1));
      if (DV_Create_Cp_Ymt(source.c_str(), files[i].c_str(), dest.c_str(), nullptr, g.executable) ==
          0)
        return not_complete(dest + files[i]);
    }
  }
  for (const std::string& c : numbered("COPY")) {
    log_text("copy: " + c + "\n");
    // "cp -p <work folder><source> <destination>": the source keeps its mode; a destination
    // that is a folder takes the source's name.
    std::string from, to;
    if (!copy_line(c, from, to)) continue;
    from = upd_path + from;
    show_command("cp -p " + from + " " + to);
    struct stat st;
    if (::stat(RootedPath(from).c_str(), &st) != 0) continue;
    struct stat dst;
    if (to.back() == '/' || (::stat(RootedPath(to).c_str(), &dst) == 0 && S_ISDIR(dst.st_mode))) {
      if (to.back() != '/') to += '/';
      to += base_name(from);
    }
    if (!DV_Copy_File(from, to, st.st_mode & 07777)) return not_complete(to);
    SERV_Check_Communication();
  }

  appl_mode = APPL_SBC;
  std::unique_ptr<u8[]> image;
  if (ini_value("SBC_BOOT", v)) {
    const u32 size = read_image(v, image);
    if (size != 0) {
      log_text("boot: " + v + "\n");
      console("Update bootblock subcontroller");
      PSBC_WR_Boot(size, image.get());
    }
    SERV_Check_Communication();
  }
  if (ini_value("SBC_PROG", v)) {
    const u32 size = read_image(v, image);
    SERV_Read_Info_Block();
    if (size > SBC_VERSION_AT && image[SBC_VERSION_AT] > DBG_InfoBlock[INFO_VERSION]) {
      log_text("prog: " + v + "\n");
      console("Update program subcontroller");
      PSBC_WR_Prog(image.get(), size, 1);
    }
    SERV_Check_Communication();
  }
  if (ini_value("SBC_LOGO", v)) {
    const u32 size = read_image(v, image);
    if (size != 0) {
      log_text("logo: " + v + "\n");
      console("Program logo to subcontroller");
      PSBC_WR_Logo(image.get(), size);
    }
    SERV_Check_Communication();
  }
  if (ini_value("SBC_FONT", v)) {
    const u32 size = read_image(v, image);
    if (size != 0) {
      const std::string from = upd_path + v, to = fnt_path + base_name(v);
      show_command("cp -p " + from + " " + to);
      struct stat st;
      if (::stat(RootedPath(from).c_str(), &st) != 0 || !DV_Copy_File(from, to, st.st_mode & 07777))
        return not_complete(to);
      log_text("font: " + v + "\n");
      console("Program font to subcontroller");
      PSBC_WR_Font(image.get(), size);
    }
    SERV_Check_Communication();
  }
  image.reset();

  for (const std::string& c : numbered("ECMD")) {
    log_text("ecmd: " + c + "\n");
    DV_Run_Shell(c);
  }
  const bool restart = LIB_Get_CmdLine_From_Ini_File("DO_RESTART") != 0;

  console("Make backup from application");
  empty_folder(BACKUP);
  show_command("cd /home/root/ ; ./dv_backup.sh");
  DV_Run_Program({SCRIPT_BACKUP});
  console_stars("End of update");
  log_stars("End of update\n");
  empty_folder(DOWNLOAD);
  if (restart) {
    console_stars("Do automatic Restart");
    log_stars("Do automatic Restart\n");
    appl_mode = BUTTON_RESTART;
    return 1;
  }
  return 0;
}

// Whether the ini file's MASCHINE_TYPE names this terminal.
bool for_this_terminal() {
  std::string type;
  if (!ini_value("MASCHINE_TYPE", type)) return false;
  if (type == "dalvex_all") return true;
  switch (dv_screen) {
    case 8:
      return type == "dalvex8";
    case 10:
    case 12:
    case 15:
      return type == "dalvex" + std::to_string(dv_screen) || type == "dalvex1x";
    default:
      return type == "dalvex1x";
  }
}

// The Update button: 1 when the update asks for a restart.
int update(bool medium_update) {
  DV_Remove_Stale_Copy();
  char container[PATH_MAX_TEXT] = {};
  bool from_download = true;
  if (!container_in(DOWNLOAD, container, sizeof container)) {
    from_download = false;
    if (!medium_update || !SERV_Check_USB_Stick_Connect() ||
        !container_in(src_path, container, sizeof container)) {
      console("No update available");
      return 0;
    }
  }
  if (!DV_Internal_SD()) {
    console("No internal SD-card available");
    return 0;
  }
  appl_mode = APPL_UNPACK;
  DV_HWT_Draw_Update_Layout(1);
  console("Unpack update. Please Wait!");
  log_stars(SERV_Time_Line("Update Dalvex at Time: "));
  std::printf("cmd: cd /home/root/; ./dv_update_unpack.sh %s \n", container);
  DV_Write_Update_Log(1,
                      (std::string("cd /home/root/; ./dv_update_unpack.sh ") + container).c_str());
  const int unpacked = DV_Run_Program({SCRIPT_UNPACK, container});
  if (LIB_Read_Ini_File((upd_path + UPDATE_INI).c_str()) == 0) {
    console("No update.ini available");
    DV_HWT_Draw_Update_Layout(0);
    return 0;
  }
  appl_mode = APPL_APPLY;
  if (!for_this_terminal()) {
    refuse("Wrong update-container", from_download);
    return 0;
  }
  if (const std::string fault = container_fault(unpacked); !fault.empty()) {
    refuse(fault, from_download);
    return 0;
  }
  if (apply_update() != 0) return 1;
  DV_HWT_Draw_Update_Layout(0);
  return 0;
}

// The Backup button.
void backup() {
  if (!SERV_Check_USB_Stick_Connect() || external_sd(src_path)) {
    console("No USB-stick available");
    return;
  }
  appl_mode = APPL_BACKUP;
  DV_HWT_Draw_Update_Layout(1);
  console("Make system backup to USB-Stick");
  log_stars(SERV_Time_Line("Make system backup to USB-Stick at Time: "));
  u8 t[RTC_SIZE];
  HAL_RTC_Get_TimeDate(t);
  char name[64];
  std::snprintf(name, sizeof name, "dv_backup-%i-%i-%i_%i-%i-%i.dvb", t[3], t[4], t[6] * 100 + t[5],
                t[2], t[1], t[0]);
  run_script(SCRIPT_USB_BACKUP, {name});
  console_stars("End of backup");
  log_stars("End of backup\n");
  DV_HWT_Draw_Update_Layout(0);
}

// The Default button.
void factory_default() {
  const u32 answer = DV_DrawYN_And_Wait_For_Button("Set Dalvex to ", "factory default ?");
  const u16 code = static_cast<u16>(answer & 0xFFFF);
  if (code != BUTTON_YES) {
    DV_HWT_Draw_Update_Layout(0);
    return;
  }
  const int language = static_cast<int>(answer >> 16);
  appl_mode = APPL_DEFAULT;
  DV_HWT_Draw_Update_Layout(1);
  console("Reset Dalvex to factory defaults");
  log_stars(SERV_Time_Line("Reset Dalvex to factory defaults at Time: "));
  // The register's files are reset whole or not at all: a default file that is missing or
  // that the script could not unpack whole (its exit status) stops the reset before the
  // printer's logos are cleared, and no end is claimed.
  const char* file = DV_Default_File(dv_screen, fiscal_model(), language);
  const std::string path = def_path + file;
  std::string fault;
  if (*file != 0 && LIB_File_Exist(path.c_str()) == 0)
    fault = "No factory default file " + path;
  else if (run_script(SCRIPT_DEFAULT, {path}) != 0)
    fault = "Reset failed";
  if (!fault.empty()) {
    console(CONSOLE_STARS);
    console(fault);
    console("No reset ");
    console(CONSOLE_STARS);
    log_stars(fault + "\n");
    DV_HWT_Draw_Update_Layout(0);
    return;
  }
  // The printer forgets its stored logos.
  const u8 first[6] = {0x1C, '&', 0, 0, 0, 0}, second[6] = {0x1C, '&', 1, 0, 0, 0};
  PRN_Print_ESCP(first, sizeof first);
  PRN_Print_ESCP(second, sizeof second);
  console("End of reset");
  log_text("End of reset\n");
  DV_HWT_Draw_Update_Layout(0);
}

// The device serial number file of the register (jpos.key): the board number read from the
// subcontroller without its leading zeros (an all-zero number keeps its last one), then a 0
// byte. The file is replaced whole, so that a cut leaves the old number or the new one; when
// the board does not answer or the file cannot be written the old file stays and no end is
// claimed.
void write_serial_file() {
  char number[MACHINE_NUMBER_SIZE + 1];
  if (PSBC_GetMaschineNumber(number, 1) == 0) {
    console("Time Out");
    return;
  }
  const char* digits = number;
  while (digits[0] == '0' && digits[1] != 0) ++digits;
  const u32 size = static_cast<u32>(std::strlen(digits) + 1);
  if (LIB_OverWrite_File(reinterpret_cast<const u8*>(digits), size,
                         (ymt_path + "jpos.key").c_str()) != size) {
    console("File Write Error");
    return;
  }
  console_stars("End of write");
}

// The board's own number and type written again into the header of its program: the first
// flash sector of the program read and written back with them (and the header's check made
// anew); then the serial number file. The whole sector is written on every board, since a
// write that starts a sector erases all of it: a shorter piece would wipe the program behind
// it. Nothing is written back unless the board gave its number and the whole sector.
void write_board_number() {
  char number[MACHINE_NUMBER_SIZE + 1];
  const bool answered = PSBC_GetMaschineNumber(number, 1) != 0;
  const int type = PSBC_GetMaschineType(1);
  const std::string board_line = std::string("Write Boardnumber ") + number + " to subcontroller";
  const std::string type_line = "Write Maschinetype " + std::to_string(type) + " to subcontroller";
  console(board_line);
  console(type_line);
  log_text(LOG_STARS);
  log_text(SERV_Time_Line((board_line + " at Time: ").c_str()));
  log_text(type_line + "\n");
  log_text(LOG_STARS);
  std::unique_ptr<u8[]> sector = DV_Malloc(UPDATE_IMAGE_MAX);
  if (sector && answered && PSBC_Get_Info_Cash_Register() != 0 &&
      PSBC_RD_Prog_Part(sector.get(), 0, FLASH_BLOCK) != 0)
    PSBC_WriteData(sector.get(), PROGRAM_AREA, 0, FLASH_BLOCK, 1, PSBC_PIECE, 1,
                   PSBC_Program_Form());
  sector.reset();
  SERV_Check_Communication();
  write_serial_file();
}

}  // namespace

int DV_Update(int) {
  DSC_Forget();  // the menu opens with an empty console
  DV_HWT_Draw_Update_Layout(0);
  bool medium = false, medium_update = false;
  std::string medium_folder, medium_text;
  int checked_second = -1;
  for (;;) {
    if (DV_PowerFail_Status() != 0) return 0;
    appl_mode = APPL_UPDATE_MENU;
    if ((dv_fm_version & FM_TYPE_RECOVERY) != 0) {
      u8 t[RTC_SIZE];
      HAL_RTC_Get_TimeDate(t);
      if (t[0] != checked_second) {
        checked_second = t[0];
        const int recover = PSBC_GetFM_Recover();
        if (recover != dv_fm_recover) {
          dv_fm_recover = recover;
          DV_HWT_Draw_Update_Layout(0);
          medium = false;
        }
      }
    }
    SERV_Check_Communication();
    const bool found = SERV_Check_USB_Stick_Connect();
    if (found && (!medium || src_path != medium_folder)) {
      medium = true;
      medium_folder = src_path;
      const char* text = external_sd(src_path) ? "SD-Card mounted" : "USB-stick mounted";
      DV_HWT_Draw_Update_Layout(1);
      media_line(text);
      wait_serving(MEDIUM_SHOWN_MS);
      char container[PATH_MAX_TEXT];
      medium_update = container_in(medium_folder, container, sizeof container);
      DV_HWT_Draw_Update_Layout(0);
      medium_text = std::string(text) + (medium_update ? " - update available" : "");
      media_line(medium_text);
    } else if (!found && medium) {
      medium = medium_update = false;
      medium_text.clear();
      media_line(medium_text);
    }
    const u16 code = DV_CheckMouse(butt_upd, BUTT_UPD_COUNT);
    switch (code) {
      case BUTTON_ESC:
        SERV_Init_Dalvex_Hardware(0, 0);
        return 0;
      case BUTTON_SHUTDOWN:
      case INPUT_POWER_FAIL:
        return 0;
      case BUTTON_UPD_UPDATE:
        if (update(medium_update) != 0) return 1;
        media_line(medium_text);
        break;
      case BUTTON_UPD_BACKUP:
        backup();
        media_line(medium_text);
        break;
      case BUTTON_UPD_DEFAULT:
        factory_default();
        media_line(medium_text);
        break;
      case UPDATE_CODE_BOARD_NUMBER:
        write_board_number();
        break;
      case UPDATE_CODE_SERIAL_FILE:
        write_serial_file();
        break;
      case UPDATE_CODE_EMPTY_DOWNLOAD:
        // Only the named download folder's files; nothing when it is missing or unnamed.
        show_command("rm " + dwl_path + "*");
        DV_Delete_Folder_Files(dwl_path);
        break;
      case INPUT_GO_ON:
        break;
      default:
        HAL_Wait_mSec(1);
    }
  }
}

}  // namespace dvs
