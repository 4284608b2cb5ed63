// The system's libjpeg, loaded at run time (see jpeg_lib.h).
#include "common/jpeg_lib.h"

#include <dlfcn.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// libjpeg's header needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// Loads libjpeg at run time and decodes or compresses pictures row by row through the function
// pointers found in it. JpegOpenLibrary fills one table, jlib, which all jobs share; decode and
// encode call the library only through it and turn its fatal errors into a false result by jumping
// back to their setjmp. The public functions check that the library is open and put each job on
// the heap. JpegDecodeWindow builds on JpegDecode and keeps only the wanted part of the rows. The
// library must stay open while a job runs, since closing it clears the table.
struct JpegLib {
  void* handle = nullptr;
  decltype(&jpeg_std_error) std_error = nullptr;
  decltype(&jpeg_stdio_src) stdio_src = nullptr;
  decltype(&jpeg_CreateDecompress) create_decompress = nullptr;
  decltype(&jpeg_read_header) read_header = nullptr;
  decltype(&jpeg_start_decompress) start_decompress = nullptr;
  decltype(&jpeg_read_scanlines) read_scanlines = nullptr;
  decltype(&jpeg_finish_decompress) finish_decompress = nullptr;
  decltype(&jpeg_destroy_decompress) destroy_decompress = nullptr;
  decltype(&jpeg_CreateCompress) create_compress = nullptr;
  decltype(&jpeg_stdio_dest) stdio_dest = nullptr;
  decltype(&jpeg_set_defaults) set_defaults = nullptr;
  decltype(&jpeg_set_quality) set_quality = nullptr;
  decltype(&jpeg_start_compress) start_compress = nullptr;
  decltype(&jpeg_write_scanlines) write_scanlines = nullptr;
  decltype(&jpeg_finish_compress) finish_compress = nullptr;
  decltype(&jpeg_destroy_compress) destroy_compress = nullptr;
};
JpegLib jlib;

// Pairs a symbol name with the address of its pointer in jlib; void* lets one table hold slots of
// different function types.
struct Entry {
  const char* name;
  void* slot;
};

// Stops at the first missing symbol and leaves the table partly filled, so the caller must close
// the library on false, which clears the table again.
bool map_functions(bool compress) {
  const Entry decoding[] = {{"jpeg_std_error", &jlib.std_error},
                            {"jpeg_stdio_src", &jlib.stdio_src},
                            {"jpeg_CreateDecompress", &jlib.create_decompress},
                            {"jpeg_read_header", &jlib.read_header},
                            {"jpeg_start_decompress", &jlib.start_decompress},
                            {"jpeg_read_scanlines", &jlib.read_scanlines},
                            {"jpeg_finish_decompress", &jlib.finish_decompress},
                            {"jpeg_destroy_decompress", &jlib.destroy_decompress}};
  const Entry encoding[] = {{"jpeg_CreateCompress", &jlib.create_compress},
                            {"jpeg_stdio_dest", &jlib.stdio_dest},
                            {"jpeg_set_defaults", &jlib.set_defaults},
                            {"jpeg_set_quality", &jlib.set_quality},
                            {"jpeg_start_compress", &jlib.start_compress},
                            {"jpeg_write_scanlines", &jlib.write_scanlines},
                            {"jpeg_finish_compress", &jlib.finish_compress},
                            {"jpeg_destroy_compress", &jlib.destroy_compress}};
  auto map = [](const Entry* entries, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      void* f = ::dlsym(jlib.handle, entries[i].name);
      if (f == nullptr) {
        const char* why = ::dlerror();
        std::printf("Error by link %s function\n%s\n", entries[i].name, why != nullptr ? why : "");
        std::printf("Error by mapping the functions\n");
        return false;
      }
      // The address is copied as bytes because dlsym gives an object pointer, while the slot is a
      // function pointer of its own type.
      std::memcpy(entries[i].slot, &f, sizeof f);
    }
    return true;
  };
  return map(decoding, std::size(decoding)) && (!compress || map(encoding, std::size(encoding)));
}

// The error manager: errors jump back to the recovery point of the running job; so does the
// warning of a file that ends early (a truncated picture is refused, not drawn grey).
struct ErrorManager {
  // Must stay the first member: libjpeg only knows the address of pub, and the handlers cast that
  // address back to the whole ErrorManager.
  jpeg_error_mgr pub;
  std::jmp_buf back;
  void (*std_emit)(j_common_ptr, int);
};

// libjpeg requires that this handler does not return, so it jumps to the setjmp in decode or
// encode, whose frame is still active then.
void error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->back, 1);
}

// A level below 0 is a warning. Only the one for a premature end of file aborts the job; all other
// messages go on to the library's own handler.
void emit_message(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) std::longjmp(e->back, 1);
  e->std_emit(cinfo, level);
}

// std_error fills in every handler, so it has to run before the two are replaced. The standard
// emit_message is saved first, as emit_message passes messages on to it.
void set_up_errors(ErrorManager& err, jpeg_error_mgr*& slot) {
  slot = jlib.std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.std_emit = err.pub.emit_message;
  err.pub.emit_message = emit_message;
}

// One decoding. Everything that changes while libjpeg runs lives here, on the heap, so that
// it keeps its value across the jump back from an error.
struct DecodeJob {
  ErrorManager err;
  jpeg_decompress_struct cinfo;
  // Tells the recovery code whether cinfo was set up and has to be destroyed.
  bool created = false;
  JpegPicture pic;
  std::vector<std::uint8_t> line;
};

// Runs one decoding of `file`; with `begin` null only the header.
bool decode(DecodeJob& job, std::FILE* file, const std::function<bool(const JpegPicture&)>* begin,
            const std::function<void(int, const std::uint8_t*)>* row) {
  // The recovery point must be set before the first library call that can fail. An error anywhere
  // below comes back here with a non-zero value, and the object is released if it was created.
  if (setjmp(job.err.back) != 0) {
    if (job.created) jlib.destroy_decompress(&job.cinfo);
    job.created = false;
    return false;
  }
  set_up_errors(job.err, job.cinfo.err);
  // The library compares version and structure size with its own and raises an error on a
  // mismatch; created is still false then, so nothing is destroyed.
  jlib.create_decompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  job.created = true;
  jlib.stdio_src(&job.cinfo, file);
  jlib.read_header(&job.cinfo, TRUE);
  job.pic.width = static_cast<int>(job.cinfo.image_width);
  job.pic.height = static_cast<int>(job.cinfo.image_height);
  bool ok = true;
  if (begin != nullptr) {
    // The size is tested between the header and start_decompress, before the library sets up its
    // decoding buffers.
    ok = static_cast<long>(job.pic.width) * job.pic.height <= JPEG_MAX_PIXELS;
    if (ok) {
      jlib.start_decompress(&job.cinfo);
      // The output size and bytes per pixel are settled only once decompression has started, so
      // they replace the header's values before begin sees them.
      job.pic.width = static_cast<int>(job.cinfo.output_width);
      job.pic.height = static_cast<int>(job.cinfo.output_height);
      job.pic.components = job.cinfo.output_components;
      ok = (*begin)(job.pic);
    }
    if (ok) {
      job.line.assign(
          static_cast<std::size_t>(job.pic.width) * static_cast<std::size_t>(job.pic.components),
          0);
      JSAMPROW line = job.line.data();
      while (job.cinfo.output_scanline < job.cinfo.output_height) {
        // Taken before the read, because read_scanlines advances output_scanline; the first row is
        // therefore number 0.
        const int r = static_cast<int>(job.cinfo.output_scanline);
        jlib.read_scanlines(&job.cinfo, &line, 1);
        (*row)(r, job.line.data());
      }
      // Finishing is an error while rows are still unread, so it runs only after the full loop.
      // When begin refuses, destroying the object is enough.
      jlib.finish_decompress(&job.cinfo);
    }
  }
  jlib.destroy_decompress(&job.cinfo);
  job.created = false;
  return ok;
}

// Kept on the heap for the same reason as DecodeJob.
struct EncodeJob {
  ErrorManager err;
  jpeg_compress_struct cinfo;
  bool created = false;
  std::vector<std::uint8_t> line;
};

bool encode(EncodeJob& job, std::FILE* file, int width, int height, int quality,
            const std::function<bool(int, std::uint8_t*)>& row) {
  if (setjmp(job.err.back) != 0) {
    if (job.created) jlib.destroy_compress(&job.cinfo);
    job.created = false;
    return false;
  }
  set_up_errors(job.err, job.cinfo.err);
  jlib.create_compress(&job.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  job.created = true;
  jlib.stdio_dest(&job.cinfo, file);
  job.cinfo.image_width = static_cast<JDIMENSION>(width);
  job.cinfo.image_height = static_cast<JDIMENSION>(height);
  job.cinfo.input_components = 3;
  job.cinfo.in_color_space = JCS_RGB;
  // set_defaults chooses its settings from in_color_space, so the input format must be set before
  // it, and the quality after it, or the defaults would replace it.
  jlib.set_defaults(&job.cinfo);
  jlib.set_quality(&job.cinfo, quality, TRUE);
  jlib.start_compress(&job.cinfo, TRUE);
  job.line.assign(static_cast<std::size_t>(width) * 3, 0);
  bool ok = true;
  for (int r = 0; r < height && ok; ++r) {
    // When row gives false the loop ends and finish_compress is skipped, since it raises an error
    // if rows are missing. Bytes already written to the file stay there.
    ok = row(r, job.line.data());
    JSAMPROW line = job.line.data();
    if (ok) jlib.write_scanlines(&job.cinfo, &line, 1);
  }
  if (ok) jlib.finish_compress(&job.cinfo);
  jlib.destroy_compress(&job.cinfo);
  job.created = false;
  return ok;
}

}  // namespace

std::string JpegLibraryPath() {
  const char* env = std::getenv("JPOS_LIBJPEG");
  if (env != nullptr && env[0] != 0) return env;
#if JPEG_LIB_VERSION == 80
  return "/usr/lib/libjpeg.so.8.0.2";
#elif JPEG_LIB_VERSION == 62
  return "libjpeg.so.62";
#elif JPEG_LIB_VERSION == 70
  return "libjpeg.so.7";
#elif JPEG_LIB_VERSION == 90
  return "libjpeg.so.9";
#else
  return "libjpeg.so";
#endif
}

int JpegOpenLibrary(const char* path, bool compress) {
  // An open library is released first, so opening twice does not lose a handle.
  JpegCloseLibrary();
  jlib.handle = ::dlopen(path, RTLD_LAZY);
  if (jlib.handle == nullptr) {
    const char* why = ::dlerror();
    std::printf("Error by open library\n%s\n", why != nullptr ? why : "");
    return -1;
  }
  if (!map_functions(compress)) {
    JpegCloseLibrary();
    return -1;
  }
  return 0;
}

void JpegCloseLibrary() {
  if (jlib.handle != nullptr) ::dlclose(jlib.handle);
  // Resetting the table makes handle null, which the public functions test, and forgets the
  // encoding pointers of a library opened with them.
  jlib = JpegLib{};
}

bool JpegReadSize(std::FILE* file, JpegPicture& pic) {
  if (jlib.handle == nullptr || file == nullptr) return false;
  auto job = std::make_unique<DecodeJob>();
  // Without begin, decode stops after the header, so components stays 0. The file position has
  // moved, and the caller must rewind before decoding the same file.
  if (!decode(*job, file, nullptr, nullptr)) return false;
  pic = job->pic;
  return true;
}

int JpegFileInfo(const std::string& path, int what, bool with_encoder) {
  if (what != 1 && what != 2) return 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  // The file is tried first, so a missing one loads no library. This call replaces and then closes
  // any library already open, so it must not come between a caller's own open and decode.
  if (f == nullptr || JpegOpenLibrary(JpegLibraryPath().c_str(), with_encoder) != 0) return 0;
  JpegPicture pic;
  const bool ok = JpegReadSize(f.get(), pic);
  JpegCloseLibrary();
  if (!ok) return 0;
  return what == 1 ? pic.width : pic.height;
}

bool JpegDecode(std::FILE* file, JpegPicture& pic,
                const std::function<bool(const JpegPicture&)>& begin,
                const std::function<void(int, const std::uint8_t*)>& row) {
  if (jlib.handle == nullptr || file == nullptr) return false;
  auto job = std::make_unique<DecodeJob>();
  const bool ok = decode(*job, file, &begin, &row);
  // Copied on failure too: pic may then hold zeros or just the header's size.
  pic = job->pic;
  return ok;
}

bool JpegCompress(std::FILE* file, int width, int height, int quality,
                  const std::function<bool(int, std::uint8_t*)>& row) {
  // create_compress is null when the library was opened for decoding only.
  if (jlib.handle == nullptr || jlib.create_compress == nullptr || file == nullptr || width <= 0 ||
      height <= 0)
    return false;
  auto job = std::make_unique<EncodeJob>();
  return encode(*job, file, width, height, quality, row);
}

bool JpegDecodeWindow(std::FILE* file,
                      const std::function<void(const JpegPicture&, JpegWindow&)>& choose,
                      JpegWindow& w) {
  JpegPicture pic;
  int in_comps = 0;
  return JpegDecode(
      file, pic,
      [&](const JpegPicture& p) {
        in_comps = p.components;
        choose(p, w);
        w.width = std::clamp(w.width, 0, p.width);
        w.top = std::clamp(w.top, 0, p.height);
        // Limited after top, since it depends on it: in a picture 100 rows high, top 80 and height
        // 50 give 20 rows.
        w.height = std::clamp(w.height, 0, p.height - w.top);
        w.components = in_comps == 1 ? 3 : in_comps;
        w.pixels.assign(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height) *
                            static_cast<std::size_t>(w.components),
                        0);
        return true;
      },
      [&](int r, const std::uint8_t* row) {
        // Rows outside the window are still decoded, so damage below it also makes the result
        // false.
        if (r < w.top || r >= w.top + w.height) return;
        std::uint8_t* out = w.pixels.data() + static_cast<std::size_t>(r - w.top) *
                                                  static_cast<std::size_t>(w.width) *
                                                  static_cast<std::size_t>(w.components);
        for (int c = 0; c < w.width; ++c, out += w.components) {
          const std::uint8_t* in = row + c * in_comps;
          for (int k = 0; k < w.components; ++k)
            out[k] = in_comps == 1 ? in[0] : in[in_comps - 1 - k];
        }
      });
}
