// The currency file (program file 29, key codes 1200-1299, PC-link file 1200): the foreign
// currencies the register takes, each with its exchange rate; the currency key that
// converts the amount due (or an entered amount) and chooses the currency of the next
// tender or paid-out; the total printed converted into the chosen currencies; the table of
// the home currency's ISO 4217 code.
//
// Stored record (data memory, file format), fields in this order: name (name length of the
// descriptor at AM 3331), u32 rate with 5 decimals (1.23456 is 123456), u16 print routing
// (PrinterSelection bits), u16 status, 3 symbol bytes (0-padded), u8 drawer link (only while
// the drawer file has records); the totals at the place the descriptor gives.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile CurrFile;

// Status bits of a currency (WM_CurrStatus).
inline constexpr u16 CURR_DECIMALS = 0x0007;   // bits 0-2: decimals of its amounts
inline constexpr u16 CURR_MULTIPLY = 0x0008;   // bit 3: home = foreign x rate
inline constexpr u16 CURR_RATE_LINE = 0x0040;  // bit 6: the rate line prints after a tender
inline constexpr u16 CURR_MANAGER = 0x0100;    // bit 8

inline constexpr u16 CURR_KEY_BY_ENTRY = 1200;  // 1201-1299: currency code - 1200
inline constexpr int CURR_PRINT_MAX = 8;        // the total prints in currencies 1-8 at most

// The RecordFile operations on the currency numbered by WM_CurrNo (see recfile.h).
int GetCurrOffset();
int ReadCurr();
int WriteCurr();
// The factory records: name "FCurr" with the number right-aligned in characters 4-8, print
// routing 0x807F, rate, status, symbol and drawer link 0.
void InitCurr();
// The programming editor of program 29: lines 0 number, 1 name, 2 rate, 3-5 the symbol
// bytes, 6-7 status, 8-9 print routing, 10 drawer link (0 to the drawer count). In easy
// programming only the rate is edited, and a factor keyed with the multiply key is the rate.
int ProgCurr(int mode, char* text, int line);
// Posts the sale registers to the current currency's totals; the result of UpdateTotal.
int AddCurrTotal();

// Converts an amount in place with the current currency's rate. Direction 0, home to
// foreign: divided by the rate (multiplied with status bit 3); direction 1, foreign to home:
// multiplied (divided with bit 3), then cash-rounded. The result keeps the amount's
// decimals, rounded half away from zero. A rate of 0 gives 0 when dividing.
void CalculateCurrency(int direction, Bcd& amount);
// The rate line of the current currency on the printers of PrinterSelection (without its
// print style): "<foreign symbol> 1 = <home symbol>" and the rate with 5 decimals (with
// status bit 3 the symbols change places). Nothing when the currency cannot be read.
void PrintCurrRate();
// The amount converted into currency n, with its name, decimals and symbol; the current
// currency stays. Nothing when currency n cannot be read.
void PrintCurrency(int n, const Bcd& amount);
// The total converted into each currency 1-8 whose option (9-16) is set; with cash-rounding
// mode 8 the total is first rounded, the rounding and the rounded total printed. Without the
// screen text window; PrinterSelection is restored.
void CheckCurrencyPrint(const Bcd& amount);
// The currency key (KeyCode 1200: by the entered number; 1201-1299: code - 1200). Failure
// through ErrorNumber (1, 6 also for a currency whose rate is 0, 19).
void CurrProcessing();

// The home currency chosen by P214 (1-6: EUR, SEK, DKK, NOK, GBP, CHF; any other: none):
// its numeric code as BCD digits (0x0978) and as a number (978), 0 without one; the code as
// three ASCII digits ("978", with `leading_zero` "0978") and as its three letters ("EUR"),
// each with a terminating 0 when `terminated`. `out` has room for 5 bytes; returns the
// characters written, the 0 not counted (0 and an empty text without a home currency).
u16 HomeCurrencyBcd();
u16 HomeCurrencyNumber();
int HomeCurrencyDigits(char* out, bool leading_zero, bool terminated);
int HomeCurrencyLetters(char* out, bool terminated);
