// Fonts of the screen and text drawing.
#pragma once

void InitFont();
