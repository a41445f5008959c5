// The polling tick and AO SET: the two handlers that run register transactions.
#include <QLineEdit>

#include "window/form1.h"
#include "window/text_number.h"

namespace window {
namespace {

constexpr int32_t kLowestAo = modbus::kLowestRegisterValue;
constexpr int32_t kHighestAo = modbus::kHighestRegisterValue;

const char* const kAoNames[4] = {"AO-1", "AO-2", "AO-3", "AO-4"};

}  // namespace

void Form1::TimScan_Timer() {
  if (!PortOpen() || ScanMode != -1) return;
  CommOk() = false;
  // An address that does not convert sends nothing and counts as a failed
  // poll; no dialog, since one would come up every 250 ms.
  if (const std::optional<uint8_t> address = BusAddress()) PollOneSide(*address);
  ReadAiNext = static_cast<int16_t>(~ReadAiNext);
  ShowOutcome(CommOk() == true);
}

void Form1::PollOneSide(uint8_t address) {
  if (ReadAiNext == -1) {
    Master.ReadInputRegisters(address, 0, 4, 0);
    if (CommOk() == true) ShowRegisters(0, Module1.InputRegs);
  } else {
    Master.ReadHoldingRegisters(address, 0, 5, 0);
    if (CommOk() == true) ShowRegisters(4, Module1.HoldingRegs);
  }
}

void Form1::ShowRegisters(int firstBox,
                          const std::array<int32_t, modbus::kRegisterImageSize>& image) {
  for (size_t k = 0; k < 4; ++k)
    ADC[static_cast<size_t>(firstBox) + k]->setText(QString::fromStdString(NumberToText(image[k])));
}

void Form1::Command4_Click() {
  if (!PortOpen() || ScanMode != 0) return;
  std::array<int32_t, 4> values{};
  uint8_t address = 0;
  if (!TakeAoValues(values, address)) return;  // reported; still in setting mode
  CommOk() = false;
  for (size_t k = 0; k < 4; ++k) Module1.HoldingRegs[k] = values[k];
  Master.WriteMultipleRegisters(address, 0, 4, 0);
  ShowOutcome(CommOk() == true);
  ReturnToReadingMode();
}

// Converts all five boxes before anything changes, so a bad one leaves the
// images, CommOk and the line untouched.
bool Form1::TakeAoValues(std::array<int32_t, 4>& values, uint8_t& address) {
  for (size_t k = 0; k < 4; ++k) {
    const QString text = ADC[4 + k]->text();
    const std::optional<int32_t> v = ToInt32(NumericValue(text.toStdString()));
    if (!v || *v < kLowestAo || *v > kHighestAo) {
      Report("AO SET", QString("%1 \"%2\" is outside %3..%4; nothing was sent.")
                           .arg(QLatin1String(kAoNames[k]), text)
                           .arg(kLowestAo)
                           .arg(kHighestAo));
      return false;
    }
    values[k] = *v;
  }
  const std::optional<uint8_t> a = BusAddress();
  if (!a) {
    ReportBadAddress("AO SET");
    return false;
  }
  address = *a;
  return true;
}

}  // namespace window
