#pragma once

#include <QString>

#include <variant>

// A setting's value: text, a 16-bit or 32-bit integer, a truth value or a single-precision
// number. The store keeps only text; the other kinds come from defaults and callers.
using SettingValue = std::variant<std::monostate, QString, qint16, qint32, bool, float>;

// The text form a value is stored as: "True"/"False", plain decimal integers, the shortest
// decimal form of a fractional number (a whole number has no decimal point).
QString SettingText(const SettingValue &value);

// Conversions of a stored value back to what a caller needs; false when it does not convert.
bool SettingToInt16(const SettingValue &value, qint16 *result);
bool SettingToInt32(const SettingValue &value, qint32 *result);
bool SettingToBool(const SettingValue &value, bool *result);
bool SettingToSingle(const SettingValue &value, float *result);

// One name=value line of the settings file.
class CSetting
{
public:
    CSetting() = default;
    CSetting(const QString &name, const SettingValue &value);

    QString SettingName() const { return mName; }
    void setSettingName(const QString &name) { mName = name; }

    QString SettingValue() const { return mValue; }
    void setSettingValue(const ::SettingValue &value) { mValue = SettingText(value); }

    // name "=" value; setting it splits at the first "=" (no "=": all name, empty value).
    QString Data() const;
    void setData(const QString &line);

    bool operator==(const CSetting &other) const = default;

private:
    QString mName;
    QString mValue;
};
