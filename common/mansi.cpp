/*
 * Maps each byte to one character through Windows-1252, which differs from Latin-1 only at 0x80 to
 * 0x9F, looked up in kHigh; encoding searches that table back, and DecodeUtf8OrAnsi prefers UTF-8.
 */
#include "mansi.h"

#include <QStringDecoder>

#include <array>

namespace {
// Code points of the bytes 0x80 to 0x9F; the undefined ones keep their Latin-1 value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A code point at index i of kHigh gives byte 0x80 + i; one outside both ranges and the table
// becomes '?'.
char encodeCodePoint(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}
} // namespace

QChar AnsiChar(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(kHigh[byte - 0x80]);
    return QChar(byte);
}

QString DecodeAnsi(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = AnsiChar(static_cast<unsigned char>(bytes[i]));
    return text;
}

QByteArray EncodeAnsi(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t cp = c.unicode();
        // A surrogate pair yields one byte, always '?', since it lies beyond 0xFF and the table.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        }
        bytes.append(encodeCodePoint(cp));
    }
    return bytes;
}

QString DecodeUtf8OrAnsi(QByteArrayView bytes)
{
    // On any error the whole input is reread as 1252, not only the bad part.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeAnsi(bytes);
}
