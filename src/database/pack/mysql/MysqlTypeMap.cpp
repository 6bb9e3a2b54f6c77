/*
 * Turns the metadata that the server sends for one result column into the description by which the
 * column is reported and its values are read. The lookup walks a constant table from the top and
 * takes the first row whose type code and extra condition fit; two fallback rows serve codes the
 * table lacks. That row settles value kind and field type, after which size, precision, scale and
 * fraction digits are computed from the field's length and decimals. The native name is refined
 * last, in steps where a later one overrides an earlier one. No state is kept between calls.
 */
#include "MysqlTypeMap.h"

#include <limits>

namespace kelvane::pack::mysql {

namespace {

// Which columns of one type code a row of the table applies to.
enum class Match : uint8_t {
    Any,
    Boolean,  // TINYINT(1) while "MySQL.EnableBoolean" is on
    Signed,
    Unsigned,
    Text,     // a character set other than binary
    Binary,   // character set 63 (binary strings, BLOBs)
};

// code and match select the row; the other members are what a selected column receives. Rows of
// one code that can overlap must stand with the narrower condition first.
struct TypeRow {
    enum_field_types code;
    Match match;
    MysqlValueKind kind;
    TFieldType unicodeType; // reported while "UseUnicode" is on (the default)
    TFieldType ansiType;    // reported with "UseUnicode=False"
    const char* nativeName; // the server's type name (TRowColumn::NativeType)
};

using K = MysqlValueKind;
using F = TFieldType;

// The native type table; the first row that matches a column wins.
constexpr TypeRow kTypeTable[] = {
    {MYSQL_TYPE_TINY, Match::Boolean, K::Boolean, F::ftBoolean, F::ftBoolean, "tinyint"},
    {MYSQL_TYPE_TINY, Match::Signed, K::Signed, F::ftSmallint, F::ftSmallint, "tinyint"},
    {MYSQL_TYPE_TINY, Match::Unsigned, K::Unsigned, F::ftSmallint, F::ftSmallint, "tinyint"},
    {MYSQL_TYPE_SHORT, Match::Signed, K::Signed, F::ftSmallint, F::ftSmallint, "smallint"},
    {MYSQL_TYPE_SHORT, Match::Unsigned, K::Unsigned, F::ftInteger, F::ftInteger, "smallint"},
    {MYSQL_TYPE_INT24, Match::Signed, K::Signed, F::ftInteger, F::ftInteger, "mediumint"},
    {MYSQL_TYPE_INT24, Match::Unsigned, K::Unsigned, F::ftInteger, F::ftInteger, "mediumint"},
    {MYSQL_TYPE_LONG, Match::Signed, K::Signed, F::ftInteger, F::ftInteger, "int"},
    {MYSQL_TYPE_LONG, Match::Unsigned, K::Unsigned, F::ftLargeint, F::ftLargeint, "int"},
    {MYSQL_TYPE_LONGLONG, Match::Signed, K::Signed, F::ftLargeint, F::ftLargeint, "bigint"},
    {MYSQL_TYPE_LONGLONG, Match::Unsigned, K::Unsigned, F::ftLargeint, F::ftLargeint, "bigint"},
    {MYSQL_TYPE_YEAR, Match::Any, K::Signed, F::ftSmallint, F::ftSmallint, "year"},
    {MYSQL_TYPE_BIT, Match::Any, K::Bit, F::ftLargeint, F::ftLargeint, "bit"},
    {MYSQL_TYPE_NEWDECIMAL, Match::Any, K::Decimal, F::ftFMTBcd, F::ftFMTBcd, "decimal"},
    {MYSQL_TYPE_DECIMAL, Match::Any, K::Decimal, F::ftFMTBcd, F::ftFMTBcd, "decimal"},
    {MYSQL_TYPE_FLOAT, Match::Any, K::Float, F::ftFloat, F::ftFloat, "float"},
    {MYSQL_TYPE_DOUBLE, Match::Any, K::Double, F::ftFloat, F::ftFloat, "double"},
    {MYSQL_TYPE_DATE, Match::Any, K::Date, F::ftDate, F::ftDate, "date"},
    {MYSQL_TYPE_NEWDATE, Match::Any, K::Date, F::ftDate, F::ftDate, "date"},
    {MYSQL_TYPE_DATETIME, Match::Any, K::DateTime, F::ftDateTime, F::ftDateTime, "datetime"},
    {MYSQL_TYPE_TIMESTAMP, Match::Any, K::DateTime, F::ftDateTime, F::ftDateTime, "timestamp"},
    {MYSQL_TYPE_TIME, Match::Any, K::Time, F::ftTime, F::ftTime, "time"},
    {MYSQL_TYPE_VARCHAR, Match::Binary, K::Binary, F::ftVarBytes, F::ftVarBytes, "varbinary"},
    {MYSQL_TYPE_VARCHAR, Match::Text, K::Text, F::ftWideString, F::ftString, "varchar"},
    {MYSQL_TYPE_VAR_STRING, Match::Binary, K::Binary, F::ftVarBytes, F::ftVarBytes, "varbinary"},
    {MYSQL_TYPE_VAR_STRING, Match::Text, K::Text, F::ftWideString, F::ftString, "varchar"},
    {MYSQL_TYPE_STRING, Match::Binary, K::Binary, F::ftBytes, F::ftBytes, "binary"},
    {MYSQL_TYPE_STRING, Match::Text, K::Text, F::ftWideString, F::ftString, "char"},
    {MYSQL_TYPE_ENUM, Match::Any, K::Text, F::ftWideString, F::ftString, "enum"},
    {MYSQL_TYPE_SET, Match::Any, K::Text, F::ftWideString, F::ftString, "set"},
    {MYSQL_TYPE_JSON, Match::Any, K::Text, F::ftWideMemo, F::ftMemo, "json"},
    {MYSQL_TYPE_TINY_BLOB, Match::Binary, K::Binary, F::ftBlob, F::ftBlob, "blob"},
    {MYSQL_TYPE_TINY_BLOB, Match::Text, K::Text, F::ftWideMemo, F::ftMemo, "text"},
    {MYSQL_TYPE_MEDIUM_BLOB, Match::Binary, K::Binary, F::ftBlob, F::ftBlob, "blob"},
    {MYSQL_TYPE_MEDIUM_BLOB, Match::Text, K::Text, F::ftWideMemo, F::ftMemo, "text"},
    {MYSQL_TYPE_LONG_BLOB, Match::Binary, K::Binary, F::ftBlob, F::ftBlob, "blob"},
    {MYSQL_TYPE_LONG_BLOB, Match::Text, K::Text, F::ftWideMemo, F::ftMemo, "text"},
    {MYSQL_TYPE_BLOB, Match::Binary, K::Binary, F::ftBlob, F::ftBlob, "blob"},
    {MYSQL_TYPE_BLOB, Match::Text, K::Text, F::ftWideMemo, F::ftMemo, "text"},
    {MYSQL_TYPE_GEOMETRY, Match::Any, K::Binary, F::ftBlob, F::ftBlob, "geometry"},
    {MYSQL_TYPE_NULL, Match::Any, K::Null, F::ftWideString, F::ftString, "null"},
};

// Unknown type codes (types of newer servers): bytes stay bytes, text stays text.
constexpr TypeRow kUnknownBinary = {MYSQL_TYPE_NULL, Match::Any, K::Binary, F::ftBlob,
                                    F::ftBlob, "unknown"};
// Both fallback rows carry MYSQL_TYPE_NULL as a filler code that is not matched against the
// column. It also keeps them out of the BLOB tests in DescribeMysqlColumn, so their name stays
// free of a size prefix.
constexpr TypeRow kUnknownText = {MYSQL_TYPE_NULL, Match::Any, K::Text, F::ftWideMemo,
                                  F::ftMemo, "unknown"};

// Text and binary columns share type codes (TEXT and BLOB, CHAR and BINARY), so this character set
// number is what separates them.
constexpr unsigned int kBinaryCharset = 63;
// The server's "not fixed" number of decimals of floats and computed temporal values.
constexpr unsigned int kNotFixedDecimals = 31;

bool Matches(const TypeRow& row, const MYSQL_FIELD& field, const MysqlTypeOptions& options)
{
    if (row.code != field.type)
        return false;
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    switch (row.match) {
    case Match::Any:
        return true;
    case Match::Boolean:
        // The sign is not looked at, so an unsigned TINYINT(1) is a Boolean too. With the option
        // off, the column falls through to the Signed or Unsigned row below and is reported as
        // ftSmallint.
        return options.EnableBoolean && field.length == 1;
    case Match::Signed:
        return !isUnsigned;
    case Match::Unsigned:
        return isUnsigned;
    case Match::Text:
        return field.charsetnr != kBinaryCharset;
    case Match::Binary:
        return field.charsetnr == kBinaryCharset;
    }
    return false;
}

// Lengths are unsigned and can exceed an int: a LONGBLOB reports 4294967295, which a plain cast
// would turn negative. It is reported as 2147483647 instead.
int ClampSize(unsigned long long value)
{
    return value > unsigned(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                             : int(value);
}

// The server gives text lengths in bytes for the widest character, so VARCHAR(50) in a four-byte
// set reports 200 and 200 / 4 gives back 50. An unknown character set counts as one byte, which
// also keeps the caller from dividing by zero.
unsigned int BytesPerCharacter(const MYSQL_FIELD& field)
{
    const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(field.charsetnr);
    return charset && charset->char_maxlen > 0 ? charset->char_maxlen : 1;
}

// TEXT and BLOB arrive with one type code; their length tells the four sizes apart.
QString SizedBlobName(const char* base, unsigned long long units)
{
    // The limits are the largest lengths of the four types, so `units` must be in the unit the
    // type is declared in. A text column of 262140 bytes in a four-byte set is passed as 65535
    // characters and stays "text"; its byte count would make it "mediumtext".
    const QString name = QString::fromLatin1(base);
    if (units <= 0xFFu)
        return QStringLiteral("tiny") + name;
    if (units <= 0xFFFFu)
        return name;
    if (units <= 0xFFFFFFu)
        return QStringLiteral("medium") + name;
    return QStringLiteral("long") + name;
}

// Reads one of the optional name attributes that MariaDB servers attach to a column. An empty
// result means the attribute is absent, and the caller then keeps the name it has. The text is
// taken by its length, not up to a terminating zero.
QString ExtendedName(const MYSQL_FIELD& field, enum mariadb_field_attr_t attribute)
{
    MARIADB_CONST_STRING text{nullptr, 0};
    if (mariadb_field_attr(&text, &field, attribute) != 0 || !text.str || text.length == 0)
        return QString();
    return QString::fromUtf8(text.str, qsizetype(text.length));
}

} // namespace

// The strings are copied out of `field`, so the returned column may outlive the result metadata it
// was made from.
MysqlColumn DescribeMysqlColumn(const MYSQL_FIELD& field, const MysqlTypeOptions& options)
{
    const TypeRow* row = nullptr;
    for (const TypeRow& candidate : kTypeTable)
        if (Matches(candidate, field, options)) {
            row = &candidate;
            break;
        }
    if (!row)
        row = field.charsetnr == kBinaryCharset ? &kUnknownBinary : &kUnknownText;

    MysqlColumn column;
    column.Kind = row->kind;
    // The code from the wire is kept, not the one of the row, so a column described by a fallback
    // row still shows its real type.
    column.NativeCode = field.type;
    column.Info.Name = QString::fromUtf8(field.name, qsizetype(field.name_length));
    column.Info.DataType = options.UseUnicode ? row->unicodeType : row->ansiType;
    column.Info.Required = (field.flags & NOT_NULL_FLAG) != 0;

    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    QString nativeName = QString::fromLatin1(row->nativeName);
    // ENUM and SET columns arrive with the type code of CHAR and are told apart by a flag. They
    // have matched the "char" row by now, whose kind and field type suit them; the name alone
    // needs correcting.
    if (field.flags & ENUM_FLAG)
        nativeName = QStringLiteral("enum");
    else if (field.flags & SET_FLAG)
        nativeName = QStringLiteral("set");

    switch (row->kind) {
    case K::Text: {
        const unsigned long long characters = field.length / BytesPerCharacter(field);
        column.Info.Size = ClampSize(characters);
        if (row->code == MYSQL_TYPE_TINY_BLOB || row->code == MYSQL_TYPE_BLOB
            || row->code == MYSQL_TYPE_MEDIUM_BLOB || row->code == MYSQL_TYPE_LONG_BLOB)
            nativeName = SizedBlobName("text", characters);
        break;
    }
    case K::Binary:
        column.Info.Size = ClampSize(field.length);
        if (row->code == MYSQL_TYPE_TINY_BLOB || row->code == MYSQL_TYPE_BLOB
            || row->code == MYSQL_TYPE_MEDIUM_BLOB || row->code == MYSQL_TYPE_LONG_BLOB)
            nativeName = SizedBlobName("blob", field.length);
        break;
    case K::Signed:
    case K::Unsigned:
    case K::Bit:
        // For integers the length is the display width in digits, for BIT(n) it is n.
        column.Info.Precision = ClampSize(field.length);
        break;
    case K::Decimal: {
        // The server's display width of DECIMAL(M,D) is M + (D > 0) + (signed ? 1 : 0).
        // The width of the signed form is reported, M + 1 + (D > 0), whatever the sign,
        // so readers that take the digits back from the width get M for every column.
        const unsigned long fraction = field.decimals > 0 ? 1 : 0;
        const unsigned long sign = isUnsigned ? 0 : 1;
        // DECIMAL(10,2) arrives with length 12 when signed and 11 when unsigned; both give 10
        // digits here and a precision of 12 below. The comparison guards the unsigned subtraction,
        // which would wrap to a huge number for a length too short to hold point and sign.
        const unsigned long digits = field.length > fraction + sign
                                         ? field.length - fraction - sign
                                         : field.length;
        column.Info.Precision = ClampSize(digits + 1 + fraction);
        column.Info.Scale = int(field.decimals);
        column.Decimals = field.decimals;
        break;
    }
    case K::Float:
    case K::Double:
        column.Info.Precision = ClampSize(field.length);
        // FLOAT(7,3) reports 3 decimals and gets scale 3; a plain FLOAT reports 31, which is no
        // digit count and becomes 0.
        column.Info.Scale = field.decimals < kNotFixedDecimals ? int(field.decimals) : 0;
        break;
    case K::DateTime:
    case K::Time:
        // 0-6 fraction digits; "not fixed" (computed values) prints what the value has.
        column.Decimals = field.decimals <= 6 ? field.decimals : kNotFixedDecimals;
        // The scale has no way to say "not fixed", so such columns report 0 while Decimals keeps
        // the marker 31 for printing. DATETIME(3) gets 3 in both.
        column.Info.Scale = field.decimals <= 6 ? int(field.decimals) : 0;
        break;
    case K::Boolean:
    case K::Date:
    case K::Null:
        break;
    }

    // Names sent by the server are more exact than the table's and replace whatever was chosen
    // above. The format name wins when both are present.
    const QString serverName = ExtendedName(field, MARIADB_FIELD_ATTR_FORMAT_NAME);
    const QString dataTypeName = ExtendedName(field, MARIADB_FIELD_ATTR_DATA_TYPE_NAME);
    if (!serverName.isEmpty())
        nativeName = serverName; // "json" of MariaDB, whose JSON is LONGTEXT on the wire
    else if (!dataTypeName.isEmpty())
        nativeName = dataTypeName; // plugin types such as "uuid" or "inet6"
    // The suffix is added after the name is final, or a server name would overwrite it: "int"
    // becomes "int unsigned". YEAR is left out because it carries the unsigned flag without being
    // declared so; Boolean and BIT columns get no suffix either.
    if (isUnsigned && (row->kind == K::Signed || row->kind == K::Unsigned
                       || row->kind == K::Decimal || row->kind == K::Float
                       || row->kind == K::Double) && row->code != MYSQL_TYPE_YEAR)
        nativeName += QStringLiteral(" unsigned");
    column.Info.NativeType = nativeName;
    return column;
}

} // namespace kelvane::pack::mysql
