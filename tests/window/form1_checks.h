// What the window tests read off a Form1, whichever line is behind it: the
// lamp's colours and the state of the two modes.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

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

}  // namespace window_test
