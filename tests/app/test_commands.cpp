/*
 * Tests the main window's toolbar commands, tray icon, layout and toolbar icons through the
 * MainWindowTest fixture. Each test writes settings with configure, then load builds the window
 * and waits for the library check. Commands are fired by calling tlbMain_ButtonClick or
 * tlbWinamp_ButtonClick with a key, or by triggering a toolbar action found by object name.
 * Results are read back from the count label, the song list column, files in the test directories,
 * and the messages and popups the fixture records. The palette test changes the application
 * palette and restores it at its end.
 */
#include "fsetup.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "mainwindowcontrols.h"
#include "mainwindowfixture.h"
#include "msettings.h"
#include "mtwips.h"
#include "mwinamp.h"
#include "songlistview.h"
#include "systray.h"
#include "tagbytes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QDeadlineTimer>
#include <QThread>

#include <cmath>
#include <tuple>

namespace {
// Each entry becomes "key=tooltip" from the action's data and tool tip, or "|" for a separator, so
// one list comparison checks order, keys, tool tips and separators together.
QStringList keysOf(QToolBar *toolbar)
{
    QStringList keys;
    for (QAction *action : toolbar->actions())
        keys.append(action->isSeparator() ? QStringLiteral("|") : action->data().toString() + QLatin1Char('=') + action->toolTip());
    return keys;
}

// Sets an environment variable for the lifetime of the guard.
class EnvGuard
{
public:
    // The old value is read before the new one is set, and the destructor writes it back. mName
    // keeps the pointer itself, so the name must outlive the guard, as a string literal does.
    EnvGuard(const char *name, const QByteArray &value) : mName(name), mOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard() { qputenv(mName, mOld); }

private:
    const char *mName;
    QByteArray mOld;
};
} // namespace

using CommandsTest = MainWindowTest;

TEST_F(CommandsTest, ToolbarsCarryTheirKeysAndToolTipsInOrder)
{
    configure();
    load();
    EXPECT_EQ(keysOf(tlbMain(*window)),
              QStringList({"refresh=refresh", "play=play", "enqueue=enqueue", "player=launch player", "|",
                           "setup=setup", "volume=volume", "search=search", "|", "web=website", "email=email",
                           "about=about"}));
    EXPECT_EQ(tlbMain(*window)->orientation(), Qt::Vertical);
    EXPECT_EQ(keysOf(tlbWinamp(*window)),
              QStringList({"prev=Previous", "play=Play", "pause=Pause", "stop=Stop", "next=Next"}));

    // Only the player toolbar's keys map to the player constants; the main toolbar's "refresh" and
    // the empty key both give 0.
    struct Case { const char *key; int command; };
    const Case cases[] = {{"prev", kWinampPrevious}, {"play", kWinampPlay}, {"pause", kWinampPause},
                          {"stop", kWinampStop}, {"next", kWinampNext}, {"refresh", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(vamlox::FMain::PlayerCommand(QString::fromLatin1(c.key)), c.command) << c.key;
}

TEST_F(CommandsTest, RefreshRescansAndUnknownKeysDoNothing)
{
    song(QStringLiteral("a.mp3"), "A", "Artist", "Album");
    configure();
    load();
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total"));
    song(QStringLiteral("b.mp3"), "B", "Artist", "Album");
    // Neither call changes the count. The main toolbar ignores an unknown key, and "refresh" is
    // not a player toolbar key, so the new b.mp3 stays unlisted.
    window->tlbMain_ButtonClick(QStringLiteral("nonsense"));
    window->tlbWinamp_ButtonClick(QStringLiteral("refresh"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total"));
    // Triggering the action goes through its connection, not a direct call. The refresh ends in a
    // library check, which must finish before the label can show 2.
    tlbMain(*window)->findChild<QAction *>(QStringLiteral("refresh"))->trigger();
    waitForCheck();
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("2 Listed / 2 Total"));
    EXPECT_TRUE(messages.isEmpty());
}

// The setup dialog previews the song the editor shows; the code page chosen there reads
// the tags from the next refresh on, and the editor writes with it.
TEST_F(CommandsTest, TheTagCodePageAppliesFromTheNextRefresh)
{
    // The tag bytes lie above 0x7F. They are read with the default code page at first, and with
    // the chosen code page only after the refresh.
    song(QStringLiteral("kino.mp3"), "\xca\xe8\xed\xee", "\xca\xe8\xed\xee", "");
    configure();
    load();
    EXPECT_EQ(column(0), QStringList({QStringLiteral(u"\u00ca\u00e8\u00ed\u00ee - [] - \u00ca\u00e8\u00ed\u00ee")}));
    clickRow(0);

    QString previewed;
    // The setup dialog is modal, so this zero-delay timer runs inside its event loop. It picks the
    // code page, reads the preview label and presses the done button, which lets
    // tlbMain_ButtonClick return. An ASSERT here leaves only the lambda.
    QTimer::singleShot(0, window.get(), [&] {
        auto *setup = qobject_cast<FSetup *>(QApplication::activeModalWidget());
        ASSERT_TRUE(setup);
        auto *box = setup->findChild<QComboBox *>(QStringLiteral("cboIntID3Encoding"));
        box->setCurrentIndex(box->findText(QStringLiteral("Windows-1251 (Cyrillic)")));
        previewed = setup->findChild<QLabel *>(QStringLiteral("lblIntID3PreviewTitle"))->text();
        setup->findChild<QPushButton *>(QStringLiteral("cmdDone(0)"))->click();
    });
    window->tlbMain_ButtonClick(QStringLiteral("setup"));
    EXPECT_EQ(previewed, QStringLiteral(u"\u041a\u0438\u043d\u043e"));
    // The list keeps the texts it read at load; choosing a code page does not re-read them.
    EXPECT_EQ(column(0), QStringList({QStringLiteral(u"\u00ca\u00e8\u00ed\u00ee - [] - \u00ca\u00e8\u00ed\u00ee")}))
        << "until the next refresh";

    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(column(0), QStringList({QStringLiteral(u"\u041a\u0438\u043d\u043e - [] - \u041a\u0438\u043d\u043e")}));
    clickRow(0);
    ID3Editor *editor = ID3Edit(*window);
    editor->GotoEditMode();
    editor->findChild<QLineEdit *>(QStringLiteral("txtAlbum"))->setText(QStringLiteral(u"\u0413\u0440\u0443\u043f\u043f\u0430"));
    editor->GotoViewMode(true);
    // The last 128 bytes are the ID3v1 tag. Matching them against Tag(...) checks that the editor
    // wrote the new album in the chosen code page and left the title and artist bytes as they
    // were.
    EXPECT_EQ(ReadBytes(music.file(QStringLiteral("kino.mp3"))).right(128),
              Tag("\xca\xe8\xed\xee", "\xca\xe8\xed\xee", "\xc3\xf0\xf3\xef\xef\xe0"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CommandsTest, ProgramsThatCannotStartAreReported)
{
    configure();
    load();
    // appDir holds no search program here, so this launch fails; the next test writes one there.
    window->tlbMain_ButtonClick(QStringLiteral("search"));
    {
        // PATH is narrowed to the program directory only for this block, so the volume program
        // cannot be found. The old PATH comes back at the closing brace.
        EnvGuard path("PATH", appDir.path().toUtf8()); // nothing to find there
        window->tlbMain_ButtonClick(QStringLiteral("volume"));
    }
    // The messages come in the order the commands ran, and neither carries an icon.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to launch harvix!"));
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
    EXPECT_EQ(messages[1].text, QStringLiteral("Unable to launch pavucontrol!"));
    EXPECT_EQ(messages[1].icon, MessageIcon::None);
}

TEST_F(CommandsTest, SearchStartsTheHarvixBesideTheProgram)
{
    configure();
    load();
    const QString marker = appDir.file(QStringLiteral("started"));
    // The script writes its argument count, "$#", to the marker file; owner read and execute
    // permission make it runnable.
    const QString harvix = appDir.write(QStringLiteral("harvix"), "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(harvix, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    window->tlbMain_ButtonClick(QStringLiteral("search"));
    EXPECT_TRUE(messages.isEmpty());
    // The click returns without waiting for the script, so the marker is polled every 10 ms for up
    // to 20 s. An empty read means nothing has been written yet.
    QDeadlineTimer deadline(20000);
    while (ReadBytes(marker).isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(ReadBytes(marker), QByteArray("0\n")) << "started with no arguments";
}

TEST_F(CommandsTest, TrayClicksHideAndRestoreAndOpenTheMenu)
{
    // The recording desktop reports a notification area, so the tray icon is enabled.
    desktop.tray = true;
    configure();
    load();
    SysTray *tray = trayIcon(*window);
    EXPECT_TRUE(tray->Enabled());
    EXPECT_EQ(tray->Tip(), QStringLiteral("vamlox"));
    // What the notification area shows when the pointer rests on the icon.
    EXPECT_EQ(tray->trayIcon()->toolTip(), QStringLiteral("vamlox"));
    EXPECT_FALSE(tray->trayIcon()->icon().isNull());

    // processEvents lets the maximized state take effect before the first tray click.
    window->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    tray->notify(QSystemTrayIcon::Trigger); // a left click
    EXPECT_FALSE(window->isVisible());
    // The stored setting keeps the value 2 it had while maximized, and after restoring the window
    // reports the same value.
    EXPECT_EQ(window->windowStateSetting(), 2) << "hiding leaves the state alone";
    tray->notify(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentWindowState(), 2) << "back as it was";

    // A Context activation stands for a right click; the fixture records the tray menu instead of
    // showing it.
    tray->notify(QSystemTrayIcon::Context); // a right click
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0].menu, mnuPopupTray(*window));
}

TEST_F(CommandsTest, LayoutFollowsTheWindowSize)
{
    configure();
    load();
    // 667 x 500 pixels is 10005 x 7500 twips; with no caption and 60-twip frames the
    // inside is 9885 x 7380.
    window->resize(667, 500);
    // The layout runs on the resize event handled here. The tree's height is the inner height less
    // the editor block and two gaps: 7380 - 2600 - 60 - 120 = 4600 twips. The list is 9885 - 4440
    // - 60 = 5385 twips wide and 7380 - 480 - 60 = 6840 twips high.
    QApplication::processEvents();
    EXPECT_EQ(tlbMain(*window)->height(), TwipsToPixelsY(7380));
    EXPECT_EQ(ID3Edit(*window)->y(), TwipsToPixelsY(7380 - 2600 - 60));
    EXPECT_EQ(treeMain(*window)->height(), TwipsToPixelsY(7380 - 2600 - 60 - 120));
    EXPECT_EQ(lvwCurrentList(*window)->size(), QSize(TwipsToPixelsX(9885 - 4440 - 60), TwipsToPixelsY(7380 - 480 - 60)));
    // The toolbar's x is the inner width less its own width in twips and a 60-twip gap, so it
    // moves with the right edge.
    EXPECT_EQ(tlbWinamp(*window)->x(), TwipsToPixelsX(9885 - PixelsToTwipsX(tlbWinamp(*window)->width()) - 60))
        << "the player toolbar stays in the top right corner";
    EXPECT_EQ(treeMain(*window)->pos(), QPoint(TwipsToPixelsX(480), TwipsToPixelsY(120))) << "the tree keeps its place";

    // Smaller than the smallest layout: the window stays at the fewest pixels that hold
    // 4620 x 2780 twips, and the tree never gets a negative height.
    window->resize(50, 50);
    QApplication::processEvents();
    // The minimum rounds up, so the pixels hold all the twips. At the 15 twips per pixel the
    // earlier numbers imply, 4620 twips gives 308 pixels and 2780 twips gives 185.3, rounded up to
    // 186.
    EXPECT_EQ(window->size(), QSize(int(std::ceil(4620 / TwipsPerPixelX())), int(std::ceil(2780 / TwipsPerPixelY()))));
    // The tree's height is clamped at 0 instead of going negative.
    EXPECT_EQ(treeMain(*window)->height(), 0);
}

// Every toolbar button has a drawing of the program's own set, drawn sharp at the size
// asked for (1x and 1.5x) in the palette's button-text colour, so it reads on light and
// dark palettes alike, and in the disabled colour only when disabled.
TEST_F(CommandsTest, ToolbarIconsFollowThePaletteAtAnyScale)
{
    configure();
    load();
    // The palette is saved here and restored at the end; the checks use EXPECT only, so that line
    // is always reached.
    const QPalette saved = QGuiApplication::palette();
    // The darkest or lightest opaque pixel's colour, and how many pixels are drawn.
    const auto drawn = [](const QIcon &icon, int size, qreal scale, QIcon::Mode mode) {
        // Only fully opaque pixels count, so anti-aliased edges add nothing. The colour kept is
        // the last opaque pixel in row order, which is the icon's colour when it is drawn in one
        // colour.
        const QImage image = icon.pixmap(QSize(size, size), scale, mode).toImage();
        int count = 0;
        QColor color;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    ++count;
                    color = image.pixelColor(x, y);
                }
        return std::make_tuple(image.size(), count, color);
    };
    const struct
    {
        QColor text, disabledText;
    } palettes[] = {{QColor(20, 20, 20), QColor(150, 150, 150)}, {QColor(235, 235, 235), QColor(110, 110, 110)}};
    for (const auto &p : palettes) {
        QPalette palette = saved;
        palette.setColor(QPalette::Active, QPalette::ButtonText, p.text);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, p.disabledText);
        QGuiApplication::setPalette(palette);
        for (QToolBar *toolbar : {tlbMain(*window), tlbWinamp(*window)}) {
            for (QAction *action : toolbar->actions()) {
                if (action->isSeparator())
                    continue;
                for (qreal scale : {1.0, 1.5}) {
                    const auto [size, count, color] = drawn(action->icon(), 16, scale, QIcon::Normal);
                    // A 16 x 16 request at scale 1.5 gives a 24 x 24 image. More than 10 opaque
                    // pixels are needed at scale 1, and more than 22.5 at scale 1.5.
                    EXPECT_EQ(size, QSize(16, 16) * scale) << qPrintable(action->objectName());
                    EXPECT_GT(count, 10 * scale * scale) << qPrintable(action->objectName()) << scale;
                    EXPECT_EQ(color, p.text) << qPrintable(action->objectName()) << scale;
                }
                // The disabled mode must use the palette's disabled button-text colour, not the
                // active one.
                EXPECT_EQ(std::get<2>(drawn(action->icon(), 16, 1.0, QIcon::Disabled)), p.disabledText)
                    << qPrintable(action->objectName());
            }
        }
    }
    QGuiApplication::setPalette(saved);
}
