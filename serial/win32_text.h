// Windows' wide strings (UTF-16) and the program's UTF-8, both ways.
#pragma once

#include <string>

namespace serial {

std::string Utf8FromWide(const std::wstring& wide);
// Bytes that are no UTF-8 become U+FFFD, as Windows converts them.
std::wstring WideFromUtf8(const std::string& utf8);

}  // namespace serial
