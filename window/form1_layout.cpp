// The controls of Form1 at their places and sizes, fonts, colours and tab order.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <vector>

#include "window/form1.h"
#include "window/form1_fonts.h"
#include "window/form1_places.h"
#include "window/form1_port_list.h"
#include "window/lamp.h"

namespace window {
namespace {

using Kind = ControlPlace::Kind;

// Places and sizes are in twips; the last number is the caption's point size, 0 for the kinds
// without a caption. The order of rows within a kind matters: BuildCaptions and BuildInputs pair
// rows with members by position, not by name, so a row moved here must move there too.
constexpr ControlPlace kPlaces[] = {
    {"Label4", Kind::Label, "MODBUS-KELM SET TOOLS", 360, 120, 5985, 525, 26.25},
    {"Label1", Kind::Label, "Serial No", 360, 960, 1215, 240, 12},
    {"Label12", Kind::Label, "BPS SELECT", 1800, 960, 1350, 240, 12},
    {"Label6", Kind::Label, "RTU ADDR", 3480, 960, 1080, 240, 12},
    {"Label13", Kind::Label, "STATUS", 120, 1920, 990, 285, 14.25},
    {"Label2", Kind::Label, "AI-1", 360, 2640, 660, 285, 14.25},
    {"Label9", Kind::Label, "AO-1", 2640, 2640, 660, 285, 14.25},
    {"Label3", Kind::Label, "AI-2", 360, 3240, 660, 285, 14.25},
    {"Label10", Kind::Label, "AO-2", 2640, 3240, 660, 285, 14.25},
    {"Label7", Kind::Label, "AI-3", 360, 3840, 660, 285, 14.25},
    {"Label11", Kind::Label, "AO-3", 2640, 3840, 660, 285, 14.25},
    {"Label5", Kind::Label, "AI-4", 360, 4440, 660, 285, 14.25},
    {"Label8", Kind::Label, "AO-4", 2640, 4440, 660, 285, 14.25},
    {"Command1", Kind::Button, "OPEN COM", 5040, 960, 1335, 615, 12},
    {"Command5", Kind::Button, "RTU SCAN", 5040, 1800, 1335, 615, 12},
    {"Command2", Kind::Button, "ADDR SET", 5040, 2640, 1335, 615, 12},
    {"Command3", Kind::Button, "BPS SET", 5040, 3480, 1335, 615, 12},
    {"Command4", Kind::Button, "AO SET", 5040, 4320, 1335, 615, 12},
    {"scan", Kind::Option, "IO READ", 1800, 1920, 1455, 375, 12},
    {"cont", Kind::Option, "RTU SET", 3480, 1920, 1335, 375, 12},
    {"Combo1", Kind::List, nullptr, 360, 1200, 1095, 300, 0},
    {"Combo2", Kind::List, nullptr, 1920, 1200, 1095, 300, 0},
    {"ADC(0)", Kind::Box, nullptr, 1320, 2640, 975, 375, 0},
    {"ADC(1)", Kind::Box, nullptr, 1320, 3240, 975, 375, 0},
    {"ADC(2)", Kind::Box, nullptr, 1320, 3840, 975, 375, 0},
    {"ADC(3)", Kind::Box, nullptr, 1320, 4440, 975, 375, 0},
    {"ADC(4)", Kind::Box, nullptr, 3600, 2640, 975, 375, 0},
    {"ADC(5)", Kind::Box, nullptr, 3600, 3240, 975, 375, 0},
    {"ADC(6)", Kind::Box, nullptr, 3600, 3840, 975, 375, 0},
    {"ADC(7)", Kind::Box, nullptr, 3600, 4440, 975, 375, 0},
    {"ADC(8)", Kind::Box, nullptr, 3480, 1200, 975, 320, 0},
    {"Shape1", Kind::Lamp, nullptr, 1320, 1800, 345, 495, 0},
};

constexpr int kClientWidth = 6795, kClientHeight = 5085;  // twips

// The rows of one kind, in table order.
std::vector<const ControlPlace*> PlacesOf(Kind kind) {
  // The pointers lead into the static table and outlive this vector; BuildInputs keeps the lamp's
  // row from a temporary one.
  std::vector<const ControlPlace*> rows;
  for (const ControlPlace& p : kPlaces)
    if (p.kind == kind) rows.push_back(&p);
  return rows;
}

// The width a caption may take in its control, as the style lays it out.
int CaptionWidth(QWidget* w) {
  // The option takes over the widget's state and rectangle, so the widget needs its final size
  // before this call. The style then leaves out what the frame or the radio button's indicator
  // takes.
  QStyleOptionButton o;
  o.initFrom(w);
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    o.text = b->text();
    return w->style()->subElementRect(QStyle::SE_PushButtonContents, &o, w).width();
  }
  if (auto* r = qobject_cast<QRadioButton*>(w)) {
    o.text = r->text();
    return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, w).width();
  }
  return w->contentsRect().width();
}

// Each caption in its face at the given size, or, where the face on this
// machine is too wide for the control, a pixel or two smaller.
template <class W>
W* Place(QWidget* parent, const ControlPlace& s) {
  auto* w = new W(QString::fromLatin1(s.caption), parent);
  w->setObjectName(QString::fromLatin1(s.name));
  // Set before the font, because CaptionWidth measures the control as it is now.
  w->setGeometry(PlaceInPixels(s));
  w->setFont(FitToWidth(CaptionFont(kSongti, s.points), w->text(), CaptionWidth(w)));
  return w;
}

// Labels and options are opaque in their kind's own colour, not the window's.
void PaintOwnBackground(QWidget* w) {
  QPalette p = w->palette();
  // Children inherit the pale colour BuildLayout gives the window, so this one is taken from the
  // application's palette for the widget's kind instead.
  p.setColor(QPalette::Window, QApplication::palette(w).color(QPalette::Window));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

void SetUpList(QComboBox* list, const ControlPlace& place) {
  list->setObjectName(QString::fromLatin1(place.name));
  // Also creates the line edit on which WatchOperatorInput installs its filter, so it has to come
  // before that.
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);  // a typed text is used, never added
  list->setGeometry(PlaceInPixels(place));
}

}  // namespace

std::span<const ControlPlace> ControlPlaces() {
  return kPlaces;
}

QRect PlaceInPixels(const ControlPlace& p) {
  // Each value is rounded on its own: ADC(8)'s height of 320 twips gives (640 + 15) / 30 = 21
  // pixels, and Label4's left edge at 360 gives 24.
  return {TwipsToPixels(p.left), TwipsToPixels(p.top), TwipsToPixels(p.width),
          TwipsToPixels(p.height)};
}

QSize ClientSizeInPixels() {
  return {TwipsToPixels(kClientWidth), TwipsToPixels(kClientHeight)};
}

void Form1::BuildLayout() {
  setWindowTitle("Tolvane");
  // CustomizeWindowHint turns off the default title bar hints, so only the title and the close
  // button named here are asked for. Setting flags hides a window already shown, so this belongs
  // before show().
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(ClientSizeInPixels());
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(192, 255, 255));
  setPalette(p);
  setAutoFillBackground(true);
  setFont(BoxFont());
  BuildCaptions();
  BuildInputs();
  SetTabOrder();
}

void Form1::BuildCaptions() {
  // Pointers to the members in the order of the table's label rows: entry i takes row i. An entry
  // without a row would read past the end of labelPlaces.
  QLabel** labels[] = {&Label4, &Label1,  &Label12, &Label6,  &Label13, &Label2, &Label9,
                       &Label3, &Label10, &Label7,  &Label11, &Label5,  &Label8};
  const std::vector<const ControlPlace*> labelPlaces = PlacesOf(Kind::Label);
  for (size_t i = 0; i < std::size(labels); ++i) {
    QLabel* label = Place<QLabel>(this, *labelPlaces[i]);
    label->setTextFormat(Qt::PlainText);
    PaintOwnBackground(label);
    *labels[i] = label;
  }
  // Place has fitted the title in kSongti. In kHeiti it is fitted again from the table's full
  // 26.25 points, not from the size Place may have shrunk it to.
  Label4->setFont(FitToWidth(CaptionFont(kHeiti, labelPlaces[0]->points), Label4->text(),
                             CaptionWidth(Label4)));
  // Copied after PaintOwnBackground has run, so the label keeps its background colour and only the
  // text turns red.
  QPalette red = Label4->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  Label4->setPalette(red);

  QPushButton** buttons[] = {&Command1, &Command5, &Command2, &Command3, &Command4};
  const std::vector<const ControlPlace*> buttonPlaces = PlacesOf(Kind::Button);
  for (size_t i = 0; i < std::size(buttons); ++i)
    *buttons[i] = Place<QPushButton>(this, *buttonPlaces[i]);
  // Command1 also reads CLOSE COM, the wider caption: in a face where only
  // OPEN COM fits (the fallback faces under wine), the size fits both.
  Command1->setFont(FitToWidth(Command1->font(), "CLOSE COM", CaptionWidth(Command1)));

  // Row 0 is IO READ, row 1 RTU SET. Both have the window as parent, so Qt makes them exclusive:
  // checking one clears the other.
  const std::vector<const ControlPlace*> optionPlaces = PlacesOf(Kind::Option);
  scan = Place<QRadioButton>(this, *optionPlaces[0]);
  cont = Place<QRadioButton>(this, *optionPlaces[1]);
  for (QRadioButton* option : {scan, cont}) PaintOwnBackground(option);
}

void Form1::BuildInputs() {
  const std::vector<const ControlPlace*> lists = PlacesOf(Kind::List);
  ports_ = new PortList(comPorts_, foundPorts_, this);
  Combo1 = ports_;
  SetUpList(Combo1, *lists[0]);
  Combo2 = new QComboBox(this);
  SetUpList(Combo2, *lists[1]);
  // The table needs a row for each of the nine ADC entries, in index order, as handlers reach a
  // box by its index: RTU SCAN writes the address it found to ADC[8].
  const std::vector<const ControlPlace*> boxes = PlacesOf(Kind::Box);  // ADC(0)..ADC(8)
  for (size_t i = 0; i < ADC.size(); ++i) {
    ADC[i] = new QLineEdit(this);
    ADC[i]->setObjectName(QString::fromLatin1(boxes[i]->name));
    ADC[i]->setGeometry(PlaceInPixels(*boxes[i]));
  }
  // AI-1..AI-4 show the module's values; they can still be selected and copied.
  for (size_t i = 0; i < 4; ++i) ADC[i]->setReadOnly(true);
  const ControlPlace& lamp = *PlacesOf(Kind::Lamp).front();
  Shape1 = new Lamp(this);
  Shape1->setObjectName(QString::fromLatin1(lamp.name));
  Shape1->setGeometry(PlaceInPixels(lamp));
}

// Rising tab index; labels and the lamp take no focus.
void Form1::SetTabOrder() {
  // setTabOrder puts the second widget right after the first, so the pairs are linked front to
  // back, and the widgets must exist by now. The 18 entries make 17 links; the value boxes run
  // backwards, from ADC[7] to ADC[0].
  QWidget* const order[] = {Combo1, Command1, Command4, ADC[7], ADC[6],   ADC[5],
                            ADC[4], ADC[3],   ADC[2],   ADC[1], ADC[0],   ADC[8],
                            Combo2, Command2, scan,     cont,   Command3, Command5};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace window
