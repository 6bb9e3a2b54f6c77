// The MySQL provider: its conformance target (a MariaDB server given by
// KELVANE_TEST_MYSQL) and the behaviour only MySQL has: zero dates, unsigned 64-bit
// integers, TIME beyond one day, strict mode for destinations, the one streaming
// cursor per connection, lost connections, the text protocol's reading path.
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "database/pack/mysql/MysqlConnection.h"
#include "database/pack/mysql/MysqlCursor.h"
#include "database/pack/mysql/MysqlDriver.h"
#include "database/pack/mysql/MysqlTypeMap.h"
#include "database/pack/mysql/MysqlValues.h"

#include "foundation/Exceptions.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <errmsg.h>
#include <mysql.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace kelvane::test {
namespace {

using pack::Connection;
using pack::ConnectionSettings;
using pack::DBError;
using pack::Restrictions;
using pack::Statement;
using pack::TParam;
using pack::TParams;
using namespace pack::mysql;

constexpr const char* kVariable = "KELVANE_TEST_MYSQL";
// Midnight on this day is duration zero. Durations that do not fit a QTime are carried as a
// distance from it, so the day itself must match the one the provider counts from, or the TIME
// cases shift by whole days.
const QDate kZeroDay(1899, 12, 30);

// Comparisons go through std::string so that a failed check prints readable text, and so that a
// QString can be compared with a plain C literal or streamed into a test message.
std::string Text(const QString& text)
{
    return text.toStdString();
}

// UTC has no daylight-saving gaps, so date-times built here compare equal field by field and
// differences in milliseconds are exact, whatever time zone the test machine uses.
QDateTime Naive(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC);
}

// Zero-day date-time plus a signed duration: the form of TIME beyond one day.
QDateTime Duration(qint64 ms)
{
    // Counting from the zero day at midnight also works backwards: Duration(-5400500) is minus 1 h
    // 30 min 0.5 s and gives 1899-12-29 22:29:59.500.
    return Naive(kZeroDay, QTime(0, 0)).addMSecs(ms);
}

// Builds one table row. The setter writes into the row's own TParam, so each case chooses which
// Set method, and with it which parameter type, carries the value to the server.
template <typename Setter>
ConformanceTypeCase Case(const char* label, const char* columnType, Setter set, QVariant expected,
                         TFieldType type)
{
    // The parameter starts out empty and the setter fills it on the next line. The setter is
    // called before Case returns, so it may capture locals of the calling function by reference.
    ConformanceTypeCase c{label, QString::fromLatin1(columnType), TParam(), std::move(expected), type};
    set(c.value);
    return c;
}

// Column types with the value to bind, the value expected back and the reported field type. Both
// the conformance target and the comparison of text and binary protocol use this list. Integer
// types are tried at a limit of their range. The label "float" is looked up by that name further
// down, so renaming it changes which case is skipped there.
std::vector<ConformanceTypeCase> MysqlTypeCases()
{
    using F = TFieldType;
    // One repetition has 15 UTF-16 units and 18 bytes in UTF-8, so 5000 of them make 75,000 units
    // and 90,000 bytes. That is more than the 65,535 bytes a TEXT column holds, which is why this
    // value goes into LONGTEXT.
    const QString longText = QString(QStringLiteral("long text ä 😀 ")).repeated(5000);
    // The length is given explicitly because the data begins with a zero byte: taken as a C string
    // it would end at once and be empty. Zero bytes at the start, middle and end show whether any
    // step treats the data as text.
    const QByteArray zeroBytes("\x00\x01\x00\xff\x00", 5);
    // The expected QVariant carries a type as well as a number: integers are written as qlonglong,
    // and as qulonglong where they exceed the signed 64-bit range. The expected text of a decimal
    // includes the zeros of the column's scale, so 1.5 in DECIMAL(10,4) comes back as 1.5000.
    return {
        Case("varchar", "VARCHAR(100)", [](TParam& p) { p.SetAsWideString(QStringLiteral("Grüße, 世界")); },
             QStringLiteral("Grüße, 世界"), F::ftWideString),
        Case("char", "CHAR(10)", [](TParam& p) { p.SetAsString(QStringLiteral("abc")); },
             QStringLiteral("abc"), F::ftWideString),
        Case("utf8mb4-text", "TEXT", [](TParam& p) { p.SetAsWideMemo(QStringLiteral("😀 𝄞 text")); },
             QStringLiteral("😀 𝄞 text"), F::ftWideMemo),
        Case("longtext", "LONGTEXT", [&](TParam& p) { p.SetAsWideMemo(longText); }, longText,
             F::ftWideMemo),
        Case("enum", "ENUM('red','green','blue')",
             [](TParam& p) { p.SetAsString(QStringLiteral("green")); }, QStringLiteral("green"),
             F::ftWideString),
        Case("set", "SET('a','b','c')", [](TParam& p) { p.SetAsString(QStringLiteral("a,c")); },
             QStringLiteral("a,c"), F::ftWideString),
        Case("json", "JSON", [](TParam& p) { p.SetAsWideMemo(QStringLiteral("{\"k\": [1, 2]}")); },
             QStringLiteral("{\"k\": [1, 2]}"), F::ftWideMemo),
        Case("tinyint", "TINYINT", [](TParam& p) { p.SetAsInteger(-128); }, qlonglong(-128),
             F::ftSmallint),
        Case("tinyint-unsigned", "TINYINT UNSIGNED", [](TParam& p) { p.SetAsInteger(255); },
             qlonglong(255), F::ftSmallint),
        Case("boolean", "TINYINT(1)", [](TParam& p) { p.SetAsBoolean(true); }, true, F::ftBoolean),
        Case("smallint", "SMALLINT", [](TParam& p) { p.SetAsInteger(-32768); }, qlonglong(-32768),
             F::ftSmallint),
        Case("smallint-unsigned", "SMALLINT UNSIGNED", [](TParam& p) { p.SetAsInteger(65535); },
             qlonglong(65535), F::ftInteger),
        Case("mediumint", "MEDIUMINT", [](TParam& p) { p.SetAsInteger(-8388608); },
             qlonglong(-8388608), F::ftInteger),
        Case("int", "INT", [](TParam& p) { p.SetAsInteger(std::numeric_limits<int>::min()); },
             qlonglong(std::numeric_limits<int>::min()), F::ftInteger),
        Case("int-unsigned", "INT UNSIGNED", [](TParam& p) { p.SetAsLargeInt(4294967295LL); },
             qlonglong(4294967295LL), F::ftLargeint),
        Case("bigint", "BIGINT",
             [](TParam& p) { p.SetAsLargeInt(std::numeric_limits<qint64>::min()); },
             qlonglong(std::numeric_limits<qint64>::min()), F::ftLargeint),
        Case("bigint-unsigned-max", "BIGINT UNSIGNED",
             [](TParam& p) { p.SetAsFMTBCD(QStringLiteral("18446744073709551615")); },
             qulonglong(18446744073709551615ULL), F::ftLargeint),
        Case("bit64", "BIT(64)", [](TParam& p) { p.SetAsLargeInt(0x4000000000000003LL); },
             qlonglong(0x4000000000000003LL), F::ftLargeint),
        // Unsigned parameters above the signed range go as unsigned integers: a BIT(64)
        // column would read decimal text as the bytes of a string.
        Case("bigint-unsigned-param", "BIGINT UNSIGNED",
             [](TParam& p) { p.SetAsLargeUInt(18446744073709551615ULL); },
             qulonglong(18446744073709551615ULL), F::ftLargeint),
        Case("bit64-unsigned-param", "BIT(64)", [](TParam& p) { p.SetAsLargeUInt(0x8000000000000001ULL); },
             qulonglong(0x8000000000000001ULL), F::ftLargeint),
        Case("year", "YEAR", [](TParam& p) { p.SetAsInteger(2024); }, qlonglong(2024), F::ftSmallint),
        // FLOAT holds 123456.703125; its shortest form is 123456.7.
        Case("float", "FLOAT", [](TParam& p) { p.SetAsFloat(123456.7); }, 123456.7, F::ftFloat),
        Case("double", "DOUBLE", [](TParam& p) { p.SetAsFloat(0.1 + 0.2); }, 0.1 + 0.2, F::ftFloat),
        Case("double-max", "DOUBLE",
             [](TParam& p) { p.SetAsFloat(std::numeric_limits<double>::max()); },
             std::numeric_limits<double>::max(), F::ftFloat),
        Case("double-subnormal", "DOUBLE",
             [](TParam& p) { p.SetAsFloat(std::numeric_limits<double>::denorm_min()); },
             std::numeric_limits<double>::denorm_min(), F::ftFloat),
        Case("decimal38", "DECIMAL(38,10)",
             [](TParam& p) { p.SetAsFMTBCD(QStringLiteral("1234567890123456789012345678.1234567890")); },
             QStringLiteral("1234567890123456789012345678.1234567890"), F::ftFMTBcd),
        Case("decimal65", "DECIMAL(65,30)",
             [](TParam& p) {
                 // There are 35 digits before the point and 30 after it, which fills
                 // DECIMAL(65,30) completely. A double keeps about 17 significant digits, so a
                 // conversion through floating point anywhere on the way would change the text.
                 p.SetAsFMTBCD(QStringLiteral(
                     "12345678901234567890123456789012345.123456789012345678901234567891"));
             },
             QStringLiteral("12345678901234567890123456789012345.123456789012345678901234567891"),
             F::ftFMTBcd),
        Case("decimal-scale", "DECIMAL(10,4)", [](TParam& p) { p.SetAsFMTBCD(QStringLiteral("1.5")); },
             QStringLiteral("1.5000"), F::ftFMTBcd),
        Case("date", "DATE", [](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); }, QDate(2024, 2, 29),
             F::ftDate),
        Case("datetime", "DATETIME",
             [](TParam& p) { p.SetAsDateTime(Naive(QDate(1000, 1, 1), QTime(0, 0, 1))); },
             Naive(QDate(1000, 1, 1), QTime(0, 0, 1)), F::ftDateTime),
        Case("datetime6", "DATETIME(6)",
             [](TParam& p) { p.SetAsDateTime(Naive(QDate(2024, 2, 29), QTime(23, 59, 58, 123))); },
             Naive(QDate(2024, 2, 29), QTime(23, 59, 58, 123)), F::ftDateTime),
        Case("timestamp", "TIMESTAMP(3) NULL",
             [](TParam& p) { p.SetAsDateTime(Naive(QDate(2021, 7, 15), QTime(12, 34, 56, 789))); },
             Naive(QDate(2021, 7, 15), QTime(12, 34, 56, 789)), F::ftDateTime),
        Case("time", "TIME", [](TParam& p) { p.SetAsTime(QTime(13, 14, 15)); }, QTime(13, 14, 15),
             F::ftTime),
        Case("time-negative", "TIME(3)", [](TParam& p) { p.SetAsTime(Duration(-5400500)); },
             Duration(-5400500), F::ftTime),
        Case("time-long", "TIME", [](TParam& p) { p.SetAsTime(Duration(838LL * 3600000 + 3599000)); },
             Duration(838LL * 3600000 + 3599000), F::ftTime),
        Case("blob", "BLOB", [&](TParam& p) { p.SetAsBlob(zeroBytes); }, zeroBytes, F::ftBlob),
        Case("varbinary", "VARBINARY(20)", [&](TParam& p) { p.SetAsBytes(zeroBytes); }, zeroBytes,
             F::ftVarBytes),
        // BINARY pads with 0x00 to its length.
        Case("binary", "BINARY(4)", [](TParam& p) { p.SetAsBytes(QByteArray("\x01\x00\x02", 3)); },
             QByteArray("\x01\x00\x02\x00", 4), F::ftBytes),
    };
}

// When there are no settings to use, the result is empty and the reason is what the fixture prints
// as it skips the test.
std::optional<ConnectionSettings> MysqlSettings(QString& reason)
{
    return SettingsFromEnvironment(kVariable, QStringLiteral("MySQL"), reason);
}

// Gathers the MySQL side of the shared conformance tests: how to connect, how to fail to connect,
// the type names and the SQL dialect. It runs once, from the static initializer below, so it must
// not need a server.
ConformanceTarget MysqlTarget()
{
    ConformanceTarget target;
    target.name = QStringLiteral("MySQL");
    target.settings = MysqlSettings;
    // Keeps the configured server and user and changes just the password, so that the failure
    // comes from authentication and not from an unreachable host. With no settings available it
    // still returns an object that names the provider.
    target.badSettings = [] {
        QString reason;
        ConnectionSettings settings = MysqlSettings(reason).value_or(ConnectionSettings{});
        settings.ProviderName = QStringLiteral("MySQL");
        // Appending makes the password differ from the configured one whatever that is.
        settings.Password += QStringLiteral("-wrong");
        return settings;
    };
    target.badSettingsCode = 1045; // ER_ACCESS_DENIED_ERROR
    target.quote = QStringLiteral("`");
    target.bigIntegerType = QStringLiteral("BIGINT");
    target.textType = QStringLiteral("LONGTEXT");
    target.blobType = QStringLiteral("LONGBLOB");
    // The cases are built here, while the target is being registered, and not each time a
    // conformance test runs.
    target.typeCases = MysqlTypeCases();
    // MariaDB's SEQUENCE engine gives the numbers without a round trip per row.
    target.generateRowsSql = QStringLiteral(
        "INSERT INTO %1 (id, txt) SELECT seq, CONCAT('row ', seq, ' ', REPEAT('.', 120)) "
        "FROM seq_1_to_%2");
    // MySQL makes no distinction between a schema and a database, so the database name is the
    // value that limits a catalogue query to the test's own schema.
    target.schemaRestriction = [](const ConnectionSettings& settings) { return settings.Database; };
    return target;
}

// The initializer runs before main, so driver and target are both registered by the time the test
// framework starts. The constant exists for this side effect alone and nothing reads it.
[[maybe_unused]] const bool kRegistered = [] {
    pack::RegisterMysqlDriver();
    RegisterConformanceTarget(MysqlTarget());
    return true;
}();

// ---------------------------------------------------------------- fixture

class MysqlProviderTest : public testing::Test {
protected:
    // Without a configured server the test is skipped and m_connection stays null. The test
    // framework still calls TearDown after a skip here, so TearDown must cope with a fixture that
    // never connected.
    void SetUp() override
    {
        QString reason;
        m_settings = MysqlSettings(reason);
        if (!m_settings)
            GTEST_SKIP() << Text(reason);
        m_connection = open();
    }

    // Drops the tables the test created. An empty list means there is nothing to drop, and it also
    // covers the skipped test, for which m_settings is empty and open() could not be called.
    void TearDown() override
    {
        if (m_tables.empty())
            return;
        // A new connection is used because the test may have closed m_connection or left it
        // unusable.
        auto cleanup = open();
        for (const QString& table : m_tables)
            try {
                // The try block sits inside the loop, so a table that cannot be dropped does not
                // keep the remaining ones from being removed.
                run(*cleanup, QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(table));
            } catch (const EKelvaneError&) {
            }
    }

    // Opens a further connection with the fixture's settings. The destination flag and the options
    // are set before Open, because they take part in how the session is set up. Each option is
    // written as "name=value".
    std::unique_ptr<Connection> open(bool destination = false, const QStringList& options = {})
    {
        auto connection = std::make_unique<Connection>();
        connection->Settings() = *m_settings;
        connection->Settings().AsDestination = destination;
        for (const QString& line : options) {
            // The line is cut at its first equals sign: in "UseUnicode=False" it is at position
            // 10, which gives the name "UseUnicode" and the value "False". Later equals signs stay
            // part of the value.
            const qsizetype eq = line.indexOf(u'=');
            connection->SetOption(line.left(eq), line.mid(eq + 1));
        }
        connection->Open();
        return connection;
    }

    // Returns what Execute reports, the number of affected rows for an INSERT or UPDATE; some
    // tests compare it with 1. The statement is released before the function returns.
    static qint64 run(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        return statement.Execute();
    }
    qint64 run(const QString& sql) { return run(*m_connection, sql); }

    // Reads the first column of the first row as text. With no row the result is an empty string,
    // so a caller that must tell a missing row from an empty value needs another way.
    static QString value(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        // Turning ForwardOnly off asks for a buffered result. The other rows then do not stay on
        // the connection, and the caller can run its next statement straight away.
        statement.Options().ForwardOnly = false;
        statement.Open();
        return statement.Next() ? statement.Query()->AsString(0) : QString();
    }

    QString table(const char* prefix, const QString& columns, const QString& options = QString())
    {
        const QString name = UniqueTableName(prefix);
        // The three texts go in with a single arg call, which replaces all markers in one pass, so
        // a percent sign inside the column list is not taken for a marker. The name is recorded
        // only after CREATE succeeded, and TearDown drops what is recorded.
        run(QStringLiteral("CREATE TABLE `%1` (%2) %3").arg(name, columns, options));
        m_tables.push_back(name);
        return name;
    }

    // Gives the tests access to the native session behind a connection. The cast is to a
    // reference, so a connection of another provider ends in std::bad_cast instead of a null
    // pointer.
    static MysqlSession& session(Connection& connection)
    {
        return dynamic_cast<MysqlConnection&>(connection.Native()).Session();
    }

    // Reads `sql` through the text protocol, as statements the server cannot prepare are.
    static std::unique_ptr<MysqlTextCursor> textCursor(Connection& connection, const QString& sql)
    {
        MysqlSession& s = session(connection);
        // This comes before the query is sent because a connection that is still streaming one
        // result cannot accept another command. The SQL is passed along for the error message.
        s.EnsureIdle(sql);
        const QByteArray text = sql.toUtf8();
        // The length is passed explicitly and counts UTF-8 bytes, not characters. A result other
        // than 0 means the query failed; on success the rows are still to be fetched, which is the
        // cursor's work.
        if (mysql_real_query(s.Handle(), text.constData(), (unsigned long)text.size()) != 0)
            s.RaiseError();
        // The cursor receives shared ownership of the session it reads from, and the session's
        // type options, so that its columns are described under the same settings as those of an
        // ordinary statement.
        return std::make_unique<MysqlTextCursor>(s.shared_from_this(), s.TypeOptions(), sql);
    }

    // Empty when the test is skipped; open() dereferences it without a check and so relies on
    // SetUp having found settings.
    std::optional<ConnectionSettings> m_settings;
    std::unique_ptr<Connection> m_connection;
    // Tables created through table(), in order of creation. Views are not recorded and have to be
    // dropped by the test that makes them.
    std::vector<QString> m_tables;
};

// ---------------------------------------------------------------- type table

struct FieldCase {
    const char* name;
    enum_field_types type;
    unsigned int flags;
    unsigned int charset; // 45 utf8mb4, 63 binary
    // Counted in bytes for text, at four bytes per utf8mb4 character: VARCHAR(50) arrives as 200
    // and is expected as size 50. For binary columns it is the size itself, and for numbers it is
    // the display width.
    unsigned long length;
    // Digits after the point for DECIMAL and digits of fractional seconds for temporal types. The
    // FLOAT and DOUBLE rows carry 31 here, which must not be reported as a scale: their expected
    // scale is 0.
    unsigned int decimals;
    TFieldType fieldType;
    // How a value is read, as opposed to fieldType, which is how the column is reported. YEAR has
    // the unsigned flag set and is still expected as Signed, while INT UNSIGNED is expected as
    // Unsigned.
    MysqlValueKind kind;
    // Size is for text and binary, precision for numbers, scale for decimals and temporal types.
    // LONGTEXT's 4294967295 bytes divided by 4 give 1073741823 characters, and GEOMETRY's same
    // length is capped at 2147483647, the largest int. An unsigned DECIMAL(12,2) arrives with
    // length 13, without room for a sign, and is expected with precision 14 like the signed one.
    int size, precision, scale;
    // The word "unsigned" is part of the name for integers and decimals, but not for BIT and YEAR,
    // although their rows set the same flag.
    const char* nativeType;
};

constexpr unsigned int kUtf8mb4 = 45;
// Numeric and temporal columns carry this character set too, so it does not by itself mean binary
// data. For string and blob types it separates the two readings: the same MYSQL_TYPE_BLOB is a
// text column with 45 and a blob with 63.
constexpr unsigned int kBinary = 63;

// Metadata as a server would send it, with the description expected from it. The names become test
// names once other characters are replaced by underscores, and they must still be unique after
// that.
const FieldCase kFieldCases[] = {
    {"varchar50", MYSQL_TYPE_VAR_STRING, 0, kUtf8mb4, 200, 0, TFieldType::ftWideString,
     MysqlValueKind::Text, 50, 0, 0, "varchar"},
    {"varbinary16", MYSQL_TYPE_VAR_STRING, BINARY_FLAG, kBinary, 16, 0, TFieldType::ftVarBytes,
     MysqlValueKind::Binary, 16, 0, 0, "varbinary"},
    {"char10", MYSQL_TYPE_STRING, NOT_NULL_FLAG, kUtf8mb4, 40, 0, TFieldType::ftWideString,
     MysqlValueKind::Text, 10, 0, 0, "char"},
    {"enum", MYSQL_TYPE_STRING, ENUM_FLAG, kUtf8mb4, 20, 0, TFieldType::ftWideString,
     MysqlValueKind::Text, 5, 0, 0, "enum"},
    {"binary4", MYSQL_TYPE_STRING, BINARY_FLAG, kBinary, 4, 0, TFieldType::ftBytes,
     MysqlValueKind::Binary, 4, 0, 0, "binary"},
    {"text", MYSQL_TYPE_BLOB, BLOB_FLAG, kUtf8mb4, 262140, 0, TFieldType::ftWideMemo,
     MysqlValueKind::Text, 65535, 0, 0, "text"},
    {"longtext", MYSQL_TYPE_BLOB, BLOB_FLAG, kUtf8mb4, 4294967295UL, 0, TFieldType::ftWideMemo,
     MysqlValueKind::Text, 1073741823, 0, 0, "longtext"},
    {"mediumblob", MYSQL_TYPE_BLOB, BLOB_FLAG | BINARY_FLAG, kBinary, 16777215, 0,
     TFieldType::ftBlob, MysqlValueKind::Binary, 16777215, 0, 0, "mediumblob"},
    {"tinyint1", MYSQL_TYPE_TINY, 0, kBinary, 1, 0, TFieldType::ftBoolean, MysqlValueKind::Boolean,
     0, 0, 0, "tinyint"},
    {"tinyint4", MYSQL_TYPE_TINY, 0, kBinary, 4, 0, TFieldType::ftSmallint, MysqlValueKind::Signed,
     0, 4, 0, "tinyint"},
    {"smallint-unsigned", MYSQL_TYPE_SHORT, UNSIGNED_FLAG, kBinary, 5, 0, TFieldType::ftInteger,
     MysqlValueKind::Unsigned, 0, 5, 0, "smallint unsigned"},
    {"int-unsigned", MYSQL_TYPE_LONG, UNSIGNED_FLAG, kBinary, 10, 0, TFieldType::ftLargeint,
     MysqlValueKind::Unsigned, 0, 10, 0, "int unsigned"},
    {"bigint-unsigned", MYSQL_TYPE_LONGLONG, UNSIGNED_FLAG, kBinary, 20, 0, TFieldType::ftLargeint,
     MysqlValueKind::Unsigned, 0, 20, 0, "bigint unsigned"},
    {"bit5", MYSQL_TYPE_BIT, UNSIGNED_FLAG, kBinary, 5, 0, TFieldType::ftLargeint,
     MysqlValueKind::Bit, 0, 5, 0, "bit"},
    {"year", MYSQL_TYPE_YEAR, UNSIGNED_FLAG | ZEROFILL_FLAG, kBinary, 4, 0, TFieldType::ftSmallint,
     MysqlValueKind::Signed, 0, 4, 0, "year"},
    {"decimal12_2", MYSQL_TYPE_NEWDECIMAL, 0, kBinary, 14, 2, TFieldType::ftFMTBcd,
     MysqlValueKind::Decimal, 0, 14, 2, "decimal"},
    {"decimal12_2-unsigned", MYSQL_TYPE_NEWDECIMAL, UNSIGNED_FLAG, kBinary, 13, 2,
     TFieldType::ftFMTBcd, MysqlValueKind::Decimal, 0, 14, 2, "decimal unsigned"},
    {"decimal65_30", MYSQL_TYPE_NEWDECIMAL, 0, kBinary, 67, 30, TFieldType::ftFMTBcd,
     MysqlValueKind::Decimal, 0, 67, 30, "decimal"},
    {"float", MYSQL_TYPE_FLOAT, 0, kBinary, 12, 31, TFieldType::ftFloat, MysqlValueKind::Float, 0,
     12, 0, "float"},
    {"double", MYSQL_TYPE_DOUBLE, 0, kBinary, 22, 31, TFieldType::ftFloat, MysqlValueKind::Double,
     0, 22, 0, "double"},
    {"datetime6", MYSQL_TYPE_DATETIME, 0, kBinary, 26, 6, TFieldType::ftDateTime,
     MysqlValueKind::DateTime, 0, 0, 6, "datetime"},
    {"timestamp", MYSQL_TYPE_TIMESTAMP, 0, kBinary, 19, 0, TFieldType::ftDateTime,
     MysqlValueKind::DateTime, 0, 0, 0, "timestamp"},
    {"time3", MYSQL_TYPE_TIME, 0, kBinary, 14, 3, TFieldType::ftTime, MysqlValueKind::Time, 0, 0,
     3, "time"},
    {"date", MYSQL_TYPE_DATE, 0, kBinary, 10, 0, TFieldType::ftDate, MysqlValueKind::Date, 0, 0, 0,
     "date"},
    {"json", MYSQL_TYPE_JSON, BLOB_FLAG, kUtf8mb4, 4294967295UL, 0, TFieldType::ftWideMemo,
     MysqlValueKind::Text, 1073741823, 0, 0, "json"},
    {"geometry", MYSQL_TYPE_GEOMETRY, BLOB_FLAG | BINARY_FLAG, kBinary, 4294967295UL, 0,
     TFieldType::ftBlob, MysqlValueKind::Binary, 2147483647, 0, 0, "geometry"},
    {"null", MYSQL_TYPE_NULL, BINARY_FLAG, kBinary, 0, 0, TFieldType::ftWideString,
     MysqlValueKind::Null, 0, 0, 0, "null"},
};

class MysqlTypeTableTest : public testing::TestWithParam<FieldCase> {};

// Feeds hand-made column metadata to DescribeMysqlColumn, so the mapping is checked without a
// server. Each field is described twice: once with the default options and once with Unicode and
// boolean reporting switched off.
TEST_P(MysqlTypeTableTest, ReportsTypeKindSizesAndName)
{
    const FieldCase& c = GetParam();
    MYSQL_FIELD field;
    // MYSQL_FIELD has more members than the ones set below. Clearing the structure leaves those as
    // null pointers and zeros, so the result cannot depend on stray memory.
    std::memset(&field, 0, sizeof field);
    char name[] = "c";
    field.name = name;
    field.name_length = 1;
    field.type = c.type;
    field.flags = c.flags;
    field.charsetnr = c.charset;
    field.length = c.length;
    field.decimals = c.decimals;
    const MysqlColumn column = DescribeMysqlColumn(field, MysqlTypeOptions{});
    // The types are compared by name so that a failure shows which field type came out instead of
    // two numbers.
    EXPECT_EQ(Text(FieldTypeName(column.Info.DataType)), Text(FieldTypeName(c.fieldType)));
    EXPECT_EQ(int(column.Kind), int(c.kind));
    EXPECT_EQ(column.Info.Size, c.size);
    EXPECT_EQ(column.Info.Precision, c.precision);
    EXPECT_EQ(column.Info.Scale, c.scale);
    EXPECT_EQ(Text(column.Info.NativeType), c.nativeType);
    // The NOT NULL flag alone decides this; in the table the char10 row is the one that sets it.
    EXPECT_EQ(column.Info.Required, (c.flags & NOT_NULL_FLAG) != 0);

    // The options change the reported type, never the value form.
    MysqlTypeOptions ansi;
    ansi.UseUnicode = false;
    ansi.EnableBoolean = false;
    const MysqlColumn plain = DescribeMysqlColumn(field, ansi);
    if (c.fieldType == TFieldType::ftWideString)
        EXPECT_EQ(plain.Info.DataType, TFieldType::ftString);
    else if (c.fieldType == TFieldType::ftWideMemo)
        EXPECT_EQ(plain.Info.DataType, TFieldType::ftMemo);
    else if (c.fieldType == TFieldType::ftBoolean)
        EXPECT_EQ(plain.Info.DataType, TFieldType::ftSmallint);
    else
        EXPECT_EQ(plain.Info.DataType, c.fieldType);
}

INSTANTIATE_TEST_SUITE_P(Fields, MysqlTypeTableTest, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                             // The test framework accepts only letters, digits and underscores in
                             // a test name, so "smallint-unsigned" becomes "smallint_unsigned".
                             // The cast to unsigned char is needed because std::isalnum is
                             // undefined for negative values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct TextValueCase {
    const char* name;
    MysqlValueKind kind;
    // Sets how many fractional digits are shown, independently of how many arrive: "10:11:12.5" in
    // a column with 3 decimals is shown as 10:11:12.500.
    unsigned int decimals;
    const char* text;   // the text protocol's form
    // When false, the test ends after the parse and the two members below are not looked at.
    bool parses;
    bool zeroDate;      // reads as NULL
    const char* shown;  // AsString
};

// Parsing and date validity are separate steps. "2021-02-29" has the right form and parses, but
// 2021 is no leap year, so it then reads as NULL. "2021/03/04" has the wrong form and is refused.
// An unsigned value of 2^64, one above the maximum, must be refused too and not wrap round to 0.
const TextValueCase kTextValues[] = {
    {"time-negative", MysqlValueKind::Time, 6, "-838:59:59.000000", true, false, "-838:59:59.000000"},
    {"time-short-fraction", MysqlValueKind::Time, 3, "10:11:12.5", true, false, "10:11:12.500"},
    {"time-no-fraction-column", MysqlValueKind::Time, 0, "100:00:00", true, false, "100:00:00"},
    {"datetime", MysqlValueKind::DateTime, 6, "2024-02-29 23:59:59.000001", true, false,
     "2024-02-29 23:59:59.000001"},
    {"date-only-datetime", MysqlValueKind::DateTime, 0, "2024-02-29", true, false, "2024-02-29 00:00:00"},
    {"zero-date", MysqlValueKind::Date, 0, "0000-00-00", true, true, ""},
    {"zero-month", MysqlValueKind::Date, 0, "2020-00-15", true, true, ""},
    {"no-such-day", MysqlValueKind::Date, 0, "2021-02-29", true, true, ""},
    {"zero-datetime", MysqlValueKind::DateTime, 0, "0000-00-00 00:00:00", true, true, ""},
    {"date", MysqlValueKind::Date, 0, "2021-03-04", true, false, "2021-03-04"},
    {"bad-date", MysqlValueKind::Date, 0, "2021/03/04", false, false, ""},
    {"signed", MysqlValueKind::Signed, 0, "-9223372036854775808", true, false, "-9223372036854775808"},
    {"unsigned-max", MysqlValueKind::Unsigned, 0, "18446744073709551615", true, false,
     "18446744073709551615"},
    {"unsigned-overflow", MysqlValueKind::Unsigned, 0, "18446744073709551616", false, false, ""},
    {"double", MysqlValueKind::Double, 0, "0.30000000000000004", true, false, "0.30000000000000004"},
    {"double-exponent", MysqlValueKind::Double, 0, "5e-324", true, false, "4.94065645841247e-324"},
};

class MysqlTextValueTest : public testing::TestWithParam<TextValueCase> {};

// Follows a cell through the steps of the text protocol: the text is parsed into the cell, an
// impossible date turns the cell into NULL, and the cell is then shown as text. The order matters,
// since the date check works on what the parser stored.
TEST_P(MysqlTextValueTest, ParsesChecksAndShows)
{
    const TextValueCase& c = GetParam();
    MysqlColumn column;
    column.Kind = c.kind;
    column.Decimals = c.decimals;
    MysqlCell cell;
    cell.Null = false;
    cell.Data = c.text;
    cell.Length = (unsigned long)std::strlen(c.text);
    // A fatal check, because the steps after it use the parsed cell and would mean nothing if the
    // parse did not go as expected.
    ASSERT_EQ(ParseMysqlText(column, cell), c.parses);
    if (!c.parses)
        return;
    // The function has to do two things that must agree: return whether it found an impossible
    // date, and mark the cell as NULL. For kinds that hold no date it must return false and leave
    // the cell as it is.
    EXPECT_EQ(NullIfZeroDate(column, cell), c.zeroDate);
    EXPECT_EQ(cell.Null, c.zeroDate);
    // The smallest subnormal is compared as a number: reading "5e-324" must give exactly
    // denorm_min. A parser that underflows to 0 would fail here.
    if (std::strcmp(c.name, "double-exponent") == 0) {
        EXPECT_EQ(MysqlCellValue(column, cell).toDouble(), std::numeric_limits<double>::denorm_min());
        return;
    }
    // Cells that have become NULL pass through here as well and must show as empty text.
    EXPECT_EQ(Text(MysqlCellText(column, cell)), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, MysqlTextValueTest, testing::ValuesIn(kTextValues),
                         [](const testing::TestParamInfo<TextValueCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Widening a float directly exposes its binary rounding: 0.1f would become 0.10000000149011612.
// FloatToDouble instead takes the shortest decimal that identifies the float and reads that as a
// double, which gives 0.1.
TEST(MysqlValuesTest, FloatsReadAsTheirShortestDecimal)
{
    EXPECT_EQ(FloatToDouble(0.1f), 0.1);
    EXPECT_EQ(FloatToDouble(123456.7f), 123456.7);
    EXPECT_EQ(FloatToDouble(16777216.0f), 16777216.0);
    EXPECT_EQ(FloatToDouble(3.4028235e38f), 3.4028235e38);
    // The literal is rounded to the nearest float first, and the shortest decimal for that float
    // is -1.1754944e-38, so the expected value is written with fewer digits than the input.
    EXPECT_EQ(FloatToDouble(-1.17549435e-38f), -1.1754944e-38);
    // Infinity has no decimal digits to go through and must come out as infinity.
    EXPECT_TRUE(std::isinf(FloatToDouble(std::numeric_limits<float>::infinity())));
    // BIT(n) arrives big-endian.
    EXPECT_EQ(MysqlBitValue("\x01\x02", 2), 0x0102u);
    // Eight bytes fill the full width. The result has its top bit set, so it is right only if the
    // bytes are gathered in an unsigned 64-bit integer.
    EXPECT_EQ(MysqlBitValue("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 18446744073709551615ULL);
}

// ---------------------------------------------------------------- tests

TEST(MysqlDriverTest, EmbeddedServerIsRefusedWithAClearMessage)
{
    // The static initializer above has registered the driver already, so this call also relies on
    // a repeated registration being harmless.
    pack::RegisterMysqlDriver();
    Connection connection;
    connection.Settings().ProviderName = QStringLiteral("MySQL");
    connection.SetOption(QStringLiteral("Embedded"), QStringLiteral("True"));
    try {
        connection.Open();
        FAIL() << "Embedded=True connected";
    } catch (const DBError& error) {
        // The refusal uses one of the client library's own error codes, and it comes out of Open
        // with no host configured, so the test needs no server.
        EXPECT_EQ(error.ErrorCode(), CR_NOT_IMPLEMENTED);
        EXPECT_TRUE(error.message().contains(QStringLiteral("embedded MySQL server is not available")))
            << Text(error.message());
        EXPECT_TRUE(error.message().contains(QStringLiteral("Connect to a MySQL or MariaDB server")));
    }
    // A refused Open must leave the connection closed and not half open.
    EXPECT_FALSE(connection.Connected());

    // The driver is looked up in lower case and answers with the name "MySQL", so the lookup must
    // ignore case.
    pack::Driver* driver = pack::FindDriver(QStringLiteral("mysql"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->Name(), QStringLiteral("MySQL"));
    EXPECT_EQ(driver->DefaultPort(), 3306);
    EXPECT_TRUE(driver->UsesPort());
    EXPECT_TRUE(driver->UsesDatabaseName());
    EXPECT_FALSE(driver->UsesFile());
}

TEST_F(MysqlProviderTest, ZeroDatesReadAsNullAndAreCounted)
{
    run(QStringLiteral("SET SESSION sql_mode = ''")); // the server then accepts zero dates
    // The timestamp column is declared NULL explicitly, since MariaDB can make a plain TIMESTAMP
    // NOT NULL, and the second row has to store a real NULL in it.
    const QString t = table("zd", QStringLiteral("id INT PRIMARY KEY, d DATE, dt DATETIME, ts TIMESTAMP NULL"));
    run(QStringLiteral("INSERT INTO `%1` VALUES (1, '0000-00-00', '0000-00-00 00:00:00', "
                       "'0000-00-00 00:00:00'), (2, '2020-00-15', '2020-05-00 10:00:00', NULL), "
                       "(3, '2021-03-04', '2021-03-04 05:06:07', '2021-03-04 05:06:07')")
            .arg(t));
    const QString sql = QStringLiteral("SELECT d, dt, ts FROM `%1` ORDER BY id").arg(t);

    // The same expectations are applied to three ways of reading the same rows. For an impossible
    // date, IsNull and Value must agree: the first is true and the second is an invalid QVariant.
    // The count is checked after the last row because it grows as rows are read.
    auto check = [&](pack::NativeQuery& query) {
        for (int row = 1; row <= 2; ++row) {
            ASSERT_TRUE(query.Next());
            for (int column = 0; column < 3; ++column) {
                EXPECT_TRUE(query.IsNull(column)) << "row " << row << " column " << column;
                EXPECT_FALSE(query.Value(column).isValid());
            }
        }
        ASSERT_TRUE(query.Next());
        EXPECT_EQ(query.Value(0).toDate(), QDate(2021, 3, 4));
        EXPECT_EQ(query.Value(1).toDateTime(), Naive(QDate(2021, 3, 4), QTime(5, 6, 7)));
        EXPECT_FALSE(query.Next());
        // Row 1: three zero dates; row 2: a zero month and a zero day (ts is a real NULL).
        EXPECT_EQ(query.ZeroDateCount(), 5);
    };
    {
        SCOPED_TRACE("binary protocol");
        Statement read(*m_connection);
        read.SetSQL(sql);
        read.Open();
        check(*read.Query());
    }
    {
        SCOPED_TRACE("buffered");
        Statement read(*m_connection);
        read.SetSQL(sql);
        // A buffered read takes a different path from the streaming one above, and has to convert
        // and count the dates in the same way.
        read.Options().ForwardOnly = false;
        read.Open();
        check(*read.Query());
    }
    {
        SCOPED_TRACE("text protocol");
        // The temporary cursor lives until the end of this full expression, so it stays valid for
        // the whole of check and is released right after it.
        check(*textCursor(*m_connection, sql));
    }
}

TEST_F(MysqlProviderTest, BigintUnsignedAboveTheSignedRangeKeepsItsValue)
{
    // The two values inserted here are 2^64-1 and 2^63-1: the top of the unsigned range and the
    // last value that still fits a signed integer.
    const QString t = table("ub", QStringLiteral("v BIGINT UNSIGNED NOT NULL"));
    run(QStringLiteral("INSERT INTO `%1` VALUES (18446744073709551615), (9223372036854775807)").arg(t));
    Statement read(*m_connection);
    read.SetSQL(QStringLiteral("SELECT v FROM `%1` ORDER BY v DESC").arg(t));
    read.Open();
    EXPECT_EQ(read.Column(0).DataType, TFieldType::ftLargeint);
    EXPECT_TRUE(read.Column(0).Required);
    EXPECT_EQ(read.Column(0).NativeType, QStringLiteral("bigint unsigned"));
    ASSERT_TRUE(read.Next());
    // The variant's type follows the value and not the column: this row needs ULongLong, while the
    // next row of the same column fits the signed range and comes as LongLong.
    EXPECT_EQ(read.Value(0).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(read.Value(0).toULongLong(), 18446744073709551615ULL);
    EXPECT_EQ(read.Query()->AsString(0), QStringLiteral("18446744073709551615"));
    try {
        // A silent cast would return -1 for this value. The signed accessor must throw instead,
        // with the server's own out-of-range code and the column's name in the message.
        read.Query()->AsLargeInt(0);
        FAIL() << "a value above 2^63-1 was read as a signed integer";
    } catch (const DBError& error) {
        EXPECT_EQ(error.ErrorCode(), 1264);
        EXPECT_TRUE(error.message().contains(QStringLiteral("\"v\""))) << Text(error.message());
    }
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).typeId(), QMetaType::LongLong);
    EXPECT_EQ(read.Query()->AsLargeInt(0), std::numeric_limits<qint64>::max());
}

// A TIME from 00:00 up to just below 24 hours reads as a QTime. Anything negative or longer reads
// as a QDateTime offset from the zero day, because a QTime cannot hold it. The test reads both
// forms through both protocols and then binds them back.
TEST_F(MysqlProviderTest, TimeBelowZeroAndBeyondADayIsLossless)
{
    struct TimeCase {
        const char* server;  // the server's text
        // In milliseconds: 838:59:59 is 838 * 3600 + 59 * 60 + 59 = 3,020,399 seconds, thus
        // 3,020,399,000 ms, with the sign in front. It is the longest TIME the server stores,
        // apart from fractions.
        qint64 ms;           // the signed duration
        bool withinADay;
    };
    const TimeCase cases[] = {
        {"-838:59:59.000000", -(838LL * 3600 + 59 * 60 + 59) * 1000, false},
        {"838:59:59.999000", (838LL * 3600 + 59 * 60 + 59) * 1000 + 999, false},
        {"-00:00:01.500000", -1500, false},
        {"25:00:00.000000", 25LL * 3600 * 1000, false},
        {"00:00:00.000000", 0, true},
        {"23:59:59.999000", 86399999, true},
    };
    const QString t = table("tm", QStringLiteral("id INT PRIMARY KEY, v TIME(6), back TIME(6)"));
    // The index serves as the id, and ORDER BY id then returns the rows in the order of the array.
    // That is what lets check walk both side by side.
    for (size_t i = 0; i < std::size(cases); ++i)
        run(QStringLiteral("INSERT INTO `%1` (id, v) VALUES (%2, '%3')")
                .arg(t)
                .arg(i)
                .arg(QString::fromLatin1(cases[i].server)));
    const QString sql = QStringLiteral("SELECT v FROM `%1` ORDER BY id").arg(t);

    auto check = [&](pack::NativeQuery& query) {
        EXPECT_EQ(query.Column(0).DataType, TFieldType::ftTime);
        for (const TimeCase& c : cases) {
            SCOPED_TRACE(c.server);
            ASSERT_TRUE(query.Next());
            // The text is compared first and includes the six fractional digits of TIME(6), even
            // where they are all zero.
            EXPECT_EQ(Text(query.AsString(0)), c.server);
            const QVariant v = query.Value(0);
            if (c.withinADay) {
                ASSERT_EQ(v.typeId(), QMetaType::QTime);
                EXPECT_EQ(v.toTime().msecsSinceStartOfDay(), c.ms);
            } else {
                ASSERT_EQ(v.typeId(), QMetaType::QDateTime);
                // The difference is signed, so "-00:00:01.500000" gives -1500 although the
                // date-time itself lies on the evening before the zero day.
                EXPECT_EQ(Naive(kZeroDay, QTime(0, 0)).msecsTo(v.toDateTime()), c.ms);
            }
        }
    };
    {
        // The block ends the statement's life before the text cursor below is opened. check reads
        // exactly as many rows as there are cases and does not ask for the end, so the stream
        // might otherwise still hold the connection.
        Statement read(*m_connection);
        read.SetSQL(sql);
        read.Open();
        check(*read.Query());
    }
    check(*textCursor(*m_connection, sql));

    // Bound back, each value lands as the server's same TIME.
    Statement update(*m_connection);
    update.SetSQL(QStringLiteral("UPDATE `%1` SET back = :back WHERE id = :id").arg(t));
    for (size_t i = 0; i < std::size(cases); ++i) {
        update.Params().ParamByName(QStringLiteral("id")).SetAsInteger(int(i));
        // Values within a day are bound in the zero-day form too, so the provider has to turn a
        // date-time on that day into the same plain TIME that a QTime would give.
        update.Params().ParamByName(QStringLiteral("back")).SetAsTime(Duration(cases[i].ms));
        update.Execute();
    }
    // The server compares the two columns itself, so errors in the reading path cannot hide errors
    // in the binding. A row whose update failed to arrive has NULL in back, and NULL = v does not
    // count.
    EXPECT_EQ(Text(value(*m_connection, QStringLiteral("SELECT COUNT(*) FROM `%1` WHERE back = v").arg(t))),
              std::to_string(std::size(cases)));
}

TEST_F(MysqlProviderTest, DestinationIsStrictEvenWhenTheServerIsNot)
{
    // The server-wide mode is saved first because the test changes it for a moment. That needs an
    // account allowed to set global variables.
    const QString global = value(*m_connection, QStringLiteral("SELECT @@GLOBAL.sql_mode"));
    std::unique_ptr<Connection> destination;
    std::unique_ptr<Connection> source;
    // Sessions take the global sql_mode when they connect; it is put back at once.
    run(QStringLiteral("SET GLOBAL sql_mode = 'NO_ENGINE_SUBSTITUTION'"));
    // If either connection fails to open, the global mode is restored before the error goes on.
    // Otherwise the lax mode would stay in force for every later session on the server.
    try {
        destination = open(true);
        source = open(false);
    } catch (...) {
        run(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(global));
        throw;
    }
    run(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(global));

    // The strict mode is added to what the session inherited and does not replace it:
    // NO_ENGINE_SUBSTITUTION is still there. The source session must keep the inherited mode
    // unchanged.
    EXPECT_EQ(value(*destination, QStringLiteral("SELECT @@SESSION.sql_mode")),
              QStringLiteral("STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION"));
    EXPECT_EQ(value(*source, QStringLiteral("SELECT @@SESSION.sql_mode")),
              QStringLiteral("NO_ENGINE_SUBSTITUTION"));

    // InnoDB supports transactions and Aria does not, and MySQL's strict modes can treat the two
    // kinds of table differently, so the rule is tested on both.
    for (const char* engine : {"InnoDB", "Aria"}) {
        SCOPED_TRACE(engine);
        const QString t = table("st", QStringLiteral("v VARCHAR(5)"),
                                QStringLiteral("ENGINE=%1").arg(QString::fromLatin1(engine)));
        Statement insert(*destination);
        insert.SetSQL(QStringLiteral("INSERT INTO `%1` (v) VALUES (:v)").arg(t));
        insert.Params().ParamByName(QStringLiteral("v")).SetAsWideString(QStringLiteral("too long"));
        try {
            insert.Execute();
            // A non-fatal failure, so the source session and the second engine are still checked
            // when the first one does not refuse the value.
            ADD_FAILURE() << "a too-long value was truncated silently";
        } catch (const DBError& error) {
            // 1406 is the server's "data too long" error, and 22001 is the standard SQLSTATE for
            // text cut off on the right.
            EXPECT_EQ(error.ErrorCode(), 1406) << Text(error.message());
            EXPECT_EQ(error.SqlState(), QStringLiteral("22001"));
        }
        // The non-strict source session truncates: the global mode was really lax.
        EXPECT_EQ(run(*source, QStringLiteral("INSERT INTO `%1` (v) VALUES ('too long')").arg(t)), 1);
        // The table holds one row, since the destination's insert was refused, and "too long" cut
        // to five characters is "too l".
        EXPECT_EQ(value(*source, QStringLiteral("SELECT v FROM `%1`").arg(t)), QStringLiteral("too l"));
    }
}

TEST_F(MysqlProviderTest, NothingElseRunsWhileACursorStreams)
{
    const QString t = table("cur", QStringLiteral("id INT PRIMARY KEY, txt VARCHAR(200)"));
    // About 7.5 MB of text in 50,000 rows, so that the result is still on its way when the other
    // statements try to run after the first row.
    run(QStringLiteral("INSERT INTO `%1` SELECT seq, REPEAT('x', 150) FROM seq_1_to_50000").arg(t));
    const QString selectSql = QStringLiteral("SELECT id, txt FROM `%1` ORDER BY id").arg(t);

    Statement cursor(*m_connection);
    cursor.SetSQL(selectSql);
    cursor.Open();
    ASSERT_TRUE(cursor.Next());

    Statement other(*m_connection);
    other.SetSQL(QStringLiteral("UPDATE `%1` SET txt = 'y' WHERE id = 1").arg(t));
    try {
        other.Execute();
        FAIL() << "a statement ran while the cursor was streaming";
    } catch (const DBError& error) {
        // The error must come before anything is sent. Its message names both statements, the
        // refused one and the one still streaming, so the reader can find the cursor to close.
        EXPECT_EQ(error.ErrorCode(), CR_COMMANDS_OUT_OF_SYNC);
        EXPECT_TRUE(error.message().contains(QStringLiteral("UPDATE `%1`").arg(t))) << Text(error.message());
        EXPECT_TRUE(error.message().contains(QStringLiteral("SELECT id, txt"))) << Text(error.message());
        // A busy connection is not a lost one: code that reconnects on a lost connection must not
        // do so here and throw away the running cursor.
        EXPECT_FALSE(error.ConnectionLost());
    }
    // Starting a transaction and opening a second cursor also send commands, so they fall under
    // the same rule as Execute.
    EXPECT_THROW(m_connection->BeginTransaction(), DBError);
    EXPECT_THROW(other.Open(), DBError);

    // The refused commands left the stream intact: every row arrives, in order.
    qint64 rows = 1;
    // The first row was read before the refused commands, so the count starts at 1 and the
    // comparison starts from its id. The ids have no gaps, so a lost, repeated or damaged row
    // breaks the step of one.
    qint64 previous = cursor.Query()->AsLargeInt(0);
    while (cursor.Next()) {
        EXPECT_EQ(cursor.Query()->AsLargeInt(0), previous + 1);
        previous = cursor.Query()->AsLargeInt(0);
        ++rows;
    }
    EXPECT_EQ(rows, 50000);
    // After the last row the connection is free again.
    EXPECT_EQ(other.Execute(), 1);

    // A cursor closed half way leaves the protocol in step for the next statement.
    cursor.Open();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cursor.Next());
    // Nearly all of the 50,000 rows are unread at this point. Close has to deal with them, because
    // the next statement would otherwise take leftover rows for its own answer.
    cursor.Close();
    EXPECT_EQ(value(*m_connection, QStringLiteral("SELECT txt FROM `%1` WHERE id = 1").arg(t)),
              QStringLiteral("y"));
}

TEST_F(MysqlProviderTest, ClosingEarlyStopsTheServerAndLeavesTheConnectionClean)
{
    // Reads the server's own count of bytes sent in this session. It has to run on the measured
    // connection, and the counter query itself adds a little, which does not matter beside the
    // limit used below.
    auto bytesSent = [&] {
        return value(*m_connection, QStringLiteral("SELECT VARIABLE_VALUE FROM "
                                                   "information_schema.SESSION_STATUS WHERE "
                                                   "VARIABLE_NAME = 'BYTES_SENT'"))
            .toLongLong();
    };
    // 2,000,000 rows of about 110 bytes, made by the server: about 220 MB if read out.
    const qint64 before = bytesSent();
    Statement large(*m_connection);
    large.SetSQL(QStringLiteral("SELECT seq, REPEAT('x', 100) FROM seq_1_to_2000000"));
    large.Open();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(large.Next());
    large.Close();
    // The limit is less than half of the full result, which leaves room for what the server had
    // sent before the stop reached it, yet fails if Close simply reads everything to the end.
    EXPECT_LT(bytesSent() - before, 100LL * 1024 * 1024) << "the server sent the whole result";
    // The statement stopped that way runs again from its first row.
    large.Open();
    for (qint64 i = 1; i <= 5; ++i) {
        ASSERT_TRUE(large.Next());
        EXPECT_EQ(large.Query()->AsLargeInt(0), i);
    }
    large.Close();

    // A result that had already arrived whole: the late KILL QUERY must not stop the
    // statements that follow.
    Statement small(*m_connection);
    small.SetSQL(QStringLiteral("SELECT seq FROM seq_1_to_3"));
    small.Open();
    ASSERT_TRUE(small.Next());
    small.Close();
    // Several statements follow so that a stop request arriving late would hit one of them. Each
    // must return its own result: SELECT 2 + 1 gives 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Text(value(*m_connection, QStringLiteral("SELECT %1 + 1").arg(i))),
                  std::to_string(i + 1));
    EXPECT_TRUE(m_connection->Connected());
}

TEST_F(MysqlProviderTest, CatalogueAndStatementReleaseDuringAStreamKeepTheStreamWhole)
{
    const QString t = table("cat", QStringLiteral("id INT PRIMARY KEY, name VARCHAR(30) NOT NULL"));
    run(QStringLiteral("INSERT INTO `%1` SELECT seq, CONCAT('n', seq) FROM seq_1_to_20000").arg(t));

    // A prepared statement whose release falls into the stream below.
    auto prepared = std::make_unique<Statement>(*m_connection);
    prepared->SetSQL(QStringLiteral("SELECT COUNT(*) FROM `%1` WHERE id > :id").arg(t));
    prepared->Params().ParamByName(QStringLiteral("id")).SetAsInteger(0);
    // Buffering lets this statement finish with the connection, so that the cursor below can open
    // while the prepared statement still exists.
    prepared->Options().ForwardOnly = false;
    prepared->Open();
    prepared->Close();

    Statement cursor(*m_connection);
    cursor.SetSQL(QStringLiteral("SELECT id FROM `%1` ORDER BY id").arg(t));
    cursor.Open();
    ASSERT_TRUE(cursor.Next());

    // Releasing a prepared statement normally sends a command to the server. In the middle of a
    // stream that must not disturb the rows still coming in, and the count and sum at the end
    // would show if it did.
    prepared.reset();
    Restrictions restrictions;
    restrictions.insert(QStringLiteral("TABLE_NAME"), QStringLiteral("`%1`").arg(t)); // quoted names are accepted
    // Unlike an ordinary statement, a catalogue request is expected to work while the cursor
    // streams. The columns come in table order, id before name, which the two reads below rely on.
    auto columns = m_connection->Catalogue(QStringLiteral("COLUMNS"), restrictions);
    ASSERT_TRUE(columns->Next());
    EXPECT_EQ(columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_NAME"))), QStringLiteral("id"));
    ASSERT_TRUE(columns->Next());
    EXPECT_EQ(columns->AsString(columns->ColumnIndex(QStringLiteral("MySQL_Type"))),
              QStringLiteral("varchar(30)"));
    // Zero stands for NOT NULL here, matching the declaration of the name column.
    EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("NULLABLE"))), 0);
    auto indexes = m_connection->Catalogue(QStringLiteral("Indexes"), restrictions);
    ASSERT_TRUE(indexes->Next());
    EXPECT_EQ(indexes->AsString(indexes->ColumnIndex(QStringLiteral("INDEX_NAME"))), QStringLiteral("PRIMARY"));
    EXPECT_TRUE(m_connection->TableNames().contains(t));
    EXPECT_TRUE(m_connection->DatabaseNames().contains(m_settings->Database));

    qint64 rows = 1;
    qint64 sum = cursor.Query()->AsLargeInt(0);
    while (cursor.Next()) {
        ++rows;
        sum += cursor.Query()->AsLargeInt(0);
    }
    EXPECT_EQ(rows, 20000);
    // The ids 1 to 20,000 add up to 20000 * 20001 / 2 = 200,010,000. Together with the row count
    // this catches a lost row as well as one that was repeated or altered.
    EXPECT_EQ(sum, 20000LL * 20001 / 2);
    EXPECT_EQ(value(*m_connection, QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(t)),
              QStringLiteral("20000"));
}

TEST_F(MysqlProviderTest, TableNamesListBaseTablesOnly)
{
    const QString t = table("tn", QStringLiteral("id INT PRIMARY KEY"));
    const QString view = t + QStringLiteral("_v");
    run(QStringLiteral("CREATE VIEW `%1` AS SELECT id FROM `%2`").arg(view, t));
    const QStringList names = m_connection->TableNames();
    // The view is dropped before the checks, as TearDown knows only tables. The names were fetched
    // while the view existed, so its absence from the list means something.
    run(QStringLiteral("DROP VIEW `%1`").arg(view));
    EXPECT_TRUE(names.contains(t));
    EXPECT_FALSE(names.contains(view));
    EXPECT_FALSE(names.contains(QStringLiteral("user"))); // mysql.user is another database's
}

TEST_F(MysqlProviderTest, ClosingTheConnectionUnderAnOpenCursorIsSafe)
{
    const QString t = table("cls", QStringLiteral("id INT PRIMARY KEY"));
    // The 100,000 rows keep the cursor in the middle of its result when the connection is closed
    // under it.
    run(QStringLiteral("INSERT INTO `%1` SELECT seq FROM seq_1_to_100000").arg(t));
    Statement cursor(*m_connection);
    cursor.SetSQL(QStringLiteral("SELECT id FROM `%1`").arg(t));
    cursor.Open();
    ASSERT_TRUE(cursor.Next());
    m_connection->Close();
    // After a deliberate Close the cursor simply reports no more rows. This differs from a
    // connection that breaks, where the read must throw.
    EXPECT_FALSE(cursor.Next());
    EXPECT_FALSE(m_connection->Connected());
    // Closing the cursor after its connection must do no harm, since the statement's destructor
    // also runs when the connection is already closed.
    cursor.Close();
}

TEST_F(MysqlProviderTest, KilledConnectionIsReportedLost)
{
    // A second connection is the one to be killed, so that the fixture's own connection can send
    // the KILL and still be used afterwards.
    auto victim = open();
    const QString id = value(*victim, QStringLiteral("SELECT CONNECTION_ID()"));
    run(QStringLiteral("KILL %1").arg(id));
    try {
        value(*victim, QStringLiteral("SELECT 1"));
        FAIL() << "a killed connection answered";
    } catch (const DBError& error) {
        EXPECT_TRUE(error.ConnectionLost()) << error.ErrorCode() << " " << Text(error.message());
        // Which code appears depends on the moment the break is noticed: the client may find the
        // server gone on sending, lose it while waiting for the answer, or receive MariaDB's 1927,
        // "connection was killed". All three must count as lost.
        EXPECT_TRUE(error.ErrorCode() == CR_SERVER_GONE_ERROR || error.ErrorCode() == CR_SERVER_LOST
                    || error.ErrorCode() == 1927)
            << error.ErrorCode();
    }
    // The failed statement alone has to mark the connection as closed; nothing here calls Close.
    EXPECT_FALSE(victim->Connected());
}

TEST_F(MysqlProviderTest, ConnectionLostWhileStreamingEndsTheReadWithALostError)
{
    const QString t = table("kls", QStringLiteral("id INT PRIMARY KEY, txt VARCHAR(200)"));
    run(QStringLiteral("INSERT INTO `%1` SELECT seq, REPEAT('k', 180) FROM seq_1_to_200000").arg(t));
    auto victim = open();
    const QString id = value(*victim, QStringLiteral("SELECT CONNECTION_ID()"));
    Statement cursor(*victim);
    cursor.SetSQL(QStringLiteral("SELECT id, txt FROM `%1`").arg(t));
    cursor.Open();
    ASSERT_TRUE(cursor.Next());
    // The KILL has to come from the fixture's connection, because the victim is busy streaming and
    // accepts no command.
    run(QStringLiteral("KILL %1").arg(id));
    qint64 rows = 1;
    try {
        // Rows that had already reached the client may still be returned, so the error can come
        // many rows later. What matters is that the loop ends with an exception and not with a
        // normal end of data, which would make a partial result look complete.
        while (cursor.Next())
            ++rows;
        FAIL() << "all " << rows << " rows arrived from a killed connection";
    } catch (const DBError& error) {
        EXPECT_TRUE(error.ConnectionLost()) << error.ErrorCode() << " " << Text(error.message());
    }
    EXPECT_LT(rows, 200000);
    EXPECT_FALSE(victim->Connected());
    // The loss is reported once. Asking again returns false instead of throwing a second time.
    EXPECT_FALSE(cursor.Next());
}

TEST_F(MysqlProviderTest, ConnectionsWorkFromOtherThreads)
{
    // A worker thread opens, reads and closes its own connection; another uses the
    // fixture's connection while this thread waits.
    QString fromWorker;
    // The lambda writes to a local by reference without a lock, which is correct because this
    // thread reads it only after join. Errors are caught inside and passed back as text, since an
    // exception that leaves a thread function ends the whole program.
    std::thread worker([&] {
        try {
            auto connection = open();
            fromWorker = value(*connection, QStringLiteral("SELECT CONCAT('worker ', 1 + 1)"));
        } catch (const EKelvaneError& error) {
            fromWorker = error.message();
        }
    });
    worker.join();
    EXPECT_EQ(Text(fromWorker), "worker 2");

    QString borrowed;
    // Sharing the connection works here because the two threads never use it at the same time:
    // this one waits in join until the other has finished.
    std::thread user([&] { borrowed = value(*m_connection, QStringLiteral("SELECT 'borrowed'")); });
    user.join();
    EXPECT_EQ(Text(borrowed), "borrowed");
}

TEST_F(MysqlProviderTest, ColumnsDescribeSizesAndFollowTheOptions)
{
    const QString t = table("col", QStringLiteral("name VARCHAR(50) NOT NULL, body TEXT, flag TINYINT(1), "
                                                  "amount DECIMAL(12,2), whole DECIMAL(12,0) UNSIGNED, "
                                                  "raw VARBINARY(16), stamp DATETIME(6)"));
    run(QStringLiteral("INSERT INTO `%1` VALUES ('a', 'b', 1, 1.25, 7, 'xy', '2024-01-02 03:04:05.123456')")
            .arg(t));
    const QString sql = QStringLiteral("SELECT * FROM `%1`").arg(t);
    {
        Statement read(*m_connection);
        read.SetSQL(sql);
        read.Open();
        EXPECT_EQ(read.Column(0).DataType, TFieldType::ftWideString);
        // Counted in characters, as declared, and not in the 200 bytes that utf8mb4 reserves for
        // them.
        EXPECT_EQ(read.Column(0).Size, 50);
        EXPECT_TRUE(read.Column(0).Required);
        EXPECT_EQ(read.Column(0).NativeType, QStringLiteral("varchar"));
        EXPECT_EQ(read.Column(1).DataType, TFieldType::ftWideMemo);
        EXPECT_EQ(read.Column(1).NativeType, QStringLiteral("text"));
        EXPECT_FALSE(read.Column(1).Required);
        EXPECT_EQ(read.Column(2).DataType, TFieldType::ftBoolean);
        // DECIMAL(M,D): the signed display width M + 1 + (D > 0), and D.
        EXPECT_EQ(read.Column(3).DataType, TFieldType::ftFMTBcd);
        // DECIMAL(12,2) gives 12 + 1 for the sign + 1 for the point = 14. The next column,
        // DECIMAL(12,0), has no point and gives 13; being unsigned does not change that.
        EXPECT_EQ(read.Column(3).Precision, 14);
        EXPECT_EQ(read.Column(3).Scale, 2);
        EXPECT_EQ(read.Column(4).Precision, 13);
        EXPECT_EQ(read.Column(4).Scale, 0);
        EXPECT_EQ(read.Column(4).NativeType, QStringLiteral("decimal unsigned"));
        EXPECT_EQ(read.Column(5).DataType, TFieldType::ftVarBytes);
        EXPECT_EQ(read.Column(5).Size, 16);
        EXPECT_EQ(read.Column(6).Scale, 6);
        ASSERT_TRUE(read.Next());
        EXPECT_EQ(read.Value(2), QVariant(true));
        EXPECT_EQ(read.Query()->AsString(2), QStringLiteral("True"));
        EXPECT_EQ(read.Query()->AsString(6), QStringLiteral("2024-01-02 03:04:05.123456"));
        // A QTime holds whole milliseconds, so .123456 becomes .123 in the value, while the text
        // form above keeps all six digits.
        EXPECT_EQ(read.Value(6).toDateTime().time(), QTime(3, 4, 5, 123));
    }
    {
        // "UseUnicode=False": text reported as ftString / ftMemo; a statement switches
        // the booleans off.
        auto ansi = open(false, {QStringLiteral("UseUnicode=False")});
        Statement read(*ansi);
        read.SetSQL(sql);
        // A statement can override what its connection reports. The option's name carries the
        // provider's prefix here, while the connection option above is written without one.
        read.SetOption(QStringLiteral("MySQL.EnableBoolean"), QStringLiteral("False"));
        read.Open();
        EXPECT_EQ(read.Column(0).DataType, TFieldType::ftString);
        EXPECT_EQ(read.Column(1).DataType, TFieldType::ftMemo);
        EXPECT_EQ(read.Column(2).DataType, TFieldType::ftSmallint);
        ASSERT_TRUE(read.Next());
        EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("a")));
        // The stored number is the same as before; only the reported type has changed from boolean
        // to small integer.
        EXPECT_EQ(read.Value(2).toLongLong(), 1);
    }
}

TEST_F(MysqlProviderTest, TextProtocolReadsWhatTheBinaryProtocolReads)
{
    // Every conformance type once, read both ways; FLOAT is the exception MariaDB's text
    // protocol makes (6 significant digits), so it is left out.
    for (const ConformanceTypeCase& c : MysqlTypeCases()) {
        if (QString::fromLatin1(c.label) == QStringLiteral("float"))
            continue;
        SCOPED_TRACE(c.label);
        const QString t = table("txp", QStringLiteral("id INT PRIMARY KEY, v %1").arg(c.columnType));
        Statement insert(*m_connection);
        insert.SetSQL(QStringLiteral("INSERT INTO `%1` (id, v) VALUES (1, :v)").arg(t));
        TParam& v = insert.Params().ParamByName(QStringLiteral("v"));
        v = c.value;
        // Assigning the case's parameter replaces the whole object, its name included, and the
        // cases are built without names. The name is set again so that the parameter still belongs
        // to the :v marker.
        v.SetName(QStringLiteral("v"));
        insert.Execute();

        const QString sql = QStringLiteral("SELECT v FROM `%1`").arg(t);
        Statement binary(*m_connection);
        binary.SetSQL(sql);
        binary.Open();
        ASSERT_TRUE(binary.Next());
        const QVariant binaryValue = binary.Value(0);
        const QString binaryText = binary.Query()->AsString(0);
        // The value and text are copied out before this call, and the connection has to be free
        // again before the text protocol can send its query.
        binary.Close();

        auto text = textCursor(*m_connection, sql);
        EXPECT_EQ(text->Column(0).DataType, c.expectedType);
        ASSERT_TRUE(text->Next());
        EXPECT_EQ(text->Value(0), binaryValue);
        // Comparing two variants may convert between number types, so equal values do not prove
        // equal types. The type is therefore checked separately.
        EXPECT_EQ(text->Value(0).typeId(), binaryValue.typeId());
        EXPECT_EQ(Text(text->AsString(0)), Text(binaryText));
        EXPECT_FALSE(text->Next());
    }
}

TEST_F(MysqlProviderTest, ParametersFollowMysqlQuotingRules)
{
    // A backslash-escaped quote keeps ":notaparam" inside the string; "#" starts a
    // comment. The provider finds the markers with these rules itself.
    TParams params;
    params.Add(QStringLiteral("p")).SetAsInteger(7);
    // Prepare is called on the native connection, so the marker search under test is the
    // provider's own. After C++ escaping the SQL contains \' inside the string. The marker :p
    // occurs twice but is one parameter, so its value 7 has to be sent for both places and gives 7
    // and 8.
    auto statement = m_connection->Native().Prepare(
        QStringLiteral("SELECT 'it\\'s :notaparam', :p, :p + 1 # trailing :comment\n"), params,
        pack::StatementOptions());
    auto query = statement->Open(params);
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->AsString(0), QStringLiteral("it's :notaparam"));
    EXPECT_EQ(query->AsLargeInt(1), 7);
    EXPECT_EQ(query->AsLargeInt(2), 8);
    EXPECT_FALSE(query->Next());
}

} // namespace
} // namespace kelvane::test
