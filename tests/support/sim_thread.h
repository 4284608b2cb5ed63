// Test support: a simulator's device model served in a thread on the simulator's end of a
// pseudo-terminal, as the simulator program serves it: what the register sends is handed to
// the model, what the model answers goes back on the line.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/lib/device_loop.h"

class SimThread {
 public:
  SimThread(int master, SerialDeviceModel& model);
  ~SimThread();
  SimThread(const SimThread&) = delete;
  SimThread& operator=(const SimThread&) = delete;
  // A control command of the model; what it sends goes out on the line. The model's reply.
  std::string Control(const std::string& command);
  // Runs `work` on the model while the thread leaves it alone.
  void Locked(const std::function<void(SerialDeviceModel&)>& work);

 private:
  int master_;
  SerialDeviceModel& model_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
