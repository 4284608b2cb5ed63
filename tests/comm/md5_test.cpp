// MD5: the test suite of RFC 1321 and inputs around the padding boundary fed in pieces,
// against md5sum.
#include "app/comm/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

// The digest of `data` fed to MD5Update in pieces of `piece` bytes, as MD5Copy writes it.
std::string digest(const std::string& data, std::size_t piece) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  // The last piece is cut to what is left: 65 bytes in pieces of 63 go in as 63 and 2. Empty data
  // makes no update call at all, and `piece` must not be 0 or the loop would not advance.
  for (std::size_t at = 0; at < data.size(); at += piece)
    MD5Update(&ctx, p + at, static_cast<unsigned>(std::min(piece, data.size() - at)));
  MD5Final(&ctx);
  // One byte more than the 32 hex digits, so that a write past them changes the last '#'.
  std::string out(33, '#');
  MD5Copy(&ctx, out.data());
  EXPECT_EQ(out[32], '#');  // no terminator written
  out.resize(32);
  return out;
}

TEST(Md5, TestSuiteOfTheRfc) {
  struct Case {
    const char* input;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // 1000 exceeds the longest input (80 bytes), so each non-empty text goes in with a single
  // update.
  for (const Case& c : cases) EXPECT_EQ(digest(c.input, 1000), c.md5) << c.input;
}

std::string md5sum(const std::string& data, const TempRoot& dir) {
  const std::string path = (dir.path() / "input").string();
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before md5sum reads it.
  std::ofstream(path, std::ios::binary) << data;
  int status;
  // md5sum prints the digest before the file name. `status` is not looked at; the caller's length
  // check catches output that is too short.
  return RunTool({"/usr/bin/md5sum", path}, status).substr(0, 32);
}

TEST(Md5, AroundThePaddingBoundaryInPieces) {
  ASSERT_EQ(access("/usr/bin/md5sum", X_OK), 0);
  TempRoot dir;
  std::mt19937 rng(1321);
  // Padding adds a 0x80 byte and an 8-byte length: 55 + 9 = 64 just fills one block, while 56
  // needs a second. 119 and 120 are the same edge one block later.
  for (std::size_t length : {55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    const std::string expected = md5sum(data, dir);
    ASSERT_EQ(expected.size(), 32u);
    for (std::size_t piece : {1, 63, 64})
      EXPECT_EQ(digest(data, piece), expected) << length << " bytes in pieces of " << piece;
  }
}

}  // namespace
