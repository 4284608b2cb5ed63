// The Swedish card terminals' answers on paper (see cepa.h): the card receipt of a payment,
// stored as terminal-data and text records so that it can be printed again, the batch totals
// and the logs. Texts are ISO 8859-1.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/eft/cepa.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/output/print.h"

namespace {

// LINE is shared by line_of, the information line of CEPA_Ticket and the names of batch records,
// so changing it moves the columns of all three.
constexpr int LINE = 24;        // the receipt's terminal lines
constexpr int PRINT_LINE = 40;  // the pieces of a log line
constexpr u16 BIG = 0x200;
constexpr u16 DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN;

// Row n is text n of CEPA_TextNo. A row holds 25 characters and the NUL, which text 5 fills
// completely. A hex escape swallows every hex digit behind it, so a text with A to F directly
// after an escape has to be split into two literals.
const char CEPA_TEXT_SWE[19][26] = {"- K O R T K \xD6 P -",
                                    "- K O R T R E T U R -",
                                    "BELASTAT BANKKONTO",
                                    "BELASTAT KORTKREDIT",
                                    "GODK\xC4NNES F\xD6R DEBITERING",
                                    "GODK\xC4NNES F\xD6R KREDITERING",
                                    "AV MITT KONTO ENLIGT OVAN",
                                    "Signatur",
                                    "Kass\xF6rens namnteckning",
                                    "Legitimation",
                                    "Kass\xF6rens namn",
                                    "-SPARA KVITTOT-",
                                    "-KUNDENS EXEMPLAR-",
                                    "-S\xC4LJST\xC4LLETS EXEMPLAR-",
                                    "-- KORTK\xD6P MEDGES EJ --",
                                    "KREDITERAT BANKKONTO",
                                    "KREDITERAT KORTKREDIT",
                                    "- M A K U L E R A T -",
                                    "   --- GODK\xC4NT ----"};
// Indexed by Field, so both lists must keep the same order.
const char FIELD_STR[13][12] = {
    "Butiksnr:", "TermID:", "K\xD6P", "RETUR", "VARAV MOMS", "REF-NR:", "TOTALT",
    "SUMMA",     "AID:",    "TVR:",   "TSI:",  "Kundnr:",    "REF:"};
const char CEPA_TOTAL[2][18] = {"ENLIGT TERMINAL", "ENLIGT V\xC4RDSYSTEM"};
constexpr const char* NOT_DONE = "EJ GENOMF\xD6RD";

// The values are row numbers of FIELD_STR.
enum Field { SHOP, TERMINAL, PURCHASE, REFUND, VAT, REF_NR, TOTAL, SUM, AID, TVR, TSI };
// The value is written into each stored terminal-data record and read back by CEPA_Info, and the
// first eight also index KIND_FIELD. Inserting a kind in the middle would change the meaning of
// records already stored.
enum Kind {
  K_SHOP,
  K_TERMINAL,
  K_DATE,
  K_PURCHASE,
  K_VAT,
  K_REF_NR,
  K_TOTAL,
  K_REFUND,
  K_TEXT,
  K_TEXT_ALL
};
// The caption of each amount and number kind.
constexpr int KIND_FIELD[8] = {SHOP, TERMINAL, -1, PURCHASE, VAT, REF_NR, TOTAL, REFUND};

// The text of `value` in a line of LINE characters after `caption`, ending in the last column.
std::string line_of(const char* caption, const std::string& value) {
  std::string l(caption);
  // "TermID:" takes 7 columns and leaves 17, so the value 1234 gets 13 blanks before it. A caption
  // of 24 or more characters leaves no room and the value vanishes.
  const std::size_t room = static_cast<std::size_t>(LINE) > l.size() ? LINE - l.size() : 0;
  // A value too long for the room loses its leading characters, keeping the last digits aligned at
  // the right edge.
  const std::string v = value.size() > room ? value.substr(value.size() - room) : value;
  l += std::string(room - v.size(), ' ') + v;
  return l;
}

void print(const std::string& text) {
  OutPutStr(text.c_str());
}

// An amount in the smallest currency unit as money in SEK.
std::string money(const Bcd& minor) {
  Bcd a = minor;
  // Keeps the sign and puts the register's decimal count into the low bits of byte 0: the digits
  // 12345 with two decimals become 123.45.
  a.b[0] = static_cast<u8>((a.b[0] & BCD_SIGN) | (WM_Decimals.get() & 7));
  char buf[48];
  // The currency text is a shared global, so SEK stands in it just for this one conversion.
  for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = static_cast<u8>("SEK"[i]);
  const int flags =
      BCD_FMT_GROUPED | BCD_FMT_CURRENCY | (Option(OPT_DECIMAL_POINT) ? BCD_FMT_POINT : 0);
  // The text is built to end at the last but one byte of buf, and the result points to its first
  // character. The last byte is left for the NUL.
  const char* start = BcdAsci(buf + sizeof buf - 2, a, flags, buf);
  buf[sizeof buf - 1] = 0;
  // Restored from the parameters, not from a saved copy, so any later user of the format sees the
  // configured symbol again.
  for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = Param(P_CURR_SYMBOL + i);
  std::string s(start, static_cast<std::size_t>(buf + sizeof buf - 1 - start));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string whole(const Bcd& b) {
  char digits[24];
  const int n = CEPA_CopyBcd(digits, b);
  return std::string(digits, static_cast<std::size_t>(n));
}

std::string two(u8 bcd) {
  // One packed BCD byte as two digits: 0x59 gives "59".
  return {static_cast<char>('0' + (bcd >> 4)), static_cast<char>('0' + (bcd & 0x0F))};
}

// The text of an element of an answer, at most `max` characters; `at` moves behind it.
std::string element_text(const char* tag, const char* text, int max, int* at = nullptr) {
  // Zero-filled because CEPA_ReadStr writes no terminator; the strlen below finds the real end. An
  // offset of 0 tells the caller that the tag is absent, which an empty result alone would not.
  std::string s(static_cast<std::size_t>(max), '\0');
  const int n = CEPA_ReadStr(tag, s.data(), text, max);
  s.resize(std::strlen(s.c_str()));
  if (at != nullptr) *at = n;
  return s;
}

// Stores record 74 with `kind` over the first byte of `b` and prints it.
void store_info(int kind, Bcd b) {
  // Byte 0 held the sign and decimals, which are lost here; the data proper is in bytes 1 to 8.
  // The Bcd is a copy, so the caller's value stays intact.
  b.b[0] = static_cast<u8>(kind);
  if (TBufStore(TREC_TERMINAL_DATA, &b, nullptr) == 0) return;
  // Printing starts from the stored record, not from the value, so the first print takes the same
  // path as a later one. Nothing prints when the store returns 0.
  CEPA_Info(TBufRecord(TBufCount() - 1));
}

// The element as a text record of code 83 behind `prefix`; the offset behind it.
int store_text(const char* tag, const char* text, const char* prefix) {
  constexpr int ENTRY = 64;
  int at = 0;
  const std::string value = element_text(tag, text, ENTRY, &at);
  if (at == 0) return 0;
  // Prefix and value share the 64 characters, so a long value loses its end to the prefix.
  EftStoreText((std::string(prefix) + value).substr(0, ENTRY), TREC_TERMINAL_NUMBER);
  return at;
}

// A line "From:"/"To:" and the date and time of the element `tag`; the offset behind.
int from_to(const char* tag, const char* caption, const char* text) {
  const int at = CEPA_Element(tag, text);
  if (at == 0) return 0;
  print(caption);
  return at + CEPA_DateTime(text + at);
}

// One line of a total: caption, count at column 7, amount.
void total_line(const char* caption, const Bcd& count, const Bcd& amount) {
  std::string t(caption);
  // Pads or cuts the caption to 7 characters; the cut to 14 below then leaves the count up to
  // seven digits before the amount.
  t.resize(7, ' ');
  t += whole(count);
  t.resize(std::min<std::size_t>(t.size(), 14));
  OutPut(nullptr, t.c_str(), &amount);
}

}  // namespace

void CEPA_Info(const u8* record) {
  const int kind = TRec_Tag.get(record);
  u8 data[8];
  TRec_Data.store(record, data);
  // Some kinds change the printer selection for their own line, so it is saved here and set back
  // at the end for whatever prints next.
  const u16 saved = PrinterSelection.get();
  Bcd b = ZERO;
  // The inverse of store_info: the 8 data bytes return to bytes 1 to 8, with byte 0 left from
  // ZERO.
  std::memcpy(b.b + 1, data, 8);
  switch (kind) {
    case K_SHOP:
    case K_TERMINAL:
    case K_REF_NR:
      print(line_of(FIELD_STR[KIND_FIELD[kind]], whole(b)));
      break;
    case K_DATE:
      // CEPA_StoreDate stored seconds, minutes, hours, day, month, year in this order, hence the
      // jumping indexes.
      print(two(data[3]) + "-" + two(data[4]) + "-20" + two(data[5]) + " " + two(data[2]) + ":" +
            two(data[1]) + ":" + two(data[0]));
      break;
    case K_PURCHASE:
    case K_VAT:
    case K_TOTAL:
    case K_REFUND:
      // The VAT line keeps the normal selection; the other amounts get the BIG bit added.
      if (kind != K_VAT) PrinterSelection.set(static_cast<u16>(saved | BIG));
      print(line_of(FIELD_STR[KIND_FIELD[kind]], money(b)));
      break;
    case K_TEXT:
      // K_TEXT leaves out the operator, customer and screen outputs, whereas K_TEXT_ALL goes to
      // everything selected.
      PrinterSelection.set(static_cast<u16>(saved & ~DISPLAYS));
      CEPA_Text(data[0]);
      break;
    case K_TEXT_ALL:
      CEPA_Text(data[0]);
      break;
    default:
      break;
  }
  PrinterSelection.set(saved);
}

void CEPA_TextNo(int n) {
  // Numbers outside the table print nothing; the limit 18 must follow the table's size.
  if (n >= 0 && n <= 18) OutPutConst(CEPA_TEXT_SWE[n]);
}

// Turns a block number into one or more lines of CEPA_TextNo. The number is what a stored record
// holds, so renumbering blocks would alter reprints.
void CEPA_Text(int n) {
  auto signature = [](int caption) {
    print("");
    PrintCharLine('.');
    CEPA_TextNo(caption);
  };
  switch (n) {
    case 0:
    case 1:
    case 2:
    case 3:
      CEPA_TextNo(n);
      break;
    case 4:
      CEPA_TextNo(4);
      CEPA_TextNo(6);
      signature(7);
      signature(9);
      print("");
      break;
    case 5:
      print("");
      CEPA_TextNo(5);
      CEPA_TextNo(6);
      signature(8);
      signature(10);
      break;
    case 6:
      print("");
      CEPA_TextNo(12);
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      // Blocks 7 to 11 are single lines at texts 13 to 17: block 8 gives text 14, the refusal, and
      // block 11 gives text 17, the cancellation.
      CEPA_TextNo(n + 6);
      break;
    default:
      break;
  }
}

void CEPA_StoreTextNo(int kind, int n) {
  Bcd b = ZERO;
  // Byte 1 becomes the first data byte of the record, where CEPA_Info looks for the block number.
  b.b[1] = static_cast<u8>(n);
  store_info(kind, b);
}

int CEPA_StoreBcd(int kind, const char* tag, const char* text) {
  Bcd b;
  const int at = CEPA_ReadBcd(tag, b, text);
  // An absent tag stores nothing and returns 0, so a caller adding the result keeps its place in
  // the answer.
  if (at != 0) store_info(kind, b);
  return at;
}

// Date and time are read as whole numbers, whose lowest digit pair lies in byte 1. The date 240131
// thus gives day 31 in byte 1, month 01 in byte 2 and year 24 in byte 3.
int CEPA_StoreDate(const char* text) {
  Bcd date, time;
  const int at = CEPA_ReadBcd("<date>", date, text);
  if (at == 0) return 0;
  const int behind = CEPA_ReadBcd("<time>", time, text + at);
  Bcd b = ZERO;
  b.b[1] = time.b[1];  // seconds
  b.b[2] = time.b[2];  // minutes
  b.b[3] = time.b[3];  // hours
  b.b[4] = date.b[1];  // day
  b.b[5] = date.b[2];  // month
  b.b[6] = date.b[3];  // year
  store_info(K_DATE, b);
  return at + behind;
}

int CEPA_StoreElement(const char* tag, const char* text, const char* prefix) {
  return store_text(tag, text, prefix);
}

// Walks the answer once from front to back: `at` is the place reached, each search starts there,
// and an absent element adds 0. The reads must therefore follow the order of the elements in the
// answer, since one that lies before `at` is no longer found.
int CEPA_Ticket(int refund, const char* text) {
  constexpr int NO_RECEIPT = -9999, NO_CODE = -110;
  int at = CEPA_Element("<receipt", text);
  if (at == 0) return NO_RECEIPT;
  // The attribute `name` after the position reached: the offset of its '='.
  auto attribute = [&](const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    // Starts one character back because CEPA_Element returns the offset behind the blank, and the
    // key begins with that blank. For type the key has 7 characters, so adding 5 lands on the '='.
    const char* p = std::strstr(text + at - 1, key.c_str());
    return p == nullptr ? 0 : static_cast<int>(p + key.size() - 2 - text);
  };
  if (const int t = attribute("type"); t != 0) {
    // Block 11 marks a cancelled payment, ahead of the rest of the receipt.
    if (std::strncmp(text + t, "=\"reversal\"", 11) == 0) CEPA_StoreTextNo(K_TEXT_ALL, 11);
    at = t;
  }
  const int c = attribute("resultcode");
  // Without a result code the receipt counts as refused: the refusal text is stored and no further
  // field is read.
  if (c == 0) {
    CEPA_StoreTextNo(K_TEXT_ALL, 8);
    return NO_CODE;
  }
  at = c;
  const int code = CEPA_Code(text + c);
  // Zero and positive codes approve and end in 0; a code of -5 prints the refusal and is returned
  // as -5.
  const bool approved = code >= 0;
  auto step = [&](int n) { at += n; };
  if (approved) {
    CEPA_StoreTextNo(K_TEXT, refund ? 1 : 0);
    step(CEPA_StoreElement("<bank>", text + at, ""));
    step(CEPA_StoreBcd(K_SHOP, "<acquierrefnumbr>", text + at));
    step(CEPA_StoreBcd(K_TERMINAL, "<terminalid>", text + at));
    step(CEPA_StoreDate(text + at));
    step(CEPA_StoreBcd(refund ? K_REFUND : K_PURCHASE, "<amount>", text + at));
    step(CEPA_StoreBcd(K_VAT, "<vat>", text + at));
    int p = 0;
    std::string pan = element_text("<pan>", text + at, 16, &p);
    if (p != 0) {
      step(p);
      // Padded so that the card number record holds 16 characters even for a shorter number.
      pan.resize(16, ' ');
      EftStoreText(pan, TREC_CARD_NUMBER);
      char skip[8];
      // A maximum of 0 copies nothing; the call just moves the position past the expiry date.
      step(CEPA_ReadStr("<expdate>", skip, text + at, 0));
    }
  } else {
    CEPA_StoreTextNo(K_TEXT_ALL, 8);
  }
  // The information line: single fields in their columns.
  std::string info(LINE, ' ');
  char account = ' ', method = ' ';
  // Reads one field and puts it at its column. The calls follow the answer's order, not the
  // columns, which are method 0, id 1, authorisation 2, entity 4, response 6-8, issuer 10-12,
  // batch 14-16 and approval 18-23. Column -1 keeps the first character without printing it.
  auto field = [&](const char* tag, int width, int column, char* keep = nullptr) {
    int n = 0;
    const std::string v = element_text(tag, text + at, width, &n);
    if (n == 0) return;
    step(n);
    if (keep != nullptr) *keep = v.empty() ? ' ' : v[0];
    // Replaces as many characters as the value has, so the line stays 24 long and an absent field
    // leaves its blanks.
    if (column >= 0) info.replace(static_cast<std::size_t>(column), v.size(), v);
  };
  field("<accounttype>", 1, -1, &account);
  field("<issuer>", 3, 10);
  field("<idmethod>", 1, 1);
  field("<cardmethod>", 1, 0, &method);
  field("<authmethod>", 1, 2);
  field("<authapprovalcode>", 6, 18);
  field("<authentity>", 1, 4);
  if (approved) step(CEPA_StoreElement("<cardname>", text + at, ""));
  field("<batchnr>", 3, 14);
  field("<responsecode>", 3, 6);
  if (approved) {
    // Account type 1 names the bank account and 4 the card credit, as debited for a payment or
    // credited for a refund.
    if (account == '1') CEPA_StoreTextNo(K_TEXT_ALL, refund ? 9 : 2);
    if (account == '4') CEPA_StoreTextNo(K_TEXT_ALL, refund ? 10 : 3);
    // Only a nonzero state is changed here, whereas an approved refund below sets 2 whatever the
    // state was.
    if (method == '@' && WM_TransState.get() != 0) WM_TransState.set(2);
  }
  EftStoreText(info, TREC_TERMINAL_NUMBER);
  step(CEPA_StoreBcd(K_REF_NR, "<refnr>", text + at));
  step(CEPA_StoreElement("<aid>", text + at, FIELD_STR[AID]));
  step(CEPA_StoreElement("<tvr>", text + at, FIELD_STR[TVR]));
  step(CEPA_StoreElement("<tsi>", text + at, FIELD_STR[TSI]));
  if (approved && refund) {
    WM_TransState.set(2);
    CEPA_StoreTextNo(K_TEXT, 5);
  }
  // Refused receipts also get the customer copy line.
  CEPA_StoreTextNo(K_TEXT, 6);
  print("");
  StoreCharLine(' ');
  return approved ? 0 : code;
}

int CEPA_DateTime(const char* text) {
  char date[6], time[4];
  // Prefilled since CEPA_ReadStr adds no terminator and may deliver fewer characters: a short date
  // is completed with zeros, a short time with blanks.
  std::memset(date, '0', sizeof date);
  const int at = CEPA_ReadStr("<date>", date, text, 6);
  if (at == 0) return 0;
  // The date arrives as YYMMDD, so 240131 with time 1504 prints as 31-01-2024 15:04.
  std::string l = std::string(date + 4, 2) + "-" + std::string(date + 2, 2) + "-20" +
                  std::string(date, 2) + " ";
  std::memset(time, ' ', sizeof time);
  const int behind = CEPA_ReadStr("<time>", time, text + at, 4);
  if (behind != 0) {
    l += std::string(time, 2) + ":" + std::string(time + 2, 2);
  } else {
    // Five blanks stand for the missing hh:mm and keep the line's length.
    l += "     ";
  }
  print(l);
  return at + behind;
}

// Like CEPA_Ticket, reads forward from `at`: terminal, period, batch, totals, then records. An
// answer without a <batch element ends after the period lines.
void CEPA_Batch(int /*function*/, const char* text) {
  int at = 0;
  Bcd id;
  if (const int n = CEPA_ReadBcd("<terminal_id>", id, text); n != 0) {
    print(line_of(FIELD_STR[TERMINAL], whole(id)));
    at = n;
  }
  at += from_to("<from>", "From:", text + at);
  at += from_to("<to>", "To:", text + at);
  const int batch = CEPA_Element("<batch", text + at);
  if (batch == 0) return;
  at += batch;
  int n = 0;
  std::string number = element_text("<number>", text + at, 32, &n);
  at += n;
  std::string l = "BATCH:";
  l.resize(8, ' ');
  print(l + number);
  PrintCharLine('-');
  // The two totals are told apart by position alone: the first is the terminal's, the second the
  // host's.
  if (const int t = CEPA_Element("<total", text + at); t != 0) {
    at += t;
    at += CEPA_Total(0, text + at);
    if (const int h = CEPA_Element("<total", text + at); h != 0) {
      at += h;
      at += CEPA_Total(2, text + at);
    }
  }
  // Each search starts behind the total just printed, so the loop advances until no record is
  // left.
  for (int r = CEPA_Element("<record", text + at); r != 0; r = CEPA_Element("<record", text + at)) {
    at += r;
    at += CEPA_Total(1, text + at);
  }
  PrintCharLine('-');
}

// Prints one heading with its debit, credit and sum lines and returns how far it read, which
// CEPA_Batch adds to its own position.
int CEPA_Total(int kind, const char* text) {
  int at = 0;
  if (kind == 1) {
    int n = 0;
    const std::string name = element_text("<name>", text, LINE, &n);
    at += n;
    print(name);
  } else {
    print(CEPA_TOTAL[kind == 0 ? 0 : 1]);
    print(FIELD_STR[TOTAL]);
  }
  Bcd counts = ZERO, sum = ZERO;
  for (int side = 0; side < 2; ++side) {
    const int e = CEPA_Element(side == 0 ? "<debit" : "<credit", text + at);
    // An absent side prints no line and adds nothing to the sum line.
    if (e == 0) continue;
    at += e;
    Bcd count = ZERO, amount = ZERO;
    int n = 0;
    const std::string number = element_text("<number>", text + at, 11, &n);
    // Eleven digits can exceed 32 bits, so the count is capped before the cast: 99999999999
    // becomes 4294967295 instead of wrapping.
    if (n != 0)
      DWordBcd(count, static_cast<u32>(
                          std::min<std::int64_t>(CEPA_Value(10, number.c_str()), 0xFFFFFFFF)));
    at += n;
    at += CEPA_ReadBcd("<amount>", amount, text + at);
    total_line(FIELD_STR[side == 0 ? PURCHASE : REFUND], count, amount);
    // Counts add up while credits reduce the money: 5 debits of 500 in all and 2 credits of 100 in
    // all give 7 and 400.
    BcdAdd(counts, count);
    if (side == 0) {
      BcdAdd(sum, amount);
    } else {
      BcdSub(sum, amount);
    }
  }
  total_line(FIELD_STR[SUM], counts, sum);
  print("");
  return at;
}

// Needs no knowledge of the answer's elements: each opening tag becomes a line of its name,
// attributes and text, so <amount>12345</amount> prints as "amount 12345".
void CEPA_Print(const char* text) {
  const u16 saved = PrinterSelection.get();
  PrinterSelection.set(PRN_RECEIPT);
  for (const char* p = std::strchr(text, '<'); p != nullptr; p = std::strchr(p + 1, '<')) {
    if (p[1] == '/') continue;
    // The blank in the pattern limits this to records with attributes. CEPA_Attribute counts from
    // p + 8, so that offset is added again to reach the code.
    if (std::strncmp(p, "<record ", 8) == 0) {
      print("");
      const int eq = CEPA_Attribute("resultcode", p + 8);
      if (eq != 0 && CEPA_Code(p + 8 + eq) != 0) print(NOT_DONE);
    }
    std::string l;
    const char* q = p + 1;
    // Control characters inside the tag become blanks, so a line break in the answer cannot break
    // the printed line.
    for (; *q != 0 && *q != '>' && *q != '<'; ++q) l += static_cast<u8>(*q) < ' ' ? ' ' : *q;
    if (*q == '>') {
      const char* t = q + 1;
      t += CEPA_Skip(t);
      const int n = CEPA_Length(t);
      if (n > 0) l += " " + std::string(t, static_cast<std::size_t>(n));
    }
    // A text of 95 characters prints as pieces of 40, 40 and 15.
    for (std::size_t at = 0; at < l.size(); at += PRINT_LINE) print(l.substr(at, PRINT_LINE));
  }
  PrinterSelection.set(saved);
}
