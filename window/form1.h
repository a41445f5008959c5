// Form1: the operator window. The controls keep their designer names; the
// handlers wire them to the master transactions and the serial link and do
// no frame work of their own.
//
// Every handler runs to completion on the window's thread and never yields
// to the event loop, so a timer tick cannot start while another handler runs.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "config/config_commands.h"
#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace window {

class Lamp;

// Tells the operator what went wrong. The tool shows a message box
// (WarningBox); tests record the calls, so no modal dialog ever opens there.
using Reporter = std::function<void(QWidget* window, const QString& title, const QString& text)>;
void WarningBox(QWidget* window, const QString& title, const QString& text);

// What the window is built from; everything that touches the outside world
// is injected.
struct Form1Parts {
  std::unique_ptr<serial::Backend> backend;
  serial::PortResolver resolve = serial::DefaultPortResolver();
  Reporter report;
  std::unique_ptr<config::Pause> pause;  // empty: the real paced pause
};

class Form1 : public QWidget {
 public:
  // Builds the controls and runs Form_Load; show() afterwards.
  explicit Form1(Form1Parts parts, QWidget* parent = nullptr);
  ~Form1() override;
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // --- controls (owned by the window as its children) ---
  QPushButton* Command1 = nullptr;  // "OPEN COM" / "CLOSE COM"
  QPushButton* Command2 = nullptr;  // "ADDR SET"
  QPushButton* Command3 = nullptr;  // "BPS SET"
  QPushButton* Command4 = nullptr;  // "AO SET"
  QPushButton* Command5 = nullptr;  // "RTU SCAN"
  QComboBox* Combo1 = nullptr;      // serial port, read by position
  QComboBox* Combo2 = nullptr;      // baud rate, read by text
  // 0..3 AI-1..AI-4, 4..7 AO-1..AO-4, 8 the module's bus address.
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
  modbus::Module1 Module1;
  serial::Link Link;
  modbus::Master Master;

  std::optional<bool>& CommOk() { return Master.CommOk; }
  std::optional<int16_t>& PortIndex() { return Link.PortIndex; }
  std::array<int32_t, serial::kDelayFactorSize>& DelayFactor() { return Link.DelayFactor; }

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

  // --- the link, window side ---
  // Opens the port chosen in the lists and starts the timer; on failure the
  // port stays closed and the timer and PortIndex stay as they were.
  serial::Error OpenModbus();
  void CloseModbus();

 private:
  void BuildLayout();
  void BuildCaptions();
  void BuildInputs();
  void SetTabOrder();
  void WireEvents();

  bool PortOpen() const { return Link.RS232.PortOpen(); }
  std::optional<uint8_t> BusAddress() const;
  void PollOneSide(uint8_t address);
  void ShowRegisters(int firstBox, const std::array<int32_t, modbus::kRegisterImageSize>& image);
  void ShowOutcome(bool ok);
  // Caption, lists, setting buttons, lamp and option after OPEN COM or CLOSE COM.
  void ShowLinkState(bool open);
  // The list position of the text the list shows, -1 when it shows no item
  // of the list (the operator typed something else).
  static int ListPosition(const QComboBox* list);
  void ShowClosedAfterFailure();
  void DisableSettingButtons();
  void ReturnToReadingMode();
  bool TakeAoValues(std::array<int32_t, 4>& values, uint8_t& address);
  void Report(const QString& title, const QString& text);
  void ReportBadAddress(const QString& title);

  Reporter report_;
  std::unique_ptr<config::Pause> pause_;
};

}  // namespace window
