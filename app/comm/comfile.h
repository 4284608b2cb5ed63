// The programmable files by file number on the PC link: each file's record as a text record
// ("D" downloads and "U" uploads, also the SD-card, USB-stick and FTP programming files) and
// as binary bytes ("P" records).
//
// Wire formats (must not change; the PC program and stored programming files rely on them):
// - A text record: the file number field, the record number field (both written by the
//   transfer engine, except for the files that number themselves), then the file's fields in
//   the order of its row below, each ended by ";". An upload reads the same fields in the same
//   order; an empty or invalid field leaves the value as it was (an invalid one is counted,
//   see comrecord.h, and the upload is answered status 6). A conditional field is an empty
//   field while its condition does not hold, and is passed over on upload.
// - A "P" record: "P", the operation ("R" read, "W" write, "D" delete), the file number and
//   the record number (u16 each, high byte first), the part number, then the data of a
//   write. A read answers the 7 request bytes and the record's bytes; a write or delete 0x06
//   and the error number's low byte; an unknown file or operation, or a record that does not
//   fit the 544-byte record buffer, the single byte 0x04.
// - The binary bytes of a record file are its working copy in WM as the file's Read leaves
//   it (the lengths in the rows below), followed for the files with entries (menus,
//   condiment tables, WLU lists, macros, sales actions, user reports) by the entries, and for
//   a tax by its two break-point tables at bytes 40 and 90.
#pragma once

#include <cstddef>

#include "app/core/memory.h"

// The results of GetFileRecord.
inline constexpr int FILE_RECORD_END = 0;       // no such record: the file ends here
inline constexpr int FILE_RECORD_DONE = 1;      // written into ComBuf, or read and stored
inline constexpr int FILE_UNKNOWN = 2;          // the file number is unknown
inline constexpr int FILE_RECORD_TOO_LONG = 3;  // its text would pass 512 bytes: not sent

// --- The rows: one per file number -------------------------------------------------------------

// How a field is written and read.
enum class ComKind : u8 {
  Str,        // a string of at most `max` characters (0: the name length at `len_at`)
  Word,       // N: a u16 number
  Byte,       // B: a u8 number
  DWord,      // D: a u32 number
  Hex,        // H: a u32 as eight hexadecimal digits
  Amt32,      // A: a u32 in the smallest currency unit, written as an amount
  Amt,        // A: a Bcd amount
  Qty,        // Q: a Bcd quantity
  Stock,      // V: a Bcd stock quantity
  Plain,      // P: a Bcd as a plain number (read as a quantity)
  Plain8,     // P: the 8 digit bytes of a Bcd without its header
  BFlag,      // F: a flag byte
  WFlag,      // W: a flag word (two fields)
  DWFlag,     // X: a flag double word (four fields)
  Option,     // O: an option byte (eight fields)
  Key,        // K: a u16 key code (a PLU by its code while PLUs are kept by code)
  Empty,      // an always-empty field
  PluPrices,  // the 20 price-level fields of a PLU
  PluCost,    // the cost price of a PLU
  Lines,      // the name lines of a guest check (count and length from its descriptor)
};

// When a field is written: every condition of the field must hold.
enum class ComWhen : u8 {
  Always,
  Bits,     // the AM byte at `at` has a bit of `mask` set
  Count,    // the u16 record count at AM `at` is not 0
  NonZero,  // the AM byte at `at` is not 0
};
struct ComCond {
  ComWhen when = ComWhen::Always;
  u32 at = 0;
  u8 mask = 0;
};

struct ComField {
  ComKind kind;
  u16 at;           // the field's place in the working copy (or in an entry)
  u8 max = 0;       // Str: the longest text (0: the length at `len_at`); Lines: 0
  u32 len_at = 0;   // Str: the AM place of the name length
  u8 len_size = 1;  // its width: 1 or 2 bytes
  ComCond cond{};
  // Stored on upload only while this u16 record count (AM place) is not 0.
  u32 store_needs = 0;
  // A number field narrower than its kind: at least `least` and, when `most_at` is set, at
  // most the u16 record count at that AM place. A number outside is refused on upload.
  u8 least = 0;
  u32 most_at = 0;
};

// The entries behind a record (condiment, WLU and macro codes, menu items, action links):
// `places` of them from AM `places_at` (`places_size` bytes), numbered from `first`, each
// `size` bytes moved by `item` (dir 0 from the working copy into `bytes`, 1 back) and
// written as the fields `fields` (places inside the entry's bytes). Places behind the used
// count (the byte at `count_at` of the working copy) are stored empty on upload.
struct ComItems {
  u32 places_at = 0;
  u8 places_size = 1;
  u8 first = 1;
  u8 size = 0;
  int (*item)(int dir, int place, u8* bytes) = nullptr;
  const ComField* fields = nullptr;
  std::size_t field_count = 0;
  u16 count_at = 0xFFFF;
};

struct ComFile {
  u16 file;                // ComFileNumber
  int (*read)();           // the file's Read of the record numbered in WM; null: not built yet
  int (*write)();          // its Write of the working copy
  u32 number_wm;           // the record number's place in WM
  u8 number_size;          // 1, 2 or 4 bytes
  bool put_back;           // the current number is put back (and its record read) afterwards
  u32 copy_wm;             // the working copy in WM
  u16 length;              // the bytes of the working copy on the "P" record
  const ComField* fields;  // the text record's fields (null: no text form)
  std::size_t field_count;
  ComItems items{};
  // A system table (receipt lines, key records, layouts, configuration, parameters, options,
  // texts, the card table, endorsements, user reports) is no record file: its codec finds,
  // bounds, reads and writes its text records itself (arguments and result as
  // GetFileRecord's), and the fields above are unused.
  int (*codec)(int direction, int file, int record) = nullptr;
  // Its records carry their own numbers: no record-number field goes in front of them.
  bool numbers_itself = false;
};

// The row of a record file, null for another number (the PLU file and the system tables
// have codecs of their own).
const ComFile* FindComFile(u32 file);
// Whether the records of a file carry their own numbers (the PLU file, and the system tables
// whose rows say so).
bool ComFileNumbersItself(u32 file);

// The entry places of a row's records as the settings give them (0: no entries, or their
// count is not known yet).
u32 ComItemPlaces(const ComFile& row);
// The record number in WM of a row's file, and setting it (cut to its width).
u32 CurrentComRecord(const ComFile& row);
void SetComRecord(const ComFile& row, u32 n);
// Keeps the current record of a file whose number the register uses elsewhere (the signed-on
// clerk, the salesperson, the guest check in work; rows with `put_back`): when it goes, the
// number (and guest-check kind) of before are put back and that record read again, the error
// number kept.
class ComPutBack {
 public:
  explicit ComPutBack(const ComFile& row);
  ~ComPutBack();
  ComPutBack(const ComPutBack&) = delete;
  ComPutBack& operator=(const ComPutBack&) = delete;

 private:
  const ComFile& row_;
  u32 number_;
  u16 kind_;
};

// The text record of a row's working copy (dir 0 writes the fields into ComBuf, 1 reads
// them from the received record into the working copy). The record itself is neither read
// nor written. Used by GetFileRecord and by tests of the field codecs.
void RW_ComFields(int dir, const ComFile& f);

// --- The codecs
// ------------------------------------------------------------------------------------

// The record `record` of `file` as a text record: direction 0 reads the record and writes its
// fields into ComBuf, 1 reads the fields of the received record (the read cursor behind the
// record number) and stores the record. FILE_RECORD_DONE, FILE_RECORD_END for a record
// number outside the file (or a record that could not be stored), FILE_UNKNOWN for an
// unknown file, FILE_RECORD_TOO_LONG for a record whose text would pass 512 bytes (nothing
// sent). The current clerk, salesperson and guest check are those of before afterwards.
int GetFileRecord(int direction, int file, int record);
// The codecs of the files that number themselves (direction as above; for an upload `n` is
// the first number of the received record, for a download the running record number): 1
// done, 0 no such record.
int RW_Endorse(int direction, int n);     // file 253, the endorsement texts
int RW_Config(int direction, int n);      // file 15, the configuration (download only)
int RW_KeyBoard(int direction, int n);    // file 252, the keyboard layouts by rows
int RW_KeyBoard_2(int direction, int n);  // file 14, the touch layouts by rows
int RW_UserReport(int direction, int n);  // file 1700, the user reports and their links
// One key-code field: a PLU while PLUs are kept by code as "B" and its code.
int RW_KeyCode(int direction, u16& code);
// The guest-check backups (files 236-241): true to go on with the next record, false to
// end the file.
bool GetBalanceBackup(int direction, int file, int record);

// --- Binary record access
// -------------------------------------------------------------------------

// Where the bytes of one record lie. `op`: 'R' read the record (the bytes then hold it), 'W'
// write the bytes (after they were put at the place), 'I' only find place and length, 'D'
// delete. The bytes lie at `place` (RAM), or in the data memory from `data_at` when `place`
// is null; `length` may be 0 (nothing moves).
struct FileAccess {
  u8 op = 0;
  u16 file = 0;
  u16 record = 0;
  u8 part = 0;
  u8* place = nullptr;
  u32 data_at = 0;
  u16 length = 0;
  // The fixed request bytes the PC sent (a PLU code) and their count.
  const u8* request = nullptr;
  u16 request_length = 0;
};
// Sets place and length of the record of the file and, for 'R' and 'W', reads or writes it
// through the file's own functions. 1 when the file is known, 0 otherwise; failures of the
// record leave their error number.
int GetFileData(FileAccess& a);
// Serves the "P" record in ComBuf (its length in ComBuf's count).
int ProcessData();
