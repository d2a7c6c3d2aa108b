// The settings store on a big settings.ini: loading a file of many distinct names, and one
// read of a table setting that stands behind all of them (the display text reads one such
// setting per song).
//
//   bench_settings [benchmark flags]
//   VAMLOX_BENCH_LINES=100000 (lines in the generated settings.ini)

#include "csettings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
int lineCount()
{
    const char *value = std::getenv("VAMLOX_BENCH_LINES");
    return value && *value ? std::atoi(value) : 100000;
}

// A settings.ini of distinct names ("Stray000001=..."), the table's names after them.
const QString &settingsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        QByteArray bytes;
        const int lines = lineCount();
        for (int i = 0; i < lines; ++i)
            bytes += "Stray" + QByteArray::number(i).rightJustified(6, '0') + "=/music/folder " + QByteArray::number(i) + "\r\n";
        bytes += "InterfaceDisplayFormat=%1 - [%3] - %2\r\nMainLVWSortKey=1\r\n";
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            std::abort();
        return file;
    }();
    return path;
}

void BM_LoadSettings(benchmark::State &state)
{
    CSettings settings;
    settings.setFilename(settingsFile());
    for (auto _ : state) {
        if (!settings.LoadSettings())
            state.SkipWithError("cannot read the file");
        benchmark::DoNotOptimize(settings.Settings().size());
    }
    state.counters["lines"] = static_cast<double>(settings.Settings().size());
}

void BM_GetSettingBehindStrayLines(benchmark::State &state)
{
    CSettings settings;
    settings.setFilename(settingsFile());
    settings.LoadSettings();
    const QString name = QStringLiteral("InterfaceDisplayFormat");
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.GetSetting(name, QString()));
}
} // namespace

BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetSettingBehindStrayLines)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
