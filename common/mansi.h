#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The 8-bit code page of tags, escapes and (as a fallback) fetched pages: Windows-1252,
// with its five undefined codes mapped as in Latin-1. One byte is one character.

QChar AnsiChar(unsigned char byte);
QString DecodeAnsi(QByteArrayView bytes);

// One byte per code point; a character that 1252 cannot hold becomes '?'.
QByteArray EncodeAnsi(QStringView text);

// Text that is valid UTF-8 is read as UTF-8, anything else as Windows-1252, so no byte of
// a file written by another program is lost.
QString DecodeUtf8OrAnsi(QByteArrayView bytes);
