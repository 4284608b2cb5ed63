// Driver entries of terminals without a driver, and the drivers' action bytes and receipt
// store (see eft_util.h).
#include "app/eft/eft_util.h"

#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/util.h"

namespace {

constexpr u8 TYPE_151 = 151;

// Held in memory for the whole run; both slots read 0 until a driver sets them.
u8 EFT_UTIL_internal[EFT_UTIL_SLOTS] = {};

int refuse() {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

}  // namespace

int EftRomania() {
  return refuse();
}
int EFT_Yomani() {
  return refuse();
}
int TMS_ingenicoIPP350() {
  return refuse();
}
int EFT_Yomani_printReceipt() {
  return 0;
}
void TMS_ingenicoIPP350_printTerminalReport() {}

int Eft_UK(Bcd* amount) {
  if (Param(P_EFT_TYPE) != TYPE_151) return 0;
  // Sets the sign in the caller's own Bcd, where it stays after the refusal. The OR never toggles:
  // a negative amount during a void stays negative, whereas refund_of in holland.cpp lets the two
  // cancel.
  if (amount != nullptr && (BcdIsNegative(*amount) || WM_ActiveCorr.get() != 0))
    amount->b[0] |= BCD_SIGN;
  return TMS_ingenicoIPP350();
}

void EFTUTIL_setAction(int slot, u8 value) {
  if (slot >= 0 && slot < EFT_UTIL_SLOTS) EFT_UTIL_internal[slot] = value;
}

u8 EFTUTIL_getAction(int slot, int, int, u8 fallback) {
  // The fallback covers only a slot out of range, such as -1 or 2; a slot never set gives 0.
  return slot >= 0 && slot < EFT_UTIL_SLOTS ? EFT_UTIL_internal[slot] : fallback;
}

int EFTUTIL_storeReceipt(u8 tag, const u8* data, u16 length) {
  return UTIL_storeData(TREC_EFT_RECEIPT, tag, data, length);
}

int EFTUTIL_restoreReceipt(u8 tag, u8* out, u16* length, u16 capacity) {
  // Cleared first so that no count from an earlier call lingers.
  if (length != nullptr) *length = 0;
  return UTIL_restoreData(TREC_EFT_RECEIPT, tag, out, length, capacity, 0);
}
