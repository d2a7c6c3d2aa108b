/*
 * Reads the site list into two lists of address templates, one per section. LoadSiteList passes
 * the file's lines, or none when the file cannot be read, to ParseSiteList. ParseSiteList resets
 * both lists to a single empty string and fills them through storeEntry. HoldsAddress then tells a
 * list still in that reset state from one that has entries.
 */
#include "csitelist.h"

#include "mfilelocations.h"
#include "mgeneral.h"
#include "mtextfile.h"

#include <algorithm>

namespace harvix {

namespace {

// Only the blank is stripped (as in the original file format), not tabs.
QString stripBlanks(const QString &line)
{
    // first and last bound the part that is kept: "  a " gives first 2 and last 3, so "a"; a line
    // of blanks only ends with first == last and yields the empty string, which the parser skips.
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && line[first] == QLatin1Char(' '))
        ++first;
    while (last > first && line[last - 1] == QLatin1Char(' '))
        --last;
    return line.mid(first, last - first);
}

// The first entry takes the place of the initial empty string.
void storeEntry(QStringList &list, const QString &entry)
{
    // Parsed entries are never empty, so an empty last element can only be the initial
    // placeholder: {""} becomes {"a"}, then {"a", "b"}.
    if (!list.constLast().isEmpty())
        list.append(QString());
    list.last() = entry;
}

} // namespace

CSiteList::CSiteList()
    : mSitesAll{QString()}
    , mSitesLeech{QString()}
{
}

QString CSiteList::SiteListPath()
{
    return HarvixDatPath();
}

bool CSiteList::LoadSiteList(const QString &path)
{
    QStringList lines;
    if (!FileExists(path) || !ReadTextLines(path, &lines)) {
        ParseSiteList({});
        return false;
    }
    ParseSiteList(lines);
    return true;
}

void CSiteList::ParseSiteList(const QStringList &lines)
{
    mSitesAll = QStringList{QString()};
    mSitesLeech = QStringList{QString()};
    QStringList *section = nullptr;
    for (const QString &raw : lines) {
        // Lower-casing comes before the comparisons, so "[ALL]" also opens its section; entries
        // are stored lower-cased too.
        const QString line = stripBlanks(raw).toLower();
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("[all]"))
            section = &mSitesAll;
        else if (line == QLatin1String("[leech]"))
            section = &mSitesLeech;
        else if (section != nullptr)
            storeEntry(*section, line);
    }
}

bool CSiteList::HoldsAddress(const QStringList &section)
{
    return std::any_of(section.cbegin(), section.cend(), [](const QString &entry) { return !entry.isEmpty(); });
}

} // namespace harvix
