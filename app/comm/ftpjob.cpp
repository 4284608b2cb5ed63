// The report keys and the FTP upload job: a report key runs its user report (or the report
// macro of P215), and after the Z of user report 1 the register would upload its reports by
// FTP. Only the report part is built; without the network nothing more is done.
#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/macro.h"
#include "app/reports/reports.h"

// start 0 (a report key): the report as the key asks it, then, in lock Z after user report 1
// without an error (or with 52 "EFT Not   Accepted"), the uploads. Start 122 or 123 (programs
// 122 and 123): the uploads alone; without the network error 6.
void FTP_Check(int start) {
  if (start == 0) {
    if (UZ1_Macro() == 0) GetUserReport(0, 0);
    const u16 error = PendingError(ErrorNumber.get());
    if (LockPosition.get() != LOCK_Z || WM_ReportNo.get() != 1 ||
        (error != 0 && error != ERR_EFT_NOT_ACCEPTED))
      return;
  }
  if ((JNetStatus & JNET_LINK_UP) == 0) {
    if (start != 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  // The FTP transfer itself is not built yet.
}
