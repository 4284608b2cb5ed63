// The DK handhelds: the poll of the handheld port, the frames of the handheld's lines and
// the register's records, the order lines run as keys, the answers to table requests, and
// the service download (see dk.h for the wire format).
#include "app/handheld/dk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/reentry_guard.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"

namespace {

// Everything here turns handheld traffic into register work or register data into records.
// DK_Check tells an order from a table request by the last byte waiting, reads frames with
// DK_Read, and passes each to DK_Process or to answer_request, whose records leave through
// DK_Send. An order line is not booked directly: its values go into the entry and WM_ fields, then
// run_key starts the matching key, and failure comes back in ErrorNumber. DK_Init is the separate
// download path, sending what DK_Records builds. The register files are read by setting a current
// number in WM_ fields, so the record builders save those numbers and put them back.
constexpr u16 DK_BYTE_WAIT_MS = 500;        // the longest wait for a byte of a frame
constexpr u16 DK_LONG_ACK_WAIT_MS = 30000;  // a kind-2 record's wait for "R"
constexpr u16 DK_STEP_MS = 20;              // the wait between services while waiting for "R"
constexpr u16 DK_DRAIN_MS = 100;
constexpr u32 DK_DRAIN_MAX = 4096;  // a handheld that keeps sending cannot hold the service
constexpr int DK_READ_TRIES = 10, DK_SEND_TRIES = 4, DK_VERSION_TRIES = 5;
constexpr u16 DK_TAKE_OVER_IDLE = 31;  // idle seconds before a sale is left for a handheld
// The handheld numbers its modifiers behind its PLUs: at most this many of both.
constexpr u32 DK_ARTICLES = 2500;
constexpr u8 BAL_STATE_TRANSFER = 4, BAL_STATE_SPLIT = 5;
constexpr u8 CORRECTION_VOID = 3;
constexpr u8 CONDI_HANDHELD = 254;  // WM_CondiState while a handheld's item key runs
constexpr u16 KEY_BILL = CODE_BALF_BASE + 4, KEY_BALF_5 = CODE_BALF_BASE + 5,
              KEY_CASH = CODE_TENDER_BASE + 1;
constexpr u16 DK_PRINTERS = 0x25;
// The download: departments and clerks it names, the table count it gives at most.
constexpr u32 DK_DEPTS = 64, DK_CLERKS = 99, DK_TABLES_MAX = 999, DK_PRICE_LEVELS = 4,
              DK_CHOICES = 9, DK_VH_STEPS = 4;
constexpr std::size_t CHOICE_DIGIT = 4, CHOICE_BLANK = 12, VH_STEP_AT = 4;

int handheld_port() {
  return Param(P_HANDHELD_PORT);
}
void send_byte(u8 byte) {
  Send232(handheld_port(), byte);
}
// ProcessKey takes no argument, so the entry and the item fields must be in place before this
// call; callers learn of a refusal through error_pending.
void run_key(u16 code) {
  KeyCode.set(code);
  ProcessKey();
}
bool error_pending() {
  return PendingError(ErrorNumber.get()) != 0;
}
// Cuts trailing blanks and NULs; the set is given with its length 2 because a plain literal would
// end at the NUL. Text that is all padding gives an empty string.
std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}
// The PLUs the handheld loads: the smaller of the PLU count and 2500 less the modifiers.
u32 handheld_plus() {
  const u32 modifiers = AM_ModiCount.get();
  // The comparison comes before the unsigned subtraction, which would otherwise wrap: 300
  // modifiers leave room for 2200 PLUs, 2600 modifiers leave 0.
  return std::min<u32>(AM_PluCount.get(), modifiers >= DK_ARTICLES ? 0 : DK_ARTICLES - modifiers);
}
void copy_price(std::string& out, u32 price) {
  Bcd b;
  DWordBcd(b, price);
  DK_CopyBcd(out, b);
}
void copy_name(std::string& out, const u8* name, std::size_t size) {
  DK_CopyStr(out, reinterpret_cast<const char*>(name), size);
}

// The clerk line: clerk 0, above the clerk count or not found is clerk 1.
void clerk_line(const DkLine& l) {
  u32 clerk = 0;
  // With secret codes the number in the line is ignored and the code is looked up. A code of 0,
  // which DK_GetClerkCode also gives for a character that is no hex digit, skips the lookup and
  // ends as clerk 1.
  if ((AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0)
    clerk = l.clerk_code == 0 ? 0 : FindClerk(l.clerk_code);
  else
    clerk = l.clerk;
  if (clerk == 0 || clerk > AM_ClerkCount.get()) clerk = 1;
  WM_ClerkNo.set(static_cast<u16>(clerk));
  ReadClerk();
  // DK_Check saves this field and the clerk number before the exchange and restores both after it,
  // so the handheld's clerk does not stay signed on.
  WM_ClerkSigned.set(static_cast<u16>(clerk + HH_CLERK_SIGNED_OFFSET));
  if ((WM_ClerkStatus.get() & HH_CLERK_OWN_RECEIPTS) != 0)
    ReceiptPrinterGuard::StandIn(P_DEST15_TYPE, P_DEST15_PORT, 3);
}

// Lines 02, 50, 51 and 70: the table key with the table as its entry, and what follows it.
void table_line(const DkLine& l) {
  // A transfer is started before the table key runs; a split is started only after that key has
  // run without an error.
  if (l.type == DK_LINE_TRANSFER) HH_StartTransfer();
  HH_GetEntry(l.table);
  run_key(CODE_BALF_FIRST);
  if (l.type == DK_LINE_TRANSFER) {
    run_key(CODE_CLEAR);
    return;
  }
  if (error_pending()) return;
  if (l.type == DK_LINE_SPLIT) HH_StartSplit();
  if (l.type != DK_LINE_PAY) return;
  // Kind 0 runs KEY_BILL and then KEY_CASH, kind 3 runs KEY_BALF_5 and then CODE_BALF_FIRST, and
  // other kinds run KEY_BALF_5 and then KEY_CASH. The second key runs only if the first left no
  // error.
  run_key(l.pay_kind == 0 ? KEY_BILL : KEY_BALF_5);
  if (!error_pending()) run_key(l.pay_kind == 3 ? CODE_BALF_FIRST : KEY_CASH);
  // A refused payment is dealt with here: the error is dropped, and the clear key and the table
  // key run. DK_Check then sees only an error that these last keys raise.
  if (error_pending()) {
    ErrorNumber.set(0);
    run_key(CODE_CLEAR);
    run_key(CODE_BALF_FIRST);
  }
}

// Lines 40, 42 and 46: an item sold, or during a split moved to the split bill.
void item_line(const DkLine& l) {
  const u32 quantity = l.quantity;
  u32 n = l.number;
  u16 base = CODE_PLU_BASE;
  if (l.type == DK_LINE_MODIFIER) {
    // The handheld counts its modifiers on from its PLUs.
    const u32 plus = handheld_plus();
    // With 2000 PLUs and 40 modifiers, number 2003 becomes modifier 3, while 2000 and 2041 are
    // dropped without an error. The PLU count must come from handheld_plus, as it does in the
    // download, or the two sides would number modifiers differently.
    if (n <= plus || n - plus > AM_ModiCount.get()) return;
    n -= plus;
    base = CODE_MODI_BASE;
  }
  if (WM_BalState.get() == BAL_STATE_SPLIT) {
    // The split looks for the item by its full code, base plus number. An item that is not found
    // is skipped silently; the line's price and void flag play no part in a split.
    const int slot = BBufGetItem(BBUF_FIRST_OF_CODE, static_cast<u16>(base + n));
    if (slot == 0) return;
    // The quantity sent is the quantity moved: none, or more than the check holds, is
    // refused as the keyboard's split refuses it.
    if (quantity == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    // BBufSplitItem receives only the slot, so the quantity has to stand in the entry and in
    // WM_ItemReg1 before it is called.
    HH_GetEntry(quantity);
    Bcd q;
    DWordBcd(q, quantity);
    StoreBcd(WM_ItemReg1, q);
    if (BBufSplitItem(slot) == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  Bcd q;
  DWordBcd(q, quantity);
  StoreBcd(WM_ItemQtyBcd, q);
  if (quantity > 1) WM_MultiplyCount.set(1);
  if (l.type == DK_LINE_PLU_PRICE) {
    Bcd p;
    DWordBcd(p, l.price);
    StoreBcd(WM_ItemPriceBcd, p);
    WM_ItemRepeat.set(1);
  }
  if (l.is_void) {
    // Read, so that the item's line prints the name of the correction it books under.
    WM_CorrNo.set(CORRECTION_VOID);
    ReadCorr();
    WM_CorrMode.set(CORRECTION_VOID);
  }
  // Outside a split the item number is the entry and the key is the bare base code, unlike the
  // combined code used for the search above.
  HH_GetEntry(n);
  WM_CondiState.set(CONDI_HANDHELD);
  HH_KeyingScope handheld;
  run_key(base);
  WM_CondiState.set(0);
}

// The answer to a request in `line`.
void answer_request(const u8* line, u32 length) {
  // The printer check comes before the request is read, so a kitchen printer in error replaces the
  // table answer with one record that begins with "8". Printer 1 takes the first printer message,
  // printer 2 the next.
  KpErrorCheck();
  const u8 printer = WM_KpError.get();
  if (printer != 0) {
    DK_Record r;
    r.kind = 0;
    r.data = "8" + DK_Clean(trimmed(TmError(ERR_KP_PAPER)) + " " +
                            trimmed(TmMessage(MSG_KITCHEN_PRINTER_FIRST + printer - 1)));
    DK_Send(r);
    return;
  }
  const DkRequest request = DK_ReadRequest(line, length);
  if (request.items) {
    // The first record left unacknowledged ends the answer, so the total record, which comes last,
    // is then not sent.
    for (const DK_Record& r : DK_BalItems(request.table))
      if (DK_Send(r) == 0) return;
  } else {
    DK_Send(DK_BalTot(request.table));
  }
}

}  // namespace

void DK_CopyBcd(std::string& out, const Bcd& amount) {
  std::string digits = std::to_string(BcdDWord(amount));
  const std::size_t decimals = WM_Decimals.get() & 7;
  if (decimals != 0) {
    // Zeros are put in front until one digit stands before the point: with 2 decimals, 5 becomes
    // "005" and then "0.05", while 1234 becomes "12.34" without padding.
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, '.');
  }
  // A zero amount that carries a negative sign is written without "-".
  if (BcdIsNegative(amount) && BcdDWord(amount) != 0) out += '-';
  out += digits;
  out += ';';
}

u32 DK_Read(u8* buffer, u32 max) {
  // The bytes the read takes at most over all its tries: a handheld that keeps sending (calls,
  // noise) ends it as a line that falls silent does.
  BoundedRead line(handheld_port(), DK_DRAIN_MAX);
  // A silent line costs 10 tries of 500 ms, about 5 seconds, before the caller gets control back.
  // A max below 2 fails at once, as there would be no room for a byte and its NUL.
  for (int attempt = 0; attempt < DK_READ_TRIES && max >= 2 && !line.Spent(); ++attempt) {
    // For "12/12" and the end mark, n reaches 6 and copy is 3, the index where the second "12"
    // begins.
    u32 n = 0, copy = 0;  // copy: the position behind "/", 0 none
    for (;;) {
      const u16 c = line.Next(DK_BYTE_WAIT_MS);
      if (c == NO_DATA) break;
      // Only a call in first place is answered; n stays 0, so repeated calls each get a reply.
      // Later in the frame the same character is data.
      if (n == 0 && c == DK_CALL) {
        send_byte(DK_READY);
        continue;
      }
      // A frame too long for the buffer ends the try without asking for a repeat, and the next try
      // starts with whatever bytes follow.
      if (n + 1 >= max) break;
      buffer[n++] = static_cast<u8>(c);
      if (c == DK_COPY && copy == 0) copy = n;
      if (c != DK_END) continue;
      if (const u32 length = DK_TakeCopies(buffer, n, copy); length != 0) return length;
      send_byte(DK_AGAIN);
      send_byte(DK_AFTER);
      break;
    }
  }
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  if (max != 0) buffer[0] = 0;
  return 0;
}

int DK_Send(const DK_Record& record) {
  const std::string data = record.data.substr(0, DK_RECORD_MAX);
  if (data.empty()) return 1;
  if (record.kind != 0) PutsO(data.c_str(), "");
  const std::string bytes = DK_RecordBytes(record);
  const int port = handheld_port();
  // The wait applies to each send, so an unanswered kind-2 record can hold the caller for about 2
  // minutes (4 times 30 s), other records for about 2 seconds.
  const u16 wait = record.kind == 2 ? DK_LONG_ACK_WAIT_MS : DK_BYTE_WAIT_MS;
  const bool unanswered = data.compare(0, 2, "00") == 0;
  for (int attempt = 0; attempt < DK_SEND_TRIES; ++attempt) {
    for (char c : bytes) send_byte(static_cast<u8>(c));
    if (unanswered) return 1;
    const u16 start = TimerRead();
    while (TimerCheck(start) <= wait) {
      CheckSpooler();
      CheckNetwork();
      // Bytes other than DK_TAKEN are read and dropped; they neither end the wait nor bring the
      // next send forward.
      const u16 c = Read232(port, DK_STEP_MS);
      if (c == DK_TAKEN) return 1;
    }
  }
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  return 0;
}

void DK_Process(const u8* line, u32 length) {
  // This comes before the line is judged, so no digits left in the entry can run into the next
  // number, and even an unusable line clears them.
  ClearEntry();
  const DkLine l = DK_ReadLine(line, length);
  if (!l.usable) return;
  switch (l.type) {
    case DK_LINE_CLERK:
      clerk_line(l);
      break;
    case DK_LINE_TABLE:
    case DK_LINE_PAY:
    case DK_LINE_SPLIT:
    case DK_LINE_TRANSFER:
      table_line(l);
      break;
    case DK_LINE_PLU:
    case DK_LINE_PLU_PRICE:
    case DK_LINE_MODIFIER:
      item_line(l);
      break;
    default:
      break;
  }
}

DK_Record DK_BalTot(u16 table) {
  DK_Record r;
  r.kind = 0;
  r.data = "0;";
  DK_CopyWord(r.data, table);
  Bcd total = ZERO;
  // BalIsOpen takes no argument and must follow LoadBalTot. If any of the tests fails, the total
  // stays ZERO and the record is still sent.
  if (table != 0 && LoadBalTot(TREC_TABLE, table) && BalIsOpen()) total = LoadBcd(WM_BalTotal);
  DK_CopyBcd(r.data, total);
  return r;
}

std::vector<DK_Record> DK_BalItems(u16 table) {
  std::vector<DK_Record> out;
  if (table != 0 && LoadBalTot(TREC_TABLE, table) && BalIsOpen()) {
    // The item search takes its table from the WM_TicketBal fields, and the file reads take their
    // numbers from WM_PluNo and WM_ModiNo. All of these may belong to work in progress on the
    // register, so they are kept here and restored after the loop.
    const u16 selection = PrinterSelection.get();
    const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
    const u32 plu = WM_PluNo.get();
    const u16 modifier = WM_ModiNo.get();
    PrinterSelection.set(0);
    WM_TicketBalKind.set(TREC_TABLE);
    WM_TicketBalNo.set(table);
    // Listed items count from 1 and the first empty slot ends the loop; the test for 0 stops it
    // should the 16-bit counter wrap.
    for (u16 n = 1; n != 0; ++n) {
      if (BBufGetItem(BBUF_NTH_LISTED, n) == 0) break;
      const u16 code = WM_ScratchCode.get();
      Bcd q, amount;
      GetTRec(&q, &amount);
      std::string name;
      if (code > CODE_PLU_BASE) {
        WM_PluNo.set(code - CODE_PLU_BASE);
        // An item whose file record cannot be read gets no record of its own, yet the total record
        // behind the items still shows the full balance.
        if (ReadPlu() == 0) continue;
        copy_name(name, WM_PluName.ptr(), WM_PluName.size);
      } else if (code > CODE_MODI_BASE && code <= CODE_MODI_LAST) {
        WM_ModiNo.set(static_cast<u16>(code - CODE_MODI_BASE));
        if (ReadModi() == 0) continue;
        copy_name(name, WM_ModiName.ptr(), WM_ModiName.size);
      } else {
        continue;
      }
      // The record keeps the quantity and the unit price.
      u32 whole = BcdDWord(q);
      // The quantity field takes whole units only: 250 with 2 decimals (2.50) is divided twice and
      // sent as 2. The amount below is multiplied with the uncut q, so at a unit price of 3.00 it
      // is 7.50.
      for (int d = q.b[0] & BCD_DECIMALS; d > 0; --d) whole /= 10;
      BcdAmtMultiply(amount, q);
      DK_Record r;
      r.kind = 2;
      r.data = "100";
      DK_CopyWord(r.data, whole);
      r.data += name;
      DK_CopyBcd(r.data, amount);
      out.push_back(r);
    }
    WM_TicketBalKind.set(kind);
    WM_TicketBalNo.set(number);
    WM_PluNo.set(plu);
    WM_ModiNo.set(modifier);
    PrinterSelection.set(selection);
  }
  out.push_back(DK_BalTot(table));
  return out;
}

void DK_Check(int, int, int port) {
  // An order runs its keys inside this call; a wait of those keys (the kitchen printer's)
  // polls the handhelds again and must not start another exchange on the same line.
  static bool serving = false;
  if (serving) return;
  const ReentryGuard in_work(serving);
  u16 last = NO_DATA;
  // Old bytes are thrown away without waiting and only the last one counts. A request lead stops
  // the loop at once, because the bytes behind it are the request that DK_Read has to fetch.
  for (u16 c; (c = Read232(port, 0)) != NO_DATA;) {
    last = c;
    if (c == DK_LEAD_REQUEST) break;
  }
  if (last == NO_DATA) return;
  const bool order = last == DK_CALL;
  if (order) {
    // When a kitchen printer is in error or the register cannot be taken over, the call simply
    // gets no DK_READY and no line is read.
    KpErrorCheck();
    if (WM_KpError.get() != 0) return;
    if (HH_TakeOver(DK_TAKE_OVER_IDLE) == 0) return;
    send_byte(DK_READY);
  } else if (last != DK_LEAD_REQUEST) {
    // A last byte that is neither a call nor a request lead sets the port up afresh, with nothing
    // sent back.
    InitSerialPort(port, Param(P_COM_PORT + port), 0);
    return;
  }
  const u16 clerk = WM_ClerkNo.get(), signed_on = WM_ClerkSigned.get();
  bool taken = false;
  {
    ReceiptPrinterGuard keep;
    ReceiptPrinterGuard::StandIn(P_DEST14_TYPE, P_DEST14_PORT, 2);
    u8 line[DK_LINE_MAX + 1];
    // An order goes on frame by frame until the closing "00" line or until DK_Read gives up; a
    // request leaves after one frame.
    for (u32 n; (n = DK_Read(line, DK_LINE_MAX)) != 0;) {
      // The closing line is not acknowledged. It finishes a transaction still open: a split
      // through the bill and cash keys, anything else through CloseTransaction.
      if (n >= 3 && line[0] == DK_START && line[1] == '0' && line[2] == '0') {
        if (WM_TransState.get() != 0) {
          if (WM_BalState.get() == BAL_STATE_SPLIT) {
            run_key(KEY_BILL);
            run_key(KEY_CASH);
          } else {
            CloseTransaction(2);
          }
        }
        break;
      }
      if (!order) {
        answer_request(line, n);
        break;
      }
      // The acknowledgement goes out before the keys run, so it does not wait for them. It
      // confirms receipt only; an error the keys raise is not reported back.
      send_byte(DK_TAKEN);
      send_byte(DK_AFTER);
      if (!taken) run_key(CODE_CLEAR);
      taken = true;
      WM_TransFlags.set(static_cast<u16>(WM_TransFlags.get() & ~HH_TRANS_FLAGS));
      ErrorNumber.set(0);
      DK_Process(line, n);
      // An error is cleared after its own line, so one refused line does not stop the lines that
      // follow.
      if (error_pending()) {
        ErrorNumber.set(0);
        run_key(CODE_CLEAR);
      }
    }
  }
  // Silence after a call or a request that brought no order line is not an error for the register.
  // Once a line has been taken, a timeout stays in ErrorNumber.
  if (!taken && ErrorNumber.get() == ERR_COMM_TIMEOUT) ErrorNumber.set(0);
  WM_ClerkNo.set(clerk);
  // The clerk's record has to be read again, since clerk_line may have loaded another one;
  // requests pass through here too.
  ReadClerk();
  WM_ClerkSigned.set(signed_on);
  if (!order) return;
  CrtStatus();
  if (Option(OPT_HANDHELD_PARKS) && WM_HoldFlags.get() != 0) {
    TransactionHold(1);
    ErrorNumber.set(0);
  }
}

u32 DK_Version(u8* buffer, u32 max) {
  for (int attempt = 0; attempt < DK_VERSION_TRIES; ++attempt) {
    // Each question is followed by a complete DK_Read, so a handheld that stays silent takes about
    // 25 seconds over the 5 attempts. The timeout error then remains for the caller; a later
    // success clears the one left by an earlier attempt.
    send_byte(DK_LEAD_REQUEST);
    const u32 n = DK_Read(buffer, max);
    if (n != 0) {
      ErrorNumber.set(0);
      return n;
    }
  }
  return 0;
}

std::vector<DK_Record> DK_Records() {
  std::vector<DK_Record> out;
  // The pointer returned leads into the vector and holds only until the next call of record, which
  // may move the elements. Each loop therefore finishes one record before it adds another.
  const auto record = [&](std::string data, u8 kind = 1) {
    out.push_back(DK_Record{kind, std::move(data)});
    return &out.back().data;
  };
  const u32 plus = handheld_plus(), modifiers = AM_ModiCount.get();
  record("H");
  DK_CopyWord(*record("*VH;65;"), plus);
  DK_CopyWord(*record("*VH;66;"), modifiers);
  record("*CL", 2);
  DK_CopyWord(*record("*VH;67;"), std::min<u32>(AM_TableCount.get(), DK_TABLES_MAX));
  for (u32 k = 1; k <= DK_CHOICES; ++k) {
    std::string choice = "*GW;1;CHOICE ;0";
    // Both positions take the same single digit, so k = 3 gives "*GW;3;CHOICE3;0"; the scheme
    // cannot go past 9.
    choice[CHOICE_DIGIT] = choice[CHOICE_BLANK] = static_cast<char>('0' + k);
    record(choice);
  }
  const u16 kept_dept = WM_DeptNo.get(), kept_modi = WM_ModiNo.get();
  const u32 kept_plu = WM_PluNo.get();
  const auto dept_of_plu = [] {
    const u32 d = WM_PluDept.get();
    // Only the first 64 departments are named in the download, so a PLU in a higher one is sent
    // with department 0.
    return d > DK_DEPTS ? 0 : d;
  };
  const auto plu_prices = [&](std::string& r) {
    // Four price fields are written whatever the register holds: with 2 prices per PLU, levels 3
    // and 4 go out as 0.
    const u32 prices = std::clamp<u32>(AM_PluPriceCount.get(), 1, WM_PLU_PRICES);
    for (u32 level = 0; level < DK_PRICE_LEVELS; ++level)
      copy_price(r, level < prices ? WM_PluPrice.get(level) : 0);
    DK_CopyWord(r, dept_of_plu());
  };
  for (u32 d = 1; d <= DK_DEPTS; ++d) {
    std::string& r = *record("*WG;");
    DK_CopyWord(r, d);
    WM_DeptNo.set(static_cast<u16>(d));
    if (d <= AM_DeptCount.get() && ReadDept() != 0)
      copy_name(r, WM_DeptName.ptr(), WM_DeptName.size);
    else
      r += ';';
    r += "0;";
  }
  // WM_ModiNo holds 16 bits; beyond 0xFFFF the number would wrap and read the wrong modifier.
  for (u32 m = 1; m <= modifiers && m <= 0xFFFF; ++m) {
    std::string& r = *record("*BL;");
    DK_CopyWord(r, m);
    r += "0;";
    WM_ModiNo.set(static_cast<u16>(m));
    const bool read = ReadModi() != 0;
    // A modifier tied to a PLU is sent with that PLU's name, prices and department. Nothing here
    // sets WM_PluNo, so CheckPluModifier has to run before ReadPlu.
    if (read && CheckPluModifier(3) != 0 && ReadPlu() != 0) {
      copy_name(r, WM_PluName.ptr(), WM_PluName.size);
      plu_prices(r);
    } else {
      if (read)
        copy_name(r, WM_ModiName.ptr(), WM_ModiName.size);
      else
        r += ';';
      // Four empty prices and department 1 fill the same five fields that plu_prices writes, so
      // both kinds of record have the same layout.
      r += ";;;;1;";
    }
    r += "0;";
  }
  const bool second = Option(OPT_SECOND_NAME) && AM_PluName2Len.get() != 0;
  for (u32 n = 1; n <= plus; ++n) {
    std::string& r = *record("*AR;");
    DK_CopyWord(r, n);
    DK_CopyWord(r, n);
    WM_PluNo.set(n);
    if (ReadPlu() != 0) {
      if (second)
        copy_name(r, WM_PluName2.ptr(), WM_PluName2.size);
      else
        copy_name(r, WM_PluName.ptr(), WM_PluName.size);
      plu_prices(r);
    } else {
      r += ';';
      for (u32 level = 0; level < DK_PRICE_LEVELS; ++level) copy_price(r, 0);
      DK_CopyWord(r, 0);
    }
    r += "0;";
  }
  WM_DeptNo.set(kept_dept);
  WM_ModiNo.set(kept_modi);
  WM_PluNo.set(kept_plu);
  for (u32 step = 0; step < DK_VH_STEPS; ++step) {
    std::string vh = "*VH;74;0";
    vh[VH_STEP_AT] = static_cast<char>(vh[VH_STEP_AT] + step);
    record(vh);
  }
  record("*VH;29;1");
  const u16 kept_clerk = WM_ClerkNo.get();
  const bool codes = (AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0;
  for (u32 c = 1; c <= DK_CLERKS; ++c) {
    std::string& r = *record("*KT;");
    DK_CopyWord(r, c);
    WM_ClerkNo.set(static_cast<u16>(c));
    // All three branches write two 12-digit fields: zeros for a clerk that does not exist, the
    // clerk number twice without secret codes, and otherwise the code first with its letters as 0
    // and then in full.
    if (c > AM_ClerkCount.get() || ReadClerk() == 0) {
      DK_CopyDWord(r, 0);
      DK_CopyDWord(r, 0);
    } else if (!codes) {
      DK_CopyDWord(r, c);
      DK_CopyDWord(r, c);
    } else {
      DK_CopyHexCode(r, WM_ClerkSecret.get(), 1);
      DK_CopyHexCode(r, WM_ClerkSecret.get(), 0);
    }
  }
  WM_ClerkNo.set(kept_clerk);
  ReadClerk();
  record("*END");
  return out;
}

void DK_Init(int) {
  const int port = handheld_port();
  if (port == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  PrinterSelection.set(DK_PRINTERS);
  OutPutStr(trimmed(TmMessage(MSG_DOWNLOAD)).c_str());
  InitSerialPort(port, Param(P_COM_PORT + port), 0);
  // Bytes still waiting are dropped before the version is asked for, so they cannot be taken for
  // the answer.
  DrainPort(port, DK_DRAIN_MS, DK_DRAIN_MAX);
  u8 version[DK_LINE_MAX + 1];
  if (DK_Version(version, DK_LINE_MAX) == 0) return;
  // The download has no way back: records acknowledged before a failure have already reached the
  // handheld, and the next run starts again from the first.
  for (const DK_Record& r : DK_Records())
    if (DK_Send(r) == 0) return;
  OutPutStr(trimmed(TmMessage(PROMPT_FINISHED - 1)).c_str());
  TicketInfo(0x20);
}
