// The FTP upload job (ftpjob.cpp): which files an upload to a server profile holds, their
// names and their content. FTP_Check and FTP_Transfer are declared in comm.h.
#pragma once

#include <string>
#include <string_view>

#include "app/core/memory.h"

// A file name holds at most FTP_NAME_SIZE - 1 characters.
inline constexpr std::size_t FTP_NAME_SIZE = 48;

// The name of the file of `report` for the profile template `t` (a number entered with the
// multiply key when `entered`; `mode` 'Z' or 'X', the report mode letter of the lock), by the
// FTP format P154 and the day FTP_date (0 or 1: today).
std::string FtpFileName(std::string_view t, u32 report, bool entered, char mode);
// Whether the number entered selects stored records (120 or a date DDMMYY): 1, with FTP_date
// set (an impossible date leaves error 1), else 0.
int FTP_ReportCheck();
// The files of one upload to `profile` (FTP_PROFILE_1 or FTP_PROFILE_2): 1 all sent, 0 a file
// failed.
int FTP_CMD_Stor(int profile);
// One file: 226 when sent and confirmed by the server, else 0.
int FTP_CMD_Repeat(int profile);
