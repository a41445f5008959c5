// The port watcher on Linux: libudev's monitor of the "tty" subsystem, read
// on a thread that sleeps in poll() on the monitor and on an eventfd that
// Stop() writes, so that stopping never waits for an event.
//
// The monitor listens to udev ("udev" events), not to the kernel: udev
// sends an event only once its rules have run, so the /dev/serial/by-id/
// name and the device's permissions are in place when the driver tries it.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "serial/port_watch.h"
#include "serial/retry_eintr.h"

namespace serial {
namespace {

class UdevPortWatcher : public PortWatcher {
 public:
  ~UdevPortWatcher() override { Stop(); }

  bool Start(std::function<void()> added) override {
    if (thread_.joinable()) return false;
    udev_ = udev_new();
    if (udev_ == nullptr) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (monitor_ == nullptr || stop_ < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      Release();
      return false;
    }
    thread_ = std::thread([this, added = std::move(added)] { Watch(added); });
    return true;
  }

  void Stop() override {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      const ssize_t written = write(stop_, &one, sizeof one);
      static_cast<void>(written);  // a full counter already wakes the thread
      thread_.join();
    }
    Release();
  }

 private:
  void Watch(const std::function<void()>& added) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (RetryEintr([&] { return poll(fds, 2, -1); }) < 0) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      udev_device* dev = udev_monitor_receive_device(monitor_);
      if (dev == nullptr) continue;
      const char* action = udev_device_get_action(dev);
      const bool isAdd = action != nullptr && std::strcmp(action, "add") == 0;
      udev_device_unref(dev);
      if (isAdd) added();
    }
  }

  void Release() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    if (stop_ >= 0) close(stop_);
    monitor_ = nullptr;
    udev_ = nullptr;
    stop_ = -1;
  }

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PortWatcher> MakePortWatcher() {
  return std::make_unique<UdevPortWatcher>();
}

}  // namespace serial
