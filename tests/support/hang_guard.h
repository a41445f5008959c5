// How long a test waits for what should come at once before it calls the
// wait hung. Far above anything a test expects, even on a loaded machine or
// under a sanitizer, so that a fault shows as a failure rather than a hang;
// it never decides a result that a correct program could miss.
#pragma once

#include <chrono>

namespace test_support {

inline constexpr std::chrono::milliseconds kHangGuard{5000};

}  // namespace test_support
