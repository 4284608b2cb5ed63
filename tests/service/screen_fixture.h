// Test support of the service program's screen tests: the framebuffer stand-in of a
// temporary root at a chosen size, its raw pixels, and golden pictures taken with fbshot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "service/lx_vga.h"
#include "tests/support/fixtures.h"

class ServiceScreen : public ::testing::Test {
 protected:
  void TearDown() override;
  // Writes the root's fb0.conf and opens the screen (VGA_Init).
  void Open(int w, int h, int bpp);
  // The raw pixel at physical (x, y) as stored (no red/blue swap undone).
  std::uint32_t Phys(int x, int y) const;
  // Takes the screen with fbshot and expects it to equal the golden picture `name` of
  // tests/service/golden/; with JPOS_UPDATE_GOLDEN set the picture is written first. A golden
  // picture is looked at by eye once when it is made.
  void ExpectShotMatchesGolden(const std::string& name);
  TempRoot root_;
};
