// The chart's x values are milliseconds since the epoch (what QDateTimeAxis
// reads). The window keeps every point; the series get only the time shown,
// thinned to the lowest and highest point of each few pixels, so a redraw
// costs the same whatever the history holds (Qt Charts strokes every point
// of a series again on each redraw).
#include "window/trend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>

#include "session/poll_log.h"
#include "window/trend_view.h"

namespace window {
namespace {

// AI-n and AO-n share a colour; the outputs are dashed.
const QColor kChannelColours[4] = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),
                                   QColor(148, 103, 189)};

struct SpanChoice {
  const char* text;
  qint64 ms;
};
const SpanChoice kSpans[] = {
    {"1 min", 60'000}, {"10 min", TrendWindow::kDefaultSpanMs}, {"1 h", 3'600'000}};

qint64 PollMs(const session::PollResult& poll) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(session::PollTime(poll).time_since_epoch()).count();
}

QString TimeText(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm:ss.zzz");
}

using History = std::deque<QPointF>;

// The first point after `x`.
History::const_iterator After(const History& points, double x) {
  return std::upper_bound(points.begin(), points.end(), x,
                          [](double at, const QPointF& p) { return at < p.x(); });
}

// The lowest and the highest point of [from, to) in time order; one if they are the same.
void AppendExtremes(History::const_iterator from, History::const_iterator to, QList<QPointF>& out) {
  auto lo = from;
  auto hi = from;
  for (auto i = from; i != to; ++i) {
    if (i->y() < lo->y()) lo = i;
    if (i->y() > hi->y()) hi = i;
  }
  out.append(*std::min(lo, hi));
  if (lo != hi) out.append(*std::max(lo, hi));
}

}  // namespace

QList<QPointF> Thinned(const History& points, double from, double to, int buckets) {
  auto first = After(points, from);
  if (first != points.begin()) --first;  // the line enters from the left edge
  auto last = After(points, to);
  if (last != points.end()) ++last;  // and leaves by the right one
  QList<QPointF> out;
  if (last - first <= 2 * buckets || to <= from) {
    out = QList<QPointF>(first, last);
    return out;
  }
  const double width = (to - from) / buckets;
  const auto bucketOf = [&](const QPointF& p) { return std::floor((p.x() - from) / width); };
  for (auto start = first; start != last;) {
    auto end = start;
    while (end != last && bucketOf(*end) == bucketOf(*start)) ++end;
    AppendExtremes(start, end, out);
    start = end;
  }
  return out;
}

TrendWindow::TrendWindow(FileChooser choose, Notice notice, QWidget* parent,
                         size_t pointsPerChannel)
    : QWidget(parent, Qt::Window),
      choose_(std::move(choose)),
      notice_(std::move(notice)),
      capacity_(std::max<size_t>(pointsPerChannel, 1)) {
  setWindowTitle("Tolvane — trend");
  BuildChart();
  BuildControls();
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(FlushMsFor(spanMs_));
  QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  ShowRange(now - spanMs_, now);
  resize(900, 520);
}

int TrendWindow::FlushMsFor(qint64 spanMs) {
  return static_cast<int>(std::clamp<qint64>(spanMs / 200, 1000, 5000));
}

QString TrendWindow::ChannelName(int channel) {
  return QStringLiteral("%1-%2").arg(channel < 4 ? "AI" : "AO").arg(channel % 4 + 1);
}

void TrendWindow::BuildChart() {
  chart_ = new QChart;
  // The channel boxes above the chart name the colours; outputs are dashed.
  chart_->legend()->hide();
  chart_->setMargins(QMargins(4, 4, 4, 4));
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setFormat("HH:mm:ss");
  timeAxis_->setTickCount(7);
  timeAxis_->setTitleText("time");
  valueAxis_ = new QValueAxis;
  valueAxis_->setLabelFormat("%d");
  valueAxis_->setTitleText("register value");
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(valueAxis_, Qt::AlignLeft);
  for (int c = 0; c < kChannels; ++c) {
    auto* s = new QLineSeries;
    s->setName(ChannelName(c));
    QPen pen(kChannelColours[c % 4], 1);  // wider pens cost twice as much to stroke
    if (c >= 4) pen.setStyle(Qt::DashLine);
    s->setPen(pen);
    chart_->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(valueAxis_);
    series_[c] = s;
  }
  view_ = new TrendView(chart_, this);
  view_->onPan = [this](double f) { Pan(f); };
  view_->onZoom = [this](double factor, double x) { Zoom(factor, static_cast<qint64>(x)); };
  view_->onCursor = [this](const QPointF& p) { PointAt(p); };
  view_->onLive = [this] { ShowLatest(); };
  cursor_ = new QGraphicsLineItem;
  cursor_->setPen(QPen(QColor(90, 90, 90), 1, Qt::DotLine));
  cursor_->setZValue(10);
  cursor_->hide();
  chart_->scene()->addItem(cursor_);
}

void TrendWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  for (int c = 0; c < kChannels; ++c) {
    shows_[c] = new QCheckBox(ChannelName(c), this);
    shows_[c]->setChecked(true);
    shows_[c]->setStyleSheet(QStringLiteral("color: %1").arg(kChannelColours[c % 4].name()));
    QObject::connect(shows_[c], &QCheckBox::toggled, this,
                     [this, c](bool on) { SetChannelVisible(c, on); });
    bar->addWidget(shows_[c]);
  }
  bar->addStretch();
  span_ = new QComboBox(this);
  for (const SpanChoice& s : kSpans) span_->addItem(s.text, QVariant::fromValue(s.ms));
  span_->setCurrentIndex(1);
  QObject::connect(span_, &QComboBox::activated, this,
                   [this](int i) { SetSpan(span_->itemData(i).toLongLong()); });
  live_ = new QPushButton("Live", this);
  live_->setToolTip("Follow the newest poll again (Home)");
  QObject::connect(live_, &QPushButton::clicked, this, [this] { ShowLatest(); });
  auto* save = new QPushButton("Save as PNG…", this);
  QObject::connect(save, &QPushButton::clicked, this, [this] { SavePng(); });
  bar->addWidget(span_);
  bar->addWidget(live_);
  bar->addWidget(save);
  layout->addLayout(bar);
  layout->addWidget(view_, 1);
  readout_ = new QLabel(this);
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readout_->setText(
      "AO dashed · drag to pan, wheel to zoom, Home or Live to follow the newest poll");
  layout->addWidget(readout_);
}

void TrendWindow::Add(const session::PollResult& poll) {
  if (!poll.outcome.ok()) return;
  const qint64 ms = PollMs(poll);
  const int first = poll.side == session::Side::Input ? 0 : 4;
  for (int i = 0; i < 4; ++i) {
    History& points = points_[first + i];
    points.emplace_back(static_cast<double>(ms), poll.values[i]);
    if (points.size() > capacity_) points.pop_front();
  }
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TrendWindow::Flush() {
  flushTimer_.stop();
  if (following_)
    ShowLatest();
  else
    Redraw();
}

void TrendWindow::Clear() {
  for (History& p : points_) p.clear();
  Redraw();
}

int TrendWindow::Buckets() const {
  const double width = chart_->plotArea().width();
  return std::max(kMinBuckets, static_cast<int>(width / kPixelsPerBucket));
}

void TrendWindow::Redraw() {
  if (!isVisible()) return;  // showEvent draws what came meanwhile
  for (int c = 0; c < kChannels; ++c)
    series_[c]->replace(
        Thinned(points_[c], static_cast<double>(from_), static_cast<double>(to_), Buckets()));
  FitValues();
}

void TrendWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Flush();
}

void TrendWindow::SetChannelVisible(int channel, bool visible) {
  series_[channel]->setVisible(visible);
  if (shows_[channel]->isChecked() != visible) shows_[channel]->setChecked(visible);
  if (isVisible()) FitValues();
}

bool TrendWindow::ChannelVisible(int channel) const {
  return series_[channel]->isVisible();
}

std::pair<qint64, qint64> TrendWindow::Shown() const {
  return {from_, to_};
}

qint64 TrendWindow::Newest() const {
  double newest = std::numeric_limits<double>::lowest();
  for (const History& p : points_)
    if (!p.empty()) newest = std::max(newest, p.back().x());
  if (newest == std::numeric_limits<double>::lowest()) return QDateTime::currentMSecsSinceEpoch();
  return static_cast<qint64>(newest);
}

void TrendWindow::ShowLatest() {
  following_ = true;
  const qint64 newest = Newest();
  ShowRange(newest - spanMs_, newest);
}

void TrendWindow::SetSpan(qint64 spanMs) {
  spanMs_ = std::max<qint64>(spanMs, 1000);
  if (const int i = span_->findData(QVariant::fromValue(spanMs_)); i >= 0)
    span_->setCurrentIndex(i);
  flushTimer_.setInterval(FlushMsFor(spanMs_));
  if (following_) {
    ShowLatest();
  } else {
    const qint64 centre = (from_ + to_) / 2;
    ShowRange(centre - spanMs_ / 2, centre + spanMs_ / 2);
  }
}

void TrendWindow::Pan(double fraction) {
  following_ = false;
  const auto shift = static_cast<qint64>(fraction * static_cast<double>(to_ - from_));
  ShowRange(from_ + shift, to_ + shift);
}

void TrendWindow::Zoom(double factor, qint64 centreMs) {
  following_ = false;
  centreMs = std::clamp(centreMs, from_, to_);
  const auto scaled = [&](qint64 edge) {
    return centreMs + static_cast<qint64>(static_cast<double>(edge - centreMs) * factor);
  };
  qint64 from = scaled(from_);
  qint64 to = scaled(to_);
  if (to - from < 1000) to = from + 1000;  // no closer than a second across
  spanMs_ = to - from;
  flushTimer_.setInterval(FlushMsFor(spanMs_));
  ShowRange(from, to);
}

void TrendWindow::ShowRange(qint64 from, qint64 to) {
  from_ = from;
  to_ = to;
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  live_->setEnabled(!following_);
  Redraw();
}

// The value axis spans what the visible channels show in the time shown.
void TrendWindow::FitValues() {
  double lo = std::numeric_limits<double>::max();
  double hi = std::numeric_limits<double>::lowest();
  // The thinned series keep each stretch's lowest and highest point.
  for (const QLineSeries* s : series_) {
    if (!s->isVisible()) continue;
    for (int i = 0; i < s->count(); ++i) {
      const QPointF p = s->at(i);
      if (p.x() < static_cast<double>(from_) || p.x() > static_cast<double>(to_)) continue;
      lo = std::min(lo, p.y());
      hi = std::max(hi, p.y());
    }
  }
  if (lo > hi) {
    lo = 0;
    hi = 4095;
  }
  const double margin = std::max((hi - lo) * 0.05, 1.0);
  // Register values are never negative: no room below zero for them.
  valueAxis_->setRange(lo >= 0 ? std::max(0.0, lo - margin) : lo - margin, hi + margin);
  valueAxis_->applyNiceNumbers();
}

QString TrendWindow::ReadoutAt(qint64 ms) const {
  QString text = TimeText(ms);
  for (int c = 0; c < kChannels; ++c) {
    if (!series_[c]->isVisible()) continue;
    const auto after = After(points_[c], static_cast<double>(ms));
    const QString value =
        after == points_[c].begin() ? QStringLiteral("-") : QString::number(std::prev(after)->y());
    text += "   " + ChannelName(c) + ' ' + value;
  }
  return text;
}

QString TrendWindow::Readout() const {
  return readout_->text();
}

void TrendWindow::PointAt(const QPointF& viewPos) {
  const QPointF scenePos = view_->mapToScene(viewPos.toPoint());
  const QPointF chartPos = chart_->mapFromScene(scenePos);
  const QRectF plot = chart_->plotArea();
  if (!plot.contains(chartPos)) {
    cursor_->hide();
    return;
  }
  const QPointF value = chart_->mapToValue(chartPos, series_[0]);
  readout_->setText(ReadoutAt(static_cast<qint64>(value.x())));
  const QPointF top = chart_->mapToScene(QPointF(chartPos.x(), plot.top()));
  const QPointF bottom = chart_->mapToScene(QPointF(chartPos.x(), plot.bottom()));
  cursor_->setLine(QLineF(top, bottom));
  cursor_->show();
}

bool TrendWindow::SavePng() {
  QString path = choose_(this, "Save the trend as PNG", "PNG images (*.png)");
  if (path.isEmpty()) return false;
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  const bool written = view_->grab().save(path, "PNG");
  if (!written) notice_(this, "Save as PNG", "Could not write " + QFileInfo(path).fileName());
  return written;
}

QChartView* TrendWindow::View() const {
  return view_;
}

}  // namespace window
