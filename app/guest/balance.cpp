// The choice and opening of a guest check (see balance.h).
#include "app/guest/balance.h"

#include <algorithm>
#include <cstring>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/devices/callerid.h"
#include "app/devices/liquor.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/output/slip.h"

namespace {

// Turns a typed number, or a request for a free check, into a record number, loads that record
// into the working copy and decides whether the sale may use it. OpenBalance goes first through
// GetBalance, which calculates the record, searches for it or takes a free one, and then applies
// the network and clerk tests to what was loaded. The WM_Bal fields, WM_BalKind and WM_BalTotNo
// are shared by nearly everything here, so a load of another check replaces the one in work. A
// refusal is a 0 result, with the reason in ErrorNumber where one was set. The later functions
// serve a check already chosen: its clearing, slip position, salesperson, corrections and table
// sums.
constexpr u8 BAL_STATE_DIRECT = 1;
constexpr u16 CLERK_OWN_CHECKS = 0x0020;  // clerk status bit 5: only its own checks
constexpr u16 MANAGER_NEEDED = 0x0100;
constexpr int CAPTION_TABLE = 37;  // "Table #", "Room #", "Account #"
constexpr u16 CONFIRM_BUZZ_MS = 1000, CREATE_BUZZ_MS = 500;
constexpr u16 TRANS_FLAG_SLIP_DROP = 0x20, TRANS_FLAG_LINE_FINDER = 0x40, TRANS_FLAG_7 = 0x80;
constexpr u16 SEL_JOURNAL = 16, SEL_RECEIPT = 32, SEL_SLIP = 64;
constexpr u16 NO_NUMBER_RECORD = 65535;

// GetFreeBalance starts at the own register number and steps by the register count, so both must
// be usable: a register number of 0 would start the search at record 0, which does not exist.
bool network_numbering() {
  return Option(OPT_CHECK_LIST_ENTRY) && Param(P_NET_PORT) != 0 && Param(P_REGISTER) != 0 &&
         Param(P_REGISTER_COUNT) >= 2;
}
bool seat_mode() {
  return Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0;
}
// Byte 0 carries the count of decimals. It is cleared on a copy so that the digits are read as one
// whole number: 12.3 gives 123.
u32 whole_digits(const Bcd& v) {
  Bcd w = v;
  w.b[0] = 0;
  return BcdDWord(w);
}
// A check's status byte 0 and its stored number, read without the working copy.
u8 status_of(const BalLayout& l, u32 n) {
  // Records count from 1, so n must not be 0 here. The status byte sits l.header bytes into the
  // record, and DataOffset is left changed for the next data access.
  DataOffset = l.base + u32{l.size} * (n - 1) + l.header;
  u8 s = 0;
  ReadData(&s, 1);
  return s;
}
void stored_number(const BalLayout& l, u32 n, u8* digits) {
  DataOffset = l.base + u32{l.size} * (n - 1);
  ReadData(digits, l.number);
}
// The number is the first field of the record. Byte 0 of the Bcd is skipped, and digits beyond the
// stored width are not written, which is why GetFreeBalance tests fits before it comes here.
void write_number(const BalLayout& l, u32 n, const Bcd& number) {
  DataOffset = l.base + u32{l.size} * (n - 1);
  WriteData(number.b + 1, l.number);
}
// The number's digits fit the stored width.
bool fits(const BalLayout& l, const Bcd& number) {
  // With a stored width of 2 bytes, b[3] to b[8] must all be zero.
  for (u32 i = l.number; i < 8; ++i)
    if (number.b[1 + i] != 0) return false;
  return true;
}
// Asks the register that keeps the checks of `kind` (GetFloatBalance, option 412): its result,
// or -1 when it was asked and gave no usable answer within the tries (error 43 then stands).
// A check is never worked on from the local copy of a keeper that could not be reached: its
// items and payments are the keeper's, and the local copy may be long out of date.
int from_keeper(int mode, u16 kind, int number = 0, const u8* data = nullptr) {
  if (!Option(OPT_FLOATING_CHECKS)) return 0;
  bool failed = false;
  // A result of 0 is an ordinary answer, so a failed request is reported through its own flag and
  // turned into -1. Callers must test for a negative result before they use the number.
  const int result = GetFloatBalance(mode, kind, number, data, &failed);
  return failed ? -1 : result;
}

// 1 when another register of the network holds the check (its error then stays).
bool held_elsewhere(u16 kind, u16 record) {
  return NetworkCmdBal(kind, record, 'N') != 0;
}
// ReadBalTot and WriteBalTot work on the check named by these two fields. They stay set after the
// call, also when the read fails, and OpenBalance relies on that for its later reads and writes.
bool load(u16 kind, u16 record) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(record);
  return ReadBalTot(0) != 0;
}
// Tables belong to their clerk as soon as option OPT_CHECK_CLERKS is on; the other kinds do so
// only while OPT_CHECK_CLERKS_TABLES is off.
bool owned_kind(u16 kind) {
  return Option(OPT_CHECK_CLERKS) && (kind == TREC_TABLE || !Option(OPT_CHECK_CLERKS_TABLES));
}
// Shows a question with the check's number and waits for the yes key.
bool confirmed(const std::string_view caption, u16 buzz) {
  char prompt[31] = {};
  const std::size_t n = std::min<std::size_t>(caption.size(), 20);
  // The caption is a view without a promised end mark. At most 20 characters go into a zero-filled
  // buffer of 31, so the prompt is terminated however long the caption is.
  std::memcpy(prompt, caption.data(), n);
  Buzzer(buzz);
  return WaitConfirmation(0, 0, prompt, nullptr) != 0;
}

// Rooms created on first use (option 323): the free record remembered by the search takes
// the number, the operator confirms and names the guest.
u16 create_room(const BalLayout& l, u32 free_record, const Bcd& number) {
  if (CheckSelection() == 0 || free_record == 0 || !fits(l, number)) return 0;
  const u16 record = static_cast<u16>(free_record);
  if (!load(TREC_ROOM_CHECK, record)) return 0;
  StoreBcd(WM_BalNumber, number);
  WM_BalName1.ptr()[0] = 0;
  WriteBalTot(1);
  NetworkCmdBal(TREC_ROOM_CHECK, record, 'I');
  // The number is already stored and announced when the question appears. A refusal therefore has
  // to write zero digits and announce the record again, which makes it count as free in the next
  // search.
  if (!confirmed("Create ?", CREATE_BUZZ_MS)) {
    StoreBcd(WM_BalNumber, ZERO);
    WriteBalTot(1);
    NetworkCmdBal(TREC_ROOM_CHECK, record, 'I');
    return 0;
  }
  GetBalName(TREC_ROOM_CHECK, record);
  u8 digits[8] = {};
  stored_number(l, record, digits);
  // The stored digits are read back after the naming step, and the record is handed out only if it
  // still bears the typed number.
  return std::memcmp(digits, number.b + 1, l.number) == 0 ? record : 0;
}

}  // namespace

// Mode 3 only writes the spare record and returns. The other modes settle `record` in their own
// way and meet in the common end, where 0 means refused and the chosen record is asked from its
// keeper and loaded. A number is first brought to bare digits, because stored numbers are compared
// byte by byte.
u16 GetBalance(int mode, u16 kind, const Bcd& typed) {
  const BalLayout l = BalLayoutOf(kind);
  if (l.desc == 0) return 0;
  WM_BalDesc.set(l.desc);
  if (!l.valid) return 0;
  const bool spare = (l.flags & BALDESC_SPARE) != 0;
  if (mode == 3) {
    if (!spare || l.number == 0) return 0;
    // The spare record is the last of the kind. Only its number is written; the working copy is
    // not loaded from it.
    write_number(l, l.count, typed);
    return l.count;
  }
  u32 record = 0;
  if (mode == 2) {
    if (spare) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return 0;
    }
    // The keeper of the kind names the free check; this register searches its own records
    // only when nobody was asked (it keeps the kind itself).
    const int free = from_keeper(4, kind);
    if (free < 0) return 0;
    if (free != 0) {
      // The answer is the record number plus one: 8 names record 7, and 1 gives record 0, which
      // the range test at the end refuses. Only 0 leads to the local search.
      record = static_cast<u32>(free - 1);
    } else {
      Bcd number = ZERO;
      record = GetFreeBalance(0, kind, &number);
    }
  } else {
    Bcd number = typed;
    if (BcdCheckZero(number) == 0) return 0;
    const int decimals = number.b[0] & BCD_DECIMALS;
    if (kind == TREC_TABLE && seat_mode()) {
      if (CheckSeatNum(0, number) == 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);  // a seat the table does not have
        return 0;
      }
    } else if (kind == TREC_TABLE && Option(OPT_TABLE_SUBNUMBER)) {
      if (decimals > 1) return 0;
      // A whole table number gets a zero sub-number, so that 12 and 12.0 both end as the digits
      // 120.
      if (decimals == 0) BcdMultiply(number, TEN, 0);
    } else if (decimals != 0) {
      return 0;
    }
    number.b[0] = 0;
    if (l.number == 0) {
      if (kind == TREC_TABLE && seat_mode()) {
        record = static_cast<u32>(CheckSeatNum(1, number));
      } else {
        const u32 v = whole_digits(number);
        // Larger values are refused before the cast to a 16-bit record number could turn them into
        // another check.
        if (v >= NO_NUMBER_RECORD) return 0;
        // Each table takes ten records in a row. Table 1 has the digits 10 and gives record 1, 1.1
        // gives 2, 1.9 gives 10 and table 2 gives 11. Digits below 10 mean table 0 and give no
        // record.
        record = kind == TREC_TABLE && Option(OPT_TABLE_SUBNUMBER) ? (v > 9 ? v - 9 : 0) : v;
      }
    } else {
      // The spare record is left out of the search, so a number written there by mode 3 is not
      // found as a check.
      const u32 last = spare ? l.count - 1u : l.count;
      const bool rooms_on_demand = kind == TREC_ROOM_CHECK && Option(OPT_ROOMS_ON_DEMAND);
      const u32 registers = Param(P_REGISTER_COUNT), own = Param(P_REGISTER);
      u32 own_free = 0, other_free = 0;
      const int found = from_keeper(2, kind, 0, number.b + 1);
      if (found < 0) return 0;
      // An answer of 5 names record 4. Both 0 and 1 leave the record at 0, and the search through
      // this register's records follows.
      if (found > 1) record = static_cast<u32>(found - 1);
      for (u32 n = 1; n <= last && record == 0 && fits(l, number); ++n) {
        // Under network numbering a record that is neither open nor kept is passed over even when
        // it still bears the typed number; a free record is then chosen by GetFreeBalance instead.
        if (spare && network_numbering() &&
            (status_of(l, n) & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) == 0)
          continue;
        u8 digits[8] = {};
        stored_number(l, n, digits);
        if (std::memcmp(digits, number.b + 1, l.number) == 0) {
          record = n;
        } else if (rooms_on_demand &&
                   std::all_of(digits, digits + l.number, [](u8 d) { return d == 0; })) {
          // With 3 registers, register 2 counts records 1, 4, 7 and so on as its own. Of these the
          // first free one is remembered, of the rest the last free one.
          const bool mine = !network_numbering() || n % registers == own - 1;
          if (mine && own_free == 0) own_free = n;
          if (!mine) other_free = n;
        }
      }
      if (record == 0) {
        // Re-opening must find an existing check, so it stops before a record is given the number.
        if (mode == 4) return 0;
        if (spare) {
          Bcd n = number;
          record = GetFreeBalance(1, kind, &n);
        } else if (rooms_on_demand) {
          record = create_room(l, own_free != 0 ? own_free : other_free, number);
        }
      }
    }
  }
  // Catches a failed search as well as a calculated number beyond the kind's records, before the
  // keeper is asked and the value is cut to 16 bits.
  if (record == 0 || record > l.count) return 0;
  // The keeper is asked before the load, so that the working copy is read after its answer has
  // been dealt with.
  if (from_keeper(1, kind, static_cast<int>(record)) < 0) return 0;
  if (!load(kind, static_cast<u16>(record))) return 0;
  // Both bits are compared: a kept check that is open at the same time is refused.
  if (mode == 4 && (WM_BalStatus.get() & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) != BAL_STATUS_KEPT)
    return 0;
  return static_cast<u16>(record);
}

// Searches in two passes. The way up passes over paid checks that are kept for re-opening; only
// when it finds nothing does the way down accept them.
u16 GetFreeBalance(int mode, u16 kind, Bcd* number) {
  const BalLayout l = BalLayoutOf(kind);
  if (!l.valid) return 0;
  const bool spare = (l.flags & BALDESC_SPARE) != 0;
  if (mode != 0 && l.number != 0 && number != nullptr && !fits(l, *number)) return 0;
  const bool net = network_numbering();
  // Register 2 of 3 visits records 2, 5, 8 and so on, so registers that search at the same moment
  // start on different records.
  const u32 start = net ? Param(P_REGISTER) : 1, step = net ? Param(P_REGISTER_COUNT) : 1;
  const u32 bound = spare ? l.count - 1u : l.count;  // never reached on the way up
  const bool keeps_paid = ReOpenBal(5, kind) != 0;
  auto takes = [&](u32 n, bool any_closed) {
    const u8 s = status_of(l, n);
    if ((s & BAL_STATUS_OPEN) != 0) return false;
    if (!any_closed && (s & BAL_STATUS_KEPT) != 0 && keeps_paid) return false;
    // The network is asked only about a record that passed the status tests. A record held
    // elsewhere just means trying the next one, so the error that answer left is replaced by the
    // earlier value.
    const u16 error = ErrorNumber.get();
    if (held_elsewhere(kind, static_cast<u16>(n))) {
      ErrorNumber.set(error);
      return false;
    }
    return true;
  };
  u32 found = 0, last = 0;
  for (u32 n = start; n < bound && found == 0; n += step) {
    last = n;
    if (takes(n, false)) found = n;
  }
  // This pass steps by one, whatever the step of the first. With register 2 of 3 and 10 records
  // without a spare, the way up visits 2, 5 and 8, and the way down tries 8, 7, 6 to 1. If the way
  // up visited nothing, `last` is 0 and nothing is tried.
  for (u32 n = last; n >= 1 && found == 0; --n)
    if (takes(n, true)) found = n;
  if (found == 0) return 0;
  if (mode == 0) {
    if (number != nullptr) {
      if (l.number == 0) {
        // A kind without stored numbers uses the record number as the check's number.
        DWordBcd(*number, found);
      } else {
        u8 digits[8] = {};
        stored_number(l, found, digits);
        *number = ZERO;
        std::memcpy(number->b + 1, digits, l.number);
      }
    }
  } else if (l.number != 0 && number != nullptr) {
    write_number(l, found, *number);
    if (mode == 1) NetworkAssignBal(kind, static_cast<u16>(found), *number);
  }
  return static_cast<u16>(found);
}

// The tests run from the dispenser limit over finding the check and the network hold to the clerk
// rules. Re-opening or preparing the check comes after them, so most refusals leave the stored
// record alone.
int OpenBalance(int mode, u16 kind, const Bcd& number) {
  if (CheckBalLiq(kind, number) == 0) {
    ErrorNumber.set(ERR_INVALID_BALANCE);
    return 0;
  }
  if (mode == 0 && Option(OPT_BALANCE_FIRST) && Option(OPT_DIRECT_SALE) &&
      BcdCheckZero(number) == 0) {
    // A zero number starts a direct sale here. The result is still 0, but no error is set, and
    // WM_BalState tells the two apart.
    WM_BalState.set(BAL_STATE_DIRECT);
    return 0;
  }
  u16 record = 0;
  if (mode == 3) {
    if (CheckSelection() == 0) return 0;
    record = GetBalance(4, kind, number);
    // The open bit is set in the working copy only. It sends a paid check through the clerk tests
    // for open checks below and past the preparation of a new one.
    if (record != 0) WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN));
  } else {
    record = GetBalance(mode == 2 ? 0 : 1, kind, number);
  }
  if (record == 0) {
    // A more exact error from the search is kept.
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_BALANCE);
    return 0;
  }
  const bool open = (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  // GetBalance can also return a closed record, so its state has to be tested here.
  if (mode == 2 && !open) {
    ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
    return 0;
  }
  if (((kind == TREC_TABLE && Option(OPT_NET_HOLD_TABLES)) ||
       (kind == TREC_ACCOUNT && Option(OPT_NET_HOLD_ACCOUNTS))) &&
      held_elsewhere(kind, record))
    return 0;
  if (open) {
    // A clerk of own checks only (status bit 5) and the others do not take each other's.
    const u16 clerk = WM_ClerkNo.get(), owner = WM_BalClerk.get();
    if (AM_ClerkCount.get() != 0 && owner != 0 && owner != clerk) {
      const u16 keep = WM_ClerkNo.get();
      const bool mine_only = (WM_ClerkStatus.get() & CLERK_OWN_CHECKS) != 0;
      // The owner's status can only be seen by reading the owner's clerk record, which replaces
      // the current clerk's copy. The number is put back and read again before any refusal, or the
      // sale would go on under the owner.
      WM_ClerkNo.set(owner);
      const bool owner_own = ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_OWN_CHECKS) != 0;
      WM_ClerkNo.set(keep);
      ReadClerk();
      // The refusal works both ways: either clerk having the bit is enough.
      if (mine_only || owner_own) {
        ErrorNumber.set(ERR_WRONG_CLERK);
        return 0;
      }
    }
    // An owner of 0 also counts as a different clerk here, unlike in the test above.
    if (owned_kind(kind) && AM_ClerkCount.get() != 0 && owner != clerk) {
      if (!Option(OPT_ANY_CLERK_CHECK) && CheckManager(MANAGER_NEEDED) == 0) {
        ErrorNumber.set(ERR_WRONG_CLERK);
        return 0;
      }
      if (Option(OPT_CONFIRM_TAKE_OVER) &&
          !confirmed(TmCaption(CAPTION_TABLE + (kind - TREC_TABLE)), CONFIRM_BUZZ_MS))
        return 0;
    }
  }
  if (mode == 3) {
    if (ReOpenBal(1, kind) == 0) {
      if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
      return 0;
    }
    POS_RamSave();
  }
  if (!open) {
    if (owned_kind(kind) && held_elsewhere(kind, record)) return 0;
    // A closed but kept check first goes through ReOrderBal; a non-zero result ends the opening.
    if ((WM_BalStatus.get() & BAL_STATUS_KEPT) != 0 && ReOrderBal(kind, record) != 0) return 0;
    const bool clean = (kind == TREC_TABLE && Option(OPT_SHORT_TABLE_REPRINT)) ||
                       (kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAMES)) ||
                       (kind == TREC_ROOM_CHECK && Option(OPT_CLEAN_NEW_ROOMS));
    const BalLayout l = BalLayoutOf(kind);
    if (clean && l.lines != 0 && ReadBalTot(1) != 0) {
      // A zero in the first byte empties each name line; the bytes behind it stay. The lines must
      // have been read by the call above, since the whole set is written back.
      for (u32 i = 0; i < BAL_MAX_LINES; ++i) WM_BalNames.ptr()[i * WM_BAL_NAME_SIZE] = 0;
      if ((AM_TableDescFlags.get() & (BALDESC_LEVEL | BALDESC_DISCOUNT | BALDESC_PLU_MINUTES)) == 0)
        WM_BalLevel.set(0);
      WriteBalTot(1);
      NetworkCmdBal(kind, record, 'I');
      if (kind == TREC_ACCOUNT) GetBalName(TREC_ACCOUNT, record);
    }
  }
  return 1;
}

int CheckBalUpdate(int set, u16 kind) {
  const int option = kind == TREC_TABLE        ? OPT_DEFER_TABLES
                     : kind == TREC_ROOM_CHECK ? OPT_DEFER_ROOMS
                     : kind == TREC_ACCOUNT    ? OPT_DEFER_ACCOUNTS
                                               : 0;
  if (option == 0 || !Option(option)) return 0;
  if (set == 0) WM_UpdateMode.set(1);
  return 1;
}

// The kind is asked first whether it keeps paid checks, and then this check is actually kept, for
// which WM_BalKind and WM_BalTotNo must name it. The last message tells the others which way it
// went: 'r' for kept, 'R' for cleared.
void ResetBalance(u16 kind, u16 number, int clerk) {
  bool kept = false;
  if (ReOpenBal(5, kind) != 0) {
    WM_BalKind.set(kind);
    WM_BalTotNo.set(number);
    kept = ReOpenBal(0, kind) != 0;
  }
  if (kept && Option(OPT_PAID_CHECK_CLERK) && Option(OPT_CHECK_CLERKS)) {
    if (kind != TREC_TABLE && Option(OPT_CHECK_CLERKS_TABLES)) {
      NetworkCmdBal(kind, number, 'r');
      return;
    }
    if (WM_InvoiceMode.get() == 0 && clerk != 0 && load(kind, number) &&
        WM_BalClerk.get() != clerk) {
      WM_BalClerk.set(static_cast<u16>(clerk));
      WriteBalTot(2);
      NetworkCmdBal(kind, number, 'C');
    }
  } else if (!kept) {
    // The payment is announced before the record is cleared.
    NetworkPaidBal(kind, number);
    ResetBalTot(kind, number);
  }
  NetworkCmdBal(kind, number, kept ? 'r' : 'R');
}

void CheckCallerID() {
  const int device = CIDIF_enGetDeviceName();
  if (device == 0) return;
  u8 record[CID_RECORD_SIZE] = {};
  CIDIF_vRetrieveData(device);  // a call that came in since the last loop round counts too
  if (CIDIF_boGetCallerID(device, record) == 0) return;
  // The number is fed through the keyboard entry one character at a time, up to a zero byte or the
  // end of its field. GetEntry then turns it into the entry value that is copied below.
  for (std::size_t i = CID_NUMBER_AT; i < CID_NUMBER_AT + CID_NUMBER_ROOM && record[i] != 0; ++i)
    CheckEntry(record[i]);
  GetEntry();
  StoreBcd(WM_ItemQtyBcd, LoadBcd(WM_EntryBcd));
  // A count of 1 marks the quantity as typed, so the balance keys take it for the check's number.
  WM_MultiplyCount.set(1);
}

// WM_TransFlags is changed only for the start of the transaction and restored at the end. A result
// of 1 does not mean success: the caller has to compare ErrorNumber as well.
int CheckLineFinder() {
  const u16 flags = WM_TransFlags.get();
  if (!Option(OPT_CHECK_SLIP) || (flags & TRANS_FLAG_LINE_FINDER) == 0 || Param(P_SLIP_TYPE) == 0 ||
      (WM_BalStatus.get() & BAL_STATUS_OPEN) == 0 || WM_BalStatusBytes.ptr()[1] == 0)
    return 0;
  CheckPrinters(0, flags);
  if (WM_SlipPage.get() == 0) {
    ErrorNumber.set(ERR_SLIP_PAPER);
    return 1;
  }
  u16 work = flags;
  if (Option(OPT_SLIP_DROPS_RECEIPT)) work = static_cast<u16>(work & ~TRANS_FLAG_SLIP_DROP);
  // Printers on the slip's port are taken out of the flags for the start and added to
  // PrintersStarted afterwards, so they count as started without being started on the port the
  // slip uses.
  u16 dropped = 0;  // the receipt and journal when they print on the slip's port
  const u8 slip_port = Param(P_SLIP_PORT);
  if ((work & SEL_RECEIPT) != 0 && Param(P_RECEIPT_PORT) == slip_port) dropped |= SEL_RECEIPT;
  if ((work & SEL_JOURNAL) != 0 && Param(P_JOURNAL_PORT) == slip_port) dropped |= SEL_JOURNAL;
  work = static_cast<u16>(work & ~dropped & ~(TRANS_FLAG_LINE_FINDER | TRANS_FLAG_7));
  WM_TransFlags.set(work);
  if (TransactionStart(0) != 0) {
    SelectSlip(WM_BalStatusBytes.ptr()[2] + Param(P_SLIP_FEED));
    PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | SEL_SLIP | dropped));
    // The slip's page and line as the check left them.
    WM_SlipPage.set(WM_BalStatusBytes.ptr()[1]);
    WM_SlipLines.set(WM_BalStatusBytes.ptr()[2]);
  }
  WM_TransFlags.set(flags);
  return 1;
}

void CheckBalSalPer() {
  const BalLayout l = BalLayoutOf(WM_BalKind.get());
  if (l.salper == 0) return;
  // The number is stored high byte first: 0x01 and 0x2C give 300. A value of 0 or above the count
  // leaves the sale's salesperson as it was.
  const u16 s = static_cast<u16>(WM_BalSalPer.ptr()[0] << 8 | WM_BalSalPer.ptr()[1]);
  if (s >= 1 && s <= AM_SalPerCount.get()) WM_SalPerNo.set(s);
}

// Without a correction in the seat's part, WM_CorrNo stays as it was and that record is read.
int GetBalCorr() {
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (TRecInRange(c, CODE_CORR_BASE)) {
      WM_CorrNo.set(static_cast<u8>(c - CODE_CORR_BASE));
      return ReadCorr();
    }
  }
  return ReadCorr();
}

// Each candidate is read into the shared working copy, so the number from before is put back and
// read again at the end. Corrections whose record cannot be read are passed over.
int CheckBalCorr() {
  const u8 keep = WM_CorrNo.get();
  int found = 0;
  for (int i = TBufSeatStart(); i < TBufCount() && found == 0; ++i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (!TRecInRange(c, CODE_CORR_BASE)) continue;
    WM_CorrNo.set(static_cast<u8>(c - CODE_CORR_BASE));
    if (ReadCorr() == 0) continue;
    // Only the low four bits hold the type: 0x12 counts as type 2.
    const int type = WM_CorrType.get() & 0x0F;
    if (type == 1 || type == 2 || type == 4) found = 1;
  }
  WM_CorrNo.set(keep);
  ReadCorr();
  return found;
}

int GetTableBalance(const Bcd& number) {
  const u16 record = GetBalance(0, TREC_TABLE, number);
  if (record == 0) return 0;
  if (!seat_mode() || WM_SeatNo.get() != 0) return (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  // The whole table: its seats' checks from seat 1 on, combined.
  const u32 seats = std::min<u32>(Param(P_SEATS), 99);
  u8 status = 0;
  u16 clerk = 0;
  u32 time = 0;
  Bcd total = ZERO;
  const u16 first = record;  // CheckSeatNum gives seat 1 for a number without decimals
  for (u32 s = 0; s < seats; ++s) {
    const u16 n = static_cast<u16>(first + s);
    // A keeper out of reach (error 43): the seat is added from this register's copy.
    if (Option(OPT_FLOATING_CHECKS)) GetFloatBalance(5, TREC_TABLE, n);
    // A seat that cannot be loaded ends the loop; the sums of the seats before it stand.
    if (!load(TREC_TABLE, n)) break;
    status = static_cast<u8>(status | WM_BalStatus.get());
    BcdAdd(total, LoadBcd(WM_BalTotal));
    if (WM_BalClerk.get() != 0) clerk = WM_BalClerk.get();
    const u32 t = WM_BalOpenTime.get();
    // Open times of 0 are ignored for the earliest: 0, 500 and 300 give 300. Otherwise the latest
    // counts, here 500.
    if (Option(OPT_EARLIEST_SEAT_TIME)) {
      if (time == 0 || (t != 0 && t < time)) time = t;
    } else {
      time = std::max(time, t);
    }
  }
  // Only these four fields describe the whole table. The rest of the working copy, and
  // WM_BalTotNo, still belong to the last seat tried, so writing it back would put the table's
  // sums into one seat.
  WM_BalStatus.set(status);
  StoreBcd(WM_BalTotal, total);
  WM_BalClerk.set(clerk);
  WM_BalOpenTime.set(time);
  return (status & BAL_STATUS_OPEN) != 0 ? 1 : 0;
}
