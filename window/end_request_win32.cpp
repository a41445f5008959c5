/*
 * Reports success at once; `end` is dropped without being called.
 */
#include "window/end_request.h"

namespace window {

bool EndOnRequest(QObject*, std::function<void()>, std::string&) {
  return true;
}

}  // namespace window
