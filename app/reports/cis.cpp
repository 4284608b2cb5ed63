// The fiscal service (see cis.h for the files and records, cis_unit.h for the unit's link).
#include "app/reports/cis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/recfile.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/reports/cis_unit.h"
#include "app/reports/ejournal.h"
#include "app/reports/fip_record.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

namespace {

// The decimal digits of this one number carry separate settings: a units digit other than 0
// selects the unit, a tens digit of 2 or 4 the simplified mode, last two digits from 30 on the
// test mode, and 101 to 199 asks for stick copies. So 121 means unit, simplified, live, with
// copies.
constexpr int FISCAL_MODE_PARAM = P_RECEIPT_KEY_JOURNAL;
constexpr const char* CLIENT = "./czech";
constexpr const char* CLIENT_VERSION = "V1.10";
constexpr const char* UNIT_VERSION = "V1.00";
constexpr const char* EXCHANGE_XML_OUT = "/tmp/txd.xml";
constexpr const char* EXCHANGE_XML_IN = "/tmp/rxd.xml";
// Texts of the service (code page 1250).
constexpr const char* CALLING = "Vol\341n\355 Service";
constexpr const char* SIMPLIFIED = "Zjednodu\232en\375 re\236im";
constexpr const char* NORMAL = "B\354\236n\375 re\236im";
// Captions of TM: the result, field 007, the acceptance time's three pieces.
constexpr int CAP_RESULT = 77, CAP_INFO = 78, CAP_TIME = 120, CAP_ACCEPTED = 126, CAP_DATE = 127;
// The answer file is a few lines; a longer one is read only so far.
constexpr std::size_t ANSWER_MAX = 65536;
// Field sizes of the answer (characters).
constexpr std::size_t RELEASE_MAX = 48, FIK_MAX = 39, TIME_MAX = 24, RESULT_MAX = 12,
                      BKP_MAX = 44, INFO_MAX = 12, MESSAGE_MAX = 39, SIGNATURE_MAX = 80;
// 44 characters are five groups of 8 hex digits with 4 dashes. The first printed line takes 27 of
// them: three groups, their two dashes and the dash that leads on to the second line.
constexpr std::size_t BKP_LENGTH = 44, FIELD_005_MIN = 8, BKP_FIRST_LINE = 27;
// Result codes.
constexpr int RESULT_OK = 0, RESULT_REMARKS = 998, RESULT_OFFLINE = 8, RESULT_NO_ANSWER = 999,
              RESULT_NO_REPLY = 990, RESULT_UNSIGNED = 989, RESULT_NEGATIVE = 0x8000;
constexpr int RESULT_MINUS_ONE = RESULT_NEGATIVE + 1;
// Four digits keep a code at 9999 or below, so its value can't reach the RESULT_NEGATIVE bit
// (32768) that carries the sign.
constexpr int MAX_CODE_DIGITS = 4;
// Fields of the answer.
constexpr int F_RELEASE = 0, F_RESULT = 1, F_FIK = 2, F_TIME = 4, F_005 = 5, F_BKP = 6, F_007 = 7,
              F_SIGNATURE = 31, F_WARNING = 101, MESSAGE_FIRST = 9, MESSAGE_LAST = 17;
constexpr int SIGNATURE_LINES = 5;
// Tender status bit 7: paid through a terminal, which takes it back itself.
constexpr u16 TERMINAL_TENDER = 0x0080;
// Parts of the fiscal records.
constexpr int PART_FIK = 0, PART_BKP = 3, PART_TIME = 7, PART_OFFLINE = 10, PART_ACCEPTED = 12,
              PART_INFO = 14, PART_MARKER = 20, PART_SIGNATURE = 30;
// Ten parts of 8 characters make an 80-character signature line, and the fifth line has 3 parts,
// or 24 characters. Line l starts at part 30 + 10 * l, so the lines begin at 30, 40, 50, 60 and
// 70.
constexpr int PARTS_PER_LINE = 10, LAST_LINE_PARTS = 3;
// 17 and 20 bytes each take three parts of 8, which fits parts 0 to 2 and 3 to 5 without touching
// PART_TIME at 7.
constexpr int FIK_BYTES = 17, BKP_BYTES = 20;
constexpr std::size_t DATA_BYTES = 8;
// The result text: field 005 in the first 12 characters, the code in the last 4.
constexpr std::size_t RESULT_TEXT = 16, RESULT_CODE_AT = 12;
// Print selection of the service's answer (displays, screen, journals, receipt); the
// message lines leave the receipt printer out.
constexpr u16 SEL_ANSWER = 0x3D, SEL_RECEIPT = 0x20, SEL_OPERATOR = 0x01, SEL_DISPLAYS = 0x03,
              SEL_WIDE = 0x100, SEL_OUTPUTS = 0x00FF;

// The printers of the selection in the normal style, without the displays.
u16 block_selection() {
  // Of the low byte this keeps 0xFC: the two display bits go, and so do style bits such as
  // SEL_WIDE above it.
  return static_cast<u16>(PrinterSelection.get() & SEL_OUTPUTS & ~SEL_DISPLAYS);
}
// The exchange marker's bytes of the record: the sent flag and the copy count.
constexpr int MARKER_SENT = 3, MARKER_COPIES = 4;
constexpr int ERROR_CODE_AT = 0;
// Tenders, taxes.
constexpr int FIRST_TAX_FIELD = 120, GROSS_FIELD = 129, MAX_TAX_LINES = 8;
constexpr u16 TAX_GROSS_ONLY = 0x0002;
constexpr u8 CLERK_TRAINING = 0x20;
constexpr u32 RECEIPT_MODULO = 1000000, RECEIPT_MODULO_SHORT = 10000;
constexpr int DISK_SERIAL = 8, DISK_SERIAL_CHARS = 7;
constexpr int MODE_COPY_FIRST = 101, MODE_COPY_LAST = 199, MODE_FIELD_157 = 200,
              MODE_TEST = 30, MODE_NO_PENDING = 99;

constexpr AmU16<AM_DESC_ROOMS> RoomCount;
constexpr AmU16<AM_DESC_ACCOUNTS> AccountCount;

int mode() {
  return Param(FISCAL_MODE_PARAM);
}
bool service_on() {
  return mode() >= 10;
}
bool simplified() {
  // The hundreds are cut off first, so 20, 120 and 140 all count as simplified.
  const int tens = mode() / 10 % 10;
  return tens == 2 || tens == 4;
}
bool unit_mode() {
  return mode() % 10 != 0;
}
bool test_mode() {
  // Only the last two digits count: 120 is live, while 130 and 140 are test modes.
  return mode() % 100 >= MODE_TEST;
}
bool binary_journal() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// A missing file and an empty one both give an empty string here; callers that must tell them
// apart ask answer_exists.
std::string read_answer() {
  std::string file(ANSWER_MAX, '\0');
  const long n = ReadFileStart(RootedPath(CIS_AnswerFile), file.data(), file.size());
  if (n < 0) return {};
  file.resize(static_cast<std::size_t>(n));
  return file;
}

// One byte is enough for the probe, since only a negative count means that the file can't be read;
// a count of 0 still passes as existing.
bool answer_exists() {
  std::string probe(1, '\0');
  return ReadFileStart(RootedPath(CIS_AnswerFile), probe.data(), probe.size()) >= 0;
}

// --- Records 67 ----------------------------------------------------------------------------

// Set while a receipt read back from the journal is sent again: its records are rewritten
// where they stand, so that the stored ticket keeps its length.
bool in_place = false;

// Gives the index of the first fiscal record with this part number at or after `from`, or 0 for
// none. Index 0 can stand for "none" because it is the receipt's head record, and the default
// start lies behind it.
int find_part(int part, int from = TBUF_FIRST_ITEM) {
  for (int i = std::max(from, 0); i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) == TREC_FISCAL && TRec_Tag.get(rec) == part) return i;
  }
  return 0;
}

// Writes one part of 8 bytes, and all the store functions end here. In place it overwrites the
// data of the record that already has this part number, and a part without such a record is
// dropped, so the ticket never grows. Otherwise it appends a new record.
void put_part(int part, const u8* data) {
  if (in_place) {
    const int at = find_part(part);
    if (at != 0) {
      TRec_Data.load(TBufRecord(at), data);
    }
    return;
  }
  // The Bcd only serves as a carrier of raw bytes: the part number first, then the 8 data bytes,
  // where find_part and the readers look for them through TRec_Tag and TRec_Data.
  Bcd raw{};
  raw.b[0] = static_cast<u8>(part);
  std::memcpy(raw.b + 1, data, DATA_BYTES);
  TBufStore(TREC_FISCAL, &raw, nullptr);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digits of `text` packed two to a byte into `bytes` bytes of parts from
// `part` on (other characters dropped).
void store_hex(int part, std::string_view text, int bytes) {
  // Starts as zeros, so short or empty text still yields the full number of parts, with zeros for
  // the digits that are missing. An empty FIK thus writes three zero parts that reserve its place.
  std::vector<u8> packed(static_cast<std::size_t>(bytes), 0);
  std::size_t digit = 0;
  for (char c : text) {
    const int v = hex_value(c);
    if (v < 0) continue;
    if (digit >= packed.size() * 2) break;
    u8& b = packed[digit / 2];
    // The first digit of a pair fills the high half and the second is added below it, so "a1-b2"
    // becomes the bytes A1 and B2. The dash doesn't advance the digit count.
    b = static_cast<u8>(digit % 2 == 0 ? v << 4 : b | v);
    ++digit;
  }
  // 17 bytes go out as 8, 8 and 1, the last part being filled up with zeros.
  for (std::size_t at = 0; at < packed.size(); at += DATA_BYTES, ++part) {
    u8 data[DATA_BYTES] = {};
    std::memcpy(data, packed.data() + at, std::min(DATA_BYTES, packed.size() - at));
    put_part(part, data);
  }
}

// `chars` characters of `text` (blank-filled) in parts of 8 from `part` on.
void store_text(int part, std::string_view text, std::size_t chars) {
  // Longer text is cut at `chars` and shorter text is filled with blanks, so the number of parts
  // depends on the field's size and not on its content.
  std::string s(text.substr(0, chars));
  s.resize(chars, ' ');
  for (std::size_t at = 0; at < chars; at += DATA_BYTES, ++part) {
    u8 data[DATA_BYTES];
    std::memset(data, ' ', sizeof data);
    std::memcpy(data, s.data() + at, std::min(DATA_BYTES, chars - at));
    put_part(part, data);
  }
}

// The packed hex digits of `parts` records from index `at` (which holds the first part).
std::string hex_of(int at, int bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string s;
  // The record at `at` gives the first part number, and the following parts are searched from
  // there on, so a field's parts must not stand before its first one.
  const int first = TRec_Tag.get(TBufRecord(at));
  for (int b = 0; b < bytes; ++b) {
    const int i = find_part(first + b / static_cast<int>(DATA_BYTES), at);
    // A missing part ends the text early instead of leaving a gap in the digits.
    if (i == 0) break;
    const u8 v = TRec_Data.ptr(TBufRecord(i))[b % static_cast<int>(DATA_BYTES)];
    s += DIGITS[v >> 4];
    s += DIGITS[v & 0x0F];
  }
  return s;
}

std::string text_of_parts(int at, int parts) {
  std::string s;
  const int first = TRec_Tag.get(TBufRecord(at));
  for (int p = 0; p < parts; ++p) {
    // The same search as in hex_of: part numbers count up from the one at `at`, and the first
    // missing one ends the text. Blank filling stays in, so callers trim.
    const int i = find_part(first + p, at);
    if (i == 0) break;
    s.append(reinterpret_cast<const char*>(TRec_Data.ptr(TBufRecord(i))), DATA_BYTES);
  }
  return s;
}

// Groups of hex digits joined by '-'.
std::string grouped(const std::string& hex, std::initializer_list<std::size_t> groups) {
  std::string s;
  std::size_t at = 0;
  for (std::size_t g : groups) {
    // Short input simply gives fewer groups, without a trailing dash: 12 digits grouped by 8 and 8
    // come out as 8, a dash and 4.
    if (at >= hex.size()) break;
    if (!s.empty()) s += '-';
    s += hex.substr(at, g);
    at += g;
  }
  return s;
}

std::string fik_text(int at) {
  return grouped(hex_of(at, FIK_BYTES), {8, 4, 4, 4, 12});
}
std::string bkp_text(int at) {
  // 20 bytes give 40 digits, and with the 4 dashes the 44 characters that BKP_LENGTH demands of
  // the answer. The same text goes back to the client in a resend.
  return grouped(hex_of(at, BKP_BYTES), {8, 8, 8, 8, 8});
}

void print(const std::string& text, u16 style = 0) {
  // The guard puts the selection back on return, so a style such as SEL_WIDE holds for this one
  // line.
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | style));
  OutPutStr(text.c_str());
}

void print_caption(int caption, const std::string& value) {
  print(trimmed(TmCaption(caption)) + " " + value);
}

std::string mode_text() {
  return simplified() ? SIMPLIFIED : NORMAL;
}

// Prints the fiscal record at index `at` (the parts that begin a field print the whole
// field).
void print_record(int at) {
  // Callers may pass each fiscal record in turn: the first part of a field prints the whole field,
  // and its continuation parts match no case and print nothing, so no field appears twice.
  const u8* rec = TBufRecord(at);
  const int part = TRec_Tag.get(rec);
  switch (part) {
    case PART_FIK:
      // All zeros mean that the room is reserved but no code has been received, and then no line
      // is printed.
      if (hex_of(at, FIK_BYTES).find_first_not_of('0') != std::string::npos)
        print("FIK: " + fik_text(at));
      return;
    case PART_BKP: {
      // The code is wider than a receipt line: three groups with the caption, two below.
      const std::string code = bkp_text(at);
      const std::size_t split = std::min<std::size_t>(code.size(), BKP_FIRST_LINE);
      print("BKP: " + code.substr(0, split));
      if (split < code.size()) print(code.substr(split));
      return;
    }
    case PART_TIME: {
      // The stored time is up to three pieces separated by '/', printed under the captions in the
      // order of the array. Fewer pieces end the loop early, because `from` then lies behind the
      // end of the text.
      const std::string time = trimmed(text_of_parts(at, 3));
      const int captions[] = {CAP_ACCEPTED, CAP_DATE, CAP_TIME};
      std::size_t from = 0;
      for (int c : captions) {
        if (from > time.size()) break;
        const std::size_t slash = time.find('/', from);
        const std::size_t end = slash == std::string::npos ? time.size() : slash;
        print_caption(c, time.substr(from, end - from));
        from = end + 1;
      }
      return;
    }
    case PART_OFFLINE:
    case PART_ACCEPTED: {
      const std::string result = text_of_parts(at, 2);
      print(mode_text());
      // The first 12 characters are the answer's field 005. The 4-character code behind them is
      // printed for an offline result only; an accepted one shows field 005 alone.
      std::string line = trimmed(result.substr(0, RESULT_CODE_AT));
      if (part == PART_OFFLINE) line += " " + trimmed(result.substr(RESULT_CODE_AT));
      print_caption(CAP_RESULT, line);
      return;
    }
    case PART_INFO:
      print_caption(CAP_INFO, trimmed(text_of_parts(at, 2)));
      return;
    case PART_MARKER: {
      // The MARKER constants count from the start of the record while ptr points at the data, so
      // the data's offset is taken off.
      const u8 copies = TRec_Data.ptr(rec)[MARKER_COPIES - TRec_Data.offset];
      if (copies != 0)
        print(std::string(copies == 1 ? "KOPIE:" : "KOPIE'S:") + " " + std::to_string(copies));
      return;
    }
    default:
      break;
  }
  // Only parts 30, 40, 50 and so on begin a signature line. Part 37 leaves a remainder of 7 and
  // prints nothing, as part 30 has already printed its text.
  if (part >= PART_SIGNATURE && (part - PART_SIGNATURE) % PARTS_PER_LINE == 0) {
    const int line = (part - PART_SIGNATURE) / PARTS_PER_LINE;
    if (line >= SIGNATURE_LINES) return;
    const std::string text =
        trimmed(text_of_parts(at, line == SIGNATURE_LINES - 1 ? LAST_LINE_PARTS : PARTS_PER_LINE));
    if (line == 0) print("PKP:");
    if (!text.empty()) print(text);
  }
}

// --- The answer file --------------------------------------------------------------------

std::string field(const std::string& file, int n, std::size_t size) {
  std::string v;
  // CIS_ReadField counts one place for a terminator in its size, so 1 is added to get `size`
  // characters.
  CIS_ReadField(file, n, v, size + 1);
  return v;
}

// Prints the code's text and message lines code + 9 to code + 17 that exist (not on the
// receipt printer); the code.
int show_messages(const std::string& file, int code) {
  // A plain success prints nothing at all, which lets callers pass any code.
  if (code == RESULT_OK) return code;
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(SEL_ANSWER & ~SEL_RECEIPT));
  // The sign bit is taken off before the number is used as a base: 0x8001 shows as -1 and looks up
  // fields 10 to 18. Field numbers end at 999, so 989 looks up 998 and 999, and 998 or 999 has no
  // message lines.
  const int shown = code & ~RESULT_NEGATIVE;
  print_caption(CAP_RESULT, ((code & RESULT_NEGATIVE) != 0 ? "-" : "") + std::to_string(shown));
  for (int f = shown + MESSAGE_FIRST; f <= shown + MESSAGE_LAST && f <= 999; ++f) {
    std::string line;
    if (CIS_ReadField(file, f, line, MESSAGE_MAX + 1)) print(line, SEL_WIDE);
  }
  OutPutStr("");
  return code;
}

// Builds the fixed 16 characters that print_record takes apart again: field 005 filled to 12, then
// the code right-aligned in 4. Code 8 gives three blanks and "8", and 0x8001 gives two blanks and
// "-1".
void store_result(int part, const std::string& result, int code) {
  std::string text = result.substr(0, RESULT_CODE_AT);
  text.resize(RESULT_CODE_AT, ' ');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%4d",
                (code & RESULT_NEGATIVE) != 0 ? -(code & ~RESULT_NEGATIVE) : code);
  text += std::string(digits).substr(0, RESULT_TEXT - RESULT_CODE_AT);
  // Parts 10 and 11 must be renumbered to 12 and 13 before store_text runs. In place put_part
  // writes only to parts that exist, so the accepted result would otherwise be dropped and the
  // ticket would still read as offline.
  if (in_place && part == PART_ACCEPTED) {
    // The offline result of a receipt sent again becomes its accepted result.
    for (int p = 0; p < 2; ++p) {
      const int at = find_part(PART_OFFLINE + p);
      if (at != 0) TRec_Tag.set(TBufRecord(at), static_cast<u8>(PART_ACCEPTED + p));
    }
  }
  store_text(part, text, RESULT_TEXT);
}

// CIS_LastDate leaves an existing stamp alone, so the time kept is that of the first receipt still
// waiting.
void stamp_pending() {
  CIS_LastDate(0);
}

// Stores the answer as fiscal records and prints them; 0 when an answer that is not accepted
// lacks its offline codes.
int store_receipt(const std::string& file) {
  const int code = CIS_Code(file, F_RESULT);
  // Marks where this answer's records begin, so that the loop at the end prints these and not the
  // records stored before.
  const int first = TBufCount();
  if (code == RESULT_OK || code == RESULT_REMARKS) {
    // An accepted receipt stores the warning code of field 101, which is 0 when the field is
    // absent, in place of the result code.
    store_result(PART_ACCEPTED, field(file, F_005, RESULT_MAX), CIS_Code(file, F_WARNING));
  } else {
    WriteErrorCode(ERR_FISCAL_SERVICE, ERROR_CODE_AT, code & ~RESULT_NEGATIVE);
    show_messages(file, code);
    // Offline, no-reply and -1 results are kept whatever else the answer holds. Any other refusal
    // needs a BKP of exactly 44 characters, and 989 and 999 also need at least 8 characters in
    // field 005. These tests come before the first store, so a refused answer leaves none of its
    // own records behind.
    if (code != RESULT_OFFLINE && code != RESULT_NO_REPLY && code != RESULT_MINUS_ONE) {
      if (field(file, F_BKP, BKP_MAX).size() != BKP_LENGTH) return 0;
      if ((code == RESULT_UNSIGNED || code == RESULT_NO_ANSWER) &&
          field(file, F_005, RESULT_MAX).size() < FIELD_005_MIN)
        return 0;
    }
    store_result(PART_OFFLINE, field(file, F_005, RESULT_MAX), code);
    // Only results that were not accepted start the pending time.
    stamp_pending();
  }
  // Field 007 has at most 12 characters but is filled to 16, which makes the two whole parts that
  // print_record reads.
  store_text(PART_INFO, field(file, F_007, INFO_MAX), RESULT_TEXT);
  store_text(PART_TIME, field(file, F_TIME, TIME_MAX), TIME_MAX);
  store_hex(PART_BKP, field(file, F_BKP, BKP_MAX), BKP_BYTES);
  const std::string fik = field(file, F_FIK, FIK_MAX);
  // A receipt not accepted keeps room for its identification code, which a later send fills
  // in where the stored ticket stands.
  if (!fik.empty() || !in_place) store_hex(PART_FIK, fik, FIK_BYTES);
  // The signature lines are kept only while there is no FIK. They are what a later resend sends
  // back in fields 171 to 175.
  if (fik.empty()) {
    for (int l = 0; l < SIGNATURE_LINES; ++l) {
      const std::string line = field(file, F_SIGNATURE + l, SIGNATURE_MAX);
      // An empty line is skipped without moving the others, because each line's part number comes
      // from its own position.
      if (line.empty()) continue;
      const bool last = l == SIGNATURE_LINES - 1;
      store_text(PART_SIGNATURE + l * PARTS_PER_LINE, line,
                 last ? LAST_LINE_PARTS * DATA_BYTES : SIGNATURE_MAX);
    }
  }
  if (code == RESULT_OK || code == RESULT_REMARKS) show_messages(file, code);
  // A receipt sent again is updated silently. A new one prints the records from `first` on to the
  // selected printers, without the displays.
  if (!in_place) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(block_selection());
    for (int i = first; i < TBufCount(); ++i)
      if (TRecCode(TBufRecord(i)) == TREC_FISCAL) print_record(i);
  }
  return 1;
}

// --- The command file ----------------------------------------------------------------------

struct CommandFile {
  // The text grows by one line per field: a three-digit number, '=', the value and CR LF.
  // CIS_ReadField expects the same form in the answer.
  std::string text;
  void add(int field, const std::string& value) {
    char head[16];
    std::snprintf(head, sizeof head, "%03d=", field);
    text += head + value + "\r\n";
  }
};

std::string amount_text(const Bcd& amount) {
  return FipNumberText(amount, WM_Decimals.get(), '.');
}

std::string rate_text(u32 rate) {
  char s[24];
  // The rate is held in hundredths, so 2100 is written as "21.00" and 1205 as "12.05".
  std::snprintf(s, sizeof s, "%u.%02u", rate / 100, rate % 100);
  return s;
}

std::string date_text(const u8* td) {
  char s[32];
  // The remainders limit each number to its digits, so even damaged date bytes can't widen the
  // fixed layout.
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d", TimeDateYear(td) % 10000,
                td[TD_MONTH] % 100, td[TD_DAY] % 100, td[TD_HOUR] % 100, td[TD_MINUTE] % 100,
                td[TD_SECOND] % 100);
  return s;
}

// The tax lines of the receipt; false when none was written.
bool add_taxes(CommandFile& f) {
  // ReadTax works on the tax number in the working registers, so the number in use is kept here
  // and its record is read again at the end. Leaving the loop by a return would skip that.
  const u8 kept = WM_TaxNo.get();
  bool written = false;
  const int count = std::min<int>(AM_TaxCount.get(), MAX_TAX_LINES);
  for (int n = 1; n <= count; ++n) {
    int at = 0;
    for (int i = TBUF_FIRST_ITEM; i < TBufCount() && at == 0; ++i)
      if (TRecCode(TBufRecord(i)) == TREC_TAX_BASE + n) at = i;
    // A tax without a record in this receipt gets no line, and neither does one whose record can't
    // be read.
    if (at == 0) continue;
    WM_TaxNo.set(static_cast<u8>(n));
    if (ReadTax() == 0) continue;
    Bcd taxable;
    TRec_RW(1, taxable, TBufRecord(at));
    // Such a tax is reported as one gross amount in field 129, without rate, net and tax.
    if ((WM_TaxStatus.get() & TAX_GROSS_ONLY) != 0) {
      f.add(GROSS_FIELD, amount_text(taxable));
      written = true;
      continue;
    }
    RemoveGstVat(taxable);
    Bcd tax = taxable;
    GetTax(tax);
    Bcd net = taxable;
    // An included tax is taken out of the amount, while an add-on tax lies on top and leaves it as
    // it is. An included tax of 21.00 in 121.00 at 21 percent gives "21.00;100.00;21.00".
    if ((WM_TaxStatus.get() & TAX_ADD_ON) == 0) BcdSub(net, tax);
    f.add(FIRST_TAX_FIELD + n,
          rate_text(WM_TaxRate.get()) + ";" + amount_text(net) + ";" + amount_text(tax));
    written = true;
  }
  // Puts the caller's tax back; number 0 means that none was in use, so there is no record to
  // read.
  WM_TaxNo.set(kept);
  if (kept != 0) ReadTax();
  return written;
}

Bcd tender_total() {
  Bcd total = ZERO;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    // Tender codes run from 1 to 99 above the base; the base itself is not a tender.
    if (code <= CODE_TENDER_BASE || code >= CODE_TENDER_BASE + 100) continue;
    if (TRec_Flags.has(rec, TREC_FLAG_VOIDED)) continue;  // cancelled in a correction
    // The tender record keeps the booked amount in the home currency.
    Bcd amount;
    TRec_RW(1, amount, const_cast<u8*>(rec));
    BcdAdd(total, amount);
  }
  // A correction is reported with the opposite sign.
  if (CorrectionInForce() != 0) total = BcdNegated(total);
  return total;
}

u32 receipt_number() {
  const u8* rec0 = TBufRecord(0);
  // The number is split into a high byte and a low word, and the flag bit that shares the high
  // byte must be masked out or it would add a huge amount to the number.
  return static_cast<u32>(TRec_HeadNumberHigh.get(rec0) & ~TREC_HEAD_NOT_PRINTED) << 16 |
         TRec_HeadNumberLow.get(rec0);
}

void set_receipt_number(u32 number) {
  u8* rec0 = TBufRecord(0);
  // 70000 is stored as 1 in the high byte and 4464 in the low word. The whole high byte is
  // written, including the place of the not-printed flag.
  TRec_HeadNumberHigh.set(rec0, static_cast<u8>(number >> 16));
  TRec_HeadNumberLow.set(rec0, static_cast<u16>(number));
}

std::string client_arguments(int code) {
  // A resend counts as " receipt" even in the simplified mode; only the first registration goes
  // out as " offline". Each word brings its own leading blank, which run_client splits on.
  std::string args = code == CIS_ECHO                                    ? " echo"
                     : code == CIS_REGISTER && simplified() ? " offline"
                                                                         : " receipt";
  // The second word is either "2" or "test", and the "2" wins when both conditions hold.
  if (Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0 && WM_SalPerNo.get() == 2)
    args += " 2";
  else if (test_mode())
    args += " test";
  return args;
}

std::string disk_serial() {
  // One byte more than is read stays zero. The loop stops at the first character that isn't
  // printable, and the leading "0" keeps the result from being empty.
  u8 serial[DISK_SERIAL + 1] = {};
  GetDiskSerial(serial, DISK_SERIAL);
  std::string s;
  for (int i = 0; i < DISK_SERIAL_CHARS && serial[i] >= ' ' && serial[i] < 127; ++i)
    s += static_cast<char>(serial[i]);
  return "0" + s;
}

// Reads the receipt from the buffer, so the head's number, the date in record 1 and the tender
// records must be in place before the call. An echo sends none of these.
bool write_command_file(int code) {
  CommandFile f;
  const bool unit = unit_mode();
  if (unit) f.add(0, UNIT_VERSION);
  f.add(100, CLIENT_VERSION);
  if (code != CIS_ECHO) {
    // The time comes from the receipt and not from the clock, so a resend reports the original
    // time.
    f.add(120, date_text(TRec_DateTime.ptr(TBufRecord(1))));
    const std::string total = amount_text(tender_total());
    // Without any tax line the whole total is reported as the gross amount; field 150 carries the
    // total in either case.
    if (!add_taxes(f)) f.add(GROSS_FIELD, total);
    f.add(150, total);
  }
  char device[16];
  std::snprintf(device, sizeof device, "L%04d",
                (Param(P_REGISTER) + 100 * Param(P_STORE)) % 10000);
  f.add(154, device);
  if (code != CIS_ECHO) {
    // The number wraps to 4 or 6 digits. One that wraps to 0, such as 1000000 with 6 digits, is
    // sent as 1.
    u32 n = receipt_number() % (Option(OPT_NUMBER_4_DIGITS) ? RECEIPT_MODULO_SHORT : RECEIPT_MODULO);
    f.add(155, std::to_string(n == 0 ? 1 : n));
  }
  if (simplified()) f.add(156, "1");
  // Sends back the codes stored with the ticket, so the receipt is identified by what was first
  // printed on it. Parts the ticket lacks are left out of the file.
  if (code == CIS_RESEND) {
    f.add(153, "1");
    const int bkp = find_part(PART_BKP);
    if (bkp != 0) f.add(170, bkp_text(bkp));
    for (int l = 0; l < SIGNATURE_LINES; ++l) {
      const int at = find_part(PART_SIGNATURE + l * PARTS_PER_LINE);
      if (at == 0) continue;
      const std::string line = trimmed(
          text_of_parts(at, l == SIGNATURE_LINES - 1 ? LAST_LINE_PARTS : PARTS_PER_LINE));
      if (!line.empty()) f.add(171 + l, line);
    }
  }
  if (mode() > MODE_FIELD_157) f.add(157, "1");
  f.add(159, disk_serial());
  // The unit is called with nothing but the function code, so the current time and the words of
  // the client's command line travel in the file.
  if (unit) {
    u8 now[TIMEDATE_SIZE];
    ReadTimeDate(now);
    f.add(161, date_text(now));
    f.add(999, client_arguments(code));
  }
  return WriteWholeFile(RootedPath(CIS_CommandFile), f.text.data(), f.text.size());
}

// Runs the client; the answer file is then there or not.
void run_client(int code) {
  // Must come before the call: an answer left from an earlier run would otherwise be taken for
  // this one's by answer_exists.
  std::remove(RootedPath(CIS_AnswerFile).c_str());
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_OPERATOR);
    OutPutStr(CALLING);
  }
  if (unit_mode()) {
    // The unit's return value is not used here; as with the client, callers judge the outcome by
    // the answer file.
    CMD_External(code);
    return;
  }
  std::vector<std::string> args{CLIENT};
  const std::string words = client_arguments(code);
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t start = words.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    // The last word has no blank behind it, so the search result is cut back to the end of the
    // text. " receipt test" gives the client the two arguments "receipt" and "test".
    const std::size_t end = std::min(words.find(' ', start), words.size());
    args.push_back(words.substr(start, end - start));
    at = end;
  }
  CMD_ExecuteArgs(args);
}

// --- USB copies ----------------------------------------------------------------------------

bool copy_to_stick(const std::string& from, const std::string& name) {
  std::string data(ANSWER_MAX, '\0');
  const long n = ReadFileStart(RootedPath(from), data.data(), data.size());
  // A missing source is no failure, as an exchange doesn't always leave all four files; false is
  // kept for a stick file that can't be opened.
  if (n < 0) return true;  // nothing to copy
  if (USB_Open(name.c_str(), 0) == 0) return false;
  USB_Write(data.data(), static_cast<int>(n));
  USB_Close();
  return true;
}

void copy_exchange(char letter) {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  char stem[32];
  // The name is the caller's letter and twelve digits of date and time, formed once so that the
  // files of one exchange share it.
  std::snprintf(stem, sizeof stem, "%c%02d%02d%02d%02d%02d%02d", letter, TimeDateYear(now) % 100,
                now[TD_MONTH] % 100, now[TD_DAY] % 100, now[TD_HOUR] % 100, now[TD_MINUTE] % 100,
                now[TD_SECOND] % 100);
  const std::pair<const char*, const char*> files[] = {{EXCHANGE_XML_OUT, "_txd.xml"},
                                                       {EXCHANGE_XML_IN, "_rxd.xml"},
                                                       {CIS_CommandFile, "_txd.txt"},
                                                       {CIS_AnswerFile, "_rxd.txt"}};
  for (const auto& [from, ending] : files) {
    // The first file that can't be opened on the stick sets the error and ends the copying; the
    // rest are not tried.
    if (!copy_to_stick(from, std::string(stem) + ending)) {
      ErrorNumber.set(ERR_FILE_WRITE);
      return;
    }
  }
}

bool copies_wanted() {
  return mode() >= MODE_COPY_FIRST && mode() <= MODE_COPY_LAST;
}

// --- The commands --------------------------------------------------------------------------

int echo() {
  if (!write_command_file(CIS_ECHO)) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    return 0;
  }
  run_client(CIS_ECHO);
  const std::string file = read_answer();
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_ANSWER);
  OutPutStr("");
  print(std::string("Version: ") + CLIENT_VERSION);
  print("Release: " + field(file, F_RELEASE, RELEASE_MAX));
  print(mode_text());
  print_caption(CAP_RESULT, field(file, F_005, RESULT_MAX));
  print_caption(CAP_INFO, field(file, F_007, INFO_MAX));
  const int code = answer_exists() ? CIS_Code(file, F_RESULT) : RESULT_NO_ANSWER;
  // Copies are made before the result is judged, so a failed echo leaves its files on the stick
  // too.
  if (copies_wanted()) copy_exchange('E');
  // Only a result of 0 passes here; 998, which counts as accepted for a receipt, is an error for
  // the echo.
  if (code == RESULT_OK) {
    OutPutStr("Echo OK");
    return 1;
  }
  OutPutStr("Echo Error");
  WriteErrorCode(ERR_FISCAL_SERVICE, ERROR_CODE_AT, code & ~RESULT_NEGATIVE);
  ErrorNumber.set(ERR_FISCAL_SERVICE);
  return 0;
}

int start_check() {
  if (!binary_journal()) {
    ErrorNumber.set(ERR_INVALID_CONFIG);
    return 0;
  }
  // The function code goes straight to the unit, without a command file and without reading an
  // answer.
  if (unit_mode() && CMD_External(CIS_START) == 0) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    return 0;
  }
  // This setup switches on update mode and defers tables, rooms and accounts, each only where the
  // installation has some. A register number of 0 becomes 1.
  if (Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0) {
    SetOption(OPT_UPDATE_MODE, true);
    if (AM_TableCount.get() != 0) SetOption(OPT_DEFER_TABLES, true);
    if (RoomCount.get() != 0) SetOption(OPT_DEFER_ROOMS, true);
    if (AccountCount.get() != 0) SetOption(OPT_DEFER_ACCOUNTS, true);
    if (Param(P_REGISTER) == 0) SetParam(P_REGISTER, 1);
  }
  return 1;
}

// In a correction the tenders of the receipt are walked from the last: those that need
// confirmation are cancelled (a terminal's are left to it), one that needs none ends the walk
// with success.
int tender_check() {
  const int limit = Param(P_CIS_TENDER_LIMIT);
  if (!service_on() || limit == 0) return 0;
  // Outside a correction nothing is changed: the result just tells whether the current tender's
  // number reaches the limit.
  if (CorrectionInForce() == 0 && WM_CorrMode.get() == 0) return WM_TenderNo.get() >= limit ? 1 : 0;
  // With a limit of 5 and the tenders 2, 7 and 3, tender 3 is cancelled, 7 ends the walk with 1,
  // and 2 is not looked at.
  for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (code <= CODE_TENDER_BASE || code >= CODE_TENDER_BASE + 100) continue;
    if (TRec_Flags.has(rec, TREC_FLAG_VOIDED)) continue;
    if (code - CODE_TENDER_BASE >= limit) return 1;
    CIS_CancelTender(i);
  }
  // Reached when no remaining tender is at or above the limit, so the receipt still has to be
  // paid.
  ErrorNumber.set(ERR_STILL_IN_TENDER);
  return 0;
}

int register_receipt(int code) {
  // Uncounted, invoice and training sales succeed at once: nothing is sent and the buffer stays as
  // it is.
  if (WM_NoCount.get() != 0 || WM_InvoiceMode.get() != 0 ||
      (WM_ClerkStatus.get() & CLERK_TRAINING) != 0)
    return 1;
  // A receipt refused before is registered afresh: its records of that try go.
  int kept = TBUF_FIRST_ITEM;
  // Closes the gaps by moving later records down. `kept` never passes `i`, so no record is
  // overwritten before it has been looked at, and the new count then cuts off the rest.
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    if (TRecCode(TBufRecord(i)) == TREC_FISCAL) continue;
    if (kept != i) std::memcpy(TBufRecord(kept), TBufRecord(i), TREC_SIZE);
    ++kept;
  }
  WM_TBufCount.set(static_cast<u16>(kept));
  u32 number = 0;
  // A new receipt takes the counter's value plus one and the present time, unless the number was
  // given at the start of the sale; then both stay as they were set.
  if (code == CIS_REGISTER) {
    number = RWCounter(0, COUNTER_RECEIPT, 0);
    if (!Option(OPT_NUMBER_AT_START)) {
      ++number;
      ReadTimeDate(TRec_DateTime.ptr(TBufRecord(1)));
    }
  } else {
    number = RWCounter(2, COUNTER_RECEIPT, 0);
  }
  // Has to precede write_command_file, which reads the number back from the head record.
  set_receipt_number(number);
  if (!write_command_file(code)) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    return 0;
  }
  run_client(code);
  // The marker starts with a sent flag and copy count of zero. It is stored whether or not an
  // answer came, because CIS_ReceiptInfo and with it a resend depend on finding it.
  store_text(PART_MARKER, std::string(DATA_BYTES, '\0'), DATA_BYTES);
  if (!answer_exists()) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    // Only a new registration is kept as offline; with CIS_NUMBERED a missing answer just leaves
    // the error.
    if (code == CIS_REGISTER) {
      // Kept as a receipt sent offline without an answer.
      store_result(PART_OFFLINE, "", RESULT_NO_ANSWER);
      stamp_pending();
    }
  } else if (store_receipt(read_answer()) == 0) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
  }
  if (copies_wanted()) copy_exchange('R');
  // Success is judged from the error number, which any step above may have set, the copying to the
  // stick included.
  return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
}

int resend() {
  // CIS_ReceiptInfo also gives 0 when the receipt has no marker, so such a receipt counts as done
  // and is not sent.
  if (CIS_ReceiptInfo(2) == 0) return 1;  // already sent
  if (!write_command_file(CIS_RESEND)) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    return 0;
  }
  run_client(CIS_RESEND);
  if (!answer_exists()) {
    ErrorNumber.set(ERR_FISCAL_SERVICE);
    return 0;
  }
  const std::string file = read_answer();
  const int code = CIS_Code(file, F_RESULT);
  // A resend that isn't accepted leaves the stored ticket unchanged, so it can be tried again with
  // the same codes.
  if (code != RESULT_OK && code != RESULT_REMARKS) {
    WriteErrorCode(ERR_FISCAL_SERVICE, ERROR_CODE_AT, code & ~RESULT_NEGATIVE);
    ErrorNumber.set(ERR_FISCAL_SERVICE);
  } else {
    // Must enclose store_receipt and nothing more. Without it new records would be appended to a
    // stored ticket, and if it stayed set the next registration would store no fiscal records.
    in_place = true;
    store_receipt(file);
    in_place = false;
    // Set only after the answer is stored, so that later calls of resend return at once.
    CIS_ReceiptInfo(1);
  }
  if (copies_wanted()) copy_exchange('L');
  return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
}

}  // namespace

// Looks for the line that begins with the three-digit number and '='; the first match wins. True
// means that the line exists, even with an empty value, and `size` allows one character less than
// its number. The value is emptied even on failure.
bool CIS_ReadField(const std::string& file, int n, std::string& value, std::size_t size) {
  value.clear();
  if (n < 0 || n > 999 || size == 0) return false;
  char head[16];
  std::snprintf(head, sizeof head, "%03d=", n);
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    // The last line may lack its line end and is still read.
    if (end == std::string::npos) end = file.size();
    std::string_view line(file.data() + at, end - at);
    at = end + 1;
    if (line.substr(0, 4) != head) continue;
    line.remove_prefix(4);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    for (char c : line) {
      // The carriage return before the line feed ends the value, and other control characters are
      // left out. A value that is too long is cut, which still counts as found.
      if (c == '\r' || c == '\0') break;
      if (static_cast<u8>(c) < ' ') continue;
      if (value.size() + 1 >= size) break;
      value += c;
    }
    return true;
  }
  return false;
}

int CIS_Code(const std::string& file, int n) {
  // A missing warning means that there is none, while any other missing code must not pass as
  // success and becomes 999.
  const int missing = n == F_WARNING ? 0 : RESULT_NO_ANSWER;
  std::string v;
  if (!CIS_ReadField(file, n, v, 64)) return missing;
  std::size_t i = 0;
  // One leading letter is skipped, then a minus sign is accepted: "s-1" gives 0x8001 and "W12"
  // gives 12.
  if (i < v.size() && (v[i] == 's' || v[i] == 'S' || v[i] == 'W')) ++i;
  const bool negative = i < v.size() && v[i] == '-';
  if (negative) ++i;
  int value = 0, digits = 0;
  // Reading stops at the first character that isn't a digit or after four digits, so "12345" gives
  // 1234.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && digits < MAX_CODE_DIGITS; ++i, ++digits)
    value = value * 10 + (v[i] - '0');
  if (digits == 0) return missing;
  return negative ? RESULT_NEGATIVE + value : value;
}

// Entry point for the service's functions: it refuses unknown codes, answers for a service that is
// switched off, and otherwise passes control on. 1 means success, and 0 a failure or, for the
// tender check, a tender below the limit.
int CIS_Croatia(int code) {
  const bool special = code == CIS_ECHO || code == CIS_START || code == CIS_USB_COPY ||
                       code == CIS_TENDER_CHECK;
  const bool known = special || code == CIS_REGISTER || code == CIS_RESEND || code == CIS_NUMBERED;
  if (!known) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (!service_on()) {
    // Without the service a sale and its tenders go on as they are.
    if (code == CIS_TENDER_CHECK) return 0;
    // Sales must go on without the service, so its steps report success; echo and stick copy have
    // no meaning then and are refused.
    if (code == CIS_START || code == CIS_REGISTER || code == CIS_RESEND || code == CIS_NUMBERED)
      return 1;
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  switch (code) {
    case CIS_ECHO:
      return echo();
    case CIS_START:
      return start_check();
    case CIS_USB_COPY:
      // An explicit request copies whatever the mode says about automatic copies.
      copy_exchange('R');
      return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
    case CIS_TENDER_CHECK:
      return tender_check();
    case CIS_RESEND:
      return resend();
    default:
      return register_receipt(code);
  }
}

void CIS_TBuf(int start, int part, const char* text) {
  // A positive start prints the field that begins at that record and ignores the other arguments;
  // a start of 0 or less stores `text` as the given part.
  if (start > 0) {
    if (start < TBufCount() && TRecCode(TBufRecord(start)) == TREC_FISCAL) {
      PrinterSelectionGuard keep;
      PrinterSelection.set(block_selection());
      print_record(start);
    }
    return;
  }
  // A null text is treated as empty, so the field is still stored with its filling.
  const std::string_view t = text != nullptr ? text : "";
  if (part == PART_FIK)
    store_hex(part, t, FIK_BYTES);
  else if (part == PART_BKP)
    store_hex(part, t, BKP_BYTES);
  else if (part == PART_TIME)
    store_text(part, t, TIME_MAX);
  else if (part >= PART_SIGNATURE)
    store_text(part, t, SIGNATURE_MAX);
  else
    store_text(part, t, RESULT_TEXT);
}

int CIS_LastDate(int m) {
  // Mode 99 hides a pending time from the queries below, while setting and clearing still work on
  // the journal's own value.
  const u32 pending = mode() == MODE_NO_PENDING ? 0 : EJournalPendingTime();
  switch (m) {
    case 0:
      // An earlier stamp is kept, so the time is that of the oldest waiting receipt.
      if (EJournalPendingTime() == 0) {
        u8 now[TIMEDATE_SIZE];
        ReadTimeDate(now);
        // A time of 0 means that nothing is pending, so the stamp is at least 1. The position is
        // one past the present journal count.
        EJournalSetPending(std::max<u32>(MakeSeconds(now), 1), EJournalCount() + 1);
      }
      return 1;
    case 1:
      // Cut to the largest int, so that a late time can't turn into a negative result.
      return static_cast<int>(std::min<u32>(pending, 0x7FFFFFFF));
    case 2:
      if (pending != 0) ErrorNumber.set(ERR_TRANS_PENDING);
      return pending != 0 ? 1 : 0;
    case 3:
      EJournalClearPending();
      return 1;
    default:
      return 0;
  }
}

int CIS_CancelTender(int at) {
  if (at < TBUF_FIRST_ITEM || at >= TBufCount()) return 0;
  u8* rec = TBufRecord(at);
  const u16 code = TRecCode(rec);
  // A tender already marked as voided is refused, so its amounts can't be taken back twice.
  if (code <= CODE_TENDER_BASE || code >= CODE_TENDER_BASE + 100 ||
      TRec_Flags.has(rec, TREC_FLAG_VOIDED))
    return 0;
  // The key in work keeps its tender, currency, drawer and sale registers.
  const KeepRecord keep_tender(TenderFile), keep_curr(CurrFile), keep_drawer(DrawerFile);
  u8 registers[WM_ItemRegisters.size];
  // The postings below overwrite these registers; they are loaded back at the end on both
  // outcomes, so no return may be added in between.
  WM_ItemRegisters.store(registers);
  WM_TenderNo.set(static_cast<u8>(code - CODE_TENDER_BASE));
  const bool cancelled = ReadTender() != 0 && (WM_TenderStatus.get() & TERMINAL_TENDER) == 0;
  if (cancelled) {
    Bcd count, amount;
    TRec_RW(0, count, rec);
    TRec_RW(1, amount, rec);
    // An add-on tender was booked with the opposite sign and raised the amount due.
    const bool add_on = (WM_TenderStatus.get() & (TENDER_ADD_ON | TENDER_EFT)) == TENDER_ADD_ON;
    const Bcd booked = add_on ? BcdNegated(amount) : amount;
    // The total functions take their count and amount from the item registers, so each posting
    // clears and refills them first.
    const auto post = [](const Bcd& n, const Bcd& value) {
      WM_ItemRegisters.fill(0);
      StoreBcd(WM_ItemReg1, n);
      StoreBcd(WM_ItemAmount, value);
    };
    post(BcdNegated(count), BcdNegated(booked));
    AddTenderTotal();
    const u8 drawer = WM_TenderDrawer.get();
    // A payment in a foreign currency has its currency record directly before the tender record.
    // In that case the drawer is corrected through the currency, otherwise through the tender, and
    // never through both.
    u8* before = at > TBUF_FIRST_ITEM ? TBufRecord(at - 1) : nullptr;
    const u16 before_code = before != nullptr ? TRecCode(before) : 0;
    if (before != nullptr && TRecInRange(before_code, CODE_CURR_BASE) &&
        !TRec_Flags.has(before, TREC_FLAG_VOIDED)) {
      // The currency it was paid in: what the currency and its drawer took goes back.
      Bcd n, foreign;
      TRec_RW(0, n, before);
      TRec_RW(1, foreign, before);
      WM_CurrNo.set(static_cast<u8>(before_code - CODE_CURR_BASE));
      if (ReadCurr() != 0) {
        post(BcdNegated(n), BcdNegated(foreign));
        AddCurrTotal();
        if (WM_CurrDrawer.get() != 0) {
          WM_DrawerNo.set(WM_CurrDrawer.get());
          AddDrawerTotal();
        }
      }
      // Marked even if the currency record couldn't be read, so the pair is voided together.
      TRec_Flags.mark(before, TREC_FLAG_VOIDED);
    } else if (drawer != 0) {
      post(BcdNegated(count), BcdNegated(booked));
      WM_DrawerNo.set(drawer);
      AddDrawerTotal();
    }
    // What was paid is owed again: cancelling 50.00 on a settled receipt brings the amount due
    // from 0.00 to 50.00.
    Bcd due = LoadBcd(WM_SaleTotal);
    BcdAdd(due, booked);
    StoreBcd(WM_SaleTotal, due);
    {
      PrinterSelectionGuard keep;
      PrinterSelection.set(WM_TenderRouting.get());
      const Bcd shown = BcdNegated(amount);
      OutPut(nullptr, trimmed(WM_TenderName.text()).c_str(), &shown);
    }
    // From here on tender_total, tender_check and a second cancel skip this record.
    TRec_Flags.mark(rec, TREC_FLAG_VOIDED);
  }
  WM_ItemRegisters.load(registers);
  return cancelled ? 1 : 0;
}

// Works on the marker that register_receipt stored. The result is the marker's index, or 0 when
// there is none or the request is refused.
int CIS_ReceiptInfo(int m) {
  const int at = find_part(PART_MARKER);
  if (at == 0) return 0;
  u8* data = TRec_Data.ptr(TBufRecord(at));
  // Both are references into the buffer, so the changes below alter the stored record itself.
  u8& sent = data[MARKER_SENT - TRec_Data.offset];
  u8& copies = data[MARKER_COPIES - TRec_Data.offset];
  switch (m) {
    case 0: {
      const u8 limit = Param(P_COPY_LIMIT);
      // A limit of 0 allows any number of copies; with a limit of 2 the third request fails and
      // the count stays at 2.
      if (limit != 0 && copies >= limit) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      // The count is one byte and stays at 255 instead of wrapping to 0, which would make the
      // receipt look uncopied.
      if (copies < 255) ++copies;
      return at;
    }
    case 1:
    case 3:
      sent = 1;
      return at;
    case 2:
      // Gives the index only while the receipt is unsent, which is how resend tells whether there
      // is work to do.
      return sent == 0 ? at : 0;
    default:
      return 0;
  }
}
