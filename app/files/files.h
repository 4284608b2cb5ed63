// Services of the article, payment and staff files that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

// Start-up: the endorsement information window (argument 0).
void ZorvelInfo(int mode);
// Once per main-loop pass: a floating clerk's parked sale on another register.
void CheckFloatClerk(int mode);
// Once per main-loop pass with option 388: a pending PLU re-index.
void CheckUpdatePlu();

// Reads the tax record numbered in WM_TaxNo into its working copy (rate WM_TaxRate); 0
// when the number is 0 or above the count.
int ReadTax();

// Factory records of the files (called by the factory initialisation, in its order).
void InitTotSal();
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
