// The entry of the service program (see dv_service.h).
#include "service/dv_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/board_time.h"
#include "common/font8x16.h"
#include "common/gpio.h"
#include "common/platform_root.h"
#include "common/whole_file.h"
#include "service/dev_spi.h"
#include "service/drv_screen.h"
#include "service/dv_app.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/lx_input.h"
#include "service/lx_picture.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

std::string ymt_path, ymt_prog, jfm_path, src_path, dwl_path, upd_path, fnt_path, def_path,
    pic_path, p_boot, p_shutdown;
int dv_sc_function = 0;
int dv_fm_version = 0;
int dv_fm_recover = 0;
u16 appl_mode = 0;
u8 serv_timedate[RTC_SIZE];

namespace {

constexpr const char* HOSTNAME_FILE = "/proc/sys/kernel/hostname";
constexpr const char* IP_FILE = "/home/root/ip-eth0";
constexpr const char* FONT_FOLDER = "/home/root/font/";
constexpr const char* SETTINGS_INI = "/home/root/dv_settings.ini";
constexpr int HOSTNAME_MAX = 256;
constexpr int SUBCON_SEARCH_PORTS = 8;
constexpr int SUBCON_RESETS = 2;
constexpr u32 RESET_PULSE_MS = 50;
constexpr u32 RESET_RECOVERY_MS = 5000;
constexpr int SHUTDOWN_MAX = 10;  // the highest number "RB" takes to shut the board down
constexpr int CLOCK_DIGITS = 14;
constexpr u32 FONT_FILE_BUFFER = 32768;  // what is read of the register's resource file
constexpr u32 FONT_FILE_SIZE = 16384;    // the size of a resource file whose glyphs are used

// Receive buffers of the links.
u8 buf_com1[PORT_RX_SIZE], buf_com2[PORT_RX_SIZE], buf_com3[PORT_RX_SIZE], buf_com4[PORT_RX_SIZE],
    buf_usb[PORT_RX_SIZE], buf_subcon[PORT_RX_SIZE];

void set_up(PortRecord& rec, u8 port, u8 setting, u8 flags, u8* buffer) {
  rec.port = port;
  rec.setting = setting;
  rec.flags = flags;
  rec.rx_buff = buffer;
  rec.rx_size = buffer != nullptr ? PORT_RX_SIZE : 0;
}

u8 subcon_flags() {
  return dv_mainboard == 8 ? PORT_PACKING | PORT_CRC32 : PORT_PACKING | PORT_CRC16;
}

// Default paths, then the keys of "dv_service.ini".
void read_paths() {
  ymt_path = "/media/mmcblk0p1/";
  ymt_prog = "/media/mmcblk0p1/dalvex_ymt.sh";
  jfm_path = "/home/root/app_fm/";
  src_path = "/home/root/download/";
  upd_path = "/home/root/update/";
  fnt_path = "/home/root/font/";
  def_path = "/home/root/default_dv8/";
  pic_path = "/home/root/picture_dv8/";
  p_boot = "/home/root/jstart.jpg";
  p_shutdown = "/home/root/jend.jpg";
  LIB_Read_Ini_File(SERVICE_INI);
  struct Key {
    const char* name;
    std::string* path;
  } const keys[] = {{"JFM_PATH", &jfm_path}, {"SRC_PATH", &src_path},    {"UPD_PATH", &upd_path},
                    {"FNT_PATH", &fnt_path}, {"DEF_PATH", &def_path},    {"PIC_PATH", &pic_path},
                    {"P_BOOT", &p_boot},     {"P_SHUTDOWN", &p_shutdown}};
  if (LIB_Get_CmdLine_From_Ini_File("YMT_PATH") != 0) ymt_path = ymt_prog = lib_value_str;
  if (LIB_Get_CmdLine_From_Ini_File("YMT_PROG") != 0) ymt_prog += lib_value_str;
  for (const Key& k : keys)
    if (LIB_Get_CmdLine_From_Ini_File(k.name) != 0) *k.path = lib_value_str;
}

// The font folder, made when missing (one level, as the shell's mkdir).
void make_font_folder() {
  std::error_code ec;
  std::filesystem::create_directory(RootedPath(FONT_FOLDER), ec);
}

// The clock record of "-st": 14 decimal digits, two a field, in the order second, minute,
// hour, day, month, year, century; weekday 0. false unless it is exactly that.
bool clock_argument(const char* text, u8* record) {
  if (text == nullptr || std::strlen(text) != CLOCK_DIGITS) return false;
  for (int i = 0; i < CLOCK_DIGITS; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  for (int i = 0; i < CLOCK_DIGITS / 2; ++i)
    record[i] = static_cast<u8>((text[2 * i] - '0') * 10 + (text[2 * i + 1] - '0'));
  record[7] = 0;
  return true;
}

// "-sh" n: the board jumps to its boot block and switches off (n 0-10).
int shutdown_board(int argc, char** argv) {
  if (SERV_Init_Communication(1, 0) == 0) {
    int n = -1;
    if (argc > 2 && std::sscanf(argv[2], "%i", &n) == 1 && n >= 0 && n <= SHUTDOWN_MAX) {
      u8 number = static_cast<u8>(n);
      DEB_Do_Cmd('R', 'B', &number, 1);
      COM_Init232(&subcon, 1);
      std::printf("shutdown subcontroller\n");
    }
  }
  SERV_Exit_Communication();
  SERV_Reset_DV1x_Console();
  return 0;
}

// "-st" digits: the Linux clock and the board's clock. A time that is not 14 digits or does
// not exist sets nothing (exit 1); without a board nothing is set either.
int set_clock(int argc, char** argv) {
  u8 record[RTC_SIZE] = {};
  std::time_t when = 0;
  if (argc < 3 || !clock_argument(argv[2], record) || !BoardTimeExact(record, when)) {
    std::printf("dv_service: no valid time (ssmmhhDDMMYYCC): %s\n", argc < 3 ? "" : argv[2]);
    return 1;
  }
  if (SERV_Init_Communication(1, 0) == 0) {
    HAL_RTC_Set_TimeDate(record);
    SUB_Set_RTC(record);
    std::printf("set subcon and Linux-time with new value\n");
  }
  SERV_Exit_Communication();
  return 0;
}

// "-wl" text file: the text and a line feed appended to the file.
int write_line(int argc, char** argv) {
  if (argc < 4) return 0;
  std::string line = std::string(argv[2]) + "\n";
  LIB_Write_File(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()), argv[3]);
  return 0;
}

// A line of the service log with the time (SERV_Time_Line).
void log_at(const char* head, const u8* t = nullptr) {
  SERV_Write_Log(SERV_Time_Line(head, t));
}

// "-bp", "-sp", "-dp": a picture centred on white (boot) or black.
int show_picture(const char* file, u16 colour, const char* message) {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  SERV_Display_Picture(file, colour);
  std::printf("%s\n", message);
  VGA_Exit();
  return 0;
}

int shutdown_picture() {
  const int code = show_picture(p_shutdown.c_str(), CRT_BLACK, "display shutdown picture");
  log_at("Shutdown maschine 1.28 at Time: ");
  return code;
}

// "-dm" text: the text centred in font size 3 inside a black frame on white.
int show_message(int argc, char** argv) {
  if (argc < 3) return 1;
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  const int w = VGA_GetSizeX(), h = VGA_GetSizeY();
  VGA_Clear(CRT_WHITE);
  DV_Draw_Frame(DV_Frame_Margin());
  const int len = static_cast<int>(std::strlen(argv[2]));
  VGA_DisplayStr((w - 16 * len) / 2, (h - 32) / 2, argv[2], CRT_BLACK, CRT_WHITE, 3);
  std::printf("display message on screen\n");
  VGA_Exit();
  return 0;
}

// "-tc": the touch calibration.
int calibrate() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  SERV_Init_Input_Devices(0);
  SERV_Init_Communication(0, 0);
  SERV_Init_Dalvex_Hardware(0, 0);
  std::printf("start touch calibration\n");
  std::fflush(stdout);
  POS_Calibrate();
  SERV_Exit_Communication();
  SERV_Stop_Input_Devices();
  VGA_Exit();
  return 0;
}

// "-xc": 1 while the screen is pressed, else 0.
int touch_pressed() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  SERV_Init_Input_Devices(0);
  const bool pressed = CheckMouse_Hold();
  std::printf(pressed ? "touch screen pressed\n" : "touch screen not pressed\n");
  SERV_Stop_Input_Devices();
  VGA_Exit();
  return pressed ? 1 : 0;
}

// "-gs": the screen class.
int screen_type() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  VGA_Exit();
  std::printf("get screen type %i inch\n", dv_screen);
  return dv_screen;
}

// "-cp": the register's BMP logos and table maps as JPEG pictures beside them.
int convert_pictures() {
  std::vector<std::string> names = {"jlogo.bmp"};
  for (int i = 1; i <= 7; ++i) names.push_back("jlogo" + std::to_string(i) + ".bmp");
  for (int i = 1; i <= 8; ++i) names.push_back("jmap" + std::to_string(i) + ".bmp");
  for (const std::string& name : names) {
    const std::string bmp = ymt_path + name;
    std::string path = bmp;
    if (LIB_File_Exist(path.c_str()) == 0) continue;
    if (FBJ_Convert_BMP_to_JPG(path) != 0)
      std::printf("picture %s converted to jpg\n", bmp.c_str());
  }
  return 0;
}

// The board's clock into the Linux clock; true when the board answered.
bool clock_from_board() {
  u8 t[RTC_SIZE] = {};
  if (!Get_RTC_From_SUB(t)) return false;
  HAL_RTC_Set_TimeDate(t);
  return true;
}

// The releases at the end of a menu: screen black, communication, input, screen.
int end_menu(int code) {
  VGA_Clear(CRT_BLACK);
  SERV_Exit_Communication();
  SERV_Stop_Input_Devices();
  VGA_Exit();
  std::printf("exit code is %i\n", code);
  return code;
}

// "-sm", "-rm", "-ca": screen, input, the board without the remote ports, the board's
// devices and start message.
bool open_menu() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return false;
  SERV_Init_Input_Devices(0);
  SERV_Init_Communication(0, 0);
  SERV_Init_Dalvex_Hardware(1, 1);
  return true;
}

// "-sm": 10 start the register program, 20 the service centre, 77 shut down; "-rm": 88
// restart, 77 shut down; 0 on power fail.
int show_menu(void (*draw)(), const char* shown, int (*choose)()) {
  if (!open_menu()) return 1;
  draw();
  std::printf("%s\n", shown);
  std::fflush(stdout);
  return end_menu(choose());
}

// "-ca": the update goes on after the restart it asked for; then restart (88).
int continue_update() {
  if (!open_menu()) return 1;
  std::printf("continue update\n");
  appl_mode = BUTTON_UPDATE;
  DV_Update(0);
  appl_mode = BUTTON_RESTART;
  return end_menu(EXIT_RESTART);
}

// The service centre at function level 0, 1 or 2: 10, 88 or 77 (0 when a menu saw a power
// fail first).
int service_centre(int level) {
  dv_sc_function = level;
  std::printf("fucntion level %i select\n", level);
  if (SERV_Init_Screen(0, 1) == 0) return 1;
  SERV_Init_Input_Devices(1);
  SERV_Init_Communication(1, 1);
  SERV_Init_Dalvex_Hardware(1, 1);
  Draw_Sreen_Layout();
  appl_mode = 0;
  u8 board[RTC_SIZE] = {};
  if (Get_RTC_From_SUB(board)) HAL_RTC_Set_TimeDate(board);
  const std::string stars = std::string(40, '*') + "\n";
  SERV_Write_Log(stars);
  log_at("Start Service-Center 1.28 at Subcon-Time: ", board);
  log_at("Start Service-Center 1.28 at Linux- Time: ");
  SERV_Write_Log(stars);
  std::fflush(stdout);
  const int code = DV_Service_Center();
  SERV_Exit_Communication();
  SERV_Stop_Input_Devices();
  VGA_Clear(CRT_BLACK);
  VGA_Exit();
  std::printf("Application stops after %i ms\n", static_cast<int>(HAL_Get_App_Time_msec()));
  std::printf("exit code is %i\n", code);
  return code;
}

// The value of `key` in the loaded settings file when it is a whole decimal number from
// `min` to `max` (blanks after it allowed): a value with a sign, other characters after its
// digits or more digits than any setting has is not taken, and a leading 0 is no octal.
bool setting(const char* key, int min, int max, int& out) {
  if (LIB_Get_CmdLine_From_Ini_File(key) == 0) return false;
  const std::string_view text = lib_value_str;
  const std::size_t end = text.find_last_not_of(" \t");
  if (end == std::string_view::npos || end >= 9) return false;  // nothing, or too long
  int value = 0;
  for (std::size_t i = 0; i <= end; ++i) {
    if (LIB_Test_Digit(static_cast<u8>(text[i])) == 0) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// "-ls": the settings of "dv_settings.ini" applied at boot, each only when it is in range:
// the backlight level, the customer display's contrast, the printer's mechanism and its
// energy level. Nothing without the file or without the board.
int load_settings() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  if (LIB_Read_Ini_File(SETTINGS_INI) == 0) {
    VGA_Exit();
    return 0;
  }
  if (SERV_Init_Communication(1, 1) == 0) {
    if (clock_from_board()) std::printf("set time from subcon to Linux\n");
    log_at("Start maschine 1.28 at Time: ");
    int v = 0;
    if (setting("TFT_BACKLIGHT", 1, 8, v)) {
      HAL_BL_Set_Brightness(v);
      std::printf("set backlight %i to operator-tft\n", v);
    }
    if (setting("LCD_CONTRAST", 10, 26, v)) {
      LCD_Init();
      LCD_Set_Contr(static_cast<u8>(v));
      std::printf("set contrast %i to customer-lcd\n", v);
    }
    if (setting("PRN_TYPE", PRN_CAPD247, PRN_CAPD347, v)) {  // the two mechanisms
      PRN_Init_Printer(static_cast<u8>(v));
      std::printf(v == PRN_CAPD247 ? "set type of printer to CAPD247\n"
                                   : "set type of printer to CAPD347\n");
    }
    if (setting("PRN_ENLEVEL", 0, PRN_LEVEL_MAX, v)) {
      PRN_SetEnergy_Level(static_cast<u8>(v));
      std::printf("set energy level %i to printer\n", v);
    }
  }
  SERV_Exit_Communication();
  VGA_Exit();
  return 0;
}

// "-ss": the backlight level (0 when it cannot be read) into "dv_settings.ini", and with the
// board the customer display's contrast, the printer's mechanism and its energy level. The
// file must be there: the settings are written into it, never a new one made.
int save_settings() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  int level = 0;
  if (HAL_BL_Get_Brightness(&level) != 0) level = 0;
  LIB_Put_Param_To_Ini_File("TFT_BACKLIGHT", 1, level, SETTINGS_INI);
  if (SERV_Init_Communication(0, 0) == 0) {
    LCD_Init();
    LIB_Put_Param_To_Ini_File("LCD_CONTRAST", 1, LCD_Get_Contr(), SETTINGS_INI);
    SERV_Read_Info_Block();
    LIB_Put_Param_To_Ini_File("PRN_TYPE", 1, PRN_Get_Type_Printer(), SETTINGS_INI);
    LIB_Put_Param_To_Ini_File("PRN_ENLEVEL", 1, PRN_GetEnergy_Level(), SETTINGS_INI);
  }
  SERV_Exit_Communication();
  VGA_Exit();
  return 0;
}

// "-gm", "-gf", "-gj": the screen is opened and closed (its class learnt), then the mainboard,
// the board's machine type or its fiscal recovery state is the exit code.
int mainboard_type() {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  VGA_Exit();
  std::printf("get mainboard type %i\n", dv_mainboard);
  return dv_mainboard;
}

int fiscal_value(bool jumper) {
  if (SERV_Init_Screen(dv_mainboard, 0) == 0) return 1;
  VGA_Exit();
  SERV_Init_Communication(0, 0);
  const int value = jumper ? PSBC_GetFM_Recover() : PSBC_GetMaschineType(1);
  SERV_Exit_Communication();
  std::printf(jumper ? "get fiscal jumper %i\n" : "get fiscal type %i\n", value);
  return value;
}

int run(int argc, char** argv) {
  HAL_Set_App_StartTime();
  dv_sc_function = 0;
  read_paths();
  dwl_path = src_path;
  make_font_folder();
  const char* board = argc > 2 ? argv[2] : "";
  if (std::strcmp(board, "DALVEX8") == 0)
    dv_mainboard = 8;
  else if (std::strcmp(board, "DALVEX10") == 0)
    dv_mainboard = 10;
  else
    SERV_Check_Is_Dalvex8();

  if (argc < 2) return service_centre(0);
  const std::string option = argv[1];
  if (option == "-fl1") return service_centre(1);
  if (option == "-fl2") return service_centre(2);
  if (option == "-bp") return show_picture(p_boot.c_str(), CRT_WHITE, "display boot picture");
  if (option == "-sp") return shutdown_picture();
  if (option == "-dp") return argc < 3 ? 1 : show_picture(argv[2], CRT_BLACK, "display picture");
  if (option == "-dm") return show_message(argc, argv);
  if (option == "-sh") return shutdown_board(argc, argv);
  if (option == "-ls") return load_settings();
  if (option == "-ss") return save_settings();
  if (option == "-st") return set_clock(argc, argv);
  if (option == "-tc") return calibrate();
  if (option == "-xc") return touch_pressed();
  if (option == "-gs") return screen_type();
  if (option == "-gm") return mainboard_type();
  if (option == "-gf") return fiscal_value(false);
  if (option == "-gj") return fiscal_value(true);
  if (option == "-sm") return show_menu(Draw_Start_Screen, "show startmenue", DV_Start_Menu);
  if (option == "-rm") return show_menu(Draw_Restart_Screen, "show restartmenue", DV_Restart_Menu);
  if (option == "-ca") return continue_update();
  if (option == "-cp") return convert_pictures();
  if (option == "-wl") return write_line(argc, argv);
  std::printf("dv_service: unkown papameter\n");
  return 1;
}

}  // namespace

int dv_service_main(int argc, char** argv) {
  int code = 0;
  try {
    code = run(argc, argv);
  } catch (const ServiceExit& e) {
    code = e.code;
  }
  std::fflush(stdout);
  return code;
}

int SERV_Init_Screen(int board, int debug) {
  VGA_Set_DebugMode(debug);
  if (VGA_Init() == 0) return 0;
  if (board == 8 || dv_mainboard == 8) VGA_Set_BGRMode(1);
  const int w = VGA.phys_width, h = VGA.phys_height;
  int screen = 10;
  if (w == 800 && h == 600) {
    screen = dv_mainboard == 8 ? 8 : 12;
    if (dv_mainboard == 8) VGA_SetRotation(3, 3);
  } else if (w == 1024 && h == 768) {
    screen = 15;
  } else if (w == 800 && h == 480) {
    screen = 7;
  }
  dv_model = dv_screen = screen;
  pic_path = "/home/root/picture_dv" + std::to_string(screen) + "/";
  if (screen != 7) def_path = "/home/root/default_dv" + std::to_string(screen) + "/";
  if (LIB_File_Exist((pic_path + "jlogo.jpg").c_str()) == 0) pic_path = "/home/root/picture/";
  std::vector<u8> font(FONT_FILE_BUFFER);
  const std::string jrf = ymt_path + "jpos10.jrf";
  std::size_t at = 0;
  if (LIB_Read_File(font.data(), FONT_FILE_BUFFER, jrf.c_str()) == FONT_FILE_SIZE &&
      JrfGlyphTable(font.data(), FONT_FILE_SIZE, at))
    std::memcpy(VGA_Font[JRF_FIRST_GLYPH], font.data() + at, JRF_GLYPH_TABLE_BYTES);
  VGA_Set_DebugMode(0);
  return 1;
}

void SERV_Display_Picture(const char* file, u16 colour) {
  VGA_Clear(colour);
  const int w = FBJ_Jpeg_Get_Width(file), h = FBJ_Jpeg_Get_Height(file);
  FBJ_Jpeg((VGA_GetSizeX() - w) / 2, (VGA_GetSizeY() - h) / 2, VGA_GetSizeX(), VGA_GetSizeY(),
           file);
}

namespace {

// The board's two inputs: power fail and the power switch.
int input_pin(int which) {
  return dv_mainboard == 8 ? (which == 0 ? 20 : 59) : (which == 0 ? 61 : 99);
}

}  // namespace

void SERV_Init_Input_Devices(int with_keyboard) {
  HAL_GPIO_Init(input_pin(0), 0);
  HAL_GPIO_Init(input_pin(1), 0);
  HW_MouseInit();
  if (with_keyboard != 0) KEYB_InitKeyBoard();
  KB_Init_Event();
  Init_Qwerty();
}

void SERV_Stop_Input_Devices() {
  HAL_GPIO_DeInit(input_pin(0));
  HAL_GPIO_DeInit(input_pin(1));
  HW_MouseDeInit();
  KB_Close_Event();
}

bool CheckMouse_Hold() {
  MouseRecord m;
  HW_MouseGetPos(&m);
  return m.pressed != 0;
}

std::string SERV_Time_Line(const char* head, const u8* t) {
  u8 now[RTC_SIZE];
  if (t == nullptr) {
    HAL_RTC_Get_TimeDate(now);
    t = now;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%s%i:%i:%i on Date: %i-%i-%i\n", head, t[2], t[1], t[0], t[3],
                t[4], t[6] * 100 + t[5]);
  return line;
}

void SERV_Write_Log(const std::string& text) {
  LIB_Write_File(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()),
                 SERVICE_LOG);
}

void SERV_Check_Is_Dalvex8() {
  char name[HOSTNAME_MAX + 1] = {};
  long n = ReadFileStart(RootedPath(HOSTNAME_FILE), name, HOSTNAME_MAX);
  if (n < 0) n = 0;
  name[n] = 0;
  std::printf("Hostname is: %s", name);
  if (n == 0 || name[n - 1] != '\n') std::printf("\n");
  dv_mainboard = std::strcmp(name, "am335x-evm\n") == 0 ? 8 : 10;
}

int SERV_Init_Communication(int open_ports, int retry) {
  COM_Reset_Porttab();
  if (DBG_Linux_Init() != 0) throw ServiceExit{0};
  if (open_ports != 0) {
    u8 config[12] = {};
    int ip[4] = {};
    char text[64] = {};
    if (ReadFileStart(RootedPath(IP_FILE), text, sizeof text - 1) > 0 &&
        std::sscanf(text, "%d.%d.%d.%d", &ip[0], &ip[1], &ip[2], &ip[3]) == 4) {
      for (int i = 0; i < 4; ++i) config[i] = static_cast<u8>(ip[i]);
    }
    for (int i = 4; i < 7; ++i) config[i] = 255;
    ENET_Put_IP_ADDR(config, 0);
    JNet(1);
    const u8 remote = PORT_PACKING | PORT_CRC16;
    set_up(comport1, 0, 6, remote, buf_com1);
    set_up(comport2, 1, 6, remote, buf_com2);
    set_up(comport3, 2, 6, remote, buf_com3);
    set_up(comport4, 3, 3, remote, buf_com4);
    set_up(comusb, 16, 7, remote, buf_usb);
    set_up(comusb0, 20, 3, 0, nullptr);
    COM_Init232(&comport1, 0);
    COM_Init232(&comport2, 0);
    if (dv_mainboard == 8) {
      COM_Init232(&comport3, 0);
      COM_Init232(&comport4, 0);
    }
    COM_Init232(&comusb, 0);
    COM_Init232(&comusb0, 0);
  }
  int missing = SERV_Search_Subcon();
  if (missing != 0 && retry != 0) {
    for (int i = 0; i < SUBCON_RESETS && missing != 0; ++i) {
      SERV_Reset_Subcon();
      missing = SERV_Search_Subcon();
    }
    SERV_Write_Log(missing != 0 ? "###Error Subcon ### no contact ###\n"
                                : "###Subcon reset successfull ###\n");
  }
  if (open_ports != 0 && dv_mainboard == 10) {
    COM_Uart_Init(4, 6);
    COM_Uart_Init(5, 6);
  }
  std::fflush(stdout);
  return missing;
}

int SERV_Search_Subcon() {
  for (int i = 0; i < SUBCON_SEARCH_PORTS; ++i) {
    if (subcon.handle >= 0) COM_Init232(&subcon, 1);
    LIB_Protocol_Reset(&subcon);
    set_up(subcon, static_cast<u8>(6 + i), 7, subcon_flags(), buf_subcon);
    if (COM_Init232(&subcon, 0) == 0) continue;
    DEB_Set_Target(&subcon);
    u8 type[8] = {};
    if (DEB_Do_Cmd_With_Answer('X', 'X', nullptr, 0, type, sizeof type) >= 1 && type[0] != 0 &&
        std::strchr("9G8F", type[0]) != nullptr) {
      std::printf("Subcon found on ttyACM%i\n", i);
      return 0;
    }
    COM_Init232(&subcon, 1);
  }
  return 1;
}

void SERV_Reset_Subcon() {
  const char* text = "###Error Subcon ### give him reset ###\n";
  SERV_Write_Log(text);
  std::printf("%s", text);
  std::fflush(stdout);
  const int pin = dv_mainboard == 8 ? 63 : 156;
  HAL_GPIO_Init(pin, 1);  // an exported pin refuses the export; it is driven all the same
  HAL_GPIO_WriteBit(pin, 0);
  HAL_Wait_mSec(RESET_PULSE_MS);
  HAL_GPIO_WriteBit(pin, 1);
  HAL_Wait_mSec(RESET_RECOVERY_MS);
}

void SERV_Read_Info_Block() {
  std::memset(DBG_InfoBlock, 0, sizeof DBG_InfoBlock);
  DEB_Do_Cmd_With_Answer('X', 'I', nullptr, 0, DBG_InfoBlock, INFO_BLOCK_SIZE);
}

void SERV_Init_Dalvex_Hardware(int with_displays, int send_start) {
  SERV_Read_Info_Block();
  if (DBG_InfoBlock[1] == '8' || DBG_InfoBlock[1] == 'F') PSBC_Jump_To_Application();
  dv_hw_version = DBG_InfoBlock[16];
  dv_fm_version = PSBC_GetMaschineType(1);
  dv_fm_recover = PSBC_GetFM_Recover();
  if (send_start != 0) {
    const u8 start[5] = {1, '2', 0, 'd', 0};
    DEB_Do_Cmd('B', 'V', start, sizeof start);
  }
  if (with_displays != 0) {
    // The contrast is asked of a display whose type is known, so that it survives.
    if (LCD_Get_Type_Display() == 0) LCD_Init();
    u8 contrast = LCD_Get_Contr();
    LCD_Init();
    u8 type = LCD_Get_Type_Display();
    if (type == LCD_TYPE_GRAPHIC) std::printf("LCD 192x32 found\n");
    if (type == LCD_TYPE_GRAPHIC2) std::printf("LCD 192x64 found\n");
    if (type == LCD_TYPE_TEXT) std::printf("VFD 140x16 found\n");
    if (type == LCD_TYPE_GRAPHIC || type == LCD_TYPE_GRAPHIC2) {
      LCD_SetMode(80);
      LCD_Set_Contr(contrast);
    }
    u8 level = PRN_GetEnergy_Level();
    PRN_Init_Printer(PRN_Get_Type_Printer());
    PRN_SetEnergy_Level(level);
  }
  if (LCD_Get_Type_Display() != 0) LCD_Clear();
  FMP_Init();
  std::printf("FM-Modul with %i kByte\n", static_cast<int>(FMP_Get_Size() / 1024));
}

void SERV_Exit_Communication() {
  if (HAL_Get_PowerFail() == 0) {
    COM_Uart_Init(4, 3);
    COM_Uart_Init(5, 3);
  }
  COM_Init232(&comusb0, 1);
  COM_Init232(&subcon, 1);
  COM_Init232(&comusb, 1);
  if (dv_mainboard == 8) {
    COM_Init232(&comport4, 1);
    COM_Init232(&comport3, 1);
  }
  COM_Init232(&comport2, 1);
  COM_Init232(&comport1, 1);
  JNet(2);
  DBG_Linux_DeInit();
  std::fflush(stdout);
}

void SERV_Reset_DV1x_Console() {
  if (dv_mainboard != 10) return;
  COM_Init232(&comport3, 1);
  set_up(comport3, 2, 7, PORT_PACKING | PORT_CRC16, buf_com3);
  COM_Init232(&comport3, 0);
}

bool Get_RTC_From_SUB(u8* record) {
  u8 answer[10] = {};
  if (DEB_Do_Cmd_With_Answer('Y', 'C', nullptr, 0, answer, sizeof answer) < RTC_SIZE) return false;
  std::memcpy(record, answer, RTC_SIZE);
  return true;
}

bool SUB_Set_RTC(u8* record) {
  if (!DEB_Do_Cmd('Y', 'T', record, RTC_SIZE)) return false;
  return Get_RTC_From_SUB(record);
}

u16 Get_VAnalog_From_SUB(u8 channel) {
  u8 answer[2] = {};
  if (DEB_Do_Cmd_With_Answer('X', 'A', &channel, 1, answer, sizeof answer) < 2) return 0;
  return LIB_Get_Word_From_Buffer(answer);
}

}  // namespace dvs
