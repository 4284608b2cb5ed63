// The guest checks in the system report: sections 13/14 (tables), 21/22 (rooms) and 23/24
// (accounts) list each check in use with its number, name lines and owner, then its items
// (the even sections) or the total of the report's period; a report that clears gives up the
// paid checks kept for re-booking instead of listing them.
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/files/clerk.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"

namespace {

constexpr int CAPTION_TABLE = 37;  // "Table #", "Room #", "Account #"
constexpr int CLERK_BREAKDOWN = 1;
constexpr int FETCH_WITH_ITEMS = 1, FETCH_TOTAL = 5;
constexpr int ITEMS_ONLY = 3;

// The kind of a guest-check section and whether it lists the items; kind 0 for another.
u16 section_kind(int section, bool& items) {
  items = section == 14 || section == 22 || section == 24;
  switch (section) {
    case 13:
    case 14:
      return TREC_TABLE;
    case 21:
    case 22:
      return TREC_ROOM_CHECK;
    case 23:
    case 24:
      return TREC_ACCOUNT;
    default:
      return 0;
  }
}

// The first name line of the check in work, empty when it has none.
std::string first_name() {
  const BalLayout l = BalLayoutOf(WM_BalKind.get());
  if (l.lines == 0) return "";
  const char* p = reinterpret_cast<const char*>(WM_BalNames.ptr());
  return std::string(p, strnlen(p, WM_BAL_NAME_SIZE));
}

std::string clerk_name(u16 clerk) {
  const u16 keep = WM_ClerkNo.get();
  WM_ClerkNo.set(clerk);
  std::string name;
  if (ReadClerk() != 0) {
    const char* p = reinterpret_cast<const char*>(WM_ClerkName.ptr());
    name.assign(p, strnlen(p, WM_ClerkName.size));
  }
  WM_ClerkNo.set(keep);
  ReadClerk();
  return name;
}

}  // namespace

int PrintBalReport(int flags, bool& keeper_lost) {
  bool items = false;
  const int section = WM_RepSection.get();
  const u16 kind = section_kind(section, items);
  const u32 record = WM_RepRecord.get();
  if (kind == 0 || record == 0 || record > 0xFFFF) return 0;
  const u16 number = static_cast<u16>(record);
  // A keeper out of reach does not stop the report: it shows this register's copy, and the
  // keeper is not asked again for the rest of the section, so that a report of many checks
  // does not wait out the tries of each one. Such a copy may be stale: the keeper may have
  // re-opened the check meanwhile, so it is not given up below.
  bool stale = false;
  if (Option(OPT_FLOATING_CHECKS)) {
    if (keeper_lost) {
      stale = true;
    } else {
      const u16 error = ErrorNumber.get();
      GetFloatBalance(items ? FETCH_WITH_ITEMS : FETCH_TOTAL, kind, number, nullptr, &keeper_lost);
      if (keeper_lost) {
        stale = true;
        ErrorNumber.set(error);  // the network error of the tries would end the walk
      }
    }
  }
  if (!LoadBalTot(kind, number)) return 0;
  const u8 status = WM_BalStatus.get();
  const bool open = (status & BAL_STATUS_OPEN) != 0;
  const bool kept = (status & BAL_STATUS_KEPT) != 0;
  if (!open && !kept) return 0;  // a check not in use
  const bool clears = (flags & (REP_Z | REP_MODE_C)) != 0;
  if (!open && kept && clears && !stale && ReOpenBal(5, kind) != 0) {
    ResetBalTot(kind, number);
    NetworkCmdBal(kind, number, 'R');
    return 0;
  }
  const u32 index = WM_RepPeriod.get();
  const BalLayout l = BalLayoutOf(kind);
  if (index >= l.totals || index >= WM_BalTotals.count) return 0;
  const Bcd total = WM_BalTotals.get(index);
  if (index != 0 && BcdCheckZero(total) == 0) return 0;
  const bool clerk_report = WM_RepDimension.get() == CLERK_BREAKDOWN;
  if (clerk_report && WM_BalClerk.get() != WM_RepRangeStart.get()) return 0;

  if (WM_ReportMode.get() != 0) {
    if (items) return 1;  // the PC link takes the totals sections only
    SetupComHeader(section);
    CopyDWordComBuf(number);
    std::string name = first_name();
    if (name.empty()) name = std::string(TmCaption(CAPTION_TABLE + (kind - TREC_TABLE)));
    CopyStrComBuf(name.c_str());
    CopyQtyComBuf(0, ZERO);
    CopyQtyComBuf(0, ZERO);
    CopyAmtComBuf(1, total);
    SendReportData();
    return 1;
  }
  PrintBalTot(1);
  if (!clerk_report && WM_BalClerk.get() != 0) {
    const std::string name = clerk_name(WM_BalClerk.get());
    if (!name.empty()) OutPutStr(name.c_str());
  }
  if (items) {
    const u8 state = WM_BalState.get();
    WM_BalState.set(BSTATE_BILL);
    BBufPrint(kind, WM_BalFirstBlock.get(), ITEMS_ONLY);
    WM_BalState.set(state);
    PrintCharLine('+');
  } else {
    OutPut(nullptr, std::string(TmCaption(CAPTION_TABLE + 3)).c_str(), &total);
  }
  return 1;
}
