// Paths and control client of the virtual serial printer (see serial_printer.h).
#include "sim/lib/serial_printer.h"

#include "sim/lib/control.h"

// Derives the paths of a virtual serial printer's files from its device name through
// SimDeviceFile, which gets the same program name each time and another ending for each file, and
// sends control commands to the socket found that way.
std::string SerialPrinterTranscript(const std::string& device) {
  return SimDeviceFile("serialprinter", device, ".txt");
}

std::string SerialPrinterSocket(const std::string& device) {
  return SimDeviceFile("serialprinter", device, ".sock");
}

std::string SerialPrinterLogo(const std::string& device) {
  return SimDeviceFile("serialprinter", device, ".pbm");
}

std::string SerialPrinterQrPicture(const std::string& device) {
  return SimDeviceFile("serialprinter", device, "-qr.png");
}

std::string SerialPrinterControl(const std::string& device, const std::string& command,
                                 int timeout_ms) {
  return SimControl(SerialPrinterSocket(device), command, timeout_ms);
}
