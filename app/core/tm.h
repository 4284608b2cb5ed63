// Text records of the text memory TM (10388 bytes, file jpos.j00, PC-link file 255).
//
// TM is a run of fixed-size, NUL-terminated text records after the header "JTXT 1.00":
// weekday and month names of 14 bytes, error texts and messages of 26 bytes, captions of
// 18 bytes and labels of 9 bytes. These offsets are file and wire format. Texts are read
// through the bounded accessors below: a record number outside its kind gives "".
#pragma once

#include <string_view>

#include "app/core/memory.h"

inline constexpr TmBytes<0, 10> TM_TxtHeader;  // "JTXT 1.00" and a NUL; never checked

inline constexpr u32 TM_WEEKDAY_BASE = 10, TM_WEEKDAY_SIZE = 14, TM_WEEKDAY_COUNT = 7;
inline constexpr u32 TM_MONTH_BASE = 108, TM_MONTH_SIZE = 14, TM_MONTH_COUNT = 12;
// Error n (1..128) stands at 250 + 26n: record k = n - 1 of the error block at 276.
inline constexpr u32 TM_ERROR_BASE = 276, TM_ERROR_SIZE = 26, TM_ERROR_COUNT = 128;
inline constexpr u32 TM_MESSAGE_BASE = 3604, TM_MESSAGE_SIZE = 26, TM_MESSAGE_COUNT = 128;
inline constexpr u32 TM_CAPTION_BASE = 6932, TM_CAPTION_SIZE = 18, TM_CAPTION_COUNT = 128;
inline constexpr u32 TM_LABEL_BASE = 9236, TM_LABEL_SIZE = 9, TM_LABEL_COUNT = 128;

// Tax symbols of item lines (caption 89): the symbol of tax n at 8534 + n - 1 (default
// "ABCDEFGH") and the symbol of an item with no or several taxes at 8542.
inline constexpr TmBytes<8534, 8> TM_TaxSymbols;
inline constexpr TmBytes<8542, 1> TM_NoTaxSymbol;
// The coupon format (caption 98, default "8888988"): "E" first for EAN-13 coupons; the
// characters 1-3 are the prefix an EAN-13 coupon starts with, 4-6 the three characters
// before the check digit of a 20-digit coupon.
inline constexpr TmBytes<8696, 18> TM_CouponFormat;

enum class TextKind { Weekday, Month, Error, Message, Caption, Label };

// The record of a kind: weekday k (0 = Monday), month k (0 = January), error n (1..128),
// message k, caption k, label k (each from 0). Returns the record's bytes (whole record,
// including the NUL place) or null outside the kind's range.
u8* TmRecord(TextKind kind, int index);
u32 TmRecordSize(TextKind kind);
// The record's text up to its first NUL (never past the record); "" when out of range.
std::string_view TmText(TextKind kind, int index);
inline std::string_view TmError(int n) {
  return TmText(TextKind::Error, n);
}
inline std::string_view TmMessage(int k) {
  return TmText(TextKind::Message, k);
}
inline std::string_view TmCaption(int k) {
  return TmText(TextKind::Caption, k);
}
inline std::string_view TmLabel(int k) {
  return TmText(TextKind::Label, k);
}
