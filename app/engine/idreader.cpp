// ID-reader accounts (see idreader.h).
#include "app/engine/idreader.h"

#include <algorithm>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/files/util.h"
#include "app/guest/guest.h"

namespace {

constexpr u8 ID_END = 34;          // the double quote that ends an identity
constexpr int ID_MAX_CHARS = 12;   // hexadecimal characters of an identity
constexpr int ID_MAX_DIGITS = 16;  // its decimal digits typed into the entry

// The identity read last (low 32 bits, high 32 bits) and whether it waits for the main loop.
struct IdReaderState {
  u32 low;
  u32 high;
  u8 pending;
};
IdReaderState IDR__intern{};

}  // namespace

u32 IDR_checkAccount(u8 c) {
  if (c != ID_END) {
    IDR__intern.pending = 0;
    return c;
  }
  // The quote stands last in the entry; the characters before it are the identity.
  int before = std::min(WM_EntryLen.get() - 1, ID_MAX_CHARS);
  const char* end = reinterpret_cast<const char*>(E_Buf.ptr()) + E_Buf.size - 1;
  std::uint64_t id = before > 0 ? UTIL_hexString2int(end - before, before) : 0;
  IDR__intern.low = static_cast<u32>(id);
  IDR__intern.high = static_cast<u32>(id >> 32);
  IDR__intern.pending = 1;
  return IDR__intern.low;
}

void IDR_handleAccount() {
  u8 function = Param(P_ID_BALANCE_FUNCTION);
  if (IDR__intern.pending == 0 || function == 0 || function > AM_BalFCount.get()) return;
  IDR__intern.pending = 0;
  char digits[ID_MAX_DIGITS + 1];
  int n = UTIL_int2String(IDR__intern.low, IDR__intern.high, digits, ID_MAX_DIGITS);
  ClearEntry();
  for (int i = 0; i < n; ++i) CheckEntry(static_cast<u8>(digits[i]));
  GetEntry();
  KeyCode.set(static_cast<u16>(CODE_BALF_BASE + function));
  BalFProcessing();
  ClearEntry();
}
