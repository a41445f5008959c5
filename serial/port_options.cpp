#include "serial/port_options.h"

#include <array>
#include <charconv>

namespace serial {
namespace {

Error Refused(const std::string& why) {
  return MakeError(ErrorKind::SettingsRefused, "", why);
}

bool ParseParity(char c, Parity& out) {
  switch (c) {
    case 'N':
    case 'n':
      out = Parity::None;
      return true;
    case 'E':
    case 'e':
      out = Parity::Even;
      return true;
    case 'O':
    case 'o':
      out = Parity::Odd;
      return true;
    case 'M':
    case 'm':
      out = Parity::Mark;
      return true;
    case 'S':
    case 's':
      out = Parity::Space;
      return true;
    default:
      return false;
  }
}

char ParityLetter(Parity parity) {
  switch (parity) {
    case Parity::None:
      return 'N';
    case Parity::Even:
      return 'E';
    case Parity::Odd:
      return 'O';
    case Parity::Mark:
      return 'M';
    case Parity::Space:
      return 'S';
  }
  return 'N';
}

// Splits "a,b,c,d" into exactly four fields.
bool SplitFour(const std::string& text, std::array<std::string, 4>& f) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', pos);
    if ((i < 3) == (comma == std::string::npos)) return false;
    f[i] = text.substr(pos, i < 3 ? comma - pos : std::string::npos);
    pos = comma + 1;
  }
  return true;
}

bool ParseUnsigned(const std::string& s, uint32_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

PortOptions ModuleLine(uint32_t baud) {
  PortOptions o;
  o.line = {baud, Parity::None, 8, 2};
  return o;
}

Error ParseRate(const std::string& text, uint32_t& baud) {
  uint32_t rate = 0;
  if (!ParseUnsigned(text, rate) || rate == 0)
    return Refused("\"" + text + "\" is not a baud rate");
  baud = rate;
  return {};
}

Error ModuleLineFromRateText(const std::string& text, PortOptions& out) {
  uint32_t baud = 0;
  if (Error e = ParseRate(text, baud)) return e;
  out = ModuleLine(baud);
  return {};
}

std::string SettingsText(const LineSettings& line) {
  return std::to_string(line.baud) + "," + ParityLetter(line.parity) + "," +
         std::to_string(line.dataBits) + "," + std::to_string(line.stopBits);
}

Error ParseSettings(const std::string& text, LineSettings& out) {
  std::array<std::string, 4> f;
  if (!SplitFour(text, f))
    return Refused("settings \"" + text + "\" are not baud,parity,data,stop");
  LineSettings s;
  uint32_t data = 0;
  uint32_t stop = 0;
  if (Error e = ParseRate(f[0], s.baud)) return e;
  if (f[1].size() != 1 || !ParseParity(f[1][0], s.parity))
    return Refused("\"" + f[1] + "\" is not a parity (N, E, O, M, S)");
  if (!ParseUnsigned(f[2], data) || data < 5 || data > 8)
    return Refused("\"" + f[2] + "\" data bits: 5 to 8 are possible");
  if (!ParseUnsigned(f[3], stop) || (stop != 1 && stop != 2))
    return Refused("\"" + f[3] + "\" stop bits: 1 or 2 are possible");
  s.dataBits = static_cast<int>(data);
  s.stopBits = static_cast<int>(stop);
  out = s;
  return {};
}

}  // namespace serial
