/*
 * Checks the program's start in three ways: the start-up sequence inside the test process, the
 * choice between wizard, dialogs and headless run, and the built program started as a child
 * process. In the sequence, registrations are added first, Run carries them out, PrepareMainWindow
 * sets the language and reads the arguments, and ShutDown takes the global state back. The log,
 * the string catalogues and the run parameters are process-wide, so tests here see what earlier
 * ones left. The child process gets its own environment and folders, and is judged by its exit
 * code and output.
 */
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "framework/RunParam.h"
#include "framework/StartUp.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// ---- the start-up sequence in this process

TEST(StartUpTest, RunsTheStepsAndRegistrationsInOrder)
{
    QStringList calls;
    TStartUp startUp;
    startUp.AddRegistration({"convert creator", TStartUpStage::Registrations, [&] {
                                 calls << "convert";
                                 EXPECT_NE(startUp.ResourceENDataModule(), nullptr);
                             }});
    // The stage counts before the order of adding: this hook is added second but runs first, while
    // the catalogue module does not exist yet. Within one stage the order of adding holds, so
    // convert comes before connections.
    startUp.AddRegistration({"error dialog", TStartUpStage::Hooks, [&] {
                                 calls << "hook";
                                 EXPECT_TRUE(HasCommonErrorTextHook());
                                 EXPECT_EQ(startUp.ResourceENDataModule(), nullptr);
                             }});
    startUp.AddRegistration({"connection configurations", TStartUpStage::Registrations,
                             [&] { calls << "connections"; }});

    // Leaves an entry behind, so that the empty log after Run shows that Run clears it.
    AppLog().Info(QStringLiteral("from an earlier start"));
    startUp.Run();

    EXPECT_EQ(calls, (QStringList{"hook", "convert", "connections"}));
    EXPECT_EQ(AppLog().Count(), 0);
    EXPECT_EQ(StringResourceManager().GetLanguage(), QStringLiteral("CN"));
    // Catalogues are registered only when the language is chosen.
    EXPECT_EQ(StringResourceManager().FindModule(QStringLiteral("MainDataResource.EN")), nullptr);

    // Export becomes operation 2, and the blank after "/config:" does not end up in the file name.
    startUp.PrepareMainWindow({"/run", "/operation:export", "/config: a.VTcfg"});
    EXPECT_EQ(StringResourceManager().GetLanguage(), QStringLiteral("EN"));
    EXPECT_NE(StringResourceManager().FindModule(QStringLiteral("MainDataResource.EN")), nullptr);
    EXPECT_EQ(GlobalRunParam().Operation, 2);
    EXPECT_TRUE(GlobalRunParam().Run);
    EXPECT_EQ(GlobalRunParam().ConfigFile, QStringLiteral("a.VTcfg"));

    startUp.ShutDown();
    EXPECT_EQ(StringResourceManager().FindModule(QStringLiteral("MainDataResource.EN")), nullptr);
    EXPECT_FALSE(HasCommonErrorTextHook());
    EXPECT_EQ(GlobalRunParam().Operation, -1);
}

TEST(StartUpTest, PrepareMainWindowStartsFromFreshRunParameters)
{
    TStartUp startUp;
    startUp.Run();
    // Planted after Run, so only PrepareMainWindow can remove it. Parsing an empty argument list
    // alone would not touch the old value; the parameters have to be reset first.
    GlobalRunParam().DumpFile = QStringLiteral("stale.VTdump");
    startUp.PrepareMainWindow({});
    EXPECT_TRUE(GlobalRunParam().DumpFile.isEmpty());
    EXPECT_EQ(GlobalRunParam().Operation, -1);
}

TEST(StartUpTest, FailingRegistrationIsNamed)
{
    TStartUp startUp;
    // The original message alone would not tell which of many registrations failed, so the
    // reported error must carry both the registration's name and the cause.
    startUp.AddRegistration({"connection configuration \"Oracle\"", TStartUpStage::Registrations,
                             [] { throw EKelvaneError(QStringLiteral("duplicate name")); }});
    try {
        startUp.Run();
        FAIL() << "a failing registration was not reported";
    } catch (const EKelvaneError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("connection configuration \"Oracle\"")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("duplicate name")));
    }
}

struct ActionCase {
    const char* name;
    QStringList arguments;
    bool headless;
    TStartUpAction expected;
};

// Without a display, only move, export, import and struct can run, and only together with /run;
// the other rows need a display. With a display, even "/run /operation:move" opens the wizard. The
// order of the switches and the case of the operation name do not matter.
const ActionCase kActionCases[] = {
    {"NoArgumentsWizard", {}, false, TStartUpAction::Wizard},
    {"MoveRunWizard", {"/run", "/operation:move"}, false, TStartUpAction::Wizard},
    {"UnknownWizard", {"/operation:what"}, false, TStartUpAction::Wizard},
    {"ShowError", {"/operation:showerror"}, false, TStartUpAction::ErrorReview},
    {"Config", {"/operation:CONFIG"}, false, TStartUpAction::OptionsDialog},
    {"CmdCreater", {"/operation:cmdcreater"}, false, TStartUpAction::CommandFileGenerator},
    {"HeadlessMoveRun", {"/run", "/operation:move"}, true, TStartUpAction::HeadlessRun},
    {"HeadlessExportRun", {"/operation:export", "/run"}, true, TStartUpAction::HeadlessRun},
    {"HeadlessImportRun", {"/run", "/operation:import"}, true, TStartUpAction::HeadlessRun},
    {"HeadlessStructRun", {"/run", "/operation:struct"}, true, TStartUpAction::HeadlessRun},
    {"HeadlessMoveWithoutRun", {"/operation:move"}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessModifyRun", {"/run", "/operation:modify"}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessUnknownRun", {"/run", "/operation:what"}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessNothing", {}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessShowError", {"/run", "/operation:showerror"}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessConfig", {"/operation:config"}, true, TStartUpAction::NeedsDisplay},
    {"HeadlessCmdCreater", {"/operation:cmdcreater"}, true, TStartUpAction::NeedsDisplay},
};

class StartUpActionTest : public testing::TestWithParam<ActionCase> {};

TEST_P(StartUpActionTest, FollowsTheOperation)
{
    TRunParam param;
    param.ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(StartUpAction(param, GetParam().headless), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, StartUpActionTest, testing::ValuesIn(kActionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets or removes environment variables for one test and restores them afterwards.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const QList<QByteArray>& names)
    {
        // The guard only saves here; the test makes the changes itself. An unset variable and an
        // empty one both read as an empty value, so wasSet is kept to tell them apart when
        // restoring.
        for (const QByteArray& name : names)
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    ~EnvironmentGuard()
    {
        for (const Saved& s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

TEST(HeadlessStartTest, ChosenBySwitchOrByMissingDisplay)
{
    EnvironmentGuard guard({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_TRUE(NoDisplayAvailable());
    EXPECT_TRUE(IsHeadlessStart({"/operation:move"}));

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(NoDisplayAvailable());
    // The switch must match exactly: neither "/headless" nor "--Headless" counts, so the display
    // found above decides.
    EXPECT_FALSE(IsHeadlessStart({"/operation:move", "/headless", "--Headless"}));
    EXPECT_TRUE(IsHeadlessStart({"/operation:move", "--headless"}));

    qunsetenv("WAYLAND_DISPLAY");
    // A chosen Qt platform counts as a display even when both display variables are missing.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_FALSE(NoDisplayAvailable());
}

// ---- the program itself

struct ProgramResult {
    // Stays -1 if the program does not finish, so no expected exit code can match by accident.
    int exitCode = -1;
    QString out;
    QString err;
};

class ProgramTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the program is never started
    // without its temporary folder.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Runs the built program without any display and with its own data and settings
    // folders.
    ProgramResult run(const QStringList& arguments, bool withOffscreenDisplay = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (withOffscreenDisplay)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dataHome());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KELVANE_BINARY), arguments);
        ProgramResult result;
        // Also false when the program could not be started. After kill the second wait lets the
        // process end, because a QProcess should not be destroyed while its program is running.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "kelvane did not finish";
            return result;
        }
        // After a crash the exit code has no meaning, so the way the program ended is checked
        // first.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QString dataHome() const { return m_home.filePath("data"); }

    // Each test gets a new folder, which is deleted with the fixture, so no options or data pass
    // from one test to the next.
    QTemporaryDir m_home;
};

TEST_F(ProgramTest, HelpExplainsTheSwitchesAndOperations)
{
    const ProgramResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* word : {"/config:", "/operation:", "/dumpfile:", "/errorfile:", "/run",
                             "modify", "move", "export", "import", "showerror", "struct", "config",
                             "cmdcreater", "--headless", "--print-config", "--data-folder",
                             "--version"})
        EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word;
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(ProgramTest, VersionPrintsTheProgramNameAndVersion)
{
    const ProgramResult r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kelvane \\d+\\.\\d+\\.\\d+\\n$")).match(r.out).hasMatch())
        << r.out.toStdString();
}

TEST_F(ProgramTest, DataFolderLiesUnderTheUsersDataHome)
{
    const ProgramResult r = run({"--data-folder"});
    EXPECT_EQ(r.exitCode, 0);
    // Both paths are normalised, so a doubled or trailing slash makes no difference.
    EXPECT_EQ(QDir::cleanPath(r.out.trimmed()), QDir::cleanPath(dataHome() + "/Vantrel/Kelvane"));
}

TEST_F(ProgramTest, HeadlessShowErrorSaysItNeedsADisplay)
{
    for (const QStringList& arguments :
         {QStringList{"/operation:showerror"}, QStringList{"--headless", "/operation:showerror"}}) {
        // The first pass has no display and no switch. The second has the offscreen platform, so
        // only "--headless" can make it a headless start. Both must end with code 2 and write to
        // the error output alone.
        const ProgramResult r = run(arguments, arguments.contains("--headless"));
        EXPECT_EQ(r.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("\"showerror\""))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("needs a display"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(ProgramTest, UnknownOptionAndMissingFileNameCannotStart)
{
    const ProgramResult unknown = run({"--frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("--frobnicate"))) << unknown.err.toStdString();

    // The option is known but its file name is missing, which has to be refused just like an
    // unknown option.
    const ProgramResult missing = run({"--print-config"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("--print-config"))) << missing.err.toStdString();
}

TEST_F(ProgramTest, PrintConfigOfAMissingFileNamesIt)
{
    const QString file = m_home.filePath("absent.VTcfg");
    const ProgramResult r = run({"--print-config", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("absent.VTcfg"))) << r.err.toStdString();
}

TEST_F(ProgramTest, UnreadableOptionsFileStopsTheStartUp)
{
    // A folder where the options file should be: it exists but cannot be read.
    const QString optionsFile = dataHome() + "/Vantrel/Kelvane/kelvane.goption";
    // mkpath makes a folder with the options file's own name. The arguments are those of a valid
    // headless run, so the file name in the error text shows that the options stopped the start.
    ASSERT_TRUE(QDir().mkpath(optionsFile));
    const ProgramResult r = run({"--headless", "/run", "/operation:move"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("kelvane.goption"))) << r.err.toStdString();
}

} // namespace
} // namespace kelvane
