// The PostgreSQL provider: its type table and value codecs (no server needed), and
// against a real server (KELVANE_TEST_PG): connecting and the schema option, SQLSTATE
// codes, statements behind savepoints in transactions, array execution with failing
// rows, streaming with flat memory, lost connections, the catalogue and COPY. Also
// registers the provider's conformance target.
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "database/pack/postgresql/PgConnection.h"
#include "database/pack/postgresql/PgDriver.h"
#include "database/pack/postgresql/PgError.h"
#include "database/pack/postgresql/PgTypes.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kelvane {
namespace {

using pack::Connection;
using pack::DBError;
using pack::Statement;
using pack::TParam;
using pack::TParams;
using namespace pack::pg;

constexpr const char* kUrlVariable = "KELVANE_TEST_PG";

// ---------------------------------------------------------------- conformance target

TParam Param(const std::function<void(TParam&)>& set)
{
    TParam param(QStringLiteral("v"));
    set(param);
    return param;
}

test::ConformanceTypeCase TypeCase(const char* label, const char* columnType,
                                   const std::function<void(TParam&)>& set, QVariant expected,
                                   TFieldType type)
{
    return {label, QString::fromLatin1(columnType), Param(set), std::move(expected), type};
}

const bool kTargetRegistered = [] {
    pack::RegisterPostgresqlDriver();
    test::ConformanceTarget target;
    target.name = QStringLiteral("PostgreSQL");
    target.settings = [](QString& reason) {
        return test::SettingsFromEnvironment(kUrlVariable, QStringLiteral("PostgreSQL"), reason);
    };
    target.badSettings = [] {
        // Nothing listens on port 1 of the loopback interface.
        pack::ConnectionSettings settings;
        settings.ProviderName = QStringLiteral("PostgreSQL");
        settings.Server = QStringLiteral("127.0.0.1");
        settings.Port = 1;
        settings.Database = QStringLiteral("kelvane_test");
        settings.UserName = QStringLiteral("kelvane");
        return settings;
    };
    target.badSettingsCode = 8001; // 08001: unable to establish the connection
    target.quote = QStringLiteral("\"");
    target.bigIntegerType = QStringLiteral("BIGINT");
    target.textType = QStringLiteral("TEXT");
    target.blobType = QStringLiteral("BYTEA");
    const QDateTime stamp(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    target.typeCases = {
        TypeCase("smallint", "SMALLINT", [](TParam& p) { p.SetAsInteger(-32768); },
                 qint64(-32768), TFieldType::ftSmallint),
        TypeCase("integer", "INTEGER", [](TParam& p) { p.SetAsInteger(2147483647); },
                 qint64(2147483647), TFieldType::ftInteger),
        TypeCase("bigint", "BIGINT",
                 [](TParam& p) { p.SetAsLargeInt(std::numeric_limits<qint64>::min()); },
                 std::numeric_limits<qint64>::min(), TFieldType::ftLargeint),
        TypeCase("decimal38", "NUMERIC(38,10)",
                 [](TParam& p) { p.SetAsFMTBCD("1234567890123456789012345678.0123456789"); },
                 QStringLiteral("1234567890123456789012345678.0123456789"), TFieldType::ftFMTBcd),
        TypeCase("decimal65", "NUMERIC(65,30)",
                 [](TParam& p) {
                     p.SetAsFMTBCD("12345678901234567890123456789012345.123456789012345678901234567890");
                 },
                 QStringLiteral("12345678901234567890123456789012345.123456789012345678901234567890"),
                 TFieldType::ftFMTBcd),
        TypeCase("numeric-scale", "NUMERIC(12,4)", [](TParam& p) { p.SetAsFMTBCD("1.5"); },
                 QStringLiteral("1.5000"), TFieldType::ftFMTBcd),
        TypeCase("numeric-free", "NUMERIC",
                 [](TParam& p) { p.SetAsFMTBCD("0.000000000000000000000000000000000000000001"); },
                 QStringLiteral("0.000000000000000000000000000000000000000001"),
                 TFieldType::ftFMTBcd),
        TypeCase("double", "DOUBLE PRECISION", [](TParam& p) { p.SetAsFloat(0.1 + 0.2); },
                 0.1 + 0.2, TFieldType::ftFloat),
        TypeCase("real", "REAL", [](TParam& p) { p.SetAsFloat(double(0.1f)); }, double(0.1f),
                 TFieldType::ftFloat),
        TypeCase("boolean", "BOOLEAN", [](TParam& p) { p.SetAsBoolean(true); }, true,
                 TFieldType::ftBoolean),
        TypeCase("varchar-utf8mb4", "VARCHAR(20)",
                 [](TParam& p) { p.SetAsWideString(QStringLiteral(u"Grüße 😀 中")); },
                 QStringLiteral(u"Grüße 😀 中"), TFieldType::ftWideString),
        TypeCase("char", "CHAR(5)", [](TParam& p) { p.SetAsWideString(QStringLiteral("ab")); },
                 QStringLiteral("ab   "), TFieldType::ftWideString),
        TypeCase("text", "TEXT",
                 [](TParam& p) { p.SetAsWideMemo(QString(70000, u'x') + QStringLiteral(u"😀")); },
                 QString(70000, u'x') + QStringLiteral(u"😀"), TFieldType::ftWideMemo),
        TypeCase("bytea", "BYTEA",
                 [](TParam& p) { p.SetAsBlob(test::hexBytes("00 FF 00 41 0D 0A 5C 00")); },
                 test::hexBytes("00 FF 00 41 0D 0A 5C 00"), TFieldType::ftBlob),
        TypeCase("date", "DATE", [](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); },
                 QDate(2024, 2, 29), TFieldType::ftDate),
        TypeCase("time", "TIME", [](TParam& p) { p.SetAsTime(QTime(23, 59, 58, 123)); },
                 QTime(23, 59, 58, 123), TFieldType::ftTime),
        TypeCase("timestamp", "TIMESTAMP", [stamp](TParam& p) { p.SetAsDateTime(stamp); },
                 stamp, TFieldType::ftDateTime),
        TypeCase("timestamptz", "TIMESTAMP WITH TIME ZONE",
                 [stamp](TParam& p) { p.SetAsDateTime(stamp); }, stamp, TFieldType::ftDateTime),
        TypeCase("uuid", "UUID",
                 [](TParam& p) { p.SetAsWideString(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")); },
                 QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), TFieldType::ftWideString),
        TypeCase("json", "JSON",
                 [](TParam& p) { p.SetAsWideString(QStringLiteral("{\"a\": [1, 2]}")); },
                 QStringLiteral("{\"a\": [1, 2]}"), TFieldType::ftWideString),
        TypeCase("interval", "INTERVAL",
                 [](TParam& p) { p.SetAsWideString(QStringLiteral("1 day 02:00:00")); },
                 QStringLiteral("1 day 02:00:00"), TFieldType::ftWideString),
        TypeCase("interval-duration", "INTERVAL",
                 [](TParam& p) { p.SetAsTime(QDateTime(QDate(1899, 11, 25), QTime(1, 0, 1), Qt::UTC)); },
                 QStringLiteral("-838:59:59"), TFieldType::ftWideString),
    };
    target.generateRowsSql = QStringLiteral(
        "INSERT INTO %1 (id, txt) SELECT g, rpad('row ' || g || ' ', 120, '.') "
        "FROM generate_series(1, %2) AS g");
    target.schemaRestriction = [](const pack::ConnectionSettings& settings) {
        const QString schema = settings.Options.value(QStringLiteral("Schema")).trimmed();
        return schema.isEmpty() ? QStringLiteral("public") : schema;
    };
    test::RegisterConformanceTarget(std::move(target));
    return true;
}();

// ---------------------------------------------------------------- SQLSTATE codes

struct SqlStateCase {
    const char* state;
    int code;
    bool lost;
};

const SqlStateCase kSqlStates[] = {
    {"22001", 22001, false},
    {"23502", 23502, false},
    {"08006", 8006, true},
    {"00000", 0, false},
    // Letters: base 36 plus 100000. 22P02 = 2*36^4 + 2*36^3 + 25*36^2 + 0*36 + 2.
    {"22P02", 100000 + 3484946, false},
    {"42P01", 100000 + 6844177, false},
    {"57P01", 100000 + 8757073, true},
    {"3F000", 100000 + 5738688, false},
    {"ZZZZZ", 100000 + 60466175, false},
    {"2200", -1, false},
    {"22p02", -1, false},
    {"", -1, false},
};

class PgSqlStateTest : public testing::TestWithParam<SqlStateCase> {};

TEST_P(PgSqlStateTest, NumericFormAndLostConnection)
{
    const SqlStateCase& c = GetParam();
    EXPECT_EQ(SqlStateCode(QString::fromLatin1(c.state)), c.code);
    EXPECT_EQ(IsConnectionLostState(QString::fromLatin1(c.state)), c.lost);
}

INSTANTIATE_TEST_SUITE_P(States, PgSqlStateTest, testing::ValuesIn(kSqlStates),
                         [](const auto& info) {
                             const std::string state = info.param.state;
                             return state.empty() ? std::string("Empty") : "S" + state;
                         });

TEST(PgSqlStateTest, LetterCodesNeverMeetDigitCodes)
{
    std::set<int> codes;
    for (const char* state : {"22001", "22P01", "2200A", "99999", "0000A", "00010"})
        EXPECT_TRUE(codes.insert(SqlStateCode(QString::fromLatin1(state))).second) << state;
    EXPECT_GE(SqlStateCode(QStringLiteral("0000A")), 100000);
}

// ---------------------------------------------------------------- type table

struct TypeTableCase {
    const char* label;
    Oid type;
    int modifier;
    TFieldType fieldType;
    int size, precision, scale;
    const char* name;
};

const TypeTableCase kTypeTable[] = {
    {"smallint", oid::Int2, -1, TFieldType::ftSmallint, 0, 0, 0, "smallint"},
    {"integer", oid::Int4, -1, TFieldType::ftInteger, 0, 0, 0, "integer"},
    {"bigint", oid::Int8, -1, TFieldType::ftLargeint, 0, 0, 0, "bigint"},
    // numeric(12,2): typmod = (12 << 16 | 2) + 4
    {"numeric12_2", oid::Numeric, (12 << 16 | 2) + 4, TFieldType::ftFMTBcd, 0, 12, 2, "numeric(12,2)"},
    // numeric(5,-2) (PostgreSQL 15): the scale is an 11-bit signed number.
    {"numericNegativeScale", oid::Numeric, (5 << 16 | 0x7fe) + 4, TFieldType::ftFMTBcd, 0, 5, -2,
     "numeric(5,-2)"},
    {"numericFree", oid::Numeric, -1, TFieldType::ftFMTBcd, 0, 0, 0, "numeric"},
    {"real", oid::Float4, -1, TFieldType::ftFloat, 0, 0, 0, "real"},
    {"double", oid::Float8, -1, TFieldType::ftFloat, 0, 0, 0, "double precision"},
    {"boolean", oid::Bool, -1, TFieldType::ftBoolean, 0, 0, 0, "boolean"},
    {"varchar20", oid::Varchar, 24, TFieldType::ftWideString, 20, 0, 0, "character varying(20)"},
    {"varcharFree", oid::Varchar, -1, TFieldType::ftWideMemo, 0, 0, 0, "character varying"},
    {"char5", oid::Bpchar, 9, TFieldType::ftWideString, 5, 0, 0, "character(5)"},
    {"bpcharFree", oid::Bpchar, -1, TFieldType::ftWideMemo, 0, 0, 0, "character"},
    {"text", oid::Text, -1, TFieldType::ftWideMemo, 0, 0, 0, "text"},
    {"bytea", oid::Bytea, -1, TFieldType::ftBlob, 0, 0, 0, "bytea"},
    {"date", oid::Date, -1, TFieldType::ftDate, 0, 0, 0, "date"},
    {"time3", oid::Time, 3, TFieldType::ftTime, 0, 0, 0, "time(3) without time zone"},
    {"timestamp", oid::Timestamp, -1, TFieldType::ftDateTime, 0, 0, 0, "timestamp without time zone"},
    {"timestamptz6", oid::TimestampTz, 6, TFieldType::ftDateTime, 0, 0, 0,
     "timestamp(6) with time zone"},
    {"timetz", oid::TimeTz, -1, TFieldType::ftWideString, 0, 0, 0, "time with time zone"},
    {"uuid", oid::Uuid, -1, TFieldType::ftWideString, 36, 0, 0, "uuid"},
    {"json", oid::Json, -1, TFieldType::ftWideString, 0, 0, 0, "json"},
    {"jsonb", oid::Jsonb, -1, TFieldType::ftWideString, 0, 0, 0, "jsonb"},
    {"inet", 869, -1, TFieldType::ftWideString, 0, 0, 0, ""},
    {"int4Array", 1007, -1, TFieldType::ftWideString, 0, 0, 0, ""},
};

class PgTypeTableTest : public testing::TestWithParam<TypeTableCase> {};

TEST_P(PgTypeTableTest, FieldTypeSizesAndName)
{
    const TypeTableCase& c = GetParam();
    const PgColumnType type = DescribePgType(c.type, c.modifier);
    EXPECT_EQ(FieldTypeName(type.FieldType), FieldTypeName(c.fieldType));
    EXPECT_EQ(type.Size, c.size);
    EXPECT_EQ(type.Precision, c.precision);
    EXPECT_EQ(type.Scale, c.scale);
    EXPECT_EQ(PgTypeName(c.type, c.modifier), QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Types, PgTypeTableTest, testing::ValuesIn(kTypeTable),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- value decoding

struct DecodeCase {
    const char* label;
    PgValueKind kind;
    const char* text;
    QVariant expected;
};

const DecodeCase kDecodeCases[] = {
    {"integer", PgValueKind::Integer, "-9223372036854775808", std::numeric_limits<qint64>::min()},
    {"boolTrue", PgValueKind::Boolean, "t", true},
    {"boolFalse", PgValueKind::Boolean, "f", false},
    {"float", PgValueKind::Float, "0.30000000000000004", 0.1 + 0.2},
    {"floatDenormal", PgValueKind::Float, "5e-324", std::numeric_limits<double>::denorm_min()},
    {"floatMax", PgValueKind::Float, "1.7976931348623157e+308", std::numeric_limits<double>::max()},
    {"floatInfinity", PgValueKind::Float, "-Infinity", -std::numeric_limits<double>::infinity()},
    {"float4", PgValueKind::Float4, "0.1", double(0.1f)},
    {"numeric", PgValueKind::Numeric, "-0.00000000000000000000000000000001",
     QStringLiteral("-0.00000000000000000000000000000001")},
    {"numericNaN", PgValueKind::Numeric, "NaN", QStringLiteral("NaN")},
    {"date", PgValueKind::Date, "2024-02-29", QDate(2024, 2, 29)},
    {"dateBC", PgValueKind::Date, "0044-03-15 BC", QDate(-44, 3, 15)},
    {"dateLongYear", PgValueKind::Date, "12345-01-02", QDate(12345, 1, 2)},
    {"dateInfinity", PgValueKind::Date, "infinity", QStringLiteral("infinity")},
    {"time", PgValueKind::Time, "23:59:58.123456", QTime(23, 59, 58, 123)},
    {"timeShortFraction", PgValueKind::Time, "01:02:03.5", QTime(1, 2, 3, 500)},
    {"time2400", PgValueKind::Time, "24:00:00", QStringLiteral("24:00:00")},
    {"timestamp", PgValueKind::Timestamp, "2024-01-02 03:04:05.999999",
     QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 999), Qt::UTC)},
    {"timestampBC", PgValueKind::Timestamp, "0001-01-01 00:00:00 BC",
     QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::UTC)},
    {"timestampInfinity", PgValueKind::Timestamp, "-infinity", QStringLiteral("-infinity")},
    {"timestamptz", PgValueKind::TimestampTz, "2024-01-02 03:04:05.25+05:30",
     QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 250), Qt::UTC)},
    {"timestamptzSeconds", PgValueKind::TimestampTz, "1900-01-01 00:00:00+00:53:28",
     QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)},
};

class PgDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PgDecodeTest, ServerTextToValue)
{
    const DecodeCase& c = GetParam();
    const QVariant value = DecodePgValue(c.kind, c.text, int(qstrlen(c.text)));
    EXPECT_EQ(value.typeId(), c.expected.typeId()) << value.typeName();
    EXPECT_EQ(value, c.expected) << value.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, PgDecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PgDecodeTest, ByteaHexAndEscapeFormatsKeepEveryByte)
{
    const char hex[] = "\\x00ff4100";
    EXPECT_EQ(test::hexText(DecodeByteaText(hex, int(sizeof hex - 1))), "00 FF 41 00");
    EXPECT_EQ(DecodedByteaLength(hex, int(sizeof hex - 1)), 4);
    const char escaped[] = "a\\000\\\\b\\377";
    EXPECT_EQ(test::hexText(DecodeByteaText(escaped, int(sizeof escaped - 1))), "61 00 5C 62 FF");
    const char empty[] = "\\x";
    EXPECT_TRUE(DecodeByteaText(empty, 2).isEmpty());
}

TEST(PgDecodeTest, TextFormsKeepMicrosecondsAndDropTheZoneOffset)
{
    const char stamp[] = "2024-01-02 03:04:05.123456+01";
    EXPECT_EQ(PgValueText(PgValueKind::TimestampTz, stamp, int(sizeof stamp - 1)),
              QStringLiteral("2024-01-02 03:04:05.123456"));
    const char bc[] = "0044-03-15 10:00:00-00:01:15 BC";
    EXPECT_EQ(PgValueText(PgValueKind::TimestampTz, bc, int(sizeof bc - 1)),
              QStringLiteral("0044-03-15 10:00:00 BC"));
    const char plain[] = "2024-01-02 03:04:05.123456";
    EXPECT_EQ(PgValueText(PgValueKind::Timestamp, plain, int(sizeof plain - 1)),
              QString::fromLatin1(plain));
}

// ---------------------------------------------------------------- parameter encoding

TEST(PgParamEncodingTest, TypesAndWireBytes)
{
    struct Case {
        const char* label;
        std::function<void(TParam&)> set;
        Oid type;
        const char* hex; // the bytes sent
        bool binary;
    };
    const std::vector<Case> cases = {
        {"integer", [](TParam& p) { p.SetAsInteger(-42); }, oid::Int4, "2D 34 32", false},
        {"largeint", [](TParam& p) { p.SetAsLargeInt(1LL << 40); }, oid::Int8,
         "31 30 39 39 35 31 31 36 32 37 37 37 36", false},
        {"float", [](TParam& p) { p.SetAsFloat(0.1); }, oid::Float8, "30 2E 31", false},
        {"floatNaN", [](TParam& p) { p.SetAsFloat(std::nan("")); }, oid::Float8, "4E 61 4E", false},
        {"decimal", [](TParam& p) { p.SetAsFMTBCD("-001.50"); }, oid::Numeric, "2D 31 2E 35 30",
         false},
        {"boolean", [](TParam& p) { p.SetAsBoolean(false); }, oid::Bool, "66 61 6C 73 65", false},
        {"text", [](TParam& p) { p.SetAsWideString(QStringLiteral(u"é😀")); }, oid::Unspecified,
         "C3 A9 F0 9F 98 80", false},
        {"date", [](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); }, oid::Unspecified,
         "32 30 32 34 2D 30 32 2D 32 39", false},
        {"dateBC", [](TParam& p) { p.SetAsDate(QDate(-44, 3, 15)); }, oid::Unspecified,
         "30 30 34 34 2D 30 33 2D 31 35 20 42 43", false},
        {"time", [](TParam& p) { p.SetAsTime(QTime(1, 2, 3, 4)); }, oid::Unspecified,
         "30 31 3A 30 32 3A 30 33 2E 30 30 34", false},
        {"datetime",
         [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)); },
         oid::Unspecified, "32 30 30 30 2D 30 31 2D 30 32 20 30 33 3A 30 34 3A 30 35 2E 30 30 36",
         false},
        {"blob", [](TParam& p) { p.SetAsBlob(test::hexBytes("00 01 FF")); }, oid::Bytea, "00 01 FF",
         true},
    };
    for (const Case& c : cases) {
        TParam param(QStringLiteral("p"));
        c.set(param);
        const Oid type = PgParamType(param);
        EXPECT_EQ(type, c.type) << c.label;
        QByteArray bytes;
        bool binary = false;
        ASSERT_TRUE(EncodePgParam(param, type, bytes, binary)) << c.label;
        EXPECT_EQ(test::hexText(bytes), QString::fromLatin1(c.hex)) << c.label;
        EXPECT_EQ(binary, c.binary) << c.label;
    }
}

TEST(PgParamEncodingTest, NullsAndTextFallbackForBinary)
{
    TParam param(QStringLiteral("p"));
    param.SetDataType(TFieldType::ftInteger);
    QByteArray bytes;
    bool binary = true;
    EXPECT_FALSE(EncodePgParam(param, oid::Int4, bytes, binary));
    EXPECT_EQ(PgParamType(param), oid::Int4); // a typed NULL keeps its type
    TParam untyped(QStringLiteral("q"));
    EXPECT_EQ(PgParamType(untyped), oid::Unspecified);
    // Rows that disagree on a type are sent as text: a blob becomes bytea hex input.
    TParam blob(QStringLiteral("b"));
    blob.SetAsBlob(test::hexBytes("00 7F"));
    ASSERT_TRUE(EncodePgParam(blob, oid::Unspecified, bytes, binary));
    EXPECT_EQ(bytes, QByteArray("\\x007f"));
    EXPECT_FALSE(binary);
}

TEST(PgParamEncodingTest, TextWithNulIsRefusedNotCut)
{
    TParam param(QStringLiteral("name"));
    param.SetAsWideString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    QByteArray bytes;
    bool binary = false;
    try {
        EncodePgParam(param, oid::Unspecified, bytes, binary);
        FAIL() << "no error";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), 22021);
        EXPECT_EQ(e.SqlState(), QStringLiteral("22021"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"name\""))) << e.what();
    }
}

TEST(PgParamEncodingTest, CopyTextEscapes)
{
    QByteArray line;
    TParam text(QStringLiteral("t"));
    text.SetAsWideString(QStringLiteral("a\tb\nc\rd\\e"));
    AppendCopyText(text, line);
    line += '|';
    TParam null(QStringLiteral("n"));
    AppendCopyText(null, line);
    line += '|';
    TParam blob(QStringLiteral("b"));
    blob.SetAsBlob(test::hexBytes("00 FF"));
    AppendCopyText(blob, line);
    EXPECT_EQ(line, QByteArray("a\\tb\\nc\\rd\\\\e|\\N|\\\\x00ff"));
}

TEST(PgParamEncodingTest, CopyTextOfEveryKindMatchesItsParameterText)
{
    // COPY writes numbers and dates straight into the line: the same text a parameter
    // of that value sends, and no escaping.
    struct Case {
        const char* label;
        std::function<void(TParam&)> set;
        const char* copy;
    };
    const std::vector<Case> cases = {
        {"integer", [](TParam& p) { p.SetAsInteger(-2147483647 - 1); }, "-2147483648"},
        {"largeint", [](TParam& p) { p.SetAsLargeInt(9223372036854775807LL); }, "9223372036854775807"},
        {"zero", [](TParam& p) { p.SetAsInteger(0); }, "0"},
        {"decimal", [](TParam& p) { p.SetAsFMTBCD("-0.50"); }, "-0.50"},
        {"float", [](TParam& p) { p.SetAsFloat(-1.5e-7); }, "-1.5e-07"},
        {"text", [](TParam& p) { p.SetAsWideString(QStringLiteral(u"Grüße\t東京")); }, "Grüße\\t東京"},
        {"date", [](TParam& p) { p.SetAsDate(QDate(987, 6, 5)); }, "0987-06-05"},
        {"dateWithTime",
         [](TParam& p) { p.SetAsDate(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7), Qt::UTC)); },
         "2024-02-29 23:59:58.007"},
        {"dateBC", [](TParam& p) { p.SetAsDate(QDate(-44, 3, 15)); }, "0044-03-15 BC"},
        {"time", [](TParam& p) { p.SetAsTime(QTime(0, 0)); }, "00:00:00.000"},
        // A MySQL TIME duration goes as such, never as its time of day.
        {"timeBelowZero",
         [](TParam& p) { p.SetAsTime(QDateTime(QDate(1899, 11, 25), QTime(1, 0, 1), Qt::UTC)); },
         "-838:59:59.000"},
        {"timeBeyondADay",
         [](TParam& p) { p.SetAsTime(QDateTime(QDate(1899, 12, 31), QTime(1, 0, 0, 250), Qt::UTC)); },
         "25:00:00.250"},
        {"datetimeMidnight",
         [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2000, 1, 2), QTime(0, 0), Qt::UTC)); },
         "2000-01-02 00:00:00.000"},
        {"datetimeYear5",
         [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(12345, 12, 31), QTime(1, 2, 3, 450), Qt::UTC)); },
         "12345-12-31 01:02:03.450"},
        {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, "true"},
    };
    for (const Case& c : cases) {
        TParam param(QStringLiteral("p"));
        c.set(param);
        QByteArray line("x\t");
        AppendCopyText(param, line);
        EXPECT_EQ(line, QByteArray("x\t") + QByteArray(c.copy)) << c.label;
        if (QByteArray(c.copy).contains('\\'))
            continue;
        QByteArray bytes;
        bool binary = false;
        ASSERT_TRUE(EncodePgParam(param, PgParamType(param), bytes, binary)) << c.label;
        EXPECT_EQ(bytes, QByteArray(c.copy)) << c.label;
    }
}

struct StatementTextCase {
    const char* sql;
    bool several;
    const char* keyword;
};

const StatementTextCase kStatementTexts[] = {
    {"SELECT 1", false, "SELECT"},
    {"SELECT 1;", false, "SELECT"},
    {"SELECT 1; -- done\n  ", false, "SELECT"},
    {"SELECT 1; SELECT 2", true, "SELECT"},
    {"SELECT ';' AS a", false, "SELECT"},
    {"SELECT \"a;b\" FROM t", false, "SELECT"},
    {"SELECT E'it\\'s; here'", false, "SELECT"},
    {"DO $body$ BEGIN PERFORM 1; END $body$", false, "DO"},
    {"/* a; /* nested; */ b; */ COMMIT", false, "COMMIT"},
    {"  -- note\n(SELECT 1) UNION SELECT 2", false, "SELECT"},
    {"begin; insert into t values (1)", true, "BEGIN"},
};

class PgStatementTextTest : public testing::TestWithParam<StatementTextCase> {};

TEST_P(PgStatementTextTest, SeveralStatementsAndFirstKeyword)
{
    const StatementTextCase& c = GetParam();
    EXPECT_EQ(HasSeveralStatements(QString::fromUtf8(c.sql)), c.several) << c.sql;
    EXPECT_EQ(FirstKeyword(QString::fromUtf8(c.sql)), QString::fromLatin1(c.keyword)) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(Texts, PgStatementTextTest, testing::ValuesIn(kStatementTexts));

// ---------------------------------------------------------------- server fixture

class PgServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { pack::RegisterPostgresqlDriver(); }

    void SetUp() override
    {
        QString reason;
        const auto settings = test::SettingsFromEnvironment(kUrlVariable, QStringLiteral("PostgreSQL"),
                                                            reason);
        if (!settings)
            GTEST_SKIP() << reason.toStdString();
        m_settings = *settings;
        m_db = open();
    }

    void TearDown() override
    {
        if (m_dropped.isEmpty())
            return;
        std::unique_ptr<Connection> cleanup = open();
        for (const QString& statement : m_dropped)
            exec(*cleanup, statement);
    }

    std::unique_ptr<Connection> open(const QString& schema = QString())
    {
        auto connection = std::make_unique<Connection>();
        connection->Settings() = m_settings;
        if (!schema.isEmpty())
            connection->SetOption(QStringLiteral("Schema"), schema);
        connection->Open();
        return connection;
    }

    // Creates a table (dropped after the test) and answers its name.
    QString table(const char* prefix, const QString& columns)
    {
        const QString name = test::UniqueTableName(prefix);
        exec(*m_db, QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns));
        m_dropped << QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(name);
        return name;
    }

    static qint64 exec(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        return statement.Execute();
    }

    static QVariant scalar(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        statement.Open();
        return statement.Next() ? statement.Value(0) : QVariant();
    }

    // The error `sql` raises (code -2 when it raises none).
    static DBError errorOf(Connection& connection, const QString& sql)
    {
        try {
            exec(connection, sql);
        } catch (const DBError& e) {
            return e;
        }
        return DBError(-2, QStringLiteral("no error"));
    }

    static std::vector<qint64> ids(Connection& connection, const QString& table)
    {
        Statement statement(connection);
        statement.SetSQL(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table));
        statement.Open();
        std::vector<qint64> values;
        while (statement.Next())
            values.push_back(statement.Value(0).toLongLong());
        return values;
    }

    pack::ConnectionSettings m_settings;
    std::unique_ptr<Connection> m_db;
    QStringList m_dropped;
};

// Parameter rows (id, v) for array execution.
struct ParamRows {
    std::vector<TParams> rows;
    std::vector<const TParams*> pointers() const
    {
        std::vector<const TParams*> result;
        for (const TParams& row : rows)
            result.push_back(&row);
        return result;
    }
    void add(qint64 id, const std::optional<QString>& value)
    {
        TParams row;
        row.Add(QStringLiteral("id")).SetAsLargeInt(id);
        TParam& v = row.Add(QStringLiteral("v"));
        if (value)
            v.SetAsWideString(*value);
        else
            v.SetDataType(TFieldType::ftWideString);
        rows.push_back(std::move(row));
    }
};

std::vector<int> FailedRows(const pack::ArrayResult& result)
{
    std::vector<int> rows;
    for (const pack::ArrayFailure& failure : result.Failures)
        rows.push_back(failure.Row);
    return rows;
}

// ---------------------------------------------------------------- connecting

TEST_F(PgServerTest, DriverAnswersItsSettingsShape)
{
    pack::Driver* driver = pack::FindDriver(QStringLiteral("postgresql"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->Name(), QStringLiteral("PostgreSQL"));
    EXPECT_TRUE(driver->UsesPort());
    EXPECT_TRUE(driver->UsesDatabaseName());
    EXPECT_FALSE(driver->UsesFile());
    EXPECT_EQ(driver->DefaultPort(), 5432);
    EXPECT_TRUE(m_db->Connected());
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SHOW client_encoding")).toString(), QStringLiteral("UTF8"));
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SHOW search_path")).toString(), QStringLiteral("public"));
}

TEST_F(PgServerTest, FailedLoginNamesTheDatabaseButNotThePassword)
{
    Connection connection;
    connection.Settings() = m_settings;
    connection.Settings().Password = QStringLiteral("wrong-secret-password");
    try {
        connection.Open();
        FAIL() << "connected with a wrong password";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), 8001);
        EXPECT_EQ(e.SqlState(), QStringLiteral("08001"));
        EXPECT_TRUE(e.message().contains(m_settings.Database)) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong-secret-password"))) << e.what();
    }
    EXPECT_FALSE(connection.Connected());
}

TEST_F(PgServerTest, SchemaOptionSetsSearchPathAndCatalogueDefault)
{
    const QString schema = test::UniqueTableName("sch");
    exec(*m_db, QStringLiteral("CREATE SCHEMA %1").arg(schema));
    m_dropped << QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema);
    // The same table name in public and in the schema: each connection sees its own.
    const QString name = test::UniqueTableName("tab");
    exec(*m_db, QStringLiteral("CREATE TABLE %1 (a int)").arg(name));
    m_dropped << QStringLiteral("DROP TABLE IF EXISTS public.%1").arg(name);

    std::unique_ptr<Connection> inSchema = open(schema);
    exec(*inSchema, QStringLiteral("CREATE TABLE %1 (b varchar(7) NOT NULL, c int)").arg(name));
    EXPECT_EQ(scalar(*inSchema, QStringLiteral("SELECT current_schema()")).toString(), schema);
    EXPECT_EQ(scalar(*inSchema, QStringLiteral("SELECT relnamespace::regnamespace::text FROM "
                                              "pg_class WHERE oid = '%1'::regclass")
                                   .arg(name))
                  .toString(),
              schema);
    EXPECT_EQ(inSchema->TableNames(), QStringList{name});

    auto columns = inSchema->Catalogue(QStringLiteral("COLUMNS"), {{QStringLiteral("TABLE_NAME"), name}});
    std::vector<QString> seen;
    while (columns->Next()) {
        EXPECT_EQ(columns->AsString(columns->ColumnIndex(QStringLiteral("TABLE_SCHEMA"))), schema);
        seen.push_back(columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_NAME"))));
    }
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    // The public connection's default schema finds the other table.
    auto publicColumns = m_db->Catalogue(QStringLiteral("COLUMNS"), {{QStringLiteral("table_name"), name}});
    ASSERT_TRUE(publicColumns->Next());
    EXPECT_EQ(publicColumns->AsString(publicColumns->ColumnIndex(QStringLiteral("COLUMN_NAME"))),
              QStringLiteral("a"));
    EXPECT_FALSE(publicColumns->Next());

    try {
        open(schema + QStringLiteral("_missing"));
        FAIL() << "opened with a missing schema";
    } catch (const DBError& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("3F000"));
        EXPECT_EQ(e.ErrorCode(), SqlStateCode(QStringLiteral("3F000")));
        EXPECT_TRUE(e.message().contains(schema + QStringLiteral("_missing"))) << e.what();
    }
}

// ---------------------------------------------------------------- errors

TEST_F(PgServerTest, ServerErrorsCarryTheirSqlState)
{
    const QString name = table("err", QStringLiteral("id int PRIMARY KEY, v varchar(3), n int NOT NULL DEFAULT 0"));
    struct Case {
        QString sql;
        const char* state;
        int code;
        const char* text; // a part of the message
    };
    const std::vector<Case> cases = {
        {QStringLiteral("INSERT INTO %1 (id, v) VALUES (1, 'abcd')").arg(name), "22001", 22001,
         "character varying(3)"},
        {QStringLiteral("INSERT INTO %1 (id, n) VALUES (2, NULL)").arg(name), "23502", 23502, "\"n\""},
        {QStringLiteral("INSERT INTO %1 (id) VALUES ('x')").arg(name), "22P02", 3584946, "integer"},
        {QStringLiteral("SELECT * FROM %1_none").arg(name), "42P01", 6944177, "does not exist"},
    };
    for (const Case& c : cases) {
        const DBError e = errorOf(*m_db, c.sql);
        EXPECT_EQ(e.SqlState(), QString::fromLatin1(c.state)) << c.sql.toStdString();
        EXPECT_EQ(e.ErrorCode(), c.code) << c.sql.toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.text))) << e.what();
        EXPECT_FALSE(e.ConnectionLost());
    }
    // The server's detail line is part of the message.
    exec(*m_db, QStringLiteral("INSERT INTO %1 (id) VALUES (7)").arg(name));
    const DBError duplicate = errorOf(*m_db, QStringLiteral("INSERT INTO %1 (id) VALUES (7)").arg(name));
    EXPECT_EQ(duplicate.ErrorCode(), 23505);
    EXPECT_TRUE(duplicate.message().contains(QStringLiteral("DETAIL: Key (id)=(7) already exists")))
        << duplicate.what();
}

TEST_F(PgServerTest, FailingStatementsDoNotAbortAnOpenTransaction)
{
    const QString name = table("txn", QStringLiteral("id int PRIMARY KEY"));
    m_db->BeginTransaction();
    EXPECT_TRUE(m_db->InTransaction());
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(name));
    EXPECT_EQ(errorOf(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(name)).ErrorCode(), 23505);
    // A failing read and a statement that does not even prepare behave the same.
    Statement bad(*m_db);
    bad.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE id = 1/0").arg(name));
    EXPECT_THROW(bad.Open(), DBError);
    EXPECT_EQ(errorOf(*m_db, QStringLiteral("SELEKT 1")).SqlState(), QStringLiteral("42601"));
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (2)").arg(name));
    EXPECT_TRUE(m_db->InTransaction());
    m_db->Commit();
    EXPECT_FALSE(m_db->InTransaction());
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{1, 2}));
}

TEST_F(PgServerTest, CommitOfAFailedTransactionIsAnError)
{
    const QString name = table("rbk", QStringLiteral("id int"));
    m_db->BeginTransaction();
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(name));
    // Transaction control runs as written, so its failure does abort the transaction.
    EXPECT_EQ(errorOf(*m_db, QStringLiteral("ROLLBACK TO SAVEPOINT no_such_savepoint")).SqlState(),
              QStringLiteral("3B001"));
    try {
        m_db->Commit();
        FAIL() << "a rolled-back transaction passed for committed";
    } catch (const DBError& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("25P02"));
    }
    EXPECT_FALSE(m_db->InTransaction());
    EXPECT_TRUE(ids(*m_db, name).empty());
}

TEST_F(PgServerTest, LostConnectionIsFlagged)
{
    const qint64 pid = scalar(*m_db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::unique_ptr<Connection> other = open();
    EXPECT_TRUE(scalar(*other, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)).toBool());
    try {
        exec(*m_db, QStringLiteral("SELECT 1"));
        FAIL() << "the terminated session still answered";
    } catch (const DBError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.what();
        EXPECT_TRUE(e.SqlState() == u"57P01" || e.SqlState().startsWith(u"08")) << e.what();
    }
    EXPECT_FALSE(m_db->Connected());
    // Every later command says so too, without touching a dead socket.
    const DBError again = errorOf(*m_db, QStringLiteral("SELECT 1"));
    EXPECT_TRUE(again.ConnectionLost());
    EXPECT_EQ(again.ErrorCode(), 8006);
}

TEST_F(PgServerTest, LostConnectionEndsAnArrayExecute)
{
    const QString name = table("lost", QStringLiteral("id bigint, v text"));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, v) VALUES (:id, :v)").arg(name));
    ParamRows rows;
    for (int i = 0; i < 10; ++i)
        rows.add(i, QStringLiteral("x"));
    const qint64 pid = scalar(*m_db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::unique_ptr<Connection> other = open();
    scalar(*other, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    const pack::ArrayResult result = insert.ExecuteArray(rows.pointers());
    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures.front().Row, 0);
    EXPECT_TRUE(result.Failures.front().Error.ConnectionLost());
    EXPECT_EQ(result.ExecutedRows, 1);
}

// ---------------------------------------------------------------- array execute

TEST_F(PgServerTest, ArrayFailureInsideATransactionKeepsTheEarlierRows)
{
    const QString name = table("arr", QStringLiteral("id bigint PRIMARY KEY, v varchar(5) NOT NULL"));
    m_db->BeginTransaction();
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (100, 'first')").arg(name));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, v) VALUES (:id, :v)").arg(name));
    ParamRows rows;
    for (int i = 0; i < 10; ++i)
        rows.add(i, QStringLiteral("r%1").arg(i));
    rows.rows[4][1].SetAsWideString(QStringLiteral("too long")); // 22001
    rows.rows[7][1].Clear();                                     // 23502
    rows.rows[8][0].SetAsLargeInt(100);                          // 23505 with the row before
    const pack::ArrayResult result = insert.ExecuteArray(rows.pointers());
    EXPECT_EQ(FailedRows(result), (std::vector<int>{4, 7, 8}));
    ASSERT_EQ(result.Failures.size(), 3u);
    EXPECT_EQ(result.Failures[0].Error.ErrorCode(), 22001);
    EXPECT_EQ(result.Failures[1].Error.ErrorCode(), 23502);
    EXPECT_EQ(result.Failures[2].Error.ErrorCode(), 23505);
    EXPECT_EQ(result.ExecutedRows, 10);
    EXPECT_TRUE(m_db->InTransaction());
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (200, 'last')").arg(name));
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{0, 1, 2, 3, 5, 6, 9, 100, 200}));
}

TEST_F(PgServerTest, ArrayFailuresAcrossChunksOutsideATransaction)
{
    const QString name = table("arc", QStringLiteral("id bigint PRIMARY KEY, v text NOT NULL, s serial"));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, v) VALUES (:id, :v)").arg(name));
    ParamRows rows;
    const std::set<int> bad = {0, 3, 499, 500, 501, 998, 1199};
    for (int i = 0; i < 1200; ++i)
        rows.add(i, bad.count(i) ? std::nullopt : std::optional<QString>(QStringLiteral("v")));
    const pack::ArrayResult result = insert.ExecuteArray(rows.pointers());
    EXPECT_EQ(FailedRows(result), std::vector<int>(bad.begin(), bad.end()));
    for (const pack::ArrayFailure& failure : result.Failures)
        EXPECT_EQ(failure.Error.SqlState(), QStringLiteral("23502"));
    EXPECT_EQ(result.ExecutedRows, 1200);
    EXPECT_FALSE(m_db->InTransaction());
    const std::vector<qint64> written = ids(*m_db, name);
    EXPECT_EQ(written.size(), 1200u - bad.size());
    for (int i : bad)
        EXPECT_FALSE(std::binary_search(written.begin(), written.end(), qint64(i)));
    // The good rows were written in their order.
    Statement order(*m_db);
    order.SetSQL(QStringLiteral("SELECT count(*) FROM (SELECT id, lag(id) OVER (ORDER BY s) AS p "
                                "FROM %1) x WHERE p > id")
                     .arg(name));
    order.Open();
    ASSERT_TRUE(order.Next());
    EXPECT_EQ(order.Value(0).toLongLong(), 0);
}

TEST_F(PgServerTest, ArrayRowsMayMixNullsAndTypes)
{
    const QString name = table("mix", QStringLiteral("id bigint, n numeric(20,5), b bytea"));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, n, b) VALUES (:id, :n, :b)").arg(name));
    std::vector<TParams> rows(3);
    for (int i = 0; i < 3; ++i) {
        rows[size_t(i)].Add(QStringLiteral("id")).SetAsLargeInt(i);
        rows[size_t(i)].Add(QStringLiteral("n"));
        rows[size_t(i)].Add(QStringLiteral("b"));
    }
    // Row 0: untyped NULLs; row 1: a decimal and a blob; row 2: the decimal as text.
    rows[1][1].SetAsFMTBCD("123456789012345.12345");
    rows[1][2].SetAsBlob(test::hexBytes("00 00 01"));
    rows[2][1].SetAsWideString(QStringLiteral("-0.5"));
    std::vector<const TParams*> pointers{&rows[0], &rows[1], &rows[2]};
    EXPECT_TRUE(insert.ExecuteArray(pointers).Failures.empty());
    Statement read(*m_db);
    read.SetSQL(QStringLiteral("SELECT n, b FROM %1 ORDER BY id").arg(name));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_TRUE(read.IsNull(0));
    EXPECT_TRUE(read.IsNull(1));
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).toString(), QStringLiteral("123456789012345.12345"));
    EXPECT_EQ(test::hexText(read.Value(1).toByteArray()), QStringLiteral("00 00 01"));
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).toString(), QStringLiteral("-0.50000"));
}

TEST_F(PgServerTest, ArrayOfAStatementThatDoesNotPrepareFailsEveryRow)
{
    const QString name = table("nop", QStringLiteral("id bigint"));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, missing) VALUES (:id, :v)").arg(name));
    ParamRows rows;
    for (int i = 0; i < 3; ++i)
        rows.add(i, QStringLiteral("x"));
    m_db->BeginTransaction();
    const pack::ArrayResult result = insert.ExecuteArray(rows.pointers());
    EXPECT_EQ(FailedRows(result), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(result.Failures.front().Error.SqlState(), QStringLiteral("42703"));
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (5)").arg(name));
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{5}));
}

// ---------------------------------------------------------------- parameters

TEST_F(PgServerTest, PlaceholdersSkipCastsQuotesAndDollarBodies)
{
    Statement statement(*m_db);
    statement.SetSQL(QStringLiteral("SELECT :a::int + :a AS x, $$ :no $$ AS y, ':no' AS z, :b AS v"));
    statement.Params().ParamByName(QStringLiteral("a")).SetAsWideString(QStringLiteral("20"));
    statement.Params().ParamByName(QStringLiteral("b")).SetAsWideString(QStringLiteral("ok"));
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(0).toLongLong(), 40);
    EXPECT_EQ(statement.Value(1).toString(), QStringLiteral(" :no "));
    EXPECT_EQ(statement.Value(2).toString(), QStringLiteral(":no"));
    EXPECT_EQ(statement.Value(3).toString(), QStringLiteral("ok"));
    // Executed again with other types the statement is prepared again.
    statement.Params().ParamByName(QStringLiteral("a")).SetAsInteger(1);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(0).toLongLong(), 2);
    statement.Close();

    // A quote inside a dollar-quoted body neither opens a string nor hides what follows.
    TParams params;
    params.Add(QStringLiteral("b")).SetAsWideString(QStringLiteral("after"));
    auto native = m_db->Native().Prepare(QStringLiteral("SELECT $tag$it's :no$tag$ AS w, :b AS v"),
                                         params, pack::StatementOptions());
    auto query = native->Open(params);
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->AsString(0), QStringLiteral("it's :no"));
    EXPECT_EQ(query->AsString(1), QStringLiteral("after"));
    EXPECT_FALSE(query->Next());
}

TEST_F(PgServerTest, UntypedTextFitsTypedColumns)
{
    const QString name = table("utt", QStringLiteral("u uuid, j jsonb, d date, t timestamptz, i int"));
    Statement insert(*m_db);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 VALUES (:u, :j, :d, :t, :i)").arg(name));
    TParams& p = insert.Params();
    p.ParamByName(QStringLiteral("u")).SetAsWideString(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"));
    p.ParamByName(QStringLiteral("j")).SetAsWideString(QStringLiteral("{\"k\": 1}"));
    p.ParamByName(QStringLiteral("d")).SetAsDateTime(QDateTime(QDate(2020, 5, 6), QTime(0, 0), Qt::UTC));
    p.ParamByName(QStringLiteral("t")).SetAsDate(QDate(2020, 5, 6));
    p.ParamByName(QStringLiteral("i")).SetAsWideString(QStringLiteral("12"));
    EXPECT_EQ(insert.Execute(), 1);
    Statement read(*m_db);
    read.SetSQL(QStringLiteral("SELECT d, t, i FROM %1").arg(name));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).toDate(), QDate(2020, 5, 6));
    EXPECT_EQ(read.Value(1).toDateTime(), QDateTime(QDate(2020, 5, 6), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(read.Value(2).toLongLong(), 12);
}

TEST_F(PgServerTest, ParameterlessScriptsRunInTheSimpleProtocol)
{
    const QString name = table("scr", QStringLiteral("id int"));
    EXPECT_EQ(exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1); INSERT INTO %1 VALUES (2), (3);")
                              .arg(name)),
              2);
    m_db->BeginTransaction();
    EXPECT_THROW(exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (4); SELECT 1/0").arg(name)), DBError);
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (5); INSERT INTO %1 VALUES (6)").arg(name));
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{1, 2, 3, 5, 6}));
}

// ---------------------------------------------------------------- values

TEST_F(PgServerTest, ValuesKeepEveryDigitByteAndMicrosecond)
{
    const QString digits = QStringLiteral("-") + QString(70, u'9') + QStringLiteral(".") + QString(30, u'1');
    Statement statement(*m_db);
    statement.SetSQL(QStringLiteral(
        "SELECT :d::numeric AS d, 'NaN'::numeric AS nan, '\\x00ff0000'::bytea AS b,"
        " '2024-01-02 03:04:05.123456'::timestamp AS ts, 'infinity'::timestamp AS inf,"
        " '2024-01-02 03:04:05.5+00'::timestamptz AS tz, 1e300::float8 * 1e8 AS big,"
        " 5e-324::float8 AS tiny, '13:14:15.000001'::time AS t,"
        " 'abc'::varchar(10) AS v, NULL::int AS n, true AS yes"));
    statement.Params().ParamByName(QStringLiteral("d")).SetAsFMTBCD(digits);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(0).toString(), digits);
    EXPECT_EQ(statement.Column(0).DataType, TFieldType::ftFMTBcd);
    EXPECT_EQ(statement.Value(1).toString(), QStringLiteral("NaN"));
    EXPECT_EQ(test::hexText(statement.Value(2).toByteArray()), QStringLiteral("00 FF 00 00"));
    EXPECT_EQ(statement.DataSize(2), 4);
    EXPECT_EQ(statement.Value(3).toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
    EXPECT_EQ(statement.Query()->AsString(3), QStringLiteral("2024-01-02 03:04:05.123456"));
    EXPECT_EQ(statement.Value(4).toString(), QStringLiteral("infinity"));
    EXPECT_EQ(statement.Column(5).DataType, TFieldType::ftDateTime);
    EXPECT_EQ(statement.Value(6).toDouble(), 1e308);
    EXPECT_EQ(statement.Value(7).toDouble(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(statement.Value(8).toTime(), QTime(13, 14, 15));
    EXPECT_EQ(statement.Query()->AsString(8), QStringLiteral("13:14:15.000001"));
    EXPECT_EQ(statement.Column(9).DataType, TFieldType::ftWideString);
    EXPECT_EQ(statement.Column(9).Size, 10);
    EXPECT_EQ(statement.Column(9).NativeType, QStringLiteral("character varying(10)"));
    EXPECT_TRUE(statement.IsNull(10));
    EXPECT_EQ(statement.Value(11), QVariant(true));
    EXPECT_FALSE(statement.Next());
}

TEST_F(PgServerTest, DecimalsReadAsFloatsWhenExactDecimalsAreOff)
{
    Statement statement(*m_db);
    statement.Options().ExactDecimals = false;
    statement.SetSQL(QStringLiteral("SELECT 1.25::numeric(5,2), 'NaN'::numeric"));
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Column(0).DataType, TFieldType::ftFloat);
    EXPECT_EQ(statement.Value(0), QVariant(1.25));
    EXPECT_TRUE(std::isnan(statement.Value(1).toDouble()));
}

TEST_F(PgServerTest, PreparedStatementsOfFinishedStatementsAreDeallocated)
{
    for (int i = 0; i < 40; ++i) {
        Statement statement(*m_db);
        statement.SetSQL(QStringLiteral("SELECT %1 + :x").arg(i));
        statement.Params().ParamByName(QStringLiteral("x")).SetAsInteger(1);
        statement.Open();
        ASSERT_TRUE(statement.Next());
        EXPECT_EQ(statement.Value(0).toInt(), i + 1);
    }
    const qint64 left = scalar(*m_db, QStringLiteral("SELECT count(*) FROM pg_prepared_statements")).toLongLong();
    EXPECT_LT(left, 20);
}

TEST_F(PgServerTest, LayoutReportsNotNullColumnsAndServerTypeNames)
{
    exec(*m_db, QStringLiteral("DROP TYPE IF EXISTS kelvane_mood"));
    exec(*m_db, QStringLiteral("CREATE TYPE kelvane_mood AS ENUM ('ok', 'sad')"));
    const QString name = table("lay", QStringLiteral("a int NOT NULL, b numeric(9,3), m kelvane_mood NOT NULL"));
    m_dropped << QStringLiteral("DROP TYPE IF EXISTS kelvane_mood");
    Statement layout(*m_db);
    layout.SetSQL(QStringLiteral("SELECT a, b, m, a + 1 AS e FROM %1 WHERE 0=1").arg(name));
    layout.Open();
    ASSERT_EQ(layout.ColumnCount(), 4);
    EXPECT_TRUE(layout.Column(0).Required);
    EXPECT_FALSE(layout.Column(1).Required);
    EXPECT_TRUE(layout.Column(2).Required);
    EXPECT_FALSE(layout.Column(3).Required);
    EXPECT_EQ(layout.Column(1).Precision, 9);
    EXPECT_EQ(layout.Column(1).Scale, 3);
    EXPECT_EQ(layout.Column(1).NativeType, QStringLiteral("numeric(9,3)"));
    EXPECT_EQ(layout.Column(2).NativeType, QStringLiteral("kelvane_mood"));
    EXPECT_EQ(layout.Column(2).DataType, TFieldType::ftWideString);
    EXPECT_FALSE(layout.Next());
}

// ---------------------------------------------------------------- streaming

#ifdef __linux__
// Resident memory of this process in bytes.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}
#endif

TEST_F(PgServerTest, LargeResultStreamsWithFlatMemory)
{
#ifndef __linux__
    GTEST_SKIP() << "resident memory is read from /proc";
#else
    // About 300 MB of text if it were all held at once.
    constexpr qint64 kRows = 1'000'000;
    Statement statement(*m_db);
    statement.SetSQL(QStringLiteral("SELECT g AS id, repeat('x', 300) AS txt FROM generate_series(1, :n) g"));
    statement.Params().ParamByName(QStringLiteral("n")).SetAsLargeInt(kRows);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    const qint64 start = ResidentBytes();
    qint64 peak = start;
    qint64 count = 1, sum = statement.Value(0).toLongLong();
    while (statement.Next()) {
        ++count;
        sum += statement.Query()->AsLargeInt(0);
        if (count % 50'000 == 0)
            peak = std::max(peak, ResidentBytes());
    }
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(sum, kRows * (kRows + 1) / 2);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in its quarantine: resident memory says
    // nothing about what the cursor holds.
    (void)peak;
    (void)start;
#else
    EXPECT_LT(peak - start, 64LL * 1024 * 1024) << "memory grew while streaming";
#endif
    // The stream is over: the connection takes commands again.
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT 7")).toInt(), 7);
#endif
}

TEST_F(PgServerTest, StreamingCursorKeepsTheConnectionBusyUntilClosed)
{
    Statement stream(*m_db);
    stream.SetSQL(QStringLiteral("SELECT g FROM generate_series(1, 5000000) g"));
    stream.Open();
    ASSERT_TRUE(stream.Next());
    const DBError busy = errorOf(*m_db, QStringLiteral("SELECT 1"));
    EXPECT_EQ(busy.SqlState(), QStringLiteral("HY010"));
    EXPECT_THROW(m_db->TableNames(), DBError);
    // Closing early cancels the rest on the server instead of reading it.
    stream.Close();
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT 8")).toInt(), 8);
}

TEST_F(PgServerTest, ClosingACursorEarlyInsideATransactionKeepsIt)
{
    const QString name = table("cur", QStringLiteral("id int"));
    m_db->BeginTransaction();
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(name));
    {
        Statement stream(*m_db);
        stream.SetSQL(QStringLiteral("SELECT g FROM generate_series(1, 5000000) g"));
        stream.Open();
        ASSERT_TRUE(stream.Next());
        ASSERT_TRUE(stream.Next());
    } // destroyed while rows still come
    EXPECT_TRUE(m_db->InTransaction());
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (2)").arg(name));
    // An error in the middle of a stream rolls back to the statement's savepoint.
    Statement failing(*m_db);
    failing.SetSQL(QStringLiteral("SELECT 10 / (3 - g) FROM generate_series(1, 5) g"));
    failing.Open();
    EXPECT_TRUE(failing.Next());
    EXPECT_TRUE(failing.Next());
    EXPECT_THROW(failing.Next(), DBError);
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (3)").arg(name));
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{1, 2, 3}));
}

TEST_F(PgServerTest, CursorOutlivingItsConnectionIsClosed)
{
    Statement stream(*m_db);
    stream.SetSQL(QStringLiteral("SELECT g FROM generate_series(1, 1000000) g"));
    stream.Open();
    ASSERT_TRUE(stream.Next());
    m_db->Close();
    EXPECT_FALSE(stream.Next());
    EXPECT_FALSE(m_db->Connected());
}

// ---------------------------------------------------------------- catalogue

TEST_F(PgServerTest, ColumnsCatalogue)
{
    const QString name = table("col", QStringLiteral(
        "id bigint NOT NULL, name character varying(40) DEFAULT 'x', amount numeric(12,2),"
        " code char(3), small smallint, f float8, note text, dropped int"));
    exec(*m_db, QStringLiteral("ALTER TABLE %1 DROP COLUMN dropped").arg(name));
    exec(*m_db, QStringLiteral("ALTER TABLE %1 ADD COLUMN added date").arg(name));
    // An unquoted upper-case name matches as PostgreSQL folds it.
    auto rows = m_db->Catalogue(QStringLiteral("COLUMNS"), {{QStringLiteral("TABLE_NAME"), name.toUpper()}});
    struct Expected {
        const char* column;
        const char* type;
        QVariant length, precision, scale;
        int nullable;
    };
    const std::vector<Expected> expected = {
        {"id", "bigint", QVariant(), qint64(19), qint64(0), 0},
        {"name", "character varying", qint64(40), QVariant(), QVariant(), 1},
        {"amount", "numeric", QVariant(), qint64(12), qint64(2), 1},
        {"code", "character", qint64(3), QVariant(), QVariant(), 1},
        {"small", "smallint", QVariant(), qint64(5), qint64(0), 1},
        {"f", "double precision", QVariant(), QVariant(), QVariant(), 1},
        {"note", "text", QVariant(), QVariant(), QVariant(), 1},
        {"added", "date", QVariant(), QVariant(), QVariant(), 1},
    };
    int position = 0;
    for (const Expected& e : expected) {
        ASSERT_TRUE(rows->Next()) << e.column;
        ++position;
        auto at = [&](const char* column) { return rows->Value(rows->ColumnIndex(QString::fromLatin1(column))); };
        EXPECT_EQ(at("TABLE_NAME").toString(), name);
        EXPECT_EQ(at("TABLE_SCHEMA").toString(), QStringLiteral("public"));
        EXPECT_EQ(at("TABLE_CATALOG").toString(), m_settings.Database);
        EXPECT_EQ(at("COLUMN_NAME").toString(), QString::fromLatin1(e.column));
        EXPECT_EQ(at("POSITION").toLongLong(), position) << e.column;
        EXPECT_EQ(at("DATA_TYPE").toString(), QString::fromLatin1(e.type));
        EXPECT_EQ(at("DATA_LENGTH"), e.length) << e.column;
        EXPECT_EQ(at("DATA_PRECISION"), e.precision) << e.column;
        EXPECT_EQ(at("DATA_SCALE"), e.scale) << e.column;
        EXPECT_EQ(at("NULLABLE").toInt(), e.nullable) << e.column;
    }
    EXPECT_FALSE(rows->Next());
    auto quoted = m_db->Catalogue(QStringLiteral("COLUMNS"),
                                  {{QStringLiteral("TABLE_NAME"), QStringLiteral("\"%1\"").arg(name.toUpper())}});
    EXPECT_FALSE(quoted->Next()) << "a quoted name matches exactly";
    auto other = m_db->Catalogue(QStringLiteral("COLUMNS"), {{QStringLiteral("TABLE_NAME"), name},
                                                             {QStringLiteral("TABLE_CATALOG"), QStringLiteral("elsewhere")}});
    EXPECT_FALSE(other->Next());
}

TEST_F(PgServerTest, IndexCatalogues)
{
    const QString name = table("idx", QStringLiteral("a int, b int, c text, CONSTRAINT %1_key PRIMARY KEY (b, a)")
                                          .arg(QStringLiteral("pk")));
    exec(*m_db, QStringLiteral("CREATE UNIQUE INDEX %1_u ON %1 (c DESC, a) INCLUDE (b)").arg(name));
    exec(*m_db, QStringLiteral("CREATE INDEX %1_x ON %1 (lower(c))").arg(name));
    const pack::Restrictions restrict = {{QStringLiteral("TABLE_NAME"), name}};

    auto indexes = m_db->Catalogue(QStringLiteral("Indexes"), restrict);
    std::vector<std::tuple<QString, int, int>> seen;
    while (indexes->Next())
        seen.emplace_back(indexes->AsString(indexes->ColumnIndex(QStringLiteral("INDEX_NAME"))),
                          indexes->Value(indexes->ColumnIndex(QStringLiteral("UNIQUE"))).toInt(),
                          indexes->Value(indexes->ColumnIndex(QStringLiteral("PRIMARY"))).toInt());
    const std::vector<std::tuple<QString, int, int>> expected = {
        {QStringLiteral("pk_key"), 1, 1},
        {name + QStringLiteral("_u"), 1, 0},
        {name + QStringLiteral("_x"), 0, 0},
    };
    EXPECT_EQ(seen, expected);

    auto columns = m_db->Catalogue(QStringLiteral("IndexColumns"), restrict);
    std::vector<QString> lines;
    while (columns->Next())
        lines.push_back(QStringLiteral("%1 %2 %3 %4")
                     .arg(columns->AsString(columns->ColumnIndex(QStringLiteral("INDEX_NAME"))),
                          columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_POSITION"))),
                          columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_NAME"))),
                          columns->AsString(columns->ColumnIndex(QStringLiteral("SORT_ORDER")))));
    const std::vector<QString> expectedLines = {
        QStringLiteral("pk_key 1 b ASC"),
        QStringLiteral("pk_key 2 a ASC"),
        name + QStringLiteral("_u 1 c DESC"),
        name + QStringLiteral("_u 2 a ASC"),
        name + QStringLiteral("_x 1 lower(c) ASC"),
    };
    EXPECT_EQ(lines, expectedLines);
}

TEST_F(PgServerTest, DatabaseAndTableNames)
{
    const QStringList databases = m_db->DatabaseNames();
    EXPECT_TRUE(databases.contains(m_settings.Database));
    EXPECT_FALSE(databases.contains(QStringLiteral("template0")));
    EXPECT_FALSE(databases.contains(QStringLiteral("template1")));

    const QString plain = table("tnp", QStringLiteral("id int"));
    const QString parted = table("tnq", QStringLiteral("id int")
                                            + QStringLiteral(") PARTITION BY RANGE (id"));
    exec(*m_db, QStringLiteral("CREATE TABLE %1_p1 PARTITION OF %1 FOR VALUES FROM (0) TO (10)").arg(parted));
    exec(*m_db, QStringLiteral("CREATE VIEW %1_v AS SELECT * FROM %1").arg(plain));
    const QStringList tables = m_db->TableNames();
    EXPECT_TRUE(tables.contains(plain));
    EXPECT_TRUE(tables.contains(parted));
    EXPECT_FALSE(tables.contains(parted + QStringLiteral("_p1")));
    EXPECT_FALSE(tables.contains(plain + QStringLiteral("_v")));
}

// ---------------------------------------------------------------- COPY

TEST_F(PgServerTest, CopyInWritesEveryValueKind)
{
    const QString name = table("cpy", QStringLiteral("id bigint, t text, b bytea, n numeric(30,10), d timestamp, ok boolean"));
    std::vector<TParams> rows(1000);
    for (int i = 0; i < 1000; ++i) {
        TParams& row = rows[size_t(i)];
        row.Add(QStringLiteral("id")).SetAsLargeInt(i);
        row.Add(QStringLiteral("t")).SetAsWideString(QStringLiteral(u"tab\there\nnew\\back 😀 %1").arg(i));
        row.Add(QStringLiteral("b")).SetAsBlob(test::hexBytes("00 09 0A 5C FF"));
        row.Add(QStringLiteral("n")).SetAsFMTBCD(QStringLiteral("12345678901234567890.0123456789"));
        row.Add(QStringLiteral("d")).SetAsDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7), Qt::UTC));
        TParam& ok = row.Add(QStringLiteral("ok"));
        if (i % 2)
            ok.SetAsBoolean(true);
        else
            ok.SetDataType(TFieldType::ftBoolean);
    }
    std::vector<const TParams*> pointers;
    for (const TParams& row : rows)
        pointers.push_back(&row);
    auto& native = dynamic_cast<PgConnection&>(m_db->Native());
    EXPECT_EQ(native.CopyIn(name, {"id", "t", "b", "n", "d", "ok"}, pointers), 1000);

    Statement read(*m_db);
    read.SetSQL(QStringLiteral("SELECT t, b, n, d, ok, (SELECT count(*) FROM %1) FROM %1 WHERE id = 7").arg(name));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).toString(), QStringLiteral(u"tab\there\nnew\\back 😀 7"));
    EXPECT_EQ(test::hexText(read.Value(1).toByteArray()), QStringLiteral("00 09 0A 5C FF"));
    EXPECT_EQ(read.Value(2).toString(), QStringLiteral("12345678901234567890.0123456789"));
    EXPECT_EQ(read.Value(3).toDateTime(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7), Qt::UTC));
    EXPECT_EQ(read.Value(4), QVariant(true));
    EXPECT_EQ(read.Value(5).toLongLong(), 1000);
    read.Close();
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT count(*) FROM %1 WHERE ok IS NULL").arg(name)).toLongLong(), 500);
}

TEST_F(PgServerTest, FailingCopyInsideATransactionKeepsIt)
{
    const QString name = table("cpf", QStringLiteral("id bigint NOT NULL, v varchar(2)"));
    m_db->BeginTransaction();
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(name));
    std::vector<TParams> rows(3);
    for (int i = 0; i < 3; ++i) {
        rows[size_t(i)].Add(QStringLiteral("id")).SetAsLargeInt(10 + i);
        rows[size_t(i)].Add(QStringLiteral("v")).SetAsWideString(i == 1 ? QStringLiteral("abc") : QStringLiteral("b"));
    }
    std::vector<const TParams*> pointers{&rows[0], &rows[1], &rows[2]};
    auto& native = dynamic_cast<PgConnection&>(m_db->Native());
    try {
        native.CopyIn(name, {"id", "v"}, pointers);
        FAIL() << "the too-long value was copied";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), 22001);
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 2"))) << e.what();
    }
    // A text with NUL stops the COPY before anything is sent as well.
    rows[1][1].SetAsWideString(QStringLiteral("a") + QChar(0));
    EXPECT_THROW(native.CopyIn(name, {"id", "v"}, pointers), DBError);
    EXPECT_TRUE(m_db->InTransaction());
    rows[1][1].SetAsWideString(QStringLiteral("ok"));
    EXPECT_EQ(native.CopyIn(name, {"id", "\"v\""}, pointers), 3);
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{1, 10, 11, 12}));

    for (const QString& bad : {QStringLiteral("t; DROP TABLE x"), QStringLiteral("a b"), QStringLiteral("\"open")}) {
        try {
            native.CopyIn(bad, {"id"}, pointers);
            FAIL() << bad.toStdString();
        } catch (const DBError& e) {
            EXPECT_EQ(e.SqlState(), QStringLiteral("42602"));
        }
    }
    EXPECT_THROW(native.CopyIn(name, {"id) FROM STDIN; --"}, pointers), DBError);
}

TEST_F(PgServerTest, StreamedCopyIsEndedByTheNextStatementAndAbortKeepsNothing)
{
    const QString name = table("cps", QStringLiteral("id bigint NOT NULL, v varchar(3)"));
    auto& native = dynamic_cast<PgConnection&>(m_db->Native());
    const auto row = [](qint64 id, const QString& v) {
        TParams params;
        params.Add(QStringLiteral("id")).SetAsLargeInt(id);
        params.Add(QStringLiteral("v")).SetAsWideString(v);
        return params;
    };

    // Rows streamed inside a transaction; a statement of the caller's first runs the hook,
    // which ends the COPY, and then runs itself.
    m_db->BeginTransaction();
    int ended = 0;
    native.StartCopy(name, {"id", "v"}, [&] {
        ++ended;
        EXPECT_EQ(native.EndCopy(), 2);
    });
    EXPECT_TRUE(native.CopyOpen());
    native.CopyRow(row(1, QStringLiteral("a")));
    native.CopyRow(row(2, QStringLiteral("b")));
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT count(*) FROM %1").arg(name)).toLongLong(), 2);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(native.CopyOpen());

    // Without a hook the statement is refused and the COPY stays open; ending it reports
    // the failing line, and the savepoint keeps the transaction and its earlier rows.
    native.StartCopy(name, {"id", "v"}, {});
    native.CopyRow(row(3, QStringLiteral("c")));
    native.CopyRow(row(4, QStringLiteral("dddd")));
    const DBError refused = errorOf(*m_db, QStringLiteral("SELECT 1"));
    EXPECT_EQ(refused.SqlState(), QStringLiteral("HY010")) << refused.what();
    EXPECT_TRUE(native.CopyOpen());
    try {
        native.EndCopy();
        FAIL() << "the too-long value was copied";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), 22001);
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 2"))) << e.what();
    }
    EXPECT_TRUE(m_db->InTransaction());

    // A row that cannot be encoded aborts the COPY at once; AbortCopy keeps nothing.
    native.StartCopy(name, {"id", "v"}, {});
    native.CopyRow(row(5, QStringLiteral("e")));
    EXPECT_THROW(native.CopyRow(row(6, QStringLiteral("f") + QChar(0))), DBError);
    EXPECT_FALSE(native.CopyOpen());
    native.StartCopy(name, {"id", "v"}, {});
    native.CopyRow(row(7, QStringLiteral("g")));
    native.AbortCopy("not wanted");
    EXPECT_FALSE(native.CopyOpen());
    m_db->Commit();
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{1, 2}));
}

TEST_F(PgServerTest, ATransactionOpenedByItsCopyIsUndoneAloneAndStaysBegun)
{
    const QString name = table("cpt", QStringLiteral("id bigint NOT NULL, v varchar(3)"));
    auto& native = dynamic_cast<PgConnection&>(m_db->Native());
    const auto rows = [](std::vector<std::pair<qint64, QString>> values) {
        std::vector<TParams> list(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            list[i].Add(QStringLiteral("id")).SetAsLargeInt(values[i].first);
            list[i].Add(QStringLiteral("v")).SetAsWideString(values[i].second);
        }
        return list;
    };
    const auto pointers = [](const std::vector<TParams>& list) {
        std::vector<const TParams*> result;
        for (const TParams& params : list)
            result.push_back(&params);
        return result;
    };
    auto other = open();

    // The COPY is the transaction's first command: it fails, nothing of it stays, and
    // the transaction is still begun for the next rows, which commit with it.
    m_db->BeginTransaction();
    EXPECT_TRUE(m_db->InTransaction());
    const auto failing = rows({{1, QStringLiteral("a")}, {2, QStringLiteral("long")}});
    EXPECT_THROW(native.CopyIn(name, {"id", "v"}, pointers(failing)), DBError);
    EXPECT_TRUE(m_db->InTransaction());
    const auto good = rows({{3, QStringLiteral("c")}, {4, QStringLiteral("d")}});
    EXPECT_EQ(native.CopyIn(name, {"id", "v"}, pointers(good)), 2);
    // Not committed yet: another session sees nothing.
    EXPECT_EQ(ids(*other, name), std::vector<qint64>{});
    m_db->Commit();
    EXPECT_FALSE(m_db->InTransaction());
    EXPECT_EQ(ids(*other, name), (std::vector<qint64>{3, 4}));

    // The rows of a COPY that opened its transaction are undone by the rollback.
    m_db->BeginTransaction();
    const auto undone = rows({{5, QStringLiteral("e")}});
    EXPECT_EQ(native.CopyIn(name, {"id", "v"}, pointers(undone)), 1);
    m_db->Rollback();
    EXPECT_FALSE(m_db->InTransaction());
    EXPECT_EQ(ids(*m_db, name), (std::vector<qint64>{3, 4}));

    // A COPY into a table that does not exist is refused when it ends; the transaction
    // and the earlier statement in it stay, and the connection runs the next command.
    m_db->BeginTransaction();
    exec(*m_db, QStringLiteral("INSERT INTO %1 VALUES (6, 'f')").arg(name));
    native.StartCopy(name + QStringLiteral("_missing"), {"id", "v"}, {});
    native.CopyRow(undone[0]);
    try {
        native.EndCopy();
        FAIL() << "a COPY into a missing table succeeded";
    } catch (const DBError& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("42P01")) << e.what();
    }
    EXPECT_FALSE(native.CopyOpen());
    EXPECT_TRUE(m_db->InTransaction());
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT count(*) FROM %1").arg(name)).toLongLong(), 3);
    m_db->Commit();
    EXPECT_EQ(ids(*other, name), (std::vector<qint64>{3, 4, 6}));

    // The same refusal as the transaction's first command, and an empty transaction.
    m_db->BeginTransaction();
    native.StartCopy(name + QStringLiteral("_missing"), {"id", "v"}, {});
    EXPECT_THROW(native.EndCopy(), DBError);
    EXPECT_TRUE(m_db->InTransaction());
    m_db->Commit();
    m_db->BeginTransaction();
    m_db->Rollback();
    EXPECT_FALSE(m_db->InTransaction());
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT 1")).toLongLong(), 1);
}

} // namespace
} // namespace kelvane
