// Where the virtual barcode scanner and card reader (sim/scansim.cpp) of a serial device keeps
// its transcript and listens for control commands, and its control client for tests and tools.
#pragma once

#include <string>

#include "sim/lib/control.h"

// For device "/dev/ttyS2": "$JPOS_ROOT/sim/scansim-ttyS2.txt" and ".sock".
std::string ScanSimTranscript(const std::string& device);
std::string ScanSimSocket(const std::string& device);
// Sends one control command (see sim/README.md); the reply, "" when none answered.
std::string ScanSimControl(const std::string& device, const std::string& command,
                           int timeout_ms = SIM_CONTROL_TIMEOUT_MS);
