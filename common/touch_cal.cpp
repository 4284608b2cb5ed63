// Touch calibration: the point conversion and the calibration record (see touch_cal.h).
#include "common/touch_cal.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/whole_file.h"

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t clamp32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::uint32_t checksum(const std::uint8_t* record) {
  std::uint32_t sum = record[0] + record[1] + record[2];
  for (int i = 0; i < 7; ++i) sum += get32(record + 4 + 4 * i);
  return sum;
}

// true with `m` set when `len` is the record size, the magic is "JC" and the checksum
// matches (the version is not checked); `m` is untouched otherwise.
bool decode_cal_record(const std::uint8_t* record, std::size_t len, CalMatrix& m) {
  if (len != CAL_RECORD_SIZE || record[0] != 'J' || record[1] != 'C') return false;
  if (get32(record + 32) != checksum(record)) return false;
  std::int32_t v[7];
  for (int i = 0; i < 7; ++i) v[i] = static_cast<std::int32_t>(get32(record + 4 + 4 * i));
  m = CalMatrix{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  return true;
}

// (a x r1 + b x r2 + c) / divider for 32-bit values, truncated toward zero and cut to 32
// bits. Each product fits 63 bits, their sum may not: a sum that passes 64 bits is at least
// 2^63 in magnitude, so its quotient by a 32-bit divider lies beyond 32 bits on the side of
// the signs.
std::int32_t map_axis(std::int32_t a, std::int32_t r1, std::int32_t b, std::int32_t r2,
                      std::int32_t c, std::int32_t divider) {
  const std::int64_t p = std::int64_t{a} * r1, q = std::int64_t{b} * r2;
  std::int64_t sum = 0;
  bool positive;
  if (__builtin_add_overflow(p, q, &sum))
    positive = p > 0;
  else if (__builtin_add_overflow(sum, std::int64_t{c}, &sum))
    positive = c > 0;
  else if (divider == -1 && sum == std::numeric_limits<std::int64_t>::min())
    positive = false;
  else
    return clamp32(sum / divider);
  return (positive == (divider > 0)) ? std::numeric_limits<std::int32_t>::max()
                                     : std::numeric_limits<std::int32_t>::min();
}

}  // namespace

int getDisplayPoint(CalPoint* display, const CalPoint* raw, const CalMatrix* m) {
  if (m->Divider == 0) return -1;
  display->x = map_axis(m->An, raw->x, m->Bn, raw->y, m->Cn, m->Divider);
  display->y = map_axis(m->Dn, raw->x, m->En, raw->y, m->Fn, m->Divider);
  return 0;
}

void EncodeCalRecord(const CalMatrix& m, std::uint8_t out[CAL_RECORD_SIZE]) {
  out[0] = 'J';
  out[1] = 'C';
  out[2] = 1;
  out[3] = 0;
  const std::int32_t values[7] = {m.An, m.Bn, m.Cn, m.Dn, m.En, m.Fn, m.Divider};
  for (int i = 0; i < 7; ++i) put32(out + 4 + 4 * i, static_cast<std::uint32_t>(values[i]));
  put32(out + 32, checksum(out));
}

bool LoadCalFile(const std::string& path, CalMatrix& m) {
  m.Divider = 0;
  CalMatrix read;
  switch (ReadCalFile(path, read)) {
    case CalFile::Valid:
      m = read;
      return true;
    case CalFile::Unreadable:
      return true;
    case CalFile::Missing:
    case CalFile::Bad:
      break;
  }
  return false;
}

CalFile ReadCalFile(const std::string& path, CalMatrix& m) {
  std::uint8_t record[CAL_RECORD_SIZE];
  long got = ReadFileStart(path, record, sizeof record);
  if (got < 0) return errno == ENOENT ? CalFile::Missing : CalFile::Unreadable;
  return decode_cal_record(record, static_cast<std::size_t>(got), m) ? CalFile::Valid
                                                                     : CalFile::Bad;
}

bool WriteCalFile(const std::string& path, const CalMatrix& m) {
  std::uint8_t record[CAL_RECORD_SIZE];
  EncodeCalRecord(m, record);
  return WriteWholeFile(path, record, sizeof record);
}

namespace {

std::uint32_t wrap(std::int32_t v) {
  return static_cast<std::uint32_t>(v);
}

}  // namespace

int setCalibrationMatrix(const CalPoint display[3], const CalPoint raw[3], CalMatrix* m) {
  const std::uint32_t xs0 = wrap(raw[0].x), xs1 = wrap(raw[1].x), xs2 = wrap(raw[2].x);
  const std::uint32_t ys0 = wrap(raw[0].y), ys1 = wrap(raw[1].y), ys2 = wrap(raw[2].y);
  // One row of the matrix for the display coordinates d0, d1, d2 (x or y).
  auto row = [&](std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::int32_t& a,
                 std::int32_t& b, std::int32_t& c) {
    a = static_cast<std::int32_t>((d0 - d2) * (ys1 - ys2) - (d1 - d2) * (ys0 - ys2));
    b = static_cast<std::int32_t>((xs0 - xs2) * (d1 - d2) - (d0 - d2) * (xs1 - xs2));
    c = static_cast<std::int32_t>(ys0 * (xs2 * d1 - xs1 * d2) + ys1 * (xs0 * d2 - xs2 * d0) +
                                  ys2 * (xs1 * d0 - xs0 * d1));
  };
  m->Divider = static_cast<std::int32_t>((xs0 - xs2) * (ys1 - ys2) - (xs1 - xs2) * (ys0 - ys2));
  row(wrap(display[0].x), wrap(display[1].x), wrap(display[2].x), m->An, m->Bn, m->Cn);
  row(wrap(display[0].y), wrap(display[1].y), wrap(display[2].y), m->Dn, m->En, m->Fn);
  return m->Divider == 0 ? -1 : 0;
}

CalPoint TouchToScreen(const CalPoint& raw, const CalMatrix& matrix, int width, int height) {
  CalPoint screen;
  if (getDisplayPoint(&screen, &raw, &matrix) != 0) {
    std::int64_t xp = raw.x < 15 ? 0 : raw.x <= 975 ? raw.x - 15 : 960;
    std::int64_t yp = raw.y < 40 ? 0 : raw.y <= 980 ? raw.y - 40 : 940;
    screen.x = static_cast<std::int32_t>(width * xp / 960);
    screen.y = static_cast<std::int32_t>(height * yp / 940);
  }
  screen.x = std::max(0, std::min(screen.x, std::max(width - 1, 0)));
  screen.y = std::max(0, std::min(screen.y, std::max(height - 1, 0)));
  return screen;
}
