// Services of programming and communication that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"

// One PC-link poll of the background round.
void CheckComputer();
// One round of the register network.
void CheckNetwork();
// The web and UDP record services: 1 start, 0 poll, 2 close.
void JNet(int mode);
// Frames a print job for a printer of another register (251 start, 250 end).
void NetBufMarker(int marker, int dest);
// Updates the FTP store after a sale (0 adds the sale, 1 takes it back, 2 a finished
// transaction of the formats that keep it themselves).
void UpdateFTP(int mode);
// PC-link report records: starts a record (only while a report goes to the link), appends a
// number, a quoted text and an amount field (select 0: an empty field), and sends it.
void SetupComHeader(int section);
void CopyWordComBuf(u16 value);
void CopyStrComBuf(const char* text);
void CopyAmtComBuf(int select, const Bcd& amount);
void SendReportData();
// Leaves programming mode (saving the memories); non-zero when it was active.
int ExitProgramming();
