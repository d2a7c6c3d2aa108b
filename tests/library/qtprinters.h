#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Failure messages show texts as text rather than as lists of 2-byte objects.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Bytes as a C string literal would spell them: printable ASCII as is, others as \xNN.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    static const char hex[] = "0123456789abcdef";
    *os << '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && u != '\\' && u != '"') {
            *os << c;
        } else {
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    }
    *os << '"';
}
