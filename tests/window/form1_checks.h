// What the window tests read off a Form1, whichever line is behind it: the
// lamp's colours, the state of the two modes, and what the window told its
// observers.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "session/line_observer.h"
#include "session/session.h"
#include "window/form1.h"

namespace window_test {

inline const QColor kRed(255, 0, 0);
inline const QColor kGrey(100, 100, 100);
inline const QColor kBlack(0, 0, 0);
// A colour no command sets, put on the lamp to see whether a command touched it.
inline const QColor kMarker(0, 0, 255);

// ADDR SET, BPS SET, AO SET and RTU SCAN.
inline bool SettingButtonsEnabled(const window::Form1& f) {
  return f.Command2->isEnabled() && f.Command3->isEnabled() && f.Command4->isEnabled() &&
         f.Command5->isEnabled();
}
inline bool SettingButtonsDisabled(const window::Form1& f) {
  return !f.Command2->isEnabled() && !f.Command3->isEnabled() && !f.Command4->isEnabled() &&
         !f.Command5->isEnabled();
}

inline bool InSettingMode(const window::Form1& f) {
  return f.ScanMode == 0 && f.cont->isChecked() && f.Combo2->isEnabled() &&
         SettingButtonsEnabled(f);
}
inline bool InReadingMode(const window::Form1& f) {
  return f.ScanMode == -1 && f.scan->isChecked() && !f.Combo2->isEnabled() &&
         SettingButtonsDisabled(f);
}

// A box whose side failed its last poll shows its old value greyed.
inline bool ShowsStale(const window::Form1& f, size_t box) {
  return f.ADC[box]->palette().color(QPalette::Text) == window::kStaleText;
}

// Everything the window hands to its observers, in order.
struct SeenOnTheLine : session::LineObserver {
  void PortOpened(const session::OpenResult& r) override { opened.push_back(r); }
  void PortClosed() override { ++closed; }
  void Polled(const session::PollResult& r) override { polls.push_back(r); }
  void FramesCrossed(const std::vector<session::FrameRecord>& f) override {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  void LinkChanged(const session::LinkEvent& e) override { links.push_back(e); }
  // The last poll's outcome was a good reply.
  bool LastPollOk() const { return !polls.empty() && polls.back().outcome.ok(); }

  std::vector<session::OpenResult> opened;
  int closed = 0;
  std::vector<session::PollResult> polls;
  std::vector<session::FrameRecord> frames;
  std::vector<session::LinkEvent> links;
};

}  // namespace window_test
