// The check values that the serial links of the register, the service program and the
// stand-ins put behind their frames: cyclic redundancy checks, each kind named by its
// parameters, and the XOR of a frame's bytes (its LRC or BCC).
//
// A CRC kind is the parameter block of the usual catalogue: the width in bits, the polynomial
// (its top bit left out, most significant bit first), the register's start value, whether
// each byte enters least significant bit first (reflect_in), whether the register is
// reflected before it is given out (reflect_out), and the value XORed onto the result. Each
// kind works bytewise through a table of 256 entries built when the program is compiled.
//
// A check may be run over pieces: `more(crc, ...)` continues from the result of the pieces
// before (a kind without a final XOR and with reflect_in equal to reflect_out gives a result
// equal to its register, so `more(start, ...)` is also "the same kind from another start").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

template <class Word>
class CrcKind {
 public:
  static constexpr unsigned WIDTH = sizeof(Word) * 8;

  constexpr CrcKind(Word poly, Word init, bool reflect_in, bool reflect_out, Word xor_out)
      : poly_(poly), init_(init), reflect_in_(reflect_in), reflect_out_(reflect_out),
        xor_out_(xor_out) {
    for (unsigned n = 0; n < 256; ++n) {
      if (reflect_in_) {
        Word c = static_cast<Word>(n);
        const Word rpoly = reflect(poly_);
        for (int k = 0; k < 8; ++k)
          c = (c & 1) != 0 ? static_cast<Word>((c >> 1) ^ rpoly) : static_cast<Word>(c >> 1);
        table_[n] = c;
      } else {
        Word c = static_cast<Word>(static_cast<Word>(n) << (WIDTH - 8));
        for (int k = 0; k < 8; ++k)
          c = (c & TOP) != 0 ? static_cast<Word>(static_cast<Word>(c << 1) ^ poly_)
                             : static_cast<Word>(c << 1);
        table_[n] = c;
      }
    }
  }

  // The check of `length` bytes of `data`.
  constexpr Word of(const std::uint8_t* data, std::size_t length) const {
    return more(empty(), data, length);
  }
  constexpr Word of(std::string_view text) const { return more(empty(), text); }

  // The check of the bytes before (`crc`, their result) and then `length` bytes of `data`.
  constexpr Word more(Word crc, const std::uint8_t* data, std::size_t length) const {
    Word reg = to_register(crc);
    for (std::size_t i = 0; i < length; ++i) reg = step(reg, data[i]);
    return from_register(reg);
  }
  constexpr Word more(Word crc, std::string_view text) const {
    Word reg = to_register(crc);
    for (char c : text) reg = step(reg, static_cast<std::uint8_t>(c));
    return from_register(reg);
  }
  // One byte more.
  constexpr Word more(Word crc, std::uint8_t byte) const { return more(crc, &byte, 1); }

  // The check of no bytes at all: where `more` starts.
  constexpr Word empty() const { return from_register(reflect_in_ ? reflect(init_) : init_); }

  constexpr Word poly() const { return poly_; }
  constexpr Word init() const { return init_; }
  constexpr bool reflect_in() const { return reflect_in_; }
  constexpr bool reflect_out() const { return reflect_out_; }
  constexpr Word xor_out() const { return xor_out_; }

 private:
  static constexpr Word TOP = static_cast<Word>(Word{1} << (WIDTH - 1));

  static constexpr Word reflect(Word v) {
    Word r = 0;
    for (unsigned i = 0; i < WIDTH; ++i, v = static_cast<Word>(v >> 1))
      r = static_cast<Word>(static_cast<Word>(r << 1) | (v & 1));
    return r;
  }

  // The register holds the polynomial's remainder reflected when the bytes enter reflected.
  constexpr Word step(Word reg, std::uint8_t byte) const {
    if (reflect_in_) return static_cast<Word>(table_[(reg ^ byte) & 0xFF] ^ (reg >> 8));
    return static_cast<Word>(table_[((reg >> (WIDTH - 8)) ^ byte) & 0xFF] ^ (reg << 8));
  }
  constexpr Word from_register(Word reg) const {
    return static_cast<Word>((reflect_in_ != reflect_out_ ? reflect(reg) : reg) ^ xor_out_);
  }
  constexpr Word to_register(Word crc) const {
    const Word reg = static_cast<Word>(crc ^ xor_out_);
    return reflect_in_ != reflect_out_ ? reflect(reg) : reg;
  }

  Word poly_, init_;
  bool reflect_in_, reflect_out_;
  Word xor_out_;
  std::array<Word, 256> table_{};
};

// The kinds the links use ("123456789" gives the value after each), and where.
// CRC-16/ARC: the V-command terminals (vcommand.h); from 0xFFFF the DLE-framed records
// (dle_frame.h: the board, the PC link, the fiscal devices, the service program's links).
inline constexpr CrcKind<std::uint16_t> CRC16_ARC{0x8005, 0x0000, true, true, 0x0000};  // BB3D
// CRC-16/MODBUS: the DLE-framed records as their stand-ins check them.
inline constexpr CrcKind<std::uint16_t> CRC16_MODBUS{0x8005, 0xFFFF, true, true, 0x0000};  // 4B37
// CRC-16/BUYPASS: packets of the Danish terminal's type 71 (denmark.h).
inline constexpr CrcKind<std::uint16_t> CRC16_BUYPASS{0x8005, 0x0000, false, false, 0x0000};  // FEE8
// CRC-16/KERMIT: the shared terminal framing (eft_frame.h), the APDU frames (zvt.h) and the
// frames of the NN handhelds' base station (nn.h).
inline constexpr CrcKind<std::uint16_t> CRC16_KERMIT{0x1021, 0x0000, true, true, 0x0000};  // 2189
// CRC-16/XMODEM: frames of the Danish terminal's type 72 (denmark.h).
inline constexpr CrcKind<std::uint16_t> CRC16_XMODEM{0x1021, 0x0000, false, false, 0x0000};  // 31C3
// CRC-16/CCITT-FALSE: the Dutch type-55 card reader, over each byte preceded by a zero byte
// (holland.h).
inline constexpr CrcKind<std::uint16_t> CRC16_CCITT_FALSE{0x1021, 0xFFFF, false, false,
                                                          0x0000};  // 29B1
// CRC-8/MAXIM: records of the service program's links that ask for one check byte.
inline constexpr CrcKind<std::uint8_t> CRC8_MAXIM{0x31, 0x00, true, true, 0x00};  // A1
// CRC-32/MPEG-2: the word-wise CRC-32 of the service program's links and the board's program
// images, fed each 4-byte group high byte first.
inline constexpr CrcKind<std::uint32_t> CRC32_MPEG2{0x04C11DB7, 0xFFFFFFFF, false, false,
                                                    0x00000000};  // 0376E6E7

// The XOR of `length` bytes of `data` onto `start`: the LRC or BCC of a frame.
constexpr std::uint8_t XorOf(const std::uint8_t* data, std::size_t length,
                             std::uint8_t start = 0) {
  for (std::size_t i = 0; i < length; ++i) start = static_cast<std::uint8_t>(start ^ data[i]);
  return start;
}
constexpr std::uint8_t XorOf(std::string_view text, std::uint8_t start = 0) {
  for (char c : text) start = static_cast<std::uint8_t>(start ^ static_cast<std::uint8_t>(c));
  return start;
}
