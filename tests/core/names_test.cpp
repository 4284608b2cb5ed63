// The names of options, parameters, error numbers, function codes, TM messages and PC-link
// files: one header each, one name per number, each name's comment giving the AM byte (and bit)
// that the number reads, and each error's and message's comment its factory text. No module defines
// such a number of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/defaults.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path source(const char* relative) {
  return fs::path(JPOS_SOURCE_DIR) / relative;
}

struct Named {
  std::string name;
  int number;
  std::string comment;  // the trailing comment, else the comment lines just above
};

// Every `inline constexpr <type> <prefix>... = <number>;` of a header, with its comment.
std::vector<Named> names_in(const std::string& text, const std::string& prefix) {
  const std::regex definition("^inline constexpr \\w+ (" + prefix +
                              "\\w+) = (\\d+);(?:\\s*//\\s*(.*))?$");
  std::vector<Named> found;
  std::vector<std::string> above;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, definition)) {
      std::string comment = m[3].matched ? m[3].str() : std::string();
      if (comment.empty())
        for (const std::string& a : above) comment += (comment.empty() ? "" : " ") + a;
      found.push_back({m[1].str(), std::stoi(m[2].str()), comment});
    }
    if (line.rfind("// ", 0) == 0)
      above.push_back(line.substr(3));
    else
      above.clear();
  }
  return found;
}

void expect_ascending(const std::vector<Named>& names, const char* what) {
  ASSERT_FALSE(names.empty()) << what;
  for (std::size_t i = 1; i < names.size(); ++i)
    EXPECT_LT(names[i - 1].number, names[i].number)
        << what << ": " << names[i - 1].name << " and " << names[i].name
        << " (sorted by number, one name per number)";
}

// The comment of each option and parameter gives its place, "AM <byte>.<bit>: " or
// "AM <byte>: ", and says something after it. An option with several uses may have a comment
// of its own first.
TEST(Names, OptionsAndParametersGiveTheirPlace) {
  struct Header {
    const char* path;
    const char* prefix;
    int last;
    bool bit;
  };
  const Header headers[] = {{"app/core/options.h", "OPT_", 1024, true},
                            {"app/core/params.h", "P_", 256, false}};
  const std::regex place("AM (\\d+)(?:\\.(\\d))?: \\S.*");
  for (const Header& h : headers) {
    const auto names = names_in(read_file(source(h.path)), h.prefix);
    expect_ascending(names, h.path);
    for (const Named& n : names) {
      SCOPED_TRACE(n.name);
      ASSERT_GE(n.number, 1);
      ASSERT_LE(n.number, h.last);
      const auto at = n.comment.find("AM ");
      ASSERT_NE(at, std::string::npos) << n.comment;
      const std::string tail = n.comment.substr(at);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(tail, m, place)) << n.comment;
      ASSERT_EQ(m[2].matched, h.bit) << n.comment;
      EXPECT_EQ(std::stoul(m[1].str()), h.bit ? OptionAmByte(n.number) : ParamAmByte(n.number));
      if (h.bit) {
        EXPECT_EQ(std::stoi(m[2].str()), OptionBit(n.number));
      }
    }
  }
}

// An error's comment quotes the text the factory text memory shows for it.
TEST(Names, ErrorsQuoteTheirFactoryText) {
  const auto names = names_in(read_file(source("app/core/errors.h")), "ERR_");
  expect_ascending(names, "errors.h");
  const std::regex quoted("\"(.*)\"");
  for (const Named& n : names) {
    SCOPED_TRACE(n.name);
    ASSERT_GE(n.number, 1);
    ASSERT_LE(n.number, static_cast<int>(TM_ERROR_COUNT));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(n.comment, m, quoted)) << n.comment;
    const char* record =
        reinterpret_cast<const char*>(DefTxt + TM_ERROR_BASE + TM_ERROR_SIZE * (n.number - 1));
    EXPECT_EQ(m[1].str(), std::string(record, strnlen(record, TM_ERROR_SIZE)));
  }
}

// Function codes: one name per code within each kind, every code in 16 bits, and the ranges
// of the record files lying end to end from the price levels to the PLUs.
TEST(Names, KeyCodesOncePerKindAndRangesEndToEnd) {
  const std::string text = read_file(source("app/core/keycodes.h"));
  for (const char* prefix : {"CODE_", "TREC_", "REMOTE_"}) {
    const auto names = names_in(text, prefix);
    expect_ascending(names, prefix);
    for (const Named& n : names) {
      EXPECT_GE(n.number, 1) << n.name;
      EXPECT_LE(n.number, 0xFFFF) << n.name;
    }
  }
  std::map<std::string, int> code;
  for (const Named& n : names_in(text, "CODE_")) code[n.name] = n.number;
  int next = 300;  // the first range above the fixed keys
  for (const Named& n : names_in(text, "CODE_")) {
    if (!n.name.ends_with("_BASE")) continue;
    const std::string range = n.name.substr(0, n.name.size() - 5);
    SCOPED_TRACE(range);
    if (!code.contains(range + "_LAST")) continue;  // a part of a wider range
    EXPECT_EQ(n.number, next);
    EXPECT_GT(code[range + "_LAST"], n.number);
    next = code[range + "_LAST"] + 1;
    if (code.contains(range + "_FIRST")) {
      EXPECT_EQ(code[range + "_FIRST"], n.number + 1);
    }
  }
  EXPECT_EQ(code["CODE_PLU_BASE"], next);
}

// A message's comment starts with the factory text of its message (MSG_: message k, from 0);
// a prompt's with the text of the message it shows (PROMPT_: prompt m shows message m - 1).
TEST(Names, MessagesQuoteTheirFactoryText) {
  const std::string text = read_file(source("app/core/messages.h"));
  struct Kind {
    const char* prefix;
    int first;  // the number of message 0
  };
  for (const Kind& kind : {Kind{"MSG_", 0}, Kind{"PROMPT_", 1}}) {
    const auto names = names_in(text, kind.prefix);
    expect_ascending(names, kind.prefix);
    for (const Named& n : names) {
      SCOPED_TRACE(n.name);
      const int k = n.number - kind.first;
      ASSERT_GE(k, 0);
      ASSERT_LT(k, static_cast<int>(TM_MESSAGE_COUNT));
      std::smatch m;
      ASSERT_TRUE(std::regex_search(n.comment, m, std::regex("^\"([^\"]*)\""))) << n.comment;
      const char* record =
          reinterpret_cast<const char*>(DefTxt + TM_MESSAGE_BASE + TM_MESSAGE_SIZE * k);
      EXPECT_EQ(m[1].str(), std::string(record, strnlen(record, TM_MESSAGE_SIZE)));
    }
  }
}

// The file numbers of the PC link: one name per number, each number in 16 bits.
TEST(Names, PcLinkFilesOncePerNumber) {
  const auto names = names_in(read_file(source("app/core/pcfiles.h")), "PCFILE_");
  expect_ascending(names, "pcfiles.h");
  for (const Named& n : names) {
    EXPECT_GE(n.number, 1) << n.name;
    EXPECT_LE(n.number, 0xFFFF) << n.name;
  }
}

// Modules name options, parameters, errors, function codes, messages and PC-link files
// through the six headers only: no other file defines a name of theirs, or a name of their
// prefixes; nor a name of the data memory's program files that am.h gives.
TEST(Names, NoModuleDefinesItsOwn) {
  // A name given a value in a constexpr statement (also one of several), of the headers'
  // prefixes or one that the code, message and file headers define.
  const std::regex named("(?:^|[\\s,])([A-Z][A-Z0-9_]+)\\s*=[^=]");
  const std::regex prefixed("(?:OPT|P|PARAM|ERR|CODE|MSG|PROMPT|PCFILE)_[A-Z0-9_]+");
  std::set<std::string> defined;
  for (const char* header : {"app/core/keycodes.h", "app/core/messages.h", "app/core/pcfiles.h"}) {
    const std::string text = read_file(source(header));
    for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
      defined.insert((*m)[1].str());
  }
  {
    const std::string text = read_file(source("app/core/am.h"));
    for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
      const std::string name = (*m)[1].str();
      if (name.starts_with("FILE_") || name.ends_with("_FILE")) defined.insert(name);
    }
  }
  const fs::path headers[] = {source("app/core/options.h"),  source("app/core/params.h"),
                              source("app/core/errors.h"),   source("app/core/keycodes.h"),
                              source("app/core/messages.h"), source("app/core/pcfiles.h"),
                              source("app/core/am.h")};
  int files = 0;
  for (const char* folder : {"app", "common", "service", "sim", "tests"}) {
    if (!fs::exists(source(folder))) continue;
    for (const auto& entry : fs::recursive_directory_iterator(source(folder))) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
        continue;
      bool header = false;
      for (const fs::path& h : headers) header = header || fs::equivalent(path, h);
      if (header) continue;
      ++files;
      std::istringstream text(read_file(path));
      for (std::string statement; std::getline(text, statement, ';');) {
        if (statement.find("constexpr") == std::string::npos) continue;
        for (std::sregex_iterator m(statement.begin(), statement.end(), named), end; m != end;
             ++m) {
          const std::string name = (*m)[1].str();
          if (std::regex_match(name, prefixed) || defined.contains(name))
            ADD_FAILURE() << path.lexically_relative(JPOS_SOURCE_DIR).string() << " defines "
                          << name;
        }
      }
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
