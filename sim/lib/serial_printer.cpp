// Paths and control client of the virtual serial printer (see serial_printer.h).
#include "sim/lib/serial_printer.h"

#include "common/platform_root.h"
#include "sim/lib/control.h"

namespace {

std::string sim_name(const std::string& device) {
  std::string::size_type slash = device.find_last_of('/');
  return "/sim/serialprinter-" + (slash == std::string::npos ? device : device.substr(slash + 1));
}

}  // namespace

std::string SerialPrinterTranscript(const std::string& device) {
  return RootedPath(sim_name(device) + ".txt");
}

std::string SerialPrinterSocket(const std::string& device) {
  return RootedPath(sim_name(device) + ".sock");
}

std::string SerialPrinterControl(const std::string& device, const std::string& command,
                                 int timeout_ms) {
  return SimControl(SerialPrinterSocket(device), command, timeout_ms);
}
