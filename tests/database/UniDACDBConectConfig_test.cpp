/*
 * Checks how a database connection configuration of one kind gets its default settings, loses and
 * regains its password, survives a save to a file, and opens a connection. Process-wide state is
 * shared by most tests: string catalogues, the convert manager, the steps builder, the error
 * dialog hook and the connection creator. The base fixture therefore rebuilds or clears the first
 * four around a test, and the connection fixture adds a creator on top. Table-driven tests take
 * their rows from arrays and compare complete settings text, so line order and line ends count as
 * well as values. The Oracle server text functions are tested without a fixture, since they only
 * turn strings into strings.
 */
#include "database/UniDACDBConectConfig_Unit.h"

#include "database/DBConvertManager.h"
#include "database/UniDACConnection_Unit.h"
#include "database/pack/Pack.h"
#include "database/pack/Providers.h"
#include "foundation/AES.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/ResourceModules.h"
#include "foundation/TStringResourceManager.h"
#include "framework/ConfigContent.h"
#include "framework/MainConfigInfo.h"
#include "framework/UIFramework.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvane;

namespace {

// The English catalogues and a fresh convert manager for every test.
class ConectConfigTest : public testing::Test {
protected:
    // The language is fixed to English because later tests compare titles and dialog text word for
    // word. The old convert manager is freed before a new one is installed, so registrations made
    // by one test can't appear in the lists another test compares.
    void SetUp() override
    {
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        FreeConvertManager();
        InstallDBConvertManager();
    }
    // Hooks set in a test body capture that body's local variables by reference. Those variables
    // are gone by now, so the hooks must be cleared before another test can trigger them.
    void TearDown() override
    {
        FreeConvertManager();
        SetConnectConfigStepsBuilder(nullptr);
        SetShowErrorDialogHook(nullptr);
        StringResourceManager().Reset();
    }

    // Held by the fixture rather than by SetUp because the modules are registered by reference; it
    // is destroyed only after TearDown has reset the resource manager.
    std::unique_ptr<TStoreModule> m_texts;
};

// ---------------------------------------------------------------- defaults

struct DefaultsCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    TDBKind kind;
    QString settingsText; // exactly the lines of "Default_<kind>"
    QString provider;     // "DataTypeMapping" of the kind
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one ConectConfigTest already has.
class DefaultSettingsTest : public ConectConfigTest,
                            public testing::WithParamInterface<DefaultsCase> {};

// The provider name comes from the kind and not from the settings text. The Oracle row shows it:
// its default lines hold no MainProperty_ProviderName, yet ProviderName() must answer "Oracle".
// For MSSQL the answer is "SQL Server", which differs from the kind's own name.
TEST_P(DefaultSettingsTest, NewConfigurationStartsFromItsKindsDefaultSection)
{
    const DefaultsCase& c = GetParam();
    TUniDACDBConectConfig config(int(c.kind));
    EXPECT_EQ(config.Kind(), int(c.kind));
    EXPECT_EQ(config.Settings().text(), c.settingsText);
    EXPECT_EQ(config.ProviderName(), c.provider);
    EXPECT_EQ(config.Title(), DBKindName(int(c.kind)));
}

// The lines stand in the order the configuration returns them, and the last one also ends in a
// line break. A key with no value, such as "MainProperty_Password=", is still a line of its own
// and must not vanish from the defaults.
const DefaultsCase kDefaultsCases[] = {
    {"MySQL", TDBKind::MySQL,
     "MainProperty_ProviderName=MySQL\r\nMainProperty_Username=root\r\nMainProperty_Password=\r\n"
     "MainProperty_Server=\r\nMainProperty_Port=3306\r\nMainProperty_Database=\r\n"
     "UseUnicode=True\r\nConnectionTimeout=300\r\n",
     "MySQL"},
    {"Oracle", TDBKind::Oracle, "Direct=False\r\nUseUnicode=True\r\nConnectionTimeout=300\r\n",
     "Oracle"},
    {"PostgreSQL", TDBKind::PostgreSQL,
     "MainProperty_ProviderName=PostgreSQL\r\nMainProperty_Username=postgres\r\n"
     "MainProperty_Password=\r\nMainProperty_Server=127.0.0.1\r\nMainProperty_Port=5432\r\n"
     "MainProperty_Database=\r\nSchema=public\r\n",
     "PostgreSQL"},
    {"SQLite", TDBKind::SQLite, "MainProperty_ProviderName=SQLite\r\nMainProperty_Database=\r\n",
     "SQLite"},
    {"MSSQL", TDBKind::MSSQL, "Authentication=auServer\r\n", "SQL Server"},
    {"Access", TDBKind::Access, "ExtendedAnsiSQL=True\r\nUseUnicode=True\r\n", "Access"},
    // No default section: empty settings.
    {"Firebird", TDBKind::Firebird, "", "InterBase"},
    {"Excel", TDBKind::Excel, "", "ODBC"},
};

// The lambda turns a row's name into the test suffix, so a failure reads as "MySQL" or "Excel"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Kinds, DefaultSettingsTest, testing::ValuesIn(kDefaultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// hasName and value are both checked for the server: the line has to be present, and its value has
// to be empty.
TEST_F(ConectConfigTest, MysqlDefaultsGiveRootPort3306AndAnEmptyServer)
{
    TUniDACDBConectConfig config(int(TDBKind::MySQL));
    EXPECT_EQ(config.Settings().value(SettingsKey::Username), "root");
    EXPECT_EQ(config.Settings().value(SettingsKey::Port), "3306");
    EXPECT_TRUE(config.Settings().hasName(SettingsKey::Server));
    EXPECT_EQ(config.Settings().value(SettingsKey::Server), "");
}

// An unknown or empty kind name gives an empty provider name and no exception, so a caller has to
// test the result itself.
TEST_F(ConectConfigTest, ProviderNamesOfKindsFollowDataTypeMapping)
{
    EXPECT_EQ(ProviderNameOfKind("mysql"), "MySQL"); // kind names ignore case
    EXPECT_EQ(ProviderNameOfKind("MSSQL"), "SQL Server");
    EXPECT_EQ(ProviderNameOfKind("Unknown"), "");
    EXPECT_EQ(ProviderNameOfKind(""), "");
}

// The sections translate a control's name into the settings key it edits. Different controls may
// lead to the same key: Edit_Database in the MySQL section and ComboBox_DataBase in the common one
// both give SettingsKey::Database. A section that doesn't exist comes back as a null pointer,
// hence the ASSERT before each dereference.
TEST_F(ConectConfigTest, ComponentNameMappingsOfTheStepsAreBuiltIn)
{
    const LineList* mysql = UniDACResourceSection(kMysqlFrameNameMapping);
    ASSERT_NE(mysql, nullptr);
    EXPECT_EQ(mysql->value("Edit_Database"), SettingsKey::Database);
    const LineList* oracle = UniDACResourceSection(kOracleFrameNameMapping);
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(oracle->value("Edit_Direct"), SettingsKey::Direct);
    EXPECT_EQ(oracle->value("Edit_IP"), SettingsKey::IP);
    const LineList* common = UniDACResourceSection(kCommonFrameNameMapping);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->value("ComboBox_DataBase"), SettingsKey::Database);
    EXPECT_EQ(UniDACResourceSection("NoSuchSection"), nullptr);
}

TEST_F(ConectConfigTest, StepTitleNamesTheKind)
{
    EXPECT_EQ(TUniDACDBConectConfig(int(TDBKind::MySQL)).StepTitle(), "MySQL configuration");
    EXPECT_EQ(TUniDACDBConectConfig(int(TDBKind::PostgreSQL)).StepTitle(),
              "PostgreSQL configuration");
}

// ---------------------------------------------------------------- passwords

struct WithoutPasswordCase {
    const char* name;
    // Loaded as the whole settings text, replacing the MySQL defaults.
    QString settings;
    // Exact result, which also fixes where the login prompt line ends up.
    QString expected;
};

class SettingsWithoutPasswordTest : public ConectConfigTest,
                                    public testing::WithParamInterface<WithoutPasswordCase> {};

// The password lines must go whatever the case of their key, and the result must ask for a login.
// The method works on the side: the last check compares the configuration with its input. That
// input is split with SkipEmptyParts because the closing line break would otherwise add an empty
// entry.
TEST_P(SettingsWithoutPasswordTest, DropsEveryPasswordLineAndTurnsThePromptOn)
{
    const WithoutPasswordCase& c = GetParam();
    TUniDACDBConectConfig config(int(TDBKind::MySQL));
    config.Settings().setText(c.settings);

    const QString text = config.SettingsWithoutPassword();
    EXPECT_EQ(text, c.expected);
    EXPECT_FALSE(text.contains("s3cr3t"));
    // Looks for the key as well as the secret, so that even an empty password line counts as a
    // failure.
    EXPECT_FALSE(text.contains(SettingsKey::Password, Qt::CaseInsensitive));
    // The configuration itself keeps what it had.
    EXPECT_EQ(config.Settings().text(), LineList(c.settings.split("\r\n", Qt::SkipEmptyParts)).text());
}

// An existing prompt line is changed where it stands, a missing one is appended. In
// PasswordAndNoPrompt the lines username, password, port become username, port, prompt. In
// PromptFalseIsReplacedInPlace the prompt was first and stays first, now with True. Empty settings
// still yield the one prompt line.
const WithoutPasswordCase kWithoutPasswordCases[] = {
    {"PasswordAndNoPrompt",
     "MainProperty_Username=root\r\nMainProperty_Password=s3cr3t\r\nMainProperty_Port=3306\r\n",
     "MainProperty_Username=root\r\nMainProperty_Port=3306\r\nMainProperty_LoginPrompt=True\r\n"},
    {"PromptFalseIsReplacedInPlace",
     "MainProperty_LoginPrompt=False\r\nMainProperty_Password=s3cr3t\r\nMainProperty_Server=db\r\n",
     "MainProperty_LoginPrompt=True\r\nMainProperty_Server=db\r\n"},
    {"EmptyPasswordLine", "MainProperty_Password=\r\nMainProperty_Server=db\r\n",
     "MainProperty_Server=db\r\nMainProperty_LoginPrompt=True\r\n"},
    {"TwoPasswordLinesInAnyCase",
     "MainProperty_Password=s3cr3t\r\nmainproperty_password=s3cr3t\r\nMainProperty_Server=db\r\n",
     "MainProperty_Server=db\r\nMainProperty_LoginPrompt=True\r\n"},
    {"EmptySettings", "", "MainProperty_LoginPrompt=True\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsWithoutPasswordTest,
                         testing::ValuesIn(kWithoutPasswordCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TakePasswordCase {
    const char* name;
    // Settings the password is taken from; other keys in them must be ignored.
    QString other;
    QString expected;
};

class TakePasswordTest : public ConectConfigTest,
                         public testing::WithParamInterface<TakePasswordCase> {};

// Only the password crosses over. The prompt goes to False in each of the cases, even where the
// other settings hold no password and the old one is removed.
TEST_P(TakePasswordTest, TakesThePasswordAndTurnsThePromptOff)
{
    const TakePasswordCase& c = GetParam();
    TUniDACDBConectConfig config(int(TDBKind::Oracle));
    // Starting with a password and an active prompt makes a replaced line, a removed line and a
    // switched prompt all visible in the result.
    config.Settings().setText(
        "MainProperty_Username=scott\r\nMainProperty_Password=old\r\nMainProperty_LoginPrompt=True\r\n");
    LineList other;
    other.setText(c.other);
    config.TakePassword(&other);
    EXPECT_EQ(config.Settings().text(), c.expected);
}

// In the first row "old" becomes "tiger" on the same line, while the user name stays "scott"
// although the other settings say "other". An empty password and an absent key have the same
// effect: the line disappears instead of keeping "old".
const TakePasswordCase kTakePasswordCases[] = {
    {"Password", "MainProperty_Password=tiger\r\nMainProperty_Username=other\r\n",
     "MainProperty_Username=scott\r\nMainProperty_Password=tiger\r\nMainProperty_LoginPrompt=False\r\n"},
    {"EmptyPasswordRemovesTheLine", "MainProperty_Password=\r\n",
     "MainProperty_Username=scott\r\nMainProperty_LoginPrompt=False\r\n"},
    {"NoPasswordKeyRemovesTheLine", "MainProperty_Server=x\r\n",
     "MainProperty_Username=scott\r\nMainProperty_LoginPrompt=False\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Other, TakePasswordTest, testing::ValuesIn(kTakePasswordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null pointer means there is nothing to take from and leaves password and prompt alone. That
// differs from a list without a password, which removes the line and turns the prompt off.
TEST_F(ConectConfigTest, TakePasswordWithoutOtherSettingsChangesNothing)
{
    TUniDACDBConectConfig config(int(TDBKind::Oracle));
    config.Settings().setText("MainProperty_Password=old\r\nMainProperty_LoginPrompt=True\r\n");
    config.TakePassword(nullptr);
    EXPECT_EQ(config.Settings().text(),
              "MainProperty_Password=old\r\nMainProperty_LoginPrompt=True\r\n");
}

// ---------------------------------------------------------------- configuration file

// Writes one configuration's settings as a convert writes them into its payload.
class ConnectSettingsContent : public IConfigContent {
public:
    // Keeps a reference, so the configuration must outlive this object.
    explicit ConnectSettingsContent(const IDBConectConfig& config) : m_config(config) {}
    void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const override
    {
        // This method is const, while the settings accessors are called on a non-const
        // configuration. The cast bridges that; the code below only reads.
        auto& config = const_cast<IDBConectConfig&>(m_config);
        // roundTrip looks for the same section name when it reads the file back, so the two
        // strings must change together.
        store.Section("Config/DestConnect")
            .setText(withoutPasswords ? config.SettingsWithoutPassword() : config.Settings().text());
    }

private:
    const IDBConectConfig& m_config;
};

class ConectConfigFileTest : public ConectConfigTest {
protected:
    // The base part runs first, then the payload key is set up before a test saves or loads a
    // file. If the temporary folder is not valid, the fatal assertion in SetUp keeps the test body
    // from running.
    void SetUp() override
    {
        ConectConfigTest::SetUp();
        InitPayloadKey();
        ASSERT_TRUE(m_dir.isValid());
        // Port 5433 and schema "sales" deliberately differ from the PostgreSQL defaults 5432 and
        // "public". A loaded configuration that merely kept its defaults would therefore not pass
        // for a restored one.
        m_original.Settings().setText(
            "MainProperty_ProviderName=PostgreSQL\r\nMainProperty_Username=migrator\r\n"
            "MainProperty_Password=s3cr3t\r\nMainProperty_Server=10.1.2.3\r\n"
            "MainProperty_Port=5433\r\nMainProperty_Database=target\r\nSchema=sales\r\n");
    }

    // Saves the original through a configuration file and reads it into a new
    // configuration of the same kind.
    std::unique_ptr<TUniDACDBConectConfig> roundTrip(bool withoutPasswords, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        TMainConfigInfo saved;
        saved.ConvertName = "CopyConvert";
        ConnectSettingsContent content(m_original);
        saved.SaveToFile(path, &content, withoutPasswords);

        // The file is read back as raw bytes first, so the search for the password does not depend
        // on the loader.
        QFile file(path);
        // EXPECT is used throughout this helper because ASSERT returns without a value and so
        // compiles only in functions returning void.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The payload is ciphered: no password in any encoding on disk.
        EXPECT_FALSE(bytes.contains("s3cr3t"));
        // The same password as UTF-16 little endian, with a zero byte between the letters: six
        // letters and five zeros make 11 bytes. The length is passed because the constructor would
        // otherwise stop at the first zero. Each \000 uses all three octal digits, so the "3"
        // after it stays a letter of the text.
        EXPECT_FALSE(bytes.contains(QByteArray("s\0003\000c\000r\0003\000t", 11)));

        TMainConfigInfo loaded;
        EXPECT_TRUE(loaded.LoadFromFile(path));
        // Points into the local loaded object, so its text has to be taken before this function
        // returns.
        const LineList* section = loaded.Store.FindSection("Config/DestConnect");
        EXPECT_NE(section, nullptr);
        auto config = std::make_unique<TUniDACDBConectConfig>(int(TDBKind::PostgreSQL));
        // setText replaces the defaults the new configuration started with. The null check is
        // needed because the EXPECT above doesn't stop the function.
        config->Settings().setText(section ? section->text() : QString());
        return config;
    }

    QTemporaryDir m_dir;
    // Built together with the fixture, before SetUp has registered the catalogues; its real
    // settings are filled in there.
    TUniDACDBConectConfig m_original{int(TDBKind::PostgreSQL)};
};

// Saving with withoutPasswords false takes the plain settings text, so the comparison covers the
// order of the lines and the password too.
TEST_F(ConectConfigFileTest, SettingsComeBackWholeFromAUsersFile)
{
    const auto loaded = roundTrip(false, "user.VTcfg");
    EXPECT_EQ(loaded->Settings().text(), m_original.Settings().text());
    EXPECT_EQ(loaded->Settings().value(SettingsKey::Password), "s3cr3t");
}

// Follows both save modes. The copy saved without passwords comes back with no password line and
// the prompt on, but with its other values, such as the schema. Taking the password from the full
// copy then restores it and switches the prompt off. The original must keep its password
// throughout, as stripping happens only on the way to the file.
TEST_F(ConectConfigFileTest, ADumpsCopyAsksForThePasswordUntilTakenFromTheUsersFile)
{
    const auto inner = roundTrip(true, "inner.ccg");
    EXPECT_FALSE(inner->Settings().hasName(SettingsKey::Password));
    EXPECT_EQ(inner->Settings().value(SettingsKey::LoginPrompt), "True");
    EXPECT_EQ(inner->Settings().value(SettingsKey::Schema), "sales");
    EXPECT_EQ(m_original.Settings().value(SettingsKey::Password), "s3cr3t");

    const auto user = roundTrip(false, "user.VTcfg");
    inner->TakePassword(&user->Settings());
    EXPECT_EQ(inner->Settings().value(SettingsKey::Password), "s3cr3t");
    EXPECT_EQ(inner->Settings().value(SettingsKey::LoginPrompt), "False");
}

// ---------------------------------------------------------------- creators and registry

TEST_F(ConectConfigTest, RegistrationAddsTheFourKindsWithTheirDescriptions)
{
    RegisterUniDACConnectConfigCreators();
    // Only these four names may appear, although TDBKind has further values such as MSSQL and
    // Access.
    EXPECT_EQ(ConvertManager().ConnectConfigNames(),
              QStringList({"MySQL", "Oracle", "PostgreSQL", "SQLite"}));
    // Descriptions are compared character by character, including the line break at their end.
    EXPECT_EQ(ConvertManager().ConnectConfigDescription("Oracle"),
              "Oracle database connectivity, support Orace 8i, Oracle 9i, Oracle 10g and Oracle "
              "11g\r\n");
    EXPECT_EQ(ConvertManager().ConnectConfigDescription("MySQL"),
              "MySQL database connectivity, support for MySQL 3.x, MySQL 4.x, MySQL 5.x and "
              "MySQL6.x.\r\n");
    EXPECT_FALSE(ConvertManager().ConnectConfigDescription("PostgreSQL").isEmpty());
    EXPECT_FALSE(ConvertManager().ConnectConfigDescription("SQLite").isEmpty());

    // The lookup ignores case, so "sqlite" finds the creator registered as "SQLite". A kind
    // without a creator gives a null pointer and no exception.
    const std::unique_ptr<IDBConectConfig> sqlite = ConvertManager().CreateConnectConfig("sqlite");
    ASSERT_NE(sqlite, nullptr);
    EXPECT_EQ(sqlite->Kind(), int(TDBKind::SQLite));
    EXPECT_EQ(sqlite->Settings().value(SettingsKey::ProviderName), "SQLite");
    EXPECT_EQ(ConvertManager().CreateConnectConfig("MSSQL"), nullptr);
}

// The list depends on what is registered at the moment of the call, so MySQL is refused at first
// and accepted later. Oracle is registered by hand and then again with the other kinds, yet it
// must be listed once, and in first place. Names are matched without regard to case, and an empty
// name never counts as registered.
TEST_F(ConectConfigTest, DestinationKindsAreTheRegisteredOnesWithOracleFirst)
{
    ConvertManager().RegisterConnectConfigCreator(std::make_unique<TUniDACDBConnectConfigCreater>(
        "Oracle", kUniDACDBTypeDescription, "Oracle"));
    EXPECT_EQ(RegisteredDestinationKinds(), QStringList({"Oracle"}));
    EXPECT_FALSE(IsRegisteredDestinationKind("MySQL")); // not registered yet

    RegisterUniDACConnectConfigCreators();
    EXPECT_EQ(RegisteredDestinationKinds(),
              QStringList({"Oracle", "MySQL", "PostgreSQL", "SQLite"}));
    EXPECT_TRUE(IsRegisteredDestinationKind("postgresql"));
    EXPECT_TRUE(IsRegisteredDestinationKind("MySQL"));
    EXPECT_FALSE(IsRegisteredDestinationKind("MSSQL"));
    EXPECT_FALSE(IsRegisteredDestinationKind(""));
}

// ---------------------------------------------------------------- steps and dialogs

class NoControl : public IUIControl {
public:
    // Both methods do nothing, because the steps test needs a control to put into a frame but no
    // visible widget.
    void LocalizeControl(const QString&, const QString&) override {}
    void FillFromSettings(const LineList*, const LineList*) override {}
};

// Steps are built on first demand. A call made while no builder is installed gives an empty list
// and must not count as the build, or the builder installed afterwards would never run.
TEST_F(ConectConfigTest, StepsAreBuiltOnceByTheInstalledBuilderAndOwnedByTheConfiguration)
{
    TUniDACDBConectConfig config(int(TDBKind::MySQL));
    EXPECT_EQ(config.Steps().Count(), 0); // no builder yet: nothing is kept

    int builds = 0;
    // The builder receives the configuration and its list, and adds frames by raw pointer; the
    // list takes ownership, as the Owns check below confirms. It counts its runs through a
    // reference to the local variable.
    SetConnectConfigStepsBuilder([&](TUniDACDBConectConfig& owner, TUIFarmeList& steps) {
        ++builds;
        for (const char* key : {"connection", "database"})
            steps.Add(new TEventUIFrame(std::make_unique<NoControl>(), key, &owner, false));
    });
    // Fatal on a wrong count, since items 0 and 1 are read further down. This call triggers the
    // build, and the next ones must reuse the list, leaving the counter at 1.
    ASSERT_EQ(config.Steps().Count(), 2);
    EXPECT_EQ(config.Steps().Count(), 2);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(config.Steps().Owns(config.Steps().Item(0)));
    EXPECT_EQ(config.Steps().Item(1)->TitleKey(), "database");
}

// With no dialog hook the answer is false, so a failed configuration is not kept by default. With
// a hook its return value is passed on: the hook gets the question from the catalogue as message
// and the caller's error text as detail.
TEST_F(ConectConfigTest, AFailedTestAsksThroughTheDatabaseErrorDialog)
{
    EXPECT_FALSE(ConfirmFailedTest("no route to host")); // no dialog: no

    QString asked;
    QString detail;
    SetShowErrorDialogHook([&](const QString& message, const QString& shownDetail) {
        asked = message;
        detail = shownDetail;
        return true;
    });
    EXPECT_TRUE(ConfirmFailedTest("no route to host"));
    EXPECT_EQ(asked,
              "Testing database connection failed!  Are you still using the configuration?");
    EXPECT_EQ(detail, "no route to host");
}

// ---------------------------------------------------------------- connections

TEST_F(ConectConfigTest, WithoutAConnectionCreatorNoConnectionIsMade)
{
    // The creator is process-wide and the base fixture doesn't clear it, so the test does this
    // itself.
    SetConnectionCreator(nullptr);
    TUniDACDBConectConfig config(int(TDBKind::SQLite));
    // The same missing creator shows up in two ways: CreateConnection throws an error that names
    // the kind, while TestConnection returns false and puts the kind into its message.
    try {
        (void)config.CreateConnection();
        // FAIL records the failure and returns; it throws nothing, so the catch below can't
        // swallow it.
        FAIL() << "a connection was made";
    } catch (const EKelvaneError& error) {
        EXPECT_TRUE(error.message().contains("\"SQLite\"")) << error.message().toStdString();
    }
    QString message;
    EXPECT_FALSE(config.TestConnection(config.Settings(), message));
    EXPECT_TRUE(message.contains("SQLite"));
}

// Real connections of the data-access layer on SQLite files.
class ConectConfigConnectionTest : public ConectConfigTest {
protected:
    // Providers are registered before the creator is installed, because the connections it makes
    // depend on them. The creator is handed the kind as an int and returns a new connection owned
    // by the caller.
    void SetUp() override
    {
        ConectConfigTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        pack::RegisterDataAccessProviders();
        SetConnectionCreator([](int dbKind) -> std::unique_ptr<IDBConnection> {
            return std::make_unique<TUniDAC_Connection>(dbKind);
        });
    }
    // Undone in reverse order, so the base fixture and later tests don't inherit a creator.
    void TearDown() override
    {
        SetConnectionCreator(nullptr);
        ConectConfigTest::TearDown();
    }

    QTemporaryDir m_dir;
};

// CreateConnection must hand over a connection that has the settings but is not yet open. Where
// the provider name is missing it is filled in for the connection alone, from the kind; the
// configuration's own settings stay without it.
TEST_F(ConectConfigConnectionTest, ConnectionOfTheKindCarriesTheSettingsAndTheProviderName)
{
    TUniDACDBConectConfig config(int(TDBKind::SQLite));
    const QString path = m_dir.filePath("target.db");
    config.Settings().setValue(SettingsKey::Database, path);
    // Settings that never went through a step may lack the provider name.
    config.Settings().setValue(SettingsKey::ProviderName, QString());

    std::unique_ptr<IDBConnection> connection = config.CreateConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->Kind(), int(TDBKind::SQLite));
    EXPECT_FALSE(connection->IsConnected());
    // The interface pointer has to be cast to the concrete class to reach the settings the
    // data-access layer received.
    auto* uniDAC = dynamic_cast<TUniDAC_Connection*>(connection.get());
    ASSERT_NE(uniDAC, nullptr);
    EXPECT_EQ(uniDAC->PackConnection().Settings().ProviderName, "SQLite");
    EXPECT_EQ(uniDAC->PackConnection().Settings().Database, path);
    EXPECT_FALSE(config.Settings().hasName(SettingsKey::ProviderName)); // own settings kept

    QString message;
    int code = 0;
    ASSERT_TRUE(connection->ConnectWithCode(message, code, true)) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)); // the database file is created when missing
    connection->Disconnect();
}

// The values passed in are tried, not the stored ones: they hold just a database path and no
// provider name, and the kind supplies the rest.
TEST_F(ConectConfigConnectionTest, TestConnectionAnswersWhetherTheValuesOpen)
{
    TUniDACDBConectConfig config(int(TDBKind::SQLite));
    const QString before = config.Settings().text();
    LineList values;
    values.setValue(SettingsKey::Database, m_dir.filePath("probe.db"));
    QString message;
    EXPECT_TRUE(config.TestConnection(values, message)) << message.toStdString();
    EXPECT_EQ(config.Settings().text(), before); // a test stores nothing

    // SQLite creates a missing file but no missing folders, so the open fails. The last check
    // makes sure the attempt didn't create the folder either.
    values.setValue(SettingsKey::Database, m_dir.filePath("no/such/folder/probe.db"));
    EXPECT_FALSE(config.TestConnection(values, message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(QDir(m_dir.filePath("no")).exists());
}

// ---------------------------------------------------------------- Oracle server text

struct OracleServerCase {
    const char* name;
    QString server;
    QString service;
};

// Uses TestWithParam directly because this function needs neither catalogues nor a convert
// manager.
class OracleServiceTest : public testing::TestWithParam<OracleServerCase> {};

// Without a colon the whole text is the service, so "ORCL" stays "ORCL". In the Blanks row the
// part after the last colon is " ORCL ", which is trimmed to "ORCL". A colon at the very end
// leaves an empty service, not the port before it.
TEST_P(OracleServiceTest, ServiceIsWhatFollowsTheLastColonTrimmed)
{
    EXPECT_EQ(OracleServiceOfServer(GetParam().server), GetParam().service);
}

const OracleServerCase kOracleServerCases[] = {
    {"Direct", "10.0.0.5:1521:ORCL", "ORCL"},
    {"Client", "ORCL", "ORCL"},
    {"Blanks", " 10.0.0.5:1521: ORCL ", "ORCL"},
    {"TrailingColon", "10.0.0.5:1521:", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Servers, OracleServiceTest, testing::ValuesIn(kOracleServerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With true the result is address, port and service joined by colons; with false it is the service
// alone, and address and port are ignored. The last check chains both functions: only "ORCL" is
// taken from the old text, so the old address can't survive in the new one.
TEST(OracleServerTest, ComposedServerDependsOnTheMode)
{
    EXPECT_EQ(ComposeOracleServer(true, "10.0.0.6", "1521", "ORCL"), "10.0.0.6:1521:ORCL");
    EXPECT_EQ(ComposeOracleServer(false, "10.0.0.6", "1521", "ORCL"), "ORCL");
    // Loaded direct, service kept, new IP: the stored server follows.
    EXPECT_EQ(ComposeOracleServer(true, "10.0.0.6", "1521",
                                  OracleServiceOfServer("10.0.0.5:1521:ORCL")),
              "10.0.0.6:1521:ORCL");
}

} // namespace
