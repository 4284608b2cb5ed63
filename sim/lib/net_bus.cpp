// The shared serial network line (see net_bus.h).
#include "sim/lib/net_bus.h"

#include <cstdio>

#include "sim/lib/control.h"

namespace {

constexpr std::size_t RECORD_MAX = 1024;  // longer than any frame of the network (544)
constexpr std::size_t HEADER = 5;         // destination, source, sequence, type, sub-code
constexpr std::size_t DATA_SHOWN = 8;   // data bytes of a frame in the transcript
// Raw bytes outnumber the record's, since the line doubles some and adds the framing, hence the
// wider limit.
constexpr std::size_t HELD_MAX = 4 * RECORD_MAX;  // raw bytes of one frame at most
constexpr auto UNENDED = std::chrono::seconds(1);

// Takes plain decimal digits, six at most, so `stol` cannot overflow (largest 999999). On failure
// `value` keeps what it had.
bool number(const std::string& s, long& value) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stol(s);
  return true;
}

}  // namespace

// The receiver decodes into `record` through a raw pointer, so the buffer gets its full size first
// and must not be resized afterwards.
NetBus::NetBus(std::size_t stations) : stations_(stations), start_(std::chrono::steady_clock::now()) {
  for (Station& s : stations_) {
    s.record.resize(RECORD_MAX);
    s.rx = std::make_unique<DleReceiver>(s.record.data(), s.record.size(), true, 0, true);
  }
}

long NetBus::ms() const {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start_)
                               .count());
}

// The sender gets no echo of its own bytes. `out` is indexed by line, like `stations_`.
void NetBus::copy(std::size_t from, const std::string& bytes, std::vector<std::string>& out) const {
  for (std::size_t k = 0; k < out.size(); ++k)
    if (k != from) out[k] += bytes;
}

// Feeds each byte to the line's receiver and compares its state before and after, to tell loose
// bytes from those of a frame. A frame's raw bytes gather in `held` across calls until
// `frame_ended`, an error or `Tick` releases them.
void NetBus::Receive(std::size_t from, const std::string& bytes, std::vector<std::string>& out) {
  Station& s = stations_[from];
  std::string loose;  // bytes outside any frame, copied at once
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    const bool was_in = s.rx->in_frame();
    const DleReceiver::Event e = s.rx->Feed(b);
    // A DLE outside a frame may be opening one, so it is held until the next byte decides.
    if (s.held.empty() && !was_in && !s.rx->in_frame() && b != DLE) {
      loose += c;
      continue;
    }
    if (s.held.empty()) {
      // Earlier loose bytes must leave before the held ones, or the line's byte order would
      // change.
      copy(from, loose, out);
      loose.clear();
      // The time is that of the first held byte; later bytes do not extend the second that `Tick`
      // allows.
      s.since = std::chrono::steady_clock::now();
    }
    s.held += c;
    if (e == DleReceiver::Event::Record || e == DleReceiver::Event::BadCrc) {
      frame_ended(from, e == DleReceiver::Event::Record, out);
    } else if (!s.rx->in_frame() && e != DleReceiver::Event::None) {
      copy(from, s.held, out);  // an overlong frame or a refusal: line noise
      s.held.clear();
    } else if ((!s.rx->in_frame() && b != DLE) || s.held.size() >= HELD_MAX) {
      copy(from, s.held, out);  // a DLE that opened no frame, or a frame without end
      s.held.clear();
      if (s.rx->in_frame()) s.rx->Reset();
    }
  }
  copy(from, loose, out);
}

// Counts and transcribes the frame, lost ones included, then passes on its raw bytes. A frame with
// a bad CRC is passed on too, so the other registers see the damage themselves.
void NetBus::frame_ended(std::size_t from, bool good, std::vector<std::string>& out) {
  Station& s = stations_[from];
  const std::size_t n = s.rx->length();
  const std::uint8_t* r = s.record.data();
  ++frames_;
  if (!good) ++bad_;
  bool lose = false;
  // Bad or short frames do not use up the `lose` count. r[3] is the frame type; a negative
  // `lose_type_` matches any.
  if (good && lose_ > 0 && n >= HEADER && (lose_type_ < 0 || r[3] == lose_type_)) {
    lose = true;
    --lose_;
    ++lost_;
  }
  const std::size_t size = s.held.size();
  // The frame ends with its CRC, so the last two raw bytes are the received value, high byte
  // first: 3f a1 is shown as 3fa1.
  const unsigned crc = size >= 2 ? static_cast<unsigned>(static_cast<std::uint8_t>(s.held[size - 2]) << 8 |
                                                         static_cast<std::uint8_t>(s.held[size - 1]))
                                 : 0;
  char line[160];
  if (n >= HEADER) {
    std::snprintf(line, sizeof line,
                  "ms=%ld line=%zu dest=%u src=%u seq=%u type=%u sub=%u length=%zu data=", ms(),
                  from + 1, r[0], r[1], r[2], r[3], r[4], n - HEADER);
    std::string text = line;
    for (std::size_t i = HEADER; i < n && i < HEADER + DATA_SHOWN; ++i) {
      std::snprintf(line, sizeof line, "%02x", r[i]);
      text += line;
    }
    std::snprintf(line, sizeof line, " crc=%04x %s%s", crc, good ? "ok" : "bad", lose ? " lost" : "");
    transcript.push_back(text + line);
  } else {
    std::snprintf(line, sizeof line, "ms=%ld line=%zu short=%zu crc=%04x %s", ms(), from + 1, n, crc,
                  good ? "ok" : "bad");
    transcript.emplace_back(line);
  }
  if (!lose) copy(from, s.held, out);
  s.held.clear();
}

// `Receive` sees no passing of time, so a frame broken off in the middle is released here. The
// reset keeps later bytes from being added to a record whose raw start has already gone out.
void NetBus::Tick(std::vector<std::string>& out) {
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < stations_.size(); ++k) {
    Station& s = stations_[k];
    if (s.held.empty() || now - s.since < UNENDED) continue;
    copy(k, s.held, out);
    s.held.clear();
    s.rx->Reset();
  }
}

// `lose` replaces both the count and the type: after "lose 3 6", "lose 1" loses one frame of any
// type and "lose 0" ends the losing.
std::string NetBus::Control(const std::string& line, std::vector<std::string>&) {
  const ControlRequest req = SplitControlLine(line);
  if (req.command == "lose") {
    long n = 0, type = -1;
    if (req.args.empty() || req.args.size() > 2 || !number(req.args[0], n) ||
        (req.args.size() == 2 && (!number(req.args[1], type) || type > 255)))
      return "error: lose <n> [type]";
    lose_ = n;
    lose_type_ = static_cast<int>(type);
    return "ok";
  }
  if (req.command == "state")
    return "stations=" + std::to_string(stations_.size()) + "\nframes=" + std::to_string(frames_) +
           "\nlost=" + std::to_string(lost_) + "\nbad=" + std::to_string(bad_) +
           "\nlose=" + std::to_string(lose_) + "\nlose_type=" + std::to_string(lose_type_);
  return "error: unknown command " + req.command;
}
