#include "mtextfile.h"

#include "mansi.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool ReadTextLines(const QString &path, QStringList *lines)
{
    lines->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    *lines = SplitTextLines(DecodeUtf8OrAnsi(bytes));
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes)
{
    // Unbuffered, so a short write (a full disk) shows in the count: a buffered QFile
    // reports a partly written buffer as success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WriteTextLinesAtomically(const QString &path, const QStringList &lines)
{
    QByteArray bytes;
    // Reading drops a byte order mark at the start of a file, so a text that itself begins
    // with U+FEFF gets one in front: the reader drops that one and keeps the text's.
    if (!lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF)))
        bytes += "\xEF\xBB\xBF";
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return WriteFileAtomically(path, bytes);
}
