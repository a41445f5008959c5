// The monitor shows the model through the "errors only" filter and follows
// new rows while the operator is at the bottom of the table; scrolled up, the
// table stays where it is.
#include "window/line_monitor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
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

// Looks the text up at run time in the "monitor" context, the one these free functions share
// because they have no class of their own to call tr() on.
QString Tr(const char* text) {
  return QCoreApplication::translate("monitor", text);
}

QString Ms(double ms) {
  return QCoreApplication::translate("monitor", "%1 ms").arg(ms, 0, 'f', 2);
}

// `name` is marked with QT_TRANSLATE_NOOP where it is given.
void AddCount(QStringList& parts, const char* name, uint64_t n) {
  parts << QCoreApplication::translate("monitor", "%1 %2").arg(Tr(name)).arg(n);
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
    // Selection wins over the row's tone. With neither, nothing is filled here, so the alternating
    // shade the view has already drawn stays visible.
    if (selected)
      painter->fillRect(option.rect, option.palette.highlight());
    else if (tone.isValid())
      painter->fillRect(option.rect, tone.value<QBrush>());
    // The view hands the same painter to cell after cell: without save and restore this clip and
    // pen would carry over into the next one.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(selected         ? option.palette.highlightedText().color()
                    : tone.isValid() ? QColor(Qt::black)
                                     : option.palette.text().color());
    const QFontMetrics& fm = option.fontMetrics;
    // drawText takes the baseline, not the top. In a cell 20 high with ascent 12 and descent 4 it
    // lies (20 + 12 - 4) / 2 = 14 below the top, so the text fills 2 to 18 and is centred.
    const int baseline =
        option.rect.top() + (option.rect.height() + fm.ascent() - fm.descent()) / 2;
    painter->drawText(QPoint(option.rect.left() + 3, baseline), index.data().toString());
    painter->restore();
  }
};

// Lists the codes as two hex digits with their counts: code 2 three times and code 11 once give "
// (02×3, 0B×1)". With no exceptions it is empty, so the caller can append it unconditionally.
QString ExceptionCodes(const session::LineCounts& c) {
  QStringList codes;
  for (const auto& [code, n] : c.exceptionsByCode)
    codes << QStringLiteral("%1×%2").arg(code, 2, 16, QLatin1Char('0')).toUpper().arg(n);
  return codes.isEmpty() ? QString()
                         : QCoreApplication::translate("monitor", " (%1)")
                               .arg(codes.join(QCoreApplication::translate("monitor", ", ")));
}

// Pixels, in the order of the model's columns. They add up to 1239, which the window's starting
// width of 1270 is chosen to hold. A column added to the model without a width here would get 0.
const int kColumnWidths[MonitorModel::kColumns] = {95, 34, 40, 160, 80, 150, 300, 230, 80, 70};

}  // namespace

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

// Unlike ChooseSaveFile, this picks an existing file without asking whether to overwrite it.
QString ChooseLogFile(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getSaveFileName(
      parent, caption, QString(), filter, nullptr,
      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

// Builds two lines: the counts by outcome, then loss and round trip times. The names stay in
// English up to AddCount, which translates them, so each literal needs its marker here to be found
// for translation.
QString CountersText(const session::LineStats& stats) {
  const session::LineCounts& c = stats.Counts();
  QStringList parts;
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "polls"), c.requests);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "good"), c.good);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "no reply"), c.noReply);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "short"), c.shortReply);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "bad checksum"), c.badChecksum);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "other address"), c.otherAddress);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "wrong function"), c.wrongFunction);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "bad echo"), c.badEcho);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "echo of the request"), c.echoOfRequest);
  parts << QCoreApplication::translate("monitor", "exceptions %1").arg(c.exceptions) +
               ExceptionCodes(c);
  AddCount(parts, QT_TRANSLATE_NOOP("monitor", "port errors"), c.portErrors);
  QString timing =
      QCoreApplication::translate("monitor", "loss %1 %").arg(stats.LossPercent(), 0, 'f', 1);
  // There may be no round trips to summarise yet; a dash then stands in place of the median and
  // p95.
  if (const auto rt = stats.RoundTrips())
    timing += QCoreApplication::translate("monitor", " · round trip median %1, p95 %2")
                  .arg(Ms(rt->medianMs), Ms(rt->p95Ms));
  else
    timing += QCoreApplication::translate("monitor", " · round trip -");
  // Echoes the echo option dropped are no failure: counted apart, when there are any.
  if (c.echoesDropped + c.echoesMissing > 0)
    timing += QCoreApplication::translate("monitor", " · echoes dropped %1, missing %2")
                  .arg(c.echoesDropped)
                  .arg(c.echoesMissing);
  return parts.join(QCoreApplication::translate("monitor", " · ")) + '\n' + timing;
}

// Qt::Window makes this a window of its own even with a parent, which still owns it. The controls
// must be built before ShowCounters, which writes into the label made there.
LineMonitor::LineMonitor(FileChooser choose, Notice notice, QWidget* parent)
    : QWidget(parent, Qt::Window),
      choose_(std::move(choose)),
      notice_(std::move(notice)),
      model_(MonitorModel::kDefaultCapacity, MonitorModel::kFlushMs, this),
      filter_(model_, this) {
  setWindowTitle(tr("Tolvane — line monitor"));
  BuildControls();
  ShowCounters();
  QObject::connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { FollowNewRows(); });
  // One shot per burst: Count starts the timer and ShowCounters stops it, so a run of polls
  // rewrites the label about once per kFlushMs instead of once per poll.
  countersDue_.setSingleShot(true);
  countersDue_.setInterval(MonitorModel::kFlushMs);
  QObject::connect(&countersDue_, &QTimer::timeout, this, [this] { ShowCounters(); });
  resize(1270, 520);  // every column shown, the round trip and the gap included
}

// Lays out the button bar, the counters and the table from top to bottom. The buttons call the
// same methods the program can call, so a click and a call from code take one path.
void LineMonitor::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  pauseButton = new QPushButton(tr("Pause"), this);
  pauseButton->setCheckable(true);
  QObject::connect(pauseButton, &QPushButton::toggled, this, [this](bool on) { SetPaused(on); });
  auto* clear = new QPushButton(tr("Clear"), this);
  QObject::connect(clear, &QPushButton::clicked, this, [this] { ClearRows(); });
  errorsOnlyBox = new QCheckBox(tr("errors only"), this);
  QObject::connect(errorsOnlyBox, &QCheckBox::toggled, this,
                   [this](bool on) { SetErrorsOnly(on); });
  auto* copy = new QPushButton(tr("Copy"), this);
  QObject::connect(copy, &QPushButton::clicked, this, [this] { CopyRows(); });
  auto* save = new QPushButton(tr("Save as CSV…"), this);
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
  auto* reset = new QPushButton(tr("Reset"), this);
  reset->setToolTip(tr("Start the counters again from zero"));
  QObject::connect(reset, &QPushButton::clicked, this, [this] { ResetCounters(); });
  counters->addWidget(counters_, 1);
  counters->addWidget(reset);
  layout->addLayout(counters);

  table_ = new QTableView(this);
  // The table sees the filter, not the model, so its row numbers are the filter's and must be
  // mapped back before the model is asked, as CopyRows does.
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
  // One fixed height for all rows, taken from the font, fits the single line the cell painter
  // draws and spares the view measuring rows.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < MonitorModel::kColumns; ++c) table_->setColumnWidth(c, kColumnWidths[c]);
  layout->addWidget(table_, 1);
}

void LineMonitor::SetMaps(const text::ChannelMaps& maps) {
  model_.SetMaps(maps);
  // One mapped channel is enough to widen the column; when no map is left it returns to its plain
  // width. Either way a width the operator dragged is replaced.
  const bool units = std::any_of(maps.begin(), maps.end(), [](const auto& m) { return m; });
  // "3806 (18.87 mA)" four times: the raw width and a unit's text again.
  table_->setColumnWidth(MonitorModel::Values, units ? 2 * kColumnWidths[MonitorModel::Values] + 60
                                                     : kColumnWidths[MonitorModel::Values]);
}

// Feeds the rows alone. The counters come through Count, so pausing or clearing the rows does not
// touch them.
void LineMonitor::Take(const std::vector<session::FrameRecord>& frames) {
  model_.Add(frames);
}

void LineMonitor::Count(const session::PollResult& poll) {
  stats_.Add(poll);
  // A running timer is left alone: restarting it at each poll would push the refresh back again
  // and again, and with polls closer together than the interval it would never come.
  if (!countersDue_.isActive()) countersDue_.start();
}

void LineMonitor::ResetCounters() {
  stats_.Reset();
  ShowCounters();
}

// Refreshes first, so the text includes polls still waiting for the timer.
QString LineMonitor::CountersShown() {
  ShowCounters();
  return counters_->text();
}

void LineMonitor::ShowCounters() {
  // The text set next covers everything counted so far, so a pending refresh has nothing left to
  // do; the next Count starts the timer again.
  countersDue_.stop();
  counters_->setText(CountersText(stats_));
}

void LineMonitor::showEvent(QShowEvent* event) {
  ShowCounters();
  QWidget::showEvent(event);
}

void LineMonitor::SetPaused(bool paused) {
  model_.SetPaused(paused);
  // Keeps the button in step when the call comes from code. setChecked fires toggled, which enters
  // here once more with the same value; the button then already matches, and the loop ends.
  if (pauseButton->isChecked() != paused) pauseButton->setChecked(paused);
}

void LineMonitor::SetErrorsOnly(bool on) {
  filter_.SetErrorsOnly(on);
  // The comparison ends the round trip through toggled, as in SetPaused.
  if (errorsOnlyBox->isChecked() != on) errorsOnlyBox->setChecked(on);
}

void LineMonitor::ClearRows() {
  model_.Clear();
}

// Copies the selected rows, or all rows the filter lets through when none is selected, as
// tab-separated lines. The set puts them in table order, whatever order they were selected in.
void LineMonitor::CopyRows() {
  std::set<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.insert(i.row());
  if (rows.empty())
    for (int r = 0; r < filter_.rowCount(); ++r) rows.insert(r);
  QStringList lines;
  for (int r : rows) {
    // With "errors only" on, row 0 of the table may be row 7 of the model, and Text wants the
    // model's number.
    const int source = filter_.mapToSource(filter_.index(r, 0)).row();
    QStringList cells;
    for (int c = 0; c < MonitorModel::kColumns; ++c) cells << model_.Text(source, c);
    lines << cells.join('\t');
  }
  // Each line ends with a newline, the last one too; with no rows the clipboard gets an empty text
  // rather than a lone newline.
  QApplication::clipboard()->setText(lines.join('\n') + (lines.isEmpty() ? "" : "\n"));
}

// True means the file was written. A cancelled dialog returns false silently, a failed write
// returns false after the notice. The text is asked of the model, not of the filter that CopyRows
// goes through.
bool LineMonitor::SaveCsv() {
  const QString path = choose_(this, tr("Save the monitor's rows as CSV"), tr("CSV files (*.csv)"));
  if (path.isEmpty()) return false;
  // Written as the CSV log writes, so that a failure says the system's
  // reason ("No space left on device"), not a toolkit's "Unknown error".
  const std::string why = session::WriteWholeFile(path.toStdString(), model_.Csv());
  if (!why.empty())
    notice_(
        this, tr("Save as CSV"),
        tr("Could not write %1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(why)));
  return why.empty();
}

void LineMonitor::FollowNewRows() {
  if (!isVisible()) return;
  QScrollBar* bar = table_->verticalScrollBar();
  // Within 2 steps of the end counts as the bottom: with a maximum of 100, positions 98 to 100
  // follow and 97 stays. A table too short to scroll has value and maximum 0 and so follows too.
  if (bar->value() >= bar->maximum() - 2) table_->scrollToBottom();
}

}  // namespace window
