// Factory records of the files of the transaction engine (groups, departments, discounts,
// corrections, condiment tables).
#pragma once

#include "app/engine/depart.h"  // InitDept
#include "app/engine/group.h"   // InitGroup

void InitDisc();
void InitCorr();
void InitCondi();

// Reads the correction record numbered in WM_CorrNo into its working copy (name, print
// routing, type word); 0 when the number is 0 or above the count.
int ReadCorr();
