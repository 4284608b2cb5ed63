// The web page of the register: the exact bytes a browser receives, with the release put in.
#include "app/comm/jn_web.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/main.h"

namespace {

// Header and page as they go out: 482 bytes, the page's release entry holding the first
// eight characters of the release, and nothing else changed.
TEST(WebPage, IsTheHeaderAndThe438BytePageWithTheRelease) {
  ASSERT_EQ(std::strlen(GetResponse), 44u);
  ASSERT_EQ(std::strlen(WebSide), 438u);
  std::string out = std::string(GetResponse) + WebSide;
  InsertDynamicValues(reinterpret_cast<u8*>(out.data()), static_cast<int>(out.size()));
  ASSERT_EQ(out.size(), 482u);
  EXPECT_EQ(std::string(Release), "JA191024CZ");
  EXPECT_EQ(out,
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
            "<html>\r\n<head>\r\n<title>JWEB - Varnolt YMT Website</title>\r\n</head>\r\n"
            "<body bgcolor=\"#0000FF\" text=\"#FFFF00\">\r\n"
            "<p><b><u><i><font color=\"#FF0000\" size=\"10\">Varnolt YMT Website</font></i>"
            "</u></b></p>\r\n\r\n"
            "<font color=\"#FFFF00\" size=\"5\">\r\n"
            "<b>This is a website hosted by the Varnolt Webserver JWEB.</b><br>\r\n"
            "<p><b>Model:</b></p>\r\n<b><ul type=\"disc\">\r\n<li>Dalvex 8/10/12/15B</li>\r\n"
            "<li>Release: JA191024</li>\r\n</ul></b>\r\n</font>\r\n\r\n</body>\r\n</html>");
}

// Only the first mark is replaced, and a mark too near the end to hold the release is left.
TEST(WebPage, TheReleaseGoesOnlyWhereItFits) {
  struct Case {
    std::string in, out;
  } cases[] = {{"xJP%R0000JP%R0000", "xJA191024JP%R0000"},
               {"abcJP%R000", "abcJP%R000"},
               {"no mark here", "no mark here"}};
  for (Case c : cases) {
    InsertDynamicValues(reinterpret_cast<u8*>(c.in.data()), static_cast<int>(c.in.size()));
    EXPECT_EQ(c.in, c.out);
  }
}

}  // namespace
