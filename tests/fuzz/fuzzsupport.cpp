#include "fuzzsupport.h"

#include "mansi.h"

#include <QDir>
#include <QStringDecoder>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

QString ScratchDir()
{
    // /dev/shm keeps the targets' file writes and syncs in memory.
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                   : QDir::tempPath();
    // A static, so the directory goes when the process exits normally.
    static const QTemporaryDir dir(base + QStringLiteral("/vamlox-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a scratch directory in %s\n", qPrintable(base));
        std::abort();
    }
    return dir.path();
}

QString ScratchFile(const QString &name)
{
    return ScratchDir() + QLatin1Char('/') + name;
}

void WriteScratchFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray ReadScratchFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the scratch file %s\n", qPrintable(path));
        std::abort();
    }
    return file.readAll();
}

void FuzzFailure(const char *file, int line, const char *condition, const QString &detail)
{
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n%s\n", file, line, condition, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

QString FuzzUtf16(const uint8_t *data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    return text;
}

QList<QByteArray> ReferenceLineBytes(const QByteArray &bytes, bool *markFound)
{
    const QByteArray mark("\xEF\xBB\xBF");
    const bool marked = bytes.startsWith(mark);
    if (markFound)
        *markFound = marked;
    QByteArray rest = marked ? bytes.mid(mark.size()) : bytes;
    rest.replace("\r\n", "\n");
    rest.replace('\r', '\n');
    QList<QByteArray> lines = rest.split('\n');
    // split() gives one part after the last separator: empty when the last line had an end.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString ReferenceLineText(const QByteArray &line)
{
    if (!QByteArrayView(line).isValidUtf8())
        return DecodeAnsi(line);
    // QString::fromUtf8 would drop a mark at the start of the line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(line);
}

QString Printable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != u'\\')
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(u, u > 0xFF ? 4 : 2, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// libFuzzer writes an input that breaks a target (crash-, leak-, timeout-, oom-, slow-unit-
// files) into the working directory unless told otherwise; a run by hand from the source
// tree would leave them there. Without an -artifact_prefix or -exact_artifact_path of the
// caller's, they go to findings/ beside the targets' directory (build-fuzz/findings/).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0
            || std::strncmp((*argv)[i], "-exact_artifact_path=", 21) == 0)
            return 0;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return 0;
    const std::filesystem::path findings = program.parent_path().parent_path() / "findings";
    std::filesystem::create_directories(findings, error);
    if (error)
        return 0;
    static std::string prefix = "-artifact_prefix=" + (findings / program.filename()).string() + "-";
    static std::vector<char *> arguments(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, prefix.data());
    arguments.push_back(nullptr);
    *argv = arguments.data();
    ++*argc;
    return 0;
}
