// The kitchen barcode's digits: every field at its own place, whatever the size of the
// numbers it carries; the EAN-13 form checked with python3-stdnum.
#include "app/output/kitchen.h"

#include <gtest/gtest.h>

#include <string>

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

class KitchenBarcode : public SaleMemories {};

TEST_F(KitchenBarcode, FieldsKeepTheirPlaces) {
  struct Case {
    const char* name;
    u8 reg;
    u16 check;  // guest check number (0: none open)
    u32 receipt, plu, items;
    bool item_numbers;
    const char* ean13;
    const char* long_form;  // without its check digit
  };
  const Case cases[] = {
      {"small numbers", 3, 12, 45, 7, 2, true, "230012000045", "2300120000450000702"},
      {"no guest check", 1, 0, 123456, 42, 0, false, "210000123456", "2100001234560004200"},
      // Numbers longer than their places keep their last digits and never push the others.
      {"long numbers", 9, 65535, 12345678, 1234567, 123, true, "295535345678",
       "2955353456783456723"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(P_REGISTER, c.reg);
    WM_TicketBalKind.set(c.check != 0 ? 249 : 0);
    WM_TicketBalNo.set(c.check);
    WM_TicketReceiptHigh.set(static_cast<u8>(c.receipt >> 16));
    WM_TicketReceiptLow.set(static_cast<u16>(c.receipt & 0xFFFF));
    WM_PluNo.set(c.plu);
    WM_KpItemCount.set(c.items);
    SetOption(OPT_KP_ITEM_NUMBERS, c.item_numbers);
    const std::string ean = KpBarCodeDigits(1);
    ASSERT_EQ(ean.size(), 13u);
    EXPECT_EQ(ean.substr(0, 12), c.ean13);
    EXPECT_TRUE(EanValid(ean)) << ean;
    for (int kind : {2, 3}) {
      const std::string long_form = KpBarCodeDigits(kind);
      ASSERT_EQ(long_form.size(), 20u);
      EXPECT_EQ(long_form.substr(0, 19), c.long_form);
    }
  }
  EXPECT_EQ(KpBarCodeDigits(0), "");
  EXPECT_EQ(KpBarCodeDigits(4), "");
}

}  // namespace
