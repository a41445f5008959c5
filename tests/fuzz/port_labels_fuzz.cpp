// Arbitrary bytes as the names a USB device gives itself, read from udev's
// encoded properties or from sysfs, and the label built from them.
//
// What must hold for every input, besides running without a sanitizer report:
// - the label is well-formed UTF-8 with no control character (C0, DEL, C1),
//   whatever the device said, so that printing it moves no terminal;
// - escaping keeps a text that needs none as it is, and never shortens one;
// - decoding udev's \xNN escapes never lengthens a text, leaves one without a
//   backslash as it is (but for the blanks around it), and a plain value has
//   its underscores read as blanks.
//
// Input: a flags byte (bit 0: read as a plain value), then the vendor, model
// and serial number, split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "prints_safely.h"
#include "serial/discovery_facts.h"
#include "split_arguments.h"
#include "text/printable.h"
#include "text/quote.h"

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

void CheckDecoding(const std::string& raw, bool plain) {
  const std::string decoded = serial::DecodeUdevText(raw, plain);
  FUZZ_CHECK(decoded.size() <= raw.size());
  if (plain) FUZZ_CHECK(decoded.find('_') == std::string::npos);
  if (!plain && raw.find('\\') == std::string::npos) FUZZ_CHECK(decoded == Trim(raw));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool plain = data[0] & 1;
  const auto parts = fuzz::SplitArguments(data + 1, size - 1);
  serial::TtyFacts facts;
  facts.vendorId = "0403";
  facts.modelId = "6001";
  std::string* fields[] = {&facts.vendor, &facts.model, &facts.serial};
  for (size_t i = 0; i < parts.size() && i < 3; ++i) {
    CheckDecoding(parts[i], plain);
    *fields[i] = serial::DecodeUdevText(parts[i], plain);
  }

  const std::string label = serial::AdapterLabel(facts);
  FUZZ_CHECK(PrintsSafely(label));
  FUZZ_CHECK(!label.empty());
  for (const std::string& part : parts) {
    const std::string escaped = text::EscapeControls(part);
    FUZZ_CHECK(PrintsSafely(escaped) && escaped.size() >= part.size());
    if (PrintsSafely(part)) FUZZ_CHECK(escaped == part);
  }
  return 0;
}
