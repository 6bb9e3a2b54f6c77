// The destination-matching step (row placement, destination proposals, the name checks
// per destination kind, writing the names back, default field matches with the
// too-long path, dropping stale field-match sections, the global field-choice default)
// and the field-matching window (field lists and rows, ">", "<", "+", the check of all
// tables on Apply, Cancel). Widgets are real and offscreen; destinations are real SQLite
// files, the source is the MariaDB test server where the step reads source columns and
// a SQLite file where the window alone is tested.
#include "GuiTestSupport.h"

#include "ui/MainForm_Unit.h"
#include "ui/MatchDestTables_Frame.h"
#include "ui/MatchField_Form.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "framework/GlobalOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Keys of the two global options that the wizard tests switch. MatchStepTest::TearDown writes both
// back as empty strings, so a value set in one test does not carry over into the next.
const QString kSameTableName = QStringLiteral("SameTableName");
const QString kSelectFields = QStringLiteral("SelectFields");

// One text per row, in row order. A line without "=" has no row, so a position in this list can
// differ from the position of the line in the tables section.
QStringList comboTexts(const TmatchDestTables_Frame& frame)
{
    QStringList texts;
    for (const auto& row : frame.Rows())
        texts.append(row->ComboText());
    return texts;
}

// Returns the items in display order whether they are selected or not, so comparing the result
// also pins the order of the list.
QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Replaces the whole selection. The comparison is exact, including letter case, and a text the
// list does not hold is passed over silently; a misspelt name therefore shows up only in the row
// or list checks that follow. The items end up selected in list order, not in the order of the
// argument.
void selectItems(QListWidget* list, const QStringList& texts)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (texts.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

// A SQLite file with its configuration and an open connection.
struct SqliteDatabase {
    // Members are destroyed in reverse order, so the connection goes before the configuration that
    // created it.
    std::unique_ptr<IDBConectConfig> config;
    std::unique_ptr<IDBConnection> connection;

    // Returns true only with a live, connected connection. When the configuration or the
    // connection cannot be created the result is false and the message is left as the caller
    // passed it, because only Connect is handed it.
    bool Open(const QString& file, QString& message)
    {
        config = ConvertManager().CreateConnectConfig(QStringLiteral("SQLite"));
        if (!config)
            return false;
        // The file path has to be in the settings before CreateConnection is called on this
        // configuration.
        config->Settings().setValue(SettingsKey::Database, file);
        connection = config->CreateConnection();
        return connection && connection->Connect(message, true);
    }
};

// ---------------------------------------------------------------- rows, no window

TEST(MatchRowsTest, RowsFollowTheLinesFortyPixelsApartFromTheTemplates)
{
    TmatchDestTables_Frame frame;
    // Four lines, of which the second has no "=" and must produce no row. The others cover an
    // empty destination, a query with an empty destination, and a destination that is already
    // chosen.
    const LineList tables({QStringLiteral("a="), QStringLiteral("no delimiter"),
                           QStringLiteral("SQL@q1="), QStringLiteral("b=B1")});
    frame.FillRows(false, tables, {});
    const TMatchRowTemplates& t = frame.Templates();
    ASSERT_EQ(frame.Rows().size(), 3u);
    const int indexes[] = {0, 2, 3};
    const char* sources[] = {"a", "SQL@q1", "b"};
    for (size_t r = 0; r < 3; ++r) {
        const TCopyTableInfo& row = *frame.Rows()[r];
        const int index = indexes[r];
        EXPECT_EQ(row.Index(), index) << "a line without \"=\" leaves a gap";
        EXPECT_EQ(&row.OwnerFrame(), &frame);
        EXPECT_EQ(row.SourceNameEdit()->text(), QString::fromLatin1(sources[r]));
        EXPECT_TRUE(row.SourceNameEdit()->isReadOnly());
        EXPECT_EQ(row.ArrowLabel()->text(), QStringLiteral("->"));
        EXPECT_TRUE(row.DestNameCombo()->isEditable());
        // Each control of a row is compared with the template control it was modelled on: same
        // parent, same size, same x, and only y shifted.
        const struct {
            const QWidget* made;
            const QWidget* model;
        } pairs[] = {{row.SourceNameEdit(), t.Edit},
                     {row.ArrowLabel(), t.Label},
                     {row.DestNameCombo(), t.Combo}};
        for (const auto& pair : pairs) {
            EXPECT_EQ(pair.made->parentWidget(), t.Content);
            // The shift uses the line index, not the row position. The row for "b=B1" is the third
            // one but has index 3, so it sits 3 * 40 = 120 pixels below the templates, and the
            // skipped line leaves an empty strip of 40 pixels.
            EXPECT_EQ(pair.made->geometry(), QRect(pair.model->x(), index * 40 + pair.model->y(),
                                                   pair.model->width(), pair.model->height()));
            // The "tag" property holds the line index as well, on all three controls of the row.
            EXPECT_EQ(pair.made->property("tag").toInt(), index);
        }
    }
    EXPECT_GE(t.Content->height(), frame.Rows().back()->DestNameCombo()->geometry().bottom())
        << "the scroll box reaches the last row";
    // Without destination tables every empty destination is proposed; a query loses
    // its "SQL@"; a chosen destination stays.
    EXPECT_EQ(comboTexts(frame), QStringList({"a", "q1", "B1"}));
    // The frame is never shown in this test, so isVisible would be false for everything in it.
    // isVisibleTo asks whether the template would appear if the frame were shown, which is what
    // matters here.
    EXPECT_FALSE(t.Edit->isVisibleTo(&frame));

    // Refilling replaces the rows and frees the old controls.
    QPointer<QLineEdit> oldEdit = frame.Rows().front()->SourceNameEdit();
    // The QPointer turns null once the edit is destroyed. The check stands directly after the
    // call, with no event processing in between in the test, so old controls have to be gone when
    // FillRows returns. The first argument is what ticks the field-choice box checked below.
    frame.FillRows(true, LineList({QStringLiteral("c=")}), {});
    EXPECT_TRUE(oldEdit.isNull());
    EXPECT_EQ(frame.Rows().size(), 1u);
    EXPECT_TRUE(frame.SelectFieldsBox()->isChecked());
    frame.RemoveRows();
    EXPECT_TRUE(frame.Rows().empty());
}

TEST(MatchRowsTest, ReadRowsWritesEachRowIntoItsOwnLine)
{
    TmatchDestTables_Frame frame;
    // Two sources differing only in letter case keep their own destinations.
    LineList tables({QStringLiteral("T=X"), QStringLiteral("orphan"), QStringLiteral("t=")});
    // The rows get the line indexes 0 and 2. Writing back by name without regard to case would
    // send both destinations to "T"; the index keeps them apart.
    frame.FillRows(false, tables, {});
    ASSERT_EQ(frame.Rows().size(), 2u);
    frame.Rows()[0]->SetComboText(QStringLiteral("upper_t"));
    frame.Rows()[1]->SetComboText(QStringLiteral("lower_t"));
    frame.SelectFieldsBox()->setChecked(true);
    // The destinations go into the list passed in, and with the box ticked the call returns true.
    // The "orphan" line has no row and must come out unchanged.
    EXPECT_TRUE(frame.ReadRows(tables));
    EXPECT_EQ(tables.lines(), QStringList({"T=upper_t", "orphan", "t=lower_t"}));
}

TEST(MatchRowsTest, TheNameLimitDependsOnTheDestinationKind)
{
    // The limit is the longest name still accepted, and 0 stands for no limit: the 500-character
    // SQLite name below passes because of it.
    EXPECT_EQ(DestNameLimit(int(TDBKind::Oracle)), 30);
    EXPECT_EQ(DestNameLimit(int(TDBKind::PostgreSQL)), 63);
    EXPECT_EQ(DestNameLimit(int(TDBKind::SQLite)), 0);
    EXPECT_EQ(DestNameLimit(int(TDBKind::MySQL)), 0);
    // Both sides of the boundary are tested: for Oracle 30 characters fit and 31 do not, for
    // PostgreSQL 63 bytes fit and 64 do not.
    EXPECT_FALSE(DestNameTooLong(int(TDBKind::Oracle), QString(30, u'x')));
    EXPECT_TRUE(DestNameTooLong(int(TDBKind::Oracle), QString(31, u'x')));
    EXPECT_FALSE(DestNameTooLong(int(TDBKind::PostgreSQL), QString(63, u'x')));
    EXPECT_TRUE(DestNameTooLong(int(TDBKind::PostgreSQL), QString(64, u'x')));
    // PostgreSQL counts bytes: 32 two-byte letters are 64 bytes.
    EXPECT_TRUE(DestNameTooLong(int(TDBKind::PostgreSQL), QString(32, QChar(0x00E9))));
    // Oracle names are counted in characters here: 30 letters of two UTF-8 bytes each make 60
    // bytes and are still accepted, while the PostgreSQL check above rejects 32 of the same
    // letters.
    EXPECT_FALSE(DestNameTooLong(int(TDBKind::Oracle), QString(30, QChar(0x00E9))));
    EXPECT_FALSE(DestNameTooLong(int(TDBKind::SQLite), QString(500, u'x')));
}

TEST(MatchRowsTest, StaleFieldMatchSectionsAreDroppedIgnoringCase)
{
    TQxStringsComponet store;
    // Only "Orders" and "SQL@q1" count as current tables. The field-match sections below spell
    // them "orders" and "SQL@Q1", and both must survive.
    store.AddSection(QStringLiteral("Config/Tables"), QStringLiteral("Orders=o\r\nSQL@q1=q1\r\n"));
    store.AddSection(QStringLiteral("Config/FieldMatch/orders"), QStringLiteral("id=id\r\n"));
    store.AddSection(QStringLiteral("Config/FieldMatch/gone"), QStringLiteral("id=id\r\n"));
    // The prefix is written in lower case here, so the section can be dropped only if the prefix,
    // too, is compared without regard to case.
    store.AddSection(QStringLiteral("config/fieldmatch/GONE2"), QString());
    store.AddSection(QStringLiteral("Config/FieldMatch/SQL@Q1"), QString());
    // "SQL@old" is in no table line, but the section lies outside the field-match prefix. Dropping
    // must leave it alone, because it holds a query text.
    store.AddSection(QStringLiteral("Config/SQL/SQL@old"), QStringLiteral("select 1\r\n"));
    // The table list is taken from the very store that is being trimmed. Its section must be
    // there, since the result of FindSection is dereferenced without a check.
    DropStaleFieldMatchSections(store, *store.FindSection(QStringLiteral("Config/Tables")));
    QStringList names;
    // The names are collected in store order, so the comparison also proves that the remaining
    // sections keep their sequence.
    for (qsizetype i = 0; i < store.SectionCount(); ++i)
        names.append(store.SectionName(i));
    EXPECT_EQ(names, QStringList({"Config/Tables", "Config/FieldMatch/orders",
                                  "Config/FieldMatch/SQL@Q1", "Config/SQL/SQL@old"}));
}

// ---------------------------------------------------------------- the step in the wizard

class MatchStepTest : public GuiTest {
protected:
    // Brings up a real main form and presses Next once, after which the form offers the convert
    // object the tests work on. The base class is set up before the form is created, and TearDown
    // undoes this in the opposite order.
    void SetUp() override
    {
        GuiTest::SetUp();
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
        form->NextButton()->click();
        ProcessEvents();
        // A borrowed pointer: the form hands it out, and it must not be used once the form has
        // been reset.
        convert = dynamic_cast<TCopyConvert*>(form->Convert());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // convert without checking it again.
        ASSERT_NE(convert, nullptr);
    }
    void TearDown() override
    {
        GlobalOptions().setValue(kSameTableName, QString());
        GlobalOptions().setValue(kSelectFields, QString());
        // The admin connection was created by the source configuration reached through convert. It
        // is used for the last time and closed here, while the form still exists.
        dropSourceTables();
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }
    // This is the live mapping the wizard itself reads. Tests write table lines and sections
    // straight into it instead of clicking through the steps that would normally fill it.
    TCopyMapping& mapping() const { return convert->CopyMapping(); }

    // Looks the step up by the type of its frame, so the tests do not depend on a fixed position
    // in the wizard. Returns -1 if no step holds such a frame.
    int matchStepIndex() const
    {
        TUIFarmeList& steps = context().Steps();
        for (qsizetype i = 0; i < steps.Count(); ++i)
            if (StepFrameOf<TmatchDestTables_Frame>(steps.Item(i)))
                return int(i);
        return -1;
    }

    // Jumps directly to the matching step. The rows are built from the mapping on entry, so table
    // lines, options and destination tables have to be prepared before this call. The result can
    // be null and is checked by each caller.
    TmatchDestTables_Frame* showMatch()
    {
        const int index = matchStepIndex();
        if (index < 0) {
            // The function returns a value, and the ASSERT macros can only be used in functions
            // returning void. The failure is therefore recorded by hand and null is returned.
            ADD_FAILURE() << "no destination-matching step";
            return nullptr;
        }
        context().ShowStep(index);
        ProcessEvents();
        // The frame is taken from the step that is current after the jump, so the result is null
        // if the wizard did not end up on the matching step.
        return StepFrameOf<TmatchDestTables_Frame>(context().CurrentStep());
    }

    // Gives access to the module behind the step so that a test can run its check without pressing
    // Next. The step has to exist, because its index goes straight into the step list; the test
    // using this has called showMatch before.
    TMatchDescTable_Module* module() const
    {
        auto* step = dynamic_cast<TFrameModuleUIFrame*>(context().Steps().Item(matchStepIndex()));
        return step ? dynamic_cast<TMatchDescTable_Module*>(&step->Module()) : nullptr;
    }

    // A SQLite destination file with the given tables, connected as the mapping's
    // destination.
    void useSqliteDestination(const QStringList& createStatements)
    {
        // The kind is changed first so that DestConfig below returns the configuration for SQLite,
        // and the path is set on that one. The connection is opened only after the path is in
        // place.
        ASSERT_TRUE(form->ChangeDestinationKind(QStringLiteral("SQLite")));
        convert->DestConfig()->Settings().setValue(SettingsKey::Database,
                                                   folder.filePath(QStringLiteral("dest.sqlite")));
        QString message;
        int code = 0;
        ASSERT_TRUE(mapping().OpenDestConnection(true, message, code)) << message.toStdString();
        // The tables are created through the mapping's own destination connection, so the step
        // looks at exactly the database that was filled here.
        for (const QString& sql : createStatements)
            mapping().DestConnection()->ExecSQL(sql);
    }

    // The MySQL test server as the source, with a connection of the test's own for
    // creating tables; false (with the reason) without a server.
    bool useMysqlSource(QString& reason)
    {
        // The reason comes either from the lookup of the server settings or from the failed
        // connection attempt. Callers pass it on to GTEST_SKIP, so a machine without a server
        // skips these tests instead of failing them.
        const std::optional<LineList> server = MysqlTestSettings(reason);
        if (!server)
            return false;
        // The settings go into the wizard's own source configuration, and the admin connection is
        // made from that same configuration. Tables created by the test are therefore on the
        // server and in the database that the step will read.
        convert->SourceConfig()->Settings().assign(*server);
        sourceAdmin = convert->SourceConfig()->CreateConnection();
        QString message;
        // After a failed attempt sourceAdmin stays set but createdTables is empty, so the cleanup
        // runs no SQL and only closes and releases the object.
        if (!sourceAdmin->Connect(message, false)) {
            reason = message;
            return false;
        }
        return true;
    }

    // Creates a source table and returns its real name, which tests must use from then on. The
    // process id is appended so that test runs sharing the server do not collide: stem
    // "gui_match_wide" in process 4711 gives "gui_match_wide_4711".
    QString sourceTable(const QString& stem, const QString& columns)
    {
        const QString name =
            QStringLiteral("%1_%2").arg(stem).arg(QCoreApplication::applicationPid());
        // A run that was killed may have left a table behind, and process ids are reused, so the
        // name is cleared before it is created.
        sourceAdmin->ExecSQL(QStringLiteral("drop table if exists %1").arg(name));
        sourceAdmin->ExecSQL(QStringLiteral("create table %1 (%2)").arg(name, columns));
        // Remembered for dropSourceTables, which removes the listed tables at the end of the test.
        createdTables.append(name);
        return name;
    }

    void dropSourceTables()
    {
        // Tests that never asked for the MySQL source have no admin connection and nothing to
        // clean up.
        if (!sourceAdmin)
            return;
        for (const QString& table : createdTables)
            sourceAdmin->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
        sourceAdmin->Disconnect();
        sourceAdmin.reset();
    }

    // Declared first and so destroyed last: the directory is deleted only when the form, and with
    // it the use of the SQLite file inside, is gone.
    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
    TCopyConvert* convert = nullptr;
    std::unique_ptr<IDBConnection> sourceAdmin;
    QStringList createdTables;
};

TEST_F(MatchStepTest, TheStepStandsBeforeTheOptionsWithItsTexts)
{
    const QStringList outline = StepOutline(context().Steps());
    const qsizetype match = outline.indexOf(QStringLiteral("3:Select destination tables"));
    // indexOf gives -1 for a missing entry, and the next check would then compare the first step
    // of the outline. Stopping here keeps the message about the real cause.
    ASSERT_GE(match, 0) << outline.join(u'|').toStdString();
    EXPECT_EQ(outline.at(match + 1), QStringLiteral("3:Migration options"));

    // The destination is left empty on purpose. This test connects no destination, so the step
    // proposes the source name, as the check of the combo texts shows.
    mapping().TablesSection().add(QStringLiteral("customers="));
    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TitleGroup()->title(), QStringLiteral("Select destination tables"));
    EXPECT_EQ(frame->SelectFieldsBox()->text(), QStringLiteral("Select the fields"));
    EXPECT_EQ(frame->Templates().Label->text(), QStringLiteral("->"));
    // Looking a control up by its object name must lead to the same widget as the accessor; this
    // ties the object names to the controls that are really used.
    EXPECT_EQ(Find<QScrollArea>(frame, "ScrollBox_Match"), frame->ScrollBox());
    EXPECT_EQ(Find<QLineEdit>(frame, "Edit_Test"), frame->Templates().Edit);
    EXPECT_EQ(Find<QComboBox>(frame, "ComboBox_test"), frame->Templates().Combo);
    EXPECT_EQ(comboTexts(*frame), QStringList({"customers"}));
    EXPECT_FALSE(frame->SelectFieldsBox()->isChecked());

    // Back removes the rows.
    form->BackButton()->click();
    ProcessEvents();
    // The frame itself outlives leaving the step, so the pointer can still be asked for its rows.
    EXPECT_TRUE(frame->Rows().empty());
}

TEST_F(MatchStepTest, ProposalsFollowSameTableNameAndTheDestinationTables)
{
    // The destination spells its tables "Customers" and "ORDERS" while the source lines use lower
    // case, so a proposal in the first case proves a comparison that ignores case.
    useSqliteDestination({QStringLiteral("create table Customers (id integer)"),
                          QStringLiteral("create table ORDERS (id integer)")});
    LineList& tables = mapping().TablesSection();
    const struct {
        bool sameTableName;
        QStringList expected;
    } cases[] = {
        // Off: only a destination table of that name in any letter case is proposed.
        {false, {"customers", "orders", "", "", "kept"}},
        // On: the source name always, even without such a destination table.
        {true, {"customers", "orders", "missing", "q1", "kept"}},
    };
    for (const auto& c : cases) {
        // The option is read when the proposals are made, so it has to be set before the step is
        // shown.
        SetBoolOption(kSameTableName, c.sameTableName);
        // The section is written anew for each case so that both start from the same empty
        // destinations. "src=kept" has a destination already and must come through unchanged
        // either way.
        tables.setText(
            QStringLiteral("customers=\r\norders=\r\nmissing=\r\nSQL@q1=\r\nsrc=kept\r\n"));
        auto* frame = showMatch();
        ASSERT_NE(frame, nullptr);
        // With the option off, "customers" is proposed because "Customers" exists, yet in the
        // spelling of the source; "missing" and the query stay empty as no such table exists. With
        // the option on they become "missing" and "q1".
        EXPECT_EQ(comboTexts(*frame), c.expected) << "SameTableName " << c.sameTableName;
        const QComboBox* combo = frame->Rows().front()->DestNameCombo();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        // The order in which the database lists its tables is not part of this test, so the items
        // are sorted before the comparison. Their spelling is that of the destination.
        items.sort(Qt::CaseInsensitive);
        EXPECT_EQ(items, QStringList({"Customers", "ORDERS"}))
            << "the items are the destination's tables";
    }
}

TEST_F(MatchStepTest, TheNamesAreCheckedAgainstTheDestinationKind)
{
    // Names exactly at the Oracle and PostgreSQL limits and one character beyond. All letters are
    // plain ASCII, so characters and bytes give the same count.
    const QString name30 = QString(30, u'n');
    const QString name31 = QString(31, u'n');
    const QString name63 = QString(63, u'p');
    const QString name64 = QString(64, u'p');
    const struct {
        const char* kind;
        QStringList names;
        QString message; // empty: accepted
        // The row whose combo box must receive the focus after the refusal. For a duplicate it is
        // the first of the two rows, for "T1" and "t1" row 0. Accepted cases hold -1, which is not
        // read because the loop continues before that point.
        int failingRow;
    } cases[] = {
        {"Oracle",
         {"T1", "t1"},
         QStringLiteral("Duplicate destination table name, table name=\"T1\""),
         0},
        {"Oracle", {"a", ""}, QStringLiteral("Destination Table Name is null"), 1},
        {"Oracle", {"a", "   "}, QStringLiteral("Destination Table Name is null"), 1},
        {"Oracle", {name30, "b"}, QString(), -1},
        {"Oracle",
         {"b", name31},
         QStringLiteral("Table name \"%1\" is too long, must be less than 30 characters")
             .arg(name31),
         1},
        {"PostgreSQL", {name31, name63}, QString(), -1},
        {"PostgreSQL",
         {name64},
         QStringLiteral("Table name \"%1\" is too long, must be less than 63 characters")
             .arg(name64),
         0},
        {"SQLite", {QString(200, u's')}, QString(), -1},
    };
    for (const auto& c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        if (DestinationKindName(convert) != kind) {
            ASSERT_TRUE(form->ChangeDestinationKind(kind)) << c.kind;
        }
        QStringList lines;
        for (int i = 0; i < c.names.size(); ++i)
            lines.append(QStringLiteral("src%1=%2").arg(i).arg(c.names.at(i)));
        // The names {"T1", "t1"} become the lines "src0=T1" and "src1=t1". Each generated line has
        // an "=", so row i belongs to name i and the rows can be addressed directly below.
        mapping().TablesSection().setText(lines.join(QStringLiteral("\r\n")));
        auto* frame = showMatch();
        ASSERT_NE(frame, nullptr);
        // An empty destination is proposed on entry; the case wants it empty.
        for (int i = 0; i < c.names.size(); ++i)
            frame->Rows()[size_t(i)]->SetComboText(c.names.at(i));

        // Has to exist before the check runs: a refusal opens a modal message box, which would
        // otherwise wait for a user.
        ModalAnswerer answers(Answer::Ok);
        // The module's check is called directly instead of pressing Next, so the test covers the
        // names alone and needs no source server for reading columns.
        const bool accepted = module()->CheckData();
        ProcessEvents();
        EXPECT_EQ(accepted, c.message.isEmpty())
            << c.kind << " " << c.names.join(u',').toStdString();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();
            continue;
        }
        EXPECT_EQ(answers.Texts(), QStringList({c.message}));
        const QComboBox* failing = frame->Rows()[size_t(c.failingRow)]->DestNameCombo();
        // The form is asked rather than the application: QWidget::focusWidget reports the child
        // that last took the focus within this window, even if the window is not the active one.
        const QWidget* focus = form->focusWidget();
        // An editable combo box contains a line edit as its child, so the focus may be reported on
        // either of the two.
        EXPECT_TRUE(focus == failing || (focus && focus->parentWidget() == failing))
            << "the failing row's combo box has the focus";
    }
}

TEST_F(MatchStepTest, TickingSelectTheFieldsChangesTheGlobalDefault)
{
    mapping().TablesSection().add(QStringLiteral("customers=c"));
    // The global option and the convert's option get opposite values. A ticked box can then only
    // come from the convert, and a global option still false proves that setting the box did not
    // write it back.
    SetBoolOption(kSelectFields, false);
    convert->Options.SelectFields = true;
    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->SelectFieldsBox()->isChecked()) << "the box shows the convert's option";
    EXPECT_FALSE(GetBoolOption(kSelectFields)) << "showing the option stores nothing";

    // The first click unticks the box, and the option was false already, so this step alone proves
    // little. The second click shows that true is stored, the third that false is stored as well.
    frame->SelectFieldsBox()->click();
    EXPECT_FALSE(frame->SelectFieldsBox()->isChecked());
    EXPECT_FALSE(GetBoolOption(kSelectFields));
    frame->SelectFieldsBox()->click();
    EXPECT_TRUE(GetBoolOption(kSelectFields));
    // A new migration takes it as its default.
    EXPECT_TRUE(TCopyOptions::FromGlobalOptions().SelectFields);
    frame->SelectFieldsBox()->click();
    EXPECT_FALSE(GetBoolOption(kSelectFields));
    EXPECT_FALSE(TCopyOptions::FromGlobalOptions().SelectFields);
}

TEST_F(MatchStepTest, NextWritesTheNamesAndDefaultFieldMatchesAndDropsStaleSections)
{
    QString reason;
    if (!useMysqlSource(reason))
        GTEST_SKIP() << reason.toStdString();
    const QString people =
        sourceTable(QStringLiteral("gui_match_people"), QStringLiteral("id int, name varchar(20)"));
    LineList& tables = mapping().TablesSection();
    // Both destinations start empty. The query is left with its proposal, while the proposal for
    // the table is overwritten by hand further down.
    tables.setText(people + QStringLiteral("=\r\nSQL@q1=\r\n"));
    TQxStringsComponet& store = mapping().Store();
    // The same table's section in other letter case is the table's section: kept and filled.
    store.AddSection(kFieldMatchPrefix.toUpper() + people.toUpper(), QStringLiteral("old=old\r\n"));
    // Holds a match beforehand so that the test can see it go: a query's section must end up empty
    // after Next.
    store.AddSection(kFieldMatchPrefix + QStringLiteral("SQL@q1"), QStringLiteral("a=b\r\n"));
    store.AddSection(kFieldMatchPrefix + QStringLiteral("gone"), QStringLiteral("x=x\r\n"));
    // Lies outside the field-match prefix and must survive although sections are being dropped.
    store.AddSection(QStringLiteral("Config/SQL/SQL@q1"), QStringLiteral("select 1\r\n"));

    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);
    frame->Rows()[0]->SetComboText(QStringLiteral("PEOPLE_COPY"));
    // No box is expected here. The answerer is there so that an unexpected one is recorded and
    // reported by the check below instead of blocking the test.
    ModalAnswerer answers(Answer::Ok);
    form->NextButton()->click();
    ProcessEvents();
    EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(context().CurrentStep()->Title(), QStringLiteral("Migration options"));

    // "PEOPLE_COPY" is the text set in the row; "q1" is the proposal for "SQL@q1" without its
    // "SQL@".
    EXPECT_EQ(tables.lines(),
              QStringList({people + QStringLiteral("=PEOPLE_COPY"), QStringLiteral("SQL@q1=q1")}));
    // The lookup uses the table's own spelling and must find the section stored in capitals. Its
    // old content is replaced by one "name=name" line for each source column, in column order.
    const LineList* fields = mapping().FieldMatchSection(people);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->lines(), QStringList({"id=id", "name=name"}));
    const LineList* query = mapping().FieldMatchSection(QStringLiteral("SQL@q1"));
    ASSERT_NE(query, nullptr) << "a query gets its section, empty";
    EXPECT_TRUE(query->isEmpty());
    EXPECT_EQ(mapping().FieldMatchSection(QStringLiteral("gone")), nullptr);
    EXPECT_NE(mapping().QuerySection(QStringLiteral("SQL@q1")), nullptr)
        << "query texts are not touched";
    // The option stayed off, so these matches were written without the field window being opened.
    EXPECT_FALSE(convert->Options.SelectFields);
}

TEST_F(MatchStepTest, ASourceThatCannotBeOpenedKeepsTheWizardOnTheStep)
{
    // Nothing listens on port 1 of the loopback address: the connection is refused.
    LineList& settings = convert->SourceConfig()->Settings();
    settings.setValue(SettingsKey::Server, QStringLiteral("127.0.0.1"));
    settings.setValue(SettingsKey::Port, QStringLiteral("1"));
    settings.setValue(SettingsKey::Username, QStringLiteral("nobody"));
    settings.setValue(SettingsKey::Password, QStringLiteral("none"));
    settings.setValue(SettingsKey::Database, QStringLiteral("none"));
    // Keeps the connection attempt from asking for a login, so the failure message is the only box
    // that appears.
    settings.setValue(SettingsKey::LoginPrompt, QStringLiteral("False"));
    mapping().TablesSection().setText(QStringLiteral("t=t\r\n"));
    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);
    // Remembered before Next so that the test can tell whether the wizard moved.
    const int index = context().StepIndex();
    ModalAnswerer answers(Answer::Ok);
    form->NextButton()->click();
    ProcessEvents();
    // Fatal on purpose, because the next check reads the first entry.
    ASSERT_EQ(answers.Seen().size(), 1u) << answers.Texts().join(u'|').toStdString();
    // Only the beginning is compared, since the rest of the text comes from the database driver
    // and can vary.
    EXPECT_TRUE(answers.Seen()[0].text.startsWith(QStringLiteral("Connect MySQL database fail!\n")))
        << answers.Seen()[0].text.toStdString();
    EXPECT_EQ(context().StepIndex(), index);
    EXPECT_EQ(mapping().FieldMatchSection(QStringLiteral("t")), nullptr)
        << "no field matches without columns";
    EXPECT_EQ(mapping().TablesSection().lines(), QStringList({"t=t"}));
}

TEST_F(MatchStepTest, AFieldNameTooLongForOracleSendsTheUserToTheFieldWindow)
{
    QString reason;
    if (!useMysqlSource(reason))
        GTEST_SKIP() << reason.toStdString();
    // The three long names have 31 characters each, one more than Oracle accepts. "fits" has
    // exactly 30 and, like "id", must not appear in the message.
    const QString l0 = QStringLiteral("a_first_field_name_of_31_chars_");
    const QString l2 = QStringLiteral("b_other_field_name_of_31_chars_");
    const QString l3 = QStringLiteral("c_third_field_name_of_31_chars_");
    const QString fits = QString(30, u'f');
    ASSERT_EQ(l0.size(), 31);
    // The short column "id" stands between the long ones, so the message must gather names that
    // are not neighbours: the first, third and fourth column.
    const QString wide =
        sourceTable(QStringLiteral("gui_match_wide"),
                    QStringLiteral("%1 int, id int, %2 int, %3 int, %4 int").arg(l0, l2, l3, fits));
    mapping().TablesSection().setText(wide + QStringLiteral("=wide\r\n"));
    ASSERT_EQ(DestinationKindName(convert), QStringLiteral("Oracle"))
        << "not connected: only the kind counts";

    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);
    const int index = context().StepIndex();
    ModalAnswerer answers(Answer::Ok); // the field window is cancelled
    form->NextButton()->click();
    ProcessEvents();
    // Two modal windows in a fixed order: first the message listing the long names, then the field
    // window.
    ASSERT_EQ(answers.Seen().size(), 2u) << answers.Texts().join(u'|').toStdString();
    // A line break after the comma before every third column (the box shows CR LF as one).
    EXPECT_EQ(answers.Seen()[0].text,
              QStringLiteral(
                  "Field name \"%1.%2,%1.%3,\n%1.%4\" is too long, must be less than 30 characters")
                  .arg(wide, l0, l2, l3))
        << answers.Seen()[0].text.toStdString();
    EXPECT_EQ(answers.Seen()[1].kind, QStringLiteral("kelvane::TMatchField_Form"));
    EXPECT_EQ(context().StepIndex(), index) << "a cancelled window keeps the wizard on the step";
    // The option was off before Next. The step itself has ticked the box and set the convert's
    // option on the way to the field window.
    EXPECT_TRUE(frame->SelectFieldsBox()->isChecked());
    EXPECT_TRUE(convert->Options.SelectFields);
    // The default matches were written before the window opened.
    const LineList* fields = mapping().FieldMatchSection(wide);
    ASSERT_NE(fields, nullptr);
    // All five columns are in the section, including those that are too long; the check does not
    // remove them.
    EXPECT_EQ(fields->count(), 5);

    // Into PostgreSQL the same names fit.
    ASSERT_TRUE(form->ChangeDestinationKind(QStringLiteral("PostgreSQL")));
    // The first pass switched the field choice on. Left that way, Next would open the field window
    // again, and this pass is about going through without one.
    convert->Options.SelectFields = false;
    frame = showMatch();
    ASSERT_NE(frame, nullptr);
    // Forgets the two windows of the first pass, so that the empty list checked below speaks for
    // the second pass only.
    answers.Clear();
    form->NextButton()->click();
    ProcessEvents();
    EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(context().CurrentStep()->Title(), QStringLiteral("Migration options"));
}

TEST_F(MatchStepTest, WithTheFieldChoiceTheWindowDecidesAndApplyMovesOn)
{
    QString reason;
    if (!useMysqlSource(reason))
        GTEST_SKIP() << reason.toStdString();
    const QString items =
        sourceTable(QStringLiteral("gui_match_items"), QStringLiteral("id int, label varchar(9)"));
    mapping().TablesSection().setText(items + QStringLiteral("=items\r\n"));
    // Belongs to no current table. It shows that stale sections are dropped on the path through
    // the field window too, not only with default matches.
    mapping().Store().AddSection(kFieldMatchPrefix + QStringLiteral("stale"),
                                 QStringLiteral("x=x\r\n"));
    convert->Options.SelectFields = true;
    auto* frame = showMatch();
    ASSERT_NE(frame, nullptr);

    // The window opens on the table; the test picks "label" and applies.
    QStringList shownSourceFields;
    // Declared after the list that the callback captures by reference, so the answerer is
    // destroyed first and the reference stays valid for as long as the callback can run.
    ModalAnswerer answers(Answer::Ok);
    answers.OnDialog([&shownSourceFields](QDialog& dialog) {
        auto* window = qobject_cast<TMatchField_Form*>(&dialog);
        // Ends only the callback if another kind of dialog appears; this works because the lambda
        // returns void.
        ASSERT_NE(window, nullptr);
        shownSourceFields = listTexts(window->SourceFieldsList());
        selectItems(window->SourceFieldsList(), {QStringLiteral("label")});
        window->SelectButton()->click();
        // The click is queued instead of made directly, so the callback can return first and the
        // dialog is then closed from its event loop.
        QMetaObject::invokeMethod(window->ApplyButton(), &QPushButton::click, Qt::QueuedConnection);
    });
    form->NextButton()->click();
    ProcessEvents();

    ASSERT_EQ(answers.Seen().size(), 1u) << answers.Texts().join(u'|').toStdString();
    EXPECT_EQ(answers.Seen()[0].kind, QStringLiteral("kelvane::TMatchField_Form"));
    // Chosen fields leave the source list. Both columns are still in it, so the window opened with
    // nothing chosen in advance.
    EXPECT_EQ(shownSourceFields, QStringList({"id", "label"}));
    EXPECT_EQ(context().CurrentStep()->Title(), QStringLiteral("Migration options"));
    const LineList* fields = mapping().FieldMatchSection(items);
    ASSERT_NE(fields, nullptr);
    // Only the field picked in the window is stored; "id" was not chosen and gets no line.
    EXPECT_EQ(fields->lines(), QStringList({"label=label"}))
        << "no destination table: the field keeps its name";
    EXPECT_EQ(mapping().FieldMatchSection(QStringLiteral("stale")), nullptr);
}

// ---------------------------------------------------------------- the window alone

class MatchFieldWindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        QString message;
        ASSERT_TRUE(source.Open(folder.filePath(QStringLiteral("source.sqlite")), message))
            << message.toStdString();
        ASSERT_TRUE(dest.Open(folder.filePath(QStringLiteral("dest.sqlite")), message))
            << message.toStdString();
        source.connection->ExecSQL(
            QStringLiteral("create table src_a (id integer, name text, extra text)"));
        source.connection->ExecSQL(QStringLiteral("create table src_b (k integer, v text)"));
        // dst_a shares only the column "id" with src_a. No table dst_new is created, which gives
        // the tests a destination that does not exist yet.
        dest.connection->ExecSQL(QStringLiteral("create table dst_a (id integer, label text)"));
        // One line for each situation the window handles: an existing destination table, a missing
        // one, and a query.
        tables.setText(QStringLiteral("src_a=dst_a\r\nsrc_b=dst_new\r\nSQL@q1=q1\r\n"));
        store.AddSection(QStringLiteral("Config/Tables"), tables.text());
        // src_a starts with one chosen field and the query with its own match further down,
        // whereas src_b gets no section, so its check fails until fields are chosen.
        store.AddSection(kFieldMatchPrefix + QStringLiteral("src_a"), QStringLiteral("id=id\r\n"));
        store.AddSection(QStringLiteral("Config/SQL/SQL@q1"),
                         QStringLiteral("select 1 as one\r\n"));
        store.AddSection(kFieldMatchPrefix + QStringLiteral("SQL@q1"),
                         QStringLiteral("one=ONE\r\n"));
    }
    void TearDown() override
    {
        // The window was given plain pointers to both connections, so it is destroyed before they
        // are closed.
        window.reset();
        source.connection->Disconnect();
        dest.connection->Disconnect();
        GuiTest::TearDown();
    }

    // Creates a new window each time and destroys the previous one, so a reference from an earlier
    // call must not be used afterwards. The destination kind can differ from the real SQLite
    // connection, which lets the name limits of other databases be tested without a server.
    TMatchField_Form& open(int destKind = int(TDBKind::SQLite))
    {
        window = std::make_unique<TMatchField_Form>();
        window->Load(source.connection.get(), dest.connection.get(), store, tables, destKind);
        // Shown without a modal loop, so the test keeps control and can press the buttons itself.
        window->show();
        ProcessEvents();
        return *window;
    }

    // Builds "source=destination" texts, the same form as the lines of a field-match section, so
    // rows and stored lines can be compared with the same expected lists.
    static QStringList rowTexts(const TMatchField_Form& w)
    {
        QStringList texts;
        for (const auto& row : w.FieldRows())
            texts.append(row->SourceFieldEdit()->text() + u'=' + row->ComboText());
        return texts;
    }

    // Declared first and destroyed last, after the window and both connections, so the SQLite
    // files are no longer in use when the directory is deleted.
    QTemporaryDir folder;
    SqliteDatabase source;
    SqliteDatabase dest;
    LineList tables;
    TQxStringsComponet store;
    std::unique_ptr<TMatchField_Form> window;
};

TEST_F(MatchFieldWindowTest, OpensOnTheFirstTableWithItsFieldsAndTexts)
{
    TMatchField_Form& w = open();
    EXPECT_EQ(listTexts(w.TableNamesList()), QStringList({"src_a", "src_b", "SQL@q1"}));
    EXPECT_EQ(w.TableNamesList()->currentRow(), 0);
    EXPECT_EQ(w.CurrentTable(), QStringLiteral("src_a"));
    EXPECT_EQ(listTexts(w.SourceFieldsList()), QStringList({"name", "extra"}))
        << "chosen fields leave the source list";
    EXPECT_EQ(listTexts(w.SelectedFieldsList()), QStringList({"id"}));
    EXPECT_EQ(rowTexts(w), QStringList({"id=id"}));
    const QComboBox* combo = w.FieldRows().front()->DestFieldCombo();
    // Fatal because the next check reads item 1; the two items are the columns "id" and "label" of
    // dst_a.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("label"))
        << "the items are the destination's columns";
    EXPECT_EQ(&w.FieldRows().front()->OwnerForm(), &w);

    EXPECT_EQ(w.SelectButton()->text(), QStringLiteral(">"));
    EXPECT_EQ(w.RemoveButton()->text(), QStringLiteral("<"));
    EXPECT_EQ(w.AddButton()->text(), QStringLiteral("+"));
    EXPECT_EQ(w.ApplyButton()->text(), QStringLiteral("Apply"));
    EXPECT_EQ(w.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Find<QGroupBox>(&w, "GroupBox_FieldMatch")->title(),
              QStringLiteral("Field matching info"));
    EXPECT_EQ(Find<QLabel>(&w, "Label_SelectedFields")->text(), QStringLiteral("Selected Field"));
    EXPECT_EQ(Find<QLineEdit>(&w, "Edit_SourceField"), w.SourceFieldEdit());
}

TEST_F(MatchFieldWindowTest, ChosenFieldsGetTheirOwnNameOnlyWhenTheDestinationTableIsMissing)
{
    TMatchField_Form& w = open();
    const TMatchRowTemplates& t = w.Templates();
    // src_a goes into the existing dst_a: a new field starts without a destination.
    selectItems(w.SourceFieldsList(), {QStringLiteral("extra"), QStringLiteral("name")});
    w.SelectButton()->click();
    EXPECT_EQ(rowTexts(w), QStringList({"id=id", "name=", "extra="})) << "in list order, appended";
    EXPECT_EQ(listTexts(w.SelectedFieldsList()), QStringList({"id", "name", "extra"}));
    EXPECT_TRUE(listTexts(w.SourceFieldsList()).isEmpty());
    const TMatchFieldInfo& third = *w.FieldRows()[2];
    EXPECT_EQ(third.Index(), 2);
    // Rows stand 40 pixels apart here as well: the third row has index 2 and lies 2 * 40 = 80
    // pixels below the template.
    EXPECT_EQ(third.DestFieldCombo()->geometry(),
              QRect(t.Combo->x(), 2 * 40 + t.Combo->y(), t.Combo->width(), t.Combo->height()));
    // The blanks are there to show the trimming: the stored line checked further down must read
    // "name=label".
    w.FieldRows()[1]->SetComboText(QStringLiteral("  label  "));

    // src_b goes into dst_new, which does not exist: a field keeps its own name.
    w.TableNamesList()->setCurrentRow(1);
    EXPECT_EQ(w.CurrentTable(), QStringLiteral("src_b"));
    EXPECT_EQ(listTexts(w.SourceFieldsList()), QStringList({"k", "v"}));
    // src_b has no section yet, so it opens without rows and both its columns stay in the source
    // list.
    EXPECT_TRUE(w.FieldRows().empty());
    selectItems(w.SourceFieldsList(), {QStringLiteral("v")});
    w.SelectButton()->click();
    EXPECT_EQ(rowTexts(w), QStringList({"v=v"}));
    // Without a destination table there are no columns to offer, so the name "v" is a text in the
    // combo box and not one of its items.
    EXPECT_EQ(w.FieldRows().front()->DestFieldCombo()->count(), 0);

    // Switching stored the rows of the table left, trimmed, in the working store only.
    const LineList* working =
        w.WorkingStore().FindSection(kFieldMatchPrefix + QStringLiteral("src_a"));
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->lines(), QStringList({"id=id", "name=label", "extra="}));
    // The store handed to Load still has its single line: edits reach it through Apply only.
    EXPECT_EQ(store.FindSection(kFieldMatchPrefix + QStringLiteral("src_a"))->lines(),
              QStringList({"id=id"}));

    // Coming back shows the stored choice.
    w.TableNamesList()->setCurrentRow(0);
    EXPECT_EQ(rowTexts(w), QStringList({"id=id", "name=label", "extra="}));
}

TEST_F(MatchFieldWindowTest, RemoveAndTypedFieldsKeepTheRowsInStep)
{
    TMatchField_Form& w = open();
    // Gives three rows: "id" at 0, "name" at 1 and "extra" at 2. Removing the middle one then
    // shows whether the last row keeps its text.
    selectItems(w.SourceFieldsList(), {QStringLiteral("name"), QStringLiteral("extra")});
    w.SelectButton()->click();
    w.FieldRows()[2]->SetComboText(QStringLiteral("label"));

    // "<": "name" goes back; the other rows keep what was chosen in them.
    selectItems(w.SelectedFieldsList(), {QStringLiteral("name")});
    w.RemoveButton()->click();
    EXPECT_EQ(listTexts(w.SelectedFieldsList()), QStringList({"id", "extra"}));
    EXPECT_EQ(listTexts(w.SourceFieldsList()), QStringList({"name"}));
    EXPECT_EQ(rowTexts(w), QStringList({"id=id", "extra=label"}));
    // The remaining row for "extra" moves up from index 2 to 1, so the indexes are without a gap
    // again.
    EXPECT_EQ(w.FieldRows()[1]->Index(), 1);

    // "+": a typed name, trimmed, also one the source does not list; a second time is
    // refused with the duplicate message.
    ModalAnswerer answers(Answer::Ok);
    w.SourceFieldEdit()->setText(QStringLiteral("  name "));
    w.AddButton()->click();
    EXPECT_EQ(listTexts(w.SelectedFieldsList()), QStringList({"id", "extra", "name"}));
    // "name" was typed, not picked, but it is a source column and so leaves the source list just
    // like a picked one.
    EXPECT_TRUE(listTexts(w.SourceFieldsList()).isEmpty());
    w.SourceFieldEdit()->setText(QStringLiteral("computed"));
    w.AddButton()->click();
    EXPECT_EQ(rowTexts(w), QStringList({"id=id", "extra=label", "name=", "computed="}));
    EXPECT_TRUE(answers.Seen().empty());
    // Enter in the edit adds the name too, and presses no button of the window.
    w.SourceFieldEdit()->setText(QStringLiteral("typed"));
    // Sent straight to the edit and handled before sendEvent returns, so the result can be checked
    // without processing events.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w.SourceFieldEdit(), &enter);
    EXPECT_EQ(listTexts(w.SelectedFieldsList()).last(), QStringLiteral("typed"));
    // In a dialog Enter normally presses the default button. The window still being open and not
    // applied shows that the key went no further than the edit.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Applied());
    w.SourceFieldEdit()->clear();
    // Differs from the chosen "extra" only in letter case, so the refusal proves that duplicates
    // are found without regard to case. The message quotes the name as it was typed.
    w.SourceFieldEdit()->setText(QStringLiteral("EXTRA"));
    w.AddButton()->click();
    ProcessEvents();
    EXPECT_EQ(answers.Texts(),
              QStringList({QStringLiteral("Duplicate source field, field name=\"EXTRA\"")}));
    // Still the five rows "id", "extra", "name", "computed" and "typed".
    EXPECT_EQ(w.FieldRows().size(), 5u);
    // An empty edit adds nothing.
    w.SourceFieldEdit()->setText(QStringLiteral("   "));
    w.AddButton()->click();
    EXPECT_EQ(w.FieldRows().size(), 5u);
}

TEST_F(MatchFieldWindowTest, AQueryShowsItsFieldsButTheyCannotChange)
{
    TMatchField_Form& w = open();
    w.TableNamesList()->setCurrentRow(2);
    EXPECT_EQ(w.CurrentTable(), QStringLiteral("SQL@q1"));
    EXPECT_EQ(rowTexts(w), QStringList({"one=ONE"}));
    // The controls have different types, so the list type is spelled out to bring them all to
    // QWidget pointers.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w.SourceFieldsList(), w.SelectedFieldsList(), w.SelectButton(), w.RemoveButton(),
             w.SourceFieldEdit(), w.AddButton()})
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_TRUE(w.FieldRows().front()->DestFieldCombo()->isEnabled())
        << "the destination names stay editable";
    w.TableNamesList()->setCurrentRow(0);
    // The lock belongs to the query, not to the window: returning to a table makes the controls
    // usable again.
    EXPECT_TRUE(w.AddButton()->isEnabled());
}

TEST_F(MatchFieldWindowTest, ApplyRefusesATableThatFailsTheCheck)
{
    // Each case puts one defect into one table and names the table the window must jump to. In the
    // duplicate case "ID" and "id" count as the same destination. The length cases use 31 and 64
    // characters, one beyond the Oracle and PostgreSQL limits.
    const struct {
        const char* name;
        int destKind;
        QString srcA;      // the working section of src_a after the edits
        const char* table; // the table selected after the refusal
        QString message;
    } cases[] = {
        {"empty section", int(TDBKind::SQLite), QStringLiteral("id=id\r\n"), "src_b",
         QStringLiteral("Table \"src_b\" configuration information is not found.  ")},
        {"duplicate destination", int(TDBKind::SQLite), QStringLiteral("id=ID\r\nname=id\r\n"),
         "src_a", QStringLiteral("Duplicate destination field, field name=\"src_a.id\"")},
        {"empty destination", int(TDBKind::SQLite), QStringLiteral("id=id\r\nname=\r\n"), "src_a",
         QStringLiteral("Field \"src_a.name\" configuration information is not found.")},
        {"too long for Oracle", int(TDBKind::Oracle),
         QStringLiteral("id=%1\r\n").arg(QString(31, u'x')), "src_a",
         QStringLiteral("Field name \"src_a.id\" is too long, must be less than 30 characters")},
        {"too long for PostgreSQL", int(TDBKind::PostgreSQL),
         QStringLiteral("id=%1\r\n").arg(QString(64, u'x')), "src_a",
         QStringLiteral("Field name \"src_a.id\" is too long, must be less than 63 characters")},
    };
    for (const auto& c : cases) {
        // Written into the mapping store before the window is opened, because Load takes its
        // starting matches from there.
        store.Section(kFieldMatchPrefix + QStringLiteral("src_a")).setText(c.srcA);
        const QString before = store.ToSectionedText();
        TMatchField_Form& w = open(c.destKind);
        // src_b is left without fields unless the case is about src_a.
        if (QString::fromLatin1(c.table) == QStringLiteral("src_a")) {
            // Gives src_b one valid field, stored as "k=k" because dst_new does not exist. Without
            // it src_b would fail as well, and the case would not be about src_a alone.
            w.TableNamesList()->setCurrentRow(1);
            selectItems(w.SourceFieldsList(), {QStringLiteral("k")});
            w.SelectButton()->click();
            // Leaves src_b, which stores its rows, and ends on the query. The selection on src_a
            // after the refusal can then only come from the window itself.
            w.TableNamesList()->setCurrentRow(2);
        } else {
            // Starts from the query here too, so that the jump to src_b is visible.
            w.TableNamesList()->setCurrentRow(2);
        }
        ModalAnswerer answers(Answer::Ok);
        w.ApplyButton()->click();
        ProcessEvents();
        EXPECT_EQ(answers.Texts(), QStringList({c.message})) << c.name;
        EXPECT_FALSE(w.Applied()) << c.name;
        EXPECT_TRUE(w.isVisible()) << c.name;
        // Both the list selection and the table whose rows are shown must have moved; either one
        // alone would leave the window out of step.
        EXPECT_EQ(w.TableNamesList()->currentItem()->text(), QString::fromLatin1(c.table))
            << c.name;
        EXPECT_EQ(w.CurrentTable(), QString::fromLatin1(c.table)) << c.name;
        EXPECT_EQ(store.ToSectionedText(), before) << c.name << ": nothing written before Apply";
    }
}

TEST_F(MatchFieldWindowTest, CancelLeavesTheMappingStoreAndApplyCopiesTheWorkingSections)
{
    // No table line names "old". It shows that Apply copies sections without dropping any.
    store.AddSection(kFieldMatchPrefix + QStringLiteral("old"), QStringLiteral("o=o\r\n"));
    const QString before = store.ToSectionedText();
    {
        // The reference lives only in this block, since the second open() destroys the window it
        // refers to.
        TMatchField_Form& w = open();
        selectItems(w.SourceFieldsList(), {QStringLiteral("name")});
        w.SelectButton()->click();
        // Switching tables stores the rows of src_a in the working store, so Cancel has stored
        // edits to discard and not only those still on screen.
        w.TableNamesList()->setCurrentRow(1);
        selectItems(w.SourceFieldsList(), {QStringLiteral("k")});
        w.SelectButton()->click();
        w.CancelButton()->click();
        EXPECT_FALSE(w.Applied());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(store.ToSectionedText(), before);
    }

    TMatchField_Form& w = open();
    EXPECT_EQ(rowTexts(w), QStringList({"id=id"})) << "a new opening starts from the mapping store";
    selectItems(w.SourceFieldsList(), {QStringLiteral("name")});
    w.SelectButton()->click();
    w.FieldRows()[1]->SetComboText(QStringLiteral("label"));
    w.TableNamesList()->setCurrentRow(1);
    selectItems(w.SourceFieldsList(), {QStringLiteral("k"), QStringLiteral("v")});
    w.SelectButton()->click();
    ModalAnswerer answers(Answer::Ok);
    // src_b is the table on screen and its rows have not been stored by a switch. Apply has to
    // store them itself before it checks and copies, or "k=k" and "v=v" would be missing below.
    w.ApplyButton()->click();
    ProcessEvents();
    EXPECT_TRUE(answers.Seen().empty()) << answers.Texts().join(u'|').toStdString();
    EXPECT_TRUE(w.Applied());
    EXPECT_FALSE(w.isVisible());

    EXPECT_EQ(store.FindSection(kFieldMatchPrefix + QStringLiteral("src_a"))->lines(),
              QStringList({"id=id", "name=label"}));
    EXPECT_EQ(store.FindSection(kFieldMatchPrefix + QStringLiteral("src_b"))->lines(),
              QStringList({"k=k", "v=v"}));
    EXPECT_EQ(store.FindSection(kFieldMatchPrefix + QStringLiteral("SQL@q1"))->lines(),
              QStringList({"one=ONE"}));
    ASSERT_NE(store.FindSection(kFieldMatchPrefix + QStringLiteral("old")), nullptr)
        << "stale sections are the step's to drop";
    // The query text has to come through Apply unchanged; the window edits field matches only.
    EXPECT_EQ(store.FindSection(QStringLiteral("Config/SQL/SQL@q1"))->lines(),
              QStringList({"select 1 as one"}));
    EXPECT_EQ(store.SectionName(0), QStringLiteral("Config/Tables"))
        << "other sections keep their place";
}

} // namespace
