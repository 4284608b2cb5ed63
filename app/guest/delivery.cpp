// Rooms by age: the service codes that list the closed rooms opened at or before midnight of
// a number of days ago (327), those opened after it (328), or clear the older ones so that
// their records are free again (329). The days are typed as the factor of the multiply key
// before the code; 9999 takes every room whatever its age.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/keycodes.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/guest/balf.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/reports/sreport.h"

namespace {

constexpr int LIST_NOTHING = 326, LIST_OLD = 327, LIST_NEW = 328, CLEAR_OLD = 329;
constexpr u32 ALL_ROOMS = 9999;
constexpr u32 DAY_SECONDS = 24u * 60u * 60u;
constexpr u32 NO_LIMIT = 0xFFFFFFFFu;
constexpr int CAPTION_BALANCE = 40;  // "Balance"

// Midnight of `days` ago in seconds since 2000 (0 when that lies before 2000).
u32 midnight_before(u32 days) {
  u8 today[TIMEDATE_SIZE];
  ReadTimeDate(today);
  today[TD_SECOND] = today[TD_MINUTE] = today[TD_HOUR] = 0;
  const u32 midnight = MakeSeconds(today);
  const std::uint64_t back = std::uint64_t{days} * DAY_SECONDS;
  return back >= midnight ? 0 : static_cast<u32>(midnight - back);
}

void print_limit(u32 limit) {
  u8 record[TIMEDATE_SIZE];
  MakeDate(limit, record);
  char date[ASCI_DATE_SIZE], time[ASCI_TIME_SIZE];
  GetAsciDate(date, record, 0);
  GetAsciTime(time, record);
  OutPutStr((std::string(date) + " " + time).c_str());
}

// The current room as a line of the list: its number, first name line, balance and time.
void print_room(bool timed) {
  PrintBalTot(0);
  PrintBalLine(0);
  const Bcd total = WM_BalTotals.get(0);
  OutPut(nullptr, std::string(TmCaption(CAPTION_BALANCE)).c_str(), &total);
  if (timed && WM_BalOpenTime.get() != 0) PrintInOutTime(0, WM_BalOpenTime.get());
}

// The room's record zeroed whole (number, names, totals, time), so that it is free.
void clear_room(u16 number) {
  ResetBalTot(TREC_ROOM_CHECK, number);
  NetworkCmdBal(TREC_ROOM_CHECK, number, 'R');
  std::memset(WM_BalTotRec.ptr(), 0, WM_BalTotRec.size);
  WM_BalOpenTime.set(0);
  WM_BalKind.set(TREC_ROOM_CHECK);
  WM_BalTotNo.set(number);
  WriteBalTot(0);
  NetworkCmdBal(TREC_ROOM_CHECK, number, 'I');
}

}  // namespace

void CheckDelivery(int code) {
  const BalLayout l = BalLayoutOf(TREC_ROOM_CHECK);
  if (!Option(OPT_ROOMS_ON_DEMAND) || !l.valid || l.count == 0 || l.number == 0 ||
      (code != LIST_NOTHING && WM_MultiplyCount.get() == 0)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u32 days = WM_MultiplyCount.get() != 0 ? BcdDWord(WM_Factors.get(0)) : 0;
  const bool timed = (l.flags & BALDESC_TIME) != 0;
  if (days == 0 || (days != ALL_ROOMS && !timed)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const u32 limit = days == ALL_ROOMS ? NO_LIMIT : midnight_before(days);
  PrintProgMode(0, 0, code);
  if (limit != NO_LIMIT) print_limit(limit);
  DisplayMessage(0, PROMPT_ONE_MOMENT);
  for (u32 n = 1; n <= l.count && code != LIST_NOTHING; ++n) {
    const u16 number = static_cast<u16>(n);
    if (!LoadBalTot(TREC_ROOM_CHECK, number) || BalIsOpen() ||
        BcdCheckZero(LoadBcd(WM_BalNumber)) == 0)
      continue;
    const bool old = limit == NO_LIMIT || (timed && WM_BalOpenTime.get() <= limit);
    if (code == CLEAR_OLD) {
      if (old) clear_room(number);
    } else if (old == (code == LIST_OLD)) {
      print_room(timed);
    }
    if (CheckBreak(1) != 0) {
      if (code != CLEAR_OLD) OutPutStr(std::string(TmError(ERR_USER_BREAK)).c_str());
      break;
    }
  }
  OutPutStr(std::string(TmMessage(MSG_FINISHED)).c_str());
  WM_MultiplyCount.set(0);
}
