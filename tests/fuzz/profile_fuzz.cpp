// Arbitrary bytes as a profile's file.
//
// What must hold for every input, besides running without a sanitizer report
// or an exception escaping (nlohmann-json throws for a malformed file and
// for a number too large):
// - a file is either taken or refused with one printable line that starts
//   with the file's name;
// - a profile taken is one both the window and kelmctl can use: its port is
//   one they would take when typed, its maps can be computed both ways;
// - written out again it reads back as the same profile.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "profile/profile.h"
#include "serial/discovery.h"

namespace {

bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const profile::Loaded l = profile::ParseProfile(text, "fuzz.json");
  FUZZ_CHECK(l.profile.has_value() == l.error.empty());
  if (!l.profile) {
    FUZZ_CHECK(l.error.rfind("fuzz.json: ", 0) == 0);
    FUZZ_CHECK(Printable(l.error));
    return 0;
  }
  const profile::Profile& p = *l.profile;
  if (p.port) FUZZ_CHECK(serial::CheckPortText(*p.port, "").ok());
  // The options taken are what the port control would take at the open.
  if (p.port)
    FUZZ_CHECK(serial::CheckPortOptionsFor(serial::SplitTypedPort(*p.port).device,
                                           serial::PortOptionsText(p.options))
                   .ok());
  if (p.address) FUZZ_CHECK(*p.address >= 1);
  for (const auto& map : p.maps) {
    if (!map) continue;
    FUZZ_CHECK(text::RawProblem(*map).empty() && text::EuProblem(*map).empty());
    FUZZ_CHECK(text::DecimalsProblem(map->decimals).empty());
    FUZZ_CHECK(std::isfinite(text::ToUnits(*map, map->raw[0])));
    FUZZ_CHECK(std::isfinite(text::ToRaw(*map, map->eu[1])));
    FUZZ_CHECK(!text::UnitsText(*map, 2048).empty());
    const text::Reading<int32_t> raw = text::RawFromUnits(*map, map->eu[0]);
    if (raw) FUZZ_CHECK(*raw.value >= -32768 && *raw.value <= 65535);
  }
  const profile::Loaded again = profile::ParseProfile(profile::ProfileText(p), "again.json");
  FUZZ_CHECK(again.profile.has_value());
  FUZZ_CHECK(*again.profile == p);
  return 0;
}
