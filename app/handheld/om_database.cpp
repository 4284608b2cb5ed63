// The OM database download: a handheld (or its base station) asks for one section of the
// register's files with "<DB_REQ><name/>"; the register sends each record of it as a message
// of its own, "<DB_SEND><name>" number ";" fields "</name></DB_SEND>", waits for the
// acknowledgement of each (a record not acknowledged goes again under the same number, five
// failures in a row stop the section), and ends with "<DB_END/>".
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/memory.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tender.h"
#include "app/files/wlu.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"

namespace {

// The sections, numbered from 0.
constexpr std::string_view DB_DATA[] = {
    "CATEG",  "CLERKS",  "COOKGRPS", "COOKS", "ERRORS", "FLAGS",    "GROUPS",
    "GUEST",  "LOCS",    "LUPGRPS",  "MEDIAS", "MEDIA2", "MGROUPS", "MODI",
    "MODIGRPS", "PLUS",  "PRINTERS", "SIDEGRPS", "TABLES", "TICKET", "USER"};
enum Section {
  S_CATEG = 0, S_CLERKS = 1, S_COOKGRPS = 2, S_COOKS = 3, S_ERRORS = 4, S_FLAGS = 5,
  S_GROUPS = 6, S_LUPGRPS = 9, S_MEDIAS = 10, S_MEDIA2 = 11, S_MGROUPS = 12, S_PLUS = 15,
  S_SIDEGRPS = 17, S_TABLES = 18
};
constexpr int DB_NAME_MAX = 20;
constexpr int DB_MAX_FAILS = 5;
constexpr u16 OM_ID_LAST = 1000;
// Limits of the records sent.
constexpr u32 MAX_CLERKS = 256, MAX_TENDERS = 50, MAX_DEPTS = 200, MAX_GROUPS = 100,
              MAX_MODIFIERS = 256, MAX_PLUS = 3000, MAX_TABLES = 999, CATEGORIES = 20,
              MAX_BALF = 50, MAX_WLU_LISTS = 200, WLU_ENTRIES = 60;
constexpr u32 PLU_CONDI_FIELDS = 7, PLU_CONDI_LISTS = 32;
// The modifier file never holds more than the modifier keys 4001-4999.
constexpr u32 MODIFIER_FILE_MAX = CODE_MODI_LAST - CODE_MODI_BASE;
// Modifier status: only the kitchen bits (8-10) for a cooking instruction; bit 0 a modifier
// that stands for a PLU; bit 11 a category.
constexpr u16 MODI_KITCHEN_BITS = 0x0700, MODI_ITEM_LINE = 0x0001, MODI_CATEGORY = 0x0800;
// Tender status bits that keep a tender off the handheld.
constexpr u16 TENDER_NOT_SENT = 0x23F0;
// The kind of check a balance function serves (bits 4-5 of its type word): tables, none.
constexpr u16 BALF_KIND_BITS = 0x0030, BALF_FOR_TABLES = 0x0000, BALF_FOR_NO_CHECK = 0x0030;
// The condiment lists of both kinds: how many lists go at most, the entries of a record, the
// message that names the record gathering every modifier of the kind.
struct CookKind {
  int section;
  u32 lists, entries;
  int gathering;  // message number (from 0)
};
constexpr CookKind COOK_GROUPS{S_COOKGRPS, 50, 40, MSG_HH_MODIFIERS};
constexpr CookKind SIDE_GROUPS{S_SIDEGRPS, 260, 60, MSG_HH_SIDE_DISHES};
// A kitchen printer's error is named by the printer's name; the printer error and the
// journal's paper end make the hold's text.
constexpr const char* JOIN = " - ";
// The flag bytes before the settings change them.
constexpr u8 OM_FLAGS[42] = {0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0x1E, 0, 0,
                             0, 0, 0, 0, 0xEF, 0xE5, 0x38, 0, 0, 0, 0, 0x10, 0, 0x0B, 0, 0, 0x80, 0,
                             0, 0, 0};

int fails = 0;      // unacknowledged tries of the record in work
bool stop = false;  // the section stopped after five failures

// A record name without its trailing blanks (a name of blanks is no name).
std::string name_of(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}
template <typename Field>
std::string name_of(const Field& f) {
  return name_of(std::string_view(reinterpret_cast<const char*>(f.ptr()), f.size));
}

// Sends record `number` of section s with `fields` (behind "number;") until it is acknowledged;
// false when the section stopped.
bool send_record(int s, u32 number, const std::string& fields) {
  if (stop) return false;
  for (;;) {
    OM_DB_Start(s, number);
    // (An empty text would go out as a blank outside the checksum.)
    if (!fields.empty()) OM_String(fields.c_str());
    if (OM_DB_End(s) == 1) return true;
    if (++fails >= DB_MAX_FAILS) {
      ErrorNumber.set(ERR_COMM_TIMEOUT);
      stop = true;
      return false;
    }
  }
}

void OM_Tables() {
  const u32 count = std::min<u32>(AM_TableCount.get(), MAX_TABLES);
  for (u32 t = 1; t <= count; ++t)
    if (!send_record(S_TABLES, t, "1;0;0;0")) return;
}

// The seven condiment fields of the PLU in WM.
std::string plu_condiments() {
  std::string out;
  u32 sent = 0;
  const u32 lists = std::min<u32>(AM_CondiCount.get(), PLU_CONDI_LISTS);
  if (AM_PluLastField.get() != 0 && lists != 0) {
    const u32 mask = WM_PluCondi.get();
    u32 first = 0;
    for (u32 k = 1; k <= std::min<u32>(lists, 8) && first == 0; ++k)
      if ((mask & (1u << (k - 1))) != 0) first = k;
    out += ";" + std::to_string(first);
    ++sent;
    for (u32 k = 9; k <= lists && sent < PLU_CONDI_FIELDS; ++k) {
      if ((mask & (1u << (k - 1))) == 0) continue;
      out += ";" + std::to_string(k);
      ++sent;
    }
  }
  for (; sent < PLU_CONDI_FIELDS; ++sent) out += ";0";
  return out;
}

// Price 1 of the PLU in WM in the smallest currency unit.
u32 first_price() {
  if (AM_PluPriceWidth.get() == 5) return BcdDWord(PluAmount(WM_PluPrice.get(0), WM_PluPriceOver[0]));
  return WM_PluPrice.get(0);
}

void OM_Plus() {
  const u32 count = std::min<u32>(AM_PluCount.get(), MAX_PLUS);
  const u32 kept = WM_PluNo.get();
  const bool second = Option(OPT_SECOND_NAME) && AM_PluName2Len.get() != 0;
  const char* tail = Option(OPT_HH_COURSE_PAUSES) ? ";0;0;0;31;0;0" : ";0;0;0;0;0;0";
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_PluNo.set(n);
    if (ReadPlu() == 0) continue;
    const std::string name = second ? name_of(WM_PluName2) : name_of(WM_PluName);
    if (name.empty() || WM_PluDept.get() == 0) continue;
    send_record(S_PLUS, n,
                name + ";" + std::to_string(WM_PluDept.get()) + ";" +
                    std::to_string(first_price()) + tail + plu_condiments());
  }
  WM_PluNo.set(kept);
  if (kept != 0) ReadPlu();
}

// The clerk's code for the handheld: four packed decimal digits (the time-clock code when
// the clerks have one) as a decimal number.
u32 clerk_code() {
  const u32 packed =
      ((AM_ClerkOption.get() & CLERK_OPT_TIME_CODE) != 0 ? WM_ClerkTimeCode.get()
                                                          : WM_ClerkSecret.get()) &
      0xFFFF;
  u32 code = 0;
  for (int shift = 12; shift >= 0; shift -= 4) code = code * 10 + ((packed >> shift) & 0x0F);
  return code;
}

void OM_Clerks() {
  const u16 kept = WM_ClerkNo.get();
  const u32 count = std::min<u32>(AM_ClerkCount.get(), MAX_CLERKS);
  const bool codes = (AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0;
  const std::string tail = ";0;0;0;0;0;0;1;" + std::to_string(AM_TableCount.get()) + ";";
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_ClerkNo.set(static_cast<u16>(n));
    if (ReadClerk() == 0) continue;
    const std::string name = name_of(WM_ClerkName);
    if (name.empty()) continue;
    send_record(S_CLERKS, n, name + ";" + (codes ? std::to_string(clerk_code()) : "") + tail);
  }
  WM_ClerkNo.set(kept);
  ReadClerk();
}

void OM_Medias() {
  const u32 count = std::min<u32>(AM_TenderCount.get(), MAX_TENDERS);
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_TenderNo.set(static_cast<u8>(n));
    if (ReadTender() == 0 || (WM_TenderStatus.get() & TENDER_NOT_SENT) != 0) continue;
    const std::string name = name_of(WM_TenderName);
    if (!name.empty()) send_record(S_MEDIAS, n, name + ";0;0;0;0;0");
  }
}

void OM_Groups() {
  const u32 count = std::min<u32>(AM_DeptCount.get(), MAX_DEPTS);
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_DeptNo.set(static_cast<u16>(n));
    if (ReadDept() == 0 || WM_DeptGroup.get() == 0) continue;
    const std::string name = name_of(WM_DeptName);
    if (!name.empty())
      send_record(S_GROUPS, n, name + ";" + std::to_string(WM_DeptGroup.get()) + ";0;0");
  }
}

void OM_MGroups() {
  const u32 count = std::min<u32>(AM_GroupCount.get(), MAX_GROUPS);
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_GroupNo.set(static_cast<u8>(n));
    if (ReadGroup() == 0) continue;
    const std::string name = name_of(WM_GroupName);
    if (!name.empty()) send_record(S_MGROUPS, n, name + ";0");
  }
}

// Modifier n read into WM; false when it is not there.
bool read_modifier(u32 n) {
  WM_ModiNo.set(static_cast<u16>(n));
  return ReadModi() != 0;
}

void OM_Cooks() {
  const u16 kept = WM_ModiNo.get();
  const u32 count = std::min<u32>(AM_ModiCount.get(), MAX_MODIFIERS);
  for (u32 n = 1; n <= count && !stop; ++n) {
    if (!read_modifier(n) || (WM_ModiStatus.get() & ~MODI_KITCHEN_BITS) != 0) continue;
    const std::string name = name_of(WM_ModiName);
    if (!name.empty()) send_record(S_COOKS, n, name + ";0");
  }
  WM_ModiNo.set(kept);
}

// The first of the last 20 modifiers (1 when there are 21 or fewer).
u32 first_category() {
  const u32 count = AM_ModiCount.get();
  return count > CATEGORIES + 1 ? count - CATEGORIES : 1;
}

void OM_Categ() {
  const u16 kept = WM_ModiNo.get();
  const u32 count = AM_ModiCount.get();
  const u32 first = first_category();
  for (u32 n = first; n <= count && n < first + CATEGORIES && !stop; ++n) {
    if (!read_modifier(n) || (WM_ModiStatus.get() & MODI_CATEGORY) == 0) continue;
    const std::string name = name_of(WM_ModiName);
    if (!name.empty()) send_record(S_CATEG, n - first + 1, name + ";0");
  }
  WM_ModiNo.set(kept);
}

// The handheld's number of modifier n (read into WM) for a condiment list of the kind: the
// modifier number of a cooking instruction, the PLU number of a modifier that stands for a
// PLU; 0 when the modifier is not of the kind.
u32 cook_entry(const CookKind& kind, u32 n) {
  if (n == 0 || !read_modifier(n)) return 0;
  const u16 status = WM_ModiStatus.get();
  if (kind.section == S_COOKGRPS) return (status & ~MODI_KITCHEN_BITS) == 0 ? n : 0;
  if ((status & ~(MODI_KITCHEN_BITS | MODI_ITEM_LINE)) != 0 || (status & MODI_ITEM_LINE) == 0)
    return 0;
  return CheckPluModifier(3) != 0 ? WM_PluNo.get() : 0;
}

// `entries` as ";" fields, padded with ";0" to `width`.
std::string entry_fields(const std::vector<u32>& entries, u32 width) {
  std::string out;
  for (u32 i = 0; i < width; ++i)
    out += ";" + std::to_string(i < entries.size() ? entries[i] : 0);
  return out;
}

// COOKGRPS and SIDEGRPS: each condiment list with entries of the kind, then records named by
// the kind's message that gather every modifier of the kind in file order, numbered on from
// the lists.
void OM_CookGrps(const CookKind& kind) {
  const u16 kept_modi = WM_ModiNo.get(), kept_condi = WM_CondiNo.get();
  const u32 kept_plu = WM_PluNo.get();
  const u32 lists = AM_CondiCount.get();
  const u32 places = AM_CondiItems.get();
  u32 n = 1, sent = 0;
  for (; n <= lists && sent < kind.lists && !stop; ++n) {
    WM_CondiNo.set(static_cast<u8>(std::min<u32>(n, 0xFF)));
    if (n > 0xFF || ReadCondi() == 0) continue;
    const std::string name = name_of(WM_CondiName);
    std::vector<u32> entries;
    for (u32 i = 1; i <= places && entries.size() < kind.entries; ++i) {
      WM_CondiNo.set(static_cast<u8>(n));
      const u16 code = GetCondiItem(0, static_cast<int>(i));
      if (code <= CODE_MODI_BASE || code > CODE_MODI_LAST) continue;
      if (const u32 e = cook_entry(kind, code - CODE_MODI_BASE); e != 0) entries.push_back(e);
    }
    if (entries.empty()) continue;
    send_record(kind.section, n, name + entry_fields(entries, kind.entries));
    ++sent;
  }
  const std::string gathering = name_of(TmMessage(kind.gathering));
  const u32 modifiers = std::min<u32>(AM_ModiCount.get(), MODIFIER_FILE_MAX);
  std::vector<u32> entries;
  for (u32 m = 1; m <= modifiers && !stop; ++m) {
    if (const u32 e = cook_entry(kind, m); e != 0) entries.push_back(e);
    if (entries.size() == kind.entries || (m == modifiers && !entries.empty())) {
      send_record(kind.section, n++, gathering + entry_fields(entries, kind.entries));
      entries.clear();
    }
  }
  WM_CondiNo.set(static_cast<u8>(kept_condi));
  if (kept_condi != 0) ReadCondi();
  WM_ModiNo.set(kept_modi);
  if (kept_modi != 0) ReadModi();
  WM_PluNo.set(kept_plu);
  if (kept_plu != 0) ReadPlu();
}
void OM_SideGrps() {
  OM_CookGrps(SIDE_GROUPS);
}

// LUPGRPS: each WLU list with items, numbered in the order sent: its name and the PLUs of
// its items (those of the PLU file, up to 3000).
void OM_LupGrps() {
  const u8 kept = WM_WluNo.get();
  const u32 lists = std::min<u32>(AM_WluCount.get(), 0xFF);
  const u32 plus = std::min<u32>(AM_PluCount.get(), MAX_PLUS);
  u32 sent = 0;
  for (u32 n = 1; n <= lists && sent < MAX_WLU_LISTS && !stop; ++n) {
    WM_WluNo.set(static_cast<u8>(n));
    if (ReadWlu() == 0 || WM_WluUsed.get() == 0) continue;
    const std::string name = name_of(WM_WluName);
    const u32 used = std::min<u32>(WM_WluUsed.get(), AM_WluItems.get());
    std::vector<u32> entries;
    for (u32 i = 1; i <= used && entries.size() < WLU_ENTRIES; ++i) {
      const u16 code = GetWluItem(0, static_cast<int>(i));
      if (code <= CODE_PLU_BASE) continue;
      const u32 plu = code - CODE_PLU_BASE;
      if (plu <= plus) entries.push_back(plu);
    }
    send_record(S_LUPGRPS, ++sent, name + entry_fields(entries, WLU_ENTRIES));
  }
  WM_WluNo.set(kept);
  if (kept != 0) ReadWlu();
}

// MEDIA2: the balance functions a handheld may print a bill with.
void OM_Media2() {
  const u8 kept = WM_BalFNo.get();
  const u32 count = std::min<u32>(AM_BalFCount.get(), 0xFF);
  u32 sent = 0;
  for (u32 n = 1; n <= count && sent < MAX_BALF && !stop; ++n) {
    if (!OM_BillFunction(n)) continue;
    send_record(S_MEDIA2, n, name_of(WM_BalFName));
    ++sent;
  }
  WM_BalFNo.set(kept);
  ReadBalF();
}

// ERRORS: the text of each handheld error code.
void OM_Errors() {
  const auto error_text = [](int n) { return name_of(TmError(n)); };
  for (const OmErrorPair& p : OM_ErrorTable()) {
    if (stop) return;
    std::string text;
    if (p.error == ERR_LOGGING)
      text = error_text(ERR_KP_PAPER) + JOIN +
             name_of(TmMessage(MSG_KITCHEN_PRINTER_FIRST + p.code - OM_CODE_KITCHEN_PRINTER_1));
    else if (p.error == HH_PRINTERS_HOLD)
      text = error_text(ERR_KP_PAPER) + JOIN + error_text(ERR_JOURNAL_PAPER);
    else
      text = error_text(p.error);
    send_record(S_ERRORS, p.code, text);
  }
}

void OM_Flags() {
  u8 f[sizeof OM_FLAGS];
  std::memcpy(f, OM_FLAGS, sizeof f);
  if ((AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0) f[2] |= 0x01;
  const u32 count = AM_ModiCount.get();
  if (count != 0) {
    f[1] |= 0x18;
    const u16 kept = WM_ModiNo.get();
    const u32 first = first_category();
    for (u32 n = first; n <= count && n < first + CATEGORIES; ++n)
      if (read_modifier(n) && (WM_ModiStatus.get() & MODI_CATEGORY) != 0) f[37] &= 0x7F;
    WM_ModiNo.set(kept);
  }
  f[22] |= 0x40;
  if (Option(OPT_MENU_KEYS)) {
    f[36] |= 0x03;
    f[0] |= 0x02;
  } else {
    f[27] |= 0x02;
  }
  if (Option(OPT_COVERS_FIRST)) {
    f[1] |= 0x40;
    f[3] |= 0x10;
  }
  if (Option(OPT_HH_FLAGS_36_38)) {
    f[36] |= 0x20;
    f[38] |= 0x02;
  }
  if (Param(P_HH_FLAG24) <= 50) f[24] = Param(P_HH_FLAG24);
  if (Option(OPT_HH_COURSE_PAUSES)) f[40] = 6;
  for (u32 n = 1; n <= sizeof f && !stop; ++n) send_record(S_FLAGS, n, std::to_string(f[n - 1]));
}

}  // namespace

bool OM_BillFunction(u32 n) {
  if (n == 0 || n > 0xFF) return false;
  WM_BalFNo.set(static_cast<u8>(n));
  if (ReadBalF() == 0) return false;
  const u16 type = WM_BalFType.get();
  const u16 kind = type & BALF_KIND_BITS;
  const int function = WM_BalFFuncType.get();
  return (function == BFT_BILL_MARK || function == BFT_PRINT_OR_MARK) &&
         (kind == BALF_FOR_TABLES || kind == BALF_FOR_NO_CHECK);
}

int OM_CheckRequest(int, const u8* text) {
  if (*text == '<') ++text;
  int n = 0;
  while (n < DB_NAME_MAX && text[n] != 0 && text[n] != '/' && text[n] != ' ' && text[n] != '<' &&
         text[n] != '>')
    ++n;
  if (n == 0) return 0;
  const std::string_view name(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < std::size(DB_DATA); ++i)
    if (DB_DATA[i].substr(0, name.size()) == name) return static_cast<int>(i) + 1;
  return 0;
}

int OM_DB_Start(int section, u32 number) {
  OM_Start();
  OM_String("<DB_SEND><");
  OM_String(std::string(DB_DATA[section]).c_str());
  OM_String(">");
  OM_WriteLong(number);
  OM_String(";");
  return 1;
}

int OM_DB_End(int section) {
  OM_String("</");
  OM_String(std::string(DB_DATA[section]).c_str());
  OM_String("></DB_SEND>");
  OM_End();
  if (OM_Transmit() == 1) {
    fails = 0;
    return 1;
  }
  // The record goes again under the same number.
  OM_ID_count = static_cast<u16>(OM_ID_count == 0 ? OM_ID_LAST : OM_ID_count - 1);
  return 0;
}

void OM_DataBase(const u8* text, u32 length) {
  // A NUL-ended copy of the name's part, so that nothing past the message is read.
  char name[DB_NAME_MAX + 2] = {};
  std::memcpy(name, text, std::min<u32>(length, DB_NAME_MAX + 1));
  const int section = OM_CheckRequest(0, reinterpret_cast<const u8*>(name)) - 1;
  if (section >= 0) {
    fails = 0;
    stop = false;
    PutsO(std::string(TmMessage(MSG_DOWNLOAD)).c_str(), std::string(DB_DATA[section]).c_str());
    J_Controller(0xFFFF, nullptr, nullptr);
    switch (section) {
      case S_CATEG: OM_Categ(); break;
      case S_CLERKS: OM_Clerks(); break;
      case S_COOKGRPS: OM_CookGrps(COOK_GROUPS); break;
      case S_COOKS: OM_Cooks(); break;
      case S_ERRORS: OM_Errors(); break;
      case S_FLAGS: OM_Flags(); break;
      case S_GROUPS: OM_Groups(); break;
      case S_LUPGRPS: OM_LupGrps(); break;
      case S_MEDIAS: OM_Medias(); break;
      case S_MEDIA2: OM_Media2(); break;
      case S_MGROUPS: OM_MGroups(); break;
      case S_PLUS: OM_Plus(); break;
      case S_SIDEGRPS: OM_SideGrps(); break;
      case S_TABLES: OM_Tables(); break;
      default: break;
    }
    PutsO(std::string(TmMessage(MSG_FINISHED)).c_str(), "");
  }
  OM_Start();
  OM_String("<DB_END/>");
  OM_End();
  OM_Transmit();
}
