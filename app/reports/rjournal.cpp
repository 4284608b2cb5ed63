// The report journal (see rjournal.h).
#include "app/reports/rjournal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"

using u64 = std::uint64_t;

namespace {

// Holds the placement for one call only: it is worked out from the AM settings each time, so
// changed settings apply at once. Text offsets count from base + 8.
struct Journal {
  u32 base = 0;
  u32 capacity = 0;  // bytes of text
};

// On false, j is left untouched. The sums run in 64 bits because a large base or size times unit
// could wrap in 32 and pass the checks. If 100 bytes are configured but only 20 remain behind the
// header, the capacity is 20.
bool journal_of(Journal& j) {
  const u32 size = AM_RJournalSize.get();
  const u32 base = AM_RJournalBase.get();
  if (size == 0 || u64{base} + RJ_HEADER_SIZE > DATA_MEM_SIZE) return false;
  j.base = base;
  j.capacity = static_cast<u32>(
      std::min<u64>(u64{size} * AM_RJournalUnit.get(), DATA_MEM_SIZE - base - RJ_HEADER_SIZE));
  return true;
}

struct Lengths {
  u32 committed = 0, pending = 0;
};

Lengths read_lengths(const Journal& j) {
  DataOffset = j.base;
  return Lengths{ReadDataU32(), ReadDataU32()};  // read in this order
}

void write_lengths(const Journal& j, const Lengths& l) {
  DataOffset = j.base;
  WriteDataU32(l.committed);
  WriteDataU32(l.pending);
}

// Writes `n` bytes of text at text offset `at` (in pieces the data memory takes).
void write_text(const Journal& j, u32 at, const char* text, u32 n) {
  DataOffset = j.base + RJ_HEADER_SIZE + at;
  while (n > 0) {
    // The piece count is a u16, so 70000 bytes go as 65535 and then 4465; a plain cast would drop
    // the high bits.
    const u16 piece = static_cast<u16>(std::min<u32>(n, 0xFFFF));
    WriteData(text, piece);
    text += piece;
    n -= piece;
  }
}

}  // namespace

int RW_RJournal(int mode, char* buffer, u32 length) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  Lengths l = read_lengths(j);
  switch (mode) {
    case 0: {
      if (buffer == nullptr) return 0;
      const bool macro = WM_ReportMode.get() == 'M';
      // A normal append starts at the committed end and so overwrites uncommitted macro text: with
      // 100 committed and 160 pending, adding 20 bytes makes both lengths 120.
      const u32 at = macro ? l.pending : l.committed;
      // Testing the offset first keeps the subtraction from wrapping when stored lengths exceed a
      // capacity that was since reduced.
      if (at > j.capacity || length > j.capacity - at) {
        ErrorNumber.set(ERR_RJOURNAL_FULL);
        return 0;
      }
      write_text(j, at, buffer, length);
      l.pending = at + length;
      if (!macro) l.committed = l.pending;
      write_lengths(j, l);
      return 1;
    }
    case 1: {
      if (buffer == nullptr) return 0;
      const u32 end = std::min(l.committed, j.capacity);
      u32 n = 0;
      // Here length is the running text offset. A 100-byte line takes a full piece of 80, then
      // finds its zero at index 19 of the second and counts 20; bytes read beyond the zero are not
      // counted.
      while (length < end && n < RJ_LINE_MAX) {
        const u32 piece = std::min({RJ_PIECE, end - length, RJ_LINE_MAX - n});
        DataOffset = j.base + RJ_HEADER_SIZE + length;
        ReadData(buffer + n, static_cast<u16>(piece));
        const void* zero = std::memchr(buffer + n, 0, piece);
        const u32 taken = zero != nullptr
                              ? static_cast<u32>(static_cast<const char*>(zero) - (buffer + n)) + 1
                              : piece;
        n += taken;
        length += taken;
        if (zero != nullptr) break;
      }
      return static_cast<int>(n);
    }
    case 2:
    case 3:
      if (mode == 2)
        l = Lengths{};
      else
        l.committed = l.pending;
      write_lengths(j, l);
      POS_RamSave();
      return 1;
    default:
      return 0;
  }
}

void GetRJournal(char mode) {
  Journal j;
  if (!journal_of(j)) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return;
  }
  DisplayMessage(0, PROMPT_DOWNLOADING);
  // The journal is cleared only when all of it reached the PC: a record that the link
  // could not deliver (or a write error of a file output) ends the transfer.
  const u16 before = PendingError(ErrorNumber.get());
  auto sent = [before] {
    SendReportData();
    const u16 now = PendingError(ErrorNumber.get());
    // An error already pending before the transfer does not stop it, but a timeout does in either
    // case.
    return now != ERR_COMM_TIMEOUT && (now == 0 || now == before);
  };
  // Mode 'C' sends nothing, so this stays false and the clearing below goes ahead.
  bool failed = false;
  if (mode != 'C') {
    char* text = reinterpret_cast<char*>(WM_ComData.ptr());
    u32 offset = 0;
    for (;;) {
      const int n = RW_RJournal(1, text, offset);
      if (n <= 0) break;
      // The offset advances by the untrimmed count, zero byte included, or the next read would
      // start on that zero. A 600-byte line goes out as records from reads of 512 and 88.
      offset += static_cast<u32>(n);
      int length = n;
      while (length > 0 && text[length - 1] == 0) --length;
      WM_ComLength.set(static_cast<u16>(length));
      failed = !sent();
      if (failed) break;
    }
    if (!failed && Option(OPT_BLOCK_MODE)) {
      WM_ComLength.set(0);
      failed = !sent();
    }
  }
  if ((mode == 'Z' || mode == 'C') && !failed) RW_RJournal(2, nullptr, 0);
  DisplayMessage(0, PROMPT_FINISHED);
}
