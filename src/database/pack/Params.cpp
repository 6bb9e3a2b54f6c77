/*
 * Converts statement parameters between typed values and finds the ":name" placeholders that name
 * them. The typed setters of TParam store a QVariant together with its field type, and the typed
 * reads pass that type through ValueClassOf to choose a conversion, so type and stored value must
 * change together. ParseSQLParams scans an SQL text once, skipping quoted text and comments, and
 * yields the names and, given a marker, the rewritten text. TParams::ParseSQL turns those names
 * into a list and carries over parameters it already held. Values that cannot be converted raise
 * EKelvaneError, and NULL reads as an empty or zero result.
 */
#include "Params.h"

#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace kelvane::pack {

namespace {

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1". Large and small
// values come with an exponent, such as "1e+20", which AsBCD passes through NormalizeDecimalText.
QString ShortestText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

[[noreturn]] void RaiseParamError(const QString& name, const QString& problem)
{
    throw EKelvaneError(QStringLiteral("Parameter \"%1\": %2").arg(name, problem));
}

// An integer value set by SetAsLargeUInt above the signed 64-bit range.
bool IsUnsignedBeyondInt64(const QVariant& value)
{
    // The type id has to be tested first: a negative qint64 read with toULongLong() wraps to a
    // huge number and would pass the range test.
    return value.typeId() == QMetaType::ULongLong
        && value.toULongLong() > quint64(std::numeric_limits<qint64>::max());
}

QString IntegerText(const QVariant& value)
{
    return IsUnsignedBeyondInt64(value) ? QString::number(value.toULongLong())
                                        : QString::number(value.toLongLong());
}

// Day of date-time 0; time-only values are placed on it. Constructed values use UTC so
// that no local daylight-saving gap can shift or invalidate them: they are naive values.
// Constant-initialised (Julian day 2415019 is 1899-12-30): parameters set while other
// files' statics are initialised must not see a date not yet constructed.
constexpr QDate kZeroDay = QDate::fromJulianDay(2415019);

} // namespace

// Every read of TParam branches on this class, so a field type added here changes all conversions
// at once. A type that ends in the default is None, which the numeric and date reads refuse once
// the parameter is not NULL.
TValueClass ValueClassOf(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob:
        return TValueClass::Text;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return TValueClass::Int32;
    // ftLongWord is grouped with the 64-bit types because the upper half of an unsigned 32-bit
    // range does not fit a signed int.
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
        return TValueClass::Int64;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftExtended:
        return TValueClass::Real;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
        return TValueClass::Decimal;
    case TFieldType::ftBoolean:
        return TValueClass::Boolean;
    case TFieldType::ftDate:
        return TValueClass::Date;
    case TFieldType::ftTime:
        return TValueClass::Time;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftOraTimeStamp:
        return TValueClass::DateTime;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
        return TValueClass::Binary;
    default:
        return TValueClass::None;
    }
}

QString TimeDurationText(const QDateTime& value)
{
    if (!value.isValid() || value.date() == kZeroDay)
        return QString();
    // Both ends are rebuilt as UTC from their date and time parts, so the difference counts plain
    // clock time whatever time spec the value carries. 1899-12-31 01:00 is 25 hours on and gives
    // "25:00:00.000"; 1899-11-25 01:00:01 gives "-838:59:59.000".
    const qint64 ms = QDateTime(kZeroDay, QTime(0, 0), Qt::UTC)
                          .msecsTo(QDateTime(value.date(), value.time(), Qt::UTC));
    // The sign is taken off before the division, since / and % on a negative number would put a
    // minus into each part.
    const qint64 magnitude = ms < 0 ? -ms : ms;
    // Only minutes and seconds are reduced modulo 60. The hours are the undivided rest, and %02lld
    // is a minimum width, so three digits are printed in full.
    return QString::asprintf("%s%02lld:%02lld:%02lld.%03lld", ms < 0 ? "-" : "", magnitude / 3600000,
                             magnitude / 60000 % 60, magnitude / 1000 % 60, magnitude % 1000);
}

// ---------------------------------------------------------------- TParam

void TParam::SetDataType(TFieldType type)
{
    // The old value is dropped because its QVariant was stored for the previous type and the reads
    // would interpret it by the new one.
    m_dataType = type;
    m_value = QVariant();
    m_null = true;
}

void TParam::SetLobType(TFieldType type)
{
    // The LOB type is kept apart from the data type: neither the setters nor SetDataType change
    // it, so it stays until it is set again. The check comes before the assignment, so a refused
    // type leaves the old one in place.
    if (type != TFieldType::ftUnknown && type != TFieldType::ftOraBlob
        && type != TFieldType::ftOraClob)
        RaiseParamError(m_name, QStringLiteral("%1 is no large-object type")
                                    .arg(FieldTypeName(type)));
    m_lobType = type;
}

void TParam::Clear()
{
    m_value = QVariant();
    m_null = true;
}

// The single place where type, value and null flag are set together. Even a null QString or an
// empty QByteArray makes the parameter non-NULL; NULL comes only from Clear or SetDataType. Name,
// direction, size and LOB type are untouched.
void TParam::setValue(TFieldType type, QVariant value)
{
    m_dataType = type;
    m_value = std::move(value);
    m_null = false;
}

void TParam::SetAsString(const QString& value) { setValue(TFieldType::ftString, value); }
void TParam::SetAsWideString(const QString& value) { setValue(TFieldType::ftWideString, value); }
void TParam::SetAsInteger(int value) { setValue(TFieldType::ftInteger, value); }
void TParam::SetAsLargeInt(qint64 value) { setValue(TFieldType::ftLargeint, value); }
// The variant keeps its unsigned type id, by which IsUnsignedBeyondInt64 tells 2^64 - 1 from -1.
// Values up to 2^63 - 1 read like ordinary signed ones.
void TParam::SetAsLargeUInt(quint64 value) { setValue(TFieldType::ftLargeint, QVariant::fromValue(value)); }
void TParam::SetAsFloat(double value) { setValue(TFieldType::ftFloat, value); }

void TParam::SetAsBCD(const QString& text)
{
    // The text is normalised before anything is stored, so a refused text leaves the parameter as
    // it was, and AsBCD can later return the stored text without checking it.
    const QString decimal = NormalizeDecimalText(text);
    if (decimal.isNull())
        RaiseParamError(m_name, QStringLiteral("\"%1\" is not a decimal number").arg(text));
    setValue(TFieldType::ftBCD, decimal);
}

void TParam::SetAsFMTBCD(const QString& text)
{
    SetAsBCD(text);
    // Reached only when SetAsBCD accepted the text. Both types are of the Decimal class, so the
    // stored text serves either.
    m_dataType = TFieldType::ftFMTBcd;
}

void TParam::SetAsDateTime(const QDateTime& value)
{
    if (!value.isValid())
        RaiseParamError(m_name, QStringLiteral("invalid date-time value"));
    setValue(TFieldType::ftDateTime, value);
}

void TParam::SetAsDate(const QDate& value)
{
    if (!value.isValid())
        RaiseParamError(m_name, QStringLiteral("invalid date value"));
    setValue(TFieldType::ftDate, QDateTime(value, QTime(0, 0), Qt::UTC));
}

void TParam::SetAsDate(const QDateTime& value)
{
    if (!value.isValid())
        RaiseParamError(m_name, QStringLiteral("invalid date value"));
    // Unlike the QDate overload, this one stores the value as given, with its time of day and time
    // spec.
    setValue(TFieldType::ftDate, value);
}

void TParam::SetAsTime(const QTime& value)
{
    if (!value.isValid())
        RaiseParamError(m_name, QStringLiteral("invalid time value"));
    // Placing the time on the zero day marks it as a plain time of day: TimeDurationText then
    // returns empty text.
    setValue(TFieldType::ftTime, QDateTime(kZeroDay, value, Qt::UTC));
}

void TParam::SetAsTime(const QDateTime& value)
{
    if (!value.isValid())
        RaiseParamError(m_name, QStringLiteral("invalid time value"));
    // The date part is significant here: 1899-12-31 01:00 stands for 25 hours, and
    // TimeDurationText measures it from the zero day.
    setValue(TFieldType::ftTime, value);
}

void TParam::SetAsBoolean(bool value) { setValue(TFieldType::ftBoolean, value); }
void TParam::SetAsBytes(const QByteArray& value) { setValue(TFieldType::ftBytes, value); }
void TParam::SetAsMemo(const QString& value) { setValue(TFieldType::ftMemo, value); }
void TParam::SetAsWideMemo(const QString& value) { setValue(TFieldType::ftWideMemo, value); }
void TParam::SetAsBlob(const QByteArray& value) { setValue(TFieldType::ftBlob, value); }

QString TParam::AsString() const
{
    if (m_null)
        return QString();
    switch (ValueClassOf(m_dataType)) {
    case TValueClass::Text:
    case TValueClass::Decimal:
        return m_value.toString();
    case TValueClass::Int32:
    case TValueClass::Int64:
        // Goes through IntegerText because toLongLong() would turn an unsigned value above 2^63 -
        // 1 into a negative number.
        return IntegerText(m_value);
    case TValueClass::Real:
        return ShortestText(m_value.toDouble());
    case TValueClass::Boolean:
        return m_value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TValueClass::Date:
    case TValueClass::Time:
    case TValueClass::DateTime: {
        const QDateTime value = m_value.toDateTime();
        // Milliseconds are written only when they are not zero, so whole seconds give "12:30:00"
        // and 12:30:00.5 gives "12:30:00.500".
        const bool millis = value.time().msec() != 0;
        // ftTime gives the clock part without its day; TimeDurationText is the function that
        // expresses a value lying on another day. An ftDate value takes the other form and shows
        // its time as well, "00:00:00" when set from a QDate.
        if (m_dataType == TFieldType::ftTime)
            return value.time().toString(millis ? u"hh:mm:ss.zzz" : u"hh:mm:ss");
        return value.toString(millis ? u"yyyy-MM-dd hh:mm:ss.zzz" : u"yyyy-MM-dd hh:mm:ss");
    }
    case TValueClass::Binary:
        // Bytes that are not valid UTF-8 become replacement characters, so this text cannot always
        // be turned back into the same bytes; AsBytes returns them unchanged.
        return QString::fromUtf8(m_value.toByteArray());
    case TValueClass::None:
        break;
    }
    return m_value.toString();
}

qint64 TParam::AsLargeInt() const
{
    if (m_null)
        return 0;
    switch (ValueClassOf(m_dataType)) {
    case TValueClass::Int32:
    case TValueClass::Int64:
        if (IsUnsignedBeyondInt64(m_value))
            RaiseParamError(m_name, QStringLiteral("%1 is out of the signed 64-bit range")
                                        .arg(IntegerText(m_value)));
        return m_value.toLongLong();
    case TValueClass::Boolean:
        return m_value.toBool() ? 1 : 0;
    case TValueClass::Real: {
        const double value = m_value.toDouble();
        // The limit lies a little below 2^63 (about 9.223e18), so the rounding that follows cannot
        // overflow. Infinities and NaN are refused too, as they have no integer form.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
            RaiseParamError(m_name, QStringLiteral("%1 is out of the integer range")
                                        .arg(ShortestText(value)));
        // Rounds to the nearest whole number instead of cutting off: 2.4 gives 2 and 2.5 gives 3.
        return qRound64(value);
    }
    case TValueClass::Text:
    case TValueClass::Decimal: {
        const QString text = m_value.toString().trimmed();
        bool ok = false;
        // Whole numbers are parsed as integers first to keep all 64 bits: "9007199254740993" read
        // as a double would come out as 9007199254740992. Only texts such as "2.5" or "1e3" go on
        // to the double path, giving 3 and 1000.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value) && std::fabs(value) < 9.2e18)
            return qRound64(value);
        RaiseParamError(m_name, QStringLiteral("\"%1\" is not an integer").arg(text));
    }
    default:
        RaiseParamError(m_name, QStringLiteral("a %1 value is not an integer")
                                    .arg(FieldTypeName(m_dataType)));
    }
}

int TParam::AsInteger() const
{
    const qint64 value = AsLargeInt();
    // The conversion and its errors come from AsLargeInt; the range is checked on the 64-bit
    // result, since the cast to int would silently change a larger value.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        RaiseParamError(m_name, QStringLiteral("%1 is out of the 32-bit integer range")
                                    .arg(value));
    return int(value);
}

double TParam::AsFloat() const
{
    if (m_null)
        return 0.0;
    switch (ValueClassOf(m_dataType)) {
    case TValueClass::Int32:
    case TValueClass::Int64:
        // The unsigned branch keeps 2^64 - 1 near 1.8e19 instead of -1. Integers beyond 2^53 may
        // be rounded to the nearest double.
        return IsUnsignedBeyondInt64(m_value) ? double(m_value.toULongLong()) : double(m_value.toLongLong());
    case TValueClass::Real:
        return m_value.toDouble();
    case TValueClass::Boolean:
        return m_value.toBool() ? 1.0 : 0.0;
    case TValueClass::Text:
    case TValueClass::Decimal: {
        const QString text = m_value.toString().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            RaiseParamError(m_name, QStringLiteral("\"%1\" is not a number").arg(text));
        return value;
    }
    default:
        RaiseParamError(m_name, QStringLiteral("a %1 value is not a number")
                                    .arg(FieldTypeName(m_dataType)));
    }
}

QString TParam::AsBCD() const
{
    if (m_null)
        return QString();
    switch (ValueClassOf(m_dataType)) {
    case TValueClass::Decimal:
        return m_value.toString();
    case TValueClass::Int32:
    case TValueClass::Int64:
        return IntegerText(m_value);
    case TValueClass::Real: {
        const double value = m_value.toDouble();
        // "inf" and "nan" have no decimal form: NormalizeDecimalText would answer with a null
        // string, which a caller could take for NULL.
        if (!std::isfinite(value))
            RaiseParamError(m_name, QStringLiteral("%1 is not a decimal number")
                                        .arg(ShortestText(value)));
        // Normalising brings the exponent into the same form as stored decimals: 1e20 goes from
        // "1e+20" to "1E20", and 1e-7 from "1e-07" to "1E-7".
        return NormalizeDecimalText(ShortestText(value));
    }
    case TValueClass::Boolean:
        return m_value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TValueClass::Text: {
        // SetAsString accepts text unchecked, so the check happens on reading, and the result is
        // the normalised form, not the stored text.
        const QString decimal = NormalizeDecimalText(m_value.toString());
        if (decimal.isNull())
            RaiseParamError(m_name, QStringLiteral("\"%1\" is not a decimal number")
                                        .arg(m_value.toString()));
        return decimal;
    }
    default:
        RaiseParamError(m_name, QStringLiteral("a %1 value is not a decimal number")
                                    .arg(FieldTypeName(m_dataType)));
    }
}

bool TParam::AsBoolean() const
{
    if (m_null)
        return false;
    switch (ValueClassOf(m_dataType)) {
    case TValueClass::Boolean:
        return m_value.toBool();
    case TValueClass::Text: {
        const QString text = m_value.toString().trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        // Other texts count as numbers: "0" and "0.0" are false, "2" is true, while "yes" or empty
        // text raises the error of AsFloat.
        return AsFloat() != 0.0;
    }
    default:
        return AsFloat() != 0.0;
    }
}

QDateTime TParam::AsDateTime() const
{
    if (m_null)
        return QDateTime();
    const TValueClass valueClass = ValueClassOf(m_dataType);
    if (valueClass == TValueClass::Date || valueClass == TValueClass::Time || valueClass == TValueClass::DateTime)
        return m_value.toDateTime();
    if (valueClass == TValueClass::Text) {
        // "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss[.zzz]" or with "T"; read part by part so
        // that no local daylight-saving rule touches the naive value.
        const QString text = m_value.toString().trimmed();
        // The first blank or "T" separates date from time. The trimming above matters here,
        // because a leading blank would leave an empty date part and a trailing one an empty time
        // part.
        const qsizetype split = text.indexOf(QRegularExpression(QStringLiteral("[ T]")));
        const QDate date = QDate::fromString(split < 0 ? text : text.left(split), Qt::ISODate);
        // A text without a time part means midnight; one with a separator must have a readable
        // time after it.
        const QTime time = split < 0 ? QTime(0, 0)
                                     : QTime::fromString(text.mid(split + 1), Qt::ISODateWithMs);
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
        RaiseParamError(m_name, QStringLiteral("\"%1\" is not a date-time").arg(text));
    }
    RaiseParamError(m_name, QStringLiteral("a %1 value is not a date-time")
                                .arg(FieldTypeName(m_dataType)));
}

QByteArray TParam::AsBytes() const
{
    if (m_null)
        return QByteArray();
    if (ValueClassOf(m_dataType) == TValueClass::Binary)
        return m_value.toByteArray();
    // Other classes give the UTF-8 bytes of their text form, so the integer 42 becomes the two
    // characters "42", not a binary int.
    return AsString().toUtf8();
}

// ---------------------------------------------------------------- helpers

bool IsLobFieldType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

namespace {

// True when `text` is already in the canonical form NormalizeDecimalText gives: an
// optional "-" before a number that is not zero, digits without a leading zero (or the
// single digit 0), an optional point followed by at least one digit, no exponent, no
// blanks. Decimals bound from records take this form, so they skip the pattern.
bool IsCanonicalDecimalText(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const bool negative = n > 0 && text[0] == u'-';
    if (negative)
        ++i;
    const qsizetype wholeStart = i;
    bool nonZero = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        nonZero = nonZero || text[i] != u'0';
        ++i;
    }
    const qsizetype wholeDigits = i - wholeStart;
    // Accepts "0" and "0.5" but sends "007" and ".5" to the pattern, which strips or adds the
    // zero.
    if (wholeDigits == 0 || (wholeDigits > 1 && text[wholeStart] == u'0'))
        return false;
    if (i < n) {
        if (text[i] != u'.')
            return false;
        const qsizetype fractionStart = ++i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            nonZero = nonZero || text[i] != u'0';
            ++i;
        }
        // Refuses a point without digits ("1.") and anything left after the fraction, such as an
        // exponent.
        if (i != n || i == fractionStart)
            return false;
    }
    // "-0.00" is not canonical; the slow path drops its sign.
    return !negative || nonZero;
}

} // namespace

QString NormalizeDecimalText(const QString& text)
{
    if (IsCanonicalDecimalText(text))
        return text;
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?)([0-9]+))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    // A null string is the failure signal the callers test with isNull(); a successful result
    // holds at least one digit, so the two cannot be confused.
    if (!match.hasMatch())
        return QString();
    QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    // The pattern allows both digit groups to be empty, so "", "-", "." and "e5" match it and must
    // be turned away here.
    if (whole.isEmpty() && fraction.isEmpty())
        return QString();
    qsizetype firstDigit = 0;
    // Stopping before the last digit keeps one zero: "000" becomes "0" and "007" becomes "7". For
    // an empty whole part the bound is -1 and the loop does not run.
    while (firstDigit < whole.size() - 1 && whole.at(firstDigit) == u'0')
        ++firstDigit;
    whole = whole.isEmpty() ? QStringLiteral("0") : whole.mid(firstDigit);

    QString result = whole;
    // Trailing zeros of the fraction are kept, so "1.50" does not lose its scale; a bare point, as
    // in "5.", disappears.
    if (!fraction.isEmpty())
        result += u'.' + fraction;
    // The exponent is kept as text and not applied, so its size cannot overflow. Leading zeros and
    // "+" go, and a zero exponent is dropped: "-01.50e+03" becomes "-1.50E3" and "1e-00" becomes
    // "1".
    if (match.capturedLength(5) > 0) {
        QString exponent = match.captured(5);
        qsizetype e = 0;
        while (e < exponent.size() - 1 && exponent.at(e) == u'0')
            ++e;
        exponent = exponent.mid(e);
        if (exponent != u"0")
            result += (match.captured(4) == u"-" ? QStringLiteral("E-") : QStringLiteral("E")) + exponent;
    }
    static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
    // Only the digits of the number itself decide whether it is zero, not the exponent: "-0e5"
    // gives "0E5".
    const bool zero = !(whole + fraction).contains(nonZeroDigit);
    if (match.captured(1) == u"-" && !zero)
        result.prepend(u'-');
    return result;
}

// ---------------------------------------------------------------- parser

namespace {

bool IsNameChar(QChar c, const TSQLParseOptions& options)
{
    if (c.isLetter() || c.isDigit() || c == u'_' || c == u'$')
        return true;
    // MySQL has no "#" in plain names: there it starts a comment.
    return c == u'#' && !options.HashComments;
}

// Position after the quoted text that starts at `start` with `quote`; the text's end
// when the quote is never closed. A doubled quote inside reads as a close followed by
// a reopen, which comes to the same position.
qsizetype SkipQuoted(const QString& sql, qsizetype start, QChar quote, bool backslashes)
{
    const qsizetype n = sql.size();
    qsizetype i = start + 1;
    while (i < n) {
        const QChar c = sql.at(i);
        // The backslash and the character after it are passed together, so \' does not close the
        // text. With a backslash as the last character i ends at n + 1, which is why the function
        // returns n after the loop.
        if (backslashes && c == u'\\') {
            i += 2;
            continue;
        }
        ++i;
        if (c == quote)
            return i;
    }
    return n;
}

qsizetype SkipLine(const QString& sql, qsizetype start)
{
    const qsizetype n = sql.size();
    qsizetype i = start;
    // Stops on the line break, not behind it; ParseSQLParams then passes it as an ordinary
    // character.
    while (i < n && sql.at(i) != u'\n' && sql.at(i) != u'\r')
        ++i;
    return i;
}

qsizetype SkipBlockComment(const QString& sql, qsizetype start)
{
    const qsizetype end = sql.indexOf(QStringLiteral("*/"), start + 2);
    return end < 0 ? sql.size() : end + 2;
}

// The length of a dollar-quote tag ("$$", "$body$") at `start`, 0 when there is none.
// A "$" inside a name ("a$b$") or a positional "$1" opens no quote.
qsizetype DollarTagLength(const QString& sql, qsizetype start)
{
    if (start > 0) {
        const QChar before = sql.at(start - 1);
        if (before.isLetterOrNumber() || before == u'_' || before == u'$')
            return 0;
    }
    const qsizetype n = sql.size();
    qsizetype i = start + 1;
    if (i < n && sql.at(i).isDigit())
        return 0;
    while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == u'_'))
        ++i;
    // The length includes both dollar signs: 2 for "$$" and 6 for "$body$". Without a second "$"
    // after the tag characters there is no quote.
    if (i < n && sql.at(i) == u'$')
        return i + 1 - start;
    return 0;
}

} // namespace

TParsedSQL ParseSQLParams(const QString& sql, const TParamMarker& marker,
                          const TSQLParseOptions& options)
{
    TParsedSQL parsed;
    // Position of each name in Names, by its case-folded form: a text with thousands of
    // placeholders (a multi-row INSERT) is parsed in linear time.
    QHash<QString, qsizetype> nameIndex;
    const qsizetype n = sql.size();
    // End of the input already dealt with in parsed.SQL. Text is copied in one piece up to the
    // next placeholder, so quoted parts and comments pass through unchanged.
    qsizetype copiedUpTo = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c == u'\'') {
            i = SkipQuoted(sql, i, c, options.BackslashEscapes);
        } else if (c == u'"') {
            i = SkipQuoted(sql, i, c, options.BackslashEscapes);
        } else if (c == u'`') {
            // Backslashes have no meaning inside backticks, whatever the options say.
            i = SkipQuoted(sql, i, c, false);
        } else if (c == u'-' && next == u'-') {
            i = SkipLine(sql, i);
        } else if (c == u'/' && next == u'*') {
            i = SkipBlockComment(sql, i);
        } else if (c == u'#' && options.HashComments) {
            i = SkipLine(sql, i);
        } else if (c == u'$' && options.DollarQuotes && DollarTagLength(sql, i) > 0) {
            const qsizetype tagLength = DollarTagLength(sql, i);
            // The body ends at the next exact copy of its opening tag, so "$$" inside a "$body$"
            // text does not end it. Without a closing tag the rest of the SQL counts as quoted.
            const qsizetype end = sql.indexOf(sql.mid(i, tagLength), i + tagLength);
            i = end < 0 ? n : end + tagLength;
        } else if (c == u':' && next == u':') {
            // This test has to come before the one for a single colon: in "x::int" the second
            // colon would otherwise start a parameter named "int".
            i += 2;
        } else if (c == u':') {
            qsizetype end = i + 1;
            while (end < n && IsNameChar(sql.at(end), options))
                ++end;
            // A colon with no name behind it, as in "a := 1", is stepped over and stays in the
            // text.
            if (end == i + 1) {
                ++i;
                continue;
            }
            const QString name = sql.mid(i + 1, end - i - 1);
            const auto known = nameIndex.constFind(name.toCaseFolded());
            // An index equal to the current size of Names marks a new name. For "a=:x and b=:X"
            // with a marker giving "?", Names is {x}, Occurrences is {0, 0} and the SQL becomes
            // "a=? and b=?"; the marker receives the first spelling both times.
            const qsizetype index = known != nameIndex.constEnd() ? known.value() : parsed.Names.size();
            if (index == parsed.Names.size()) {
                nameIndex.insert(name.toCaseFolded(), index);
                parsed.Names.append(name);
            }
            const int occurrence = int(parsed.Occurrences.size());
            parsed.Occurrences.push_back(int(index));
            if (marker) {
                parsed.SQL += QStringView(sql).mid(copiedUpTo, i - copiedUpTo);
                parsed.SQL += marker(parsed.Names.at(index), int(index), occurrence);
                copiedUpTo = end;
            }
            i = end;
        } else {
            ++i;
        }
    }
    if (!marker)
        parsed.SQL = sql;
    else
        parsed.SQL += QStringView(sql).mid(copiedUpTo);
    return parsed;
}

// ---------------------------------------------------------------- TParams

TParams::TParams(const TParams& other)
{
    m_items.reserve(other.m_items.size());
    for (const auto& item : other.m_items)
        m_items.push_back(std::make_unique<TParam>(*item));
}

TParams& TParams::operator=(const TParams& other)
{
    if (this != &other) {
        // The copy is completed before the old list is replaced, so an exception while copying
        // leaves this list as it was.
        TParams copy(other);
        m_items = std::move(copy.m_items);
    }
    return *this;
}

TParam& TParams::At(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_items[size_t(index)];
}

const TParam& TParams::At(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_items[size_t(index)];
}

TParam& TParams::Add(const QString& name, TParamDirection direction)
{
    if (IndexOf(name) >= 0)
        throw EKelvaneError(QStringLiteral("Parameter \"%1\" already exists").arg(name));
    m_items.push_back(std::make_unique<TParam>(name, direction));
    return *m_items.back();
}

int TParams::IndexOf(const QString& name) const
{
    // A linear search in which the first match wins. SetName on a listed parameter does not check
    // for duplicates, so a caller that renames one has to keep the names unique.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TParam* TParams::FindParam(const QString& name)
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : m_items[size_t(index)].get();
}

const TParam* TParams::FindParam(const QString& name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : m_items[size_t(index)].get();
}

TParam& TParams::ParamByName(const QString& name)
{
    TParam* param = FindParam(name);
    if (!param)
        throw EKelvaneError(NotFoundMessage(QStringLiteral("Parameter"), name));
    return *param;
}

const TParam& TParams::ParamByName(const QString& name) const
{
    const TParam* param = FindParam(name);
    if (!param)
        throw EKelvaneError(NotFoundMessage(QStringLiteral("Parameter"), name));
    return *param;
}

void TParams::Remove(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    // Destroys the parameter, so pointers and references to it end here, and the parameters behind
    // it move down by one index.
    m_items.erase(m_items.begin() + index);
}

void TParams::ParseSQL(const QString& sql, const TSQLParseOptions& options)
{
    // Only the names are needed, so no marker is passed and no text is rewritten.
    const TParsedSQL parsed = ParseSQLParams(sql, {}, options);
    std::vector<std::unique_ptr<TParam>> items;
    items.reserve(size_t(parsed.Names.size()));
    for (const QString& name : parsed.Names) {
        const int old = IndexOf(name);
        if (old >= 0) {
            items.push_back(std::move(m_items[size_t(old)]));
            // The emptied slot must go at once: IndexOf dereferences every pointer in m_items and
            // would hit a null one on the next name. Moving the pointer keeps the parameter object
            // itself, so references to it stay valid.
            m_items.erase(m_items.begin() + old);
            // The spelling of the new text wins: a parameter "ID" found again as ":id" is now
            // called "id".
            items.back()->SetName(name);
        } else {
            items.push_back(std::make_unique<TParam>(name));
        }
    }
    // Parameters still in the old list have no placeholder in the new text and are destroyed here.
    m_items = std::move(items);
}

void TParams::AssignValues(const TParams& source)
{
    for (const auto& item : m_items) {
        const TParam* from = source.FindParam(item->Name());
        // The second test skips a parameter that would be copied onto itself, as happens when a
        // list is passed to its own AssignValues.
        if (!from || from == item.get())
            continue;
        // The assignment overwrites the name too, so this list's own spelling is saved first and
        // put back afterwards.
        const QString name = item->Name();
        *item = *from;
        item->SetName(name);
    }
}

std::unique_ptr<TParams> ParseParams(const QString& sql, const TSQLParseOptions& options)
{
    // Starting from an empty list there is nothing to carry over, so each parameter is NULL with
    // type ftUnknown until a value is set.
    auto params = std::make_unique<TParams>();
    params->ParseSQL(sql, options);
    return params;
}

} // namespace kelvane::pack
