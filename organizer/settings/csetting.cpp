#include "csetting.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {
// A value as a number: integers and truth values as VB would take them (True is -1), text
// as the user may have typed it.
bool toNumber(const SettingValue &value, double *number)
{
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
    number = std::nearbyint(number); // the default rounding mode rounds halves to even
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
        if (!std::isfinite(*f))
            return QString();
        char buffer[64];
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
    if (!toNumber(value, &number) || std::fabs(number) > std::numeric_limits<float>::max())
        return false;
    *result = static_cast<float>(number);
    return true;
}

CSetting::CSetting(const QString &name, const ::SettingValue &value)
    : mName(name), mValue(SettingText(value))
{
}

QString CSetting::Data() const
{
    return mName + QLatin1Char('=') + mValue;
}

void CSetting::setData(const QString &line)
{
    const qsizetype p = line.indexOf(QLatin1Char('='));
    if (p < 0) {
        mName = line;
        mValue.clear();
    } else {
        mName = line.left(p);
        mValue = line.mid(p + 1);
    }
}
