// Making outside texts safe to print: a name a USB device gives itself, an
// argument, a file name can hold terminal controls. Pure functions, no Qt,
// no OS.
#pragma once

#include <string>
#include <string_view>

#include "text/words.h"

namespace text {

// The text with every control character (C0, DEL and C1) and every byte that
// is not part of a well-formed UTF-8 character written as \xNN, so that it
// stays on one line and sends a terminal no command; everything else is kept.
std::string EscapeControls(std::string_view text);

// The same for every text from outside within `words`; the formats are ours.
Words EscapeOutside(Words words);

}  // namespace text
