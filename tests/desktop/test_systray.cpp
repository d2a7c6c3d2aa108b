/*
 * Tests SysTray, which turns QSystemTrayIcon activation reasons into a sequence of mouse-style
 * signals: moves, button down and up, and double click, each with a button number. TrayEvents
 * connects to every such signal, logs it with its button, and can run a handler inside the signal.
 * This lets tests call notify again from within a sequence, or delete the tray partway through.
 * Other tests check that the tip and icon reach the QSystemTrayIcon only while enabled, that the
 * icon dies with its parent window, and that TestUserInteraction can force Available.
 */
#include "systray.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <functional>

namespace {
// Records the tray's events by name, with the button argument of the button events.
class TrayEvents
{
public:
    explicit TrayEvents(SysTray *tray)
    {
        // A generic lambda, so one body can connect each signal's member-pointer type. Each signal
        // carries (button, qint16, float, float); only the button is recorded.
        const auto hook = [this, tray](auto signal, const char *name) {
            // The tray is the context object, so these connections are dropped when the tray is
            // destroyed, as AHandlerMayDestroyTheTray needs.
            QObject::connect(tray, signal, tray, [this, name](qint16 button, qint16, float, float) {
                log.append(QString::fromLatin1(name));
                buttons.append(button);
                // The handler runs after logging, so the log shows the event that started a
                // handler before any events the handler causes. A missing name yields an empty
                // std::function, which tests false.
                if (const auto handler = handlers.value(QString::fromLatin1(name)))
                    handler();
            });
        };
        hook(&SysTray::MouseMove, "MouseMove");
        hook(&SysTray::LButtonDblClick, "LButtonDblClick");
        hook(&SysTray::LButtonDown, "LButtonDown");
        hook(&SysTray::LButtonUp, "LButtonUp");
        hook(&SysTray::RButtonDblClick, "RButtonDblClick");
        hook(&SysTray::RButtonDown, "RButtonDown");
        hook(&SysTray::RButtonUp, "RButtonUp");
    }
    QStringList log;
    QList<qint16> buttons;
    QHash<QString, std::function<void()>> handlers;
};

QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result.append(QString::fromLatin1(name));
    return result;
}
} // namespace

TEST(SysTray, ActivationsRaiseTheMouseEventsInOrder)
{
    // Button 1 is left, 2 is right, and 0 goes with MouseMove; MiddleClick and Unknown raise only
    // the move.
    const struct { QSystemTrayIcon::ActivationReason reason; QStringList events; QList<qint16> buttons; } cases[] = {
        {QSystemTrayIcon::Trigger, names({"MouseMove", "LButtonDown", "MouseMove", "LButtonUp"}), {0, 1, 0, 1}},
        {QSystemTrayIcon::Context, names({"MouseMove", "RButtonDown", "MouseMove", "RButtonUp"}), {0, 2, 0, 2}},
        {QSystemTrayIcon::DoubleClick, names({"MouseMove", "LButtonDblClick"}), {0, 1}},
        {QSystemTrayIcon::MiddleClick, names({"MouseMove"}), {0}},
        {QSystemTrayIcon::Unknown, names({"MouseMove"}), {0}},
    };
    for (const auto &c : cases) {
        SysTray tray;
        TrayEvents events(&tray);
        tray.notify(c.reason);
        // Streaming the reason prints its enum number when a case fails.
        EXPECT_EQ(events.log, c.events) << c.reason;
        EXPECT_EQ(events.buttons, c.buttons) << c.reason;
    }
}

TEST(SysTray, ClicksWhileAHandlerRunsAreDropped)
{
    SysTray tray;
    TrayEvents events(&tray);
    // The right-button handler runs a nested loop (the tray menu) in which the user clicks
    // the icon again, left and right.
    events.handlers[QStringLiteral("RButtonUp")] = [&] {
        tray.notify(QSystemTrayIcon::Trigger);
        tray.notify(QSystemTrayIcon::Context);
    };
    // Trace: Context gives MouseMove, RButtonDown, MouseMove, RButtonUp. Inside RButtonUp the
    // nested Trigger and Context each give only their two MouseMoves, with no button events, hence
    // four trailing moves.
    tray.notify(QSystemTrayIcon::Context);
    EXPECT_EQ(events.log, names({"MouseMove", "RButtonDown", "MouseMove", "RButtonUp", "MouseMove",
                                 "MouseMove", "MouseMove", "MouseMove"}));

    // Once the handler has returned, clicks come through again.
    events.log.clear();
    events.handlers.clear();
    tray.notify(QSystemTrayIcon::Trigger);
    EXPECT_EQ(events.log, names({"MouseMove", "LButtonDown", "MouseMove", "LButtonUp"}));

    // Re-entry from the first half of a click is dropped as well.
    events.log.clear();
    events.handlers[QStringLiteral("LButtonDown")] = [&] { tray.notify(QSystemTrayIcon::DoubleClick); };
    tray.notify(QSystemTrayIcon::Trigger);
    // The nested DoubleClick adds one MouseMove and no LButtonDblClick; then the outer click
    // finishes with its MouseMove and LButtonUp.
    EXPECT_EQ(events.log, names({"MouseMove", "LButtonDown", "MouseMove", "MouseMove", "LButtonUp"}));
}

TEST(SysTray, AHandlerMayDestroyTheTray)
{
    // The tray menu's "Exit" ends the program, which destroys the window and its tray.
    QPointer<SysTray> tray = new SysTray;
    // The QPointer converts to the raw SysTray pointer that TrayEvents connects to.
    TrayEvents events(tray);
    events.handlers[QStringLiteral("LButtonDown")] = [&] { delete tray.data(); };
    tray->notify(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tray.isNull());
    // Nothing is emitted after the tray is deleted, so the sequence stops at LButtonDown.
    EXPECT_EQ(events.log, names({"MouseMove", "LButtonDown"}));
}

TEST(SysTray, PropertiesReachTheIconOnlyWhileEnabled)
{
    SysTray tray;
    const QIcon icon(QStringLiteral(":/images/vamlox.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(tray.Enabled());
    EXPECT_EQ(tray.Tip(), QString());

    // Set while disabled: stored, but nothing shows until the icon is enabled.
    tray.sethIcon(icon);
    tray.setTip(QStringLiteral("vamlox"));
    EXPECT_EQ(tray.Tip(), QStringLiteral("vamlox"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), QString());
    EXPECT_TRUE(tray.trayIcon()->icon().isNull());
    EXPECT_FALSE(tray.trayIcon()->isVisible());

    tray.setEnabled(true);
    EXPECT_TRUE(tray.Enabled());
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("vamlox"));
    EXPECT_EQ(tray.trayIcon()->icon().cacheKey(), icon.cacheKey());

    // Changed in place while enabled; the tool tip holds 63 characters at most.
    const QString longTip = QString(70, QLatin1Char('t')) + QStringLiteral("end");
    tray.setTip(longTip);
    EXPECT_EQ(tray.Tip(), longTip);
    // 70 't' followed by "end" is cut to its first 63 characters, all 't'; Tip() still returns the
    // full string.
    EXPECT_EQ(tray.trayIcon()->toolTip(), QString(63, QLatin1Char('t')));
    const QIcon other(QStringLiteral(":/images/harvix.png"));
    tray.sethIcon(other);
    EXPECT_EQ(tray.trayIcon()->icon().cacheKey(), other.cacheKey());

    tray.setEnabled(false);
    EXPECT_FALSE(tray.trayIcon()->isVisible());
    EXPECT_EQ(tray.Tip(), longTip);
}

TEST(SysTray, TheIconGoesWithItsWindow)
{
    auto *window = new QWidget;
    auto *tray = new SysTray(window);
    tray->sethIcon(QIcon(QStringLiteral(":/images/vamlox.png")));
    tray->setTip(QStringLiteral("vamlox"));
    tray->setEnabled(true);
    // A QPointer observes the icon's destruction, which comes through its parent window.
    QPointer<const QSystemTrayIcon> icon(tray->trayIcon());
    ASSERT_TRUE(icon->isVisible());
    delete window;
    EXPECT_TRUE(icon.isNull());
}

TEST(SysTray, AvailabilityCanBeForced)
{
    {
        // The override lasts only for this scope; after it, Available answers from the platform.
        TestUserInteraction desktop;
        desktop.tray = true;
        EXPECT_TRUE(SysTray::Available());
        desktop.tray = false;
        EXPECT_FALSE(SysTray::Available());
    }
    // The programs' own desktop asks the platform.
    EXPECT_EQ(SysTray::Available(), QSystemTrayIcon::isSystemTrayAvailable());
}
