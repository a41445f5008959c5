// A Form1 on the in-memory line with kelm-sim's module behind it, the
// session run inline, recorders in place of the message boxes, and a port
// watcher the test drives.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "form1_checks.h"
#include "form1_stand_ins.h"
#include "session/executor.h"
#include "tests/support/example_frames.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_line_module.h"
#include "tests/support/fake_watcher.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {

inline const std::vector<uint8_t> kReadHolding = {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
inline const std::vector<uint8_t>& kReadInput = test_support::kReadInputsRequest;

struct Reported {
  QWidget* window;
  QString title;
  QString text;
};

// Public: the tables' cases prepare the window through it.
class Form1Test : public ::testing::Test {
 public:
  Form1Test() {
    module.Serve(ModuleAt(1));
    module.Attach(*line);
    Build(nullptr);
  }

  // OPEN COM with whatever the lists show; the port must then be open.
  void Open() {
    form->Command1->click();
    ASSERT_TRUE(form->PortOpen()) << ReportsText();
    ASSERT_TRUE(line->open);
  }
  void Tick() { form->TimScan_Timer(); }
  QColor Lamp() const { return form->Shape1->FillColor(); }
  QString LampText() const { return form->Shape1->toolTip(); }
  void MarkLamp() { form->Shape1->SetFillColor(kMarker.red(), kMarker.green(), kMarker.blue()); }
  QString Box(size_t i) const { return form->ADC[i]->text(); }
  void SetBox(size_t i, const char* text) { form->ADC[i]->setText(QString::fromUtf8(text)); }
  bool SettingButtonsEnabled() const { return window_test::SettingButtonsEnabled(*form); }
  bool SettingButtonsDisabled() const { return window_test::SettingButtonsDisabled(*form); }
  bool InSettingMode() const { return window_test::InSettingMode(*form); }
  bool InReadingMode() const { return window_test::InReadingMode(*form); }
  // The line's settings as the program last set them, "19200,N,8,2".
  std::string LineSettings() const {
    return line->configured.empty() ? "" : serial::FormatSettings(line->configured.back());
  }
  std::string ReportsText() const {
    std::string all;
    for (const Reported& r : reports) all += (r.title + ": " + r.text + "\n").toStdString();
    for (const Reported& r : notes) all += ("note " + r.title + ": " + r.text + "\n").toStdString();
    return all;
  }
  // The system says a serial device was added: a lost port is tried at once.
  void DeviceAdded() { watcher->DeviceAdded(); }

  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  test_support::FakeLineModule module;
  std::vector<Reported> reports;   // boxes that wait for OK
  std::vector<Reported> notes;     // boxes that do not
  std::function<void()> onReport;  // runs inside the report, where a dialog would be up
  SeenOnTheLine seen;
  std::vector<serial::ComPort> comPorts = FakeComPorts();  // what discovery finds now
  std::vector<serial::FoundPort> foundPorts = FakeFoundPorts();
  // The questions the window asked, and the answer it gets.
  std::vector<Reported> questions;
  bool answer = false;
  QString chosenProfile;  // what "Load profile…" and "Save profile…" are given; empty: cancel
  test_support::FakeWatcher* watcher = nullptr;
  std::unique_ptr<window::Form1> form;

 protected:
  // For a fixture that puts its own peer on the line before the window is
  // built, and hands the window its own pause.
  struct Unbuilt {};
  explicit Form1Test(Unbuilt) { module.Serve(ModuleAt(1)); }

  // An empty `pause` leaves the window its real paced one.
  void Build(std::unique_ptr<config::Pause> pause) {
    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::FakeBackend>(line);
    parts.resolve = FakeDevice;
    parts.report = [this](QWidget* w, const QString& title, const QString& text) {
      reports.push_back({w, title, text});
      if (onReport) onReport();
    };
    parts.note = [this](QWidget* w, const QString& title, const QString& text) {
      notes.push_back({w, title, text});
    };
    parts.pause = std::move(pause);
    parts.executor = std::make_unique<session::InlineExecutor>();
    auto w = std::make_unique<test_support::FakeWatcher>();
    watcher = w.get();
    parts.watcher = std::move(w);
    parts.comPorts = [this] { return comPorts; };
    parts.foundPorts = [this] { return foundPorts; };
    parts.confirm = [this](QWidget* w, const QString& title, const QString& text) {
      questions.push_back({w, title, text});
      return answer;
    };
    parts.chooseProfile = [this](QWidget*, const QString&) { return chosenProfile; };
    parts.chooseProfileSave = [this](QWidget*, const QString&) { return chosenProfile; };
    form = std::make_unique<window::Form1>(std::move(parts));
    form->AddObserver(&seen);
  }
};

}  // namespace window_test
