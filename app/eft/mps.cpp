// The external payment client of the US types 102 and 103 and the card read of the US
// types (see usa.h and mps.h): the client program is run once per payment or batch
// function with the transaction's data as its arguments and leaves its answer in a log of
// numbered fields ("NNN=value" lines ended by CR LF).
#include "app/eft/mps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/memory.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/usa.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/output/message.h"
#include "app/output/print.h"
#include "common/platform_root.h"

namespace {

constexpr const char* LOG_FILE = "/tmp/mercury.log";
constexpr std::size_t ERROR_TEXT_MAX = 50, VERSION_MAX = 40, REPORT_SPLIT = 35;
constexpr u16 ERROR_BUZZ_MS = 500;
// The error window of the message windows (kind 2).
constexpr int ERROR_WINDOW = 2;
constexpr int BATCH_CLOSE = 233;
constexpr int DEFAULT_WIDTH = 24;
constexpr u16 SEL_REPORT = PRN_SCREEN | PRN_EJOURNAL | PRN_JOURNAL | PRN_RECEIPT;

std::string log_path() {
  return RootedPath(LOG_FILE);
}

// Only trailing blanks go; a text of blanks alone becomes empty.
std::string trimmed(std::string_view text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string field(const std::string& log, int n, std::size_t max = MPS_FIELD_MAX) {
  // MPS_Field writes a closing zero after up to `max` characters, hence the extra byte.
  std::vector<char> out(max + 1);
  const int length = MPS_Field(log, n, out.data(), static_cast<int>(max));
  return std::string(out.data(), static_cast<std::size_t>(length));
}

int receipt_width() {
  const int w = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
  return w > 0 ? w : DEFAULT_WIDTH;
}

// The digits of `text` (its other characters dropped, at most the last nine) as an amount
// into `out`; false when it has none.
bool digits_amount(const std::string& text, Bcd& out) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return false;
  // Nine digits at most (999999999) fit a u32 and keep stoul within range. The decimal point is
  // simply dropped, so the text needs two decimals to come out as cents: 12.50 gives 1250.
  digits = digits.substr(digits.size() > 9 ? digits.size() - 9 : 0);
  out = Bcd{};
  DWordBcd(out, static_cast<u32>(std::stoul(digits)));
  return true;
}

// The amount's digits replaced by those of `text`, the sign kept.
void replace_digits(Bcd& amount, const std::string& text) {
  Bcd b{};
  // A text without digits leaves the amount as it was. An amount of -20.00 with the text 15.00
  // becomes -15.00.
  if (!digits_amount(text, b)) return;
  amount = BcdIsNegative(amount) ? BcdNegated(b) : b;
}

// The code is built from the class's base, 100 for a keyed card and the kind: a keyed debit of
// kind 1 gives 10 + 100 + 1 = 111. Classes not listed have base 0.
int transaction_code() {
  int base = 0;
  switch (dtt.card_class) {
    case US_CLASS_CARD:
      base = 50;
      break;
    case US_CLASS_CARD_MODE2:
      base = 60;
      break;
    case US_CLASS_CARD_MODE4:
      base = 70;
      break;
    case US_CLASS_DEBIT:
      base = 10;
      break;
    default:
      break;
  }
  return base + ((dtt.flags & US_FLAG_KEYED) != 0 ? 100 : 0) + dtt.kind;
}

std::string application_id() {
  // One byte more than is asked for, zeroed, so that the serial ends as a C string.
  u8 serial[9] = {};
  GetDiskSerial(serial, 8);
  return std::string(Release) + "-#" + reinterpret_cast<const char*>(serial);
}

}  // namespace

// `found` tells a missing log from an empty one, as both return an empty string; MPS_Process
// treats them differently.
std::string MpsReadLog(bool& found) {
  found = false;
  // With O_NOFOLLOW a symbolic link in the log's place fails to open and counts as no log.
  // O_CLOEXEC keeps the descriptor from passing to a program started by exec.
  const int fd = ::open(log_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  found = true;
  std::string log;
  char buffer[4096];
  while (log.size() < MPS_LOG_MAX) {
    // The last read is cut to what is left, so the log never grows past MPS_LOG_MAX. A read error
    // ends the loop like the end of the file, keeping what was read so far.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, MPS_LOG_MAX - log.size()));
    if (n <= 0) break;
    log.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return log;
}

// Copies the value of the first line that starts with the field's number. `out` needs room for
// `max` + 1 characters. A result of 0 means either that the field is absent or that it is empty.
int MPS_Field(const std::string& log, int n, char* out, int max) {
  char key[8];
  // The double modulo brings any number, negative ones included, into 0 to 999, so the key is
  // always three digits and the equals sign: 7 gives 007=, -1 gives 999=.
  std::snprintf(key, sizeof key, "%03d=", (n % 1000 + 1000) % 1000);
  std::size_t line = 0;
  while (line < log.size()) {
    const std::size_t end = log.find('\n', line);
    const std::size_t stop = end == std::string::npos ? log.size() : end;
    // The key is compared at the start of the line only, so the same characters inside another
    // field's value do not match.
    if (stop - line >= 4 && log.compare(line, 4, key) == 0) {
      int length = 0;
      for (std::size_t i = line + 4; i < stop && log[i] != '\r' && length < max; ++i)
        out[length++] = log[i];
      out[length] = 0;
      return length;
    }
    // On a last line without LF, `stop` is the log's size and this step ends the loop.
    line = stop + 1;
  }
  out[0] = 0;
  return 0;
}

// Builds the client's arguments after the program name. They go by position, so their order and
// number must stay as they are. The sequence number is also left in dtt.sequence.
std::vector<std::string> MpsArguments(int mode, const Bcd& amount, int function) {
  u32 sequence = RWCounter(0, COUNTER_RECEIPT, 0);
  if (!Option(OPT_NUMBER_AT_START)) ++sequence;
  // The number wraps after the step up: with four digits, 9999 is followed by 0.
  sequence %= Option(OPT_NUMBER_4_DIGITS) ? 10000u : 1000000u;
  dtt.sequence = sequence;
  int code = 0;
  std::string card = dtt.card, expiry = dtt.expiry, auth = dtt.auth, ref = dtt.ref;
  if (mode == 1) {
    // A batch function has no card, but the argument places must still be filled, so a 0 stands in
    // each.
    card = expiry = auth = ref = "0";
    code = function;
  } else {
    // Reference and authorisation go out for debit cards only, the expiry date for keyed cards
    // only; elsewhere a 0 holds the place.
    if (dtt.card_class != US_CLASS_DEBIT) auth = ref = "0";
    if ((dtt.flags & US_FLAG_KEYED) == 0) expiry = "0";
    code = transaction_code();
  }
  // The client gets the amount without its sign. 1205 cents become 12.05, the cents padded to two
  // digits.
  const Bcd a = BcdIsNegative(amount) ? BcdNegated(amount) : amount;
  const u32 cents = BcdDWord(a);
  char dollars[24];
  std::snprintf(dollars, sizeof dollars, "%u.%02u", cents / 100, cents % 100);
  return {trimmed(TmMessage(MSG_MERCHANT_ID)),
          trimmed(TmMessage(MSG_MERCHANT_PASSWORD)),
          application_id(),
          trimmed(WM_ClerkName.text()),
          std::to_string(code),
          std::to_string(sequence),
          dollars,
          card,
          expiry,
          ref,
          auth};
}

int MPS_CardRead(u8* out, int size, int* length) {
  if (Param(P_EFT_TYPE) != 103) return ELV_ReadCard(out, size, length);
  *length = 0;
  const int n = Verifone_Pin(3, nullptr);
  if (n == 0) return 0;
  int len = 0;
  const u8* answer = DtcAnswer(&len);
  // The pad's answer "81." and the track.
  std::string track(reinterpret_cast<const char*>(answer), static_cast<std::size_t>(len));
  // An answer of three characters or fewer holds no track and leaves it empty.
  track = track.size() > 3 ? track.substr(3) : "";
  const std::size_t room = size > 2 ? static_cast<std::size_t>(size - 2) : 0;
  // The track is put between the semicolon and question mark and cut to the caller's buffer: with
  // a size of 40 at most 37 of its characters are kept. No closing zero is written, so the caller
  // must go by `length`.
  const std::string card = ";" + track.substr(0, room > 0 ? room - 1 : 0) + "?";
  if (static_cast<int>(card.size()) > size) return 0;
  std::memcpy(out, card.data(), card.size());
  *length = static_cast<int>(card.size());
  return 1;
}

void MPS_Error(const std::string& log) {
  std::string code = field(log, 1, 6);
  // Leading zeros are removed: 000123 becomes 123. When there are only zeros, find_first_not_of
  // returns npos, the min turns it into the whole length, and no code is put before the text.
  code.erase(0, std::min(code.find_first_not_of('0'), code.size()));
  std::string text = (code.empty() ? "" : code + "-") + field(log, 3);
  // The min makes the resize only ever shorten; a shorter text is not padded.
  text.resize(std::min(text.size(), ERROR_TEXT_MAX));
  // Under the text of error 52: in the error window when errors show in message windows,
  // else on the operator display.
  const std::string title(TmError(ERR_EFT_NOT_ACCEPTED));
  if (POS_WinMessage(ERROR_WINDOW, title.c_str(), text.c_str()) == 0)
    PutsO(title.c_str(), text.c_str());
  Buzzer(ERROR_BUZZ_MS);
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED | ERROR_SHOWN);
  WM_ErrorTimer.set(TimerRead());
}

int MPS_Data(const std::string& log, Bcd* amount) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~(PRN_OPERATOR | PRN_CUSTOMER)));
  const std::string status = field(log, 2);
  // No status at all counts as a failed communication (error 51), any status other than the exact
  // word Approved as a refusal with the client's own text.
  if (status.empty()) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  if (status != "Approved") {
    MPS_Error(log);
    return 0;
  }
  std::snprintf(res.approval, sizeof res.approval, "%s", field(log, 6, 12).c_str());
  std::snprintf(res.reference, sizeof res.reference, "%s", field(log, 7, 20).c_str());
  const int width = receipt_width();
  for (int n : {10, 3, 5}) Add2Receipt(field(log, n).c_str(), "", width);
  // Stored-value cards (codes whose last two digits pass 50) get their new balance.
  Bcd balance{};
  // The modulo takes off the 100 of a keyed card, so 151 is treated like 51. Without digits in
  // field 11 no balance is printed or stored.
  if (transaction_code() % 100 > 50 && digits_amount(field(log, 11), balance)) {
    OutPut(nullptr, std::string(TmMessage(MSG_NEW_BALANCE)).c_str(), &balance);
    TBufStore(TREC_CARD_NEW_BALANCE, nullptr, &balance);
  }
  const std::string approved = field(log, 8);
  // The caller's amount is changed to what the client approved, so it must be read again after a
  // success: 20.00 asked and 15.00 approved leaves 15.00.
  if (amount != nullptr && !approved.empty()) replace_digits(*amount, approved);
  return 1;
}

int MPS_Report(const std::string& log, int function) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_REPORT);
  NetBufMarker(NET_JOB_OPEN, 0);
  if (StartPrinters(0) == 0) {
    // The job opened above is closed on this path too, so that each open marker has its end
    // marker.
    NetBufMarker(NET_JOB_END, 0);
    return 0;
  }
  OutPutStr(function == BATCH_CLOSE ? "Batch Close" : "Batch Summary");
  PrintCharLine('=');
  const std::string text = field(log, 3);
  OutPutStr(text.substr(0, REPORT_SPLIT).c_str());
  if (text.size() > REPORT_SPLIT) OutPutStr(text.substr(REPORT_SPLIT).c_str());
  // Batch functions report Success where payments report Approved.
  if (field(log, 2) == "Success") {
    auto line = [&log](const char* caption, int n) {
      OutPutStr((std::string(caption) + field(log, n)).c_str());
    };
    line("Batch No: ", 201);
    if (function == BATCH_CLOSE) line("Control No: ", 212);
    const struct {
      const char* title;
      int count;
    } groups[] = {{"Batch Total", 202},
                  {"Credit Purchase", 204},
                  {"Credit Return", 206},
                  {"Debit Purchase", 208},
                  {"Debit Return", 210}};
    for (const auto& g : groups) {
      OutPutStr(g.title);
      line("Count: ", g.count);
      // The amount stands in the field right after its count: Credit Purchase has its count in 204
      // and its amount in 205.
      line("Amount: ", g.count + 1);
    }
  } else {
    // A failed batch still runs on to the ticket's end below, so the title and text already
    // printed are closed off properly.
    MPS_Error(log);
  }
  TicketEnd(1, PrinterSelection.get());
  StopPrinters(0);
  NetBufMarker(NET_JOB_END, 0);
  // Catches both the refusal set by MPS_Error and an error raised while printing.
  if (PendingError(ErrorNumber.get()) != 0) return 0;
  PutsO("Finished!", "");
  return 1;
}

void MPS_Version(const std::string& log) {
  std::string line = "Mercury: " + field(log, 0);
  line.resize(std::min(line.size(), VERSION_MAX));
  OutPutStr(line.c_str());
}

// Mode 0 is a payment, 1 a batch function, 2 the version query. The log is deleted before the
// client runs, so that a log found afterwards comes from this run, and again once it has been
// evaluated.
int MPS_Process(int mode, Bcd* amount, int function) {
  ::unlink(log_path().c_str());
  const int type = Param(P_EFT_TYPE);
  const bool debit = dtt.card_class == US_CLASS_DEBIT;
  if (mode != 2) {
    DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
    // A debit payment needs the pad's step first; when that fails the client is never started.
    if (mode == 0 && debit && Verifone_Pin(0, amount) == 0) {
      if (PendingError(ErrorNumber.get()) == 0) ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
      if (PendingError(ErrorNumber.get()) == ERR_EFT_NOT_ACCEPTED) {
        // The error is kept over the pad call, which may set one of its own.
        const u16 error = ErrorNumber.get();
        Verifone_Pin(type == 103 ? 4 : 2, nullptr);
        ErrorNumber.set(error);
      }
      return 0;
    }
  }
  const Bcd zero{};
  // Both names are relative, so the client is looked for in the register's current directory.
  std::vector<std::string> args = {::access("mercury15", F_OK) == 0 ? "./mercury15" : "./mercury"};
  if (mode != 2) {
    const std::vector<std::string> fields =
        MpsArguments(mode, amount != nullptr ? *amount : zero, function);
    args.insert(args.end(), fields.begin(), fields.end());
  }
  CMD_ExecuteArgs(args);
  bool found = false;
  const std::string log = MpsReadLog(found);
  if (!found) {
    // A version query without a log passes quietly and prints nothing.
    if (mode != 2) ErrorNumber.set(ERR_EFT_COMM);
  } else if (mode == 0) {
    if (MPS_Data(log, amount) == 0) {
      if (PendingError(ErrorNumber.get()) == 0) ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    } else {
      DTC_PrintData();
      // The open sale is marked as one paid by card (state 2).
      const u8 c = dtt.card_class;
      // Only a sale already open is marked; a state of 0 stays 0.
      if (WM_TransState.get() != 0 && (c == US_CLASS_CREDIT || c == US_CLASS_DEBIT || c == 8))
        WM_TransState.set(2);
    }
  } else if (mode == 1) {
    if (MPS_Report(log, function) == 0 && PendingError(ErrorNumber.get()) == 0)
      ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  } else {
    MPS_Version(log);
  }
  ::unlink(log_path().c_str());
  if (mode == 0) {
    // Saved before the pad is called, so that the payment's result and not the pad's decides what
    // is returned.
    const u16 error = ErrorNumber.get();
    // An approved debit payment stays approved whatever the pad call does, as the error is set to
    // 0 afterwards. The card class is cleared only here, after DTC_PrintData and the sale's
    // marking have used it.
    if (debit && PendingError(error) == 0) {
      Verifone_Pin(1, nullptr);
      dtt.card_class = 0;
      ErrorNumber.set(0);
    } else if (type == 103) {
      // Pad function 1 follows an approved payment with a card that was not keyed; a failed or
      // keyed one gets 4.
      Verifone_Pin(PendingError(error) == 0 && (dtt.flags & US_FLAG_KEYED) == 0 ? 1 : 4, nullptr);
      ErrorNumber.set(error);
    } else if (type == 102) {
      Verifone_Pin(2, nullptr);
      ErrorNumber.set(error);
    }
  }
  return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
}

void PrintAgreement() {
  if (dtt.kind != US_KIND_SALE || (dtt.card_class != US_CLASS_CREDIT && dtt.card_class != 8))
    return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(
      static_cast<u16>(PrinterSelection.get() & ~(PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN |
                                                  PRN_EJOURNAL | PRN_JOURNAL | 0x0F00)));
  OutPutStr(" ");
  const std::string text = "I AGREE TO PAY ABOVE TOTAL AMOUNT ACCORDING TO CARD ISSUER AGREEMENT";
  const std::size_t width = static_cast<std::size_t>(receipt_width());
  std::string line;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(from, end - from);
    // Words are added while they fit. At a width of 24, "I AGREE TO PAY ABOVE" takes 20 and TOTAL
    // would make it 26, so the line is printed first. The test for an empty line lets a word wider
    // than the paper stand alone without printing a blank line before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      OutPutStr(line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = end + 1;
  }
  // The loop prints a line only when the next word doesn't fit, so the last one is still waiting
  // here.
  if (!line.empty()) OutPutStr(line.c_str());
}

// The client program is started afresh for every payment and batch function and keeps no
// link open, so that there is nothing to prepare at start-up.
void MPS_Init() {}
