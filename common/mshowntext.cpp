#include "mshowntext.h"

#include <algorithm>

bool IsHiddenCharacter(char32_t c)
{
    if (c < 0x00A0)
        return c < 0x20 || c >= 0x7F;
    if (c < 0x2000)
        return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x180E;
    if (c < 0x3000)
        return (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
               || (c >= 0x2060 && c <= 0x206F);
    if (c < 0x10000)
        return c == 0x3164 || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB);
    return (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F);
}

namespace {
// Whether a UTF-16 code unit may begin a hidden character: one itself, or the high
// surrogate of the hidden characters beyond U+FFFF (U+1D173.., U+E0000..).
bool mayBeHidden(QChar unit)
{
    const char16_t u = unit.unicode();
    return u == 0xD834 || u == 0xDB40 || IsHiddenCharacter(u);
}

// The text with each hidden character replaced by what write appends for it; the text
// itself (shared, not copied) when it holds none.
template <typename Write>
QString rewriteHidden(QStringView text, const QString *whole, Write write)
{
    const auto first = std::find_if(text.begin(), text.end(), mayBeHidden);
    if (first == text.end())
        return whole ? *whole : text.toString();
    QString out;
    out.reserve(text.size() + 16);
    qsizetype i = first - text.begin();
    out.append(text.first(i));
    while (i < text.size()) {
        char32_t c = text[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const QStringView one = text.sliced(i, units);
        if (IsHiddenCharacter(c))
            write(one, out);
        else
            out.append(one);
        i += units;
    }
    return out;
}
} // namespace

QString ShownText(const QString &text)
{
    return rewriteHidden(text, &text, [](QStringView, QString &out) { out.append(QChar::ReplacementCharacter); });
}

QString PercentEscapedText(QStringView text)
{
    return rewriteHidden(text, nullptr, [](QStringView character, QString &out) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char16_t c = character.front().unicode();
        const QByteArray bytes = c < 0xA0 ? QByteArray(1, char(c)) : character.toUtf8();
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        }
    });
}
