// The system's libjpeg, loaded at run time by both programs: decoding pictures into rows and
// (for the service program's converter and screen dumps) compressing rows into a file.
//
// The library is opened with dlopen for each picture and released after it; its entry points
// are looked up by name. The decompression and compression objects are created with the
// version and structure sizes of the libjpeg header this program is built against, so the
// library loaded must be that one: the environment variable JPOS_LIBJPEG when set, else
// "/usr/lib/libjpeg.so.8.0.2" for a build against libjpeg 8 (the terminal), else the library
// of the version built against ("libjpeg.so.62" for Debian's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The library to load (see above).
std::string JpegLibraryPath();

// Loads the library at `path` and looks up the decoding entry points, and with `compress`
// the encoding ones too: 0, or -1 after printing "Error by open library" and the loader's
// message, or, for an entry point that is missing, "Error by link <name> function", the
// loader's message and "Error by mapping the functions" (the library is then closed).
int JpegOpenLibrary(const char* path, bool compress);
// Closes the library when it is open.
void JpegCloseLibrary();

// Pictures larger than this many pixels are refused as damaged (bounds decoding time and
// memory).
inline constexpr long JPEG_MAX_PIXELS = 4096L * 4096L;

// A decoded picture's size and the bytes of one of its pixels (3 red, green, blue; 1 grey).
struct JpegPicture {
  int width = 0;
  int height = 0;
  int components = 0;
};

// Reads the header of the open file into `pic` (width and height as stored). false on any
// error. The library must be open.
bool JpegReadSize(std::FILE* file, JpegPicture& pic);
// The width (what 1) or height (what 2) of the JPEG file at `path` (a path of this machine)
// from its header: opens the file, then the library (with the encoding entry points when
// `with_encoder`, as JpegOpenLibrary) and closes it again. 0 on any failure or another what.
int JpegFileInfo(const std::string& path, int what, bool with_encoder);
// Decodes the open file: `begin` gets the output size once decoding has started (false from
// it stops: the result is then false), then `row(r, pixels)` every row from the top, each
// width x components bytes as decoded. false on any decoding error, also for a file that
// ends early or a picture above JPEG_MAX_PIXELS; the rows handed out until then stay handed
// out. The library must be open.
bool JpegDecode(std::FILE* file, JpegPicture& pic,
                const std::function<bool(const JpegPicture&)>& begin,
                const std::function<void(int, const std::uint8_t*)>& row);
// A window of a decoded picture's rows for drawing: rows top .. top + height - 1 and columns
// 0 .. width - 1, each pixel's bytes reversed (blue, green, red, as picture pixels are drawn),
// a grey picture widened to three bytes a pixel.
struct JpegWindow {
  int top = 0;
  int width = 0;
  int height = 0;
  int components = 0;  // bytes a pixel in `pixels`
  std::vector<std::uint8_t> pixels;
};
// Decodes the open file into `window`; `choose(pic, window)` sets the window's top, width and
// height (inside the picture) once the size is known. false as JpegDecode.
bool JpegDecodeWindow(std::FILE* file,
                      const std::function<void(const JpegPicture&, JpegWindow&)>& choose,
                      JpegWindow& window);
// Compresses a picture of width x height red-green-blue pixels into the open file with
// default settings at `quality` (0-100): `row(r, out)` fills the width x 3 bytes of row r,
// rows from the top, and gives false when it has no row (the picture then stays unfinished
// and the result is false). The library must be open with its encoding entry points.
bool JpegCompress(std::FILE* file, int width, int height, int quality,
                  const std::function<bool(int, std::uint8_t*)>& row);
