// A tax-audit export file read back as a spreadsheet or audit tool reads it.
#pragma once

#include <string>
#include <vector>

// The rows of the file at `path` as Python's CSV reader sees them (delimiter ';', UTF-8;
// tests/e2e/journal_export_check.py), each a list of fields; empty when the reader failed.
std::vector<std::vector<std::string>> ExportCsvRows(const std::string& path);
