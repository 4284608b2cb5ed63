// MD5 message digest (RFC 1321), used by the FTP report format that signs its file.
#pragma once

#include <cstdint>

// The digest context (104 bytes): input length in bits (low word first), the four state
// words, the input block being filled and, after MD5Final, the digest.
struct MD5_CTX {
  std::uint32_t i[2];
  std::uint32_t buf[4];
  unsigned char in[64];
  unsigned char digest[16];
};
static_assert(sizeof(MD5_CTX) == 104);

void MD5Init(MD5_CTX* mdContext);
void MD5Update(MD5_CTX* mdContext, const unsigned char* inBuf, unsigned int inLen);
void MD5Final(MD5_CTX* mdContext);
void Transform(std::uint32_t* buf, const std::uint32_t* in);
void MD5Copy(const MD5_CTX* mdContext, char* out);
