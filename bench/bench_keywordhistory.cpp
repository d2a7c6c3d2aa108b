// harvix's keyword box on a big harvix.ini: the history read into the box as the window
// does at start-up, and one completing keystroke in the box so filled (a letter's press
// and release, as the user types), for a text no keyword begins with (a new keyword: the
// whole list is looked through) and for the start of the newest keyword.
//
//   QT_QPA_PLATFORM=offscreen bench_keywordhistory [benchmark flags]
//   VAMLOX_BENCH_KEYWORDS=1000000 (lines in the generated harvix.ini, all different)

#include "cautocomplete.h"
#include "ckeywordhistory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {
int keywordCount()
{
    const char *value = std::getenv("VAMLOX_BENCH_KEYWORDS");
    return value && *value ? std::atoi(value) : 1000000;
}

QByteArray keyword(int i)
{
    return "keyword " + QByteArray::number(i).rightJustified(7, '0');
}

// harvix.ini of distinct keywords, the oldest first (the window appends new ones).
const QString &historyFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("harvix.ini"));
        QByteArray bytes;
        const int lines = keywordCount();
        bytes.reserve(qsizetype(lines) * 17);
        for (int i = 0; i < lines; ++i)
            bytes += keyword(i) + "\r\n";
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            std::abort();
        return file;
    }();
    return path;
}

// The keyword box as the window sets it up, filled from the history.
struct KeywordBox
{
    KeywordBox()
    {
        host.resize(400, 80);
        box = new QComboBox(&host);
        box->setEditable(true);
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
        completion.setAutoAdd(true);
        completion.setLinkedComboBox(box);
        harvix::CKeywordHistory history(historyFile());
        box->addItems(history.LoadKeywordHistory());
        box->setCurrentIndex(-1);
        host.show();
        box->setFocus();
    }
    ~KeywordBox() { completion.setLinkedComboBox(nullptr); }
    QWidget host;
    QComboBox *box = nullptr;
    harvix::CAutoComplete completion;
};

// Made at its first use, gone before the application.
std::unique_ptr<KeywordBox> &keywordBoxHolder()
{
    static std::unique_ptr<KeywordBox> box;
    return box;
}

KeywordBox &keywordBox()
{
    if (!keywordBoxHolder())
        keywordBoxHolder() = std::make_unique<KeywordBox>();
    return *keywordBoxHolder();
}

void BM_LoadHistoryIntoBox(benchmark::State &state)
{
    for (auto _ : state) {
        QComboBox box;
        box.setEditable(true);
        harvix::CKeywordHistory history(historyFile());
        box.addItems(history.LoadKeywordHistory());
        benchmark::DoNotOptimize(box.count());
        state.counters["entries"] = box.count();
    }
}

// One letter typed after the text seeded: its press and release, the completion after it.
void keystroke(benchmark::State &state, const QString &seed, char letter)
{
    KeywordBox &k = keywordBox();
    for (auto _ : state) {
        state.PauseTiming();
        k.box->hidePopup();
        k.box->lineEdit()->setText(seed);
        state.ResumeTiming();
        QTest::keyClick(k.box, letter);
    }
    state.counters["entries"] = k.box->count();
    state.counters["completed"] = k.box->lineEdit()->text().size() > seed.size() + 1;
}

void BM_KeystrokeNoKeywordBegins(benchmark::State &state)
{
    keystroke(state, QStringLiteral("zebr"), 'a');
}

void BM_KeystrokeNewestKeyword(benchmark::State &state)
{
    const QString newest = QString::fromLatin1(keyword(keywordCount() - 1));
    keystroke(state, newest.left(newest.size() - 2), newest.at(newest.size() - 2).toLatin1());
}
} // namespace

BENCHMARK(BM_LoadHistoryIntoBox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KeystrokeNoKeywordBegins)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_KeystrokeNewestKeyword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    keywordBoxHolder().reset();
    benchmark::Shutdown();
    return 0;
}
