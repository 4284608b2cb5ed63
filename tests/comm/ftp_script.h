// Test support: a scripted FTP server in place of the TCP slots of the FTP client, on the
// manual clock. Each reply is queued for the next trigger (the control connection opened by
// the client: the greeting; each command line sent); a reply is a list of reads, an empty
// read meaning a read that finds nothing. A read that finds nothing takes the 200 ms the
// socket layer's read waits.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/comm/ftpclient.h"
#include "app/core/lx_pkt.h"
#include "common/clock.h"

class FtpScript {
 public:
  static constexpr std::uint64_t READ_WAIT_MS = 200;
  // The line the server sees when the client closes an open data connection.
  static inline const std::string DATA_CLOSED = "(data closed)";
  void Install() {
    ClockManual(1700000000, 0);
    self_ = this;
    Clear();
    FtpSocket = FtpSockets{open, send, read, close, is_open, listen, accept};
  }
  void Remove() {
    FtpSocket = FtpTcpSockets;
    self_ = nullptr;
    ClockReal();
  }
  void Clear() {
    replies_.clear();
    pending_.clear();
    for (auto& s : sent_) s.clear();
    std::fill(std::begin(open_), std::end(open_), false);
    refuse_open_ = refuse_listen_ = refuse_accept_ = false;
    listen_port_ = 0;
    connects_ = 0;
    server_ = nullptr;
  }
  void Reply(std::vector<std::string> reads) { replies_.push_back(std::move(reads)); }
  // Once the queued replies are used up, each trigger is answered by `server` with the
  // command line sent (empty for the greeting).
  void Serve(std::function<std::string(const std::string& line)> server) {
    server_ = std::move(server);
  }
  void Unasked(const std::string& text) { pending_.push_back(text); }
  void Open(int slot) { open_[slot] = true; }
  bool IsOpen(int slot) const { return open_[slot]; }
  void RefuseOpen() { refuse_open_ = true; }
  void RefuseListen() { refuse_listen_ = true; }
  void RefuseAccept() { refuse_accept_ = true; }
  int ListenPort() const { return listen_port_; }
  // How often the client opened the control connection since the last Clear.
  int Connects() const { return connects_; }
  // Everything the client sent on a slot since the last Clear.
  const std::string& Sent(int slot) const { return sent_[slot]; }

 private:
  void trigger(const std::string& line = "") {
    if (replies_.empty()) {
      if (server_) pending_.push_back(server_(line));
      return;
    }
    for (const std::string& r : replies_.front()) pending_.push_back(r);
    replies_.pop_front();
  }
  static void silence() { ClockAdvance(READ_WAIT_MS); }
  static int open(int slot) {
    FtpScript& s = *self_;
    if (s.open_[slot]) return 2;
    if (s.refuse_open_) return 0;
    s.open_[slot] = true;
    if (slot == FTP_CMD_SLOT) {
      ++s.connects_;
      s.trigger();
    }
    return 1;
  }
  static int send(int slot, const u8* data, int length) {
    FtpScript& s = *self_;
    if (!s.open_[slot] || length <= 0) return 0;
    const std::string line(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    s.sent_[slot] += line;
    if (slot == FTP_CMD_SLOT) s.trigger(line);
    return length;
  }
  static int read(int slot, u8* buffer, int max) {
    FtpScript& s = *self_;
    if (!s.open_[slot] || slot != FTP_CMD_SLOT || s.pending_.empty() || s.pending_.front().empty()) {
      if (s.open_[slot] && slot == FTP_CMD_SLOT && !s.pending_.empty()) s.pending_.pop_front();
      silence();
      return 0;
    }
    std::string& front = s.pending_.front();
    const std::size_t n = std::min(front.size(), static_cast<std::size_t>(max));
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    if (front.empty()) s.pending_.pop_front();
    return static_cast<int>(n);
  }
  static int close(int slot) {
    FtpScript& s = *self_;
    const bool was_open = s.open_[slot];
    s.open_[slot] = false;
    if (slot == FTP_CMD_SLOT) s.pending_.clear();
    if (slot == FTP_DATA_SLOT && was_open) s.trigger(DATA_CLOSED);
    return 1;
  }
  static int is_open(int slot) { return self_->open_[slot] ? 1 : 0; }
  static int listen(int slot, int port) {
    FtpScript& s = *self_;
    if (s.refuse_listen_) return 0;
    s.listen_port_ = port;
    s.open_[slot] = true;
    return 1;
  }
  static int accept(int) {
    if (self_->refuse_accept_) {
      silence();
      return 0;
    }
    return 1;
  }

  static inline FtpScript* self_ = nullptr;
  std::deque<std::vector<std::string>> replies_;
  std::deque<std::string> pending_;
  std::string sent_[TCP_SLOTS];
  bool open_[TCP_SLOTS] = {};
  bool refuse_open_ = false, refuse_listen_ = false, refuse_accept_ = false;
  int listen_port_ = 0;
  int connects_ = 0;
  std::function<std::string(const std::string&)> server_;
};
