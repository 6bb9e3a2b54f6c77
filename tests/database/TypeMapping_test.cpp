// The type mapping: destination column types for MySQL source columns in every
// destination kind, the size forms, the AutoDetect bounds and their expressions, the
// merged tables and the per-kind statements of the built-in tables.
#include "database/DBConvertManager.h"

#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/StoreModule.h"
#include "foundation/TextHelpers.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <ostream>

namespace kelvane {
namespace {

// Kinds are plain ints here because the functions under test take an int, which also lets a test
// pass a number outside the enum, such as 255 in the MapFieldType cases.
constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kOracle = int(TDBKind::Oracle);
constexpr int kAccess = int(TDBKind::Access);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);

// A MySQL column as the source reads it (type name and sizes as Parts of the reader give
// them), and the column type each destination kind gets for it.
struct ColumnCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* mysqlType; // the normalised DATA_TYPE
    // -1 means the source states no such size; 0 is a real value, as in the scale of int(11). The
    // order is length, precision, scale, while the TFieldMetadata constructor takes precision,
    // length, scale.
    int length, precision, scale;
    // Handed over beside the metadata. The string rows for ftString and ftWideString, and the memo
    // rows, show that the wide variant must not change the result.
    TFieldType fieldType;
    const char* oracle;
    const char* postgresql;
    const char* sqlite;
    // It differs from the mapped types: a field type alone could not tell year from smallint, as
    // both rows carry ftSmallint.
    const char* mysql; // MySQL to MySQL: the source's own type name
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

using FT = TFieldType;
// Sizes pass through three filters. The size form decides whether any are printed: text has length
// 65535 but becomes plain CLOB or TEXT. Bounds then limit them: decimal(65,30) is NUMBER(38,30) on
// Oracle, whose precision ends at 38, but stays NUMERIC(65,30) on PostgreSQL. Absent sizes leave
// the bare name, as for year. A new row needs the expected text for all four kinds.
const ColumnCase kColumnCases[] = {
    {"varchar50", "varchar", 50, -1, -1, FT::ftString, "VARCHAR2(50)", "VARCHAR(50)", "VARCHAR(50)", "varchar(50)"},
    {"varchar50Wide", "varchar", 50, -1, -1, FT::ftWideString, "VARCHAR2(50)", "VARCHAR(50)", "VARCHAR(50)", "varchar(50)"},
    {"char10", "char", 10, -1, -1, FT::ftFixedChar, "CHAR(10)", "VARCHAR(10)", "CHAR(10)", "char(10)"},
    {"int11", "int", -1, 11, 0, FT::ftInteger, "NUMBER(11,0)", "INTEGER", "INTEGER", "int(11)"},
    {"smallint6", "smallint", -1, 6, 0, FT::ftSmallint, "NUMBER(6,0)", "SMALLINT", "INTEGER", "smallint(6)"},
    {"bigint20", "bigint", -1, 20, 0, FT::ftLargeint, "NUMBER(20,0)", "BIGINT", "INTEGER", "bigint(20)"},
    {"decimal10_2", "decimal", -1, 10, 2, FT::ftFMTBcd, "NUMBER(10,2)", "NUMERIC(10,2)", "DECIMAL_TEXT(10,2)", "decimal(10,2)"},
    {"decimal65_30", "decimal", -1, 65, 30, FT::ftFMTBcd, "NUMBER(38,30)", "NUMERIC(65,30)", "DECIMAL_TEXT(65,30)", "decimal(65,30)"},
    // A floating-point column has no scale: the unconstrained NUMBER keeps its fractions.
    {"double", "double", -1, 22, -1, FT::ftFloat, "NUMBER", "DOUBLE PRECISION", "DOUBLE", "double"},
    {"text", "text", 65535, -1, -1, FT::ftMemo, "CLOB", "TEXT", "TEXT", "text"},
    {"textWide", "text", 65535, -1, -1, FT::ftWideMemo, "CLOB", "TEXT", "TEXT", "text"},
    {"blob", "blob", 65535, -1, -1, FT::ftBlob, "BLOB", "BYTEA", "BLOB", "blob"},
    {"varbinary16", "varbinary", 16, -1, -1, FT::ftVarBytes, "RAW(16)", "BYTEA", "BLOB", "varbinary(16)"},
    {"datetime", "datetime", -1, -1, -1, FT::ftDateTime, "DATE", "TIMESTAMP", "DATETIME", "datetime"},
    {"date", "date", -1, -1, -1, FT::ftDate, "DATE", "DATE", "DATE", "date"},
    {"time", "time", -1, -1, -1, FT::ftTime, "DATE", "TIME", "TIME", "time"},
    // No size at all: never "NUMBER(-1)".
    {"year", "year", -1, -1, -1, FT::ftSmallint, "NUMBER", "SMALLINT", "INTEGER", "year"},
};

class DestinationColumnTypeTest : public testing::TestWithParam<ColumnCase> {
protected:
    // Runs the two steps that together give a column's type text: DestColumnFromSource picks type
    // name and sizes, then ColumnTypeText writes them in the destination's size form. A failure
    // may come from either step.
    QString typeFor(int destKind) const
    {
        const ColumnCase& c = GetParam();
        // No native type is set, so these cases cover a source known only by DATA_TYPE and sizes.
        // The bool is the not-null flag, and precision comes before length; all three sizes are
        // ints, so a swap would compile.
        const TFieldMetadata source(QStringLiteral("col"), QString::fromLatin1(c.mysqlType), true,
                                    c.precision, c.length, c.scale);
        const auto dest = DestColumnFromSource(m_manager, QStringLiteral("COL"), source, c.fieldType,
                                               kMySQL, destKind);
        return ColumnTypeText(m_manager, destKind, *dest);
    }
    // GoogleTest builds a fresh fixture for each test, so no state of the manager passes from one
    // row to the next. Default-constructed, it works on the built-in tables.
    TDBConvertManager m_manager;
};

TEST_P(DestinationColumnTypeTest, EveryDestinationKind)
{
    const ColumnCase& c = GetParam();
    EXPECT_EQ(typeFor(kOracle), QString::fromLatin1(c.oracle));
    EXPECT_EQ(typeFor(kPostgreSQL), QString::fromLatin1(c.postgresql));
    EXPECT_EQ(typeFor(kSQLite), QString::fromLatin1(c.sqlite));
    EXPECT_EQ(typeFor(kMySQL), QString::fromLatin1(c.mysql));
}

// The lambda replaces the default index suffixes, so a failure reads varchar50 instead of 0.
INSTANTIATE_TEST_SUITE_P(MySQLColumns, DestinationColumnTypeTest, testing::ValuesIn(kColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DestColumnFromSource, TakesNameSizesAndNotNull)
{
    TDBConvertManager manager;
    // Precision 12, length -1 and scale 3 all differ, so a mix-up of two sizes on the way to the
    // destination shows up in the checks below.
    const TFieldMetadata source(QStringLiteral("amount"), QStringLiteral("decimal"), false, 12, -1, 3);
    // The destination name is the caller's argument and not the source's own name: amount goes in,
    // AMOUNT must come out.
    const auto dest = DestColumnFromSource(manager, QStringLiteral("AMOUNT"), source, FT::ftFMTBcd,
                                           kMySQL, kOracle);
    EXPECT_EQ(dest->GetName(), QStringLiteral("AMOUNT"));
    EXPECT_EQ(dest->GetTypeName(), QStringLiteral("NUMBER"));
    EXPECT_FALSE(dest->GetNotNull());
    EXPECT_EQ(dest->GetPrecision(), 12);
    EXPECT_EQ(dest->GetLength(), -1);
    EXPECT_EQ(dest->GetScale(), 3);
}

// A MySQL source column with its full type (COLUMN_TYPE): what every destination kind
// creates, and what the loss note names (empty: nothing is lost).
struct FullTypeCase {
    const char* name;
    const char* typeName; // the normalised DATA_TYPE
    const char* columnType;
    // Length counts characters. For an enum it is the longest member, b'c with 3, its doubled
    // quote being one character; for a set it is all members joined by commas, x,y with 3.
    int length, precision, scale;
    TFieldType fieldType;
    const char* mysql;
    const char* postgresql;
    const char* sqlite;
    const char* oracle;
    // An empty string is a strict demand that the note be empty, not a skipped check.
    const char* mysqlLoss; // a part of the MySQL destination's loss note
    const char* otherLoss; // a part of the PostgreSQL and SQLite destinations' loss note
};

void PrintTo(const FullTypeCase& c, std::ostream* os) { *os << c.name; }

// Unsigned columns need the next larger type: int unsigned reaches 4294967295, past a signed
// 32-bit INTEGER, so PostgreSQL gets BIGINT. bigint unsigned and bit(64) reach
// 18446744073709551615, past signed 64 bits, so they become 20-digit decimals, while bit(8) still
// fits BIGINT. A member list holding "?" cannot be recreated faithfully, so even MySQL falls back
// to VARCHAR(2) there and must report the loss. Fractions are reported only beyond three digits:
// datetime(6) is, datetime(3) is not.
const FullTypeCase kFullTypeCases[] = {
    {"intUnsigned", "int", "int(10) unsigned", -1, 10, 0, FT::ftLargeint, "int(10) unsigned", "BIGINT",
     "INTEGER", "NUMBER(10,0)", "", ""},
    {"bigintUnsigned", "bigint", "bigint(20) unsigned", -1, 20, 0, FT::ftLargeint, "bigint(20) unsigned",
     "NUMERIC(20,0)", "DECIMAL_TEXT(20,0)", "NUMBER(20,0)", "", ""},
    {"decimalUnsigned", "decimal", "decimal(12,2) unsigned", -1, 12, 2, FT::ftFMTBcd,
     "decimal(12,2) unsigned", "NUMERIC(12,2)", "DECIMAL_TEXT(12,2)", "NUMBER(12,2)", "", ""},
    {"bit8", "bit", "bit(8)", -1, 8, -1, FT::ftLargeint, "bit(8)", "BIGINT", "INTEGER", "NUMBER",
     "", "the width bit(8) is not kept"},
    {"bit64", "bit", "bit(64)", -1, 64, -1, FT::ftLargeint, "bit(64)", "NUMERIC(20,0)",
     "DECIMAL_TEXT(20,0)", "NUMBER(20,0)", "", "the width bit(64) is not kept"},
    {"enum", "enum", "enum('a','b''c')", 3, -1, -1, FT::ftWideString, "enum('a','b''c')", "VARCHAR(3)",
     "VARCHAR(3)", "VARCHAR2(3)", "", "the member list is not kept"},
    // MariaDB's catalogue shows 4-byte characters of members as "?".
    {"enumUnreadable", "enum", "enum('a','\xC3\xA9?')", 2, -1, -1, FT::ftWideString, "VARCHAR(2)",
     "VARCHAR(2)", "VARCHAR(2)", "VARCHAR2(2)", "the member list is not kept", "the member list is not kept"},
    {"set", "set", "set('x','y')", 3, -1, -1, FT::ftWideString, "set('x','y')", "VARCHAR(3)",
     "VARCHAR(3)", "VARCHAR2(3)", "", "the member list is not kept"},
    {"datetime6", "datetime", "datetime(6)", -1, -1, -1, FT::ftDateTime, "datetime(6)", "TIMESTAMP",
     "DATETIME", "DATE", "beyond milliseconds are cut (the source keeps 6)",
     "beyond milliseconds are cut (the source keeps 6)"},
    {"datetime3", "datetime", "datetime(3)", -1, -1, -1, FT::ftDateTime, "datetime(3)", "TIMESTAMP",
     "DATETIME", "DATE", "", ""},
    // A type its name and sizes spell exactly keeps its name, so widening still works.
    {"varchar", "varchar", "varchar(50)", 50, -1, -1, FT::ftWideString, "varchar(50)", "VARCHAR(50)",
     "VARCHAR(50)", "VARCHAR2(50)", "", ""},
};

class FullColumnTypeTest : public testing::TestWithParam<FullTypeCase> {
protected:
    // Builds the destination column anew on each call. The caller owns the result, and the const
    // fixture is left unchanged, so the checks can call it repeatedly for one kind.
    std::unique_ptr<TFieldMetadata> destFor(int destKind) const
    {
        const FullTypeCase& c = GetParam();
        TFieldMetadata source(QStringLiteral("col"), QString::fromLatin1(c.typeName), false, c.precision,
                              c.length, c.scale);
        // The native type carries what DATA_TYPE and the sizes leave out: unsigned, the bit width,
        // members and fraction digits. It is read as UTF-8 because one member holds a two-byte
        // character, which Latin-1 would turn into two.
        source.SetNativeType(QString::fromUtf8(c.columnType));
        return DestColumnFromSource(m_manager, QStringLiteral("col"), source, c.fieldType, kMySQL, destKind);
    }
    // Checks the note in two parts: the reason may stand anywhere in it, but the start is fixed
    // and must name the column, its full source type and the type it really gets.
    void expectLoss(int destKind, const char* part) const
    {
        const QString note = destFor(destKind)->GetLossNote();
        if (*part == 0) {
            EXPECT_EQ(note, QString()) << DBKindName(destKind).toStdString();
            return;
        }
        EXPECT_TRUE(note.contains(QString::fromUtf8(part))) << note.toStdString();
        // For bit64 on PostgreSQL the note must start with: column "col" (bit(64)) becomes
        // NUMERIC(20,0): and a space. Both values go into one arg call, so a percent sign inside
        // the column type is not taken for a placeholder.
        EXPECT_TRUE(note.startsWith(QStringLiteral("column \"col\" (%1) becomes %2: ")
                                        .arg(QString::fromUtf8(GetParam().columnType),
                                             ColumnTypeText(m_manager, destKind, *destFor(destKind)))))
            << note.toStdString();
    }
    TDBConvertManager m_manager;
};

TEST_P(FullColumnTypeTest, EveryDestinationKind)
{
    // The type texts are compared for all four kinds, the loss notes for MySQL, PostgreSQL and
    // SQLite.
    const FullTypeCase& c = GetParam();
    EXPECT_EQ(ColumnTypeText(m_manager, kMySQL, *destFor(kMySQL)), QString::fromUtf8(c.mysql));
    EXPECT_EQ(ColumnTypeText(m_manager, kPostgreSQL, *destFor(kPostgreSQL)), QString::fromLatin1(c.postgresql));
    EXPECT_EQ(ColumnTypeText(m_manager, kSQLite, *destFor(kSQLite)), QString::fromLatin1(c.sqlite));
    EXPECT_EQ(ColumnTypeText(m_manager, kOracle, *destFor(kOracle)), QString::fromLatin1(c.oracle));
    expectLoss(kMySQL, c.mysqlLoss);
    expectLoss(kPostgreSQL, c.otherLoss);
    expectLoss(kSQLite, c.otherLoss);
}

INSTANTIATE_TEST_SUITE_P(MySQLColumns, FullColumnTypeTest, testing::ValuesIn(kFullTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FullColumnType, VarcharKeepsItsNameForTheLengthRepair)
{
    TDBConvertManager manager;
    TFieldMetadata source(QStringLiteral("v"), QStringLiteral("varchar"), true, -1, 50, -1);
    // Although the full type is known here, the destination must keep the bare name varchar and
    // the length 50 apart. With varchar(50) as one fixed name, a larger length could no longer be
    // put in its place.
    source.SetNativeType(QStringLiteral("varchar(50)"));
    const auto dest = DestColumnFromSource(manager, QStringLiteral("v"), source, FT::ftWideString, kMySQL, kMySQL);
    EXPECT_EQ(dest->GetTypeName(), QStringLiteral("varchar"));
    EXPECT_EQ(dest->GetLength(), 50);
    EXPECT_TRUE(dest->GetNotNull());
}

// MySQL's TIME is a duration from -838:59:59 to 838:59:59, while PostgreSQL's TIME is a time of
// day, so a value such as 100:00:00 has no place there. SQLite keeps the text as it is, so its
// note must stay empty.
TEST(FullColumnType, TimeOnPostgreSQLNamesTheDurationsThatDoNotFit)
{
    TDBConvertManager manager;
    TFieldMetadata source(QStringLiteral("t"), QStringLiteral("time"), false, -1, -1, -1);
    source.SetNativeType(QStringLiteral("time"));
    EXPECT_TRUE(DestColumnFromSource(manager, QStringLiteral("t"), source, FT::ftTime, kMySQL, kPostgreSQL)
                    ->GetLossNote()
                    .contains(QStringLiteral("durations outside 00:00:00 to 23:59:59.999 do not fit TIME")));
    EXPECT_EQ(DestColumnFromSource(manager, QStringLiteral("t"), source, FT::ftTime, kMySQL, kSQLite)->GetLossNote(),
              QString());
}

TEST(ParseMySQLColumnType, BaseSizeUnsignedAndMembers)
{
    // Size is set only for one plain number in the brackets: decimal(12,2) has two and gives -1,
    // as do member lists and types without brackets. The base comes back in lower case. The word
    // unsigned counts only outside the member list, so enum('unsigned','b') is not unsigned. Empty
    // text gives an empty base and no flags.
    const struct {
        const char* text;
        const char* base;
        int size;
        bool isUnsigned;
        bool members;
    } cases[] = {
        {"int(10) unsigned", "int", 10, true, false},
        {"BIGINT(20) UNSIGNED ZEROFILL", "bigint", 20, true, false},
        {"double unsigned", "double", -1, true, false},
        {"decimal(12,2)", "decimal", -1, false, false},
        {"bit(64)", "bit", 64, false, false},
        {"datetime(6)", "datetime", 6, false, false},
        {"enum('unsigned','b')", "enum", -1, false, true},
        {"set('a')", "set", -1, false, true},
        {"", "", -1, false, false},
    };
    for (const auto& c : cases) {
        const TMySQLColumnType parsed = ParseMySQLColumnType(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.Base, QString::fromLatin1(c.base)) << c.text;
        EXPECT_EQ(parsed.Size, c.size) << c.text;
        EXPECT_EQ(parsed.Unsigned, c.isUnsigned) << c.text;
        EXPECT_EQ(parsed.Members, c.members) << c.text;
    }
}

// ---------------------------------------------------------------- MapFieldType

struct MapCase {
    int kind;
    TFieldType type;
    const char* expected;
};

TEST(MapFieldType, KindSectionThenDefaultThenVarchar)
{
    // Letter case shows where a result came from: upper-case VARCHAR is a table entry, lower-case
    // varchar is the last resort when neither the kind's section nor Default gives a type. An
    // empty entry counts as none, so ftOraInterval on Oracle ends at varchar although Default has
    // a line for it.
    const MapCase cases[] = {
        {kOracle, FT::ftOraInterval, "varchar"}, // no Oracle entry, empty Default entry
        {kMySQL, FT::ftOraInterval, "VARCHAR"},
        {kOracle, FT::ftBoolean, "NUMBER"},
        {kMySQL, FT::ftBoolean, "BOOLEAN"},
        {kPostgreSQL, FT::ftBoolean, "BOOLEAN"},
        {kSQLite, FT::ftBCD, "DECIMAL_TEXT"},
        {kOracle, FT::ftCursor, "varchar"},
        {255, FT::ftTimeStamp, "TIMESTAMP"}, // an unknown kind reads "Default"
        {kAccess, FT::ftFloat, "DECIMAL"},
    };
    TDBConvertManager manager;
    for (const MapCase& c : cases)
        EXPECT_EQ(manager.MapFieldType(c.kind, c.type), QString::fromLatin1(c.expected))
            << DBKindName(c.kind).toStdString() << " " << FieldTypeName(c.type).toStdString();
}

// Every key that the MySQL column maps must be mapped by the added destination kinds
// too, to a type whose size form their section states.
TEST(MapFieldType, AddedKindsAreComplete)
{
    TDBConvertManager manager;
    const LineList* mysql = MainDataStore(kFieldMappingStore).FindSection(QStringLiteral("MySQL"));
    ASSERT_NE(mysql, nullptr);
    // Pins the size of the reference list. A key added to or removed from the MySQL section must
    // change this number, and a new key needs a line in the PostgreSQL and SQLite sections too, or
    // the loop below fails.
    ASSERT_EQ(mysql->count(), 37);
    const LineList* forms = nullptr;
    for (const int kind : {kOracle, kPostgreSQL, kSQLite}) {
        const QString kindName = DBKindName(kind);
        const LineList* section = MainDataStore(kFieldMappingStore).FindSection(kindName);
        forms = MainDataStore(kSizeFormStore).FindSection(kindName);
        ASSERT_NE(section, nullptr) << kindName.toStdString();
        ASSERT_NE(forms, nullptr) << kindName.toStdString();
        for (qsizetype i = 0; i < mysql->count(); ++i) {
            const QString key = mysql->nameAt(i);
            // A key the section lacks gives an empty string, the same as an empty entry, so one
            // test covers both.
            const QString type = section->value(key);
            if (kind == kOracle && type.isEmpty())
                continue; // Oracle leaves a few keys to "Default" as documented
            EXPECT_FALSE(IsBlank(type)) << kindName.toStdString() << " " << key.toStdString();
            // Looks up the mapped type, not the key. Without a line here SizeForm would go on to
            // Default and at last to the plain type form, and a column could lose its size without
            // any error.
            EXPECT_TRUE(forms->hasName(type)) << kindName.toStdString() << " " << type.toStdString();
        }
    }
}

// ---------------------------------------------------------------- SizeForm

TEST(SizeForm, KindSectionThenDefaultThenType)
{
    TStoreModule tables(QStringLiteral("Tables"));
    // NUMBER stands in both sections with different forms, so the result tells which one was read.
    // WIDE is only in Default, and "sized" is no known form text.
    tables.AddStore(kSizeFormStore)
        .LoadFromSectionedText(QStringLiteral("[Oracle]\nNUMBER=AutoDetect\nODD=sized\n"
                                              "[Default]\nNUMBER=length\nWIDE=Length\n"));
    const TDBConvertManager custom(tables);
    EXPECT_EQ(custom.SizeForm(kOracle, QStringLiteral("number")), kSizeFormAutoDetect);
    EXPECT_EQ(custom.SizeForm(kOracle, QStringLiteral("ODD")), kSizeFormOther);
    EXPECT_EQ(custom.SizeForm(kOracle, QStringLiteral("wide")), kSizeFormLength); // from Default
    EXPECT_EQ(custom.SizeForm(kMySQL, QStringLiteral("NUMBER")), kSizeFormLength);
    // A type listed in no section gets the plain type form. That differs from ODD above, which is
    // listed with an unknown text and gives kSizeFormOther.
    EXPECT_EQ(custom.SizeForm(kOracle, QStringLiteral("XMLTYPE")), kSizeFormType);

    // The same lookups on the built-in tables. Type names match without regard to case, so
    // "number" finds NUMBER.
    const TDBConvertManager builtIn;
    EXPECT_EQ(builtIn.SizeForm(kOracle, QStringLiteral("number")), kSizeFormAutoDetect);
    EXPECT_EQ(builtIn.SizeForm(kOracle, QStringLiteral("XMLTYPE")), kSizeFormType);
    EXPECT_EQ(builtIn.SizeForm(kMySQL, QStringLiteral("DECIMAL")), kSizeFormScope);
    EXPECT_EQ(builtIn.SizeForm(kPostgreSQL, QStringLiteral("NUMERIC")), kSizeFormScope);
    EXPECT_EQ(builtIn.SizeForm(kPostgreSQL, QStringLiteral("double precision")), kSizeFormType);
}

// Form texts match in any letter case but are not trimmed, so " length" with its leading space is
// unknown. Empty text is kSizeFormOther too, not kSizeFormType.
TEST(SizeForm, CodesOfTheFormTexts)
{
    EXPECT_EQ(SizeFormCode(QStringLiteral("TYPE")), kSizeFormType);
    EXPECT_EQ(SizeFormCode(QStringLiteral("length")), kSizeFormLength);
    EXPECT_EQ(SizeFormCode(QStringLiteral("Integer")), kSizeFormInteger);
    EXPECT_EQ(SizeFormCode(QStringLiteral("scope")), kSizeFormScope);
    EXPECT_EQ(SizeFormCode(QStringLiteral("autodetect")), kSizeFormAutoDetect);
    EXPECT_EQ(SizeFormCode(QStringLiteral(" length")), kSizeFormOther);
    EXPECT_EQ(SizeFormCode(QString()), kSizeFormOther);
}

// ---------------------------------------------------------------- AutoDetect bounds

struct FitCase {
    const char* name;
    int kind;
    const char* type;
    int precision, scale;
    // Both values after fitting; they equal the input where no bound applies.
    int fittedPrecision, fittedScale;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// Each value is pulled to the nearer bound: for Oracle's NUMBER precision 0 rises to 1, 65 drops
// to 38, scale -5 rises to 0 and 40 drops to 38. A kind or type without bounds is left alone, even
// with a scale of -1, so the "no size" mark survives.
const FitCase kBuiltInFits[] = {
    {"OracleZero", kOracle, "NUMBER", 0, 0, 1, 0},
    {"OracleTooWide", kOracle, "NUMBER", 65, 40, 38, 38},
    {"OracleNegativeScale", kOracle, "number", 10, -5, 10, 0},
    {"OracleInside", kOracle, "NUMBER", 10, 2, 10, 2},
    {"AccessDecimal", kAccess, "DECIMAL", 40, 30, 28, 28},
    {"MySQLHasNoBounds", kMySQL, "decimal", 65, 30, 65, 30},
    {"OracleOtherType", kOracle, "VARCHAR2", 0, -1, 0, -1},
};

class FitPrecisionScaleTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitPrecisionScaleTest, BuiltInBounds)
{
    const FitCase& c = GetParam();
    const TDBConvertManager manager;
    int precision = c.precision;
    int scale = c.scale;
    // Both values are changed in place, and scale comes before precision. Since both are ints,
    // swapped arguments would compile and fit each value to the other's bounds.
    manager.FitPrecisionScale(c.kind, QString::fromLatin1(c.type), scale, precision);
    EXPECT_EQ(precision, c.fittedPrecision);
    EXPECT_EQ(scale, c.fittedScale);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FitPrecisionScaleTest, testing::ValuesIn(kBuiltInFits),
                         [](const auto& info) { return std::string(info.param.name); });

// Bounds that refer to each other decide which of precision and scale is fitted first.
TEST(FitPrecisionScale, BoundExpressionsAndOrder)
{
    TStoreModule tables(QStringLiteral("Tables"));
    // Bounds live in two sections per kind, named after the kind with _Precision and _Scope, with
    // a line "type=lowest,highest". A bound may be a number or an expression on the other value,
    // and Scope is the word for the scale.
    tables.AddStore(kAutoDetectLenStore)
        .LoadFromSectionedText(QStringLiteral(
            "[Oracle_Precision]\nA=1,10\nB=Scope,30\nC=Scope,30\nD=20\n"
            "[Oracle_Scope]\nA=0,PrecisionMax-2\nB=0,5\nD=0,3\n"));
    const TDBConvertManager manager(tables);
    // The order matters for B. Scale first takes 9 to 5 and then lifts precision 2 to 5. Precision
    // first would lift it to the unfitted scale 9 and end at 9 and 5.
    struct {
        const char* type;
        int precision, scale, fittedPrecision, fittedScale;
    } const cases[] = {
        {"A", 15, 9, 10, 8}, // precision first (integer bounds): scale up to 10-2
        {"B", 2, 9, 5, 5},   // scale first: the precision's lower bound is the fitted scale
        {"C", 2, 9, 9, 9},   // no scale bounds: precision first, lower bound = scale 9
        {"D", 99, 9, 99, 3}, // a precision line without "," fits nothing
    };
    for (const auto& c : cases) {
        int precision = c.precision;
        int scale = c.scale;
        manager.FitPrecisionScale(kOracle, QString::fromLatin1(c.type), scale, precision);
        EXPECT_EQ(precision, c.fittedPrecision) << c.type;
        EXPECT_EQ(scale, c.fittedScale) << c.type;
    }
}

TEST(FitPrecisionScale, EvaluatesBoundExpressions)
{
    // PrecisionMax begins with the other word, Precision, so the two must be told apart: with
    // maximum 38 and value 0, "PrecisionMax-2" has to give 36.
    const QString max = QStringLiteral("PrecisionMax");
    const QString word = QStringLiteral("Precision");
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("PrecisionMax-2"), max, 38, word, 0), 36);
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("precisionmax"), max, 38, word, 0), 38);
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("Precision"), max, 38, word, 12), 12);
    // The word may stand on either side of the minus: 40-12 is 28.
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("40-Precision"), max, 38, word, 12), 28);
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral(" 7 "), max, 38, word, 12), 7);
    // Text that is neither a number nor one of the two words counts as 0 and raises no error. So
    // "x-3" is 0-3, and Scope is 0 here because the word passed in is Precision.
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("abc"), max, 38, word, 12), 0);
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("x-3"), max, 38, word, 12), -3);
    EXPECT_EQ(EvaluateBoundExpression(QStringLiteral("Scope"), max, 38, word, 12), 0);
}

// The size part of an AutoDetect column: fitted, from the length without a precision,
// unconstrained without any size or without a scale.
TEST(ColumnTypeText, OracleNumberSizes)
{
    const TDBConvertManager manager;
    // Precision 0 is a stated size and is fitted to 1, while -1 means none and lets the length
    // speak: 20 gives NUMBER(20). Precision 45 without a scale must stay a bare NUMBER, because in
    // Oracle NUMBER(38) means scale 0 and would round fractions away. 50 and 45 both come down to
    // 38.
    struct {
        int precision, length, scale;
        const char* expected;
    } const cases[] = {
        {0, 0, 0, "NUMBER(1,0)"},   {45, 0, -1, "NUMBER"},     {-1, 20, 0, "NUMBER(20)"},
        {-1, -1, -1, "NUMBER"},     {50, -1, 45, "NUMBER(38,38)"},
    };
    for (const auto& c : cases) {
        const TFieldMetadata field(QStringLiteral("N"), QStringLiteral("NUMBER"), false, c.precision,
                                   c.length, c.scale);
        EXPECT_EQ(ColumnTypeText(manager, kOracle, field), QString::fromLatin1(c.expected))
            << c.precision << "/" << c.length << "/" << c.scale;
    }
}

// ---------------------------------------------------------------- merged tables

TEST(MergedSections, KindLinesOverDefault)
{
    TStoreModule tables(QStringLiteral("Tables"));
    // Names match in any letter case. Oracle's A=9 takes the place of a=1, its empty B= removes
    // b=2, and c=3 is added at the end.
    tables.AddStore(QStringLiteral("S")).LoadFromSectionedText(
        QStringLiteral("[Default]\na=1\nb=2\n[Oracle]\nB=\nc=3\nA=9\n"));
    const LineList merged = MergedSections(tables, QStringLiteral("S"), kOracle);
    EXPECT_EQ(merged.lines(), QStringList({"A=9", "c=3"})); // the kind's spelling replaces the line
    // A kind without a section of its own gets the Default lines unchanged, and an unknown store
    // gives an empty list.
    EXPECT_EQ(MergedSections(tables, QStringLiteral("S"), kMySQL).lines(), QStringList({"a=1", "b=2"}));
    EXPECT_TRUE(MergedSections(tables, QStringLiteral("Missing"), kOracle).isEmpty());

    EXPECT_EQ(MergedFieldMapping(kOracle).value(QStringLiteral("ftString")), QStringLiteral("VARCHAR2"));
    // No type is left for this key after the merge, which is why MapFieldType answers varchar for
    // it.
    EXPECT_EQ(MergedFieldMapping(kOracle).value(QStringLiteral("ftOraInterval")), QString());
    EXPECT_EQ(MergedFieldMapping(kMySQL).value(QStringLiteral("ftOraInterval")), QStringLiteral("VARCHAR"));
    EXPECT_EQ(MergedSizeForms(kMySQL).value(QStringLiteral("varchar")), QStringLiteral("length"));
}

// ---------------------------------------------------------------- statements per kind

TEST(KindStatement, KindSectionOrDefault)
{
    const TStoreModule& tables = MainDataModule();
    // Starts as true so that the false expected below proves the call wrote it. The pointer is
    // optional, as the MySQL call shows.
    bool fromDefault = true;
    // The store names are lookup keys and must be spelled exactly as in the tables,
    // getMulitCharLength included.
    EXPECT_EQ(KindStatement(tables, QStringLiteral("getMulitCharLength"), kOracle, &fromDefault),
              QString::fromUtf8("select lengthb('中') AS wcharlength from dual"));
    EXPECT_FALSE(fromDefault);
    EXPECT_EQ(KindStatement(tables, QStringLiteral("getMulitCharLength"), kMySQL),
              QString::fromUtf8("SELECT \r\n  LENGTH('中') AS wcharlength"));
    // The flag reports that the kind has no statement of its own, even when Default gives nothing
    // useful either. A caller has to check the text for blank as well as the flag.
    EXPECT_TRUE(IsBlank(KindStatement(tables, QStringLiteral("getMulitCharLength"),
                                      int(TDBKind::DB2), &fromDefault)));
    EXPECT_TRUE(fromDefault);
    EXPECT_EQ(KindStatement(tables, QStringLiteral("extendFieldLength"), int(TDBKind::Firebird)),
              QStringLiteral("ALTER TABLE %s MODIFY %s %s"));
    // KindOnlyStatement does not fall back to Default. That matters for SQLite, whose ALTER TABLE
    // cannot change a column's type: a default MODIFY statement would only fail there.
    EXPECT_EQ(KindOnlyStatement(tables, QStringLiteral("extendFieldLength"), kSQLite), QString());
}

// What each destination kind needs from the template stores.
struct KindTablesCase {
    const char* name;
    int kind;
    // MySQL's MODIFY has to repeat the column type, so its template takes three values, while
    // Oracle's and PostgreSQL's take two. Code that fills the template must pass the matching
    // number.
    const char* notNullRepair;  // "changeFieldNotNull", empty: cannot repair
    const char* widen;          // the kind's own "extendFieldLength"
    int lengthErrorCode;        // 0: none
    // A query for the number of bytes one multi-byte character takes in the database, 3 for this
    // one in UTF-8. SQLite's length counts characters for text, hence the cast to blob.
    const char* multiByteLength;
};

void PrintTo(const KindTablesCase& c, std::ostream* os) { *os << c.name; }

// The texts are compared character for character, including the line break and the two spaces in
// the MySQL query.
const KindTablesCase kKindTables[] = {
    {"Oracle", kOracle, "alter table %s modify %s null", "ALTER TABLE %s MODIFY (%s %s)", 12899,
     "select lengthb('中') AS wcharlength from dual"},
    {"MySQL", kMySQL, "ALTER TABLE %s modify %s %s", "ALTER TABLE %s MODIFY %s %s", 1406,
     "SELECT \r\n  LENGTH('中') AS wcharlength"},
    {"PostgreSQL", kPostgreSQL, "ALTER TABLE %s ALTER COLUMN %s DROP NOT NULL",
     "ALTER TABLE %s ALTER COLUMN %s TYPE %s", 22001, "select octet_length('中') AS wcharlength"},
    {"SQLite", kSQLite, "", "", 0, "select length(cast('中' as blob)) AS wcharlength"},
};

class DestinationKindTablesTest : public testing::TestWithParam<KindTablesCase> {};

TEST_P(DestinationKindTablesTest, TemplatesCodesAndMultiByteLength)
{
    const KindTablesCase& c = GetParam();
    const TStoreModule& tables = MainDataModule();
    EXPECT_EQ(KindOnlyStatement(tables, QStringLiteral("changeFieldNotNull"), c.kind),
              QString::fromUtf8(c.notNullRepair));
    EXPECT_EQ(KindOnlyStatement(tables, QStringLiteral("extendFieldLength"), c.kind),
              QString::fromUtf8(c.widen));
    EXPECT_EQ(KindOnlyStatement(tables, QStringLiteral("getMulitCharLength"), c.kind),
              QString::fromUtf8(c.multiByteLength));
    // One index template serves all four kinds; the two spaces before ON are part of the stored
    // text.
    EXPECT_EQ(KindOnlyStatement(tables, QStringLiteral("IndexSQL"), c.kind),
              QStringLiteral("CREATE %s INDEX %s  ON %s (%s)"));

    const LineList* codes = MainDataStore(QStringLiteral("LengthErrorCodeList")).FindSection(DBKindName(c.kind));
    // The section must exist even for a kind without codes: SQLite has an empty one, and a missing
    // section fails here.
    ASSERT_NE(codes, nullptr);
    if (c.lengthErrorCode == 0) {
        EXPECT_TRUE(codes->isEmpty());
    } else {
        ASSERT_FALSE(codes->isEmpty());
        // The code is the name part of the section's first line, so a new code put ahead of it
        // breaks this check.
        EXPECT_EQ(codes->nameAt(0).toInt(), c.lengthErrorCode);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DestinationKindTablesTest, testing::ValuesIn(kKindTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltInTables, MySQLCatalogueStatementHasBothPlaceholders)
{
    // The placeholders are filled by position, table name first and schema second. COLUMN_TYPE is
    // needed next to DATA_TYPE because only it holds unsigned, the bit width and the member list.
    const QString sql = SectionStatement(MainDataModule(), QStringLiteral("getMetaData"),
                                         QStringLiteral("fieldList_MySQL"));
    EXPECT_TRUE(sql.contains(QStringLiteral("where TABLE_NAME = '%s' and TABLE_SCHEMA = '%s'")));
    EXPECT_TRUE(sql.contains(QStringLiteral("COLUMN_TYPE as MySQL_Type")));
    EXPECT_TRUE(SectionStatement(MainDataModule(), QStringLiteral("getMetaData"),
                                 QStringLiteral("fieldList_MSSQL"))
                    .contains(QStringLiteral("TABLE_CATALOG = '%s'")));
    const LineList* notModify = MainDataStore(QStringLiteral("notModifyFieldType")).FindSection(QStringLiteral("MSSQL"));
    ASSERT_NE(notModify, nullptr);
    // Order counts in this comparison, not just the members.
    EXPECT_EQ(notModify->lines(), QStringList({"TEXT", "NTEXT", "IMAGE", "TIMESTAMP"}));
}

// ---------------------------------------------------------------- SQLite keeps values

struct SqliteDeleter {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementDeleter {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// The declared SQLite types of the mapping store the values as they were bound: exact
// decimals and ISO-8601 dates as text (no REAL rounding, no "1.50" -> 1.5), integers as
// 64-bit integers, doubles as REAL.
TEST(SQLiteDeclaredTypes, KeepTheBoundValues)
{
    const TDBConvertManager manager;
    // Reads each type from the built-in mapping, so an edit to the SQLite section is tested
    // against a real database and not just against expected text.
    const auto declared = [&](TFieldType type) { return manager.MapFieldType(kSQLite, type); };
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Declared before the statement owners below and so destroyed after them. sqlite3_close
    // refuses to close a connection that still has unfinalised statements.
    const std::unique_ptr<sqlite3, SqliteDeleter> db(raw);
    // SQLite derives a column's affinity from words in its declared type. TEXT inside DECIMAL_TEXT
    // gives text affinity and keeps the digits; a plain DECIMAL would have numeric affinity and
    // turn "1.50" into 1.5. DATE and DATETIME are numeric by that rule too, but ISO dates do not
    // look like numbers and so stay text.
    const QString create = QStringLiteral("create table t (dec %1, cur %2, d %3, dt %4, tm %5, i %6, f %7, s %8)")
                               .arg(declared(FT::ftFMTBcd), declared(FT::ftCurrency), declared(FT::ftDate),
                                    declared(FT::ftDateTime), declared(FT::ftTime), declared(FT::ftLargeint),
                                    declared(FT::ftFloat), declared(FT::ftFixedChar));
    ASSERT_EQ(sqlite3_exec(db.get(), create.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);

    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "insert into t values (?,?,?,?,?,?,?,?)", -1, &st, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, StatementDeleter> insert(st);
    // 38 significant digits, far more than the 15 to 17 a double holds, so any detour through REAL
    // would change the text. SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(st, 1, "12345678901234567890.123456789012345678", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "1.50", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, "2024-01-05", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, "2024-01-05 10:20:30.123456", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, "10:20:30", -1, SQLITE_TRANSIENT);
    // The largest signed 64-bit value; a double cannot represent it exactly, so it comes back
    // unchanged only if stored as an integer.
    sqlite3_bind_int64(st, 6, 9223372036854775807LL);
    sqlite3_bind_double(st, 7, 0.1);
    sqlite3_bind_text(st, 8, "ab", -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    // Finalises the insert now. st itself owns nothing and is reused for the query below.
    insert.reset();

    // The typeof columns report how each value was stored, which reading it back as text would
    // hide.
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "select dec, cur, d, dt, tm, i, f, s, typeof(dec), typeof(i), typeof(f) from t",
                                 -1, &st, nullptr),
              SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, StatementDeleter> select(st);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Captures st by reference and so reads the current row of the select. The QString copies the
    // text, since SQLite's pointer is valid only until the next step, conversion or finalise.
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
    };
    EXPECT_EQ(text(0), QStringLiteral("12345678901234567890.123456789012345678"));
    EXPECT_EQ(text(1), QStringLiteral("1.50"));
    EXPECT_EQ(text(2), QStringLiteral("2024-01-05"));
    EXPECT_EQ(text(3), QStringLiteral("2024-01-05 10:20:30.123456"));
    EXPECT_EQ(text(4), QStringLiteral("10:20:30"));
    EXPECT_EQ(sqlite3_column_int64(st, 5), 9223372036854775807LL);
    // Exact comparison is right here: the same double is stored as REAL and read back with no
    // conversion to decimal text.
    EXPECT_EQ(sqlite3_column_double(st, 6), 0.1);
    EXPECT_EQ(text(7), QStringLiteral("ab"));
    EXPECT_EQ(text(8), QStringLiteral("text"));
    EXPECT_EQ(text(9), QStringLiteral("integer"));
    EXPECT_EQ(text(10), QStringLiteral("real"));
}

// ---------------------------------------------------------------- progress display

class RecordingDisplay : public IShowProcess {
public:
    // The overrides do nothing because the test compares only the address of the display.
    void BeginProgress(int, int) override {}
    void Progress(int, const QString&) override {}
    void Caption(const QString&) override {}
    void Status(const QString&) override {}
    void Message(const QString&) override {}
    void Line(const QString&) override {}
    void EndProgress() override {}
};

TEST(ProgressDisplay, MadeOnceThenTheCurrentDisplay)
{
    RecordingDisplay display;
    int made = 0;
    // The current display is global state. A display left by an earlier test would be used at
    // once, and the factory would not be called.
    SetCurrentShowProcess(nullptr);
    // The factory captures display and made by reference, so it must not outlive this test body.
    SetProgressDisplayFactory([&](ITitled*, std::unique_ptr<TFrameModule> module, ITitled* stepOwner) {
        ++made;
        TProgressDisplayAnswer answer;
        answer.Display = &display;
        // The module's ownership moves on into the step frame, and the frame's to the answer;
        // Display is a plain pointer to the local object.
        answer.Step = std::make_unique<TFrameModuleUIFrame>(std::move(module), stepOwner);
        return answer;
    });
    TDBConvertManager manager;
    std::unique_ptr<IUIFrame> step;
    // With no current display the factory runs: it fills step, and its display becomes the current
    // one.
    EXPECT_EQ(manager.ProgressDisplay(nullptr, std::make_unique<TFrameModule>(), step, nullptr), &display);
    EXPECT_NE(step, nullptr);
    EXPECT_EQ(CurrentShowProcess(), &display);

    std::unique_ptr<IUIFrame> second;
    // Now a display is current, so it is returned without a call to the factory. second stays
    // null, which callers must expect, and made stays at 1.
    EXPECT_EQ(manager.ProgressDisplay(nullptr, std::make_unique<TFrameModule>(), second, nullptr), &display);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(made, 1);
    // Both globals would point to dead locals after this test. The checks above are EXPECT and not
    // ASSERT, so a failed one does not return early and skip this cleanup.
    SetProgressDisplayFactory({});
    SetCurrentShowProcess(nullptr);
}

} // namespace
} // namespace kelvane
