// Client of the board simulator's control interface (see board_client.h).
#include "sim/lib/board_client.h"

#include <sstream>

#include "common/platform_root.h"
#include "sim/lib/control.h"

std::string BoardSocketPath() {
  return RootedPath("/sim/boardsim.sock");
}

std::string BoardControl(const std::string& command, int timeout_ms) {
  return SimControl(BoardSocketPath(), command, timeout_ms);
}

std::map<std::string, std::string> BoardState() {
  std::map<std::string, std::string> state;
  std::istringstream in(BoardControl("state"));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

bool BoardReady(int timeout_ms) {
  return SimReady(BoardSocketPath(), timeout_ms);
}
