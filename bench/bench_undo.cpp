// The memory that undo holds over saves of songs with big cover pictures: each save keeps
// its songs' whole old tags, so a few saves of many songs would hold many copies of every
// picture. Prints, after each save, what the undo stack holds and the process's peak
// resident memory, beside what every save kept would hold.
//
//   bench_undo
//   VAMLOX_BENCH_SONGS=150, VAMLOX_BENCH_PICTURE_KB=1024, VAMLOX_BENCH_SAVES=6,
//   VAMLOX_BENCH_DIR=<where the song files are made; a temporary folder by default>,
//   VAMLOX_BENCH_BUDGET_MB=<the undo budget; the program's own by default, a huge one
//   shows the stack without a bound>

#include "ctagsaver.h"
#include "cundostack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {
int envInt(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

double peakResidentMib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

QByteArray syncsafe(quint32 n)
{
    QByteArray bytes;
    for (int shift : {21, 14, 7, 0})
        bytes += char((n >> shift) & 0x7f);
    return bytes;
}

QByteArray frame(const char *id, const QByteArray &content)
{
    const quint32 n = quint32(content.size());
    return QByteArray(id, 4) + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + QByteArray(2, '\0') + content;
}

// An ID3v2.3 tag of a title and a cover picture of the size, then some audio.
QByteArray songBytes(int index, int pictureBytes)
{
    QByteArray picture(pictureBytes, '\0');
    for (int i = 0; i < pictureBytes; ++i)
        picture[i] = char((i * 131 + index) & 0xfe);
    const QByteArray frames = frame("TIT2", QByteArray(1, '\0') + "Song " + QByteArray::number(index))
        + frame("APIC", QByteArray("\0image/jpeg\0\x03\0", 14) + picture);
    const QByteArray body = frames + QByteArray(1024, '\0');
    return "ID3" + QByteArray("\x03\x00\x00", 3) + syncsafe(quint32(body.size())) + body + QByteArray(4096, 'a');
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int songCount = envInt("VAMLOX_BENCH_SONGS", 150);
    const int pictureBytes = envInt("VAMLOX_BENCH_PICTURE_KB", 1024) * 1024;
    const int saves = envInt("VAMLOX_BENCH_SAVES", 6);
    QTemporaryDir temporary;
    const char *given = std::getenv("VAMLOX_BENCH_DIR");
    const QString dir = given && *given ? QString::fromLocal8Bit(given) : temporary.path();
    QDir().mkpath(dir);

    std::vector<CMP3FilePtr> songs;
    for (int i = 0; i < songCount; ++i) {
        const QString path = dir + QStringLiteral("/undo-%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(songBytes(i, pictureBytes)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        auto song = std::make_shared<CMP3File>();
        song->setFilename(QFile::encodeName(path));
        songs.push_back(std::move(song));
    }

    const int budgetMb = envInt("VAMLOX_BENCH_BUDGET_MB", 0);
    CUndoStack undo(budgetMb > 0 ? qint64(budgetMb) * 1024 * 1024 : CUndoStack::kDefaultBudget);
    qint64 everySave = 0;
    qint64 peak = 0;
    std::printf("%d songs with %d KiB pictures, undo budget %.0f MiB\n", songCount, pictureBytes / 1024,
                mib(undo.budget()));
    std::printf("%5s %14s %12s %18s %16s\n", "save", "held (MiB)", "saves kept", "all kept (MiB)", "peak RSS (MiB)");
    for (int save = 1; save <= saves; ++save) {
        std::vector<CTagSaver::SongEdit> edits;
        for (const CMP3FilePtr &song : songs) {
            ID3TagEdit edit;
            edit.Title = QStringLiteral("Save %1").arg(save);
            edits.push_back({song, edit});
        }
        CTagSaver saver(std::move(edits));
        const bool undoable = saver.reserveUndo(undo);
        saver.writeAll();
        everySave += saver.undoBytes();
        peak = std::max(peak, undo.bytes() + saver.undoEntry().bytes());
        saver.keepUndo(undo);
        std::printf("%5d %14.1f %12d %18.1f %16.1f%s\n", save, mib(undo.bytes()), undo.count(), mib(everySave),
                    peakResidentMib(), undoable ? "" : "  (too big to undo: asked first)");
    }
    std::printf("at most %.1f MiB held for undo at once (budget %.0f MiB)\n", mib(peak), mib(undo.budget()));
    return 0;
}
