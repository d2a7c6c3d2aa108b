#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// A temporary directory that lives as long as the test, with small file helpers.
class TestDir
{
public:
    TestDir();
    QString path() const { return mDir.path(); }
    // Path of a name inside the directory (subdirectories are made as needed when writing).
    QString file(const QString &name) const;
    QString write(const QString &name, const QByteArray &bytes) const;
    QString mkdir(const QString &name) const;

private:
    QTemporaryDir mDir;
};

QByteArray ReadBytes(const QString &path);

// Makes a file impossible to open for writing, also for root (the immutable attribute,
// where the file system has it); undone when the guard goes. ok() is false when neither
// way worked, and the test should then skip.
class UnwritableFile
{
public:
    explicit UnwritableFile(const QString &path);
    ~UnwritableFile();
    UnwritableFile(const UnwritableFile &) = delete;
    UnwritableFile &operator=(const UnwritableFile &) = delete;
    bool ok() const { return mOk; }

private:
    QString mPath;
    bool mOk = false;
    bool mImmutable = false;
};

// Runs body with the process's file size limit set to maxBytes: writes past it fail with
// EFBIG, which stands in for a full disk.
void WithFileSizeLimit(qint64 maxBytes, const std::function<void()> &body);
