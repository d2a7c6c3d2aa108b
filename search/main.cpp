#include "cwidgetinteraction.h"
#include "fmain.h"
#include "mtermination.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal(); // a write over the file-size limit fails instead
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("harvix"));
    // The menu entry that belongs to the window: the desktop shows its icon and name.
    QApplication::setDesktopFileName(QStringLiteral("org.example.harvix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/harvix.png")));
    // Message boxes as Qt Widgets show them.
    CWidgetInteraction desktop;
    const CInstalledInteraction installed(desktop);

    harvix::FMain window;
    // Without a site list the message has been shown and the program ends here, before
    // the window is ever shown.
    if (!window.Load())
        return 1;
    // A signal to end closes the window as the user would: the history is written.
    CloseOnTerminationSignals(&window, [&window] { window.close(); });
    window.show();
    const int result = QApplication::exec();
    TerminationSignalsEndAtOnce(); // the window's close has written the history
    return result;
}
