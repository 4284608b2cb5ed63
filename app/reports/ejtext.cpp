// The text journal on the register screen: its stored lines one a line in the order list,
// paged and moved line by line, a ticket found by its receipt number, and the ticket under
// the cursor printed on the receipt between two "journal copy" messages.
//
// While it shows, the window's mode word is CRT_TEXT_JOURNAL, WM_EJPosition is the offset of
// the top line from the journal's first record (EJournalAt), WM_CrtCursor the cursor row and
// WM_CrtCount the rows shown.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/ejreport.h"

namespace {

constexpr u16 STATUS_MANAGER = 0x0100;  // a status word that asks for the manager
// Row kinds of DisplayLine.
constexpr int ROW_PLAIN = 20, ROW_CURSOR = 21;

u32 rows() {
  return static_cast<u32>(std::max(V_Crt_Lines, 1));
}

u32 record_size() {
  return std::min<u32>(AM_EJournalRecSize.get(), EJ_RECORD_MAX);
}

// Record `k` (offset from the first) into `rec`; false when it cannot be read.
bool record(u32 k, u8* rec) {
  std::memset(rec, ' ', EJ_RECORD_MAX);
  return EJournalRecord(EJournalAt(k), rec) != 0;
}

bool is_end(const u8* rec) {
  return rec[0] == EJ_TEXT_END;
}

// A record as a line of text: control bytes (the end mark among them) as blanks.
std::string text_of(const u8* rec, u32 from = 0) {
  std::string s(reinterpret_cast<const char*>(rec) + from, record_size() - from);
  for (char& c : s)
    if (static_cast<u8>(c) < ' ') c = ' ';
  return s;
}

// The window from the top record: one record a row, an end line with '+' in every blank
// of its first characters, rows behind the journal's end blank.
void draw(u32 top, u32 cursor, u32 total) {
  const u32 n = rows();
  u8 rec[EJ_RECORD_MAX];
  for (u32 row = 0; row < n; ++row) {
    std::string line;
    if (top + row < total && record(top + row, rec)) {
      line = text_of(rec);
      line.resize(std::min<std::size_t>(line.size(), CRT_LINE_CHARS));
      if (is_end(rec)) {
        line.resize(CRT_LINE_CHARS, ' ');
        std::replace(line.begin(), line.end(), ' ', '+');
      }
    }
    DisplayLine(row == cursor ? ROW_CURSOR : ROW_PLAIN, static_cast<int>(row), line.c_str());
  }
  WM_EJPosition.set(top);
  WM_CrtCursor.set(static_cast<u16>(cursor));
}

void print_message() {
  const std::string text(TmMessage(MSG_JOURNAL_COPY));
  if (text.find_first_not_of(' ') != std::string::npos) OutPutStr(text.c_str());
}

// The ticket under the cursor on the receipt: from the record behind the previous end line
// to its own end line (printed from its second character, behind the end mark).
void print_ticket(u32 at, u32 total) {
  if (Option(OPT_ONE_TICKET_COPY)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (Option(OPT_COPY_MANAGER) && CheckManager(STATUS_MANAGER) == 0) return;
  if (at >= total) return;
  u8 rec[EJ_RECORD_MAX];
  u32 first = at;
  while (first > 0 && record(first - 1, rec) && !is_end(rec)) --first;
  PrinterSelectionGuard keep;
  const u8 receipt = WM_ReceiptOn.get();
  PrinterSelection.set(PRN_RECEIPT);
  WM_ReceiptOn.set(static_cast<u8>(receipt | 1));
  print_message();
  for (u32 k = first; k < total && record(k, rec); ++k) {
    const bool end = is_end(rec);
    OutPutStr(text_of(rec, end ? 1 : 0).c_str());
    if (end) break;
  }
  print_message();
  WM_ReceiptOn.set(receipt);
}

}  // namespace

void CloseTextJournal() {
  if (WM_CrtMode.get() != CRT_TEXT_JOURNAL) return;
  WM_EJPosition.set(EJ_NO_POSITION);
  WM_CrtMode.set(CRT_SALE);
  CrtClear(0);
}

int TextJournal(u16 key) {
  const u32 total = EJournalCount();
  if (total == 0) return 0;
  const bool open = WM_CrtMode.get() == CRT_TEXT_JOURNAL && WM_EJPosition.get() < total;
  // Opening sets the window's rows.
  if (!open) {
    CrtClear(0);
    WM_CrtMode.set(CRT_TEXT_JOURNAL);
  }
  const u32 n = rows();
  u32 top = open ? WM_EJPosition.get() : (total > n ? total - n : 0);
  u32 cursor = open ? WM_CrtCursor.get() : std::min(total - top, n) - 1;
  if (WM_EntryLen.get() != 0) {
    u32 number = 0;
    if (TypedTicketNumber(number)) {
      top = std::min(FindTicket(number, total), total - 1);
      cursor = 0;
    }
  } else if (open) {
    switch (key) {
      case CODE_PAGE_UP:
        top = top > n ? top - n : 0;
        break;
      case CODE_UP:
        if (cursor > 0)
          --cursor;
        else if (top > 0)
          --top;
        break;
      case CODE_DOWN:
        if (cursor + 1 < n && top + cursor + 1 < total)
          ++cursor;
        else if (top + cursor + 1 < total)
          ++top;
        break;
      case CODE_SUBTOTAL:
      case CODE_NTX_SUBTOTAL:
        print_ticket(top + cursor, total);
        break;
      default:
        top = std::min(top + n, total - 1);
        break;
    }
  }
  cursor = std::min(cursor, total - top - 1);
  draw(top, cursor, total);
  return 1;
}
