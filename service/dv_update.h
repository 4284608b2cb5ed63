// The update menu of the service centre: update containers from a USB stick, an SD card in
// the external slot or the download folder, the system backup onto a USB stick and the
// factory default chosen by language.
//
// An update container is unpacked by "/home/root/dv_update_unpack.sh" into the update work
// folder; its "dv_update.ini" (ini format of drv_lib.h) names, key by key, the shell commands
// to run first (SCMD1, SCMD2, ...) and last (ECMD1, ...), the flash images of the system
// (UBOOT_FILE, KERNEL_DTB_FILE on mainboard 8, KERNEL_FILE, handed to
// "/home/root/dv_update_mtd.sh"), the register program and its files (YMT_DEST, YMT_SOURCE,
// YMT_PROG, YMT_PRG1, ...), system files (SYSTEM_DEST, SYSTEM_SOURCE, SYS1, ...), table maps
// (TABLE_DEST, TABLE_SOURCE, TABLE1, ...), free copies (COPY1, ...: source below the work
// folder, a blank, the destination), the subcontroller images (SBC_BOOT, SBC_PROG, SBC_LOGO,
// SBC_FONT), the machine types it is for (MASCHINE_TYPE, required) and DO_RESTART. Every
// step is shown in a text console and logged to "/home/root/update_log.txt".
//
// Files are copied, moded and deleted by the program itself: a copy is written beside its
// target, synced, given its mode and renamed over the target, so that a cut leaves the old
// file or the new one. The five scripts in "/home/root/" are started with an argument vector;
// only the SCMD and ECMD lines, shell commands by nature, go to the shell.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "service/dv_app.h"

namespace dvs {

// Buttons of the update menu and of the language dialog.
inline constexpr u16 BUTTON_UPD_UPDATE = 517;
inline constexpr u16 BUTTON_UPD_BACKUP = 518;
inline constexpr u16 BUTTON_UPD_DEFAULT = 520;
inline constexpr u16 BUTTON_ESC = 496;
inline constexpr u16 BUTTON_LANGUAGE = 480;  // 480 to 486: the seven languages
inline constexpr u16 BUTTON_YES = 499;
inline constexpr u16 BUTTON_NO = 500;
inline constexpr int LANGUAGES = 7;
// Codes the update menu takes only from the injected-code buffer: the board's number and
// type written again into its program (then as UPDATE_CODE_SERIAL_FILE), the register's serial
// number file written from the board's number, the download folder emptied.
inline constexpr u16 UPDATE_CODE_BOARD_NUMBER = 528;
inline constexpr u16 UPDATE_CODE_SERIAL_FILE = 543;
inline constexpr u16 UPDATE_CODE_EMPTY_DOWNLOAD = 643;

// appl_mode while the update menu works: the menu, backup, default, unpacking, applying,
// programming the subcontroller.
inline constexpr u16 APPL_UPDATE_MENU = 261;
inline constexpr u16 APPL_BACKUP = 518;
inline constexpr u16 APPL_DEFAULT = 520;
inline constexpr u16 APPL_UNPACK = 640;
inline constexpr u16 APPL_APPLY = 641;
inline constexpr u16 APPL_SBC = 642;

inline constexpr const char* UPDATE_LOG = "/home/root/update_log.txt";
// The largest image of the subcontroller an update takes.
inline constexpr u32 UPDATE_IMAGE_MAX = 0x100000;

inline constexpr int BUTT_UPD_COUNT = 4;
extern const std::array<u8, (BUTT_UPD_COUNT + 1) * BUTTON_RECORD> BUTT_UPD;
extern const char BUTT_UPD_NAME[BUTT_UPD_COUNT + 1][BUTTON_NAME];
extern const char BUTT_UPD_TEXT[BUTT_UPD_COUNT + 1][BUTTON_TEXT];

// Clears to white and draws the title, the buttons (with the hiding rules of the function
// level and the fiscal module) and the text console at (10, 150), 400 x 400. With `busy`
// every button is drawn disabled and gives no code.
void DV_HWT_Draw_Update_Layout(int busy);
// The one container ("*.dvu", or "*.dvz" for a language pack) in the terminal folder
// `folder` (ending in '/'): 1 with its terminal path in `result` (`size` bytes with its 0),
// else 0 (none, more than one, or a path too long). The search is printed as the find
// command it stands for.
int DV_Check_For_Update(char* result, int size, const char* folder, int language_pack);
// Appends the text, or "cmd: " + text + line feed for a command, to the update log.
void DV_Write_Update_Log(int is_command, const char* text);
// Copies the update work folder's source + name to destination + (target, else name) with
// mode 755 (executable) or 644; the copy and the mode are printed and logged as the
// "cp -p" and "chmod" commands they stand for. 1 when the target is the new file; a source
// that is missing leaves the target as it was.
int DV_Create_Cp_Ymt(const char* source, const char* name, const char* destination,
                     const char* target, int executable);
// The language dialog: the code of the answer (BUTTON_YES, BUTTON_NO, BUTTON_SHUTDOWN or
// INPUT_POWER_FAIL) in the low 16 bits and the chosen language (0-6) above.
u32 DV_DrawYN_And_Wait_For_Button(const char* line1, const char* line2);
// `size` bytes, or nothing after "Not Enough Memory Installed" on the console.
std::unique_ptr<u8[]> DV_Malloc(u32 size);

// The factory-default file of a screen class and language (0 English ... 6 Swedish; with a
// fiscal module on the 10-inch class 0 Greek and 1 Panama): its name, or "" when there is
// none.
const char* DV_Default_File(int screen_class, bool fiscal, int language);

// --- File commands, done in-process --------------------------------------------------------------
// Copies the terminal file `from` to `to` beside the target ("<to>.new"), synced, its time
// stamps kept, with `mode`, then renamed over `to`. Copied in pieces, serving remote records
// between them. true when `to` is the new file; else `to` is left as it was. Only a regular
// file is copied: a link is not followed. While the copy is written a mark file names it.
bool DV_Copy_File(const std::string& from, const std::string& to, unsigned mode);
// Removes the copy a cut left beside its target ("<target>.new", named by the copy's mark
// file) and the mark; printed and logged as the "rm" command it stands for.
void DV_Remove_Stale_Copy();
// Deletes the regular files of the terminal folder `folder`; nothing when the folder is
// missing or unnamed. The number deleted.
int DV_Delete_Folder_Files(const std::string& folder);
// The longest an update's program or script may run before it is taken for hung.
inline constexpr u32 CHILD_TIME_LIMIT_MS = 30u * 60u * 1000u;
// Starts the program `argv[0]` (a terminal path) with the argument vector in "/home/root/"
// and waits for its end, serving remote records meanwhile: its exit status, -1 when it
// could not start, a signal ended it or it ran past `limit_ms` (then it is killed).
int DV_Run_Program(const std::vector<std::string>& argv, u32 limit_ms = CHILD_TIME_LIMIT_MS);
// Runs a shell command line (SCMD, ECMD) in "/home/root/" likewise.
int DV_Run_Shell(const std::string& command, u32 limit_ms = CHILD_TIME_LIMIT_MS);

}  // namespace dvs
