// Loading and saving settings from arbitrary file bytes: loading what was saved from a
// loaded file gives the same entries in the same order. Every value also goes through the
// conversions the program's readers use.

#include "fuzzsupport.h"

#include "csettings.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString original = ScratchFile(QStringLiteral("original.ini"));
    static const QString saved = ScratchFile(QStringLiteral("saved.ini"));
    WriteScratchFile(original, FuzzBytes(data, size));

    CSettings loaded;
    loaded.setFilename(original);
    FUZZ_CHECK(loaded.LoadSettings(), QString());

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
    CSettings reloaded;
    reloaded.setFilename(saved);
    FUZZ_CHECK(reloaded.LoadSettings(), QString());
    FUZZ_CHECK(reloaded.Settings() == loaded.Settings(),
               QStringLiteral("loaded: %1\nreloaded: %2").arg(describe(loaded.Settings()), describe(reloaded.Settings())));

    return 0;
}
