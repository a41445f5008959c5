// A Form1 on the in-memory line for the configuration commands: a recording
// pause in place of the paced one, and a module that also hears the
// configuration frames, but only at its own rate.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "config/config_commands.h"
#include "form1_fixture.h"
#include "tests/support/fake_backend.h"
#include "sim/baud_codes.h"
#include "tests/support/recording_pause.h"

namespace window_test {

using Bytes = std::vector<uint8_t>;

using test_support::PauseLog;
using test_support::RecordingPause;

class Form1ConfigTest;
// A configuration command's handler, run as its button's click runs it.
using Command = void (window::Form1::*)();
// What a table's case does to the window in setting mode, before the command.
using Prepare = std::function<void(Form1ConfigTest&)>;

// Public: the tables' cases prepare the window through it.
class Form1ConfigTest : public Form1Test {
 public:
  Form1ConfigTest() : Form1Test(Unbuilt{}) {
    line->peer = [this](std::span<const uint8_t> frame, serial::FakeLine& l) { Hear(frame, l); };
    Build(std::make_unique<RecordingPause>(pause));
  }
  // The window goes first: its pause and the line's peer use what is below.
  ~Form1ConfigTest() override { form.reset(); }

  // OPEN COM on port list position `port` at baud list position `baud`.
  void Open(int port = 0, int baud = 2) {
    form->Combo1->setCurrentIndex(port);
    form->Combo2->setCurrentIndex(baud);
    Form1Test::Open();
  }
  // OPEN COM, then RTU SET; afterwards the line's record starts empty and the
  // lamp shows the marker.
  void OpenInSettingMode(int port = 0, int baud = 2) {
    ASSERT_NO_FATAL_FAILURE(Open(port, baud));
    form->cont->click();
    ASSERT_EQ(form->ScanMode, 0);
    line->writes.clear();
    line->events.clear();
    MarkLamp();
  }
  void Run(Command command) { (form.get()->*command)(); }
  // OPEN COM and RTU SET, then `prepare`, then `command`.
  void RunInSettingMode(const Prepare& prepare, Command command) {
    ASSERT_NO_FATAL_FAILURE(OpenInSettingMode());
    prepare(*this);
    Run(command);
  }

  uint32_t LineRate() const { return line->configured.empty() ? 0 : line->configured.back().baud; }

  // The rate the module listens at, and how many bytes it sends back to the
  // address query (a well-formed answer has five). Set address and set baud
  // rate change the module as they would a real one.
  uint32_t moduleRate = 19200;
  size_t answerLength = 5;
  PauseLog pause;

 private:
  void Hear(std::span<const uint8_t> frame, serial::FakeLine& l) {
    if (LineRate() != moduleRate) return;  // at another rate the bytes are noise
    if (frame.size() != 5 || frame[0] != config::kConfigAddress) {
      l.Inject(module.Answer(frame));
      return;
    }
    if (frame[1] == config::kSetAddress) {
      module.address = frame[2];
      l.Inject(frame);  // the echo, which the window must not take for a poll reply
    }
    if (frame[1] == config::kSetBaud && sim::RateOfCode(frame[2]) != 0) {
      l.Inject(frame);
      moduleRate = sim::RateOfCode(frame[2]);
    }
    if (frame[1] == config::kQueryAddress) {
      // Only the third byte is looked at; the rest is filler.
      Bytes answer{config::kConfigAddress, config::kQueryAddress, module.address, 0xAA, 0x55, 0x00};
      answer.resize(answerLength);
      l.Inject(answer);
    }
  }
};

}  // namespace window_test
