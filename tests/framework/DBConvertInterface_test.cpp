/*
 * Tests the registry of convert and connection-configuration creators, the title lookup, the
 * ownership of a convert's parts, and the process-wide convert manager with its hooks. The stubs
 * derive from the abstract bases and append a name to a DestroyLog when they die, so a test reads
 * from the log what was freed and in which order. They refer to that log without owning it, so it
 * has to outlive them. The registry tests use a local TestManager, while the last group reaches
 * the manager through ConvertManager() and has to undo its global settings.
 */
#include "framework/DBConvertImpl.h"
#include "framework/UIFramework.h"

#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvane;

namespace {

// Every test object writes its name here when it is destroyed.
using DestroyLog = std::vector<std::string>;

class LoggedControl : public IUIControl {
public:
    LoggedControl(DestroyLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~LoggedControl() override { m_log.push_back(m_name); }
    void LocalizeControl(const QString&, const QString&) override {}
    void FillFromSettings(const LineList*, const LineList*) override {}

private:
    DestroyLog& m_log;
    std::string m_name;
};

// A step whose control reports its destruction (a step frees its control).
std::unique_ptr<TEventUIFrame> LoggedStep(DestroyLog& log, const std::string& name,
                                          ITitled* owner)
{
    return std::make_unique<TEventUIFrame>(std::make_unique<LoggedControl>(log, name),
                                           QString::fromStdString(name), owner, false);
}

class TestConfig : public TAbsDBConectConfig {
public:
    TestConfig(DestroyLog& log, std::string name, int kind)
        : m_log(log), m_name(std::move(name)), m_kind(kind)
    {
    }
    ~TestConfig() override { m_log.push_back(m_name); }

    int Kind() const override { return m_kind; }
    QString SettingsWithoutPassword() const override { return Settings().text(); }
    void TakePassword(const LineList*) override {}
    // Keeps the text it was given in LastSettings and makes no connection, so a test can see which
    // settings arrived but gets null back.
    std::unique_ptr<IDBConnection> CreateConnectionFrom(const LineList& settings) override
    {
        LastSettings = settings.text();
        return nullptr;
    }

    QString LastSettings;

private:
    DestroyLog& m_log;
    std::string m_name;
    int m_kind;
};

class TestMapping : public TAbsConvertMapping {
public:
    TestMapping(IDBConvert& convert, DestroyLog& log) : TAbsConvertMapping(convert), m_log(log) {}
    ~TestMapping() override { m_log.push_back("mapping"); }

    void BuildSteps()
    {
        auto steps = std::make_unique<TUIFarmeList>(static_cast<ITitled*>(this));
        // Add takes a plain pointer, so the step is released first; from then on the list owns it
        // and m_step is only a view for the tests. List and step both name this mapping as their
        // owner.
        m_step = LoggedStep(m_log, "mapping step", this).release();
        steps->Add(m_step);
        SetSteps(std::move(steps));
    }
    IUIFrame* Step() const { return m_step; }

private:
    DestroyLog& m_log;
    IUIFrame* m_step = nullptr; // owned by the step list
};

class TestConvert : public TAbsDBConvert {
public:
    // Installs the four parts that the ownership tests look for, in the order source, dest,
    // mapping, init step. Casts to TestConfig and TestMapping in the tests are valid because
    // exactly these types are set here.
    explicit TestConvert(DestroyLog& log) : m_log(log)
    {
        TitleTexts().SetTitleKey("TestConvertTitle");
        SetSourceConfig(std::make_unique<TestConfig>(log, "source", 1));
        SetDestConfig(std::make_unique<TestConfig>(log, "dest", 2));
        SetMapping(std::make_unique<TestMapping>(*this, log));
        SetInitStep(LoggedStep(log, "init step", this));
    }
    // Runs before the base class gives up the parts it holds, so "convert" comes ahead of them in
    // the log.
    ~TestConvert() override { m_log.push_back("convert"); }

    IUIFrame* GetInitStep() const override { return InitStep(); }
    void SaveToStore(TQxStringsComponet&, bool) const override {}
    void LoadFromStore(const TQxStringsComponet&) override {}
    void TakePasswords(const TQxStringsComponet&) override {}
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

    void ReplaceMapping(std::unique_ptr<IConvertMapping> mapping) { SetMapping(std::move(mapping)); }

private:
    DestroyLog& m_log;
};

// ---------------------------------------------------------------- registries

class TestConvertCreater : public TAbsConvertCreater {
public:
    TestConvertCreater(QString name, DestroyLog& log, std::string tag)
        : TAbsConvertCreater(std::move(name)), m_log(log), m_tag(std::move(tag))
    {
    }
    ~TestConvertCreater() override { m_log.push_back(m_tag); }
    std::unique_ptr<IDBConvert> NewConvert() const override
    {
        // The convert logs into m_scratch, which keeps its parts out of the test's log. It refers
        // to that member, so it has to be destroyed before the creator, and thus before a manager
        // or a replacement frees the creator.
        auto convert = std::make_unique<TestConvert>(m_scratch);
        convert->TitleTexts().SetTitleKey(QString::fromStdString(m_tag));
        return convert;
    }

private:
    DestroyLog& m_log;
    mutable DestroyLog m_scratch; // destruction log of the converts it makes
    // Serves twice, as the log entry of this creator and as the title key of its converts, so a
    // test can tell which creator answered even when the names differ only in case.
    std::string m_tag;
};

class TestConfigCreater : public TAbsDBConnectConfigCreater {
public:
    TestConfigCreater(QString name, int kind, DestroyLog& log, QString module = QString(),
                      QString section = QString())
        : TAbsDBConnectConfigCreater(std::move(name), std::move(module), std::move(section)),
          m_kind(kind), m_log(log)
    {
    }
    ~TestConfigCreater() override { m_log.push_back(Name.toStdString()); }
    std::unique_ptr<IDBConectConfig> NewConnectConfig() const override
    {
        return std::make_unique<TestConfig>(m_scratch, Name.toStdString(), m_kind);
    }

private:
    int m_kind;
    DestroyLog& m_log;
    // Configurations made here write to it when destroyed, so they may not outlive the creator.
    mutable DestroyLog m_scratch;
};

class TestManager : public TAbsDBConvertManager {
public:
    // Null is allowed for tests that do not look at the manager's own end. With a log, the
    // destructor makes its entry before the base class frees the creators, so "manager" precedes
    // their names.
    explicit TestManager(DestroyLog* log = nullptr) : m_log(log) {}
    ~TestManager() override
    {
        if (m_log)
            m_log->push_back("manager");
    }
    int SizeForm(int, const QString&) const override { return 1; }
    QString MapFieldType(int, TFieldType) const override { return QStringLiteral("varchar"); }
    void FitPrecisionScale(int, const QString&, int&, int&) const override {}

private:
    DestroyLog* m_log;
};

TEST(ConvertRegistryTest, CreatesByNameIgnoringCase)
{
    DestroyLog log;
    TestManager manager;
    manager.RegisterConvertCreator(std::make_unique<TestConvertCreater>("CopyConvert", log, "copy"));
    manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>("Oracle", 2, log));
    manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>("MySQL", 1, log));

    std::unique_ptr<IDBConvert> convert = manager.CreateConvert("copyconvert");
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->TitleKey(), "copy");
    EXPECT_NE(manager.CreateConvert("COPYCONVERT"), nullptr);

    std::unique_ptr<IDBConectConfig> mysql = manager.CreateConnectConfig("mysql");
    ASSERT_NE(mysql, nullptr);
    EXPECT_EQ(mysql->Kind(), 1);
    ASSERT_NE(manager.CreateConnectConfig("ORACLE"), nullptr);
    EXPECT_EQ(manager.CreateConnectConfig("ORACLE")->Kind(), 2);

    // Unknown names answer none; the two registries are separate.
    EXPECT_EQ(manager.CreateConvert("MoveConvert"), nullptr);
    // MySQL is registered, but only as a connection configuration; a shared registry would find it
    // here.
    EXPECT_EQ(manager.CreateConvert("MySQL"), nullptr);
    EXPECT_EQ(manager.CreateConnectConfig("CopyConvert"), nullptr);
    EXPECT_EQ(manager.CreateConnectConfig(""), nullptr);

    EXPECT_EQ(manager.ConnectConfigNames(), QStringList({"MySQL", "Oracle"}));
    EXPECT_EQ(manager.ConvertNames(), QStringList({"CopyConvert"}));
}

TEST(ConvertRegistryTest, NamesAreSortedIgnoringCase)
{
    DestroyLog log;
    TestManager manager;
    for (const char* name : {"SQLite", "oracle", "MySQL", "PostgreSQL", "access"})
        manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>(name, 0, log));
    // A plain character comparison would put the capitals first: MySQL, PostgreSQL, SQLite,
    // access, oracle.
    EXPECT_EQ(manager.ConnectConfigNames(),
              QStringList({"access", "MySQL", "oracle", "PostgreSQL", "SQLite"}));
    EXPECT_EQ(manager.ConnectConfigCreatorCount(), 5);
}

TEST(ConvertRegistryTest, NoneIsIgnored)
{
    TestManager manager;
    manager.RegisterConvertCreator(nullptr);
    manager.RegisterConnectConfigCreator(nullptr);
    EXPECT_EQ(manager.ConvertCreatorCount(), 0);
    EXPECT_EQ(manager.ConnectConfigCreatorCount(), 0);
    EXPECT_TRUE(manager.ConvertNames().isEmpty());
    EXPECT_TRUE(manager.ConnectConfigNames().isEmpty());
}

TEST(ConvertRegistryTest, SameNameReplacesAndFreesTheFirstInItsPosition)
{
    DestroyLog log;
    TestManager manager;
    manager.RegisterConvertCreator(std::make_unique<TestConvertCreater>("CopyConvert", log, "first"));
    manager.RegisterConvertCreator(std::make_unique<TestConvertCreater>("Other", log, "other"));
    ASSERT_TRUE(log.empty());

    // Differs from a registered name only in case, so it counts as the same entry: the first
    // creator is freed during the call, the count stays 2, and lookups then answer with the new
    // creator and its spelling.
    manager.RegisterConvertCreator(std::make_unique<TestConvertCreater>("COPYCONVERT", log, "second"));
    EXPECT_EQ(log, DestroyLog({"first"}));
    EXPECT_EQ(manager.ConvertCreatorCount(), 2);
    ASSERT_NE(manager.FindConvertCreator("copyconvert"), nullptr);
    EXPECT_EQ(manager.FindConvertCreator("copyconvert")->Name, "COPYCONVERT");
    EXPECT_EQ(manager.CreateConvert("CopyConvert")->TitleKey(), "second");
    // The name list gets the name again and is sorted again.
    EXPECT_EQ(manager.ConvertNames(), QStringList({"CopyConvert", "COPYCONVERT", "Other"}));
}

TEST(ConvertRegistryTest, ManagerFreesEveryCreator)
{
    DestroyLog log;
    {
        TestManager manager(&log);
        manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>("MySQL", 1, log));
        manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>("Oracle", 2, log));
        manager.RegisterConvertCreator(std::make_unique<TestConvertCreater>("CopyConvert", log, "copy"));
    }
    // One entry for the manager and one for each of the three creators. Only the manager's place
    // is fixed; the order among the creators is left open.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.front(), "manager");
    EXPECT_NE(std::find(log.begin(), log.end(), "MySQL"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Oracle"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "copy"), log.end());
}

// ---------------------------------------------------------------- texts

class TitleTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_language = StringResourceManager().GetLanguage();
        // Escaped holds its backslash sequences as literal characters, unlike the real line ends
        // around it, so that the title lookup has something to turn into CR LF.
        m_store.LoadFromSectionedText(
            "[global]\r\nTestConvertTitle=Vive Zore Reviv\r\nEscaped=a\\r\\nb\r\n"
            "[MySQL]\r\nMySQL database connectivity.\r\n"
            "[Oracle]\r\nOracle database connectivity,\r\nsecond line\r\n");
        // The resource manager is shared by the tests and gets a pointer to m_store, a member of
        // this fixture. TearDown therefore resets it while the store still exists.
        StringResourceManager().RegisterModule("TestTitleResource", &m_store, "EN");
        StringResourceManager().SetLanguage("EN");
    }
    void TearDown() override
    {
        StringResourceManager().Reset();
        StringResourceManager().SetLanguage(m_language);
    }

    TQxStringsComponet m_store;
    // The language in force before the test; TearDown sets it again so that the change to EN does
    // not reach other tests.
    QString m_language;
};

struct TitleCase {
    const char* name;
    QString module, section, key, title;
};

TEST_F(TitleTextTest, TitleRule)
{
    // The key is looked up only when module and section are both set; with either one empty, the
    // key itself is the title. A lookup that finds nothing gives an empty title and does not fall
    // back to the key, so Nothing gives "" while Plain title stays as it is.
    const TitleCase cases[] = {
        {"both set", "TestTitleResource", "global", "TestConvertTitle", "Vive Zore Reviv"},
        {"escapes become CR LF", "TestTitleResource", "global", "Escaped", "a\r\nb"},
        {"key missing in section", "TestTitleResource", "global", "Nothing", ""},
        {"module only", "TestTitleResource", "", "TestConvertTitle", "TestConvertTitle"},
        {"section only", "", "global", "TestConvertTitle", "TestConvertTitle"},
        {"neither", "", "", "Plain title", "Plain title"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(TitleText(c.module, c.section, c.key), c.title) << c.name;

        // A new convert for each case, so that no text is left from the case before; it must give
        // the same title as the free function.
        DestroyLog log;
        TestConvert convert(log);
        convert.TitleTexts().SetTextModule(c.module);
        convert.TitleTexts().SetTextSection(c.section);
        convert.TitleTexts().SetTitleKey(c.key);
        EXPECT_EQ(convert.TitleKey(), c.key) << c.name;
        EXPECT_EQ(convert.Title(), c.title) << c.name;
    }
}

TEST_F(TitleTextTest, EveryPartialBaseAppliesTheRule)
{
    DestroyLog log;
    TestConvert convert(log);
    auto* config = static_cast<TestConfig*>(convert.SourceConfig());
    auto* mapping = static_cast<TestMapping*>(convert.Mapping());
    // With a module but no section, the title is the bare key. Once the section is added below,
    // the same key is looked up and gives the text from the store, while TitleKey still returns
    // the key.
    for (TTitleTexts* texts : {&config->TitleTexts(), &mapping->TitleTexts()}) {
        texts->SetTitleKey("TestConvertTitle");
        texts->SetTextModule("TestTitleResource");
    }
    EXPECT_EQ(config->Title(), "TestConvertTitle");
    EXPECT_EQ(mapping->Title(), "TestConvertTitle");
    config->TitleTexts().SetTextSection("global");
    mapping->TitleTexts().SetTextSection("global");
    EXPECT_EQ(config->Title(), "Vive Zore Reviv");
    EXPECT_EQ(mapping->Title(), "Vive Zore Reviv");
    EXPECT_EQ(mapping->TitleKey(), "TestConvertTitle");
}

TEST_F(TitleTextTest, ConnectConfigDescriptionIsTheWholeSection)
{
    DestroyLog log;
    TestManager manager;
    manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>(
        "Oracle", 2, log, "TestTitleResource", "Oracle"));
    manager.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>(
        "Missing", 9, log, "TestTitleResource", "NoSuchSection"));
    EXPECT_EQ(manager.ConnectConfigDescription("oracle"),
              "Oracle database connectivity,\r\nsecond line\r\n");
    // The store does have a [MySQL] section, but no creator of that name is registered here, and
    // the description is found through the creator.
    EXPECT_EQ(manager.ConnectConfigDescription("MySQL"), "");   // no such kind
    EXPECT_EQ(manager.ConnectConfigDescription("Missing"), ""); // no such section
}

// ---------------------------------------------------------------- ownership

TEST(ConvertOwnershipTest, ConvertFreesItsPartsStepsFirstConfigurationsLast)
{
    DestroyLog log;
    {
        TestConvert convert(log);
        static_cast<TestMapping*>(convert.Mapping())->BuildSteps();
        ASSERT_NE(convert.GetInitStep(), nullptr);
        EXPECT_EQ(convert.GetInitStep()->Owner(), static_cast<ITitled*>(&convert));
        ASSERT_NE(convert.Mapping()->Steps(), nullptr);
        EXPECT_EQ(convert.Mapping()->Steps()->Count(), 1);
        EXPECT_EQ(&static_cast<TestMapping*>(convert.Mapping())->Convert(), &convert);
    }
    // The parts go in the reverse of the order in which TestConvert set them: init step, mapping,
    // dest, source. A derived destructor logs before its base frees what it holds, which puts
    // "convert" ahead of its parts and "mapping" ahead of its step.
    EXPECT_EQ(log, DestroyLog({"convert", "init step", "mapping", "mapping step", "dest",
                               "source"}));
}

TEST(ConvertOwnershipTest, SettingAConfigurationFreesThePreviousOne)
{
    DestroyLog log;
    TestConvert convert(log);
    auto replacement = std::make_unique<TestConfig>(log, "new source", 1);
    IDBConectConfig* raw = replacement.get();
    convert.SetSourceConfig(std::move(replacement));
    EXPECT_EQ(log, DestroyLog({"source"}));
    EXPECT_EQ(convert.SourceConfig(), raw);

    convert.SetDestConfig(nullptr);
    EXPECT_EQ(log, DestroyLog({"source", "dest"}));
    EXPECT_EQ(convert.DestConfig(), nullptr);

    convert.ReplaceMapping(nullptr);
    EXPECT_EQ(convert.Mapping(), nullptr);
    // This is the last entry only because BuildSteps was not called; a built step would be freed
    // after its mapping and logged behind it.
    EXPECT_EQ(log.back(), "mapping");
}

TEST(ConfigOwnershipTest, StepListBelongsToTheConfiguration)
{
    DestroyLog log;
    TUIFarmeList wizard; // the main window's list borrows the configuration's steps
    {
        TestConfig config(log, "config", 1);
        EXPECT_EQ(config.Steps().Owner(), static_cast<ITitled*>(&config));
        // The step and config.Steps() share the configuration as owner while wizard has none, and
        // Owns answers true for the first list and false for the second.
        IUIFrame* step = LoggedStep(log, "config step", &config).release();
        config.Steps().Add(step);
        wizard.Add(step);
        EXPECT_FALSE(wizard.Owns(step));
        EXPECT_TRUE(config.Steps().Owns(step));
        wizard.Remove(step); // the wizard lets go before the configuration is freed
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, DestroyLog({"config", "config step"}));
}

TEST(ConfigOwnershipTest, CreateConnectionUsesTheOwnSettings)
{
    DestroyLog log;
    TestConfig config(log, "config", 1);
    config.Settings().setValue("MainProperty_Username", "root");
    config.Settings().setValue("MainProperty_Port", "3306");
    // Null comes from the stub; what counts is LastSettings, which shows that the configuration
    // passed on its own settings. Username stays ahead of Port, so the text keeps the order of
    // entry and is not sorted.
    EXPECT_EQ(config.CreateConnection(), nullptr);
    EXPECT_EQ(config.LastSettings, "MainProperty_Username=root\r\nMainProperty_Port=3306\r\n");
}

TEST(MappingOwnershipTest, NoStepsUntilBuiltAndOwnStore)
{
    DestroyLog log;
    TestConvert convert(log);
    TestMapping mapping(convert, log);
    EXPECT_EQ(mapping.Steps(), nullptr);
    mapping.Store().Section("Config/Tables").add("a=b");
    EXPECT_EQ(mapping.Store().SectionCount(), 1);
    mapping.BuildSteps();
    ASSERT_NE(mapping.Steps(), nullptr);
    EXPECT_EQ(mapping.Steps()->Owner(), static_cast<ITitled*>(&mapping));
    EXPECT_TRUE(mapping.Steps()->Owns(mapping.Step()));
}

// ---------------------------------------------------------------- hooks and the manager

class ConvertManagerTest : public testing::Test {
protected:
    // The manager, its factory and the error hook outlive a single test, so they are cleared here.
    // This runs after the locals of the test body are gone, so a manager still alive by then may
    // not log into one of them.
    void TearDown() override
    {
        FreeConvertManager();
        SetConvertManagerFactory({});
        SetErrorCodeHook({});
    }
};

TEST_F(ConvertManagerTest, WithoutFactoryRaises)
{
    // A living manager would be returned whatever the factory is, so it has to go before the
    // missing factory can show.
    FreeConvertManager();
    SetConvertManagerFactory({});
    EXPECT_FALSE(HasConvertManager());
    EXPECT_THROW(ConvertManager(), EKelvaneError);
}

TEST_F(ConvertManagerTest, CreatedOnFirstCallAndNeverReplaced)
{
    DestroyLog log;
    int made = 0;
    SetConvertManagerFactory([&] {
        ++made;
        return std::make_unique<TestManager>(&log);
    });
    EXPECT_FALSE(HasConvertManager());
    IDBConvertManager& first = ConvertManager();
    EXPECT_TRUE(HasConvertManager());
    EXPECT_EQ(&ConvertManager(), &first);
    EXPECT_EQ(made, 1);

    first.RegisterConnectConfigCreator(std::make_unique<TestConfigCreater>("MySQL", 1, log));
    // The manager made at the end of this test is freed in TearDown, when log no longer exists, so
    // this factory builds it without one. Setting it also replaces the first lambda, which refers
    // to the locals log and made.
    SetConvertManagerFactory([] { return std::make_unique<TestManager>(); });
    EXPECT_EQ(&ConvertManager(), &first); // a living manager stays
    EXPECT_EQ(ConvertManager().ConnectConfigNames(), QStringList({"MySQL"}));

    FreeConvertManager(); // frees the manager and its creators
    EXPECT_EQ(log, DestroyLog({"manager", "MySQL"}));
    EXPECT_FALSE(HasConvertManager());
    EXPECT_TRUE(ConvertManager().ConnectConfigNames().isEmpty()); // a fresh one
}

TEST_F(ConvertManagerTest, ErrorCodeHook)
{
    const std::runtime_error error("ORA-12899");
    EXPECT_FALSE(HasErrorCodeHook());
    EXPECT_EQ(HookedErrorCode(error), -1);
    SetErrorCodeHook([](const std::exception& e) {
        return std::string(e.what()) == "ORA-12899" ? 12899 : -1;
    });
    EXPECT_TRUE(HasErrorCodeHook());
    EXPECT_EQ(HookedErrorCode(error), 12899);
    // -1 comes back both without a hook and from this hook for an error it does not know, so the
    // value alone does not tell the two apart.
    EXPECT_EQ(HookedErrorCode(std::logic_error("other")), -1);
    SetErrorCodeHook({});
    EXPECT_EQ(HookedErrorCode(error), -1);
}

} // namespace
