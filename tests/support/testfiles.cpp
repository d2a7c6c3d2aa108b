/*
 * Linux file-system fixtures for tests: a self-removing temporary folder with writers for Qt paths
 * and for raw byte paths, guards that make a file unreadable or unwritable or take away root's
 * permission overrides, a real small tmpfs, a file size limit, and environment, signal and
 * forked-child helpers. Raw byte paths go through walkTo, which opens one folder per name relative
 * to a descriptor, so no single system call is ever given the whole path. Each guard changes state
 * in its constructor and puts it back in its destructor, so it must outlive the code it protects.
 */
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>

TestDir::TestDir()
{
    mDir.setAutoRemove(true);
}

TestDir::~TestDir()
{
    // Qt's removal finds no name that is not UTF-8 and no path past the system's limit;
    // rm removes any.
    if (!mDir.remove())
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), mDir.path()});
}

QString TestDir::file(const QString &name) const
{
    return mDir.filePath(name);
}

QString TestDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // qFatal ends the whole test program, not just one test, when the file cannot be opened or is
    // written short.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QString TestDir::mkdir(const QString &name) const
{
    const QString path = file(name);
    QDir().mkpath(path);
    return path;
}

namespace {
// Walks the folders of a relative path from the directory fd, a name at a time (making
// them when make is set), and returns a descriptor of the last folder; -1 on failure.
// *last gets the final name.
int walkTo(int fd, const QByteArray &path, bool make, QByteArray *last)
{
    // "a//b/" splits into "a", "", "b", ""; with the empty parts dropped, the last name is "b" and
    // only "a" is walked, while an empty path gives "." and walks nothing.
    QByteArrayList names = path.split('/');
    names.removeAll(QByteArray());
    *last = names.isEmpty() ? QByteArray(".") : names.takeLast();
    // Reopening "." gives a descriptor this function owns, so the loop can close each one as it
    // moves on and the caller's fd stays open.
    int dir = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &name : std::as_const(names)) {
        // The mkdirat result is not checked: an existing folder is fine, and a real failure shows
        // up in the openat below.
        if (make)
            ::mkdirat(dir, name.constData(), 0755);
        const int next = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
    }
    return dir;
}

int openDir(const QByteArray &path)
{
    return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

QByteArray TestDir::native() const
{
    return QFile::encodeName(path());
}

QByteArray TestDir::writeNative(const QByteArray &name, const QByteArray &bytes) const
{
    const int root = openDir(native());
    QByteArray last;
    const int dir = walkTo(root, name, true, &last);
    ::close(root);
    // A failed walk gives fd -1, which reaches the same qFatal as a failed open or a short write.
    const int fd = dir < 0 ? -1 : ::openat(dir, last.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dir >= 0)
        ::close(dir);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write test file %s", name.constData());
    ::close(fd);
    return nativeFile(name);
}

QByteArray TestDir::mkdirNative(const QByteArray &name) const
{
    const int root = openDir(native());
    QByteArray last;
    const int dir = walkTo(root, name, true, &last);
    ::close(root);
    // EEXIST is accepted, so an existing folder, or an empty name whose last part is ".", counts
    // as made.
    if (dir < 0 || (::mkdirat(dir, last.constData(), 0755) != 0 && errno != EEXIST))
        qFatal("cannot make test folder %s", name.constData());
    ::close(dir);
    return nativeFile(name);
}

QByteArray ReadNative(const QByteArray &path)
{
    // An absolute path is walked from the root folder, a relative one from the current directory.
    const int root = openDir(path.startsWith('/') ? QByteArray("/") : QByteArray("."));
    QByteArray last;
    const int dir = walkTo(root, path, false, &last);
    ::close(root);
    const int fd = dir < 0 ? -1 : ::openat(dir, last.constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0)
        ::close(dir);
    QByteArray bytes;
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n = 0;
    // Reads until end of file or an error; on an error the bytes read so far are returned.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

namespace {
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes; false when the file system
    // has no such flags or refuses the change.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

bool openableForWriting(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

bool openableForReading(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

int modeOf(const QString &path)
{
    struct stat info {};
    // Keeps only the permission and special bits, the part chmod takes back; -1 when stat fails,
    // which the destructors read as nothing to restore.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

constexpr uid_t kNobody = 65534;
} // namespace

UnreadableFile::UnreadableFile(const QString &path)
    : mPath(path), mDirectory(QFileInfo(path).absolutePath())
{
    // The old mode is kept for the destructor; 0200 leaves only the owner's write bit.
    mFileMode = modeOf(mPath);
    ::chmod(QFile::encodeName(mPath).constData(), 0200);
    if (openableForReading(mPath)) {
        // Root reads whatever the mode says; an unprivileged file-system user does not.
        mDirectoryMode = modeOf(mDirectory);
        ::chmod(QFile::encodeName(mDirectory).constData(), 0777);
        ::setfsuid(kNobody);
        // setfsuid returns the previous value, so this second call returns kNobody only if the
        // first one took effect; it affects the calling thread only.
        mDroppedPrivileges = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
    }
    // ok needs the file to still exist and to be unreadable by whichever way was taken.
    mOk = QFileInfo::exists(mPath) && !openableForReading(mPath);
}

UnreadableFile::~UnreadableFile()
{
    // The fsuid goes back to 0 first, because the unprivileged user could not chmod the folder or
    // the file back.
    if (mDroppedPrivileges)
        ::setfsuid(0);
    if (mDirectoryMode >= 0)
        ::chmod(QFile::encodeName(mDirectory).constData(), static_cast<mode_t>(mDirectoryMode));
    if (mFileMode >= 0)
        ::chmod(QFile::encodeName(mPath).constData(), static_cast<mode_t>(mFileMode));
}

UnwritableFile::UnwritableFile(const QString &path) : mPath(path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (openableForWriting(path)) // root ignores permissions
        mImmutable = setImmutable(path, true);
    mOk = !openableForWriting(path);
}

UnwritableFile::~UnwritableFile()
{
    if (mImmutable)
        setImmutable(mPath, false);
    // The file ends as owner read-write and read for everyone else, whatever its mode was before
    // the guard.
    QFile::setPermissions(mPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                     | QFileDevice::ReadOther);
}

void PutTimesBack(const QByteArray &path, const timespec (&times)[2], const timespec &changedBefore)
{
    // utimensat itself stamps a new change time, and with a coarse clock that stamp can equal
    // changedBefore, so the call repeats until the change time moves past it; a failing ASSERT
    // returns from the function at once.
    struct stat st {};
    do {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0) << path.constData();
        ASSERT_EQ(::stat(path.constData(), &st), 0);
    } while (st.st_ctim.tv_sec == changedBefore.tv_sec && st.st_ctim.tv_nsec == changedBefore.tv_nsec);
}

void WithFileSizeLimit(qint64 maxBytes, const std::function<void()> &body)
{
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Left at its default, SIGXFSZ would end the process on the first write past the limit;
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered; the hard limit stays, so the old soft limit can be set back.
    limited.rlim_cur = static_cast<rlim_t>(maxBytes);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    body();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Restored newest first, so a name set twice ends with what was there before the guard: with A
    // at "x", set "y" then "z", the "y" entry is put back, then "x".
    for (auto it = mSaved.crbegin(); it != mSaved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void ScopedEnvironment::set(const char *name, const QString &value)
{
    mSaved.append({QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name)});
    // A null QString unsets the variable; an empty but non-null one sets it to empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

bool WaitUntilCatching(qint64 pid, int signal)
{
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QFile file(status);
        // The status file goes away with the process, so a failed open ends the wait with false.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                // SigCgt is a hex mask with bit signal-1 set for each caught signal: for SIGTERM
                // (15) that is bit 14, 0x4000.
                const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
                if (ok && (mask & (quint64(1) << (signal - 1))))
                    return true;
            }
        }
        // Polls every 10 ms until the one-minute deadline.
        QThread::msleep(10);
    }
    return false;
}

void ExpectEndsNormallyOnSignal(QProcess &program, int signal)
{
    ASSERT_TRUE(program.waitForStarted()) << strsignal(signal);
    // Sending the signal before the handler is in place would let the default action end the
    // program and fail the exit checks.
    ASSERT_TRUE(WaitUntilCatching(program.processId(), signal)) << strsignal(signal);
    ::kill(pid_t(program.processId()), signal);
    ASSERT_TRUE(program.waitForFinished(60000)) << strsignal(signal);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << strsignal(signal);
    EXPECT_EQ(program.exitCode(), 0) << strsignal(signal);
}

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    // The mount is tried only as root; the size option caps the tmpfs in bytes and mode 0700 keeps
    // the folder to its owner.
    mMounted = ::getuid() == 0
               && ::mount("tmpfs", QFile::encodeName(mDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData())
                      == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // A mount that umount refuses is detached lazily; the member TestDir is removed only after
    // this body runs, so the folder is unmounted before it goes.
    if (mMounted && ::umount(QFile::encodeName(mDir.path()).constData()) != 0)
        ::umount2(QFile::encodeName(mDir.path()).constData(), MNT_DETACH);
}

bool SmallFileSystem::fill() const
{
    const int fd = ::open(QFile::encodeName(mDir.path() + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    // Whole blocks, then single bytes into the last part-filled one.
    for (std::size_t size : {block.size(), std::size_t(1)}) {
        while (::write(fd, block.data(), size) > 0) {
        }
    }
    // Each loop ends on a failing write, so errno tells why the last one stopped; only ENOSPC
    // counts as full.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

namespace {
// The calling thread's capability sets (version 3: two 32-bit words each).
bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    // Pid 0 in the header means the calling thread; version 3 fills two data words, and both
    // override capabilities lie in the first since their numbers are below 32.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

constexpr unsigned kFileOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
} // namespace

PermissionsHoldForRoot::PermissionsHoldForRoot()
{
    __user_cap_data_struct data[2]{};
    // Nothing happens unless the effective uid is 0, the read works and at least one override is
    // in effect.
    if (::geteuid() != 0 || !capabilities(data, false) || !(data[0].effective & kFileOverrides))
        return;
    // Only the effective set loses the bits; they stay permitted, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~kFileOverrides;
    mDropped = capabilities(data, true);
}

PermissionsHoldForRoot::~PermissionsHoldForRoot()
{
    __user_cap_data_struct data[2]{};
    if (mDropped && capabilities(data, false)) {
        // Only bits still in the permitted set are added back, since an effective bit outside
        // permitted cannot be set.
        data[0].effective |= kFileOverrides & data[0].permitted;
        capabilities(data, true);
    }
}

ChildEnd RunInChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    // The child leaves with _exit, so no atexit handlers or static destructors of the copied test
    // program run in it; its status keeps body's result modulo 256, so 256 reads as 0.
    if (pid == 0)
        ::_exit(body());
    ChildEnd end;
    int status = 0;
    // A failed fork or wait leaves the defaults: not signaled, signal 0, status -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return end;
    end.signaled = WIFSIGNALED(status);
    end.signal = end.signaled ? WTERMSIG(status) : 0;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}
