#include "mmain.h"

#include "cstopwatch.h"
#include "fmain.h"
#include "fsplash.h"
#include "mfilelocations.h"
#include "mdesktopshell.h"
#include "mgeneral.h"
#include "mmessage.h"
#include "msettings.h"
#include "mtermination.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace vamlox {

namespace {
std::unique_ptr<FMain> &mainWindow()
{
    static std::unique_ptr<FMain> window;
    return window;
}

bool &ended()
{
    static bool value = false;
    return value;
}

// Whether this run already said that settings.ini could not be written: "Exit" writes it
// twice, and one message is enough.
bool &unsavedReported()
{
    static bool value = false;
    return value;
}

// Writes settings.ini; when that fails, says so once, with the file's path.
void SaveSettingsOrSay()
{
    if (SaveAppSettings() || unsavedReported())
        return;
    unsavedReported() = true;
    // The window may be gone already (the end of the program): the message stands alone.
    QWidget *parent = mainWindow() && !ended() && mainWindow()->isVisible() ? mainWindow().get() : nullptr;
    MsgBox(parent,
           QStringLiteral("Unable to save the settings in %1!\n\nThe window's place and size and the song list's "
                          "layout of this session are lost; the next start uses the settings it had before.")
               .arg(QDir::toNativeSeparators(AppSettingsFile())),
           MessageIcon::Warning);
}
} // namespace

std::unique_ptr<SingleInstance> ClaimInstance(const QDBusConnection &bus)
{
    auto instance = std::make_unique<SingleInstance>(QStringLiteral("org.example.vamlox"), bus);
    if (instance->role() == SingleInstance::Second) {
        if (instance->ActivateFirst())
            return nullptr;
        // A first start that does not answer is stuck (or stopped): this one runs instead.
        std::fputs("vamlox is running already but did not answer within 3 seconds: starting anyway.\n", stderr);
        return instance;
    }
    QObject::connect(instance.get(), &SingleInstance::activateRequested, [] {
        if (mainWindow() && !ended())
            mainWindow()->RestoreMainWindow();
    });
    return instance;
}

void Main()
{
    ended() = false;
    unsavedReported() = false;

    auto splash = std::make_unique<FSplash>();
    SetTopmost(splash.get(), true);
    QCoreApplication::processEvents();

    CStopwatch stopwatch;
    stopwatch.StartTimer();

    LoadAppSettings();

    mainWindow() = std::make_unique<FMain>();
    // From here a signal to end closes the main window, as the user would, so the
    // settings are written; before, there was nothing to keep and it ends as ever.
    CloseOnTerminationSignals(mainWindow().get(), [] {
        if (!ended())
            mainWindow()->close();
    });
    // The first scan's progress shows on the splash too; the connection ends with it.
    QObject::connect(mainWindow().get(), &FMain::scanProgress, splash.get(), &FSplash::showProgress);
    mainWindow()->Load();
    // The stay-on-top hint needs a window manager; raising keeps the splash above the
    // main window without one too.
    splash->raise();

    // The splash stays at least one second; loading counts towards it. A timer wakes the
    // wait so that it does not spin.
    QTimer tick;
    tick.start(10);
    while (stopwatch.CheckTimer() <= 1000 && !ended())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();

    splash.reset();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void ShutDown()
{
    SaveSettingsOrSay();
    TerminationSignalsEndAtOnce(); // saved: a signal from now on need not wait
    RemoveOldHandOverPlaylists(); // the younger ones may still be read by a player
    // Unload every window, the main window (the earliest loaded) first.
    if (mainWindow() && !ended())
        mainWindow()->close();
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible())
            window->close();
    }
}

void MainWindowClosed()
{
    ended() = true;
    QCoreApplication::quit();
}

bool Ended()
{
    return ended();
}

void FinalRelease()
{
    mainWindow().reset();
    ShutDown();
}

FMain *MainWindow()
{
    return mainWindow().get();
}

} // namespace vamlox
