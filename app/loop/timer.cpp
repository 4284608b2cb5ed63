// Clock jobs of the main loop: once in every second of the clock the time on the screen, the
// count of seconds without input, the PC-link login's time-out, the open-drawer alarm and,
// once the register has stood idle for P8 x 10 seconds, the clerk's sign-off and the idle
// display (date and time on every display, the screen saver) or the table map of P199.
//
// Main thread only. No byte layout of its own: it keeps the time of its last run in
// WM_NowTimeDate (datetime.h's TimeDate record).
#include "app/core/timer.h"

#include <cstring>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/exdisp.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/locks.h"
#include "app/output/crt.h"
#include "app/output/screen.h"
#include "app/output/tablemap.h"

namespace {

constexpr u16 CLEAR = 1;
// The table balance function: the table touched on the idle map is opened with it.
constexpr u16 TABLE_BALANCE = 1301;
// Controller-link operations of the board's graphic display: its columns, its lines 1-2.
constexpr int GRAPHIC_COLUMNS = 5, GRAPHIC_LINES = 6;

bool sale_open() {
  return WM_TransState.get() != 0;
}

// The link of the line on the text window's top row, from which a wake-up redraws the sale.
u16 top_line_link() {
  const u16 top = WM_CrtTop.get();
  if (top >= WM_CRT_LINES) return 0;
  return LoadLe<u16>(WM_CrtLines.ptr() + WM_CRT_LINE_SIZE * top);
}

// The open-drawer alarm: error 18 while a drawer stands open outside a sale for longer than
// P107 seconds, cleared with CLEAR once both are closed. true when this second's jobs end here.
bool drawer_alarm(u16 idle) {
  const u8 limit = Param(P_DRAWER_ALARM);
  if (limit == 0 || sale_open() || LockPosition.get() == LOCK_L) return false;
  const bool raised = PendingError(ErrorNumber.get()) == ERR_CLOSE_DRAWER;
  if (idle <= limit && !raised) return false;
  if (CheckDrawer(1) != 0 || CheckDrawer(2) != 0) {
    if (Option(OPT_OPEN_DRAWER_OK)) return false;
    ErrorNumber.set(ERR_CLOSE_DRAWER);
    return true;
  }
  if (!raised) return false;
  KeyCode.set(CLEAR);
  ProcessKey();
  return true;
}

// The table map of P199 instead of the idle display, in locks R and M when the map exists
// and tables do; the counter starts again whenever the idle time brings it here. true
// when it took this second.
bool idle_map() {
  const u8 map = Param(P_IDLE_MAP);
  const u8 lock = LockPosition.get();
  if (map == 0 || MapCount() < map || AM_TableCount.get() == 0 ||
      (lock != LOCK_R && lock != LOCK_M))
    return false;
  WM_InputMode.set(0);
  if (WM_CrtMode.get() == CRT_TABLE_MAP) {
    if (Option(OPT_CHECK_LIST_ENTRY)) POS_DisplayMap(4, 0);
    return true;
  }
  KeyCode.set(TABLE_BALANCE);
  ActiveMap = static_cast<u16>(map - 1);
  POS_DisplayMap(0, 0);
  return true;
}

// The screen text window becomes the screen saver; the store stays for the wake-up unless
// option 168 empties it.
void idle_window(const u8* now) {
  const u16 mode = WM_CrtMode.get();
  if (!Option(OPT_IDLE_NO_PICTURE) && AM_PictureOption.get() != 0) {
    if (mode == CRT_SALE) {
      WM_CrtMode.set(CRT_REDRAW);
      WM_CrtSelect.set(top_line_link());
      CrtClear(3);
    } else if (now[TD_SECOND] % 4 == 0) {
      CrtClear(2);
      if (Option(OPT_CLEAR_CUSTOMER)) {
        WM_CrtWindow.fill(0);
        WM_CrtMode.set(CRT_REDRAW);
      }
    }
    return;
  }
  // Without a picture the screen is cleared every second: the saver's clock is one line.
  if (mode == CRT_SALE) {
    if (!Option(OPT_CLEAR_CUSTOMER)) {
      CrtClear(2);
      WM_CrtSelect.set(top_line_link());
    } else {
      CrtClear(0);
    }
  }
  CrtClear(3);
  WM_CrtMode.set(CRT_REDRAW);
}

// Date and time on the screen, the customer displays and the board's graphic display.
void idle_display(u8* now) {
  char date[ASCI_DATE_SIZE] = {};
  GetAsciDate(date, now, 1);
  const u16 mode = WM_CrtMode.get();
  if (mode != CRT_REDRAW && mode != CRT_SALE) {
    KeyCode.set(0);
    CrtCheck(0);
  }
  if (WM_CrtMode.get() != CRT_REDRAW) ExCustCmd(0);
  idle_window(now);

  ExCustCmd(1);
  ExCustDisplay(Option(OPT_CUST_16) ? date + 10 : date, nullptr);
  const bool date_on_graphic = !Option(OPT_DOUBLE_BYTE) || Option(OPT_NO_CUSTOMER_TEXT);
  const bool graphic = J_Controller(GRAPHIC_COLUMNS) != 0;
  if (date_on_graphic && graphic) J_Controller(GRAPHIC_LINES, date, nullptr);

  char time[ASCI_TIME_SIZE] = {};
  GetAsciTime(time, now);
  PutsC(time);
  ExCustDisplay(nullptr, time);
  ExCustCmd(2);
  if (graphic) {
    if (date_on_graphic)
      J_Controller(GRAPHIC_LINES, nullptr, time);
    else
      J_Controller(GRAPHIC_LINES, time, "");
  }
  PutsO(nullptr, time);
}

}  // namespace

void CheckTime() {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  if (now[TD_SECOND] == WM_NowTimeDate[TD_SECOND]) return;
  std::memcpy(WM_NowTimeDate.ptr(), now, TIMEDATE_SIZE);

  const u16 mode = WM_CrtMode.get();
  if (mode != CRT_REDRAW && mode != CRT_TABLE_MAP) {
    char time[ASCI_TIME_SIZE] = {};
    GetAsciTime(time, now);
    DisplayInfo(1, time);
  }

  // Seconds without input; the count stops at its top rather than wrapping to a fresh start.
  u16 idle = WM_InputMode.get();
  if (idle != 0xFFFF) ++idle;
  WM_InputMode.set(idle);

  if (const u8 login = WM_LoggedIn.get(); login != 0) {
    if (login >= LOGIN_SECONDS) {
      WM_LoggedIn.set(0);
      WM_CommandMark.set(0);
    } else {
      WM_LoggedIn.set(static_cast<u8>(login + 1));
    }
  }

  if (drawer_alarm(idle)) return;

  const u32 idle_time = 10u * Param(P_IDLE_TIME);
  if (WM_Warning.get() != 0 || idle_time == 0 || idle < idle_time) return;

  // The idle clerk is signed off as if the clerk key had been taken out; in a sale the
  // clerk interrupt parks the sale instead.
  bool signed_off = false;
  if (WM_ClerkNo.get() != 0 && WM_ClerkSignOn.get() == 0) {
    bool sign_off = false;
    if (!sale_open()) {
      sign_off = Option(OPT_IDLE_SIGN_OFF) != 0;
    } else if (Option(OPT_NO_ENTERED_QUANTITY) || Option(OPT_IDLE_SIGN_OFF)) {
      if (AM_ClerkIntSlots.get() != 0) {
        WM_ClerkIntRequest.set(1);
        return;
      }
      if (!Option(OPT_NO_ENTERED_QUANTITY)) return;
      sign_off = true;
    }
    if (sign_off) {
      WM_ClerkSignOn.set(1);  // unlike the key's 0, so that the clerk lock acts
      ProcessClerkLock(0);
      if (ErrorNumber.get() != 0) {
        ErrorNumber.set(0);
        return;
      }
      WM_InputMode.set(static_cast<u16>(idle_time + 1));
      signed_off = true;
    }
  }
  if (!signed_off && (sale_open() || WM_ProgNumber.get() != 0)) {
    WM_InputMode.set(0);
    return;
  }
  if (Option(OPT_IDLE_CLEAR_CLERK) && WM_ClerkSignOn.get() == 0) WM_ClerkNo.set(0);
  if (LockPosition.get() == LOCK_L || idle_map()) return;
  idle_display(now);
}
