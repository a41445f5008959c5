// Form1: the operator window. The controls keep their designer names; the
// handlers take their arguments from the controls, hand the work to the link
// session and show what came back. They do no frame work of their own.
//
// The session runs on an executor: a worker thread of the window's own in the
// tool, inline in unit tests. Its results come back to the window's thread,
// so the window repaints and takes typing while a reply wait or a pause runs.
// One job runs at a time, in the order the window posted them; a tick that
// falls due meanwhile waits (at most one), so two transactions never overlap.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/config_commands.h"
#include "serial/backend.h"
#include "serial/discovery.h"
#include "serial/port_names.h"
#include "session/executor.h"
#include "session/session.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace window {

class Lamp;
class LineObserver;
class PortList;

// Tells the operator what went wrong. The tool shows a message box
// (WarningBox); tests record the calls, so no modal dialog ever opens there.
using Reporter = std::function<void(QWidget* window, const QString& title, const QString& text)>;
void WarningBox(QWidget* window, const QString& title, const QString& text);

// What COM1..COM6 stand for now, read again each time the port list opens.
using ComPortLister = std::function<std::vector<serial::ComPort>()>;

// The text colour of a box whose side failed its last poll: its value is the
// one from before, and may no longer hold.
inline const QColor kStaleText(150, 150, 150);

// What the window is built from; everything that touches the outside world
// is injected.
struct Form1Parts {
  std::unique_ptr<serial::Backend> backend;
  serial::PortResolver resolve = serial::DefaultPortResolver();
  Reporter report;
  std::unique_ptr<config::Pause> pause;  // empty: the real paced pause, cancellable
  // Where the session's operations run; empty: a worker thread of the window's own.
  std::unique_ptr<session::Executor> executor;
  ComPortLister comPorts = serial::CurrentComPorts;
};

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls and runs Form_Load; show() afterwards.
  explicit Form1(Form1Parts parts, QWidget* parent = nullptr);
  // Ends the wait in progress, waits for the session's thread and closes the port.
  ~Form1() override;
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // --- controls (owned by the window as its children) ---
  QPushButton* Command1 = nullptr;  // "OPEN COM" / "CLOSE COM"
  QPushButton* Command2 = nullptr;  // "ADDR SET"
  QPushButton* Command3 = nullptr;  // "BPS SET"
  QPushButton* Command4 = nullptr;  // "AO SET"
  QPushButton* Command5 = nullptr;  // "RTU SCAN"
  QComboBox* Combo1 = nullptr;      // serial port, read by position, or a typed port
  QComboBox* Combo2 = nullptr;      // baud rate, read by text
  // 0..3 AI-1..AI-4 (read-only), 4..7 AO-1..AO-4, 8 the module's bus address.
  std::array<QLineEdit*, 9> ADC{};
  Lamp* Shape1 = nullptr;
  QRadioButton* scan = nullptr;  // "IO READ"
  QRadioButton* cont = nullptr;  // "RTU SET"
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label13 = nullptr;
  QTimer TimScan;

  // --- state ---
  int16_t ScanMode = 0;    // -1 reading mode (IO READ), 0 setting mode (RTU SET)
  int16_t ReadAiNext = 0;  // -1: the next poll reads the input registers

  // --- handlers ---
  void Form_Load();
  void TimScan_Timer();
  void scan_Click();
  void cont_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();

  // The link as the window shows it: open from a good OPEN COM until CLOSE
  // COM (or a reopen that failed).
  bool PortOpen() const { return portOpen_; }
  // OPEN COM, AO SET, ADDR SET, BPS SET or RTU SCAN is under way.
  bool Busy() const { return busy_; }
  // Every result from now on, on the window's thread; the observer must
  // outlive the window or be removed with it.
  void AddObserver(LineObserver* observer);
  // CLOSE COM without its changes to the window, and no more jobs: for
  // closing the window and for the signals that end the tool.
  void ShutDown();
  // The session the window drives, for tests with the inline executor only
  // (with the worker thread its state belongs to that thread).
  const session::Session& LinkSession() const { return *session_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildCaptions();
  void BuildInputs();
  void SetTabOrder();
  void WireEvents();
  void WatchOperatorInput();

  // Runs `operation` on the session through the executor, then `show` with
  // its result on the window's thread. The observers hear of every result;
  // `show` is skipped for a job that CLOSE COM overtook.
  template <class Operation, class Result>
  void Submit(Operation operation, void (Form1::*show)(const Result&));
  // From the worker thread: runs `show` on the window's thread, after what
  // was delivered before. On the window's thread (the inline executor): at once.
  void Deliver(std::function<void()> show);
  // The window's thread takes what was delivered. The hand-over is a mutex
  // the sanitizers can see; the queued call only wakes this thread.
  Q_INVOKABLE void TakeDelivered();
  void Tell(const session::OpenResult& r);
  void Tell(const session::PollResult& r);
  void Tell(const session::WriteResult& r);
  void Tell(const session::ConfigResult& r);
  void Tell(const session::ScanResult& r);
  void TellClosed();
  void JobDone();
  // A result that CLOSE COM overtook is not shown; what the operator must
  // know of it even so is said: a write whose frame went out.
  void Overtaken(const session::WriteResult& r);
  template <class Result>
  void Overtaken(const Result&) {}

  void OpenLink();
  void ShowOpened(const session::OpenResult& r);
  void CloseLink();
  // Cancels the wait in progress and forgets every job posted so far.
  void AbandonJobs();
  std::optional<session::PortChoice> ChosenPort();

  void PollOneSide(session::Side side, uint8_t address);
  void ShowPoll(const session::PollResult& r);
  void ShowAoSet(const session::WriteResult& r);
  void ShowAddrSet(const session::ConfigResult& r);
  void ShowBpsSet(const session::ConfigResult& r);
  void ShowScan(const session::ScanResult& r);
  void ShowTrying(int position);
  // After a scan that failed or was refused, or that CLOSE COM ended: the
  // list shows the rate the port ran before it again (a scan that ran its
  // course leaves the port at 4800, and the list shows that).
  void PutBackRateAfterScan();
  void ShowValues(session::Side side, const std::array<int32_t, 4>& values);
  void ShowStale(session::Side side, bool stale);
  void ReportLostPortOnce(const session::Outcome& outcome);

  void ShowOutcome(bool ok);
  // The lamp's colour, its tooltip and accessible description.
  void ShowStatus(bool ok, const QString& what);
  void ShowLampText();
  // Caption, lists, setting buttons, lamp and option after OPEN COM or CLOSE COM.
  void ShowLinkState(bool open);
  // The list position of the text the list shows, -1 when it shows no item
  // of the list (the operator typed something else).
  static int ListPosition(const QComboBox* list);
  // The list's text without the blanks around it.
  static QString ListText(const QComboBox* list);
  void ShowClosedAfterFailure();
  void DisableSettingButtons();
  void ReturnToReadingMode();
  void BeginCommand();
  void EndCommand();
  bool TakeAoValues(std::array<int32_t, 4>& values, uint8_t& address);
  std::optional<uint8_t> TakeAddress(const QString& title);
  QString PortDescription() const;
  void Report(const QString& title, const QString& text);
  void ReportCommandFailed(const QString& command, const QString& reason);

  ComPortLister comPorts_;
  PortList* ports_ = nullptr;  // Combo1
  Reporter report_;
  // Before the session and its thread, so that both go first.
  const std::thread::id windowThread_ = std::this_thread::get_id();
  std::mutex deliveredMutex_;
  std::deque<std::function<void()>> delivered_;  // under deliveredMutex_
  std::unique_ptr<session::Session> session_;
  std::unique_ptr<session::Executor> executor_;  // declared after the session: goes first
  std::vector<LineObserver*> observers_;

  bool portOpen_ = false;
  bool busy_ = false;
  bool inFlight_ = false;     // a job of the current link is posted and not yet shown
  bool tickWaiting_ = false;  // a tick fell due while a job ran
  bool shutDown_ = false;
  uint64_t generation_ = 0;  // counts CLOSE COM; a job posted before one is not shown
  QString portName_;         // "COM1" or the typed port, with its device
  QString device_;
  bool lostReported_ = false;
  // The rate the port runs at, as OPEN COM, BPS SET and RTU SCAN left it.
  // The list may show another while setting mode lets the operator choose.
  QString lineRate_;
  std::optional<QString> rateBeforeScan_;  // lineRate_ while an RTU SCAN runs
  int goodPolls_ = 0;
  int failedPolls_ = 0;
  QString lastOutcome_;  // what the lamp's colour stands for, and when
};

template <class Operation, class Result>
void Form1::Submit(Operation operation, void (Form1::*show)(const Result&)) {
  if (shutDown_) return;
  inFlight_ = true;
  const uint64_t generation = generation_;
  executor_->Post([this, operation, show, generation] {
    const Result result = operation(*session_);
    Deliver([this, show, generation, result] {
      Tell(result);
      if (shutDown_) return;
      if (generation != generation_) return Overtaken(result);
      inFlight_ = false;
      (this->*show)(result);
      JobDone();
    });
  });
}

}  // namespace window
