// The tender file and the tender key.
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
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/util.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 RAW_DEPT_1 = 30;  // the factory keyboard: departments 1-50 on keys 30-79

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
  static void Dept(const std::string& price, int n) {
    Press(price, static_cast<u16>(5000 + n));
  }
};

TEST_F(Tender, Probe) {
  Dept("303", 1);
  SpooledText();
  Press("1000", 701);
  for (const auto& l : SpooledText()) printf("[%s]\n", l.c_str());
  printf("err %u\n", ErrorNumber.get());
}

}  // namespace
