// The line monitor's rows: one per frame record, decoded once when it comes
// in. Records are queued and shown in batches (Flush, once a second by the
// model's own timer), so a view on the model costs nothing per frame; the
// history is bounded and the oldest rows go first.
//
// Why a second: each batch repaints the whole table, about 5 ms of CPU;
// five a second alone cost more than the window's 2 % target.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <vector>

#include "session/frame_record.h"
#include "text/unit_map.h"

namespace window {

// How a row stands out from the good traffic.
enum class RowTone { Plain, Exception, BadChecksum, NoReply, Echo, OtherFailure };
RowTone ToneOf(const session::FrameRecord& record);
// The background of a tone; invalid for Plain.
QColor ToneColour(RowTone tone);

class MonitorModel : public QAbstractTableModel {
 public:
  enum Column {
    Time,
    Dir,
    Address,
    Function,
    StartCount,
    Values,
    Hex,
    Result,
    RoundTrip,
    Gap,  // since the frame before: with the round trip, where an adapter's latency shows
    kColumns
  };
  static constexpr size_t kDefaultCapacity = 10'000;
  static constexpr int kFlushMs = 1000;

  // `flushMs`: how long added records wait to become rows (the window's
  // kFlushMs; a test gives less rather than wait a second).
  explicit MonitorModel(size_t capacity = kDefaultCapacity, int flushMs = kFlushMs,
                        QObject* parent = nullptr);

  // Queues `records`; they become rows at the next Flush.
  void Add(const std::vector<session::FrameRecord>& records);
  // Moves the queued records into the rows (unless paused), dropping the
  // oldest rows beyond the capacity.
  void Flush();
  // While paused the rows stand still; what comes meanwhile waits in the
  // queue (bounded like the rows) and shows on resume.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  void Clear();

  // The values column shows each register of a channel with a map in units
  // too: "2048 (12.00 mA)". The CSV export keeps the raw values alone.
  void SetMaps(const text::ChannelMaps& maps);

  size_t Capacity() const { return capacity_; }
  size_t Queued() const { return queued_.size(); }
  const session::FrameRecord& Record(int row) const { return rows_[row].record; }
  QString Text(int row, int column) const;
  // Every row as CSV, time in ISO-8601 UTC, with a header line.
  std::string Csv() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    session::FrameRecord record;
    session::DecodedFrame decoded;
    RowTone tone = RowTone::Plain;
  };
  void DropOldest(size_t count);

  size_t capacity_;
  text::ChannelMaps maps_;
  bool paused_ = false;
  std::deque<Row> rows_;
  std::deque<session::FrameRecord> queued_;
  QTimer flushTimer_;
};

// "errors only": the rows whose tone is not Plain.
class ErrorsOnlyFilter : public QSortFilterProxyModel {
 public:
  explicit ErrorsOnlyFilter(MonitorModel& model, QObject* parent = nullptr);
  void SetErrorsOnly(bool on);
  bool ErrorsOnly() const { return on_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  MonitorModel& model_;
  bool on_ = false;
};

}  // namespace window
