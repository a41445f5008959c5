/*
 * Builds the dialog for a line's options and turns its boxes back into a serial::PortOptions. The
 * constructor creates the widgets, fills them through Show and only then connects them to Follow,
 * which it calls once itself so that the enabled state and the text match the start values. After
 * that each change runs Follow, which reads the boxes through Options, so the text on display and
 * the result a caller reads come from the same code. The port itself is not touched here.
 */
#include "window/port_options_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "window/translated.h"
#include "window/window_words.h"

namespace window {
namespace {

// The range starts at 0, so Options can cast the value to uint32_t without a sign problem.
QSpinBox* DelayBox(QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, static_cast<int>(serial::kMaxRs485DelayMs));
  box->setSuffix(PortOptionsDialog::tr(" ms"));
  return box;
}

QLabel* Note(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Facts that are not known add nothing, except a missing rs485, which is worded as default
// settings. With echo set, lowLatency false and a refusal recorded, the RS-485 words are followed
// by "; local echo on; low latency not set (reason)".
QString RunningText(const serial::LineFacts& facts) {
  QString text = Translated(serial::Rs485Words(facts.rs485.value_or(serial::Rs485Settings{})));
  if (facts.echo) text += PortOptionsDialog::tr("; local echo on");
  if (facts.lowLatency)
    text += *facts.lowLatency ? PortOptionsDialog::tr("; low latency on")
                              : PortOptionsDialog::tr("; low latency not set");
  if (!facts.lowLatencyRefused.empty())
    text += PortOptionsDialog::tr(" (%1)").arg(Translated(facts.lowLatencyRefusedWhy));
  return text;
}

// `running` is read only during construction and no pointer to it is kept.
PortOptionsDialog::PortOptionsDialog(const serial::PortOptions& options,
                                     const serial::LineFacts* running, const QString& portName,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName("PortOptionsDialog");
  setWindowTitle(tr("Port options"));
  auto* layout = new QVBoxLayout(this);

  auto* rs485 = new QGroupBox("RS-485", this);
  auto* form = new QFormLayout(rs485);
  // The system's own words, marked for translation where each system writes them.
  const WindowWords& words = SystemWindowWords();
  // These words are looked up under the context "window words"; tr would search the dialog's own
  // context and miss them.
  const auto said = [](const char* w) { return QCoreApplication::translate("window words", w); };
  rs485Box = new QCheckBox(said(words.rs485Box), rs485);
  rs485Box->setToolTip(said(words.rs485Tip));
  form->addRow(rs485Box);
  rtsOnSendButton = new QRadioButton(tr("RTS high while sending"), rs485);
  rtsAfterSendButton =
      new QRadioButton(tr("RTS high after sending (driver enable wired low)"), rs485);
  form->addRow(rtsOnSendButton);
  form->addRow(rtsAfterSendButton);
  delayBeforeBox = DelayBox(rs485);
  delayAfterBox = DelayBox(rs485);
  form->addRow(tr("RTS before the first bit:"), delayBeforeBox);
  form->addRow(tr("RTS after the last bit:"), delayAfterBox);
  rxDuringTxBox = new QCheckBox(tr("Receiver on while sending"), rs485);
  form->addRow(rxDuringTxBox);
  layout->addWidget(rs485);

  echoBox = new QCheckBox(
      tr("Local echo: the line hands back what is sent; drop it before the reply"), this);
  echoBox->setToolTip(
      tr("For an adapter that hears its own transmitter. Without it such bytes are named "
         "\"echo of the request\"."));
  lowLatencyBox = new QCheckBox(said(words.lowLatencyBox), this);
  lowLatencyBox->setToolTip(said(words.lowLatencyTip));
  layout->addWidget(echoBox);
  layout->addWidget(lowLatencyBox);

  asText = Note(this);
  whenNote = Note(this);
  runningNote = Note(this);
  layout->addWidget(asText);
  layout->addWidget(whenNote);
  layout->addWidget(runningNote);
  if (running) {
    whenNote->setText(tr("%1 is open: these apply at the next OPEN COM (CLOSE COM, then OPEN COM).")
                          .arg(portName));
    runningNote->setText(tr("Running now: %1.").arg(RunningText(*running)));
  } else {
    whenNote->setText(tr("These apply at the next OPEN COM."));
    // With the port closed there is nothing to report, so the label gives up its space in the
    // layout.
    runningNote->hide();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Filled before the connections below, so setting the boxes one by one does not run Follow on
  // half-set options.
  Show(options);
  for (QCheckBox* box : {rs485Box, rxDuringTxBox, echoBox, lowLatencyBox})
    connect(box, &QCheckBox::toggled, this, [this] { Follow(); });
  // The two radio buttons share a parent and so exclude each other: choosing either one toggles
  // this one, and a single connection covers both.
  connect(rtsAfterSendButton, &QRadioButton::toggled, this, [this] { Follow(); });
  for (QSpinBox* box : {delayBeforeBox, delayAfterBox})
    connect(box, &QSpinBox::valueChanged, this, [this] { Follow(); });
  Follow();
}

void PortOptionsDialog::Show(const serial::PortOptions& o) {
  // Only rtsAfterSend without rtsOnSend picks the second button; both flags or neither pick the
  // first. The spin boxes clamp a delay above their maximum.
  rs485Box->setChecked(o.rs485.enabled);
  (o.rs485.rtsAfterSend && !o.rs485.rtsOnSend ? rtsAfterSendButton : rtsOnSendButton)
      ->setChecked(true);
  delayBeforeBox->setValue(static_cast<int>(o.rs485.delayBeforeSendMs));
  delayAfterBox->setValue(static_cast<int>(o.rs485.delayAfterSendMs));
  rxDuringTxBox->setChecked(o.rs485.receiveDuringSend);
  echoBox->setChecked(o.echo);
  lowLatencyBox->setChecked(o.lowLatency);
}

// The RS-485 settings only mean something with RS-485; the text below is
// what a typed port would carry for the same options.
void PortOptionsDialog::Follow() {
  // Disabled boxes keep their values, so ticking RS-485 again brings the earlier choices back.
  const bool rs485 = rs485Box->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{rtsOnSendButton, rtsAfterSendButton,
                                                    delayBeforeBox, delayAfterBox, rxDuringTxBox})
    w->setEnabled(rs485);
  const std::string text = serial::PortOptionsText(Options());
  asText->setText(text.empty() ? tr("Typed after a port: nothing (a plain line).")
                               : tr("Typed after a port: ?%1").arg(QString::fromStdString(text)));
}

// With RS-485 unticked its settings stay at their defaults, whatever the disabled boxes hold. With
// it ticked exactly one RTS flag is set: choosing "after sending" gives rtsOnSend false and
// rtsAfterSend true.
serial::PortOptions PortOptionsDialog::Options() const {
  serial::PortOptions o;
  if (rs485Box->isChecked()) {
    o.rs485.enabled = true;
    o.rs485.rtsOnSend = !rtsAfterSendButton->isChecked();
    o.rs485.rtsAfterSend = rtsAfterSendButton->isChecked();
    o.rs485.delayBeforeSendMs = static_cast<uint32_t>(delayBeforeBox->value());
    o.rs485.delayAfterSendMs = static_cast<uint32_t>(delayAfterBox->value());
    o.rs485.receiveDuringSend = rxDuringTxBox->isChecked();
  }
  o.echo = echoBox->isChecked();
  o.lowLatency = lowLatencyBox->isChecked();
  return o;
}

}  // namespace window
