// The update menu of the service centre run for real: dv_service with the board simulator,
// touches by touchsim, and the terminal's scripts as their PC stand-ins from
// sim/root/home/root. An update from the USB stick with a container holding every key; a
// program of the subcontroller's own version is not written; one table of the refusals,
// each leaving the register's files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file below `folder` with its content.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).string()] = ReadFileText(e.path());
  return files;
}

// Places of the screens (1024 x 600, uncalibrated panel): the service centre's Update and
// Shutdown, the update menu's Update and ESC.
constexpr ScreenPoint CENTRE_UPDATE{549, 180}, CENTRE_SHUTDOWN{149, 480};
constexpr ScreenPoint MENU_UPDATE{699, 280}, MENU_BACKUP{699, 380}, MENU_DEFAULT{699, 480},
    MENU_ESC{949, 40};
// The language dialog: language i at (599, 118 + 50 i), Yes and No.
constexpr ScreenPoint DIALOG_YES{157, 480}, DIALOG_NO{355, 480};
ScreenPoint language(int i) {
  return {599, 118 + 50 * i};
}

class ServiceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(root_ / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    for (const char* f : {"/home/root/download", "/home/root/backup", "/home/root/bin",
                          "/sys/class/gpio", "/sys/block/mmcblk0", "/dev/input"})
      fs::create_directories(root_ / f);
    fs::create_directories(root_.sd());
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    // The test holds the touch pipe open, so that touches wait there for the program.
    hold_ = ::open((root_ / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(hold_, 0);
    const fs::path scripts = fs::path(JPOS_SOURCE_DIR) / "sim/root/home/root";
    for (const auto& e : fs::directory_iterator(scripts))
      fs::copy_file(e.path(), root_ / ("/home/root/" + e.path().filename().string()));
    board_.emplace(root_, "boardsim");
    ASSERT_TRUE(BoardReady(90000)) << board_->Log();
  }
  void TearDown() override {
    if (hold_ >= 0) ::close(hold_);
  }

  void Stick() {
    fs::create_directories(root_ / "/sys/block/sda");
    fs::create_directories(root_ / "/media/sda1");
  }
  // A gzip'd tar at the terminal path `at` holding `files` (names with folders below the
  // update work folder), made by tar from a staging folder.
  // The members stand in the order of `files`, then the links of links_ (name, target).
  void Container(const std::string& at, const Files& files) {
    const fs::path stage = root_ / "/stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    std::vector<std::string> args = {"/usr/bin/tar", "-czf", (root_ / at).string(), "-C",
                                     stage.string()};
    for (const auto& [name, content] : files) {
      WriteFileText(stage / name, content);
      args.push_back(name);
    }
    for (const auto& [name, mode] : modes_) fs::permissions(stage / name, mode);
    for (const auto& [name, target] : links_) {
      fs::create_directories((stage / name).parent_path());
      fs::create_symlink(target, stage / name);
      args.push_back(name);
    }
    fs::create_directories((root_ / at).parent_path());
    int status = -1;
    RunTool(args, status);
    ASSERT_EQ(status, 0);
  }
  // Whether the update menu's screen comes to show `text` (the console's font: dots one
  // pixel wide and two tall).
  bool Shows(const std::string& text) {
    return WaitFor(
        [&] {
          const std::vector<std::uint32_t> shot = FbShot(root_, 1024, 600);
          return !shot.empty() && FindText(shot, 1024, text, 1, 2).x >= 0;
        },
        60000);
  }
  // A subcontroller image made by tests/service/sbc_images.py.
  std::string Image(std::vector<std::string> args) {
    const std::string out = (root_ / "/image.bin").string();
    args.insert(args.begin() + 1, out);
    args.insert(args.begin(), std::string(JPOS_SOURCE_DIR) + "/tests/service/sbc_images.py");
    args.insert(args.begin(), "/usr/bin/python3");
    int status = -1;
    RunTool(args, status);
    EXPECT_EQ(status, 0);
    return ReadFileText(out);
  }
  // The service centre, Update and the menu's Update; then, once `line` is printed, ESC and
  // Shutdown unless the update ended the program. Its exit code.
  // With `shown`, the menu must come to show that text before it is left.
  int RunUpdate(const std::string& line, bool ends = false, const std::string& shown = "") {
    Program service(root_, "dv_service");
    TouchAt(root_, {CENTRE_UPDATE, MENU_UPDATE}, 90000);
    if (!ends) {
      EXPECT_TRUE(WaitFor([&] { return TextHas(service.Output(), line); }, 60000)) << service.Log();
      if (!shown.empty()) {
        EXPECT_TRUE(Shows(shown)) << shown;
      }
      TouchAt(root_, {MENU_ESC, CENTRE_SHUTDOWN}, 90000);
    }
    const int code = service.Wait(120000);
    log_ = service.Output();
    if (ends) {
      EXPECT_TRUE(TextHas(log_, line)) << log_;
    }
    return code;
  }
  // The service centre and the touches `menu` in the update menu; then ESC and Shutdown.
  // Its exit code.
  int RunMenu(std::vector<ScreenPoint> menu) {
    Program service(root_, "dv_service");
    menu.insert(menu.begin(), CENTRE_UPDATE);
    menu.insert(menu.end(), {MENU_ESC, CENTRE_SHUTDOWN});
    TouchAt(root_, menu, 60000);
    const int code = service.Wait(120000);
    log_ = service.Output();
    return code;
  }
  std::string UpdateLog() { return ReadFileText(root_ / "/home/root/update_log.txt"); }

  UtcTimeZone utc_;
  TempRoot root_;
  int hold_ = -1;
  std::optional<Program> board_;
  std::vector<std::pair<std::string, fs::perms>> modes_;
  std::vector<std::pair<std::string, std::string>> links_;
  std::string log_;
};

TEST_F(ServiceUpdate, FromTheStickEveryKeyInItsPlaceThenRestart) {
  Stick();
  WriteFileText(root_.sd() / "jpos10", "old program");
  WriteFileText(root_.sd() / "jpos.jap", "memory");
  WriteFileText(root_ / "/home/root/download/left.txt", "left over");
  WriteFileText(root_ / "/home/root/backup/old.tar.gz", "older backup");
  const std::string prog = Image({"prog16", "0x10000"});
  const std::string font = Image({"font"});
  const std::string logo = Image({"logo", "2000"});
  modes_ = {
      {"extra/notes.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}};
  Container("/media/sda1/update.dvu", {{"dv_update.ini",
                                        "; every key\r\n"
                                        "MASCHINE_TYPE=dalvex10\r\n"
                                        "SCMD1=echo scmd >scmd.mark\r\n"
                                        "UBOOT_FILE=/home/root/update/u-boot.img\r\n"
                                        "KERNEL_DTB_FILE=/home/root/update/board.dtb\r\n"
                                        "KERNEL_FILE=/home/root/update/uImage\r\n"
                                        "YMT_DEST=/media/mmcblk0p1/\r\n"
                                        "YMT_SOURCE=ymt/\r\n"
                                        "YMT_PROG=jpos_arm\r\n"
                                        "YMT_PRG1=jpos.txt\r\n"
                                        "YMT_PRG2=jpos.ini\r\n"
                                        "SYSTEM_DEST=/home/root/bin/\r\n"
                                        "SYSTEM_SOURCE=sys/\r\n"
                                        "SYS1=tool.sh\r\n"
                                        "TABLE_DEST=/media/mmcblk0p1/\r\n"
                                        "TABLE_SOURCE=maps/\r\n"
                                        "TABLE1=jmap1.bmp\r\n"
                                        "COPY1=extra/notes.txt /home/root/\r\n"
                                        "SBC_BOOT=sbc/boot.bin\r\n"
                                        "SBC_PROG=sbc/prog.bin\r\n"
                                        "SBC_LOGO=sbc/logo.bin\r\n"
                                        "SBC_FONT=sbc/font.bin\r\n"
                                        "ECMD1=echo ecmd >ecmd.mark\r\n"
                                        "DO_RESTART=1\r\n"},
                                       {"ymt/jpos_arm", "new program"},
                                       {"ymt/jpos.txt", "texts"},
                                       {"ymt/jpos.ini", "settings"},
                                       {"sys/tool.sh", "#!/bin/sh\n"},
                                       {"maps/jmap1.bmp", "map"},
                                       {"extra/notes.txt", "notes"},
                                       {"sbc/boot.bin", "boot block"},
                                       {"sbc/prog.bin", prog},
                                       {"sbc/logo.bin", logo},
                                       {"sbc/font.bin", font}});

  EXPECT_EQ(RunUpdate("Do automatic Restart", true), 88);
  EXPECT_TRUE(TextHas(log_, "exit code is 88")) << log_;
  // The files, the program under its register name; modes 755 and 644, a free copy keeps its
  // own.
  struct Landed {
    const char* path;
    std::string content;
    unsigned mode;
  } const landed[] = {{"/media/mmcblk0p1/jpos10", "new program", 0755},
                      {"/media/mmcblk0p1/jpos.txt", "texts", 0644},
                      {"/media/mmcblk0p1/jpos.ini", "settings", 0644},
                      {"/home/root/bin/tool.sh", "#!/bin/sh\n", 0755},
                      {"/media/mmcblk0p1/jmap1.bmp", "map", 0644},
                      {"/home/root/notes.txt", "notes", 0640},
                      {"/home/root/font/font.bin", font, 0644}};
  for (const Landed& l : landed) {
    SCOPED_TRACE(l.path);
    EXPECT_EQ(ReadFileText(root_ / l.path), l.content);
    EXPECT_EQ(mode_of(root_ / l.path), l.mode);
  }
  EXPECT_FALSE(fs::exists(root_.sd() / "jpos_arm"));
  EXPECT_EQ(ReadFileText(root_ / "/home/root/scmd.mark"), "scmd\n");
  EXPECT_EQ(ReadFileText(root_ / "/home/root/ecmd.mark"), "ecmd\n");
  // The device tree only on mainboard 8.
  EXPECT_EQ(ReadFileText(root_ / "/sim/mtd.log"),
            "UBOOT /home/root/update/u-boot.img\nKERNEL /home/root/update/uImage\n");
  // The newer program (version 0x31 over the board's 0x22) runs on the board.
  const std::string flash = ReadFileText(root_ / "/sim/flash17.bin");
  ASSERT_GT(flash.size(), 0x10000u);
  EXPECT_EQ(flash.substr(0x800, 0x1000), prog.substr(0x800, 0x1000));
  EXPECT_EQ(static_cast<unsigned char>(flash[0x70E]), 0x31);
  EXPECT_EQ(flash.substr(0xF0000, 0x8000), font);
  // The backup of the register's folder replaced the older one; the download folder empty.
  EXPECT_FALSE(fs::exists(root_ / "/home/root/backup/old.tar.gz"));
  EXPECT_TRUE(fs::exists(root_ / "/home/root/backup/ymt_backup.tar.gz"));
  EXPECT_TRUE(fs::is_empty(root_ / "/home/root/download"));
  EXPECT_TRUE(fs::exists(root_ / "/media/sda1/update.dvu"));

  // The log holds the steps in their order.
  const std::string log = UpdateLog();
  const std::vector<std::string> steps = {
      "Update Dalvex at Time: ",
      "cmd: cd /home/root/; ./dv_update_unpack.sh /media/sda1/update.dvu\n",
      "scmd: echo scmd >scmd.mark\n",
      "u-boot: /home/root/update/u-boot.img\n",
      "kernel: /home/root/update/uImage\n",
      "cmd: cp -p /home/root/update/ymt/jpos_arm /media/mmcblk0p1/jpos10\n",
      "cmd: chmod 755 /media/mmcblk0p1/jpos10\n",
      "cmd: cp -p /home/root/update/ymt/jpos.txt /media/mmcblk0p1/jpos.txt\n",
      "cmd: chmod 644 /media/mmcblk0p1/jpos.txt\n",
      "cmd: cp -p /home/root/update/ymt/jpos.ini /media/mmcblk0p1/jpos.ini\n",
      "cmd: cp -p /home/root/update/sys/tool.sh /home/root/bin/tool.sh\n",
      "cmd: chmod 755 /home/root/bin/tool.sh\n",
      "cmd: cp -p /home/root/update/maps/jmap1.bmp /media/mmcblk0p1/jmap1.bmp\n",
      "copy: extra/notes.txt /home/root/\n",
      "boot: sbc/boot.bin\n",
      "prog: sbc/prog.bin\n",
      "logo: sbc/logo.bin\n",
      "font: sbc/font.bin\n",
      "ecmd: echo ecmd >ecmd.mark\n",
      "cmd: cd /home/root/backup ; rm *\n",
      "cmd: cd /home/root/ ; ./dv_backup.sh\n",
      "End of update\n",
      "cmd: cd /home/root/download ; rm *\n",
      "Do automatic Restart\n"};
  std::size_t at = 0;
  for (const std::string& s : steps) {
    const std::size_t found = log.find(s, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << s << "\n" << log;
    at = found + s.size();
  }
  EXPECT_FALSE(TextHas(log, "kernel_dtb"));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\*{40}\nUpdate Dalvex at Time: \d+:\d+:\d+ )"
                                                R"(on Date: \d+-\d+-20\d\d\n\*{40}\n)")))
      << log;
}

TEST_F(ServiceUpdate, AProgramOfTheBoardsOwnVersionIsNotWritten) {
  std::string prog = Image({"prog16", "0x10000"});
  prog[0x70E] = 0x22;  // the fresh board's version
  Container(
      "/home/root/download/same.dvu",
      {{"dv_update.ini", "MASCHINE_TYPE=dalvex_all\nSBC_PROG=prog.bin\n"}, {"prog.bin", prog}});
  // The end stays on the menu drawn after it.
  EXPECT_EQ(RunUpdate("End of update", false, "End of update"), 77);
  EXPECT_FALSE(TextHas(ReadFileText(root_ / "/sim/board.log"), "XW")) << log_;
  EXPECT_FALSE(TextHas(UpdateLog(), "prog: ")) << UpdateLog();
  EXPECT_FALSE(TextHas(log_, "Update program subcontroller")) << log_;
  EXPECT_TRUE(fs::is_empty(root_ / "/home/root/download"));
}

// Each refusal prints its console line and changes none of the register's files.
TEST_F(ServiceUpdate, RefusalsLeaveTheFilesAsTheyWere) {
  const Files applies = {
      {"dv_update.ini",
       "MASCHINE_TYPE=dalvex8\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=\n"
       "YMT_PROG=jpos\nSYSTEM_DEST=/home/root/bin/\nSYSTEM_SOURCE=\nSYS1=jpos\n"},
      {"jpos", "new program"}};
  struct Row {
    const char* name;
    std::vector<std::string> containers;  // terminal paths
    Files files;
    bool internal_sd;
    const char* line;
  };
  Files no_ini = applies;
  no_ini.erase(no_ini.begin());
  Files for_ten = applies;
  for_ten[0].second.replace(for_ten[0].second.find("dalvex8"), 7, "dalvex10");
  const Row rows[] = {
      {"TwoContainers",
       {"/media/sda1/a.dvu", "/media/sda1/b.dvu"},
       for_ten,
       true,
       "No update available"},
      {"NoContainer", {}, for_ten, true, "No update available"},
      {"NoInternalSdCard", {"/media/sda1/a.dvu"}, for_ten, false, "No internal SD-card available"},
      {"NoIniFile", {"/media/sda1/a.dvu"}, no_ini, true, "No update.ini available"},
      {"ForAnotherScreenClass",
       {"/home/root/download/a.dvu"},
       applies,
       true,
       "Wrong update-container"},
      {"BrokenContainer", {"/media/sda1/a.dvu"}, {}, true, "No update.ini available"},
  };
  Stick();
  WriteFileText(root_.sd() / "jpos10", "old program");
  WriteFileText(root_.sd() / "jpos", "old");
  const auto before = tree(root_.sd());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(root_ / "/media/sda1");
    fs::create_directories(root_ / "/media/sda1");
    if (r.internal_sd)
      fs::create_directories(root_ / "/sys/block/mmcblk0");
    else
      fs::remove_all(root_ / "/sys/block/mmcblk0");
    for (const std::string& c : r.containers) {
      if (r.files.empty())
        WriteFileText(root_ / c, "no tar at all");
      else
        Container(c, r.files);
    }
    EXPECT_EQ(RunUpdate(r.line, false, r.line), 77);
    EXPECT_EQ(tree(root_.sd()), before);
    EXPECT_TRUE(fs::is_empty(root_ / "/home/root/bin"));
    EXPECT_TRUE(fs::is_empty(root_ / "/home/root/download"));
    EXPECT_FALSE(TextHas(log_, "End of update")) << log_;
  }
}

// Containers that cannot be applied whole: cut, damaged, naming a file that is not in them,
// holding a link where a file should be, or naming paths that leave the update or the root.
// Each is refused before any step: the program that runs stays, nothing else of the terminal
// changes, no restart is asked for, and the reason stands on the menu and in the log. A copy
// that fails on the way ends the update there. One container a case, each on a terminal of
// its own.
const char* const REFUSED_CONTAINERS[] = {
    "CutInHalf",         "OneByteChanged", "HeaderWithoutData",        "ProgramMissing",
    "ProgramIsALink",    "FolderIsALink",  "DestinationLeavesTheRoot", "CopyLeavesTheRoot",
    "SourceLeavesTheUpdate", "CopyFails"};

class ServiceUpdateRefusals : public ServiceUpdate, public ::testing::WithParamInterface<int> {};

TEST_P(ServiceUpdateRefusals, ContainersThatCannotBeAppliedWholeAreRefused) {
  const std::string out = root_.path().filename().string() + "-out";
  const fs::path outside = root_.path().parent_path() / out;
  fs::create_directories(outside);
  WriteFileText(outside / "secret.txt", "a file outside the container");
  WriteFileText(root_ / "/home/root/keep.txt", "a file of the terminal");
  // An incompressible program, so that a cut container ends inside it.
  std::string big(1 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string ini =
      "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=ymt/\nYMT_PROG=jpos_arm\n"
      "DO_RESTART=1\n";
  const Files whole = {{"dv_update.ini", ini}, {"ymt/jpos_arm", big}};
  struct Row {
    const char* name;
    Files files;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::function<void(const fs::path&)> spoil;              // of the container made
    std::string reason;
  };
  const auto cut = [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); };
  const auto flip = [](const fs::path& p) {
    std::string bytes = ReadFileText(p);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    WriteFileText(p, bytes);
  };
  // The program's header says 8 GiB less a byte, and no data follows.
  const auto huge = [&](const fs::path& p) {
    int status = -1;
    RunTool({"/usr/bin/python3", "-c",
             "import io, sys, tarfile, gzip\n"
             "b = io.BytesIO()\n"
             "t = tarfile.open(fileobj=b, mode='w', format=tarfile.USTAR_FORMAT)\n"
             "i = tarfile.TarInfo('dv_update.ini'); d = sys.argv[2].encode(); i.size = len(d)\n"
             "t.addfile(i, io.BytesIO(d))\n"
             "h = tarfile.TarInfo('ymt/jpos_arm'); h.size = 8 * 2**30 - 1\n"
             "b.write(h.tobuf(format=tarfile.USTAR_FORMAT))\n"
             "open(sys.argv[1], 'wb').write(gzip.compress(b.getvalue()))\n",
             p.string(), ini},
            status);
    ASSERT_EQ(status, 0);
  };
  Files no_program = whole;
  no_program.pop_back();
  Files escapes = whole;
  escapes[0].second = "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/../" + out +
                      "/\nYMT_SOURCE=ymt/\nYMT_PROG=jpos_arm\nDO_RESTART=1\n";
  Files copy_escapes = {{"dv_update.ini", "MASCHINE_TYPE=dalvex_all\nCOPY1=ymt/jpos_arm /../" +
                                              out + "/\nDO_RESTART=1\n"},
                        {"ymt/jpos_arm", "new program"}};
  Files from_outside = whole;
  from_outside[0].second =
      "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=../\nYMT_PROG=keep.txt\n";
  Files no_folder = whole;
  no_folder[0].second =
      "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/media/nothere/\nYMT_SOURCE=ymt/\nYMT_PROG=jpos_arm\n"
      "DO_RESTART=1\n";
  const Row rows[] = {
      {"CutInHalf", whole, {}, cut, "Unpack of update failed"},
      {"OneByteChanged", whole, {}, flip, "Unpack of update failed"},
      {"HeaderWithoutData", {}, {}, huge, "Unpack of update failed"},
      {"ProgramMissing", no_program, {}, {}, "Missing in update: ymt/jpos_arm"},
      {"ProgramIsALink",
       no_program,
       {{"ymt/jpos_arm", (outside / "secret.txt").string()}},
       {},
       "No regular file in update: ymt/jpos_arm"},
      {"FolderIsALink",
       {{"dv_update.ini",
         "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=ymt/\n"
         "YMT_PROG=secret.txt\n"}},
       {{"ymt", outside.string()}},
       {},
       "No regular file in update: ymt/secret.txt"},
      {"DestinationLeavesTheRoot", escapes, {}, {}, "Path leaves root: /../" + out + "/"},
      {"CopyLeavesTheRoot", copy_escapes, {}, {}, "Path leaves root: /../" + out + "/"},
      {"SourceLeavesTheUpdate", from_outside, {}, {}, "Path leaves update: ../keep.txt"},
      {"CopyFails", no_folder, {}, {}, "Copy failed: /media/nothere/jpos10"},
  };
  Stick();
  WriteFileText(root_.sd() / "jpos10", "old program");
  fs::permissions(root_.sd() / "jpos10", fs::perms(0755));
  const auto before = tree(root_.sd());
  static_assert(std::size(REFUSED_CONTAINERS) == sizeof rows / sizeof rows[0]);
  {
    const Row& r = rows[GetParam()];
    ASSERT_STREQ(r.name, REFUSED_CONTAINERS[GetParam()]);
    fs::remove_all(root_ / "/media/sda1");
    fs::remove(root_ / "/home/root/update_log.txt");
    links_ = r.links;
    const std::string at = "/media/sda1/update.dvu";
    if (!r.files.empty()) Container(at, r.files);
    if (r.spoil) {
      fs::create_directories(root_ / "/media/sda1");
      r.spoil(root_ / at);
    }
    EXPECT_EQ(RunUpdate(r.reason, false, r.reason.substr(0, 40)), 77);
    EXPECT_EQ(tree(root_.sd()), before);
    EXPECT_EQ(mode_of(root_.sd() / "jpos10"), 0755u);
    EXPECT_FALSE(fs::exists(outside / "jpos10"));
    EXPECT_FALSE(fs::exists(outside / "jpos_arm"));
    EXPECT_FALSE(TextHas(log_, "End of update")) << log_;
    EXPECT_TRUE(TextHas(UpdateLog(), r.reason + "\n")) << UpdateLog();
    EXPECT_FALSE(TextHas(UpdateLog(), "End of update")) << UpdateLog();
  }
  links_.clear();
  fs::remove_all(outside);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ServiceUpdateRefusals,
    ::testing::Range(0, static_cast<int>(std::size(REFUSED_CONTAINERS))),
    [](const ::testing::TestParamInfo<int>& p) { return std::string(REFUSED_CONTAINERS[p.param]); });

// A copy cut by a power cut leaves "<target>.new" beside its target; the next update removes
// it, whatever that update holds.
TEST_F(ServiceUpdate, ACutCopyIsRemovedWhenTheNextUpdateStarts) {
  Stick();
  WriteFileText(root_.sd() / "jpos10", "old program");
  Container("/media/sda1/update.dvu",
            {{"dv_update.ini",
              "MASCHINE_TYPE=dalvex10\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=\nYMT_PROG=big\n"},
             {"big", std::string(64 << 20, 'P')}});
  const fs::path stale = root_.sd() / "jpos10.new";
  {
    Program service(root_, "dv_service", {}, true);
    TouchAt(root_, {CENTRE_UPDATE, MENU_UPDATE}, 90000);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(stale); }, 120000)) << service.Log();
    service.SignalGroup(SIGKILL);
    service.Wait(90000);
  }
  ASSERT_TRUE(fs::exists(stale));
  EXPECT_EQ(ReadFileText(root_.sd() / "jpos10"), "old program");
  Container("/media/sda1/update.dvu", {{"dv_update.ini", "MASCHINE_TYPE=dalvex10\n"}});
  EXPECT_EQ(RunUpdate("End of update"), 77);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(ReadFileText(root_.sd() / "jpos10"), "old program");
  EXPECT_TRUE(TextHas(UpdateLog(), "cmd: rm /media/mmcblk0p1/jpos10.new\n")) << UpdateLog();
}

// A container's name is one argument of the unpack script, never shell text; the folders
// that are emptied are the named ones only: without the download and backup folders nothing
// else is deleted.
TEST_F(ServiceUpdate, ACraftedNameRunsNothingAndMissingFoldersDeleteNothing) {
  Stick();
  fs::remove_all(root_ / "/home/root/download");
  fs::remove_all(root_ / "/home/root/backup");
  WriteFileText(root_ / "/home/root/keep.txt", "kept");
  Container("/media/sda1/a; touch hacked; b $(touch hacked2).dvu",
            {{"dv_update.ini",
              "MASCHINE_TYPE=dalvex_all\nYMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=\nYMT_PROG=j\n"},
             {"j", "new program"}});
  EXPECT_EQ(RunUpdate("End of update"), 77);
  EXPECT_EQ(ReadFileText(root_.sd() / "jpos10"), "new program");
  EXPECT_FALSE(fs::exists(root_ / "/home/root/hacked"));
  EXPECT_FALSE(fs::exists(root_ / "/home/root/hacked2"));
  EXPECT_EQ(ReadFileText(root_ / "/home/root/keep.txt"), "kept");
  EXPECT_TRUE(fs::exists(root_ / "/home/root/dv_backup.sh"));
}

// The system backup onto the stick: a dated gzip'd tar that holds the register's memory;
// without a stick nothing is written.
TEST_F(ServiceUpdate, BackupOntoTheStick) {
  WriteFileText(root_.sd() / "jpos.jap", "memory");
  EXPECT_EQ(RunMenu({MENU_BACKUP}), 77);
  EXPECT_TRUE(TextHas(log_, "No USB-stick available")) << log_;
  EXPECT_FALSE(fs::exists(root_ / "/home/root/update_log.txt"));

  Stick();
  EXPECT_EQ(RunMenu({MENU_BACKUP}), 77);
  EXPECT_TRUE(TextHas(log_, "End of backup")) << log_;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "/media/sda1"))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(names[0], std::regex(R"(dv_backup-\d+-\d+-20\d\d_\d+-\d+-\d+\.dvb)")))
      << names[0];
  int status = -1;
  const std::string listing =
      RunTool({"/usr/bin/tar", "-tzf", (root_ / "/media/sda1" / names[0]).string()}, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(TextHas(listing, "media/mmcblk0p1/jpos.jap\n")) << listing;
  const std::string log = UpdateLog();
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\*{40}\nMake system backup to USB-Stick at Time: \d+:\d+:\d+ on )"
                      R"(Date: \d+-\d+-20\d\d\n\*{40}\n)")))
      << log;
  EXPECT_TRUE(TextHas(log, "cmd: cd /home/root/ ; ./dv_sysbackup_usb.sh " + names[0] + "\n")) << log;
  EXPECT_TRUE(TextHas(log, "End of backup\n")) << log;
}

// The factory default of the 10-inch screen by language: the chosen file unpacked into the
// register's folder and the printer's stored logos cleared ("LE"); No changes nothing.
TEST_F(ServiceUpdate, FactoryDefaultByLanguage) {
  struct Row {
    const char* name;
    std::vector<ScreenPoint> dialog;
    const char* memory;  // jpos.jap afterwards
  } const rows[] = {
      {"EnglishAtFirst", {DIALOG_YES}, "english"},
      {"German", {language(1), DIALOG_YES}, "german"},
      {"No", {language(2), DIALOG_NO}, "as it was"},
  };
  for (const auto& [file, memory] : {std::pair{"dalvex10gb.dvz", "english"},
                                     {"dalvex10d.dvz", "german"},
                                     {"dalvex10e.dvz", "spanish"}})
    Container(std::string("/home/root/default_dv10/") + file, {{"jpos.jap", memory}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteFileText(root_.sd() / "jpos.jap", "as it was");
    fs::remove(root_ / "/sim/board.log");
    std::vector<ScreenPoint> touches = {MENU_DEFAULT};
    touches.insert(touches.end(), r.dialog.begin(), r.dialog.end());
    EXPECT_EQ(RunMenu(touches), 77);
    EXPECT_EQ(ReadFileText(root_.sd() / "jpos.jap"), r.memory);
    const std::string board_log = ReadFileText(root_ / "/sim/board.log");
    const bool yes = r.dialog.back().x == DIALOG_YES.x;
    EXPECT_EQ(TextHas(board_log, "LE 6 1C2600\n") && TextHas(board_log, "LE 6 1C2601\n"), yes) << board_log;
    EXPECT_EQ(TextHas(log_, "End of reset"), yes) << log_;
  }
  EXPECT_TRUE(TextHas(UpdateLog(), "Reset Dalvex to factory defaults at Time: ")) << UpdateLog();
}

// A factory default that cannot be had whole changes nothing: a default file cut short, or
// none for the chosen language. The register's files stay, the printer keeps its logos, no
// end is claimed, and the reason stands on the menu and in the log.
TEST_F(ServiceUpdate, FactoryDefaultAllOrNothing) {
  std::string big(1 << 20, '\0');
  std::uint32_t x = 777;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string file = "/home/root/default_dv10/dalvex10gb.dvz";
  Container(file, {{"jpos.jap", "english"}, {"jpos.big", big}});
  fs::resize_file(root_ / file, fs::file_size(root_ / file) / 2);
  struct Row {
    const char* name;
    std::vector<ScreenPoint> dialog;
    std::string reason;
  } const rows[] = {
      {"CutShort", {DIALOG_YES}, "Reset failed"},
      {"NoFileForTheLanguage",
       {language(1), DIALOG_YES},
       "No factory default file /home/root/default_dv10/dalvex10d.dvz"},
  };
  WriteFileText(root_.sd() / "jpos.jap", "as it was");
  const auto before = tree(root_.sd());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(root_ / "/sim/board.log");
    fs::remove(root_ / "/home/root/update_log.txt");
    Program service(root_, "dv_service");
    std::vector<ScreenPoint> touches = {CENTRE_UPDATE, MENU_DEFAULT};
    touches.insert(touches.end(), r.dialog.begin(), r.dialog.end());
    TouchAt(root_, touches, 90000);
    EXPECT_TRUE(WaitFor([&] { return TextHas(service.Output(), r.reason); }, 60000))
        << service.Log();
    EXPECT_TRUE(Shows(r.reason.substr(0, 40)));
    TouchAt(root_, {MENU_ESC, CENTRE_SHUTDOWN}, 90000);
    EXPECT_EQ(service.Wait(120000), 77);
    EXPECT_EQ(tree(root_.sd()), before);
    EXPECT_FALSE(TextHas(service.Output(), "End of reset")) << service.Output();
    EXPECT_FALSE(TextHas(ReadFileText(root_ / "/sim/board.log"), "LE ")) << r.name;
    EXPECT_TRUE(TextHas(UpdateLog(), r.reason + "\n")) << UpdateLog();
  }
}

// Cuts: the program and the scripts it started are killed (SIGKILL, as a power cut) after
// each step the log shows, while the 64 MiB register program is copied and while the
// subcontroller's program goes out piece by piece. After every cut each target is its old
// file or its new one; the board keeps its flash across its own restart; Update run again
// from the container still on the stick ends as an uncut run. The steps are cut in runs of
// a few in a row, each run of cuts on a terminal of its own, so that they go side by side.
struct CutSteps {
  const char* name;
  std::vector<std::string> steps;  // in the order of the update; "" the program's pieces
};

// Named by its name alone, so that the test's name stays the same from run to run.
void PrintTo(const CutSteps& c, std::ostream* out) {
  *out << c.name;
}

class ServiceUpdateCuts : public ServiceUpdate, public ::testing::WithParamInterface<CutSteps> {};

TEST_P(ServiceUpdateCuts, CutAfterEachStepLeavesOldOrNewFilesAndTheNextRunEndsTheUpdate) {
  Stick();
  const std::string big = "new program " + std::string(64 << 20, 'P');
  const std::string prog = Image({"prog16", "0x10000"});
  struct Target {
    const char* path;
    std::string old_content, new_content;
  } const targets[] = {{"/media/mmcblk0p1/jpos10", "old program", big},
                       {"/media/mmcblk0p1/jpos.txt", "old texts", "texts"},
                       {"/home/root/bin/tool.sh", "old tool", "tool"},
                       {"/media/mmcblk0p1/jmap1.bmp", "old map", "map"},
                       {"/home/root/notes.txt", "old notes", "notes"}};
  for (const Target& t : targets) WriteFileText(root_ / t.path, t.old_content);
  Container("/media/sda1/update.dvu",
            {{"dv_update.ini",
              "MASCHINE_TYPE=dalvex10\n"
              "SCMD1=echo scmd >>scmd.mark\n"
              "UBOOT_FILE=/home/root/update/u-boot.img\n"
              "KERNEL_FILE=/home/root/update/uImage\n"
              "YMT_DEST=/media/mmcblk0p1/\nYMT_SOURCE=ymt/\nYMT_PROG=jpos_arm\nYMT_PRG1=jpos.txt\n"
              "SYSTEM_DEST=/home/root/bin/\nSYSTEM_SOURCE=sys/\nSYS1=tool.sh\n"
              "TABLE_DEST=/media/mmcblk0p1/\nTABLE_SOURCE=maps/\nTABLE1=jmap1.bmp\n"
              "COPY1=extra/notes.txt /home/root/\n"
              "SBC_PROG=sbc/prog.bin\n"
              "ECMD1=echo ecmd >>ecmd.mark\n"
              "DO_RESTART=1\n"},
             {"ymt/jpos_arm", big},
             {"ymt/jpos.txt", "texts"},
             {"sys/tool.sh", "tool"},
             {"maps/jmap1.bmp", "map"},
             {"extra/notes.txt", "notes"},
             {"sbc/prog.bin", prog}});
  const auto whole = [&] {
    for (const Target& t : targets) {
      SCOPED_TRACE(t.path);
      const std::string now = ReadFileText(root_ / t.path);
      EXPECT_TRUE(now == t.old_content || now == t.new_content) << now.size() << " bytes";
    }
  };
  // One run of Update, killed once the log written by this run holds `step`, or (an empty
  // step) once the board has taken ten pieces of a program.
  const auto cut = [&](const std::string& step) {
    const std::size_t log_from = UpdateLog().size();
    const fs::path board_log = root_ / "/sim/board.log";
    const std::size_t board_from = ReadFileText(board_log).size();
    Program service(root_, "dv_service", {}, true);
    TouchAt(root_, {CENTRE_UPDATE, MENU_UPDATE}, 90000);
    const bool seen = WaitFor(
        [&] {
          if (!step.empty()) return UpdateLog().find(step, log_from) != std::string::npos;
          return CountOf(ReadFileText(board_log).substr(board_from), "XW ") >= 10;
        },
        120000);
    EXPECT_TRUE(seen) << step << "\n" << service.Log();
    service.SignalGroup(SIGKILL);
    const int code = service.Wait(90000);
    EXPECT_TRUE(code == -(128 + SIGKILL) || code == 88) << code;
  };
  for (const std::string& step : GetParam().steps) {
    SCOPED_TRACE(step.empty() ? "program pieces" : step);
    if (step.empty()) {
      ASSERT_EQ(BoardControl("slow 20"), "ok");
    }
    cut(step);
    whole();
    if (step.empty()) {
      // The board restarted keeps what it had taken of the program.
      const std::string flash = ReadFileText(root_ / "/sim/flash17.bin");
      EXPECT_EQ(BoardControl("quit"), "ok");
      EXPECT_EQ(board_->Wait(90000), 0);
      board_.emplace(root_, "boardsim");
      ASSERT_TRUE(BoardReady(90000)) << board_->Log();
      EXPECT_EQ(ReadFileText(root_ / "/sim/flash17.bin"), flash);
      EXPECT_NE(flash.substr(0x800, 0x10000 - 0x800), prog.substr(0x800, 0x10000 - 0x800));
    }
  }
  // Run again whole: every file new, the program in the board's flash with its header
  // holding, the download folder empty, a restart asked for.
  EXPECT_EQ(RunUpdate("Do automatic Restart", true), 88);
  for (const Target& t : targets) {
    SCOPED_TRACE(t.path);
    EXPECT_TRUE(ReadFileText(root_ / t.path) == t.new_content);
  }
  EXPECT_EQ(mode_of(root_ / "/media/mmcblk0p1/jpos10"), 0755u);
  const std::string flash = ReadFileText(root_ / "/sim/flash17.bin");
  EXPECT_EQ(flash.substr(0x800, 0x10000 - 0x800), prog.substr(0x800, 0x10000 - 0x800));
  EXPECT_EQ(static_cast<unsigned char>(flash[0x70E]), 0x31);
  int status = -1;
  RunTool({"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/service/sbc_images.py",
           "header16", (root_ / "/sim/flash17.bin").string()},
          status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_empty(root_ / "/home/root/download"));
}

// Every step of an update, in its order, once: the start, the scripts and firmware, the
// copies (the 64 MiB program's begins at its chmod), the board's program (its pieces going
// out to a slow board, then its end), the end commands and the clearing of the folders.
INSTANTIATE_TEST_SUITE_P(
    Steps, ServiceUpdateCuts,
    ::testing::Values(
        CutSteps{"StartScriptsAndFirmware",
                 {"Update Dalvex at Time: ", "./dv_update_unpack.sh", "scmd: ", "u-boot: ",
                  "kernel: "}},
        CutSteps{"Copies",
                 {"cmd: chmod 755 /media/mmcblk0p1/jpos10\n",  // the copy of 64 MiB begins
                  "cmd: chmod 644 /media/mmcblk0p1/jpos.txt\n",
                  "cmd: chmod 755 /home/root/bin/tool.sh\n",
                  "cmd: chmod 644 /media/mmcblk0p1/jmap1.bmp\n"}},
        CutSteps{"BoardProgram", {"copy: ", "", "prog: "}},
        CutSteps{"EndCommands", {"ecmd: ", "cmd: cd /home/root/backup ; rm *\n"}},
        CutSteps{"End",
                 {"cmd: cd /home/root/ ; ./dv_backup.sh\n", "End of update\n",
                  "cmd: cd /home/root/download ; rm *\n"}}),
    [](const ::testing::TestParamInfo<CutSteps>& p) { return std::string(p.param.name); });

}  // namespace
