// The window keeps every point, its x in milliseconds since the epoch; the
// graphs get only the time shown, thinned to the lowest and highest point of
// each few pixels, so a redraw costs the same whatever the history holds
// (the plot strokes every point it holds again on each redraw). The plot's
// time axis counts seconds, as QCPAxisTickerDateTime reads it.
#include "window/trend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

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
    {QT_TRANSLATE_NOOP("window::TrendWindow", "1 min"), 60'000},
    {QT_TRANSLATE_NOOP("window::TrendWindow", "10 min"), TrendWindow::kDefaultSpanMs},
    {QT_TRANSLATE_NOOP("window::TrendWindow", "1 h"), 3'600'000}};

qint64 PollMs(const session::PollResult& poll) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(session::PollTime(poll).time_since_epoch()).count();
}

QString TimeText(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm:ss.zzz");
}

// A span the wheel made, for the span list: "45 s", "2.5 s", "8 min", "6.4 min".
QString SpanText(qint64 ms) {
  if (ms < 120'000)
    return TrendWindow::tr("%1 s").arg(std::round(static_cast<double>(ms) / 100.0) / 10.0);
  return TrendWindow::tr("%1 min").arg(std::round(static_cast<double>(ms) / 6'000.0) / 10.0);
}

using History = std::deque<QPointF>;

constexpr double kMsPerKey = 1000.0;  // the plot's keys are seconds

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

constexpr const char* kRawLabel = QT_TRANSLATE_NOOP("window::TrendWindow", "register value");

// [lo, hi] widened to whole steps of 1, 2 or 5 times a power of ten, about
// five of them across, so the axis ends on a labelled tick and stays put
// while the values move a little.
std::pair<double, double> NiceRange(double lo, double hi) {
  const double rough = (hi - lo) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double f : {2.0, 5.0, 10.0})
    if (step < rough) step = f * power;
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

}  // namespace

QString TimeAxisFormat(qint64 fromMs, qint64 toMs, int ticks) {
  // The ticker aims at span / ticks between ticks and steps by at least a
  // second from there on; below it, ticks fall within one second.
  const qint64 aimMs = (toMs - fromMs) / std::max(ticks, 1);
  const QString time = aimMs < 1000 ? "HH:mm:ss.zzz" : "HH:mm:ss";
  const bool crossesMidnight =
      QDateTime::fromMSecsSinceEpoch(fromMs).date() != QDateTime::fromMSecsSinceEpoch(toMs).date();
  // The date on a line of its own: one long line per tick would not fit.
  return crossesMidnight ? "yyyy-MM-dd\n" + time : time;
}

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
  setWindowTitle(tr("Tolvane — trend"));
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
  view_ = new TrendView(this);
  // The channel boxes above the plot name the colours; outputs are dashed.
  view_->legend->setVisible(false);
  view_->plotLayout()->setMargins(QMargins(4, 4, 4, 4));
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setTickCount(kTimeTicks);  // ShowRange sets the format for the time shown
  view_->xAxis->setTicker(ticker);
  view_->xAxis->setLabel(tr("time"));
  view_->yAxis->setLabel(tr(kRawLabel));
  view_->yAxis->setNumberFormat("f");
  view_->yAxis->setNumberPrecision(0);
  for (int c = 0; c < kChannels; ++c) {
    QCPGraph* g = view_->addGraph();
    g->setName(ChannelName(c));
    QPen pen(kChannelColours[c % 4], 1);  // wider pens cost twice as much to stroke
    if (c >= 4) pen.setStyle(Qt::DashLine);
    g->setPen(pen);
    graphs_[c] = g;
  }
  view_->onPan = [this](double f) { Pan(f); };
  view_->onZoom = [this](double factor, double x) { Zoom(factor, static_cast<qint64>(x)); };
  view_->onCursor = [this](const QPointF& p) { PointAt(p); };
  view_->onLive = [this] { ShowLatest(); };
  // The cursor has a buffered layer of its own: moving it repaints that
  // layer alone, not the graphs.
  view_->addLayer("cursor", view_->layer("main"), QCustomPlot::limAbove);
  view_->layer("cursor")->setMode(QCPLayer::lmBuffered);
  cursor_ = new QCPItemStraightLine(view_);
  cursor_->setLayer("cursor");
  cursor_->setPen(QPen(QColor(90, 90, 90), 1, Qt::DotLine));
  cursor_->setClipToAxisRect(true);
  cursor_->setVisible(false);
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
  for (const SpanChoice& s : kSpans) span_->addItem(tr(s.text), QVariant::fromValue(s.ms));
  span_->setCurrentIndex(1);
  QObject::connect(span_, &QComboBox::activated, this,
                   [this](int i) { SetSpan(span_->itemData(i).toLongLong()); });
  live_ = new QPushButton(tr("Live"), this);
  live_->setToolTip(tr("Follow the newest poll again (Home)"));
  QObject::connect(live_, &QPushButton::clicked, this, [this] { ShowLatest(); });
  auto* save = new QPushButton(tr("Save as PNG…"), this);
  QObject::connect(save, &QPushButton::clicked, this, [this] { SavePng(); });
  bar->addWidget(span_);
  bar->addWidget(live_);
  bar->addWidget(save);
  layout->addLayout(bar);
  layout->addWidget(view_, 1);
  readout_ = new QLabel(this);
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readout_->setText(
      tr("AO dashed · drag to pan, wheel to zoom, Home or Live to follow the newest poll"));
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
  const double width = view_->axisRect()->width();
  return std::max(kMinBuckets, static_cast<int>(width / kPixelsPerBucket));
}

void TrendWindow::Redraw() {
  if (!isVisible()) return;  // showEvent draws what came meanwhile
  for (int c = 0; c < kChannels; ++c) {
    drawn_[c] =
        Thinned(points_[c], static_cast<double>(from_), static_cast<double>(to_), Buckets());
    QVector<QCPGraphData> data;
    data.reserve(drawn_[c].size());
    for (const QPointF& p : drawn_[c])
      data.append(QCPGraphData(p.x() / kMsPerKey, Shown(c, p.y())));
    graphs_[c]->data()->set(data, true);
  }
  FitValues();
  Replot();
}

// One replot for everything changed in this turn of the event loop.
void TrendWindow::Replot() {
  view_->replot(QCustomPlot::rpQueuedReplot);
}

void TrendWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Flush();
}

void TrendWindow::SetChannelVisible(int channel, bool visible) {
  graphs_[channel]->setVisible(visible);
  if (shows_[channel]->isChecked() != visible) shows_[channel]->setChecked(visible);
  if (!isVisible()) return;
  FitValues();
  Replot();
}

bool TrendWindow::ChannelVisible(int channel) const {
  return graphs_[channel]->visible();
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
  spanMs_ = std::clamp(spanMs, kMinSpanMs, kMaxSpanMs);
  ShowSpanChoice();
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
  // No closer than a second across, no wider than the history kept.
  const double span = static_cast<double>(to_ - from_);
  const double wanted =
      std::clamp(span * factor, static_cast<double>(kMinSpanMs), static_cast<double>(kMaxSpanMs));
  const double scale = span > 0 ? wanted / span : 1.0;
  const qint64 from =
      centreMs + static_cast<qint64>(std::llround(static_cast<double>(from_ - centreMs) * scale));
  const qint64 to = from + static_cast<qint64>(std::llround(wanted));
  spanMs_ = to - from;
  ShowSpanChoice();
  flushTimer_.setInterval(FlushMsFor(spanMs_));
  ShowRange(from, to);
}

// The list names the span shown: its entry, or, for a span the wheel made,
// that span with no entry chosen, so that any entry can be chosen again.
void TrendWindow::ShowSpanChoice() {
  const int i = span_->findData(QVariant::fromValue(spanMs_));
  if (i < 0) span_->setPlaceholderText(SpanText(spanMs_));
  span_->setCurrentIndex(i);
}

void TrendWindow::ShowRange(qint64 from, qint64 to) {
  from_ = from;
  to_ = to;
  if (auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(view_->xAxis->ticker()))
    ticker->setDateTimeFormat(TimeAxisFormat(from, to, kTimeTicks));
  view_->xAxis->setRange(static_cast<double>(from) / kMsPerKey,
                         static_cast<double>(to) / kMsPerKey);
  live_->setEnabled(!following_);
  Redraw();
}

double TrendWindow::Shown(int channel, double raw) const {
  const std::optional<text::UnitMap>& map = maps_[static_cast<size_t>(channel)];
  return map ? text::ToUnits(*map, raw) : raw;
}

QCPAxis* TrendWindow::ValueAxis(int channel) const {
  return graphs_[channel]->valueAxis();
}

// The first unit goes on the right-hand axis the plot has; each further one
// gets an axis of its own beside it.
QCPAxis* TrendWindow::UnitAxis(const std::string& unit) {
  if (const auto known = unitAxes_.find(unit); known != unitAxes_.end()) return known->second;
  QCPAxis* axis = unitAxes_.empty() ? view_->yAxis2 : view_->axisRect()->addAxis(QCPAxis::atRight);
  axis->setLabel(unit.empty() ? tr("units") : QString::fromStdString(unit));
  axis->setNumberFormat("g");
  axis->setNumberPrecision(6);
  unitAxes_[unit] = axis;
  return axis;
}

void TrendWindow::SetMaps(const text::ChannelMaps& maps) {
  maps_ = maps;
  for (int c = 0; c < kChannels; ++c) {
    const std::optional<text::UnitMap>& map = maps_[static_cast<size_t>(c)];
    graphs_[c]->setValueAxis(map ? UnitAxis(map->unit) : view_->yAxis);
    shows_[c]->setText(ChannelName(c) +
                       (map && !map->unit.empty() ? " " + QString::fromStdString(map->unit) : ""));
  }
  if (isVisible()) Redraw();
}

// Each value axis spans what its visible channels show in the time shown;
// an axis no visible channel is drawn on is hidden.
void TrendWindow::FitValues() {
  FitAxis(view_->yAxis);
  for (const auto& [unit, axis] : unitAxes_) FitAxis(axis);
}

void TrendWindow::FitAxis(QCPAxis* axis) {
  double lo = std::numeric_limits<double>::max();
  double hi = std::numeric_limits<double>::lowest();
  bool used = false;
  const text::UnitMap* map = nullptr;  // the first channel's on a unit axis
  // The thinned points keep each stretch's lowest and highest point.
  for (int c = 0; c < kChannels; ++c) {
    if (!graphs_[c]->visible() || graphs_[c]->valueAxis() != axis) continue;
    used = true;
    if (maps_[static_cast<size_t>(c)] && !map) map = &*maps_[static_cast<size_t>(c)];
    for (const QPointF& p : drawn_[c]) {
      if (p.x() < static_cast<double>(from_) || p.x() > static_cast<double>(to_)) continue;
      lo = std::min(lo, Shown(c, p.y()));
      hi = std::max(hi, Shown(c, p.y()));
    }
  }
  const bool raw = axis == view_->yAxis;
  // The raw axis stays while nothing else is drawn, so an empty chart has one.
  const bool anyUnitUsed = std::any_of(graphs_.begin(), graphs_.end(), [&](QCPGraph* g) {
    return g->visible() && g->valueAxis() != view_->yAxis;
  });
  axis->setVisible(used || (raw && !anyUnitUsed));
  if (lo > hi) {  // nothing in the time shown: the map's range, or the 12-bit range
    lo = map ? std::min(map->eu[0], map->eu[1]) : 0;
    hi = map ? std::max(map->eu[0], map->eu[1]) : 4095;
  }
  if (raw) {
    // A flat line gets room for whole ticks: the axis shows no fractions, and
    // ticks half a register apart would read 999, 1000, 1000, 1001.
    const double margin = std::max((hi - lo) * 0.05, 3.0);
    // Register values are never negative: no room below zero for them.
    const auto [from, to] =
        NiceRange(lo >= 0 ? std::max(0.0, lo - margin) : lo - margin, hi + margin);
    axis->setRange(from, to);
    return;
  }
  // Values in units may be small or negative; a flat line gets a step of its decimals.
  const double step = std::pow(10.0, -(map ? map->decimals : 2));
  const double margin = std::max((hi - lo) * 0.05, step);
  const auto [from, to] = NiceRange(lo - margin, hi + margin);
  axis->setRange(from, to);
}

QString TrendWindow::ReadoutAt(qint64 ms) const {
  QString text = TimeText(ms);
  for (int c = 0; c < kChannels; ++c) {
    if (!graphs_[c]->visible()) continue;
    const auto after = After(points_[c], static_cast<double>(ms));
    const std::optional<text::UnitMap>& map = maps_[static_cast<size_t>(c)];
    QString value = QStringLiteral("-");
    if (after != points_[c].begin())
      value = map ? QString::fromStdString(text::UnitsText(*map, std::prev(after)->y()))
                  : QString::number(std::prev(after)->y());
    text += "   " + ChannelName(c) + ' ' + value;
  }
  return text;
}

QString TrendWindow::Readout() const {
  return readout_->text();
}

void TrendWindow::PointAt(const QPointF& viewPos) {
  const bool inside = view_->axisRect()->rect().contains(viewPos.toPoint());
  if (inside) {
    const double key = view_->xAxis->pixelToCoord(viewPos.x());
    readout_->setText(ReadoutAt(static_cast<qint64>(key * kMsPerKey)));
    cursor_->point1->setCoords(key, 0);
    cursor_->point2->setCoords(key, 1);
  }
  if (!inside && !cursor_->visible()) return;
  cursor_->setVisible(inside);
  view_->layer("cursor")->replot();
}

bool TrendWindow::SavePng() {
  QString path = choose_(this, tr("Save the trend as PNG"), tr("PNG images (*.png)"));
  if (path.isEmpty()) return false;
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  // Drawn afresh at the plot's size, so a replot still queued is in it.
  const bool written = view_->savePng(path);
  if (!written)
    notice_(this, tr("Save as PNG"), tr("Could not write %1").arg(QFileInfo(path).fileName()));
  return written;
}

QWidget* TrendWindow::View() const {
  return view_;
}

}  // namespace window
