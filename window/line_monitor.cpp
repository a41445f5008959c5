// The monitor shows the model through the "errors only" filter and follows
// new rows while the operator is at the bottom of the table; scrolled up, the
// table stays where it is.
#include "window/line_monitor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "session/poll_log.h"

namespace window {
namespace {

QString Ms(double ms) {
  return QString::number(ms, 'f', 2) + " ms";
}

void AddCount(QStringList& parts, const char* name, uint64_t n) {
  parts << QStringLiteral("%1 %2").arg(name).arg(n);
}

// Draws a cell's text on one line, clipped to the cell, and its row's tone:
// the styled delegate lays every cell out again for eliding, which costs the
// monitor several times more CPU per refresh than the text itself.
class PlainCellPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant tone = index.data(Qt::BackgroundRole);
    if (selected)
      painter->fillRect(option.rect, option.palette.highlight());
    else if (tone.isValid())
      painter->fillRect(option.rect, tone.value<QBrush>());
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(selected         ? option.palette.highlightedText().color()
                    : tone.isValid() ? QColor(Qt::black)
                                     : option.palette.text().color());
    const QFontMetrics& fm = option.fontMetrics;
    const int baseline =
        option.rect.top() + (option.rect.height() + fm.ascent() - fm.descent()) / 2;
    painter->drawText(QPoint(option.rect.left() + 3, baseline), index.data().toString());
    painter->restore();
  }
};

QString ExceptionCodes(const session::LineCounts& c) {
  QStringList codes;
  for (const auto& [code, n] : c.exceptionsByCode)
    codes << QStringLiteral("%1×%2").arg(code, 2, 16, QLatin1Char('0')).toUpper().arg(n);
  return codes.isEmpty() ? QString() : " (" + codes.join(", ") + ")";
}

const int kColumnWidths[MonitorModel::kColumns] = {95, 34, 40, 160, 80, 150, 300, 230, 80, 70};

}  // namespace

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

QString ChooseLogFile(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getSaveFileName(
      parent, caption, QString(), filter, nullptr,
      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString CountersText(const session::LineStats& stats) {
  const session::LineCounts& c = stats.Counts();
  QStringList parts;
  AddCount(parts, "polls", c.requests);
  AddCount(parts, "good", c.good);
  AddCount(parts, "no reply", c.noReply);
  AddCount(parts, "short", c.shortReply);
  AddCount(parts, "bad checksum", c.badChecksum);
  AddCount(parts, "other address", c.otherAddress);
  AddCount(parts, "wrong function", c.wrongFunction);
  AddCount(parts, "bad echo", c.badEcho);
  AddCount(parts, "echo of the request", c.echoOfRequest);
  parts << QStringLiteral("exceptions %1").arg(c.exceptions) + ExceptionCodes(c);
  AddCount(parts, "port errors", c.portErrors);
  QString timing = QStringLiteral("loss %1 %").arg(stats.LossPercent(), 0, 'f', 1);
  if (const auto rt = stats.RoundTrips())
    timing += " · round trip median " + Ms(rt->medianMs) + ", p95 " + Ms(rt->p95Ms);
  else
    timing += " · round trip -";
  // Echoes the echo option dropped are no failure: counted apart, when there are any.
  if (c.echoesDropped + c.echoesMissing > 0)
    timing += QStringLiteral(" · echoes dropped %1, missing %2")
                  .arg(c.echoesDropped)
                  .arg(c.echoesMissing);
  return parts.join(QStringLiteral(" · ")) + '\n' + timing;
}

LineMonitor::LineMonitor(FileChooser choose, Notice notice, QWidget* parent)
    : QWidget(parent, Qt::Window),
      choose_(std::move(choose)),
      notice_(std::move(notice)),
      model_(MonitorModel::kDefaultCapacity, this),
      filter_(model_, this) {
  setWindowTitle("Tolvane — line monitor");
  BuildControls();
  ShowCounters();
  QObject::connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { FollowNewRows(); });
  countersDue_.setSingleShot(true);
  countersDue_.setInterval(MonitorModel::kFlushMs);
  QObject::connect(&countersDue_, &QTimer::timeout, this, [this] { ShowCounters(); });
  resize(1270, 520);  // every column shown, the round trip and the gap included
}

void LineMonitor::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  pauseButton = new QPushButton("Pause", this);
  pauseButton->setCheckable(true);
  QObject::connect(pauseButton, &QPushButton::toggled, this, [this](bool on) { SetPaused(on); });
  auto* clear = new QPushButton("Clear", this);
  QObject::connect(clear, &QPushButton::clicked, this, [this] { ClearRows(); });
  errorsOnlyBox = new QCheckBox("errors only", this);
  QObject::connect(errorsOnlyBox, &QCheckBox::toggled, this,
                   [this](bool on) { SetErrorsOnly(on); });
  auto* copy = new QPushButton("Copy", this);
  QObject::connect(copy, &QPushButton::clicked, this, [this] { CopyRows(); });
  auto* save = new QPushButton("Save as CSV…", this);
  QObject::connect(save, &QPushButton::clicked, this, [this] { SaveCsv(); });
  for (QWidget* w : std::initializer_list<QWidget*>{pauseButton, clear, errorsOnlyBox, copy, save})
    bar->addWidget(w);
  bar->addStretch();
  layout->addLayout(bar);

  auto* counters = new QHBoxLayout;
  counters_ = new QLabel(this);
  counters_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wrapped, so that a counter more never makes the window wider than it is.
  counters_->setWordWrap(true);
  auto* reset = new QPushButton("Reset", this);
  reset->setToolTip("Start the counters again from zero");
  QObject::connect(reset, &QPushButton::clicked, this, [this] { ResetCounters(); });
  counters->addWidget(counters_, 1);
  counters->addWidget(reset);
  layout->addLayout(counters);

  table_ = new QTableView(this);
  table_->setModel(&filter_);
  table_->setItemDelegate(new PlainCellPainter(table_));
  // Rows are told apart by alternating shades: a grid line the height of the
  // table costs more to draw than the rows it separates.
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  QPalette shades = table_->palette();
  shades.setColor(QPalette::AlternateBase, QColor(238, 242, 248));
  table_->setPalette(shades);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < MonitorModel::kColumns; ++c) table_->setColumnWidth(c, kColumnWidths[c]);
  layout->addWidget(table_, 1);
}

void LineMonitor::SetMaps(const text::ChannelMaps& maps) {
  model_.SetMaps(maps);
  const bool units = std::any_of(maps.begin(), maps.end(), [](const auto& m) { return m; });
  // "3806 (18.87 mA)" four times: the raw width and a unit's text again.
  table_->setColumnWidth(MonitorModel::Values, units ? 2 * kColumnWidths[MonitorModel::Values] + 60
                                                     : kColumnWidths[MonitorModel::Values]);
}

void LineMonitor::Take(const std::vector<session::FrameRecord>& frames) {
  model_.Add(frames);
}

void LineMonitor::Count(const session::PollResult& poll) {
  stats_.Add(poll);
  if (!countersDue_.isActive()) countersDue_.start();
}

void LineMonitor::ResetCounters() {
  stats_.Reset();
  ShowCounters();
}

QString LineMonitor::CountersShown() {
  ShowCounters();
  return counters_->text();
}

void LineMonitor::ShowCounters() {
  countersDue_.stop();
  counters_->setText(CountersText(stats_));
}

void LineMonitor::showEvent(QShowEvent* event) {
  ShowCounters();
  QWidget::showEvent(event);
}

void LineMonitor::SetPaused(bool paused) {
  model_.SetPaused(paused);
  if (pauseButton->isChecked() != paused) pauseButton->setChecked(paused);
}

void LineMonitor::SetErrorsOnly(bool on) {
  filter_.SetErrorsOnly(on);
  if (errorsOnlyBox->isChecked() != on) errorsOnlyBox->setChecked(on);
}

void LineMonitor::ClearRows() {
  model_.Clear();
}

void LineMonitor::CopyRows() {
  std::set<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.insert(i.row());
  if (rows.empty())
    for (int r = 0; r < filter_.rowCount(); ++r) rows.insert(r);
  QStringList lines;
  for (int r : rows) {
    const int source = filter_.mapToSource(filter_.index(r, 0)).row();
    QStringList cells;
    for (int c = 0; c < MonitorModel::kColumns; ++c) cells << model_.Text(source, c);
    lines << cells.join('\t');
  }
  QApplication::clipboard()->setText(lines.join('\n') + (lines.isEmpty() ? "" : "\n"));
}

bool LineMonitor::SaveCsv() {
  const QString path = choose_(this, "Save the monitor's rows as CSV", "CSV files (*.csv)");
  if (path.isEmpty()) return false;
  // Written as the CSV log writes, so that a failure says the system's
  // reason ("No space left on device"), not a toolkit's "Unknown error".
  const std::string why = session::WriteWholeFile(path.toStdString(), model_.Csv());
  if (!why.empty())
    notice_(this, "Save as CSV",
            "Could not write " + QFileInfo(path).fileName() + ": " + QString::fromStdString(why));
  return why.empty();
}

void LineMonitor::FollowNewRows() {
  if (!isVisible()) return;
  QScrollBar* bar = table_->verticalScrollBar();
  if (bar->value() >= bar->maximum() - 2) table_->scrollToBottom();
}

}  // namespace window
