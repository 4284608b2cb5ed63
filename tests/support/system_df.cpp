/*
 * Runs df through a shell and turns its table into one short line of text.
 */
#include "tests/support/system_df.h"

#include <cstdio>
#include <sstream>

std::string SystemDf(const std::filesystem::path& path) {
  const std::string command = "df -h --output=size,pcent '" + path.string() + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  std::istringstream lines(out);
  std::string heading, size, use;
  // The heading line is dropped first, or its words would be taken for the values.
  std::getline(lines, heading);
  lines >> size >> use;
  return size.empty() ? "" : size + " " + use;
}
