// The record-file framework: descriptors, record access, factory records, programming
// lines and the consistency check of every programmable file (see recfile.h).
#include "app/engine/recfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/ftpstore.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/jlib.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/macro.h"
#include "app/files/action.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/level.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "app/files/pora.h"
#include "app/files/salper.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/files/ttype.h"
#include "app/files/wlu.h"
#include "app/reports/totals.h"
#include "app/reports/ureport.h"

namespace {

// Every file of the framework. A new file is one more entry here and its own field list.
const RecordFile* const kRecordFiles[] = {
    &TotSalFile, &GroupFile,  &DeptFile,   &PluFile,    &TaxFile,     &ClerkFile,
    &SalPerFile, &TenderFile, &DrawerFile, &CurrFile,   &LevelFile,   &CorrFile,
    &CondiFile,  &MacroFile,  &TTypeFile,  &WluFile,    &MenuFile,    &ModiFile,
    &PoRaFile,   &STlzrFile,  &ActionFile, &ReportFile, &FtpStoreFile};

constexpr u32 COUNTER_SIZE = 4;      // bytes of each counter at the start of the data memory
constexpr u32 DEFAULT_NAME_LEN = 8;  // default names: the label padded to 8 characters
constexpr u32 NUMBER_PLACES = 5;     // and the number right-aligned in the last 5 of them

// A field the descriptor lacks reads as 0, so a file without a name length has names of length 0
// and callers need no test of their own.
u8 desc_byte(const RecordFile& f, u8 at) {
  return at == NO_DESC_FIELD ? 0 : static_cast<u8>(LoadLe(Region::Am, f.desc + at, 1));
}

// The largest number a place of `size` bytes holds.
u32 largest(u32 size) {
  // Size 4 is answered apart because shifting a 32-bit one by 32 places is undefined in C++. Size
  // 2 gives 65535, and size 0, a file without a record number, gives 0.
  return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

// The width in the stored record, which may differ from the working-copy slot: a descriptor byte
// of 3 with unit 2 makes 6 bytes whatever the slot is. ReadRecord and WriteRecord bridge the
// difference.
u32 field_width(const RecordFile& f, const RecField& fld) {
  return fld.width_at == NO_DESC_FIELD ? fld.slot : u32{desc_byte(f, fld.width_at)} * fld.unit;
}

// The bytes of a field that its working-copy slot takes.
u32 field_room(const RecField& fld) {
  // A text slot gives up its last byte so that the name in WM always ends in a zero: a slot of 25
  // takes at most 24 characters.
  return fld.text ? fld.slot - 1u : fld.slot;
}

// The end of the data memory that records may use: the used size when one is set.
std::uint64_t data_limit() {
  u32 used = AM_DataMemSize.get();
  return used != 0 && used < DATA_MEM_SIZE ? used : DATA_MEM_SIZE;
}

// The counters, and the grand totals behind them when they exist, come before every file.
bool grand_totals() {
  return (AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) != 0;
}
// The first offset a file may use. With 100 counters and no grand totals it is 400;
// descriptor_fault refuses a base or second area below it.
std::uint64_t files_start() {
  return std::uint64_t{AM_CounterCount.get()} * COUNTER_SIZE + (grand_totals() ? NRGT_SIZE : 0);
}

// A half-open range of data memory offsets: end is the first byte behind it, and begin equal to
// end means empty.
struct Extent {
  std::uint64_t begin, end;
};
// The product is taken in 64 bits: a large count times a large stride could wrap in 32 bits and
// then look as if it ended inside the data memory.
Extent extent_of(const RecordFile& f) {
  std::uint64_t base = RecordFileBase(f);
  return {base,
          base + RecordLead(f) + static_cast<std::uint64_t>(RecordCount(f)) * RecordStride(f)};
}
// The second area of a file with a shape of its own; empty when it has none.
Extent area_of(const RecordFile& f) {
  u32 base = 0, size = 0;
  if (f.shape != nullptr && f.shape->area != nullptr) f.shape->area(base, size);
  return {base, static_cast<std::uint64_t>(base) + size};
}
// Empty ranges overlap nothing, and ranges that only touch do not overlap either: 100-200 and
// 200-300 may lie side by side.
bool overlap(Extent a, Extent b) {
  return a.begin != a.end && b.begin != b.end && a.begin < b.end && b.begin < a.end;
}

// The first thing wrong with the file's descriptor on its own, or null when nothing is.
const char* descriptor_fault(const RecordFile& f) {
  // The checks run from the descriptor outwards: the shape's own test, the record's inner layout,
  // then the place in data memory. The first fault found is the answer, so later tests may count
  // on the earlier ones, and the extent is looked at only once the record size is known to be
  // non-zero.
  u32 count = RecordCount(f);
  if (count == 0) return nullptr;  // nothing to reach
  if (f.shape != nullptr && f.shape->fault != nullptr)
    if (const char* own = f.shape->fault()) return own;
  u32 size = RecordStride(f);
  if (size == 0) return "record size 0";
  u32 fields = RecordFieldsSize(f);
  // In a record with totals the fields must end at or before the totals offset, and the totals
  // must end within the record: with totals at 40 taking 60 bytes, the fields may use 40 bytes and
  // the record needs at least 100.
  if (const u8* layout = RecordLayout(f)) {
    if (!TotalsLayoutValid(layout)) return "totals layout does not match the period widths";
    u32 totals = RecordTotalsOffset(f);
    if (fields > totals) return "fields pass the place of the totals";
    if (static_cast<std::uint64_t>(totals) + TotalsAreaSize(layout) > size)
      return "totals pass the end of the record";
  } else if (fields > size) {
    return "fields pass the end of the record";
  }
  // The extent includes the lead in front of the first record, so the limit holds for the lead and
  // the records together.
  Extent e = extent_of(f);
  if (e.begin == 0) return "no base";
  if (e.begin < files_start())
    return grand_totals() ? "base inside the counters and grand totals"
                          : "base inside the counters";
  if (e.end > data_limit()) return "file passes the used data memory";
  Extent a = area_of(f);
  if (a.begin != a.end) {
    if (a.begin < files_start())
      return grand_totals() ? "second area inside the counters and grand totals"
                            : "second area inside the counters";
    if (a.end > data_limit()) return "second area passes the used data memory";
    if (overlap(a, e)) return "second area overlaps the records";
  }
  return nullptr;
}

// The first file of the framework that the file overlaps, or null. Files whose own extent
// lies outside the used data memory are wrong themselves and are not compared with.
const RecordFile* overlapped_file(const RecordFile& f) {
  // Both areas of this file are compared with both areas of each other file, since a second area
  // can collide with foreign records as well as with a foreign second area.
  const Extent mine[] = {extent_of(f), area_of(f)};
  for (const RecordFile* g : kRecordFiles) {
    // The file itself is recognised by its file number, not by its address; two descriptors with
    // the same number are never compared with each other.
    if (g->file == f.file) continue;
    for (Extent o : {extent_of(*g), area_of(*g)}) {
      if (o.begin == 0 || o.end > data_limit()) continue;
      for (Extent e : mine)
        if (overlap(e, o)) return g;
    }
  }
  return nullptr;
}

// A name line disappears when the file's name length is 0, even if its other conditions hold.
bool line_present(const RecordFile& f, const ProgLine& pl) {
  if (pl.kind == ProgKind::Name && RecordNameLength(f) == 0) return false;
  return FieldPresent(f, pl.when);
}

// Takes the entry text as the name at `wm` (the file's name length, at most the slot);
// false when the name length is more than the slot holds.
bool take_name(const RecordFile& f, u32 wm) {
  // The typed text stands right-aligned in E_Buf, so 5 characters begin 5 bytes before its end.
  // The slot is cleared first, which zero-fills a short name; a text longer than the name length
  // is cut.
  u32 length = RecordNameLength(f);
  if (length > WM_NAME_SLOT - 1) return false;
  u32 typed = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  const u8* text = E_Buf.ptr() + (WM_ENTRY_SIZE - typed);
  u32 n = std::min(typed, length);
  std::memset(WM + wm, 0, WM_NAME_SLOT);
  std::memcpy(WM + wm, text, n);
  return true;
}

// The kept fields of the current record (which Get can reach) become 0.
void clear_kept_fields(const RecordFile& f) {
  // WriteRecord steps over kept fields, so without this a factory record would keep whatever the
  // data memory held there. The walk has to pass over the other present fields too, because each
  // field's place follows from the widths before it.
  static constexpr u8 kZeros[256] = {};
  bool any = false;
  for (std::size_t i = 0; i < f.field_count; ++i) any = any || f.fields[i].kept;
  if (!any || !GetRecordOffset(f)) return;
  for (std::size_t i = 0; i < f.field_count; ++i) {
    const RecField& fld = f.fields[i];
    if (!FieldPresent(f, fld.when)) continue;
    for (u32 left = field_width(f, fld); left != 0;) {
      // Kept fields are zeroed in pieces of at most 256 bytes, the size of kZeros: a width of 600
      // takes 256, 256 and 88. Other fields are skipped in one step.
      const u32 part = fld.kept ? std::min<u32>(left, sizeof kZeros) : left;
      if (fld.kept)
        WriteData(kZeros, static_cast<u16>(part));
      else
        SkipData(part);
      left -= part;
    }
  }
}

}  // namespace

// --- Descriptor values ------------------------------------------------------------------------

u32 RecordCount(const RecordFile& f) {
  return LoadLe(Region::Am, f.desc + DESC_COUNT, f.form.count_size);
}

u32 RecordSize(const RecordFile& f) {
  return LoadLe(Region::Am, f.desc + f.form.recsize, f.form.recsize_size);
}

u32 RecordTotalsOffset(const RecordFile& f) {
  return f.form.totals == NO_DESC_FIELD ? 0 : LoadLe(Region::Am, f.desc + f.form.totals, 2);
}

u8 RecordNameLength(const RecordFile& f) {
  return desc_byte(f, f.form.namelen);
}

// The pointer leads into AM itself, not to a copy, so it shows later changes of the settings. It
// is null when the file has no layout field or when the layout would run past the end of AM.
const u8* RecordLayout(const RecordFile& f) {
  if (f.form.layout == NO_DESC_FIELD || f.desc + f.form.layout + TOTALS_LAYOUT_SIZE > AM_SIZE)
    return nullptr;
  return AM + f.desc + f.form.layout;
}

u32 RecordFileBase(const RecordFile& f) {
  return FileBaseOf(f.file);
}

// The distance from one record to the next. A shape may replace the descriptor's record size, so
// address calculations must use this and not RecordSize.
u32 RecordStride(const RecordFile& f) {
  return f.shape != nullptr && f.shape->stride != nullptr ? f.shape->stride() : RecordSize(f);
}

u32 RecordLead(const RecordFile& f) {
  return f.shape != nullptr && f.shape->lead != nullptr ? f.shape->lead() : 0;
}

// All conditions that are set must hold; a zero in a condition's value switches it off. Reading,
// writing and sizing all ask here, so a field that is absent takes no bytes in the stored record
// and the fields behind it move up.
bool FieldPresent(const RecordFile& f, const Presence& when) {
  if (when.needs_count != 0 && LoadLe(Region::Am, when.needs_count, 2) == 0) return false;
  if (when.layout_bits != 0 &&
      (desc_byte(f, when.layout_at) & when.layout_bits) != when.layout_bits)
    return false;
  if (when.min_value != 0 && desc_byte(f, when.min_at) < when.min_value) return false;
  for (u8 at : when.nonzero_at)
    if (at != NO_DESC_FIELD && desc_byte(f, at) == 0) return false;
  if (when.am_bits != 0) {
    // The chosen bits must be all set, or all clear with am_bits_clear. A mixed state fails both
    // ways: for bits 6 and a stored 2 the result is 2, which is neither 6 nor 0.
    const u8 set = static_cast<u8>(LoadLe(Region::Am, when.am_bits_at, 1) & when.am_bits);
    if (set != (when.am_bits_clear ? 0 : when.am_bits)) return false;
  }
  return true;
}

// Kept fields count as well: they never reach the working copy but occupy their place in the
// record.
u32 RecordFieldsSize(const RecordFile& f) {
  if (f.shape != nullptr && f.shape->fields_size != nullptr) return f.shape->fields_size();
  u32 total = 0;
  for (std::size_t i = 0; i < f.field_count; ++i)
    if (FieldPresent(f, f.fields[i].when)) total += field_width(f, f.fields[i]);
  return total;
}

// A file without a record number has just its record 1, and SetCurrentRecord does nothing for it.
u32 CurrentRecord(const RecordFile& f) {
  return f.number_size == 0 ? 1 : LoadLe(Region::Wm, f.number_wm, f.number_size);
}

// Saves the record number and the whole working copy for the lifetime of the object, so that code
// in between may read other records of the file.
KeepRecord::KeepRecord(const RecordFile& f)
    : file_(f), number_(CurrentRecord(f)), copy_(WM + f.copy_wm, WM + f.copy_wm + f.copy_size) {}

// Puts back the number and the working copy, including changes not yet written. DataOffset is not
// restored, so an access under way must find its place again.
KeepRecord::~KeepRecord() {
  SetCurrentRecord(file_, number_);
  std::copy(copy_.begin(), copy_.end(), WM + file_.copy_wm);
}

void SetCurrentRecord(const RecordFile& f, u32 n) {
  if (f.number_size != 0) StoreLe(Region::Wm, f.number_wm, f.number_size, n);
}

int RecordFileConsistent(const RecordFile& f) {
  // The answer depends on the settings alone, and every record access asks: it is worked out
  // once per file and generation of the settings.
  static std::uint64_t made_at = 0;
  // Needed because made_at starts at 0, which could also be a real generation; without it the
  // zeroed answers would pass for results.
  static bool known = false;
  static signed char answer[std::size(kRecordFiles)];
  const auto work_out = [](const RecordFile& g) {
    return descriptor_fault(g) == nullptr && overlapped_file(g) == nullptr ? 1 : 0;
  };
  // A new generation discards the answers of all files at once, since a changed base or size of
  // one file can alter the overlap result of another. -1 marks a file not asked about yet.
  if (!known || made_at != AmGeneration()) {
    std::fill(std::begin(answer), std::end(answer), -1);
    made_at = AmGeneration();
    known = true;
  }
  // The lookup goes by address. A descriptor outside the table has no place for an answer and is
  // worked out at each call.
  const auto known_file = std::find(std::begin(kRecordFiles), std::end(kRecordFiles), &f);
  if (known_file == std::end(kRecordFiles)) return work_out(f);
  signed char& a = answer[known_file - std::begin(kRecordFiles)];
  if (a < 0) a = static_cast<signed char>(work_out(f));
#ifndef NDEBUG
  // A write of AM that did not count a generation would keep an answer that no longer holds:
  // the debug build compares AM with what it was when the answers were worked out.
  static u8 settings[AM_SIZE];
  static std::uint64_t compared_at = ~std::uint64_t{0};
  if (compared_at != made_at) {
    std::memcpy(settings, AM, AM_SIZE);
    compared_at = made_at;
  } else if (std::memcmp(settings, AM, AM_SIZE) != 0) {
    // The snapshot is renewed before the answers are compared, so a change of AM that leaves every
    // answer as it was is accepted; only an answer already given that no longer holds stops the
    // program.
    std::memcpy(settings, AM, AM_SIZE);
    for (std::size_t i = 0; i < std::size(kRecordFiles); ++i) {
      const int now = work_out(*kRecordFiles[i]);
      if (answer[i] >= 0 && answer[i] != now) {
        std::fprintf(stderr, "AM changed without AmChanged: file %d is now %sconsistent\n",
                     kRecordFiles[i]->file, now != 0 ? "" : "in");
        std::abort();
      }
    }
  }
#endif
  return a;
}

// --- Record access ----------------------------------------------------------------------------

int GetRecordOffset(const RecordFile& f) {
  // Records count from 1, and 0 serves as the number of no record. With base 1000, lead 10 and
  // stride 50, record 3 starts at 1000 + 10 + 100 = 1110. On failure DataOffset stays as it was.
  u32 n = CurrentRecord(f);
  if (n == 0 || n > RecordCount(f)) return 0;
  if (!RecordFileConsistent(f)) return 0;
  DataOffset = RecordFileBase(f) + RecordLead(f) + RecordStride(f) * (n - 1);
  return 1;
}

// Fills the working copy field by field in stored order. When the record cannot be reached, 0
// comes back and the working copy still holds what it held before.
int ReadRecord(const RecordFile& f) {
  if (!GetRecordOffset(f)) return 0;
  for (std::size_t i = 0; i < f.field_count; ++i) {
    const RecField& fld = f.fields[i];
    u8* slot = WM + fld.wm;
    const bool present = FieldPresent(f, fld.when);
    if (fld.kept) {
      if (present) SkipData(field_width(f, fld));
      continue;
    }
    if (!present) {
      // An absent field is zeroed in WM; otherwise the value of the record read before would
      // remain and look like this record's.
      std::memset(slot, 0, fld.slot);
      continue;
    }
    u32 width = field_width(f, fld);
    // A stored text of 30 bytes with a slot of 25 gives 24 bytes, skips 6 and ends in a zero. The
    // skip matters: the next field is found only by where this one ends.
    u32 take = std::min(width, field_room(fld));
    ReadData(slot, static_cast<u16>(take));
    SkipData(width - take);
    std::memset(slot + take, 0, fld.slot - take);
  }
  return 1;
}

// Writes the working copy to the current record, so both must belong together: callers read the
// record or build it completely first. An absent field is not skipped, as it has no bytes there.
int WriteRecord(const RecordFile& f) {
  if (!GetRecordOffset(f)) return 0;
  for (std::size_t i = 0; i < f.field_count; ++i) {
    const RecField& fld = f.fields[i];
    if (!FieldPresent(f, fld.when)) continue;
    u32 width = field_width(f, fld);
    u32 take = fld.kept ? 0 : std::min(width, field_room(fld));
    WriteData(WM + fld.wm, static_cast<u16>(take));
    SkipData(width - take);  // what lies behind the slot stays as stored
  }
  return 1;
}

// Afterwards the working copy holds record n while the number is again the earlier one. A
// WriteRecord at this point would store n's data in the earlier record; KeepRecord or a new
// ReadRecord brings the two back together.
int ReadRecordOf(const RecordFile& f, u32 n) {
  if (f.number_size != 0 && n > largest(f.number_size)) return 0;
  const u32 current = CurrentRecord(f);
  SetCurrentRecord(f, n);
  const int found = ReadRecord(f);
  SetCurrentRecord(f, current);
  return found;
}

// The match function runs with record n current and read into the working copy. At the end the
// earlier record is read again from data memory, so changes to the working copy that were not
// written are lost. 0 means no match.
u32 FindRecord(const RecordFile& f, const std::function<bool(u32 n)>& match) {
  const u32 current = CurrentRecord(f);
  const u32 count = RecordCount(f);
  u32 found = 0;
  for (u32 n = 1; n <= count && found == 0; ++n) {
    SetCurrentRecord(f, n);
    if (!ReadRecord(f)) break;
    if (match(n)) found = n;
  }
  SetCurrentRecord(f, current);
  ReadRecord(f);
  return found;
}

// UpdateTotal is called with DataOffset at the totals of the current record, so the record must be
// selected first. A file without a layout answers 0.
int AddRecordTotal(const RecordFile& f) {
  const u8* layout = RecordLayout(f);
  if (layout == nullptr || !GetRecordOffset(f)) return 0;
  SkipData(RecordTotalsOffset(f));
  return UpdateTotal(layout);
}

// Each working copy is cleared before fill runs, so fill sets only the fields that are not 0. The
// number is restored at the end, but the working copy is left with the last record built.
void InitRecords(const RecordFile& f, void (*fill)(u32 n)) {
  u32 saved = CurrentRecord(f);
  // The number field limits the loop too: with one byte for the number and a count of 300 it stops
  // at 255, because 256 could not be selected.
  u32 last = std::min(RecordCount(f), f.number_size == 0 ? 1u : largest(f.number_size));
  for (u32 n = 1; n <= last; ++n) {
    SetCurrentRecord(f, n);
    std::memset(WM + f.copy_wm, 0, f.copy_size);
    fill(n);
    if (!WriteRecord(f)) break;  // the file cannot be reached: no record can
    clear_kept_fields(f);
  }
  SetCurrentRecord(f, saved);
}

void RecordDefaultName(const RecordFile& f, u8* name, u32 n) {
  LabelDefaultName(f.label, name, n);
}

void LabelDefaultName(int label, u8* name, u32 n) {
  char* text = reinterpret_cast<char*>(name);
  StrnCopyTM(text, reinterpret_cast<const char*>(TmRecord(TextKind::Label, label)),
             DEFAULT_NAME_LEN);
  // The number's field begins at offset 3 of the 8 characters, so a long number replaces label
  // text: 12345 leaves only the first three characters of the label.
  DWordToAsci(text + DEFAULT_NAME_LEN - NUMBER_PLACES, n, NUMBER_PLACES);
}

// --- Programming ------------------------------------------------------------------------------

int ProgRecord(const RecordFile& f, const ProgLine* lines, std::size_t count, int last_line,
               int mode, char* text, int line) {
  bool entry = WM_EntryLen.get() != 0;
  u32 number =
      mode == 2 || (mode == 1 && line == 0 && entry) ? WM_EntryNumber.get() : WM_ProgRecNo.get();
  u32 saved = CurrentRecord(f);
  // A number too large for the field becomes 0, which ReadRecord refuses. Cut to one byte, 261
  // would select record 5.
  SetCurrentRecord(f, number > largest(f.number_size) ? 0 : number);
  if (!ReadRecord(f)) {
    SetCurrentRecord(f, saved);
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 2) return 1;
  if (line < 0 || line > last_line) return 0;
  const ProgLine* pl = nullptr;
  for (std::size_t i = 0; i < count; ++i)
    if (lines[i].line == line) pl = &lines[i];
  // 2 tells the caller that the line is not there for this file and these settings, as distinct
  // from 0 for an error or a line out of range.
  if (pl == nullptr || !line_present(f, *pl)) return 2;
  if (mode == 3) return 1;

  bool take = mode == 1 && entry;
  Bcd shown = ZERO;
  // The field holds the address of shown, so the value filled in by the cases below still reaches
  // GetProgInfo.
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  if (text != nullptr && pl->kind != ProgKind::Number) {
    // The caller's text buffer needs at least 36 bytes: strncpy fills 35 and sets no end when the
    // caption is longer, hence the zero behind it.
    std::strncpy(text, pl->caption, 35);
    text[35] = 0;
  }
  switch (pl->kind) {
    case ProgKind::Number:
      if (take) {
        // Choosing a record changes only the number being programmed; the return here bypasses
        // WriteRecord.
        WM_ProgRecNo.set(static_cast<u16>(number));
        return 1;
      }
      field.kind = PROG_KIND_RECORD;
      field.label = static_cast<u8>(f.label);
      DWordBcd(shown, number);
      break;
    case ProgKind::Name:
      if (take && !take_name(f, pl->wm)) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      field.kind = PROG_KIND_TEXT;
      field.value = WM + pl->wm;
      break;
    case ProgKind::Word: {
      u32 maximum = pl->max_count != 0 ? LoadLe(Region::Am, pl->max_count, 2) : pl->max_value;
      maximum = std::min(maximum, largest(pl->size));  // never more than the field holds
      u32 value = ProgWord(take, LoadLe(Region::Wm, pl->wm, pl->size), maximum);
      if (take && value <= maximum) StoreLe(Region::Wm, pl->wm, pl->size, value);
      // Shown from WM and not from value, so what is displayed is what the working copy really
      // holds after the store or its refusal.
      DWordBcd(shown, LoadLe(Region::Wm, pl->wm, pl->size));
      break;
    }
    case ProgKind::Bits: {
      u16 value = ProgBits(pl->byte, take, static_cast<u16>(LoadLe(Region::Wm, pl->wm, pl->size)));
      if (take) StoreLe(Region::Wm, pl->wm, pl->size, value);
      shown = LoadBcd(WM_EntryBcd);  // the numbers of the set bits
      break;
    }
    case ProgKind::DWord: {
      u32 value = ProgMaxDWord(take, LoadLe(Region::Wm, pl->wm, pl->size), pl->size);
      if (take && ErrorNumber.get() == 0) StoreLe(Region::Wm, pl->wm, pl->size, value);
      DWordBcd(shown, LoadLe(Region::Wm, pl->wm, pl->size));
      shown.b[0] = pl->decimals;
      break;
    }
    case ProgKind::Hex: {
      // A hex line works on four bytes whatever its size says, so its place in WM must be four
      // bytes wide.
      u32 value = ProgHexDWord(take, LoadLe(Region::Wm, pl->wm, 4));
      if (take && ErrorNumber.get() == 0) StoreLe(Region::Wm, pl->wm, 4, value);
      field.kind = PROG_KIND_HEX;
      shown = ZERO;
      StoreLe<u32>(shown.b + 1, LoadLe(Region::Wm, pl->wm, 4));  // the u32 in digit bytes 1-4
      break;
    }
  }
  // With an error pending nothing goes to data memory, and the stored record keeps its old
  // contents.
  if (take && ErrorNumber.get() != 0) return 0;
  // A line that cannot be printed still stores its change.
  const int printed = GetProgInfo(&field);
  if (take) WriteRecord(f);
  return printed;
}

// --- The consistency check --------------------------------------------------------------------

int CheckRecordFiles() {
  // Works the faults out anew instead of using the kept answers, because it needs the reason. Two
  // files that are sound on their own but overlap each other are both counted; each names the
  // first file in table order that it meets.
  int bad = 0;
  for (const RecordFile* f : kRecordFiles) {
    const char* fault = descriptor_fault(*f);
    const RecordFile* other = fault == nullptr ? overlapped_file(*f) : nullptr;
    if (fault == nullptr && other == nullptr) continue;
    ++bad;
    if (fault != nullptr)
      std::printf("Record file %d refused: %s\n", f->file, fault);
    else
      std::printf("Record file %d refused: overlaps file %d\n", f->file, other->file);
  }
  std::fflush(stdout);
  return bad;
}

// --- Records with a list of entries -------------------------------------------------------------

u32 ListPlaces(const RecordList& l) {
  return LoadLe(Region::Am, l.places_at, 1);
}

// Both directions are bounded: an entry beyond the places would land in the next record.
u16 ListEntry(const RecordList& l, int mode, int n, u16 value) {
  if (n < 1 || static_cast<u32>(n) > ListPlaces(l) || GetRecordOffset(l.file) == 0) return 0;
  // Entries are two bytes each behind the name and the head: with a name of 8 and a head of 5,
  // entry 3 lies 8 + 5 + 4 = 17 bytes into the record. They are read and written directly in data
  // memory, past the working copy.
  SkipData(RecordNameLength(l.file) + l.head + 2u * static_cast<u32>(n - 1));
  u8 bytes[2];
  if (mode == 1) {
    StoreLe<u16>(bytes, value);
    WriteData(bytes, 2);
    return value;
  }
  ReadData(bytes, 2);
  return LoadLe<u16>(bytes);
}

// Places count from 1 and the bytes stand low byte first. Storing an entry here does not touch the
// count of used entries; ProgListEntry is what renews it.
int ListEntryBytes(const RecordList& l, int dir, int place, u8* bytes) {
  if (place < 1 || static_cast<u32>(place) > ListPlaces(l) || GetRecordOffset(l.file) == 0)
    return 0;
  if (dir == 0)
    StoreLe<u16>(bytes, ListEntry(l, 0, place));
  else
    ListEntry(l, 1, place, LoadLe<u16>(bytes));
  return 1;
}

int ProgListEntry(const RecordList& l, int index, int mode, char* text) {
  constexpr u16 ENTRY_MAX = 65535;
  const u32 number = WM_ProgRecNo.get();
  SetCurrentRecord(l.file, number > largest(l.file.number_size) ? 0 : number);
  // Besides testing the number, this loads the fields that WriteRecord stores again at the end;
  // without it the name and head of another record could be written here.
  if (ReadRecord(l.file) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 3) return 1;
  const int places = static_cast<int>(ListPlaces(l));
  if (index < 1 || index > places) return 0;
  std::vector<u16> list(static_cast<std::size_t>(places));
  // The whole list is held locally, so the new entry and the count of used entries are worked out
  // together before anything is stored.
  for (int n = 1; n <= places; ++n) list[static_cast<std::size_t>(n - 1)] = ListEntry(l, 0, n);
  u16& entry = list[static_cast<std::size_t>(index - 1)];
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  const u16 value = ProgWord(take, entry, ENTRY_MAX);
  // A refused entry leaves before the list is written, so the stored entries and their count stay
  // as they were.
  if (take && ErrorNumber.get() != 0) return 0;
  if (take) entry = value;
  Bcd shown;
  DWordBcd(shown, entry);
  if (text != nullptr) {
    std::strncpy(text, "Item", 35);
    text[35] = 0;
  }
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  GetProgInfo(&field);
  if (take) {
    for (int n = 1; n <= places; ++n) ListEntry(l, 1, n, list[static_cast<std::size_t>(n - 1)]);
    // The count is the number of entries before the first zero: 5, 7, 0, 9 gives 2, and the 9
    // stays stored but uncounted. A list without a zero counts all its places.
    const auto first_zero = std::find(list.begin(), list.end(), u16{0});
    StoreLe(Region::Wm, l.used_wm, 1, static_cast<u32>(first_zero - list.begin()));
    WriteRecord(l.file);
  }
  return 1;
}
