#pragma once

#include <QString>
#include <QStringList>

// Line-based text files (settings.ini, harvix.dat, harvix.ini). On reading, CR LF, a lone
// LF and a lone CR each end a line; a last line without an end still counts. Writing ends
// every line with CR LF.

QStringList SplitTextLines(const QString &text);

// Reads the whole file; false when it cannot be opened or read (lines then holds nothing).
bool ReadTextLines(const QString &path, QStringList *lines);

// Writes the bytes to a temporary file beside the target, flushes them to the disk and
// renames the file over the target, so a crash or a full disk leaves the old file whole.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);

// Writes the lines, each ended by CR LF, to a temporary file beside the target and renames it over the target,
// so a crash or a full disk leaves the old file whole. False on any failure. A first line
// that begins with U+FEFF is preceded by a byte order mark, so reading gives it back whole.
bool WriteTextLinesAtomically(const QString &path, const QStringList &lines);
