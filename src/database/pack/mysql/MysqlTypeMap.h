// The MySQL provider's native type -> TFieldType table: how a result column that the
// server describes (MYSQL_FIELD: type code, flags, character set, length, decimals) is
// reported to the layer and in which form its values are read. The table lives in
// MysqlTypeMap.cpp; docs/type-mapping.md ("MySQL columns as read") shows it to users.
// Stateless; any thread.
#pragma once

#include "data/RowSource.h"

#include <mysql.h>

#include <cstdint>

namespace kelvane::pack::mysql {

// The form in which a column's values arrive and are handed out.
enum class MysqlValueKind : uint8_t {
    Null,     // the NULL type of "SELECT NULL": every value is NULL
    Text,     // UTF-8 text -> QString
    Binary,   // bytes (character set 63) -> QByteArray
    Signed,   // integer -> qint64
    Unsigned, // unsigned integer -> qint64, quint64 above 2^63-1
    Boolean,  // TINYINT(1) with "MySQL.EnableBoolean" -> bool
    Bit,      // BIT(n), big-endian bytes -> qint64 / quint64
    Decimal,  // exact decimal -> its decimal text (QString), every digit
    Float,    // FLOAT -> double of the float's shortest decimal form
    Double,   // DOUBLE -> double, bit for bit
    Date,     // -> QDate
    DateTime, // DATETIME, TIMESTAMP -> QDateTime (naive, Qt::UTC)
    Time,     // TIME -> QTime within a day, else QDateTime (see MysqlValues.h)
};

// Options that change how columns are reported.
struct MysqlTypeOptions {
    bool UseUnicode = true;    // text as ftWideString / ftWideMemo (else ftString / ftMemo)
    bool EnableBoolean = true; // TINYINT(1) as ftBoolean (else ftSmallint)
};

struct MysqlColumn {
    TRowColumn Info;
    MysqlValueKind Kind = MysqlValueKind::Text;
    enum_field_types NativeCode = MYSQL_TYPE_NULL;
    // Fraction digits to print for temporal values (0-6); for decimals the scale.
    unsigned int Decimals = 0;
};

MysqlColumn DescribeMysqlColumn(const MYSQL_FIELD& field, const MysqlTypeOptions& options);

} // namespace kelvane::pack::mysql
