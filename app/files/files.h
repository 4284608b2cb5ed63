// Services of the article, payment and staff files that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/files/action.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/level.h"
#include "app/files/plu.h"
#include "app/files/salper.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/files/ttype.h"
#include "app/files/wlu.h"

// The information window of kind `kind` (0 at start-up, 2 at a sale start, shown only while
// its drawer limit is exceeded; 1, 3 and 4 from the report macros): 0 to go on, also when
// there is nothing to show; 1 when the operator refused it.
int ZorvelInfo(int mode);
// Clerk 0, once per main-loop pass: parks the signed-on clerk's sale when another register
// asked for it (WM_ClerkIntRequest). Clerk n: fetches clerk n's parked sale from the register
// of the network that holds it; 1 also when none does, 0 with the error set on failure.
int CheckFloatClerk(int clerk);

// Reads the special itemizer numbered in WM_STlzrNo into its working copy (name
// WM_STlzrName); 0 when the number is 0 or above the count.
int ReadSTlzr();

// Factory records of the files (called by the factory initialisation, in its order).
void InitPoRa();
void InitModi();
void InitEndorse();
void InitMenu();
void InitSTlzr();
void InitAction();

// The key handlers of the files' code ranges: each executes the code in KeyCode (the first
// code of a range takes the record number from the entry); failure through ErrorNumber.
void MenuProcessing(int mode);  // 600-699 set menus (mode 0 a key press)
void PoRaProcessing(int mode);  // 900-999 paid-out and received on account (mode 0 a key)
void ModiProcessing();          // 4000-4999 modifiers

// Prints the current endorsement record when its printer mask has `selection` (32 receipt,
// 16 journal, 64 slip, 8 electronic journal, 0x8000 external printer; 0x1000 and 0x2000
// validation); PrinterSelection is restored.
void PrintEndorsement(u16 selection);
// --- Services the transaction buffer walks and prints call ----------------------------------
// Readers of the records numbered in WM into their working copies (paid-out WM_PoRaNo,
// modifier WM_ModiNo, menu WM_MenuNo, sales action WM_ActionNo); 0 when the number is 0 or
// above the count.
int ReadPoRa();
int ReadModi();
int ReadMenu();
int ReadAction();
// Non-zero when the current modifier is linked to a PLU that refuses it (mode 0); mode 3 reads
// the PLU that the modifier's name names (WM_PluNo), 0 when it names none that can be read.
int CheckPluModifier(int mode);

// Add-total operations: post the item work registers (WM_ItemRegisters) to the totals of
// the record whose number is current in WM; the result of UpdateTotal, 0 when nothing was
// posted.
int AddSTlzrTotal();
int AddPoRaTotal();
int AddActionTotal();
// Posts the work registers to menu n, keeping the current menu number.
int AddMenuTotal(u32 n);

// Promotions of the sale: 1 silently, 2 and 3 printing and storing them.
void Action_Process(int mode);
// Non-zero (with error 22) when a promotion of the sale that may not be corrected once used
// has been used: the cancel of the sale is refused then.
int Action_Used();
// The itemizers of the sales action in work, re-posted from the buffer walk.
void Action_UpdateItemizers();
// Special itemizers of the sale into the subtotal: kind 0 the computed ones, 1 the others, 2
// the points; mode 0 computes only, 1 and 3 print, every mode but 0 stores records 281..,
// 1 and 2 post (see stlzr.cpp).
void CalculateSTlzr(int kind, int mode);
// The special itemizer amount of the current itemizer from a sales amount, in place.
void GetSTlzr(Bcd& amount);
// An item sold on an open guest check while special itemizer 1 is computed on guest checks
// only (status bit 5) against a threshold: itemizer 1 takes the item's amount and quantity
// together with tax `tax` (the item's highest tax, 1-8; 0 none), net of that tax unless it is
// an add-on tax.
void BookSTlzrWithTax(int tax, const Bcd& amount, const Bcd& quantity);
// The special itemizers of the open guest check into the sale. With `book` (a sale served onto
// the check) the difference each makes is also printed and posted to its totals.
void GetBalanceSTlzr(bool book = false);
// A check moved onto an open check of `kind`: the computed itemizers are worked on the joined
// amounts (`moved` and `kept`, the two checks' stored itemizer amounts, STLZR_MAX each); the
// difference to the two checks' own results prints (on the printers selected), is posted to
// the itemizers' totals (where the checks are booked as served; not without `book`) and is
// returned, summed, for the check's total.
Bcd BookJoinedSTlzr(u16 kind, const Bcd* moved, const Bcd* kept, bool book = true);
// A split paid off the open guest check (its records already out of the check; with `ahead`
// still in it, and each itemizer's difference prints): what the computed itemizers of what is
// left, less those of the whole before, plus the split's own make; the check's total takes
// it. With `book` posted to the itemizers' totals where the check's sales are booked as
// served.
Bcd SplitSTlzr(bool book, bool ahead = false);
// Coupon handling (1 the check at the end of a sale, 4 and 5 a coupon record); 1 when
// handled.
int CheckCoupon(int mode, const Bcd& amount);

// Lines of the record kinds, on the printers of PrinterSelection.
// A modifier record (1 added, 2 voided, 3 from the buffer); 0 on a print failure.
int PrintModifier(int kind, const u8* record);
// A menu item record (code 600).
void PrintMenuItem(int mode, const u8* record);
// The line of the current special itemizer.
void PrintSTlzr(const Bcd& amount);

// --- The item sale ------------------------------------------------------------------------
// Age check of an item: mode 0 before the item (non-zero refuses it with error 79), 1 at the
// tender, 2 while its line prints, with its name (a buffer of at least 25 bytes, which gets
// the age group's mark in front).
int AGE_Control(int mode, char* name);
// The PLU number line of the current item on the printers of PrinterSelection; 0 when
// printing failed.
int PrintPluNumber(int where);
// --- Services of the PLU and clerk files ---------------------------------------------------
// The clerk interrupt's table of parked sales (clerkint.h); 1 at once without slots or
// record capacity:
//   1 parks the open sale of `clerk` (a guest check under option 112 or 92 is closed
//     instead); 7 only tests for a free slot; both 1 when no sale is open or `clerk` is 0;
//     error 8 for a non-counting ticket or a correction, 7 without a free slot;
//   0 recalls the sale `clerk` parked here, else asks the network (CheckFloatClerk);
//   3 frees every slot; 4 answers 0 with DataOffset at `clerk`'s slot, 1 when it has none;
//   5 answers 0 when any sale is parked, else 1; 6 recalls the first parked sale (0), or 1.
// Failure: 0 with the error number set.
int ClerkIntCmd(int op, int clerk);
// The reminder shown before a Z report from the keyboard: the information window of kind 1
// (as ZorvelInfo): non-zero when the operator stops the report.
int EndorseInfo();
// The course key (code 299).
void CourseLevel();
// Books a sold item into the sales actions that cover it: the item's action link, tax bits and
// itemizer bits, its amount and quantity.
void Action_Add(u8 action, u8 tax, u8 itemizer, const Bcd& amount, const Bcd& quantity);
// PLU programming: the line `line` of program 20 for the current PLU (mode as ProgRecord's);
// the quick programming of the whole current PLU from the sale screen.
int ProgPlu(int mode, char* text, int line);
void GetPluProg();
// Shows the prompt of the current easy-programming field with its value.
void DisplayEasyProgField();
// OutPut of a programming line; on the operator display (unless the key is 28 or 273) the
// PLU's descriptor above the text and the value (or the number).
void DisplayPluField(const Bcd* number, const char* text, const Bcd* value);
// The operator's data of a new PLU code (price, department, descriptor) into the working
// copy; 1 when complete, 0 when abandoned.
int GetPluData();
// Programs 105-107: the list of the PLUs marked changed, and their marks cleared; 1 when it
// ran.
int PrintChangedPlu(int program);
// The programming editors of paid-out and received-on-account (program 26), modifiers (36),
// endorsement texts (38), menus (41), special itemizers (44) and sales actions (47); the
// editor convention of program.h.
int ProgPoRa(int mode, char* text, int line);
int ProgModi(int mode, char* text, int line);
int ProgEndorse(int mode, char* text, int line);
int ProgMenu(int mode, char* text, int line);
int ProgSTlzr(int mode, char* text, int line);
int ProgAction(int mode, char* text, int line);
// The next PLU for a report from `first` on, at most 500 PLUs looked at (350 for kind 1 in
// code mode) and not past `limit`: in code mode by index position, kind 0 the first whose
// code is not below WM_PluCode, kind 2 the first whose totals block at the report's
// selection (WM_RepTotals, WM_RepRecSize) is active; kind 1 (also by number) the first with
// a stock quantity that is neither zero nor a stock link. The PLU found, or the one after
// the last looked at; in code mode WM_PluCode holds the code of the position reached.
u32 NextReportPlu(int kind, u32 first, u32 limit);
// The PLU stock report's lines of the PLU being reported (the report selection's record) by
// the selection's flags; 1 when it printed the PLU, 0 when it left it out.
int PrintPluInventory(int flags);
