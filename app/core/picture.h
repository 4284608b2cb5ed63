// Pictures, key bitmaps, logos and table-map files.
#pragma once

// mode 2 opens (creating) the key-bitmap file and loads the stored pictures of `screen`.
void POS_InitKeyBmp(int mode, int screen);
