// The fiscal service's client as the simulator `cissim` plays it, both as the local program
// "./czech" that the register runs and as the unit on a serial port.
//
// What it answers is chosen by the text file $JPOS_ROOT/sim/cissim.mode (missing: accept):
//   accept           result 0 with an identification code, a security code, the
//                    acceptance time and fields 005 and 007
//   offline <n>      result n with the security code, the time and the five signature lines
//                    (no identification code)
//   error <n>        result n with one message line (field n + 9), nothing else
//   none             no answer file at all (the local program only)
// An echo is answered with field 000 (the release), result 0 and fields 005 and 007.
//
// The local program: "czech receipt|offline|echo [2|test]" reads /tmp/czech.cmd and writes
// /tmp/czech.log (both under the root), and appends its arguments as a line to
// $JPOS_ROOT/sim/cissim.calls.
//
// The unit ("cissim --device /dev/ttyS2"): each frame (DLE STX, data with DLE doubled, DLE
// ETX, CRC-16 high byte first) is one line; each command line is taken with the 1-byte frame
// ACK (6); the line beginning "999" ends the command file, and the answer lines follow one
// frame each, the next after the register's ACK (a NAK brings the same line again), the last
// one "999=". Control commands:
//   nak <n>      the next n command lines are answered NAK
//   silent       nothing is answered any more (until "talk")
//   talk         answers again
//   repeat       the next answer sends its first line twice
//   state        key=value lines: lines (command lines taken), naks, answers (answer lines
//                sent), silent
// The transcript has "< <line>" for each line received, "> <line>" for each answer line sent,
// "> ACK", "> NAK" and "> SILENT".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dle_frame.h"
#include "sim/lib/device_loop.h"

// The answer lines (without CR LF) for the command file `command` and the client's
// arguments, as the mode says; `none` is set when no answer file is to be written.
std::vector<std::string> CisAnswerLines(const std::string& mode, const std::string& command,
                                        const std::string& args, bool& none);
// The mode file's first line ("accept" when there is none).
std::string CisMode();
// The local program: reads the command file, writes the answer file. Its exit status.
int CisClientRun(const std::vector<std::string>& args);

class CisUnit : public SerialDeviceModel {
 public:
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  std::string line(const std::string& data);
  std::string send_answer_line();

  static constexpr std::size_t FRAME_MAX = 256;
  std::uint8_t rx_[FRAME_MAX] = {};
  DleReceiver receiver_{rx_, FRAME_MAX, false, 0};
  std::string command_, args_;
  std::vector<std::string> answer_;
  std::size_t next_ = 0;
  bool answering_ = false, silent_ = false, repeat_ = false;
  int nak_left_ = 0;
  unsigned long lines_ = 0, naks_ = 0, answers_ = 0;
};

// One frame of the unit's link: the data with DLE doubled, no run packing.
std::string CisFrame(const std::string& data);
