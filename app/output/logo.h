// Logos, barcodes and printed QR codes.
#pragma once

void ExternalLogoInit(int which);
// Prints logo `which` (0 the header logo, 1 the trailer logo) on the printer of print
// destination `dest`, in the printer's own command for a stored logo.
void PrintLogo(int dest, int which);
// The receipt barcode (P127) and the receipt QR code (P201) of the ticket.
void PrintBarcode();
// A barcode of `kind` (1 a coupon code, 2 and 3 order codes) with the digits of `code` on
// the printers of `routing`.
void PrintBarcode(int kind, u16 routing, const char* code);
void PrintQRCode();
// Prints the ticket in the transaction buffer again as a copy (on the slip when one is in).
void PrintTicketCopy();
