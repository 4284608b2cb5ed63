// The ordering-app link (see ja_link.h): the pairing table and its file jpos.mac (48 bytes of
// MAC addresses, then 200 bytes of names: a file format), the checks of the device frames,
// the download served to devices and registers, and the balance records of the devices.
#include "app/devices/ja_link.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/netprint.h"
#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/exdisp.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/files/action.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/plu.h"
#include "app/files/pora.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/totals.h"

static_assert(sizeof JA_MacAddress == JA_DEVICES * JA_MAC_SIZE);
static_assert(sizeof JA_Name == JA_DEVICES * JA_NAME_SIZE);

u8 JA_InitFlag = 0;
u8 JA_rec[1 + JA_RECORD_MAX] = {};

namespace {

constexpr int LIST_DEVICES = 18;  // the list kind of the device list
constexpr int WAIT_PAIRING = 15;  // the wait that the pairing ends by itself
constexpr int REQUEST_SIZE = JA_REQUEST_SIZE;
constexpr int ANSWER_MAX = NET_FRAME_MAX - NET_HEADER;  // data of one answer frame
constexpr int CHUNK_MAX = ANSWER_MAX - REQUEST_SIZE;    // 531 bytes behind the echo
constexpr u8 LOGON_VERSION = 3;
constexpr u8 LINK_REGISTER = 1, LINK_DEVICE = 2;
constexpr u8 EJ_BINARY_RECORDS = 0x01;  // AM_EJournalOptions bit 0

u8* mac_of(int slot) {
  return JA_MacAddress + (slot - 1) * JA_MAC_SIZE;
}
u8* name_of(int slot) {
  return JA_Name + (slot - 1) * JA_NAME_SIZE;
}

bool zero_mac(const u8* mac) {
  return std::all_of(mac, mac + JA_MAC_SIZE, [](u8 b) { return b == 0; });
}

// The slot (1-8) holding `mac`, 0 when none. A free slot (all zero) matches nothing, and
// neither does an all-zero address.
int slot_of(const u8* mac) {
  if (zero_mac(mac)) return 0;
  for (int s = 1; s <= JA_DEVICES; ++s)
    if (std::memcmp(mac_of(s), mac, JA_MAC_SIZE) == 0) return s;
  return 0;
}

// The name of a log-on request (`data` of `n` bytes) into slot `slot`: the bytes behind the
// 8 request bytes, at most 25; the rest of the name cleared.
void take_name(int slot, const u8* data, int n) {
  u8* name = name_of(slot);
  std::memset(name, 0, JA_NAME_SIZE);
  constexpr int name_at = JA_REQ_NAME_AT;
  if (n > name_at)
    std::memcpy(name, data + name_at, static_cast<std::size_t>(std::min(n - name_at, JA_NAME_SIZE)));
}

// Mode 4 on a log-on request: the slot of its address, its name renewed; 0 when none.
int logon_slot(const u8* data, int n) {
  if (n < REQUEST_SIZE) return 0;
  const int slot = slot_of(JA_ReqMac.ptr(data));
  if (slot != 0) take_name(slot, data, n);
  return slot;
}

// The journal indicator of a log-on answer: 0 without an electronic journal, 2 when it keeps
// binary records, else 1.
u8 journal_indicator() {
  if (AM_EJournalSlots.get() == 0) return 0;
  return (AM_EJournalOptions.get() & EJ_BINARY_RECORDS) != 0 ? 2 : 1;
}

// The chunk of a data block into `out` (room for CHUNK_MAX bytes): `length` bytes from
// index x length, cut to what one answer frame holds and at the end of the block; the count.
int chunk(u16 block, u32 index, u16 length, u8* out) {
  std::uint64_t size;
  switch (block) {
    case JA_BLOCK_AM:
      size = AM_SIZE;
      break;
    case JA_BLOCK_TM:
      size = TM_SIZE;
      break;
    case JA_BLOCK_DATA:
      size = std::min<std::uint64_t>(AM_DataMemSize.get(), DATA_MEM_SIZE);
      break;
    default:
      return 0;
  }
  const std::uint64_t start = static_cast<std::uint64_t>(index) * length;
  if (start >= size) return 0;
  const int n = static_cast<int>(
      std::min<std::uint64_t>({length, static_cast<std::uint64_t>(CHUNK_MAX), size - start}));
  if (block == JA_BLOCK_AM) {
    std::memcpy(out, AM + start, static_cast<std::size_t>(n));
  } else if (block == JA_BLOCK_TM) {
    std::memcpy(out, TM + start, static_cast<std::size_t>(n));
  } else {
    const u32 saved = DataOffset;
    DataOffset = static_cast<u32>(start);
    ReadData(out, static_cast<u16>(n));
    DataOffset = saved;
  }
  return n;
}

// Mode 0: the device list's entry `slot`.
int device_menu(int slot) {
  if (slot < 1 || slot > JA_DEVICES) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (WM_EntryLen.get() != 0) {
    // Entry 0 in programming mode forgets the device.
    if (GetEntry() == 0 || WM_EntryNumber.get() != 0 || LockPosition.get() != LOCK_P) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    ClearEntry();
    std::memset(mac_of(slot), 0, JA_MAC_SIZE);
    std::memset(name_of(slot), 0, JA_NAME_SIZE);
    HW_JA_File(1);
    JA_Check(2, 0);
    return 1;
  }
  if (WM_MultiplyCount.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  // The dialog waits for the device's log-on (which clears the flag) or the operator.
  JA_InitFlag = static_cast<u8>(slot);
  WaitConfirmation(WAIT_PAIRING, CODE_ENTER, nullptr, nullptr);
  const bool paired = JA_InitFlag == 0;
  JA_InitFlag = 0;
  if (paired) {
    HW_JA_File(1);
    JA_Check(2, 0);
  }
  return 1;
}

// Mode 10: the balance record of the current network frame, from a device.
int balance_record(int source) {
  if (Param(P_REGISTER) != 1 || !Option(OPT_CHECK_LIST_ENTRY) || Param(P_REGISTER_COUNT) < 2)
    return 0;
  const int length = std::min<int>(WM_NetRxHeader.get(), NET_FRAME_MAX);
  const u8* f = WM_NetRxFrame.ptr();
  const int n = length - NET_HEADER;
  const u8 type = f[4];
  if (n < 1 || n > JA_RECORD_MAX || (type != 'I' && type != 'i' && type != 'B')) return 0;
  const u8* data = f + NET_HEADER;
  if (CheckFloatBalance(data[0]) != 0) return 0;
  // A device's void of more than its check holds is refused as the void key refuses it: it
  // is stored nowhere and passed on to no register.
  if (NetworkItemHeld(type, data, n) == 0) return 0;
  std::memset(JA_rec, 0, sizeof JA_rec);
  JA_rec[0] = type;
  std::memcpy(JA_rec + 1, data, static_cast<std::size_t>(n));
  const u8* record = JA_rec + 1;
  if (type == 'B')
    NetworkBalCmd(record, n, source);
  else
    NetworkStoreItem(type, record, n, source);
  WriteNetworkRecord(type, record, n);
  return 1;
}

// The lock of the shared journal: the register (or device) that writes it, and since when.
u8 journal_holder = 0;
u16 journal_stamp = 0;
constexpr u16 JOURNAL_LOCK_MS = 2000;
constexpr int JOURNAL_FRAME_RECORDS = 4;
constexpr u8 JOURNAL_BUSY = 1, JOURNAL_REFUSED = 2;

// The record size of the electronic journal, 0 when the register keeps none.
int journal_record_size() {
  const u32 r = AM_EJournalRecSize.get();
  if (AM_EJournalSlots.get() < 3 || r == 0 || r > EJ_RECORD_MAX) return 0;
  return static_cast<int>(r);
}

bool journal_lock_young() {
  return journal_holder != 0 && TimerCheck(journal_stamp) < JOURNAL_LOCK_MS;
}

// A totals record of a device ('Y'), numbers most significant byte first (a file format of
// the devices' records):
//   0 file code, 2 record number, 4 clerk, 6 salesperson (u16 each), 8 the 4 zone bytes of
//   the sale, 12 posting mode (above 99: minus 100, an invoice ticket), 13 flag byte,
//   14 decimals byte, 15 one u32 for each flag bit set, lowest bit first.
constexpr int TOTAL_HEAD = JA_TOTAL_HEAD;

// The sale state that a posting borrows, put back when it ends.
class KeptSale {
 public:
  KeptSale()
      : clerk_(WM_ClerkNo.get()),
        salesperson_(WM_SalPerNo.get()),
        invoice_(WM_InvoiceMode.get()),
        update_(WM_BalUpdate.get()) {
    std::memcpy(regs_, WM_ItemRegisters.ptr(), sizeof regs_);
    std::memcpy(zones_, WM_Zones.ptr(), sizeof zones_);
  }
  ~KeptSale() {
    WM_ClerkNo.set(clerk_);
    WM_SalPerNo.set(salesperson_);
    WM_InvoiceMode.set(invoice_);
    WM_BalUpdate.set(update_);
    std::memcpy(WM_ItemRegisters.ptr(), regs_, sizeof regs_);
    std::memcpy(WM_Zones.ptr(), zones_, sizeof zones_);
  }
  KeptSale(const KeptSale&) = delete;
  KeptSale& operator=(const KeptSale&) = delete;

 private:
  u16 clerk_, salesperson_;
  u8 invoice_, update_;
  u8 regs_[WM_ItemRegisters.size];
  u8 zones_[WM_Zones.size];
};

// The salesperson a totals record is booked to: its own, or with option 515 the default
// salesperson (P174) when one is set; salesperson 1 for a number above the salesperson count.
u16 record_salesperson(u16 own) {
  u16 s = own;
  if (Option(OPT_APP_DEFAULT_SALESPERSON) && Param(P_DEFAULT_SALPER) != 0)
    s = Param(P_DEFAULT_SALPER);
  return s > AM_SalPerCount.get() ? 1 : s;
}

// The add-total function of file code `file` for record `n` with the work registers set:
// 1 posted, 0 for an unknown code or a record that is not there.
int post_total(u16 file, u32 n) {
  auto by = [n](const RecordFile& f, int (*add)()) {
    KeepRecord keep(f);
    SetCurrentRecord(f, n);
    return add();
  };
  switch (file) {
    case 256:
      return by(TotSalFile, AddTotalSales);
    case 260:
      return by(TaxFile, AddTaxTotal);
    case 280:
      return by(STlzrFile, AddSTlzrTotal);
    case 300:
      return by(LevelFile, AddLevelTotal);
    case 500:
      return by(ActionFile, AddActionTotal);
    case 600:
      return AddMenuTotal(n);
    case 700:
      return by(TenderFile, AddTenderTotal);
    case 800:
      return by(DrawerFile, AddDrawerTotal);
    case 900:
      return by(PoRaFile, AddPoRaTotal);
    case 1000:
      return by(DiscFile, AddDiscTotal);
    case 1100:
      return by(CorrFile, [] {
        AddCorrTotal();
        return 1;
      });
    case 1200:
      return by(CurrFile, AddCurrTotal);
    case 1300:
      return by(BalFFile, AddBalFTotal);
    case 1900:
      return AddGroupTotal(n);
    case 5000:
      return AddDeptTotal(n);
    case 10000:
      return by(PluFile, AddPluTotal);
    default:
      return 0;
  }
}

}  // namespace

int JA_ProcessNRGT(const u8* data, int length) {
  if ((AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) == 0 || length < TOTAL_HEAD) return 0;
  u8 raw[NRGT_SIZE];
  DataOffsetGuard keep;
  const u32 at = 4 * static_cast<u32>(AM_CounterCount.get());
  DataOffset = at;
  ReadData(raw, sizeof raw);
  const u8 flags = JA_TotalFlags.get(data);
  int k = TOTAL_HEAD;
  for (int t = 0; t < 3; ++t) {
    if ((flags & (1 << t)) == 0) continue;
    if (k + 4 > length) break;
    Bcd total = LoadBcd(raw + 9 * t);
    BcdAdd(total, JA_ReadDWordBcd(data + k));
    StoreBcd(raw + 9 * t, total);
    k += 4;
  }
  DataOffset = at;
  WriteData(raw, sizeof raw);
  return 1;
}

int JA_ProcessTotal(const u8* data, int length) {
  if (length < TOTAL_HEAD) return 0;
  const u16 file = JA_TotalFile.get(data);
  if (file == JA_FILE_NONE_1 || file == JA_FILE_NONE_2) return 1;
  if (file == JA_FILE_GRAND_TOTALS) return JA_ProcessNRGT(data, length);
  KeptSale keep;
  WM_ClerkNo.set(JA_TotalClerk.get(data));
  WM_SalPerNo.set(record_salesperson(JA_TotalSalesperson.get(data)));
  static_assert(JA_TotalZones.size == WM_Zones.size);
  std::memcpy(WM_Zones.ptr(), JA_TotalZones.ptr(data), WM_Zones.size);
  u8 kind = JA_TotalKind.get(data);
  if (kind >= JA_INVOICE_KIND) {
    kind = static_cast<u8>(kind - JA_INVOICE_KIND);
    WM_InvoiceMode.set(1);
  }
  WM_BalUpdate.set(kind);
  const u8 flags = JA_TotalFlags.get(data),
           decimals = static_cast<u8>(JA_TotalDecimals.get(data) & BCD_DECIMALS);
  int k = TOTAL_HEAD;
  for (u32 r = 0; r < JA_TOTAL_REGISTERS; ++r) {
    Bcd value = ZERO;
    if ((flags & (1 << r)) != 0 && k + 4 <= length) {
      value = JA_ReadDWordBcd(data + k);
      k += 4;
      if ((r == 1 || r == 3) && BcdCheckZero(value) != 0)
        value.b[0] = static_cast<u8>(value.b[0] | decimals);
    }
    WM_SaleRegs.set(static_cast<u32>(r), value);
  }
  const int posted = post_total(file, JA_TotalRecord.get(data));
  // The register's displays show its own sale again at their next update.
  DispTimer = 1;
  return posted != 0 ? 1 : 0;
}

// Modes 0 and 1 work on the journal frame received (250 or 251, output code 19x): 0 its answer
// status (2 refused: more than 4 records, or no journal here; 1 busy: another holder's lock is
// younger than 2000 ms; else 0, an older lock dropped), 1 stores its records (a frame of type
// 251 keeps the sender as the holder, 250 frees the lock). 2 waits, serving the background,
// while another holds the lock (2000 ms at most), then takes it; 3 frees the own lock.
int JA_CheckEJournal(int mode) {
  const int size = journal_record_size();
  if (size == 0) return mode == 0 ? JOURNAL_REFUSED : 0;
  const u8 own = Param(P_REGISTER);
  const u8* f = WM_NetRxFrame.ptr();
  const int n = std::min<int>(WM_NetRxHeader.get(), NET_FRAME_MAX) - NET_HEADER;
  switch (mode) {
    case 0:
      if (n < 0 || n / size > JOURNAL_FRAME_RECORDS) return JOURNAL_REFUSED;
      if (journal_holder != 0 && journal_holder != f[1]) {
        if (journal_lock_young()) return JOURNAL_BUSY;
        journal_holder = 0;
      }
      return 0;
    case 1:
      for (int k = 0; k + size <= n && k / size < JOURNAL_FRAME_RECORDS; k += size)
        StoreEJournal(reinterpret_cast<const char*>(f + NET_HEADER + k), 0);
      if (f[3] == NET_JOB_OPEN) {
        journal_holder = f[1];
        journal_stamp = TimerRead();
      } else {
        journal_holder = 0;
      }
      return 1;
    case 2: {
      const u16 start = TimerRead();
      while (journal_holder != 0 && journal_holder != own && journal_lock_young() &&
             TimerCheck(start) < JOURNAL_LOCK_MS) {
        CheckBackGround();
        Delay(1);
      }
      journal_holder = own;
      journal_stamp = TimerRead();
      return 1;
    }
    case 3:
      if (journal_holder == own) journal_holder = 0;
      return 1;
    default:
      return 0;
  }
}

// Modes: 1 loads the pairing table (start-up); 2 shows the device list; 3 the slot of the
// sender of the current frame of port 2029; 4 the slot of the address of the current log-on
// request (its name renewed); 0 the device list's entry `x`; 10 the balance record of the
// current frame from device `x`. 0 when nothing was found or done.
int JA_Check(int mode, int x) {
  switch (mode) {
    case 0:
      return device_menu(x);
    case 1:
      JA_InitFlag = 0;
      std::memset(JA_MacAddress, 0, sizeof JA_MacAddress);
      std::memset(JA_Name, 0, sizeof JA_Name);
      HW_JA_File(0);
      return 1;
    case 2:
      return CrtSelection(0, LIST_DEVICES);
    case 3:
      return slot_of(JNetSender());
    case 4: {
      const int length = std::min<int>(WM_NetRxHeader.get(), NET_FRAME_MAX);
      return logon_slot(WM_NetRxFrame.ptr() + NET_HEADER, length - NET_HEADER);
    }
    case 10:
      return balance_record(x);
    default:
      return 0;
  }
}

void JA_Sent(const u8* frame, int length, int kind) {
  const u8* data = frame + NET_HEADER;
  const int n = std::min(length, NET_FRAME_MAX) - NET_HEADER;
  if (n < REQUEST_SIZE) return;
  u8 answer[ANSWER_MAX];
  std::memcpy(answer, data, REQUEST_SIZE);
  int size = REQUEST_SIZE;
  const u16 block = JA_ReqBlock.get(data);
  if (block == JA_BLOCK_LOGON) {
    int slot = logon_slot(data, n);
    if (slot == 0 && JA_InitFlag >= 1 && JA_InitFlag <= JA_DEVICES &&
        !zero_mac(JA_ReqMac.ptr(data))) {
      slot = JA_InitFlag;
      std::memcpy(mac_of(slot), JA_ReqMac.ptr(data), JA_MAC_SIZE);
      take_name(slot, data, n);
      JA_InitFlag = 0;
    }
    u8* logon = answer + size;
    std::memset(logon, 0, JA_LOGON_ANSWER);
    JA_AnsStatus.set(logon, slot == 0 ? JA_NOT_PAIRED : 0);
    JA_AnsSlot.set(logon, static_cast<u8>(slot));
    JA_AnsVersion.set(logon, LOGON_VERSION);
    JA_AnsJournal.set(logon, journal_indicator());
    size += JA_LOGON_ANSWER;
  } else {
    // The data memory, settings and texts go only to registers and paired devices.
    if (kind != LINK_REGISTER && slot_of(JNetSender()) == 0) return;
    size += chunk(block, JA_ReqChunk.get(data), JA_ReqLength.get(data), answer + REQUEST_SIZE);
  }
  WM_NetReply.set(kind == LINK_REGISTER ? 0 : LINK_DEVICE);
  NetworkSendAnswer(frame, length, 'a', answer, size, false);
  WM_NetReply.set(0);
}

// --- Taking over the programming of the master ---------------------------------------------

namespace {

constexpr u16 LOAD_CHUNK = 512;         // bytes asked for by one download request
constexpr u16 SVC_MEMORY_RESET = 4444;  // the reset that ends a take-over
constexpr u16 DATA_PIECE = 0x8000;      // bytes moved into the data memory at a time

// A line on the operator display.
void say(const std::string& text) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(text.c_str());
}

// One 'A' request to register `master`; the answer's bytes behind the echo in `answer`
// (`n` of them). false when no answer echoing the request came (error 43).
bool ask_master(int master, const u8* request, const u8*& answer, int& n) {
  static u8 seq = 0;
  const u8 header[4] = {static_cast<u8>(master), ++seq, 'A', 0};
  if (SendNetRequest(header, request, REQUEST_SIZE) == 0) return false;
  const int length = std::min<int>(WM_NetRxHeader.get(), NET_FRAME_MAX);
  answer = WM_NetRxFrame.ptr() + NET_HEADER + REQUEST_SIZE;
  n = std::max(0, length - NET_HEADER - REQUEST_SIZE);
  return true;
}

// A key of the operator stops the download.
bool stopped_by_key() {
  if (KbHit() == 0) return false;
  Getch();
  return true;
}

// The used size of the data memory named by the settings image `am` (bounded by the memory).
u32 used_data_size(const std::vector<u8>& am) {
  const u32 used = LoadLe<u32>(am.data() + AM_DataMemSize.offset);
  return std::min<u32>(used, DATA_MEM_SIZE);
}

// Puts the loaded images in place of the register's own: the own register number stays (two
// registers of one number would take each other's frames), the record files are checked
// against the new settings.
void take_images(const std::vector<u8>& am, const std::vector<u8>& tm,
                 const std::vector<u8>& data) {
  const u8 own = Param(P_REGISTER);
  LoadAm(am);
  SetParam(P_REGISTER, own);
  std::memcpy(TM, tm.data(), TM_SIZE);
  DataOffsetGuard keep;
  DataOffset = 0;
  for (u32 at = 0; at < data.size(); at += DATA_PIECE)
    WriteData(data.data() + at,
              static_cast<u16>(std::min<std::size_t>(DATA_PIECE, data.size() - at)));
  CheckRecordFiles();
}

}  // namespace

int JA_Load(int master, u16 block, u8* into, u32 size) {
  u8 request[REQUEST_SIZE] = {};
  JA_ReqBlock.set(request, block);
  const u8* answer = nullptr;
  int n = 0;
  if (block == JA_BLOCK_LOGON) {
    say("Logging On");
    std::memcpy(JA_ReqMac.ptr(request), MyMAC, JA_MAC_SIZE);
    if (!ask_master(master, request, answer, n)) return 0;
    if (n < static_cast<int>(JA_AnsSlot.offset + 1)) return 0;
    const u8 slot = JA_AnsSlot.get(answer);
    return JA_AnsStatus.get(answer) != JA_NOT_PAIRED && slot >= 1 && slot <= JA_DEVICES ? slot : 0;
  }
  JA_ReqLength.set(request, LOAD_CHUNK);
  u32 loaded = 0;
  for (u32 index = 0; loaded < size; ++index) {
    if (stopped_by_key()) return 0;
    say("Loading " + std::to_string(loaded));
    JA_ReqChunk.set(request, index);
    if (!ask_master(master, request, answer, n)) return 0;
    // A chunk lands where its index points, and only inside the image.
    const std::uint64_t start = static_cast<std::uint64_t>(index) * LOAD_CHUNK;
    if (start >= size) break;
    const u32 take = static_cast<u32>(
        std::min<std::uint64_t>({static_cast<std::uint64_t>(n), LOAD_CHUNK, size - start}));
    std::memcpy(into + start, answer, take);
    loaded = static_cast<u32>(start + take);
    if (n < LOAD_CHUNK) break;
  }
  return loaded == size ? 1 : 0;
}

void JA_Init(int mode) {
  const int own = Param(P_REGISTER), count = Param(P_REGISTER_COUNT);
  // The master is register 1, or the register typed as a factor before the code.
  u32 master = 1;
  if (WM_MultiplyCount.get() != 0) {
    master = BcdDWord(WM_Factors.get(0));
    WM_MultiplyCount.set(0);
  }
  if (!NetworkLinkSet() || master < 1 || master > static_cast<u32>(count) ||
      master == static_cast<u32>(own)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  say(std::string(TmMessage(MSG_ONE_MOMENT)));
  // Only a register that the master knows (paired like a device) may take over; a refused
  // log-on changes nothing here.
  const int from = static_cast<int>(master);
  if (JA_Load(from, JA_BLOCK_LOGON, nullptr, 0) == 0) {
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (mode == 1) {
    // Everything is loaded first and taken only when all of it came: a download stopped or
    // broken half-way leaves the register as it was.
    std::vector<u8> am(AM_SIZE), tm(TM_SIZE);
    if (JA_Load(from, JA_BLOCK_AM, am.data(), AM_SIZE) == 0 ||
        JA_Load(from, JA_BLOCK_TM, tm.data(), TM_SIZE) == 0)
      return;
    std::vector<u8> data(used_data_size(am));
    if (JA_Load(from, JA_BLOCK_DATA, data.data(), static_cast<u32>(data.size())) == 0) return;
    take_images(am, tm, data);
    ResetSystem(SVC_MEMORY_RESET);
    POS_Application(1);
    JA_Load(from, JA_BLOCK_LOGON, nullptr, 0);
  }
  say(std::string(TmMessage(MSG_FINISHED)));
}
