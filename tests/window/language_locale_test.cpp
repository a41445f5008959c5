// The window's language from the system's locale: ctest runs this under
// LANG=zh_CN.UTF-8 with LC_ALL, LC_MESSAGES and LANGUAGE empty, as a Chinese
// desktop session starts tolvane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include "window/language.h"

namespace {

// Nothing on the command line: the locale ctest gives (zh_CN.UTF-8) decides.
TEST(LanguageTest, TheLocaleChoosesChinese) {
  EXPECT_EQ(window::InstallTranslation(*qApp, ""), "zh_CN");
  EXPECT_EQ(QCoreApplication::translate("window::Form1", "%1 closed."),
            QString::fromUtf8("%1 已关闭。"));
}

// --lang en overrides the Chinese locale: nothing is loaded.
TEST(LanguageTest, EnglishOverridesTheLocale) {
  EXPECT_EQ(window::InstallTranslation(*qApp, "en"), "en");
  EXPECT_EQ(QCoreApplication::translate("window::Form1", "%1 closed."), "%1 closed.");
}

}  // namespace
