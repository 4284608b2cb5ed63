// The French card terminal (see france.h for its records): EftFrance sends the request
// record (SendEftRecord), takes the terminal's answer record (ReadEftRecord) and approves by
// its result character.
#include "app/eft/france.h"

#include <cstring>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "app/files/tender.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_SALE = 11, TYPE_SALE_1 = 12;

constexpr std::size_t AMOUNT_AT = 3, AMOUNT_DIGITS = 8, KIND_AT = 12, BLANKS_AT = 17, BLANKS = 10,
                      RESULT_AT = 2;
constexpr u16 KIND_BITS = 0x00C0;  // tender status bits 7 and 6

// The send: tries of ENQ and the record, with pauses between them.
constexpr int SEND_TRIES = 3, RECORD_SENDS = 3;
constexpr u32 ACK_MS = 600;
constexpr u16 TRY_PAUSE_MS = 1000;
// The receive: rounds of the ENQ and up to three readings of the record; the ENQ is awaited
// by reads of a second, P99 x 10 of them (180 when P99 is 0).
constexpr int RECEIVE_ROUNDS = 3, RECORD_READS = 3, ENQ_READS_DEFAULT = 180;
constexpr u32 ENQ_READ_MS = 1000, BYTE_MS = 600;
// A record is at most 128 bytes with its STX, ETX and LRC; a reading takes at most this many
// bytes in all, so that a terminal that never ends a record cannot hold it.
constexpr std::size_t RECORD_MAX = 128, TEXT_MAX = RECORD_MAX - 3, READING_MAX = 4 * RECORD_MAX;

constexpr EftFraming FRAMING = {.dle = false,
                                .check = EftCheck::Lrc,
                                .check_start = 0,
                                .sends = RECORD_SENDS,
                                .ack_ms = ACK_MS,
                                .tries = RECORD_READS,
                                .first_byte_ms = BYTE_MS,
                                .byte_ms = BYTE_MS,
                                .quiet_ms = 0,
                                .pause_ms = 0,
                                .head = 1,
                                .max_size = TEXT_MAX,
                                .length = nullptr,
                                .abort_error = ERR_EFT_NOT_ACCEPTED};

// ENQ, then the record until its ACK; EOT in every case. The whole is tried SEND_TRIES
// times, the background work going on in the pauses. true when the record was taken.
bool SendEftRecord(EftLine& line, const u8* record) {
  for (int t = 0; t < SEND_TRIES && !line.aborted; ++t) {
    if (t > 0) line.Hold(TRY_PAUSE_MS);
    if (line.aborted) break;
    line.SendByte(ENQ);
    bool taken = false;
    if (line.NextByte(ACK_MS) == ACK) {
      // The record alone goes again when it is not acknowledged: no new ENQ.
      for (int n = 0; n < RECORD_SENDS && !taken && !line.aborted; ++n) {
        for (std::size_t i = 0; i < FRENCH_REQUEST_SIZE; ++i) line.SendByte(record[i]);
        taken = line.NextByte(ACK_MS) == ACK;
      }
    }
    line.SendByte(EOT);
    if (taken) return true;
  }
  return false;
}

// One reading of the terminal's record into `text` (between STX and ETX): a later STX starts
// it again. true when its LRC is right; false after a gap, a wrong LRC, or a record or
// reading too long.
bool read_text(EftLine& line, std::vector<u8>& text) {
  text.clear();
  bool started = false;
  for (std::size_t bytes = 0; bytes < READING_MAX; ++bytes) {
    const u16 c = line.NextByte(BYTE_MS);
    if (c == EFT_TIMED_OUT) return false;
    if (c == STX) {
      started = true;
      text.clear();
    } else if (!started) {
      continue;
    } else if (c == ETX) {
      return line.NextByte(BYTE_MS) == XorOf(text.data(), text.size(), ETX);
    } else if (text.size() >= TEXT_MAX) {
      return false;
    } else {
      text.push_back(static_cast<u8>(c));
    }
  }
  return false;
}

// The terminal's ENQ (taken with ACK) and its record, asked for again with NAK up to
// RECORD_READS times, in up to RECEIVE_ROUNDS rounds; the terminal's EOT is read after the
// ACK of a good record. true with the record's text in `text`.
bool ReadEftRecord(EftLine& line, std::vector<u8>& text) {
  const int reads = Param(P_EFT_WAIT) != 0 ? Param(P_EFT_WAIT) * 10 : ENQ_READS_DEFAULT;
  for (int round = 0; round < RECEIVE_ROUNDS && !line.aborted; ++round) {
    bool offered = false;
    for (int r = 0; r < reads && !offered && !line.aborted; ++r)
      offered = line.NextByte(ENQ_READ_MS) == ENQ;
    if (!offered) return false;
    line.SendByte(ACK);
    for (int n = 0; n < RECORD_READS && !line.aborted; ++n) {
      if (read_text(line, text)) {
        line.SendByte(ACK);
        line.NextByte(BYTE_MS);  // the terminal's EOT
        return true;
      }
      if (!line.aborted) line.SendByte(NAK);
    }
  }
  return false;
}

}  // namespace

void FrenchRequest(const Bcd& amount, u8* out) {
  std::memset(out, '0', FRENCH_REQUEST_SIZE);
  out[0] = STX;
  out[1] = '0';
  out[2] = '1';
  char digits[AMOUNT_DIGITS + 1] = {};
  BcdAsciLen(digits, amount, static_cast<int>(AMOUNT_DIGITS / 2));
  std::memcpy(out + AMOUNT_AT, digits, AMOUNT_DIGITS);
  const u16 kind = WM_TenderStatus.get() & KIND_BITS;
  out[KIND_AT] = kind == KIND_BITS ? '0' : kind == TENDER_EFT ? '1' : 'C';
  std::memcpy(out + 14, "978", 3);
  std::memset(out + BLANKS_AT, ' ', BLANKS);
  out[27] = ETX;
  out[28] = XorOf(out + 1, 27);
}

int EftFrance(Bcd* amount) {
  const u8 type = Param(P_EFT_TYPE), port = Param(P_EFT_PORT);
  if ((type != TYPE_SALE && type != TYPE_SALE_1) || amount == nullptr || port < 1 ||
      port > SERIAL_PORTS) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  // Eight digits are bytes 1-4 of the amount: what stands above them would be lost.
  for (int i = 5; i <= 8; ++i) {
    if (amount->b[i] != 0) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
  }
  u8 record[FRENCH_REQUEST_SIZE];
  FrenchRequest(*amount, record);
  EftLine line(FRAMING);
  line.port = port;
  std::vector<u8> text;
  if (!SendEftRecord(line, record) || !ReadEftRecord(line, text)) {
    // The operator's clear key left its own error.
    if (!line.aborted) ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  const u8 result = text.size() > RESULT_AT ? text[RESULT_AT] : 0;
  if (result == '0' || (type == TYPE_SALE_1 && result == '1')) return 1;
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  return 0;
}
