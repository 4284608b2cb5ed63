// The entry of the service program: the start of every run (paths from "dv_service.ini",
// the font folder, the mainboard), the options, and the set-up and release of the
// communication that the jobs share (ports, the search for the subcontroller board, its
// reset and start-up, its clock).
//
// Command line: dv_service [option [argument [argument]]]; one option per run, the result
// is the exit code the boot scripts act on (a second argument "DALVEX8" or "DALVEX10" names
// the mainboard): none, "-fl1", "-fl2" the service centre at function level 0, 1, 2 (10 start
// the register program, 88 restart, 77 shut down); "-sm" the start menu (10, 20 the service
// centre, 77; 0 on power fail); "-rm" the restart menu (88, 77; 0 on power fail); "-ca" the
// update continued after its restart (88); "-bp" [board] (boot picture), "-sp" (shutdown
// picture), "-dp" file (a picture), "-dm" text (a message), "-sh" n (shut the board down),
// "-st" ssmmhhDDMMYYCC (set the clock), "-ls" / "-ss" (load the settings of
// "/home/root/dv_settings.ini" into the terminal, save them there), "-tc" (touch
// calibration), "-xc" (is the screen pressed: 1, else 0), "-gs", "-gm", "-gf", "-gj" (the
// screen class, the mainboard, the board's machine type, its fiscal recovery state as exit
// code), "-cp" (the register's BMP pictures converted to JPEG), "-wl" text file (append a
// line to a file); any other option prints "dv_service: unkown papameter" and ends with 1.
// A job that needs the screen ends with 1 (2, 3) when it cannot be opened.
#pragma once

#include <string>

#include "service/drv_lib.h"

namespace dvs {

// Thrown where the program ends at once; dv_service_main returns its code.
struct ServiceExit {
  int code;
};

// Paths, set to their defaults at start and then from "/home/root/dv_service.ini".
extern std::string ymt_path;    // register data folder (YMT_PATH)
extern std::string ymt_prog;    // register start script (YMT_PATH, then YMT_PROG appended)
extern std::string jfm_path;    // fiscal-module application folder (JFM_PATH)
extern std::string src_path;    // update source (SRC_PATH)
extern std::string dwl_path;    // the download folder as the ini file left it
extern std::string upd_path;    // update work folder (UPD_PATH)
extern std::string fnt_path;    // font folder (FNT_PATH)
extern std::string def_path;    // factory-default folder (DEF_PATH)
extern std::string pic_path;    // picture folder (PIC_PATH)
extern std::string p_boot;      // boot picture (P_BOOT)
extern std::string p_shutdown;  // shutdown picture (P_SHUTDOWN)

inline constexpr const char* SERVICE_INI = "/home/root/dv_service.ini";
inline constexpr const char* SERVICE_LOG = "/home/root/service_log.txt";

// The function level of the service centre (0 normal, 1 "-fl1", 2 "-fl2").
extern int dv_sc_function;
// The machine type bits of the fiscal module (2 present, 4 recovery supervision) and the
// fiscal recovery state, read from the board by SERV_Init_Dalvex_Hardware.
extern int dv_fm_version;
extern int dv_fm_recover;
// The code of the job being run (256 waiting for a button, 259 restart, 260 shutdown, 261
// update, 262 settings, 263 test, 264 information, 273 register start, 274 service centre).
extern u16 appl_mode;
// The date and time record of the board layer (hal_dalvex.h; byte 7 the weekday).
extern u8 serv_timedate[RTC_SIZE];

// --- Screen and input --------------------------------------------------------------------------
// Opens the screen (lx_vga.h; a framebuffer that cannot be opened, read or mapped ends the
// program with 1, 2 or 3) with the graphics debug flag set meanwhile; red and blue swapped
// when `board` or the mainboard is 8. The screen class (dv_model, dv_screen) from the
// resolution: 1024 x 600 10; 800 x 600 8 on mainboard 8 (drawing and touch then rotated to
// portrait, rotation 3), else 12; 1024 x 768 15; 800 x 480 7; any other 10. The picture and
// factory-default folders by class ("/home/root/picture_dv<class>/", "/home/root/
// default_dv<class>/", class 7 keeping the default folder); a picture folder without
// "jlogo.jpg" becomes "/home/root/picture/". Last, the register's resource file jpos10.jrf
// replaces characters 30-255 of the screen font when it is 16384 bytes long and its glyph
// table lies inside them. 1.
int SERV_Init_Screen(int board, int debug);
// Clears the screen to `colour` and draws the JPEG file centred.
void SERV_Display_Picture(const char* file, u16 colour);
// Reserves the two board inputs as GPIO inputs (20 and 59 on mainboard 8, else 61 and 99),
// opens the touch and mouse input with the cursor hidden and the calibration loaded, the
// buffer of injected codes when asked, and clears the keyboard's modifier flags.
// SERV_Stop_Input_Devices releases the two inputs and closes the input devices.
void SERV_Init_Input_Devices(int with_keyboard);
void SERV_Stop_Input_Devices();
// True when the touch screen reads pressed.
bool CheckMouse_Hold();

// The whole run: start, option, exit code.
int dv_service_main(int argc, char** argv);

// Appends a text to the service log.
void SERV_Write_Log(const std::string& text);
// `head`, then the time and date of the board-layer record `t` (or of the Linux clock when
// `t` is nullptr) as hour:minute:second and day-month-year, and a line feed.
std::string SERV_Time_Line(const char* head, const u8* t = nullptr);
// Reads up to 256 bytes of "/proc/sys/kernel/hostname", prints "Hostname is: %s" and sets
// mainboard 8 when the text is exactly "am335x-evm\n", else 10 (also when it cannot be read).
void SERV_Check_Is_Dalvex8();

// Opens the communication: 0 when the subcontroller was found, 1 when not. The port table
// is reset; a debug layer that cannot start ends the program (ServiceExit 0). With
// `open_ports` the UDP and web service starts with the address of "/home/root/ip-eth0" and
// net mask 255.255.255.0, and the remote-command ports are opened: COM1 and COM2 (57600 Bd),
// COM3 and COM4 on mainboard 8 only, the USB device port (115200 Bd), all with packing and
// CRC-16, and the USB serial adapter (9600 Bd, no protocol). Then the board is searched; with
// `retry`, a board not found is reset and searched again, twice at most; the service log
// gets "###Error Subcon ### no contact ###" when it is still not found, "###Subcon reset
// successfull ###" when a reset found it. With `open_ports` on mainboard 10 the board's
// ports 4 and 5 are set to line setting 6 last.
int SERV_Init_Communication(int open_ports, int retry);
// Tries "/dev/ttyACM0" to "/dev/ttyACM7" (ports 6-13) at 115200 Bd with packing and CRC-32
// on mainboard 8, packing and CRC-16 otherwise: the identify command "XX" answered by ACK
// and '9', 'G', '8' or 'F' finds the board ("Subcon found on ttyACM%i"). A port that does
// not answer is closed before the next. 0 found (the link `subcon` open and the command
// target), 1 not.
int SERV_Search_Subcon();
// Logs and prints "###Error Subcon ### give him reset ###", drives the board's reset line
// (GPIO 63 on mainboard 8, else 156) low for 50 ms and waits 5000 ms.
void SERV_Reset_Subcon();
// The board's information block ("XI") into DBG_InfoBlock (zeros without an answer).
void SERV_Read_Info_Block();
// Reads the board's information block; starts its application when it sits in its boot
// loader (type '8' or 'F'); keeps the hardware version, the machine type and the fiscal
// recovery state. With `send_start` the start message "BV" [1, '2', 0, 'd', 0] goes to the
// board; with `with_displays` the customer display (contrast kept) and the printer (energy
// level kept) are set up again. A present display is cleared, the fiscal memory module set
// up ("FM-Modul with %i kByte").
void SERV_Init_Dalvex_Hardware(int with_displays, int send_start);
// Unless power fails, sets the board's ports 4 and 5 to line setting 3; closes the USB
// adapter, the board, the USB device port, COM4 and COM3 (mainboard 8), COM2 and COM1; stops
// the UDP and web service and the debug layer.
void SERV_Exit_Communication();
// On mainboard 10, where COM3 is the system console: sets it back to 115200 Bd 8N1 and
// opens it again.
void SERV_Reset_DV1x_Console();

// The board's clock ("YC", 10-byte answer) into the 8-byte record; true on success.
bool Get_RTC_From_SUB(u8* record);
// Sets the board's clock ("YT" with the 8-byte record), then reads it back into the record;
// true when both succeed.
bool SUB_Set_RTC(u8* record);
// The board's analog value of a channel ("XA" [channel]): the first two answer bytes as a
// little-endian word; 0 on failure.
u16 Get_VAnalog_From_SUB(u8 channel);

}  // namespace dvs
