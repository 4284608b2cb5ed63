// Table maps: the restaurant's floor plans with their table boxes. Up to 8 maps (P121), each
// a background picture "jmapN.jpg" with up to 90 boxes whose places are kept in "jmapN.map"
// (app/core/picture.h). The map replaces the whole register screen while the text window
// is in mode 6: touching a box opens its table with the key that called the map; in
// program 200 the same screen is the editor in which boxes are dragged, taken from the
// pool, numbered and dropped on the pool to remove them.
//
// File format (must not change): a table record is TABLE_RECORD_SIZE (15) bytes,
// little-endian: u16 in-use flag (0 a free slot, 1 a table), u16 x and u16 y of the box's
// top-left corner in pixels, the table number as a 9-byte Bcd. Main thread only.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/core/picture.h"

// The tables of the map shown: MAP_SLOTS records of TABLE_RECORD_SIZE bytes.
inline constexpr int MAP_SLOTS = 90;
inline constexpr int MAX_MAPS = 8;
extern u8 Table_Map[MAP_SLOTS * TABLE_RECORD_SIZE];

// One slot of Table_Map (0-89), read and written field by field.
struct MapTable {
  u16 flag = 0;  // 0 free
  u16 x = 0, y = 0;
  Bcd number = ZERO;
};
MapTable GetMapTable(int slot);
void PutMapTable(int slot, const MapTable& t);

// The map shown (0-7), the slot being numbered, positions changed since the map was loaded,
// the caller's view (1 free tables, other values occupancy). The drag state (TableDown,
// X_Table, Y_Table) lives with the drawing layer (app/core/lx_vga.h).
extern u16 ActiveMap, ActiveTable, MapChanged, MapType;

// Box size and the place of the bar below the map (tabs, pool, Exit).
inline constexpr int MAP_BOX_W = 66, MAP_BOX_H = 45;
// The first row of the bar: 704 on 768-line screens, 536 on 600-line screens.
int MapBarTop();
// Maps in use: P121, at most 8 (0: no maps).
int MapCount();

// Fills Table_Map for map n (0-7): the map's file; in program 202 an empty map, which is
// written at once; when the file is missing, or in program 201, the default grid of the
// map's share of the tables (10 a row from (4, 4), 80 x 59 apart), also written at once.
void Load_Map(int n);
// Pulls the box of `slot` back into the map area; a box dropped on the pool button is
// removed. Any change sets MapChanged.
void Check_Map_XY(int slot);
// Draws the map view. mode 0 opens it (MapType = arg) on ActiveMap; 1 switches to map arg
// (1-based) with its tab pressed; 2 draws tab arg released; 3 redraws the current map after
// an edit; 4 redraws its tables only. 0 (nothing drawn) when there are no maps or no
// tables, in a program other than 200-202, or in 201 and 202 outside lock P; else 1.
int POS_DisplayMap(int mode, int arg);
// A touch of the screen while the table map shows (button bit 0 pressed, the point in
// pixels): 1 when the map took it (every touch while the map shows), 0 otherwise (also in
// the text window's mode 6 when no map was drawn, or after the map was left).
int CheckMap(u16 button, int x, int y);

// The colour of an open table's box: free-table view (MapType 1) green for status bit 6;
// occupancy view red for status bit 7, white when open longer than P140 minutes (with the
// time shown instead of the amount), else blue. `minutes` < 0: the opening time is unknown.
u16 MapTableColour(u8 status, long minutes);
