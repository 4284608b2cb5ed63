// The service program's ini files and file helpers: lookups in the file as it is written,
// numbers as "%i" reads them, overlong lines, rewriting a key, and removing files without a
// shell.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/drv_lib.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

// The library calls take this path as it stands, while the tests reach the same file on disk as
// root_ / INI.
constexpr const char* INI = "/home/root/test.ini";

// Each test gets a root of its own, but lib_value_str and lib_chapter_str are globals of the
// library and outlive a test.
class ServiceLib : public ::testing::Test {
 protected:
  // An ofstream makes no folders, so without this one Write would silently store nothing.
  void SetUp() override { fs::create_directories(root_ / "/home/root"); }
  // Replaces the whole file; binary mode keeps CR and LF as given, and the temporary stream is
  // closed at the end of the statement, before the library reads.
  void Write(const std::string& text) { std::ofstream(root_ / INI, std::ios::binary) << text; }
  // A missing file reads as "" just like an empty one, so a test that cares must ask fs::exists
  // too.
  std::string Read() {
    std::ifstream in(root_ / INI, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempRoot root_;
};

TEST_F(ServiceLib, LookupsInIniFiles) {
  const std::string long_value(300, 'v');
  const std::string long_key(300, 'k');
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    int found;          // LIB_Get_CmdLine_From_Ini_File
    std::string value;  // lib_value_str
    // Can be 0 although the key is found: "abc" is a value but no number.
    int numeric;        // LIB_Get_Param_From_Ini_File
    int number;
  } cases[] = {
      {"blanks around key and '=', value's trailing blanks kept", "  KEY = 12  \r\n", "KEY", 1,
       "12  ", 1, 12},
      {"a leading 0 is octal", "A=010\n", "A", 1, "010", 1, 8},
      {"0x is hexadecimal", "A=0x1F\n", "A", 1, "0x1F", 1, 31},
      {"the first of two chapters wins", "[one]\nK=1\n[two]\nK=2\n", "K", 1, "1", 1, 1},
      {"tabs before the key, several '=' and blanks", "\t KEY == = 7\n", "KEY", 1, "7", 1, 7},
      {"inner blanks kept, CR only before LF dropped", "P=/home/my dir/\r\n", "P", 1,
       "/home/my dir/", 0, 0},
      {"a comment is no entry", ";KEY=1\nOTHER=2\n", "KEY", 0, "", 0, 0},
      {"empty lines between entries", "A=1\n\n\r\n\nB=2", "B", 1, "2", 1, 2},
      {"a key is not a prefix", "KEYS=1\n", "KEY", 0, "", 0, 0},
      {"a text is no number", "K=abc\n", "K", 1, "abc", 0, 0},
      {"a 300-character value is cut at 255", "K=" + long_value + "\nN=5\n", "K", 1,
       std::string(255, 'v'), 0, 0},
      {"the line after a 300-character value", "K=" + long_value + "\nN=5\n", "N", 1, "5", 1, 5},
      {"a 300-character key is cut at 255", long_key + "=1\n", std::string(255, 'k'), 1, "1", 1, 1},
      {"no file", "", "K", 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    // An empty file text stands for no file at all, so the file of the case before must go first.
    fs::remove(root_ / INI);
    if (!c.file.empty()) Write(c.file);
    // Loads the text that the lookups below search; they take only a key, no path.
    EXPECT_EQ(LIB_Read_Ini_File(INI), c.file.size()) << c.name;
    EXPECT_EQ(LIB_Get_CmdLine_From_Ini_File(c.key.c_str()), c.found) << c.name;
    if (c.found != 0) {
      EXPECT_EQ(std::string(lib_value_str), c.value) << c.name;
    }
    // No case holds -1, so a number written despite a failed lookup would show.
    int number = -1;
    EXPECT_EQ(LIB_Get_Param_From_Ini_File(c.key.c_str(), &number), c.numeric) << c.name;
    EXPECT_EQ(number, c.numeric != 0 ? c.number : -1) << c.name;  // untouched when missing
  }
  // A chapter line keeps its name; a file of 32768 bytes is not read.
  EXPECT_EQ(LIB_Load_Line_From_Buffer("[Printer]\nX=1\n"), 10);
  // The name comes without its brackets; the 10 above is the line's 9 characters and its LF, the
  // distance to "X=1".
  EXPECT_STREQ(lib_chapter_str, "Printer");
  // 4 bytes and INI_BUFFER_SIZE - 4 more fill the buffer exactly, the smallest size that is
  // refused.
  Write("A=1\n" + std::string(INI_BUFFER_SIZE - 4, ';'));
  EXPECT_EQ(LIB_Read_Ini_File(INI), 0u);
  // The entry stands at the very start, so a file loaded in part would still give it.
  EXPECT_EQ(LIB_Get_CmdLine_From_Ini_File("A"), 0);
}

TEST_F(ServiceLib, PuttingAKeyReplacesItsFirstLineOrAppendsOne) {
  struct Case {
    const char* name;
    std::string before;
    const char* key;
    std::string after;
  } cases[] = {
      {"the first line of the key is replaced in its place",
       "; settings\r\nTFT_BACKLIGHT=3\r\nLCD_CONTRAST=16\r\n[x]\r\nTFT_BACKLIGHT=4\r\n",
       "TFT_BACKLIGHT",
       "; settings\r\nTFT_BACKLIGHT=7\r\nLCD_CONTRAST=16\r\n[x]\r\nTFT_BACKLIGHT=4\r\n"},
      {"an absent key is appended", "A=1\r\n", "PRN_TYPE", "A=1\r\nPRN_TYPE=7\r\n"},
      {"after a last line without its end", "A=1", "B", "A=1\r\nB=7\r\n"},
      {"an indented line is replaced whole", "  K = 1  \nZ=2\n", "K", "K=7\r\nZ=2\n"},
  };
  for (const auto& c : cases) {
    Write(c.before);
    // The 1 chooses the number 7 as the value. The new line ends in CR LF even in a file with bare
    // LF, and the other lines keep their own ends: "  K = 1  \nZ=2\n" becomes "K=7\r\nZ=2\n".
    EXPECT_EQ(LIB_Put_Param_To_Ini_File(c.key, 1, 7, INI), 1) << c.name;
    EXPECT_EQ(Read(), c.after) << c.name;
  }
  // The value of a text key is the current lib_value_str.
  Write("NAME=old\n");
  // Set right before the call, since a lookup stores its result in the same buffer.
  std::strcpy(lib_value_str, "new text");
  EXPECT_EQ(LIB_Put_Param_To_Ini_File("NAME", 0, 0, INI), 1);
  EXPECT_EQ(Read(), "NAME=new text\r\n");
  // A missing or empty file is neither written nor made.
  fs::remove(root_ / INI);
  EXPECT_EQ(LIB_Put_Param_To_Ini_File("K", 1, 1, INI), 0);
  EXPECT_FALSE(fs::exists(root_ / INI));
  // Unlike the removed file above, this one exists with 0 bytes.
  Write("");
  EXPECT_EQ(LIB_Put_Param_To_Ini_File("K", 1, 1, INI), 0);
  EXPECT_EQ(Read(), "");
}

TEST_F(ServiceLib, FilesAndStrings) {
  // A name that a shell would split and run is only a name.
  const std::string odd = "/home/root/a b;touch pwned";
  std::ofstream(root_ / odd) << "x";
  // The result is the size in bytes, here 1 for "x", so an empty file could not be told from a
  // missing one by it.
  EXPECT_EQ(LIB_File_Exist(odd.c_str()), 1u);
  EXPECT_EQ(LIB_Delete_File(odd.c_str()), 1);
  EXPECT_FALSE(fs::exists(root_ / odd));
  // A shell would have run "touch pwned" in the working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_EQ(LIB_Delete_File("/home/root/never-there"), 1);  // gone afterwards all the same

  const u8 data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(LIB_Write_File(data, 5, "/home/root/f.bin"), 5u);
  // Returns the bytes of this call only; the file now holds 5 + 2 = 7.
  EXPECT_EQ(LIB_Write_File(data, 2, "/home/root/f.bin"), 2u);  // appended
  u8 back[16] = {};
  EXPECT_EQ(LIB_Read_File(back, sizeof back, "/home/root/f.bin"), 7u);
  EXPECT_EQ(LIB_Read_File(back, 7, "/home/root/f.bin"), 0u);  // not below the limit
  // The old 7 bytes are dropped, so the size below is 3.
  EXPECT_EQ(LIB_OverWrite_File(data, 3, "/home/root/f.bin"), 3u);
  EXPECT_EQ(LIB_File_Exist("/home/root/f.bin"), 3u);
  EXPECT_EQ(LIB_Write_File(data, 1, "/no/such/folder/f"), 0u);

  char s[8];
  // Filled with 'x' so that blanks and the end mark must come from the copy itself.
  std::memset(s, 'x', sizeof s);
  LIB_Str_Copy_Max(s, "AB", 4);
  // A short text is padded with blanks to 4 characters and the 0 follows at s[4], so the target
  // needs one byte more than the limit.
  EXPECT_EQ(std::string(s, 5), std::string("AB  \0", 5));
  LIB_Str_Copy_Max(s, "ABCDEFG", 4);
  EXPECT_STREQ(s, "ABCD");
  const u8 font[] = {0x00, 0x01, 0x80, 0x00};
  // High byte first the table reads 0x00018000; less 0x8000 that gives 0x10000.
  EXPECT_EQ(LIB_Get_Offset_From_Font(font, 1), 0x18000 - 0x8000);
  u8 le[4];
  LIB_Put_Long_To_Buffer(le, 0x12345678);
  // The low byte comes first, 78 56 34 12, so the word at le + 2 is the upper half, 0x1234.
  EXPECT_EQ(le[0], 0x78);
  EXPECT_EQ(LIB_Get_Word_From_Buffer(le + 2), 0x1234);
}

}  // namespace
