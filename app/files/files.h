// Services of the article, payment and staff files that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/reports/totals.h"  // InitTotSal

// Start-up: the endorsement information window (argument 0).
void ZorvelInfo(int mode);
// Once per main-loop pass: a floating clerk's parked sale on another register.
void CheckFloatClerk(int mode);
// Once per main-loop pass with option 388: a pending PLU re-index.
void CheckUpdatePlu();

// Reads the tax record numbered in WM_TaxNo into its working copy (rate WM_TaxRate); 0
// when the number is 0 or above the count.
int ReadTax();
// Reads the currency record numbered by WM_CurrNo into its working copy; 0 when the number
// is 0 or above the count.
int ReadCurr();
// Reads the special itemizer numbered in WM_STlzrNo into its working copy (name
// WM_STlzrName); 0 when the number is 0 or above the count.
int ReadSTlzr();

// Factory records of the files (called by the factory initialisation, in its order).
void InitPlu();
void InitTax();
void InitClerk();
void InitSalPer();
void InitTender();
void InitDrawer();
void InitPoRa();
void InitCurr();
void InitModi();
void InitEndorse();
void InitMenu();
void InitLevel();
void InitTType();
void InitSTlzr();
void InitWlu();
void InitAction();

// The key handlers of the files' code ranges: each executes the code in KeyCode (the first
// code of a range takes the record number from the entry); failure through ErrorNumber.
void LevelProcessing();         // 300-399 price levels
void TTypeProcessing();         // 400-599 transaction types
void MenuProcessing(int mode);  // 600-699 set menus (mode 0 a key press)
void TenderProcessing();        // 700-799 tenders
void DrawerProcessing();        // 800-899 drawers
void PoRaProcessing(int mode);  // 900-999 paid-out and received on account (mode 0 a key)
void CurrProcessing();          // 1200-1299 foreign currencies
void WluProcessing();           // 1600-1699 WLU lists
void ClerkProcessing();         // 2000-2999 clerks
void SalPerProcessing();        // 3000-3999 salespersons
void ModiProcessing();          // 4000-4999 modifiers
void PluProcessing();           // 10000-65535 PLUs

// The PLU index (1-based) of the PLU with this code, 0 when none.
u32 FindPluIndex(int a, int b, const Bcd& code);

// Reads the clerk (number WM_ClerkNo), the salesperson (WM_SalPerNo) or the drawer
// (WM_DrawerNo) record into its working copy (names WM_ClerkName, WM_SalPerName; drawer
// status WM_DrawerStatus); 0 when the number is 0 or above the count.
int ReadClerk();
int ReadSalPer();
int ReadDrawer();
// Prints the current endorsement record when its printer mask has `selection` (32 receipt,
// 16 journal, 64 slip, 8 electronic journal, 0x8000 external printer; 0x1000 and 0x2000
// validation); PrinterSelection is restored.
void PrintEndorsement(u16 selection);
// Executes a number function code (a drawer's 800 + n with the entry the caller prepared).
void ProcessDNumber(int mode, u16 code);
// Replaces the amount by the tax of the current tax record on it (zero when the tax does
// not apply).
void GetTax(Bcd& amount);
