// A port watcher the test drives: DeviceAdded() is the system saying a
// serial device was added. It calls on the test's thread, so with an inline
// or stepped executor the driver acts on it at once.
#pragma once

#include <functional>

#include "serial/port_watch.h"

namespace test_support {

class FakeWatcher : public serial::PortWatcher {
 public:
  explicit FakeWatcher(int* starts = nullptr) : starts_(starts) {}
  bool Start(std::function<void()> added) override {
    if (starts_) ++*starts_;
    added_ = std::move(added);
    return true;
  }
  void Stop() override { added_ = nullptr; }
  void DeviceAdded() {
    if (added_) added_();
  }
  bool Watching() const { return added_ != nullptr; }

 private:
  int* starts_;
  std::function<void()> added_;
};

}  // namespace test_support
