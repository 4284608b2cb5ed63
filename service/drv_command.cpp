// The subcontroller command layer: every command of the service program to the board, or to
// another terminal's remote command server, is sent, retried and unpacked here (see
// drv_lib.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "service/drv_lib.h"

namespace dvs {

// Sends a command record to the port in deb_port and waits for the answer, sending again after a
// refusal or a timeout. LIB_Do_Command does the exchange; the functions built on it look for a
// leading ACK, strip it and keep the first answer byte in deb_last_answer. Memory transfers are
// cut into pieces with one command each. Target and last answer are shared, so the target has to
// be set before a command and the last answer read before the next one.
PortRecord* deb_port = &subcon;
u8 deb_last_answer = 0;
u8 DBG_InfoBlock[INFO_BLOCK_SIZE];

namespace {

constexpr u16 DISCARDED_ANSWER = 1024;

// A command record: the letters (behind "MD" for another terminal) and the data.
std::vector<u8> command_record(const PortRecord* target, u8 l1, u8 l2, const u8* data, u16 len) {
  std::vector<u8> rec;
  if (target != &subcon) rec = {'M', 'D'};
  rec.push_back(l1);
  rec.push_back(l2);
  if (data != nullptr) rec.insert(rec.end(), data, data + len);
  return rec;
}

// The answer of the record last received for a command: its length for the caller, or 0
// while it is not the answer yet (another terminal's record that is not "MX" + digit +
// result).
u16 unpack(const PortRecord* target, u8* answer, u16 got) {
  // A board answer, or one that does not begin with "M", passes unchanged. From another terminal
  // the four bytes "MX0" + ACK become the single byte ACK with length 1; the parts overlap in the
  // same buffer, hence memmove.
  if (target == &subcon || answer[0] != 'M') return got;
  if (got > 3 && answer[1] == 'X') {
    std::memmove(answer, answer + 3, got - 3u);
    return static_cast<u16>(got - 3);
  }
  return 0;
}

void put_u32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// A memory command's data: area, address (4), then `tail`.
std::vector<u8> memory_data(u8 area, u32 address) {
  std::vector<u8> v{area};
  put_u32(v, address);
  return v;
}

}  // namespace

void DEB_Set_Target(PortRecord* rec) {
  deb_port = rec;
}

PortRecord* DEB_Get_Target() {
  return deb_port;
}

u8 DEB_Answer_Last_Cmd() {
  return deb_last_answer;
}

u16 LIB_Do_Command(u8 l1, u8 l2, const u8* data, u16 len, u8* answer, u16 size) {
  PortRecord* t = deb_port;
  // A line that is not open gives the same 0 as a target that stays silent.
  if (t == nullptr || t->handle < 0 || answer == nullptr || size == 0) return 0;
  const std::vector<u8> rec = command_record(t, l1, l2, data, len);
  if (rec.size() > 0xFFFF) return 0;
  // The answer is received straight into the caller's buffer; the record gets its own back.
  u8* const own_buffer = t->rx_buff;
  const u16 own_size = t->rx_size;
  t->rx_buff = answer;
  t->rx_size = size;
  u16 result = 0;
  for (int attempt = 0; attempt < t->tries && result == 0; ++attempt) {
    LIB_SendRecord(t, rec.data(), static_cast<u16>(rec.size()));
    // The time is taken anew for each attempt, so a silent target costs about tries x timeout: 3
    // tries of 5000 ms are 15 seconds.
    const u32 sent_at = HAL_Get_App_Time_msec();
    for (;;) {
      u16 got = LIB_ReadRecord(t);
      if (t->refused != 0) {
        t->refused = 0;
        break;  // refused: send again
      }
      if (got != 0) {
        result = unpack(t, answer, got);
        if (result != 0) break;
      }
      if (HAL_TimerCheck(sent_at) >= t->timeout) break;
      HAL_Wait_mSec(1);
    }
  }
  // The loop above has no return of its own, so the port gets its buffer back on every path; a
  // return added there would leave it pointing at the caller's memory.
  t->rx_buff = own_buffer;
  t->rx_size = own_size;
  return result;
}

bool DEB_YMT_Cmd(u8 l1, u8 l2, const u8* data, u16 len, u8* answer, u16 size) {
  u16 n = LIB_Do_Command(l1, l2, data, len, answer, size);
  // Kept on failure as well, so that a caller can tell a refusal (NAK) from silence (0).
  deb_last_answer = n != 0 ? answer[0] : 0;
  return n != 0 && answer[0] == ACK;
}

bool DEB_Do_Cmd(u8 l1, u8 l2, const u8* data, u16 len) {
  std::vector<u8> answer(DISCARDED_ANSWER);
  return DEB_YMT_Cmd(l1, l2, data, len, answer.data(), DISCARDED_ANSWER);
}

u16 DEB_Do_Cmd_With_Answer(u8 l1, u8 l2, const u8* data, u16 len, u8* out, u16 max) {
  // For a `max` of 32 the buffer takes 65 bytes; from 32767 on the size stays at 65535, the most a
  // u16 holds.
  const u32 size = std::min<u32>(2u * max + 1u, 0xFFFF);
  std::vector<u8> answer(size);
  u16 n = LIB_Do_Command(l1, l2, data, len, answer.data(), static_cast<u16>(size));
  deb_last_answer = n != 0 ? answer[0] : 0;
  // An answer with more than `max` data bytes is refused whole, not cut. A bare ACK also gives 0,
  // so callers that expect data compare the count.
  if (n == 0 || answer[0] != ACK || n - 1u > max) return 0;
  if (n > 1) std::memcpy(out, answer.data() + 1, n - 1u);
  return static_cast<u16>(n - 1);
}

bool DEB_Do_Cmd_Short(u8 l1, u8 l2, u8 byte, u32* out) {
  u8 answer[DISCARDED_ANSWER];
  u16 n = LIB_Do_Command(l1, l2, &byte, 1, answer, sizeof answer);
  deb_last_answer = n != 0 ? answer[0] : 0;
  if (n == 0 || answer[0] != ACK) return false;
  // Missing high bytes count as 0: ACK, 0x34, 0x12 gives 0x1234.
  u8 number[4] = {};
  std::memcpy(number, answer + 1, std::min<std::size_t>(n - 1u, 4));
  if (out != nullptr) *out = LIB_Get_Long_From_Buffer(number);
  return true;
}

int DEB_Read_MemInfoBlock(u8* buf, u8 area) {
  u8 answer[DISCARDED_ANSWER];
  u16 n = LIB_Do_Command('X', 'M', &area, 1, answer, sizeof answer);
  deb_last_answer = n != 0 ? answer[0] : 0;
  std::memset(buf, 0, INFO_BLOCK_SIZE);
  // A NAK counts as a successful reading of an all-zero block; silence or another first byte gives
  // 0.
  if (n == 0 || answer[0] != ACK) return deb_last_answer == NAK ? 1 : 0;
  std::memcpy(buf, answer + 1, std::min<std::size_t>(n - 1u, INFO_BLOCK_SIZE));
  return 1;
}

int DEB_Read_Memory(u8 area, u32 address, u8* buf, u32 len) {
  for (u32 done = 0; done < len;) {
    const u16 piece = static_cast<u16>(std::min<u32>(len - done, MEMORY_PIECE));
    std::vector<u8> data = memory_data(area, address + done);
    data.push_back(static_cast<u8>(piece & 0xFF));
    data.push_back(static_cast<u8>(piece >> 8));
    // Each piece must come back in full. When a later one fails, the earlier ones stay in `buf`; a
    // length of 0 sends nothing and gives 1.
    if (DEB_Do_Cmd_With_Answer('X', 'R', data.data(), static_cast<u16>(data.size()), buf + done,
                               piece) != piece)
      return 0;
    done += piece;
  }
  return 1;
}

int DEB_Write_Memory(u8 area, u32 address, const u8* data, u32 len) {
  for (u32 done = 0; done < len;) {
    const u16 piece = static_cast<u16>(std::min<u32>(len - done, MEMORY_PIECE));
    std::vector<u8> cmd = memory_data(area, address + done);
    cmd.push_back(static_cast<u8>(piece & 0xFF));
    cmd.push_back(static_cast<u8>(piece >> 8));
    cmd.insert(cmd.end(), data + done, data + done + piece);
    // Pieces written before a failure stay written.
    if (!DEB_Do_Cmd('X', 'W', cmd.data(), static_cast<u16>(cmd.size()))) return 0;
    done += piece;
  }
  return 1;
}

int DEB_Clear_Memory(u8 area, u32 address, u32 length, u8 mode) {
  std::vector<u8> cmd = memory_data(area, address);
  put_u32(cmd, length);
  cmd.push_back(mode);
  // The whole length goes out in one command, so the board has to answer within the port's timeout
  // or the command is sent again.
  return DEB_Do_Cmd('X', 'Z', cmd.data(), static_cast<u16>(cmd.size())) ? 1 : 0;
}

}  // namespace dvs
