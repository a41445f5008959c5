// The port watcher and the driver's reconnect on mocked devices: umockdev
// sends the add and remove events udev would, and its /dev/ttyUSB0 and the
// adapter's by-id name stand for kelm-sim's pseudo terminal. Runs under
// umockdev-wrapper, which ctest puts in front; elsewhere it is skipped.
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "serial/line_backend.h"
#include "serial/port_watch.h"
#include "session/driver.h"
#include "session/event_loop.h"
#include "sim/served_module.h"
#include "tests/support/hang_guard.h"

namespace {

using std::chrono::milliseconds;
using test_support::kHangGuard;

const std::string kTtySysPath =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// `text` with ttyUSB0 on USB port 1-2 made ttyUSB<n> on port 1-<2+n>: the
// same adapter plugged into another socket, under a new number.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}
std::string ForTty(const std::string& text, int n) {
  return Replaced(Replaced(text, "ttyUSB0", "ttyUSB" + std::to_string(n)), "1-2",
                  "1-" + std::to_string(2 + n));
}

bool UnderPreload() {
  const char* preload = getenv("LD_PRELOAD");
  return preload != nullptr &&
         std::string(preload).find("libumockdev-preload") != std::string::npos;
}

std::string DeviceFile(const std::string& name) {
  std::ifstream in(std::string(TOLVANE_MOCK_DEVICES) + "/" + name + ".umockdev");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ioctls on a mocked node run on the real pseudo terminal behind it.
gboolean RunOnTheRealDevice(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  gint err = 0;
  GError* error = nullptr;
  const gint result = umockdev_ioctl_client_execute(client, &err, &error);
  if (error != nullptr) {
    g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, result, err);
  return TRUE;
}

// Counts the calls of a watcher and lets the test wait for the next one.
class Added {
 public:
  void operator()() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return count_ >= n; });
  }
  int Count() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class MockedAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnderPreload())
      GTEST_SKIP() << "not under umockdev-wrapper (Debian packages umockdev and libumockdev-dev)";
    bed_ = umockdev_testbed_new();
    ASSERT_NE(bed_, nullptr);
    gchar* dir = umockdev_testbed_get_root_dir(bed_);
    root_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    if (bed_ != nullptr) g_object_unref(bed_);
  }

  // The adapter appears (udev's "add") as ttyUSB<n>, its node and its by-id
  // name standing for `module`. A new number each time, as the kernel gives
  // an adapter that comes back.
  void PlugIn(const sim::ServedModule& module, int n) {
    const std::string byIdDir = root_ + "/dev/serial/by-id";
    ASSERT_EQ(g_mkdir_with_parents(byIdDir.c_str(), 0755), 0);
    const std::string byId = root_ + kById;
    unlink(byId.c_str());
    ASSERT_EQ(symlink(module.Path().c_str(), byId.c_str()), 0);
    const std::string tty = "ttyUSB" + std::to_string(n);
    const std::string description = ForTty(DeviceFile("usb_adapter"), n);
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed_, description.c_str(), &error))
        << (error ? error->message : "");
    const std::string node = root_ + "/dev/" + tty;
    ASSERT_EQ(unlink(node.c_str()), 0);
    ASSERT_EQ(symlink(module.Path().c_str(), node.c_str()), 0);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(RunOnTheRealDevice), nullptr);
    // The by-id name is handled once: it outlives the nodes it points to.
    std::vector<std::string> names = {"/dev/" + tty};
    if (!byIdHandled_) names.push_back(kById);
    byIdHandled_ = true;
    for (const std::string& name : names)
      ASSERT_TRUE(umockdev_testbed_attach_ioctl(bed_, name.c_str(), handler, &error))
          << name << ": " << (error ? error->message : "");
    g_object_unref(handler);
  }

  // The adapter ttyUSB<n> goes (udev's "remove"), and with it its by-id name.
  void Unplug(int n) {
    umockdev_testbed_remove_device(bed_, ForTty(kTtySysPath, n).c_str());
    unlink((root_ + kById).c_str());
  }

  UMockdevTestbed* bed_ = nullptr;
  std::string root_;
  bool byIdHandled_ = false;
};

TEST_F(MockedAdapter, TheWatcherHearsAnAddedTtyAndNotARemovedOne) {
  Added added;
  std::unique_ptr<serial::PortWatcher> watcher = serial::MakePortWatcher();
  ASSERT_TRUE(watcher->Start([&] { added(); }));
  sim::ServedModule module;
  ASSERT_TRUE(module.Open().ok());
  ASSERT_NO_FATAL_FAILURE(PlugIn(module, 0));
  ASSERT_TRUE(added.WaitFor(1)) << "no add event within " << kHangGuard.count() << " ms";
  // The events come in order: a remove counted as an addition would show
  // by the time the next add has come.
  Unplug(0);
  ASSERT_NO_FATAL_FAILURE(PlugIn(module, 1));
  ASSERT_TRUE(added.WaitFor(2));
  EXPECT_EQ(added.Count(), 2);
  watcher->Stop();
  ASSERT_NO_FATAL_FAILURE(PlugIn(module, 2));
  watcher.reset();
  EXPECT_EQ(added.Count(), 2) << "a call after Stop";
}

class Owner : public session::DriverOwner {
 public:
  session::TickPlan PlanTick() override { return {session::TickPlan::Kind::Poll, 1, {}}; }
  void ShowPoll(const session::PollResult& r) override { polls.push_back(r); }
  void ShowRefusedTick(session::Side, const std::string&) override {}
  void ShowLink(const session::LinkEvent& e) override { links.push_back(e); }
  std::vector<session::PollResult> polls;
  std::vector<session::LinkEvent> links;
};

// The adapter is unplugged and plugged in again as a new simulator, now
// ttyUSB1: udev's add brings it back at once, long before the retry period
// (here a minute), by its by-id name, and the next poll reads the module.
TEST_F(MockedAdapter, ALostAdapterIsOpenedAgainWhenUdevAddsIt) {
  auto first = std::make_unique<sim::ServedModule>();
  ASSERT_TRUE(first->Open().ok());
  sim::ModuleSetup setup;
  setup.tables.input = {11, 22, 33, 44};
  first->Start({setup, {}});
  ASSERT_NO_FATAL_FAILURE(PlugIn(*first, 0));

  session::DriverParts parts;
  parts.session.backend = serial::MakeLineBackend();
  parts.session.resolve = [](int) { return std::string("/dev/ttyUSB0"); };
  parts.session.stableName = [](int, const std::string&) { return kById; };
  parts.executor = std::make_unique<session::InlineExecutor>();
  parts.options.recovery = session::Recovery::Link;
  parts.options.retryEvery = std::chrono::minutes(1);
  session::EventLoop loop;
  Owner owner;
  session::Driver driver(std::move(parts), loop, owner);
  loop.Bind(driver);
  std::optional<session::OpenResult> opened;
  driver.ReadAiNext() = -1;
  driver.Open({1, ""}, session::RateOptions(2), [&](const session::OpenResult& r) { opened = r; });
  ASSERT_TRUE(opened && !opened->error) << (opened ? opened->error.Text() : "");
  EXPECT_EQ(opened->reopenAs, kById);
  driver.Tick();
  ASSERT_EQ(owner.polls.size(), 1u);
  ASSERT_TRUE(owner.polls[0].outcome.ok()) << session::OutcomeText(owner.polls[0].outcome);

  first.reset();  // the simulator ends: the line hangs up
  Unplug(0);
  driver.Tick();
  ASSERT_EQ(owner.polls.size(), 2u);
  ASSERT_TRUE(owner.polls[1].outcome.portLost) << session::OutcomeText(owner.polls[1].outcome);
  ASSERT_EQ(driver.State(), session::LinkState::Lost);

  sim::ServedModule second;
  ASSERT_TRUE(second.Open().ok());
  setup.tables.input = {55, 66, 77, 88};
  second.Start({setup, {}});
  const auto plugged = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(PlugIn(second, 1));  // back as ttyUSB1
  loop.Every(milliseconds{20}, [] {});         // wakes the loop to look at the bound
  loop.RunUntil([&] {
    return owner.polls.size() >= 3 || std::chrono::steady_clock::now() - plugged > kHangGuard;
  });
  ASSERT_EQ(driver.State(), session::LinkState::Open);
  ASSERT_EQ(owner.links.size(), 2u);
  EXPECT_EQ(owner.links[1].kind, session::LinkEvent::Kind::Back);
  EXPECT_EQ(owner.links[1].attempts, 2) << "the try at the loss, then the one at the add";
  ASSERT_EQ(owner.polls.size(), 3u);
  ASSERT_TRUE(owner.polls[2].outcome.ok()) << session::OutcomeText(owner.polls[2].outcome);
  EXPECT_EQ(owner.polls[2].values, (std::array<int32_t, 4>{55, 66, 77, 88}));
  driver.Close();
}

}  // namespace
