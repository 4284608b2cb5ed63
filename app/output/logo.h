// Logos, barcodes and printed QR codes: the stored logos at the start and end of a ticket,
// the logo download into external printers, the EAN-13 and 20-digit barcodes of totals,
// coupons and order codes, the receipt's QR code and the ticket copy.
#pragma once

#include <string>
#include <vector>

#include "app/core/memory.h"

// Prints logo `which` (0 the header logo, 1 the trailer logo) on the printer of print
// destination `dest`, in the printer's own command for a stored logo; nothing when the
// logo is not set, switched off (options 101, 102, 457) or the type stores none.
void PrintLogo(int dest, int which);
// Downloads the logo bitmap (file 77) into the receipt printer and the printers of
// destinations 14 and 15 that differ from it (which 0; which 1 does nothing).
void ExternalLogoInit(int which);
// Downloads the logo into the printer of `type` on `port` (1-9 serial, 10-249 this
// register's printers, 250-259 TCP). Nothing for logo size 0 or above 7, a type that takes
// no logo, port 0, another register's printer or a serial line that is not on line.
void ExLogo(int which, int type, int port);
// Hands the network print work area to the network layer with job `marker` (251 data, 250
// close) and waits, bounded, until it took it. 1 when taken, 0 when the slot is lost.
int TCP_Logo(int type, int marker);

// The byte columns x and vertical bytes y of the logo on a printer type ({0, 0}: none).
struct LogoExtent {
  int x = 0, y = 0;
};
LogoExtent LogoColumns(int type);

// A barcode on the receipt when `sel` holds it and a receipt printer exists.
// kind 1: a coupon's digits (number and amount) completed by its form (caption 98): 12
// digits and an EAN-13 check digit, or 16 digits, three fixed characters and a modulo-10
// digit. kind 3: the 13 digits of `number` as they are. Other kinds with a number: its
// digits right-aligned in 12 places and an EAN-13 check digit. Without a number: the
// transaction total (sign turned for a refund) in the layout of P127, split into parts that
// the amount field holds (at most 99999 each), every part with the total's sign.
void PrintBarcode(int kind, u16 sel, const char* number);
// Sends `n` digits as a barcode (13 EAN-13, 20 the long form) to the printer of `dest` in
// its type's commands; nothing without a printer.
void SendBarcode(int dest, const char* digits, int n);
// The check digit of a five-digit price (digits as characters) by the weights 5+, 2-, 5-,
// 5+, 2-: '0'-'9'.
char BARCODE_PriceDigit(const char* digits);
// The flag digit of a negative amount: one up, 9 to 0.
char BARCODE__modifyForNegativeAmount(char digit);

// The prefix of an amount barcode by P127 (`kind_setting`), for the receipt number and day
// of the ticket.
struct BarcodeLayout {
  std::string prefix;        // digits in front of the amount
  int flag = 0;              // the place of the digit that marks a negative amount
  bool price_digit = false;  // a price check digit between prefix and amount (134)
  int room = 12;             // digits of the amount field
};
BarcodeLayout BarcodeLayoutOf(int kind_setting, u32 receipt_number, int day);
// The parts of an amount (smallest unit, its magnitude) that barcodes with an amount field
// of `room` digits carry: as many of the largest value the field holds (at most 99999) as
// fit, then the rest.
std::vector<u32> BarcodeAmounts(u32 amount, int room);
// The 13 digits of one amount barcode: prefix, amount right-aligned in the field, check
// digit; the flag digit raised when `negative`.
std::string AmountBarcode(const BarcodeLayout& layout, u32 amount, bool negative);

// The receipt's QR code when `sel` holds the receipt, a receipt printer exists and it is
// not an internal one: `text`, or (null) the text of QrMode (P201).
void PrintQRCode(u16 sel, const char* text);
// The text of QrMode: its byte count; send non-zero also sends it to the receipt port.
int MakeQRCode(int send);
// The text itself ("" when QrMode names nothing).
std::string QrCodeText();

// Prints the ticket in the transaction buffer again as a copy (on the slip when one is in).
void PrintTicketCopy();
