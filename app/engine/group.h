// The group file (program file 18, key codes 1900-1999): departments gathered for
// reporting, each department and PLU sale also posted to its groups.
//
// Stored record (data memory, file format): the name (name length, AM 2759) when the name
// length is not 0, then a u16 status word; the totals at the totals offset (AM 2757).
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile GroupFile;

// The RecordFile operations on the group numbered by WM_GroupNo (at most 255 groups are
// addressable).
int GetGroupOffset();
int ReadGroup();
int WriteGroup();
// The factory records: name "Group" with the number right-aligned in characters 4-8,
// status 0.
void InitGroup();
// Posts the sale registers to the totals of group n (0, or above 255: nothing); the current
// group number is left at n. The result of UpdateTotal, 0 when nothing was posted.
int AddGroupTotal(u32 n);
// The group key: shows the group's name on the operator display; error 6 for no group.
int GroupProcessing();
// The programming editor of program 18: lines 0 number, 1 name, 2-3 status word.
int ProgGroup(int mode, char* text, int line);
