// The journal's lines and records to the PC link while a journal report is sent there.
//
// Wire format (report records, must not change): "p;b;i;101;" (the report's header fields),
// the running line number and the line's text.
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/reports/ejreport.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

namespace {

constexpr int SECTION_JOURNAL = 101;

}  // namespace

void SendEJournalLine(const char* text) {
  if (IsRemoteReport() == 0 || text == nullptr) return;
  WM_RepRecord.set(WM_RepRecord.get() + 1);
  SetupComHeader(SECTION_JOURNAL);
  CopyDWordComBuf(WM_RepRecord.get());
  CopyStrComBuf(text);
  SendReportData();
}

// A line the electronic-journal output hands over in a binary journal: sent while the
// journal report (section 101) runs without error; a binary journal keeps no lines.
void SendEJournal(const char* record) {
  if ((AM_EJournalOptions.get() & EJOURNAL_BINARY) == 0) return;
  if (WM_RepSection.get() != SECTION_JOURNAL || PendingError(ErrorNumber.get()) != 0) return;
  SendEJournalLine(record);
}
