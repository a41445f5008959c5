// gtest's main, plus --soak-polls=N for a longer soak than the one ctest runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "soak_options.h"

namespace soak {
namespace {

int pollsPerLane = 1000;

}  // namespace

int PollsPerLane() {
  return pollsPerLane;
}

}  // namespace soak

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kPolls = "--soak-polls=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with(kPolls)) soak::pollsPerLane = std::atoi(arg.substr(kPolls.size()).data());
  }
  return RUN_ALL_TESTS();
}
