// The OM database download: a handheld (or its base station) asks for one section of the
// register's files with "<DB_REQ><name/>"; the register sends each record of it as a message
// of its own, "<DB_SEND><name>" number ";" fields "</name></DB_SEND>", waits for the
// acknowledgement of each (a record not acknowledged goes again under the same number, five
// failures in a row stop the section), and ends with "<DB_END/>".
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/memory.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/guest/handheld.h"

namespace {

// The sections, numbered from 0.
constexpr std::string_view DB_DATA[] = {
    "CATEG",  "CLERKS",  "COOKGRPS", "COOKS", "ERRORS", "FLAGS",    "GROUPS",
    "GUEST",  "LOCS",    "LUPGRPS",  "MEDIAS", "MEDIA2", "MGROUPS", "MODI",
    "MODIGRPS", "PLUS",  "PRINTERS", "SIDEGRPS", "TABLES", "TICKET", "USER"};
enum Section {
  S_CATEG = 0, S_CLERKS = 1, S_COOKS = 3, S_FLAGS = 5, S_GROUPS = 6, S_MEDIAS = 10,
  S_MGROUPS = 12, S_PLUS = 15, S_TABLES = 18
};
constexpr int DB_NAME_MAX = 20;
constexpr int DB_MAX_FAILS = 5;
constexpr u16 OM_ID_LAST = 1000;
// Limits of the records sent.
constexpr u32 MAX_CLERKS = 256, MAX_TENDERS = 50, MAX_DEPTS = 200, MAX_GROUPS = 100,
              MAX_MODIFIERS = 256, MAX_PLUS = 3000, MAX_TABLES = 999, CATEGORIES = 20;
constexpr u32 PLU_CONDI_FIELDS = 7, PLU_CONDI_LISTS = 32;
// Modifier status: only the kitchen bits (8-10) for a cooking instruction; bit 11 a category.
constexpr u16 MODI_KITCHEN_BITS = 0x0700, MODI_CATEGORY = 0x0800;
// Tender status bits that keep a tender off the handheld.
constexpr u16 TENDER_NOT_SENT = 0x23F0;
// AM bytes: clerk codes in use (bit 1), the second PLU name (2341 bit 1 with 2898), the
// condiment lists of PLUs (2905), the handheld's flag 24 value (4394).
constexpr u32 AM_CLERK_CODES = 2987, AM_PLU_NAME2 = 2341, AM_PLU_NAME2_ON = 2898,
              AM_PLU_CONDI = 2905, AM_HH_FLAG24 = 4394;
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
    OM_String(fields.c_str());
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
  if (AM[AM_PLU_CONDI] != 0 && lists != 0) {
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
  const bool second = (AM[AM_PLU_NAME2] & 0x02) != 0 && AM[AM_PLU_NAME2_ON] != 0;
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

void OM_Clerks() {
  const u16 kept = WM_ClerkNo.get();
  const u32 count = std::min<u32>(AM_ClerkCount.get(), MAX_CLERKS);
  const std::string tail = ";0;0;0;0;0;0;1;" + std::to_string(AM_TableCount.get()) + ";";
  for (u32 n = 1; n <= count && !stop; ++n) {
    WM_ClerkNo.set(static_cast<u16>(n));
    if (ReadClerk() == 0) continue;
    const std::string name = name_of(WM_ClerkName);
    if (!name.empty()) send_record(S_CLERKS, n, name + ";" + tail);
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

void OM_Flags() {
  u8 f[sizeof OM_FLAGS];
  std::memcpy(f, OM_FLAGS, sizeof f);
  if ((AM[AM_CLERK_CODES] & 0x02) != 0) f[2] |= 0x01;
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
  if (AM[AM_HH_FLAG24] <= 50) f[24] = AM[AM_HH_FLAG24];
  if (Option(OPT_HH_COURSE_PAUSES)) f[40] = 6;
  for (u32 n = 1; n <= sizeof f && !stop; ++n) send_record(S_FLAGS, n, std::to_string(f[n - 1]));
}

}  // namespace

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
      case S_COOKS: OM_Cooks(); break;
      case S_FLAGS: OM_Flags(); break;
      case S_GROUPS: OM_Groups(); break;
      case S_MEDIAS: OM_Medias(); break;
      case S_MGROUPS: OM_MGroups(); break;
      case S_PLUS: OM_Plus(); break;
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
