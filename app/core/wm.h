// Named fields of the work memory WM (57955 bytes): the running register's state.
//
// WM is never stored; it is zeroed at every start except the receipt on/off default byte.
// Its offsets still matter: the PC link and the network read parts of it, and records are
// copied into the working copies of their files. Modules add the fields they touch here,
// grouped by region.
#pragma once

#include <cstring>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// A table of Count Bcd numbers one after the other in WM. As with ArrayField, an index
// outside the table reads ZERO and writes nothing.
template <u32 Off, u32 Count>
struct WmBcdTable {
  static_assert(Off + sizeof(Bcd) * Count <= WM_SIZE, "table lies outside WM");
  static constexpr u32 offset = Off;
  static constexpr u32 count = Count;
  static constexpr u32 size = sizeof(Bcd) * Count;
  Bcd get(std::size_t i) const { return i < Count ? LoadBcd(WM + Off + sizeof(Bcd) * i) : ZERO; }
  void set(std::size_t i, const Bcd& v) const {
    if (i < Count) StoreBcd(WM + Off + sizeof(Bcd) * i, v);
  }
  void add(std::size_t i, const Bcd& v) const {
    Bcd sum = get(i);
    BcdAdd(sum, v);
    set(i, sum);
  }
  void fill(u8 v) const { std::memset(WM + Off, v, size); }
};
// Adds v to the Bcd of a WM field.
template <u32 Off>
void AddBcd(const WmBcd<Off>& field, const Bcd& v) {
  Bcd sum = LoadBcd(field);
  BcdAdd(sum, v);
  StoreBcd(field, sum);
}

// --- Transaction records and buffer (0-15218) -----------------------------------------------
inline constexpr WmBytes<0, 19> WM_ScratchRecord;
inline constexpr WmU16<0> WM_ScratchCode;  // the key code of the scratch record
inline constexpr WmU8<2> WM_ScratchFlags;  // flag byte of the scratch record; bit 4 discounted
inline constexpr u32 WM_TBUF_OFFSET = 19;  // 800 records of 19 bytes
inline constexpr u32 WM_TBUF_RECORDS = 800;
inline constexpr WmBytes<19, 15200> WM_TBuf;
// Fields of the three header records of the ticket (records 0-2, WM 19-75).
inline constexpr WmU8<22> WM_TicketReceiptHigh;  // record 0: receipt number bits 16-23
inline constexpr WmU16<24> WM_TicketReceiptLow;  // record 0: receipt number bits 0-15
inline constexpr WmU8<43> WM_TicketDay;
inline constexpr WmU8<44> WM_TicketMonth;
inline constexpr WmU16<45> WM_TicketYear;
inline constexpr WmU16<62> WM_SeatFirstRec;    // record 2: first record of the current seat
inline constexpr WmU16<57> WM_TicketBalKind;   // record 2: BalanceKind of the ticket's check
inline constexpr WmU16<26> WM_TicketClerk;     // record 0: clerk of the ticket
inline constexpr WmU16<28> WM_TicketSalPer;    // record 0: salesperson of the ticket
inline constexpr WmU8<48> WM_TicketTaxExempt;  // record 1: tax-exemption mask (bit i - 1: tax i)
inline constexpr WmU16<60> WM_TicketBalNo;     // record 2: number of the ticket's check
// Record 2 bytes 9-10: the check's bill counter, read as its invoice link (0xFFFE invoiced,
// 0xFFFF none).
inline constexpr WmU16<66> WM_BillCounter;

// --- Time, item work registers, kitchen and display state (15219-15360) ----------------------
inline constexpr WmBytes<15219, 8> WM_NowTimeDate;     // current time and date
inline constexpr WmBytes<15227, 72> WM_ItemRegisters;  // 8 Bcd work registers
// The screen text window's mode: 0 transaction, 1 browsing, 2 and 6 redraw after clearing
// (6 while it shows the table map), 3 split pick, 4 programming, 5 brightness, 7-8 USB
// lists, 9 no pick lists, 10 EFT list, 13-19 list kinds.
inline constexpr WmU16<15319> WM_CrtMode;

// The same eight registers as the sale registers that a totals posting adds: counter,
// quantity, amount, quantity 2, amounts 2 to 5 (register i at 15227 + 9i).
inline constexpr WmBcdTable<15227, 8> WM_SaleRegs;
inline constexpr WmBcd<15227> WM_ItemReg0;    // counter
inline constexpr WmBcd<15236> WM_ItemReg1;    // quantity
inline constexpr WmBcd<15245> WM_ItemAmount;  // amount
inline constexpr WmBcd<15254> WM_ItemReg2;    // third value (the kept refund quantity)
inline constexpr WmBcd<15263> WM_ItemDisc;    // discount register
inline constexpr WmBcd<15272> WM_ItemDisc2;   // second discount register
inline constexpr WmBcd<15281> WM_ItemTax;     // tax register
// Registers 5 and 6 as the PLU totals use them: the item's quantity and amount once more.
inline constexpr WmBcd<15272> WM_ItemReg5;
inline constexpr WmBcd<15281> WM_ItemReg6;
inline constexpr WmBcd<15290> WM_ItemCost;  // amount 5
// The kitchen printer in work: its print destination (printer k: k + 2), its type (0: skip
// it), the print style of its item lines (also of the pickup and delivery time lines), the
// ticket flags (bits 0-3 the printer's flags 1, 2, 4, 8; KP_TICKET_... below), its backup
// printer and the number of the message that names it on the ticket (message 25 + k - 1).
inline constexpr WmU8<15299> WM_KpPrinterNo;
inline constexpr WmU8<15300> WM_KpState;
inline constexpr WmU8<15301> WM_KpLineFlags;
inline constexpr WmU8<15302> WM_KpTicketFlags;
inline constexpr WmU8<15303> WM_KpBackup;
inline constexpr WmU16<15304> WM_KpNameMsg;
inline constexpr u8 KP_TICKET_ESC_R = 0x10;   // two colours by ESC r
inline constexpr u8 KP_TICKET_GS_B = 0x20;    // two colours by GS B
inline constexpr u8 KP_TICKET_COURSE = 0x40;  // a course ticket
inline constexpr u8 KP_TICKET_OPEN = 0x80;    // the ticket is open: its footer is pending
// Kitchen-printer requests of the sale (the order mask): one bit per kitchen printer.
inline constexpr WmU8<15306> WM_KpRequest;
// The bit of the kitchen printer being handled (1, 2, 4 ... 128), and the printers that failed
// in this run.
inline constexpr WmU8<15307> WM_KpMask;
inline constexpr WmU8<15308> WM_KpErrorMask;

// The screen text window: the index of the line shown on its top row, the cursor's row
// counted from it, the number of lines held (0-1000) and the selection (while browsing the
// first transaction record to show again).
inline constexpr WmU16<15309> WM_CrtTop;
inline constexpr WmU16<15311> WM_CrtCursor;
inline constexpr WmU16<15313> WM_CrtCount;
inline constexpr WmU16<15315> WM_CrtSelect;
// The list kind or key the window's list shows, and the link of the highlighted line (in a
// list: the first entry of the page). While the window shows the table map: the key that
// called it, and the index of the map drawn (0xFFFF: none, the next drawing is whole).
inline constexpr WmU16<15317> WM_CrtList;
inline constexpr WmU16<15321> WM_CrtLink;
// One spare line ahead of the store: a record printed while browsing lands here.
inline constexpr WmBytes<15323, 38> WM_CrtScratch;
// The whole window state and line store (cleared together by CrtClear(0)).
inline constexpr WmBytes<15309, 38052> WM_CrtWindow;

// --- Display lines (15361-53360) -----------------------------------------------------------
inline constexpr u32 WM_CRT_LINE_SIZE = 38;
inline constexpr u32 WM_CRT_LINES = 1000;
inline constexpr WmBytes<15361, 38000> WM_CrtLines;

// --- Working copies of the files' current records (53361-54722) ----------------------------
inline constexpr WmU8<53661> WM_TaxNo;
inline constexpr WmBytes<53662, 26> WM_TaxName;
inline constexpr WmU32<53688> WM_TaxRate;       // rate of the current tax, 4 decimals
inline constexpr WmU32<53692> WM_TaxLimit;      // its limit in the smallest unit
inline constexpr WmU16<53696> WM_TaxPrintMask;  // PrinterSelection bits of its lines
inline constexpr WmU16<53698> WM_TaxStatus;     // bit 0 add-on, bit 9 exempt (tax.h)
inline constexpr WmU8<53700> WM_TaxRepeatUsed;  // used steps of its repeating step table
inline constexpr WmU8<53701> WM_TaxStepsUsed;   // used steps of its first step table
inline constexpr WmBytes<53662, 40> WM_TaxRec;  // the working copy: name to used steps
inline constexpr WmU16<53702> WM_ClerkNo;
// Working copy of the clerk record read last: name, secret code, time-clock code, status
// (bit 4 manager, bit 5 training clerk), u32 value, used salary entries, six salary entries
// of 7 bytes, byte value (the clerk's price level, 0 none).
inline constexpr WmBytes<53704, 26> WM_ClerkName;
inline constexpr WmU32<53730> WM_ClerkSecret;
inline constexpr WmU32<53734> WM_ClerkTimeCode;
inline constexpr WmU16<53738> WM_ClerkStatus;
inline constexpr WmU32<53740> WM_ClerkValue;
inline constexpr WmU8<53744> WM_ClerkSalaryUsed;
inline constexpr u32 WM_CLERK_SALARY_ENTRIES = 6, CLERK_SALARY_SIZE = 7;
inline constexpr WmBytes<53745, 42> WM_ClerkSalary;
inline constexpr WmU8<53787> WM_ClerkLevel;
inline constexpr WmBytes<53704, 84> WM_ClerkRec;
inline constexpr WmU16<53801> WM_SalPerNo;
// Working copy of the salesperson record read last: name, secret code, status, u32 value.
inline constexpr WmBytes<53803, 26> WM_SalPerName;
inline constexpr WmU32<53829> WM_SalPerSecret;
inline constexpr WmU16<53833> WM_SalPerStatus;
inline constexpr WmU32<53835> WM_SalPerValue;
inline constexpr WmBytes<53803, 36> WM_SalPerRec;
// Working copy of the current correction record: number, name, print routing, type word.
inline constexpr WmU16<53979> WM_DiscStatus;  // status word of the current discount
inline constexpr WmU8<53983> WM_CorrNo;
inline constexpr u32 WM_CORR_NAME_SIZE = 26;
inline constexpr WmBytes<53984, WM_CORR_NAME_SIZE> WM_CorrName;
inline constexpr WmU16<54010> WM_CorrRouting;
inline constexpr WmU16<54012> WM_CorrType;
inline constexpr WmBytes<53983, 31> WM_CorrWork;   // the four fields above together
inline constexpr WmU8<54497> WM_LevelNo;           // current price-level record, 1 to count
inline constexpr WmBytes<54498, 26> WM_LevelName;  // name of the current price level
inline constexpr WmU16<54524> WM_LevelDisplay;     // display bits of the current price level
inline constexpr WmU16<54526> WM_LevelStatus;      // bit 9: PLU totals take quantity and amount
inline constexpr WmBytes<54498, 30> WM_LevelRec;   // the price level's working copy

// A name slot holds at most 25 characters and the NUL behind them, whatever name length
// the descriptor gives.
inline constexpr u32 WM_NAME_SLOT = 26;
// Total-sales record: name, option word.
inline constexpr WmBytes<53361, WM_NAME_SLOT> WM_TotSalName;
inline constexpr WmU16<53387> WM_TotSalOption;
inline constexpr WmBytes<53361, 28> WM_TotSalRec;
// Group: current number, name, status word.
inline constexpr WmU8<53389> WM_GroupNo;
inline constexpr WmBytes<53390, WM_NAME_SLOT> WM_GroupName;
inline constexpr WmU16<53416> WM_GroupStatus;
inline constexpr WmBytes<53390, 28> WM_GroupRec;
// Department: current number, then the working copy of its record.
inline constexpr WmU16<53418> WM_DeptNo;
inline constexpr WmBytes<53420, WM_NAME_SLOT> WM_DeptName;
inline constexpr WmU8<53446> WM_DeptGroup;
inline constexpr WmU8<53447> WM_DeptGroup2;
inline constexpr WmU16<53448> WM_DeptRouting;  // PrinterSelection bits of the item line
inline constexpr WmU16<53450> WM_DeptStatus;
inline constexpr WmU8<53452> WM_DeptHalo;
inline constexpr WmU8<53453> WM_DeptTax;
inline constexpr WmU8<53454> WM_DeptItemizer;
inline constexpr WmU8<53455> WM_DeptFlags;
inline constexpr WmU8<53456> WM_DeptAction;
inline constexpr WmBytes<53457, 4> WM_DeptCondi;  // condiment-table links
inline constexpr WmBytes<53420, 41> WM_DeptRec;
// PLU in work: its number (record 1 to count) and its scanned code in code mode, its
// descriptor and second descriptor (lengths AM_PluNameLen, AM_PluName2Len).
inline constexpr WmU32<53463> WM_PluNo;
inline constexpr WmBcd<53467> WM_PluCode;
inline constexpr WmBytes<53476, WM_NAME_SLOT> WM_PluName;
inline constexpr WmBytes<53502, WM_NAME_SLOT> WM_PluName2;
// The rest of the PLU working copy (WM_PluRec, 194 bytes from the code on): department links,
// group link, the department's status words and bytes as the PLU overrides them, the
// condiment-list and link-PLU links, up to 15 prices (a u32 and an overflow byte each),
// the cost price and the three stock fields.
inline constexpr WmBytes<53467, 194> WM_PluRec;
inline constexpr WmU16<53528> WM_PluDept;
inline constexpr WmU16<53530> WM_PluDept2;
inline constexpr WmU8<53532> WM_PluGroup;
inline constexpr WmU16<53533> WM_PluStatus1;
inline constexpr WmU16<53535> WM_PluStatus2;
inline constexpr WmU8<53537> WM_PluHalo;
inline constexpr WmU8<53538> WM_PluTax;
inline constexpr WmU8<53539> WM_PluItemizer;
inline constexpr WmU8<53540> WM_PluOption;
inline constexpr WmU8<53541> WM_PluAction;
inline constexpr WmU32<53542> WM_PluCondi;
inline constexpr WmU16<53546> WM_PluLink;
inline constexpr u32 WM_PLU_PRICES = 15;
inline constexpr ArrayField<Region::Wm, 53548, WM_PLU_PRICES, u32> WM_PluPrice;
inline constexpr WmBytes<53612, WM_PLU_PRICES> WM_PluPriceOver;
inline constexpr WmU8<53608> WM_PluCostOver;
inline constexpr WmU32<53628> WM_PluCost;
inline constexpr WmBcdTable<53634, 3> WM_PluStock;  // quantity, value or units, minimum
static_assert(WM_PluStock.offset + WM_PluStock.size == WM_PluRec.offset + WM_PluRec.size);
// Fields of other working copies that the totals print reads.
inline constexpr WmU8<53532> WM_PluUnit;    // unit of a weighed PLU, 1-5 (0 none)
inline constexpr WmU8<53699> WM_TaxOption;  // bit 1: the tax base prints as "Amount"
// Tender in work: number, then the working copy of its record: name, print routing, status,
// entry limit (HALO code), drawer link and change drawer link.
inline constexpr WmU8<53839> WM_TenderNo;
inline constexpr WmBytes<53840, WM_NAME_SLOT> WM_TenderName;
inline constexpr WmU16<53866> WM_TenderRouting;
inline constexpr WmU16<53868> WM_TenderStatus;
inline constexpr WmU8<53870> WM_TenderLimit;
inline constexpr WmU8<53871> WM_TenderDrawer;  // drawer link of the tender
inline constexpr WmU8<53872> WM_TenderChangeDrawer;
inline constexpr WmBytes<53840, 33> WM_TenderRec;
// Drawer in work: number, then the working copy of its record: name, print routing,
// function word (WM_DrawerStatus), currency link, declared amount.
inline constexpr WmU8<53873> WM_DrawerNo;
inline constexpr WmBytes<53874, WM_NAME_SLOT> WM_DrawerName;
inline constexpr WmU16<53900> WM_DrawerRouting;
inline constexpr WmU32<53905> WM_DrawerDeclared;  // smallest currency unit
inline constexpr WmBytes<53874, 35> WM_DrawerRec;
// Paid-out / received on account in work: number, name, print routing, status.
inline constexpr WmU8<53909> WM_PoRaNo;
inline constexpr WmBytes<53910, WM_NAME_SLOT> WM_PoRaName;
inline constexpr WmU16<53936> WM_PoRaRouting;
inline constexpr WmU16<53938> WM_PoRaStatus;
inline constexpr WmU8<53940> WM_PoRaLimit;   // HALO byte
inline constexpr WmU8<53941> WM_PoRaDrawer;  // drawer link
inline constexpr WmBytes<53910, 32> WM_PoRaRec;
// Discount in work: number, name, print routing, itemizer byte.
inline constexpr WmU8<53942> WM_DiscNo;
inline constexpr WmBytes<53943, WM_NAME_SLOT> WM_DiscName;
inline constexpr WmU32<53969> WM_DiscPreset;  // amount, or percentage with 2 decimals
inline constexpr WmU32<53973> WM_DiscLimit;   // base limit, 0 none
inline constexpr WmU16<53977> WM_DiscRouting;
inline constexpr WmU8<53981> WM_DiscHalo;
inline constexpr WmU8<53982> WM_DiscItemizer;
// The whole working copy of the discount record (name to itemizer byte).
inline constexpr WmBytes<53943, 40> WM_DiscRec;
// Function word of the drawer read last: bits 0-1 the drawers it opens, bit 4 a prompted
// number, bit 6 a no-sale ticket, bit 7 cash declaration, bit 8 manager, bit 9 loyalty card.
inline constexpr WmU16<53902> WM_DrawerStatus;
inline constexpr WmU8<53904> WM_DrawerCurrency;  // currency link of the drawer, 0 none
// Currency in work: number, then the working copy of its record: name, rate (5 decimals),
// print routing, status, symbol, drawer link.
inline constexpr WmU8<54014> WM_CurrNo;
inline constexpr WmBytes<54015, WM_NAME_SLOT> WM_CurrName;  // name of the current currency
inline constexpr WmU32<54041> WM_CurrRate;
inline constexpr WmBytes<54015, 38> WM_CurrRec;
inline constexpr WmU16<54047> WM_CurrStatus;  // bits 0-2: decimals of the currency
inline constexpr WmBytes<54049, 3> WM_CurrSymbol;
inline constexpr WmU16<54045> WM_CurrRouting;
inline constexpr WmU8<54052> WM_CurrDrawer;  // drawer link of the currency
// User report in work: number, name, printer selection word, option word (bit 14 hidden
// outside lock Z, bit 15 in Z), link count, X and Z counters; WM_ReportRec is the working
// copy from the name to the end of the link in work.
inline constexpr WmU8<54053> WM_ReportNo;
inline constexpr WmBytes<54054, WM_NAME_SLOT> WM_ReportName;
inline constexpr WmU16<54080> WM_ReportPrinters;
inline constexpr WmU16<54082> WM_ReportOption;
inline constexpr WmU8<54084> WM_ReportLinks;
inline constexpr WmBytes<54054, 47> WM_ReportRec;
// The user report's own X and Z counters (0-9999).
inline constexpr WmU16<54085> WM_ReportXCounter;
inline constexpr WmU16<54087> WM_ReportZCounter;
// The link of the user report in work, as a section reads it: its first and last record
// (first and last department for a department range of the PLU sections) and its options
// (REP_LINK_... in app/reports/sreport.h).
inline constexpr WmU16<54089> WM_RepDeptFirst;
inline constexpr WmU16<54091> WM_RepDeptLast;
// The rest of the link in work (12 bytes from 54089): its first and last breakdown instance,
// breakdown, period and section (0 ends a report's links).
inline constexpr WmBytes<54089, 12> WM_ReportLink;
inline constexpr WmU16<54093> WM_RepLinkInstFirst;
inline constexpr WmU16<54095> WM_RepLinkInstLast;
inline constexpr WmU8<54097> WM_RepLinkBreakdown;
inline constexpr WmU8<54098> WM_RepLinkPeriod;
inline constexpr WmU8<54099> WM_RepLinkSection;
inline constexpr WmU8<54100> WM_RepLinkOption;
// The report selection: the 30 bytes from the section on, cleared at the start of every
// report (the bits of its flag word are named in app/reports/sreport.h).
inline constexpr WmBytes<54101, 30> WM_RepSelect;
inline constexpr WmU8<54101> WM_RepSection;  // report section in work
inline constexpr WmU8<54102> WM_RepPeriod;   // its period, 0-3
// Its breakdown, 0-6.
inline constexpr WmU8<54103> WM_RepDimension;
// Its flag word: 0x01 Z (what is printed is cleared), 0x10 mode C.
inline constexpr WmU16<54105> WM_RepFlags;
// Set while the journal's tickets are counted in report section 'm' when the ticket holds a
// fiscal-service record (67) whose byte 2 is 10 (sent offline).
inline constexpr WmU8<54104> WM_RepOffline;
// The current entry of the section's totals layout: 7 x period + breakdown.
inline constexpr WmU32<54107> WM_RepLayout;
inline constexpr WmU16<54111> WM_RepRangeStart;  // first breakdown instance of the range
// The last breakdown instance of the range; the data-memory offset of the current block of
// the first record; the distance between two records; the first record of the range (then
// the record being reported) and the last.
inline constexpr WmU16<54113> WM_RepRangeEnd;
inline constexpr WmU32<54115> WM_RepTotals;
inline constexpr WmU32<54119> WM_RepRecSize;
inline constexpr WmU32<54123> WM_RepRecord;
inline constexpr WmU32<54127> WM_RepRecordLast;
// Balance function in work: number, name, option word 1 (print routing; its high byte
// WM_BalFFlags, bit 6 fiscal copy), option word 2 (the type word: its function type in the
// low nibble, WM_BalFFuncType).
inline constexpr WmU8<54131> WM_BalFNo;
inline constexpr WmBytes<54132, WM_NAME_SLOT> WM_BalFName;
inline constexpr WmU16<54158> WM_BalFRouting;
inline constexpr WmU8<54159> WM_BalFFlags;
inline constexpr WmU16<54160> WM_BalFType;
inline constexpr WmU16Bits<54160, 0x000F> WM_BalFFuncType;  // BFT_... (balf.h)
// Its high byte: a transfer goes to kitchen printers 1-6 (bit 6) and 7-8 (bit 5) that exist.
inline constexpr WmU8<54161> WM_BalFTransfer;
// Modifier in work: number, name, output mask, status.
inline constexpr WmU16<54387> WM_ModiNo;
inline constexpr WmBytes<54389, WM_NAME_SLOT> WM_ModiName;
inline constexpr WmU16<54415> WM_ModiRouting;
inline constexpr WmU16<54417> WM_ModiStatus;
inline constexpr WmBytes<54389, 30> WM_ModiRec;  // the whole working copy from the name on
// WLU list in work: number, name, display bits, status, the items in use (those before the
// first empty one); the items themselves stay in the record.
inline constexpr WmU8<54600> WM_WluNo;
inline constexpr WmBytes<54601, WM_NAME_SLOT> WM_WluName;
inline constexpr WmU16<54627> WM_WluDisplay;
inline constexpr WmU16<54629> WM_WluStatus;
inline constexpr WmU8<54631> WM_WluUsed;
inline constexpr WmBytes<54601, 31> WM_WluRec;
// Condiment table in work: number, name, status (bit 2 its menu stays open over keys, bit 4
// a pause entry first).
inline constexpr WmU8<54632> WM_CondiNo;
inline constexpr WmBytes<54633, WM_NAME_SLOT> WM_CondiName;
inline constexpr WmU16<54661> WM_CondiStatus;
// The rest of its working copy: the first word, the count byte (items offered, 0: the table
// is not prompted), and the whole copy from the name on.
inline constexpr WmU16<54659> WM_CondiFirst;
inline constexpr WmU8<54663> WM_CondiCount;
inline constexpr WmBytes<54633, 31> WM_CondiRec;
// Key macro in work: number, then the working copy of its record: name, print selection (the
// PrinterSelection of a setting macro's name), status word and step count.
inline constexpr WmU8<54419> WM_MacroNo;
inline constexpr WmBytes<54420, WM_NAME_SLOT> WM_MacroName;
inline constexpr WmU16<54446> WM_MacroRouting;
inline constexpr WmU16<54448> WM_MacroStatus;
inline constexpr WmU8<54450> WM_MacroSteps;
inline constexpr WmBytes<54420, 31> WM_MacroRec;
// Set menu in work: number, name, display bits, status, price (smallest currency unit), the
// number of leading items in use, and the whole working copy from the name on.
inline constexpr WmU8<54451> WM_MenuNo;
inline constexpr WmBytes<54452, WM_NAME_SLOT> WM_MenuName;
inline constexpr WmU16<54478> WM_MenuDisplay;
inline constexpr WmU16<54480> WM_MenuStatus;
inline constexpr WmU32<54482> WM_MenuPrice;
inline constexpr WmU8<54496> WM_MenuItems;
inline constexpr WmBytes<54452, 45> WM_MenuRec;
// Sales action in work: number, name, print mask, status.
inline constexpr WmU8<54664> WM_ActionNo;
inline constexpr WmBytes<54665, WM_NAME_SLOT> WM_ActionName;
inline constexpr WmU16<54691> WM_ActionRouting;
inline constexpr WmU16<54693> WM_ActionStatus;
// Its amounts as Bcds (read from their stored width): the quantity or amount that releases
// the action, the discount, deal price or percentage (4 decimals), the maximum discount.
inline constexpr WmBcd<54695> WM_ActionAmount1;
inline constexpr WmBcd<54704> WM_ActionAmount2;
inline constexpr WmBcd<54713> WM_ActionAmount3;
inline constexpr WmU8<54722> WM_ActionLinks;       // links in use
inline constexpr WmBytes<54665, 58> WM_ActionRec;  // the whole working copy from the name on
// Special itemizer in work: number and name.
inline constexpr WmU8<54561> WM_STlzrNo;
inline constexpr WmBytes<54562, WM_NAME_SLOT> WM_STlzrName;
inline constexpr WmU32<54588> WM_STlzrRate;       // 4 decimals, or an amount or divisor
inline constexpr WmU32<54592> WM_STlzrThreshold;  // smallest currency units (age: years)
inline constexpr WmU16<54596> WM_STlzrMask;       // print selection bits allowed for its lines
inline constexpr WmU16<54598> WM_STlzrStatus;
inline constexpr WmBytes<54562, 38> WM_STlzrRec;  // the whole working copy from the name on

// --- Mode, entry, errors and sale state (54723-55388) ------------------------------------------
inline constexpr WmU8<54724> WM_UpdateMode;  // 1: totals are not posted
inline constexpr WmU8<54725> LockPosition;   // 255 L, 127 R, 191 X, 223 Z, 239 M, 247 P
inline constexpr WmU8<54726> WM_Decimals;    // money decimals (P59 & 7)
// The operator's entry: 64 characters right-aligned (the newest at 54790) and its length.
inline constexpr WmBytes<54727, 64> E_Buf;
inline constexpr WmU8<54792> WM_EntryLen;
inline constexpr WmU8<54797> WM_ActiveCorr;  // correction in force, 100 a recall
// The endorsement to print at the end of the ticket (0 none; PrintEndorsement prints it): a
// tender puts its number (1-3) here, a balance function 2, a marked correction 4, a copy
// P208; while it is set a record 253 carrying it closes the ticket.
inline constexpr WmU8<54803> WM_EndorseFlag;
// The sale's kitchen grouping: cleared at ticket start; kitchen flag 1 off; the
// kitchen-printer grouping key toggles it.
inline constexpr WmU8<54805> WM_OrderFlag;
// A number was entered for the sale; set by the drawer functions while their ticket starts.
inline constexpr WmU8<54808> WM_NumberTaken;
inline constexpr WmU8<54810> WM_NoCount;     // the ticket does not count (proforma)
inline constexpr WmU8<54811> WM_ProgPrint;   // 1 while the programming dump prints
inline constexpr WmU8<54812> WM_ProgNumber;  // program number of programming mode
inline constexpr WmU8<54813> WM_TransState;  // 0: no sale open
inline constexpr WmU8<54814> WM_ReportMode;  // non-zero: PC-link poll skipped
inline constexpr WmU8<54815> WM_ReceiptOn;
inline constexpr WmU8<54817> WM_SingleItem;  // 0 no item yet, 1 items, 2 single item, 3 coupon
inline constexpr WmU16<54820> WM_SeatNo;     // seat in work (1 = the check itself)
inline constexpr WmU8<54824> WM_TaxMask;     // tax-shift state of the sale
inline constexpr WmU8<54816> WM_ReceiptOnDefault;  // survives ClearWorkMemory
inline constexpr WmU8<54821> WM_RoundFlag;         // 1: rounding difference booked this transaction
inline constexpr WmU8<54825> WM_SaleMode;          // the sale is in tender
inline constexpr WmU8<54826> WM_InvoiceMode;       // invoice or training ticket
inline constexpr WmU8<54829> WM_KbLayout;          // current keyboard level, 0-based
inline constexpr WmU8<54831> WM_PriceLevelItem;    // course byte of the item: units digit
// Kitchen printers with course orders of the check to send (beside WM_KpRequest's items).
inline constexpr WmU8<54832> WM_KpFireMask;
inline constexpr WmU8<54837> WM_PrintFlags;
// The PC link is logged in; counted up each second, it ends (with WM_CommandMark) 21
// seconds after the last record.
inline constexpr WmU8<54835> WM_LoggedIn;
inline constexpr u8 LOGIN_SECONDS = 21;
// The sequence number of the liquor dispenser's last booked telegram (0xFF after a poll).
inline constexpr WmU8<54834> WM_LiqTelegram;
inline constexpr WmU8<54836> WM_CommandMark;    // sum of the last logged PC-link command
inline constexpr WmU8<54838> WM_MultiplyCount;  // factors entered with the multiply key
// Display form of the next line: 0 item line, 1 the weight line on the first display line,
// 2 the item line on the second, 3 the customer displays show text and amount on one line.
inline constexpr WmU8<54839> WM_WeightLine;
inline constexpr WmBytes<54840, 3> WM_CurrencyFmt;  // P60-P62, the currency symbol
inline constexpr WmU8<54843>
    WM_UnitPriceShown;  // non-zero: the operator display adds the unit price
inline constexpr WmU8<54844> WM_PriceLevel;
inline constexpr WmU8<54845> WM_LevelShift;
inline constexpr WmU8<54846> WM_PercentFlags;     // percentage and subtotal lines (option 319)
inline constexpr WmU8<54847> WM_TicketCopy;       // 1 once the ticket's receipt has been printed
inline constexpr WmU8<54848> WM_ClerkIntRequest;  // 1: park the sale as a clerk interrupt
inline constexpr WmBytes<54849, 4> WM_Zones;      // time, weekday, day-of-month, date zone
inline constexpr WmU8<54856> WM_SlipPage;         // slip page in use, 0 = no slip inserted
inline constexpr WmU8<54857> WM_SlipLines;        // lines printed on the slip page
inline constexpr WmU8<54858> WM_TaxShift;         // tax-shift value of the item in work
// The register whose PC-link record is being served through the register network, 0 for a
// record from the PC link itself.
inline constexpr WmU8<54859> WM_LoopFlag;
inline constexpr WmU8<54861> WM_PluPending;      // a PLU re-index (program 100-102) kept for later
// The state of the two time macros: bits 0 and 1 the first one due and done, bits 2 and 3
// the second one, bit 7 while a time macro runs (cleared when the loop starts).
inline constexpr WmU8<54862> WM_TimeMacros;
inline constexpr WmU8<54865> WM_Warning;          // 0 none, 1 requested, 2 shown, 3 ended
inline constexpr WmU8<54866> WM_WarningKeyFlag;   // 1 keys, 3 card-reader bytes swallowed
inline constexpr WmU8<54867> WM_CustDispFlags;    // bit 0: the customer display was written
inline constexpr WmU8<54869> WM_ReceiptRedirect;  // 1 while the receipt printer is replaced
inline constexpr WmU8<54870> WM_Validations;      // validations of the transaction
// The highest age (years + 100) confirmed in the sale so far; cleared at the end of a sale.
inline constexpr WmU16<54871> WM_AgeLimit;
inline constexpr WmU16<54873> WM_TransFlags;    // printers of the guest-check state
inline constexpr WmU16<54875> WM_CorrWord;      // word of the correction in force
inline constexpr WmU16<54877> WM_IButtonClerk;  // clerk of the last iButton removed
// The clerk of the clerk lock, 0 none (1 while the idle time signs the clerk off).
inline constexpr WmU16<54879> WM_ClerkSignOn;
// The signed-on clerk word: the clerk number plus 10000, 20000 or 30000 by its rights.
inline constexpr WmU16<54881> WM_ClerkSigned;
inline constexpr WmU16<54887> ErrorNumber;  // bit 15: shown
inline constexpr WmU16<54893> WM_PrintJob;  // non-zero: only these printers print
inline constexpr WmU16<54901> KeyCode;
inline constexpr WmU16<54903> WM_PrevKeyCode;
inline constexpr WmU16<54905> PrinterSelection;
inline constexpr WmU16<54907> PrintersStarted;
inline constexpr WmU16<54909> WM_PaperProblem;
inline constexpr WmU16<54919> WM_InputMode;  // seconds without input
inline constexpr WmU8<54899> WM_Byte54899;   // cleared at ticket start
// The clerk who made the cash declaration in advance (option 214), 0 none (the same bytes).
inline constexpr WmU16<54899> WM_DeclaringClerk;
inline constexpr WmU8<54900> WM_Byte54900;   // cleared at ticket start
inline constexpr WmU16<54921> WM_TBufCount;  // records in the transaction buffer, 0-800
// During a recall: the buffer count at which the recalled sale takes no more sale keys.
inline constexpr WmU16<54923> WM_RecallLimit;
inline constexpr WmU16<54929> WM_DiscFrom;       // first record of a discount over a range
inline constexpr WmU16<54931> WM_DryCleanLines;  // dry-cleaning line counter; 0: cut at end
// The two line counters of a dry-cleaning kitchen ticket (the first the same bytes as above):
// lines of the part in work, and the line the next part counts from.
inline constexpr WmU16<54933> WM_DryCleanLines2;
// Millisecond tick stored by InitProgram; the iButton reader is polled 200 ms after it.
inline constexpr WmU16<54925> WM_StartTick;
inline constexpr WmU16<54937> WM_LiqTick;    // tick of the liquor dispenser's last poll
inline constexpr WmU16<54935> WM_SyncTimer;  // tick of the PC link's last record to the PC
// The record count of the electronic journal's card file as last read (0: to be read);
// cleared at start-up.
inline constexpr WmU32<54959> WM_EJCardCount;
// The electronic journal's current position: the first record of the ticket read back
// (0xFFFFFFFF: none).
inline constexpr WmU32<54963> WM_EJPosition;
inline constexpr WmBcd<54993> WM_ItemQtyBcd;          // product of the multiply factors
inline constexpr WmBcdTable<55002, 3> WM_Factors;     // the factors as entered, 1-3 at 0-2
inline constexpr WmBytes<54993, 36> WM_MultiplyRegs;  // the product and the factors together
inline constexpr WmBcd<55020> WM_RecordAmount;        // amount of a weighed item's record
// Running totals of the sale (cleared by ResetTransTotals).
inline constexpr WmBcd<55029> WM_SaleAmount;   // sum of the item amounts
inline constexpr WmBcd<55038> WM_SaleTotal1;   // item count of the sale
inline constexpr WmBcd<55047> WM_SaleTotal2;   // further sale amounts of the subtotal
inline constexpr WmBcd<55056> WM_SaleAmount3;  // further sale amounts of the subtotal
inline constexpr WmBcd<55065> WM_SaleTotal;    // total of the sale
inline constexpr WmBcd<55074> WM_SaleAmount4;  // sale amount register (FTP store total)
// The eligible amount of the food-stamp rule saved at the subtotal; not a running total.
inline constexpr WmBcd<55083> WM_EuroBcd;
// Taxable amount of tax i (1-8) at index i - 1, and its quantity; the amount and quantity
// of special itemizer i (1-8) at index i - 1.
inline constexpr WmBcdTable<55092, 8> WM_Taxable;
inline constexpr WmBcdTable<55164, 8> WM_TaxableQty;
inline constexpr WmBcdTable<55236, 8> WM_STlzrAmt;
// The food-stamp rule reads register i as the promotion amount of itemizer i + 1.
inline constexpr WmBcdTable<55308, 8> WM_STlzrQty;
inline constexpr WmBytes<55092, 288> WM_TaxItemizerSums;
// The cash count by denomination (program 94) borrows the tax registers outside a sale: the
// count of denomination k (0-14) at index k, and the 9 bytes after them keep the key that
// began the count: the entry's length, six digit bytes of its Bcd and the key code (u16).
inline constexpr WmBcdTable<55092, 15> WM_CashCounts;
inline constexpr WmBytes<55227, 9> WM_CashCountKey;
inline constexpr WmU16<55234> WM_CashCountCode;  // its key code
inline constexpr WmBcd<55380> WM_RefundTotal;    // also the direct total of option 222
// Outside a sale a report borrows these sale sums for the direct-sale line: the total-sales
// amount of the report (a header byte REP_SUM_UNSET: none yet) and the amounts of the
// balance functions of tables, rooms and accounts.
inline constexpr WmBcd<55380> WM_RepTotalSales;
inline constexpr WmBcdTable<55308, 3> WM_RepBalFSums;
// Every running total of the sale, from WM_SaleAmount to WM_RefundTotal.
inline constexpr WmBytes<55029, 360> WM_SaleSums;
static_assert(WM_SaleSums.offset == WM_SaleAmount.offset &&
              WM_SaleSums.offset + WM_SaleSums.size == WM_RefundTotal.offset + WM_RefundTotal.size);
// Transaction type in work: number, name, display bits, status, tax bits (with tax records)
// and price level (with level records); the register keeps the last two but applies neither.
inline constexpr WmU8<54528> WM_TTypeNo;
inline constexpr WmBytes<54529, WM_NAME_SLOT> WM_TTypeName;
inline constexpr WmU16<54555> WM_TTypeDisplay;
inline constexpr WmU16<54557> WM_TTypeStatus;
inline constexpr WmU8<54559> WM_TTypeTax;
inline constexpr WmU8<54560> WM_TTypeLevel;
inline constexpr WmBytes<54529, 32> WM_TTypeRec;
// The kitchen printer (1-based) whose error is pending, 0 none; the handheld queue waits.
inline constexpr WmU8<54806> WM_KpError;

// Posting of the totals and the item in work.
inline constexpr WmU8<54800> WM_CorrMode;    // item-entry mode of the next entry, 0 none
inline constexpr WmU8<54804> WM_KeyShift;    // key shift of the next item key
inline constexpr WmU8<54809> WM_ItemRepeat;  // 1: a price was taken for the item
inline constexpr WmU8<54827> WM_BalUpdate;   // posting mode of the totals
// Field widths of the totals block being read or written (Bcd digit bytes).
inline constexpr WmU8<54853> WM_AmtWidth;
inline constexpr WmU8<54854> WM_CntWidth;
inline constexpr WmU8<54855> WM_QtyWidth;
inline constexpr WmU16<54911> WM_ProgRecNo;  // record being programmed
// The programming-print word: the position of a PLU just added, 0xFFFE after a deletion,
// 0xFFFF when programming is left.
inline constexpr WmU16<54913> WM_ProgDump;
inline constexpr WmU16<54915> WM_RepeatCount;   // repeat count of the last item
inline constexpr WmU32<54939> WM_CondiLinks;    // condiment links of the item to prompt for
inline constexpr WmBcd<54984> WM_ItemPriceBcd;  // unit price of the next item

// The clerk (WM_AsciiMode bit 1) or salesperson (bit 2) whose secret code is awaited.
inline constexpr WmU16<54917> WM_CodeWaiting;

// The entry (E_Buf, 64 characters right-aligned, the newest at 54790) as a number
// (0xFFFFFFFF when it is none) and as a Bcd.
inline constexpr u32 WM_ENTRY_SIZE = E_Buf.size;
inline constexpr WmU32<54951> WM_EntryNumber;
// The same bytes while kitchen tickets print: the running item number. Nothing on the kitchen
// path parses an entry.
inline constexpr WmU32<54951> WM_KpItemCount;
// The end of the fiscal receipt-number range: no receipt in R and M from this number on.
inline constexpr WmU32<54971> WM_VatRcptLimit;
inline constexpr WmBcd<54975> WM_EntryBcd;

// Key input, the entry and the error display.
inline constexpr WmU8<54723> WM_BalState;       // guest-check state of the sale; 7: clerk keys only
inline constexpr WmU8<54791> WM_EntryEnd;       // the NUL behind E_Buf
inline constexpr WmU8<54793> WM_EntryDecimals;  // 0 no decimal point, else 1 + digits after it
inline constexpr WmU8<54794> WM_EntryAlpha;     // a character other than a digit was typed
// Bit 0 text entry (keys act as characters), bits 1-3 hidden entry, bit 5 menu key, bit 7
// shift.
inline constexpr WmU8<54796> WM_AsciiMode;
inline constexpr WmU8<54798> WM_CondiState;  // condiment prompting in progress
// The buffer index of the item whose condiments are being entered.
inline constexpr WmU16<54885> WM_CondiRecIdx;
inline constexpr WmU8<54799> WM_CondiStep;  // its companion byte
// The condiment prompting: the table being offered (WM_CondiState, 0 none, 0xFE abort), the
// further sales of the item that are still to get their own condiments (WM_CondiStep), the
// modifier waiting for its quantity (0 none), the quantity to distribute over each table and
// the quantity still open in the table offered.
inline constexpr u8 CONDI_ABORT = 0xFE;
inline constexpr WmU16<54883> WM_CondiModi;
inline constexpr WmU32<54943> WM_CondiQty;
inline constexpr WmU32<54947> WM_CondiOpen;
// The twelve item work bytes (the three fields above) that a parked clerk sale keeps.
inline constexpr WmBytes<54939, 12> WM_ItemWork;
// The foreign currency chosen by a currency key for the next tender or paid-out, 0 home.
inline constexpr WmU8<54801> WM_ForeignCurr;
inline constexpr WmU8<54802> WM_EasyProg;  // easy-programming state, 0 none
inline constexpr WmU8<54819> WM_SeatDone;
inline constexpr WmU8<54822> WM_TenderKeep;  // mark of a closing key for the next tender
inline constexpr WmU8<54823> WM_TareSet;
inline constexpr WmU8<54828> WM_SplitState;
inline constexpr WmU8<54830> WM_LastRawKey;     // low byte of the last raw key
inline constexpr WmU8<54833> WM_PrevRawKey;     // the one before
inline constexpr WmU8<54868> WM_ScaleError;     // held scale error (85), option 491
inline constexpr WmU16<54895> WM_PromptNumber;  // prompt to show, 0 none
inline constexpr WmU16<54897> WM_HoldFlags;     // clerk of the sale parked by hold, 0 none
inline constexpr WmU16<54927> WM_ErrorTimer;    // millisecond tick at which the error was shown
inline constexpr WmU8<57921> WM_Byte57921;  // cleared by CLEAR
// A number text for the transaction buffer (0-terminated), the source of ProcessDNumber mode 4.
inline constexpr WmBytes<57922, 33> WM_NumberText;

// --- PC-link record buffer (55389-55937) --------------------------------------------------
// ComBuf: u16 count (while receiving the bytes stored, then the record's length; while a
// text record is written or read the cursor), u16 CRC word, receive state, 544 data bytes.
inline constexpr WmBytes<55389, 549> WM_ComBuf;
inline constexpr WmU16<55389> WM_ComLength;       // PC-link buffer length
inline constexpr WmU16<55391> WM_ComCrc;          // PC-link CRC word (0xFFFF: in a frame)
inline constexpr WmU8<55393> WM_ComState;         // PC-link state byte
inline constexpr WmBytes<55394, 544> WM_ComData;  // the received record's data
// The clock setting of a PC-link record: the time hhmmss, then the date DDMMYYYY (digits).
inline constexpr WmBytes<55395, 6> WM_ComTime;
inline constexpr WmBytes<55401, 8> WM_ComDate;

// Mode-lock positions of LockPosition.
inline constexpr u8 LOCK_L = 255;
inline constexpr u8 LOCK_R = 127;
inline constexpr u8 LOCK_X = 191;
inline constexpr u8 LOCK_Z = 223;
inline constexpr u8 LOCK_M = 239;
inline constexpr u8 LOCK_P = 247;
