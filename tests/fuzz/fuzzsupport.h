#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// Helpers shared by the fuzz targets.

// A private scratch directory of this process (in /dev/shm when there is one, so the
// targets' file writes and syncs stay in memory), removed when the process ends.
QString ScratchDir();
// A path inside it.
QString ScratchFile(const QString &name);

// Writes the bytes to the path, replacing the file; aborts when that fails.
void WriteScratchFile(const QString &path, const QByteArray &bytes);
QByteArray ReadScratchFile(const QString &path);

// Ends the run as a finding: libFuzzer keeps the input that broke the property.
[[noreturn]] void FuzzFailure(const char *file, int line, const char *condition, const QString &detail);

// The fuzz targets' property check.
#define FUZZ_CHECK(condition, detail)                                                  \
    do {                                                                               \
        if (!(condition))                                                              \
            FuzzFailure(__FILE__, __LINE__, #condition, (detail));                     \
    } while (false)

// The input as the bytes of a QByteArray, without a copy.
inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The input taken as raw UTF-16 code units (a trailing odd byte is dropped), so every code
// unit, lone surrogates included, can reach a scanner.
QString FuzzUtf16(const uint8_t *data, size_t size);

// A text file's lines the way the file rules read them, worked out here on their own: a
// leading UTF-8 byte order mark dropped (markFound tells), the bytes split at CR LF, lone
// CR and lone LF (a last line without an end counts), each line's bytes as they stand.
QList<QByteArray> ReferenceLineBytes(const QByteArray &bytes, bool *markFound = nullptr);
// One line's text: UTF-8 where the bytes are valid UTF-8 (a mark in them is a character),
// else Windows-1252.
QString ReferenceLineText(const QByteArray &line);

// A text in C-string form for messages: control characters and non-ASCII as \x escapes.
QString Printable(const QString &text);
