// Errors and confirmations: the names of the error numbers (with their factory texts), the
// error display and its clearing, the one-line prompts and the modal confirmations.
//
// A failing operation writes its number (1-128 have a text: error n shows the 26-byte
// record at TM 250 + 26n) into ErrorNumber and returns 0; it shows nothing itself. Bit 15 of
// ErrorNumber is set once the error has been shown; CLEAR (or, with P162, the next key or
// time) clears it.
#pragma once

#include "app/core/memory.h"

inline constexpr u16 ERR_INVALID_ENTRY = 1;          // "Invalid   Entry"
inline constexpr u16 ERR_INVALID_TIME = 2;           // "Invalid   Time"
inline constexpr u16 ERR_INVALID_DATE = 3;           // "Invalid   Date"
inline constexpr u16 ERR_INVALID_ARTICLE = 4;        // "Invalid   Article"
inline constexpr u16 ERR_UNKNOWN_REPORT = 5;         // "UnKnown   Report"
inline constexpr u16 ERR_INVALID_FUNCTION = 6;       // "Invalid   Function"
inline constexpr u16 ERR_TBUF_FULL = 7;              // "TransBuf  Full"
inline constexpr u16 ERR_STILL_IN_TRANS = 8;         // "Still In  Transaction"
inline constexpr u16 ERR_USER_BREAK = 9;             // "User Break"
inline constexpr u16 ERR_NO_UNDER_TENDER = 10;       // "No Under  Tender!"
inline constexpr u16 ERR_STILL_IN_TENDER = 11;       // "Still in  Tender"
inline constexpr u16 ERR_SCANNING = 12;              // "Scanning  Error"
inline constexpr u16 ERR_SELECT_CLERK = 13;          // "Select    Clerk"
inline constexpr u16 ERR_SELECT_SALPER = 14;         // "Select    Salesperson"
inline constexpr u16 ERR_ITEM_NOT_SOLD = 15;         // "Item Not Sold !!"
inline constexpr u16 ERR_NO_PRICE = 16;              // "No Price  Entered!"
inline constexpr u16 ERR_NO_ZERO_PRICE = 17;         // "No Zero   Price !!"
inline constexpr u16 ERR_CLOSE_DRAWER = 18;          // "Close     Drawer!!"
inline constexpr u16 ERR_MANAGER = 19;               // "Manager   Required!"
inline constexpr u16 ERR_ENTRY_TOO_HIGH = 20;        // "Entry too High!!"
inline constexpr u16 ERR_DISCOUNT_NOT_ALLOWED = 21;  // "Discount  Not Allowed"
inline constexpr u16 ERR_CORR_NOT_ALLOWED = 22;      // "Correct.  Not Allowed"
inline constexpr u16 ERR_ALREADY_DISCOUNTED = 23;    // "Already   Discounted"
inline constexpr u16 ERR_ENTER_QUANTITY = 24;        // "Enter     Quantity"
inline constexpr u16 ERR_JOURNAL_FULL = 25;          // "Journal   Full"
inline constexpr u16 ERR_ENTER_BALANCE = 26;         // "Enter     Balance#"
inline constexpr u16 ERR_INVALID_BALANCE = 27;       // "Invalid   Balance"
inline constexpr u16 ERR_WRONG_CLERK = 28;           // "Wrong     Clerk"
inline constexpr u16 ERR_CLOSE_BALANCE = 29;         // "Close     Balance"
inline constexpr u16 ERR_PRINT_INVOICE = 30;         // "Print     Invoice"
inline constexpr u16 ERR_RECEIPT_PAPER = 31;         // "Receipt   Paperend"
inline constexpr u16 ERR_JOURNAL_PAPER = 32;         // "Journal   Paperend"
inline constexpr u16 ERR_SLIP_PAPER = 33;            // "Insert    Slip Paper"
inline constexpr u16 ERR_LOGGING = 34;               // "Logging   Error"
inline constexpr u16 ERR_KP_PAPER = 35;              // "KP Paper  Error"
inline constexpr u16 ERR_BALANCE_NOT_OPEN = 36;      // "Balance   Not Open"
inline constexpr u16 ERR_INVOICE_FULL = 37;          // "Invoice   Buffer Full"
inline constexpr u16 ERR_BALANCE_USED = 38;          // "Balance   Used"
inline constexpr u16 ERR_PLU_FULL = 39;              // "Plu File  Full"
inline constexpr u16 ERR_PLU_REINDEX = 40;           // "Re-Index  Plu File"
inline constexpr u16 ERR_COMM_TIMEOUT = 41;          // "Comm Error Time Out"
inline constexpr u16 ERR_NET_RETRY = 42;             // "Retry MC#"
inline constexpr u16 ERR_NETWORK = 43;               // "Network   Error"
inline constexpr u16 ERR_BALANCE_OPEN = 44;          // "Balance   Still Open"
inline constexpr u16 ERR_ENTER_AMOUNT = 45;          // "Enter     Amount"
inline constexpr u16 ERR_STILL_ON_HOLD = 46;         // "Still On  Hold"
inline constexpr u16 ERR_SCALE = 47;                 // "Scale     Error"
inline constexpr u16 ERR_NOT_AUTHORIZED = 48;        // "Not       Authorized"
inline constexpr u16 ERR_SELECT_CONDIMENT = 49;      // "Select    Condiment"
inline constexpr u16 ERR_NEGATIVE = 50;              // "Negative  Not Allowed"
inline constexpr u16 ERR_EFT_COMM = 51;              // "EFT Comm  Error"
inline constexpr u16 ERR_EFT_NOT_ACCEPTED = 52;      // "EFT Not   Accepted"
inline constexpr u16 ERR_SUBTOTAL_FIRST = 53;        // "Subtotal  First!"
inline constexpr u16 ERR_ENTER_COVERS = 54;          // "Enter     Covers!"
inline constexpr u16 ERR_ENTER_NUMBER = 55;          // "Enter     Number!"
inline constexpr u16 ERR_REMOVE_SLIP = 56;           // "Remove    Slip!"
inline constexpr u16 ERR_DISPENSER = 57;             // "Dispenser Error!"
inline constexpr u16 ERR_LOGIN = 58;                 // "Login     Error!"
inline constexpr u16 ERR_DECLARE_FIRST = 59;         // "First Declaration!"
inline constexpr u16 ERR_BALANCE_LIMIT = 60;         // "Over Balance Limit!"
inline constexpr u16 ERR_SELECT_TARE = 61;           // "Select Tare Weight!"
inline constexpr u16 ERR_NO_USB_STICK = 62;          // "No USB Stick Found!"
inline constexpr u16 ERR_NO_FILES = 63;              // "No Files Found !"
inline constexpr u16 ERR_SIGN_ON_REQUIRED = 64;      // "Sign On Required!"
inline constexpr u16 ERR_FILE_WRITE = 65;            // "File Write Error!"
// The SD card's write error.
inline constexpr u16 ERR_CARD_WRITE = 66;          // "   Brintavo Error!"
inline constexpr u16 ERR_TIME_OUT_FIRST = 67;      // "Time Out First!"
inline constexpr u16 ERR_ORDER_TOO_BIG = 68;       // "Order too Big"
inline constexpr u16 ERR_NOT_ON_STOCK = 69;        // "Article not on Stock!"
inline constexpr u16 ERR_SELECT_KB_LEVEL = 70;     // "Select Keyboard Level!"
inline constexpr u16 ERR_SYSTEM_BUSY = 71;         // "System Busy, Try Again"
inline constexpr u16 ERR_COUPON_FULL = 72;         // "Coupon File Full"
inline constexpr u16 ERR_RJOURNAL_FULL = 73;       // "Report Journal Full"
inline constexpr u16 ERR_FISCAL_PRINTER = 74;     // "Fiscal Printer Error"
inline constexpr u16 ERR_INVALID_CONFIG = 76;     // "Invalid Configuration"
inline constexpr u16 ERR_CLOSED_ELSEWHERE = 77;    // "xx Closed on other MC#"
inline constexpr u16 ERR_CLOSE_BATCH = 78;         // "Close Batch"
inline constexpr u16 ERR_INVALID_AGE = 79;         // "Invalid Age"
inline constexpr u16 ERR_ONLY_VOUCHER_SALES = 80;  // "Only WIC Sales Allowed!"
inline constexpr u16 ERR_VOUCHER_EXPIRED = 81;     // "WIC Expired!"
inline constexpr u16 ERR_NO_ZERO_SALE = 82;        // "No Zero Sale Allowed"
inline constexpr u16 ERR_INVALID_CARD = 83;        // "Invalid or No Card!"
inline constexpr u16 ERR_INVALID_RESPONSE = 84;    // "xx Invalid Response"
inline constexpr u16 ERR_WEIGHT_DIFFERENCE = 85;   // "Weight Difference Error"
inline constexpr u16 ERR_FISCAL_SERVICE = 86;      // "Web Log Error"
inline constexpr u16 ERR_TRANS_PENDING = 89;       // "Transactions Pending"

inline constexpr u16 ERROR_SHOWN = 0x8000;  // ErrorNumber bit: the error has been shown
inline constexpr u16 ERROR_NUMBER_MASK = 0x7FFF;

// The number of the pending error without its shown bit (0: none).
inline u16 PendingError(u16 error_number) {
  return static_cast<u16>(error_number & ERROR_NUMBER_MASK);
}

// Shows error n (1-128: its text) or, when n is 0 or above 128, prompt m (1-128) on the
// operator display (PrinterSelection 1 for this one line, restored after) and as the first
// line of the external operator display. With option 477 an error's text has the prefix
// "E07-" (n up to 99) or "120-" (three digits); above 128 the prefix stands alone.
void DisplayMessage(u16 n, u16 m);
// The text DisplayMessage shows, into `text` (room for ERROR_TEXT_SIZE bytes, NUL-ended).
inline constexpr int ERROR_TEXT_SIZE = 32;
void MessageText(u16 n, u16 m, char* text);

// Main-loop step: raises a printer error, shows a pending prompt or error (in the message
// window when it opens, else on the operator display, with a 1000 ms buzzer), and clears a
// shown error by itself after P162 x 100 ms when P162 is set.
void CheckError();

// Shows two lines (message window with option 321, else the operator display), sounds the
// buzzer for 500 ms and waits for the yes key `yes` (its function code or its attribute).
// 1 when confirmed, 0 when cancelled.
int GetConfirmation(u16 yes, const char* line1, const char* line2);

// The modal wait for the operator (modes 0-15, see WaitConfirmation in error.cpp): 0 when
// cancelled, 1 when confirmed, or in modes 5 and 10 the function code of the key that ended
// it. `prompt` (null: none) is shown first, at most 30 characters; `extra` (may be null)
// receives the function code of the last key. The background round runs while it waits;
// the wait ends on a key or a change of the mode lock.
u16 WaitConfirmation(int mode, u16 code, const char* prompt, u16* extra);

// Test seam: when set, called with each pair of lines this module and the entry display
// send to the operator display (line 2 may be null).
extern void (*OperatorDisplayTrace)(const char* line1, const char* line2);
