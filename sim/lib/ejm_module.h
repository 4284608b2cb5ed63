// The journal-memory module as the simulator `ejmsim` plays it: a data logger with its own
// card on a serial line of the register. Its card is the folder $JPOS_ROOT/sim/ejm/ (names
// beginning with '/' from there, others below the current folder; ".." is refused).
//
// Line: each request is a frame DLE STX, data, DLE ETX, CRC high byte, CRC low byte (CRC-16
// with the reflected polynomial 0xA001 from 0xFFFF over the data); in the data a 0x10 is
// doubled, and a 0x00 or 0xFF is followed by the length of its run (1-255). The answer is
// framed the same way: ACK (6) and its data, or NAK (21) and an error code. A request with a
// wrong CRC is answered DLE NAK, which asks the register to send it again. Requests other
// than MI, ME, MS, DT, DH, DM and DU need a mounted card (error 5).
//
// Error codes: 1 unknown request, 2 no such file or name refused, 3 no such folder, 4 bad
// handle, 5 card not mounted, 6 refused on a restricted card, 7 the card's file failed.
//
// Control commands:
//   nak <n>             the next n requests are answered DLE NAK (nothing carried out)
//   badcrc <n>          the next n answers go out with a wrong CRC (the request is carried out)
//   silent              nothing is answered any more (until "talk")
//   talk                answers again
//   error <code>        the next request is answered NAK with the code (nothing carried out)
//   restricted on|off   the card is restricted (MI byte 13): no delete, no seek of a written
//                       file
//   version <n>         the version the module reports (MI byte 9; 22 at start)
//   state               key=value lines: requests, bad_in, naks_out, answers, silent,
//                       mounted, speed, open (files), restricted, version, last (the last
//                       request's letters)
// The transcript has a line for each request, "< " its letters and parameters (EW and ER
// with the piece's length, names as text), and for each answer "> ACK", "> NAK <code>",
// "> RESEND" or "> SILENT".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/lib/device_loop.h"

class EjmModule : public SerialDeviceModel {
 public:
  explicit EjmModule(std::string card_folder);
  ~EjmModule() override;
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  using Bytes = std::vector<std::uint8_t>;
  struct File {
    std::FILE* f = nullptr;
    char mode = 0;
  };
  void feed(std::uint8_t b, std::string& out);
  std::string answer(const Bytes& request);
  Bytes serve(const Bytes& request, std::string& note);
  std::string host(const std::string& name) const;
  File* file(int handle);

  std::string card_;
  std::string cwd_ = "/";
  // The receiver: in a frame, after a DLE, waiting for a run's length, the CRC bytes.
  enum class Rx { Idle, IdleDle, Data, Dle, Run, Crc1, Crc2 } rx_ = Rx::Idle;
  Bytes frame_;
  std::uint8_t crc_hi_ = 0;
  File files_[8];
  std::vector<std::string> listing_;
  std::size_t listed_ = 0;
  bool mounted_ = false, silent_ = false, restricted_ = false;
  int version_ = 22, speed_ = 3, nak_left_ = 0, badcrc_left_ = 0, error_next_ = 0;
  unsigned long requests_ = 0, bad_in_ = 0, naks_out_ = 0, answers_ = 0;
  std::string last_;
};

// CRC-16 of the module's frames (bit by bit; "123456789" gives 0x4B37).
std::uint16_t EjmCrc(const std::uint8_t* data, std::size_t length);
// A frame of `data` as the module sends it; `bad_crc` spoils its CRC.
std::string EjmFrame(const std::vector<std::uint8_t>& data, bool bad_crc = false);
