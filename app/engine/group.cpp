// The group file: its fields in the record-file framework, the group key, its programming
// lines, factory records and totals (see group.h for the stored record).
#include "app/engine/group.h"

#include <iterator>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"

namespace {

constexpr int GROUP_FILE = 18;
constexpr int GROUP_LABEL = 17;        // "Group"
constexpr u32 GROUP_NUMBER_MAX = 255;  // the current group number is a byte

// clang-format off
const RecField kGroupFields[] = {
    {.wm = WM_GroupName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_GroupStatus.offset, .slot = 2},
};

const ProgLine kGroupLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_GroupName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_GroupStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_GroupStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
};
// clang-format on
constexpr int GROUP_LAST_LINE = 3;

constexpr u16 OPERATOR_DISPLAY = 1;  // PrinterSelection

void fill_group(u32 n) {
  RecordDefaultName(GroupFile, WM_GroupName.ptr(), n);
}

}  // namespace

// The values are positional, so their order must follow the members of RecordFile.
const RecordFile GroupFile{
    GROUP_FILE,         AM_DESC_GROUPS,   LONG_DESC,    WM_GroupNo.offset,       1,
    WM_GroupRec.offset, WM_GroupRec.size, kGroupFields, std::size(kGroupFields), GROUP_LABEL};

int GetGroupOffset() {
  return GetRecordOffset(GroupFile);
}

int ReadGroup() {
  return ReadRecord(GroupFile);
}

int WriteGroup() {
  return WriteRecord(GroupFile);
}

void InitGroup() {
  InitRecords(GroupFile, fill_group);
}

int ProgGroup(int mode, char* text, int line) {
  return ProgRecord(GroupFile, kGroupLines, std::size(kGroupLines), GROUP_LAST_LINE, mode, text,
                    line);
}

int AddGroupTotal(u32 n) {
  // The range is tested before the cast to a byte, since 256 would wrap to 0 and 257 would post to
  // group 1.
  if (n == 0 || n > GROUP_NUMBER_MAX) return 0;
  WM_GroupNo.set(static_cast<u8>(n));
  return AddRecordTotal(GroupFile);
}

int GroupProcessing() {
  const u16 code = KeyCode.get();
  u32 n = 0;
  // A code above the base carries its group: with base 1900, code 1905 gives 5. The base code
  // itself takes the number from the entry, and without an entry n stays 0.
  if (code > CODE_GROUP_BASE && code <= CODE_GROUP_LAST) {
    n = code - CODE_GROUP_BASE;
  } else if (code == CODE_GROUP_BASE && WM_EntryLen.get() != 0) {
    const u32 typed = WM_EntryNumber.get();
    n = typed == ENTRY_NO_NUMBER ? 0 : typed;
  }
  // A number too large for the byte becomes 0 instead of wrapping; a typed 261 would otherwise
  // select group 5. This must precede ReadGroup, which works on WM_GroupNo, and the number stays
  // changed even when the read fails.
  WM_GroupNo.set(n > GROUP_NUMBER_MAX ? 0 : static_cast<u8>(n));
  if (!ReadGroup()) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  // The guard puts the printer selection back on return, so later output is not limited to the
  // operator display.
  PrinterSelectionGuard keep;
  PrinterSelection.set(OPERATOR_DISPLAY);
  OutPutStr(reinterpret_cast<const char*>(WM_GroupName.ptr()));
  return 1;
}
