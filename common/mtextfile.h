#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Line-based text files (settings.ini, harvix.dat, harvix.ini). On reading, CR LF, a lone
// LF and a lone CR each end a line; a last line without an end still counts. A UTF-8 byte
// order mark at the start of the file is dropped, whatever follows it. Each line is decoded
// on its own: as UTF-8 where its bytes are valid UTF-8, else as Windows-1252, so one stray
// byte never changes how the other lines read. Writing ends every line with CR LF.

// One line as read. ansi: its bytes were not valid UTF-8 and were read as Windows-1252;
// EncodeAnsi of the unchanged text gives those bytes back.
struct TextLine
{
    QString text;
    bool ansi = false;
};

// The lines of a file, and whether the file began with a byte order mark.
struct TextFile
{
    QList<TextLine> lines;
    bool byteOrderMark = false;
};

TextLine DecodeTextLine(QByteArrayView bytes);
TextFile DecodeTextFile(QByteArrayView bytes);

// The bytes a line is written as: a line read as Windows-1252 keeps those bytes while its
// text is unchanged (and they still read back as that text); anything else is UTF-8.
QByteArray EncodeTextLine(const QString &text, bool ansi);

// A line for a file that holds one item per line: each CR LF, lone CR and lone LF becomes
// one blank, so the item reads back as one line.
QString OneLine(const QString &text);

// Reads the whole file; false when it cannot be opened or read (nothing is then returned).
bool ReadTextFile(const QString &path, TextFile *file);
// The same, the lines' texts only.
bool ReadTextLines(const QString &path, QStringList *lines);

// Writes the bytes to a temporary file beside the target, flushes them to the disk and
// renames the file over the target, so a crash or a full disk leaves the old file whole.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);

// Writes the lines' bytes (see EncodeTextLine), each followed by CR LF, atomically as
// above; false on any failure. A byte order mark goes first when asked for, and also when
// the first line's own bytes begin with one, since reading drops the first one it meets.
bool WriteTextLinesAtomically(const QString &path, const QList<QByteArray> &lines, bool byteOrderMark = false);
// The same for lines of text, written as UTF-8.
bool WriteTextLinesAtomically(const QString &path, const QStringList &lines);
