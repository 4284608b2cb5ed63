// Hold and recall: parked sales and the hold journal.
#pragma once

// Writes (0) the hold journal of the transaction.
void RW_TJournal(int mode);
