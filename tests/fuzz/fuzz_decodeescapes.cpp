// DecodeEscapes on arbitrary addresses: never longer, unchanged without "%", and the same
// result as replacing one escape at a time in place. The result text shown and copied holds
// no control or bidirectional formatting character, and only those are escaped.

#include "fuzzsupport.h"

#include "mansi.h"
#include "mlinkextraction.h"

using harvix::DecodeEscapes;

namespace {

int hexDigit(QChar c)
{
    static const QString digits = QStringLiteral("0123456789abcdef");
    return static_cast<int>(digits.indexOf(c, 0, Qt::CaseInsensitive));
}

// The rules taken literally: find the next "%" after the scan position, replace it and
// its one or two hex digits by one character in the string itself, go on after it.
QString referenceDecode(QString text)
{
    qsizetype from = 0;
    for (qsizetype p = text.indexOf(u'%', from); p >= 0; p = text.indexOf(u'%', from)) {
        const qsizetype digits = qMin<qsizetype>(2, text.size() - p - 1);
        int value = 0;
        bool valid = digits > 0;
        for (qsizetype k = 1; valid && k <= digits; ++k) {
            const int h = hexDigit(text[p + k]);
            valid = h >= 0;
            value = value * 16 + h;
        }
        if (valid)
            text.replace(p, 1 + digits, AnsiChar(static_cast<unsigned char>(value)));
        from = p + 1;
    }
    return text;
}

void checkAddress(const QString &address)
{
    const QString decoded = DecodeEscapes(address);
    const auto where = [&] { return QStringLiteral("address %1 gave %2").arg(Printable(address), Printable(decoded)); };
    FUZZ_CHECK(decoded.size() <= address.size(), where());
    if (!address.contains(u'%'))
        FUZZ_CHECK(decoded == address, where());
    const QString expected = referenceDecode(address);
    FUZZ_CHECK(decoded == expected, where() + QStringLiteral(", expected %1").arg(Printable(expected)));

    const QString shown = harvix::ResultText(address);
    // By code point: the tag characters lie beyond U+FFFF, as surrogate pairs.
    bool unsafe = false;
    for (const char32_t c : shown.toUcs4())
        FUZZ_CHECK(!harvix::IsUnsafeResultCharacter(c), where() + QStringLiteral(", shown %1").arg(Printable(shown)));
    for (const char32_t c : decoded.toUcs4())
        unsafe = unsafe || harvix::IsUnsafeResultCharacter(c);
    FUZZ_CHECK(unsafe || shown == decoded, where() + QStringLiteral(", shown %1").arg(Printable(shown)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkAddress(DecodeUtf8OrAnsi(FuzzBytes(data, size)));
    checkAddress(FuzzUtf16(data, size));
    return 0;
}
