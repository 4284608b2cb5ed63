// The DK lines and records as characters, with no port and no register: a line sent in two
// copies is taken back whole and read into its fields; copies that differ, cut lines and
// fields that are no numbers give nothing to book; the register's records go on the line
// framed, doubled or cut as the handheld expects.
#include "app/handheld/dk_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The frame as gathered: the bytes, their count and the place behind the first "/".
u32 Take(const std::string& frame, std::string* line) {
  std::vector<u8> buffer(frame.begin(), frame.end());
  buffer.push_back(0);
  const size_t slash = frame.find('/');
  const u32 copy = slash == std::string::npos ? 0 : static_cast<u32>(slash + 1);
  const u32 n = DK_TakeCopies(buffer.data(), static_cast<u32>(frame.size()), copy);
  *line = reinterpret_cast<const char*>(buffer.data());
  return n;
}

DkLine Read(const std::string& line) {
  return DK_ReadLine(reinterpret_cast<const u8*>(line.c_str()), static_cast<u32>(line.size()));
}

TEST(DkCodec, ALineInTwoCopiesIsTakenAndRead) {
  const std::string sent = "42002001200000001150";
  std::string line;
  ASSERT_EQ(Take(sent + "/" + sent + "<", &line), sent.size());
  EXPECT_EQ(line, sent);
  const DkLine l = Read(line);
  EXPECT_TRUE(l.usable);
  EXPECT_EQ(l.type, DK_LINE_PLU_PRICE);
  EXPECT_EQ(l.quantity, 2u);
  EXPECT_EQ(l.number, 12u);
  EXPECT_TRUE(l.is_void);
  EXPECT_EQ(l.price, 150u);

  // A request keeps its lead "!" out of the line.
  ASSERT_EQ(Take("!1x0012/1x0012<", &line), 6u);
  const DkRequest r = DK_ReadRequest(reinterpret_cast<const u8*>(line.c_str()), 6);
  EXPECT_TRUE(r.items);
  EXPECT_EQ(r.table, 12);

  // Copies that differ, differ in length, or are missing or empty are refused.
  for (const char* bad : {"400010001/400010002<", "400010001/40001000<", "400010001<",
                                 "/<", "!/<"})
    EXPECT_EQ(Take(bad, &line), 0u) << bad;
}

TEST(DkCodec, OrderLinesGiveTheirFieldsOrNothing) {
  const struct {
    std::string line;
    bool usable;
    long type;
    u32 a, b;  // clerk and code, table and pay kind, or quantity and number
    bool is_void = false;
  } cases[] = {
      {"01000000000042", true, DK_LINE_CLERK, 42, 0x42},
      {"0100001A2b3C4D", true, DK_LINE_CLERK, 0, 0x1A2B3C4D},
      {"0100000000004", false, DK_LINE_CLERK, 0, 0},
      {"020012", true, DK_LINE_TABLE, 12, 0},
      {"0200x2", false, DK_LINE_TABLE, 0, 0},
      {"02001", false, DK_LINE_TABLE, 0, 0},
      {"5000120003", true, DK_LINE_PAY, 12, 3},
      {"500012000", false, DK_LINE_PAY, 0, 0},
      {"700099", true, DK_LINE_TRANSFER, 99, 0},
      {"400020012", true, DK_LINE_PLU, 2, 12},
      {"40002001200000001", true, DK_LINE_PLU, 2, 12, true},
      {"40002001", false, DK_LINE_PLU, 0, 0},
      {"4000x0012", false, DK_LINE_PLU, 0, 0},
      {"4200100050000000012345678", true, DK_LINE_PLU_PRICE, 1, 5},
      {"420010005000000001234567890", false, DK_LINE_PLU_PRICE, 0, 0},
      {"4200100050000000012a", false, DK_LINE_PLU_PRICE, 0, 0},
      {"4600200070", true, DK_LINE_MODIFIER, 2, 7},
      {"46002000701", true, DK_LINE_MODIFIER, 2, 7, true},
      {"990010001", false, 99, 0, 0},
      {"x1", false, -1, 0, 0},
      {"", false, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const DkLine l = Read(c.line);
    EXPECT_EQ(l.type, c.type);
    EXPECT_EQ(l.usable, c.usable);
    if (!c.usable) continue;
    switch (l.type) {
      case DK_LINE_CLERK:
        EXPECT_EQ(l.clerk, c.a);
        EXPECT_EQ(l.clerk_code, c.b);
        break;
      case DK_LINE_TABLE:
      case DK_LINE_PAY:
      case DK_LINE_TRANSFER:
        EXPECT_EQ(l.table, c.a);
        EXPECT_EQ(l.pay_kind, c.b);
        break;
      default:
        EXPECT_EQ(l.quantity, c.a);
        EXPECT_EQ(l.number, c.b);
        EXPECT_EQ(l.is_void, c.is_void);
    }
  }
  // A request too short for its table, or with letters in it, asks for table 0.
  for (const std::string& request : {std::string("1"), std::string("0x00a2"), std::string("1x001")}) {
    const DkRequest r =
        DK_ReadRequest(reinterpret_cast<const u8*>(request.c_str()), static_cast<u32>(request.size()));
    EXPECT_EQ(r.items, request[0] == '1') << request;
    EXPECT_EQ(r.table, 0) << request;
  }
}

TEST(DkCodec, RecordsGoOnTheLineFramedDoubledOrCut) {
  const struct {
    DK_Record record;
    std::string bytes;
  } cases[] = {
      {{0, "0;12;1.50;"}, ">0;12;1.50;/0;12;1.50;<"},
      {{2, "1002;SOUP;3.00;"}, ">1002;SOUP;3.00<"},
      {{1, "E"}, "E"},
      {{1, "E;"}, "E"},
      {{1, ";"}, ""},
      {{0, ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DK_RecordBytes(c.record), c.bytes) << c.record.data;
  const std::string bytes = DK_RecordBytes({1, std::string(300, 'x')});
  EXPECT_EQ(bytes, ">" + std::string(DK_RECORD_MAX, 'x') + "<");
}

}  // namespace
