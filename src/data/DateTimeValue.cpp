/*
 * Converts between day-count doubles, Qt dates and times, and the 16-byte timestamp record.
 * DecodeDateTime does the range check and millisecond rounding for every conversion out of a
 * double, and EncodeDateTime builds the double for the way back. Functions returning bool leave
 * their output arguments untouched when they return false.
 */
#include "DateTimeValue.h"

#include <QtEndian>

#include <cmath>

namespace kelvane {

namespace {

constexpr qint64 kMillisecondsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

} // namespace

// Reads fixed little-endian offsets whatever the host's byte order. The caller must supply 16
// readable bytes; field ranges are not checked here but in IsValidTimeStamp.
TSQLTimeStamp TSQLTimeStamp::FromBytes(const char* bytes)
{
    TSQLTimeStamp stamp;
    stamp.Year = qFromLittleEndian<qint16>(bytes);
    stamp.Month = qFromLittleEndian<quint16>(bytes + 2);
    stamp.Day = qFromLittleEndian<quint16>(bytes + 4);
    stamp.Hour = qFromLittleEndian<quint16>(bytes + 6);
    stamp.Minute = qFromLittleEndian<quint16>(bytes + 8);
    stamp.Second = qFromLittleEndian<quint16>(bytes + 10);
    stamp.Fraction = qFromLittleEndian<quint32>(bytes + 12);
    return stamp;
}

void TSQLTimeStamp::ToBytes(char* bytes) const
{
    qToLittleEndian(Year, bytes);
    qToLittleEndian(Month, bytes + 2);
    qToLittleEndian(Day, bytes + 4);
    qToLittleEndian(Hour, bytes + 6);
    qToLittleEndian(Minute, bytes + 8);
    qToLittleEndian(Second, bytes + 10);
    qToLittleEndian(Fraction, bytes + 12);
}

bool DecodeDateTime(double value, QDate& date, QTime& time)
{
    // Rejects NaN, infinities and far values first, so the conversions to qint64 below cannot
    // overflow. The margin of one day lets through times on the first and last day, such as
    // 2958465.5.
    if (!std::isfinite(value) || value <= kFirstDay - 1.0 || value >= kLastDay + 1.0)
        return false;
    double day = std::trunc(value);
    qint64 milliseconds = qint64(std::llround(std::fabs(value - day) * double(kMillisecondsPerDay)));
    if (milliseconds >= kMillisecondsPerDay) {
        // Rounded up to the next midnight: one day further from day 0.
        milliseconds -= kMillisecondsPerDay;
        day += value < 0 ? -1.0 : 1.0;
    }
    // Checked again because rounding can leave the range: 2958465.999999999 becomes day 2958466
    // and is refused.
    if (day < kFirstDay || day > kLastDay)
        return false;
    date = kDateTimeZeroDay.addDays(qint64(day));
    time = QTime::fromMSecsSinceStartOfDay(int(milliseconds));
    return true;
}

double EncodeDate(const QDate& date)
{
    return double(kDateTimeZeroDay.daysTo(date));
}

double EncodeTime(const QTime& time)
{
    return double(time.msecsSinceStartOfDay()) / double(kMillisecondsPerDay);
}

double EncodeDateTime(const QDate& date, const QTime& time)
{
    const double day = EncodeDate(date);
    const double fraction = time.isValid() ? EncodeTime(time) : 0.0;
    // The time moves the value away from zero on both sides: 18:00 on day -2 gives -2.75, not
    // -1.25, which would decode as 06:00 on day -1.
    return day < 0 ? day - fraction : day + fraction;
}

bool IsValidTimeStamp(const TSQLTimeStamp& stamp)
{
    // The year is tested separately because QDate also accepts years below 1 and above 9999. A
    // default stamp, all zeros, is not valid, nor is second 60.
    return stamp.Year >= 1 && stamp.Year <= 9999 && QDate::isValid(stamp.Year, stamp.Month, stamp.Day) &&
           stamp.Hour < 24 && stamp.Minute < 60 && stamp.Second < 60 && stamp.Fraction < 1000;
}

bool TimeStampToDateTime(const TSQLTimeStamp& stamp, double& value)
{
    if (!IsValidTimeStamp(stamp))
        return false;
    value = EncodeDateTime(QDate(stamp.Year, stamp.Month, stamp.Day),
                           QTime(stamp.Hour, stamp.Minute, stamp.Second, int(stamp.Fraction)));
    return true;
}

bool DateTimeToTimeStamp(double value, TSQLTimeStamp& stamp)
{
    QDate date;
    QTime time;
    if (!DecodeDateTime(value, date, time))
        return false;
    // The narrowing casts lose nothing, since a decoded year lies between 1 and 9999.
    stamp.Year = qint16(date.year());
    stamp.Month = quint16(date.month());
    stamp.Day = quint16(date.day());
    stamp.Hour = quint16(time.hour());
    stamp.Minute = quint16(time.minute());
    stamp.Second = quint16(time.second());
    stamp.Fraction = quint32(time.msec());
    return true;
}

QDateTime DateTimeToQDateTime(double value)
{
    QDate date;
    QTime time;
    if (!DecodeDateTime(value, date, time))
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

double QDateTimeToDateTime(const QDateTime& value)
{
    return EncodeDateTime(value.date(), value.time());
}

QString DateTimeSqlText(double value)
{
    QDate date;
    QTime time;
    if (!DecodeDateTime(value, date, time))
        return QString();
    // Milliseconds are cut off, not rounded: 12:00:00.900 is written as 12:00:00.
    return date.toString(u"yyyy-MM-dd") + u' ' + time.toString(u"HH:mm:ss");
}

} // namespace kelvane
