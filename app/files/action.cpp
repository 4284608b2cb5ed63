// The sales-action file: its record with the amounts of their own width and its sale area,
// the booking of each sold item into the actions that cover it, the evaluation at the
// subtotal (deals, discount, line, record, totals) and the spread of each discount over the
// taxable and itemizer registers (see action.h for the stored record).
#include "app/files/action.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/stlzr.h"
#include "app/reports/totals.h"

namespace {

using u64 = unsigned long long;
constexpr int ACTION_FILE = 47;
constexpr int ACTION_LABEL = 46;       // "Action"
constexpr int ACTION_LAST_LINE = 5;    // the record's own fields
constexpr int ACTION_AMOUNT_LINE = 6;  // amounts 1-3, then the links
constexpr u32 AMOUNT_WIDTH_AT = 2616;  // AM byte: the width of the amounts, 0 = 4
constexpr u8 LINKS_DESC_BYTE = 65;     // descriptor byte: links per action
constexpr u32 CHAIN_STEPS = 10;
constexpr u32 MAX_WIDTH = 8;  // digit bytes of a Bcd
constexpr int TAXES = 8;
constexpr u8 CHECK_OPEN = 2;
constexpr u16 SEL_DISPLAYS = 0x0003;
constexpr u16 ONE_MOMENT_MS = 1000;
constexpr u16 LINK_BITS = ACTION_LINKED | ACTION_MATCH | ACTION_MEAL_DEAL;
constexpr u16 MATCH_BITS = ACTION_MATCH | ACTION_MEAL_DEAL;
// The re-postings that spread a whole-sale action over its items: the shares (amount x
// factor) and the rest of the rounding, into the items' totals or only their registers.
constexpr int ACTION_SHARES = 10, ACTION_REST = 11, ACTION_SHARES_REGISTERS = 110,
              ACTION_REST_REGISTERS = 111;

// Flag byte of the header and the entries.
constexpr u8 F_DECIMALS = 0x0F, F_DATA = 0x10, F_DUE = 0x20, F_QTY_NEGATIVE = 0x40,
             F_AMOUNT_NEGATIVE = 0x80, F_FULL = 0x20;

// clang-format off
const RecField kActionFields[] = {
    {.wm = WM_ActionName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_ActionRouting.offset, .slot = 2},
    {.wm = WM_ActionStatus.offset, .slot = 2},
};

const ProgLine kActionLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_ActionName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_ActionStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_ActionStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_ActionRouting.offset, .size = 2, .byte = 0,
     .caption = "Output 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_ActionRouting.offset, .size = 2, .byte = 1,
     .caption = "Output 2"},
};
// clang-format on

bool in_range() {
  const u8 n = WM_ActionNo.get();
  return n != 0 && n <= ACTION_MAX;
}

int action_count() {
  return std::min<int>(AM_ActionCount.get(), ACTION_MAX);
}

u16 status() {
  return WM_ActionStatus.get();
}
bool has(u16 bits) {
  return (status() & bits) != 0;
}
bool linked() {
  return has(LINK_BITS);
}
bool match_action() {
  return has(MATCH_BITS);
}

// Widths of the amounts and link codes, and the links per action.
u32 amount_width() {
  const u8 w = LoadLe(Region::Am, AMOUNT_WIDTH_AT, 1) & 0xFF;
  return w == 0 ? 4 : std::min<u32>(w, MAX_WIDTH);
}
u32 code_width() {
  if (AM_PluCodeLen.get() != 0) return std::min<u32>(AM_PluCodeLen.get(), MAX_WIDTH);
  return AM_PluCount.get() > 9999 ? 3 : 2;
}
u32 links_per_action() {
  return LoadLe(Region::Am, AM_DESC_ACTIONS + LINKS_DESC_BYTE, 1) & 0xFF;
}
int tax_places() {
  return std::min<int>(AM_TaxCount.get(), TAXES);
}
int stlzr_places() {
  return std::min<int>(AM_STlzrCount.get(), STLZR_MAX);
}

// The place of the amounts in a record: behind the name, print mask and status.
u32 amounts_at() {
  return RecordNameLength(ActionFile) + 4u;
}

// The shape of the current action's sale area (Action_Setup).
struct Shape {
  u32 w = 0, c = 0;
  u32 entry = 0;    // bytes of an entry
  u32 entries = 0;  // entries stored
  u32 at = 0;       // place of the area in the record
  u32 size = 0;     // bytes of the area
};

// The end of the room for a record's fields: the totals offset, or the record size.
u32 fields_end() {
  const u32 totals = RecordTotalsOffset(ActionFile);
  return totals != 0 ? totals : RecordSize(ActionFile);
}

// The shape of the current action's area; false when it does not fit before the totals.
bool Action_Setup(Shape& s) {
  s.w = amount_width();
  s.c = code_width();
  s.at = amounts_at() + 3 * s.w + 1;
  if (linked()) {
    s.entry = 2 * s.w + s.c + 1;
    s.entries = links_per_action();
  } else {
    s.entry = s.w + 1;
    s.entries = static_cast<u32>(tax_places() + 1 + stlzr_places() + 1);
  }
  s.size = 1 + 2 * s.w + s.entry * s.entries;
  return u64{s.at} + s.size <= fields_end();
}

// --- Numbers of the area -------------------------------------------------------------------

Bcd load_number(const u8* p, u32 width, u8 decimals, bool negative) {
  Bcd v = ZERO;
  std::memcpy(v.b + 1, p, std::min(width, MAX_WIDTH));
  v.b[0] = static_cast<u8>(decimals & F_DECIMALS);
  if (negative && BcdCheckZero(v) != 0) v.b[0] |= BCD_SIGN;
  return v;
}
void store_number(u8* p, u32 width, const Bcd& v) {
  std::memcpy(p, v.b + 1, std::min(width, MAX_WIDTH));
}

// The current action's sale area, read from and written back to its record.
class Area {
 public:
  explicit Area(const Shape& s) : s_(s), bytes_(s.size, 0) {}
  bool read() {
    if (GetActionOffset() == 0) return false;
    SkipData(s_.at);
    ReadData(bytes_.data(), s_.size);
    return true;
  }
  bool write() {
    if (GetActionOffset() == 0) return false;
    SkipData(s_.at);
    WriteData(bytes_.data(), s_.size);
    return true;
  }
  u8& flag() { return bytes_[0]; }
  Bcd amount() const {
    return load_number(&bytes_[1], s_.w, 0, (bytes_[0] & F_AMOUNT_NEGATIVE) != 0);
  }
  Bcd quantity() const {
    return load_number(&bytes_[1 + s_.w], s_.w, bytes_[0] & F_DECIMALS,
                       (bytes_[0] & F_QTY_NEGATIVE) != 0);
  }
  void set_header(const Bcd& amount, const Bcd& qty) {
    u8 f = static_cast<u8>((bytes_[0] & (F_DUE | F_DATA)) | (qty.b[0] & F_DECIMALS));
    if (BcdIsNegative(amount)) f |= F_AMOUNT_NEGATIVE;
    if (BcdIsNegative(qty)) f |= F_QTY_NEGATIVE;
    bytes_[0] = f;
    store_number(&bytes_[1], s_.w, amount);
    store_number(&bytes_[1 + s_.w], s_.w, qty);
  }
  u8* entry(u32 k) { return &bytes_[1 + 2 * s_.w + s_.entry * k]; }
  const u8* entry(u32 k) const { return &bytes_[1 + 2 * s_.w + s_.entry * k]; }
  // Field A of entry k: a quantity (qty true) or an amount.
  Bcd field_a(u32 k, bool qty) const {
    const u8* e = entry(k);
    return load_number(e + 1, s_.w, qty ? e[0] & F_DECIMALS : 0,
                       (e[0] & (qty ? F_QTY_NEGATIVE : F_AMOUNT_NEGATIVE)) != 0);
  }
  // Field B of a link: the programmed quantity or amount, positive.
  Bcd field_b(u32 k) const { return load_number(entry(k) + 1 + s_.w, s_.w, 0, false); }
  Bcd code(u32 k) const {
    Bcd v = ZERO;
    std::memcpy(v.b + 1, entry(k) + 1 + 2 * s_.w, std::min(s_.c, MAX_WIDTH));
    return v;
  }
  // Add_Action: adds v to field A of entry k (a quantity keeps its decimals and sign in the
  // flag byte, an amount its sign) and marks the entry as holding data.
  void add_a(u32 k, const Bcd& v, bool qty) {
    Bcd sum = field_a(k, qty);
    BcdAdd(sum, v);
    u8* e = entry(k);
    u8 f = static_cast<u8>((e[0] & ~(qty ? (F_QTY_NEGATIVE | F_DECIMALS) : F_AMOUNT_NEGATIVE)) |
                           F_DATA);
    if (qty) f = static_cast<u8>(f | (sum.b[0] & F_DECIMALS));
    if (BcdIsNegative(sum)) f |= qty ? F_QTY_NEGATIVE : F_AMOUNT_NEGATIVE;
    e[0] = f;
    store_number(e + 1, s_.w, sum);
  }
  // Clears what the sale collected: the header and the entries' data (links keep B and code).
  void clear_sale(bool links) {
    std::fill(bytes_.begin(), bytes_.begin() + 1 + 2 * s_.w, 0);
    for (u32 k = 0; k < s_.entries; ++k) {
      u8* e = entry(k);
      e[0] = 0;
      std::fill(e + 1, e + 1 + s_.w, 0);
      if (!links) std::fill(e + 1, e + s_.entry, 0);
    }
  }
  const Shape& shape() const { return s_; }

 private:
  Shape s_;
  std::vector<u8> bytes_;
};

// The links that collect items: all but the chain link of a chained action.
u32 item_links(const Shape& s) {
  const u32 used = std::min<u32>(WM_ActionLinks.get(), s.entries);
  return has(ACTION_CHAIN) && used > 0 ? used - 1 : used;
}

// The action the chain link of the current action names; 0 for none.
u32 chain_next(const Area& a) {
  const u32 used = std::min<u32>(WM_ActionLinks.get(), a.shape().entries);
  if (!has(ACTION_CHAIN) || used == 0) return 0;
  return BcdDWord(a.code(used - 1));
}

bool read_action(u32 n) {
  WM_ActionNo.set(static_cast<u8>(n <= ACTION_MAX ? n : 0));
  return ReadAction() != 0;
}

// The whole part of a / b (0 for b = 0).
Bcd whole_quotient(const Bcd& a, const Bcd& b) {
  if (BcdCheckZero(b) == 0) return ZERO;
  Bcd q = a;
  BcdDivide(q, b, BCD_MAX_DECIMALS);
  const u8 decimals = q.b[0] & BCD_DECIMALS;
  for (u8 i = 0; i < decimals; ++i) bcd_divide10(q.b + 1, 8);
  q.b[0] &= BCD_SIGN;
  bcd_round(q);
  return q;
}

Bcd magnitude(Bcd v) {
  v.b[0] &= BCD_DECIMALS;
  return v;
}

// Action_SetMatch: the deals of a mix-and-match action from its links, into the header's
// quantity; due when every link holds the required quantity amount-1 times.
void Action_SetMatch(Area& a) {
  const Shape& s = a.shape();
  const u32 links = item_links(s);
  const Bcd amount1 = LoadBcd(WM_ActionAmount1);
  Bcd smallest = ZERO;
  bool first = true, negative = false;
  for (u32 k = 0; k < links; ++k) {
    const u8 f = a.entry(k)[0];
    Bcd filled = ZERO;
    const bool qty = !has(ACTION_BY_AMOUNT);
    const Bcd collected = a.field_a(k, qty);
    if ((f & F_DATA) != 0) {
      const bool neg = BcdIsNegative(collected);
      if (k == 0) negative = neg;
      if (neg == negative) {
        const Bcd b = has(ACTION_ONE_DEAL) ? ONE : a.field_b(k);
        filled = whole_quotient(magnitude(collected), b);
      }
    }
    if (first || BcdCompare(filled, smallest) < 0) smallest = filled;
    first = false;
  }
  Bcd deals = ZERO;
  const bool due = links > 0 && BcdCheckZero(amount1) != 0 && BcdCompare(smallest, amount1) >= 0;
  if (due) deals = has(ACTION_ONE_DEAL) ? ONE : whole_quotient(smallest, amount1);
  u8 f = static_cast<u8>(F_DATA | (due ? F_DUE : 0));
  if (negative && due) f |= F_QTY_NEGATIVE;
  a.set_header(a.amount(), deals);
  a.flag() = f;
}

// Books one item into action `n` (read). False when the walk ends here: amount 1 is 0 or a
// linked action has no links.
bool Add_Action(u8 tax, u8 itemizer, const Bcd& amount, const Bcd& qty, const Bcd& code) {
  const Bcd amount1 = LoadBcd(WM_ActionAmount1);
  if (BcdCheckZero(amount1) == 0) return false;
  if (linked() && WM_ActionLinks.get() == 0) return false;
  Shape s;
  if (!Action_Setup(s)) return false;
  Area a(s);
  if (!a.read()) return false;
  if ((a.flag() & F_DATA) == 0) a.clear_sale(linked());
  if (linked()) {
    const u32 links = item_links(s);
    const Bcd item_code = has(ACTION_MEAL_DEAL) ? [] {
      Bcd d;
      DWordBcd(d, WM_DeptNo.get());
      return d;
    }()
                                                : code;
    u32 k = 0;
    for (; k < links; ++k)
      if (BcdCompare(a.code(k), magnitude(item_code)) == 0 && BcdCheckZero(item_code) != 0) break;
    if (k == links) return true;
    if (match_action())
      a.add_a(k, has(ACTION_BY_AMOUNT) ? amount : qty, !has(ACTION_BY_AMOUNT));
    else
      a.add_a(k, amount, false);
  } else {
    u8 taxes = tax;
    if (Option(OPT_FOUR_TAXES)) {
      taxes &= 0x0F;
      if ((taxes & 1) != 0) taxes = static_cast<u8>(taxes | (taxes & 0x0E) << 3);
    }
    const int t_places = tax_places(), s_places = stlzr_places();
    bool any = false;
    for (int t = 0; t < t_places; ++t)
      if ((taxes & (1 << t)) != 0) {
        a.add_a(static_cast<u32>(t), amount, false);
        any = true;
      }
    if (!any) a.add_a(static_cast<u32>(t_places), amount, false);
    any = false;
    for (int i = 0; i < s_places; ++i)
      if ((itemizer & (1 << i)) != 0) {
        a.add_a(static_cast<u32>(t_places + 1 + i), amount, false);
        any = true;
      }
    if (!any) a.add_a(static_cast<u32>(t_places + 1 + s_places), amount, false);
  }
  Bcd sum = a.amount(), count = a.quantity();
  BcdAdd(sum, amount);
  BcdAdd(count, qty);
  a.set_header(sum, count);
  a.flag() |= F_DATA;
  if (match_action()) {
    Action_SetMatch(a);
  } else {
    const Bcd q = has(ACTION_BY_AMOUNT) ? sum : count;
    bool due = !BcdIsNegative(q) && BcdCompare(magnitude(q), amount1) >= 0;
    if (has(ACTION_LIMITED) && (a.entry(0)[0] & F_DATA) == 0) due = false;
    a.flag() = static_cast<u8>(due ? a.flag() | F_DUE : a.flag() & ~F_DUE);
  }
  a.write();
  return true;
}

// The code that a linked action compares with its links for the PLU in work.
Bcd item_code() {
  if (AM_PluCodeLen.get() != 0) return magnitude(LoadBcd(WM_PluCode));
  Bcd n;
  DWordBcd(n, WM_PluNo.get());
  return n;
}

// Reads the PLU a link code names with its department; false when there is none.
bool load_link_plu(const Bcd& code) {
  u32 n = 0;
  if (AM_PluCodeLen.get() != 0)
    n = FindPluIndex(PLU_CALLER_OPERATOR, 0, code);
  else
    n = BcdDWord(code);
  WM_PluNo.set(n);
  return n != 0 && ReadPlu() != 0 && GetPluDept() != 0;
}

// Action_CheckChain mode 1: a later due action of the current action's chain takes the deals
// first. True when it takes all of `deals` (this action is left out); otherwise `deals` is
// reduced by what it took. The current action is read again afterwards.
bool later_takes(u32 start, const Area& area, Bcd& deals) {
  u32 next = chain_next(area);
  u32 n = start;
  const u8 keep = WM_ActionNo.get();
  bool all = false;
  for (u32 step = 0; step < CHAIN_STEPS && next != 0 && next != n && next != start; ++step) {
    if (!read_action(next)) break;
    Shape s;
    if (!Action_Setup(s)) break;
    Area a(s);
    if (!a.read()) break;
    if ((a.flag() & F_DUE) != 0) {
      const Bcd theirs = a.quantity();
      if (BcdCompare(magnitude(theirs), magnitude(deals)) >= 0) {
        all = true;
      } else {
        BcdSub(deals, theirs);
      }
      break;
    }
    n = next;
    if (!has(ACTION_CHAIN)) break;
    next = chain_next(a);
  }
  read_action(keep);
  return all;
}

// A part of a PLU item of the sale that fills a link of a meal deal, at its unit price.
struct Allotted {
  u32 plu = 0;
  u16 code = 0;
  int level = 0;
  u8 taxes = 0, itemizers = 0;
  Bcd amount = ZERO;
};

// What a discount is spread over.
struct Parts {
  std::vector<Bcd> link_amounts;   // per item link of a linked action
  std::vector<Allotted> allotted;  // the items of a meal deal
  Bcd base = ZERO;                 // the amount the discount is a part of
};

// Action_CheckChain mode 0: whether the chain that starts at action `from` leads to action
// n (at most 10 steps). The working copy of action n is read again afterwards.
bool leads_to(u32 from, u32 n) {
  bool found = false;
  u32 at = from;
  for (u32 step = 0; step < CHAIN_STEPS && !found && read_action(at) && has(ACTION_CHAIN); ++step) {
    Shape s;
    if (!Action_Setup(s)) break;
    Area a(s);
    if (!a.read()) break;
    const u32 next = chain_next(a);
    if (next == 0 || next == at || next == from) break;
    found = next == n;
    at = next;
  }
  read_action(n);
  return found;
}

// Action_MealDeal: the sale's PLU items (from the present seat on, not voided, a positive
// quantity) of action n, or of an action whose chain leads to n, are allotted to the links
// of their departments: the first link of the item's department takes as much of its
// quantity as the link still misses of its required quantity x `deals`, at the item's unit
// price. The allotments go to `parts`, their sum (the normal price of the deals) is
// returned. The PLU in work is kept.
Bcd Action_MealDeal(u32 n, const Area& a, const Bcd& deals, Parts& parts) {
  const u32 links = item_links(a.shape());
  std::vector<Bcd> missing(links);
  for (u32 k = 0; k < links; ++k) {
    missing[k] = has(ACTION_ONE_DEAL) ? ONE : a.field_b(k);
    BcdMultiply(missing[k], deals, 0);
  }
  const u32 keep_plu = WM_PluNo.get();
  Bcd normal = ZERO;
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (c <= CODE_PLU_BASE || TRec_Flags.has(rec, TREC_FLAG_VOIDED)) continue;
    WM_PluNo.set(c - CODE_PLU_BASE);
    if (ReadPlu() == 0 || GetPluDept() == 0) continue;
    const u32 action = WM_DeptAction.get();
    const u16 dept = WM_DeptNo.get();
    const u8 taxes = WM_DeptTax.get(), itemizers = WM_DeptItemizer.get();
    if (action != n && (action == 0 || !leads_to(action, n))) continue;
    Bcd qty, price, amount;
    const int level = TBufItemValues(i, qty, price, amount);
    if (BcdIsNegative(qty) || BcdCheckZero(qty) == 0) continue;
    Bcd code;
    DWordBcd(code, dept);
    for (u32 k = 0; k < links; ++k) {
      if (BcdCompare(a.code(k), code) != 0 || BcdCheckZero(missing[k]) == 0) continue;
      const Bcd take = BcdCompare(qty, missing[k]) < 0 ? qty : missing[k];
      BcdSub(missing[k], take);
      Allotted x{WM_PluNo.get(), c, level, taxes, itemizers, price};
      BcdAmtMultiply(x.amount, take);
      BcdAmtRound(1, x.amount);
      BcdAdd(normal, x.amount);
      parts.allotted.push_back(x);
      break;
    }
  }
  WM_PluNo.set(keep_plu);
  return normal;
}

// The discount of the current action from its area; F the count of deals. False when it
// gives none. `parts` receives the amounts that the discount is spread over: per link (its
// PLU's share) for a linked action, its allotted items for a meal deal.
bool evaluate(u32 n, Area& a, Bcd& d, Bcd& f, Parts& parts) {
  const Shape& s = a.shape();
  const Bcd amount1 = LoadBcd(WM_ActionAmount1), amount2 = LoadBcd(WM_ActionAmount2);
  Bcd percent = amount2;
  percent.b[0] = 4;
  if (match_action()) {
    Bcd deals = a.quantity();
    if (BcdCheckZero(deals) == 0) return false;
    if (has(ACTION_CHAIN) && later_takes(n, a, deals)) return false;
    if (has(ACTION_ONE_DEAL)) deals = ONE;
    if (BcdCheckZero(deals) == 0 || BcdIsNegative(deals)) return false;
    // Action_SetDeal: each link's PLU at its price times the link quantity and the deals.
    const u32 links = item_links(s);
    Bcd normal = ZERO;
    const u32 keep_plu = WM_PluNo.get();
    for (u32 k = 0; k < links && !has(ACTION_MEAL_DEAL); ++k) {
      Bcd part = ZERO;
      if (load_link_plu(a.code(k))) {
        Bcd price;
        GetPluPrice(0, 0, price);
        price.b[0] &= BCD_SIGN;
        Bcd qty = has(ACTION_ONE_DEAL) ? ONE : a.field_b(k);
        BcdMultiply(price, qty, 0);
        BcdMultiply(price, deals, 0);
        part = price;
      }
      parts.link_amounts.push_back(part);
      BcdAdd(normal, part);
    }
    WM_PluNo.set(keep_plu);
    if (has(ACTION_MEAL_DEAL)) normal = Action_MealDeal(n, a, deals, parts);
    // Deals of items that cost nothing give nothing off.
    if (BcdCheckZero(normal) == 0) return false;
    StoreBcd(WM_ItemAmount, normal);
    a.set_header(normal, deals);
    if (has(ACTION_PERCENT)) {
      d = normal;
    } else {
      d = amount2;
      BcdMultiply(d, deals, 0);
      if (has(ACTION_DEAL_PRICE)) {
        Bcd price = d;
        d = normal;
        BcdSub(d, price);
      }
    }
    f = deals;
    parts.base = normal;
  } else {
    const Bcd collected = a.amount(), qty = a.quantity();
    const Bcd q = has(ACTION_BY_AMOUNT) ? collected : qty;
    parts.base = collected;
    for (u32 k = 0; linked() && k < item_links(s); ++k)
      parts.link_amounts.push_back(a.field_a(k, false));
    if (has(ACTION_OVERRIDE)) {
      d = amount2;
      BcdMultiply(d, qty, 0);
      Bcd rest = collected;
      BcdSub(rest, d);
      d = rest;
      f = ONE;
    } else if (has(ACTION_FIXED)) {
      d = !has(ACTION_PERCENT) ? amount2 : !has(ACTION_BY_AMOUNT) ? collected : q;
      f = ONE;
    } else {
      if (!has(ACTION_PERCENT) && !has(ACTION_UNIT_PRICE)) {
        d = amount2;
      } else if (!has(ACTION_BY_AMOUNT)) {
        d = collected;
        BcdDivide(d, qty, 4);
        if (!has(ACTION_UNIT_PRICE)) BcdMultiply(d, amount1, 4);
      } else if (!has(ACTION_UNIT_PRICE)) {
        d = amount1;
      } else {
        d = collected;
        BcdDivide(d, qty, 4);
      }
      f = has(ACTION_ONE_DEAL) ? ONE : whole_quotient(magnitude(q), amount1);
      if (has(ACTION_LIMITED) && BcdCompare(f, magnitude(qty)) > 0) f = magnitude(qty);
      BcdMultiply(d, f, 4);
    }
  }
  if (has(ACTION_PERCENT)) BcdMultiply(d, percent, 4);
  BcdRound(d, 0);
  BcdAmtRound(1, d);
  const Bcd limit = LoadBcd(WM_ActionAmount3);
  if (BcdCheckZero(limit) != 0 && BcdCompare(magnitude(d), limit) > 0)
    d = BcdIsNegative(d) ? BcdNegated(limit) : limit;
  return BcdCheckZero(d) != 0;
}

// Adds `share` to the taxable registers of `taxes` (the four-tax scheme re-mapped) and the
// itemizer registers of `itemizers`.
void spread_to(u8 taxes, u8 itemizers, const Bcd& share) {
  for (int t = 0; t < TAXES; ++t)
    if ((taxes & (1 << t)) != 0) WM_Taxable.add(static_cast<std::size_t>(t), share);
  for (int i = 0; i < STLZR_MAX; ++i)
    if ((itemizers & (1 << i)) != 0) WM_STlzrAmt.add(static_cast<std::size_t>(i), share);
}

// share = part x d / base, whole units, rounded half away from zero.
Bcd share_of(const Bcd& part, const Bcd& d, const Bcd& base) {
  if (BcdCheckZero(base) == 0) return ZERO;
  Bcd s = part;
  BcdMultiply(s, d, 0);
  BcdDivide(s, base, 0);
  return s;
}

// A whole-sale action's discount d goes item by item over the sale's items of the current
// action: each takes its amount x d / `base`, the first one the rest of the rounding, so
// that the shares add up to d. The shares lower the items' taxable and itemizer registers;
// with `post` they also go to the items' PLU, department, group and level totals. The sale
// total is kept. False when no item took a share (nothing changed).
bool spread_over_items(const Bcd& d, const Bcd& base, bool post) {
  if (BcdCheckZero(base) == 0) return false;
  Bcd factor = d;
  BcdDivide(factor, base, BCD_MAX_DECIMALS);
  const Bcd total = LoadBcd(WM_SaleTotal);
  const auto walk = [&](int shares, int rest) {
    StoreBcd(WM_SaleTotal, d);
    TBufProcess(shares, factor);
    const Bcd left = LoadBcd(WM_SaleTotal);
    if (BcdCompare(left, d) == 0) return false;
    if (BcdCheckZero(left) != 0) TBufProcess(rest, left);
    return true;
  };
  const bool taken = walk(ACTION_SHARES_REGISTERS, ACTION_REST_REGISTERS);
  if (taken && post) walk(ACTION_SHARES, ACTION_REST);
  StoreBcd(WM_SaleTotal, total);
  return taken;
}

// A meal deal's discount d over its allotted items: each takes its amount x d / the normal
// price, the last the rest, into the taxable and itemizer registers of its PLU (with
// `registers`) and, with `post`, into its PLU, department, group and level totals. The PLU
// in work is kept.
void meal_deal_shares(const Bcd& d, const Parts& parts, bool post, bool registers = true) {
  const u32 keep_plu = WM_PluNo.get();
  Bcd given = ZERO;
  for (std::size_t i = 0; i < parts.allotted.size(); ++i) {
    const Allotted& x = parts.allotted[i];
    Bcd share = share_of(x.amount, d, parts.base);
    if (i + 1 == parts.allotted.size()) {
      share = d;
      BcdSub(share, given);
    }
    BcdAdd(given, share);
    if (registers) spread_to(x.taxes, x.itemizers, share);
    if (!post) continue;
    WM_PluNo.set(x.plu);
    if (ReadPlu() == 0 || GetPluDept() == 0) continue;
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemDisc, share);
    TBufPostItem(x.code, x.level);
  }
  WM_PluNo.set(keep_plu);
}

// Action_Itemizers: spreads the discount d (negative for a discount) over the registers of
// what the action collected, so that they change by exactly d; a whole-sale action over
// the registers of its items, and (with `post`) their totals.
void Action_Itemizers(const Area& a, const Bcd& d, const Parts& parts, bool post) {
  const Shape& s = a.shape();
  if (has(ACTION_WHOLE_SALE)) {
    if (post) DisplayMessage(0, PROMPT_ONE_MOMENT);
    if (spread_over_items(d, parts.base, post)) return;
  }
  if (has(ACTION_MEAL_DEAL)) {
    meal_deal_shares(d, parts, post);
    return;
  }
  if (linked()) {
    const u32 keep_plu = WM_PluNo.get();
    Bcd given = ZERO;
    u8 last_taxes = 0, last_itemizers = 0;
    for (u32 k = 0; k < parts.link_amounts.size(); ++k) {
      if (BcdCheckZero(parts.link_amounts[k]) == 0 || !load_link_plu(a.code(k))) continue;
      const Bcd share = share_of(parts.link_amounts[k], d, parts.base);
      spread_to(WM_DeptTax.get(), WM_DeptItemizer.get(), share);
      BcdAdd(given, share);
      last_taxes = WM_DeptTax.get();
      last_itemizers = WM_DeptItemizer.get();
    }
    WM_PluNo.set(keep_plu);
    Bcd rest = d;
    BcdSub(rest, given);
    if (BcdCheckZero(rest) != 0) spread_to(last_taxes, last_itemizers, rest);
    return;
  }
  // Per tax: each tax entry takes its share of d. When every item lies in one entry only (the
  // tax entries and the untaxed entry add up to what the action collected), they share d
  // exactly: the rounding remainder goes to the register of the largest taxed entry. An
  // item of several taxes lies in the entry of each, and each of those taxes drops by the
  // item's whole share; a remainder over the entries would take it back from one of them.
  const int t_places = tax_places(), s_places = stlzr_places();
  Bcd given = ZERO, collected = ZERO;
  int largest = -1;
  Bcd largest_amount = ZERO;
  for (int t = 0; t <= t_places; ++t) {
    const u32 k = static_cast<u32>(t);
    if ((a.entry(k)[0] & F_DATA) == 0) continue;
    const Bcd part = a.field_a(k, false);
    const Bcd share = share_of(part, d, parts.base);
    if (t < t_places) {
      WM_Taxable.add(static_cast<std::size_t>(t), share);
      if (largest < 0 || BcdCompare(magnitude(part), largest_amount) > 0) {
        largest = t;
        largest_amount = magnitude(part);
      }
    }
    BcdAdd(given, share);
    BcdAdd(collected, part);
  }
  Bcd rest = d;
  BcdSub(rest, given);
  if (largest >= 0 && BcdCheckZero(rest) != 0 && BcdCompare(collected, parts.base) == 0)
    WM_Taxable.add(static_cast<std::size_t>(largest), rest);
  for (int i = 0; i < s_places; ++i) {
    const u32 k = static_cast<u32>(t_places + 1 + i);
    if ((a.entry(k)[0] & F_DATA) == 0) continue;
    WM_STlzrAmt.add(static_cast<std::size_t>(i), share_of(a.field_a(k, false), d, parts.base));
  }
  (void)s;
}

// The action line: the count of deals (not for one deal or a fixed discount), the name and
// the discount, on the action's print mask without the displays.
void print_action(const Bcd& f, const Bcd& d, u16 selection) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(selection & WM_ActionRouting.get() & ~SEL_DISPLAYS));
  const std::string name(WM_ActionName.text());
  OutPut(has(ACTION_ONE_DEAL | ACTION_FIXED) ? nullptr : &f, name.c_str(), &d);
}

bool promotions_run() {
  return action_count() != 0 && (WM_BalState.get() < CHECK_OPEN || Option(OPT_PROMO_COUNTERS));
}

}  // namespace

const RecordFile ActionFile{
    ACTION_FILE,         AM_DESC_ACTIONS,   LONG_DESC,     WM_ActionNo.offset,       1,
    WM_ActionRec.offset, WM_ActionRec.size, kActionFields, std::size(kActionFields), ACTION_LABEL};

// --- The record ------------------------------------------------------------------------------

int GetActionOffset() {
  return in_range() ? GetRecordOffset(ActionFile) : 0;
}

int ReadAction() {
  if (!in_range()) return 0;
  const u32 w = amount_width();
  if (u64{amounts_at()} + 3 * w + 1 > fields_end()) return 0;
  if (ReadRecord(ActionFile) == 0 || GetActionOffset() == 0) return 0;
  SkipData(amounts_at());
  for (u8* field : {WM_ActionAmount1.ptr(), WM_ActionAmount2.ptr(), WM_ActionAmount3.ptr()}) {
    Bcd v = ZERO;
    ReadData(v.b + 1, w);
    StoreBcd(field, v);
  }
  u8 links = 0;
  ReadData(&links, 1);
  WM_ActionLinks.set(static_cast<u8>(std::min<u32>(links, links_per_action())));
  return 1;
}

int WriteAction() {
  if (!in_range()) return 0;
  const u32 w = amount_width();
  if (u64{amounts_at()} + 3 * w + 1 > fields_end()) return 0;
  if (WriteRecord(ActionFile) == 0 || GetActionOffset() == 0) return 0;
  SkipData(amounts_at());
  for (u8* field : {WM_ActionAmount1.ptr(), WM_ActionAmount2.ptr(), WM_ActionAmount3.ptr()})
    WriteData(field + 1, w);
  const u8 links = static_cast<u8>(std::min<u32>(WM_ActionLinks.get(), links_per_action()));
  WriteData(&links, 1);
  return 1;
}

void InitAction() {
  KeepRecord keep(ActionFile);
  for (int n = 1; n <= action_count(); ++n) {
    WM_ActionRec.fill(0);
    WM_ActionNo.set(static_cast<u8>(n));
    RecordDefaultName(ActionFile, WM_ActionName.ptr(), static_cast<u32>(n));
    WriteAction();
  }
}

namespace {

// The links of an action whose status no longer links: none in use, their bytes cleared
// (from the sale area to the totals).
void drop_links() {
  if (linked() || ReadAction() == 0 || GetActionOffset() == 0) return;
  WM_ActionLinks.set(0);
  WriteAction();
  const u32 at = amounts_at() + 3 * amount_width() + 1;
  if (at >= fields_end() || GetActionOffset() == 0) return;
  SkipData(at);
  const std::vector<u8> zeros(fields_end() - at, 0);
  WriteData(zeros.data(), static_cast<u32>(zeros.size()));
}

// The lines behind the record's fields: 6-8 the amounts, then two per link place: the
// link's amount (a mix-and-match action's required quantity, or amount when it counts
// amounts) and its code. A stored number is whole digits: an entry with decimals, a sign or
// more digits than the field holds is refused.
int prog_amounts(int mode, char* text, int line) {
  WM_ActionNo.set(static_cast<u8>(std::min<u32>(WM_ProgRecNo.get(), ACTION_MAX + 1u)));
  if (ReadAction() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const u32 places = links_per_action();
  if (line > ACTION_AMOUNT_LINE + 2 + 2 * static_cast<int>(places)) return 0;
  const int link = line > ACTION_AMOUNT_LINE + 2 ? (line - ACTION_AMOUNT_LINE - 3) / 2 : -1;
  const bool code_line = link >= 0 && (line - ACTION_AMOUNT_LINE - 3) % 2 == 1;
  const bool match_amount = has(ACTION_MATCH) && !has(ACTION_MEAL_DEAL);
  if (link >= 0 && !(code_line ? linked() : match_amount)) return 2;
  if (mode == 3) return 1;

  Shape s;
  if (!Action_Setup(s)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  u8 link_bytes[16] = {};
  Bcd value = ZERO;
  u8* amount = nullptr;
  u32 width = s.w;
  u8 kind = PROG_KIND_NUMBER;
  std::string caption;
  if (link < 0) {
    const int k = line - ACTION_AMOUNT_LINE;
    amount = k == 0   ? WM_ActionAmount1.ptr()
             : k == 1 ? WM_ActionAmount2.ptr()
                      : WM_ActionAmount3.ptr();
    value = LoadBcd(amount);
    caption = "Amount " + std::to_string(k + 1);
    const bool counted = k == 0 && (!has(ACTION_BY_AMOUNT) || match_action());
    if (!counted && !(k == 1 && has(ACTION_PERCENT))) kind = PROG_KIND_AMOUNT;
  } else {
    GetActionLink(0, link, link_bytes);
    width = code_line ? s.c : s.w;
    std::memcpy(value.b + 1, link_bytes + (code_line ? 8 : 0), std::min(width, MAX_WIDTH));
    caption = "Link " + std::to_string(link + 1) + (code_line ? " Code" : " Amount");
    if (!code_line && has(ACTION_BY_AMOUNT)) kind = PROG_KIND_AMOUNT;
  }
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  if (take) {
    if (GetEntry() == 0 || EntryIsNumber() == 0 || WM_EntryBcd[0] != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    ProgBcd(1, &value, static_cast<int>(width));
    if (PendingError(ErrorNumber.get()) != 0) return 0;
  }
  Bcd shown = value;
  if (link < 0 && line == ACTION_AMOUNT_LINE + 1 && has(ACTION_PERCENT)) shown.b[0] = 4;
  if (text != nullptr) {
    std::strncpy(text, caption.c_str(), 35);
    text[35] = 0;
  }
  ProgField field{kind, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  const int printed = GetProgInfo(&field);
  if (!take) return printed;
  if (link < 0) {
    StoreBcd(amount, value);
    WriteAction();
    return printed;
  }
  std::memset(link_bytes + (code_line ? 8 : 0), 0, 8);
  std::memcpy(link_bytes + (code_line ? 8 : 0), value.b + 1, std::min(width, MAX_WIDTH));
  GetActionLink(1, link, link_bytes);
  if (code_line) {
    // The links in use: up to the last one that names something.
    u32 used = 0;
    for (u32 k = 0; k < places; ++k) {
      GetActionLink(0, static_cast<int>(k), link_bytes);
      if (std::any_of(link_bytes + 8, link_bytes + 16, [](u8 b) { return b != 0; })) used = k + 1;
    }
    WM_ActionLinks.set(static_cast<u8>(used));
    WriteAction();
  }
  return printed;
}

}  // namespace

int ProgAction(int mode, char* text, int line) {
  if (mode != 2 && line >= ACTION_AMOUNT_LINE) return prog_amounts(mode, text, line);
  const int r = ProgRecord(ActionFile, kActionLines, std::size(kActionLines), ACTION_LAST_LINE,
                           mode, text, line);
  if (mode == 1 && r != 0 && (line == 2 || line == 3)) drop_links();
  return r;
}

int AddActionTotal() {
  return in_range() ? AddRecordTotal(ActionFile) : 0;
}

int GetActionLink(int write, int k, u8* buffer) {
  const u32 places = links_per_action();
  if (!linked() || k < 0 || static_cast<u32>(k) >= places) {
    if (write == 0) std::memset(buffer, 0, 16);
    return 0;
  }
  Shape s;
  if (!Action_Setup(s)) return 0;
  Area a(s);
  if (!a.read()) return 0;
  u8* e = a.entry(static_cast<u32>(k));
  if (write == 0) {
    std::memset(buffer, 0, 16);
    if (has(ACTION_MATCH)) std::memcpy(buffer, e + 1 + s.w, s.w);
    std::memcpy(buffer + 8, e + 1 + 2 * s.w, s.c);
    return 1;
  }
  std::memcpy(e + 1 + s.w, buffer, s.w);
  std::memcpy(e + 1 + 2 * s.w, buffer + 8, s.c);
  return a.write() ? 1 : 0;
}

int ActionLinkBytes(int dir, int place, u8* bytes) {
  return GetActionLink(dir, place - 1, bytes);
}

// --- The sale --------------------------------------------------------------------------------

// Books a sold item (the PLU and department in work) into the actions that cover it, from
// `action` along its chain (at most 10 steps), or with OPT_PROMO_ALL_LIMITED into every
// limited action when `action` is one. Nothing without actions or totals in their records, or
// on a guest check without OPT_PROMO_COUNTERS. The working copy of the actions is kept.
void Action_Add(u8 action, u8 tax, u8 itemizer, const Bcd& amount, const Bcd& quantity) {
  if (!promotions_run() || RecordTotalsOffset(ActionFile) == 0 || action == 0) return;
  KeepRecord keep(ActionFile);
  const Bcd code = item_code();
  if (!read_action(action)) return;
  const auto limited = [] { return has(ACTION_LIMITED) && !has(MATCH_BITS); };
  if (Option(OPT_PROMO_ALL_LIMITED) && limited()) {
    for (int n = 1; n <= action_count(); ++n)
      if (read_action(static_cast<u32>(n)) && limited())
        Add_Action(tax, itemizer, amount, quantity, code);
    return;
  }
  const u32 start = action;
  u32 n = start;
  for (u32 step = 0; step < CHAIN_STEPS; ++step) {
    if (!Add_Action(tax, itemizer, amount, quantity, code)) return;
    if (!has(ACTION_CHAIN)) return;
    Shape s;
    if (!Action_Setup(s)) return;
    Area a(s);
    if (!a.read()) return;
    const u32 next = chain_next(a);
    if (next == 0 || next == n || next == start || !read_action(next)) return;
    n = next;
  }
}

// Mode 0 clears the state of every action (a sale starts). Modes 1 to 3 evaluate every due
// action into WM_SaleTotal and spread its discount over the taxable and itemizer registers;
// 2 and 3 also print the line and store record 500 + n (deals, discount), 2 posts the action's
// and the total-sales totals. Nothing without actions, or on a guest check without
// OPT_PROMO_COUNTERS. The working copy of the actions and PrinterSelection are kept.
void Action_Process(int mode) {
  if (action_count() == 0) return;
  KeepRecord keep(ActionFile);
  if (mode == 0) {
    for (int n = 1; n <= action_count(); ++n) {
      if (!read_action(static_cast<u32>(n))) continue;
      Shape s;
      if (!Action_Setup(s)) continue;
      Area a(s);
      if (!a.read()) continue;
      a.flag() = 0;
      a.write();
    }
    return;
  }
  if (!promotions_run()) return;
  PrinterSelectionGuard keep_selection;
  const u16 selection = PrinterSelection.get();
  const u16 started = TimerRead();
  bool prompted = false;
  WM_SaleRegs.fill(0);
  for (int n = 1; n <= action_count(); ++n) {
    if (!prompted && TimerCheck(started) > ONE_MOMENT_MS) {
      DisplayMessage(0, PROMPT_ONE_MOMENT);
      prompted = true;
    }
    if (!read_action(static_cast<u32>(n))) break;
    Shape s;
    if (!Action_Setup(s)) continue;
    Area a(s);
    if (!a.read() || (a.flag() & F_DUE) == 0) continue;
    Bcd d = ZERO, f = ZERO;
    Parts parts;
    if (!evaluate(static_cast<u32>(n), a, d, f, parts)) continue;
    d = BcdNegated(d);
    AddBcd(WM_SaleTotal, d);
    if (mode >= 2) {
      print_action(f, d, selection);
      TBufStore(static_cast<u16>(CODE_ACTION_BASE + n), &f, &d);
      if (mode == 2) {
        WM_SaleRegs.fill(0);
        StoreBcd(WM_ItemReg1, f);
        StoreBcd(WM_ItemAmount, d);
        StoreBcd(WM_ItemDisc, d);
        AddActionTotal();
        // Total sales take the discount as a discount only: their amount and quantity are
        // the items', which the discount does not sell.
        WM_SaleRegs.fill(0);
        StoreBcd(WM_ItemDisc, d);
        AddTotalSales();
      }
    }
    Action_Itemizers(a, d, parts, mode == 2);
  }
}

void Action_UpdateItemizers(u8 tax, u8 itemizer, const Bcd& amount) {
  spread_to(tax, itemizer, amount);
}

// The re-posting of a sale's items of the current action: the amount posted for the item in
// work (its discount register) into its taxes and itemizers.
void Action_UpdateItemizers() {
  const Bcd disc = LoadBcd(WM_ItemDisc);
  Action_UpdateItemizers(WM_DeptTax.get(), WM_DeptItemizer.get(),
                         BcdCheckZero(disc) != 0 ? disc : LoadBcd(WM_ItemDisc2));
}

void Action_PostShares(const Bcd& deals, const Bcd& d) {
  if (!has(ACTION_MEAL_DEAL) || has(ACTION_WHOLE_SALE) || BcdCheckZero(deals) == 0) return;
  Shape s;
  if (!Action_Setup(s)) return;
  Area a(s);
  if (!a.read()) return;
  Parts parts;
  parts.base = Action_MealDeal(WM_ActionNo.get(), a, deals, parts);
  if (BcdCheckZero(parts.base) == 0) return;
  meal_deal_shares(d, parts, true, false);
}

Bcd ActionsStored() {
  Bcd sum = ZERO;
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (c <= CODE_ACTION_BASE || c > CODE_ACTION_BASE + ACTION_MAX ||
        TRec_Flags.has(rec, TREC_FLAG_VOIDED))
      continue;
    Bcd amount;
    TRec_RW(1, amount, rec);
    BcdAdd(sum, amount);
  }
  return sum;
}

// 1 with error 22 when the sale holds, from the present seat on, a record of an action that
// spreads over the whole sale: it cannot be corrected once used. (A meal deal's shares are
// taken back by the cancel's walk, Action_PostShares.)
int Action_Used() {
  if (action_count() == 0) return 0;
  KeepRecord keep(ActionFile);
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (c <= CODE_ACTION_BASE || c > CODE_ACTION_BASE + ACTION_MAX) continue;
    if (read_action(c - CODE_ACTION_BASE) && has(ACTION_WHOLE_SALE)) {
      ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
      return 1;
    }
  }
  return 0;
}
