// Client of the board simulator's control interface (see board_client.h).
#include "sim/lib/board_client.h"

#include "common/platform_root.h"
#include "sim/lib/control.h"

// Turns the board's device into the path of its control socket and passes each request on to the
// shared control functions. The default device has the plain name boardsim.sock; for any other,
// SimDeviceFile builds the name from the device.
std::string BoardSocketPath(const std::string& device) {
  if (device == BOARD_DEVICE) return RootedPath("/sim/boardsim.sock");
  return SimDeviceFile("boardsim", device, ".sock");
}

std::string BoardControl(const std::string& command, int timeout_ms, const std::string& device) {
  return SimControl(BoardSocketPath(device), command, timeout_ms);
}

std::map<std::string, std::string> BoardState(const std::string& device) {
  return SimStateLines(BoardControl("state", SIM_CONTROL_TIMEOUT_MS, device));
}

bool BoardReady(int timeout_ms, const std::string& device) {
  return SimReady(BoardSocketPath(device), timeout_ms);
}
