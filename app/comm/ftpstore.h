// The FTP store: the register's own small journal of sales figures for the FTP report
// (program file 54; byte layout in app/core/ftprec.h). Sale events add to the current record
// of the ring; the upload job and the FTP report close records and walk them.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

// The store as a file of the record framework: its descriptor (capacity, record size) and the
// groups of its layout bits and tax mask join the consistency check, so that a store whose
// records cannot hold their groups, or that overlaps another file or leaves the used data
// memory, is refused (no events stored, report 120 error 5).
extern const RecordFile FtpStoreFile;

// The bytes of one record's groups with the settings as they stand, and of the store header.
u32 FtpRecordGroupsSize();
u32 FtpStoreHeaderSize();
// 1 when the store exists (capacity non-zero) and its settings are consistent.
int FtpStoreUsable();

// Empties the store: its whole header (ring ends, last run, sequence number) written 0; the
// memory reset. Nothing when the store is absent or not consistent.
void FtpClearHead();

// Feeds the store (DataOffset is kept):
//   0 a sale's grand-total update adds WM_SaleTotal, 1 a void or refund subtracts it (formats
//     other than 5 and 11); 2 a finished transaction adds its tender totals (formats 5 and 11,
//     and paid-outs and received-on-account); each returns 1 when stored;
//   10 closes the current record (formats 1, 2, 3, 6, 8, 9) or starts a new day's record
//     (format 11): 1, 0 when there was nothing to close;
//   11 1 when the current record has events;
//   12 the sequence number of the first record of the day FTP_date, 0 when none;
//   13 the file sequence number (layout bit 0), else the head;
//   14 sets the file sequence number to WM_EntryNumber (above 9999: 0) and returns it;
//   15 the sequence number of record FTP_count minus 1.
// 0 for every other event, without a store, while the ticket does not count (events 0-2) and
// for events 10-15 outside FtpFormat 1-11.
u16 UpdateFTP(int event);

// The tender totals of the transaction in the buffer into the sale work registers (2 first
// tender, 4 second, 5 the rest; format 11: tender 1, tender 2, the rest), home currency;
// with a guest check open the discounts into WM_SaleAmount4. A cancelled transaction (a
// correction of type 3) gives zeros, a next-sale correction (type 4) the negated amounts.
void FTP_GetTenderTotal();
// The tax of tax WM_TaxNo in the transaction into `amount`: 1 when the buffer holds its tax
// record, else 0 (amount 0).
int UpdateFTPTax(Bcd& amount);

// A field of the store at data-memory offset `at` (DataOffset moves behind it).
u32 FtpReadU32(u32 at);
u16 FtpReadU16(u32 at);
void FtpWriteU32(u32 at, u32 v);
void FtpWriteU16(u32 at, u16 v);
void FtpWriteU8(u32 at, u8 v);

// The store's header and records, for the FTP report.
struct FtpStoreHead {
  u16 head = 0, tail = 0;
  u32 last_run = 0;
  u16 sequence = 0;
};
// Reads the header; values that cannot index the ring (head or tail above the capacity, a
// sequence above 9999, a Z count above 9998) count as an empty store. 0 without a store.
int FtpReadHead(FtpStoreHead& h);
void FtpWriteHead(const FtpStoreHead& h);
// The data-memory offset of record n (1..capacity).
u32 FtpRecordOffset(u16 n);
// Offsets inside a record of the second amount, the tender block and the amount of tax
// `tax` (their layout bit or mask bit set), and whether the record keeps tax `tax`.
u32 FtpSecondAt();
u32 FtpTendersAt();
u32 FtpTaxAt(int tax);
bool FtpTaxKept(int tax);
// The taxes a record can keep: the tax count, at most eight.
int FtpTaxCount();
// A u32 kept as sign bit plus magnitude, to and from a signed value.
long long FtpSigned(u32 stored);
u32 FtpStored(long long value);

// The upload job's choice of day (seconds since 2000 of its start, 0 or 1: today) and of
// record.
extern u32 FTP_date;
extern u16 FTP_count;

// The FTP report (FTP_Report, comm.h) run in Z or C while its lines go to an FTP upload keeps
// back what marks its records sent (their sent bits and the store's reset) until the upload
// job knows whether the server took the file: true writes them, false drops them.
void FtpReportConfirm(bool stored);
