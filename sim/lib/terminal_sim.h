// The framework of the payment-terminal simulators: what every simulated terminal does the
// same way, whatever its protocol. It holds the line to the register (a pseudo-terminal
// linked at a device path under the root, or a TCP port on 127.0.0.1 that the register
// connects to), the queue of the terminal's messages (each sent again after a NAK or when its
// ACK does not come in time, up to the protocol's count), the transcript, and the control
// interface with its verbs:
//   ping              ok while running
//   approve           payments are approved (the start); ends `silent`
//   decline <code>    payments are declined with the code (1-255)
//   silent            nothing is sent any more, not even ACK (approve ends it)
//   replug            (on a device) the line goes away, so that the register's end hangs
//                     up, and a new one is linked at the device's path
//   badcheck <n>      the next n frames sent carry a wrong check (also `badcrc <n>`)
//   nak <n>           the next n frames received are answered NAK
//   send <hex bytes>  the message goes out as the protocol frames it, after what is queued
//   raw <hex bytes>   the bytes go out as they stand, unframed, in place of the terminal's
//                     answer to the register's next message
//   before <hex bytes> the message goes out as the protocol frames it in front of the ACK
//                     of the register's next frame, which therefore waits for its ACK
//   state             key=value lines: the protocol's own, then frames_in, frames_out,
//                     bad_in, naks_in, naks_out, queued (messages not yet acknowledged or
//                     not yet sent), mode (approve, decline or silent), and the
//                     TCP port when on one
//   quit              the simulator ends
// A protocol (TerminalProtocol) reads and frames the bytes and answers the register's
// messages; the table of protocols is in terminal_protocols.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/lib/control.h"

using SimBytes = std::vector<std::uint8_t>;

class TerminalSim;

// What a byte of the register completed.
enum class TerminalInput { None, Ack, Nak, Message, BadCheck };

// One terminal protocol: how its frames look on the wire and what the terminal answers.
class TerminalProtocol {
 public:
  virtual ~TerminalProtocol() = default;
  // Takes the register's next byte; with Message or BadCheck the frame's content is in
  // `message`.
  virtual TerminalInput Feed(std::uint8_t byte, SimBytes& message) = 0;
  // The frame of `message` as the terminal sends it; `bad_check` spoils its check.
  virtual SimBytes Frame(const SimBytes& message, bool bad_check) const = 0;
  // Answers a message of the register that was acknowledged, through sim.Queue.
  virtual void Serve(TerminalSim& sim, const SimBytes& message) = 0;
  // What takes a good frame of the register (most protocols: ACK alone).
  virtual SimBytes AckBytes() const { return {0x06}; }
  // The protocol's own "key=value" lines, each ended by a newline.
  virtual std::string State() const = 0;
  // Called every 10 ms while nothing of the terminal is queued or on the way (and it is not
  // silent): a terminal that leads its dialogue queues its next message here.
  virtual void Idle(TerminalSim& /*sim*/) {}
  // A control verb of the protocol's own (`cmd` and its argument): the reply, or "" when
  // the protocol has no such verb.
  virtual std::string Control(TerminalSim& /*sim*/, const std::string& /*cmd*/,
                              const std::string& /*arg*/) {
    return "";
  }
  // A TCP client has connected (a terminal that greets queues its greeting here).
  virtual void Connected(TerminalSim& /*sim*/) {}

  int ack_wait_ms = 5000;  // the wait for the register's ACK of a frame
  int sends = 3;           // a frame goes out at most this often
  // Whether frames are acknowledged both ways. Without (card readers that answer each
  // command with their own frame), a frame of the register is taken without ACK (a wrong
  // check without NAK) and the terminal's frames go out once, not waiting for an ACK.
  bool acks = true;
};

// The protocol named `name` ("zvt", "dk71", "dk72"), or nullptr; the names for a usage text.
std::unique_ptr<TerminalProtocol> MakeTerminalProtocol(const std::string& name);
std::string TerminalProtocolNames();

class TerminalSim {
 public:
  TerminalSim(std::unique_ptr<TerminalProtocol> protocol, std::string transcript);

  // --- For the protocol ---------------------------------------------------------------------
  // Queues a message of the terminal; with `wants_answer` the next one waits until the
  // protocol calls AnswerCame (the register's answer to it).
  void Queue(SimBytes message, bool wants_answer);
  void AnswerCame() { waiting_answer_ = false; }
  // Writes `bytes` at once as they stand, outside the queue (a protocol's own handshake
  // bytes such as ENQ, ACK or EOT); nothing while silent.
  void Write(const SimBytes& bytes) const { write(bytes); }
  // Appends a line to the transcript.
  void Note(const std::string& line) const;
  // The code payments are declined with; 0 while they are approved.
  int decline() const { return decline_; }
  // Ends the TCP client's connection once what is queued has gone out.
  void Hangup() { hangup_ = true; }

  // --- For the loop ---------------------------------------------------------------------
  // Takes bytes of the register; the answers go to `out`.
  void Receive(const std::uint8_t* bytes, std::size_t n);
  // Sends again what was not acknowledged in time and the next queued message; every 10 ms.
  void Tick();
  // A new TCP client: what was queued for the old one is dropped.
  void Connected();
  // Whether the protocol asked to end the connection (the request is taken).
  bool TakeHangup();
  // Whether "replug" was asked for (the request is taken).
  bool TakeReplug();
  // Carries out one control command; `quit` set by "quit".
  std::string Control(const std::string& line, bool& quit);

  int out = -1;   // where the terminal's bytes go (-1: nowhere, e.g. no TCP client)
  int port = -1;  // the TCP port, for the state (-1: on a device)

 private:
  struct Outgoing {
    SimBytes message;
    bool wants_answer;
  };
  void write(const SimBytes& bytes) const;
  void send_frame();
  void message_done(TerminalInput input, const SimBytes& message);

  std::unique_ptr<TerminalProtocol> protocol_;
  std::string transcript_;
  SimBytes message_;
  std::deque<Outgoing> queue_;
  bool waiting_ack_ = false, waiting_answer_ = false;
  int sends_ = 0;
  std::int64_t sent_at_ms_ = 0;
  SimBytes frame_;   // the frame on the way, as first sent
  SimBytes raw_;     // sent in place of the next answer
  SimBytes before_;  // framed and sent in front of the next ACK
  bool silent_ = false, hangup_ = false, replug_ = false;
  int decline_ = 0, bad_left_ = 0, nak_left_ = 0;
  unsigned long frames_in_ = 0, frames_out_ = 0, bad_in_ = 0, naks_in_ = 0, naks_out_ = 0;
};

// The command line of a terminal simulator: "[--protocol NAME] [--device PATH | --port N]
// [--control '<command>']"; `protocol` keeps its default when none is given. false on
// anything else, and when JPOS_ROOT names no root.
struct TerminalSimArgs {
  std::string protocol;
  std::string device = "/dev/ttyS1";
  int port = -1;  // a TCP port (0: one the system picks, told by "state")
  std::string command;
  bool control = false;
};
bool ParseTerminalSimArgs(int argc, char** argv, TerminalSimArgs& args);

// Runs the simulator `program` ("eftsim", "zvtsim") as `args` say: the control command to
// the running one, or the terminal itself until SIGTERM, SIGINT or "quit". Its files are
// $JPOS_ROOT/sim/<program>-<device name or tcp<port>>.txt and .sock. The exit status.
int RunTerminalSim(const char* program, const TerminalSimArgs& args);
