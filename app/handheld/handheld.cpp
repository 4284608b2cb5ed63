// The handheld order queue: the handheld protocols turn order lines into events of a ring in
// ordinary memory; the main loop runs them as keys once the operator's sale is out of the way.
#include "app/handheld/handheld.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/reentry_guard.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/item.h"
#include "app/engine/locks.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/guest/balance.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"

u8 HH_Buf[HH_BUF_EVENTS * HH_EVENT_SIZE] = {};
u16 HH_Read = 0;
u16 HH_Write = 0;
u16 OM_Clerk = 0;

namespace {

// The idle seconds a handheld waits for at least before it takes over an open sale.
constexpr u16 HH_MIN_IDLE = 30;
// The idle counter a full ring sets when no wait time is programmed.
constexpr u16 HH_FULL_IDLE = 60;
// Paper problems that hold the queue (receipt, journal, slip, electronic journal).
constexpr u16 HH_PAPER_HOLD = 0x78;
// The printers checked before the queue runs.
constexpr u16 HH_CHECKED_PRINTERS = 120;
// Status bits of a modifier: the heading of a course.
constexpr u16 MODI_CATEGORY = 0x0800;
// The entry holds at most this many characters.
constexpr u8 HH_ENTRY_MAX = 64;
// The handheld's balance functions and keys.
constexpr u8 BALF_SPLIT = 6;
// States of WM_BalState that the handheld sets.
constexpr u8 BAL_STATE_TRANSFER = 4, BAL_STATE_SPLIT = 5;
// The options a handheld's key runs without (amounts ending in 0 or 5, covers first, the
// takeover question, the condiment error that keeps the key).
constexpr int HH_OFF_OPTIONS[] = {OPT_MASK_FIVE, OPT_COVERS_FIRST, OPT_CONFIRM_TAKE_OVER,
                                  OPT_CONDIMENT_ERROR_KEEPS_KEY};

u16 next_index(u16 i) {
  return static_cast<u16>(i + 1 == HH_BUF_EVENTS ? 0 : i + 1);
}
u8 event_type(u16 i) {
  return HH_Buf[i * HH_EVENT_SIZE];
}
u32 event_value(u16 i) {
  const u8* e = HH_Buf + i * HH_EVENT_SIZE + 1;
  return static_cast<u32>(e[0]) | static_cast<u32>(e[1]) << 8 | static_cast<u32>(e[2]) << 16 |
         static_cast<u32>(e[3]) << 24;
}
bool printers_hold() {
  KpErrorCheck();
  return WM_KpError.get() != 0 || (WM_PaperProblem.get() & HH_PAPER_HOLD) != 0;
}
// A sale, easy programming or a selection list has the register.
bool register_busy() {
  return WM_TransState.get() != 0 || WM_EasyProg.get() != 0 || WM_ProgNumber.get() != 0;
}
// A drawer stands open and the sale keys would refuse to start ("Close Drawer").
bool drawer_blocks() {
  return (CheckDrawer(1) != 0 || CheckDrawer(2) != 0) && !Option(OPT_OPEN_DRAWER_OK);
}

// Switches off the options a handheld's key runs without, puts them back afterwards.
class KeyOptionsGuard {
 public:
  KeyOptionsGuard() {
    for (std::size_t i = 0; i < std::size(HH_OFF_OPTIONS); ++i) {
      kept_[i] = Option(HH_OFF_OPTIONS[i]);
      SetOption(HH_OFF_OPTIONS[i], false);
    }
  }
  ~KeyOptionsGuard() {
    for (std::size_t i = 0; i < std::size(HH_OFF_OPTIONS); ++i)
      SetOption(HH_OFF_OPTIONS[i], kept_[i]);
  }
  KeyOptionsGuard(const KeyOptionsGuard&) = delete;
  KeyOptionsGuard& operator=(const KeyOptionsGuard&) = delete;

 private:
  bool kept_[std::size(HH_OFF_OPTIONS)] = {};
};

// Text event: the characters of v from its lowest byte to the first 0 byte, each put in front
// of the entry (a text arrives from its end backwards).
void put_text(u32 v) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (c == 0) break;
    const u8 len = WM_EntryLen.get();
    if (len >= HH_ENTRY_MAX || len >= E_Buf.size) break;
    // The entry is right-aligned: each character goes in front of those already there.
    E_Buf.ptr()[E_Buf.size - 1 - len] = static_cast<u8>(c);
    WM_EntryLen.set(static_cast<u8>(len + 1));
    if (c < '0' || c > '9') WM_EntryAlpha.set(1);
  }
}

// Split of item v of the current check (event 17). v is the item's place on the check, as the
// handheld's item list gives it; the split takes the item by its count among the listed
// records, which differs from its place once the total record or a voided item lies before
// it. The quantity is that of the quantity event before (the whole item without one), checked
// as the split key's is: no more than the check holds and no more decimals than the item's;
// a refused split moves nothing and its error is printed. The error of a refused split (0 when
// the item moved).
u16 split_item(u32 v) {
  PrinterSelection.set(static_cast<u16>(WM_TransFlags.get() & ~0x0005));
  const bool counted = WM_MultiplyCount.get() != 0;
  Bcd quantity = counted ? LoadBcd(WM_ItemQtyBcd) : ZERO;
  quantity.b[0] &= static_cast<u8>(~BCD_SIGN);
  WM_MultiplyCount.set(0);
  const u16 place = static_cast<u16>(v & 0xFFFF);
  int nth = 0;
  {
    PrinterSelectionGuard quiet;  // the look-ups show no lines
    PrinterSelection.set(0);
    if (place == 0 || BBufGetItem(BBUF_AT_SLOT, place) == 0) return ERR_INVALID_ENTRY;
    for (int n = 1; nth == 0; ++n) {
      const int slot = BBufGetItem(BBUF_LISTED_SLOT, static_cast<u16>(n));
      if (slot == 0 || n == 0xFFFF) return ERR_INVALID_ENTRY;
      if (slot == place) nth = n;
    }
  }
  if (counted && BcdCheckZero(quantity) == 0) return ERR_INVALID_ENTRY;
  StoreBcd(WM_ItemReg1, quantity);
  ErrorNumber.set(0);
  const int moved = BBufSplit(nth, 1);
  E_Buf.fill(' ');
  WM_EntryLen.set(0);
  if (moved != 0) return 0;
  const u16 error = PendingError(ErrorNumber.get());
  ErrorNumber.set(0);
  return error != 0 ? error : ERR_INVALID_ENTRY;
}

// Void of item v of the current check (event 16): the item is sold again negative through its
// own key, under the correction of the void record (the void of a sold item), with its unit
// price, price level and tax shift, and the quantity of the quantity event before (the whole
// item without one). The item key checks the void as the void key's is: no more than the sale
// and its check hold; a refused void books nothing and its error is printed. A place that holds
// no item (a modifier, a discount, a text) is refused as the void key refuses such a line.
// The error of a void refused before its key (0 when the key is set).
u16 void_item(u32 v) {
  const bool counted = WM_MultiplyCount.get() != 0;
  Bcd quantity = LoadBcd(WM_ItemQtyBcd);
  WM_MultiplyCount.set(0);
  if (BBufGetItem(9, static_cast<u16>(v & 0xFFFF)) == 0) return ERR_INVALID_ENTRY;
  const u8* rec = TRecScratch();
  const u16 code = TRecCode(rec);
  if (code <= CODE_DEPT_BASE || TRecPacked(rec) != 0) return ERR_CORR_NOT_ALLOWED;
  Bcd stored, price;
  GetTRec(&stored, &price);
  const int shift = ExtractTaxShift(stored);
  const int level = ExtractPriceLevel(price);
  if (!counted) quantity = stored;
  quantity.b[0] &= static_cast<u8>(~BCD_SIGN);
  if (BcdCheckZero(quantity) == 0) return ERR_INVALID_ENTRY;
  WM_CorrNo.set(static_cast<u8>(CODE_CORR_VOID_ITEM - CODE_CORR_BASE));
  ReadCorr();
  WM_CorrMode.set(ENTRY_VOID);
  StoreBcd(WM_ItemPriceBcd, price);
  WM_ItemRepeat.set(PRICE_TAKEN);
  StoreBcd(WM_ItemQtyBcd, quantity);
  WM_Factors.set(0, quantity);
  WM_MultiplyCount.set(1);
  WM_LevelNo.set(static_cast<u8>(level));
  WM_TaxShift.set(static_cast<u8>(shift));
  KeyCode.set(code);
  return 0;
}

// Course pause (event 20): the condiment prompt of the pause key at the PLU's list position.
void course_pause(u32 v) {
  const int list = OM_PausePos(1, v & 0xFFFF, v >> 16);
  WM_CondiState.set(static_cast<u8>(list));
  WM_CondiLinks.set(WM_PluCondi.get());
  KeyCode.set(CODE_PAUSE);
  CheckCondiments(6);
  KeyCode.set(0);
  WM_CondiState.set(0);
}

// A PLU with a course marker (event 21): a pause record with the course, then the item with
// quantity 1 and no price. A PLU whose key code would pass 65535 is left out.
void course_item(u32 v) {
  const u32 code = (v & 0xFFFF) + CODE_PLU_BASE;
  if ((v & 0xFFFF) == 0 || code > 0xFFFF) return;
  if (TBufStore(CODE_PAUSE, nullptr, nullptr) == 0) return;
  u8* pause = TBufRecord(TBufCount() - 1);
  TRec_PauseTable.set(pause, 0);
  TRec_PauseCourse.set(pause, static_cast<u16>(v >> 16));
  Bcd one, none = ZERO;
  DWordBcd(one, 1);
  TBufStore(static_cast<u16>(code), &one, &none);
}

}  // namespace

// Stores into a full ring only after the queued events ran; a ring that stays full refuses.
int HH_BufStore(u8 type, u32 value) {
  u16 next = next_index(HH_Write);
  if (next == HH_Read) {
    const u8 wait = Param(P_HANDY_WAIT);
    WM_InputMode.set(wait != 0 ? wait : HH_FULL_IDLE);
    HH_BufRead();
    if (next == HH_Read) {
      ErrorNumber.set(ERR_SYSTEM_BUSY);
      return 0;
    }
  }
  u8* e = HH_Buf + HH_Write * HH_EVENT_SIZE;
  e[0] = type;
  for (int i = 0; i < 4; ++i) e[1 + i] = static_cast<u8>(value >> (8 * i));
  HH_Write = next;
  return 1;
}

void HH_BufRead() {
  static bool running = false;  // a store from inside a key does not run the ring again
  WM_NetPrinter.set(0);
  if (HH_Read == HH_Write || running) return;
  CheckPrinters(1, HH_CHECKED_PRINTERS);
  if (printers_hold()) return;
  if (HH_TakeOver(std::max<u16>(Param(P_HANDY_WAIT), HH_MIN_IDLE)) == 0) return;
  const ReentryGuard in_work(running);
  ReceiptPrinterGuard keep;
  WM_NetPrinter.set(1);
  ReceiptPrinterGuard::StandIn(P_DEST14_TYPE, P_DEST14_PORT, 2);
  bool signed_off = false;
  while (HH_Read != HH_Write) {
    const u16 at = HH_Read;
    const u8 type = event_type(at);
    const u32 value = event_value(at);
    HH_BufProcess(type, value);
    HH_Read = next_index(at);
    if (type != HH_CLERK) continue;
    if (value == 0) {
      signed_off = true;
      break;
    }
    if ((WM_ClerkStatus.get() & HH_CLERK_OWN_RECEIPTS) != 0)
      ReceiptPrinterGuard::StandIn(P_DEST15_TYPE, P_DEST15_PORT, 3);
  }
  if (signed_off && Option(OPT_HANDHELD_PARKS) && WM_HoldFlags.get() != 0) {
    CrtStatus();
    TransactionHold(1);
    ErrorNumber.set(0);
  }
}

namespace {
int turns = 0;  // HandheldTurn objects alive (a turn may start inside another)
}  // namespace

HandheldTurn::HandheldTurn() {
  ++turns;
}
HandheldTurn::~HandheldTurn() {
  --turns;
}
bool HH_InTurn() {
  return turns > 0;
}

bool HH_RegisterBusy() {
  return register_busy() || drawer_blocks();
}

int HH_TakeOver(u16 idle_seconds) {
  // An open drawer would refuse the handheld's keys: nothing is parked or closed for them.
  if (drawer_blocks()) return 0;
  if (Option(OPT_HANDHELD_PARKS) && WM_TransState.get() != 0 && WM_HoldFlags.get() == 0) {
    TransactionHold(1);
    ErrorNumber.set(0);
  }
  if (!register_busy()) return 1;
  if (WM_InputMode.get() < idle_seconds) return 0;
  if (WM_EasyProg.get() != 0 || WM_ProgNumber.get() != 0)
    ExitProgramming();
  else
    CloseTransaction(2);
  if (register_busy()) {
    WM_InputMode.set(0);
    return 0;
  }
  // The closed sale's tender may have opened the drawer: the register is free once it is shut.
  return drawer_blocks() ? 0 : 1;
}

void HH_StartSplit() {
  WM_BalFNo.set(BALF_SPLIT);
  if (ReadBalF() != 0) {
    PrinterSelection.set(WM_BalFRouting.get());
    OutPutStr(std::string(WM_BalFName.text()).c_str());
  }
  WM_TBufCount.set(3);
  WM_SeatFirstRec.set(3);
  TBufStore(CODE_BALF_SPLIT, nullptr, nullptr);
  WM_BalState.set(BAL_STATE_SPLIT);
}

void HH_StartTransfer() {
  WM_TBufCount.set(static_cast<u16>(TBufSeatStart()));
  WM_BalState.set(BAL_STATE_TRANSFER);
  TBufStore(CODE_BALF_TRANSFER, nullptr, nullptr);
}

ReceiptPrinterGuard::ReceiptPrinterGuard()
    : type_(Param(P_RECEIPT_TYPE)), port_(Param(P_RECEIPT_PORT)) {}

ReceiptPrinterGuard::~ReceiptPrinterGuard() {
  SetParam(P_RECEIPT_TYPE, type_);
  SetParam(P_RECEIPT_PORT, port_);
  WM_NetPrinter.set(0);
}

void ReceiptPrinterGuard::StandIn(int type_param, int port_param, u8 mark) {
  if (Param(type_param) == 0 || Param(port_param) == 0) return;
  SetParam(P_RECEIPT_TYPE, Param(type_param));
  SetParam(P_RECEIPT_PORT, Param(port_param));
  WM_NetPrinter.set(mark);
}

// Runs the key of an event with the options it must not meet; an error is printed, cleared
// with CLEAR and returned.
u16 HH_BufProcess(u8 type, u32 value) {
  WM_TransFlags.set(static_cast<u16>(WM_TransFlags.get() & ~HH_TRANS_FLAGS));
  KeyCode.set(0);
  WM_CondiState.set(0);
  WM_CondiLinks.set(0);
  ErrorNumber.set(0);
  u16 refused = 0;  // an event refused before a key, printed as a key's error is
  switch (type) {
    case HH_TABLE:
      HH_GetEntry(value);
      KeyCode.set(CODE_BALF_FIRST);
      break;
    case HH_FINISH:
      WM_TransFlags.set(static_cast<u16>(WM_TransFlags.get() | 1));
      KeyCode.set(CODE_BALF_FIRST);
      break;
    case HH_TENDER:
      KeyCode.set(static_cast<u16>(CODE_TENDER_BASE + (value & 0xFF)));
      break;
    case HH_SPLIT_START:
      HH_StartSplit();
      break;
    case HH_TRANSFER:
      HH_StartTransfer();
      break;
    case HH_BALF:
      KeyCode.set(static_cast<u16>(CODE_BALF_BASE + (value & 0xFF)));
      break;
    case HH_PLU:
      HH_GetEntry(value);
      KeyCode.set(CODE_PLU_BASE);
      break;
    case HH_MODIFIER:
      KeyCode.set(static_cast<u16>(CODE_MODI_BASE + std::min<u32>(value, 999)));
      break;
    case HH_QUANTITY: {
      Bcd q;
      DWordBcd(q, value);
      q.b[0] = static_cast<u8>((q.b[0] & ~BCD_DECIMALS) | 3);
      bcd_round(q);
      StoreBcd(WM_ItemQtyBcd, q);
      WM_MultiplyCount.set(1);
      break;
    }
    case HH_PRICE: {
      Bcd p;
      DWordBcd(p, value);
      StoreBcd(WM_ItemPriceBcd, p);
      WM_ItemRepeat.set(1);
      break;
    }
    case HH_NUMBER:
      HH_GetEntry(value);
      break;
    case HH_CLERK:
      if (value != 0) {
        OM_Clerk = static_cast<u16>(value);
        OM_SetClerk(0);
      } else {
        OM_SetClerk(1);
      }
      KeyCode.set(CODE_CLEAR);
      break;
    case HH_TEXT:
      put_text(value);
      break;
    case HH_CORRECTION:
      // The void mode's correction is read, so that the item's line prints the name of the
      // correction it books under.
      WM_CorrNo.set(static_cast<u8>(value));
      ReadCorr();
      WM_CorrMode.set(static_cast<u8>(value));
      break;
    case HH_LEVEL:
      WM_PriceLevel.set(static_cast<u8>(value));
      break;
    case HH_VOID_ITEM:
      refused = void_item(value);
      break;
    case HH_SPLIT_ITEM:
      refused = split_item(value);
      break;
    case HH_BALF8:
      HH_GetEntry(value);
      KeyCode.set(CODE_BALF_8);
      break;
    case HH_COURSE: {
      const u16 count = AM_ModiCount.get();
      if (value >= count) break;
      const u16 n = static_cast<u16>(count - value);
      WM_ModiNo.set(n);
      if (ReadModi() == 0) break;
      WM_ModiStatus.set(static_cast<u16>(WM_ModiStatus.get() | MODI_CATEGORY));
      KeyCode.set(static_cast<u16>(CODE_MODI_BASE + n));
      break;
    }
    case HH_PAUSE:
      course_pause(value);
      break;
    case HH_COURSE_ITEM:
      course_item(value);
      break;
    default:
      break;
  }
  if (refused != 0) {
    HH_Debug(3, refused);
    return refused;
  }
  u16 result = 0;
  if (KeyCode.get() != 0) {
    KeyOptionsGuard options;
    HH_KeyingScope handheld;
    ProcessKey();
    const u16 error = PendingError(ErrorNumber.get());
    if (error != 0) {
      HH_Debug(3, error);
      result = error;
      ErrorNumber.set(0);
      KeyCode.set(CODE_CLEAR);
      ProcessKey();
      if (type == HH_FINISH) {
        ErrorNumber.set(0);
        WM_TransFlags.set(static_cast<u16>(WM_TransFlags.get() | 1));
        KeyCode.set(CODE_BALF_FIRST);
        ProcessKey();
      }
    }
  }
  return result;
}

namespace {
bool keying = false;  // main thread only
}  // namespace

bool HH_Keying() {
  return keying;
}

HH_KeyingScope::HH_KeyingScope() : before_(keying) {
  keying = true;
}

HH_KeyingScope::~HH_KeyingScope() {
  keying = before_;
}

int HH_BufCheck(u32 table) {
  for (u16 i = HH_Read; i != HH_Write; i = next_index(i))
    if (event_type(i) == HH_TABLE && event_value(i) == table) return 1;
  return 0;
}

int HH_GetEntry(u32 value) {
  const Bcd factor = WM_Factors.get(0);
  const u8 count = WM_MultiplyCount.get();
  Bcd v;
  DWordBcd(v, value);
  WM_Factors.set(0, v);
  WM_MultiplyCount.set(1);
  CrtCheckEntry();
  WM_Factors.set(0, factor);
  WM_MultiplyCount.set(count);
  return 1;
}

bool HH_LoadListedTable(u16 t, bool& keeper_lost) {
  if (Option(OPT_FLOATING_CHECKS) && !keeper_lost) {
    bool failed = false;
    GetFloatBalance(5, TREC_TABLE, t, nullptr, &failed);
    keeper_lost = failed;
  }
  return LoadBalTot(TREC_TABLE, t) && BalIsOpen();
}

u16 HH_CheckTable(int mode, u32 table) {
  bool takes_over = false;
  if (mode == 3 || Option(OPT_CHECK_CLERKS)) {
    const u16 clerk = WM_ClerkNo.get();
    const u16 status = WM_ClerkStatus.get();
    WM_ClerkNo.set(OM_Clerk);
    if (ReadClerk() != 0) takes_over = (WM_ClerkStatus.get() & HH_CLERK_TAKES_OVER) != 0;
    WM_ClerkNo.set(clerk);
    if (ReadClerk() == 0) WM_ClerkStatus.set(status);
  }
  Bcd number;
  DWordBcd(number, table);
  if (table == 0 || table > 0xFFFF || GetBalance(1, TREC_TABLE, number) == 0)
    return ERR_INVALID_BALANCE;
  ReadBalTot(0);
  const bool open = (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  if (Option(OPT_CHECK_CLERKS) && open && WM_BalClerk.get() != OM_Clerk && !takes_over)
    return ERR_WRONG_CLERK;
  if (mode == 1 || mode == 3) {
    if (!open) return ERR_BALANCE_NOT_OPEN;
    if (WM_TransState.get() != 0 && WM_TicketBalKind.get() == TREC_TABLE &&
        WM_TicketBalNo.get() == table)
      return ERR_BALANCE_OPEN;
    if (HH_BufCheck(table) != 0) return ERR_BALANCE_OPEN;
    ErrorNumber.set(0);
    NetworkCmdBal(TREC_TABLE, static_cast<u16>(table), 'N');
    const u16 error = PendingError(ErrorNumber.get());
    if (error != 0) {
      ErrorNumber.set(0);
      return error;
    }
  }
  if (mode == 3) {
    if (Option(OPT_IDLE_SIGN_OFF)) return ERR_INVALID_FUNCTION;
    if (Option(OPT_HH_BILL_MARKED) && !takes_over &&
        (WM_BalStatus.get() & (BAL_STATUS_OPEN | BAL_STATUS_MARKED)) ==
            (BAL_STATUS_OPEN | BAL_STATUS_MARKED))
      return ERR_PRINT_INVOICE;
  }
  return 0;
}

void HH_Debug(int kind, u16 error) {
  if (kind != 3) return;
  std::string text = "E: ";
  if (error >= 1 && error <= TM_ERROR_COUNT) {
    text += std::string(TmError(error).substr(0, 15));
  } else {
    text += "Unknown Error";
  }
  Bcd n;
  DWordBcd(n, error);
  OutPut(nullptr, text.c_str(), &n);
}
