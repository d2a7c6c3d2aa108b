#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

// An MPRIS player that records the methods called on it. It answers from a thread of its
// own, because the remote control blocks the calling thread while it waits for answers.
class FakePlayer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
public:
    struct Options
    {
        bool canPlay = true;
        bool canPause = true;
        QString status = QStringLiteral("Stopped");
        // An error name Play and Pause answer with instead of working ("" works).
        QString playError;
        QString pauseError;
        QString pauseErrorMessage;
    };
    explicit FakePlayer(const Options &options) : mOptions(options) {}

    bool CanPlay() const { return mOptions.canPlay; }
    bool CanPause() const { return mOptions.canPause; }
    QString PlaybackStatus() const { return mOptions.status; }

    QStringList calls() const;

public slots:
    void Previous() { record(QStringLiteral("Previous")); }
    void Play();
    void Pause();
    void Stop() { record(QStringLiteral("Stop")); }
    void Next() { record(QStringLiteral("Next")); }
    void PlayPause() { record(QStringLiteral("PlayPause")); }

private:
    void record(const QString &call);

    Options mOptions;
    mutable QMutex mMutex;
    QStringList mCalls;
};

// A fake player on its own connection and thread, owning the given bus name.
class FakePlayerHost
{
public:
    FakePlayerHost(QDBusConnection connection, const QString &serviceName,
                   const FakePlayer::Options &options = {});
    ~FakePlayerHost();
    FakePlayerHost(const FakePlayerHost &) = delete;
    FakePlayerHost &operator=(const FakePlayerHost &) = delete;

    bool ok() const { return mOk; }
    QStringList calls() const { return mPlayer->calls(); }

private:
    QDBusConnection mConnection;
    QString mServiceName;
    QThread mThread;
    FakePlayer *mPlayer;
    bool mOk = false;
};
