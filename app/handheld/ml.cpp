// The ML handhelds: the base station's frames, the poll, and the requests of the handhelds,
// served at once with the sale keys (see ml.h).
#include "app/handheld/ml.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/reentry_guard.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/condiment.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"

// One store in two parts: ML_BLOCK_SIZE bytes in which article blocks are built and orders
// received, then ML_INFO_WORDS 16-bit little-endian words. Word n keeps the waiting job of
// handheld n in its low four bits; further words, offset by the handheld number, keep its clerk
// and table. Two more hold the poll countdown and the last tick.
u8 ML_BufPtr[ML_BLOCK_SIZE + 2 * ML_INFO_WORDS] = {};
// The handheld being served. Frames are addressed to it and its clerk, table and job words are
// found by it, so it must be set before begin, send, hh_clerk, hh_table or set_job run.
u8 ML_Handheld = 0;

namespace {

constexpr u16 ML_STEP_MS = 240, ML_GET_MS = 500, ML_PART_WAIT_MS = 3000,
              ML_PART_PAUSE_MS = 1000, ML_DEBUG_WAIT_MS = 5000, ML_KEEPALIVE_MS = 5000,
              ML_POLL_PAUSE_MS = 40;
// The countdown that ML_Polling sets after sending a poll. ML_Check takes off one for each step of
// ML_STEP_MS, so an unanswered poll is repeated after about 10 * 240 ms = 2.4 s.
constexpr u16 ML_POLL_SENT = 10;
constexpr int ML_SILENT_POLLS = 3;
// The idle seconds a handheld's job waits for at least before it takes over an open sale.
constexpr u16 ML_MIN_IDLE = 6;
// Compared as a whole status value, unlike ML_STATUS_READY, where either of the two bits is
// enough.
constexpr u8 ML_HAS_DATA = 3;
// Status bits of a present handheld that may take a waiting job.
constexpr u8 ML_STATUS_READY = 0x81;
// The job sits in the low four bits of a handheld's info word. 1 closes a table; 2 and up are an
// invoice with its type added, so type 1 waits as job 3 and the highest type that fits is 13.
constexpr u16 JOB_MASK = 0x000F, JOB_CLOSE = 1, JOB_INVOICE = 2;
constexpr u8 CLERK_NAME_MAX = 14;
// Article numbers: PLUs up to ML_PLU_LAST, modifiers above.
constexpr u32 ML_MODI_LAST = 100, ML_DEPT_LAST = 100;
// Condiment list codes above this offset are listed as code minus 2100, so 2105 becomes article 5;
// codes up to 2100 are passed over.
constexpr u16 CONDI_ITEM_OFFSET = 2100;
// Item list records.
constexpr u32 LIST_MAX = 61, LIST_QTY_MAX = 10000;
constexpr u32 TOTALS_MAX = 31;
// Kinds of ML_Process.
constexpr int K_OPEN = 2, K_FINISH = 3, K_ITEM = 40, K_MODIFIER = 46, K_INVOICE = 50,
              K_SPLIT = 51, K_TRANSFER = 70, K_CLERK = 71, K_LEVEL_ITEM = 81, K_VOID_ITEM = 82;
constexpr u8 BAL_STATE_SPLIT = 5;
// Quantities travel in hundredths, so 100 is one piece and 250 is two and a half.
constexpr u16 ONE_PIECE = 100;
// Options as the handheld link reads them: OPT_SECOND_NAME a PLU's second name,
// OPT_PLU_NO_DEPT (the linked department) also lists a PLU under its second department,
// OPT_SEAT_PAID_KEPT a table that is not open lists no items.
// A void entered on a handheld.
constexpr u8 VOID_MODE = 3;

u8 rx[ML_FRAME_MAX];  // the request being served
// Shared by all the answers: a handler that calls another one which builds a frame must copy what
// it still needs out of here first.
u8 tx[ML_FRAME_MAX];  // the answer being built
bool parked = false;  // a sale of the operator was parked for a handheld's job

int handheld_port() {
  return Param(P_HANDHELD_PORT);
}
// Called inside the wait loops below, so that printing and the network go on while a handheld is
// slow to answer.
void serve() {
  CheckSpooler();
  CheckNetwork();
}
// Serves the spooler and the network for `ms` milliseconds.
void serve_for(u16 ms) {
  const u16 start = TimerRead();
  while (TimerCheck(start) < ms) {
    serve();
    Check232(handheld_port(), 5);
  }
}
std::string trimmed(std::string_view text) {
  // Cuts at the first zero byte, then drops the spaces at the end. A text without a zero byte is
  // taken whole.
  std::string s(text.substr(0, text.find('\0')));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An answer to handheld n: its header, the data cleared.
void begin(u8 command) {
  // Handlers count on this clearing: fields they leave alone go out as zero, and texts copied
  // without a terminator are ended by it.
  std::memset(tx, 0, sizeof tx);
  ML_FrameAddress.set(tx, ML_Handheld);
  ML_FrameCommand.set(tx, command);
}
void send(u8 command, u32 length) {
  ML_FrameAddress.set(tx, ML_Handheld);
  ML_FrameCommand.set(tx, command);
  // Only the header is written here, so data placed in tx since begin goes out as it stands. A
  // length above ML_DATA_MAX is cut to it.
  ML_FrameLength.set(tx, static_cast<u16>(std::min(length, ML_DATA_MAX)));
  ML_Send(tx);
}
// The data of the request and of the answer.
const u8* rx_data() {
  return ML_Data(rx);
}
u8* tx_data() {
  return ML_Data(tx);
}
void answer(u8 command, u32 length = 0) {
  begin(command);
  send(command, length);
}
void ack() {
  answer(ML_ACK);
}

// Waits for a frame of handheld n: polls the base and fetches from the handheld when it has
// data. 1 with the frame in `frame`; 0 after `limit` ms without one, or after three polls of
// 500 ms without an answer.
int await_handheld(int n, u8* frame, u16 limit) {
  // The limit is looked at only between rounds, so a round under way is finished and the wait can
  // last somewhat longer than `limit`.
  const u16 start = TimerRead();
  int silent = 0;
  u8 status[ML_HANDHELDS];
  while (TimerCheck(start) <= limit) {
    // A countdown of 0 makes the ML_Polling call below send a poll at once instead of waiting for
    // ML_Check to count down. That first call returns 0; the answer is picked up in the loop that
    // follows.
    ML_W_Info(ML_INFO_POLL, 0);
    ML_Polling(frame, status);
    const u16 asked = TimerRead();
    bool answered = false;
    while (!answered && TimerCheck(asked) <= ML_GET_MS) {
      answered = ML_Polling(frame, status) != 0;
      if (!answered) {
        serve();
        Check232(handheld_port(), 5);
      }
    }
    if (!answered) {
      if (++silent >= ML_SILENT_POLLS) return 0;
      continue;
    }
    silent = 0;
    // The status array starts at the first handheld, hence the offset. If the fetch fails, the
    // base is simply polled again until the limit is reached.
    if (status[n - ML_FIRST_HANDHELD] == ML_HAS_DATA && ML_GetData(n, frame) != 0) return 1;
    serve_for(ML_POLL_PAUSE_MS);
  }
  return 0;
}

bool kp_error() {
  // KpErrorCheck runs first and WM_KpError is read after it. The same value later picks the
  // printer name in ML_ErrorText.
  KpErrorCheck();
  return WM_KpError.get() != 0;
}

u16 hh_clerk() {
  // 0 means that no clerk is signed on at this handheld.
  return ML_R_Info(ML_INFO_CLERK + ML_Handheld);
}
u16 hh_table() {
  return ML_R_Info(ML_INFO_TABLE + ML_Handheld);
}
void set_job(u16 job, u16 table) {
  // The upper twelve bits of the word are kept. The table is stored beside the job because the
  // request frame itself is gone by the time ML_Check runs the job.
  const u16 w = ML_R_Info(ML_Handheld);
  ML_W_Info(ML_Handheld, static_cast<u16>((w & ~JOB_MASK) | (job & JOB_MASK)));
  ML_W_Info(ML_INFO_TABLE + ML_Handheld, table);
}

// CLEAR as a key.
void clear_key() {
  ErrorNumber.set(0);
  KeyCode.set(CODE_CLEAR);
  ProcessKey();
  // Cleared a second time so that an error left by CLEAR itself is not taken for the result of the
  // next step. A caller that wants to report an error must save it before calling here.
  ErrorNumber.set(0);
}

// The clerk `clerk`'s status, the current clerk kept.
u16 clerk_status(u16 clerk) {
  const u16 kept = WM_ClerkNo.get(), status = WM_ClerkStatus.get();
  WM_ClerkNo.set(clerk);
  // A clerk that cannot be read gets status 0, which means no rights at all for the bit tests of
  // the callers.
  const u16 s = ReadClerk() != 0 ? WM_ClerkStatus.get() : 0;
  WM_ClerkNo.set(kept);
  // Rereading the kept clerk normally brings its status back; when that read fails, the saved
  // status is put back by hand.
  if (ReadClerk() == 0) WM_ClerkStatus.set(status);
  return s;
}

// The quantity in hundredths of a stored quantity (negative as two's complement).
std::int32_t hundredths(const Bcd& q) {
  const int decimals = q.b[0] & BCD_DECIMALS;
  // Scaled up before the decimals are taken off, in 64 bits, so the product has room. Stored
  // digits 1500 with three decimals give 150000, then 15000, 1500 and 150: one and a half pieces.
  // Digits beyond hundredths are cut, not rounded.
  long long v = static_cast<long long>(BcdDWord(q)) * 100;
  for (int d = 0; d < decimals; ++d) v /= 10;
  return static_cast<std::int32_t>(BcdIsNegative(q) ? -v : v);
}

// The signed amount of the check in work as a u32 (two's complement when negative).
u32 signed_amount(const Bcd& amount) {
  const u32 v = BcdDWord(amount);
  // Unsigned subtraction gives the two's complement: -250 becomes 0xFFFFFF06.
  return BcdIsNegative(amount) ? 0u - v : v;
}

}  // namespace

// --- The work store and the frames -----------------------------------------------------------

u16 ML_R_Info(u32 index) {
  // An index past the end reads as 0, which callers take as no job, no clerk or no table;
  // ML_W_Info drops such a write.
  if (index >= ML_INFO_WORDS) return 0;
  return LoadLe<u16>(ML_BufPtr + ML_BLOCK_SIZE + 2 * index);
}

void ML_W_Info(u32 index, u16 value) {
  if (index >= ML_INFO_WORDS) return;
  StoreLe<u16>(ML_BufPtr + ML_BLOCK_SIZE + 2 * index, value);
}

int ML_WriteBlock(u32 at, const u8* data, u32 count) {
  // `at` is tested first so that the subtraction cannot wrap below zero. A piece that does not fit
  // is refused whole; nothing is written in part.
  if (at > ML_BLOCK_SIZE || count > ML_BLOCK_SIZE - at) return 0;
  if (count != 0) std::memcpy(ML_BufPtr + at, data, count);
  return 1;
}

int ML_ReadBlock(u32 at, u8* data, u32 count) {
  if (at > ML_BLOCK_SIZE || count > ML_BLOCK_SIZE - at) return 0;
  if (count != 0) std::memcpy(data, ML_BufPtr + at, count);
  return 1;
}

u16 ML_BlockBCC(u32 length) {
  return ML_BlockCheck(ML_BufPtr, std::min(length, ML_BLOCK_SIZE));
}

void ML_Send(const u8* frame) {
  const int port = handheld_port();
  for (u8 b : ML_FrameBytes(frame)) Send232(port, b);
}

u16 ML_Read(u8* frame, u32 max) {
  const int port = handheld_port();
  return ML_ReadFrom([port](u16 wait) { return Read232(port, wait); }, frame, max);
}

namespace {

// Reads one frame: true when a whole frame with a good sum came (its command is never 0, so
// a frame without data tells itself from nothing).
bool take_frame(u8* frame, u16* length) {
  ML_FrameCommand.set(frame, 0);
  const u16 n = ML_Read(frame, ML_FRAME_MAX);
  // The length is written only for a good frame, so a caller's value stays untouched otherwise.
  // The frame buffer may have been overwritten either way.
  if (n == ML_READ_FAILED || ML_FrameCommand.get(frame) == 0) return false;
  *length = n;
  return true;
}

}  // namespace

int ML_Polling(u8* frame, u8 (&status)[ML_HANDHELDS]) {
  // Works in two steps over several calls. With the countdown at 0 it sends a poll and returns 0
  // without reading; later calls try to read one frame and return 1 once the poll's answer is in.
  // `status` is filled only in that last case.
  if (ML_R_Info(ML_INFO_POLL) == 0) {
    u8 poll[ML_HEAD] = {};
    ML_FrameAddress.set(poll, 1);
    ML_FrameCommand.set(poll, ML_POLL);
    ML_Send(poll);
    ML_W_Info(ML_INFO_POLL, ML_POLL_SENT);
    return 0;
  }
  u16 n = 0;
  if (!take_frame(frame, &n)) return 0;
  // Any whole frame shows that the line is alive, so the countdown drops to 1 and the next poll
  // follows after about one step instead of ten.
  ML_W_Info(ML_INFO_POLL, 1);
  if (ML_FrameCommand.get(frame) != ML_POLL) return 0;
  ML_ReadPoll(ML_Data(frame), n, status);
  return 1;
}

int ML_GetData(int n, u8* frame) {
  // Asks at most twice and waits ML_GET_MS for each, so a silent handheld costs about one second.
  // The command of the frame that comes is left for the caller to check.
  for (int attempt = 0; attempt < 2; ++attempt) {
    u8 request[ML_HEAD + ML_GET_REQUEST] = {};
    ML_FrameCommand.set(request, ML_GET);
    ML_FrameLength.set(request, ML_GET_REQUEST);
    ML_GetHandheld.set(ML_Data(request), static_cast<u8>(n));
    ML_Send(request);
    const u16 start = TimerRead();
    while (TimerCheck(start) <= ML_GET_MS) {
      u16 got = 0;
      if (take_frame(frame, &got)) {
        if (ML_FrameAddress.get(frame) == n) return 1;
        // A frame from another address is dropped and the wait goes on within the same time
        // window, without asking anew.
        continue;
      }
      serve();
      Check232(handheld_port(), 5);
    }
  }
  return 0;
}

std::string ML_ErrorText(u16 error) {
  // An unknown number is shown with the text of error 1 instead of reading past the table.
  if (error > TM_ERROR_COUNT) error = 1;
  std::string text = trimmed(TmError(error));
  // The paper error also names the printer. Its text is cut to 15 characters to leave room for the
  // name; printer 3 takes the third message from MSG_KITCHEN_PRINTER_FIRST on, and values outside
  // 1 to 8 are pulled into that range.
  if (error == ERR_KP_PAPER) {
    if (text.size() > 15) text.resize(15);
    text += " " + trimmed(TmMessage(MSG_KITCHEN_PRINTER_FIRST +
                                    std::clamp<int>(WM_KpError.get(), 1, 8) - 1));
  }
  text.resize(std::min<std::size_t>(text.size(), ML_DATA_MAX - 3));
  return text;
}

void ML_Send_Error(u16 error) {
  const std::string text = ML_ErrorText(error);
  begin(ML_ERROR);
  // The length counts the closing zero byte, which is not copied but is already there from begin.
  ML_ErrorLength.set(tx_data(), static_cast<u8>(text.size() + 1));
  std::memcpy(tx_data() + ML_ERROR_HEAD, text.data(), text.size());
  send(ML_ERROR, ML_ERROR_HEAD + static_cast<u32>(text.size()) + 1);
}

// --- The keys ----------------------------------------------------------------------------------

namespace {

// Runs one event as the handheld order queue does: 0 or the error it left (cleared).
u16 key(u8 type, u32 value) {
  return HH_BufProcess(type, value);
}

// An item during a split: picked from the table and moved with the quantity as entry, one
// piece too (without an entry the whole line would move). The entry is read as a key reads
// it, so that the split takes its value and not the table number typed before.
u16 split_item(u16 code, u32 qty) {
  // The counter is 16 bits wide and the loop ends when it wraps to 0, should the list never report
  // its end. The first line with a matching code is the one moved.
  for (u16 i = 1; i != 0; ++i) {
    if (BBufGetItem(BBUF_NTH_LISTED, i) == 0) return ERR_INVALID_ENTRY;
    if (WM_ScratchCode.get() != code) continue;
    // The split moves whole pieces: 250 hundredths are entered as 2, and 0 or 50 as 1, never as an
    // empty entry.
    HH_GetEntry(std::max<u32>(qty / 100, 1));
    GetEntry();
    ErrorNumber.set(0);
    BBufSplit(i, 0);
    const u16 error = PendingError(ErrorNumber.get());
    // The error was saved above because clear_key resets ErrorNumber.
    if (error != 0) clear_key();
    return error;
  }
  return ERR_INVALID_ENTRY;
}

u16 item(int kind, const u8* data) {
  u32 number = ML_OrderArticle.get(data);
  // Articles above ML_PLU_LAST are modifiers whatever kind the caller gave; taking ML_PLU_LAST off
  // gives the modifier's own number.
  if (number > ML_PLU_LAST) {
    number -= ML_PLU_LAST;
    kind = K_MODIFIER;
  }
  const u16 raw = ML_OrderQty.get(data);
  const bool negative = (raw & ML_QTY_NEGATIVE) != 0;
  // Turns a two's complement quantity into its size: 0xFF9C becomes 0x10000 - 0xFF9C = 100, one
  // piece. The sign is kept apart in `negative`.
  const u32 qty = negative ? (0x10000u - raw) & 0xFFFF : raw;
  const bool modifier = kind == K_MODIFIER;
  if (WM_BalState.get() == BAL_STATE_SPLIT)
    return split_item(static_cast<u16>((modifier ? CODE_MODI_BASE : CODE_PLU_BASE) + number),
                      qty);
  // The quantity key takes thousandths, so 250 hundredths are sent as 2500. One piece, and a
  // quantity of 0, need no key, and a modifier is booked without a quantity of its own.
  if (!modifier && qty != ONE_PIECE && qty != 0) key(HH_QUANTITY, qty * 10);
  const u32 price = ML_OrderPrice.get(data);
  if (kind == K_LEVEL_ITEM) {
    const u8 level = ML_OrderLevel.get(data);
    // Levels count from 1 in the record and from 0 for the key; level 0 means none was given and
    // sends no key.
    if (level != 0) key(HH_LEVEL, level - 1u);
  } else if (price != 0 && !modifier) {
    key(HH_PRICE, price);
  }
  if (kind == K_LEVEL_ITEM || kind == K_VOID_ITEM || negative) key(HH_CORRECTION, VOID_MODE);
  // The article comes last because the quantity, level and price keys before it only prepare the
  // sale. Their results are not looked at; the caller gets the error of this key alone.
  return key(modifier ? HH_MODIFIER : HH_PLU, number);
}

}  // namespace

u16 ML_Process(int kind, const u8* data) {
  // A pending error or typed digits from an earlier step would otherwise be mixed into the first
  // key below.
  ErrorNumber.set(0);
  ClearEntry();
  switch (kind) {
    case K_OPEN:
      return key(HH_TABLE, ML_ReqTable.get(data));
    case K_FINISH:
      return key(HH_FINISH, 0);
    case K_INVOICE: {
      const u8 type = ML_ReqInvoiceType.get(data);
      u16 error = key(HH_TABLE, ML_ReqTable.get(data));
      // Type 0 runs balance function 4 and then the tender, type 1 runs 5 and then the tender, and
      // type 2 or above runs 4 and then function 1. Each step runs only if the one before left no
      // error.
      if (error == 0) error = key(HH_BALF, type == 1 ? 5 : 4);
      if (error == 0) error = type < 2 ? key(HH_TENDER, 1) : key(HH_BALF, 1);
      // Function 1 is also run after a failure; its own result is dropped so that the caller gets
      // the first error.
      if (error != 0) key(HH_BALF, 1);
      return error;
    }
    case K_SPLIT: {
      const u16 error = key(HH_TABLE, ML_ReqTable.get(data));
      return error != 0 ? error : key(HH_SPLIT_START, 0);
    }
    case K_TRANSFER: {
      key(HH_TRANSFER, 0);
      const u16 error = key(HH_TABLE, ML_ReqTransferTo.get(data));
      // CLEAR follows whether or not the transfer worked. The error was taken before it, since
      // clear_key wipes ErrorNumber.
      clear_key();
      return error;
    }
    case K_CLERK:
      return key(HH_BALF, 8);
    // 40 is K_ITEM. 42 and 44 take the same path, as item tests only for the modifier, level and
    // void kinds.
    case 40:
    case 42:
    case 44:
    case K_MODIFIER:
    case K_LEVEL_ITEM:
    case K_VOID_ITEM:
      return item(kind, data);
    default:
      return ERR_INVALID_FUNCTION;
  }
}

// --- Article blocks ----------------------------------------------------------------------------

void ML_SendBlock(u8 command, u16 marker, u32 length) {
  // Rounded up to an even length and held to the block size. The byte that may be added at the end
  // counts in the check value and is sent, so both sides reckon over the same bytes.
  length = std::min<u32>((length + 1) & ~1u, ML_BLOCK_SIZE);
  const u32 first = std::min(length, ML_FIRST_PART);
  // Rounded up: one byte beyond the first frame already makes one further part, and a block that
  // fits into the first frame has none.
  const u32 parts = length > ML_FIRST_PART ? (length - ML_FIRST_PART + ML_PART - 1) / ML_PART : 0;
  begin(command);
  ML_BlockCheckValue.set(tx_data(), ML_BlockBCC(length));
  ML_BlockLength.set(tx_data(), static_cast<u16>(length));
  ML_BlockParts.set(tx_data(), static_cast<u8>(parts));
  ML_BlockMarker.set(tx_data(), marker);
  ML_ReadBlock(0, tx_data() + ML_BLOCK_HEAD, first);
  send(command, first + ML_BLOCK_HEAD);
  u32 sent_last = 0;
  // The handheld sets the pace: it asks for parts by number and may ask for one again. The loop
  // ends once the last part has been sent, or when the handheld stays silent. Waiting here
  // overwrites rx, so the request must have been read before this call.
  while (sent_last < parts) {
    if (await_handheld(ML_Handheld, rx, ML_PART_WAIT_MS) == 0) return;
    const u8 part = ML_PartNumber.get(rx_data());
    // Another command, a frame too short to hold a part number, or a number outside 1 to `parts`
    // is acknowledged and otherwise ignored.
    if (ML_FrameCommand.get(rx) != ML_BLOCK_PART || ML_FrameLength.get(rx) < ML_PART_HEAD ||
        part < 1 || part > parts) {
      ack();
      continue;
    }
    // Part 1 begins right after the bytes of the first frame. The last part may be shorter, which
    // the minimum below takes care of.
    const u32 at = ML_FIRST_PART + (part - 1u) * ML_PART;
    const u32 size = std::min(ML_PART, length - at);
    begin(ML_BLOCK_PART);
    ML_PartNumber.set(tx_data(), part);
    ML_ReadBlock(at, tx_data() + ML_PART_HEAD, size);
    send(ML_BLOCK_PART, size + ML_PART_HEAD);
    if (part == parts) sent_last = part;
    serve_for(ML_PART_PAUSE_MS);
  }
}

namespace {

// Command 205: a message of the text memory (47 for kind 0, 79 for 1, 40 otherwise), also
// on the operator display.
void set_frame(int kind) {
  const int message = kind == 0 ? MSG_FINISHED : kind == 1 ? MSG_DOWNLOAD : MSG_ONE_MOMENT;
  begin(ML_FRAME);
  ML_FrameKind.set(tx_data(), kind == 0 ? 0 : 1);
  ML_FrameKind2.set(tx_data(), kind == 0 ? 0 : 1);
  const std::string text = trimmed(TmMessage(message));
  std::memcpy(ML_FrameText.ptr(tx_data()), text.data(),
              std::min<std::size_t>(text.size(), ML_FrameText.size));
  send(ML_FRAME, ML_FRAME_DATA);
  const u16 selection = PrinterSelection.get();
  // Selection 1 sends the text to the operator display; the former selection is put back so that a
  // printout under way goes on where it was.
  PrinterSelection.set(1);
  OutPutStr(text.c_str());
  PrinterSelection.set(selection);
}

std::string plu_name() {
  // The second name is used only when the option is on and the PLU file has such a field. The PLU
  // must already have been read.
  if (Option(OPT_SECOND_NAME) && AM_PluName2Len.get() != 0) return trimmed(WM_PluName2.text());
  return trimmed(WM_PluName.text());
}

// Appends `bytes` to the block at *at; false when the block area is full.
bool append(u32* at, const std::vector<u8>& bytes) {
  // A record goes in whole or not at all, and *at stays put when it does not fit, so the block
  // ends on a complete record.
  if (ML_WriteBlock(*at, bytes.data(), static_cast<u32>(bytes.size())) == 0) return false;
  *at += static_cast<u32>(bytes.size());
  return true;
}

// The condiment list of the PLU in work: the first list of its mask that holds items.
std::vector<u16> condiment_items() {
  std::vector<u16> items;
  if (AM_PluLastField.get() == 0 || AM_CondiCount.get() == 0) return items;
  const u32 mask = WM_PluCondi.get();
  const u8 kept = WM_CondiNo.get();
  // Bit k - 1 of the mask stands for list k. With mask 6, list 2 is tried first, and list 3 only
  // if list 2 gives no items.
  for (u32 k = 1; k <= 32 && k <= AM_CondiCount.get() && items.empty(); ++k) {
    if ((mask & (1u << (k - 1))) == 0) continue;
    WM_CondiNo.set(static_cast<u8>(k));
    if (ReadCondi() == 0) continue;
    for (int i = 1; i <= WM_CondiCount.get(); ++i) {
      const u16 code = GetCondiItem(0, i);
      if (code > CONDI_ITEM_OFFSET) items.push_back(static_cast<u16>(code - CONDI_ITEM_OFFSET));
    }
  }
  WM_CondiNo.set(kept);
  return items;
}

}  // namespace

u32 ML_Plu_Records(const u8* request, u32 length) {
  // Copied out before anything else, so the request frame is not needed once the records are being
  // built.
  const std::vector<u16> articles = ML_ReadArticleRequest(request, length);
  const u32 kept_plu = WM_PluNo.get();
  const u16 kept_modi = WM_ModiNo.get();
  const bool wide = AM_PluPriceWidth.get() >= 3;
  u32 at = 0;
  for (const u32 number : articles) {
    // Each record starts with two bytes: 0, 0 without condiments, or 1 and the number of items,
    // which then follow low byte first. The name with a zero byte and the price part come after
    // them.
    std::vector<u8> r = {0, 0};
    std::string name;
    bool plu = false;
    if (number <= ML_PLU_LAST) {
      WM_PluNo.set(number);
      plu = number != 0 && number <= AM_PluCount.get() && ReadPlu() != 0;
      if (plu) {
        name = plu_name();
        const std::vector<u16> items = condiment_items();
        if (!items.empty()) {
          r = {1, static_cast<u8>(items.size())};
          for (u16 v : items) r.insert(r.end(), {static_cast<u8>(v), static_cast<u8>(v >> 8)});
        }
      }
    } else {
      WM_ModiNo.set(static_cast<u16>(number - ML_PLU_LAST));
      if (ReadModi() != 0) {
        // A modifier that belongs to a PLU goes out under the PLU's name, otherwise under its own.
        if (CheckPluModifier(3) != 0 && ReadPlu() != 0)
          name = plu_name();
        else
          name = trimmed(WM_ModiName.text());
      }
    }
    // An article that cannot be read still gets a record, with an empty name, so the records keep
    // the order and number of the request.
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    if (plu) {
      const u32 prices = std::clamp<u32>(AM_PluPriceCount.get(), 1, WM_PLU_PRICES);
      // The top bits tell the width of a price and the rest how many follow: three prices give 67
      // with two bytes each, or 131 with three bytes each.
      r.push_back(static_cast<u8>((wide ? 128 : 64) + prices));
      for (u32 level = 0; level < prices; ++level) {
        Bcd price;
        GetPluPriceL(static_cast<int>(level), price);
        const u32 v = BcdDWord(price);
        r.push_back(static_cast<u8>(v));
        r.push_back(static_cast<u8>(v >> 8));
        if (wide) r.push_back(static_cast<u8>(v >> 16));
      }
    } else {
      r.push_back(65);
    }
    // When the block area is full, the remaining articles are left out and the length so far is
    // returned.
    if (!append(&at, r)) break;
  }
  WM_PluNo.set(kept_plu);
  WM_ModiNo.set(kept_modi);
  return at;
}

u32 ML_Dept_Records() {
  const u32 n = std::min<u32>(AM_DeptCount.get(), ML_DEPT_LAST);
  const u32 kept_plu = WM_PluNo.get();
  const u16 kept_dept = WM_DeptNo.get();
  // The PLUs' departments, read once.
  std::vector<std::pair<u16, u16>> depts;
  const u32 plus = std::min<u32>(ML_PLU_LAST, AM_PluCount.get());
  // One pass over the PLU file serves all departments; reading it anew for each would multiply the
  // file reads. A PLU that cannot be read gets departments 0, 0 and so matches none, as the
  // numbers below start at 1.
  for (u32 p = 1; p <= plus; ++p) {
    WM_PluNo.set(p);
    depts.push_back(ReadPlu() != 0 ? std::pair<u16, u16>{WM_PluDept.get(), WM_PluDept2.get()}
                                   : std::pair<u16, u16>{0, 0});
  }
  u32 at = 0;
  u16 keepalive = TimerRead();
  int alternate = 1;
  for (u32 d = 1; d < n; ++d) {
    // A long build would leave the handheld without a sign of life, so after more than five
    // seconds a message goes out, changing between kinds 1 and 2.
    if (TimerCheck(keepalive) > ML_KEEPALIVE_MS) {
      set_frame(alternate);
      alternate = alternate == 1 ? 2 : 1;
      keepalive = TimerRead();
    }
    WM_DeptNo.set(static_cast<u16>(d));
    if (ReadDept() == 0) break;
    std::vector<u8> r(ML_DEPT_HEAD, 0);
    const std::string name = trimmed(WM_DeptName.text());
    std::memcpy(ML_DeptName.ptr(r.data()), name.data(),
                std::min<std::size_t>(name.size(), ML_DeptName.size));
    u16 count = 0;
    // Stops while there is still room for the two bytes of another PLU number, so a department
    // with very many PLUs lists only the first of them.
    for (u32 p = 1; p <= depts.size() && r.size() + 2 <= ML_DEPT_RECORD_END; ++p) {
      const auto [dept, dept2] = depts[p - 1];
      // The second department counts only with the option on. A PLU with both departments the same
      // is still listed once, since this is a single test.
      if (dept != d && !(Option(OPT_PLU_NO_DEPT) && dept2 == d)) continue;
      r.push_back(static_cast<u8>(p));
      r.push_back(static_cast<u8>(p >> 8));
      ++count;
    }
    // A department without PLUs is left out of the block.
    if (count == 0) continue;
    ML_DeptCount.set(r.data(), count);
    ML_DeptNumber.set(r.data(), static_cast<u16>(d));
    if (!append(&at, r)) break;
  }
  if (at < ML_BLOCK_SIZE) {
    std::vector<u8> r(ML_DEPT_HEAD, 0);
    const u16 kept_modi = WM_ModiNo.get();
    u16 count = 0;
    for (u32 m = 1; m <= ML_MODI_LAST && m <= AM_ModiCount.get(); ++m) {
      WM_ModiNo.set(static_cast<u16>(m));
      if (ReadModi() == 0) continue;
      // Modifiers are listed above ML_PLU_LAST, the same numbering that ML_Plu_Records and item
      // take apart again.
      r.push_back(static_cast<u8>(m + ML_PLU_LAST));
      r.push_back(static_cast<u8>((m + ML_PLU_LAST) >> 8));
      ++count;
    }
    WM_ModiNo.set(kept_modi);
    ML_DeptCount.set(r.data(), count);
    // The modifiers go out as one more department under number n. The loop above stops before n,
    // so no number appears twice.
    ML_DeptNumber.set(r.data(), static_cast<u16>(n));
    ML_DeptKind.set(r.data(), ML_DEPT_MODIFIERS);
    const std::string name = trimmed(TmMessage(MSG_HH_MODIFIERS));
    std::memcpy(ML_DeptName.ptr(r.data()), name.data(),
                std::min<std::size_t>(name.size(), ML_DeptName.size));
    append(&at, r);
  }
  WM_PluNo.set(kept_plu);
  WM_DeptNo.set(kept_dept);
  // The number alone is not enough: the department record in work must match it again.
  ReadDept();
  return at;
}

// --- The requests --------------------------------------------------------------------------------

namespace {

// Totals of `table` for request `command` into the answer frame: the table's amount
// (ML_AnsAmountShort for commands 176 and 146, else ML_AnsAmountLong); table 0 answers the
// list of open tables itself.
u16 bal_tot(u16 table, u8 command) {
  const u16 clerk = hh_clerk();
  if (clerk == 0 || clerk > AM_ClerkCount.get()) return ERR_SELECT_CLERK;
  // With the option on, a clerk without the take-over right sees and opens only the tables that
  // are his own.
  const bool own_only = Option(OPT_CHECK_CLERKS) && (clerk_status(clerk) & HH_CLERK_TAKES_OVER) == 0;
  if (table == 0) {
    // The request for all tables gets two frames: an empty one at once, as the search can take
    // time, and then the list.
    answer(command);
    begin(command);
    u32 entries = 0;
    bool keeper_lost = false;
    // The test against 0 ends the loop if the 16-bit counter wraps, and the list stops at
    // TOTALS_MAX entries.
    for (u16 t = 1; t != 0 && t <= AM_TableCount.get() && entries < TOTALS_MAX; ++t) {
      if (!HH_LoadListedTable(t, keeper_lost)) continue;
      if (own_only && WM_BalClerk.get() != clerk) continue;
      u8* e = tx_data() + entries++ * ML_TOTALS_ENTRY;
      ML_TotalsTable.set(e, t);
      ML_TotalsAmount.set(e, signed_amount(LoadBcd(WM_BalTotal)));
    }
    send(command, entries * ML_TOTALS_ENTRY);
    return 0;
  }
  Bcd number;
  DWordBcd(number, table);
  if (GetBalance(1, TREC_TABLE, number) == 0) return ERR_INVALID_BALANCE;
  ReadBalTot(0);
  const bool open = BalIsOpen();
  if (own_only && open && WM_BalClerk.get() != clerk) return ERR_WRONG_CLERK;
  const u32 amount = open ? signed_amount(LoadBcd(WM_BalTotal)) : 0;
  // The two short forms need an open table and report an error without one. The others accept a
  // table that is not open and give the amount 0, which is how a new table can be started. The
  // amount is only placed in tx; the caller sends it.
  const bool short_form = command == ML_TABLE_BALANCE || command == ML_INVOICE;
  if (short_form)
    ML_AnsAmountShort.set(tx_data(), amount);
  else
    ML_AnsAmountLong.set(tx_data(), amount);
  return short_form && !open ? ERR_BALANCE_NOT_OPEN : 0;
}

void clerk_set(u16 clerk) {
  begin(ML_CLERK_SET);
  ML_ClerkMark.set(tx_data(), ML_CLERK_MARK);
  if (clerk == 0) {
    // The former clerk is signed off before the number is looked at, so a refused request leaves
    // the handheld without a clerk.
    ML_W_Info(ML_INFO_CLERK + ML_Handheld, 0);
    const u16 asked = ML_ClerkNumber.get(rx_data());
    // 1 refuses a number the register does not have, 2 means the clerk must first give a code
    // through ML_CLERK_PIN, and 0 signs the clerk on by calling this function again with the
    // number.
    const u8 verdict = asked > AM_ClerkCount.get() || asked == 0 ? 1
                       : (AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0 ? 2
                                                                       : 0;
    ML_ClerkVerdict.set(tx_data(), verdict);
    if (verdict == 0) {
      clerk_set(asked);
      return;
    }
    send(ML_CLERK_SET, ML_ClerkNameLength.offset);
    return;
  }
  const u16 kept = WM_ClerkNo.get();
  WM_ClerkNo.set(clerk);
  std::string name = ReadClerk() != 0 ? trimmed(WM_ClerkName.text()) : "";
  WM_ClerkNo.set(kept);
  ReadClerk();
  name.resize(std::min<std::size_t>(name.size(), CLERK_NAME_MAX));
  ML_ClerkNameLength.set(tx_data(), static_cast<u8>(name.size()));
  std::memcpy(tx_data() + ML_CLERK_NAME_AT, name.data(), name.size());
  // The name has no fixed length, so the clerk number sits right behind its last character.
  tx_data()[ML_CLERK_NUMBER_AT + name.size()] = static_cast<u8>(clerk);
  ML_W_Info(ML_INFO_CLERK + ML_Handheld, clerk);
  send(ML_CLERK_SET, ML_CLERK_NUMBER_AT + static_cast<u32>(name.size()) + 1);
}

void clerk_pin() {
  const u16 clerk = ML_ClerkNumber.get(rx_data());
  const u16 code = ML_ClerkCode.get(rx_data());
  u8 verdict = 0;
  // Every clerk the register has may pass its code, the last one too.
  if (clerk == 0 || clerk > AM_ClerkCount.get()) {
    verdict = 1;
  } else {
    const u8 options = AM_ClerkOption.get();
    // Without secret codes the clerk's own number is the code. With them it is the time code or
    // the secret number, cut to the 16 bits that the handheld sends.
    u32 expected = clerk;
    if ((options & CLERK_OPT_SECRET) != 0) {
      const u16 kept = WM_ClerkNo.get();
      WM_ClerkNo.set(clerk);
      ReadClerk();
      expected = ((options & CLERK_OPT_TIME_CODE) != 0 ? WM_ClerkTimeCode.get()
                                                       : WM_ClerkSecret.get()) & 0xFFFF;
      WM_ClerkNo.set(kept);
      ReadClerk();
    }
    if (code != expected) verdict = 2;
  }
  if (verdict == 0) {
    // Sends an ML_CLERK_SET answer with the name, so a correct code is answered by two frames. It
    // uses tx, which is why the verdict is built afterwards.
    clerk_set(clerk);
    WM_ClerkSigned.set(static_cast<u16>(clerk + HH_CLERK_SIGNED_OFFSET));
  }
  begin(ML_CLERK_PIN);
  ML_ClerkVerdict.set(tx_data(), verdict);
  send(ML_CLERK_PIN, 1);
}

void items_answer() {
  begin(ML_PLU_LIST);
  send(ML_PLU_LIST, ML_Plu_List(tx));
}

void table_open() {
  if (kp_error()) return ML_Send_Error(ERR_KP_PAPER);
  const u16 table = ML_ReqTable.get(rx_data());
  begin(ML_TABLE_OPEN);
  const u16 error = bal_tot(table, ML_TABLE_OPEN);
  if (error != 0) return ML_Send_Error(error);
  // For table 0 bal_tot has already sent the list of open tables.
  if (table == 0) return;
  // Must be stored before items_answer, because ML_Plu_List takes the table from this word and not
  // from the request.
  ML_W_Info(ML_INFO_TABLE + ML_Handheld, table);
  begin(ML_TABLE_OPEN);
  ML_ReqTable.set(tx_data(), table);
  send(ML_TABLE_OPEN, 2);
  items_answer();
}

u32 received_bytes = 0;

// Reads the handheld's order into the block area, part by part: the number of order records
// (0 on failure); received_bytes the bytes that arrived.
u32 table_read() {
  received_bytes = 0;
  const auto ask = [](u16 part) {
    begin(ML_ITEMS);
    if (part == 0) {
      ML_ItemsAsk.set(tx_data(), ML_ITEMS_FIRST_ASK);
      send(ML_ITEMS, 4);
    } else {
      ML_ItemsPart.set(tx_data(), part);
      send(ML_ITEMS, 2);
    }
  };
  u16 part = 0;
  u32 count = 0;
  // Part 0 brings the record count and the total length, the later parts only more bytes. An order
  // in two parts runs: ask 0, store at the start, ask 1, store behind it, ask 2, and an empty
  // frame ends the exchange.
  ask(0);
  while (true) {
    if (await_handheld(ML_Handheld, rx, ML_PART_WAIT_MS) == 0) return 0;
    const u16 length = ML_FrameLength.get(rx);
    if (ML_FrameCommand.get(rx) != ML_ITEMS) {
      ack();
      continue;
    }
    if (length == 0) break;
    // A part other than the one asked for is dropped and the same part is requested again, so no
    // bytes are stored twice or out of order.
    if (length < 2 || ML_ItemsPart.get(rx_data()) != part) {
      ask(part);
      continue;
    }
    if (part == 0) {
      // Checked before the subtraction below, which would wrap for a frame shorter than its head.
      if (length < ML_ITEMS_FIRST_AT) break;
      count = ML_ItemsCount.get(rx_data());
      const u16 total = ML_ItemsTotal.get(rx_data());
      if (ML_WriteBlock(0, rx_data() + ML_ITEMS_FIRST_AT, length - ML_ITEMS_FIRST_AT) == 0) break;
      received_bytes = length - ML_ITEMS_FIRST_AT;
      // The first frame already holds the whole order, so nothing more is asked for.
      if (length == total) break;
    } else {
      if (length <= ML_ITEMS_PART_AT) break;
      if (ML_WriteBlock(received_bytes, rx_data() + ML_ITEMS_PART_AT, length - ML_ITEMS_PART_AT) == 0)
        break;
      received_bytes += length - ML_ITEMS_PART_AT;
    }
    ask(++part);
  }
  ack();
  // The count is what the handheld announced, even if storing stopped early; received_bytes tells
  // how much of it is really there.
  return count;
}

void table_close(int job) {
  if (kp_error()) return ML_Send_Error(ERR_KP_PAPER);
  // `job` is 0 for a request just received and otherwise the waiting job. A job has no request
  // data any more, so its table comes from the info word.
  const u16 table = job == 0 ? ML_ReqTable.get(rx_data()) : hh_table();
  // While the register is busy the request is only noted and gets no answer here. ML_Check runs it
  // again later with its job number.
  if (job == 0 && HH_RegisterBusy()) return set_job(JOB_CLOSE, table);
  begin(ML_TABLE_CLOSE);
  if (table == 0) return send(ML_TABLE_CLOSE, 6);  // no table: six zero bytes
  ML_ReqTable.set(tx_data(), table);
  send(ML_TABLE_CLOSE, 2);
  const u32 count = table_read();
  // table_read has reused rx and tx by now, so the table is passed from the copy taken at the
  // start.
  ML_New_Order(table, count, received_bytes);
  ML_W_Info(ML_INFO_TABLE + ML_Handheld, 0);
}

void table_balance() {
  const u16 table = ML_ReqTable.get(rx_data());
  if (table == 0) return ML_Send_Error(ERR_INVALID_BALANCE);
  if (kp_error()) return ML_Send_Error(ERR_KP_PAPER);
  begin(ML_TABLE_BALANCE);
  const u16 error = bal_tot(table, ML_TABLE_BALANCE);
  if (error != 0) return ML_Send_Error(error);
  // Saved because items_answer builds its own frame in tx; the balance answer is made anew after
  // it.
  const u32 amount = ML_AnsAmountShort.get(tx_data());
  ML_W_Info(ML_INFO_TABLE + ML_Handheld, table);
  items_answer();
  begin(ML_TABLE_BALANCE);
  ML_AnsAmountShort.set(tx_data(), amount);
  send(ML_TABLE_BALANCE, 5);
}

void table_invoice(int job) {
  if (kp_error()) return ML_Send_Error(ERR_KP_PAPER);
  const u16 table = job == 0 ? ML_ReqTable.get(rx_data()) : hh_table();
  // Undoes the coding of set_job below: job 3 gives type 1 again.
  const u8 type = job == 0 ? ML_ReqInvoiceType.get(rx_data()) : static_cast<u8>(job - JOB_INVOICE);
  if (job == 0 && HH_RegisterBusy())
    return set_job(static_cast<u16>(JOB_INVOICE + std::min<u8>(type, JOB_MASK - JOB_INVOICE)),
                   table);
  ML_W_Info(ML_INFO_TABLE + ML_Handheld, 0);
  begin(ML_INVOICE);
  u16 error = bal_tot(table, ML_INVOICE);
  if (error == 0) {
    u8 keep[ML_FRAME_MAX];
    // The answer with the balance is ready before the invoice, since the table may no longer be
    // open afterwards. The copy protects it from whatever the keys do to tx.
    std::memcpy(keep, tx, sizeof keep);
    clear_key();
    u8 data[ML_TABLE_REQUEST] = {};
    ML_ReqTable.set(data, table);
    ML_ReqInvoiceType.set(data, type);
    error = ML_Process(K_INVOICE, data);
    std::memcpy(tx, keep, sizeof keep);
  }
  if (error != 0) return ML_Send_Error(error);
  send(ML_INVOICE, 11);
}

void table_transfer() {
  clear_key();
  if (WM_TransState.get() != 0) return ML_Send_Error(ERR_STILL_IN_TRANS);
  u16 error = ML_Process(K_OPEN, rx_data());
  if (error == 0) {
    error = ML_Process(K_TRANSFER, rx_data());
    // The source table was opened for the transfer, so a failure finishes it again instead of
    // leaving it open. The error reported is still that of the transfer.
    if (error != 0) ML_Process(K_FINISH, rx_data());
  }
  if (error != 0) return ML_Send_Error(error);
  answer(ML_TABLE_TRANSFER, 1);
}

void clerk_transfer() {
  clear_key();
  if (WM_TransState.get() != 0) return ML_Send_Error(ERR_STILL_IN_TRANS);
  ErrorNumber.set(0);
  u16 error = ML_Process(K_CLERK, rx_data());
  if (error == 0) {
    ErrorNumber.set(0);
    TransferBalClerk(TREC_TABLE, ML_ReqClerkTo.get(rx_data()));
    // Taken before ErrorNumber is reset on the next line.
    error = PendingError(ErrorNumber.get());
    ErrorNumber.set(0);
  }
  if (error != 0) {
    clear_key();
    return ML_Send_Error(error);
  }
  ack();
}

void set_text(u16 number, const std::string& text) {
  begin(ML_TEXT);
  ML_TextNumber.set(tx_data(), number);
  const std::size_t n = std::min<std::size_t>(text.size(), ML_TEXT_MAX);
  std::memcpy(tx_data() + ML_TEXT_HEAD, text.data(), n);
  send(ML_TEXT, ML_TEXT_HEAD + static_cast<u32>(n) + 1);
}

void set_level() {
  const u32 levels = std::clamp<u32>(AM_PluPriceCount.get(), 1, WM_PLU_PRICES);
  begin(ML_LEVELS);
  ML_LevelCount.set(tx_data(), static_cast<u8>(levels));
  send(ML_LEVELS, 1);
  const u8 kept = WM_LevelNo.get();
  for (u32 level = 1; level <= levels; ++level) {
    WM_LevelNo.set(static_cast<u8>(level));
    std::string name = ReadLevel() != 0 ? trimmed(WM_LevelName.text()) : "";
    // A level without a name is shown as the caption and its number. The texts are numbered from
    // 450, which is level 1.
    if (name.empty()) name = trimmed(TmCaption(0)) + " " + std::to_string(level);
    set_text(static_cast<u16>(449 + level), name);
  }
  WM_LevelNo.set(kept);
  ReadLevel();
}

void set_status() {
  begin(ML_STATUS);
  const u8 kind = static_cast<u8>(Param(P_HANDHELD_TYPE) - 2);
  // The status answer's data bytes, the rest zero: the handheld kind twice, the fixed marks,
  // and at 32 how the handheld closes an order (164: its lines are not merged at the end).
  const std::pair<u32, u8> bytes[] = {
      {0, kind}, {2, 194}, {3, 3}, {16, 64}, {17, 76}, {18, 222}, {19, 22}, {28, kind},
      {30, 2}, {31, 10}, {32, static_cast<u8>(Option(OPT_NO_MERGE_AT_END) ? 164 : 167)}, {33, 2}};
  for (const auto& [at, v] : bytes) tx_data()[at] = v;
  send(ML_STATUS, ML_STATUS_DATA);
  // With a single price there is nothing to choose, so the level names follow the status only from
  // two prices on.
  if (AM_PluPriceCount.get() >= 2) set_level();
}

void versions() {
  if (LockPosition.get() == LOCK_P) {
    const u16 selection = PrinterSelection.get();
    PrinterSelection.set(1);
    const u8* v = rx_data();
    const std::string hw = "Hardware:" + std::to_string(ML_HardwareMajor.get(v)) + "." +
                           std::to_string(ML_HardwareMinor.get(v));
    const u8 minor = ML_SoftwareMinor.get(v);
    const std::string sw = "Software:" + std::to_string(ML_SoftwareMajor.get(v)) + "." +
                           std::to_string(minor / 10 % 10) + std::to_string(minor % 10);
    OutPutStr(hw.c_str());
    OutPutStr(sw.c_str());
    PrinterSelection.set(selection);
  }
  answer(ML_STATUS_REQUEST);
}

void plu_block() {
  // Built before anything is sent, because ML_SendBlock waits for part requests in rx and so
  // overwrites the article list.
  const u32 length = ML_Plu_Records(rx_data(), ML_FrameLength.get(rx));
  set_frame(1);
  ML_SendBlock(ML_BLOCK, 0, length);
  set_frame(0);
}

void dept_block() {
  const u32 length = ML_Dept_Records();
  ML_SendBlock(ML_DEPT_BLOCK, 0xFFFF, length);
  set_frame(0);
}

void dispatch(int job) {
  switch (ML_FrameCommand.get(rx)) {
    case ML_VERSIONS: return versions();
    case ML_CLERK_SET: return clerk_set(0);
    case ML_CLERK_PIN: return clerk_pin();
    case ML_TABLE_OPEN: return table_open();
    case ML_TABLE_CLOSE: return table_close(job);
    case ML_TABLE_TRANSFER: return table_transfer();
    case ML_PLU_BLOCK: return plu_block();
    case ML_STATUS_REQUEST: return set_status();
    case ML_INVOICE: return table_invoice(job);
    case ML_CLERK_OFF:
      ML_W_Info(ML_INFO_CLERK + ML_Handheld, 0);
      return answer(ML_CLERK_OFF, 1);
    case ML_PLU_LIST: return items_answer();
    case ML_DEPT_REQUEST:
    case ML_DEPT_BLOCK: return dept_block();
    case ML_TABLE_TOTALS: {
      begin(ML_TABLE_TOTALS);
      // Table 0 makes bal_tot send its answer itself, so only an error is left to send here.
      const u16 error = bal_tot(0, ML_TABLE_TOTALS);
      if (error != 0) ML_Send_Error(error);
      return;
    }
    case ML_ASK_VERSIONS: return answer(ML_VERSIONS);
    case ML_TABLE_BALANCE: return table_balance();
    case ML_CLERK_TRANSFER: return clerk_transfer();
    case ML_LEVELS: return set_level();
    case ML_FRAME:
    case ML_ITEMS: return ack();
    default: return ML_Send_Error(ERR_INVALID_FUNCTION);
  }
}

}  // namespace

u32 ML_Plu_List(u8* frame) {
  const u16 table = hh_table();
  u8* out = ML_Data(frame) + ML_LIST_AT;
  u32 records = 0;
  const u16 selection = PrinterSelection.get();
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  // A table that is not open still lists its items unless the option forbids it. Without a table,
  // or without its record, the answer has 0 records.
  if (table != 0 && LoadBalTot(TREC_TABLE, table) &&
      (BalIsOpen() || !Option(OPT_SEAT_PAID_KEPT))) {
    PrinterSelection.set(0);
    WM_TicketBalKind.set(TREC_TABLE);
    WM_TicketBalNo.set(table);
    Bcd q, price;
    for (u16 i = 1; i != 0 && records < LIST_MAX; ++i) {
      if (BBufGetItem(BBUF_NTH_LISTED, i) == 0) break;
      const u16 code = WM_ScratchCode.get();
      u32 item = 0;
      if (code > CODE_PLU_BASE && u32{code} - CODE_PLU_BASE <= ML_PLU_LAST)
        item = code - CODE_PLU_BASE;
      else if (code > CODE_MODI_BASE && code <= CODE_MODI_LAST)
        item = code - CODE_MODI_BASE + ML_PLU_LAST;
      if (item == 0) continue;
      GetTRec(&q, &price);
      std::int32_t left = hundredths(q);
      // A line with quantity 0 is listed as one piece; otherwise the loop below would write no
      // record for it.
      if (left == 0) left = ONE_PIECE;
      const u32 unit = signed_amount(price);
      // A larger quantity fills further records.
      while (left != 0 && records < LIST_MAX) {
        // A quantity of 25000 gives records of 10000, 10000 and 5000, and -12000 gives -10000 and
        // -2000, each with the same unit price.
        const std::int32_t part = std::clamp<std::int32_t>(left, -static_cast<std::int32_t>(LIST_QTY_MAX),
                                         static_cast<std::int32_t>(LIST_QTY_MAX));
        u8* r = out + records++ * ML_LIST_RECORD;
        std::memset(r, 0, ML_LIST_RECORD);
        ML_ListArticle.set(r, static_cast<u16>(item));
        ML_ListQty.set(r, static_cast<u16>(part));
        ML_ListPrice.set(r, static_cast<u16>(unit));
        left -= part;
      }
    }
  }
  WM_TicketBalKind.set(kind);
  WM_TicketBalNo.set(number);
  PrinterSelection.set(selection);
  // The record count stands in the first byte, ahead of the records, and is known only now.
  ML_Data(frame)[0] = static_cast<u8>(records);
  return records * ML_LIST_RECORD + ML_LIST_AT;
}

void ML_New_Order(u16 table, u32 count, u32 received) {
  clear_key();
  u8 open[ML_TABLE_REQUEST] = {};
  ML_ReqTable.set(open, table);
  // If the table cannot be opened, nothing is booked, as the items would otherwise land outside
  // it.
  if (ML_Process(K_OPEN, open) != 0) return;
  // Only the records that arrived are booked: the rest of the block area is stale.
  for (const MlOrderLine& line : ML_ReadOrderBlock(ML_BufPtr, std::min(received, ML_BLOCK_SIZE), count)) {
    const u8 marks = ML_OrderMarks.get(line.record);
    // A line without the booking mark is passed over together with its modifiers.
    if ((marks & ML_ORDER_BOOK) == 0) continue;
    // The result is not looked at: a refused line does not stop the others, and the table is
    // finished at the end in any case.
    ML_Process((marks & ML_ORDER_LEVEL_PRICE) != 0 ? K_LEVEL_ITEM : K_ITEM, line.record);
    for (const u16 article : line.modifiers) {
      // Booked as an order record of its article and one piece.
      u8 e[ML_ORDER_RECORD] = {};
      ML_OrderArticle.set(e, article);
      ML_OrderQty.set(e, ONE_PIECE);
      ML_Process(K_MODIFIER, e);
    }
  }
  ML_Process(K_FINISH, open);
}

void ML_Handle_Record(int job, int n) {
  ReceiptPrinterGuard printer;
  // The request runs as the handheld's clerk, so the operator's error, sign-on, clerk and
  // salesperson are kept here and put back after dispatch. A handler must not leave by a way that
  // skips those lines.
  const u16 error = ErrorNumber.get(), signed_on = WM_ClerkSigned.get(),
            clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  ErrorNumber.set(0);
  ML_Handheld = static_cast<u8>(n);
  ReceiptPrinterGuard::StandIn(P_DEST14_TYPE, P_DEST14_PORT, 2);
  u16 hh = hh_clerk();
  // Without a valid clerk at the handheld, clerk 1 stands in for the time of the request. The
  // stored word is not changed, so bal_tot still asks for a clerk.
  if (hh == 0 || hh > AM_ClerkCount.get()) hh = 1;
  WM_ClerkNo.set(hh);
  ReadClerk();
  WM_ClerkSigned.set(static_cast<u16>(hh + HH_CLERK_SIGNED_OFFSET));
  if ((WM_ClerkStatus.get() & HH_CLERK_OWN_RECEIPTS) != 0)
    ReceiptPrinterGuard::StandIn(P_DEST15_TYPE, P_DEST15_PORT, 3);
  dispatch(job);
  UseClerkSalPer(clerk, salper);
  WM_ClerkNo.set(clerk);
  ReadClerk();
  WM_ClerkSigned.set(signed_on);
  ErrorNumber.set(error);
  if (WM_EasyProg.get() == 0 && WM_ProgNumber.get() == 0) CrtStatus();
}

// --- The poll and the monitor ------------------------------------------------------------------

namespace {

void ml_debug() {
  u32 device = 1;
  // The device is typed as a single factor before the function; without one it is device 1, the
  // base. The factor is used up at once so that it does not multiply the next sale.
  if (WM_MultiplyCount.get() == 1) device = BcdDWord(WM_Factors.get(0));
  WM_MultiplyCount.set(0);
  if (device != 1 && (device < ML_FIRST_HANDHELD || device > ML_LAST_HANDHELD)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (USB_Copy(0, 0) != 0) {
    ErrorNumber.set(ERR_NO_USB_STICK);
    return;
  }
  char stamp[16] = {};
  Add_Date(stamp);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", device);
  const std::string name = std::string("ML") + digits + stamp + ".DBG";
  if (USB_Open(name.c_str(), 0) == 0) {
    ErrorNumber.set(ERR_FILE_WRITE);
    return;
  }
  OutPutStr("Dump:");
  OutPutStr(name.c_str());
  u32 bytes = 0;
  ML_Handheld = static_cast<u8>(device);
  begin(ML_DEBUG);
  send(ML_DEBUG, 1);
  while (true) {
    u16 got = 0;
    if (device == 1) {
      const u16 start = TimerRead();
      bool came = false;
      while (!came && TimerCheck(start) <= ML_DEBUG_WAIT_MS) {
        // The command is tested only when a whole frame came. The base is read directly, while a
        // handheld below has to be polled for its data.
        came = take_frame(rx, &got) && ML_FrameCommand.get(rx) == ML_DEBUG;
        if (!came) {
          serve();
          Check232(handheld_port(), 5);
        }
      }
      if (!came) break;
    } else {
      if (await_handheld(static_cast<int>(device), rx, ML_PART_WAIT_MS) == 0) break;
      if (ML_FrameCommand.get(rx) != ML_DEBUG) {
        ack();
        continue;
      }
      got = ML_FrameLength.get(rx);
    }
    // An empty frame marks the end of the dump. Every other one is written to the stick and
    // answered with ML_DEBUG, which calls for the next.
    if (got == 0) {
      answer(ML_DEBUG_END);
      break;
    }
    USB_Write(rx_data(), got);
    bytes += got;
    answer(ML_DEBUG);
  }
  // Makes the next ML_Polling send a poll at once, as the dump has disturbed the countdown.
  ML_W_Info(ML_INFO_POLL, 0);
  USB_Close();
  OutPutStr(std::to_string(bytes).c_str());
}

}  // namespace

// Nothing to set up: the store starts as zeros, and a poll countdown of 0 makes the first
// ML_Polling send a poll.
void ML_Init(int) {}

void ML_Check(int mode, int, int) {
  if (mode != 0) return ml_debug();
  // A request runs its keys inside this call; a wait of those keys (the kitchen printer's)
  // polls the handhelds again and must not serve another request over the one in work.
  static bool serving = false;
  if (serving) return;
  // Releases `serving` again on every return below.
  const ReentryGuard in_work(serving);
  if (TimerCheck(ML_R_Info(ML_INFO_TICK)) > ML_STEP_MS) {
    ML_W_Info(ML_INFO_TICK, TimerRead());
    // Counts one step towards the next poll and stops at 0, where ML_Polling sends it.
    if (const u16 poll = ML_R_Info(ML_INFO_POLL); poll != 0) ML_W_Info(ML_INFO_POLL, poll - 1);
  }
  u8 status[ML_HANDHELDS];
  if (ML_Polling(rx, status) == 0) return;
  bool ran = false;
  for (int n = ML_FIRST_HANDHELD; n <= ML_LAST_HANDHELD; ++n) {
    const u16 job = ML_R_Info(static_cast<u32>(n)) & JOB_MASK;
    const u8 s = status[n - ML_FIRST_HANDHELD];
    // A handheld with a waiting job is not asked for new data until that job has run, so a second
    // request cannot replace the first.
    if (job == 0) {
      if (s == ML_HAS_DATA && ML_GetData(n, rx) != 0) ML_Handle_Record(0, n);
      continue;
    }
    if ((s & ML_STATUS_READY) == 0 || kp_error()) continue;
    const bool was_held = WM_HoldFlags.get() != 0;
    // The register must have been idle for at least ML_MIN_IDLE seconds, or longer if the
    // parameter says so. When it cannot be taken over, the round ends and the jobs stay noted for
    // a later poll.
    if (HH_TakeOver(std::max<u16>(Param(P_HANDY_WAIT), ML_MIN_IDLE)) == 0) break;
    // Set only when the hold came about through the take-over. A sale that the operator had put on
    // hold himself is not brought back below.
    if (!was_held && WM_HoldFlags.get() != 0) parked = true;
    ran = true;
    // Rebuilds the head of the request that was put off, so that dispatch finds its way; type and
    // table come from the job and the info word.
    ML_FrameAddress.set(rx, static_cast<u8>(n));
    ML_FrameCommand.set(rx, job == JOB_CLOSE ? ML_TABLE_CLOSE : ML_INVOICE);
    // The job is removed before it runs, so each is run once even if it ends in an error.
    ML_W_Info(static_cast<u32>(n), static_cast<u16>(ML_R_Info(static_cast<u32>(n)) & ~JOB_MASK));
    ML_Handle_Record(job, n);
  }
  // The operator's sale that a job parked comes back.
  if (ran && parked && Option(OPT_HANDHELD_PARKS) && WM_HoldFlags.get() != 0 &&
      WM_TransState.get() == 0) {
    // Reset before the sale is recalled, so one parked sale comes back only once.
    parked = false;
    CrtStatus();
    TransactionHold(1);
    ErrorNumber.set(0);
  }
}
