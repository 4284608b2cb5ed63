// Test support of the service program's tests: a link of the service program on a
// pseudo-terminal whose far end the test holds.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/drv_lib.h"
#include "sim/lib/pty.h"

using Bytes = std::vector<unsigned char>;

// The link `rec` with port number `port` (20, "/dev/ttyUSB0", unless said otherwise) opened
// on a pseudo-terminal; the test writes and reads the far end.
class PortLine {
 public:
  explicit PortLine(dvs::PortRecord& rec, dvs::u8 flags, dvs::u8 port = 20,
                    const char* device = "/dev/ttyUSB0")
      : rec_(rec), buffer_(dvs::PORT_RX_SIZE) {
    pty_ = OpenSimPty(device);
    dvs::COM_Reset_Porttab();
    dvs::LIB_Protocol_Reset(&rec_);
    rec_.port = port;
    rec_.setting = 7;
    rec_.flags = flags;
    rec_.rx_buff = buffer_.data();
    rec_.rx_size = dvs::PORT_RX_SIZE;
    opened_ = dvs::COM_Init232(&rec_, 0) == 1;
  }
  ~PortLine() {
    dvs::COM_Init232(&rec_, 1);
    rec_.rx_buff = nullptr;
    rec_.rx_size = 0;
    CloseSimPty(pty_);
  }
  PortLine(const PortLine&) = delete;
  PortLine& operator=(const PortLine&) = delete;

  bool opened() const { return opened_ && pty_.master >= 0; }
  // Puts bytes on the line towards the program and waits until its end can read them all.
  void Put(const Bytes& bytes) {
    WritePty(pty_.master, bytes.data(), bytes.size());
    for (int i = 0; i < 2000 && Waiting() < static_cast<int>(bytes.size()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // What the program has sent so far (the writes are done when the calls return).
  Bytes Sent() {
    Bytes out;
    unsigned char buf[4096];
    for (int quiet = 0; quiet < 20;) {
      ssize_t n = ::read(pty_.master, buf, sizeof buf);
      if (n > 0) {
        out.insert(out.end(), buf, buf + n);
        quiet = 0;
      } else {
        ++quiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }
  // The far end goes away: the program's end of the line sees a hang-up.
  void HangUp() {
    ::close(pty_.master);
    ::close(pty_.hold);
    pty_.master = pty_.hold = -1;
  }
  // The record's data as the reader left it.
  Bytes Record(dvs::u16 n) const { return Bytes(buffer_.begin(), buffer_.begin() + n); }

 private:
  int Waiting() const {
    int n = 0;
    return rec_.handle >= 0 && ::ioctl(rec_.handle, FIONREAD, &n) == 0 ? n : 0;
  }
  dvs::PortRecord& rec_;
  Bytes buffer_;
  SimPty pty_;
  bool opened_ = false;
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
