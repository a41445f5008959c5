// The line tools on the real Form1, as tolvane installs them: the form's
// controls stay where they are, every tick reaches the monitor, and a CSV
// log whose file is removed stops with one message while the window goes on
// polling and showing the module.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "form1_fixture.h"
#include "window/line_tools.h"

namespace window_test {
namespace {

// The base fixture has already built the form when this constructor runs. Geometry is recorded
// before the tools are installed, so a control they moved shows up as a difference, and the tools
// can observe the form only once they exist. The pickers and the notice are lambdas, so no dialog
// waits for a user.
class LineToolsOnForm1 : public Form1Test {
 protected:
  LineToolsOnForm1() {
    module.Serve(ModuleAt(1, {11, 22, 33, 44, 55}, {258, 772, 1286, 1800}));
    window::LineToolsParts parts;
    parts.choose = [this](QWidget*, const QString&, const QString&) { return chosen; };
    parts.chooseLog = parts.choose;
    parts.notice = [this](QWidget*, const QString&, const QString& text) { notices << text; };
    for (QWidget* w : form->findChildren<QWidget*>()) placed[w] = w->geometry();
    tools = window::InstallLineTools(*form, parts);
    form->AddObserver(tools);
  }

  // Counts newline characters, so an unfinished last line is left out. A file that cannot be
  // opened gives -1, which tells it from an empty one at 0.
  int LinesIn(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : -1;
  }

  window::LineTools* tools = nullptr;
  std::map<QWidget*, QRect> placed;
  // Both pickers read this when they are called, so a test sets it before StartLog().
  QString chosen;
  QStringList notices;
};

TEST_F(LineToolsOnForm1, TheFormsControlsStayWhereTheyWere) {
  for (const auto& [widget, geometry] : placed)
    EXPECT_EQ(widget->geometry(), geometry) << widget->metaObject()->className();
  QStringList entries;
  for (const QAction* a : form->actions()) entries << a->text();
  EXPECT_EQ(entries,
            (QStringList{"Load profile…", "Save profile…", "AO in units", "", "Port options…",
                         "Line monitor…", "Trend…", "Log to CSV…", "Stop the CSV log"}));
}

TEST_F(LineToolsOnForm1, EveryTickReachesTheMonitor) {
  Open();
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(tools->Monitor().Stats().Counts().requests, 6u);
  EXPECT_EQ(tools->Monitor().Stats().Counts().good, 6u);
  // Frames wait in the model's queue; without the flush the row count could lag behind the frames
  // seen.
  tools->Monitor().Model().Flush();
  EXPECT_EQ(tools->Monitor().Model().rowCount(), static_cast<int>(seen.frames.size()));
}

TEST_F(LineToolsOnForm1, RemovedLogFileStopsTheLogAndPollingGoesOn) {
  const QString title = form->windowTitle();
  // Held by pointer so that reset() can delete the directory while the log is still open.
  auto dir = std::make_unique<QTemporaryDir>();
  chosen = dir->filePath("polls.csv");
  Open();
  ASSERT_TRUE(tools->StartLog());
  EXPECT_EQ(form->windowTitle(), title + " — logging to polls.csv");
  for (int i = 0; i < 4; ++i) Tick();
  // One header and four polls make 5. The log is still open, so its lines must already have
  // reached the file.
  EXPECT_EQ(LinesIn(chosen), 5) << "the header and a line per poll";

  dir.reset();
  Tick();
  EXPECT_FALSE(tools->Logging());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains("polls.csv")) << notices[0].toStdString();
  EXPECT_EQ(form->windowTitle(), title);

  // Taken after the tick that stopped the log, so the next four polls run with none.
  const size_t before = seen.polls.size();
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(seen.polls.size(), before + 4) << "polling goes on";
  EXPECT_TRUE(seen.LastPollOk());
  for (size_t box = 0; box < 8; ++box) EXPECT_FALSE(ShowsStale(*form, box)) << box;
  EXPECT_EQ(Box(0), "258");
  EXPECT_EQ(Box(7), "44");
  // Still the one notice from the failed tick: later polls must not repeat it.
  EXPECT_EQ(notices.size(), 1);
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

}  // namespace
}  // namespace window_test
