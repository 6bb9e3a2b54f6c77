// The Oracle provider's type rules, in one place:
//   - the native type -> TFieldType table (by column description and by type name),
//     with the form each type is fetched in;
//   - the bind form chosen for each parameter type;
//   - the byte forms Kelvane reads and writes itself: NUMBER (as SQLT_VNU delivers it)
//     to decimal text, and DATE's 7 bytes (SQLT_DAT) to and from a naive date-time.
// Plain functions and values, free of OCI calls, usable from any thread.
#pragma once

#include "OciApi.h"

#include "data/FieldTypes.h"
#include "database/pack/Params.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kelvane::pack::oracle {

// How a select-list column is fetched.
enum class OracleFetchKind : uint8_t {
    Text,         // SQLT_CHR into a UTF-8 buffer
    Number,       // SQLT_VNU: NUMBER / FLOAT bytes, read into decimal text
    Double,       // SQLT_BDOUBLE
    Date,         // SQLT_DAT: 7 bytes
    Timestamp,    // OCIDateTime descriptors (TIMESTAMP and its time-zone forms)
    Raw,          // SQLT_BIN
    LongText,     // SQLT_LVC: LONG
    LongRaw,      // SQLT_LVB: LONG RAW
    Clob,         // LOB locator, read as text
    Blob,         // LOB locator, read as bytes
    Unsupported,  // BFILE, object types, cursors: not read
};

struct OracleColumnForm {
    TFieldType type = TFieldType::ftUnknown;
    OracleFetchKind fetch = OracleFetchKind::Unsupported;
    QString nativeName; // "VARCHAR2", "NUMBER", "TIMESTAMP WITH TIME ZONE", ...
};

// The field type of NUMBER(precision, scale) as read: scale 0 with precision 1..9 ->
// ftInteger, 10..18 -> ftLargeint; FLOAT (precision > 0, scale -127) -> ftFloat; any
// other NUMBER (unconstrained, a scale, or 19+ digits) -> ftFMTBcd, or ftFloat when
// exact decimals are off.
TFieldType OracleNumberFieldType(int precision, int scale, bool exactDecimals);

// The form of a column as OCI describes it: `typeCode` is OCI_ATTR_DATA_TYPE, `charsetForm`
// OCI_ATTR_CHARSET_FORM (SQLCS_NCHAR for national types), precision and scale as
// described.
OracleColumnForm OracleColumnFormFor(ub2 typeCode, ub1 charsetForm, int precision, int scale,
                                     bool exactDecimals = true);

// The field type of a type name as ALL_TAB_COLUMNS spells it ("VARCHAR2", "NUMBER",
// "TIMESTAMP(6) WITH TIME ZONE", "INTERVAL DAY(2) TO SECOND(6)", ...) with its precision
// and scale (-1 when NULL); ftUnknown for names outside the table (object types).
TFieldType OracleFieldTypeForTypeName(const QString& typeName, int precision, int scale);

// How a parameter value is bound.
enum class OracleBindKind : uint8_t {
    Null,      // no value in any row: SQLT_CHR with a NULL indicator
    Text,      // SQLT_CHR, UTF-8
    Decimal,   // SQLT_CHR holding decimal text with "." (session NLS_NUMERIC_CHARACTERS '.,')
    Integer,   // SQLT_INT, 8 bytes
    Float,     // SQLT_BDOUBLE, 8 bytes
    Date,      // SQLT_DAT, 7 bytes (whole seconds)
    Timestamp, // SQLT_TIMESTAMP descriptor (fractional seconds)
    Raw,       // SQLT_BIN
    Clob,      // temporary CLOB
    Blob,      // temporary BLOB
};

// Values above this many bytes go as temporary LOBs: a text or RAW bind longer than
// 4000 bytes counts as a LONG bind, which Oracle only accepts for LONG columns and
// after every other bind (ORA-01461, ORA-24816).
inline constexpr qsizetype kLongBindThreshold = 4000;

// The bind kind of one parameter from its data type, LOB type and value: text types ->
// Text, integers and booleans -> Integer, floats -> Float, BCD -> Decimal, date-time
// types -> Date (Timestamp when the value has milliseconds; ftTimeStamp and
// ftOraTimeStamp always Timestamp), binary types -> Raw; LOB type ftOraClob/ftOraBlob
// or the data types ftOraClob/ftOraBlob -> Clob/Blob; NULL -> Null.
OracleBindKind OracleBaseBindKind(const TParam& param);
// Text and Raw values longer than kLongBindThreshold bytes become Clob and Blob.
OracleBindKind OracleSizedBindKind(OracleBindKind kind, qsizetype bytes);
// Both rules for one parameter: its base kind, sized by the UTF-8 bytes of a text or the
// bytes of a binary value.
OracleBindKind OracleBindKindFor(const TParam& param);
// The kind of one bind column of an array execute from the kinds of two of its rows:
// Null yields to the other; Date+Timestamp -> Timestamp; Text+Clob -> Clob;
// Raw+Blob -> Blob; Integer+Float -> Float; Integer or Float with Decimal -> Decimal;
// any other mixture -> Text (or Clob when one of them is a LOB).
OracleBindKind MergeOracleBindKinds(OracleBindKind a, OracleBindKind b);
// The SQLT code bound for a kind.
ub2 OracleBindSqlt(OracleBindKind kind);
const char* OracleBindKindName(OracleBindKind kind);

// NUMBER bytes (the internal form: exponent byte, then base-100 digits; SQLT_VNU puts
// the length in front, which the caller removes) as canonical decimal text: "0",
// "-123.45", "0.001"; "Infinity" / "-Infinity" for the infinities. A null QString for
// bytes that are no NUMBER.
QString OracleNumberText(const unsigned char* bytes, int length);
// Decimal text padded with zeros to `scale` digits after the point ("1.5", 3 -> "1.500").
QString PadDecimalScale(const QString& text, int scale);

// DATE's 7 bytes: century + 100, year of century + 100, month, day, hour + 1,
// minute + 1, second + 1 (years before 1 are negative: -4712 is 53, 88). Milliseconds
// are dropped. False for an invalid value or a year outside -4712..9999.
bool EncodeOracleDate(const QDateTime& value, unsigned char out[7]);
// The naive (UTC) date-time of DATE's 7 bytes; invalid for bytes that are no date.
QDateTime DecodeOracleDate(const unsigned char bytes[7]);

} // namespace kelvane::pack::oracle
