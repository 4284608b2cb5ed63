// Number texts of 64-bit values shared by the files and the ID reader, and a payment
// terminal's data kept in the transaction buffer.
//
// Payment data in the buffer (transaction records, tbuffer.h): a block of n bytes is
// ceil(n / 8) consecutive records with the caller's function code, the caller's tag byte in
// the flag byte (record byte 2) and 8 bytes of the data in record bytes 3-10, the last
// record padded with zero bytes.
#pragma once

#include <cstdint>

#include "app/core/memory.h"

// The value of `length` hexadecimal characters (0-9, A-F, a-f; any other character counts
// as a 0 digit); only the last 16 count.
std::uint64_t UTIL_hexString2int(const char* text, int length);
// The decimal digits of the 64-bit value low + 2^32 high into buffer (room for maximum + 1
// bytes), NUL-ended, without leading zeros (0 is "0"); when the value has more than maximum
// digits only its last `maximum` are written. Returns the number of digits written.
int UTIL_int2String(u32 low, u32 high, char* buffer, int maximum);

// Stores `length` bytes of `data` as payment-data records of `code` and `tag`. 1 stored; 0
// for no data or a length of 0, and 0 when the buffer filled up on the way (error 7): then no
// record of the block stays.
int UTIL_storeData(u16 code, u8 tag, const u8* data, u16 length);
// Reads back the payment-data records of `code` and `tag` from the first record of the
// current seat on: the 8 data bytes of each matching record are appended to `out` and 8 added
// to `*length`, up to the first record that does not match after a matching one, and never
// beyond `capacity` bytes (a record that does not fit whole stays unread). With `consume` the
// records read get code and tag 0. 1 when at least one record was read; 0 for no buffer or
// length, or when none matched.
int UTIL_restoreData(u16 code, u8 tag, u8* out, u16* length, u16 capacity, int consume);
