// Writes the hand-made seeds of six fuzz targets, each named for the case
// it starts the fuzzer from. The kept corpus is these plus what the fuzzer
// found worth keeping. Usage: fuzz_write_seeds tests/fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modbus/crc.h"
#include "tests/support/example_frames.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using modbus::ClosedFrame;

// The op numbers and flags of master_replies_fuzz.cpp.
enum Op : uint8_t { kInput, kHolding, kWriteRegisters, kDiscrete, kWriteCoils };
// Each value is a single bit, so a call can carry several at once. Record acts only on kStale and
// kLate, which add a field to the record; the others just travel in the flags byte. Bits 0x40 and
// 0x80 have no name here, yet the two kDelayed seeds set them too.
enum Flag : uint8_t {
  kStale = 1,
  kLate = 2,
  kDelayed = 4,
  kLost = 8,
  kNoFactor = 16,
  kClear = 32,
};

// The seeds fill this by position, so the order of the fields must stay. The defaults let a call
// stop after its reply; one that needs only late bytes still has to write {} for stale.
struct Call {
  uint8_t op;
  uint8_t flags;
  uint16_t count;
  uint16_t index;
  Bytes reply;
  Bytes stale = {};
  Bytes late = {};
  Bytes sent = {};  // a write's image entries: 4 bytes a register, 8 coils a byte
};

// High byte first: 1020 is 0x03FC and goes out as 03 FC.
void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Eleven fixed bytes, then the parts of varying length. discrete_example gives 03 20 01, 00 00, 00
// 0A, 00 00, 00 07 and the seven reply bytes, 18 in all. Nothing but the flags and the op marks
// the optional parts, so their order here is part of the format.
Bytes Record(const Call& c) {
  Bytes out{c.op, c.flags, 1};
  Put16(out, 0);  // start
  Put16(out, c.count);
  Put16(out, c.index);
  // The reply's length takes two bytes, the later parts' lengths one each. An empty reply is a
  // length of 0 with nothing after it.
  Put16(out, static_cast<uint16_t>(c.reply.size()));
  out.insert(out.end(), c.reply.begin(), c.reply.end());
  // The flag decides, not the content: stale bytes given without kStale are dropped. The length is
  // a single byte, so the part must stay within 255 bytes.
  if (c.flags & kStale) {
    out.push_back(static_cast<uint8_t>(c.stale.size()));
    out.insert(out.end(), c.stale.begin(), c.stale.end());
  }
  if (c.flags & kLate) {
    out.push_back(static_cast<uint8_t>(c.late.size()));
    out.insert(out.end(), c.late.begin(), c.late.end());
  }
  // Here the op decides, so a write always has this length byte, even when it names no values: the
  // write in window_polls ends in a 0.
  if (c.op == kWriteRegisters || c.op == kWriteCoils) {
    out.push_back(static_cast<uint8_t>(c.sent.size()));
    out.insert(out.end(), c.sent.begin(), c.sent.end());
  }
  return out;
}

// The records stand end to end with no count or separator. Each one's own lengths tell where the
// next begins, so one wrong length would shift everything behind it.
Bytes Records(const std::vector<Call>& calls) {
  Bytes out;
  for (const Call& c : calls) {
    const Bytes r = Record(c);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

using test_support::kInputsReply;
// 0x0A data bytes are five registers: 11, 22, 33, 44 and 55. Index 4 is the low byte of the first,
// which window_polls replaces.
const Bytes kHoldingReply =
    ClosedFrame({0x01, 0x03, 0x0A, 0x00, 0x0B, 0x00, 0x16, 0x00, 0x21, 0x00, 0x2C, 0x00, 0x37});
using test_support::kWriteRegistersReply;
// Ten inputs in two bytes, lowest bit first: 05 sets inputs 0 and 2, 03 sets 8 and 9. The last two
// bytes are the checksum written out, so a change to the others needs a new one.
const Bytes kDiscreteReply = {0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9};
// The echo of a coil write holds only the start, 0, and the count, 0x000A = 10, never the coils'
// values.
const Bytes kWriteCoilsReply = {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0xD5, 0xCC};
// 0x84 is function 4 with the top bit set, so this answers an input read; 2 is the exception code.
const Bytes kException = {0x01, 0x84, 0x02, 0xC2, 0xC1};

using test_support::WithByte;

// Takes its own copy, so the shared reply stays as it is. The bytes land behind the checksum,
// leaving a good frame with a tail.
Bytes Plus(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// The name becomes part of a file name, so it must be unique within its target: a second seed of
// the same name would overwrite the first.
struct Seed {
  const char* name;
  Bytes bytes;
};

// Most seeds change one thing about a good exchange. Some sit at an edge: count 4 from index 254
// reaches 257, and count 5 from 1020 reaches 1024. write_echo_differs has a good checksum but
// echoes start 1, where Record always asks for start 0.
std::vector<Seed> MasterSeeds() {
  return {
      {"input_example", Records({{kInput, kClear, 4, 0, kInputsReply}})},
      {"holding_example", Records({{kHolding, kClear, 5, 0, kHoldingReply}})},
      {"write_registers_example",
       Records({{kWriteRegisters,
                 kClear,
                 4,
                 0,
                 kWriteRegistersReply,
                 {},
                 {},
                 {0, 0, 0, 100, 0, 0, 0x03, 0xE8, 0, 0, 0x27, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}}})},
      {"write_unsendable_value",
       Records(
           {{kWriteRegisters, kClear, 1, 0, kWriteRegistersReply, {}, {}, {0, 1, 0x11, 0x70}}})},
      {"discrete_example", Records({{kDiscrete, kClear, 10, 0, kDiscreteReply}})},
      {"write_coils_example",
       Records({{kWriteCoils, kClear, 10, 0, kWriteCoilsReply, {}, {}, {0x05, 0x03}}})},
      {"exception_to_read_of_four", Records({{kInput, kClear, 4, 0, kException}})},
      {"exception_to_read_of_zero", Records({{kInput, kClear, 0, 0, kException}})},
      {"read_of_zero", Records({{kInput, kClear, 0, 0, ClosedFrame({0x01, 0x04, 0x00})}})},
      {"one_byte_more", Records({{kInput, kClear, 4, 0, Plus(kInputsReply, {0x55})}})},
      {"wrong_address", Records({{kInput, kClear, 4, 0, WithByte(kInputsReply, 0, 2)}})},
      {"other_address_good_checksum",
       Records({{kDiscrete, kClear, 10, 0, ClosedFrame({0x02, 0x02, 0x02, 0x05, 0x03})}})},
      {"other_function_good_checksum",
       Records(
           {{kHolding, kClear, 2, 0, ClosedFrame({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02})}})},
      {"checksum_low", Records({{kInput, kClear, 4, 0, WithByte(kInputsReply, 11, 0xD5)}})},
      {"checksum_high", Records({{kInput, kClear, 4, 0, WithByte(kInputsReply, 12, 0xC8)}})},
      {"cut_at_index_255", Records({{kInput, kClear, 4, 254, kInputsReply}})},
      {"discrete_at_1020",
       Records({{kDiscrete, kClear, 5, 1020, ClosedFrame({0x01, 0x02, 0x01, 0x15})}})},
      {"write_echo_differs",
       Records({{kWriteRegisters, kClear, 4, 0, ClosedFrame({1, 0x10, 0, 1, 0, 4})}})},
      {"stale_before_good", Records({{kInput, kClear | kStale, 4, 0, kInputsReply, kException}})},
      {"late_then_next", Records({{kHolding, kClear | kLate, 5, 0, {}, {}, kHoldingReply},
                                  {kInput, kClear, 4, 0, kInputsReply}})},
      {"delayed_reply", Records({{kInput, kClear | kDelayed | 0xC0, 4, 0, kInputsReply}})},
      {"device_lost_then_good", Records({{kInput, kClear | kLost, 4, 0, kInputsReply},
                                         {kInput, kClear, 4, 0, kInputsReply}})},
      {"no_timing_factor", Records({{kHolding, kClear | kNoFactor, 5, 0, kHoldingReply}})},
      {"window_polls", Records({{kHolding, kClear, 5, 0, kHoldingReply},
                                {kInput, kClear, 4, 0, kInputsReply},
                                {kHolding, kClear, 5, 0, WithByte(kHoldingReply, 4, 0x99)},
                                {kInput, kClear, 4, 0, {}},
                                {kWriteRegisters, kClear, 4, 0, kWriteRegistersReply},
                                {kHolding, 0, 5, 0, kHoldingReply}})},
      {"write_beyond_image", Records({{kWriteRegisters, kClear, 4, 255, kWriteRegistersReply}})},
      // An exception ends the wait at its five bytes, also when it comes late.
      {"exception_to_a_write",
       Records({{kWriteRegisters, kClear, 4, 0, ClosedFrame({0x01, 0x90, 0x02})}})},
      {"exception_delayed", Records({{kInput, kClear | kDelayed | 0x40, 4, 0, kException}})},
  };
}

// Texts an operator might type into a numeric box, the edges of each rule among them.
const char* const kTexts[] = {
    "0", "1", "255", "256", "-0.5", "0.5", "1.5", "2.5", "254.5", "255.5", "&HFF", "&HFFFF",
    "&H10000", "&O177777", "&HFFFFFFFF", "&H1FFFFFFFF", "1e3", "1D3", "1e", "1e+", " 1 2 3 ",
    "-&H10", "2147483647.5", "2147483648", "1e400", "-1e-400", ".5", "5.", "abc", "+7", "\t-3\n",
    "65535", "-32768", "-2147483648.5", "12345678901234567890123",
    // What the strict reading must refuse or take.
    "0x10", "inf", "NaN", "+-1",
    "\xC3\xA9",      // é
    "\xEF\xBC\x95",  // fullwidth 5
    "12abc", "1 2", "1,5", "1.0", "&H0A", "-0", "65535.5", "-32768.5", " \t\n",
    "\xE5\xAE\x61\x62\x63",  // a cut UTF-8 sequence, then "abc"
};

// frame_decode: flags (bit 0: a reply), the request's length and bytes, the frame.
Bytes Framed(bool reply, const Bytes& request, const Bytes& frame) {
  // Only the request has a length, in one byte; the frame is whatever remains, so it must come
  // last. set_address becomes 00 00 and its five bytes.
  Bytes out{static_cast<uint8_t>(reply), static_cast<uint8_t>(request.size())};
  out.insert(out.end(), request.begin(), request.end());
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<Seed> DecodeSeeds() {
  using test_support::kInputsReply;
  using test_support::kReadInputsRequest;
  // Four registers in 8 data bytes: 10, FFFF, 0 and 0x1234. It serves both as a frame to decode
  // and as the request its echo answers.
  const Bytes writeRegisters = ClosedFrame(
      {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x00, 0x12, 0x34});
  // Ten bits need two bytes in the reply, which is why bits_reply carries A5 03.
  const Bytes readBits = ClosedFrame({0x01, 0x02, 0x00, 0x00, 0x00, 0x0A});
  const Bytes query = {0xFF, 0x22, 0xC0, 0x59, 0x00};
  // In read_reply_count_overruns the frame announces 10 data bytes and carries two. Its checksum
  // is good, so only the count gives it away.
  return {
      {"read_request", Framed(false, {}, kReadInputsRequest)},
      {"read_reply", Framed(true, kReadInputsRequest, kInputsReply)},
      {"read_reply_count_overruns",
       Framed(true, kReadInputsRequest, ClosedFrame({1, 4, 10, 0, 1}))},
      {"write_registers_request", Framed(false, {}, writeRegisters)},
      {"write_registers_echo",
       Framed(true, writeRegisters, ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04}))},
      {"exception_reply", Framed(true, kReadInputsRequest, ClosedFrame({0x01, 0x84, 0x02}))},
      {"bits_reply", Framed(true, readBits, ClosedFrame({0x01, 0x02, 0x02, 0xA5, 0x03}))},
      {"set_address", Framed(false, {}, ClosedFrame({0xFF, 0x1F, 0x07}))},
      {"query_address", Framed(false, {}, query)},
      {"query_answer", Framed(true, query, ClosedFrame({0xFF, 0x22, 0x07}))},
      {"silence", Framed(true, kReadInputsRequest, {})},
      {"one_byte", Framed(true, kReadInputsRequest, {0x01})},
  };
}

// config_answers: per rate, a length byte and what comes back.
Bytes Answers(const std::vector<Bytes>& byRate) {
  // The place in the list stands for the rate, so a silent rate still needs its 0 byte. Rates
  // after the last answer may be left out: answer_at_38400 is just 05 and five bytes.
  Bytes out;
  for (const Bytes& answer : byRate) {
    out.push_back(static_cast<uint8_t>(answer.size()));
    out.insert(out.end(), answer.begin(), answer.end());
  }
  return out;
}

std::vector<Seed> ScanSeeds() {
  const Bytes answer = ClosedFrame({0xFF, 0x22, 0x07});
  Bytes withStray = answer;
  // Two bytes behind a whole answer make seven, with the checksum no longer at the end.
  withStray.insert(withStray.end(), {0xAA, 0xBB});
  Bytes wrongCrc = answer;
  // Flips one bit in the last checksum byte; the address, 7, stays readable.
  wrongCrc[4] ^= 0x01;
  // The answer is five bytes long, so four_and_six_bytes_first tries the lengths on either side.
  // other_address_closed has good checksums and differs only in its first or second byte.
  return {
      {"no_answer", Answers({{}, {}, {}, {}, {}, {}})},
      {"answer_at_38400", Answers({answer})},
      {"answer_at_9600", Answers({{}, {}, {}, {}, answer, {}})},
      {"four_and_six_bytes_first",
       Answers({{0xFF, 0x22, 0x07, 0x00}, {0xFF, 0x22, 0x07, 0x00, 0x00, 0x00}, answer})},
      {"noise_then_answer_at_4800", Answers({{0x00}, {0xFF}, {}, {1, 2, 3}, {}, answer})},
      {"zero_led_then_answer", Answers({{0x00, 0x00, 0xDE, 0xAD, 0x00}, answer})},
      {"wrong_checksum_then_stray_answer", Answers({wrongCrc, {}, withStray})},
      {"other_address_closed",
       Answers({ClosedFrame({0x00, 0x22, 0x07}), ClosedFrame({0xFF, 0x23, 0x07})})},
      {"address_192_is_the_query", Answers({{}, {0xFF, 0x22, 0xC0, 0x59, 0x00}})},
  };
}

// port_labels: a flags byte (bit 0: plain), then vendor, model and serial split at NUL.
Bytes Names(bool plain, const std::string& names) {
  Bytes out{static_cast<uint8_t>(plain)};
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

std::vector<Seed> LabelSeeds() {
  using namespace std::string_literals;
  // The s suffix keeps the text whole; without it the string would end at the first NUL. A doubled
  // backslash writes the escape as text, to be decoded, while a single one puts the raw byte in.
  return {
      {"ftdi_encoded", Names(false, "FTDI\0FT232R\\x20USB\\x20UART\0A50285BI"s)},
      {"prolific_plain", Names(true, "Prolific_Technology_Inc.\0USB-Serial_Controller\0"s)},
      {"escape_sequences", Names(false, "Evil\\x1b[2J\0Two\\x0alines\0\\xc2\\x9b0"s)},
      {"raw_controls", Names(false, "\x1b]0;title\x07\0\x7f\x9b\0\xe5\xae"s)},
      {"cut_escapes", Names(false, "a\\x2\0\\x\0\\xzz \\x41"s)},
      {"blanks_only", Names(true, "   \0___\0\t"s)},
  };
}

// registry_ports: device object, port name and friendly name, three at a
// time, split at NUL.
std::vector<Seed> RegistrySeeds() {
  using namespace std::string_literals;
  const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // An empty field still needs its NUL, as after CNCA0; without it every later field would move up
  // by one and the threes would no longer match. same_port_twice differs only in case, com3 and
  // COM3.
  return {
      {"ftdi_and_uart", bytes("\\Device\\VCP0\0COM7\0USB Serial Port (COM7)\0"
                              "\\Device\\Serial0\0COM1\0Communications Port (COM1)"s)},
      {"same_port_twice", bytes("\\Device\\A\0com3\0first\0\\Device\\B\0COM3\0second"s)},
      {"virtual_pair", bytes("\\Device\\com0com10\0CNCA0\0\0\\Device\\com0com20\0CNCB0\0"s)},
      {"bad_names", bytes("x\0COM\n4\0\0y\0..\\COM5\0\0z\0C:\0\0w\0COM007\0"s)},
      {"controls_in_names", bytes("\\Device\\\x1b[2J\0COM12\0Evil\r\nName\xc2\x9b"s)},
      {"no_fields", Bytes{}},
  };
}

// Replaces a file of the same name and leaves the directory's other files alone. A file that can't
// be opened gives false, while a directory that can't be made throws.
bool Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  // Binary, since text mode on Windows would turn each 0x0A into two bytes.
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  // Write stands before && ok in each step below, so one failure doesn't keep the remaining seeds
  // from being written.
  bool ok = true;
  for (const Seed& s : MasterSeeds())
    ok = Write(root / "master_replies", std::string("seed_") + s.name, s.bytes) && ok;
  // These seeds are named by position: "0" is seed_00, "255" is seed_02. A text added in the
  // middle of kTexts renames all that follow, so new ones belong at the end.
  int n = 0;
  for (const std::string text : kTexts) {
    char name[32];
    std::snprintf(name, sizeof name, "seed_%02d", n++);
    ok = Write(root / "numeric_text", name, Bytes(text.begin(), text.end())) && ok;
  }
  for (const Seed& s : DecodeSeeds())
    ok = Write(root / "frame_decode", std::string("seed_") + s.name, s.bytes) && ok;
  for (const Seed& s : LabelSeeds())
    ok = Write(root / "port_labels", std::string("seed_") + s.name, s.bytes) && ok;
  for (const Seed& s : RegistrySeeds())
    ok = Write(root / "registry_ports", std::string("seed_") + s.name, s.bytes) && ok;
  for (const Seed& s : ScanSeeds())
    ok = Write(root / "config_answers", std::string("seed_") + s.name, s.bytes) && ok;
  // A text far wider than any message box.
  ok = Write(root / "numeric_text", "seed_x10000", Bytes(10000, 'X')) && ok;
  return ok ? 0 : 1;
}
