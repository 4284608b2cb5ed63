// Caller-ID boxes on a serial port: the on-hook caller-ID messages of the telephone line
// (single and multiple data message formats) decoded into one fixed record, and the two box
// types the register serves (ARG, asked for the last call; CTM, which sends by itself)
// behind one device table.
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"

// The decoded record, zero-filled before each decoding.
inline constexpr std::size_t CID_RECORD_SIZE = 89;
inline constexpr std::size_t CID_TYPE_AT = 0, CID_LENGTH_AT = 1, CID_CHECKSUM_AT = 2;
inline constexpr std::size_t CID_MONTH_AT = 3, CID_DAY_AT = 5, CID_HOUR_AT = 7, CID_MINUTE_AT = 9;
inline constexpr std::size_t CID_NUMBER_AT = 11, CID_NUMBER_ROOM = 24;  // terminator included
inline constexpr std::size_t CID_SDMF_REASON_AT = 35;
inline constexpr std::size_t CID_CALLED_AT = 39, CID_CALLED_ROOM = 24;
inline constexpr std::size_t CID_MDMF_REASON_AT = 63;
inline constexpr std::size_t CID_NAME_AT = 64, CID_NAME_ROOM = 21;
inline constexpr std::size_t CID_NAME_REASON_AT = 85, CID_QUALIFIER_AT = 86, CID_VISUAL_AT = 87,
                             CID_CALL_TYPE_AT = 88;

inline constexpr u8 CID_SDMF = 0x04, CID_MDMF = 0x80;
// Device ids of the table (the tens digit of the setting selects the entry).
inline constexpr int CID_DEVICE_NONE = 0, CID_DEVICE_ARG = 1, CID_DEVICE_CTM = 2;
// The box's receive buffer.
inline constexpr std::size_t CID_BUFFER_SIZE = 256;

// Decodes a single-data message (type, length n, n data bytes, checksum) of which `size`
// bytes are at hand into `record`: 1 when its checksum holds (the bytes sum to 0 modulo 256)
// and it carries at least the 8 date digits; else 0 and the record is left zero. The data
// after the date is the calling number, or, when it is one byte, the reason it is absent.
int CID_boInterpreteSDMF(const u8* message, std::size_t size, u8* record);
// Decodes a multiple-data message (parameters of type, length and value) into `record`:
// 1 when its checksum holds, else 0. Every parameter is read only inside the message and
// copied only into its field's room; unknown parameters are skipped.
int CID_boInterpreteMDMF(const u8* message, std::size_t size, u8* record);

// The raw-message receiver of a box that sends by itself. A box sends a message as one
// burst: a message still incomplete after CID_QUIET_MS without a byte is given up, and a
// message given up or complete with a wrong checksum is searched again for a start from
// its second byte on, so that a cut or noisy message does not swallow the calls after it.
inline constexpr u16 CID_QUIET_MS = 250;
struct CidReceiver {
  u32 state = 0;  // 0 idle, 1 length, 2 data
  u16 count = 0;  // bytes received of the message
  u8 buffer[CID_BUFFER_SIZE] = {};
  u16 expected = 0;  // the whole message: length + 3
  u16 last_byte = 0;  // the millisecond tick of the last byte read from the port
  // Bytes of a message given up, to be read again before the port (at most the buffer).
  u8 again[CID_BUFFER_SIZE] = {};
  u16 again_count = 0, again_at = 0;
};
// Reads what the port has ready into the receiver: 1 when a message is complete with a
// good checksum (the receiver is idle again, the message in its buffer), 0 when the port
// has nothing more before that (a partial message is kept until the quiet gap ends it).
// A message longer than the buffer cannot be checked and is searched again as above.
int CIDHW_boGetRawMessage(int port, CidReceiver& receiver);

// The device of the setting (CID_DEVICE_...): 0 without one, or when its port is not 1-6.
int CIDIF_enGetDeviceName();
// The serial port of the setting (its units digit) and the port's line setting.
int CIDIF_i16GetPort();
u8 CIDIF_u8GetBaudrate();
// The device's handlers: discard a waiting call; the last call into `record`
// (CID_RECORD_SIZE bytes; 1 when one came, 0 for none or an unknown device); take in what
// the box has sent.
void CIDIF_vFlushDeviceBuffer(int device);
int CIDIF_boGetCallerID(int device, u8* record);
void CIDIF_vRetrieveData(int device);
