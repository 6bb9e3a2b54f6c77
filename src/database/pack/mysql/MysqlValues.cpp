/*
 * Converts the cells of result rows into Qt values, text, bytes and numbers, as the kind of their
 * column demands. A cell that arrived as text goes through ParseMysqlText first, which fills the
 * integer, real or time member that the converters read; text, binary and decimal kinds keep using
 * the raw bytes. NullIfZeroDate belongs between parsing and converting, since the converters do
 * not check dates themselves. Parsing reports bad input by returning false, whereas the two
 * numeric converters throw.
 */
#include "MysqlValues.h"

#include "MysqlErrors.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvane::pack::mysql {

namespace {

constexpr int kOutOfRange = 1264; // ER_WARN_DATA_OUT_OF_RANGE
// Marks a column without a fixed number of fraction digits. It must equal kNotFixedDecimals in
// MysqlTypeMap.cpp, which stores it in MysqlColumn::Decimals.
constexpr unsigned int kAutoDecimals = 31;
// TIME values that are no time of day are counted from midnight of this day.
const QDate kDateTimeZeroDay(1899, 12, 30);

// Reads at least one and at most `maxDigits` decimal digits.
bool ReadNumber(const char*& pos, const char* end, int maxDigits, unsigned long& value)
{
    // The digit limit keeps the value small and leaves surplus digits unread: "12345" with a limit
    // of 4 yields 1234, and the "5" then fails the caller's test for a separator or the end.
    // Without a digit, `pos` stays where it was.
    const char* start = pos;
    value = 0;
    while (pos < end && *pos >= '0' && *pos <= '9' && pos - start < maxDigits) {
        value = value * 10 + unsigned(*pos - '0');
        ++pos;
    }
    return pos > start;
}

bool Expect(const char*& pos, const char* end, char c)
{
    if (pos >= end || *pos != c)
        return false;
    ++pos;
    return true;
}

// ".ffffff" -> microseconds (fewer digits are scaled, more are cut).
bool ReadFraction(const char*& pos, const char* end, unsigned long& micro)
{
    micro = 0;
    if (pos >= end || *pos != '.')
        return true;
    ++pos;
    int digits = 0;
    while (pos < end && *pos >= '0' && *pos <= '9') {
        // Digits after the sixth are passed over but not counted, so ".1234567" gives 123456.
        if (digits < 6) {
            micro = micro * 10 + unsigned(*pos - '0');
            ++digits;
        }
        ++pos;
    }
    // A point without digits is malformed, unlike a missing fraction, which counts as zero.
    if (digits == 0)
        return false;
    // ".5" has read 5 after one digit; five more factors of ten make it 500000.
    for (; digits < 6; ++digits)
        micro *= 10;
    return true;
}

// Checks the shape, not the calendar: "0000-00-00" and month 13 pass and are left to
// NullIfZeroDate. `time` is written after the whole date has been read, though `pos` may have
// moved on failure.
bool ParseDate(const char*& pos, const char* end, MYSQL_TIME& time)
{
    unsigned long year = 0, month = 0, day = 0;
    if (!ReadNumber(pos, end, 4, year) || !Expect(pos, end, '-')
        || !ReadNumber(pos, end, 2, month) || !Expect(pos, end, '-')
        || !ReadNumber(pos, end, 2, day))
        return false;
    time.year = unsigned(year);
    time.month = unsigned(month);
    time.day = unsigned(day);
    return true;
}

// The hour limit differs by caller: 2 digits for a DATETIME, 4 for a TIME, whose hours go up to
// 838. Hours above 23 stay in `hour` and are not carried into `day`. Minutes and seconds are not
// range-checked.
bool ParseClock(const char*& pos, const char* end, int maxHourDigits, MYSQL_TIME& time)
{
    unsigned long hour = 0, minute = 0, second = 0, micro = 0;
    if (!ReadNumber(pos, end, maxHourDigits, hour) || !Expect(pos, end, ':')
        || !ReadNumber(pos, end, 2, minute) || !Expect(pos, end, ':')
        || !ReadNumber(pos, end, 2, second) || !ReadFraction(pos, end, micro))
        return false;
    time.hour = unsigned(hour);
    time.minute = unsigned(minute);
    time.second = unsigned(second);
    time.second_part = micro;
    return true;
}

// The width is a minimum: 7 becomes "07" at width 2, and 838 hours still print in full.
QString Digits(unsigned long value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Pads to six digits before cutting, so 120000 microseconds with 3 decimals print ".120"; without
// the padding, 5000 would lose its leading zeros. Digits are cut, not rounded: 999999 with 2
// decimals gives ".99". Columns without fixed decimals print six digits, or none when the fraction
// is zero.
QString FractionText(const MysqlColumn& column, unsigned long micro)
{
    unsigned int decimals = column.Decimals;
    if (decimals == kAutoDecimals)
        decimals = micro != 0 ? 6 : 0;
    if (decimals == 0)
        return QString();
    return QLatin1Char('.') + Digits(micro, 6).left(int(decimals));
}

QString DateText(const MYSQL_TIME& t)
{
    return Digits(t.year, 4) + QLatin1Char('-') + Digits(t.month, 2) + QLatin1Char('-')
           + Digits(t.day, 2);
}

// The hour is a separate argument because a TIME adds its days to it, while a DATETIME passes its
// own hour.
QString ClockText(const MysqlColumn& column, unsigned long hour, const MYSQL_TIME& t)
{
    return Digits(hour, 2) + QLatin1Char(':') + Digits(t.minute, 2) + QLatin1Char(':')
           + Digits(t.second, 2) + FractionText(column, t.second_part);
}

QString ShortestText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The three texts are filled in by one arg call, so a "%2" inside a column name is not taken for a
// placeholder. `what` has to continue the sentence, as in "is not a number".
[[noreturn]] void RaiseNotConvertible(const MysqlColumn& column, const QString& what)
{
    throw MysqlClientError(kOutOfRange, QStringLiteral("The value of column \"%1\" (%2) %3")
                                            .arg(column.Info.Name, column.Info.NativeType,
                                                 what));
}

bool IsDateKind(MysqlValueKind kind)
{
    return kind == MysqlValueKind::Date || kind == MysqlValueKind::DateTime;
}

} // namespace

// The first byte is the most significant: 0x01 0x01 gives 257. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended over the bits already collected. Beyond eight bytes
// the leading ones are shifted out, which is why ParseMysqlText checks the length.
quint64 MysqlBitValue(const char* data, unsigned long length)
{
    quint64 value = 0;
    for (unsigned long i = 0; i < length; ++i)
        value = (value << 8) | quint64(static_cast<unsigned char>(data[i]));
    return value;
}

double FloatToDouble(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = double(value);
    std::from_chars(text, written.ptr, result);
    return result;
}

qint64 MysqlTimeMilliseconds(const MYSQL_TIME& time)
{
    // Days are folded into hours, so one day and 2 hours count as 26 hours, the same as hour 26
    // without a day. The sign is applied at the end, which makes the cut of microseconds go toward
    // zero for negative times as well.
    const qint64 hours = qint64(time.day) * 24 + qint64(time.hour);
    const qint64 ms = ((hours * 60 + time.minute) * 60 + time.second) * 1000
                      + qint64(time.second_part / 1000);
    return time.neg ? -ms : ms;
}

// False means the bytes are not wholly a value of the column's kind; the cell may have been
// changed by then. cell.Null is not consulted, and an empty cell fails as a number, date or time.
bool ParseMysqlText(const MysqlColumn& column, MysqlCell& cell)
{
    const char* pos = cell.Data;
    const char* end = cell.Data + cell.Length;
    switch (column.Kind) {
    case MysqlValueKind::Signed:
    case MysqlValueKind::Boolean: {
        long long value = 0;
        const auto parsed = std::from_chars(pos, end, value);
        cell.Int = value;
        // The error code catches overflow and missing digits, the end pointer catches trailing
        // characters as in "12abc".
        return parsed.ec == std::errc() && parsed.ptr == end;
    }
    case MysqlValueKind::Unsigned: {
        unsigned long long value = 0;
        const auto parsed = std::from_chars(pos, end, value);
        cell.UInt = value;
        return parsed.ec == std::errc() && parsed.ptr == end;
    }
    case MysqlValueKind::Bit:
        cell.UInt = MysqlBitValue(cell.Data, cell.Length);
        return cell.Length <= 8;
    case MysqlValueKind::Float:
    case MysqlValueKind::Double: {
        double value = 0;
        const auto parsed = std::from_chars(pos, end, value);
        cell.Real = value;
        return parsed.ec == std::errc() && parsed.ptr == end;
    }
    case MysqlValueKind::Date:
        cell.Time = MYSQL_TIME{};
        cell.Time.time_type = MYSQL_TIMESTAMP_DATE;
        return ParseDate(pos, end, cell.Time) && pos == end;
    case MysqlValueKind::DateTime:
        // The reset matters for a date without a clock: ParseDate sets year, month and day only,
        // and the time of an earlier value would otherwise remain.
        cell.Time = MYSQL_TIME{};
        cell.Time.time_type = MYSQL_TIMESTAMP_DATETIME;
        if (!ParseDate(pos, end, cell.Time))
            return false;
        if (pos == end)
            return true;
        return Expect(pos, end, ' ') && ParseClock(pos, end, 2, cell.Time) && pos == end;
    case MysqlValueKind::Time:
        cell.Time = MYSQL_TIME{};
        cell.Time.time_type = MYSQL_TIMESTAMP_TIME;
        // The sign goes into `neg`, so "-01:30:00" keeps hour 1 and minute 30 as positive parts.
        if (pos < end && *pos == '-') {
            cell.Time.neg = 1;
            ++pos;
        }
        return ParseClock(pos, end, 4, cell.Time) && pos == end;
    case MysqlValueKind::Null:
    case MysqlValueKind::Text:
    case MysqlValueKind::Binary:
    case MysqlValueKind::Decimal:
        return true;
    }
    return true;
}

// True is returned when this call turned the cell into NULL, not when it was NULL already. Besides
// the zero date it catches partial and impossible ones such as 2024-00-15 or 2023-02-30. TIME
// cells are skipped because their date parts form no calendar date.
bool NullIfZeroDate(const MysqlColumn& column, MysqlCell& cell)
{
    if (cell.Null || !IsDateKind(column.Kind))
        return false;
    // QDate has no year 0, so "0000-01-01" is no calendar day either.
    if (QDate::isValid(int(cell.Time.year), int(cell.Time.month), int(cell.Time.day)))
        return false;
    cell.Null = true;
    return true;
}

QVariant MysqlCellValue(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return QVariant();
    const MYSQL_TIME& t = cell.Time;
    switch (column.Kind) {
    case MysqlValueKind::Null:
        return QVariant();
    case MysqlValueKind::Text:
        return QString::fromUtf8(cell.Data, qsizetype(cell.Length));
    case MysqlValueKind::Binary:
        return QByteArray(cell.Data, qsizetype(cell.Length));
    case MysqlValueKind::Signed:
        return qlonglong(cell.Int);
    case MysqlValueKind::Unsigned:
    case MysqlValueKind::Bit:
        // The choice is made for each value, so one BIGINT UNSIGNED column can deliver signed and
        // unsigned variants in different rows.
        if (cell.UInt > quint64(std::numeric_limits<qint64>::max()))
            return qulonglong(cell.UInt);
        return qlonglong(cell.UInt);
    case MysqlValueKind::Boolean:
        return cell.Int != 0;
    case MysqlValueKind::Decimal:
        return QString::fromLatin1(cell.Data, qsizetype(cell.Length));
    case MysqlValueKind::Float:
    case MysqlValueKind::Double:
        return cell.Real;
    case MysqlValueKind::Date:
        return QDate(int(t.year), int(t.month), int(t.day));
    case MysqlValueKind::DateTime:
        // QTime holds milliseconds, so 123456 microseconds become 123; MysqlCellText can still
        // print all six digits. With UTC the stored clock reading is kept and no daylight-saving
        // gap can invalidate it.
        return QDateTime(QDate(int(t.year), int(t.month), int(t.day)),
                         QTime(int(t.hour), int(t.minute), int(t.second),
                               int(t.second_part / 1000)),
                         Qt::UTC);
    case MysqlValueKind::Time: {
        const qint64 ms = MysqlTimeMilliseconds(t);
        // 25:00:00 is outside the day and becomes 1899-12-31 01:00; -01:00:00 becomes 1899-12-29
        // 23:00.
        if (ms >= 0 && ms < 24LL * 3600 * 1000)
            return QTime::fromMSecsSinceStartOfDay(int(ms));
        return QDateTime(kDateTimeZeroDay, QTime(0, 0), Qt::UTC).addMSecs(ms);
    }
    }
    return QVariant();
}

QString MysqlCellText(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return QString();
    const MYSQL_TIME& t = cell.Time;
    switch (column.Kind) {
    case MysqlValueKind::Null:
        return QString();
    case MysqlValueKind::Text:
    case MysqlValueKind::Binary:
        return QString::fromUtf8(cell.Data, qsizetype(cell.Length));
    case MysqlValueKind::Decimal:
        return QString::fromLatin1(cell.Data, qsizetype(cell.Length));
    case MysqlValueKind::Signed:
        return QString::number(cell.Int);
    case MysqlValueKind::Unsigned:
    case MysqlValueKind::Bit:
        return QString::number(cell.UInt);
    case MysqlValueKind::Boolean:
        return cell.Int != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case MysqlValueKind::Float:
    case MysqlValueKind::Double:
        return ShortestText(cell.Real);
    case MysqlValueKind::Date:
        return DateText(t);
    case MysqlValueKind::DateTime:
        return DateText(t) + QLatin1Char(' ') + ClockText(column, t.hour, t);
    case MysqlValueKind::Time:
        // Built from the parts and not from milliseconds, so microseconds survive. One day and 2
        // hours print as hour 26.
        return (t.neg ? QStringLiteral("-") : QString())
               + ClockText(column, t.day * 24 + t.hour, t);
    }
    return QString();
}

// Text, binary and decimal cells hand out their bytes directly; a detour through QString would
// replace sequences that are not valid UTF-8. Other kinds give their printed form.
QByteArray MysqlCellBytes(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return QByteArray();
    switch (column.Kind) {
    case MysqlValueKind::Text:
    case MysqlValueKind::Binary:
    case MysqlValueKind::Decimal:
        return QByteArray(cell.Data, qsizetype(cell.Length));
    default:
        return MysqlCellText(column, cell).toUtf8();
    }
}

// NULL reads as 0, so a caller that must tell them apart has to look at cell.Null. Values that do
// not fit raise an error instead of wrapping.
qint64 MysqlCellLargeInt(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return 0;
    switch (column.Kind) {
    case MysqlValueKind::Signed:
    case MysqlValueKind::Boolean:
        return cell.Int;
    case MysqlValueKind::Unsigned:
    case MysqlValueKind::Bit:
        if (cell.UInt > quint64(std::numeric_limits<qint64>::max()))
            RaiseNotConvertible(column, QStringLiteral("%1 does not fit a 64-bit signed integer")
                                            .arg(cell.UInt));
        return qint64(cell.UInt);
    case MysqlValueKind::Float:
    case MysqlValueKind::Double:
        // The limit lies a little below 2^63 (about 9.223e18), so rounding cannot leave the
        // integer range. NaN needs the separate test because it compares false with any limit.
        if (!std::isfinite(cell.Real) || std::fabs(cell.Real) >= 9.2e18)
            RaiseNotConvertible(column, QStringLiteral("%1 is out of the integer range")
                                            .arg(ShortestText(cell.Real)));
        return qRound64(cell.Real);
    case MysqlValueKind::Text:
    case MysqlValueKind::Decimal: {
        const QString text = MysqlCellText(column, cell).trimmed();
        bool ok = false;
        // The exact integer reading comes first since a double would lose digits: 9007199254740993
        // would turn into 9007199254740992. Text such as "12.50" fails here and is rounded to 13
        // through the double below.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value) && std::fabs(value) < 9.2e18)
            return qRound64(value);
        RaiseNotConvertible(column, QStringLiteral("\"%1\" is not an integer").arg(text));
    }
    default:
        RaiseNotConvertible(column, QStringLiteral("is not an integer"));
    }
}

double MysqlCellFloat(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return 0.0;
    switch (column.Kind) {
    case MysqlValueKind::Float:
    case MysqlValueKind::Double:
        return cell.Real;
    case MysqlValueKind::Signed:
    case MysqlValueKind::Boolean:
        return double(cell.Int);
    case MysqlValueKind::Unsigned:
    case MysqlValueKind::Bit:
        // Integers above 2^53 are rounded to the nearest double here, without an error.
        return double(cell.UInt);
    case MysqlValueKind::Text:
    case MysqlValueKind::Decimal: {
        bool ok = false;
        const double value = MysqlCellText(column, cell).trimmed().toDouble(&ok);
        // Empty text ends here too: unlike NULL it does not count as 0.
        if (!ok)
            RaiseNotConvertible(column, QStringLiteral("is not a number"));
        return value;
    }
    default:
        RaiseNotConvertible(column, QStringLiteral("is not a number"));
    }
}

// Answers the size of the value in the layer's form, not on the wire, and 0 for NULL.
qint64 MysqlCellDataSize(const MysqlColumn& column, const MysqlCell& cell)
{
    if (cell.Null)
        return 0;
    switch (column.Kind) {
    case MysqlValueKind::Null:
        return 0;
    case MysqlValueKind::Text: {
        // UTF-16 code units: every UTF-8 sequence is one, four-byte sequences two.
        qint64 units = 0;
        for (unsigned long i = 0; i < cell.Length; ++i) {
            const auto byte = static_cast<unsigned char>(cell.Data[i]);
            // Continuation bytes (binary 10xxxxxx) are skipped, so each sequence counts once by
            // its lead byte. A lead byte from 0xF0 starts a character that needs a surrogate pair.
            // Sequences of 1, 2 and 4 bytes make 1 + 1 + 2 = 4 units, hence 8 bytes.
            if ((byte & 0xC0) != 0x80)
                units += byte >= 0xF0 ? 2 : 1;
        }
        return units * 2;
    }
    case MysqlValueKind::Binary:
        return qint64(cell.Length);
    case MysqlValueKind::Decimal:
        return 34; // the BCD record of the layer
    case MysqlValueKind::Boolean:
        return 2;
    case MysqlValueKind::Date:
    case MysqlValueKind::Time:
        return 4;
    case MysqlValueKind::Float:
    case MysqlValueKind::Double:
    case MysqlValueKind::DateTime:
    case MysqlValueKind::Bit:
        return 8;
    case MysqlValueKind::Signed:
    case MysqlValueKind::Unsigned:
        // The reported field type decides, not the server's: a TINYINT counts 2 bytes as
        // ftSmallint and an INT UNSIGNED 8 as ftLargeint.
        switch (column.Info.DataType) {
        case TFieldType::ftSmallint:
            return 2;
        case TFieldType::ftInteger:
            return 4;
        default:
            return 8;
        }
    }
    return 0;
}

} // namespace kelvane::pack::mysql
