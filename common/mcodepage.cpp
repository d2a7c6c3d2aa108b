#include "mcodepage.h"

#include "mansi.h"

#include <QStringTokenizer>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

namespace {

struct Entry
{
    const char *name; // as stored in the setting
    const char *scripts;
    const char *converter; // the C library's name for it
    bool singleByte;
    const char *aliases; // other names it is known by, "|" between them
};

// Shift_JIS and EUC-KR are converted as Windows' extensions of them (CP932, CP949): these
// read every tag of the base code page alike (and CP932 keeps 0x5C and 0x7E the ASCII
// backslash and tilde), and also the tags Windows programs wrote with the extension.
constexpr std::array<Entry, 25> kEntries = {{
    {"Windows-1252", "Western", "CP1252", true, "cp1252|windows1252|win1252"},
    {"ISO-8859-1", "Western, Latin-1", "ISO-8859-1", true, "latin1|latin-1|iso8859-1|iso88591"},
    {"ISO-8859-15", "Western, Latin-9", "ISO-8859-15", true, "latin9|latin-9|iso8859-15|iso885915"},
    {"Windows-1250", "Central European", "CP1250", true, "cp1250|windows1250|win1250"},
    {"ISO-8859-2", "Central European, Latin-2", "ISO-8859-2", true, "latin2|latin-2|iso8859-2|iso88592"},
    {"Windows-1251", "Cyrillic", "CP1251", true, "cp1251|windows1251|win1251"},
    {"KOI8-R", "Russian", "KOI8-R", true, "koi8r|koi8"},
    {"KOI8-U", "Ukrainian", "KOI8-U", true, "koi8u"},
    {"CP866", "Cyrillic, DOS", "IBM866", true, "ibm866|866"},
    {"Windows-1253", "Greek", "CP1253", true, "cp1253|windows1253|win1253"},
    {"ISO-8859-7", "Greek", "ISO-8859-7", true, "iso8859-7|iso88597"},
    {"Windows-1254", "Turkish", "CP1254", true, "cp1254|windows1254|win1254"},
    {"ISO-8859-9", "Turkish, Latin-5", "ISO-8859-9", true, "latin5|iso8859-9|iso88599"},
    {"Windows-1255", "Hebrew", "CP1255", true, "cp1255|windows1255|win1255"},
    {"Windows-1256", "Arabic", "CP1256", true, "cp1256|windows1256|win1256"},
    {"Windows-1257", "Baltic", "CP1257", true, "cp1257|windows1257|win1257"},
    {"ISO-8859-13", "Baltic, Latin-7", "ISO-8859-13", true, "latin7|iso8859-13|iso885913"},
    {"Windows-1258", "Vietnamese", "CP1258", true, "cp1258|windows1258|win1258"},
    {"Windows-874", "Thai", "WINDOWS-874", true, "cp874|windows874|tis-620|tis620"},
    {"Shift_JIS", "Japanese", "CP932", false, "shift-jis|shiftjis|sjis|cp932|windows-31j|ms_kanji"},
    {"EUC-JP", "Japanese", "EUC-JP", false, "eucjp"},
    {"GBK", "Simplified Chinese", "GBK", false, "cp936|gb2312|windows-936"},
    {"GB18030", "Simplified Chinese", "GB18030", false, "gb-18030"},
    {"Big5", "Traditional Chinese", "BIG5", false, "big-5|cp950"},
    {"EUC-KR", "Korean", "CP949", false, "euckr|cp949|uhc|ks_c_5601-1987"},
}};
constexpr int kCount = int(kEntries.size());

const Entry &entry(CodePageId id)
{
    return kEntries[id < kCount ? id : kWindows1252];
}

// UTF-16 in the machine's byte order: the layout of a QString's characters.
const char *utf16Name()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A converter may serve one thread at a time, so every thread opens its own, once per
// code page and direction, and closes them when it ends.
class Converters
{
public:
    Converters()
    {
        mDecoders.fill(kNoConverter);
        mEncoders.fill(kNoConverter);
    }
    ~Converters()
    {
        for (const auto *list : {&mDecoders, &mEncoders}) {
            for (iconv_t cd : *list) {
                if (cd != kNoConverter)
                    iconv_close(cd);
            }
        }
    }
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;

    // Code page to UTF-16; kNoConverter when the C library lacks the code page.
    iconv_t decoder(CodePageId id) { return opened(mDecoders, id, utf16Name(), entry(id).converter); }
    // UTF-16 to code page.
    iconv_t encoder(CodePageId id) { return opened(mEncoders, id, entry(id).converter, utf16Name()); }

private:
    static iconv_t opened(std::array<iconv_t, kCount> &list, CodePageId id, const char *to, const char *from)
    {
        iconv_t &cd = list[id < kCount ? id : 0];
        if (cd == kNoConverter)
            cd = iconv_open(to, from);
        else
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return cd;
    }

    std::array<iconv_t, kCount> mDecoders;
    std::array<iconv_t, kCount> mEncoders;
};

Converters &converters()
{
    thread_local Converters perThread;
    return perThread;
}

// One byte's character in a single-byte code page, from the C library; U+FFFD for a byte
// the code page leaves undefined. The converter is flushed after each byte, so a code page
// that combines characters (Windows-1255, -1258) gives each byte's own character.
char16_t convertByte(iconv_t cd, unsigned char byte)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char16_t out[4] = {};
    char *inPtr = &in;
    size_t inLeft = 1;
    char *outPtr = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) && inLeft != 0)
        return u'\uFFFD';
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    return outLeft == sizeof out - 2 ? out[0] : u'\uFFFD';
}

using ByteTable = std::array<char16_t, 256>;

// The characters of the 256 bytes of every single-byte code page, built once on first use
// (the initialisation of a function's static is safe across threads). Windows-1252 is the
// program's own table. A code page the C library lacks reads as Windows-1252.
const ByteTable &byteTable(CodePageId id)
{
    static const std::array<ByteTable, kCount> tables = [] {
        std::array<ByteTable, kCount> made{};
        for (int i = 0; i < kCount; ++i) {
            for (int b = 0; b < 256; ++b)
                made[i][b] = AnsiChar(static_cast<unsigned char>(b)).unicode();
            if (i == kWindows1252 || !kEntries[i].singleByte)
                continue;
            const iconv_t cd = iconv_open(utf16Name(), kEntries[i].converter);
            if (cd == kNoConverter)
                continue;
            for (int b = 0; b < 256; ++b)
                made[i][b] = convertByte(cd, static_cast<unsigned char>(b));
            iconv_close(cd);
        }
        return made;
    }();
    return tables[id < kCount ? id : kWindows1252];
}

QString decodeByTable(const ByteTable &table, QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return text;
}

// Runs the multi-byte decoder over the bytes. Each undefined byte gives U+FFFD and the
// decoding goes on after it; a character cut off at the end gives one U+FFFD. complete,
// when given, receives where that cut-off character starts (else the size).
QString decodeMultiByte(iconv_t cd, QByteArrayView bytes, qsizetype *complete)
{
    QString text;
    text.resize(bytes.size() + 1); // a byte gives at most one UTF-16 unit
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(text.size()) * sizeof(char16_t);
    if (complete)
        *complete = bytes.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break; // no room: cannot happen with one unit per byte
        if (outLeft < sizeof(char16_t))
            break;
        *reinterpret_cast<char16_t *>(out) = u'\uFFFD';
        out += sizeof(char16_t);
        outLeft -= sizeof(char16_t);
        if (errno == EINVAL) { // cut off at the end
            if (complete)
                *complete = bytes.size() - qsizetype(inLeft);
            break;
        }
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    text.resize(text.size() - qsizetype(outLeft / sizeof(char16_t)));
    return text;
}

// One character's bytes (its one or two UTF-16 units); false when the code page cannot
// hold it.
bool encodeMultiByte(iconv_t cd, QStringView character, QByteArray *bytes)
{
    char *in = reinterpret_cast<char *>(const_cast<QChar *>(character.data()));
    size_t inLeft = size_t(character.size()) * sizeof(QChar);
    char buffer[16];
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
        return false;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    *bytes = QByteArray(buffer, qsizetype(sizeof buffer - outLeft));
    return !bytes->isEmpty();
}

// The byte that stands for the character in a single-byte code page; none when it has
// none.
bool encodeByTable(const ByteTable &table, char32_t cp, char *byte)
{
    if (cp > 0xFFFF || cp == 0xFFFD)
        return false;
    if (cp < 0x80 && table[cp] == cp) {
        *byte = static_cast<char>(cp);
        return true;
    }
    for (int b = 0; b < 256; ++b) {
        if (table[b] == cp) {
            *byte = static_cast<char>(b);
            return true;
        }
    }
    return false;
}

} // namespace

int CodePageCount()
{
    return kCount;
}

QString CodePageName(CodePageId id)
{
    return QString::fromLatin1(entry(id).name);
}

QString CodePageLabel(CodePageId id)
{
    return QStringLiteral("%1 (%2)").arg(CodePageName(id), QLatin1String(entry(id).scripts));
}

CodePageId CodePageByName(QStringView name)
{
    const QStringView wanted = name.trimmed();
    for (int i = 0; i < kCount; ++i) {
        if (wanted.compare(QLatin1String(kEntries[i].name), Qt::CaseInsensitive) == 0)
            return CodePageId(i);
        const QString aliases = QString::fromLatin1(kEntries[i].aliases);
        for (const QStringView alias : QStringTokenizer(aliases, QLatin1Char('|'))) {
            if (wanted.compare(alias, Qt::CaseInsensitive) == 0)
                return CodePageId(i);
        }
    }
    return kWindows1252;
}

QString DecodeCodePage(CodePageId id, QByteArrayView bytes)
{
    if (id == kWindows1252 || id >= kCount)
        return DecodeAnsi(bytes);
    if (entry(id).singleByte)
        return decodeByTable(byteTable(id), bytes);
    // Every multi-byte code page offered keeps ASCII as it is and starts its other
    // characters with a byte of 0x80 or more: plain ASCII needs no converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    const iconv_t cd = converters().decoder(id);
    if (cd == kNoConverter)
        return DecodeAnsi(bytes);
    return decodeMultiByte(cd, bytes, nullptr);
}

QByteArray EncodeCodePage(CodePageId id, QStringView text, qsizetype limit, qsizetype *taken)
{
    if (id >= kCount)
        id = kWindows1252;
    const bool single = entry(id).singleByte;
    const ByteTable &table = byteTable(id);
    const iconv_t cd = single ? kNoConverter : converters().encoder(id);
    QByteArray bytes;
    bytes.reserve(limit >= 0 ? limit : text.size());
    qsizetype i = 0;
    QByteArray character;
    while (i < text.size()) {
        // One character: a surrogate pair is one, a lone surrogate too.
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QStringView one = text.sliced(i, units);
        if (id == kWindows1252) {
            character = EncodeAnsi(one);
        } else if (single) {
            char byte = '?';
            const char32_t cp = units == 2 ? QChar::surrogateToUcs4(one[0], one[1]) : one[0].unicode();
            character = QByteArray(1, encodeByTable(table, cp, &byte) ? byte : '?');
        } else if (cd == kNoConverter) { // the C library lacks it: read and written as Windows-1252
            character = EncodeAnsi(one);
        } else if (!encodeMultiByte(cd, one, &character)) {
            character = QByteArray(1, '?');
        }
        if (limit >= 0 && bytes.size() + character.size() > limit)
            break;
        bytes += character;
        i += units;
    }
    if (taken)
        *taken = i;
    return bytes;
}

qsizetype CompleteLength(CodePageId id, QByteArrayView bytes)
{
    if (id >= kCount || entry(id).singleByte)
        return bytes.size();
    const iconv_t cd = converters().decoder(id);
    if (cd == kNoConverter)
        return bytes.size();
    qsizetype complete = bytes.size();
    decodeMultiByte(cd, bytes, &complete);
    return complete;
}
