// What the operator's keys and clicks do beyond the controls' own handling:
// Enter presses the focused button, and while a command runs the controls
// that cannot act now take no input, so nothing is queued behind the
// operator's back. CLOSE COM always acts, and the boxes keep taking typing.
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "window/form1.h"

namespace window {
namespace {

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;  // Enter: the keypad's
}

// Clicks, keys and the wheel; Tab still moves the focus on.
bool IsOperatorInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    default:
      return false;
  }
}

}  // namespace

void Form1::WatchOperatorInput() {
  for (QWidget* w : std::initializer_list<QWidget*>{Command1, Command2, Command3, Command4,
                                                    Command5, scan, cont, Combo1, Combo2})
    w->installEventFilter(this);
  // A click into a list's edit field goes to the field, not to the list.
  for (QComboBox* list : {Combo1, Combo2}) list->lineEdit()->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (Busy() && watched != Command1 && IsOperatorInput(event)) return true;
  if (IsEnter(event)) {
    if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
      button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace window
