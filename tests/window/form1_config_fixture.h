// A Form1 on the in-memory line for the configuration commands: a recording
// pause in place of the paced one, and kelm-sim's module, which hears the
// configuration frames too, but only at its own rate.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "config/config_commands.h"
#include "form1_fixture.h"
#include "tests/support/fake_backend.h"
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
    module.Attach(*line);
    // The module's answer to the address query, as a case wants it spoilt.
    module.alter = [this](Bytes& reply) {
      if (alterAnswer && reply[0] == config::kConfigAddress && reply[1] == config::kQueryAddress)
        alterAnswer(reply);
    };
    Build(std::make_unique<RecordingPause>(pause));
  }
  // The window goes first: its pause and the line's peer use what is below.
  ~Form1ConfigTest() override { form.reset(); }

  // A module at `address` listening at `rate`, from now on.
  void ServeModule(uint8_t address, uint32_t rate) {
    sim::ModuleSetup setup = ModuleAt(address, {11, 22, 33, 44, 55});
    setup.baud = rate;
    module.Serve(setup);
  }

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

  std::function<void(Bytes& answer)> alterAnswer;  // none: the module's own answer
  PauseLog pause;
};

}  // namespace window_test
