// Binary record access on the PC link ("P" records, see comfile.h): the settings and text
// images in pieces, the records of the files as their working copies, the settings parts, the
// pieces of the data memory that hold key layouts and endorsements, the logos, the key
// records and the key pictures.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comfile.h"
#include "app/comm/computer.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/params.h"
#include "app/core/pcfiles.h"
#include "app/core/picture.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/screen.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"

namespace {

using u64 = std::uint64_t;
constexpr u32 HEAD = 7;                        // "P", operation, file, record, part
constexpr u32 ROOM = COMBUF_DATA_SIZE - HEAD;  // the most bytes a record may have
constexpr u32 IMAGE_PIECE = 512;               // pieces of AM, TM, layouts and logos
constexpr u32 PICTURE_PIECE = 256;             // pieces of a key picture
constexpr u32 PLU_COPY = WM_PluRec.size;       // 194
constexpr u32 PLU_CODE_BYTES = sizeof(Bcd);    // a PLU code at the start of a copy
constexpr u32 TAX_COPY = 40, TAX_STEPS_AT = 40, TAX_REPEAT_AT = 90, TAX_RECORD = 140;
constexpr u32 TAX_TABLE_MAX = TAX_REPEAT_AT - TAX_STEPS_AT;
constexpr u32 REPORT_COPY = 35, REPORT_LINK = 12, REPORT_LINKS_AT = 30;
constexpr u32 LEVEL_CODES = 26, KEY_TABLE_BYTES = 256;
constexpr u32 TOUCH_HEADER = 256;
constexpr u32 KEY_STORE_SCREEN = KEYS_PER_SCREEN * KEY_RECORD_SIZE;  // 3636
constexpr u8 NUM_FORMAT_16BIT_KEYS = 0x20;
// Terminal models whose screen colours are set again when AM brings a new model.
constexpr u8 kPaletteModels[] = {4, 5, 6, 7, 9, 10, 14, 15, 16};
constexpr u8 PART_NUMBER = 0x7F;  // the part number's bits for a piece of the data memory

// The settings parts of file 245: place in AM and length.
struct SettingsPart {
  u16 at, length;
};
constexpr SettingsPart kSettings[] = {{1906, 256}, {2162, 128}, {2290, 64}, {0, 0},
                                      {2354, 97},  {2499, 8},   {2514, 32}, {2577, 25}};

// The record assembled for files whose bytes are not one place: a tax with its tables, a
// record with its entries, a PLU with its index entry.
u8 staging[ROOM];

void answer(u8 status) {
  const u8 a[2] = {ACK, status};
  SendDataRecord(a, 2);
}
void refuse() {
  const u8 b = EOT;
  SendDataRecord(&b, 1);
}
// A change of stored data; it is saved before the answer tells the PC (SavePending).
void mark_changed() {
  if (POS_Update == 0) POS_Update = 1;
}

// A read or write that the Read or Write function refused without saying why.
void failed() {
  if (PendingError(ErrorNumber.get()) == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
}

// No bytes: a read answers the request alone; a write that cannot be placed is refused.
int nothing(FileAccess& a) {
  a.place = nullptr;
  a.data_at = 0;
  a.length = 0;
  if (a.op == 'I') failed();
  return 1;
}

// A piece of `size` bytes from data-memory offset `base`: piece `piece` of `piece_size`.
int data_piece(FileAccess& a, u64 base, u32 size, u32 piece, u32 piece_size) {
  const u64 start = static_cast<u64>(piece) * piece_size;
  if (base == 0 || start >= size || base + size > DATA_MEM_SIZE || MemPtr == nullptr)
    return nothing(a);
  a.place = nullptr;
  a.data_at = static_cast<u32>(base + start);
  a.length = static_cast<u16>(std::min<u64>(piece_size, size - start));
  return 1;
}
// A piece of RAM.
int ram_piece(FileAccess& a, u8* base, u32 size, u32 piece, u32 piece_size) {
  const u64 start = static_cast<u64>(piece) * piece_size;
  if (base == nullptr || start >= size) return nothing(a);
  a.place = base + start;
  a.length = static_cast<u16>(std::min<u64>(piece_size, size - start));
  return 1;
}

// --- Record files ----------------------------------------------------------------------------

// The working copy and its entries into the staging area, or back. The bytes of a record go
// through the staging area: the working copy of a file whose current record is put back
// holds that record again when the answer is sent.
void stage(const ComFile& row, bool in) {
  u8* copy = WM + row.copy_wm;
  if (in)
    std::memcpy(staging, copy, row.length);
  else
    std::memcpy(copy, staging, row.length);
  if (row.items.item == nullptr) return;
  u8* at = staging + row.length;
  for (u32 k = 0; k < ComItemPlaces(row); ++k, at += row.items.size)
    row.items.item(in ? 0 : 1, static_cast<int>(row.items.first + k), at);
}

int record_file(FileAccess& a, const ComFile& row) {
  const u32 length = row.length + ComItemPlaces(row) * row.items.size;
  if (length > ROOM) return 0;  // the record does not fit a PC-link record
  a.place = staging;
  a.length = static_cast<u16>(length);
  if (a.op != 'R' && a.op != 'W') return 1;
  const bool numbered = row.number_size != 0;
  if (numbered && row.number_size < 4 && a.record >> (8 * row.number_size) != 0) {
    failed();
    return 1;
  }
  ComPutBack keep(row);
  if (numbered) SetComRecord(row, a.record);
  if (a.op == 'R') {
    if (row.read == nullptr || row.read() == 0)
      failed();
    else
      stage(row, true);
  } else {
    stage(row, false);
    if (row.write == nullptr || row.write() == 0) failed();
  }
  return 1;
}

// The tax record with its two break-point tables behind it.
int tax_record(FileAccess& a) {
  const u32 steps = AM_TaxSteps.get(), repeat = AM_TaxRepeatSteps.get();
  if (steps > TAX_TABLE_MAX || repeat > TAX_TABLE_MAX) return 0;
  a.place = staging;
  a.length = TAX_RECORD;
  if (a.op != 'R' && a.op != 'W') return 1;
  if (a.record > 0xFF) {
    failed();
    return 1;
  }
  WM_TaxNo.set(static_cast<u8>(a.record));
  DataOffsetGuard keep;
  if (a.op == 'R') {
    std::memset(staging, 0, TAX_RECORD);
    if (ReadTax() == 0 || SeekTaxTables() == 0) {
      failed();
      return 1;
    }
    std::memcpy(staging, WM_TaxRec.ptr(), TAX_COPY);
    ReadData(staging + TAX_STEPS_AT, static_cast<u16>(steps));
    ReadData(staging + TAX_REPEAT_AT, static_cast<u16>(repeat));
    return 1;
  }
  std::memcpy(WM_TaxRec.ptr(), staging, TAX_COPY);
  if (WriteTax() == 0 || SeekTaxTables() == 0) {
    failed();
    return 1;
  }
  WriteData(staging + TAX_STEPS_AT, static_cast<u16>(steps));
  WriteData(staging + TAX_REPEAT_AT, static_cast<u16>(repeat));
  return 1;
}

// A user report with its links: read first, for its link count sizes the record.
int user_report(FileAccess& a) {
  if (a.op == 'D') return 1;
  if (a.record == 0 || a.record > 0xFF) return nothing(a);
  WM_ReportNo.set(static_cast<u8>(a.record));
  if (ReadReport() == 0) {
    failed();
    return nothing(a);
  }
  const u32 links = WM_ReportName.ptr()[REPORT_LINKS_AT];
  if (REPORT_COPY + REPORT_LINK * links > ROOM) return 0;
  a.place = staging;
  a.length = static_cast<u16>(REPORT_COPY + REPORT_LINK * links);
  if (a.op == 'R') {
    std::memcpy(staging, WM_ReportName.ptr(), REPORT_COPY);
    for (u32 i = 1; i <= links; ++i)
      GetReportLink(0, static_cast<int>(i), staging + REPORT_COPY + REPORT_LINK * (i - 1));
  } else if (a.op == 'W') {
    std::memcpy(WM_ReportName.ptr(), staging, REPORT_COPY);
    for (u32 i = 1; i <= links; ++i)
      GetReportLink(1, static_cast<int>(i), staging + REPORT_COPY + REPORT_LINK * (i - 1));
    if (WriteReport() == 0 || WriteReportCounters() == 0) failed();
  }
  return 1;
}

// --- PLUs --------------------------------------------------------------------------------------

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

// The PLU file by number, or in code mode by the code at the start of the request's data.
int plu_record(FileAccess& a) {
  a.place = WM_PluRec.ptr();
  a.length = PLU_COPY;
  if (a.op == 'I') return 1;
  u32 n = a.record;
  if (code_mode()) {
    const u32 need = a.op == 'W' ? PLU_COPY : PLU_CODE_BYTES;
    if (a.request_length < need) {
      failed();
      return nothing(a);
    }
    const Bcd code = LoadBcd(a.op == 'W' ? WM_PluRec.ptr() : a.request);
    u8 copy[PLU_COPY];
    std::memcpy(copy, WM_PluRec.ptr(), PLU_COPY);
    n = FindPluIndex(PLU_CALLER_PC, a.op == 'R' ? 0 : a.op == 'W' ? 1 : 2, code);
    if (a.op == 'W') std::memcpy(WM_PluRec.ptr(), copy, PLU_COPY);
    if (a.op == 'D') return 1;
    if (n == 0) {
      if (a.op == 'R') {
        ErrorNumber.set(0);
        return nothing(a);  // an unknown code reads no bytes
      }
      failed();
      return 1;
    }
  } else if (a.op == 'D') {
    return 1;
  }
  WM_PluNo.set(n);
  if (a.op == 'R') {
    if (ReadPlu() == 0) failed();
    ReadPluInventory();
  } else if (WritePlu() == 0 || WritePluInventory(1) == 0) {
    failed();
  }
  return 1;
}

// File 244: a PLU by its position in the code index, with the record number of that entry
// (u16, high byte first) in front of the copy.
int plu_by_index(FileAccess& a) {
  if (!code_mode()) return 0;
  a.place = staging;
  a.length = 2 + PLU_COPY;
  const u32 n = a.record;
  if (a.op == 'R') {
    WM_PluNo.set(n);
    if (ReadPlu() == 0) {
      failed();
      return 1;
    }
    ReadPluInventory();
    const u32 record = ReadPluIndex(n);  // its code replaces the one in the copy
    WriteWord(staging, static_cast<u16>(record));
    std::memcpy(staging + 2, WM_PluRec.ptr(), PLU_COPY);
  } else if (a.op == 'W') {
    std::memcpy(WM_PluRec.ptr(), staging + 2, PLU_COPY);
    if (WritePluIndex(ReadWord(staging), n) == 0) {
      failed();
      return 1;
    }
    WM_PluNo.set(n);
    if (WritePlu() == 0 || WritePluInventory(1) == 0) failed();
  }
  return 1;
}

// --- Key layouts, endorsements, logos, key records and pictures --------------------------------

// Keyboard layout n (252), or its second key table (243): only while two or more exist.
int keyboard_piece(FileAccess& a, bool second) {
  const u32 count = AM_KeyboardCount.get(), size = AM_KeyboardSize.get();
  const u32 n = a.record;
  if (count < 2 || n < 1 || n > count || size < LEVEL_CODES) return nothing(a);
  const u64 base =
      second ? KeyboardSecondPlace(static_cast<int>(n)) : KeyboardLevelPlace(static_cast<int>(n));
  return data_piece(a, base, second ? size - LEVEL_CODES : size, a.part & PART_NUMBER, IMAGE_PIECE);
}

// After a write of the layout in use: its key codes into the key tables of AM.
void layout_in_use(const FileAccess& a, bool second) {
  if (a.record != WM_KbLayout.get() + 1u) return;
  const u64 at = second ? KeyboardSecondPlace(a.record) : KeyboardLevelPlace(a.record);
  if (at == 0 || at + LEVEL_CODES + KEY_TABLE_BYTES > DATA_MEM_SIZE) return;
  DataOffsetGuard keep;
  DataOffset = static_cast<u32>(second ? at : at + LEVEL_CODES);
  ReadData(second ? AM_KeyCodes2.ptr() : AM_KeyCodes.ptr(), KEY_TABLE_BYTES);
  AmChanged();
  POS_Update_2 = 1;
}

int touch_piece(FileAccess& a) {
  const u32 count = AM_TouchLayout.get(), size = AM_TouchLayoutSize.get();
  const u32 n = a.record;
  if (count == 0 || n == 0) return nothing(a);
  const u32 base = FileBaseOf(FILE_TOUCH_LAYOUTS);
  if (n == 1) return data_piece(a, base, TOUCH_HEADER, a.part & PART_NUMBER, IMAGE_PIECE);
  const u64 rec = TouchLayoutPlace(static_cast<int>(n - 1));
  return data_piece(a, rec, size, a.part & PART_NUMBER, IMAGE_PIECE);
}

int endorse_piece(FileAccess& a) {
  const u32 count = AM_EndorseCount.get(), size = LoadLe<u16>(AM + AM_DESC_ENDORSEMENT + 2);
  const u32 n = a.record, base = FileBaseOf(FILE_ENDORSEMENTS);
  if (count == 0 || base == 0 || n < 1 || n > count) return nothing(a);
  return data_piece(a, base + static_cast<u64>(size) * (n - 1), size, a.part & PART_NUMBER,
                    IMAGE_PIECE);
}

// Logos: the picture's bytes (width / 8 x height) by the kind its settings byte names.
int logo_piece(FileAccess& a) {
  u32 width = 0, height = 0, base = 0;
  if (a.file == PCFILE_SCREEN_PICTURE) {
    constexpr LogoDots kScreen[] = {{128, 64}, {240, 64}};  // the screen picture's kinds 1-2
    const u8 kind = AM_PictureOption.get();
    if (kind >= 1 && kind <= std::size(kScreen)) {
      width = kScreen[kind - 1].width;
      height = kScreen[kind - 1].height;
    }
    base = FileBaseOf(FILE_SCREEN_PICTURE);
  } else {
    const u8 kind = a.file == PCFILE_SECOND_LOGO ? AM_LogoSize.get() : AM_LogoOption.get();
    if (kind >= 1 && kind <= std::size(PLogoSize)) {
      width = PLogoSize[kind - 1].width;
      height = PLogoSize[kind - 1].height;
    }
    base = FileBaseOf(a.file == PCFILE_SECOND_LOGO ? FILE_LOGO_2 : FILE_LOGO_1);
  }
  if (width == 0 || a.record == 0) return nothing(a);
  return data_piece(a, base, width / 8 * height, a.record - 1u, IMAGE_PIECE);
}

// File 12: the key records, of key screen 0 (part 0 or 1) or of the key store (part 2 on).
int key_record(FileAccess& a) {
  const u32 n = a.record;
  if (n == 0) {
    if (a.op == 'W') {  // the key texts to their file
      POS_InitText(1);
      CrtClear(4);
    }
    a.length = 0;
    return 1;
  }
  if (n > KEYS_PER_SCREEN) return nothing(a);
  if (a.part <= 1)
    return ram_piece(a, Key, KEYS_PER_SCREEN * KEY_RECORD_SIZE, n - 1, KEY_RECORD_SIZE);
  const u32 screen = a.part - 2u;
  if (KeyPtr == nullptr || KEY_STORE_SCREEN * (screen + 1) > KEY_STORE_SIZE) return nothing(a);
  return ram_piece(a, KeyPtr + KEY_STORE_SCREEN * screen, KEY_STORE_SCREEN, n - 1, KEY_RECORD_SIZE);
}

u32 keys_per_screen() {
  switch (AM_TermModel.get()) {
    case 14:
    case 15:
      return 76;
    case 16:
      return 101;
    case 9:
      return 79;
    case 10:
      return 94;
    default:
      return 56;
  }
}

// Makes `screen` the key screen whose pictures are in memory (saving the loaded one first
// when it is to be written).
void load_key_screen(int screen, bool writing) {
  if (KeyBmpScreen == screen) return;
  if (writing && KeyBmpScreen >= 0) POS_InitKeyBmp(1, KeyBmpScreen);
  POS_InitKeyBmp(0, screen);
}

// Files 13 and 15: 256-byte pieces of key pictures of 8 or 16 bits a pixel.
int key_picture(FileAccess& a) {
  const u32 model = AM_TermModel.get();
  const u32 picture = (model == 9 ? 3408u : model == 16 ? 4368u : 4823u) * (a.file == 15 ? 2 : 1);
  const u32 keys = keys_per_screen();
  const u32 n = a.record;
  if (n == 0) {
    if (a.op == 'W') {
      if (KeyBmpScreen >= 0) POS_InitKeyBmp(1, KeyBmpScreen);
      POS_InitKeyBmp(0, KeyScreen);
      CrtClear(4);
    }
    a.length = 0;
    return 1;
  }
  if (n > KEY_SCREENS * keys || a.part == 0 || KeyMapPtr == nullptr) return nothing(a);
  const u32 key = (n - 1) % keys, screen = (n - 1) / keys;
  if (static_cast<u64>(key + 1) * picture > KEY_MAP_SIZE) return nothing(a);
  if (a.op == 'R' || a.op == 'I') load_key_screen(static_cast<int>(screen), a.op == 'I');
  if (a.op == 'W') {
    u8 format = AM_NumFormat.get();
    AM_NumFormat.set(static_cast<u8>(a.file == 15 ? format | NUM_FORMAT_16BIT_KEYS
                                                  : format & ~NUM_FORMAT_16BIT_KEYS));
    POS_Update_2 = 1;
  }
  return ram_piece(a, KeyMapPtr + static_cast<u64>(key) * picture, picture, a.part - 1u,
                   PICTURE_PIECE);
}

// --- The settings and text images ----------------------------------------------------------

bool palette_model(u8 model) {
  return std::find(std::begin(kPaletteModels), std::end(kPaletteModels), model) !=
         std::end(kPaletteModels);
}

// AM as received: the record files checked again, the screen colours of a new model.
void am_received(u8 old_model) {
  CheckRecordFiles();
  const u8 model = AM_TermModel.get();
  if (model != old_model && palette_model(model)) {
    POS_VgaPalette();
    CrtClear(4);
  }
  // A new PC-link port takes effect once this record has been answered.
  COMP_port = Param(P_COM_PORT);
}

int image_piece(const u8* rec, u32 received) {
  const u16 file = ReadWord(rec + 2);
  const u32 piece = rec[5];  // the low byte of the record number
  u8* image = file == PCFILE_AM ? AM : TM;
  const u32 size = file == PCFILE_AM ? AM_SIZE : TM_SIZE;
  const u32 start = IMAGE_PIECE * piece;
  if ((rec[1] != 'R' && rec[1] != 'W') || start >= size) {
    refuse();
    return 0;
  }
  const u32 length = std::min(IMAGE_PIECE, size - start);
  if (rec[1] == 'R') {
    u8 out[HEAD + IMAGE_PIECE];
    std::memcpy(out, rec, HEAD);
    std::memcpy(out + HEAD, image + start, length);
    SendDataRecord(out, static_cast<int>(HEAD + length));
    return 1;
  }
  if (received < HEAD + length) {
    answer(static_cast<u8>(ERR_INVALID_FUNCTION));
    return 0;
  }
  const u8 old_model = AM_TermModel.get();
  std::memcpy(image + start, rec + HEAD, length);
  if (file == PCFILE_AM) {
    AmChanged();
    am_received(old_model);
  }
  mark_changed();
  POS_Update_2 = 1;
  answer(SavePending() != 0 ? 0 : static_cast<u8>(ERR_LOGGING));
  return 1;
}

}  // namespace

int GetFileData(FileAccess& a) {
  a.place = nullptr;
  a.data_at = 0;
  a.length = 0;
  if (a.file != PCFILE_TAXES)
    if (const ComFile* row = FindComFile(a.file)) return record_file(a, *row);
  const bool moves = a.op == 'R' || a.op == 'W' || a.op == 'I';
  switch (a.file) {
    case PCFILE_TAXES:
      return tax_record(a);
    case PCFILE_USER_REPORTS:
      return user_report(a);
    case PCFILE_PLUS:
      return plu_record(a);
    case PCFILE_PLU_BY_INDEX:
      return plu_by_index(a);
    case PCFILE_CARD_TABLE:  // the card table keeps its records with its own module
      if (a.op == 'R' || a.op == 'W') failed();
      return 1;
    case PCFILE_SETTINGS: {
      if (!moves || a.record >= std::size(kSettings) || kSettings[a.record].length == 0) return 0;
      a.place = AM + kSettings[a.record].at;
      a.length = kSettings[a.record].length;
      return 1;
    }
    case PCFILE_TOUCH_LAYOUTS:
      return moves ? touch_piece(a) : 1;
    case PCFILE_KEYBOARD_LAYOUTS:
    case PCFILE_SECOND_KEY_TABLE:
      if (!moves) return 1;
      keyboard_piece(a, a.file == PCFILE_SECOND_KEY_TABLE);
      if (a.op == 'W') layout_in_use(a, a.file == PCFILE_SECOND_KEY_TABLE);
      return 1;
    case PCFILE_ENDORSEMENTS:
      return moves ? endorse_piece(a) : 1;
    case PCFILE_SCREEN_PICTURE:
    case PCFILE_LOGO:
    case PCFILE_SECOND_LOGO:
      return moves ? logo_piece(a) : 1;
    case PCFILE_KEY_TEXTS:
      return moves ? key_record(a) : 1;
    case PCFILE_KEY_PICTURES:
    case PCFILE_CONFIG:
      return moves ? key_picture(a) : 1;
    default:
      return 0;
  }
}

int ProcessData() {
  u8* rec = WM_ComData.ptr();
  const u32 received = std::min<u32>(WM_ComLength.get(), COMBUF_DATA_SIZE);
  if (received < HEAD) {
    refuse();
    return 0;
  }
  const u16 file = ReadWord(rec + 2);
  if (file == PCFILE_AM || file == PCFILE_TM) return image_piece(rec, received);
  FileAccess a;
  a.op = rec[1];
  a.file = file;
  a.record = ReadWord(rec + 4);
  a.part = rec[6];
  a.request = rec + HEAD;
  a.request_length = static_cast<u16>(received - HEAD);
  switch (a.op) {
    case 'R': {
      if (GetFileData(a) == 0 || a.length > ROOM) {
        refuse();
        return 0;
      }
      const u16 error = PendingError(ErrorNumber.get());
      if (error != 0) {
        answer(static_cast<u8>(error));
        return 0;
      }
      if (a.place != nullptr) {
        std::memmove(rec + HEAD, a.place, a.length);
      } else if (a.length != 0) {
        DataOffset = a.data_at;
        ReadData(rec + HEAD, a.length);
      }
      SendDataRecord(rec, static_cast<int>(HEAD + a.length));
      return 1;
    }
    case 'W': {
      a.op = 'I';
      if (GetFileData(a) == 0 || a.length > ROOM) {
        refuse();
        return 0;
      }
      // A write brings every byte of the record, else it changes nothing.
      if (PendingError(ErrorNumber.get()) == 0 && received < HEAD + a.length)
        ErrorNumber.set(ERR_INVALID_FUNCTION);
      if (PendingError(ErrorNumber.get()) == 0) {
        if (a.length != 0 && a.place != nullptr) {
          std::memmove(a.place, rec + HEAD, a.length);
          AmChanged();  // the place may lie in AM (the settings)
        } else if (a.length != 0) {
          DataOffset = a.data_at;
          WriteData(rec + HEAD, a.length);
        }
        if (a.file != PCFILE_SETTINGS) {
          a.op = 'W';
          GetFileData(a);
        } else if (a.record == 0) {
          CheckRecordFiles();
        } else if (a.record == 1) {
          COMP_port = Param(P_COM_PORT);  // the new PC-link port after this answer
        }
        mark_changed();
        if (a.file == PCFILE_SETTINGS) POS_Update_2 = 1;
        SavePending();  // a failure leaves error 34 for the answer
      }
      answer(static_cast<u8>(PendingError(ErrorNumber.get()) & 0xFF));
      return 1;
    }
    case 'D':
      if (GetFileData(a) == 0) {
        refuse();
        return 0;
      }
      mark_changed();
      SavePending();
      answer(static_cast<u8>(PendingError(ErrorNumber.get()) & 0xFF));
      return 1;
    default:
      refuse();
      return 0;
  }
}
