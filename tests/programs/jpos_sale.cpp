// The register program as it stands, watched for tests that follow a sale through stops of
// the program: it says on its standard output when its loop runs ("loop", once per start),
// when a sale has ended ("sale ended", once a tender key ended it, its save over) and when the
// deferred save fell due while a sale was open ("save due during a sale", once per start). A
// key that leaves an error is told as "error <n>" (once, until the error is cleared), and the
// error's end as "error cleared". It changes nothing in the register's work.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"

namespace {

bool looping = false;
bool due_noted = false;
bool tendering = false;  // a tender key ran while a sale was open
u16 error_told = 0;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void on_step(const char* step) {
  const u16 error = static_cast<u16>(ErrorNumber.get() & 0x7FFF);
  if (error != 0 && error != error_told) say(("error " + std::to_string(error)).c_str());
  if (error == 0 && error_told != 0) say("error cleared");
  error_told = error;
  if (std::strcmp(step, "C_CheckEvent") == 0) {
    if (!looping) say("loop");
    looping = true;
    // The tender key ran in the pass before: the sale ended with it, saved on the way.
    if (tendering && !SaleOpen()) say("sale ended");
    tendering = tendering && SaleOpen();
  }
  // The step after POS_Check: a due save that it left for the end of the sale.
  if (std::strcmp(step, "IDR_handleAccount") == 0 && !due_noted && SaleOpen() && POS_Update > 1 &&
      TimerCheck(POS_Update) > 2000) {
    say("save due during a sale");
    due_noted = true;
  }
}

void on_code(const char* owner, u16) {
  if (std::strcmp(owner, "TenderProcessing") == 0 && SaleOpen()) tendering = true;
}

}  // namespace

int main(int argc, char** argv) {
  PollTrace = on_step;
  DispatchTrace = on_code;
  return JposMain(argc, argv);
}
