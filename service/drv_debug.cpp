// The remote command server (see drv_debug.h) and the communication poll that feeds it from
// the remote ports in every wait of the program.
#include "service/drv_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ejm.h"
#include "service/dev_spi.h"
#include "service/drv_enet.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/dv_info.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/lx_input.h"
#include "service/service.h"

namespace dvs {

namespace {

// Answers command records from the remote ports. The poll takes at most one record from a port,
// DBG_ProcessRecord checks the "MD" head, and DBG_SystemDebug picks a handler by the class letter.
// The handlers write straight behind the "MX0" head of the answer and return the result's length:
// ACK with any data, NAK for a failure (with an error byte in the card and file classes), or EOT
// for an unknown command. Class 'X' differs in that unknown capital letters get NAK.
constexpr u8 ACK_BYTE = 0x06, NAK_BYTE = 0x15, EOT_BYTE = 0x04;
constexpr u8 ANSWER_HEAD[3] = {'M', 'X', '0'};
constexpr u16 ANSWER_SIZE = sizeof ANSWER_HEAD + DBG_RESULT_SIZE;

// Memory areas of class 'X'.
constexpr u8 AREA_NONE = 0, AREA_FISCAL = 21, AREA_NAND = 26, AREA_SDRAM = 36;
constexpr u16 AREA_INFO_SIZE = 32;
constexpr int SERIAL_DIGITS = 8;
constexpr int SERIAL_TEXT = 64;

// The result builder: bytes past `size` are dropped, so no command writes beyond it.
struct Result {
  u8* at;
  u16 size;
  u16 n = 0;
  void put(u8 b) {
    // A value that only partly fits loses its tail: with two bytes left, a dword stores its low
    // word and drops the rest.
    if (n < size) at[n++] = b;
  }
  void word(u16 v) {
    put(static_cast<u8>(v));
    put(static_cast<u8>(v >> 8));
  }
  void dword(u32 v) {
    // Low word first, each word low byte first: 0x12345678 goes out as 78 56 34 12.
    word(static_cast<u16>(v));
    word(static_cast<u16>(v >> 16));
  }
  void bytes(const u8* p, u32 count) {
    for (u32 i = 0; i < count; ++i) put(p[i]);
  }
  // ACK and the bytes: the result's length.
  u16 acked(const u8* p, u32 count) {
    put(ACK_BYTE);
    bytes(p, count);
    return n;
  }
  // Room left after what is written.
  u16 room() const { return static_cast<u16>(size - n); }
};

u16 single(u8* result, u16 size, u8 b) {
  if (size == 0) return 0;
  result[0] = b;
  return 1;
}
u16 refused(u8* result, u16 size, u8 error) {
  Result r{result, size};
  r.put(NAK_BYTE);
  r.put(error);
  return r.n;
}

u16 word_at(const u8* p) {
  return LIB_Get_Word_From_Buffer(p);
}
u32 long_at(const u8* p) {
  return LIB_Get_Long_From_Buffer(p);
}

// --- Class 'X' -----------------------------------------------------------------------------------

// The model letter by screen class.
u8 model_letter() {
  switch (dv_screen) {
    case 12:
      return 'a';
    case 15:
      return 'b';
    case 8:
      return 'c';
    default:
      return '`';
  }
}

void information_block(u8* b) {
  // The caller's buffer must hold all 32 bytes. Bytes 10, 15, 17 and 24-31 are not set below and
  // stay 0.
  std::memset(b, 0, AREA_INFO_SIZE);
  b[0] = 31;
  // The mainboard goes before the screen here, while model_letter looks at the screen alone:
  // mainboard 8 with screen class 12 gives 'c' here and 'a' there.
  b[1] = dv_mainboard == 8 ? 'c' : dv_screen == 12 ? 'a' : dv_screen == 15 ? 'b' : '`';
  b[2] = 16;
  b[3] = 20;
  b[4] = 22;
  b[5] = 32;
  b[6] = b[7] = 255;
  b[8] = 18;
  b[9] = 128;
  b[11] = PRN_Get_Type_Printer();
  b[12] = dv_screen == 12 ? 'q' : dv_screen == 15 ? 'r' : dv_screen == 8 ? 't' : 's';
  b[13] = LCD_Get_Type_Display();
  b[14] = dv_mainboard == 8 ? 18 : 17;
  b[16] = dv_hw_version;
  b[18] = 'X';
  b[19] = 2;
  b[20] = 4;
  b[21] = static_cast<u8>(ENET_Get_LAN_Number());
  b[22] = 1;
  b[23] = dv_mainboard == 8 ? 4 : 7;
}

// The 32-byte information of a memory area; false for an unknown area.
bool area_block(u8 area, u8* b) {
  std::memset(b, 0, AREA_INFO_SIZE);
  switch (area) {
    case AREA_NONE:
      // Area 0 is a known one: the asker gets ACK and 32 zero bytes, not NAK.
      return true;
    case AREA_FISCAL:
      // Each of the three calls fetches the module information again. A field that cannot be read
      // is sent as 0 and the area still counts as known; bytes 4-8 stay 0.
      LIB_Put_Long_To_Buffer(b, FMP_Get_ChipSize());
      LIB_Put_Word_To_Buffer(b + 9, FMP_GetManufacture());
      LIB_Put_Word_To_Buffer(b + 11, FMP_GetDeviceID());
      return true;
    case AREA_NAND:
      LIB_Put_Long_To_Buffer(b, dv_mainboard == 8 ? HAL_Get_NAND_Size() / 2 : HAL_Get_NAND_Size());
      LIB_Put_Long_To_Buffer(b + 4, HAL_Get_NAND_Base_Addr());
      return true;
    case AREA_SDRAM:
      LIB_Put_Long_To_Buffer(b, HAL_Get_SDRAM_Size());
      LIB_Put_Long_To_Buffer(b + 4, HAL_Get_SDRAM_Base_Addr());
      return true;
    default:
      return false;
  }
}

// `count` bytes of the fiscal memory from `address` into `out`, in pieces the board takes.
bool fiscal_read(u32 address, u8* out, u16 count) {
  for (u16 done = 0; done < count;) {
    const u16 piece = std::min<u16>(static_cast<u16>(count - done), MEMORY_PIECE);
    if (FMP_ReadBlock(address + done, out + done, piece) == 0) return false;
    done = static_cast<u16>(done + piece);
  }
  return true;
}

// The fiscal memory from `address` on is blank for `length` bytes. A block reaching beyond
// the module is refused without asking the board, so a request cannot keep the server busy
// for billions of bytes.
bool fiscal_blank(u32 address, u32 length) {
  const u32 size = FMP_Get_Size();
  // The first test keeps size - address from wrapping below 0. With a size of 0x70000 and address
  // 0x6FF00, a length of 0x100 passes and 0x101 is refused. A length of 0 within the module counts
  // as blank.
  if (address > size || length > size - address) return false;
  while (length > 0) {
    const u32 piece = std::min<u32>(length, MEMORY_PIECE);
    if (FMP_CheckBlockEmpty(address, static_cast<u16>(piece)) == 0) return false;
    address += piece;
    length -= piece;
  }
  return true;
}

// --- Class 'Z' -----------------------------------------------------------------------------------

// The device serial number right-aligned in 8 characters with leading "0"; a longer number
// gives 8 "0". False when the file cannot be read.
bool serial_number(u8* out) {
  char text[SERIAL_TEXT] = {};
  if (DV_LinuxInfo(7, text, sizeof text) == 0) return false;
  const std::size_t len = std::strlen(text);
  std::memset(out, '0', SERIAL_DIGITS);
  // "12345" is copied to offset 8 - 5 = 3 and gives "00012345". The terminating 0 is not copied,
  // so `out` is no C string.
  if (len <= SERIAL_DIGITS) std::memcpy(out + SERIAL_DIGITS - len, text, len);
  return true;
}

// A name or text of a request: from byte `from` to the request's end (or an earlier 0).
std::string text_from(const u8* cmd, u16 length, u16 from) {
  if (length <= from) return "";
  std::string t(reinterpret_cast<const char*>(cmd + from), length - from);
  // Without a 0 in the text, find gives npos and substr takes all of it.
  return t.substr(0, t.find('\0'));
}

// ACK and 0 when done, else NAK and the error byte.
u16 done_or(bool done, Result& r, u8 error) {
  r.put(done ? ACK_BYTE : NAK_BYTE);
  r.put(done ? 0 : error);
  return r.n;
}

}  // namespace

u16 DBG_Process_Reset(const u8* cmd, u16 length, u8* result, u16 size) {
  // An empty command counts as letter 0, which no branch knows, so it ends in EOT without cmd[0]
  // being read. The other handlers do the same.
  const u8 c = length >= 1 ? cmd[0] : 0;
  if (c == 'R') {
    // An open line gets its call with 1 while the record still holds the old values; the call with
    // 0 comes only after port, setting and flags are in place.
    if (subcon.handle >= 0) COM_Init232(&subcon, 1);
    subcon.timeout = 5000;
    subcon.port = 6;
    // Read as a line-setting byte this is baud index 7 and format index 0: 115200, 8N1.
    subcon.setting = 7;
    subcon.flags = dv_mainboard == 8 ? PORT_PACKING | PORT_CRC32 : PORT_PACKING | PORT_CRC16;
    COM_Init232(&subcon, 0);
    return single(result, size, ACK_BYTE);
  }
  if (c == 'T') {
    COM_Init232(&subcon, 1);
    return single(result, size, ACK_BYTE);
  }
  return single(result, size, EOT_BYTE);
}

u16 DBG_Process_SDCard(const u8* cmd, u16 length, u8* result, u16 size) {
  const u8 c = length >= 1 ? cmd[0] : 0;
  Result r{result, size};
  // Taken for every letter, though only 'D' and 'O' use it; a request without further bytes gives
  // an empty name.
  const std::string name = text_from(cmd, length, 1);
  u8 entry[EJM_DIR_ENTRY + 1] = {};
  switch (c) {
    case 'D':
      return done_or(EJM_MakeDir(name.c_str()) != 0, r, DBG_ERR_FOLDER);
    case 'F':
      r.put(ACK_BYTE);
      r.put(0);
      r.dword(EJM_Get_Free_Size());
      return r.n;
    case 'H':
      // The length is tested first, so a request without its drive byte gets NAK and the drive
      // stays as it was.
      return done_or(length >= 2 && EJM_Set_Drive(cmd[1]) != 0, r, DBG_ERR_FREE);
    case 'I':
      // Asking for this information also selects the drive, just as 'H' does.
      if (length < 2 || EJM_Set_Drive(cmd[1]) == 0) return refused(result, size, DBG_ERR_DRIVE);
      r.put(ACK_BYTE);
      r.put(static_cast<u8>(EJM_Get_VFAT_Version()));
      r.put(static_cast<u8>(EJM_Get_Status()));
      r.put(static_cast<u8>(EJM_Get_Version()));
      return r.n;
    case 'L': {
      const int n = EJM_GetDirEntry(entry);
      if (n <= 0) return refused(result, size, DBG_ERR_LIST);
      return r.acked(entry, static_cast<u32>(std::min(n, EJM_DIR_ENTRY)));
    }
    case 'M':
      if (EJM_Mount_CARD() == 0) return refused(result, size, DBG_ERR_DRIVE);
      // The answer is 12 bytes: ACK, file system type, two zeros, drive size (4) and free size
      // (4).
      r.put(ACK_BYTE);
      r.put(static_cast<u8>(EJM_Get_FS_Typ()));
      r.put(0);
      r.put(0);
      r.dword(EJM_Get_Size_Drive());
      r.dword(EJM_Get_Free_Size());
      return r.n;
    case 'O':
      return done_or(EJM_SelectDir(name.c_str()) != 0, r, DBG_ERR_OPEN_FOLDER);
    case 'T': {
      u8 t[RTC_SIZE];
      HAL_RTC_Get_TimeDate(t);
      // Without a selected drive the answer is NAK and no time is set. The last argument joins two
      // clock bytes into the year: t[6] = 20 and t[5] = 24 give 2024.
      const int ok = EJM_Get_Drive() != EJM_DRIVE_NONE &&
                     EJM_Set_TimeDate(t[0], t[1], t[2], t[3], t[4], t[6] * 100 + t[5]) != 0;
      return done_or(ok, r, DBG_ERR_FREE);
    }
    case 'U':
      return done_or(EJM_UnMount_CARD() != 0, r, DBG_ERR_FREE);
    case 'V': {
      // Local drives give the length first, the module a terminated name.
      const int n = EJM_GetActualDir(entry);
      if (n <= 0) return refused(result, size, DBG_ERR_LIST);
      // Stepping over the length byte makes the answer start with the name for either kind of
      // drive.
      const bool counted = EJM_Get_Drive() != EJM_DRIVE_MODULE;
      return r.acked(entry + (counted ? 1 : 0), static_cast<u32>(std::min(n, 255)));
    }
    default:
      return single(result, size, EOT_BYTE);
  }
}

u16 DBG_Process_File(const u8* cmd, u16 length, u8* result, u16 size) {
  const u8 c = length >= 1 ? cmd[0] : 0;
  // Read before the letter is known: 'D' takes its name from this same byte on, and 'O' passes it
  // to EJM_FileOpen as the second argument.
  const u8 handle = length >= 2 ? cmd[1] : 0;
  Result r{result, size};
  switch (c) {
    case 'C':
      return done_or(length >= 2 && EJM_FileClose(handle) != 0, r, DBG_ERR_HANDLE);
    case 'D':
      return done_or(EJM_DeleteFile(text_from(cmd, length, 1).c_str()) != 0, r, DBG_ERR_DELETE);
    case 'I': {
      // A missing handle byte is turned into -1 and refused like a failing handle, while an empty
      // file of size 0 is a valid answer.
      const long file_size = length >= 2 ? EJM_Get_FileSize(handle) : -1;
      if (file_size < 0) return refused(result, size, DBG_ERR_HANDLE);
      r.put(ACK_BYTE);
      r.put(handle);
      r.dword(static_cast<u32>(file_size));
      r.put(static_cast<u8>(EJM_Get_FileStatus(handle)));
      return r.n;
    }
    case 'N':
    case 'O': {
      // The name starts at byte 4 for a create and at byte 3 for an open. A missing or empty name
      // is refused without a call to the drive.
      const std::string name = text_from(cmd, length, c == 'N' ? 4 : 3);
      const int h = name.empty() ? 0
                    : c == 'N'   ? EJM_FileCreate(name.c_str())
                                 : EJM_FileOpen(name.c_str(), handle);
      if (h == 0) return refused(result, size, DBG_ERR_HANDLE);
      r.put(ACK_BYTE);
      r.put(static_cast<u8>(h));
      return r.n;
    }
    case 'R': {
      if (length < 5 || size < 4) return refused(result, size, DBG_ERR_READ);
      // The size test above keeps size - 4 from going negative. With a size of 100, a request for
      // 200 bytes reads at most 96.
      const u16 count = std::min<u16>(word_at(cmd + 3), static_cast<u16>(size - 4));
      // The data goes straight behind a four-byte head, which is filled in afterwards because it
      // carries the count really read. A read that brings nothing is answered with NAK, so that is
      // also what a reader gets when no bytes are left.
      const int n = count == 0 ? 0 : EJM_FileRead(handle, result + 4, count);
      if (n <= 0) return refused(result, size, DBG_ERR_READ);
      result[0] = ACK_BYTE;
      result[1] = handle;
      LIB_Put_Word_To_Buffer(result + 2, static_cast<u16>(n));
      return static_cast<u16>(4 + n);
    }
    case 'S':
      // The position lies in bytes 3-6, hence at least 7 bytes.
      if (length < 7 || EJM_FileSeek(handle, long_at(cmd + 3)) == 0)
        return refused(result, size, DBG_ERR_SEEK);
      r.put(ACK_BYTE);
      r.put(handle);
      return r.n;
    case 'W': {
      if (length < 7) return refused(result, size, DBG_ERR_WRITE);
      // The stated count is cut to the data that came: a length of 17 with a stated 50 writes 10
      // bytes. The data starts at byte 7, and the answer tells how many bytes were taken.
      const u16 count = std::min<u16>(word_at(cmd + 3), static_cast<u16>(length - 7));
      const int n = count == 0 ? 0 : EJM_FileWrite(handle, cmd + 7, count);
      if (n <= 0) return refused(result, size, DBG_ERR_WRITE);
      r.put(ACK_BYTE);
      r.put(handle);
      r.word(static_cast<u16>(n));
      return r.n;
    }
    default:
      return single(result, size, EOT_BYTE);
  }
}

u16 DBG_Process_Debug(const u8* cmd, u16 length, u8* result, u16 size) {
  const u8 c = length >= 1 ? cmd[0] : 0;
  Result r{result, size};
  switch (c) {
    case 'A': {
      // The channel's upper nibble names the input: 0x80 or 0x90.
      const u8 channel = length >= 2 ? cmd[1] : 0;
      u8 value[2] = {};
      if ((channel & 0xF0) != 0x80 && (channel & 0xF0) != 0x90) break;
      // Fewer than both bytes counts as a failure; each break in this switch leads to the NAK at
      // the end.
      if (DEB_Do_Cmd_With_Answer('X', 'A', &channel, 1, value, sizeof value) < sizeof value) break;
      return r.acked(value, sizeof value);
    }
    case 'E': {
      if (length < 3) break;
      r.put(ACK_BYTE);
      // Worked out after the ACK is stored, so room() already leaves that byte out: a stated 50
      // with 20 bytes received and a size of 11 sends back 10.
      const u16 count = std::min<u16>({word_at(cmd + 1), static_cast<u16>(length - 3), r.room()});
      r.bytes(cmd + 3, count);
      return r.n;
    }
    case 'I': {
      u8 block[AREA_INFO_SIZE];
      information_block(block);
      return r.acked(block, sizeof block);
    }
    case 'M': {
      u8 block[AREA_INFO_SIZE];
      // The length is tested before cmd[1] is read; an unknown area also ends in NAK.
      if (length < 2 || !area_block(cmd[1], block)) break;
      return r.acked(block, sizeof block);
    }
    case 'R': {
      // Area in byte 1, address in bytes 2-5 and count in bytes 6-7 make 8 bytes. The size test
      // keeps size - 1 below from wrapping.
      if (length < 8 || cmd[1] != AREA_FISCAL || size < 1) break;
      const u16 count = std::min<u16>(word_at(cmd + 6), static_cast<u16>(size - 1));
      // A failure part-way may leave data in `result`, but the answer is then cut to the single
      // NAK, so none of it is sent.
      if (count == 0 || !fiscal_read(long_at(cmd + 2), result + 1, count)) break;
      result[0] = ACK_BYTE;
      return static_cast<u16>(count + 1);
    }
    case 'X':
      r.put(ACK_BYTE);
      r.put(model_letter());
      return r.n;
    case 'Z':
      // Address in bytes 2-5 and length in 6-9 make 10 bytes. The board is asked last, only for a
      // complete request on the fiscal area.
      if (length < 10 || cmd[1] != AREA_FISCAL || !fiscal_blank(long_at(cmd + 2), long_at(cmd + 6)))
        break;
      return single(result, size, ACK_BYTE);
    default:
      if (c < 'A' || c > 'Z') return single(result, size, EOT_BYTE);
      break;
  }
  return single(result, size, NAK_BYTE);
}

u16 DBG_Process_Driver(const u8* cmd, u16 length, u8* result, u16 size) {
  const u8 c = length >= 1 ? cmd[0] : 0;
  Result r{result, size};
  switch (c) {
    case 'C': {
      u8 t[RTC_SIZE];
      HAL_RTC_Get_TimeDate(t);
      return r.acked(t, sizeof t);
    }
    case 'M': {
      u8 config[12];
      ENET_Get_IP_ADDR(config);
      r.put(ACK_BYTE);
      r.bytes(MyMAC, sizeof MyMAC);
      r.bytes(config, sizeof config);
      return r.n;
    }
    case 'N':
      // The letter and 12 address bytes, as many as 'M' sends behind the MAC address.
      if (length < 13) return single(result, size, NAK_BYTE);
      ENET_Put_IP_ADDR(cmd + 1, 1);
      return single(result, size, ACK_BYTE);
    case 'S':
      r.put(ACK_BYTE);
      r.word(static_cast<u16>(HAL_Get_Speed_CPU()));
      return r.n;
    case 'T': {
      // A moment that does not exist sets nothing; the board's clock follows the system's.
      if (length < 1 + RTC_SIZE) return single(result, size, NAK_BYTE);
      u8 t[RTC_SIZE];
      std::memcpy(t, cmd + 1, RTC_SIZE);
      // The system's clock is set first, and the board's only when that worked. If the board then
      // refuses, the answer is NAK although the system already has the new time.
      if (HAL_RTC_Set_TimeDate(t) == 0 || !SUB_Set_RTC(t)) return single(result, size, NAK_BYTE);
      return single(result, size, ACK_BYTE);
    }
    default:
      return single(result, size, EOT_BYTE);
  }
}

u16 DBG_Process_SCenter(const u8* cmd, u16 length, u8* result, u16 size) {
  const u8 c = length >= 1 ? cmd[0] : 0;
  Result r{result, size};
  switch (c) {
    case 'D': {
      // The text ends at the record's end.
      const std::string line(reinterpret_cast<const char*>(cmd + 1), length - 1u);
      // This case is reached only with cmd[0] present, so length - 1 cannot wrap. A request
      // without text writes an empty line, and a 0 inside the text ends it early because a C
      // string is passed.
      DSC_Write_Line(line.c_str());
      return single(result, size, ACK_BYTE);
    }
    case 'G': {
      char number[MACHINE_NUMBER_SIZE + 1];
      PSBC_GetMaschineNumber(number, 0);
      // The buffer has one byte more than is sent; only the number itself goes out.
      return r.acked(reinterpret_cast<const u8*>(number), MACHINE_NUMBER_SIZE);
    }
    case 'K':
      if (length < 3) return single(result, size, NAK_BYTE);
      KEYB_KeyBuffWrite(word_at(cmd + 1));
      return single(result, size, ACK_BYTE);
    case 'M':
      r.put(ACK_BYTE);
      r.word(appl_mode);
      return r.n;
    case 'N':
      // The number is handed on as a bare pointer, so its length has to be checked here.
      if (length < 1 + MACHINE_NUMBER_SIZE) return single(result, size, NAK_BYTE);
      PSBC_PutMaschineNumber(cmd + 1);
      return single(result, size, ACK_BYTE);
    case 'R':
      return single(result, size, ACK_BYTE);
    case 'S': {
      u8 number[SERIAL_DIGITS];
      if (!serial_number(number)) return single(result, size, NAK_BYTE);
      return r.acked(number, sizeof number);
    }
    case 'T':
      if (length < 2) return single(result, size, NAK_BYTE);
      PSBC_PutMaschineType(cmd[1]);
      return single(result, size, ACK_BYTE);
    default:
      return single(result, size, EOT_BYTE);
  }
}

u16 DBG_SystemDebug(const u8* request, u16 length, u8* result, u16 size) {
  if (length < 1) return single(result, size, EOT_BYTE);
  // The handlers count from the command letter: their cmd[0] is byte 3 of the received record,
  // behind "MD" and the class, and cmd[1] is byte 4.
  const u8* cmd = request + 1;
  const u16 rest = static_cast<u16>(length - 1);
  switch (request[0]) {
    case 'R':
      return DBG_Process_Reset(cmd, rest, result, size);
    case 'D':
      return DBG_Process_SDCard(cmd, rest, result, size);
    case 'E':
      return DBG_Process_File(cmd, rest, result, size);
    case 'X':
      return DBG_Process_Debug(cmd, rest, result, size);
    case 'Y':
      return DBG_Process_Driver(cmd, rest, result, size);
    case 'Z':
      return DBG_Process_SCenter(cmd, rest, result, size);
    default:
      return single(result, size, EOT_BYTE);
  }
}

void DBG_ProcessRecord(PortRecord* rec) {
  if (rec == nullptr || rec->rx_buff == nullptr) return;
  const u16 length = std::min(rec->rx_count, rec->rx_size);
  const u8* request = rec->rx_buff;
  // A record without the head gets a bare EOT without "MX0". At a sender that uses LIB_Do_Command,
  // unpack passes it on as it is, and the command fails for want of an ACK.
  if (length < 2 || request[0] != 'M' || request[1] != 'D') {
    const u8 eot = EOT_BYTE;
    LIB_SendRecord(rec, &eot, 1);
    return;
  }
  u8 answer[ANSWER_SIZE];
  std::memcpy(answer, ANSWER_HEAD, sizeof ANSWER_HEAD);
  const u16 n = DBG_SystemDebug(request + 2, static_cast<u16>(length - 2),
                                answer + sizeof ANSWER_HEAD, DBG_RESULT_SIZE);
  // A lone ACK makes a record of four bytes, the shortest that unpack accepts behind "MX". The
  // handler was given DBG_RESULT_SIZE as its limit, so head and result together fit `answer`.
  LIB_SendRecord(rec, answer, static_cast<u16>(sizeof ANSWER_HEAD + n));
}

// The SD card and the files of the remote commands: the local drives of the file interface.
int DBG_Linux_Init() {
  EJM_init();
  EjmProfile profile;
  profile.service = true;
  profile.write_failed = [] { std::printf("file write fail\n"); };
  EJM_SetProfile(profile);
  return 0;
}

void DBG_Linux_DeInit() {}

// One record of each remote port that is open (COM3 and COM4 only on mainboard 8, where
// they are not the system console), lines that hung up opened again, then one poll of the
// UDP and web service. A command that waits inside a record's service does not serve the
// remote ports again meanwhile.
void SERV_Check_Communication() {
  // Static, so that a call made from a wait further down sees it and returns at once. It is
  // cleared only at the end: a return added in between would stop the polling for good.
  static bool serving = false;
  if (serving) return;
  serving = true;
  PortRecord* const ports[] = {&comport1, &comport2, &comport3, &comport4, &comusb};
  for (PortRecord* rec : ports) {
    if ((rec == &comport3 || rec == &comport4) && dv_mainboard != 8) continue;
    if (COM_Check232(rec) == 0) continue;
    // At most one record from each port in a poll, so a busy line cannot keep the others waiting.
    if (LIB_ReadRecord(rec) != 0) {
      DBG_ProcessRecord(rec);
      // Cleared only after the answer, because DBG_ProcessRecord takes the request from rx_buff
      // and its length from rx_count.
      rec->rx_count = 0;
    }
  }
  // Still under the flag, so a wait inside the network service does not enter this poll again.
  JNet(0);
  serving = false;
}

}  // namespace dvs
