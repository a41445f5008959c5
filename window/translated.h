// The words of the layers below the window (text/words.h) in the window's
// language: each format looked up in the translation Qt has loaded, its
// arguments translated the same way, then filled in.
#pragma once

#include <QString>

#include "text/words.h"

namespace window {

QString Translated(const text::Words& words);

}  // namespace window
