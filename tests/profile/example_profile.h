// A profile that names every key, shared by the tests of reading and saving.
#pragma once

namespace profile {

inline const char* const kExample = R"({
  "port": "com2",
  "baud": 9600,
  "address": 7.0,
  "options": "RS485&delay-before=2&echo",
  "ao_in_units": true,
  "AI-1": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA", "decimals": 2},
  "AI-4": {"raw": [4095, 0], "eu": [-50, 150.5], "unit": "°C"},
  "AO-1": {"raw": [0, 10000], "eu": [0, 10], "unit": "V", "decimals": 3}
})";

}  // namespace profile
