// Test support: a simulator's device model in a thread (see sim_thread.h).
#include "tests/support/sim_thread.h"

#include <poll.h>
#include <unistd.h>

#include "sim/lib/pty.h"

SimThread::SimThread(int master, SerialDeviceModel& model) : master_(master), model_(model) {
  thread_ = std::thread([this] {
    // The short poll lets the loop look at stop_ about every 10 ms even when the line is silent.
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      // The lock is taken only once data has come, so Control and Locked need not wait out an idle
      // line. It is held through the write, which keeps answers from mixing with what Control
      // sends.
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string out = model_.Receive(std::string(buf, static_cast<std::size_t>(n)));
      if (!out.empty()) WritePty(master_, out.data(), out.size());
    }
  });
}

SimThread::~SimThread() {
  // The thread uses this object's members, so it must end before they are destroyed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string SimThread::Control(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string send;
  const std::string reply = model_.Control(command, send);
  if (!send.empty()) WritePty(master_, send.data(), send.size());
  return reply;
}

// work must not call Control or Locked on this object: the mutex is not recursive and already
// held.
void SimThread::Locked(const std::function<void(SerialDeviceModel&)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  work(model_);
}
