// Test support: the transmit rings of the serial ports.
#include "tests/support/tx_ring.h"

#include "app/core/jh_pos.h"

std::string TakeTxRing(int port) {
  std::string s;
  if (port < 1 || port > LOCAL_RINGS) return s;
  int line = port - 1;
  for (u16 i = TxRead[line]; i != TxWrite[line]; i = static_cast<u16>((i + 1) % TX_RING_SIZE))
    s += static_cast<char>(TxBuffer[line][i]);
  ResetTxdBuf(port);
  return s;
}
