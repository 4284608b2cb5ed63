// Test support: the board's print spooler.
#include "tests/support/spooler.h"

#include <gtest/gtest.h>

#include "app/core/lx_jctl.h"

void EmptySpooler() {
  JCT_WriteSpool.store(0);
  JCT_ReadSpool.store(0);
  JCT_WriteLine = 0;
  Spooler_Job_Reset();
}

std::vector<std::string> SpooledLines(bool lines_only) {
  std::vector<std::string> lines;
  u8 buf[JCT_BUF_SIZE];
  // A return of 0 ends the loop. Byte 1 is the job's kind and the text starts at byte 2: n = 7
  // leaves five bytes, or four characters after the closing 0 is dropped.
  while (int n = Get_Spooler(buf, JCT_BUF_SIZE)) {
    if (lines_only && buf[1] != 'P') continue;
    EXPECT_EQ(buf[1], 'P');
    std::string s(reinterpret_cast<char*>(buf + 2), static_cast<std::size_t>(n - 2));
    if (!s.empty() && s.back() == 0) s.pop_back();
    lines.push_back(s);
  }
  return lines;
}
