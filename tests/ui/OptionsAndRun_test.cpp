// The options step (run types, descriptions, the exclusion of drop and clear, saving the
// configuration, finishing without a run, the import's dump check), the progress frame
// and its display, the wait frame, and a whole run from the options step to Finish
// into a SQLite file with the progress frame filled.
#include "GuiTestSupport.h"

#include "ui/CopyConvertOptionFrame.h"
#include "ui/MainForm_Unit.h"
#include "ui/TestExport_Frame.h"
#include "ui/WaitFrame.h"

#include "copyconvert/CopyConvert_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "foundation/TStringResourceManager.h"
#include "framework/ShowProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

using namespace kelvane;
using namespace kelvane::test;

namespace {

class OptionsStepTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
        form->NextButton()->click();
        ProcessEvents();
        convert = dynamic_cast<TCopyConvert*>(form->Convert());
        ASSERT_NE(convert, nullptr);
    }
    void TearDown() override
    {
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }

    TCopyConvertOption_Frame* showOptions()
    {
        TUIFarmeList& steps = context().Steps();
        for (qsizetype i = 0; i < steps.Count(); ++i) {
            if (auto* frame = StepFrameOf<TCopyConvertOption_Frame>(steps.Item(i))) {
                context().ShowStep(int(i));
                ProcessEvents();
                return frame;
            }
        }
        ADD_FAILURE() << "no options step";
        return nullptr;
    }

    std::unique_ptr<TMainForm> form;
    TCopyConvert* convert = nullptr;
};

TEST_F(OptionsStepTest, ANewMigrationOpensWithExecuteMigrationQuotingAndUpperCase)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(context().CurrentStep()->Title(), QStringLiteral("Migration options"));
    QComboBox* runType = frame->RunTypeCombo();
    ASSERT_EQ(runType->count(), 5);
    EXPECT_EQ(runType->itemText(0), QStringLiteral("Save Configuration"));
    EXPECT_EQ(runType->itemText(4), QStringLiteral("Execute Import"));
    EXPECT_EQ(frame->RunType(), 1) << "RunNow is true by default";
    EXPECT_EQ(frame->DescriptionLabel()->text(), QStringLiteral("Execute the data migration immediately"));
    EXPECT_TRUE(frame->QuoteFieldNameBox()->isChecked());
    EXPECT_TRUE(frame->UppercaseFieldNameBox()->isChecked());
    EXPECT_FALSE(frame->DropDestTableBox()->isChecked());
    EXPECT_FALSE(frame->ClearDestTableBox()->isChecked());
    EXPECT_FALSE(frame->ClearSourceTableBox()->isChecked());
    EXPECT_FALSE(frame->TimeSuffixBox()->isChecked());
    EXPECT_EQ(frame->QuoteFieldNameBox()->text(), QStringLiteral("Quote table name and field name"));
    EXPECT_EQ(Find<QLabel>(frame, "Label_RunType")->text(), QStringLiteral("Operation:"));

    SetBoolOption(QStringLiteral("RunNow"), false);
    frame = showOptions();
    EXPECT_EQ(frame->RunType(), 0);
    GlobalOptions().setValue(QStringLiteral("RunNow"), QString());
}

TEST_F(OptionsStepTest, DropAndClearOfTheDestinationExcludeEachOther)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    frame->ClearDestTableBox()->click();
    EXPECT_TRUE(frame->ClearDestTableBox()->isChecked());
    frame->DropDestTableBox()->click();
    EXPECT_TRUE(frame->DropDestTableBox()->isChecked());
    EXPECT_FALSE(frame->ClearDestTableBox()->isChecked());
    frame->ClearDestTableBox()->click();
    EXPECT_FALSE(frame->DropDestTableBox()->isChecked());

    // A convert with both options shows only "drop" ticked.
    convert->Options.DropDestTable = true;
    convert->Options.ClearDestTable = true;
    frame = showOptions();
    EXPECT_TRUE(frame->DropDestTableBox()->isChecked());
    EXPECT_FALSE(frame->ClearDestTableBox()->isChecked());
}

TEST_F(OptionsStepTest, TheDescriptionsNameTheSourceAndTheChosenDestination)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    const struct {
        int runType;
        const char* text;
    } cases[] = {
        {0, "Only save the configuration files but not execute the data migrating operation, "},
        {2, "Only create the table struct but not migrate the data"},
        {3, "Export MySQL data to Dump file, do not import to Oracle immediately"},
        {4, "Import the data to Oracle from Dump file"},
    };
    for (const auto& c : cases) {
        frame->SetRunType(c.runType);
        EXPECT_EQ(frame->DescriptionLabel()->text(), QString::fromUtf8(c.text)) << c.runType;
    }
    ASSERT_TRUE(form->ChangeDestinationKind(QStringLiteral("SQLite")));
    frame = showOptions();
    frame->SetRunType(3);
    EXPECT_EQ(frame->DescriptionLabel()->text(),
              QStringLiteral("Export MySQL data to Dump file, do not import to SQLite immediately"));
    frame->SetRunType(4);
    EXPECT_EQ(frame->DescriptionLabel()->text(), QStringLiteral("Import the data to SQLite from Dump file"));
}

TEST_F(OptionsStepTest, SaveConfigurationAnsweredNoSavesNothingAndFinishesTheWizard)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    frame->SetRunType(0);
    frame->TimeSuffixBox()->setChecked(true);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("saved.VTcfg"));
    context().SetConfigFileName(file);
    IUIFrame* step = context().CurrentStep();
    const qsizetype steps = context().Steps().Count();

    ModalAnswerer answers(Answer::No);
    form->NextButton()->click();
    ProcessEvents();
    EXPECT_EQ(answers.Texts(), QStringList({QStringLiteral("Save configuration file?")}));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(convert->Options.TimeSuffix) << "the check boxes went into the convert";
    EXPECT_EQ(context().CurrentStep(), step);
    EXPECT_EQ(context().Steps().Count(), steps) << "no run step";
    EXPECT_TRUE(step->IsFinishStep());
    EXPECT_EQ(form->FinishButton()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(form->FinishButton()->isEnabled());
    EXPECT_FALSE(form->NextButton()->isEnabled());
    EXPECT_FALSE(form->BackButton()->isEnabled());

    answers.Clear();
    form->FinishButton()->click();
    ProcessEvents();
    EXPECT_TRUE(answers.Seen().empty()) << "Finish asks nothing";
    EXPECT_FALSE(form->isVisible());
}

TEST_F(OptionsStepTest, SaveConfigurationAnsweredYesWritesTheFileUnderTheContextsName)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    frame->SetRunType(0);
    frame->QuoteFieldNameBox()->setChecked(false);
    convert->SourceConfig()->Settings().setValue(SettingsKey::Password, QStringLiteral("pw-1"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("saved.VTcfg"));
    context().SetConfigFileName(file);
    ModalAnswerer answers(Answer::Yes);
    form->NextButton()->click();
    ProcessEvents();
    ASSERT_TRUE(QFile::exists(file));

    TMainConfigInfo loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.ConvertName, QStringLiteral("CopyConvert"));
    const LineList* source = loaded.Store.FindSection(QStringLiteral("Config/SourceConnect"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->value(SettingsKey::Password), QStringLiteral("pw-1"))
        << "the user's configuration keeps its passwords";
    const LineList* init = loaded.Store.FindSection(QStringLiteral("Config/Init"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->value(QStringLiteral("QuoteFieldName")).compare(QStringLiteral("False"), Qt::CaseInsensitive), 0)
        << init->text().toStdString();
}

TEST_F(OptionsStepTest, ExecuteImportRefusesAFileThatIsNoDump)
{
    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    frame->SetRunType(4);
    QTemporaryDir folder;
    const QString notDump = folder.filePath(QStringLiteral("x.VTdump"));
    {
        QFile file(notDump);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text");
    }
    IUIFrame* step = context().CurrentStep();
    ModalAnswerer answers(Answer::No); // no configuration file saved
    answers.SelectFile(notDump);
    form->NextButton()->click();
    ProcessEvents();
    ASSERT_EQ(answers.Seen().size(), 3u) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(answers.Seen().at(1).kind, QStringLiteral("file dialog"));
    EXPECT_EQ(answers.Seen().at(2).text,
              QStringLiteral("Incorrect data file, \"ExportData\\head.expinfo\" not found in \"%1\"").arg(notDump));
    EXPECT_EQ(context().CurrentStep(), step);
    EXPECT_TRUE(context().DumpFileName().isEmpty());
}

TEST(ProgressFrameTest, TheDisplayFillsTheFrameAndSkipsEmptyLines)
{
    TTestExport_Frame frame;
    TestExportShowProcess& display = frame.Display();
    frame.AddLine(QStringLiteral("left from before"));
    display.BeginProgress(0, 100);
    EXPECT_TRUE(frame.MessageLines().isEmpty());
    EXPECT_EQ(frame.ProgressBar()->value(), 0);
    display.Progress(40, QString());
    EXPECT_EQ(frame.ProgressBar()->value(), 40);
    EXPECT_TRUE(frame.MessageLines().isEmpty()) << "an empty text adds no line";
    display.Message(QStringLiteral("Starting copy table \"t\""));
    display.Caption(QStringLiteral("Copy data to t, record 10."));
    display.Status(QStringLiteral("Found 1 errors"));
    display.Line(QStringLiteral("second"));
    display.Line(QString());
    EXPECT_EQ(frame.CaptionLabel()->text(), QStringLiteral("Copy data to t, record 10."));
    EXPECT_EQ(frame.StatusLabel()->text(), QStringLiteral("Found 1 errors"));
    EXPECT_EQ(frame.StatusLabel()->alignment() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(frame.MessageLines(), QStringList({QStringLiteral("Starting copy table \"t\""),
                                                 QStringLiteral("second")}));
}

TEST(ProgressFrameTest, TheFactoryMakesOneRunStepAndDisplayAndTheFrameFreesIt)
{
    ASSERT_EQ(CurrentShowProcess(), nullptr);
    auto module = std::make_unique<TFrameModule>();
    module->SetTextSource(kMainDataResource, QStringLiteral("TestExport_Frame"));
    TProgressDisplayAnswer answer = MakeProgressDisplay(nullptr, std::move(module), nullptr);
    ASSERT_NE(answer.Display, nullptr);
    ASSERT_NE(answer.Step, nullptr);
    auto* frame = StepFrameOf<TTestExport_Frame>(answer.Step.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(&frame->Display(), answer.Display);
    EXPECT_EQ(answer.Step->TitleKey(), QStringLiteral("Title"));
    SetCurrentShowProcess(answer.Display);
    answer.Step.reset();
    EXPECT_EQ(CurrentShowProcess(), nullptr) << "the display left with its frame";
}

TEST(WaitFrameTest, ShowsOverItsHostAndAPostedHideEndsIt)
{
    QWidget host;
    host.resize(533, 403);
    host.show();
    Twait_Frame wait;
    wait.ShowOn(QStringLiteral("Loading database metadata, please wait..."), &host);
    EXPECT_EQ(wait.parentWidget(), &host);
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.geometry(), host.rect());
    EXPECT_EQ(wait.MessageLabel()->text(), QStringLiteral("Loading database metadata, please wait..."));
    EXPECT_TRUE(wait.Animation()->IsRunning());
    EXPECT_EQ(wait.Animation()->x(), (533 - wait.Animation()->width()) / 2);
    EXPECT_EQ(wait.Animation()->y(), (403 - wait.Animation()->height()) / 2);

    wait.Hide();
    EXPECT_TRUE(wait.isVisible()) << "the hiding is posted";
    ProcessEvents();
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(wait.parentWidget(), nullptr);
    EXPECT_FALSE(wait.Animation()->IsRunning());
    EXPECT_EQ(wait.Animation()->Frame(), TBusyAnimation::kStopFrame);

    // A hide posted before a new show leaves the new show alone.
    wait.ShowOn(QStringLiteral("first"), &host);
    wait.Hide();
    wait.ShowOn(QStringLiteral("second"), &host);
    ProcessEvents();
    EXPECT_TRUE(wait.isVisible());
    wait.Hide();
    ProcessEvents();
}

// ---------------------------------------------------------------- a whole run

class UnattendedRunTest : public GuiTest {};

TEST_F(OptionsStepTest, AMigrationRunsFromTheOptionsStepToFinishIntoSqlite)
{
    QString reason;
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();

    // The source table, on the MySQL test server.
    const QString table = QStringLiteral("gui_run_%1").arg(QCoreApplication::applicationPid());
    IDBConectConfig* sourceConfig = convert->SourceConfig();
    sourceConfig->Settings().assign(*server);
    std::unique_ptr<IDBConnection> source = sourceConfig->CreateConnection();
    QString message;
    ASSERT_TRUE(source->Connect(message, false)) << message.toStdString();
    source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
    source->ExecSQL(QStringLiteral("create table %1 (id int primary key, name varchar(40))").arg(table));
    for (int i = 1; i <= 25; ++i)
        source->ExecSQL(QStringLiteral("insert into %1 values (%2, 'row %2')").arg(table).arg(i));

    // The destination: a SQLite file; the mapping: the table with its fields.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("run.sqlite"));
    ASSERT_TRUE(form->ChangeDestinationKind(QStringLiteral("SQLite")));
    convert->DestConfig()->Settings().setValue(SettingsKey::Database, file);
    TCopyMapping& mapping = convert->CopyMapping();
    mapping.TablesSection().add(table + QStringLiteral("=") + table + QStringLiteral("_copy"));
    LineList& fields = mapping.Store().Section(QStringLiteral("Config/FieldMatch/") + table);
    fields.add(QStringLiteral("id=id"));
    fields.add(QStringLiteral("name=name"));

    auto* frame = showOptions();
    ASSERT_NE(frame, nullptr);
    frame->SetRunType(1);
    ModalAnswerer answers(Answer::No); // do not save the configuration
    form->NextButton()->click();
    ProcessEvents();

    auto* progress = StepFrameOf<TTestExport_Frame>(form->Context().CurrentStep());
    ASSERT_NE(progress, nullptr) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(form->Context().CurrentStep()->Group(), StepGroup::Run);
    EXPECT_TRUE(form->GroupLabel("Label_Run")->isVisible()) << "all groups are shown for the run";
    EXPECT_TRUE(form->GroupLabel("Label_Run")->font().bold());
    const QStringList lines = progress->MessageLines();
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Starting copy table \"%1\"").arg(table)))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(progress->ProgressBar()->value(), 100);
    EXPECT_TRUE(progress->CaptionLabel()->text().startsWith(QStringLiteral("Data successfully migrated")))
        << progress->CaptionLabel()->text().toStdString();
    EXPECT_EQ(form->FinishButton()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(form->FinishButton()->isEnabled());
    EXPECT_FALSE(form->BackButton()->isEnabled());

    // The rows are in the SQLite file.
    std::unique_ptr<IDBConnection> dest = convert->DestConfig()->CreateConnection();
    ASSERT_TRUE(dest->Connect(message, true)) << message.toStdString();
    EXPECT_EQ(dest->QueryValue(QStringLiteral("select count(*) from %1_copy").arg(table)), QStringLiteral("25"));
    dest->Disconnect();

    answers.Clear();
    form->FinishButton()->click();
    ProcessEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(answers.Seen().empty());
    source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
    source->Disconnect();
}

TEST_F(UnattendedRunTest, AnUnattendedMoveRunsFromTheWelcomeStepAndClosesTheWindow)
{
    QString reason;
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();

    // A saved configuration: the MySQL test table into a SQLite file.
    std::unique_ptr<IDBConvert> made = ConvertManager().CreateConvert(kCopyConvertName);
    auto* convert = dynamic_cast<TCopyConvert*>(made.get());
    ASSERT_NE(convert, nullptr);
    convert->SourceConfig()->Settings().assign(*server);
    convert->SetDestConfig(ConvertManager().CreateConnectConfig(QStringLiteral("SQLite")));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("unattended.sqlite"));
    convert->DestConfig()->Settings().setValue(SettingsKey::Database, file);
    const QString table = QStringLiteral("gui_unattended_%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<IDBConnection> source = convert->SourceConfig()->CreateConnection();
    QString message;
    ASSERT_TRUE(source->Connect(message, false)) << message.toStdString();
    source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
    source->ExecSQL(QStringLiteral("create table %1 (id int primary key)").arg(table));
    source->ExecSQL(QStringLiteral("insert into %1 values (1), (2), (3)").arg(table));
    convert->CopyMapping().TablesSection().add(table + QStringLiteral("=") + table);
    convert->CopyMapping().Store().Section(QStringLiteral("Config/FieldMatch/") + table).add(QStringLiteral("id=id"));
    const QString config = folder.filePath(QStringLiteral("unattended.VTcfg"));
    TMainConfigInfo info;
    info.ConvertName = kCopyConvertName;
    info.SaveToFile(config, convert, false);
    made.reset();

    GlobalRunParam().ParseCommandLine(
        {QStringLiteral("/run"), QStringLiteral("/operation:move"), QStringLiteral("/config:") + config});
    ModalAnswerer answers(Answer::No);
    TMainForm form;
    form.show();
    // The welcome step moves on by itself, the run starts without input and, with no
    // error recorded, the program closes without asking.
    for (int i = 0; i < 500 && form.isVisible(); ++i) {
        ProcessEvents(5);
        QThread::msleep(10);
    }
    EXPECT_FALSE(form.isVisible()) << answers.Texts().join(u'|').toStdString();
    EXPECT_TRUE(StopRequested());
    EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();
    ASSERT_NE(StepFrameOf<TTestExport_Frame>(form.Context().CurrentStep()), nullptr);
    EXPECT_EQ(form.Context().CurrentStep()->Group(), StepGroup::Run);

    std::unique_ptr<IDBConnection> dest = form.Convert()->DestConfig()->CreateConnection();
    ASSERT_TRUE(dest->Connect(message, true)) << message.toStdString();
    EXPECT_EQ(dest->QueryValue(QStringLiteral("select count(*) from %1").arg(table)), QStringLiteral("3"));
    dest->Disconnect();
    source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
    source->Disconnect();
}

} // namespace
