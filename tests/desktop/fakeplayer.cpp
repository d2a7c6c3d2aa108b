/*
 * Records the name of each player method called over D-Bus, under a mutex, because the slots run
 * on the host's thread while the test reads calls() from its own. Play and Pause answer with the
 * D-Bus error named in Options when one is set. FakePlayerHost starts its thread, moves the player
 * onto it and registers the object and the bus name. Its destructor undoes those steps in reverse
 * before deleting the player.
 */
#include "fakeplayer.h"

#include <QDBusError>
#include <QMutexLocker>

QStringList FakePlayer::calls() const
{
    QMutexLocker lock(&mMutex);
    return mCalls;
}

void FakePlayer::Play()
{
    record(QStringLiteral("Play"));
    if (!mOptions.playError.isEmpty())
        sendErrorReply(mOptions.playError, QStringLiteral("Play refused"));
}

void FakePlayer::Pause()
{
    record(QStringLiteral("Pause"));
    if (!mOptions.pauseError.isEmpty())
        sendErrorReply(mOptions.pauseError, mOptions.pauseErrorMessage);
}

void FakePlayer::record(const QString &call)
{
    QMutexLocker lock(&mMutex);
    mCalls.append(call);
}

FakePlayerHost::FakePlayerHost(QDBusConnection connection, const QString &serviceName,
                               const FakePlayer::Options &options)
    : mConnection(connection), mServiceName(serviceName), mPlayer(new FakePlayer(options))
{
    // The thread is started before the move, so incoming calls are handled there. mOk stays false
    // if the connection is down or either registration fails.
    mThread.start();
    mPlayer->moveToThread(&mThread);
    mOk = mConnection.isConnected()
          && mConnection.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), mPlayer,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
          && mConnection.registerService(mServiceName);
}

FakePlayerHost::~FakePlayerHost()
{
    mConnection.unregisterService(mServiceName);
    mConnection.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    mThread.quit();
    mThread.wait();
    // The player has no parent, so the host deletes it, and only after the thread has finished.
    delete mPlayer;
}
