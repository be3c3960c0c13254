#include "PrivateHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The offscreen platform's own screen (800x800) is smaller than the windows
    // the tests restore, which are kept within the screen: give it a desktop's.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZOTA_TEST_SCREEN_CONFIG);
    QApplication app(argc, argv);
    const PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
