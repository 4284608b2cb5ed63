// Client of the board simulator's control interface (see board_client.h).
#include "sim/lib/board_client.h"

#include "common/platform_root.h"
#include "sim/lib/control.h"

std::string BoardSocketPath() {
  return RootedPath("/sim/boardsim.sock");
}

std::string BoardControl(const std::string& command, int timeout_ms) {
  return SimControl(BoardSocketPath(), command, timeout_ms);
}

std::map<std::string, std::string> BoardState() {
  return SimStateLines(BoardControl("state"));
}

bool BoardReady(int timeout_ms) {
  return SimReady(BoardSocketPath(), timeout_ms);
}
