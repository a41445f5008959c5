/*
 * Translates nested words depth first, so the arguments are finished strings when text::Fill puts
 * them into the translated format.
 */
#include "window/translated.h"

#include <QCoreApplication>
#include <string>
#include <vector>

namespace window {

QString Translated(const text::Words& words) {
  // Words without a context carry plain text, passed on untranslated.
  if (words.context == nullptr) return QString::fromStdString(words.outside);
  std::vector<std::string> args;
  args.reserve(words.args.size());
  for (const text::Words& a : words.args) args.push_back(Translated(a).toStdString());
  const QString format = QCoreApplication::translate(words.context, words.format);
  return QString::fromStdString(text::Fill(format.toStdString(), args));
}

}  // namespace window
