// Paths and control client of the virtual scanner (see scanner_sim.h).
#include "sim/lib/scanner_sim.h"

#include "sim/lib/control.h"

std::string ScanSimTranscript(const std::string& device) {
  return SimDeviceFile("scansim", device, ".txt");
}

std::string ScanSimSocket(const std::string& device) {
  return SimDeviceFile("scansim", device, ".sock");
}

std::string ScanSimControl(const std::string& device, const std::string& command, int timeout_ms) {
  return SimControl(ScanSimSocket(device), command, timeout_ms);
}
