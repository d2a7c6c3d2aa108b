#include <gtest/gtest.h>

#include <QtGlobal>

#ifdef VAMLOX_TEST_GUI
#include "cwidgetinteraction.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    // Test discovery runs this program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VAMLOX_TEST_GUI
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The desktop as the programs have it; a test replaces it with a TestUserInteraction.
    CWidgetInteraction desktop;
    const CInstalledInteraction installed(desktop);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
