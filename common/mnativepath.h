#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

// Paths as the file system names them. A name on Linux is a string of bytes that need not
// be valid UTF-8 (collections copied from older systems hold Latin-1 names such as
// "Bj\xf6rk.mp3"), so a file found on disk is kept as those bytes (QByteArray) and every
// file operation uses them; a QString is only the text shown for a path. The conversions
// between the two live here and nowhere else.

// The bytes of a path that the user typed or a settings file holds as text: the file
// system's encoding of it (UTF-8, as QFile::encodeName). Used once per music directory;
// everything found under it keeps the bytes of the listing.
QByteArray NativePath(QStringView text);

// The bytes of a local folder or file that a dialog handed back as a URL ("" for an empty
// URL or one that names no local file). The URL's percent escapes are taken byte by byte,
// so a name that is not UTF-8 and came escaped keeps its bytes. A name that came as text
// lost them: Qt reads bytes that are not UTF-8 as U+FFFD (it has no lossless scheme, and
// its own dialog does not even list such a name), so a path that does not exist as given
// is looked up a name at a time, each name holding U+FFFD standing for the one entry of
// its folder that reads as it does (none or several: the path stays as given).
QByteArray NativePathOfUrl(const QUrl &url);

// The text shown for a path's bytes. A path that is valid UTF-8 reads as UTF-8. Otherwise
// each name between separators that is not valid UTF-8 reads as Windows-1252 (one byte one
// character, so "Bj\xf6rk" shows as "Björk" and no two such names show alike), and
// " (invalid encoding)" ends the text, so the path is never mistaken for its UTF-8
// look-alike. The text is for showing and sorting only: it never names a file.
QString DisplayPath(QByteArrayView path);

// open(2) for a path of any length: a path longer than the system's limit (PATH_MAX) is
// opened a piece at a time, each piece relative to the directory the one before opened,
// following links as one open would. O_CLOEXEC is always added. Returns the descriptor,
// or -1 with errno set.
int OpenNativePath(const QByteArray &path, int flags);
