// The status page of the service program as it goes out: its size, the lines a browser
// shows, and the placeholders filled in each segment (the release once, the bar widths three
// characters wide; one split between two segments stays as it is).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "service/drv_web.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;

std::string segment_text(const u8* p, u16 n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(ServiceWebPage, HeaderAndPageAreWhatTheBrowserGets) {
  EXPECT_EQ(std::strlen(GetResponse), 44u);
  EXPECT_EQ(std::string(GetResponse), "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
  const std::string page = WebSide;
  ASSERT_EQ(page.size(), 1455u);
  for (const char* part :
       {"<meta http-equiv=\"refresh\" content=\"5\">",
        "<body bgcolor=\"#0000FF\" text=\"#FFFF00\">", "JWEB", "Varnolt YMT Website",
        "Model: YMTxxxx", "Release: JP%R0000", "AM3354, 600MHz, 256MB Flash, 256MB DDR3-RAM",
        "SD-Card up to 4GB", "5V Powersupply (ADC-Value Port P4.0):",
        "Battery voltage (ADC-Value Port P4.1):", "<table width=\"500\" bgcolor=\"#FF0000\"",
        "<td width=\"AD0%\" bgcolor=\"#00FF00\"", "<td width=\"AD1%\" bgcolor=\"#00FF00\"",
        ">1.5V<", ">4.5V<", ">1V<", ">2V<", ">3V<", "</html>\r\n"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // Each placeholder once, none across the first segment's end (44 + 1012 page bytes).
  for (const char* mark : {"JP%R", "AD0%", "AD1%"}) {
    const std::size_t at = page.find(mark);
    ASSERT_NE(at, std::string::npos) << mark;
    EXPECT_EQ(page.find(mark, at + 1), std::string::npos) << mark;
    EXPECT_FALSE(at < 1012 && at + 4 > 1012) << mark;
  }
}

TEST(ServiceWebPage, PlaceholdersAreFilledPerSegment) {
  TempRoot root;  // no board: the analog values read 0
  u8 response[WEB_HEADER_SIZE + WEB_PAGE_SIZE];
  std::memcpy(response, GetResponse, WEB_HEADER_SIZE);
  std::memcpy(response + WEB_HEADER_SIZE, WebSide, WEB_PAGE_SIZE);
  WEB_FillPlaceholders(response, 1056);
  WEB_FillPlaceholders(response + 1056, 443);
  const std::string out = segment_text(response, sizeof response);
  EXPECT_NE(out.find("Release: S0120830</b>"), std::string::npos);
  EXPECT_NE(out.find("<td width=\"  0%\""), std::string::npos);
  EXPECT_EQ(out.find("AD0%"), std::string::npos);
  EXPECT_EQ(out.find("AD1%"), std::string::npos);
  EXPECT_EQ(out.size(), 1499u);

  // Only the first release mark is filled; a mark cut by the segment's end stays.
  std::string two = "JP%R0000 JP%R0000 AD0";
  WEB_FillPlaceholders(reinterpret_cast<u8*>(two.data()), static_cast<u16>(two.size()));
  EXPECT_EQ(two, "S0120830 JP%R0000 AD0");
  std::string cut = "xxJP%R00";
  WEB_FillPlaceholders(reinterpret_cast<u8*>(cut.data()), static_cast<u16>(cut.size()));
  EXPECT_EQ(cut, "xxJP%R00");
}

}  // namespace
