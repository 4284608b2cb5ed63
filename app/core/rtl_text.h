// The right-to-left form of Arabic texts on the displays and printers: each Arabic
// character of the display's code page takes its form (alone, first, middle, last) by its
// neighbours and the text is turned round to be read right to left. A text helper every
// floor uses (the line output, the date line, the entry display, item and file texts).
#pragma once

#include "app/core/memory.h"

// Right-to-left form of Arabic texts (options 260 and 307; texts of 2 to 80 characters,
// in place): ConvertEntry2Arab_str shapes each character above 127 by its neighbours and
// reverses the text (`plain` 0 with option 260 first joins each pair 225, 199 into 255);
// ConvertEntry2Arab does the same and turns every run of characters below 128 back into its
// reading order.
void ConvertEntry2Arab(char* text, int length, int flag);
void ConvertEntry2Arab_str(char* text, int length, int plain);
// Form 1-3 of an Arabic character (c itself when it has none).
u8 FindArabCode(u8 c, int form);
// 1 for the characters that do not join the character after them.
int SpecialcodeArab(u8 c);
