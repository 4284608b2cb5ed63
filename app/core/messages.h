// The numbers of the messages of the text memory TM, one name each.
//
// MSG_...: message k (from 0), the text TmMessage(k) reads: printed lines, headings, titles.
// PROMPT_...: prompt number m (1-128), which DisplayMessage(0, m) and WM_PromptNumber show as
// message m - 1. The two count differently, so one text may have a name of each kind.
// Each comment starts with the factory text of its message.
#pragma once

inline constexpr int MSG_POWERED_UP = 1;  // "Powered Up"
// "Salpersons": the heading of report section s (0-20) is message 4 + s.
inline constexpr int MSG_SECTION_FIRST = 4;
inline constexpr int MSG_ARTICLES = 8;  // "Articles"
// "Kitchen Printer 1": kitchen printer k (1-8) is named by message 25 + k - 1.
inline constexpr int MSG_KITCHEN_PRINTER_FIRST = 25;
inline constexpr int MSG_JOURNAL_COPY = 33;  // "** JOURNAL COPY **"
// "Modifiers": the OM download's records gathering every cooking instruction.
inline constexpr int MSG_HH_MODIFIERS = 36;
// "Side Dishes": the OM download's records gathering every modifier that stands for a PLU.
inline constexpr int MSG_HH_SIDE_DISHES = 38;
inline constexpr int MSG_ONE_MOMENT = 39;  // "One Moment Please"
// "Room Totals": the heading of report section 21 + k (guest checks) is message 41 + k.
inline constexpr int MSG_GUEST_SECTION_FIRST = 41;
inline constexpr int MSG_FINISHED = 46;          // "Finished!"
inline constexpr int MSG_PROGRAMMING_END = 49;   // "Programming End"
inline constexpr int MSG_DIRECT_SALE = 50;       // "Direct Sale"
inline constexpr int MSG_NO_INVOICE = 52;        // "** NO INVOICE **"
inline constexpr int MSG_INVOICE_HEADING = 53;   // "INVOICE#"
inline constexpr int MSG_TRAINING = 54;          // "* TRAINING *"
inline constexpr int MSG_CONTINUED_PAGE = 56;    // "Continued on Page :"
inline constexpr int MSG_INIT_LOGO = 59;         // "Init Logo"
inline constexpr int MSG_DIVIDED = 60;           // "DIVIDED BILL:"
inline constexpr int MSG_COPY = 61;              // "** COPY RECEIPT ******"
inline constexpr int MSG_COMPLETE_MEAL = 62;     // "Complete Meal"
inline constexpr int MSG_CHANGE = 63;            // "Change"
inline constexpr int MSG_TENDERED = 64;          // "Tendered"
inline constexpr int MSG_EFT_TOTAL = 66;         // "EFT Total"
inline constexpr int MSG_SYSTEM_CLEARED = 67;    // "System Cleared"
inline constexpr int MSG_SHORT = 68;             // "Short"
inline constexpr int MSG_LOCAL_CURRENCY = 69;    // "Local Currency"
inline constexpr int MSG_PROFORMA = 70;          // "Proforma"
inline constexpr int MSG_ENTER_CODE = 71;        // "Enter Code"
inline constexpr int MSG_INVOICE = 72;           // "** INVOICE **"
inline constexpr int MSG_TOTAL_TAX = 73;         // "Total Tax"
inline constexpr int MSG_CASH_DECLARATION = 74;  // "Cash Declaration"
inline constexpr int MSG_SEAT = 75;              // "Seat#"
inline constexpr int MSG_DOUBLE = 77;            // "** DOUBLE *********"
inline constexpr int MSG_DOWNLOAD = 78;          // "Download"
inline constexpr int MSG_SIGNATURE = 79;         // "Signature:"
// "KP Header Line 1": the three header lines of a kitchen ticket are messages 80 to 82.
inline constexpr int MSG_KP_HEADER_FIRST = 80;
inline constexpr int MSG_ROUNDING = 83;          // "++Rounding"
inline constexpr int MSG_NOT_AN = 84;            // "THIS IS NOT AN"
inline constexpr int MSG_SERVES_AS = 85;         // "THIS SERVES AS AN"
inline constexpr int MSG_OFFICIAL_RECEIPT = 86;  // "OFFICIAL RECEIPT"
inline constexpr int MSG_SIGNED_ON = 87;         // "Signed On"
inline constexpr int MSG_USB_WRITE = 88;         // "USB Write"
inline constexpr int MSG_SIGNED_OFF = 89;        // "Signed Off"
inline constexpr int MSG_FTP_TEMPLATE = 93;      // "FTP_Report": the FTP report's name field
inline constexpr int MSG_CARD = 94;              // "Card#:"
inline constexpr int MSG_OLD_BALANCE = 95;       // "Old Balance:"
inline constexpr int MSG_USB_READ = 98;          // "USB Read"
inline constexpr int MSG_NEW_BALANCE = 99;       // "New Balance:"
inline constexpr int MSG_POINTS = 100;           // "Total Points:"
// "POINT Server Address": the address and port of the spare link.
inline constexpr int MSG_SPARE_LINK = 101;
inline constexpr int MSG_INVOICE_NO = 102;       // "Invoice#"
inline constexpr int MSG_ENTRY_CONTINUED = 103;  // "Entry Continued!"
// "TCP Printer1 IP": the address and port of TCP printer n (1-6) are message 105 + n.
inline constexpr int MSG_TCP_PRINTER_FIRST = 106;
inline constexpr int MSG_POWER_OFF = 112;  // "Power Off?"
// The merchant's id and password that the US payment client is given.
inline constexpr int MSG_MERCHANT_ID = 113;        // "Merchant ID"
inline constexpr int MSG_MERCHANT_PASSWORD = 114;  // "Merchant Password"
inline constexpr int MSG_SCREEN_TITLE = 116;       // "-- Varnolt Dalvex --"
inline constexpr int MSG_TIP_HEADING = 118;        // "AGE customer"
inline constexpr int MSG_ENTRY_PAUSED = 121;       // "Entry Paused!"
// "(ROOM Server Address)": the address and port of the room-charge server.
inline constexpr int MSG_ROOM_SERVER = 127;

inline constexpr int PROMPT_ONE_MOMENT = 40;       // "One Moment Please"
inline constexpr int PROMPT_FINISHED = 47;         // "Finished!"
inline constexpr int PROMPT_PROGRAMMING_END = 50;  // "Programming End"
inline constexpr int PROMPT_INIT_LOGO = 60;        // "Init Logo"
inline constexpr int PROMPT_DOWNLOADING = 66;      // "Downloading File"
inline constexpr int PROMPT_ENTER_CODE = 72;       // "Enter Code"
inline constexpr int PROMPT_WAITING_FOR_EFT = 77;  // "Waiting   for EFT"
inline constexpr int PROMPT_PAPER_NEAR_END = 97;   // "Paper Near End"
