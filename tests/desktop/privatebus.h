#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own on a socket in a temporary directory; stopped, with
// every connection made through it, when the object goes.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool ok() const { return !mAddress.isEmpty(); }
    QString address() const { return mAddress; }
    // A new connection to the bus under a name unique in the process.
    QDBusConnection connect();

private:
    QTemporaryDir mDir;
    QProcess mDaemon;
    QString mAddress;
    QStringList mConnections;
};
