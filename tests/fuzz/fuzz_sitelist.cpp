// The site list from arbitrary file bytes: two lists that are never empty, entries that are
// stripped, lower-cased, non-empty and no header, taken in file order.

#include "fuzzsupport.h"

#include "csitelist.h"

using harvix::CSiteList;

namespace {

// An entry as the rules make it from a line: blanks (code 32 only) stripped, lower case.
QString entryText(const QString &line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && line[first] == u' ')
        ++first;
    while (last > first && line[last - 1] == u' ')
        --last;
    return line.mid(first, last - first).toLower();
}

void checkList(const QStringList &list, const QStringList &expected, const char *name)
{
    const QString where = QStringLiteral("%1 list: %2 entries, expected %3")
                              .arg(QLatin1String(name)).arg(list.size()).arg(expected.size());
    FUZZ_CHECK(!list.isEmpty(), where);
    if (expected.isEmpty()) {
        FUZZ_CHECK(list == QStringList{QString()}, where);
        return;
    }
    FUZZ_CHECK(list == expected, where);
    for (const QString &entry : list) {
        FUZZ_CHECK(!entry.isEmpty() && entry == entry.toLower(), where + QLatin1Char(' ') + Printable(entry));
        FUZZ_CHECK(!entry.startsWith(u' ') && !entry.endsWith(u' '), where + QLatin1Char(' ') + Printable(entry));
        FUZZ_CHECK(!entry.contains(u'\r') && !entry.contains(u'\n'), where);
        FUZZ_CHECK(entry != u"[all]" && entry != u"[leech]", where);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ScratchFile(QStringLiteral("harvix.dat"));
    const QByteArray bytes = FuzzBytes(data, size);
    WriteScratchFile(path, bytes);

    CSiteList sites;
    FUZZ_CHECK(sites.LoadSiteList(path), QString());

    // The entries each section should hold, line by line.
    QStringList all;
    QStringList leech;
    QStringList *section = nullptr;
    for (const QByteArray &line : ReferenceLineBytes(bytes)) {
        const QString entry = entryText(ReferenceLineText(line));
        if (entry.isEmpty())
            continue;
        if (entry == u"[all]")
            section = &all;
        else if (entry == u"[leech]")
            section = &leech;
        else if (section)
            section->append(entry);
    }
    checkList(sites.SitesAll(), all, "all");
    checkList(sites.SitesLeech(), leech, "leech");
    return 0;
}
