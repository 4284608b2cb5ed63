// Sockets of the register: the Ethernet set-up, the UDP and TCP sockets of the network
// services and the echo test of a peer.
#pragma once

// Sends an echo request to the peer whose dotted address and port stand in the 26-byte text
// record `text` (null: the gateway) and waits for the reply; 1 answered, 0 not.
int TCP_Ping(const char* text);
