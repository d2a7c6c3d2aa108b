#include "cmp3playlist.h"

#include "cenumfile.h"
#include "mcommondialog.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The last three bytes, letter case ignored (a name ending in "mp3" ends in these bytes
// whatever its encoding).
bool hasMp3Ending(const QByteArray &path)
{
    return path.size() >= 3 && qstrnicmp(path.constData() + path.size() - 3, "mp3", 3) == 0;
}

// The field is read only for a criterion that is set: reading one decodes it.
template <typename Field>
bool matches(Field field, const QString &criterion, bool exact)
{
    if (criterion.isEmpty())
        return true;
    if (exact)
        return field().compare(criterion, Qt::CaseInsensitive) == 0;
    return field().contains(criterion, Qt::CaseInsensitive);
}

// Creates or truncates the file and writes every byte, checking each count.
bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= n;
        }
    }
    return ::close(fd) == 0 && ok;
}
} // namespace

CMP3FilePtr CMP3Playlist::Add(const QByteArray &filename)
{
    auto song = std::make_shared<CMP3File>();
    song->setCodePage(mCodePage);
    song->setFilename(filename);
    mItems.push_back(song);
    return song;
}

CMP3FilePtr CMP3Playlist::AddMP3(CMP3FilePtr song)
{
    if (song) // a collection holds songs only, so every item can be read
        mItems.push_back(song);
    return song;
}

const CMP3Playlist &CMP3Playlist::AddMP3Playlist(const CMP3Playlist &other)
{
    const std::size_t count = other.mItems.size(); // taken once: adding itself ends
    mItems.reserve(mItems.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        mItems.push_back(other.mItems[i]);
    return other;
}

void CMP3Playlist::AddDirectory(const QString &path)
{
    CEnumFile walk;
    walk.setPath(path);
    const QByteArrayList files = walk.Files();
    mItems.reserve(mItems.size() + std::size_t(files.size()));
    for (const QByteArray &file : files) {
        if (hasMp3Ending(file))
            Add(file);
    }
}

CMP3Playlist CMP3Playlist::Find(const QString &title, const QString &artist, const QString &album,
                                const QString &genre, bool exact) const
{
    CMP3Playlist results;
    for (const CMP3FilePtr &song : mItems) {
        const CMP3File &s = *song;
        if (matches([&s] { return s.ID3Title(); }, title, exact) && matches([&s] { return s.ID3Artist(); }, artist, exact)
            && matches([&s] { return s.ID3Album(); }, album, exact) && matches([&s] { return s.ID3Genre(); }, genre, exact))
            results.mItems.push_back(song);
    }
    return results;
}

CMP3FilePtr CMP3Playlist::item(int index) const
{
    if (index < 1 || index > Count())
        return nullptr;
    return mItems[static_cast<std::size_t>(index - 1)];
}

bool CMP3Playlist::Remove(int index)
{
    if (index < 1 || index > Count())
        return false;
    mItems.erase(mItems.begin() + (index - 1));
    return true;
}

bool CMP3Playlist::SavePlaylist(const QString &filename, const QString &suggestedName,
                                const QString &initialDir) const
{
    QString path = filename;
    if (path.isEmpty()) {
        SaveDialogArgs args;
        args.FileName = suggestedName;
        args.InitialDir = initialDir;
        args.OverwritePrompt = true;
        args.Filter = QStringLiteral("M3U Files (*.m3u)|*.m3u");
        args.FilterIndex = 1;
        args.Title = QStringLiteral("Save file");
        args.DefaultExt = QStringLiteral("m3u");
        if (!ShowSaveDialog(args))
            return false;
        path = args.FileName;
    }
    // Each path's bytes as the file system gave them, so the player finds the very file.
    QByteArray bytes;
    for (const CMP3FilePtr &song : mItems) {
        bytes += song->Filename();
        bytes += "\r\n";
    }
    return writeWholeFile(path, bytes);
}
