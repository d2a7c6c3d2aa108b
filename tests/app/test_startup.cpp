#include "cstopwatch.h"
#include "fmain.h"
#include "fsplash.h"
#include "mainwindowcontrols.h"
#include "mgeneral.h"
#include "mmain.h"
#include "msettings.h"
#include "mtwips.h"
#include "privatebus.h"
#include "singleinstance.h"
#include "systray.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QProcess>

using vamlox::FMain;

namespace {
// Runs the organizer's start-up in a program directory of its own. The clock jumps ahead
// on every reading so the splash's one second passes at once.
class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAppDirectoryOverride(dir.path());
        desktop.clock = [this] { return ticks += 250; };
    }
    void TearDown() override
    {
        if (vamlox::MainWindow())
            vamlox::FinalRelease();
        SetAppDirectoryOverride(QString());
    }
    FMain *start()
    {
        vamlox::Main();
        return vamlox::MainWindow();
    }
    // The user closes the window; the program ends and is finally released.
    void closeAndEnd()
    {
        vamlox::MainWindow()->close();
        EXPECT_TRUE(vamlox::Ended());
        vamlox::FinalRelease();
    }
    QString stored(const char *name)
    {
        CSettings file;
        file.setFilename(dir.file(QStringLiteral("settings.ini")));
        EXPECT_TRUE(file.LoadSettings());
        return SettingText(file.GetSetting(QString::fromLatin1(name), QStringLiteral("<missing>")));
    }
    TestDir dir;
    std::uint32_t ticks = 0;
    TestUserInteraction desktop;
};
} // namespace

TEST_F(StartUp, FirstStartOpensTheDefaultWindow)
{
    FMain *window = start();
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_EQ(window->size(), QSize(TwipsToPixelsX(10000), TwipsToPixelsY(7500)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentWindowState(), 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("vamlox"));
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_GT(ticks, 1000u) << "the splash waited for its second";
    EXPECT_FALSE(FileExists(dir.file(QStringLiteral("settings.ini")))) << "nothing is written before a save";
}

TEST_F(StartUp, ClosingWhileMaximizedKeepsTheLastNormalGeometry)
{
    FMain *window = start();
    window->move(30, 40);
    window->resize(700, 500);
    window->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    ASSERT_EQ(window->currentWindowState(), 2);
    closeAndEnd();

    EXPECT_EQ(stored("MainWindowState"), QStringLiteral("2"));
    EXPECT_EQ(stored("MainWindowVisible"), QStringLiteral("True"));
    EXPECT_EQ(stored("MainWidth"), QString::number(PixelsToTwipsX(700)));
    EXPECT_EQ(stored("MainHeight"), QString::number(PixelsToTwipsY(500)));

    // The next start opens maximized; un-maximizing gives the stored geometry back.
    window = start();
    EXPECT_EQ(window->currentWindowState(), 2);
    window->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(700, 500));
}

TEST_F(StartUp, ExitWhileHiddenStoresInvisible)
{
    FMain *window = start();
    window->hide(); // as a click on the tray icon does
    QAction *exit = mnuPopupTray(*window)->findChild<QAction *>(QStringLiteral("mnuPTrayExit"));
    ASSERT_TRUE(exit);
    exit->trigger();
    EXPECT_TRUE(vamlox::Ended());
    vamlox::FinalRelease();
    EXPECT_EQ(stored("MainWindowVisible"), QStringLiteral("False"));
    EXPECT_EQ(stored("MainWindowState"), QStringLiteral("0"));

    // With a notification area the next start shows only the tray icon; "Open" brings the
    // window back.
    desktop.tray = true;
    window = start();
    EXPECT_FALSE(window->isVisible());
    mnuPopupTray(*window)->findChild<QAction *>(QStringLiteral("mnuPTrayOpen"))->trigger();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StartUp, HiddenStartWithoutANotificationAreaStillShowsTheWindow)
{
    dir.write(QStringLiteral("settings.ini"), "MainWindowVisible=False\r\n");
    desktop.tray = false;
    EXPECT_TRUE(start()->isVisible());
}

TEST_F(StartUp, GeometryRoundTripsThroughACloseAndANewStart)
{
    dir.write(QStringLiteral("settings.ini"), "MainLeft=1500\r\nMainTop=900\r\nMainWidth=9000\r\nMainHeight=6000\r\n");
    FMain *window = start();
    EXPECT_EQ(window->pos(), QPoint(100, 60));
    EXPECT_EQ(window->size(), QSize(600, 400));
    closeAndEnd();
    const QByteArray first = ReadBytes(dir.file(QStringLiteral("settings.ini")));
    // The song list's set-up stores its sort when the window loads.
    EXPECT_EQ(first, QByteArray("MainLeft=1500\r\nMainTop=900\r\nMainWidth=9000\r\nMainHeight=6000\r\n"
                                "MainLVWSortKey=1\r\nMainLVWSortOrder=0\r\n"
                                "MainWindowState=0\r\nMainWindowVisible=True\r\n"));

    window = start();
    window->move(window->pos() + QPoint(7, 3));
    window->move(window->pos() - QPoint(7, 3));
    closeAndEnd();
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("settings.ini"))), first);
}

// A settings.ini that exists but cannot be read (mode 0200) is not replaced by the
// defaults at exit: the user's directories and player stay.
TEST_F(StartUp, AnUnreadableSettingsFileIsUntouchedAfterAStartAndAnExit)
{
    const QByteArray previous = "Directories=/music\r\nPlayerEXE=/opt/player\r\nMainWidth=9000\r\n";
    const QString file = dir.write(QStringLiteral("settings.ini"), previous);
    {
        UnreadableFile unreadable(file);
        if (!unreadable.ok())
            GTEST_SKIP() << "cannot make a file unreadable here";
        FMain *window = start();
        EXPECT_EQ(window->size(), QSize(TwipsToPixelsX(10000), TwipsToPixelsY(7500))) << "defaults, silently";
        closeAndEnd();
    }
    EXPECT_EQ(ReadBytes(file), previous);
    // Beside it only the library cache, no temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("library.sqlite"), QStringLiteral("settings.ini")}));
}

// A settings.ini that cannot be written at the end (its folder read-only here, as a full
// disk would refuse it) is reported once, with its path, whichever way the program ends:
// "Exit" writes it twice.
TEST_F(StartUp, ASettingsFileThatCannotBeWrittenAtTheEndIsReportedOnce)
{
    const struct
    {
        const char *how;
        bool exit;
    } cases[] = {{"closing the window", false}, {"Exit in the tray menu", true}};
    QList<ShownMessage> messages;
    desktop.message = [&](QWidget *, const ShownMessage &message) { messages.append(message); };
    const QString file = dir.file(QStringLiteral("settings.ini"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        messages.clear();
        QFile::remove(file);
        FMain *window = start();
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const PermissionsHoldForRoot permissions;
            if (c.exit)
                mnuPopupTray(*window)->findChild<QAction *>(QStringLiteral("mnuPTrayExit"))->trigger();
            else
                window->close();
            EXPECT_TRUE(vamlox::Ended());
            vamlox::FinalRelease();
        }
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner));
        EXPECT_FALSE(QFile::exists(file));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to save the settings in %1!").arg(file)))
            << qPrintable(messages[0].text);
    }
    // A folder that takes the file again: a close says nothing.
    messages.clear();
    start();
    closeAndEnd();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StartUp, StoredValuesThatDoNotConvertCountAsDefaults)
{
    dir.write(QStringLiteral("settings.ini"), "MainLeft=left\r\nMainWidth=\r\nMainWindowState=1\r\n");
    FMain *window = start();
    EXPECT_EQ(window->pos().x(), 0);
    EXPECT_EQ(window->width(), TwipsToPixelsX(10000));
    EXPECT_EQ(window->currentWindowState(), 0) << "a stored minimized state would lose the window";
}

TEST_F(StartUp, MinimizingHidesIntoTheTrayOnlyWhereThereIsOne)
{
    desktop.tray = false;
    FMain *window = start();
    window->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());

    desktop.tray = true;
    window->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    window->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowStateSetting(), 2) << "minimizing keeps the state from before";
    window->RestoreMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentWindowState(), 2);
}

TEST(Splash, ShowsTheVersionWithoutAFrame)
{
    vamlox::FSplash splash;
    EXPECT_EQ(splash.lblVer()->text(), QStringLiteral("v x.xx"));
    splash.show();
    EXPECT_EQ(splash.lblVer()->text(), QStringLiteral("1.1.0"));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.size(), QSize(TwipsToPixelsX(3945), TwipsToPixelsY(2025)));
    // Nothing runs past the window's edges.
    for (const QWidget *child : splash.findChildren<QWidget *>())
        EXPECT_TRUE(splash.rect().contains(child->geometry())) << qPrintable(child->objectName());
}

// SIGTERM, SIGINT and SIGHUP end the real program as a close of its window does: it
// exits normally, and the settings.ini it leaves holds the window's state.
TEST(Signals, EachEndsTheProgramAsACloseOfItsWindowDoes)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        TestDir dir;
        ASSERT_TRUE(QFile::copy(QStringLiteral(VAMLOX_BIN_DIR "/vamlox"), dir.file(QStringLiteral("vamlox"))));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session bus: the program runs on its own.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.file(QStringLiteral("no-bus")));
        program.setProcessEnvironment(environment);
        program.start(dir.file(QStringLiteral("vamlox")), {});
        ExpectEndsNormallyOnSignal(program, number);
        if (HasFatalFailure())
            return;
        const QByteArray settings = ReadBytes(dir.file(QStringLiteral("settings.ini")));
        EXPECT_TRUE(settings.contains("MainWindowVisible=True\r\n")) << strsignal(number) << settings.constData();
        EXPECT_TRUE(settings.contains("MainWindowState=0\r\n")) << strsignal(number);
        EXPECT_TRUE(settings.contains("MainWidth=")) << strsignal(number);
    }
}

// Signals in a row (a closing terminal sends SIGHUP from the kernel and again from the
// shell): the first closes the program, the others are absorbed until it has saved, idle
// or in the middle of a scan.
TEST(Signals, FurtherOnesWaitUntilTheCloseHasSaved)
{
    const struct
    {
        const char *what;
        std::vector<int> sent;
        int songs; // in the music folder the start scans
    } cases[] = {
        {"two SIGHUPs, idle", {SIGHUP, SIGHUP}, 0},
        {"SIGTERM then SIGHUP and SIGINT, idle", {SIGTERM, SIGHUP, SIGINT}, 0},
        {"three SIGHUPs during a scan", {SIGHUP, SIGHUP, SIGHUP}, 3000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        ASSERT_TRUE(QFile::copy(QStringLiteral(VAMLOX_BIN_DIR "/vamlox"), dir.file(QStringLiteral("vamlox"))));
        for (int i = 0; i < c.songs; ++i)
            dir.write(QStringLiteral("music/%1/%2.mp3").arg(i / 100).arg(i), QByteArray(200, 'x'));
        dir.write(QStringLiteral("settings.ini"),
                  "Directories=" + QFile::encodeName(dir.file(QStringLiteral("music"))) + "\r\nMainWidth=7000\r\n");
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.file(QStringLiteral("no-bus")));
        program.setProcessEnvironment(environment);
        program.start(dir.file(QStringLiteral("vamlox")), {});
        ASSERT_TRUE(program.waitForStarted());
        // The handler is in place before the scan starts.
        ASSERT_TRUE(WaitUntilCatching(program.processId(), SIGHUP));
        for (int number : c.sent)
            ::kill(pid_t(program.processId()), number);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal before it saved";
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray settings = ReadBytes(dir.file(QStringLiteral("settings.ini")));
        EXPECT_TRUE(settings.contains("MainWindowVisible=True\r\n")) << settings.constData();
    }
}

// A second start of the real program asks the running one, hidden in the notification
// area, to bring its window forward, and ends without a window of its own.
TEST_F(StartUp, ASecondStartBringsTheFirstForwardAndEnds)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "no dbus-daemon";
    desktop.tray = true;
    dir.write(QStringLiteral("settings.ini"), "MainWindowVisible=False\r\n");
    const std::unique_ptr<SingleInstance> instance = vamlox::ClaimInstance(bus.connect());
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->role(), SingleInstance::First);
    FMain *window = start();
    ASSERT_FALSE(window->isVisible());

    TestDir other;
    ASSERT_TRUE(QFile::copy(QStringLiteral(VAMLOX_BIN_DIR "/vamlox"), other.file(QStringLiteral("vamlox"))));
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    second.setProcessEnvironment(environment);
    second.start(other.file(QStringLiteral("vamlox")), {});
    // The first answers from its event loop, which the wait keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(window->isVisible()) << "the running window came forward";
    EXPECT_FALSE(QFile::exists(other.file(QStringLiteral("settings.ini")))) << "the second start ran no window";
    EXPECT_FALSE(vamlox::Ended());

    // Without a bus every start runs on its own.
    EXPECT_EQ(SingleInstance(QStringLiteral("org.example.vamlox"), QDBusConnection(QStringLiteral("none"))).role(),
              SingleInstance::NoBus);
}

// A second start while the first owns the bus name but does not answer (stopped here):
// it waits 3 seconds at most, says so on stderr and runs on its own instead of ending.
TEST(SecondStart, RunsOnItsOwnWhenTheFirstDoesNotAnswer)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "no dbus-daemon";
    QDBusConnection watcher = bus.connect();
    TestDir firstDir;
    TestDir secondDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess first;
    QProcess second;
    for (auto [program, dir] : {std::pair{&first, &firstDir}, std::pair{&second, &secondDir}}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(VAMLOX_BIN_DIR "/vamlox"), dir->file(QStringLiteral("vamlox"))));
        program->setProcessEnvironment(environment);
    }
    first.start(firstDir.file(QStringLiteral("vamlox")), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return watcher.interface()->isServiceRegistered(QStringLiteral("org.example.vamlox")).value(); }, 60000));
    ::kill(pid_t(first.processId()), SIGSTOP);

    second.start(secondDir.file(QStringLiteral("vamlox")), {});
    ASSERT_TRUE(second.waitForStarted());
    // Running on its own: it catches the signals to end, which only a started window does.
    const bool runs = WaitUntilCatching(second.processId(), SIGTERM);
    ::kill(pid_t(first.processId()), SIGCONT);
    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(runs) << "the second start ended: " << second.readAllStandardError().constData();
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("did not answer within 3 seconds: starting anyway"));
    EXPECT_TRUE(QFile::exists(secondDir.file(QStringLiteral("settings.ini")))) << "it ran a window of its own";
}
