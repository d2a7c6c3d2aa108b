/*
 * Writes a session-bus configuration into the temporary directory, naming a socket there, then
 * starts dbus-daemon with it in the foreground. The first line the daemon prints is taken as the
 * bus address. Each early return leaves the address empty, which is what ok() reports. connect()
 * records every connection name so that the destructor can drop them all before killing the
 * daemon.
 */
#include "privatebus.h"

#include <QFile>

namespace {
const char *kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateBus::PrivateBus()
{
    const QString configPath = mDir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!mDir.isValid() || !config.open(QIODevice::WriteOnly))
        return;
    // %1 becomes the socket's path inside the temporary directory.
    config.write(QString::fromLatin1(kConfig).arg(mDir.filePath(QStringLiteral("socket"))).toUtf8());
    config.close();

    mDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!mDaemon.waitForStarted(10000))
        return;
    // Waits until a whole line is available, and gives up once 10 s pass with no new output.
    while (!mDaemon.canReadLine() && mDaemon.waitForReadyRead(10000)) {
    }
    mAddress = QString::fromUtf8(mDaemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(mConnections))
        QDBusConnection::disconnectFromBus(name);
    if (mDaemon.state() != QProcess::NotRunning) {
        mDaemon.kill();
        mDaemon.waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::connect()
{
    // The serial is static, so names stay unique across all PrivateBus objects in the process:
    // test-bus-1, test-bus-2, and so on.
    static int serial = 0;
    const QString name = QStringLiteral("test-bus-%1").arg(++serial);
    mConnections.append(name);
    return QDBusConnection::connectToBus(mAddress, name);
}
