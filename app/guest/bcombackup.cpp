// The guest-check backups over the PC link (files 236-241, see comfile.h): a check's totals
// record, its items and its part 3 out to the PC and back into the check.
#include "app/comm/comfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/pcfiles.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/pora.h"
#include "app/guest/bbuffer.h"
#include "app/guest/guest.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

constexpr int DIR_WRITE = 0, DIR_READ = 1;
// True when a PLU code length is set; backup_item then reads a PLU as BCD digits instead of a
// 16-bit code.
bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

// The kinds of guest check, in the order of the backup files of each kind.
constexpr u16 KINDS[] = {TREC_TABLE, TREC_ROOM_CHECK, TREC_ACCOUNT};
constexpr int CAPTION_TOTAL = 11;  // "Total", the twelfth caption

// The fields of part 3: the full backup's status, bill bytes, clerk, totals and time stamp,
// or the short backup's caption, quantity, total and clerk.
void part3_fields(int dir, bool full, u16 kind) {
  // The order of the calls is the message layout in both directions, so a field moved here moves
  // for sending and receiving alike. The status and bill bytes are read in place; the others pass
  // through a local and are stored only when the read returns non-zero, which leaves the old value
  // standing otherwise.
  if (full) {
    RW_ByteComBuf(dir, *WM_BalStatus.ptr(), 1);
    RW_ByteComBuf(dir, *WM_BalBillPage.ptr(), 1);
    RW_ByteComBuf(dir, *WM_BalBillLines.ptr(), 1);
    u16 clerk = WM_BalClerk.get();
    if (RW_WordComBuf(dir, clerk, 1) != 0 && dir == DIR_READ) WM_BalClerk.set(clerk);
    for (u32 i = 0; i < WM_BalTotals.count; ++i) {
      Bcd v = WM_BalTotals.get(i);
      if (RW_AmtComBuf(dir, v, 1) != 0 && dir == DIR_READ) WM_BalTotals.set(i, v);
    }
    // A kind without the time flag passes a count of 0 here, and its WM_BalOpenTime is left alone.
    const bool stamp =
        (LoadLe(Region::Am, BalDescOf(kind) + BALDESC_FLAGS, 1) & BALDESC_TIME) != 0;
    u32 time = WM_BalOpenTime.get();
    if (RW_DWordComBuf(dir, time, stamp ? 1 : 0) != 0 && dir == DIR_READ && stamp)
      WM_BalOpenTime.set(time);
    return;
  }
  // Zero-filled and copied to at most one byte less than its size, so the caption stays NUL-ended.
  // When reading, the text is taken only to reach the fields behind it and is then dropped.
  char caption[TM_CAPTION_SIZE] = {};
  const std::string_view total = TmCaption(CAPTION_TOTAL);
  std::memcpy(caption, total.data(), std::min<std::size_t>(total.size(), sizeof caption - 1));
  RW_StrComBuf(dir, caption, static_cast<int>(sizeof caption - 1));
  Bcd qty = ZERO;
  // The quantity is sent only if the scratch record holds the check's total record at this moment;
  // with any other record there, zero goes out.
  if (dir == DIR_WRITE && WM_ScratchCode.get() == TREC_TOTAL) GetTRec(&qty, nullptr);
  RW_QtyComBuf(dir, qty, 1);
  Bcd amount = LoadBcd(WM_BalTotal);
  RW_AmtComBuf(dir, amount, 1);
  u16 clerk = WM_BalClerk.get();
  if (RW_WordComBuf(dir, clerk, 1) != 0 && dir == DIR_READ) WM_BalClerk.set(clerk);
  if (dir == DIR_READ) {
    // The quantity and amount become the check's total record.
    u8* rec = TRecScratch();
    // The record built here stays in the scratch record, where GetBalanceBackup picks it up for
    // BBufStore; nothing may overwrite it in between.
    std::memset(rec, 0, TREC_SIZE);
    TRecSetCode(rec, TREC_TOTAL);
    TRec_RW(100, qty, rec);
    TRec_RW(101, amount, rec);
    StoreBcd(WM_BalTotal, amount);
  }
}

// Success is judged by the pending error: only a communication timeout gives false.
bool sent() {
  SendReportData();
  return PendingError(ErrorNumber.get()) != ERR_COMM_TIMEOUT;
}

// An item of a full backup: code, flags, quantity and price into the scratch record.
void backup_item() {
  u16 code = 0;
  u8 flags = 0;
  u32 qty = 0, price = 0;
  Bcd plu = ZERO;
  const bool by_code = code_mode();
  if (by_code) {
    R_BcdComBuf(0, plu, 1);
    const u32 number = BcdDWord(plu);
    // Numbers up to and including PCFILE_PLUS are taken as the record code itself; a larger one is
    // a PLU's code and has to be looked up.
    if (number > PCFILE_PLUS) {
      code = PluKeyCodeOf(plu);
    } else {
      code = static_cast<u16>(number);
    }
  } else {
    RW_WordComBuf(DIR_READ, code, 1);
  }
  RW_ByteComBuf(DIR_READ, flags, 1);
  RW_DWordComBuf(DIR_READ, qty, 1);
  RW_DWordComBuf(DIR_READ, price, 1);
  u8* rec = TRecScratch();
  std::memset(rec, 0, TREC_SIZE);
  TRecSetCode(rec, code);
  Bcd q, p;
  // The conversion comes first because the sign and decimals bits go into byte 0 of its result.
  // The flag byte carries both signs: a price of 250 with TREC_FLAG_NEG2 is stored as -250.
  DWordBcd(q, qty);
  q.b[0] = static_cast<u8>(flags & (TREC_FLAG_NEG1 | TREC_FLAG_DECIMALS));
  DWordBcd(p, price);
  if ((flags & TREC_FLAG_NEG2) != 0) p.b[0] = BCD_SIGN;
  TRec_RW(100, q, rec);
  TRec_RW(101, p, rec);
  // Set last, so the received flag byte stands whatever the two field writes left there.
  TRec_Flags.set(rec, flags);
}

}  // namespace

// Sending handles the whole check in one call: part 1 the totals record, then the items, then part
// 3. Receiving handles one part per call, so each case loads the check again and keeps its changes
// by writing them back.
bool GetBalanceBackup(int direction, int file, int record) {
  if (file < PCFILE_BACKUP_SHORT_FIRST || file > PCFILE_BACKUP_FULL_LAST || record < 0) return false;
  // Both backup forms list the kinds in the same order: file 240 gives (240 - 236) % 3 = 1, a room
  // check.
  const u16 kind = KINDS[(file - PCFILE_BACKUP_SHORT_FIRST) % 3];
  const bool full = file >= PCFILE_BACKUP_FULL_FIRST;
  const ComFile* row = FindComFile(kind);
  if (row == nullptr) return false;
  ComPutBack keep(*row);
  WM_BalKind.set(kind);
  WM_BalTotNo.set(static_cast<u16>(record));
  if (direction == DIR_WRITE) {
    if (record > 0xFFFF || ReadBalTot(0) == 0) return false;
    const u8 status = WM_BalStatus.get();
    // A check with nothing to back up counts as success, and no message is sent. The full form
    // also takes checks that are kept but no longer open.
    if ((status & (full ? BAL_STATUS_OPEN | BAL_STATUS_KEPT : BAL_STATUS_OPEN)) == 0) return true;
    CopyDWordComBuf(static_cast<u32>(file));
    CopyDWordComBuf(static_cast<u32>(record));
    CopyDWordComBuf(1);
    RW_ComFields(DIR_WRITE, *row);
    if (!sent()) return false;
    BBufTransfer(0, file);
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) return false;
    // Part 3 is a message of its own, so the buffer starts again from empty.
    WM_ComLength.set(0);
    CopyDWordComBuf(static_cast<u32>(file));
    CopyDWordComBuf(static_cast<u32>(record));
    CopyDWordComBuf(3);
    part3_fields(DIR_WRITE, full, kind);
    return sent();
  }
  // Stays 0 when nothing could be read, which ends in the default case.
  u16 part = 0;
  RW_WordComBuf(DIR_READ, part, 1);
  switch (part) {
    case 1:
      if (ReadBalTot(0) == 0) return false;
      // The reset has to precede the field read, which fills in the received values.
      ResetBalTot(kind, static_cast<u16>(record));
      RW_ComFields(DIR_READ, *row);
      if (WriteBalTot() == 0) return false;
      if (!full) {
        NetworkCmdBal(kind, static_cast<u16>(record), 'R');
        NetworkCmdBal(kind, static_cast<u16>(record), 'R');
      }
      return true;
    case 2:
      if (ReadBalTot(0) == 0) return false;
      if (full) {
        backup_item();
        return BBufStoreItem(0, kind) != 0;
      }
      return BBufBackup(0, kind) != 0;
    case 3:
      if (ReadBalTot(0) == 0) return false;
      part3_fields(DIR_READ, full, kind);
      // The short form carries neither status nor time stamp, so both are made up here; the other
      // status bits are kept.
      if (!full) {
        if ((LoadLe(Region::Am, BalDescOf(kind) + BALDESC_FLAGS, 1) & BALDESC_TIME) != 0)
          WM_BalOpenTime.set(MakeSeconds(WM_NowTimeDate.ptr()));
        WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN | BAL_STATUS_ITEMS));
      }
      if (WriteBalTot() == 0) return false;
      if (!full) {
        // Stores the total record left by part3_fields; count 0 lets it merge by equality.
        BBufStore(kind, static_cast<u16>(record), TRecScratch(), 0);
        NetworkCmdBal(kind, static_cast<u16>(record), 'C');
      }
      return true;
    default:
      return false;
  }
}
