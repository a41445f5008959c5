// The texts come from the record's own decoding and hex (session/), so a row
// shows what crossed: a corrupted frame decodes as the bytes say.
#include "window/line_monitor_model.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>

#include "session/poll_log.h"
#include "window/translated.h"

namespace window {
namespace {

using session::Direction;
using session::FrameRecord;
using session::OutcomeKind;

// Indexed by Column, so the order here must follow the enum. QT_TRANSLATE_NOOP only marks the
// texts; headerData translates them when it is asked.
const char* const kHeaders[MonitorModel::kColumns] = {
    QT_TRANSLATE_NOOP("monitor", "time"),          QT_TRANSLATE_NOOP("monitor", "dir"),
    QT_TRANSLATE_NOOP("monitor", "addr"),          QT_TRANSLATE_NOOP("monitor", "function"),
    QT_TRANSLATE_NOOP("monitor", "start / count"), QT_TRANSLATE_NOOP("monitor", "values"),
    QT_TRANSLATE_NOOP("monitor", "hex"),           QT_TRANSLATE_NOOP("monitor", "outcome"),
    QT_TRANSLATE_NOOP("monitor", "round trip"),    QT_TRANSLATE_NOOP("monitor", "gap")};

// The direction's machine name (as in the CSV) shown in the window's language.
[[maybe_unused]] const char* const kDirections[] = {QT_TRANSLATE_NOOP("monitor", "out"),
                                                    QT_TRANSLATE_NOOP("monitor", "in"),
                                                    QT_TRANSLATE_NOOP("monitor", "link")};

qint64 WallMs(const FrameRecord& r) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(r.wall.time_since_epoch()).count();
}

// Two digits, padded with a zero: 3 gives "03", 16 gives "10".
QString Hex2(uint8_t b) {
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// The map of the i-th value of a frame: registers 0..3 of the input side
// (function 04) are AI-1..AI-4, of the holding side (03, 16) AO-1..AO-4.
const text::UnitMap* MapOf(const session::DecodedFrame& d, size_t i,
                           const text::ChannelMaps& maps) {
  // Any other function, or a frame without a function, shows its raw values alone.
  if (!d.function || (*d.function != 3 && *d.function != 4 && *d.function != 16)) return nullptr;
  const int64_t reg = d.start.value_or(0) + static_cast<int64_t>(i);
  if (reg < 0 || reg >= 4) return nullptr;
  // The input side sits at maps[0..3], the holding side at maps[4..7]. With start 2 and i = 1, reg
  // is 3: function 04 takes maps[3], function 03 takes maps[7]. The pointer returned leads into
  // the caller's maps and lives no longer than they do.
  const std::optional<text::UnitMap>& map = maps[(*d.function == 4 ? 0 : 4) + reg];
  return map ? &*map : nullptr;
}

QString ValuesText(const session::DecodedFrame& d, const text::ChannelMaps& maps) {
  QStringList parts;
  for (size_t i = 0; i < d.values.size(); ++i) {
    QString part = QString::number(d.values[i]);
    if (const text::UnitMap* map = MapOf(d, i, maps))
      part += " (" + QString::fromStdString(text::UnitsText(*map, d.values[i])) + ")";
    parts << part;
  }
  return parts.join(' ');
}

// An inbound record without bytes stands for a reply that never came; it shows as "(silence)" and
// has no round trip.
bool Silence(const FrameRecord& r) {
  return r.direction == Direction::In && r.bytes.empty();
}

// The row's outcome as words: shown translated, saved in English as kelmctl's
// trace writes it.
text::Words ResultWords(const FrameRecord& r) {
  if (r.direction == Direction::Link) return r.note;
  const bool sent = r.direction == Direction::Out && r.outcome.ok();
  text::Words words = sent ? TOLVANE_WORDS("monitor", "sent") : session::OutcomeWords(r.outcome);
  // Each note that is not empty wraps the text so far, so a request with both reads "sent; stray
  // note; echo note".
  for (text::Words note : {session::StrayNoteWords(r), session::EchoNoteWords(r)})
    if (!note.empty())
      words = TOLVANE_WORDS("monitor", "%1; %2").Arg(std::move(words)).Arg(std::move(note));
  return words;
}

QString RoundTripText(const FrameRecord& r) {
  // Only a reply with bytes has a round trip. The count is in microseconds, so 4210 shows as "4.21
  // ms".
  if (r.direction != Direction::In || Silence(r)) return {};
  return QStringLiteral("%1 ms").arg(static_cast<double>(r.roundTrip.count()) / 1000, 0, 'f', 2);
}

// The first record of a session has nothing before it.
QString GapText(const FrameRecord& r) {
  // Both conditions are needed: a later record with a gap of 0 still shows "0.00 ms".
  if (r.sequence <= 1 && r.gap.count() == 0) return {};
  return QStringLiteral("%1 ms").arg(static_cast<double>(r.gap.count()) / 1000, 0, 'f', 2);
}

QString CellText(const FrameRecord& r, const session::DecodedFrame& d, int column,
                 const text::ChannelMaps& maps) {
  switch (column) {
    case MonitorModel::Time:
      // Local time of day, to the millisecond; the tooltip gives the full time in UTC.
      return QDateTime::fromMSecsSinceEpoch(WallMs(r)).toString("HH:mm:ss.zzz");
    case MonitorModel::Dir:
      return QCoreApplication::translate("monitor", session::DirectionName(r.direction));
    case MonitorModel::Address:
      return d.address ? QString::number(*d.address) : QString();
    case MonitorModel::Function:
      if (!d.function) return {};
      // The names are marked for translation where session/ gives them.
      return Hex2(*d.function) + ' ' + QCoreApplication::translate("frame", d.functionName.c_str());
    case MonitorModel::StartCount:
      if (!d.start && !d.count) return {};
      return (d.start ? QString::number(*d.start) : QString()) + " / " +
             (d.count ? QString::number(*d.count) : QString());
    case MonitorModel::Values:
      // The exception takes the place of the values: code 2 shows as "exception 02".
      if (d.exceptionCode)
        return QCoreApplication::translate("monitor", "exception %1").arg(Hex2(*d.exceptionCode));
      return ValuesText(d, maps);
    case MonitorModel::Hex:
      return Silence(r) ? QCoreApplication::translate("monitor", "(silence)")
                        : QString::fromStdString(session::HexBytes(r.bytes));
    case MonitorModel::Result:
      return Translated(ResultWords(r));
    case MonitorModel::RoundTrip:
      return RoundTripText(r);
    case MonitorModel::Gap:
      return GapText(r);
  }
  return {};
}

// One CSV line; the order of the fields must match the header in Csv(). A missing value leaves its
// field empty but keeps the comma, so later columns do not shift. The values are joined by spaces
// to stay in one field.
std::string CsvRow(const FrameRecord& r, const session::DecodedFrame& d) {
  const auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string(); };
  std::string values;
  for (int32_t v : d.values) values += (values.empty() ? "" : " ") + std::to_string(v);
  std::string line = session::IsoTimeMs(r.wall);
  line += std::string(",") + session::DirectionName(r.direction) + ",";
  line += opt(d.address) + ',' + opt(d.function) + ',' + session::CsvField(d.functionName) + ',';
  line += opt(d.start) + ',' + opt(d.count) + ',' + values + ',' + opt(d.exceptionCode) + ',';
  line += session::HexBytes(r.bytes) + ',' + session::RecordOutcomeName(r) + ',';
  line += session::CsvField(text::English(ResultWords(r))) + ',';
  // The shown text is tested so that the file leaves the field empty exactly where the table does;
  // the number itself is written in raw microseconds.
  if (!RoundTripText(r).isEmpty()) line += std::to_string(r.roundTrip.count());
  line += ',';
  if (!GapText(r).isEmpty()) line += std::to_string(r.gap.count());
  return line + '\n';
}

}  // namespace

// The tone decides both the row's background and whether the errors-only filter keeps it. An
// inbound outcome kind not named in the switch ends as OtherFailure, so a new kind stands out
// rather than passing for good traffic.
RowTone ToneOf(const FrameRecord& record) {
  if (record.direction == Direction::Link)
    return record.outcome.ok() ? RowTone::Plain : RowTone::OtherFailure;
  if (record.direction == Direction::Out)
    return record.outcome.ok() && record.strayDropped == 0 ? RowTone::Plain : RowTone::OtherFailure;
  switch (record.outcome.kind) {
    case OutcomeKind::Good:  // stray bytes after an answer stand out as before a request
      return record.strayDropped == 0 ? RowTone::Plain : RowTone::OtherFailure;
    case OutcomeKind::Exception:
      return RowTone::Exception;
    case OutcomeKind::BadChecksum:
      return RowTone::BadChecksum;
    case OutcomeKind::NoReply:
      return RowTone::NoReply;
    case OutcomeKind::EchoOfRequest:
      return RowTone::Echo;
    default:
      return RowTone::OtherFailure;
  }
}

QColor ToneColour(RowTone tone) {
  switch (tone) {
    case RowTone::Plain:
      return {};
    case RowTone::Exception:
      return QColor(255, 196, 120);  // orange: the module refused
    case RowTone::BadChecksum:
      return QColor(255, 150, 150);  // red: the bytes were spoilt
    case RowTone::NoReply:
      return QColor(255, 236, 130);  // yellow: nothing came
    case RowTone::Echo:
      return QColor(170, 215, 250);  // blue: the line handed back what was sent
    case RowTone::OtherFailure:
      return QColor(214, 200, 240);  // violet: a reply, but not the right one
  }
  return {};
}

// A capacity of 0 becomes 1, as a bound of 0 would make Add drop each record it queues.
MonitorModel::MonitorModel(size_t capacity, int flushMs, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<size_t>(capacity, 1)) {
  // Single shot: Add starts it for the first waiting record and does not restart it while it runs,
  // so steady traffic cannot keep putting the flush off.
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(flushMs);
  QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
}

void MonitorModel::Add(const std::vector<FrameRecord>& records) {
  // The queue is then trimmed from the front, so the oldest go and Flush never gets more than a
  // full capacity of records. At a capacity of 12, 10 queued and 4 added drop the first 2.
  for (const FrameRecord& r : records) queued_.push_back(r);
  while (queued_.size() > capacity_) queued_.pop_front();
  // Not started while paused, as Flush would do nothing; SetPaused(false) flushes what has waited.
  if (!queued_.empty() && !paused_ && !flushTimer_.isActive()) flushTimer_.start();
}

void MonitorModel::Flush() {
  // Flush also runs on resume and can be called directly; a timer still pending would then fire
  // for nothing.
  flushTimer_.stop();
  if (paused_ || queued_.empty()) return;
  const size_t incoming = queued_.size();
  // Room is made first, because the row numbers given to beginInsertRows must count from what is
  // left after the removal. With a capacity of 10,000, 9,990 rows and 25 incoming, 15 rows go,
  // first is 9,975 and the last new row is 9,999.
  if (rows_.size() + incoming > capacity_) DropOldest(rows_.size() + incoming - capacity_);
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(incoming) - 1);
  for (FrameRecord& r : queued_) {
    Row row{std::move(r), {}, RowTone::Plain};
    row.decoded = session::Decode(row.record);
    row.tone = ToneOf(row.record);
    rows_.push_back(std::move(row));
  }
  queued_.clear();
  endInsertRows();
}

void MonitorModel::DropOldest(size_t count) {
  count = std::min(count, rows_.size());
  // Without this the removal would announce rows 0 to -1, a range Qt's model interface does not
  // allow.
  if (count == 0) return;
  beginRemoveRows(QModelIndex(), 0, static_cast<int>(count) - 1);
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(count));
  endRemoveRows();
}

void MonitorModel::SetPaused(bool paused) {
  paused_ = paused;
  if (!paused_) Flush();
}

void MonitorModel::Clear() {
  // The queue is emptied too, so nothing from before the clearing comes in afterwards. A timer
  // still running then finds the queue empty and changes nothing.
  beginResetModel();
  rows_.clear();
  queued_.clear();
  endResetModel();
}

QString MonitorModel::Text(int row, int column) const {
  const Row& r = rows_[row];
  return CellText(r.record, r.decoded, column, maps_);
}

void MonitorModel::SetMaps(const text::ChannelMaps& maps) {
  maps_ = maps;
  // Only the values column depends on the maps. Without rows there is no last row to index.
  if (!rows_.empty()) emit dataChanged(index(0, Values), index(rowCount() - 1, Values));
}

std::string MonitorModel::Csv() const {
  std::string out =
      "time,direction,address,function,function_name,start,count,values,exception_code,hex,"
      "outcome,outcome_text,round_trip_us,gap_us\n";
  for (const Row& r : rows_) out += CsvRow(r.record, r.decoded);
  return out;
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[index.row()];
  if (role == Qt::DisplayRole) return CellText(r.record, r.decoded, index.column(), maps_);
  if (role == Qt::BackgroundRole && r.tone != RowTone::Plain) return QBrush(ToneColour(r.tone));
  // The tone colours are pale, so the text is black even where the desktop theme uses light text.
  if (role == Qt::ForegroundRole && r.tone != RowTone::Plain) return QBrush(Qt::black);
  if (role == Qt::ToolTipRole && index.column() == Time)
    return QString::fromStdString(session::IsoTimeMs(r.record.wall));
  // A long values text may be cut by its column.
  if (role == Qt::ToolTipRole && index.column() == Values)
    return CellText(r.record, r.decoded, Values, maps_);
  return {};
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QCoreApplication::translate("monitor", kHeaders[section]);
}

// The filter keeps a reference to the model, which must outlive it.
ErrorsOnlyFilter::ErrorsOnlyFilter(MonitorModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), model_(model) {
  setSourceModel(&model);
}

void ErrorsOnlyFilter::SetErrorsOnly(bool on) {
  on_ = on;
  // Has the rows chosen again, which reads on_, so on_ must be set first.
  invalidateFilter();
}

bool ErrorsOnlyFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  // The tone comes from the same function that coloured the row, so the filter and the colours
  // agree.
  return !on_ || ToneOf(model_.Record(sourceRow)) != RowTone::Plain;
}

}  // namespace window
