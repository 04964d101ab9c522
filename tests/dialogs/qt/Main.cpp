// The Qt tests draw offscreen: they need no display and leave nothing on one.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The engine reads and writes numbers in the C locale, which Qt replaced with the user's.
  std::setlocale(LC_ALL, "C");
  return RUN_ALL_TESTS();
}
