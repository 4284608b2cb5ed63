// Clock jobs: the once-a-second check of the main loop, time records and time keys.
#pragma once

void CheckTime();
// The time record of a ticket (0 at its start).
void TransactionTime(int mode);
