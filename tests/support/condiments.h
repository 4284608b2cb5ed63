// Test support: condiment tables on the factory memories, and departments linked to them.
#pragma once

#include <vector>

#include "app/core/memory.h"

// A condiment file behind the factory files in the data memory: one table for each list of
// item codes (tables of `places` items, names of 8 characters; each table's count byte is
// the length of its list) with factory names, and the departments given one condiment-link
// byte in place of their extra flag byte. Table k has status `status[k - 1]` (0 when not
// given). The current table is 1 afterwards.
void WithCondimentTables(const std::vector<std::vector<u16>>& lists, int places = 3,
                         const std::vector<u16>& status = {});
// Department n links the tables of `links` (bit k - 1 = table k, tables 1-8).
void LinkDeptToTables(int n, u8 links);
