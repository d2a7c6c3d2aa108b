/*
 * Sets up each search test with its own program directory and application name, records message
 * boxes instead of showing them, and offers helpers that write the site list, open the window,
 * read the log and check the idle state. TearDown destroys the window before clearing the
 * directory override.
 */
#include "windowfixture.h"

#include "cstopwatch.h"
#include "mgeneral.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>

void HarvixWindow::SetUp()
{
    QCoreApplication::setApplicationName(QStringLiteral("harvix"));
    SetAppDirectoryOverride(dir.path());
    // Every message box the window raises is appended to messages instead of being shown.
    desktop.message = [this](QWidget *, const ShownMessage &message) { messages.push_back(message); };
}

void HarvixWindow::TearDown()
{
    // The window goes first, while the override still points at the test's directory, so whatever
    // the window does as it is destroyed still sees that directory.
    window.reset();
    SetAppDirectoryOverride(QString());
}

void HarvixWindow::writeSites(const QStringList &all, const QStringList &leech) const
{
    // For example all = {a}, leech = {b} gives "[all]\r\na\r\n[leech]\r\nb\r\n"; the [leech]
    // header is written even when the list is empty.
    const QStringList lines = QStringList{"[all]"} + all + QStringList{"[leech]"} + leech;
    dir.write(QStringLiteral("harvix.dat"), (lines.join(QLatin1String("\r\n")) + "\r\n").toUtf8());
}

harvix::FMain &HarvixWindow::open()
{
    window = std::make_unique<harvix::FMain>();
    // EXPECT rather than ASSERT: a failed Load is reported, but the window is still shown and
    // returned.
    EXPECT_TRUE(window->Load());
    window->show();
    return *window;
}

QStringList HarvixWindow::log() const
{
    QStringList lines;
    const auto *list = control<QListWidget>("lstLog");
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

void HarvixWindow::expectIdle() const
{
    EXPECT_TRUE(control<QFrame>("frInfo")->isEnabled());
    EXPECT_NE(control<QFrame>("frInfo")->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(control<QFrame>("frSearch")->isEnabled());
    EXPECT_EQ(control<QFrame>("frSearch")->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(control<QProgressBar>("pbrStatus")->value(), 0);
    EXPECT_EQ(control<QTabWidget>("tabMain")->currentIndex(), 0);
    EXPECT_TRUE(control<QTreeWidget>("lstResults")->isVisible());
    EXPECT_FALSE(control<QListWidget>("lstLog")->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
