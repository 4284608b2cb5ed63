// Client of the PC peer (sim/pcpeer.cpp): the PC side of the register's PC link, for tests
// and tools.
//
// pcpeer listens on the Unix stream socket $JPOS_ROOT/sim/pcpeer-<device name>.sock (device
// /dev/ttyS0 by default: the register's serial port 1). A client writes one request line
// and reads the reply until pcpeer closes the connection; a request that goes to the
// register is answered once the register's answer came (the requests are listed in
// sim/README.md and at the top of sim/pcpeer.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* PC_PEER_DEVICE = "/dev/ttyS0";
// How long a client waits for the reply to a request by default: longer than pcpeer waits
// for the register.
inline constexpr int PC_PEER_TIMEOUT_MS = 90000;

std::string PcPeerSocket(const std::string& device = PC_PEER_DEVICE);
std::string PcPeerTranscript(const std::string& device = PC_PEER_DEVICE);
// Sends one request; the reply without its final newline, "" when no pcpeer answered.
std::string PcPeerControl(const std::string& command, int timeout_ms = PC_PEER_TIMEOUT_MS,
                          const std::string& device = PC_PEER_DEVICE);
// Waits up to timeout_ms until pcpeer answers "ping".
bool PcPeerReady(int timeout_ms, const std::string& device = PC_PEER_DEVICE);
// The bytes of the "answer <hex bytes>" line of a reply (the register's last record), or
// an empty vector when the reply has none.
std::vector<std::uint8_t> PcAnswer(const std::string& reply);
// The "text <record>" lines of a reply (the records of a download), as pcpeer shows them.
std::vector<std::string> PcTexts(const std::string& reply);
// pcpeer's "state" as key/value pairs.
std::map<std::string, std::string> PcPeerState(const std::string& device = PC_PEER_DEVICE);
// The request that types key codes on the remote keyboard: "keys c1 c2 ...".
std::string PcKeysRequest(const std::vector<unsigned>& codes);
