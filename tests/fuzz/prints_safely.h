// The fuzz targets' own check that a text prints safely, written apart from
// the product's escaping so that it checks that escaping rather than repeat it.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/quote.h"

// Every character whole, none of them a control (C0, DEL, C1).
inline bool PrintsSafely(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const size_t end = text::CharEnd(s, pos);
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (end - pos == 1 && (lead < 0x20 || lead >= 0x7F)) return false;
    if (end - pos == 2 && lead == 0xC2 && static_cast<unsigned char>(s[pos + 1]) < 0xA0)
      return false;
    pos = end;
  }
  return true;
}
