// Touch calibration shared by the register and the service program: the matrix that maps
// raw touch coordinates to screen pixels, and its file record.
//
// File format of the calibration record (36 bytes, little-endian; the register's jpos.cal,
// written by both programs, must not change):
//   0-1   magic "JC"
//   2     version, 1
//   3     not used (0)
//   4-31  An, Bn, Cn, Dn, En, Fn, Divider: seven signed 32-bit values
//   32-35 checksum: the sum, modulo 2^32, of bytes 0, 1 and 2 (unsigned) and of the seven
//         matrix values
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// x = (An * rx + Bn * ry + Cn) / Divider, y = (Dn * rx + En * ry + Fn) / Divider; a Divider
// of 0 means that no calibration is in force.
struct CalMatrix {
  std::int32_t An = 0, Bn = 0, Cn = 0, Dn = 0, En = 0, Fn = 0, Divider = 0;
};

inline constexpr std::size_t CAL_RECORD_SIZE = 36;

// A raw touch point as screen pixels of a width x height screen: through the matrix when it
// holds a calibration, else through the fixed mapping of an uncalibrated panel (raw 15..975
// across and 40..980 down span the screen); either way limited to 0..width-1, 0..height-1.
CalPoint TouchToScreen(const CalPoint& raw, const CalMatrix& matrix, int width, int height);

// Computes the matrix that maps the three raw sample points onto the three display points
// (the same index in both arrays). Sums and products wrap in 32 bits (unsigned arithmetic,
// no overflow), so both programs compute the same record from the same touches. 0, or -1 when the
// samples lie on one line (Divider 0; the matrix is stored all the same, and getDisplayPoint then
// refuses every point).
int setCalibrationMatrix(const CalPoint display[3], const CalPoint raw[3], CalMatrix* matrix);

// Converts a raw point into a screen point: 0 with `display` set, or -1 without touching it
// when the Divider is 0. Any matrix and raw point are taken: the quotients are exact,
// truncated toward zero, and a result beyond 32 bits is cut to the nearest 32-bit value.
int getDisplayPoint(CalPoint* display, const CalPoint* raw, const CalMatrix* matrix);

// The record of `m` with magic "JC", version 1 and its checksum.
void EncodeCalRecord(const CalMatrix& m, std::uint8_t out[CAL_RECORD_SIZE]);

// What reading the record file found: a valid record (the record size, the magic "JC" and a
// matching checksum; the version is not checked), no file, a file of other contents, or a
// file that could not be read (an error of the medium: its contents are unknown).
enum class CalFile { Valid, Missing, Bad, Unreadable };
// Reads the record file at `path` whole; `m` is set only when the record is valid.
CalFile ReadCalFile(const std::string& path, CalMatrix& m);
// Writes the record of `m` over the file at `path` (whole, never half-written); false when
// it cannot be written.
bool WriteCalFile(const std::string& path, const CalMatrix& m);
// Loads the calibration at `path` into `m`, first made uncalibrated: true when the file
// stands as it is (a valid record, taken; or a file that could not be read, which says
// nothing of its contents and is kept); false when there is no file or it holds something
// else, so that the caller writes one.
bool LoadCalFile(const std::string& path, CalMatrix& m);
