// A system call interrupted by a signal is simply made again: no caller of
// the serial layer wants to see EINTR.
#pragma once

#include <cerrno>

namespace serial {

template <class Call>
auto RetryEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace serial
