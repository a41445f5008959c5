// A Form1 on the in-memory line for the configuration commands: a recording
// pause in place of the paced one, and a module that also hears the
// configuration frames, but only at its own rate.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_module.h"
#include "form1_fixture.h"
#include "serial/fake_backend.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {

using Bytes = std::vector<uint8_t>;

// A colour no command sets, put on the lamp to see whether a command touched it.
inline const QColor kMarker(0, 0, 255);

// What the window's pause did: the factor of each run, and a hook that acts
// on the line while the pause runs (as a module or a failing adapter would).
struct PauseLog {
  std::vector<int32_t> factors;
  std::function<void()> during;
};

class RecordingPause : public config::Pause {
 public:
  explicit RecordingPause(PauseLog& log) : log_(log) {}
  void Run(int32_t factor) override {
    log_.factors.push_back(factor);
    if (log_.during) log_.during();
  }

 private:
  PauseLog& log_;
};

// Public: the tables' cases prepare the window through it.
class Form1ConfigTest : public ::testing::Test {
 public:
  Form1ConfigTest() {
    line->peer = [this](std::span<const uint8_t> frame, serial::FakeLine& l) { Hear(frame, l); };
    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::FakeBackend>(line);
    parts.resolve = FakeDevice;
    parts.report = [this](QWidget* w, const QString& title, const QString& text) {
      reports.push_back({w, title, text});
    };
    parts.pause = std::make_unique<RecordingPause>(pause);
    form = std::make_unique<window::Form1>(std::move(parts));
  }

  // OPEN COM on port list position `port` at baud list position `baud`.
  void Open(int port = 0, int baud = 2) {
    form->Combo1->setCurrentIndex(port);
    form->Combo2->setCurrentIndex(baud);
    form->Command1->click();
    ASSERT_TRUE(form->Link.RS232.PortOpen());
  }
  // OPEN COM, then RTU SET; afterwards the line's record starts empty and the
  // lamp shows the marker.
  void OpenInSettingMode(int port = 0, int baud = 2) {
    Open(port, baud);
    form->cont->click();
    ASSERT_EQ(form->ScanMode, 0);
    line->writes.clear();
    line->events.clear();
    form->Shape1->SetFillColor(0, 0, 255);
  }

  uint32_t LineRate() const { return line->configured.empty() ? 0 : line->configured.back().baud; }
  QColor Lamp() const { return form->Shape1->FillColor(); }
  QString Box(size_t i) const { return form->ADC[i]->text(); }
  void SetBox(size_t i, const char* text) { form->ADC[i]->setText(QString::fromUtf8(text)); }
  bool InSettingMode() const {
    return form->ScanMode == 0 && form->cont->isChecked() && form->Combo2->isEnabled() &&
           form->Command2->isEnabled() && form->Command3->isEnabled() &&
           form->Command4->isEnabled() && form->Command5->isEnabled();
  }
  bool InReadingMode() const {
    return form->ScanMode == -1 && form->scan->isChecked() && !form->Combo2->isEnabled() &&
           !form->Command2->isEnabled() && !form->Command3->isEnabled() &&
           !form->Command4->isEnabled() && !form->Command5->isEnabled();
  }
  std::string ReportsText() const {
    std::string all;
    for (const Reported& r : reports) all += (r.title + ": " + r.text + "\n").toStdString();
    return all;
  }

  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  FakeModule module;
  // The rate the module listens at, and how many bytes it sends back to the
  // address query (a well-formed answer has five). Set address and set baud
  // rate change the module as they would a real one.
  uint32_t moduleRate = 19200;
  size_t answerLength = 5;
  PauseLog pause;
  std::vector<Reported> reports;
  std::unique_ptr<window::Form1> form;

 private:
  static constexpr std::array<uint32_t, 6> kRates{38400, 28800, 19200, 14400, 9600, 4800};

  void Hear(std::span<const uint8_t> frame, serial::FakeLine& l) {
    if (LineRate() != moduleRate) return;  // at another rate the bytes are noise
    if (frame.size() != 5 || frame[0] != 0xFF) {
      l.Inject(module.Answer(frame));
      return;
    }
    if (frame[1] == 0x1F) {
      module.address = frame[2];
      l.Inject(frame);  // the echo, which the window must not take for a poll reply
    }
    if (frame[1] == 0x21 && frame[2] >= 1 && frame[2] <= kRates.size()) {
      l.Inject(frame);
      moduleRate = kRates[frame[2] - 1u];
    }
    if (frame[1] == 0x22) {
      Bytes answer{0xFF, 0x22, module.address, 0xAA, 0x55, 0x00};
      answer.resize(answerLength);
      l.Inject(answer);
    }
  }
};

}  // namespace window_test
