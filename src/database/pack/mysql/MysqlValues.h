// One value of a MySQL result row and its conversions, shared by the binary-protocol
// and the text-protocol cursors so both hand out exactly the same values.
//
// Value forms (QVariant) by kind: see MysqlValueKind. Two need a word:
// - TIME covers -838:59:59.999999 to 838:59:59.999999. A value within one day
//   (00:00:00 to 23:59:59.999) is a QTime; any other (negative, 24 hours or more) is a
//   QDateTime on the day of date-time 0 (1899-12-30 00:00, Qt::UTC) plus the signed
//   duration: -01:30:00 is 1899-12-29 22:30, 25:00:00 is 1899-12-31 01:00. Time
//   parameters are bound back the same way, so a round trip keeps the value.
// - QDate/QTime/QDateTime hold milliseconds; AsString (MysqlCellText) gives the
//   server's full text with every fraction digit (microseconds of TIME(6), DATETIME(6)).
// Dates without a calendar day (MySQL zero dates such as 0000-00-00, zero months or
// days, impossible days) read as NULL; the cursor counts them.
// Plain values; one thread at a time.
#pragma once

#include "MysqlTypeMap.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <mysql.h>

namespace kelvane::pack::mysql {

// The current value of one column. Text, bytes, decimal text and BIT bytes are viewed
// in a buffer of the cursor (valid until the next row); numbers and temporal values
// are held here.
struct MysqlCell {
    bool Null = true;
    const char* Data = nullptr;
    unsigned long Length = 0;
    qint64 Int = 0;   // Signed, Boolean
    quint64 UInt = 0; // Unsigned, Bit
    double Real = 0;  // Float, Double
    MYSQL_TIME Time{};
};

// Parses the text protocol's form of a value into `cell` (whose Data/Length already
// point at the text); false when the text is not of the column's form.
bool ParseMysqlText(const MysqlColumn& column, MysqlCell& cell);

// Turns a date-kind value without a calendar day into NULL; true when it did.
bool NullIfZeroDate(const MysqlColumn& column, MysqlCell& cell);

// The float's shortest decimal form read as a double: FLOAT 0.1 reads 0.1, not
// 0.100000001490116.
double FloatToDouble(float value);

QVariant MysqlCellValue(const MysqlColumn& column, const MysqlCell& cell);
QString MysqlCellText(const MysqlColumn& column, const MysqlCell& cell);
QByteArray MysqlCellBytes(const MysqlColumn& column, const MysqlCell& cell);
// Raises DBError naming the column when the value is no 64-bit signed integer.
qint64 MysqlCellLargeInt(const MysqlColumn& column, const MysqlCell& cell);
double MysqlCellFloat(const MysqlColumn& column, const MysqlCell& cell);
// Size in bytes of the value as the layer reports it (UTF-16 bytes for text).
qint64 MysqlCellDataSize(const MysqlColumn& column, const MysqlCell& cell);

// BIT(n) bytes (big-endian, at most 8) as a number.
quint64 MysqlBitValue(const char* data, unsigned long length);

// The value of TIME `time` as a signed number of milliseconds.
qint64 MysqlTimeMilliseconds(const MYSQL_TIME& time);

} // namespace kelvane::pack::mysql
