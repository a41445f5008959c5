// Arbitrary bytes as the replies of the five master transactions on the
// in-memory line, several transactions per input so that state carries over.
//
// What must hold for every input:
// - a transaction that fails leaves the four images and CommOk exactly as
//   they were, and one refused for its arguments or timing factor sends nothing;
// - one that succeeds sets CommOk, took a reply that passes every check, and
//   changed exactly the image entries that reply carries;
// - a reply that passes every check is taken, unless it begins with the
//   whole request: that is the line's echo of it, never a reply;
// - a reply that starts with a well-formed exception of the request (its
//   address, function | 0x80, a code and the checksum of those three) is an
//   Exception with that code, and only such a reply is;
// - the result keeps what crossed: whether the request went, its bytes, and
//   for a success the whole reply.
//
// One record per transaction: op, flags, address, start (2 bytes), count (2),
// index (2), reply length (2), the reply, then a length byte and that many
// bytes for each of the flags kStaleBefore and kLateAfter, and for a write the
// same for the image entries it sends (4 bytes a register, 8 coils a byte).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "fuzz_check.h"
#include "modbus/crc.h"
#include "modbus/function_codes.h"
#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"
#include "tests/support/fake_backend.h"
#include "tests/support/transactions.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::Op;
constexpr size_t kOps = test_support::kAllOps.size();

// By Op, in the order of test_support::Op.
struct OpInfo {
  bool write;
  int32_t countSpan;  // counts 0..span-1: the limit and a little beyond
  int32_t indexSpan;
};

constexpr std::array<OpInfo, kOps> kOpInfo{{
    {false, 131, modbus::kRegisterImageSize + 3},
    {false, 131, modbus::kRegisterImageSize + 3},
    {true, 131, modbus::kRegisterImageSize + 3},
    {false, 2043, modbus::kBitImageSize + 3},
    {true, 2043, modbus::kBitImageSize + 3},
}};

enum Flag : uint8_t {
  kStaleBefore = 1 << 0,  // bytes wait in the port and the OS before the request
  kLateAfter = 1 << 1,    // bytes arrive after the transaction has ended
  kDelayed = 1 << 2,      // the reply comes a few polls' time late (bits 6..7: how many)
  kLost = 1 << 3,         // the device is gone during this transaction
  kNoFactor = 1 << 4,     // PortIndex outside the timing table
  kClearCommOk = 1 << 5,  // as the window does before each call
};

constexpr int kMaxRecords = 64;
constexpr size_t kMaxReply = 1024;
// Factor 0: a short reply fails at the first poll instead of after 20,000; a
// delayed reply needs factor 1 to be waited for.
constexpr int kFastPosition = 7;
constexpr int16_t kPacedPosition = 0;
constexpr int16_t kOutsideTable = serial::kDelayFactorSize;

struct Case {
  Op op = Op::ReadInput;
  uint8_t flags = 0;
  uint8_t address = 0;
  int32_t start = 0;
  int32_t count = 0;
  int32_t index = 0;
  Bytes reply;
  Bytes stale;
  Bytes late;
  Bytes sent;  // what a write finds in its image

  const OpInfo& Info() const { return kOpInfo[static_cast<size_t>(op)]; }
  bool Has(Flag f) const { return (flags & f) != 0; }
  std::chrono::nanoseconds Delay() const { return (1 + (flags >> 6)) * modbus::kPollTime; }
};

Case ReadCase(fuzz::ByteReader& in) {
  Case c;
  c.op = static_cast<Op>(in.Byte() % kOps);
  c.flags = in.Byte();
  c.address = in.Byte();
  c.start = in.Word();
  c.count = in.Word() % c.Info().countSpan;
  c.index = in.Word() % c.Info().indexSpan;
  c.reply = in.Run(std::min<size_t>(in.Word(), kMaxReply));
  if (c.Has(kStaleBefore)) c.stale = in.Run(in.Byte());
  if (c.Has(kLateAfter)) c.late = in.Run(in.Byte());
  if (c.Info().write) c.sent = in.Run(in.Byte());
  return c;
}

struct State {
  std::array<int32_t, modbus::kRegisterImageSize> inputRegs;
  std::array<int32_t, modbus::kRegisterImageSize> holdingRegs;
  std::array<bool, modbus::kBitImageSize> inputBits;
  std::array<bool, modbus::kBitImageSize> coilBits;
  std::optional<bool> commOk;
  bool operator==(const State&) const = default;
};

State Snapshot(const modbus::Module1& m, const modbus::Master& master) {
  return {m.InputRegs, m.HoldingRegs, m.InputBits, m.CoilBits, master.CommOk};
}

// The checks a reply has to pass, as the master promises them.
// The whole request in front of the reply is its echo, never a reply.
bool BeginsWithTheRequest(const Bytes& request, const Bytes& reply) {
  return reply.size() >= request.size() &&
         std::equal(request.begin(), request.end(), reply.begin());
}

bool PassesChecks(const Case& c, const Bytes& request, const Bytes& reply) {
  const size_t length = modbus::ExpectedReplyLength(test_support::FunctionCode(c.op), c.count);
  if (BeginsWithTheRequest(request, reply)) return false;
  if (reply.size() < length || reply[0] != request[0] || reply[1] != request[1]) return false;
  if (c.Info().write && !std::equal(request.begin() + 2, request.begin() + 6, reply.begin() + 2))
    return false;
  modbus::CrcRegister crc;
  return modbus::FrameChecksumMatches(crc, reply, length);
}

// Address, function | 0x80, code, and the checksum of those three, in front.
bool StartsWithException(const Bytes& request, const Bytes& reply) {
  if (reply.size() < 5 || reply[0] != request[0] ||
      reply[1] != (request[1] | modbus::kExceptionBit))
    return false;
  modbus::CrcRegister crc;
  return modbus::FrameChecksumMatches(crc, reply, 5);
}

// The state after `c` succeeded with `reply`: only the entries it carries change.
State Decoded(State s, const Case& c, const Bytes& reply) {
  s.commOk = true;
  if (c.op == Op::ReadInput || c.op == Op::ReadHolding) {
    auto& image = c.op == Op::ReadInput ? s.inputRegs : s.holdingRegs;
    for (int32_t i = 0; i < c.count && c.index + i <= modbus::kLastStoredRegister; ++i)
      image[static_cast<size_t>(c.index + i)] = reply[3 + 2 * i] * 256 + reply[4 + 2 * i];
  } else if (c.op == Op::ReadDiscrete) {
    for (int32_t i = 0; i < c.count; ++i)
      s.inputBits[static_cast<size_t>(c.index + i)] = ((reply[3 + i / 8] >> (i % 8)) & 1) != 0;
  }
  return s;
}

class Bench {
 public:
  Bench() {
    link_.FillDelayFactor();
    Reopen();
  }

  void Run(const Case& c) {
    Prepare(c);
    const State before = Snapshot(m_, master_);
    const size_t writesBefore = line_->writes.size();
    const modbus::Result r = Call(c);
    const bool sent = line_->writes.size() > writesBefore;
    Restore(c);
    Check(c, r, before, sent ? line_->writes.back() : Bytes{});
  }

 private:
  void Reopen() {
    link_.CloseModbus();
    const serial::Error e = link_.OpenModbus(serial::ModuleLine(19200), kFastPosition);
    FUZZ_CHECK(e.ok());
  }

  // Registers take any 32-bit value, the unsendable ones too.
  void FillWriteImage(const Case& c) {
    const auto first = static_cast<size_t>(c.index);
    if (c.op == Op::WriteRegisters) {
      for (size_t i = 0; 4 * i + 4 <= c.sent.size() && first + i < m_.HoldingRegs.size(); ++i) {
        const uint8_t* v = &c.sent[4 * i];
        m_.HoldingRegs[first + i] =
            static_cast<int32_t>(uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | v[2] << 8 | v[3]);
      }
    } else if (c.op == Op::WriteCoils) {
      for (size_t i = 0; i < 8 * c.sent.size() && first + i < m_.CoilBits.size(); ++i)
        m_.CoilBits[first + i] = ((c.sent[i / 8] >> (i % 8)) & 1) != 0;
    }
  }

  void Prepare(const Case& c) {
    if (c.Has(kClearCommOk)) master_.CommOk = false;
    FillWriteImage(c);
    line_->Inject(c.stale);
    // Half of them into the port's own buffer, the rest left with the OS.
    if (!c.stale.empty() && c.stale.size() % 2 == 0) link_.RS232.InBufferCount();
    const size_t length = modbus::ExpectedReplyLength(test_support::FunctionCode(c.op), c.count);
    // A delayed reply too short to complete would never be delivered; an
    // exception reply completes at its five bytes.
    const Bytes asked = {c.address, test_support::FunctionCode(c.op)};
    if (c.Has(kDelayed) && (c.reply.size() >= length || StartsWithException(asked, c.reply))) {
      link_.PortIndex = kPacedPosition;
      line_->ScriptReply(c.reply, c.Delay());
    } else {
      line_->ScriptReply(c.reply);
    }
    if (c.Has(kNoFactor)) link_.PortIndex = kOutsideTable;
    line_->lost = c.Has(kLost);
  }

  modbus::Result Call(const Case& c) {
    return test_support::Call(master_, c.op, c.address, c.start, c.count, c.index);
  }

  void Restore(const Case& c) {
    // A reply nobody asked for must not answer the next record's request.
    line_->replies.clear();
    FUZZ_CHECK(line_->ArrivalsPending() == 0);
    link_.PortIndex = kFastPosition;
    if (c.Has(kLost)) {
      line_->lost = false;
      Reopen();
    }
    line_->Inject(c.late);
  }

  void Check(const Case& c, const modbus::Result& r, const State& before, const Bytes& request) {
    const State after = Snapshot(m_, master_);
    const bool sent = !request.empty();
    if (!r.ok()) {
      FUZZ_CHECK(after == before);
      if (r.status == modbus::Status::InvalidArgument || r.status == modbus::Status::NoTimingFactor)
        FUZZ_CHECK(!sent);
    } else {
      FUZZ_CHECK(sent);
      FUZZ_CHECK(PassesChecks(c, request, c.reply));
      FUZZ_CHECK(after == Decoded(before, c, c.reply));
    }
    if (sent && PassesChecks(c, request, c.reply)) FUZZ_CHECK(r.ok());
    CheckWhatCrossed(c, r, request);
  }

  static void CheckWhatCrossed(const Case& c, const modbus::Result& r, const Bytes& request) {
    const bool sent = !request.empty();
    FUZZ_CHECK(r.sent == sent);
    if (sent) FUZZ_CHECK(r.request == request);
    if (r.ok()) FUZZ_CHECK(r.reply == c.reply);
    const bool exception = sent && StartsWithException(request, c.reply);
    FUZZ_CHECK((r.status == modbus::Status::Exception) == exception);
    if (exception) FUZZ_CHECK(r.exceptionCode == c.reply[2]);
    FUZZ_CHECK(r.status != modbus::Status::Cancelled);  // no cancel flag here
  }

  std::shared_ptr<serial::FakeLine> line_ = std::make_shared<serial::FakeLine>();
  serial::Link link_{std::make_unique<serial::FakeBackend>(line_),
                     [](int) { return std::string("/dev/fuzz"); }};
  modbus::Module1 m_;
  modbus::Master master_{m_, link_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  Bench bench;
  for (int n = 0; n < kMaxRecords && !in.Done(); ++n) bench.Run(ReadCase(in));
  return 0;
}
