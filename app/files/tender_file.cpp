// The tender file (see tender.h): the file's fields in the record-file framework, its
// programming lines, factory records and totals; the tender key is in tender.cpp.
#include "app/files/tender.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/hold.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"

namespace {

constexpr int TENDER_FILE = 24;
constexpr int TENDER_LABEL = 23;  // "Tender"
constexpr u16 DEFAULT_ROUTING = 0x837F;
// Of the bits in tender.h only one of TENDER_DRAWERS is set, so a factory tender neither demands
// nor forbids an amount, uses no terminal and does no cash rounding.
constexpr u16 DEFAULT_STATUS = 0x0001;

// clang-format off
const RecField kTenderFields[] = {
    {.wm = WM_TenderName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_TenderRouting.offset, .slot = 2},
    {.wm = WM_TenderStatus.offset, .slot = 2},
    {.wm = WM_TenderLimit.offset, .slot = 1},
    {.wm = WM_TenderDrawer.offset, .slot = 1, .when = {.needs_count = AM_DESC_DRAWERS}},
    {.wm = WM_TenderChangeDrawer.offset, .slot = 1, .when = {.needs_count = AM_DESC_DRAWERS}},
};

const ProgLine kTenderLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_TenderName.offset,
     .when = {.nonzero_at = {LONG_DESC.namelen, NO_DESC_FIELD}}, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_TenderStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_TenderStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Word, .wm = WM_TenderLimit.offset, .size = 1, .max_value = 255,
     .caption = "Entry Limit"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_TenderRouting.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_TenderRouting.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_TenderDrawer.offset, .size = 1,
     .max_count = AM_DESC_DRAWERS, .when = {.needs_count = AM_DESC_DRAWERS}, .caption = "Drawer"},
    {.line = 8, .kind = ProgKind::Word, .wm = WM_TenderChangeDrawer.offset, .size = 1,
     .max_count = AM_DESC_DRAWERS, .when = {.needs_count = AM_DESC_DRAWERS},
     .caption = "Change Drawer"},
};
// clang-format on
constexpr int TENDER_LAST_LINE = 8;

// Callback of InitTender. It fills the working copy with just the fields whose factory value is
// not zero and leaves the entry limit and drawer links alone.
void fill_tender(u32 n) {
  RecordDefaultName(TenderFile, WM_TenderName.ptr(), n);
  WM_TenderRouting.set(DEFAULT_ROUTING);
  WM_TenderStatus.set(DEFAULT_STATUS);
}

}  // namespace

// --- The record ---------------------------------------------------------------------------------

const RecordFile TenderFile{
    TENDER_FILE,         AM_DESC_TENDERS,   LONG_DESC,     WM_TenderNo.offset,       1,
    WM_TenderRec.offset, WM_TenderRec.size, kTenderFields, std::size(kTenderFields), TENDER_LABEL};

int GetTenderOffset() {
  return GetRecordOffset(TenderFile);
}

// The row order of kTenderFields is the stored layout. With a name length of 12, routing lies at
// byte 12, status at 14, the limit at 16 and the drawer links at 17 and 18. A row put in between
// would shift the later fields of records already stored.
int ReadTender() {
  return ReadRecord(TenderFile);
}

// The whole working copy goes to the record numbered by WM_TenderNo, so read that tender before
// changing a field; otherwise the fields of the tender read last are stored under the new number.
int WriteTender() {
  return WriteRecord(TenderFile);
}

void InitTender() {
  InitRecords(TenderFile, fill_tender);
}

// The record being programmed is WM_ProgRecNo; the current tender stays.
int ProgTender(int mode, char* text, int line) {
  // This must stay a named local: it lives until ProgRecord has returned, while an unnamed
  // temporary would end before the call.
  KeepRecord keep(TenderFile);
  return ProgRecord(TenderFile, kTenderLines, std::size(kTenderLines), TENDER_LAST_LINE, mode, text,
                    line);
}

// Nothing is passed in: the tender number and the sale registers must already be set when this is
// called.
int AddTenderTotal() {
  return AddRecordTotal(TenderFile);
}
