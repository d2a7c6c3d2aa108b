#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

struct TextLine;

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

// One name=value line of the settings file. A name or value never holds a line break: the
// file could not keep it, so each CR LF, lone CR and lone LF given is stored as one blank.
class CSetting
{
public:
    CSetting() = default;
    CSetting(const QString &name, const SettingValue &value);

    QString SettingName() const { return mName; }
    void setSettingName(const QString &name);

    QString SettingValue() const { return mValue; }
    // Stores the value's text form. A value set to the text it already has keeps the bytes
    // it was read from.
    void setSettingValue(const ::SettingValue &value);
    // The value as the bytes the file holds it in (UTF-8 for a value set as text), and set
    // so: bytes that are not UTF-8 are kept as they are and read as Windows-1252, as a line
    // of the file is. For values that name files (the music folders), whose names need not
    // be UTF-8.
    QByteArray SettingValueBytes() const;
    void setSettingValueBytes(const QByteArray &bytes);
    // Takes the other entry's value together with the bytes it was read from.
    void setSettingValueFrom(const CSetting &other);

    // name "=" value; setting it splits at the first "=" (no "=": all name, empty value).
    QString Data() const;
    void setData(const QString &line);

    // A line as read from the file. The name and the value of a line that was not valid
    // UTF-8 keep their Windows-1252 bytes for as long as they stay unchanged.
    void setDataLine(const TextLine &line);
    // The line's bytes in the file, without its line end: UTF-8, or the bytes it was read
    // from where that still reads back as the same text.
    QByteArray DataBytes() const;

    // Entries are equal when their names and values are; how they were read does not count.
    bool operator==(const CSetting &other) const { return mName == other.mName && mValue == other.mValue; }

private:
    QString mName;
    QString mValue;
    bool mNameAnsi = false;
    bool mValueAnsi = false;
};
