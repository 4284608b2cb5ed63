// The books of the running register after a long run of random sales: the real jpos with the
// board simulator and sim/pcpeer, programmed over the PC link (taxes added on and included,
// departments and PLUs carrying them, discounts and surcharges on items and on the subtotal,
// a foreign currency and one without a rate), then driven through the PC link's remote
// keyboard with a random key sequence: department and PLU sales with quantities, voids of a
// line and of the next item, set menus (discounted like any item), a modifier that sells a
// PLU, refunds, discounts and surcharges, the subtotal key, cancels, payments exact, short and
// over in two tenders and in the currency, clerks changing between sales, a sale parked with
// the hold key and recalled later (other sales and power cuts in between), paid-outs and money
// received on account between sales, special itemizers and sales actions at the total, and
// between sales orders from a handheld (sim/nnsim as its base station) rung up on a table and
// paid at once, and guest checks keyed at the register (tables served and re-opened, lines and
// items voided on them, a cancel tried, an item split off and paid, bills paid, set menus with
// a discount served, tables moved, handheld orders kept on tables with voids, the table
// report between sales),
// and at any moment, in a sale or between sales, drinks poured at a liquor dispenser
// (sim/liquorsim) without a table, which the register books as cash sales of their own; where
// a LAN of network namespaces can be made, some sales are charged to a room on the hotel
// server sim/hotelsim (the room tender, confirmed on a serial keyboard).
// Afterwards the X reports, then the Z reports twice.
// tests/e2e/books_oracle.py reads what the printer printed and checks, with Python's decimals,
// that every receipt adds up and taxes at its rates, and that departments, total sales (also
// per clerk), taxes, discounts, corrections, tenders, currencies, special itemizers and sales
// actions hold what the receipts show; the second Z must find nothing.
//
// The sequence comes from a seed: a fixed one, or JPOS_BOOKS_SEED (a number, or "random");
// JPOS_BOOKS_ACTIONS sets its length. A failing sequence is shrunk (whole actions left out
// while it still fails the same way, with a fault of the kind of its first: its line with the
// numbers left out; within JPOS_BOOKS_SHRINK_SECONDS) and printed with its seed as pcpeer
// requests that replay it.
//
// A new way of booking money joins as a key kind in kKinds (its keys from the till's state,
// and what it changes there); what it books must then show on the receipts and in the
// reports the oracle reads (teach the oracle its lines and report section).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Keys = std::vector<unsigned>;
using Clock = std::chrono::steady_clock;

constexpr unsigned CLEAR = 1, MULTIPLY = 2, REPORT = 14, CURSOR_UP = 21, SUBTOTAL = 28, POINT = 29;
constexpr unsigned VOID_LINE = 1101, VOID_NEXT = 1102, REFUND = 1103, CANCEL = 1104;
constexpr unsigned DISC_SUBTOTAL = 1001, DISC_PERCENT = 1002, SURCHARGE = 1003, DISC_AMOUNT = 1004;
constexpr unsigned TENDER_1 = 701, TENDER_2 = 702, CURRENCY = 1201, NO_RATE_CURRENCY = 1202;
constexpr unsigned DEPT_KEY = 5000, PLU_KEY = 10000, CLERK_KEY = 2000, HOLD = 257;
constexpr unsigned LOCK_R = 251, LOCK_X = 252, LOCK_Z = 253;
constexpr int NO_ANSWER = -1, UNKNOWN_REPORT = 5;
// The X lock of the table report refused (a sale is open, which the generator believed ended).
constexpr int LOCK_REFUSED = -2;
constexpr int ANSWER_MS = 20000, PRINT_MS = 30000;
constexpr int ROOM_WAIT_MS = 8000;  // the register's wait for the hotel server's answer
// An order that finds a sale open runs once the register has stood idle 30 s (P123 is 0),
// which closes that sale in tender 1: the generator's guess of what a sale comes to may be
// short of it, and a payment it takes for the last one leaves the sale in tender.
constexpr int TAKE_OVER_MS = 30000;

constexpr std::uint64_t FIXED_SEED = 20260052;
constexpr int DEFAULT_ACTIONS = 160;
constexpr int DEFAULT_SHRINK_SECONDS = 240;

// --- The programming ---------------------------------------------------------------------------

struct Tax {
  int number;
  const char* name;
  u32 rate;  // hundredths of a percent
  bool add_on;
};
const Tax kTaxes[] = {{1, "VAT", 1900, false}, {2, "Sales", 725, true}, {3, "City", 500, true}};

struct Dept {
  int number;
  const char* name;
  u8 taxes;      // bit n - 1: tax n
  u8 itemizers;  // bit n - 1: special itemizer n
};
const Dept kDepts[] = {{1, "Dept   1", 0x02, 0x01},
                       {2, "Dept   2", 0x01, 0x01},
                       {3, "Dept   3", 0x00, 0x00},
                       {4, "Dept   4", 0x06, 0x01},
                       {5, "Dept   5", 0x03, 0x00}};

// A special itemizer of departments 1, 2 and 4 that takes 10 % off what a sale holds of
// them from 50,00 on (status bit 0), its line printed with the total; laid out before the
// start (the department records then hold an itemizer byte instead of the extra flags, the
// discount records one in the last place of their names).
constexpr const char* kItemizer = "Ten Off";
constexpr u32 ITEMIZER_RATE = 1000;  // hundredths of a percent
constexpr int STLZR_FILE = 44;
constexpr u32 STLZR_SIZE = 88, STLZR_TOTALS = 20;  // name (8), rate, threshold, mask, status

// Sales actions at the total, laid out before the start, each reached from its PLU's action
// field (the PLU records keep it in place of the link PLU): three Colas for the price of two
// (amount 1 = 3, the average unit price a deal, status bit 4), its discount lowering only the
// taxable and itemizer registers; and 1,00 off a sale with a Soap (a fixed discount, status
// bit 3), shared item by item over the Soaps (a whole-sale action, status bit 8), which
// says so in `shared`: its department carries it too. The names begin with a letter, since
// the count of deals may print in front of them.
struct SalesAction {
  int number;
  const char* name;
  const char* status_low;
  const char* status_high;
  const char* amount1;
  const char* amount2;
  int dept;     // of the PLU that reaches it
  bool shared;  // its discount goes into the items' departments
};
const SalesAction kActions[] = {{1, "ColaDeal", "5", "", "3", "0", 1, false},
                                {2, "Soap Off", "4", "1", "1", "100", 4, true}};
constexpr int WHOLE_SALE_ACTION = 2;  // Soap Off (status bit 8)
constexpr int ACTION_FILE = 47;
// Name (8), print mask, status, three amounts of 4 bytes, the link count, the sale area
// (a header of 9, then entries of 5 bytes for 8 taxes and the untaxed, one itemizer and the
// items of none: 64 bytes); the totals at 96.
constexpr u32 ACTION_SIZE = 164, ACTION_TOTALS = 96;

struct Plu {
  int number;
  const char* name;
  int dept;
  const char* price;
  int action;
};
const Plu kPlus[] = {{1, "Cola", 1, "1,99", 1},
                     {2, "Wine", 2, "12,50", 0},
                     {3, "Gum", 3, "0,05", 0},
                     {4, "Soap", 4, "3,33", 2}};
constexpr int CENTS_PLU = 3;

// Discounts by their status word's low byte as the PC link writes it (the digit n for bit
// n - 1): 1 off the subtotal; 2 off the item, or the subtotal right after the subtotal key
// (bit 4); 3 the same as a surcharge (bit 1); 4 an amount, 0,50 when none is typed (bit 0).
// The percentages print with their lines (bit 5).
struct Disc {
  int number;
  const char* name;
  u32 preset;
  const char* status_low;
  bool subtotal_only;
};
const Disc kDiscs[] = {{1, "Disc   1", 0, "6", true},
                       {2, "Disc   2", 0, "56", false},
                       {3, "Surch  3", 0, "256", false},
                       {4, "Disc   4", 50, "15", false}};

struct Currency {
  int number;
  const char* name;
  const char* symbol;
  u32 rate;  // 5 decimals
};
const Currency kCurrencies[] = {{1, "Dollar", "USD", 150000}, {2, "Peso", "MXN", 0}};

const char* const kTenders[] = {"Tender 1", "Tender 2"};
// Paid-out (the factory record 1) and received on account (record 2, status bit 4), each on a
// ticket of its own between sales.
const char* const kPoRas[] = {"PORA   1", "PORA   2"};
constexpr unsigned PAID_OUT = 901, RECEIVED = 902;

const char* const kCorrections[] = {"Correc 1", "Correc 2", "Correc 3", "Correc 4"};
const char* const kCancel = "Correc 4";

// The reports read at the end: total sales, per clerk, departments, taxes, tenders,
// paid-outs and received on account, discounts, corrections, currencies, special itemizers,
// sales actions.
const char* const kReports[] = {"1", "1001", "3", "5", "6", "8", "9", "10", "11", "18", "19"};

// Handheld orders come from sim/nnsim, the base station of NN handhelds (P113 = 30) on serial
// port 3: each order names a table, a clerk and PLUs (not the deal's Cola), asks for the bill
// and pays in a tender; the queue rings it up on the table when no sale is open, and the
// table's ticket is its receipt. The bill's function (4) prints or marks bills.
constexpr u8 HANDHELD_PORT = 3, HANDHELD_KIND = 30;
constexpr const char* HANDHELD_DEVICE = "/dev/ttyS2";
// A handheld order among the keys: this marker, then the table, the clerk, the tender and a
// PLU number and a count for each item.
constexpr unsigned HANDHELD = 0x10000;
constexpr const char* kBill = "Bill";

// Guest checks keyed at the register, on tables 21-25 (the handheld orders keep to 1-20):
// served (opened or re-opened with the table key, items added, a line or the next item voided,
// a cancel tried, and the table key again), an item split off and paid on its own
// (function 5, type 5: the item's key picks one of it), or billed and paid. Every table is
// billed and paid at the end of the run.
constexpr unsigned TABLE_KEY = 1301, BILL_KEY = 1304, SPLIT_KEY = 1305;
constexpr unsigned FIRST_TABLE = 21, TABLES = 5;
constexpr const char* kSplit = "Split";

// Drinks come from sim/liquorsim, a telegram dispenser (P104 = 1) on serial port 4: clerk 1-3
// pours 1-3 portions of a PLU without a table. With the factory's 100 tables that is a cash
// sale booked at once, without a receipt: the PLU, its department, total sales (of the pouring
// clerk), the taxes, and the amount with its added-on taxes on the last tender; the sale in
// progress stays as it was. The oracle is told each drink (DrinksJson).
constexpr u8 DISPENSER_PORT = 4, DISPENSER_KIND = 1;
constexpr const char* DISPENSER_DEVICE = "/dev/ttyS3";
// A drink among the keys: this marker, then the clerk, the PLU and the portions.
constexpr unsigned DRINK = 0x20000;

// The room tender (P173 = 3) charges what a sale still owes to room 12 on sim/hotelsim: the
// register, alone in a LAN of network namespaces (at 10.77.0.10, the server in the hub at
// 10.77.0.1, message 127), asks for the room, the answer shows and the operator confirms it
// with Enter on a serial keyboard (port 2; the PC link's keys wait meanwhile); the posting
// follows and the receipt prints the room. Left out where no namespace can be made.
constexpr unsigned ROOM_TENDER = 703;
constexpr int ROOM_TENDER_NUMBER = 3;
// A room charge among the keys: this marker, then the keys of the tender.
constexpr unsigned ROOM = 0x30000;
const std::vector<u8> kLanSettings = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

// Between sales, while a sale is parked with the hold key, the register may be cut off
// (SIGKILL, a power cut) and started again: the parked sale is there again to be recalled, its
// items still in the totals once.
constexpr unsigned POWER_CUT = 0x40000;

// The bits of a byte as the PC link's text records write them: "1" for bit 0 ... "8".
std::string bit_digits(u8 bits) {
  std::string s;
  for (int b = 0; b < 8; ++b)
    if ((bits & (1 << b)) != 0) s += static_cast<char>('1' + b);
  return s;
}

std::vector<std::string> Uploads() {
  std::vector<std::string> u;
  for (const Tax& t : kTaxes)
    u.push_back("260;" + std::to_string(t.number) + ";\"" + t.name + "\";" +
                std::to_string(t.rate) + ";0,00;" + (t.add_on ? "1" : "") + ";;1234567;8");
  for (const Dept& d : kDepts)
    u.push_back("5000;" + std::to_string(d.number) + ";\"" + d.name + "\";1;;;;0;1234567;8;" +
                bit_digits(d.taxes) + ";" + bit_digits(d.itemizers) + ";;;;");
  for (const Plu& p : kPlus)
    u.push_back("10000;" + std::to_string(p.number) + ";\"" + p.name + "\";;" +
                std::to_string(p.dept) + ";;;" + p.price +
                ";0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;;;" + std::to_string(p.action) +
                ";;0;0,00;0;;;;;;");
  for (const Disc& d : kDiscs)
    u.push_back("1000;" + std::to_string(d.number) + ";\"" + d.name + "\";" +
                std::to_string(d.preset) + ";0;" + d.status_low + ";5;0;0;1234567;8");
  // Record 2 receives on account: status bit 4, print routing 0x807F, no drawer.
  u.push_back("900;2;\"PORA   2\";5;;0;1234567;8;0");
  for (const Currency& c : kCurrencies)
    u.push_back("1200;" + std::to_string(c.number) + ";\"" + c.name + "\";\"" + c.symbol + "\";" +
                std::to_string(c.rate) + ";2;;1234567;8;0");
  u.push_back(std::string("280;1;\"") + kItemizer + "\";" + std::to_string(ITEMIZER_RATE) +
              ";50,00;1;;1234567;8");
  u.push_back(std::string("1300;4;\"") + kBill + "\";12;;1234567;8");
  u.push_back(std::string("1300;5;\"") + kSplit + "\";13;;1234567;8");
  for (const SalesAction& a : kActions)
    u.push_back("500;" + std::to_string(a.number) + ";\"" + a.name + "\";" + a.status_low + ";" +
                a.status_high + ";1234567;8;" + a.amount1 + ";" + a.amount2 + ";0;0");
  return u;
}

// The action file, and the PLU records' action field in place of their link PLU.
void ActionFileSettings(PcRegister& r, const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  ApplyToFiles(root,
               LongFilePatches(jap.data(), AM_DESC_ACTIONS, ACTION_FILE, ACTION_SIZE, ACTION_TOTALS,
                               std::vector<u8>(std::size(kActions) * ACTION_SIZE, 0), nullptr));
  constexpr u16 LAYOUT_LINK_PLU = 0x0040, LAYOUT_ACTION = 0x0080;
  const u16 layout = static_cast<u16>(
      (jap[AM_PluLayout.offset] | jap[AM_PluLayout.offset + 1] << 8) & ~LAYOUT_LINK_PLU);
  r.PatchAm(AM_PluLayout.offset,
            {static_cast<u8>(layout | LAYOUT_ACTION), static_cast<u8>(layout >> 8)});
}

void ItemizerFileSettings(PcRegister& r, const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  ApplyToFiles(root, LongFilePatches(jap.data(), AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE, STLZR_SIZE,
                                     STLZR_TOTALS, std::vector<u8>(STLZR_SIZE, 0), nullptr));
  r.PatchAm(AM_DeptLayoutBits.offset, {0});
  // The discount records make room for their itemizer byte with a name of 15 characters.
  r.PatchAm(AM_DESC_DISCOUNTS + DESC_NAMELEN, {15});
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Set menus of the PLUs above, uploaded as file 600 into a menu file laid out before the
// start: "Lunch" at its own price (split over its PLUs in proportion), "Snack" at the sum of
// its PLUs, printing its components with their quantities times the menu's (status low byte
// "348": bits 2, 3 and 7). A modifier named by PLU 2's number sells it (status bits 0 and 1),
// and a plain one only notes a line under the item.
struct MenuPart {
  int plu;
  int qty;
};
struct Menu {
  int number;
  const char* name;
  const char* status_low;
  const char* price;
  std::vector<MenuPart> parts;
};
const Menu kMenus[] = {{1, "Lunch", "", "15,00", {{1, 1}, {2, 1}, {4, 1}}},
                       {2, "Snack", "348", "0,00", {{1, 2}, {3, 3}}}};
constexpr unsigned MENU_KEY = 600, SELLING_MODIFIER = 4006, NOTE_MODIFIER = 4007;

// Cents of a price as the uploads write it ("15,00").
long cents(const char* price) {
  std::string digits_only;
  for (const char* c = price; *c != 0; ++c)
    if (std::isdigit(static_cast<unsigned char>(*c)) != 0) digits_only += *c;
  return std::atol(digits_only.c_str());
}

// What menu m sells at: its price, or with status bit 2 ("3") the sum of its components.
long menu_price(const Menu& m) {
  if (std::string(m.status_low).find('3') == std::string::npos) return cents(m.price);
  long sum = 0;
  for (const MenuPart& p : m.parts) sum += cents(kPlus[p.plu - 1].price) * p.qty;
  return sum;
}

void MenuFileSettings(const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  ApplyToFiles(root,
               MenuFilePatches(jap.data(), std::vector<MenuSpec>(std::size(kMenus)), nullptr));
}

std::vector<std::string> MenuUploads() {
  std::vector<std::string> u;
  for (const Menu& m : kMenus) {
    std::string r = "600;" + std::to_string(m.number) + ";\"" + m.name + "\";" + m.status_low +
                    ";;1234567;8;" + m.price + ";" + std::to_string(m.parts.size());
    for (const MenuPart& p : m.parts)
      r += ";" + std::to_string(p.qty) + ";" + std::to_string(p.plu);
    u.push_back(r);
  }
  u.push_back("4000;" + std::to_string(SELLING_MODIFIER - 4000) + ";\"2 Wine\";12;;1234567;8");
  u.push_back("4000;" + std::to_string(NOTE_MODIFIER - 4000) + ";\"No ice\";;;1234567;8");
  return u;
}

// The menus for the oracle: each component's department and its price times its quantity.
std::string MenusJson() {
  std::ostringstream j;
  j << "[";
  for (const Menu& m : kMenus) {
    j << (m.number > 1 ? ", " : "") << "{\"name\": \"" << m.name << "\", \"price\": "
      << (std::string(m.status_low).find('3') != std::string::npos ? std::string("null")
                                                                   : quoted(m.price))
      << ", \"components\": [";
    for (std::size_t i = 0; i < m.parts.size(); ++i) {
      const Plu& p = kPlus[m.parts[i].plu - 1];
      j << (i > 0 ? ", " : "") << "{\"department\": " << quoted(kDepts[p.dept - 1].name)
        << ", \"price\": " << quoted(p.price) << ", \"qty\": " << m.parts[i].qty << "}";
    }
    j << "]}";
  }
  j << "]";
  return j.str();
}

// What the oracle must know of the programming, as JSON.
std::string SettingsJson() {
  std::ostringstream j;
  j << "{\"taxes\": [";
  for (const Tax& t : kTaxes)
    j << (t.number > 1 ? ", " : "") << "{\"name\": " << quoted(t.name) << ", \"rate\": " << t.rate
      << ", \"add_on\": " << (t.add_on ? "true" : "false") << "}";
  j << "], \"departments\": [";
  for (const Dept& d : kDepts) {
    j << (d.number > 1 ? ", " : "") << "{\"name\": " << quoted(d.name) << ", \"taxes\": [";
    bool first = true;
    for (const Tax& t : kTaxes)
      if ((d.taxes & (1 << (t.number - 1))) != 0) {
        j << (first ? "" : ", ") << quoted(t.name);
        first = false;
      }
    j << "]}";
  }
  j << "], \"plus\": [";
  for (const Plu& p : kPlus)
    j << (p.number > 1 ? ", " : "") << "{\"name\": " << quoted(p.name)
      << ", \"department\": " << quoted(kDepts[p.dept - 1].name) << "}";
  j << "], \"discounts\": [";
  for (const Disc& d : kDiscs) j << (d.number > 1 ? ", " : "") << quoted(d.name);
  j << "], \"subtotal_discounts\": [";
  bool first_disc = true;
  for (const Disc& d : kDiscs)
    if (d.subtotal_only) {
      j << (first_disc ? "" : ", ") << quoted(d.name);
      first_disc = false;
    }
  j << "], \"tenders\": [" << quoted(kTenders[0]) << ", " << quoted(kTenders[1]) << "]";
  j << ", \"currencies\": [";
  for (const Currency& c : kCurrencies)
    j << (c.number > 1 ? ", " : "") << "{\"name\": " << quoted(c.name) << ", \"rate\": " << c.rate
      << "}";
  j << "], \"corrections\": [";
  for (std::size_t i = 0; i < std::size(kCorrections); ++i)
    j << (i > 0 ? ", " : "") << quoted(kCorrections[i]);
  j << "], \"poras\": [" << quoted(kPoRas[0]) << ", " << quoted(kPoRas[1]) << "]";
  j << ", \"cancel\": " << quoted(kCancel);
  j << ", \"bills\": [" << quoted(kBill) << "]";
  j << ", \"splits\": [" << quoted(kSplit) << "]";
  j << ", \"menus\": " << MenusJson();
  j << ", \"itemizers\": [" << quoted(kItemizer) << "]";
  j << ", \"itemizer_rates\": [" << ITEMIZER_RATE << "]";
  j << ", \"actions\": [";
  for (const SalesAction& a : kActions) {
    const Plu* plu = std::find_if(std::begin(kPlus), std::end(kPlus),
                                  [&](const Plu& p) { return p.action == a.number; });
    j << (a.number > 1 ? ", " : "") << "{\"name\": " << quoted(a.name)
      << ", \"department\": " << quoted(kDepts[a.dept - 1].name)
      << ", \"plu\": " << quoted(plu != std::end(kPlus) ? plu->name : "")
      << ", \"shared\": " << (a.shared ? "true" : "false") << "}";
  }
  j << "]}";
  return j.str();
}

// --- The random sales ---------------------------------------------------------------------------

// The random numbers of a seed, the same on every machine (the engine's output is fixed by the
// standard; the distributions are not, so none is used).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::mt19937_64 engine_;
};

// What the generator believes of the register: enough to make most keys meaningful. The
// register may refuse a key (the run then clears the error and goes on), so this is a guess,
// never what is checked. Only a payment meant to end the sale needs more than a guess: one
// typed short of what the sale comes to leaves it open in its payment (the register answers
// it without an error, as any part payment), and the keys after it, meant for no sale (a
// table's bill, the X lock of the table report), are refused. Such a payment is typed over
// `most`, which nothing in a sale can pass.
struct Till {
  bool open = false;
  bool tendering = false;
  bool cents = false;  // a sale of a few cents an item, whose discount shares round away
  int lines = 0;
  long due = 0;                    // about what the sale comes to, in cents
  long gross = 0;                  // its items and surcharges, nothing taken off
  long paid = 0;                   // what its part payments took
  // It holds an item of an action on the whole sale (a Soap, also in the Lunch menu): once
  // the subtotal or a payment has worked the action out, a cancel is refused (error 22).
  bool whole_sale_action = false;
  std::vector<Keys> sold;          // the keys that sold each item
  std::vector<long> sold_amounts;  // and their amounts
  std::vector<Till> held;          // the sale parked with the hold key (one at most)
};

void digits(Keys& k, long n) {
  for (char c : std::to_string(n)) k.push_back(static_cast<unsigned>(c));
}

// A price in cents: everyday prices, a few cents in a sale of such items.
long price(const Till& t, Rng& r) {
  if (t.cents || r.chance(10)) return 1 + r.below(9);
  return r.chance(30) ? 10 + r.below(990) : 100 + r.below(4900);
}

// The first item of a sale decides whether it is a sale of a few cents an item.
void opening(Till& t, Rng& r) {
  if (!t.open) t.cents = r.chance(15);
}

// A quantity with the multiply key before the item: none (1), whole, or with decimals.
// Returns the quantity in thousandths.
long quantity(Rng& r, Keys& k) {
  switch (r.below(6)) {
    case 0: {
      const long q = 2 + r.below(4);
      digits(k, q);
      k.push_back(MULTIPLY);
      return q * 1000;
    }
    case 1:
      k.insert(k.end(), {'1', POINT, '5', MULTIPLY});
      return 1500;
    case 2:
      k.insert(k.end(), {'0', POINT, '2', '5', MULTIPLY});
      return 250;
    default:
      return 1000;
  }
}

void sold(Till& t, const Keys& item, long amount) {
  t.open = true;
  ++t.lines;
  t.due += amount;
  t.gross += std::max(0L, amount);
  t.sold.push_back(item);
  t.sold_amounts.push_back(amount);
}

// The sale ends; a parked one stays parked.
void closed(Till& t) {
  std::vector<Till> held = std::move(t.held);
  t = Till{};
  t.held = std::move(held);
}

// A percentage typed before a discount key, whole or with one decimal; small ones often.
// Returns it in tenths of a percent.
long percent(Rng& r, Keys& k) {
  const long whole = r.chance(50) ? 1 + r.below(9) : 10 + r.below(41);
  digits(k, whole);
  if (!r.chance(20)) return whole * 10;
  k.insert(k.end(), {POINT, '5'});
  return whole * 10 + 5;
}

// A surcharge of `tenths` of a percent on an item or the subtotal: at most that of all the
// sale holds.
void surcharged(Till& t, long tenths) {
  const long most = t.gross * tenths / 1000 + 1;
  t.gross += most;
  t.due += most;
}

// What the sale can come to at most, less its part payments: its items and surcharges with
// the highest added-on taxes a department carries (Sales and City, 12,25 %) on all of them.
long most(const Till& t) {
  return t.gross + t.gross * 1225 / 10000 + 1 - t.paid;
}

// A part payment of what the generator believes is due: a small share of it, which the
// discounts it does not reckon with hardly reach.
void part_paid(Till& t, long amount) {
  t.due -= amount;
  t.paid += amount;
  t.tendering = true;
}

struct KeyKind {
  const char* name;
  int weight;
  bool (*fits)(const Till&);
  Keys (*keys)(Till&, Rng&);
};

bool selling(const Till& t) {
  return !t.tendering;
}
bool in_sale(const Till& t) {
  return t.open && !t.tendering;
}
bool open_sale(const Till& t) {
  return t.open;
}
bool no_sale(const Till& t) {
  return !t.open;
}
bool in_tender(const Till& t) {
  return t.tendering;
}

// Pays with tender 1 or 2: the amount due (no amount typed), part of it, or more than it
// can come to.
Keys pay(Till& t, Rng& r, unsigned tender) {
  Keys k;
  const int how = t.due <= 0 ? 0 : r.below(3);
  if (how == 1) {
    const long part = std::max(1L, t.due / (4 + r.below(3)));
    digits(k, part);
    part_paid(t, part);
  } else if (how == 2) {
    digits(k, most(t) + 1 + r.below(5000));
  }
  k.push_back(tender);
  if (how != 1) closed(t);
  return k;
}

// A set menu with a quantity (its components' totals take the menu's price in shares, and a
// discount after it its shares of the discount with their taxes); not in a sale of a few
// cents an item.
bool menu_fits(const Till& t) {
  return selling(t) && !t.cents;
}
Keys sell_menu(Till& t, Rng& r) {
  opening(t, r);
  Keys k;
  const long q = quantity(r, k);
  const int n = 1 + r.below(static_cast<int>(std::size(kMenus)));
  k.push_back(MENU_KEY + static_cast<unsigned>(n));
  for (const MenuPart& part : kMenus[n - 1].parts)
    if (kPlus[part.plu - 1].action == WHOLE_SALE_ACTION) t.whole_sale_action = true;
  sold(t, k, menu_price(kMenus[n - 1]) * q / 1000);
  return k;
}
// The modifier that sells PLU 2, with a quantity.
Keys sell_by_modifier(Till& t, Rng& r) {
  opening(t, r);
  Keys k;
  const long q = quantity(r, k);
  k.push_back(SELLING_MODIFIER);
  sold(t, k, 1250 * q / 1000);
  return k;
}

const KeyKind kKinds[] = {
    {"department", 20, selling,
     [](Till& t, Rng& r) {
       opening(t, r);
       Keys k;
       const long q = quantity(r, k);
       const long p = price(t, r);
       digits(k, p);
       k.push_back(DEPT_KEY + 1 +
                   static_cast<unsigned>(r.below(static_cast<int>(std::size(kDepts)))));
       sold(t, k, p * q / 1000);
       return k;
     }},
    {"PLU", 12, selling,
     [](Till& t, Rng& r) {
       opening(t, r);
       Keys k;
       const long q = quantity(r, k);
       const int n = t.cents ? CENTS_PLU : 1 + r.below(static_cast<int>(std::size(kPlus)));
       k.push_back(PLU_KEY + static_cast<unsigned>(n));
       if (kPlus[n - 1].action == WHOLE_SALE_ACTION) t.whole_sale_action = true;
       sold(t, k, cents(kPlus[n - 1].price) * q / 1000);
       return k;
     }},
    {"three Colas (a deal)", 3, menu_fits,
     [](Till& t, Rng&) {
       Keys k{'3', MULTIPLY, PLU_KEY + 1};
       sold(t, k, 597);
       return k;
     }},
    {"void of a line", 5, in_sale,
     [](Till& t, Rng& r) {
       // The last line, or one the cursor moved up to.
       Keys k(static_cast<std::size_t>(r.chance(50) ? 0 : r.below(std::max(1, t.lines))),
              CURSOR_UP);
       k.push_back(VOID_LINE);
       ++t.lines;
       return k;
     }},
    {"void of the next item", 3, in_sale,
     [](Till& t, Rng& r) {
       const int i = t.sold.empty() ? -1 : r.below(static_cast<int>(t.sold.size()));
       Keys k{VOID_NEXT};
       if (i >= 0) {
         k.insert(k.end(), t.sold[static_cast<std::size_t>(i)].begin(),
                  t.sold[static_cast<std::size_t>(i)].end());
         t.due -= t.sold_amounts[static_cast<std::size_t>(i)];
       }
       t.lines += 2;
       return k;
     }},
    {"refund", 2, selling,
     [](Till& t, Rng& r) {
       opening(t, r);
       Keys k{REFUND};
       const long p = price(t, r);
       digits(k, p);
       k.push_back(DEPT_KEY + 1 +
                   static_cast<unsigned>(r.below(static_cast<int>(std::size(kDepts)))));
       sold(t, k, -p);
       ++t.lines;
       return k;
     }},
    {"item discount or surcharge", 5, in_sale,
     [](Till& t, Rng& r) {
       Keys k;
       switch (r.below(4)) {
         case 0:
           percent(r, k);
           k.push_back(DISC_PERCENT);
           break;
         case 1:
           surcharged(t, percent(r, k));
           k.push_back(SURCHARGE);
           break;
         case 2:
           k.push_back(DISC_AMOUNT);  // its preset 0,50
           break;
         default:
           digits(k, 1 + r.below(99));
           k.push_back(DISC_AMOUNT);
           break;
       }
       ++t.lines;
       return k;
     }},
    {"subtotal discount or surcharge", 5, in_sale,
     [](Till& t, Rng& r) {
       Keys k;
       switch (r.below(5)) {
         case 0:
           percent(r, k);
           k.push_back(DISC_SUBTOTAL);
           break;
         case 1:
           k.push_back(SUBTOTAL);
           percent(r, k);
           k.push_back(DISC_PERCENT);
           break;
         case 2:
           k.push_back(SUBTOTAL);
           surcharged(t, percent(r, k));
           k.push_back(SURCHARGE);
           break;
         case 3:
           k.insert(k.end(), {SUBTOTAL, DISC_AMOUNT});
           break;
         default:
           k.push_back(SUBTOTAL);
           digits(k, 1 + r.below(std::max(1L, t.due / 4)));
           k.push_back(DISC_AMOUNT);
           break;
       }
       ++t.lines;
       return k;
     }},
    {"subtotal", 1, open_sale, [](Till&, Rng&) { return Keys{SUBTOTAL}; }},
    {"cancel", 1, [](const Till& t) { return open_sale(t) && !t.whole_sale_action; },
     [](Till& t, Rng&) {
       closed(t);
       return Keys{CANCEL};
     }},
    {"tender", 8, open_sale,
     [](Till& t, Rng& r) { return pay(t, r, r.chance(70) ? TENDER_1 : TENDER_2); }},
    {"foreign currency", 2, open_sale,
     [](Till& t, Rng& r) {
       // Dollars at 1,5: an amount that pays what is due pays more than the sale can come
       // to, one that does not pays a small share of it. A sale of nothing or less (refunds)
       // is paid without an amount (one typed is refused).
       Keys k{CURRENCY};
       bool ends = true;
       if (r.chance(50) && t.due > 0) {
         long foreign = 1 + r.below(static_cast<int>(std::max(1L, t.due)));
         ends = foreign * 3 / 2 >= t.due;
         foreign = ends ? std::max(foreign, most(t) * 2 / 3 + 1)
                        : std::min(foreign, std::max(1L, t.due / 6));
         digits(k, foreign);
         if (!ends) part_paid(t, foreign * 3 / 2);
       }
       k.push_back(TENDER_1);
       if (ends) closed(t);
       return k;
     }},
    {"currency without a rate", 1, open_sale,
     [](Till& t, Rng& r) {
       // Refused (error 6), and the keys typed after it with it are not taken.
       Keys k{NO_RATE_CURRENCY};
       if (r.chance(50)) {
         digits(k, 1 + r.below(static_cast<int>(std::max(1L, t.due))));
         k.push_back(TENDER_1);
       }
       return k;
     }},
    {"an item or a discount in tender (refused)", 1, in_tender,
     [](Till&, Rng& r) {
       Keys k;
       if (r.chance(50)) {
         digits(k, 100 + r.below(900));
         k.push_back(DEPT_KEY + 1);
       } else {
         k.insert(k.end(), {'1', '0', DISC_SUBTOTAL});
       }
       return k;
     }},
    {"park the sale", 2, [](const Till& t) { return in_sale(t) && t.held.empty(); },
     [](Till& t, Rng&) {
       Till parked = t;
       closed(t);
       t.held.push_back(std::move(parked));
       return Keys{HOLD};
     }},
    {"recall the parked sale", 3, [](const Till& t) { return !t.open && !t.held.empty(); },
     [](Till& t, Rng&) {
       Till back = std::move(t.held.front());
       t = std::move(back);
       return Keys{HOLD};
     }},
    {"power cut with a sale parked", 3, [](const Till& t) { return !t.open && !t.held.empty(); },
     [](Till&, Rng&) { return Keys{POWER_CUT}; }},
    {"paid-out", 3, no_sale,
     [](Till&, Rng& r) {
       Keys k;
       digits(k, 1 + r.below(5000));
       k.push_back(PAID_OUT);
       return k;
     }},
    {"received on account", 3, no_sale,
     [](Till&, Rng& r) {
       Keys k;
       digits(k, 1 + r.below(5000));
       k.push_back(RECEIVED);
       return k;
     }},
    {"set menu", 4, menu_fits, sell_menu},
    {"selling modifier", 2, menu_fits, sell_by_modifier},
    {"modifier note (no amount)", 1, in_sale, [](Till&, Rng&) { return Keys{NOTE_MODIFIER}; }},
    {"clerk", 2, no_sale,
     [](Till&, Rng& r) { return Keys{CLERK_KEY + 1 + static_cast<unsigned>(r.below(3))}; }},
};

struct Action {
  const char* kind;
  Keys keys;
};

// A handheld order paid at once: a table, a clerk, a tender, and one to three of Cola, Wine
// and Gum, one to five of each: Cola carries an added-on tax, five Wines pass the special
// itemizer's threshold, so the table's bill books both.
Keys HandheldOrderKeys(Rng& r) {
  Keys k{HANDHELD, 1 + static_cast<unsigned>(r.below(20)), 1 + static_cast<unsigned>(r.below(3)),
         r.chance(70) ? 1u : 2u};
  const int which = 1 + r.below(7);  // bit 0 Cola, bit 1 Wine, bit 2 Gum
  for (unsigned plu : {1u, 2u, 3u})
    if ((which & (1 << (plu - 1))) != 0) {
      k.push_back(plu);
      k.push_back(1 + static_cast<unsigned>(r.below(5)));
    }
  return k;
}

// A drink: a clerk of 1-3, PLU 1-4, 1-3 portions.
Keys DrinkKeys(Rng& r) {
  return Keys{DRINK, 1 + static_cast<unsigned>(r.below(3)),
              1 + static_cast<unsigned>(r.below(static_cast<int>(std::size(kPlus)))),
              1 + static_cast<unsigned>(r.below(3))};
}

// What the generator believes of the keyed tables: which are open, and how many of each
// item a split may pick each holds: of each PLU, and of each department at each price.
struct Tables {
  bool open[TABLES] = {};
  int plus[TABLES][std::size(kPlus)] = {};
  std::map<std::pair<unsigned, int>, int> depts[TABLES];
};

// The keys of a table's number and a function.
Keys TableKeys(unsigned table, unsigned function) {
  Keys k;
  digits(k, table);
  k.push_back(function);
  return k;
}

// One item added to a table's sale: Wine or Gum or an amount in department 1, 2, 4 or 5, one
// to three of it. The PLU's index, -1 for a department (its number and price in `dept`).
int TableItem(Rng& r, Keys& k, int& count, std::pair<unsigned, int>& dept) {
  count = 1 + r.below(3);
  if (count > 1) {
    digits(k, count);
    k.push_back(MULTIPLY);
  }
  if (r.chance(50)) {
    const int plu = r.chance(60) ? 2 : 3;
    k.push_back(PLU_KEY + static_cast<unsigned>(plu));
    return plu - 1;
  }
  static constexpr unsigned kTableDepts[] = {1, 2, 4, 5};
  dept.second = 10 + r.below(2990);
  digits(k, dept.second);
  dept.first = kTableDepts[r.below(4)];
  k.push_back(DEPT_KEY + dept.first);
  return -1;
}

// A service of a table: opened (or re-opened) with the table key, items added, perhaps the
// last line or the next item voided, now and then a cancel tried, and the table key again.
void ServeTable(Rng& r, Tables& tables, unsigned index, std::vector<Action>& actions) {
  const unsigned table = FIRST_TABLE + index;
  actions.push_back(
      {tables.open[index] ? "table re-opened" : "table opened", TableKeys(table, TABLE_KEY)});
  int added[std::size(kPlus)] = {};
  std::map<std::pair<unsigned, int>, int> depts;
  int last = -1, last_count = 0;
  std::pair<unsigned, int> dept;
  const int items = 1 + r.below(4);
  for (int i = 0; i < items; ++i) {
    Keys k;
    last = TableItem(r, k, last_count, dept);
    if (last >= 0)
      added[last] += last_count;
    else
      depts[dept] += last_count;
    actions.push_back({"item on a table", k});
  }
  if (r.chance(25)) {
    actions.push_back({"void of a line on a table", Keys{VOID_LINE}});
    if (last >= 0)
      added[last] -= last_count;
    else
      depts[dept] -= last_count;
  } else if (r.chance(20)) {
    // The next item voided: Gum, which the sale holds once it was added.
    Keys k{PLU_KEY + 3};
    actions.push_back({"item on a table", k});
    actions.push_back({"void of the next item on a table", Keys{VOID_NEXT, PLU_KEY + 3}});
  }
  // A cancel is refused on a table's sale (its ticket carries the check's invoice word).
  if (r.chance(10)) actions.push_back({"cancel on a table (refused)", Keys{CANCEL}});
  actions.push_back({"table served", Keys{TABLE_KEY}});
  tables.open[index] = true;
  for (std::size_t p = 0; p < std::size(kPlus); ++p) tables.plus[index][p] += added[p];
  for (const auto& [d, n] : depts) tables.depts[index][d] += n;
}

// A bill of an open table, paid in tender 1 or 2: the table is free again.
void BillTable(Rng& r, Tables& tables, unsigned index, std::vector<Action>& actions) {
  actions.push_back({"bill of a table", TableKeys(FIRST_TABLE + index, BILL_KEY)});
  actions.push_back({"bill paid", Keys{r.chance(70) ? TENDER_1 : TENDER_2}});
  tables.open[index] = false;
  for (int& n : tables.plus[index]) n = 0;
  tables.depts[index].clear();
}

// A guest-check episode between sales: a service, a split of one item paid on its own, or a
// bill.
void TableEpisode(Rng& r, Tables& tables, std::vector<Action>& actions) {
  const unsigned index = static_cast<unsigned>(r.below(TABLES));
  if (!tables.open[index] || r.chance(50)) {
    ServeTable(r, tables, index, actions);
    return;
  }
  // Any item the table holds may be split off, one of it: a PLU by its key, a department's
  // amount by its price and the department's key.
  std::vector<int*> held;
  std::vector<Keys> picks;
  for (std::size_t p = 0; p < std::size(kPlus); ++p)
    if (tables.plus[index][p] > 0) {
      held.push_back(&tables.plus[index][p]);
      picks.push_back(Keys{PLU_KEY + static_cast<unsigned>(kPlus[p].number)});
    }
  for (auto& [d, n] : tables.depts[index])
    if (n > 0) {
      held.push_back(&n);
      Keys k;
      digits(k, d.second);
      k.push_back(DEPT_KEY + d.first);
      picks.push_back(k);
    }
  if (!held.empty() && r.chance(40)) {
    const std::size_t pick = static_cast<std::size_t>(r.below(static_cast<int>(held.size())));
    actions.push_back({"table opened for a split", TableKeys(FIRST_TABLE + index, TABLE_KEY)});
    actions.push_back({"split", Keys{SPLIT_KEY}});
    actions.push_back({"item split off", picks[pick]});
    actions.push_back({"split paid", Keys{TENDER_1}});
    --*held[pick];
    return;
  }
  BillTable(r, tables, index, actions);
}

// --- More guest checks: set menus served on tables, moves, handheld voids, the table report ---
// (The settings have no seats: option 329 is off, so no seat is keyed.)

// Function 6, type 4, moves the open table onto another (merged when that one is open too):
// the table's number and the table key, the move, the other table's number and the table key.
constexpr unsigned MOVE_KEY = 1306;
constexpr const char* kMove = "Move";
// Tables 26-28 are kept open by handheld orders that are not paid at once: items added, voids
// within what the table holds (a count lower than the one the handheld held), and voids of
// more than the table holds, which the register refuses and books nothing of (each such order
// also adds an item of another PLU, so that its ticket prints). They are billed at the register.
constexpr unsigned FIRST_HELD_TABLE = 26, HELD_TABLES = 3;
// A handheld order not paid among the keys: this marker, the table, the clerk, then a PLU, the
// count the handheld holds now and the count it held before for each line.
constexpr unsigned HANDHELD_KEPT = 0x50000;
// The table report (X, report 13) between sales: the oracle checks it against its tables.
constexpr unsigned TABLE_REPORT = 0x60000;
constexpr const char* kTableReport = "13";

std::vector<std::string> MoreGuestUploads() {
  return {std::string("1300;6;\"") + kMove + "\";3;;1234567;8"};
}

// A set menu served on a table, perhaps with an item discount (a percentage off the menu).
void ServeMenu(Rng& r, Tables& tables, unsigned index, std::vector<Action>& actions) {
  actions.push_back({tables.open[index] ? "table re-opened for a menu" : "table opened for a menu",
                     TableKeys(FIRST_TABLE + index, TABLE_KEY)});
  Keys k;
  if (r.chance(30)) k.insert(k.end(), {'2', MULTIPLY});
  k.push_back(MENU_KEY + 1 + static_cast<unsigned>(r.below(static_cast<int>(std::size(kMenus)))));
  actions.push_back({"set menu on a table", k});
  if (r.chance(60)) {
    Keys d;
    percent(r, d);
    d.push_back(DISC_PERCENT);
    actions.push_back({"item discount of the menu on a table", d});
  }
  actions.push_back({"table served", Keys{TABLE_KEY}});
  tables.open[index] = true;
}

// The open table moved onto another table (free or open: then the two are one table).
void MoveTable(Rng& r, Tables& tables, unsigned from, std::vector<Action>& actions) {
  unsigned to = static_cast<unsigned>(r.below(TABLES - 1));
  if (to >= from) ++to;
  actions.push_back({"table opened for a move", TableKeys(FIRST_TABLE + from, TABLE_KEY)});
  actions.push_back({"move", Keys{MOVE_KEY}});
  actions.push_back({"table moved to another", TableKeys(FIRST_TABLE + to, TABLE_KEY)});
  tables.open[to] = true;
  for (std::size_t p = 0; p < std::size(kPlus); ++p) {
    tables.plus[to][p] += tables.plus[from][p];
    tables.plus[from][p] = 0;
  }
  tables.open[from] = false;
}

// What the generator believes the handheld tables hold: Cola, Wine and Gum.
struct HeldTables {
  int plus[HELD_TABLES][3] = {};
  bool open[HELD_TABLES] = {};
};

// An order of a handheld kept on table 26-28, a void within or beyond what it holds, or the
// table's bill at the register.
void HeldTableEpisode(Rng& r, HeldTables& held, std::vector<Action>& actions) {
  const unsigned index = static_cast<unsigned>(r.below(HELD_TABLES));
  int* const counts = held.plus[index];
  const unsigned table = FIRST_HELD_TABLE + index;
  Keys k{HANDHELD_KEPT, table, 1 + static_cast<unsigned>(r.below(3))};
  std::vector<int> holding;
  for (int p = 0; p < 3; ++p)
    if (counts[p] > 0) holding.push_back(p);
  const int how = holding.empty() ? 0 : r.below(10);
  if (how < 5) {
    const int p = r.below(3);
    const int n = 1 + r.below(3);
    k.insert(k.end(), {static_cast<unsigned>(p + 1), static_cast<unsigned>(n), 0u});
    counts[p] += n;
    held.open[index] = true;
    actions.push_back({"handheld order kept on a table", k});
  } else if (how < 7) {
    const int p = holding[static_cast<std::size_t>(r.below(static_cast<int>(holding.size())))];
    const int v = 1 + r.below(counts[p]);
    k.insert(k.end(), {static_cast<unsigned>(p + 1), static_cast<unsigned>(counts[p] - v),
                       static_cast<unsigned>(counts[p])});
    counts[p] -= v;
    actions.push_back({"handheld void within what the table holds", k});
  } else if (how < 9) {
    const int p = r.below(3);
    const int other = (p + 1 + r.below(2)) % 3;
    k.insert(k.end(), {static_cast<unsigned>(p + 1), 0u,
                       static_cast<unsigned>(counts[p] + 1 + r.below(40)),
                       static_cast<unsigned>(other + 1), 1u, 0u});
    ++counts[other];
    actions.push_back({"handheld void beyond what the table holds (refused), and an item", k});
  } else {
    actions.push_back({"bill of a handheld's table", TableKeys(table, BILL_KEY)});
    actions.push_back({"bill paid", Keys{r.chance(70) ? TENDER_1 : TENDER_2}});
    for (int p = 0; p < 3; ++p) counts[p] = 0;
    held.open[index] = false;
  }
}

// At the end of the run every table is billed, also those the generator believes free (a
// key it guessed to find no sale open may have found one and been refused): the bill of a
// free table is refused, and so is the tender after it.
void BillEveryTable(HeldTables& held, std::vector<Action>& actions) {
  for (unsigned i = 0; i < TABLES; ++i) {
    actions.push_back({"bill of a table, if open", TableKeys(FIRST_TABLE + i, BILL_KEY)});
    actions.push_back({"bill paid", Keys{TENDER_1}});
  }
  for (unsigned i = 0; i < HELD_TABLES; ++i) {
    actions.push_back(
        {"bill of a handheld's table, if open", TableKeys(FIRST_HELD_TABLE + i, BILL_KEY)});
    actions.push_back({"bill paid", Keys{TENDER_1}});
    held.open[i] = false;
  }
}

// Between sales, with no sale parked (the report needs the X lock): one of the above.
void MoreGuestEpisode(Rng& r, Tables& tables, HeldTables& held, std::vector<Action>& actions) {
  const int what = r.below(10);
  const unsigned index = static_cast<unsigned>(r.below(TABLES));
  if (what < 3) {
    ServeMenu(r, tables, index, actions);
  } else if (what < 5 && tables.open[index]) {
    MoveTable(r, tables, index, actions);
  } else if (what < 8) {
    HeldTableEpisode(r, held, actions);
  } else {
    actions.push_back({"table report", Keys{TABLE_REPORT}});
  }
}

// The handheld orders come from a stream of their own, between sales, and the drinks from
// another at any moment, so that a seed's keyed sales are those it gave before they joined.
std::vector<Action> Generate(std::uint64_t seed, int count, bool with_rooms) {
  Rng r(seed);
  Rng handheld(seed ^ 0x5eed);
  Rng pours(seed ^ 0xd21c);
  Rng rooms(seed ^ 0x2015);
  Rng guests(seed ^ 0x7ab1);
  Rng more_guests(seed ^ 0x122b);
  Tables tables;
  HeldTables held;
  Till t;
  std::vector<Action> actions;
  while (static_cast<int>(actions.size()) < count) {
    if (no_sale(t) && guests.chance(25)) {
      TableEpisode(guests, tables, actions);
      continue;
    }
    if (no_sale(t) && t.held.empty() && more_guests.chance(12)) {
      MoreGuestEpisode(more_guests, tables, held, actions);
      continue;
    }
    if (pours.chance(6)) {
      actions.push_back({t.open ? "drink poured in a sale" : "drink poured", DrinkKeys(pours)});
      continue;
    }
    if (with_rooms && t.open && rooms.chance(4)) {
      actions.push_back({"charged to room 12", Keys{ROOM, '1', '2', MULTIPLY, ROOM_TENDER}});
      closed(t);
      continue;
    }
    if (no_sale(t) && handheld.chance(30)) {
      actions.push_back({"handheld order, paid", HandheldOrderKeys(handheld)});
      continue;
    }
    int total = 0;
    for (const KeyKind& k : kKinds)
      if (k.fits(t)) total += k.weight;
    int pick = r.below(total);
    for (const KeyKind& k : kKinds) {
      if (!k.fits(t)) continue;
      if (pick < k.weight) {
        actions.push_back({k.name, k.keys(t, r)});
        break;
      }
      pick -= k.weight;
    }
  }
  // The sale still open is paid first; then every table that is open is billed.
  if (t.open) actions.push_back({"sale paid before the bills", Keys{CLEAR, TENDER_1}});
  if (!t.held.empty()) {
    // A sale parked (or one whose park was refused, still open) is paid before the bills,
    // which the register refuses while a sale is open.
    actions.push_back({"sale paid before the bills", Keys{CLEAR, TENDER_1}});
    actions.push_back({"parked sale recalled", Keys{HOLD}});
    actions.push_back({"recalled sale paid before the bills", Keys{CLEAR, TENDER_1}});
  }
  for (unsigned i = 0; i < TABLES; ++i)
    if (tables.open[i]) BillTable(guests, tables, i, actions);
  BillEveryTable(held, actions);
  return actions;
}

// --- Sales parked by a clerk change -----------------------------------------------------------

// The second run parks sales the other way: with the clerk interrupt on (a table of parked
// sales in the data memory, a slot a clerk), a clerk's key in another clerk's sale parks that
// sale under its clerk and brings back the new clerk's own, if any; several sales lie parked
// at once, across power cuts, until their clerks sign on again. The hold key is refused then.
constexpr unsigned PARKING_CLERKS = 3;
// Three slots of 120 records (in the 19-byte form, which takes the 11-byte one too) behind
// the files the run lays out.
constexpr u32 PARK_SLOTS = 3, PARK_CAPACITY = 120, PARK_HEADER = 21, PARK_RECORD = 19;
constexpr u32 PARK_SLOT_SIZE = PARK_HEADER + PARK_CAPACITY * PARK_RECORD;

// The kinds of keys of the hold key's run that the clerk interrupt replaces.
bool HoldKeyKind(const KeyKind& k) {
  const std::string name = k.name;
  return name == "park the sale" || name == "recall the parked sale" ||
         name == "power cut with a sale parked" || name == "clerk";
}

// What the generator believes of the clerks: who is signed on (clerk 1 after a start, which
// may sell and park again before its key brings back what it had parked) and the sales each
// has parked, first parked first back.
struct ClerkTills {
  unsigned on = 1;
  std::vector<Till> parked[PARKING_CLERKS + 1];
  bool any_parked() const {
    return std::any_of(std::begin(parked), std::end(parked),
                       [](const std::vector<Till>& p) { return !p.empty(); });
  }
  // The slots hold that many parked sales, whose clerks they may be: with every slot taken
  // a clerk's key in a sale is refused (error 7) and the sale stays open.
  bool slot_free() const {
    std::size_t n = 0;
    for (const std::vector<Till>& p : parked) n += p.size();
    return n < PARK_SLOTS;
  }
};

// Clerk c signs on: the sale open (if any) is parked under the clerk signed on, and c's own
// comes back.
Keys SignOn(Till& t, ClerkTills& c, unsigned clerk) {
  if (t.open) c.parked[c.on].push_back(t);
  t = Till{};
  if (!c.parked[clerk].empty()) {
    t = std::move(c.parked[clerk].front());
    c.parked[clerk].erase(c.parked[clerk].begin());
  }
  c.on = clerk;
  return Keys{CLERK_KEY + clerk};
}

// The sales of the hold key's run with the clerk changes instead of the hold key: another
// clerk's key in a sale (also in its payment), a clerk's key between sales, and power cuts
// while sales are parked (after which clerk 1 is signed on, and each parked sale comes back
// with its clerk's key). Handheld orders, drinks, room charges and guest checks join as there.
std::vector<Action> GenerateClerkSales(std::uint64_t seed, int count, bool with_rooms) {
  Rng r(seed);
  Rng handheld(seed ^ 0x5eed);
  Rng pours(seed ^ 0xd21c);
  Rng rooms(seed ^ 0x2015);
  Rng guests(seed ^ 0x7ab1);
  Rng clerks(seed ^ 0xc1e2);
  Tables tables;
  Till t;
  ClerkTills c;
  std::vector<Action> actions;
  while (static_cast<int>(actions.size()) < count) {
    if (no_sale(t) && guests.chance(25)) {
      TableEpisode(guests, tables, actions);
      continue;
    }
    if (pours.chance(6)) {
      actions.push_back({t.open ? "drink poured in a sale" : "drink poured", DrinkKeys(pours)});
      continue;
    }
    if (with_rooms && t.open && rooms.chance(4)) {
      actions.push_back({"charged to room 12", Keys{ROOM, '1', '2', MULTIPLY, ROOM_TENDER}});
      closed(t);
      continue;
    }
    if (no_sale(t) && handheld.chance(30)) {
      actions.push_back({"handheld order, paid", HandheldOrderKeys(handheld)});
      continue;
    }
    if (t.open && t.lines > 0 && c.slot_free() && clerks.chance(10)) {
      unsigned other = 1 + static_cast<unsigned>(clerks.below(PARKING_CLERKS - 1));
      if (other >= c.on) ++other;
      actions.push_back({"clerk change in a sale (parks it)", SignOn(t, c, other)});
      continue;
    }
    if (no_sale(t) && clerks.chance(15)) {
      if (c.any_parked() && clerks.chance(35)) {
        // The generator's guess of what a sale came to may be short of it, and a sale still
        // in its payment would be cut off with it: whatever is open is paid first.
        actions.push_back({"what is open paid before a power cut", Keys{CLEAR, TENDER_1}});
        actions.push_back({"power cut with sales parked", Keys{POWER_CUT}});
        c.on = 1;
        continue;
      }
      const unsigned clerk = 1 + static_cast<unsigned>(clerks.below(PARKING_CLERKS));
      actions.push_back({c.parked[clerk].empty() ? "clerk's sign-on" : "clerk's sign-on (recalls its sale)",
                         SignOn(t, c, clerk)});
      continue;
    }
    int total = 0;
    for (const KeyKind& k : kKinds)
      if (!HoldKeyKind(k) && k.fits(t)) total += k.weight;
    int pick = r.below(total);
    for (const KeyKind& k : kKinds) {
      if (HoldKeyKind(k) || !k.fits(t)) continue;
      if (pick < k.weight) {
        actions.push_back({k.name, k.keys(t, r)});
        break;
      }
      pick -= k.weight;
    }
  }
  if (t.open) actions.push_back({"sale paid before the bills", Keys{CLEAR, TENDER_1}});
  for (unsigned i = 0; i < TABLES; ++i)
    if (tables.open[i]) BillTable(guests, tables, i, actions);
  return actions;
}

// The base station's command of a handheld order.
std::string HandheldOrder(const Keys& keys) {
  std::string order = "order " + std::to_string(keys[1]) + " " + std::to_string(keys[2]);
  for (std::size_t i = 4; i + 1 < keys.size(); i += 2)
    order += " " + std::to_string(keys[i]) + "*" + std::to_string(keys[i + 1]);
  return order + " pay " + std::to_string(keys[3]);
}

// The dispenser's command of a drink, without a table.
std::string Pour(const Keys& keys) {
  return "pour " + std::to_string(keys[1]) + " 0 " + std::to_string(keys[2]) + " " +
         std::to_string(keys[3]);
}

// The base station's command of a handheld order that is not paid: each line's PLU, the count
// the handheld holds now and the one it held before.
std::string KeptOrder(const Keys& keys) {
  std::string order = "order " + std::to_string(keys[1]) + " " + std::to_string(keys[2]);
  for (std::size_t i = 3; i + 2 < keys.size(); i += 3)
    order += " " + std::to_string(keys[i]) + "*" + std::to_string(keys[i + 1]) + "/" +
             std::to_string(keys[i + 2]);
  return order;
}

// What the oracle must know of the moves.
std::string MoreGuestJson() {
  return std::string("\"moves\": [") + quoted(kMove) + "]";
}

std::string KeysRequest(const Keys& keys) {
  if (!keys.empty() && keys[0] == HANDHELD_KEPT) return KeptOrder(keys);
  if (!keys.empty() && keys[0] == TABLE_REPORT) return std::string("(report ") + kTableReport + " in X)";
  if (!keys.empty() && keys[0] == HANDHELD) return HandheldOrder(keys);
  if (!keys.empty() && keys[0] == DRINK) return Pour(keys);
  if (!keys.empty() && keys[0] == POWER_CUT) return "(SIGKILL and a new start)";
  std::string request = "keys";
  for (unsigned c : keys)
    if (c != ROOM) request += " " + std::to_string(c);
  return request;
}

bool IsDrink(const Action& a) {
  return !a.keys.empty() && a.keys[0] == DRINK;
}

// The drinks for the oracle: the PLU's name, department and price, the portions, the clerk,
// and the tender that takes what a drink without a table comes to (the last one).
std::string DrinksJson(const std::vector<Action>& actions, int last_tender) {
  std::ostringstream j;
  j << "\"drinks\": [";
  bool first = true;
  for (const Action& a : actions) {
    if (!IsDrink(a)) continue;
    const Plu& p = kPlus[a.keys[2] - 1];
    j << (first ? "" : ", ") << "{\"plu\": " << quoted(p.name)
      << ", \"department\": " << quoted(kDepts[p.dept - 1].name)
      << ", \"price\": " << quoted(p.price) << ", \"qty\": " << a.keys[3]
      << ", \"clerk\": " << quoted("Clerk " + std::to_string(a.keys[1])) << "}";
    first = false;
  }
  j << "], \"drink_tender\": " << quoted("Tender " + std::to_string(last_tender));
  return j.str();
}

std::string Listing(const std::vector<Action>& actions) {
  std::string s;
  for (const Action& a : actions) s += "  " + KeysRequest(a.keys) + "    # " + a.kind + "\n";
  return s;
}

// --- A run ------------------------------------------------------------------------------------

// The register programmed for the run and started; its answers to typed keys.
class BooksRun {
 public:
  // `lan`, when not null, a LAN of one register for the room charges.
  // `clerk_interrupt`: clerk changes park sales in a table of the data memory.
  explicit BooksRun(const NetLan* lan, bool clerk_interrupt = false)
      : register_(root_), lan_(lan) {
    register_.SetParam(P_RECEIPT_TYPE, 1);
    register_.SetParam(P_RECEIPT_PORT, 0);
    register_.PatchAm(AM_SalPerCount.offset, {0, 0});
    // The remote keyboard's lock codes stay (soft lock); a sale may start with the drawer
    // open, which nobody closes here.
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    MenuFileSettings(root_);
    ItemizerFileSettings(register_, root_);
    ActionFileSettings(register_, root_);
    register_.SetParam(P_HANDHELD_PORT, HANDHELD_PORT);
    register_.SetParam(P_HANDHELD_TYPE, HANDHELD_KIND);
    register_.SetParam(P_LIQUOR_TYPE, DISPENSER_KIND);
    register_.SetParam(P_LIQUOR_PORT, DISPENSER_PORT);
    if (lan_ != nullptr) RoomSettings();
    if (clerk_interrupt) ClerkInterruptSettings();
  }
  ~BooksRun() { register_.Stop(); }

  // Starts the register and programs it; "" or what went wrong.
  std::string Start() {
    base_ = std::make_unique<Program>(root_, "nnsim",
                                      std::vector<std::string>{"--device", HANDHELD_DEVICE});
    if (!SimReady(base_socket(), ANSWER_MS)) return "the base station did not start";
    dispenser_ = std::make_unique<Program>(root_, "liquorsim",
                                           std::vector<std::string>{"--device", DISPENSER_DEVICE});
    if (!SimReady(dispenser_socket(), ANSWER_MS)) return "the dispenser did not start";
    if (lan_ != nullptr) {
      hotel_ = std::make_unique<Program>(root_, "hotelsim", std::vector<std::string>{}, false,
                                         lan_->Hub());
      if (!SimReady(hotel_socket(), ANSWER_MS) || hotel("room 12 Guest 99999.00") != "ok")
        return "the hotel server did not start";
    }
    if (!register_.Start()) return "the register did not start\n" + register_.Log();
    std::vector<std::string> uploads = Uploads();
    for (const std::string& m : MenuUploads()) uploads.push_back(m);
    for (const std::string& m : MoreGuestUploads()) uploads.push_back(m);
    for (const std::string& record : uploads) {
      const std::vector<u8> a = PcAnswer(PcPeerControl("upload " + record, ANSWER_MS));
      if (a != std::vector<u8>{0x06, 0x00}) return "the upload of " + record + " was refused";
    }
    return "";
  }
  // Types the keys; the error they left (0 none), NO_ANSWER when the register did not answer.
  int Press(const Keys& keys) {
    if (!keys.empty() && keys[0] == HANDHELD_KEPT) return KeptOrderSent(keys);
    if (!keys.empty() && keys[0] == TABLE_REPORT) return TableReportRun();
    if (!keys.empty() && keys[0] == HANDHELD) return Order(keys);
    if (!keys.empty() && keys[0] == DRINK) return Drink(keys);
    if (!keys.empty() && keys[0] == ROOM) return Room(keys);
    if (!keys.empty() && keys[0] == POWER_CUT) return PowerCut();
    const std::vector<u8> a = PcAnswer(PcPeerControl(KeysRequest(keys), ANSWER_MS));
    return a.size() == 2 && a[0] == 0x06 ? a[1] : NO_ANSWER;
  }
  // Runs report `number` and waits until its ticket is printed; the error the key left.
  int Report(const char* number) {
    const std::size_t before = tickets();
    Keys k;
    for (const char* c = number; *c != 0; ++c) k.push_back(static_cast<unsigned>(*c));
    k.push_back(REPORT);
    const int status = Press(k);
    if (status == NO_ANSWER || Press({CLEAR}) == NO_ANSWER) return NO_ANSWER;
    if (!WaitFor([&] { return tickets() > before; }, PRINT_MS)) return NO_ANSWER;
    return status;
  }
  const TempRoot& root() const { return root_; }
  // The number of the last tender, which takes the drinks without a table.
  int last_tender() const {
    return ReadFileBytes(root_.sd() / "jpos.jap")[AM_TenderCount.offset];
  }
  // The postings the hotel server received, and the receipts that printed a room.
  long postings() const {
    const std::string sent = ReadFileText(root_.path() / "sim/hotelsim.txt");
    long n = 0;
    for (auto at = sent.find("J;P;"); at != std::string::npos; at = sent.find("J;P;", at + 1)) ++n;
    return n;
  }
  long rooms_printed() const {
    const std::vector<std::string> printed = register_.Printed();
    return std::count_if(printed.begin(), printed.end(),
                         [](const std::string& l) { return l.find("Room#") != std::string::npos; });
  }
  // The room charges whose keys ended without an error and posted the sale once.
  int charged() const { return charged_; }
  // The room tender's keys that posted more than once, or posted and ended with an error.
  int misposted() const { return misposted_; }
  // The requests the hotel server received.
  long asked() const { return lan_ != nullptr ? hotel_requests() : 0; }
  // The handheld orders sent.
  int orders() const { return orders_; }
  std::string Log() const {
    return register_.Log() + "\n--- base ---\n" +
           ReadFileText(root_.path() / "sim/nnsim-ttyS2.txt") + "\n--- dispenser ---\n" +
           SimControl(dispenser_socket(), "state");
  }

 private:
  std::string base_socket() const { return (root_.path() / "sim/nnsim-ttyS2.sock").string(); }
  std::string base(const std::string& command) const { return SimControl(base_socket(), command); }
  // The register in the LAN, the hotel server's address (message 127), the room tender and
  // the serial keyboard that confirms the server's answer.
  void RoomSettings() {
    register_.SetNetns(lan_->Register(1));
    register_.PatchAm(AM_NetAddresses.offset, kLanSettings);
    register_.SetParam(P_ROOM_TENDER, ROOM_TENDER_NUMBER);
    std::vector<unsigned char> server(TM_MESSAGE_SIZE, 0);
    const std::string address = "10.77.0.1";
    std::copy(address.begin(), address.end(), server.begin());
    PatchFile(root_.sd() / "jpos.j00", TM_MESSAGE_BASE + TM_MESSAGE_SIZE * 127, server);
    confirm_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{CODE_ENTER});
  }
  // The table of parked sales behind the files laid out before the start, a slot a clerk.
  void ClerkInterruptSettings() {
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    const u32 base = LoadLe<u32>(jap.data() + AM_DataMemSize.offset);
    register_.PatchAm(AM_ClerkIntBase.offset, LeBytes(base, 4));
    register_.PatchAm(AM_ClerkIntSlots.offset, {static_cast<u8>(PARK_SLOTS)});
    register_.PatchAm(AM_ClerkIntSlotSize.offset, LeBytes(PARK_SLOT_SIZE, 2));
    register_.PatchAm(AM_ClerkIntCapacity.offset, LeBytes(PARK_CAPACITY, 2));
    register_.PatchAm(AM_ClerkIntForm.offset, {0});
    register_.PatchAm(AM_DataMemSize.offset, LeBytes(base + PARK_SLOTS * PARK_SLOT_SIZE, 4));
  }
  std::string hotel_socket() const { return (root_.path() / "sim/hotelsim.sock").string(); }
  std::string hotel(const std::string& command) const {
    return SimControl(hotel_socket(), command);
  }
  long hotel_requests() const { return SimCount(hotel_socket(), "requests"); }
  // A count in a simulator's state; asked again while the answer holds none (a busy machine
  // may leave the control socket's answer empty), -1 when none came within ANSWER_MS.
  static long SimCount(const std::string& socket, const char* key) {
    long n = -1;
    WaitFor(
        [&] {
          const std::string v = SimStateLines(SimControl(socket, "state"))[key];
          if (v.empty() ||
              !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(c) != 0; }))
            return false;
          n = std::stol(v);
          return true;
        },
        ANSWER_MS);
    return n;
  }
  // A room charge: the tender's keys from the PC; once the server was asked, Enter on the
  // serial keyboard until the keys are answered. The error they left, or NO_ANSWER.
  int Room(const Keys& keys) {
    const long asked = hotel_requests();
    const long posted_before = postings();
    auto typed = std::async(std::launch::async, [&] {
      const std::vector<u8> a =
          PcAnswer(PcPeerControl(KeysRequest(keys), ANSWER_MS + ROOM_WAIT_MS));
      return a.size() == 2 && a[0] == 0x06 ? static_cast<int>(a[1]) : NO_ANSWER;
    });
    const auto answered = [&] {
      return typed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (!WaitFor([&] { return answered() || hotel_requests() > asked; }, ANSWER_MS + ROOM_WAIT_MS)) {
      typed.wait();
      return NO_ANSWER;
    }
    WaitFor(
        [&] {
          if (answered()) return true;
          confirm_->Keys("", {CODE_ENTER});
          return WaitFor(answered, 500);
        },
        ANSWER_MS + ROOM_WAIT_MS);
    const int status = typed.get();
    // Outside a sale (the generator's guess of what a sale comes to may be short of it, so a
    // sale may have closed already) the room tender only asks the server for the room and
    // shows the answer: no posting, no receipt, no error.
    const long posted = postings() - posted_before;
    if (posted > 1 || (posted == 1 && status != 0)) ++misposted_;
    if (status == 0 && posted == 1) ++charged_;
    return status;
  }
  std::string dispenser_socket() const {
    return (root_.path() / "sim/liquorsim-ttyS3.sock").string();
  }
  // The register cut off and started again: 0 once it runs, NO_ANSWER when it did not end or
  // start.
  int PowerCut() {
    register_.Signal(SIGKILL);
    if (register_.Wait(ANSWER_MS) == -1 || !register_.Start()) return NO_ANSWER;
    return 0;
  }
  // A drink poured: 0 once the register has acknowledged its telegram (it books the drink in
  // the same round, before it reads the next key), NO_ANSWER when it did not.
  int Drink(const Keys& keys) {
    const auto acks = [&] { return SimCount(dispenser_socket(), "ack"); };
    const long before = acks();
    if (before < 0 || SimControl(dispenser_socket(), Pour(keys)) != "ok") return NO_ANSWER;
    return WaitFor([&] { return acks() > before; }, ANSWER_MS) ? 0 : NO_ANSWER;
  }
  // A handheld order: sent until the register acknowledges it (it refuses orders until its
  // status poll has found the base), then waited for until its ticket has printed (after the
  // take-over of a sale left open). 0, or NO_ANSWER.
  int Order(const Keys& keys) {
    ++orders_;
    const std::string order = HandheldOrder(keys);
    const std::size_t before = tables_tickets(keys[1], true);
    const auto answered = [&] { return SimCount(base_socket(), "answered"); };
    const bool acknowledged = WaitFor(
        [&] {
          const long n = answered();
          if (n < 0 || base(order) != "ok" || !WaitFor([&] { return answered() > n; }, ANSWER_MS))
            return false;
          return base("last").rfind("code=0006", 0) == 0;
        },
        ANSWER_MS);
    if (!acknowledged) return NO_ANSWER;
    return WaitFor([&] { return tables_tickets(keys[1], true) > before; }, TAKE_OVER_MS + PRINT_MS)
               ? 0
               : NO_ANSWER;
  }
  // A handheld order kept on its table: sent until the register acknowledges it, then waited
  // for until its ticket has printed (every such order holds an item the table takes). 0, or
  // NO_ANSWER.
  int KeptOrderSent(const Keys& keys) {
    ++orders_;
    const std::string order = KeptOrder(keys);
    const std::size_t before = tables_tickets(keys[1], false);
    const auto answered = [&] { return SimCount(base_socket(), "answered"); };
    const bool acknowledged = WaitFor(
        [&] {
          const long n = answered();
          if (n < 0 || base(order) != "ok" || !WaitFor([&] { return answered() > n; }, ANSWER_MS))
            return false;
          return base("last").rfind("code=0006", 0) == 0;
        },
        ANSWER_MS);
    if (!acknowledged) return NO_ANSWER;
    return WaitFor([&] { return tables_tickets(keys[1], false) > before; }, TAKE_OVER_MS + PRINT_MS)
               ? 0
               : NO_ANSWER;
  }
  // The table report in X between sales; 0 once printed, NO_ANSWER when it did not,
  // LOCK_REFUSED when the lock was (the report would print nothing).
  int TableReportRun() {
    const int lock = Press({LOCK_X});
    if (lock == NO_ANSWER) return NO_ANSWER;
    if (lock != 0) return Press({CLEAR}) == NO_ANSWER ? NO_ANSWER : LOCK_REFUSED;
    const int status = Report(kTableReport);
    if (status == NO_ANSWER || Press({LOCK_R}) == NO_ANSWER) return NO_ANSWER;
    return status == UNKNOWN_REPORT ? 0 : status;
  }
  // The tickets of a table printed to their end so far (their last line: "#" and six
  // digits): its bills, or the others (its services). (The next keys wait for them: keys of
  // the PC link would otherwise run inside a wait of the order's keys, on the table's sale.
  // Only the order's table counts, and only its kind of ticket: the ticket of keys before the
  // order, a bill of the same table among them, may still be printing when it is sent.)
  std::size_t tables_tickets(unsigned table, bool bills) const {
    std::size_t n = 0;
    bool its_table = false, bill = false;
    for (std::string l : register_.Printed()) {
      while (l.size() >= 4 && l[0] == '<' && l[3] == '>') l.erase(0, 4);  // style bytes
      std::istringstream words(l);
      std::string first, second, number;
      words >> first;
      if (first == "Table" && words >> second >> number && second == "#")
        its_table = number == std::to_string(table);
      if (first == kBill) bill = true;
      if (first.size() == 7 && first[0] == '#' &&
          std::all_of(first.begin() + 1, first.end(),
                      [](char c) { return std::isdigit(c) != 0; })) {
        if (its_table && bill == bills) ++n;
        its_table = bill = false;
      }
    }
    return n;
  }
  // The report tickets printed so far that have ended (their last line: "#" and a number).
  std::size_t tickets() const {
    std::size_t n = 0;
    bool in_report = false;
    for (const std::string& l : register_.Printed()) {
      if (l.find("System    Report") != std::string::npos) in_report = true;
      const std::size_t hash = l.find('#');
      if (in_report && hash != std::string::npos && hash <= 4 && l.size() > hash + 7 &&
          std::isdigit(static_cast<unsigned char>(l[hash + 1])) != 0) {
        ++n;
        in_report = false;
      }
    }
    return n;
  }

  TempRoot root_;
  PcRegister register_;
  std::unique_ptr<Program> base_;
  std::unique_ptr<Program> dispenser_;
  const NetLan* lan_;
  std::unique_ptr<Program> hotel_;
  std::unique_ptr<SerialKeys> confirm_;
  int charged_ = 0;
  int misposted_ = 0;
  int orders_ = 0;
};

// Plays the actions on a fresh register, then reads and checks the books. "" when they
// balance, else what is wrong.
std::string Play(const std::vector<Action>& actions, const NetLan* lan,
                 bool clerk_interrupt = false) {
  BooksRun run(lan, clerk_interrupt);
  if (std::string failed = run.Start(); !failed.empty()) return failed;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const int status = run.Press(actions[i].keys);
    if (status == LOCK_REFUSED)
      return "the X lock was refused at action " + std::to_string(i + 1) + " (" + actions[i].kind +
             "): a sale is open that the keys before were to end\n";
    if (status == NO_ANSWER || (status != 0 && run.Press({CLEAR}) == NO_ANSWER))
      return "no answer to action " + std::to_string(i + 1) + " (" + actions[i].kind + ")\n" +
             run.Log();
  }
  // With the clerk interrupt the sale open is paid, then every clerk signs on and pays what
  // comes back, as often as a clerk may have parked sales.
  for (unsigned at = 0; clerk_interrupt && at <= PARKING_CLERKS * PARK_SLOTS; ++at) {
    const unsigned clerk = at == 0 ? 0 : 1 + (at - 1) % PARKING_CLERKS;
    const Keys sign_on = clerk == 0 ? Keys{CLEAR} : Keys{CLERK_KEY + clerk};
    for (const Keys& k : {Keys{CLEAR}, sign_on, Keys{CLEAR}, Keys{TENDER_1}})
      if (run.Press(k) == NO_ANSWER) return "no answer to the last sign-ons\n" + run.Log();
  }
  // A sale still open is paid, and a parked one recalled and paid; then the reports: X, Z,
  // and Z again.
  for (const Keys& k : {Keys{CLEAR}, Keys{TENDER_1}, Keys{CLEAR}, Keys{HOLD}, Keys{CLEAR},
                        Keys{TENDER_1}, Keys{CLEAR}, Keys{LOCK_X}})
    if (run.Press(k) == NO_ANSWER) return "no answer at the end of the sales\n" + run.Log();
  std::string wrong;
  const unsigned passes[] = {LOCK_X, LOCK_Z, LOCK_Z};
  for (std::size_t pass = 0; pass < std::size(passes); ++pass) {
    if (run.Press({passes[pass]}) == NO_ANSWER) return "no answer to the lock\n" + run.Log();
    for (const char* number : kReports) {
      const int status = run.Report(number);
      if (status == NO_ANSWER) return std::string("no report ") + number + "\n" + run.Log();
      if (pass == 2 && status != UNKNOWN_REPORT)
        wrong += std::string("the second Z of report ") + number + " found totals\n";
      else if (status != 0 && status != UNKNOWN_REPORT)
        wrong +=
            std::string("report ") + number + " ended with error " + std::to_string(status) + "\n";
    }
  }
  run.Press({LOCK_R});
  const bool ordered = std::any_of(actions.begin(), actions.end(), [](const Action& a) {
    return !a.keys.empty() && a.keys[0] == HANDHELD;
  });
  if (ordered && run.orders() == 0) wrong += "no handheld order went out\n";
  // Each room charge posted the sale once and printed the room on its receipt.
  const bool charging = std::any_of(actions.begin(), actions.end(), [](const Action& a) {
    return !a.keys.empty() && a.keys[0] == ROOM;
  });
  if (lan != nullptr && (run.postings() != run.rooms_printed() || run.misposted() != 0 ||
                         run.postings() != run.charged() || (charging && run.asked() == 0)))
    wrong += std::to_string(run.charged()) + " room charges, " + std::to_string(run.postings()) +
             " postings, " + std::to_string(run.rooms_printed()) + " receipts with a room, " +
             std::to_string(run.misposted()) + " charges posted twice or posted and refused\n";

  const std::string settings = (run.root() / "/books.json").string();
  std::string json = SettingsJson();
  json.insert(json.size() - 1, ", " + DrinksJson(actions, run.last_tender()));
  json.insert(json.size() - 1, ", " + MoreGuestJson());
  if (lan != nullptr)
    json.insert(json.size() - 1,
                ", \"room_tender\": " + quoted("Tender " + std::to_string(ROOM_TENDER_NUMBER)));
  if (clerk_interrupt) json.insert(json.size() - 1, ", \"clerk_interrupt\": true");
  WriteFileText(settings, json);
  int status = -1;
  const std::string oracle =
      RunTool({"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/e2e/books_oracle.py",
               (run.root() / "/sim/printer.txt").string(), settings},
              status);
  if (status != 0) wrong += oracle.empty() ? "the oracle did not run\n" : oracle;
  return wrong;
}

std::uint64_t Seed() {
  const char* s = std::getenv("JPOS_BOOKS_SEED");
  if (s == nullptr || *s == 0) return FIXED_SEED;
  if (std::string(s) == "random")
    return static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  return std::strtoull(s, nullptr, 10);
}

int EnvNumber(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s != nullptr && *s != 0 ? std::atoi(s) : fallback;
}

// The kind of a failure's line: the line with each number in it (of a receipt, an action, a
// report, an amount, a clerk) made "#", so that one check failing on another receipt, at
// another action or by another amount is of the same kind.
std::string FailureKind(const std::string& line) {
  const auto digit = [&](std::size_t i) {
    return i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0;
  };
  std::string kind;
  for (std::size_t i = 0; i < line.size();) {
    const bool sign = (line[i] == '-' || line[i] == '+') && digit(i + 1) &&
                      (i == 0 || std::isalnum(static_cast<unsigned char>(line[i - 1])) == 0);
    if (!sign && !digit(i)) {
      kind += line[i++];
      continue;
    }
    for (++i; digit(i) || ((line[i] == ',' || line[i] == '.') && digit(i + 1));) ++i;
    kind += '#';
  }
  return kind;
}

// Whether a failure is of the kind sought: one of its lines is (the first line of a failure
// names what failed; the lines of an oracle's failure are its faults, one a line; a failure
// that brings the register's log along has it after its first line).
bool FailsAs(const std::string& failure, const std::string& kind) {
  std::istringstream lines(failure);
  for (std::string line; std::getline(lines, line);)
    if (FailureKind(line) == kind) return true;
  return false;
}

// The first line of a failure.
std::string FirstLine(const std::string& failure) {
  return failure.substr(0, failure.find('\n'));
}

// Leaves out runs of actions, halving their length, while the rest still fails the same way:
// with a fault of the kind of the first fault of the whole sequence (a shorter sequence may
// fail otherwise, say leave a table unbilled or a sale open, and is then not the failure
// sought); stops at the deadline. The shortest such sequence found and its failure.
std::vector<Action> Shrink(std::vector<Action> failing, std::string& failure,
                           Clock::time_point deadline, const NetLan* lan,
                           bool clerk_interrupt = false) {
  const std::string sought = FailureKind(FirstLine(failure));
  std::size_t chunk = failing.size() / 2;
  while (chunk >= 1 && Clock::now() < deadline) {
    bool removed = false;
    for (std::size_t at = 0; at < failing.size() && Clock::now() < deadline;) {
      std::vector<Action> shorter(failing.begin(), failing.begin() + static_cast<long>(at));
      const std::size_t end = std::min(failing.size(), at + chunk);
      shorter.insert(shorter.end(), failing.begin() + static_cast<long>(end), failing.end());
      const std::string why = Play(shorter, lan, clerk_interrupt);
      if (FailsAs(why, sought)) {
        failing = shorter;
        failure = why;
        removed = true;
      } else {
        at += chunk;
      }
    }
    if (!removed) chunk /= 2;
  }
  return failing;
}

TEST(Books, RandomSalesBalanceInEveryReport) {
  const std::uint64_t seed = Seed();
  const int count = EnvNumber("JPOS_BOOKS_ACTIONS", DEFAULT_ACTIONS);
  // The LAN of the room charges, where namespaces can be made.
  const NetLan lan(1);
  const NetLan* rooms = lan.ok() ? &lan : nullptr;
  const std::vector<Action> actions = Generate(seed, count, rooms != nullptr);
  const long orders = std::count_if(actions.begin(), actions.end(), [](const Action& a) {
    return !a.keys.empty() && a.keys[0] == HANDHELD;
  });
  const long drinks = std::count_if(actions.begin(), actions.end(), IsDrink);
  const long charges = std::count_if(actions.begin(), actions.end(), [](const Action& a) {
    return !a.keys.empty() && a.keys[0] == ROOM;
  });
  const long cuts = std::count_if(actions.begin(), actions.end(), [](const Action& a) {
    return !a.keys.empty() && a.keys[0] == POWER_CUT;
  });
  std::cout << "books: seed " << seed << ", " << count << " actions, " << orders
            << " of them handheld orders, " << drinks << " drinks, " << charges
            << " room charges" << (rooms == nullptr ? " (no LAN: " + lan.reason() + ")" : "")
            << ", " << cuts << " power cuts\n";
  std::string failure = Play(actions, rooms);
  if (failure.empty()) return;
  const auto deadline = Clock::now() + std::chrono::seconds(EnvNumber("JPOS_BOOKS_SHRINK_SECONDS",
                                                                      DEFAULT_SHRINK_SECONDS));
  const std::string first = failure;
  const std::vector<Action> shortest = Shrink(actions, failure, deadline, rooms);
  ADD_FAILURE() << "seed " << seed << " (JPOS_BOOKS_SEED=" << seed
                << " JPOS_BOOKS_ACTIONS=" << count << "), " << actions.size() << " actions:\n"
                << first << "\nthe shortest sequence found that fails the same way (\""
                << FailureKind(FirstLine(first)) << "\"), " << shortest.size()
                << " actions (after the programming of the run):\n"
                << Listing(shortest) << failure;
}

// The same books with the clerk interrupt on: sales parked by clerk changes (several at once,
// one a clerk, also in their payment), power cuts while they are parked, each recalled by its
// clerk's sign-on after the start; each clerk's report holds its receipts.
TEST(Books, RandomClerkSalesBalanceInEveryReport) {
  const std::uint64_t seed = Seed();
  const int count = EnvNumber("JPOS_BOOKS_ACTIONS", DEFAULT_ACTIONS);
  const NetLan lan(1);
  const NetLan* rooms = lan.ok() ? &lan : nullptr;
  const std::vector<Action> actions = GenerateClerkSales(seed, count, rooms != nullptr);
  const auto kind = [&](const char* prefix) {
    return std::count_if(actions.begin(), actions.end(), [&](const Action& a) {
      return std::string(a.kind).rfind(prefix, 0) == 0;
    });
  };
  std::cout << "books with clerk changes: seed " << seed << ", " << count << " actions, "
            << kind("clerk change in a sale") << " clerk changes in a sale, "
            << kind("clerk's sign-on (recalls") << " sign-ons that recall, "
            << kind("power cut") << " power cuts"
            << (rooms == nullptr ? " (no LAN: " + lan.reason() + ")" : "") << "\n";
  std::string failure = Play(actions, rooms, true);
  if (failure.empty()) return;
  const auto deadline = Clock::now() + std::chrono::seconds(EnvNumber("JPOS_BOOKS_SHRINK_SECONDS",
                                                                      DEFAULT_SHRINK_SECONDS));
  const std::string first = failure;
  const std::vector<Action> shortest = Shrink(actions, failure, deadline, rooms, true);
  ADD_FAILURE() << "seed " << seed << " (JPOS_BOOKS_SEED=" << seed
                << " JPOS_BOOKS_ACTIONS=" << count << "), " << actions.size() << " actions:\n"
                << first << "\nthe shortest sequence found that fails the same way (\""
                << FailureKind(FirstLine(first)) << "\"), " << shortest.size()
                << " actions (after the programming of the run):\n"
                << Listing(shortest) << failure;
}

}  // namespace
