/*
 * Builds fonts as ordered lists of families, so that Qt draws with the first one the machine has.
 * Caption, box and application fonts end in the same free CJK faces. A caption's font can then be
 * shrunk step by step, since a fallback face may be wider than the control allows.
 */
#include "window/form1_fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>

namespace window {
namespace {

// The free faces after the Windows ones: WenQuanYi Zen Hei is what the set-up installs.
const QStringList kFreeChineseFaces{"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Source Han Sans SC",
                                    "Droid Sans Fallback"};

QStringList Families(const char* face) {
  QStringList families{QString::fromUtf8(face)};
  if (families.front() == QString::fromUtf8(kHeiti)) {
    families << "SimHei";
  } else {
    families << "SimSun"
             << "NSimSun";
  }
  return families << kFreeChineseFaces;
}

}  // namespace

QFont CaptionFont(const char* face, double points) {
  QFont font;
  font.setFamilies(Families(face));
  font.setBold(true);
  font.setPointSizeF(points);
  return font;
}

QFont BoxFont() {
  QFont font;
  font.setFamilies(Families(kSongti));
  font.setPointSizeF(9);
  return font;
}

void PreferChineseFaces() {
  QFont font = QApplication::font();
  QStringList families{font.family(), "Microsoft YaHei", "SimHei"};
  font.setFamilies(families << kFreeChineseFaces);
  QApplication::setFont(font);
}

QFont FitToWidth(QFont font, const QString& text, int width) {
  constexpr double kPointsPerPixel = 0.75;  // at 96 dpi
  constexpr double kSmallest = 6;
  // A 12 point font goes to 11.25, 10.5 and so on, and stops at 6 even if the text is still too
  // wide.
  while (QFontMetrics(font).horizontalAdvance(text) > width && font.pointSizeF() > kSmallest)
    font.setPointSizeF(font.pointSizeF() - kPointsPerPixel);
  return font;
}

}  // namespace window
