// Key macros and time macros (see macro.h): the macro file in the record-file framework, the
// replay of the steps, the report, setting and total-display macros, the time macros and the
// macro after user report 1.
#include "app/engine/macro.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/exdisp.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/touch.h"
#include "app/reports/reports.h"

namespace {

constexpr int MACRO_FILE = 40;
constexpr int MACRO_LABEL = 39;        // "Macro"
constexpr u32 MACRO_NUMBER_MAX = 255;  // the current macro number is a byte
// The record behind the name: print selection, status word, step count; then the steps.
constexpr u32 STATUS_OFFSET = 2, COUNT_OFFSET = 4, STEPS_OFFSET = 5;

// Status word bits.
constexpr u16 ST_NO_REPEAT = 0x0001, ST_TWO_BYTE = 0x0002, ST_HAND_ON_2 = 0x0004,
              ST_HAND_ON_1 = 0x0008, ST_LOCKS_STAY = 0x0010, ST_HAND_ON_4 = 0x0020,
              ST_REPORT = 0x0040, ST_SKIP_FIRST = 0x0080, ST_TWO_PASSES = 0x0200,
              ST_TOTAL_DISPLAY = 0x0400, ST_SETTINGS = 0x0800;
// Any of these three bits makes the factors typed before the macro key belong to one of its steps,
// so MacroProcessing no longer reads them as a repeat count.
constexpr u16 ST_HAND_ON = ST_HAND_ON_1 | ST_HAND_ON_2 | ST_HAND_ON_4;

// Step values.
constexpr u16 STEP_CLERK_FIRST = 230, STEP_CLERK_LAST = 246, STEP_EXIT_SERVICE = 247,
              STEP_EXIT_RESTART = 248, STEP_WARNING = 249, STEP_EXIT = 250, STEP_LOCK_FIRST = 251,
              STEP_LOCK_LAST = 255, STEP_LOCK_Z = 253, STEP_LOCK_X = 252;
constexpr u16 STEP_KEY_LAST = 128;  // one-byte steps: keyboard keys 1-128
constexpr u16 STEP_REPORT_CHAINED = 99;
constexpr int EXIT_SERVICE_CENTRE = 90, EXIT_RESTART = 88, EXIT_END = 0;

constexpr u32 REPEAT_MAX = 100;  // a repeat factor above this is refused
// A report step runs with the key code 1700 + the report's number.
constexpr u16 REPORT_STEP_KEY_BASE = 1700;
constexpr u16 PAGE_SETTING_CODES_ABOVE = 300;  // codes above this set the customer display's page
constexpr int CASH_COUNT_PROGRAM = 94;
constexpr u16 SEL_OPERATOR = 1;
// Outside a sale the macro's routing is cut to bits 0, 2, 3 and 4: a routing of 0x001F selects
// 0x1D, and bits above bit 4 are dropped as well.
constexpr u8 SETTING_SELECTION_OUTSIDE_SALE = 0x1D;
constexpr int SETTING_PARAM = 1, SETTING_OPTION = 2;
constexpr u32 PARAMETERS = 256, OPTIONS = 1024;
constexpr int SAVE_DATA_AND_AM = 2;
constexpr int BJOURNAL_MACRO = 2;
constexpr int COMMIT_REPORT_JOURNAL = 3;

// Time macros: the due and done bits of each (WM_TimeMacros), the running bit.
constexpr u8 TIME_DUE_1 = 0x01, TIME_DONE_1 = 0x02, TIME_DUE_2 = 0x04, TIME_DONE_2 = 0x08,
             TIME_RUNNING = 0x80;
constexpr u16 TIME_CHECK_MS = 500;

// clang-format off
const RecField kMacroFields[] = {
    {.wm = WM_MacroName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_MacroRouting.offset, .slot = 2},
    {.wm = WM_MacroStatus.offset, .slot = 2},
    {.wm = WM_MacroSteps.offset, .slot = 1},
    // The step area, read and written in place by GetMacroKey.
    {.wm = WM_MacroRec.offset, .slot = 0, .width_at = MACRO_DESC_STEPS, .kept = true},
};

const ProgLine kMacroLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_MacroName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_MacroStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_MacroStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_MacroRouting.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_MacroRouting.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
};
// clang-format on
constexpr int MACRO_FIXED_LAST = 5;

// The depth of macros running inside one another. Main thread only.
int nesting = 0;

// A scope object, so that each of the many returns of MacroProcessing gives its level back.
class MacroNesting {
 public:
  MacroNesting() { ++nesting; }
  ~MacroNesting() { --nesting; }
  MacroNesting(const MacroNesting&) = delete;
  MacroNesting& operator=(const MacroNesting&) = delete;
};

// The millisecond mark of the last time-macro check (mode 0).
u16 time_check_mark = 0;
// Stays false until the first check, which therefore runs at once instead of being measured
// against a mark that was never taken.
bool time_checked = false;

bool lock_r_or_m() {
  const u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}
bool error_pending() {
  return ErrorNumber.get() != 0;
}

// Steps of the current record's step area (in the form of its status word).
u32 step_capacity(u16 status) {
  // An area of 40 bytes holds 40 one-byte steps or 20 two-byte steps.
  const u32 area = AM_MacroStepArea.get();
  return (status & ST_TWO_BYTE) != 0 ? area / 2 : area;
}

// The record's place and its status and step count read into WM; false without a record.
bool locate(u32& record) {
  // Moves DataOffset and does not put it back, so a caller holds a DataOffsetGuard. It also
  // replaces the status and step count in WM by those stored in the record, and any unsaved change
  // to them there is lost.
  if (GetMacroOffset() == 0) return false;
  record = DataOffset;
  DataOffset = record + RecordNameLength(MacroFile) + STATUS_OFFSET;
  u8 bytes[3] = {};
  ReadData(bytes, sizeof bytes);
  WM_MacroStatus.set(LoadLe<u16>(bytes));
  WM_MacroSteps.set(bytes[2]);
  return true;
}

// Step n as stored, whatever the step count says; 0 outside the step area.
u16 stored_step(u32 record, u32 n) {
  // The width comes from the status in WM, so locate() must have run for this record first. Step 3
  // lies 5 + 3 bytes behind the name in the one-byte form and 5 + 6 in the two-byte form.
  const u16 status = WM_MacroStatus.get();
  if (n >= step_capacity(status)) return 0;
  const u32 width = (status & ST_TWO_BYTE) != 0 ? 2 : 1;
  DataOffset = record + RecordNameLength(MacroFile) + STEPS_OFFSET + width * n;
  u8 bytes[2] = {};
  ReadData(bytes, static_cast<u16>(width));
  return width == 2 ? LoadLe<u16>(bytes) : bytes[0];
}

void fill_macro(u32 n) {
  u8* name = WM_MacroName.ptr();
  std::memset(name, 0, 8);
  const std::string_view label = TmLabel(MACRO_LABEL);
  std::memcpy(name, label.data(), std::min<std::size_t>(label.size(), 8));
  // The number is written from the fourth character on, over the label, of which only the first
  // three characters are sure to stay.
  WordToAsci(reinterpret_cast<char*>(name + 3), static_cast<u16>(n));
}

// The simple screen of option 113 is off while a macro runs.
class SimpleScreenOff {
 public:
  // The option is touched only if it was on, so a macro started inside another finds it off and
  // leaves the switching back to the outer one.
  SimpleScreenOff() : was_on_(Option(OPT_SIMPLE_SCREEN) != 0) {
    if (was_on_) SetOption(OPT_SIMPLE_SCREEN, false);
  }
  ~SimpleScreenOff() { restore(); }
  // Back on (before the program ends, so that a save on the way out keeps the setting).
  void restore() {
    if (was_on_) SetOption(OPT_SIMPLE_SCREEN, true);
    // Makes a second call do nothing: MacroProcessing restores by hand before it redraws, and the
    // destructor calls this again.
    was_on_ = false;
  }
  SimpleScreenOff(const SimpleScreenOff&) = delete;
  SimpleScreenOff& operator=(const SimpleScreenOff&) = delete;

 private:
  bool was_on_;
};

// HW_Exit does not return, so no destructor of the running macro is reached; the screen option has
// to be restored by hand, and the exit code set, before it.
[[noreturn]] void leave_program(SimpleScreenOff& screen, int code) {
  screen.restore();
  HW_Exit_Set_Code(code);
  HW_Exit();
}

// The actions of the steps 230-255. 1 when the step was one of them.
int step_action(u16 step, SimpleScreenOff& screen) {
  // Both callers ask here first, so 230-255 are actions in two-byte macros too and never reach
  // ProcessKey as key codes.
  if (step < STEP_CLERK_FIRST || step > STEP_LOCK_LAST) return 0;
  if (step <= STEP_CLERK_LAST) {
    // Step 230 gives clerk 0, the key removed; step 235 gives clerk 5 and step 246 clerk 16.
    TurnClerkLock(static_cast<u8>(step - STEP_CLERK_FIRST));
  } else if (step == STEP_EXIT_SERVICE) {
    leave_program(screen, EXIT_SERVICE_CENTRE);
  } else if (step == STEP_EXIT_RESTART) {
    leave_program(screen, EXIT_RESTART);
  } else if (step == STEP_WARNING) {
    WM_Warning.set(1);
    CheckWarning();
  } else if (step == STEP_EXIT) {
    leave_program(screen, EXIT_END);
  } else {
    // Step 251 takes entry 1 of LOCKCODE and step 255 entry 5; entry 0 is not reached from here.
    ChooseMode(LOCKCODE[step - STEP_LOCK_FIRST + 1]);
  }
  return 1;
}

// After each step: the background round, the deferred save, the customer display's code
// page, and the macro's own number again (a step may have run another macro).
void between_steps(u8 number) {
  CheckBackGround();
  POS_Check();
  if (lock_r_or_m() && KeyCode.get() > PAGE_SETTING_CODES_ABOVE) ExCustCmd(3);
  // GetMacroKey finds the record by this number. Without the line, the step after a nested macro
  // would be read from that macro's record.
  WM_MacroNo.set(number);
}

// The state a macro puts back at its end.
struct Kept {
  // MacroProcessing takes the two lock values before the first step. The clerk and salper are
  // filled in by report_macro alone; for a key macro they stay 0 and are not used.
  u8 clerk_lock;
  u8 lock;
  u16 clerk;
  u16 salper;
};

void put_staff_back(const Kept& k) {
  WM_ClerkNo.set(k.clerk);
  WM_SalPerNo.set(k.salper);
  // Set directly and not through ProcessClerkLock, which would run the clear and clerk keys in the
  // middle of the report sequence.
  WM_ClerkSignOn.set(k.clerk_lock);
}

// A report macro's passes (see MacroProcessing).
void report_macro(u8 number, u16 status, int passes, Kept& kept, SimpleScreenOff& screen) {
  kept.clerk = WM_ClerkNo.get();
  kept.salper = WM_SalPerNo.get();
  const bool cash_count = WM_ProgNumber.get() == CASH_COUNT_PROGRAM;
  if (!cash_count && ZorvelInfo(1) != 0) return;
  if ((status & ST_SKIP_FIRST) != 0) {
    if (cash_count && ZorvelInfo(3) != 0) {
      ExitProgramming();
      return;
    }
    // With this status bit step 0 is not a report but the number added to the drawer key code. The
    // drawer step has to end without an error before any report runs.
    KeyCode.set(static_cast<u16>(CODE_DRAWER_BASE + GetMacroKey(0, 0, 0)));
    DrawerProcessing();
    if (error_pending()) return;
    put_staff_back(kept);
    // The drawer step left its own code in KeyCode; the code of this macro's key goes back in its
    // place.
    KeyCode.set(static_cast<u16>(MACRO_KEY_BY_NUMBER + number));
    if (cash_count) {
      // Under the cash count the macro only leaves its code for the count's key.
      WM_CashCountKey.fill(0);
      WM_CashCountCode.set(static_cast<u16>(MACRO_KEY_BY_NUMBER + number));
      return;
    }
    if (!Option(OPT_DENOMINATIONS) && ZorvelInfo(3) != 0) return;
  }
  const int first = (status & ST_SKIP_FIRST) != 0 ? 1 : 0;
  const bool two_passes = (status & ST_TWO_PASSES) != 0;
  for (int pass = 1; pass <= passes && !error_pending(); ++pass) {
    int mark = 0;
    for (int i = first;; ++i) {
      u16 step = GetMacroKey(0, i, 0);
      if (step == 0) break;
      // In the first of two passes a turn to Z (253) is run as a turn to X (252), so the macro's
      // own lock step reaches Z only in the second pass.
      if (pass == 1 && two_passes && step == STEP_LOCK_Z) step = STEP_LOCK_X;
      if (step_action(step, screen) == 0) {
        KeyCode.set(static_cast<u16>(REPORT_STEP_KEY_BASE + step));
        // The mark of the report before and a look at the next step tell whether this report
        // opens, continues or ends a sequence. The staff is put back afterwards so that each
        // report starts with the clerk and salper the macro began with.
        mark = ReportSequenceMark(mark, step, GetMacroKey(0, i + 1, 0), pass);
        put_staff_back(kept);
        if (pass == 1) {
          // The marks 0-3 arrive as 1-4 in the first pass and as 11-14 in the second, so the
          // report can tell the passes apart. Only steps up to 99 of a two-pass macro get 'M'
          // here.
          GetUserReport(step <= STEP_REPORT_CHAINED && two_passes ? 'M' : 0, mark + 1);
          WM_ReportMode.set(0);
        } else {
          GetUserReport(0, mark + 11);
        }
      }
      if (error_pending()) return;
      between_steps(number);
    }
    // The second pass starts only after a first pass without error, a 0 from ZorvelInfo(4) and the
    // journal call, in this order.
    if (pass == 1 && two_passes && !error_pending()) {
      if (ZorvelInfo(4) != 0) return;
      RW_RJournal(COMMIT_REPORT_JOURNAL, nullptr, 0);
    }
    ClearEntry();
  }
}

// A key macro's passes. Returns the passes left when it ended (0 when all ran).
int key_macro(u8 number, u16 status, int passes, SimpleScreenOff& screen) {
  const bool hand_on = (status & ST_HAND_ON) != 0;
  u8 held_count = 0;
  u8 held[WM_MultiplyRegs.size] = {};
  if (hand_on) {
    held_count = WM_MultiplyCount.get();
    WM_MultiplyRegs.store(held);
    // The steps before the chosen one must not see the factors, so they are held in a local copy;
    // the copy outlives the pass and is handed on again in every repetition of the loop.
    WM_MultiplyCount.set(0);
  }
  // The index counts from 0: the first bit alone gives step 1, the first two give 2, the third
  // alone 4, all three 6, and the second alone 0. The factors are loaded just before that step
  // runs; a macro that ends earlier does not hand them on.
  const int hand_on_step =
      ((status & ST_HAND_ON_1) != 0 ? ((status & ST_HAND_ON_2) != 0 ? 2 : 1) : 0) +
      ((status & ST_HAND_ON_4) != 0 ? 4 : 0);
  const int first = (status & ST_SKIP_FIRST) != 0 ? 1 : 0;
  const bool two_byte = (status & ST_TWO_BYTE) != 0;
  while (passes > 0 && !error_pending()) {
    --passes;
    for (int i = first;; ++i) {
      const u16 step = GetMacroKey(0, i, 0);
      if (step == 0) break;
      if (hand_on && i == hand_on_step) {
        WM_MultiplyCount.set(held_count);
        WM_MultiplyRegs.load(held);
        CrtCheckEntry();
      }
      if (step_action(step, screen) == 0) {
        if (two_byte) {
          // A two-byte step is the key code itself, independent of the keyboard's layout and the
          // lock. ProcessKey may come back to MacroProcessing for another macro.
          WM_PrevKeyCode.set(KeyCode.get());
          KeyCode.set(step);
          ProcessKey();
        } else if (step > STEP_KEY_LAST) {
          // Reached by the one-byte values 129-229, which are neither a key nor an action.
          ErrorNumber.set(ERR_INVALID_FUNCTION);
        } else {
          WM_PrevRawKey.set(WM_LastRawKey.get());
          WM_LastRawKey.set(static_cast<u8>(step - 1));
          WM_PrevKeyCode.set(KeyCode.get());
          // A one-byte step is a key's position counted from 1, so step 5 looks up key 4. The code
          // is looked up when the step runs, with 0 in R and M and 1 in other modes; a lock step
          // before it can therefore change what the same step does.
          KeyCode.set(GetKey(lock_r_or_m() ? 0 : 1, static_cast<u16>(step - 1)));
          ProcessKey();
        }
      }
      // The interrupted pass was already taken off the count, so it is added back: an error in the
      // last pass returns 1, not 0, and the macro does not pass for completed.
      if (error_pending()) return passes + 1;
      between_steps(number);
    }
    ClearEntry();
  }
  return passes;
}

}  // namespace

const RecordFile MacroFile{
    MACRO_FILE,         AM_DESC_MACROS,   SHORT_DESC,   WM_MacroNo.offset,       1,
    WM_MacroRec.offset, WM_MacroRec.size, kMacroFields, std::size(kMacroFields), MACRO_LABEL};

// --- The file ----------------------------------------------------------------------------------

int GetMacroOffset() {
  return GetRecordOffset(MacroFile);
}

int ReadMacro() {
  return ReadRecord(MacroFile);
}

int WriteMacro() {
  return WriteRecord(MacroFile);
}

// Works on the stored record and not on a copy. A write does not change the step count, which is
// the caller's task. Every call that finds the record reloads the status and step count in WM, and
// 0 is returned without a record or outside the step area.
u16 GetMacroKey(int write, int n, u16 value) {
  DataOffsetGuard keep;
  u32 record = 0;
  if (n < 0 || !locate(record)) return 0;
  const u16 status = WM_MacroStatus.get();
  const u32 step = static_cast<u32>(n);
  if (step >= step_capacity(status)) return 0;
  // Reading stops at the step count, and the 0 returned there is what ends the replay loops.
  // Writing is bound only by the area, so a step can be stored before the count covers it.
  if (write == 0) return step < WM_MacroSteps.get() ? stored_step(record, step) : 0;
  const u32 width = (status & ST_TWO_BYTE) != 0 ? 2 : 1;
  DataOffset = record + RecordNameLength(MacroFile) + STEPS_OFFSET + width * step;
  u8 bytes[2];
  StoreLe<u16>(bytes, value);
  WriteData(bytes, static_cast<u16>(width));
  return value;
}

int MacroItemBytes(int dir, int place, u8* bytes) {
  if (GetMacroOffset() == 0) return 0;
  if (dir != 0) {
    // The record's fields as received decide the steps' form.
    WriteMacro();
    GetMacroKey(1, place, LoadLe<u16>(bytes));
    return 1;
  }
  // GetMacroKey overwrites both fields with the stored ones; they are kept here so that the values
  // the caller has in WM survive the read.
  const u16 status = WM_MacroStatus.get();
  const u8 steps = WM_MacroSteps.get();
  StoreLe<u16>(bytes, GetMacroKey(0, place, 0));
  WM_MacroStatus.set(status);
  WM_MacroSteps.set(steps);
  return 1;
}

void InitMacro() {
  InitRecords(MacroFile, fill_macro);
}

int ProgMacro(int mode, char* text, int line) {
  if (mode == 2 || line <= MACRO_FIXED_LAST)
    return ProgRecord(MacroFile, kMacroLines, std::size(kMacroLines), MACRO_FIXED_LAST, mode, text,
                      line);
  const u32 number = WM_ProgRecNo.get();
  const u8 keep = WM_MacroNo.get();
  // Without the test a number such as 257 would be cut to a byte and open macro 1.
  WM_MacroNo.set(static_cast<u8>(number > MACRO_NUMBER_MAX ? 0 : number));
  if (ReadMacro() == 0) {
    WM_MacroNo.set(keep);
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  DataOffsetGuard keep_offset;
  u32 record = 0;
  locate(record);
  const u16 status = WM_MacroStatus.get();
  const u32 capacity = step_capacity(status);
  const u32 n = static_cast<u32>(line - MACRO_FIXED_LAST - 1);
  if (n >= capacity) return 0;
  if (mode == 3) return 1;
  // Only mode 1 with something typed changes the step; in other cases the stored value is just
  // shown.
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  const u32 maximum = (status & ST_TWO_BYTE) != 0 ? 0xFFFF : 0xFF;
  const u16 value = ProgWord(take, stored_step(record, n), maximum);
  if (take && ErrorNumber.get() != 0) return 0;
  if (take) GetMacroKey(1, static_cast<int>(n), value);
  Bcd shown;
  DWordBcd(shown, take ? value : stored_step(record, n));
  if (text != nullptr) {
    std::strncpy(text, "Step", 35);
    text[35] = 0;
  }
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  GetProgInfo(&field);
  if (take) {
    // The step count: the steps before the first empty one.
    u32 count = 0;
    while (count < capacity && stored_step(record, count) != 0) ++count;
    // With steps 5, 0, 7 the count is 1, and filling the gap makes it 3: steps behind a gap stay
    // stored but are not run. The count is a byte, hence the limit of 255.
    WM_MacroSteps.set(static_cast<u8>(std::min<u32>(count, 0xFF)));
    WriteMacro();
  }
  return 1;
}

// --- Running a macro ---------------------------------------------------------------------------

int ReportSequenceMark(int mark, u16 step, u16 next, int pass) {
  // The marks are 0 for a report on its own, 1 for the first of a sequence, 3 for a middle one and
  // 2 for the last. In pass 1 the steps 3, 4, 5 and then the end give 1, 3, 2; a step above 99
  // breaks the sequence there but not in pass 2.
  const auto chainable = [pass](u16 v) {
    return v != 0 && (pass == 2 || v <= STEP_REPORT_CHAINED);
  };
  if (!chainable(step)) return 0;
  if (chainable(next)) return mark == 0 ? 1 : 3;
  return mark != 0 ? 2 : 0;
}

void MacroProcessing() {
  if (nesting >= MAX_MACRO_NESTING) {
    // A macro that runs itself, directly or through others, ends here.
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  MacroNesting depth;
  const u16 code = KeyCode.get();
  u32 number = 0;
  const bool entry = WM_EntryLen.get() != 0;
  if (code == MACRO_KEY_BY_NUMBER) {
    const u32 typed = WM_EntryNumber.get();
    // Without a usable number the value stays 0 and ReadMacro decides; a failed read ends in the
    // error below.
    if (entry && typed != ENTRY_NO_NUMBER && typed <= MACRO_NUMBER_MAX) number = typed;
  } else if (code > MACRO_KEY_BY_NUMBER) {
    number = code - MACRO_KEY_BY_NUMBER;
    // Behind a key that has its macro number in its code, a typed entry is a factor, which
    // CheckMultiply has to accept.
    if (entry && CheckMultiply() == 0) return;
  }
  WM_MacroNo.set(static_cast<u8>(number > MACRO_NUMBER_MAX ? 0 : number));
  if (number > MACRO_NUMBER_MAX || ReadMacro() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 status = WM_MacroStatus.get();
  if (CheckManager(status) == 0) return;
  // The order of these tests ranks the kinds: total display before settings, and both before the
  // report bit and the replay of steps.
  if ((status & ST_TOTAL_DISPLAY) != 0) {
    DisplayReportTotal();
    return;
  }
  if ((status & ST_SETTINGS) != 0) {
    ProgramMacro();
    return;
  }

  Kept kept{static_cast<u8>(WM_ClerkSignOn.get() & 0xFF), LockPosition.get(), 0, 0};
  const bool report = (status & ST_REPORT) != 0;
  int passes = 1;
  if (report) {
    passes = (status & ST_TWO_PASSES) != 0 ? 2 : 1;
  } else if ((status & ST_HAND_ON) == 0 && WM_MultiplyCount.get() != 0) {
    WM_MultiplyCount.set(0);
    const Bcd product = LoadBcd(WM_ItemQtyBcd);
    Bcd limit;
    DWordBcd(limit, REPEAT_MAX);
    // A factor of 3 runs the steps three times, and 100 is the highest accepted. A factor of 0 is
    // not refused here: it gives no passes, and the macro ends without running a step.
    if ((status & ST_NO_REPEAT) != 0 || product.b[0] != 0 || BcdCompare(product, limit) > 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    passes = static_cast<int>(BcdDWord(product));
  }

  ClearEntry();
  SimpleScreenOff screen;
  const u8 own = static_cast<u8>(number);
  int left = 0;
  if (report) {
    report_macro(own, status, passes, kept, screen);
  } else {
    left = key_macro(own, status, passes, screen);
  }

  WM_MacroNo.set(own);
  // The locks stay turned only after a complete run. A macro that stops on an error goes on to put
  // them back in spite of the bit.
  if (!report && (status & ST_LOCKS_STAY) != 0 && !error_pending() && left == 0) return;
  screen.restore();
  // Has to be compared before SetLocksBack, which overwrites LockPosition. The screen option is
  // back by then, so keys and status are drawn with it in force.
  const bool lock_turned = LockPosition.get() != kept.lock;
  SetLocksBack(kept.lock, kept.clerk_lock);
  if (lock_turned) ReDrawKey();
  CrtStatus();
}

void ProgramMacro() {
  const u8 number = WM_MacroNo.get();
  int i = 0;
  for (;; i += 2) {
    const u16 a = GetMacroKey(0, i, 0);
    if (a == 0) break;
    const u16 b = GetMacroKey(0, i + 1, 0);
    // Steps come in pairs with the kind in the thousands: 1005 and 1200 set parameter 5 to 200,
    // 2113 and 2001 switch option 113 on. A missing second step reads as 0 and fails the test of
    // equal kinds.
    const int kind = a / 1000, index = a % 1000;
    if (index == 0 || kind != b / 1000 || (kind != SETTING_PARAM && kind != SETTING_OPTION)) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      break;
    }
    const int value = b % 1000;
    if (kind == SETTING_PARAM) {
      // An index above the limit, like an option value other than 0 or 1, is passed over without
      // an error, and the next pair is still taken.
      if (static_cast<u32>(index) <= PARAMETERS) SetParam(index, static_cast<u8>(value & 0xFF));
    } else if (static_cast<u32>(index) <= OPTIONS && (value == 0 || value == 1)) {
      SetOption(index, value == 1);
    }
  }
  // An empty macro or a bad first pair changed nothing, so nothing is printed, recorded or saved.
  // After a later bad pair the settings already made stay, and the steps below still run for them.
  if (i == 0) return;
  const bool in_sale = WM_TransState.get() != 0;
  {
    PrinterSelectionGuard keep;
    const u16 routing = WM_MacroRouting.get();
    PrinterSelection.set(in_sale ? routing
                                 : static_cast<u16>(routing & SETTING_SELECTION_OUTSIDE_SALE));
    OutPutStr(std::string(WM_MacroName.text()).c_str());
  }
  u8* scratch = TRecScratch();
  std::memset(scratch, 0, TREC_BINARY_SIZE);
  TRecSetCode(scratch, static_cast<u16>(MACRO_KEY_BY_NUMBER + number));
  if (in_sale)
    TBufStore(0, nullptr, nullptr);
  else
    Store_BJournal(BJOURNAL_MACRO);
  POS_Application(SAVE_DATA_AND_AM);
}

void DisplayReportTotal() {
  if (WM_MultiplyCount.get() != 0) {
    WM_MultiplyCount.set(0);
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  WM_RepSelect.fill(0);
  WM_RepSection.set(1);
  const RecordFile* file = SectionFile(1);
  const u8* layout = file != nullptr ? RecordLayout(*file) : nullptr;
  if (layout == nullptr || SetupSectionReport(0) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  // The layout has two bytes for each total and the mask is the second: entry 3 has it in byte 7.
  // The limit keeps the index inside the table.
  const u32 entry = std::min<u32>(WM_RepLayout.get(), TOTALS_LAYOUT_SIZE / 2 - 1);
  const u8 mask = layout[2 * entry + 1];
  WM_ItemRegisters.fill(0);
  {
    DataOffsetGuard keep;
    ReadReportTotal(3, mask, WM_ItemRegisters.ptr());
  }
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_OPERATOR);
  const Bcd qty = LoadBcd(WM_ItemReg1), amount = LoadBcd(WM_ItemAmount);
  // The quantity is shown only for totals whose mask has bit 0x02; the amount is passed in either
  // case.
  OutPut((mask & 0x02) != 0 ? &qty : nullptr, std::string(WM_MacroName.text()).c_str(), &amount);
}

// --- Time macros -------------------------------------------------------------------------------

void CheckTimeMacro(int mode) {
  if (Param(P_TIME_MACRO_1) == 0 && Param(P_TIME_MACRO_2) == 0) return;
  if (mode == 0) {
    if (time_checked && TimerCheck(time_check_mark) < TIME_CHECK_MS) return;
    time_check_mark = TimerRead();
    // Mode 0 only marks macros as due, at most every 500 ms; the other modes run what is marked
    // and return at once if nothing is.
    time_checked = true;
  } else if ((WM_TimeMacros.get() & (TIME_DUE_1 | TIME_DUE_2)) == 0) {
    return;  // nothing due: nothing to run
  }
  DataOffsetGuard keep;
  const u8 number = WM_MacroNo.get();
  TimeMacro(1, mode);
  TimeMacro(2, mode);
  WM_MacroNo.set(number);
  // TimeMacro loads its own record into WM, so the number from before is set again and its record
  // read back.
  ReadMacro();
}

void TimeMacro(int which, int mode) {
  const u8 number = Param(which == 1 ? P_TIME_MACRO_1 : P_TIME_MACRO_2);
  const u8 due = which == 1 ? TIME_DUE_1 : TIME_DUE_2;
  const u8 done = which == 1 ? TIME_DONE_1 : TIME_DONE_2;
  if (number == 0 || number > AM_MacroCount.get()) return;
  // A due macro keeps its mark after its minute has passed: one held up by a sale still runs when
  // the sale is over.
  if (mode == 0 && (WM_TimeMacros.get() & due) != 0) return;
  WM_MacroNo.set(number);
  if (ReadMacro() == 0) {
    WM_TimeMacros.set(static_cast<u8>(WM_TimeMacros.get() & ~(due | done)));
    return;
  }
  if (mode == 0) {
    const u8* name = WM_MacroName.ptr();
    if (name[2] != ':') return;
    u8 now[8];
    ReadTimeDate(now);
    const auto digit = [](u8 c) { return c & 0x0F; };
    // The name 12:30 needs 12 in now[2] and 30 in now[1]. 12:30:3 also needs 2 in now[7], and
    // 12:30-15 needs 15 in now[3]; another sixth character adds no condition.
    bool match = digit(name[0]) * 10 + digit(name[1]) == now[2] &&
                 digit(name[3]) * 10 + digit(name[4]) == now[1];
    if (name[5] == ':')
      match = match && digit(name[6]) == now[7] + 1;
    else if (name[5] == '-')
      match = match && digit(name[6]) * 10 + digit(name[7]) == now[3];
    u8 bits = WM_TimeMacros.get();
    if (!match)
      bits = static_cast<u8>(bits & ~(due | done));
    else if ((bits & (due | done)) == 0)
      bits = static_cast<u8>(bits | due);
    // The done bit blocks a new mark while the time still matches, and the first check that no
    // longer matches clears it. So the macro runs once for each match, however often it is
    // checked.
    WM_TimeMacros.set(bits);
    return;
  }
  // A drawer left open by the sale before (a sale may not start so) keeps the macro due: run
  // now, its first item would be refused and the macro used up without selling.
  const bool drawer_open =
      !Option(OPT_OPEN_DRAWER_OK) && (CheckDrawer(1) != 0 || CheckDrawer(2) != 0);
  // The due bit is left set here, so the macro is tried again on a later call.
  if ((WM_TimeMacros.get() & due) == 0 || WM_ProgNumber.get() != 0 || WM_EasyProg.get() != 0 ||
      WM_TransState.get() != 0 || drawer_open)
    return;
  ClearEntry();
  // A pending error would end the macro before its first step, so the clear key is run first.
  if (ErrorNumber.get() != 0) {
    KeyCode.set(CODE_CLEAR);
    ProcessKey();
  }
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  WM_ClerkNo.set(1);
  WM_SalPerNo.set(1);
  WM_TimeMacros.set(static_cast<u8>(WM_TimeMacros.get() | TIME_RUNNING));
  KeyCode.set(static_cast<u16>(MACRO_KEY_BY_NUMBER + number));
  MacroProcessing();
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  // For the first macro the bits go from 0x81 while running to 0x02. Done is set whether or not
  // the macro ended with an error, so a failed one is not repeated within the same match.
  WM_TimeMacros.set(static_cast<u8>((WM_TimeMacros.get() & ~(due | TIME_RUNNING)) | done));
}

// Returns 0 only when no macro is set, and then without calling the report; in every other case
// the report has been run here, whether or not the macro followed.
int UZ1_Macro() {
  const u8 number = Param(P_REPORT_MACRO);
  if (number == 0) return 0;
  const u16 salper = WM_SalPerNo.get(), clerk = WM_ClerkNo.get();
  GetUserReport(0, 0);
  const u16 error = PendingError(ErrorNumber.get());
  // The macro follows only report 1 taken in Z, and only without an error or with the one EFT
  // error let through. The started flag keeps a step that comes back here from starting the macro
  // again.
  if (LockPosition.get() == LOCK_Z && WM_ReportNo.get() == 1 &&
      (error == 0 || error == ERR_EFT_NOT_ACCEPTED) && UZ1_Macro_Started == 0) {
    WM_SalPerNo.set(salper);
    WM_ClerkNo.set(clerk);
    KeyCode.set(static_cast<u16>(MACRO_KEY_BY_NUMBER + number));
    // An error left standing would stop the macro at once, and a left-over factor would be read as
    // its repeat count.
    ErrorNumber.set(0);
    WM_EntryLen.set(0);
    WM_MultiplyCount.set(0);
    UZ1_Macro_Started = 1;
    MacroProcessing();
    UZ1_Macro_Started = 0;
    if (Option(OPT_CLERK_SIGN_OFF) && WM_ClerkSignOn.get() == 0) WM_ClerkNo.set(0);
    if (Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(0);
    // The EFT error was cleared only to let the macro run; it is set again so that the operator's
    // side still sees it.
    if (error == ERR_EFT_NOT_ACCEPTED) ErrorNumber.set(error);
    WM_ReportNo.set(1);
  }
  return 1;
}
