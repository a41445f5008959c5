// Words for people with one home each: a message is its English format, with
// %1..%9 where its arguments go, and those arguments. kelmctl and every file
// the tools write take the English (English()); the window looks the format up
// in its translation and fills in the arguments translated the same way, so
// no sentence is written twice and this layer needs no Qt.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Marks a format for Qt's lupdate, which is told that this macro is
// QT_TRANSLATE_NOOP (window/CMakeLists.txt); the context groups the formats of
// one module for the translator.
#define TOLVANE_WORDS(context, format) ::text::Words((context), (format))
// The same mark on a fixed name that stays a plain string here (a function's
// name in the line monitor); the window translates it in that context.
#define TOLVANE_NOOP(context, text) (text)

namespace text {

struct Words {
  // Null: `outside` is a text from outside (a device path, the system's
  // reason, a number), shown as it is in every language.
  const char* context = nullptr;
  const char* format = nullptr;
  std::string outside;
  std::vector<Words> args;

  Words() = default;
  Words(const char* context_, const char* format_) : context(context_), format(format_) {}
  // Implicit, so that a text from outside is an argument as it stands.
  Words(std::string text) : outside(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  Words(const char* text) : outside(text) {}             // NOLINT(google-explicit-constructor)

  Words&& Arg(Words w) && {
    args.push_back(std::move(w));
    return std::move(*this);
  }
  Words& Arg(Words w) & {
    args.push_back(std::move(w));
    return *this;
  }
  bool empty() const { return context == nullptr && outside.empty(); }
};

// The message in English, arguments filled in.
std::string English(const Words& words);

// `format` with %1..%9 replaced by args[0..8] in one pass, so that a "%2" inside
// an argument stays as it is; "%%" is one "%", and a number with no argument is
// left standing.
std::string Fill(std::string_view format, const std::vector<std::string>& args);

// "a: b" in the message's language, for joining a place and what happened there.
Words Joined(Words first, Words second);

}  // namespace text
