// The factory image of the application memory (DefApp) and the default keyboard layout.
//
// The layout of AM is a file and wire format (see am.h); this file only fills it.
#include <array>
#include <cstring>
#include <string_view>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/defaults.h"
#include "app/core/keycodes.h"

u8 DefApp[AM_SIZE];

namespace {

// The default keyboard: function code and attribute of keys 0-127 (key k + 1 of the touch
// screen). The attribute is what the key types outside locks R and M: in X, Z and P the
// digits and the point, CLEAR, "##" (record number), Enter, Back, Caps, the report key,
// Type and Dump, a space, and on the keys of departments 1-26 the letters A-Z, so that
// reports and programming can be done by touch alone.
struct DefaultKey {
  u16 code;
  u8 attr;
};

// What the attributes type in locks X, Z and P.
constexpr u8 TYPES_CLEAR = 1, TYPES_RECORD = 2, TYPES_ENTER = 13, TYPES_REPORT = 14,
             TYPES_BACK = 18, TYPES_TYPE = 19, TYPES_DUMP = 20, TYPES_CAPS = 23, TYPES_SPACE = ' ';
constexpr int FIRST_LETTER_KEY = 30, LETTER_KEYS = 26;  // departments 1-26

constexpr DefaultKey default_key(int k) {
  if (k <= 9) return {static_cast<u16>('0' + k), static_cast<u8>('0' + k)};
  switch (k) {
    case 10:
      return {CODE_00, TYPES_SPACE};
    case 11:
      return {CODE_POINT, '.'};
    case 12:
      return {CODE_CLEAR, TYPES_CLEAR};
    case 13:
      return {CODE_MULTIPLY, TYPES_RECORD};
    case 14:
      return {CODE_SUBTOTAL, TYPES_ENTER};
    case 15:
      return {CODE_BACKSPACE, TYPES_BACK};
    case 16:
      return {CODE_FEED_RECEIPT, TYPES_CAPS};
    case 17:
      return {CODE_RECEIPT_ON_OFF, TYPES_REPORT};
    case 18:
      return {CODE_HOLD, TYPES_TYPE};
    case 19:
      return {CODE_CLERK_BASE, 0};
    case 20:
      return {CODE_DEPT_BASE, TYPES_DUMP};
    case 21:
      return {CODE_PLU_BASE, 0};
    case 22:
      return {CODE_CORR_FIRST, 0};  // void
    case 23:
      return {CODE_CORR_FIRST + 1, 0};  // error correction
    case 24:
      return {CODE_DISC_FIRST, 0};
    case 25:
      return {CODE_DRAWER_FIRST, 0};
    default:
      break;
  }
  if (k >= 26 && k <= 29)
    return {static_cast<u16>(CODE_TENDER_FIRST + (k - 26)), 0};  // tenders 1-4
  if (k >= 30 && k <= 79) {                                      // depts 1-50
    const u8 letter =
        k < FIRST_LETTER_KEY + LETTER_KEYS ? static_cast<u8>('A' + (k - FIRST_LETTER_KEY)) : 0;
    return {static_cast<u16>(CODE_DEPT_BASE + (k - 29)), letter};
  }
  return {static_cast<u16>(CODE_PLU_BASE + (k - 79)), 0};  // PLUs 1-48 on keys 80-127
}

constexpr std::array<u8, 256> make_test_key1() {
  std::array<u8, 256> t{};
  for (int k = 0; k < 128; ++k) {
    u16 c = default_key(k).code;
    t[2 * k] = static_cast<u8>(c & 0xFF);
    t[2 * k + 1] = static_cast<u8>(c >> 8);
  }
  return t;
}

constexpr std::array<u8, 128> make_test_key2() {
  std::array<u8, 128> t{};
  for (int k = 0; k < 128; ++k) t[k] = default_key(k).attr;
  return t;
}

void put_line(int block, int line, std::string_view text) {
  // Receipt lines lie at the same offsets in AM and in its default image.
  u8* d = DefApp + (AmReceiptLine(block, line) - AM);
  std::memset(d, 0, AM_LINE_SIZE);
  std::memcpy(d, text.data(), text.size() < 40 ? text.size() : 40);
}

template <class F>
void put(F field, decltype(field.get()) value) {
  StoreLe(DefApp + field.offset, value);
}

void put_u16(u32 offset, u16 value) {
  StoreLe<u16>(DefApp + offset, value);
}
void put_u32(u32 offset, u32 value) {
  StoreLe<u32>(DefApp + offset, value);
}
void put_param(int n, u8 value) {
  DefApp[ParamOffset(n)] = value;
}
void put_option(int n) {
  DefApp[OptionOffset(n)] |= static_cast<u8>(1u << ((n - 1) % 8));
}

// The totals layout of a long-form descriptor: for each period, (size, mask) of the
// breakdowns from the plain total on; breakdowns not given have no blocks.
struct LayoutEntry {
  u8 size = 0, mask = 0;
};
using TotalsLayout = LayoutEntry[4][7];
void put_totals(u32 desc, const TotalsLayout& layout) {
  for (u32 p = 0; p < 4; ++p)
    for (u32 d = 0; d < 7; ++d) {
      u32 at = desc + DESC_LAYOUT + 2 * (7 * p + d);
      DefApp[at] = layout[p][d].size;
      DefApp[at + 1] = layout[p][d].mask;
    }
}

// Record size, place of the totals and name length of a long-form descriptor.
void put_long_desc(u32 desc, u32 record_size, u16 totals, u8 name_length) {
  put_u32(desc + DESC_RECSIZE, record_size);
  put_u16(desc + DESC_TOTALS, totals);
  DefApp[desc + DESC_NAMELEN] = name_length;
}

// The number formats of the factory image (AM 3917): binary records, no grand totals.
constexpr u8 FACTORY_NUM_FORMAT = 0;
// The files lie behind the counters and, when the image keeps grand totals, their bytes:
// the bases below are those of an image without them, moved by this room.
constexpr u32 FACTORY_ROOM = (FACTORY_NUM_FORMAT & NUMFORMAT_GRAND_TOTALS) != 0 ? NRGT_SIZE : 0;

// File bases: file f at AM 1910 + 4 (f - 17).
void put_base(int f, u32 base) {
  put_u32(AM_FileBase.offset + 4u * static_cast<u32>(f - FIRST_FILE_NUMBER), base + FACTORY_ROOM);
}

void build_def_app() {
  std::memset(DefApp, 0, AM_SIZE);
  std::memcpy(DefApp + AM_AppHeader.offset, "JAPP 1.00", 10);

  // Receipt header: the seller's name, address and phone between two dashed lines.
  const std::string_view dashes("----------------------------------------");
  const std::string_view stars("****************************************");
  const std::string_view seller[5] = {"SHOP NAME", "STREET AND NUMBER", "POSTCODE AND TOWN",
                                      "TELEPHONE 000 000 000", "VAT NUMBER 000000000"};
  put_line(0, 0, dashes);
  put_line(2, 0, stars);
  for (int i = 0; i < 5; ++i) {
    put_line(0, i + 1, seller[i]);
    put_line(2, i + 1, seller[i]);
  }
  put_line(0, 6, dashes);
  put_line(2, 6, stars);
  put_line(1, 1, "THANK YOU");
  put_line(1, 2, "FOR YOUR VISIT");
  put_line(1, 3, "PLEASE COME AGAIN");
  put_line(3, 1, "THANK YOU");
  put_line(3, 2, "FOR YOUR VISIT");

  const std::array<u8, 256> codes = make_test_key1();
  const std::array<u8, 128> attrs = make_test_key2();
  std::memcpy(DefApp + AM_KeyCodes.offset, codes.data(), codes.size());
  std::memcpy(DefApp + AM_KeyAttrs.offset, attrs.data(), attrs.size());

  // Allocation of the data memory: the files end to end in table order.
  put(AM_NumFormat, FACTORY_NUM_FORMAT);
  put(AM_DataMemSize, 50992u + FACTORY_ROOM);
  put_base(17, 20);     // total sales
  put_base(18, 2890);   // groups
  put_base(19, 3750);   // departments
  put_base(20, 8350);   // PLUs
  put_base(21, 20150);  // taxes
  put_base(22, 20542);  // clerks
  put_base(23, 20812);  // salespersons
  put_base(24, 20902);  // tenders
  put_base(25, 21214);  // drawers
  put_base(26, 21510);  // paid-out / received
  put_base(27, 21662);  // discounts
  put_base(28, 21842);  // corrections
  put_base(29, 22058);  // currencies
  put_base(30, 22234);  // user reports
  put_base(31, 23774);  // balance functions
  put_base(32, 23990);  // tables
  put_base(35, 27590);  // guest-check item blocks
  put_base(36, 49992);  // modifiers

  // Record counts and sizes of the descriptors.
  put_u16(AM_DESC_TOTAL_SALES, 1);
  put_long_desc(AM_DESC_TOTAL_SALES, 2870, 18, 16);
  put_u16(AM_DESC_GROUPS, 10);
  put_long_desc(AM_DESC_GROUPS, 86, 18, 16);
  put_u16(AM_DESC_DEPARTMENTS, 50);
  put_long_desc(AM_DESC_DEPARTMENTS, 92, 24, 16);
  DefApp[AM_DeptCondiLinks.offset] = 0;
  DefApp[AM_DeptLayoutBits.offset] = 0x01;  // the extra flag byte
  put_u32(AM_DESC_PLUS, 100);
  put_u32(AM_DESC_PLUS + PLU_DESC_RECSIZE, 118);
  // A PLU record: a 24-character descriptor, the department link, five 2-byte prices, the
  // link PLU (layout bit 6) and a 2-byte cost price; at 39 the stock (the flag byte, 3, 4
  // and 3 digit bytes); at 50 the totals.
  put(AM_PluStockOffset, u16{39});
  put(AM_PluTotOffset, u16{50});
  put(AM_PluNameLen, u8{24});
  put(AM_PluPriceCount, u8{5});
  put(AM_PluPriceWidth, u8{2});
  put(AM_PluCostWidth, u8{2});
  put(AM_PluStockLayout, u8{3});
  put(AM_PluStock2Width, u8{4});
  put(AM_PluStock3Width, u8{3});
  put(AM_PluLayout, u16{64});
  put_u16(AM_DESC_TAXES, 8);
  put_long_desc(AM_DESC_TAXES, 49, 26, 14);
  put_u16(AM_DESC_CLERKS, 15);
  put_u16(AM_DESC_CLERKS + SDESC_RECSIZE, 18);
  DefApp[AM_DESC_CLERKS + SDESC_NAMELEN] = 16;
  put_u16(AM_DESC_SALESPERSONS, 5);
  put_u16(AM_DESC_SALESPERSONS + SDESC_RECSIZE, 18);
  DefApp[AM_DESC_SALESPERSONS + SDESC_NAMELEN] = 16;
  put_u16(AM_DESC_TENDERS, 8);
  put_long_desc(AM_DESC_TENDERS, 39, 23, 16);
  put_u16(AM_DESC_DRAWERS, 8);
  put_long_desc(AM_DESC_DRAWERS, 37, 21, 16);  // name, routing, function word, currency link
  put_u16(AM_DESC_PAIDOUT, 4);
  put_long_desc(AM_DESC_PAIDOUT, 38, 22, 16);  // name, routing, status, HALO, drawer link
  put_u16(AM_DESC_DISCOUNTS, 4);
  put_long_desc(AM_DESC_DISCOUNTS, 45, 29, 16);  // name, preset, limit, routing, status, HALO
  put_u16(AM_DESC_CORRECTIONS, 6);
  put_long_desc(AM_DESC_CORRECTIONS, 36, 20, 16);  // name, routing, type word
  put_u16(AM_DESC_CURRENCIES, 4);
  put_long_desc(AM_DESC_CURRENCIES, 44, 28, 16);  // name, rate, routing, status, symbol, link
  put_u16(AM_DESC_USER_REPORTS, 10);
  // A report: a 25-character name, printer and option words, link count, X and Z counters,
  // ten links of 12 bytes.
  put_u16(AM_DESC_USER_REPORTS + SDESC_RECSIZE, 154);
  put(AM_ReportNameLen, u8{25});
  put(AM_ReportLinkCount, u8{10});
  put_u16(AM_DESC_BALANCE_FUNCTIONS, 6);
  put_long_desc(AM_DESC_BALANCE_FUNCTIONS, 36, 20, 16);  // name, routing, type word
  // Guest checks: 100 tables of 36 bytes (a name line of 25, the 7 status bytes, one total
  // of 4 digit bytes) fill the room up to the item pool, whose 200 blocks of 112 bytes (10
  // binary records of 11 bytes and the link) behind its 2-byte head fill the room up to the
  // modifiers. Rooms and accounts have the same layout and no records.
  for (u32 desc : {AM_DESC_TABLES, AM_DESC_ROOMS, AM_DESC_ACCOUNTS}) {
    put_u16(desc + BALDESC_RECSIZE, 36);
    DefApp[desc + BALDESC_AMOUNT_WIDTH] = 4;
    DefApp[desc + BALDESC_TOTALS] = 1;
    DefApp[desc + BALDESC_LINE_LEN] = 25;
    DefApp[desc + BALDESC_LINES] = 1;
  }
  put_u16(AM_DESC_TABLES, 100);
  put_u16(AM_DESC_ITEM_BLOCKS, 200);
  put_u16(AM_DESC_MODIFIERS, 50);
  put_u16(AM_DESC_MODIFIERS + SDESC_RECSIZE, 20);
  DefApp[AM_DESC_MODIFIERS + SDESC_NAMELEN] = 16;  // name, output mask, status
  put(AM_EJournalSlots, 0u);                       // no electronic journal
  put(AM_EJournalRecSize, u16{17});

  // Totals layouts: (block size, field mask) per period and breakdown. Sizes follow from
  // the period widths below: a full block (mask 0xFF) is 30 bytes in period 1 and 38 in
  // the others, counter, quantity and amount (mask 7) 10 and 13, counter and amount
  // (mask 5) 7 and 9.
  put_totals(AM_DESC_TOTAL_SALES, {{{30, 0xFF}, {10, 7}, {10, 7}, {10, 7}},
                                   {{38, 0xFF}, {13, 7}, {13, 7}, {13, 7}, {13, 7}},
                                   {{38, 0xFF}, {}, {}, {}, {13, 7}, {13, 7}},
                                   {{38, 0xFF}, {}, {}, {}, {}, {13, 7}, {13, 7}}});
  for (u32 desc : {AM_DESC_GROUPS, AM_DESC_DEPARTMENTS})
    put_totals(desc, {{{30, 0xFF}}, {{38, 0xFF}}, {}, {}});
  put_totals(AM_DESC_PLUS + PLU_DESC_SHIFT, {{{30, 0xFF}}, {{38, 0xFF}}, {}, {}});
  put_totals(AM_DESC_TAXES, {{{10, 7}}, {{13, 7}}, {}, {}});
  for (u32 desc : {AM_DESC_TENDERS, AM_DESC_DRAWERS, AM_DESC_PAIDOUT, AM_DESC_DISCOUNTS,
                   AM_DESC_CORRECTIONS, AM_DESC_CURRENCIES, AM_DESC_BALANCE_FUNCTIONS})
    put_totals(desc, {{{7, 5}}, {{9, 5}}, {}, {}});

  // Parameters and options.
  put_param(1, 1);
  const u8 port_speed[6] = {6, 3, 3, 3, 3, 7};  // P2-P7
  for (int i = 0; i < 6; ++i) put_param(2 + i, port_speed[i]);
  put_param(8, 12);
  for (int n : {23, 27, 31, 35, 39, 43, 47, 51}) put_param(n, 7);  // kitchen-printer blocks
  put_param(59, 2);
  put_param(89, 6);
  put_param(90, 1);
  for (int n : {1, 6, 37, 195, 198}) put_option(n);

  // Zones: 48 half-hour time zones, 7 weekdays, 31 month days, 12 date zones.
  put(AM_TimeZoneCount, u8{48});
  for (u32 z = 0; z < 48; ++z) {
    u16 minutes = static_cast<u16>(30 * (z + 1));
    put_u16(AM_TimeZoneBound.offset + 2 * z, static_cast<u16>(minutes / 60 * 100 + minutes % 60));
  }
  put(AM_WeekdayZoneCount, u8{7});
  for (u32 z = 0; z < 7; ++z) DefApp[AM_WeekdayZoneBound.offset + z] = static_cast<u8>(z + 1);
  put(AM_MonthDayZoneCount, u8{31});
  for (u32 z = 0; z < 31; ++z) DefApp[AM_MonthDayZoneBound.offset + z] = static_cast<u8>(z + 1);
  put(AM_DateZoneCount, u8{12});
  for (u32 z = 0; z < 12; ++z)
    put_u16(AM_DateZoneBound.offset + 2 * z, static_cast<u16>((z + 1) * 100 + 1));

  // Period widths: counter, quantity, amount (and a spare byte) for each period.
  const u8 widths[16] = {2, 3, 4, 5, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6};
  std::memcpy(DefApp + AM_PeriodWidths.offset, widths, sizeof widths);

  put(AM_TermModel, u8{4});
  put(AM_CounterCount, u8{5});
}

struct DefAppBuilder {
  DefAppBuilder() { build_def_app(); }
} def_app_builder;

}  // namespace

const std::array<u8, 256> TestKey1 = make_test_key1();
const std::array<u8, 128> TestKey2 = make_test_key2();
