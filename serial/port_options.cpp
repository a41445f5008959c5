/*
 * Converts line settings and line options between text and values, and words them for people.
 * Option text goes through SplitAmpersands, then UnknownKeys, then ReadItems, which hands its
 * items to ApplyKey; the table kKeys drives the lookup, the list of known keys and the RS-485
 * dependency check. Settings text goes through SplitFour and then one check per field. The public
 * parsers fill a local value and assign the caller's object as their last step, so a refusal
 * leaves it as it was.
 */
#include "serial/port_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "text/quote.h"

namespace serial {
namespace {

// Text is judged here without knowing a device, so the error's device is left empty.
Error Refused(text::Words why) {
  return MakeError(ErrorKind::SettingsRefused, "", std::move(why));
}

// Takes either case; out keeps its value when the letter is unknown.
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
  // Reached only by a value outside the enumerators. Without a default in the switch, compilers
  // can warn when a parity is added and not handled.
  return 'N';
}

// Splits "a,b,c,d" into exactly four fields.
bool SplitFour(const std::string& text, std::array<std::string, 4>& f) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', pos);
    // The two sides are equal in just the bad cases: no comma after one of the first three fields,
    // or a comma after the fourth. "19200,N,8" fails at i = 2, "19200,N,8,2,1" at i = 3.
    if ((i < 3) == (comma == std::string::npos)) return false;
    f[i] = text.substr(pos, i < 3 ? comma - pos : std::string::npos);
    // On the last round comma is npos and this wraps to 0, but pos is not read again.
    pos = comma + 1;
  }
  return true;
}

// Takes decimal digits alone: a sign, a space or an empty string is refused. out may have been
// written even when the result is false, so callers pass a local variable.
bool ParseUnsigned(const std::string& s, uint32_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first non-digit and still reports success, so "2x" would read as 2
  // without the end check. A value above 4294967295 comes back as an error code.
  return ec == std::errc() && end == s.data() + s.size();
}

// ---- the line options' text ----

enum class Key {
  Rs485,
  RtsOnSend,
  RtsAfterSend,
  DelayBefore,
  DelayAfter,
  RxDuringTx,
  Echo,
  LowLatency
};

// A new option needs a Key, a row in kKeys, a case in ApplyKey and a line in PortOptionsText.
// Names in the table must be lower case, because typed keys are lowered before the comparison.
struct KeyRule {
  const char* name;
  Key key;
  bool number;  // key=MS; otherwise a flag without a value
  // Checked after the whole text is read, so "delay-before=2&rs485" is as good as the other order.
  bool needsRs485;
};

// In the order the text is written.
constexpr KeyRule kKeys[] = {
    {"rs485", Key::Rs485, false, false},
    {"rts-on-send", Key::RtsOnSend, false, true},
    {"rts-after-send", Key::RtsAfterSend, false, true},
    {"delay-before", Key::DelayBefore, true, true},
    {"delay-after", Key::DelayAfter, true, true},
    {"rx-during-tx", Key::RxDuringTx, false, true},
    {"echo", Key::Echo, false, false},
    {"low-latency", Key::LowLatency, false, false},
};

std::string KnownKeys() {
  std::string out;
  for (const KeyRule& k : kKeys) out += (out.empty() ? "" : ", ") + std::string(k.name);
  return out;
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
  // bytes; hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Expects a name already in lower case. The result points into the static table; it is null for an
// unknown key, the empty one included.
const KeyRule* FindKey(const std::string& name) {
  for (const KeyRule& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Keeps empty items so that ReadItems can refuse them: "echo&" gives "echo" and "", and an empty
// text gives one empty item.
std::vector<std::string> SplitAmpersands(const std::string& text) {
  std::vector<std::string> items;
  size_t pos = 0;
  for (;;) {
    const size_t amp = text.find('&', pos);
    items.push_back(text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos));
    if (amp == std::string::npos) return items;
    pos = amp + 1;
  }
}

std::string Quote(const std::string& s) {
  return text::QuoteShortened(s);
}

// One key and its value, set into `o`; empty when it was taken.
text::Words ApplyKey(const KeyRule& rule, const std::string& item, bool hasValue,
                     const std::string& value, PortOptions& o) {
  // "echo=" is refused here too: the '=' alone counts as a value.
  if (!rule.number && hasValue)
    return TOLVANE_WORDS("port options", "%1 takes no value").Arg(rule.name);
  uint32_t ms = 0;
  if (rule.number) {
    const std::string range = "0.." + std::to_string(kMaxRs485DelayMs) + " ms";
    if (!hasValue)
      return TOLVANE_WORDS("port options", "%1 needs a value (%1=MS, %2)")
          .Arg(rule.name)
          .Arg(range);
    // ParseUnsigned must run first, since it sets the ms compared after it. 100 passes and 101 is
    // refused; "delay-after=" also ends here, with an empty value.
    if (!ParseUnsigned(value, ms) || ms > kMaxRs485DelayMs)
      return TOLVANE_WORDS("port options", "%1: %2 takes %3")
          .Arg(Quote(item))
          .Arg(rule.name)
          .Arg(range);
  }
  switch (rule.key) {
    case Key::Rs485:
      o.rs485.enabled = true;
      break;
    case Key::RtsOnSend:
      // Both fields are set, because o may come in with the opposite choice already made.
      o.rs485.rtsOnSend = true;
      o.rs485.rtsAfterSend = false;
      break;
    case Key::RtsAfterSend:
      o.rs485.rtsOnSend = false;
      o.rs485.rtsAfterSend = true;
      break;
    case Key::DelayBefore:
      o.rs485.delayBeforeSendMs = ms;
      break;
    case Key::DelayAfter:
      o.rs485.delayAfterSendMs = ms;
      break;
    case Key::RxDuringTx:
      o.rs485.receiveDuringSend = true;
      break;
    case Key::Echo:
      o.echo = true;
      break;
    case Key::LowLatency:
      o.lowLatency = true;
      break;
  }
  return {};
}

// Every key of the text that is none of the table's, in the order they stand.
std::vector<std::string> UnknownKeys(const std::vector<std::string>& items) {
  std::vector<std::string> unknown;
  for (const std::string& item : items) {
    const std::string key = item.substr(0, item.find('='));
    // Empty items are left to ReadItems, which has its own message for them. "=5" is not empty, so
    // its empty key counts as unknown. The key is kept as typed, for the message.
    if (!item.empty() && !FindKey(Lower(key))) unknown.push_back(key);
  }
  return unknown;
}

// Every other fault, for a text whose keys are all known.
text::Words ReadItems(const std::vector<std::string>& items, PortOptions& o) {
  std::vector<Key> seen;
  for (const std::string& item : items) {
    // Must come before the lookup below: FindKey returns null for an empty name, and the result is
    // dereferenced.
    if (item.empty())
      return TOLVANE_WORDS("port options", "an empty option between two '&' (or at an end)");
    const size_t eq = item.find('=');
    // Not null, because ParsePortOptionsText calls this only after UnknownKeys found nothing.
    const KeyRule& rule = *FindKey(Lower(item.substr(0, eq)));
    // Compares the Key and not the text, so "echo&ECHO" is a duplicate as well.
    if (std::find(seen.begin(), seen.end(), rule.key) != seen.end())
      return TOLVANE_WORDS("port options", "%1 is given twice").Arg(rule.name);
    seen.push_back(rule.key);
    const bool hasValue = eq != std::string::npos;
    if (text::Words why = ApplyKey(rule, item, hasValue, hasValue ? item.substr(eq + 1) : "", o);
        !why.empty())
      return why;
  }
  // ApplyKey lets the later of the two keys win in o, so the conflict can be seen only in the list
  // of keys read.
  const bool both = std::find(seen.begin(), seen.end(), Key::RtsOnSend) != seen.end() &&
                    std::find(seen.begin(), seen.end(), Key::RtsAfterSend) != seen.end();
  if (both)
    return TOLVANE_WORDS(
        "port options",
        "rts-on-send and rts-after-send exclude each other: RTS is high in one of the two");
  // Looks at the merged value: when the caller's options already have RS-485 enabled,
  // "delay-before=2" alone is accepted.
  if (!o.rs485.enabled)
    for (const Key k : seen)
      for (const KeyRule& r : kKeys)
        if (r.key == k && r.needsRs485)
          return TOLVANE_WORDS("port options", "%1 is an RS-485 setting: give rs485 as well")
              .Arg(r.name);
  return {};
}

std::string Ms(uint32_t ms) {
  return std::to_string(ms) + " ms";
}

text::Words ParityWords(Parity p) {
  switch (p) {
    case Parity::Even:
      return TOLVANE_WORDS("port options", "even parity");
    case Parity::Odd:
      return TOLVANE_WORDS("port options", "odd parity");
    case Parity::Mark:
      return TOLVANE_WORDS("port options", "mark parity");
    case Parity::Space:
      return TOLVANE_WORDS("port options", "space parity");
    case Parity::None:
      break;
  }
  return TOLVANE_WORDS("port options", "no parity");
}

}  // namespace

// The unknown keys first, all of them: a text with a typo is told every
// typo at once, not one per try.
Error ParsePortOptionsText(const std::string& text, PortOptions& out) {
  // Without this, the single empty item from SplitAmpersands would be refused as an empty option.
  if (text.empty()) return {};
  const std::vector<std::string> items = SplitAmpersands(text);
  const std::vector<std::string> unknown = UnknownKeys(items);
  if (!unknown.empty()) {
    // A message stays one line: a text of nothing but unknown keys names a
    // few, each shortened.
    constexpr size_t kNamed = 3;
    constexpr size_t kKeyChars = 24;
    std::string names;
    // With five unknown keys the message names the first three and adds "and 2 more".
    for (size_t k = 0; k < std::min(unknown.size(), kNamed); ++k)
      names += (names.empty() ? "" : ", ") + text::QuoteShortened(unknown[k], kKeyChars);
    text::Words named = names;
    if (unknown.size() > kNamed)
      named = TOLVANE_WORDS("port options", "%1 and %2 more")
                  .Arg(names)
                  .Arg(std::to_string(unknown.size() - kNamed));
    return Refused((unknown.size() == 1
                        ? TOLVANE_WORDS("port options", "unknown port option %1 (known: %2)")
                        : TOLVANE_WORDS("port options", "unknown port options %1 (known: %2)"))
                       .Arg(std::move(named))
                       .Arg(KnownKeys()));
  }
  // ReadItems changes its target item by item and may fail halfway, so it works on a copy that
  // replaces out only on success.
  PortOptions o = out;
  if (text::Words why = ReadItems(items, o); !why.empty()) return Refused(std::move(why));
  out = o;
  return {};
}

std::string PortOptionsText(const PortOptions& o) {
  std::vector<std::string> items;
  const Rs485Settings& r = o.rs485;
  // The RS-485 details are dropped when the mode is off, since ReadItems would refuse those keys
  // without rs485.
  if (r.enabled) {
    items.push_back("rs485");
    if (r.rtsAfterSend && r.rtsOnSend) items.push_back("rts-on-send");
    if (r.rtsAfterSend) items.push_back("rts-after-send");
    // A zero delay is not written: RS-485 with 2 ms before, 0 ms after and echo on, RTS high while
    // sending, gives "rs485&delay-before=2&echo".
    if (r.delayBeforeSendMs != 0)
      items.push_back("delay-before=" + std::to_string(r.delayBeforeSendMs));
    if (r.delayAfterSendMs != 0)
      items.push_back("delay-after=" + std::to_string(r.delayAfterSendMs));
    if (r.receiveDuringSend) items.push_back("rx-during-tx");
  }
  if (o.echo) items.push_back("echo");
  if (o.lowLatency) items.push_back("low-latency");
  std::string text;
  for (const std::string& i : items) text += (text.empty() ? "" : "&") + i;
  return text;
}

bool SameLineOptions(const PortOptions& a, const PortOptions& b) {
  return a.rs485 == b.rs485 && a.echo == b.echo && a.lowLatency == b.lowLatency;
}

TypedPortParts SplitTypedPort(const std::string& text) {
  // The first '?' splits; a later one stays in the options, where it becomes part of a key or
  // value and is refused.
  const size_t q = text.find('?');
  if (q == std::string::npos) return {text, "", false};
  return {text.substr(0, q), text.substr(q + 1), true};
}

text::Words Rs485Words(const Rs485Settings& s) {
  if (!s.enabled) return TOLVANE_WORDS("port options", "RS-485 off");
  text::Words rts;
  // The branches depend on their order: the third needs to test only rtsOnSend, because the first
  // two have taken the cases where just one flag is set.
  if (s.rtsOnSend && !s.rtsAfterSend)
    rts = TOLVANE_WORDS("port options", "RTS high while sending");
  else if (s.rtsAfterSend && !s.rtsOnSend)
    rts = TOLVANE_WORDS("port options", "RTS high after sending");
  else if (s.rtsOnSend)
    rts = TOLVANE_WORDS("port options", "RTS high while and after sending");
  else
    rts = TOLVANE_WORDS("port options", "RTS low while and after sending");
  return (s.receiveDuringSend
              ? TOLVANE_WORDS("port options",
                              "RS-485 (%1, %2 before, %3 after, receiver on while sending)")
              : TOLVANE_WORDS("port options",
                              "RS-485 (%1, %2 before, %3 after, receiver off while sending)"))
      .Arg(std::move(rts))
      .Arg(Ms(s.delayBeforeSendMs))
      .Arg(Ms(s.delayAfterSendMs));
}

std::string Rs485Text(const Rs485Settings& s) {
  return text::English(Rs485Words(s));
}

bool RateClose(uint32_t wanted, uint32_t actual) {
  // Widened to signed 64 bits, because an unsigned difference would wrap when actual is above
  // wanted.
  const int64_t diff = static_cast<int64_t>(wanted) - static_cast<int64_t>(actual);
  // Multiplying by 50 tests for 2% without rounding. For 19200 a difference of 384 gives 19200 and
  // passes, 385 gives 19250 and fails.
  return std::llabs(diff) * 50 <= static_cast<int64_t>(wanted);
}

text::Words DescribeLineWords(const LineSettings& s) {
  return (s.stopBits == 1
              ? TOLVANE_WORDS("port options", "%1 baud, %2 data bits, %3, %4 stop bit")
              : TOLVANE_WORDS("port options", "%1 baud, %2 data bits, %3, %4 stop bits"))
      .Arg(std::to_string(s.baud))
      .Arg(std::to_string(s.dataBits))
      .Arg(ParityWords(s.parity))
      .Arg(std::to_string(s.stopBits));
}

std::string DescribeLine(const LineSettings& s) {
  return text::English(DescribeLineWords(s));
}

text::Words LineNotTakenWords(const LineSettings& wanted) {
  return TOLVANE_WORDS("port options", "the device does not take %1")
      .Arg(DescribeLineWords(wanted));
}

text::Words RateNotKeptWords(uint32_t wanted, uint32_t actual) {
  return TOLVANE_WORDS("port options", "the device runs %1 baud as %2")
      .Arg(std::to_string(wanted))
      .Arg(std::to_string(actual));
}

PortOptions ModuleLine(uint32_t baud) {
  PortOptions o;
  // Filled by position, so this depends on the field order of LineSettings: baud, parity, data
  // bits, stop bits. The line options keep their defaults.
  o.line = {baud, Parity::None, 8, 2};
  return o;
}

Error ParseRate(const std::string& text, uint32_t& baud) {
  uint32_t rate = 0;
  // Zero parses as a number but is refused as a rate; so is a number too large for 32 bits.
  if (!ParseUnsigned(text, rate) || rate == 0)
    return Refused(TOLVANE_WORDS("port options", "\"%1\" is not a baud rate").Arg(text));
  baud = rate;
  return {};
}

Error ModuleLineFromRateText(const std::string& text, PortOptions& out) {
  uint32_t baud = 0;
  if (Error e = ParseRate(text, baud)) return e;
  // Replaces the whole value, line options included. A caller that also has option text must parse
  // it after this call, or its options are lost.
  out = ModuleLine(baud);
  return {};
}

// Writes the form ParseSettings reads, with the parity as a capital letter.
std::string SettingsText(const LineSettings& line) {
  return std::to_string(line.baud) + "," + ParityLetter(line.parity) + "," +
         std::to_string(line.dataBits) + "," + std::to_string(line.stopBits);
}

Error ParseSettings(const std::string& text, LineSettings& out) {
  std::array<std::string, 4> f;
  if (!SplitFour(text, f))
    return Refused(
        TOLVANE_WORDS("port options", "settings \"%1\" are not baud,parity,data,stop").Arg(text));
  LineSettings s;
  uint32_t data = 0;
  uint32_t stop = 0;
  // Fields are checked from left to right, so the message is about the first bad one.
  if (Error e = ParseRate(f[0], s.baud)) return e;
  // The size check guards the index and also refuses a space before the letter, as in "19200,
  // N,8,2".
  if (f[1].size() != 1 || !ParseParity(f[1][0], s.parity))
    return Refused(
        TOLVANE_WORDS("port options", "\"%1\" is not a parity (N, E, O, M, S)").Arg(f[1]));
  if (!ParseUnsigned(f[2], data) || data < 5 || data > 8)
    return Refused(
        TOLVANE_WORDS("port options", "\"%1\" data bits: 5 to 8 are possible").Arg(f[2]));
  if (!ParseUnsigned(f[3], stop) || (stop != 1 && stop != 2))
    return Refused(
        TOLVANE_WORDS("port options", "\"%1\" stop bits: 1 or 2 are possible").Arg(f[3]));
  s.dataBits = static_cast<int>(data);
  s.stopBits = static_cast<int>(stop);
  out = s;
  return {};
}

}  // namespace serial
