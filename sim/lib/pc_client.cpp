// Client of the PC peer (see pc_client.h).
#include "sim/lib/pc_client.h"

#include <sstream>

#include "sim/lib/control.h"

// Wraps the general simulator control calls for the PC peer: the device name selects the socket, a
// text request goes out, and the text reply is picked apart by the keyword that starts each line.
// Replies are parsed separately from sending, so one reply can be searched for both its answer
// bytes and its text records.
std::string PcPeerSocket(const std::string& device) {
  return SimDeviceFile("pcpeer", device, ".sock");
}

std::string PcPeerTranscript(const std::string& device) {
  return SimDeviceFile("pcpeer", device, ".txt");
}

std::string PcPeerControl(const std::string& command, int timeout_ms, const std::string& device) {
  return SimControl(PcPeerSocket(device), command, timeout_ms);
}

bool PcPeerReady(int timeout_ms, const std::string& device) {
  return SimReady(PcPeerSocket(device), timeout_ms);
}

namespace {

// The lines of a reply that begin with `key` and a blank, without them.
std::vector<std::string> lines_of(const std::string& reply, const std::string& key) {
  // The blank after the key must match too, so a longer word that merely begins with the key is
  // not taken.
  std::vector<std::string> found;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + " ", 0) == 0) found.push_back(line.substr(key.size() + 1));
  return found;
}

}  // namespace

std::vector<std::uint8_t> PcAnswer(const std::string& reply) {
  std::vector<std::uint8_t> bytes;
  const std::vector<std::string> answers = lines_of(reply, "answer");
  if (answers.empty()) return bytes;
  // With several answer lines the last one counts; "answer 0A FF" gives the bytes 10 and 255.
  std::istringstream in(answers.back());
  std::string hex;
  while (in >> hex) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
  return bytes;
}

std::vector<std::string> PcTexts(const std::string& reply) {
  return lines_of(reply, "text");
}

std::map<std::string, std::string> PcPeerState(const std::string& device) {
  return SimStateLines(PcPeerControl("state", PC_PEER_TIMEOUT_MS, device));
}

std::string PcKeysRequest(const std::vector<unsigned>& codes) {
  std::string request = "keys";
  // Codes are written in decimal: 5 and 12 give "keys 5 12".
  for (unsigned c : codes) request += " " + std::to_string(c);
  return request;
}
