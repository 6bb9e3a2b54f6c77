// A migration built from nothing in the real main window: the source and destination
// connection steps, the table selection, destination names, the field-matching window
// with chosen destination field names, the options step with the configuration saved,
// and the run into a SQLite file. The saved configuration is then opened again in a new
// window, shows the same choices, and runs again.
#include "GuiTestSupport.h"

#include "ui/CopyConvertOptionFrame.h"
#include "ui/MainForm_Unit.h"
#include "ui/TestExport_Frame.h"
#include "ui/UniDACCfgFrames.h"
#include "ui/WelcomeFrame_Unit.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "framework/DBConvertInterface.h"
#include "framework/ShowProcess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// The tests walk the wizard with next() and look up the page again with currentFrame() after each
// move. The helpers that use the window need form to be set, so they can't be called between
// form.reset() and the next make_unique.
class WizardFromScratchTest : public GuiTest {
protected:
    // The stop request comes first, because the table selection may still have work on its thread
    // when a test ends early. The window then goes before the base class cleans up.
    void TearDown() override
    {
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }
    // The result belongs to the step shown at this moment. Callers cast it with qobject_cast,
    // which gives null when the wizard stands on another page, so the ASSERT after each cast also
    // checks the route taken.
    QWidget* currentFrame() const { return ControlWidget(context().CurrentStep()->Control()); }

    // Next; answers true when the wizard left the step.
    bool next()
    {
        // The step objects are compared after the events have run, so a refused Next gives false
        // whatever the reason. Any window the step opens is handled while click() or
        // ProcessEvents() is running, so its answers must be prepared before next() is called.
        IUIFrame* before = context().CurrentStep();
        form->NextButton()->click();
        ProcessEvents();
        return context().CurrentStep() != before;
    }

    // Waits (events processed) until the condition holds or five seconds passed: the
    // table-selection step loads its list on the worker thread.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        QDeadlineTimer deadline(5000);
        // Events are processed in each round because the worker's result can reach the list only
        // through the event loop. The short sleep keeps the wait from using a full processor core.
        while (!condition() && !deadline.hasExpired()) {
            ProcessEvents(5);
            QThread::msleep(10);
        }
        // The condition is tested once more, so a result that arrives in the last round before the
        // deadline still counts.
        return condition();
    }

    // The destination-name or field-name combo boxes of a matching panel, in row order.
    static QList<QComboBox*> rowCombos(QWidget* parent)
    {
        // Without the scroll box the list comes back empty, and the caller's size check fails
        // instead of a null pointer being used.
        auto* box = parent->findChild<QWidget*>(QStringLiteral("ScrollBox_Match"));
        QList<QComboBox*> combos;
        if (!box)
            return combos;
        for (QComboBox* combo : box->findChildren<QComboBox*>()) {
            // isVisibleTo(box) asks whether the combo would show if the box did. Combos hidden on
            // purpose are left out, while the rows still count when the window itself is not on
            // screen.
            if (combo->objectName() != QStringLiteral("ComboBox_test") && combo->isVisibleTo(box))
                combos.append(combo);
        }
        // findChildren() follows the object tree, which need not match the screen. Sorting by y
        // makes index 0 the top row, and the tests rely on that when they edit a row by index.
        std::sort(combos.begin(), combos.end(),
                  [](const QComboBox* a, const QComboBox* b) { return a->y() < b->y(); });
        return combos;
    }

    std::unique_ptr<TMainForm> form;
};

// MatchFixedString compares the whole text without regard to case, so "wiz_src_5" does not match
// "wiz_src_5_other". The old selection is cleared first, leaving exactly this item selected. A
// failed ASSERT leaves only this helper, and the calling test runs on.
void selectItem(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchFixedString);
    ASSERT_EQ(items.size(), 1) << "no single item " << text.toStdString();
    list->clearSelection();
    items.first()->setSelected(true);
}

TEST_F(WizardFromScratchTest, AMigrationBuiltInTheWizardIsSavedReloadedAndRunIntoSqlite)
{
    QString reason;
    // Without settings for a MySQL server the test is skipped, with the reason given, and does not
    // count as failed.
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();

    // Two source tables on the MySQL test server; only the first is migrated.
    const QString table = QStringLiteral("wiz_src_%1").arg(QCoreApplication::applicationPid());
    // The process id in both names keeps test runs that share one server from touching each
    // other's tables.
    const QString other = table + QStringLiteral("_other");
    // This connection is separate from the wizard's own. It stays open for the whole test so that
    // the tables can be dropped at the end.
    std::unique_ptr<IDBConectConfig> sourceConfig = ConvertManager().CreateConnectConfig(QStringLiteral("MySQL"));
    ASSERT_NE(sourceConfig, nullptr);
    sourceConfig->Settings().assign(*server);
    std::unique_ptr<IDBConnection> source = sourceConfig->CreateConnection();
    QString message;
    ASSERT_TRUE(source->Connect(message, false)) << message.toStdString();
    // Process ids are reused, so tables of the same name may be left from a run that broke off.
    for (const QString& name : {table, other})
        source->ExecSQL(QStringLiteral("drop table if exists %1").arg(name));
    source->ExecSQL(QStringLiteral("create table %1 (id int primary key, name varchar(40), note varchar(40))").arg(table));
    source->ExecSQL(QStringLiteral("create table %1 (id int primary key)").arg(other));
    // arg() replaces every %2 at once, so i = 7 inserts (7, 'name 7', 'note 7'). The row with id 7
    // is looked up in the destination later.
    for (int i = 1; i <= 12; ++i)
        source->ExecSQL(QStringLiteral("insert into %1 values (%2, 'name %2', 'note %2')").arg(table).arg(i));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sqliteFile = folder.filePath(QStringLiteral("dest.sqlite"));
    const QString configFile = folder.filePath(QStringLiteral("built.VTcfg"));

    form = std::make_unique<TMainForm>();
    form->show();
    ProcessEvents();
    ASSERT_TRUE(next()); // welcome: a new configuration
    ModalAnswerer answers(Answer::No);

    // The source: the MySQL test server and its database.
    auto* mysql = qobject_cast<TUniDACCfgMysql_Frame*>(currentFrame());
    ASSERT_NE(mysql, nullptr);
    mysql->UserNameEdit()->setText(server->value(SettingsKey::Username));
    mysql->PasswordEdit()->setText(server->value(SettingsKey::Password));
    mysql->RemoteButton()->click();
    mysql->ServerEdit()->setText(server->value(SettingsKey::Server));
    mysql->PortEdit()->setText(server->value(SettingsKey::Port));
    // When the wizard refuses to move on, the messages it showed are printed with the failure. The
    // same pattern is used for the later steps.
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    auto* databases = qobject_cast<TUniDACCfgMysql_Frame_2*>(currentFrame());
    ASSERT_NE(databases, nullptr);
    selectItem(databases->DatabaseList(), server->value(SettingsKey::Database));
    databases->DatabaseEdit()->setText(server->value(SettingsKey::Database));
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();

    // The destination: a SQLite file.
    auto* kinds = qobject_cast<TDestKind_Frame*>(currentFrame());
    ASSERT_NE(kinds, nullptr);
    kinds->ChooseKind(QStringLiteral("SQLite"));
    ASSERT_TRUE(next());
    auto* sqlite = qobject_cast<TUniDACCfgSQLite_Frame*>(currentFrame());
    ASSERT_NE(sqlite, nullptr);
    // The file does not exist yet, and the step has to accept that.
    sqlite->DatabaseEdit()->setText(sqliteFile);
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();

    // The table selection: the source list arrives from the worker.
    QWidget* selection = currentFrame();
    ASSERT_EQ(selection->objectName(), QStringLiteral("SelectSourceTables_Frame"));
    auto* sourceList = Find<QListWidget>(selection, "ListBox_Source");
    auto* matchList = Find<QListWidget>(selection, "ListBox_match");
    // The wait comes before the refused Next, so the refusal is about the empty selection and not
    // about a list that is still loading.
    ASSERT_TRUE(waitFor([&] { return !sourceList->findItems(table, Qt::MatchFixedString).isEmpty(); }));
    EXPECT_FALSE(next()) << "an empty selection is refused";
    EXPECT_EQ(answers.Texts().value(0), QStringLiteral("No table selected for migration"));
    // The expected refusal is removed, so a later failure prints only messages that belong to it.
    answers.Clear();
    selectItem(sourceList, table);
    Find<QAbstractButton>(selection, "SpeedButton_select")->click();
    ASSERT_EQ(matchList->count(), 1);
    EXPECT_EQ(matchList->item(0)->text(), table);
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();

    // Destination names: the proposal is the source name; the user names it "people"
    // and asks to choose the fields.
    QWidget* matching = currentFrame();
    QList<QComboBox*> destNames = rowCombos(matching);
    ASSERT_EQ(destNames.size(), 1);
    EXPECT_EQ(destNames.first()->currentText(), table);
    // No table of this name exists in the new SQLite file, so the run has to create it.
    destNames.first()->setEditText(QStringLiteral("people"));
    auto* selectFields = Find<QCheckBox>(matching, "CheckBox_SelectFields");
    // Ticking the box makes the following Next open the field-matching window. That is why the
    // handler below is installed before next() is called.
    selectFields->setChecked(true);

    // The field-matching window: id and name are copied, note is not; name becomes
    // full_name. The destination table does not exist, so each field proposes itself.
    QStringList proposed;
    // The handler runs inside next(), while the window is open. It fills proposed by reference,
    // and the list is checked once next() has returned.
    answers.OnDialog([&](QDialog& window) {
        auto* sourceFields = window.findChild<QListWidget*>(QStringLiteral("ListBox_SourceFields"));
        // A window without this list is not the expected one. It is rejected so that the test
        // fails at the checks below instead of hanging in a modal window.
        if (!sourceFields) {
            QMetaObject::invokeMethod(&window, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        sourceFields->clearSelection();
        // Every item is set explicitly, so note ends up unselected whatever the window had
        // preselected.
        for (int i = 0; i < sourceFields->count(); ++i) {
            const QString name = sourceFields->item(i)->text();
            sourceFields->item(i)->setSelected(name == QStringLiteral("id") || name == QStringLiteral("name"));
        }
        window.findChild<QAbstractButton*>(QStringLiteral("SpeedButton_select"))->click();
        // The rows are read only after the select button was clicked, because the chosen fields
        // get their combo boxes from that click.
        const QList<QComboBox*> fieldNames = rowCombos(&window);
        // The proposals are noted before any edit, so they show what the window offered: id and
        // name, not full_name.
        for (QComboBox* combo : fieldNames)
            proposed.append(combo->currentText());
        // Row 1 is name, as the rows are sorted from top to bottom. With another number of rows
        // the edit is skipped, and the check of proposed reports the difference.
        if (fieldNames.size() == 2)
            fieldNames.at(1)->setEditText(QStringLiteral("full_name"));
        // The click is queued so that it runs after this handler has returned, when the window is
        // free to close.
        QMetaObject::invokeMethod(window.findChild<QAbstractButton*>(QStringLiteral("Button_Apply")),
                                  &QAbstractButton::click, Qt::QueuedConnection);
    });
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(proposed, QStringList({QStringLiteral("id"), QStringLiteral("name")}));

    auto* convert = dynamic_cast<TCopyConvert*>(form->Convert());
    ASSERT_NE(convert, nullptr);
    TCopyMapping& mapping = convert->CopyMapping();
    // With process id 123, for example, the section reads "wiz_src_123=people". The unselected
    // second table must not appear in it.
    EXPECT_EQ(mapping.TablesSection().text().trimmed(), table + QStringLiteral("=people"));
    ASSERT_NE(mapping.FieldMatchSection(table), nullptr);
    // Line ends are brought to a single form first, so the comparison does not depend on how the
    // section joins its lines. note is absent because it was not chosen.
    EXPECT_EQ(mapping.FieldMatchSection(table)->text().trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QStringLiteral("id=id\nname=full_name"));

    // The options: execute the migration and save the configuration under a new name.
    auto* options = qobject_cast<TCopyConvertOption_Frame*>(currentFrame());
    ASSERT_NE(options, nullptr);
    options->SetRunType(int(TRunType::ExecuteMigration));
    answers.Clear();
    answers.Push(Answer::Yes); // save the configuration
    // The path is handed over before Next, since the file question comes up while next() is
    // running.
    answers.SelectFile(configFile);
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(configFile));

    auto* progress = qobject_cast<TTestExport_Frame*>(currentFrame());
    ASSERT_NE(progress, nullptr);
    // The finished caption is already expected here, so the whole migration has to run within
    // next(). If it failed, the log lines of the page are printed.
    EXPECT_TRUE(progress->CaptionLabel()->text().startsWith(QStringLiteral("Data successfully migrated")))
        << progress->MessageLines().join(u'\n').toStdString();

    // The SQLite file: table people with the chosen columns and every row.
    auto checkDestination = [&](const QString& expectedRows) {
        // The file is read through a connection of its own, opened and closed on each call, so the
        // result does not come from any state the wizard holds. An ASSERT in here leaves only the
        // lambda.
        std::unique_ptr<IDBConectConfig> destConfig = ConvertManager().CreateConnectConfig(QStringLiteral("SQLite"));
        destConfig->Settings().setValue(SettingsKey::ProviderName, QStringLiteral("SQLite"));
        destConfig->Settings().setValue(SettingsKey::Database, sqliteFile);
        std::unique_ptr<IDBConnection> dest = destConfig->CreateConnection();
        QString error;
        ASSERT_TRUE(dest->Connect(error, true)) << error.toStdString();
        EXPECT_EQ(dest->QueryValue(QStringLiteral("select count(*) from people")), expectedRows);
        // SQLite compares table names without regard to case, so 'PEOPLE' finds people. Getting
        // exactly these two columns also proves that note was not created.
        EXPECT_EQ(dest->QueryValue(QStringLiteral("select group_concat(name, ',') from pragma_table_info('PEOPLE')"))
                      .toLower(),
                  QStringLiteral("id,full_name"));
        EXPECT_EQ(dest->QueryValue(QStringLiteral("select full_name from people where id = 7")),
                  QStringLiteral("name 7"));
        dest->Disconnect();
    };
    checkDestination(QStringLiteral("12"));
    form->FinishButton()->click();
    ProcessEvents();
    // The first window is destroyed before the second is built. Assigning a new one straight to
    // form would create it while the old one still existed.
    form.reset();

    // Opened again: the welcome step with the saved file; the selection and the names
    // come back; the run, with the destination table dropped first, gives the same rows.
    form = std::make_unique<TMainForm>();
    form->show();
    ProcessEvents();
    auto* welcome = qobject_cast<TWelcome_Frame*>(currentFrame());
    ASSERT_NE(welcome, nullptr);
    // Operation 0 together with a file opens the saved configuration for changes, so the wizard
    // can be walked page by page instead of starting the run.
    welcome->SetOperationIndex(0);
    welcome->SetConfigFile(configFile);
    answers.Clear();
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    // The connection pages are passed without typing anything, so their values must come from the
    // file. A page that refuses ends the test through ASSERT, which also keeps the loop from
    // running forever.
    while (context().CurrentStep()->Group() != StepGroup::Mapping) {
        ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    }
    // The old pointers belong to the first window, which is gone, so each widget has to be looked
    // up again.
    selection = currentFrame();
    matchList = Find<QListWidget>(selection, "ListBox_match");
    sourceList = Find<QListWidget>(selection, "ListBox_Source");
    // The wait is for the unselected table, since the selected one is expected to be missing.
    // Until the list has loaded, the emptiness check further down would pass without proving
    // anything.
    ASSERT_TRUE(waitFor([&] { return !sourceList->findItems(other, Qt::MatchFixedString).isEmpty(); }));
    ASSERT_EQ(matchList->count(), 1);
    EXPECT_EQ(matchList->item(0)->text(), table);
    EXPECT_TRUE(sourceList->findItems(table, Qt::MatchFixedString).isEmpty()) << "selected tables leave the source list";
    ASSERT_TRUE(next());
    destNames = rowCombos(currentFrame());
    ASSERT_EQ(destNames.size(), 1);
    EXPECT_EQ(destNames.first()->currentText(), QStringLiteral("people"));
    // setChecked() with the state already held emits no signal. Going off and then on guarantees a
    // real change, whichever state the file restored.
    Find<QCheckBox>(currentFrame(), "CheckBox_SelectFields")->setChecked(false);
    // Without the field choice the default matches (every field under its own name)
    // replace the saved ones: choose the fields again to keep full_name.
    Find<QCheckBox>(currentFrame(), "CheckBox_SelectFields")->setChecked(true);
    QStringList reloaded;
    // The selected fields are collected first and the combo texts after them, which gives id,
    // name, id, full_name. Nothing is edited this time, so full_name can only come from the saved
    // configuration.
    answers.OnDialog([&](QDialog& window) {
        auto* selected = window.findChild<QListWidget*>(QStringLiteral("ListBox_SelectedFields"));
        for (int i = 0; selected && i < selected->count(); ++i)
            reloaded.append(selected->item(i)->text());
        for (QComboBox* combo : rowCombos(&window))
            reloaded.append(combo->currentText());
        QMetaObject::invokeMethod(window.findChild<QAbstractButton*>(QStringLiteral("Button_Apply")),
                                  &QAbstractButton::click, Qt::QueuedConnection);
    });
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(reloaded, QStringList({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("id"),
                                     QStringLiteral("full_name")}));
    options = qobject_cast<TCopyConvertOption_Frame*>(currentFrame());
    ASSERT_NE(options, nullptr);
    // The table people still holds the 12 rows of the first run. Dropping it lets the same check
    // for 12 rows hold again.
    options->DropDestTableBox()->setChecked(true);
    options->SetRunType(int(TRunType::ExecuteMigration));
    answers.Clear();
    answers.Push(Answer::No); // keep the file as saved
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    progress = qobject_cast<TTestExport_Frame*>(currentFrame());
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->CaptionLabel()->text().startsWith(QStringLiteral("Data successfully migrated")))
        << progress->MessageLines().join(u'\n').toStdString();
    checkDestination(QStringLiteral("12"));

    for (const QString& name : {table, other})
        source->ExecSQL(QStringLiteral("drop table if exists %1").arg(name));
    source->Disconnect();
}

TEST_F(WizardFromScratchTest, GoingBackAndForthKeepsTheSelectionAndTheChosenDestinations)
{
    QString reason;
    const std::optional<LineList> server = MysqlTestSettings(reason);
    if (!server)
        GTEST_SKIP() << reason.toStdString();

    const QString first = QStringLiteral("wiz_a_%1").arg(QCoreApplication::applicationPid());
    const QString second = QStringLiteral("wiz_b_%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<IDBConectConfig> sourceConfig = ConvertManager().CreateConnectConfig(QStringLiteral("MySQL"));
    sourceConfig->Settings().assign(*server);
    std::unique_ptr<IDBConnection> source = sourceConfig->CreateConnection();
    QString message;
    ASSERT_TRUE(source->Connect(message, false)) << message.toStdString();
    // The tables stay empty, because this test stops before any migration is run.
    for (const QString& name : {first, second}) {
        source->ExecSQL(QStringLiteral("drop table if exists %1").arg(name));
        source->ExecSQL(QStringLiteral("create table %1 (id int primary key)").arg(name));
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // A new migration whose connection settings are already those of the test server
    // and a SQLite file: the wizard walks up to the table selection.
    form = std::make_unique<TMainForm>();
    form->show();
    ProcessEvents();
    ASSERT_TRUE(next());
    ModalAnswerer answers(Answer::No);
    // The conversion object exists only after the welcome step was left, so the settings can't be
    // assigned earlier.
    form->Convert()->SourceConfig()->Settings().assign(*server);
    context().ShowStep(context().StepIndex()); // filled again from the settings
    ProcessEvents();
    // Every page before the destination choice is left as filled. A refusal ends the test, so the
    // loop can't spin on one page.
    while (!qobject_cast<TDestKind_Frame*>(currentFrame()))
        ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    qobject_cast<TDestKind_Frame*>(currentFrame())->ChooseKind(QStringLiteral("SQLite"));
    ASSERT_TRUE(next());
    qobject_cast<TUniDACCfgSQLite_Frame*>(currentFrame())->DatabaseEdit()->setText(
        folder.filePath(QStringLiteral("dest.sqlite")));
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();

    QWidget* selection = currentFrame();
    auto* sourceList = Find<QListWidget>(selection, "ListBox_Source");
    ASSERT_TRUE(waitFor([&] { return !sourceList->findItems(second, Qt::MatchFixedString).isEmpty(); }));
    selectItem(sourceList, first);
    Find<QAbstractButton>(selection, "SpeedButton_select")->click();
    ASSERT_TRUE(next());
    QList<QComboBox*> destNames = rowCombos(currentFrame());
    ASSERT_EQ(destNames.size(), 1);
    // The name differs from the source name, so a kept choice can be told apart from a fresh
    // proposal later on.
    destNames.first()->setEditText(QStringLiteral("T1"));
    ASSERT_TRUE(next()) << answers.Texts().join(u'|').toStdString();
    // The field choice was not ticked, so Next goes straight to the options without a
    // field-matching window.
    ASSERT_NE(qobject_cast<TCopyConvertOption_Frame*>(currentFrame()), nullptr);

    // Back twice: the selection shows the first table, the second is still offered.
    form->BackButton()->click();
    // Events are processed between the two clicks, so the second Back starts from the page the
    // first one led to.
    ProcessEvents();
    form->BackButton()->click();
    ProcessEvents();
    selection = currentFrame();
    ASSERT_EQ(selection->objectName(), QStringLiteral("SelectSourceTables_Frame"));
    sourceList = Find<QListWidget>(selection, "ListBox_Source");
    auto* matchList = Find<QListWidget>(selection, "ListBox_match");
    // The source list may be loaded again on return, so the test waits for the second table before
    // it trusts that the first is absent.
    ASSERT_TRUE(waitFor([&] { return !sourceList->findItems(second, Qt::MatchFixedString).isEmpty(); }));
    ASSERT_EQ(matchList->count(), 1);
    EXPECT_EQ(matchList->item(0)->text(), first);
    EXPECT_TRUE(sourceList->findItems(first, Qt::MatchFixedString).isEmpty());

    // A second table: the first keeps T1, the second gets its own name proposed.
    selectItem(sourceList, second);
    Find<QAbstractButton>(selection, "SpeedButton_select")->click();
    ASSERT_TRUE(next());
    destNames = rowCombos(currentFrame());
    // The existing row keeps its place and its typed name, and the added table comes after it. A
    // panel rebuilt from scratch would show the source name in row 0 instead of T1.
    ASSERT_EQ(destNames.size(), 2);
    EXPECT_EQ(destNames.at(0)->currentText(), QStringLiteral("T1"));
    EXPECT_EQ(destNames.at(1)->currentText(), second);
    // The answerer has been in place since the MySQL page, so this covers the whole walk, both
    // ways: no message or window may have come up.
    EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();

    for (const QString& name : {first, second})
        source->ExecSQL(QStringLiteral("drop table if exists %1").arg(name));
    source->Disconnect();
}

} // namespace
