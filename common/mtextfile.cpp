/*
 * Reads and writes line-based text files. DecodeTextFile drops a leading byte order mark, cuts the
 * bytes at CR LF, CR or LF, and passes each piece to DecodeTextLine, which takes pure ASCII as
 * Latin-1, valid UTF-8 as UTF-8 and anything else through DecodeAnsi. Writing goes the other way:
 * EncodeTextLine keeps a line's DecodeAnsi bytes only when they read back unchanged, and
 * WriteTextLinesAtomically joins the lines with CR LF and hands them to WriteFileAtomically.
 */
#include "mtextfile.h"

#include "mansi.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

#include <unistd.h>

namespace {
const QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

TextLine DecodeTextLine(QByteArrayView bytes)
{
    // ASCII reads the same in Latin-1 and UTF-8, so the cheaper Latin-1 conversion serves it.
    if (isAscii(bytes))
        return {QString::fromLatin1(bytes), false};
    // A mark inside the text is a character of it: only the file's own first one is dropped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // Any invalid sequence sets the error, and the whole line then falls back to DecodeAnsi.
    if (!utf8.hasError())
        return {std::move(text), false};
    return {DecodeAnsi(bytes), true};
}

TextFile DecodeTextFile(QByteArrayView bytes)
{
    TextFile file;
    if (bytes.startsWith(kByteOrderMark)) {
        file.byteOrderMark = true;
        bytes = bytes.sliced(kByteOrderMark.size());
    }
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        file.lines.append(DecodeTextLine(bytes.sliced(start, i - start)));
        // CR LF counts as one line end: skipping the LF keeps it from ending an empty line, so
        // "a\r\nb" gives two lines and "a\r\rb" gives three.
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A final line end leaves start equal to n, so no empty line is added; empty input gives no
    // lines.
    if (start < n)
        file.lines.append(DecodeTextLine(bytes.sliced(start)));
    return file;
}

QByteArray EncodeTextLine(const QString &text, bool ansi)
{
    if (ansi) {
        QByteArray bytes = EncodeAnsi(text);
        // Decoding again checks that the bytes really read as DecodeAnsi text and give the same
        // text: pure ASCII would read back with ansi false, valid UTF-8 bytes would read as UTF-8,
        // and text the encoding can't hold would differ.
        const TextLine again = DecodeTextLine(bytes);
        if (again.ansi && again.text == text)
            return bytes;
    }
    return text.toUtf8();
}

QString OneLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString line = text;
    // CR LF is replaced first so that it becomes one blank rather than two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

bool ReadTextFile(const QString &path, TextFile *file)
{
    *file = TextFile();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // A read error after a successful open fails the whole call and leaves file empty.
    if (in.error() != QFileDevice::NoError)
        return false;
    *file = DecodeTextFile(bytes);
    return true;
}

bool ReadTextLines(const QString &path, QStringList *lines)
{
    lines->clear();
    TextFile file;
    if (!ReadTextFile(path, &file))
        return false;
    lines->reserve(file.lines.size());
    for (TextLine &line : file.lines)
        lines->append(std::move(line.text));
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes)
{
    // Unbuffered, so a short write (a full disk) shows in the count: a buffered QFile
    // reports a partly written buffer as success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // fsync runs before commit renames the file, so the data is on disk before the rename;
    // cancelWriting drops the temporary file and leaves the target as it was.
    if (file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WriteTextLinesAtomically(const QString &path, const QList<QByteArray> &lines, bool byteOrderMark)
{
    QByteArray bytes;
    if (byteOrderMark || (!lines.isEmpty() && lines.first().startsWith(kByteOrderMark)))
        bytes += kByteOrderMark;
    for (const QByteArray &line : lines) {
        bytes += line;
        // Every line, the last one included, ends with CR LF, which reading takes as one end, so
        // the file reads back with the same number of lines.
        bytes += "\r\n";
    }
    return WriteFileAtomically(path, bytes);
}

bool WriteTextLinesAtomically(const QString &path, const QStringList &lines)
{
    QList<QByteArray> encoded;
    encoded.reserve(lines.size());
    // A first line that begins with U+FEFF encodes to EF BB BF, so the overload still writes a
    // mark before it.
    for (const QString &line : lines)
        encoded.append(line.toUtf8());
    return WriteTextLinesAtomically(path, encoded);
}
