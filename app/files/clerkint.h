// The clerk interrupt: several clerks share one register, each parking its open sale in a
// slot of a table in the data memory when another clerk signs on, and taking it up again at
// its next sign-on; a floating clerk fetches its parked sale from another register of the
// network.
//
// The table (data-memory format; AM_ClerkIntBase, AM_ClerkIntSlots slots of
// AM_ClerkIntSlotSize bytes, at most AM_ClerkIntCapacity records each). A slot:
//   0-1   u16 owning clerk, 0 = free
//   2-3   u16 n, the transaction records parked (closing records included)
//   4-5   u16 PrintersStarted of the parked ticket
//   6     u8  guest-check state (WM_BalState)
//   7     u8  bill-mark balance function (WM_SplitState)
//   8     u8  display state byte (WM_CondiState)
//   9-20  the twelve item work bytes (WM_ItemWork)
//   21..  the records: with AM_ClerkIntForm bit 0 the hold form of RW_TBuf (modes 200/201:
//         each record in the storage form's length followed by PluCodeLen code bytes), else
//         plain records in the storage form's length (19 bytes BCD, 11 binary)
// The same 21-byte header travels over the network in a float answer "2".
#pragma once

#include "app/core/memory.h"

inline constexpr u32 CLERK_INT_HEADER = 21;

// Parks the open sale of `clerk` in the free slot at data offset `slot`: its closing records
// appended, the slot header and records written, the "On Hold" summary printed; the buffer
// emptied, no clerk signed on, the float request cleared, the data memory saved. 1, or 0
// with error 7 when the sale does not fit the slot (the sale stays open).
int ClerkIntStore(u16 clerk, u32 slot);
// Brings the sale parked in the slot at data offset `slot` back as the open sale of its
// owner, who becomes the current clerk; the slot is freed, the "Recall" line goes to the
// journals. 0 for a free slot, a slot that does not read back, or printers that cannot
// start (the slot stays occupied).
int ClerkIntRecall(u32 slot);
// Places `count` records received in float-answer block `block` (`data`: each record in the
// storage form's length followed by PluCodeLen code bytes) into the transaction buffer, a
// PLU record re-keyed by its code. 0 with error 7 when a block holds more records than fit
// 256 bytes or the sale would pass the buffer's 800 records; nothing is written then.
int RW_ClerkIntNetw(int count, int block, const u8* data);

// Bytes of one parked record in the table's form (and of one record of a float answer "1").
u32 ClerkIntRecordBytes();

// Test seam: the float request of CheckFloatClerk, SendFloatRequest unless a test scripts
// the other registers' answers.
extern int (*FloatRequest)(int r, u16 clerk, u16 block, u8* answer, int room);
