/*
 * Helpers that tests use to list every code page, tell single-byte pages apart, and sort text as
 * the lists must.
 */
#include "testcodepages.h"

#include <QLocale>

QStringList CodePageNames()
{
    QStringList names;
    for (int id = 0; id < CodePageCount(); ++id)
        names.append(CodePageName(CodePageId(id)));
    return names;
}

bool IsSingleByteCodePage(CodePageId id)
{
    // A page counts as single-byte only if each high byte 0x80 to 0xFF alone gives CompleteLength
    // 1.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char one = char(byte);
        if (CompleteLength(id, QByteArrayView(&one, 1)) != 1)
            return false;
    }
    return true;
}

QCollator TextCollator()
{
    QCollator collator{QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
