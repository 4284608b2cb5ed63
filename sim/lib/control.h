// The control interface of the simulators: a Unix stream socket under the root that takes
// one command line per connection and answers with one reply ("ok", "error: <why>" or
// lines of state), then closes. Tests and tools use the client; each simulator serves its
// own commands.
#pragma once

#include <functional>
#include <string>

// Sends one command to the simulator listening on `socket_path`; the reply without its
// final newline, or "" when no simulator answered within timeout_ms.
std::string SimControl(const std::string& socket_path, const std::string& command,
                       int timeout_ms = 2000);
// The exit status of a "--control" run: prints the reply, or `missing` on the standard
// error when no simulator answered (1); 1 also for a reply that begins with "error", else 0.
int ControlReplyStatus(const std::string& reply, const std::string& missing);
// Waits up to timeout_ms until the simulator on `socket_path` answers "ping" with "ok".
bool SimReady(const std::string& socket_path, int timeout_ms);

// Makes the listening socket (non-blocking, an older socket file replaced); -1 when the path
// is too long (108 bytes) or the socket cannot be made, with a message naming `program` on
// the standard error.
int OpenControlSocket(const std::string& path, const char* program);
// Takes one waiting connection: reads its command line (at most 4096 bytes, 1 s), answers
// with handle(line) and a newline, and closes it.
void ServeControlClient(int listen_fd,
                        const std::function<std::string(const std::string&)>& handle);
