// Copies of a guest check's items: the item records of a check sent to the PC link as the
// records of a full backup (files 239-241).
#include <cstring>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"

namespace {

constexpr int FIRST_FULL_BACKUP = 239, LAST_FULL_BACKUP = 241;
constexpr u32 ITEM_PART = 2;  // the part number of an item record

// One item as the full backup's part 2: the code (a PLU by its code while PLUs are kept by
// code), the flag byte, the quantity and the price as their digits.
void send_item(int file, const u8* slot) {
  u8 rec[TREC_SIZE] = {};
  std::memcpy(rec, slot, TRecCopySize());
  WM_ComLength.set(0);
  CopyDWordComBuf(static_cast<u32>(file));
  CopyDWordComBuf(WM_BalTotNo.get());
  CopyDWordComBuf(ITEM_PART);
  const u16 code = TRecCode(rec);
  if (AM_PluCodeLen.get() != 0 && code > CODE_PLU_BASE && ReadPluIndex(code - CODE_PLU_BASE) != 0)
    CopyBcdComBuf(LoadBcd(WM_PluCode));
  else
    CopyDWordComBuf(code);
  CopyDWordComBuf(TRec_Flags.get(rec));
  Bcd quantity, price;
  TRec_RW(0, quantity, rec);
  TRec_RW(1, price, rec);
  CopyDWordComBuf(BcdDWord(quantity));
  CopyDWordComBuf(BcdDWord(price));
  SendReportData();
}

}  // namespace

void BBufTransfer(int mode, int file) {
  if (mode != 0 || file < FIRST_FULL_BACKUP || file > LAST_FULL_BACKUP) return;
  BBufChain chain(WM_BalFirstBlock.get());
  while (chain.Next()) {
    const u8* slot = chain.Record();
    if (TRec_Zero(0, slot) != 0 && TRec_Zero(1, slot) != 0) continue;  // a record cleared
    send_item(file, slot);
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) return;
  }
}
