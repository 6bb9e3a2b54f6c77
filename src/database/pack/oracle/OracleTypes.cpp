/*
 * Maps Oracle's types to field types in both directions and converts the NUMBER and DATE byte
 * forms. On the read side, a describe result or a type name becomes a field type, and both routes
 * leave NUMBER to the same precision and scale rule. On the write side, a parameter gets a base
 * kind, which is then sized by its byte count; the kinds of several rows can be merged into one,
 * and that kind gives the SQLT code to bind. The byte functions signal input they cannot convert
 * through a null string, an invalid date-time or false, so callers must test the result.
 */
#include "OracleTypes.h"

#include <QRegularExpression>

namespace kelvane::pack::oracle {

namespace {

// ROWID in the universal form a describe may report.
constexpr ub2 kUrowidTypeCode = 208;

// The name goes through fromLatin1, so callers here pass plain ASCII literals.
OracleColumnForm Form(TFieldType type, OracleFetchKind fetch, const char* name)
{
    return {type, fetch, QString::fromLatin1(name)};
}

bool IsTextFieldType(TFieldType type)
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
        return true;
    default:
        return false;
    }
}

bool IsLob(OracleBindKind kind)
{
    return kind == OracleBindKind::Clob || kind == OracleBindKind::Blob;
}

// Tests for the two kinds in either order, which keeps the merge rules below symmetric.
bool IsPair(OracleBindKind a, OracleBindKind b, OracleBindKind x, OracleBindKind y)
{
    return (a == x && b == y) || (a == y && b == x);
}

} // namespace

// The limits follow what the integer types can hold: nine digits reach 999,999,999, below the
// 32-bit maximum of 2,147,483,647, and eighteen digits fit in 64 bits while nineteen may not. A
// precision of 0 or -1 fails each range test, so a NUMBER without a known precision falls to the
// last line even when its scale is 0. FLOAT is decided first and ignores exactDecimals.
TFieldType OracleNumberFieldType(int precision, int scale, bool exactDecimals)
{
    if (scale == -127 && precision > 0)
        return TFieldType::ftFloat; // FLOAT(b): a binary precision, no fixed scale
    if (scale == 0 && precision >= 1 && precision <= 9)
        return TFieldType::ftInteger;
    if (scale == 0 && precision >= 10 && precision <= 18)
        return TFieldType::ftLargeint;
    return exactDecimals ? TFieldType::ftFMTBcd : TFieldType::ftFloat;
}

OracleColumnForm OracleColumnFormFor(ub2 typeCode, ub1 charsetForm, int precision, int scale,
                                     bool exactDecimals)
{
    // The charset form changes the reported name only; field type and fetch form are the same for
    // national and ordinary text.
    const bool national = charsetForm == SQLCS_NCHAR;
    using K = OracleFetchKind;
    using F = TFieldType;
    switch (typeCode) {
    case SQLT_CHR:
    case SQLT_VCS:
        return Form(F::ftWideString, K::Text, national ? "NVARCHAR2" : "VARCHAR2");
    case SQLT_AFC:
        return Form(F::ftWideString, K::Text, national ? "NCHAR" : "CHAR");
    case SQLT_NUM:
    case SQLT_VNU:
    case SQLT_INT:
    case SQLT_FLT:
        // The name repeats the FLOAT test from OracleNumberFieldType, so the two conditions must
        // change together. With exactDecimals off, a NUMBER(10,2) has type ftFloat but is still
        // named NUMBER, and it is still fetched as Number.
        return Form(OracleNumberFieldType(precision, scale, exactDecimals), K::Number,
                    scale == -127 && precision > 0 ? "FLOAT" : "NUMBER");
    case SQLT_IBFLOAT:
    case SQLT_BFLOAT:
        return Form(F::ftFloat, K::Double, "BINARY_FLOAT");
    case SQLT_IBDOUBLE:
    case SQLT_BDOUBLE:
        return Form(F::ftFloat, K::Double, "BINARY_DOUBLE");
    case SQLT_DAT:
    case SQLT_ODT:
    case SQLT_DATE:
        return Form(F::ftDateTime, K::Date, "DATE");
    case SQLT_TIMESTAMP:
        return Form(F::ftTimeStamp, K::Timestamp, "TIMESTAMP");
    case SQLT_TIMESTAMP_TZ:
        return Form(F::ftTimeStamp, K::Timestamp, "TIMESTAMP WITH TIME ZONE");
    case SQLT_TIMESTAMP_LTZ:
        return Form(F::ftTimeStamp, K::Timestamp, "TIMESTAMP WITH LOCAL TIME ZONE");
    case SQLT_INTERVAL_YM:
        return Form(F::ftOraInterval, K::Text, "INTERVAL YEAR TO MONTH");
    case SQLT_INTERVAL_DS:
        return Form(F::ftOraInterval, K::Text, "INTERVAL DAY TO SECOND");
    case SQLT_BIN:
        return Form(F::ftVarBytes, K::Raw, "RAW");
    case SQLT_LNG:
        return Form(F::ftWideMemo, K::LongText, "LONG");
    case SQLT_LBI:
        return Form(F::ftBlob, K::LongRaw, "LONG RAW");
    case SQLT_CLOB:
        return Form(F::ftOraClob, K::Clob, national ? "NCLOB" : "CLOB");
    case SQLT_BLOB:
        return Form(F::ftOraBlob, K::Blob, "BLOB");
    case SQLT_RID:
    case SQLT_RDD:
        return Form(F::ftString, K::Text, "ROWID");
    case kUrowidTypeCode:
        return Form(F::ftString, K::Text, "UROWID");
    case SQLT_BOL:
        return Form(F::ftWideString, K::Text, "BOOLEAN");
    // These types are listed one by one because the default branch would otherwise fetch them as
    // text.
    case SQLT_BFILE:
        return Form(F::ftUnknown, K::Unsupported, "BFILE");
    case SQLT_NTY:
        return Form(F::ftUnknown, K::Unsupported, "object type");
    case SQLT_REF:
        return Form(F::ftUnknown, K::Unsupported, "REF");
    case SQLT_RSET:
        return Form(F::ftUnknown, K::Unsupported, "cursor");
    case SQLT_NCO:
        return Form(F::ftUnknown, K::Unsupported, "collection");
    case SQLT_REC:
        return Form(F::ftUnknown, K::Unsupported, "PL/SQL record");
    default:
        // Anything else the server can turn into text (newer scalar types).
        return {F::ftWideString, K::Text, QStringLiteral("type %1").arg(typeCode)};
    }
}

TFieldType OracleFieldTypeForTypeName(const QString& typeName, int precision, int scale)
{
    // "TIMESTAMP(6) WITH TIME ZONE" -> "TIMESTAMP WITH TIME ZONE"
    static const QRegularExpression sizes(QStringLiteral("\\([^)]*\\)"));
    // Upper-casing, dropping the sizes and then collapsing spaces lets the tests below compare
    // plain names: "INTERVAL DAY(2) TO SECOND(6)" becomes "INTERVAL DAY TO SECOND". The spaces go
    // last because removing a size can leave a stray one behind.
    QString name = typeName.toUpper();
    name.remove(sizes);
    name = name.simplified();
    using F = TFieldType;
    if (name == u"VARCHAR2" || name == u"NVARCHAR2" || name == u"VARCHAR" || name == u"CHAR"
        || name == u"NCHAR")
        return F::ftWideString;
    // Exact decimals are fixed to true here, so a NUMBER(10,2) gives ftFMTBcd by name, while
    // OracleColumnFormFor gives ftFloat for it when called with exactDecimals off.
    if (name == u"NUMBER")
        return OracleNumberFieldType(precision, scale, true);
    if (name == u"FLOAT" || name == u"BINARY_FLOAT" || name == u"BINARY_DOUBLE")
        return F::ftFloat;
    if (name == u"DATE")
        return F::ftDateTime;
    // The prefix test covers the time-zone forms as well, since they share one field type.
    if (name.startsWith(u"TIMESTAMP"))
        return F::ftTimeStamp;
    if (name.startsWith(u"INTERVAL"))
        return F::ftOraInterval;
    if (name == u"RAW")
        return F::ftVarBytes;
    if (name == u"LONG RAW")
        return F::ftBlob;
    if (name == u"LONG")
        return F::ftWideMemo;
    if (name == u"CLOB" || name == u"NCLOB")
        return F::ftOraClob;
    if (name == u"BLOB")
        return F::ftOraBlob;
    if (name == u"ROWID" || name == u"UROWID")
        return F::ftString;
    return F::ftUnknown;
}

// The order of the tests decides the result. Null comes first, so a null parameter is Null
// whatever its types say, and the LOB type comes before the data type, so a string parameter
// marked ftOraClob is bound as Clob even when it is short.
OracleBindKind OracleBaseBindKind(const TParam& param)
{
    using K = OracleBindKind;
    using F = TFieldType;
    if (param.IsNull())
        return K::Null;
    if (param.LobType() == F::ftOraClob)
        return K::Clob;
    if (param.LobType() == F::ftOraBlob)
        return K::Blob;
    const F type = param.DataType();
    if (IsTextFieldType(type))
        return K::Text;
    switch (type) {
    case F::ftOraClob:
        return K::Clob;
    case F::ftOraBlob:
        return K::Blob;
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftWord:
    case F::ftAutoInc:
    case F::ftShortint:
    case F::ftByte:
    case F::ftLargeint:
    case F::ftLongWord:
    case F::ftBoolean:
        return K::Integer;
    case F::ftFloat:
    case F::ftCurrency:
    case F::ftExtended:
        return K::Float;
    case F::ftBCD:
    case F::ftFMTBcd:
        return K::Decimal;
    case F::ftDate:
    case F::ftTime:
    case F::ftDateTime:
        // SQLT_DAT holds whole seconds, so 12:00:00.250 must go as Timestamp to keep its fraction,
        // while 12:00:00.000 stays a Date. Rows of one column may therefore differ in kind, which
        // MergeOracleBindKinds settles.
        return param.AsDateTime().time().msec() != 0 ? K::Timestamp : K::Date;
    case F::ftTimeStamp:
    case F::ftOraTimeStamp:
        return K::Timestamp;
    case F::ftBytes:
    case F::ftVarBytes:
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftTypedBinary:
        return K::Raw;
    default:
        return K::Text;
    }
}

OracleBindKind OracleSizedBindKind(OracleBindKind kind, qsizetype bytes)
{
    // The limit itself is still bound directly: 4000 bytes stay Text or Raw, 4001 become Clob or
    // Blob. Other kinds pass through whatever the size.
    if (bytes > kLongBindThreshold) {
        if (kind == OracleBindKind::Text)
            return OracleBindKind::Clob;
        if (kind == OracleBindKind::Raw)
            return OracleBindKind::Blob;
    }
    return kind;
}

OracleBindKind OracleBindKindFor(const TParam& param)
{
    const OracleBindKind base = OracleBaseBindKind(param);
    // The size is counted in UTF-8 bytes, not characters: 2001 two-byte characters make 4002 bytes
    // and so become a Clob.
    if (base == OracleBindKind::Text)
        return OracleSizedBindKind(base, param.AsString().toUtf8().size());
    if (base == OracleBindKind::Raw)
        return OracleSizedBindKind(base, param.AsBytes().size());
    return base;
}

// Null leaves the other kind unchanged and the order of the rows does not affect the result, so a
// column can be folded row by row starting from Null. A new kind must keep both properties.
OracleBindKind MergeOracleBindKinds(OracleBindKind a, OracleBindKind b)
{
    using K = OracleBindKind;
    if (a == b || b == K::Null)
        return a;
    if (a == K::Null)
        return b;
    if (IsPair(a, b, K::Date, K::Timestamp))
        return K::Timestamp;
    if (IsPair(a, b, K::Text, K::Clob))
        return K::Clob;
    if (IsPair(a, b, K::Raw, K::Blob))
        return K::Blob;
    if (IsPair(a, b, K::Integer, K::Float))
        return K::Float;
    if (IsPair(a, b, K::Integer, K::Decimal) || IsPair(a, b, K::Float, K::Decimal))
        return K::Decimal;
    // Reached for mixtures with no common form of their own. Text with Blob gives Clob, as does
    // Date with Clob; Integer with Date, or Raw with Text, falls through to Text.
    if (IsLob(a) || IsLob(b))
        return K::Clob;
    return K::Text;
}

ub2 OracleBindSqlt(OracleBindKind kind)
{
    // Without a default branch the compiler can warn when a new kind is not handled; the return
    // after the switch covers values outside the enum.
    switch (kind) {
    case OracleBindKind::Null:
    case OracleBindKind::Text:
    case OracleBindKind::Decimal:
        return SQLT_CHR;
    case OracleBindKind::Integer:
        return SQLT_INT;
    case OracleBindKind::Float:
        return SQLT_BDOUBLE;
    case OracleBindKind::Date:
        return SQLT_DAT;
    case OracleBindKind::Timestamp:
        return SQLT_TIMESTAMP;
    case OracleBindKind::Raw:
        return SQLT_BIN;
    case OracleBindKind::Clob:
        return SQLT_CLOB;
    case OracleBindKind::Blob:
        return SQLT_BLOB;
    }
    return SQLT_CHR;
}

// Returns string literals, so the caller must not free the pointer.
const char* OracleBindKindName(OracleBindKind kind)
{
    switch (kind) {
    case OracleBindKind::Null:
        return "Null";
    case OracleBindKind::Text:
        return "Text";
    case OracleBindKind::Decimal:
        return "Decimal";
    case OracleBindKind::Integer:
        return "Integer";
    case OracleBindKind::Float:
        return "Float";
    case OracleBindKind::Date:
        return "Date";
    case OracleBindKind::Timestamp:
        return "Timestamp";
    case OracleBindKind::Raw:
        return "Raw";
    case OracleBindKind::Clob:
        return "Clob";
    case OracleBindKind::Blob:
        return "Blob";
    }
    return "?";
}

// NUMBER is stored as an exponent byte and up to 20 base-100 digits. Positive numbers
// have the sign bit set, the exponent biased by 65 in the low 7 bits and each digit
// stored as digit + 1. Negative numbers store the complement: the exponent byte
// inverted, each digit as 101 - digit, and a closing byte 102 when there are fewer than
// 20 digits. Zero is the single byte 0x80; -infinity is 0x00, +infinity 0xFF 0x65.
QString OracleNumberText(const unsigned char* bytes, int length)
{
    // One exponent byte and at most 20 digit bytes make 21; a negative number has its closing byte
    // only when it has fewer digits, so it stays within the same limit.
    if (!bytes || length < 1 || length > 21)
        return QString();
    const unsigned exponentByte = bytes[0];
    if (length == 1) {
        if (exponentByte == 0x80)
            return QStringLiteral("0");
        if (exponentByte == 0x00)
            return QStringLiteral("-Infinity");
        return QString();
    }
    // This must come before the digit loop, where 0x65 would decode to 100 and be rejected as out
    // of range.
    if (length == 2 && exponentByte == 0xFF && bytes[1] == 0x65)
        return QStringLiteral("Infinity");

    // For example, 123.45 is C2 02 18 2E: 0xC2 has the sign bit, and 0x42 - 65 gives exponent 1.
    // Its negative is 3D 64 4E 38 66, where inverting 0x3D gives the same 0x42 and exponent 1.
    const bool positive = (exponentByte & 0x80) != 0;
    const int exponent = positive ? int(exponentByte & 0x7F) - 65
                                  : int(~exponentByte & 0x7F) - 65;
    // Valid negative digit bytes run from 2 to 101, so 102 cannot be a digit. Left in, it would
    // decode to -1 and the whole number would be rejected.
    int end = length;
    if (!positive && bytes[length - 1] == 102)
        --end;
    QString digits;
    digits.reserve(2 * (end - 1));
    for (int i = 1; i < end; ++i) {
        const int digit = positive ? int(bytes[i]) - 1 : 101 - int(bytes[i]);
        if (digit < 0 || digit > 99)
            return QString();
        // Each base-100 digit must give two characters, with a leading zero if needed, because the
        // point is placed by counting characters. Digits 1, 23, 45 become "012345".
        digits += QLatin1Char(char('0' + digit / 10));
        digits += QLatin1Char(char('0' + digit % 10));
    }
    // Catches a negative number that consists of nothing but its exponent and closing byte.
    if (digits.isEmpty())
        return QString();

    // The value is 0.DIGITS x 100^(exponent + 1): the point sits after
    // 2 x (exponent + 1) digits.
    const qsizetype point = 2 * qsizetype(exponent + 1);
    QString whole;
    QString fraction;
    // Three cases by where the point falls. Exponent -2 with digits "10" gives point -2, so the
    // fraction is "0010" and the result 0.001. Exponent 1 with "10" gives point 4, padded to 1000.
    // Exponent 1 with "012345" splits into "0123" and "45".
    if (point <= 0) {
        whole = QStringLiteral("0");
        fraction = QString(-point, QLatin1Char('0')) + digits;
    } else if (point >= digits.size()) {
        whole = digits + QString(point - digits.size(), QLatin1Char('0'));
    } else {
        whole = digits.left(point);
        fraction = digits.mid(point);
    }
    // Stops one short of the end so that a whole part of "0" survives.
    qsizetype lead = 0;
    while (lead < whole.size() - 1 && whole[lead] == u'0')
        ++lead;
    whole = whole.mid(lead);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    // Returning before the sign is added prevents "-0".
    if (whole == u"0" && fraction.isEmpty())
        return QStringLiteral("0");
    QString text = positive ? QString() : QStringLiteral("-");
    text += whole;
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return text;
}

QString PadDecimalScale(const QString& text, int scale)
{
    if (scale <= 0 || text.isEmpty() || text.contains(u'I'))
        return text;
    const qsizetype point = text.indexOf(u'.');
    const qsizetype have = point < 0 ? 0 : text.size() - point - 1;
    // Text with enough digits is returned as it is; nothing is rounded or cut. For "12" with scale
    // 2, have is 0, so a point and two zeros make "12.00".
    if (have >= scale)
        return text;
    QString padded = text;
    if (point < 0)
        padded += QLatin1Char('.');
    padded += QString(scale - have, QLatin1Char('0'));
    return padded;
}

// Writes the date and time fields as the value shows them, with no time-zone conversion. When it
// returns false, out has not been touched.
bool EncodeOracleDate(const QDateTime& value, unsigned char out[7])
{
    if (!value.isValid())
        return false;
    const QDate date = value.date();
    const QTime time = value.time();
    const int year = date.year();
    if (year < -4712 || year > 9999 || year == 0)
        return false;
    // Division truncates toward zero, which is the form Oracle uses for years before 1.
    out[0] = static_cast<unsigned char>(year / 100 + 100);
    // 2024 gives 120 and 124. For a negative year both the quotient and the remainder are
    // negative, so both bytes fall below 100.
    out[1] = static_cast<unsigned char>(year % 100 + 100);
    out[2] = static_cast<unsigned char>(date.month());
    out[3] = static_cast<unsigned char>(date.day());
    out[4] = static_cast<unsigned char>(time.hour() + 1);
    out[5] = static_cast<unsigned char>(time.minute() + 1);
    out[6] = static_cast<unsigned char>(time.second() + 1);
    return true;
}

// Reverses EncodeOracleDate: 120, 124 gives 2000 + 24, and 53, 88 gives -4700 - 12. Bad bytes need
// no checks of their own, since a time byte of 0 becomes -1 and QTime then reports itself invalid.
QDateTime DecodeOracleDate(const unsigned char bytes[7])
{
    const int year = (int(bytes[0]) - 100) * 100 + (int(bytes[1]) - 100);
    const QDate date(year, bytes[2], bytes[3]);
    const QTime time(int(bytes[4]) - 1, int(bytes[5]) - 1, int(bytes[6]) - 1);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // UTC has no daylight-saving gaps, so no stored wall-clock time is shifted or refused.
    return QDateTime(date, time, Qt::UTC);
}

} // namespace kelvane::pack::oracle
