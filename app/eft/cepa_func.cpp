// The names of the CEPA terminals' functions: the title of their list and the name printed
// above a function's run.
#include "app/eft/eft.h"

const char CEPA_FUNC[CEPA_FUNCTIONS + 1][21] = {
    "CEPA Functions", "Logon",
    "Close",          "X-Issuer",
    "Close Batch",    "Last Batch X",
    "Configuration",  "LOG Last Transaction",
    "LOG by Number",  "Detail LOG by Number",
    "LOG by Date",    "Detail LOG by Date",
};
