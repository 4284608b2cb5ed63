// Test support: what the system's own df (coreutils) says of a folder's storage.
#pragma once

#include <filesystem>
#include <string>

// The size and use in per cent of the storage that holds `path`, as "df -h" writes them:
// "<size> <use>%" (e.g. "252G 40%"); empty when df gives nothing.
std::string SystemDf(const std::filesystem::path& path);
