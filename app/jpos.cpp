// The register program.
#include "app/core/main.h"

int main(int argc, char** argv) {
  return JposMain(argc, argv);
}
