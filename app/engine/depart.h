// The department file (program file 19, key codes 5000-9999, PC-link file 5000): its
// record, the department key, its programming editor, factory records and totals.
//
// Stored record (data memory, file format), fields in this order, optional ones present by
// the settings at the time of each access: name (name length, AM 2824), group (when groups
// exist), second group (groups exist and layout bit 1), u16 print routing, u16 status, HALO
// byte, tax bits (taxes exist), itemizer bits (special itemizers exist), extra flag byte
// (layout bit 0), action link (layout bit 2 and actions exist), condiment links (AM 2825
// bytes, 0-4, when condiment tables exist); the totals at the totals offset (AM 2822).
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

// Status bits of a department (WM_DeptStatus) that this module reads.
inline constexpr u16 DEPT_CLOSED = 0x0040;  // its key is refused with error 1

extern const RecordFile DeptFile;

// The RecordFile operations on the department numbered by WM_DeptNo (1 or 0; see
// recfile.h): Get sets DataOffset to the record, Read fills the working copy from
// WM_DeptName on, Write stores it back without touching the totals.
int GetDeptOffset();
int ReadDept();
int WriteDept();
// The factory records: name "Dept" with the number right-aligned in characters 4-8, group
// 1, print routing 0x807F, all else 0.
void InitDept();
// The programming editor of program 19 (see ProgRecord): lines 0 number, 1 name, 2 group,
// 3 second group, 4-5 status, 6 HALO, 7-8 print routing, 9 tax bits, 10 itemizer bits,
// 11 extra flags, 12 action link, 13-16 condiment links.
int ProgDept(int mode, char* text, int line);
// The department key (KeyCode 5000-9999): the department sale; its result is the result of
// ItemEnd, or 0 with an error number.
int DeptProcessing();
// Posts the sale registers to the totals of department n (0: nothing); the current number
// is kept. The result of UpdateTotal, 0 when nothing was posted.
int AddDeptTotal(u32 n);
