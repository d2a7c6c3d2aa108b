#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>

class CScanPool;

// Lists every file under one or more root directories, subdirectories included, as full
// paths. A root is the file system's bytes (as the settings hold it, see mdirectorylist.h;
// Path() as text is taken in the file system's encoding); a relative root is taken from the working directory at the walk, so every
// path found is absolute; every path below it is those bytes joined with the names exactly as the
// directory listings give them, valid UTF-8 or not (see mnativepath.h).
//
// The walk is breadth-first and iterative (folders are listed in parallel, see Walk);
// within a directory the entries come in byte order of their names (strcmp), since Linux
// lists them in no stable order. It reaches any
// depth: a directory whose path is longer than the system's limit is opened relative to
// its ancestors. Directories that cannot be listed are skipped silently, and a directory
// reached again through a link is not walked a second time within one root's walk, so link
// loops end. A directory link is followed only when it leads to a folder inside the root
// (mmusicfolder.h): one leading out of it (to "/", a sibling, a disk elsewhere) is left
// alone. Only regular files are listed (through a link too, wherever it leads: a song
// whose link leads out of its music folder is listed, and never written): FIFOs, devices,
// sockets and links that lead nowhere are left out. Only the listing is read: an entry is
// stat'ed only when the listing does not say what it is (unknown type, or a symbolic link,
// which is followed).
class CEnumFile
{
public:
    // The roots as last set, separated by "|". Setting it walks them at once.
    QString Path() const { return mPath; }
    void setPath(const QString &path);

    // The paths found by the last walk, in the order found. A QByteArrayList is counted
    // from 0 (Files().at(0) is the first file); a list taken earlier keeps its contents
    // when the walk runs again.
    QByteArrayList Files() const { return mFiles; }
    void setFiles(const QByteArrayList &files) { mFiles = files; }

    // Walks every root again into a new list; empty roots are skipped.
    void Refresh();

    // A root as the walk takes it: made absolute from the working directory as it is now. Every path found under it begins with these bytes.
    static QByteArray RootPath(const QByteArray &root);

    // What a walk does with the temporary files a tag rewrite left behind when it was
    // killed half-way (ctagwriter.h): a scan or check removes them in the folders it lists
    // anyway.
    enum class Leftovers { Keep, Remove };

    // The walk itself, for callers that take the files as they come: onFile gets each
    // file's folder and path (the folder, a separator, the name), in the order Files()
    // would list it, on the calling thread; the files of one folder come one after another.
    // Folders are listed on the pool's threads, several at once; the order and the result
    // are those of a walk that lists one folder at a time. idle() is called on the calling thread after
    // each folder and at least every 50 ms while the walk waits for a listing.
    using FileFound = std::function<void(const QByteArray &directory, QByteArray &&path)>;
    static void Walk(const QByteArrayList &roots, CScanPool &pool, const FileFound &onFile,
                     const std::function<void()> &idle = {}, Leftovers leftovers = Leftovers::Keep);

    // The roots as the walk takes them: a relative one joined to the working directory as
    // it is now (an empty entry stays empty, and is skipped). Songs found below a root then
    // name it in the very same bytes, whatever the working directory later.
    static QByteArrayList AbsoluteRoots(const QByteArrayList &roots);

private:

    QString mPath;
    QByteArrayList mRoots;
    QByteArrayList mFiles;
};
