// Pictures of the service program (see lx_picture.h).
//
// File formats: JPEG (through libjpeg) read and written; BMP (common/bmp.h) read and written.
#include "service/lx_picture.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/bmp.h"
#include "common/fb_standin.h"
#include "common/jpeg_lib.h"
#include "common/platform_root.h"
#include "common/whole_file.h"
#include "service/lx_vga.h"

namespace dvs {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A failed fopen gives an empty File, which callers test against nullptr; the deleter then does
// not run, so fclose never sees a null pointer.
File open_file(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode), std::fclose);
}

using Placement = PicturePlacement;

// Uses the current drawing size, not the panel's, so a placed picture follows the screen rotation.
Placement place(int x, int y, int max_w, int max_h, int pic_w, int pic_h) {
  return PlacePicture(VGA_GetSizeX(), VGA_GetSizeY(), x, y, max_w, max_h, pic_w, pic_h);
}

// The headers of a BMP file; false when they cannot be read.
bool bmp_header(const char* file, BmpHeader& h, u8* raw = nullptr) {
  return file != nullptr && ReadBmpHeader(RootedPath(file), h, raw);
}

// One BMP pixel as red, green, blue.
void bmp_rgb(const u8* p, int bytes, u8* out) {
  if (bytes == 2) {
    // RGB565 with the low byte first: green is split over both bytes. Pixel 0x07E0 has hi 0x07 and
    // lo 0xE0, so g is 0xE0 + 0x1C = 0xFC, while r and b come out 0.
    const int hi = p[1], lo = p[0];
    int r = hi & 0xF8, g = ((hi << 5) + ((lo & 0xE0) >> 3)) & 0xFF, b = (lo * 8) & 0xFF;
    // The missing low bits are filled with ones so that full intensity reaches 255 (0xFC becomes
    // 0xFF); 0 stays 0, which keeps black pure.
    out[0] = static_cast<u8>(r != 0 ? r | 0x07 : 0);
    out[1] = static_cast<u8>(g != 0 ? g | 0x03 : 0);
    out[2] = static_cast<u8>(b != 0 ? b | 0x07 : 0);
  } else if (bytes == 3) {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  } else {
    out[0] = p[3];
    out[1] = p[2];
    out[2] = p[1];
  }
}

// Compresses width x height rows from `row` into `path`, replacing it only when the whole
// picture was written.
bool write_jpeg(const std::string& path, int width, int height,
                const std::function<bool(int, u8*)>& row) {
  // Loaded before the temporary file is opened, so a missing library leaves no file behind. From
  // here on the library has to be released on every path.
  if (FBJ_Jpeg_Open_Lib(JpegLibraryPath().c_str()) != 0) return false;
  const std::string temp = path + ".new";
  bool ok = false;
  {
    // The inner block closes the file before it is renamed. The flush is tested too, because bytes
    // still buffered may fail to reach a full medium after compression itself succeeded.
    File out = open_file(temp, "wb");
    ok = out != nullptr && JpegCompress(out.get(), width, height, 100, row);
    ok = out != nullptr && std::fflush(out.get()) == 0 && ok;
  }
  FBJ_Jpeg_Close_Lib();
  // The temporary file lies in the target's folder, so the rename swaps the picture in one step;
  // on any failure only the temporary file is removed.
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

}  // namespace

int FBJ_Jpeg_Open_Lib(const char* path) {
  return JpegOpenLibrary(path, true);
}

void FBJ_Jpeg_Close_Lib() {
  JpegCloseLibrary();
}

int FBJ_Jpeg(int x, int y, int max_width, int max_height, const char* file) {
  if (file == nullptr) return 0;
  const std::string path = RootedPath(file);
  if (FBJ_Jpeg_Open_Lib(JpegLibraryPath().c_str()) != 0) return 0;
  // A centred picture taller than the screen shows its top rows.
  auto rows = std::make_unique<PlacedJpeg>();
  // The rows are decoded into memory before the first one is drawn. The library can therefore be
  // released early, and a picture that fails to decode leaves the screen unchanged.
  const bool ok = DecodePlacedJpeg(path, VGA_GetSizeX(), VGA_GetSizeY(), x, y, max_width,
                                   max_height, false, *rows);
  FBJ_Jpeg_Close_Lib();
  if (!ok) return 0;
  const PlacedJpeg& j = *rows;
  const PixelScreen screen = VgaPixels();
  if (j.at.centred) {
    // Rounded up so that an odd height gets its middle row: with 5 rows the passes draw 0 and 4, 1
    // and 3, then 2 twice; with 4 rows they draw 0 and 3, 1 and 2.
    for (int i = 0; i < (j.at.h + 1) / 2; ++i) {
      DrawPlacedJpegRow(screen, j, i);
      DrawPlacedJpegRow(screen, j, j.at.h - 1 - i);
      HAL_Wait_mSec(1);
    }
  } else {
    for (int r = 0; r < j.at.h; ++r) {
      DrawPlacedJpegRow(screen, j, r);
      HAL_Wait_mSec(1);
    }
  }
  return 1;
}

int FBJ_Picture_Get_Info(const char* file, int what) {
  return file == nullptr ? 0 : JpegFileInfo(RootedPath(file), what, true);
}

int FBJ_Jpeg_Get_Width(const char* file) {
  return FBJ_Picture_Get_Info(file, 1);
}

int FBJ_Jpeg_Get_Height(const char* file) {
  return FBJ_Picture_Get_Info(file, 2);
}

int FBJ_Convert_BMP_to_JPG(std::string& path) {
  BmpHeader h;
  if (!bmp_header(path.c_str(), h)) return 0;
  std::printf("bmp picture is %i x %i with %i bit\n", h.width, h.height, h.bits);
  BmpRows rows;
  // Pixels of 8 bits or fewer are palette indexes in a BMP, which bmp_rgb cannot turn into
  // colours.
  if (h.bits <= 8 || !BmpRowLayout(h, h.file_size, rows)) return 0;
  File in = open_file(RootedPath(path), "rb");
  if (in == nullptr) return 0;
  // A dot counts as the start of an extension only behind the last slash: "/a.b/logo" becomes
  // "/a.b/logo.jpg", not "/a.jpg".
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  std::string jpg =
      path.substr(0, dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? dot
                         : path.size()) +
      ".jpg";
  std::vector<u8> line(rows.row_length);
  const u32 offset = h.data_offset;
  // Rows are converted one at a time through the single buffer `line`, so the BMP is never held in
  // memory as a whole.
  const bool ok = write_jpeg(RootedPath(jpg), rows.width, rows.height, [&](int r, u8* out) {
    if (!ReadBmpRow(in.get(), rows, offset, r, line.data(), line.size())) return false;
    for (int c = 0; c < rows.width; ++c)
      bmp_rgb(line.data() +
                  static_cast<std::size_t>(c) * static_cast<std::size_t>(rows.bytes_per_pixel),
              rows.bytes_per_pixel, out + 3 * c);
    return true;
  });
  if (!ok) return 0;
  // Changed only after success; on failure the caller still holds the name of the BMP.
  path = jpg;
  return 1;
}

int FBJ_ScreenDump(const char* path) {
  // VGA_Fb is null before VGA_Init and after VGA_Exit; stopping here keeps an earlier dump from
  // being replaced when there is no screen to read.
  if (path == nullptr || VGA_Fb == nullptr) return 0;
  return write_jpeg(RootedPath(path), VGA_GetSizeX(), VGA_GetSizeY(),
                    [](int r, u8* out) {
                      for (int x = 0; x < VGA_GetSizeX(); ++x, out += 3) {
                        u32 p = VGA_GetPixel(x, r);
                        // 16-bit pixels are widened to the 0xRRGGBB layout first, so the three
                        // shifts below serve both depths.
                        if (VGA_GetBpp() == 16) p = VGA_Color_64K_To_16M(static_cast<u16>(p));
                        out[0] = static_cast<u8>(p >> 16);
                        out[1] = static_cast<u8>(p >> 8);
                        out[2] = static_cast<u8>(p);
                      }
                      return true;
                    })
             ? 1
             : 0;
}

int VGA_BitMap(int x, int y, int max_width, int max_height, const char* file) {
  BmpHeader h;
  BmpRows rows;
  if (!bmp_header(file, h) || !BmpRowLayout(h, h.file_size, rows)) return 0;
  File in = open_file(RootedPath(file), "rb");
  if (in == nullptr) return 0;
  const Placement at = place(x, y, max_width, max_height, rows.width, rows.height);
  const int bytes = rows.bytes_per_pixel;
  // Holds only the at.w pixels that are drawn, which may be fewer than the picture's width; the
  // rest of a row is not asked for.
  std::vector<u8> line(static_cast<std::size_t>(at.w) * static_cast<std::size_t>(bytes));
  for (int r = 0; r < at.h; ++r) {
    // A picture that ends early keeps the rows drawn so far.
    if (!ReadBmpRow(in.get(), rows, h.data_offset, r, line.data(), line.size())) break;
    DrawPictureRow(VgaPixels(), at.x, at.y + r, line.data(), at.w, bytes, Widen565::FillLowBits);
  }
  // Also reached when the file ended early, so 1 does not promise that every row was drawn.
  return 1;
}

int VGA_BitMap_Read_Head(const char* file, u8* buffer) {
  BmpHeader h;
  u8 raw[BMP_HEADERS];
  if (buffer == nullptr || !bmp_header(file, h, raw)) return 0;
  // `raw` holds both headers back to back: the file header comes first, the information header
  // starts at BMP_FILE_HEADER. The caller's buffer is written only after both were read.
  std::copy(raw, raw + BMP_FILE_HEADER, buffer);
  return 1;
}

int VGA_BitMap_Read_Info(const char* file, u8* buffer) {
  BmpHeader h;
  u8 raw[BMP_HEADERS];
  if (buffer == nullptr || !bmp_header(file, h, raw)) return 0;
  std::copy(raw + BMP_FILE_HEADER, raw + BMP_HEADERS, buffer);
  return 1;
}

// This getter and the ones below read the headers from the file again at each call, so a caller
// that needs several fields pays for one read per field.
int VGA_BitMap_Get_Width(const char* file) {
  BmpHeader h;
  return bmp_header(file, h) ? h.width : 0;
}

int VGA_BitMap_Get_Height(const char* file) {
  BmpHeader h;
  return bmp_header(file, h) ? h.height : 0;
}

int VGA_BitMap_Get_ColorDeep(const char* file) {
  BmpHeader h;
  return bmp_header(file, h) ? h.bits : 0;
}

u32 VGA_BitMap_Get_Offset(const char* file) {
  BmpHeader h;
  return bmp_header(file, h) ? h.data_offset : 0;
}

u32 VGA_BitMap_Get_FileSize(const char* file) {
  BmpHeader h;
  return bmp_header(file, h) ? h.file_size : 0;
}

int VGA_ScreenDump(const char* path) {
  if (path == nullptr || VGA_Fb == nullptr) return 0;
  // The whole file is built in memory before anything is written, so the pixels are read without
  // waiting for the medium.
  const std::vector<u8> bmp =
      EncodeBmpScreen(VGA_GetSizeX(), VGA_GetSizeY(), VGA_GetBpp() == 32 ? 24 : 16,
                      [](int x, int y) { return VGA_GetPixel(x, y); });
  return WriteWholeFile(RootedPath(path), bmp.data(), bmp.size()) ? 1 : 0;
}

}  // namespace dvs
