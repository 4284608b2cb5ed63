// Factory records of the files of the transaction engine (groups, departments, discounts,
// corrections, condiment tables).
#pragma once

void InitGroup();
void InitDept();
void InitDisc();
void InitCorr();
void InitCondi();
