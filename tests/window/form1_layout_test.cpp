// Form1's controls at the places and sizes of the layout, with every caption
// fully visible in the fonts this machine has.
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "form1_fixture.h"
#include "window/form1_places.h"

namespace window_test {
namespace {

QWidget* Control(window::Form1& form, const char* name) {
  return form.findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// The layout's one table is what the window is built from; what it must
// satisfy: every control of the window stands at its row, inside the client
// area, and none overlaps another.
TEST_F(Form1Test, EveryControlStandsAtItsPlaceInsideTheWindowAndNoneOverlaps) {
  const QRect client(QPoint(0, 0), form->size());
  EXPECT_EQ(client.size(), window::ClientSizeInPixels());
  EXPECT_EQ(client.size(), QSize(453, 339));  // 6795 x 5085 twips
  const std::span<const window::ControlPlace> places = window::ControlPlaces();
  std::set<QString> named;
  for (size_t i = 0; i < places.size(); ++i) {
    const window::ControlPlace& p = places[i];
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(named.insert(QString::fromLatin1(p.name)).second) << "a second row";
    QWidget* w = Control(*form, p.name);
    ASSERT_NE(w, nullptr);
    const QRect at = w->geometry();
    EXPECT_EQ(at, window::PlaceInPixels(p));
    EXPECT_FALSE(at.isEmpty());
    EXPECT_TRUE(client.contains(at)) << "outside the client area";
    for (size_t j = i + 1; j < places.size(); ++j)
      EXPECT_FALSE(at.intersects(window::PlaceInPixels(places[j])))
          << "overlaps " << places[j].name;
  }
  // No control of the window stands outside the table.
  for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!w->isWindow()) {
      EXPECT_TRUE(named.contains(w->objectName())) << w->objectName().toStdString();
    }
  }
  // The members are the controls the table names.
  EXPECT_EQ(form->ADC[0], Control(*form, "ADC(0)"));
  EXPECT_EQ(form->ADC[8], Control(*form, "ADC(8)"));
  EXPECT_EQ(form->Shape1, Control(*form, "Shape1"));
  EXPECT_EQ(form->Combo1, Control(*form, "Combo1"));
}

QString CaptionOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  return static_cast<QAbstractButton*>(w)->text();
}

// A colour nothing else on the controls is drawn in.
const QColor kInk(0, 0, 255);

// The bounding box of the pixels in kInk (antialiased edges left out).
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 160 && c.red() < 90 && c.green() < 90) box |= QRect(x, y, 1, 1);
    }
  return box;
}

// The caption's ink as the control paints itself, in its own rectangle.
QRect PaintedInk(QWidget* w) {
  const QPalette kept = w->palette();
  QPalette p = kept;
  for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
    p.setColor(role, kInk);
  w->setPalette(p);
  const QRect ink = InkBox(w->grab().toImage());
  w->setPalette(kept);
  return ink;
}

// The same caption in the same font, drawn alone with room all round.
QRect FreeInk(const QFont& font, const QString& caption) {
  QImage image(1200, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(kInk);
  painter.drawText(100, 200, caption);
  painter.end();
  return InkBox(image);
}

// Fully visible: the caption's advance fits the control's contents, and the
// control paints all of its ink, none clipped away, inside its own rectangle.
bool CaptionFits(QWidget* w, std::string* why) {
  const QRect painted = PaintedInk(w);
  const QRect free = FreeInk(w->font(), CaptionOf(w));
  std::ostringstream os;
  os << "painted " << painted.width() << "x" << painted.height() << " at " << painted.left() << ","
     << painted.top() << " in " << w->width() << "x" << w->height() << ", alone " << free.width()
     << "x" << free.height();
  const int advance = w->fontMetrics().horizontalAdvance(CaptionOf(w));
  os << ", advance " << advance << " in " << w->contentsRect().width();
  *why = os.str();
  // A pixel of slack for antialiased edges at another subpixel offset.
  return advance <= w->contentsRect().width() && w->rect().contains(painted) &&
         painted.width() >= free.width() - 1 && painted.height() >= free.height() - 1;
}

void ExpectCaptionFits(QWidget* w) {
  std::string why;
  EXPECT_TRUE(CaptionFits(w, &why)) << why;
}

struct Captioned {
  const char* name;
  const char* caption;
  const char* face;
  double points;
};

const char* const kSong = "宋体";
const char* const kHei = "黑体";

const Captioned kCaptions[] = {
    {"Label4", "MODBUS-KELM SET TOOLS", kHei, 26.25},
    {"Label1", "Serial No", kSong, 12},
    {"Label12", "BPS SELECT", kSong, 12},
    {"Label6", "RTU ADDR", kSong, 12},
    {"Command1", "OPEN COM", kSong, 12},
    {"Command5", "RTU SCAN", kSong, 12},
    {"Label13", "STATUS", kSong, 14.25},
    {"scan", "IO READ", kSong, 12},
    {"cont", "RTU SET", kSong, 12},
    {"Label2", "AI-1", kSong, 14.25},
    {"Label9", "AO-1", kSong, 14.25},
    {"Command2", "ADDR SET", kSong, 12},
    {"Label3", "AI-2", kSong, 14.25},
    {"Label10", "AO-2", kSong, 14.25},
    {"Command3", "BPS SET", kSong, 12},
    {"Label7", "AI-3", kSong, 14.25},
    {"Label11", "AO-3", kSong, 14.25},
    {"Command4", "AO SET", kSong, 12},
    {"Label5", "AI-4", kSong, 14.25},
    {"Label8", "AO-4", kSong, 14.25},
};

// At the layout's size; or, only where the face is too wide at that size,
// the largest size a whole pixel smaller that fits, and at most two pixels
// smaller.
void ExpectLayoutSizeOrSlightlySmaller(QWidget* w, double points) {
  const double size = w->font().pointSizeF();
  if (size == points) return;
  EXPECT_LT(size, points);
  EXPECT_GE(size, points - 1.5);
  // One step larger would not be fully visible.
  const QFont kept = w->font();
  QFont larger = kept;
  larger.setPointSizeF(size + 0.75);
  w->setFont(larger);
  std::string why;
  EXPECT_FALSE(CaptionFits(w, &why)) << why;
  w->setFont(kept);
}

TEST_F(Form1Test, EveryCaptionIsFullyVisibleInItsControl) {
  for (const Captioned& c : kCaptions) {
    QWidget* w = Control(*form, c.name);
    ASSERT_NE(w, nullptr) << c.name;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptionOf(w), c.caption);
    EXPECT_TRUE(w->font().bold());
    EXPECT_EQ(w->font().families().front(), QString::fromUtf8(c.face));
    EXPECT_TRUE(w->font().families().contains("WenQuanYi Zen Hei"));
    ExpectLayoutSizeOrSlightlySmaller(w, c.points);
    ExpectCaptionFits(w);
  }
  form->Command1->setText("CLOSE COM");
  ExpectCaptionFits(form->Command1);
}

// The installed CJK face is the one the captions are measured with here.
TEST_F(Form1Test, CaptionsUseTheInstalledCjkFace) {
  EXPECT_EQ(QFontInfo(form->Command1->font()).family(), "WenQuanYi Zen Hei");
  EXPECT_EQ(QFontInfo(form->Label4->font()).family(), "WenQuanYi Zen Hei");
}

TEST_F(Form1Test, LampIsASolidCircleCentredInItsBox) {
  form->Shape1->SetFillColor(255, 0, 0);
  EXPECT_EQ(form->Shape1->CircleRect(), QRectF(0, 5, 23, 23));
  const QImage shot = form->grab().toImage();
  const QRect box = form->Shape1->geometry();
  EXPECT_EQ(shot.pixelColor(box.center()), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(box.topLeft()), QColor(192, 255, 255));  // outside the circle
  EXPECT_EQ(shot.pixelColor(box.left() + 11, box.top() + 2), QColor(192, 255, 255));
}

TEST_F(Form1Test, WindowIsCyanAndLabelsAreOpaque) {
  const QImage shot = form->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(192, 255, 255));
  // Right of the caption, inside Label1: the label's own colour, not the window's.
  const QRect label = form->Label1->geometry();
  const QColor inside = shot.pixelColor(label.right() - 1, label.top() + 1);
  EXPECT_NE(inside, QColor(192, 255, 255));
  EXPECT_EQ(inside, form->Label1->palette().color(QPalette::Window));
}

}  // namespace
}  // namespace window_test
