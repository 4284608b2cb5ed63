// The factory image of the text memory (DefTxt): every default text, one line per record.
//
// The record places are the file and wire format of TM (see tm.h): weekday k at 10 + 14k,
// month k at 108 + 14k, error n at 250 + 26n, message k at 3604 + 26k, caption k at
// 6932 + 18k, label k at 9236 + 9k (k from 0, n from 1). Records not listed are empty; so
// are those that hold settings rather than texts (handheld lists, the fiscal receipt-number
// prefix, the card folder), where an empty text means "not set".
#include <cstring>
#include <string_view>

#include "app/core/defaults.h"
#include "app/core/tm.h"

u8 DefTxt[TM_SIZE];

namespace {

struct DefaultText {
  int number;
  std::string_view text;
};

// clang-format off
constexpr DefaultText kWeekdays[] = {
    {0, "Monday"},
    {1, "Tuesday"},
    {2, "Wednesday"},
    {3, "Thursday"},
    {4, "Friday"},
    {5, "Saturday"},
    {6, "Sunday"},
};

constexpr DefaultText kMonths[] = {
    {0, "January"},
    {1, "February"},
    {2, "March"},
    {3, "April"},
    {4, "May"},
    {5, "June"},
    {6, "July"},
    {7, "August"},
    {8, "September"},
    {9, "October"},
    {10, "November"},
    {11, "December"},
};

// Error n. The first word is padded to 10 places: the first 10 characters make the first
// line of the two-line operator display. "xx" and the first characters of 52, 66, 79 and 86
// are overwritten with a number or code before the error is shown.
constexpr DefaultText kErrors[] = {
    {1, "Invalid   Entry"},
    {2, "Invalid   Time"},
    {3, "Invalid   Date"},
    {4, "Invalid   Article"},
    {5, "UnKnown   Report"},
    {6, "Invalid   Function"},
    {7, "TransBuf  Full"},
    {8, "Still In  Transaction"},
    {9, "User Break"},
    {10, "No Under  Tender!"},
    {11, "Still in  Tender"},
    {12, "Scanning  Error"},
    {13, "Select    Clerk"},
    {14, "Select    Salesperson"},
    {15, "Item Not Sold !!"},
    {16, "No Price  Entered!"},
    {17, "No Zero   Price !!"},
    {18, "Close     Drawer!!"},
    {19, "Manager   Required!"},
    {20, "Entry too High!!"},
    {21, "Discount  Not Allowed"},
    {22, "Correct.  Not Allowed"},
    {23, "Already   Discounted"},
    {24, "Enter     Quantity"},
    {25, "Journal   Full"},
    {26, "Enter     Balance#"},
    {27, "Invalid   Balance"},
    {28, "Wrong     Clerk"},
    {29, "Close     Balance"},
    {30, "Print     Invoice"},
    {31, "Receipt   Paperend"},
    {32, "Journal   Paperend"},
    {33, "Insert    Slip Paper"},
    {34, "Logging   Error"},
    {35, "KP Paper  Error"},
    {36, "Balance   Not Open"},
    {37, "Invoice   Buffer Full"},
    {38, "Balance   Used"},
    {39, "Plu File  Full"},
    {40, "Re-Index  Plu File"},
    {41, "Comm Error Time Out"},
    {42, "Retry MC#"},
    {43, "Network   Error"},
    {44, "Balance   Still Open"},
    {45, "Enter     Amount"},
    {46, "Still On  Hold"},
    {47, "Scale     Error"},
    {48, "Not       Authorized"},
    {49, "Select    Condiment"},
    {50, "Negative  Not Allowed"},
    {51, "EFT Comm  Error"},
    {52, "EFT Not   Accepted"},
    {53, "Subtotal  First!"},
    {54, "Enter     Covers!"},
    {55, "Enter     Number!"},
    {56, "Remove    Slip!"},
    {57, "Dispenser Error!"},
    {58, "Login     Error!"},
    {59, "First Declaration!"},
    {60, "Over Balance Limit!"},
    {61, "Select Tare Weight!"},
    {62, "No USB Stick Found!"},
    {63, "No Files Found !"},
    {64, "Sign On Required!"},
    {65, "File Write Error!"},
    {66, "   Brintavo Error!"},
    {67, "Time Out First!"},
    {68, "Order too Big"},
    {69, "Article not on Stock!"},
    {70, "Select Keyboard Level!"},
    {71, "System Busy, Try Again"},
    {72, "Coupon File Full"},
    {73, "Report Journal Full"},
    {74, "Fiscal Printer Error"},
    {76, "Invalid Configuration"},
    {77, "xx Closed on other MC#"},
    {78, "Close Batch"},
    {79, "Invalid Age"},
    {80, "Only WIC Sales Allowed!"},
    {81, "WIC Expired!"},
    {82, "No Zero Sale Allowed"},
    {83, "Invalid or No Card!"},
    {84, "xx Invalid Response"},
    {85, "Weight Difference Error"},
    {86, "Web Log Error"},
    {87, "LOG Card Almost Full"},
    {88, "LOG Card Full"},
    {89, "Transactions Pending"},
    {91, "Take Z1 Report"},
    {92, "JBC: No Answer"},
};

constexpr DefaultText kMessages[] = {
    {1, "Powered Up"},
    // Report section headings: section s is message s + 4 (sections 21-24 are 41-44).
    {4, "Salpersons"},
    {5, "Total Sales"},
    {6, "Groups"},
    {7, "Departments"},
    {8, "Articles"},
    {9, "Tax Totals"},
    {10, "Tendering Functions"},
    {11, "Drawer Totals"},
    {12, "P.O. & R.A."},
    {13, "Discount Functions"},
    {14, "Corrections"},
    {15, "Foreign Currencies"},
    {16, "Balance Functions"},
    {17, "Table Totals"},
    {18, "Table Items"},
    {19, "Menu's"},
    {20, "Price Levels"},
    {21, "Transaction Types"},
    {22, "Special Itemizers"},
    {23, "Action Tables"},
    {24, "PLU Inventory"},
    // Kitchen printer k heads its tickets with message 24 + k.
    {25, "Kitchen Printer 1"},
    {26, "Kitchen Printer 2"},
    {27, "Kitchen Printer 3"},
    {28, "Kitchen Printer 4"},
    {29, "Kitchen Printer 5"},
    {30, "Kitchen Printer 6"},
    {31, "Kitchen Printer 7"},
    {32, "Kitchen Printer 8"},
    {33, "** JOURNAL COPY **"},  // around a ticket printed from the journal
    {36, "Modifiers"},           // name of the modifier lists sent to handhelds
    {38, "Side Dishes"},         // name of the side-dish lists sent to handhelds
    {39, "One Moment Please"},
    {41, "Room Totals"},
    {42, "Room Items"},
    {43, "Account Totals"},
    {44, "Account Items"},
    {46, "Finished!"},
    {49, "Programming End"},
    {50, "Direct Sale"},
    {52, "** NO INVOICE **"},
    {53, "INVOICE#"},
    {54, "* TRAINING *"},
    {56, "Continued on Page :"},
    {59, "Init Logo"},
    // Lines of the ticket printed from the transaction buffer.
    {60, "DIVIDED BILL:"},
    {61, "** COPY RECEIPT ******"},
    {62, "Complete Meal"},
    {63, "Change"},
    {64, "Tendered"},
    {65, "Downloading File"},
    {66, "EFT Total"},
    {67, "System Cleared"},
    {68, "Short"},
    {69, "Local Currency"},
    {70, "Proforma"},
    {71, "Enter Code"},
    {72, "** INVOICE **"},
    {73, "Total Tax"},
    {74, "Cash Declaration"},
    {75, "Seat#"},
    {76, "Waiting   for EFT"},
    {77, "** DOUBLE *********"},
    {78, "Download"},  // a handheld download in progress
    {79, "Signature:"},
    {80, "KP Header Line 1"},
    {81, "KP Header Line 2"},
    {82, "KP Header Line 3"},
    {83, "++Rounding"},
    {84, "THIS IS NOT AN"},
    {85, "THIS SERVES AS AN"},
    {86, "OFFICIAL RECEIPT"},
    {87, "Signed On"},
    {88, "USB Write"},
    {89, "Signed Off"},
    // FTP server profile 1 (90-93) and 2 (123-126): address, user, password, file name.
    {90, "(FTP Server Address)"},
    {91, "(FTP User Name)"},
    {92, "(FTP User Password)"},
    {93, "FTP_Report"},
    {94, "Card#:"},
    {95, "Old Balance:"},
    {96, "Paper Near End"},  // the receipt printer's paper runs low
    {98, "USB Read"},
    {99, "New Balance:"},
    {100, "Total Points:"},
    {101, "POINT Server Address"},  // the payment terminal's address and port
    {102, "Invoice#"},
    {103, "Entry Continued!"},
    // TCP printers 1-6: address and port.
    {106, "TCP Printer1 IP"},
    {107, "TCP Printer2 IP"},
    {108, "TCP Printer3 IP"},
    {109, "TCP Printer4 IP"},
    {110, "TCP Printer5 IP"},
    {111, "TCP Printer6 IP"},
    {112, "Power Off?"},
    {113, "Merchant ID"},
    {114, "Merchant Password"},
    {116, "-- Varnolt Dalvex --"},  // title line of the register screen
    {118, "AGE customer"},
    {121, "Entry Paused!"},
    {123, "(FTP2 Server Address)"},
    {124, "(FTP2 User Name)"},
    {125, "(FTP2 User Password)"},
    {126, "FTP2_Report"},
    {127, "(ROOM Server Address)"},
};

constexpr DefaultText kCaptions[] = {
    {0, "Subtotal"},
    {2, "Quantity"},
    {7, "Tax"},
    {11, "Total"},
    {12, "Receipt On"},
    {13, "Receipt Off"},
    {14, "Currency"},  // information line of a foreign-currency amount
    // Mode-lock positions.
    {17, "-- R --"},
    {18, "-- X --"},
    {19, "-- Z --"},
    {20, "-- M --"},
    {21, "-- P --"},
    // Guest-check kinds.
    {37, "Table #"},
    {38, "Room #"},
    {39, "Account #"},
    {40, "Balance"},
    {41, "Page :"},
    {47, "Number:"},
    {48, "On Hold"},
    {49, "Recall"},
    {52, "Validate"},
    {53, "NET Sales"},
    {54, "NRGT"},
    {67, "Exit"},
    {68, "Table   Pool"},
    // Tabs of the table maps.
    {69, "Table Map# 1"},
    {70, "Table Map# 2"},
    {71, "Table Map# 3"},
    {72, "Table Map# 4"},
    {73, "Table Map# 5"},
    {74, "Table Map# 6"},
    {75, "Table Map# 7"},
    {76, "Table Map# 8"},
    {77, "Fiscal Result:"},  // the fiscal service's answer
    {78, "Fiscal Info:"},
    {81, "Ticket Code:"},
    {89, "ABCDEFGH"},  // tax symbols 1-8, then the no-tax symbol (empty: a blank)
    // Time records and time lines.
    {90, "Time In:"},
    {91, "Time Out:"},
    {92, "hh:mm;hh:mm"},  // the time window of timed special itemizers
    {93, "First Sale:"},
    {94, "Last Sale:"},
    {95, "Last Z:"},
    // Counters of the programming lines.
    {96, "X-Counter"},
    {97, "Z-Counter"},
    {98, "8888988"},  // coupon and scan-code pattern
    // PLU units of weighed items.
    {100, "KG"},
    {101, "Gram"},
    {102, "Liter"},
    {103, "Ounce"},
    {104, "Meter"},
    {109, "Order #:"},
    {111, "Pickup"},
    {112, "Deliver"},
    {113, "Register ID"},
    {114, "Room#"},
    {115, "Room Limit"},
    {120, "Time:"},  // the fiscal acceptance time
    {125, "Service Center"},
    {126, "Accepted:"},
    {127, "Date:"},
};

// Labels of the programming lines: program p (1-50) is titled with label p - 1, and the
// record files take their label as the default name of their records.
constexpr DefaultText kLabels[] = {
    {0, "Param"},
    {1, "Option"},
    {2, "TimeZone"},
    {3, "DOW Zone"},
    {4, "DOM Zone"},
    {5, "DateZone"},
    {6, "Header"},
    {7, "Trailer"},
    {8, "S-Header"},
    {9, "S-Trail"},
    {10, "Text"},
    {11, "Error"},
    {12, "Message"},
    {13, "Day"},
    {14, "Month"},
    {15, "Counter"},
    {16, "Tot.Sale"},
    {17, "Group"},
    {18, "Dept"},
    {19, "PLU"},
    {20, "Tax"},
    {21, "Clerk"},
    {22, "SPerson"},
    {23, "Tender"},
    {24, "Drawer"},
    {25, "PORA"},
    {26, "Disc"},
    {27, "Correc"},
    {28, "FCurr"},
    {29, "Report"},
    {30, "BalFunc"},
    {31, "Table"},
    {32, "Room"},
    {33, "Account"},
    {35, "Modifier"},
    {37, "Endorse"},
    {38, "Keyboard"},
    {39, "Macro"},
    {40, "Menu"},
    {41, "Level"},
    {42, "TType"},
    {43, "Special"},
    {44, "WLU"},
    {45, "Condim"},
    {46, "Action"},
    {47, "Tare"},
    {48, "Keyboard"},
    {49, "Card"},
    // Denominations of the cash count.
    {62, "EURO"},
    {63, "Cent"},
    {95, "Yes"},
    {96, "No"},
    {97, "Password"},
    {98, "Register"},
    // Lines of the counters and network programs.
    {99, "Receipt#"},
    {100, "Train#"},
    {101, "Invoice#"},
    {102, "IP Addr"},
    {103, "SubMask"},
    {104, "GateWay"},
    // Name and address lines.
    {116, "Name:"},
    {117, "Addr1:"},
    {118, "Addr2:"},
    {119, "Addr3:"},
    {120, "Addr4:"},
    {121, "Addr5:"},
};
// clang-format on

template <std::size_t N>
void put_texts(TextKind kind, const DefaultText (&texts)[N]) {
  for (const DefaultText& t : texts) {
    // Records lie at the same offsets in TM and in its default image.
    u8* rec = TmRecord(kind, t.number);
    if (rec == nullptr) continue;
    std::size_t room = TmRecordSize(kind) - 1;  // the last byte stays NUL
    std::memcpy(DefTxt + (rec - TM), t.text.data(), t.text.size() < room ? t.text.size() : room);
  }
}

void build_def_txt() {
  std::memset(DefTxt, 0, TM_SIZE);
  std::memcpy(DefTxt, "JTXT 1.00", 10);
  put_texts(TextKind::Weekday, kWeekdays);
  put_texts(TextKind::Month, kMonths);
  put_texts(TextKind::Error, kErrors);
  put_texts(TextKind::Message, kMessages);
  put_texts(TextKind::Caption, kCaptions);
  put_texts(TextKind::Label, kLabels);
}

struct DefTxtBuilder {
  DefTxtBuilder() { build_def_txt(); }
} def_txt_builder;

}  // namespace
