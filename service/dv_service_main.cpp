// The service program dv_service: one job per run, chosen by the command line; the exit
// code tells the boot scripts what to run next (see service/dv_service.h).
#include "service/dv_service.h"

int main(int argc, char** argv) {
  return dvs::dv_service_main(argc, argv);
}
