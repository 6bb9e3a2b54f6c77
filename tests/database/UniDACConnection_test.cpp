// TUniDAC_Connection against real databases: SQLite files in temporary folders, and the
// MariaDB and PostgreSQL servers named by KELVANE_TEST_MYSQL / KELVANE_TEST_PG (the
// tests that need one skip with the reason when it is not set).
#include "database/UniDACConnection_Unit.h"

#include "ConformanceTarget.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "database/CreateTable.h"
#include "database/DBConvertManager.h"
#include "database/pack/Pack.h"
#include "database/pack/Providers.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// The kinds as plain ints, because the connection constructor, the naming functions and the
// recorded error entries take or hold the kind as an int.
constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kOracle = int(TDBKind::Oracle);
constexpr int kDB2 = int(TDBKind::DB2);
constexpr int kMSSQL = int(TDBKind::MSSQL);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);

// The settings lines a connection configuration would hand over.
LineList SettingsLines(const pack::ConnectionSettings& settings)
{
    LineList lines;
    lines.add(QStringLiteral("MainProperty_ProviderName=") + settings.ProviderName);
    lines.add(QStringLiteral("MainProperty_Username=") + settings.UserName);
    lines.add(QStringLiteral("MainProperty_Password=") + settings.Password);
    lines.add(QStringLiteral("MainProperty_Server=") + settings.Server);
    lines.add(QStringLiteral("MainProperty_Database=") + settings.Database);
    // The port is written even when it is 0. That is harmless for a kind with a default:
    // kPortCases shows that "0" on PostgreSQL becomes 5432.
    lines.add(QStringLiteral("MainProperty_Port=") + QString::number(settings.Port));
    return lines;
}

// Reads a field as text whatever its type. A NULL comes out equal to QString(), and so does an
// empty string, so a test that must tell the two apart cannot use this.
QString Text(const IReadDataRecord& record, int field)
{
    return record.Fields(field)->AsString();
}

// Saves and restores what the connection reads from process-wide state.
class UniDACConnectionTest : public testing::Test {
protected:
    // googletest runs this once per suite, and the parameterised suites derived from this fixture
    // inherit it. Registration therefore happens several times in one process and has to tolerate
    // that; ProvidersRegisterOnce checks it.
    static void SetUpTestSuite()
    {
        pack::RegisterDataAccessProviders();
        InstallDBConvertManager();
    }

    void SetUp() override
    {
        // The module stays in a member so that it is still alive when TearDown resets the manager
        // it was registered with.
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        InstallErrorCodeHook();
        // Save first, then replace: the tests start from default naming options, whatever the
        // process had set. Swapping the two lines would save the defaults and lose the caller's
        // values.
        m_options = DBOption();
        DBOption() = TDBOption();
        // Saved but, unlike DBOption, not emptied. Lines already present stay visible to the test,
        // and lines a test adds go away in TearDown.
        m_globalOptions.assign(GlobalOptions());
        m_stepShare = CancheCurrentShowProcess().StepShare;
        m_stepRowCount = CancheCurrentShowProcess().StepRowCount;
        // The stop request is process-wide. One left standing would end a table read early and
        // turn its result to false.
        ClearStopRequest();
    }

    // googletest calls this after a failed ASSERT too, since that merely returns from the test
    // body, so the process-wide values are put back on that path as well.
    void TearDown() override
    {
        // A test's hook may capture locals of its body by reference. They are gone by now, so the
        // hook must be out before another connection can ask for a login.
        SetLoginPromptHook(nullptr);
        StringResourceManager().Reset();
        DBOption() = m_options;
        GlobalOptions().assign(m_globalOptions);
        CancheCurrentShowProcess().StepShare = m_stepShare;
        CancheCurrentShowProcess().StepRowCount = m_stepRowCount;
        ClearStopRequest();
    }

    // An open SQLite connection on a new file of the temporary folder.
    std::unique_ptr<TUniDAC_Connection> OpenSqlite(bool asDestination = true)
    {
        // EXPECT instead of ASSERT, because ASSERT can be used only in functions that return void.
        // A failure here is recorded, and the caller still gets a connection object.
        EXPECT_TRUE(m_folder.isValid());
        auto connection = std::make_unique<TUniDAC_Connection>(kSQLite);
        LineList settings;
        settings.add(QStringLiteral("MainProperty_ProviderName=SQLite"));
        // The name is fixed, so a second call in the same test opens the same file, while another
        // test has a fixture object and folder of its own.
        settings.add(QStringLiteral("MainProperty_Database=") + m_folder.filePath("test.db"));
        connection->ApplySettings(settings);
        QString message;
        int code = 0;
        // The direction is passed here and not in the settings. It decides which of the DestCon
        // and SourceCon lines of the global options the connection takes.
        EXPECT_TRUE(connection->ConnectWithCode(message, code, asDestination))
            << message.toStdString();
        return connection;
    }

    // An open connection to the server of `variable`, or none with the skip reason.
    std::unique_ptr<TUniDAC_Connection> OpenServer(int kind, const char* variable,
                                                   const QString& provider, QString& skipReason,
                                                   bool asDestination = false,
                                                   const QStringList& extraSettings = {})
    {
        // Without the environment variable this gives no settings and fills skipReason. No failure
        // is recorded, which is how the callers tell a skip from a broken server.
        std::optional<pack::ConnectionSettings> settings =
            test::SettingsFromEnvironment(variable, provider, skipReason);
        if (!settings)
            return nullptr;
        // The kind and the provider name are separate inputs: the kind goes to the constructor,
        // the provider into the settings lines. The caller has to pass a matching pair.
        auto connection = std::make_unique<TUniDAC_Connection>(kind);
        LineList lines = SettingsLines(*settings);
        // Extra lines go in before ApplySettings, so they are handled like the configured ones.
        // The PostgreSQL test sends "Schema=..." this way.
        for (const QString& line : extraSettings)
            lines.add(line);
        connection->ApplySettings(lines);
        QString message;
        int code = 0;
        if (!connection->ConnectWithCode(message, code, asDestination)) {
            // The server was named but did not answer: that is a failure, not a reason to skip.
            // The null result is the same as above, so callers must look at HasFailure() before
            // they skip.
            ADD_FAILURE() << "cannot connect to " << variable << ": " << message.toStdString();
            return nullptr;
        }
        return connection;
    }

    // The folder is deleted together with the fixture object. Connections are locals of the test
    // body and are destroyed before that, so the database file is closed by then.
    QTemporaryDir m_folder;

private:
    // What SetUp stored for TearDown. The members are private so that a test cannot overwrite the
    // saved values by accident.
    std::unique_ptr<TStoreModule> m_texts;
    TDBOption m_options;
    LineList m_globalOptions;
    double m_stepShare = 0;
    int m_stepRowCount = 0;
};

// Drops the named tables when the test ends.
class TableCleanup {
public:
    // Keeps a reference to the connection, so the object must be declared after the connection it
    // uses. Locals are destroyed in reverse order, and the drops then run while the connection
    // still exists.
    TableCleanup(IDBConnection& connection, QStringList tables)
        : m_connection(connection), m_tables(std::move(tables))
    {
    }
    // An exception that left a destructor would end the process, so a failed drop is swallowed.
    // The try block is inside the loop: one table that cannot be dropped does not keep the others
    // from being dropped.
    ~TableCleanup()
    {
        for (const QString& table : m_tables) {
            try {
                // IF EXISTS lets a test list tables that may not be there, such as the "_Copy"
                // table a repair normally removes itself.
                m_connection.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
            } catch (const std::exception&) {
            }
        }
    }

private:
    IDBConnection& m_connection;
    QStringList m_tables;
};

// What the copy engine's callbacks saw.
struct ReadLog {
    // "begin" and "record" in the order the callbacks ran, so a test can check both the order and
    // that one of them did not run.
    std::vector<std::string> events;
    // One entry per record callback, with the fields as text in record order. A refused row and
    // the row that requests the stop are included, since the row is stored before either is
    // decided.
    std::vector<QStringList> rows;
    // This and the next two pointers are borrowed. The connection keeps the lists of a read among
    // its resources until the next connect, so tests may look at them after the read but not after
    // connecting again.
    TDatasetFieldDefList* fieldDefs = nullptr;
    IIndexMetadataList* indexes = nullptr;
    TFieldMetadataList* fields = nullptr;
    int beginKind = 0;
    // The answer of the begin callback. With false the read gives up before its first row and
    // reports failure.
    bool accept = true;
    // The record callback answers false for this row (1-based), 0 never.
    int refuseRow = 0;
    // The stop request is set during this row (1-based), 0 never.
    int stopAtRow = 0;
    // Runs with the 1-based row number after the row is stored and before the stop check. It lets
    // a test interfere while the read is still going on, for example by killing the session.
    std::function<void(int row)> duringRow;

    // The returned callback captures this object, so the log must stay in place until the read has
    // returned.
    TBeginTableCallback begin()
    {
        return [this](int kind, TDatasetFieldDefList& defs, TErrInfoList*, IIndexMetadataList* ix,
                      TFieldMetadataList& metadata) {
            events.push_back("begin");
            beginKind = kind;
            fieldDefs = &defs;
            indexes = ix;
            fields = &metadata;
            return accept;
        };
    }
    TRecordCallback record()
    {
        return [this](IReadDataRecord& record, TErrInfoList*) {
            events.push_back("record");
            QStringList values;
            for (int i = 0; i < record.FieldCount(); ++i)
                values << Text(record, i);
            rows.push_back(values);
            // Counting after the push makes the number 1-based. With stopAtRow = 2 the second row
            // is already in the list when the stop is requested, so the log ends with 2 rows.
            const int row = int(rows.size());
            if (duringRow)
                duringRow(row);
            // The stop goes through the process-wide request and not through the answer: the
            // callback still returns true for this row, unless refuseRow names it as well. A false
            // result of the read then comes from the stop alone.
            if (row == stopAtRow)
                RequestStop();
            return row != refuseRow;
        };
    }
};

// ---------------------------------------------------------------- settings

struct PortCase {
    const char* name;
    int kind;
    // Kept as text because the reading of the text is what is tested, including text that is no
    // number.
    QString portText;
    int expected;
};

// The parameterised suites combine the shared fixture with a case type, so each case also gets the
// provider registration and the saved process state.
class PortDefaultTest : public UniDACConnectionTest, public testing::WithParamInterface<PortCase> {};

// No connection is opened: ApplySettings alone decides the port, and the test reads it back from
// the pack settings.
TEST_P(PortDefaultTest, PortIsReadOrTakenFromTheKind)
{
    const PortCase& c = GetParam();
    TUniDAC_Connection connection(c.kind);
    LineList settings;
    settings.add(QStringLiteral("MainProperty_Port=") + c.portText);
    connection.ApplySettings(settings);
    EXPECT_EQ(connection.PackConnection().Settings().Port, c.expected);
}

// A port is taken from the text only when it is a positive number: "3307" stays 3307, while "abc"
// on Oracle gives 1521 and "0" or "-5" on PostgreSQL gives 5432. DB2 and SQLite have no default
// here, so an empty value leaves 0.
const PortCase kPortCases[] = {
    {"MySQLEmpty", kMySQL, QString(), 3306},
    {"MySQLGiven", kMySQL, QStringLiteral("3307"), 3307},
    {"OracleNotANumber", kOracle, QStringLiteral("abc"), 1521},
    {"MSSQLEmpty", kMSSQL, QString(), 1433},
    {"PostgreSQLZero", kPostgreSQL, QStringLiteral("0"), 5432},
    {"PostgreSQLNegative", kPostgreSQL, QStringLiteral("-5"), 5432},
    {"DB2NoPortAtAll", kDB2, QString(), 0},
    {"SQLiteNoPortAtAll", kSQLite, QString(), 0},
};
// The generator gives the cases readable names. googletest requires them to be unique within the
// suite and made of letters, digits and underscores, which limits what the name column may hold.
INSTANTIATE_TEST_SUITE_P(Kinds, PortDefaultTest, testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ApplySettings splits its input: the six connection values move into fields of their own and
// leave the option list, and the other lines remain options. A value left in both places could be
// changed in one and stay old in the other.
TEST_F(UniDACConnectionTest, SettingsTakeTheConnectionValuesOutOfTheOptions)
{
    TUniDAC_Connection connection(kMySQL);
    LineList settings({QStringLiteral("MainProperty_ProviderName=MySQL"),
                       QStringLiteral("MainProperty_Username=app"),
                       QStringLiteral("MainProperty_Password=secret"),
                       QStringLiteral("MainProperty_Server=db.example"),
                       QStringLiteral("MainProperty_Database=shop"),
                       QStringLiteral("MainProperty_Port=3310"),
                       QStringLiteral("MainProperty_LoginPrompt=False"),
                       QStringLiteral("MainProperty_IP=10.0.0.1"),
                       QStringLiteral("Embedded=False")});
    connection.ApplySettings(settings);

    const pack::ConnectionSettings& applied = connection.PackConnection().Settings();
    EXPECT_EQ(applied.ProviderName, "MySQL");
    EXPECT_EQ(applied.UserName, "app");
    EXPECT_EQ(applied.Password, "secret");
    EXPECT_EQ(applied.Server, "db.example");
    EXPECT_EQ(applied.Database, "shop");
    EXPECT_EQ(applied.Port, 3310);
    // The prompt flag of the pack settings is false, while its line is still among the options
    // further down. The line is read but, unlike the six values, not taken out.
    EXPECT_FALSE(applied.LoginPrompt);

    const LineList& options = applied.Options;
    for (const char* removed : {"MainProperty_ProviderName", "MainProperty_Username",
                                "MainProperty_Password", "MainProperty_Server",
                                "MainProperty_Database", "MainProperty_Port"})
        EXPECT_FALSE(options.hasName(QString::fromLatin1(removed))) << removed;
    // Searches the whole option text and not a single name, so the password would also be noticed
    // under another key.
    EXPECT_FALSE(options.text().contains(QStringLiteral("secret")));
    EXPECT_EQ(options.value("MainProperty_LoginPrompt"), "False");
    EXPECT_EQ(options.value("MainProperty_IP"), "10.0.0.1");
    EXPECT_EQ(options.value("Embedded"), "False");
    // This line was not in the input: ApplySettings adds the timeout for MySQL itself.
    EXPECT_EQ(options.value("MySQL.ConnectionTimeout"), "300");
}

// The timeout option carries the provider's name as its prefix. No provider name is set here, so
// the choice follows the kind given to the constructor.
TEST_F(UniDACConnectionTest, ConnectionTimeoutOptionByKind)
{
    TUniDAC_Connection oracle(kOracle);
    oracle.ApplySettings(LineList({QStringLiteral("MainProperty_Server=XE")}));
    EXPECT_EQ(oracle.PackConnection().Option("Oracle.ConnectionTimeout"), "300");
    EXPECT_TRUE(oracle.PackConnection().Option("MySQL.ConnectionTimeout").isEmpty());

    TUniDAC_Connection postgres(kPostgreSQL);
    postgres.ApplySettings(LineList({QStringLiteral("MainProperty_Server=pg")}));
    // The server line has moved into its field and no timeout is added for this kind, which leaves
    // the option list empty.
    EXPECT_TRUE(postgres.PackConnection().Settings().Options.isEmpty());
}

struct LoginPromptCase {
    const char* name;
    QString line; // empty: no line
    bool expected;
};

// Separate from PortDefaultTest because a googletest parameter suite has one case type.
class LoginPromptSettingTest : public UniDACConnectionTest,
                               public testing::WithParamInterface<LoginPromptCase> {};

TEST_P(LoginPromptSettingTest, ReadAsBoolean)
{
    TUniDAC_Connection connection(kMySQL);
    LineList settings;
    // The empty text of the "Missing" case leaves the line out altogether. That is a different
    // input from a line with an empty value.
    if (!GetParam().line.isEmpty())
        settings.add(QStringLiteral("MainProperty_LoginPrompt=") + GetParam().line);
    connection.ApplySettings(settings);
    EXPECT_EQ(connection.LoginPrompt(), GetParam().expected);
    // The flag of the pack settings stays false even when the connection's own LoginPrompt() is
    // true. Asking is the connection's part, through the hook, and the layer below must not ask a
    // second time.
    EXPECT_FALSE(connection.PackConnection().Settings().LoginPrompt);
}

// "true" counts in any letter case, and so does a number other than 0: "7" is true, "0" is false.
// Other text such as "yes" and a missing line both mean no prompt.
const LoginPromptCase kLoginPromptCases[] = {
    {"TrueMixedCase", QStringLiteral("tRuE"), true}, {"False", QStringLiteral("False"), false},
    {"One", QStringLiteral("1"), true},              {"Seven", QStringLiteral("7"), true},
    {"Zero", QStringLiteral("0"), false},            {"Unreadable", QStringLiteral("yes"), false},
    {"Missing", QString(), false},
};
INSTANTIATE_TEST_SUITE_P(Values, LoginPromptSettingTest, testing::ValuesIn(kLoginPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CharsetCase {
    const char* name;
    int kind;
    QStringList lines;
    // An empty text expects the option to have no value, which differs from "False".
    QString expectedUseUnicode;
};

class CharsetTest : public UniDACConnectionTest, public testing::WithParamInterface<CharsetCase> {};

// The charset line has a side effect on a second option, UseUnicode, and the case table fixes when
// that happens.
TEST_P(CharsetTest, Utf8TurnsUseUnicodeOnForMySQLOnly)
{
    TUniDAC_Connection connection(GetParam().kind);
    connection.ApplySettings(LineList(GetParam().lines));
    EXPECT_EQ(connection.PackConnection().Option("UseUnicode"), GetParam().expectedUseUnicode);
}

// For MySQL "utf-8" in either letter case sets UseUnicode to True and overrides an explicit False.
// "latin1" leaves the given False alone, and "utf8" without the dash does not match, so the option
// stays empty. Oracle does not react to the charset line.
const CharsetCase kCharsetCases[] = {
    {"LowerCaseUtf8", kMySQL, {QStringLiteral("Charset=utf-8"), QStringLiteral("UseUnicode=False")},
     QStringLiteral("True")},
    {"UpperCaseUtf8", kMySQL, {QStringLiteral("Charset=UTF-8")}, QStringLiteral("True")},
    {"OtherCharsetKeepsFalse", kMySQL,
     {QStringLiteral("Charset=latin1"), QStringLiteral("UseUnicode=False")}, QStringLiteral("False")},
    {"Utf8WithoutDashIsNotUtf8", kMySQL, {QStringLiteral("Charset=utf8")}, QString()},
    {"OracleIgnoresCharset", kOracle, {QStringLiteral("Charset=utf-8")}, QString()},
};
INSTANTIATE_TEST_SUITE_P(Settings, CharsetTest, testing::ValuesIn(kCharsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- connecting

TEST_F(UniDACConnectionTest, DirectionOptionsFollowTheCaseSensitivePrefix)
{
    // The text behind the "DestCon.@" or "SourceCon.@" prefix becomes the option line:
    // "DestCon.@UseUnicode=False" gives UseUnicode=False on a destination. A prefix in other
    // letter case does not match, and a line without "=" is dropped.
    GlobalOptions().add(QStringLiteral("DestCon.@UseUnicode=False"));
    GlobalOptions().add(QStringLiteral("destcon.@LowerPrefix=1"));
    GlobalOptions().add(QStringLiteral("SourceCon.@Embedded=True"));
    GlobalOptions().add(QStringLiteral("DestCon.@NoValueLine"));

    // The lines are picked while connecting, because the direction is not known before. Adding
    // them to the global options after this call would be too late for this connection.
    auto destination = OpenSqlite(true);
    const pack::Connection& dest = destination->PackConnection();
    EXPECT_EQ(dest.Option("UseUnicode"), "False");
    EXPECT_TRUE(dest.Option("LowerPrefix").isEmpty());
    EXPECT_TRUE(dest.Option("Embedded").isEmpty());
    EXPECT_FALSE(dest.Settings().Options.text().contains(QStringLiteral("NoValueLine")));
    EXPECT_TRUE(dest.Settings().AsDestination);
    EXPECT_TRUE(destination->OpenedAsDestination());

    // A second connection on the same file, now as a source. It must see the SourceCon line and
    // nothing from the destination's lines.
    auto source = OpenSqlite(false);
    const pack::Connection& src = source->PackConnection();
    EXPECT_TRUE(src.Option("UseUnicode").isEmpty());
    EXPECT_EQ(src.Option("Embedded"), "True");
    EXPECT_FALSE(src.Settings().AsDestination);
}

TEST_F(UniDACConnectionTest, FailedConnectAnswersMessageAndCodeWithoutRaising)
{
    TUniDAC_Connection connection(kSQLite);
    // SQLite creates a missing file but not missing folders, so this path makes the open itself
    // fail.
    connection.ApplySettings(
        LineList({QStringLiteral("MainProperty_ProviderName=SQLite"),
                  QStringLiteral("MainProperty_Database=") + m_folder.filePath("missing/dir/x.db")}));
    QString message;
    int code = 0;
    // The failure has to arrive through the result, the message and the code. An exception here
    // would fail the test.
    EXPECT_FALSE(connection.ConnectWithCode(message, code, true));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_NE(code, 0);
    EXPECT_FALSE(connection.IsConnected());

    // An unknown provider fails before a database is involved. The message must name the provider,
    // since that is what the user has to correct.
    TUniDAC_Connection unknown(kDB2);
    unknown.ApplySettings(LineList({QStringLiteral("MainProperty_ProviderName=NoSuchPack")}));
    message.clear();
    EXPECT_FALSE(unknown.Connect(message, false));
    EXPECT_TRUE(message.contains(QStringLiteral("NoSuchPack")));
}

// A closed connection answers a null pointer, not an empty list. Callers must check for null, and
// can tell "not connected" from "connected, but nothing there".
TEST_F(UniDACConnectionTest, CatalogueListsOfAClosedConnectionAreNone)
{
    TUniDAC_Connection connection(kSQLite);
    EXPECT_EQ(connection.GetTables(), nullptr);
    EXPECT_EQ(connection.GetDatabaseNames(), nullptr);
}

TEST_F(UniDACConnectionTest, LoginPromptAsksOnceWhenConfirmed)
{
    int asked = 0;
    QString seenUser;
    bool confirm = false;
    // The hook gets the user and password by reference and may change them, but the changes count
    // only when it returns true. The lambda reads confirm by reference, so the test can alter its
    // later answers without installing a new hook.
    SetLoginPromptHook([&](QString& user, QString& password) {
        ++asked;
        seenUser = user;
        user = QStringLiteral("entered");
        password = QStringLiteral("pw");
        return confirm;
    });
    TUniDAC_Connection connection(kSQLite);
    connection.ApplySettings(
        LineList({QStringLiteral("MainProperty_ProviderName=SQLite"),
                  QStringLiteral("MainProperty_Username=given"),
                  QStringLiteral("MainProperty_LoginPrompt=True"),
                  QStringLiteral("MainProperty_Database=") + m_folder.filePath("login.db")}));
    QString message;
    // Cancelling the prompt does not cancel the connect: it goes on with the configured values.
    // SQLite needs no login, so it succeeds.
    ASSERT_TRUE(connection.Connect(message, true)) << message.toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seenUser, "given");
    // Cancelled: the values stay and the next connect asks again.
    EXPECT_EQ(connection.PackConnection().Settings().UserName, "given");
    EXPECT_TRUE(connection.LoginPrompt());

    // Once confirmed, the entered values replace the configured ones and the prompt is switched
    // off, so the third connect below reuses them and the counter stays at 2.
    confirm = true;
    ASSERT_TRUE(connection.Connect(message, true));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(connection.PackConnection().Settings().UserName, "entered");
    EXPECT_EQ(connection.PackConnection().Settings().Password, "pw");
    EXPECT_FALSE(connection.LoginPrompt());

    ASSERT_TRUE(connection.Connect(message, true));
    EXPECT_EQ(asked, 2);
}

TEST_F(UniDACConnectionTest, ErrorCodeHookAnswersTheDatabaseCode)
{
    // A DBError answers its own code, and other exceptions answer -1. A caller can thus read -1 as
    // "did not come from the database".
    EXPECT_EQ(UniDACErrorCode(pack::DBError(1062, QStringLiteral("Duplicate entry"))), 1062);
    EXPECT_EQ(UniDACErrorCode(EKelvaneError(QStringLiteral("not a database error"))), -1);
    EXPECT_EQ(UniDACErrorCode(std::runtime_error("plain")), -1);
    // The same answer by way of the hook that SetUp installed, which checks the installation and
    // not just the function.
    EXPECT_EQ(HookedErrorCode(pack::DBError(22001, QStringLiteral("too long"))), 22001);
}

TEST_F(UniDACConnectionTest, ResourcesLiveUntilTheNextConnect)
{
    auto connection = OpenSqlite();
    connection->ExecSQL(QStringLiteral("CREATE TABLE res_t (id INTEGER)"));
    ReadLog log;
    // The fourth argument asks for the structure only, so the empty table is enough and the lists
    // are still built.
    ASSERT_TRUE(connection->ReadTable(QStringLiteral("res_t"), {QStringLiteral("id")}, nullptr,
                                      true, log.record(), log.begin()));
    EXPECT_EQ(connection->Resources().Count(), 3); // metadata, layout, index list
    QString message;
    ASSERT_TRUE(connection->Connect(message, true));
    // Connecting empties the resources. Pointers that callbacks took from the earlier read are
    // invalid from here on.
    EXPECT_EQ(connection->Resources().Count(), 0);
}

TEST_F(UniDACConnectionTest, ProvidersRegisterOnce)
{
    pack::RegisterDataAccessProviders();
    // The lookup ignores letter case: "mysql" here and "MySQL" below must find the same driver.
    pack::Driver* mysql = pack::FindDriver(QStringLiteral("mysql"));
    ASSERT_NE(mysql, nullptr);
    pack::RegisterDataAccessProviders();
    // Compares the pointer and not just the presence. A repeated registration that replaced the
    // driver would leave holders of the old pointer with a different object.
    EXPECT_EQ(pack::FindDriver(QStringLiteral("MySQL")), mysql);
    for (const char* name : {"MySQL", "Oracle", "PostgreSQL", "SQLite"})
        EXPECT_NE(pack::FindDriver(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(UniDACConnectionTest, WriterComesFromTheInstalledFactory)
{
    TUniDAC_Connection connection(kOracle);
    // Without a factory CreateWriter has to throw. A null result would move the error to the first
    // use of the writer.
    SetImportTableFactory(nullptr);
    EXPECT_THROW(connection.CreateWriter(), EKelvaneError);

    // The smallest class that can be created as a writer: the overrides answer success and do
    // nothing, and the inherited constructor takes the owning connection.
    class Writer : public TAbsImportTable {
    public:
        using TAbsImportTable::TAbsImportTable;
        bool Prepare(const QString&, const LineList&, int, const IFieldMetadataList&,
                     const TDatasetFieldDefList&, const IIndexMetadataList*, bool, bool, bool&,
                     TErrInfoList*, bool) override
        {
            return true;
        }
        bool Write(int, IReadDataRecord&, TErrInfoList*) override { return true; }
        void Complete(TErrInfoList*) override {}
    };
    SetImportTableFactory([](TUniDAC_Connection& owner) -> std::unique_ptr<IImportTable> {
        return std::make_unique<Writer>(owner);
    });
    std::unique_ptr<IImportTable> writer = connection.CreateWriter();
    ASSERT_NE(writer, nullptr);
    // The factory is handed the connection that was asked, so the writer must refer to that same
    // object and not to a copy.
    EXPECT_EQ(&static_cast<Writer&>(*writer).Connection(), &connection);
    // The factory is process-wide and TearDown does not touch it, so the test takes it out itself.
    SetImportTableFactory(nullptr);
}

// ---------------------------------------------------------------- naming

TEST(PrimaryKeyNameTest, CandidatesAndOracleCuts)
{
    // The first candidate has no number; a taken one continues with 1, 2 and so on. Taken names
    // are compared without regard to letter case, which is why "orders_primarykey" blocks
    // "ORDERS_PRIMARYKEY".
    EXPECT_EQ(ChoosePrimaryKeyName(kOracle, "ORDERS", {}), "ORDERS_PRIMARYKEY");
    EXPECT_EQ(ChoosePrimaryKeyName(kOracle, "ORDERS", {"orders_primarykey"}), "ORDERS_PRIMARYKEY1");
    EXPECT_EQ(ChoosePrimaryKeyName(kOracle, "ORDERS", {"ORDERS_PRIMARYKEY", "ORDERS_PRIMARYKEY1"}),
              "ORDERS_PRIMARYKEY2");

    // With 40 characters the long suffix cannot fit Oracle's 30, so the short "_PM" is used and
    // the table part is cut to what remains: 27 + 3, 26 + 4 for "_PM1" and 25 + 5 for "_PM10".
    const QString forty = QStringLiteral("ABCDEFGHIJ").repeated(4);
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, forty, 0), forty.left(27) + "_PM");
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, forty, 1), forty.left(26) + "_PM1");
    EXPECT_EQ(ChoosePrimaryKeyName(kOracle, forty, {forty.left(27) + "_PM"}), forty.left(26) + "_PM1");
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, forty, 10), forty.left(25) + "_PM10");
    // Other kinds have no cut.
    EXPECT_EQ(PrimaryKeyNameCandidate(kMySQL, forty, 0), forty + "_PRIMARYKEY");

    // 18 characters: up to n = 9 the full form has at most 30 characters.
    const QString eighteen = QStringLiteral("T23456789012345678");
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, eighteen, 9), eighteen + "_PRIMARYKEY9");
    // One digit more and the full form would have 18 + 11 + 2 = 31 characters. The short form has
    // 18 + 5 = 23, so the table name needs no cut.
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, eighteen, 10), eighteen + "_PM10");
    // 17 characters: n = 10 gives exactly 30 characters, which Oracle accepts.
    const QString seventeen = eighteen.left(17);
    EXPECT_EQ(PrimaryKeyNameCandidate(kOracle, seventeen, 10), seventeen + "_PRIMARYKEY10");
    // The range covers suffix numbers of one, two and three digits. At n = 100 the suffix "_PM100"
    // has 6 characters, which leaves 24 for the table part.
    for (int n = 0; n < 200; ++n)
        EXPECT_LE(PrimaryKeyNameCandidate(kOracle, forty, n).size(), 30) << n;
}

struct TypeNameCase {
    const char* name;
    int kind;
    QString text;
    QString expected;
};

// A plain parameter suite without the shared fixture: the function's answer is tested from the
// kind and the text alone.
class TypeNameNormaliserTest : public testing::TestWithParam<TypeNameCase> {};

TEST_P(TypeNameNormaliserTest, Normalises)
{
    EXPECT_EQ(NormaliseCatalogueTypeName(GetParam().kind, GetParam().text), GetParam().expected);
}

// Text that matches no rule comes back unchanged, so a near miss such as "TO MINUTE" or a
// lower-case Oracle name keeps its spelling. The kind matters too: "16" becomes BIGINT for
// Firebird and stays "16" for MySQL.
const TypeNameCase kTypeNameCases[] = {
    {"OracleTimestamp", kOracle, "TIMESTAMP(6)", "timestamp"},
    {"OracleTimestampWithZone", kOracle, "TIMESTAMP(6) WITH LOCAL TIME ZONE", "timestamp"},
    {"OracleIntervalDay", kOracle, "INTERVAL DAY(2) TO SECOND(6)", "timestamp"},
    {"OracleIntervalYear", kOracle, "INTERVAL YEAR(2) TO MONTH", "timestamp"},
    {"OracleCaseSensitive", kOracle, "timestamp(6)", "timestamp(6)"},
    {"OracleIntervalBadTail", kOracle, "INTERVAL DAY(2) TO MINUTE", "INTERVAL DAY(2) TO MINUTE"},
    {"OracleNumber", kOracle, "NUMBER", "NUMBER"},
    {"PostgreSQLCode", kPostgreSQL, "1043", "character_varying"},
    {"PostgreSQLName", kPostgreSQL, "integer", "integer"},
    {"FirebirdRepeatedCodeFirstLine", int(TDBKind::Firebird), "16", "BIGINT"},
    {"MySQLHasNoTable", kMySQL, "16", "16"},
};
INSTANTIATE_TEST_SUITE_P(Kinds, TypeNameNormaliserTest, testing::ValuesIn(kTypeNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UniDACConnectionTest, StatementNamesFollowTheNameRules)
{
    // The options are set directly on the process-wide object; TearDown puts the saved ones back.
    DBOption().QuoteNames = true;
    DBOption().UpperCaseNames = true;
    auto destination = OpenSqlite(true);
    EXPECT_EQ(destination->StatementName("orders"), "\"ORDERS\"");
    // A quote inside a quoted name is doubled, so a"b is written "A""B" on a destination, where
    // the upper-case option applies as well.
    EXPECT_EQ(destination->StatementName("a\"b"), "\"A\"\"B\"");
    // A source keeps the case its tables have.
    auto source = OpenSqlite(false);
    EXPECT_EQ(source->StatementName("orders"), "\"orders\"");
    EXPECT_EQ(source->StatementName("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(source->CatalogueName("Orders"), "\"Orders\"");

    // The source was opened while quoting was on, and its next name is unquoted. The options are
    // therefore read at each call and not kept from the time of opening.
    DBOption().QuoteNames = false;
    EXPECT_EQ(source->StatementName("orders"), "orders");
    // Without quotes a name with a space or a semicolon would change the statement around it. It
    // is refused with an exception and not altered, because an altered name could mean another
    // table.
    EXPECT_THROW(source->StatementName("order details"), EUnsafeNameError);
    EXPECT_THROW(destination->StatementName("x;drop"), EUnsafeNameError);
}

// ---------------------------------------------------------------- SQLite files

TEST_F(UniDACConnectionTest, QueryValueAndQueryListShapes)
{
    auto connection = OpenSqlite();
    connection->ExecSQL(QStringLiteral("CREATE TABLE q (a TEXT, b INTEGER)"));
    connection->ExecSQL(QStringLiteral("INSERT INTO q VALUES ('x', 1), ('y', 2)"));

    // No row gives an empty text and no error, so the caller cannot tell it from an empty value in
    // a row.
    EXPECT_EQ(connection->QueryValue(QStringLiteral("SELECT a FROM q WHERE b = 99")), QString());
    // The value is the first column of the first row: sorted downwards by b, that is 2 and not
    // "y".
    EXPECT_EQ(connection->QueryValue(QStringLiteral("SELECT b, a FROM q ORDER BY b DESC")), "2");

    // Two or more columns give "first=second" lines and the third column is ignored; a single
    // column gives its bare values.
    auto pairs = connection->QueryList(QStringLiteral("SELECT a, b, 'ignored' FROM q ORDER BY b"));
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs->lines(), QStringList({"x=1", "y=2"}));
    auto single = connection->QueryList(QStringLiteral("SELECT a FROM q ORDER BY b"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->lines(), QStringList({"x", "y"}));

    // The parameters are found in the statement text by name. The same text is passed again when
    // the query runs, and the list is only lent through get(), so the test keeps ownership.
    std::unique_ptr<pack::TParams> params =
        connection->ParseParams(QStringLiteral("SELECT a FROM q WHERE b = :b"));
    ASSERT_EQ(params->Count(), 1);
    params->At(0).SetAsInteger(2);
    EXPECT_EQ(connection->QueryValueWithParams(QStringLiteral("SELECT a FROM q WHERE b = :b"),
                                               params.get()),
              "y");
    // A broken statement raises, while a query that finds nothing does not. This separates an
    // error from an empty result.
    EXPECT_THROW(connection->QueryList(QStringLiteral("SELECT nothing FROM nowhere")), pack::DBError);
    EXPECT_THROW(connection->OpenQuery(QStringLiteral("SELECT nothing FROM nowhere")), pack::DBError);
}

TEST_F(UniDACConnectionTest, ScratchCopyIsNumberedAndNullable)
{
    auto connection = OpenSqlite();
    connection->ExecSQL(QStringLiteral("CREATE TABLE T (id INTEGER NOT NULL, name VARCHAR(10) NOT NULL)"));
    // Occupies the first two names, T_Copy and T_Copy1, so the copy has to become T_Copy2. An
    // existing table must not be reused or overwritten.
    connection->ExecSQL(QStringLiteral("CREATE TABLE T_Copy (x INTEGER)"));
    connection->ExecSQL(QStringLiteral("CREATE TABLE T_Copy1 (x INTEGER)"));

    EXPECT_EQ(connection->CreateScratchCopy(QStringLiteral("T")), "T_Copy2");
    auto copy = connection->GetFields(QStringLiteral("T_Copy2"));
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->Items(0)->GetName(), "id");
    // The copy drops NOT NULL from its columns while the original keeps it. A row that fills just
    // some of the columns can then be put into the copy.
    EXPECT_FALSE(copy->Items(0)->GetNotNull());
    EXPECT_FALSE(copy->Items(1)->GetNotNull());
    EXPECT_TRUE(connection->GetFields(QStringLiteral("T"))->Items(0)->GetNotNull());

    // For an unknown table the answer is an empty name. The table count before and after shows
    // that nothing half-made stays in the database.
    const int tables = connection->GetTables()->Count();
    EXPECT_EQ(connection->CreateScratchCopy(QStringLiteral("NoSuchTable")), QString());
    EXPECT_EQ(connection->GetTables()->Count(), tables);
}

TEST_F(UniDACConnectionTest, ScratchCopyNeverTakesTheTimeSuffix)
{
    // With these options a normally created table would get the suffix. The scratch copy must not,
    // or the name that CreateScratchCopy returns would not be the name of the table.
    DBOption().UseTimeSuffix = true;
    DBOption().TableSuffix = QStringLiteral("_202401011200");
    auto connection = OpenSqlite();
    connection->ExecSQL(QStringLiteral("CREATE TABLE S (id INTEGER)"));
    EXPECT_EQ(connection->CreateScratchCopy(QStringLiteral("S")), "S_Copy");
    EXPECT_TRUE(connection->TableExists(QStringLiteral("S_Copy")));
    EXPECT_FALSE(connection->TableExists(QStringLiteral("S_Copy_202401011200")));
    // The option is process-wide, so making the copy must leave it as it was; otherwise later
    // tables would lose their suffix.
    EXPECT_TRUE(DBOption().UseTimeSuffix);
}

TEST_F(UniDACConnectionTest, FailuresAreRecordedWithTheirKind)
{
    auto connection = OpenSqlite();
    TErrInfoList errors;
    // Names the table that later entries belong to, as the engine does at the start of each table.
    errors.Track().BeginTable(QStringLiteral("missing"), QStringLiteral("missing"));

    // A failure with an error list becomes false plus one entry with the kind of the step, the
    // statement, the database kind and the database's code. DropTable below takes no list and
    // raises instead.
    EXPECT_FALSE(connection->ClearTable(QStringLiteral("missing"), &errors));
    ASSERT_EQ(errors.EntryCount(), 1);
    EXPECT_EQ(errors.Entries(0).Kind, ErrorKind::DeleteData);
    EXPECT_EQ(errors.Entries(0).SQL, "delete from missing");
    EXPECT_EQ(errors.Entries(0).DBKind, kSQLite);
    EXPECT_NE(errors.Entries(0).ErrorCode, -1);

    EXPECT_THROW(connection->DropTable(QStringLiteral("missing")), pack::DBError);

    connection->ExecSQL(QStringLiteral("CREATE TABLE dup (id INTEGER)"));
    TFieldMetadataList fields;
    // -1 stands for a size that is not given, the same value the getters answer for a column
    // without one.
    fields.Add(std::make_unique<TFieldMetadata>("id", "INTEGER", false, -1, -1, -1));
    // Without an error list CreateTable still answers false and does not raise, but the reason is
    // lost. The next call repeats it with the list, and the entry count goes from 1 to 2.
    EXPECT_FALSE(connection->CreateTable(TTableMetadata("dup"), fields, nullptr));
    EXPECT_FALSE(connection->CreateTable(TTableMetadata("dup"), fields, nullptr, &errors));
    ASSERT_EQ(errors.EntryCount(), 2);
    EXPECT_EQ(errors.Entries(1).Kind, ErrorKind::CreateTable);
    EXPECT_TRUE(errors.Entries(1).SQL.startsWith("CREATE TABLE"));

    EXPECT_FALSE(connection->ExecRecorded(QStringLiteral("bogus statement"), 7, &errors));
    EXPECT_FALSE(connection->ExecFormattedRecorded(QStringLiteral("drop table %s"),
                                                   {QStringLiteral("nothere")}, &errors, 7));
    ASSERT_EQ(errors.EntryCount(), 4);
    // The entry holds the finished statement, not the template with its %s, so the user sees what
    // was sent. Two failures above brought the count from 2 to 4.
    EXPECT_EQ(errors.Entries(3).SQL, "drop table nothere");
    // Also shows that the failed attempts to create dup again left the first table in place.
    EXPECT_TRUE(connection->ExecRecorded(QStringLiteral("drop table dup"), 7, &errors));
}

TEST_F(UniDACConnectionTest, CreateTableWithPrimaryIndex)
{
    auto connection = OpenSqlite();
    TFieldMetadataList fields;
    fields.Add(std::make_unique<TFieldMetadata>("id", "INTEGER", true, -1, -1, -1));
    fields.Add(std::make_unique<TFieldMetadata>("name", "VARCHAR", false, -1, 20, -1));
    TIndexMetadataList indexes;
    // What makes this the primary key is the IsPrimary flag set below; the index field carries
    // both its source name and its name in the destination.
    IIndexMetadata& primary = indexes.AddIndex("PRIMARY");
    primary.IsPrimary = true;
    primary.AddField("id").DestName = "id";
    ASSERT_TRUE(connection->CreateTable(TTableMetadata("pk_t"), fields, &indexes));
    connection->ExecSQL(QStringLiteral("INSERT INTO pk_t VALUES (1, 'a')"));
    // Proves the key by its effect: a second row with id 1 is refused. The catalogue check below
    // then shows that the key is also read back.
    EXPECT_THROW(connection->ExecSQL(QStringLiteral("INSERT INTO pk_t VALUES (1, 'b')")),
                 pack::DBError);
    auto read = connection->GetIndexes(QStringLiteral("pk_t"));
    ASSERT_NE(read->FindPrimary(), nullptr);
    EXPECT_EQ(read->FindPrimary()->FieldAt(0).SourceName, "id");
}

TEST_F(UniDACConnectionTest, ReadTableCallbacksRefusalStructureOnlyAndStop)
{
    auto connection = OpenSqlite(false);
    connection->ExecSQL(QStringLiteral("CREATE TABLE r (id INTEGER PRIMARY KEY, v TEXT)"));
    connection->ExecSQL(QStringLiteral("INSERT INTO r VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d')"));
    const QStringList columns{QStringLiteral("id"), QStringLiteral("v")};

    // A step worth at most 19 percent of the bar leaves the row total alone.
    CancheCurrentShowProcess().StepShare = 19;
    // An arbitrary value that the read would replace if it counted the rows, so an untouched 77
    // shows that no count was stored.
    CancheCurrentShowProcess().StepRowCount = 77;
    ReadLog all;
    EXPECT_TRUE(connection->ReadTable("r", columns, nullptr, false, all.record(), all.begin()));
    EXPECT_EQ(CancheCurrentShowProcess().StepRowCount, 77);
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.events.front(), "begin");
    EXPECT_EQ(all.rows[3], QStringList({"4", "d"}));
    EXPECT_EQ(all.beginKind, kSQLite);
    ASSERT_NE(all.fieldDefs, nullptr);
    EXPECT_EQ(all.fieldDefs->Count(), 2);
    EXPECT_EQ(all.fields->Count(), 2);

    ReadLog structure;
    // With the structure-only flag the begin callback runs once and no row follows, although the
    // table has four.
    EXPECT_TRUE(connection->ReadTable("r", columns, nullptr, true, structure.record(),
                                      structure.begin()));
    EXPECT_EQ(structure.events, std::vector<std::string>({"begin"}));

    ReadLog refused;
    // The begin callback refuses, so the read ends before the first row and answers false. This is
    // how a writer that cannot prepare its table skips it.
    refused.accept = false;
    EXPECT_FALSE(connection->ReadTable("r", columns, nullptr, false, refused.record(),
                                       refused.begin()));
    EXPECT_EQ(refused.events, std::vector<std::string>({"begin"}));

    ReadLog failingRow;
    // One refused row makes the result false without ending the read: the caller learns that
    // something was lost, and the remaining rows are still offered.
    failingRow.refuseRow = 2;
    EXPECT_FALSE(connection->ReadTable("r", columns, nullptr, false, failingRow.record(),
                                       failingRow.begin()));
    EXPECT_EQ(failingRow.rows.size(), 4u); // the reading goes on after a refused row

    ReadLog stopped;
    stopped.stopAtRow = 2;
    EXPECT_FALSE(connection->ReadTable("r", columns, nullptr, false, stopped.record(),
                                       stopped.begin()));
    EXPECT_EQ(stopped.rows.size(), 2u);
    // The request outlives the read that obeyed it. It has to be cleared before the next read,
    // which would otherwise be stopped as well.
    ClearStopRequest();

    ReadLog noCallback;
    // Without a record callback the read answers false before it calls begin, so no destination
    // table is prepared for rows that could not be delivered.
    EXPECT_FALSE(connection->ReadTable("r", columns, nullptr, false, nullptr, noCallback.begin()));
    EXPECT_TRUE(noCallback.events.empty());
}

TEST_F(UniDACConnectionTest, ReadTableOfAMissingTableRecordsAReadError)
{
    auto connection = OpenSqlite(false);
    TErrInfoList errors;
    errors.Track().BeginTable(QStringLiteral("absent"), QStringLiteral("absent"));
    CancheCurrentShowProcess().StepShare = 50; // the row count is tried too
    ReadLog log;
    EXPECT_FALSE(connection->ReadTable("absent", {QStringLiteral("id")}, &errors, false,
                                       log.record(), log.begin()));
    EXPECT_TRUE(log.events.empty());
    // Both the row count and the read fail on the missing table, yet a single entry is recorded,
    // with the read's own statement. The failed count leaves the row total at 0, which the last
    // check confirms.
    ASSERT_EQ(errors.EntryCount(), 1);
    EXPECT_EQ(errors.Entries(0).Kind, ErrorKind::ReadData);
    EXPECT_EQ(errors.Entries(0).SQL, "select id from absent");
    EXPECT_EQ(CancheCurrentShowProcess().StepRowCount, 0);
}

TEST_F(UniDACConnectionTest, SqliteIndexes)
{
    auto connection = OpenSqlite(false);
    connection->ExecSQL(QStringLiteral(
        "CREATE TABLE ix (id INTEGER NOT NULL, code TEXT NOT NULL, a INTEGER, b INTEGER, "
        "PRIMARY KEY (id))"));
    connection->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX ix_code ON ix (code)"));
    connection->ExecSQL(QStringLiteral("CREATE INDEX ix_ab ON ix (a, b DESC)"));
    auto indexes = connection->GetIndexes(QStringLiteral("ix"));
    ASSERT_NE(indexes->FindPrimary(), nullptr);
    const IIndexMetadata* composite = nullptr;
    const IIndexMetadata* unique = nullptr;
    // The indexes are looked up by name because the order of the list is not part of what is
    // tested. The pointers belong to the list and live as long as it does.
    for (int i = 0; i < indexes->Count(); ++i) {
        if (indexes->Items(i).IndexName == "ix_ab")
            composite = &indexes->Items(i);
        if (indexes->Items(i).IndexName == "ix_code")
            unique = &indexes->Items(i);
    }
    ASSERT_NE(composite, nullptr);
    ASSERT_NE(unique, nullptr);
    EXPECT_TRUE(unique->IsUnique);
    EXPECT_FALSE(unique->IsPrimary);
    EXPECT_FALSE(composite->IsUnique);
    ASSERT_EQ(composite->FieldCount(), 2);
    EXPECT_EQ(composite->FieldAt(0).SourceName, "a");
    EXPECT_FALSE(composite->FieldAt(0).Descending);
    EXPECT_EQ(composite->FieldAt(1).SourceName, "b");
    // The direction belongs to the field and not to the index: a is ascending and b descending
    // within the same index.
    EXPECT_TRUE(composite->FieldAt(1).Descending);

    // SQLite index names are unique per database: every name counts as taken.
    connection->ExecSQL(QStringLiteral("CREATE TABLE other (x INTEGER)"));
    // Takes the first candidate for the key name, so the answer must move on to the one with 1 at
    // the end.
    connection->ExecSQL(QStringLiteral("CREATE INDEX other_PRIMARYKEY ON other (x)"));
    auto names = connection->GetIndexNames(QStringLiteral("other"));
    // ix_code belongs to the other table ix, and the list for this table still contains it.
    EXPECT_TRUE(names->lines().contains("ix_code"));
    EXPECT_EQ(connection->PrimaryKeyName(QStringLiteral("other")), "other_PRIMARYKEY1");
}

// ---------------------------------------------------------------- MySQL

TEST_F(UniDACConnectionTest, MysqlReadTableWithIndexes)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    if (!connection) {
        // A null connection has two causes. If connecting failed, the failure is already recorded
        // and the test just returns; without it the server is not configured, and the test is
        // skipped with the reason.
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    // The server outlives the test and may be shared, so the table name must not meet one from
    // another run.
    const QString table = test::UniqueTableName("readix");
    TableCleanup cleanup(*connection, {table});
    connection->ExecSQL(QStringLiteral(
        "CREATE TABLE %1 (id INT NOT NULL, code VARCHAR(20) NOT NULL, a INT, b INT, "
        "note VARCHAR(50), amount DECIMAL(10,2), PRIMARY KEY (id), UNIQUE KEY uq_code (code), "
        "KEY ix_ab (a, b DESC))").arg(table));
    // The values can be recomputed from the row number: row 1 has a = 1 % 7 = 1 and b = 1 % 3 = 1.
    // Row 5 has a NULL note, and the others hold a two-byte and a four-byte UTF-8 character, so a
    // text path limited to three bytes would show.
    for (int i = 1; i <= 250; ++i)
        connection->ExecSQL(QStringLiteral("INSERT INTO %1 VALUES (%2, 'c%2', %3, %4, %5, 12.50)")
                                .arg(table)
                                .arg(i)
                                .arg(i % 7)
                                .arg(i % 3)
                                .arg(i == 5 ? QStringLiteral("NULL") : QStringLiteral("'n\u00e4\U0001F600'")));

    CancheCurrentShowProcess().StepShare = 25; // one of four steps: the rows are counted
    CancheCurrentShowProcess().StepRowCount = 0;
    TErrInfoList errors;
    errors.Track().BeginTable(table, table);
    ReadLog log;
    const QStringList columns{"id", "code", "a", "b", "note", "amount"};
    ASSERT_TRUE(connection->ReadTable(table, columns, &errors, false, log.record(), log.begin()));
    EXPECT_EQ(errors.EntryCount(), 0);
    EXPECT_EQ(CancheCurrentShowProcess().StepRowCount, 250);

    // One begin event and 250 record events.
    ASSERT_EQ(log.events.size(), 251u);
    EXPECT_EQ(log.events.front(), "begin");
    ASSERT_EQ(log.rows.size(), 250u);
    // The decimal arrives as "12.50" with its trailing zero. A detour through a floating-point
    // number would give 12.5.
    EXPECT_EQ(log.rows[0], QStringList({"1", "c1", "1", "1", QString::fromUtf8("n\u00e4\U0001F600"), "12.50"}));
    EXPECT_EQ(log.rows[4][4], QString()); // NULL

    ASSERT_NE(log.indexes, nullptr);
    ASSERT_EQ(log.indexes->Count(), 3);
    const IIndexMetadata* primary = log.indexes->FindPrimary();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->IndexName, "PRIMARY");
    EXPECT_TRUE(primary->IsUnique);
    ASSERT_EQ(primary->FieldCount(), 1);
    EXPECT_EQ(primary->FieldAt(0).SourceName, "id");
    // The order of the indexes is left open. The last branch makes sure that nothing else than the
    // three declared indexes turns up.
    for (int i = 0; i < log.indexes->Count(); ++i) {
        const IIndexMetadata& index = log.indexes->Items(i);
        if (index.IndexName == "uq_code") {
            EXPECT_TRUE(index.IsUnique);
            EXPECT_FALSE(index.IsPrimary);
            ASSERT_EQ(index.FieldCount(), 1);
            EXPECT_EQ(index.FieldAt(0).SourceName, "code");
        } else if (index.IndexName == "ix_ab") {
            EXPECT_FALSE(index.IsUnique);
            ASSERT_EQ(index.FieldCount(), 2);
            EXPECT_EQ(index.FieldAt(0).SourceName, "a");
            EXPECT_FALSE(index.FieldAt(0).Descending);
            EXPECT_EQ(index.FieldAt(1).SourceName, "b");
            EXPECT_TRUE(index.FieldAt(1).Descending);
        } else {
            EXPECT_EQ(index.IndexName, "PRIMARY");
        }
    }

    ASSERT_NE(log.fields, nullptr);
    ASSERT_EQ(log.fields->Count(), 6);
    const IFieldMetadata* code = log.fields->FindByName("code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetTypeName(), "varchar");
    EXPECT_EQ(code->GetLength(), 20);
    EXPECT_TRUE(code->GetNotNull());
    const IFieldMetadata* amount = log.fields->FindByName("amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->GetPrecision(), 10);
    EXPECT_EQ(amount->GetScale(), 2);
    EXPECT_FALSE(amount->GetNotNull());
    // The error tracking points to the same lists the callbacks were given, so an error recorded
    // during this table can be described with its fields.
    EXPECT_EQ(errors.Track().CurrentMetadata, log.fields);
    EXPECT_EQ(errors.Track().CurrentFieldDefs, log.fieldDefs);

    // The connection is free again: another statement runs after the read.
    EXPECT_EQ(connection->QueryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), "250");
}

TEST_F(UniDACConnectionTest, MysqlReadQueryRepairsDecimalPrecision)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("readq");
    TableCleanup cleanup(*connection, {table});
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (a DECIMAL(10,2), b DECIMAL(11,0), "
                                       "c VARCHAR(30), d INT)")
                            .arg(table));
    connection->ExecSQL(QStringLiteral("INSERT INTO %1 VALUES (12345678.91, 12345678901, 'x', 7)")
                            .arg(table));

    // A total left by an earlier step. ReadQuery must reset it to 0, since it does not count a
    // query's rows and the progress would otherwise use the old number.
    CancheCurrentShowProcess().StepRowCount = 99;
    // Old content that has to disappear: ReadQuery fills this list anew with one "name=name" line
    // per result column.
    LineList pairs({QStringLiteral("stale=line")});
    ReadLog log;
    TErrInfoList errors;
    ASSERT_TRUE(connection->ReadQuery("q1", "dest", &errors, log.record(), log.begin(), pairs,
                                      QStringLiteral("SELECT a, b, c, d FROM %1").arg(table)));
    EXPECT_EQ(pairs.lines(), QStringList({"a=a", "b=b", "c=c", "d=d"}));
    EXPECT_EQ(CancheCurrentShowProcess().StepRowCount, 0);
    // A query result has no indexes, so the begin callback gets a null pointer here, and its code
    // must allow for that.
    EXPECT_EQ(log.indexes, nullptr);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0], QStringList({"12345678.91", "12345678901", "x", "7"}));

    ASSERT_NE(log.fields, nullptr);
    const IFieldMetadata* a = log.fields->FindByName("a");
    const IFieldMetadata* b = log.fields->FindByName("b");
    const IFieldMetadata* c = log.fields->FindByName("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetTypeName(), "DECIMAL");
    // MySQL describes a decimal result column by its display length, which counts the sign and the
    // decimal point: 12 for DECIMAL(10,2) and 12 again for DECIMAL(11,0). The metadata must give
    // the real precisions, 10 here and 11 for b.
    EXPECT_EQ(a->GetPrecision(), 10);
    EXPECT_EQ(a->GetScale(), 2);
    EXPECT_EQ(a->GetLength(), -1);
    EXPECT_EQ(b->GetPrecision(), 11);
    EXPECT_EQ(b->GetScale(), 0);
    EXPECT_EQ(c->GetTypeName(), "VARCHAR");
    EXPECT_EQ(c->GetLength(), 30);
    // Text has a length and no precision, and the decimal above has it the other way round; the
    // size that does not apply is -1.
    EXPECT_EQ(c->GetPrecision(), -1);

    ReadLog bad;
    // The failing query gets the pairs of the successful one. They must be empty afterwards, so
    // that a caller cannot go on with columns of another query.
    EXPECT_FALSE(connection->ReadQuery("q2", "dest", &errors, bad.record(), bad.begin(), pairs,
                                       QStringLiteral("SELECT nothing FROM %1").arg(table)));
    ASSERT_EQ(errors.EntryCount(), 1);
    EXPECT_EQ(errors.Entries(0).Kind, ErrorKind::ReadData);
    EXPECT_EQ(errors.Entries(0).ErrorCode, 1054); // unknown column
    EXPECT_TRUE(pairs.isEmpty());
}

TEST_F(UniDACConnectionTest, MysqlCatalogueAndMultiByteLength)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("cat");
    TableCleanup cleanup(*connection, {table});
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (id INT NOT NULL, note TEXT)").arg(table));

    EXPECT_TRUE(connection->TableExists(table));
    EXPECT_NE(connection->TableMetadataIfExists(table), nullptr);
    EXPECT_FALSE(connection->TableExists(table + "x"));
    // A quote in the name cannot break out of the catalogue statement's literal.
    EXPECT_FALSE(connection->TableExists(QStringLiteral("x' OR '1'='1")));
    // MySQL also treats a backslash in a literal as an escape. Doubling just the quote would turn
    // \' into \'', where the backslash uses up the first quote and the second ends the literal, so
    // the backslash needs escaping too.
    EXPECT_FALSE(connection->TableExists(QStringLiteral("x\\' OR 1=1 -- ")));

    auto tables = connection->GetTables();
    ASSERT_NE(tables, nullptr);
    bool found = false;
    for (int i = 0; i < tables->Count(); ++i)
        found = found || tables->Items(i).Name == table;
    EXPECT_TRUE(found);
    auto databases = connection->GetDatabaseNames();
    ASSERT_NE(databases, nullptr);
    EXPECT_TRUE(databases->lines().contains(connection->PackConnection().Settings().Database));

    // 0 means not measured yet. The measuring finds 3 bytes for a multi-byte character, and a new
    // connect sets it back to 0, so it must be measured again after reconnecting.
    EXPECT_EQ(connection->MultiByteLength(), 0);
    connection->MeasureMultiByteLength();
    EXPECT_EQ(connection->MultiByteLength(), 3);
    QString message;
    ASSERT_TRUE(connection->Connect(message, false));
    EXPECT_EQ(connection->MultiByteLength(), 0);
}

TEST_F(UniDACConnectionTest, MysqlZeroDatesAreLoggedOncePerTable)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("zd");
    TableCleanup cleanup(*connection, {table});
    // The server's usual modes can refuse zero dates. An empty mode for this session lets the
    // INSERT below store them.
    connection->ExecSQL(QStringLiteral("SET SESSION sql_mode = ''"));
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (id INT, d DATE)").arg(table));
    connection->ExecSQL(QStringLiteral(
        "INSERT INTO %1 VALUES (1, '0000-00-00'), (2, '2024-02-29'), (3, '0000-00-00')").arg(table));

    // The log is process-wide; emptying it makes the count below cover this read alone.
    AppLog().Clear();
    ReadLog log;
    ASSERT_TRUE(connection->ReadTable(table, {"id", "d"}, nullptr, false, log.record(), log.begin()));
    ASSERT_EQ(log.rows.size(), 3u);
    // A zero date is no calendar date and arrives as an empty value.
    EXPECT_EQ(log.rows[0][1], QString());
    QStringList warnings;
    for (const QString& line : AppLog().Lines())
        if (line.contains(QStringLiteral("[Warning]")))
            warnings << line;
    // Two rows have a zero date, but there is one warning for the table, and it carries the
    // number. A warning per row would flood the log on a large table.
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(table));
    // The spaces around the 2 keep a digit inside the table name from matching.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral(" 2 ")));
}

TEST_F(UniDACConnectionTest, MysqlLostConnectionEndsTheTableWithOneError)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    // A second session is needed because the first is busy with its result while the rows are
    // read, and it is the one to be killed.
    auto killer = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip);
    if (!connection || !killer) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("lost");
    // The cleanup uses the surviving session; the other one can no longer drop anything at the
    // end.
    TableCleanup cleanup(*killer, {table});
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, txt TEXT)").arg(table));
    // The sequence table is a MariaDB feature. 20000 rows of 2000 characters make about 40 MB, so
    // the server is still sending when the first row is handled and the kill hits a running read.
    connection->ExecSQL(QStringLiteral("INSERT INTO %1 SELECT seq, REPEAT('x', 2000) FROM seq_1_to_20000")
                            .arg(table));
    // Must be asked before the read starts, while this session can still run a statement.
    const QString id = connection->QueryValue(QStringLiteral("SELECT CONNECTION_ID()"));

    TErrInfoList errors;
    errors.Track().BeginTable(table, table);
    ReadLog log;
    log.duringRow = [&](int row) {
        if (row == 1)
            killer->ExecSQL(QStringLiteral("KILL %1").arg(id));
    };
    EXPECT_FALSE(connection->ReadTable(table, {"id", "txt"}, &errors, false, log.record(),
                                       log.begin()));
    // Fewer rows than the table has shows that the read was really cut off and did not finish from
    // a buffer.
    EXPECT_LT(log.rows.size(), 20000u);
    ASSERT_EQ(errors.EntryCount(), 1);
    EXPECT_EQ(errors.Entries(0).Kind, ErrorKind::ReadData);
    EXPECT_TRUE(errors.Entries(0).Message.contains(table)) << errors.Entries(0).Message.toStdString();
    // The client library reports 2013 when the connection is lost during a query and 2006 when the
    // server has gone away. Which one appears depends on the moment of the kill, so both are
    // accepted.
    EXPECT_TRUE(errors.Entries(0).ErrorCode == 2013 || errors.Entries(0).ErrorCode == 2006)
        << errors.Entries(0).ErrorCode;
    EXPECT_FALSE(connection->IsConnected());
}

TEST_F(UniDACConnectionTest, MysqlExtendFieldLengthsWidensTheTextColumn)
{
    QString skip;
    // Opened as a destination, since the repair changes a table that is being written to.
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip, true);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("ext");
    // The "_Copy" name is listed as well, in case a check ends the test while the scratch copy
    // still exists.
    TableCleanup cleanup(*connection, {table, table + "_Copy"});
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1 (id INT NOT NULL, name VARCHAR(5))").arg(table));

    // The source columns have names of their own, so the repair has to go through the pairs
    // (destination=source) and cannot match the fields by equal names.
    TDatasetFieldDefList layout;
    layout.Add("src_id", TFieldType::ftInteger, true);
    layout.Add("src_name", TFieldType::ftWideString, false);
    TReadDataRecord_Hash record(layout);
    record.Field(0).SetAsText("1");
    record.Field(1).SetAsText(QString::fromUtf8("abcdef\u4e2d")); // 7 characters, 6 + 3 = 9 -> 10
    const LineList destToSource({QStringLiteral("id=src_id"), QStringLiteral("name=src_name")});

    AppLog().Clear();
    ASSERT_TRUE(connection->ExtendFieldLengths(table, destToSource, record));
    EXPECT_EQ(connection->GetFields(table)->FindByName("name")->GetLength(), 10);
    // The scratch copy used to find the failing field is removed again after a successful repair,
    // and also after the refused one at the end of the test.
    EXPECT_FALSE(connection->TableExists(table + "_Copy"));
    ASSERT_FALSE(AppLog().Lines().isEmpty());
    EXPECT_TRUE(AppLog().Lines().last().contains(QStringLiteral("Expanding the fields %1.name").arg(table)));

    // Now the value fits: nothing fails, nothing is widened.
    EXPECT_FALSE(connection->ExtendFieldLengths(table, destToSource, record));
    // A failing field that is not text is not repaired.
    connection->ExecSQL(QStringLiteral("ALTER TABLE %1 MODIFY id TINYINT").arg(table));
    // A TINYINT ends at 127, so 100000 fails in the id field. Widening helps text only, so the
    // answer is false and the table stays as it is.
    record.Field(0).SetAsText("100000");
    EXPECT_FALSE(connection->ExtendFieldLengths(table, destToSource, record));
    EXPECT_FALSE(connection->TableExists(table + "_Copy"));
}

// MODIFY re-declares the whole column: both repairs must declare again what the column
// has besides its type, or the destination stops refusing rows it refused before.
TEST_F(UniDACConnectionTest, MysqlRepairsKeepNotNullDefaultCheckCommentAndCollation)
{
    QString skip;
    auto connection = OpenServer(kMySQL, "KELVANE_TEST_MYSQL", "MySQL", skip, true);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("keep");
    TableCleanup cleanup(*connection, {table, table + "_Copy"});
    // The column's collation differs from the table's default, so losing it in a MODIFY would
    // show. The comment contains quotes, which must be escaped again when the column is declared
    // anew.
    connection->ExecSQL(
        QStringLiteral("CREATE TABLE %1 (id INT NOT NULL, name VARCHAR(5) CHARACTER SET utf8mb4 "
                       "COLLATE utf8mb4_bin NOT NULL DEFAULT 'dflt' COMMENT 'the ''name''' "
                       "CHECK (name <> 'bad')) DEFAULT CHARSET=utf8mb4 COLLATE utf8mb4_general_ci")
            .arg(table));
    // Joins the column's properties into one text, so a single comparison shows what a repair
    // changed. CONCAT_WS leaves out NULL parts, so a lost default would shorten the text and fail
    // the comparison.
    const auto definition = [&] {
        return connection->QueryValue(
            QStringLiteral("SELECT CONCAT_WS('|', IS_NULLABLE, COLUMN_DEFAULT, COLUMN_COMMENT, "
                           "COLLATION_NAME, "
                           "CHARACTER_MAXIMUM_LENGTH) FROM information_schema.COLUMNS WHERE "
                           "TABLE_SCHEMA = DATABASE() "
                           "AND TABLE_NAME = '%1' AND COLUMN_NAME = 'name'")
                .arg(table));
    };
    const auto checks = [&] {
        return connection
            ->QueryValue(
                QStringLiteral("SELECT COUNT(*) FROM information_schema.CHECK_CONSTRAINTS WHERE "
                               "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = '%1'")
                    .arg(table))
            .toInt();
    };
    // Answers true for any exception, so it does not say why a row was refused. The rows are
    // chosen to break one rule at a time.
    const auto refused = [&](const QString& values) {
        try {
            connection->ExecSQL(
                QStringLiteral("INSERT INTO %1 (id, name) VALUES %2").arg(table, values));
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    const auto valueOf = [&](int id) {
        return connection->QueryValue(
            QStringLiteral("SELECT name FROM %1 WHERE id = %2").arg(table).arg(id));
    };

    // The writer's view of the column, read before any repair.
    const std::unique_ptr<TFieldMetadataList> fields = connection->GetFields(table);
    // Points into the list read before the repairs. Neither repair updates it, and the second half
    // of the test depends on this old view.
    const IFieldMetadata* name = fields->FindByName(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);

    // The length repair: 7 characters widen the column to 10, and it keeps the rest.
    TDatasetFieldDefList layout;
    layout.Add("src_id", TFieldType::ftInteger, true);
    layout.Add("src_name", TFieldType::ftWideString, false);
    TReadDataRecord_Hash record(layout);
    record.Field(0).SetAsText("1");
    record.Field(1).SetAsText(QStringLiteral("abcdefg"));
    const LineList destToSource({QStringLiteral("id=src_id"), QStringLiteral("name=src_name")});
    // The value has 7 characters and the column takes 5. The repair makes it 10, and the
    // definition read next must differ from the original in this number alone.
    ASSERT_TRUE(connection->ExtendFieldLengths(table, destToSource, record));
    EXPECT_EQ(definition(), QStringLiteral("NO|'dflt'|the 'name'|utf8mb4_bin|10"));
    EXPECT_EQ(checks(), 1);
    EXPECT_FALSE(refused(QStringLiteral("(1, 'abcdefg')")));
    EXPECT_TRUE(refused(QStringLiteral("(2, NULL)"))) << "NOT NULL was dropped";
    EXPECT_TRUE(refused(QStringLiteral("(3, 'bad')"))) << "the CHECK was dropped";
    // Leaves name out, so the server has to fill in the default. This tests the default by its
    // effect and not just by its catalogue entry.
    connection->ExecSQL(QStringLiteral("INSERT INTO %1 (id) VALUES (4)").arg(table));
    EXPECT_EQ(valueOf(4), QStringLiteral("dflt"));

    // The NOT NULL repair, as the writer composes it: the type as the column has it now
    // (the writer's own view still says 5), NULL and the rest. NULL is accepted then, and
    // only that changed.
    QString currentType;
    // The third argument asks for a column that accepts NULL. The call returns what follows the
    // type in the declaration and hands out the column's present type through the last argument.
    const QString tail =
        connection->ModifyColumnTail(table, QStringLiteral("name"), true, &currentType);
    EXPECT_EQ(currentType, QStringLiteral("varchar(10)"));
    // The old view still says 5. A type built from it would shrink the column from 10 back to 5,
    // which is why the type is taken from the server.
    EXPECT_EQ(name->GetLength(), 5);
    // The builder's type from the old view is the fallback for a column whose present type could
    // not be read. The tail brings its own leading space, so the two parts are simply joined.
    const QString typePart =
        (currentType.isEmpty() ? connection->Builder().AlterTypeSpec(*name, QString()).trimmed()
                               : currentType) +
        tail;
    connection->ExecSQL(FormatText(
        KindOnlyStatement(MainDataModule(), QStringLiteral("changeFieldNotNull"), kMySQL),
        {connection->Builder().FullTableName(table),
         connection->Builder().QuoteName(QStringLiteral("name")), typePart}));
    EXPECT_EQ(definition(), QStringLiteral("YES|'dflt'|the 'name'|utf8mb4_bin|10"));
    EXPECT_EQ(checks(), 1);
    // The CHECK does not stand in the way: NULL <> 'bad' is unknown, and a CHECK refuses a row
    // only when its condition is false.
    EXPECT_FALSE(refused(QStringLiteral("(5, NULL)")));
    EXPECT_TRUE(refused(QStringLiteral("(6, 'bad')"))) << "the CHECK was dropped";
    connection->ExecSQL(QStringLiteral("INSERT INTO %1 (id) VALUES (7)").arg(table));
    EXPECT_EQ(valueOf(7), QStringLiteral("dflt"));

    // A column that cannot be found: nothing to keep, but the NOT NULL repair still
    // declares the column NULL.
    EXPECT_TRUE(
        connection->ModifyColumnTail(QStringLiteral("no_such_table"), QStringLiteral("x"), false)
            .isEmpty());
    EXPECT_EQ(
        connection->ModifyColumnTail(QStringLiteral("no_such_table"), QStringLiteral("x"), true),
        QStringLiteral(" NULL"));
}

// ---------------------------------------------------------------- PostgreSQL

TEST_F(UniDACConnectionTest, PostgresqlIndexesSchemaAndProbing)
{
    QString skip;
    auto connection = OpenServer(kPostgreSQL, "KELVANE_TEST_PG", "PostgreSQL", skip, true);
    if (!connection) {
        if (!HasFailure())
            GTEST_SKIP() << skip.toStdString();
        return;
    }
    const QString table = test::UniqueTableName("pgix");
    TableCleanup cleanup(*connection, {table, table + "_Copy"});
    connection->ExecSQL(QStringLiteral(
        "CREATE TABLE %1 (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(3) NOT NULL UNIQUE, "
        "qty INTEGER)").arg(table));

    auto fields = connection->GetFields(table);
    ASSERT_EQ(fields->Count(), 3);
    EXPECT_EQ(fields->Items(1)->GetName(), "code");
    EXPECT_EQ(fields->Items(1)->GetLength(), 3);
    EXPECT_TRUE(fields->Items(1)->GetNotNull());
    EXPECT_FALSE(fields->Items(2)->GetNotNull());

    auto indexes = connection->GetIndexes(table);
    ASSERT_EQ(indexes->Count(), 2);
    const IIndexMetadata* primary = indexes->FindPrimary();
    ASSERT_NE(primary, nullptr);
    // The constraint was declared without a name, so PostgreSQL formed one from the table name and
    // "_pkey".
    EXPECT_EQ(primary->IndexName, table + "_pkey");
    EXPECT_EQ(primary->FieldAt(0).SourceName, "id");

    // Index names are unique per schema: the key index's own name is taken.
    EXPECT_EQ(connection->PrimaryKeyName(table), table + "_PRIMARYKEY");
    // PostgreSQL stores an unquoted name in lower case, so this index ends in "_primarykey". It
    // still blocks the upper-case candidate because the comparison ignores letter case.
    connection->ExecSQL(QStringLiteral("CREATE INDEX %1_PRIMARYKEY ON %1 (qty)").arg(table));
    EXPECT_EQ(connection->PrimaryKeyName(table), table + "_PRIMARYKEY1");

    // The probe finds the field the table does not take (a code longer than 3).
    const QString copy = connection->CreateScratchCopy(table);
    ASSERT_EQ(copy, table + "_Copy");
    TDatasetFieldDefList layout;
    layout.Add("id", TFieldType::ftInteger, true);
    layout.Add("code", TFieldType::ftWideString, true);
    layout.Add("qty", TFieldType::ftInteger, false);
    TReadDataRecord_Hash record(layout);
    record.Field(0).SetAsText("1");
    record.Field(1).SetAsText("ABCD");
    record.Field(2).SetAsText("5");
    LineList failing;
    const LineList pairs({QStringLiteral("id=id"), QStringLiteral("code=code"), QStringLiteral("qty=qty")});
    // After an error PostgreSQL refuses further statements in the transaction until something is
    // rolled back. The probing must cope with that by itself, so it is tested inside a
    // transaction.
    connection->PackConnection().BeginTransaction();
    // The failing field is reported as its zero-based position and its name: code is at position
    // 1. The qty field comes after it and is not listed, so its probe ran and succeeded.
    connection->FindFailingFields(copy, pairs, failing, record);
    // Inside a transaction the probes after a failing one still run.
    EXPECT_EQ(failing.lines(), QStringList({"1=code"}));
    // Takes back whatever the probes wrote. The scratch copy was created before the transaction,
    // so it remains and is left to the cleanup.
    connection->PackConnection().Rollback();

    // A schema of its own through the option "Schema".
    const QString schema = test::UniqueTableName("sch");
    // Made by the first connection, which keeps working in its own schema. The new schema holds a
    // table that exists nowhere else, so finding it shows which schema a connection searches.
    connection->ExecSQL(QStringLiteral("CREATE SCHEMA %1").arg(schema));
    connection->ExecSQL(QStringLiteral("CREATE TABLE %1.only_here (x INTEGER)").arg(schema));
    QString skipAgain;
    auto inSchema = OpenServer(kPostgreSQL, "KELVANE_TEST_PG", "PostgreSQL", skipAgain, true,
                               {QStringLiteral("Schema=") + schema});
    // No skip here: the first connection has already shown that the server is configured, so a
    // null result is a failure.
    ASSERT_NE(inSchema, nullptr);
    EXPECT_TRUE(inSchema->TableExists("only_here"));
    // The other direction: a table in a foreign schema must not count as existing, or a copy could
    // skip creating its own.
    EXPECT_FALSE(connection->TableExists("only_here"));
    // CASCADE removes the table together with the schema; neither is known to the cleanup object.
    connection->ExecSQL(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
}

} // namespace
} // namespace kelvane
