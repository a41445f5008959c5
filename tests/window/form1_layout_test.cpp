// Form1's controls at the places and sizes of the layout, with every caption
// fully visible in the fonts this machine has.
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <sstream>
#include <string>

#include "form1_fixture.h"

namespace window_test {
namespace {

struct Placed {
  const char* name;
  int left, top, width, height;  // twips
};

constexpr Placed kLayout[] = {
    {"Label4", 360, 120, 5985, 525},     {"Label1", 360, 960, 1215, 240},
    {"Label12", 1800, 960, 1350, 240},   {"Label6", 3480, 960, 1080, 240},
    {"Command1", 5040, 960, 1335, 615},  {"Combo1", 360, 1200, 1095, 300},
    {"Combo2", 1920, 1200, 1095, 300},   {"ADC(8)", 3480, 1200, 975, 320},
    {"Command5", 5040, 1800, 1335, 615}, {"Label13", 120, 1920, 990, 285},
    {"Shape1", 1320, 1800, 345, 495},    {"scan", 1800, 1920, 1455, 375},
    {"cont", 3480, 1920, 1335, 375},     {"Label2", 360, 2640, 660, 285},
    {"ADC(0)", 1320, 2640, 975, 375},    {"Label9", 2640, 2640, 660, 285},
    {"ADC(4)", 3600, 2640, 975, 375},    {"Command2", 5040, 2640, 1335, 615},
    {"Label3", 360, 3240, 660, 285},     {"ADC(1)", 1320, 3240, 975, 375},
    {"Label10", 2640, 3240, 660, 285},   {"ADC(5)", 3600, 3240, 975, 375},
    {"Command3", 5040, 3480, 1335, 615}, {"Label7", 360, 3840, 660, 285},
    {"ADC(2)", 1320, 3840, 975, 375},    {"Label11", 2640, 3840, 660, 285},
    {"ADC(6)", 3600, 3840, 975, 375},    {"Command4", 5040, 4320, 1335, 615},
    {"Label5", 360, 4440, 660, 285},     {"ADC(3)", 1320, 4440, 975, 375},
    {"Label8", 2640, 4440, 660, 285},    {"ADC(7)", 3600, 4440, 975, 375},
};

int Px(int twips) {
  return qRound(twips / 15.0);
}

QWidget* Control(window::Form1& form, const char* name) {
  return form.findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

TEST_F(Form1Test, EveryControlStandsAtItsPlace) {
  for (const Placed& p : kLayout) {
    QWidget* w = Control(*form, p.name);
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), QRect(Px(p.left), Px(p.top), Px(p.width), Px(p.height))) << p.name;
  }
  EXPECT_EQ(form->ADC[8], Control(*form, "ADC(8)"));
  EXPECT_EQ(form->Shape1, Control(*form, "Shape1"));
}

TEST_F(Form1Test, NoTwoControlsOverlapAndAllLieInsideTheWindow) {
  const QRect client(QPoint(0, 0), form->size());
  EXPECT_EQ(client.size(), QSize(453, 339));
  for (size_t i = 0; i < std::size(kLayout); ++i) {
    const QRect a = Control(*form, kLayout[i].name)->geometry();
    EXPECT_TRUE(client.contains(a)) << kLayout[i].name;
    for (size_t j = i + 1; j < std::size(kLayout); ++j)
      EXPECT_FALSE(a.intersects(Control(*form, kLayout[j].name)->geometry()))
          << kLayout[i].name << " and " << kLayout[j].name;
  }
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
