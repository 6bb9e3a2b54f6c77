// End-to-end tests of the migration engine: migrations into PostgreSQL, MySQL and SQLite
// compared value by value, structure-only runs, export and import with the dump layout,
// the passwords of a dump's configuration, the error store of a run, the deletion of
// source rows, the time suffix, re-execution of a stored row, the headless program's
// exit codes and a destination lost in the middle of a run.
//
// The source is the MariaDB of KELVANE_TEST_MYSQL; PostgreSQL destinations use
// KELVANE_TEST_PG (each test skips with the reason when its server is not given).
// Every test works on tables of its own unique names and drops them.
#include "copyconvert/CopyConvert_Export.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "copyconvert/EngineStartUp.h"
#include "copyconvert/HeadlessRun.h"
#include "copyconvert/TerminalShowProcess.h"

#include "data/DataAccess_Unit.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "database/pack/Pack.h"
#include "foundation/AES.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kelvane;

namespace {

// The kinds are held as plain int because the connection class, DBKindName and the test parameter
// are all called with numbers; the cast from the enumeration is written once here.
constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);

// GoogleTest streams failure texts into a std::ostream, which QString has no operator for.
// Converting both sides of a comparison also makes a failed EXPECT_EQ print readable UTF-8.
std::string S(const QString& text)
{
    return text.toStdString();
}

QString UniqueSuffix()
{
    // A number below 2^30 has at most six digits in base 36, since 36^6 is about 2.18 billion. The
    // letters come out in lower case, which matters because the destination tables are looked up
    // by the upper-cased name.
    return QString::number(QRandomGenerator::global()->bounded(1u << 30), 36);
}

// A server URL of the test environment split into a URL without password (as the
// program's one-line switches take it) and the password.
struct ServerUrl {
    QString url;      // without password
    QString password;
    // The URL path without its leading slash.
    QString database;
    // Stays false when the environment variable is unset or holds no URL; haveMysql and havePg
    // return it, and the tests skip on it.
    bool valid = false;
};

ServerUrl SplitServerUrl(const QString& full)
{
    ServerUrl result;
    QUrl url(full);
    // A text without a scheme can still be a valid relative URL for QUrl, so the scheme has to be
    // asked for separately.
    if (!url.isValid() || url.scheme().isEmpty())
        return result;
    // The password must be taken before it is cleared from the URL below. Full decoding turns an
    // escaped character such as %40 back into @, which is what the server expects.
    result.password = url.password(QUrl::FullyDecoded);
    result.database = url.path().mid(1);
    // ParseConnectionUrl refuses a URL that carries a password, and the same text is passed to the
    // program on its command line.
    url.setPassword(QString());
    result.url = url.toString();
    result.valid = true;
    return result;
}

// Works on its own copy, so the caller's server stays as it is. User, password and the valid flag
// are carried over, which means the same account must be allowed to use the other database.
ServerUrl WithDatabase(ServerUrl server, const QString& database)
{
    QUrl url(server.url);
    // With a host present a URL path has to begin with a slash; without it QUrl would make the URL
    // invalid.
    url.setPath(u'/' + database);
    server.url = url.toString();
    server.database = database;
    return server;
}

// Settings lines for a server of the environment (the password set apart from the URL).
LineList SettingsOf(const ServerUrl& server)
{
    TConnectionUrl parsed = ParseConnectionUrl(server.url);
    // The password is added only after parsing, because the parser throws on a URL that contains
    // one.
    parsed.Settings.setValue(SettingsKey::Password, server.password);
    return parsed.Settings;
}

// The path follows the scheme directly: /tmp/x.db becomes sqlite:/tmp/x.db, and its Database
// setting is then /tmp/x.db. An empty path is refused by the parser with an exception.
LineList SqliteSettings(const QString& path)
{
    return ParseConnectionUrl(QStringLiteral("sqlite:") + path).Settings;
}

// Returns only a connection that is open. A failed Connect becomes an exception with the driver's
// message, which GoogleTest reports as a failure of the running test and TearDown swallows when it
// comes from a cleanup.
std::unique_ptr<TUniDAC_Connection> OpenConnection(int kind, const LineList& settings)
{
    auto connection = std::make_unique<TUniDAC_Connection>(kind);
    connection->ApplySettings(settings);
    QString message;
    if (!connection->Connect(message, false))
        throw EKelvaneError(QStringLiteral("cannot connect: %1").arg(message));
    return connection;
}

// Quoting keeps the case of a name: PostgreSQL folds an unquoted TYPES_X to types_x and would not
// find the upper-case destination table. The name is put in unchanged, so it must not contain the
// quote character itself.
QString Quoted(int kind, const QString& name)
{
    if (kind == kMySQL)
        return u'`' + name + u'`';
    return u'"' + name + u'"';
}

// A display that keeps every message line, for assertions on what a run reported.
class RecordingDisplay : public IShowProcess {
public:
    ~RecordingDisplay() override = default;
    // Counted rather than stored, so that a test can check that a run opens and closes its
    // progress exactly once.
    void BeginProgress(int, int) override { ++begun; }
    // The text of a progress step joins the same list as messages, so has() finds it as well; a
    // step without text only moves the position.
    void Progress(int position, const QString& text) override
    {
        lastPosition = position;
        add(text);
    }
    // Captions are dropped, so an assertion with has() can't rely on a text that a run shows only
    // as a caption.
    void Caption(const QString&) override {}
    // Only the latest status is kept; it is not among the lines that has() searches.
    void Status(const QString& text) override { status = text; }
    void Message(const QString& text) override { add(text); }
    void Line(const QString& text) override { add(text); }
    void EndProgress() override { ++ended; }

    // A case-sensitive search for a part of one line. The part must lie within a single entry, as
    // entries are not joined.
    bool has(const QString& part) const
    {
        for (const QString& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }

    // Messages, lines and progress texts in the order they arrived. The list grows over several
    // runs on the same display, so a test that repeats runs has to clear it to see only the last
    // one.
    QStringList lines;
    QString status;
    // Minus one tells a run that never reported progress from one that stopped at position 0.
    int lastPosition = -1;
    int begun = 0;
    int ended = 0;

private:
    void add(const QString& text)
    {
        if (!text.isEmpty())
            lines << text;
    }
};

// The run context of a test: a configuration file object and the file names.
class TestContext final : public TAbsUIContext {
public:
    // No window stands behind this context: the panel and the images are null and the notices go
    // nowhere, so the runs have to manage without them.
    ILeftPanel* LeftPanel() const override { return nullptr; }
    void SetLeftPanel(ILeftPanel*) override {}
    void GoNext(int) override {}
    void GoBack(int) override {}
    void ShowText(const QString&) override {}
    void ShowNotice(const QString&) override {}
    void ShowWait(const QString&) override {}
    void HideWait() override {}
    void UpdateButtons() override {}
    void DisableButtons() override {}
    void RestoreButtons() override {}
    QObject* HelpImage() const override { return nullptr; }
    QObject* DecorationImage() const override { return nullptr; }
    // Counts instead of ending the process, so a test can check whether a run asked for the
    // program to close.
    void CloseProgram() override { ++closeCalls; }
    void Finish() override {}
    void Cancel() override {}
    int closeCalls = 0;
};

// One value read back for comparison, in a form both sides agree on.
QString Normalised(const QVariant& value, const QString& category)
{
    // Null is settled before any conversion, because a null number would otherwise read as 0 and a
    // null text as an empty one, and a lost null would pass the comparison.
    if (value.isNull())
        return QStringLiteral("<NULL>");
    // Going through the text makes integer, string and floating variants comparable. The 64-bit
    // conversion covers the bigint limits of the test rows; text that is no number would give 0.
    if (category == QLatin1String("int"))
        return QString::number(value.toString().trimmed().toLongLong());
    if (category == QLatin1String("decimal")) {
        QString text = value.toString().trimmed();
        // Zeros are cut only behind a decimal point, as servers differ in how many they print:
        // 1.5000000000 becomes 1.5 and 0.00 becomes 0, while 100 stays 100.
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        // A negative zero such as -0.00 has lost its decimals by now and must equal a plain 0.
        if (text == QLatin1String("-0"))
            text = QStringLiteral("0");
        return text;
    }
    // A single-precision value is reliable to about six digits; beyond that, the widening to
    // double may differ between drivers.
    if (category == QLatin1String("float"))
        return QString::number(value.toDouble(), 'g', 6);
    // Fifteen digits survive any conversion between decimal text and double, so 3.141592653589793
    // is compared as 3.14159265358979 on both sides.
    if (category == QLatin1String("double"))
        return QString::number(value.toDouble(), 'g', 15);
    // Drivers hand a date over as a date, as a date with time or as text. The three branches end
    // in the same ten characters, yyyy-MM-dd.
    if (category == QLatin1String("date")) {
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(Qt::ISODate);
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().date().toString(Qt::ISODate);
        return value.toString().left(10);
    }
    if (category == QLatin1String("datetime")) {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Text may use the ISO separator and carry fractions: 2024-02-29T23:59:59.000 becomes
        // 2024-02-29 23:59:59. Fractions of a second are therefore not compared.
        return value.toString().replace(u'T', u' ').left(19);
    }
    if (category == QLatin1String("time")) {
        if (value.typeId() == QMetaType::QTime)
            return value.toTime().toString(QStringLiteral("hh:mm:ss"));
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().time().toString(QStringLiteral("hh:mm:ss"));
        // A destination may return a time with a date in front. From 2024-02-29T13:14:15.000 the
        // part after the blank is taken and cut to 13:14:15; a bare time has no blank and is only
        // cut.
        QString text = value.toString().replace(u'T', u' ');
        const qsizetype blank = text.indexOf(u' ');
        if (blank >= 0)
            text = text.mid(blank + 1);
        return text.left(8);
    }
    if (category == QLatin1String("bool")) {
        const QString text = value.toString().trimmed().toLower();
        // Anything but 0, f, false and empty text counts as true, so t, TRUE, 1 and -1 all give 1.
        return (text == QLatin1String("true") || text == QLatin1String("t") ||
                (text != QLatin1String("0") && text != QLatin1String("false") &&
                 text != QLatin1String("f") && !text.isEmpty()))
                   ? QStringLiteral("1")
                   : QStringLiteral("0");
    }
    // Hexadecimal text keeps every byte, zero bytes included, and makes a difference visible in
    // the failure message.
    if (category == QLatin1String("blob"))
        return QString::fromLatin1(value.toByteArray().toHex());
    return value.toString();
}

// The rows of a query, each column normalised by its category.
std::vector<QStringList> ReadRows(TUniDAC_Connection& connection, const QString& sql,
                                  const QStringList& categories)
{
    // The number of categories decides how many columns are read, and each is matched by position,
    // so the query must select at least that many in the same order. The rows come as the query
    // delivers them; callers that compare two sides order both by the key.
    std::vector<QStringList> rows;
    std::unique_ptr<pack::Statement> statement = connection.OpenQuery(sql);
    while (statement->Next()) {
        QStringList row;
        for (int c = 0; c < categories.size(); ++c)
            row << Normalised(statement->IsNull(c) ? QVariant() : statement->Value(c), categories.at(c));
        rows.push_back(row);
    }
    return rows;
}

// The table name goes into the statement as it stands, so callers pass it already quoted for the
// kind of the connection.
qint64 CountRows(TUniDAC_Connection& connection, const QString& table)
{
    return connection.QueryValue(QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
}

// ---------------------------------------------------------------- the fixture

class EngineTest : public testing::Test {
protected:
    // Options, run parameters, registry, display and texts are global to the process, so each test
    // starts by resetting them. The texts are registered before the language is chosen, and the
    // registrations are made on a freshly emptied manager.
    void SetUp() override
    {
        // The fixture owns the text module and hands the manager a reference to it. TearDown
        // resets the manager while the module still exists.
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        SetCommonErrorTextHook(&CommonErrorText);
        SetErrorTypeTextHook(&ErrorTypeText);
        InitPayloadKey();
        GlobalOptions().clear();
        // Tests set Run and Operation here. Left over from an earlier test, Run would make an
        // error-free migration ask for the program to be closed.
        GlobalRunParam() = TRunParam();
        ClearStopRequest();
        DBOption() = TDBOption();
        // The old registry goes before the engine registers itself again; newConvert depends on
        // what is registered here.
        FreeConvertManager();
        InstallEngineRegistrations();
        CreateAppLog();
        SetCurrentShowProcess(&m_display);
        // A handler that does nothing, so that runs with expected errors simply end; a test
        // interested in the call installs its own.
        SetRunErrorsHandler([](TErrInfoList&, TCopyConvert&, int) {});
        // A failed assertion in SetUp keeps the test body from running, which needs this folder
        // for its SQLite files, dumps and configurations.
        ASSERT_TRUE(m_dir.isValid());
        m_suffix = UniqueSuffix();
    }

    // The cleanups come first because they use the connections and the server settings of the
    // fixture; the global pointers and hooks are cleared before the members they refer to are
    // destroyed.
    void TearDown() override
    {
        // Cleanups run in the order they were registered, each in its own try block, so one that
        // fails, for instance because its server is gone, does not keep the others from dropping
        // their tables.
        for (const auto& cleanup : m_cleanups)
            try {
                cleanup();
            } catch (const std::exception&) {
            }
        // The convert is destroyed before the manager that created it is freed and while the
        // display is still in place.
        m_convert.reset();
        SetRunErrorsHandler(nullptr);
        SetCurrentShowProcess(nullptr);
        GlobalOptions().clear();
        FreeConvertManager();
        SetErrorTypeTextHook(nullptr);
        SetCommonErrorTextHook(nullptr);
        StringResourceManager().Reset();
    }

    // ---- servers

    bool haveMysql()
    {
        // Also fills m_mysql, which source(), newConvert and the MySQL destination rely on, so it
        // has to be called before any of them.
        m_mysql = SplitServerUrl(qEnvironmentVariable("KELVANE_TEST_MYSQL"));
        return m_mysql.valid;
    }
    // Fills m_pg; a PostgreSQL destination has no usable settings until this has returned true.
    bool havePg()
    {
        m_pg = SplitServerUrl(qEnvironmentVariable("KELVANE_TEST_PG"));
        return m_pg.valid;
    }

    // Opened on first use and then shared by the whole test, including its cleanups in TearDown.
    // It needs m_mysql, so REQUIRE_MYSQL has to come first in a test.
    TUniDAC_Connection& source()
    {
        if (!m_source) {
            m_source = OpenConnection(kMySQL, SettingsOf(m_mysql));
            // Large tables are filled by recursive queries with up to 200000 steps, and MariaDB
            // ends a recursion at this limit. It is set for the session only, so other users of
            // the server are not affected.
            m_source->ExecSQL(QStringLiteral("set session max_recursive_iterations = 10000000"));
        }
        return *m_source;
    }

    // A source table of this test, dropped at the end.
    QString sourceTable(const QString& base, const QString& definition)
    {
        return sourceTableNamed(base + u'_' + m_suffix, definition);
    }
    // Takes the full name, for tests in which the name itself matters. The caller must then keep
    // it unique, since a table of that name is dropped without asking, here and again in TearDown.
    QString sourceTableNamed(const QString& name, const QString& definition)
    {
        source().ExecSQL(QStringLiteral("drop table if exists `%1`").arg(name));
        // The character set utf8mb4 is needed for characters of four bytes, such as the emoji in
        // the test rows.
        source().ExecSQL(QStringLiteral("create table `%1` (%2) engine=InnoDB default charset=utf8mb4")
                             .arg(name, definition));
        // The name is captured by value because the caller's string is gone when TearDown runs;
        // the fixture itself still exists then.
        m_cleanups.push_back([this, name] {
            source().ExecSQL(QStringLiteral("drop table if exists `%1`").arg(name));
        });
        return name;
    }

    // A destination of the kind: its settings and an admin connection to check it.
    LineList destSettings(int kind)
    {
        // The file lies in the temporary folder and disappears with it, so no cleanup is
        // registered. Repeated calls in one test give the same path.
        if (kind == kSQLite)
            return SqliteSettings(m_dir.filePath(QStringLiteral("dest-%1.sqlite").arg(m_suffix)));
        // The database is the shared one of the environment, so the tables created in it have to
        // be dropped one by one with dropDestAtEnd.
        if (kind == kPostgreSQL)
            return SettingsOf(m_pg);
        // A database of its own on the source server.
        const QString database = QStringLiteral("kelvane_dest_%1").arg(m_suffix);
        // Source and destination tables differ only in case, such as types_x and TYPES_X. On a
        // server that ignores the case of table names they would be the same table if both were in
        // one database.
        source().ExecSQL(QStringLiteral("create database if not exists `%1` character set utf8mb4").arg(database));
        // Dropping the whole database removes whatever tables the run created, even those a test
        // did not expect.
        m_cleanups.push_back([this, database] {
            source().ExecSQL(QStringLiteral("drop database if exists `%1`").arg(database));
        });
        return SettingsOf(WithDatabase(m_mysql, database));
    }

    // Keeps one connection and reopens only when the kind changes. The settings are not compared:
    // a second call with the same kind and other settings returns the connection to the first
    // database, so a test that switches files has to open its own.
    TUniDAC_Connection& dest(int kind, const LineList& settings)
    {
        if (!m_dest || m_destKind != kind) {
            m_dest = OpenConnection(kind, settings);
            m_destKind = kind;
        }
        return *m_dest;
    }

    // Drops a destination table at the end (PostgreSQL is shared by the tests).
    void dropDestAtEnd(int kind, const LineList& settings, const QString& table)
    {
        // The settings are captured by value, as the connection may have to be opened again in
        // TearDown. For MySQL the cleanup that drops the database was registered earlier and runs
        // first; an exception from the drop here is swallowed by TearDown.
        m_cleanups.push_back([this, kind, settings, table] {
            dest(kind, settings).ExecSQL(QStringLiteral("drop table if exists %1").arg(Quoted(kind, table)));
        });
    }

    // A new convert from the registry with the source of the environment and the
    // destination given.
    TCopyConvert& newConvert(int destKind, const LineList& dest)
    {
        // Creating the convert through the registry also checks that the engine registered itself
        // under this name. The reference returned stays valid until the next call of this method
        // or TearDown, as the fixture keeps only one convert.
        std::unique_ptr<IDBConvert> made = ConvertManager().CreateConvert(kCopyConvertName);
        // The registry returns the general interface, while the tests need the options, the
        // mapping and the outcome of the concrete class.
        m_convert.reset(dynamic_cast<TCopyConvert*>(made.release()));
        EXPECT_NE(m_convert, nullptr);
        m_convert->SourceConfig()->Settings().assign(SettingsOf(m_mysql));
        // The destination configuration must be made for the wanted kind before its settings are
        // filled in, since the settings belong to that object.
        m_convert->SetDestConfig(ConvertManager().CreateConnectConfig(DBKindName(destKind)));
        m_convert->DestConfig()->Settings().assign(dest);
        return *m_convert;
    }

    // The mapping the wizard builds by default for these tables.
    void mapTables(TCopyConvert& convert, const QStringList& tables)
    {
        BuildDefaultMapping(convert, tables.join(u','), true);
    }

    // A log that can't be opened gives an empty text, so a check for some content fails instead of
    // the test breaking off.
    QString readLog(const TRunOutcome& outcome)
    {
        QFile file(outcome.LogFile);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    std::unique_ptr<TStoreModule> m_texts;
    // Holds the SQLite destinations, dumps, configurations and password files of one test and is
    // deleted with the fixture.
    QTemporaryDir m_dir;
    QString m_suffix;
    ServerUrl m_mysql;
    ServerUrl m_pg;
    RecordingDisplay m_display;
    TestContext m_context;
    std::unique_ptr<TUniDAC_Connection> m_source;
    std::unique_ptr<TUniDAC_Connection> m_dest;
    // The kind m_dest was opened for; minus one matches no kind, so the first call of dest() opens
    // a connection.
    int m_destKind = -1;
    std::unique_ptr<TCopyConvert> m_convert;
    // Run from front to back in TearDown. What is added must catch its own data by value, because
    // the locals of the test body no longer exist by then.
    std::vector<std::function<void()>> m_cleanups;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// body. It also loads the source settings, so it must come before the first use of source(). The
// do-while makes it a single statement.
#define REQUIRE_MYSQL()                                                                     \
    do {                                                                                    \
        if (!haveMysql())                                                                   \
            GTEST_SKIP() << "KELVANE_TEST_MYSQL is not set: no MariaDB source to migrate from"; \
    } while (false)

// The columns of the migration test: every kind of value a source table carries, with
// how each side's value is compared.
struct ColumnCase {
    const char* name;
    const char* definition;
    // Selects the branch of Normalised that brings both sides to one form; a word it does not
    // know, such as text, compares the plain string.
    const char* category;
};
// The order here is the order of the values in kColumnRows, of the select lists and of the
// categories. A new column therefore needs a value at the same position in each of the rows below.
const ColumnCase kColumns[] = {
    {"id", "int not null", "int"},
    {"c_tiny", "tinyint", "int"},
    {"c_small", "smallint", "int"},
    {"c_medium", "mediumint", "int"},
    {"c_int", "int", "int"},
    {"c_big", "bigint", "int"},
    {"c_dec", "decimal(30,10)", "decimal"},
    {"c_money", "decimal(12,2)", "decimal"},
    {"c_float", "float", "float"},
    {"c_double", "double", "double"},
    {"c_date", "date", "date"},
    {"c_datetime", "datetime", "datetime"},
    {"c_time", "time", "time"},
    {"c_char", "char(10)", "text"},
    {"c_varchar", "varchar(100)", "text"},
    {"c_text", "text", "text"},
    {"c_blob", "blob", "blob"},
    {"c_varbinary", "varbinary(32)", "blob"},
};

// Gives the inside of a create table statement: id int not null, c_tiny tinyint and so on, ending
// with primary key (id).
QString ColumnDefinitions()
{
    QStringList parts;
    for (const ColumnCase& column : kColumns)
        parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(column.name),
                                             QString::fromLatin1(column.definition));
    parts << QStringLiteral("primary key (id)");
    return parts.join(QStringLiteral(", "));
}

// One row at the upper limits, one at the lower limits with empty texts and blobs, one with nulls
// in all columns but the key, and one with zeros, late dates and long values. The four backslashes
// in the last row are two in the SQL text and, with MariaDB's default escaping, one in the stored
// value.
const char* const kColumnRows[] = {
    "1, 127, 32767, 8388607, 2147483647, 9223372036854775807, 12345678901234567890.0123456789, "
    "9999999999.99, 1.5, 3.141592653589793, '2024-02-29', '2024-02-29 23:59:59', '13:14:15', "
    "'abc', 'Zoë Ångström 株式会社 🍺', 'line one\nline two\ttab', x'00FF7F8000', x'0001FEFF'",
    "2, -128, -32768, -8388608, -2147483648, -9223372036854775808, -0.0000000001, -0.01, -2.25, "
    "-1e-300, '1000-01-01', '1970-01-01 00:00:00', '00:00:00', '', '', '', x'', x''",
    "3, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
    "null, null",
    "4, 0, 0, 0, 0, 0, 0, 0, 0, 0, '9999-12-31', '9999-12-31 23:59:59', '23:59:59', 'x', "
    "'quote '' and backslash \\\\', repeat('é', 3000), repeat(x'00', 500), x'41'",
};

QStringList ColumnCategories()
{
    QStringList categories;
    for (const ColumnCase& column : kColumns)
        categories << QString::fromLatin1(column.category);
    return categories;
}

// Upper case is used for the destination, whose columns are created with upper-cased names;
// quoted, they would not be found in PostgreSQL in any other case.
QString SelectList(int kind, bool upperCase)
{
    QStringList names;
    for (const ColumnCase& column : kColumns) {
        const QString name = QString::fromLatin1(column.name);
        names << Quoted(kind, upperCase ? name.toUpper() : name);
    }
    return names.join(u',');
}

// Joins the fixture with a test parameter, the destination kind, so the same body runs once for
// each kind listed in the instantiation below.
class MigrationIntoKind : public EngineTest, public testing::WithParamInterface<int> {};

} // namespace

// ---------------------------------------------------------------- migrations

TEST_P(MigrationIntoKind, CopiesEveryColumnTypeValueByValue)
{
    REQUIRE_MYSQL();
    const int kind = GetParam();
    // Only the PostgreSQL variant depends on a second server; the MySQL variant uses a database on
    // the source server and SQLite a file.
    if (kind == kPostgreSQL && !havePg())
        GTEST_SKIP() << "KELVANE_TEST_PG is not set: no PostgreSQL destination";

    const QString table = sourceTable(QStringLiteral("types"), ColumnDefinitions());
    for (const char* row : kColumnRows)
        source().ExecSQL(QStringLiteral("insert into `%1` values (%2)").arg(table, QString::fromUtf8(row)));

    // Empty texts stay empty texts (the option would turn them into NULL).
    SetBoolOption(QStringLiteral("BlankStrIsNull"), false);
    const LineList settings = destSettings(kind);
    TCopyConvert& convert = newConvert(kind, settings);
    mapTables(convert, {table});
    // Registered before the run, so the table is also dropped when the migration throws or an
    // assertion ends the test.
    dropDestAtEnd(kind, settings, table.toUpper());

    // The second argument asks for the structure only; with false the rows are copied too.
    convert.RunMigration(&m_context, false, false);
    // Ends the connections of the mapping, so that the values are read afterwards through
    // connections of the test alone.
    convert.CopyMapping().CloseConnections();

    const TRunOutcome& outcome = convert.LastOutcome();
    EXPECT_TRUE(outcome.Ran);
    EXPECT_EQ(outcome.ErrorCount, 0) << S(readLog(outcome));
    // The four records are the rows of kColumnRows, and create=True says that the run made the
    // table itself rather than finding it.
    EXPECT_TRUE(m_display.has(QStringLiteral("End copy table \"%1\", error=0,copy record=4,create=True").arg(table)))
        << S(m_display.lines.join(u'\n'));

    const auto expected = ReadRows(source(), QStringLiteral("select %1 from `%2` order by id")
                                                 .arg(SelectList(kMySQL, false), table),
                                   ColumnCategories());
    // The destination is read by its upper-case names and ordered by the same key, so equal
    // positions in both results stand for the same source row.
    const auto actual = ReadRows(dest(kind, settings),
                                 QStringLiteral("select %1 from %2 order by %3")
                                     .arg(SelectList(kind, true), Quoted(kind, table.toUpper()),
                                          Quoted(kind, QStringLiteral("ID"))),
                                 ColumnCategories());
    // Must end the test on a difference, because the loop below uses the expected number of rows
    // to index into the actual ones.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r)
        for (int c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(S(actual[r].at(c)), S(expected[r].at(c)))
                << "row " << r + 1 << ", column " << kColumns[c].name;
}

INSTANTIATE_TEST_SUITE_P(Destinations, MigrationIntoKind,
                         testing::Values(kPostgreSQL, kMySQL, kSQLite),
                         [](const testing::TestParamInfo<int>& info) {
                             // The kind's name becomes part of the test name. GoogleTest accepts
                             // only letters, digits and underscores there, and the names must
                             // differ from each other.
                             return DBKindName(info.param).toStdString();
                         });

TEST_F(EngineTest, StructureOnlyCreatesTablesAndCopiesNoRow)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("shape"),
                                      QStringLiteral("id int not null primary key, name varchar(20), "
                                                     "index idx_name (name)"));
    // The source gets rows on purpose: a count of 0 in the destination proves something only if
    // there was something to copy.
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'a'),(2,'b')").arg(table));
    const LineList settings = destSettings(kSQLite);
    TCopyConvert& convert = newConvert(kSQLite, settings);
    convert.Options.ClearSourceTable = true; // never applies to a structure-only run
    mapTables(convert, {table});
    // The first flag, true here, limits the run to creating the tables.
    convert.RunMigration(&m_context, true, false);
    convert.CopyMapping().CloseConnections();

    const TRunOutcome& outcome = convert.LastOutcome();
    EXPECT_EQ(outcome.ErrorCount, 0);
    EXPECT_TRUE(m_display.has(QStringLiteral("copy record=0,create=True")));
    EXPECT_EQ(CountRows(dest(kSQLite, settings), Quoted(kSQLite, table.toUpper())), 0);
    // Both rows remain although clearing the source was switched on above.
    EXPECT_EQ(CountRows(source(), u'`' + table + u'`'), 2);
    EXPECT_TRUE(readLog(outcome).contains(QStringLiteral("Operation=struct"))) << S(readLog(outcome));
}

TEST_F(EngineTest, RunWithoutSourcesEndsInOrder)
{
    REQUIRE_MYSQL();
    const LineList settings = destSettings(kSQLite);
    TCopyConvert& convert = newConvert(kSQLite, settings);
    // An empty table list is a regular run, not a failure: it goes through the same start, log and
    // end with nothing in between.
    convert.CopyMapping().TablesSection().clear();
    GlobalRunParam().Run = true; // an unattended run without errors closes the program
    GlobalRunParam().Operation = int(TOperation::Move);
    convert.RunMigration(&m_context, false, false);
    EXPECT_EQ(m_context.closeCalls, 1);
    convert.CopyMapping().CloseConnections();
    const TRunOutcome& outcome = convert.LastOutcome();
    EXPECT_TRUE(outcome.Ran);
    EXPECT_EQ(outcome.ErrorCount, 0);
    EXPECT_TRUE(outcome.Failure.isEmpty()) << S(outcome.Failure);
    EXPECT_TRUE(m_display.has(QStringLiteral("created 0 tables, copyed 0 tables")));
    // The end position is reached although there was no table to advance it.
    EXPECT_EQ(m_display.lastPosition, 100);
    EXPECT_TRUE(QFileInfo(outcome.LogFile).isFile());
    // Both counters are checked, since a display that is begun but not ended would be left open
    // after the run.
    EXPECT_EQ(m_display.begun, 1);
    EXPECT_EQ(m_display.ended, 1);
}

TEST_F(EngineTest, UnreachableDestinationGivesOneConnectionError)
{
    REQUIRE_MYSQL();
    LineList settings = SettingsOf(m_mysql);
    // Everything but the port is correct, so the failure is one of connecting and not of logging
    // in.
    settings.setValue(SettingsKey::Port, QStringLiteral("1")); // nothing listens there
    TCopyConvert& convert = newConvert(kMySQL, settings);
    // One source a with the destination name A is listed, so the run would have had a table to
    // start with if the connection had worked.
    convert.CopyMapping().TablesSection().setText(QStringLiteral("a=A\r\n"));
    // Minus one would remain if the handler were never called; after the run it has to hold the
    // number of errors.
    int asked = -1;
    SetRunErrorsHandler([&asked](TErrInfoList&, TCopyConvert&, int count) { asked = count; });
    GlobalRunParam().Run = true; // with errors the program stays open
    GlobalRunParam().Operation = int(TOperation::Move);
    convert.RunMigration(&m_context, false, false);
    EXPECT_EQ(m_context.closeCalls, 0);
    convert.CopyMapping().CloseConnections();
    const TRunOutcome& outcome = convert.LastOutcome();
    // A run that can't reach its destination counts as not having run, yet it still leaves an
    // error count and reports it to the handler.
    EXPECT_FALSE(outcome.Ran);
    EXPECT_EQ(outcome.ErrorCount, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(m_display.has(QStringLiteral("Starting copy table")));
    EXPECT_EQ(m_display.status, QStringLiteral("Found 1 errors"));
}

// ---------------------------------------------------------------- the error store

TEST_F(EngineTest, RejectedRowsFillTwoListFiles)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("rejects"),
                                      QStringLiteral("id int not null primary key, v int not null"));
    // The recursive query yields the numbers 1 to 360, each used as key and as value.
    source().ExecSQL(QStringLiteral("insert into `%1` with recursive s(n) as (select 1 union all select n+1 "
                                    "from s where n < 360) select n, n from s")
                         .arg(table));
    const LineList settings = destSettings(kSQLite);
    // The destination exists already and takes only ten of the rows.
    dest(kSQLite, settings)
        .ExecSQL(QStringLiteral("create table %1 (ID integer primary key, V integer check (V > 350))")
                     .arg(Quoted(kSQLite, table.toUpper())));
    TCopyConvert& convert = newConvert(kSQLite, settings);
    mapTables(convert, {table});
    convert.RunMigration(&m_context, false, false);
    convert.CopyMapping().CloseConnections();

    const TRunOutcome& outcome = convert.LastOutcome();
    EXPECT_EQ(outcome.ErrorCount, 350);
    EXPECT_EQ(convert.ErrorCount, 350);
    EXPECT_TRUE(m_display.has(QStringLiteral("error=350,copy record=10,create=False")))
        << S(m_display.lines.join(u'\n'));
    // An index that can't be read gives an empty text, and the checks on it below fail with that
    // text in the message.
    const QString index = QString::fromUtf8([&] {
        QFile file(outcome.ErrorFolder + QStringLiteral("/error.errinfo"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // A list file takes 300 entries, so 350 errors need two: the first holds 300 and has no number
    // in its name, the second holds 50 and is numbered 1.
    EXPECT_TRUE(index.contains(QStringLiteral("SumCount=350\r\n"))) << S(index);
    EXPECT_TRUE(index.contains(QStringLiteral("FileCount=2\r\n")));
    EXPECT_TRUE(index.contains(QStringLiteral("FileItem1=error.errlist\r\n")));
    EXPECT_TRUE(index.contains(QStringLiteral("FileItem2=error1.errlist\r\n")));

    // The second list file holds entries 301 to 350, each with its row.
    TFilePathDBDumpData store;
    // The store wants the folder above the error folder; absolutePath() of the error folder's path
    // drops its last part and gives just that.
    store.SetFolder(QFileInfo(outcome.ErrorFolder).absolutePath());
    TErrInfoList list(&store);
    list.Track().OpenForViewing();
    EXPECT_EQ(list.EntryCount(), 300);
    // Replaces the entries of the first list file by those of the second, so indexes start at 0
    // again while FirstNumber continues the count.
    list.Track().ShowNext();
    ASSERT_EQ(list.EntryCount(), 50);
    EXPECT_EQ(list.FirstNumber, 301);
    // Index 49 is the last of the 50 entries and so error number 350, which belongs to the row
    // with the value 350.
    const TErrInfo& last = list.Entries(49);
    EXPECT_EQ(last.Kind, ErrorKind::InsertRecord);
    EXPECT_EQ(last.DBKind, kSQLite);
    ASSERT_NE(last.Record(), nullptr);
    EXPECT_EQ(last.Record()->FieldByName(QStringLiteral("v"))->AsInteger(), 350);
}

// A source table may be emptied only if all its rows arrived. The two tables hold the same three
// rows and run in the same migration, so the difference in the result comes from the one refused
// row alone.
TEST_F(EngineTest, ClearSourceTableEmptiesOnlyTablesWrittenWhole)
{
    REQUIRE_MYSQL();
    const QString whole = sourceTable(QStringLiteral("whole"), QStringLiteral("id int not null primary key"));
    const QString partial = sourceTable(QStringLiteral("partial"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1),(2),(3)").arg(whole));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1),(2),(3)").arg(partial));
    const LineList settings = destSettings(kSQLite);
    // The last row of the partial table fails: with batched writes its failure is only
    // known when the writer completes the table.
    dest(kSQLite, settings)
        .ExecSQL(QStringLiteral("create table %1 (ID integer primary key check (ID < 3))")
                     .arg(Quoted(kSQLite, partial.toUpper())));
    TCopyConvert& convert = newConvert(kSQLite, settings);
    convert.Options.ClearSourceTable = true;
    mapTables(convert, {whole, partial});
    convert.RunMigration(&m_context, false, false);
    convert.CopyMapping().CloseConnections();

    EXPECT_EQ(convert.LastOutcome().ErrorCount, 1);
    EXPECT_EQ(CountRows(source(), u'`' + whole + u'`'), 0);
    // All three rows stay, also the two that were written, so nothing is lost if the table is
    // migrated again.
    EXPECT_EQ(CountRows(source(), u'`' + partial + u'`'), 3);
    EXPECT_EQ(CountRows(dest(kSQLite, settings), Quoted(kSQLite, partial.toUpper())), 2);
}

TEST_F(EngineTest, TimeSuffixNamesEveryTableOfTheRunAlike)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("stamped"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (7)").arg(table));
    const LineList settings = destSettings(kSQLite);
    TCopyConvert& convert = newConvert(kSQLite, settings);
    convert.Options.TimeSuffix = true;
    mapTables(convert, {table});
    TCopyMapping& mapping = convert.CopyMapping();
    // A query source is listed under a key that starts with SQL@, with its destination name behind
    // the equals sign; its statement is kept in a section of the store named after the same key.
    mapping.TablesSection().add(QStringLiteral("SQL@q1=Q1"));
    mapping.Store().Section(QStringLiteral("Config/SQL/SQL@q1"))
        .setText(QStringLiteral("select id * 2 as twice from `%1`").arg(table));
    // The two times enclose the run, since the minute used for the suffix can't be known in
    // advance and may change while the run is going on.
    const QDateTime before = QDateTime::currentDateTime();
    convert.RunMigration(&m_context, false, false);
    convert.CopyMapping().CloseConnections();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(convert.LastOutcome().ErrorCount, 0) << S(m_display.lines.join(u'\n'));

    QStringList names = dest(kSQLite, settings).PackConnection().TableNames();
    // The suffix is the year, month, day, hour and minute in twelve digits. The first group is
    // greedy, so a table name that itself contains underscores is split at the last one.
    const QRegularExpression suffixed(QStringLiteral("^(.*)_(\\d{12})$"));
    QString querySuffix, tableSuffix;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = suffixed.match(name);
        if (!match.hasMatch())
            continue;
        if (match.captured(1).compare(QStringLiteral("Q1"), Qt::CaseInsensitive) == 0)
            querySuffix = match.captured(2);
        if (match.captured(1).compare(table, Qt::CaseInsensitive) == 0)
            tableSuffix = match.captured(2);
    }
    ASSERT_FALSE(querySuffix.isEmpty()) << S(names.join(u','));
    // One suffix for the whole run: if each table took the current time, a run across a change of
    // minute would give two.
    EXPECT_EQ(querySuffix, tableSuffix);
    const QString low = before.toString(QStringLiteral("yyyyMMddhhmm"));
    const QString high = after.toString(QStringLiteral("yyyyMMddhhmm"));
    // Comparing as text is correct here because all three are digits of the same length, most
    // significant first.
    EXPECT_TRUE(querySuffix >= low && querySuffix <= high) << S(querySuffix);
    // The source row 7 doubled by the query gives 14, which shows that the query result and not
    // the plain table went into Q1.
    EXPECT_EQ(dest(kSQLite, settings)
                  .QueryValue(QStringLiteral("select TWICE from \"Q1_%1\"").arg(querySuffix))
                  .toInt(),
              14);
}

TEST_F(EngineTest, ReexecutedRowIsWrittenOnceTheCauseIsGone)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("again"),
                                      QStringLiteral("id int not null primary key, code varchar(10)"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'one'),(2,'two')").arg(table));
    const LineList settings = destSettings(kSQLite);
    const QString destTable = Quoted(kSQLite, table.toUpper());
    dest(kSQLite, settings).ExecSQL(QStringLiteral("create table %1 (ID integer primary key, CODE text unique)").arg(destTable));
    // The unique CODE 'two' is taken by row 99, so source row 2 is refused while row 1 is written:
    // exactly one error.
    dest(kSQLite, settings).ExecSQL(QStringLiteral("insert into %1 values (99, 'two')").arg(destTable));
    TCopyConvert& convert = newConvert(kSQLite, settings);
    mapTables(convert, {table});
    convert.RunMigration(&m_context, false, false);
    convert.CopyMapping().CloseConnections();
    const TRunOutcome& outcome = convert.LastOutcome();
    ASSERT_EQ(outcome.ErrorCount, 1);

    // The cause goes; the stored row is written again through the error store.
    dest(kSQLite, settings).ExecSQL(QStringLiteral("delete from %1 where ID = 99").arg(destTable));
    TFilePathDBDumpData store;
    // The folder above the error folder is set, as the store looks for the error data below it.
    store.SetFolder(QFileInfo(outcome.ErrorFolder).absolutePath());
    TErrInfoList list(&store);
    list.Track().OpenForViewing();
    ASSERT_EQ(list.EntryCount(), 1);
    TErrInfo& entry = list.Entries(0);
    // The stored entry has to carry all that a new attempt needs: the row itself and, through its
    // group, the field definitions and the metadata. The assertions stop the test before any of
    // them is dereferenced.
    ASSERT_NE(entry.Record(), nullptr);
    ASSERT_NE(entry.Group, nullptr);
    ASSERT_NE(entry.Group->FieldDefs(), nullptr);
    ASSERT_NE(entry.Group->Metadata(), nullptr);

    TErrInfoList again;
    // Keeps the errors of the new attempt in memory, as this list has no store to write to.
    again.Track().FileMode = false;
    // The table and its definitions are set before the row is written, so that an error of this
    // attempt would be recorded with its group.
    again.Track().BeginTable(entry.Group->Name, entry.Group->DestTableNameOrName());
    again.Track().CurrentFieldDefs = entry.Group->FieldDefs();
    again.Track().CurrentMetadata = entry.Group->Metadata();
    // Writes the one row from the error store without reading the source again. The cast is needed
    // because the list hands out its record as const while the method takes a changeable
    // reference.
    convert.ReexecuteRecord(const_cast<IReadDataRecord&>(*entry.Record()), entry.Group->Name, &again,
                            *entry.Group->FieldDefs(), *entry.Group->Metadata(),
                            entry.Group->DestTableNameOrName());
    // No new entry means that the row was accepted; the message is fetched only if there is an
    // entry to fetch it from.
    EXPECT_EQ(again.EntryCount(), 0) << (again.EntryCount() ? S(again.Entries(0).Message) : "");
    EXPECT_EQ(dest(kSQLite, settings).QueryValue(QStringLiteral("select CODE from %1 where ID = 2").arg(destTable)),
              QStringLiteral("two"));
}

// ---------------------------------------------------------------- export and import

namespace {
struct ProgramRun {
    // Stays at minus one if the program could not be started or did crash, so it can't be taken
    // for one of its own exit codes.
    int exitCode = -1;
    QString out;
    QString err;
};
// Declared here because the export test below already uses it, while the definition follows with
// the tests of the program. The default arguments belong to this declaration and must not be
// repeated there.
ProgramRun RunProgram(const QStringList& arguments, int timeoutMs = 120000,
                      const std::function<void(QProcess&)>& whileRunning = {});
} // namespace

namespace {

// The entries of a zip file, with their uncompressed sizes.
struct DumpEntries {
    QStringList names;
    bool has(const QString& name) const { return names.contains(name, Qt::CaseInsensitive); }
};

DumpEntries EntriesOf(const QString& zip)
{
    DumpEntries entries;
    QProcess unzip;
    // The option -Z1 makes unzip print one entry name per line and nothing else. Without an unzip
    // program the list stays empty and the checks on it fail.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    unzip.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        entries.names << line.trimmed();
    return entries;
}

// An entry that is absent gives an empty list, so a caller's comparison fails instead of ending
// the test with an exception.
LineList ZipLines(const QString& zip, const QString& entry)
{
    LineList lines;
    if (std::optional<QByteArray> bytes = ReadZipEntry(zip, entry))
        lines.setText(QString::fromUtf8(*bytes));
    return lines;
}

} // namespace

TEST_F(EngineTest, ExportThenImportIntoAnotherKindKeepsEveryRow)
{
    REQUIRE_MYSQL();
    const QString big = sourceTable(QStringLiteral("t1"), QStringLiteral("id int not null primary key, body mediumtext"));
    // The third record file of the big table would be named like the first of this one.
    const QString small = sourceTableNamed(big + u'2', QStringLiteral("id int not null primary key, body varchar(20)"));
    // About 25 MB in the stored-record form (text travels as UTF-16): three record files.
    source().ExecSQL(QStringLiteral("insert into `%1` with recursive s(n) as (select 1 union all select "
                                    "n+1 from s where n < 1250) select n, repeat(char(65 + mod(n, 26)), 10000) from s")
                         .arg(big));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'äöü'),(2,null)").arg(small));

    // The destination of the export is this file; the SQLite settings only complete the
    // configuration that is stored in the dump.
    const QString dumpFile = m_dir.filePath(QStringLiteral("export-%1.VTdump").arg(m_suffix));
    const LineList sqlite = destSettings(kSQLite);
    TCopyConvert& convert = newConvert(kSQLite, sqlite);
    mapTables(convert, {big, small});
    m_context.SetDumpFileName(dumpFile);
    {
        TFilePathDBDumpData store;
        convert.RunExport(store, false, &m_context);
        const TRunOutcome& outcome = convert.LastOutcome();
        ASSERT_EQ(outcome.ErrorCount, 0) << S(m_display.lines.join(u'\n'));
        EXPECT_EQ(outcome.DumpFile, dumpFile);
        // Checked while the store object still lives, so the folder was deleted by the export and
        // not by the end of the object.
        EXPECT_FALSE(QFileInfo::exists(store.GetFolder())) << "the work folder is deleted";
    }

    // The layout: head list in export order, three record files for the big table, and
    // a first record file of t12 that does not take the name of t1's third.
    const DumpEntries entries = EntriesOf(dumpFile);
    // The entries of a dump use a backslash between folder and file name, so the names must be
    // written that way to be found.
    const LineList head = ZipLines(dumpFile, QStringLiteral("ExportData\\head.expinfo"));
    EXPECT_EQ(S(head.text()), S(QStringLiteral("TableCount=2\r\nFileItem1=%1.tabinfo\r\nFileItem2=%2.tabinfo\r\n")
                                    .arg(big, small)));
    const LineList bigList = ZipLines(dumpFile, QStringLiteral("ExportData\\%1.tabinfo").arg(big));
    EXPECT_EQ(bigList.value(QStringLiteral("TableFileCount")), QStringLiteral("3"));
    EXPECT_EQ(bigList.value(QStringLiteral("RecordCount")), QStringLiteral("1250"));
    // The first record file has the plain name of the table, the next ones a number starting at 1,
    // so the third ends in 2. That is the name the other table, called like this one plus 2, would
    // take.
    EXPECT_EQ(bigList.value(QStringLiteral("FileItem1")), big + QStringLiteral(".rdata"));
    EXPECT_EQ(bigList.value(QStringLiteral("FileItem2")), big + QStringLiteral("1.rdata"));
    EXPECT_EQ(bigList.value(QStringLiteral("FileItem3")), big + QStringLiteral("2.rdata"));
    // Only the first two files are full; the third holds the remaining rows and may be smaller.
    for (int k = 1; k <= 2; ++k) {
        const std::optional<QByteArray> file = ReadZipEntry(
            dumpFile, QStringLiteral("ExportData\\") + bigList.value(QStringLiteral("FileItem%1").arg(k)));
        ASSERT_TRUE(file.has_value());
        // A file is closed after the row that takes it past the limit. One row has 20000 bytes of
        // text and a few more for the rest, so the excess stays below 20100.
        EXPECT_GT(file->size(), 10485759) << "record file " << k;
        EXPECT_LT(file->size(), 10485759 + 20100) << "cut at the first row past the limit";
    }
    const LineList smallList = ZipLines(dumpFile, QStringLiteral("ExportData\\%1.tabinfo").arg(small));
    EXPECT_EQ(smallList.value(QStringLiteral("TableFileCount")), QStringLiteral("1"));
    const QString smallFile = smallList.value(QStringLiteral("FileItem1"));
    EXPECT_TRUE(smallFile.endsWith(QStringLiteral(".rdata")));
    // Compared without regard to case, because two names that differ only in case would overwrite
    // each other when unpacked on a file system that ignores it.
    EXPECT_NE(smallFile.compare(bigList.value(QStringLiteral("FileItem3")), Qt::CaseInsensitive), 0);
    for (const QString& folder : {QStringLiteral("Metadata\\%1.metadata"), QStringLiteral("FieldDefin\\%1.fielddefin"),
                                  QStringLiteral("IndexList\\%1.indexlist")})
        EXPECT_TRUE(entries.has(QStringLiteral("ExportData\\") + folder.arg(big))) << S(entries.names.join(u' '));
    EXPECT_TRUE(entries.has(QStringLiteral("ExportData\\Config\\innerConfig.ccg")));

    // The inner configuration carries no password and asks for a login.
    {
        std::optional<QByteArray> inner = ReadZipEntry(dumpFile, DumpLayout::InnerConfigEntry);
        ASSERT_TRUE(inner.has_value());
        // The buffer reads straight from the bytes of inner, which therefore has to outlive it.
        QBuffer buffer(&*inner);
        buffer.open(QIODevice::ReadOnly);
        TMainConfigInfo info;
        ASSERT_TRUE(info.LoadFromStream(buffer));
        for (const QString& section : {kSourceConnectSection, kDestConnectSection}) {
            const LineList* lines = info.Store.FindSection(section);
            ASSERT_NE(lines, nullptr);
            // The line itself must be absent; a Password line with nothing behind it would not
            // pass either.
            EXPECT_FALSE(lines->hasName(SettingsKey::Password)) << S(section);
            EXPECT_EQ(lines->value(SettingsKey::LoginPrompt), QStringLiteral("True")) << S(section);
        }
    }

    // What the program prints of the dump: sources, rows, columns, indexes; no password.
    const ProgramRun printed = RunProgram({QStringLiteral("--print-dump"), dumpFile});
    EXPECT_EQ(printed.exitCode, 0) << S(printed.err);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("TableCount=2"))) << S(printed.out);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("Source \"%1\"").arg(big))) << S(printed.out);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("Rows: 1250"))) << S(printed.out);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("    body  ftWideMemo  mediumtext"))) << S(printed.out);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("primary key  (id)"))) << S(printed.out);
    EXPECT_FALSE(printed.out.contains(m_mysql.password));
    EXPECT_FALSE(printed.out.contains(SettingsKey::Password + u'='));

    // Import into MySQL (another kind than the configured SQLite): equal rows.
    const LineList mysqlDest = destSettings(kMySQL);
    // The same convert now gets a destination of another kind; the mapping made for the export
    // stays in use.
    convert.SetDestConfig(ConvertManager().CreateConnectConfig(QStringLiteral("MySQL")));
    convert.DestConfig()->Settings().assign(mysqlDest);
    {
        TFilePathDBDumpData store;
        store.LoadFromZip(dumpFile);
        // The folder is remembered before the import, so that its path is at hand for the check
        // that the import deleted it.
        const QString folder = store.GetFolder();
        convert.RunImport(store, &m_context, false);
        EXPECT_EQ(convert.LastOutcome().ErrorCount, 0) << S(m_display.lines.join(u'\n'));
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the extraction folder is deleted";
    }
    // The dump's 1250 rows arrive in a table the import created from the stored definitions.
    EXPECT_TRUE(m_display.has(QStringLiteral("End import table \"%1\", error=0,copy record=1250,create=True").arg(big)));
    TUniDAC_Connection& imported = dest(kMySQL, mysqlDest);
    const QStringList categories{QStringLiteral("int"), QStringLiteral("text")};
    for (const QString& table : {big, small}) {
        // Both sides are ordered by the key, as the order of rows without it is up to the server.
        // The null body of the small table is compared as well.
        const auto expected = ReadRows(source(), QStringLiteral("select id, body from `%1` order by id").arg(table), categories);
        const auto actual = ReadRows(imported, QStringLiteral("select ID, BODY from `%1` order by ID").arg(table.toUpper()),
                                     categories);
        ASSERT_EQ(actual.size(), expected.size()) << S(table);
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_EQ(actual[r], expected[r]) << S(table) << " row " << r;
    }
}

TEST_F(EngineTest, DumpWithoutPasswordsIsCompletedByTheUserConfiguration)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("pw"), QStringLiteral("id int not null primary key, v varchar(5)"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'x'),(2,'y')").arg(table));
    const LineList mysqlDest = destSettings(kMySQL);
    TCopyConvert& convert = newConvert(kMySQL, mysqlDest);
    mapTables(convert, {table});

    // The user's configuration file, saved first: the export's inner configuration
    // gets the same GUID.
    const QString userConfig = m_dir.filePath(QStringLiteral("user.VTcfg"));
    m_context.ConfigInfo().ConvertName = kCopyConvertName;
    m_context.ConfigInfo().SaveToFile(userConfig, &convert, false);
    m_context.SetConfigFileName(userConfig);
    const QString dumpFile = m_dir.filePath(QStringLiteral("pw-%1.VTdump").arg(m_suffix));
    m_context.SetDumpFileName(dumpFile);
    // With this option an export empties its source tables, but only once the dump file has been
    // written.
    convert.Options.ClearSourceTable = true;
    {
        TFilePathDBDumpData store;
        convert.RunExport(store, false, &m_context);
        ASSERT_EQ(convert.LastOutcome().ErrorCount, 0) << S(m_display.lines.join(u'\n'));
    }
    // The dump exists, so the exported source rows went; the import brings them back.
    ASSERT_TRUE(QFileInfo(dumpFile).isFile());
    EXPECT_EQ(CountRows(source(), u'`' + table + u'`'), 0);

    // What an import starts from: the configuration inside the dump.
    std::optional<QByteArray> inner = ReadZipEntry(dumpFile, DumpLayout::InnerConfigEntry);
    ASSERT_TRUE(inner.has_value());
    QBuffer buffer(&*inner);
    buffer.open(QIODevice::ReadOnly);
    TMainConfigInfo innerInfo;
    ASSERT_TRUE(innerInfo.LoadFromStream(buffer));
    // The GUID links a dump to the user's configuration file, which is why that file is saved and
    // set before the export starts.
    EXPECT_EQ(innerInfo.GUID, m_context.ConfigInfo().GUID);
    std::unique_ptr<IDBConvert> loaded = ConvertManager().CreateConvert(innerInfo.ConvertName);
    ASSERT_NE(loaded, nullptr);
    loaded->LoadFromStore(innerInfo.Store);
    // The password was left out of the dump, so the loaded configuration could not connect yet.
    EXPECT_FALSE(loaded->DestConfig()->Settings().hasName(SettingsKey::Password));

    // The user's file of the same GUID completes the passwords; another GUID takes none.
    ASSERT_TRUE(TakePasswordsFromConfigFile(*loaded, innerInfo.GUID, userConfig));
    EXPECT_EQ(loaded->DestConfig()->Settings().value(SettingsKey::Password), m_mysql.password);
    // With the password filled in, the login question that the dump's configuration asks for is
    // switched off again.
    EXPECT_EQ(loaded->DestConfig()->Settings().value(SettingsKey::LoginPrompt), QStringLiteral("False"));
    // A file of another GUID is turned down as a whole, so passwords don't end up in a
    // configuration they were not saved for.
    EXPECT_FALSE(TakePasswordsFromConfigFile(*loaded, QStringLiteral("{00000000-0000-0000-0000-000000000001}"), userConfig));

    // The unique_ptr keeps the ownership; this pointer only gives access to the outcome.
    auto* importer = dynamic_cast<TCopyConvert*>(loaded.get());
    ASSERT_NE(importer, nullptr);
    // The import runs by operation number and file name, so unpacking the dump is part of what is
    // tested here.
    importer->RunOperation(int(TOperation::Import), dumpFile, &m_context);
    EXPECT_EQ(importer->LastOutcome().ErrorCount, 0) << S(m_display.lines.join(u'\n'));
    EXPECT_EQ(CountRows(dest(kMySQL, mysqlDest), u'`' + table.toUpper() + u'`'), 2);
}

TEST_F(EngineTest, ExportWithAFailedRowWritesNoDumpAndKeepsTheWorkFolder)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("nodump"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1)").arg(table));
    TCopyConvert& convert = newConvert(kSQLite, destSettings(kSQLite));
    mapTables(convert, {table});
    // A second source whose query fails in the server, next to a table that can be read without
    // trouble.
    convert.CopyMapping().TablesSection().add(QStringLiteral("SQL@broken=BROKEN"));
    convert.CopyMapping().Store().Section(QStringLiteral("Config/SQL/SQL@broken")).setText(QStringLiteral("select nothing from nowhere"));
    convert.Options.ClearSourceTable = true;
    const QString dumpFile = m_dir.filePath(QStringLiteral("none.VTdump"));
    m_context.SetDumpFileName(dumpFile);
    TFilePathDBDumpData store;
    convert.RunExport(store, false, &m_context);
    // Only a lower bound is checked, as the point here is what an export with errors leaves behind
    // and not how many it records.
    EXPECT_GE(convert.LastOutcome().ErrorCount, 1);
    EXPECT_FALSE(QFileInfo::exists(dumpFile));
    // The folder is needed to look into what went wrong, so unlike after a clean export it is
    // kept.
    EXPECT_TRUE(QFileInfo(store.GetFolder()).isDir());
    // No dump: the source keeps its rows even though the table itself was read whole.
    EXPECT_EQ(CountRows(source(), u'`' + table + u'`'), 1);
}

TEST_F(EngineTest, ImportReportsDamagedAndMissingEntriesAndGoesOn)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("damaged"), QStringLiteral("id int not null primary key, v varchar(10)"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'a'),(2,'b'),(3,'c')").arg(table));
    const QString other =
        sourceTable(QStringLiteral("left_out"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1)").arg(other));
    const LineList settings = destSettings(kSQLite);
    TCopyConvert& convert = newConvert(kSQLite, settings);
    mapTables(convert, {table, other});
    const QString dumpFile = m_dir.filePath(QStringLiteral("damaged-%1.VTdump").arg(m_suffix));
    m_context.SetDumpFileName(dumpFile);
    {
        TFilePathDBDumpData store;
        convert.RunExport(store, false, &m_context);
        ASSERT_EQ(convert.LastOutcome().ErrorCount, 0);
    }
    // The configuration in use leaves the second source out (the user's choice): it is
    // skipped without a word.
    LineList& tables = convert.CopyMapping().TablesSection();
    ASSERT_GE(tables.indexOfName(other), 0);
    tables.removeAt(tables.indexOfName(other));

    // The extracted dump is damaged: the source gets a second record file (a copy of the
    // first) and the first loses its header.
    TFilePathDBDumpData store;
    store.LoadFromZip(dumpFile);
    // The folder path already ends with a separator, so the names are simply appended.
    const QString data = store.GetFolder() + QStringLiteral("ExportData/");
    // The copy has to be made before the original is damaged below; it supplies the three rows.
    ASSERT_TRUE(
        QFile::copy(data + table + QStringLiteral(".rdata"), data + QStringLiteral("copy.rdata")));
    {
        QFile first(data + table + QStringLiteral(".rdata"));
        // Opened for reading and writing, the file is not cut off: only its first five bytes are
        // replaced and the rest stays.
        ASSERT_TRUE(first.open(QIODevice::ReadWrite));
        first.write("\x04\x00\x00\x00\x00", 5);
    }
    const auto writeText = [](const QString& path, const QString& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    };
    // The table list now announces both files. The first is unreadable and the copy holds three
    // rows, which agrees with RecordCount=3, so the damaged file remains the only error.
    writeText(
        data + table + QStringLiteral(".tabinfo"),
        QStringLiteral("TableName=%1\r\nTableFileCount=2\r\nRecordCount=3\r\nFileItem1=%1.rdata\r\n"
                       "FileItem2=copy.rdata\r\n")
            .arg(table));

    convert.RunImport(store, &m_context, false);
    convert.CopyMapping().CloseConnections();
    const TRunOutcome& outcome = convert.LastOutcome();
    // The damaged file counts in the total of the run, while the table's own line says error=0,
    // because none of its rows was refused.
    ASSERT_EQ(outcome.ErrorCount, 1) << S(m_display.lines.join(u'\n'));
    EXPECT_TRUE(m_display.has(
        QStringLiteral("End import table \"%1\", error=0,copy record=3,create=True").arg(table)))
        << S(m_display.lines.join(u'\n'));
    // The source that was taken out of the mapping is neither started nor reported as an error,
    // although the dump contains it.
    EXPECT_FALSE(m_display.has(QStringLiteral("Starting import table \"%1\"").arg(other)));
    EXPECT_TRUE(m_display.has(QStringLiteral("created 1 tables, copyed 1 tables")));
    EXPECT_EQ(CountRows(dest(kSQLite, settings), Quoted(kSQLite, table.toUpper())), 3);
    {
        TFilePathDBDumpData errorStore;
        errorStore.SetFolder(QFileInfo(outcome.ErrorFolder).absolutePath());
        TErrInfoList list(&errorStore);
        list.Track().OpenForViewing();
        ASSERT_EQ(list.EntryCount(), 1);
        EXPECT_EQ(list.Entries(0).Kind, ErrorKind::ReadData);
        EXPECT_EQ(S(list.Entries(0).Message),
                  S(QStringLiteral("Object rdata[\"ExportData/%1.rdata\"] not found!").arg(table)));
    }
    EXPECT_TRUE(QFileInfo(store.GetFolder()).isDir()) << "with errors the extracted files stay";

    // Without its head list the import ends after two errors (kinds 3 and 9).
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("head.expinfo")));
    // The same store can be imported again, since its folder was kept after the errors of the
    // first import.
    convert.RunImport(store, &m_context, false);
    EXPECT_EQ(convert.LastOutcome().ErrorCount, 2);
}

// A damaged head list or table list never lets rows vanish while the import reports
// success: each damage is recorded naming the dump, the list and the source, and the
// rows that can be read are still imported.
TEST_F(EngineTest, DamagedDumpListsAreRecordedNeverSilentlyImported)
{
    REQUIRE_MYSQL();
    const QString a = sourceTable(QStringLiteral("lists_a"),
                                  QStringLiteral("id int not null primary key, v varchar(10)"));
    const QString b =
        sourceTable(QStringLiteral("lists_b"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,'x'),(2,'y'),(3,'z')").arg(a));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1),(2)").arg(b));
    TCopyConvert& convert = newConvert(kSQLite, destSettings(kSQLite));
    mapTables(convert, {a, b});
    const QString dumpFile = m_dir.filePath(QStringLiteral("lists-%1.VTdump").arg(m_suffix));
    m_context.SetDumpFileName(dumpFile);
    {
        TFilePathDBDumpData store;
        convert.RunExport(store, false, &m_context);
        ASSERT_EQ(convert.LastOutcome().ErrorCount, 0);
    }

    const auto writeText = [](const QString& path, const QString& text) {
        // A file that can't be opened is left as it was; the case then fails through its missing
        // error message.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    };
    // The table list of the first source as the export writes it. Cases change a copy of it,
    // because replace() and remove() of QString work on the object itself.
    const QString listA =
        QStringLiteral(
            "TableName=%1\r\nTableFileCount=1\r\nRecordCount=3\r\nFileItem1=%1.rdata\r\n")
            .arg(a);
    const QString headOf2 =
        QStringLiteral("TableCount=2\r\nFileItem1=%1.tabinfo\r\nFileItem2=%2.tabinfo\r\n")
            .arg(a, b);
    // One kind of damage and its result. The damage is done to a freshly unpacked dump, so the
    // cases do not build on each other.
    struct Case {
        const char* name;
        std::function<void(const QString& data)> damage; // on the extracted ExportData/
        // The number of parts is also the exact number of errors expected; an empty list stands
        // for an import without errors.
        QStringList said;                                // parts of one recorded error each
        // Zero and minus one differ: with 0 the table is created but stays empty, with -1 it must
        // not have been created.
        qint64 rowsA, rowsB;                             // -1: the table is not there
    };
    const std::vector<Case> cases = {
        {"sound", [](const QString&) {}, {}, 3, 2},
        {"record count above the rows",
         [&](const QString& data) {
             // The list promises four rows and the files hold three: the three are imported and
             // the missing one is recorded.
             writeText(data + a + ".tabinfo",
                       QString(listA).replace("RecordCount=3", "RecordCount=4"));
         },
         {QStringLiteral("the table list \"ExportData/%1.tabinfo\" of \"%1\" gives RecordCount=4, "
                         "but its record "
                         "files hold 3 row(s)")
              .arg(a)},
         3,
         2},
        {"record count missing",
         [&](const QString& data) {
             writeText(data + a + ".tabinfo", QString(listA).remove("RecordCount=3\r\n"));
         },
         {QStringLiteral("gives no RecordCount, but its record files hold 3 row(s)")},
         3,
         2},
        {"file count above the items (FileItem2 cut away)",
         [&](const QString& data) {
             // Two errors come from one change: the count disagrees with the single item named,
             // and the second file is missing. The rows of the first file still arrive.
             writeText(data + a + ".tabinfo",
                       QString(listA).replace("TableFileCount=1", "TableFileCount=2"));
         },
         {QStringLiteral("of \"%1\" gives TableFileCount=2 and names 1 record file(s)").arg(a),
          QStringLiteral("the record file FileItem2 of \"%1\" is missing").arg(a)},
         3,
         2},
        {"file count below the items",
         [&](const QString& data) {
             // The named item is read although the count says there is none, so the three rows are
             // imported and only the contradiction is recorded.
             writeText(data + a + ".tabinfo",
                       QString(listA).replace("TableFileCount=1", "TableFileCount=0"));
         },
         {QStringLiteral("of \"%1\" gives TableFileCount=0 and names 1 record file(s)").arg(a)},
         3,
         2},
        {"empty record file item",
         [&](const QString& data) {
             // Without a file name no rows can be read, but the table is known and created, hence
             // 0 rows and not -1.
             writeText(
                 data + a + ".tabinfo",
                 QString(listA).replace(QStringLiteral("FileItem1=%1.rdata").arg(a), "FileItem1="));
         },
         {QStringLiteral("of \"%1\" gives TableFileCount=1 and names 0 record file(s)").arg(a),
          QStringLiteral("the record file FileItem1 of \"%1\" is missing, the table list "
                         "\"ExportData/%1.tabinfo\" "
                         "names none")
              .arg(a)},
         0,
         2},
        {"table list naming no source",
         [&](const QString& data) { writeText(data + a + ".tabinfo", QString()); },
         {QStringLiteral("its table list \"ExportData/%1.tabinfo\" names no source (TableName)")
              .arg(a)},
         -1,
         2},
        {"head item naming the list of another source",
         [&](const QString& data) { writeText(data + b + ".tabinfo", listA); },
         {QStringLiteral("its head list names \"ExportData/%1.tabinfo\" as FileItem2, but that "
                         "table list is of "
                         "the source \"%2\"")
              .arg(b, a)},
         3,
         -1},
        {"table count below the configuration",
         [&](const QString& data) {
             // The head list is consistent in itself here; the missing source only shows in a
             // comparison with the tables of the stored configuration.
             writeText(data + "head.expinfo",
                       QStringLiteral("TableCount=1\r\nFileItem1=%1.tabinfo\r\n").arg(a));
         },
         {QStringLiteral("its head list \"ExportData/head.expinfo\" gives TableCount=1 and names 1 "
                         "table list(s), "
                         "while \"Config/Tables\" of its configuration lists 2 source(s)")},
         3,
         -1},
        {"table count cut away",
         [&](const QString& data) {
             // Both table lists are still named, so both are imported, and only the missing count
             // is recorded.
             writeText(data + "head.expinfo", QString(headOf2).remove("TableCount=2\r\n"));
         },
         {QStringLiteral("gives no TableCount and names 2 table list(s)")},
         3,
         2},
        {"table lists numbered with a gap",
         [&](const QString& data) {
             // The second table list is found under the number 999999999 and its two rows arrive,
             // so items are taken as they are named, not by counting up from 1 until one is
             // missing.
             writeText(data + "head.expinfo",
                       QString(headOf2).replace("FileItem2=", "FileItem999999999="));
         },
         {QStringLiteral("its head list \"ExportData/head.expinfo\" gives TableCount=2 and names 2 "
                         "table list(s), "
                         "while")},
         3,
         2},
        {"source the configuration does not list",
         [&](const QString& data) {
             writeText(data + "head.expinfo",
                       QString(headOf2).replace(b + ".tabinfo", "zz.tabinfo"));
             // The new list borrows the real record file of the second source, so its rows could
             // be read. They are refused because the configuration has no source zz.
             writeText(data + "zz.tabinfo",
                       QStringLiteral("TableName=zz\r\nTableFileCount=1\r\nRecordCount=2\r\n"
                                      "FileItem1=%1.rdata\r\n")
                           .arg(b));
         },
         {QStringLiteral("its table list \"ExportData/zz.tabinfo\" is of the source \"zz\", which "
                         "\"Config/Tables\" "
                         "of its configuration does not list")},
         3,
         -1},
        {"same source twice",
         [&](const QString& data) {
             // The first source is imported once; the second mention is recorded and skipped, and
             // the source it replaced is not created.
             writeText(data + "head.expinfo",
                       QString(headOf2).replace(b + ".tabinfo", a + ".tabinfo"));
         },
         {QStringLiteral(
              "names the table list \"ExportData/%1.tabinfo\" of \"%1\" a second time (FileItem2)")
              .arg(a)},
         3,
         -1},
    };

    // The messages show the path with the separators of the platform, so the expected text has to
    // use them too.
    const QString dumpName = QDir::toNativeSeparators(dumpFile);
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        SCOPED_TRACE(test.name);
        // Each case gets a database file of its own, numbered by its index. In a shared file the
        // tables of an earlier case would hide that one was not created.
        const LineList settings =
            SqliteSettings(m_dir.filePath(QStringLiteral("lists-%1.sqlite").arg(c)));
        // The convert and its mapping are reused for all cases; only the path of the destination
        // changes.
        convert.DestConfig()->Settings().assign(settings);
        TFilePathDBDumpData store;
        store.LoadFromZip(dumpFile);
        test.damage(store.GetFolder() + QStringLiteral("ExportData/"));
        m_display.lines.clear();
        convert.RunImport(store, &m_context, false);
        convert.CopyMapping().CloseConnections();
        const TRunOutcome& outcome = convert.LastOutcome();

        QStringList messages;
        // The error store is read only if the run counted errors, since the outcome names its
        // folder for that case.
        if (outcome.ErrorCount > 0) {
            TFilePathDBDumpData errorStore;
            errorStore.SetFolder(QFileInfo(outcome.ErrorFolder).absolutePath());
            TErrInfoList list(&errorStore);
            list.Track().OpenForViewing();
            for (int i = 0; i < list.EntryCount(); ++i)
                messages << list.Entries(i).Message;
        }
        if (test.said.isEmpty()) {
            EXPECT_EQ(outcome.ErrorCount, 0) << S(messages.join(u'\n'));
        } else {
            // The exact count also catches an error that no part describes, which the search below
            // would not notice.
            EXPECT_EQ(outcome.ErrorCount, test.said.size()) << S(messages.join(u'\n'));
        }
        for (const QString& part : test.said) {
            const auto it =
                std::find_if(messages.cbegin(), messages.cend(), [&](const QString& message) {
                    // The part alone is not enough: the message must also begin with the name of
                    // the dump, so that a reader knows which file is damaged.
                    return message.contains(part) &&
                           message.startsWith(
                               QStringLiteral("The dump \"%1\" is damaged: ").arg(dumpName));
                });
            EXPECT_NE(it, messages.cend()) << "no error says: " << S(part) << "\nrecorded:\n"
                                           << S(messages.join(u'\n'));
        }
        // A bare system message such as "No such file or directory" would contain this word; the
        // damage has to be described in terms of the dump instead.
        for (const QString& message : messages)
            EXPECT_FALSE(message.contains(QStringLiteral("directory"))) << S(message);

        // Opened anew for each case, because dest() keeps its connection as long as the kind stays
        // the same and would go on reading the first case's file.
        auto check = OpenConnection(kSQLite, settings);
        for (const auto& [table, rows] : {std::pair{a, test.rowsA}, std::pair{b, test.rowsB}}) {
            const bool exists =
                check
                    ->QueryValue(
                        QStringLiteral("select count(*) from sqlite_master where type = 'table' "
                                       "and upper(name) = '%1'")
                            .arg(table.toUpper()))
                    .toInt() > 0;
            if (rows < 0) {
                EXPECT_FALSE(exists) << S(table);
            } else {
                ASSERT_TRUE(exists) << S(table);
                EXPECT_EQ(CountRows(*check, Quoted(kSQLite, table.toUpper())), rows) << S(table);
            }
        }
    }
}

// ---------------------------------------------------------------- server-free parts

TEST(ConnectionUrlTest, ReadsEveryKindAndRefusesPasswords)
{
    // This test has no fixture and must fill the registry itself; it frees it again at the end, so
    // the next test starts without it.
    InstallEngineRegistrations();
    const TConnectionUrl mysql = ParseConnectionUrl(QStringLiteral("mysql://app@db.example:3307/shop"));
    EXPECT_EQ(mysql.Kind, kMySQL);
    EXPECT_EQ(mysql.Settings.value(SettingsKey::Username), QStringLiteral("app"));
    EXPECT_EQ(mysql.Settings.value(SettingsKey::Server), QStringLiteral("db.example"));
    EXPECT_EQ(mysql.Settings.value(SettingsKey::Port), QStringLiteral("3307"));
    EXPECT_EQ(mysql.Settings.value(SettingsKey::Database), QStringLiteral("shop"));
    EXPECT_EQ(mysql.Settings.value(SettingsKey::ProviderName), QStringLiteral("MySQL"));

    const TConnectionUrl pg = ParseConnectionUrl(QStringLiteral("postgresql://ana@127.0.0.1/dw?schema=stage"));
    EXPECT_EQ(pg.Kind, kPostgreSQL);
    // The URL names no port, so the usual one of PostgreSQL has to be filled in.
    EXPECT_EQ(pg.Settings.value(SettingsKey::Port), QStringLiteral("5432"));
    EXPECT_EQ(pg.Settings.value(SettingsKey::Schema), QStringLiteral("stage"));

    const TConnectionUrl sqlite = ParseConnectionUrl(QStringLiteral("sqlite:/tmp/x.db"));
    EXPECT_EQ(sqlite.Kind, kSQLite);
    EXPECT_EQ(sqlite.Settings.value(SettingsKey::Database), QStringLiteral("/tmp/x.db"));

    const TConnectionUrl direct = ParseConnectionUrl(QStringLiteral("oracle://scott@//10.0.0.5:1521/ORCL"));
    EXPECT_EQ(direct.Settings.value(SettingsKey::Direct), QStringLiteral("True"));
    EXPECT_EQ(direct.Settings.value(SettingsKey::Server), QStringLiteral("10.0.0.5:1521:ORCL"));
    const TConnectionUrl alias = ParseConnectionUrl(QStringLiteral("oracle://scott@PROD"));
    EXPECT_EQ(alias.Settings.value(SettingsKey::Direct), QStringLiteral("False"));
    EXPECT_EQ(alias.Settings.value(SettingsKey::Server), QStringLiteral("PROD"));

    // In order: a password in the user part, a password as a parameter, an unknown scheme, a port
    // above 65535, a missing database and a missing file name.
    for (const char* bad : {"mysql://app:secret@db/shop", "postgresql://a@h/db?password=secret", "ftp://h/x",
                            "mysql://app@db:99999/shop", "mysql://app@db", "sqlite:"}) {
        try {
            ParseConnectionUrl(QString::fromLatin1(bad));
            // Reached only if the parser did not throw; the loop then goes on with the next URL.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EKelvaneError& error) {
            // The refused text contains the password, so the message may not repeat the URL as it
            // was typed.
            EXPECT_FALSE(error.message().contains(QStringLiteral("secret"))) << S(error.message());
            EXPECT_TRUE(error.message().contains(QStringLiteral("connection URL"))) << S(error.message());
        }
    }
    try {
        ParseConnectionUrl(QStringLiteral("mysql://app:secret@db/shop"));
    } catch (const EKelvaneError& error) {
        // The refusal has to tell the user what to do instead, which is to name a password file.
        EXPECT_TRUE(error.message().contains(QStringLiteral("password"))) << S(error.message());
        EXPECT_TRUE(error.message().contains(QStringLiteral("--password-file-source"))) << S(error.message());
    }
    FreeConvertManager();
}

TEST(TerminalShowProcessTest, DrawsOneStatusLineOnATerminal)
{
    QString text;
    QTextStream out(&text);
    qint64 now = 0;
    // The clock is passed in as a function that reads the local variable, so the test moves time
    // by assigning to it and needs no waiting. The other arguments turn the terminal mode on and
    // set the width to 100 columns.
    TerminalShowProcess display(out, true, 100, [&now] { return now; });
    display.BeginProgress(0, 100);
    display.Message(QStringLiteral("Starting copy table \"orders\""));
    now = 1000;
    display.RowsDone(QStringLiteral("ORDERS"), 1, 5000);
    now = 2000;
    display.Progress(40, QString());
    display.RowsDone(QStringLiteral("ORDERS"), 2001, 5000);
    const QString line = display.StatusLine();
    EXPECT_TRUE(line.contains(QStringLiteral("ORDERS"))) << S(line);
    EXPECT_TRUE(line.contains(QStringLiteral("2001/5000 rows"))) << S(line);
    // The rate is 2001 rows over the one second between the first report of this table at 1000 ms
    // and the current time of 2000 ms.
    EXPECT_TRUE(line.contains(QStringLiteral("2001 rows/s"))) << S(line);
    // The bar has 20 cells, so 40 percent fills 8 of them and leaves 12 dots.
    EXPECT_TRUE(line.contains(QStringLiteral("[########............]  40%"))) << S(line);
    // The line has to stay shorter than the terminal is wide; once wrapped, it could no longer be
    // redrawn in place.
    EXPECT_LT(line.size(), 100);
    // Redraws in place, and at most every 250 ms.
    const qsizetype draws = text.count(QStringLiteral("\r\x1b[K"));
    // Only 100 ms after the last draw, so this report changes the numbers but draws nothing; at
    // 2300 ms the 250 ms have passed and the next report is drawn.
    now = 2100;
    display.RowsDone(QStringLiteral("ORDERS"), 2100, 5000);
    EXPECT_EQ(text.count(QStringLiteral("\r\x1b[K")), draws);
    now = 2300;
    display.RowsDone(QStringLiteral("ORDERS"), 2300, 5000);
    EXPECT_GT(text.count(QStringLiteral("\r\x1b[K")), draws);
    EXPECT_TRUE(text.contains(QStringLiteral("Starting copy table \"orders\"\n")));
}

TEST(TerminalShowProcessTest, PrintsPlainLinesWithoutATerminal)
{
    QString text;
    QTextStream out(&text);
    qint64 now = 0;
    {
        // The inner block ends the display before the text is compared, so whatever it writes up
        // to its end is included.
        TerminalShowProcess display(out, false, 80, [&now] { return now; });
        display.BeginProgress(0, 100);
        display.Message(QStringLiteral("Starting copy table \"a\""));
        // Row counts are for the redrawn status line; without a terminal they leave no line in the
        // expected text.
        display.RowsDone(QStringLiteral("A"), 10, 0);
        display.Caption(QStringLiteral("Copy data to A, record 10."));
        display.Status(QStringLiteral("Found 1 errors"));
        now = 100;
        // The status held back is not lost: it is written when the progress ends, which is why it
        // follows the final message in the expected text.
        display.Status(QStringLiteral("Found 2 errors")); // within 3 s: held back
        display.Progress(100, QStringLiteral("Data successfully migrated"));
        display.Caption(QStringLiteral("Data successfully migrated")); // not repeated
        display.EndProgress();
    }
    EXPECT_EQ(S(text), "Starting copy table \"a\"\nCopy data to A, record 10.\nFound 1 errors\n"
                       "Data successfully migrated\nFound 2 errors\n");
    // A carriage return would spoil output that goes to a file or a pipe.
    EXPECT_FALSE(text.contains(u'\r'));
}

// ---------------------------------------------------------------- the program

namespace {

ProgramRun RunProgram(const QStringList& arguments, int timeoutMs,
                      const std::function<void(QProcess&)>& whileRunning)
{
    ProgramRun run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the program finds no display even when the tests run on a desktop.
    // The check that a window needs a display depends on it.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVANE_BINARY), arguments);
    if (!process.waitForStarted(10000))
        return run;
    // Closes the program's standard input, so that a question for a password meets the end of
    // input instead of waiting until the timeout.
    process.closeWriteChannel();
    // The callback runs while the program is still working and may read its output. What it reads
    // is consumed and does not appear in the result's out.
    if (whileRunning)
        whileRunning(process);
    process.waitForFinished(timeoutMs);
    // The exit code has a meaning only after a normal end; a crash is reported as minus one.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out += QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The script is located from the path of this source, so the working directory of the test run
// does not need to be the folder of the script.
QString ServicesScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/services.sh");
}

} // namespace

TEST_F(EngineTest, HeadlessProgramAnswersZeroOneAndTwo)
{
    REQUIRE_MYSQL();
    const QString table = sourceTable(QStringLiteral("cli"), QStringLiteral("id int not null primary key, v int"));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1,1),(2,2),(3,3)").arg(table));
    const QString passwordFile = m_dir.filePath(QStringLiteral("source.pw"));
    {
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file ends with a line break, as an editor would leave it, and this must not become
        // part of the password.
        file.write((m_mysql.password + u'\n').toUtf8());
    }
    const QString sqlite = m_dir.filePath(QStringLiteral("cli-%1.sqlite").arg(m_suffix));
    const QString config = m_dir.filePath(QStringLiteral("cli.VTcfg"));
    // The same run is described by switches and saved as a configuration, which the second run
    // then uses without any of them.
    const QStringList oneLine{QStringLiteral("--headless"), QStringLiteral("/run"), QStringLiteral("/operation:move"),
                              QStringLiteral("--source"), m_mysql.url, QStringLiteral("--dest"),
                              QStringLiteral("sqlite:") + sqlite, QStringLiteral("--tables"), table,
                              QStringLiteral("--password-file-source"), passwordFile,
                              QStringLiteral("--save-config"), config};

    // 0: every row copied.
    const ProgramRun clean = RunProgram(oneLine);
    EXPECT_EQ(clean.exitCode, 0) << S(clean.out) << S(clean.err);
    EXPECT_TRUE(clean.out.contains(QStringLiteral("End copy table \"%1\", error=0,copy record=3,create=True").arg(table)))
        << S(clean.out);
    EXPECT_TRUE(clean.out.contains(QStringLiteral("The log file has been saved to"))) << S(clean.out);
    // The password appears in neither output stream, although the program has read it from its
    // file and connected with it.
    EXPECT_FALSE(clean.out.contains(m_mysql.password));
    EXPECT_FALSE(clean.err.contains(m_mysql.password));
    EXPECT_TRUE(QFileInfo(config).isFile());

    // 1: the saved configuration runs again, and every row now collides.
    const ProgramRun errors = RunProgram({QStringLiteral("--headless"), QStringLiteral("/run"),
                                          QStringLiteral("/operation:move"), QStringLiteral("/config:") + config});
    EXPECT_EQ(errors.exitCode, 1) << S(errors.out) << S(errors.err);
    // The closing line break is trimmed first; otherwise the last element of the split would be
    // empty and not the summary.
    const QStringList outLines = errors.out.trimmed().split(u'\n');
    EXPECT_TRUE(outLines.last().contains(QStringLiteral("3 errors were recorded"))) << S(errors.out);
    const QRegularExpression folderPattern(QStringLiteral("error store is in \"([^\"]+)\""));
    const QRegularExpressionMatch folder = folderPattern.match(outLines.last());
    ASSERT_TRUE(folder.hasMatch());
    EXPECT_TRUE(QFileInfo(folder.captured(1) + QStringLiteral("/error.errinfo")).isFile());
    // The folder printed in the summary can be passed back to the program as it is.
    const ProgramRun printed = RunProgram({QStringLiteral("--print-errors"), folder.captured(1)});
    EXPECT_EQ(printed.exitCode, 0) << S(printed.err);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("SumCount=3"))) << S(printed.out);
    EXPECT_TRUE(printed.out.contains(QStringLiteral("kind 1 Insert record error"))) << S(printed.out);
    // The stored rows are printed with their values, here the row with id 2.
    EXPECT_TRUE(printed.out.contains(QStringLiteral("      v = 2"))) << S(printed.out);

    // 2: an unreadable configuration, an unknown kind, a password argument, a window.
    const QString garbage = m_dir.filePath(QStringLiteral("garbage.VTcfg"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a configuration");
    }
    // The three codes differ in how far the run got: 0 and 1 mean that it ran, without or with
    // errors, and 2 that it could not be started as asked.
    const ProgramRun unreadable = RunProgram({QStringLiteral("--headless"), QStringLiteral("/run"),
                                              QStringLiteral("/operation:move"), QStringLiteral("/config:") + garbage});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.err.contains(QStringLiteral("garbage.VTcfg"))) << S(unreadable.err);
    const ProgramRun unknownKind = RunProgram({QStringLiteral("--headless"), QStringLiteral("/run"),
                                               QStringLiteral("/operation:move"), QStringLiteral("--source"),
                                               m_mysql.url, QStringLiteral("--dest"), QStringLiteral("mssql://sa@h/db")});
    EXPECT_EQ(unknownKind.exitCode, 2);
    EXPECT_TRUE(unknownKind.err.contains(QStringLiteral("mssql"))) << S(unknownKind.err);
    // The switch is refused for itself; a password on the command line could be seen by other
    // users of the machine.
    const ProgramRun passwordArgument = RunProgram({QStringLiteral("--headless"), QStringLiteral("--password"),
                                                    QStringLiteral("x")});
    EXPECT_EQ(passwordArgument.exitCode, 2);
    // Started without --headless, the program wants to open a window, and RunProgram has removed
    // the display settings.
    const ProgramRun window = RunProgram({QStringLiteral("/operation:config")});
    EXPECT_EQ(window.exitCode, 2);
    EXPECT_TRUE(window.err.contains(QStringLiteral("needs a display"))) << S(window.err);
}

TEST_F(EngineTest, DestinationStoppedMidRunEndsItWithOneConnectionError)
{
    REQUIRE_MYSQL();
    // The shared PostgreSQL of the environment can't be stopped for one test, so a private one is
    // started, which needs the script and installed server binaries.
    if (!QFileInfo(ServicesScript()).isFile() || QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty())
        GTEST_SKIP() << "no PostgreSQL server binaries to start a private server that can be stopped";
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const QString stateDir = state.path();
    // Called during the run and again by TearDown. It holds its own copy of the path, because the
    // local variables of this test are gone by then.
    auto stopServer = [stateDir] {
        QProcess::execute(QStringLiteral("bash"), {ServicesScript(), QStringLiteral("stop"), stateDir});
    };
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {ServicesScript(), QStringLiteral("start"), stateDir,
                                                         QStringLiteral("pg")}),
              0);
    m_cleanups.push_back(stopServer);
    // The script leaves the URL of the server it started in this file, in the form
    // KELVANE_TEST_PG='...', from which the pattern takes the part between the quotes.
    QFile envFile(stateDir + QStringLiteral("/pg/env"));
    ASSERT_TRUE(envFile.open(QIODevice::ReadOnly));
    const QRegularExpression urlPattern(QStringLiteral("KELVANE_TEST_PG='([^']+)'"));
    const QRegularExpressionMatch urlMatch = urlPattern.match(QString::fromUtf8(envFile.readAll()));
    ASSERT_TRUE(urlMatch.hasMatch());
    // Kept in a local variable and not in m_pg, so the fixture's own settings never point to the
    // server that is about to be stopped.
    const ServerUrl pg = SplitServerUrl(urlMatch.captured(1));

    const QString first = sourceTable(QStringLiteral("lost_a"), QStringLiteral("id int not null primary key, v varchar(40)"));
    const QString second = sourceTable(QStringLiteral("lost_b"), QStringLiteral("id int not null primary key"));
    source().ExecSQL(QStringLiteral("insert into `%1` with recursive s(n) as (select 1 union all select n+1 "
                                    "from s where n < 200000) select n, concat('row ', n) from s")
                         .arg(first));
    source().ExecSQL(QStringLiteral("insert into `%1` values (1)").arg(second));

    // One row per round trip, so that the copy lasts long enough to be interrupted.
    const QString optionsFile = DataFolder() + QStringLiteral("kelvane.goption");
    ForceFolders(optionsFile);
    {
        QFile file(optionsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BatchRows=1\r\n");
    }
    // The options file lies outside the temporary folder and would slow down later runs if it
    // stayed.
    m_cleanups.push_back([optionsFile] { QFile::remove(optionsFile); });
    const QString sourcePassword = m_dir.filePath(QStringLiteral("s.pw"));
    const QString destPassword = m_dir.filePath(QStringLiteral("d.pw"));
    for (const auto& [path, secret] : {std::pair{sourcePassword, m_mysql.password}, std::pair{destPassword, pg.password}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(secret.toUtf8());
    }

    // Stays false if the program could not be started, because RunProgram then returns without
    // calling the callback.
    bool stopped = false;
    const ProgramRun run = RunProgram(
        {QStringLiteral("--headless"), QStringLiteral("/run"), QStringLiteral("/operation:move"),
         QStringLiteral("--source"), m_mysql.url, QStringLiteral("--dest"), pg.url, QStringLiteral("--tables"),
         first + u',' + second, QStringLiteral("--password-file-source"), sourcePassword,
         QStringLiteral("--password-file-dest"), destPassword},
        300000, [&](QProcess& process) {
            QString seen;
            // Waits for the first table to begin, at most 600 times 100 ms, about a minute, and
            // gives up early if the program has already ended.
            for (int i = 0; i < 600 && process.state() == QProcess::Running; ++i) {
                process.waitForReadyRead(100);
                seen += QString::fromUtf8(process.readAllStandardOutput());
                if (seen.contains(QStringLiteral("Starting copy table \"%1\"").arg(first)))
                    break;
            }
            // Gives the copy time to write some rows, so the server disappears in the middle of
            // the table and not at its start.
            QThread::msleep(1500);
            stopServer();
            stopped = true;
        });
    ASSERT_TRUE(stopped);
    // A destination lost on the way counts as a run with errors, not as one that could not start,
    // which would be 2.
    EXPECT_EQ(run.exitCode, 1) << S(run.out) << S(run.err);
    EXPECT_TRUE(run.out.contains(QStringLiteral("the run ended before its last table"))) << S(run.out);
    EXPECT_FALSE(run.out.contains(QStringLiteral("Starting copy table \"%1\"").arg(second)))
        << "the run ends with the table that lost its destination\n"
        << S(run.out);
    const QRegularExpressionMatch folder =
        QRegularExpression(QStringLiteral("error store is in \"([^\"]+)\"")).match(run.out);
    ASSERT_TRUE(folder.hasMatch()) << S(run.out);
    TFilePathDBDumpData store;
    store.SetFolder(QFileInfo(folder.captured(1)).absolutePath());
    TErrInfoList list(&store);
    list.Track().OpenForViewing();
    // One error for the lost connection, not one for each of the rows that could no longer be
    // written.
    EXPECT_EQ(list.Track().SumCount(), 1);
    ASSERT_EQ(list.EntryCount(), 1);
    EXPECT_TRUE(list.Entries(0).Message.contains(first, Qt::CaseInsensitive)) << S(list.Entries(0).Message);
}
