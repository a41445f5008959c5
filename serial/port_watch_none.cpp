// The port watcher where the build has no system part for device events:
// it says it cannot watch, and the driver's retry of every second alone
// finds a port that came back.
#include "serial/port_watch.h"

namespace serial {
namespace {

class NoPortWatcher : public PortWatcher {
 public:
  bool Start(std::function<void()>) override { return false; }
  void Stop() override {}
};

}  // namespace

std::unique_ptr<PortWatcher> MakePortWatcher() {
  return std::make_unique<NoPortWatcher>();
}

}  // namespace serial
