#pragma once

#include <QString>
#include <QStringList>

namespace harvix {

// The site list, harvix.dat (mfilelocations.h says where): address templates in an
// "[all]" and a "[leech]" section. Each list starts as one empty string, so a section
// without entries still gives one (empty) address.
class CSiteList
{
public:
    CSiteList();

    // harvix.dat where harvix keeps it; an installed harvix copies the default one
    // there on first use.
    static QString SiteListPath();

    // Resets both lists and reads them from the file. False when the file does not exist
    // or cannot be read; the lists are then left as one empty string each.
    bool LoadSiteList(const QString &path = SiteListPath());

    // Resets both lists and fills them from the lines: each is stripped of blanks and
    // lower-cased; empty lines are skipped, "[all]" and "[leech]" open their section
    // (again, where the entries continue), any other line is an entry of the current
    // section, dropped while none has begun.
    void ParseSiteList(const QStringList &lines);

    // Whether a section holds an address at all (a section without entries holds only
    // the empty string).
    static bool HoldsAddress(const QStringList &section);

    const QStringList &SitesAll() const { return mSitesAll; }
    const QStringList &SitesLeech() const { return mSitesLeech; }

private:
    QStringList mSitesAll;
    QStringList mSitesLeech;
};

} // namespace harvix
