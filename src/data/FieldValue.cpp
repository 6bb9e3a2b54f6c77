/*
 * Decodes stored field buffers into a TFieldValue, converts that value to the requested type and
 * encodes it back to bytes. DecodeStoredValue fills the one member that belongs to the value's
 * type, or marks the value BadSize, and the accessors then switch on Type to read that member.
 * Numeric narrowing goes through shared helpers that accept exact integers and refuse the rest,
 * and failures meet in RaiseConversion, which quotes the value through ValueAsString. Decoded text
 * and bytes may be views into the caller's buffer, so that buffer has to stay alive and unchanged
 * while the value is used.
 */
#include "FieldValue.h"

#include "ValueText.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvane {

namespace {

using R = TReadDataFieldType;

// Names of the requested types in the conversion message.
constexpr const char* kAsInteger = "rftInteger";
constexpr const char* kAsLargeInt = "rftInt64";
constexpr const char* kAsFloat = "rftFloat";
constexpr const char* kAsExtended = "rftExtended";
constexpr const char* kAsBCD = "rftBCD";
constexpr const char* kAsBoolean = "rftBoolean";
constexpr const char* kAsDateTime = "rftDateTime";

// Being noreturn, it can end a switch case without a break; if it could return, control would fall
// into the next case. It formats the value with ValueAsString, which therefore must not call back
// into this function. For an rftUnknown value of regular size, ValueAsString throws first and its
// unsupported-type error is what the caller sees.
[[noreturn]] void RaiseConversion(const char* requested, const TFieldValue& value)
{
    // The three arguments go in with one arg() call, so a value text that itself contains "%1" or
    // "%2" is quoted as it is and not substituted again.
    throw EConvertError(QStringLiteral("Error field data,source type=%1 dest type=%2 value=\"%3\"")
                            .arg(QLatin1String(requested), ReadDataFieldTypeName(value.Type),
                                 ValueAsString(value)));
}

// Both limits are included: 2147483647 fits, 2147483648 does not.
bool FitsInt32(qint64 value)
{
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

// An integral double inside the signed 64-bit range.
bool IntegralDouble(double value, qint64& result)
{
    // NaN and the infinities are refused first, then anything with a fractional part: 3.0 passes,
    // 2.5 does not.
    if (!std::isfinite(value) || std::trunc(value) != value)
        return false;
    // The bounds are -2^63, included, and 2^63, excluded. The largest qint64, 2^63 - 1, has no
    // exact double and would round up to 2^63, so the upper test must be >=; casting a double
    // outside this range is undefined behaviour.
    if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return false;
    result = qint64(value);
    return true;
}

// The value as a signed 64-bit integer when it is integral and fits; the numeric types
// only (rftInteger, rftInt64, rftExtended, rftFloat, rftBCD).
bool IntegralValue(const TFieldValue& value, qint64& result)
{
    switch (value.Type) {
    case R::rftInteger:
    case R::rftInt64:
        // With Unsigned set, Int holds the bit pattern of a number above the signed range, so it
        // reads as negative. Returning false tells the caller to ignore result, which has been
        // written by then.
        result = value.Int;
        return !value.Unsigned;
    case R::rftExtended:
        return value.Ext.ToInt64(result);
    case R::rftFloat:
        return IntegralDouble(value.Float, result);
    case R::rftBCD:
        return BcdToInt64(value.Bcd, result);
    default:
        return false;
    }
}

// Int = -1 with Unsigned set stands for 18446744073709551615 and not for minus one, so the sign
// has to be settled before the conversion. Magnitudes above 2^53 may be rounded to the nearest
// double.
double UnsignedAwareDouble(const TFieldValue& value)
{
    return value.Unsigned ? double(quint64(value.Int)) : double(value.Int);
}

bool HasSize(const TFieldValue& value, qsizetype size)
{
    return value.Bytes.size() == size;
}

// The caller passes its own target name, so that a timestamp that cannot become a date-time is
// reported against the type that was asked for.
double TimeStampValue(const TFieldValue& value, const char* requested)
{
    double result = 0;
    if (!TimeStampToDateTime(value.Stamp, result))
        RaiseConversion(requested, value);
    return result;
}

// Prints the fields as stored, with no calendar check, so ValueAsString can still show a timestamp
// that TimeStampToDateTime refuses. An all-zero record reads "0000-00-00 00:00:00.000".
QString RawTimeStampText(const TSQLTimeStamp& stamp)
{
    return QString::asprintf("%04d-%02u-%02u %02u:%02u:%02u.%03u", int(stamp.Year),
                             unsigned(stamp.Month), unsigned(stamp.Day), unsigned(stamp.Hour),
                             unsigned(stamp.Minute), unsigned(stamp.Second),
                             unsigned(stamp.Fraction));
}

QString IntegerText(const TFieldValue& value)
{
    return value.Unsigned ? QString::number(quint64(value.Int)) : QString::number(value.Int);
}

} // namespace

// The text is moved into the holder before the view is taken, because Text points at the holder's
// own characters. Code that changes TextHolder directly would leave Text on the old characters; go
// through this method again instead.
void TFieldValue::SetText(QString text)
{
    TextHolder = std::move(text);
    Text = TextHolder;
}

// Same ownership rule as SetText. ValueBytes later compares Bytes with BytesHolder to see whether
// it can share the array instead of copying it.
void TFieldValue::SetBytes(QByteArray bytes)
{
    BytesHolder = std::move(bytes);
    Bytes = BytesHolder;
}

// DecodeStoredValue relies on these sizes before it reads a buffer, so they must match the byte
// counts that ValueBytes writes and that the FromBytes functions read.
int FixedValueSize(TReadDataFieldType type)
{
    switch (type) {
    case R::rftInteger:
        return 4;
    case R::rftExtended:
        return 10;
    case R::rftInt64:
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        return 8;
    case R::rftBoolean:
        return 1;
    case R::rftBCD:
        return 34;
    case R::rttTimeStamp:
        return TSQLTimeStamp::kSize;
    default:
        return -1;
    }
}

QString Utf16LEText(const char* data, qsizetype size)
{
    // Integer division drops an odd last byte: 5 bytes give 2 code units.
    const qsizetype units = size / 2;
    QString text(units, Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian host the stored bytes already have the in-memory order. Copying bytewise
    // also puts no alignment demand on data, which the unaligned case in DecodeStoredValue needs.
    std::memcpy(text.data(), data, size_t(units) * 2);
#else
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data + 2 * i));
#endif
    return text;
}

QByteArray Utf16LEBytes(QStringView text)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The constructor makes a deep copy, so the result does not depend on the lifetime of text.
    // The size is in bytes, two for each code unit: "AB" gives 4.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(quint16(text[i].unicode()), bytes.data() + 2 * i);
    return bytes;
#endif
}

void RaiseUnsupportedFieldType(TFieldType fieldType)
{
    throw EConvertError(QStringLiteral("Unsupport fieldType! fieldType=") + FieldTypeName(fieldType));
}

void DecodeStoredValue(TReadDataFieldType type, TFieldType fieldType, const char* data,
                       qsizetype size, TFieldValue& value)
{
    value.Type = type;
    value.FieldType = fieldType;
    value.BadSize = false;
    // A wrong length is recorded and not thrown, so decoding a record goes on and the error
    // appears when the field is converted. An rftInteger of 3 bytes, or an empty rftInt64 buffer,
    // becomes BadSize with Bytes viewing the raw data. The early return also keeps the fixed-size
    // reads below within the buffer. Variable types have size -1 and skip the test.
    const int fixed = FixedValueSize(type);
    if (fixed >= 0 && size != fixed) {
        value.BadSize = true;
        value.Bytes = QByteArrayView(data, size);
        return;
    }
    switch (type) {
    case R::rftString:
    case R::rftMemo:
    // An unknown type is decoded as text too, but the typed accessors still raise for it.
    case R::rftUnknown:
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The buffer is the text's code units; a view avoids copying it.
        if ((reinterpret_cast<quintptr>(data) % alignof(char16_t)) == 0) {
            value.Text = QStringView(reinterpret_cast<const char16_t*>(data), size / 2);
            break;
        }
#endif
        // Reached when data sits at an odd address or the host is big-endian. The value then owns
        // a converted copy and no longer refers to the buffer.
        value.SetText(Utf16LEText(data, size));
        break;
    case R::rftInteger:
        // Read as signed 32-bit and widened with its sign, so the bytes FF FF FF FF become -1 in
        // Int.
        value.Int = qFromLittleEndian<qint32>(data);
        break;
    case R::rftInt64:
        value.Int = qFromLittleEndian<qint64>(data);
        break;
    case R::rftExtended:
        value.Ext = TExtended80::FromBytes(data);
        break;
    case R::rftBoolean:
        // Any nonzero byte counts as true. The original byte is not kept: a stored 5 is written
        // back by ValueBytes as 1.
        value.Bool = data[0] != 0;
        break;
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime: {
        // The eight bytes pass through an integer so that byte order is corrected first; the bit
        // pattern is then copied into the double. The date and time types share the Float member.
        const quint64 bits = qFromLittleEndian<quint64>(data);
        std::memcpy(&value.Float, &bits, sizeof bits);
        break;
    }
    case R::rftBCD:
        value.Bcd = TBcd::FromBytes(data);
        break;
    case R::rttTimeStamp:
        value.Stamp = TSQLTimeStamp::FromBytes(data);
        break;
    case R::rftBytes:
    case R::rftBlob:
        value.Bytes = QByteArrayView(data, size);
        break;
    }
}

// Gives a value only if the source holds exactly that integer: a float 5.0 gives 5, while 5.5 or
// an rftInt64 of 3000000000 raises. Date, time and timestamp values reach the default case and
// raise as well.
qint32 ValueAsInteger(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsInteger, value);
    qint64 integral = 0;
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToInt32(value.Text);
    case R::rftInteger:
    case R::rftInt64:
    case R::rftExtended:
    case R::rftFloat:
    case R::rftBCD:
        // Only values the integer holds; a wider value is an error, never cut.
        if (IntegralValue(value, integral) && FitsInt32(integral))
            return qint32(integral);
        RaiseConversion(kAsInteger, value);
    case R::rftBoolean:
        return value.Bool ? 1 : 0;
    case R::rftBytes:
    case R::rftBlob:
        // Raw bytes are taken as the stored form of the requested type, so the length must match
        // exactly: 01 00 00 00 gives 1, while three or five bytes raise. The other accessors apply
        // the same rule with their own sizes.
        if (HasSize(value, 4))
            return qFromLittleEndian<qint32>(value.Bytes.data());
        RaiseConversion(kAsInteger, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    default:
        RaiseConversion(kAsInteger, value);
    }
}

qint64 ValueAsLargeInt(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsLargeInt, value);
    qint64 integral = 0;
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToInt64(value.Text);
    case R::rftInteger:
    case R::rftInt64:
    case R::rftExtended:
    case R::rftFloat:
    case R::rftBCD:
        // Same exactness as ValueAsInteger without the 32-bit check. An Unsigned value is refused
        // by IntegralValue, since its number lies above what qint64 can hold.
        if (IntegralValue(value, integral))
            return integral;
        RaiseConversion(kAsLargeInt, value);
    case R::rftBoolean:
        return value.Bool ? 1 : 0;
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 8))
            return qFromLittleEndian<qint64>(value.Bytes.data());
        RaiseConversion(kAsLargeInt, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    default:
        RaiseConversion(kAsLargeInt, value);
    }
}

// Unlike the integer accessors, this one accepts rounding: large integers, extended and decimal
// values may lose digits. Dates and times give their underlying number unchanged.
double ValueAsFloat(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsFloat, value);
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToFloat(value.Text);
    case R::rftInteger:
    case R::rftInt64:
        return UnsignedAwareDouble(value);
    case R::rftExtended:
        return value.Ext.ToDouble();
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        return value.Float;
    case R::rftBCD: {
        double result = 0;
        if (BcdToDouble(value.Bcd, result))
            return result;
        RaiseConversion(kAsFloat, value);
    }
    case R::rftBoolean:
        return value.Bool ? 1.0 : 0.0;
    case R::rttTimeStamp:
        return TimeStampValue(value, kAsFloat);
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 8)) {
            const quint64 bits = qFromLittleEndian<quint64>(value.Bytes.data());
            double result = 0;
            std::memcpy(&result, &bits, sizeof bits);
            return result;
        }
        RaiseConversion(kAsFloat, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    }
    // The switch has no default, which lets a compiler warn when a new enumerator is not handled.
    // This line catches a Type whose ordinal lies outside the enumeration; ValueAsExtended and
    // ValueAsBCD end the same way.
    RaiseConversion(kAsFloat, value);
}

TExtended80 ValueAsExtended(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsExtended, value);
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToExtended(value.Text);
    case R::rftInteger:
    case R::rftInt64:
        // The sign is settled before conversion so that the full unsigned range stays positive; a
        // detour through double would drop low digits above 2^53.
        return value.Unsigned ? TExtended80::FromUInt64(quint64(value.Int))
                              : TExtended80::FromInt64(value.Int);
    case R::rftExtended:
        return value.Ext;
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        return TExtended80::FromDouble(value.Float);
    case R::rftBCD: {
        TExtended80 result;
        if (BcdToExtended(value.Bcd, result))
            return result;
        RaiseConversion(kAsExtended, value);
    }
    case R::rftBoolean:
        return TExtended80::FromInt64(value.Bool ? 1 : 0);
    case R::rttTimeStamp:
        // A timestamp has no direct path to the extended form. It becomes a double date-time
        // first, so its precision is that of a double.
        return TExtended80::FromDouble(TimeStampValue(value, kAsExtended));
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 10))
            return TExtended80::FromBytes(value.Bytes.data());
        RaiseConversion(kAsExtended, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    }
    RaiseConversion(kAsExtended, value);
}

TBcd ValueAsBCD(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsBCD, value);
    TBcd result;
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToBcd(value.Text);
    case R::rftInteger:
    case R::rftInt64:
        return value.Unsigned ? BcdFromUInt64(quint64(value.Int)) : BcdFromInt64(value.Int);
    case R::rftExtended:
        if (ExtendedToBcd(value.Ext, result))
            return result;
        RaiseConversion(kAsBCD, value);
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        if (DoubleToBcd(value.Float, result))
            return result;
        RaiseConversion(kAsBCD, value);
    case R::rftBCD:
        return value.Bcd;
    case R::rftBoolean:
        return BcdFromInt64(value.Bool ? 1 : 0);
    case R::rttTimeStamp:
        // Two steps can fail here. TimeStampValue raises by itself when the record is no valid
        // date-time, and DoubleToBcd reports failure through its return value.
        if (DoubleToBcd(TimeStampValue(value, kAsBCD), result))
            return result;
        RaiseConversion(kAsBCD, value);
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 34))
            return TBcd::FromBytes(value.Bytes.data());
        RaiseConversion(kAsBCD, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    }
    RaiseConversion(kAsBCD, value);
}

bool ValueAsBoolean(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsBoolean, value);
    qint64 integral = 0;
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToBool(value.Text);
    case R::rftInteger:
    case R::rftInt64:
    case R::rftExtended:
    case R::rftFloat:
    case R::rftBCD:
        // Numbers must be exactly 0 or 1, so 1.0 is true while 2, -1 and 0.5 raise. This is
        // stricter than the one-byte buffer case below, where any nonzero byte is true.
        if (IntegralValue(value, integral) && (integral == 0 || integral == 1))
            return integral == 1;
        RaiseConversion(kAsBoolean, value);
    case R::rftBoolean:
        return value.Bool;
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 1))
            return value.Bytes[0] != 0;
        RaiseConversion(kAsBoolean, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    default:
        RaiseConversion(kAsBoolean, value);
    }
}

// Numbers are taken as the date-time number itself, without scaling: an rftInteger 2 gives 2.0,
// two whole days in that form.
double ValueAsDateTime(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsDateTime, value);
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return TextToDateTime(value.Text);
    case R::rftInteger:
    case R::rftInt64:
        return UnsignedAwareDouble(value);
    case R::rftExtended:
        return value.Ext.ToDouble();
    case R::rftFloat:
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        return value.Float;
    case R::rftBCD: {
        double result = 0;
        if (BcdToDouble(value.Bcd, result))
            return result;
        RaiseConversion(kAsDateTime, value);
    }
    case R::rttTimeStamp:
        return TimeStampValue(value, kAsDateTime);
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, 8)) {
            const quint64 bits = qFromLittleEndian<quint64>(value.Bytes.data());
            double result = 0;
            std::memcpy(&result, &bits, sizeof bits);
            return result;
        }
        RaiseConversion(kAsDateTime, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    // A boolean is refused here although ValueAsFloat turns it into 1.0 or 0.0; the break leads to
    // the raise after the switch.
    case R::rftBoolean:
        break;
    }
    RaiseConversion(kAsDateTime, value);
}

// Failures name rftDateTime as the requested type, the same as in ValueAsDateTime, so the message
// does not tell the two accessors apart.
TSQLTimeStamp ValueAsSQLTimeStamp(const TFieldValue& value)
{
    if (value.BadSize)
        RaiseConversion(kAsDateTime, value);
    switch (value.Type) {
    case R::rttTimeStamp:
        return value.Stamp;
    case R::rftBytes:
    case R::rftBlob:
        if (HasSize(value, TSQLTimeStamp::kSize))
            return TSQLTimeStamp::FromBytes(value.Bytes.data());
        RaiseConversion(kAsDateTime, value);
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    case R::rftBoolean:
        RaiseConversion(kAsDateTime, value);
    default: {
        // Text and numbers: read as a date-time, then split into the record.
        TSQLTimeStamp stamp;
        // ValueAsDateTime raises its own error for unreadable text or an unconvertible number; a
        // false result here means that the number was obtained but could not be split into a
        // timestamp.
        if (DateTimeToTimeStamp(ValueAsDateTime(value), stamp))
            return stamp;
        RaiseConversion(kAsDateTime, value);
    }
    }
}

QString ValueAsString(const TFieldValue& value)
{
    // Shows the raw bytes as UTF-16 instead of raising. RaiseConversion calls this function to
    // describe a BadSize value, so a raise through it at this point would recurse without end.
    if (value.BadSize)
        return Utf16LEText(value.Bytes.data(), value.Bytes.size());
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        return value.Text.toString();
    case R::rftInteger:
    case R::rftInt64:
        return IntegerText(value);
    case R::rftExtended:
        return ExtendedToText(value.Ext);
    case R::rftFloat:
        return FloatToText(value.Float);
    case R::rftBCD:
        return BcdValueText(value.Bcd);
    case R::rftBoolean:
        return BoolToText(value.Bool);
    case R::rftDate:
        return DateToText(value.Float);
    case R::rftTime:
        return TimeToText(value.Float);
    case R::rftDateTime:
        return DateTimeToText(value.Float);
    case R::rttTimeStamp: {
        double dateTime = 0;
        // A valid timestamp is printed like any rftDateTime value. One that cannot be converted
        // falls back to its raw fields, so error messages can still quote it.
        if (TimeStampToDateTime(value.Stamp, dateTime))
            return DateTimeToText(dateTime);
        return RawTimeStampText(value.Stamp);
    }
    case R::rftBytes:
    case R::rftBlob:
        return Utf16LEText(value.Bytes.data(), value.Bytes.size());
    case R::rftUnknown:
        break;
    }
    RaiseUnsupportedFieldType(value.FieldType);
}

// Encodes through the typed accessors, so their checks apply: a BadSize number, boolean, date or
// timestamp raises instead of returning its raw buffer. For regular values the result has the
// layout that DecodeStoredValue reads.
QByteArray ValueBytes(const TFieldValue& value)
{
    char buffer[34];
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
        if (value.BadSize)
            break;
        return Utf16LEBytes(value.Text);
    case R::rftInteger:
        // ValueAsInteger returns qint32, so exactly four bytes are written. An Int beyond 32 bits
        // raises there and is not cut to its low half.
        qToLittleEndian(ValueAsInteger(value), buffer);
        return QByteArray(buffer, 4);
    case R::rftInt64:
        qToLittleEndian(ValueAsLargeInt(value), buffer);
        return QByteArray(buffer, 8);
    case R::rftExtended: {
        const TExtended80 ext = ValueAsExtended(value);
        return QByteArray(reinterpret_cast<const char*>(ext.Bytes.data()), 10);
    }
    case R::rftBoolean:
        return QByteArray(1, ValueAsBoolean(value) ? char(1) : char(0));
    case R::rftFloat: {
        const double d = ValueAsFloat(value);
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        qToLittleEndian(bits, buffer);
        return QByteArray(buffer, 8);
    }
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime: {
        const double d = ValueAsDateTime(value);
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        qToLittleEndian(bits, buffer);
        return QByteArray(buffer, 8);
    }
    case R::rftBCD: {
        const TBcd bcd = ValueAsBCD(value);
        // Copies the object's memory as it stands, so the stored form depends on the layout of
        // TBcd; adding or reordering its members would change the bytes that are written.
        return QByteArray(reinterpret_cast<const char*>(&bcd), sizeof bcd);
    }
    case R::rttTimeStamp:
        ValueAsSQLTimeStamp(value).ToBytes(buffer);
        return QByteArray(buffer, TSQLTimeStamp::kSize);
    case R::rftBytes:
    case R::rftBlob:
        // Sharing is correct only when the view covers the whole holder. A view of a foreign
        // buffer, or of part of the holder, is copied below, which also frees the result from that
        // buffer's lifetime.
        if (!value.BytesHolder.isNull() && value.BytesHolder.constData() == value.Bytes.data() &&
            value.BytesHolder.size() == value.Bytes.size())
            return value.BytesHolder; // shared, no copy
        return value.Bytes.toByteArray();
    case R::rftUnknown:
        RaiseUnsupportedFieldType(value.FieldType);
    }
    // Reached by text marked BadSize, whose raw bytes are returned unchanged, and by a Type
    // outside the enumeration.
    return value.Bytes.toByteArray();
}

} // namespace kelvane
