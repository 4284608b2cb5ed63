// The records of the ordering app as bytes (see ja_codec.h).
#include "app/devices/ja_codec.h"

Bcd JA_ReadDWordBcd(const u8* p) {
  const u32 v = WireFieldBe<4, 0, u32>{}.get(p);
  Bcd b;
  DWordBcd(b, v & 0x7FFFFFFF);
  if ((v & 0x80000000) != 0 && BcdCheckZero(b) != 0) b.b[0] |= BCD_SIGN;
  return b;
}
