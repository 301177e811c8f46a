// The main of the suites that drive the real widgets: Qt on its offscreen
// platform, our window backend installed (each test sets any other backend it
// needs beside it), then the tests.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/qt/backend.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication application(argc, argv);
    platform::installBackends({.window = platform::startQtWindowBackend()});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
