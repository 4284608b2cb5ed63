// Key layout records: one line of the key text file jpos.txt into the key record of its key
// screen, and the factory key layout of key screen 0.
//
// File format (must not change): a line "K<screen>;<key>;<attribute>;<text colour>;<face
// colour>;<text>" (app/core/hw_mlinux.h). The screen is the digit after "K" (1-7; anything
// else, or none, key screen 0), the key 1-101, the numbers in decimal as atoi reads them
// (the attribute keeps their low 8 bits, the colours their low 16), the text at most 30
// characters, ended by the first character below 30 (";" belongs to the text).
#pragma once

#include "app/core/memory.h"

// Parses one line (modified: each ";" that ends a field becomes a NUL) and, when it is a
// valid key line, replaces the 36-byte record of its key (attribute, text colour, face
// colour, text with its NUL, the bytes after the NUL zero). Other lines change nothing.
void ImportRecord(char* line);
// Ends the field at p at its first ";" or NUL (a ";" becomes a NUL) and returns the offset
// of the next field: the field's length + 1 after a ";", its length at the end of the line
// (the next field is then empty). 0 when the field is empty.
int NextField(char* p);
// Copies at most `max` characters of src into dest, stopping before the first character
// below 30, and writes a NUL after them (dest holds max + 1 bytes).
void ReadStr(char* dest, const char* src, int max);

// The factory key layout: keys 1-101 of key screen 0 show the function of their code in
// the key table (AM_KeyCodes): the digit, "CLEAR", "Subtotal", ... for the fixed keys, the
// default name of the record for departments, PLUs, tenders, drawers and discounts (as the
// register prints it), each in readable colours of the terminal model's colour kind
// (palette numbers up to model 5, RGB565 above), digits and signs large, names in one
// tall line. A key whose code
// names nothing is left blank. The records behind key 101 (the menu's) are not touched.
void FactoryKeyLayout();
