// The in-store code reader: a code entered or scanned before PLU key 10000 that the store
// printed itself (a weighed article with its price or weight, a department sale, a function)
// becomes the article and its value (see CheckPressInStore in plu.h).
//
// The format byte F of a code's family (P76-P87, P114, P165; P88's family is 144) reads it:
// F = 100 H + 10 T + U, the U digits before the check digit being the value.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/files/plu.h"

namespace {

constexpr std::size_t TIME_CODE_DIGITS = 10;
constexpr std::size_t SHORTEST = 8, LONGEST = 13;
constexpr u8 FORMAT_NONE = 0, FORMAT_REFUSED = 100, FORMAT_FUNCTION = 200;
constexpr u8 FORMAT_PREFIX_FAMILY = 144;  // article digits, a 4-digit price
constexpr int QUANTITY_T_LAST = 3;        // T 0-3 a quantity with T decimals
constexpr int FUNCTION_DIGITS = 3;
constexpr u8 ITEM_INQUIRY = 2;

// Results.
constexpr int ORDINARY = 0, FAMILY_2 = 1, FAMILY_OTHER = 2, DEPARTMENT = 3, FUNCTION = 5, ENDED = 6;

int digit(char c) {
  return c - '0';
}

// The entry's digits without leading zeros; empty when the entry holds anything else.
std::string code_digits() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  std::string text(reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len);
  if (WM_EntryAlpha.get() != 0 || WM_EntryDecimals.get() != 0 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
  return text;
}

// The entry becomes `digits` (a number or code, as if typed).
void set_entry(const std::string& digits) {
  ClearEntry();
  const std::size_t n = std::min<std::size_t>(digits.size(), WM_ENTRY_SIZE);
  std::memcpy(E_Buf.ptr() + WM_ENTRY_SIZE - n, digits.data(), n);
  WM_EntryLen.set(static_cast<u8>(n));
  GetEntry();
}

// Digits as a whole Bcd with `decimals` decimals (at most 16 digits).
Bcd as_bcd(const std::string& digits, int decimals) {
  Bcd value = ZERO;
  const std::size_t n = std::min<std::size_t>(digits.size(), BCD_DIGITS);
  for (std::size_t i = 0; i < n; ++i) {
    const int d = digit(digits[digits.size() - 1 - i]);
    value.b[1 + i / 2] = static_cast<u8>(value.b[1 + i / 2] | (i % 2 == 0 ? d : d << 4));
  }
  value.b[0] = static_cast<u8>(decimals);
  return value;
}

struct Family {
  u8 format;
  std::size_t prefix;  // digits of the family's prefix
  int kind;            // FAMILY_2 or FAMILY_OTHER
};

// The family of a code of `counted` digits, or format 0 when it has none.
Family family_of(const std::string& code, std::size_t counted) {
  const std::size_t long_prefix = 2, short_prefix = 1;
  if (counted == LONGEST) {
    if (code.starts_with("99")) return {Param(P_INSTORE_99), long_prefix, FAMILY_OTHER};
    if (code.starts_with("98")) return {Param(P_INSTORE_98), long_prefix, FAMILY_OTHER};
    const u8 prefix = Param(P_INSTORE_PREFIX);
    if (prefix >= 10 && prefix <= 99 && code.starts_with(std::to_string(prefix)))
      return {FORMAT_PREFIX_FAMILY, long_prefix, FAMILY_OTHER};
  }
  if (code[0] != '2') return {FORMAT_NONE, 0, ORDINARY};
  if (counted == SHORTEST) return {Param(P_INSTORE_8), short_prefix, FAMILY_2};
  if (counted == 12) return {Param(P_INSTORE_12), short_prefix, FAMILY_2};
  if (counted == LONGEST && code.size() >= 2)
    return {Param(P_INSTORE_13 + digit(code[1])), long_prefix, FAMILY_2};
  return {FORMAT_NONE, 0, ORDINARY};
}

int refused() {
  ErrorNumber.set(ERR_INVALID_ARTICLE);
  return ENDED;
}

}  // namespace

int CheckPressInStore(bool* price_code) {
  if (price_code != nullptr) *price_code = false;
  const std::string code = code_digits();
  const std::size_t counted = code.size() + (Option(OPT_INSTORE_LONGER) ? 1 : 0);
  if (code.empty() || counted < SHORTEST || counted > LONGEST) return ORDINARY;

  // The time-in barcode: function 297 with the ten digits behind the prefix.
  const u8 time_prefix = Param(P_TIME_CODE_PREFIX) % 100;
  if (Param(P_TIME_CODE_PREFIX) != 0 && time_prefix != 0) {
    const std::string prefix = std::to_string(time_prefix);
    if (code.starts_with(prefix)) {
      set_entry(code.substr(prefix.size(), TIME_CODE_DIGITS));
      KeyCode.set(CODE_TIME_OUT);
      ProcessKey();
      return ENDED;
    }
  }

  const Family family = family_of(code, counted);
  if (family.format == FORMAT_NONE) return ORDINARY;
  if (family.format == FORMAT_REFUSED) return refused();
  const std::size_t n = code.size();
  if (family.format == FORMAT_FUNCTION) {
    if (n < FUNCTION_DIGITS + 1) return refused();
    const std::string function = code.substr(n - 1 - FUNCTION_DIGITS, FUNCTION_DIGITS);
    ClearEntry();
    KeyCode.set(static_cast<u16>(std::stoi(function)));
    return FUNCTION;
  }

  const int h = family.format / 100, t = family.format / 10 % 10, u = family.format % 10;
  if (u == 0) return ORDINARY;
  const std::size_t skip = t == 5 || t == 7 || t == 9 ? 1 : 0;
  const std::size_t value_at = n - 1 - static_cast<std::size_t>(u);
  if (n < family.prefix + skip + static_cast<std::size_t>(u) + 1) return refused();
  const std::string value = code.substr(value_at, static_cast<std::size_t>(u));
  const bool is_price = t > QUANTITY_T_LAST;

  std::string article;
  if (h == 2) {
    if (!is_price) return refused();
    article = code.substr(0, family.prefix);  // the department's number
  } else if (h == 1) {
    article = code.substr(family.prefix, value_at - skip - family.prefix);
  } else {
    // With option 204 the article's code is the code with its value as zeros; its check
    // digit, which checks the code with its value, is read as zero too.
    article = code;
    if (Option(OPT_INSTORE_VALUE_ZEROS)) {
      article.replace(value_at, value.size(), value.size(), '0');
      article.back() = '0';
    }
  }
  if (article.find_first_not_of('0') == std::string::npos) return refused();

  if (is_price) {
    Bcd price = as_bcd(value, 0);
    const int scale = digit(code[1]);
    if (t >= 8 && scale >= 1 && scale <= 4)
      for (int i = 0; i < scale; ++i) BcdMultiply(price, TEN, 0);
    StoreBcd(WM_ItemPriceBcd, price);
    if (WM_ItemRepeat.get() != ITEM_INQUIRY) WM_ItemRepeat.set(PRICE_TAKEN);
    if (price_code != nullptr) *price_code = true;
  } else {
    const Bcd quantity = as_bcd(value, t);
    const u8 factors = WM_MultiplyCount.get();
    if (factors == 0) {
      StoreBcd(WM_ItemQtyBcd, quantity);
    } else {
      Bcd product = LoadBcd(WM_ItemQtyBcd);
      BcdQtyMultiply(product, quantity);
      StoreBcd(WM_ItemQtyBcd, product);
    }
    WM_MultiplyCount.set(static_cast<u8>(std::min<int>(factors + 1, 3)));
  }
  set_entry(article);
  return h == 2 ? DEPARTMENT : family.kind;
}
