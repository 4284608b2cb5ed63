// Device layer of the register (see jh_pos.h): key queue, serial ports with their transmit
// rings and state machine, network rings with the network print coding, printers, drawers,
// displays, sound, clock, iButton and the millisecond timer.
//
// Wire formats: the network print coding (blank runs as 0x20 and a count 1-255, bytes of
// 0xFA or more doubled) and the internal printer's logo jobs (28, '&', logo, row width in
// bytes, row as u16 little-endian, the row's bytes) must not change.
#include "app/core/jh_pos.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/errors.h"
#include "app/core/exdisp.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/picture.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/output/screen.h"
#include "app/output/touch.h"
#include "common/board_time.h"

u16 KeyBuffer[KEY_BUFFER_SIZE] = {};
u8 KeyWrite = 0;
u8 KeyRead = 0;
u8 Key[KEY_SCREEN0_RECORDS * KEY_RECORD_SIZE] = {};

u8 TxBuffer[LOCAL_RINGS][TX_RING_SIZE];
u16 TxWrite[LOCAL_RINGS] = {};
u16 TxRead[LOCAL_RINGS] = {};
u16 TxTimer[SERIAL_PORTS] = {};
u8 PortStatus[SERIAL_PORTS] = {};
u8 TxBufUSB[TX_RING_SIZE];
u16 TxWriteUSB = 0;

u32 WriteNetPBuf = 0, ReadNetPBuf = 0, WriteNetDBuf = 0, ReadNetDBuf = 0;
u8 NetSpaceCount = 0;
u8 PowerfailFlag = 0;
u8 KeyTone = 0;

namespace {

constexpr u16 NET_BLANK_RUN_MAX = 255;

// The transmit ring's line for a port 1-6, or -1.
int ring_line(int port) {
  return port >= 1 && port <= SERIAL_PORTS ? port - 1 : -1;
}

u16 next_tx(u16 i) {
  return static_cast<u16>((i + 1) % TX_RING_SIZE);
}

// Stores a byte in the transmit ring of line 0-5; false when the ring is full.
bool store_tx(int line, u8 byte) {
  if (line >= LOCAL_RINGS) return JCT_TxPut(line + 1, byte) != 0;
  u16 next = next_tx(TxWrite[line]);
  if (next == TxRead[line]) return false;
  TxBuffer[line][TxWrite[line]] = byte;
  TxWrite[line] = next;
  return true;
}

void tx_step(int line, u8& ps);

// The controller thread sends nothing on port 5 or 6 while the port waits for its line.
void hold_board_port(int line) {
  if (line >= LOCAL_RINGS) JCT_TxHold(line + 1, (PortStatus[line] & PS_WAITING) != 0);
}

u8 kept_bits(u8 status) {
  return status & (PS_NO_HANDSHAKE | PS_EXTRA);
}

// A network ring in BufPtr: its place, size and indices, and whether its writer has given
// up waiting (cleared once the ring has room again).
struct NetRing {
  u32 offset, size;
  u32& write;
  u32& read;
  bool failed;
};
NetRing net_print{0, NET_PRINT_RING_SIZE, WriteNetPBuf, ReadNetPBuf, false};
NetRing net_data{NET_DATA_RING_OFFSET, NET_DATA_RING_SIZE, WriteNetDBuf, ReadNetDBuf, false};

int write_net_ring(NetRing& ring, u8 byte) {
  if (BufPtr == nullptr) return 0;
  u32 next = (ring.write + 1) % ring.size;
  if (next == ring.read && !ring.failed) {
    // Bounded: nothing may drain the ring (no network, no peer).
    u16 start = TimerRead();
    while (next == ring.read && TimerCheck(start) <= NET_RING_WAIT_MS) CheckNetwork();
    if (next == ring.read) {
      ring.failed = true;
      ErrorNumber.set(ERR_NETWORK);
    }
  }
  if (next == ring.read) return 0;
  ring.failed = false;
  BufPtr[ring.offset + ring.write % ring.size] = byte;
  ring.write = next;
  return 1;
}

u16 read_net_ring(NetRing& ring) {
  if (BufPtr == nullptr || ring.read == ring.write) return NO_DATA;
  u8 byte = BufPtr[ring.offset + ring.read % ring.size];
  ring.read = (ring.read + 1) % ring.size;
  return byte;
}

// One byte to a printer of another register, coded for the network print ring.
void net_print_byte(u8 byte) {
  if (byte == 0x20) {
    if (NetSpaceCount == NET_BLANK_RUN_MAX) {
      WriteNetPBuffer(0x20);
      WriteNetPBuffer(static_cast<u8>(NET_BLANK_RUN_MAX));
      NetSpaceCount = 1;
    } else {
      ++NetSpaceCount;
    }
    return;
  }
  if (NetSpaceCount > 0) {
    WriteNetPBuffer(0x20);
    WriteNetPBuffer(NetSpaceCount);
    NetSpaceCount = 0;
  }
  WriteNetPBuffer(byte);
  if (byte >= 0xFA) WriteNetPBuffer(byte);
}

void key_tone() {
  if (Option(OPT_KEY_TONE)) Buzzer(50);
}

// Gives the processor away for a millisecond inside a wait of the real clock (the manual
// clock moves by itself).
void wait_pause() {
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// --- Keys ---------------------------------------------------------------------------------

int StoreKey(u16 code) {
  u8 next = static_cast<u8>((KeyWrite + 1) % KEY_BUFFER_SIZE);
  if (next == KeyRead || KeyWrite >= KEY_BUFFER_SIZE) return 0;
  KeyBuffer[KeyWrite] = code;
  KeyWrite = next;
  NoteActivity();
  return 1;
}

u16 KbHit() {
  if (int r = POS_Input(); r != 0) StoreKey(static_cast<u16>(r - 1));
  u8 b = Param(P_SERIAL_KEYBOARD);
  if (b >= 1 && b <= 10 && AM_TouchLayout.get() != 0) {
    u16 c = Read232(b, 0);
    if (c != NO_DATA) {
      StoreKey(static_cast<u16>(c + 255));
      key_tone();
    }
  } else if (b > 10) {
    u16 c = Read232(b % 10, 0);
    if (c != NO_DATA) {
      StoreKey(static_cast<u16>(c + 768));
      key_tone();
    }
  }
  return KeyWrite != KeyRead ? 1 : 0;
}

u16 Getch() {
  while (KbHit() == 0) {
    CheckBackGround();
    // A wait for a key may never end on its own: a stop of the register ends it.
    CheckStopRequest();
    if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  u16 key = KeyBuffer[KeyRead % KEY_BUFFER_SIZE];
  KeyRead = static_cast<u8>((KeyRead + 1) % KEY_BUFFER_SIZE);
  return key;
}

u8 ReadCentralLock() {
  u8 lock = static_cast<u8>(CurrentLock & 0xFF);
  if (Option(OPT_SWAP_R_X)) {
    if (lock == LOCK_R)
      lock = LOCK_X;
    else if (lock == LOCK_X)
      lock = LOCK_R;
  }
  return lock;
}

u8 ClerkLockPosition = 0;

u8 ReadClerkLock() {
  return ClerkLockPosition;
}

void ReleaseKey() {}

// Keys above 128 are entry keys (2); otherwise a key whose code is 10 is one too, and
// every other key is classed by its attribute byte.
int CheckProgKey(int key) {
  if (key > 128) return 2;
  if (key < 0) return 0;
  u16 code = key < 128 ? AM_KeyCodes.get(static_cast<std::size_t>(key)) : AM_KeyCodes2.get(0);
  u8 value = code == 10 ? 10
                        : (key < 128 ? AM_KeyAttrs.get(static_cast<std::size_t>(key))
                                     : AM_KeyAttrs2.get(0));
  switch (value) {
    case 8:
    case 9:
    case 13:
    case 14:
    case 19:
      return 1;
    case 1:
    case 2:
    case 6:
    case 7:
    case 10:
    case 15:
    case 16:
    case 17:
    case 21:
    case 22:
    case 26:
    case 27:
    case 29:
      return 2;
    default:
      return value >= '0' && value <= '9' ? 2 : 0;
  }
}

u8* KeyRecordPtr(int screen, int key) {
  if (screen == 0) {
    if (key < 1 || key > static_cast<int>(KEY_SCREEN0_RECORDS)) return nullptr;
    return Key + KEY_RECORD_SIZE * static_cast<u32>(key - 1);
  }
  if (screen < 1 || screen >= static_cast<int>(KEY_SCREENS) || key < 1 ||
      key > static_cast<int>(KEYS_PER_SCREEN) || KeyPtr == nullptr)
    return nullptr;
  return KeyPtr + KEY_RECORD_SIZE *
                      (KEYS_PER_SCREEN * static_cast<u32>(screen - 1) + static_cast<u32>(key - 1));
}

void DrawKey(int n, int state) {
  DrawKey1(n, state);
}

int KeyGroup_Type(const u8*) {
  return 0;
}

int KeyGroup_Pos(const u8*) {
  return 0;
}

// --- Serial ports -------------------------------------------------------------------------

int PortInstalled(int port) {
  if (port == USB_DEVICE_PORT) return HW_PortInstalled(USB_DEVICE_LINE);
  int line = ring_line(port);
  return line < 0 ? 0 : HW_PortInstalled(line);
}

int InitSerialPort(int port, int code, int handshake) {
  if (port == USB_DEVICE_PORT) {
    HW_Init232(USB_DEVICE_LINE, 0, 0);
    TxWriteUSB = 0;
    return 1;
  }
  int line = ring_line(port);
  if (line < 0) return 0;
  u8 status = PortStatus[line];
  if (code >= 120) {
    status |= PS_EXTRA;
    code -= 120;
  } else {
    status &= static_cast<u8>(~PS_EXTRA);
  }
  HW_Init232(line, code, handshake);
  if (handshake == 0)
    status |= PS_NO_HANDSHAKE;
  else
    status &= static_cast<u8>(~PS_NO_HANDSHAKE);
  PortStatus[line] = status;
  return 1;
}

u16 Check232(int port, u16 wait) {
  if (port == USB_DEVICE_PORT) return HW_Check232(USB_DEVICE_LINE, wait);
  int line = ring_line(port);
  return line < 0 ? NO_DATA : HW_Check232(line, wait);
}

u16 Read232(int port, u16 wait) {
  if (port == USB_DEVICE_PORT) {
    HW_Check_GS0();
    return HW_Read232(USB_DEVICE_LINE, wait);
  }
  int line = ring_line(port);
  return line < 0 ? NO_DATA : HW_Read232(line, wait);
}

u16 BoundedRead::Next(u16 wait) {
  if (left_ == 0) return NO_DATA;
  --left_;
  return Read232(port_, wait);
}

void DrainPort(int port, u16 wait, u32 budget) {
  BoundedRead line(port, budget);
  while (line.Next(wait) != NO_DATA) {
  }
}

u32 TxPending(int port) {
  int line = ring_line(port);
  if (line < 0) return 0;
  if (line >= LOCAL_RINGS) return JCT_TxCount(port);
  return (TxWrite[line] + TX_RING_SIZE - TxRead[line]) % TX_RING_SIZE;
}

void Send232(int port, u8 byte) {
  if (!PortInstalled(port)) return;
  if (port == USB_DEVICE_PORT) {
    if (TxWriteUSB >= TX_RING_SIZE) COM_USB_SendBlock();  // never past the buffer
    TxBufUSB[TxWriteUSB++] = byte;
    return;
  }
  int line = ring_line(port);
  if (line < 0) return;
  if (!store_tx(line, byte)) {
    // The ring is full: run the line until a byte has gone out. A failed port drops the
    // byte; so does a ring that has not moved for TX_FAIL_MS (nothing drains it).
    u32 seen = TxPending(port);
    u16 since = TimerRead();
    for (;;) {
      CheckTxBuffers(line);
      if ((PortStatus[line] & 0x04) != 0) return;
      if (store_tx(line, byte)) break;
      u32 pending = TxPending(port);
      if (pending != seen) {
        seen = pending;
        since = TimerRead();
      } else if (TimerCheck(since) > TX_FAIL_MS) {
        PortStatus[line] = kept_bits(PortStatus[line]) | PS_FAILED;
        hold_board_port(line);
        return;
      }
      wait_pause();
    }
  }
  PortStatus[line] |= PS_STARTED;
  CheckTxBuffers(line);
}

void COM_USB_SendBlock() {
  if (TxWriteUSB > 0) HW_SendBlock(USB_DEVICE_LINE, TxBufUSB, TxWriteUSB);
  TxWriteUSB = 0;
}

void CheckTxBuffers(int line) {
  if (line < 0 || line >= SERIAL_PORTS) return;
  tx_step(line, PortStatus[line]);
  hold_board_port(line);
}

namespace {

// One step of the transmit state machine of line 0-5, whose status byte is `ps`.
void tx_step(int line, u8& ps) {
  u8 status = ps;
  u8 keep = kept_bits(status);
  switch (status & 0x0B) {
    case 1:  // started (also a failed port, 5)
      TxTimer[line] = TimerRead();
      [[fallthrough]];
    case 3: {  // sending
      bool handshake = (status & PS_NO_HANDSHAKE) == 0;
      if (handshake && (HW_OnLine(line) == 0 || HW_TxFree(line) == 0)) {
        ps = status | PS_WAITING;
        break;
      }
      if (TxPending(line + 1) == 0) {
        ps = keep;
        break;
      }
      // Ports 5 and 6 are sent by the controller thread.
      if (line < LOCAL_RINGS) {
        if (HW_Send232(line, TxBuffer[line][TxRead[line]]) == 0) {
          // The line did not take the byte: it stays in the ring and the line waits (a
          // failed port stays failed until a byte goes out).
          u8 state = (status & 0x04) != 0 ? PS_FAILED : PS_SENDING;
          ps = keep | state | PS_WAITING;
          break;
        }
        TxRead[line] = next_tx(TxRead[line]);
        // A byte goes out each pass: while more wait, the loop must not pause between them.
        if (TxPending(line + 1) != 0) NoteActivity();
      }
      ps = keep | PS_SENDING;
      TxTimer[line] = TimerRead();
      break;
    }
    case 9:
    case 11:  // waiting for the line
      if (HW_OnLine(line) != 0)
        ps = status & static_cast<u8>(~PS_WAITING);
      else if (TimerCheck(TxTimer[line]) > TX_FAIL_MS)
        ps = keep | PS_FAILED;
      break;
    default:
      break;
  }
}

}  // namespace

void CheckSpooler() {
  NetwActive = 0;
  for (int line = 0; line < SERIAL_PORTS; ++line) CheckTxBuffers(line);
}

int CheckOnLine(int port) {
  if (port == USB_DEVICE_PORT) return HW_OnLine(USB_DEVICE_LINE);
  CheckSpooler();
  int line = ring_line(port);
  if (line < 0) return 0;
  if (HW_OnLine(line) != 0) {
    PortStatus[line] &= static_cast<u8>(~(0x04 | PS_WAITING));
    hold_board_port(line);
    return 1;
  }
  return (PortStatus[line] & 0x07) == PS_SENDING ? 1 : 0;
}

void ResetTxdBuf(int port) {
  int line = ring_line(port);
  if (line < 0) return;
  if (line < LOCAL_RINGS) {
    TxRead[line] = 0;
    TxWrite[line] = 0;
  } else {
    JCT_TxReset(port);
  }
  PortStatus[line] = kept_bits(PortStatus[line]);
  hold_board_port(line);
}

void ResetBuffers() {
  WriteNetPBuf = ReadNetPBuf = 0;
  WriteNetDBuf = ReadNetDBuf = 0;
  net_print.failed = net_data.failed = false;
  NetSpaceCount = 0;
  for (int port = 1; port <= SERIAL_PORTS; ++port) ResetTxdBuf(port);
}

// --- Network rings ------------------------------------------------------------------------

int WriteNetPBuffer(u8 byte) {
  return write_net_ring(net_print, byte);
}
int WriteNetDBuffer(u8 byte) {
  return write_net_ring(net_data, byte);
}
u16 ReadNetPBuffer() {
  return read_net_ring(net_print);
}
u16 ReadNetDBuffer() {
  return read_net_ring(net_data);
}

// --- Printers -----------------------------------------------------------------------------

void SendPrinter(int port, u8 byte) {
  if (port == 0) {
    WriteSpooler(byte);
  } else if (port >= 1 && port <= 9) {
    Send232(port, byte);
  } else if (port >= 10) {
    if (WM_NetPrintJob.get() != 0) net_print_byte(byte);
  }
}

void RJFeedDirect(int, int n) {
  WriteSpooler(31);
  for (int i = 0; i < n; ++i) WriteSpooler(10);
  WriteSpooler(0);
}

int InternalPaperEnd() {
  return J_Controller(19) & 255;
}
int Get_Param_Printer() {
  return J_Controller(20) & 255;
}
int PRN_Print_Stat() {
  J_Controller(26);
  return jct_prn_printstat.load();
}
int get_druckstat_pr() {
  J_Controller(26);
  return jct_prn_druckstat.load();
}

void InternalLogoInit(int which) {
  if (FHardInit == 1) {
    const u8 empty0[6] = {28, '&', 0, 0, 0, 0};
    const u8 empty1[6] = {28, '&', 1, 0, 0, 0};
    Add_Spooler(empty0, sizeof empty0, 'E');
    Add_Spooler(empty1, sizeof empty1, 'E');
    return;
  }
  if (which != 0 && which != 1) return;
  u8 kind = AM_LogoSize.get();
  if (kind < 1 || kind > 7) return;
  const LogoDots dots = PLogoSize[kind - 1];
  const u32 row_bytes = dots.width / 8u;
  u32 base = FileBaseOf(FILE_LOGO_1 + which);
  if (base == 0 || base + row_bytes * dots.height > DATA_MEM_SIZE) return;
  DataOffsetGuard keep;
  u8 job[6 + 576 / 8];
  for (u16 row = 0; row < dots.height; ++row) {
    job[0] = 28;
    job[1] = '&';
    job[2] = static_cast<u8>(which);
    job[3] = static_cast<u8>(row_bytes);
    job[4] = static_cast<u8>(row & 0xFF);
    job[5] = static_cast<u8>(row >> 8);
    DataOffset = base + row_bytes * row;
    if (ReadData(job + 6, static_cast<u16>(row_bytes)) != row_bytes) return;
    Add_Spooler(job, static_cast<int>(6 + row_bytes), 'E');
  }
}

int InternalPaperWinder() {
  return 1;
}
const char* InternalPrintVersion() {
  return "";
}
void InternalPrinterInit(int) {}
u16 ReadSpooler() {
  return NO_DATA;
}
void Start_Spooler() {
  PowerfailFlag = 1;
}

// --- Drawers, displays, sound, clock, iButton ---------------------------------------------

int HW_Drawer(int mode, int n) {
  if (n != 1 && n != 2) return 0;
  if (mode == 1) {
    u8 which = n == 1 ? '1' : '2';
    J_Controller(9, &which);
    return 1;
  }
  u8 states = 0;
  J_Controller(16, &states);
  return (states >> (n - 1)) & 1;
}
int OpenDrawer(int n) {
  return HW_Drawer(1, n);
}
int CheckDrawer(int n) {
  return HW_Drawer(0, n);
}

void HW_Display(int on, int) {
  u8 level = on != 0 ? 1 : 0;
  J_Controller(3, &level);
  J_Controller(5, &level);
}
void DisplayOn() {
  HW_Display(1, 0);
}
void DisplayOff() {
  HW_Display(0, 0);
}

void DisplayInit(int, int, int) {
  if (J_Controller(5) != 0) J_Controller(6, "", "");
  if (Param(P_CUST_DISPLAY) != 0) ExCustDisplay("", "");
}

int HW_Customer(const char* text) {
  return J_Controller(4, text != nullptr ? text : "");
}
int PutsC(const char* text) {
  return HW_Customer(text);
}

void PutsO(const char* line1, const char* line2) {
  const char* lines[2] = {line1, line2};
  for (int i = 0; i < 2; ++i) {
    if (lines[i] == nullptr || lines[i][0] == 0) continue;
    char text[31] = {};
    std::strncpy(text, lines[i], 30);
    POS_DisplayEntry(i, text);
  }
}

void ClearScr(int n) {
  if (n == 0)
    POS_OrderClear();
  else if (n == 3)
    POS_Clear(0);
  else if (n == 4)
    POS_DrawScreen();
}

void PutsScr(int, int y, const char* text, int highlight) {
  if (WM_CrtMode.get() == 6) return;
  POS_DisplayStr(y, text, highlight);
}

void Buzzer(u16 length) {
  if (length >= 6 && Option(OPT_SHORT_BUZZER)) length = static_cast<u16>(length / 5);
  HW_Buzzer(length);
}

void HW_Buzzer(u16 length) {
  u8 data[2] = {static_cast<u8>(length & 0xFF), static_cast<u8>(length >> 8)};
  J_Controller(10, data);
}

void HW_KeyBeep() {
  if (!Option(OPT_KEY_TONE) || WM_Warning.get() == 2) return;
  HW_Buzzer(Option(OPT_SHORT_BUZZER) ? 4 : 20);
}

void SetKeyTone(int on) {
  KeyTone = on != 0 ? 1 : 0;
  u8 value = Option(OPT_SHORT_BUZZER) ? 0 : KeyTone;
  J_Controller(8, &value);
}

void SetContrast() {
  HW_Brightness(0);
}

// The board's clock record carries the same fields, with the year split in two.
void ReadTimeDate(u8* record) {
  u8 board[BOARD_TIME_SIZE];
  BoardTimeEncode(ClockCalendar(), board);
  std::memcpy(record, board, 5);
  StoreLe<u16>(record + 5, static_cast<u16>(board[6] * 100 + board[5]));
  record[7] = board[7];
}

int WriteTimeDate(const u8* record) {
  u16 year = LoadLe<u16>(record + 5);
  u8 board[BOARD_TIME_SIZE] = {record[0],
                               record[1],
                               record[2],
                               record[3],
                               record[4],
                               static_cast<u8>(year % 100),
                               static_cast<u8>(year / 100),
                               record[7]};
  std::time_t when = 0;
  if (!BoardTimeDecode(board, when)) return 0;
  // The board's clock is asked for first: the controller thread then never takes the
  // board's old time back once the register's clock is set.
  J_Controller(18);
  return ClockSetCalendar(when) ? 1 : 0;
}

int IButtonRead(u8* buffer) {
  if (IButton[0] == 0) return 0;
  bool all_zero = true;
  for (int i = 1; i <= 8; ++i) all_zero = all_zero && IButton[i] == 0;
  if (all_zero) {
    IButton[0] = 0;
    return 0;
  }
  std::memcpy(buffer, IButton + 1, 8);
  return 1;
}

// The board is asked for the clerk whose record takes an iButton; it never names one (op
// 14 answers 0), so nothing is stored.
void HW_IButton_06(u32) {
  J_Controller(14);
}

void Get_Maschine_Number(char* text) {
  std::strcpy(text, "01");
}

// --- Timer and start ----------------------------------------------------------------------

void Delay(u16 ms) {
  u16 start = TimerRead();
  do {
    CheckSpooler();
    wait_pause();
  } while (TimerCheck(start) < ms);
}

void InitHardWare() {
  POS_Init();
  KeyBMPChanged = 1;
}
