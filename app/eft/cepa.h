// The Swedish card terminals (types 81-90 but 82): short XML requests and answers over one
// TCP connection (slot 1, the address "a.b.c.d:port" of message record 102) to the
// terminal's server, the dialogue that runs one payment or terminal function, and the
// receipt, batch and log printing of its answers.
//
// Wire format (must not change): each request is one ASCII element <command> or <data>
// holding one element, no XML declaration, no line ends; each answer ends with
// "</command>" or "</data>" and carries a `resultcode` attribute on its outer element. The
// receipt of a payment stands in a <receipt> element of the answer.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Bit 0: a terminal dialogue is open (<open/> was answered without error).
extern u8 CEPA_flag;

inline constexpr int CEPA_CHUNK = 536;         // one read of the connection
inline constexpr int CEPA_ANSWER_SIZE = 8192;  // the answer buffer, NUL included
inline constexpr std::uint64_t CEPA_GREETING_MS = 8000;
// A connected server that sends nothing for this long ends the run with error 51: the
// register must not stay in the tender key for a terminal that hangs.
inline constexpr std::uint64_t CEPA_SILENCE_MS = 180000;
// The request's states.
inline constexpr int CEPA_WAIT = 0, CEPA_OPEN = 1, CEPA_START = 2, CEPA_AMOUNT = 3,
                     CEPA_APPROVAL = 4, CEPA_CONFIRM = 5, CEPA_CANCEL = 6, CEPA_FUNCTION = 7,
                     CEPA_CLOSE = 8, CEPA_END = 9, CEPA_MANUAL = 10, CEPA_PAYMENT_CODE = 11,
                     CEPA_CARD = 12;

// The connection under the driver: TCP slot 1 in the register; tests put a scripted
// terminal in its place. open: 0 failed, 1 a new connection, 2 open already; send: the count
// sent or 0; read: one read of at most `max` bytes (0 nothing came, after a short wait);
// connected: whether the connection still stands.
struct CepaLink {
  int (*open)();
  int (*send)(const u8* data, int length);
  int (*read)(u8* buffer, int max);
  void (*close)();
  bool (*connected)();
};
// nullptr: TCP slot 1 again.
void CEPA_SetLink(const CepaLink* link);

// The driver's entry (see eft.h): mode 0 a payment of `amount`, else terminal function
// WM_EntryNumber (0 opens the function list, 1-11 run). 1 done; 0 with error 6 (network
// down), 1 (function above 11), 51, 52 or 78.
// (Declared in eft.h: int EftSweden(int mode, Bcd* amount, Bcd* due);)

// Runs one payment (mode 0) or terminal function (WM_EntryNumber) from the connection to the
// last answer. 1 when no error stands at its end.
int CEPA_Execute(int mode, Bcd* amount, Bcd* due);
// 1 when the connection stands (a new one has greeted within 8000 ms); 0 with error 51 and
// the dialogue flag cleared.
int CEPA_Connect();
// Closes the connection and clears JNetStatus bit 6.
void CEPA_Disconnect();

// The request text of `state` for terminal function `function` (0: a payment), a refund,
// the amount and the VAT; "" for the wait state.
std::string CEPA_Request(int state, int function, bool refund, const Bcd& amount, const Bcd& vat);
// The span of the log functions 8-11 from WM_MultiplyCount, WM_Factor1 and today's date into
// `out` (room for 22 bytes, NUL-ended); its length.
int CEPA_LogSpan(int function, char* out);
// The VAT of the current sale: the taxes of its tax records, less those the sale is exempt
// from (option 158).
void CEPA_GetVat(Bcd& out);

// --- Scanning an answer (NUL-ended text; every offset counted from `text`, 0: not found) ---
// The next element that starts with `tag`: the offset behind its name's blank or '>'.
int CEPA_Element(const char* tag, const char* text);
// The offset of the '=' of attribute `name` in the current tag (the search stops at '>' or
// '/').
int CEPA_Attribute(const char* name, const char* text);
// At `="`: an optional '-' and digits as a signed 16-bit value; 0 otherwise.
int CEPA_Code(const char* p);
// The count of blanks and control characters at `p`.
int CEPA_Skip(const char* p);
// The length of the text at `p` up to '<', NUL or a control character.
int CEPA_Length(const char* p);
// Finds `tag`, skips white space and copies at most `max` characters of the element's text
// to `out` (no terminator); the offset behind the text.
int CEPA_ReadStr(const char* tag, char* out, const char* text, int max);
// The element's text (at most 80 characters; digits of its last 16) as a whole number.
int CEPA_ReadBcd(const char* tag, Bcd& bcd, const char* text);
// The digits of `bcd` without sign or decimal mark (123,45 gives "12345"); the length.
int CEPA_CopyBcd(char* out, const Bcd& bcd);
// A number of up to 11 digits in `text` (the address parser's part 10).
std::int64_t CEPA_Value(int part, const char* text);
// The result code of the answer's <command> (else <data>) element, 0 when there is none;
// terminal texts of codes 107, 207 and -30 are shown.
int CEPA_Record(const char* text);
// 1 when `tail` holds "</command>", 2 for "</data>", else 0.
int CEPA_ValidRxd(const char* tail);

// --- Receipt, batch and log printing ---------------------------------------------------------
// Prints one stored terminal-data record (code 74; its kind at byte 2, 8 data bytes).
void CEPA_Info(const u8* record);
// Fixed text block n (0-11).
void CEPA_Text(int n);
// Text n (0-18) of the receipt texts as a line.
void CEPA_TextNo(int n);
// Store one item of an answer in the transaction buffer and print it; each returns the offset
// behind what it read (0 when the tag is absent).
void CEPA_StoreTextNo(int kind, int n);
int CEPA_StoreBcd(int kind, const char* tag, const char* text);
int CEPA_StoreDate(const char* text);
int CEPA_StoreElement(const char* tag, const char* text, const char* prefix);
// The receipt of a payment answer: -9999 without <receipt, 0 approved, else the negative
// result code (-110 when the receipt has none).
int CEPA_Ticket(int refund, const char* text);
// The date (and time) of a <date>/<time> pair as one line DD-MM-20YY hh:mm; the offset behind.
int CEPA_DateTime(const char* text);
// Batch answers of functions 3-5; one total (kind 0 terminal, 1 a record, 2 host).
void CEPA_Batch(int function, const char* text);
int CEPA_Total(int kind, const char* text);
// Any other answer as plain lines of at most 40 characters on the receipt.
void CEPA_Print(const char* text);
