// Programming of the subcontroller board (see dv_prog_sbc.h).
#include "service/dv_prog_sbc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "service/drv_lib.h"
#include "service/dv_service.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

// Writes program, boot block, font and logo images into the flash of a subcontroller board over
// the command link, reads them back, and shows progress on the screen. A write first asks the
// board for its type, which fixes the memory map and the running mode, then brings the board into
// the mode the write needs, checks the image and sends it in pieces. Check, write and verify share
// flash_buffer: a check loads the image at its start, a write copies it to the offset that equals
// its board address, and a verify takes the expected CRCs from there. A verify therefore has to
// follow its write before anything else refills the buffer.
u8 flash_buffer[FLASH_BUFFER_SIZE];
// Follows the type byte of the last recognised information answer; bring_up relies on it to decide
// whether a jump is needed.
bool run_bootblock = false;
u8 area_logo_mem = 0, area_font_mem = 0;
// Filled by PSBC_Get_Info_Cash_Register. A size of zero means no map has been learned yet, which
// the program and boot block reads test for.
u32 addr_boot_mem = 0, size_boot_mem = 0, addr_prog_mem = 0, size_prog_mem = 0, addr_logo_mem = 0,
    size_logo_mem = 0, addr_block_logo = 0, addr_font_mem = 0, size_font_mem = 0,
    addr_config_mem = 0, size_config_mem = 0;
// Number and type that PSBC_WriteData patches into a program or boot block header. They come from
// the board or from the PSBC_Put functions, and outlive a refill of flash_buffer.
u8 maschnb[MACHINE_NUMBER_SIZE];
u8 maschtype = 0;

namespace {

using u64 = std::uint64_t;

constexpr u8 YI_FM_RECOVER = 1 << 2;
constexpr u16 YI_STATUS = 16;  // the longest status answer taken
constexpr u16 INFO_TIMEOUT = 1000;
constexpr u16 LINK_TIMEOUT = 5000;
constexpr u8 JUMP_TO_BOOTBLOCK = 1, JUMP_TO_APPLICATION = 2;
constexpr int REBOOT_ROUNDS = 500;
constexpr u32 REBOOT_ROUND_MS = 10;
constexpr u8 ANSWER_EOT = 0x04;
constexpr u32 MAX_PROGRAM = 0x100000;  // the largest program area of any board
// Where the 1 MiB board keeps its font and logo in area 17, which reads fall back to.
constexpr u32 BIG_FONT_ADDRESS = 0xF0000, BIG_LOGO_ADDRESS = 0xE8000;
constexpr int TRIES = 2;

// Status texts by number (an empty text clears the line).
const char* status_text(int n) {
  // ST_SENDING and ST_RECEIVING hold a %x for the address; the other texts ignore the value passed
  // with them.
  switch (n) {
    case 1:
      return "Receiving %x";
    case 2:
      return "Sending %x";
    case 3:
      return "Finished";
    case 5:
      return "Wait for Reboot";
    case 7:
      return "Error open /dev/ttyACM0";
    case 8:
      return "File not correct !";
    case 9:
      return "File to big !";
    case 10:
      return "Time Out";
    case 11:
      return "Write Error";
    case 12:
      return "File Write Error";
    case 13:
    case 14:
      return "Verify Error";
    case 15:
      return "Command not supported";
    default:
      return "";
  }
}
constexpr int ST_RECEIVING = 1, ST_SENDING = 2, ST_FINISHED = 3, ST_REBOOT = 5, ST_NO_LINK = 7,
              ST_NOT_CORRECT = 8, ST_TOO_BIG = 9, ST_TIME_OUT = 10, ST_WRITE_ERROR = 11,
              ST_HEADER_DIFFERS = 13, ST_PROGRAM_DIFFERS = 14, ST_NOT_SUPPORTED = 15;

// --- Status area ---------------------------------------------------------------------------------
constexpr int STATUS_X = 550, STATUS_PX = 350, PORTRAIT_DROP = 100;
constexpr int ROW_COMMAND = 50, ROW_START = 80, ROW_END = 110, ROW_STATUS = 140;
constexpr int BAR_X = 550, BAR_Y = 170, BAR_PX = 450, BAR_PY = 270, BAR_LENGTH = 128,
              BAR_HEIGHT = 15;
constexpr int STATUS_COLUMNS = 30;  // what a status line clears

// One line of the status area, padded with blanks so that it covers the line's old text.
void status_line(int row, const std::string& text) {
  std::string shown = text;
  if (shown.size() < STATUS_COLUMNS) shown.resize(STATUS_COLUMNS, ' ');
  VGA_DisplayStrRel(STATUS_X, row, STATUS_PX, row + PORTRAIT_DROP, shown.c_str(), CRT_BLACK,
                    CRT_WHITE, 0);
}

std::string hex(u32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(v));
  return text;
}

// A status text that has no number.
void status_says(const char* text) {
  status_line(ROW_STATUS, text);
}

// --- Little-endian fields of the buffer ---------------------------------------------------------
u16 word_at(const u8* p) {
  return LIB_Get_Word_From_Buffer(p);
}
u32 long_at(const u8* p) {
  return LIB_Get_Long_From_Buffer(p);
}

// The type may stand at any of three offsets, so an image passes when one of them matches.
bool type_byte_is(const u8* image, u8 type) {
  return image[HEADER_TYPE_ADDRESS] == type || image[HEADER_TYPE_ADDRESS + 4] == type ||
         image[HEADER_TYPE_ADDRESS + 5] == type;
}

// flash_buffer filled with 0xFF and the image copied to its start; false when it does not
// fit the largest program area.
bool load_image(const u8* image, u32 size) {
  std::memset(flash_buffer, 0xFF, sizeof flash_buffer);
  if (size > MAX_PROGRAM || (image == nullptr && size != 0)) return false;
  if (size != 0) std::memcpy(flash_buffer, image, size);
  return true;
}

bool header16_good(const u8* header) {
  return LIB_CalculateCrc_Word(0xFFFF, header, HEADER_CRC16_LENGTH) ==
         word_at(header + HEADER_CRC16);
}

// A header CRC-32 that is given and differs.
bool header32_bad(const u8* header) {
  const u32 stored = long_at(header + HEADER_CRC32);
  // A stored zero means that no CRC is given, so such a header is accepted without a calculation.
  return stored != 0 && stored != LIB_CalculateCrc_32bit(0xFFFFFFFF, header, HEADER_CRC32_LENGTH);
}

// A file whose last four bytes are the CRC-32 of the bytes before them, or one of the older
// form ("-" at byte 1, a blank at 14, 0 at 15). `size` is at least 16.
bool trailing_crc_or_old_form(const u8* file, u32 size) {
  const u32 stored = long_at(file + size - 4);
  // 0xFFFFFFFF is what blank filler reads as, so it does not count as a CRC and the file has to
  // pass as the older form instead.
  if (stored != 0xFFFFFFFF && stored == LIB_CalculateCrc_32bit(0xFFFFFFFF, file, size - 4))
    return true;
  return file[1] == '-' && file[14] == ' ' && file[15] == 0;
}

// The board's program form: the smaller board's programs carry the CRC-32 form.
int program_form() {
  return DBG_InfoBlock[1] == SBC_SMALL_BOOTBLOCK || DBG_InfoBlock[1] == SBC_SMALL_APPLICATION
             ? FORM_CRC32
             : FORM_CRC16;
}

bool small_board() {
  return program_form() == FORM_CRC32;
}

// "XV" [area, address (4), length (4)]: the CRC the board computes into `crc`. false without
// an answer; `unsupported` is set when the board answered EOT.
bool board_crc(u8 area, u32 address, u32 length, u32& crc, bool& unsupported) {
  u8 data[9];
  data[0] = area;
  LIB_Put_Long_To_Buffer(data + 1, address);
  LIB_Put_Long_To_Buffer(data + 5, length);
  // Zeroed because the board may answer with two bytes only: 34 12 then gives 0x1234 with a clean
  // upper half, and PSBC_VerifyCrc compares just the low 16 bits.
  u8 answer[4] = {};
  unsupported = false;
  const u16 n = DEB_Do_Cmd_With_Answer('X', 'V', data, sizeof data, answer, sizeof answer);
  if (n < 2) {
    unsupported = DEB_Answer_Last_Cmd() == ANSWER_EOT;
    return false;
  }
  crc = long_at(answer);
  return true;
}

// The outcome of a verify whose "XV" was not answered.
int unanswered(bool unsupported) {
  Write_Status_Text(unsupported ? ST_NOT_SUPPORTED : ST_TIME_OUT);
  // 2 tells a caller that the board lacks the command, 0 that it stayed silent. write_and_verify
  // accepts nothing but 1, so both lead to another try.
  return unsupported ? 2 : 0;
}

// The board in its boot block (true) or its application (false); jumps when needed.
bool bring_up(bool bootblock) {
  if (run_bootblock == bootblock) return true;
  // The mode is compared again after the jump, because a jump succeeds as soon as the board
  // answers, even if it came back in the mode it had before.
  return (bootblock ? PSBC_Jump_To_Bootblock() : PSBC_Jump_To_Application()) != 0 &&
         run_bootblock == bootblock;
}

// The board's machine number and type kept for the next image.
void keep_board_values() {
  char number[MACHINE_NUMBER_SIZE + 1];
  // The text is dropped; the call is made for its effect on maschnb. It has to run before the
  // write, since the values are read from the program header that the write may replace.
  PSBC_GetMaschineNumber(number, 1);
  PSBC_GetMaschineType(1);
}

int jump(u8 how, const char* printed) {
  if (subcon.handle < 0) {
    Write_Status_Text(ST_NO_LINK);
    return 0;
  }
  // The jump command is 'R' 'B' or 'R' 'X', with the same choice repeated as its one data byte.
  if (!DEB_Do_Cmd('R', how == JUMP_TO_BOOTBLOCK ? 'B' : 'X', &how, 1)) {
    Write_Status_Text(ST_TIME_OUT);
    return 0;
  }
  COM_Init232(&subcon, 1);
  std::printf("%s\n", printed);
  std::fflush(stdout);
  Write_Status_Text(ST_REBOOT);
  // 500 rounds of 10 ms give the board at least 5 seconds to restart, while the other
  // communication is still served between the waits.
  for (int i = 0; i < REBOOT_ROUNDS; ++i) {
    HAL_Wait_mSec(REBOOT_ROUND_MS);
    SERV_Check_Communication();
  }
  // Here zero means found, unlike the PSBC functions, where zero is failure.
  if (SERV_Search_Subcon() != 0) {
    Write_Status_Text(ST_NO_LINK);
    return 0;
  }
  // Reading the information again refreshes run_bootblock, the type byte and the map, which
  // bring_up and the type calculations of the callers depend on.
  return PSBC_Get_Info_Cash_Register();
}

// Up to two tries of writing an image to `area` and verifying it in the form `form`.
int write_and_verify(const char* command, const u8* image, u8 area, u32 address, u32 size,
                     int form) {
  for (int t = 0; t < TRIES; ++t) {
    Write_Status_Start(command, address, address + size);
    // Each try passes the image again, so the buffer is restored before the machine number, type
    // and header CRC are patched in anew.
    if (PSBC_WriteData(image, area, address, size, 0, PSBC_PIECE, 1, form) == 0) continue;
    Write_Status_Start("Verify CRC", address, address + size);
    const int verified = form == FORM_CRC32 ? PSBC_VerifyCrc32(area, address, size)
                                            : PSBC_VerifyCrc(area, address, size, FLASH_BLOCK);
    if (verified == 1) return 1;
  }
  return 0;
}

// The board's information and map read: false when it does not answer ("Time Out") or
// cannot be programmed ("Not supported").
bool programmable_board() {
  if (PSBC_Get_Info_Cash_Register() == 0) {
    Write_Status_Text(ST_TIME_OUT);
    return false;
  }
  // A board of this type answers the information command successfully but gets no map, so it has
  // to be turned away before any address or size is used.
  if (DBG_InfoBlock[1] == SBC_FIXED) {
    status_says("Not supported");
    return false;
  }
  return true;
}

// A font or logo: checked, then on the 1 MiB board (in its boot block) the sector's other
// block saved and written back around it, on the smaller board straight into its own area.
int write_item(const char* command, const u8* file, u32 size, bool font) {
  if (!programmable_board()) return 0;
  const u32 room = font ? size_font_mem : size_logo_mem;
  if (size > room) {
    Write_Status_Text(ST_TOO_BIG);
    return 0;
  }
  // The check refills flash_buffer from its start, so it must come before the neighbouring block
  // is read into the buffer further down.
  if ((font ? PSBC_CheckFont_32bit(file, size) : PSBC_CheckLogo_32bit(file, size)) == 0) {
    Write_Status_Text(ST_NOT_CORRECT);
    return 0;
  }
  const u8 area = font ? area_font_mem : area_logo_mem;
  const u32 address = font ? addr_font_mem : addr_logo_mem;
  Write_Status_Start(command, address, address + size);
  // The font and logo have areas of their own here, so no neighbour needs saving and the board
  // stays in its present mode.
  if (small_board()) return PSBC_WriteData(file, area, address, size, 1, PSBC_PIECE, 0, 0);
  if (!bring_up(true)) return 0;
  if (font) {
    // The configuration block at 0xF8000 shares the sector with the font at 0xF0000. It is read
    // first, since it would be lost otherwise, and goes back after the font; && stops the chain at
    // the first failure.
    return PSBC_ReadData_To_Buffer(area, addr_config_mem, size_config_mem, PSBC_PIECE) != 0 &&
                   PSBC_WriteData(file, area, address, size, 0, PSBC_PIECE, 0, 0) != 0 &&
                   PSBC_WriteData_From_Buffer(area, addr_config_mem, size_config_mem, 1,
                                              PSBC_PIECE) != 0
               ? 1
               : 0;
  }
  // The logo is the upper block of its sector, so the saved block at 0xE0000 is written back first
  // and the logo at 0xE8000 last. Both branches thus write in rising address order, and only the
  // last write shows "Finished".
  return PSBC_ReadData_To_Buffer(area, addr_block_logo, size_logo_mem, PSBC_PIECE) != 0 &&
                 PSBC_WriteData_From_Buffer(area, addr_block_logo, size_logo_mem, 0, PSBC_PIECE) !=
                     0 &&
                 PSBC_WriteData(file, area, address, size, 1, PSBC_PIECE, 0, 0) != 0
             ? 1
             : 0;
}

// An item of the map read into `buf`.
int read_item(const char* command, u8* buf, u8 area, u32 address, u32 size) {
  if (buf == nullptr || size == 0) return 0;
  Write_Status_Start(command, address, address + size);
  return PSBC_ReadData(buf, area, address, size, PSBC_PIECE);
}

}  // namespace

// --- The board
// -------------------------------------------------------------------------------------

int PSBC_ReadInfo(int show) {
  // The information query uses a shorter timeout, so that a missing board is noticed quickly.
  subcon.timeout = INFO_TIMEOUT;
  if (DEB_Do_Cmd_With_Answer('X', 'I', nullptr, 0, DBG_InfoBlock, INFO_BLOCK_SIZE) == 0) {
    subcon.timeout = LINK_TIMEOUT;
    return 0;
  }
  if (show != 0) std::printf("subcontroller type %c\n", DBG_InfoBlock[1]);
  return 1;
}

int PSBC_Get_Info_Cash_Register() {
  // Clears the type of an earlier answer, so that a failed query cannot leave a board looking as
  // if it were still known.
  DBG_InfoBlock[1] = 0xFF;
  if (PSBC_ReadInfo(0) == 0) return 0;
  const u8 type = DBG_InfoBlock[1];
  // Success without touching the map or run_bootblock, which keep their earlier values; writers
  // filter this type out in programmable_board.
  if (type == SBC_FIXED) return 1;
  const bool big = type == SBC_APPLICATION || type == SBC_BOOTBLOCK;
  const bool small = type == SBC_SMALL_APPLICATION || type == SBC_SMALL_BOOTBLOCK;
  if (!big && !small) return 0;
  run_bootblock = type == SBC_BOOTBLOCK || type == SBC_SMALL_BOOTBLOCK;
  addr_boot_mem = 0;
  addr_prog_mem = 0;
  // On the big board the upper part of the program area is split into blocks of 0x8000: 0xE0000
  // beside the logo, 0xE8000 logo, 0xF0000 font, 0xF8000 configuration, ending at 0x100000. A
  // program image longer than 0xE0000 reaches into them.
  if (big) {
    size_boot_mem = 0x20000;
    size_prog_mem = 0x100000;
    area_logo_mem = PROGRAM_AREA;
    addr_logo_mem = BIG_LOGO_ADDRESS;
    addr_block_logo = 0xE0000;
    area_font_mem = PROGRAM_AREA;
    addr_font_mem = BIG_FONT_ADDRESS;
    addr_config_mem = 0xF8000;
    size_config_mem = 0x8000;
  } else {
    size_boot_mem = 0x10000;
    size_prog_mem = 0x60000;
    area_logo_mem = LOGO_AREA;
    addr_logo_mem = 0;
    addr_block_logo = 0;
    area_font_mem = FONT_AREA;
    addr_font_mem = 0;
    addr_config_mem = 0;
    size_config_mem = 0;
  }
  size_logo_mem = 0x8000;
  size_font_mem = 0x8000;
  return 1;
}

int PSBC_Program_Form() {
  return program_form();
}

int PSBC_Jump_To_Bootblock() {
  return jump(JUMP_TO_BOOTBLOCK, "jump subcontroller to bootblock");
}

int PSBC_Jump_To_Application() {
  return jump(JUMP_TO_APPLICATION, "jump subcontroller to application");
}

// Returns 1 when the board is now in its boot block, 2 when it is in its application, and 0 when
// the query or the jump failed.
int PSBC_Switch_Boot_App() {
  if (PSBC_Get_Info_Cash_Register() == 0) return 0;
  if (!run_bootblock) return PSBC_Jump_To_Bootblock() != 0 ? 1 : 0;
  return PSBC_Jump_To_Application() != 0 ? 2 : 0;
}

// --- Machine number and type
// -----------------------------------------------------------------------

void PSBC_PutMaschineNumber(const u8* number) {
  std::memcpy(maschnb, number, MACHINE_NUMBER_SIZE);
}

void PSBC_PutMaschineType(u8 type) {
  maschtype = type;
}

// `out` needs room for MACHINE_NUMBER_SIZE + 1 characters. When the read fails, the number kept so
// far is still delivered, and only the result 0 tells that it is not fresh.
int PSBC_GetMaschineNumber(char* out, int read) {
  bool answered = true;
  if (read != 0) {
    u8 number[MACHINE_NUMBER_SIZE];
    answered = DEB_Read_Memory(PROGRAM_AREA, HEADER_MACHINE_NUMBER, number, sizeof number) != 0;
    if (answered) {
      // Bytes below '0' or above 127 become '0', so erased flash (0xFF) reads as zeros while
      // letters pass unchanged.
      for (int i = 0; i < MACHINE_NUMBER_SIZE; ++i)
        maschnb[i] = number[i] < '0' || number[i] > 127 ? '0' : number[i];
    }
  }
  std::memcpy(out, maschnb, MACHINE_NUMBER_SIZE);
  out[MACHINE_NUMBER_SIZE] = 0;
  return answered ? 1 : 0;
}

void PSBC_ReadMaschineType(u32 address) {
  u8 header[8] = {};
  // Without an answer the type kept so far remains.
  if (DEB_Read_Memory(PROGRAM_AREA, address, header, sizeof header) != 0) maschtype = header[2];
}

u8 PSBC_GetMaschineType(int read) {
  if (read != 0) PSBC_ReadMaschineType(HEADER_TYPE_ADDRESS);
  return maschtype;
}

int PSBC_GetFM_Recover() {
  u8 status[YI_STATUS] = {};
  if (DEB_Do_Cmd_With_Answer('Y', 'I', nullptr, 0, status, YI_STATUS) == 0) return 0;
  // Tests bit 2 of the first status byte: 0x06 gives 1, 0x03 gives 0. A board that does not answer
  // also counts as 0.
  return (status[0] & YI_FM_RECOVER) != 0 ? 1 : 0;
}

// --- Image checks
// ------------------------------------------------------------------------------------

int PSBC_CheckProg_YMT32bit(const u8* image, u32 size, u8 type) {
  if (!load_image(image, size)) return 0;
  if (!type_byte_is(flash_buffer, type) || !header16_good(flash_buffer)) return 0;
  // Rounds up, so a partly filled last block is checked too: one byte beyond two full blocks gives
  // three.
  const u32 blocks = size / FLASH_BLOCK + (size % FLASH_BLOCK != 0 ? 1 : 0);
  for (u32 b = 0; b < blocks; ++b) {
    // Each block has a 4-byte entry in the header: the covered length, then the CRC-16 at offset
    // 2.
    const u8* entry = flash_buffer + HEADER_BLOCKS + 4 * b;
    const u16 length = word_at(entry);
    const u8* block = flash_buffer + b * FLASH_BLOCK;
    if (length == BLOCK_BLANK) {
      // A block marked blank has no CRC, so its content is compared with 0xFF instead; the filling
      // from load_image covers whatever the file does not reach.
      if (std::any_of(block, block + FLASH_BLOCK, [](u8 v) { return v != 0xFF; })) return 0;
      continue;
    }
    // A length of 0 stands for a full block.
    const u32 covered = length == 0 ? FLASH_BLOCK : length;
    // The first block begins with the header, so its CRC starts at PROGRAM_START. The header has
    // its own CRC, which can then be renewed without touching the block's.
    const u8* from = b == 0 ? flash_buffer + PROGRAM_START : block;
    if (LIB_CalculateCrc_Word(0xFFFF, from, covered) != word_at(entry + 2)) return 0;
  }
  return 1;
}

int PSBC_CheckProgCRC32_YMT32bit(const u8* image, u32 size, u8 type) {
  if (!load_image(image, size)) return 0;
  if (!type_byte_is(flash_buffer, type) || header32_bad(flash_buffer)) return 0;
  const u32 length = long_at(flash_buffer + HEADER_PROGRAM_LENGTH);
  // Without a length there is nothing to run the program CRC over, so the type byte and header
  // decide alone.
  if (length == LENGTH_NOT_GIVEN) return 1;
  // A program longer than the file is a download cut short: never flashed.
  if (length > size) return 0;
  const u32 stored = long_at(flash_buffer + HEADER_PROGRAM_CRC32);
  return stored == 0 ||
                 stored == LIB_CalculateCrc_32bit(0xFFFFFFFF, flash_buffer + PROGRAM_START, length)
             ? 1
             : 0;
}

int PSBC_CheckFont_32bit(const u8* file, u32 size) {
  // A font has one exact size, while a logo may have any size within its limits.
  if (!load_image(file, size) || size != PRINTER_FONT_SIZE) return 0;
  return trailing_crc_or_old_form(flash_buffer, size) ? 1 : 0;
}

int PSBC_CheckLogo_32bit(const u8* file, u32 size) {
  // A logo shorter than the fields the check reads is never one.
  if (!load_image(file, size) || size > PRINTER_LOGO_MAX || size < PRINTER_LOGO_MIN) return 0;
  return trailing_crc_or_old_form(flash_buffer, size) ? 1 : 0;
}

int Calculate_CRC16_Header(u8* buf) {
  // The length word lies directly behind the bytes it describes, at the offset equal to that
  // length, and is therefore not part of the CRC.
  LIB_Put_Word_To_Buffer(buf + HEADER_CRC16_LENGTH, static_cast<u16>(HEADER_CRC16_LENGTH));
  LIB_Put_Word_To_Buffer(buf + HEADER_CRC16,
                         LIB_CalculateCrc_Word(0xFFFF, buf, HEADER_CRC16_LENGTH));
  return header16_good(buf) ? 1 : 0;
}

int Calculate_CRC32_Header(u8* buf) {
  LIB_Put_Long_To_Buffer(buf + HEADER_CRC32_LENGTH, HEADER_CRC32_LENGTH);
  const u32 crc = LIB_CalculateCrc_32bit(0xFFFFFFFF, buf, HEADER_CRC32_LENGTH);
  LIB_Put_Long_To_Buffer(buf + HEADER_CRC32, crc);
  return long_at(buf + HEADER_CRC32) == crc ? 1 : 0;
}

int Calculate_CRC_Header(u8* buf, u32 len, int form) {
  // Protects the header functions, which write at fixed offsets without knowing the buffer's
  // length. Any form other than FORM_CRC16 is treated as CRC-32.
  if (buf == nullptr || len < HEADER_SIZE) return 0;
  return form == FORM_CRC16 ? Calculate_CRC16_Header(buf) : Calculate_CRC32_Header(buf);
}

// --- Writing and reading -----------------------------------------------------------------------

int PSBC_WR_Prog(const u8* image, u32 size, int keep) {
  if (!programmable_board()) return 0;
  // Must precede the type calculation below: on the big board the expected type is the boot
  // block's type byte plus one, which holds only once the board reports its boot block.
  if (!bring_up(true)) return 0;
  // With `keep` 0 the write still patches number and type, but uses those already held, such as
  // values set through the PSBC_Put functions.
  if (keep != 0) keep_board_values();
  if (size > size_prog_mem) {
    Write_Status_Text(ST_TOO_BIG);
    return 0;
  }
  const int form = program_form();
  // The program's type byte is the type the board has while it runs it.
  const u8 type =
      form == FORM_CRC32 ? SBC_SMALL_APPLICATION : static_cast<u8>(DBG_InfoBlock[1] + 1);
  const int good = form == FORM_CRC32 ? PSBC_CheckProgCRC32_YMT32bit(image, size, type)
                                      : PSBC_CheckProg_YMT32bit(image, size, type);
  if (good == 0) {
    Write_Status_Text(ST_NOT_CORRECT);
    return 0;
  }
  return write_and_verify("Write Program", image, PROGRAM_AREA, addr_prog_mem, size, form);
}

int PSBC_WR_Boot(u32 size, const u8* image) {
  if (PSBC_Get_Info_Cash_Register() == 0) {
    Write_Status_Text(ST_TIME_OUT);
    return 0;
  }
  if (!small_board()) {
    status_says("Not supported");
    return 0;
  }
  // The reverse of a program write: the application has to be running while the boot block is
  // replaced. The type byte then belongs to the application, and one less is the type expected in
  // the image.
  if (!bring_up(false)) return 0;
  keep_board_values();
  if (size > size_boot_mem) {
    Write_Status_Text(ST_TOO_BIG);
    return 0;
  }
  const u8 type = static_cast<u8>(DBG_InfoBlock[1] - 1);
  if (PSBC_CheckProgCRC32_YMT32bit(image, size, type) == 0) {
    Write_Status_Text(ST_NOT_CORRECT);
    return 0;
  }
  return write_and_verify("Write Bootblock", image, BOOT_AREA, addr_boot_mem, size, FORM_CRC32);
}

int PSBC_WR_Font(const u8* file, u32 size) {
  return write_item("Write Font", file, size, true);
}

int PSBC_WR_Logo(const u8* file, u32 size) {
  return write_item("Write Logo", file, size, false);
}

int PSBC_RD_Prog(u8* buf) {
  // The size test catches a board that answers but has no map while none was learned earlier. The
  // buffer must hold the whole area, 0x100000 or 0x60000 bytes.
  if (PSBC_Get_Info_Cash_Register() == 0 || size_prog_mem == 0) return 0;
  return read_item("Read Program", buf, PROGRAM_AREA, addr_prog_mem, size_prog_mem);
}

int PSBC_RD_Boot(u8* buf) {
  if (PSBC_Get_Info_Cash_Register() == 0 || size_boot_mem == 0) return 0;
  return read_item("Read Bootblock", buf, BOOT_AREA, addr_boot_mem, size_boot_mem);
}

int PSBC_RD_Font(u8* buf) {
  // Tries the smaller board's own font area first and takes a failed read as the sign to use the
  // big board's address. No information query is needed, so the map is not consulted.
  if (read_item("Read Font", buf, FONT_AREA, 0, PRINTER_FONT_SIZE) != 0) return 1;
  return read_item("Read Font", buf, PROGRAM_AREA, BIG_FONT_ADDRESS, PRINTER_FONT_SIZE);
}

int PSBC_RD_Logo(u8* buf) {
  if (read_item("Read Logo", buf, LOGO_AREA, 0, PRINTER_LOGO_MAX) != 0) return 1;
  return read_item("Read Logo", buf, PROGRAM_AREA, BIG_LOGO_ADDRESS, PRINTER_LOGO_MAX);
}

int PSBC_RD_Prog_Part(u8* buf, u32 address, u32 size) {
  return read_item("Read Program", buf, PROGRAM_AREA, address, size);
}

// Sends `size` bytes from flash_buffer, where the offset equals the board address. A null image
// sends what the buffer already holds, which is how a saved block gets written back.
int PSBC_WriteData(const u8* image, u8 area, u32 address, u32 size, int final, u16 piece,
                   int insert, int form) {
  if (piece == 0 || piece > MEMORY_PIECE) return 0;
  // Pieces always go out whole, so the rounded-up length has to fit the buffer: 0x401 bytes in
  // pieces of 0x400 need 0x800. The sums use 64 bits so that they cannot wrap before the
  // comparison.
  const u64 pieces = (static_cast<u64>(size) + piece - 1) / piece;
  if (static_cast<u64>(address) + pieces * piece > FLASH_BUFFER_SIZE) return 0;
  if (image != nullptr && size != 0) std::memmove(flash_buffer + address, image, size);
  // PSBC_ReadInfo may have left its shorter timeout in place, so the longer one is set again for
  // writing.
  subcon.timeout = LINK_TIMEOUT;
  const u32 number_at = address + HEADER_MACHINE_NUMBER;
  u32 step = 0;
  // Every piece that holds a byte of the image, the last one included.
  for (u32 p = address; p < address + size; p += piece) {
    SERV_Check_Communication();
    Write_Status_Text(ST_SENDING, p);
    // True for the piece in which the machine number starts. Patching happens just before that
    // piece is sent, and changes the buffer but not the caller's image.
    if (insert != 0 && p < number_at && number_at < p + piece) {
      std::memcpy(flash_buffer + number_at, maschnb, MACHINE_NUMBER_SIZE);
      flash_buffer[address + HEADER_MACHINE_TYPE] = maschtype;
      // The new number and type invalidate the header CRC, so it is renewed in the image's own
      // form. The verify later compares with this patched header.
      if (Calculate_CRC_Header(flash_buffer + address, HEADER_SIZE, form) == 0) return 0;
    }
    if (DEB_Write_Memory(area, p, flash_buffer + p, piece) == 0) {
      Write_Status_Text(ST_WRITE_ERROR);
      return 0;
    }
    Write_ProgressBar(++step, static_cast<u32>(pieces));
  }
  if (final != 0) Write_Status_Text(ST_FINISHED);
  return 1;
}

int PSBC_WriteData_From_Buffer(u8 area, u32 address, u32 size, int final, u16 piece) {
  return PSBC_WriteData(nullptr, area, address, size, final, piece, 0, 0);
}

int PSBC_ReadData(u8* buf, u8 area, u32 address, u32 size, u16 piece) {
  if (buf == nullptr || piece == 0 || piece > MEMORY_PIECE) return 0;
  // Unlike a write, a read asks for a shorter last piece: 0x500 bytes in pieces of 0x400 are read
  // as 0x400 and 0x100, so `buf` is not overrun.
  const u32 pieces = (size + piece - 1) / piece;
  u32 step = 0;
  for (u32 done = 0; done < size; done += piece) {
    SERV_Check_Communication();
    Write_Status_Text(ST_RECEIVING, address + done);
    if (DEB_Read_Memory(area, address + done, buf + done, std::min<u32>(piece, size - done)) == 0) {
      Write_Status_Text(ST_TIME_OUT);
      return 0;
    }
    Write_ProgressBar(++step, pieces);
  }
  Write_Status_Text(ST_FINISHED);
  return 1;
}

int PSBC_ReadData_To_Buffer(u8 area, u32 address, u32 size, u16 piece) {
  // Keeps offset equal to board address, so PSBC_WriteData_From_Buffer can send the block back
  // with the same arguments.
  if (static_cast<u64>(address) + size > FLASH_BUFFER_SIZE) return 0;
  return PSBC_ReadData(flash_buffer + address, area, address, size, piece);
}

// Compares the board's CRC of each block with the header entry in flash_buffer, so the image must
// still lie there as it was sent. Returns 1 for equal, 0 for different or silent, and 2 when the
// board lacks the command.
int PSBC_VerifyCrc(u8 area, u32 address, u32 size, u32 block) {
  if (block == 0 || static_cast<u64>(address) + HEADER_SIZE > FLASH_BUFFER_SIZE) return 0;
  const u32 blocks = size / block + (size % block != 0 ? 1 : 0);
  // The entries of the header: one for each block, 4 bytes each, before the program starts.
  if (HEADER_BLOCKS + 4 * static_cast<u64>(blocks) > PROGRAM_START) return 0;
  for (u32 b = 0; b < blocks; ++b) {
    const u8* entry = flash_buffer + address + HEADER_BLOCKS + 4 * b;
    const u16 length = word_at(entry);
    if (length == BLOCK_BLANK) continue;
    // Skips the header in the first block, matching the range PSBC_CheckProg_YMT32bit uses.
    const u32 at = address + b * block + (b == 0 ? PROGRAM_START : 0);
    Write_Status_Text(ST_RECEIVING, at);
    u32 crc = 0;
    bool unsupported = false;
    if (!board_crc(area, at, length, crc, unsupported)) return unanswered(unsupported);
    if ((crc & 0xFFFF) != word_at(entry + 2)) {
      Write_Status_Text(ST_PROGRAM_DIFFERS);
      return 0;
    }
  }
  Write_Status_Text(ST_FINISHED);
  return 1;
}

// Header and program are compared separately, each only if its CRC is given. The lengths come from
// the header form itself, which is why `size` is not needed. Results are those of PSBC_VerifyCrc.
int PSBC_VerifyCrc32(u8 area, u32 address, u32 size) {
  (void)size;
  if (static_cast<u64>(address) + HEADER_SIZE > FLASH_BUFFER_SIZE) return 0;
  const u8* header = flash_buffer + address;
  u32 crc = 0;
  bool unsupported = false;
  const u32 header_crc = long_at(header + HEADER_CRC32);
  if (header_crc != 0) {
    if (!board_crc(area, address, HEADER_CRC32_LENGTH, crc, unsupported))
      return unanswered(unsupported);
    if (crc != header_crc) {
      Write_Status_Text(ST_HEADER_DIFFERS);
      return 0;
    }
  }
  const u32 length = long_at(header + HEADER_PROGRAM_LENGTH);
  const u32 program_crc = long_at(header + HEADER_PROGRAM_CRC32);
  if (length != LENGTH_NOT_GIVEN && program_crc != 0) {
    if (!board_crc(area, address + PROGRAM_START, length, crc, unsupported))
      return unanswered(unsupported);
    if (crc != program_crc) {
      Write_Status_Text(ST_PROGRAM_DIFFERS);
      return 0;
    }
  }
  Write_Status_Text(ST_FINISHED);
  return 1;
}

// --- Status area
// -------------------------------------------------------------------------------------

void Write_Status_Start(const char* command, u32 start, u32 end) {
  status_line(ROW_COMMAND, command != nullptr ? command : "");
  status_line(ROW_START, hex(start));
  status_line(ROW_END, hex(end));
  status_line(ROW_STATUS, "Command Sent");
  // Step 0 empties the bar left by the previous command.
  Write_ProgressBar(0, 1);
}

void Write_Status_Text(int n, u32 value) {
  const char* format = status_text(n);
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  status_line(ROW_STATUS, text);
}

void Write_ProgressBar(u32 step, u32 total) {
  const bool portrait = VGA_GetPortraitMode();
  const int x = portrait ? VGA_PX_Pos(BAR_PX) : VGA_X_Pos(BAR_X);
  const int y = portrait ? VGA_PY_Pos(BAR_PY) : VGA_Y_Pos(BAR_Y);
  // Up to 128 steps take one pixel each; larger totals are scaled, so step 64 of 256 fills 32
  // pixels. The 64-bit product cannot overflow, and a total of 0 never reaches the division.
  u32 filled = total > static_cast<u32>(BAR_LENGTH)
                   ? static_cast<u32>(static_cast<u64>(step) * BAR_LENGTH / total)
                   : step;
  filled = std::min<u32>(filled, BAR_LENGTH);
  // The whole bar is cleared first, since a new command starts with a shorter bar than the one on
  // the screen.
  VGA_Fill(x, y, x + BAR_LENGTH, y + BAR_HEIGHT, CRT_WHITE);
  if (filled != 0) VGA_Fill(x, y, x + static_cast<int>(filled), y + BAR_HEIGHT, CRT_BLUE);
  VGA_Line(x, y, x + BAR_LENGTH, y + BAR_HEIGHT, CRT_BLACK, 1);
}

}  // namespace dvs
