// The short backup of a guest check over the PC link (files 236-238): each item of the check
// as a text record of its family (its file's number and record number, then the fields of
// that family: names, quantities and amounts as text), and such a record read back into the
// check. The full backup (files 239-241) carries the raw records instead (btransfer.cpp).
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/keycodes.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/engine/tbuffer.h"
#include "app/files/action.h"
#include "app/files/currency.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "app/files/pora.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/balf.h"
#include "app/guest/bbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr int DIR_READ = 1;
constexpr u32 ITEM_PART = 2;
constexpr u32 PIECE = 8;
constexpr int TEXT_READ_MAX = 63;  // a longer text than a check keeps is read to be refused
constexpr u8 BALF_TIME_TYPE = 14;

// How the records of a family travel.
enum class Form : u8 {
  NameAmount,     // paid-out/received: name, amount
  NameQtyAmount,  // discounts and sales actions: name, quantity (a rate), amount
  Function,       // balance functions: name, quantity (a time record: its kind and seconds)
  Rates,          // taxes and itemizers: name, taxable amount, tax amount
  Modifier,       // name and quantity, or a typed text
  Item,           // departments, menus, PLUs: name, tax shift, price level, quantity, price
  Raw,            // the records of the check's own: flags and the two fields as stored
};

struct Family {
  u16 file;   // the family's file number on the PC link
  u16 first;  // its codes: first .. last
  u16 last;
  Form form;
  const RecordFile* records;  // where the name comes from (null: none)
};

const Family kFamilies[] = {
    {CODE_PORA_BASE, CODE_PORA_BASE + 1, CODE_DISC_BASE - 1, Form::NameAmount, &PoRaFile},
    {CODE_DISC_BASE, CODE_DISC_BASE + 1, CODE_CORR_BASE - 1, Form::NameQtyAmount, &DiscFile},
    {CODE_BALF_BASE, CODE_BALF_BASE + 1, CODE_CONDI_BASE - 1, Form::Function, &BalFFile},
    {CODE_ACTION_BASE, CODE_ACTION_BASE + 1, CODE_MENU_BASE - 1, Form::NameQtyAmount, &ActionFile},
    {TREC_TAX_BASE, TREC_TAX_BASE + 1, TREC_TAX_BASE + 8, Form::Rates, &TaxFile},
    {TREC_STLZR_BASE, TREC_STLZR_BASE + 1, TREC_STLZR_BASE + 8, Form::Rates, &STlzrFile},
    {CODE_MODI_BASE, CODE_MODI_FIRST, CODE_MODI_LAST, Form::Modifier, &ModiFile},
    {CODE_MENU_BASE, CODE_MENU_FIRST, CODE_MENU_LAST, Form::Item, &MenuFile},
    {CODE_DEPT_BASE, CODE_DEPT_BASE + 1, CODE_PLU_BASE - 1, Form::Item, &DeptFile},
    {CODE_PLU_BASE, CODE_PLU_FIRST, 0xFFFF, Form::Item, &PluFile},
    {CODE_TENDER_BASE, CODE_TENDER_BASE + 1, CODE_DRAWER_BASE - 1, Form::Raw, &TenderFile},
    {CODE_CURR_BASE, CODE_CURR_BASE + 1, CODE_BALF_BASE - 1, Form::Raw, &CurrFile},
};

// The family of a code; a record of the check's own (codes below the price levels that are
// no tax or itemizer) travels raw under its own code as file number.
const Family* family_of_code(u16 code, Family& own) {
  for (const Family& f : kFamilies)
    if (code >= f.first && code <= f.last) return &f;
  if (code != 0 && code < CODE_LEVEL_BASE) {
    own = {code, code, code, Form::Raw, nullptr};
    return &own;
  }
  return nullptr;
}

const Family* family_of_file(u16 file, Family& own) {
  for (const Family& f : kFamilies)
    if (f.file == file) return &f;
  return file == TREC_TAX_BASE || file == TREC_STLZR_BASE ? nullptr : family_of_code(file, own);
}

bool is_plu(const Family& f) {
  return f.file == CODE_PLU_BASE;
}
bool code_mode() {
  return (AM_BalFOptions.get() & BALF_OPT_PLU_CODES) != 0 && AM_PluCodeLen.get() != 0;
}

// The name of record n of the family's file ("" when it has none): the file's text field.
// The PLU file places its fields by its settings, so its record is read the PLU's way.
std::string name_of(const Family& f, u32 n) {
  if (f.records == nullptr) return {};
  KeepRecord keep(*f.records);
  if (is_plu(f)) {
    WM_PluNo.set(n);
    return ReadPlu() != 0 ? std::string(WM_PluName.text()) : std::string();
  }
  if (ReadRecordOf(*f.records, n) == 0) return {};
  for (std::size_t i = 0; i < f.records->field_count; ++i) {
    const RecField& fld = f.records->fields[i];
    if (!fld.text) continue;
    const char* p = reinterpret_cast<const char*>(WM + fld.wm);
    return std::string(p, strnlen(p, fld.slot));
  }
  return {};
}

u8 balf_type(u32 n) {
  KeepRecord keep(BalFFile);
  if (ReadRecordOf(BalFFile, n) == 0) return 0;
  return static_cast<u8>(WM_BalFFuncType.get());
}

bool prompted_modifier(u32 n) {
  KeepRecord keep(ModiFile);
  return ReadRecordOf(ModiFile, n) != 0 && (WM_ModiStatus.get() & MODI_PROMPTED) != 0;
}

Bcd field(int n, const u8* rec) {
  Bcd v;
  TRec_RW(n, v, const_cast<u8*>(rec));
  return v;
}

// --- Reading --------------------------------------------------------------------------------

struct Reader {
  bool ok = true;
  std::string text(int max) {
    char buf[TEXT_READ_MAX + 1] = {};
    if (ok && RW_StrComBuf(DIR_READ, buf, max) == 0) ok = false;
    return buf;
  }
  Bcd qty() {
    Bcd v = ZERO;
    if (ok && RW_QtyComBuf(DIR_READ, v, 1) == 0) ok = false;
    return v;
  }
  Bcd amount() {
    Bcd v = ZERO;
    if (ok && RW_AmtComBuf(DIR_READ, v, 1) == 0) ok = false;
    return v;
  }
  u32 dword() {
    u32 v = 0;
    if (ok && RW_DWordComBuf(DIR_READ, v, 1) == 0) ok = false;
    return v;
  }
  u8 byte() {
    u8 v = 0;
    if (ok && RW_ByteComBuf(DIR_READ, v, 1) == 0) ok = false;
    return v;
  }
  u16 word() {
    u16 v = 0;
    if (ok && RW_WordComBuf(DIR_READ, v, 1) == 0) ok = false;
    return v;
  }
};

// The sign of an amount field goes into flag bit 6, as a check's records keep it.
void put_amount(int n, const Bcd& value, u8* rec) {
  Bcd v = value;
  const bool negative = BcdIsNegative(v);
  if (negative) v = BcdNegated(v);
  TRec_RW(100 + n, v, rec);
  if (negative) TRec_Flags.mark(rec, TREC_FLAG_NEG2);
}

}  // namespace

void BBufBackupSend(int file, const u8* records, u32 count) {
  const u8* rec = records;
  const u16 code = TRecCode(rec);
  Family own;
  const Family* f = family_of_code(code, own);
  if (f == nullptr) return;
  const u32 n = static_cast<u32>(code - f->file);
  WM_ComLength.set(0);
  CopyDWordComBuf(static_cast<u32>(file));
  CopyDWordComBuf(WM_BalTotNo.get());
  CopyDWordComBuf(ITEM_PART);
  CopyDWordComBuf(f->file);
  if (!is_plu(*f)) CopyDWordComBuf(f->form == Form::Raw && f->records == nullptr ? 0 : n);
  const u8 flags = TRec_Flags.get(rec);
  switch (f->form) {
    case Form::NameAmount:
      CopyStrComBuf(name_of(*f, n).c_str());
      CopyAmtComBuf(1, field(1, rec));
      break;
    case Form::NameQtyAmount:
      CopyStrComBuf(name_of(*f, n).c_str());
      CopyQtyComBuf(1, field(0, rec));
      CopyAmtComBuf(1, field(1, rec));
      break;
    case Form::Function:
      CopyStrComBuf(name_of(*f, n).c_str());
      if (balf_type(n) == BALF_TIME_TYPE) {
        CopyDWordComBuf(flags);
        CopyDWordComBuf(TRec_Seconds.get(rec));
      } else {
        CopyQtyComBuf(1, field(0, rec));
      }
      break;
    case Form::Rates:
      CopyStrComBuf(name_of(*f, n).c_str());
      CopyAmtComBuf(1, field(1, rec));
      CopyAmtComBuf(1, field(0, rec));
      break;
    case Form::Modifier:
      if ((flags & BBUF_MODI_TEXT) != 0) {
        CopyStrComBuf(BBufText(records, count).c_str());
      } else {
        CopyStrComBuf(name_of(*f, n).c_str());
        CopyQtyComBuf(1, field(0, rec));
      }
      break;
    case Form::Item: {
      if (is_plu(*f)) {
        if (code_mode() && ReadPluIndex(n) != 0)
          CopyBcdComBuf(LoadBcd(WM_PluCode));
        else
          CopyDWordComBuf(n);
      }
      CopyStrComBuf(name_of(*f, n).c_str());
      Bcd qty = field(0, rec), price = field(1, rec);
      const int shift = ExtractTaxShift(qty);
      const int level = ExtractPriceLevel(price);
      CopyDWordComBuf(static_cast<u32>(shift));
      CopyDWordComBuf(static_cast<u32>(level));
      CopyQtyComBuf(1, qty);
      CopyAmtComBuf(1, price);
      break;
    }
    case Form::Raw:
      CopyDWordComBuf(flags);
      CopyDWordComBuf(TRec_Field1Binary.get(rec));
      CopyDWordComBuf(TRec_Field2Binary.get(rec));
      break;
  }
  SendReportData();
}

int BBufBackup(int mode, u16 kind) {
  if (mode != 0) return 0;
  Reader in;
  Family own;
  const Family* f = family_of_file(in.word(), own);
  if (!in.ok || f == nullptr) return 0;
  u32 n = 0;
  if (!is_plu(*f)) n = in.dword();
  u8 records[(BBUF_TEXT_MAX / PIECE + 1) * TREC_SIZE] = {};
  u8* rec = records;
  u32 count = 1;
  u16 code = 0;
  switch (f->form) {
    case Form::Raw: {
      if (f->records == nullptr) n = 0;
      code = static_cast<u16>(f->file + n);
      const u8 flags = in.byte();
      const u32 one = in.dword(), two = in.dword();
      TRec_Field1Binary.set(rec, one);
      TRec_Field2Binary.set(rec, two);
      TRec_Flags.set(rec, flags);
      break;
    }
    case Form::Item: {
      if (is_plu(*f)) {
        if (code_mode()) {
          Bcd typed = ZERO;
          if (R_BcdComBuf(0, typed, 1) == 0) return 0;
          const u16 error = ErrorNumber.get();
          n = FindPluIndex(PLU_CALLER_PC, 0, typed);
          ErrorNumber.set(error);
        } else {
          n = in.dword();
        }
      }
      in.text(TEXT_READ_MAX);
      const u32 shift = in.dword(), level = in.dword();
      Bcd qty = in.qty(), price = in.amount();
      if (!in.ok || shift > 42) return 0;
      code = static_cast<u16>(f->file + n);
      StoreTaxShift(static_cast<int>(shift), qty);
      if (level > 1) {
        const u8 keep = WM_LevelNo.get();
        WM_LevelNo.set(static_cast<u8>(level));
        StorePriceLevel(price);
        WM_LevelNo.set(keep);
      }
      TRec_RW(100, qty, rec);
      put_amount(1, price, rec);
      break;
    }
    case Form::NameAmount:
      in.text(TEXT_READ_MAX);
      put_amount(1, in.amount(), rec);
      code = static_cast<u16>(f->file + n);
      break;
    case Form::NameQtyAmount: {
      in.text(TEXT_READ_MAX);
      Bcd qty = in.qty();
      TRec_RW(100, qty, rec);
      put_amount(1, in.amount(), rec);
      code = static_cast<u16>(f->file + n);
      break;
    }
    case Form::Function:
      in.text(TEXT_READ_MAX);
      if (balf_type(n) == BALF_TIME_TYPE) {
        const u8 flags = in.byte();
        const u32 seconds = in.dword();
        TRec_Flags.set(rec, flags);
        TRec_Seconds.set(rec, seconds);
      } else {
        Bcd qty = in.qty();
        TRec_RW(100, qty, rec);
      }
      code = static_cast<u16>(f->file + n);
      break;
    case Form::Rates: {
      in.text(TEXT_READ_MAX);
      const Bcd taxable = in.amount(), tax = in.amount();
      // Field 1 the tax, field 2 the taxable amount; both carry the sign in flag bit 6.
      Bcd t = tax;
      if (BcdIsNegative(t)) t = BcdNegated(t);
      TRec_RW(100, t, rec);
      put_amount(1, taxable, rec);
      code = static_cast<u16>(f->file + n);
      break;
    }
    case Form::Modifier: {
      code = static_cast<u16>(f->file + n);
      if (n < 1 || n > RecordCount(ModiFile)) return 0;
      if (prompted_modifier(n)) {
        const std::string text = in.text(TEXT_READ_MAX);
        if (!in.ok || text.empty() || text.size() > BBUF_TEXT_MAX) return 0;
        count = BBufTextRecords(code, text, records);
      } else {
        in.text(TEXT_READ_MAX);
        Bcd qty = in.qty();
        TRec_RW(100, qty, rec);
      }
      break;
    }
  }
  if (!in.ok) return 0;
  // The record must name a record of its file.
  if (f->records != nullptr && (n < 1 || n > RecordCount(*f->records))) return 0;
  TRecSetCode(rec, code);
  const u16 number = WM_BalTotNo.get();
  for (u32 k = 0; k < count; ++k) {
    if (BBufStore(kind, number, records + k * TREC_SIZE, 0) == 0) return 0;
    WM_BalKind.set(kind);
    WM_BalTotNo.set(number);
  }
  return 1;
}
