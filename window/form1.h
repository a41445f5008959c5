// Form1: the operator window. The controls keep their designer names; the
// handlers take their arguments from the controls, hand the work to the
// driver and show what it reports. They do no frame work of their own, and
// the connection's state, the poll cadence and the lost-port policy are the
// driver's (session/driver.h).
//
// The driver runs the session on an executor: a worker thread of its own in
// the tool, inline in unit tests. Its results come back to the window's
// thread, so the window repaints and takes typing while a reply wait or a
// pause runs, and while a lost port is tried again.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "config/config_commands.h"
#include "profile/profile.h"
#include "serial/backend.h"
#include "serial/discovery.h"
#include "serial/port_names.h"
#include "serial/port_watch.h"
#include "session/driver.h"
#include "session/executor.h"
#include "session/line_observer.h"
#include "session/session.h"
#include "text/unit_map.h"
#include "text/words.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace window {

class Lamp;
class PortList;

// Tells the operator what went wrong. The tool shows a message box
// (WarningBox); tests record the calls, so no modal dialog ever opens there.
using Reporter = std::function<void(QWidget* window, const QString& title, const QString& text)>;
void WarningBox(QWidget* window, const QString& title, const QString& text);
// The same in a box that does not wait for its OK: the window goes on meanwhile.
void WarningNote(QWidget* window, const QString& title, const QString& text);

// What COM1..COM6 stand for now, read again each time the port list opens.
using ComPortLister = std::function<std::vector<serial::ComPort>()>;
// Every port found, also those no COMn stands for (the system console).
using FoundPortLister = std::function<std::vector<serial::FoundPort>()>;
// Asks the operator a yes-or-no question before something is done; the tool
// asks in a message box, tests answer as they like.
using Confirmer = std::function<bool(QWidget* window, const QString& title, const QString& text)>;
bool QuestionBox(QWidget* window, const QString& title, const QString& text);

// Asks for a profile's file; empty: the operator cancelled. The tool shows
// Qt's file dialog (ChooseProfileToLoad, ChooseProfileToSave); tests name a file.
using ProfileChooser = std::function<QString(QWidget* window, const QString& caption)>;
QString ChooseProfileToLoad(QWidget* window, const QString& caption);
QString ChooseProfileToSave(QWidget* window, const QString& caption);
// Told the channels' maps each time a profile changes them: the tools
// beside the window show and log the values in units too.
using MapsListener = std::function<void(const text::ChannelMaps& maps)>;

// The text colour of a box whose side failed its last poll: its value is the
// one from before, and may no longer hold.
inline const QColor kStaleText(150, 150, 150);

// What the window is built from; everything that touches the outside world
// is injected.
struct Form1Parts {
  std::unique_ptr<serial::Backend> backend;
  serial::PortResolver resolve = serial::DefaultPortResolver();
  // The name a COMn's device is opened by again after a loss; empty: the device.
  serial::StableNameFinder stableName;
  // Messages the operator must acknowledge (a message box in the tool).
  Reporter report;
  // Messages that must not stand in the way while a lost port is tried
  // again (a box that does not block in the tool); empty: `report`.
  Reporter note;
  std::unique_ptr<config::Pause> pause;  // empty: the real paced pause, cancellable
  // Where the session's operations run; empty: a worker thread of the driver's own.
  std::unique_ptr<session::Executor> executor;
  // What tells of a serial device added; empty: the system's (libudev).
  std::unique_ptr<serial::PortWatcher> watcher;
  // How often a lost port is tried when the system tells nothing sooner.
  std::chrono::milliseconds reopenEvery{1000};
  ComPortLister comPorts = serial::CurrentComPorts;
  FoundPortLister foundPorts = serial::DiscoverPorts;
  // Whether to open the system console, when the port chosen is it.
  Confirmer confirm = QuestionBox;
  // "Load profile…" and "Save profile…"; empty: Qt's file dialogs.
  ProfileChooser chooseProfile;
  ProfileChooser chooseProfileSave;
};

class Form1 : public QWidget, private session::DriverHost, private session::DriverOwner {
  Q_OBJECT

  // Before the fields below that refer to the driver's state.
  std::unique_ptr<session::Driver> driver_;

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
  // "Port options…" in the context menu.
  QAction* portOptionsAction = nullptr;
  // In the context menu (right-click on the window), before the tools'.
  QAction* loadProfileAction = nullptr;  // "Load profile…"
  QAction* saveProfileAction = nullptr;  // "Save profile…"
  QAction* aoInUnitsAction = nullptr;    // "AO in units", checkable

  // --- state ---
  int16_t ScanMode = 0;  // -1 reading mode (IO READ), 0 setting mode (RTU SET)
  // -1: the next poll reads the input registers. The driver's cadence: only
  // its ticks flip it.
  int16_t& ReadAiNext;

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

  // The link as the window shows it: from a good OPEN COM until CLOSE COM
  // (or a reopen after ADDR SET or BPS SET that failed), also while a lost
  // port is being opened again.
  bool PortOpen() const { return driver_->Engaged(); }
  // OPEN COM, AO SET, ADDR SET, BPS SET or RTU SCAN is under way.
  bool Busy() const { return driver_->Busy(); }
  session::LinkState LinkState() const { return driver_->State(); }
  // Every result from now on, on the window's thread; the observer must
  // outlive the window or be removed with it.
  void AddObserver(session::LineObserver* observer) { driver_->AddObserver(observer); }
  // CLOSE COM without its changes to the window, and no more jobs: for
  // closing the window and for the signals that end the tool.
  void ShutDown();
  // The session the window drives, for tests with the inline executor only
  // (with the worker thread its state belongs to that thread).
  const session::Session& LinkSession() const { return driver_->LinkSession(); }

  // The line options (RS-485, local echo, low latency) the next OPEN COM
  // applies; the rate stays the baud list's.
  const serial::PortOptions& LineOptions() const { return lineOptions_; }
  void SetLineOptions(const serial::PortOptions& options);
  // "Port options…": the dialog, window-modal, that sets them when taken.
  void ShowPortOptions();
  // --- profiles (form1_profile.cpp) ---
  // "Load profile…": asks for a file and loads it.
  void LoadProfile_Click();
  // "Save profile…": asks for a file and saves the window's setup to it.
  void SaveProfile_Click();
  // Reads the file and applies it; a file that is refused is said, and
  // nothing of it is taken. Also `tolvane --profile FILE`.
  bool LoadProfileFile(const QString& path);
  // Fills Serial No, BPS SELECT and RTU ADDR as if typed, and takes the
  // port options, the maps and "AO in units". Only while the port is closed
  // and no command runs; otherwise it is said and nothing changes.
  bool ApplyProfile(const profile::Profile& p);
  // The window's setup as a profile, written safely; what went wrong is said
  // (a box that holds no value a profile can keep, the system's reason).
  bool SaveProfileFile(const QString& path);
  // The maps of the profile loaded last; none before.
  const text::ChannelMaps& Maps() const { return maps_; }
  // AO SET takes the AO boxes in units (those with a map) in setting mode.
  bool AoInUnits() const { return aoInUnits_; }
  void SetAoInUnits(bool on);
  void OnMapsChanged(MapsListener listener) { mapsChanged_ = std::move(listener); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildProfileActions();
  void BuildCaptions();
  void BuildInputs();
  void SetTabOrder();
  void WireEvents();
  void WatchOperatorInput();

  // --- session::DriverHost ---
  void Wake() override;
  void StartRetryTimer(std::chrono::milliseconds delay) override;
  void StopRetryTimer() override;
  // The window's thread takes what the driver delivered; the queued call
  // from the worker only wakes this thread.
  Q_INVOKABLE void TakeDelivered();

  // --- session::DriverOwner ---
  session::TickPlan PlanTick() override;
  void ShowPoll(const session::PollResult& r) override;
  void ShowRefusedTick(session::Side side, const std::string& refusal) override;
  void ShowLink(const session::LinkEvent& e) override;
  // A write that CLOSE COM overtook is not shown, but once its frame went
  // out the operator must know what the module may have taken.
  void Overtaken(const session::WriteResult& r);

  void OpenLink();
  // The system console is opened only when the operator says so.
  bool ConsoleConfirmed(const session::PortChoice& port);
  void ShowOpened(const session::OpenResult& r);
  // What the driver runs after OPEN COM, and the adapter's latency timer.
  QString LineNote(const session::OpenResult& r) const;
  void CloseLink();
  std::optional<session::PortChoice> ChosenPort();

  void ShowAoSet(const session::WriteResult& r);
  void ShowAddrSet(const session::ConfigResult& r);
  void ShowBpsSet(const session::ConfigResult& r);
  // ADDR SET or BPS SET that CLOSE COM overtook: as for AO SET, once its
  // frame went out the module may have taken it.
  void AddrSetOvertaken(const session::ConfigResult& r);
  void BpsSetOvertaken(const session::ConfigResult& r, const QString& rate);
  void ShowScan(const session::ScanResult& r);
  void ShowTrying(int position);
  // After a scan that failed or was refused, or that CLOSE COM ended: the
  // list shows the rate the port ran before it again (a scan that ran its
  // course leaves the port at 4800, and the list shows that).
  void PutBackRateAfterScan();
  void ShowValues(session::Side side, const std::array<int32_t, 4>& values);
  void ShowStale(session::Side side, bool stale);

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
  // AO-(k+1)'s value for AO SET: raw, or `inUnits` through its map (a box
  // left as ShowAoInUnits filled it gives its raw value back exactly);
  // `refusal` says why not.
  text::Reading<int32_t> TakeAoValue(size_t k, bool inUnits, text::Words& refusal) const;

  // Each value box's tooltip: its value in units, and with AO in units what
  // AO SET takes from it.
  void ShowUnitTip(size_t box);
  void ShowUnitTips();
  // Setting mode with AO in units: the AO boxes with a map hold their
  // values in units from here on (ShowAoInUnits), and raw again when it ends.
  void ShowAoInUnits();
  void ShowAoInRaw();
  std::optional<profile::Profile> WindowProfile(QString& problem) const;
  std::optional<uint8_t> TakeAddress(const QString& title);
  QString PortDescription() const;
  void Report(const QString& title, const QString& text);
  void ReportCommandFailed(const QString& command, const session::Outcome& outcome);

  ComPortLister comPorts_;
  FoundPortLister foundPorts_;
  Confirmer confirm_;
  PortList* ports_ = nullptr;  // Combo1
  serial::PortOptions lineOptions_;
  std::optional<serial::LineFacts> running_;  // what the driver reported at OPEN COM
  Reporter report_;
  Reporter note_;
  QTimer reopenTimer_;  // the driver's retry timer, single shot

  bool cursorBusy_ = false;  // the busy cursor is up for a command
  QString portName_;         // "COM1" or the typed port, with its device
  QString device_;
  // The rate the port runs at, as OPEN COM, BPS SET and RTU SCAN left it.
  // The list may show another while setting mode lets the operator choose.
  QString lineRate_;
  std::optional<QString> rateBeforeScan_;  // lineRate_ while an RTU SCAN runs
  int goodPolls_ = 0;
  int failedPolls_ = 0;
  QString lastOutcome_;      // what the lamp's colour stands for, and when
  text::Words tickRefusal_;  // why the tick planned last sends nothing, for the lamp

  // The profile's part that is not in the boxes and lists.
  ProfileChooser chooseProfile_;
  ProfileChooser chooseProfileSave_;
  text::ChannelMaps maps_;
  bool aoInUnits_ = false;
  MapsListener mapsChanged_;
  // An AO box filled in units on entering setting mode, and the raw value
  // that text stands for: left as it is, AO SET sends that raw value again,
  // not the one the rounded text gives back.
  struct ShownInUnits {
    QString text;
    int32_t raw = 0;
  };
  std::array<std::optional<ShownInUnits>, 4> aoShownInUnits_;
  bool aoBoxesInUnits_ = false;
};

}  // namespace window
