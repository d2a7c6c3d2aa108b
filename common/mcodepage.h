#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The code pages an ID3v1 tag's bytes are read and written with. ID3v1 names no encoding:
// a tag holds the code page of the system that wrote it, so the user picks one.
//
// A code page is known by a small number (CodePageId, an index into a fixed registry) so
// that every song can carry the one it was read with in a single byte. Number 0 is
// Windows-1252, the default, decoded by the program's own table (mansi.h); the others are
// converted by the C library (iconv): single-byte code pages through a 256-entry table
// built from it once, multi-byte ones character by character. Every routine here may be
// called from any thread.

using CodePageId = quint8;
inline constexpr CodePageId kWindows1252 = 0;

// The number of code pages offered; valid ids are 0 to CodePageCount() - 1.
int CodePageCount();
// The code page's name as the ID3Encoding setting stores it ("Windows-1251").
QString CodePageName(CodePageId id);
// The name with the scripts it serves, for a list ("Windows-1251 (Cyrillic)").
QString CodePageLabel(CodePageId id);
// The code page of that name, letter case ignored, also by its usual other names
// ("cp1251", "SJIS"); Windows-1252 for a name not known.
CodePageId CodePageByName(QStringView name);

// The text of the bytes. A byte or sequence the code page does not define reads as
// U+FFFD, a character cut off at the end too.
QString DecodeCodePage(CodePageId id, QByteArrayView bytes);

// The text's bytes, at most limit of them (no limit when negative): whole characters
// only, so the first that would not fit ends the text. A character the code page cannot
// hold is written as '?'. taken, when given, receives how many UTF-16 units of the text
// went in.
QByteArray EncodeCodePage(CodePageId id, QStringView text, qsizetype limit = -1, qsizetype *taken = nullptr);

// The length of the longest start of the bytes that ends at a character's end: bytes.size()
// unless the last character was cut off.
qsizetype CompleteLength(CodePageId id, QByteArrayView bytes);
