// Loading and saving settings from arbitrary file bytes: the entries are the file's lines
// each decoded on its own; saving them keeps the bytes of every line whose name occurs once
// (and a byte order mark); loading what was saved gives the same entries in the same order.
// Every value also goes through the conversions the program's readers use, and the input
// as a value's bytes (as the music folders are stored) comes back as those bytes.

#include "fuzzsupport.h"

#include "csettings.h"

#include <QHash>
#include <QSet>

namespace {

QString describe(const QList<CSetting> &settings)
{
    QStringList lines;
    for (const CSetting &setting : settings)
        lines.append(Printable(setting.SettingName()) + QLatin1Char('=') + Printable(setting.SettingValue()));
    return lines.join(QStringLiteral(", "));
}

void convertAll(const CSettings &store)
{
    for (const CSetting &setting : store.Settings()) {
        const SettingValue value = setting.SettingValue();
        qint16 i16 = 0;
        qint32 i32 = 0;
        bool b = false;
        float f = 0;
        SettingToInt16(value, &i16);
        SettingToInt32(value, &i32);
        SettingToBool(value, &b);
        if (SettingToSingle(value, &f)) {
            // A number that converts is stored back as text that converts to the same number.
            float again = 0;
            FUZZ_CHECK(SettingToSingle(SettingText(f), &again) && again == f,
                       QStringLiteral("%1 gave %2, stored as %3")
                           .arg(Printable(setting.SettingValue())).arg(double(f)).arg(SettingText(f)));
        }
    }
}

// The store a file should give, worked out line by line: names in the order of their first
// line, each with the value of its last line.
QList<CSetting> referenceEntries(const QList<QByteArray> &lines)
{
    QList<CSetting> entries;
    QHash<QString, qsizetype> places;
    for (const QByteArray &line : lines) {
        const QString text = ReferenceLineText(line);
        const qsizetype equals = text.indexOf(u'=');
        const QString name = equals < 0 ? text : text.left(equals);
        const QString value = equals < 0 ? QString() : text.mid(equals + 1);
        if (places.contains(name)) {
            entries[places[name]].setSettingValue(value);
        } else {
            places.insert(name, entries.size());
            entries.append(CSetting(name, value));
        }
    }
    return entries;
}

// The saved file: each line that was the only one of its name comes back byte for byte
// ("=" added when it had none), in its entry's place; a byte order mark stays.
void checkKeptBytes(const QList<QByteArray> &lines, bool marked, const QByteArray &saved)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const QByteArray &line : lines) {
        const QString text = ReferenceLineText(line);
        const QString name = text.left(text.indexOf(u'=') < 0 ? text.size() : text.indexOf(u'='));
        if (counts[name]++ == 0)
            order.append(name);
    }
    QByteArray body = saved;
    if (marked) {
        FUZZ_CHECK(body.startsWith("\xEF\xBB\xBF"), QStringLiteral("the byte order mark was lost"));
        body.remove(0, 3);
    }
    FUZZ_CHECK(body.isEmpty() || body.endsWith("\r\n"), QStringLiteral("the last line has no CR LF"));
    body.chop(2);
    const QList<QByteArray> savedLines = body.split('\n');
    for (const QByteArray &line : lines) {
        const QString text = ReferenceLineText(line);
        const qsizetype equals = text.indexOf(u'=');
        const QString name = text.left(equals < 0 ? text.size() : equals);
        if (counts[name] != 1)
            continue;
        const qsizetype place = order.indexOf(name);
        FUZZ_CHECK(place < savedLines.size(), QStringLiteral("line %1 missing").arg(place));
        QByteArray written = savedLines[place];
        if (written.endsWith('\r'))
            written.chop(1);
        const QByteArray expected = equals < 0 ? line + '=' : line;
        FUZZ_CHECK(written == expected, QStringLiteral("line %1 written as %2, read as %3")
                                            .arg(place).arg(QString::fromLatin1(written.toHex()),
                                                            QString::fromLatin1(expected.toHex())));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString original = ScratchFile(QStringLiteral("original.ini"));
    static const QString saved = ScratchFile(QStringLiteral("saved.ini"));
    WriteScratchFile(original, FuzzBytes(data, size));

    CSettings loaded;
    loaded.setFilename(original);
    FUZZ_CHECK(loaded.LoadSettings(), QString());
    bool marked = false;
    const QList<QByteArray> lines = ReferenceLineBytes(FuzzBytes(data, size), &marked);
    const QList<CSetting> expected = referenceEntries(lines);
    FUZZ_CHECK(loaded.Settings() == expected,
               QStringLiteral("loaded: %1\nexpected: %2").arg(describe(loaded.Settings()), describe(expected)));

    // One entry per name; every entry answers for its name.
    QSet<QString> names;
    for (const CSetting &setting : loaded.Settings()) {
        FUZZ_CHECK(!names.contains(setting.SettingName()), describe(loaded.Settings()));
        names.insert(setting.SettingName());
        FUZZ_CHECK(!setting.SettingName().contains(u'='), describe(loaded.Settings()));
        FUZZ_CHECK(std::get<QString>(loaded.GetSetting(setting.SettingName(), qint32(7))) == setting.SettingValue(),
                   describe(loaded.Settings()));
    }
    convertAll(loaded);

    loaded.setFilename(saved);
    FUZZ_CHECK(loaded.SaveSettings(), QString());
    checkKeptBytes(lines, marked, ReadScratchFile(saved));
    CSettings reloaded;
    reloaded.setFilename(saved);
    FUZZ_CHECK(reloaded.LoadSettings(), QString());
    FUZZ_CHECK(reloaded.Settings() == loaded.Settings(),
               QStringLiteral("loaded: %1\nreloaded: %2").arg(describe(loaded.Settings()), describe(reloaded.Settings())));

    // The input as the bytes of one value: kept as they are, line breaks made blanks,
    // through a save and a load.
    QByteArray value = FuzzBytes(data, size);
    value.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    const QString name = QStringLiteral("Directories");
    reloaded.AddSettingBytes(name, FuzzBytes(data, size));
    FUZZ_CHECK(reloaded.GetSettingBytes(name, QByteArray()) == value,
               QStringLiteral("set %1").arg(QString::fromLatin1(value.toHex())));
    FUZZ_CHECK(reloaded.SaveSettings(), QString());
    CSettings again;
    again.setFilename(saved);
    FUZZ_CHECK(again.LoadSettings(), QString());
    FUZZ_CHECK(again.GetSettingBytes(name, QByteArray()) == value,
               QStringLiteral("set %1, read back %2")
                   .arg(QString::fromLatin1(value.toHex()),
                        QString::fromLatin1(again.GetSettingBytes(name, QByteArray()).toHex())));

    return 0;
}
