// The Ethernet services of the register: their start at every set-up of the register's
// programs and their close at the end of the program. Each pass of the background round
// polls them; the web page and the UDP record service are not served yet, so the poll
// does nothing.
#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/netaddr.h"

// Mode 1: brings the link up (or leaves it down without an Ethernet), forgets the MAC
// addresses of the network's registers and marks the services initialised. Mode 2: closes
// the link. Any other mode: one poll of the services.
void JNet(int mode) {
  switch (mode) {
    case 1:
      TCPLowLevelInit();
      std::memset(MC_MAC, 0xFF, sizeof MC_MAC);
      JNetStatus |= JNET_INITIALISED;
      break;
    case 2:
      TCPLowLevelClose();
      break;
    default:
      break;
  }
}
