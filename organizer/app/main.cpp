#include "cwidgetinteraction.h"
#include "fmain.h"
#include "mmain.h"
#include "mtermination.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal(); // a write over the file-size limit fails instead
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vamlox"));
    // The menu entry that belongs to the window: the desktop shows its icon and name.
    QApplication::setDesktopFileName(QStringLiteral("org.example.vamlox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/vamlox.png")));
    // The program ends when its main window closes, also while that window is hidden in
    // the notification area, so the last-window rule does not apply.
    QApplication::setQuitOnLastWindowClosed(false);
    // Dialogs, message boxes, popups and the tray as Qt Widgets show them.
    CWidgetInteraction desktop;
    const CInstalledInteraction installed(desktop);

    // A second start brings the running vamlox forward and ends.
    const std::unique_ptr<SingleInstance> instance = vamlox::ClaimInstance(QDBusConnection::sessionBus());
    if (!instance)
        return 0;

    vamlox::Main();
    int result = 0;
    if (!vamlox::Ended())
        result = QApplication::exec();
    vamlox::FinalRelease();
    return result;
}
