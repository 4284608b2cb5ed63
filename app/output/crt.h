// The screen text window (crt.cpp) and its pick lists (crtlist.cpp).
//
// The window is the order list of the register screen: every line the line output sends to
// the screen (PrinterSelection bit 4) is kept in a store of 1000 lines in WM and shown, the
// newest highlighted. A line (CrtLine, 38 bytes) is a u16 link (the transaction-buffer record
// count when it was printed, 1 for an empty buffer: an item prints before it is stored, so
// its line's link is its record's index), 35 characters and a NUL. The window state and the store
// lie at WM 15309-53360 (wm.h): top line, cursor row, line count, selection, list, mode word, link
// of the highlighted line, one spare line ahead of the store. WM is never stored, so these are no
// file format.
//
// Mode word WM_CrtMode: 0 the running transaction, 1 browsing it with the cursor keys, 2 and
// 6 redrawn after clearing the screen (6 while the table map shows), 3 the item pick of a
// guest-check split, 4 the programming screen, 5 brightness, 9 no pick lists; any other value
// is the kind of the pick list the window shows (CrtListKind: a KeyCode range base or a small
// number, see crtlist.cpp). The pop-up form of a list keeps its kind in MenuMode instead.
// Main thread only.
#pragma once

#include "app/core/memory.h"

inline constexpr int CRT_LINE_CHARS = 35;
// Window modes named by the code that switches them.
inline constexpr u16 CRT_SALE = 0, CRT_BROWSE = 1, CRT_REDRAW = 2, CRT_SPLIT = 3,
                     CRT_PROGRAMMING = 4, CRT_BRIGHTNESS = 5, CRT_TABLE_MAP = 6, CRT_NO_LISTS = 9;

// Rows of the window and rows the transaction uses (equal), set by CrtClear from the terminal
// model, the screen height and the line options.
extern int V_Crt_Lines, V_Crt_Tlines;

// --- The window (crt.cpp) --------------------------------------------------------------------
// Nothing while warning window 2 shows. Closes the message window and sets the row counts;
// mode 3 and 4 close the pop-up list, mode 0 also empties the whole window state and store;
// then ClearScr(mode) (0 the order list, 3 the whole screen, 4 the register screen again).
void CrtClear(int mode);
// The screen destination of the line output: one line (35 characters are kept) appended to
// the store and shown highlighted at the bottom, the store dropping its oldest line when
// full. During condiment entry the line goes under its item (CrtInsert, with pop-up lists)
// or nowhere; while browsing it lands in the spare line only; in the split pick it is kept
// in the slot after the last line without counting. Null redraws the window's rows.
void CrtPuts(const char* text);
// Row `row` of the window: kinds 20 and 30 a plain line, 21 and 31 the highlighted line,
// others (40, 41) list lines; a highlighted line is drawn inverted between ">" and "<".
void DisplayLine(int kind, int row, const char* text);
// Whether the window's lines go to the programming window (POS_ProgStr) instead of the order
// list: a program's list (mode 4) with message windows (option 321) and the on-screen
// keyboard (option 289), outside the "^" mode.
bool ProgrammingWindow();
// Row `row` drawn again, plain, from the line the store keeps for it (top + row): what an
// entry shown over it in the programming views had hidden.
void CrtShowRow(int row);
// A condiment line under the cursor line (its item): later lines move down one place and
// their links grow by one. The store keeps at most 1000 lines; when full its oldest line
// drops out first.
void CrtInsert(const char* text);
// Marks a line voided: at most 7 characters of `entry` over the end of the line with "<"
// before them. `where` 0 while browsing marks the spare line (nothing drawn); otherwise the
// cursor line is marked and drawn highlighted.
void CrtVoid(int where, const char* entry);
// Redraw (key 0) and the cursor keys 21, 22, 26, 27 (browse the transaction, fetching
// records beyond the store from the buffer); 1 when it consumed the key.
int CrtTransaction(u16 key);
// The status buttons: receipt on or off, the clerk's (or salesperson's) name, and the mark
// of hold, price level and mode lock.
void CrtStatus();
// The brightness mode: filter 0 starts it; filter 1 offers a key (the cursor keys start it
// in mode 0 outside locks R and M). 1 when it consumed the key.
int CrtContrast(int filter, u16 key);
// Gives the last multiply factor back to the entry buffer as typed (the factors before it
// stay multiplied into the quantity), for a key executed from a list or a guest check.
void CrtCheckEntry();
// 1 when the redraw is to leave the window alone for correction key `key` (the line
// corrections use the highlighted line).
int CrtCorrection(u16 key);
// The window's key filter in front of every key: brightness, pick lists, the journal
// browser and the transaction browser, in this order; 1 when one of them took the key.
// Key 0 closes an open list and redraws the transaction.
int CrtCheck(u16 key);

// --- Pick lists (crtlist.cpp) ----------------------------------------------------------------
// Pop-up list state: the kind shown (0 none), the key that opened it, the entry chosen by a
// touch (from 1: entry n is key 176 + n), and the PLU second-name switch. The entries' codes are
// in MenuKeys and the columns in M_col (keypad.h).
extern u16 MenuMode;
extern u16 MenuKeyCode;
extern u16 MenuSelection;
extern u16 MenuCap_2;
// The first entry of the pop-up's page (from 1), and the alphabetic search: the letter shown
// (0 off) and the next letter present in the list (0 none).
extern u32 MenuIndex;
extern u8 A_Sort, A_SortNext;

// CrtSelection(key, quantity):
// - key 0 and quantity 0: the key filter (CrtCheck) offers the current KeyCode to the list
//   shown; 1 when the list took it (a cursor or page key, a digit, a second press of the
//   list's key, a touch on a pop-up entry: the list's key with MenuSelection);
// - key 0 and quantity n: opens list kind n (4 the programming lines, 5 redraws them, 10
//   the payment-terminal functions, 17 the mode locks, 18 the ordering-app devices);
// - any other key: opens the list of that kind (a KeyCode range base, 1401-1499 a condiment
//   table, 1601-1699 a WLU list, 5001-5999 the PLUs of a department, or a small kind),
//   `quantity` the quantity it is opened with. 1 when the list shows (a typed entry opens
//   no list unless it holds letters and text search is on: then it filters the lines).
int CrtSelection(u16 key, int quantity = 0);
// The pop-up form of list `kind` (0: draw the open one again).
void CrtMenu(int kind, int quantity);
// Row `row` of the current list (0 the title) into the window (popup 0) or the pop-up;
// 0 when the list has no entry for that row.
int CrtDrawLine(int row, int popup, int quantity);
// A list title: where 0 the window's row 0, 1 the operator display, 2 the operator display
// given back to the entry.
void MenuTitle(int where, const char* text);
// Rows of the pop-up (its entries and the title) for the terminal model and the options;
// sets M_col.
int GetMenuLines();
// The name of record `number` of the file of range base `kind` (300 ... 10000, 260 keyboard
// layouts) into buffer (room for 27 bytes); 0 when it cannot be read or the record is hidden.
// The current record of the file is kept.
int CrtFileLine(int kind, u32 number, char* buffer);
// Entry n of the current WLU list (condiment 0) or condiment table (1) as a line into buffer
// (room for 27 bytes); its item code, 0 past the end.
u16 CrtCodeLine(int condiment, int n, char* buffer);
// Item n of the current condiment table, with the pause entry 295 first when the table asks
// for it (outside item-entry mode 7).
u16 GetCondiItem_1(int n);
// The current PLU's caption (its second name when asked for) with its price at the end when
// option 256 wants it and it fits `width` characters; buffer has room for width + 1.
void GetPluCaption(char* buffer, int width);
// 1 when a list line is shown under the text search and the alphabetic search.
int CrtAlfaSearch(const char* text);
// The next PLU (direction 1 forward, 2 backward) from PLU `start` on (`start` included)
// linked to `department`; direction 0 the first PLU of the page that ends before `start`.
// 0 when none.
u32 CrtFindPlu(int department, u32 start, int direction);
// Whether line n of the report list shows: 2 a user report, the message number of an extra
// line, 1 skip, 0 past the end.
int CrtRepoLine(int n);
// Shared by the window and its lists: the list's part of the key filter (1 when the list
// shown took `key`); whether the window shows a list; whether it is reading its entries; and
// the selection of the transaction
// the window showed when its list opened (the list closes: its lines are the transaction's
// again from that record on).
int CrtListKey(u16 key);
bool CrtListShown();
// True while a list reads its entries (the background round it runs meanwhile may bring a
// key of the PC link's remote keyboard: the key filter refuses it with error 71).
bool CrtListScanning();
u16 CrtListLeft();
// The window list shown starts its page at entry `first` with the cursor on row `row` (1 the
// first entry); nothing when the window shows no list.
void CrtListJump(u32 first, int row);
// Guest-check lists: op 0 makes the kind's descriptor current (1 when checks are chosen by
// number), op 1 the table's clerk for its line (1 with the name in WM_ClerkName), op 2 the
// typed-entry setting of the kind.
int CRT_BalCheck(int op, int kind);
