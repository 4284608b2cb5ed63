// The time keys: "Time In" and "Time Out" stamped into a sale, and the time in between
// charged, for a guest check rented by the time or for a stand-alone sale, as PLU sales by
// a PLU and the minutes of a unit or through a time menu.
//
// Stored format: the time record in the transaction buffer, code 296, byte 2 its kind (0
// time in without a guest check, 1 time out of a guest check, 2 time in or stamp of a guest
// check, 3 end time, 4 duration), bytes 3-6 a u32 of seconds since 2000.
#include <algorithm>
#include <array>
#include <cstring>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/keycodes.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"

int (*TimeReadBalTot)(int part) = nullptr;
int (*TimeWriteBalTot)() = nullptr;

namespace {

constexpr u8 BAL_STATE_SPLIT = 6;   // WM_BalState while a check is split: the kind is set
constexpr u8 BAL_TIME_OPEN = 0x10;  // WM_BalStatus: the check runs
constexpr u8 DESC_TIME_CHARGE = 0x80, DESC_START_TIME = 0x40;  // guest-check descriptor byte 9
constexpr u16 SEL_TIME = 60;     // receipt, journal, electronic journal, text window
constexpr u16 SEL_DISPLAYS = 3;  // operator and customer displays
constexpr u32 MINUTE = 60;
constexpr u32 MENUS = 100;       // time menus name their record modulo 100
constexpr u32 MENU_CLASS = 100;  // 1-100 in order, 101-200 first covering, 201 on repeated
constexpr std::size_t DRAWER_ENTRY_MAX = 32;
constexpr int END_NORMAL = 0, END_NEGATIVE = 9;
// Kinds of the time record.
constexpr int TIME_IN = 0, CHECK_OUT = 1, CHECK_IN = 2, TIME_END = 3, TIME_DURATION = 4;

u32 now_seconds() {
  return MakeSeconds(WM_NowTimeDate.ptr());
}

// Reads the ticket's guest check (`part` as ReadBalTot); the kind and number come from the
// ticket's header unless a split has set them.
int read_check(int part) {
  if (WM_BalState.get() != BAL_STATE_SPLIT) {
    WM_BalKind.set(WM_TicketBalKind.get());
    WM_BalTotNo.set(WM_TicketBalNo.get());
  }
  return TimeReadBalTot != nullptr ? TimeReadBalTot(part) : ReadBalTot(part);
}

int write_check() {
  return TimeWriteBalTot != nullptr ? TimeWriteBalTot() : WriteBalTot();
}

u32 check_plu() {
  const u8* b = WM_BalTimePlu.ptr();
  return (u32{b[0]} << 24) | (u32{b[1]} << 16) | (u32{b[2]} << 8) | b[3];
}
u32 check_minutes() {
  const u8* b = WM_BalTimeMinutes.ptr();
  return (u32{b[0]} << 8) | b[1];
}

bool fail(u16 error) {
  ErrorNumber.set(error);
  return false;
}

// Stores and prints a time record.
bool time_record(int kind, u32 seconds) {
  Bcd bytes{};
  bytes.b[0] = static_cast<u8>(kind);
  StoreLe<u32>(bytes.b + 1, seconds);
  if (TBufStore(CODE_TIME_IN, &bytes, nullptr) == 0) return false;
  PrintInOutTime(kind, seconds);
  return true;
}

// The PLU index of a code as a sale takes it, 0 when none.
u32 plu_index(const u8* item) {
  const u32 n = MenuItemPlu(item);
  return n <= AM_PluCount.get() ? n : 0;
}

// One sale of `qty` of PLU index `plu` as if typed "qty X PLU"; false (its error cleared)
// when it failed.
bool sell(u32 plu, u32 qty) {
  Bcd q;
  DWordBcd(q, qty);
  ClearEntry();
  StoreBcd(WM_ItemQtyBcd, q);
  WM_Factors.set(0, q);
  WM_MultiplyCount.set(1);
  KeyCode.set(static_cast<u16>(CODE_PLU_BASE + plu));
  ProcessKey();
  const bool ok = ErrorNumber.get() == 0;
  ErrorNumber.set(0);
  WM_MultiplyCount.set(0);
  return ok;
}

struct Entry {
  u32 count, plu;
};

// The entries of menu record `record` (1-99) up to the first with a count of 0, and its
// link (the menu's price field names the menu that continues it, 0 none); false when the
// menu cannot be read.
bool read_menu(u32 record, std::vector<Entry>& entries, u32& link) {
  KeepRecord keep(MenuFile);
  WM_MenuNo.set(static_cast<u8>(record));
  if (ReadMenu() == 0) return false;
  link = WM_MenuPrice.get();
  entries.clear();
  const u32 slots = std::min<u32>(AM_MenuSlots.get(), WM_MenuItems.get());
  for (u32 i = 0; i < slots; ++i) {
    u8 item[MENU_ITEM_SIZE];
    if (GetMenuItem(0, static_cast<int>(i), item) == 0) break;
    const u32 count = LoadLe<u32>(item);
    if (count == 0) break;
    entries.push_back({count, plu_index(item)});
  }
  return true;
}

}  // namespace

// Menus 1-100 sell each entry once, in order, each using up its count of units; 101-200 sell
// the first entry whose count covers what remains; 201 and above sell each entry that fits
// as often as it fits. The last entry of a menu takes what remains, rounded up to whole
// entries, unless the menu links (its price field) to a menu with entries that has not come
// round yet: that menu then takes what remains. An entry whose PLU is not found or whose sale
// fails uses up nothing. The entry mode, tax shift and price levels in force are put back
// before every sale and at the end.
int TimeMenu(u32 menu, u32 units) {
  const u8 corr = WM_CorrMode.get(), tax = WM_TaxMask.get(), level = WM_PriceLevel.get(),
           shift = WM_LevelShift.get();
  auto restore = [&] {
    WM_CorrMode.set(corr);
    WM_TaxMask.set(tax);
    WM_PriceLevel.set(level);
    WM_LevelShift.set(shift);
  };
  std::array<bool, MENUS> seen{};
  std::vector<Entry> entries;
  u32 remaining = units, link = 0;
  bool any = false;
  while (!seen[menu % MENUS]) {
    seen[menu % MENUS] = true;
    if (!read_menu(menu % MENUS, entries, link) || entries.empty()) break;
    any = true;
    std::vector<Entry> next;
    u32 next_link = 0;
    const bool last_takes_rest =
        seen[link % MENUS] || !read_menu(link % MENUS, next, next_link) || next.empty();
    for (std::size_t i = 0; i < entries.size() && remaining != 0; ++i) {
      const Entry& e = entries[i];
      if (e.plu == 0) continue;
      u32 qty = 0;
      if (i + 1 == entries.size() && last_takes_rest)
        qty = remaining / e.count + (remaining % e.count != 0 ? 1 : 0);
      else if (menu <= MENU_CLASS)
        qty = 1;
      else if (menu <= 2 * MENU_CLASS)
        qty = e.count >= remaining ? 1 : 0;
      else
        qty = remaining / e.count;
      if (qty == 0) continue;
      restore();
      if (!sell(e.plu, qty)) continue;
      const std::uint64_t used = std::uint64_t{qty} * e.count;
      remaining = used >= remaining ? 0 : static_cast<u32>(remaining - used);
    }
    if (remaining == 0) break;
    menu = link;
  }
  restore();
  return any ? 1 : 0;
}

// code 296 time in, 297 time out; 0 (start a check's time), 1 and 2 from the guest-check
// code. See the issue of the time keys for the rules; errors 1, 2, 6, 8, 36 and 67 leave the
// sale as it was (67 with result 1).
int ProcessTime(u16 code) {
  const bool open = WM_TransState.get() != 0;
  const bool check = open && WM_TicketBalKind.get() != 0;
  const u32 now = now_seconds();
  const u8 p138 = Param(P_HOLD_MENU);
  u32 start = now, unit = MINUTE, menu = p138, plu = 0;
  bool by_menu = true, keep_no_start = false;

  if (code == CODE_TIME_OUT) {
    if (!check) {
      if (p138 == 0) return fail(ERR_INVALID_FUNCTION);
      start = ValidTimeDate(0);
      if (ErrorNumber.get() != 0) return 0;
      if (start == 0 || start >= now) return fail(ERR_INVALID_TIME);
      ClearEntry();
    } else {
      if (WM_EntryLen.get() != 0) return fail(ERR_INVALID_ENTRY);
      if (read_check(0) == 0 || WM_BalOpenTime.get() == 0 ||
          (WM_BalStatus.get() & BAL_TIME_OPEN) == 0)
        return fail(ERR_BALANCE_NOT_OPEN);
      start = WM_BalOpenTime.get();
      if (now < start) return fail(ERR_INVALID_TIME);
      plu = check_plu();
      const u32 minutes = check_minutes();
      if ((BalDescFlags(WM_BalKind.get()) & DESC_TIME_CHARGE) == 0 || (plu == 0 && minutes == 0))
        return fail(ERR_INVALID_FUNCTION);
      unit = minutes * MINUTE;
      by_menu = false;
      if (minutes == 0) {
        // A PLU number up to the menu count names a time menu; above it a unit of no time
        // would charge without end.
        if (plu % MENUS > AM_MenuCount.get()) return fail(ERR_INVALID_FUNCTION);
        menu = plu;
        unit = MINUTE;
        by_menu = true;
      }
    }
  } else if (!open) {
    if (p138 == 0) return fail(ERR_INVALID_FUNCTION);
  } else if (!check) {
    if (code >= 2) return fail(ERR_STILL_IN_TRANS);
    return 0;
  } else {
    if (read_check(0) == 0) return 0;
    const u8 flags = BalDescFlags(WM_BalKind.get());
    const bool charged = (flags & DESC_START_TIME) != 0 && (flags & DESC_TIME_CHARGE) != 0 &&
                         (check_plu() != 0 || check_minutes() != 0);
    if (code <= 1 && !charged) {
      if (code != 0 || WM_BalKind.get() != TREC_TABLE || !Option(OPT_TABLE_TIME_FROM_OPEN))
        return 0;
      keep_no_start = true;
    }
    if (code != 0) {
      if (WM_BalOpenTime.get() != 0 && (WM_BalStatus.get() & BAL_TIME_OPEN) != 0) {
        ErrorNumber.set(ERR_TIME_OUT_FIRST);
        return 1;
      }
      if (code == 1) return 0;
    }
  }

  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_TIME);
  const u8 drawer = Param(P_TIME_DRAWER);
  bool drawer_read = false;
  if (code != 0) {
    if ((code == CODE_TIME_IN || code == CODE_TIME_OUT) && drawer != 0 && !check) {
      if (code == CODE_TIME_IN && WM_EntryLen.get() != 0) return fail(ERR_INVALID_ENTRY);
      WM_DrawerNo.set(drawer);
      drawer_read = ReadDrawer() != 0;
      if (drawer_read) {
        if (WaitConfirmation(2, code, nullptr, nullptr) == 0) return 0;
        const u8 length = WM_EntryLen.get();
        if (length == 0 || length > DRAWER_ENTRY_MAX) return fail(ERR_INVALID_ENTRY);
        GetEntry();
      }
    }
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | SEL_DISPLAYS));
    if (WM_TransState.get() == 0 && TicketStart() == 0) return 0;
  }
  if (!check && drawer_read) {
    {
      PrinterSelectionGuard limit;
      PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & WM_DrawerRouting.get()));
      ProcessDNumber(0, static_cast<u16>(CODE_DRAWER_BASE + drawer));
    }
    ClearEntry();
  }

  const int kind = code == CODE_TIME_IN && !check   ? TIME_IN
                   : code == CODE_TIME_OUT && check ? CHECK_OUT
                                                    : CHECK_IN;
  if (!time_record(kind, start)) return 0;
  WM_MultiplyCount.set(0);

  if (code == CODE_TIME_IN) {
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, ONE);
    AddMenuTotal(p138 % MENUS);
    TransactionEnd(Option(OPT_OR_RECEIPT) ? END_NEGATIVE : END_NORMAL);
    return 1;
  }
  if (code == CODE_TIME_OUT) {
    if (!time_record(TIME_END, now)) return 0;
    if (Option(OPT_PRINT_DURATION) && !time_record(TIME_DURATION, now > start ? now - start : 0))
      return 0;
    const u32 units = now > start ? (now - start) / unit + ((now - start) % unit != 0 ? 1 : 0) : 1;
    if (by_menu) {
      TimeMenu(menu, units);
      if (!check) {
        // The unit that the time in counted on menu P138 comes off here, once: the walks at
        // the end of the sale only mark the totals, and the end-time record is posted again
        // only when the sale is taken back (which counts the unit back on).
        WM_ItemRegisters.fill(0);
        const Bcd minus_one = BcdNegated(ONE);
        StoreBcd(WM_ItemReg1, minus_one);
        StoreBcd(WM_ItemReg2, minus_one);
        AddMenuTotal(p138 % MENUS);
      }
      if (WM_TransState.get() != 0) {
        KeyCode.set(CODE_SUBTOTAL);
        ProcessKey();
      }
    } else {
      Bcd q, n;
      DWordBcd(q, units);
      DWordBcd(n, plu);
      WM_Factors.set(0, q);
      WM_Factors.set(1, n);
      WM_MultiplyCount.set(2);
      KeyCode.set(CODE_PLU_BASE);
      CrtCheckEntry();
      ProcessKey();
    }
  }

  if (ErrorNumber.get() == 0 && check && read_check(2) != 0) {
    if ((BalDescFlags(WM_BalKind.get()) & DESC_START_TIME) != 0 && !keep_no_start) {
      if (code == 0) {
        WM_BalOpenTime.set(start);
        WM_SingleItem.set(1);
      } else {
        WM_BalOpenTime.set(0);
      }
      write_check();
    }
  }
  return 1;
}
