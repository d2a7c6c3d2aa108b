#include "mshowntext.h"

#include <gtest/gtest.h>

#include <QString>

namespace {
// A text of the code points given.
QString text(std::initializer_list<char32_t> codePoints)
{
    QString s;
    for (const char32_t c : codePoints) {
        if (QChar::requiresSurrogates(c)) {
            s += QChar(QChar::highSurrogate(c));
            s += QChar(QChar::lowSurrogate(c));
        } else {
            s += QChar(char16_t(c)); // fromUcs4 would drop a U+FEFF as a byte order mark
        }
    }
    return s;
}
} // namespace

// Each character that breaks a line, reorders the text around it or shows nothing, and the
// visible neighbours of each range, as vamlox shows it (U+FFFD) and as harvix escapes it.
TEST(ShownText, ReplacesOrEscapesEveryHiddenCharacterAndNoOther)
{
    const struct
    {
        char32_t c;
        const char *escaped; // "" for a character shown as it is
    } cases[] = {
        {0x0000, "%00"},       {0x000A, "%0A"},       {0x001F, "%1F"},       {0x0020, ""},
        {0x007E, ""},          {0x007F, "%7F"},       {0x0081, "%81"},       {0x009F, "%9F"},
        {0x00A0, ""},          {0x00AC, ""},          {0x00AD, "%C2%AD"},    {0x00AE, ""},
        {0x034E, ""},          {0x034F, "%CD%8F"},    {0x0350, ""},          {0x061B, ""},
        {0x061C, "%D8%9C"},    {0x115E, ""},          {0x115F, "%E1%85%9F"}, {0x1160, "%E1%85%A0"},
        {0x1161, ""},          {0x180E, "%E1%A0%8E"}, {0x200A, ""},          {0x200B, "%E2%80%8B"},
        {0x200C, "%E2%80%8C"}, {0x200D, "%E2%80%8D"}, {0x200E, "%E2%80%8E"}, {0x200F, "%E2%80%8F"},
        {0x2010, ""},          {0x2027, ""},          {0x2028, "%E2%80%A8"}, {0x2029, "%E2%80%A9"},
        {0x202A, "%E2%80%AA"}, {0x202B, "%E2%80%AB"}, {0x202C, "%E2%80%AC"}, {0x202D, "%E2%80%AD"},
        {0x202E, "%E2%80%AE"}, {0x202F, ""},          {0x205F, ""},          {0x2060, "%E2%81%A0"},
        {0x2064, "%E2%81%A4"}, {0x2065, "%E2%81%A5"}, {0x2066, "%E2%81%A6"}, {0x2067, "%E2%81%A7"},
        {0x2068, "%E2%81%A8"}, {0x2069, "%E2%81%A9"}, {0x206A, "%E2%81%AA"}, {0x206F, "%E2%81%AF"},
        {0x2070, ""},          {0x3163, ""},          {0x3164, "%E3%85%A4"}, {0x3165, ""},
        {0xFEFE, ""},          {0xFEFF, "%EF%BB%BF"}, {0xFF9F, ""},          {0xFFA0, "%EF%BE%A0"},
        {0xFFA1, ""},          {0xFFF9, "%EF%BF%B9"}, {0xFFFB, "%EF%BF%BB"}, {0xFFFC, ""},
        {0xFFFD, ""},          {0x1D172, ""},         {0x1D173, "%F0%9D%85%B3"}, {0x1D17A, "%F0%9D%85%BA"},
        {0x1D17B, ""},         {0x1F3B5, ""},         {0xE0000, "%F3%A0%80%80"}, {0xE007F, "%F3%A0%81%BF"},
        {0xE0080, ""},
    };
    for (const auto &c : cases) {
        const bool hidden = *c.escaped != '\0';
        const QString one = text({c.c});
        SCOPED_TRACE(QString::number(uint(c.c), 16).toStdString());
        EXPECT_EQ(IsHiddenCharacter(c.c), hidden);
        const QString inText = QStringLiteral("a") + one + QStringLiteral("b");
        EXPECT_EQ(ShownText(inText), hidden ? QStringLiteral(u"a\uFFFDb") : inText);
        EXPECT_EQ(PercentEscapedText(inText), hidden ? QStringLiteral("a%1b").arg(QLatin1String(c.escaped)) : inText);
    }
    // A lone surrogate is no hidden character: it stays as it is.
    const QString lone = QStringLiteral("a") + QChar(0xD834) + QStringLiteral("b") + QChar(0xDB40);
    EXPECT_EQ(ShownText(lone), lone);
    EXPECT_EQ(PercentEscapedText(lone), lone);
    EXPECT_EQ(ShownText(text({0x202E, 'x', 0xE0001, 0x1F3B5, 0x0A})), QStringLiteral(u"\uFFFDx\uFFFD\U0001F3B5\uFFFD"));
    EXPECT_EQ(ShownText(QString()), QString());
}
