/*
 * Checks how the copy mapping saves and loads its configuration, takes over passwords, notices
 * changed settings, builds its steps and opens its connections. A minimal convert passes payloads
 * and its options on to the mapping, and the fixture supplies either a configured MySQL to Oracle
 * convert or one loaded from sectioned text. Many expectations compare whole sectioned texts, so
 * the order of sections and lines and the CRLF line ends count. The convert manager, the global
 * options, the string resources and the hooks are process-wide, so SetUp prepares them and
 * TearDown resets them around every test.
 */
#include "copyconvert/CopyConvert_Mapping.h"

#include "database/DBConvertManager.h"
#include "database/UniDACConnection_Unit.h"
#include "database/pack/Providers.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/AES.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/ResourceModules.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/UIFramework.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>

using namespace kelvane;

namespace {

// A convert that keeps the options and hands its configuration content to its mapping,
// as the copy convert does; it runs nothing.
class MappingConvert : public TAbsDBConvert {
public:
    MappingConvert()
    {
        auto mapping = std::make_unique<TCopyMapping>(*this);
        // The plain pointer must be taken before the move below, which leaves the local unique_ptr
        // empty. It gives access to the members that only the concrete mapping type has.
        m_mapping = mapping.get();
        SetMapping(std::move(mapping));
    }

    TCopyMapping& CopyMapping() const { return *m_mapping; }

    IUIFrame* GetInitStep() const override { return nullptr; }
    void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const override
    {
        // The options belong to the convert, not to the mapping, so they are handed over with each
        // save and load.
        m_mapping->SaveToStore(store, Options, withoutPasswords);
    }
    void LoadFromStore(const TQxStringsComponet& store) override
    {
        m_mapping->LoadFromStore(store, Options);
    }
    void TakePasswords(const TQxStringsComponet& store) override { m_mapping->TakePasswords(store); }
    void RunMigration(IUIContext*, bool, bool) override {}
    void RunImport(TAbsDBDumpData&, IUIContext*, bool) override {}
    void ReexecuteRecord(IReadDataRecord&, const QString&, TErrInfoList*,
                         const TDatasetFieldDefList&, const IFieldMetadataList&,
                         const QString&) override
    {
    }
    void RunExport(TAbsDBDumpData&, bool, IUIContext*) override {}
    void AddRunStep(ITitled*, int, const QString&, TUIFarmeList&) override {}
    void ApplyOptions() override {}

    // Read from the global options while the convert is constructed, so a test that changes a
    // global default has to do so before it creates the convert.
    TCopyOptions Options = TCopyOptions::FromGlobalOptions();

private:
    TCopyMapping* m_mapping; // owned by the base
};

// Both settings texts hold a password ending in "-pw", so one search for that ending shows whether
// either password got into a payload. The texts are compared literally after saving and loading,
// so their line order matters.
const QString kSourceSettings = QStringLiteral(
    "MainProperty_ProviderName=MySQL\r\nMainProperty_Username=root\r\n"
    "MainProperty_Password=src-pw\r\nMainProperty_Server=db.example\r\n"
    "MainProperty_Port=3306\r\nMainProperty_Database=shop\r\nUseUnicode=True\r\n"
    "ConnectionTimeout=300\r\n");
const QString kDestSettings = QStringLiteral(
    "Direct=False\r\nUseUnicode=True\r\nConnectionTimeout=300\r\n"
    "MainProperty_ProviderName=Oracle\r\nMainProperty_Username=scott\r\n"
    "MainProperty_Password=dest-pw\r\nMainProperty_Server=ORCL\r\n");

// Shared fixture. It holds at most one convert at a time in m_convert, and the helpers return
// references into it.
class CopyMappingTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        SetCommonErrorTextHook(&CommonErrorText);
        // A manager left from before is dropped first, so the kinds registered below are those of
        // a newly installed manager.
        FreeConvertManager();
        InstallDBConvertManager();
        RegisterUniDACConnectConfigCreators();
        // New converts take their option defaults from here; a line left by another test would
        // change the expected "Config/Init" texts.
        GlobalOptions().clear();
        InitPayloadKey();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // The convert goes first, while the manager that created its configurations still exists.
        m_convert.reset();
        GlobalOptions().clear();
        // A test may install a builder that captures its local variables by reference; left in
        // place, it would refer to variables that no longer exist.
        SetCopyMappingStepsBuilder(nullptr);
        FreeConvertManager();
        SetCommonErrorTextHook(nullptr);
        StringResourceManager().Reset();
    }

    // A MySQL to Oracle convert with a table and a query, as the wizard leaves it.
    MappingConvert& configured()
    {
        // Replaces the convert held before, so a reference returned by an earlier call of
        // configured() or loaded() is no longer valid.
        m_convert = std::make_unique<MappingConvert>();
        m_convert->SetSourceConfig(ConvertManager().CreateConnectConfig("MySQL"));
        // setText replaces the settings the new configuration starts with, so its text is exactly
        // the constant that the tests compare with.
        m_convert->SourceConfig()->Settings().setText(kSourceSettings);
        m_convert->SetDestConfig(ConvertManager().CreateConnectConfig("Oracle"));
        m_convert->DestConfig()->Settings().setText(kDestSettings);
        TQxStringsComponet& store = m_convert->CopyMapping().Store();
        // The left side of a line is the source and the right side the destination table. A source
        // starting with "SQL@" is a query, and its text is in the section "Config/SQL/" plus that
        // name, here "Config/SQL/SQL@q1".
        store.AddSection("Config/Tables", "customers=CUSTOMERS\r\nSQL@q1=Q1\r\n");
        store.AddSection("Config/SQL/SQL@q1", "select id,\r\n  name from customers\r\n");
        store.AddSection("Config/FieldMatch/customers", "id=id\r\nname=name\r\n");
        // Left without lines on purpose: the saved payload must still show the heading of an empty
        // section.
        store.AddSection("Config/FieldMatch/SQL@q1", "");
        return *m_convert;
    }

    static QString payloadText(const IDBConvert& convert, bool withoutPasswords)
    {
        // Starts from an empty store, so the text holds just what the convert itself writes.
        TQxStringsComponet payload;
        convert.SaveToStore(payload, withoutPasswords);
        return payload.ToSectionedText();
    }

    // Loads a payload given in the sectioned text form into a new convert.
    MappingConvert& loaded(const QString& payloadText)
    {
        // Goes straight from text to store, without a file, so a test can give headings and lines
        // that saving would not produce.
        TQxStringsComponet payload;
        payload.LoadFromSectionedText(payloadText);
        m_convert = std::make_unique<MappingConvert>();
        m_convert->LoadFromStore(payload);
        return *m_convert;
    }

    // Writes the convert to a file in the fixture's temporary folder and returns its path. The
    // folder is removed with the fixture, so the path is good for one test only.
    QString saveFile(const IDBConvert& convert, const QString& name, bool withoutPasswords,
                     const QString& guid = QString())
    {
        TMainConfigInfo info;
        info.ConvertName = "CopyConvert";
        info.GUID = guid;
        const QString path = m_dir.filePath(name);
        info.SaveToFile(path, &convert, withoutPasswords);
        return path;
    }

    // A member, so that the module lives until after TearDown, which resets the resource manager
    // before the module is destroyed.
    std::unique_ptr<TStoreModule> m_texts;
    std::unique_ptr<MappingConvert> m_convert;
    QTemporaryDir m_dir;
};

// The option lines as saved with empty global options. In "Config/Init" they follow the Source and
// Dest lines, if there are any.
const QString kInitDefaults = QStringLiteral(
    "QuoteFieldName=True\r\nUppercaseFieldName=True\r\nClearSourceTable=False\r\n"
    "DropDestTable=False\r\nClearDestTable=False\r\nTimeSuffix=False\r\nSelectFields=False\r\n");

// ---------------------------------------------------------------- saving

TEST_F(CopyMappingTest, SavedPayloadHoldsTheSectionsInTheirOrder)
{
    // The expected order is kinds and options, source connection, destination connection, tables,
    // query texts, field matches. The last heading has no lines after it because that match
    // section is empty.
    EXPECT_EQ(payloadText(configured(), false),
              "[Config/Init]\r\nSource=MySQL\r\nDest=Oracle\r\n" + kInitDefaults +
                  "[Config/SourceConnect]\r\n" + kSourceSettings + "[Config/DestConnect]\r\n" +
                  kDestSettings +
                  "[Config/Tables]\r\ncustomers=CUSTOMERS\r\nSQL@q1=Q1\r\n"
                  "[Config/SQL/SQL@q1]\r\nselect id,\r\n  name from customers\r\n"
                  "[Config/FieldMatch/customers]\r\nid=id\r\nname=name\r\n"
                  "[Config/FieldMatch/SQL@q1]\r\n");
}

TEST_F(CopyMappingTest, AConvertWithoutConfigurationsSavesNoKindsAndEmptyConnections)
{
    // Without configurations the Source and Dest lines are left out altogether, while both
    // connection headings are still written.
    MappingConvert convert;
    EXPECT_EQ(payloadText(convert, false), "[Config/Init]\r\n" + kInitDefaults +
                                               "[Config/SourceConnect]\r\n[Config/DestConnect]\r\n");
}

TEST_F(CopyMappingTest, SavingWithoutPasswordsLeavesTheConfigurationsUntouched)
{
    MappingConvert& convert = configured();
    TQxStringsComponet payload;
    convert.SaveToStore(payload, true);
    for (const char* section : {"Config/SourceConnect", "Config/DestConnect"}) {
        const LineList* settings = payload.FindSection(section);
        ASSERT_NE(settings, nullptr);
        // The password line has to be absent, not merely empty. In its place the login prompt is
        // switched on, which the next check covers.
        EXPECT_FALSE(settings->hasName(SettingsKey::Password)) << section;
        EXPECT_EQ(settings->value(SettingsKey::LoginPrompt), "True") << section;
    }
    // Searches the whole payload, so a password that slipped into another section would be found
    // too.
    EXPECT_FALSE(payload.ToSectionedText().contains("-pw"));
    // Passwords must be taken out of a copy: the live settings are still needed for connecting and
    // have to keep their exact text.
    EXPECT_EQ(convert.SourceConfig()->Settings().text(), kSourceSettings);
    EXPECT_EQ(convert.DestConfig()->Settings().text(), kDestSettings);
}

// ---------------------------------------------------------------- round trip

TEST_F(CopyMappingTest, ConfigurationFileRoundTripKeepsMappingOptionsAndConnections)
{
    MappingConvert& original = configured();
    // These four values are the opposite of the defaults (QuoteFieldName is True by default, the
    // other three False), so a load that just kept the defaults would fail the comparison below.
    original.Options.QuoteFieldName = false;
    original.Options.ClearSourceTable = true;
    original.Options.TimeSuffix = true;
    original.Options.SelectFields = true;
    const QString path = saveFile(original, "copy.VTcfg", false);

    TMainConfigInfo info;
    ASSERT_TRUE(info.LoadFromFile(path));
    // A second, local convert, because configured() and loaded() would replace the original that
    // the results are compared with.
    MappingConvert copy;
    copy.LoadFromStore(info.Store);

    EXPECT_EQ(copy.Options, original.Options);
    ASSERT_NE(copy.SourceConfig(), nullptr);
    ASSERT_NE(copy.DestConfig(), nullptr);
    EXPECT_EQ(copy.SourceConfig()->Kind(), int(TDBKind::MySQL));
    EXPECT_EQ(copy.DestConfig()->Kind(), int(TDBKind::Oracle));
    EXPECT_EQ(copy.SourceConfig()->Settings().text(), kSourceSettings);
    EXPECT_EQ(copy.DestConfig()->Settings().text(), kDestSettings);

    TCopyMapping& mapping = copy.CopyMapping();
    EXPECT_EQ(mapping.Store().ToSectionedText(), original.CopyMapping().Store().ToSectionedText());
    EXPECT_EQ(mapping.TablesSection().value("customers"), "CUSTOMERS");
    EXPECT_EQ(mapping.TablesSection().value("SQL@q1"), "Q1");
    ASSERT_NE(mapping.QuerySection("SQL@q1"), nullptr);
    // The query has two lines and the second is indented; both the line break and the leading
    // spaces have to survive the file.
    EXPECT_EQ(mapping.QuerySection("SQL@q1")->text(), "select id,\r\n  name from customers\r\n");
    ASSERT_NE(mapping.FieldMatchSection("customers"), nullptr);
    EXPECT_EQ(mapping.FieldMatchSection("customers")->value("name"), "name");
    // Asking for the match of an unknown table gives null and does not add a section.
    EXPECT_EQ(mapping.FieldMatchSection("orders"), nullptr);
    // The snapshots are those of the loaded settings.
    EXPECT_FALSE(mapping.SourceSettingsChanged());
    EXPECT_FALSE(mapping.DestSettingsChanged());
    // Saving the loaded copy again must give the same payload, so repeated loading and saving does
    // not change a configuration.
    EXPECT_EQ(payloadText(copy, false), payloadText(original, false));
}

// One destination kind with its settings. The name becomes part of the test name, so it must be
// unique and consist of letters, digits or underscores.
struct ExtraDestCase {
    const char* name;
    // The kind as spelled in the payload, which may differ in case from the registered name.
    QString destKind;
    TDBKind kind;
    QString settings;
};

class ExtraDestinationTest : public CopyMappingTest,
                             public testing::WithParamInterface<ExtraDestCase> {};

TEST_P(ExtraDestinationTest, ExtraDestinationKindsLoadWithTheirSettings)
{
    const ExtraDestCase& c = GetParam();
    MappingConvert& convert = loaded("[Config/Init]\r\nSource=MySQL\r\nDest=" + c.destKind +
                                     "\r\n[Config/DestConnect]\r\n" + c.settings);
    ASSERT_NE(convert.DestConfig(), nullptr);
    EXPECT_EQ(convert.DestConfig()->Kind(), int(c.kind));
    EXPECT_EQ(convert.DestConfig()->Settings().text(), c.settings);
    // The payload has no mapping sections, so the destination connection comes last when saved,
    // and everything after its heading must be the settings unchanged.
    EXPECT_EQ(payloadText(convert, false).section("[Config/DestConnect]\r\n", 1), c.settings);
}

// "postgresql" in lower case checks that the kind is found regardless of case. The settings are
// only loaded and compared; nothing connects to these servers or files.
const ExtraDestCase kExtraDestCases[] = {
    {"PostgreSQL", "postgresql", TDBKind::PostgreSQL,
     "MainProperty_ProviderName=PostgreSQL\r\nMainProperty_Username=postgres\r\n"
     "MainProperty_Password=pw\r\nMainProperty_Server=127.0.0.1\r\nMainProperty_Port=5432\r\n"
     "MainProperty_Database=target\r\nSchema=sales\r\n"},
    {"SQLite", "SQLite", TDBKind::SQLite,
     "MainProperty_ProviderName=SQLite\r\nMainProperty_Database=/tmp/target.db\r\n"},
    {"MySQL", "MySQL", TDBKind::MySQL,
     "MainProperty_ProviderName=MySQL\r\nMainProperty_Username=root\r\nMainProperty_Port=3307\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ExtraDestinationTest, testing::ValuesIn(kExtraDestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- kind check

struct KindCheckCase {
    // Used as the test name suffix, so it must be unique and without spaces or punctuation.
    const char* name;
    QString init;    // lines of "Config/Init", or "-" for no section
    QString message; // empty when the load passes
};

class KindCheckTest : public CopyMappingTest, public testing::WithParamInterface<KindCheckCase> {};

// Loads over a convert that is already configured. A passing load must bring both configurations
// and the new mapping; a failing one must raise the exact message and leave neither the old nor
// the new contents behind.
TEST_P(KindCheckTest, SourceMustBeMysqlAndDestinationARegisteredDestinationKind)
{
    const KindCheckCase& c = GetParam();
    TQxStringsComponet payload;
    // The init texts end with a line break, so the option can be appended as a line of its own.
    // "-" leaves the whole section out, which is not the same as an empty one.
    if (c.init != "-")
        payload.AddSection("Config/Init", c.init + "ClearDestTable=True\r\n");
    payload.AddSection("Config/Tables", "t=T\r\n");
    payload.AddSection("Config/SourceConnect", kSourceSettings);

    // Starts with configurations and a mapping in place; otherwise the empty state checked after a
    // failure would prove nothing.
    MappingConvert& convert = configured();
    // Set to the opposite of the payload's value, so a True afterwards can only come from the
    // payload.
    convert.Options.ClearDestTable = false;
    if (c.message.isEmpty()) {
        convert.LoadFromStore(payload);
        EXPECT_NE(convert.SourceConfig(), nullptr);
        EXPECT_NE(convert.DestConfig(), nullptr);
        EXPECT_EQ(convert.CopyMapping().TablesSection().value("t"), "T");
        return;
    }
    try {
        convert.LoadFromStore(payload);
        // FAIL returns from the test function, so a load that wrongly passes never reaches the
        // checks of the failed state.
        FAIL() << "the kind check passed";
    } catch (const ECommonError& error) {
        EXPECT_EQ(error.message(), c.message);
    }
    // Configurations and mapping stay empty; the options read stay set.
    EXPECT_EQ(convert.SourceConfig(), nullptr);
    EXPECT_EQ(convert.DestConfig(), nullptr);
    EXPECT_EQ(convert.CopyMapping().Store().SectionCount(), 0);
    // With "WrongSource" the payload's True was read before the kind check raised, so the option
    // is True. With "NoInitSection" there was no line to read, so it is False.
    EXPECT_EQ(convert.Options.ClearDestTable, c.init != "-");
}

// "SourceIsTestedFirst" has two kinds that are not accepted, and the message names the source,
// which fixes the order of the checks. A missing line is reported as an empty kind. The list of
// destinations is part of the compared text, so registering a further destination kind changes two
// of these messages.
const KindCheckCase kKindCheckCases[] = {
    {"LowerCaseKindsPass", "Source=mysql\r\nDest=oracle\r\n", ""},
    {"PostgreSQLPasses", "Source=MySQL\r\nDest=PostgreSQL\r\n", ""},
    {"WrongSource", "Source=Oracle\r\nDest=Oracle\r\n",
     "Source database error,\"Oracle\"<>\"MySQL\""},
    {"SourceIsTestedFirst", "Source=Access\r\nDest=MSSQL\r\n",
     "Source database error,\"Access\"<>\"MySQL\""},
    {"UnregisteredDest", "Source=MySQL\r\nDest=MSSQL\r\n",
     "Dest databse error,\"MSSQL\"<>\"Oracle, MySQL, PostgreSQL, SQLite\""},
    {"MissingDest", "Source=MySQL\r\n",
     "Dest databse error,\"\"<>\"Oracle, MySQL, PostgreSQL, SQLite\""},
    {"NoInitSection", "-", "Source database error,\"\"<>\"MySQL\""},
};

INSTANTIATE_TEST_SUITE_P(Payloads, KindCheckTest, testing::ValuesIn(kKindCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- options

struct OptionCase {
    // The case name, used as the test name suffix.
    const char* name;
    QString globalLine; // a line of the global options, or empty
    QString initLine;   // the option's line in "Config/Init", or empty
    bool expected;
};

class OptionLoadTest : public CopyMappingTest, public testing::WithParamInterface<OptionCase> {};

// A readable value in the payload wins; a missing or unreadable one falls back to the global
// option, and without a global line to the built-in default.
TEST_P(OptionLoadTest, MissingOrUnreadableOptionsTakeTheGlobalDefault)
{
    const OptionCase& c = GetParam();
    // Has to come before loaded(), because the new convert reads the global options while it is
    // constructed.
    if (!c.globalLine.isEmpty())
        GlobalOptions().add(c.globalLine);
    // With an empty initLine only a blank line follows the kinds, so the option is missing from
    // the payload.
    MappingConvert& convert =
        loaded("[Config/Init]\r\nSource=MySQL\r\nDest=Oracle\r\n" + c.initLine + "\r\n");
    EXPECT_EQ(convert.Options.ClearSourceTable, c.expected);
    EXPECT_TRUE(convert.Options.QuoteFieldName); // missing: built-in default True
    EXPECT_FALSE(convert.Options.DropDestTable); // missing: built-in default False
}

// "true" and "1" read as True and "0" as False; "Zero" shows that a readable 0 beats a global
// True. "yes" is not readable, so it gives False without a global line and True with
// "ClearSourceTable=True" there.
const OptionCase kOptionCases[] = {
    {"Missing", "", "", false},
    {"True", "", "ClearSourceTable=true", true},
    {"Number", "", "ClearSourceTable=1", true},
    {"Zero", "ClearSourceTable=True", "ClearSourceTable=0", false},
    {"YesTakesTheDefault", "", "ClearSourceTable=yes", false},
    {"MissingTakesTheUsersDefault", "ClearSourceTable=True", "", true},
    {"YesTakesTheUsersDefault", "ClearSourceTable=True", "ClearSourceTable=yes", true},
};

INSTANTIATE_TEST_SUITE_P(Values, OptionLoadTest, testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- sections of a payload

TEST_F(CopyMappingTest, OnlyTheMappingSectionsAreTakenAndStaleOnesDisappear)
{
    // The convert already holds a mapping: loading replaces it entirely.
    configured();
    TQxStringsComponet payload;
    // The tables heading is accepted in any case and stored as "Config/Tables". The prefixes of
    // query and match sections must match exactly: SQL@x and SQL@y are dropped and SQL@z stays,
    // and of the two matches for orders the one with id=ID is kept.
    payload.LoadFromSectionedText("[Config/Init]\r\nSource=MySQL\r\nDest=Oracle\r\n"
                                  "[Other]\r\nkeep=no\r\n"
                                  "[config/tables]\r\norders=ORDERS\r\n"
                                  "[config/SQL/SQL@x]\r\nselect 1\r\n"
                                  "[Config/sql/SQL@y]\r\nselect 2\r\n"
                                  "[Config/SQL/SQL@z]\r\nselect 3\r\n"
                                  "[config/fieldmatch/orders]\r\nid=id\r\n"
                                  "[Config/FieldMatch/orders]\r\nid=ID\r\n");
    m_convert->LoadFromStore(payload);

    const TQxStringsComponet& store = m_convert->CopyMapping().Store();
    EXPECT_EQ(store.ToSectionedText(), "[Config/Tables]\r\norders=ORDERS\r\n"
                                       "[Config/SQL/SQL@z]\r\nselect 3\r\n"
                                       "[Config/FieldMatch/orders]\r\nid=ID\r\n");
    const QString saved = payloadText(*m_convert, false);
    EXPECT_FALSE(saved.contains("[Other]"));
    // "customers" comes from the mapping that configured() put in, so finding it here would mean
    // that old sections were merged instead of replaced.
    EXPECT_FALSE(saved.contains("customers"));
    EXPECT_FALSE(saved.contains("SQL@x"));
}

TEST_F(CopyMappingTest, MissingConnectSectionsGiveEmptySettings)
{
    MappingConvert& convert = loaded("[Config/Init]\r\nSource=MySQL\r\nDest=SQLite\r\n");
    ASSERT_NE(convert.SourceConfig(), nullptr);
    ASSERT_NE(convert.DestConfig(), nullptr);
    // The defaults of a new configuration do not survive: the file decides.
    EXPECT_EQ(convert.SourceConfig()->Settings().count(), 0);
    EXPECT_EQ(convert.DestConfig()->Settings().count(), 0);
    // Loading does not create an empty tables section when the payload has none.
    EXPECT_EQ(convert.CopyMapping().Store().SectionCount(), 0);
}

TEST_F(CopyMappingTest, MappingSectionAccessors)
{
    MappingConvert convert;
    TCopyMapping& mapping = convert.CopyMapping();
    // On an empty mapping these two accessors return null, so callers have to test the result
    // before using it.
    EXPECT_EQ(mapping.FieldMatchSection("t"), nullptr);
    EXPECT_EQ(mapping.QuerySection("SQL@q"), nullptr);
    // TablesSection returns a reference and creates the section when it is missing, so a line can
    // be added straight away.
    mapping.TablesSection().add("t=T");
    EXPECT_EQ(mapping.Store().SectionName(0), "Config/Tables");
    // Sections are found regardless of case, although the name is stored with its own spelling.
    EXPECT_EQ(mapping.Store().FindSection("config/tables")->value("t"), "T");
    EXPECT_TRUE(IsQuerySource("SQL@q"));
    // The query prefix is case-sensitive: a source called "sql@q" counts as an ordinary table.
    EXPECT_FALSE(IsQuerySource("sql@q"));
    EXPECT_FALSE(IsQuerySource("orders"));
}

// ---------------------------------------------------------------- passwords

TEST_F(CopyMappingTest, TakePasswordsCopiesEachSidesPasswordAndTurnsThePromptOff)
{
    MappingConvert& convert = configured();
    TQxStringsComponet withoutPasswords;
    // Gives a configuration without password lines and with the login prompt on, the state that
    // TakePasswords is meant to complete.
    convert.SaveToStore(withoutPasswords, true);
    MappingConvert inner;
    inner.LoadFromStore(withoutPasswords);
    ASSERT_FALSE(inner.SourceConfig()->Settings().hasName(SettingsKey::Password));

    TQxStringsComponet other;
    // An empty password is still an answer: the source gets no password line, but its prompt goes
    // off, because nothing is left to ask for.
    other.AddSection("Config/SourceConnect", "MainProperty_Password=\r\n");
    other.AddSection("Config/DestConnect", "MainProperty_Password=dest-pw\r\n");
    inner.TakePasswords(other);

    const LineList& source = inner.SourceConfig()->Settings();
    EXPECT_FALSE(source.hasName(SettingsKey::Password));
    EXPECT_EQ(source.value(SettingsKey::LoginPrompt), "False");
    const LineList& dest = inner.DestConfig()->Settings();
    EXPECT_EQ(dest.value(SettingsKey::Password), "dest-pw");
    EXPECT_EQ(dest.value(SettingsKey::LoginPrompt), "False");
}

TEST_F(CopyMappingTest, TakePasswordsLeavesASideWithoutItsSectionAlone)
{
    MappingConvert& convert = configured();
    TQxStringsComponet other;
    // Only the destination has a section here, so the source must keep its whole text, including
    // its old password.
    other.AddSection("Config/DestConnect", "MainProperty_Password=new\r\n");
    convert.TakePasswords(other);
    EXPECT_EQ(convert.SourceConfig()->Settings().text(), kSourceSettings);
    EXPECT_EQ(convert.DestConfig()->Settings().value(SettingsKey::Password), "new");

    MappingConvert empty; // no configurations: nothing to do
    // The section exists but there is no configuration to receive the password; the call must
    // neither fail nor create one.
    empty.TakePasswords(other);
    EXPECT_EQ(empty.SourceConfig(), nullptr);
}

// Sets up the case of a dump: the user's file holds the passwords, the inner configuration with
// the same GUID does not, and m_imported is a convert loaded from the inner one.
class PasswordsByGuidTest : public CopyMappingTest {
protected:
    void SetUp() override
    {
        CopyMappingTest::SetUp();
        // configured() also fills m_convert, which the next statement saves again. Both files
        // therefore come from the same convert and differ only in how passwords are treated.
        m_userFile = saveFile(configured(), "user.VTcfg", false, kGuid);
        const QString innerFile = saveFile(*m_convert, "innerConfig.ccg", true, kGuid);
        ASSERT_TRUE(m_inner.LoadFromFile(innerFile));
        m_imported.LoadFromStore(m_inner.Store);
    }

    const QString kGuid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    QString m_userFile;
    TMainConfigInfo m_inner;
    MappingConvert m_imported;
};

TEST_F(PasswordsByGuidTest, TheDumpsConfigurationCarriesNoPassword)
{
    EXPECT_EQ(m_inner.GUID, kGuid);
    EXPECT_FALSE(m_inner.Store.ToSectionedText().contains("-pw"));
    EXPECT_EQ(m_imported.SourceConfig()->Settings().value(SettingsKey::LoginPrompt), "True");
}

TEST_F(PasswordsByGuidTest, TheUsersFileOfTheSameGuidCompletesThePasswords)
{
    // The GUID is passed in lower case while the file holds capitals, so the comparison has to
    // ignore case.
    ASSERT_TRUE(TakePasswordsFromConfigFile(m_imported, m_inner.GUID.toLower(), m_userFile));
    EXPECT_EQ(m_imported.SourceConfig()->Settings().value(SettingsKey::Password), "src-pw");
    EXPECT_EQ(m_imported.DestConfig()->Settings().value(SettingsKey::Password), "dest-pw");
    EXPECT_EQ(m_imported.SourceConfig()->Settings().value(SettingsKey::LoginPrompt), "False");
    EXPECT_EQ(m_imported.DestConfig()->Settings().value(SettingsKey::LoginPrompt), "False");
}

TEST_F(PasswordsByGuidTest, AnotherGuidOrNoUsableFileTakesNothing)
{
    // Kept to show at the end that none of the refused attempts changed the source settings, not
    // even partly.
    const QString before = m_imported.SourceConfig()->Settings().text();
    EXPECT_FALSE(TakePasswordsFromConfigFile(
        m_imported, "{00000000-0000-0000-0000-000000000001}", m_userFile));
    EXPECT_FALSE(TakePasswordsFromConfigFile(m_imported, m_inner.GUID,
                                             m_dir.filePath("missing.VTcfg")));
    EXPECT_FALSE(TakePasswordsFromConfigFile(m_imported, m_inner.GUID, QString()));
    // A file that is not a configuration (a damaged list form) is not an error here.
    QFile junk(m_dir.filePath("junk.VTcfg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given explicitly and leaves out the terminating zero of the literal.
    junk.write(QByteArray("\x01\x06MainInfo\x06", 11));
    // Closing writes out the buffered bytes before the file is read by name.
    junk.close();
    EXPECT_FALSE(TakePasswordsFromConfigFile(m_imported, m_inner.GUID, junk.fileName()));
    EXPECT_EQ(m_imported.SourceConfig()->Settings().text(), before);
}

// ---------------------------------------------------------------- snapshots and steps

TEST_F(CopyMappingTest, SettingsChangesAreComparedIgnoringCase)
{
    MappingConvert& convert = configured();
    TCopyMapping& mapping = convert.CopyMapping();
    EXPECT_TRUE(mapping.SourceSettingsChanged()); // no snapshot yet
    // The source snapshot is in capitals while the settings are not, so equality here depends on
    // ignoring case. The destination snapshot is identical.
    mapping.SetSettingsSnapshots(kSourceSettings.toUpper(), kDestSettings);
    EXPECT_FALSE(mapping.SourceSettingsChanged());
    EXPECT_FALSE(mapping.DestSettingsChanged());
    // Changes one side only; the other must still count as unchanged, since each side is compared
    // with its own snapshot.
    convert.DestConfig()->Settings().setValue(SettingsKey::Server, "OTHER");
    EXPECT_TRUE(mapping.DestSettingsChanged());
    EXPECT_FALSE(mapping.SourceSettingsChanged());

    MappingConvert bare; // no configurations: the empty text
    EXPECT_FALSE(bare.CopyMapping().SourceSettingsChanged());
}

// A control that does nothing, so step frames can be built without any widgets.
class NoControl : public IUIControl {
public:
    void LocalizeControl(const QString&, const QString&) override {}
    void FillFromSettings(const LineList*, const LineList*) override {}
};

TEST_F(CopyMappingTest, StepsAreBuiltOnceAndOwnedByTheMapping)
{
    MappingConvert convert;
    // Without a builder there are no steps. This null is not remembered: once a builder is
    // installed below, the next call builds them.
    EXPECT_EQ(convert.CopyMapping().Steps(), nullptr);
    // Counts the builder's runs. The builder captures it by reference, so it must not be called
    // after this test ends; TearDown removes it.
    int builds = 0;
    SetCopyMappingStepsBuilder([&](TCopyMapping& mapping, TUIFarmeList& steps) {
        ++builds;
        for (const char* key : {"tables", "match", "options"})
            steps.Add(new TEventUIFrame(std::make_unique<NoControl>(), key, &mapping, false));
    });
    TUIFarmeList* steps = convert.CopyMapping().Steps();
    ASSERT_NE(steps, nullptr);
    // A second call returns the same list without running the builder again, so pointers to the
    // steps stay usable between calls.
    EXPECT_EQ(convert.CopyMapping().Steps(), steps);
    EXPECT_EQ(builds, 1);
    ASSERT_EQ(steps->Count(), 3);
    EXPECT_EQ(steps->Owner(), &convert.CopyMapping());
    EXPECT_TRUE(steps->Owns(steps->Item(2)));
}

// ---------------------------------------------------------------- connections

TEST_F(CopyMappingTest, ADestinationThatCannotBeMadeStopsBeforeTheSource)
{
    // Without a creator no connection object can be made. The destination is tried first, so the
    // reported kind is Oracle and the source is never attempted.
    SetConnectionCreator(nullptr);
    MappingConvert& convert = configured();
    QString text;
    int code = 0;
    int kind = 0;
    EXPECT_FALSE(convert.CopyMapping().OpenConnections(true, text, code, kind));
    EXPECT_EQ(kind, int(TDBKind::Oracle));
    EXPECT_TRUE(text.contains("Oracle")) << text.toStdString();
    EXPECT_EQ(convert.CopyMapping().DestConnection(), nullptr);
    EXPECT_EQ(convert.CopyMapping().SourceConnection(), nullptr);
}

TEST_F(CopyMappingTest, MissingConfigurationsAreReportedNotRaised)
{
    MappingConvert convert;
    QString text;
    int code = 0;
    int kind = 0;
    EXPECT_FALSE(convert.CopyMapping().OpenConnections(true, text, code, kind));
    // There is no configuration to take a kind from, so Unknown is reported. With both sides
    // missing, the text names the destination, which is checked first.
    EXPECT_EQ(kind, int(TDBKind::Unknown));
    EXPECT_EQ(text, "No destination connection is configured");
    EXPECT_FALSE(convert.CopyMapping().OpenSourceConnection(text, code));
    EXPECT_EQ(text, "No source connection is configured");
    convert.CopyMapping().CloseConnections(); // nothing open: nothing happens
}

// Real connections: a SQLite file as destination and a MySQL source (refused on a closed
// port, or the server named by KELVANE_TEST_MYSQL).
class CopyMappingConnectionTest : public CopyMappingTest {
protected:
    // The base SetUp must run first, because it installs the manager that creates the two
    // configurations below.
    void SetUp() override
    {
        CopyMappingTest::SetUp();
        pack::RegisterDataAccessProviders();
        // From here on the mapping gets real connections, one object for each side, of the kind
        // asked for.
        SetConnectionCreator([](int dbKind) -> std::unique_ptr<IDBConnection> {
            return std::make_unique<TUniDAC_Connection>(dbKind);
        });
        m_convert = std::make_unique<MappingConvert>();
        m_convert->SetSourceConfig(ConvertManager().CreateConnectConfig("MySQL"));
        m_convert->SetDestConfig(ConvertManager().CreateConnectConfig("SQLite"));
        setDestFile(m_dir.filePath("target.db"));
        // Nothing listens on port 1 of the loopback address: the connect is refused.
        LineList& source = m_convert->SourceConfig()->Settings();
        source.setValue(SettingsKey::Server, "127.0.0.1");
        source.setValue(SettingsKey::Port, "1");
    }
    // The convert, and with it any open connections, goes before the creator is removed and the
    // base frees the manager. The base TearDown does not reset the creator, so it has to be done
    // here, or later tests would get real connections.
    void TearDown() override
    {
        m_convert.reset();
        SetConnectionCreator(nullptr);
        CopyMappingTest::TearDown();
    }

    void setDestFile(const QString& path)
    {
        m_convert->DestConfig()->Settings().setValue(SettingsKey::Database, path);
    }
    TCopyMapping& mapping() { return m_convert->CopyMapping(); }

    // The results of the last OpenConnections call: error text, error code and the kind of the
    // side that failed.
    QString m_text;
    int m_code = 0;
    int m_kind = 0;
};

TEST_F(CopyMappingConnectionTest, ADestinationThatCannotBeOpenedStopsBeforeTheSource)
{
    // SQLite creates a missing database file but not missing folders, so this path cannot be
    // opened.
    setDestFile(m_dir.filePath("no/such/folder/target.db"));
    EXPECT_FALSE(mapping().OpenConnections(true, m_text, m_code, m_kind));
    EXPECT_EQ(m_kind, int(TDBKind::SQLite));
    EXPECT_FALSE(m_text.isEmpty());
    // Null means that the source object was not even created, not just that it failed to connect.
    EXPECT_EQ(mapping().SourceConnection(), nullptr);
}

TEST_F(CopyMappingConnectionTest, ASourceThatCannotBeOpenedReportsTheSourceKind)
{
    // The destination can be opened and the source is refused. The call fails, but the destination
    // stays connected and the unconnected source object is kept, so it is up to the caller to
    // close them.
    EXPECT_FALSE(mapping().OpenConnections(true, m_text, m_code, m_kind));
    EXPECT_EQ(m_kind, int(TDBKind::MySQL));
    EXPECT_FALSE(m_text.isEmpty());
    ASSERT_NE(mapping().DestConnection(), nullptr);
    EXPECT_TRUE(mapping().DestConnection()->IsConnected());
    ASSERT_NE(mapping().SourceConnection(), nullptr);
    EXPECT_FALSE(mapping().SourceConnection()->IsConnected());

    // Drops both objects, the open one as well as the one that never connected.
    mapping().CloseConnections();
    EXPECT_EQ(mapping().DestConnection(), nullptr);
    EXPECT_EQ(mapping().SourceConnection(), nullptr);
}

TEST_F(CopyMappingConnectionTest, BothOpenAndAreConnectedAgainOnTheNextCall)
{
    // An unset variable gives an empty text and so an invalid URL, which leads to the skip below
    // instead of a failure.
    const QUrl url(qEnvironmentVariable("KELVANE_TEST_MYSQL"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        GTEST_SKIP() << "KELVANE_TEST_MYSQL is not set";
    LineList& source = m_convert->SourceConfig()->Settings();
    source.setValue(SettingsKey::Server, url.host());
    // The port falls back to 3306 when the URL names none. This replaces the refused port from
    // SetUp.
    source.setValue(SettingsKey::Port, QString::number(url.port(3306)));
    // Fully decoded, so characters escaped in the URL arrive as they are, for example "%40" as
    // "@".
    source.setValue(SettingsKey::Username, url.userName(QUrl::FullyDecoded));
    source.setValue(SettingsKey::Password, url.password(QUrl::FullyDecoded));
    // The path starts with a slash, which mid(1) removes: "/shop" gives the database "shop".
    source.setValue(SettingsKey::Database, url.path(QUrl::FullyDecoded).mid(1));

    ASSERT_TRUE(mapping().OpenConnections(true, m_text, m_code, m_kind)) << m_text.toStdString();
    // Kept to compare with the objects after the second call, which is made while both connections
    // are still open.
    IDBConnection* dest = mapping().DestConnection();
    IDBConnection* sourceConnection = mapping().SourceConnection();
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(sourceConnection, nullptr);
    EXPECT_EQ(dest->Kind(), int(TDBKind::SQLite));
    EXPECT_EQ(sourceConnection->Kind(), int(TDBKind::MySQL));
    EXPECT_TRUE(sourceConnection->IsConnected());

    ASSERT_TRUE(mapping().OpenConnections(false, m_text, m_code, m_kind)) << m_text.toStdString();
    EXPECT_EQ(mapping().DestConnection(), dest); // the same objects, opened again
    EXPECT_EQ(mapping().SourceConnection(), sourceConnection);
    EXPECT_TRUE(dest->IsConnected());
    EXPECT_TRUE(sourceConnection->IsConnected());
}

} // namespace
