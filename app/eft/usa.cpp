// The US card terminals (see usa.h): the payment of types 101-104 and 108 (EftUSA), the
// serial terminal's commands and answer lines, the card read, the receipt lines of an
// approval and the terminal's batch and inquiry functions.
#include "app/eft/usa.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/drawer.h"
#include "app/output/print.h"

// Runs a US card payment from the card read to the receipt lines of an approval, and the batch and
// inquiry commands of the serial terminal. EftUSA clears `dtt` and `res`, has the card read and
// prepare choose what is asked for, and then hands types 102 and 103 to MPS_Process; the others
// get one blank-separated message and a wait for the answer line. Payments and commands share the
// single buffer `answer`, which holds just the latest line, so words and texts must be taken from
// it before the next receive.
UsTransaction dtt;
// Filled by take_result from an approval and printed by DTC_PrintData; a field left empty prints
// no line.
UsResult res;

namespace {

constexpr u8 CR = 0x0D, LF = 0x0A;
// The command pause lies between a text and its CR, and the retry pause goes before each attempt
// of a command, the first included.
constexpr u16 COMMAND_PAUSE_MS = 60, INIT_PAUSE_MS = 2000, RETRY_PAUSE_MS = 200;
// Half a second per read, which is why DTC_ReceiveMessage counts two empty reads for each second
// of its limit.
constexpr u16 BYTE_WAIT_MS = 500;
// Bytes beyond the buffer's room that a line may run on before it counts as broken.
constexpr int OVERRUN_MAX = 4 * static_cast<int>(US_BUFFER_SIZE);
// The limits are in seconds, up to 25 minutes for closing a batch.
constexpr int COMMAND_SECONDS = 10, AMOUNT_SECONDS = 93, DEBIT_CHECK_SECONDS = 65,
              SETTLE_SECONDS = 90, CLOSE_SECONDS = 1500, LIST_LONG_SECONDS = 90;
constexpr int HIGHEST_SERIAL_PORT = 6;
constexpr int LIST_LONG_MODE = 3;
// How much of a refusal's text stands over error text 52.
constexpr std::size_t REFUSAL_TEXT = 23;
constexpr u8 CORR_MODE_VOICE = 6;
constexpr int DEFAULT_WIDTH = 24;

// A received line is kept as CR, LF and its text, so the text starts at index 2. The extra last
// byte is never written with anything but 0, so a line that fills the buffer still ends as a C
// string.
u8 answer[US_BUFFER_SIZE + 1];
int answer_length = 0;

int port() {
  return Param(P_EFT_PORT);
}
int type() {
  return Param(P_EFT_TYPE);
}
// Together with client_type this covers the types EftUSA accepts; the commands and the batch
// functions run on these three alone.
bool serial_type(int t) {
  return t == 101 || t == 104 || t == 108;
}
bool client_type(int t) {
  return t == 102 || t == 103;
}

// Cuts the text to the field's size less one, so the field always ends in a 0.
template <std::size_t N>
void set_text(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// The answer's text from character `from` on, up to its line end.
std::string answer_text(std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < static_cast<std::size_t>(answer_length); ++i) {
    // The CR and LF at the head of a line would end the text at once, so `from` must lie behind
    // them: 2 gives the whole line, 6 skips a three-digit code and its blank as in "200 TEXT".
    if (answer[i] < ' ') break;
    s += static_cast<char>(answer[i]);
  }
  return s;
}

// The terminal's text over error text 52 (at most REFUSAL_TEXT characters).
void refusal_text(const std::string& text) {
  u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
  if (t == nullptr) return;
  std::memcpy(t, text.data(),
              std::min({text.size(), REFUSAL_TEXT, static_cast<std::size_t>(TM_ERROR_SIZE)}));
}

// Returns 0 so that a caller can leave with the refusal in one statement; the error is set even
// when the text record is not there.
int refused(const std::string& text) {
  refusal_text(text);
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  return 0;
}

int fail(u16 error) {
  ErrorNumber.set(error);
  return 0;
}

// The length goes in as the room and comes back as the bytes kept, so it is set anew before each
// wait. 0 means a whole line, anything else none or a broken one.
int receive(int seconds) {
  answer_length = static_cast<int>(US_BUFFER_SIZE);
  return DTC_ReceiveMessage(answer, &answer_length, seconds, true);
}

int receipt_width() {
  const int w = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
  return w > 0 ? w : DEFAULT_WIDTH;
}

// True for an empty text as well, so callers check the length themselves.
bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A prompt asked until its entry fits `fits`; 0 with error 9 for an empty or refused entry.
template <class Fits>
int ask(const char* prompt, std::string& out, std::size_t max, Fits fits) {
  for (;;) {
    if (UsPrompt(prompt, out, max) == 0 || out.empty()) return fail(ERR_USER_BREAK);
    if (fits(out)) return 1;
    // A wrong entry is shown and asked for again.
    DisplayMessage(ERR_INVALID_ENTRY, 0);
  }
}

// The amount's digits, its sign dropped.
Bcd absolute(const Bcd& amount) {
  return BcdIsNegative(amount) ? BcdNegated(amount) : amount;
}

// The message's fields are told apart by single blanks, so an empty one needs the star to hold its
// place; without it the later fields would move up.
std::string field_or_star(const char* text) {
  return text[0] != 0 ? std::string(text) : std::string("*");
}

// The answer line received as one of the printed lines: from its third character.
void print_answer_line() {
  const std::string line = answer_text(2);
  OutPutStr(line.c_str());
}

}  // namespace

std::string DtcCardNumber() {
  // `card` holds either track 2 or a keyed number. "1234=2512" gives "1234"; with no '=' the whole
  // text is the number.
  const std::string card = dtt.card;
  return card.substr(0, card.find('='));
}

u8 UsTenderKind() {
  // EftUSA clears the same bits, 0xC8, when it forces the kind to card; the two masks must stay
  // equal.
  return static_cast<u8>(WM_TenderStatus.get() & 0xC8);
}

// --- The terminal line ------------------------------------------------------------------

int DTC_SendMessage(const char* text, int length) {
  // Whether the terminal took the text shows only in its answer: the 1 returned says nothing more
  // than that the bytes went out.
  const int p = port();
  for (char c : std::string("AT&U")) Send232(p, static_cast<u8>(c));
  for (int i = 0; i < length; ++i) Send232(p, static_cast<u8>(text[i]));
  Delay(COMMAND_PAUSE_MS);
  Send232(p, CR);
  return 1;
}

int DTC_ReceiveMessage(u8* buffer, int* length, int seconds, bool keys) {
  const int p = port();
  // `*length` is the room on entry and the bytes kept on return. "\r\n200 AB\r\n" is kept as CR,
  // LF, "200 AB" and CR: the closing LF ends the line and is dropped.
  const int room = std::min(*length, static_cast<int>(US_BUFFER_SIZE));
  *length = 0;
  // Before the line's CR: empty reads up to twice the seconds; stray bytes are dropped, but a
  // line that never comes among them ends the wait all the same.
  int waits = 0, stray = 0;
  for (;;) {
    // Keys pressed during the wait are thrown away, so they do not turn up in a later prompt.
    if (keys)
      while (KbHit() != 0) Getch();
    const u16 c = ReadPortChar(p, BYTE_WAIT_MS);
    if (c < NO_DATA && (c & 0x7F) == CR) break;
    // With 10 seconds the 20th empty read gives up. Stray bytes have their own count and do not
    // start the wait again.
    if (c < NO_DATA ? ++stray > OVERRUN_MAX : ++waits >= 2 * std::max(seconds, 1))
      return DTC_NO_LINE;
  }
  int n = 0, overrun = 0;
  auto keep = [&](u8 b) {
    if (n < room) buffer[n++] = b;
  };
  // The CR was used up by the wait above; it is put back because the callers look for patterns
  // such as "\r\n200" at the head of the line.
  keep(CR);
  bool first = true;
  for (;;) {
    const u16 c = ReadPortChar(p, BYTE_WAIT_MS);
    // A gap of half a second inside a line breaks it off; what came so far stays in the buffer
    // with its length.
    if (c >= NO_DATA) {
      *length = n;
      if (n < room) buffer[n] = 0;
      return DTC_BROKEN_LINE;
    }
    const u8 b = static_cast<u8>(c & 0x7F);
    if (first) {
      first = false;
      // This LF belongs to the line's start. Left to the test below, it would end the line before
      // its text.
      if (b == LF) {
        keep(LF);
        continue;
      }
      keep(LF);  // a line without its LF after CR is taken all the same
    }
    if (b == LF) break;
    // Bytes past the room are dropped and the line still counts as whole, unless it runs on for
    // more than OVERRUN_MAX of them.
    if (n >= room && ++overrun > OVERRUN_MAX) {
      *length = n;
      return DTC_BROKEN_LINE;
    }
    keep(b);
  }
  *length = n;
  // A line that fills the room gets no 0 here, so the caller's buffer needs a closing byte of its
  // own, as `answer` has.
  if (n < room) buffer[n] = 0;
  return 0;
}

// Gives the place, from 1, of the first pattern in list order that occurs anywhere in the text,
// and 0 for none. The order of the list decides, not the position in the text, so "\r\n200" must
// stand before "\r\n2".
int DTC_ScanResponse(const u8* text, int length, std::initializer_list<const char*> patterns) {
  const std::string_view s(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  int k = 0;
  for (const char* pattern : patterns) {
    ++k;
    if (s.find(pattern) != std::string_view::npos) return k;
  }
  return 0;
}

// The pointer is to the shared buffer itself; the next line received overwrites what it shows.
const u8* DtcAnswer(int* length) {
  *length = answer_length;
  return answer;
}

// Lets the PIN pad put its answer where the terminal's lines go. The length is held between 0 and
// the buffer size, which leaves the last byte for the 0.
void DtcSetAnswer(const u8* bytes, int length) {
  answer_length = std::clamp(length, 0, static_cast<int>(US_BUFFER_SIZE));
  std::memcpy(answer, bytes, static_cast<std::size_t>(answer_length));
  answer[answer_length] = 0;
}

int DTC_SendCommandW(const char* command, int seconds) {
  // Only the serial terminal takes commands; the end of day of the other US types sends none.
  if (!serial_type(type())) return 0;
  // Only an answer of PARITY ERROR or COMMAND ERROR leads to the second attempt; a missing or
  // broken line ends with error 51 at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Delay(RETRY_PAUSE_MS);
    DTC_SendMessage(command, static_cast<int>(std::strlen(command)));
    if (receive(seconds) != 0) break;
    switch (DTC_ScanResponse(answer, answer_length, {"OK", "PARITY ERROR", "COMMAND ERROR"})) {
      case 1:
        return 1;
      case 0:
        // Any other line counts as success too: it is the data asked for. It is shown and stays in
        // `answer`, where DTC_List and DTC_TransactionInquiry pick it up.
        PutsO(answer_text(2).substr(0, 20).c_str(), "");
        return 1;
      default:
        break;
    }
  }
  return fail(ERR_EFT_COMM);
}

int DTC_SendCommand(const char* command) {
  return DTC_SendCommandW(command, COMMAND_SECONDS);
}

// --- Texts -------------------------------------------------------------------------------

int Retrieve_Data(const char* text, int n, char separator, char* out, std::size_t size) {
  // Field `n` counts from 0: in "a,b,c" field 1 is "b". The text must end in a control character
  // or a 0, which is what stops both loops; when it comes before field `n` the result is 0 and
  // `out` is left alone.
  const char* p = text;
  for (int k = 0; k < n; ++k) {
    while (*p != separator) {
      if (static_cast<u8>(*p) < ' ' && *p != separator) return 0;
      ++p;
    }
    ++p;
  }
  std::size_t i = 0;
  while (*p != separator && static_cast<u8>(*p) >= ' ') {
    // A field too long for `out` is cut, with one byte kept for the closing 0.
    if (i + 1 < size) out[i++] = *p;
    ++p;
  }
  if (size > 0) out[i] = 0;
  return 1;
}

std::string Retrieve_ResData(const char* text, int n) {
  const char* p = text;
  while (*p == CR || *p == LF) ++p;
  // Words count from 0, so in "200 AB 77" word 2 is "77". Each blank ends a word, so two in a row
  // make an empty one that counts too.
  std::string word;
  int k = 0;
  for (; static_cast<u8>(*p) >= ' '; ++p) {
    if (*p == ' ') {
      if (k == n) return word;
      ++k;
      word.clear();
      continue;
    }
    if (k == n) word += *p;
  }
  // The last word has no blank behind it and is returned here; a word beyond the end gives an
  // empty text.
  return k == n ? word : std::string();
}

std::string FormatAmount2ASCII(const Bcd& amount) {
  char digits[17] = {};
  BcdAsciLen(digits, absolute(amount), 8);
  std::string s(digits, 16);
  // At least three digits are kept so that one stands before the point: 5 becomes "005" and then
  // "0.05", 1234 becomes "12.34". For zero no other digit is found, and the minimum gives "0.00".
  const std::size_t first = std::min(s.find_first_not_of('0'), s.size() - 3);
  s = s.substr(first);
  return s.substr(0, s.size() - 2) + "." + s.substr(s.size() - 2);
}

// Month, day and two-digit year: 5 March 2024 gives "030524".
std::string AppDate() {
  char t[7];
  const u8* now = WM_NowTimeDate.ptr();
  DWordToAsciZero(t, now[TD_MONTH], 2);
  DWordToAsciZero(t + 2, now[TD_DAY], 2);
  DWordToAsciZero(t + 4, TimeDateYear(now) % 100u, 2);
  return std::string(t, 6);
}

// Enter returns 1 even for an empty entry, so callers test for that. Clear first empties the entry
// and only on an empty one returns 0; no error is set here.
int UsPrompt(const char* prompt, std::string& out, std::size_t max) {
  out.clear();
  for (;;) {
    PutsO(prompt, out.c_str());
    // A key's function code, or its attribute (the character or fixed code) when it has none.
    const u16 raw = Getch();
    u16 code = GetKey(0, raw);
    if (code == 0) code = GetKey(1, raw);
    if (code == CODE_ENTER) return 1;
    if (code == CODE_CLEAR) {
      if (out.empty()) return 0;
      out.clear();
      continue;
    }
    if (code >= ' ' && code <= 0x7E && out.size() < max) out += static_cast<char>(code);
  }
}

// --- The payment -------------------------------------------------------------------------

std::string DtcAmountMessage(const Bcd& amount, const Bcd* second) {
  // The fields go by position, so each branch below must add exactly one, a star where there is
  // nothing to send.
  const bool swiped = (dtt.flags & US_FLAG_KEYED) == 0;
  std::string m = "M" + std::to_string(dtt.kind);
  auto add = [&m](const std::string& field) { m += " " + field; };
  add(std::to_string(dtt.card_class));
  add(swiped ? "1" : "0");
  add("0");
  add("0");
  add(field_or_star(dtt.card));
  add(field_or_star(dtt.expiry));
  add(FormatAmount2ASCII(amount));
  // For a check `auth` holds the date of birth, which has its own field further on, so a star
  // stands here.
  add(dtt.auth[0] != 0 && dtt.kind != US_KIND_CHECK ? dtt.auth : "*");
  // A short voice reference likewise moves to the next field. Otherwise the reference goes here,
  // or the sequence number when there is none.
  if (dtt.kind == US_KIND_VOICE_SHORT)
    add("*");
  else
    add(dtt.ref[0] != 0 ? std::string(dtt.ref) : std::to_string(dtt.sequence));
  if (dtt.kind == US_KIND_CHECK)
    add(field_or_star(dtt.auth));
  else if (dtt.kind == US_KIND_VOICE_SHORT)
    add(field_or_star(dtt.ref));
  else
    add("*");
  add(second != nullptr ? FormatAmount2ASCII(*second) : "*");
  add(AppDate());
  char hhmm[5];
  DWordToAsciZero(hhmm, WM_NowTimeDate[TD_HOUR], 2);
  DWordToAsciZero(hhmm + 2, WM_NowTimeDate[TD_MINUTE], 2);
  add(std::string(hhmm, 4));
  add("*");
  add("*");
  add(std::to_string(dtt.sequence));
  for (int i = 0; i < 4; ++i) add("*");
  add((dtt.flags & US_FLAG_PIN) != 0 ? "1" : "*");
  return m;
}

int DTC_CardRead() {
  // A check has no card; prepare asks for the licence data instead.
  if (UsTenderKind() == EFT_KIND_CHECK) return 1;
  PutsO("Swipe Card or", "Enter Card#");
  u8 track[US_BUFFER_SIZE];
  int length = 0;
  if (MPS_CardRead(track, static_cast<int>(sizeof track), &length) != 0) {
    if (ELV_CheckCard(track, length) == 0) return fail(ERR_EFT_NOT_ACCEPTED);
    // Track 2 after its start sentinel, up to its end sentinel (or the NUL the check put
    // there); a third track is not kept.
    const std::string read(reinterpret_cast<const char*>(track), static_cast<std::size_t>(length));
    // For ";1234=2512?" the start is 1 and the end 10, which gives the nine characters
    // "1234=2512". Without a ';' the text is taken from its beginning.
    const std::size_t from = read.find(';') == std::string::npos ? 0 : read.find(';') + 1;
    // The length 2 is needed: built from the plain literal, the set would stop at the 0 and hold
    // only the '?'.
    const std::size_t end = read.find_first_of(std::string("?\0", 2), from);
    set_text(dtt.card, read.substr(from, end == std::string::npos ? end : end - from));
    return 1;
  }
  // Error 1 means that a key ended the read, which opens the way to keying the card. Debit cards
  // cannot be keyed, and any other error goes back to the caller as it is.
  if (ErrorNumber.get() != ERR_INVALID_ENTRY || UsTenderKind() == EFT_KIND_DEBIT) return 0;
  ErrorNumber.set(0);
  std::string number, expiry;
  if (ask("Card Number:", number, 20,
          [](const std::string& s) { return s.size() >= 15 && all_digits(s); }) == 0)
    return 0;
  if (ask("Card Expiry", expiry, 4,
          [](const std::string& s) { return s.size() == 4 && all_digits(s); }) == 0)
    return 0;
  // The record is filled only after both prompts, so a broken-off entry leaves no half card
  // behind.
  set_text(dtt.card, number);
  set_text(dtt.expiry, expiry);
  dtt.flags |= US_FLAG_KEYED;
  return 1;
}

std::string DtcCardLine() {
  std::string number = DtcCardNumber();
  // All but the last four digits are covered: "1234567890123456" prints as twelve X and "3456".
  // Adding 4 to `i` rather than taking it from the size keeps a short number from wrapping below
  // zero.
  for (std::size_t i = 0; i + 4 < number.size(); ++i) number[i] = 'X';
  std::string expiry = "xx/xx";
  const int t = type();
  if (t != 102 && t != 103 && t != 104 && t != 108) {
    const std::string card = dtt.card;
    const std::size_t sep = card.find('=');
    // A keyed expiry is month then year, "1225" for 12/25, while the track has year then month
    // after the '=', "2512" for the same date; hence the swapped halves in the second branch.
    if ((dtt.flags & US_FLAG_KEYED) != 0 && std::strlen(dtt.expiry) >= 4)
      expiry = std::string(dtt.expiry, 2) + "/" + std::string(dtt.expiry + 2, 2);
    else if (sep != std::string::npos && sep + 5 <= card.size())
      expiry = card.substr(sep + 3, 2) + "/" + card.substr(sep + 1, 2);
  }
  return number + "   " + expiry;
}

void Add2Receipt(const char* text, const char* caption, int width) {
  // A star is the empty field's placeholder, so it prints no line either.
  if (text[0] == 0 || text[0] == '*') return;
  std::string line = std::string(caption) + text;
  // The caption counts towards the width; the second cut fits the line into the number text with a
  // closing 0.
  line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(width, 1))));
  line.resize(std::min(line.size(), static_cast<std::size_t>(WM_NumberText.size - 1)));
  // Cleared as a whole, so that no tail of a longer line before it is printed.
  WM_NumberText.fill(0);
  std::memcpy(WM_NumberText.ptr(), line.data(), line.size());
  ProcessDNumber(4, TREC_TERMINAL_NUMBER);
}

void DTC_PrintData() {
  PrinterSelectionGuard keep;
  PrinterSelection.set(
      static_cast<u16>(PrinterSelection.get() & ~(PRN_OPERATOR | PRN_CUSTOMER | 0x0F00)));
  const int width = receipt_width();
  Add2Receipt(DtcCardLine().c_str(), "", width);
  Add2Receipt(res.approval, "APP: ", width);
  Add2Receipt(res.reference, "REF: ", width);
  Add2Receipt(res.record, "REC NO: ", width);
}

namespace {

// The approval code, reference and record number: words 2, 4 and 8 of the answer.
void take_result() {
  const char* a = reinterpret_cast<const char*>(answer);
  set_text(res.approval, Retrieve_ResData(a, 2));
  set_text(res.reference, Retrieve_ResData(a, 4));
  set_text(res.record, Retrieve_ResData(a, 8));
}

// The tender's kind and the record's kind, class and prompts; 0 with an error.
int prepare(int mode, const Bcd& amount, std::string& debit_r, std::string& debit_a) {
  const int t = type();
  const bool negative = BcdIsNegative(amount);
  const u8 corr = WM_CorrMode.get();
  auto sale_or_refund = [&]() {
    // Tested before the correction mode: a negative amount or a running void makes a refund in any
    // mode, while a sale is refused in every correction mode but 0.
    if (negative || WM_ActiveCorr.get() != 0) {
      dtt.kind = US_KIND_REFUND;
      return 1;
    }
    if (corr != 0) return fail(ERR_INVALID_FUNCTION);
    dtt.kind = US_KIND_SALE;
    return 1;
  };
  switch (UsTenderKind()) {
    case EFT_KIND_CHECK: {
      if (corr != 0) return fail(ERR_INVALID_FUNCTION);
      dtt.kind = US_KIND_CHECK;
      dtt.card_class = US_CLASS_CHECK;
      dtt.flags |= US_FLAG_KEYED;
      std::string licence, birth, state;
      if (ask("LICENSE NO", licence, 20, [](const std::string&) { return true; }) == 0 ||
          ask("DATE OF BIRTH", birth, 6, [](const std::string& s) { return s.size() == 6; }) == 0 ||
          ask("STATE CODE", state, 2, [](const std::string& s) { return s.size() == 2; }) == 0)
        return 0;
      // The check borrows the card's fields: licence in `card`, birth date in `auth`, state in
      // `expiry`. DtcAmountMessage relies on this layout.
      set_text(dtt.card, licence);
      set_text(dtt.auth, birth);
      set_text(dtt.expiry, state);
      return 1;
    }
    case EFT_KIND_CARD:
      if (!client_type(t)) return fail(ERR_INVALID_FUNCTION);
      dtt.card_class = mode == 4   ? US_CLASS_CARD_MODE4
                       : mode == 2 ? US_CLASS_CARD_MODE2
                                   : US_CLASS_CARD;
      return sale_or_refund();
    case EFT_KIND_DEBIT:
      if (client_type(t)) {
        if (corr == CORR_MODE_VOICE) return fail(ERR_INVALID_FUNCTION);
        if (sale_or_refund() == 0) return 0;
        dtt.card_class = US_CLASS_DEBIT;
        dtt.flags |= US_FLAG_PIN;
        return 1;
      }
      {
        // The serial terminal checks a debit card before the payment. Words 1 and 2 of its answer
        // are kept apart in `debit_r` and `debit_a`, because settle needs them after the payment's
        // own answer has replaced this line.
        const std::string check = "E6 " + DtcCardNumber() + " " + FormatAmount2ASCII(amount);
        DTC_SendMessage(check.c_str(), static_cast<int>(check.size()));
        if (receive(DEBIT_CHECK_SECONDS) != 0) return fail(ERR_EFT_COMM);
        if (DTC_ScanResponse(answer, answer_length, {"\r\n200"}) == 0)
          return refused(answer_text(6));
        const char* a = reinterpret_cast<const char*>(answer);
        debit_r = Retrieve_ResData(a, 1);
        debit_a = Retrieve_ResData(a, 2);
        dtt.flags |= US_FLAG_PIN;
        dtt.card_class = US_CLASS_DEBIT;
        dtt.kind = US_KIND_SALE;
        return 1;
      }
    case EFT_KIND_CREDIT:
      dtt.card_class = US_CLASS_CREDIT;
      if (corr == CORR_MODE_VOICE) {
        std::string ref, auth;
        if (ask("REF NO", ref, 16, [](const std::string&) { return true; }) == 0 ||
            ask("AUTH CODE", auth, 16, [](const std::string&) { return true; }) == 0)
          return 0;
        set_text(dtt.ref, ref);
        set_text(dtt.auth, auth);
        // On type 101 a reference of up to five characters, such as "12345", makes the short kind,
        // which changes its place in the message; "123456" makes the ordinary one.
        dtt.kind = t == 101 && ref.size() <= 5 ? US_KIND_VOICE_SHORT : US_KIND_VOICE;
        return 1;
      }
      return sale_or_refund();
    default:
      return fail(ERR_INVALID_FUNCTION);
  }
}

// The debit card's settlement after an approved authorisation; "V3 1" ends it whatever came.
int settle(const std::string& r, const std::string& a) {
  const std::string s1 = "S1 0 0 " + r + " 0 * " + a + " * * * * * * * * *";
  DTC_SendMessage(s1.c_str(), static_cast<int>(s1.size()));
  int result = 0;
  if (receive(SETTLE_SECONDS) != 0) {
    ErrorNumber.set(ERR_EFT_COMM);
  } else {
    // "500" approves and any other code starting with 5 refuses, so the longer pattern must come
    // first.
    switch (DTC_ScanResponse(answer, answer_length, {"\r\n500", "\r\n5"})) {
      case 1:
        take_result();
        // One more line is awaited before "V3 1" goes out, so that it is not taken for that
        // command's answer. It overwrites `answer`, hence the result, or the refusal's text below,
        // is taken first.
        receive(COMMAND_SECONDS);
        if (dtt.kind != US_KIND_VOICE) DTC_PrintData();
        result = 1;
        break;
      case 2: {
        const std::string text = answer_text(6);
        receive(COMMAND_SECONDS);
        refused(text);
        break;
      }
      default:
        refused(answer_text(6));
        break;
    }
  }
  // "V3 1" can fail with an error of its own; the settlement's error is put back so that it is the
  // one reported.
  const u16 error = ErrorNumber.get();
  DTC_SendCommand("V3 1");
  ErrorNumber.set(error);
  return result;
}

}  // namespace

int EftUSA(int mode, Bcd* amount) {
  const int t = type();
  if (!(t >= 101 && t <= 104) && t != 108) return fail(ERR_INVALID_FUNCTION);
  if (amount == nullptr) return fail(ERR_INVALID_FUNCTION);
  if (mode == 2 || mode == 4) {
    // Modes 2 and 4 take no refund, and the tender's kind becomes card whatever it was, which
    // sends prepare down its card branch.
    if (BcdIsNegative(*amount)) return fail(ERR_INVALID_FUNCTION);
    WM_TenderStatus.set(static_cast<u16>((WM_TenderStatus.get() & ~0xC8u) | EFT_KIND_CARD));
  }
  // The sequence number runs on from payment to payment until DTC_OpenBatch sets it to 0, so it
  // must outlive the clearing of the record.
  const u32 sequence = dtt.sequence;
  dtt = UsTransaction{};
  dtt.sequence = sequence;
  res = UsResult{};
  if (DTC_CardRead() == 0) {
    if (t == 103) {
      // Verifone_Pin reads the pending error itself to show its text in mode 4 and may set
      // another, so the error is left standing for the call and put back afterwards.
      const u16 error = ErrorNumber.get();
      Verifone_Pin(error == 0 ? 2 : 4, nullptr);
      ErrorNumber.set(error);
    }
    // A failed read never leaves without an error.
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return 0;
  }
  std::string debit_r, debit_a;
  if (prepare(mode, *amount, debit_r, debit_a) == 0) return 0;
  // Counted after prepare, so a payment refused there uses no number, and before the message is
  // built, so the first one after opening a batch carries 1. Corrections use no new number.
  if (WM_CorrMode.get() == 0) ++dtt.sequence;
  if (client_type(t)) return MPS_Process(0, amount);
  if (port() > 10) return 1;

  const bool debit = dtt.card_class == US_CLASS_DEBIT;
  const std::string m = DtcAmountMessage(*amount, nullptr);
  DTC_SendMessage(m.c_str(), static_cast<int>(m.size()));
  if (receive(AMOUNT_SECONDS) != 0) return fail(ERR_EFT_COMM);
  // Goes from the narrow pattern to the wide: 200 approves, another code starting with 2 refuses,
  // and a bare OK is accepted with nothing to print from it.
  switch (DTC_ScanResponse(answer, answer_length, {"\r\n200", "\r\n2", "\r\nOK"})) {
    case 1:
      // For a check `res` stays empty, so of the receipt lines only the card line is printed.
      if (dtt.kind != US_KIND_CHECK) take_result();
      if (dtt.kind != US_KIND_VOICE) DTC_PrintData();
      break;
    case 2:
      return refused(answer_text(6));
    case 3:
      break;
    default:
      if (debit) {
        refusal_text("CMD ERROR");
        // "E7" may set error 51 when it fails; the error 52 set below comes after it and wins.
        DTC_SendCommand("E7");
      } else {
        refusal_text(answer_text(2));
      }
      return fail(ERR_EFT_NOT_ACCEPTED);
  }
  if (debit) return settle(debit_r, debit_a);
  return 1;
}

// --- Batch and inquiry functions ---------------------------------------------------------

namespace {

// Callers turned away here return 0 without setting an error.
bool serial_port_ok() {
  return port() <= HIGHEST_SERIAL_PORT;
}

// A number prompt: 1 with the number (at most `highest`), 0 with error 9 (refused) or 1.
int ask_number(const char* prompt, u32 highest, u32& number) {
  std::string text;
  // Nine digits at most, so the number always fits 32 bits when it is converted below.
  if (UsPrompt(prompt, text, 9) == 0 || text.empty()) return fail(ERR_USER_BREAK);
  if (!all_digits(text) || std::stoul(text) > highest) return fail(ERR_INVALID_ENTRY);
  number = static_cast<u32>(std::stoul(text));
  return 1;
}

// Lines printed on the receipt (and the journal when `selection` says) inside a ticket.
class UsTicket {
 public:
  // The guard `keep_` is a member and so is built before this body changes the selection.
  explicit UsTicket(u16 selection) {
    PrinterSelection.set(selection);
    started_ = StartPrinters(0) != 0;
  }
  ~UsTicket() {
    if (!started_) return;
    // Runs before `keep_` is destroyed, so the ticket ends on the printers it was started on.
    TicketEnd(1, PrinterSelection.get());
    StopPrinters(0);
  }
  // A copy would end the ticket and stop the printers a second time.
  UsTicket(const UsTicket&) = delete;
  UsTicket& operator=(const UsTicket&) = delete;
  bool started() const { return started_; }

 private:
  PrinterSelectionGuard keep_;
  bool started_ = false;
};

}  // namespace

int DTC_List(const char* command, int mode) {
  if (!serial_port_ok()) return 0;
  if (DTC_SendCommandW(command, mode == LIST_LONG_MODE ? LIST_LONG_SECONDS : COMMAND_SECONDS) == 0)
    return 0;
  UsTicket ticket(PRN_RECEIPT);
  if (!ticket.started()) return 0;
  // The first line is already in `answer` from the command; only the ones after it have to be
  // received.
  print_answer_line();
  // The list has no end mark here: it is over when no whole line comes within ten seconds. Mode 0
  // prints just the first line.
  if (mode != 0)
    while (receive(COMMAND_SECONDS) == 0) print_answer_line();
  return 1;
}

int DTC_Init() {
  if (!serial_port_ok()) return 0;
  const int p = port();
  EftOpenPort(static_cast<u8>(p));
  for (char c : std::string("AT&C1")) Send232(p, static_cast<u8>(c));
  Delay(COMMAND_PAUSE_MS);
  Send232(p, CR);
  Delay(INIT_PAUSE_MS);
  // The second command is sent only when the first was taken.
  return DTC_SendCommand("P98") != 0 && DTC_SendCommand("T0 0 1 1") != 0 ? 1 : 0;
}

int DTC_OpenBatch() {
  if (!serial_port_ok()) return 0;
  if (DTC_SendCommand("B1 * * * * *") == 0) return 0;
  // Reached only when the terminal took the command; otherwise the old count goes on.
  dtt.sequence = 0;
  return 1;
}

int DTC_CloseBatch() {
  if (!serial_port_ok()) return 0;
  return DTC_SendCommandW(("B3 * " + AppDate() + " * * *").c_str(), CLOSE_SECONDS);
}

int DTC_ClearBatch() {
  if (!serial_port_ok()) return 0;
  return DTC_SendCommand("B6 * * * * *");
}

int DTC_ChangeBatchNo() {
  if (!serial_port_ok()) return 0;
  u32 number = 0;
  if (ask_number("NEW BATCH NO", 999, number) == 0) return 0;
  return DTC_SendCommand(("B7 " + std::to_string(number) + " * * * *").c_str());
}

int DTC_Totals() {
  return DTC_List("I7 * * * * * *", 1);
}

int DTC_BatchStatus() {
  return DTC_List("I9 * * * * * *", 0);
}

int DTC_ListNetw() {
  return DTC_List("P96", 1);
}

int DTC_TransactionInquiry() {
  static constexpr const char* CAPTIONS[] = {
      "SEQ NO:   ", "STATUS:   ", "TRAN CODE:", "ACC NO:   ", "EXP DATE: ", "CARD READ:",
      "APP CODE: ", "REF NO:   ", "AMOUNT:   ", "OPERATOR: ", "GRATUITY: "};
  // Pairs with CAPTIONS by index, so both lists must keep the same length and order. The words run
  // from 0 to 9, then the gratuity is word 13.
  static constexpr int WORDS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13};
  if (!serial_port_ok()) return 0;
  u32 number = 0;
  if (ask_number("SEQ NO", 99999, number) == 0) return 0;
  // 0 asks with I8 and no number; 42 gives "I6 * 42 * * * *".
  const std::string command =
      number == 0 ? "I8 * * * * * *" : "I6 * " + std::to_string(number) + " * * * *";
  if (DTC_SendCommand(command.c_str()) == 0) return 0;
  UsTicket ticket(PRN_RECEIPT | PRN_JOURNAL);
  if (!ticket.started()) return 0;
  // The command's answer is the first record, so printing comes before the next receive. A word
  // the record lacks prints its caption alone.
  do {
    const char* a = reinterpret_cast<const char*>(answer);
    for (std::size_t i = 0; i < std::size(CAPTIONS); ++i) {
      const std::string line = std::string(CAPTIONS[i]) + Retrieve_ResData(a, WORDS[i]);
      OutPutStr(line.c_str());
    }
    OutPutStr(" ");
  } while (receive(COMMAND_SECONDS) == 0);
  return 1;
}

void DTC_Manager(int number) {
  const int t = type();
  // Client types pass the function number on unchanged; the serial types map 230 to 238 below, and
  // other numbers do nothing. Results are not returned, so a failure shows only in the error
  // number where one was set.
  if (client_type(t)) {
    PutsO(" ", " ");
    MPS_Process(1, nullptr, number);
    return;
  }
  if (!serial_type(t)) return;
  switch (number) {
    case 230:
      DTC_TransactionInquiry();
      break;
    case 231:
      DTC_Init();
      break;
    case 232:
      DTC_OpenBatch();
      break;
    case 233:
      DTC_CloseBatch();
      break;
    case 234:
      DTC_Totals();
      break;
    case 235:
      DTC_ListNetw();
      break;
    case 236:
      DTC_ClearBatch();
      break;
    case 237:
      DTC_BatchStatus();
      break;
    case 238:
      DTC_ChangeBatchNo();
      break;
    default:
      break;
  }
}
