// Names of the system options 1-1024 (one bit each, read through Option(n) in memory.h).
//
// Option n is bit (n - 1) mod 8 of option byte (n - 1) div 8; option bytes 0-63 lie at
// AM 2290-2353 (options 1-512), bytes 64-127 at AM 4684-4747 (options 513-1024). Each name
// below gives its AM byte and bit and a few words of meaning; an option that two subjects
// use for two things has one name and a comment naming both uses. Keep the list sorted by
// number; a module never defines an option number of its own.
#pragma once

#include "app/core/memory.h"

// The AM byte and bit of option n, for the comments' check.
constexpr u32 OptionAmByte(int n) {
  return n <= 512 ? 2290 + static_cast<u32>(n - 1) / 8 : 4684 + static_cast<u32>(n - 513) / 8;
}
constexpr int OptionBit(int n) {
  return (n - 1) % 8;
}

inline constexpr int OPT_KEY_TONE = 1;  // AM 2290.0: a tone sounds with each key
// AM 2290.1: "." marks decimals and "," groups thousands (else the other way)
inline constexpr int OPT_DECIMAL_POINT = 2;
// AM 2290.2: times print with a 12-hour clock and AM/PM
inline constexpr int OPT_12_HOUR_CLOCK = 3;
// AM 2290.3: the clerk signs off (clerk 0) when the key is removed or the sale ends; no clerk 1 at
// start-up; the clerk's own key outside a sale signs the clerk off
inline constexpr int OPT_CLERK_SIGN_OFF = 4;
// AM 2290.4: a clerk may change within a sale; with it (or 246) the clerk prints at the total and
// not on a kind-1 number line
inline constexpr int OPT_CLERK_CHANGE_IN_SALE = 5;
// AM 2290.5: the sale is closed when the clerk key is removed or changed
inline constexpr int OPT_CLOSE_ON_CLERK_KEY = 6;
// AM 2290.6: the receipt on/off key needs room in the electronic journal; a full journal
// stops (the newest slot is written again) instead of dropping its oldest tickets, and its
// fill is checked before sales
inline constexpr int OPT_RECEIPT_KEY_JOURNAL = 7;
// AM 2290.7: the end-only journal report (user report 102) is refused
inline constexpr int OPT_NO_JOURNAL_END_REPORT = 8;
// AM 2291.0: the total also prints converted into currency 1 (options 10-16, AM 2291.1-7:
// currencies 2-8)
inline constexpr int OPT_CURRENCY_TOTAL_1 = 9;
// AM 2292.0: the salesperson is cleared after a sale (and not set to 1 at start-up); the
// salesperson's own key outside a sale clears it
inline constexpr int OPT_SALPER_CLEAR = 17;
// AM 2292.1: a salesperson may change within a sale; with it the salesperson prints at the total
// and not on a kind-1 number line
inline constexpr int OPT_SALPER_CHANGE_IN_SALE = 18;
// AM 2292.2: after a sale (and at a clerk's sign-off) the salesperson of P174 (else 1) becomes
// current
inline constexpr int OPT_SALPER_DEFAULT = 19;
// AM 2292.3: the transaction buffer is not consolidated when the sale ends
inline constexpr int OPT_NO_MERGE_AT_END = 20;
// AM 2292.4: an item prints on two lines, the first with its unit price
inline constexpr int OPT_UNIT_PRICE_LINE = 21;
// AM 2292.5: system reports leave out the electronic journal
inline constexpr int OPT_REPORT_NO_EJOURNAL = 22;
// AM 2292.6: system reports leave out the journal
inline constexpr int OPT_REPORT_NO_JOURNAL = 23;
// AM 2292.7: system reports leave out the receipt
inline constexpr int OPT_REPORT_NO_RECEIPT = 24;
// AM 2293.0: system reports leave out the slip
inline constexpr int OPT_REPORT_NO_SLIP = 25;
// AM 2293.1: system reports force the slip
inline constexpr int OPT_REPORT_FORCE_SLIP = 26;
// AM 2293.2: system reports leave out the external printer
inline constexpr int OPT_REPORT_NO_EXTERNAL = 27;
// AM 2293.3: the easy-programming key opens only the list of entry 9100
inline constexpr int OPT_NO_EASY_PROGRAMMING = 28;
// AM 2293.4: the price level returns to P106 after each item (and after the sale, and when the
// clerk signs off)
inline constexpr int OPT_LEVEL_RETURNS = 29;
// AM 2293.5: the price level returns to P106 after the sale (and when the clerk signs off)
inline constexpr int OPT_LEVEL_RESET = 30;
// AM 2293.6: items need an open guest check; number 0 is a direct sale
inline constexpr int OPT_BALANCE_FIRST = 31;
// AM 2293.7: with option 31, guest-check number 0 starts a direct sale
inline constexpr int OPT_DIRECT_SALE = 32;
// AM 2294.0: a guest check prints its items all at once, not department group by group
inline constexpr int OPT_ITEMS_AT_ONCE = 33;
// AM 2294.1: guest checks belong to the clerk who opened them
inline constexpr int OPT_CHECK_CLERKS = 34;
// AM 2294.2: a tender pays a guest check whose bill was not marked first
inline constexpr int OPT_PAY_UNBILLED_CHECK = 35;
// AM 2294.3: an idle clerk is signed off outside a sale (after P8 x 10 seconds without input);
// a guest check's bill marked in a sale is refused at the service (error 30)
inline constexpr int OPT_IDLE_SIGN_OFF = 36;
// AM 2294.5: a number before a numbered PLU key or a scan is refused (error 1), not taken as a
// quantity; the idle clerk is signed off during a sale too
inline constexpr int OPT_NO_ENTERED_QUANTITY = 38;
// AM 2294.6: the item count is left out of the total lines
inline constexpr int OPT_NO_ITEM_COUNT = 39;
// AM 2294.7: a drawer opens only when the signed-on clerk's status allows it (bits 0-1)
inline constexpr int OPT_CLERK_DRAWERS = 40;
// AM 2298.5: a PLU of price 0 takes the number entered before its key as its price (the same
// bit is ticket flag 8 of kitchen printer 6)
inline constexpr int OPT_PLU_ENTERED_PRICE = 70;
// AM 2299.0: a guest check's header shows its balance on the operator display
inline constexpr int OPT_CHECK_INFO_LINE = 73;
// AM 2299.1: a kitchen item's quantity and "x" take a line of their own (only when not 1)
inline constexpr int OPT_KP_QTY_LINE = 74;
// AM 2299.2: slip lines print without double height; the keyboard level resets after a sale and
// when the clerk signs off
inline constexpr int OPT_SLIP_NO_DOUBLE_HEIGHT = 75;
// AM 2299.3: while a slip prints the receipt is dropped; the keyboard level resets after a sale
// and when the clerk signs off
inline constexpr int OPT_SLIP_DROPS_RECEIPT = 76;
inline constexpr int OPT_MONTH_FIRST = 77;  // AM 2299.4: dates show the month before the day
inline constexpr int OPT_SCAN_CHECK_DIGIT =
    78;  // AM 2299.5: every scanned code's check digit is verified
// AM 2299.6: an unknown code entered before PLU key 10000 creates the PLU with the operator's
// data
inline constexpr int OPT_CREATE_PLU_AT_SALE = 79;
// AM 2299.7: a PLU created with the operator's data asks for its caption as well
inline constexpr int OPT_PLU_CAPTION = 80;
// AM 2300.0: an in-store price code beginning with 2 whose article is unknown sells on
// department 1
inline constexpr int OPT_INSTORE_DEPT_1 = 81;
// AM 2300.1: an in-store price code of the 99, 98 and P88 families whose article is unknown
// sells on department 2
inline constexpr int OPT_INSTORE_DEPT_2 = 82;
// AM 2300.4: clerks sign on with iButton keys instead of the clerk key lock
inline constexpr int OPT_IBUTTON = 85;
// AM 2300.5: iButton keys as with option 85; the clerk stays signed on when the key is removed
inline constexpr int OPT_IBUTTON_STAYS = 86;
// AM 2300.6: a tender prints the amount offered and, while an amount is still due, "Short"
inline constexpr int OPT_TENDER_SHORT = 87;
// AM 2300.7: the customer display shows no item text, only quantity and amount; the idle
// display puts the date on the board's graphic display even with option 229
inline constexpr int OPT_NO_CUSTOMER_TEXT = 88;
// AM 2301.0: a ticket copy's heading carries its copy number
inline constexpr int OPT_COPY_NUMBER = 89;
// AM 2301.1: the PLU number line prints before a PLU on every printer
inline constexpr int OPT_PLU_NUMBER = 90;
inline constexpr int OPT_KP_PLU_NUMBER =
    91;  // AM 2301.2: the PLU number line before a kitchen item
// AM 2301.3: with option 412, the guest-check lists take a typed number (P157-P159); the idle
// table map is redrawn each second while it shows; a clerk change closes a guest check
// instead of parking it
inline constexpr int OPT_CHECK_LIST_ENTRY = 92;
// AM 2301.4: PLU changes are sent to and taken from the other registers of the network
inline constexpr int OPT_NET_PLU = 93;
// AM 2301.5: ticket copies go to the receipt, not the slip
inline constexpr int OPT_COPY_ON_RECEIPT = 94;
// AM 2301.6: the price key without an entry is a price inquiry
inline constexpr int OPT_PRICE_INQUIRY = 95;
// AM 2301.7: a running sale may be put on a guest check
inline constexpr int OPT_SALE_TO_CHECK = 96;
// AM 2302.0: department keys get no key-shift offset (P90)
inline constexpr int OPT_NO_KEY_SHIFT = 97;
// AM 2302.1: PLU keys get no key-shift offset (P90)
inline constexpr int OPT_NO_PLU_KEY_SHIFT = 98;
inline constexpr int OPT_PROFORMA_SLIP = 99;  // AM 2302.2: an invoice ticket prints on the slip
inline constexpr int OPT_ALT_CUT = 100;       // AM 2302.3: the printers use their other cut command
// AM 2302.4: no header logo, and no cut after the logo at start-up
inline constexpr int OPT_NO_HEADER_LOGO = 101;
inline constexpr int OPT_NO_TRAILER_LOGO = 102;  // AM 2302.5: no trailer logo
inline constexpr int OPT_IDLE_NO_PICTURE = 103;  // AM 2302.6: no picture in the idle display
inline constexpr int OPT_MASK_FIVE = 104;        // AM 2302.7: entered amounts must end in 0 or 5
// AM 2303.0: cash rounding of the sale subtotal and foreign-currency amounts
inline constexpr int OPT_ROUND_SUBTOTAL = 105;
// AM 2303.1: cash rounding of item, tax and all other amounts
inline constexpr int OPT_ROUND_ALL = 106;
// AM 2303.2: a guest check adds its sale to its first total only
inline constexpr int OPT_BAL_FIRST_TOTAL = 107;
// AM 2303.3: X reports print their records also on the electronic journal
inline constexpr int OPT_X_REPORT_EJOURNAL = 108;
// AM 2303.4: Z and C reports print their records also on the electronic journal
inline constexpr int OPT_Z_REPORT_EJOURNAL = 109;
// AM 2303.5: user reports count and show their own X and Z counters instead of the register's
inline constexpr int OPT_USER_REPORT_COUNTERS = 110;
// AM 2303.6: receipt and order numbers print with 4 digits (else 6)
inline constexpr int OPT_NUMBER_4_DIGITS = 111;
// AM 2303.7: registers of a network share their clerks: a clerk's parked sale is fetched from
// the register that holds it, and a clerk change closes a guest check instead of parking it
inline constexpr int OPT_FLOATING_CLERKS = 112;
// AM 2304.0: the simplified touch screen; programming mode opens only in lock P
inline constexpr int OPT_SIMPLE_SCREEN = 113;
// AM 2304.2: the receipt-number line has no receipt number
inline constexpr int OPT_NO_NUMBER = 115;
inline constexpr int OPT_NO_TIME = 116;  // AM 2304.3: the date line has no time
// AM 2304.4: a clerk's secret code is keyed before the clerk key
inline constexpr int OPT_MASK_WITHOUT_CLERK = 117;
// AM 2304.5: no further copy of a ticket once one was printed
inline constexpr int OPT_ONE_TICKET_COPY = 118;
// AM 2304.6: the displays show the repeat count of an item
inline constexpr int OPT_REPEAT_LINE = 119;
// AM 2305.0: an item prints on two lines, the first with its tax rate
inline constexpr int OPT_TAX_RATE_LINE = 121;
// AM 2305.1: the keyboard-level keys need the manager
inline constexpr int OPT_LEVEL_KEY_MANAGER = 122;
// AM 2305.2: the keyboard level returns after each item
inline constexpr int OPT_KEYBOARD_RETURNS = 123;
// AM 2305.3: the keyboard level returns after the sale
inline constexpr int OPT_KEYBOARD_RESET = 124;
// AM 2305.4: an X report asked remotely prints
inline constexpr int OPT_REMOTE_X_PRINTS = 125;
// AM 2305.5: a Z or C report asked remotely prints
inline constexpr int OPT_REMOTE_Z_PRINTS = 126;
// AM 2305.6: kitchen discount lines print no amount
inline constexpr int OPT_KP_DISC_NO_AMOUNT = 127;
inline constexpr int OPT_KP_NO_NUMBER = 128;  // AM 2305.7: kitchen tickets print no receipt number
inline constexpr int OPT_KP_NO_TIME = 129;    // AM 2306.0: the kitchen date line has no time
// AM 2306.1: a guest check past state 1 is worked as a split one: posted from the first item,
// itemizers from the check
inline constexpr int OPT_CHECK_AS_SPLIT = 130;
// AM 2306.2: with option 471, subtotal discounts share one pool
inline constexpr int OPT_DISC_SUBTOTAL_POOL = 131;
// AM 2306.3: date zones are taken before time zones
inline constexpr int OPT_ZONE_DATE_FIRST = 132;
inline constexpr int OPT_WEIGHT_POUNDS = 133;  // AM 2306.4: weights print in "lb"
inline constexpr int OPT_KEEP_REPEAT = 135;  // AM 2306.6: an entered price keeps the repeat counter
// AM 2306.7: the displays get no code-page command; characters are converted here
inline constexpr int OPT_NO_TABLE_CMD = 136;
// AM 2307.0: only the last line of a sale may be voided (a discount line also while only
// lines below code 117 follow it)
inline constexpr int OPT_VOID_LAST_LINE = 137;
// AM 2307.1: a refund comes before any item of the sale and before its tender (error 8)
inline constexpr int OPT_REFUND_FIRST = 138;
// AM 2307.2: a sale is tendered only after the subtotal key (error 53); the first tender that
// closes a sale for a clerk change is marked for the tender
inline constexpr int OPT_CLOSING_KEY_MARKED = 139;
// AM 2307.3: the subtotal is stored in the sale and printed on its printers
inline constexpr int OPT_SUBTOTAL_RECORD = 140;
// AM 2307.4: a quantity with decimals counts as one unit
inline constexpr int OPT_COUNT_UNITS = 141;
// AM 2307.5: a full invoice store starts again at its first record
inline constexpr int OPT_INVOICE_WRAP = 142;
inline constexpr int OPT_COPY_1 = 143;  // AM 2307.6: one more copy of a split bill or ticket
inline constexpr int OPT_COPY_2 = 144;  // AM 2307.7: two more copies of a split bill or ticket
// AM 2308.0: the tax summary ends with a "NET Sales" line
inline constexpr int OPT_NET_SALES_LINE = 145;
// AM 2308.1: tables keep their items in order (only items up to code 900 merge; no split of single
// items)
inline constexpr int OPT_TABLE_KEEP_ORDER = 146;
// AM 2308.2: rooms keep their items in order, as option 146 for tables
inline constexpr int OPT_ROOM_KEEP_ORDER = 147;
// AM 2308.3: accounts keep their items in order, as option 146 for tables
inline constexpr int OPT_ACCOUNT_KEEP_ORDER = 148;
// AM 2308.4: a transaction is validated once (a second validation key is refused)
inline constexpr int OPT_ONE_VALIDATION = 149;
// AM 2308.5: a guest check prints its itemizers again in their second form
inline constexpr int OPT_TAX_ON_CHECK = 150;
// AM 2308.6: tickets of kinds other than 0 take no receipt number
inline constexpr int OPT_NO_NUMBER_NONZERO_KIND = 151;
// AM 2308.7: lock M does not stand in for the manager
inline constexpr int OPT_MANAGER_NOT_IN_M = 152;
// AM 2309.0: the proforma key needs the manager
inline constexpr int OPT_PROFORMA_MANAGER = 153;
// AM 2309.1: the new-price key needs the manager
inline constexpr int OPT_NEW_PRICE_MANAGER = 154;
// AM 2309.2: the tax shift holds for one item only; the tax shift is cleared when the clerk
// signs off
inline constexpr int OPT_TAX_MASK_ONCE = 155;
// AM 2309.3: the tax shift is cleared after the sale (and when the clerk signs off)
inline constexpr int OPT_TAXSHIFT_RESET = 156;
// AM 2309.4: a kitchen printer of another register is asked for its paper before a ticket
inline constexpr int OPT_NET_PAPER_CHECK = 157;
// AM 2309.5: the tax shift belongs to the sale, not the item: the tax is worked with it and an
// exempt tax prints as 0
inline constexpr int OPT_SALE_TAX_SHIFT = 158;
inline constexpr int OPT_COVERS_FIRST = 159;  // AM 2309.6: tables need their covers before items
// AM 2309.7: a guest check continues its slip page; subtotals and the ticket info skip the slip
inline constexpr int OPT_CHECK_SLIP = 160;
inline constexpr int OPT_END_NO_SLIP = 161;  // AM 2310.0: the ticket end does not print on the slip
// AM 2310.1: a guest check is closed without printing; its subtotal starts no printer
inline constexpr int OPT_CLOSE_QUIET = 162;
inline constexpr int OPT_NO_NRGT_PLUS = 163;  // AM 2310.2: no "(+)" line in the grand-total report
// AM 2310.3: no extra copies for tickets of kind 3 and above
inline constexpr int OPT_NO_COPIES_LATE_KINDS = 164;
inline constexpr int OPT_INVOICE_FORM_1 = 165;  // AM 2310.4: invoice tickets print invoice form 1
inline constexpr int OPT_INVOICE_FORM_2 = 166;  // AM 2310.5: invoice tickets print invoice form 2
// AM 2310.6: weight lines print "X" in place of the at sign
inline constexpr int OPT_WEIGHT_TIMES = 167;
// AM 2310.7: CLEAR outside a sale clears the customer display; so does a clerk's sign-on; the
// idle display empties the screen text window's store
inline constexpr int OPT_CLEAR_CUSTOMER = 168;
// AM 2311.0: the repeat keeps the price level; the soft-lock key is refused after an item in a sale
inline constexpr int OPT_KEEP_REPEAT_LEVEL = 169;
// AM 2311.1: a key's attribute becomes its code outside a sale; a number is needed before a sale; a
// scan may run the last drawer
inline constexpr int OPT_ATTRIBUTE_AS_CODE = 170;
inline constexpr int OPT_TAX_PER_SALPER = 171;  // AM 2311.2: taxes post per salesperson (by tender)
inline constexpr int OPT_NO_GROUPING = 172;  // AM 2311.3: amounts print without thousands grouping
inline constexpr int OPT_KP_DRAWER_1 = 173;  // AM 2311.4: a kitchen ticket ends with drawer pulse 1
// AM 2311.5: the article report shows each PLU's stock quantity
inline constexpr int OPT_REPORT_STOCK = 174;
// AM 2311.6: a report asked remotely also goes to the journal and the electronic journal
inline constexpr int OPT_REMOTE_REPORT_JOURNAL = 175;
// AM 2311.7: scanned codes of 16 and 23 characters are two PLU codes (the last 7 the second)
inline constexpr int OPT_SPLIT_SCAN_CODES = 176;
// AM 2312.0: the tax on the total leaves out the sales of the exempt tax
inline constexpr int OPT_TAX_NON_TAXABLE_OUT = 177;
// AM 2312.1: a second multiply factor divides the quantity (a unit-price quantity)
inline constexpr int OPT_FACTOR_DIVIDES = 178;
inline constexpr int OPT_FOUR_TAXES = 179;  // AM 2312.2: only taxes 1-4 are worked
// AM 2312.4: the receipt counter counts at the ticket end
inline constexpr int OPT_COUNT_AT_END = 181;
// AM 2312.5: reports print no lines of repeated characters
inline constexpr int OPT_REPORT_NO_CHAR_LINES = 182;
// AM 2312.6: an opened drawer is also kicked through the receipt printer
inline constexpr int OPT_DRAWER_KICK = 183;
// AM 2312.7: invoice and training tickets book the PLU stock too
inline constexpr int OPT_INVOICE_STOCK = 184;
inline constexpr int OPT_SWAP_R_X = 185;  // AM 2313.0: lock positions R and X are swapped
// AM 2313.1: with option 34, only tables belong to their clerk
inline constexpr int OPT_CHECK_CLERKS_TABLES = 186;
// AM 2313.2: a PLU whose department has high-amount byte 0 refuses an entered price
inline constexpr int OPT_NO_PRICE_WITHOUT_HALO = 187;
// AM 2313.3: lock L clears the work memory at start-up
inline constexpr int OPT_CLEAR_IN_LOCK_L = 188;
// AM 2313.4: a manager clerk (or lock M) signs other clerks on without their secret code
inline constexpr int OPT_MANAGER_SIGNS_ON = 189;
// AM 2313.5: balance networking sends only the records the kind keeps
inline constexpr int OPT_NET_KEPT_RECORDS = 190;
// AM 2313.6: the customer display has 16 columns (else 20); characters go as they are; the
// idle display shows the date there without the weekday
inline constexpr int OPT_CUST_16 = 191;
// AM 2313.7: PLU stock field 2 holds units per sale unit (3 decimals), not the stock value
inline constexpr int OPT_STOCK_UNITS = 192;
inline constexpr int OPT_SCREEN_TYPE = 193;  // AM 2314.0: the register screen is left-handed
// AM 2314.1: menus in one column; menu entries keep their blanks
inline constexpr int OPT_MENU_ONE_COLUMN = 194;
// AM 2314.2: pick lists are pop-up menus; with option 461, menu captions toggle; a guest check
// clears the screen
inline constexpr int OPT_MENU_CAPTION_A = 195;
inline constexpr int OPT_HIDE_CURSOR = 196;  // AM 2314.3: the screen shows no mouse cursor
// AM 2314.4: a WLU or modifier pop-up menu stays open over the keys that follow
inline constexpr int OPT_MENU_KEYS = 197;
// AM 2314.5: entries of a menu of two or more columns are written small (font 0, else 2)
inline constexpr int OPT_MENU_SMALL_TEXT = 198;
// AM 2314.6: the screen's receipt button runs the receipt on/off key
inline constexpr int OPT_RECEIPT_BUTTON = 199;
// AM 2314.7: an entered amount with decimals is rounded
inline constexpr int OPT_ROUND_DECIMALS = 200;
// AM 2315.0: the grand-total report has a net line of tax 1
inline constexpr int OPT_REPORT_NET_TAX1 = 201;
// AM 2315.1: the PLU reports name each PLU's department
inline constexpr int OPT_REPORT_PLU_DEPT = 202;
// AM 2315.2: a PLU report sent to the PC link gives the PLU's department number
inline constexpr int OPT_REPORT_PLU_DEPT_NUMBER = 203;
// AM 2315.3: an in-store code that is its article's whole code has its value digits read as
// zeros
inline constexpr int OPT_INSTORE_VALUE_ZEROS = 204;
// AM 2315.4: a PLU's department link above the count becomes 99 (else the count)
inline constexpr int OPT_PLU_DEPT_99 = 205;
// AM 2315.5: a whole-number entry is shown as an amount
inline constexpr int OPT_AMOUNT_ENTRY = 206;
// AM 2315.6: no unit price on an item line of quantity 1
inline constexpr int OPT_NO_UNIT_PRICE_FOR_ONE = 207;
// AM 2315.7: the journal prints only while its ticket flag is set
inline constexpr int OPT_JOURNAL_ON_CHECK = 208;
// AM 2316.0: table numbers carry one sub-digit (12.3; record = number - 9)
inline constexpr int OPT_TABLE_SUBNUMBER = 209;
// AM 2316.1: the screen's clerk button runs the clerk key (or the salesperson key)
inline constexpr int OPT_CLERK_BUTTON = 210;
// AM 2316.2: an X report may run inside a sale
inline constexpr int OPT_X_IN_SALE = 211;
// AM 2316.3: PC-link commands are logged in the journal
inline constexpr int OPT_COMMAND_LOG = 212;
// AM 2316.4: a tender with an amount outside a sale does not pay the last ticket's total
inline constexpr int OPT_NO_TENDER_AFTER_SALE = 213;
// AM 2316.5: the cash declaration is made in advance by the drawer key; the Z of a declaring
// report only checks that the clerk who declared runs it
inline constexpr int OPT_DECLARE_IN_ADVANCE = 214;
// AM 2316.7: the change prints without its minus sign
inline constexpr int OPT_CHANGE_UNSIGNED = 216;
// AM 2317.0: a key shift adds P90 to the number or code entered before PLU key 10000
inline constexpr int OPT_ENTRY_KEY_SHIFT = 217;
inline constexpr int OPT_ROUND_TAX = 218;  // AM 2317.1: cash rounding of tax amounts
// AM 2317.2: a PLU's link names a modifier (whose name names the PLU), not a PLU
inline constexpr int OPT_LINK_BY_MODIFIER = 219;
// AM 2317.3: tickets of kinds 2, 6 and 8 without items take no number
inline constexpr int OPT_NO_ITEM_NUMBER = 220;
// AM 2317.4: a soft mode lock instead of the lock switch
inline constexpr int OPT_SOFT_MODE_LOCK = 221;
// Option 222 turns on the grand-total rules: the cash-rounding difference and negative sales go
// to the non-resettable grand totals, refunds are limited, the grand-total report numbers its
// lines 1-3, the total line prints in single height, a guest check in report state sums its
// corrections, and the receipt brings the journal along (with option 230 the printers are
// required).
inline constexpr int OPT_GRAND_TOTAL_RULES = 222;  // AM 2317.5: grand-total rules
// (222 also cash-rounds each taxable amount before its tax is worked out)
// AM 2317.6: items print as a weight line and an amount; the receipt has no quantity column
inline constexpr int OPT_WEIGHT_STYLE = 223;
// AM 2317.7: the guest-check line of a kitchen ticket stands at its foot
inline constexpr int OPT_KP_CHECK_AT_FOOT = 224;
inline constexpr int OPT_KP_ITEM_NUMBERS = 225;  // AM 2318.0: kitchen items are numbered
// AM 2318.1: no kitchen tickets while no guest check is open
inline constexpr int OPT_KP_ONLY_CHECKS = 226;
// AM 2318.2: kitchen printers print in two colours (reverse print)
inline constexpr int OPT_KP_TWO_COLOURS = 227;
// AM 2318.3: report headings print without double width and height
inline constexpr int OPT_REPORT_SINGLE_SIZE = 228;
// AM 2318.4: double-byte (GB2312) text: 16-row lines, characters above 160 unchanged; fewer
// rows in the screen text window; the idle display shows only the time on the board's
// graphic display (unless option 88)
inline constexpr int OPT_DOUBLE_BYTE = 229;
// AM 2318.5: the receipt header also goes to the electronic journal; with 222 the printers are
// required
inline constexpr int OPT_PRINTERS_REQUIRED = 230;
// AM 2318.6: tax marks print as letters; a tax shift by price level puts the level into the items
inline constexpr int OPT_TAX_LETTERS = 231;
// AM 2318.7: pop-up menus begin one key row lower
inline constexpr int OPT_MENU_ROW_DOWN = 232;
// AM 2319.0: pop-up menus begin two key rows lower
inline constexpr int OPT_MENU_2ROWS_DOWN = 233;
// AM 2319.1: guest checks are chosen by their number
inline constexpr int OPT_CHECKS_BY_NUMBER = 234;
// AM 2319.2: a PLU downloaded over the PC link keeps its stored stock quantity
inline constexpr int OPT_KEEP_DOWNLOADED_STOCK = 235;
inline constexpr int OPT_CLERK_SIGN_ON = 236;  // AM 2319.3: no clerk is signed on at start-up
// AM 2319.4: the mode returns to R when the clerk key is removed
inline constexpr int OPT_LOCK_R_WITHOUT_CLERK = 237;
// AM 2319.5: a sale may start with a drawer open; no drawer alarm
inline constexpr int OPT_OPEN_DRAWER_OK = 238;
// AM 2319.6: a training clerk's tickets still go to the journals
inline constexpr int OPT_TRAINING_JOURNAL = 239;
// AM 2319.7: taking over another clerk's guest check asks for a confirmation
inline constexpr int OPT_CONFIRM_TAKE_OVER = 240;
// AM 2320.0: a guest-check list line shows the check's own name line
inline constexpr int OPT_CHECK_OWN_NAME = 241;
// AM 2320.1: moving a recalled sale to another guest check needs the manager
inline constexpr int OPT_RECALL_MOVE_MANAGER = 242;
// AM 2320.2: a validation prints a cheque on the slip printer
inline constexpr int OPT_VALIDATE_CHEQUE = 243;
// AM 2320.3: no report runs in lock P, and the report list is empty there
inline constexpr int OPT_NO_REPORT_IN_P = 244;
// AM 2320.4: "*" marks a taxed item; a tax shift by price level puts the level into the items
inline constexpr int OPT_TAX_STAR = 245;
// AM 2320.5: a clerk cannot change within a sale; the clerk prints at the total and not on a kind-1
// number line
inline constexpr int OPT_CLERK_FIXED_IN_SALE = 246;
// AM 2320.6: a PLU posts no total to its linked department
inline constexpr int OPT_PLU_NO_DEPT = 247;
// AM 2320.7: the PLU number line goes to the electronic journal only
inline constexpr int OPT_PLU_NUMBER_EJ = 248;
// AM 2321.0: a code of more than 6 digits entered before PLU key 10000 needs its check digit
inline constexpr int OPT_PLU_CHECK_DIGIT = 249;
// AM 2321.1: a correction re-posts the items of a guest check; the PLU stock is not booked
// while correction 100 is in progress
inline constexpr int OPT_REPOST_ITEMS = 250;
// AM 2321.3: a paid seat is kept as paid with its total instead of cleared
inline constexpr int OPT_SEAT_PAID_KEPT = 252;
// AM 2321.4: a void in an open guest check goes through the check's order records
inline constexpr int OPT_CHECK_ORDER_VOID = 253;
inline constexpr int OPT_KP_READY_TIME = 254;  // AM 2321.5: kitchen tickets print the ready time
// AM 2321.6: every code of barcode scanner 2 is a guest-check code
inline constexpr int OPT_SCANNER_2_GUEST = 255;
// AM 2321.7: a PLU's list line ends in its price
inline constexpr int OPT_PLU_CAPTION_PRICE = 256;
// AM 2322.0: the subtotal key consolidates the transaction buffer
inline constexpr int OPT_SUBTOTAL_MERGES = 257;
// AM 2322.1: a rounding tender spreads its rounding difference over the taxable amounts
inline constexpr int OPT_TAX_ROUND_SPREAD = 258;
// AM 2322.3: right-to-left (Arabic) printing and display
inline constexpr int OPT_RIGHT_TO_LEFT = 260;
// AM 2322.6: the printer's power setting is sent to the board
inline constexpr int OPT_PRINTER_POWER = 263;
// AM 2322.7: the number line starts with "OR"; the official message; a negative sale or time-in
// ticket ends as kind 9; marked special itemizers take the net; the Z prints the receipt range
// and grand totals (PhilCounters)
inline constexpr int OPT_OR_RECEIPT = 264;
// AM 2323.0: a counter never ends in 999999; "Reset Receipt #" line in Z
inline constexpr int OPT_SKIP_999999 = 265;
// AM 2323.1: the receipt number and the grand totals may not be reset
inline constexpr int OPT_NO_COUNTER_RESET = 266;
// AM 2323.2: the clerk signed on takes the guest check (opening, and after payment)
inline constexpr int OPT_PAID_CHECK_CLERK = 267;
// AM 2323.3: with option 74 the kitchen quantity line prints also for a quantity of 1
inline constexpr int OPT_KP_QTY_ALWAYS = 268;
// AM 2323.4: the kitchen "Total" line also counts the quantities
inline constexpr int OPT_KP_TOTAL_QTY = 269;
inline constexpr int OPT_PROMO_COUNTERS = 270;  // AM 2323.5: promotions also run on a guest check
inline constexpr int OPT_FORM_FEED = 272;       // AM 2323.7: a form feed after the cut
// AM 2324.0: sales also post to the salesperson breakdown only
inline constexpr int OPT_SALESPERSON_ONLY = 273;
// AM 2324.1: the slip trailer prints on the receipt
inline constexpr int OPT_SLIP_TRAILER_ON_RECEIPT = 274;
inline constexpr int OPT_NO_ROUNDING_LINE = 275;  // AM 2324.2: no "++Rounding" line
// AM 2324.3: large order-list lines (half the rows); the subtotal box grows
inline constexpr int OPT_LARGE_LINES = 276;
// AM 2324.4: logos come from picture files; the table maps show their pictures
inline constexpr int OPT_PICTURE_LOGOS = 277;
inline constexpr int OPT_LINE_END_0 = 278;  // AM 2324.5: a customer-display line ends with a 0 byte
// AM 2324.6: a Z report needs every table closed
inline constexpr int OPT_Z_TABLES_CLOSED = 279;
// AM 2325.0: PC-link text records travel in blocks of lines; a held sale keeps out of the
// hold area's last 514 bytes, which hold the block
inline constexpr int OPT_BLOCK_MODE = 281;
// AM 2325.1: a ticket copy asked with an entry is allowed, and marked
inline constexpr int OPT_MARKED_COPY = 282;
// AM 2325.2: printer types 8 and 28 print right-aligned
inline constexpr int OPT_RIGHT_ALIGN = 283;
// AM 2325.3: a ticket of a kind other than 0 gets receipt number 0; the end record of a
// report asked by the PC link leaves its receipt counter empty
inline constexpr int OPT_END_NUMBER_0 = 284;
// AM 2325.4: a ticket's info block has no time; nor has the end record of a report asked by
// the PC link
inline constexpr int OPT_END_NO_TIME = 285;
inline constexpr int OPT_TARE_ANY_ITEM = 286;  // AM 2325.5: a tare may be chosen for any item
// AM 2325.6: a journal report that clears, asked by the PC link, drops each ticket once sent
inline constexpr int OPT_JOURNAL_CLEAR_EACH = 287;
// AM 2325.7: the ticket code adds the total's quantity
inline constexpr int OPT_CODE_WITH_QTY = 288;
inline constexpr int OPT_ON_SCREEN_KEYBOARD = 289;  // AM 2326.0: the pop-up on-screen keyboard
// AM 2326.1: pop-up menus in 3 columns
inline constexpr int OPT_MENU_3_COLUMNS = 290;
// AM 2326.2: pop-up menus in 4 columns
inline constexpr int OPT_MENU_4_COLUMNS = 291;
// AM 2326.3: pop-up menus in 5 columns
inline constexpr int OPT_MENU_5_COLUMNS = 292;
inline constexpr int OPT_MENU_BY_ROWS = 293;  // AM 2326.4: menu entries run row by row
// AM 2326.5: a handheld takes the register over by parking the open sale (the hold key is
// then refused, and a parked sale keeps its guest-check printers)
inline constexpr int OPT_HANDHELD_PARKS = 294;
// AM 2326.6: a sale tendered with nothing due leaves the drawer shut
inline constexpr int OPT_ZERO_SALE_NO_DRAWER = 295;
// AM 2326.7: the price level follows the weight bands
inline constexpr int OPT_PRICE_BY_WEIGHT = 296;
// AM 2327.0: a finger sliding from a held touch key onto another releases the first
inline constexpr int OPT_SLIDE_RELEASES = 297;
// AM 2327.2: the operator display shows the unit price of a multiplied item
inline constexpr int OPT_UNIT_PRICE = 299;
inline constexpr int OPT_MASK_FIFTY = 300;  // AM 2327.3: tender amounts end in 00 or 50
// AM 2327.4: a PLU report sent to the PC link gives both names of a PLU
inline constexpr int OPT_REPORT_BOTH_NAMES = 301;
// AM 2327.5: clerk time stamps are sent to and taken from the other registers
inline constexpr int OPT_NET_CLERKS = 302;
// AM 2327.6: an item's display line leaves out the electronic journal, which takes the printed line
inline constexpr int OPT_DISPLAY_NO_EJ = 303;
// AM 2328.0: the register letter instead of "#" before the receipt number
inline constexpr int OPT_REGISTER_LETTER = 305;
// AM 2328.1: a ticket copy needs the manager
inline constexpr int OPT_COPY_MANAGER = 306;
inline constexpr int OPT_RIGHT_TO_LEFT_TEXT = 307;  // AM 2328.2: right-to-left text
// AM 2328.3: writing a PLU marks it changed (bit 7 of the descriptor's last byte)
inline constexpr int OPT_PLU_CHANGED_MARK = 308;
inline constexpr int OPT_SLIDE_SHOW = 309;  // AM 2328.4: the idle screen shows a slide show
// AM 2328.5: a discount is split over the taxes by share
inline constexpr int OPT_SPLIT_TAX_SHARES = 310;
// AM 2328.6: every opening of a table asks the network whether it is held
inline constexpr int OPT_NET_HOLD_TABLES = 311;
// AM 2328.7: a price below the PLU's cost price is refused (error 17)
inline constexpr int OPT_NOT_BELOW_COST = 312;
// AM 2329.0: a validation prints on one line of at most 35 + 35 characters
inline constexpr int OPT_VALIDATION_ONE_LINE = 313;
inline constexpr int OPT_SHORT_BUZZER = 314;  // AM 2329.1: short buzzer and key tone
inline constexpr int OPT_ORDER_NUMBER = 316;  // AM 2329.3: the order number is printed
// AM 2329.4: tax marks are the programmable symbols in TM
inline constexpr int OPT_TAX_SYMBOLS = 317;
// Option 319 is the fiscal form: fiscal receipt numbers ("Fact:" and 7 digits) with their range
// check and heading, the short date line without location number, the item's tax on its own
// line and in the tax column (7 places with percentages), and a single-height total line.
// AM 2329.6: fiscal form (and a plain quantity line is padded to three characters); the fiscal
// receipt-number range (program 95, the "NCF" line on the receipt, caption 86 of 11 characters,
// passwords 3 and 4 of program 98)
inline constexpr int OPT_FISCAL_FORM = 319;
// AM 2329.7: the selection is stored at the ticket start; order numbers as read
inline constexpr int OPT_NUMBER_AT_START = 320;
// AM 2330.0: errors, warnings and confirmations show in a message window
inline constexpr int OPT_MESSAGE_WINDOW = 321;
// AM 2330.1: a table's reprint has the short total; new tables are cleaned up
inline constexpr int OPT_SHORT_TABLE_REPRINT = 322;
// AM 2330.2: rooms are created on first use of their number
inline constexpr int OPT_ROOMS_ON_DEMAND = 323;
inline constexpr int OPT_TWO_DIGIT_YEAR = 325;  // AM 2330.4: dates show a two-digit year
// AM 2330.7: a PLU's second name prints as a line of its own
inline constexpr int OPT_SECOND_NAME_LINE = 328;
// AM 2331.0: tables are split into seats (P111 seats per table)
inline constexpr int OPT_SEAT_MODE = 329;
// AM 2331.1: the first ticket copy becomes an invoice (also 486, 497); counter 4 runs to 59999
inline constexpr int OPT_COPY_INVOICE = 330;
// AM 2331.3: the counter lines of user reports leave out the user report's own counter
inline constexpr int OPT_NO_USER_COUNTER = 332;
// AM 2331.4: items skip receipt and slip with a fiscal printer; corrections go to it; its bits come
// from the balance function; tax lines print only on the tickets of guest checks; program 98
// asks for an access code and then shows the register list of program 99; a user report's Z
// that resets the receipt counters also resets counter 4
inline constexpr int OPT_FISCAL_ROUTING = 333;
// AM 2331.7: the time-out ticket prints the time between time in and time out
inline constexpr int OPT_PRINT_DURATION = 336;
// AM 2332.0: the currency symbol shows only while a sale mode is set
inline constexpr int OPT_SYMBOL_IN_SALE_ONLY = 337;
// AM 2332.1: tables post their sales when they are paid (deferred posting)
inline constexpr int OPT_DEFER_TABLES = 338;
// AM 2332.2: rooms post their sales when they are paid
inline constexpr int OPT_DEFER_ROOMS = 339;
// AM 2332.3: accounts post their sales when they are paid
inline constexpr int OPT_DEFER_ACCOUNTS = 340;
// AM 2332.4: clerk keys are cleared in P, X and Z; keys redrawn on a change there and show
// their programming labels
inline constexpr int OPT_CLERK_KEYS_CLEARED = 341;
// AM 2332.5: kitchen tickets name a PLU by its second name (with 343 by both names)
inline constexpr int OPT_KP_SECOND_NAME = 342;
inline constexpr int OPT_KP_BOTH_NAMES = 343;  // AM 2332.6: kitchen tickets print both PLU names
// AM 2332.7: paid rooms are kept with their items for re-opening
inline constexpr int OPT_ROOM_PAID_KEPT = 344;
// AM 2333.0: an account shows its second name line; the screen's information box that of a room
inline constexpr int OPT_ACCOUNT_NAME = 345;
// AM 2333.1: a zero sale needs no tender amount and is not checked against the amount due
inline constexpr int OPT_ZERO_SALE_TENDER = 346;
// AM 2333.2: a guest-check list line ends in the check's amount; a table's box on the table
// map keeps its amount even when the time is shown
inline constexpr int OPT_CHECK_LIST_AMOUNT = 347;
// AM 2333.3: pop-up menus in 6 columns
inline constexpr int OPT_MENU_6_COLUMNS = 348;
// AM 2333.4: pop-up menus in 7 columns
inline constexpr int OPT_MENU_7_COLUMNS = 349;
inline constexpr int OPT_STOCK = 350;  // AM 2333.5: PLUs keep their stock
// AM 2333.7: cash is declared by denominations (program 94 counts them); a declaration line
// shows count x value
inline constexpr int OPT_DENOMINATIONS = 352;
// AM 2334.0: a keyboard level must be chosen before a sale
inline constexpr int OPT_LEVEL_FIRST = 353;
// AM 2334.1: accounts go by name: their list lines show it, no number choice
inline constexpr int OPT_ACCOUNT_NAMES = 354;
// AM 2334.2: no lines of repeated characters; a shorter feed before the cut
inline constexpr int OPT_NO_CHAR_LINES = 355;
// AM 2334.3: the number line is the "FACTURA CONTADO" line; a dummy name line at the ticket start
inline constexpr int OPT_INVOICE_LINE = 356;
// AM 2334.5: a condiment error keeps the key; items are sent one by one, each PLU unit with
// its own condiments
inline constexpr int OPT_CONDIMENT_ERROR_KEEPS_KEY = 358;
// AM 2334.6: no copy of a guest-check ticket that has no invoice link
inline constexpr int OPT_COPY_NEEDS_LINK = 359;
// AM 2335.0: the subtotal shows the cash-rounded total; the first tender cash-rounds the amount
// due and books the rounding
inline constexpr int OPT_SUBTOTAL_ROUNDED = 361;
// AM 2335.1: the price level also sets the day-of-month zone; reports name the day-of-month
// instances by the price levels
inline constexpr int OPT_DAY_ZONE_LEVEL = 362;
// AM 2335.2: the tax summary ends with a "Total Tax" line
inline constexpr int OPT_TOTAL_TAX = 363;
// AM 2335.3: a PLU posts no total to its group; the article report shows units; a weight line
// prints the caption of the PLU's unit
inline constexpr int OPT_PLU_NO_GROUP = 364;
// AM 2335.4: a room prints its name lines up to the first empty one, not the last
inline constexpr int OPT_ROOM_SHORT_NAME = 365;
// AM 2335.5: a salesperson's secret code is keyed before the salesperson key
inline constexpr int OPT_SALPER_CODE_FIRST = 366;
// AM 2335.6: a user report over all clerks or salespersons passes over those without sales in
// period 1
inline constexpr int OPT_SKIP_IDLE_STAFF = 367;
// AM 2335.7: an iButton key of family 6 that belongs to no clerk goes to the board
inline constexpr int OPT_IBUTTON_FAMILY_6 = 368;
inline constexpr int OPT_KP_DRAWER_2 = 369;  // AM 2336.0: a kitchen ticket ends with drawer pulse 2
// AM 2336.1: the net line of a guest check and of a ticket
inline constexpr int OPT_NET_SALES = 370;
// AM 2336.2: a consolidated report goes on without the registers that do not answer
inline constexpr int OPT_CONSOLIDATE_ANSWERING = 371;
// AM 2336.3: mirrored to the handhelds of the OM link in their flag bytes 36 and 38
inline constexpr int OPT_HH_FLAGS_36_38 = 372;
// AM 2336.4: the repeat keeps the price level; PLU 10000 repeats the last PLU
inline constexpr int OPT_KEEP_REPEAT_LEVEL_2 = 373;
// AM 2336.5: a text's length leaves out its trailing blanks
inline constexpr int OPT_LEN_NO_SPACE = 374;
inline constexpr int OPT_VOID_LINES = 376;  // AM 2336.7: voided lines print
// AM 2337.2: a room's name lines go into the ticket when it opens
inline constexpr int OPT_ROOM_NAME_RECORDS = 379;
// AM 2337.4: the subtotal shows the cash-rounded total, as with option 361
inline constexpr int OPT_SUBTOTAL_ROUNDED_2 = 381;
// AM 2337.5: opening both drawers kicks drawer 1 through the receipt printer alone
inline constexpr int OPT_DRAWERS_AS_ONE = 382;
// AM 2337.7: number keys start text entry; a text entry is not a number; menus have a search
// button
inline constexpr int OPT_TEXT_ENTRY_KEYS = 384;
inline constexpr int OPT_DISCOUNT_MARK = 385;  // AM 2338.0: a discounted item is marked " N"
// AM 2338.2: the journal browser shows a user without the manager right only the tickets of
// the signed-on clerk
inline constexpr int OPT_BROWSE_OWN_TICKETS = 387;
// AM 2338.3: a PLU re-index is deferred to the main loop
inline constexpr int OPT_DEFERRED_PLU_INDEX = 388;
// AM 2338.4: a PLU's price inquiry shows its stock quantity
inline constexpr int OPT_INQUIRY_STOCK = 389;
// AM 2338.5: a PLU whose stock falls below its minimum stock shows "Article not on Stock!"
inline constexpr int OPT_MINIMUM_STOCK_WARNING = 390;
// AM 2338.7: invoice tickets of guest checks
inline constexpr int OPT_INVOICE_TICKETS = 392;
// AM 2339.0: a Z report needs every room closed
inline constexpr int OPT_Z_ROOMS_CLOSED = 393;
// AM 2339.1: a Z report needs every account closed
inline constexpr int OPT_Z_ACCOUNTS_CLOSED = 394;
// AM 2339.2: each drawer of the cash declaration needs at least one entry
inline constexpr int OPT_DECLARE_ENTRY_REQUIRED = 395;
// AM 2339.3: every guest-check print is a bill with an invoice number
inline constexpr int OPT_BILL_ALWAYS_INVOICE = 396;
// AM 2339.4: FTP data connections are passive (the register connects to the server's port)
inline constexpr int OPT_FTP_PASSIVE = 397;
// AM 2339.5: each FTP upload listens for its data on the next port (3030, 3031, ...)
inline constexpr int OPT_FTP_PORT_STEP = 398;
// AM 2339.7: Enter and Tab of a USB keyboard report the serial input ready (key 1279)
inline constexpr int OPT_USB_ENTER_INPUT = 400;
// AM 2340.0: the department range of a PLU report takes a PLU's second department
inline constexpr int OPT_RANGE_SECOND_DEPT = 401;
// AM 2340.1: pick lists page through their names letter by letter
inline constexpr int OPT_LETTER_SEARCH = 402;
// AM 2340.2: a per-clerk user report from the keyboard first checks the clerk's open guest checks
inline constexpr int OPT_REPORT_OPEN_CHECKS = 403;
// AM 2340.3: the item's price level returns after each item
inline constexpr int OPT_ITEM_LEVEL_RETURNS = 404;
inline constexpr int OPT_WIDTH_LESS_1 = 405;  // AM 2340.4: printer widths one less
// AM 2340.6: the customer display's other command set; its updates are paced
inline constexpr int OPT_COMMAND_SET = 407;
// AM 2340.7: the overwrite-price key needs the manager
inline constexpr int OPT_OVERWRITE_PRICE_MANAGER = 408;
inline constexpr int OPT_SECOND_NAME = 410;  // AM 2341.1: a PLU prints its second name
// AM 2341.2: with deferred posting, a correction in an open guest check posts by option 449
inline constexpr int OPT_CHECK_CORR_POSTS = 411;
// AM 2341.3: guest checks are kept by one register of the network
inline constexpr int OPT_FLOATING_CHECKS = 412;
// AM 2341.5: printer widths one less, lines with a leading blank
inline constexpr int OPT_LEADING_BLANK = 414;
// AM 2341.6: an open room keeps its clerk when another clerk services it
inline constexpr int OPT_ROOM_KEEPS_CLERK = 415;
// AM 2341.7: kitchen items print department by department, in department order
inline constexpr int OPT_KP_BY_DEPT = 416;
// AM 2342.0: no time on the date line while a sale is open
inline constexpr int OPT_NO_TIME_IN_SALE = 417;
// AM 2342.1: the screen window shows a PLU's number
inline constexpr int OPT_PLU_CODE_IN_WINDOW = 418;
// AM 2342.2: a paid check closed on another register is not re-opened here
inline constexpr int OPT_REOPEN_OWN_ONLY = 419;
// AM 2342.3: an item of a limited promotion (status bit 12) counts into every such promotion
inline constexpr int OPT_PROMO_ALL_LIMITED = 420;
// AM 2342.4: a report asked remotely prints on the printers of print job 0xFFF8 only
inline constexpr int OPT_REMOTE_PRINT_JOB = 421;
// AM 2342.6: a check moved onto a room or an account prints its invoice on the fiscal printer;
// a guest check's service books (and shows its running balance) as a positive amount
inline constexpr int OPT_TRANSFER_INVOICE = 423;
// AM 2342.7: a blank line after each item on receipt and slip
inline constexpr int OPT_BLANK_AFTER_ITEM = 424;
// AM 2343.0: each service of a table keeps an order record on the check: its date and time
// with the amount or an order number
inline constexpr int OPT_TABLE_ORDER_RECORDS = 425;
inline constexpr int OPT_ROOM_ORDER_RECORDS = 426;     // AM 2343.1: the same for rooms
inline constexpr int OPT_ACCOUNT_ORDER_RECORDS = 427;  // AM 2343.2: the same for accounts
// AM 2343.3: items of an age itemizer ask for the customer's age
inline constexpr int OPT_AGE_CHECK = 428;
// AM 2343.4: the balance-function report ends with the direct-sale line; a user report resets
// the direct-sale sum before each clerk or salesperson
inline constexpr int OPT_DIRECT_SALE_LINE = 429;
// AM 2343.5: a confirmed age is not remembered for the rest of the sale
inline constexpr int OPT_AGE_EACH_ITEM = 430;
// AM 2343.6: network printers are pinged before a ticket
inline constexpr int OPT_PING_PRINTERS = 431;
// AM 2343.7: PLU sales go to the fiscal printer as its own PLUs (else through its PLU 1)
inline constexpr int OPT_FIP_PLU_TABLE = 432;
// AM 2344.0: a handheld's table item list shows the course markers behind its items
inline constexpr int OPT_HH_COURSE_PAUSES = 433;
// AM 2344.1: a scanned code loses a leading character that is no digit
inline constexpr int OPT_SCAN_DROP_PREFIX = 434;
inline constexpr int OPT_ROUND_ITEMS = 435;  // AM 2344.2: cash rounding of item amounts
// AM 2344.3: the slip prints only when forced or in use
inline constexpr int OPT_SLIP_FORCED = 436;
// AM 2344.4: in-store codes are counted one digit longer
inline constexpr int OPT_INSTORE_LONGER = 437;
// AM 2344.6: a tender takes the subtotal first; a sale of nothing due is error 82
inline constexpr int OPT_TENDER_SUBTOTAL = 439;
inline constexpr int OPT_DEPT_REPEAT = 440;  // AM 2344.7: key 5000 sells the last department again
// AM 2345.0: no location number on a kind-1 number line and on kitchen tickets
inline constexpr int OPT_KIND1_NO_LOCATION = 441;
// AM 2345.1: items go into a guest check without their price level
inline constexpr int OPT_POOL_NO_LEVEL = 442;
// AM 2345.2: a flagged clerk's kitchen items move on only while a guest check is open
inline constexpr int OPT_KP_REDIRECT_CHECK = 443;
// AM 2345.3: the order number is printed, register x 10000 + receipt in 6 digits
inline constexpr int OPT_ORDER_NUMBER_LONG = 444;
// AM 2345.4: the items of kitchen printers 1-4 print on kitchen printer 1
inline constexpr int OPT_KP_ONE_PRINTER = 445;
// AM 2345.5: modifier flag bits 4-7 are kitchen routing; pause menus complete the kitchen
// routing of the items on kitchen printers 1-4
inline constexpr int OPT_MODI_NIBBLE = 446;
// AM 2345.6: the customer display uses the register's own character tables
inline constexpr int OPT_OWN_TABLES = 447;
// AM 2345.7: a handheld clerk without the takeover right may not bill a printed, marked table;
// at the register a marked check's bill marked again in a sale needs the manager (error 30)
inline constexpr int OPT_HH_BILL_MARKED = 448;
// AM 2346.0: a running sale may be put on a check of a deferred-posting kind
inline constexpr int OPT_UPDATE_MODE = 449;
// AM 2346.1: a card is read through the card terminal before the first item of a sale
inline constexpr int OPT_CARD_COMPULSORY = 450;
// AM 2346.2: order records carry an order number instead of the amount
inline constexpr int OPT_ORDER_NUMBERS = 451;
// AM 2346.3: a table's box on the table map shows the guest's name instead of the clerk's
inline constexpr int OPT_MAP_GUEST_NAME = 452;
// AM 2346.4: quantities multiply with 5 decimals (else 3)
inline constexpr int OPT_QTY_5_DECIMALS = 453;
// AM 2346.6: the service of a guest check whose sale holds an item void, a refund or a
// next-sale correction prints its ticket again on the receipt when the receipt was off
inline constexpr int OPT_CHECK_CORR_RECEIPT = 455;
// AM 2346.7: age checks at the subtotal instead of each item
inline constexpr int OPT_AGE_ITEMS = 456;
// AM 2347.0: logos print only on the slip and on print destinations 9 and 10
inline constexpr int OPT_LOGO_SLIP_ONLY = 457;
// AM 2347.1: a new room is cleaned up (names emptied) when it opens
inline constexpr int OPT_CLEAN_NEW_ROOMS = 458;
// AM 2347.2: the covers line of the balance-function report shows no average
inline constexpr int OPT_COVERS_NO_AVERAGE = 459;
// AM 2347.3: a weighed item's weight is confirmed with the multiply key
inline constexpr int OPT_CONFIRM_WEIGHT = 460;
inline constexpr int OPT_MENU_CAPTION_B = 461;  // AM 2347.4: with option 195, menu captions toggle
// AM 2347.5: a weight check that passes clears status bit 8 of the item
inline constexpr int OPT_WEIGHT_CHECK_CLEARS = 462;
// AM 2347.7: the fiscal printer (second family) takes the invoice of a moved check
inline constexpr int OPT_FIP_TRANSFER_INVOICE = 464;
// AM 2348.0: an open table's list line shows its clerk's name
inline constexpr int OPT_TABLE_CLERK_NAME = 465;
// AM 2348.3: with option 160, a guest check's service (and its store before a bill) prints
// nothing of its own on the slip page: the subtotal and the "-" line skip the slip, and the
// function's line prints only with the running balance
inline constexpr int OPT_CHECK_SLIP_SERVICE = 468;
inline constexpr int OPT_BANDS_X100 = 470;  // AM 2348.5: weight bands count in hundreds
// AM 2348.6: with option 131, subtotal discounts share one pool
inline constexpr int OPT_DISC_SUBTOTAL_POOL_2 = 471;
// AM 2348.7: the electronic journal is kept on the card (the ring is drained into its file)
inline constexpr int OPT_EJOURNAL_ON_CARD = 472;
inline constexpr int OPT_SINGLE_WIDTH = 473;  // AM 2349.0: the internal printer is 27 columns
// AM 2349.1: the letter search only in PLU, modifier and WLU lists
inline constexpr int OPT_LETTERS_ITEMS_ONLY = 474;
// AM 2349.2: a seated table shows the earliest opening time of its seats
inline constexpr int OPT_EARLIEST_SEAT_TIME = 475;
// AM 2349.3: a guest-check bill prints its items in their fourth print mode
inline constexpr int OPT_BILL_ITEMS_ONLY_MODE = 476;
inline constexpr int OPT_ERROR_PREFIX = 477;  // AM 2349.4: "E07-" in front of an error's text
// AM 2349.5: a department sale goes to the second fiscal-printer family as one sale record
inline constexpr int OPT_FIP_DEPT_RECORD = 478;
// AM 2349.6: the text search of pick lists ignores the case of letters
inline constexpr int OPT_SEARCH_ANY_CASE = 479;
// AM 2349.7: "-" in the receipt number of an unprinted receipt; the binary journal marks the
// tickets whose receipt was not printed
inline constexpr int OPT_NUMBER_DASH = 480;
// AM 2350.0: accounts take part in levels and discounts; a scan answers the account list
inline constexpr int OPT_ACCOUNT_LEVELS = 481;
// AM 2350.1: a discounted item may be discounted again, and is not marked; a void in a
// discounted guest check asks to reverse its discounts first
inline constexpr int OPT_NO_DISCOUNT_MARK = 482;
inline constexpr int OPT_WEIGHT_OUNCES = 483;  // AM 2350.2: weights print in "oz"
// AM 2350.3: a report asked for by the PC link shows the busy window while it runs
inline constexpr int OPT_REPORT_BUSY = 484;
// AM 2350.4: the report list offers the tax-audit export, and journal report 108 runs it
inline constexpr int OPT_TAX_AUDIT_EXPORT = 485;
// AM 2350.5: as 330 (invoice copies, counter 4 to 59999); a new ticket prints no receipt
inline constexpr int OPT_COPY_INVOICE_2 = 486;
// AM 2350.6: a modifier without an entered quantity takes its item's quantity
inline constexpr int OPT_MODI_ITEM_QTY = 487;
// AM 2350.7: the screen has a subtotal box (the text window one row less)
inline constexpr int OPT_SUBTOTAL_BOX = 488;
// AM 2351.0: the customer display shows one line; the subtotal goes to it
inline constexpr int OPT_CUST_ONE_LINE = 489;
// AM 2351.1: a PLU's high-amount byte is its weight tolerance and not the department's limit
inline constexpr int OPT_PLU_WEIGHT_TOLERANCE = 490;
// AM 2351.2: a scale error holds the keyboard until the manager clears it
inline constexpr int OPT_HOLD_SCALE_ERROR = 491;
// AM 2351.3: the invoice number line ends with the number and "/" and the year
inline constexpr int OPT_INVOICE_YEAR = 492;
inline constexpr int OPT_WEIGHT_TWO_LINES = 493;  // AM 2351.4: a weighed item shows a weight line
// AM 2351.5: a check moved onto another one loses its bill mark (status bit 7)
inline constexpr int OPT_TRANSFER_UNMARKS = 494;
// AM 2351.6: the time charge of a table starts with the table, without a stored start time
inline constexpr int OPT_TABLE_TIME_FROM_OPEN = 495;
// AM 2351.7: a PLU's zero price at a level above 1 sells the PLU's first price
inline constexpr int OPT_LEVEL_PRICE_FALLBACK = 496;
// AM 2352.0: as 330 (invoice copies, counter 4 to 59999); a new ticket prints no receipt
inline constexpr int OPT_COPY_INVOICE_3 = 497;
// AM 2352.1: included taxes also print in the screen text window
inline constexpr int OPT_INCLUDED_TAX_ON_SCREEN = 498;
// AM 2352.2: the card's paths begin with the folder named by caption 121
inline constexpr int OPT_CARD_FOLDER = 499;
inline constexpr int OPT_NO_PAIDOUT = 500;      // AM 2352.3: no paid-out posting on a guest check
inline constexpr int OPT_SCALE_FOR_ZERO = 501;  // AM 2352.4: the scale is read for a zero quantity
inline constexpr int OPT_OU_AMOUNTS = 502;      // AM 2352.5: PLU totals keep the item quantity
// AM 2352.6: pick lists leave out empty names
inline constexpr int OPT_LIST_NON_EMPTY = 503;
// AM 2352.7: a clerk may take another clerk's guest check without a manager
inline constexpr int OPT_ANY_CLERK_CHECK = 504;
// AM 2353.0: every finished sale uploads its transaction to FTP server profile 2
inline constexpr int OPT_FTP_AFTER_SALE = 505;
// AM 2353.1: weighed items in the packed record form and a weight line; amounts show the currency
// symbol
inline constexpr int OPT_WEIGHT_FORM = 506;
// AM 2353.2: the journal report 108 is also exported to the USB stick
inline constexpr int OPT_TAX_AUDIT_USB = 507;
// AM 2353.3: counter 4 runs to 999999; an invoice number per ticket (so an invoice printed
// later takes no new number)
inline constexpr int OPT_SLOT4_6_DIGITS = 508;
// AM 2353.4: the header logo on kitchen printer 7 when it is the receipt printer
inline constexpr int OPT_KP_LOGO_7 = 509;
// AM 2353.5: the header logo on kitchen printer 8 when it is the receipt printer
inline constexpr int OPT_KP_LOGO_8 = 510;
// AM 2353.6: every opening of an account asks the network whether it is held
inline constexpr int OPT_NET_HOLD_ACCOUNTS = 511;
// AM 2353.7: every report leaves a report record in the binary journal
inline constexpr int OPT_REPORT_RECORD = 512;
// AM 4684.0: X reports leave no report record
inline constexpr int OPT_NO_X_RECORD = 513;
// AM 4684.1: the order number stands in the kitchen header instead of the footer
inline constexpr int OPT_ORDER_IN_HEADER = 514;
// AM 4684.2: a totals record of the ordering app books to the default salesperson (P174)
// instead of its own
inline constexpr int OPT_APP_DEFAULT_SALESPERSON = 515;
// AM 4684.3: the echo test of a peer waits 1000 ms for its answer (else 600 ms) and tries up
// to three times
inline constexpr int OPT_PING_TRIES = 516;
// AM 4684.6: the clerk number is cleared when the register stands idle
inline constexpr int OPT_IDLE_CLEAR_CLERK = 519;
// AM 4685.0: the touch keypad's shift is reset after a key; on the Czech QWERTY layout ":"
// and "." change places
inline constexpr int OPT_KEYPAD_SHIFT_RESET = 521;
// AM 4685.1: a reprint in a report shows the currency
inline constexpr int OPT_CURRENCY_REPORT = 522;
inline constexpr int OPT_KP_BUZZER = 524;  // AM 4685.3: a kitchen ticket ends with the buzzer
// AM 4685.4: the Z of user report 1 empties the journal ring when the fiscal service holds
// nothing
inline constexpr int OPT_CLEAR_JOURNAL_AT_Z = 525;
// AM 4685.5: an in-store price code sells the PLU's first price as a quantity (price / price 1)
inline constexpr int OPT_INSTORE_PRICE_AS_QUANTITY = 526;
// AM 4685.6: salesperson 2 has receipts, header, trailer and language of its own; the
// salesperson goes into the ticket's header (no record) and cannot change once the sale is
// printed; the screen's clerk button runs the salesperson key, and the status line names
// the salesperson; a user report's Z that resets the receipt counters resets those of
// salespersons 1 and 2
inline constexpr int OPT_SALPER2_RECEIPT = 527;
inline constexpr int OPT_TIP = 530;              // AM 4686.1: tip lines at the ticket end
inline constexpr int OPT_TIP_ON_SUBTOTAL = 531;  // AM 4686.2: the tip base is the subtotal record
