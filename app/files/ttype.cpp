// The transaction-type file: its fields in the record-file framework, the type keys and the
// programming lines (see ttype.h for the stored record).
#include "app/files/ttype.h"

#include <iterator>
#include <string>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"

namespace {

constexpr int TTYPE_FILE = 43;
constexpr int TTYPE_LABEL = 42;          // "TType"
constexpr u32 TTYPE_NUMBER_MAX = 255;    // WM_TTypeNo is one byte
constexpr u16 SEL_EVERY_OUTPUT = 0x807F;

// clang-format off
const RecField kTTypeFields[] = {
    {.wm = WM_TTypeName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_TTypeDisplay.offset, .slot = 2},
    {.wm = WM_TTypeStatus.offset, .slot = 2},
    {.wm = WM_TTypeTax.offset, .slot = 1, .when = {.needs_count = AM_TaxCount.offset}},
    {.wm = WM_TTypeLevel.offset, .slot = 1, .when = {.needs_count = AM_LevelCount.offset}},
};

const ProgLine kTTypeLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_TTypeName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_TTypeStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_TTypeStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_TTypeDisplay.offset, .size = 2, .byte = 0,
     .caption = "Display 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_TTypeDisplay.offset, .size = 2, .byte = 1,
     .caption = "Display 2"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_TTypeTax.offset, .size = 1, .byte = 0,
     .when = {.needs_count = AM_TaxCount.offset}, .caption = "Tax"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_TTypeLevel.offset, .size = 1,
     .max_count = AM_LevelCount.offset, .when = {.needs_count = AM_LevelCount.offset},
     .caption = "Price Level"},
};
// clang-format on
constexpr int TTYPE_LAST_LINE = 7;

// Only the name is set for each type; the numeric fields are left as InitRecords provides them.
void fill_ttype(u32 n) {
  RecordDefaultName(TTypeFile, WM_TTypeName.ptr(), n);
}

}  // namespace

const RecordFile TTypeFile{
    TTYPE_FILE,         AM_DESC_TRANS_TYPES, LONG_DESC,    WM_TTypeNo.offset,       1,
    WM_TTypeRec.offset, WM_TTypeRec.size,    kTTypeFields, std::size(kTTypeFields), TTYPE_LABEL};

int GetTTypeOffset() {
  return GetRecordOffset(TTypeFile);
}

// TTypeProcessing takes a result of 0 as "no such type" and depends on the working copy being
// unchanged then.
int ReadTType() {
  return ReadRecord(TTypeFile);
}

int WriteTType() {
  return WriteRecord(TTypeFile);
}

void InitTType() {
  InitRecords(TTypeFile, fill_ttype);
}

int ProgTType(int mode, char* text, int line) {
  return ProgRecord(TTypeFile, kTTypeLines, std::size(kTTypeLines), TTYPE_LAST_LINE, mode, text,
                    line);
}

// The number is checked before it is cut to the type byte: 257 is no type, not type 1.
void TTypeProcessing() {
  // The key code alone decides where the number comes from: key 405 means type 5 and refuses an
  // entry, while the base key takes the typed number.
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 number = 0;
  if (code > CODE_TTYPE_BASE) {
    if (entry) {
      // This exit comes before WM_TTypeNo is touched, so there is nothing to restore.
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    number = code - CODE_TTYPE_BASE;
  } else if (entry && WM_EntryNumber.get() != ENTRY_NO_NUMBER) {
    // Without a usable entry the number stays 0 and is refused below.
    number = WM_EntryNumber.get();
  }
  // ReadTType finds its record through WM_TTypeNo, so the new number has to be set before it is
  // known to exist; the old one is kept for the failure path.
  const u8 previous = WM_TTypeNo.get();
  // A plain cast would turn 300 into 44 and could choose a real type; here it becomes 0.
  WM_TTypeNo.set(static_cast<u8>(number <= TTYPE_NUMBER_MAX ? number : 0));
  // The range tests come first, so the read runs only for 1 to 255.
  if (number == 0 || number > TTYPE_NUMBER_MAX || ReadTType() == 0) {
    WM_TTypeNo.set(previous);  // a failed read left the working copy as it was
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  // Declared after the error exits and destroyed after OutPutStr, so the caller's selection
  // returns once the name is out.
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_EVERY_OUTPUT);
  // OutPutStr takes a bare character pointer; this local string supplies a terminated text that
  // lives through the call.
  const std::string name(WM_TTypeName.text());
  OutPutStr(name.c_str());
}
