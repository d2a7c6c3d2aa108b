/*
 * Wraps one QSystemTrayIcon and turns its activations into mouse-style signals. The picture, tool
 * tip and enabled state live in members and reach the platform icon through ModifyIcon only while
 * the tray is enabled. The icon's activated signal reaches notify, which maps each activation
 * reason to one or two calls of raise. raise emits MouseMove and then the button signal, with the
 * cursor position in twips and the modifier bits from shiftState. mBusy, shared across nested
 * calls, drops activations that arrive while a button handler still runs, and a QPointer guard
 * stops raise when a handler deleted the tray.
 */
#include "systray.h"

#include "cuserinteraction.h"
#include "mtwips.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>

namespace {
// ModifyIcon shows only this many characters, while mTip keeps the whole text, so Tip() still
// returns it in full.
constexpr int kTipLength = 63;

qint16 shiftState()
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    // Each modifier has its own bit, so they add up: holding Ctrl and Alt gives 2 | 4 = 6.
    return static_cast<qint16>(((modifiers & Qt::ShiftModifier) ? 1 : 0)
                               | ((modifiers & Qt::ControlModifier) ? 2 : 0)
                               | ((modifiers & Qt::AltModifier) ? 4 : 0));
}
} // namespace

SysTray::SysTray(QObject *parent) : QObject(parent), mTrayIcon(new QSystemTrayIcon(this))
{
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, &SysTray::notify);
}

SysTray::~SysTray()
{
    // No dead icon stays behind when the window that carries it goes.
    if (mEnabled)
        mTrayIcon->hide();
}

void SysTray::setEnabled(bool enabled)
{
    mEnabled = enabled;
    if (enabled) {
        // The picture and tip are applied before showing, so the icon never appears with stale
        // ones.
        ModifyIcon();
        mTrayIcon->show();
    } else {
        mTrayIcon->hide();
    }
}

void SysTray::sethIcon(const QIcon &icon)
{
    mIcon = icon;
    // While disabled the picture is only stored; setEnabled(true) applies it later through
    // ModifyIcon.
    if (mEnabled)
        ModifyIcon();
}

void SysTray::setTip(const QString &tip)
{
    mTip = tip;
    if (mEnabled)
        ModifyIcon();
}

void SysTray::ModifyIcon()
{
    mTrayIcon->setIcon(mIcon);
    mTrayIcon->setToolTip(mTip.left(kTipLength));
}

bool SysTray::Available()
{
    return UserInteraction().hasTray();
}

void SysTray::notify(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // The Up is raised only if the Down's handlers left the tray alive: false means this
        // object is gone and no member may be touched.
        if (raise(Event::LButtonDown))
            raise(Event::LButtonUp);
        break;
    case QSystemTrayIcon::Context:
        if (raise(Event::RButtonDown))
            raise(Event::RButtonUp);
        break;
    case QSystemTrayIcon::DoubleClick:
        raise(Event::LButtonDblClick);
        break;
    default: // a middle click or an unknown report: only the pointer's move
        raise(Event::None);
        break;
    }
}

bool SysTray::raise(Event event)
{
    // The position is read once, so MouseMove and the button signal carry the same coordinates.
    const QPoint pos = QCursor::pos();
    const float x = static_cast<float>(PixelsToTwipsX(pos.x()));
    const float y = static_cast<float>(PixelsToTwipsY(pos.y()));
    const qint16 shift = shiftState();
    // The QPointer turns null if a handler called through a direct connection deletes the tray
    // during an emit.
    QPointer<SysTray> self(this);

    emit MouseMove(0, shift, x, y);
    if (!self)
        return false;
    // mBusy still set means a button handler further up the stack has not returned (a nested event
    // loop, say), so this event goes no further than MouseMove.
    if (mBusy || event == Event::None)
        return true;
    mBusy = true;
    const bool left = event == Event::LButtonDblClick || event == Event::LButtonDown
                      || event == Event::LButtonUp;
    // Each of the three left events sends 1 and each right one sends 2; RButtonUp, for example,
    // sends 2.
    const qint16 button = left ? 1 : 2;
    switch (event) {
    case Event::LButtonDblClick: emit LButtonDblClick(button, shift, x, y); break;
    case Event::LButtonDown: emit LButtonDown(button, shift, x, y); break;
    case Event::LButtonUp: emit LButtonUp(button, shift, x, y); break;
    case Event::RButtonDblClick: emit RButtonDblClick(button, shift, x, y); break;
    case Event::RButtonDown: emit RButtonDown(button, shift, x, y); break;
    case Event::RButtonUp: emit RButtonUp(button, shift, x, y); break;
    case Event::None: break;
    }
    // A handler may have destroyed the tray (the tray menu's "Exit" ends the program).
    if (!self)
        return false;
    // mBusy is cleared only once the handlers have returned, so activations in between stay
    // dropped.
    mBusy = false;
    return true;
}
