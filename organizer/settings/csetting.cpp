/*
 * Converts SettingValue variants to the text the store keeps and back, and implements CSetting,
 * one name=value line. Every numeric conversion goes through toNumber; toInteger adds rounding and
 * a range check. CSetting remembers, for its name and its value separately, whether they were read
 * from Windows-1252 bytes. Setters that change a part clear that part's flag. setDataLine sets
 * both flags, and DataBytes re-encodes with them only when the result reads back as the same text.
 */
#include "csetting.h"

#include "mansi.h"
#include "mtextfile.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {
// A value as a number: integers and truth values as VB would take them (True is -1), text
// as the user may have typed it.
bool toNumber(const SettingValue &value, double *number)
{
    // std::monostate reaches the final else and does not convert.
    if (const auto *i16 = std::get_if<qint16>(&value))
        *number = *i16;
    else if (const auto *i32 = std::get_if<qint32>(&value))
        *number = *i32;
    else if (const auto *b = std::get_if<bool>(&value))
        *number = *b ? -1 : 0;
    else if (const auto *f = std::get_if<float>(&value))
        *number = *f;
    else if (const auto *s = std::get_if<QString>(&value)) {
        bool ok = false;
        *number = s->trimmed().toDouble(&ok);
        // Text that parses but is not finite is refused, so the callers' range checks only ever
        // see finite numbers.
        return ok && std::isfinite(*number);
    } else
        return false;
    return true;
}

template <typename Int>
bool toInteger(const SettingValue &value, Int *result)
{
    double number = 0;
    if (!toNumber(value, &number))
        return false;
    // 2.5 becomes 2, 3.5 becomes 4 and -0.5 becomes -0.
    number = std::nearbyint(number); // the default rounding mode rounds halves to even
    // Checked in double before the cast: for qint16, 32767.4 rounds to 32767 and passes, while
    // 32768 fails.
    if (number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
        return false;
    *result = static_cast<Int>(number);
    return true;
}
} // namespace

QString SettingText(const SettingValue &value)
{
    if (const auto *s = std::get_if<QString>(&value))
        return *s;
    if (const auto *i16 = std::get_if<qint16>(&value))
        return QString::number(*i16);
    if (const auto *i32 = std::get_if<qint32>(&value))
        return QString::number(*i32);
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto *f = std::get_if<float>(&value)) {
        // Infinity and NaN have no text form, so they give empty text.
        if (!std::isfinite(*f))
            return QString();
        char buffer[64];
        // Without a precision, to_chars gives the shortest fixed form that reads back: 0.1f gives
        // "0.1" and 3.0f gives "3". The largest float needs 39 digits, which fits the buffer.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, *f, std::chars_format::fixed);
        return QString::fromLatin1(buffer, end.ptr - buffer);
    }
    return QString();
}

bool SettingToInt16(const SettingValue &value, qint16 *result)
{
    return toInteger(value, result);
}

bool SettingToInt32(const SettingValue &value, qint32 *result)
{
    return toInteger(value, result);
}

bool SettingToBool(const SettingValue &value, bool *result)
{
    if (const auto *s = std::get_if<QString>(&value)) {
        const QString text = s->trimmed();
        // Compares with SettingText of each truth value, so "true" and " TRUE " both read as true.
        for (const bool candidate : {true, false}) {
            if (text.compare(SettingText(candidate), Qt::CaseInsensitive) == 0) {
                *result = candidate;
                return true;
            }
        }
    }
    double number = 0;
    if (!toNumber(value, &number))
        return false;
    *result = number != 0;
    return true;
}

bool SettingToSingle(const SettingValue &value, float *result)
{
    double number = 0;
    // Refuses a number beyond float range rather than letting it become infinity.
    if (!toNumber(value, &number) || std::fabs(number) > std::numeric_limits<float>::max())
        return false;
    *result = static_cast<float>(number);
    return true;
}

CSetting::CSetting(const QString &name, const ::SettingValue &value)
    : mName(OneLine(name)), mValue(OneLine(SettingText(value)))
{
}

void CSetting::setSettingName(const QString &name)
{
    mName = OneLine(name);
    mNameAnsi = false;
}

void CSetting::setSettingValue(const ::SettingValue &value)
{
    QString text = OneLine(SettingText(value));
    // Setting the value to the text it already has keeps mValueAnsi, so the original bytes are
    // still written.
    if (text == mValue)
        return;
    mValue = std::move(text);
    mValueAnsi = false;
}

QByteArray CSetting::SettingValueBytes() const
{
    return mValueAnsi ? EncodeAnsi(mValue) : mValue.toUtf8();
}

void CSetting::setSettingValueBytes(const QByteArray &bytes)
{
    // A line break would end the line: it becomes a blank, as in a text value.
    QByteArray line = bytes;
    // CR LF is replaced first, so it becomes one blank rather than two.
    line.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    // DecodeTextLine decides both the text and whether the bytes were read as Windows-1252.
    const TextLine value = DecodeTextLine(line);
    mValue = value.text;
    mValueAnsi = value.ansi;
}

void CSetting::setSettingValueFrom(const CSetting &other)
{
    mValue = other.mValue;
    mValueAnsi = other.mValueAnsi;
}

QString CSetting::Data() const
{
    return mName + QLatin1Char('=') + mValue;
}

void CSetting::setData(const QString &line)
{
    // Splits at the first "=", so "a=b=c" gives name "a" and value "b=c".
    const qsizetype p = line.indexOf(QLatin1Char('='));
    setSettingName(p < 0 ? line : line.left(p));
    setSettingValue(p < 0 ? QString() : line.mid(p + 1));
}

void CSetting::setDataLine(const TextLine &line)
{
    setData(line.text);
    // setData has just cleared both flags through the setters, so the line's flag must be applied
    // after it.
    mNameAnsi = line.ansi;
    mValueAnsi = line.ansi;
}

QByteArray CSetting::DataBytes() const
{
    if (!mNameAnsi && !mValueAnsi)
        return Data().toUtf8();
    // The parts may come from two lines (a later line of the same name gives the value), so
    // the joined bytes are kept only when the line as a whole reads back as its text.
    const auto encoded = [](const QString &text, bool ansi) { return ansi ? EncodeAnsi(text) : text.toUtf8(); };
    const QByteArray bytes = encoded(mName, mNameAnsi) + '=' + encoded(mValue, mValueAnsi);
    const TextLine again = DecodeTextLine(bytes);
    // Otherwise everything is written as UTF-8.
    return again.text == Data() ? bytes : Data().toUtf8();
}
