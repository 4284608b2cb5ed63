// Message windows and confirmations.
#pragma once

// Opens (kind >= 2) or closes (kind 0) the message window; non-zero when one was opened.
int POS_WinMessage(int kind, const char* title, const char* text);
