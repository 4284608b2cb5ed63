// The PC-link record dispatcher (see comdispatch.h): the login gate, the commands, the
// clock, the data-memory block, the remote keyboard and the transfers of the files record by
// record.
#include "app/comm/comdispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comfile.h"
#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/pcfiles.h"
#include "app/core/wm.h"
#include "app/devices/liquor.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keywork.h"
#include "app/engine/locks.h"
#include "app/engine/salecheck.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/guest/bbuffer.h"
#include "app/handheld/handheld.h"
#include "app/output/crt.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"

const u16 DownloadList[] = {8,    9,    10,   11,   12,   14,   15,   16,   17,    18,
                            19,   20,   249,  250,  251,  252,  253,  260,  280,   300,
                            500,  600,  700,  800,  900,  1000, 1100, 1200, 1300,  1400,
                            1500, 1600, 1700, 1900, 2000, 3000, 4000, 5000, 10000, 0};

const u8 LOCKCODE[7] = {LOCK_L, LOCK_R, LOCK_X, LOCK_Z, LOCK_M, LOCK_P, LOCK_L};

namespace {

constexpr u8 STATUS_OK = 0, STATUS_BAD = 6;
constexpr int DIR_WRITE = 0, DIR_READ = 1;
constexpr u16 SETTLE_MS = 500;
constexpr u16 RESTART_AFTER_MS = 1000;
constexpr int RESTART_EXIT_CODE = 88;
constexpr int MAX_REMOTE_KEYS = 512;
constexpr u32 DOWNLOAD_ALL = 9999, DOWNLOAD_ONE = 9000;
constexpr u32 LAST_RECORD = 65535;
// The header of a data-memory block record: letter, direction, u32 offset, u16 length.
constexpr u32 BLOCK_HEADER = 8;
constexpr u32 BLOCK_DATA_MAX = COMBUF_DATA_SIZE - BLOCK_HEADER;  // 536
constexpr int HELLO_SIZE = 128;
constexpr int HELLO_RELEASE = 48, HELLO_VERSION = 80, HELLO_SIZE_TEXT = 96;
constexpr int HELLO_TEXT = 16;

void answer(u8 status) {
  const u8 a[2] = {ACK, status};
  SendDataRecord(a, 2);
}
void answer_byte(u8 b) {
  SendDataRecord(&b, 1);
}

// The status of the answer to a record that changed stored data: what the record changed is
// saved first (with AM when `with_am`), so that the PC's "done" survives a power cut; a save
// that failed answers error 34 where the record itself went well.
u8 saved_status(u8 status, bool with_am = false) {
  return SavePending(with_am) == 0 && status == STATUS_OK ? static_cast<u8>(ERR_LOGGING) : status;
}

// The screen's code for the PC: 1 for 1024 x 768, 2 for another width of 1024, else 0.
u8 screen_code() {
  if (VGA.width != 1024) return 0;
  return VGA.height == 768 ? 1 : 2;
}

// The answer to "CV" and "CC": two letters, the data memory's size (high byte first), "K",
// 10 and the screen code.
void size_answer(u8 a, u8 b) {
  u8 out[9] = {a, b, 0, 0, 0, 0, 'K', 10, screen_code()};
  WriteDWord(out + 2, DATA_MEM_SIZE);
  SendDataRecord(out, sizeof out);
}

// The record's fields are read from behind its type letter.
void read_from_start() {
  WM_ComLength.set(1);
}

u32 number_field() {
  u32 value = 0;
  RW_DWordComBuf(DIR_READ, value, 1);
  return value;
}

// The status of a record that a file codec did not store.
u8 not_stored() {
  return PendingError(ErrorNumber.get()) == ERR_PLU_FULL ? ERR_PLU_FULL : STATUS_BAD;
}

// Before a command that sets devices up again, the answer has time to leave: for a request
// of another register until the network's slot is free, else 500 ms.
void settle() {
  if (WM_LoopFlag.get() != 0)
    WaitNetReleased();
  else
    Delay(SETTLE_MS);
}

int clear_memories() {
  if (CIS_LastDate(1) != 0) {
    ErrorNumber.set(ERR_TRANS_PENDING);
    answer_byte(NAK);
    return 0;
  }
  const u8 peer = WM_LoopFlag.get();
  ClearWorkMemory();
  WM_LoopFlag.set(peer);
  WM_LoggedIn.set(1);
  InitCounters();
  DataMemory(0);
  WM_CommandMark.set(255);
  if (POS_Update == 0) POS_Update = 1;
  SavePending();  // the cleared data memory is on the card before the answer
  size_answer('P', 'C');
  SD_EJournal(8, 0, 0);
  return 1;
}

void release_answer() {
  u8 out[HELLO_SIZE] = {'C', 'H'};
  WriteDWord(out + 2, DATA_MEM_SIZE);
  char* text = reinterpret_cast<char*>(out);
  StrnCopy(text + HELLO_RELEASE, Release, HELLO_TEXT);  // blank-padded, a 0 after it
  const char* version = InternalPrintVersion();
  std::strncpy(text + HELLO_VERSION, version != nullptr ? version : "", HELLO_TEXT - 1);
  WordToAsci(text + HELLO_SIZE_TEXT, HELLO_SIZE);
  SendDataRecord(out, HELLO_SIZE);
}

// "CP": the size of the PLU code index ("CPR"), or a job on it.
int plu_index_command(u8 argument) {
  if (argument == 'R') {
    u8 out[6] = {'C', 'P'};
    WriteDWord(out + 2, CheckPluIndex(2));
    SendDataRecord(out, sizeof out);
    return 1;
  }
  WM_SyncTimer.set(TimerRead());
  int job;
  switch (argument) {
    case 'C':
      job = 253;
      break;
    case 'I':
      job = 254;
      break;
    case 'X':
      job = 255;
      break;
    case 'D':
      job = 102;
      break;
    case 'M':
      job = 101;
      break;
    case 'B':
      job = 100;
      break;
    default:
      job = argument;
      break;
  }
  const int done = UpdatePluIndex(PLU_CALLER_PC, 0, job);
  if (POS_Update == 0) POS_Update = 1;
  answer(saved_status(STATUS_OK));
  return done;
}

// "R" with the busy window (option 484): input that arrives while it shows is refused.
int report_request(bool& window_error) {
  if (!Option(OPT_REPORT_BUSY)) {
    ProcessReport();
    return 1;
  }
  WM_WarningKeyFlag.set(WM_EntryLen.get() != 0 || WM_MultiplyCount.get() != 0 ? 1 : 0);
  WM_Warning.set(1);
  ProcessReport();
  WM_Warning.set(3);
  const u8 arrived = WM_WarningKeyFlag.get();
  if (arrived == 1) ErrorNumber.set(ERR_INVALID_ENTRY);
  if (arrived == 2 || arrived == 3) ErrorNumber.set(ERR_SCANNING);
  window_error = arrived != 0;
  return 1;
}

// The answer status of the remote keyboard: the error number modulo 100, bit 7 for numbers
// above 1000. A list that ran no code is OK, unless an error pending before it stopped it: the
// PC is told that its keys did not run.
u8 error_status(u16 error) {
  return static_cast<u8>(error % 100 | (error > 1000 ? 0x80 : 0));
}
u8 keys_status(int executed, u16 before) {
  if (executed == 0) return error_status(before);
  return error_status(PendingError(ErrorNumber.get()));
}

// The next key code of a remote-keyboard record; 0 for an empty or invalid field.
u16 key_field() {
  Bcd value;
  if (R_BcdComBuf(0, value, 1) == 0 || (value.b[0] & BCD_SIGN) != 0) return 0;
  const u32 code = BcdDWord(value);
  return code <= 0xFFFF ? static_cast<u16>(code) : 0;
}

// A paper problem of the last key becomes its error.
void paper_error() {
  const u16 problem = WM_PaperProblem.get();
  if ((problem & 0x20) != 0)
    ErrorNumber.set(ERR_RECEIPT_PAPER);
  else if ((problem & 0x10) != 0)
    ErrorNumber.set(ERR_JOURNAL_PAPER);
  else if ((problem & 0x40) != 0)
    ErrorNumber.set(ERR_SLIP_PAPER);
  else if ((problem & 0x8000) != 0)
    ErrorNumber.set(ERR_LOGGING);
}

// File 5: the key codes of the record, executed like keys of the keyboard.
u8 remote_keyboard(int quiet) {
  // While a handheld's order is in work (this record served by a wait inside its turn) the
  // keys would land on its table, while a dispenser's report block is received they would run
  // inside its ticket, and while another key's work is under way (this record served by one
  // of its waits: a question, a printer or device wait, a network wait, a long run) they
  // would run inside that work (a sale booked before the work goes on over it): they are
  // refused as "busy", the state in work is left alone, and the same record is accepted once
  // the register is back in its main loop. A programming job of the card or the stick
  // (quiet) feeds the key records of its own file inside the key that started it.
  const bool inside_key = quiet == 0 && KeyWorkUnderWay();
  if (HH_InTurn() || LiquorReportInWork() || inside_key) return error_status(ERR_SYSTEM_BUSY);
  const u16 before = PendingError(ErrorNumber.get());
  int executed = 0;
  for (int i = 0; i < MAX_REMOTE_KEYS; ++i) {
    if (PendingError(ErrorNumber.get()) != 0) break;
    const u16 code = key_field();
    if (code == 0) break;
    ++executed;
    if (code == REMOTE_RESTART) {
      if (quiet == 0) answer(saved_status(keys_status(executed, before)));
      Delay(RESTART_AFTER_MS);
      HW_Exit(RESTART_EXIT_CODE);
    }
    if (code >= REMOTE_CLERK_LOCK_BASE && code <= REMOTE_LOCK_LAST) {
      if (WM_TransState.get() != 0 || WM_BalState.get() != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
      } else if (code < REMOTE_MODE_LOCK_BASE) {
        // The clerk lock's positions: 230 no key, 231-249 clerks 1-19. Like the mode lock,
        // the lock stays where the code turned it.
        TurnClerkLock(static_cast<u8>(code - REMOTE_CLERK_LOCK_BASE));
      } else {
        ChooseMode(LOCKCODE[code - REMOTE_MODE_LOCK_BASE]);
      }
    } else {
      // Each key is operator input: the idle wait (handhelds taking the register over, the
      // idle jobs) starts again, as it does for a key of the keyboard.
      WM_InputMode.set(0);
      KeyCode.set(code);
      ProcessKey();
    }
    if (PendingError(ErrorNumber.get()) == 0) paper_error();
  }
  return keys_status(executed, before);
}

bool balance_backup_file(u32 file) {
  return file >= PCFILE_BACKUP_SHORT_FIRST && file <= PCFILE_BACKUP_FULL_LAST;
}

// Sends the records first..last of one file; false when a record could not be delivered
// (error 41, shown). `unknown` is set when the codec does not know the file, when the module
// that keeps the file is not built (its first record could not be read for that), or when a
// record was too long to send whole (it is left out, the file goes on).
bool download_file(u32 file, u32 first, u32 last, bool& unknown) {
  for (u32 n = first; n <= last; ++n) {
    WM_ComLength.set(0);
    ServiceNotBuilt = false;
    bool more;
    if (balance_backup_file(file)) {
      more = GetBalanceBackup(DIR_WRITE, static_cast<int>(file), static_cast<int>(n));
    } else {
      if (file != PCFILE_PLUS) CopyDWordComBuf(file);
      if (!ComFileNumbersItself(file)) CopyDWordComBuf(n);
      const int found = GetFileRecord(DIR_WRITE, static_cast<int>(file), static_cast<int>(n));
      if (found == FILE_UNKNOWN || found == FILE_RECORD_TOO_LONG) unknown = true;
      more = found == FILE_RECORD_DONE || found == FILE_RECORD_TOO_LONG;
      if (found == FILE_RECORD_DONE) SendReportData();
    }
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) {
      DisplayMessage(ERR_COMM_TIMEOUT, 0);
      return false;
    }
    if (!more && n == first && ServiceNotBuilt) unknown = true;
    if (!more) break;
  }
  if (Option(OPT_BLOCK_MODE)) {
    WM_ComLength.set(0);  // an empty record sends the last block
    SendReportData();
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) {
      DisplayMessage(ERR_COMM_TIMEOUT, 0);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// The login of each network channel: its login count when it was last left, when that was,
// and (the UDP record service) the address that holds it.
struct ChannelState {
  u8 login = 0;
  std::uint64_t left_ms = 0;
  u32 peer = 0;
};
ChannelState channel_state[LOGIN_CHANNEL_UDP + 1];

}  // namespace

ChannelLogin::ChannelLogin(int channel, u32 peer)
    : channel_(std::clamp(channel, 0, LOGIN_CHANNEL_UDP)),
      peer_(peer),
      port_login_(WM_LoggedIn.get()) {
  const ChannelState& c = channel_state[channel_];
  u8 login = 0;
  if (c.login != 0 && c.peer == peer_) {
    const std::uint64_t seconds = (ClockTickMs() - c.left_ms) / 1000 + c.login;
    login = seconds >= LOGIN_SECONDS ? 0 : static_cast<u8>(seconds);
  }
  WM_LoggedIn.set(login);
}

ChannelLogin::~ChannelLogin() {
  ChannelState& c = channel_state[channel_];
  // Another address's records leave the login of the one that holds it as it is.
  if (WM_LoggedIn.get() != 0 || c.peer == peer_) c = {WM_LoggedIn.get(), ClockTickMs(), peer_};
  WM_LoggedIn.set(port_login_);
}

int ProcessRecord() {
  DataOffsetGuard keep_offset;
  const u8 type = WM_ComData[0];
  if (AM_SysPassword.get() != 0 && WM_LoggedIn.get() == 0 && type != 'L') {
    answer(static_cast<u8>(ERR_LOGIN));
    return 0;
  }
  if (type != 'L') WM_LoggedIn.set(1);
  StoreCommand();
  WM_InputMode.set(0);
  const u16 crt = WM_CrtMode.get();
  if (crt == 2 || crt == 6) CrtCheck(0);
  const u32 plu = WM_PluNo.get();
  const u16 error = PendingError(ErrorNumber.get());
  ErrorNumber.set(0);
  if (Option(OPT_BLOCK_MODE)) RW_BlockBuf(0, nullptr);

  int result = 0;
  bool window_error = false;
  switch (type) {
    case 'C':
      result = ProcessCommand();
      break;
    case 'D':
      result = ProcessDownLoad();
      break;
    case 'U':
      result = ProcessUpLoad(0);
      break;
    case 'P':
      result = ProcessData();
      break;
    case 'R':
      result = report_request(window_error);
      break;
    case 'T':
      result = NewTimeDate(2);
      answer(static_cast<u8>(ErrorNumber.get() & 0xFF));
      break;
    case 'B':
      result = ProcessBackup();
      break;
    case 'L':
      ProcessLogin();
      result = 1;
      break;
    default:  // "M" and unknown types: no answer
      break;
  }

  // Errors of the record went to the PC in its answer; the register shows what it showed
  // before, except a pending transaction after a memory clear and the busy window's error.
  const u16 now = PendingError(ErrorNumber.get());
  const bool keep =
      error == 0 && ((type == 'C' && now == ERR_TRANS_PENDING) || (type == 'R' && window_error));
  if (!keep) ErrorNumber.set(error);
  if (WM_PluNo.get() != plu) {
    WM_PluNo.set(plu);
    ReadPlu();
  }
  if (WM_Warning.get() == 2 && !Option(OPT_MESSAGE_WINDOW)) WM_Warning.set(1);
  return result;
}

int AnswerQuery() {
  const u8* rec = WM_ComData.ptr();
  const u16 length = WM_ComLength.get();
  if (length < 2 || (AM_SysPassword.get() != 0 && WM_LoggedIn.get() == 0)) return 0;
  const bool query = (rec[0] == 'C' && (rec[1] == 'V' || rec[1] == 'H')) ||
                     (rec[0] == 'C' && rec[1] == 'P' && length >= 3 && rec[2] == 'R') ||
                     (rec[0] == 'B' && rec[1] == 'R');
  if (!query) return 0;
  DataOffsetGuard keep_offset;
  const u16 error = ErrorNumber.get();
  if (rec[0] == 'B')
    ProcessBackup();
  else
    ProcessCommand();
  ErrorNumber.set(error);
  return 1;
}

int ProcessCommand() {
  const u8 code = WM_ComData[1];
  const u8 argument = WM_ComData[2];
  switch (code) {
    case 'C':
      return clear_memories();
    case 'V':
      size_answer('C', 'V');
      return 1;
    case 'H':
      release_answer();
      return 1;
    case 'P':
      return plu_index_command(argument);
    case 'K':
      answer(STATUS_OK);
      if (argument == 'B') {
        WM_Warning.set(1);
      } else if (argument == 'R') {
        const u8 w = WM_Warning.get();
        if (w == 1 || w == 2) WM_Warning.set(3);
      }
      return 1;
    case 'F':
      answer(STATUS_OK);
      settle();
      InitProgram(1);
      return 1;
    case 'I':
      answer(STATUS_OK);
      settle();
      InitProgram(0);
      InitLogo(0);
      InitLogo(1);
      return 1;
    case 'L':
      answer(STATUS_OK);
      settle();
      InitLogo(argument == '1' ? 1 : 0);
      return 1;
    default:
      answer_byte(EOT);
      return 0;
  }
}

int ProcessBackup() {
  u8* rec = WM_ComData.ptr();
  const bool read = rec[1] == 'R';
  const u32 offset = ReadDWord(rec + 2);
  const u32 length = ReadWord(rec + 6);
  // The block lies inside the data memory and the record; a write brings all its bytes.
  const bool inside =
      length <= BLOCK_DATA_MAX && offset <= DATA_MEM_SIZE && length <= DATA_MEM_SIZE - offset;
  if (!inside || (!read && WM_ComLength.get() < BLOCK_HEADER + length)) {
    answer(STATUS_BAD);
    return 0;
  }
  DataOffset = offset;
  if (read) {
    ReadData(rec + BLOCK_HEADER, static_cast<u16>(length));
    SendDataRecord(rec, static_cast<int>(BLOCK_HEADER + length));
    return 1;
  }
  WriteData(rec + BLOCK_HEADER, static_cast<u16>(length));
  if (POS_Update == 0) POS_Update = 1;
  answer(saved_status(STATUS_OK));
  return 1;
}

int ProcessUpLoad(int quiet) {
  // A file record longer than the PC link's records was cut somewhere: nothing is stored.
  const bool too_long = WM_ComLength.get() > PC_RECORD_MAX;
  read_from_start();
  const u32 file = number_field();
  u32 record = 0;
  u8 status;
  if (file == PCFILE_REMOTE_KEYBOARD) {
    status = remote_keyboard(quiet);
  } else if (file >= 1 && file <= 4) {
    // A record whose PLU or guest check does not exist (2) was not stored either.
    status = UpdateReport(static_cast<int>(file)) == 1 ? STATUS_OK : not_stored();
  } else if (too_long) {
    status = STATUS_BAD;
  } else {
    if (file < PCFILE_PLUS) record = number_field();
    ComRefusedClear();
    const int stored =
        balance_backup_file(file)
            ? (GetBalanceBackup(DIR_READ, static_cast<int>(file), static_cast<int>(record)) ? 1 : 0)
            : GetFileRecord(DIR_READ, static_cast<int>(file), static_cast<int>(record));
    // A record stored with a field refused (its value kept) tells the PC so.
    status = stored != 1 ? not_stored() : ComRefused() != 0 ? STATUS_BAD : STATUS_OK;
    if (POS_Update == 0) POS_Update = 1;
  }
  if (file >= PCFILE_CAPTIONS && file <= PCFILE_MESSAGES) POS_Update_2 = 1;
  const bool with_am = file <= PCFILE_BACKUP_FULL_LAST || file == PCFILE_CARD_TABLE ||
                       file == PCFILE_KEYBOARD_LAYOUTS;
  if (quiet == 0)
    answer(saved_status(status, with_am));
  else if (with_am)
    POS_Application(2);
  if (file == PCFILE_KEY_TEXTS && record == 0) {
    POS_InitText(1);
    CrtClear(4);
  }
  return status == STATUS_OK ? 1 : 0;
}

int ProcessDownLoad() {
  read_from_start();
  const u32 asked = number_field();
  u16 single[1];
  const u16* files = DownloadList;
  std::size_t count = sizeof DownloadList / sizeof DownloadList[0] - 1;
  u32 first = 1, last = LAST_RECORD;
  if (asked != DOWNLOAD_ALL) {
    const u32 file = asked >= DOWNLOAD_ONE && asked < DOWNLOAD_ALL ? asked - DOWNLOAD_ONE : asked;
    single[0] = file <= 0xFFFF ? static_cast<u16>(file) : 0;
    files = single;
    count = 1;
    if (file == PCFILE_PLUS && AM_PluCodeLen.get() != 0) {
      Bcd code;
      first = R_BcdComBuf(0, code, 1) != 0 ? FindPluIndex(PLU_CALLER_PC, 0, code) : 0;
      last = R_BcdComBuf(0, code, 1) != 0 ? FindPluIndex(PLU_CALLER_PC, 0, code) : 0;
    } else {
      first = number_field();
      last = number_field();
    }
    if (first == 0) {
      first = 1;
      last = LAST_RECORD;
    } else if (last == 0) {
      last = first;
    }
  }
  DisplayMessage(0, PROMPT_DOWNLOADING);
  bool unknown = false;
  for (std::size_t i = 0; i < count; ++i)
    if (!download_file(files[i], first, last, unknown)) return 0;
  answer(unknown ? STATUS_BAD : STATUS_OK);
  DisplayMessage(0, PROMPT_FINISHED);
  return 1;
}
