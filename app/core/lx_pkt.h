// Sockets of the register: the Ethernet set-up, the UDP and TCP sockets of the network
// services and the echo test of a peer.
#pragma once

#include "app/core/memory.h"

// Sends an echo request to the peer whose dotted address and port stand in the 26-byte text
// record `text` (null: the gateway) and waits for the reply; 1 answered, 0 not.
int TCP_Ping(const char* text);
// Sends a register-network frame by UDP: the 5-byte header (destination, this register,
// sequence, type, sub-code) and at most 544 bytes of data; 1 when sent.
int JNetTxd(const u8* data, int length);
