// Linux layer: the memory files on the SD card and the end of the program.
//
// File formats (must not change): jpos.jap is the 5111-byte AM image, jpos.j00 the
// 10388-byte TM image, jpos.d00 the 8388608-byte data memory; none has framing or header.
// Every save of them goes through the save journal jpos.jnl (save_journal.h), so that a
// power cut leaves either all of a save or none of it. jpos.cold (empty) marks a cold start
// that has not finished: it is made before the first file of a cold start is written and
// removed after the last, so that a start that finds it starts cold again.
#include "app/core/hw_mlinux.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/comm/comm.h"
#include "app/comm/netstate.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/errors.h"
#include "app/core/font.h"
#include "app/core/hold_keep.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/core/picture.h"
#include "app/core/print_keep.h"
#include "app/core/save_journal.h"
#include "app/core/wm.h"
#include "app/devices/ja_link.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/output/keyrecord.h"
#include "app/output/screen.h"
#include "common/file_steps.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

u16 Jpath = 0;

namespace {

int exit_code = 0;
int dfile = -1;  // jpos.d00, open for reading and writing for the whole run

enum class ReadResult { Read, Missing, Failed };

// Reads up to `size` bytes of `path` into `data` (a shorter file leaves the rest as it
// was; `got`, when given, receives the count read). Missing when there is no such file,
// Failed when it exists but cannot be read (an image that exists is never replaced by the
// defaults).
ReadResult read_whole_file(const std::string& path, u8* data, std::size_t size,
                           std::size_t* got = nullptr) {
  const long n = ReadFileStart(path, data, size);
  if (n < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  if (got != nullptr) *got = static_cast<std::size_t>(n);
  return ReadResult::Read;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads the whole data memory from jpos.d00 at absolute offsets; false on a read error.
bool read_data_memory() {
  if (dfile < 0 || MemPtr == nullptr) return false;
  u32 done = 0;
  while (done < DATA_MEM_SIZE) {
    ssize_t n = ::pread(dfile, MemPtr + done, DATA_MEM_SIZE - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // a shorter file leaves the rest as it was
    done += static_cast<u32>(n);
  }
  DataMemoryReplaced();
  return true;
}

// Creates jpos.d00 from a zeroed data memory and reopens it; false when that fails.
bool create_data_file() {
  std::memset(MemPtr, 0, DATA_MEM_SIZE);
  // A parked sale kept with the data memory before goes with it.
  if (!HoldKeepDrop()) return false;
  if (!WriteWholeFile(DataFile("jpos.d00"), MemPtr, DATA_MEM_SIZE)) return false;
  dfile = ::open(DataFile("jpos.d00").c_str(), O_RDWR);
  return dfile >= 0;
}

// The folder of the memory files with a trailing '/', or "" for the working folder.
std::string data_folder() {
  if (Jpath == 2) return {};
  return SdCardFile("");
}

constexpr const char* COLD_MARK = "jpos.cold";

// The end drains the print spooler while the printer takes its jobs: it gives up when the
// printer took nothing for DRAIN_STALLED_MS (paper end, a board gone), and after
// DRAIN_LIMIT_MS in all (a full spooler, 2456 lines, takes about 5 s on the board). What is
// left is printed after the next start when the last save kept it (print_keep.h).
constexpr int DRAIN_STALLED_MS = 3000;
constexpr int DRAIN_LIMIT_MS = 30000;

// The data memory's part of a save: the dirty sectors below the used size of the data memory
// (DataMemSize rounded up to whole sectors; all of them when it is 0 or beyond the memory: AM
// arrives from outside). While a sale is open, a sector the sale has written into is saved as
// it was before the sale (its pre-image, when that holds unsaved bytes), so that the card
// never holds part of a sale.
SaveParts data_parts() {
  SaveParts parts;
  parts.memory = MemPtr;
  const bool sale = SaleOpen();
  if (!sale) DataSaleEnded();
  u32 used = AM_DataMemSize.get();
  u32 count = used == 0 || used > DATA_MEM_SIZE ? SECTOR_COUNT : (used - 1) / SECTOR_SIZE + 1;
  for (u32 s = 0; s < count; ++s) {
    bool unsaved = false;
    const u8* before = sale ? DataSaleFreeSector(s, &unsaved) : nullptr;
    if (before != nullptr ? !unsaved : SecPtr[s] == 0) continue;
    parts.sectors.push_back(s);
    parts.sources.push_back(before != nullptr ? before : MemPtr + s * SECTOR_SIZE);
  }
  return parts;
}

// The network state as it was saved last; none is saved before the start has taken it from
// its file.
std::vector<u8> net_last;
bool net_loaded = false;
bool net_due(const std::vector<u8>& image) {
  return net_loaded && image != net_last;
}
void net_saved(const std::vector<u8>& image) {
  net_last = image;
}

// An image kept beside the memory files and saved in the same step of the save journal:
// `build` makes it as it is now, `due` says whether the save carries it (it differs from the
// one saved last, and the start has taken the file), `saved` is told once it is in place.
struct KeptImage {
  const std::vector<u8>* SaveParts::*part;  // its place in the save
  bool SaveResult::*in_place;               // the part of the result that tells it is saved
  bool with_data_only;  // carried only by a save of the data memory outside a sale
  std::vector<u8> (*build)();
  bool (*due)(const std::vector<u8>& image);
  void (*saved)(const std::vector<u8>& image);
};
// The network state (jpos.net) may go with any save; the lines still waiting for the printer
// (jpos.spl, print_keep.h) and the sale parked with the hold key (jpos.hld, hold_keep.h) go
// only with a save of the data memory outside a sale: the card holds the state after the last
// finished sale, and the lines queued and the sale parked up to then.
constexpr KeptImage KEPT_IMAGES[] = {
    {&SaveParts::net, &SaveResult::net, false, NetStateImage, net_due, net_saved},
    {&SaveParts::spool, &SaveResult::data, true, PrintKeepImage, PrintKeepDue, PrintKeepSaved},
    {&SaveParts::hold, &SaveResult::data, true, HoldKeepImage, HoldKeepDue, HoldKeepSaved},
};
constexpr std::size_t KEPT_IMAGE_COUNT = sizeof KEPT_IMAGES / sizeof KEPT_IMAGES[0];

// Saves `parts` as one step, with each kept image that is due. The flags of the sectors are
// cleared once they are in place and synced (a sector saved from its pre-image stays dirty:
// the sale in it is not saved yet); a data memory that was not saved is reported (error 34
// and a line on the standard output) and its sectors stay dirty, so the next save writes them
// again.
SaveResult save_parts(SaveParts parts) {
  std::vector<u8> images[KEPT_IMAGE_COUNT];
  const bool with_data = parts.memory != nullptr && !SaleOpen();
  for (std::size_t i = 0; i < KEPT_IMAGE_COUNT; ++i) {
    const KeptImage& k = KEPT_IMAGES[i];
    if (parts.*k.part != nullptr || (k.with_data_only && !with_data)) continue;
    images[i] = k.build();
    if (k.due(images[i])) parts.*k.part = &images[i];
  }
  const SaveResult r = JournalSave(dfile, parts);
  for (std::size_t i = 0; i < KEPT_IMAGE_COUNT; ++i) {
    const KeptImage& k = KEPT_IMAGES[i];
    if (r.*k.in_place && parts.*k.part != nullptr) k.saved(*(parts.*k.part));
  }
  if (r.data) {
    for (std::size_t i = 0; i < parts.sectors.size(); ++i) {
      const u32 s = parts.sectors[i];
      if (i < parts.sources.size() && parts.sources[i] != MemPtr + s * SECTOR_SIZE)
        DataSaleFreeSaved(s);
      else
        SecPtr[s] = 0;
    }
  } else if (!parts.sectors.empty()) {
    ErrorNumber.set(ERR_LOGGING);
    std::printf("JPOS.D00 save error\n");
    std::fflush(stdout);
  }
  return r;
}

}  // namespace

void HW_NetStateLoaded(std::vector<u8> image) {
  net_last = std::move(image);
  net_loaded = true;
}

bool SaleOpen() {
  return WM_TransState.get() != 0;
}

std::string SdCardFile(const char* name) {
  return RootedPath(SD_CARD_FOLDER) + name;
}

std::string DataFile(const char* name) {
  return data_folder() + name;
}

int POS_RamSave() {
  if (MemPtr == nullptr || SecPtr == nullptr || dfile < 0) {
    ErrorNumber.set(ERR_LOGGING);
    return 0;
  }
  const SaveResult r = save_parts(data_parts());
  if (!r.net) {
    ErrorNumber.set(ERR_LOGGING);
    return 0;
  }
  return r.data ? 1 : 0;
}

int POS_Application(int mode) {
  int result = 1;
  switch (mode) {
    case 0: {
      u8 image[AM_SIZE];
      std::size_t got = 0;
      ReadResult am = read_whole_file(DataFile("jpos.jap"), image, AM_SIZE, &got);
      if (am == ReadResult::Failed) return 0;
      if (am == ReadResult::Read) {
        LoadAm({image, got});
        result = 1;
      } else {
        if (!WriteWholeFile(DataFile("jpos.jap"), DefApp, AM_SIZE)) {
          std::printf("JPOS.JAP open error \n");
          return 0;
        }
        AM_TermModel.set(DefApp[AM_TermModel.offset]);
        result = 2;
      }
      ReadResult tm = read_whole_file(DataFile("jpos.j00"), TM, TM_SIZE);
      if (tm == ReadResult::Failed) return 0;
      if (tm == ReadResult::Missing && !WriteWholeFile(DataFile("jpos.j00"), DefTxt, TM_SIZE))
        return 0;
      // The record files refuse access while their descriptors do not fit the image.
      CheckRecordFiles();
      break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
      // The data memory and the images of the mode as one save: after a power cut the
      // files hold either the old set or the new one.
      SaveParts parts;
      if (mode <= 2 && MemPtr != nullptr && SecPtr != nullptr && dfile >= 0) parts = data_parts();
      parts.am = mode == 4 ? DefApp : AM;
      if (mode != 2) parts.tm = mode == 4 ? DefTxt : TM;
      SaveResult r = save_parts(parts);
      if (!r.am) {
        std::printf("JPOS.JAP open error \n");
        return 0;
      }
      if (!r.tm || !r.data) return 0;
      if (mode == 2) return 1;
      if (mode == 4) {
        AM_TermModel.set(DefApp[AM_TermModel.offset]);
        result = 2;
      }
      break;
    }
    default:
      return 0;
  }
  POS_Update_2 = 0;
  return result;
}

int SavePending(bool with_am) {
  if (POS_Update == 0 && POS_Update_2 == 0 && !with_am) return 1;
  const int saved = POS_Update_2 != 0 ? POS_Application(1)
                    : with_am         ? POS_Application(2)
                                      : POS_RamSave();
  if (saved != 0 && !SaleOpen()) POS_Update = 0;
  return saved;
}

int HW_HardInit() {
  // 1. The SD-card folder is the working folder. On a PC the folder lies under the root and
  // is made when missing.
  if (Jpath != 2) {
    std::string folder = data_folder();
    if (UnderRoot()) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
    }
    if (::chdir(folder.c_str()) != 0) std::printf("cannot enter %s\n", folder.c_str());
  }
  // 2. The memories start as the factory images (the default keyboard layout is part of
  // DefApp): an image read from its file replaces them, one created from the defaults leaves
  // them so, and the cold start then writes the factory records from the factory settings.
  LoadAm(DefApp);
  std::memcpy(TM, DefTxt, TM_SIZE);

  // 3. A restore from a backup that was stopped is finished or dropped; then what a save
  // left unfinished is completed (a complete journal) or dropped (one cut while it was
  // written) before anything reads the files.
  if (!FinishRestore()) {
    std::printf("JPOS.RESTORE error\n");
    HW_Exit(EXIT_SAVE_FAILED);
  }
  if (!JournalReplay(-1)) {
    std::printf("JPOS.JNL replay error\n");
    HW_Exit(EXIT_SAVE_FAILED);
  }
  // A start is cold when the settings or the data memory are missing, or when a cold start
  // did not finish. The mark is made before the first file of the cold start is written.
  bool cold = !file_exists(DataFile("jpos.jap")) || !file_exists(DataFile("jpos.d00")) ||
              file_exists(DataFile(COLD_MARK));
  if (cold && !WriteWholeFile(DataFile(COLD_MARK), "", 0)) {
    std::printf("JPOS.COLD open error\n");
    HW_Exit(EXIT_SAVE_FAILED);
  }

  // 4. The images. The board's link starts meanwhile on the controller thread (its lines on
  // the standard output): the line that says the memories are loaded follows them, at the
  // end of this start (or before a memory that cannot be loaded ends the program).
  bool said_loaded = false;
  auto say_loaded = [&said_loaded] {
    if (said_loaded) return;
    said_loaded = true;
    JCT_AwaitStart();
    std::printf("POS Application OK\n");
    std::fflush(stdout);
  };
  auto fail = [&say_loaded] {
    say_loaded();
    HW_Exit(EXIT_SAVE_FAILED);
  };
  if (POS_Application(0) == 0) fail();

  // 5. The data memory, its sector flags and the other blocks (network rings, key store).
  if (!DataMemoryAllocate()) fail();

  // 6. The data memory from jpos.d00, or on a cold start a new zeroed one.
  if (dfile >= 0) ::close(dfile);
  dfile = -1;
  if (!cold) {
    dfile = ::open(DataFile("jpos.d00").c_str(), O_RDWR);
    if (dfile < 0 || !read_data_memory()) {
      HW_CloseMemories();
      fail();
    }
  } else if (!create_data_file()) {
    HW_CloseMemories();
    fail();
  }

  // 7. The physical-memory window of the terminal is not mapped: nothing reads it.

  // 8. Serial lines, the USB device line, GPIO inputs for power fail and power button.
  for (int n = 0; n <= 6; ++n) HW_SerialPort(0, n);
  HW_Init232(6, 0, 0);
  HAL_GPIO_Init(POWER_FAIL_GPIO, 0);
  HAL_GPIO_Init(POWER_BUTTON_GPIO, 0);

  // 9. Key texts (the factory key layout, which the key text file replaces key by key, or
  // which a cold start writes to it), font, palette, key pictures, keyboard, screen,
  // ordering-app link.
  FactoryKeyLayout();
  POS_InitText(cold ? 1 : 0);
  InitFont();
  POS_VgaPalette();
  POS_InitKeyBmp(2, 0);
  ResetKeyboard();
  POS_DrawScreen();
  JA_Check(1, 0);

  // 10. Once the board's link has started: the line that says the memories are loaded and the
  // second receipt header line on the standard output.
  say_loaded();
  const u8* line = AmReceiptLine(0, 1);
  std::printf("%.*s\n", 40, reinterpret_cast<const char*>(line));
  return cold ? 1 : 0;
}

int HW_SoftInit() {
  ClearWorkMemory();
  POS_Application(0);
  if (SecPtr != nullptr) std::memset(SecPtr, 0, SECTOR_COUNT);
  if (!read_data_memory()) return 0;
  POS_InitText(0);
  InitFont();
  POS_VgaPalette();
  POS_InitKeyBmp(2, WM_KbLayout.get());
  POS_DrawScreen();
  InitProgram(2);
  InitLogo(0);
  InitLogo(1);
  return 1;
}

void HW_Reset() {
  static const char* const files[] = {
      "jpos.jap",   "jpos.j00",   "jpos.txt",  "jmap1.map", "jmap2.map", "jmap3.map", "jmap4.map",
      "jmap5.map",  "jmap6.map",  "jmap7.map", "jmap8.map", "jpos.j65",  "jlogo.jpg", "jlogo1.jpg",
      "jlogo2.jpg", "jlogo3.jpg", "jmap1.jpg", "jmap2.jpg", "jmap3.jpg", "jmap4.jpg", "jmap5.jpg",
      "jmap6.jpg",  "jmap7.jpg",  "jmap8.jpg", "jpos.mac"};
  // Nothing of the register that is reset is written back: an unfinished save is dropped
  // (it would bring jpos.jap back), and the end does not save the memories.
  JournalDiscard();
  POS_Update = 0;
  POS_Update_2 = 0;
  for (const char* f : files) StepRemove(SdCardFile(f));
  StepRemove(SdCardFile(NET_IMAGE_FILE));  // records of the register's life before
  StepSyncFolder(SdCardFile("jpos.jap"));
  HW_Exit();
}

bool HW_ColdStartDone() {
  return StepRemove(DataFile(COLD_MARK)) && StepSyncFolder(DataFile(COLD_MARK));
}

void HW_Exit_Set_Code(int code) {
  exit_code = code;
}

void HW_CloseMemories() {
  if (dfile >= 0) ::close(dfile);
  dfile = -1;
  DataMemoryFree();
}

bool HW_ReopenDataFile() {
  if (dfile >= 0) ::close(dfile);
  dfile = ::open(DataFile("jpos.d00").c_str(), O_RDWR);
  return dfile >= 0;
}

void SetPrintK(int level) {
  if (level < 1 || level > 8 || UnderRoot()) return;
  std::string text = std::to_string(level) + "\n";
  int fd = ::open("/proc/sys/kernel/printk", O_WRONLY);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) std::perror("printk");
  ::close(fd);
}

u16 HW_MilliSec() {
  return TimerRead();
}

void HW_Exit() {
  // What is queued for the printer is printed before the link stops (see DRAIN_*).
  JCT_DrainSpooler(DRAIN_STALLED_MS, DRAIN_LIMIT_MS);
  J_Controller(1);
  // A pending change is saved: the data memory, and AM and TM when they changed as well.
  bool saved = true;
  if (dfile >= 0) {
    if (POS_Update_2 != 0)
      saved = POS_Application(1) != 0;
    else if (POS_Update != 0)
      saved = POS_RamSave() != 0;
  }
  if (!saved && exit_code == 0) exit_code = EXIT_SAVE_FAILED;
  PrintKeepClose();
  HW_CloseMemories();
  for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
  VGA_Exit();
  JNet(2);
  SetPrintK(4);
  // The console on standard input back to canonical mode with echo, signals and break
  // handling, and to text mode (not under a root: that console is the host's).
  if (!UnderRoot() && ::isatty(0) != 0) {
    termios t;
    if (::tcgetattr(0, &t) == 0) {
      t.c_lflag |= ICANON | ECHO | ISIG;
      t.c_iflag |= BRKINT;
      ::tcsetattr(0, TCSANOW, &t);
    }
    ::ioctl(0, KDSETMODE, KD_TEXT);
  }
  HAL_GPIO_DeInit(POWER_FAIL_GPIO);
  HAL_GPIO_DeInit(POWER_BUTTON_GPIO);
  std::fflush(stdout);
  throw ProgramExit{exit_code};
}

int HardInit() {
  return HW_HardInit();
}
