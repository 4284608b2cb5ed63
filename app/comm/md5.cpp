// MD5 message digest (RFC 1321) and its hexadecimal form.
#include "app/comm/md5.h"

#include <cstring>

namespace {

using u32 = std::uint32_t;

// The additive constants of the 64 steps, round by round.
constexpr u32 kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left rotations of the four steps of each round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

u32 rotate_left(u32 x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Feeds the filled 64-byte input block (little-endian words) to Transform.
void transform_block(MD5_CTX* ctx) {
  u32 words[16];
  for (int k = 0; k < 16; ++k) {
    const unsigned char* b = ctx->in + 4 * k;
    words[k] = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
               static_cast<u32>(b[3]) << 24;
  }
  Transform(ctx->buf, words);
}

}  // namespace

// Starts a digest: zero length and the four start values of the state.
void MD5Init(MD5_CTX* mdContext) {
  mdContext->i[0] = mdContext->i[1] = 0;
  mdContext->buf[0] = 0x67452301;
  mdContext->buf[1] = 0xefcdab89;
  mdContext->buf[2] = 0x98badcfe;
  mdContext->buf[3] = 0x10325476;
}

// Adds `inLen` bytes to the digest.
void MD5Update(MD5_CTX* mdContext, const unsigned char* inBuf, unsigned int inLen) {
  unsigned fill = (mdContext->i[0] >> 3) & 0x3F;
  const u32 bits = static_cast<u32>(inLen) << 3;
  if (mdContext->i[0] + bits < mdContext->i[0]) ++mdContext->i[1];
  mdContext->i[0] += bits;
  mdContext->i[1] += static_cast<u32>(inLen) >> 29;
  while (inLen-- > 0) {
    mdContext->in[fill++] = *inBuf++;
    if (fill == 64) {
      transform_block(mdContext);
      fill = 0;
    }
  }
}

// Ends the digest: a 0x80 byte and zeros up to 56 bytes modulo 64, then the bit length
// as 64 bits little-endian. The 16 digest bytes are left in mdContext->digest.
void MD5Final(MD5_CTX* mdContext) {
  unsigned char length[8];
  for (int k = 0; k < 8; ++k)
    length[k] = static_cast<unsigned char>(mdContext->i[k / 4] >> (8 * (k % 4)));
  const unsigned fill = (mdContext->i[0] >> 3) & 0x3F;
  static const unsigned char kPadding[64] = {0x80};
  MD5Update(mdContext, kPadding, fill < 56 ? 56 - fill : 120 - fill);
  MD5Update(mdContext, length, 8);
  for (int k = 0; k < 16; ++k)
    mdContext->digest[k] = static_cast<unsigned char>(mdContext->buf[k / 4] >> (8 * (k % 4)));
}

// The four rounds of 16 steps over one block of 16 words, added into the state.
void Transform(std::uint32_t* buf, const std::uint32_t* in) {
  u32 a = buf[0], b = buf[1], c = buf[2], d = buf[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    u32 f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = step;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        k = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * step) % 16;
        break;
    }
    const u32 next = b + rotate_left(a + f + in[k] + kT[step], kShift[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  buf[0] += a;
  buf[1] += b;
  buf[2] += c;
  buf[3] += d;
}

// Writes the digest of a finished context as 32 lower-case hexadecimal digits, first
// byte first, high nibble first. `out` holds 32 bytes; no terminator is written.
void MD5Copy(const MD5_CTX* mdContext, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (int k = 0; k < 16; ++k) {
    out[2 * k] = kHex[mdContext->digest[k] >> 4];
    out[2 * k + 1] = kHex[mdContext->digest[k] & 0x0F];
  }
}
