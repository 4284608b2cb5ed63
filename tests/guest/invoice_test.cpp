// The invoice store on the factory memories with a store of three records behind the used
// data memory: both amount forms, the wrap or the full store, the update by number, the
// settings that do not fit, and the invoice number line with the ticket's year.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/guest/guest.h"
#include "tests/support/fixtures.h"

namespace {

constexpr u32 STORE = 60000;

Bcd Amount(u32 value, bool negative = false) {
  Bcd b;
  DWordBcd(b, value);
  return negative ? BcdNegated(b) : b;
}

class InvoiceStore : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    AM_FileBase.set(INVOICE_FILE - FIRST_FILE_NUMBER, STORE);
    AM_DataMemSize.set(STORE + 2 + 3 * 20);
    AM_InvoiceCount.set(3);
    AM_InvoiceSize.set(20);
    AM_InvoiceLayout.set(INVOICE_KEEPS_DATE | INVOICE_KEEPS_TIME | INVOICE_KEEPS_CLERK);
    WM_ClerkNo.set(2);
    u8* now = WM_NowTimeDate.ptr();
    now[TD_DAY] = 13;
    now[TD_MONTH] = 12;
    now[TD_HOUR] = 21;
    now[TD_MINUTE] = 5;
    SetTimeDateYear(now, 2026);
    ErrorNumber.set(0);
  }
  static u16 Count() {
    DataOffset = STORE;
    return ReadDataU16();
  }
  static std::vector<u16> Numbers() {
    std::vector<u16> n;
    InvoiceRecord r;
    for (u16 i = 0; i < 3; ++i)
      if (RWInvoice(0, i, r) != 0) n.push_back(r.number);
    return n;
  }
  static std::vector<u8> Bytes() { return {MemPtr + STORE, MemPtr + STORE + 2 + 3 * 20}; }
};

// Both amount forms keep a negative amount and the fields of the layout; the u32 form keeps
// the sign in bit 31.
TEST_F(InvoiceStore, RecordsKeepTheirFieldsInBothAmountForms) {
  for (bool bcd : {false, true}) {
    SCOPED_TRACE(bcd);
    AM_NumFormat.set(bcd ? NUMFORMAT_BCD_RECORDS : 0);
    DataOffset = STORE;
    WriteDataU16(0);
    ASSERT_EQ(StoreInvoice(7, Amount(870, true)), 1);
    InvoiceRecord r;
    ASSERT_EQ(RWInvoice(0, 0, r), 1);
    EXPECT_EQ(r.number, 7);
    EXPECT_EQ(r.amount, Amount(870, true));
    EXPECT_EQ(std::vector<u8>({r.day, r.month, r.year, r.hour, r.minute}),
              std::vector<u8>({13, 12, 26, 21, 5}));
    EXPECT_EQ(r.clerk, 2);
    if (!bcd) {
      EXPECT_EQ(LoadLe<u32>(MemPtr + STORE + 4), 0x80000000u | 870u);
    }
  }
}

// The fourth invoice: with option 142 it overwrites record 0 and the count reads 0x8001; the
// ring goes on round the store. Without it the store stays as it was, with error 37 (none
// for a caller that names the clerk).
TEST_F(InvoiceStore, AFullStoreWrapsOrRefuses) {
  for (u16 n = 1; n <= 3; ++n) ASSERT_EQ(StoreInvoice(n, Amount(100 * n)), 1);
  EXPECT_EQ(Count(), 3);
  const std::vector<u8> full = Bytes();
  EXPECT_EQ(StoreInvoice(4, Amount(400), 5), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(StoreInvoice(4, Amount(400)), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVOICE_FULL);
  EXPECT_EQ(Bytes(), full);

  SetOption(OPT_INVOICE_WRAP, true);
  EXPECT_EQ(StoreInvoice(4, Amount(400)), 1);
  EXPECT_EQ(Count(), 0x8001);
  EXPECT_EQ(Numbers(), (std::vector<u16>{4, 2, 3}));
  EXPECT_EQ(StoreInvoice(5, Amount(500)), 1);
  EXPECT_EQ(StoreInvoice(6, Amount(600)), 1);
  EXPECT_EQ(Count(), 0x8000);
  EXPECT_EQ(Numbers(), (std::vector<u16>{4, 5, 6}));
}

// Nothing is stored for invoice 0, an invoice-mode ticket, or a ticket that does not count
// (unless option 392); the count never passes a store made smaller.
TEST_F(InvoiceStore, TicketsThatKeepNoInvoice) {
  const std::vector<u8> empty = Bytes();
  EXPECT_EQ(StoreInvoice(0, Amount(1)), 1);
  WM_InvoiceMode.set(1);
  EXPECT_EQ(StoreInvoice(1, Amount(1)), 1);
  WM_InvoiceMode.set(0);
  WM_NoCount.set(1);
  EXPECT_EQ(StoreInvoice(1, Amount(1)), 1);
  EXPECT_EQ(Bytes(), empty);
  SetOption(OPT_INVOICE_TICKETS, true);
  EXPECT_EQ(StoreInvoice(1, Amount(1)), 1);
  EXPECT_EQ(Count(), 1);

  DataOffset = STORE;
  WriteDataU16(0x7FFF);
  EXPECT_EQ(StoreInvoice(9, Amount(1)), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVOICE_FULL);
}

// The update finds the invoice among the records held (all of them once wrapped) and
// writes nothing for a number not held.
TEST_F(InvoiceStore, AnUpdateChangesOnlyTheInvoiceNamed) {
  ASSERT_EQ(StoreInvoice(11, Amount(100)), 1);
  ASSERT_EQ(StoreInvoice(12, Amount(200)), 1);
  const std::vector<u8> before = Bytes();
  EXPECT_EQ(UpdateInvoice(13, ZERO), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(UpdateInvoice(12, ZERO), 1);
  InvoiceRecord r;
  ASSERT_EQ(RWInvoice(0, 1, r), 1);
  EXPECT_EQ(r.amount, ZERO);
  ASSERT_EQ(RWInvoice(0, 0, r), 1);
  EXPECT_EQ(r.amount, Amount(100));
}

// A store that does not fit its settings is no store: nothing read or written outside it.
TEST_F(InvoiceStore, SettingsThatDoNotFitKeepNoInvoices) {
  const struct {
    const char* name;
    void (*set)();
  } cases[] = {
      {"record too small for its fields", [] { AM_InvoiceSize.set(10); }},
      {"store beyond the used memory", [] { AM_DataMemSize.set(STORE + 2 + 20); }},
      {"no base", [] { AM_FileBase.set(INVOICE_FILE - FIRST_FILE_NUMBER, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.set();
    const bool one_fits = std::string(c.name) == "store beyond the used memory";
    const u32 from = one_fits ? STORE + 2 + 20 : STORE;
    const std::vector<u8> before(MemPtr + from, MemPtr + from + 100);
    EXPECT_EQ(StoreInvoice(1, Amount(1)), 1);
    EXPECT_EQ(StoreInvoice(2, Amount(1)), one_fits ? 0 : 1);
    InvoiceRecord r;
    EXPECT_EQ(RWInvoice(0, one_fits ? 1 : 0, r), 0);
    EXPECT_EQ(std::vector<u8>(MemPtr + from, MemPtr + from + 100), before);
  }
}

}  // namespace
