// The NN Bluetooth handhelds: the base station's binary frames on the handheld port (see
// nn.h), the status poll that identifies the base, the answers to its table view, table list
// and table move requests, and its orders, which become events of the handheld order queue.
#include "app/handheld/nn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"
#include "app/output/screen.h"

u16 NN_Version = 0;
u8 NN_OEM_Id = 0;
u16 NN_Timer = 0;
u8 NN_StatusData[NN_STATUS_RECORD] = {};

namespace {

constexpr u16 NN_POLL_MS = 5000;             // status polls until the base is identified
constexpr u16 NN_POLL_IDENTIFIED_MS = 30000;  // and after
constexpr u16 NN_ACK_WAIT_MS = 16000;         // the wait for the base's answer to a frame
// The status request is always the same frame; its CRC is fixed.
constexpr u16 NN_STATUS_CRC = 0x7B48;
// The answer half of OM_Buf.
u8* const NN_Answer = OM_Buf + NN_FRAME_MAX;

// The kitchen ticket and the receipt of a handheld's order.
constexpr u16 NN_ORDER_PRINTERS = 0x25;
// The balance function a handheld's balance-function entry counts from (v + 3), and the
// bill's.
constexpr u32 BALF_OFFSET = 3, BALF_BILL = 4;
// The course heading counts back from 6; the void modes of items and covers.
constexpr u32 COURSE_TOP = 6, VOID_ITEMS = 3, VOID_COVERS = 2;
// Modifier status bit 2: the last modifier takes free text.
constexpr u16 MODI_FREE_TEXT = 0x0004;

// Table view answer: the verdict; payload the head (NN_VIEW_HEAD), then NN_ENTRY-byte
// entries.
constexpr u8 VIEW_FOUND = 'B', VIEW_REFUSED = 'L', VIEW_NOT_OPEN = 'E';
constexpr u32 VIEW_ITEMS = 99, VIEW_COURSE_MAX = 8, VIEW_COUNT_MAX = 99;
// Table list answer: NN_LIST_RECORD bytes per table, at most this many bytes.
constexpr u32 LIST_MAX = 1994;

int handheld_port() {
  return Param(P_HANDHELD_PORT);
}

void store(u8 type, u32 value) {
  HH_BufStore(type, value);
}


// The clerk `clerk` may see and move only his own tables: option 34 and no status bit 4.
bool own_tables_only(u16 clerk) {
  if (!Option(OPT_CHECK_CLERKS)) return false;
  const u16 kept = WM_ClerkNo.get(), status = WM_ClerkStatus.get();
  WM_ClerkNo.set(clerk);
  const bool manager = ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_MANAGER) != 0;
  WM_ClerkNo.set(kept);
  if (ReadClerk() == 0) WM_ClerkStatus.set(status);
  return !manager;
}

// The count of an item or covers entry: new - old, or old - new in void mode (stored first
// with `void_mode`, 0 for none). 0 when nothing is to be booked.
u32 entry_count(const NnEntry& entry, u32 void_mode) {
  const u32 now = entry.now, old = entry.old;
  if (old <= now) return now - old;
  if (void_mode == 0) return 0;
  store(HH_CORRECTION, void_mode);
  return old - now;
}

// Reads the quantity of the scratch record as a whole count of 1-99, else 1.
u8 whole_count(const Bcd& q) {
  const int decimals = q.b[0] & BCD_DECIMALS;
  u32 v = BcdDWord(q);
  for (int d = 0; d < decimals; ++d) {
    if (v % 10 != 0) return 1;
    v /= 10;
  }
  return BcdIsNegative(q) || v == 0 || v > VIEW_COUNT_MAX ? 1 : static_cast<u8>(v);
}

// Quantity times unit price, in the smallest unit (negative as two's complement).
u32 line_amount(const Bcd& q, const Bcd& price) {
  const int decimals = q.b[0] & BCD_DECIMALS;
  unsigned long long v = static_cast<unsigned long long>(BcdDWord(q)) * BcdDWord(price);
  for (int d = 0; d < decimals; ++d) v /= 10;
  const u32 amount = static_cast<u32>(v);
  return BcdIsNegative(q) != BcdIsNegative(price) ? 0u - amount : amount;
}

}  // namespace

u32 NN_Gather(u8 byte) {
  // The first half of OM_Buf: a frame may not reach into the answer half.
  return NN_GatherByte(OM_Buf, OM_RxCount, byte);
}

u32 NN_Rxd() {
  const int port = handheld_port();
  // A complete frame ends the gathering: the bytes behind it wait for the next poll.
  for (u16 c; (c = Read232(port, 0)) != NO_DATA;) {
    const u32 n = NN_Gather(static_cast<u8>(c));
    if (n != 0) return n;
  }
  return 0;
}

void NN_Txd(const u8* frame, u32 length) {
  const int port = handheld_port();
  for (u32 i = 0; i < length; ++i) Send232(port, frame[i]);
}

u16 NN_Transmit(const u8* frame, u32 length) {
  OM_Wait_ACK = 1;
  NN_Txd(frame, length);
  const u16 start = TimerRead();
  while (OM_Wait_ACK == 1 && TimerCheck(start) <= NN_ACK_WAIT_MS) {
    NN_Check(1, 0, handheld_port());
    CheckSpooler();
    CheckNetwork();
    if (OM_Wait_ACK == 1) Check232(handheld_port(), 20);
  }
  const u16 result = OM_Wait_ACK;
  if (result == 1) OM_Wait_ACK = 0;
  return result;
}

void NN_Ack(u8* frame) {
  NN_FrameCode.set(frame, NN_ACK);
}

void NN_Nak(u8* frame) {
  NN_FrameCode.set(frame, NN_NAK);
}

void NN_Check(int mode, int, int) {
  const u32 n = NN_Rxd();
  if (n == 0) {
    const u16 every = NN_OEM_Id == NN_IDENTIFIED ? NN_POLL_IDENTIFIED_MS : NN_POLL_MS;
    if (mode == 0 && TimerCheck(NN_Timer) > every) {
      NN_BeginFrame(NN_Answer, NN_STATUS);
      NN_FrameCheck.set(NN_Answer, NN_STATUS_CRC);
      NN_Txd(NN_Answer, NN_HEAD);
      NN_Timer = TimerRead();
    }
    return;
  }
  const u16 code = NN_FrameCode.get(OM_Buf);
  if (code == NN_NAK) {
    OM_Wait_ACK = 2;
    return;
  }
  if (code == NN_ACK) {
    OM_Wait_ACK = 0;
    if (NN_IsStatus(OM_Buf)) {
      std::memcpy(NN_StatusData, OM_Buf + NN_HEAD, sizeof NN_StatusData);
      NN_Version = NN_StatusVersion(NN_StatusData);
      NN_OEM_Id = NN_IDENTIFIED;
    }
    return;
  }
  // A request: answered at once.
  u8* a = NN_Answer;
  NN_BeginFrame(a, NN_ACK);
  u32 length = 0;
  const bool order = code == NN_ORDER || code == NN_DIRECT;
  // A kitchen printer's error is looked at again first: one that has gone (or whose printer
  // is no longer set up) does not refuse the orders.
  if (code == NN_ORDER) KpErrorCheck();
  bool refused = NN_OEM_Id != NN_IDENTIFIED || (code == NN_ORDER && WM_KpError.get() != 0);
  if (refused) {
    NN_Nak(a);
  } else if (code == NN_VIEW) {
    OM_Clerk = NN_FrameClerk.get(OM_Buf);
    length = NN_View(a, NN_FrameParam.get(OM_Buf));
  } else if (code == NN_TABLES) {
    length = NN_List(a, NN_FrameParam.get(OM_Buf));
  } else if (code == NN_MOVE) {
    length = NN_Move(a);
  }
  NN_Txd(a, NN_EndFrame(a, length));
  // An order is booked once per frame number; a refused one is not booked (the base sends it
  // again).
  const u16 number = NN_FrameNumber.get(OM_Buf);
  if (order && !refused && number != OM_ID_Ack) {
    OM_ID_Ack = number;
    NN_Order(code);
  }
}

namespace {

// The steps of an order, each storing its events into the handheld order queue.

// The order's clerk and table: false (nothing stored) for an order without entries or of a
// clerk the register does not have.
bool open_order(const NnOrder& order) {
  if (order.entries.empty()) return false;
  if (order.clerk == 0 || order.clerk > AM_ClerkCount.get()) return false;
  store(HH_CLERK, order.clerk);
  store(HH_TABLE, order.table);
  return true;
}

// An item (a direct sale's items have no void mode).
void book_item(const NnEntry& e, bool direct) {
  const u32 count = entry_count(e, direct ? 0 : VOID_ITEMS);
  if (count == 0 || e.number == 0) return;
  if (count != 1) store(HH_QUANTITY, count * 1000);
  store(HH_PLU, e.number);
}

void book_modifier(u16 number) {
  WM_ModiNo.set(number);
  if (number == 0 || ReadModi() == 0) return;
  if (CheckPluModifier(3) != 0)
    store(HH_PLU, WM_PluNo.get());
  else
    store(HH_MODIFIER, number);
}

// A text goes with the last modifier when that one takes free text.
void book_text(const std::string& text) {
  const u16 last = AM_ModiCount.get();
  WM_ModiNo.set(last);
  if (last == 0 || ReadModi() == 0 || (WM_ModiStatus.get() & MODI_FREE_TEXT) == 0) return;
  const u32 n = static_cast<u32>(text.size());
  if (n == 0) return;
  // Four characters an event from the end backwards, the last character lowest.
  for (u32 end = n; end > 0; end = end > 4 ? end - 4 : 0) {
    u32 word = 0;
    for (u32 k = 0; k < 4 && k < end; ++k) word |= u32{static_cast<u8>(text[end - 1 - k])} << (8 * k);
    store(HH_TEXT, word);
  }
  store(HH_MODIFIER, last);
}

void book_payment(u16 tender) {
  store(HH_TENDER, tender == 0 || tender > AM_TenderCount.get() ? 1 : tender);
}

}  // namespace

void NN_Order(u16 code) {
  const u32 payload = std::min<u32>(NN_FrameLength.get(OM_Buf), NN_PAYLOAD_MAX);
  NnOrder order;
  if (!NN_ReadOrder(OM_Buf + NN_HEAD, payload, order)) return;
  NN_BookOrder(order, code == NN_DIRECT);
}

void NN_BookOrder(const NnOrder& order, bool direct) {
  PrinterSelection.set(NN_ORDER_PRINTERS);
  if (!open_order(order)) return;
  if (direct) store(HH_SPLIT_START, 0);
  bool paid = false;
  u8 course = 0;
  for (const NnEntry& e : order.entries) {
    const bool counts = e.flag == 0 || e.old != 0;
    switch (e.type) {
      case NN_ENT_ITEM:
        if (!counts) break;
        if (!direct && e.course != course) {
          course = e.course;
          if (course < COURSE_TOP) store(HH_COURSE, COURSE_TOP - course);
        }
        book_item(e, direct);
        break;
      case NN_ENT_PAYMENT:
        book_payment(e.number);
        paid = true;
        break;
      case NN_ENT_COVERS:
        if (counts) {
          const u32 count = entry_count(e, VOID_COVERS);
          if (count != 0) store(HH_BALF8, count);
        }
        break;
      case NN_ENT_TEXT: {
        // The text's index is the number's low byte.
        const u8 index = static_cast<u8>(e.number);
        if (index < order.texts.size()) book_text(order.texts[index]);
        break;
      }
      case NN_ENT_MODIFIER:
        book_modifier(e.number);
        break;
      case NN_ENT_BALF:
        store(HH_BALF, e.number == 0 ? BALF_BILL : e.number + BALF_OFFSET);
        break;
      default:
        break;
    }
  }
  if (!paid) {
    if (direct)
      book_payment(0);
    else
      store(HH_FINISH, 0);
  }
  store(HH_CLERK, 0);
}

u32 NN_View(u8* answer, u16 table) {
  NN_FrameCode.set(answer, NN_VIEW_ANSWER);
  NN_FrameParam.set(answer, table);
  if (HH_CheckTable(0, table) != 0) {
    NN_FrameVerdict.set(answer, VIEW_REFUSED);
    return 0;
  }
  if (!LoadBalTot(TREC_TABLE, table) || !BalIsOpen()) {
    NN_FrameVerdict.set(answer, VIEW_NOT_OPEN);
    return 0;
  }
  NN_FrameVerdict.set(answer, VIEW_FOUND);
  u8* pay = answer + NN_HEAD;
  std::memset(pay, 0, NN_VIEW_HEAD);
  NN_ViewTable.set(pay, table);
  NN_ViewClerk.set(pay, static_cast<u8>(WM_BalClerk.get()));
  NN_ViewTotal.set(pay, BcdDWord(LoadBcd(WM_BalTotal)));
  const u16 selection = PrinterSelection.get();
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  PrinterSelection.set(0);
  WM_TicketBalKind.set(TREC_TABLE);
  WM_TicketBalNo.set(table);
  u32 count = 0;
  // Every entry of the answer is marked as one the register has (flag 1).
  const auto entry = [&](NnEntry e) {
    e.flag = 1;
    NN_WriteEntry(pay + NN_VIEW_HEAD + count++ * NN_ENTRY, e);
  };
  Bcd q, amount;
  if (BBufGetItem(BBUF_NTH_COVERS, 1) != 0) {
    GetTRec(&q, nullptr);
    entry(NnEntry{.type = NN_ENT_COVERS, .number = 1, .now = whole_count(q)});
  }
  const u16 course_key = Param(P_COURSE_NUMBER);
  if (course_key != 0 && BBufGetItem(BBUF_FIRST_OF_CODE, CODE_COURSE) != 0) {
    GetTRec(&q, nullptr);
    entry(NnEntry{.type = NN_ENT_ITEM,
                  .number = static_cast<u8>(course_key),
                  .now = static_cast<u8>(std::min<u32>(BcdDWord(q), VIEW_COURSE_MAX))});
  }
  u32 items = 0;
  for (u16 n = 1; n != 0 && items < VIEW_ITEMS; ++n) {
    if (BBufGetItem(BBUF_NTH_LISTED, n) == 0) break;
    const u16 code = WM_ScratchCode.get();
    u32 plu = 0;
    if (code > CODE_PLU_BASE) {
      plu = code - CODE_PLU_BASE;
    } else if (code > CODE_MODI_BASE && code <= CODE_MODI_LAST) {
      WM_ModiNo.set(static_cast<u16>(code - CODE_MODI_BASE));
      if (ReadModi() != 0 && CheckPluModifier(3) != 0) plu = WM_PluNo.get();
    }
    if (plu == 0 || plu > 0xFFFF) continue;
    // The record keeps the quantity and the unit price; the entry gives the line's amount.
    GetTRec(&q, &amount);
    entry(NnEntry{.type = NN_ENT_ITEM,
                  .number = static_cast<u16>(plu),
                  .now = whole_count(q),
                  .amount = line_amount(q, amount)});
    ++items;
  }
  NN_ViewEntries.set(pay, static_cast<u8>(count));
  WM_TicketBalKind.set(kind);
  WM_TicketBalNo.set(number);
  PrinterSelection.set(selection);
  return NN_VIEW_HEAD + count * NN_ENTRY;
}

u32 NN_List(u8* answer, u16 clerk) {
  NN_FrameCode.set(answer, NN_LIST_ANSWER);
  NN_FrameParam.set(answer, clerk);
  if (clerk > AM_ClerkCount.get()) return 0;
  const bool own = clerk != 0 && own_tables_only(clerk);
  u8* pay = answer + NN_HEAD;
  u32 length = 0;
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  const u16 tables = AM_TableCount.get();
  bool keeper_lost = false;
  for (u16 t = 1; t != 0 && t <= tables && length + NN_LIST_RECORD <= LIST_MAX; ++t) {
    if (!HH_LoadListedTable(t, keeper_lost)) continue;
    if (own && WM_BalClerk.get() != clerk) continue;
    u8* r = pay + length;
    std::memset(r, 0, NN_LIST_RECORD);
    NN_ListTable.set(r, t);
    NN_ListClerk.set(r, static_cast<u8>(WM_BalClerk.get()));
    const Bcd total = LoadBcd(WM_BalTotal);
    NN_ListTotal.set(r, BcdDWord(total) * (BcdIsNegative(total) ? -1u : 1u));
    NN_ListOpen.set(r, 1);
    WM_TicketBalKind.set(TREC_TABLE);
    WM_TicketBalNo.set(t);
    if (BBufGetItem(BBUF_NTH_COVERS, 1) != 0) {
      Bcd q;
      GetTRec(&q, nullptr);
      NN_ListCovers.set(r, static_cast<u8>(std::min<u32>(BcdDWord(q), 255)));
    }
    length += NN_LIST_RECORD;
  }
  WM_TicketBalKind.set(kind);
  WM_TicketBalNo.set(number);
  return length;
}

u32 NN_Move(u8* answer) {
  const NnMove move = NN_ReadMove(OM_Buf + NN_HEAD, NN_FrameLength.get(OM_Buf));
  const u16 clerk = move.clerk, from = move.from, to = move.to;
  u8 result = NN_MOVE_OK;
  const auto open_of = [](u16 t, u16* owner) {
    if (t == 0 || !LoadBalTot(TREC_TABLE, t) || !BalIsOpen()) return false;
    *owner = WM_BalClerk.get();
    return true;
  };
  u16 from_owner = 0, to_owner = 0;
  if (from != to) {
    const bool own = own_tables_only(clerk);
    if (!open_of(from, &from_owner))
      result = NN_MOVE_FREE_SOURCE;
    else if (own && from_owner != clerk)
      result = NN_MOVE_NOT_HIS;
    else if (own && open_of(to, &to_owner) && to_owner != clerk)
      result = NN_MOVE_DEST_NOT_HIS;
    else if (to == 0 || to > AM_TableCount.get())
      result = NN_MOVE_FREE_SOURCE;
    if (result == NN_MOVE_OK) {
      store(HH_CLERK, clerk);
      store(HH_TABLE, from);
      store(HH_TRANSFER, 0);
      store(HH_TABLE, to);
      store(HH_CLERK, 0);
    }
  }
  NN_FrameVerdict.set(answer, result);
  return 0;
}

// --- The service download -------------------------------------------------------------------

namespace {

constexpr u16 NN_DRAIN_MS = 100;
constexpr u32 NN_DRAIN_MAX = 4096;  // a base that keeps sending cannot hold the service
constexpr int NN_NAK_REPEATS = 3;
// The lists of the download: step, record size, type.
constexpr u16 PLU_VERSION_406 = 406;
constexpr u32 PLU_FRAME_BYTES = 512;
constexpr u32 DEPT_LAST = 99, PLU_LAST = 3000, CLERK_LAST = 50, TEND_LAST = 20,
              DISC_RECORDS = 3, MODI_LAST = 99, DOCU_FIRST = 5, COVER_RECORDS = 17;
// The step's label (TM label n) on the display, by download step 0-10 and command 1-4.
constexpr u8 F_Names[12] = {0, 18, 19, 21, 23, 26, 45, 35, 1, 30, 30, 65};
// The second option word of a document balance function: 1 or 3 in bits 0-3, 0 or 48 in
// bits 4-5.
constexpr u16 DOCU_KIND = 0x000F, DOCU_PRINT = 0x0030;
constexpr u16 CLERK_DOWNLOAD_FLAG = 0x0410;
constexpr u16 DB_RESET_PARAM = 100;
constexpr u8 DB_RESET_B38 = 39, DB_RESET_B39 = 3;
constexpr const char* COMMAND_NAMES[] = {"BT Info", "BT Visible", "BT InVisible",
                                         "DataBase Reset"};
constexpr u16 COMMAND_CODES[] = {NN_STATUS, NN_VISIBLE, NN_INVISIBLE, NN_DB_RESET};

// A record: number (u16), list, then the rest zero.
u8* new_record(std::vector<u8>& list, u32 size, u16 number, u8 type) {
  list.resize(list.size() + size, 0);
  u8* r = list.data() + list.size() - size;
  NN_RecNumber.set(r, number);
  NN_RecList.set(r, type);
  return r;
}
// A name into a record's name field (a NUL ends it).
template <class Name>
void put_name(const Name& field, u8* rec, const u8* name) {
  u8* at = field.ptr(rec);
  for (u32 i = 0; i < Name::size && name[i] != 0; ++i) at[i] = name[i];
}

}  // namespace

// Each builder gives the records of its list (the register's files as they are).
std::vector<u8> NN_Dept() {
  std::vector<u8> out;
  const u16 kept = WM_DeptNo.get();
  for (u32 d = 1; d <= DEPT_LAST && d <= AM_DeptCount.get(); ++d) {
    WM_DeptNo.set(static_cast<u16>(d));
    if (ReadDept() == 0) continue;
    put_name(NN_RecName, new_record(out, NN_DEPT_RECORD, static_cast<u16>(d), NN_LIST_DEPT),
             WM_DeptName.ptr());
  }
  WM_DeptNo.set(kept);
  return out;
}

std::vector<u8> NN_Plu() {
  std::vector<u8> out;
  const u32 size = NN_Version >= PLU_VERSION_406 ? NN_PLU_RECORD_406 : NN_PLU_RECORD;
  const u32 kept = WM_PluNo.get();
  const u32 last = std::min<u32>(PLU_LAST, AM_PluCount.get());
  const u32 prices = std::clamp<u32>(AM_PluPriceCount.get(), 1, WM_PLU_PRICES);
  // Department by department: the PLUs of each in number order.
  std::vector<std::pair<u16, u16>> plus;
  for (u32 n = 1; n <= last; ++n) {
    WM_PluNo.set(n);
    // A PLU of no department (a free record) is not sent.
    if (ReadPlu() != 0 && WM_PluDept.get() >= 1 && WM_PluDept.get() <= DEPT_LAST)
      plus.push_back({WM_PluDept.get(), static_cast<u16>(n)});
  }
  std::stable_sort(plus.begin(), plus.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [dept, n] : plus) {
    WM_PluNo.set(n);
    ReadPlu();
    u8* r = new_record(out, size, n, NN_LIST_PLU);
    put_name(NN_RecName, r, WM_PluName.ptr());
    NN_PluDept.set(r, dept);
    for (u32 level = 0; level < NN_PLU_PRICE_SLOTS; ++level)
      NN_PluPrices.set(r, level, static_cast<u16>(WM_PluPrice.get(level < prices ? level : 0)));
  }
  WM_PluNo.set(kept);
  return out;
}

std::vector<u8> NN_Clerk() {
  std::vector<u8> out;
  const u16 kept = WM_ClerkNo.get();
  for (u32 c = 1; c <= CLERK_LAST && c <= AM_ClerkCount.get(); ++c) {
    WM_ClerkNo.set(static_cast<u16>(c));
    if (ReadClerk() == 0) continue;
    u8* r = new_record(out, NN_CLERK_RECORD, static_cast<u16>(c), NN_LIST_CLERK);
    put_name(NN_RecName, r, WM_ClerkName.ptr());
    const u32 code = WM_ClerkSecret.get() != 0 ? WM_ClerkSecret.get() % 10000 : c;
    u8* digits = NN_ClerkSecret.ptr(r);
    for (u32 i = 0, d = 1000; i < NN_ClerkSecret.size; ++i, d /= 10)
      digits[i] = static_cast<u8>('0' + code / d % 10);
    NN_ClerkMayOrder.set(r, (WM_ClerkStatus.get() & CLERK_DOWNLOAD_FLAG) != 0 ? 1 : 0);
  }
  WM_ClerkNo.set(kept);
  ReadClerk();
  return out;
}

std::vector<u8> NN_Tend() {
  std::vector<u8> out;
  const u8 kept = WM_TenderNo.get();
  for (u32 t = 1; t <= TEND_LAST && t <= AM_TenderCount.get(); ++t) {
    WM_TenderNo.set(static_cast<u8>(t));
    if (ReadTender() == 0) continue;
    put_name(NN_TendName, new_record(out, NN_TEND_RECORD, static_cast<u16>(t), NN_LIST_TEND),
             WM_TenderName.ptr());
  }
  WM_TenderNo.set(kept);
  return out;
}

std::vector<u8> NN_Disc() {
  std::vector<u8> out;
  for (u32 d = 1; d <= DISC_RECORDS; ++d) new_record(out, NN_DISC_RECORD, static_cast<u16>(d), NN_LIST_DISC);
  return out;
}

std::vector<u8> NN_Condi() {
  return {};
}

std::vector<u8> NN_Modi() {
  std::vector<u8> out;
  const u16 kept = WM_ModiNo.get();
  const u32 kept_plu = WM_PluNo.get();
  for (u32 m = 1; m <= MODI_LAST && m <= AM_ModiCount.get(); ++m) {
    WM_ModiNo.set(static_cast<u16>(m));
    if (ReadModi() == 0) continue;
    u8* r = new_record(out, NN_MODI_RECORD, static_cast<u16>(m), NN_LIST_MODI);
    if (CheckPluModifier(3) != 0 && ReadPlu() != 0)
      put_name(NN_RecName, r, WM_PluName.ptr());
    else
      put_name(NN_RecName, r, WM_ModiName.ptr());
  }
  WM_ModiNo.set(kept);
  WM_PluNo.set(kept_plu);
  return out;
}

std::vector<u8> NN_Flag() {
  std::vector<u8> out;
  new_record(out, NN_FLAG_RECORD, 1, NN_LIST_FLAG);
  return out;
}

std::vector<u8> NN_Docu() {
  std::vector<u8> out;
  const u8 kept = WM_BalFNo.get();
  for (u32 b = DOCU_FIRST; b <= AM_BalFCount.get() && b <= 0xFF; ++b) {
    WM_BalFNo.set(static_cast<u8>(b));
    if (ReadBalF() == 0) continue;
    const u16 kind = WM_BalFType.get() & DOCU_KIND, print = WM_BalFType.get() & DOCU_PRINT;
    if ((kind != 1 && kind != 3) || (print != 0 && print != DOCU_PRINT)) continue;
    put_name(NN_DocuName, new_record(out, NN_DOCU_RECORD, static_cast<u16>(b), NN_LIST_DOCU),
             WM_BalFName.ptr());
  }
  WM_BalFNo.set(kept);
  ReadBalF();
  return out;
}

std::vector<u8> NN_Cover() {
  std::vector<u8> out;
  for (u32 c = 1; c <= COVER_RECORDS; ++c) {
    u8* r = new_record(out, NN_COVER_RECORD, 1, NN_LIST_COVER);
    const std::string name = "COVER#" + std::to_string(c);
    put_name(NN_RecName, r, reinterpret_cast<const u8*>(name.c_str()));
    NN_CoverShown.set(r, 1);
  }
  return out;
}

namespace {

u16 nn_frame_counter = 0;

// Sends one frame of the download, repeated on a NAK up to three times: true when the base
// acknowledged it.
bool download_frame(u16 code, u16 param, const u8* payload, u32 length, u8 b38 = 0,
                    u8 b39 = 0) {
  u8* f = NN_Answer;
  ++nn_frame_counter;
  NN_BeginFrame(f, code, nn_frame_counter);
  NN_FrameParam.set(f, param);
  NN_FrameParam2.set(f, b38);
  NN_FrameClerk.set(f, b39);
  if (length != 0) std::memcpy(f + NN_HEAD, payload, length);
  const u32 n = NN_EndFrame(f, length);
  for (int attempt = 0; attempt <= NN_NAK_REPEATS; ++attempt) {
    // The answer half may be overwritten by an answer to a request served meanwhile.
    u8 copy[NN_FRAME_MAX];
    std::memcpy(copy, f, n);
    const u16 result = NN_Transmit(copy, n);
    if (result == 0) return true;
    if (result == 1) return false;
    std::memcpy(f, copy, n);
  }
  return false;
}

void show_step(int step, u32 records) {
  const std::string text =
      std::string(TmLabel(F_Names[step])) + " " + std::to_string(records);
  POS_DisplayStr(0, text.c_str());
}

bool download() {
  using Builder = std::vector<u8> (*)();
  constexpr Builder BUILDERS[] = {NN_Dept, NN_Plu,  NN_Clerk, NN_Tend, NN_Disc,
                                  NN_Condi, NN_Modi, NN_Flag, NN_Docu, NN_Cover};
  constexpr u32 SIZES[] = {NN_DEPT_RECORD, 0, NN_CLERK_RECORD, NN_TEND_RECORD, NN_DISC_RECORD,
                           NN_DISC_RECORD, NN_MODI_RECORD, NN_FLAG_RECORD, NN_DOCU_RECORD, NN_COVER_RECORD};
  for (int step = 1; step <= 10; ++step) {
    const std::vector<u8> list = BUILDERS[step - 1]();
    const u32 size = step == 2 ? (NN_Version >= PLU_VERSION_406 ? NN_PLU_RECORD_406 : NN_PLU_RECORD)
                               : SIZES[step - 1];
    const u32 per_frame = step == 2 ? PLU_FRAME_BYTES / size : NN_PAYLOAD_MAX / size;
    const u32 records = static_cast<u32>(list.size()) / size;
    show_step(step, 0);
    for (u32 at = 0; at < records; at += per_frame) {
      const u32 n = std::min(per_frame, records - at);
      if (!download_frame(NN_LIST_DATA, static_cast<u16>(nn_frame_counter + 1),
                          list.data() + at * size, n * size))
        return false;
      show_step(step, at + n);
    }
  }
  return true;
}

}  // namespace

void NN_Info() {
  const u8* status = NN_StatusData;
  const u8* text = NN_StatusFirmware.ptr(status);
  std::string firmware = "Firmware   :";
  for (u32 i = 0; i < NN_StatusFirmware.size; ++i)
    firmware += text[i] >= ' ' && text[i] < 127 ? static_cast<char>(text[i]) : ' ';
  const u8* address = NN_StatusAddress.ptr(status);
  const u8* bt = NN_StatusBtFirmware.ptr(status);
  char line[64];
  std::snprintf(line, sizeof line, "BTAddr: %02X%02X%02X%02X%02X%02X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  OutPutStr(firmware.c_str());
  OutPutStr(line);
  std::snprintf(line, sizeof line, "BT Firmware:%02X%02X", bt[0], bt[1]);
  OutPutStr(line);
  std::snprintf(line, sizeof line, "OEM ID :%u", unsigned{NN_StatusOemId.get(status)});
  OutPutStr(line);
}

void NN_Init(int) {
  int command = 0;
  if (WM_MultiplyCount.get() >= 2) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (WM_MultiplyCount.get() == 1) {
    const u32 n = BcdDWord(WM_Factors.get(0));
    if (n < 1 || n > 4) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
    }
    command = static_cast<int>(n);
  } else if (NN_OEM_Id != NN_IDENTIFIED) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const int port = handheld_port();
  if (port == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  InitSerialPort(port, Param(P_COM_PORT + port), 0);
  DrainPort(port, NN_DRAIN_MS, NN_DRAIN_MAX);
  OM_RxCount = 0;
  nn_frame_counter = 0;
  // Step 0: the command (the download starts with the database reset).
  const int c = command == 0 ? 4 : command;
  show_step(command == 0 ? 0 : 7 + command, 0);
  OutPutStr(COMMAND_NAMES[c - 1]);
  const bool reset = COMMAND_CODES[c - 1] == NN_DB_RESET;
  bool ok = download_frame(COMMAND_CODES[c - 1], reset ? DB_RESET_PARAM : 0, nullptr, 0,
                           reset ? DB_RESET_B38 : 0, reset ? DB_RESET_B39 : 0);
  if (ok && c == 1) NN_Info();
  if (ok && command == 0) ok = download();
  if (ok) {
    OutPutStr(std::string(TmMessage(PROMPT_FINISHED - 1)).c_str());
  } else {
    PrinterSelection.set(5);
    OutPutStr(std::string(TmError(ERR_COMM_TIMEOUT)).c_str());
  }
  TicketInfo(0x20);
  ClearEntry();
  WM_MultiplyCount.set(0);
}
