// The printed guest check: its header (number caption and name lines) and its stored items,
// printed family by family from the item chain, then its itemizers, taxes and total.
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/output/print.h"

namespace {

// Prints a stored guest check from the working copies of the check, which must be loaded
// beforehand. PrintBalTot writes the caption, number and name lines. BBufPrint then walks the item
// chain once per record family, so the bill comes out sorted by family unless the check's kind
// keeps the stored order. Those walks run through BBufItemPrint, which filters the records and
// passes most of them on by way of the shared scratch record. PrinterSelection carries both the
// target printers and the text style, so it is saved and put back around styled lines.
constexpr int CAP_TABLE = 37;  // "Table #", "Room #", "Account #"
constexpr int CAP_BALANCE = 40, CAP_NET_SALES = 53;
constexpr u16 FAMILY_ALL = 0, FAMILY_ORDER_TIME = CODE_TIME_IN, FAMILY_PAUSE = CODE_PAUSE,
              FAMILY_COURSE = CODE_COURSE, FAMILY_SEAT_TEXT = 68, FAMILY_BALF = CODE_BALF_BASE,
              FAMILY_ITEMS = CODE_DEPT_BASE, FAMILY_DISCOUNTS = CODE_DISC_BASE,
              FAMILY_PORA = CODE_PORA_BASE, FAMILY_ACTIONS = CODE_ACTION_BASE,
              FAMILY_MODIFIERS = CODE_MODI_BASE, FAMILY_TAXES = TREC_TAX_BASE,
              FAMILY_STLZRS = TREC_STLZR_BASE, FAMILY_TOTAL = TREC_TOTAL;
constexpr u16 REFUND_RECORD = CODE_CORR_BASE + 3;  // the refund of the next item
constexpr u32 TBUF_ROOM = 790;
// A text modifier has bit 0x20 set; a continuation piece has 0x40 as well, so it is recognised
// only when both bits of 0x60 are present.
constexpr u8 TEXT_MODIFIER = 0x20, TEXT_CONTINUED = 0x60;
constexpr u16 SEL_STYLE_BITS = 0x0F00;
constexpr int NAME_LINES = 5;

// The family a stored record belongs to.
u16 family_of(u16 c) {
  if (c > CODE_DEPT_BASE || (c > CODE_MENU_BASE && c < CODE_MENU_BASE + 100)) return FAMILY_ITEMS;
  if (c > CODE_MODI_BASE && c < CODE_DEPT_BASE) return FAMILY_MODIFIERS;
  if (c > CODE_BALF_BASE && c < CODE_BALF_BASE + 100) return FAMILY_BALF;
  if (c > CODE_DISC_BASE && c <= CODE_DISC_BASE + 200) return FAMILY_DISCOUNTS;
  if (c > CODE_PORA_BASE && c <= CODE_PORA_BASE + 100) return FAMILY_PORA;
  if (c > CODE_ACTION_BASE && c < CODE_MENU_BASE) return FAMILY_ACTIONS;
  if (c > TREC_TAX_BASE && c < TREC_STLZR_BASE) return FAMILY_TAXES;
  if (c > TREC_STLZR_BASE && c <= TREC_STLZR_BASE + 13) return FAMILY_STLZRS;
  return c;  // 68, 99, 295, 296, 299 are families of their own
}

// Reads the department (and PLU) of a stored item into the working copies; false for
// other records and items that cannot be read.
bool read_item(u16 c) {
  // The PLU range is tested first because its codes also pass the department test below. Either
  // way the current PLU or department in the working copies is replaced and not put back.
  if (c > CODE_PLU_BASE) {
    WM_PluNo.set(c - CODE_PLU_BASE);
    return ReadPlu() != 0 && GetPluDept() != 0;
  }
  if (c > CODE_DEPT_BASE) {
    WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
    return ReadDept() != 0;
  }
  return false;
}

// The department group of a stored item (1 for menus and items without a group).
u16 group_of(u16 c) {
  const u8 group = read_item(c) ? WM_DeptGroup.get() : 0;
  return group == 0 ? 1 : group;
}

// What the check's refunds gave back: the amount of the item behind each refund record.
Bcd stored_refunds(u16 first) {
  // The flag lives for one record only. In the chain refund, item 5.00, item 3.00, just the 5.00
  // is added; a refund followed by something that is no readable item adds nothing.
  Bcd sum = ZERO;
  bool refund = false;
  BBufChain chain(first);
  while (chain.Next()) {
    const u8* rec = chain.Record();
    const u16 c = TRecCode(rec);
    if (refund && read_item(c)) {
      Bcd qty, price, amount;
      TRecItemValues(rec, qty, price, amount);
      BcdAdd(sum, amount);
    }
    refund = c == REFUND_RECORD;
  }
  return sum;
}

bool keeps_order(u16 kind) {
  return (kind == TREC_TABLE && Option(OPT_TABLE_KEEP_ORDER)) ||
         (kind == TREC_ROOM_CHECK && Option(OPT_ROOM_KEEP_ORDER)) ||
         (kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_KEEP_ORDER));
}

// Prints one stored record (copied into the scratch record) on `sel`.
void print_record(u8* slot, u16 sel) {
  // The copy is needed because BalOrderDate takes no record argument and prints whatever the
  // scratch record holds.
  std::memcpy(TRecScratch(), slot, TRecCopySize());
  u8* rec = TRecScratch();
  const u16 c = TRecCode(rec);
  PrinterSelectionGuard keep;
  if (c == CODE_TIME_IN) {
    PrinterSelection.set(sel);
    PrintInOutTime(TRec_Tag.get(rec) & 7, TRec_Seconds.get(rec));
    return;
  }
  if (c == TREC_ORDER_DATE) {
    PrinterSelection.set(sel);
    BalOrderDate(1, 0, nullptr);
    return;
  }
  if (family_of(c) == FAMILY_BALF) {
    // The record's function becomes the current one and stays so. Callers that still need their
    // own function must set and read it again, as book_bill does after the items are printed.
    WM_BalFNo.set(static_cast<u8>(c - CODE_BALF_BASE));
    if (ReadBalF() != 0 && WM_BalFFuncType.get() == BFT_ORDER_TIME) {
      PrinterSelection.set(sel);
      // The offset keeps these times apart from the time-in records above: those pass 0 to 7,
      // these 9 to 16.
      PrintInOutTime((TRec_Flags.get(rec) & 7) + 9, TRec_Seconds.get(rec));
      return;
    }
  }
  TBufPrintRecord(sel);
}

// Tells whether a record has nothing to show. Time, pause and course records carry no amounts to
// judge by, so they are kept. An item is dropped on its first field alone, so one with a zero
// amount but a filled first field still prints; other records need both fields zero.
bool zero_record(const u8* slot) {
  u8 rec[TREC_SIZE] = {};
  std::memcpy(rec, slot, TRecCopySize());
  const u16 c = TRecCode(rec);
  if (c == CODE_TIME_IN || c == CODE_PAUSE || c == CODE_COURSE) return false;
  if (family_of(c) == FAMILY_ITEMS) return TRec_Zero(0, rec) != 0;
  return TRec_Zero(0, rec) != 0 && TRec_Zero(1, rec) != 0;
}

}  // namespace

// Prints the records of one family and returns how many were printed, which tells BBufPrint
// whether a department group had anything. FAMILY_ITEMS itself takes items of every group, while
// FAMILY_ITEMS + 3 takes group 3 only.
int BBufItemPrint(int mode, u16 family, u16 first) {
  const u16 sel = PrinterSelection.get();
  const bool group = family > FAMILY_ITEMS && family < FAMILY_ITEMS + 1000;
  int printed = 0;
  BBufChain chain(first);
  while (chain.Next()) {
    u8* slot = chain.Record();
    const u16 c = TRecCode(slot);
    const u8 flags = TRec_Flags.get(slot);
    const u16 f = family_of(c);
    // Continuation pieces are skipped because the record that starts the text gathers the whole of
    // it below.
    if (f == FAMILY_MODIFIERS && (flags & TEXT_CONTINUED) == TEXT_CONTINUED) continue;
    if (family == FAMILY_ALL) {
      // BBufPrint prints these families in passes of their own, so letting them through here would
      // print them twice.
      if (f == FAMILY_COURSE || f == FAMILY_TAXES || f == FAMILY_STLZRS || f == FAMILY_TOTAL)
        continue;
    } else if (group) {
      if (f != FAMILY_ITEMS || group_of(c) != family - FAMILY_ITEMS) continue;
    } else if (f != family) {
      continue;
    }
    if (f == FAMILY_PAUSE && family != FAMILY_ALL) continue;
    // Course records print only when the selection includes the screen.
    if (f == FAMILY_COURSE && (sel & PRN_SCREEN) == 0) continue;
    if (zero_record(slot)) continue;
    if (f == FAMILY_MODIFIERS && (flags & TEXT_MODIFIER) != 0) {
      PrinterSelectionGuard keep;
      u8 text[BBUF_TEXT_MAX + 2] = {};
      BBufModiText(BBUF_TEXT_GATHER, chain.SlotInBlock(), chain.Block(), text);
      OutPutStr(reinterpret_cast<const char*>(text));
      ++printed;
      continue;
    }
    print_record(slot, sel);
    PrinterSelection.set(sel);
    ++printed;
  }
  (void)mode;
  return printed;
}

void BBufPrintNet() {
  // A successful lookup leaves the net record in the scratch record, from which the amount is read
  // next.
  if (BBufGetItem(BBUF_NET, 0) == 0) return;
  Bcd net;
  TRec_RW(1, net, TRecScratch());
  OutPut(nullptr, std::string(TmCaption(CAP_NET_SALES)).c_str(), &net);
  TBufStore(TREC_TAX_TOTAL, &ZERO, &net);
}

// Mode 3 prints the items and the closing line only, and nothing at all for an empty check. Mode 2
// prints the items, then goes on with no printer selected.
void BBufPrint(u16 kind, u16 first, int mode) {
  if (BBufValid() == 0 || first == 0) {
    if (mode == 3) return;
  } else if (CheckBlockLink(0, first) != 0) {
    PrinterSelectionGuard keep;
    const u16 sel = PrinterSelection.get();
    // The style bits are masked out first, or a styled screen selection would not be recognised as
    // the screen alone.
    const bool only_screen = (sel & static_cast<u16>(~SEL_STYLE_BITS)) == PRN_SCREEN;
    // With the stored order kept, a single pass prints the mixed families as they were entered, so
    // order dates stay beside the items they belong to. Courses are left out of that pass and
    // follow it.
    if (keeps_order(kind) && BalOrderDate(2, kind, nullptr) != 0) {
      BBufItemPrint(mode, FAMILY_ALL, first);
      if (Param(P_COURSE_BASE) != 0) BBufItemPrint(mode, FAMILY_COURSE, first);
    } else {
      const bool by_group = sel != 0 && !only_screen && !Option(OPT_ITEMS_AT_ONCE);
      BBufItemPrint(mode, FAMILY_ORDER_TIME, first);
      BBufItemPrint(mode, FAMILY_BALF, first);
      if (by_group) {
        for (u16 g = 1; g < 1000 && BBufItemPrint(mode, FAMILY_ITEMS + g, first) != 0; ++g) {
        }
      } else {
        BBufItemPrint(mode, FAMILY_ITEMS, first);
      }
      BBufItemPrint(mode, FAMILY_DISCOUNTS, first);
      BBufItemPrint(mode, FAMILY_PORA, first);
      if (AM_TTypeCount.get() != 0 && Option(OPT_PROMO_COUNTERS))
        BBufItemPrint(mode, FAMILY_ACTIONS, first);
      BBufItemPrint(mode, FAMILY_MODIFIERS, first);
      if (Param(P_COURSE_BASE) != 0) BBufItemPrint(mode, FAMILY_COURSE, first);
      if (by_group) BBufItemPrint(mode, FAMILY_SEAT_TEXT, first);
    }
  }
  // The selection is cleared before it is read again, so the later passes run with 0 and the
  // caller gets 0 back.
  if (mode == 2) PrinterSelection.set(0);
  const u16 sel = PrinterSelection.get();
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(sel & ~SEL_STYLE_BITS));
    PrintCharLine('-');
  }
  // The line is also stored with the sale, but not in a report, and only while the buffer holds
  // fewer than 790 records: at 789 it is stored, at 790 it is left out.
  if (WM_ReportMode.get() == 0 && TBufCount() < static_cast<int>(TBUF_ROOM)) StoreCharLine('-');
  if (mode == 3 || BBufValid() == 0 || first == 0) return;
  if (Option(OPT_NET_SALES)) BBufPrintNet();
  PrinterSelection.set(sel);
  BBufItemPrint(mode, FAMILY_STLZRS, first);
  PrinterSelection.set(sel);
  BBufItemPrint(mode, FAMILY_TAXES, first);
  // Under the grand-total rules the bill's payment books the refunds the check holds as
  // refunds of the sale it pays.
  if (WM_BalState.get() == BSTATE_BILL && Option(OPT_GRAND_TOTAL_RULES))
    StoreBcd(WM_RefundTotal, stored_refunds(first));
  PrinterSelection.set(sel);
  BBufItemPrint(mode, FAMILY_TOTAL, first);
  PrinterSelection.set(sel);
}

// Prints one name line of the current check; a line outside the layout or an empty one prints
// nothing. The name slots have a fixed width and may be filled to the end, so the length is
// bounded rather than trusting a terminator.
void PrintBalLine(int line) {
  const BalLayout l = BalLayoutOf(WM_BalKind.get());
  if (line < 0 || line >= NAME_LINES || line >= l.lines) return;
  const u8* p = WM_BalNames.ptr() + static_cast<u32>(line) * WM_BAL_NAME_SIZE;
  std::string text(reinterpret_cast<const char*>(p),
                   strnlen(reinterpret_cast<const char*>(p), WM_BAL_NAME_SIZE));
  if (text.empty()) return;
  PrinterSelectionGuard keep;
  const u16 sel = PrinterSelection.get();
  u16 style = 0xFFFF;
  // A leading digit 1 to 8 with "&" picks the style and is cut off: "3&Smith" gives style 2,
  // selection bits 0x0200, and prints "Smith". It takes precedence over the general name style,
  // where 0 means none and 3 also gives style 2.
  if (text.size() >= 2 && text[0] >= '1' && text[0] <= '8' && text[1] == '&') {
    style = static_cast<u16>(text[0] - '1');
    text.erase(0, 2);
  } else if (Param(P_NAME_STYLE) != 0) {
    style = static_cast<u16>(Param(P_NAME_STYLE) - 1);
  }
  if (style != 0xFFFF)
    PrinterSelection.set(static_cast<u16>((sel & ~SEL_STYLE_BITS) | ((style & 0x0F) << 8)));
  OutPutStr(text.c_str());
}

// Mode 0 prints all name lines, mode 1 starts at the second, mode 2 prints a shortened name, and
// mode 3 puts the lines on the screen and stores each as a message record.
void PrintBalName(int mode) {
  const BalLayout l = BalLayoutOf(WM_BalKind.get());
  const int lines = l.lines < NAME_LINES ? l.lines : NAME_LINES;
  int from = mode == 1 ? 1 : 0;
  if (mode == 3) {
    from = Option(OPT_CHECK_OWN_NAME) ? 1 : 0;
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_SCREEN);
    for (int i = from; i < lines; ++i) {
      const u8* p = WM_BalNames.ptr() + static_cast<u32>(i) * WM_BAL_NAME_SIZE;
      // PrintBalLine would print nothing for an empty line, but the store below would still add a
      // record for it.
      if (p[0] == 0) continue;
      PrintBalLine(i);
      if (TBufStore(TREC_MESSAGE, nullptr, nullptr) != 0) {
        // The new record is the last one only if the store succeeded, so the tag and kind are set
        // under that test.
        u8* rec = TBufRecord(TBufCount() - 1);
        TRec_Tag.set(rec, static_cast<u8>(i));
        TRec_Kind.set(rec, 2);
      }
    }
    return;
  }
  for (int i = from; i < lines; ++i) {
    if (mode == 2) {
      // The layout's last line is never printed in this mode, which also keeps the look at the
      // next slot in range. With four lines holding A, B, empty, D, it prints A and B and stops.
      if (i == lines - 1) break;
      const u8* next = WM_BalNames.ptr() + static_cast<u32>(i + 1) * WM_BAL_NAME_SIZE;
      PrintBalLine(i);
      if (next[0] == 0) break;
      continue;
    }
    PrintBalLine(i);
  }
}

void PrintBalTot(int mode) {
  const u16 kind = WM_BalKind.get();
  if (kind < TREC_TABLE || kind > TREC_ACCOUNT) return;
  const u16 sel = PrinterSelection.get();
  Bcd number = LoadBcd(WM_BalNumber);
  if (kind == TREC_TABLE && Option(OPT_SEAT_MODE)) CheckSeatNum(3, number);
  // The range test above keeps this index valid: the first kind takes caption 37, the one two
  // above it 39.
  std::string caption(TmCaption(CAP_TABLE + (kind - TREC_TABLE)));
  const BalLayout l = BalLayoutOf(kind);
  if (Option(OPT_CHECK_OWN_NAME) && l.lines != 0) {
    // An account that uses its name option takes the caption from its second line. If the chosen
    // line is empty, the standard caption stays.
    const int line = kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAME) && l.lines > 1 ? 1 : 0;
    const u8* p = WM_BalNames.ptr() + static_cast<u32>(line) * WM_BAL_NAME_SIZE;
    if (p[0] != 0) {
      std::string name(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), WM_BAL_NAME_SIZE));
      if (name.size() >= 2 && name[0] >= '1' && name[0] <= '8' && name[1] == '&') {
        PrinterSelection.set(
            static_cast<u16>((sel & ~SEL_STYLE_BITS) | (((name[0] - '1') & 0x0F) << 8)));
        name.erase(0, 2);
      }
      caption = name;
    }
  }
  OutPut(&number, caption.c_str(), nullptr);
  // A style taken from the name applies to the caption line alone.
  PrinterSelection.set(sel);
  if (Option(OPT_CHECK_INFO_LINE)) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_OPERATOR);
    Bcd total = ZERO;
    // A check that is not open shows a zero balance, whatever its totals still hold.
    if ((WM_BalStatus.get() & BAL_STATUS_OPEN) != 0) {
      const int t = kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_LEVELS) && l.totals > 1 ? 1 : 0;
      total = WM_BalTotals.get(t);
    }
    OutPut(nullptr, std::string(TmCaption(CAP_BALANCE)).c_str(), &total);
  }
  // Mode 0 ends here, with the caption and balance only; book_bill uses it to refresh the operator
  // display.
  if (mode == 0) return;
  // Storing the room's names is separate from printing them, so the normal name print still
  // follows.
  if (mode == 2 && kind == TREC_ROOM_CHECK && Option(OPT_ROOM_NAME_RECORDS)) PrintBalName(3);
  if (kind == TREC_ROOM_CHECK && Option(OPT_ROOM_SHORT_NAME))
    PrintBalName(2);
  else if (kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAME))
    PrintBalName(1);
  else
    PrintBalName(0);
  PrinterSelection.set(static_cast<u16>(sel & ~SEL_STYLE_BITS));
  PrintCharLine('=');
  PrinterSelection.set(sel);
}
