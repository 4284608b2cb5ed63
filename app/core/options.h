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

inline constexpr int OPT_DECIMAL_POINT = 2;      // AM 2290.1: "." as the decimal mark, "," groups
inline constexpr int OPT_CUSTOMER_16 = 191;      // AM 2313.6: customer display of 16 columns
inline constexpr int OPT_SCREEN_TYPE = 193;      // AM 2314.0: left-handed register screen
inline constexpr int OPT_MENU_ONE_COLUMN = 194;  // AM 2314.1: menus in one column, text kept
inline constexpr int OPT_HIDE_CURSOR = 196;      // AM 2314.3: no software cursor on the screen
inline constexpr int OPT_DOUBLE_BYTE = 229;      // AM 2318.4: double-byte text, taller lines
inline constexpr int OPT_MENU_ROW_DOWN = 232;    // AM 2318.7: pop-up menus one key row lower
inline constexpr int OPT_MENU_2ROWS_DOWN = 233;  // AM 2319.0: pop-up menus two key rows lower
inline constexpr int OPT_RIGHT_TO_LEFT = 260;    // AM 2322.3: right-to-left (Arabic) texts
inline constexpr int OPT_LARGE_LINES = 276;      // AM 2324.3: large order-list lines
inline constexpr int OPT_PICTURE_LOGOS = 277;    // AM 2324.4: picture logos
inline constexpr int OPT_ON_SCREEN_KEYBOARD = 289;  // AM 2326.0: the on-screen QWERTY keyboard
inline constexpr int OPT_MENU_BY_ROWS = 293;        // AM 2326.4: menu entries run row by row
inline constexpr int OPT_SLIDE_SHOW = 309;          // AM 2328.4: the logo slide show
inline constexpr int OPT_MESSAGE_WINDOW = 321;      // AM 2330.0: messages in windows
// AM 2332.4: programming labels on the keys in locks X, Z and P; clerk keys cleared there.
inline constexpr int OPT_PROG_KEYS_XZP = 341;
inline constexpr int OPT_ROOM_NAME_2 = 345;    // AM 2333.0: a room shows its second name line
inline constexpr int OPT_MENU_SEARCH = 384;    // AM 2337.7: the search button of menus
inline constexpr int OPT_SUBTOTAL_BOX = 488;   // AM 2350.7: the subtotal box on the screen
inline constexpr int OPT_CUST_SUBTOTAL = 489;  // AM 2351.0: the subtotal on the customer display
