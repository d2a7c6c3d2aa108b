/*
 * Turns a song's tag fields into a relative file path by a pattern, and words what was changed or
 * why a rename is refused. FileNameFromTags splits the pattern at "/" into folder levels and puts
 * the field numbered n, from SongNameFields::text, where "%n" stands. Each level is then cleaned,
 * kept clear of Windows device names when asked, cut to kMaxNameBytes at a character's start, and
 * the last level gets the extension. Marks gather without duplicates; RefusesRename tells which
 * reasons stop a rename, and RenameMarkText words each one.
 */
#include "mrenamename.h"

#include <cstdio>
#include <cstring>

namespace {

// What Windows refuses in a name besides "/" and NUL.
bool refusedByWindows(char16_t c)
{
    // The c < 0x80 test must come before char(c): a larger character cast to char could match a
    // listed ASCII one. NUL never reaches strchr, because c < 0x20 already holds for it.
    return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\\:*?\"<>|", char(c)) != nullptr);
}

// Appends text with every character a name cannot hold turned into "_".
void appendClean(QString &out, QStringView text, bool safe, bool *replaced)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // "/" and NUL are replaced in every case, since a level could not hold them; the Windows
        // set only when safe.
        if (c == u'/' || c == 0 || (safe && refusedByWindows(c))) {
            out += u'_';
            *replaced = true;
        } else {
            out += ch;
        }
    }
}

// Names Windows keeps for devices, whatever follows their first dot ("CON.mp3" too).
bool isDeviceName(QStringView name)
{
    const qsizetype dot = name.indexOf(u'.');
    const QStringView base = dot < 0 ? name : name.first(dot);
    // Only the part before the first dot is compared, so "con.live.mp3" matches as well.
    for (const char *device : {"CON", "PRN", "AUX", "NUL"}) {
        if (base.compare(QLatin1StringView(device), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (base.size() != 4)
        return false;
    const bool port = base.first(3).compare(QLatin1StringView("COM"), Qt::CaseInsensitive) == 0
        || base.first(3).compare(QLatin1StringView("LPT"), Qt::CaseInsensitive) == 0;
    const char16_t digit = base.at(3).unicode();
    // "COM1", "LPT9" and "lpt²" all match; the base must be exactly four characters long.
    return port && ((digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' || digit == u'\u00b3');
}

// Where UTF-8 text of more than max bytes is cut: at the start of a character.
qsizetype cutPoint(const QByteArray &utf8, qsizetype max)
{
    // Expects utf8 to be longer than max, so at(max) exists. It steps back over continuation bytes
    // (10xxxxxx): with max 255 and a two-byte character at bytes 254 and 255, the cut is at 254,
    // keeping 254 bytes.
    qsizetype at = max;
    while (at > 0 && (static_cast<uchar>(utf8.at(at)) & 0xC0) == 0x80)
        --at;
    return at;
}

void addMark(QList<RenameMark> &marks, RenameMark mark)
{
    // Keeps each mark once, so a field empty in two places is reported only once.
    if (!marks.contains(mark))
        marks.append(mark);
}

const char *fieldName(NameField field)
{
    switch (field) {
    case NameField::Artist:
        return "artist";
    case NameField::Title:
        return "title";
    case NameField::Album:
        return "album";
    case NameField::Track:
        return "track";
    case NameField::Year:
        return "year";
    case NameField::None:
        break;
    }
    return "field";
}

} // namespace

QString SongNameFields::text(NameField field) const
{
    switch (field) {
    case NameField::Artist:
        return Artist;
    case NameField::Title:
        return Title;
    case NameField::Album:
        return Album;
    case NameField::Year:
        return Year;
    case NameField::Track:
        // Track 7 gives "07" and 12 gives "12"; 0 or less gives empty text, which FileNameFromTags
        // turns into "Unknown".
        return Track > 0 ? QStringLiteral("%1").arg(Track, 2, 10, QLatin1Char('0')) : QString();
    case NameField::None:
        break;
    }
    return {};
}

bool RefusesRename(RenameReason reason)
{
    switch (reason) {
    case RenameReason::EmptyField:
    case RenameReason::Cut:
    case RenameReason::Replaced:
    case RenameReason::ReservedName:
        return false;
    // Every reason not listed above refuses, from BadPattern to Blocked.
    default:
        return true;
    }
}

QString RenameMarkText(const RenameMark &mark)
{
    switch (mark.reason) {
    case RenameReason::EmptyField:
        return QStringLiteral("No %1: \"Unknown\" used").arg(QLatin1StringView(fieldName(mark.field)));
    case RenameReason::Cut:
        return QStringLiteral("A name was cut to 255 bytes");
    case RenameReason::Replaced:
        return QStringLiteral("Characters a file name cannot hold became \"_\"");
    case RenameReason::ReservedName:
        return QStringLiteral("A device name of Windows got \"_\"");
    case RenameReason::BadPattern:
        return QStringLiteral("The pattern makes no file name");
    case RenameReason::OutsideFolder:
        return QStringLiteral("The new name leaves the music folder");
    case RenameReason::NotInFolder:
        return QStringLiteral("The song is not inside its music folder");
    case RenameReason::Missing:
        return QStringLiteral("The file is gone");
    case RenameReason::DuplicateSong:
        return QStringLiteral("The song is listed twice");
    case RenameReason::SameNewName:
        return QStringLiteral("Another song gets the same name");
    case RenameReason::Exists:
        return QStringLiteral("A file of that name exists");
    case RenameReason::Cycle:
        return QStringLiteral("Songs would take each other's names");
    case RenameReason::Blocked:
        return QStringLiteral("The name belongs to a song that keeps it");
    }
    return {};
}

NewFileName FileNameFromTags(const QString &pattern, const SongNameFields &fields, QByteArrayView extension,
                             const FileNameOptions &options)
{
    NewFileName result;
    const QList<QStringView> parts = QStringView(pattern).split(u'/');
    for (const QStringView part : parts) {
        // A leading, trailing or doubled "/", or an empty pattern (one empty part), makes no path:
        // only BadPattern is returned.
        if (part.isEmpty()) {
            result.marks.append({RenameReason::BadPattern});
            return result;
        }
    }
    const bool safe = options.safeForWindows;
    bool replaced = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts.at(i);
        const bool last = i == parts.size() - 1;
        QString name;
        for (qsizetype at = 0; at < part.size(); ++at) {
            const char16_t next = at + 1 < part.size() ? part.at(at + 1).unicode() : u'\0';
            // Only "%" followed by a digit from 1 to kLastNameField is replaced; any other "%" is
            // copied like ordinary text.
            if (part.at(at) != u'%' || next < u'1' || next > u'0' + kLastNameField) {
                appendClean(name, part.sliced(at, 1), safe, &replaced);
                continue;
            }
            const auto field = NameField(next - u'0');
            QString value = fields.text(field);
            // A value of spaces alone counts as empty too.
            if (value.trimmed().isEmpty()) {
                value = QStringLiteral("Unknown");
                addMark(result.marks, {RenameReason::EmptyField, field});
            }
            appendClean(name, value, safe, &replaced);
            // Skips the field's digit, which was already consumed.
            ++at;
        }
        // The last level is checked with its extension, so "CON" with ".mp3" matches; "_" goes
        // before the first dot, as in "CON_.live".
        if (safe && isDeviceName(last ? name + QString::fromUtf8(extension) : name)) {
            const qsizetype dot = name.indexOf(u'.');
            name.insert(dot < 0 ? name.size() : dot, u'_');
            addMark(result.marks, {RenameReason::ReservedName});
        }
        QByteArray bytes = name.toUtf8();
        // The last level leaves room for the extension; qMax keeps room at 0 when the extension
        // alone is longer than the limit.
        const qsizetype room = qMax<qsizetype>(0, kMaxNameBytes - (last ? extension.size() : 0));
        if (bytes.size() > room) {
            bytes.truncate(cutPoint(bytes, room));
            addMark(result.marks, {RenameReason::Cut});
        }
        if (last)
            bytes += extension;
        // "." and ".." name this folder and the one above: never a name of ours.
        if (bytes == "." || bytes == "..") {
            // "." becomes "_" and ".." becomes "__", keeping their length.
            bytes.fill('_');
            replaced = true;
        }
        // Windows drops a dot or space at a name's end, and two names would become one.
        for (qsizetype k = bytes.size() - 1; safe && k >= 0 && (bytes.at(k) == '.' || bytes.at(k) == ' '); --k) {
            bytes[k] = '_';
            replaced = true;
        }
        if (i > 0)
            result.path += '/';
        result.path += bytes;
    }
    if (replaced)
        addMark(result.marks, {RenameReason::Replaced});
    return result;
}

QByteArray FileExtension(QByteArrayView path)
{
    // A longer "extension" is a dot inside a name ("Mr. Blue Sky"), not an extension.
    constexpr qsizetype kLongest = 16;
    // With no "/", lastIndexOf gives -1, so the whole path is the name.
    const QByteArrayView name = path.sliced(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // No dot, or only a leading one (".hidden"), gives no extension; the length counts the dot, so
    // "a.mp3" gives 4. The returned extension keeps its dot.
    if (dot <= 0 || name.size() - dot > kLongest)
        return {};
    return name.sliced(dot).toByteArray();
}
