// The SQLite provider's type table: how a column's declared type (the text of its
// CREATE TABLE, as sqlite3_column_decltype and pragma table_xinfo report it) is read as
// a TFieldType with its size, and how SQLite itself files the values of that column
// (the affinity rules of SQLite's "Datatypes In SQLite", section 3.1).
//
// SQLite keeps no sizes and no exact types: a declared type is only a hint. The table
// below is therefore a convention over the declared names, kept in this one place; the
// cursor delivers a value in its column's type only when the conversion is exact, and in
// its storage form (qint64, double, QString, QByteArray) otherwise. Pure functions; any
// thread.
#pragma once

#include "data/FieldTypes.h"

#include <QString>

#include <cstdint>

namespace kelvane::pack::sqlite {

// SQLite's column affinity.
enum class SqliteAffinity : uint8_t { Integer, Text, Blob, Real, Numeric };

// The affinity SQLite gives a column of this declared type (empty text: BLOB, i.e. none).
SqliteAffinity AffinityOfDeclaredType(const QString& declared);

// A declared type split into its name and the numbers in its parentheses:
// "VARCHAR(50)" -> "VARCHAR", 50; "decimal( 30 , 10 )" -> "decimal", 30, 10;
// "INT(10) UNSIGNED" -> "INT UNSIGNED", 10. Blanks inside the name are collapsed to one.
struct SqliteDeclaredType {
    QString Name;
    int First = -1;  // -1: not given
    int Second = -1; // -1: not given
};
SqliteDeclaredType ParseDeclaredType(const QString& declared);

// What a column of one declared type is read as, and its catalogue sizes.
struct SqliteColumnShape {
    // ftUnknown for a column without a declared type (an expression): the cursor then
    // decides by the storage class of the first row (FieldTypeOfStorageClass).
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;      // characters of text, bytes of binary data
    int Precision = 0; // digits of numbers
    int Scale = 0;     // digits after the point; fraction digits of seconds
    // The same sizes for the catalogue, where a size the declaration does not give is
    // NULL (-1 here).
    int DataLength = -1;
    int DataPrecision = -1;
    int DataScale = -1;
};
SqliteColumnShape ShapeOfDeclaredType(const QString& declared);

// Storage classes as SQLite numbers them (sqlite3_column_type).
constexpr int kStorageInteger = 1;
constexpr int kStorageFloat = 2;
constexpr int kStorageText = 3;
constexpr int kStorageBlob = 4;
constexpr int kStorageNull = 5;

// The type of a column without a declared type from the storage class of its first
// value: INTEGER ftLargeint, REAL ftFloat, BLOB ftBlob, TEXT and NULL (or no row)
// ftWideMemo.
TFieldType FieldTypeOfStorageClass(int storageClass);

} // namespace kelvane::pack::sqlite
