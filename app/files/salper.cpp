// The salesperson file: its fields in the record-file framework, the secret-code reader
// that clerks share and the salesperson key (see salper.h for the stored record).
#include "app/files/salper.h"

#include <algorithm>
#include <iterator>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/files/clerk.h"
#include "app/output/keypad.h"

namespace {

// Ties the salesperson record to the shared record-file framework through tables and thin
// wrappers, and turns a press of the salesperson key into a new current salesperson. Reads fill
// one shared working copy (the WM_SalPer fields), and later steps take name, status and secret
// code from there, so a field must be used or copied before another record is read. The key
// routine gets a number from the key code, the entry or a secret code, reads that record while the
// old selection stands, and gives WM_SalPerNo the new number only once the checks have passed.
// Refusals are reported through ErrorNumber.
constexpr int SALPER_FILE = 23;
constexpr int SALPER_LABEL = 22;     // "SPerson"
constexpr u32 HEX_DIGITS = 8;        // the hexadecimal digits a u32 holds
constexpr u8 EASY_SALESPERSON = 20;  // WM_EasyProg: the salesperson keys program names

// clang-format off
const RecField kSalPerFields[] = {
    {.wm = WM_SalPerName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_SalPerStatus.offset, .slot = 2},
    {.wm = WM_SalPerValue.offset, .slot = 4,
     .when = {.layout_at = SALPER_DESC_OPTION, .layout_bits = SALPER_OPT_VALUE}},
    {.wm = WM_SalPerSecret.offset, .slot = 4,
     .when = {.layout_at = SALPER_DESC_OPTION, .layout_bits = SALPER_OPT_SECRET}},
};

const ProgLine kSalPerLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_SalPerName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_SalPerStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_SalPerStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Hex, .wm = WM_SalPerSecret.offset,
     .when = {.layout_at = SALPER_DESC_OPTION, .layout_bits = SALPER_OPT_SECRET},
     .caption = "Secret Code"},
    {.line = 5, .kind = ProgKind::DWord, .wm = WM_SalPerValue.offset, .size = 4,
     .when = {.layout_at = SALPER_DESC_OPTION, .layout_bits = SALPER_OPT_VALUE},
     .caption = "Value"},
};
// clang-format on
constexpr int SALPER_LAST_LINE = 5;

void fill_salper(u32 n) {
  RecordDefaultName(SalPerFile, WM_SalPerName.ptr(), n);
  WM_SalPerSecret.set(DefaultSecretCode(n));
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

bool codes_kept() {
  return (AM_SalPerOption.get() & SALPER_OPT_SECRET) != 0;
}

// Reads salesperson n into the working copy while WM_SalPerNo stays; false when there is no
// such salesperson.
bool read_salper(u32 n) {
  return ReadRecordOf(SalPerFile, n) != 0;
}

// A successful deselection also sets ErrorNumber, so an error after the key does not by itself
// mean that nothing changed.
void deselect() {
  ErrorNumber.set(ERR_SELECT_SALPER);
  WM_SalPerNo.set(0);
}

// Returns -1 for any other character, since 0 is a valid digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const RecordFile SalPerFile{SALPER_FILE,
                            AM_DESC_SALESPERSONS,
                            SHORT_DESC,
                            WM_SalPerNo.offset,
                            2,
                            WM_SalPerRec.offset,
                            WM_SalPerRec.size,
                            kSalPerFields,
                            std::size(kSalPerFields),
                            SALPER_LABEL};

int GetSalPerOffset() {
  return GetRecordOffset(SalPerFile);
}

int ReadSalPer() {
  return ReadRecord(SalPerFile);
}

int WriteSalPer() {
  return WriteRecord(SalPerFile);
}

void InitSalPer() {
  InitRecords(SalPerFile, fill_salper);
}

// The record being programmed is WM_ProgRecNo; the current salesperson stays.
int ProgSalPer(int mode, char* text, int line) {
  const u16 current = WM_SalPerNo.get();
  const int result = ProgRecord(SalPerFile, kSalPerLines, std::size(kSalPerLines), SALPER_LAST_LINE,
                                mode, text, line);
  WM_SalPerNo.set(current);
  // Restoring the number is not enough: the working copy must also hold the current salesperson's
  // fields again, not those of the programmed record.
  ReadSalPer();
  return result;
}

u32 GetSecretCode() {
  // The entry stands right-aligned in E_Buf, so its start is counted back from the end; the limit
  // keeps that start inside the buffer.
  const u32 length = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  if (length == 0 || length > HEX_DIGITS) return 0;
  const char* text = reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - length);
  u32 code = 0;
  for (u32 i = 0; i < length; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return 0;
    // Each digit moves the earlier ones up four bits: "1A" gives 1, then 1 * 16 + 10 = 26. Eight
    // digits just fill the u32.
    code = code << 4 | static_cast<u32>(digit);
  }
  return code;
}

u16 FindSalPer(u32 code) {
  if (code == 0 || !codes_kept()) return 0;
  // The test ignores the number it is passed and compares the working copy, so it relies on
  // FindRecord having read the record first.
  return static_cast<u16>(
      FindRecord(SalPerFile, [code](u32) { return WM_SalPerSecret.get() == code; }));
}

int SalPerSecretEntry(u16* n) {
  if (!codes_kept() || !Option(OPT_SALPER_CODE_FIRST)) return 0;
  // An entry worth 0 is not looked up as a code. With *n = 0 it stays 0, which SalPerProcessing
  // takes as a wish to deselect; a given number passes only if it is already the current one.
  if (WM_EntryLen.get() != 0 && WM_EntryNumber.get() == 0) {
    if (*n != 0 && *n != WM_SalPerNo.get()) ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  const u32 code = GetSecretCode();
  if (*n == 0) {
    *n = FindSalPer(code);
    if (*n == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  // Code 0 is refused before the comparison, so an unusable entry cannot match a record whose
  // stored code is 0.
  if (code == 0 || !read_salper(*n) || WM_SalPerSecret.get() != code)
    ErrorNumber.set(ERR_INVALID_ENTRY);
  return 1;
}

// The steps of the salesperson key: easy programming of names; the change inside a sale;
// a second press of a two-step code entry goes straight to the checks of the waiting
// salesperson; otherwise the salesperson by code or number, its deselection and the key
// of the present one; then the checks of the new salesperson and its code, and where the
// choice is shown and kept.
void SalPerProcessing() {
  const u16 key = KeyCode.get();
  const u16 current = WM_SalPerNo.get();
  const bool entry = WM_EntryLen.get() != 0;
  // Keeps an empty entry apart from a typed 0.
  const u32 typed = entry ? WM_EntryNumber.get() : ENTRY_NO_NUMBER;
  if (WM_EasyProg.get() == EASY_SALESPERSON) {
    const u32 n = key == CODE_SALPER_BASE ? typed : key - CODE_SALPER_BASE;
    if (!read_salper(n)) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
    }
    WM_ProgRecNo.set(static_cast<u16>(n));
    ShowStaffName(WM_SalPerName.text());
    ReDrawKey();
    return;
  }
  // Only a change is barred here: with no current salesperson, the first choice is still allowed
  // in an open sale.
  if (!Option(OPT_SALPER_CHANGE_IN_SALE) && current != 0 && sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  if (Option(OPT_SALPER2_RECEIPT) && WM_SaleMode.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TENDER);
    return;
  }

  u32 n = 0;
  const u16 waiting = CodeAwaited(SALPER_CODE_WAIT);
  const bool second_press = waiting != 0;
  if (second_press) {
    // With salesperson 12 waiting, keys 3000 and 3012 go on to the code check, while 3013 is
    // refused.
    if (key != CODE_SALPER_BASE && key != CODE_SALPER_BASE + waiting) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    n = waiting;
  } else {
    u16 found = key == CODE_SALPER_BASE ? 0 : static_cast<u16>(key - CODE_SALPER_BASE);
    const int codes = SalPerSecretEntry(&found);
    if (codes != 0 && PendingError(ErrorNumber.get()) != 0) return;
    n = found;
    if (key == CODE_SALPER_BASE) {
      if (codes == 0) n = typed == ENTRY_NO_NUMBER ? 0 : typed;
      if (n == 0 && current != 0) {
        if (sale_open())
          ErrorNumber.set(ERR_STILL_IN_TRANS);
        else
          deselect();
        return;
      }
    } else if (codes == 0 && entry) {
      // Without code-first entry, a key that already names its salesperson has no use for typed
      // digits.
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (n == current && n != 0) {
      if (!sale_open() && Option(OPT_SALPER_CLEAR)) {
        deselect();
      } else {
        read_salper(n);
        ShowStaffName(WM_SalPerName.text());
      }
      return;
    }
  }

  if (!read_salper(n)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  // Copied now, so that the code check does not depend on the working copy staying unchanged
  // through CheckManager.
  const u32 secret = WM_SalPerSecret.get();
  if (CheckManager(WM_SalPerStatus.get()) == 0) return;
  // With code-first entry the code was already compared in SalPerSecretEntry, so it is not asked
  // for twice.
  if (codes_kept() && !Option(OPT_SALPER_CODE_FIRST) &&
      TwoStepCode(SALPER_CODE_WAIT, static_cast<u16>(n), secret) == 0)
    return;

  WM_SalPerNo.set(static_cast<u16>(n));
  ReadSalPer();
  if (Option(OPT_SALPER2_RECEIPT)) {
    ShowStaffName(WM_SalPerName.text());
    if (sale_open()) WM_TicketSalPer.set(static_cast<u16>(n));
  } else if (Option(OPT_SALPER_CHANGE_IN_SALE) && sale_open()) {
    // The record takes the key code, not the bare number: salesperson 12 is stored as 3012.
    StoreStaffRecord(static_cast<u16>(CODE_SALPER_BASE + n), WM_SalPerName.text());
  } else {
    ShowStaffName(WM_SalPerName.text());
  }
}
