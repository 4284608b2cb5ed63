// The function-code dispatcher: every input ends as one KeyCode executed here.
#pragma once

// Executes the function code in KeyCode (WM); failures leave ErrorNumber set.
void ProcessKey();
