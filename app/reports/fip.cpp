// The external fiscal printer: its records, the framed exchange on its serial port and the
// sale events sent to it (the record and frame formats are in fip.h and must not change).
#include "app/reports/fip_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "app/output/print.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"

u8 TmpBuf[FIP_TMPBUF_SIZE];
int TmpBufCount = 0;
u8 recivbuf[FIP_ANSWER_SIZE];
u8 FIP_Status = 0;

namespace {

// Records of sales the register has ended (a payment, a cancel) that the printer did not
// take because it did not answer: sent in order before any other record once it answers
// again, so that its receipts end as the register's did (at most FIP_OWED_MAX). Kept until
// the program ends.
std::deque<std::string> owed;
// The last exchange ended without an answer.
bool timed_out = false;
int exchange(int port, int report_timeout);
bool pay_owed(int port);

// The receiver of the printer's answers: DLE EOT opens a frame as DLE STX does.
u8 rx_work[FIP_ANSWER_SIZE];
DleReceiver rx(rx_work, sizeof rx_work, true, 0, true);
// Bytes taken from the port in one FIP_Read at most, so that a babbling line cannot hold the
// register inside one call.
constexpr int READ_BURST = 1024;
// The wait step while no answer has come.
constexpr u16 WAIT_STEP_MS = 10;
// Fields of the article record behind the amount, before the tax group.
constexpr int PLU_RECORD_EMPTY_FIELDS = 35;
// Room the article record needs behind the name: ';', the empty field, the department, two
// empty fields, the amount (at most 16 digits, mark and sign), the 35 empty fields, the tax.
constexpr int PLU_RECORD_TAIL = 1 + 1 + 6 + 2 + 19 + PLU_RECORD_EMPTY_FIELDS + 4;
// Room the department record needs behind the name.
constexpr int DEPT_RECORD_TAIL = 1 + 4 + 2 + 2 + 2 + 2 + 2 + 2 + 4;
// The dump's range: dates of at most 6 digits, report numbers up to 2500; the wait mode of a
// typed number.
constexpr u32 DATE_DIGITS = 6, DATE_MAX = 999999, REPORT_NUMBER_MAX = 2500;
constexpr int WAIT_NUMBER = 1;
// The text in front of a modifier line's name.
constexpr const char* MODIFIER_PREFIX = "   +";
// The item flags bit of a modifier line.
constexpr int FLAG_MODIFIER = 0x80;
constexpr u16 DEPT_STATUS_PRINTER_BIT = 0x02;
constexpr u16 TENDER_F_PAYMENT = 0x20;

bool put(const char* text, std::size_t n) {
  if (TmpBufCount < 0 || TmpBufCount > FIP_TMPBUF_SIZE ||
      n > static_cast<std::size_t>(FIP_TMPBUF_SIZE - TmpBufCount))
    return false;
  std::memcpy(TmpBuf + TmpBufCount, text, n);
  TmpBufCount += static_cast<int>(n);
  return true;
}
int field(const std::string& text) {
  const std::string f = text + ';';
  return put(f.data(), f.size()) ? 1 : 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.remove_suffix(1);
  return s;
}

// The operator's entry (E_Buf holds it right-aligned, WM_EntryLen characters).
std::string entry_text() {
  const std::size_t len = std::min<std::size_t>(WM_EntryLen.get(), E_Buf.size);
  const char* end = reinterpret_cast<const char*>(E_Buf.ptr()) + E_Buf.size;
  return std::string(end - len, len);
}

// The department's tax group: its lowest tax bit (1-8), 0 without one.
int tax_group(u8 bits) {
  for (int i = 0; i < 8; ++i)
    if ((bits & (1u << i)) != 0) return i + 1;
  return 0;
}

bool second_family() {
  return Option(OPT_FISCAL_ROUTING) != 0;
}

// A request the printer refused: its entry cleared; 0.
int send_failed() {
  FIP_Clear();
  return 0;
}

// Sends the record and clears the printer's entry when it failed.
int send_or_clear() {
  return FIP_SendData(0) != 0 ? 1 : send_failed();
}

// Writes the printer's own error code over characters 2-4 of error text 74.
void show_printer_error(int code) {
  WriteErrorCode(ERR_FISCAL_PRINTER, 2, code);
}

// A port that is not on line: error 74 and the entry cleared.
bool on_line(int port) {
  if (CheckOnLine(port) != 0) return true;
  ErrorNumber.set(ERR_FISCAL_PRINTER);
  WM_EntryLen.set(0);
  return false;
}

// The keyed quantity and the multiply key, when the quantity is positive and not 1.
int key_quantity(const Bcd& qty) {
  if (BcdIsNegative(qty) || BcdCompare(qty, ONE) == 0) return 1;
  return FIP_SendKey(FIP_KEY_MULTIPLY, FipNumberText(qty, 0));
}

// A tender: as the second family's payment record, or as its key with the entry.
int tender(int mode, const Bcd& amount) {
  const int n = WM_TenderNo.get();
  if (n < 1 || n > AM_TenderCount.get()) return 1;
  // The register books the payment whatever the printer does: a printer that does not
  // answer gets it once it answers again.
  int ok = 0;
  bool silent = false;
  if ((WM_TenderStatus.get() & TENDER_F_PAYMENT) != 0) {
    SetupComHeader_FIP_F();
    CopyWordTmpBuf(2);
    CopyWordTmpBuf(2);
    CopyEmptyTmpBuf();
    CopyWordTmpBuf(static_cast<u16>(n));
    CopyStrTmpBuf_Caption(trimmed(WM_TenderName.text()), 8);
    CopyEmptyTmpBuf(7);
    ok = FipSendOrOwe(silent);
    if (ok != 0) {
      SetupComHeader_FIP_F();
      CopyWordTmpBuf(2);
      CopyWordTmpBuf(2);
      ok = FipSendOrOwe(silent);
    }
  } else {
    std::string entry = entry_text();
    if (entry.empty() && mode == 1 && BcdCheckZero(amount) != 0)
      entry = FipNumberText(amount, WM_Decimals.get());
    FipKeyRecord(static_cast<u16>(FIP_KEY_TENDER + n), entry);
    ok = FipSendOrOwe(silent);
  }
  if (ok == 0) FIP_Clear();
  return ok;
}

// A correction key. The cancel of the sale (the correction in work keyed, of the cancel's
// type) cancels the printer's receipt; any other correction goes as its key.
int correction(u16 code, bool keyed) {
  if (keyed && WM_CorrNo.get() == code - CODE_CORR_BASE &&
      (WM_CorrType.get() & CORR_TYPE_BITS) == CORR_CANCEL) {
    const u16 before = ErrorNumber.get();
    FIP_Cancel();
    return ErrorNumber.get() == before ? 1 : 0;
  }
  return FIP_SendKey(code);
}

// What FipProcessing keeps of the sale while it works.
struct Kept {
  u8 item[WM_ItemRegisters.size];
  Bcd qty;
  u16 key;
  Kept() : qty(LoadBcd(WM_ItemQtyBcd)), key(KeyCode.get()) { WM_ItemRegisters.store(item); }
  void restore(bool key_too) const {
    WM_ItemRegisters.load(item);
    StoreBcd(WM_ItemQtyBcd, qty);
    if (key_too) KeyCode.set(key);
  }
};

int dispatch(u16 code, bool keyed) {
  const bool second = second_family();
  if (code >= CODE_DEPT_BASE) return FIP_ItemProcessing(code, WM_CorrMode.get());
  if (code >= CODE_MODI_BASE) return FIP_ModiProcessing(code);
  if (code >= CODE_CLERK_BASE && code < CODE_CLERK_BASE + 1000)
    return second ? 1 : FIP_SendKey(code);
  if (code >= CODE_BALF_BASE && code < CODE_BALF_BASE + 100)
    return second ? 1 : FIP_SendKey(code, entry_text());
  if (code >= CODE_CORR_BASE && code < CODE_CORR_BASE + 100)
    return second ? 1 : correction(code, keyed);
  if (code >= CODE_DISC_BASE && code < CODE_DISC_BASE + 100)
    return FIP_DiscProcessing(code, entry_text());
  if (code >= CODE_PORA_BASE && code < CODE_PORA_BASE + 100)
    return FIP_SendKey(code, entry_text());
  if (code >= CODE_TENDER_BASE && code < CODE_TENDER_BASE + 100) {
    Bcd none = ZERO;
    return tender(0, none);
  }
  if (code == CODE_ENTER) {
    // The report key: user report n is the printer's key 1700 + n.
    return FIP_SendKey(static_cast<u16>(FIP_KEY_UREPORT + WM_ReportNo.get()));
  }
  if (code == CODE_CLEAR) {
    // The operator's clear clears the register's error even when the printer does not
    // answer: its entry was not taken either.
    const u16 error = ErrorNumber.get();
    if (FIP_SendKey(code, entry_text()) != 0) return 1;
    if (!timed_out) return 0;
    ErrorNumber.set(error);
    return 1;
  }
  // The quantity is keyed with the item it multiplies.
  if (code < 280 && code != CODE_MULTIPLY) return FIP_SendKey(code, entry_text());
  return 1;
}

}  // namespace

// --- Port and family -----------------------------------------------------------------------

int FIP_Port() {
  const int p = Param(P_FISCAL_PORT);
  const int port = p % 10, owner = p / 10 % 10;
  if (port < 1 || port > SERIAL_PORTS) return 0;
  if (owner != 0 && owner != Param(P_REGISTER)) return 0;
  return port;
}

bool FIP_SecondFamily() {
  return second_family();
}

// --- Record writers ------------------------------------------------------------------------

void SetupComHeader_FIP() {
  std::memset(TmpBuf, ' ', sizeof TmpBuf);
  TmpBuf[0] = 'U';
  TmpBufCount = 1;
}

void SetupComHeader_FIP_F() {
  std::memset(TmpBuf, ' ', sizeof TmpBuf);
  TmpBuf[0] = 'F';
  TmpBufCount = 1;
}

int CopyWordTmpBuf(u16 value) {
  return field(std::to_string(value));
}

int CopyDWordTmpBuf(u32 value) {
  return field(std::to_string(value));
}

int CopyStrTmpBuf_Caption(std::string_view text, int reserve) {
  text = trimmed(text);
  // The quotes and ';' take 3 bytes; a '"' of the text takes 2.
  const int room = FIP_TMPBUF_SIZE - TmpBufCount - std::max(reserve, 0) - 3;
  if (room < 0) return 0;
  std::string f = "\"";
  int used = 0;
  for (char c : text) {
    const int need = c == '"' ? 2 : 1;
    if (used + need > room) break;
    f += c;
    if (c == '"') f += c;
    used += need;
  }
  f += '"';
  return field(f);
}

void WriteErrorCode(u16 error, int at, int code) {
  u8* text = TmRecord(TextKind::Error, error);
  if (text == nullptr || at < 0 || TmRecordSize(TextKind::Error) < static_cast<u32>(at) + 3) return;
  text[at] = static_cast<u8>('0' + code / 100 % 10);
  text[at + 1] = static_cast<u8>('0' + code / 10 % 10);
  text[at + 2] = static_cast<u8>('0' + code % 10);
}

std::string FipNumberText(const Bcd& value, int decimals, char mark) {
  char digits[2 * 8 + 1] = {};
  BcdAsciLen(digits, value, 8);
  decimals = std::clamp(decimals + (value.b[0] & BCD_DECIMALS), 0, BCD_DIGITS - 1);
  std::string s(digits, 2 * 8);
  for (char& c : s)
    if (c < '0' || c > '9') c = '0';
  std::size_t first = 0;
  while (first + static_cast<std::size_t>(decimals) + 1 < s.size() && s[first] == '0') ++first;
  s = s.substr(first);
  if (decimals > 0)
    s.insert(s.size() - static_cast<std::size_t>(decimals), 1,
             mark != 0 ? mark : Option(OPT_DECIMAL_POINT) ? '.' : ',');
  if (BcdIsNegative(value) && BcdCheckZero(value) != 0) s.insert(0, 1, '-');
  return s;
}

int CopyAmtTmpBuf(const Bcd& amount) {
  return field(FipNumberText(amount, WM_Decimals.get()));
}

int CopyQtyTmpBuf(const Bcd& quantity) {
  return field(FipNumberText(quantity, 0));
}

int CopyBcdTmpBuf(const Bcd& value) {
  return field(FipNumberText(value, 0));
}

int CopyEmptyTmpBuf(int count) {
  if (count < 0 || count > FIP_TMPBUF_SIZE - TmpBufCount) return 0;
  for (int i = 0; i < count; ++i) put(";", 1);
  return 1;
}

int CopyOptionTmpBuf(u16 word) {
  for (int half = 0; half < 2; ++half) {
    std::string f;
    for (int bit = 0; bit < 8; ++bit)
      if ((word >> (8 * half + bit) & 1) != 0) f += static_cast<char>('1' + bit);
    if (field(f) == 0) return 0;
  }
  return 1;
}

int SendEntryTmpBuf(std::string_view text) {
  if (text.size() > FIP_ENTRY_MAX) return 1;
  for (char c : text) {
    const u16 code = c >= '0' && c <= '9' ? static_cast<u8>(c) : FIP_ENTRY_OTHER;
    if (CopyWordTmpBuf(code) == 0) return 0;
  }
  return 1;
}

int SendWordEntry(u32 number) {
  return SendEntryTmpBuf(std::to_string(number));
}

int SendBcdEntry(const Bcd& code) {
  Bcd whole = code;
  whole.b[0] = 0;
  return SendEntryTmpBuf(FipNumberText(whole, 0));
}

// --- The line ------------------------------------------------------------------------------

void FIP_ResetLine() {
  rx.Reset();
  owed.clear();
  timed_out = false;
}

void SendFIP(const u8* data, int length) {
  const int port = FIP_Port();
  if (port == 0 || data == nullptr || length <= 0) return;
  DleEncodeFrame(data, static_cast<std::size_t>(length), true,
                 [port](u8 b) { Send232(port, b); });
}

int FIP_Read(u8* buffer, int size) {
  const int port = FIP_Port();
  if (port == 0 || buffer == nullptr || size <= 0) return 0;
  for (int n = 0; n < READ_BURST; ++n) {
    const u16 c = Read232(port, 0);
    if (c >= NO_DATA) return 0;
    if (rx.Feed(static_cast<u8>(c)) == DleReceiver::Event::Record) {
      const int len = static_cast<int>(std::min<std::size_t>(rx.length(), static_cast<std::size_t>(size)));
      std::memcpy(buffer, rx_work, static_cast<std::size_t>(len));
      return len;
    }
  }
  return 0;
}

// Sends TmpBuf (a trailing ';' dropped) and waits for the answer: an ACK ends the exchange,
// a NAK sends the record again, a SYN starts the wait afresh, anything else is read past.
// While nothing comes the transmit rings and the register network are served. After the
// wait (8 s + 100 ms x P112 since the last send or SYN) with nothing, error 41 when
// `report_timeout` is 0, and 0. The answer's error byte becomes the error number (the port's
// transmit ring emptied when it is not 0); a printer's code above 128 shows as error 74 with
// the code in its text. 1 when the error number is then 0.
int FIP_SendData(int report_timeout) {
  const int port = FIP_Port();
  if (port == 0) return 1;
  if (TmpBufCount > FIP_TMPBUF_SIZE) TmpBufCount = FIP_TMPBUF_SIZE;
  if (TmpBufCount > 0 && TmpBuf[TmpBufCount - 1] == ';') --TmpBufCount;
  if (!owed.empty() && !pay_owed(port)) {
    if (report_timeout == 0) ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  return exchange(port, report_timeout);
}

namespace {

int exchange(int port, int report_timeout) {
  const u32 limit = FIP_TIMEOUT_MS + FIP_TIMEOUT_STEP_MS * Param(P_FIP_TIMEOUT);
  std::memset(recivbuf, 0, 3);
  SendFIP(TmpBuf, TmpBufCount);
  u32 waited = 0;
  u16 last = TimerRead();
  int n = 0;
  for (;;) {
    n = FIP_Read(recivbuf, sizeof recivbuf);
    if (n > 0) {
      if (recivbuf[0] == FIP_ACK) break;
      if (recivbuf[0] == FIP_NAK) {
        // Sent again; the wait goes on from the first send, so a printer that refuses
        // every record still ends the exchange.
        SendFIP(TmpBuf, TmpBufCount);
        continue;
      }
      if (recivbuf[0] == FIP_SYN) {
        waited = 0;
        last = TimerRead();
      }
      continue;
    }
    FipWaitStep(port, last, waited);
    if (waited >= limit) {
      if (report_timeout == 0) ErrorNumber.set(ERR_COMM_TIMEOUT);
      timed_out = true;
      return 0;
    }
  }
  timed_out = false;
  if (n >= 3) FIP_Status = recivbuf[2];
  const u8 error = n >= 2 ? recivbuf[1] : 0;
  ErrorNumber.set(error);
  if (error != 0) {
    ResetTxdBuf(port);
    if (error > 128) {
      ErrorNumber.set(ERR_FISCAL_PRINTER);
      show_printer_error(error & 0x7F);
    }
  }
  return ErrorNumber.get() == 0 ? 1 : 0;
}

// Sends what the printer owes, in order: a record it answers (taken, or refused with its
// error) is done; false when it does not answer. TmpBuf and the error number are as before.
bool pay_owed(int port) {
  u8 kept[FIP_TMPBUF_SIZE];
  std::memcpy(kept, TmpBuf, sizeof kept);
  const int kept_count = TmpBufCount;
  const u16 error = ErrorNumber.get();
  while (!owed.empty()) {
    const std::string& record = owed.front();
    std::memcpy(TmpBuf, record.data(), record.size());
    TmpBufCount = static_cast<int>(record.size());
    exchange(port, 1);
    if (timed_out) break;
    owed.pop_front();
  }
  std::memcpy(TmpBuf, kept, sizeof kept);
  TmpBufCount = kept_count;
  ErrorNumber.set(error);
  return owed.empty();
}

}  // namespace

int FipSendOrOwe(bool& silent) {
  if (FIP_Port() == 0) return 1;
  const u16 error = ErrorNumber.get();
  if (!silent) {
    if (FIP_SendData(0) != 0) return 1;
    if (!timed_out) return 0;
    silent = true;
  }
  if (TmpBufCount > FIP_TMPBUF_SIZE) TmpBufCount = FIP_TMPBUF_SIZE;
  if (TmpBufCount > 0 && TmpBuf[TmpBufCount - 1] == ';') --TmpBufCount;
  if (owed.size() < FIP_OWED_MAX)
    owed.emplace_back(reinterpret_cast<const char*>(TmpBuf), static_cast<std::size_t>(TmpBufCount));
  ErrorNumber.set(error);
  return 1;
}

int FipOwed() {
  return static_cast<int>(owed.size());
}

void FipWaitStep(int port, u16& last, u32& waited) {
  CheckSpooler();
  CheckNetwork();
  Check232(port, WAIT_STEP_MS);
  const u16 now = TimerRead();
  waited += static_cast<u16>(now - last);
  last = now;
}

// --- Events --------------------------------------------------------------------------------

void FipKeyRecord(u16 code, std::string_view entry) {
  SetupComHeader_FIP();
  CopyWordTmpBuf(FIP_KEY_ENTRY);
  if (!entry.empty()) SendEntryTmpBuf(entry);
  CopyWordTmpBuf(code);
}

int FIP_SendKey(u16 code, std::string_view entry) {
  FipKeyRecord(code, entry);
  return FIP_SendData(0);
}

void FIP_Init(int) {
  const int port = FIP_Port();
  rx.Reset();
  FIP_Status = 0;
  if (port != 0) InitSerialPort(port, Param(port + 1), 1);
}

int FIP_CentralLock(int position) {
  if (FIP_Port() == 0) return 1;
  int key = 0;
  switch (position) {
    case LOCK_L: key = FIP_KEY_LOCK_L; break;
    case LOCK_R: key = FIP_KEY_LOCK_L + 1; break;
    case LOCK_X: key = FIP_KEY_LOCK_L + 2; break;
    case LOCK_Z: key = FIP_KEY_LOCK_L + 3; break;
    case LOCK_M: key = FIP_KEY_LOCK_L + 4; break;
    case LOCK_P: key = FIP_KEY_LOCK_L + 5; break;
    default: return 1;
  }
  return FIP_SendKey(static_cast<u16>(key)) != 0 ? 1 : 0;
}

int FIP_ReadCentralLock() {
  const int port = FIP_Port();
  if (port == 0) return 1;
  if (!on_line(port)) return 0;
  if (FIP_SendKey(FIP_KEY_LOCK_READ) == 0) return 0;
  if (FIP_Status == 'X') {
    ErrorNumber.set(ERR_NOT_AUTHORIZED);
    return 0;
  }
  return 1;
}

int FIP_CursorDown() {
  const int port = FIP_Port();
  if (port == 0) return 1;
  if (!on_line(port)) return 0;
  return FIP_SendKey(FIP_KEY_DOWN);
}

// The printer's clear key. Not sent after a time-out, nor while the printer has not answered
// since; the error that caused it stays.
void FIP_Clear() {
  if (FIP_Port() == 0) return;
  const u16 error = ErrorNumber.get();
  if ((error & ERROR_NUMBER_MASK) == ERR_COMM_TIMEOUT || timed_out) return;
  FIP_SendKey(FIP_KEY_CLEAR);
  ErrorNumber.set(error);
}

// Cancels the receipt in the printer: clear, void, clear, correction 4, each its own record;
// the error number stays. A printer that stops answering is not asked further: it gets the
// keys it missed once it answers again.
void FIP_Cancel() {
  if (FIP_Port() == 0) return;
  const u16 error = ErrorNumber.get();
  bool silent = false;
  for (u16 key : {FIP_KEY_CLEAR, static_cast<u16>(FIP_KEY_CORR + 1), FIP_KEY_CLEAR,
                  static_cast<u16>(FIP_KEY_CORR + 4)}) {
    FipKeyRecord(key, {});
    FipSendOrOwe(silent);
    ErrorNumber.set(error);
  }
}

void FIP_Error() {
  if (FIP_Port() == 0) return;
  const u16 error = ErrorNumber.get() & ERROR_NUMBER_MASK;
  if ((error != 0 && (FIP_Status == 'O' || FIP_Status == 'S')) || error == ERR_COMM_TIMEOUT) {
    {
      PrinterSelectionGuard keep;
      PrinterSelection.set(PRN_OPERATOR);
      OutPut(nullptr, "Fisc. Printer Waiting", nullptr);
    }
    FIP_Cancel();
  }
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_FISCAL));
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() & ~PRN_FISCAL));
}

int FIP_ClerkProcessing() {
  if (FIP_Port() == 0 || second_family()) return 1;
  const u16 clerk = WM_ClerkNo.get();
  if (clerk == 0 || clerk >= 1000) return 1;
  return FIP_SendKey(static_cast<u16>(FIP_KEY_CLERK + clerk));
}

// Sells the item in work (department WM_DeptRec, PLU WM_PluRec, quantity WM_ItemReg1, unit
// price WM_ItemPriceBcd) on the printer: a correction key first (flags: the correction, bit
// 7 a modifier line), the article programmed, then its keys. 1, or 0 with the error (every
// failed step clears the printer's entry).
int FIP_ItemProcessing(u16 code, int flags) {
  const int dept = WM_DeptNo.get();
  if (dept < 1 || dept > AM_DeptCount.get()) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const bool modifier = (flags & FLAG_MODIFIER) != 0;
  const int corr = flags & 0x7F;
  Bcd qty = LoadBcd(WM_ItemReg1);
  if (corr == 1) return FIP_SendKey(FIP_KEY_CORR + 1) != 0 ? 1 : (FIP_Clear(), 0);
  // In a correction of the whole sale the register books every item with its sign turned:
  // the printer gets the item as it is booked.
  const bool reversed = CorrectionInForce() != 0;
  if (reversed) qty.b[0] ^= BCD_SIGN;
  if (corr != 0 && !reversed) {
    if (FIP_SendKey(static_cast<u16>(FIP_KEY_CORR + corr)) == 0) return FIP_Clear(), 0;
    qty.b[0] &= static_cast<u8>(~BCD_SIGN);
  } else if (BcdIsNegative(qty) && BcdCheckZero(qty) != 0) {
    if (FIP_SendKey(FIP_KEY_CORR + 3) == 0) return FIP_Clear(), 0;
    qty.b[0] &= static_cast<u8>(~BCD_SIGN);
  }
  if (BcdCheckZero(qty) == 0) return 1;
  const Bcd price = LoadBcd(WM_ItemPriceBcd);

  if (Option(OPT_FIP_PLU_TABLE) && code >= CODE_PLU_BASE) {
    const u16 plu_dept = WM_PluDept.get();
    if (plu_dept == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      FIP_Clear();
      return 0;
    }
    const int tax = std::max(tax_group(WM_PluTax.get()), 1);
    const bool by_code = AM_PluCodeLen.get() != 0;
    SetupComHeader_FIP();
    CopyWordTmpBuf(FIP_KEY_PLU);
    if (by_code)
      CopyBcdTmpBuf(LoadBcd(WM_PluCode));
    else
      CopyDWordTmpBuf(WM_PluNo.get());
    CopyStrTmpBuf_Caption(WM_PluName.text(), PLU_RECORD_TAIL);
    CopyEmptyTmpBuf();
    CopyWordTmpBuf(plu_dept);
    CopyEmptyTmpBuf(2);
    CopyAmtTmpBuf(price);
    CopyEmptyTmpBuf(PLU_RECORD_EMPTY_FIELDS);
    CopyWordTmpBuf(static_cast<u16>(tax));
    if (send_or_clear() == 0) return 0;
    if (key_quantity(qty) == 0) return FIP_Clear(), 0;
    SetupComHeader_FIP();
    CopyWordTmpBuf(FIP_KEY_ENTRY);
    if (by_code)
      SendBcdEntry(LoadBcd(WM_PluCode));
    else
      SendWordEntry(WM_PluNo.get());
    CopyWordTmpBuf(FIP_KEY_PLU);
    return send_or_clear();
  }

  const int tax = tax_group(WM_DeptTax.get());
  const u16 status = WM_DeptStatus.get();
  std::string name(trimmed(code < CODE_PLU_BASE ? WM_DeptName.text() : WM_PluName.text()));
  if (modifier) name = MODIFIER_PREFIX + name;
  if (second_family() && Option(OPT_FIP_DEPT_RECORD) && corr == 0 && !modifier &&
      (status & DEPT_STATUS_PRINTER_BIT) == 0 && !BcdIsNegative(qty)) {
    SetupComHeader_FIP_F();
    CopyWordTmpBuf(2);
    CopyWordTmpBuf(3);
    CopyStrTmpBuf_Caption(name, 40);
    CopyAmtTmpBuf(price);
    CopyWordTmpBuf(static_cast<u16>(tax));
    if (BcdCompare(qty, ONE) != 0) CopyQtyTmpBuf(qty);
    return send_or_clear();
  }
  SetupComHeader_FIP();
  CopyWordTmpBuf(FIP_PROG_DEPT);
  CopyWordTmpBuf(static_cast<u16>(dept));
  CopyStrTmpBuf_Caption(WM_DeptName.text(), DEPT_RECORD_TAIL);
  CopyWordTmpBuf(WM_DeptGroup.get());
  CopyWordTmpBuf(0);
  CopyWordTmpBuf((status & DEPT_STATUS_PRINTER_BIT) != 0 ? 1 : 0);
  CopyWordTmpBuf(0);
  CopyWordTmpBuf(0);
  CopyEmptyTmpBuf(2);
  CopyWordTmpBuf(static_cast<u16>(tax));
  if (send_or_clear() == 0) return 0;

  SetupComHeader_FIP();
  CopyWordTmpBuf(FIP_KEY_PLU);
  CopyWordTmpBuf(1);
  CopyStrTmpBuf_Caption(name, PLU_RECORD_TAIL);
  CopyEmptyTmpBuf();
  CopyWordTmpBuf(static_cast<u16>(dept));
  CopyEmptyTmpBuf(2);
  CopyAmtTmpBuf(price);
  if (send_or_clear() == 0) return 0;
  if (key_quantity(qty) == 0) return FIP_Clear(), 0;
  if (FIP_SendKey(FIP_KEY_PLU1) == 0) return FIP_Clear(), 0;
  return 1;
}

// A discount (its record in work): programmed (number, name, amount without sign, its option
// word), then its key with `entry`.
int FIP_DiscProcessing(u16 code, std::string_view entry) {
  const u16 n = static_cast<u16>(code - CODE_DISC_BASE);
  Bcd amount{};
  DWordBcd(amount, WM_DiscPreset.get());
  SetupComHeader_FIP();
  CopyWordTmpBuf(FIP_KEY_DISC);
  CopyWordTmpBuf(n);
  CopyStrTmpBuf_Caption(WM_DiscName.text(), 40);
  CopyAmtTmpBuf(amount);
  CopyEmptyTmpBuf();
  CopyOptionTmpBuf(WM_DiscStatus.get());
  if (send_or_clear() == 0) return 0;
  if (FIP_SendKey(code, entry) == 0) return FIP_Clear(), 0;
  return 1;
}

int FipDiscount(u16 code, const Bcd& value) {
  if (FIP_Port() == 0 || (PrinterSelection.get() & PRN_FISCAL) == 0) return 1;
  if (ErrorNumber.get() != 0) return 0;
  Bcd v = value;
  v.b[0] &= static_cast<u8>(~BCD_SIGN);
  if ((WM_DiscStatus.get() & DISC_AMOUNT) != 0)
    return FIP_DiscProcessing(code, FipNumberText(v, WM_Decimals.get()));
  // A rate is a fraction; it is keyed as the percentage, two places fewer after the mark.
  const int decimals = v.b[0] & BCD_DECIMALS;
  v.b[0] = 0;
  return FIP_DiscProcessing(code, FipNumberText(v, std::max(decimals - 2, 0)));
}

int FipProcessing(u16 code, int mode, int quantity, int amount) {
  const int port = FIP_Port();
  if (port == 0 || mode == 8) return 1;
  if (mode == 9) return on_line(port) ? 1 : 0;
  if (mode == 6) return FIP_CentralLock(code);
  const bool selected = (PrinterSelection.get() & PRN_FISCAL) != 0;
  const bool given = mode == 1 || mode == 2 || mode == 3;
  if ((mode == 1 || mode == 2) && (!selected || code == 99)) return 1;
  u16 key = KeyCode.get();
  if (!given && second_family() &&
      (WM_BalState.get() != 0 || (key >= CODE_BALF_BASE && key < CODE_BALF_BASE + 100) ||
       !selected))
    return 1;
  const Kept kept;
  if (ErrorNumber.get() != 0) return 0;
  if (given) {
    key = code;
    KeyCode.set(code);
    if (quantity != 0) {
      Bcd q{};
      DWordBcd(q, static_cast<u32>(quantity < 0 ? -quantity : quantity));
      if (quantity < 0) q.b[0] |= BCD_SIGN;
      StoreBcd(WM_ItemReg1, q);
    }
    if (amount != 0) {
      Bcd a{};
      DWordBcd(a, static_cast<u32>(amount < 0 ? -amount : amount));
      StoreBcd(WM_ItemAmount, a);
    }
  }
  dispatch(key, !given);
  kept.restore(mode == 1);
  if (mode == 3 && ErrorNumber.get() == 0) {
    // Copied to the entry fields as well.
    WM_EntryNumber.set(static_cast<u32>(quantity));
  }
  return (ErrorNumber.get() & ERROR_NUMBER_MASK) == 0 ? 1 : 0;
}

int FIP_TenderProcessing(int mode, int, const Bcd&, const Bcd& amount) {
  if (FIP_Port() == 0) return 1;
  return tender(mode, amount);
}

int FIP_MergePlu(int mode) {
  if (FIP_Port() == 0 || mode != 100 || !Option(OPT_FIP_PLU_TABLE)) return 1;
  std::memcpy(TmpBuf, "CPB", 4);
  TmpBufCount = 4;
  return FIP_SendData(0);
}

int FIP_ModiProcessing(u16 code) {
  if (code <= CODE_MODI_BASE || code >= CODE_DEPT_BASE) return 1;
  // The modifier's PLU, department and price are read into work: the sale's stay.
  const KeepRecord keep_modi(ModiFile), keep_plu(PluFile), keep_dept(DeptFile);
  const Bcd price_before = LoadBcd(WM_ItemPriceBcd);
  WM_ModiNo.set(static_cast<u16>(code - CODE_MODI_BASE));
  int ok = 1;
  if (ReadModi() != 0 && CheckPluModifier(1) != 0) {
    Bcd qty = WM_MultiplyCount.get() != 0 ? LoadBcd(WM_ItemQtyBcd) : ONE;
    Bcd price = LoadBcd(WM_ItemPriceBcd);
    u8 rec[TREC_SIZE] = {};
    TRecSetCode(rec, code);
    TRec_RW(100, qty, rec);
    TRec_RW(101, price, rec);
    // Its line goes to the printers as a kitchen line does: not counted.
    ok = PrintModifier(11, rec);
    if (ok != 0) {
      StoreBcd(WM_ItemReg1, qty);
      const u32 plu = std::min<u32>(CODE_PLU_BASE + WM_PluNo.get(), 0xFFFF);
      ok = FIP_ItemProcessing(static_cast<u16>(plu), WM_CorrMode.get() ^ FLAG_MODIFIER);
    }
  }
  StoreBcd(WM_ItemPriceBcd, price_before);
  return ok;
}

int Cut_FIP() {
  if (FIP_Port() == 0) return 1;
  SetupComHeader_FIP_F();
  CopyWordTmpBuf(1);
  CopyWordTmpBuf(5);
  return FIP_SendData(0);
}

int Switch_Cutter_Off_FIP(int flag) {
  if (FIP_Port() == 0) return 1;
  SetupComHeader_FIP_F();
  CopyWordTmpBuf(1);
  CopyWordTmpBuf(8);
  CopyWordTmpBuf(flag != 0 ? 1 : 0);
  return FIP_SendData(0);
}

int Send_FooterLines_FIP(int line, std::string_view text, int style) {
  if (FIP_Port() == 0) return 1;
  SetupComHeader_FIP();
  CopyWordTmpBuf(9);
  CopyWordTmpBuf(static_cast<u16>(std::clamp(line, 0, 0xFFFF)));
  CopyWordTmpBuf(static_cast<u16>(std::clamp(style, 0, 0xFFFF)));
  CopyStrTmpBuf_Caption(text);
  return FIP_SendData(0);
}

namespace {

constexpr const char* NOT_FISCAL = "NON FISCALE";
constexpr int STYLE_NOT_FISCAL = 2;
constexpr int CAP_BALANCE = 40;
constexpr int ACCOUNT_LINES = 5;

// A text with an amount behind it.
std::string with_amount(std::string_view text, const Bcd& amount) {
  return std::string(trimmed(text)) + " " + FipNumberText(amount, WM_Decimals.get());
}

std::array<std::string, ACCOUNT_LINES> account_lines(std::string_view name, const Bcd& balance,
                                                     std::string_view own_name,
                                                     const Bcd& own_balance) {
  return {NOT_FISCAL, std::string(trimmed(name)), with_amount(TmCaption(CAP_BALANCE), balance),
          with_amount(own_name, own_balance), NOT_FISCAL};
}

// One 'F' record of the non-fiscal print: 1, `what`, and the text when there is one.
int account_record(int what, const std::string* text) {
  SetupComHeader_FIP_F();
  CopyWordTmpBuf(1);
  CopyWordTmpBuf(static_cast<u16>(what));
  if (text != nullptr) CopyStrTmpBuf_Caption(*text);
  return FIP_SendData(0);
}

}  // namespace

int Prn_Balance_Account_FIP(std::string_view name, const Bcd& balance, std::string_view own_name,
                            const Bcd& own_balance) {
  if (FIP_Port() == 0) return 1;
  const auto lines = account_lines(name, balance, own_name, own_balance);
  for (int i = 0; i < ACCOUNT_LINES; ++i) {
    const int style = i == 0 || i == ACCOUNT_LINES - 1 ? STYLE_NOT_FISCAL : 0;
    if (Send_FooterLines_FIP(i + 1, lines[static_cast<std::size_t>(i)], style) == 0)
      return send_failed();
  }
  return 1;
}

int Prn_Balance_Account_FIP_old(std::string_view name, const Bcd& balance,
                                std::string_view own_name, const Bcd& own_balance) {
  if (FIP_Port() == 0) return 1;
  constexpr int OPEN = 9, LINE = 3, CLOSE = 2;
  if (account_record(OPEN, nullptr) == 0) return send_failed();
  for (const std::string& line : account_lines(name, balance, own_name, own_balance))
    if (account_record(LINE, &line) == 0) return send_failed();
  return account_record(CLOSE, nullptr) != 0 ? 1 : send_failed();
}

void FIP_FM_Dump(u32 start, u32 end, u32 report) {
  if (FIP_SendKey(FIP_KEY_MULTIPLY, std::to_string(start)) == 0 ||
      FIP_SendKey(FIP_KEY_MULTIPLY, std::to_string(end)) == 0 ||
      FIP_SendKey(FIP_KEY_MULTIPLY, "6789") == 0 ||
      FIP_SendKey(FIP_KEY_REPORT, std::to_string(report)) == 0)
    FIP_Clear();
}

namespace {

// One end of the dump's range typed by the operator after `prompt`: a date has at most 6
// digits, a report number is at most 2500 (else error 1). false when cancelled or refused.
bool ask_range(const char* prompt, int code, u32& value) {
  if (WaitConfirmation(WAIT_NUMBER, CODE_ENTER, prompt, nullptr) == 0) return false;
  const bool number = GetEntry() != 0 && EntryIsNumber() != 0;
  const u32 n = number ? WM_EntryNumber.get() : 0;
  const bool fits = code == 11 ? WM_EntryLen.get() <= DATE_DIGITS : n <= REPORT_NUMBER_MAX;
  ClearEntry();
  if (!number || !fits) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  value = n;
  return true;
}

}  // namespace

// The fiscal-memory dump by dates (11) or by report numbers (12, at most 2500): in lock P or Z
// outside a sale. In a Z run the range comes from the multiply-key factors ("start X end",
// else 0 to 1); in lock P the operator is asked for "Start" and "End".
int FIP_F_FDump(int code) {
  if (FIP_Port() == 0) return 1;
  const u8 lock = LockPosition.get();
  if (lock != LOCK_P && lock != LOCK_Z) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return 0;
  }
  if (WM_TransState.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return 0;
  }
  u32 start = 0, end = 1;
  if (lock == LOCK_P) {
    if (!ask_range("Start", code, start) || !ask_range("End", code, end)) return 0;
  } else {
    const u8 factors = WM_MultiplyCount.get();
    const auto factor = [](std::size_t i) {
      Bcd f = WM_Factors.get(i);
      BcdRound(f, 0);
      return BcdDWord(f);
    };
    start = factors >= 1 ? factor(0) : 0;
    end = factors >= 2 ? factor(1) : factors == 1 ? start : 1;
    const u32 limit = code == 11 ? DATE_MAX : REPORT_NUMBER_MAX;
    if (start > limit || end > limit) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  FIP_FM_Dump(start, end, static_cast<u32>(code));
  return ErrorNumber.get() == 0 ? 1 : 0;
}

void FiscalCmd(int code) {
  if (code == 2) {
    FIP_Clear();
  } else if (code == 11 || code == 12) {
    FIP_F_FDump(code);
  }
}

int FiscalReport() {
  return 1;
}
