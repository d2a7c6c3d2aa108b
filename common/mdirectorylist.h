#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// The music directories as one value: the setting Directories and the path given to a
// library scan hold them joined with "|", with no "|" after the last one. They are the
// file system's bytes (a folder's name need not be UTF-8, see mnativepath.h), so each
// folder keeps the bytes it was read or picked with. An empty value is no directory; an
// empty part between two "|" is an empty entry, which a scan skips.

QByteArrayList SplitDirectories(QByteArrayView directories);
QByteArray JoinDirectories(const QByteArrayList &entries);
