// GoogleTest main for the window tests: one QApplication for the whole run.
// Listing the tests (as gtest_discover_tests does at build time) needs no
// platform plugin, so the application is made only when tests run.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  if (!GTEST_FLAG_GET(list_tests)) app = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
