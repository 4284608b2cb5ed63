// The screen text window: the transaction view and its lines.
#pragma once

void CrtClear(int mode);
