// OM order processing: the order requests of the OM handhelds become events of the handheld
// order queue (the sale runs later from the queue), and their table requests are answered
// with the open tables, a table's subtotal or its items.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"

u16 OM_Table = 0;

namespace {

// The operator's clerk context while a handheld's clerk is signed on.
u16 OM_s_clerk = 0, OM_s_clerktype = 0, OM_s_salper = 0;
u8 OM_s_level = 0;

constexpr u8 ACK_BYTE = 0x06;
// The balance function of a bill that names none.
constexpr u32 BILL_FUNCTION = 4;
constexpr u32 OM_NO_LEVEL = 255;
constexpr u32 OM_NO_CATEGORY = 255;
constexpr u32 OM_LAST_CATEGORY = 20;
constexpr int OM_COOK_NAME = 24;
constexpr int OM_REQ_NAME = 20;
// Clerk status bits that give the kind offset of the clerk word.
constexpr u16 CLERK_KIND_20000 = 0x0400, CLERK_KIND_30000 = 0x0010, CLERK_KIND_10000 = 0x2000;
// Modifier status: the bits a handheld's modifier may carry; bit 0 a modifier of an item
// line; bit 2 the last modifier takes free text.
constexpr u16 MODI_HH_BITS = 0x0701, MODI_ITEM_LINE = 0x0001, MODI_FREE_TEXT = 0x0004;
// Table requests.
enum Request { REQ_NONE = 0, REQ_SUBTOTAL = 1, REQ_TABLECONT = 2, REQ_PRINTSUBT = 3 };
constexpr std::string_view TABLE_REQ[] = {"SUBTOTAL", "TABLECONT", "PRINTSUBT"};
// Order steps of OM_ProcessFunction.
enum Function { F_TABLE = 1, F_FINISH, F_TENDER, F_SPLIT, F_TRANSFER, F_BALF, F_PERSONS };
// Kinds of OM_Order and OM_ProcessPlu.
constexpr int K_ORDER = 0, K_VOID = 1, K_SPLIT = 2, K_MODIFIER = 1000;

// A span of the received message.
struct Span {
  const u8* begin;
  const u8* end;
  u32 size() const { return static_cast<u32>(end - begin); }
};

// Position just behind "<name>" in span s, null when absent.
const u8* find_tag(Span s, std::string_view name) {
  const u32 at = OM_CheckField(std::string(name).c_str(), s.begin, s.size());
  return at == 0 ? nullptr : s.begin + at;
}
// The start of "</name>" from p on, s.end when absent.
const u8* find_close(const u8* p, const u8* end, std::string_view name) {
  const std::string tag = "</" + std::string(name) + ">";
  const auto it = std::search(p, end, tag.begin(), tag.end());
  return it;
}
// The content of element `name` in s (to its closing tag, or the end), empty when absent.
Span element(Span s, std::string_view name) {
  const u8* p = find_tag(s, name);
  if (p == nullptr) return {s.end, s.end};
  return {p, find_close(p, s.end, name)};
}
// The number at the start of span s (NUL or any tag ends it).
u32 number_at(Span s) {
  if (s.begin >= s.end) return 0;
  char digits[48] = {};
  const u32 n = std::min<u32>(s.size(), sizeof digits - 1);
  std::memcpy(digits, s.begin, n);
  return OM_ReadLong(reinterpret_cast<const u8*>(digits));
}
// The number of element `name` in s, `fallback` when absent.
u32 value_of(Span s, std::string_view name, u32 fallback) {
  const u8* p = find_tag(s, name);
  return p == nullptr ? fallback : number_at({p, s.end});
}

// One element of an order block: its name and its content.
struct Block {
  std::string_view name;
  Span body;
  const u8* next;  // behind its closing tag
};
// The next element of s from p on; false at the end. Only the item elements have content
// that the order walks; other tags are stepped over.
bool next_block(const u8*& p, const u8* end, Block& b) {
  while (p < end) {
    const u8* open = std::find(p, end, '<');
    if (open == end) break;
    const u8* close = std::find(open, end, '>');
    if (close == end) break;
    const std::string_view name(reinterpret_cast<const char*>(open + 1),
                                static_cast<std::size_t>(close - open - 1));
    p = close + 1;
    if (name == "PLU" || name == "CPLU" || name == "PAUSE" || name == "CONTINUE") {
      const u8* stop = find_close(p, end, name);
      b = {name, {p, stop}, stop == end ? end : stop + name.size() + 3};
      p = b.next;
      return true;
    }
  }
  p = end;
  return false;
}

void store(u8 type, u32 value) {
  HH_BufStore(type, value);
}

// The events of one step of a request; always 0.
int OM_ProcessFunction(int function, Span text, u32 value) {
  switch (function) {
    case F_TABLE:
      store(HH_TABLE, text.begin != nullptr ? number_at(text) : value);
      break;
    case F_FINISH:
      store(HH_FINISH, 0);
      break;
    case F_TENDER:
      if (text.begin != nullptr) store(HH_NUMBER, number_at(text));
      store(HH_TENDER, value == 0 ? 1 : value);
      break;
    case F_SPLIT:
      store(HH_SPLIT_START, 0);
      break;
    case F_TRANSFER:
      store(HH_TRANSFER, 0);
      break;
    case F_BALF:
      store(HH_BALF, value == 0 ? 4 : value);
      break;
    case F_PERSONS:
      store(HH_BALF8, number_at(text));
      break;
    default:
      break;
  }
  return 0;
}
void table_step(u32 table) {
  OM_ProcessFunction(F_TABLE, {nullptr, nullptr}, table);
}

// A PAUSE (type 20) or CONTINUE (type 21) block: its ";"-separated fields.
void OM_PauseStore(u8 type, Span text) {
  u32 f[OM_MARK_FIELDS] = {};
  u32 i = 0;
  const u8* p = text.begin;
  while (i < OM_MARK_FIELDS && p < text.end && *p != '<') {
    const u8* stop = std::find_if(p, text.end, [](u8 c) { return c == ';' || c == '<'; });
    f[i++] = number_at({p, stop});
    p = stop;
    if (p < text.end && *p == ';')
      ++p;
    else
      break;
  }
  // The PLU in the low half, the course or the position in the high half.
  const auto pair = [](u32 low, u32 high) { return low + high * 65536u; };
  u32 value = 0;
  if (type == HH_COURSE_ITEM) {
    value = pair(f[OM_CONTINUE_PLU], f[OM_CONTINUE_COURSE]);
  } else {
    const u32 next = f[OM_PAUSE_NEXT_A] == f[OM_PAUSE_NEXT_B] ? 1 : 0;
    value = pair(f[OM_PAUSE_PLU], f[OM_PAUSE_POSITION] + next);
  }
  if (value != 0) store(type, value);
}

// One cooking instruction: a modifier by its name, or free text on the last modifier when
// that one takes text.
void OM_ProcessModifier(Span text) {
  char name[OM_COOK_NAME + 1] = {};
  const int n = OM_ReadStr(name, text.begin, std::min<int>(OM_COOK_NAME + 1, text.size() + 1));
  if (n == 0) return;
  const u16 found = OM_CheckModifier(0, name, n);
  if (found != 0) {
    store(HH_MODIFIER, found);
    return;
  }
  const u16 last = AM_ModiCount.get();
  WM_ModiNo.set(last);
  if (last == 0 || ReadModi() == 0 || (WM_ModiStatus.get() & MODI_FREE_TEXT) == 0) return;
  // Four characters an event from the end backwards, the last character in the lowest byte.
  for (int end = n; end > 0; end -= 4) {
    u32 v = 0;
    for (int k = 0; k < 4 && end - 1 - k >= 0; ++k)
      v |= static_cast<u32>(static_cast<u8>(name[end - 1 - k])) << (8 * k);
    store(HH_TEXT, v);
  }
  store(HH_MODIFIER, last);
}

// One item block: kind 0 an item, 1 a void, 2 a split, K_MODIFIER + kind a modifier line of
// the item before it; `multiple` the repeat count of the item (0 none).
void OM_ProcessPlu(int kind, Span block, u32 multiple) {
  if (kind == K_VOID || kind == K_SPLIT) {
    const u32 pid = value_of(block, "PID", 0);
    if (pid == 0) return;
    const u32 mul = value_of(block, "MUL", 0);
    // A void or split takes the quantity it names, one piece included; without one, the item.
    if (mul != 0) store(HH_QUANTITY, mul);
    store(kind == K_VOID ? HH_VOID_ITEM : HH_SPLIT_ITEM, pid);
    return;
  }
  const u32 number = number_at(block);
  const bool modifier_line = kind >= K_MODIFIER;
  if (number == 0 && !modifier_line) return;
  u32 mul = value_of(block, "MUL", 0);
  const bool repeat = Option(OPT_CONDIMENT_ERROR_KEEPS_KEY);
  if (multiple != 0 && !modifier_line && repeat) mul = 0;
  if (multiple != 0 && modifier_line && !repeat) mul = mul * multiple;
  if (mul != 0 && mul != 1000) store(HH_QUANTITY, mul);
  const u8* price = find_tag(block, "PRIC");
  if (price != nullptr) store(HH_PRICE, number_at({price, block.end}));
  if (AM_LevelCount.get() != 0 && AM_PluPriceCount.get() != 0) {
    const u32 level = value_of(block, "PLEV", OM_NO_LEVEL);
    if (level != OM_NO_LEVEL) store(HH_LEVEL, level);
  }
  u16 modifier = 0;
  if (modifier_line) {
    char name[OM_COOK_NAME + 1] = {};
    const int n = OM_ReadStr(name, block.begin, std::min<int>(sizeof name, block.size() + 1));
    modifier = OM_CheckModifier(1, name, n);
  }
  if (modifier != 0)
    store(HH_MODIFIER, modifier);
  else if (number != 0)
    store(HH_PLU, number);
  else
    return;
  if (AM_ModiCount.get() == 0) return;
  for (Span rest = block; rest.begin < rest.end;) {
    const u8* cook = find_tag(rest, "COOK");
    if (cook == nullptr) break;
    const u8* stop = find_close(cook, rest.end, "COOK");
    OM_ProcessModifier({cook, stop});
    rest.begin = stop;
  }
}

// The category of an item block: 0 for none (0 or 255).
u32 category_of(Span block) {
  const u32 cat = value_of(block, "CAT", 0);
  return cat == OM_NO_CATEGORY || cat > OM_LAST_CATEGORY ? 0 : cat;
}

// Runs the item block `b` with the pauses and modifier lines behind it (from p on).
void order_item(int kind, const Block& b, const u8*& p, const u8* end) {
  if (b.name == "CONTINUE") {
    OM_PauseStore(HH_COURSE_ITEM, b.body);
    return;
  }
  // The modifier lines and pauses that belong to the item.
  const u8* after = p;
  bool has_modifiers = find_tag(b.body, "COOK") != nullptr;
  {
    const u8* q = p;
    Block m;
    while (next_block(q, end, m) && (m.name == "CPLU" || m.name == "PAUSE")) {
      if (m.name == "CPLU") has_modifiers = true;
      after = q;
    }
  }
  u32 multiple = 0;
  const u32 mul = value_of(b.body, "MUL", 0);
  if (kind == K_ORDER && has_modifiers && mul >= 2000 && mul % 1000 == 0) multiple = mul / 1000;
  const u32 times = multiple != 0 && Option(OPT_CONDIMENT_ERROR_KEEPS_KEY) ? multiple : 1;
  for (u32 t = 0; t < times; ++t) {
    OM_ProcessPlu(kind, b.body, multiple);
    if (kind != K_ORDER) continue;
    const u8* q = p;
    Block m;
    while (q < after && next_block(q, end, m)) {
      if (m.name == "PAUSE")
        OM_PauseStore(HH_PAUSE, m.body);
      else
        OM_ProcessPlu(kind + K_MODIFIER, m.body, multiple);
    }
  }
  p = after;
}

// The item blocks of one order block: kind 0 an order (by category), 1 voids, 2 splits.
void OM_Order(int kind, Span text) {
  u32 category = 0;
  for (;;) {
    u32 skipped = 0;
    const u8* p = text.begin;
    Block b;
    while (next_block(p, text.end, b)) {
      if (b.name != "PLU" && b.name != "CONTINUE") continue;
      if (kind == K_ORDER) {
        const u32 cat = b.name == "PLU" ? category_of(b.body) : 0;
        if (cat != category) {
          if (cat > category && (skipped == 0 || cat < skipped)) skipped = cat;
          continue;
        }
      }
      order_item(kind, b, p, text.end);
    }
    if (kind != K_ORDER || skipped == 0) break;
    store(HH_COURSE, OM_LAST_CATEGORY + 1 - skipped);
    category = skipped;
  }
}

// The request names: 1-3, 0 for none.
int OM_CheckRequest(Span text) {
  char name[OM_REQ_NAME + 1] = {};
  int n = 0;
  const u8* p = text.begin;
  while (p < text.end && *p == ' ') ++p;
  while (n < OM_REQ_NAME && p + n < text.end && p[n] != '/' && p[n] != ' ' && p[n] != '<' &&
         p[n] != 0) {
    name[n] = static_cast<char>(p[n]);
    ++n;
  }
  for (int i = 0; i < 3; ++i)
    if (std::string_view(name, n) == TABLE_REQ[i]) return i + 1;
  return REQ_NONE;
}

// A quantity as thousandths (3 decimals as they are, fewer scaled), 0 becomes 1000.
u32 thousandths(const Bcd& q) {
  const int decimals = q.b[0] & BCD_DECIMALS;
  u32 v = BcdDWord(q);
  for (int d = decimals; d < 3; ++d) v *= 10;
  for (int d = 3; d < decimals; ++d) v /= 10;
  return v == 0 ? 1000 : v;
}

void write_signed(const Bcd& amount, u32 value) {
  if (BcdIsNegative(amount)) OM_String("-");
  OM_WriteLong(value);
}

void OM_GetBalance() {
  OM_String("<SUBTOTAL>");
  const Bcd total = LoadBcd(WM_BalTotal);
  write_signed(total, BcdDWord(total));
  OM_String("</SUBTOTAL>");
}

void OM_GetTableItems() {
  const u16 selection = PrinterSelection.get();
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  PrinterSelection.set(0);
  WM_TicketBalKind.set(TREC_TABLE);
  WM_TicketBalNo.set(OM_Table);
  bool items = true;
  if (Option(OPT_SEAT_PAID_KEPT)) items = LoadBalTot(TREC_TABLE, OM_Table) && BalIsOpen();
  bool plu_open = false;
  u32 last_plu = 0;
  for (u16 n = 1; items && n != 0; ++n) {
    const int slot = BBufGetItem(8, n);
    if (slot == 0) break;
    const u16 code = WM_ScratchCode.get();
    Bcd q;
    GetTRec1(&q, nullptr, nullptr);
    if (code > CODE_PLU_BASE) {
      if (plu_open) OM_String("</PLU>");
      last_plu = code - CODE_PLU_BASE;
      OM_String("<PLU>");
      OM_WriteLong(last_plu);
      OM_String("<PID>");
      OM_WriteLong(static_cast<u32>(slot));
      OM_String("</PID><MUL>");
      write_signed(q, thousandths(q));
      OM_String("</MUL>");
      plu_open = true;
    } else if (code > CODE_MODI_BASE && code <= CODE_MODI_LAST) {
      WM_ModiNo.set(static_cast<u16>(code - CODE_MODI_BASE));
      if (ReadModi() == 0 || CheckPluModifier(3) == 0) continue;
      OM_String("<CPLU>");
      OM_WriteLong(WM_PluNo.get());
      OM_String("<MUL>");
      write_signed(q, thousandths(q));
      OM_String("</MUL></CPLU>");
    } else if (code == CODE_PAUSE && plu_open && Option(OPT_HH_COURSE_PAUSES)) {
      const u8* rec = WM_ScratchRecord.ptr();
      const u16 list = TRec_PauseTable.get(rec);
      if (list == 0 || TRec_PauseCount.get(rec) != 1) continue;
      OM_String("<PAUSE>");
      OM_WriteLong(static_cast<u32>(slot));
      OM_String(";1;");
      OM_WriteLong(last_plu);
      OM_String(";");
      OM_WriteLong(static_cast<u32>(OM_PausePos(0, last_plu, list)));
      OM_String(";0;1000;0;</PAUSE>");
    }
  }
  if (plu_open) OM_String("</PLU>");
  WM_TicketBalKind.set(kind);
  WM_TicketBalNo.set(number);
  PrinterSelection.set(selection);
}

// The register is busy for a transfer or split: a sale is open or events wait.
bool busy() {
  return WM_TransState.get() != 0 || HH_Read != HH_Write;
}

// Checks the table of a request; a failure is refused. True when it passed.
bool table_ok(int mode, u32 table) {
  const u16 error = HH_CheckTable(mode, table);
  if (error == 0) return true;
  OM_Answer(1, error);
  return false;
}

// ORDER, VOID and PERSONS blocks in the order they came.
void run_orders(Span text) {
  table_step(OM_Table);
  OM_Answer(1, 0);
  int last = -1;  // 0 order or persons, 1 void
  const u8* p = text.begin;
  while (p < text.end) {
    const u8* open = std::find(p, text.end, '<');
    if (open == text.end) break;
    const u8* close = std::find(open, text.end, '>');
    if (close == text.end) break;
    const std::string_view name(reinterpret_cast<const char*>(open + 1),
                                static_cast<std::size_t>(close - open - 1));
    p = close + 1;
    if (name != "ORDER" && name != "VOID" && name != "PERSONS") continue;
    const u8* stop = find_close(p, text.end, name);
    const int group = name == "VOID" ? 1 : 0;
    if (last != -1 && group != last) {
      OM_ProcessFunction(F_FINISH, {nullptr, nullptr}, 0);
      table_step(OM_Table);
    }
    last = group;
    if (name == "PERSONS")
      OM_ProcessFunction(F_PERSONS, {p, stop}, 0);
    else
      OM_Order(group == 1 ? K_VOID : K_ORDER, {p, stop});
    p = stop == text.end ? stop : stop + name.size() + 3;
  }
  OM_ProcessFunction(F_FINISH, {nullptr, nullptr}, 0);
}

// The balance function a bill of the handheld prints with: the one the request names (4
// when none) when a bill can be printed with it, else the first one that can; 0 when none
// can. (An opening function would end the table before its payment.)
u32 bill_function(u32 named) {
  const u8 kept = WM_BalFNo.get();
  u32 chosen = OM_BillFunction(named) ? named : 0;
  const u32 count = std::min<u32>(AM_BalFCount.get(), 0xFF);
  for (u32 n = 1; chosen == 0 && n <= count; ++n)
    if (OM_BillFunction(n)) chosen = n;
  WM_BalFNo.set(kept);
  ReadBalF();
  return chosen;
}

// BILL, GRC or PRINTSUBT: the table is called up with a balance function, then paid or
// finished.
void run_bill(Span text, bool bill, u32 function) {
  table_step(OM_Table);
  OM_ProcessFunction(F_BALF, {nullptr, nullptr}, function);
  if (!bill) {
    OM_ProcessFunction(F_FINISH, {nullptr, nullptr}, 0);
    return;
  }
  struct Payment {
    u32 tender;
    const u8* amount;  // behind "<PRIC>", null without one
    const u8* end;
  };
  Payment pay[16];
  int count = 0;
  for (Span rest = text; count < 16;) {
    const u8* at = find_tag(rest, "BILL");
    if (at == nullptr) break;
    const u8* next = find_tag({at, rest.end}, "BILL");
    const u8* stop = next == nullptr ? rest.end : next - 6;
    pay[count++] = {number_at({at, stop}), find_tag({at, stop}, "PRIC"), stop};
    rest.begin = stop;
    if (next == nullptr) break;
  }
  for (int i = 0; i < count; ++i) {
    const Payment& m = pay[i];
    const u32 tender = m.tender == 0 ? 1 : m.tender;
    const bool rest_of_bill =
        m.amount == nullptr || (count == 1 && number_at({m.amount, m.end}) == 0);
    if (rest_of_bill) {
      OM_ProcessFunction(F_TENDER, {nullptr, nullptr}, tender);
      break;
    }
    OM_ProcessFunction(F_TENDER, {m.amount, m.end}, tender);
  }
}

}  // namespace

int OM_CheckRegi(int mode) {
  if (mode != 1) {
    store(HH_CLERK, 0);
    return 0;
  }
  CheckPrinters(0, 120);
  KpErrorCheck();
  if (WM_KpError.get() == 0 && (WM_PaperProblem.get() & 0x78) == 0) {
    store(HH_CLERK, OM_Clerk);
    return 0;
  }
  OM_Answer(2, HH_PRINTERS_HOLD);
  return 1;
}

void OM_SetClerk(int mode) {
  if (mode == 0) {
    OM_s_clerk = WM_ClerkNo.get();
    OM_s_clerktype = WM_ClerkSigned.get();
    OM_s_salper = WM_SalPerNo.get();
    OM_s_level = WM_PriceLevel.get();
    WM_ClerkNo.set(OM_Clerk);
    ReadClerk();
    const u16 status = WM_ClerkStatus.get();
    const u16 offset = (status & CLERK_KIND_20000)   ? HH_CLERK_SIGNED_OFFSET
                       : (status & CLERK_KIND_30000) ? 30000
                       : (status & CLERK_KIND_10000) ? 10000
                                                     : 0;
    WM_ClerkSigned.set(static_cast<u16>(OM_Clerk + offset));
    return;
  }
  UseClerkSalPer(OM_s_clerk, OM_s_salper);
  WM_ClerkNo.set(OM_s_clerk);
  ReadClerk();
  WM_ClerkSigned.set(OM_s_clerktype);
  WM_PriceLevel.set(OM_s_level);
}

int OM_PausePos(int mode, u32 plu, u32 position) {
  WM_PluNo.set(plu);
  if (plu == 0 || ReadPlu() == 0) return static_cast<int>(position);
  const u32 mask = WM_PluCondi.get();
  const u32 lists = std::min<u32>(32, AM_CondiCount.get());
  if (mode == 1) {
    u32 seen = 0;
    for (u32 k = 1; k <= lists; ++k) {
      if ((mask & (1u << (k - 1))) == 0) continue;
      if (position == 0) return static_cast<int>(k);
      if (++seen == position) return static_cast<int>(k + 1);
    }
    return 0;
  }
  int count = 0;
  for (u32 k = 1; k <= std::min(lists, position); ++k)
    if ((mask & (1u << (k - 1))) != 0) ++count;
  return count > 0 ? count - 1 : 0;
}

u16 OM_CheckModifier(int mode, const char* name, int length) {
  const u16 kept = WM_ModiNo.get();
  const u16 count = AM_ModiCount.get();
  const u32 width = std::min<u32>(AM_ModiNameLen.get(), WM_ModiName.size);
  u16 found = 0;
  for (u16 i = 1; i <= count && found == 0; ++i) {
    WM_ModiNo.set(i);
    if (ReadModi() == 0) continue;
    u16 status = WM_ModiStatus.get();
    if (Option(OPT_MODI_NIBBLE)) status = static_cast<u16>((status & 0xFF00) | (status & 0x0F));
    if ((status & ~MODI_HH_BITS) != 0) continue;
    if (((status & MODI_ITEM_LINE) != 0) != (mode == 1)) continue;
    std::string_view text(reinterpret_cast<const char*>(WM_ModiName.ptr()), width);
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (static_cast<int>(text.size()) == length && std::memcmp(text.data(), name, length) == 0)
      found = i;
  }
  WM_ModiNo.set(kept);
  if (kept != 0) ReadModi();
  return found;
}

void OM_Request(const u8* text, u32 length) {
  Send232(Param(P_HANDHELD_PORT), ACK_BYTE);
  const int request = OM_CheckRequest({text, text + length});
  if (request == REQ_NONE) {
    OM_Answer(1, ERR_INVALID_FUNCTION);
    return;
  }
  if (!table_ok(request, OM_Table)) return;
  OM_Answer(1, 0);
  OM_Start();
  OM_String("<CLERK>");
  OM_WriteLong(OM_Clerk);
  OM_String("<TABLE>");
  OM_WriteLong(OM_Table);
  if (request == REQ_TABLECONT)
    OM_GetTableItems();
  else
    OM_GetBalance();
  OM_String("</TABLE></CLERK>");
  OM_End();
  OM_Transmit();
}

void OM_TableList(const u8* text, u32 length) {
  const Span s{text, text + length};
  const u32 clerk = value_of(s, "CLERK", 0);
  OM_Answer(0, 0);
  bool all = clerk == 0;
  if (!all && Option(OPT_CHECK_CLERKS)) {
    const u16 kept = WM_ClerkNo.get();
    WM_ClerkNo.set(static_cast<u16>(clerk));
    all = clerk <= 0xFFFF && ReadClerk() != 0 && (WM_ClerkStatus.get() & HH_CLERK_TAKES_OVER) != 0;
    WM_ClerkNo.set(kept);
    ReadClerk();
  }
  OM_Start();
  OM_String("<OPENTABLES><CLERK>");
  OM_WriteLong(clerk);
  OM_String("<TABLE>");
  const u16 tables = AM_TableCount.get();
  bool keeper_lost = false;
  for (u16 t = 1; t != 0 && t <= tables; ++t) {
    if (!HH_LoadListedTable(t, keeper_lost)) continue;
    if (!all && WM_BalClerk.get() != clerk) continue;
    OM_WriteLong(t);
    OM_String(";");
  }
  OM_String("</TABLE></CLERK></OPENTABLES>");
  OM_End();
  OM_Transmit();
}

void OM_Transaction(const u8* text, u32 length) {
  const Span s{text, text + length};
  OM_Clerk = 0;
  const u32 clerk = number_at(s);
  // A request of a clerk the register does not have books nothing.
  if (clerk == 0 || clerk > AM_ClerkCount.get()) {
    OM_Answer(1, ERR_WRONG_CLERK);
    return;
  }
  OM_Clerk = static_cast<u16>(clerk);
  const bool repeated = OM_ID_Ack == OM_Last_ID;
  const u8* table_at = find_tag(s, "TABLE");
  if (table_at == nullptr) {
    const Span transfer = element(s, "TRANSFER");
    const u8* source = find_tag(transfer, "SOURCE");
    const u8* dest = find_tag(transfer, "DEST");
    if (source == nullptr || dest == nullptr || repeated) {
      OM_Answer(0, 0);
      return;
    }
    const u32 from = number_at({source, transfer.end}), to = number_at({dest, transfer.end});
    if (!table_ok(0, to)) return;
    if (busy()) {
      OM_Answer(1, ERR_SYSTEM_BUSY);
      return;
    }
    if (OM_CheckRegi(1) != 0) return;
    table_step(from);
    OM_ProcessFunction(F_TRANSFER, {nullptr, nullptr}, 0);
    table_step(to);
    OM_Answer(1, 0);
    OM_CheckRegi(0);
    return;
  }
  const Span table{table_at, s.end};
  const u32 number = number_at(table);
  OM_Table = static_cast<u16>(std::min<u32>(number, 0xFFFF));
  const u8* request_at = find_tag(table, "REQUEST");
  const int request = request_at == nullptr ? REQ_NONE : OM_CheckRequest({request_at, s.end});
  if (request_at != nullptr && request != REQ_PRINTSUBT) {
    OM_SetClerk(0);
    OM_Request(request_at, static_cast<u32>(s.end - request_at));
    OM_SetClerk(1);
    return;
  }
  if (repeated) {
    OM_Answer(0, 0);
    return;
  }
  if (number == 0 || number > 0xFFFF) {
    OM_Answer(1, ERR_INVALID_BALANCE);
    return;
  }
  if (find_tag(table, "ORDER") || find_tag(table, "VOID") || find_tag(table, "PERSONS")) {
    if (!table_ok(0, number) || OM_CheckRegi(1) != 0) return;
    run_orders(table);
    OM_CheckRegi(0);
    return;
  }
  const Span split = element(table, "SPLIT");
  if (const u8* source = find_tag(split, "SOURCE"); source != nullptr) {
    if (!table_ok(0, number)) return;
    if (busy()) {
      OM_Answer(1, ERR_SYSTEM_BUSY);
      return;
    }
    if (OM_CheckRegi(1) != 0) return;
    table_step(number_at({source, split.end}));
    OM_ProcessFunction(F_SPLIT, {nullptr, nullptr}, 0);
    OM_Order(K_SPLIT, split);
    table_step(number);
    OM_Answer(1, 0);
    OM_CheckRegi(0);
    return;
  }
  const bool bill = find_tag(table, "BILL") != nullptr;
  const bool grc = find_tag(table, "GRC") != nullptr;
  if (bill || grc || request == REQ_PRINTSUBT) {
    if (!table_ok(bill || grc ? 1 : 3, number)) return;
    const u32 named = value_of(table, "TYPE", 0);
    const u32 function = bill_function(named == 0 ? BILL_FUNCTION : named);
    if (function == 0) {
      OM_Answer(1, ERR_INVALID_FUNCTION);
      return;
    }
    if (OM_CheckRegi(1) != 0) return;
    run_bill(table, bill, function);
    OM_Answer(1, 0);
    OM_CheckRegi(0);
    return;
  }
  OM_Answer(0, 0);
}
