// The main window: its layout, the left panel's marking of the step groups, the steps it
// builds from the welcome step's choice (a new configuration, the destination kind),
// failing loads, and the close question.
#include "GuiTestSupport.h"

#include "ui/MainForm_Unit.h"
#include "ui/UniDACCfgFrames.h"
#include "ui/WelcomeFrame_Unit.h"

#include "copyconvert/CopyConvert_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "framework/ShowProcess.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace kelvane;
using namespace kelvane::test;

namespace {

class MainFormTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
    }
    void TearDown() override
    {
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }
    IUIFrame* current() const { return context().CurrentStep(); }
    QLabel* label(const char* name) const { return form->GroupLabel(name); }
    bool bold(const char* name) const { return label(name)->font().bold(); }

    // Next on a remote MySQL step that cannot connect, answering Yes to keep it.
    void leaveMysqlStepsUnchecked(ModalAnswerer& answers)
    {
        auto* connection = StepFrameOf<TUniDACCfgMysql_Frame>(current());
        ASSERT_NE(connection, nullptr);
        connection->RemoteButton()->setChecked(true);
        connection->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
        connection->PortEdit()->setText(QStringLiteral("1"));
        answers.Push(Answer::Yes);
        form->NextButton()->click();
        auto* database = StepFrameOf<TUniDACCfgMysql_Frame_2>(current());
        ASSERT_NE(database, nullptr);
        database->DatabaseEdit()->setText(QStringLiteral("shop"));
        answers.Push(Answer::Yes);
        form->NextButton()->click();
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, OpensAtTheWelcomeStepWithTheDocumentedLayout)
{
    EXPECT_EQ(form->size(), QSize(710, 444));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vantrel MySQL to Oracle 2.0"));
    EXPECT_EQ(form->StepArea()->geometry(), QRect(177, 0, 533, 403));
    EXPECT_EQ(form->LeftPictureLabel()->width(), 177);
    EXPECT_EQ(form->BackButton()->geometry(), QRect(343, 6, 75, 25));
    EXPECT_EQ(form->NextButton()->geometry(), QRect(435, 6, 75, 25));
    EXPECT_EQ(form->FinishButton()->geometry(), QRect(528, 6, 75, 25));
    EXPECT_FALSE(form->LeftPictureLabel()->pixmap().isNull()) << "the left background is embedded";
    EXPECT_FALSE(form->DecorationLabel()->pixmap().isNull());
    EXPECT_FALSE(form->HelpImageLabel()->pixmap().isNull());
    EXPECT_FALSE(form->HelpImageLabel()->isVisible());

    EXPECT_EQ(current(), form->WelcomeStep());
    EXPECT_EQ(context().StepIndex(), 0);
    EXPECT_FALSE(form->BackButton()->isEnabled());
    EXPECT_TRUE(form->NextButton()->isEnabled());
    EXPECT_EQ(form->FinishButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(form->FinishButton()->isEnabled());
    EXPECT_EQ(form->BackButton()->text(), QStringLiteral("Back"));
    EXPECT_EQ(form->NextButton()->text(), QStringLiteral("Next"));

    // The welcome group has no detail label: its name label shows the step's title.
    EXPECT_EQ(label("Label_Welecome")->text(), QStringLiteral("Welcome"));
    EXPECT_TRUE(bold("Label_Welecome"));
    EXPECT_EQ(label("Label_SourceConnect")->text(), QStringLiteral("Source Settings"));
    EXPECT_EQ(label("Label_Mapping")->text(), QStringLiteral("Migration Settings"));
    EXPECT_TRUE(label("Label_SourceConnect")->isVisible());
    EXPECT_FALSE(label("Label_Run")->isVisible()) << "the set-up groups are shown at start";
    EXPECT_FALSE(label("Label_SourceDetail")->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("Label_Vantrel"))->text(),
              QStringLiteral("vantrel.example"));
}

TEST_F(MainFormTest, NextWithoutFilesBuildsTheSetUpStepsOfANewConfiguration)
{
    form->NextButton()->click();
    ProcessEvents();

    IDBConvert* convert = form->Convert();
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(context().ConfigInfo().ConvertName, QStringLiteral("CopyConvert"));
    const QStringList outline = StepOutline(context().Steps());
    ASSERT_GE(outline.size(), 7) << outline.join(u'|').toStdString();
    EXPECT_EQ(outline.mid(0, 6),
              QStringList({"0:Welcome", "1:MySQL configuration", "1:MySQL configuration",
                           "2:Destination database", "2:Oracle configuration",
                           "2:Oracle configuration"}));
    EXPECT_EQ(outline.last(), QStringLiteral("3:Migration options"));

    ASSERT_NE(StepFrameOf<TUniDACCfgMysql_Frame>(current()), nullptr);
    EXPECT_TRUE(form->BackButton()->isEnabled());
    // A step of group 1 marks the source group and shows its title as detail.
    EXPECT_TRUE(bold("Label_SourceConnect"));
    EXPECT_FALSE(bold("Label_Welecome"));
    EXPECT_TRUE(label("Label_SourceDetail")->isVisible());
    EXPECT_EQ(label("Label_SourceDetail")->text(), QStringLiteral(" MySQL configuration"));
    EXPECT_FALSE(label("Label_DestDetail")->isVisible());
    EXPECT_FALSE(label("Label_MappingDetail")->isVisible());
    EXPECT_GT(label("Label_SourceDetail")->y(), label("Label_SourceConnect")->y());
    EXPECT_GT(label("Label_DestConnect")->y(), label("Label_SourceDetail")->y())
        << "the labels are stacked: the detail pushes the next group down";

    // Back returns to the welcome step, which keeps its choice.
    form->BackButton()->click();
    EXPECT_EQ(current(), form->WelcomeStep());
    EXPECT_FALSE(form->BackButton()->isEnabled());
}

TEST_F(MainFormTest, ChoosingAnotherDestinationKindReplacesTheDestinationSteps)
{
    ModalAnswerer answers;
    form->NextButton()->click();
    leaveMysqlStepsUnchecked(answers);
    auto* kinds = StepFrameOf<TDestKind_Frame>(current());
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->ChosenKind(), QStringLiteral("Oracle")) << "Oracle is the default destination";
    ASSERT_NE(kinds->KindButton(QStringLiteral("SQLite")), nullptr);
    ASSERT_NE(kinds->KindButton(QStringLiteral("PostgreSQL")), nullptr);
    ASSERT_NE(kinds->KindButton(QStringLiteral("MySQL")), nullptr);
    EXPECT_TRUE(kinds->DescriptionLabel()->text().startsWith(QStringLiteral("Oracle database connectivity")));

    kinds->KindButton(QStringLiteral("SQLite"))->click();
    EXPECT_TRUE(kinds->DescriptionLabel()->text().startsWith(QStringLiteral("SQLite database")));
    form->NextButton()->click();

    ASSERT_NE(StepFrameOf<TUniDACCfgSQLite_Frame>(current()), nullptr);
    EXPECT_EQ(form->Convert()->DestConfig()->Kind(), int(TDBKind::SQLite));
    EXPECT_EQ(form->DestinationKindName(), QStringLiteral("SQLite"));
    const QStringList outline = StepOutline(context().Steps());
    EXPECT_EQ(outline.mid(3, 2), QStringList({"2:Destination database", "2:SQLite configuration"}));
    EXPECT_EQ(outline.last(), QStringLiteral("3:Migration options"));
    EXPECT_FALSE(outline.join(u'|').contains(QStringLiteral("Oracle configuration")));
    EXPECT_TRUE(bold("Label_DestConnect"));
    EXPECT_EQ(label("Label_DestDetail")->text(), QStringLiteral(" SQLite configuration"));

    // Back to the kind step and PostgreSQL: the generic step follows.
    form->BackButton()->click();
    kinds->KindButton(QStringLiteral("PostgreSQL"))->click();
    form->NextButton()->click();
    ASSERT_NE(StepFrameOf<TUniDACCfgCommon_Frame>(current()), nullptr);
    // Keeping the kind changes nothing.
    form->BackButton()->click();
    IDBConectConfig* kept = form->Convert()->DestConfig();
    form->NextButton()->click();
    EXPECT_EQ(form->Convert()->DestConfig(), kept);

    // The welcome text names the chosen destination when the wizard comes back to it.
    while (current() != form->WelcomeStep())
        form->BackButton()->click();
    EXPECT_TRUE(form->WelcomeFrame()->IntroLabel()->text().contains(
        QStringLiteral("migrate MySQL data to PostgreSQL server")));
}

TEST_F(MainFormTest, ImportOfADumpWithoutItsConfigurationFailsAndKeepsOnlyTheWelcomeStep)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString content = folder.filePath(QStringLiteral("content"));
    ASSERT_TRUE(QDir().mkpath(content + QStringLiteral("/ExportData")));
    QFile head(content + QStringLiteral("/ExportData/head.expinfo"));
    ASSERT_TRUE(head.open(QIODevice::WriteOnly));
    head.write("head");
    head.close();
    const QString dump = folder.filePath(QStringLiteral("nocfg.VTdump"));
    ASSERT_EQ(ZipFolder(content, dump), kZipDone);

    TWelcome_Frame* welcome = form->WelcomeFrame();
    welcome->SetDumpFile(dump);
    welcome->SetOperationIndex(3);
    ModalAnswerer answers;
    form->NextButton()->click();
    ProcessEvents();

    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts().first(),
              QStringLiteral("Error loading the configuration, error message: "
                             "Common error,errorcode=1000 position=2"));
    EXPECT_EQ(current(), form->WelcomeStep());
    EXPECT_EQ(context().Steps().Count(), 1);
    EXPECT_EQ(form->Convert(), nullptr) << "nothing of a failed load survives";
}

TEST_F(MainFormTest, ClosingAsksTheExitQuestionAndNoKeepsTheWindowOpen)
{
    ModalAnswerer answers;
    answers.Push(Answer::No);
    form->close();
    ProcessEvents();
    ASSERT_EQ(answers.Texts(), QStringList({QStringLiteral("Are you sure to exit the system?")}));
    EXPECT_EQ(answers.Seen().front().caption, QStringLiteral("Warning"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(StopRequested());

    // Cancel on a step asks the same question; Yes closes and requests the stop.
    answers.Push(Answer::Yes);
    form->FinishButton()->click();
    ProcessEvents();
    EXPECT_EQ(answers.Texts().size(), 2);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(StopRequested());
}

TEST_F(MainFormTest, FinishOnAFinishingStepClosesWithoutAQuestion)
{
    IUIFrame* welcome = form->WelcomeStep();
    welcome->SetFinishStep(true);
    welcome->SetCanFinish(false);
    context().UpdateButtons();
    EXPECT_EQ(form->FinishButton()->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(form->FinishButton()->isEnabled()) << "a finishing step without CanFinish";

    welcome->SetCanFinish(true);
    context().UpdateButtons();
    EXPECT_TRUE(form->FinishButton()->isEnabled());
    ModalAnswerer answers;
    form->FinishButton()->click();
    ProcessEvents();
    EXPECT_TRUE(answers.Seen().empty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(StopRequested());
}

TEST_F(MainFormTest, NextOnTheLastStepShowsItAgainAndBackOnTheFirstStaysThere)
{
    form->NextButton()->click();
    TUIFarmeList& steps = context().Steps();
    const int last = int(steps.Count()) - 1;
    context().ShowStep(last);
    ASSERT_EQ(context().StepIndex(), last);
    // The options step answers Next itself; without a handler Next moves on by count.
    context().ClearHandlers();
    context().GoNext(1);
    EXPECT_EQ(context().StepIndex(), last);
    EXPECT_EQ(current(), steps.Item(last));

    context().ShowStep(0);
    context().ClearHandlers();
    context().GoBack(1);
    EXPECT_EQ(context().StepIndex(), 0);
    EXPECT_EQ(current(), form->WelcomeStep());
}

} // namespace
