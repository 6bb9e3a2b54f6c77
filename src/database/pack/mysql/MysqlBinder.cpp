/*
 * Turns the parameter values of one execution into the bind array that the MySQL client library
 * reads. Bind walks the markers in text order, finds the parameter for each and hands it to fill,
 * which picks a wire form, first from the declared data type and then from the value held, and
 * stores the converted value in the marker's slot. The binds hold raw pointers into those slots,
 * so both vectors must keep their size until the execution is over. A marker count that does not
 * match, a missing parameter or a value without a wire form raises before the binds reach the
 * library.
 */
#include "MysqlBinder.h"

#include "MysqlErrors.h"

#include <QDateTime>

#include <errmsg.h>

#include <cstdlib>

namespace kelvane::pack::mysql {

namespace {

// Day 0 for durations: 1899-12-31 01:00 lies 25 hours after it and is sent as TIME 25:00:00.
const QDate kDateTimeZeroDay(1899, 12, 30);
// The TIME range of the server, in milliseconds.
constexpr qint64 kTimeLimitMs = ((838LL * 60 + 59) * 60 + 59) * 1000 + 999;

// The ways a value can travel to the server. None means no form was found: after the data type it
// leads to a look at the value, after the value to an error.
enum class WireForm { Text, Binary, Integer, Unsigned, Real, Decimal, Boolean, Date, Time,
                      DateTime, Null, None };

WireForm FormOfType(TFieldType type)
{
    switch (ValueClassOf(type)) {
    case TValueClass::Text:
        return WireForm::Text;
    case TValueClass::Int32:
    case TValueClass::Int64:
        return WireForm::Integer;
    case TValueClass::Real:
        return WireForm::Real;
    case TValueClass::Decimal:
        return WireForm::Decimal;
    case TValueClass::Boolean:
        return WireForm::Boolean;
    case TValueClass::Date:
        return WireForm::Date;
    case TValueClass::Time:
        return WireForm::Time;
    case TValueClass::DateTime:
        return WireForm::DateTime;
    case TValueClass::Binary:
        return WireForm::Binary;
    case TValueClass::None:
        return WireForm::None;
    }
    return WireForm::None;
}

// Values of the types without a fixed form (ftUnknown, ftVariant) go by what they hold.
WireForm FormOfValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return WireForm::Text;
    case QMetaType::QByteArray:
        return WireForm::Binary;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        return WireForm::Integer;
    // These can exceed the signed 64-bit range and get a form of their own; a UInt fits in it and
    // stays Integer.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return WireForm::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return WireForm::Real;
    case QMetaType::Bool:
        return WireForm::Boolean;
    case QMetaType::QDate:
        return WireForm::Date;
    case QMetaType::QTime:
        return WireForm::Time;
    case QMetaType::QDateTime:
        return WireForm::DateTime;
    default:
        return WireForm::None;
    }
}

void SetDate(MYSQL_TIME& time, const QDate& date)
{
    time.year = unsigned(date.year());
    time.month = unsigned(date.month());
    time.day = unsigned(date.day());
}

void SetClock(MYSQL_TIME& time, const QTime& clock)
{
    time.hour = unsigned(clock.hour());
    time.minute = unsigned(clock.minute());
    time.second = unsigned(clock.second());
    // second_part counts microseconds while the clock gives milliseconds: 250 ms becomes 250000.
    time.second_part = (unsigned long)clock.msec() * 1000;
}

// Splits a signed millisecond count into a sign and a magnitude. Example: -90061500 ms gives neg
// 1, day 1, hour 1, minute 1, second 1 and second_part 500000, which is -25:01:01.5.
void SetDuration(MYSQL_TIME& time, qint64 ms)
{
    time.neg = ms < 0 ? 1 : 0;
    const qint64 magnitude = std::llabs(ms);
    time.second_part = (unsigned long)(magnitude % 1000) * 1000;
    const qint64 seconds = magnitude / 1000;
    time.second = unsigned(seconds % 60);
    time.minute = unsigned((seconds / 60) % 60);
    // The binary protocol sends the hours as one byte beside a day count.
    const qint64 hours = seconds / 3600;
    time.day = unsigned(hours / 24);
    time.hour = unsigned(hours % 24);
}

} // namespace

void MysqlParamBinder::Bind(MYSQL_STMT* statement, const QStringList& names,
                            const std::vector<int>& occurrences, const TParams& params)
{
    // The library reads one bind per marker it counted itself, so a different count here would
    // shift values to wrong markers or make it read past the end of the array.
    const unsigned long markers = mysql_stmt_param_count(statement);
    if (markers != occurrences.size())
        throw MysqlClientError(
            CR_PARAMS_NOT_BOUND,
            QStringLiteral("The statement has %1 parameter markers but %2 named parameters "
                           "were found in its text")
                .arg(markers)
                .arg(occurrences.size()));
    // Sized once before any bind points into the slots.
    m_slots.assign(occurrences.size(), Slot{});
    // Zeroed binds keep members that fill leaves alone, such as is_unsigned, from carrying over
    // from the previous execution.
    m_binds.assign(occurrences.size(), MYSQL_BIND{});
    for (size_t i = 0; i < occurrences.size(); ++i) {
        const QString& name = names.at(occurrences[i]);
        // The list normally holds the parameters in the order of the names: a look-up
        // by name for each of thousands of markers (a multi-row INSERT) would cost
        // quadratic time.
        const int position = occurrences[i];
        // Tries the index of the name first and searches by name only if another parameter stands
        // there. Markers with the same index take the same parameter, but each has its own slot.
        const TParam* param =
            position < params.Count()
                    && params.At(position).Name().compare(name, Qt::CaseInsensitive) == 0
                ? &params.At(position)
                : params.FindParam(name);
        if (!param)
            throw MysqlClientError(CR_PARAMS_NOT_BOUND,
                                   QStringLiteral("No value given for parameter \"%1\"").arg(name));
        fill(*param, m_slots[i], m_binds[i]);
    }
    // The library reads the buffers only at execution, so the slots have to outlive this call.
    if (!m_binds.empty() && mysql_stmt_bind_param(statement, m_binds.data()))
        throw MysqlStatementError(statement);
}

// Converts one value into its slot and points the bind at it. The bind refers to the slot's
// members, so the slot must not move afterwards.
void MysqlParamBinder::fill(const TParam& param, Slot& slot, MYSQL_BIND& bind)
{
    bind.is_null = &slot.isNull;
    bind.length = &slot.length;
    // NULL needs no buffer. Returning here lets a NULL through even if its data type has no wire
    // form.
    if (param.IsNull()) {
        bind.buffer_type = MYSQL_TYPE_NULL;
        slot.isNull = 1;
        return;
    }
    WireForm form = FormOfType(param.DataType());
    if (form == WireForm::None)
        form = FormOfValue(param.Value());
    // A declared signed type may still hold an unsigned value: 18446744073709551615 read as signed
    // would be -1. The 64 bits stay the same, and is_unsigned tells the server how to read them.
    if (form == WireForm::Integer && (param.Value().typeId() == QMetaType::ULongLong
                                      || param.Value().typeId() == QMetaType::ULong))
        form = WireForm::Unsigned;

    // The bytes move into the slot before their address is taken, so the pointer refers to the
    // copy that lives until the next Bind.
    auto setBytes = [&](enum_field_types type, QByteArray bytes) {
        slot.bytes = std::move(bytes);
        bind.buffer_type = type;
        bind.buffer = slot.bytes.data();
        bind.buffer_length = (unsigned long)slot.bytes.size();
        slot.length = (unsigned long)slot.bytes.size();
    };
    auto setTime = [&](enum_field_types type) {
        bind.buffer_type = type;
        bind.buffer = &slot.time;
        bind.buffer_length = sizeof slot.time;
    };

    switch (form) {
    case WireForm::Text:
        setBytes(MYSQL_TYPE_STRING, param.AsString().toUtf8());
        break;
    case WireForm::Binary:
        // BLOB markers carry the binary character set: the server never converts them.
        setBytes(MYSQL_TYPE_BLOB, param.AsBytes());
        break;
    case WireForm::Decimal:
        setBytes(MYSQL_TYPE_NEWDECIMAL, param.AsBCD().toLatin1());
        break;
    case WireForm::Integer:
        slot.integer = param.AsLargeInt();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        break;
    case WireForm::Unsigned:
        slot.integer = (long long)param.Value().toULongLong();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        bind.is_unsigned = 1;
        break;
    case WireForm::Real:
        slot.real = param.AsFloat();
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slot.real;
        break;
    case WireForm::Boolean:
        slot.tiny = param.AsBoolean() ? 1 : 0;
        bind.buffer_type = MYSQL_TYPE_TINY;
        bind.buffer = &slot.tiny;
        break;
    case WireForm::Date: {
        // Midnight in UTC exists on every day, whereas a daylight-saving change can skip a local
        // midnight. The test for 00:00 below relies on it.
        const QDateTime value = param.Value().typeId() == QMetaType::QDate
                                    ? QDateTime(param.Value().toDate(), QTime(0, 0), Qt::UTC)
                                    : param.AsDateTime();
        SetDate(slot.time, value.date());
        // An ftDate that keeps a time of day is sent with it.
        if (value.time() == QTime(0, 0)) {
            slot.time.time_type = MYSQL_TIMESTAMP_DATE;
            setTime(MYSQL_TYPE_DATE);
        } else {
            SetClock(slot.time, value.time());
            slot.time.time_type = MYSQL_TIMESTAMP_DATETIME;
            setTime(MYSQL_TYPE_DATETIME);
        }
        break;
    }
    case WireForm::Time: {
        slot.time.time_type = MYSQL_TIMESTAMP_TIME;
        if (param.Value().typeId() == QMetaType::QTime) {
            SetClock(slot.time, param.Value().toTime());
        } else {
            const QDateTime value = param.AsDateTime();
            // Both ends are rebuilt in UTC, so no daylight-saving shift adds or removes an hour.
            // 1899-12-29 23:00 gives -3600000 ms, sent as -01:00:00; a date in 2024 is far beyond
            // the limit and sends its clock time only.
            const qint64 ms = QDateTime(kDateTimeZeroDay, QTime(0, 0), Qt::UTC)
                                  .msecsTo(QDateTime(value.date(), value.time(), Qt::UTC));
            if (ms >= -kTimeLimitMs && ms <= kTimeLimitMs)
                SetDuration(slot.time, ms);
            else
                SetClock(slot.time, value.time());
        }
        setTime(MYSQL_TYPE_TIME);
        break;
    }
    case WireForm::DateTime: {
        const QDateTime value = param.AsDateTime();
        SetDate(slot.time, value.date());
        SetClock(slot.time, value.time());
        slot.time.time_type = MYSQL_TIMESTAMP_DATETIME;
        setTime(MYSQL_TYPE_DATETIME);
        break;
    }
    case WireForm::Null:
        bind.buffer_type = MYSQL_TYPE_NULL;
        slot.isNull = 1;
        break;
    case WireForm::None:
        // Reached when neither the data type nor the value held gave a form.
        throw MysqlClientError(CR_UNSUPPORTED_PARAM_TYPE,
                               QStringLiteral("Parameter \"%1\": a %2 value cannot be sent to "
                                              "MySQL")
                                   .arg(param.Name(), FieldTypeName(param.DataType())));
    }
}

} // namespace kelvane::pack::mysql
