// The terminal's network on a PC: under a platform root the programs never touch the host's
// network. Their Ethernet opens only inside a network namespace of its own (tools/netns makes
// such a LAN of namespaces with a veth end named eth0 in each), and the set-up commands that
// the terminal runs (ifconfig, route) are written to a file of the root instead.
#pragma once

#include <string>

// True when this program may open its Ethernet: always on the terminal (no root); under a
// root only when the calling thread runs in a network namespace of its own: one that `ip
// netns` named (in NAMED_NAMESPACES, as tools/netns makes them) and not that of process 1 (the
// host's), so that a register on a PC never binds the host's ports or sends into the host's
// network. False when the namespace cannot be told.
bool EthernetMayOpen();
inline constexpr const char* NAMED_NAMESPACES = "/run/netns";

// The file under the root that takes the network set-up command lines (a terminal path).
inline constexpr const char* NET_SETUP_FILE = "/sim/netsetup.txt";
// Under a root: appends the command line `line` and a line feed to NET_SETUP_FILE (its folder
// made when missing) in one write, so that the lines of several programs never mix. False
// when it could not be written.
bool NoteNetSetup(const std::string& line);
