// The journal-memory module of ejmsim (see ejm_module.h).
#include "sim/lib/ejm_module.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "common/checksum.h"

namespace {

// Takes the register's bytes one at a time, undoes their byte stuffing and answers with framed
// replies, acting on files and folders below a host folder that stands for the card. Receive
// drives feed, which passes a frame with a good CRC to answer; answer applies the faults set
// through Control and otherwise lets serve carry out the two-letter command. The mount flag,
// current folder, folder listing and open handles live on between requests. A register therefore
// sends DM before file commands, DO before reading the listing with DL, and EO before using a
// handle.
constexpr std::uint8_t DLE_B = 0x10, STX_B = 0x02, ETX_B = 0x03, ACK_B = 0x06, NAK_B = 0x15;
// Counted after unstuffing. The largest EW request is 8 + 512 = 520 bytes, so it fits.
constexpr std::size_t FRAME_MAX = 600;
constexpr int PIECE_MAX = 512;
constexpr std::uint8_t MODULE_KIND = 20, FS_TYPE = 2;
constexpr std::uint32_t CARD_SIZE = 0x40000000u;
constexpr int MODULE_ERR_UNKNOWN = 1, MODULE_ERR_NAME = 2, MODULE_ERR_FOLDER = 3, MODULE_ERR_HANDLE = 4, MODULE_ERR_MOUNT = 5,
              MODULE_ERR_RESTRICTED = 6, MODULE_ERR_IO = 7;

// Numbers in requests and replies go low byte first; a buffer too short for four bytes reads as 0.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// 0x40000000 goes out as 00 00 00 40.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The zero-terminated name from byte `at`.
std::string name_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::string s;
  for (std::size_t i = at; i < b.size() && b[i] != 0; ++i) s += static_cast<char>(b[i]);
  return s;
}

}  // namespace

std::uint16_t EjmCrc(const std::uint8_t* data, std::size_t length) {
  return CRC16_MODBUS.of(data, length);
}

// Puts the data between DLE STX and DLE ETX, then adds the CRC. The CRC covers the data before
// stuffing and leaves out the frame marks, which is also how feed checks it.
std::string EjmFrame(const std::vector<std::uint8_t>& data, bool bad_crc) {
  std::string out = {static_cast<char>(DLE_B), static_cast<char>(STX_B)};
  for (std::size_t i = 0; i < data.size();) {
    const std::uint8_t b = data[i];
    out += static_cast<char>(b);
    // A 0x00 or 0xFF is followed by its run length, even for a single byte: 06 00 00 05 goes out
    // as 06 00 02 05. The length fits one byte, so 300 zeros become 00 FF 00 2D (255 + 45). A
    // length of 0x10 is not doubled, because the receiver takes the byte after 0x00 or 0xFF as a
    // count.
    if (b == 0x00 || b == 0xFF) {
      std::size_t run = 1;
      while (run < 255 && i + run < data.size() && data[i + run] == b) ++run;
      out += static_cast<char>(run);
      i += run;
      continue;
    }
    // A DLE in the data is doubled so that it can't be taken for the start of DLE ETX.
    if (b == DLE_B) out += static_cast<char>(DLE_B);
    ++i;
  }
  std::uint16_t crc = EjmCrc(data.data(), data.size());
  // The XOR mask isn't zero, so the sent CRC is sure to differ from the right one.
  if (bad_crc) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
  out += static_cast<char>(DLE_B);
  out += static_cast<char>(ETX_B);
  // The CRC goes high byte first, unlike the numbers inside the data, and its bytes are not
  // stuffed.
  out += static_cast<char>(crc >> 8);
  out += static_cast<char>(crc & 0xFF);
  return out;
}

// A failure to create the folder is ignored here and doesn't throw; it shows up later as NAKs from
// the file commands.
EjmModule::EjmModule(std::string card_folder) : card_(std::move(card_folder)) {
  std::error_code ec;
  std::filesystem::create_directories(card_, ec);
}

EjmModule::~EjmModule() {
  for (File& f : files_)
    if (f.f != nullptr) std::fclose(f.f);
}

// The receive state outlasts the call, so a frame may arrive split over several calls, and one
// call may return several answers joined together.
std::string EjmModule::Receive(const std::string& bytes) {
  std::string out;
  for (char c : bytes) feed(static_cast<std::uint8_t>(c), out);
  return out;
}

// One step of the receiver. frame_ gathers the unstuffed data, and the answer to a completed frame
// is added to out.
void EjmModule::feed(std::uint8_t b, std::string& out) {
  switch (rx_) {
    case Rx::Idle:
      if (b == DLE_B) rx_ = Rx::IdleDle;
      return;
    case Rx::IdleDle:
      if (b == STX_B) {
        frame_.clear();
        rx_ = Rx::Data;
      } else {
        // A repeated DLE keeps waiting for STX, so DLE DLE STX still opens a frame.
        rx_ = b == DLE_B ? Rx::IdleDle : Rx::Idle;
      }
      return;
    case Rx::Data:
      if (b == DLE_B) {
        rx_ = Rx::Dle;
        return;
      }
      frame_.push_back(b);
      if (b == 0x00 || b == 0xFF) rx_ = Rx::Run;
      break;
    case Rx::Run:
      // The run's length counts the byte already stored; a length of 0 is no frame.
      if (b == 0) {
        rx_ = Rx::Idle;
        ++bad_in_;
        return;
      }
      {
        const std::uint8_t same = frame_.back();
        // 00 05 stands for five zeros: one was stored in the Data state, four are added here.
        frame_.insert(frame_.end(), b - 1u, same);
      }
      rx_ = Rx::Data;
      break;
    case Rx::Dle:
      if (b == ETX_B) {
        rx_ = Rx::Crc1;
      } else if (b == STX_B) {
        // An undoubled DLE STX inside a frame means a new frame has begun; what was gathered so
        // far is dropped.
        frame_.clear();
        rx_ = Rx::Data;
      } else if (b == DLE_B) {
        frame_.push_back(b);
        rx_ = Rx::Data;
      } else {
        rx_ = Rx::Idle;
      }
      break;
    case Rx::Crc1:
      crc_hi_ = b;
      rx_ = Rx::Crc2;
      return;
    case Rx::Crc2: {
      rx_ = Rx::Idle;
      const std::uint16_t got = static_cast<std::uint16_t>(crc_hi_ << 8 | b);
      // Frames under two bytes are refused even with a good CRC, since answer reads the two
      // command letters without checking the length.
      if (got != EjmCrc(frame_.data(), frame_.size()) || frame_.size() < 2) {
        ++bad_in_;
        transcript.push_back("< (bad frame)");
        if (!silent_) {
          transcript.push_back("> RESEND");
          out += static_cast<char>(DLE_B);
          out += static_cast<char>(NAK_B);
          ++naks_out_;
        }
        return;
      }
      out += answer(frame_);
      return;
    }
  }
  // An overlong frame is dropped without a reply, and the receiver waits for the next DLE STX. A
  // run can add up to 254 bytes in one step, so the size may pass the limit briefly before this
  // test.
  if (frame_.size() > FRAME_MAX) rx_ = Rx::Idle;
}

// Needs at least two bytes in request, which feed ensures. The order of tests matters: silence
// wins over a forced resend, and that wins over a forced error.
std::string EjmModule::answer(const Bytes& request) {
  ++requests_;
  last_ = std::string(request.begin(), request.begin() + 2);
  if (silent_) {
    transcript.push_back("< " + last_);
    transcript.push_back("> SILENT");
    return "";
  }
  // The request isn't carried out here, so when the register repeats it, it takes effect once.
  if (nak_left_ > 0) {
    --nak_left_;
    ++naks_out_;
    transcript.push_back("< " + last_);
    transcript.push_back("> RESEND");
    return std::string{static_cast<char>(DLE_B), static_cast<char>(NAK_B)};
  }
  Bytes reply;
  std::string note = last_;
  // A forced error serves one request and is then cleared. serve is skipped, so files and mount
  // state stay as they were.
  if (error_next_ != 0) {
    reply = {NAK_B, static_cast<std::uint8_t>(error_next_)};
    error_next_ = 0;
  } else {
    reply = serve(request, note);
  }
  transcript.push_back("< " + note);
  transcript.push_back(reply[0] == ACK_B ? "> ACK" : "> NAK " + std::to_string(reply[1]));
  ++answers_;
  // By now the request has been served. A register that repeats it after the bad CRC has it served
  // again, so a repeated EW writes its data a second time.
  const bool bad = badcrc_left_ > 0;
  if (bad) --badcrc_left_;
  return EjmFrame(reply, bad);
}

// Turns a register's name into a host path, or returns an empty string for a name that is empty or
// steps to a parent folder. Backslashes count as slashes. With cwd_ "/A", "X.TXT" gives card_ +
// "/A/X.TXT", while "/X.TXT" starts from the card's root. cwd_ must not be empty, because its last
// character is read.
std::string EjmModule::host(const std::string& name) const {
  if (name.empty()) return "";
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (n == ".." || n.find("../") != std::string::npos || n.find("/..") != std::string::npos)
    return "";
  std::string path = n[0] == '/' ? n : cwd_ + (cwd_.back() == '/' ? "" : "/") + n;
  return card_ + path;
}

// Handles on the wire run from 1 to 8, one above the index in files_. A closed or out-of-range
// handle gives null.
EjmModule::File* EjmModule::file(int handle) {
  if (handle < 1 || handle > 8 || files_[handle - 1].f == nullptr) return nullptr;
  return &files_[handle - 1];
}

// Carries out the command whose letters answer has put in last_. The reply starts with ACK or NAK,
// a NAK being followed by its error code; note gains the details for the transcript.
EjmModule::Bytes EjmModule::serve(const Bytes& q, std::string& note) {
  const auto nak = [](int code) { return Bytes{NAK_B, static_cast<std::uint8_t>(code)}; };
  const Bytes ok = {ACK_B, 0};
  const std::string c = last_;
  if (c == "MI") {
    Bytes r(17, 0);
    r[0] = ACK_B;
    r[2] = MODULE_KIND;
    r[9] = static_cast<std::uint8_t>(version_);
    r[13] = restricted_ ? 1 : 0;
    return r;
  }
  if (c == "ME") {
    if (q.size() < 5) return nak(MODULE_ERR_UNKNOWN);
    return {ACK_B, q[3], q[4]};
  }
  if (c == "MS") {
    if (q.size() < 3) return nak(MODULE_ERR_UNKNOWN);
    speed_ = q[2];
    note += " " + std::to_string(speed_);
    return {ACK_B, q[2]};
  }
  if (c == "DT" || c == "DH") return ok;
  if (c == "DM") {
    mounted_ = true;
    Bytes r = {ACK_B, FS_TYPE, 0, 0};
    put32(r, CARD_SIZE);
    put32(r, CARD_SIZE / 2);
    return r;
  }
  // Unmounting closes every open file, so handles from before are refused after the next DM.
  if (c == "DU") {
    mounted_ = false;
    for (File& f : files_) {
      if (f.f != nullptr) std::fclose(f.f);
      f = File{};
    }
    return ok;
  }
  if (c == "DX" || c == "DY") {
    Bytes r(18, 0);
    r[0] = ACK_B;
    // The bytes count up from the second command letter: DX gives 0x58 to 0x67, DY 0x59 to 0x68.
    for (int i = 0; i < 16; ++i) r[2 + i] = static_cast<std::uint8_t>(c[1] + i);
    return r;
  }
  // The commands above work without a mounted card; those below are refused until DM.
  if (!mounted_) return nak(MODULE_ERR_MOUNT);
  if (c == "DF") {
    Bytes r = {ACK_B, 0};
    put32(r, CARD_SIZE / 2);
    return r;
  }
  if (c == "DV") {
    Bytes r = {ACK_B};
    for (char ch : cwd_) r.push_back(static_cast<std::uint8_t>(ch));
    r.push_back(0);
    return r;
  }
  if (c == "DO" || c == "DD") {
    const std::string name = name_at(q, 2);
    note += " " + name;
    const std::string path = host(name);
    if (path.empty()) return nak(MODULE_ERR_NAME);
    struct stat st {};
    // A folder that exists already is no error. The stat below still refuses the name if a plain
    // file holds it.
    if (c == "DD" && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return nak(MODULE_ERR_FOLDER);
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nak(MODULE_ERR_FOLDER);
    if (c == "DO") {
      // Cutting off the card_ prefix leaves the path as the register sees it, which host later
      // puts the prefix back on.
      cwd_ = path.substr(card_.size());
      if (cwd_.empty()) cwd_ = "/";
      listing_.clear();
      listed_ = 0;
      // The names are copied now and DL hands them out one by one, so a file made later doesn't
      // show until the next DO. Sorting makes the order independent of the host's file system.
      if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
          if (e->d_name[0] != '.') listing_.push_back(e->d_name);
        ::closedir(d);
      }
      std::sort(listing_.begin(), listing_.end());
    }
    return ok;
  }
  if (c == "DL") {
    if (listed_ >= listing_.size()) return ok;  // no entry: the listing's end
    const std::string name = listing_[listed_++];
    struct stat st {};
    ::stat((host(name)).c_str(), &st);
    // The size lands in bytes 8 to 11 and the zero-terminated name starts at byte 12. If stat
    // fails, the zeroed st gives a plain file of size 0.
    Bytes r = {ACK_B, static_cast<std::uint8_t>(S_ISDIR(st.st_mode) ? 16 : 0), 0, 0, 12, 1, 1,
               124};
    put32(r, static_cast<std::uint32_t>(st.st_size));
    for (char ch : name) r.push_back(static_cast<std::uint8_t>(ch));
    r.push_back(0);
    return r;
  }
  if (c == "ED") {
    const std::string name = name_at(q, 2);
    note += " " + name;
    if (restricted_) return nak(MODULE_ERR_RESTRICTED);
    const std::string path = host(name);
    if (path.empty() || ::unlink(path.c_str()) != 0) return nak(MODULE_ERR_NAME);
    return ok;
  }
  if (c == "EO") {
    if (q.size() < 5) return nak(MODULE_ERR_UNKNOWN);
    const char mode = static_cast<char>(q[2]);
    const std::string name = name_at(q, 4);
    note += std::string(" ") + mode + " " + name;
    const std::string path = host(name);
    if (path.empty() || (mode != 'r' && mode != 'w' && mode != 'a')) return nak(MODULE_ERR_NAME);
    // The lowest free slot is taken, so the first file opened gets handle 1.
    int slot = 0;
    while (slot < 8 && files_[slot].f != nullptr) ++slot;
    if (slot == 8) return nak(MODULE_ERR_HANDLE);
    std::FILE* f = nullptr;
    if (mode == 'r') {
      f = std::fopen(path.c_str(), "rb");
    } else if (mode == 'w') {
      f = std::fopen(path.c_str(), "w+b");
    } else {
      // Appending: writes go to the end unless the register seeks first.
      f = std::fopen(path.c_str(), "r+b");
      // "r+b" doesn't create a missing file, so "w+b" does. Mode "ab" wouldn't do, as it forces
      // writes to the end even after a seek.
      if (f == nullptr) f = std::fopen(path.c_str(), "w+b");
      if (f != nullptr) std::fseek(f, 0, SEEK_END);
    }
    if (f == nullptr) return nak(MODULE_ERR_NAME);
    files_[slot] = File{f, mode};
    return {ACK_B, static_cast<std::uint8_t>(slot + 1)};
  }
  // The remaining commands carry their handle in byte 2; f is null if that byte is missing or the
  // handle isn't open.
  File* f = q.size() >= 3 ? file(q[2]) : nullptr;
  if (c == "EC") {
    if (f == nullptr) return nak(MODULE_ERR_HANDLE);
    std::fclose(f->f);
    *f = File{};
    return ok;
  }
  if (c == "EI") {
    if (f == nullptr) return nak(MODULE_ERR_HANDLE);
    // Without the flush, fstat would miss bytes still held in the stream's buffer.
    std::fflush(f->f);
    struct stat st {};
    ::fstat(::fileno(f->f), &st);
    Bytes r = {ACK_B, 0};
    put32(r, static_cast<std::uint32_t>(st.st_size));
    r.push_back(0);
    return r;
  }
  if (c == "ES") {
    if (f == nullptr || q.size() < 8) return nak(MODULE_ERR_HANDLE);
    // In restricted mode a file opened for writing can't be repositioned, so its writes carry on
    // from where the last one ended.
    if (restricted_ && f->mode != 'r') return nak(MODULE_ERR_RESTRICTED);
    note += " " + std::to_string(le32(q, 4));
    return std::fseek(f->f, static_cast<long>(le32(q, 4)), SEEK_SET) == 0 ? ok : nak(MODULE_ERR_IO);
  }
  if (c == "EW" || c == "ER") {
    if (f == nullptr || q.size() < 8) return nak(MODULE_ERR_HANDLE);
    const std::uint32_t n = le32(q, 4);
    note += " " + std::to_string(n);
    if (n > PIECE_MAX) return nak(MODULE_ERR_UNKNOWN);
    if (c == "EW") {
      // The data must fill the request exactly: 100 bytes to write make a request of 108.
      if (f->mode == 'r' || q.size() != 8 + n) return nak(MODULE_ERR_IO);
      const std::size_t w = std::fwrite(q.data() + 8, 1, n, f->f);
      // Puts the data in the host file at once, and lets an ER on the same stream follow, which C
      // allows after a write only with a flush or seek between.
      std::fflush(f->f);
      Bytes r = {ACK_B, 0};
      put16(r, static_cast<std::uint32_t>(w));
      return r;
    }
    Bytes data(n);
    const std::size_t got = std::fread(data.data(), 1, n, f->f);
    Bytes r = {ACK_B, 0};
    // The count is what was really read: asking for 512 with 100 left gives 64 00 and 100 bytes,
    // and at the end of the file 0 and no data.
    put16(r, static_cast<std::uint32_t>(got));
    r.insert(r.end(), data.begin(), data.begin() + static_cast<long>(got));
    return r;
  }
  return nak(MODULE_ERR_UNKNOWN);
}

// Handles one line from the operator: a command word and at most one argument, further words being
// ignored.
std::string EjmModule::Control(const std::string& line, std::string& /*send*/) {
  std::istringstream in(line);
  std::string cmd, arg;
  in >> cmd >> arg;
  const auto number = [&](int& to) {
    try {
      // stoi throws on a missing, non-numeric or too large argument, and the setting then keeps
      // its old value.
      to = std::stoi(arg);
    } catch (...) {
      return std::string("error: a number is wanted");
    }
    return std::string("ok");
  };
  if (cmd == "nak") return number(nak_left_);
  if (cmd == "badcrc") return number(badcrc_left_);
  if (cmd == "error") return number(error_next_);
  if (cmd == "version") return number(version_);
  if (cmd == "silent" || cmd == "talk") {
    silent_ = cmd == "silent";
    return "ok";
  }
  // Any argument other than on or off falls through to the unknown-command error.
  if (cmd == "restricted" && (arg == "on" || arg == "off")) {
    restricted_ = arg == "on";
    return "ok";
  }
  if (cmd == "state") {
    int open = 0;
    for (const File& f : files_) open += f.f != nullptr ? 1 : 0;
    std::ostringstream s;
    s << "requests=" << requests_ << "\nbad_in=" << bad_in_ << "\nnaks_out=" << naks_out_
      << "\nanswers=" << answers_ << "\nsilent=" << (silent_ ? 1 : 0)
      << "\nmounted=" << (mounted_ ? 1 : 0) << "\nspeed=" << speed_ << "\nopen=" << open
      << "\nrestricted=" << (restricted_ ? 1 : 0) << "\nversion=" << version_
      << "\nlast=" << last_;
    return s.str();
  }
  return "error: unknown command";
}
