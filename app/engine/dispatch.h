// The function-code dispatcher: every input of the register (keys, touches, scanned codes,
// card reads, handheld orders, macro steps, ID-reader accounts) ends as one 16-bit KeyCode
// executed here, routed by range to the module that owns it.
#pragma once

#include "app/core/memory.h"

// Executes the function code in KeyCode (WM); failures leave ErrorNumber set. Handlers
// re-enter it (macros, closing a sale, clerk locks, automatic tenders); a nesting deeper
// than MAX_KEY_NESTING is refused with error 6 and runs nothing.
inline constexpr int MAX_KEY_NESTING = 16;
void ProcessKey();

// 1 when `code` may run while the transaction buffer is nearly full: subtotal (28), the
// tenders, the balance functions and a correction whose record has type 3.
int CheckAllowed(u16 code);

// One range of function codes and the module that owns it (the table is tested from the
// top: the first range holding a code owns it). Codes below 300 that no entry names belong
// to the fixed keys (ProcessFixed).
struct RangeOwner {
  u16 first;
  u16 last;
  const char* owner;  // the handler's name
  void (*run)();
};
// The owner of `code`, or null for a code below 300 that the fixed keys own.
const RangeOwner* FindRangeOwner(u16 code);

// Test seam: when set, called with the owner's name and the code just before ProcessKey
// hands a code to its handler ("ProcessFixed" for the fixed keys).
extern void (*DispatchTrace)(const char* owner, u16 code);
