// Where the virtual serial printer (sim/serialprinter.cpp) of a serial device keeps its
// transcript and listens for control commands, and its control client for tests and tools.
#pragma once

#include <string>

#include "sim/lib/control.h"

// For device "/dev/ttyS0": "$JPOS_ROOT/sim/serialprinter-ttyS0.txt" and ".sock".
std::string SerialPrinterTranscript(const std::string& device);
std::string SerialPrinterSocket(const std::string& device);
// The last logo stored in the printer as a PBM picture ("...-ttyS0.pbm"), and the picture of
// its stored QR symbol that the control command "qr" renders ("...-ttyS0-qr.png").
std::string SerialPrinterLogo(const std::string& device);
std::string SerialPrinterQrPicture(const std::string& device);
// Sends one control command (see sim/README.md); the reply, "" when none answered.
std::string SerialPrinterControl(const std::string& device, const std::string& command,
                                 int timeout_ms = SIM_CONTROL_TIMEOUT_MS);
