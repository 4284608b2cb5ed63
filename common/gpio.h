// GPIO pins through the kernel's sysfs interface ("/sys/class/gpio/..."), shared by both
// programs. The register uses pin 61 (power fail, low = failing) and pin 99 (power button,
// low = pressed) as inputs.
//
// On a PC the sysfs files are plain files under the root. An input whose value cannot be
// read counts as high: no power fail, button not pressed.
#pragma once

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
