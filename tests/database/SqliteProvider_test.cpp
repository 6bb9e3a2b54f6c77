// The SQLite provider: its type table, opening files, binding and reading every value
// kind, errors with their extended codes, array execution, transactions, streaming and
// the catalogue. Every test works on real database files in a temporary folder.
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "database/pack/sqlite/SqliteDriver.h"
#include "database/pack/sqlite/SqliteTypes.h"

#include "foundation/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using pack::Connection;
using pack::DBError;
using pack::Statement;
using pack::TParam;
using pack::TParams;
using namespace pack::sqlite;

// ---------------------------------------------------------------- conformance target

// The folder of the conformance database: one file for the whole test run.
const QTemporaryDir& ConformanceFolder()
{
    // Built on the first call and kept until static objects are destroyed at exit, when
    // QTemporaryDir removes the folder. Both settings functions of the target therefore see the
    // same path for the whole run.
    static const QTemporaryDir folder;
    return folder;
}

// Building the target touches no disk: the folder comes into being when one of the two settings
// functions is first called. That matters because the target is built during static
// initialisation.
test::ConformanceTarget SqliteTarget()
{
    test::ConformanceTarget target;
    target.name = QStringLiteral("SQLite");
    target.settings = [](QString& skipReason) -> std::optional<pack::ConnectionSettings> {
        // Without a folder the function gives a reason and no settings, so the caller can skip
        // instead of failing on an open error.
        if (!ConformanceFolder().isValid()) {
            skipReason = QStringLiteral("no temporary folder for the SQLite database");
            return std::nullopt;
        }
        pack::ConnectionSettings settings;
        settings.ProviderName = QStringLiteral("SQLite");
        settings.Database = ConformanceFolder().filePath(QStringLiteral("conformance.db"));
        return settings;
    };
    target.badSettings = [] {
        pack::ConnectionSettings settings;
        settings.ProviderName = QStringLiteral("SQLite");
        // SQLite creates a missing file but not the folders above it, so this path fails to open
        // even though the temporary folder exists.
        settings.Database = ConformanceFolder().filePath(QStringLiteral("missing/folder/x.db"));
        return settings;
    };
    target.badSettingsCode = SQLITE_CANTOPEN;
    target.quote = QStringLiteral("\"");
    target.bigIntegerType = QStringLiteral("INTEGER");
    target.textType = QStringLiteral("TEXT");
    target.blobType = QStringLiteral("BLOB");

    // Lets a table row make a complete TParam inside an initialiser: it creates the parameter,
    // hands it to the setter, which fixes type and value, and returns the result.
    const auto param = [](const std::function<void(TParam&)>& set) {
        TParam value(QStringLiteral("v"));
        set(value);
        return value;
    };
    // 28 digits before the point and 10 after fill DECIMAL_TEXT(38,10) exactly. A double keeps
    // about 15 to 17 digits, so a detour through one would show at once.
    const QString decimal = QStringLiteral("1234567890123456789012345678.0123456789");
    // Each row holds a label, the declared column type, the value to bind, the value expected back
    // and the column's field type. The value read back can differ in type from the one bound: -7
    // goes in with SetAsInteger and returns as a qint64, since SQLite integers are read as 64
    // bits. 12345678.25 survives NUMERIC affinity because a double holds that number exactly.
    target.typeCases = {
        {"bigint", QStringLiteral("BIGINT"),
         param([](TParam& p) { p.SetAsLargeInt(std::numeric_limits<qint64>::max()); }),
         QVariant(std::numeric_limits<qint64>::max()), TFieldType::ftLargeint},
        {"integer", QStringLiteral("INTEGER"), param([](TParam& p) { p.SetAsInteger(-7); }),
         QVariant(qint64(-7)), TFieldType::ftLargeint},
        {"double", QStringLiteral("DOUBLE"), param([](TParam& p) { p.SetAsFloat(0.1); }),
         QVariant(0.1), TFieldType::ftFloat},
        {"decimal38", QStringLiteral("DECIMAL_TEXT(38,10)"),
         param([decimal](TParam& p) { p.SetAsFMTBCD(decimal); }), QVariant(decimal),
         TFieldType::ftFMTBcd},
        {"decimal-numeric", QStringLiteral("DECIMAL(10,2)"),
         param([](TParam& p) { p.SetAsFMTBCD(QStringLiteral("12345678.25")); }),
         QVariant(QStringLiteral("12345678.25")), TFieldType::ftFMTBcd},
        {"varchar", QStringLiteral("VARCHAR(20)"),
         param([](TParam& p) { p.SetAsWideString(QStringLiteral("it's")); }),
         QVariant(QStringLiteral("it's")), TFieldType::ftWideString},
        {"utf8mb4-text", QStringLiteral("TEXT"),
         param([](TParam& p) { p.SetAsWideMemo(QStringLiteral("😀 中文")); }),
         QVariant(QStringLiteral("😀 中文")), TFieldType::ftWideMemo},
        {"blob", QStringLiteral("BLOB"),
         param([](TParam& p) { p.SetAsBlob(QByteArray("\0\x01\0", 3)); }),
         QVariant(QByteArray("\0\x01\0", 3)), TFieldType::ftBlob},
        {"date", QStringLiteral("DATE"), param([](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); }),
         QVariant(QDate(2024, 2, 29)), TFieldType::ftDate},
        {"time", QStringLiteral("TIME"),
         param([](TParam& p) { p.SetAsTime(QTime(23, 59, 58, 765)); }),
         QVariant(QTime(23, 59, 58, 765)), TFieldType::ftTime},
        {"datetime", QStringLiteral("DATETIME"),
         param([](TParam& p) {
             p.SetAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3, 456), Qt::UTC));
         }),
         QVariant(QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3, 456), Qt::UTC)),
         TFieldType::ftDateTime},
        {"boolean", QStringLiteral("BOOLEAN"), param([](TParam& p) { p.SetAsBoolean(true); }),
         QVariant(true), TFieldType::ftBoolean},
    };
    // %1 is the table and %2 the row count; QString::arg leaves %d and %.100c alone because no
    // digit follows the percent sign directly. In SQLite's printf the precision of %c repeats the
    // character, so row 7 becomes "row 7 " and 100 dots, 106 characters. The recursion emits its
    // seed before it tests the limit, so a count of 0 would still insert one row.
    target.generateRowsSql = QStringLiteral(
        "INSERT INTO %1 (id, txt) WITH RECURSIVE c(x) AS "
        "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %2) "
        "SELECT x, printf('row %d %.100c', x, '.') FROM c");
    target.schemaRestriction = [](const pack::ConnectionSettings&) { return QString(); };
    return target;
}

// The variable exists so that its initialiser runs before main(). The driver is registered first,
// so that the provider name used in the target's settings is already known when the target is
// added.
[[maybe_unused]] const bool kRegistered = [] {
    pack::RegisterSqliteDriver();
    test::RegisterConformanceTarget(SqliteTarget());
    return true;
}();

// ---------------------------------------------------------------- type table

struct DeclaredTypeCase {
    // The type exactly as it would stand in CREATE TABLE, with its case, spaces and parentheses.
    const char* declared;
    TFieldType type;
    // The shape of a result column, where 0 means that the declaration gives no number.
    int size, precision, scale;
    int dataLength, dataPrecision, dataScale; // -1: NULL in the catalogue
    // Decides how SQLite converts a value on storing it. It is independent of the field type:
    // VARBINARY(16) is a blob field, yet its column has NUMERIC affinity.
    SqliteAffinity affinity;
    const char* name; // the catalogue's DATA_TYPE
};

// The number in parentheses lands in a different place per type: 50 in VARCHAR(50) is the size, 11
// in int(11) the precision and 6 in TIMESTAMP(6) the scale. DATA_TYPE loses the parentheses but
// keeps the rest as written, so "INT(10) UNSIGNED" becomes "INT UNSIGNED". A decimal with a
// precision but no scale reports scale 0, as numeric(12) does, while a bare NUMERIC reports NULL
// for both.
const DeclaredTypeCase kDeclaredTypes[] = {
    {"INTEGER", TFieldType::ftLargeint, 0, 0, 0, -1, -1, -1, SqliteAffinity::Integer, "INTEGER"},
    {"int(11)", TFieldType::ftLargeint, 0, 11, 0, -1, 11, -1, SqliteAffinity::Integer, "int"},
    {"BIGINT UNSIGNED", TFieldType::ftLargeint, 0, 0, 0, -1, -1, -1, SqliteAffinity::Integer,
     "BIGINT UNSIGNED"},
    {"INT(10) UNSIGNED", TFieldType::ftLargeint, 0, 10, 0, -1, 10, -1, SqliteAffinity::Integer,
     "INT UNSIGNED"},
    // SQLite's own rule: a name containing INT is an integer, even POINT.
    {"POINT", TFieldType::ftLargeint, 0, 0, 0, -1, -1, -1, SqliteAffinity::Integer, "POINT"},
    {"VARCHAR(50)", TFieldType::ftWideString, 50, 0, 0, 50, -1, -1, SqliteAffinity::Text,
     "VARCHAR"},
    {"CHARACTER VARYING( 20 )", TFieldType::ftWideString, 20, 0, 0, 20, -1, -1,
     SqliteAffinity::Text, "CHARACTER VARYING"},
    {"nchar(3)", TFieldType::ftWideString, 3, 0, 0, 3, -1, -1, SqliteAffinity::Text, "nchar"},
    {"TEXT", TFieldType::ftWideMemo, 0, 0, 0, -1, -1, -1, SqliteAffinity::Text, "TEXT"},
    {"CLOB", TFieldType::ftWideMemo, 0, 0, 0, -1, -1, -1, SqliteAffinity::Text, "CLOB"},
    {"BLOB", TFieldType::ftBlob, 0, 0, 0, -1, -1, -1, SqliteAffinity::Blob, "BLOB"},
    {"VARBINARY(16)", TFieldType::ftBlob, 16, 0, 0, 16, -1, -1, SqliteAffinity::Numeric,
     "VARBINARY"},
    {"REAL", TFieldType::ftFloat, 0, 0, 0, -1, -1, -1, SqliteAffinity::Real, "REAL"},
    {"DOUBLE PRECISION", TFieldType::ftFloat, 0, 0, 0, -1, -1, -1, SqliteAffinity::Real,
     "DOUBLE PRECISION"},
    {"FLOAT", TFieldType::ftFloat, 0, 0, 0, -1, -1, -1, SqliteAffinity::Real, "FLOAT"},
    {"DECIMAL(30,10)", TFieldType::ftFMTBcd, 0, 30, 10, -1, 30, 10, SqliteAffinity::Numeric,
     "DECIMAL"},
    {"numeric(12)", TFieldType::ftFMTBcd, 0, 12, 0, -1, 12, 0, SqliteAffinity::Numeric,
     "numeric"},
    {"NUMERIC", TFieldType::ftFMTBcd, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric, "NUMERIC"},
    // TEXT affinity: SQLite keeps every digit.
    {"DECIMAL_TEXT(38,10)", TFieldType::ftFMTBcd, 0, 38, 10, -1, 38, 10, SqliteAffinity::Text,
     "DECIMAL_TEXT"},
    {"DATE", TFieldType::ftDate, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric, "DATE"},
    {"DATETIME", TFieldType::ftDateTime, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric,
     "DATETIME"},
    {"TIMESTAMP(6)", TFieldType::ftDateTime, 0, 0, 6, -1, -1, 6, SqliteAffinity::Numeric,
     "TIMESTAMP"},
    {"TIME", TFieldType::ftTime, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric, "TIME"},
    {"BOOLEAN", TFieldType::ftBoolean, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric, "BOOLEAN"},
    {"JSON", TFieldType::ftWideMemo, 0, 0, 0, -1, -1, -1, SqliteAffinity::Numeric, "JSON"},
    {"", TFieldType::ftUnknown, 0, 0, 0, -1, -1, -1, SqliteAffinity::Blob, ""},
};

class SqliteDeclaredTypeTest : public testing::TestWithParam<DeclaredTypeCase> {};

TEST_P(SqliteDeclaredTypeTest, ShapeAffinityAndName)
{
    const DeclaredTypeCase& c = GetParam();
    const SqliteColumnShape shape = ShapeOfDeclaredType(QString::fromLatin1(c.declared));
    // The names are compared, not the enum values, so that a failure prints readable types.
    EXPECT_EQ(FieldTypeName(shape.DataType), FieldTypeName(c.type));
    EXPECT_EQ(shape.Size, c.size);
    EXPECT_EQ(shape.Precision, c.precision);
    EXPECT_EQ(shape.Scale, c.scale);
    EXPECT_EQ(shape.DataLength, c.dataLength);
    EXPECT_EQ(shape.DataPrecision, c.dataPrecision);
    EXPECT_EQ(shape.DataScale, c.dataScale);
    // Affinity comes from a function of its own, so the test pins it apart from the shape: the two
    // may differ for the same declaration.
    EXPECT_EQ(AffinityOfDeclaredType(QString::fromLatin1(c.declared)), c.affinity);
    EXPECT_EQ(ParseDeclaredType(QString::fromLatin1(c.declared)).Name, QString::fromLatin1(c.name));
}

// Declarations hold spaces and parentheses, which test names may not contain, so those characters
// turn into underscores. The index keeps names unique when two declarations differ in punctuation
// alone: "int(11)" at index 1 becomes "int_11__1". The empty declaration gets a fixed name, so
// there may be one of it in the table.
INSTANTIATE_TEST_SUITE_P(Declarations, SqliteDeclaredTypeTest, testing::ValuesIn(kDeclaredTypes),
                         [](const auto& info) {
                             std::string name;
                             // The cast below is needed because std::isalnum is undefined for
                             // negative values, which a plain char can have.
                             for (const char* p = info.param.declared; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name.empty() ? std::string("NoType")
                                                 : name + "_" + std::to_string(info.index);
                         });

// A computed column has no declared type, so its field type has to come from a value. NULL carries
// no type either and falls back to long text.
TEST(SqliteStorageClassTest, ExpressionColumnsTakeTheFirstValuesClass)
{
    EXPECT_EQ(FieldTypeOfStorageClass(kStorageInteger), TFieldType::ftLargeint);
    EXPECT_EQ(FieldTypeOfStorageClass(kStorageFloat), TFieldType::ftFloat);
    EXPECT_EQ(FieldTypeOfStorageClass(kStorageText), TFieldType::ftWideMemo);
    EXPECT_EQ(FieldTypeOfStorageClass(kStorageBlob), TFieldType::ftBlob);
    EXPECT_EQ(FieldTypeOfStorageClass(kStorageNull), TFieldType::ftWideMemo);
    // The constants are SQLite's own numbers.
    EXPECT_EQ(kStorageInteger, SQLITE_INTEGER);
    EXPECT_EQ(kStorageFloat, SQLITE_FLOAT);
    EXPECT_EQ(kStorageText, SQLITE_TEXT);
    EXPECT_EQ(kStorageBlob, SQLITE_BLOB);
    EXPECT_EQ(kStorageNull, SQLITE_NULL);
}

// ---------------------------------------------------------------- fixture

class SqliteProviderTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with paths in a folder that does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Builds the path and nothing more; whether the file exists is up to the test.
    QString filePath(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // All settings and options are in place before Open(), which acts on them. A DBError from
    // Open() passes through to the caller, and the half-made connection is then destroyed by its
    // unique_ptr.
    std::unique_ptr<Connection> open(const QString& file, bool destination = false,
                                     const QStringList& options = {})
    {
        auto connection = std::make_unique<Connection>();
        connection->Settings().ProviderName = QStringLiteral("SQLite");
        connection->Settings().Database = file;
        connection->Settings().AsDestination = destination;
        for (const QString& line : options) {
            // Splits at the first equals sign, so a value may contain further ones. An option line
            // must have one: "SQLite.BusyTimeout=0" gives the name "SQLite.BusyTimeout" and the
            // value "0".
            const qsizetype eq = line.indexOf(u'=');
            connection->SetOption(line.left(eq), line.mid(eq + 1));
        }
        connection->Open();
        return connection;
    }

    // The name is the same on each call, so a second call in one test reaches the data written
    // through the first. Tests on two connections rely on that.
    std::unique_ptr<Connection> openTest(bool destination = false)
    {
        return open(filePath("test.db"), destination);
    }

    // The statement ends with the function, so it cannot hold a lock or an open cursor when the
    // next step runs. The result is the count of changed rows as Execute() reports it.
    static qint64 exec(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        return statement.Execute();
    }

    // Gives the first column of the first row. With no row the result is an invalid QVariant, and
    // toLongLong() turns that into 0, so a test that expects 0 should use a query that surely
    // returns a row, as count(*) does.
    static QVariant scalar(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        statement.Open();
        if (!statement.Next())
            return QVariant();
        return statement.Value(0);
    }

    // The error a statement raises (code -2 when it raises none).
    static DBError errorOf(Connection& connection, const QString& sql)
    {
        // The exception is copied out so that the caller can check its code and text. Other
        // exception types are not caught and end the test.
        try {
            exec(connection, sql);
        } catch (const DBError& e) {
            return e;
        }
        // SQLite's result codes are never negative, so a statement that wrongly succeeds cannot
        // match an expected code.
        return DBError(-2, QStringLiteral("no error"));
    }

    // One folder per test, removed with the fixture. Connections that are local to a test body are
    // destroyed before that, so their files are closed by then.
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- opening

TEST_F(SqliteProviderTest, DriverIsRegisteredAndUsesAFile)
{
    // Looked up in lower case while the driver calls itself "SQLite": the lookup ignores case.
    pack::Driver* driver = pack::FindDriver(QStringLiteral("sqlite"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->Name(), QStringLiteral("SQLite"));
    EXPECT_FALSE(driver->UsesPort());
    EXPECT_FALSE(driver->UsesDatabaseName());
    EXPECT_TRUE(driver->UsesFile());
    EXPECT_EQ(driver->DefaultPort(), 0);
}

// Runs the same steps for both roles, since they set up the connection differently but must both
// accept a file that is not there yet.
TEST_F(SqliteProviderTest, MissingFileIsCreatedForSourceAndDestination)
{
    for (const bool destination : {false, true}) {
        const QString file = filePath(destination ? "dest.db" : "source.db");
        ASSERT_FALSE(QFile::exists(file));
        auto connection = open(file, destination);
        EXPECT_TRUE(connection->Connected());
        // SQLite can leave a new file at zero bytes until something is written. The table forces
        // the header out, which the check further down reads from the disk.
        exec(*connection, QStringLiteral("create table t(a)"));
        connection->Close();
        EXPECT_FALSE(connection->Connected());
        ASSERT_TRUE(QFile::exists(file));
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The magic text is 16 bytes long and ends in a zero byte. The length is passed because
        // QByteArray would otherwise stop before that zero.
        EXPECT_EQ(stored.read(16), QByteArray("SQLite format 3\0", 16));
        // Reopened, the table is there.
        auto again = open(file, destination);
        EXPECT_EQ(again->TableNames(), QStringList{QStringLiteral("t")});
    }
}

TEST_F(SqliteProviderTest, FilesThatCannotBeOpenedNameThePath)
{
    // Two folder levels are missing, so neither SQLite nor the provider can reach the file without
    // creating folders.
    const QString inMissingFolder = filePath("no-such-folder/sub/x.db");
    try {
        open(inMissingFolder);
        FAIL() << "a file in a missing folder opened";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CANTOPEN);
        // The message shows the path in the platform's own notation, so the expected text is
        // converted in the same way.
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(inMissingFolder))) << e.what();
        EXPECT_TRUE(e.message().contains(u"does not exist")) << e.what();
    }
    // The failed attempt must leave nothing behind on the disk.
    EXPECT_FALSE(QFileInfo::exists(filePath("no-such-folder")));

    const QString foreign = filePath("notes.db");
    {
        // The inner block closes the file, which flushes it, before SQLite looks at it. 4096 bytes
        // of 'x' are long enough for a header but do not begin with SQLite's magic text.
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    try {
        // sqlite3_open does not read the header, so a bare open would succeed here and the first
        // query would fail. The error has to come from open() already, which means the provider
        // reads from the file while it opens.
        open(foreign);
        FAIL() << "a file that is no database opened";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_NOTADB);
        EXPECT_TRUE(e.message().contains(foreign)) << e.what();
        // The file is wrong, not the link to it, so code that reconnects after a lost connection
        // must not try again here.
        EXPECT_FALSE(e.ConnectionLost());
    }

    try {
        // Blanks count as an empty path. SQLite itself takes an empty name for a temporary
        // database, which would lose the data without a word.
        open(QStringLiteral("  "));
        FAIL() << "an empty path opened";
    } catch (const DBError& e) {
        // The message carries the key of the text for the database property, so the check does not
        // depend on a translation.
        EXPECT_TRUE(e.message().contains(u"MainProperty_Database")) << e.what();
    }
}

// WAL mode is stored in the database file and outlasts the connection. The test therefore needs
// two connections: one to load the data and another to see which mode the file was left in.
TEST_F(SqliteProviderTest, DestinationLoadsInWalModeAndGivesTheFileItsModeBack)
{
    const QString file = filePath("dest.db");
    {
        auto connection = open(file, true);
        EXPECT_EQ(scalar(*connection, QStringLiteral("PRAGMA journal_mode")).toString(),
                  QStringLiteral("wal"));
        // 1 is NORMAL in SQLite's numbering: in WAL mode it syncs at checkpoints and not at each
        // commit.
        EXPECT_EQ(scalar(*connection, QStringLiteral("PRAGMA synchronous")).toLongLong(), 1);
        // Temporary files on disk: an index build's sort must not grow with the rows in memory.
        EXPECT_EQ(scalar(*connection, QStringLiteral("PRAGMA temp_store")).toLongLong(), 1);
        // A negative cache size is counted in KiB and not in pages, so -65536 is 64 MiB whatever
        // the page size is.
        EXPECT_EQ(scalar(*connection, QStringLiteral("PRAGMA cache_size")).toLongLong(), -65536);
        exec(*connection, QStringLiteral("create table t(a)"));
        exec(*connection, QStringLiteral("insert into t values (1), (2)"));
        // Shows that the inserts really went through a log, and gives the later check that the log
        // is gone something to prove.
        EXPECT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
        // A cursor still open when the connection closes does not keep the file in WAL.
        Statement reading(*connection);
        reading.SetSQL(QStringLiteral("select a from t"));
        reading.Open();
        ASSERT_TRUE(reading.Next());
        // SQLite refuses to leave WAL while a statement is still reading. Close() therefore has to
        // end the open cursor first and switch the mode after that.
        connection->Close();
        // The statement object outlives its connection here. It must raise an error instead of
        // using the closed handle.
        EXPECT_THROW(reading.Next(), DBError);
    }
    // SQLite deletes the log when the last connection closes properly, so a log left over would
    // mean that a handle stayed open.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    // Opened as a source, which does not ask for WAL, so the answer below is the mode recorded in
    // the file.
    auto source = open(file);
    EXPECT_EQ(scalar(*source, QStringLiteral("PRAGMA journal_mode")).toString(),
              QStringLiteral("delete"));
    // A source connection keeps SQLite's safe defaults.
    EXPECT_EQ(scalar(*source, QStringLiteral("PRAGMA synchronous")).toLongLong(), 2);
}

TEST_F(SqliteProviderTest, ForeignKeysFollowTheOption)
{
    auto plain = openTest();
    // The setting belongs to a connection and is not stored in the file. The second connection can
    // thus turn it on for the same file.
    EXPECT_EQ(scalar(*plain, QStringLiteral("PRAGMA foreign_keys")).toLongLong(), 0);
    plain->Close();
    auto enforcing = open(filePath("test.db"), false, {QStringLiteral("SQLite.ForeignKeys=True")});
    EXPECT_EQ(scalar(*enforcing, QStringLiteral("PRAGMA foreign_keys")).toLongLong(), 1);
    exec(*enforcing, QStringLiteral("create table p(id integer primary key)"));
    exec(*enforcing, QStringLiteral("create table c(p integer references p(id))"));
    // No row in p has id 7. The statement has no transaction around it, so the key is checked when
    // it ends and the error comes from the insert itself.
    EXPECT_EQ(errorOf(*enforcing, QStringLiteral("insert into c values (7)")).ErrorCode(),
              SQLITE_CONSTRAINT_FOREIGNKEY);
}

// ---------------------------------------------------------------- binding

struct BindCase {
    // Used as the name of the generated test, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    // The declared type matters for the result because its affinity may convert the value after
    // binding.
    const char* columnType;
    // Sets type and value together, through the same setters that callers use.
    std::function<void(TParam&)> set;
    const char* storedType;  // typeof()
    const char* storedQuote; // quote(): the value exactly as stored
};

const BindCase kBindCases[] = {
    {"Integer", "INTEGER", [](TParam& p) { p.SetAsInteger(-42); }, "integer", "-42"},
    {"LargeInt", "INTEGER", [](TParam& p) { p.SetAsLargeInt(std::numeric_limits<qint64>::min()); },
     "integer", "-9223372036854775808"},
    {"Float", "REAL", [](TParam& p) { p.SetAsFloat(0.1); }, "real", "0.1"},
    {"Decimal30", "TEXT", [](TParam& p) { p.SetAsFMTBCD("123456789012345678901234567890.5"); },
     "text", "'123456789012345678901234567890.5'"},
    {"Bcd", "TEXT", [](TParam& p) { p.SetAsBCD("-0012.50"); }, "text", "'-12.50'"},
    {"BooleanTrue", "BOOLEAN", [](TParam& p) { p.SetAsBoolean(true); }, "integer", "1"},
    {"BooleanFalse", "BOOLEAN", [](TParam& p) { p.SetAsBoolean(false); }, "integer", "0"},
    {"Date", "DATE", [](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); }, "text", "'2024-02-29'"},
    {"DateWithTime", "DATE",
     [](TParam& p) { p.SetAsDate(QDateTime(QDate(2024, 2, 29), QTime(8, 30), Qt::UTC)); }, "text",
     "'2024-02-29 08:30:00.000'"},
    {"Time", "TIME", [](TParam& p) { p.SetAsTime(QTime(23, 59, 58, 7)); }, "text",
     "'23:59:58.007'"},
    // MySQL TIME durations (distances from 1899-12-30 00:00) keep their sign and hours.
    {"TimeBelowZero", "TIME",
     [](TParam& p) { p.SetAsTime(QDateTime(QDate(1899, 12, 29), QTime(22, 30, 0, 5), Qt::UTC)); },
     "text", "'-01:29:59.995'"},
    {"TimeOfMostHours", "TIME",
     [](TParam& p) { p.SetAsTime(QDateTime(QDate(1900, 1, 3), QTime(22, 59, 59), Qt::UTC)); },
     "text", "'118:59:59.000'"},
    {"TimeOnDayZero", "TIME",
     [](TParam& p) { p.SetAsTime(QDateTime(QDate(1899, 12, 30), QTime(7, 0), Qt::UTC)); }, "text",
     "'07:00:00.000'"},
    {"UnsignedAboveInt64", "DECIMAL_TEXT(20,0)",
     [](TParam& p) { p.SetAsFMTBCD(QStringLiteral("18446744073709551615")); }, "text",
     "'18446744073709551615'"},
    {"DateTime", "DATETIME",
     [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3, 456), Qt::UTC)); },
     "text", "'1999-12-31 01:02:03.456'"},
    {"DateTimeLocalSpec", "DATETIME",
     [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime)); },
     "text", "'2024-03-31 02:30:00.000'"},
    {"BlobWithZeros", "BLOB", [](TParam& p) { p.SetAsBlob(QByteArray("\x00\x01\x00\xff", 4)); },
     "blob", "X'000100FF'"},
    {"EmptyBlob", "BLOB", [](TParam& p) { p.SetAsBlob(QByteArray()); }, "blob", "X''"},
    {"Bytes", "BLOB", [](TParam& p) { p.SetAsBytes(QByteArray("\x00", 1)); }, "blob", "X'00'"},
    {"EmptyText", "TEXT", [](TParam& p) { p.SetAsString(QString()); }, "text", "''"},
    {"FourByteUtf8", "TEXT", [](TParam& p) { p.SetAsWideString(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")); },
     "text", "'a\xF0\x9F\x98\x80" "b'"},
    {"Memo", "TEXT", [](TParam& p) { p.SetAsWideMemo(QStringLiteral("it's")); }, "text", "'it''s'"},
    {"Null", "TEXT", [](TParam& p) { p.SetDataType(TFieldType::ftInteger); }, "null", "NULL"},
};

// TestWithParam would bring in a second testing::Test base, so the parameter interface is added to
// the existing fixture on its own.
class SqliteBindTest : public SqliteProviderTest, public testing::WithParamInterface<BindCase> {};

TEST_P(SqliteBindTest, StoresTheValueInItsDocumentedForm)
{
    const BindCase& c = GetParam();
    auto connection = openTest(true);
    exec(*connection, QStringLiteral("create table t(v %1)").arg(QString::fromLatin1(c.columnType)));
    Statement insert(*connection);
    insert.SetSQL(QStringLiteral("insert into t(v) values (:v)"));
    // The parameter exists already, because SetSQL found :v in the text. The setter changes it in
    // place.
    c.set(insert.Params().ParamByName(QStringLiteral("v")));
    EXPECT_EQ(insert.Execute(), 1);

    Statement check(*connection);
    // typeof and quote run inside SQLite and describe the stored value itself. Reading v directly
    // would go through the provider's conversion, where a mistake in reading could hide the same
    // mistake in binding.
    check.SetSQL(QStringLiteral("select typeof(v), quote(v) from t"));
    check.Open();
    ASSERT_TRUE(check.Next());
    EXPECT_EQ(check.Value(0).toString(), QString::fromLatin1(c.storedType));
    // Decoded as UTF-8, unlike the storage class above, because the quoted value may contain the
    // emoji.
    EXPECT_EQ(check.Value(1).toString(), QString::fromUtf8(c.storedQuote));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqliteBindTest, testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteProviderTest, ParametersBindByNameAndServeEveryOccurrence)
{
    auto connection = openTest();
    Statement statement(*connection);
    // b occurs twice, once in capitals, and must take the same value both times. The last ':a'
    // stands inside a string literal and is text, so the result is 7, x, 7 and then ":a".
    statement.SetSQL(QStringLiteral("select :b || '-' || :a || '-' || :B || ':a'"));
    statement.Params().ParamByName(QStringLiteral("a")).SetAsString(QStringLiteral("x"));
    statement.Params().ParamByName(QStringLiteral("b")).SetAsInteger(7);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(0).toString(), QStringLiteral("7-x-7:a"));

    // A parameter list in another order binds by name.
    auto prepared = connection->Native().Prepare(QStringLiteral("select :first, :second"),
                                                 TParams(), pack::StatementOptions());
    // The list runs opposite to the order in the SQL. Binding by position would return 2 and 1
    // instead of 1 and 2.
    TParams reversed;
    reversed.Add(QStringLiteral("second")).SetAsInteger(2);
    reversed.Add(QStringLiteral("first")).SetAsInteger(1);
    auto query = prepared->Open(reversed);
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->Value(0).toLongLong(), 1);
    EXPECT_EQ(query->Value(1).toLongLong(), 2);

    TParams missing;
    missing.Add(QStringLiteral("first")).SetAsInteger(1);
    try {
        // SQLite reads an unbound parameter as NULL, so the gap would pass unnoticed and write
        // wrong data. The same prepared statement is used again, which shows that the check
        // belongs to each Open() and not to Prepare().
        prepared->Open(missing);
        FAIL() << "a missing parameter was bound as NULL";
    } catch (const DBError& e) {
        // The message has to name the parameter that is absent, not the one that was supplied.
        EXPECT_TRUE(e.message().contains(u"second")) << e.what();
    }
}

// sqlite3_bind_double turns NaN into NULL without an error. The provider therefore has to look at
// the value before it binds it.
TEST_F(SqliteProviderTest, NanIsRefusedInsteadOfStoredAsNull)
{
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(v REAL)"));
    Statement insert(*connection);
    insert.SetSQL(QStringLiteral("insert into t values (:v)"));
    insert.Params().ParamByName(QStringLiteral("v")).SetAsFloat(std::nan(""));
    try {
        insert.Execute();
        FAIL() << "NaN was stored";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_MISMATCH);
        // The quoted name tells the user which of possibly many parameters held the value.
        EXPECT_TRUE(e.message().contains(u"\"v\"")) << e.what();
    }
    // count(*) returns a row even for an empty table, so 0 here really means that nothing was
    // stored.
    EXPECT_EQ(scalar(*connection, QStringLiteral("select count(*) from t")).toLongLong(), 0);
}

// ---------------------------------------------------------------- reading

TEST_F(SqliteProviderTest, ThirtyDigitDecimalsStayExactBothWays)
{
    // The first two have 30 digits, about twice what a double can keep. The last has more decimals
    // than the declared scale of 10: SQLite does not enforce a scale, so the digits must come back
    // uncut.
    const QStringList values = {QStringLiteral("12345678901234567890.1234567890"),
                                QStringLiteral("-98765432109876543210.0000000001"),
                                QStringLiteral("0.0000000000000000000000000001")};
    auto connection = openTest(true);
    exec(*connection, QStringLiteral("create table t(n integer, d DECIMAL_TEXT(38,10), t TEXT)"));
    Statement insert(*connection);
    // :d serves two columns, so one bound value is stored under the decimal type and as plain
    // text. Both must keep the same digits.
    insert.SetSQL(QStringLiteral("insert into t values (:n, :d, :d)"));
    // The statement is prepared once and run three times. Each round overwrites both parameters,
    // so no value is carried over from the row before.
    for (qsizetype i = 0; i < values.size(); ++i) {
        insert.Params().ParamByName(QStringLiteral("n")).SetAsInteger(int(i));
        insert.Params().ParamByName(QStringLiteral("d")).SetAsFMTBCD(values.at(i));
        insert.Execute();
    }
    Statement read(*connection);
    read.SetSQL(QStringLiteral("select d, t, typeof(d) from t order by n"));
    read.Open();
    // Checked before the first Next(): type, precision and scale come from the declaration and not
    // from a row.
    EXPECT_EQ(read.Column(0).DataType, TFieldType::ftFMTBcd);
    EXPECT_EQ(read.Column(0).Precision, 38);
    EXPECT_EQ(read.Column(0).Scale, 10);
    for (const QString& value : values) {
        ASSERT_TRUE(read.Next());
        // A double would compare equal after some conversions, so the variant's type is checked
        // before its text.
        EXPECT_EQ(read.Value(0).typeId(), QMetaType::QString);
        EXPECT_EQ(read.Value(0).toString(), value);
        // The cursor's own text access must agree with Value(), since callers may use either.
        EXPECT_EQ(read.Query()->AsString(0), value);
        EXPECT_EQ(read.Value(1).toString(), value);
        EXPECT_EQ(read.Value(2).toString(), QStringLiteral("text"));
    }
    EXPECT_FALSE(read.Next());
}

TEST_F(SqliteProviderTest, NumericDecimalColumnsReadTheStoredNumberAsDecimalText)
{
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(d DECIMAL(12,2))"));
    // NUMERIC affinity converts what looks like a number. 12 is kept as an integer, 0.1 as a
    // double and '1e400' overflows on conversion, while 'abc' stays text. One column thus holds
    // three storage classes.
    exec(*connection, QStringLiteral("insert into t values (12), (0.1), ('1e400'), ('abc')"));
    Statement read(*connection);
    // Without the ordering SQLite would promise no sequence, and the checks below go row by row.
    read.SetSQL(QStringLiteral("select d from t order by rowid"));
    read.Open();
    ASSERT_EQ(read.Column(0).DataType, TFieldType::ftFMTBcd);
    ASSERT_TRUE(read.Next());
    // "12", not "12.00": the text is that of the stored number, and the declared scale adds no
    // zeros.
    EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("12")));
    ASSERT_TRUE(read.Next());
    // The double nearest to 0.1 must be written with the shortest digits that name it, not with
    // its long binary expansion.
    EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("0.1")));
    // SQLite stores 1e400 as infinity: no decimal text says that, so the double comes.
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).typeId(), QMetaType::Double);
    EXPECT_TRUE(std::isinf(read.Value(0).toDouble()));
    ASSERT_TRUE(read.Next());
    // Text that is no number is passed on as it is, so a damaged value reaches the caller instead
    // of turning into 0.
    EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("abc")));

    // Without exact decimals the column is a float column.
    Statement asFloat(*connection);
    // Set before the statement is opened, because it decides which field type the column gets.
    asFloat.Options().ExactDecimals = false;
    asFloat.SetSQL(QStringLiteral("select d from t order by rowid"));
    asFloat.Open();
    EXPECT_EQ(asFloat.Column(0).DataType, TFieldType::ftFloat);
    ASSERT_TRUE(asFloat.Next());
    EXPECT_EQ(asFloat.Value(0).typeId(), QMetaType::Double);
    EXPECT_EQ(asFloat.Value(0).toDouble(), 12.0);
}

// One stored literal and the value it must be read as.
struct DateReadCase {
    const char* name;
    const char* columnType;
    const char* stored; // SQL literal
    // Compared by type as well as by value: a date column may yield a QDateTime, a QString or a
    // number, depending on what is stored.
    QVariant expected;
};

// Text becomes a date or time when it can be converted without loss. ".5" is read as 500 ms and
// ".123000" as 123 ms, but ".123456" would lose three digits and stays text. So do a day that does
// not exist, another notation and a time with a zone. A date column with a time part gives a
// QDateTime instead of dropping the time. In a BOOLEAN column 1 and 'FALSE' are truth values,
// while 2 stays the number 2.
const DateReadCase kDateReads[] = {
    {"DateTime", "DATETIME", "'2024-02-29 13:14:15'",
     QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC)},
    {"DateTimeT", "DATETIME", "'2024-02-29T13:14:15.5'",
     QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 500), Qt::UTC)},
    {"DateTimeMinutes", "TIMESTAMP", "'2024-02-29 13:14'",
     QDateTime(QDate(2024, 2, 29), QTime(13, 14), Qt::UTC)},
    {"DateTimeDateOnly", "DATETIME", "'2024-02-29'",
     QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
    {"DateTimeMicrosZero", "DATETIME", "'2024-01-02 03:04:05.123000'",
     QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC)},
    // More than milliseconds: the exact text is kept.
    {"DateTimeMicros", "DATETIME", "'2024-01-02 03:04:05.123456'",
     QString("2024-01-02 03:04:05.123456")},
    {"DateTimeInvalidDay", "DATETIME", "'2024-02-30 00:00:00'", QString("2024-02-30 00:00:00")},
    {"DateTimeNotIso", "DATETIME", "'31/12/2024'", QString("31/12/2024")},
    {"DateTimeWithZone", "DATETIME", "'2024-01-02 03:04:05+02:00'",
     QString("2024-01-02 03:04:05+02:00")},
    // A number in a date column is not guessed at (Julian day? Unix time?).
    {"DateTimeNumber", "DATETIME", "1700000000", QVariant(qint64(1700000000))},
    {"Date", "DATE", "'1900-01-01'", QDate(1900, 1, 1)},
    {"DateWithTime", "DATE", "'1900-01-01 12:00:00.000'",
     QDateTime(QDate(1900, 1, 1), QTime(12, 0), Qt::UTC)},
    {"Time", "TIME", "'07:08:09.010'", QTime(7, 8, 9, 10)},
    {"TimeMinutes", "TIME", "'07:08'", QTime(7, 8)},
    {"TimeNotIso", "TIME", "'7 o''clock'", QString("7 o'clock")},
    {"BooleanOne", "BOOLEAN", "1", true},
    {"BooleanText", "BOOLEAN", "'FALSE'", false},
    {"BooleanOther", "BOOLEAN", "2", QVariant(qint64(2))},
};

class SqliteDateReadTest : public SqliteProviderTest,
                           public testing::WithParamInterface<DateReadCase> {};

// Builds a one-column table per case and reads the single value back through the ordinary
// statement classes.
TEST_P(SqliteDateReadTest, IsoTextReadsAsItsTypeAndAnythingElseAsStored)
{
    const DateReadCase& c = GetParam();
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(v %1)").arg(QString::fromLatin1(c.columnType)));
    // The value goes into the SQL text as a literal, so the binding code has no part in the
    // result. Data written by other programs arrives in the same way.
    exec(*connection, QStringLiteral("insert into t values (%1)").arg(QString::fromUtf8(c.stored)));
    Statement read(*connection);
    read.SetSQL(QStringLiteral("select v from t"));
    read.Open();
    ASSERT_TRUE(read.Next());
    const QVariant value = read.Value(0);
    // QVariant compares numbers of different types by value, so an int 2 equals a qint64 2. The
    // type therefore needs a check of its own.
    EXPECT_EQ(value.metaType(), c.expected.metaType()) << value.metaType().name();
    EXPECT_EQ(value, c.expected) << value.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, SqliteDateReadTest, testing::ValuesIn(kDateReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Closes the circle between the two tables above: what binding writes as text, reading has to
// recognise as the same value.
TEST_F(SqliteProviderTest, BoundDatesReadBackAsDates)
{
    auto connection = openTest(true);
    exec(*connection, QStringLiteral("create table t(d DATE, t TIME, dt DATETIME)"));
    Statement insert(*connection);
    insert.SetSQL(QStringLiteral("insert into t values (:d, :t, :dt)"));
    insert.Params().ParamByName(QStringLiteral("d")).SetAsDate(QDate(2023, 12, 31));
    // One millisecond after midnight, so a reader that drops the fraction or takes midnight for an
    // empty time would show.
    insert.Params().ParamByName(QStringLiteral("t")).SetAsTime(QTime(0, 0, 0, 1));
    // The last millisecond of a year: rounding upwards would change the day, the month and the
    // year.
    const QDateTime stamp(QDate(2023, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    insert.Params().ParamByName(QStringLiteral("dt")).SetAsDateTime(stamp);
    insert.Execute();

    Statement read(*connection);
    read.SetSQL(QStringLiteral("select d, t, dt from t"));
    read.Open();
    // The field types are there before the first row is fetched, since they follow from the
    // declarations.
    EXPECT_EQ(read.Column(0).DataType, TFieldType::ftDate);
    EXPECT_EQ(read.Column(1).DataType, TFieldType::ftTime);
    EXPECT_EQ(read.Column(2).DataType, TFieldType::ftDateTime);
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0), QVariant(QDate(2023, 12, 31)));
    EXPECT_EQ(read.Value(1), QVariant(QTime(0, 0, 0, 1)));
    EXPECT_EQ(read.Value(2), QVariant(stamp));
    EXPECT_EQ(read.Query()->AsString(2), QStringLiteral("2023-12-31 23:59:59.999"));
}

TEST_F(SqliteProviderTest, ColumnsDescribeTheirDeclaredTypes)
{
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                                     "body TEXT, price DECIMAL(12,2), ratio DOUBLE, "
                                     "photo BLOB, ok BOOLEAN, seen TIMESTAMP(3))"));
    // The row is needed for the checks on types too. The computed columns have no declaration and
    // take their type from the first value, so an empty table would give them nothing to go by.
    exec(*connection, QStringLiteral("insert into t values (1, 'a', 'b', 1.5, 0.5, x'00', 1, "
                                     "'2024-01-01 00:00:00.000')"));
    Statement read(*connection);
    // The first eight columns come straight from the table; the other five are expressions, one
    // for each storage class.
    read.SetSQL(QStringLiteral("select id, name, body, price, ratio, photo, ok, seen, "
                               "count(*) over () as n, 'x' || name as expr, 1.5 * 2 as f, "
                               "x'ff' as b, null as nada from t"));
    read.Open();
    // The native type is the declaration as written, parentheses included. It is empty for an
    // expression.
    struct Expected {
        const char* name;
        TFieldType type;
        int size, precision, scale;
        bool required;
        const char* native;
    };
    // id is not required although it is the primary key, because the flag follows an explicit NOT
    // NULL, which only name has. The 3 of TIMESTAMP(3) turns up as the scale. The computed columns
    // have no sizes, and nada, which is NULL, counts as long text.
    const Expected expected[] = {
        {"id", TFieldType::ftLargeint, 0, 0, 0, false, "INTEGER"},
        {"name", TFieldType::ftWideString, 40, 0, 0, true, "VARCHAR(40)"},
        {"body", TFieldType::ftWideMemo, 0, 0, 0, false, "TEXT"},
        {"price", TFieldType::ftFMTBcd, 0, 12, 2, false, "DECIMAL(12,2)"},
        {"ratio", TFieldType::ftFloat, 0, 0, 0, false, "DOUBLE"},
        {"photo", TFieldType::ftBlob, 0, 0, 0, false, "BLOB"},
        {"ok", TFieldType::ftBoolean, 0, 0, 0, false, "BOOLEAN"},
        {"seen", TFieldType::ftDateTime, 0, 0, 3, false, "TIMESTAMP(3)"},
        {"n", TFieldType::ftLargeint, 0, 0, 0, false, ""},
        {"expr", TFieldType::ftWideMemo, 0, 0, 0, false, ""},
        {"f", TFieldType::ftFloat, 0, 0, 0, false, ""},
        {"b", TFieldType::ftBlob, 0, 0, 0, false, ""},
        {"nada", TFieldType::ftWideMemo, 0, 0, 0, false, ""},
    };
    // Fatal, because the loop below uses the column number as an index into the expected array.
    ASSERT_EQ(read.ColumnCount(), int(std::size(expected)));
    for (int i = 0; i < read.ColumnCount(); ++i) {
        const auto& column = read.Column(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(column.Name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(FieldTypeName(column.DataType), FieldTypeName(expected[i].type));
        EXPECT_EQ(column.Size, expected[i].size);
        EXPECT_EQ(column.Precision, expected[i].precision);
        EXPECT_EQ(column.Scale, expected[i].scale);
        EXPECT_EQ(column.Required, expected[i].required);
        EXPECT_EQ(column.NativeType, QString::fromLatin1(expected[i].native));
    }
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).typeId(), QMetaType::LongLong);
    // 1.5 was stored as a number, so the text is "1.5" without a second decimal, although the
    // column is declared with two.
    EXPECT_EQ(read.Value(3), QVariant(QStringLiteral("1.5")));
    // The length is given because the single byte is zero and would otherwise end the literal.
    EXPECT_EQ(read.Value(5), QVariant(QByteArray("\0", 1)));
    EXPECT_EQ(read.Value(6), QVariant(true));
    EXPECT_EQ(read.Value(10), QVariant(3.0));
    EXPECT_TRUE(read.IsNull(12));
    // A blob that holds just a zero byte is a value. Testing its content instead of its storage
    // class would take it for NULL.
    EXPECT_FALSE(read.IsNull(5));
    EXPECT_EQ(read.DataSize(1), 2);  // one UTF-16 code unit
    EXPECT_EQ(read.DataSize(5), 1);
    // The table has one row, so this moves past the end.
    EXPECT_FALSE(read.Next());
    // Past the end there is no current row, and a column then reads as NULL instead of giving the
    // last value again.
    EXPECT_TRUE(read.IsNull(0));
}

TEST_F(SqliteProviderTest, TextOfUnexpectedStorageClassesIsDeliveredAsStored)
{
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(i INTEGER, r REAL, s VARCHAR(5), b BLOB)"));
    // SQLite lets a column hold any storage class. Affinity converts nothing here: 'abc' and 'xyz'
    // are not numbers, and a blob is never converted.
    exec(*connection, QStringLiteral("insert into t values ('abc', 'xyz', x'00ff', 'text')"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. In the INTEGER
    // column it must stay exact. TEXT affinity turns 12 into '12', and the BLOB column leaves 7 an
    // integer.
    exec(*connection, QStringLiteral("insert into t values (9007199254740993, 9007199254740993, 12, 7)"));
    Statement read(*connection);
    read.SetSQL(QStringLiteral("select i, r, s, b from t order by rowid"));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("abc")));
    EXPECT_EQ(read.Value(1), QVariant(QStringLiteral("xyz")));
    EXPECT_EQ(read.Value(2), QVariant(QByteArray("\x00\xff", 2)));
    // Text in a BLOB column is delivered as bytes, in keeping with the field type, while the
    // number 7 in the same column comes as a number.
    EXPECT_EQ(read.Value(3), QVariant(QByteArray("text")));
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0), QVariant(qint64(9007199254740993)));
    // REAL affinity turned the integer into the nearest double; it is read as stored.
    EXPECT_EQ(read.Value(1).typeId(), QMetaType::Double);
    EXPECT_EQ(read.Value(2), QVariant(QStringLiteral("12")));
    EXPECT_EQ(read.Value(3), QVariant(qint64(7)));
}

// Works with the native objects, one layer below Statement, because these are the ones that hold
// SQLite handles and may be destroyed later than their connection.
TEST_F(SqliteProviderTest, StatementOutlivingItsConnectionFailsCleanly)
{
    auto connection = openTest();
    exec(*connection, QStringLiteral("create table t(a)"));
    exec(*connection, QStringLiteral("insert into t values (1), (2)"));
    auto prepared = connection->Native().Prepare(QStringLiteral("select a from t"), TParams(),
                                                 pack::StatementOptions());
    auto query = prepared->Open(TParams());
    // The cursor now stands on a row with another to come, so the close happens in the middle of a
    // read.
    ASSERT_TRUE(query->Next());
    connection->Close();
    // Both the open cursor and the prepared statement behind it have to notice the close by
    // themselves; nobody resets them from outside.
    EXPECT_THROW(query->Next(), DBError);
    EXPECT_THROW(prepared->Execute(TParams()), DBError);
    // Destroyed here by hand, cursor before statement, after the handle beneath them has been
    // closed. Neither destructor may use that handle again.
    query.reset();
    prepared.reset();
}

TEST_F(SqliteProviderTest, SeveralStatementsInOneTextAllRun)
{
    auto connection = openTest();
    // The counts of all the statements are added up: 2 rows into a and 1 into b give 3, and the
    // tables created add nothing. The comment at the end is not a statement and must not raise an
    // error for empty SQL.
    EXPECT_EQ(exec(*connection, QStringLiteral("create table a(x); create table b(y); "
                                               "insert into a values (1), (2); "
                                               "insert into b values (3); -- done")),
              3);
    EXPECT_EQ(scalar(*connection, QStringLiteral("select count(*) from a")).toLongLong(), 2);
    // What stands before the last statement is run first, and the rows come from the query at the
    // end: 3 + 4 = 7.
    EXPECT_EQ(scalar(*connection, QStringLiteral("insert into b values (4); select sum(y) from b"))
                  .toLongLong(),
              7);
    // No row matches, and 0 must be reported as a count, not taken for an error.
    EXPECT_EQ(exec(*connection, QStringLiteral("update a set x = 0 where x > 10")), 0);
    EXPECT_EQ(exec(*connection, QStringLiteral("create table c(z)")), 0);
}

// ---------------------------------------------------------------- errors

TEST_F(SqliteProviderTest, ConstraintErrorsCarryExtendedCodes)
{
    auto connection = openTest(true);
    // One rule of each kind, so that each statement below can break a single one.
    exec(*connection, QStringLiteral("create table t(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, "
                                     "n INT CHECK (n < 10))"));
    exec(*connection, QStringLiteral("insert into t values (1, 'a', 1)"));
    struct ErrorCase {
        const char* sql;
        int code;
        // A piece of the message that names the column or the cause. The whole wording may change
        // between SQLite versions.
        const char* mentions;
    };
    // Each insert breaks one constraint and keeps the others: the second repeats 'a' under a new
    // id, the third repeats id 1 with a new code. An extended code is the primary one plus a
    // multiple of 256, so NOT NULL is 19 + 5 * 256 = 1299 and UNIQUE is 19 + 8 * 256 = 2067. The
    // last two have no extended code.
    const ErrorCase cases[] = {
        {"insert into t values (2, null, 1)", SQLITE_CONSTRAINT_NOTNULL, "t.code"},
        {"insert into t values (3, 'a', 1)", SQLITE_CONSTRAINT_UNIQUE, "t.code"},
        {"insert into t values (1, 'b', 1)", SQLITE_CONSTRAINT_PRIMARYKEY, "t.id"},
        {"insert into t values (4, 'c', 11)", SQLITE_CONSTRAINT_CHECK, "CHECK"},
        {"insert into missing values (1)", SQLITE_ERROR, "missing"},
        {"selec 1", SQLITE_ERROR, "syntax error"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const DBError error = errorOf(*connection, QString::fromLatin1(c.sql));
        EXPECT_EQ(error.ErrorCode(), c.code);
        EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.mentions))) << error.what();
        // A rejected statement leaves the connection usable, as the next round of the loop needs
        // it to be.
        EXPECT_FALSE(error.ConnectionLost());
    }
    // Pins the numbers themselves: the array test further down compares with 1299 as a plain
    // number.
    EXPECT_EQ(SQLITE_CONSTRAINT_NOTNULL, 1299);
    EXPECT_EQ(SQLITE_CONSTRAINT_UNIQUE, 2067);
}

// ---------------------------------------------------------------- array execute

TEST_F(SqliteProviderTest, ArrayExecuteReportsFailingRowsAndKeepsTheOthers)
{
    // Both ways have to give the same rows in the file. They differ in who opens and commits the
    // transaction.
    for (const bool callerTransaction : {true, false}) {
        SCOPED_TRACE(callerTransaction ? "caller's transaction" : "implicit transaction");
        const QString file = filePath(callerTransaction ? "caller.db" : "implicit.db");
        auto connection = open(file, true);
        exec(*connection, QStringLiteral("create table t(id INTEGER PRIMARY KEY, code TEXT NOT NULL)"));
        Statement insert(*connection);
        insert.SetSQL(QStringLiteral("insert into t values (:id, :code)"));

        // Copies of the statement's own parameters, so that each row has the right names and just
        // needs values.
        std::vector<TParams> rows(6, insert.Params());
        // Row 2 breaks NOT NULL and row 3 repeats the key of row 1, counted from 0. Good rows
        // follow them, which shows that the batch goes on after a failure.
        const struct {
            int id;
            const char* code;
        } values[] = {{1, "a"}, {2, "b"}, {3, nullptr}, {2, "dup"}, {5, "e"}, {6, "f"}};
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].ParamByName(QStringLiteral("id")).SetAsInteger(values[i].id);
            TParam& code = rows[i].ParamByName(QStringLiteral("code"));
            // A null pointer stands for NULL: the parameter then gets a type but no value.
            if (values[i].code)
                code.SetAsString(QString::fromLatin1(values[i].code));
            else
                code.SetDataType(TFieldType::ftString);
        }
        // The array call takes pointers and not copies, so rows must not grow or move once they
        // are collected.
        std::vector<const TParams*> pointers;
        for (const TParams& row : rows)
            pointers.push_back(&row);

        if (callerTransaction)
            connection->BeginTransaction();
        const pack::ArrayResult result = insert.ExecuteArray(pointers);
        // Counts the rows that were tried, the two failed ones included. Rows written are this
        // number less the failures: 6 - 2 = 4.
        EXPECT_EQ(result.ExecutedRows, 6);
        ASSERT_EQ(result.Failures.size(), 2u);
        // Row numbers start at 0 and refer to the array passed in, so the caller can find the data
        // that failed.
        EXPECT_EQ(result.Failures[0].Row, 2);
        EXPECT_EQ(result.Failures[0].Error.ErrorCode(), 1299);
        EXPECT_EQ(result.Failures[1].Row, 3);
        // 1555 is 19 + 6 * 256, the extended code for a repeated primary key.
        EXPECT_EQ(result.Failures[1].Error.ErrorCode(), 1555);
        // A transaction of the caller's stays open for the caller to finish; one that the call
        // opened itself is closed again.
        EXPECT_EQ(connection->InTransaction(), callerTransaction);
        if (callerTransaction)
            connection->Commit();
        EXPECT_FALSE(connection->InTransaction());
        // Closed before the check, so that the rows can only come from the file and not from an
        // uncommitted state.
        connection->Close();

        // What is in the file after the commit, read by a new connection.
        auto reader = open(file);
        EXPECT_EQ(scalar(*reader, QStringLiteral("select group_concat(id || code, ',') from "
                                                 "(select * from t order by id)"))
                      .toString(),
                  QStringLiteral("1a,2b,5e,6f"));
    }
}

TEST_F(SqliteProviderTest, TransactionSqliteRolledBackIsNeverReportedAsWritten)
{
    // A full disk (here: the page limit of the file) makes SQLite roll the whole
    // transaction back, the rows of earlier batches included.
    auto connection = openTest(true);
    exec(*connection, QStringLiteral("create table t(a TEXT)"));
    // The limit is set relative to the present size, since the page count of a fresh database
    // depends on its settings.
    const qint64 pages = scalar(*connection, QStringLiteral("PRAGMA page_count")).toLongLong();
    // Leaves room for two more pages. The limit belongs to this connection, which is also the one
    // that writes.
    exec(*connection, QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
    Statement insert(*connection);
    insert.SetSQL(QStringLiteral("insert into t values (:a)"));
    // 50 rows of 1000 characters need about 50,000 bytes, far more than two pages of SQLite's
    // usual 4096 bytes.
    std::vector<TParams> rows(50, insert.Params());
    for (TParams& row : rows)
        row.ParamByName(QStringLiteral("a")).SetAsString(QString(1000, u'x'));
    std::vector<const TParams*> pointers;
    for (const TParams& row : rows)
        pointers.push_back(&row);

    connection->BeginTransaction();
    // Two rows, about 2000 bytes, still fit. They have to succeed so that there is earlier work in
    // the transaction for the later failure to undo.
    const std::vector<const TParams*> firstBatch(pointers.begin(), pointers.begin() + 2);
    EXPECT_TRUE(insert.ExecuteArray(firstBatch).Failures.empty());
    try {
        // A list of failed rows would be wrong here: the rows not listed would count as written
        // though they are gone. So the call throws for the batch as a whole.
        insert.ExecuteArray(pointers);
        FAIL() << "rows of a rolled-back transaction were reported as written";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_FULL);
        // The handle still works, as the queries below show. The flag tells the caller that the
        // work of the open transaction is lost, just as after a broken link, and has to be done
        // again from its start.
        EXPECT_TRUE(e.ConnectionLost());
        EXPECT_TRUE(e.message().contains(u"rolled back")) << e.what();
    }
    // Follows SQLite's own state, not a flag set by BeginTransaction(), which would still say yes.
    EXPECT_FALSE(connection->InTransaction());
    try {
        // Commit() without a transaction is otherwise accepted. After a rollback by SQLite it has
        // to fail, because a caller that missed the first error would take the lost rows for
        // stored.
        connection->Commit();
        FAIL() << "a commit after SQLite rolled back succeeded";
    } catch (const DBError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_ABORT_ROLLBACK);
        EXPECT_TRUE(e.message().contains(filePath("test.db"))) << e.what();
    }
    // The two rows of the first batch, reported as written at the time, are gone too.
    EXPECT_EQ(scalar(*connection, QStringLiteral("select count(*) from t")).toLongLong(), 0);

    // Without a transaction of the caller's the batch's own one is gone as well.
    EXPECT_THROW(insert.ExecuteArray(pointers), DBError);
    // The batch must not leave its own transaction half open, or the next BEGIN on this connection
    // would fail.
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_EQ(scalar(*connection, QStringLiteral("select count(*) from t")).toLongLong(), 0);
}

TEST_F(SqliteProviderTest, TransactionsFollowSqlite)
{
    auto connection = openTest(true);
    exec(*connection, QStringLiteral("create table t(a)"));
    EXPECT_FALSE(connection->InTransaction());
    connection->BeginTransaction();
    EXPECT_TRUE(connection->InTransaction());
    exec(*connection, QStringLiteral("insert into t values (1)"));
    // Undoes the insert, which the count below confirms.
    connection->Rollback();
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_EQ(scalar(*connection, QStringLiteral("select count(*) from t")).toLongLong(), 0);
    connection->Rollback(); // nothing open: nothing to do
    // Also accepted with nothing open, so callers need not ask about the state before they finish.
    connection->Commit();

    // A destination's BEGIN takes the write lock at once: a second writer waits and
    // then fails with SQLITE_BUSY, before it writes a single row.
    connection->BeginTransaction();
    // A timeout of 0 makes the second writer fail at once, where it would otherwise wait for the
    // lock and slow the test down.
    auto other = open(filePath("test.db"), true, {QStringLiteral("SQLite.BusyTimeout=0")});
    try {
        other->BeginTransaction();
        FAIL() << "two destinations hold the write lock";
    } catch (const DBError& e) {
        // The low byte is the primary code. SQLite may report a more exact form of busy in the
        // higher bits, and each of them is accepted.
        EXPECT_EQ(e.ErrorCode() & 0xff, SQLITE_BUSY);
    }
    // The commit frees the lock, so the same connection that has just failed can now begin. The
    // failure left nothing behind in it.
    connection->Commit();
    other->BeginTransaction();
    other->Commit();
}

TEST_F(SqliteProviderTest, ConnectionsWorkOnSeveralThreadsAtOnce)
{
    // Each thread has its own connection; the library itself is shared.
    constexpr int kThreads = 4;
    // Enough rows for the threads to overlap in time instead of finishing one after another.
    constexpr int kRows = 2000;
    std::vector<std::thread> threads;
    // -1 marks a thread that never got as far as counting. Both vectors have their full size
    // before the first thread starts, and each thread writes to its own element, so no lock is
    // needed.
    std::vector<qint64> counts(kThreads, -1);
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the threads run. The rest is
        // shared by reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            // An exception that leaves a thread function ends the whole program, so its text is
            // stored and checked on the main thread.
            try {
                Connection connection;
                connection.Settings().ProviderName = QStringLiteral("SQLite");
                // A file per thread: the threads share the library but never wait for one
                // another's write lock.
                connection.Settings().Database = m_dir.filePath(QStringLiteral("thread%1.db").arg(t));
                connection.Settings().AsDestination = true;
                connection.Open();
                exec(connection, QStringLiteral("create table t(id INTEGER PRIMARY KEY, v TEXT)"));
                Statement insert(connection);
                insert.SetSQL(QStringLiteral("insert into t values (:id, :v)"));
                // One transaction around all the inserts; otherwise each of the 2000 would be
                // committed by itself.
                connection.BeginTransaction();
                for (int i = 1; i <= kRows; ++i) {
                    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(i);
                    insert.Params().ParamByName(QStringLiteral("v")).SetAsString(QString::number(i));
                    insert.Execute();
                }
                connection.Commit();
                counts[size_t(t)] = scalar(connection, QStringLiteral("select count(*) from t")).toLongLong();
            } catch (const std::exception& e) {
                failures[size_t(t)] = e.what();
            }
        });
    }
    // The results may be read only after all threads have ended, because nothing else orders their
    // writes before the checks.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[size_t(t)], std::string());
        EXPECT_EQ(counts[size_t(t)], kRows);
    }
}

// ---------------------------------------------------------------- streaming

// AddressSanitizer keeps freed memory in quarantine: resident memory grows then.
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
#define KELVANE_MEASURE_RESIDENT 1
// Resident size of this process in bytes, or -1 when it cannot be read. The second field of statm
// counts resident pages, taken here as 4096 bytes each, so 1000 pages give 4,096,000.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}
#endif

TEST_F(SqliteProviderTest, MillionRowReadStreamsWithFlatMemory)
{
    // The read must not collect the result first. Memory is measured after a short run-in and
    // again at the end, with 990,000 rows in between.
    constexpr qint64 kRows = 1000000;
    auto writer = openTest(true);
    exec(*writer, QStringLiteral("create table big(id INTEGER PRIMARY KEY, txt TEXT)"));
    // SQLite generates the rows itself, which is far quicker than binding a million and keeps the
    // test program's own memory out of the measurement.
    exec(*writer, QStringLiteral("insert into big(id, txt) with recursive c(x) as "
                                 "(select 1 union all select x + 1 from c where x < %1) "
                                 "select x, 'row number ' || x || ' with some text to carry' "
                                 "from c")
                      .arg(kRows));
    // Closing the writer returns its cache of up to 64 MiB before the measurement and takes the
    // file out of WAL mode.
    writer->Close();

    auto reader = openTest();
    Statement read(*reader);
    read.SetSQL(QStringLiteral("select id, txt from big order by id"));
    read.Open();
    qint64 count = 0;
    qint64 sum = 0;
    qint64 textBytes = 0;
    qint64 residentAtStart = 0;
    sqlite3_int64 sqliteAtStart = 0;
    // Both columns are fetched for each row, so the memory for converting values is part of what
    // is measured.
    while (read.Next()) {
        ++count;
        sum += read.Value(0).toLongLong();
        textBytes += read.Value(1).toString().size();
        // The first 10,000 rows fill SQLite's page cache and let the allocator settle. Growth
        // after this point would come from rows being kept.
        if (count == 10000) {
#ifdef KELVANE_MEASURE_RESIDENT
            residentAtStart = ResidentBytes();
#endif
            sqliteAtStart = sqlite3_memory_used();
            // Sets the peak back to the present use, so that the value read at the end covers the
            // rest of the loop and leaves out the writer's peak.
            sqlite3_memory_highwater(1);
        }
    }
    EXPECT_EQ(count, kRows);
    // The ids run from 1 to 1,000,000 and add up to 500,000,500,000. Together with the count this
    // shows rows lost or delivered twice, and it needs 64 bits.
    EXPECT_EQ(sum, kRows * (kRows + 1) / 2);
    // The shortest text, for row 1, has 36 characters, so 30 per row is a lower bound that needs
    // no exact sum.
    EXPECT_GT(textBytes, kRows * 30);
    // SQLite's own memory does not grow with the rows read (its page cache is bounded),
    // and neither does the process: a buffered result would take well over 100 MB.
    EXPECT_LT(sqlite3_memory_highwater(0) - sqliteAtStart, 4 * 1024 * 1024);
#ifdef KELVANE_MEASURE_RESIDENT
    // Skipped when no starting value could be read, because a difference from -1 would mean
    // nothing.
    if (residentAtStart > 0) {
        EXPECT_LT(ResidentBytes() - residentAtStart, 32 * 1024 * 1024);
    }
#endif
    // Where the measurement is compiled out, nothing else reads the variable and the compiler
    // would warn.
    Q_UNUSED(residentAtStart);
}

// ---------------------------------------------------------------- catalogue

struct CatalogueRow {
    QStringList values;
};

// The rows of a catalogue reader, as text, restricted to `columns` (NULL as "<null>").
std::vector<QStringList> CatalogueText(Connection& connection, const QString& kind,
                                       const pack::Restrictions& restrictions,
                                       const QStringList& columns)
{
    // Restrictions narrow the rows and columns picks the fields. Names are turned into indexes
    // once, before the rows are read.
    auto rows = connection.Catalogue(kind, restrictions);
    std::vector<int> indexes;
    for (const QString& column : columns) {
        indexes.push_back(rows->ColumnIndex(column));
        // A reader without the column gives a negative index. The check is not fatal because
        // googletest's fatal ones need a function that returns void.
        EXPECT_GE(indexes.back(), 0) << column.toStdString();
    }
    std::vector<QStringList> text;
    while (rows->Next()) {
        QStringList row;
        // The fields follow the order the test asked for, whatever order the reader uses. NULL
        // gets a text of its own so that it differs from an empty string.
        for (const int index : indexes)
            row << (rows->IsNull(index) ? QStringLiteral("<null>") : rows->Value(index).toString());
        text.push_back(row);
    }
    return text;
}

TEST_F(SqliteProviderTest, CatalogueDescribesColumnsIndexesAndKeys)
{
    auto connection = openTest();
    // The primary key spans two columns and is not a rowid key, so SQLite makes a real index for
    // it. The second table is there to show that the restriction keeps it out.
    exec(*connection, QStringLiteral(
                          "create table Orders(region VARCHAR(8) NOT NULL, num INT NOT NULL, "
                          "amount DECIMAL(12,2) DEFAULT 0, placed DATETIME, note TEXT, "
                          "PRIMARY KEY (region, num));"
                          "create index ix_orders_amount on Orders(amount DESC, placed);"
                          "create unique index ux_orders_note on Orders(note);"
                          "create table Other(x)"));
    pack::Restrictions restrictions;
    // Quoted and in lower case, while the table was created as Orders. The quotes are taken off
    // and case is ignored, but the result shows the name as created.
    restrictions.insert(QStringLiteral("TABLE_NAME"), QStringLiteral("\"orders\""));
    // No such schema exists and the rows still come, so this restriction has no effect for this
    // provider.
    restrictions.insert(QStringLiteral("TABLE_SCHEMA"), QStringLiteral("ignored"));

    const std::vector<QStringList> columns = CatalogueText(
        *connection, QStringLiteral("COLUMNS"), restrictions,
        {"TABLE_NAME", "COLUMN_NAME", "POSITION", "DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION",
         "DATA_SCALE", "NULLABLE", "DEFAULT_VALUE"});
    // Positions start at 1. NULLABLE is 0 for the two NOT NULL columns. Length belongs to text,
    // precision and scale to decimals, and where one does not apply it is NULL and not 0. The
    // default is the text from the declaration, "0".
    const std::vector<QStringList> expectedColumns = {
        {"Orders", "region", "1", "VARCHAR", "8", "<null>", "<null>", "0", "<null>"},
        {"Orders", "num", "2", "INT", "<null>", "<null>", "<null>", "0", "<null>"},
        {"Orders", "amount", "3", "DECIMAL", "<null>", "12", "2", "1", "0"},
        {"Orders", "placed", "4", "DATETIME", "<null>", "<null>", "<null>", "1", "<null>"},
        {"Orders", "note", "5", "TEXT", "<null>", "<null>", "<null>", "1", "<null>"},
    };
    EXPECT_EQ(columns, expectedColumns);

    const std::vector<QStringList> indexes = CatalogueText(
        *connection, QStringLiteral("Indexes"), restrictions,
        {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "PRIMARY"});
    // SQLite names the key's index by itself, with a name beginning sqlite_autoindex. The reader
    // reports PRIMARY instead and puts it first.
    const std::vector<QStringList> expectedIndexes = {
        {"Orders", "PRIMARY", "1", "1"},
        {"Orders", "ix_orders_amount", "0", "0"},
        {"Orders", "ux_orders_note", "1", "0"},
    };
    EXPECT_EQ(indexes, expectedIndexes);

    const std::vector<QStringList> indexColumns = CatalogueText(
        *connection, QStringLiteral("IndexColumns"), restrictions,
        {"INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"});
    // One row for each column of an index, counted from 1 again in each index. DESC is taken from
    // the index definition, and a column without a direction is ASC.
    const std::vector<QStringList> expectedIndexColumns = {
        {"PRIMARY", "region", "1", "ASC"},
        {"PRIMARY", "num", "2", "ASC"},
        {"ix_orders_amount", "amount", "1", "DESC"},
        {"ix_orders_amount", "placed", "2", "ASC"},
        {"ux_orders_note", "note", "1", "ASC"},
    };
    EXPECT_EQ(indexColumns, expectedIndexColumns);

    pack::Restrictions missing;
    // A table that does not exist is an empty answer and not an error, so callers can use it to
    // test for existence.
    missing.insert(QStringLiteral("TABLE_NAME"), QStringLiteral("nowhere"));
    EXPECT_TRUE(CatalogueText(*connection, QStringLiteral("COLUMNS"), missing, {"COLUMN_NAME"}).empty());
    // A kind the provider does not know raises an error, because an empty result would read as
    // "there are none".
    EXPECT_THROW(connection->Catalogue(QStringLiteral("Triggers"), restrictions), DBError);
}

TEST_F(SqliteProviderTest, RowidPrimaryKeyIsReportedThoughItHasNoIndex)
{
    auto connection = openTest();
    // An INTEGER PRIMARY KEY is the rowid itself, so SQLite lists no index for it. The provider
    // has to add the entry from the column information, or the table would seem to have no key.
    exec(*connection, QStringLiteral("create table t(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                                     "create index t_v on t(v DESC)"));
    pack::Restrictions restrictions;
    // Both the restriction's name and the table's name are in the other case here, and both must
    // still match.
    restrictions.insert(QStringLiteral("table_name"), QStringLiteral("T"));
    // The added entry looks like that of a key with a real index: unique, primary and first in the
    // list.
    const std::vector<QStringList> expectedIndexes = {{"PRIMARY", "1", "1"}, {"t_v", "0", "0"}};
    EXPECT_EQ(CatalogueText(*connection, QStringLiteral("Indexes"), restrictions,
                            {"INDEX_NAME", "UNIQUE", "PRIMARY"}),
              expectedIndexes);
    const std::vector<QStringList> expectedColumns = {{"PRIMARY", "id", "1", "ASC"},
                                                      {"t_v", "v", "1", "DESC"}};
    EXPECT_EQ(CatalogueText(*connection, QStringLiteral("IndexColumns"), restrictions,
                            {"INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"}),
              expectedColumns);
}

TEST_F(SqliteProviderTest, TableAndDatabaseNamesLeaveOutSqlitesOwn)
{
    auto connection = openTest();
    // AUTOINCREMENT makes SQLite create the table sqlite_sequence, and the fts5 table brings
    // several helper tables whose names begin with docs_. Neither kind belongs in a list of user
    // tables.
    exec(*connection, QStringLiteral("create table zeta(id INTEGER PRIMARY KEY AUTOINCREMENT);"
                                     "insert into zeta default values;"
                                     "create table alpha(a);"
                                     "create view beta as select a from alpha;"
                                     "create virtual table docs using fts5(body)"));
    // Sorted by name and not by creation, with the view left out. The virtual table counts as a
    // table.
    EXPECT_EQ(connection->TableNames(),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("docs"), QStringLiteral("zeta")}));
    EXPECT_EQ(connection->DatabaseNames(), QStringList{QStringLiteral("main")});
    // The path goes into the statement as a quoted literal, so it must not contain a single quote.
    exec(*connection, QStringLiteral("attach database '%1' as aux").arg(filePath("aux.db")));
    // In order of attachment, main first; sorting by name would put aux before it.
    EXPECT_EQ(connection->DatabaseNames(), (QStringList{QStringLiteral("main"), QStringLiteral("aux")}));
}

} // namespace
} // namespace kelvane
