// Summaries of repeated measurements and the clocks they are taken with.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct Summary {
  double median = 0;
  double p95 = 0;
  double min = 0;
  double max = 0;
  size_t n = 0;
};

// Nearest-rank percentiles over a copy of `values`; all zero when empty.
Summary Summarize(std::vector<double> values);

// CPU time the calling thread has used (CLOCK_THREAD_CPUTIME_ID).
std::chrono::nanoseconds ThreadCpuTime();

double Milliseconds(std::chrono::nanoseconds d);

// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);
// How far `measured` lies from `target`, in percent of the target, with its sign.
std::string DeviationPercent(double measured, double target);

}  // namespace bench
