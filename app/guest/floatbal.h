// Guest checks copied from the register that keeps their kind (see floatbal.cpp).
#pragma once

#include <functional>

#include "app/core/memory.h"

// An 'x' answer: the request's bytes repeated, a status (the last part, or more follow), then
// the part's bytes.
inline constexpr int FLOAT_ECHO = 14;
inline constexpr u8 FLOAT_LAST_PART = '0', FLOAT_MORE_PARTS = '1';

// The status of an 'x' answer of `n` data bytes to the 14 request bytes `request`: '0' (the
// last part) or '1' (more follow) when it repeats the request, carries one of these and then
// exactly `want` bytes; 0 otherwise (the answer is not used).
u8 FloatAnswerStatus(const u8* answer, int n, const u8* request, u32 want);
// One part of a check: block index and the bytes it must hold; the status ('0', '1', 0 when
// no usable answer came) and the part's bytes in `data`.
using FloatAsker = std::function<u8(u16 block, u32 want, const u8** data)>;
// Copies check `number` of `kind` part by part from `ask`: the total record (and time field)
// replaces the local check, each item block goes into a new block of the pool linked after
// the one before (a full pool gives up a paid kept check once, else the rest is not kept).
// 1 when the check came whole (but for blocks a full pool could not take); 0 when the total
// record did not come (nothing written) or an item block did not (the check is incomplete).
int CopyFloatBalance(u16 kind, u16 number, const FloatAsker& ask);
