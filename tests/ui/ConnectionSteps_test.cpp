// The connection steps inside the real main window: what each shows for its settings,
// every validation message with its focus, connection tests through the real
// connection layer (the MySQL test server, SQLite files, unreachable servers), the
// failed-test question, and the login window and database error dialog themselves.
#include "GuiTestSupport.h"

#include "ui/Form_LoginDB.h"
#include "ui/From_ErrorDialog.h"
#include "ui/MainForm_Unit.h"
#include "ui/UniDACCfgFrames.h"

#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "framework/ShowProcess.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QValidator>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Shared by the tests that provoke a failed connection test. It is compared as a whole, so the two
// blanks after the exclamation mark count.
const QString kTestFailedQuestion =
    QStringLiteral("Testing database connection failed!  Are you still using the configuration?");

// Every test here starts with a shown main window that has already left its first page, so a
// convert with source and destination settings exists. A test can write into those settings, jump
// to a step with show(), press Next with next() and read back what the step stored.
class ConnectionStepTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
        form->NextButton()->click(); // a new configuration
        ProcessEvents();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests and the two
        // settings accessors can use Convert() without checking it again.
        ASSERT_NE(form->Convert(), nullptr);
    }
    void TearDown() override
    {
        // The stop request is made while the window still exists. The window is then destroyed
        // before the base class cleans up, the reverse of the order in SetUp.
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }
    // Returns the convert's own list, not a copy: a value set here before show() is what the step
    // loads, and after next() the same list tells whether the step stored anything.
    LineList& sourceSettings() const { return form->Convert()->SourceConfig()->Settings(); }
    LineList& destSettings() const { return form->Convert()->DestConfig()->Settings(); }

    // Shows the first step whose frame is a T and answers it.
    template <typename T>
    T* show()
    {
        // Searches the steps in their order by frame type and jumps to the match by its index,
        // without pressing Next through the steps before it. A test can therefore reach a late
        // step while earlier ones are still unfilled.
        TUIFarmeList& steps = context().Steps();
        for (qsizetype i = 0; i < steps.Count(); ++i) {
            if (auto* frame = StepFrameOf<T>(steps.Item(i))) {
                context().ShowStep(int(i));
                ProcessEvents();
                return frame;
            }
        }
        // The ASSERT macros cannot be used in a function that returns a value, so this records a
        // failure and hands back null. Callers have to stop on null themselves.
        ADD_FAILURE() << "no such step";
        return nullptr;
    }
    // Goes through the kind step as a user would, so the connection step that follows is the one
    // for the chosen kind; tests pick it up from CurrentStep(). A failing ASSERT in here leaves
    // only this helper, which is why callers check the frame they get afterwards.
    void chooseDestination(const char* kind)
    {
        auto* kinds = show<TDestKind_Frame>();
        ASSERT_NE(kinds, nullptr);
        kinds->ChooseKind(QString::fromLatin1(kind));
        ModalAnswerer answers;
        form->NextButton()->click();
        ProcessEvents();
    }
    // Next; answers true when the wizard left the step.
    bool next()
    {
        // The result is taken from the step pointer before and after the click, so a rejected
        // value, a No to the failed-test question and a disabled button all give false. click()
        // returns only after its handlers have run, modal dialogs included, so a ModalAnswerer
        // must exist before next() is called.
        IUIFrame* before = context().CurrentStep();
        form->NextButton()->click();
        ProcessEvents();
        return context().CurrentStep() != before;
    }

    // Held by pointer so that TearDown can destroy the window at a chosen moment, ahead of the
    // base class's cleanup.
    std::unique_ptr<TMainForm> form;
};

// No setting is written before the step is shown, so the values seen here are the step's own
// defaults. With no server stored the step starts on Local, and the server edit and its label stay
// hidden until Remote is clicked.
TEST_F(ConnectionStepTest, ANewMysqlConfigurationShowsLocalWithTheDefaults)
{
    auto* frame = show<TUniDACCfgMysql_Frame>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->UserNameEdit()->text(), QStringLiteral("root"));
    EXPECT_EQ(frame->PortEdit()->text(), QStringLiteral("3306"));
    EXPECT_TRUE(frame->ServerEdit()->text().isEmpty());
    EXPECT_TRUE(frame->LocalButton()->isChecked());
    // isVisible() is true only when all parents are shown as well. The same call has to turn true
    // after the click on Remote below, which shows that the edit was hidden by the mode and not by
    // an unshown window.
    EXPECT_FALSE(frame->ServerEdit()->isVisible());
    EXPECT_FALSE(frame->IPLabel()->isVisible());
    EXPECT_EQ(frame->PasswordEdit()->echoMode(), QLineEdit::Password);
    // The window's own focusWidget() is asked rather than the application's, because it remembers
    // the focused child even when the window is not the active one.
    EXPECT_EQ(form->focusWidget(), frame->UserNameEdit());
    EXPECT_EQ(Find<QLabel>(frame, "Label_Help")->text(), QStringLiteral("MySQL Connection Setting"));
    EXPECT_EQ(Find<QGroupBox>(frame, "GroupBox_User")->title(), QStringLiteral("Authorization settings"));
    EXPECT_EQ(frame->RemoteButton()->text(), QStringLiteral("Remote"));
    // The step carries a copy of the help icon with its page number.
    QLabel* help = nullptr;
    // A label without the property yields an invalid variant, whose toInt() is 0, so labels that
    // carry no page number can stay in the search.
    for (QLabel* label : frame->findChildren<QLabel*>())
        if (label->property("helpTag").toInt() == kHelpMysqlConnection)
            help = label;
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->pixmap().isNull());

    frame->RemoteButton()->click();
    EXPECT_TRUE(frame->ServerEdit()->isVisible());
    EXPECT_TRUE(frame->ServerEdit()->isEnabled());
    EXPECT_TRUE(frame->IPLabel()->isVisible());
}

// Each case leaves exactly one needed value missing, so exactly one message is expected. In
// "port-local" the server is empty too, but Local does not ask for it and the port is what gets
// named. Text made of blanks counts as missing, as the server "  " and the port " " show.
TEST_F(ConnectionStepTest, TheMysqlConnectionStepNamesEachMissingValue)
{
    auto* frame = show<TUniDACCfgMysql_Frame>();
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* name;
        QString user, server, port;
        bool remote;
        QString message;
        QLineEdit* focus;
    };
    const Case cases[] = {
        {"user", QString(), QString(), "3306", false, "Please enter your user name", frame->UserNameEdit()},
        {"server", "root", "  ", "3306", true, "Please enter the correct IP", frame->ServerEdit()},
        {"port", "root", "10.1.1.1", "", true, "Please enter the correct port number", frame->PortEdit()},
        {"port-local", "root", QString(), " ", false, "Please enter the correct port number",
         frame->PortEdit()},
    };
    for (const Case& c : cases) {
        // A fresh answerer for each case keeps the messages of earlier cases out of Texts().
        ModalAnswerer answers;
        frame->UserNameEdit()->setText(c.user);
        (c.remote ? frame->RemoteButton() : frame->LocalButton())->setChecked(true);
        frame->ServerEdit()->setText(c.server);
        frame->PortEdit()->setText(c.port);
        EXPECT_FALSE(next()) << c.name;
        // Comparing the complete list also shows that validation stops the step before the
        // connection test: a test that was tried and failed would add its question as a second
        // text.
        EXPECT_EQ(answers.Texts(), QStringList({c.message})) << c.name;
        EXPECT_EQ(form->focusWidget(), c.focus) << c.name;
    }
    EXPECT_TRUE(sourceSettings().value(SettingsKey::Server).isEmpty()) << "nothing was stored";
}

// The connection test runs against port 1 on the loopback, where no server is expected, so it
// fails without needing any database. The first Next is answered with No, the second with Yes, and
// the same typed values are used both times.
TEST_F(ConnectionStepTest, AFailedTestAsksAndNoKeepsTheStepAndTheSettings)
{
    auto* frame = show<TUniDACCfgMysql_Frame>();
    ASSERT_NE(frame, nullptr);
    frame->RemoteButton()->setChecked(true);
    frame->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    frame->PortEdit()->setText(QStringLiteral("1"));
    // This No answers the first failed test; the Yes pushed further down answers the second.
    ModalAnswerer answers(Answer::No);
    EXPECT_FALSE(next());
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen().front().kind, QStringLiteral("error dialog"));
    EXPECT_EQ(answers.Seen().front().caption, QStringLiteral("Database error"));
    EXPECT_EQ(answers.Seen().front().text, kTestFailedQuestion);
    EXPECT_FALSE(answers.Seen().front().detail.trimmed().isEmpty()) << "the connection's message";
    // After No the settings are as they were before Next, so values that failed the test reach
    // them only once the user has agreed.
    EXPECT_TRUE(sourceSettings().value(SettingsKey::Server).isEmpty());

    // Yes keeps the settings unchecked and moves on.
    answers.Push(Answer::Yes);
    EXPECT_TRUE(next());
    EXPECT_EQ(sourceSettings().value(SettingsKey::Server), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sourceSettings().value(SettingsKey::Port), QStringLiteral("1"));
    // The provider name is stored along with the typed values although this test never sets it; it
    // comes from the kind of the step.
    EXPECT_EQ(sourceSettings().value(SettingsKey::ProviderName), QStringLiteral("MySQL"));
}

// A server typed under Remote must not survive the change back to Local. The result of next() is
// ignored on purpose, since the step is left both when a local server answers and when the failed
// test is answered with Yes.
TEST_F(ConnectionStepTest, LocalStoresAnEmptyServerEvenAfterOneWasTyped)
{
    auto* frame = show<TUniDACCfgMysql_Frame>();
    ASSERT_NE(frame, nullptr);
    frame->RemoteButton()->click();
    frame->ServerEdit()->setText(QStringLiteral("db.example"));
    frame->LocalButton()->click();
    ModalAnswerer answers(Answer::Yes); // no local server here: keep the settings anyway
    // A server may answer on the local socket; either way nothing but the settings count.
    next();
    EXPECT_TRUE(frame->ServerEdit()->text().isEmpty());
    // hasName() is needed here because value() returns an empty text both for a missing key and
    // for a key with an empty value.
    EXPECT_FALSE(sourceSettings().hasName(SettingsKey::Server))
        << "an empty value removes the key: " << sourceSettings().text().toStdString();
}

// Follows the source side through two steps: the connection step must open the real server without
// any question, then the database step must list what that server has. The second half writes the
// stored database name directly and shows the step again to see how it treats an unknown and a
// known name.
TEST_F(ConnectionStepTest, TheMysqlStepsTestAgainstTheRealServerAndListItsDatabases)
{
    QString reason;
    // Without a configured server the result is empty and the reason is filled in, which becomes
    // the text of the skipped test.
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();

    auto* frame = show<TUniDACCfgMysql_Frame>();
    ASSERT_NE(frame, nullptr);
    frame->UserNameEdit()->setText(server->value(SettingsKey::Username));
    frame->PasswordEdit()->setText(server->value(SettingsKey::Password));
    frame->RemoteButton()->click();
    frame->ServerEdit()->setText(server->value(SettingsKey::Server));
    frame->PortEdit()->setText(server->value(SettingsKey::Port));
    // No is the strict answer: if the connection fails, the wizard stays and the assertion below
    // prints the dialog texts. With Yes a failed connection would pass unnoticed.
    ModalAnswerer answers(Answer::No);
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    EXPECT_TRUE(answers.Seen().empty()) << "the test connection opened";
    EXPECT_EQ(sourceSettings().value(SettingsKey::Server), server->value(SettingsKey::Server));
    EXPECT_EQ(sourceSettings().value(SettingsKey::Password), server->value(SettingsKey::Password));

    // Taken from CurrentStep() and not through show(), so this also checks that Next led from the
    // connection step straight to the database step.
    auto* databases = StepFrameOf<TUniDACCfgMysql_Frame_2>(context().CurrentStep());
    ASSERT_NE(databases, nullptr);
    const QString testDatabase = server->value(SettingsKey::Database);
    // Qt::MatchFixedString ignores case unless told otherwise, so a server that reports the name
    // in another case still matches.
    ASSERT_FALSE(databases->DatabaseList()->findItems(testDatabase, Qt::MatchFixedString).isEmpty());
    // Nothing stored: the first name is chosen.
    EXPECT_EQ(databases->DatabaseEdit()->text(), databases->DatabaseList()->item(0)->text());

    // A stored name the server does not have is cleared and must be chosen again.
    sourceSettings().setValue(SettingsKey::Database, QStringLiteral("no_such_database_here"));
    // The step has to be shown again because the stored name was changed behind its back; showing
    // it is what compares the name with the list.
    databases = show<TUniDACCfgMysql_Frame_2>();
    EXPECT_TRUE(databases->DatabaseEdit()->text().isEmpty());
    EXPECT_FALSE(next());
    EXPECT_EQ(answers.Texts(), QStringList({QStringLiteral("Please select database")}));
    EXPECT_EQ(form->focusWidget(), databases->DatabaseList());

    // A stored name the server has is selected; choosing another one stores it.
    sourceSettings().setValue(SettingsKey::Database, testDatabase);
    databases = show<TUniDACCfgMysql_Frame_2>();
    EXPECT_EQ(databases->DatabaseEdit()->text(), testDatabase);
    ASSERT_NE(databases->DatabaseList()->currentItem(), nullptr);
    EXPECT_EQ(databases->DatabaseList()->currentItem()->text(), testDatabase);
    // Forgets the "Please select database" message, so that an empty Seen() after Next really
    // means that no dialog came up.
    answers.Clear();
    ASSERT_TRUE(next());
    EXPECT_TRUE(answers.Seen().empty());
    EXPECT_EQ(sourceSettings().value(SettingsKey::Database), testDatabase);
}

TEST_F(ConnectionStepTest, AnOracleConfigurationInDirectModeShowsAndComposesItsServer)
{
    destSettings().setValue(SettingsKey::Direct, QStringLiteral("True"));
    destSettings().setValue(SettingsKey::Server, QStringLiteral("10.0.0.5:1521:ORCL"));
    destSettings().setValue(SettingsKey::Username, QStringLiteral("scott"));
    destSettings().setValue(SettingsKey::IP, QStringLiteral("10.0.0.5"));
    destSettings().setValue(SettingsKey::Port, QStringLiteral("1521"));

    auto* mode = show<TUniDACCfgOracle_Frame_1>();
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->DirectButton()->isChecked());
    EXPECT_EQ(mode->DirectEdit()->text(), QStringLiteral("True")) << "loading is no click";
    EXPECT_EQ(mode->ClientButton()->text(), QStringLiteral("Client"));
    ASSERT_TRUE(next());
    EXPECT_EQ(destSettings().value(SettingsKey::ProviderName), QStringLiteral("Oracle"));

    auto* details = StepFrameOf<TUniDACCfgOracle_Frame>(context().CurrentStep());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->ServiceEdit()->text(), QStringLiteral("ORCL"));
    EXPECT_TRUE(details->IPEdit()->isVisible());
    EXPECT_TRUE(details->PortEdit()->isVisible());
    EXPECT_EQ(Find<QLabel>(details, "Label_Service")->text(), QStringLiteral("Service name："));
    details->IPEdit()->setText(QStringLiteral("10.0.0.6"));
    ModalAnswerer answers(Answer::Yes); // no Oracle server here: keep the settings
    ASSERT_TRUE(next());
    // Exactly one dialog, the failed-test question, means that the values passed validation
    // without a message.
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen().front().text, kTestFailedQuestion);
    EXPECT_EQ(destSettings().value(SettingsKey::Server), QStringLiteral("10.0.0.6:1521:ORCL"));
    EXPECT_EQ(destSettings().value(SettingsKey::IP), QStringLiteral("10.0.0.6"));
}

// No Direct value is set, so the mode step starts on Client. The stored server still has the
// three-part direct form; client mode takes the service out of it and stores ORCL alone.
TEST_F(ConnectionStepTest, OracleClientModeHidesAndSkipsTheAddressAndStoresTheServiceAlone)
{
    destSettings().setValue(SettingsKey::Server, QStringLiteral("10.0.0.5:1521:ORCL"));
    auto* mode = show<TUniDACCfgOracle_Frame_1>();
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->ClientButton()->isChecked());
    // Both buttons are clicked in turn, since starting on Client alone would not show that a click
    // writes the mode into the edit.
    mode->DirectButton()->click();
    EXPECT_EQ(mode->DirectEdit()->text(), QStringLiteral("True"));
    mode->ClientButton()->click();
    EXPECT_EQ(mode->DirectEdit()->text(), QStringLiteral("False"));
    ASSERT_TRUE(next());
    EXPECT_EQ(destSettings().value(SettingsKey::Direct), QStringLiteral("False"));

    auto* details = StepFrameOf<TUniDACCfgOracle_Frame>(context().CurrentStep());
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->IPEdit()->isVisible());
    EXPECT_FALSE(details->PortEdit()->isVisible());
    details->UserNameEdit()->setText(QStringLiteral("scott"));
    // The hidden edits are emptied on purpose. In direct mode either of them would be refused with
    // a message, so passing here shows that client mode does not check them.
    details->IPEdit()->clear();
    details->PortEdit()->clear();
    ModalAnswerer answers(Answer::Yes);
    ASSERT_TRUE(next());
    EXPECT_EQ(answers.Seen().size(), 1u) << "only the failed test was asked, no address check";
    EXPECT_EQ(destSettings().value(SettingsKey::Server), QStringLiteral("ORCL"));
}

// Direct mode is set first because only then are the address and port asked for. As in the MySQL
// cases, one value is missing at a time; the service " " shows that blanks do not count as a
// value.
TEST_F(ConnectionStepTest, TheOracleDetailsStepNamesEachMissingValue)
{
    destSettings().setValue(SettingsKey::Direct, QStringLiteral("True"));
    auto* details = show<TUniDACCfgOracle_Frame>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->PortEdit()->text(), QStringLiteral("1521")) << "the direct mode's default port";
    struct Case {
        const char* name;
        QString user, service, ip, port;
        QString message;
        QLineEdit* focus;
    };
    const Case cases[] = {
        {"user", "", "ORCL", "10.0.0.1", "1521", "Please enter your user name", details->UserNameEdit()},
        {"service", "scott", " ", "10.0.0.1", "1521", "Please enter a service", details->ServiceEdit()},
        {"ip", "scott", "ORCL", "", "1521", "Please enter the correct IP", details->IPEdit()},
        {"port", "scott", "ORCL", "10.0.0.1", "", "Please enter the correct port number", details->PortEdit()},
    };
    for (const Case& c : cases) {
        ModalAnswerer answers;
        // All four edits are written in each round, so the value left blank by the previous case
        // is filled again and cannot trigger its message a second time.
        details->UserNameEdit()->setText(c.user);
        details->ServiceEdit()->setText(c.service);
        details->IPEdit()->setText(c.ip);
        details->PortEdit()->setText(c.port);
        EXPECT_FALSE(next()) << c.name;
        EXPECT_EQ(answers.Texts(), QStringList({c.message})) << c.name;
        EXPECT_EQ(form->focusWidget(), c.focus) << c.name;
    }
}

// Takes one step through four outcomes in turn: a port that is no integer, a missing database, a
// refused connection answered with No, and the same connection answered with Yes.
TEST_F(ConnectionStepTest, TheGenericStepChecksPortAndDatabaseForAPostgresqlDestination)
{
    chooseDestination("PostgreSQL");
    auto* frame = StepFrameOf<TUniDACCfgCommon_Frame>(context().CurrentStep());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->UserNameEdit()->text(), QStringLiteral("postgres"));
    EXPECT_EQ(frame->ServerCombo()->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(frame->PortEdit()->text(), QStringLiteral("5432"));
    EXPECT_TRUE(frame->PortEdit()->isEnabled()) << "the PostgreSQL provider uses a port";
    EXPECT_TRUE(frame->DatabaseCombo()->isEnabled());
    EXPECT_EQ(Find<QLabel>(frame, "Label_DataBase")->text(), QStringLiteral("Database:"));

    // The port edit takes digits only; a number too large for an integer still fails.
    ASSERT_NE(frame->PortEdit()->validator(), nullptr);
    // validate() takes both arguments by reference and may change them, so they have to be
    // variables. The letter in "54a32" makes the text invalid, not merely incomplete.
    QString typed = QStringLiteral("54a32");
    int position = 0;
    EXPECT_EQ(frame->PortEdit()->validator()->validate(typed, position), QValidator::Invalid);
    ModalAnswerer answers(Answer::No);
    // setText() does not go through the validator. 99999999999 consists of digits only, so it
    // would pass a digit check, but it is larger than 2147483647, the largest 32-bit integer, and
    // is caught when Next converts it.
    frame->PortEdit()->setText(QStringLiteral("99999999999"));
    frame->DatabaseCombo()->setEditText(QStringLiteral("shop"));
    EXPECT_FALSE(next());
    frame->PortEdit()->setText(QStringLiteral("1"));
    frame->DatabaseCombo()->setEditText(QString());
    EXPECT_FALSE(next());
    // Both messages in the order of the two clicks. There is no failed-test question between them,
    // so neither attempt got as far as connecting.
    EXPECT_EQ(answers.Texts(), QStringList({QStringLiteral("Prot error not a Integer value."),
                                            QStringLiteral(" Not input Database value.")}));
    // Port 1 on the loopback refuses: the test fails and No keeps the step.
    frame->DatabaseCombo()->setEditText(QStringLiteral("shop"));
    answers.Clear();
    EXPECT_FALSE(next());
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen().front().text, kTestFailedQuestion);
    answers.Push(Answer::Yes);
    EXPECT_TRUE(next());
    EXPECT_EQ(destSettings().value(SettingsKey::Database), QStringLiteral("shop"));
    EXPECT_EQ(destSettings().value(SettingsKey::ProviderName), QStringLiteral("PostgreSQL"));
}

// A SQLite destination has no server to reach, so the step checks the path instead. Three paths
// are refused one after the other: an empty one, one whose folder does not exist, and one that is
// itself a folder. Then a new file name in an existing folder is accepted and opened.
TEST_F(ConnectionStepTest, TheSqliteStepChecksTheFileAndOpensItThroughTheConnectionLayer)
{
    chooseDestination("SQLite");
    auto* frame = StepFrameOf<TUniDACCfgSQLite_Frame>(context().CurrentStep());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->BrowseButton()->text(), QStringLiteral("Browse..."));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    ModalAnswerer answers(Answer::No);
    frame->DatabaseEdit()->clear();
    EXPECT_FALSE(next());
    const QString missingFolder = folder.filePath(QStringLiteral("no/such/folder/db.sqlite"));
    frame->DatabaseEdit()->setText(missingFolder);
    EXPECT_FALSE(next());
    frame->DatabaseEdit()->setText(folder.path());
    EXPECT_FALSE(next());
    ASSERT_EQ(answers.Texts().size(), 3);
    EXPECT_EQ(answers.Texts().at(0), QStringLiteral("Please choose the database file"));
    EXPECT_EQ(answers.Texts().at(1),
              QStringLiteral("The folder of the database file does not exist: %1")
                  .arg(QFileInfo(missingFolder).absolutePath()));
    EXPECT_EQ(answers.Texts().at(2), QStringLiteral("The database file is a folder: %1").arg(folder.path()));

    answers.Clear();
    // The file does not exist yet, and that is allowed: only its folder has to be there. The
    // connection test itself creates it.
    const QString file = folder.filePath(QStringLiteral("dest.sqlite"));
    frame->DatabaseEdit()->setText(file);
    ASSERT_TRUE(next());
    EXPECT_TRUE(answers.Seen().empty()) << "the test connection opened the file";
    EXPECT_TRUE(QFileInfo::exists(file)) << "the first connection creates the file";
    EXPECT_EQ(destSettings().value(SettingsKey::Database), file);
    EXPECT_EQ(destSettings().value(SettingsKey::ProviderName), QStringLiteral("SQLite"));
}

// The two pushed answers are used up in order, so the first call returns true for Yes and the
// second false for No.
TEST_F(ConnectionStepTest, TheDatabaseErrorDialogShowsItsTextsAndAnswersYesOrNo)
{
    ModalAnswerer answers;
    answers.Push(Answer::Yes);
    answers.Push(Answer::No);
    EXPECT_TRUE(ShowErrorDialog(QStringLiteral("Cannot go on"), QStringLiteral("ORA-12154: no listener")));
    EXPECT_FALSE(ShowErrorDialog(QStringLiteral("Second"), QStringLiteral("detail")));
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen().front().caption, QStringLiteral("Database error"));
    EXPECT_EQ(answers.Seen().front().text, QStringLiteral("Cannot go on"));
    EXPECT_EQ(answers.Seen().front().detail, QStringLiteral("ORA-12154: no listener"));

    // This dialog is built directly and never run, so its captions, size and fonts can be examined
    // without an answerer closing it.
    TFrom_ErrorDialog dialog;
    dialog.SetTexts(QStringLiteral("m"), QStringLiteral("d"));
    EXPECT_EQ(dialog.size(), QSize(484, 197));
    EXPECT_EQ(Find<QGroupBox>(&dialog, "GroupBox_detail")->title(), QStringLiteral("SQL error detail"));
    EXPECT_EQ(dialog.YesButton()->text(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog.NoButton()->text(), QStringLiteral("No"));
    EXPECT_TRUE(dialog.MessageLabel()->font().bold());
    EXPECT_TRUE(dialog.DetailMemo()->isReadOnly());
}

// The local window hides the fixture's member of the same name. The first half checks the window
// as Prepare() fills it, the second half runs it through ShowLogin(), which changes its two
// arguments only on OK.
TEST_F(ConnectionStepTest, TheLoginWindowReturnsTheEnteredValuesOnlyWhenConfirmed)
{
    TForm_LoginDB form;
    form.Prepare(QStringLiteral("scott"), QStringLiteral("tiger"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form_LoginDB"));
    EXPECT_EQ(Find<QLabel>(&form, "Label_UserName")->text(), QStringLiteral("User name"));
    EXPECT_EQ(Find<QLabel>(&form, "Label_PassWord")->text(), QStringLiteral("Password"));
    EXPECT_EQ(form.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.UserNameEdit()->text(), QStringLiteral("scott"));

    ModalAnswerer answers;
    answers.SetLogin(QStringLiteral("alice"), QStringLiteral("s3cret"));
    answers.Push(Answer::Ok);
    QString user = QStringLiteral("scott");
    QString password = QStringLiteral("tiger");
    EXPECT_TRUE(ShowLogin(user, password));
    EXPECT_EQ(user, QStringLiteral("alice"));
    EXPECT_EQ(password, QStringLiteral("s3cret"));
    ASSERT_EQ(answers.Seen().size(), 1u);
    // The recorded text is what the edit held when the window opened, before the answerer entered
    // alice.
    EXPECT_EQ(answers.Seen().front().text, QStringLiteral("scott")) << "the edit starts with the value";

    answers.Push(Answer::Cancel);
    EXPECT_FALSE(ShowLogin(user, password));
    EXPECT_EQ(user, QStringLiteral("alice")) << "a cancelled login changes nothing";
}

// The settings carry a wrong password together with the login prompt. Connecting can then succeed
// only if the password entered in the login window replaces the stored one.
TEST_F(ConnectionStepTest, AConnectionThatAsksForItsLoginUsesTheLoginWindow)
{
    QString reason;
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();
    LineList settings;
    // The changes below go into a separate list, because the right password is still needed from
    // the server's own settings for SetLogin().
    settings.assign(*server);
    settings.setValue(SettingsKey::Password, QStringLiteral("wrong"));
    settings.setValue(SettingsKey::LoginPrompt, QStringLiteral("True"));
    auto* config = dynamic_cast<TUniDACDBConectConfig*>(form->Convert()->SourceConfig());
    ASSERT_NE(config, nullptr);
    std::unique_ptr<IDBConnection> connection = config->CreateConnectionFrom(settings);
    ModalAnswerer answers;
    answers.SetLogin(server->value(SettingsKey::Username), server->value(SettingsKey::Password));
    QString message;
    EXPECT_TRUE(connection->Connect(message, false)) << message.toStdString();
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen().front().kind, QStringLiteral("login"));
    EXPECT_EQ(answers.Seen().front().text, server->value(SettingsKey::Username));
    connection->Disconnect();
}

} // namespace
