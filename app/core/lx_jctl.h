// Controller link to the subcontroller board and the controller thread.
#pragma once

// The one entry to the board: op 0 starts the link and the controller thread (1 when a
// board answered), op 1 stops it; the other operations are requests to the thread.
int J_Controller(int op, void* data = nullptr, int data2 = 0);
