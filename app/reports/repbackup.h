// The backup periods of the reports: with NumFormat bit 2 sales post only into periods 1
// and 2, and a Z of period 1 by a user report keeps what it cleared: period 3 holds the
// last Z, period 4 the sum of the Zs before it. An information block records when and by
// whom those Zs were taken. Independently of that mode, a Z of the drawers carries the
// declared cash over as the next start amount.
//
// Stored format (data memory, file format): the information blocks of user report n lie
// behind the counters at 4 x counter count + 60 x (n - 1) (27 bytes further when the grand
// totals exist): two slots of 30 bytes, the first for period 3, the second for period 4.
// A block: bytes 0-7 the TimeDate of the Z, byte 8 0, bytes 9-17 laid out as bytes 2-10 of
// a ticket's receipt-number record (register, receipt counter bits 16-23, store, receipt
// counter bits 0-15 as u16, clerk u16, salesperson u16), bytes 18-29 the report counters
// as the counter lines keep them.
#pragma once

#include "app/core/memory.h"

struct TotalBlock;

inline constexpr u32 REPORT_INFO_SIZE = 30;
inline constexpr u32 REPORT_INFO_SLOTS = 2;
inline constexpr u32 REPORT_INFO_COUNTERS = 18;  // the first byte of the counters' part

// Positions DataOffset on the block of `period` (0-3) of the record with 0-based index
// `index` of the selection's section, for the selection's breakdown and first instance.
// 1, or 0 when the section keeps no block there.
int BackupOffset(int period, u32 index);
// At the Z of the record being reported in period 1 of a user report (two-period mode
// only): period 3 is added into period 4 (an inactive period 4 takes it as it is), and period
// 3 takes the block just printed, which lies in the sale registers (keep 1), or becomes
// inactive (keep 0). For a drawer that keeps declared cash, period 1 is left with the
// declared amount as its amount and period 2 takes declared cash and difference. 1 when it
// ran, 0 when it does not apply.
int BackupTotal(int keep);
// The information blocks of the current user report (WM_ReportNo), two-period mode only:
// mode 0 fills bytes 0-17 of `info` for now and stores it as the new first slot (the old
// first slot becomes the second), 1 reads the slot of the selected period (3 or 4) into
// `info`, 2 prints `info` as ticket information. 1 when done; 0 when not in two-period mode
// or when the slots would not lie between the counters and the first file of the data
// memory (nothing is read or written).
int RW_RepoBackup(int mode, u8* info);
// The receipt counter kept in an information block.
u32 RepoBackupReceipt(const u8* info);
// In a Z or C of the drawers, period 1 plain, when the drawer layout keeps declared cash,
// difference and start amount: the block of the record being reported keeps only the
// declared amount of `printed` (the block as the report showed it, with the cash declared
// for the drawer), as the start amount, and stays active. 1 when it took the block (the
// normal clearing is then skipped), else 0.
int DrawerBackup(const TotalBlock& printed);
