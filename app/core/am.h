// Named fields of the application memory AM (5111 bytes, file jpos.jap, PC-link file 254).
//
// Every offset here is part of the file and wire format and must not change. Modules add
// the fields they touch here, grouped by subject; parameters and options are reached
// through Param(n) and Option(n) (memory.h), not through fields of their own.
#pragma once

#include "app/core/keycodes.h"
#include "app/core/memory.h"

// --- Image header and receipt lines -----------------------------------------------------
inline constexpr AmBytes<0, 10> AM_AppHeader;  // "JAPP 1.00" and a NUL; data, never checked

// Four blocks of 9 lines of 42 bytes: 40 text bytes, a NUL, a print-style byte.
inline constexpr u32 AM_LINE_SIZE = 42;
inline constexpr u32 AM_LINE_TEXT = 40;   // the text bytes of a line
inline constexpr u32 AM_LINE_STYLE = 41;  // the place of its print-style byte
inline constexpr u32 AM_LINES_PER_BLOCK = 9;
inline constexpr AmBytes<10, 378> AM_HeaderLines;
inline constexpr AmBytes<388, 378> AM_TrailerLines;
inline constexpr AmBytes<766, 378> AM_SlipHeaderLines;
inline constexpr AmBytes<1144, 378> AM_SlipTrailerLines;
// Line `line` (0-8) of block `block` (0 header, 1 trailer, 2 slip header, 3 slip trailer);
// null outside those bounds.
u8* AmReceiptLine(int block, int line);

// --- Key tables -----------------------------------------------------------------------
inline constexpr ArrayField<Region::Am, 1522, 128, u16> AM_KeyCodes;   // keys 0-127
inline constexpr ArrayField<Region::Am, 1778, 128, u8> AM_KeyAttrs;    // keys 0-127
inline constexpr ArrayField<Region::Am, 3918, 128, u16> AM_KeyCodes2;  // keys 128-255
inline constexpr ArrayField<Region::Am, 4174, 128, u8> AM_KeyAttrs2;   // keys 128-255

// --- Data-memory allocation -------------------------------------------------------------
inline constexpr AmU32<1906> AM_DataMemSize;  // used size of the data memory in bytes
// Base of program file f (17..79) in the data memory, 0 = file absent.
inline constexpr ArrayField<Region::Am, 1910, 63, u32> AM_FileBase;
inline constexpr int FIRST_FILE_NUMBER = 17;
inline constexpr int LAST_FILE_NUMBER = 79;
// The base of file f, 0 for a number outside 17..79.
u32 FileBaseOf(int f);
// Program files of the data memory that more than one module reaches.
inline constexpr int FILE_ENDORSEMENTS = 38;      // the endorsement texts
inline constexpr int FILE_KEY_LEVELS = 39;        // the keyboard layouts: level codes and keys
inline constexpr int FILE_TOUCH_LAYOUTS = 51;     // the touch layouts behind their header
inline constexpr int FILE_SECOND_KEY_TABLE = 74;  // the layouts' keys 128-255
inline constexpr int FILE_SCREEN_PICTURE = 75;
// The two printer logos: one-bit rows.
inline constexpr int FILE_LOGO_1 = 76;
inline constexpr int FILE_LOGO_2 = 77;

// --- Parameters and options ---------------------------------------------------------------
inline constexpr AmBytes<2162, 128> AM_SysParam;   // P1-P128
inline constexpr AmBytes<2290, 64> AM_SysOption;   // options 1-512
inline constexpr AmBytes<4382, 128> AM_SysParam2;  // P129-P256
inline constexpr AmBytes<4684, 64> AM_SysOption2;  // options 513-1024

// --- Zone tables and period widths -----------------------------------------------------------
// Each table: a count byte, the bounds, one zone byte per zone.
inline constexpr AmU8<2354> AM_TimeZoneCount;                             // <= 48
inline constexpr ArrayField<Region::Am, 2355, 48, u16> AM_TimeZoneBound;  // hhmm
inline constexpr AmBytes<2451, 48> AM_TimeZoneValue;
inline constexpr AmU8<2499> AM_WeekdayZoneCount;  // <= 7
inline constexpr AmBytes<2500, 7> AM_WeekdayZoneBound;
inline constexpr AmBytes<2507, 7> AM_WeekdayZoneValue;
inline constexpr AmU8<2514> AM_MonthDayZoneCount;  // <= 31
inline constexpr AmBytes<2515, 31> AM_MonthDayZoneBound;
inline constexpr AmBytes<2546, 31> AM_MonthDayZoneValue;
inline constexpr AmU8<2577> AM_DateZoneCount;                             // <= 12
inline constexpr ArrayField<Region::Am, 2578, 12, u16> AM_DateZoneBound;  // mmdd
inline constexpr AmBytes<2602, 12> AM_DateZoneValue;
// Digit widths of the fields of a totals block, 4 bytes for each of the 4 periods: counter,
// quantity, amount, a spare byte. A width is a count of Bcd digit bytes (1-8).
inline constexpr AmBytes<2614, 16> AM_PeriodWidths;
// Bits of AM_NumFormat (AM 3917): the grand totals exist (27 bytes behind the counters at the
// start of the data memory); only periods 1 and 2 of the totals are posted.
inline constexpr u8 NUMFORMAT_BCD_RECORDS = 0x01;  // records keep Bcd digits, not u32s
inline constexpr u8 NUMFORMAT_GRAND_TOTALS = 0x02;
inline constexpr u32 NRGT_SIZE = 27;  // bytes of the three grand totals
inline constexpr u8 NUMFORMAT_TWO_PERIODS = 0x04;
// Counter 5 has a slot of its own: it numbers the validations (and salesperson 2's receipts
// under option 527).
inline constexpr u8 NUMFORMAT_COUNTER5 = 0x08;

// --- Record-file descriptors (the files' own Parts add their fields) --------------------------
inline constexpr u32 AM_DESC_TOTAL_SALES = 2630;
inline constexpr u32 AM_DESC_GROUPS = 2695;
inline constexpr u32 AM_DESC_DEPARTMENTS = 2760;
inline constexpr u32 AM_DESC_PLUS = 2828;
inline constexpr u32 AM_DESC_TAXES = 2910;
inline constexpr u32 AM_DESC_CLERKS = 2979;
inline constexpr u32 AM_DESC_SALESPERSONS = 2989;
inline constexpr u32 AM_DESC_TENDERS = 2996;
inline constexpr u32 AM_DESC_DRAWERS = 3063;
inline constexpr u32 AM_DESC_PAIDOUT = 3130;
inline constexpr u32 AM_DESC_DISCOUNTS = 3197;
inline constexpr u32 AM_DESC_CORRECTIONS = 3264;
inline constexpr u32 AM_DESC_CURRENCIES = 3331;
inline constexpr u32 AM_DESC_USER_REPORTS = 3398;
inline constexpr u32 AM_DESC_BALANCE_FUNCTIONS = 3406;
inline constexpr u32 AM_DESC_ITEM_BLOCKS = 3473;
inline constexpr u32 AM_DESC_TABLES = 3475;
inline constexpr u32 AM_DESC_ROOMS = 3486;
inline constexpr u32 AM_DESC_ACCOUNTS = 3497;
inline constexpr u32 AM_DESC_MODIFIERS = 3508;
inline constexpr u32 AM_DESC_EJOURNAL = 3515;
inline constexpr u32 AM_DESC_ENDORSEMENT = 3523;
inline constexpr u32 AM_DESC_KEYBOARD = 3529;
inline constexpr u32 AM_DESC_MACROS = 3535;
inline constexpr u32 AM_DESC_MENUS = 3543;
inline constexpr u32 AM_DESC_PRICE_LEVELS = 3611;
inline constexpr u32 AM_DESC_TRANS_TYPES = 3678;
inline constexpr u32 AM_DESC_SPECIAL_ITEMIZERS = 3745;
inline constexpr u32 AM_DESC_WLU = 3812;
inline constexpr u32 AM_DESC_CONDIMENTS = 3819;
inline constexpr u32 AM_DESC_ACTIONS = 3826;
inline constexpr u32 AM_DESC_INVOICES = 3893;
inline constexpr u32 AM_DESC_CLERK_INTERRUPT = 3906;

// Long form (files with totals), offsets inside the descriptor: u16 record count, the totals
// layout (4 periods x 7 breakdowns x 2 bytes), u32 record size, u16 place of the totals in
// the record, u8 name length, then bytes of the file's own. The PLU descriptor has a u32
// count, so its later fields lie 2 bytes further.
inline constexpr u32 DESC_COUNT = 0, DESC_LAYOUT = 2, DESC_RECSIZE = 58, DESC_TOTALS = 62,
                     DESC_NAMELEN = 64;
inline constexpr u32 PLU_DESC_SHIFT = 2;  // the PLU descriptor's fields behind its count
inline constexpr u32 PLU_DESC_RECSIZE = DESC_RECSIZE + PLU_DESC_SHIFT;
// Short form (files without totals): u16 record count, u16 record size, u8 name length.
inline constexpr u32 SDESC_COUNT = 0, SDESC_RECSIZE = 2, SDESC_NAMELEN = 4;

// Descriptor layouts as the record-file framework reads them: offsets inside the descriptor
// of the count, the totals layout, the record size, the place of the totals and the name
// length (NO_DESC_FIELD where the form has none), and the byte widths of count and size.
inline constexpr u8 NO_DESC_FIELD = 0xFF;
struct DescForm {
  u8 count_size, layout, recsize, recsize_size, totals, namelen;
};
inline constexpr DescForm LONG_DESC{2, DESC_LAYOUT, DESC_RECSIZE, 4, DESC_TOTALS, DESC_NAMELEN};
inline constexpr DescForm SHORT_DESC{2, NO_DESC_FIELD, SDESC_RECSIZE,
                                     2, NO_DESC_FIELD, SDESC_NAMELEN};
inline constexpr u32 TOTALS_LAYOUT_SIZE = 56;  // 4 periods x 7 breakdowns x (size, mask)

// Record counts of the files whose presence decides optional fields of other records.
inline constexpr AmU16<AM_DESC_GROUPS> AM_GroupCount;
inline constexpr AmU16<AM_DESC_DEPARTMENTS> AM_DeptCount;
inline constexpr AmU16<AM_DESC_SPECIAL_ITEMIZERS> AM_STlzrCount;
inline constexpr AmU16<AM_DESC_CONDIMENTS> AM_CondiCount;
inline constexpr AmU32<AM_DESC_PLUS> AM_PluCount;  // PluCount
inline constexpr AmU32<2888> AM_PluRecSize;        // PluRecSize (code mode: with the index entry)
inline constexpr AmU16<2892> AM_PluStockOffset;    // place of the stock fields in the record
inline constexpr AmU16<2894> AM_PluTotOffset;      // PluTotOffset: place of the totals
inline constexpr AmU8<2896> AM_PluCodeLen;         // PLU code mode: code bytes, 0 = numbers
inline constexpr AmU8<2897> AM_PluNameLen;         // PLU descriptor length, 0 none
inline constexpr AmU8<2898> AM_PluName2Len;        // second descriptor length, 0 none
inline constexpr AmU8<2899> AM_PluPriceCount;      // prices of a PLU
inline constexpr AmU8<2900> AM_PluPriceWidth;      // bytes of a price (5: 4 and an overflow byte)
inline constexpr AmU8<2901> AM_PluCostWidth;       // bytes of the cost price, 0 none (5 as prices)
inline constexpr AmU8<2902> AM_PluStockLayout;  // digit bytes of stock field 1 (quantity), 0 none
inline constexpr AmU8<2903> AM_PluStock2Width;  // digit bytes of stock field 2, 0 none
inline constexpr AmU8<2904> AM_PluStock3Width;  // digit bytes of stock field 3 (minimum), 0 none
inline constexpr AmU8<2905> AM_PluLastField;    // bytes of the condiment-list link, 0-4
inline constexpr AmU16<2906> AM_PluLayout;      // PluLayout: the optional fields of a record
// The base of the PLU code index in the data memory (the table of file bases' place of file
// 78).
inline constexpr AmU32<2154> AM_PluIndexBase;
inline constexpr AmU16<AM_DESC_ACTIONS> AM_ActionCount;
inline constexpr AmU32<AM_DESC_ACTIONS + DESC_RECSIZE> AM_ActionRecSize;
inline constexpr AmU8<AM_DESC_ACTIONS + DESC_NAMELEN> AM_ActionNameLen;
// Department descriptor bytes of its own: the number of condiment-link bytes (0-4) and the
// layout bits (bit 0 extra flag byte, bit 1 second group, bit 2 action link).
inline constexpr u8 DEPT_DESC_CONDI_LINKS = 65;
inline constexpr u8 DEPT_DESC_LAYOUT_BITS = 66;
inline constexpr AmU8<AM_DESC_DEPARTMENTS + DEPT_DESC_CONDI_LINKS> AM_DeptCondiLinks;
inline constexpr AmU8<AM_DESC_DEPARTMENTS + DEPT_DESC_LAYOUT_BITS> AM_DeptLayoutBits;

inline constexpr AmU16<2910> AM_TaxCount;  // taxes exist when non-zero
// Tax descriptor bytes of its own: the lengths of the repeating (65) and of the first (66)
// step table of a break-point tax; 0: the table and its used-step byte are not stored.
inline constexpr u8 TAX_DESC_REPEAT_STEPS = 65;
inline constexpr u8 TAX_DESC_STEPS = 66;
inline constexpr AmU8<AM_DESC_TAXES + DESC_NAMELEN> AM_TaxNameLen;
inline constexpr AmU8<AM_DESC_TAXES + TAX_DESC_REPEAT_STEPS> AM_TaxRepeatSteps;
inline constexpr AmU8<AM_DESC_TAXES + TAX_DESC_STEPS> AM_TaxSteps;
inline constexpr AmU16<2979> AM_ClerkCount;   // clerks exist when non-zero
inline constexpr AmU16<2989> AM_SalPerCount;  // salespersons exist when non-zero
inline constexpr AmU16<AM_DESC_TENDERS> AM_TenderCount;
inline constexpr AmU16<AM_DESC_DRAWERS> AM_DrawerCount;
inline constexpr AmU16<AM_DESC_CURRENCIES> AM_CurrCount;
inline constexpr AmU16<AM_DESC_PAIDOUT> AM_PoRaCount;
// The drawer descriptor's option byte (DrawerOptions): bit 0 the records keep the declared
// amount.
inline constexpr u8 DRAWER_DESC_OPTION = 65;
inline constexpr AmU8<AM_DESC_DRAWERS + DRAWER_DESC_OPTION> AM_DrawerOptions;
inline constexpr AmU16<3406> AM_BalFCount;  // balance functions
// User reports; the record size and, bit 0 of descriptor byte 6, the first and last sale
// times of the report periods in the last 12 bytes of each record (program file 30).
inline constexpr AmU16<AM_DESC_USER_REPORTS> AM_ReportCount;
inline constexpr AmU16<AM_DESC_USER_REPORTS + SDESC_RECSIZE> AM_ReportRecSize;
inline constexpr AmU8<AM_DESC_USER_REPORTS + 6> AM_ReportTimes;
// The user report's name length and its number of link places (12 bytes each).
inline constexpr u8 REPORT_DESC_LINKS = 5;
inline constexpr AmU8<AM_DESC_USER_REPORTS + SDESC_NAMELEN> AM_ReportNameLen;
inline constexpr AmU8<AM_DESC_USER_REPORTS + REPORT_DESC_LINKS> AM_ReportLinkCount;
inline constexpr u8 REPORT_SALE_TIMES = 0x01;
inline constexpr int USER_REPORT_PROGRAM_FILE = 30;

// The clerk descriptor's bytes of its own: stamp pairs P, worked-time sums, salary entries
// and the option byte (bit 0 u32 value, bit 1 secret code (also the iButton identity of the
// clerk keys), bit 2 time-clock code, bit 3 byte value, bit 4 time keeping, bit 6 eight more
// stamp pairs).
inline constexpr u8 CLERK_DESC_PAIRS = 5, CLERK_DESC_SUMS = 6, CLERK_DESC_SALARY = 7,
                    CLERK_DESC_OPTION = 8;
inline constexpr AmU8<AM_DESC_CLERKS + CLERK_DESC_PAIRS> AM_ClerkPairs;
inline constexpr AmU8<AM_DESC_CLERKS + CLERK_DESC_SUMS> AM_ClerkSums;
inline constexpr AmU8<AM_DESC_CLERKS + CLERK_DESC_SALARY> AM_ClerkSalaryEntries;
inline constexpr AmU8<AM_DESC_CLERKS + CLERK_DESC_OPTION> AM_ClerkOption;
// The salesperson descriptor's option byte: bit 0 u32 value, bit 1 secret code.
inline constexpr u8 SALPER_DESC_OPTION = 5;
inline constexpr AmU8<AM_DESC_SALESPERSONS + SALPER_DESC_OPTION> AM_SalPerOption;
inline constexpr AmU8<AM_DESC_SALESPERSONS + SDESC_NAMELEN> AM_SalPerNameLen;

inline constexpr AmU16<AM_DESC_INVOICES> AM_InvoiceCount;  // invoices exist when non-zero
// The invoice store (program file 48): its record size and the layout byte, whose bits keep
// the date, the time and the clerk in each record behind its number and amount.
inline constexpr int INVOICE_FILE = 48;
inline constexpr AmU16<AM_DESC_INVOICES + 2> AM_InvoiceSize;
inline constexpr AmU8<AM_DESC_INVOICES + 6> AM_InvoiceLayout;
inline constexpr u8 INVOICE_KEEPS_DATE = 0x01;
inline constexpr u8 INVOICE_KEEPS_TIME = 0x02;
inline constexpr u8 INVOICE_KEEPS_CLERK = 0x04;
inline constexpr AmU16<AM_DESC_ENDORSEMENT> AM_EndorseCount;
inline constexpr AmU16<AM_DESC_ENDORSEMENT + 2> AM_EndorseSize;    // record size
inline constexpr AmU8<AM_DESC_ENDORSEMENT + 4> AM_EndorseLineLen;  // text of a line, <= 40
inline constexpr AmU8<AM_DESC_ENDORSEMENT + 5> AM_EndorseLines;    // lines of a record
// Number of key layouts (key screens), used when 1-8.
inline constexpr AmU16<3529> AM_KeyboardCount;
inline constexpr AmU16<3531> AM_KeyboardSize;    // record size of a keyboard level
inline constexpr AmU8<3533> AM_KeyboardNameLen;  // 0: default names
inline constexpr AmU8<3534> AM_KeyboardOption;   // bit 0: second tables in file 74
inline constexpr AmU16<3535> AM_MacroCount;      // key macros exist when non-zero
// The macro descriptor's own byte: the size of a record's step area in bytes (a u16 at 3541,
// of which only the low byte counts: at most 255 one-byte or 127 two-byte steps).
inline constexpr u8 MACRO_DESC_STEPS = 6;
inline constexpr AmU8<AM_DESC_MACROS + MACRO_DESC_STEPS> AM_MacroStepArea;
inline constexpr AmU8<AM_DESC_CORRECTIONS + DESC_NAMELEN> AM_CorrNameLen;
// The condiment-table descriptor (short form) has one byte of its own: the items of a table.
inline constexpr u8 CONDI_DESC_ITEMS = 6;
inline constexpr AmU8<AM_DESC_CONDIMENTS + CONDI_DESC_ITEMS> AM_CondiItems;
// The WLU descriptor (short form) has one byte of its own: the item places of a list.
inline constexpr u8 WLU_DESC_ITEMS = 6;
inline constexpr AmU16<AM_DESC_WLU> AM_WluCount;
inline constexpr AmU8<AM_DESC_WLU + WLU_DESC_ITEMS> AM_WluItems;
inline constexpr AmU16<AM_DESC_TRANS_TYPES> AM_TTypeCount;  // transaction-type records
// Modifiers and set menus: counts, the modifiers' name length, the menus' item slots and
// their enable bit (bit 0: menus in use).
inline constexpr AmU16<AM_DESC_MODIFIERS> AM_ModiCount;
inline constexpr AmU8<AM_DESC_MODIFIERS + SDESC_NAMELEN> AM_ModiNameLen;
inline constexpr AmU16<AM_DESC_MENUS> AM_MenuCount;
inline constexpr AmU8<AM_DESC_MENUS + DESC_NAMELEN + 1> AM_MenuSlots;
inline constexpr AmU8<AM_DESC_MENUS + DESC_NAMELEN + 2> AM_MenuEnable;
inline constexpr u8 MENU_ENABLED = 0x01;
inline constexpr AmU16<3611> AM_LevelCount;       // price-level records
inline constexpr AmU32<3515> AM_EJournalSlots;    // electronic-journal slot count
inline constexpr AmU16<3519> AM_EJournalRecSize;  // electronic-journal record size
// Electronic-journal options: bit 0 the journal keeps binary records (text lines are not
// journalled outside reports; report lines go to the PC link); bit 1 item records keep the
// scanned article code (the last PluCodeLen bytes of a record).
inline constexpr AmU8<3521> AM_EJournalOptions;
inline constexpr u8 EJOURNAL_BINARY = 0x01, EJOURNAL_SCAN_CODE = 0x02;
// The electronic journal's ring in the data memory (the table of file bases' place of file
// 37), and the report journal's (file 53) with its size in units of AM_RJournalUnit bytes
// (0: no report journal).
inline constexpr AmU32<1990> AM_EJournalBase;
inline constexpr AmU32<2054> AM_RJournalBase;
inline constexpr AmU32<4518> AM_RJournalSize;
// The hold journal, which keeps the records of the last ticket for its copies and invoices:
// its base in the data memory (the table of file bases' place of file 55) and its capacity
// in records (0: none).
inline constexpr AmU32<2062> AM_HoldJournalBase;
inline constexpr AmU32<4532> AM_HoldJournalSize;
inline constexpr AmU16<4522> AM_RJournalUnit;

// --- Kitchen printers ---------------------------------------------------------------------
// Kitchen printer k (1-8): 4 bytes at 2182 + 4(k - 1) (parameters P21-P52): printer type, port
// (as every print destination; kitchen printer k is destination k + 2), print style of its
// item lines (factory 7), backup printer number (0 none).
inline constexpr u32 KP_COUNT = 8;
inline constexpr u32 KP_SETTING_SIZE = 4;
inline constexpr u32 KP_TYPE = 0, KP_PORT = 1, KP_STYLE = 2, KP_BACKUP = 3;
inline constexpr AmBytes<2182, KP_COUNT * KP_SETTING_SIZE> AM_KpSettings;
// The ticket flags of kitchen printer k: bit k - 1 of the bytes 2295, 2296, 2297 and 2298 give
// its flags 1 (one ticket per item), 2 (amounts), 4 (a rule after each item) and 8 (a total).
inline constexpr AmBytes<2295, 4> AM_KpTicketFlags;

// --- Terminal and miscellaneous bytes ---------------------------------------------------
inline constexpr AmU8<3901> AM_TermModel;
inline constexpr AmU8<3902> AM_LogoSize;    // non-zero: an external logo is present
inline constexpr AmU8<3903> AM_LogoOption;  // non-zero: an internal logo is present
inline constexpr AmU8<3904> AM_PictureOption;
inline constexpr AmU8<3905> AM_CounterCount;  // number of 4-byte counters at data offset 0
// Slots of the clerk interrupt (its descriptor's first byte); 0: no clerk interrupt.
inline constexpr AmU8<AM_DESC_CLERK_INTERRUPT> AM_ClerkIntSlots;
// The rest of the clerk interrupt's descriptor: the bytes of a slot, the records a slot takes
// and the storage form (bit 0: records with their PLU codes, else plain records); the table's
// base in the data memory is the table of file bases' place of file 32.
inline constexpr AmU16<3907> AM_ClerkIntSlotSize;
inline constexpr AmU16<3909> AM_ClerkIntCapacity;
inline constexpr AmU8<3911> AM_ClerkIntForm;
inline constexpr AmU32<2038> AM_ClerkIntBase;
// Bit 0: transaction records hold Bcd digits (else 32-bit integers); bit 1: the grand
// totals exist; bit 3: salesperson 2 has a receipt counter of its own (slot 5); bit 4:
// the ticket-code counter has a slot of its own; bit 5: key pictures of 16 bits a pixel.
inline constexpr AmU8<3917> AM_NumFormat;

inline constexpr AmU32<4302> AM_SysPassword;  // PC-link password, 0 none
// Weights of three decimals: tare t (1-5; the tare keys take 1-10) at index t, the weight
// bands of the PLU prices at indices 6-9.
inline constexpr ArrayField<Region::Am, 4324, 11, u16> AM_Weights;
// Non-zero: the report list offers the rounding report (its line after the eleventh extra).
inline constexpr AmU16<4318> AM_RoundingReport;
// The touch-layout descriptor; 0 when there is none.
inline constexpr AmU16<4346> AM_TouchLayout;
inline constexpr AmU16<4348> AM_TouchLayoutSize;    // record size of a touch layout
inline constexpr AmU8<4350> AM_TouchLayoutNameLen;  // 0: default names
// The screen colours of terminal models above 5: 15 RGB565 slots (app/output/screen.h).
inline constexpr ArrayField<Region::Am, 4352, 15, u16> AM_ScreenColors;

// The coupon table's capacity in entries; 0: no table. Its base is file 52's in AM_FileBase.
inline constexpr AmU16<4510> AM_CouponCount;
// The card table (program file 57, base AM 2070 in AM_FileBase): its capacity in records
// and the size of one record; no table when the count is 0 or the size below 12.
inline constexpr AmU16<4678> AM_CardCount;
inline constexpr AmU16<4680> AM_CardRecSize;
inline constexpr int FILE_CARD_TABLE = 57;
// The FTP store (program file 54, its base in AM_FileBase; layout in ftprec.h): its capacity
// in records (0 = no store), the size of one record, the mask of the taxes whose amounts
// each record keeps (bit i - 1 for tax i) and, in the mask's high byte, the layout bits (bit
// 0 sequence and receipt numbers, bit 1 second amount, bit 2 tender block).
inline constexpr AmU16<4526> AM_FtpStoreCount;
inline constexpr AmU16<4528> AM_FtpRecSize;
inline constexpr AmU16<4530> AM_FtpTaxMask;
inline constexpr AmU8<4531> AM_FtpStoreLayout;
inline constexpr int FILE_FTP_STORE = 54;
