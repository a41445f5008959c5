// The RFC 2217 and raw TCP backends against a scripted server on loopback.
#include "serial/rfc2217_backend.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <netdb.h>  // the look-up's codes and words; ws2tcpip.h has them on Windows
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "serial/line_backend.h"
#include "serial/link.h"
#include "serial/raw_tcp_backend.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/platform.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace t = telnet;

// Bounds the polling loops below, so a byte that never comes ends in a failed expectation rather
// than a hung test run.
constexpr auto kHangGuard = 5s;
// The answer bound for the tests of servers that refuse or stay silent, so
// that each waits half a second rather than the real 2 s; still room for a
// loaded machine to deliver the answers that do come.
constexpr auto kShortAnswerBound = 500ms;

// One client at a time on 127.0.0.1 at a port the system picked; answers
// COM-PORT-OPTION commands as told and records what it was sent.
class ScriptedServer {
 public:
  // The defaults make a cooperative server, and a test names only what it changes. Designated
  // initialisers must follow the order of declaration, so moving a field can break the tests that
  // set two.
  struct Script {
    bool offerComPort = true;
    bool refuseComPort = false;
    std::optional<uint32_t> runsBaud =
        std::nullopt;  // answer SET-BAUDRATE with this instead of the rate asked
    bool answerSettings = true;
    bool answerControl = true;
    bool answerPurge = true;
    bool splitAnswers = false;  // send each answer in two writes
    // The answers to the first four settings commands come late: only right
    // before the answer to the next settings command.
    bool lateFirstSettings = false;
  };

  // The thread starts in the body, after every member is built, since Run uses the flags, the
  // mutex and the parser at once.
  explicit ScriptedServer(Script script)
      : script_(script), listener_(test_support::ListenOnLoopback(port_)) {
    thread_ = std::thread([this] { Run(); });
  }
  // The join comes before the sockets are closed: until it returns, the server's thread may still
  // be reading or accepting on them. Run looks at stop_ between its short waits, so the join is
  // brief.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    test_support::CloseSocket(client_);
    test_support::CloseSocket(listener_);
  }

  // The scheme decides which backend a LineBackend picks; the server listens on the same port and
  // plays the same script for either.
  std::string Url(const char* scheme = "rfc2217") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  // Raw bytes for the client, sent by the server's thread.
  void Send(Bytes raw) {
    // Queued rather than written here, so that only the server's thread writes to the client and
    // these bytes cannot land between the two halves of a split answer.
    std::lock_guard lock(mutex_);
    outgoing_.push_back(std::move(raw));
  }
  // Only asks for the drop: the server's thread closes the socket in a later round of Serve, so a
  // client may still read without error for a moment.
  void DropClient() { drop_ = true; }
  // Whether everything given to Send has gone out.
  bool Flushed() const {
    // Serve writes and clears the queue under one lock, so an empty queue means the writes have
    // returned. It does not mean that the client has received the bytes.
    std::lock_guard lock(mutex_);
    return outgoing_.empty();
  }
  // The data bytes after the telnet parser took out commands and doubled FFs. Copied under the
  // lock because the server's thread appends to it.
  Bytes Data() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // The bytes exactly as received, so a test can see the doubling that Data has already undone.
  Bytes Raw() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  // Payloads of the COM-PORT-OPTION subnegotiations in order of arrival, the command code first.
  // Those the script leaves unanswered are in it too.
  std::vector<Bytes> Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  // Until `n` data bytes came, or the guard passed.
  Bytes WaitForData(size_t n) const {
    // Returns what has come even when the guard passes, so the caller's comparison shows which
    // bytes are missing.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (Data().size() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return Data();
  }

 private:
  void Write(const Bytes& b) {
    if (client_ != test_support::kNoSocket) test_support::SendBytes(client_, b);
  }
  // With splitAnswers the first write holds IAC, SB, the option and the command code; the value
  // and the closing IAC SE follow. The pause makes it likely that the client reads the halves
  // separately.
  void Answer(Bytes payload) {
    const Bytes sb = t::Subnegotiation(t::kComPortOption, payload);
    if (!script_.splitAnswers) return Write(sb);
    Write(Bytes(sb.begin(), sb.begin() + 4));
    std::this_thread::sleep_for(5ms);
    Write(Bytes(sb.begin() + 4, sb.end()));
  }
  // Runs with mutex_ held by Serve, so neither this nor Answer may lock it again. A command is
  // recorded before any answer goes out: once a client has its answer, Commands() shows the
  // request.
  void Handle(const t::Command& c) {
    if (c.verb != t::kSb || c.option != t::kComPortOption || c.payload.empty()) return;
    commands_.push_back(c.payload);
    Bytes answer = c.payload;
    // The server's answer carries the request's code plus 100 and echoes the value: {2, 8} is
    // answered with {102, 8}.
    answer[0] = static_cast<uint8_t>(answer[0] + 100);
    if (c.payload[0] == 1 && script_.runsBaud) {
      const uint32_t b = *script_.runsBaud;
      // The rate goes out as four bytes, highest first: 9600 is 0x2580, so the answer is {101, 0,
      // 0, 0x25, 0x80}.
      answer = {101, uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
    }
    // Codes 1 to 4 are the line settings: rate, data bits, parity and stop bits.
    if (c.payload[0] <= 4 && !script_.answerSettings) return;
    if (c.payload[0] <= 4 && script_.lateFirstSettings) {
      // heldBack_ is not reset when held_ is emptied, so just the first four answers are ever
      // late. The fifth settings command releases them in order and then gets its own answer, as
      // do later ones.
      if (heldBack_ < 4) {
        held_.push_back(answer);
        ++heldBack_;
        return;
      }
      for (const Bytes& late : held_) Answer(late);
      held_.clear();
    }
    // Code 5 sets the modem lines and code 12 purges buffers; each can be left silent while the
    // settings are still answered.
    if (c.payload[0] == 5 && !script_.answerControl) return;
    if (c.payload[0] == 12 && !script_.answerPurge) return;
    Answer(answer);
  }
  // Returns after a short wait without a client, so that Run can notice stop_.
  void Accept() {
    if (!test_support::ReadableWithin(listener_, 5)) return;
    client_ = test_support::AcceptOne(listener_);
    // A client may have left in the middle of a command; its half must not be joined to the next
    // client's first bytes.
    parser_.Reset();
    // Refusal and offer are separate switches. With both off the client hears nothing, which is
    // the case that makes an open wait.
    if (script_.refuseComPort) Write(t::Negotiation(t::kDont, t::kComPortOption));
    if (script_.offerComPort) Write(t::Negotiation(t::kDo, t::kComPortOption));
  }
  // One round: queued bytes out, then a requested drop, then at most one read. The inner block
  // gives the lock back before the wait on the socket, so Send and the getters are not held up by
  // it.
  void Serve() {
    {
      std::lock_guard lock(mutex_);
      for (const Bytes& b : outgoing_) Write(b);
      outgoing_.clear();
    }
    if (drop_) {
      test_support::CloseSocket(client_);
      client_ = test_support::kNoSocket;
      drop_ = false;
      return;
    }
    if (!test_support::ReadableWithin(client_, 5)) return;
    uint8_t chunk[512];
    const long n = test_support::ReceiveBytes(client_, chunk);
    // The client closed or the connection failed. Clearing client_ sends Run back to Accept, which
    // lets a backend reopen on the same port.
    if (n <= 0) {
      test_support::CloseSocket(client_);
      client_ = test_support::kNoSocket;
      return;
    }
    // Held until the whole chunk is recorded and answered, so a test cannot see its raw bytes
    // without the data and commands parsed from them.
    std::lock_guard lock(mutex_);
    raw_.insert(raw_.end(), chunk, chunk + n);
    std::vector<t::Command> commands;
    // The parser keeps its state between calls, so a command cut by a read boundary is finished by
    // a later chunk.
    parser_.Feed(std::span(chunk, static_cast<size_t>(n)), data_, commands);
    for (const t::Command& c : commands) Handle(c);
  }
  void Run() {
    while (!stop_) {
      if (client_ == test_support::kNoSocket) {
        Accept();
      } else {
        Serve();
      }
    }
  }

  Script script_;
  // Must stay declared above listener_: members are initialised in this order, and a later "= 0"
  // would wipe out the port that ListenOnLoopback stored.
  uint16_t port_ = 0;
  test_support::Socket listener_;
  // Has no lock: the server's thread alone uses it until the destructor has joined that thread.
  test_support::Socket client_ = test_support::kNoSocket;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Bytes> outgoing_;
  t::StreamParser parser_;
  Bytes data_;
  Bytes raw_;
  std::vector<Bytes> commands_;
  std::vector<Bytes> held_;
  int heldBack_ = 0;
};

// The settings most tests ask for. On the wire they become {1, 0, 0, 0x4B, 0x00}, {2, 8}, {3, 1}
// and {4, 2}, as 19200 is 0x4B00 and no parity is sent as 1.
const LineSettings k19200{19200, Parity::None, 8, 2};

// How the system says a connection was refused: strerror's words on Linux.
// Winsock's differ between Windows and wine: there the kind is what is checked.
const char* const kRefusedWords = test_support::kOnWindows ? "" : "Connection refused";

// Stops at `want` bytes, at a read error or at the guard. A Read that gives no bytes and no error
// means nothing is there yet, so it waits a little. A chunk is taken whole, so the result can be
// longer than `want` and a caller's exact comparison then shows surplus bytes.
Bytes ReadFor(Backend& b, size_t want) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    uint8_t chunk[256];
    size_t n = 0;
    if (b.Read(chunk, n)) break;
    got.insert(got.end(), chunk, chunk + n);
    if (n == 0) b.WaitReadableFor(10ms);
  }
  return got;
}

TEST(Rfc2217Backend, SetsEveryPartOfTheLineAndTakesTheConfirmation) {
  ScriptedServer server({});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url())) << server.Url();
  const Error e = backend.Configure(k19200);
  ASSERT_FALSE(e) << e.Text();
  const std::vector<Bytes> want = {{1, 0, 0, 0x4B, 0x00}, {2, 8}, {3, 1}, {4, 2}};
  EXPECT_EQ(server.Commands(), want);
  EXPECT_FALSE(backend.LineFixed());
}

// The code of each answer comes in one write and its value in another, so the backend must keep a
// half-received answer from one read to the next.
TEST(Rfc2217Backend, AnswersSplitAcrossReadsStillCount) {
  ScriptedServer server({.splitAnswers = true});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url()));
  const Error e = backend.Configure(k19200);
  EXPECT_FALSE(e) << e.Text();
}

TEST(Rfc2217Backend, AServerRunningAnotherRateIsRefusedNotFollowed) {
  // The answer has the right code, 101, but the wrong value, so the code alone must not count as a
  // confirmation.
  ScriptedServer server({.runsBaud = 9600});
  Rfc2217Backend backend({.answer = kShortAnswerBound});
  ASSERT_FALSE(backend.Open(server.Url()));
  const Error e = backend.Configure(k19200);
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.Text().find("asked for 19200 baud, the server runs 9600 baud"), std::string::npos)
      << e.Text();
}

TEST(Rfc2217Backend, ARefusedRateAsksForTheSettingsThatHeldBefore) {
  ScriptedServer server({.runsBaud = 9600});
  Rfc2217Backend backend({.answer = kShortAnswerBound});
  ASSERT_FALSE(backend.Open(server.Url()));
  // Passes because the server's fixed rate happens to be the one asked for; this makes 9600 the
  // settings that held before.
  ASSERT_FALSE(backend.Configure({9600, Parity::None, 8, 2}));
  EXPECT_EQ(backend.Configure(k19200).kind, ErrorKind::SettingsRefused);
  std::vector<Bytes> rates;
  for (const Bytes& c : server.Commands())
    if (c[0] == 1) rates.push_back(c);
  // 0x2580 is 9600 and 0x4B00 is 19200: the rate that held, the refused one, then the first again,
  // asked for by the backend itself.
  const std::vector<Bytes> want = {
      {1, 0, 0, 0x25, 0x80}, {1, 0, 0, 0x4B, 0x00}, {1, 0, 0, 0x25, 0x80}};
  EXPECT_EQ(rates, want);
}

TEST(Rfc2217Backend, AServerThatNeverConfirmsIsRefusedAfterTheBound) {
  ScriptedServer server({.answerSettings = false});
  Rfc2217Backend backend({.answer = kShortAnswerBound});
  ASSERT_FALSE(backend.Open(server.Url()));
  const auto start = std::chrono::steady_clock::now();
  const Error e = backend.Configure(k19200);
  // The lower bound shows that the refusal comes from the silence running out and not from some
  // earlier failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kShortAnswerBound) << "gave up early";
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.Text().find("did not confirm 19200 baud within 500 ms"), std::string::npos)
      << e.Text();
}

// CLOSE COM or a closing window sets the session's cancel flag: a wait for a
// silent server ends with Cancelled instead of running out its 2 s bound.
TEST(Rfc2217Backend, ACancelEndsTheWaitsForTheServer) {
  const struct {
    const char* what;
    ScriptedServer::Script script;
    bool configure;  // else the open's wait for the COM-PORT-OPTION
  } cases[] = {
      {"open", {.offerComPort = false}, false},
      {"configure", {.answerSettings = false}, true},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    CancelFlag cancel;
    LineBackend backend;  // which must hand the flag to the backend it picks
    backend.WatchCancel(&cancel);
    if (c.configure) {
      ASSERT_FALSE(backend.Open(server.Url())) << c.what;
    }
    // The flag is set 100 ms into the wait. The backend here has its real 2 s bound, so the 1000
    // ms limit below tells a cancelled wait from one that ran out, with room for a slow machine.
    std::thread canceller([&] {
      std::this_thread::sleep_for(100ms);
      cancel.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const Error e = c.configure ? backend.Configure(k19200) : backend.Open(server.Url());
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(e.kind, ErrorKind::Cancelled) << c.what << ": " << e.Text();
    EXPECT_LT(took, 1000ms) << c.what << ": not the 2000 ms bound";
  }
}

// Without a correlation in the protocol, a late confirmation looks like the
// answer to the next request: it must neither refuse nor confirm that one.
TEST(Rfc2217Backend, ALateConfirmationOfEarlierSettingsIsNotTheAnswerToTheNext) {
  ScriptedServer server({.lateFirstSettings = true});
  Rfc2217Backend backend({.answer = kShortAnswerBound});
  ASSERT_FALSE(backend.Open(server.Url()));
  EXPECT_EQ(backend.Configure(k19200).kind, ErrorKind::SettingsRefused) << "not confirmed in time";
  const LineSettings k9600{9600, Parity::None, 8, 2};
  // The stale rate answer says 19200 and taken at its word would refuse 9600. The stale answers
  // for data bits, parity and stop bits equal the right ones, so they could falsely confirm.
  const Error e = backend.Configure(k9600);  // the 19200 answers arrive first
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(backend.Configure(k9600)) << "nothing stale left behind";
}

// A server that floods the link faster than the tool reads keeps only the
// newest bytes here, as an overrun UART does.
TEST(Rfc2217Backend, AFloodingServerCannotTakeTheMemory) {
  ScriptedServer server({});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url()));
  // Sends about four times what the backend may keep, so most of it has to be dropped.
  for (size_t i = 0; i < 4 * Rfc2217Backend::kReceiveLimit / 4096; ++i)
    server.Send(Bytes(4096, static_cast<uint8_t>(i)));
  server.Send({0x7E});  // the newest byte
  uint8_t chunk[4096];
  size_t n = 0;
  // Takes in what arrives and hands out nothing, until all of it is here.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!server.Flushed() && std::chrono::steady_clock::now() < deadline)
    ASSERT_FALSE(backend.Read(std::span(chunk, 0), n));
  // Flushed says that the bytes were written, not that they arrived. Twenty rounds of 5 ms give
  // those still on their way time to be taken in.
  for (int i = 0; i < 20; ++i) {
    ASSERT_FALSE(backend.Read(std::span(chunk, 0), n));
    std::this_thread::sleep_for(5ms);
  }
  Bytes got;
  while (!backend.Read(chunk, n) && n > 0) got.insert(got.end(), chunk, chunk + n);
  ASSERT_FALSE(got.empty());
  // The last byte shows that the newest data was kept, and the exact size shows that the oldest
  // gave way only once the limit was reached.
  EXPECT_EQ(got.back(), 0x7E);
  EXPECT_EQ(got.size(), Rfc2217Backend::kReceiveLimit);
}

TEST(Rfc2217Backend, AServerWithoutTheComPortOptionIsRefusedAtOpen) {
  for (const ScriptedServer::Script script :
       {ScriptedServer::Script{.offerComPort = false, .refuseComPort = true}}) {
    ScriptedServer server(script);
    Rfc2217Backend backend;
    const Error e = backend.Open(server.Url());
    EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
    EXPECT_NE(e.Text().find("COM-PORT-OPTION"), std::string::npos) << e.Text();
    // A failed open must not leave the connection behind as if the line were usable.
    EXPECT_FALSE(backend.IsOpen());
  }
}

TEST(Rfc2217Backend, ModemLinesWithoutAnAnswerAreTakenAndNotWaitedForAgain) {
  ScriptedServer server({.answerControl = false});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url()));
  EXPECT_FALSE(backend.SetDtr(true));  // waits out the quiet bound once
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(backend.SetRts(true));
  EXPECT_FALSE(backend.SetDtr(false));
  // Both calls together must take less than a single quiet bound, so neither may have waited it
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, Rfc2217Backend::kQuietAnswerBound)
      << "a silent server is not waited for again";
  // Besides showing that the link still works, this puts the commands in reach: the server handles
  // them in order, so once the settings are confirmed the three before them are recorded.
  ASSERT_FALSE(backend.Configure(k19200));
  const std::vector<Bytes> commands = server.Commands();
  ASSERT_GE(commands.size(), 3u);
  // Under code 5, 8 is DTR on, 11 is RTS on and 9 is DTR off, in the order of the calls above.
  EXPECT_EQ(commands[0], (Bytes{5, 8}));
  EXPECT_EQ(commands[1], (Bytes{5, 11}));
  EXPECT_EQ(commands[2], (Bytes{5, 9}));
}

TEST(Rfc2217Backend, FfCrossesDoubledOnTheWireAndWholeAtEachEnd) {
  ScriptedServer server({});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url()));
  ASSERT_FALSE(backend.Configure(k19200));
  const Bytes frame = {0xFF, 0x21, 0x00, 0xFF, 0xFF};
  ASSERT_FALSE(backend.Write(frame));
  EXPECT_EQ(server.WaitForData(frame.size()), frame);
  const Bytes raw = server.Raw();
  const Bytes doubled = {0xFF, 0xFF, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Searched for rather than compared, since the raw bytes also hold the negotiation and the
  // settings commands sent earlier.
  EXPECT_NE(std::search(raw.begin(), raw.end(), doubled.begin(), doubled.end()), raw.end());

  // The FF that ends this block is the first half of a pair finished by the next one. Six bytes on
  // the wire must come out as four, even if a read ends between the halves.
  server.Send({0x01, 0xFF});
  server.Send({0xFF, 0x02, 0xFF, 0xFF});
  EXPECT_EQ(ReadFor(backend, 4), (Bytes{0x01, 0xFF, 0x02, 0xFF}));
}

TEST(Rfc2217Backend, DiscardDropsWhatCameBeforeItWithOrWithoutAnAnswer) {
  for (const bool answered : {true, false}) {
    ScriptedServer server({.answerPurge = answered});
    Rfc2217Backend backend;
    ASSERT_FALSE(backend.Open(server.Url()));
    server.Send({1, 2, 3});
    // Makes sure that the old bytes have begun to arrive; otherwise they could come in after the
    // discard and pass for new ones.
    backend.WaitReadableFor(kHangGuard);
    ASSERT_FALSE(backend.DiscardInput());
    server.Send({4});
    // The byte sent after the discard must survive it, also when no answer ever marks where the
    // purge took place.
    EXPECT_EQ(ReadFor(backend, 1), Bytes{4}) << (answered ? "answered" : "silent");
    const std::vector<Bytes> commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), (Bytes{12, 1}));
  }
}

TEST(Rfc2217Backend, AConnectionLostMidPollFailsEveryCallUntilReopened) {
  ScriptedServer server({});
  Rfc2217Backend backend;
  ASSERT_FALSE(backend.Open(server.Url()));
  ASSERT_FALSE(backend.Configure(k19200));
  server.DropClient();
  Error e;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // The server drops the client in its own time, so the first reads may well succeed with no
  // bytes; the loop goes on until one reports the loss.
  while (!e && std::chrono::steady_clock::now() < deadline) {
    uint8_t b[8];
    size_t n = 0;
    e = backend.Read(b, n);
    if (!e) backend.WaitReadableFor(10ms);
  }
  EXPECT_EQ(e.kind, ErrorKind::DeviceLost) << e.Text();
  // The loss is remembered: later calls fail with the same kind, until Close and a new Open start
  // afresh.
  EXPECT_EQ(backend.Write(Bytes{1}).kind, ErrorKind::DeviceLost);
  EXPECT_EQ(backend.Configure(k19200).kind, ErrorKind::DeviceLost);
  backend.Close();
  const Error again = backend.Open(server.Url());
  EXPECT_FALSE(again) << again.Text();
  EXPECT_FALSE(backend.Configure(k19200));
}

TEST(RawTcpBackend, PassesBytesAsTheyAreAndSaysTheLineIsFixed) {
  // Without the offer the server sends no telnet bytes of its own, which a raw connection would
  // deliver as data.
  ScriptedServer server({.offerComPort = false});
  RawTcpBackend backend;
  ASSERT_FALSE(backend.Open(server.Url("tcp")));
  EXPECT_TRUE(backend.LineFixed());
  EXPECT_FALSE(backend.Configure(k19200));
  EXPECT_FALSE(backend.SetDtr(true));
  ASSERT_FALSE(backend.Write(Bytes{0x01, 0x02}));
  EXPECT_EQ(server.WaitForData(2), (Bytes{0x01, 0x02}));
  server.Send({7, 8});
  EXPECT_EQ(ReadFor(backend, 2), (Bytes{7, 8}));
  // Configure and SetDtr succeeded above, yet neither may have put a telnet command on the wire.
  EXPECT_TRUE(server.Commands().empty());
}

TEST(LineBackend, ChoosesTheLineByTheDeviceAndSaysWhyAnOpenFails) {
  // A port on which nothing listens, so the connection is refused at once instead of timing out.
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort());
  // Malformed addresses are NoSuchPort, a device that is not there is NotFound, and a well-formed
  // address that refuses the connection is Io.
  const struct {
    std::string device;
    ErrorKind kind;
    std::string words;
  } cases[] = {
      {refused, ErrorKind::Io, kRefusedWords},
      {"rfc2217://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()), ErrorKind::Io,
       kRefusedWords},
      {"tcp://127.0.0.1:0", ErrorKind::NoSuchPort, "outside 1..65535"},
      {"tcp://127.0.0.1", ErrorKind::NoSuchPort, "has no :PORT"},
      {"ftp://127.0.0.1:21", ErrorKind::NoSuchPort, "unknown scheme"},
      {"", ErrorKind::NotFound, "no port was found"},
      {test_support::kOnWindows ? "COM250" : "/dev/tolvane-no-such-device", ErrorKind::NotFound,
       "no such device"},
  };
  for (const auto& c : cases) {
    LineBackend backend;
    const Error e = backend.Open(c.device);
    EXPECT_EQ(e.kind, c.kind) << c.device << ": " << e.Text();
    EXPECT_NE(e.Text().find(c.words), std::string::npos) << e.Text();
    EXPECT_FALSE(backend.IsOpen());
  }
}

// The look-up is given, so that no test asks the machine's name server.
TEST(TcpConnection, AnUnknownHostIsNotFoundInTheLookUpsWords) {
  std::string askedFor;
  // Stands in for getaddrinfo. It fails without touching the result pointer and notes the host,
  // which must arrive without scheme or port.
  TcpConnection connection([&](const char* host, const char*, const addrinfo*, addrinfo**) {
    askedFor = host;
    return EAI_NONAME;
  });
  NetAddress address;
  ASSERT_FALSE(ParseNetAddress("tcp://plc-7.example:4001", address));
  const Error e = connection.Connect(address, "COM2");
  EXPECT_EQ(askedFor, "plc-7.example");
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
  EXPECT_NE(e.Text().find("plc-7.example: "), std::string::npos) << e.Text();
  // Windows says the code in the system's own words (Win32Text).
  if (!test_support::kOnWindows) {
    EXPECT_NE(e.Text().find(std::string("plc-7.example: ") + gai_strerror(EAI_NONAME)),
              std::string::npos)
        << e.Text();
  }
  EXPECT_FALSE(connection.IsOpen());
}

// A name server that never answers: the connect ends at its bound; the
// look-up finishes on its own later and is thrown away.
TEST(TcpConnection, ALookUpThatNeverEndsTimesOutAtTheBound) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // The future is captured by value because the look-up can outlive Connect, and even this test: a
  // reference to a local could dangle by then.
  TcpConnection connection([released](const char*, const char*, const addrinfo*, addrinfo**) {
    released.wait();
    return EAI_AGAIN;
  });
  NetAddress address;
  ASSERT_FALSE(ParseNetAddress("tcp://plc-7.example:4001", address));
  const auto start = std::chrono::steady_clock::now();
  const Error e = connection.Connect(address, "COM2", nullptr, 200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  // Lets the waiting look-up finish. It comes after the time was taken, so it cannot be what ended
  // the connect.
  release->set_value();
  EXPECT_EQ(e.kind, ErrorKind::Timeout) << e.Text();
  EXPECT_NE(e.Text().find("no address for plc-7.example within 200 ms"), std::string::npos)
      << e.Text();
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, kHangGuard);
}

TEST(LineBackend, AMalformedComValueIsRefusedAtOpenNamingTheVariable) {
  TOLVANE_SKIP_ON_WINDOWS("the hints name Linux's devices; win32_ports_test has Windows' words");
  // The look-up gets the port's number counted from 1, while OpenModbus counts from 0: index 1
  // below is COM2 and index 2 is COM3, which is given no device.
  Link link(MakeLineBackend(), [](int port) { return port == 2 ? "tcp://plc-7" : ""; });
  link.FillDelayFactor();
  const Error e = link.OpenModbus(serial::ModuleLine(19200), 1);
  EXPECT_EQ(e.kind, ErrorKind::NoSuchPort);
  EXPECT_EQ(e.Text(),
            "COM2 (tcp://plc-7): no such port: \"tcp://plc-7\" has no :PORT; TOLVANE_COM2 may "
            "name a device path, tcp://HOST:PORT or rfc2217://HOST:PORT");
  EXPECT_FALSE(link.RS232.PortOpen());
  const Error none = link.OpenModbus(serial::ModuleLine(19200), 2);
  EXPECT_EQ(none.Text(),
            "COM3: no such device: no port was found for it; set TOLVANE_COM3 to the adapter's "
            "device, e.g. TOLVANE_COM3=/dev/ttyUSB0");
}

TEST(LineBackend, NetworkFormsReachTheirBackends) {
  ScriptedServer server({});
  LineBackend backend;
  ASSERT_FALSE(backend.Open(server.Url("rfc2217")));
  EXPECT_FALSE(backend.LineFixed());
  ASSERT_FALSE(backend.Configure(k19200));
  EXPECT_FALSE(server.Commands().empty());
  // The same object is opened again with another scheme, so the choice of backend must be made
  // anew at each Open.
  backend.Close();
  ASSERT_FALSE(backend.Open(server.Url("tcp")));
  EXPECT_TRUE(backend.LineFixed());
}

}  // namespace
}  // namespace serial
