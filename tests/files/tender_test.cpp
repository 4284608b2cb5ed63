// The tender file and the tender key: the stored record and its programming lines; sales
// paid in cash, with change, in parts and with cash rounding; the refusals that leave the
// sale and the totals as they were; the grand totals booked once per sale; and the payment
// data kept in the transaction buffer.
#include "app/files/tender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/tbuffer.h"
#include "app/files/currency.h"
#include "app/files/files.h"
#include "app/files/util.h"
#include "app/reports/totals.h"
#include "common/clock.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<u8>;

// The factory tender file: 8 records of 39 bytes at 20902 (name 16, routing, status, entry
// limit, drawer link, change drawer link), the totals at 23: a counter and amount block of 7
// bytes for period 1, 9 for period 2.
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39, TENDER_TOTALS = 23;
// The factory tax file: 8 records of 49 bytes at 20150, the totals at 26.
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, TAX_TOTALS = 26;
constexpr u16 MULTIPLY = 2;

Bytes data(u32 at, u32 n) {
  return Bytes(MemPtr + at, MemPtr + at + n);
}

class Tender : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitTax();
    InitTender();
    PrinterSelection.set(0x807F);
  }
  // Digits typed on the factory keyboard, then the function code pressed.
  static void Press(const std::string& digits, u16 code) {
    for (char c : digits) {
      StoreKey(static_cast<u16>(c - '0'));
      CheckKeyboard();
    }
    KeyCode.set(code);
    ProcessKey();
  }
  // Tender n's status written into its record.
  static void Status(int n, u16 status) {
    WM_TenderNo.set(static_cast<u8>(n));
    ASSERT_EQ(ReadTender(), 1);
    WM_TenderStatus.set(status);
    ASSERT_EQ(WriteTender(), 1);
  }
  // The first-period block of tender n: "counter amount".
  static std::string Totals(int n) {
    return CounterAndAmount(TENDER_BASE + TENDER_SIZE * static_cast<u32>(n - 1) + TENDER_TOTALS);
  }
  // The same of currency n.
  static std::string CurrencyTotals(int n) {
    return CounterAndAmount(RecordFileBase(CurrFile) +
                            RecordStride(CurrFile) * static_cast<u32>(n - 1) +
                            RecordTotalsOffset(CurrFile));
  }
  static std::string CounterAndAmount(u32 at) {
    WM_CntWidth.set(AM_PeriodWidths[0]);
    WM_QtyWidth.set(AM_PeriodWidths[1]);
    WM_AmtWidth.set(AM_PeriodWidths[2]);
    DataOffset = at;
    TotalBlock b;
    ReadTotal(0x05, b);
    Bcd c = b.field[TOT_COUNTER];
    c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
    return str(c) + " " + str(b.field[TOT_AMOUNT]);
  }
  // The records of the sale from the first item on but its character lines: "code field1
  // field2".
  static Lines Records() {
    Lines found;
    for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
      u8* rec = TBufRecord(i);
      if (TRecCode(rec) == TREC_CHAR_LINE) continue;
      Bcd f1, f2;
      TRec_RW(0, f1, rec);
      TRec_RW(1, f2, rec);
      found.push_back(std::to_string(TRecCode(rec)) + " " + str(f1) + " " + str(f2));
    }
    return found;
  }
  // The lines of the receipt from the total line up to the date line.
  static Lines Payment() {
    Lines all = SpooledText(), out;
    bool in = false;
    for (const std::string& l : all) {
      if (l.find("Total") != std::string::npos) in = true;
      if (l.find("-20") != std::string::npos) break;  // the date line
      if (in && !l.empty()) out.push_back(l);
    }
    return out;
  }
};

// --- The record
// -----------------------------------------------------------------------------------

// The cold start's records (checked by eye against the layout above): "Tender" and the number,
// routing 0x837F, status 0x0001, everything else 0; the file is consistent.
TEST_F(Tender, FactoryRecords) {
  EXPECT_EQ(CheckRecordFiles(), 0);
  for (u32 n : {1u, 8u}) {
    const u32 at = TENDER_BASE + TENDER_SIZE * (n - 1);
    Bytes name = {'T', 'e', 'n', 'd', 'e', 'r', ' ', static_cast<u8>('0' + n)};
    name.resize(16, 0);
    EXPECT_EQ(data(at, 16), name) << n;
    EXPECT_EQ(data(at + 16, 7), (Bytes{0x7F, 0x83, 0x01, 0x00, 0, 0, 0})) << n;
    EXPECT_EQ(data(at + TENDER_TOTALS, 16), Bytes(16, 0)) << n;
  }
  // Beyond the count there is no tender.
  WM_TenderNo.set(9);
  EXPECT_EQ(ReadTender(), 0);
  WM_TenderNo.set(0);
  EXPECT_EQ(GetTenderOffset(), 0);
}

// The drawer links exist only while the drawer file has records: without them the fields
// stop at the entry limit, and what lies behind it is not touched.
TEST_F(Tender, DrawerLinksNeedDrawers) {
  WM_TenderNo.set(2);
  ASSERT_EQ(ReadTender(), 1);
  WM_TenderLimit.set(42);
  WM_TenderDrawer.set(3);
  WM_TenderChangeDrawer.set(4);
  ASSERT_EQ(WriteTender(), 1);
  const u32 at = TENDER_BASE + TENDER_SIZE;
  EXPECT_EQ(data(at + 20, 3), (Bytes{42, 3, 4}));

  StoreLe<u16>(AM + AM_DESC_DRAWERS, 0);
  AmChanged();
  WM_TenderDrawer.set(7);
  WM_TenderChangeDrawer.set(7);
  ASSERT_EQ(WriteTender(), 1);
  EXPECT_EQ(data(at + 20, 3), (Bytes{42, 3, 4}));
  ASSERT_EQ(ReadTender(), 1);
  EXPECT_EQ(WM_TenderLimit.get(), 42);
  EXPECT_EQ(WM_TenderDrawer.get(), 0);
  EXPECT_EQ(WM_TenderChangeDrawer.get(), 0);
}

// The programming lines that exist by the settings.
TEST_F(Tender, ProgrammingLines) {
  char text[40];
  WM_ProgRecNo.set(3);
  auto exists = [&](int line) { return ProgTender(3, text, line); };
  for (int line = 0; line <= 8; ++line) EXPECT_EQ(exists(line), 1) << line;
  EXPECT_EQ(exists(9), 0);

  // Without drawers the link lines are not there; without a name length the name line.
  StoreLe<u16>(AM + AM_DESC_DRAWERS, 0);
  AmChanged();
  EXPECT_EQ(exists(7), 2);
  EXPECT_EQ(exists(8), 2);
  AM[AM_DESC_TENDERS + DESC_NAMELEN] = 0;
  AmChanged();
  EXPECT_EQ(exists(1), 2);
}

// --- Sales
// --------------------------------------------------------------------------------------------

// A sale of 3,03 paid by tender 1 in the ways of the table: the receipt lines of the payment
// (checked by eye: the tender lines in the double width of the factory routing), the records
// it stores and the tender's totals.
TEST_F(Tender, PaymentsOfASale) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, u16>> keys;  // after the item
    std::vector<int> options;
    Lines printed, records;
    const char* totals;
  } cases[] = {
      {"cash without an amount",
       {{"", 701}},
       {},
       {"  1 Total                             3,03", "Tender 1         3,03"},
       {"99 1 303", "701 1 303"},
       "1 303"},
      {"with change",
       {{"1000", 701}},
       {},
       {"  1 Total                             3,03", "Tendered        10,00",
        "Tender 1         3,03", "Change           6,97"},
       {"99 1 303", "97 0 1000", "701 1 303", "98 0 697"},
       "1 303"},
      {"exact amount",
       {{"303", 701}},
       {},
       {"  1 Total                             3,03", "Tendered         3,03",
        "Tender 1         3,03"},
       {"99 1 303", "97 0 303", "701 1 303"},
       "1 303"},
      {"in two parts, the amount short shown (option 87)",
       {{"100", 701}, {"", 701}},
       {OPT_TENDER_SHORT},
       {"  1 Total                             3,03", "Tendered         1,00",
        "Tender 1         1,00", "Short            2,03", "Tender 1         2,03"},
       {"99 1 303", "97 0 100", "701 1 100", "96 0 203", "701 1 203"},
       "1 303"},
      {"in two parts without option 87",
       {{"100", 701}, {"500", 701}},
       {},
       {"  1 Total                             3,03", "Tender 1         1,00",
        "Tendered         5,00", "Tender 1         2,03", "Change           2,97"},
       {"99 1 303", "701 1 100", "97 0 500", "701 1 203", "98 0 297"},
       "1 303"},
      {"a count keyed with the multiply key",
       {{"3", MULTIPLY}, {"101", 701}},
       {},
       {"  1 Total                             3,03", "Tendered         3,03",
        "Tender 1         3,03"},
       {"99 1 303", "97 0 303", "701 3 303"},
       "1 303"},
      {"tender 1 by its number",
       {{"1", 700}},
       {},
       {"  1 Total                             3,03", "Tender 1         3,03"},
       {"99 1 303", "701 1 303"},
       "1 303"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int n : c.options) SetOption(n, true);
    Press("303", 5001);
    SpooledText();
    for (const auto& [digits, code] : c.keys) {
      Press(digits, code);
      EXPECT_EQ(ErrorNumber.get(), 0) << code;
    }
    EXPECT_EQ(Payment(), c.printed);
    EXPECT_EQ(WM_TransState.get(), 0);
    Lines records = Records();
    records.erase(records.begin());  // the item
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(Totals(1), c.totals);
    TearDown();
  }
}

// An add-on tender (status bit 2, tender 2) adds its amount to the amount due (a tip, say) and
// books it negative; it never ends the sale, which cash then pays with the addition.
TEST_F(Tender, AnAddOnTenderRaisesTheAmountDue) {
  Status(2, 0x0004);
  Press("303", 5001);
  SpooledText();
  Press("100", 702);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "403");
  EXPECT_EQ(Totals(2), "1 -100");
  Press("", 701);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(Payment(), (Lines{"  1 Total                             3,03", "Tender 2         1,00",
                              "Tender 1         4,03"}));
  EXPECT_EQ(Totals(1), "1 403");
  // The working copy of tender 2 is its record again: add-on, nothing else.
  WM_TenderNo.set(2);
  ASSERT_EQ(ReadTender(), 1);
  EXPECT_EQ(WM_TenderStatus.get(), 0x0004);
}

// Food stamps (P152: tender 3, special itemizer 1) pay what department 1 sold, rounded up to a
// whole unit, once per sale (a second food-stamp tender is error 11); the voucher tender
// (P167: tender 4, itemizer 1) pays only a sale of nothing but voucher items (error 80).
TEST_F(Tender, FoodStampsAndVouchers) {
  SetParam(P_FOOD_STAMP, 31);
  SetParam(P_VOUCHER, 41);
  Press("450", 5001);
  Press("300", 5002);
  // One special itemizer, holding department 1's sale (the factory departments keep no
  // itemizer field, so the sum is put where their items would have put it).
  AM_STlzrCount.set(1);
  WM_STlzrAmt.set(0, num("450"));
  Press("", 704);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_ONLY_VOUCHER_SALES);
  ErrorNumber.set(0);
  Press("", 703);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Totals(3), "1 500");
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "250");
  Press("", 703);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_STILL_IN_TENDER);
  ErrorNumber.set(0);
  AM_STlzrCount.set(0);
  Press("", 701);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(Totals(1), "1 250");
  EXPECT_EQ(Totals(4), "0 0");
}

// Status bit 12 with P150: the order code of the ticket (P150's two digits, then the seconds,
// minutes, hours, day and month of the ticket's time) printed after the tender line and
// stored as record 70 with its code in the record's bytes 2-10.
TEST_F(Tender, AnOrderCodeAfterThePayment) {
  UtcTimeZone utc;
  ClockManual(1709647629, 0);  // 2024-03-05 14:07:09 UTC, standing still
  SetParam(P_ORDER_CODE, 42);
  Status(1, 0x1001);
  Press("303", 5001);
  SpooledText();
  Press("", 701);
  EXPECT_EQ(Payment(), (Lines{"  1 Total                             3,03", "Tender 1         3,03",
                              "Number: 420907140503"}));
  int found = 0;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_ORDER_CODE) continue;
    ++found;
    EXPECT_EQ(Bytes(rec + 2, rec + 11), (Bytes{0, 0x03, 0x05, 0x14, 0x07, 0x09, 0x42, 0, 0}));
  }
  EXPECT_EQ(found, 1);
  ClockReal();
}

// A partial payment leaves the sale open in tender: items are refused, the rest is due.
TEST_F(Tender, APartialPaymentKeepsTheSaleInTender) {
  Press("303", 5001);
  Press("100", 701);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(WM_SaleMode.get(), 1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "203");
  EXPECT_EQ(Totals(1), "1 100");
  Press("200", 5002);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_STILL_IN_TENDER);
  ErrorNumber.set(0);
  Press("203", 702);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(Totals(1), "1 100");
  EXPECT_EQ(Totals(2), "1 203");
}

// Refused keys: the error, and nothing booked: the tender totals stay 0, the sale stays open
// with its item and no payment record; the multiply factor keyed before a refused tender
// stays for the next key; a tender that is right then ends the sale.
TEST_F(Tender, RefusalsBookNothing) {
  struct Case {
    const char* name;
    u16 status;  // of tender 1
    std::string digits;
    u16 code, error;
    u8 eft_type = 0;  // P96, the terminal port P97 staying 0
  } cases[] = {
      {"700 without an entry", 0x0001, "", 700, ERR_INVALID_FUNCTION},
      {"700 with 9, beyond the tenders", 0x0001, "9", 700, ERR_INVALID_FUNCTION},
      {"700 with 257, which is not tender 1", 0x0001, "257", 700, ERR_INVALID_FUNCTION},
      {"an amount required (bit 4)", 0x0011, "", 701, ERR_ENTER_AMOUNT},
      {"no amount allowed (bit 5)", 0x0021, "500", 701, ERR_INVALID_ENTRY},
      {"over-tender checked (bit 9)", 0x0201, "1000", 701, ERR_ENTRY_TOO_HIGH},
      {"under-tender refused (bits 5 and 9)", 0x0221, "100", 701, ERR_NO_UNDER_TENDER},
      // The external payment client with a PIN pad, whose pad reads no card without a
      // port.
      {"a payment terminal (bit 6)", 0x0041, "", 701, ERR_INVALID_FUNCTION, 103},
      {"an add-on tender needs an amount (bit 2)", 0x0005, "", 701, ERR_ENTER_AMOUNT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Status(1, c.status);
    SetParam(P_EFT_TYPE, c.eft_type);
    Press("303", 5001);
    Press(c.digits, c.code);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(Totals(1), "0 0");
    EXPECT_EQ(WM_TransState.get(), 1);
    for (const std::string& r : Records()) EXPECT_NE(r.substr(0, 2), "70") << r;
    EXPECT_EQ(Records().front(), "5001 1 303");
    ErrorNumber.set(0);
    ClearEntry();
    Status(1, 0x0001);
    Press("", 701);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(WM_TransState.get(), 0);
    EXPECT_EQ(Totals(1), "1 303");
    TearDown();
  }
  // A factor keyed before a refused tender is still there for the next key.
  Press("303", 5001);
  Press("2", MULTIPLY);
  Press("", 700);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_FUNCTION);
  EXPECT_EQ(WM_MultiplyCount.get(), 1);
  EXPECT_EQ(str(LoadBcd(WM_ItemQtyBcd)), "2");
}

// Status bit 14 with a cash-rounding mode (P91 1: to 0,05): the rounding line and its record
// 72 (kind 0, tax 4 in the flag byte's decimals), the difference in tax 4's taxable amount
// (whose line the end of the sale prints), the tender booked with the rounded amount; no
// line and no record for a difference of 0.
TEST_F(Tender, CashRounding) {
  struct Case {
    const char* price;
    Lines printed;
    const char* tender;
    bool record;
    const char* tax4;  // its first-period totals: counter, quantity, taxable amount
  } cases[] = {
      {"303",
       {"  1 Total                             3,03", "    ++Rounding                        0,02",
        "Tender 1         3,05", "    Taxable Tax    4                  0,02"},
       "1 305",
       true,
       "1 0 2"},
      {"307",
       {"  1 Total                             3,07", "    ++Rounding                       -0,02",
        "Tender 1         3,05", "    Taxable Tax    4                 -0,02"},
       "1 305",
       true,
       "1 0 -2"},
      {"305",
       {"  1 Total                             3,05", "Tender 1         3,05"},
       "1 305",
       false,
       "0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    SetUp();
    SetParam(P_CASH_ROUND_MODE, 1);
    Status(1, 0x4001);
    Press(c.price, 5001);
    SpooledText();
    Press("", 701);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(Payment(), c.printed);
    EXPECT_EQ(Totals(1), c.tender);
    int found = 0;
    for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
      const u8* rec = TBufRecord(i);
      if (TRecCode(rec) != TREC_SPLIT) continue;
      ++found;
      Bcd f2;
      TRec_RW(1, f2, const_cast<u8*>(rec));
      EXPECT_EQ(rec[2] & TREC_FLAG_DECIMALS, 4);
      EXPECT_EQ(rec[3], 0);
      Bcd expected = num("305");
      BcdSub(expected, num(c.price));
      EXPECT_EQ(str(f2), str(expected));
    }
    EXPECT_EQ(found, c.record ? 1 : 0);
    DataOffset = TAX_BASE + 3 * TAX_SIZE + TAX_TOTALS;
    TotalBlock b;
    ReadTotal(0x07, b);
    Bcd counter = b.field[TOT_COUNTER];
    counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
    EXPECT_EQ(str(counter) + " " + str(b.field[TOT_QUANTITY]) + " " + str(b.field[TOT_AMOUNT]),
              c.tax4);
    TearDown();
  }
}

// The sale's total reaches the grand totals once, at its first tender, however many tenders
// pay it.
TEST_F(Tender, TheGrandTotalsTakeTheSaleOnce) {
  // The grand totals lie behind the counters, where the total-sales record then may not.
  AM_NumFormat.set(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS);
  ASSERT_EQ(UpdateNRGT(2, nullptr), 1);
  Press("303", 5001);
  Press("100", 701);
  Press("", 701);
  ASSERT_EQ(WM_TransState.get(), 0);
  u8 nrgt[NRGT_SIZE];
  ASSERT_EQ(UpdateNRGT(4, nrgt), 1);
  EXPECT_EQ(str(LoadBcd(nrgt)), "303");
}

// A payment in a foreign currency (rate 2: one unit is two of the home currency) chosen with
// its key (checked by eye): 6,00 offered are 12,00 at home, the change of 2,00 is given in the
// home currency; without an amount the currency pays the amount due, 10,00 at home are 5,00.
// The currency's line and record, the tender record with the currency's number in its byte 4,
// the local-currency text before the change; the tender's and the currency's totals.
TEST_F(Tender, AForeignCurrencyPayment) {
  struct Case {
    const char* typed;
    Lines payment, records;
    const char* currency_totals;
  } cases[] = {
      {"600",
       {"  1 Total                            10,00", "    FCurr  1                       EUR6,00",
        "Tendered        12,00", "Tender 1        10,00", "Local Currency",
        "Change           2,00"},
       {"5001 1 1000", "99 1 1000", "1201 1 600", "97 0 1200", "701 257 1000", "92 0 0",
        "98 0 200"},
       "1 600"},
      {"",
       {"  1 Total                            10,00", "    FCurr  1                       EUR5,00",
        "Tender 1        10,00"},
       {"5001 1 1000", "99 1 1000", "1201 1 500", "701 257 1000"},
       "1 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    InitCurr();
    WM_CurrNo.set(1);
    ASSERT_EQ(ReadCurr(), 1);
    WM_CurrRate.set(200000);
    WM_CurrStatus.set(2);
    std::memcpy(WM_CurrSymbol.ptr(), "EUR", 3);
    ASSERT_EQ(WriteCurr(), 1);
    Press("1000", 5001);
    SpooledText();
    Press("", 1201);
    Press(c.typed, 701);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(Payment(), c.payment);
    EXPECT_EQ(Records(), c.records);
    EXPECT_EQ(Totals(1), "1 1000");
    EXPECT_EQ(CurrencyTotals(1), c.currency_totals);
    EXPECT_EQ(WM_ForeignCurr.get(), 0);
    TearDown();
  }
}

// A currency chosen with its key whose rate was then taken away (a PC uploads the file during
// the sale) is refused with error 6: the 5,00 tendered in it are not booked as nothing, and
// the sale stays open for another payment.
TEST_F(Tender, ACurrencyWithoutARateIsNoTender) {
  InitCurr();
  Press("1000", 5001);
  WM_ForeignCurr.set(1);  // as its key leaves it; currency 1's rate is 0
  Press("500", 701);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_FUNCTION);
  EXPECT_EQ(Totals(1), "0 0");
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(Records(), (Lines{"5001 1 1000"}));
}

// Status bit 13: the number asked before the payment, typed and confirmed with the tender key
// itself, printed and stored with the sale.
TEST_F(Tender, ANumberIsAskedFirst) {
  Status(1, 0x2001);
  Press("303", 5001);
  SpooledText();
  for (u16 raw : {4, 7, 1, 1, 26}) StoreKey(raw);  // 4711, then the cash key (raw key 26)
  Press("", 701);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Payment(), (Lines{"  1 Total                             3,03", "Number: 4711",
                              "Tender 1         3,03"}));
  const Lines records = Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].substr(0, 4), "256 ");
  EXPECT_EQ(records[3], "701 1 303");
  EXPECT_EQ(WM_TransState.get(), 0);
}

// The voucher tender (P167) asks for the voucher's date: one of 30 days ago is good, one of 31
// days ago is refused with error 81 and nothing is paid.
TEST_F(Tender, AVoucherOf31DaysIsRefused) {
  UtcTimeZone utc;
  ClockManual(1709647629, 0);  // 2024-03-05 14:07:09 UTC, standing still
  struct Case {
    const char* date;  // DDMMYY
    u16 error;
  } cases[] = {{"040224", 0}, {"030224", ERR_VOUCHER_EXPIRED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    SetUp();
    SetParam(P_VOUCHER, 20);  // tender 2, no itemizer
    Status(2, 0x2001);
    Press("303", 5001);
    for (const char* d = c.date; *d != 0; ++d) StoreKey(static_cast<u16>(*d - '0'));
    StoreKey(27);  // tender 2 (raw key 27) confirms the date
    Press("", 702);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(WM_TransState.get(), c.error == 0 ? 0 : 1);
    EXPECT_EQ(Totals(2), c.error == 0 ? "1 303" : "0 0");
    TearDown();
  }
  ClockReal();
}

// --- Payment data in the buffer
// -------------------------------------------------------------------

class PaymentData : public Tender {
 protected:
  void SetUp() override {
    Tender::SetUp();
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
  }
};

// 20 bytes are three records of the code and tag, the last padded with zeros; restored they
// are 24 bytes; with `consume` the records read lose their code and tag.
TEST_F(PaymentData, StoredInPiecesOfEight) {
  u8 in[20];
  for (int i = 0; i < 20; ++i) in[i] = static_cast<u8>(0xA0 + i);
  ASSERT_EQ(UTIL_storeData(74, 7, in, 20), 1);
  ASSERT_EQ(TBufCount(), 6);
  for (int r = 0; r < 3; ++r) {
    const u8* rec = TBufRecord(TBUF_FIRST_ITEM + r);
    EXPECT_EQ(TRecCode(rec), 74);
    EXPECT_EQ(rec[2], 7);
  }
  EXPECT_EQ(Bytes(TBufRecord(5) + 3, TBufRecord(5) + 11),
            (Bytes{0xB0, 0xB1, 0xB2, 0xB3, 0, 0, 0, 0}));

  u8 out[32] = {};
  u16 length = 0;
  ASSERT_EQ(UTIL_restoreData(74, 7, out, &length, sizeof out, 0), 1);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(std::memcmp(out, in, 20), 0);
  EXPECT_EQ(Bytes(out + 20, out + 24), Bytes(4, 0));
  EXPECT_EQ(UTIL_restoreData(74, 8, out, &length, sizeof out, 0), 0);  // another tag

  length = 0;
  ASSERT_EQ(UTIL_restoreData(74, 7, out, &length, sizeof out, 1), 1);
  EXPECT_EQ(TRecCode(TBufRecord(3)), 0);
  EXPECT_EQ(TBufRecord(3)[2], 0);
  EXPECT_EQ(UTIL_restoreData(74, 7, out, &length, sizeof out, 0), 0);
  EXPECT_EQ(UTIL_storeData(74, 7, nullptr, 20), 0);
  EXPECT_EQ(UTIL_storeData(74, 7, in, 0), 0);
}

// A restore stops at the caller's room: only whole records, the rest stays in the buffer;
// and at the first other record after the block.
TEST_F(PaymentData, ARestoreStopsAtTheRoomAndTheBlocksEnd) {
  u8 in[24];
  for (int i = 0; i < 24; ++i) in[i] = static_cast<u8>(i);
  ASSERT_EQ(UTIL_storeData(74, 1, in, 24), 1);
  u8 out[20];
  std::memset(out, 0xEE, sizeof out);
  u16 length = 0;
  ASSERT_EQ(UTIL_restoreData(74, 1, out, &length, 20, 1), 1);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::memcmp(out, in, 16), 0);
  EXPECT_EQ(Bytes(out + 16, out + 20), Bytes(4, 0xEE));
  EXPECT_EQ(TRecCode(TBufRecord(5)), 74);  // the third record is not consumed

  // A second block behind another record is not part of the first.
  ASSERT_EQ(TBufStore(99, &ZERO, &ZERO), 1);
  ASSERT_EQ(UTIL_storeData(74, 1, in, 8), 1);
  length = 0;
  u8 all[64];
  ASSERT_EQ(UTIL_restoreData(74, 1, all, &length, sizeof all, 0), 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::memcmp(all, in + 16, 8), 0);
}

// A buffer that fills up on the way keeps its count: no piece of the block stays.
TEST_F(PaymentData, AFullBufferKeepsItsCount) {
  WM_TBufCount.set(TBUF_CAPACITY - 2);
  u8 in[20] = {1};
  EXPECT_EQ(UTIL_storeData(74, 7, in, 20), 0);
  EXPECT_EQ(WM_TBufCount.get(), TBUF_CAPACITY - 2);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_TBUF_FULL);
}

}  // namespace
