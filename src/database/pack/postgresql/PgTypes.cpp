/*
 * Translates between PostgreSQL's text representation and Qt values in both directions. For
 * results, a type OID is looked up in one constant table, and the kind found there picks the
 * parser; text that a number, date or time parser cannot consume in full comes back as a string
 * instead of an error, while malformed bytea hex raises. For parameters, the data type is first
 * reduced to a ParamKind, which then decides the type announced to the server, the wire form and
 * the COPY form. A small SQL lexer at the end lets the statement checks ignore quotes and
 * comments. The functions share constants but no mutable state, so calls need no particular order.
 */
#include "PgTypes.h"

#include "PgError.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kelvane::pack::pg {

namespace {

// The type table. Types that are not listed (inet, interval, arrays, enums, ranges,
// geometric types, ...) read as ftWideString text.
struct TypeEntry {
    // The lookup key; each OID has one entry, since FindType stops at the first match.
    Oid Type;
    const char* Name; // format_type's spelling
    // What the column is reported as. It is independent of Kind: text and json both decode as
    // Text, but one is reported as a memo and the other as a string.
    TFieldType FieldType;
    PgValueKind Kind;
    int Size; // fixed character size, 0 when none
};

constexpr std::array kTypeTable{
    TypeEntry{oid::Bool, "boolean", TFieldType::ftBoolean, PgValueKind::Boolean, 0},
    TypeEntry{oid::Bytea, "bytea", TFieldType::ftBlob, PgValueKind::Bytea, 0},
    TypeEntry{oid::Char, "\"char\"", TFieldType::ftWideString, PgValueKind::Text, 1},
    TypeEntry{oid::Name, "name", TFieldType::ftWideString, PgValueKind::Text, 63},
    TypeEntry{oid::Int8, "bigint", TFieldType::ftLargeint, PgValueKind::Integer, 0},
    TypeEntry{oid::Int2, "smallint", TFieldType::ftSmallint, PgValueKind::Integer, 0},
    TypeEntry{oid::Int4, "integer", TFieldType::ftInteger, PgValueKind::Integer, 0},
    TypeEntry{oid::Text, "text", TFieldType::ftWideMemo, PgValueKind::Text, 0},
    TypeEntry{oid::Oid_, "oid", TFieldType::ftLargeint, PgValueKind::Integer, 0},
    TypeEntry{oid::Json, "json", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Xml, "xml", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Float4, "real", TFieldType::ftFloat, PgValueKind::Float4, 0},
    TypeEntry{oid::Float8, "double precision", TFieldType::ftFloat, PgValueKind::Float, 0},
    TypeEntry{oid::Unknown, "unknown", TFieldType::ftWideMemo, PgValueKind::Text, 0},
    TypeEntry{oid::Money, "money", TFieldType::ftWideString, PgValueKind::Text, 0},
    // character(n) / character varying(n): ftWideString of n characters; without a
    // length (bpchar, varchar) they are unlimited text: ftWideMemo.
    TypeEntry{oid::Bpchar, "character", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Varchar, "character varying", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Date, "date", TFieldType::ftDate, PgValueKind::Date, 0},
    TypeEntry{oid::Time, "time without time zone", TFieldType::ftTime, PgValueKind::Time, 0},
    TypeEntry{oid::Timestamp, "timestamp without time zone", TFieldType::ftDateTime,
              PgValueKind::Timestamp, 0},
    TypeEntry{oid::TimestampTz, "timestamp with time zone", TFieldType::ftDateTime,
              PgValueKind::TimestampTz, 0},
    TypeEntry{oid::Interval, "interval", TFieldType::ftWideString, PgValueKind::Text, 0},
    // A time with its zone offset has no Qt type that keeps the offset: text.
    TypeEntry{oid::TimeTz, "time with time zone", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Bit, "bit", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::VarBit, "bit varying", TFieldType::ftWideString, PgValueKind::Text, 0},
    TypeEntry{oid::Numeric, "numeric", TFieldType::ftFMTBcd, PgValueKind::Numeric, 0},
    TypeEntry{oid::Uuid, "uuid", TFieldType::ftWideString, PgValueKind::Text, 36},
    TypeEntry{oid::Jsonb, "jsonb", TFieldType::ftWideString, PgValueKind::Text, 0},
};

// A linear search over the table. The pointer refers to a constant with static lifetime, so
// callers may keep it; it is null for an OID without an entry, and both describing functions must
// test for that.
const TypeEntry* FindType(Oid type)
{
    for (const TypeEntry& entry : kTypeTable)
        if (entry.Type == type)
            return &entry;
    return nullptr;
}

// The server stores a length modifier as length + 4 (VARHDRSZ).
constexpr int kVarHeaderSize = 4;

int NumericPrecision(int typeModifier)
{
    // The precision sits above the low 16 bits once the header size is taken off. For
    // numeric(12,2) the modifier is 786438; less 4 that is 786434, and shifted right by 16 it
    // gives 12.
    return ((typeModifier - kVarHeaderSize) >> 16) & 0xffff;
}

// The scale is an 11-bit signed number since PostgreSQL 15 (numeric(5,-2) is valid).
int NumericScale(int typeModifier)
{
    // The xor and subtraction sign-extend the 11-bit field. A stored 2 becomes 1026 - 1024 = 2; a
    // stored 2046 becomes 1022 - 1024 = -2.
    return (((typeModifier - kVarHeaderSize) & 0x7ff) ^ 1024) - 1024;
}

// ---------------------------------------------------------------- text parsing

struct Cursor {
    // The read position in a text that need not end in NUL, so each read is checked against `end`
    // first. A failed read can leave the position advanced; the parsers then drop the cursor and
    // return the whole original text.
    const char* p;
    const char* end;
    bool atEnd() const { return p >= end; }
    bool take(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // At least `minDigits` digits; at most `maxDigits`.
    bool number(int minDigits, int maxDigits, int& value)
    {
        int count = 0;
        value = 0;
        while (p < end && count < maxDigits && *p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            ++p;
            ++count;
        }
        return count >= minDigits;
    }
};

// "yyyy-mm-dd" (more year digits allowed); `bc` is applied by the caller.
bool ParseDatePart(Cursor& c, int& year, int& month, int& day)
{
    return c.number(4, 9, year) && c.take('-') && c.number(2, 2, month) && c.take('-')
        && c.number(2, 2, day);
}

// "hh:mm:ss[.ffffff]"; the fraction is truncated to milliseconds.
bool ParseTimePart(Cursor& c, int& hour, int& minute, int& second, int& msec)
{
    if (!(c.number(2, 2, hour) && c.take(':') && c.number(2, 2, minute) && c.take(':')
          && c.number(2, 2, second)))
        return false;
    msec = 0;
    if (c.take('.')) {
        // Counts the digits seen, including those past the third that are read but not used, so
        // the cursor ends after the whole fraction.
        int digits = 0;
        while (!c.atEnd() && *c.p >= '0' && *c.p <= '9') {
            if (digits < 3)
                msec = msec * 10 + (*c.p - '0');
            ++digits;
            ++c.p;
        }
        // A point without digits is malformed.
        if (digits == 0)
            return false;
        // Scales a short fraction up to milliseconds: ".5" gives msec 5 with one digit, and two
        // rounds of the loop make it 500. With three or more digits nothing is added, so ".123456"
        // stays 123.
        for (int i = digits; i < 3; ++i)
            msec *= 10;
    }
    return true;
}

// A zone offset "+hh", "+hh:mm" or "+hh:mm:ss" (skipped: the value keeps the
// session's wall-clock time).
bool SkipZoneOffset(Cursor& c)
{
    // A missing offset is accepted, and the cursor stays where it was for the era check.
    if (c.atEnd() || (*c.p != '+' && *c.p != '-'))
        return true;
    ++c.p;
    int part = 0;
    if (!c.number(2, 2, part))
        return false;
    while (c.take(':'))
        if (!c.number(2, 2, part))
            return false;
    return true;
}

// Accepts either the end of the text or exactly " BC" as its last three characters. Anything else
// fails, which makes the caller fall back to plain text.
bool TakeEra(Cursor& c, bool& bc)
{
    bc = false;
    if (c.atEnd())
        return true;
    if (c.end - c.p == 3 && c.p[0] == ' ' && c.p[1] == 'B' && c.p[2] == 'C') {
        bc = true;
        c.p += 3;
        return true;
    }
    return false;
}

// The server's year Y BC is the proleptic year -Y in QDate (which has no year 0).
QDate MakeDate(int year, int month, int day, bool bc)
{
    // With no year 0, the year before 1 is -1, so the number needs its sign changed but no shift:
    // "0044-03-15 BC" becomes year -44.
    return QDate(bc ? -year : year, month, day);
}

// Yields a QDate, or the server's text as a QString when the form is not matched or QDate rejects
// the result. "infinity" takes the second way, as it has no leading digits. Callers must therefore
// look at the type held by the variant.
QVariant ParseDate(const char* text, int length)
{
    Cursor c{text, text + length};
    int year = 0, month = 0, day = 0;
    bool bc = false;
    if (!ParseDatePart(c, year, month, day) || !TakeEra(c, bc) || !c.atEnd())
        return QString::fromUtf8(text, length);
    const QDate date = MakeDate(year, month, day, bc);
    if (!date.isValid())
        return QString::fromUtf8(text, length);
    return date;
}

QVariant ParseTime(const char* text, int length)
{
    Cursor c{text, text + length};
    int hour = 0, minute = 0, second = 0, msec = 0;
    // The end check rejects a time followed by more text, which would otherwise lose its tail
    // without notice.
    if (!ParseTimePart(c, hour, minute, second, msec) || !c.atEnd())
        return QString::fromUtf8(text, length);
    const QTime time(hour, minute, second, msec);
    if (!time.isValid()) // "24:00:00" is a valid PostgreSQL time
        return QString::fromUtf8(text, length);
    return time;
}

QVariant ParseTimestamp(const char* text, int length, bool withZone)
{
    Cursor c{text, text + length};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool bc = false;
    // The order follows the server's output, where the zone offset stands before the era:
    // "0044-03-15 10:00:00+00 BC". Without `withZone` an offset is not skipped, so a text that
    // carries one fails here and is returned unchanged.
    if (!ParseDatePart(c, year, month, day) || !c.take(' ')
        || !ParseTimePart(c, hour, minute, second, msec) || (withZone && !SkipZoneOffset(c))
        || !TakeEra(c, bc) || !c.atEnd())
        return QString::fromUtf8(text, length);
    const QDate date = MakeDate(year, month, day, bc);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return QString::fromUtf8(text, length);
    // Qt::UTC serves as a zone without daylight saving changes, so the wall-clock digits are kept
    // as read. With local time, an hour skipped by a clock change would not exist and would be
    // altered.
    return QDateTime(date, time, Qt::UTC);
}

// The timestamptz text without its zone offset ("2024-01-02 10:00:00.5+01" ->
// "2024-01-02 10:00:00.5"; " BC" is kept).
QString WithoutZoneOffset(const char* text, int length)
{
    // Starts behind "yyyy-mm-dd " (11 characters), because the hyphens of the date would otherwise
    // be taken for the sign of an offset. A year of up to six digits still has its hyphens before
    // this position.
    for (int i = 11; i < length; ++i)
        if (text[i] == '+' || text[i] == '-') {
            int j = i + 1;
            while (j < length && ((text[j] >= '0' && text[j] <= '9') || text[j] == ':'))
                ++j;
            // Joins what stands before the sign with what follows the offset's digits and colons;
            // the second part is empty or the era.
            return QString::fromUtf8(text, i) + QString::fromUtf8(text + j, length - j);
        }
    return QString::fromUtf8(text, length);
}

// Accepts both letter cases; -1 marks a character that is no hex digit, which DecodeByteaText
// turns into an error.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes `value` (0 or more) with at least `width` digits, zero-padded; answers the end.
char* PutDigits(char* out, int value, int width)
{
    // Digits come out lowest first and are turned round below. An int has at most 10 of them, so
    // the array suffices.
    char reversed[12];
    int count = 0;
    // The body runs at least once, so 0 still produces a digit.
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    // Pads up to `width` but cuts nothing: 5 with width 2 gives "05", while 12024 with width 4
    // keeps its five digits.
    for (int i = count; i < width; ++i)
        *out++ = '0';
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

// "yyyy-MM-dd" (the year without its sign, at least four digits).
char* PutDate(char* out, const QDate& date)
{
    const int year = date.year();
    // The sign is dropped because the server expects the era as a suffix; AppendDateTimeText adds
    // " BC" for negative years after the time.
    out = PutDigits(out, year < 0 ? -year : year, 4);
    *out++ = '-';
    out = PutDigits(out, date.month(), 2);
    *out++ = '-';
    return PutDigits(out, date.day(), 2);
}

// "hh:mm:ss.zzz" of a valid time.
char* PutTime(char* out, const QTime& time)
{
    out = PutDigits(out, time.hour(), 2);
    *out++ = ':';
    out = PutDigits(out, time.minute(), 2);
    *out++ = ':';
    out = PutDigits(out, time.second(), 2);
    *out++ = '.';
    return PutDigits(out, time.msec(), 3);
}

// The text of DateTimeText appended to `out`. The values are formatted by hand: this runs
// for every date of every row a COPY sends.
void AppendDateTimeText(const QDateTime& value, bool dateOnly, bool timeOnly, QByteArray& out)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // Large enough for the longest form: a year of up to ten digits, month and day, a blank,
    // twelve characters of time and the era.
    char buffer[64];
    char* end = buffer;
    if (timeOnly) {
        // A duration beyond one day or below zero goes as such (TIME refuses it, an
        // INTERVAL column takes it) rather than as its time of day.
        if (date.isValid() && date != QDate(1899, 12, 30)) {
            out.append(TimeDurationText(value).toLatin1());
            return;
        }
        if (time.isValid())
            end = PutTime(end, time);
        out.append(buffer, end - buffer);
        return;
    }
    end = PutDate(end, date);
    // A date parameter that carries a time other than midnight keeps it, so the server decides
    // what to do with it. With `dateOnly`, midnight on 2024-05-06 gives "2024-05-06", but half
    // past one gives "2024-05-06 01:30:00.000".
    if (!dateOnly || time != QTime(0, 0)) {
        *end++ = ' ';
        if (time.isValid())
            end = PutTime(end, time);
    }
    if (date.year() < 0) {
        // The era goes last, behind the time if there is one, which is the order TakeEra reads. No
        // NUL is copied, since the length is taken from `end`.
        std::memcpy(end, " BC", 3);
        end += 3;
    }
    out.append(buffer, end - buffer);
}

QByteArray DateTimeText(const QDateTime& value, bool dateOnly, bool timeOnly)
{
    QByteArray text;
    AppendDateTimeText(value, dateOnly, timeOnly, text);
    return text;
}

QByteArray FloatText(double value)
{
    // NaN and the infinities are handled first to give them the server's own spelling, the one
    // DecodePgValue reads back.
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    // Writes the fewest digits that still read back as the same double: 0.1 goes out as "0.1",
    // without the tail of its binary value.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// The coarse grouping by which PgParamType, EncodePgParam, ParamText and AppendCopyText choose
// their branch. Sharing it keeps the announced type and the form of the value in step, so a new
// kind has to be considered in each of them.
enum class ParamKind { Text, Integer, Float, Decimal, Boolean, Date, Time, DateTime, Binary, Other };

ParamKind KindOfParam(TFieldType type)
{
    switch (ValueClassOf(type)) {
    case TValueClass::Text:
        return ParamKind::Text;
    // Both widths have the same text form; PgParamType tells them apart again by the data type.
    case TValueClass::Int32:
    case TValueClass::Int64:
        return ParamKind::Integer;
    case TValueClass::Real:
        return ParamKind::Float;
    case TValueClass::Decimal:
        return ParamKind::Decimal;
    case TValueClass::Boolean:
        return ParamKind::Boolean;
    case TValueClass::Date:
        return ParamKind::Date;
    case TValueClass::Time:
        return ParamKind::Time;
    case TValueClass::DateTime:
        return ParamKind::DateTime;
    case TValueClass::Binary:
        return ParamKind::Binary;
    case TValueClass::None:
        return ParamKind::Other;
    }
    return ParamKind::Other;
}

QByteArray TextUtf8(const TParam& param)
{
    QByteArray text = param.AsString().toUtf8();
    // Text-format parameters reach libpq as NUL-terminated strings, so a NUL inside would cut the
    // value short. Raising here names the parameter instead.
    if (text.contains('\0'))
        throw ProviderError(kStateNulCharacter,
                            QStringLiteral("Parameter \"%1\": a text with a NUL character "
                                           "cannot be stored in PostgreSQL")
                                .arg(param.Name()));
    return text;
}

// The text form of a non-NULL parameter (binary values as bytea hex input).
QByteArray ParamText(const TParam& param)
{
    switch (KindOfParam(param.DataType())) {
    case ParamKind::Integer:
        return QByteArray::number(param.AsLargeInt());
    case ParamKind::Float:
        return FloatText(param.AsFloat());
    case ParamKind::Decimal:
        return param.AsBCD().toLatin1();
    case ParamKind::Boolean:
        return param.AsBoolean() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case ParamKind::Date:
        return DateTimeText(param.AsDateTime(), true, false);
    case ParamKind::Time:
        return DateTimeText(param.AsDateTime(), false, true);
    case ParamKind::DateTime:
        return DateTimeText(param.AsDateTime(), false, false);
    case ParamKind::Binary:
        return QByteArrayLiteral("\\x") + param.AsBytes().toHex();
    // Parameters of no known class are sent as their string form, with the same NUL check as text.
    case ParamKind::Text:
    case ParamKind::Other:
        break;
    }
    return TextUtf8(param);
}

// Lexer helpers for HasSeveralStatements / FirstKeyword: the position after the
// token that starts at `i`, or `i` when no quoted token or comment starts there.
qsizetype SkipToken(const QString& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
    if (c == u'-' && next == u'-') {
        // Stops on the newline, not behind it; the callers pass over that character as ordinary or
        // blank.
        while (i < n && sql.at(i) != u'\n')
            ++i;
        return i;
    }
    if (c == u'/' && next == u'*') { // block comments nest in PostgreSQL
        int depth = 0;
        while (i < n) {
            if (sql.at(i) == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
                ++depth;
                i += 2;
            } else if (sql.at(i) == u'*' && i + 1 < n && sql.at(i + 1) == u'/') {
                i += 2;
                if (--depth == 0)
                    return i;
            } else {
                ++i;
            }
        }
        return n;
    }
    if (c == u'\'' || c == u'"') {
        // Backslashes escape only in E'...' strings. In a plain literal such as 'C:\' the
        // backslash is an ordinary character and the quote after it closes the string.
        const bool escapes = c == u'\'' && i > 0 && (sql.at(i - 1) == u'E' || sql.at(i - 1) == u'e');
        ++i;
        while (i < n) {
            const QChar d = sql.at(i++);
            if (escapes && d == u'\\') {
                // May step one past the end when the text stops at a backslash; the loop then ends
                // and `n` is returned.
                ++i;
                continue;
            }
            if (d == c) {
                // A doubled quote stands for one quote inside the token, so 'it''s' is a single
                // literal.
                if (i < n && sql.at(i) == c) {
                    ++i;
                    continue;
                }
                return i;
            }
        }
        return n;
    }
    if (c == u'$') {
        // A dollar sign inside an identifier, as in a$b$, opens no quote.
        if (i > 0 && (sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == u'_'))
            return i;
        qsizetype j = i + 1;
        // A digit after the dollar sign makes it a parameter such as $1.
        if (j < n && sql.at(j).isDigit())
            return i;
        while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
            ++j;
        if (j < n && sql.at(j) == u'$') {
            // The tag includes both dollar signs and must recur exactly. For $$a;b$$ the tag is
            // "$$", the search from index 2 finds it at 5, and the result is 7, so the semicolon
            // inside is never seen by the callers.
            const QString tag = sql.mid(i, j + 1 - i);
            const qsizetype end = sql.indexOf(tag, j + 1);
            return end < 0 ? n : end + tag.size();
        }
    }
    return i;
}

// A further ";" counts as blank, so "SELECT 1;;" is still one statement. Comments are recognised
// here before SkipToken is called, because a quoted token would also be skipped by it but is real
// content.
bool IsBlankOrComment(const QString& sql, qsizetype from)
{
    qsizetype i = from;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace() || c == u';') {
            ++i;
            continue;
        }
        const bool comment = (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-')
            || (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*');
        if (!comment)
            return false;
        i = SkipToken(sql, i);
    }
    return true;
}

} // namespace

PgColumnType DescribePgType(Oid type, int typeModifier)
{
    PgColumnType column;
    const TypeEntry* entry = FindType(type);
    // An unknown type keeps the defaults of PgColumnType: a wide string read as text, with no
    // size.
    if (!entry)
        return column;
    column.FieldType = entry->FieldType;
    column.Kind = entry->Kind;
    column.Size = entry->Size;
    if (type == oid::Varchar || type == oid::Bpchar) {
        // varchar(20) arrives with modifier 24 and gets size 20. With modifier -1 there is no
        // length, and the column is reported as a memo.
        if (typeModifier > kVarHeaderSize)
            column.Size = typeModifier - kVarHeaderSize;
        else
            column.FieldType = TFieldType::ftWideMemo;
    } else if (type == oid::Numeric && typeModifier >= kVarHeaderSize) {
        // Without a modifier, precision and scale stay 0, meaning that none was declared.
        column.Precision = NumericPrecision(typeModifier);
        column.Scale = NumericScale(typeModifier);
    }
    return column;
}

QString PgTypeName(Oid type, int typeModifier)
{
    const TypeEntry* entry = FindType(type);
    if (!entry)
        return QString();
    const QString name = QString::fromLatin1(entry->Name);
    // A negative modifier means none was given. Zero has to pass, because timestamp(0) is a real
    // declaration.
    if (typeModifier < 0)
        return name;
    switch (type) {
    case oid::Varchar:
    case oid::Bpchar:
        if (typeModifier > kVarHeaderSize)
            return QStringLiteral("%1(%2)").arg(name).arg(typeModifier - kVarHeaderSize);
        break;
    case oid::Numeric:
        if (typeModifier >= kVarHeaderSize)
            return QStringLiteral("numeric(%1,%2)")
                .arg(NumericPrecision(typeModifier))
                .arg(NumericScale(typeModifier));
        break;
    case oid::Bit:
    case oid::VarBit:
        // Bit lengths are stored without the header size, so the modifier is the length itself: 8
        // gives "bit(8)".
        return QStringLiteral("%1(%2)").arg(name).arg(typeModifier);
    case oid::Time:
    case oid::TimeTz:
    case oid::Timestamp:
    case oid::TimestampTz: {
        // The precision belongs after the first word, not at the end: "timestamp without time
        // zone" with modifier 3 becomes "timestamp(3) without time zone".
        const qsizetype space = name.indexOf(u' ');
        return name.left(space) + QStringLiteral("(%1)").arg(typeModifier) + name.mid(space);
    }
    default:
        break;
    }
    return name;
}

QVariant DecodePgValue(PgValueKind kind, const char* text, int length)
{
    switch (kind) {
    case PgValueKind::Text:
    // Numeric stays text because a double could not hold all of its digits.
    case PgValueKind::Numeric:
        return QString::fromUtf8(text, length);
    case PgValueKind::Boolean:
        return length > 0 && text[0] == 't';
    case PgValueKind::Integer: {
        qint64 value = 0;
        // from_chars works on a pointer range and ignores the locale. The value counts when there
        // is no error and the whole text was used; an overflow or leftover characters give the
        // text back.
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error != std::errc() || end != text + length)
            return QString::fromUtf8(text, length);
        return value;
    }
    case PgValueKind::Float: {
        double value = 0.0;
        // Also reads "NaN", "Infinity" and "-Infinity", so these become doubles and not text.
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error != std::errc() || end != text + length)
            return QString::fromUtf8(text, length);
        return value;
    }
    case PgValueKind::Float4: {
        // The server prints the shortest text that identifies the float ("0.1"); read
        // as a float, the double is exactly the stored value.
        float value = 0.0f;
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error != std::errc() || end != text + length)
            return QString::fromUtf8(text, length);
        return double(value);
    }
    case PgValueKind::Bytea:
        return DecodeByteaText(text, length);
    case PgValueKind::Date:
        return ParseDate(text, length);
    case PgValueKind::Time:
        return ParseTime(text, length);
    case PgValueKind::Timestamp:
        return ParseTimestamp(text, length, false);
    case PgValueKind::TimestampTz:
        return ParseTimestamp(text, length, true);
    }
    return QString::fromUtf8(text, length);
}

QString PgValueText(PgValueKind kind, const char* text, int length)
{
    switch (kind) {
    case PgValueKind::Bytea:
        return QString::fromUtf8(DecodeByteaText(text, length));
    case PgValueKind::TimestampTz:
        return WithoutZoneOffset(text, length);
    case PgValueKind::Boolean:
        // Booleans differ from the server's text as well: its "t" is spelled out as "true", and
        // other input gives "false".
        return length > 0 && text[0] == 't' ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString::fromUtf8(text, length);
    }
}

QByteArray DecodeByteaText(const char* text, int length)
{
    if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
        // Two hex digits make one byte, so "\x4142" with length 6 allocates 2 bytes. The loop
        // below writes exactly that many, which matters because the array starts uninitialized.
        QByteArray bytes((length - 2) / 2, Qt::Uninitialized);
        char* out = bytes.data();
        for (int i = 2; i + 1 < length; i += 2) {
            const int high = HexValue(text[i]);
            const int low = HexValue(text[i + 1]);
            if (high < 0 || low < 0)
                throw ProviderError(kStateDataException,
                                    QStringLiteral("Invalid bytea text from the server"));
            *out++ = char((high << 4) | low);
        }
        return bytes;
    }
    // Escape format (bytea_output = escape): octal escapes and doubled backslashes.
    QByteArray bytes;
    // The encoded length is an upper bound, as escapes shrink when decoded.
    bytes.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (i + 1 < length && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (i + 3 < length) {
            // Three octal digits form one byte: "\101" gives 64 + 0 + 1 = 65, the letter A. The
            // condition above ensures that three characters follow the backslash.
            bytes += char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3)
                          | (text[i + 3] - '0'));
            i += 3;
        }
    }
    return bytes;
}

qint64 DecodedByteaLength(const char* text, int length)
{
    // In hex format the length follows from the text length without decoding, so the digits are
    // not checked and nothing is raised here. The escape format has no fixed ratio and must be
    // decoded to be counted.
    if (length >= 2 && text[0] == '\\' && text[1] == 'x')
        return (length - 2) / 2;
    return DecodeByteaText(text, length).size();
}

Oid PgParamType(const TParam& param)
{
    switch (KindOfParam(param.DataType())) {
    case ParamKind::Integer:
        // An unsigned 32-bit value can exceed the int4 maximum of 2147483647, so it is sent as
        // int8 like the 64-bit type.
        return param.DataType() == TFieldType::ftLargeint || param.DataType() == TFieldType::ftLongWord
            ? oid::Int8
            : oid::Int4;
    case ParamKind::Float:
        return oid::Float8;
    case ParamKind::Decimal:
        return oid::Numeric;
    case ParamKind::Boolean:
        return oid::Bool;
    case ParamKind::Binary:
        return oid::Bytea;
    default:
        return oid::Unspecified;
    }
}

bool EncodePgParam(const TParam& param, Oid type, QByteArray& out, bool& binary)
{
    binary = false;
    // For NULL, `out` is left untouched and the caller must go by the result; `binary` has already
    // been set to false.
    if (param.IsNull())
        return false;
    // Raw bytes need both a bytea target and a binary parameter. A binary parameter prepared as
    // another type goes as hex text, and a text parameter for bytea is left for the server to
    // parse.
    if (type == oid::Bytea && KindOfParam(param.DataType()) == ParamKind::Binary) {
        out = param.AsBytes();
        binary = true;
        return true;
    }
    out = ParamText(param);
    return true;
}

namespace {

// Appends bytes in COPY's text format: backslash, tab, newline and carriage return
// escaped, everything else as it is (copied in runs).
void AppendCopyEscaped(const char* data, qsizetype size, QByteArray& line)
{
    // Start of the stretch not yet copied. For "a", tab, "b" the loop copies "a", writes the two
    // characters of the escape and moves `run` to 2; the append after the loop adds "b". UTF-8
    // sequences pass intact, since their bytes are never equal to these ASCII characters.
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
            continue;
        line.append(data + run, i - run);
        switch (c) {
        case '\\':
            line.append("\\\\", 2);
            break;
        case '\t':
            line.append("\\t", 2);
            break;
        case '\n':
            line.append("\\n", 2);
            break;
        default:
            line.append("\\r", 2);
            break;
        }
        run = i + 1;
    }
    line.append(data + run, size - run);
}

} // namespace

// Appends one field, without the tab or line end around it, which are left to the caller.
void AppendCopyText(const TParam& param, QByteArray& line)
{
    if (param.IsNull()) {
        // Written unescaped on purpose: a text that consists of these same two characters gets its
        // backslash doubled, so the server can tell it from NULL.
        line += "\\N";
        return;
    }
    // Numbers and dates have no character that needs escaping: they go straight into
    // the line. The other kinds take their ParamText form, escaped.
    switch (KindOfParam(param.DataType())) {
    case ParamKind::Integer: {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room.
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, param.AsLargeInt()).ptr;
        line.append(digits, end - digits);
        return;
    }
    case ParamKind::Date:
        AppendDateTimeText(param.AsDateTime(), true, false, line);
        return;
    case ParamKind::Time:
        AppendDateTimeText(param.AsDateTime(), false, true, line);
        return;
    case ParamKind::DateTime:
        AppendDateTimeText(param.AsDateTime(), false, false, line);
        return;
    case ParamKind::Binary:
        line += "\\\\x"; // bytea hex input, its backslash escaped
        line += param.AsBytes().toHex();
        return;
    default:
        break;
    }
    // Floats, decimals, booleans and text arrive here. A text with a NUL raises before anything
    // has been appended for this field.
    const QByteArray text = ParamText(param);
    AppendCopyEscaped(text.constData(), text.size(), line);
}

bool HasSeveralStatements(const QString& sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype after = SkipToken(sql, i);
        if (after != i) {
            i = after;
            continue;
        }
        if (sql.at(i) == u';')
            return !IsBlankOrComment(sql, i + 1);
        ++i;
    }
    return false;
}

// Collects up to two words, since some statements are told apart by the second: "insert into t"
// gives INSERT and INTO. The result is empty when the text does not begin with a word.
QString FirstKeyword(const QString& sql, QString* second)
{
    const qsizetype n = sql.size();
    QString words[2];
    int found = 0;
    qsizetype i = 0;
    while (i < n && found < 2) {
        const QChar c = sql.at(i);
        if (c.isSpace() || c == u'(') {
            ++i;
            continue;
        }
        const qsizetype after = SkipToken(sql, i);
        if (after != i) {
            // Comments are passed over, but a quoted token ends the search, as a name or literal
            // is no keyword. For SELECT "a" the second word therefore stays empty.
            if (c == u'\'' || c == u'"' || c == u'$')
                break;
            i = after;
            continue;
        }
        qsizetype end = i;
        while (end < n && (sql.at(end).isLetter() || sql.at(end) == u'_'))
            ++end;
        // A digit, operator or other symbol ends the search; in "SELECT *" this leaves the second
        // word empty.
        if (end == i)
            break;
        words[found++] = sql.mid(i, end - i).toUpper();
        i = end;
    }
    // Written even when no second word was found, so an earlier value in the caller's string is
    // cleared.
    if (second)
        *second = words[1];
    return words[0];
}

} // namespace kelvane::pack::pg
