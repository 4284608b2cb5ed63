// Saving and restoring PrinterSelection around print routines.
#pragma once

#include "app/core/wm.h"

// Keeps PrinterSelection as it was when the guard was made and puts it back on every path.
class PrinterSelectionGuard {
 public:
  PrinterSelectionGuard() : saved_(PrinterSelection.get()) {}
  ~PrinterSelectionGuard() { PrinterSelection.set(saved_); }
  PrinterSelectionGuard(const PrinterSelectionGuard&) = delete;
  PrinterSelectionGuard& operator=(const PrinterSelectionGuard&) = delete;

 private:
  u16 saved_;
};
