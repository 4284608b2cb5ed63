// The stored electronic journal read back: the journal report and its lines to the PC
// link, and the helpers that classify transaction records for the journal's readers.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The journal report of user reports 101-245: 101 the journal, 102 a reset report that
// prints nothing of it (the register only, lock Z), 103 a range of receipt numbers (PC link
// only), 104 the signed-on clerk's tickets, 108 the tax-audit export of a binary journal's
// tickets (asked remotely, with option 485); the rest is error 5, as is a register without a
// journal. At the register an entry is the number of tickets from the end (none: the newest
// ticket; 0 in lock Z: a reset report, except 104); asked by the PC link the report covers
// the whole journal, or in mode X with a binary journal the receipt numbers given with the
// multiply key. A text journal prints its lines side by side as the receipt's width takes
// them, a binary one each ticket as a copy followed by a line of '-'. A reset report (lock
// Z, or mode Z or C of the PC link) empties the journal afterwards, only when it ran without
// error; it is refused with error 89 while the fiscal service has a receipt pending. Other
// errors: 1 an entry that is no number, above 999,999,999, or given with 102, or a range
// outside mode X; 8 a PC-link request of 101 or 103 in a sale.
void PrintEJournal(int number);

// The journal browser of the register screen (binary journal; a text journal's is
// TextJournal): the keys in lock R and M
// outside a sale, with a clerk file only with a clerk signed on: 21 and 26 the previous
// ticket (with an entry: the newest whose receipt number is at most the entry; an entry that
// is no number is error 1), 22 and 27 the next (the oldest when none is shown), 28 and 273 a
// copy of the shown ticket (marked 1, or 2 where the first copy is an invoice; refused with
// error 1 under option 118, needs the manager under option 306) whose stored not-printed
// mark is then cleared; the copy of a check's ticket with an invoice word prints with the
// closing mark 2 when endorsements are set up and it carries none. A correction key whose
// type is 9 (the cancel of the shown ticket, not offered) is refused with error 1, or needs
// the manager. With option 387 a user without the manager right sees only the
// signed-on clerk's tickets. 1 when it took the key; any other key but the entry's leaves
// the browser (and is not taken).
int DisplayEJournal(u16 key);

// The screen window's mode word while it shows the text journal (its own keys, no pick
// lists), and the message printed before and after a ticket printed from it.
inline constexpr u16 CRT_TEXT_JOURNAL = 9;

// The journal browser of a text journal (called by DisplayEJournal, which opens it with the
// cursor keys in lock R and M outside a sale): the journal's lines one a row in the window,
// the newest at the bottom, an end line filled with '+'. 26 a page up, 21 and 22 the cursor a
// line up and down (the lines move at the window's edge), 28 and 273 print the ticket under
// the cursor on the receipt between two lines of message 33 (refused with error 1 under
// option 118, needs the manager under option 306), any other key a page down; with an entry
// the window starts at the first ticket whose receipt number is at least the entry (an entry
// that is no number is error 1). An empty journal takes no key. 1 when it took the key.
int TextJournal(u16 key);
// Closes the text journal's window (nothing when it does not show).
void CloseTextJournal();
// A binary ticket read back into the transaction buffer that holds the record of a
// correction of the next-sale type (a sale cancelled whole): that correction becomes the one
// in force (WM_ActiveCorr), as it was when the ticket was sold.
void CheckCancel();

// A line of the journal report for the PC link: report record 101 with the next running
// line number (WM_RepRecord) and the text. Nothing outside a report asked remotely.
void SendEJournalLine(const char* text);

// The date of a ticket's date record (94) as "DD.MM.YYYY" and its time as "hh:mm" (room for
// 16 bytes each).
void TicketDateText(const u8* date_record, char* date, char* time);

// The base code of the file that record code `code` belongs to (10000 a PLU, 5000 a
// department, ... 260 a tax; the report record 1700 and the records 67, 68, 294-296 stand
// for themselves); 0 for the other records.
u16 GetFType(u16 code);
// Compares n bytes: -1, 0 or 1 as `a` sorts before, with or behind `b`.
int EJCompare(const u8* a, const u8* b, int n);
