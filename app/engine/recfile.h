// The record-file framework: one implementation of the pattern that every programmable
// file of the register follows (groups, departments, the total-sales record, and later
// PLUs, taxes, tenders, clerks and the rest).
//
// A file is described by a RecordFile entry: its program file number (its base is the
// u32 at AM 1910 + 4 (f - 17)), where its descriptor (RecFileDesc) lies in AM and in which
// form, where its current record number lies in WM, and the list of its programmed fields
// with the place of each in the working copy in WM. Record n lies at base + record size
// x (n - 1); a record is its present fields one after another, then (at the totals offset
// of a long-form descriptor) its totals area. Which optional fields are present is decided
// at every access by the descriptor's bytes and by the counts of other files.
//
// Whatever AM holds (it arrives whole over the PC link), record access stays inside its
// file and the data memory: every access first checks the file's descriptor (the fields
// fit before the totals, the totals area of the layout fits the record, every block size
// matches the period widths, the file lies inside the used data memory, behind the
// counters (and the grand totals, when they exist) and apart from the other files of the
// framework). A file that fails is refused
// like a record number out of range: Get, Read, Write and posting return 0 and nothing is
// read or written. CheckRecordFiles reports such files when AM is loaded or received.
// Names and links longer than their working-copy slot are cut on reading (the stored
// bytes behind the slot are skipped and kept on writing); programming refuses to take a
// name into a slot that cannot hold the file's name length.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "app/core/am.h"
#include "app/core/memory.h"

// When an optional field (or programming line) exists: every condition given must hold.
struct Presence {
  u32 needs_count = 0;  // AM offset of the u16 record count of another file that must be > 0
  u8 layout_at = NO_DESC_FIELD;  // descriptor byte whose bits `layout_bits` must all be set
  u8 layout_bits = 0;
  u8 min_at = NO_DESC_FIELD;  // descriptor byte that must be at least `min_value`
  u8 min_value = 0;
  u8 nonzero_at[2] = {NO_DESC_FIELD, NO_DESC_FIELD};  // descriptor bytes that must not be 0
  // An AM byte outside the descriptor whose bits `am_bits` must all be set (all clear with
  // `am_bits_clear`), such as the record form of AM_NumFormat.
  u32 am_bits_at = 0;
  u8 am_bits = 0;
  bool am_bits_clear = false;
};

// A programmed field: its place and room in the working copy, and its stored width: a
// fixed `slot` bytes, or the value of descriptor byte `width_at` times `unit` (names, link
// lists, tables of entries). A text field is cut to slot - 1 characters and NUL-terminated
// on reading. A `kept` field has no working copy: Read and Write pass over it and leave it
// as stored (data that its module reads and writes in place).
struct RecField {
  u32 wm;
  u8 slot;
  u8 width_at = NO_DESC_FIELD;  // NO_DESC_FIELD: the width is `slot`
  bool text = false;
  Presence when{};
  u8 unit = 1;  // bytes per count of `width_at`
  bool kept = false;
};

// The shape of a file whose records its field list cannot describe (the PLU file, whose
// settings place every field, and whose records in code mode lie closer than its record size
// says). Each function reads the settings as they stand in AM.
struct RecordShape {
  u32 (*fields_size)();    // bytes of the record's own fields before its totals
  u32 (*stride)();         // the distance between two records
  const char* (*fault)();  // what is wrong with the file's own settings, null when nothing
  // A second area of the file in the data memory (the PLU code index): its base and size
  // (size 0 when the settings give it none).
  void (*area)(u32& base, u32& size);
  // Bytes of a header of the file's own before record 1 (null: none).
  u32 (*lead)() = nullptr;
};

struct RecordFile {
  int file;  // program file number 17..79
  u32 desc;  // AM offset of the descriptor
  DescForm form;
  u32 number_wm;   // WM offset of the current record number
  u8 number_size;  // its width: 1, 2 or 4 bytes; 0 for a file of one record
  u32 copy_wm;     // the working copy in WM (cleared by InitRecords)
  u16 copy_size;
  const RecField* fields;
  std::size_t field_count;
  int label;                           // TM label of the default record name
  const RecordShape* shape = nullptr;  // null: the field list and the record size say it all
};

// --- Descriptor values (read byte by byte from AM) ------------------------------------------
u32 RecordCount(const RecordFile& f);
u32 RecordSize(const RecordFile& f);
u32 RecordTotalsOffset(const RecordFile& f);  // 0 for a file without totals
u8 RecordNameLength(const RecordFile& f);
const u8* RecordLayout(const RecordFile& f);  // the 56-byte totals layout, null without
u32 RecordFileBase(const RecordFile& f);
// The distance between two records: the record size unless the file's shape says otherwise.
u32 RecordStride(const RecordFile& f);
// The place of record 1 behind the base: the bytes of the file's own header.
u32 RecordLead(const RecordFile& f);
// Bytes of the fields that are present with the current settings.
u32 RecordFieldsSize(const RecordFile& f);
bool FieldPresent(const RecordFile& f, const Presence& when);

// The current record number of the file (1 for a file of one record) and setting it
// (cut to the width of its place in WM).
u32 CurrentRecord(const RecordFile& f);
void SetCurrentRecord(const RecordFile& f, u32 n);
// Keeps the file's current record number and working copy for the life of the object.
class KeepRecord {
 public:
  explicit KeepRecord(const RecordFile& f);
  ~KeepRecord();
  KeepRecord(const KeepRecord&) = delete;
  KeepRecord& operator=(const KeepRecord&) = delete;

 private:
  const RecordFile& file_;
  u32 number_;
  std::vector<u8> copy_;
};

// 1 when the file's descriptor is consistent with AM as it stands (see above), else 0.
int RecordFileConsistent(const RecordFile& f);

// The RecordFile operations on the current record number:
// GetRecordOffset: 0 for number 0, above the count or an inconsistent file; else DataOffset
// = base + stride x (n - 1) and 1.
int GetRecordOffset(const RecordFile& f);
// ReadRecord: each present field in stored order into its working-copy place, absent
// fields and the unread rest of a slot 0; 0 (working copy untouched) when Get fails.
int ReadRecord(const RecordFile& f);
// WriteRecord: each present field from the working copy; the totals are not touched.
int WriteRecord(const RecordFile& f);
// ReadRecord of record n while the current number stays as it is; 0 when there is no such
// record.
int ReadRecordOf(const RecordFile& f, u32 n);
// The first record number (from 1) for which `match` holds, each record read into the
// working copy before it is asked; 0 when none. The current record is read again after.
u32 FindRecord(const RecordFile& f, const std::function<bool(u32 n)>& match);
// Posts the sale registers to the totals of the current record: the result of UpdateTotal,
// 0 when Get fails or the file has no totals layout.
int AddRecordTotal(const RecordFile& f);
// Writes the factory record of every number 1..count: `fill(n)` prepares the working copy,
// which starts cleared. The current number is restored afterwards.
void InitRecords(const RecordFile& f, void (*fill)(u32 n));
// The default name of record n: the file's 9-byte label, blank-padded to 8 characters,
// with n right-aligned in characters 4 to 8 (a fifth digit overwrites the 4th), then NUL.
// `name` has room for at least 9 bytes; bytes behind the NUL are left as they are.
void RecordDefaultName(const RecordFile& f, u8* name, u32 n);
// The same name for the 9-byte label `label` of TM.
void LabelDefaultName(int label, u8* name, u32 n);

// --- Programming (ProgX) ----------------------------------------------------------------------
enum class ProgKind : u8 {
  Number,  // line 0: the record number
  Name,    // the text field at `wm` (the file's name length)
  Word,    // a number of `size` bytes at `wm`, up to the count at `max_count` (or max_value)
  Bits,    // the bits of byte `byte` of the `size`-byte field at `wm`
  DWord,   // a number of `size` bytes (1-4) at `wm`, up to what the field holds
  Hex,     // a u32 at `wm` typed as hexadecimal digits
};
struct ProgLine {
  int line;
  ProgKind kind;
  u32 wm = 0;
  u8 size = 1;
  u8 byte = 0;
  u32 max_count = 0;  // AM offset of a u16 count giving the maximum (0: max_value)
  u32 max_value = 0;
  Presence when{};
  const char* caption = "";
  u8 decimals = 0;  // a DWord line shows its number with this many decimals
};
// The editor of a file's programming lines: mode 0 show the line, 1 take the entry into
// it, 2 select the record numbered by the entry, 3 ask whether the line exists. The record
// is read first (mode 2 and the entry of line 0 in mode 1 take the entry number, the other
// modes WM_ProgRecNo); a failed read is error 6 and 0. Lines: 0 for a line above
// `last_line`, 2 for a line that the settings do not provide (mode 3: 1 or 2), else 1
// after the line was shown (GetProgInfo) and, when an entry was taken, the record written;
// an error left by the field editor gives 0 and writes nothing.
int ProgRecord(const RecordFile& f, const ProgLine* lines, std::size_t count, int last_line,
               int mode, char* text, int line);

// --- Records with a list of u16 entries (condiment tables, WLU lists) ------------------------
// The entries lie `head` bytes behind the record's name, as many places as the byte at AM
// `places_at` gives; `used_wm` is the record's byte in the working copy that counts the
// entries in use (those before the first 0).
struct RecordList {
  const RecordFile& file;
  u32 head;
  u32 places_at;
  u32 used_wm;
};
u32 ListPlaces(const RecordList& l);
// Entry n (1 to the places) of the current record: mode 0 returns it, mode 1 stores `value`
// and returns it. 0 when n is 0 or beyond the places or the record cannot be addressed: then
// nothing is read or written and DataOffset is left where it was.
u16 ListEntry(const RecordList& l, int mode, int n, u16 value = 0);
// Entry `place` as two little-endian bytes: dir 0 into `bytes`, 1 from them into the record;
// 0 when there is no such entry.
int ListEntryBytes(const RecordList& l, int dir, int place, u8* bytes);
// The programming line of entry `index` (from 1) of the record numbered WM_ProgRecNo (mode
// as ProgRecord's, captioned "Item", a number 0 to 65535). An entry taken writes every entry
// back, sets the used byte and writes the record. The record must read (error 6, 0).
int ProgListEntry(const RecordList& l, int index, int mode, char* text);

// --- The consistency check --------------------------------------------------------------------
// Checks the descriptor of every file of the framework against AM as it stands and prints
// one line on the standard output for each inconsistent file; returns their number. Run
// when AM is loaded or received; the files it names stay refused until AM is mended.
int CheckRecordFiles();
