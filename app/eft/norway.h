// The driver of the BA payment terminals (EftNorway, eft.h: types 21-30, 73 and 82, and the
// debit device with the mode raised by 100): the register sends one request and then serves
// the terminal's messages (display texts, receipt texts, the device identification) until
// the result comes.
//
// Wire format (both directions, must not change): DLE STX, the text with every DLE (0x10)
// sent twice, DLE ETX, the LRC (the XOR of the text before doubling, with 0x13: ETX and
// DLE). A frame is taken with ACK (the sender then ends with EOT) or refused with NAK.
//   'Q' payment (62 characters, 71 with an authorisation code): 'Q', '0' x 19, the clerk
//     number (5 digits, the first '0'), '0', the transaction code, "000", the amount as 8
//     digits, '0', 11 blanks ("000" and the amount due as 8 digits for a cash back), '0',
//     11 blanks; for code '@' three FS and the code typed (up to 6 characters)
//   'S' administration (28 characters): 'S', '0' x 19, the clerk number, the function as two
//     digits, FS; "12" is the cancel
//   answers of the register: "[00]" or its identification (BA_DEVICE, 51 characters)
//   terminal: 'A' display, 'B' receipt text, 'D' result, '`' identification request, 'b'
//     and '[' acknowledgements
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The request texts: the 62-character field and the room an authorisation code needs
// behind it (three FS and 6 characters).
inline constexpr std::size_t BA_REQUEST_FIELD = 62;
inline constexpr std::size_t BA_REQUEST_MAX = BA_REQUEST_FIELD + 3 + 6;
// The most bytes of a terminal message kept.
inline constexpr std::size_t BA_MESSAGE_MAX = 255;

// The frame of `text` as it goes on the wire.
std::vector<u8> BaFrame(const std::string& text);
// The payment request with transaction code `code` for `amount` (the amount due `due` with
// code '3'; the authorisation code `auth`, at most 6 characters, with code '@').
std::string BaPaymentRequest(char code, const Bcd* amount, const Bcd* due, const std::string& auth);
// The administration request of function `function` (two digits of a BCD byte).
std::string BaAdminRequest(u8 function);
// The register's identification (BA_DEVICE) with the release's characters and the printer's
// width.
std::string BaDevice();
// The national 7-bit characters of a receipt text in the printer's code:
// [ \ ] { | } as Æ Ø Å æ ø å (198 216 197 230 248 229).
void BA_CodeStr(std::string& text);
