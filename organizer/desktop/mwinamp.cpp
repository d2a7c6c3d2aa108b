/*
 * Maps the toolbar's player command numbers to MPRIS Player methods and sends them to one player
 * found on the given bus. findPlayer lists the bus names, keeps those under the MPRIS prefix and
 * picks the configured player or the alphabetically first one. Every call goes through callWithin
 * with one deadline created per command, so the lookup, the property reads and the command itself
 * share the same second. Play and Pause first check CanPlay or CanPause, and fall back to
 * PlayPause when the player declines or reports the method as not implemented.
 */
#include "mwinamp.h"

#include "msettings.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace {
const QString kServicePrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Everything one command does, bus look-up included, shares this budget, so a hung
// player never freezes the window for longer.
constexpr int kBudgetMs = 1000;

QString methodFor(int commandId)
{
    switch (commandId) {
    case kWinampPrevious: return QStringLiteral("Previous");
    case kWinampPlay: return QStringLiteral("Play");
    case kWinampPause: return QStringLiteral("Pause");
    case kWinampStop: return QStringLiteral("Stop");
    case kWinampNext: return QStringLiteral("Next");
    // An unknown number gives "", which both WinampCommand overloads turn into 0 before touching
    // the bus.
    default: return QString();
    }
}

QDBusMessage callWithin(const QDBusConnection &bus, const QDBusMessage &message,
                        const QDeadlineTimer &deadline)
{
    // Each call gets only what is left of the budget. For example, if ListNames took 300 ms, the
    // next call may wait 700 ms. Once the time is spent, a Timeout error reply is made locally and
    // nothing is sent, so callers see an ordinary error.
    const qint64 left = deadline.remainingTime();
    if (left <= 0)
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no time left"));
    return bus.call(message, QDBus::Block, static_cast<int>(left));
}

QString findPlayer(const QDBusConnection &bus, const QDeadlineTimer &deadline)
{
    if (!bus.isConnected())
        return QString();
    const QDBusMessage reply = callWithin(bus,
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("ListNames")),
        deadline);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();

    QStringList players;
    for (const QString &name : reply.arguments().constFirst().toStringList()) {
        // A name must be longer than the prefix, so the bare prefix itself never counts as a
        // player.
        if (name.startsWith(kServicePrefix) && name.size() > kServicePrefix.size())
            players.append(name);
    }
    // Sorting makes the fallback choice repeatable: the alphabetically first player.
    std::sort(players.begin(), players.end());

    // "org.mpris.MediaPlayer2.audacious", or with an instance suffix ".audacious.instance42".
    const QString preferred = QFileInfo(GetAppSettingText(PlayerEXE)).fileName();
    if (!preferred.isEmpty()) {
        for (const QString &name : players) {
            const QString own = name.mid(kServicePrefix.size());
            // The match ignores case and accepts either the whole remaining name or the name
            // followed by a dot, so "audacious" does not match "audaciousx".
            if (own.compare(preferred, Qt::CaseInsensitive) == 0
                || own.startsWith(preferred + QLatin1Char('.'), Qt::CaseInsensitive))
                return name;
        }
    }
    return players.isEmpty() ? QString() : players.constFirst();
}

std::optional<QVariant> readProperty(const QDBusConnection &bus, const QString &service,
                                     const QString &property, const QDeadlineTimer &deadline)
{
    // Properties.Get returns the value wrapped in a D-Bus variant, which is unwrapped below. An
    // error or a timeout gives nullopt.
    QDBusMessage get = QDBusMessage::createMethodCall(service, kObjectPath, kPropertiesInterface,
                                                      QStringLiteral("Get"));
    get << kPlayerInterface << property;
    const QDBusMessage reply = callWithin(bus, get, deadline);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

QDBusMessage callPlayer(const QDBusConnection &bus, const QString &service, const QString &method,
                        const QDeadlineTimer &deadline)
{
    return callWithin(bus, QDBusMessage::createMethodCall(service, kObjectPath, kPlayerInterface, method),
                      deadline);
}

int answered(const QDBusMessage &reply)
{
    // Only a method reply counts: error replies, including a local timeout, give 0.
    return reply.type() == QDBusMessage::ReplyMessage ? 1 : 0;
}

// Players answer a method they lack in different ways.
bool notImplemented(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NotSupported")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name.contains(QLatin1String("NotImplemented"), Qt::CaseInsensitive)
        || reply.errorMessage().contains(QLatin1String("not implemented"), Qt::CaseInsensitive);
}

// PlayPause toggles, so standing in for Play it is sent only when the player is not
// playing already: Play must never pause. Standing in for Pause, it toggles as a pause
// button does.
int playPause(const QDBusConnection &bus, const QString &service, int commandId,
              const QDeadlineTimer &deadline)
{
    if (commandId == kWinampPlay) {
        // If the status cannot be read, PlayPause is sent anyway.
        const auto status = readProperty(bus, service, QStringLiteral("PlaybackStatus"), deadline);
        // The player is already playing, so this is reported as success without sending anything.
        if (status && status->toString() == QLatin1String("Playing"))
            return 1;
    }
    return answered(callPlayer(bus, service, QStringLiteral("PlayPause"), deadline));
}
} // namespace

QString WinampWindow()
{
    return WinampWindow(QDBusConnection::sessionBus());
}

QString WinampWindow(const QDBusConnection &bus)
{
    return findPlayer(bus, QDeadlineTimer(kBudgetMs));
}

int WinampCommand(int commandId)
{
    // The session bus is reached only for a known command.
    const QString method = methodFor(commandId);
    if (method.isEmpty())
        return 0;
    return WinampCommand(commandId, QDBusConnection::sessionBus());
}

int WinampCommand(int commandId, const QDBusConnection &bus)
{
    const QString method = methodFor(commandId);
    if (method.isEmpty())
        return 0;
    // The deadline starts before findPlayer so that the look-up spends from the same budget.
    const QDeadlineTimer deadline(kBudgetMs);
    const QString service = findPlayer(bus, deadline);
    if (service.isEmpty())
        return 0;
    if (commandId != kWinampPlay && commandId != kWinampPause)
        return answered(callPlayer(bus, service, method, deadline));

    const auto offered = readProperty(bus, service,
        commandId == kWinampPlay ? QStringLiteral("CanPlay") : QStringLiteral("CanPause"), deadline);
    // Only a Boolean false counts as not offered; a missing, unreadable or non-Boolean property
    // still tries the method itself.
    if (offered && offered->typeId() == QMetaType::Bool && !offered->toBool())
        return playPause(bus, service, commandId, deadline);
    const QDBusMessage reply = callPlayer(bus, service, method, deadline);
    // Any other error answer is not retried and gives 0.
    if (notImplemented(reply))
        return playPause(bus, service, commandId, deadline);
    return answered(reply);
}
