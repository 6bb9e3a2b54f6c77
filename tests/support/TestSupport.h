// Small helpers shared by the tests: hex byte vectors and temporary files.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvane::test {

// "01 06 08 4D" -> bytes; blanks and line breaks are ignored.
inline QByteArray hexBytes(const char* hex)
{
    QByteArray compact(hex);
    compact.replace(' ', "").replace('\n', "");
    return QByteArray::fromHex(compact);
}

inline QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace kelvane::test
