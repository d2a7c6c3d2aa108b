#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <ctime>
#include <functional>

class QProcess;

// A temporary directory that lives as long as the test, with small file helpers.
class TestDir
{
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir &) = delete;
    TestDir &operator=(const TestDir &) = delete;
    QString path() const { return mDir.path(); }
    // Path of a name inside the directory (subdirectories are made as needed when writing).
    QString file(const QString &name) const;
    QString write(const QString &name, const QByteArray &bytes) const;
    QString mkdir(const QString &name) const;

    // The same on file-system bytes: names that need not be UTF-8, and relative paths of
    // any length (made a folder at a time, so deeper than the system's path limit too).
    // Each returns the full path's bytes.
    QByteArray native() const;
    QByteArray nativeFile(const QByteArray &name) const { return native() + '/' + name; }
    QByteArray writeNative(const QByteArray &name, const QByteArray &bytes) const;
    QByteArray mkdirNative(const QByteArray &name) const;

private:
    QTemporaryDir mDir;
};

// Sets environment variables (a null value unsets one) for the guard's life, then puts
// back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    void set(const char *name, const QString &value);

private:
    struct Saved
    {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> mSaved;
};

// Waits until the process has a handler of its own for the signal (its SigCgt mask in
// /proc), so that the signal no longer takes the default action; false when that did not
// happen within a minute or the process is gone.
bool WaitUntilCatching(qint64 pid, int signal);

// Sends the signal once the program catches it and expects the program to end normally
// with status 0, as a close of its window does.
void ExpectEndsNormallyOnSignal(QProcess &program, int signal);

// Runs body in a forked child process and reports how the child ended: its exit status
// (body's result) or the signal that killed it. For code that must be tried under process
// limits (setrlimit) or signal dispositions the test itself must not take on. Call it only
// where no other thread runs.
struct ChildEnd
{
    bool signaled = false;
    int signal = 0;
    int status = -1;
};
ChildEnd RunInChild(const std::function<int()> &body);

QByteArray ReadBytes(const QString &path);
// The bytes of the file at a path of file-system bytes, of any length; empty when it
// cannot be read.
QByteArray ReadNative(const QByteArray &path);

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

// Makes an existing file impossible to read for the calling thread while the guard lives,
// its directory staying writable: mode 0200, and where that is not enough (root), the
// thread also gives up its file-system privileges for the guard's life (setfsuid to an
// unprivileged user, with the directory opened to everyone). ok() is false when neither
// way worked, and the test should then skip.
class UnreadableFile
{
public:
    explicit UnreadableFile(const QString &path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;
    bool ok() const { return mOk; }

private:
    QString mPath;
    QString mDirectory;
    int mDirectoryMode = -1;
    int mFileMode = -1;
    bool mDroppedPrivileges = false;
    bool mOk = false;
};

// Puts a file's access and modification times back to `times` after another program's
// write, as a program that hides its change does. The change time cannot be put back: the
// call is repeated until it differs from `changedBefore` (the change time a reader saw
// before the write), since a file system with a coarse clock may give a write right after
// that read the same change time. Any path the system takes (of file-system bytes).
void PutTimesBack(const QByteArray &path, const timespec (&times)[2], const timespec &changedBefore);

// Runs body with the process's file size limit set to maxBytes: writes past it fail with
// EFBIG, which stands in for a full disk.
void WithFileSizeLimit(qint64 maxBytes, const std::function<void()> &body);

// A small file system of its own: a tmpfs of the given size mounted on a fresh folder, so
// that a test can fill it for real. Mounting needs root; ok() is false where it failed,
// and the test then falls back to WithFileSizeLimit. Unmounted when the guard goes.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool ok() const { return mMounted; }
    QString path() const { return mDir.path(); }
    // Takes all the free space with one file, "filler": after it no byte can be written.
    bool fill() const;

private:
    TestDir mDir;
    bool mMounted = false;
};

// Lets file permissions hold for root too: drops the capabilities that let root read and
// enter any folder (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from the calling thread, and so
// from every thread it starts while the guard lives; restored when the guard goes. For
// another user the permissions hold anyway and the guard does nothing.
class PermissionsHoldForRoot
{
public:
    PermissionsHoldForRoot();
    ~PermissionsHoldForRoot();
    PermissionsHoldForRoot(const PermissionsHoldForRoot &) = delete;
    PermissionsHoldForRoot &operator=(const PermissionsHoldForRoot &) = delete;

private:
    bool mDropped = false;
};
