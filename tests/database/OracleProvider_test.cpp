// The Oracle provider: what runs without Oracle (connect strings, options, the bind and
// type tables, NUMBER and DATE bytes, error mapping, loading the client library and
// failing cleanly without it) and, where KELVANE_TEST_ORACLE names a reachable database
// and Oracle Instant Client is installed, the conformance target and Oracle's own
// behaviour (batch errors per row, LOBs, catalogue names).
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "database/pack/oracle/OciApi.h"
#include "database/pack/oracle/OracleDriver.h"
#include "database/pack/oracle/OracleErrors.h"
#include "database/pack/oracle/OracleSettings.h"
#include "database/pack/oracle/OracleTypes.h"
#include "framework/GlobalOptions.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

using pack::Connection;
using pack::ConnectionSettings;
using pack::DBError;
using pack::Statement;
using pack::TParam;
using pack::TParams;
using namespace pack::oracle;

// The lookup and both skip reasons take the name from here, so a reader is told to set exactly the
// variable that is read.
constexpr char kTestVariable[] = "KELVANE_TEST_ORACLE";

// Lets EXPECT_EQ compare with plain literals and print readable text on failure. A null QString
// and an empty one both become "", so a test that must tell them apart has to ask isNull() itself,
// as the NUMBER test does.
std::string Text(const QString& text)
{
    return text.toStdString();
}

// KELVANE_TEST_ORACLE: user/password@//host:port/service (direct mode, as the wizard
// would compose it) or user/password@alias (client mode through tnsnames.ora).
std::optional<ConnectionSettings> OracleTestSettings(QString& skipReason)
{
    const QString text = qEnvironmentVariable(kTestVariable).trimmed();
    // An unset variable and one holding nothing but blanks are treated alike: the server tests are
    // skipped, not failed.
    if (text.isEmpty()) {
        skipReason = QStringLiteral("%1 is not set (user/password@//host:port/service; "
                                    "Oracle Instant Client must be installed)")
                         .arg(QLatin1String(kTestVariable));
        return std::nullopt;
    }
    // The last @ separates the credentials from the server, so a password may contain one:
    // "u/p@q@alias" gives the credentials "u/p@q" and the server "alias".
    const qsizetype at = text.lastIndexOf(u'@');
    const QString credentials = at > 0 ? text.left(at) : QString();
    // The first slash ends the user name, so further slashes stay in the password. The slashes of
    // "//host" cannot be picked up here, because the text after the last @ is already cut off.
    const qsizetype slash = credentials.indexOf(u'/');
    // A position of 0 is refused as well as -1: it means empty credentials for the @ and an empty
    // user name for the slash. An empty password, as in "u/@alias", is accepted.
    if (at <= 0 || slash <= 0) {
        // The text holds a password: the reason names the variable, never its value.
        skipReason = QStringLiteral("%1 is not of the form user/password@//host:port/service")
                         .arg(QLatin1String(kTestVariable));
        return std::nullopt;
    }
    ConnectionSettings settings;
    settings.ProviderName = QStringLiteral("Oracle");
    settings.UserName = credentials.left(slash);
    settings.Password = credentials.mid(slash + 1);
    const QString connect = text.mid(at + 1);
    // Captures host, optional port and service; the leading slashes may be absent. "//db:1600/svc"
    // gives db, 1600 and svc. The host is either a bracketed IPv6 address, whose colons must not
    // be taken for the port separator, or a run without colon and slash. A bare alias has no slash
    // and so does not match.
    static const QRegularExpression easy(
        QStringLiteral("^(?://)?(\\[[^\\]]+\\]|[^:/]+)(?::(\\d+))?/(.+)$"));
    const QRegularExpressionMatch match = easy.match(connect);
    if (match.hasMatch()) {
        // The port group is empty when the text has none: "//db/svc" becomes the server
        // "db:1521:svc" with port 1521.
        const QString port = match.captured(2).isEmpty() ? QStringLiteral("1521") : match.captured(2);
        // Rewritten to the host:port:service form that direct mode expects; ComposeEasyConnect
        // turns it back into "//host:port/service" when connecting.
        settings.Server = QStringLiteral("%1:%2:%3").arg(match.captured(1), port, match.captured(3));
        settings.Port = port.toInt();
        settings.Options.setValue(QStringLiteral("Direct"), QStringLiteral("True"));
    } else {
        // Without a slash the text is an alias. It is passed on unchanged and "Direct" is not set,
        // which leaves the lookup to the Oracle client.
        settings.Server = connect;
    }
    return settings;
}

// Makes a filled parameter usable as an expression inside an initializer list. The setter runs on
// a local object that is then returned, so a table row can hold its parameter without a named
// variable before the table.
TParam ParamWith(const std::function<void(TParam&)>& set)
{
    TParam value(QStringLiteral("v"));
    set(value);
    return value;
}

// Describes Oracle to the shared conformance tests: how to connect, which column types to create
// and what must come back. The connection settings are given as functions, so the environment is
// read when a test asks for them and not while this object is built.
test::ConformanceTarget OracleTarget()
{
    test::ConformanceTarget target;
    target.name = QStringLiteral("Oracle");
    target.settings = [](QString& skipReason) { return OracleTestSettings(skipReason); };
    target.badSettings = [] {
        QString ignored;
        // Starts from the working settings so that the password is the one thing wrong and the
        // server itself answers with a refused login. With the variable unset, value_or supplies
        // empty settings and the function still returns.
        ConnectionSettings settings = OracleTestSettings(ignored).value_or(ConnectionSettings());
        settings.ProviderName = QStringLiteral("Oracle");
        settings.Password += QStringLiteral("_not_the_password");
        return settings;
    };
    target.badSettingsCode = 1017; // ORA-01017: invalid username/password
    target.quote = QStringLiteral("\"");
    target.bigIntegerType = QStringLiteral("NUMBER(19)");
    target.textType = QStringLiteral("CLOB");
    target.blobType = QStringLiteral("BLOB");
    // Oracle stores a zero-length character value as NULL, so a round trip of an empty string
    // cannot give an empty string back.
    target.emptyStringReadsAsNull = true;
    // 28 digits before the point and 10 after it make 38, exactly what NUMBER(38,10) holds. A
    // double keeps about 16 of them, so a detour through floating point would show.
    const QString decimal = QStringLiteral("1234567890123456789012345678.0123456789");
    // This value carries milliseconds for TIMESTAMP(3); the next one has whole seconds because
    // DATE stores no fractions. Both are in UTC, so the expected values do not depend on the time
    // zone of the machine.
    const QDateTime stamp(QDate(1999, 12, 31), QTime(1, 2, 3, 456), Qt::UTC);
    const QDateTime whole(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    // A row holds the case name, the column type, the parameter written, the value expected back
    // and the field type expected. Written and read forms may differ: 12345678.5 in a NUMBER(10,2)
    // comes back as "12345678.50". The byte arrays are built with an explicit length, since they
    // contain zero bytes at which a plain literal would end.
    target.typeCases = {
        {"number18", QStringLiteral("NUMBER(18)"),
         ParamWith([](TParam& p) { p.SetAsLargeInt(123456789012345678LL); }),
         QVariant(qint64(123456789012345678LL)), TFieldType::ftLargeint},
        {"number9", QStringLiteral("NUMBER(9)"), ParamWith([](TParam& p) { p.SetAsInteger(-7); }),
         QVariant(qint64(-7)), TFieldType::ftInteger},
        {"binary-double", QStringLiteral("BINARY_DOUBLE"),
         ParamWith([](TParam& p) { p.SetAsFloat(0.1); }), QVariant(0.1), TFieldType::ftFloat},
        {"decimal38", QStringLiteral("NUMBER(38,10)"),
         ParamWith([decimal](TParam& p) { p.SetAsFMTBCD(decimal); }), QVariant(decimal),
         TFieldType::ftFMTBcd},
        {"decimal-scale", QStringLiteral("NUMBER(10,2)"),
         ParamWith([](TParam& p) { p.SetAsFMTBCD(QStringLiteral("12345678.5")); }),
         QVariant(QStringLiteral("12345678.50")), TFieldType::ftFMTBcd},
        {"varchar2", QStringLiteral("VARCHAR2(20)"),
         ParamWith([](TParam& p) { p.SetAsWideString(QStringLiteral("it's")); }),
         QVariant(QStringLiteral("it's")), TFieldType::ftWideString},
        {"nvarchar2-4byte", QStringLiteral("NVARCHAR2(20)"),
         ParamWith([](TParam& p) { p.SetAsWideString(QStringLiteral("😀 中文")); }),
         QVariant(QStringLiteral("😀 中文")), TFieldType::ftWideString},
        {"clob", QStringLiteral("CLOB"),
         ParamWith([](TParam& p) { p.SetAsWideMemo(QStringLiteral("😀 中文")); }),
         QVariant(QStringLiteral("😀 中文")), TFieldType::ftOraClob},
        {"blob", QStringLiteral("BLOB"),
         ParamWith([](TParam& p) { p.SetAsBlob(QByteArray("\0\x01\0", 3)); }),
         QVariant(QByteArray("\0\x01\0", 3)), TFieldType::ftOraBlob},
        {"raw", QStringLiteral("RAW(16)"),
         ParamWith([](TParam& p) { p.SetAsBytes(QByteArray("\xff\0\x7f", 3)); }),
         QVariant(QByteArray("\xff\0\x7f", 3)), TFieldType::ftVarBytes},
        {"date", QStringLiteral("DATE"), ParamWith([whole](TParam& p) { p.SetAsDateTime(whole); }),
         QVariant(whole), TFieldType::ftDateTime},
        {"timestamp3", QStringLiteral("TIMESTAMP(3)"),
         ParamWith([stamp](TParam& p) { p.SetAsDateTime(stamp); }), QVariant(stamp),
         TFieldType::ftTimeStamp},
    };
    // Two row sources of 1000 rows crossed: CONNECT BY alone would need the whole
    // million in memory.
    target.generateRowsSql = QStringLiteral(
        "INSERT INTO %1 (id, txt) SELECT (a.n - 1) * 1000 + b.n, "
        "'row ' || TO_CHAR((a.n - 1) * 1000 + b.n) || ' ' || RPAD('.', 100, '.') "
        "FROM (SELECT LEVEL n FROM dual CONNECT BY LEVEL <= 1000) a, "
        "(SELECT LEVEL n FROM dual CONNECT BY LEVEL <= 1000) b "
        "WHERE (a.n - 1) * 1000 + b.n <= %2");
    // Oracle keeps an unquoted user name in upper case in its dictionary, and the user's schema
    // bears the same name.
    target.schemaRestriction = [](const ConnectionSettings& settings) {
        return settings.UserName.toUpper();
    };
    return target;
}

// The initializer runs before main, which puts the target in place by the time GoogleTest sets up
// its parameterised tests. The driver goes first, so the target does not name an unregistered
// provider. Some tests register the driver again, hence repeated registration has to be harmless.
// The value itself is not read, which is why the attribute is there.
[[maybe_unused]] const bool kRegistered = [] {
    pack::RegisterOracleDriver();
    test::RegisterConformanceTarget(OracleTarget());
    return true;
}();

// Sets the global option "OracleClientLibrary" for one test and puts the old value back.
class ClientLibraryOption {
public:
    // The old value is read in the initializer list, before the body overwrites it. Reading it
    // afterwards would save the new value and the destructor would restore nothing.
    explicit ClientLibraryOption(const QString& value)
        : m_previous(GlobalOptions().value(QString::fromLatin1(kOracleClientLibraryOption)))
    {
        GlobalOptions().setValue(QString::fromLatin1(kOracleClientLibraryOption), value);
    }
    // Runs on a failed assertion or an exception too, so a test cannot leave its option to the
    // next one. Nested guards unwind in reverse order: the inner one puts back the outer one's
    // value, then the outer one puts back the original.
    ~ClientLibraryOption()
    {
        GlobalOptions().setValue(QString::fromLatin1(kOracleClientLibraryOption), m_previous);
    }

private:
    QString m_previous;
};

// True when an Oracle client can be loaded here (then the tests of a missing client
// have nothing to test).
bool ClientInstalled()
{
    // An empty option makes the answer depend on the normal search path and not on a path someone
    // has configured.
    ClientLibraryOption none{QString()};
    try {
        // The check is a real load, not a look for a file, so a library that exists but cannot be
        // loaded counts as not installed.
        LoadOciLibrary();
        return true;
    } catch (const DBError&) {
        return false;
    }
}

// Complete direct-mode settings from which a test changes the one thing it is about. The tests
// using them compute a plan or stop at loading the client, so no server has to answer at this
// host.
ConnectionSettings SomeOracleSettings()
{
    ConnectionSettings settings;
    settings.ProviderName = QStringLiteral("Oracle");
    settings.UserName = QStringLiteral("scott");
    settings.Password = QStringLiteral("tiger");
    settings.Server = QStringLiteral("10.0.0.5:1521:ORCL");
    settings.Port = 1521;
    settings.Options.setValue(QStringLiteral("Direct"), QStringLiteral("True"));
    return settings;
}

// ---------------------------------------------------------------- connect strings

struct EasyConnectCase {
    // Becomes the last part of the test name, so it has to be unique and may contain letters,
    // digits and underscores but no blanks or dashes.
    const char* name;
    const char* server;
    // The port setting, used when the server text has no port or an empty one. 0 means not set,
    // and then 1521 applies.
    int port;
    // In seconds; 0 adds no parameter to the string.
    int timeout;
    // Major version of the client library. In these cases connect_timeout is appended for 19 and
    // left out for 18.
    int clientMajor;
    const char* expected;
};

// A port in the server text comes first, then the setting, then 1521: "db.example.com::SALES" with
// 1522 gives port 1522. A bracketed host is taken whole, so its inner colons do not count as
// separators. Text that already contains a slash is an Easy Connect string and passes unchanged,
// and one with its own parameters gets no timeout added even on client 21.
const EasyConnectCase kEasyConnectCases[] = {
    {"wizard_form", "10.0.0.5:1521:ORCL", 0, 0, 19, "//10.0.0.5:1521/ORCL"},
    {"empty_port_takes_setting", "db.example.com::SALES", 1522, 0, 19, "//db.example.com:1522/SALES"},
    {"no_port_takes_default", "db.example.com:SALES", 0, 0, 19, "//db.example.com:1521/SALES"},
    {"parts_trimmed", " host : 1600 : svc.example.com ", 0, 0, 19, "//host:1600/svc.example.com"},
    {"ipv6", "[::1]:1521:XE", 0, 0, 19, "//[::1]:1521/XE"},
    {"ipv6_without_port", "[fe80::1]:XE", 1530, 0, 19, "//[fe80::1]:1530/XE"},
    {"easy_connect_kept", "//h:1/s", 0, 0, 19, "//h:1/s"},
    {"easy_connect_without_slashes_kept", "h:1/s", 0, 0, 19, "h:1/s"},
    {"timeout_on_client_19", "10.0.0.5:1521:ORCL", 0, 300, 19,
     "//10.0.0.5:1521/ORCL?connect_timeout=300"},
    {"no_timeout_before_client_19", "10.0.0.5:1521:ORCL", 0, 300, 18, "//10.0.0.5:1521/ORCL"},
    {"given_parameters_kept", "//h/s?expire_time=2", 0, 300, 21, "//h/s?expire_time=2"},
};

class OracleEasyConnectTest : public testing::TestWithParam<EasyConnectCase> {};

TEST_P(OracleEasyConnectTest, ComposesTheServerOfDirectMode)
{
    // The literals go through fromUtf8 and the result back through Text, so a failing case prints
    // both strings readably.
    const EasyConnectCase& c = GetParam();
    EXPECT_EQ(Text(ComposeEasyConnect(QString::fromUtf8(c.server), c.port, c.timeout, c.clientMajor)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, OracleEasyConnectTest, testing::ValuesIn(kEasyConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OracleConnectString, DirectServersWithoutServiceOrWithBadPortsAreRefusedByName)
{
    // The list covers, in order: no service, an empty service, a port that is no number, a port
    // above 65535, port 0, an empty host, a bracket that is not closed, and text between the
    // bracket and the colon.
    for (const char* server : {"10.0.0.5", "10.0.0.5:1521:", "10.0.0.5:abc:ORCL",
                               "10.0.0.5:70000:ORCL", "10.0.0.5:0:ORCL", ":1521:ORCL",
                               "[::1:1521:XE", "[::1]x:XE"}) {
        SCOPED_TRACE(server);
        try {
            ComposeEasyConnect(QString::fromUtf8(server), 1521, 0, 19);
            // ADD_FAILURE does not leave the function, unlike FAIL, so the remaining servers are
            // still checked after one was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const DBError& error) {
            // The message has to quote the refused text and the next check wants the expected form
            // in it, so the user can see both what was entered and what belongs there.
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(server).trimmed()))
                << Text(error.message());
            EXPECT_TRUE(error.message().contains(u"IP:port:service")) << Text(error.message());
        }
    }
}

// ---------------------------------------------------------------- options

TEST(OracleOptions, ConnectModesMapToSessionModes)
{
    // Case and surrounding blanks do not matter, the "cm" prefix may be missing as in "sysoper",
    // and an empty text means a normal session.
    const struct {
        const char* text;
        ub4 mode;
    } cases[] = {{"cmNormal", OCI_DEFAULT}, {"cmSysOper", OCI_SYSOPER},  {"cmSysDBA", OCI_SYSDBA},
                 {"cmSysASM", OCI_SYSASM},  {"CMSYSDBA", OCI_SYSDBA},     {"sysoper", OCI_SYSOPER},
                 {"", OCI_DEFAULT},         {"  cmSysAsm ", OCI_SYSASM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value is none of the expected modes, so a parser that returns true without
        // writing its result fails the comparison.
        ub4 mode = 0xFFFF;
        ASSERT_TRUE(ParseOracleConnectMode(QString::fromLatin1(c.text), mode));
        EXPECT_EQ(mode, c.mode);
    }
    // The values OCI documents for the privileges.
    EXPECT_EQ(OCI_SYSDBA, 0x2u);
    EXPECT_EQ(OCI_SYSOPER, 0x4u);
    EXPECT_EQ(OCI_SYSASM, 0x8000u);
    // An unknown mode must return false and not fall back to the default: a user asking for a
    // privilege would otherwise get an ordinary session without a word. "DBA" shows that a part of
    // a known name is not enough.
    ub4 mode = 0;
    EXPECT_FALSE(ParseOracleConnectMode(QStringLiteral("cmSysBackup"), mode));
    EXPECT_FALSE(ParseOracleConnectMode(QStringLiteral("DBA"), mode));
}

TEST(OracleOptions, DirectModeComposesEasyConnectWithModeAndTimeout)
{
    ConnectionSettings settings = SomeOracleSettings();
    settings.Options.setValue(QStringLiteral("ConnectMode"), QStringLiteral("cmSysDBA"));
    // Both timeout options are present with different values. The one with the provider prefix
    // wins, so the plan and the connect string must say 300 and not 30.
    settings.Options.setValue(QStringLiteral("ConnectionTimeout"), QStringLiteral("30"));
    settings.Options.setValue(QStringLiteral("Oracle.ConnectionTimeout"), QStringLiteral("300"));
    const OracleConnectPlan plan = ResolveOracleConnectPlan(settings, 19);
    EXPECT_TRUE(plan.direct);
    EXPECT_EQ(Text(plan.connectString), "//10.0.0.5:1521/ORCL?connect_timeout=300");
    EXPECT_EQ(plan.sessionMode, OCI_SYSDBA);
    EXPECT_EQ(plan.connectTimeoutSeconds, 300);
    EXPECT_EQ(plan.credentials, OCI_CRED_RDBMS);
    EXPECT_EQ(Text(plan.userName), "scott");
    EXPECT_EQ(Text(plan.password), "tiger");
}

// Client 12 is below 19, so the string cannot carry the timeout. The plan still holds the 45
// seconds, which keeps the value available to the caller apart from the string.
TEST(OracleOptions, PlainConnectionTimeoutServesWhenTheProviderOptionIsMissing)
{
    ConnectionSettings settings = SomeOracleSettings();
    // Written in lower case here and as "True" in the shared settings: the value is read without
    // regard to case.
    settings.Options.setValue(QStringLiteral("Direct"), QStringLiteral("true"));
    settings.Options.setValue(QStringLiteral("ConnectionTimeout"), QStringLiteral("45"));
    const OracleConnectPlan plan = ResolveOracleConnectPlan(settings, 12);
    EXPECT_EQ(plan.connectTimeoutSeconds, 45);
    EXPECT_EQ(Text(plan.connectString), "//10.0.0.5:1521/ORCL"); // client 12: no parameters
    EXPECT_EQ(plan.sessionMode, OCI_DEFAULT);
}

TEST(OracleOptions, ClientModePassesTheServerAsGiven)
{
    // These three values all mean client mode. The option is overwritten because the shared
    // settings switch direct mode on.
    for (const char* direct : {"False", "0", ""}) {
        SCOPED_TRACE(direct);
        ConnectionSettings settings = SomeOracleSettings();
        settings.Options.setValue(QStringLiteral("Direct"), QString::fromLatin1(direct));
        // Direct mode would refuse this text for having no service part. In client mode it is an
        // alias: the blanks are trimmed, since they would spoil the lookup, and the rest is left
        // alone.
        settings.Server = QStringLiteral(" SALES_TNS ");
        const OracleConnectPlan plan = ResolveOracleConnectPlan(settings, 19);
        EXPECT_FALSE(plan.direct);
        EXPECT_EQ(Text(plan.connectString), "SALES_TNS");
    }
}

TEST(OracleOptions, NoUserAndNoPasswordMeanExternalAuthentication)
{
    ConnectionSettings settings = SomeOracleSettings();
    settings.UserName.clear();
    settings.Password.clear();
    // OCI_CRED_EXT leaves the login to the operating system or another external service, and takes
    // an empty user and an empty password together.
    EXPECT_EQ(ResolveOracleConnectPlan(settings, 19).credentials, OCI_CRED_EXT);
    // A password without a user stays a database login, so a forgotten user name does not turn
    // into a login with the account of the running process.
    settings.Password = QStringLiteral("x");
    EXPECT_EQ(ResolveOracleConnectPlan(settings, 19).credentials, OCI_CRED_RDBMS);
}

TEST(OracleOptions, UnknownConnectModeAndEmptyDirectServerAreRefused)
{
    ConnectionSettings settings = SomeOracleSettings();
    settings.Options.setValue(QStringLiteral("ConnectMode"), QStringLiteral("cmSysBackup"));
    try {
        ResolveOracleConnectPlan(settings, 19);
        FAIL() << "accepted";
    } catch (const DBError& error) {
        // The message has to name the refused value, and below it a valid one, so the user sees
        // what to enter instead.
        EXPECT_TRUE(error.message().contains(u"cmSysBackup")) << Text(error.message());
        EXPECT_TRUE(error.message().contains(u"cmSysDBA")) << Text(error.message());
    }
    // Starts again from good settings. The bad ConnectMode would throw by itself and hide whether
    // the blank server is refused.
    settings = SomeOracleSettings();
    settings.Server = QStringLiteral("  ");
    EXPECT_THROW(ResolveOracleConnectPlan(settings, 19), DBError);
}

TEST(OracleOptions, CommandTimeoutIsReadInSeconds)
{
    LineList options;
    // Without the option the result is 0, the same value that negative and unreadable settings
    // fall back to below.
    EXPECT_EQ(OracleCommandTimeoutSeconds(options), 0);
    options.setValue(QStringLiteral("Oracle.CommandTimeout"), QStringLiteral("300"));
    EXPECT_EQ(OracleCommandTimeoutSeconds(options), 300);
    // The key is spelt in another case but must replace the entry above. If it were stored as a
    // second entry, the lookup could still find 300. The negative value then reads as 0.
    options.setValue(QStringLiteral("oracle.commandtimeout"), QStringLiteral("-5"));
    EXPECT_EQ(OracleCommandTimeoutSeconds(options), 0);
    options.setValue(QStringLiteral("Oracle.CommandTimeout"), QStringLiteral("soon"));
    EXPECT_EQ(OracleCommandTimeoutSeconds(options), 0);
}

// ---------------------------------------------------------------- SQL text and names

TEST(OracleText, StatementTerminatorsAreRemovedExceptFromPlsql)
{
    // A closing semicolon is a convention of SQL tools and not part of the statement, so it must
    // go before Oracle sees the text. A PL/SQL block needs its last one. The two are told apart by
    // the first words, past OR REPLACE and EDITIONABLE. A slash alone on the last line is the run
    // command of SQL*Plus and goes in both cases: "begin null; end;\n/\n" loses the slash but
    // keeps "end;".
    const struct {
        const char* sql;
        const char* sent;
    } cases[] = {
        {"select 1 from dual;", "select 1 from dual"},
        {"select 1 from dual ;  \r\n", "select 1 from dual"},
        {"CREATE TABLE t (a NUMBER);", "CREATE TABLE t (a NUMBER)"},
        {"select ';' from dual", "select ';' from dual"},
        {"begin null; end;", "begin null; end;"},
        {"  DECLARE x NUMBER; BEGIN x := 1; END;", "  DECLARE x NUMBER; BEGIN x := 1; END;"},
        {"create or replace procedure p as begin null; end;",
         "create or replace procedure p as begin null; end;"},
        {"CREATE OR REPLACE EDITIONABLE TRIGGER tr BEFORE INSERT ON t BEGIN NULL; END;",
         "CREATE OR REPLACE EDITIONABLE TRIGGER tr BEFORE INSERT ON t BEGIN NULL; END;"},
        {"begin null; end;\n/\n", "begin null; end;"},
        {"insert into t values (1)\n/", "insert into t values (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Text(StripStatementTerminator(QString::fromUtf8(c.sql))), c.sent);
    }
}

TEST(OracleText, CatalogueNamesFollowOraclesQuotingRules)
{
    // Oracle folds unquoted names to upper case when it stores them, so the catalogue has to be
    // asked for ORDERS. A quoted name is stored as written and must keep its case.
    EXPECT_EQ(Text(OracleCatalogueName(QStringLiteral("orders"))), "ORDERS");
    EXPECT_EQ(Text(OracleCatalogueName(QStringLiteral(" Orders_2 "))), "ORDERS_2");
    EXPECT_EQ(Text(OracleCatalogueName(QStringLiteral("\"Orders\""))), "Orders");
    // Inside quotes a doubled quote stands for one quote character: "a""b" is the name a"b.
    EXPECT_EQ(Text(OracleCatalogueName(QStringLiteral("\"a\"\"b\""))), "a\"b");
    // Two quotes with nothing between them give an empty name; they must not be read as one
    // escaped quote.
    EXPECT_EQ(Text(OracleCatalogueName(QStringLiteral("\"\""))), "");
}

// ---------------------------------------------------------------- bind kinds

struct BindCase {
    const char* name;
    // A function and not a value, because a setter decides the data type along with the value, and
    // both take part in choosing the bind form.
    std::function<void(TParam&)> set;
    OracleBindKind kind;
};

// Three rules overlap here and their order matters. A parameter without a value is Null whatever
// else is set. Otherwise an explicit LOB type decides, even for a single character. After that the
// size decides: up to 4000 bytes go as Text or Raw, from 4001 bytes on as Clob or Blob. Dates
// split the same way: whole seconds fit a Date, milliseconds need a Timestamp or they would be
// lost.
const BindCase kBindCases[] = {
    {"string", [](TParam& p) { p.SetAsString(QStringLiteral("abc")); }, OracleBindKind::Text},
    {"widestring", [](TParam& p) { p.SetAsWideString(QStringLiteral("中文")); }, OracleBindKind::Text},
    {"short_memo", [](TParam& p) { p.SetAsWideMemo(QStringLiteral("x")); }, OracleBindKind::Text},
    // The limit counts UTF-8 bytes, not characters: 2000 two-byte characters are 4000.
    {"memo_of_4000_bytes", [](TParam& p) { p.SetAsWideMemo(QString(2000, QChar(0xE9))); },
     OracleBindKind::Text},
    {"memo_of_4002_bytes", [](TParam& p) { p.SetAsWideMemo(QString(2001, QChar(0xE9))); },
     OracleBindKind::Clob},
    {"long_string", [](TParam& p) { p.SetAsString(QString(4001, u'x')); }, OracleBindKind::Clob},
    {"string_with_clob_lob_type",
     [](TParam& p) {
         // One character would go as Text by its size. The LOB type set on the next line overrides
         // that.
         p.SetAsWideString(QStringLiteral("x"));
         p.SetLobType(TFieldType::ftOraClob);
     },
     OracleBindKind::Clob},
    {"bytes", [](TParam& p) { p.SetAsBytes(QByteArray("\0\1", 2)); }, OracleBindKind::Raw},
    {"small_blob", [](TParam& p) { p.SetAsBlob(QByteArray(4000, '\0')); }, OracleBindKind::Raw},
    {"large_blob", [](TParam& p) { p.SetAsBlob(QByteArray(4001, '\0')); }, OracleBindKind::Blob},
    {"bytes_with_blob_lob_type",
     [](TParam& p) {
         // The same rule for bytes: a single byte would be Raw, and the LOB type makes it a Blob.
         p.SetAsBytes(QByteArray("\0", 1));
         p.SetLobType(TFieldType::ftOraBlob);
     },
     OracleBindKind::Blob},
    {"integer", [](TParam& p) { p.SetAsInteger(-7); }, OracleBindKind::Integer},
    {"largeint", [](TParam& p) { p.SetAsLargeInt(1LL << 62); }, OracleBindKind::Integer},
    {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, OracleBindKind::Integer},
    {"float", [](TParam& p) { p.SetAsFloat(0.1); }, OracleBindKind::Float},
    {"bcd", [](TParam& p) { p.SetAsBCD(QStringLiteral("1.50")); }, OracleBindKind::Decimal},
    {"fmtbcd", [](TParam& p) { p.SetAsFMTBCD(QStringLiteral("-1e40")); }, OracleBindKind::Decimal},
    {"date", [](TParam& p) { p.SetAsDate(QDate(2024, 2, 29)); }, OracleBindKind::Date},
    {"time", [](TParam& p) { p.SetAsTime(QTime(1, 2, 3)); }, OracleBindKind::Date},
    {"datetime_whole_seconds",
     [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)); },
     OracleBindKind::Date},
    {"datetime_with_milliseconds",
     [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)); },
     OracleBindKind::Timestamp},
    {"null_string", [](TParam& p) { p.SetDataType(TFieldType::ftString); }, OracleBindKind::Null},
    {"null_with_lob_type",
     [](TParam& p) {
         // Sets the type without a value, so the parameter stays null. No temporary LOB is needed
         // for it, although a LOB type is given.
         p.SetDataType(TFieldType::ftOraBlob);
         p.SetLobType(TFieldType::ftOraBlob);
     },
     OracleBindKind::Null},
};

class OracleBindKindTest : public testing::TestWithParam<BindCase> {};

TEST_P(OracleBindKindTest, ChoosesTheBindFormOfTheParameter)
{
    TParam param(QStringLiteral("p0"));
    GetParam().set(param);
    // Names are compared instead of the enum values, so a failure says "Text" or "Clob" and not a
    // bare number. This also needs the names to be distinct.
    EXPECT_STREQ(OracleBindKindName(OracleBindKindFor(param)), OracleBindKindName(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(FieldTypes, OracleBindKindTest, testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An array execution binds a column once for the whole batch, with one type code. Rows of
// different kinds therefore have to agree on a kind that can hold the values of both.
TEST(OracleBindKinds, ArrayColumnsTakeAKindEveryRowFits)
{
    using K = OracleBindKind;
    // Null gives way to the other kind. Related kinds widen: Date to Timestamp, Integer to Float,
    // both numbers to Decimal. Kinds with nothing in common meet in Text, such as Date with
    // Integer. A Blob with Text becomes a Clob, since the column then holds characters that may be
    // too long for Text.
    const struct {
        K a, b, merged;
    } cases[] = {
        {K::Null, K::Text, K::Text},           {K::Null, K::Null, K::Null},
        {K::Date, K::Timestamp, K::Timestamp}, {K::Text, K::Clob, K::Clob},
        {K::Raw, K::Blob, K::Blob},            {K::Integer, K::Float, K::Float},
        {K::Integer, K::Decimal, K::Decimal},  {K::Float, K::Decimal, K::Decimal},
        {K::Integer, K::Text, K::Text},        {K::Date, K::Integer, K::Text},
        {K::Blob, K::Text, K::Clob},           {K::Raw, K::Integer, K::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(OracleBindKindName(c.a)) + "+" + OracleBindKindName(c.b));
        EXPECT_STREQ(OracleBindKindName(MergeOracleBindKinds(c.a, c.b)), OracleBindKindName(c.merged));
        // The merge is checked in both directions, because the order of the rows in a batch must
        // not change the type of the column.
        EXPECT_STREQ(OracleBindKindName(MergeOracleBindKinds(c.b, c.a)), OracleBindKindName(c.merged));
    }
    // The SQLT code each kind goes as.
    EXPECT_EQ(OracleBindSqlt(K::Decimal), SQLT_CHR);
    // The Decimal checked above goes as characters, which keeps digits a double would lose.
    // Integer and Float go in native form, and Date in the seven bytes that EncodeOracleDate
    // writes.
    EXPECT_EQ(OracleBindSqlt(K::Integer), SQLT_INT);
    EXPECT_EQ(OracleBindSqlt(K::Float), SQLT_BDOUBLE);
    EXPECT_EQ(OracleBindSqlt(K::Date), SQLT_DAT);
    EXPECT_EQ(OracleBindSqlt(K::Timestamp), SQLT_TIMESTAMP);
    EXPECT_EQ(OracleBindSqlt(K::Clob), SQLT_CLOB);
    EXPECT_EQ(OracleBindSqlt(K::Blob), SQLT_BLOB);
    EXPECT_EQ(OracleBindSqlt(K::Raw), SQLT_BIN);
}

// ---------------------------------------------------------------- NUMBER bytes

struct NumberCase {
    const char* text;
    // Exponent byte first, then base-100 digits, without a leading length byte. For a positive
    // number the first byte is 0xC1 plus the power of 100 and a digit is stored plus 1. 123.45
    // splits into 1, 23 and 45 with the first digit at power 1: 0xC2, then 0x02, 0x18 and 0x2E.
    std::vector<unsigned char> bytes;
};

// Negative numbers turn the exponent byte around (0xFF minus it) and store a digit as 101 minus
// the digit, closed by 0x66. So -123.45 has 0xFF - 0xC2 = 0x3D, then 100, 78 and 56, which are
// 0x64, 0x4E and 0x38. 0.0001 is 1 at power -2, hence 0xC1 - 2 = 0xBF. Zero is the single byte
// 0x80, and the two infinities have byte patterns of their own.
const NumberCase kNumberCases[] = {
    {"0", {0x80}},
    {"1", {0xC1, 0x02}},
    {"100", {0xC2, 0x02}},
    {"1000", {0xC2, 0x0B}},
    {"0.5", {0xC0, 0x33}},
    {"0.01", {0xC0, 0x02}},
    {"0.0001", {0xBF, 0x02}},
    {"123.45", {0xC2, 0x02, 0x18, 0x2E}},
    {"-1", {0x3E, 0x64, 0x66}},
    {"-0.5", {0x3F, 0x33, 0x66}},
    {"-123.45", {0x3D, 0x64, 0x4E, 0x38, 0x66}},
    {"12345678901234567890123456789012345678",
     {0xD3, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F,
      0x5B, 0x0D, 0x23, 0x39, 0x4F}},
    {"1234567890123456789012345678.0123456789",
     {0xCE, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F,
      0x02, 0x18, 0x2E, 0x44, 0x5A}},
    {"-1234567890123456789012345678.0123456789",
     {0x31, 0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59, 0x43, 0x2D, 0x17, 0x0B, 0x59, 0x43, 0x2D, 0x17,
      0x64, 0x4E, 0x38, 0x22, 0x0C, 0x66}},
    // Twenty digit bytes leave no room for the closing byte of a negative number.
    {"-1111111111111111111111111111111111111111",
     {0x2B, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
      0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}},
    {"Infinity", {0xFF, 0x65}},
    {"-Infinity", {0x00}},
};

class OracleNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(OracleNumberTest, BytesReadAsDecimalText)
{
    const NumberCase& c = GetParam();
    // The length is passed separately because the bytes carry none. The decoder depends on it to
    // find the end, most of all for the 21-byte negative number that has no closing byte.
    EXPECT_EQ(Text(OracleNumberText(c.bytes.data(), int(c.bytes.size()))), c.text);
}

// Numbered names are used because the number texts contain dots and minus signs, which GoogleTest
// does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Numbers, OracleNumberTest, testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(OracleNumber, BytesThatAreNoNumberReadAsNull)
{
    // 0x66 is 102 and would mean the digit 101; in a negative number 0x01 would mean the digit
    // 100. Both lie outside 0 to 99. Such input has to give no value at all, not a number decoded
    // up to the bad byte.
    const std::vector<std::vector<unsigned char>> bad = {
        {},                 // no bytes
        {0xC1},             // an exponent without digits
        {0xC1, 0x00},       // a positive digit below 1
        {0xC1, 0x66},       // a positive digit above 100
        {0x3E, 0x01, 0x66}, // a negative digit below 2
        std::vector<unsigned char>(22, 0xC1), // longer than a NUMBER
    };
    // isNull() is asked directly because an empty string would not be enough: null is what marks
    // the value as unreadable.
    for (const auto& bytes : bad)
        EXPECT_TRUE(OracleNumberText(bytes.data(), int(bytes.size())).isNull())
            << testing::PrintToString(bytes);
}

// Oracle does not store trailing zeros, so 12345678.50 arrives as 12345678.5 and the column scale
// has to supply the missing one.
TEST(OracleNumber, DecimalTextIsPaddedToTheColumnScale)
{
    EXPECT_EQ(Text(PadDecimalScale(QStringLiteral("12345678.5"), 2)), "12345678.50");
    EXPECT_EQ(Text(PadDecimalScale(QStringLiteral("7"), 3)), "7.000");
    EXPECT_EQ(Text(PadDecimalScale(QStringLiteral("-0.125"), 3)), "-0.125");
    // More decimals than the scale are left as they are: the function adds zeros but does not
    // round or cut.
    EXPECT_EQ(Text(PadDecimalScale(QStringLiteral("1.5"), 0)), "1.5");
    // A text without digits must pass unchanged; added zeros would make it "Infinity.00".
    EXPECT_EQ(Text(PadDecimalScale(QStringLiteral("Infinity"), 2)), "Infinity");
}

// ---------------------------------------------------------------- DATE bytes

TEST(OracleDate, DatesEncodeToTheirSevenBytes)
{
    // Century and year within the century are stored plus 100, month and day as they are, hour,
    // minute and second plus 1. 2024-03-05 13:45:30 gives 20 + 100, 24 + 100, 3, 5, 14, 46, 31.
    // Years before our era count downwards in both bytes: -4712 splits into -47 and -12, which
    // gives 53 and 88.
    const struct {
        QDateTime value;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(13, 45, 30), Qt::UTC), {120, 124, 3, 5, 14, 46, 31}},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC), {118, 199, 12, 30, 1, 1, 1}},
        {QDateTime(QDate(-4712, 1, 1), QTime(0, 0), Qt::UTC), {53, 88, 1, 1, 1, 1, 1}},
        {QDateTime(QDate(-1, 6, 15), QTime(12, 0), Qt::UTC), {100, 99, 6, 15, 13, 1, 1}},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), {199, 199, 12, 31, 24, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.value.toString(Qt::ISODate)));
        unsigned char bytes[7] = {};
        ASSERT_TRUE(EncodeOracleDate(c.value, bytes));
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 7), c.bytes);
        // Decodes the expected bytes and not the ones just encoded, so an error that both
        // directions share cannot cancel out. The result must be in UTC: QDateTime compares
        // moments, and a local time would differ on a machine in another zone.
        EXPECT_EQ(DecodeOracleDate(c.bytes.data()), c.value);
    }
}

TEST(OracleDate, MillisecondsAreDroppedAndYearsOutsideOraclesRangeRefused)
{
    unsigned char bytes[7] = {};
    ASSERT_TRUE(EncodeOracleDate(QDateTime(QDate(2000, 1, 1), QTime(12, 0, 0, 999), Qt::UTC), bytes));
    // 12:00:00.999 has second 0, stored as 1. A 2 here would mean the milliseconds had been
    // rounded up.
    EXPECT_EQ(bytes[6], 1);
    // 9999 is the last year Oracle's DATE takes and -4712 the first, so this year and the one on
    // the next line are each one step outside.
    EXPECT_FALSE(EncodeOracleDate(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), bytes));
    EXPECT_FALSE(EncodeOracleDate(QDateTime(QDate(-4713, 1, 1), QTime(0, 0), Qt::UTC), bytes));
    // An invalid QDateTime has no parts to encode and is refused like a year out of range.
    EXPECT_FALSE(EncodeOracleDate(QDateTime(), bytes));
    const unsigned char month13[7] = {120, 124, 13, 1, 1, 1, 1};
    // The hour byte is stored plus 1, so 25 stands for hour 24, one past the last valid hour. Day,
    // minute and second are valid, which leaves the hour as the one reason to refuse.
    const unsigned char hour24[7] = {120, 124, 1, 1, 25, 1, 1};
    EXPECT_FALSE(DecodeOracleDate(month13).isValid());
    EXPECT_FALSE(DecodeOracleDate(hour24).isValid());
}

// ---------------------------------------------------------------- type table

TEST(OracleTypeTable, DescribedColumnsMapToFieldTypesAndFetchForms)
{
    using F = TFieldType;
    using K = OracleFetchKind;
    // Whole NUMBER columns go by digits: 9 digits fit 32 bits, up to 18 fit 64 bits, and 19 can
    // exceed 9223372036854775807, so they stay decimal. A scale above 0 gives a decimal as well.
    const struct {
        ub2 code;
        // The character set form is what separates the national types: SQLT_CHR is VARCHAR2 with
        // the implicit form and NVARCHAR2 with the national one, and likewise CLOB and NCLOB. The
        // other types pass 0.
        ub1 form;
        // A NUMBER declared without limits is described with precision 0 and scale -127. The same
        // scale with a precision above 0 marks a FLOAT.
        int precision, scale;
        // Chooses between exact decimals and doubles for NUMBER columns with decimals:
        // NUMBER(12,3) is ftFMTBcd when true and ftFloat when false. NUMBER(9) stays an integer
        // either way.
        bool exact;
        F type;
        // How the value is fetched, which is separate from the field type: an interval and a ROWID
        // both arrive as text but have different field types. Unsupported marks columns that are
        // described but cannot be read.
        K fetch;
        const char* name;
    } cases[] = {
        {SQLT_CHR, SQLCS_IMPLICIT, 0, 0, true, F::ftWideString, K::Text, "VARCHAR2"},
        {SQLT_CHR, SQLCS_NCHAR, 0, 0, true, F::ftWideString, K::Text, "NVARCHAR2"},
        {SQLT_AFC, SQLCS_IMPLICIT, 0, 0, true, F::ftWideString, K::Text, "CHAR"},
        {SQLT_NUM, 0, 9, 0, true, F::ftInteger, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 10, 0, true, F::ftLargeint, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 18, 0, true, F::ftLargeint, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 19, 0, true, F::ftFMTBcd, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 12, 3, true, F::ftFMTBcd, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 0, -127, true, F::ftFMTBcd, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 12, 3, false, F::ftFloat, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 9, 0, false, F::ftInteger, K::Number, "NUMBER"},
        {SQLT_NUM, 0, 126, -127, true, F::ftFloat, K::Number, "FLOAT"},
        {SQLT_IBFLOAT, 0, 0, 0, true, F::ftFloat, K::Double, "BINARY_FLOAT"},
        {SQLT_IBDOUBLE, 0, 0, 0, true, F::ftFloat, K::Double, "BINARY_DOUBLE"},
        {SQLT_DAT, 0, 0, 0, true, F::ftDateTime, K::Date, "DATE"},
        {SQLT_TIMESTAMP, 0, 0, 6, true, F::ftTimeStamp, K::Timestamp, "TIMESTAMP"},
        {SQLT_TIMESTAMP_TZ, 0, 0, 6, true, F::ftTimeStamp, K::Timestamp, "TIMESTAMP WITH TIME ZONE"},
        {SQLT_TIMESTAMP_LTZ, 0, 0, 6, true, F::ftTimeStamp, K::Timestamp,
         "TIMESTAMP WITH LOCAL TIME ZONE"},
        {SQLT_INTERVAL_DS, 0, 2, 6, true, F::ftOraInterval, K::Text, "INTERVAL DAY TO SECOND"},
        {SQLT_BIN, 0, 0, 0, true, F::ftVarBytes, K::Raw, "RAW"},
        {SQLT_LNG, 0, 0, 0, true, F::ftWideMemo, K::LongText, "LONG"},
        {SQLT_LBI, 0, 0, 0, true, F::ftBlob, K::LongRaw, "LONG RAW"},
        {SQLT_CLOB, SQLCS_IMPLICIT, 0, 0, true, F::ftOraClob, K::Clob, "CLOB"},
        {SQLT_CLOB, SQLCS_NCHAR, 0, 0, true, F::ftOraClob, K::Clob, "NCLOB"},
        {SQLT_BLOB, 0, 0, 0, true, F::ftOraBlob, K::Blob, "BLOB"},
        {SQLT_RDD, 0, 0, 0, true, F::ftString, K::Text, "ROWID"},
        {SQLT_BFILE, 0, 0, 0, true, F::ftUnknown, K::Unsupported, "BFILE"},
        {SQLT_NTY, 0, 0, 0, true, F::ftUnknown, K::Unsupported, "object type"},
    };
    for (const auto& c : cases) {
        // Precision and scale are part of the trace because many rows share the name NUMBER.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.precision) + ","
                     + std::to_string(c.scale));
        const OracleColumnForm form = OracleColumnFormFor(c.code, c.form, c.precision, c.scale, c.exact);
        EXPECT_EQ(Text(FieldTypeName(form.type)), Text(FieldTypeName(c.type)));
        // Compared as int so that a failure prints a number for the enum value.
        EXPECT_EQ(int(form.fetch), int(c.fetch));
        EXPECT_EQ(Text(form.nativeName), c.name);
    }
}

TEST(OracleTypeTable, DictionaryTypeNamesMapToFieldTypes)
{
    using F = TFieldType;
    // Here the type comes from the dictionary, as a name. Precision or scale -1 means the
    // dictionary has no value, unlike the 0 of a described column. Names may carry their digits
    // inside, as in "TIMESTAMP(6) WITH TIME ZONE", and have to match all the same; case does not
    // matter. An unknown name such as XMLTYPE gives ftUnknown and no exception.
    const struct {
        const char* name;
        int precision, scale;
        F type;
    } cases[] = {
        {"VARCHAR2", -1, -1, F::ftWideString},
        {"NCHAR", -1, -1, F::ftWideString},
        {"NUMBER", -1, -1, F::ftFMTBcd},
        {"NUMBER", 9, 0, F::ftInteger},
        {"NUMBER", 15, 0, F::ftLargeint},
        {"NUMBER", -1, 0, F::ftFMTBcd}, // INTEGER: 38 digits
        {"NUMBER", 10, 2, F::ftFMTBcd},
        {"FLOAT", 126, -1, F::ftFloat},
        {"BINARY_DOUBLE", -1, -1, F::ftFloat},
        {"date", -1, -1, F::ftDateTime},
        {"TIMESTAMP(6)", -1, 6, F::ftTimeStamp},
        {"TIMESTAMP(6) WITH TIME ZONE", -1, 6, F::ftTimeStamp},
        {"INTERVAL DAY(2) TO SECOND(6)", 2, 6, F::ftOraInterval},
        {"RAW", -1, -1, F::ftVarBytes},
        {"LONG", -1, -1, F::ftWideMemo},
        {"LONG RAW", -1, -1, F::ftBlob},
        {"CLOB", -1, -1, F::ftOraClob},
        {"NCLOB", -1, -1, F::ftOraClob},
        {"BLOB", -1, -1, F::ftOraBlob},
        {"UROWID", -1, -1, F::ftString},
        {"XMLTYPE", -1, -1, F::ftUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(FieldTypeName(OracleFieldTypeForTypeName(QString::fromLatin1(c.name),
                                                                c.precision, c.scale))),
                  Text(FieldTypeName(c.type)));
    }
}

// ---------------------------------------------------------------- errors

TEST(OracleErrors, OraNumberAndMessageBecomeTheError)
{
    // Oracle ends its messages with a line break. It has to be removed, or it would stand in the
    // middle once a context is added as below.
    const DBError tooLong = MakeOracleError(
        12899, QByteArray("ORA-12899: value too large for column \"S\".\"T\".\"C\" (actual: 6, "
                          "maximum: 5)\n"));
    EXPECT_EQ(tooLong.ErrorCode(), 12899);
    EXPECT_EQ(Text(tooLong.message()),
              "ORA-12899: value too large for column \"S\".\"T\".\"C\" (actual: 6, maximum: 5)");
    EXPECT_FALSE(tooLong.ConnectionLost());

    // The optional last argument tells what was being done and is added in brackets after Oracle's
    // own text, which stays first and complete.
    const DBError lost = MakeOracleError(3113, QByteArray("ORA-03113: end-of-file on "
                                                          "communication channel\n"),
                                         QStringLiteral("connecting to \"//h:1521/s\""));
    EXPECT_EQ(lost.ErrorCode(), 3113);
    EXPECT_TRUE(lost.ConnectionLost());
    EXPECT_EQ(Text(lost.message()),
              "ORA-03113: end-of-file on communication channel (connecting to \"//h:1521/s\")");

    // Without a message from Oracle the number alone must still identify the error, padded to five
    // digits as Oracle writes it: 1017 becomes ORA-01017.
    EXPECT_EQ(Text(MakeOracleError(1017, QByteArray()).message()), "ORA-01017");
}

TEST(OracleErrors, LostConnectionCodesAreRecognised)
{
    // Besides broken connections the list holds sessions ended on the server (28, 1012, 1092) and
    // a listener that does not answer (12541).
    for (int code : {3113, 3114, 3135, 12537, 12541, 12547, 12570, 28, 1012, 1092})
        EXPECT_TRUE(IsOracleConnectionLost(code)) << code;
    // These must not count as lost: 1, 1400 and 12899 are answers from a working server about one
    // row, and 24381 reports that rows of an array failed. Treating them as lost would throw away
    // a good connection. 0 and -1 are not Oracle error numbers.
    for (int code : {0, 1, 942, 1017, 1400, 1438, 12899, 24381, 3156, -1})
        EXPECT_FALSE(IsOracleConnectionLost(code)) << code;
}

// ---------------------------------------------------------------- loading the client

TEST(OracleClientLibrary, CandidatesFollowTheOptionOrTheSearchPath)
{
    // A configured file is the sole candidate. Falling back to the search path could load another
    // client than the one asked for, without the user noticing.
    EXPECT_EQ(OciLibraryCandidates(QStringLiteral(" /opt/ic/libclntsh.so.19.1 "), QString()),
              QStringList{QStringLiteral("/opt/ic/libclntsh.so.19.1")});

    // A real folder is needed: it is what tells a folder from a file path, and the library's file
    // name is then appended. The Oracle home passed along is ignored, as the option comes first.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(OciLibraryCandidates(folder.path(), QStringLiteral("/u01/oracle")),
              QStringList{QDir(folder.path()).filePath(OciLibraryFileName())});

    const QStringList searched = OciLibraryCandidates(QString(), QStringLiteral("/u01/oracle"));
    ASSERT_FALSE(searched.isEmpty());
    // The bare file name comes first, which leaves the choice to the system's own library search
    // before other names are tried.
    EXPECT_EQ(searched.front(), OciLibraryFileName());
#if defined(Q_OS_LINUX)
    EXPECT_EQ(Text(OciLibraryFileName()), "libclntsh.so");
    // The versioned names are tried too, because an installation may lack the plain libclntsh.so.
    EXPECT_TRUE(searched.contains(QStringLiteral("libclntsh.so.19.1")));
    EXPECT_TRUE(searched.contains(QStringLiteral("libclntsh.so.23.1")));
    // The Oracle home is the last resort, so a client on the search path is preferred to it.
    EXPECT_EQ(Text(searched.back()), "/u01/oracle/lib/libclntsh.so");
#endif
    // Without an Oracle home just its one entry is missing; no candidate with an empty folder such
    // as "/lib/libclntsh.so" may appear in its place.
    EXPECT_EQ(OciLibraryCandidates(QString(), QString()).size(), searched.size() - 1);
}

TEST(OracleClientLibrary, MissingClientFailsTheConnectionWithInstallAdvice)
{
    // With a client present, Open would go on to contact the server in the settings instead of
    // failing at the load.
    if (ClientInstalled())
        GTEST_SKIP() << "an Oracle client library is installed here";
    ClientLibraryOption none{QString()};
    pack::RegisterOracleDriver();
    Connection connection;
    // The settings are otherwise complete, so the missing library is the first thing that can
    // fail.
    connection.Settings() = SomeOracleSettings();
    try {
        connection.Open();
        FAIL() << "the connection opened without an Oracle client";
    } catch (const DBError& error) {
        const QString message = error.message();
        // The message has to give the user what is needed to act: the file looked for, the product
        // to install, the search path variable and the option that names a file directly.
        EXPECT_TRUE(message.contains(OciLibraryFileName())) << Text(message);
        EXPECT_TRUE(message.contains(u"Instant Client")) << Text(message);
        EXPECT_TRUE(message.contains(OciLibraryPathVariable())) << Text(message);
        EXPECT_TRUE(message.contains(u"OracleClientLibrary")) << Text(message);
        EXPECT_FALSE(message.contains(u"tiger")) << "the password reached the message";
        // Nothing was connected yet. Reporting a lost connection would invite a caller to
        // reconnect, which cannot help here.
        EXPECT_FALSE(error.ConnectionLost());
    }
    EXPECT_FALSE(connection.Connected());
    // A second attempt fails the same way (a failed load is not remembered as success).
    EXPECT_THROW(connection.Open(), DBError);
}

TEST(OracleClientLibrary, OptionNamingAMissingFileIsReportedWithThePath)
{
    // A library that is already loaded stays in the process, so LoadOciLibrary would succeed
    // without looking at the option. The same holds for the next test.
    if (ClientInstalled())
        GTEST_SKIP() << "an Oracle client library is installed and already loaded";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The temporary folder is new and empty, so this path cannot exist on the machine.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("instantclient/libclntsh.so"));
    ClientLibraryOption option{path};
    try {
        LoadOciLibrary();
        FAIL() << "loaded a file that does not exist";
    } catch (const DBError& error) {
        // The full path is required in the message, so the user can spot a typing error in the
        // option.
        EXPECT_TRUE(error.message().contains(path)) << Text(error.message());
        EXPECT_TRUE(error.message().contains(u"\"OracleClientLibrary\"")) << Text(error.message());
        EXPECT_TRUE(error.message().contains(u"Instant Client")) << Text(error.message());
    }
}

TEST(OracleClientLibrary, ALibraryThatIsNotOciGivesTheMissingFunction)
{
#if !defined(Q_OS_LINUX)
    GTEST_SKIP() << "uses the zlib shared library of a Linux system";
#else
    if (ClientInstalled())
        GTEST_SKIP() << "an Oracle client library is installed and already loaded";
    // zlib is loaded into every test process; it exports no OCI function.
    ClientLibraryOption option{QStringLiteral("libz.so.1")};
    try {
        LoadOciLibrary();
        FAIL() << "zlib was taken for an Oracle client";
    } catch (const DBError& error) {
        const QString message = error.message();
        EXPECT_TRUE(message.contains(u"libz.so.1")) << Text(message);
        // The load itself succeeds, and the failure comes when the functions are looked up. Naming
        // the function shows that the file was found but is the wrong library.
        EXPECT_TRUE(message.contains(u"OCIEnvNlsCreate")) << Text(message);
        EXPECT_TRUE(message.contains(u"Instant Client")) << Text(message);
        EXPECT_TRUE(message.contains(u"OracleClientLibrary")) << Text(message);
    }
    // With the option gone, the search path is used again (and fails here).
    ClientLibraryOption none{QString()};
    // Another failure here also shows that the rejected library was not kept as the client: had it
    // been, this call would return without an error.
    EXPECT_THROW(LoadOciLibrary(), DBError);
#endif
}

TEST(OracleDriverRegistration, DriverIsRegisteredWithItsPortAndNoDatabaseName)
{
    pack::RegisterOracleDriver();
    // Looked up in lower case although the driver calls itself "Oracle": the lookup ignores case.
    pack::Driver* driver = pack::FindDriver(QStringLiteral("oracle"));
    // ASSERT and not EXPECT, because the lines below use the pointer.
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(Text(driver->Name()), "Oracle");
    EXPECT_TRUE(driver->UsesPort());
    EXPECT_EQ(driver->DefaultPort(), 1521);
    // The service is part of the server text, so there is no separate database to ask for.
    EXPECT_FALSE(driver->UsesDatabaseName());
    EXPECT_FALSE(driver->UsesFile());
}

// ---------------------------------------------------------------- against a server

class OracleProviderServerTest : public testing::Test {
protected:
    // Without the variable the test is skipped. A failed login ends it through the ASSERT, so no
    // test body runs on a closed connection.
    void SetUp() override
    {
        QString reason;
        m_settings = OracleTestSettings(reason);
        if (!m_settings)
            GTEST_SKIP() << Text(reason);
        pack::RegisterOracleDriver();
        m_connection.Settings() = *m_settings;
        ASSERT_NO_THROW(m_connection.Open());
    }

    // Runs after a skipped or failed SetUp as well; the list is empty then and no statement is
    // sent. Tables go in reverse order of creation. The catch sits inside the loop, so one table
    // that cannot be dropped does not keep the others. PURGE bypasses the recycle bin, which would
    // otherwise fill up with test tables.
    void TearDown() override
    {
        for (auto it = m_tables.rbegin(); it != m_tables.rend(); ++it) {
            try {
                exec(QStringLiteral("DROP TABLE %1 PURGE").arg(*it));
            } catch (const DBError&) {
            }
        }
    }

    // Creates a table (name given in its SQL form, quoted or not) and drops it later.
    QString create(const QString& name, const QString& columns)
    {
        exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns));
        // Recorded after the CREATE has succeeded: if it throws, there is nothing to drop.
        m_tables.push_back(name);
        return name;
    }

    // Runs a statement without a result. Errors leave as DBError, and outside an explicit
    // transaction the change is committed at once.
    void exec(const QString& sql)
    {
        Statement statement(m_connection);
        statement.SetSQL(sql);
        statement.Execute();
    }

    // Reads the first column of the result as text, one entry per row. NULL becomes "<null>", so
    // it cannot be mistaken for a value in a comparison.
    QStringList column(const QString& sql)
    {
        Statement statement(m_connection);
        statement.SetSQL(sql);
        statement.Open();
        QStringList values;
        while (statement.Next())
            values << (statement.IsNull(0) ? QStringLiteral("<null>") : statement.Value(0).toString());
        return values;
    }

    // Empty when the variable is unset. The test bodies use it without a check, since SetUp has
    // skipped them in that case.
    std::optional<ConnectionSettings> m_settings;
    Connection m_connection;
    // Holds the names just as they stood in CREATE TABLE, quotes included, so DROP can use them as
    // they are.
    std::vector<QString> m_tables;
};

TEST_F(OracleProviderServerTest, ArrayInsertGivesEachFailingRowItsOwnOraCode)
{
    const QString table = create(test::UniqueTableName("ora_batch").toUpper(),
                                 QStringLiteral("id NUMBER(9) PRIMARY KEY, code VARCHAR2(5) NOT NULL"));
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, code) VALUES (:id, :code)").arg(table));
    // Three rows fail, each for its own reason: index 1 has 7 characters for VARCHAR2(5), index 2
    // has NULL for NOT NULL, and index 3 repeats the id of index 0. Good rows stand before and
    // after them.
    const struct {
        int id;
        const char* code; // nullptr: NULL
    } rows[] = {{1, "a"}, {2, "toolong"}, {3, nullptr}, {1, "dup"}, {5, "e"}, {6, "ok"}};
    // Created at full size because the pointers collected below refer into this vector; growing it
    // later would move the elements and leave them dangling.
    std::vector<TParams> values(std::size(rows));
    std::vector<const TParams*> pointers;
    for (size_t i = 0; i < std::size(rows); ++i) {
        values[i].Add(QStringLiteral("id")).SetAsInteger(rows[i].id);
        TParam& code = values[i].Add(QStringLiteral("code"));
        if (rows[i].code)
            code.SetAsWideString(QString::fromLatin1(rows[i].code));
        else
            code.SetDataType(TFieldType::ftWideString);
        pointers.push_back(&values[i]);
    }
    const pack::ArrayResult result = insert.ExecuteArray(pointers);
    // ASSERT, because the checks below index into the list.
    ASSERT_EQ(result.Failures.size(), 3u);
    // Rows are counted from 0, so 1 is the second row. The code next to it is the one of that row
    // and not 24381, the one Oracle raises for the array as a whole.
    EXPECT_EQ(result.Failures[0].Row, 1);
    EXPECT_EQ(result.Failures[0].Error.ErrorCode(), 12899);
    EXPECT_EQ(result.Failures[1].Row, 2);
    EXPECT_EQ(result.Failures[1].Error.ErrorCode(), 1400);
    EXPECT_EQ(result.Failures[2].Row, 3);
    EXPECT_EQ(result.Failures[2].Error.ErrorCode(), 1);
    // Counts the rows tried and not the rows stored: all 6, including the three that failed.
    EXPECT_EQ(result.ExecutedRows, 6);
    // The row after the last failure is in the table too: a failing row neither stops the batch
    // nor takes the good ones back.
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table)),
              QStringList({"1", "5", "6"}));
}

TEST_F(OracleProviderServerTest, ARowWithADateOutsideOraclesYearsFailsAloneInItsBatch)
{
    const QString table = create(test::UniqueTableName("ora_date").toUpper(),
                                 QStringLiteral("id NUMBER(9), d DATE"));
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, d) VALUES (:id, :d)").arg(table));
    std::vector<TParams> values(3);
    // Year 12000 is valid for QDate but beyond the 9999 that a DATE can hold, so EncodeOracleDate
    // refuses it and the value cannot be put into the array. Year 1 lies inside the range and must
    // go through.
    const QDate dates[] = {QDate(2024, 1, 1), QDate(12000, 1, 1), QDate(1, 1, 1)};
    std::vector<const TParams*> pointers;
    for (int i = 0; i < 3; ++i) {
        values[size_t(i)].Add(QStringLiteral("id")).SetAsInteger(i);
        values[size_t(i)].Add(QStringLiteral("d")).SetAsDate(dates[i]);
        pointers.push_back(&values[size_t(i)]);
    }
    const pack::ArrayResult result = insert.ExecuteArray(pointers);
    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures[0].Row, 1);
    // The value was refused before the server saw it, so the message itself has to say which
    // parameter was at fault.
    EXPECT_TRUE(result.Failures[0].Error.message().contains(u"\"d\"")) << Text(result.Failures[0].Error.message());
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table)),
              QStringList({"0", "2"}));
}

TEST_F(OracleProviderServerTest, LargeClobsAndBlobsGoThroughTemporaryLobs)
{
    const QString table = create(test::UniqueTableName("ora_lob").toUpper(),
                                 QStringLiteral("id NUMBER(9), c CLOB, n NCLOB, b BLOB"));
    QString text;
    // The running length in the text makes the pieces differ, so a chunk that is lost, doubled or
    // swapped changes the result. The emoji takes two UTF-16 units and four UTF-8 bytes, which
    // shows errors where a chunk border cuts a character.
    while (text.size() < 300000)
        text += QStringLiteral("Zeile 😀 中文 ") + QString::number(text.size());
    // An odd length that does not end on a round chunk border. The bytes left at zero check that
    // the content is not treated as a terminated string.
    QByteArray bytes(200001, '\0');
    // The value depends on the position: index 7 holds 7, index 259 holds 8. As 251 is prime, the
    // pattern does not line up with chunk sizes that are powers of two.
    for (qsizetype i = 0; i < bytes.size(); i += 7)
        bytes[i] = char(i % 251);
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, c, n, b) VALUES (:id, :c, :n, :b)").arg(table));
    // The parameters are found by name, so SetSQL must come first.
    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
    // Far above 4000 bytes, so these values bind as Clob and the bytes below as Blob.
    insert.Params().ParamByName(QStringLiteral("c")).SetAsWideMemo(text);
    insert.Params().ParamByName(QStringLiteral("n")).SetAsWideMemo(text);
    insert.Params().ParamByName(QStringLiteral("b")).SetAsBlob(bytes);
    insert.Execute();

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT c, n, b FROM %1").arg(table));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Column(0).DataType, TFieldType::ftOraClob);
    EXPECT_EQ(read.Column(2).DataType, TFieldType::ftOraBlob);
    // Compared with == inside EXPECT_TRUE, so a failure does not print hundreds of thousands of
    // characters.
    EXPECT_TRUE(read.Value(0).toString() == text);
    EXPECT_TRUE(read.Value(1).toString() == text);
    EXPECT_TRUE(read.Value(2).toByteArray() == bytes);
}

TEST_F(OracleProviderServerTest, NumbersDatesAndTimestampsReadInTheirForms)
{
    Statement read(m_connection);
    // Selecting from dual needs no table. The casts fix the type of a column, so its description,
    // and not just its value, can be checked.
    read.SetSQL(QStringLiteral(
        "SELECT CAST(0.5 AS NUMBER), CAST(-12 AS NUMBER(5)), CAST(2.5 AS FLOAT), "
        "CAST(1.5 AS BINARY_FLOAT), TO_DATE('2024-02-29 23:59:58', 'YYYY-MM-DD HH24:MI:SS'), "
        "TO_TIMESTAMP('1999-12-31 01:02:03.456789', 'YYYY-MM-DD HH24:MI:SS.FF6'), "
        "CAST(NULL AS VARCHAR2(10)), 'x' FROM dual"));
    read.Open();
    ASSERT_TRUE(read.Next());
    // A NUMBER without precision may hold more digits than a double, so it comes back as exact
    // text, here with the leading zero that Oracle's bytes do not contain.
    EXPECT_EQ(read.Column(0).DataType, TFieldType::ftFMTBcd);
    EXPECT_EQ(read.Value(0), QVariant(QStringLiteral("0.5")));
    EXPECT_EQ(read.Column(1).DataType, TFieldType::ftInteger);
    EXPECT_EQ(read.Value(1), QVariant(qint64(-12)));
    EXPECT_EQ(read.Column(2).DataType, TFieldType::ftFloat);
    // 2.5 here and 1.5 below have exact binary forms, so comparing doubles for equality is sound
    // even after BINARY_FLOAT.
    EXPECT_EQ(read.Value(2).toDouble(), 2.5);
    EXPECT_EQ(read.Value(3).toDouble(), 1.5);
    EXPECT_EQ(read.Value(4).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC));
    EXPECT_EQ(read.Column(5).DataType, TFieldType::ftTimeStamp);
    // .456789 becomes .456 and not .457: the microseconds are cut, not rounded.
    EXPECT_EQ(read.Value(5).toDateTime(),
              QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3, 456), Qt::UTC));
    EXPECT_TRUE(read.IsNull(6));
    EXPECT_EQ(read.Value(7), QVariant(QStringLiteral("x")));
}

TEST_F(OracleProviderServerTest, CatalogueFindsPlainAndQuotedNamesAndTheSchemasIndexNames)
{
    const QString plain = test::UniqueTableName("ora_cat").toUpper();
    create(plain, QStringLiteral("id NUMBER(9) PRIMARY KEY, name VARCHAR2(10 CHAR) DEFAULT 'n/a'"));
    // Oracle stores a descending index column as an expression under a generated column name, so
    // the catalogue has to translate it back to NAME for the check on the index parts below.
    exec(QStringLiteral("CREATE INDEX %1_IX ON %1 (name DESC)").arg(plain));
    // Keeps its lower-case letters and is created in quotes, so folding the name to upper case
    // would not find it.
    const QString mixed = test::UniqueTableName("Ora_Mix");
    create(QStringLiteral("\"%1\"").arg(mixed), QStringLiteral("id NUMBER(9)"));

    pack::Restrictions restrictions;
    // The schema is given in lower case as well and has to be folded like the table name.
    restrictions.insert(QStringLiteral("TABLE_SCHEMA"), m_settings->UserName.toLower());
    restrictions.insert(QStringLiteral("TABLE_NAME"), plain.toLower()); // unquoted: upper-cased
    auto columns = m_connection.Catalogue(QStringLiteral("COLUMNS"), restrictions);
    // The columns come in table order: the first Next is on ID, the second on NAME, whose values
    // are then checked. A third must not exist.
    ASSERT_TRUE(columns->Next());
    ASSERT_TRUE(columns->Next());
    EXPECT_EQ(Text(columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_NAME")))), "NAME");
    EXPECT_EQ(Text(columns->AsString(columns->ColumnIndex(QStringLiteral("DATA_TYPE")))), "VARCHAR2");
    // The default is returned as the SQL expression, quotes included, and not as the value it
    // stands for.
    EXPECT_EQ(Text(columns->AsString(columns->ColumnIndex(QStringLiteral("DEFAULT_VALUE")))), "'n/a'");
    EXPECT_FALSE(columns->Next());

    restrictions.insert(QStringLiteral("TABLE_NAME"), QStringLiteral("\"%1\"").arg(mixed));
    columns = m_connection.Catalogue(QStringLiteral("COLUMNS"), restrictions);
    EXPECT_TRUE(columns->Next());
    restrictions.insert(QStringLiteral("TABLE_NAME"), mixed); // found as it is spelt
    columns = m_connection.Catalogue(QStringLiteral("COLUMNS"), restrictions);
    EXPECT_TRUE(columns->Next());

    // Turns the index columns of a table into lines such as "INDEX COLUMN DESC", so one contains()
    // checks name, column and direction together.
    auto parts = [&](const QString& table) {
        pack::Restrictions r;
        r.insert(QStringLiteral("TABLE_SCHEMA"), m_settings->UserName);
        r.insert(QStringLiteral("TABLE_NAME"), table);
        auto rows = m_connection.Catalogue(QStringLiteral("IndexColumns"), r);
        QStringList list;
        while (rows->Next())
            list << rows->AsString(rows->ColumnIndex(QStringLiteral("INDEX_NAME"))) + u' '
                        + rows->AsString(rows->ColumnIndex(QStringLiteral("COLUMN_NAME"))) + u' '
                        + rows->AsString(rows->ColumnIndex(QStringLiteral("SORT_ORDER")));
        return list;
    };
    EXPECT_TRUE(parts(plain).contains(plain + QStringLiteral("_IX NAME DESC"))) << Text(parts(plain).join(u'|'));

    // Without a table: every index name of the schema, the system-named ones included.
    pack::Restrictions schemaOnly;
    schemaOnly.insert(QStringLiteral("TABLE_SCHEMA"), m_settings->UserName);
    auto indexes = m_connection.Catalogue(QStringLiteral("Indexes"), schemaOnly);
    QStringList names;
    // Set when the primary key of this table turns up. It was declared without a name, so Oracle
    // gave its index one that begins with SYS_.
    bool systemNamed = false;
    while (indexes->Next()) {
        names << indexes->AsString(indexes->ColumnIndex(QStringLiteral("INDEX_NAME")));
        // Restricting the check to this table keeps generated indexes of other tables in the
        // schema from passing for it.
        if (indexes->AsString(indexes->ColumnIndex(QStringLiteral("TABLE_NAME"))) == plain
            && indexes->AsLargeInt(indexes->ColumnIndex(QStringLiteral("GENERATED"))) == 1)
            systemNamed = names.back().startsWith(u"SYS_");
    }
    EXPECT_TRUE(names.contains(plain + QStringLiteral("_IX")));
    EXPECT_TRUE(systemNamed) << "the primary key's system-named index is missing";
    EXPECT_TRUE(m_connection.TableNames().contains(plain));
    // In Oracle the schemas take the place of databases, so the user's own schema has to be in the
    // list.
    EXPECT_TRUE(m_connection.DatabaseNames().contains(m_settings->UserName.toUpper()));
}

TEST_F(OracleProviderServerTest, EmptyStringsBecomeNullAsInOracle)
{
    const QString table = create(test::UniqueTableName("ora_emp").toUpper(),
                                 QStringLiteral("id NUMBER(9), s VARCHAR2(10), n VARCHAR2(10) NOT NULL"));
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, s, n) VALUES (:id, :s, :n)").arg(table));
    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
    // A null QString here and an empty one on the next line: both have to arrive as NULL. Column s
    // allows that and n does not, so n is what raises the error.
    insert.Params().ParamByName(QStringLiteral("s")).SetAsWideString(QString());
    insert.Params().ParamByName(QStringLiteral("n")).SetAsWideString(QStringLiteral(""));
    try {
        insert.Execute();
        FAIL() << "an empty string went into a NOT NULL column";
    } catch (const DBError& error) {
        // ORA-01400 is the error for NULL in a NOT NULL column, which proves that the empty text
        // reached Oracle as NULL.
        EXPECT_EQ(error.ErrorCode(), 1400) << Text(error.message());
    }
}

TEST_F(OracleProviderServerTest, TerminatorsPlsqlAndTransactionsBehave)
{
    // The closing semicolon is removed and the one inside the literal stays.
    EXPECT_EQ(column(QStringLiteral("SELECT 'a;b' FROM dual;")), QStringList({"a;b"}));
    // This block fails to compile if its last semicolon is taken away.
    exec(QStringLiteral("BEGIN NULL; END;"));
    // The table is made before the transaction starts, because in Oracle a CREATE TABLE commits
    // whatever is open.
    const QString table = create(test::UniqueTableName("ora_trn").toUpper(), QStringLiteral("id NUMBER(9)"));
    m_connection.BeginTransaction();
    exec(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table));
    m_connection.Rollback();
    exec(QStringLiteral("INSERT INTO %1 VALUES (2)").arg(table)); // commits itself
    // Another session sees committed rows and nothing else. Finding 2 shows that the plain insert
    // was committed, and finding no further row shows that the 1 was rolled back.
    Connection second;
    second.Settings() = *m_settings;
    second.Open();
    Statement read(second);
    read.SetSQL(QStringLiteral("SELECT id FROM %1").arg(table));
    read.Open();
    ASSERT_TRUE(read.Next());
    EXPECT_EQ(read.Value(0).toLongLong(), 2);
    EXPECT_FALSE(read.Next());
}

TEST_F(OracleProviderServerTest, ConnectedPingsAndAStatementOutlivingItsConnectionFailsCleanly)
{
    EXPECT_TRUE(m_connection.Connected());
    // The statement has an open cursor when its connection is closed below, so its handles belong
    // to a session that is gone.
    Statement statement(m_connection);
    statement.SetSQL(QStringLiteral("SELECT 1 FROM dual"));
    statement.Open();
    m_connection.Close();
    EXPECT_FALSE(m_connection.Connected());
    // Reading on has to end in a DBError and must not touch the released handles.
    EXPECT_THROW(statement.Next(), DBError);
    // Closing the statement must work without the connection and without throwing, since cleanup
    // code does the same. Opening it again needs a session and therefore fails.
    statement.Close();
    EXPECT_THROW(statement.Open(), DBError);
}

} // namespace
} // namespace kelvane
