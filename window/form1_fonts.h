// Fonts and units of the window's layout.
#pragma once

#include <QFont>
#include <QString>

namespace window {

inline constexpr const char* kSongti = "宋体";
inline constexpr const char* kHeiti = "黑体";

// 15 twips to the pixel at 96 dpi; Qt scales device-independent pixels on
// other screens.
inline constexpr int TwipsToPixels(int twips) {
  return (twips * 2 + 15) / 30;
}

// Bold, in the given face, falling back to CJK faces whose Latin letters are
// as narrow as the layout needs (the Windows faces first, then the free ones
// the set-up installs).
QFont CaptionFont(const char* face, double points);
// The window's own font, used by the lists and the text boxes.
QFont BoxFont();
// The font, made smaller in whole pixels until `text` fits in `width`
// pixels. Unchanged when it fits already.
QFont FitToWidth(QFont font, const QString& text, int width);
// For the Chinese window: the application's font keeps its face for Latin
// letters and takes its Han characters from the faces the captions use, so
// that no other CJK face on the system (a Japanese one, say) draws them.
void PreferChineseFaces();

}  // namespace window
