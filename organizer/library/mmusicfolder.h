#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <sys/types.h>

// What lies inside a music folder: the one rule that keeps the library's walks and its tag
// writes within the folders the user listed.
//
// A song is a file whose name ends in "mp3" (letter case ignored, no dot needed). A place
// lies inside a music folder when that folder is among the directories above it as the
// file system holds them: every link and ".." on the way is resolved first, so a folder
// link inside the music folder that leads elsewhere does not bring its target inside. The
// check is made on an open directory, by identity (device and inode) up its chain of
// parents, so it holds for the very directory that is then listed or written in, whatever
// is renamed or swapped meanwhile.

// True for a path a scan makes a song of: its last three bytes are "mp3", letter case
// ignored (a name ending in "mp3" ends in these bytes whatever its encoding).
bool IsSongPath(QByteArrayView path);

// A directory as the file system knows it.
struct FolderId
{
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderId &, const FolderId &) = default;
};

// The identity of the directory open as fd, or of the one at path (a link to it
// followed); nullopt when it is no directory or cannot be reached.
std::optional<FolderId> FolderIdOf(int fd);
std::optional<FolderId> FolderIdAt(const QByteArray &path);

// True when the directory open as fd is the folder or lies below it. False too when a
// parent on the way cannot be opened (no permission): nothing is assumed inside.
bool LiesWithin(int directory, const FolderId &folder);

// Where a path really leads: the directory that holds the file, open (O_PATH), and the
// file's name there. Every link and ".." on the way is resolved, the file's own name too
// when it is a link (up to 40 of them, as the system follows). The file itself is not
// opened: the caller opens name in folder with O_NOFOLLOW, so what it checks (folder,
// name) is what it opens.
class RealPlace
{
public:
    explicit RealPlace(const QByteArray &path);
    ~RealPlace();
    RealPlace(const RealPlace &) = delete;
    RealPlace &operator=(const RealPlace &) = delete;

    // The directory; -1 when the path leads to no file (missing, a loop, a directory):
    // error then holds the cause (an errno value).
    int folder() const { return mFolder; }
    int error() const { return mError; }
    const QByteArray &name() const { return mName; }
    // The file's own name at the path was a link.
    bool throughLink() const { return mThroughLink; }

private:
    int resolve(const QByteArray &path);

    int mFolder = -1;
    int mError = 0;
    QByteArray mName;
    bool mThroughLink = false;
};
