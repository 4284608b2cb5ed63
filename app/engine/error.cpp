// Errors and confirmations: the error and prompt display, the main-loop error step and the
// modal waits for the operator's confirmation (see error.h).
#include "app/engine/error.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/core/clock.h"
#include "app/core/exdisp.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/devices/ja_link.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/keywork.h"
#include "app/guest/guest.h"
#include "app/output/keypad.h"
#include "app/output/message.h"

void (*OperatorDisplayTrace)(const char* line1, const char* line2) = nullptr;

namespace {

constexpr int TEXT_RECORDS = 128;        // error texts and prompts are numbered 1-128
constexpr int LABEL_ERROR = 11;          // TM 9335: the title "Error"
constexpr u16 OPERATOR_DISPLAY = 1;      // PrinterSelection
constexpr u16 CONTROLLER_FLUSH = 65535;  // J_Controller op that only lets the board catch up
constexpr u16 BUZZ_ERROR_MS = 1000;
constexpr u16 BUZZ_CONFIRM_MS = 500;
constexpr int CONFIRM_PROMPT_WIDTH = 30;
constexpr u8 TEXT_ENTRY = 0x01;  // WM_AsciiMode bit: keys act as characters

// Printer status bits (WM_PaperProblem) and the error each raises, first match only.
struct PaperError {
  u16 bit;
  u16 error;
};
constexpr PaperError kPaperErrors[] = {{0x0020, ERR_RECEIPT_PAPER},
                                       {0x0010, ERR_JOURNAL_PAPER},
                                       {0x0040, ERR_SLIP_PAPER},
                                       {0x8000, ERR_LOGGING}};

void trace(const char* line1, const char* line2) {
  if (OperatorDisplayTrace != nullptr) OperatorDisplayTrace(line1, line2);
}

// The four-character prefix "E07-" / "120-" of error n into p (no NUL).
void error_prefix(u16 n, char* p) {
  p[0] = n <= 99 ? 'E' : static_cast<char>('0' + n / 100 % 10);
  p[1] = static_cast<char>('0' + n / 10 % 10);
  p[2] = static_cast<char>('0' + n % 10);
  p[3] = '-';
}

// Appends `s` to the NUL-ended text in a buffer of ERROR_TEXT_SIZE bytes.
void append(char* text, std::string_view s) {
  std::size_t at = std::strlen(text);
  std::size_t n = std::min(s.size(), static_cast<std::size_t>(ERROR_TEXT_SIZE) - 1 - at);
  std::memcpy(text + at, s.data(), n);
  text[at + n] = 0;
}

// Lets the processor rest for a millisecond in a wait that found nothing to do (not with
// the manual clock of the tests, where time moves only when read).
void idle() {
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void MessageText(u16 n, u16 m, char* text) {
  text[0] = 0;
  if (n != 0 && Option(OPT_ERROR_PREFIX)) {
    error_prefix(n, text);
    text[4] = 0;
    if (n <= TEXT_RECORDS) append(text, TmError(n));
  } else if (n >= 1 && n <= TEXT_RECORDS) {
    append(text, TmError(n));
  } else if (m >= 1 && m <= TEXT_RECORDS) {
    append(text, TmMessage(m - 1));
  }
}

// Error n or prompt m as one line on the operator display and the external operator
// display; the board gets a moment to show it.
void DisplayMessage(u16 n, u16 m) {
  char text[ERROR_TEXT_SIZE];
  MessageText(n, m, text);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(OPERATOR_DISPLAY);
    OutPutStr(text);
  }
  trace(text, nullptr);
  ExOperDisplay(text, "");
  J_Controller(CONTROLLER_FLUSH, nullptr, nullptr);
}

void CheckError() {
  if (WM_Warning.get() != 0) return;
  if (ErrorNumber.get() == 0) {
    POS_WinMessage(0, nullptr, nullptr);
    u16 status = WM_PaperProblem.get();
    for (const PaperError& p : kPaperErrors) {
      if ((status & p.bit) != 0) {
        ErrorNumber.set(p.error);
        break;
      }
    }
  }
  if (LockPosition.get() == LOCK_L) return;
  u16 error = ErrorNumber.get();
  if (error == 0) {
    if (u16 prompt = WM_PromptNumber.get(); prompt != 0) {
      DisplayMessage(0, prompt);
      WM_PromptNumber.set(0);
    }
    return;
  }
  if ((error & ERROR_SHOWN) != 0) {
    u8 tenths = Param(P_ERROR_CLEAR_TIME);
    if (tenths != 0 && TimerCheck(WM_ErrorTimer.get()) > tenths * 100u) CheckEntry(CODE_CLEAR);
    return;
  }
  u16 n = error;
  char title[ERROR_TEXT_SIZE] = {};
  if (Option(OPT_ERROR_PREFIX)) {
    error_prefix(n, title);
    title[4] = 0;
  }
  append(title, TmLabel(LABEL_ERROR));
  bool shown = false;
  if (n <= TEXT_RECORDS) {
    char text[ERROR_TEXT_SIZE] = {};
    append(text, TmError(n));
    shown = POS_WinMessage(2, title, text) != 0;
  }
  if (!shown) DisplayMessage(n, 0);
  ErrorNumber.set(static_cast<u16>(n | ERROR_SHOWN));
  Buzzer(BUZZ_ERROR_MS);
  WM_ErrorTimer.set(TimerRead());
}

int GetConfirmation(u16 yes, const char* line1, const char* line2) {
  if (Option(OPT_MESSAGE_WINDOW)) {
    POS_WinMessage(3, line1, line2);
  } else {
    PutsO(line1, line2);
    trace(line1, line2);
  }
  Buzzer(BUZZ_CONFIRM_MS);
  return WaitConfirmation(0, yes, nullptr, nullptr) != 0 ? 1 : 0;
}

namespace {

// One wait: its mode and what it keeps from before the call.
class Wait {
 public:
  Wait(int mode, u16 code, const char* prompt)
      : mode_(mode), code_(code), as_zero_(mode == 0 || (mode >= 12 && mode <= 15)) {
    if (prompt != nullptr) {
      std::memset(prompt_, ' ', CONFIRM_PROMPT_WIDTH);
      std::size_t n = std::min(std::strlen(prompt), static_cast<std::size_t>(CONFIRM_PROMPT_WIDTH));
      std::memcpy(prompt_, prompt, n);
      if (mode != 9) prompt_[CONFIRM_PROMPT_WIDTH - 1] = '?';
      has_prompt_ = true;
    }
  }

  u16 run(u16* extra);

 private:
  bool text_mode() const { return mode_ == 2 || mode_ == 7 || mode_ == 10 || mode_ == 11; }
  void show_prompt();
  // The entry is a non-empty entry that GetEntry accepts, a number unless the mode takes
  // text (and, when `same_length` and there was an entry before the call, of that entry's
  // length). Otherwise error 1 and the entry is cleared.
  bool valid_entry(bool same_length);
  // One key; 1 when it ended the wait with `result`.
  bool key(u16 fc, u16 attr, u16& result);

  int mode_;
  u16 code_;
  bool as_zero_;
  bool has_prompt_ = false;
  char prompt_[CONFIRM_PROMPT_WIDTH + 1] = {};
  u8 length_before_ = 0;
  Bcd saved_ = ZERO;
};

void Wait::show_prompt() {
  if (!has_prompt_ || ErrorNumber.get() != 0) return;
  if (mode_ == 4)
    OutPut(nullptr, prompt_, &saved_);
  else if (mode_ == 8)
    OutPut(&saved_, prompt_, nullptr);
  else
    OutPutStr(prompt_);
  trace(prompt_, nullptr);
}

bool Wait::valid_entry(bool same_length) {
  u8 len = WM_EntryLen.get();
  if (len != 0 && GetEntry() != 0 && (text_mode() || EntryIsNumber() != 0) &&
      (!same_length || length_before_ == 0 || len == length_before_))
    return true;
  ErrorNumber.set(ERR_INVALID_ENTRY);
  ClearEntry();
  return false;
}

bool Wait::key(u16 fc, u16 attr, u16& result) {
  bool yes = fc == code_ || attr == code_;
  bool empty = WM_EntryLen.get() == 0;
  if (as_zero_) {
    if (yes) {
      result = 1;
      return true;
    }
    if (mode_ == 12 || mode_ == 14) {
      result = 0;
      return true;
    }
    return false;
  }
  switch (mode_) {
    case 2:
    case 10:
    case 11:
    case 7:
      if (yes && (mode_ != 7 || valid_entry(false))) {
        result = mode_ == 10 ? code_ : 1;
        return true;
      }
      if (mode_ == 10 && fc == CODE_SUBTOTAL) {
        if (!valid_entry(false)) return false;
        result = CODE_SUBTOTAL;
        return true;
      }
      if (!yes && attr != 0) CheckEntry(attr);
      return false;
    case 3:
      if ((yes || fc == CODE_SUBTOTAL) && valid_entry(true)) {
        result = 1;
        return true;
      }
      break;
    case 4:
    case 6:
    case 8:
      if (yes && (empty || valid_entry(mode_ == 8))) {
        result = 1;
        return true;
      }
      if (mode_ == 4 && fc == CODE_MULTIPLY && !empty) {
        if (GetEntry() != 0 && CheckMultiply() != 0) {
          ClearEntry();
          Bcd qty = LoadBcd(WM_ItemQtyBcd);
          if (has_prompt_ && ErrorNumber.get() == 0) OutPut(&qty, prompt_, &saved_);
        }
        return false;
      }
      break;
    case 5:
      if ((yes || (fc >= CODE_DEPT_FIRST && fc <= CODE_DEPT_999)) && valid_entry(false)) {
        result = fc >= CODE_DEPT_FIRST && fc <= CODE_DEPT_999 ? fc : code_;
        return true;
      }
      break;
    default:  // 1, 9
      if (yes && valid_entry(false)) {
        result = 1;
        return true;
      }
      break;
  }
  if (!yes && fc != CODE_SUBTOTAL) CheckEntry(fc);
  return false;
}

u16 Wait::run(u16* extra) {
  if (mode_ == 15 && JA_InitFlag == 0) return 1;
  length_before_ = WM_EntryLen.get();
  saved_ = LoadBcd(WM_EntryBcd);
  if (!as_zero_) ClearEntry();
  if (text_mode()) {
    WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() | TEXT_ENTRY));
    KeyCode.set(code_);
    ReDrawKey();
  }
  u16 result = 0;
  u16 last = 0;
  {
    KeyWork asking;
    PrinterSelectionGuard keep;
    PrinterSelection.set(OPERATOR_DISPLAY);
    u8 lock = ReadCentralLock();
    show_prompt();
    if (mode_ == 0 && Option(OPT_MESSAGE_WINDOW)) KeyPadKeyCode = code_;
    for (;;) {
      CheckBackGround();
      // The operator may never come: a stop of the register ends the wait, and the program
      // with it, before the question's work has begun (what was done before is saved).
      CheckStopRequest();
      // The pairing of an ordering-app device ends its wait.
      if (mode_ == 15 && JA_InitFlag == 0) {
        result = 1;
        break;
      }
      if (!as_zero_ || ErrorNumber.get() != 0) CheckError();
      if (mode_ == 7) {
        if (CheckScanners(2) != 0) {
          GetEntry();
          result = 1;
          break;
        }
      } else {
        CheckScanners(4);
      }
      if (KbHit() == 0) {
        if (ReadCentralLock() != lock) break;
        idle();
        continue;
      }
      u16 raw = Getch();
      u16 fc = GetKey(0, raw);
      u16 attr = GetKey(1, raw);
      if (fc == 0 && attr == 0) continue;
      last = fc;
      if (fc == CODE_CLEAR) {
        if (as_zero_) break;
        if (WM_EntryLen.get() != 0 || ErrorNumber.get() != 0) {
          ClearEntry();
          ErrorNumber.set(0);
          show_prompt();
          continue;
        }
        result = mode_ == 9 ? 1 : 0;
        break;
      }
      if (ErrorNumber.get() != 0) {
        ErrorNumber.set(static_cast<u16>(ErrorNumber.get() & ~ERROR_SHOWN));
        continue;
      }
      if (key(fc, attr, result)) break;
    }
    if (as_zero_) {
      POS_WinMessage(0, nullptr, nullptr);
    } else if (mode_ != 11) {
      WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_ENTRY));
      ReDrawKey();
    }
  }
  if (result == 0 && mode_ != 11 && mode_ != 14) CheckEntry(CODE_CLEAR);
  if (extra != nullptr) *extra = last;
  return result;
}

}  // namespace

// Modes (the entry beforehand; what confirms; what keys typed meanwhile do):
//   0     entry kept; the yes key; other keys ignored. 12-15 work as 0; 12 and 14 end with
//         0 on any other key; 15 (the pairing dialog of an ordering-app device) ends
//         with 1 at once, or as soon as, no device waits to be paired (JA_InitFlag 0).
//   1     entry cleared; the yes key with a valid entry; entry keys.
//   2, 10 entry cleared, text entry on, KeyCode = code; the yes key (10: result code), 10
//         also the subtotal key 28 with a valid entry (result 28); characters.
//   3     the yes key or 28 with a valid entry of the length of the entry before the call
//         (when there was one); entry keys.
//   4     the entry Bcd saved and shown as the amount with the prompt; the yes key (an empty
//         entry confirms too); the multiply key takes the entry as a quantity; entry keys.
//   5     the yes key or a department key 5001-5999 with a valid entry; result that code.
//   6     the yes key (an empty entry confirms too); entry keys.
//   7     text entry on as in 2; the yes key with a valid entry, or a scanned code.
//   8     the entry Bcd saved and shown as a value; as 6 with the length rule of 3.
//   9     no "?" after the prompt; as 1; CLEAR with nothing to clear gives 1.
//   11    as 2, and text entry is left on at the end.
// CLEAR ends mode 0 with 0; in other modes it clears a pending entry and error and shows
// the prompt again, and ends with 0 when there was nothing to clear. Any other key while an
// error is pending only shows the error again. A change of the mode lock ends with 0. A
// result 0 (outside modes 11 and 14) runs the CLEAR action at the end.
u16 WaitConfirmation(int mode, u16 code, const char* prompt, u16* extra) {
  Wait wait(mode, code, prompt);
  return wait.run(extra);
}

