// The service program's Ethernet under its own TCP/IP stack: one raw packet socket on eth0
// that sends and receives whole Ethernet frames, and the stack's 250-ms tick, which moves
// while frames are polled.
//
// On a PC (under a platform root) the socket opens only inside a network namespace of its own
// (common/net_root.h) and the set-up command is written to the root's netsetup file instead
// of being run.
#pragma once

#include <string>

#include "service/hal_dalvex.h"

namespace dvs {

// The raw socket (-1 while closed), eth0's MAC address and interface index.
extern int sock;
extern u8 mac_addr[6];
extern int if_index;
// The tick: T_start the millisecond time of the last one, count250 the milliseconds since
// (refreshed at every receive), TCPTimer and ISNGenHigh counted up once a tick.
extern u32 T_start;
extern u16 count250;
extern u32 TCPTimer;
extern u16 ISNGenHigh;

// The largest frame that PktTransmit sends.
inline constexpr int PKT_TX_MAX = 1500;

int PktInitDriver(int n);
void PktExitDriver();
int PktReceive(u8* buf, int max);
int PktTransmit(const u8* frame, int len);
void PktGetAddress(u8* out);
// Runs a set-up command given as an argument vector (no shell) and waits for it; under a root
// only `line` is written to the netsetup file.
void PktSetUpCommand(const char* const* argv, const std::string& line);
void InitTimer();
void ReleaseTimer();

}  // namespace dvs
