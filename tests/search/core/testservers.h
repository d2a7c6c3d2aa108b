#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>

// Waits, letting events run, until the condition holds or the deadline passes.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);

// httpserver.py on 127.0.0.1, serving a directory; stopped with the object.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(const QString &documentRoot);
    ~LocalHttpServer();
    bool ok() const { return mPort != 0; }
    QString url(const QString &pathAndQuery) const;
    // requests (paths in order), current and max_concurrent, as the server counted them.
    QJsonObject stats() const;
    QStringList requests() const;

private:
    QProcess mProcess;
    quint16 mPort = 0;
};

// pyftpdlib serving a directory to anonymous users on 127.0.0.1; stopped with the object.
class LocalFtpServer
{
public:
    explicit LocalFtpServer(const QString &directory);
    ~LocalFtpServer();
    bool ok() const { return mPort != 0; }
    QString url(const QString &path) const;

private:
    QProcess mProcess;
    quint16 mPort = 0;
};
