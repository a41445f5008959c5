// The trend window: AI-1..AI-4 and AO-1..AO-4 over time (QCustomPlot). It
// follows the newest poll over the last 10 minutes until the operator pans
// or zooms; "Live" follows again. Each channel keeps a bounded number of
// points, and new points reach the chart in batches.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "session/session.h"
#include "text/unit_map.h"
#include "window/line_monitor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;

namespace window {

class TrendView;

// The points of `points` (in time order) between `from` and `to`, with one
// more at each end so that lines reach the edges, at most the lowest and the
// highest of each of `buckets` equal stretches: what a chart of that width
// can show, peaks kept.
QList<QPointF> Thinned(const std::deque<QPointF>& points, double from, double to, int buckets);

// How the time axis writes its `ticks` labels from `fromMs` to `toMs` (local
// time), so that no two labels read the same: seconds, and milliseconds once
// the ticks are closer than a second apart; the date too when the span
// crosses midnight.
QString TimeAxisFormat(qint64 fromMs, qint64 toMs, int ticks);

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kChannels = 8;  // 0..3 AI-1..AI-4, 4..7 AO-1..AO-4
  // An hour of one side polled every 500 ms.
  static constexpr size_t kPointsPerChannel = 7'200;
  static constexpr qint64 kDefaultSpanMs = 10 * 60 * 1000;
  // The widest the time shown may be: the history kept. Zooming out stops
  // there, so the chart never shows a stretch with nothing kept in it.
  static constexpr qint64 kMaxSpanMs = 60 * 60 * 1000;
  static constexpr qint64 kMinSpanMs = 1000;
  static constexpr int kTimeTicks = 6;  // as the ticker aims at them
  // How often new points reach the chart: every 1/200 of the span shown
  // (a few pixels, so a redraw more often would hardly show anything new),
  // 1 s to 5 s. A redraw of 10 minutes costs 1 to 2 ms of CPU.
  static int FlushMsFor(qint64 spanMs);

  TrendWindow(FileChooser choose, Notice notice, QWidget* parent = nullptr,
              size_t pointsPerChannel = kPointsPerChannel);

  // A good poll adds a point to each of its side's four channels, drawn at
  // the next flush; a failed one adds nothing (the line shows a gap in time).
  void Add(const session::PollResult& poll);
  // Moves the time shown to the newest poll (when following) and redraws
  // the chart if the window is shown.
  void Flush();
  void Clear();

  // A channel with a map is drawn in its units, on an axis of its unit
  // (shared by the channels of that unit, on the right); the others in raw
  // values on the left. The points kept stay raw, so a new profile redraws
  // the whole history in its units.
  void SetMaps(const text::ChannelMaps& maps);
  // The axis a channel is drawn on, and its label ("register value", "mA").
  QCPAxis* ValueAxis(int channel) const;

  // Every point kept, oldest first, raw.
  const std::deque<QPointF>& Points(int channel) const { return points_[channel]; }
  // What the chart draws of it (x in ms since the epoch, as Points; raw).
  const QList<QPointF>& Drawn(int channel) const { return drawn_[channel]; }
  static QString ChannelName(int channel);
  void SetChannelVisible(int channel, bool visible);
  bool ChannelVisible(int channel) const;

  // The time shown, in ms since the epoch.
  std::pair<qint64, qint64> Shown() const;
  bool Following() const { return following_; }
  // Back to following the newest poll, the span kept.
  void ShowLatest();
  void SetSpan(qint64 spanMs);
  // Moves the time shown by `fraction` of its span (negative: earlier).
  void Pan(double fraction);
  // Narrows (factor < 1) or widens the time shown around `centreMs`.
  void Zoom(double factor, qint64 centreMs);

  // "06:40:12.345  AI-1 12.00 mA  AI-2 1021 ..." for the visible channels:
  // each channel's last point at or before `ms`, in units where it has a map.
  QString ReadoutAt(qint64 ms) const;
  QString Readout() const;
  // The readout for a point of the chart view (its cursor).
  void PointAt(const QPointF& viewPos);

  // The chart into a PNG the operator chooses; false if not written.
  bool SavePng();
  // The plot: it takes the mouse and the keys.
  QWidget* View() const;

 private:
  void BuildChart();
  void BuildControls();
  static constexpr int kPixelsPerBucket = 3;
  static constexpr int kMinBuckets = 100;
  void ShowRange(qint64 from, qint64 to);
  void ShowSpanChoice();
  int Buckets() const;
  void Redraw();
  void FitValues();
  void FitAxis(QCPAxis* axis);
  QCPAxis* UnitAxis(const std::string& unit);
  double Shown(int channel, double raw) const;
  void Replot();
  void showEvent(QShowEvent* event) override;
  qint64 Newest() const;

  FileChooser choose_;
  Notice notice_;
  size_t capacity_;
  TrendView* view_ = nullptr;
  std::array<QCPGraph*, kChannels> graphs_{};
  std::array<std::deque<QPointF>, kChannels> points_;
  std::array<QList<QPointF>, kChannels> drawn_;
  std::array<QCheckBox*, kChannels> shows_{};
  text::ChannelMaps maps_;
  std::map<std::string, QCPAxis*> unitAxes_;  // created as units come, hidden when unused
  QComboBox* span_ = nullptr;
  QPushButton* live_ = nullptr;
  QLabel* readout_ = nullptr;
  QCPItemStraightLine* cursor_ = nullptr;
  QTimer flushTimer_;
  bool following_ = true;
  qint64 spanMs_ = kDefaultSpanMs;
  qint64 from_ = 0;
  qint64 to_ = 0;
};

}  // namespace window
