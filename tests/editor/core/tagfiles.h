#pragma once

#include "cmp3file.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>

// Song files for the editor's tests: audio, then tags.

// An ID3v2.3 text frame in ISO-8859-1.
inline QByteArray V23Frame(const char *id, const QByteArray &text)
{
    const QByteArray body = QByteArray(1, '\0') + text;
    const quint32 n = quint32(body.size());
    QByteArray frame(id, 4);
    frame += char(n >> 24);
    frame += char(n >> 16);
    frame += char(n >> 8);
    frame += char(n);
    return frame + QByteArray(2, '\0') + body;
}

// An ID3v2.3 tag of the frames and some padding.
inline QByteArray V23Tag(const QList<QByteArray> &frames, int padding = 200)
{
    QByteArray body;
    for (const QByteArray &frame : frames)
        body += frame;
    body += QByteArray(padding, '\0');
    const quint32 n = quint32(body.size());
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        tag += char((n >> shift) & 0x7f);
    return tag + body;
}

// A song read from a new file of the bytes.
inline CMP3FilePtr SongFile(const TestDir &dir, const QString &name, const QByteArray &bytes,
                            CodePageId codePage = kWindows1252)
{
    auto song = std::make_shared<CMP3File>();
    song->setCodePage(codePage);
    song->setFilename(QFile::encodeName(dir.write(name, bytes)));
    return song;
}
