// Start-up and main loop of the register program: the fixed start-up sequence, the
// factory initialisation of the memories, the polls of one loop pass in their order, the
// warning window that holds the input polls, and the background round.
#include "app/core/main.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/netprint.h"
#include "app/comm/netstate.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/exdisp.h"
#include "app/core/hold_keep.h"
#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/print_keep.h"
#include "app/core/scanner.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/devices/callerid.h"
#include "app/devices/liquor.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/idreader.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/calibrate.h"
#include "app/output/crt.h"
#include "app/output/logo.h"
#include "app/output/message.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/output/touch.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"
#include "common/device_look.h"
#include "common/platform_root.h"

const char Release[] = "JA191024CZ";
u32 UZ1_Macro_Started = 0;
u8 FHardInit = 0;
bool ServiceNotBuilt = false;

int NotBuilt() {
  ServiceNotBuilt = true;
  return 0;
}
void (*PollTrace)(const char* step) = nullptr;

namespace {

std::atomic<bool> stop_requested{false};
std::atomic<bool> loop_activity{false};

void trace(const char* step) {
  if (PollTrace != nullptr) PollTrace(step);
}

void on_stop_signal(int) {
  stop_requested.store(true);
}

constexpr u8 EFT_DENMARK = 71;
constexpr u8 DEVICE_TYPE_55 = 55;
constexpr u16 NO_BYTE = 0xFF00;
// Keys and card-reader bytes one pass of a warning discards at most: a source that delivers
// without end must not hold the loop (the next pass discards the rest).
constexpr int SWALLOW_MAX = 1024;

// The line setting of serial port p (1..6) is P(p + 1).
u8 port_setting(int port) {
  return port >= 1 && port <= 6 ? Param(port + 1) : 0;
}

// The factory records of every file, in their order, then the counters and the save. The
// result of the save (POS_RamSave).
int init_files_and_counters() {
  InitTotSal();
  InitGroup();
  InitDept();
  InitPlu();
  InitTax();
  InitClerk();
  InitSalPer();
  InitTender();
  InitDrawer();
  InitPoRa();
  InitDisc();
  InitCorr();
  InitCurr();
  InitReport();
  InitBalF();
  InitBalTot(249);
  InitBalTot(250);
  InitBalTot(251);
  InitModi();
  InitEndorse();
  InitKeyboards();
  InitMacro();
  InitMenu();
  InitLevel();
  InitTType();
  InitSTlzr();
  InitWlu();
  InitCondi();
  InitAction();
  InitCounters();
  return POS_RamSave();
}

}  // namespace

void MainLoopTurn() {
  loop_activity.store(false, std::memory_order_relaxed);
  MainLoopPass();
  // A pass that found nothing waits: an idle register does not keep a core busy.
  if (!loop_activity.load(std::memory_order_relaxed)) {
    if (int due = DeferredSaveDueMs(); due >= 0) LoopDueIn(static_cast<u32>(due));
    LoopWait();
  }
}

void NoteActivity() {
  loop_activity.store(true, std::memory_order_relaxed);
}
void RequestStop() {
  stop_requested.store(true);
}
void CheckStopRequest() {
  if (stop_requested.exchange(false)) HW_Exit(0);
}

int InitApplication(int mode) {
  if (mode == 0) {
    int cold = HardInit();
    FHardInit = static_cast<u8>(cold & 0xFF);
    if (FHardInit != 0) {
      // The memory files were just created: they get their factory records before the
      // program ends, so that the next start loads complete files. Only once they are saved
      // is the cold start finished; until then every start is a cold start.
      ClearWorkMemory();
      DataMemory(0);
      int saved = init_files_and_counters();
      SD_EJournal(8, 0, 0);
      // A cold start whose files could not be saved says so: the next start is cold again.
      HW_Exit(saved != 0 && HW_ColdStartDone() ? 0 : EXIT_SAVE_FAILED);
    }
    return 0;
  }
  LoadAm(DefApp);
  std::memcpy(TM, DefTxt, TM_SIZE);
  POS_InitColors();
  PutsO(reinterpret_cast<const char*>(AM_AppHeader.ptr()),
        reinterpret_cast<const char*>(TM_TxtHeader.ptr()));
  Delay(500);
  ClearWorkMemory();
  DataMemory(0);
  init_files_and_counters();
  POS_Calibrate(0);
  SD_EJournal(8, 0, 0);
  return 1;
}

void ClearWorkMemory() {
  u8 receipt_default = WM_ReceiptOnDefault.get();
  std::memset(WM, 0, WM_SIZE);
  WM_ReceiptOnDefault.set(receipt_default);
  if (AM_ClerkCount.get() != 0 && !Option(OPT_CLERK_SIGN_OFF) && !Option(OPT_CLERK_SIGN_ON)) {
    WM_ClerkNo.set(1);
    WM_ClerkSigned.set(1);
  }
  if (AM_SalPerCount.get() != 0 && !Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(1);
  ResetBuffers();
}

void InitCounters() {
  WM_ReceiptOnDefault.set(1);
  WM_ReceiptOn.set(1);
  WM_ClerkNo.set(Option(OPT_CLERK_SIGN_ON) ? 0 : 1);
  WM_SalPerNo.set(1);
  WM_PriceLevel.set(Param(P_PRICE_LEVEL));
  WM_TTypeNo.set(0);
  WM_LevelShift.set(0);
  ResetKeyboard();
  u8 count = AM_CounterCount.get();
  for (int n = 0; n < count; ++n) RWCounter(1, n, 0);
}

void InitProgram(int mode) {
  if (mode == 2) mode = 0;
  if (mode == 1) POS_Application(1);
  J_Controller(12);
  WM_PriceLevel.set(Param(P_PRICE_LEVEL));
  SD_Status = 0;
  ResetKeyboard();
  WM_StartTick.set(TimerRead());
  SetKeyTone(Option(OPT_KEY_TONE));
  WM_Decimals.set(Param(P_AMT_DECIMALS) & 7);
  for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = Param(P_CURR_SYMBOL + i);

  for (int port = 1; port <= 6; ++port) InitSerialPort(port, port_setting(port), 1);
  if (u8 p = Param(P_CUST_DISPLAY); p != 0) InitSerialPort(p, port_setting(p), 0);
  if (Param(P_EFT_TYPE) == 39)
    InitSerialPort(Param(P_EFT_PORT), port_setting(Param(P_EFT_PORT)), 0);
  InitSerialPort(16, 0, 0);

  JNet(1);
  MPS_Init();
  SetContrast();
  DisplayInit(0, 0, 0);
  CheckLiquor(1);

  if (u8 p = Param(P_HANDHELD_PORT); p != 0) InitSerialPort(p, port_setting(p), 0);
  switch (Param(P_EFT_TYPE)) {
    case 54:
    case 55:
    case 58:
    case 59:
      InitSerialPort(Param(P_EFT_PORT), port_setting(Param(P_EFT_PORT)), 0);
      break;
    default:
      break;
  }
  if (Param(P_DEBIT_TYPE) == DEVICE_TYPE_55)
    InitSerialPort(Param(P_DEBIT_PORT), port_setting(Param(P_DEBIT_PORT)), 0);

  u8 handheld = Param(P_HANDHELD_TYPE);
  if (handheld >= 20 && handheld <= 29) OM_Init(0);
  FIP_Init(mode);
  ExCustCmd(4);

  if (mode == 3) return;
  if (mode == 1) {
    InternalPrinterInit(1);
    return;
  }
  ML_Init(0);
  if (u8 p = Param(P_FISCAL_PORT); p != 0) InitSerialPort(p, port_setting(p), 1);
  WM_ComLength.set(0);
  WM_ComState.set(0);
  WM_NetRxHeader.set(0);
  WM_NetRxHeaderByte.set(0);
  LockPosition.set(0);
  ErrorNumber.set(0);
  WM_NowTimeDate[0] = 255;  // the next CheckTime sees a new time
  WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
  ClearEntry();
  WM_PrintFlags.set(WM_PrintFlags.get() & 0xFE);
}

void InitLogo(int which) {
  if (which == 0) {
    if (AM_LogoSize.get() != 0) ExternalLogoInit(0);
    if (Param(P_RECEIPT_TYPE) == 11 && !Option(OPT_NO_HEADER_LOGO)) PaperCut(0, 0);
    InternalLogoInit(0);
  } else if (AM_LogoOption.get() != 0) {
    InternalLogoInit(1);
  }
}

void BootInfo() {
  CheckLocks();
  PrinterSelectionGuard keep;
  PrinterSelection.set(0x8018);  // electronic journal, journal, external printer
  switch (Param(P_RECEIPT_TYPE)) {
    case 3:
    case 5:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 19:
    case 23:
    case 24:
    case 26:
      InitLogo(0);
      break;
    default:
      if (AM_LogoSize.get() != 0) ExternalLogoInit(0);
      break;
  }
  NetBufMarker(NET_JOB_OPEN, 1);
  if (LockPosition.get() == LOCK_P) {
    PrinterSelection.set(PrinterSelection.get() | 4);
    char release[28] = {};
    std::strncpy(release, Release, 27);
    OutPutStr(release);
    PutsO(release, "");
  }
  std::string line(1, GetLockCode());
  line += ' ';
  line += TmMessage(MSG_POWERED_UP);
  OutPutStr(line.c_str());
  TicketInfo(PrinterSelection.get());
  JournalEnd(0);
  NetBufMarker(NET_JOB_END, 0);
  Store_BJournal(0);
}

int CheckWarning() {
  u8 warning = WM_Warning.get();
  if (warning == 0 || warning > 3) return 0;
  if (warning == 1) {
    std::string text(TmMessage(MSG_ONE_MOMENT));
    if (Option(OPT_MESSAGE_WINDOW)) {
      POS_WinMessage(0, nullptr, nullptr);
      POS_WinMessage(9, nullptr, text.c_str());
    } else {
      PutsO(text.c_str(), "");
    }
    WM_Warning.set(2);
  }
  // A warning shows: every waiting input is swallowed.
  for (int i = 0; i < SWALLOW_MAX && KbHit() != 0; ++i) {
    Getch();
    if (WM_WarningKeyFlag.get() == 0) WM_WarningKeyFlag.set(1);
  }
  CheckScanners(3);
  u8 reader = Param(P_CARD_READER_PORT);
  if (reader >= 1 && reader <= 6) {
    for (int i = 0; i < SWALLOW_MAX && Read232(reader, 0) != NO_BYTE; ++i)
      if (WM_WarningKeyFlag.get() == 0) WM_WarningKeyFlag.set(3);
  }
  if (WM_Warning.get() != 3) return 1;
  WM_Warning.set(0);
  POS_WinMessage(0, nullptr, nullptr);
  CheckEntry(1);
  return 0;
}

void CheckBackGround() {
  trace("CheckComputer");
  if (WM_ReportMode.get() == 0) CheckComputer();
  trace("CheckNetwork");
  CheckNetwork();
  trace("CheckSpooler");
  CheckSpooler();
  trace("CheckTimeMacro(0)");
  CheckTimeMacro(0);
  if (WM_TransState.get() == 0) {
    trace("SD_EJournal");
    SD_EJournal(0, 0, 0);
  }
  trace("JNet");
  JNet(0);
}

void CheckHandy() {
  u8 port = Param(P_HANDHELD_PORT);
  if (port == 0) return;
  u8 type = Param(P_HANDHELD_TYPE);
  if (type > 29)
    NN_Check(0, 0, port);
  else if (type >= 20)
    OM_Check(0, 0, port);
  else if (type < 2)
    DK_Check(0, 0, port);
  else
    ML_Check(0, 0, port);
}

void MainLoopPass() {
  CheckStopRequest();
  WM_LoopFlag.set(0);
  WM_ReportMode.set(0);
  trace("C_CheckEvent");
  C_CheckEvent();
  trace("CheckTime");
  CheckTime();
  trace("CheckTimeMacro(1)");
  CheckTimeMacro(1);
  trace("CheckWarning");
  if (CheckWarning() == 0) {
    trace("CheckKeyboard");
    CheckKeyboard();
    trace("CheckLocks");
    CheckLocks();
    trace("CheckScanners");
    CheckScanners(0);
    if (Param(P_CARD_READER_PORT) != 0) {
      trace("CheckCardReader");
      if (CheckCardReader() != 0) ProcessKey();
    }
    if (Param(P_HANDHELD_PORT) != 0) {
      HandheldTurn turn;
      trace("CheckHandy");
      CheckHandy();
      HH_BufRead();
    }
    trace("CheckLiquor");
    CheckLiquor(0);
  }
  trace("CheckBackGround");
  CheckBackGround();
  trace("CheckFloatClerk");
  CheckFloatClerk(0);
  trace("CheckError");
  CheckError();
  if (Option(OPT_DEFERRED_PLU_INDEX)) {
    trace("CheckUpdatePlu");
    CheckUpdatePlu();
  }
  NetworkSaveQueue();  // with the deferred save that follows
  trace("POS_Check");
  POS_Check();
  u8 eft = Param(P_EFT_TYPE);
  if (eft == 54 || eft == 58 || eft == 59) {
    trace("JE_Process");
    JE_Process(1, nullptr);
  }
  if (eft == EFT_DENMARK) {
    trace("EftDenmark");
    EftDenmark(nullptr, 101);
  }
  if (Param(P_CALLER_ID) != 0) {
    trace("CIDIF_vRetrieveData");
    CIDIF_vRetrieveData(CIDIF_enGetDeviceName());
  }
  trace("IDR_handleAccount");
  IDR_handleAccount();
}

namespace {

// The start-up sequence (everything before the loop). Throws ProgramExit on a cold start.
void start_up(int argc, char** argv) {
  Jpath = argc > 1 && argv[1] != nullptr ? static_cast<u16>(argv[1][0] - '0') : 0;
  UZ1_Macro_Started = 0;
  // Devices that are missing are looked for when the system reports that they appeared.
  DeviceLookInLoop({LoopWatch, LoopReadable, LoopDrained});
  InitHardWare();
  // The link's start-up exchange with the board runs on the controller thread while the
  // memories load and the screen is drawn; what needs the link waits for it (JCT_BeginStart),
  // and the start waits for it once the memories are loaded (HardInit), so that the lines on
  // the standard output come in the same order as with a start that waited for the board.
  JCT_BeginStart();
  InitApplication(0);

  if (!Option(OPT_SOFT_MODE_LOCK)) {
    u8 lock = ReadCentralLock();
    if (lock == LOCK_P || (Option(OPT_CLEAR_IN_LOCK_L) && lock == LOCK_L)) ClearWorkMemory();
  } else if (LockPosition.get() == LOCK_P) {
    ClearWorkMemory();
  }
  u32 receipt_flags = RWCounter(4, 0, 0);
  WM_ReceiptOnDefault.set((receipt_flags & 1) == 0 ? 1 : 0);
  ClearWorkMemory();
  InitProgram(2);
  NetworkRestore();
  HoldKeepRestore();
  InternalPrinterInit(0);
  // The lines a stop left unprinted, kept with the last save, before the power-up lines.
  u8 board_jobs = 0;
  const bool board_known = JCT_BoardJobsAtStart(board_jobs);
  PrintKeepRestore(board_jobs, board_known);
  BootInfo();
  CrtClear(2);
  POS_Calibrate(1);
  if (Param(P_EFT_TYPE) == EFT_DENMARK)
    InitSerialPort(Param(P_EFT_PORT), port_setting(Param(P_EFT_PORT)), 1);
  ZorvelInfo(0);
  CheckFloatBalance(0);
  if (Option(OPT_SOFT_MODE_LOCK) && WM_ProgNumber.get() != 0 && LockPosition.get() != LOCK_P)
    ExitProgramming();
  WM_EJCardCount.set(0);
  WM_Warning.set(0);
  if (Param(P_CALLER_ID) != 0) CIDIF_vFlushDeviceBuffer(CIDIF_enGetDeviceName());
  CIS_LastDate(2);
  WM_TimeMacros.set(WM_TimeMacros.get() & 0x7F);
}

}  // namespace

int JposMain(int argc, char** argv) {
  try {
    if (UnderRoot()) {
      std::signal(SIGTERM, on_stop_signal);
      std::signal(SIGINT, on_stop_signal);
    }
    start_up(argc, argv);
    for (;;) MainLoopTurn();
  } catch (const ProgramExit& e) {
    std::fflush(stdout);
    return e.code;
  }
}
