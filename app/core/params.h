// Names of the system parameters P1-P256 (one byte each, read through Param(n) in
// memory.h).
//
// P1-P128 lie at AM 2162-2289, P129-P256 at AM 4382-4509. Each name below gives its AM
// byte and a few words of meaning. Keep the list sorted by number; a module never defines
// a parameter number of its own.
#pragma once

#include "app/core/memory.h"

// The AM byte of parameter n (1-256).
constexpr u32 ParamAmByte(int n) {
  return n <= 128 ? 2162 + static_cast<u32>(n - 1) : 4382 + static_cast<u32>(n - 129);
}

// AM 2162: the PC-link port: 1-6 a serial port, 16 the USB device port, 0 no PC link
inline constexpr int P_COM_PORT = 1;
// AM 2169: idle time in 10-second units before the idle jobs (0: none)
inline constexpr int P_IDLE_TIME = 8;
// AM 2170: receipt printer type (11: receipt and journal on one printer)
inline constexpr int P_RECEIPT_TYPE = 9;
inline constexpr int P_RECEIPT_PORT = 10;  // AM 2171: receipt printer port
inline constexpr int P_JOURNAL_TYPE = 13;  // AM 2174: journal printer type
inline constexpr int P_JOURNAL_PORT = 14;  // AM 2175: journal printer port
inline constexpr int P_SLIP_TYPE = 17;     // AM 2178: slip printer type
inline constexpr int P_SLIP_PORT = 18;     // AM 2179: slip printer port
// AM 2182: kitchen printer 1 type (printer k at + 4(k - 1))
inline constexpr int P_KITCHEN_TYPE = 21;
// AM 2183: kitchen printer 1 port (printer k at + 4(k - 1))
inline constexpr int P_KITCHEN_PORT = 22;
inline constexpr int P_KITCHEN_STYLE =
    23;  // AM 2184: kitchen printer 1 item-line style (k at + 4(k - 1))
inline constexpr int P_KITCHEN_BACKUP =
    24;  // AM 2185: kitchen printer 1 backup printer (k at + 4(k - 1))
inline constexpr int P_REGISTER = 53;  // AM 2214: own register number
inline constexpr int P_STORE = 54;     // AM 2215: store number
// AM 2216: registers of the network
inline constexpr int P_REGISTER_COUNT = 55;
inline constexpr int P_SCANNER_1_PORT = 56;  // AM 2217: port of barcode scanner 1 (0: none)
inline constexpr int P_SCANNER_2_PORT = 57;  // AM 2218: port of barcode scanner 2 (0: none)
// AM 2219: code page: 0-98 national set, 99 none, 100 and up a table
inline constexpr int P_CODE_PAGE = 58;
inline constexpr int P_AMT_DECIMALS = 59;  // AM 2220: money decimals (low 3 bits)
inline constexpr int P_CURR_SYMBOL = 60;   // AM 2221: currency symbol, three bytes P60-P62
inline constexpr int P_DATE_STYLE = 64;    // AM 2225: print style of the date line
inline constexpr int P_NUMBER_STYLE = 65;  // AM 2226: print style of the receipt-number line
// AM 2227: print style of the system reports
inline constexpr int P_REPORT_STYLE = 66;
// AM 2228: serial customer display port (0: none), opened at start-up
inline constexpr int P_CUST_DISPLAY = 67;
// AM 2229: print style of the kitchen seat, fire, order-number and guest-check lines (255: none)
inline constexpr int P_KP_SEAT_STYLE = 68;
// AM 2230: print style of the kitchen header, name and modifier lines (255: no printer-name line)
inline constexpr int P_KP_STYLE = 69;
inline constexpr int P_KP_NUMBER_STYLE = 70;  // AM 2231: print style of the kitchen receipt line
inline constexpr int P_KP_DATE_STYLE = 71;    // AM 2232: print style of the kitchen date line
inline constexpr int P_KP_CLERK_STYLE =
    72;  // AM 2233: print style of the kitchen clerk line (255: none)
inline constexpr int P_SLIP_FEED = 73;    // AM 2234: lines fed before the first slip line
inline constexpr int P_SLIP_MARGIN = 74;  // AM 2235: left margin of slip page lines
inline constexpr int P_SLIP_LINES = 75;   // AM 2236: lines per slip page (0: no limit)
// AM 2237: format of 8-digit in-store codes beginning with 2 (100 H + 10 T + U; 0 none, 100
// refused, 200 a function code)
inline constexpr int P_INSTORE_8 = 76;
// AM 2238: format of 12-digit in-store codes beginning with 2 (as P76)
inline constexpr int P_INSTORE_12 = 77;
// AM 2239: format of 13-digit in-store codes beginning with 20; those of 2d at P78 + d, up to
// P87 (as P76)
inline constexpr int P_INSTORE_13 = 78;
// AM 2249: two-digit prefix of 13-digit in-store codes with a 4-digit price (format 144; 0 none)
inline constexpr int P_INSTORE_PREFIX = 88;
// AM 2250: the register network's port: 1-6 a serial line, 255 Ethernet (UDP), 0 none
inline constexpr int P_NET_PORT = 89;
// AM 2251: key-shift offset added to a department or PLU number
inline constexpr int P_KEY_SHIFT = 90;
inline constexpr int P_CASH_ROUND_MODE = 91;  // AM 2252: cash-rounding mode (0: none)
// AM 2253: scale type; 11 also drops the currency symbol of amounts
inline constexpr int P_SCALE_TYPE = 92;
inline constexpr int P_SCALE_PORT =
    93;  // AM 2254: scale port; a scanner there may prefix its codes
inline constexpr int P_CARD_READER_PORT = 94;  // AM 2255: card-reader port
// AM 2256: most copies of a ticket (0: no limit)
inline constexpr int P_COPY_LIMIT = 95;
inline constexpr int P_EFT_TYPE = 96;  // AM 2257: payment terminal type
inline constexpr int P_EFT_PORT = 97;  // AM 2258: payment terminal port
// AM 2259: lines fed before a validation
inline constexpr int P_VALIDATION_FEED = 98;
// AM 2260: seconds a payment terminal may keep the register waiting (0: the driver's own)
inline constexpr int P_EFT_WAIT = 99;
inline constexpr int P_BRIGHTNESS = 100;     // AM 2261: brightness of the display
inline constexpr int P_HANDHELD_PORT = 101;  // AM 2262: handheld terminals port (0: none)
// AM 2263: lines fed between the two lines of a validation
inline constexpr int P_VALIDATION_GAP = 102;
// AM 2264: guest-check barcodes: units the balance function (0: the code's third digit + 1),
// tens (and hundreds) the prefix
inline constexpr int P_GUEST_CODE = 103;
// AM 2265: liquor dispenser type (0 none, 1-2 telegrams, 11-12 text lines)
inline constexpr int P_LIQUOR_TYPE = 104;
inline constexpr int P_LIQUOR_PORT = 105;  // AM 2266: the liquor dispenser's port (1-6)
inline constexpr int P_PRICE_LEVEL = 106;  // AM 2267: default price level
// AM 2268: seconds a drawer may stand open outside a sale before the alarm (0: no alarm)
inline constexpr int P_DRAWER_ALARM = 107;
// AM 2269: print style of a guest check's name lines (0: as the line, else P108 - 1)
inline constexpr int P_NAME_STYLE = 108;
// AM 2270: print style of the heading and invoice lines (0: the default, else P109 - 1)
inline constexpr int P_HEADER_STYLE = 109;
inline constexpr int P_DAY_START = 110;      // AM 2271: the day begins at P110 x 10 minutes
inline constexpr int P_SEATS = 111;          // AM 2272: seats per table in seat mode
// AM 2273: the fiscal printer's answer wait is extended by 100 ms per unit
inline constexpr int P_FIP_TIMEOUT = 112;
inline constexpr int P_HANDHELD_TYPE = 113;  // AM 2274: handheld terminal type
// AM 2275: format of 13-digit in-store codes beginning with 99 (as P76)
inline constexpr int P_INSTORE_99 = 114;
inline constexpr int P_FEED_AFTER_CUT = 115;  // AM 2276: lines fed after the cut (0: none)
inline constexpr int P_KP_READY_1 = 116;      // AM 2277: preparation minutes of kitchen printer 1
inline constexpr int P_KP_READY_2 = 117;      // AM 2278: preparation minutes of kitchen printer 2
// AM 2279: 1-10 the serial keyboard's port (with a touch layout); 10 and up the operator display,
// port in the last digit
inline constexpr int P_SERIAL_KEYBOARD = 118;
inline constexpr int P_KEY_STYLE = 119;    // AM 2280: face style of the touch keys
inline constexpr int P_KEY_BEVEL = 120;    // AM 2281: bevel of the keys (0: 15, 1: 2 pixels)
inline constexpr int P_TABLE_MAPS = 121;   // AM 2282: table maps (0: none; at most 8 used)
inline constexpr int P_FISCAL_PORT = 122;  // AM 2283: fiscal printer port (0: none)
// AM 2284: idle seconds after which handheld orders may take over an open sale
inline constexpr int P_HANDY_WAIT = 123;
inline constexpr int P_DEST13_TYPE = 125;  // AM 2286: further printer (destination 13) type
inline constexpr int P_DEST13_PORT = 126;  // AM 2287: further printer (destination 13) port
inline constexpr int P_BARCODE = 127;      // AM 2288: kind of the receipt-number barcode (0: none)
// AM 2289: the report number the FTP upload sends for server profile 1 (0: none after the
// report key)
inline constexpr int P_FTP_REPORT1 = 128;
// AM 4382: layout of the on-screen QWERTY and the USB keyboard (0 US; 9 and up as 0)
inline constexpr int P_QWERTY_LAYOUT = 129;
// AM 4383: the report of the USB export (0: 101)
inline constexpr int P_USB_MODE = 130;
inline constexpr int P_DEBIT_TYPE = 136;  // AM 4389: second (debit) payment device type
inline constexpr int P_DEBIT_PORT = 137;  // AM 4390: second (debit) payment device port
// AM 4391: time menu for sales without a guest check (0: time keys refused)
inline constexpr int P_HOLD_MENU = 138;
// AM 4392: prefix (modulo 100) of the time-in barcode; a code entered with it runs function 297
inline constexpr int P_TIME_CODE_PREFIX = 139;
// AM 4393: minutes after which an open table turns white on the table map (0: never)
inline constexpr int P_TABLE_WHITE_MINUTES = 140;
// AM 4394: the value of the OM handhelds' flag byte 24 (sent only when 50 or less)
inline constexpr int P_HH_FLAG24 = 141;
inline constexpr int P_INFO_RECORD = 142;      // AM 4395: endorsement record of the info windows
inline constexpr int P_DEST14_TYPE = 143;      // AM 4396: further printer (destination 14) type
inline constexpr int P_DEST14_PORT = 144;      // AM 4397: further printer (destination 14) port
inline constexpr int P_KP_DRAWER_PULSE = 145;  // AM 4398: kitchen drawer-pulse time (0: 25)
inline constexpr int P_LABEL_DOTS = 148;       // AM 4401: label printer width in units of 8 dots
inline constexpr int P_MACRO_KEY_BASE = 149;   // AM 4402: macro keys give codes 1500 + P149 + k
inline constexpr int P_ORDER_CODE = 150;  // AM 4403: order-code prefix of tender bit 12 (0: none)
// AM 4405: food-stamp tender (tens) and its special itemizer (units)
inline constexpr int P_FOOD_STAMP = 152;
// AM 4406: food-stamp tax (units) and credit kind (tens)
inline constexpr int P_FOOD_STAMP_TAX = 153;
// AM 4407: the fiscal printer type, and FtpFormat, the FTP store's record period (0-11)
inline constexpr int P_FISCAL_TYPE = 154;
inline constexpr int P_COURSE_BASE = 155;  // AM 4408: first modifier of the courses (0: no courses)
// AM 4409: a number that, entered before PLU key 10000, is the course key (0: none)
inline constexpr int P_COURSE_NUMBER = 156;
// AM 4410: the register that keeps the tables (0: this one)
inline constexpr int P_TABLE_KEEPER = 157;
// AM 4411: the register that keeps the rooms (0: this one)
inline constexpr int P_ROOM_KEEPER = 158;
// AM 4412: the register that keeps the accounts (0: this one)
inline constexpr int P_ACCOUNT_KEEPER = 159;
inline constexpr int P_LOYALTY_PORT = 160;  // AM 4413: loyalty card reader port
inline constexpr int P_START_LEVEL = 161;  // AM 4414: keyboard level after a reset (1 to the count)
// AM 4415: x 100 ms a shown error stays; non-zero: any key clears an error
inline constexpr int P_ERROR_CLEAR_TIME = 162;
inline constexpr int P_PRINTER_DENSITY = 163;  // AM 4416: printer density + 1 (0: not sent)
// AM 4417: clerk-code prefix of scanned codes (1, 2 or 3 digits; 0: none)
inline constexpr int P_CLERK_CODE_PREFIX = 164;
// AM 4418: format of 13-digit in-store codes beginning with 98 (as P76)
inline constexpr int P_INSTORE_98 = 165;
inline constexpr int P_TIME_MACRO_1 = 166;  // AM 4419: the first time macro (0: none)
// AM 4420: voucher tender (tens) and its special itemizer (units)
inline constexpr int P_VOUCHER = 167;
// AM 4421: font of printer types 23 and 24 (sets their widths)
inline constexpr int P_DOT_FONT = 168;
// AM 4422: kitchen printer whose items move on to the next printer for a flagged clerk (0: any)
inline constexpr int P_KP_CLERK_PRINTER = 169;
// AM 4423: the report number the FTP upload sends for server profile 2 (0: none after the
// report key)
inline constexpr int P_FTP_REPORT2 = 170;
// AM 4424: the drawer whose number function runs with the time keys (0: none)
inline constexpr int P_TIME_DRAWER = 171;
// AM 4425: columns of the guest-check pop-up lists (0: as other menus)
inline constexpr int P_CHECK_MENU_COLUMNS = 172;
inline constexpr int P_ROOM_TENDER = 173;     // AM 4426: the room-charge tender (0: none)
inline constexpr int P_DEFAULT_SALPER = 174;  // AM 4427: default salesperson
// AM 4428: further printer (destination 15) type; also the receipt redirect printer
inline constexpr int P_DEST15_TYPE = 175;
// AM 4429: further printer (destination 15) port; also the receipt redirect port
inline constexpr int P_DEST15_PORT = 176;
inline constexpr int P_WEIGHT_TOLERANCE = 177;  // AM 4430: grams a weight check allows
inline constexpr int P_SCALE_TRIES = 178;       // AM 4431: scale requests per weighing (3 at least)
inline constexpr int P_TIME_MACRO_2 = 179;      // AM 4432: the second time macro (0: none)
// AM 4433: first kitchen printer of the shared group (1-8; 0 and above 8: no group)
inline constexpr int P_KP_GROUP_FIRST = 180;
// AM 4434: ms an idle controller pass sleeps (0: 50)
inline constexpr int P_CONTROLLER_PAUSE = 181;
inline constexpr int P_PROG_WIDTH = 185;      // AM 4438: printer type 26 width in normal print
inline constexpr int P_PROG_ALT_WIDTH = 186;  // AM 4439: printer type 26 width in double width
// AM 4440: logo byte columns of printer type 26 (0: it takes no logo)
inline constexpr int P_TYPE26_LOGO_COLUMNS = 187;
// AM 4445: length of a card number read by the card reader: 1-99 the first P192 characters,
// 100 and above the last (P192 mod 100), 0 by the guest-check descriptor
inline constexpr int P_CARD_NUMBER_LENGTH = 192;
// AM 4450: seconds an FTP server's reply is waited for beyond the fixed 8
inline constexpr int P_FTP_TIMEOUT = 197;
// AM 4451: print style + 1 of kitchen lines printed through the group (0: the printer's own)
inline constexpr int P_KP_GROUP_STYLE = 198;
// AM 4452: the table map (1-P121) shown when the register stands idle (0: the idle display)
inline constexpr int P_IDLE_MAP = 199;
inline constexpr int P_MASTER = 200;   // AM 4453: the master register (0: any)
inline constexpr int P_QR_CODE = 201;  // AM 4454: receipt QR code (0: none)
// AM 4455: with the fiscal service, the tenders from this number on are not registered (0: all)
inline constexpr int P_CIS_TENDER_LIMIT = 202;
// AM 4456: the fiscal mode (0: none): the receipt on/off key needs room in the electronic
// journal, a full journal stops instead of dropping its oldest tickets, and the tenders'
// receipts go to the fiscalisation service
inline constexpr int P_RECEIPT_KEY_JOURNAL = 203;
// AM 4457: tables above this number print their receipt on destination 15
inline constexpr int P_REDIRECT_LIMIT = 204;
// AM 4459: module size of the tag printers' barcode (tens digit x 50); the units digit the kind
// of the kitchen tickets' barcode (1 EAN-13, 2 and 3 twenty digits, others none)
inline constexpr int P_TAG_BARCODE_MODULE = 206;
inline constexpr int P_COPY_MARK = 208;  // AM 4461: starting value of the copy mark
// AM 4462: the user report whose Z closes the payment terminals' day (0: report 1)
inline constexpr int P_EFT_CLOSING_REPORT = 209;
// AM 4463: caller-ID device: device type (tens) and serial port (units), 0 none
inline constexpr int P_CALLER_ID = 210;
// AM 4465: balance function opened by the ID reader (0: reader off)
inline constexpr int P_ID_BALANCE_FUNCTION = 212;
inline constexpr int P_DRYCLEAN_LINES = 213;  // AM 4466: lines per dry-cleaning part (0: 7)
// AM 4467: the home currency, 1-6 EUR, SEK, DKK, NOK, GBP, CHF (others: none)
inline constexpr int P_HOME_CURRENCY = 214;
// AM 4468: the macro that follows user report 1 in lock Z (0: none)
inline constexpr int P_REPORT_MACRO = 215;
// AM 4470: the first two-digit prefix of the price barcode (P127 = 134)
inline constexpr int P_PRICE_CODE_FIRST = 217;
// AM 4471: the second two-digit prefix of the price barcode
inline constexpr int P_PRICE_CODE_SECOND = 218;
