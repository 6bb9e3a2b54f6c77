// The welcome step inside the real main window: what it shows, its checks before Next
// with their messages and focus, and the unattended start.
#include "GuiTestSupport.h"

#include "ui/MainForm_Unit.h"
#include "ui/UniDACCfgFrames.h"
#include "ui/WelcomeFrame_Unit.h"

#include "foundation/CommonUtils_Unit.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Each test gets its own fixture object, and so its own window and folder. The frame pointer comes
// from the window and is usable only while form holds that window.
class WelcomeFrameTest : public GuiTest {
protected:
    // The window is destroyed after the stop request and before the base class cleans up, so no
    // window is left when GuiTest::TearDown runs.
    void TearDown() override
    {
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }
    // Run parameters have to be parsed before this call, because the step is filled when the
    // window is first displayed. Events are processed here, so anything the first display posted
    // has already run when the test goes on.
    void open()
    {
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
        welcome = form->WelcomeFrame();
    }
    // EXPECT is used because a fatal ASSERT can't appear in a function that returns a value. The
    // QFile closes when it goes out of scope, so the bytes are on disk once the caller has the
    // path.
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
    TWelcome_Frame* welcome = nullptr;
};

TEST_F(WelcomeFrameTest, ShowsTheGreetingAndHidesTheOperationsUntilAFileIsChosen)
{
    open();
    EXPECT_EQ(welcome->GreetingLabel()->text(), QStringLiteral("Welcome to the database migration Wizard"));
    EXPECT_EQ(welcome->IntroLabel()->text(),
              QStringLiteral("This wizard will help you migrate MySQL data to Oracle server.\n"
                             "Click 'Next' to continue."));
    EXPECT_EQ(welcome->ConfigFileButton()->text(), QStringLiteral("Configuration File"));
    EXPECT_EQ(welcome->ImportFileButton()->text(), QStringLiteral("Dump data File"));
    // isVisible() is true only when all parents are shown too, so these checks say something only
    // because open() has shown the window.
    EXPECT_FALSE(welcome->OperationGroup()->isVisible());
    EXPECT_FALSE(welcome->ConfigFileEdit()->isVisible());
    EXPECT_EQ(welcome->OperationIndex(), 0);
    EXPECT_EQ(welcome->OperationGroup()->title(), QStringLiteral("Operation"));
    EXPECT_EQ(welcome->OperationButton(0)->text(), QStringLiteral("New/Modify configuration"));
    EXPECT_EQ(welcome->OperationButton(3)->text(), QStringLiteral("Execute Import"));

    // The test does not create this file: setting a name is enough to reveal the edit and the
    // operations. The dump edit stays hidden because only the configuration name was set.
    welcome->SetConfigFile(QStringLiteral("/tmp/some.VTcfg"));
    EXPECT_TRUE(welcome->ConfigFileEdit()->isVisible());
    EXPECT_EQ(welcome->ConfigFileEdit()->toolTip(), QStringLiteral("/tmp/some.VTcfg"));
    EXPECT_TRUE(welcome->OperationGroup()->isVisible());
    EXPECT_FALSE(welcome->ImportFileEdit()->isVisible());
}

TEST_F(WelcomeFrameTest, TheDumpFileEditIsEnabledOnlyForExportAndImport)
{
    open();
    welcome->SetDumpFile(QStringLiteral("/tmp/x.VTdump"));
    // Index 3 is the button captioned "Execute Import". Case 0 clicks the operation that is
    // already chosen after opening, so it also covers the starting state.
    const struct {
        int operation;
        bool enabled;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        welcome->OperationButton(c.operation)->click();
        EXPECT_EQ(welcome->ImportFileEdit()->isEnabled(), c.enabled) << "operation " << c.operation;
    }
}

TEST_F(WelcomeFrameTest, ExecuteWithoutAConfigurationFileIsRefused)
{
    open();
    // This has to exist before Next is clicked, as it deals with the modal message and keeps its
    // text for the checks below.
    ModalAnswerer answers;
    for (int operation : {1, 2}) {
        welcome->SetOperationIndex(operation);
        // Operation 1 is tried with an empty name and operation 2 with a path that does not exist.
        // Both have to end in the same message.
        welcome->SetConfigFile(operation == 1 ? QString() : folder.filePath(QStringLiteral("missing.VTcfg")));
        form->NextButton()->click();
        ProcessEvents();
        EXPECT_EQ(form->Context().CurrentStep(), form->WelcomeStep()) << "operation " << operation;
        // The window's focusWidget() reports the child that last took the focus inside it, so the
        // check does not depend on the window being active on the desktop.
        EXPECT_EQ(form->focusWidget(), welcome->ConfigFileButton());
    }
    EXPECT_EQ(answers.Texts(), QStringList({QStringLiteral("Configuration file can't be found"),
                                            QStringLiteral("Configuration file can't be found")}));
    // Still one step: a refused Next must not add the steps that would follow.
    EXPECT_EQ(form->Context().Steps().Count(), 1);
}

TEST_F(WelcomeFrameTest, ImportChecksTheDumpFileBeforeLoadingAnything)
{
    open();
    const QString notZip = writeFile("plain.VTdump", "not a zip archive");
    const QString content = folder.filePath(QStringLiteral("content"));
    // This builds a valid archive with the wrong content: its folder is Other, where the check
    // looks for ExportData.
    ASSERT_TRUE(QDir().mkpath(content + QStringLiteral("/Other")));
    {
        // The inner block closes the file, so its byte is written out before ZipFolder reads the
        // folder.
        QFile other(content + QStringLiteral("/Other/file.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("x");
    }
    const QString wrongZip = folder.filePath(QStringLiteral("wrong.VTdump"));
    ASSERT_EQ(ZipFolder(content, wrongZip), kZipDone);

    ModalAnswerer answers;
    welcome->SetOperationIndex(3);
    const QString missing = folder.filePath(QStringLiteral("missing.VTdump"));
    // The four cases run from no name, through a missing file and a file that is no archive, to an
    // archive without the expected entry. The message at index n belongs to case n.
    for (const QString& dump : {QString(), missing, notZip, wrongZip}) {
        welcome->SetDumpFile(dump);
        form->NextButton()->click();
        ProcessEvents();
        EXPECT_EQ(form->focusWidget(), welcome->ImportFileButton());
    }
    // ASSERT stops the test here if a message is missing, since at() below must not be called with
    // an index out of range.
    ASSERT_EQ(answers.Texts().size(), 4u);
    EXPECT_EQ(answers.Texts().at(0), QStringLiteral("Empty file name, or file does not exist,\n"));
    EXPECT_EQ(answers.Texts().at(1), QStringLiteral("Empty file name, or file does not exist,\n") + missing);
    EXPECT_EQ(answers.Texts().at(2),
              QStringLiteral("Incorrect data file, \"ExportData\\head.expinfo\" not found in \"%1\"").arg(notZip));
    EXPECT_EQ(answers.Texts().at(3),
              QStringLiteral("Incorrect data file, \"ExportData\\head.expinfo\" not found in \"%1\"").arg(wrongZip));
    EXPECT_EQ(form->Context().Steps().Count(), 1);
    // No conversion object exists yet, which shows that the dump file is checked before anything
    // is created from it.
    EXPECT_EQ(form->Convert(), nullptr);
}

TEST_F(WelcomeFrameTest, AnUnreadableConfigurationFileIsReportedWithTheLoadMessage)
{
    open();
    // The file exists, so the "can't be found" check passes and the failure comes from reading the
    // 40 meaningless bytes.
    const QString broken = writeFile("broken.VTcfg", QByteArray(40, 'x'));
    welcome->SetConfigFile(broken);
    welcome->SetOperationIndex(1);
    ModalAnswerer answers;
    form->NextButton()->click();
    ProcessEvents();
    ASSERT_EQ(answers.Texts().size(), 1u);
    // Only the fixed start is compared, because the rest is the error text of the loader.
    EXPECT_TRUE(answers.Texts().first().startsWith(
        QStringLiteral("Error loading the configuration, error message: ")))
        << answers.Texts().first().toStdString();
    EXPECT_EQ(form->Context().CurrentStep(), form->WelcomeStep());
}

TEST_F(WelcomeFrameTest, StartedWithRunParametersTheStepIsPrefilledAndStructSelectsImport)
{
    // "struct" has no button of its own and ends up as index 3, the import. The two paths need not
    // exist, as the step only displays them here.
    GlobalRunParam().ParseCommandLine({QStringLiteral("/operation:struct"),
                                       QStringLiteral("/config:/tmp/a.VTcfg"),
                                       QStringLiteral("/dumpfile:/tmp/b.VTdump")});
    open();
    EXPECT_EQ(welcome->OperationIndex(), 3);
    EXPECT_EQ(welcome->ConfigFileEdit()->text(), QStringLiteral("/tmp/a.VTcfg"));
    EXPECT_EQ(welcome->ImportFileEdit()->text(), QStringLiteral("/tmp/b.VTdump"));
    EXPECT_TRUE(welcome->OperationGroup()->isVisible());
    EXPECT_TRUE(welcome->ShowMessages()) << "without /run every message is shown";
}

TEST_F(WelcomeFrameTest, AnUnattendedStartMovesOnByItselfAndItsFirstFailureIsSilent)
{
    // The configuration file is never created, so the automatic Next is bound to fail its check.
    GlobalRunParam().ParseCommandLine({QStringLiteral("/run"), QStringLiteral("/operation:move"),
                                       QStringLiteral("/config:") + folder.filePath(QStringLiteral("gone.VTcfg"))});
    ModalAnswerer answers;
    // open() is not used here: it processes events, which would run the posted Next before the
    // state ahead of it could be checked.
    form = std::make_unique<TMainForm>();
    form->show();
    welcome = form->WelcomeFrame();
    // The first fill ran with the window's first display; the Next it posted has not.
    EXPECT_FALSE(welcome->ShowMessages());
    EXPECT_EQ(form->Context().Steps().Count(), 1);
    ProcessEvents(50);
    // The posted Next ran: its check failed without a message, and the rule is spent.
    EXPECT_TRUE(answers.Seen().empty());
    EXPECT_TRUE(welcome->ShowMessages());
    EXPECT_EQ(form->Context().CurrentStep(), form->WelcomeStep());
    // A second try by hand shows the message.
    form->NextButton()->click();
    ProcessEvents();
    // Exactly one text in total: the automatic try left none, and the manual one added this.
    EXPECT_EQ(answers.Texts(), QStringList({QStringLiteral("Configuration file can't be found")}));
}

TEST_F(WelcomeFrameTest, ConfirmedChoicesAreRememberedInTheStepAndTheContext)
{
    open();
    form->NextButton()->click();
    ProcessEvents();
    // With operation 0 an empty configuration name is accepted, unlike operations 1 and 2, and the
    // wizard goes on to the MySQL connection step.
    EXPECT_EQ(welcome->StepParams().Operation, 0);
    EXPECT_EQ(form->Context().ConfigFileName(), QString());
    ASSERT_NE(StepFrameOf<TUniDACCfgMysql_Frame>(form->Context().CurrentStep()), nullptr);
}

} // namespace
