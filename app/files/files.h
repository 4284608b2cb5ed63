// Services of the article, payment and staff files that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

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
