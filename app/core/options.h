// Names of the system options 1-1024 (one bit each, read through Option(n) in memory.h).
//
// Option n is bit (n - 1) mod 8 of option byte (n - 1) div 8; option bytes 0-63 lie at
// AM 2290-2353 (options 1-512), bytes 64-127 at AM 4684-4747 (options 513-1024). Each name
// below gives its AM byte and bit and a few words of meaning; an option that two subjects
// use for two things has one name and a comment naming both uses. Keep the list sorted by
// number; a module never defines an option number of its own.
#pragma once

#include "app/core/memory.h"

// The AM byte and bit of option n, for the comments' check.
constexpr u32 OptionAmByte(int n) {
  return n <= 512 ? 2290 + static_cast<u32>(n - 1) / 8 : 4684 + static_cast<u32>(n - 513) / 8;
}
constexpr int OptionBit(int n) { return (n - 1) % 8; }

// AM 2290.3: the clerk signs off (clerk 0) when the key is removed or the sale ends; no clerk 1 at
// start-up; the clerk's own key outside a sale signs the clerk off
inline constexpr int OPT_CLERK_SIGN_OFF = 4;
// AM 2290.4: a clerk may change within a sale; with it (or 246) the clerk prints at the total and
// not on a kind-1 number line
inline constexpr int OPT_CLERK_CHANGE_IN_SALE = 5;
// AM 2292.0: the salesperson is cleared after a sale (and not set to 1 at start-up); the
// salesperson's own key outside a sale clears it
inline constexpr int OPT_SALPER_CLEAR = 17;
// AM 2292.1: a salesperson may change within a sale; with it the salesperson prints at the total
// and not on a kind-1 number line
inline constexpr int OPT_SALPER_CHANGE_IN_SALE = 18;
// AM 2292.2: after a sale (and at a clerk's sign-off) the salesperson of P174 (else 1) becomes
// current
inline constexpr int OPT_SALPER_DEFAULT = 19;
// AM 2293.4: the price level returns to P106 after each item (and after the sale, and when the
// clerk signs off)
inline constexpr int OPT_LEVEL_RETURNS = 29;
// AM 2293.5: the price level returns to P106 after the sale (and when the clerk signs off)
inline constexpr int OPT_LEVEL_RESET = 30;
// AM 2299.2: slip lines print without double height; the keyboard level resets after a sale and
// when the clerk signs off
inline constexpr int OPT_SLIP_NO_DOUBLE_HEIGHT = 75;
// AM 2299.3: while a slip prints the receipt is dropped; the keyboard level resets after a sale
// and when the clerk signs off
inline constexpr int OPT_SLIP_DROPS_RECEIPT = 76;
// AM 2304.4: a clerk's secret code is keyed before the clerk key
inline constexpr int OPT_MASK_WITHOUT_CLERK = 117;
// AM 2308.7: lock M does not stand in for the manager
inline constexpr int OPT_MANAGER_NOT_IN_M = 152;
// AM 2309.2: the tax shift holds for one item only; the tax shift is cleared when the clerk
// signs off
inline constexpr int OPT_TAX_MASK_ONCE = 155;
// AM 2309.3: the tax shift is cleared after the sale (and when the clerk signs off)
inline constexpr int OPT_TAXSHIFT_RESET = 156;
// AM 2310.7: CLEAR outside a sale clears the customer display; so does a clerk's sign-on
inline constexpr int OPT_CLEAR_CUSTOMER = 168;
// AM 2313.4: a manager clerk (or lock M) signs other clerks on without their secret code
inline constexpr int OPT_MANAGER_SIGNS_ON = 189;
// AM 2320.5: a clerk cannot change within a sale; the clerk prints at the total and not on a kind-1
// number line
inline constexpr int OPT_CLERK_FIXED_IN_SALE = 246;
// AM 2335.5: a salesperson's secret code is keyed before the salesperson key
inline constexpr int OPT_SALPER_CODE_FIRST = 366;
// AM 4685.6: salesperson 2 has receipts, header, trailer and language of its own; the
// salesperson goes into the ticket's header (no record) and cannot change once the sale is
// printed
inline constexpr int OPT_SALPER2_RECEIPT = 527;
