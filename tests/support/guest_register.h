// Test support: a register with guest checks, driven from the PC link for end-to-end tests.
// It sells on the remote keyboard (its selling settings are set when the test's SetUp runs,
// so that the test sets its files' options after them), and its start uploads the records a
// test sells with: the two PLUs of the guest-check tests and the keys of the check functions.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pcpeer.h"

class GuestCheckRegister : public PcRegisterTest {
 protected:
  // PLU 1 "Steak" at 2,50 and PLU 2 "Water" at 1,20, as records of the PC link.
  static const std::string STEAK;
  static const std::string WATER;

  // The register, made with its selling settings.
  void SetUp() override;
  // Starts the register and uploads `records` (texts of the PC link's upload), each of which
  // the register must acknowledge.
  void StartWith(const std::vector<std::string>& records);

  PcRegister* r_ = nullptr;  // register_, by the short name the guest-check tests use
};
