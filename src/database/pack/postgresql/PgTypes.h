// The PostgreSQL type table of the provider: server type OIDs -> TFieldType, the
// decoding of the server's text output into the values of the row-source rules, and
// the encoding of statement parameters.
//
// Results are read in text format (session settings: DateStyle ISO, bytea_output hex,
// extra_float_digits 3, client_encoding UTF8), so every type the server knows has a
// readable form; decimals keep every digit as their decimal text. Plain functions and
// constant tables; any thread.
#pragma once

#include "database/pack/Params.h"
#include "data/FieldTypes.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace kelvane::pack::pg {

// Built-in type OIDs (fixed by the server's catalogue, pg_type.dat).
namespace oid {
inline constexpr Oid Unspecified = 0;
inline constexpr Oid Bool = 16;
inline constexpr Oid Bytea = 17;
inline constexpr Oid Char = 18;
inline constexpr Oid Name = 19;
inline constexpr Oid Int8 = 20;
inline constexpr Oid Int2 = 21;
inline constexpr Oid Int4 = 23;
inline constexpr Oid Text = 25;
inline constexpr Oid Oid_ = 26;
inline constexpr Oid Json = 114;
inline constexpr Oid Xml = 142;
inline constexpr Oid Float4 = 700;
inline constexpr Oid Float8 = 701;
inline constexpr Oid Unknown = 705;
inline constexpr Oid Money = 790;
inline constexpr Oid Bpchar = 1042;
inline constexpr Oid Varchar = 1043;
inline constexpr Oid Date = 1082;
inline constexpr Oid Time = 1083;
inline constexpr Oid Timestamp = 1114;
inline constexpr Oid TimestampTz = 1184;
inline constexpr Oid Interval = 1186;
inline constexpr Oid TimeTz = 1266;
inline constexpr Oid Bit = 1560;
inline constexpr Oid VarBit = 1562;
inline constexpr Oid Numeric = 1700;
inline constexpr Oid Uuid = 2950;
inline constexpr Oid Jsonb = 3802;
} // namespace oid

// How the text of a column's value is decoded.
enum class PgValueKind : uint8_t {
    Text,        // QString
    Boolean,     // "t"/"f" -> bool
    Integer,     // qint64
    Float,       // double ("NaN", "Infinity", "-Infinity" included)
    Float4,      // real: read as a float and widened, so the double is the stored value
    Numeric,     // decimal text as QString ("NaN"/"Infinity" stay text)
    Bytea,       // hex text -> QByteArray
    Date,        // QDate
    Time,        // QTime
    Timestamp,   // QDateTime (naive, Qt::UTC)
    TimestampTz, // QDateTime: the wall-clock time of the session's time zone (naive)
};

// A result column's type as the provider reports it.
struct PgColumnType {
    TFieldType FieldType = TFieldType::ftWideString;
    PgValueKind Kind = PgValueKind::Text;
    int Size = 0;      // characters for character types with a length
    int Precision = 0; // declared digits of numeric(p,s)
    int Scale = 0;
};

// The table: a type OID and the column's type modifier (PQfmod, -1 when none).
PgColumnType DescribePgType(Oid type, int typeModifier);
// The server's name of a built-in type with its modifiers ("character varying(20)",
// "numeric(12,2)"); empty for a type the table does not know.
QString PgTypeName(Oid type, int typeModifier);

// The value of one field given as the server's text (`length` bytes, no NUL needed).
// Values that the Qt types cannot hold (dates "infinity", years BC before 9999 BC,
// "24:00:00", numeric "NaN") are given as their text.
QVariant DecodePgValue(PgValueKind kind, const char* text, int length);
// The text form the provider gives for AsString: the server's text, except that bytea
// is decoded (its bytes as UTF-8) and the zone offset of timestamptz is dropped.
QString PgValueText(PgValueKind kind, const char* text, int length);
// Bytes of a bytea value in hex output format ("\x4142"); the escape format is
// accepted too.
QByteArray DecodeByteaText(const char* text, int length);
qint64 DecodedByteaLength(const char* text, int length);

// The parameter type sent for a parameter: numbers, booleans and binary values are
// typed; text, dates and times go unspecified so the server takes the type from the
// context (a text value fits uuid, json or enum columns; an ISO date-time fits date,
// timestamp and timestamptz). NULL parameters without a data type are unspecified.
Oid PgParamType(const TParam& param);

// The value of `param` for the wire in the form of `type` (the type that was
// prepared): binary bytes for bytea, text otherwise. Answers false for NULL. Raises
// DBError 22021 for a text with a NUL character (the server cannot store one).
bool EncodePgParam(const TParam& param, Oid type, QByteArray& out, bool& binary);

// The text of a value in the form of a COPY ... FROM STDIN text line: the parameter's
// text form with backslash, tab and line breaks escaped, "\N" for NULL; bytea as
// "\\x" followed by hex digits.
void AppendCopyText(const TParam& param, QByteArray& line);

// True when `sql` holds more than one statement (a ";" outside quotes, comments and
// dollar quotes followed by more than blanks and comments).
bool HasSeveralStatements(const QString& sql);
// The first keyword of `sql` in upper case (blanks, comments and parentheses skipped).
QString FirstKeyword(const QString& sql, QString* second = nullptr);

} // namespace kelvane::pack::pg
