// Re-order of a paid room: a room kept with its items after its payment (options 323 and 344)
// asks "Recall Order?" when its number is entered again. Accepted, its stored items are sold
// again one by one in a new sale of the room, as if their keys were pressed, and the kept
// room is cleared; refused, nothing is opened and the room stays as it was.
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/timer.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/guest/balance.h"
#include "app/guest/balf.h"
#include "app/guest/bbuffer.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"

namespace {

constexpr const char* QUESTION = "Recall Order?";
constexpr u16 TRANS_FLAGS_CHECK = 0x0F00;
constexpr u16 SEL_STYLE_BITS = 0x0F00;

// One stored item of the room as it is sold again: its record and, for a typed modifier
// text, that text.
struct StoredItem {
  u8 rec[TREC_SIZE] = {};
  std::string text;
};

bool replayed(u16 code) {
  return (code > CODE_MENU_BASE && code <= CODE_MENU_LAST) || code >= CODE_MODI_FIRST;
}

// The items of the check in work in the order they were stored; emptied records and the
// continuation records of a text are passed over.
std::vector<StoredItem> stored_items() {
  std::vector<StoredItem> items;
  BBufChain chain(WM_BalFirstBlock.get());
  while (chain.Next()) {
    const u8* slot = chain.Record();
    const u16 code = TRecCode(slot);
    const u8 flags = TRec_Flags.get(slot);
    if (!replayed(code)) continue;
    const bool modifier = code >= CODE_MODI_FIRST && code <= CODE_MODI_LAST;
    if (modifier &&
        (flags & (BBUF_MODI_TEXT | BBUF_TEXT_MORE)) == (BBUF_MODI_TEXT | BBUF_TEXT_MORE))
      continue;
    if (TRec_Zero(0, slot) != 0 && TRec_Zero(1, slot) != 0) continue;
    StoredItem item;
    std::memcpy(item.rec, slot, TRecCopySize());
    if (modifier && (flags & BBUF_MODI_TEXT) != 0) {
      u8 text[BBUF_TEXT_MAX + 2] = {};
      BBufModiText(BBUF_TEXT_GATHER, chain.SlotInBlock(), chain.Block(), text);
      item.text = reinterpret_cast<const char*>(text);
    }
    items.push_back(item);
  }
  return items;
}

void press(u16 code) {
  KeyCode.set(code);
  ProcessKey();
}

// One stored item sold again through its own key: quantity typed, the stored price, price
// level and tax shift in the item registers. A refused item is cleared.
void sell_again(const StoredItem& item) {
  const u16 code = TRecCode(item.rec);
  const u8 flags = TRec_Flags.get(item.rec);
  WM_ScratchRecord.load(item.rec);
  Bcd qty, price;
  if (TRecPacked(item.rec) != 0)
    GetTRec1(&qty, &price, nullptr);
  else
    GetTRec(&qty, &price);
  const int shift = ExtractTaxShift(qty);
  const int level = ExtractPriceLevel(price);
  ClearEntry();
  WM_PrevKeyCode.set(0);
  StoreBcd(WM_ItemPriceBcd, price);
  WM_LevelNo.set(static_cast<u8>(level));
  WM_TaxShift.set(static_cast<u8>(shift));
  StoreBcd(WM_ItemQtyBcd, qty);
  WM_Factors.set(0, qty);
  WM_MultiplyCount.set(1);
  if (code >= CODE_MODI_FIRST && code <= CODE_MODI_LAST) {
    if ((flags & BBUF_MODI_TEXT) != 0) {
      WM_MultiplyCount.set(0);
      for (char c : item.text) KeyToE_Buf(static_cast<u8>(c));
      if ((flags & BBUF_TEXT_PIECES) != 0) WM_EntryAlpha.set(1);
    } else if (BcdCheckZero(qty) != 0 || BcdCompare(qty, ONE) == 0) {
      WM_MultiplyCount.set(0);
    }
  } else if (code > CODE_DEPT_BASE && code <= CODE_DEPT_LAST) {
    WM_ItemRepeat.set(PRICE_TAKEN);
  }
  WM_CondiState.set(CONDI_ABORT);
  press(code);
  WM_CondiState.set(0);
  if (PendingError(ErrorNumber.get()) != 0) press(CODE_CLEAR);
}

// Mode 0: the stored order of the check in work in the screen's text window with the
// question under it. Mode 1: the order sold again in a new sale of the check, which is then
// cleared; 0 when the sale could not start.
int GetOrder(int mode, u16 kind, u16 number) {
  if (mode == 0) {
    PrinterSelectionGuard keep;
    CrtClear(0);
    PrinterSelection.set(PRN_SCREEN);
    PrintBalTot(0);
    if (!(kind == TREC_ROOM_CHECK && Option(OPT_ROOM_NAME_RECORDS))) PrintBalName(0);
    BBufPrint(kind, WM_BalFirstBlock.get(), 3);
    OutPutStr(QUESTION);
    return 1;
  }
  if (mode != 1) return 0;
  const std::vector<StoredItem> items = stored_items();
  WM_BalState.set(BSTATE_OPEN);
  const u16 salper = WM_SalPerNo.get();
  CheckBalSalPer();
  if (TransactionStart(0) == 0) {
    WM_BalState.set(0);
    WM_SalPerNo.set(salper);
    return 0;
  }
  CheckBalUpdate(0, kind);
  TRecSetCode(TBufRecord(2), kind);
  WM_TicketBalNo.set(number);
  WM_BillCounter.set(NO_INVOICE_WORD);
  TRec_CheckClerk.set(TBufRecord(2), WM_ClerkNo.get());
  NetworkCmdBal(kind, number, 'O');
  if (const std::string text(TmMessage(MSG_NO_INVOICE)); !text.empty()) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(
        static_cast<u16>((PrinterSelection.get() & ~SEL_STYLE_BITS) | InvoiceStyle()));
    OutPutStr(text.c_str());
  }
  PrintBalTot(2);
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | PRN_SCREEN));
  WM_SeatFirstRec.set(static_cast<u16>(TBufCount()));
  StoreSelection();
  ProcessTime(0);
  ClearEntry();
  WM_CondiState.set(0);
  for (const StoredItem& item : items) sell_again(item);
  ClearEntry();
  WM_MultiplyCount.set(0);
  press(CODE_SUBTOTAL);
  ResetBalTot(kind, number);
  POS_RamSave();
  NetworkCmdBal(kind, number, 'R');
  return 1;
}

}  // namespace

int ReOrderBal(u16 kind, u16 number) {
  if (kind != TREC_ROOM_CHECK || !Option(OPT_ROOMS_ON_DEMAND) || !Option(OPT_ROOM_PAID_KEPT))
    return 0;
  if (WM_TransState.get() != 0 || WM_NoCount.get() != 0) return 0;
  if (CheckSelection() == 0) return 1;
  WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
  GetOrder(0, kind, number);
  // The guest's name, or the room's number where it has none.
  char name[WM_BAL_NAME_SIZE + 1] = {};
  std::memcpy(name, WM_BalName1.ptr(), WM_BAL_NAME_SIZE);
  std::string who(name);
  if (who.empty()) {
    Bcd shown = LoadBcd(WM_BalNumber);
    who = std::to_string(BcdDWord(shown));
  } else if (Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) {
    ConvertEntry2Arab(who.data(), static_cast<int>(who.size()), 0);
  }
  if (GetConfirmation(CODE_ENTER, QUESTION, who.c_str()) != 0) {
    const int ran = GetOrder(1, kind, number);
    return ran != 0 || ErrorNumber.get() != 0 ? 1 : 0;
  }
  WM_TBufCount.set(0);
  press(CODE_CLEAR);
  CrtClear(0);
  return 1;
}
