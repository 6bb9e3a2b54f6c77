// Date-time values of the records. A date-time is a double counting days since
// 1899-12-30 00:00; its fraction is the time of day. Before that day the day number is
// negative and the fraction still counts forwards from midnight: -1.25 is 1899-12-29
// 06:00 (the integral part is the day, the absolute fraction the time). Date-only and
// time-only values use the same form. The timestamp record (16 bytes little-endian):
// year (16-bit signed), month, day, hour, minute, second (16-bit unsigned each),
// fraction (32-bit unsigned, milliseconds). Valid values lie in the years 1 to 9999.
// Plain values; any thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace kelvane {

struct TSQLTimeStamp {
    qint16 Year = 0;
    quint16 Month = 0;
    quint16 Day = 0;
    quint16 Hour = 0;
    quint16 Minute = 0;
    quint16 Second = 0;
    quint32 Fraction = 0; // milliseconds

    static constexpr int kSize = 16;
    static TSQLTimeStamp FromBytes(const char* bytes16);
    void ToBytes(char* bytes16) const;
    bool operator==(const TSQLTimeStamp& other) const = default;
};

// The day of date-time 0.
inline const QDate kDateTimeZeroDay{1899, 12, 30};

// False for a value that is no date-time of the years 1 to 9999 (or not finite).
bool DecodeDateTime(double value, QDate& date, QTime& time);
double EncodeDateTime(const QDate& date, const QTime& time);
double EncodeDate(const QDate& date);
double EncodeTime(const QTime& time);

bool IsValidTimeStamp(const TSQLTimeStamp& stamp);
bool TimeStampToDateTime(const TSQLTimeStamp& stamp, double& value);
bool DateTimeToTimeStamp(double value, TSQLTimeStamp& stamp);

// The naive date-time of a value (Qt::UTC, so no local clock change can shift it);
// an invalid QDateTime when the value is out of range.
QDateTime DateTimeToQDateTime(double value);
// The date and time parts of a QDateTime, whatever its timeSpec().
double QDateTimeToDateTime(const QDateTime& value);

// "yyyy-MM-dd HH:mm:ss" (24-hour clock); empty text when out of range.
QString DateTimeSqlText(double value);

} // namespace kelvane
