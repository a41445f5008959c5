// What a test needs to know of the system it runs on, for the few tests whose
// behaviour is the system's own (removing an open file, CPU time).
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// The processor time this process has used. std::clock() is that on POSIX;
// on Windows it counts wall time.
inline std::chrono::duration<double> ProcessCpuTime() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::duration<double>((ticks(kernel) + ticks(user)) * 100e-9);
#else
  return std::chrono::duration<double>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
#endif
}

// A folder of the test's own under the system's temporary folder, removed
// with everything in it at the end of its scope.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tolvane-test") {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      const auto candidate = base / (prefix + "-" + std::to_string(random() % 1'000'000'000));
      std::error_code err;
      if (std::filesystem::create_directory(candidate, err)) path_ = candidate;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support

// In a test: skips it on Windows, saying why there (the behaviour is another
// system's, or a Windows test checks Windows' own).
#define TOLVANE_SKIP_ON_WINDOWS(why) \
  if (test_support::kOnWindows) GTEST_SKIP() << (why)
