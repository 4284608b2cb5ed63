// The service program's network service on its own stack: started and stopped with the
// remote ports, and polled from every wait of the program (SERV_Check_Communication). Until
// the web page and the UDP records are served, the poll keeps socket 0 listening on port 80
// and runs one pass of the stack, so that the terminal answers ARP, ping and TCP openings.
#include "service/drv_enet.h"
#include "service/service.h"

namespace dvs {

namespace {

constexpr u16 WEB_PORT = 80;

void listen_web() {
  Tcp.JS[0].local_port = WEB_PORT;
  Tcp.TCPPassiveOpen(0);
}

}  // namespace

// 1 starts the stack with socket 0 listening, 2 stops it; any other mode polls: a socket 0
// that closed listens again, then one pass of the stack.
void JNet(int mode) {
  if (mode == 1) {
    Tcp.TCPLowLevelInit();
    listen_web();
    return;
  }
  if (mode == 2) {
    Tcp.TCPLowLevelClose();
    return;
  }
  if ((JNetStatus & jtcp::NET_DRIVER_UP) == 0) return;
  if (Tcp.JS[0].state == jtcp::TCP_CLOSED) listen_web();
  Tcp.DoNetworkStuff();
}

void SERV_Check_Communication() {
  JNet(0);
}

}  // namespace dvs
