#include "testservers.h"

#include "cinternettransfer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// Waiting up to 10 s after the kill lets the process end before its QProcess goes away.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

// Returns 0 when no port could be bound; a returned port stays free only until another program
// binds it.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool canConnect(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace

// The condition is checked before any wait, so a condition already true returns at once; qWait(10)
// runs pending events between checks, and false comes back only once the deadline has passed.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

LocalHttpServer::LocalHttpServer(const QString &documentRoot)
{
    // The server's error output is dropped; only its standard output, where the port line comes,
    // is read.
    mProcess.setStandardErrorFile(QProcess::nullDevice());
    mProcess.start(kPython, {QStringLiteral(VAMLOX_TEST_DATA_DIR "/httpserver.py"), documentRoot});
    QDeadlineTimer deadline(30000);
    // Ends on a complete line, at the 30 s deadline, or when the process has exited; each wait
    // lasts at most 100 ms.
    while (!mProcess.canReadLine() && !deadline.hasExpired() && mProcess.state() != QProcess::NotRunning)
        mProcess.waitForReadyRead(100);
    // Without a line mPort stays 0, and a line that is not a number also gives 0 through toUShort,
    // so ok() is false in both cases.
    if (mProcess.canReadLine())
        mPort = mProcess.readLine().trimmed().toUShort();
}

LocalHttpServer::~LocalHttpServer()
{
    stopProcess(mProcess);
}

QString LocalHttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(mPort).arg(pathAndQuery);
}

QJsonObject LocalHttpServer::stats() const
{
    harvix::CInternetTransfer transfer;
    QString text;
    QString error;
    // A failed fetch, or a body that is not a JSON object, gives an empty object.
    if (!transfer.OpenURL(url(QStringLiteral("/stats")), &text, &error))
        return {};
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList LocalHttpServer::requests() const
{
    QStringList paths;
    // With no "requests" key the list comes back empty.
    for (const QJsonValue &value : stats().value(QStringLiteral("requests")).toArray())
        paths.append(value.toString());
    return paths;
}

LocalFtpServer::LocalFtpServer(const QString &directory)
{
    // The port is chosen free and then handed over, so another program may take it first:
    // try again a few times.
    for (int attempt = 0; attempt < 5 && mPort == 0; ++attempt) {
        const quint16 port = freePort();
        mProcess.setStandardOutputFile(QProcess::nullDevice());
        mProcess.setStandardErrorFile(QProcess::nullDevice());
        mProcess.start(kPython, {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                                 QStringLiteral("-d"), directory});
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && mProcess.state() != QProcess::NotRunning) {
            // Needs both a successful connection and a running process; the loop also ends once
            // the process has exited, so a process that quits early ends the attempt before the
            // deadline.
            if (canConnect(port) && mProcess.state() == QProcess::Running) {
                mPort = port;
                break;
            }
            // Acts as a 100 ms pause that returns early if the process ends.
            mProcess.waitForFinished(100);
        }
        // A failed attempt is stopped before the same QProcess starts again on a new port.
        if (mPort == 0)
            stopProcess(mProcess);
    }
}

LocalFtpServer::~LocalFtpServer()
{
    stopProcess(mProcess);
}

QString LocalFtpServer::url(const QString &path) const
{
    return QStringLiteral("ftp://127.0.0.1:%1%2").arg(mPort).arg(path);
}
