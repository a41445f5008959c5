// The tools beside the operator window: the line monitor (F2), the trend
// (F3) and the CSV log (F4), reached from the form's context menu and by
// their shortcuts, so the form's own layout stays as it is. LineTools is the
// window's session::LineObserver; the form owns it.
//
//   window::LineTools* tools = window::InstallLineTools(form, {});
//   form.AddObserver(tools);
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "session/line_observer.h"
#include "session/poll_log.h"
#include "window/line_monitor.h"
#include "window/trend.h"

class QAction;
class QWidget;

namespace window {

struct LineToolsParts {
  FileChooser choose;     // empty: the Qt file dialog (ChooseSaveFile)
  FileChooser chooseLog;  // empty: the Qt file dialog for a log (ChooseLogFile)
  Notice notice;          // empty: a warning message box
};

class LineTools : public QObject, public session::LineObserver {
  Q_OBJECT

 public:
  // Adds the actions to `form`; `form` becomes the parent of the tools and
  // of their windows.
  LineTools(QWidget& form, LineToolsParts parts);
  ~LineTools() override;

  // --- LineObserver ---
  void PortOpened(const session::OpenResult& result) override;
  void Polled(const session::PollResult& result) override;
  void FramesCrossed(const std::vector<session::FrameRecord>& frames) override;
  void LinkChanged(const session::LinkEvent& event) override;

  void ShowMonitor();
  void ShowTrend();
  // Asks for a file and starts logging to it; false if cancelled or it
  // could not be opened (said in a message).
  bool StartLog();
  void StopLog();
  bool Logging() const { return log_.IsOpen(); }
  // The channels' maps from the window's profile: the monitor's values, the
  // trend and the log show them in units from now on. A log started while
  // maps are set has the unit columns to its end.
  void SetMaps(const text::ChannelMaps& maps);

  LineMonitor& Monitor() { return *monitor_; }
  TrendWindow& Trend() { return *trend_; }
  QAction* monitorAction = nullptr;
  QAction* trendAction = nullptr;
  QAction* logAction = nullptr;
  QAction* stopLogAction = nullptr;

 private:
  void AddActions();
  void ShowLogging();
  void LogStopped(const QString& why);
  void Tell(const QString& title, const QString& text);

  QWidget& form_;
  LineToolsParts parts_;
  LineMonitor* monitor_ = nullptr;
  TrendWindow* trend_ = nullptr;
  session::PollLog log_;
  text::ChannelMaps maps_;
};

// Builds the tools onto `form` (which owns them) and returns them for the
// form's AddObserver.
LineTools* InstallLineTools(QWidget& form, LineToolsParts parts = {});

}  // namespace window
