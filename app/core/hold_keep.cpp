// The parked sale kept across a stop (see hold_keep.h for the steps and the format).
#include "app/core/hold_keep.h"

#include <cstring>

#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/wm.h"
#include "common/file_steps.h"
#include "common/whole_file.h"

namespace {

// Packs the hold area and its clerk into one image, tells whether that image needs saving, and
// puts a saved one back into work memory. HoldKeepRestore must run first: until then HoldKeepDue
// answers false, so an empty hold area cannot replace the kept sale. After a save the caller
// reports the image through HoldKeepSaved, which the next comparison uses.
constexpr char MAGIC[4] = {'J', 'H', 'L', 'D'};
constexpr std::size_t HEADER = 8;
static_assert(HOLD_KEEP_IMAGE_MAX == HEADER + HOLD_AREA_SIZE);

bool restored = false;       // saves carry the parked sale only once the start put it back
std::vector<u8> last_saved;  // the image of the last save

}  // namespace

std::vector<u8> HoldKeepImage() {
  const u16 clerk = BufPtr != nullptr ? WM_HoldFlags.get() : 0;
  const u16 n = clerk != 0 ? static_cast<u16>(HOLD_AREA_SIZE) : 0;
  std::vector<u8> image(HEADER + n);
  std::memcpy(image.data(), MAGIC, sizeof MAGIC);
  StoreLe<u16>(image.data() + 4, clerk);
  StoreLe<u16>(image.data() + 6, n);
  if (n != 0) std::memcpy(image.data() + HEADER, BufPtr + HOLD_AREA_OFFSET, n);
  return image;
}

bool HoldKeepDue(const std::vector<u8>& image) {
  return restored && image != last_saved;
}

void HoldKeepSaved(const std::vector<u8>& image) {
  last_saved = image;
}

void HoldKeepRestore() {
  std::vector<u8> image(HOLD_KEEP_IMAGE_MAX);
  const long got = ReadFileStart(DataFile(HOLD_KEEP_FILE), image.data(), image.size());
  const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
  const u16 clerk = size >= HEADER ? LoadLe<u16>(image.data() + 4) : 0;
  const u16 n = size >= HEADER ? LoadLe<u16>(image.data() + 6) : 0;
  // Clerk and length must agree: clerk 3 with n = 0 is refused, as is a file shorter than its n
  // promises.
  const bool sound = size >= HEADER && std::memcmp(image.data(), MAGIC, sizeof MAGIC) == 0 &&
                     (n == HOLD_AREA_SIZE) == (clerk != 0) && (n == 0 || n == HOLD_AREA_SIZE) &&
                     size >= HEADER + n;
  if (sound && clerk != 0 && BufPtr != nullptr) {
    std::memcpy(BufPtr + HOLD_AREA_OFFSET, image.data() + HEADER, n);
    WM_HoldFlags.set(clerk);
  }
  // Taken from memory after the restore, so an unchanged hold area is not due for saving.
  last_saved = HoldKeepImage();
  restored = true;
}

bool HoldKeepDrop() {
  return StepRemove(DataFile(HOLD_KEEP_FILE));
}
