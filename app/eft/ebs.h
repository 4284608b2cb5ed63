// The driver of the payment terminals of types 121-130 (Eft_EBS, eft.h): one text request,
// one answer in tagged text, the answer's fields kept with the sale.
//
// Wire format (must not change):
//   request: the receipt number as 6 digits, ',', the amount as the register prints amounts
//     (decimal mark, thousands separators, sign; no blanks, no currency symbol), CR LF
//   answer: text ending in "</PaymentReponse>" (spelt so by the terminal), at most 1024
//     bytes; a field is the text after "<" and its name, the next '>', up to the next '<'
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/jbcd.h"

// The longest answer kept, and the longest field value taken.
inline constexpr std::size_t EBS_ANSWER_MAX = 1024;
inline constexpr std::size_t EBS_VALUE_MAX = 32;
// The answer's fields by number (16-byte entries).
inline constexpr int EBS_FIELD_COUNT = 7;
extern const char EBS_FIELDS[EBS_FIELD_COUNT][16];
inline constexpr int EBS_RESPONSE_CODE = 1;

// The request for `amount`: the receipt number (counter 0, plus 1 unless option 320 counts at
// the start; modulo 1000000, or 10000 with option 111).
std::string EbsRequest(const Bcd& amount);
// The value of field `n` (0-6) in `answer`; false when the field is not there.
bool EbsField(std::string_view answer, int n, std::string& value);
