// The build's folders of tests/support/paths.h, set by the build for this file alone.
#include "tests/support/paths.h"

const char* JposBinDir() {
  return JPOS_BIN_DIR_PATH;
}
const char* JposSourceDir() {
  return JPOS_SOURCE_DIR_PATH;
}
