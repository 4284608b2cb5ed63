// Whether the register is asking the operator something (a question or a prompt waiting for
// its answer, WaitConfirmation in error.cpp).
#pragma once

// True while such a wait is in progress: the operation that asked is not finished, and keys
// that do not come through the wait (the PC link's remote keyboard, served by its background
// round) must not start another inside it.
bool QuestionWaits();
