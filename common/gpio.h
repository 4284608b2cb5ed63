// GPIO pins through the kernel's sysfs interface ("/sys/class/gpio/..."), shared by both
// programs. The register uses pin 61 (power fail, low = failing) and pin 99 (power button,
// low = pressed) as inputs.
//
// On a PC the sysfs files are plain files under the root. An input whose value cannot be
// read counts as high: no power fail, button not pressed.
#pragma once

#include <cstdint>
#include <string>

#include "common/device_look.h"

// Exports `pin` and sets its direction ("out" when `out` is non-zero, else "in"). 0 when
// done, -1 when the export failed (a failed direction write is reported but not fatal).
int HAL_GPIO_Init(int pin, int out);
// Releases an exported pin.
void HAL_GPIO_DeInit(int pin);
// The level of `pin`: 0 when its value file reads '0', 1 for any other character and when
// the value cannot be read.
int HAL_GPIO_ReadBit(int pin);
// Drives an output pin to 1 (v non-zero) or 0. 0 when written, -1 on failure.
int HAL_GPIO_WriteBit(int pin, int v);
// Writes the interrupt edge ("none", "rising", "falling", "both"). 0 or -1.
int gpio_set_edge(int pin, const char* edge);
// Opens the value file read-only and non-blocking (for poll); the descriptor or -1.
int gpio_fd_open(int pin);

// An input read with every poll of a loop (the register's power-fail input and power
// button): its value file is opened once and kept open, and read (pread at offset 0) at most
// once every `interval_ms` of the clock (common/clock.h); in between the last level stands.
// A file that cannot be opened or read counts as high and is looked for again when something
// appears in its folder (common/device_look.h), at most once a second where the system cannot
// say so.
class GpioInput {
 public:
  GpioInput(int pin, int interval_ms);
  ~GpioInput();
  GpioInput(const GpioInput&) = delete;
  GpioInput& operator=(const GpioInput&) = delete;

  // The level: 0 when the value file reads '0', else 1.
  int Level();
  // Closes the file and forgets the level; the next Level reads afresh (a new root).
  void Reset();

 private:
  int pin_;
  int interval_ms_;
  int fd_ = -1;
  int level_ = 1;
  bool read_ = false;     // level_ was read at read_at_
  bool missing_ = false;  // the file could not be opened or read at read_at_
  DeviceLook look_;       // for the file while it is missing
  std::uint64_t read_at_ = 0;
  std::string path_;  // the value file fd_ reads
};
