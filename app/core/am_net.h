// The fields of the application memory AM (see am.h) of the register network: the
// register's own addresses. New network settings go here.
#pragma once

#include "app/core/memory.h"

inline constexpr AmU32<4306> AM_OwnIpAddr;
// The register's IP address, subnet mask and gateway, four bytes each, first octet first.
inline constexpr AmBytes<4306, 12> AM_NetAddresses;
