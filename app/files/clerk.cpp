// The clerk file: its fields in the record-file framework, the clerk key with its secret
// codes, the time clock with its stamps and the clerk-time lines (see clerk.h for the
// stored record).
#include "app/files/clerk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/files/salper.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/reports/reports.h"

namespace {

constexpr int CLERK_FILE = 22;
constexpr int CLERK_LABEL = 21;  // "Clerk"

// The time-keeping part of a record.
constexpr u32 MORE_PAIRS = 8;  // the stamp pairs that option bit 6 adds
constexpr u32 STAMP_SIZE = 4, PAIR_SIZE = 2 * STAMP_SIZE, SUM_SIZE = 4;
constexpr u32 PAIRS_MAX = 255 + MORE_PAIRS, SUMS_MAX = 255;

constexpr u16 SEL_OPERATOR = 1, SEL_CUSTOMER = 2;
constexpr u16 SEL_TICKET_PRINTERS = 0x807C;  // the selection word without displays and style
constexpr u16 SEL_TIME_CLOCK = 0x3C;         // receipt, journal, electronic journal, text window
constexpr u16 STATUS_MANAGER = 0x0100;       // the status bit of CheckManager
constexpr int CLERK_INT_FIND = 4;               // ClerkIntCmd: 0 when the clerk has a parked sale
constexpr u16 RIGHTS_PLAIN = CLERK_MANAGER | CLERK_TRAINING | CLERK_RIGHTS_10000;
constexpr u8 BAL_STATE_HANDOVER = 7;  // WM_BalState: the clerk key hands checks over
constexpr u8 STAMP_SIGN_OUT = 1;      // byte 2 of record 294
constexpr int CLERK_TIME_SECTION = 25;
constexpr u16 NET_SIGN_IN = 10, NET_SIGN_OUT = 11, NET_CLEAR = 12;
constexpr const char* HOURS = "Hours";
constexpr int HOURS_LINE = 20;

// Rights of the present clerk at the clerk key: none, manager, manager who signs others
// on, and a sign-on granted by such a manager (the rights word then stays the manager's).
enum Rights { RIGHTS_NONE = 0, RIGHTS_MANAGER = 1, RIGHTS_SIGNS_ON = 2, RIGHTS_GRANTED = 3 };

// clang-format off
constexpr Presence option(u8 bits) {
  return {.layout_at = CLERK_DESC_OPTION, .layout_bits = bits};
}
constexpr Presence kSalary{.min_at = CLERK_DESC_SALARY, .min_value = 1,
                           .nonzero_at = {CLERK_DESC_PAIRS, CLERK_DESC_SUMS}};
constexpr Presence kTimeKeeping = option(CLERK_OPT_TIME_KEEPING);

const RecField kClerkFields[] = {
    {.wm = WM_ClerkName.offset, .slot = WM_NAME_SLOT, .width_at = SHORT_DESC.namelen,
     .text = true},
    {.wm = WM_ClerkStatus.offset, .slot = 2},
    {.wm = WM_ClerkValue.offset, .slot = 4, .when = option(CLERK_OPT_VALUE)},
    {.wm = WM_ClerkSecret.offset, .slot = 4, .when = option(CLERK_OPT_SECRET)},
    {.wm = WM_ClerkTimeCode.offset, .slot = 4, .when = option(CLERK_OPT_TIME_CODE)},
    {.wm = WM_ClerkLevel.offset, .slot = 1, .when = option(CLERK_OPT_BYTE)},
    {.wm = WM_ClerkSalaryUsed.offset, .slot = 1, .when = kSalary},
    {.wm = WM_ClerkSalary.offset, .slot = WM_ClerkSalary.size, .width_at = CLERK_DESC_SALARY,
     .when = kSalary, .unit = CLERK_SALARY_SIZE},
    // The time keeping: stamp count, stamp pairs, the eight more pairs, worked-time sums.
    {.wm = 0, .slot = 1, .when = kTimeKeeping, .kept = true},
    {.wm = 0, .slot = 0, .width_at = CLERK_DESC_PAIRS, .when = kTimeKeeping,
     .unit = PAIR_SIZE, .kept = true},
    {.wm = 0, .slot = MORE_PAIRS * PAIR_SIZE,
     .when = option(CLERK_OPT_TIME_KEEPING | CLERK_OPT_MORE_PAIRS), .kept = true},
    {.wm = 0, .slot = 0, .width_at = CLERK_DESC_SUMS, .when = kTimeKeeping, .unit = SUM_SIZE,
     .kept = true},
};

// Salary entry e (0-5): salary, start time and weekday bits on lines 8 + 3e to 10 + 3e.
constexpr Presence salary_entry(u32 e) {
  Presence p = kSalary;
  p.min_value = static_cast<u8>(e + 1);
  return p;
}
constexpr u32 salary_at(u32 e, u32 field) {
  return WM_ClerkSalary.offset + CLERK_SALARY_SIZE * e + field;
}
constexpr u32 SALARY_START = 4, SALARY_DAYS = 6;  // field offsets inside an entry
#define SALARY_LINES(e)                                                                        \
  {.line = 8 + 3 * (e), .kind = ProgKind::DWord, .wm = salary_at(e, 0), .size = 4,            \
   .when = salary_entry(e), .caption = "Salary"},                                              \
  {.line = 9 + 3 * (e), .kind = ProgKind::Word, .wm = salary_at(e, SALARY_START), .size = 2,  \
   .max_value = 2359, .when = salary_entry(e), .caption = "Start"},                            \
  {.line = 10 + 3 * (e), .kind = ProgKind::Bits, .wm = salary_at(e, SALARY_DAYS),             \
   .when = salary_entry(e), .caption = "Days"}

const ProgLine kClerkLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_ClerkName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_ClerkStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_ClerkStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Hex, .wm = WM_ClerkSecret.offset,
     .when = option(CLERK_OPT_SECRET), .caption = "Secret Code"},
    {.line = 5, .kind = ProgKind::Hex, .wm = WM_ClerkTimeCode.offset,
     .when = option(CLERK_OPT_TIME_CODE), .caption = "Time Code"},
    {.line = 6, .kind = ProgKind::DWord, .wm = WM_ClerkValue.offset, .size = 4,
     .when = option(CLERK_OPT_VALUE), .caption = "Value"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_ClerkLevel.offset, .max_value = 255,
     .when = option(CLERK_OPT_BYTE), .caption = "Byte Value"},
    SALARY_LINES(0), SALARY_LINES(1), SALARY_LINES(2),
    SALARY_LINES(3), SALARY_LINES(4), SALARY_LINES(5),
};
#undef SALARY_LINES
// clang-format on
constexpr int CLERK_LAST_LINE = 25;

void fill_clerk(u32 n) {
  RecordDefaultName(ClerkFile, WM_ClerkName.ptr(), n);
  WM_ClerkSecret.set(DefaultSecretCode(n));
  WM_ClerkTimeCode.set(DefaultSecretCode(n));
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

bool clerk_interrupt() {
  return AM_ClerkIntSlots.get() != 0;
}

std::string_view name_of_copy() {
  return WM_ClerkName.text();
}

// Prints a text (cut to the name slot) on the outputs of `selection`.
void print_on(u16 selection, std::string_view text) {
  char line[WM_NAME_SLOT + 1] = {};
  text.copy(line, std::min<std::size_t>(text.size(), WM_NAME_SLOT));
  PrinterSelectionGuard keep;
  PrinterSelection.set(selection);
  OutPutStr(line);
}

// Reads clerk n into the working copy while WM_ClerkNo stays as it is; false when there is
// no such clerk.
bool read_clerk(u32 n) {
  return ReadRecordOf(ClerkFile, n) != 0;
}

// The rights word of a clerk with this status: its number plus the offset of its rights.
u16 rights_word(u16 n, u16 status) {
  u32 offset = 0;
  if ((status & CLERK_RIGHTS_20000) != 0)
    offset = 20000;
  else if ((status & CLERK_MANAGER) != 0)
    offset = 30000;
  else if ((status & CLERK_RIGHTS_10000) != 0)
    offset = 10000;
  return static_cast<u16>(n + offset);
}

// A clerk whom a manager with RIGHTS_SIGNS_ON signs on without its code: one of none of the
// status bits 4, 5 and 13.
bool plain_clerk(u32 n) {
  return read_clerk(n) && (WM_ClerkStatus.get() & RIGHTS_PLAIN) == 0;
}

// The factory and the current price level.
void reset_price_level() {
  if (Option(OPT_LEVEL_RETURNS) || Option(OPT_LEVEL_RESET)) WM_PriceLevel.set(Param(P_PRICE_LEVEL));
}

// The sign-off of the clerk key: no clerk, error 13 shown; `full` also resets the
// salesperson, keyboard level and tax shift by their options.
void sign_off(bool full) {
  ErrorNumber.set(ERR_SELECT_CLERK);
  WM_ClerkNo.set(0);
  reset_price_level();
  if (!full) return;
  if (Option(OPT_SALPER_DEFAULT)) {
    const u8 s = Param(P_DEFAULT_SALPER);
    WM_SalPerNo.set(s != 0 && s <= AM_SalPerCount.get() ? s : 1);
  }
  if (Option(OPT_SLIP_NO_DOUBLE_HEIGHT) || Option(OPT_SLIP_DROPS_RECEIPT)) ResetKeyboard();
  if (Option(OPT_TAX_MASK_ONCE) || Option(OPT_TAXSHIFT_RESET)) WM_TaxMask.set(0);
}

int present_rights() {
  const u16 status = read_clerk(WM_ClerkNo.get()) ? WM_ClerkStatus.get() : 0;
  int rights = RIGHTS_NONE;
  if ((status & CLERK_MANAGER) != 0) rights = RIGHTS_MANAGER;
  if (Option(OPT_MANAGER_SIGNS_ON) &&
      ((status & CLERK_MANAGER) != 0 ||
       (LockPosition.get() == LOCK_M && !Option(OPT_MANAGER_NOT_IN_M))))
    rights = RIGHTS_SIGNS_ON;
  if ((status & CLERK_RIGHTS_10000) != 0) rights = RIGHTS_SIGNS_ON;
  return rights;
}

// After the sign-on of clerk n: the name where the situation shows it.
void show_signed_on(u16 n) {
  ReadClerk();
  const bool sale = sale_open();
  if (sale && Option(OPT_CLERK_CHANGE_IN_SALE) && !Option(OPT_CLERK_FIXED_IN_SALE) &&
      !clerk_interrupt()) {
    StoreStaffRecord(static_cast<u16>(CODE_CLERK_BASE + n), name_of_copy());
    return;
  }
  char name[WM_NAME_SLOT + 1] = {};
  name_of_copy().copy(name, WM_NAME_SLOT);
  if (sale && clerk_interrupt()) {
    PutsO(name, nullptr);
    return;
  }
  if (!sale && (Option(OPT_CLEAR_CUSTOMER) || clerk_interrupt())) {
    CrtClear(0);
    print_on(SEL_CUSTOMER, "");
  }
  ShowStaffName(name);
}

// --- Time keeping ---------------------------------------------------------------------------

u32 now_seconds() {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  return MakeSeconds(now);
}

u32 stamp_pairs() {
  return AM_ClerkPairs.get() +
         ((AM_ClerkOption.get() & CLERK_OPT_MORE_PAIRS) != 0 ? MORE_PAIRS : 0);
}

// Time keeping is in use with its option bit and at least one stamp pair: without pairs no
// sign-in could ever be stamped.
bool time_keeping() {
  return (AM_ClerkOption.get() & CLERK_OPT_TIME_KEEPING) != 0 && stamp_pairs() != 0;
}

// The time-keeping part of the current clerk's record, as stored.
struct Stamps {
  u32 at = 0;     // data offset of the stamp count
  u32 pairs = 0;  // P
  u32 sums = 0;   // worked-time sums kept
  u32 count = 0;  // 0 to 2P
  u32 stamp[2 * PAIRS_MAX] = {};
  u32 sum[SUMS_MAX] = {};

  bool signed_in() const { return count % 2 == 1; }
};

// The place of the salary table inside a clerk record.
u32 salary_table_at() {
  const u8 options = AM_ClerkOption.get();
  u32 at = RecordNameLength(ClerkFile) + 2 + 1;  // name, status, used entries
  for (u8 bit : {CLERK_OPT_VALUE, CLERK_OPT_SECRET, CLERK_OPT_TIME_CODE})
    if ((options & bit) != 0) at += 4;
  if ((options & CLERK_OPT_BYTE) != 0) at += 1;
  return at;
}

u32 read_u32() {
  u8 b[4] = {};
  ReadData(b, 4);
  return LoadLe<u32>(b);
}
void write_u32(u32 v) {
  u8 b[4];
  StoreLe<u32>(b, v);
  WriteData(b, 4);
}

// Reads the time-keeping part of the current clerk; false without time keeping or when
// the clerk cannot be reached. A count beyond the stamp list is taken as a full list.
bool read_stamps(Stamps& s) {
  if ((AM_ClerkOption.get() & CLERK_OPT_TIME_KEEPING) == 0) return false;
  if (!GetClerkOffset()) return false;
  s.pairs = stamp_pairs();
  s.sums = AM_ClerkSums.get();
  const u32 size = 1 + s.pairs * PAIR_SIZE + s.sums * SUM_SIZE;
  s.at = DataOffset + RecordFieldsSize(ClerkFile) - size;
  DataOffsetGuard keep;
  DataOffset = s.at;
  u8 count = 0;
  ReadData(&count, 1);
  s.count = std::min<u32>(count, 2 * s.pairs);
  for (u32 i = 0; i < 2 * s.pairs; ++i) s.stamp[i] = read_u32();
  for (u32 i = 0; i < s.sums; ++i) s.sum[i] = read_u32();
  return true;
}

void write_stamps(const Stamps& s) {
  DataOffsetGuard keep;
  DataOffset = s.at;
  const u8 count = static_cast<u8>(s.count);
  WriteData(&count, 1);
  for (u32 i = 0; i < 2 * s.pairs; ++i) write_u32(s.stamp[i]);
  for (u32 i = 0; i < s.sums; ++i) write_u32(s.sum[i]);
}

// Record 294 of a stamp of the time-clock key: sign-in (flag 0) or sign-out (flag 1), the
// clerk in field 1 and the time in field 2.
void store_stamp_record(u16 clerk, u32 when, bool sign_out) {
  Bcd number, time;
  DWordBcd(number, clerk);
  DWordBcd(time, when);
  if (TBufStore(TREC_SIGN_ON, &number, &time) == 0) return;
  TRec_Tag.set(TBufRecord(TBufCount() - 1), sign_out ? STAMP_SIGN_OUT : 0);
}

// Op 1: the clerk-time lines of the report period; a Z or C report clears what it printed.
void report_lines(Stamps& s, int section) {
  const u32 period = WM_RepPeriod.get();
  const u16 flags = WM_RepFlags.get();
  const u32 sum = period < s.sums ? s.sum[period] : 0;
  if ((flags & REP_MODE_C) == 0 && s.count == 0 && sum == 0) return;
  PrintSectionText(section);
  if (period == 0) {
    for (u32 i = 0; i < s.count; ++i) {
      const bool on = i % 2 == 0;
      if (on && i >= 2) OutPutStr("");
      const std::string_view caption = TmMessage(on ? MSG_SIGNED_ON : MSG_SIGNED_OFF);
      char text[TM_MESSAGE_SIZE] = {};
      caption.copy(text, TM_MESSAGE_SIZE - 1);
      OutPutStr(text);
      if (WM_ReportMode.get() != 0) {
        SetupComHeader(CLERK_TIME_SECTION);
        CopyWordComBuf(static_cast<u16>(i + 1));
        CopyStrComBuf(text);
        CopyEmptyComBuf();
        PrintSignTime(1, s.stamp[i]);
      } else {
        PrintSignTime(0, s.stamp[i]);
      }
    }
  }
  if (sum != 0) {
    if (period == 0) RepoCharLine('-');
    char text[TM_MESSAGE_SIZE] = {};
    TmMessage(MSG_SIGNED_ON).copy(text, TM_MESSAGE_SIZE - 1);
    OutPutStr(text);
    PrintHours(0, sum);
    RepoCharLine('-');
  }
  if ((flags & (REP_Z | REP_MODE_C)) != 0 && PendingError(ErrorNumber.get()) == 0) {
    if (period < s.sums) s.sum[period] = 0;
    if (period == 0) s.count = 0;
    write_stamps(s);
    NetworkSendClerk(NET_CLEAR, WM_ClerkNo.get(), period, 0);
  }
}

// Whether clerk n is signed in by the time clock; false when it cannot be read.
bool clerk_signed_in(u16 n) {
  const u16 current = WM_ClerkNo.get();
  WM_ClerkNo.set(n);
  Stamps s;
  const bool in = ReadClerk() != 0 && read_stamps(s) && s.signed_in();
  WM_ClerkNo.set(current);
  ReadClerk();
  return in;
}

}  // namespace

void StoreStaffRecord(u16 code, std::string_view name) {
  const int count = TBufCount();
  const u8* last = TBufRecord(count - 1);
  const u16 base = static_cast<u16>(code - code % 1000);
  if (count > TBUF_FIRST_ITEM && last != nullptr && TRecInRange(TRecCode(last), base, 999)) {
    WM_TBufCount.set(static_cast<u16>(count - 1));
    if (WM_CrtCount.get() != 0) WM_CrtCount.set(static_cast<u16>(WM_CrtCount.get() - 1));
  }
  if (TBufStore(code, nullptr, nullptr) == 0) return;
  print_on(static_cast<u16>(PrintersStarted.get() & SEL_TICKET_PRINTERS), name);
}

void ShowStaffName(std::string_view name) {
  print_on(SEL_OPERATOR, name);
}

const RecordFile ClerkFile{
    CLERK_FILE,         AM_DESC_CLERKS,   SHORT_DESC,   WM_ClerkNo.offset,       2,
    WM_ClerkRec.offset, WM_ClerkRec.size, kClerkFields, std::size(kClerkFields), CLERK_LABEL};

int GetClerkOffset() {
  return GetRecordOffset(ClerkFile);
}

int ReadClerk() {
  return ReadRecord(ClerkFile);
}

void UseClerkSalPer(u16 clerk, u16 salper) {
  if (WM_ClerkNo.get() != clerk) {
    WM_ClerkNo.set(clerk);
    ReadClerk();
  }
  if (WM_SalPerNo.get() != salper) {
    WM_SalPerNo.set(salper);
    ReadSalPer();
  }
}

int WriteClerk() {
  return WriteRecord(ClerkFile);
}

void InitClerk() {
  InitRecords(ClerkFile, fill_clerk);
}

u32 DefaultSecretCode(u32 n) {
  u32 code = 0, shift = 0;
  for (; n != 0 && shift < 32; n /= 10, shift += 4) code |= (n % 10) << shift;
  return code;
}

// The record being programmed is WM_ProgRecNo; the signed-on clerk stays current.
int ProgClerk(int mode, char* text, int line) {
  const u16 current = WM_ClerkNo.get();
  int result =
      ProgRecord(ClerkFile, kClerkLines, std::size(kClerkLines), CLERK_LAST_LINE, mode, text, line);
  if (result == 1 && mode == 1 && WM_EntryLen.get() != 0 && line != 0) {
    // The used salary entries are those before the first salary of 0 (entries beyond the
    // working copy's six are read from the record).
    const u32 entries = AM_ClerkSalaryEntries.get();
    u32 used = 0;
    while (used < std::min<u32>(entries, WM_CLERK_SALARY_ENTRIES) &&
           LoadLe<u32>(WM_ClerkSalary.ptr() + CLERK_SALARY_SIZE * used) != 0)
      ++used;
    if (used == WM_CLERK_SALARY_ENTRIES && entries > used && GetClerkOffset()) {
      DataOffsetGuard keep;
      DataOffset += salary_table_at() + CLERK_SALARY_SIZE * used;
      while (used < entries && read_u32() != 0) {
        ++used;
        SkipData(CLERK_SALARY_SIZE - 4);
      }
    }
    WM_ClerkSalaryUsed.set(static_cast<u8>(used));
    WriteClerk();
  }
  WM_ClerkNo.set(current);
  ReadClerk();
  return result;
}

u16 FindClerk(u32 code) {
  if ((AM_ClerkOption.get() & CLERK_OPT_SECRET) == 0) return 0;
  return static_cast<u16>(FindRecord(ClerkFile, [code](u32 n) {
    const u32 stored = WM_ClerkSecret.get();
    return code != 0 ? stored == code : (stored & 0x0F) == (n & 0x0F);
  }));
}

u16 CodeAwaited(u8 bit) {
  return (WM_AsciiMode.get() & bit) != 0 ? WM_CodeWaiting.get() : 0;
}

void AwaitCode(u8 bit, u16 n) {
  WM_CodeWaiting.set(n);
  const u8 mode = static_cast<u8>(WM_AsciiMode.get() & ~(CLERK_CODE_WAIT | SALPER_CODE_WAIT));
  WM_AsciiMode.set(n != 0 ? static_cast<u8>(mode | bit) : mode);
}

int TwoStepCode(u8 bit, u16 n, u32 secret) {
  if (CodeAwaited(bit) == 0) {
    AwaitCode(bit, n);
    WM_PromptNumber.set(PROMPT_ENTER_CODE);
    return 0;
  }
  const u32 code = GetSecretCode();
  if (code == 0 || code != secret) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  AwaitCode(bit, 0);
  return 1;
}

int CheckSecretEntry(u16* n) {
  if ((AM_ClerkOption.get() & CLERK_OPT_SECRET) == 0 || !Option(OPT_MASK_WITHOUT_CLERK)) return 0;
  if (*n != 0 && *n == WM_ClerkSignOn.get()) return 1;
  if (WM_EntryLen.get() != 0 && WM_EntryNumber.get() == 0) {
    if (*n != 0 && *n != WM_ClerkNo.get()) ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  const u32 code = GetSecretCode();
  if (code == 0) {  // no code opens no clerk
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (*n == 0) {
    *n = FindClerk(code);
    if (*n == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (!read_clerk(*n) || WM_ClerkSecret.get() != code) ErrorNumber.set(ERR_INVALID_ENTRY);
  return 1;
}

// The steps of the clerk key: the rights of the present clerk; a second press of a two-step
// code entry goes straight to the checks of the waiting clerk; otherwise the change of
// clerk inside a sale, the clerk by code or number, the sign-off and the key of the present
// clerk; then the checks of the new clerk and its code, the clerk interrupt, the sign-on
// and its display, and the first balance function for clerks who start there.
void ClerkProcessing() {
  const u16 key = KeyCode.get();
  const u16 current = WM_ClerkNo.get();
  int rights = present_rights();
  u32 n = 0;
  const u16 waiting = CodeAwaited(CLERK_CODE_WAIT);
  const bool second_press = waiting != 0;
  if (second_press) {
    if (key != CODE_CLERK_BASE && key != CODE_CLERK_BASE + waiting) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    n = waiting;
  } else {
    if ((!Option(OPT_CLERK_CHANGE_IN_SALE) || Option(OPT_CLERK_FIXED_IN_SALE)) && current != 0 &&
        sale_open() && !clerk_interrupt() && WM_BalState.get() != BAL_STATE_HANDOVER) {
      ErrorNumber.set(ERR_STILL_IN_TRANS);
      return;
    }
    const bool entry = WM_EntryLen.get() != 0;
    const u32 typed = entry ? WM_EntryNumber.get() : ENTRY_NO_NUMBER;
    u16 found = key == CODE_CLERK_BASE ? 0 : static_cast<u16>(key - CODE_CLERK_BASE);
    const int codes = CheckSecretEntry(&found);
    n = found;
    if (codes == 0) {
      if (key == CODE_CLERK_BASE) {
        n = typed == ENTRY_NO_NUMBER ? 0 : typed;
      } else if (entry) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return;
      }
    } else if (PendingError(ErrorNumber.get()) != 0) {
      const u32 asked = key == CODE_CLERK_BASE ? typed : n;
      if (rights != RIGHTS_SIGNS_ON || asked == ENTRY_NO_NUMBER || !plain_clerk(asked)) return;
      ErrorNumber.set(0);
      n = asked;
      rights = RIGHTS_GRANTED;
    }
    if (key == CODE_CLERK_BASE && n == 0 && current != 0) {
      if (sale_open())
        ErrorNumber.set(ERR_STILL_IN_TRANS);
      else
        sign_off(true);
      return;
    }
    // The key of the clerk signed on (at a start, clerk 1 is) brings back that clerk's parked
    // sale like any sign-on when no sale is open.
    const bool parked = n != 0 && !sale_open() && AM_ClerkIntSlots.get() != 0 &&
                        ClerkIntCmd(CLERK_INT_FIND, static_cast<int>(n)) == 0;
    if (n == current && n != 0 && WM_BalState.get() != BAL_STATE_HANDOVER && !parked) {
      if (sale_open() || !Option(OPT_CLERK_SIGN_OFF)) {
        read_clerk(n);
        ShowStaffName(name_of_copy());
      } else {
        sign_off(false);
      }
      return;
    }
  }

  if (!read_clerk(n)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 status = WM_ClerkStatus.get();
  const u32 secret = WM_ClerkSecret.get();
  if ((status & CLERK_TRAINING) != 0 && sale_open() && !clerk_interrupt()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  if (rights == RIGHTS_NONE && CheckManager(status) == 0) return;
  bool free = (AM_ClerkOption.get() & CLERK_OPT_SECRET) == 0 || n == WM_ClerkSignOn.get() ||
              Option(OPT_MASK_WITHOUT_CLERK) || rights == RIGHTS_GRANTED;
  if (!free && rights == RIGHTS_SIGNS_ON && (status & RIGHTS_PLAIN) == 0) {
    free = true;
    rights = RIGHTS_GRANTED;
  }
  if (!free && TwoStepCode(CLERK_CODE_WAIT, static_cast<u16>(n), secret) == 0) return;

  if (WM_BalState.get() == BAL_STATE_HANDOVER) {
    TransferBalClerk(WM_TicketBalKind.get(), static_cast<u16>(n));
    return;
  }
  if (ClerkIntCmd(1, current) == 0) return;
  if (ClerkIntCmd(0, static_cast<u16>(n)) == 0) {
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_SELECT_CLERK);
    WM_ClerkNo.set(0);
    return;
  }
  WM_ClerkNo.set(static_cast<u16>(n));
  if (rights != RIGHTS_GRANTED) WM_ClerkSigned.set(rights_word(static_cast<u16>(n), status));
  show_signed_on(static_cast<u16>(n));
  if ((status & CLERK_FIRST_BALANCE) != 0 && !sale_open()) {
    ClearEntry();
    KeyCode.set(CODE_BALF_FIRST);
    ProcessKey();
  }
}

// --- Time keeping ---------------------------------------------------------------------------

int ClerkSignOnOff(int op, int section, u32 time, u32 duration) {
  if (ReadClerk() == 0) return 0;
  Stamps s;
  if (!read_stamps(s)) return 0;
  const u16 clerk = WM_ClerkNo.get();
  if (op == 1) {
    report_lines(s, section);
    return 0;
  }
  if (op == NET_CLEAR) {
    if (time < s.sums) s.sum[time] = 0;
    if (time == 0) s.count = 0;
    write_stamps(s);
    return 0;
  }
  if (op != 0 && op != NET_SIGN_IN && op != NET_SIGN_OUT) return 0;
  if (s.pairs == 0) return 0;  // no stamp without a place for it
  if (op == NET_SIGN_IN && s.signed_in()) ++s.count;
  if (op == NET_SIGN_OUT && !s.signed_in()) ++s.count;
  if (s.count >= 2 * s.pairs) {  // the oldest pair makes room
    std::copy(s.stamp + 2, s.stamp + 2 * s.pairs, s.stamp);
    s.count = 2 * s.pairs - 2;
    if (op == NET_SIGN_OUT) ++s.count;
  }
  const u32 when = op < NET_SIGN_IN ? now_seconds() : time;
  const bool sign_out = s.signed_in();
  u32 worked = 0;
  if (sign_out) {
    const u32 since = s.stamp[s.count - 1];
    worked = op < NET_SIGN_IN ? (when > since ? when - since : 0) : duration;
    for (u32 i = 0; i < s.sums; ++i) s.sum[i] += worked;
  }
  if (op == 0) {
    store_stamp_record(clerk, when, sign_out);
    PrintSignTime(0, when);
  }
  s.stamp[s.count] = when;
  ++s.count;
  write_stamps(s);
  if (op == 0) NetworkSendClerk(sign_out ? NET_SIGN_OUT : NET_SIGN_IN, clerk, when, worked);
  return sign_out ? 0 : 1;
}

int ClerkTime(int mode, int value) {
  if (!time_keeping()) {
    if (mode == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  switch (mode) {
    case 0: {
      if (sale_open()) {
        ErrorNumber.set(ERR_STILL_IN_TRANS);
        return 0;
      }
      if (WM_NoCount.get() != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      if (ReadClerk() == 0) {
        ErrorNumber.set(ERR_SELECT_CLERK);
        return 0;
      }
      if ((AM_ClerkOption.get() & CLERK_OPT_TIME_CODE) != 0) {
        const u32 code = GetSecretCode();
        if (code == 0 || code != WM_ClerkTimeCode.get()) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return 0;
        }
      } else if (WM_EntryLen.get() != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      } else if (CheckManager(STATUS_MANAGER) == 0) {
        return 0;
      }
      PrinterSelectionGuard keep;
      PrinterSelection.set(SEL_TIME_CLOCK);
      if (TicketStart() == 0) return 0;
      ReadClerk();
      print_on(PrinterSelection.get(), name_of_copy());
      const int in = ClerkSignOnOff(0, 0, 0, 0);
      print_on(PrinterSelection.get(), TmMessage(in != 0 ? MSG_SIGNED_ON : MSG_SIGNED_OFF));
      TransactionEnd(0);
      return 1;
    }
    case 1:
      if (ReadClerk() == 0)
        ErrorNumber.set(ERR_SELECT_CLERK);
      else if (!clerk_signed_in(WM_ClerkNo.get()))
        ErrorNumber.set(ERR_SIGN_ON_REQUIRED);
      return 1;
    case 2: {
      const u16 current = WM_ClerkNo.get();
      WM_ClerkNo.set(WM_RepRangeStart.get());
      if (ReadClerk() != 0) {
        if ((WM_RepFlags.get() & REP_Z) != 0 && clerk_signed_in(WM_ClerkNo.get()))
          ClerkSignOnOff(0, 0, 0, 0);
        ClerkSignOnOff(1, value, 0, 0);
      }
      WM_ClerkNo.set(current);
      ReadClerk();
      return 1;
    }
    case 3: {
      const u16 clerk = static_cast<u16>(value & 0xFFFF);
      if (read_clerk(clerk) && clerk_signed_in(clerk)) return 1;
      ErrorNumber.set(0);
      return 0;
    }
    default:
      return 0;
  }
}

void PrintSignTime(int mode, u32 seconds) {
  u8 record[TIMEDATE_SIZE];
  MakeDate(seconds, record);
  char time[ASCI_TIME_SIZE], date[ASCI_DATE_SIZE];
  GetAsciTime(time, record);
  GetAsciDate(date, record, 0);
  if (mode != 2) {
    char line[ASCI_TIME_SIZE + ASCI_DATE_SIZE];
    std::snprintf(line, sizeof line, "%s %s", time, date);
    OutPutStr(line);
  }
  if (mode != 0) {
    CopyStrComBuf(time);
    CopyStrComBuf(date);
    SendReportData();
  }
}

void PrintHours(int mode, u32 seconds) {
  char time[16];
  if (mode == 0) {
    std::snprintf(time, sizeof time, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    const std::uint64_t minutes = (std::uint64_t{seconds} + 59) / 60;
    std::snprintf(time, sizeof time, "%u:%02u", static_cast<unsigned>(minutes / 60),
                  static_cast<unsigned>(minutes % 60));
  }
  char line[HOURS_LINE + 1];
  std::memset(line, ' ', HOURS_LINE);
  line[HOURS_LINE] = 0;
  std::memcpy(line, HOURS, std::strlen(HOURS));
  const std::size_t length = std::strlen(time);
  std::memcpy(line + HOURS_LINE - length, time, length);
  OutPutStr(line);
  if (WM_RepSection.get() == CLERK_TIME_SECTION && WM_ReportMode.get() != 0) {
    SetupComHeader(CLERK_TIME_SECTION);
    CopyEmptyComBuf();
    CopyStrComBuf(HOURS);
    CopyEmptyComBuf();
    CopyStrComBuf(time);
    SendReportData();
  }
}
