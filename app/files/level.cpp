// The price-level file: its fields in the record-file framework, the level keys, the level's
// effect on an item (name prefix, quantity scale), its totals and its programming lines (see
// level.h for the stored record).
#include "app/files/level.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"

namespace {

constexpr int LEVEL_FILE = 42;
constexpr int LEVEL_LABEL = 41;        // "Level"
constexpr u32 LEVEL_NUMBER_MAX = 255;  // WM_LevelNo is one byte
constexpr u16 SEL_OPERATOR = 0x0001;
constexpr u32 DESCRIPTOR_ROOM = WM_NAME_SLOT - 1;  // 25 characters

// clang-format off
const RecField kLevelFields[] = {
    {.wm = WM_LevelName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_LevelDisplay.offset, .slot = 2},
    {.wm = WM_LevelStatus.offset, .slot = 2},
};

const ProgLine kLevelLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_LevelName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_LevelStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_LevelStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_LevelDisplay.offset, .size = 2, .byte = 0,
     .caption = "Display 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_LevelDisplay.offset, .size = 2, .byte = 1,
     .caption = "Display 2"},
};
// clang-format on
constexpr int LEVEL_LAST_LINE = 5;

void fill_level(u32 n) {
  RecordDefaultName(LevelFile, WM_LevelName.ptr(), n);
}

// The number of the k-th level (from 1) that is counted when levels are chosen by number,
// or 0 when a record before it cannot be read.
u32 counted_level(u32 k) {
  u32 counted = 0;
  for (u32 n = 1; n <= LEVEL_NUMBER_MAX; ++n) {
    WM_LevelNo.set(static_cast<u8>(n));
    if (ReadLevel() == 0) return 0;
    if ((WM_LevelStatus.get() & LEVEL_NOT_COUNTED) == 0 && ++counted == k) return n;
  }
  return 0;
}

// A quantity times 0.5 or 2, exactly.
Bcd scaled(const Bcd& quantity, bool half) {
  Bcd q = quantity;
  const int decimals = q.b[0] & BCD_DECIMALS;
  if (half) {
    const Bcd one_half{{1, 0x05}};
    BcdMultiply(q, one_half, std::min(decimals + 1, BCD_MAX_DECIMALS));
  } else {
    const Bcd two{{0, 0x02}};
    BcdMultiply(q, two, decimals);
  }
  bcd_round(q);
  return q;
}

}  // namespace

const RecordFile LevelFile{
    LEVEL_FILE,         AM_DESC_PRICE_LEVELS, LONG_DESC,    WM_LevelNo.offset,       1,
    WM_LevelRec.offset, WM_LevelRec.size,     kLevelFields, std::size(kLevelFields), LEVEL_LABEL};

int GetLevelOffset() {
  return GetRecordOffset(LevelFile);
}

int ReadLevel() {
  return ReadRecord(LevelFile);
}

int WriteLevel() {
  return WriteRecord(LevelFile);
}

void InitLevel() {
  InitRecords(LevelFile, fill_level);
}

int ProgLevel(int mode, char* text, int line) {
  return ProgRecord(LevelFile, kLevelLines, std::size(kLevelLines), LEVEL_LAST_LINE, mode, text,
                    line);
}

int AddLevelTotal() {
  return AddRecordTotal(LevelFile);
}

void LevelProcessing() {
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 number = WM_LevelNo.get();
  if (code > CODE_LEVEL_BASE) {
    if (entry) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    number = code - CODE_LEVEL_BASE;
  } else if (entry && WM_EntryNumber.get() != ENTRY_NO_NUMBER) {
    number = counted_level(WM_EntryNumber.get());
  }
  WM_LevelNo.set(static_cast<u8>(number <= LEVEL_NUMBER_MAX ? number : 0));
  if (number == 0 || ReadLevel() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (CheckManager(WM_LevelStatus.get()) == 0) return;
  WM_PriceLevel.set(static_cast<u8>(number - 1));
  if ((WM_LevelDisplay.get() & LEVEL_SHOW_NAME) != 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_OPERATOR);
    const std::string name(WM_LevelName.text());
    OutPutStr(name.c_str());
  }
}

// The prefix is put in once: a descriptor that already begins with the level's name (the
// item line and the repeat line both ask for it) keeps it as it is.
void CheckPriceLevel(int kind) {
  if (AM_LevelCount.get() == 0 || ReadLevel() == 0) return;
  const u16 status = WM_LevelStatus.get();
  if (kind == 0 || kind == 1) {
    if ((status & LEVEL_NAME_PREFIX) == 0) return;
    const bool second = kind == 1 && AM_PluName2Len.get() != 0 && !WM_PluName2.text().empty();
    u8* target = second ? WM_PluName2.ptr() : WM_PluName.ptr();
    const std::string descriptor(second ? WM_PluName2.text() : WM_PluName.text());
    const std::string name(WM_LevelName.text());
    if (name.empty() || descriptor.starts_with(name)) return;
    std::string joined = (name + descriptor).substr(0, DESCRIPTOR_ROOM);
    std::fill(target, target + WM_NAME_SLOT, u8{0});
    std::copy(joined.begin(), joined.end(), target);
    return;
  }
  if (kind == 2 && (status & (LEVEL_HALF | LEVEL_DOUBLE)) != 0)
    StoreBcd(WM_ItemReg1, scaled(LoadBcd(WM_ItemReg1), (status & LEVEL_DOUBLE) == 0));
}
