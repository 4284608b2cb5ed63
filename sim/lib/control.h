// The control interface of the simulators: a Unix stream socket under the root that takes
// one command line per connection and answers with one reply ("ok", "error: <why>" or
// lines of state), then closes. Tests and tools use the client; each simulator serves its
// own commands.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/lib/pty.h"

// How long a control client waits for the reply of a running simulator by default. Long,
// because a busy machine may not run the simulator for seconds; it costs nothing when no
// simulator is there (the connection is refused at once). A caller that expects no reply
// (a simulator stopped on purpose) passes its own short wait.
inline constexpr int SIM_CONTROL_TIMEOUT_MS = 90000;

// Sends one command to the simulator listening on `socket_path`; the reply without its
// final newline, or "" when no simulator answered within timeout_ms.
std::string SimControl(const std::string& socket_path, const std::string& command,
                       int timeout_ms = SIM_CONTROL_TIMEOUT_MS);
// The exit status of a "--control" run: prints the reply, or `missing` on the standard
// error when no simulator answered (1); 1 also for a reply that begins with "error", else 0.
int ControlReplyStatus(const std::string& reply, const std::string& missing);
// Waits up to timeout_ms until the simulator on `socket_path` answers "ping" with "ok" (a
// simulator not started yet is asked again, each ask waiting up to the rest of the time).
bool SimReady(const std::string& socket_path, int timeout_ms);
// The "key=value" lines of a "state" reply as pairs.
std::map<std::string, std::string> SimStateLines(const std::string& reply);

// Makes the listening socket (non-blocking, an older socket file replaced); -1 when the path
// is too long (108 bytes) or the socket cannot be made, with a message naming `program` on
// the standard error.
int OpenControlSocket(const std::string& path, const char* program);
// Takes one waiting connection: reads its command line (at most 4096 bytes, 1 s), answers
// with handle(line) and a newline, and closes it.
void ServeControlClient(int listen_fd,
                        const std::function<std::string(const std::string&)>& handle);
// The same in two steps, for a simulator whose reply comes later: takes one waiting
// connection and reads its command line into `line` (the connection, or -1 when none
// waited); then answers `reply` and a newline on it and closes it.
int AcceptControlClient(int listen_fd, std::string& line);
void ReplyControlClient(int client, const std::string& reply);

// A control request split into its command word, the rest of the line behind it (leading
// blanks dropped) and the words of that rest.
struct ControlRequest {
  std::string command, rest;
  std::vector<std::string> args;
};
ControlRequest SplitControlLine(const std::string& line);

// The command line of a simulator of one serial device: "[--device <path>] [--control
// '<command>']" (`device` keeps its default when none is given). false on anything else, and
// when JPOS_ROOT names no root.
struct SimArgs {
  std::string device;
  std::string command;
  bool control = false;
};
bool ParseSimArgs(int argc, char** argv, SimArgs& args);

// A simulator of one serial device: its pseudo-terminal linked at the device's path (on
// line) and its control socket at `socket`, announced on the standard output. false (with a
// message naming `program`, nothing left open) when either cannot be made. CloseSimDevice
// closes both and removes the link and the socket.
struct SimDevice {
  SimPty pty;
  int listen_fd = -1;
  std::string socket;
};
bool OpenSimDevice(const char* program, const std::string& device, const std::string& socket,
                   SimDevice& sim);
void CloseSimDevice(SimDevice& sim);

// The path of a simulator's own file for a device under the root: for program
// "serialprinter", device "/dev/ttyS0" and suffix ".txt" it is
// "$JPOS_ROOT/sim/serialprinter-ttyS0.txt".
std::string SimDeviceFile(const std::string& program, const std::string& device,
                          const std::string& suffix);

// Makes SIGTERM and SIGINT call `handler` (a simulator's stop). A SIGINT that the simulator
// was started ignoring (a program started in the background by a script: tools/run) stays
// ignored, so that Ctrl-C at the terminal ends the register first and the script then ends
// the simulators, after the register has printed and saved.
void CatchStopSignals(void (*handler)(int));
