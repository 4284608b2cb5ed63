// The department file: its fields in the record-file framework, the department key, its
// programming lines, factory records and totals (see depart.h for the stored record).
#include "app/engine/depart.h"

#include <algorithm>
#include <iterator>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/output/crt.h"

namespace {

constexpr int DEPT_FILE = 19;
constexpr int DEPT_LABEL = 18;  // "Dept"
// These bits are tested against the descriptor byte at DEPT_DESC_LAYOUT_BITS. A field whose bit is
// clear is absent from the stored record, so switching one on or off shifts the fields stored
// after it, and records written under the other setting no longer line up.
constexpr u8 LAYOUT_EXTRA_FLAGS = 0x01;
constexpr u8 LAYOUT_SECOND_GROUP = 0x02;
constexpr u8 LAYOUT_ACTION_LINK = 0x04;
constexpr u8 CONDI_LINKS_MAX = 4;  // the working copy holds at most four links

// clang-format off
const RecField kDeptFields[] = {
    {.wm = WM_DeptName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_DeptGroup.offset, .slot = 1, .when = {.needs_count = AM_GroupCount.offset}},
    {.wm = WM_DeptGroup2.offset, .slot = 1,
     .when = {.needs_count = AM_GroupCount.offset, .layout_at = DEPT_DESC_LAYOUT_BITS,
              .layout_bits = LAYOUT_SECOND_GROUP}},
    {.wm = WM_DeptRouting.offset, .slot = 2},
    {.wm = WM_DeptStatus.offset, .slot = 2},
    {.wm = WM_DeptHalo.offset, .slot = 1},
    {.wm = WM_DeptTax.offset, .slot = 1, .when = {.needs_count = AM_TaxCount.offset}},
    {.wm = WM_DeptItemizer.offset, .slot = 1, .when = {.needs_count = AM_STlzrCount.offset}},
    {.wm = WM_DeptFlags.offset, .slot = 1,
     .when = {.layout_at = DEPT_DESC_LAYOUT_BITS, .layout_bits = LAYOUT_EXTRA_FLAGS}},
    {.wm = WM_DeptAction.offset, .slot = 1,
     .when = {.needs_count = AM_ActionCount.offset, .layout_at = DEPT_DESC_LAYOUT_BITS,
              .layout_bits = LAYOUT_ACTION_LINK}},
    {.wm = WM_DeptCondi.offset, .slot = CONDI_LINKS_MAX, .width_at = DEPT_DESC_CONDI_LINKS,
     .when = {.needs_count = AM_CondiCount.offset}},
};

// Condiment-link line k (1-4): present when condiment tables exist and k links are kept.
constexpr ProgLine condi_line(int k) {
  return {.line = 12 + k, .kind = ProgKind::Bits, .wm = WM_DeptCondi.offset + (k - 1),
          .when = {.needs_count = AM_CondiCount.offset, .min_at = DEPT_DESC_CONDI_LINKS,
                   .min_value = static_cast<u8>(k)},
          .caption = "Condiment"};
}

const ProgLine kDeptLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_DeptName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Word, .wm = WM_DeptGroup.offset,
     .max_count = AM_GroupCount.offset, .caption = "Group"},
    {.line = 3, .kind = ProgKind::Word, .wm = WM_DeptGroup2.offset,
     .max_count = AM_GroupCount.offset,
     .when = {.layout_at = DEPT_DESC_LAYOUT_BITS, .layout_bits = LAYOUT_SECOND_GROUP},
     .caption = "Group 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_DeptStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_DeptStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 6, .kind = ProgKind::Word, .wm = WM_DeptHalo.offset, .max_value = 255,
     .caption = "HALO"},
    {.line = 7, .kind = ProgKind::Bits, .wm = WM_DeptRouting.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 8, .kind = ProgKind::Bits, .wm = WM_DeptRouting.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
    {.line = 9, .kind = ProgKind::Bits, .wm = WM_DeptTax.offset,
     .when = {.needs_count = AM_TaxCount.offset}, .caption = "Tax"},
    {.line = 10, .kind = ProgKind::Bits, .wm = WM_DeptItemizer.offset,
     .when = {.needs_count = AM_STlzrCount.offset}, .caption = "Itemizer"},
    {.line = 11, .kind = ProgKind::Bits, .wm = WM_DeptFlags.offset,
     .when = {.layout_at = DEPT_DESC_LAYOUT_BITS, .layout_bits = LAYOUT_EXTRA_FLAGS},
     .caption = "Flags"},
    {.line = 12, .kind = ProgKind::Word, .wm = WM_DeptAction.offset,
     .max_count = AM_ActionCount.offset,
     .when = {.needs_count = AM_ActionCount.offset, .layout_at = DEPT_DESC_LAYOUT_BITS,
              .layout_bits = LAYOUT_ACTION_LINK},
     .caption = "Action"},
    condi_line(1), condi_line(2), condi_line(3), condi_line(4),
};
// clang-format on
constexpr int DEPT_LAST_LINE = 16;

constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u8 ITEM_PRICE_TAKEN = 1;     // WM_ItemRepeat
constexpr u8 ENTRY_MODE_NO_SHIFT = 1;  // WM_CorrMode that keeps the key shift off

// 1 when the last record of the transaction buffer is a department or PLU item.
bool last_record_is_item() {
  const u8* last = TBufRecord(WM_TBufCount.get() - 1);
  if (last == nullptr) return false;
  const u16 code = TRecCode(last);
  return code >= CODE_DEPT_BASE && code <= CODE_PLU_BASE;  // also the keys by number
}

// Passed to InitRecords as its callback; it sets fields of the working copy only and does not
// write the record itself.
void fill_dept(u32 n) {
  RecordDefaultName(DeptFile, WM_DeptName.ptr(), n);
  WM_DeptGroup.set(1);
  WM_DeptRouting.set(DEFAULT_ROUTING);
}

}  // namespace

// The initialisers are positional, so their order must match the members of RecordFile.
const RecordFile DeptFile{
    DEPT_FILE,         AM_DESC_DEPARTMENTS, LONG_DESC,   WM_DeptNo.offset,       2,
    WM_DeptRec.offset, WM_DeptRec.size,     kDeptFields, std::size(kDeptFields), DEPT_LABEL};

int GetDeptOffset() {
  return GetRecordOffset(DeptFile);
}

int ReadDept() {
  return ReadRecord(DeptFile);
}

int WriteDept() {
  return WriteRecord(DeptFile);
}

void InitDept() {
  InitRecords(DeptFile, fill_dept);
}

int ProgDept(int mode, char* text, int line) {
  return ProgRecord(DeptFile, kDeptLines, std::size(kDeptLines), DEPT_LAST_LINE, mode, text, line);
}

// The framework finds the record through WM_DeptNo, so n is put there for the posting and the old
// number restored afterwards. DeptProcessing relies on that number when it repeats the last
// department.
int AddDeptTotal(u32 n) {
  if (n == 0) return 0;
  const u16 saved = WM_DeptNo.get();
  WM_DeptNo.set(n > 0xFFFF ? 0 : static_cast<u16>(n));
  int result = AddRecordTotal(DeptFile);
  WM_DeptNo.set(saved);
  return result;
}

// Settles the department number first, from the key's position, a typed number or a repeat, then
// reads and checks the record, and only then lets ProcessItem and ItemEnd make the sale. Each
// refusal returns before ProcessItem has run.
int DeptProcessing() {
  if (!CardCompulsory()) return 0;
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 number = 0;
  if (code > CODE_DEPT_BASE && code <= CODE_DEPT_LAST) {
    if (entry) {
      if (EntryIsNumber() == 0) {  // a letter typed before the key is no price
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      Bcd price = LoadBcd(WM_EntryBcd);
      if (!CheckAmtDecimal(price)) return 0;
      // Marks the typed amount as a price, which the input mask check further down looks for.
      WM_ItemRepeat.set(ITEM_PRICE_TAKEN);
      StoreBcd(WM_ItemPriceBcd, price);
    }
    // Key code 5003 gives department 3; with the key shift on and a shift parameter of 50 it gives
    // 53. Numbers typed before the plain department key are not shifted.
    number = code - CODE_DEPT_BASE;
    if (WM_KeyShift.get() != 0 && !Option(OPT_NO_KEY_SHIFT) &&
        WM_CorrMode.get() != ENTRY_MODE_NO_SHIFT)
      number += Param(P_KEY_SHIFT);
  } else if (code == CODE_DEPT_BASE) {
    if (entry) {
      const u32 typed = WM_EntryNumber.get();
      number = typed == ENTRY_NO_NUMBER ? 0 : typed;
      if (WM_ItemRepeat.get() != ITEM_PRICE_TAKEN) {
        ClearEntry();
        // The cap keeps the cast from wrapping: 70000 typed makes 75000, which would be cut to
        // 9464, a valid department key code, but is passed as 65535.
        const u32 list = std::min<u32>(CODE_DEPT_BASE + number, 0xFFFF);
        // A nonzero result ends the key here with 1, and no department is sold by this call.
        if (CrtSelection(static_cast<u16>(list))) return 1;
      }
    } else if (Option(OPT_DEPT_REPEAT) && WM_PrevKeyCode.get() == CODE_DEPT_BASE &&
               last_record_is_item() && WM_RepeatCount.get() != 0) {
      number = WM_DeptNo.get();  // the department sold last, once more
    }
  }
  // A number too large for 16 bits becomes 0 instead of losing its high bits, which would turn
  // 65537 into department 1.
  WM_DeptNo.set(number > 0xFFFF ? 0 : static_cast<u16>(number));
  CheckItemRepeat();
  if (!ReadDept()) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (WM_DeptStatus.get() & DEPT_CLOSED) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  // Tested after CheckItemRepeat, so the mask applies only if the price mark is still set at this
  // point.
  if (WM_ItemRepeat.get() == ITEM_PRICE_TAKEN && !CheckInputMask(LoadBcd(WM_ItemPriceBcd)))
    return 0;
  ProcessItem(0);
  // The four one-byte links travel as one little-endian word: links 3, 5, 0, 0 become 0x00000503.
  // They must be set before ItemEnd, which finishes the item.
  WM_CondiLinks.set(LoadLe<u32>(WM_DeptCondi.ptr()));
  return ItemEnd();
}
