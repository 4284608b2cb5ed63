// Hold and recall: parked sales and the hold journal.
#pragma once

// Writes (0) the hold journal of the transaction.
void RW_TJournal(int mode);
// The hold key (form 0) or a handheld's takeover (non-zero): parks or recalls the sale.
void TransactionHold(int form);
// Opens the guest check of seat `seat` of the ticket's table; the result of the key it
// runs, 0 on failure.
int OpenSeat(int seat);
// Prints the last ticket again as an invoice with the recipient's lines typed by the
// operator.
void GetInvoiceName();
