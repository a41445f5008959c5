// The window in Simplified Chinese, as tolvane --lang zh_CN shows it: its own
// words and those of the layers below (a refusal of text/, an outcome of
// session/) translated, the captions its layout fixes as they are.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "form1_fixture.h"
#include "window/form1_port_list.h"
#include "window/language.h"
#include "window/line_monitor.h"
#include "window/line_tools.h"
#include "window/port_options_dialog.h"
#include "window/usage.h"

namespace window_test {
namespace {

bool HasChinese(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

// Installs the translation before the window is built, as main() does.
class ChineseWindowTest : public Form1Test {
 protected:
  explicit ChineseWindowTest() : Form1Test(Unbuilt{}) {
    module.Attach(*line);
    language = window::InstallTranslation(*qApp, "zh_CN");
    Build(nullptr);
    tools = window::InstallLineTools(*form);
  }
  QString language;
  window::LineTools* tools = nullptr;
};

TEST_F(ChineseWindowTest, MessagesTooltipsAndMenuAreChinese) {
  ASSERT_EQ(language, "zh_CN") << "the embedded translation did not load";
  // The context menu, the window's and the tools'.
  EXPECT_EQ(form->portOptionsAction->text(), QString::fromUtf8("串口选项…"));
  EXPECT_EQ(tools->monitorAction->text(), QString::fromUtf8("线路监视器…"));
  EXPECT_EQ(tools->trendAction->text(), QString::fromUtf8("趋势图…"));
  EXPECT_EQ(form->loadProfileAction->text(), QString::fromUtf8("加载配置文件…"));
  // Tooltips: the lamp before any exchange, the port list.
  EXPECT_EQ(LampText(), QString::fromUtf8("尚无通信：请选择串口并按 OPEN COM。"));
  EXPECT_TRUE(HasChinese(form->Combo1->toolTip())) << form->Combo1->toolTip().toStdString();
  // A good poll: session's outcome, filled in by the window.
  Open();
  Tick();
  EXPECT_TRUE(LampText().contains(QString::fromUtf8("AO-1..AO-4：应答正常，用时 ")))
      << LampText().toStdString();
  EXPECT_TRUE(LampText().contains(QString::fromUtf8("轮询成功 1 次，失败 0 次")))
      << LampText().toStdString();
  // A refusal of text/, in a message naming the box as the window does.
  form->cont->click();
  SetBox(4, "abc");
  form->Command4->click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "AO SET");
  EXPECT_EQ(
      reports[0].text,
      QString::fromUtf8("AO-1：\"abc\" 不是数字（允许范围：-32768..65535）；未发送任何数据。"));
}

TEST_F(ChineseWindowTest, TheFixedCaptionsStayAsTheyAre) {
  ASSERT_EQ(language, "zh_CN");
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  EXPECT_EQ(form->Command5->text(), "RTU SCAN");
  EXPECT_EQ(form->Command4->text(), "AO SET");
  EXPECT_EQ(form->scan->text(), "IO READ");
  EXPECT_EQ(form->cont->text(), "RTU SET");
  EXPECT_EQ(form->Label1->text(), "Serial No");
  EXPECT_EQ(form->Label12->text(), "BPS SELECT");
  EXPECT_EQ(form->Label6->text(), "RTU ADDR");
  EXPECT_EQ(form->Label13->text(), "STATUS");
  Open();
  EXPECT_EQ(form->Command1->text(), "CLOSE COM");
}

TEST_F(ChineseWindowTest, TheMonitorSpeaksChineseAndSavesEnglish) {
  ASSERT_EQ(language, "zh_CN");
  auto* monitor = form->findChild<window::LineMonitor*>();
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->windowTitle(), QString::fromUtf8("Tolvane — 线路监视器"));
  EXPECT_TRUE(monitor->CountersShown().startsWith(QString::fromUtf8("轮询 0 · 正常 0")))
      << monitor->CountersShown().toStdString();
  EXPECT_EQ(monitor->errorsOnlyBox->text(), QString::fromUtf8("仅显示错误"));
}

// The ports' labels come from discovery as words: the window's are Chinese,
// the adapter's own names as the adapter gives them.
TEST_F(ChineseWindowTest, ThePortsLabelsAreChinese) {
  ASSERT_EQ(language, "zh_CN");
  form->Combo1->showPopup();
  EXPECT_TRUE(form->Combo1->itemData(0, Qt::ToolTipRole)
                  .toString()
                  .startsWith(QString::fromUtf8(
                      "/dev/ttyUSB0：FTDI FT232R USB UART，序列号 A50285BI（0403:6001）\n")))
      << form->Combo1->itemData(0, Qt::ToolTipRole).toString().toStdString();
  EXPECT_EQ(form->Combo1->itemData(1, Qt::ToolTipRole).toString(),
            QString::fromUtf8("/dev/ttyS0：板载串口"));
  EXPECT_EQ(form->Combo1->itemData(2, Qt::ToolTipRole).toString(), QString::fromUtf8("无串口"));
  EXPECT_TRUE(
      form->Combo1->toolTip().contains(QString::fromUtf8("/dev/ttyS1：系统控制台（板载串口）")))
      << form->Combo1->toolTip().toStdString();
  form->Combo1->hidePopup();
}

// A refused profile's reason, key by key, in Chinese; the file's name and
// what it holds as they stand.
TEST_F(ChineseWindowTest, ARefusedProfileSaysWhyInChinese) {
  ASSERT_EQ(language, "zh_CN");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"AI-1": {"raw": [0, 0], "eu": [4, 20]}})",
       "AI-1.raw：两个原始值都是 0：宽度为零的范围无法映射任何值（请给出两个不同的原始值）"},
      {"[1]",
       "不是配置文件：文件内容是数组，而不是由键（port, baud, address, options, ao_in_units, "
       "AI-1..AI-4, AO-1..AO-4）组成的对象"},
      {R"({"baud": "19200"})", "baud：\"19200\" 不是数字（38400 28800 19200 14400 9600 4800）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QFile file(dir.filePath("bad.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.text);
    file.close();
    chosenProfile = file.fileName();
    reports.clear();
    form->loadProfileAction->trigger();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, chosenProfile + QString::fromUtf8("：") +
                                   QString::fromUtf8(c.reason) +
                                   QString::fromUtf8("\n其中的内容均未采用。"));
  }
}

// A typed port the serial layer refuses, said in Chinese down to its reason:
// the malformed address, the unknown option, RS-485 on a network port.
TEST_F(ChineseWindowTest, ATypedPortsReasonIsChinese) {
  ASSERT_EQ(language, "zh_CN");
  struct Case {
    const char* typed;
    const char* reason;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1", "串口列表：\"tcp://127.0.0.1\" 缺少 :PORT；请输入"},
      {"/dev/ttyS1?bogus", "未知的串口选项 \"bogus\"（可用的选项：rs485, "},
      {"tcp://127.0.0.1:7000?rs485", "rs485 需在串口服务器自己的线路上设置，不能用于网络串口"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    reports.clear();
    form->Combo1->setEditText(c.typed);
    form->Command1->click();
    EXPECT_TRUE(line->events.empty()) << "nothing opened";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].text.contains(QString::fromUtf8(c.reason)))
        << reports[0].text.toStdString();
  }
}

// The dialog lays out for the Chinese texts: every check box, option and
// label that does not wrap gets at least the width its text needs.
TEST_F(ChineseWindowTest, ThePortOptionsDialogClipsNoText) {
  ASSERT_EQ(language, "zh_CN");
  Open();
  form->ShowPortOptions();
  auto* dialog = form->findChild<window::PortOptionsDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("串口选项"));
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  for (QLabel* l : dialog->findChildren<QLabel*>()) {
    if (l->wordWrap() || l->text().isEmpty() || !l->isVisible()) continue;
    EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
  }
  EXPECT_TRUE(HasChinese(dialog->rs485Box->text()));
  dialog->reject();
}

TEST(LanguageTest, LangIsReadBeforeQt) {
  struct Case {
    std::vector<const char*> args;
    std::string language;
    bool refused;
  };
  const Case cases[] = {
      {{"tolvane"}, "", false},
      {{"tolvane", "--lang", "zh_CN"}, "zh_CN", false},
      {{"tolvane", "--lang=en"}, "en", false},
      {{"tolvane", "--lang", "en", "--lang", "zh_CN"}, "zh_CN", false},
      {{"tolvane", "-platform", "offscreen", "--lang", "en"}, "en", false},
      {{"tolvane", "--", "--lang", "xx"}, "", false},
      {{"tolvane", "--lang", "zh"}, "", true},
      {{"tolvane", "--lang", "zh_cn"}, "", true},
      {{"tolvane", "--lang=", "en"}, "", true},
      {{"tolvane", "--lang"}, "", true},
  };
  for (const Case& c : cases) {
    const window::LanguageChoice got =
        window::LanguageFromArguments(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(got.language, c.language) << c.args.back();
    EXPECT_EQ(!got.error.empty(), c.refused) << c.args.back() << ": " << got.error;
  }
}

}  // namespace
}  // namespace window_test
