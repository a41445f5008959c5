// The link session: everything between the operator (the window or kelmctl)
// and the line. It owns the images, the link with its port control, the
// master, the pause and the configuration commands; every operation runs to
// completion on the caller's thread and returns what happened, with the
// frames that crossed. Only Cancel() may be called from another thread.
//
// The session guards the line on its own: a closed port sends nothing, no
// frame goes to bus address 0, and a configuration command refused by the
// port (raw TCP cannot change the server's rate) sends nothing.
//
// It remembers which port it opened by a name that stays with the device (a
// COMn found by discovery by the adapter's /dev/serial/by-id/ name, a typed
// path or URL by itself), so that Reopen after a loss finds the same device
// and never whatever now has the old name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/cancel.h"
#include "serial/discovery.h"
#include "serial/error.h"
#include "serial/link.h"
#include "session/frame_record.h"
#include "session/outcome.h"

namespace session {

// The six rates of the module, in the list's order; position + 1 is the baud
// code. The texts are the list's entries; kRates the same rates as numbers.
inline constexpr std::array<const char*, 6> kRateTexts = {"38400", "28800", "19200",
                                                          "14400", "9600",  "4800"};
inline constexpr std::array<uint32_t, 6> kRates = {38400, 28800, 19200, 14400, 9600, 4800};
// The module's line at the rate of list position 0..5.
serial::PortOptions RateOptions(int position);

enum class Side { Holding, Input };

// Which port to open: a COMn by list position (0..5), or a typed port (a
// device path, a /dev/serial/by-id/ path, tcp://HOST:PORT, rfc2217://HOST:PORT),
// which takes the timing factor of COM1.
struct PortChoice {
  int position = 0;
  std::string typed;  // empty: COMn at `position`
};

struct OpenResult {
  serial::Error error;   // None: the port is open
  std::string portName;  // "COM1" or the typed text
  std::string device;    // what it resolved to
  // The name Reopen opens the port by: the adapter's by-id name for a COMn
  // found by discovery, the typed path or URL, or the device itself.
  std::string reopenAs;
  int32_t timingFactor = 1;
  // What the driver runs: RS-485 as read back, low latency where asked for.
  serial::LineFacts facts;
};

struct PollResult {
  Side side = Side::Holding;
  Outcome outcome;
  std::array<int32_t, 4> values{};  // valid when outcome.ok()
  std::vector<FrameRecord> frames;
};

struct WriteResult {
  Outcome outcome;
  std::vector<FrameRecord> frames;
};

// ADDR SET, BPS SET: the frame, the pause, the port moved and reopened. The
// outcome is Good when done (the module's reply is not looked at), Refused
// with the reason and nothing sent, NotOpen without a port, Cancelled when a
// cancel came first or ended the pause (then nothing more was done), and
// PortError when the port failed (portLost: the device went away).
struct ConfigResult {
  Outcome outcome;
  bool portOpen = true;  // false: the reopen failed and the port is closed
  // ADDR SET: the address its frame carried, once the frame went out.
  std::optional<uint8_t> addressSent;
  std::vector<FrameRecord> frames;
};

// Bytes that came back to an address query and were no answer: where, and
// what they were, as their In record has it (ShortReply, BadChecksum or
// NotAddressAnswer).
struct BadAnswer {
  int position = 0;  // the rate position
  Outcome outcome;
};

// A rate the port could not run: left out of the scan, nothing sent at it.
struct SkippedRate {
  int position = 0;  // the rate position
  Outcome why;       // the port's refusal
};

// The outcome is Good when a module answered, NoReply when none did at any
// rate it tried; a port failure (PortError), a fixed-rate line or a port that
// runs none of the rates (Refused) or a cancel (Cancelled) stops the scan.
struct ScanResult {
  Outcome outcome;
  std::optional<int> found;  // the rate position that answered
  uint8_t address = 0;       // the address it gave
  int reached = 0;           // the last position tried
  bool portOpen = true;
  // The first rate at which bytes came that were no answer; the scan went
  // on past it.
  std::optional<BadAnswer> badAnswer;
  std::vector<SkippedRate> skipped;
  std::vector<FrameRecord> frames;
};

// The rates a scan left out, as the list names them: "28800, 14400".
std::string SkippedRatesText(const std::vector<SkippedRate>& skipped);

// What came back, as its In record has it: Good with the address for a right
// answer, NoReply, ShortReply, BadChecksum or NotAddressAnswer; a failure of
// the port (PortError), a refusal, or a cancel before the frame or during the
// pause (Cancelled) when nothing was read.
struct QueryResult {
  Outcome outcome;
  std::optional<uint8_t> address;  // set only for a right answer
  std::vector<FrameRecord> frames;
};

struct SessionParts {
  std::unique_ptr<serial::Backend> backend;  // empty: serial::MakeLineBackend()
  serial::PortResolver resolve = serial::DefaultPortResolver();
  // The name a COMn's device is reopened by after a loss; empty: the device.
  serial::StableNameFinder stableName;
  std::unique_ptr<config::Pause> pause;  // empty: the real paced pause, cancellable
};

class Session {
 public:
  explicit Session(SessionParts parts);
  ~Session();  // closes the port
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the port with `options` (any rate the port can run) and fills the
  // timing table. A failure leaves the port closed.
  OpenResult Open(const PortChoice& port, const serial::PortOptions& options);
  // The port of the last successful Open again, by its stable name, as it
  // is to run (the rate BPS SET moved it to, or RTU SCAN left it at; after a
  // scan stopped by a failure the rate from before), with the same timing
  // factor. Closes first what is left of it. A failure leaves it closed.
  OpenResult Reopen();
  // DTR and RTS off, close; the terminal settings are as they were before the open.
  void Close();
  bool IsOpen() const;
  // The open line's rate is set elsewhere (a raw TCP device server): BPS SET
  // and RTU SCAN are refused on it.
  bool LineFixed() const;
  // "COM1" or the typed port of the last open; empty before.
  const std::string& PortName() const;

  // One poll: the holding side reads registers 0..4 (function 03), the input
  // side 0..3 (function 04); values are the first four.
  PollResult Poll(Side side, uint8_t address);
  // Function 16 to registers 0..3. Values outside -32768..65535 are Refused.
  WriteResult WriteOutputs(uint8_t address, const std::array<int32_t, 4>& values);
  // Gives the module a new address 1..255, then reopens. Address 0 is refused
  // (SettingsRefused, nothing sent).
  ConfigResult SetAddress(uint8_t newAddress);
  // Rate position 0..5 (code position + 1): tells the module, moves the port, reopens.
  ConfigResult SetBaud(int position);
  // The six rates in order; `trying(p)` is called on this thread before each.
  // Ends at the first answer; without one the port stays at position 5.
  ScanResult Scan(const std::function<void(int position)>& trying);
  // One address query at the port's rate, with the pause of the port's factor.
  QueryResult QueryAddress();
  //
  // Frame records: a poll and AO SET give one Out record per request (also
  // one whose send failed, with PortError) and one In record for its reply
  // or silence; a command refused by a guard gives none. A configuration
  // command gives one Out record per frame the port took, and an In record
  // for what ADDR SET, each scan position and the query took off the line
  // after the pause: for ADDR SET Good (anything) or NoReply (nothing); for
  // the query as config::ReadQueryAnswer judges it (Good, NoReply,
  // ShortReply, BadChecksum, NotAddressAnswer), with the stray bytes after a
  // right answer in `strayDropped`. BPS SET reads nothing.

  // From any thread (also a signal handler: it stores to an atomic flag and
  // signals the OS object every wait watches): ends the wait in progress (reply
  // wait, silence, pause, connect, the device server's answers) at once; that
  // operation returns Cancelled.
  //
  // Every operation clears the flag when it ENDS, not when it starts. So a
  // cancel that lands between two operations ends the next one before it
  // sends anything, and only that one: when CLOSE COM cancels, drops the
  // pending jobs and posts Close, a poll the worker had already taken from
  // the queue cannot wipe the cancel out and wait out its full bound in front
  // of the Close. Open and Close never look at the flag (a Close is never
  // lost) and clear it like every operation. A cancel that lands after the
  // running operation's last wait is spent by that operation; it had nothing
  // left to cut short.
  void Cancel();
  // Like Cancel, but the flag stays set: every operation from now on ends at
  // its first wait (or before its first frame). For shutting down: closing
  // the window, Ctrl-C, SIGTERM. Close still closes.
  void CancelForGood();

  // A record of the link itself for the monitor and the trace (Direction
  // Link, no bytes): the port lost or back, said in `note`, numbered with the
  // frames. From the thread that runs the operations.
  FrameRecord LinkRecord(const Outcome& outcome, text::Words note);

  // Read-only views for tests and the monitor's counters.
  const modbus::Module1& Images() const;
  int32_t TimingFactor() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace session
