/*
 * Has a Python script parse the export file and rebuilds the rows from its output, where each line
 * is a row and the byte 0x1F separates the fields.
 */
#include "tests/support/export_csv.h"

#include <sstream>

#include "tests/support/program.h"

std::vector<std::vector<std::string>> ExportCsvRows(const std::string& path) {
  int status = -1;
  const std::string parsed = RunTool(
      {"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/e2e/journal_export_check.py",
       path},
      status);
  std::vector<std::vector<std::string>> rows;
  if (status != 0) return rows;
  std::istringstream csv(parsed);
  for (std::string line; std::getline(csv, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\x1f');) fields.push_back(field);
    // getline gives no field after a final separator, so an empty last field is added here; "a"
    // plus separator is two fields.
    if (!line.empty() && line.back() == '\x1f') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}
