#include "mcollation.h"
#include "testcodepages.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <random>

namespace {
// Sets the default locale for one test and puts the old one back.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(mOld); }

private:
    QLocale mOld;
};
} // namespace

// The keys put texts in the order QCollator's comparison gives, whatever the language:
// Swedish puts "Å" after "Z", German does not; accents count and letter case does not;
// canonically equal texts (é composed or not) are equal, and equal texts keep their
// positions' order in both directions. Enough texts for the big lists' way of sorting.
TEST(CollationKeys, OrderTextsAsTheCollatorDoesInEveryLanguage)
{
    const QStringList pieces = {QStringLiteral("Zorro"), QStringLiteral("Åsa"),  QStringLiteral("apple"),
                                QStringLiteral("Apple"), QStringLiteral("Édith"), QStringLiteral("e\u0301dith"),
                                QStringLiteral("ß"),     QStringLiteral("ss"),    QStringLiteral("10"),
                                QStringLiteral("9"),     QStringLiteral("a-b"),   QStringLiteral("a b"),
                                QStringLiteral("日本"),  QStringLiteral("にほん"), QStringLiteral("Кино"),
                                QStringLiteral("ÿ"),     QString(),               QStringLiteral("a\u0000b")};
    std::mt19937 random(11);
    QStringList texts = pieces;
    for (int i = 0; i < 9000; ++i) {
        QString text;
        for (int n = 1 + int(random() % 3); n > 0; --n)
            text += pieces[int(random() % pieces.size())];
        texts.append(text);
    }
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                  QLocale(QLocale::Swedish), QLocale(QLocale::Japanese), QLocale::c()}) {
        const DefaultLocale chosen(locale);
        const QCollator collator = TextCollator();
        const CollationKeys keys(std::size_t(texts.size()), [&texts](std::size_t i) { return texts[qsizetype(i)]; });
        ASSERT_EQ(keys.size(), std::size_t(texts.size()));
        for (const bool descending : {false, true}) {
            std::vector<int> expected(keys.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const int c = collator.compare(texts[a], texts[b]);
                return descending ? c > 0 : c < 0;
            });
            EXPECT_EQ(CollatedOrder(keys, descending), expected)
                << qPrintable(locale.name()) << (descending ? " descending" : " ascending");
        }
    }
    // Swedish and German really differ here, so the language reaches the keys.
    const auto aBeforeZ = [](const QLocale &locale) {
        const DefaultLocale chosen(locale);
        const QStringList two = {QStringLiteral("Åsa"), QStringLiteral("Zorro")};
        return CollationKeys(2, [&two](std::size_t i) { return two[qsizetype(i)]; }).compare(0, 1) < 0;
    };
    EXPECT_TRUE(aBeforeZ(QLocale(QLocale::German)));
    EXPECT_FALSE(aBeforeZ(QLocale(QLocale::Swedish)));
}

// Search forms drop letter case and accents as the collation's first level does, so a word
// is found in a text whatever the case or accents of either; a language that counts a
// letter with marks as a letter of its own keeps it apart.
TEST(SearchForms, ReadTextsAsTheCollationsFirstLevel)
{
    const struct
    {
        const char *locale;
        const char *a; // UTF-8
        const char *b;
        bool same;
    } cases[] = {
        {"en_US", "Björk", "bjork", true},
        {"en_US", "BJÖRK", "björk", true},
        {"en_US", "Édith", "e\xcc\x81" "dith", true}, // composed or with a mark of its own
        {"en_US", "Straße", "STRASSE", true},
        {"en_US", "Øystein", "oystein", true},
        {"en_US", "ﬁve", "five", true},              // a ligature is its letters
        {"en_US", "１２", "12", true},                 // full-width digits
        {"en_US", "КИНО", "кино", true},
        {"en_US", "Άλφα", "αλφα", true},             // the Greek accent too
        {"en_US", "Йога", "Иога", false},            // Й is a letter of its own
        {"en_US", "a\xcc\x81\xcc\x88", "a", true},    // marks alone vanish
        {"en_US", "Bjork", "Bjark", false},
        {"en_US", "a-b", "ab", false},                // punctuation counts
        {"en_US", "日本", "にほん", false},
        {"en_US", "😀x", "😀X", true},                // beyond the table: case alone
        {"sv_SE", "Björk", "bjork", false},           // Swedish: ö is a letter of its own
        {"sv_SE", "BJÖRK", "björk", true},
        {"de_DE", "Björk", "bjork", true},
    };
    for (const auto &c : cases) {
        const DefaultLocale chosen{QLocale(QString::fromLatin1(c.locale))};
        const SearchForms forms;
        EXPECT_EQ(forms(QString::fromUtf8(c.a)) == forms(QString::fromUtf8(c.b)), c.same)
            << c.locale << " " << c.a << " / " << c.b << ": " << forms(QString::fromUtf8(c.a)) << " / "
            << forms(QString::fromUtf8(c.b));
    }
    const SearchForms forms;
    EXPECT_EQ(forms(QStringLiteral("ABC xyz 09")), "abc xyz 09") << "plain letters read as themselves";
    EXPECT_EQ(forms(QString()), "");
    EXPECT_EQ(forms(QStringView(u"a\u0000b", 3)), "ab") << "no 0 byte in a form";
    EXPECT_EQ(forms(QStringView(u"a\xd800" "b")), "ab") << "a lone surrogate reads as nothing";
}
