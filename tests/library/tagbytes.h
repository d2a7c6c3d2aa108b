#pragma once

#include <QByteArray>

#include <algorithm>

// Builds the raw bytes of ID3v1 tags for test files.

// The text cut to width and filled up with the fill byte.
inline QByteArray Field(const QByteArray &text, int width, char fill = ' ')
{
    QByteArray field = text.left(width);
    field.append(width - field.size(), fill);
    return field;
}

// A comment field with a track number (ID3v1.1): the text filled to 28 bytes, a zero
// byte, the number.
inline QByteArray V11Comment(const QByteArray &text, quint8 track, char fill = '\0')
{
    return Field(text, 28, fill) + '\0' + char(track);
}

// "TAG" followed by the five text fields (each filled with fill) and the genre byte.
inline QByteArray Tag(const QByteArray &title, const QByteArray &artist = {}, const QByteArray &album = {},
                      const QByteArray &year = {}, const QByteArray &comment = {}, quint8 genre = 255,
                      char fill = ' ')
{
    return "TAG" + Field(title, 30, fill) + Field(artist, 30, fill) + Field(album, 30, fill)
        + Field(year, 4, fill) + Field(comment, 30, fill) + QByteArray(1, static_cast<char>(genre));
}

// Audio stand-in: n bytes of MPEG audio frames (MPEG-2 layer III, 8 kbit/s at 24 kHz:
// 24 bytes each, the last one cut short) that hold no "TAG" anywhere.
inline QByteArray Audio(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>('a' + i % 7);
    for (int at = 0; at < n; at += 24)
        bytes.replace(at, std::min(4, n - at), QByteArray("\xff\xf3\x14\xc4", 4).left(n - at));
    return bytes;
}
