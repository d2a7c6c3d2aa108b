/*
 * Reads tag fields from the last folder names and the file name of a path by matching them against
 * a pattern whose names are separated by "/". tokenize turns each name of the pattern into literal
 * and field tokens. TagsFromFileName takes as many trailing names of the path as the pattern has,
 * drops the file's extension, and decodes each name as UTF-8, falling back to DecodeAnsi. It then
 * runs one backtracking Matcher per name. All the Matchers share one Values array, so a field read
 * in a folder must read the same again in the file name.
 */
#include "mtagsfromname.h"

#include "mansi.h"

#include <QStringDecoder>

#include <array>

namespace {

// A piece of a pattern's name: text to match as it is, or a field.
struct Token
{
    // NameField::None marks a literal token, whose text is in literal.
    NameField field = NameField::None; // None: literal
    QString literal;
};

bool isNumber(NameField field)
{
    return field == NameField::Track || field == NameField::Year;
}

// The pattern's names as tokens; false when it cannot be matched (empty names, no field,
// two text fields side by side).
bool tokenize(const QString &pattern, bool underscores, QList<QList<Token>> *names)
{
    bool anyField = false;
    // "%1/%3/%4 %2" gives three names. An empty part, as from a leading "/" or "//", makes the
    // pattern unusable.
    for (const QStringView part : QStringView(pattern).split(u'/')) {
        if (part.isEmpty())
            return false;
        QList<Token> tokens;
        for (qsizetype at = 0; at < part.size(); ++at) {
            const char16_t next = at + 1 < part.size() ? part.at(at + 1).unicode() : u'\0';
            // Only "%" followed by a digit from 1 to kLastNameField starts a field. Any other "%",
            // including one at the end (next is '\0'), is literal text.
            if (part.at(at) == u'%' && next >= u'1' && next <= u'0' + kLastNameField) {
                const auto field = NameField(next - u'0');
                // Two fields side by side are allowed only when one of them is a number, because
                // the digits bound it: "%4%2" passes, "%1%2" is refused.
                if (!tokens.isEmpty() && tokens.last().field != NameField::None && !isNumber(field)
                    && !isNumber(tokens.last().field)) {
                    return false;
                }
                tokens.append(Token{field, {}});
                anyField = true;
                // Skips the field's digit as well.
                ++at;
                continue;
            }
            // Turns the pattern's "_" into a blank, as the name's text is turned at the replace in
            // TagsFromFileName, so both sides agree.
            const QChar c = underscores && part.at(at) == u'_' ? QChar(u' ') : part.at(at);
            // Consecutive literal characters collect into one token.
            if (tokens.isEmpty() || tokens.last().field != NameField::None)
                tokens.append(Token{});
            tokens.last().literal += c;
        }
        names->append(tokens);
    }
    return anyField;
}

// Backtracking over one name's tokens, the values found so far shared across the names.
class Matcher
{
public:
    using Values = std::array<std::optional<QString>, kLastNameField + 1>;

    Matcher(const QList<Token> &tokens, QStringView text, bool trim, Values &values)
        : mTokens(tokens), mText(text), mTrim(trim), mValues(values)
    {
    }

    bool match() { return step(0, 0); }

private:
    // Names are at most 255 bytes and patterns short, but backtracking can still multiply:
    // past this many steps the name counts as not matching.
    static constexpr int kMaxSteps = 100000;

    // Whether tokens from token on match the text from at to its end. Values are written into the
    // shared array as they are tried.
    bool step(qsizetype token, qsizetype at)
    {
        if (++mSteps > kMaxSteps)
            return false;
        // Every token is used, so the match holds only if the text is used up too.
        if (token == mTokens.size())
            return at == mText.size();
        const Token &t = mTokens.at(token);
        if (t.field == NameField::None) {
            return mText.sliced(at).startsWith(t.literal, Qt::CaseInsensitive) && step(token + 1, at + t.literal.size());
        }
        const bool lastToken = token + 1 == mTokens.size();
        if (isNumber(t.field)) {
            qsizetype digits = 0;
            // Only ASCII digits count, which the unicode() < 0x80 test ensures.
            while (at + digits < mText.size() && mText.at(at + digits).isDigit() && mText.at(at + digits).unicode() < 0x80)
                ++digits;
            // The track: the longest run that lets the rest match; the year: four digits.
            const qsizetype longest = t.field == NameField::Year ? qMin<qsizetype>(digits, 4) : qMin<qsizetype>(digits, 3);
            const qsizetype shortest = t.field == NameField::Year ? 4 : 1;
            // Longest first: "%4%2" over "1234 Song" gives track "123" and title "4 Song". A year
            // with fewer than four digits leaves longest below shortest, so nothing is tried.
            for (qsizetype n = longest; n >= shortest; --n) {
                if (take(token, at, n))
                    return true;
            }
            return false;
        }
        // A text field: as few characters as let the rest match, at least one.
        if (lastToken)
            return take(token, at, mText.size() - at);
        const Token &next = mTokens.at(token + 1);
        // Shortest first. Before a literal, end jumps to that literal's next occurrence: "%1 - %2"
        // over "A - B - C" first tries artist "A". A failing take moves end on and searches again.
        for (qsizetype end = at + 1; end <= mText.size(); ++end) {
            if (next.field == NameField::None) {
                end = mText.indexOf(next.literal, end, Qt::CaseInsensitive);
                if (end < 0)
                    return false;
            }
            if (take(token, at, end - at))
                return true;
        }
        return false;
    }

    // The field of token as the n characters at at, then the rest.
    bool take(qsizetype token, qsizetype at, qsizetype n)
    {
        // Refuses an empty span, including the last field when it sits at the end of the text.
        if (n <= 0)
            return false;
        const NameField field = mTokens.at(token).field;
        QStringView value = mText.sliced(at, n);
        // A span of blanks trims to nothing and is refused below.
        if (mTrim)
            value = value.trimmed();
        if (value.isEmpty())
            return false;
        std::optional<QString> &slot = mValues[std::size_t(field)];
        // The field already has a value, from an earlier name or an earlier token of this one. It
        // must be equal, letter case included.
        if (slot)
            return *slot == value && step(token + 1, at + n);
        slot = value.toString();
        if (step(token + 1, at + n))
            return true;
        // Undoes the value so that an abandoned branch leaves nothing behind. Values from earlier,
        // matched names stay.
        slot.reset();
        return false;
    }

    const QList<Token> &mTokens;
    QStringView mText;
    bool mTrim;
    Values &mValues;
    // Counts the steps of this Matcher only. Each name gets a new Matcher and so a new budget.
    int mSteps = 0;
};

// Keeps each mark once, however often it arises.
void addMark(QList<NameParseMark> &marks, NameParseMark mark)
{
    if (!marks.contains(mark))
        marks.append(mark);
}

} // namespace

TagsFromName TagsFromFileName(const QString &pattern, QByteArrayView path, const TagsFromNameOptions &options)
{
    TagsFromName result;
    QList<QList<Token>> patternNames;
    if (!tokenize(pattern, options.underscoresToSpaces, &patternNames)) {
        result.marks.append(NameParseMark::BadPattern);
        return result;
    }
    QList<QByteArray> pathNames = path.toByteArray().split('/');
    // Drops the empty names that leading, trailing or doubled "/" leave behind.
    pathNames.removeAll(QByteArray());
    if (pathNames.size() < patternNames.size()) {
        result.marks.append(NameParseMark::NoMatch);
        return result;
    }
    // Keeps the trailing names: a two-name pattern over "Music/Artist/03 Title.mp3" uses "Artist"
    // and "03 Title.mp3".
    pathNames = pathNames.last(patternNames.size());
    // The file's name without its extension (unless the pattern spells it out).
    QByteArray &fileName = pathNames.last();
    const QByteArray extension = FileExtension(fileName);
    QList<Token> &lastTokens = patternNames.last();
    // The extension stays only when the pattern's last token is literal text ending in it, letter
    // case ignored.
    const bool patternHasIt = !extension.isEmpty() && lastTokens.last().field == NameField::None
        && lastTokens.last().literal.endsWith(QString::fromUtf8(extension), Qt::CaseInsensitive);
    if (!patternHasIt)
        fileName.chop(extension.size());

    Matcher::Values values;
    for (qsizetype k = 0; k < patternNames.size(); ++k) {
        // Stateless, so each name is decoded on its own. hasError then means that this name's
        // bytes are not valid UTF-8.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(pathNames.at(k));
        if (utf8.hasError()) {
            text = DecodeAnsi(pathNames.at(k));
            addMark(result.marks, NameParseMark::NotUtf8);
        }
        if (options.underscoresToSpaces)
            text.replace(u'_', u' ');
        // One name that fails ends the parse. matched stays false and the edit stays empty,
        // whatever earlier names produced.
        if (!Matcher(patternNames.at(k), text, options.trim, values).match()) {
            addMark(result.marks, NameParseMark::NoMatch);
            return result;
        }
    }
    result.matched = true;
    ID3TagEdit &edit = result.edit;
    // A field the pattern never named stays without a value.
    edit.Artist = values[std::size_t(NameField::Artist)];
    edit.Title = values[std::size_t(NameField::Title)];
    edit.Album = values[std::size_t(NameField::Album)];
    edit.Year = values[std::size_t(NameField::Year)];
    if (const std::optional<QString> &track = values[std::size_t(NameField::Track)]) {
        // The track holds one to three ASCII digits, so "000" gives 0 and "256" to "999" exceed
        // 255. Both are reported rather than stored.
        const int number = track->toInt();
        if (number >= 1 && number <= 255)
            edit.Track = quint8(number);
        else
            addMark(result.marks, NameParseMark::TrackOutOfRange);
    }
    return result;
}
