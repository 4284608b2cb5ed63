/*
 * Makes a register with its selling settings, then starts it and uploads a test's records in
 * order, stopping at the first that is not acknowledged.
 */
#include "tests/support/guest_register.h"

#include <memory>

const std::string GuestCheckRegister::STEAK =
    "10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;";
const std::string GuestCheckRegister::WATER =
    "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;";

void GuestCheckRegister::SetUp() {
  register_ = std::make_unique<PcRegister>(root_);
  // Does not own the register: register_ does, and must outlive it.
  r_ = register_.get();
  register_->SellingSettings();
}

void GuestCheckRegister::StartWith(const std::vector<std::string>& records) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<u8> ack0 = {0x06, 0x00};
  for (const std::string& record : records)
    ASSERT_EQ(register_->Answer("upload " + record), ack0) << record << register_->Log();
}
