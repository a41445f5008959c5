/*
 * Reduces repeated measurements to ranked figures, reads the calling thread's CPU clock and turns
 * numbers into text for the reports. Summarize() sorts its own copy, which NearestRank() depends
 * on.
 */
#include "bench/stats.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

std::chrono::nanoseconds ClockTime(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The smallest value with at least `share` of all values at or below it.
double NearestRank(const std::vector<double>& sorted, double share) {
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  // Ranks count from 1: ten values at 0.95 give ceil(9.5) = 10, the largest, and at 0.5 the fifth.
  // There must be at least one value, which the empty check in Summarize() ensures.
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Summary Summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.n = values.size();
  s.median = NearestRank(values, 0.5);
  s.p95 = NearestRank(values, 0.95);
  s.min = values.front();
  s.max = values.back();
  return s;
}

std::chrono::nanoseconds ThreadCpuTime() {
  return ClockTime(CLOCK_THREAD_CPUTIME_ID);
}

double Milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string DeviationPercent(double measured, double target) {
  if (target == 0) return "n/a";
  const double pct = 100.0 * (measured - target) / target;
  // Just the plus is added here, since snprintf writes the minus itself: 202 against 200 gives
  // "+1.0 %".
  return (pct >= 0 ? "+" : "") + Fixed(pct, 1) + " %";
}

}  // namespace bench
