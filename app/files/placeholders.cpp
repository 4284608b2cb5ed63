// Neutral stand-ins for services of the article, payment and staff files that are not built
// yet: each does nothing and returns the value that means "nothing there". The Read of a file
// not built says so (NotBuilt), so that the PC link answers that it cannot serve the file.
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/files.h"

int EndorseInfo() {
  return 0;
}
