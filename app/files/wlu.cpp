// The WLU file: its fields in the record-file framework, its item list, the list key and its
// programming lines (see wlu.h for the stored record).
#include "app/files/wlu.h"

#include <iterator>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"

namespace {

constexpr int WLU_FILE = 45;
constexpr int WLU_LABEL = 44;            // "WLU"
// The lists the key can open: the window's list kind 1600 + n ends at 1699 (and WM_WluNo is
// one byte).
constexpr u32 WLU_OPENABLE_MAX = CODE_WLU_LAST - CODE_WLU_BASE;
constexpr u32 ITEMS_OFFSET = 5;  // the items behind the name: display, status, used

// clang-format off
const RecField kWluFields[] = {
    {.wm = WM_WluName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_WluDisplay.offset, .slot = 2},
    {.wm = WM_WluStatus.offset, .slot = 2},
    {.wm = WM_WluUsed.offset, .slot = 1},
    // The items, read and written in place by GetWluItem.
    {.wm = WM_WluRec.offset, .slot = 0, .width_at = WLU_DESC_ITEMS, .unit = 2, .kept = true},
};

const ProgLine kWluLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_WluName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_WluStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_WluStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_WluDisplay.offset, .size = 2, .byte = 0,
     .caption = "Display 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_WluDisplay.offset, .size = 2, .byte = 1,
     .caption = "Display 2"},
};
// clang-format on
constexpr int WLU_FIXED_LAST = 5;  // lines above are the items

void fill_wlu(u32 n) {
  RecordDefaultName(WluFile, WM_WluName.ptr(), n);
}

}  // namespace

const RecordFile WluFile{
    WLU_FILE,         AM_DESC_WLU,    SHORT_DESC, WM_WluNo.offset,       1,
    WM_WluRec.offset, WM_WluRec.size, kWluFields, std::size(kWluFields), WLU_LABEL};

namespace {
const RecordList kWluList{WluFile, ITEMS_OFFSET, AM_WluItems.offset, WM_WluUsed.offset};
}  // namespace

int GetWluOffset() {
  return GetRecordOffset(WluFile);
}

int ReadWlu() {
  return ReadRecord(WluFile);
}

int WriteWlu() {
  return WriteRecord(WluFile);
}

void InitWlu() {
  InitRecords(WluFile, fill_wlu);
}

u16 GetWluItem(int mode, int n, u16 value) {
  return ListEntry(kWluList, mode, n, value);
}

int WluItemBytes(int dir, int place, u8* bytes) {
  return ListEntryBytes(kWluList, dir, place, bytes);
}

int ProgWlu(int mode, char* text, int line) {
  const int items = AM_WluItems.get();
  if (mode == 2 || line <= WLU_FIXED_LAST || line > WLU_FIXED_LAST + items)
    return ProgRecord(WluFile, kWluLines, std::size(kWluLines), WLU_FIXED_LAST, mode, text, line);
  return ProgListEntry(kWluList, line - WLU_FIXED_LAST, mode, text);
}

// The number is checked before it is cut to the list byte: 257 is no list, not list 1.
void WluProcessing() {
  if (KeyCode.get() != CODE_WLU_BASE) {
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u32 typed = WM_EntryNumber.get();
  if (WM_EntryLen.get() == 0 || typed == ENTRY_NO_NUMBER) return;
  const u8 previous = WM_WluNo.get();
  WM_WluNo.set(static_cast<u8>(typed <= WLU_OPENABLE_MAX ? typed : 0));
  if (typed == 0 || typed > WLU_OPENABLE_MAX || ReadWlu() == 0) {
    WM_WluNo.set(previous);
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  ClearEntry();
  if (CrtSelection(static_cast<u16>(CODE_WLU_BASE + typed), 0) == 0 && ErrorNumber.get() == 0)
    ErrorNumber.set(ERR_INVALID_FUNCTION);
}
