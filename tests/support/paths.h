// Where the tests find the build's programs and the source tree's scripts and golden files.
// Every test source sees this header (the build forces it in), so that the two folders are
// compiled into one object only and the other test objects do not depend on where the tree
// lies.
#pragma once

const char* JposBinDir();
const char* JposSourceDir();
#define JPOS_BIN_DIR JposBinDir()
#define JPOS_SOURCE_DIR JposSourceDir()
