// The information screen and its text builders (see dv_info.h).
#include "service/dv_info.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "service/dev_spi.h"
#include "service/drv_enet.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/dv_app.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_picture.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

namespace {

// Offsets into DBG_InfoBlock. The date is two 16-bit words at bytes 2 and 4, so it covers bytes 2
// to 5, while the version and the revision are single bytes.
constexpr int INFO_DATE_WORD1 = 2, INFO_DATE_WORD2 = 4, INFO_VERSION = 8, INFO_REVISION = 16;
constexpr int MEMORY_VERSION = 16;  // bytes of the font's and the logo's version
// Offsets inside PROGRAM_AREA, used on boards other than mainboard 8. Mainboard 8 has separate
// font and logo areas and is read from offset 0 there.
constexpr u32 FONT_VERSION_AT = 0xF0000, LOGO_VERSION_AT = 0xE8000;
constexpr u32 PROGRAM_FILE_MAX = 64u << 20;  // the register program read whole for its release
constexpr int TEXT = 128;

// Copies at most size - 1 bytes and then writes the closing 0, so a long string is cut but `text`
// stays a valid C string: with size 4, "12345" becomes "123". A size of 0 or less writes nothing,
// as there is no room even for the 0.
void put(char* text, int size, const std::string& s) {
  if (size <= 0) return;
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(text, s.data(), n);
  text[n] = 0;
}

// The format may use up to three int conversions. Arguments it does not ask for are ignored, which
// lets one-value and three-value formats share this helper. The result is cut at 127 characters.
std::string format(const char* f, int a, int b = 0, int c = 0) {
  char t[TEXT];
  std::snprintf(t, sizeof t, f, a, b, c);
  return t;
}

bool fiscal() {
  return (dv_fm_version & FM_TYPE_FISCAL) != 0;
}

// 16 bytes of the board's flash as text: up to the first 0, bytes outside 32-126 as blanks.
std::string memory_version(bool font) {
  // Zeroed first, so bytes the read leaves untouched end the text instead of showing stack
  // contents.
  u8 bytes[MEMORY_VERSION] = {};
  if (dv_mainboard == 8)
    DEB_Read_Memory(font ? FONT_AREA : LOGO_AREA, 0, bytes, MEMORY_VERSION);
  else
    DEB_Read_Memory(PROGRAM_AREA, font ? FONT_VERSION_AT : LOGO_VERSION_AT, bytes, MEMORY_VERSION);
  std::string s;
  for (u8 b : bytes) {
    if (b == 0) break;
    s += b >= 32 && b < 127 ? static_cast<char>(b) : ' ';
  }
  return s;
}

// An item's value (1 to 6) and its label.
std::string subcon_value(int item) {
  const u8* info = DBG_InfoBlock;
  switch (item) {
    case 1:
      // One byte packs two hexadecimal digits, the high nibble before the point: 0x22 gives "2.2"
      // and 0x1A gives "1.A".
      return format("%X.%X", info[INFO_VERSION] >> 4, info[INFO_VERSION] & 0x0F);
    case 2: {
      const u16 w1 = LIB_Get_Word_From_Buffer(info + INFO_DATE_WORD1);
      const u16 w2 = LIB_Get_Word_From_Buffer(info + INFO_DATE_WORD2);
      // The digits are stored one per nibble, so hexadecimal output shows them without conversion:
      // the words 0x1205 and 0x2014 give "12.05.2014".
      return format("%02X.%02X.%04X", w1 >> 8, w1 & 0xFF, w2);
    }
    case 3:
      return format("%02i", info[INFO_REVISION]);
    case 4: {
      // One byte longer than the number and zeroed, so the text is still terminated when the
      // number fills its whole size.
      char number[MACHINE_NUMBER_SIZE + 1] = {};
      PSBC_GetMaschineNumber(number, 1);
      return number;
    }
    case 5:
      return memory_version(true);
    case 6:
      return memory_version(false);
    default:
      return {};
  }
}

std::string subcon_label(int item) {
  switch (item) {
    case 1:
      return "Version: ";
    case 2:
      return "from: ";
    case 3:
      if (DBG_InfoBlock[1] == SBC_SMALL_APPLICATION)
        return fiscal() ? "Dalvex8 FM - Revision: " : "Dalvex8 - Revision: ";
      return fiscal() ? "Dalvex10 FM - Revision: " : "Dalvex1X - Revision: ";
    case 4:
      return "Boardnumber: ";
    case 5:
      return "Version of font: ";
    case 6:
      return "Version of logo: ";
    default:
      return {};
  }
}

// The folder of the register's files.
std::string register_folder() {
  // Tests the whole value, not the FM_TYPE_FISCAL bit that fiscal() looks at. A machine type
  // without that bit still uses the fiscal-module folder, so the two checks cannot stand in for
  // each other.
  return dv_fm_version != 0 ? jfm_path : ymt_path;
}

// The whole file, false when it is missing.
bool read_whole(const std::string& path, std::string& out) {
  FILE* f = std::fopen(RootedPath(path).c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  char buf[4096];
  std::size_t n;
  // The size check comes after the read and stops the loop near PROGRAM_FILE_MAX, so a huge file
  // is cut and still reported as read. A read error ends the loop in the same way as the end of
  // the file.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < PROGRAM_FILE_MAX)
    out.append(buf, n);
  std::fclose(f);
  return true;
}

// "df -h"'s form of a byte count: powers of 1024, one decimal below 10, rounded up.
std::string human(unsigned long long bytes) {
  static const char UNITS[] = "KMGTPE";
  if (bytes < 1024) return std::to_string(bytes);
  double v = static_cast<double>(bytes);
  int u = -1;
  // Each division moves one unit up, and `u` starts at -1 so that the first one lands on 'K'. The
  // limit of 5 keeps the index inside UNITS: 'E' is the last entry.
  while (v >= 1024 && u < 5) {
    v /= 1024;
    ++u;
  }
  char t[32];
  if (v < 10) {
    // Adding 0.999999 before the cut rounds up: 1536 bytes are 1.5, so 15 tenths and "1.5K". 10239
    // bytes are just under 10, which rounds up to 100 tenths; that value falls through to the form
    // without a decimal and gives "10K", not "10.0K".
    const long long tenths = static_cast<long long>(v * 10 + 0.999999);
    if (tenths < 100) {
      std::snprintf(t, sizeof t, "%lld.%lld%c", tenths / 10, tenths % 10, UNITS[u]);
      return t;
    }
  }
  std::snprintf(t, sizeof t, "%lld%c", static_cast<long long>(v + 0.999999), UNITS[u]);
  return t;
}

// MOUNTS and DEVICES share the index `device`, so their entries must stay in the same order.
constexpr const char* MOUNTS[4] = {"/", "/media/mmcblk0p1", "/media/mmcblk1p1", "/media/sda1"};
constexpr const char* DEVICES[4] = {"/dev/root", "/dev/mmcblk0p1", "/dev/mmcblk1p1", "/dev/sda1"};
// Where the fields of a line of "df -h" end (columns from 1): the size, the use in per cent.
constexpr int SIZE_FIRST = 22, SIZE_LAST = 30, USE_FIRST = 52, USE_LAST = 55;

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  // A text of blanks alone has no first character to cut from; without this exit substr would get
  // npos as its start and throw.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Refreshes the information block before building anything, because the version, date, revision
// and label texts are read from DBG_InfoBlock. Items 11 to 16 reuse subcon_value after subtracting
// 10, so 12 gives the date of item 2 without "from: ". An unknown item, or 8 without a fiscal
// module, leaves `s` empty and still returns 1.
int DV_SubconInfo(int item, char* text, int size) {
  SERV_Read_Info_Block();
  std::string s;
  if (item >= 1 && item <= 6) {
    s = subcon_label(item) + subcon_value(item);
  } else if (item >= 11 && item <= 16) {
    s = subcon_value(item - 10);
  } else if (item == 7 || item == 17) {
    s = (item == 7 ? "FM-Modul " : "") +
        format("%i kByte", static_cast<int>(FMP_Get_Size() / 1024));
  } else if (item == 8 && fiscal()) {
    s = "FM-Version";
    if ((dv_fm_version & FM_TYPE_RECOVERY) != 0) s += " with update lock";
  }
  put(text, size, s);
  return 1;
}

int DV_LinuxInfo(int item, char* text, int size) {
  // Empties the caller's text first, so the early returns below leave an empty text and not old
  // contents.
  put(text, size, "");
  std::string path;
  switch (item) {
    case 1:
      path = "/proc/sys/kernel/osrelease";
      break;
    case 2:
      path = "/proc/sys/kernel/version";
      break;
    case 3:
      path = "/etc/version";
      break;
    case 4:
      path = "/home/root/ip-eth0";
      break;
    case 5:
      path = register_folder() + "jpos10.jrf";
      break;
    case 6:
      path = register_folder() + (dv_mainboard == 8 ? "jpos8" : "jpos10");
      break;
    case 7:
      path = ymt_path + "jpos.key";
      break;
    case 8:
      path = "/boot/u-boot-version";
      break;
    default:
      return 0;
  }
  std::string content;
  if (!read_whole(path, content)) return 0;
  if (item == 6) {
    // The program is a binary file, so its release is found by searching for the mark. The text
    // then starts at the mark itself, and the line-end cut below removes what follows it.
    const char* mark = dv_mainboard == 8 ? "JB1" : "JA1";
    const std::size_t at = content.find(mark);
    content = at == std::string::npos ? std::string() : content.substr(at);
  }
  // Item 5 is the start of a resource file rather than a line of text, so it is not cut at a line
  // end; the caller's `size` limits it instead.
  if (item != 5) {
    // The explicit length 3 keeps the 0 byte in the search set; built from the plain literal, the
    // string would stop before it. The 0 is what usually ends the release text inside the program
    // file.
    const std::size_t end = content.find_first_of(std::string("\r\n\0", 3));
    if (end != std::string::npos) content.resize(end);
  }
  put(text, size, content);
  return 1;
}

// Builds the complete line and then cuts the wanted columns out of it. A `first` beyond the end of
// the line gives an empty text but still returns 1; 0 is kept for bad arguments and for a folder
// that statvfs cannot answer for.
int DV_FS_info(int device, int first, int last, char* text, int size) {
  put(text, size, "");
  if (device < 0 || device > 3 || first < 1 || last < first) return 0;
  struct statvfs st {};
  if (::statvfs(RootedPath(MOUNTS[device]).c_str(), &st) != 0) return 0;
  const unsigned long long unit = st.f_frsize;
  const unsigned long long total = st.f_blocks * unit;
  const unsigned long long used = (st.f_blocks - st.f_bfree) * unit;
  const unsigned long long avail = st.f_bavail * unit;
  // Space reserved for the superuser is in f_bfree but not in f_bavail, so the base is used plus
  // available and not the total. Adding base - 1 rounds the percentage up: 1 used and 2 available
  // give (100 + 2) / 3 = 34. An empty base would divide by zero and counts as 0.
  const unsigned long long base = used + avail;
  const int use = base == 0 ? 0 : static_cast<int>((used * 100 + base - 1) / base);
  char line[160];
  // The widths fix the columns that SIZE_FIRST to USE_LAST name: device 1 to 20, size 22 to 30,
  // used 32 to 40, available 42 to 50, use 52 to 55. A changed width needs those constants changed
  // with it.
  std::snprintf(line, sizeof line, "%-20s %9s %9s %9s %3d%% %s", DEVICES[device],
                human(total).c_str(), human(used).c_str(), human(avail).c_str(), use,
                MOUNTS[device]);
  const std::string l = line;
  if (static_cast<std::size_t>(first) <= l.size())
    put(text, size, l.substr(first - 1, last - first + 1));
  return 1;
}

int DV_FS_Info_String(int device, char* text, int size) {
  put(text, size, "");
  char size_field[16], use_field[16];
  if (DV_FS_info(device, SIZE_FIRST, SIZE_LAST, size_field, sizeof size_field) == 0 ||
      DV_FS_info(device, USE_FIRST, USE_LAST, use_field, sizeof use_field) == 0)
    return 0;
  // The fields come right-aligned and padded, such as "     7.2G" and " 45%"; trimming them gives
  // "7.2G 45% used".
  put(text, size, trimmed(size_field) + " " + trimmed(use_field) + " used");
  return 1;
}

int DV_DrawPicture(int first, int keep) {
  if (keep == 0) VGA_Clear(CRT_WHITE);
  for (int k = 0; k < 16; ++k) {
    // Wraps around after 15, so a start at 14 tries 14, 15, 0, 1 and so on, and each of the
    // sixteen names gets one try. Index 8 is jmap1.jpg, hence the index - 7 in the name.
    const int index = (first + k) % 16;
    std::string name = index == 0  ? "jlogo.jpg"
                       : index < 8 ? "jlogo" + std::to_string(index) + ".jpg"
                                   : "jmap" + std::to_string(index - 7) + ".jpg";
    const std::string file = pic_path + name;
    const int w = FBJ_Jpeg_Get_Width(file.c_str()), h = FBJ_Jpeg_Get_Height(file.c_str());
    // A picture without a usable size is passed over before the centring below uses the numbers. A
    // picture that has a size but fails to draw also moves the loop on to the next name.
    if (w <= 0 || h <= 0) continue;
    if (FBJ_Jpeg((VGA_GetSizeX() - w) / 2, (VGA_GetSizeY() - h) / 2, VGA_GetSizeX(), VGA_GetSizeY(),
                 file.c_str()) != 0)
      return index;
  }
  return first;
}

// --- The screen -------------------------------------------------------------------------------

namespace {

constexpr int BUTT_INFO_COUNT = 1;
// The name table runs parallel to the records, which are counted from 1; that is why its entry 0
// is empty.
const std::array<u8, (BUTT_INFO_COUNT + 1)* BUTTON_RECORD> BUTT_INFO =
    ButtonTable<BUTT_INFO_COUNT>({{BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 22}});
const char BUTT_INFO_NAME[BUTT_INFO_COUNT + 1][BUTTON_NAME] = {"", " ESC"};

void heading(int x, int y, int px, int py, const char* text) {
  VGA_DisplayStrRel(x, y, px, py, text, CRT_BLACK, CRT_WHITE, 2);
}

void value(int x, int y, int px, int py, const std::string& text) {
  VGA_DisplayStrRel(x, y, px, py, text.c_str(), CRT_BLACK, CRT_WHITE, 0);
}

std::string subcon(int item) {
  char t[TEXT];
  DV_SubconInfo(item, t, sizeof t);
  return t;
}

// `found` separates a missing file from an existing file with an empty text, which look alike in
// the returned string. `size` can shorten the text but not lengthen it beyond the local buffer.
std::string linux_text(int item, int size = TEXT, bool* found = nullptr) {
  char t[TEXT];
  const int read = DV_LinuxInfo(item, t, std::min(size, TEXT));
  if (found != nullptr) *found = read != 0;
  return t;
}

std::string storage(int device) {
  char t[TEXT];
  DV_FS_Info_String(device, t, sizeof t);
  return t;
}

std::string dotted(const char* label, const u8* a) {
  char t[TEXT];
  std::snprintf(t, sizeof t, "%s%d.%d.%d.%d", label, a[0], a[1], a[2], a[3]);
  return t;
}

bool present(const char* block) {
  return ::access(RootedPath(block).c_str(), F_OK) == 0;
}

std::string screen_name() {
  switch (dv_model) {
    case 7:
      return "800x480 - 18bit";
    case 8:
      return "600x800 - 18bit";
    case 10:
      return "1024x600 - 18bit";
    case 12:
      return "800x600 - 24bit";
    case 15:
      return "1024x768 - 24bit";
    default:
      return "";
  }
}

std::string display_name() {
  switch (LCD_Get_Type_Display()) {
    case LCD_TYPE_GRAPHIC:
      return "192x32 - LCD";
    case LCD_TYPE_GRAPHIC2:
      return "192x64 - LCD";
    case LCD_TYPE_TEXT:
      return "140x16 - VFD";
    default:
      return "";
  }
}

// Draws nothing during a power failure. The text calls take two positions, the first pair for
// landscape and the second for portrait, so a moved line needs both changed.
void draw_information() {
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Dalvex Information", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
  DV_Draw_Buttons(BUTT_INFO.data(), BUTT_INFO_NAME, nullptr, BUTT_INFO_COUNT);

  heading(100, 125, 50, 175, "Hardware:");
  value(250, 125, 175, 175, subcon(3));
  value(500, 125, 400, 175, subcon(4));
  value(250, 140, 175, 190, subcon(8));

  heading(100, 175, 50, 235, "Linux-Kernel:");
  value(250, 175, 175, 235, linux_text(1));
  value(400, 175, 335, 235, linux_text(2));
  value(250, 190, 175, 250, linux_text(8));

  heading(100, 225, 50, 295, "Subcontroller:");
  value(250, 225, 175, 295, subcon(1));
  value(400, 225, 325, 295, subcon(2));

  heading(100, 275, 50, 355, "Network:");
  value(250, 275, 175, 355, dotted("IP-Addr: ", MyIP));
  value(500, 275, 375, 355, dotted("Subnet-Mask: ", SubnetMask));
  value(250, 290, 175, 370, dotted("Gateway-Addr: ", GatewayIP));
  char mac[TEXT];
  std::snprintf(mac, sizeof mac, "MAC-Addr: %02X:%02X:%02X:%02X:%02X:%02X", MyMAC[0], MyMAC[1],
                MyMAC[2], MyMAC[3], MyMAC[4], MyMAC[5]);
  value(500, 290, 375, 370, mac);

  heading(100, 325, 50, 415, "Memory:");
  value(500, 325, 175, 415, "Root-FS    " + storage(0));
  // The /sys/block entry shows that the device is there. The mount folder alone would not: with
  // nothing mounted on it, statvfs answers for the file system that holds the folder.
  if (present("/sys/block/mmcblk0")) value(250, 325, 175, 430, "int. SD-Card " + storage(1));
  if (present("/sys/block/mmcblk1")) value(250, 340, 175, 445, "ext. SD-Card " + storage(2));
  if (present("/sys/block/sda")) value(500, 340, 175, 460, "USB-stick  " + storage(3));

  heading(100, 375, 50, 475, "Modules:");
  // Portrait: beside its heading (not over the network lines).
  if (fiscal()) value(250, 375, 175, 475, subcon(7));

  heading(100, 425, 50, 535, "Printer:");
  value(250, 425, 175, 535, PRN_Get_Type_String());
  value(400, 425, 325, 535, subcon(5));
  value(400, 440, 325, 550, subcon(6));

  heading(100, 475, 50, 595, "Display:");
  value(250, 475, 175, 595, screen_name());
  value(250, 490, 175, 610, display_name());
  bool font_found = false;
  // One more than MEMORY_VERSION, because the size includes the closing 0: 16 bytes of the
  // resource file are shown. The fixed text "1-WE" is used only when the file cannot be opened.
  const std::string font = linux_text(5, MEMORY_VERSION + 1, &font_found);
  value(400, 475, 325, 595, "Version of font: " + (font_found ? font : std::string("1-WE")));

  heading(100, 525, 50, 655, "Application:");
  value(250, 525, 175, 655, "YMT - Version: ");
  value(400, 525, 325, 655, linux_text(6));
  value(250, 540, 175, 670, "Serial-number: ");
  value(400, 540, 325, 670, linux_text(7));
}

}  // namespace

int DV_Information(int) {
  draw_information();
  for (;;) {
    // Codes other than ESC and those that DV_Menu_Ends accepts are dropped, and the screen stays
    // as drawn; its values are read once and not refreshed here.
    const u16 code = DV_Menu_Pass(BUTT_INFO.data(), BUTT_INFO_COUNT);
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) return code;
  }
}

}  // namespace dvs
