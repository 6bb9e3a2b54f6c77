// The error review window on real error stores: stores recorded by the destination
// writer into a real destination (a SQLite file always; the PostgreSQL and MariaDB
// servers of KELVANE_TEST_PG / KELVANE_TEST_MYSQL when set, else those cases skip with
// the reason), opened for viewing as the program does. Re-execution, Run SQL and the
// field check then work on the same destination. Also: the parameter replacement of
// Run SQL, paging over list files, the entry display, loading a configuration, and the
// error review start-up operation.
#include "GuiTestSupport.h"
#include "ReviewTestSupport.h"

#include "ui/EditSQLAndRun_Unit.h"
#include "ui/ErrorListViewForm_Unit.h"
#include "ui/HiddenOperations.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "copyconvert/EngineStartUp.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "framework/DBConvertInterface.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// GoogleTest prints a std::string as readable text when a comparison fails, which it does not do
// for a QString by itself.
std::string str(const QString& text)
{
    return text.toStdString();
}

// ================================================================ parameter replacement

// A row of every kind a statement meets: a number, plain text, a quote, a line break, a
// trailing backslash, NULL.
class ParameterRow {
public:
    // The order in which the fields are added fixes their parameter numbers: :p0 is the number 7,
    // :p1 ab, :p2 the text with a quote, :p3 the one with a line break, :p4 the one ending in a
    // backslash and :p5 NULL. Adding a field in the middle would shift the expected texts of all
    // cases after it.
    ParameterRow()
    {
        m_defs.Add(QStringLiteral("n"), TFieldType::ftInteger, false);
        for (const char* name : {"plain", "quote", "lines", "slash", "none"})
            m_defs.Add(QString::fromLatin1(name), TFieldType::ftWideString, false);
        // Built only after all definitions are in the list, since the record is made from them.
        m_row = std::make_unique<TReadDataRecord_Hash>(m_defs);
        m_row->Field(0).SetAsText(QStringLiteral("7"));
        m_row->Field(1).SetAsText(QStringLiteral("ab"));
        m_row->Field(2).SetAsText(QStringLiteral("it's"));
        m_row->Field(3).SetAsText(QStringLiteral("a\r\nb"));
        m_row->Field(4).SetAsText(QStringLiteral("end\\"));
        m_row->Field(5).SetNull();
    }
    const IReadDataRecord& row() const { return *m_row; }

private:
    // Declared before the record built from it, and so destroyed after it.
    TDatasetFieldDefList m_defs;
    std::unique_ptr<TReadDataRecord_Hash> m_row;
};

// One statement with the text expected for each of the two dialects. The name becomes part of the
// test's name, so it must be unique and consist of letters, digits or underscores.
struct ReplaceCase {
    const char* name;
    QString sql;
    QString oracle;
    QString mysql;
};

// Each parameter is replaced by a line break and its literal, so :p0 becomes "\r\n7" and :p1
// "\r\n'ab'". Characters that cannot stand in a literal are taken out of it: it's becomes
// 'it'||chr(39)||'s' for Oracle and concat('it',char(39),'s') for MySQL. A backslash is taken out
// only for MySQL, where it is an escape character. Text in any of the three quote styles is left
// alone, a double colon shrinks to one, and an unknown name leaves just the line break.
const ReplaceCase kReplaceCases[] = {
    {"DocumentedInsert", "insert into T (A,B) values  (:p0,:p1)",
     "insert into T (A,B) values  (\r\n7,\r\n'ab')", "insert into T (A,B) values  (\r\n7,\r\n'ab')"},
    {"QuoteInValue", "update T set B=:p2 where A=:p0",
     "update T set B=\r\n'it'||chr(39)||'s' where A=\r\n7",
     "update T set B=\r\nconcat('it',char(39),'s') where A=\r\n7"},
    {"LineBreakInValue", "values (:p3)", "values (\r\n'a'||chr(13)||chr(10)||'b')",
     "values (\r\nconcat('a',char(13),char(10),'b'))"},
    {"TrailingBackslashAtTheEnd", "set B=:p4", "set B=\r\n'end\\'", "set B=\r\nconcat('end',char(92))"},
    {"NullValue", "(:p5;:p0)", "(\r\nNULL;\r\n7)", "(\r\nNULL;\r\n7)"},
    {"QuotedTextIsNoParameter", "select ':p0', \":p1\", `:p2` from T where A=:p0",
     "select ':p0', \":p1\", `:p2` from T where A=\r\n7",
     "select ':p0', \":p1\", `:p2` from T where A=\r\n7"},
    {"DoubleColonIsOneColon", "select a::text, :p0 from T", "select a:text, \r\n7 from T",
     "select a:text, \r\n7 from T"},
    {"QuotedParameterName", "values (:\"p1\")", "values (\r\n'ab')", "values (\r\n'ab')"},
    {"NameWithoutP", "values (:1)", "values (\r\n'ab')", "values (\r\n'ab')"},
    {"UnknownNamesGiveNothing", "values (:p9,:x,:)", "values (\r\n,\r\n,\r\n)",
     "values (\r\n,\r\n,\r\n)"},
    {"DelimitersOfNames", "a=:p0\nb=:p1\rc=:p0 d", "a=\r\n7\nb=\r\n'ab'\rc=\r\n7 d",
     "a=\r\n7\nb=\r\n'ab'\rc=\r\n7 d"},
    {"NoParameter", "delete from T", "delete from T", "delete from T"},
};

class ReplaceSQLParametersTest : public GuiTest, public testing::WithParamInterface<ReplaceCase> {};

// Runs the same statement and row through both dialects, so a rule that belongs to one of them
// cannot leak into the other unnoticed.
TEST_P(ReplaceSQLParametersTest, OracleAndMySQLLiterals)
{
    const ParameterRow row;
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(str(ReplaceSQLParameters(c.sql, row.row(), int(TDBKind::Oracle))), str(c.oracle));
    EXPECT_EQ(str(ReplaceSQLParameters(c.sql, row.row(), int(TDBKind::MySQL))), str(c.mysql));
}

INSTANTIATE_TEST_SUITE_P(Statements, ReplaceSQLParametersTest, testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ================================================================ recorded stores

// The source table "people" as the copy engine hands it to the writer: id, name, big.
struct PeopleSource {
    // The definitions and the metadata describe the same three columns in the same order and must
    // be changed together, because row() and the tests address the fields by position.
    PeopleSource()
    {
        defs.Add(QStringLiteral("id"), TFieldType::ftInteger, true);
        defs.Add(QStringLiteral("name"), TFieldType::ftWideString, false);
        defs.Add(QStringLiteral("big"), TFieldType::ftLargeint, false);
        fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("id"), QStringLiteral("int"), true, 11, -1, 0));
        fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("name"), QStringLiteral("varchar"), false, -1, 40, -1));
        fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("big"), QStringLiteral("bigint"), false, 20, -1, 0));
    }
    // A row; "\\N" is NULL.
    std::unique_ptr<TReadDataRecord_Hash> row(const QStringList& values) const
    {
        // Values are assigned by position, so a list must not be longer than the three fields.
        auto record = std::make_unique<TReadDataRecord_Hash>(defs);
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i) == QStringLiteral("\\N"))
                record->Field(i).SetNull();
            else
                record->Field(i).SetAsText(values.at(i));
        }
        return record;
    }

    TDatasetFieldDefList defs;
    TFieldMetadataList fields;
};

const QString kSourceTable = QStringLiteral("people");
// Source and destination field names, one pair to a line. The same text goes into the convert's
// mapping, the error track and the writer, so all three agree on which field is which.
const QString kFieldMatch = QStringLiteral("id=id\r\nname=name\r\nbig=big\r\n");

// Most tests build their store in a fixed order: makeConvert(), saveConfig(), createTable(),
// record(), then openFirstEntry(). saveConfig() has to come before record(), because the errors
// are stored with the configuration file and identifier known at that moment. The errors come from
// a real writer failing on a real table.
class ErrorReviewTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Done before any test asks ConvertManager() for a convert or a connection configuration
        // by name.
        InstallEngineRegistrations();
        InstallErrorListHook();
        ASSERT_TRUE(m_dir.isValid());
        // These options are shared by the whole program and not owned by the fixture, so copies
        // are kept here and put back in TearDown.
        m_savedGlobal.assign(GlobalOptions());
        m_savedNaming = DBOption();
        // A value longer than its column stays an error (no widening repair).
        GlobalOptions().setValue(QStringLiteral("ExtendField"), QStringLiteral("False"));
        // Everything the store writes ends up below this folder; the start-up tests look for the
        // error information file there.
        m_runFolder = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(m_runFolder);
        m_store.SetFolder(m_runFolder);
    }

    void TearDown() override
    {
        // The view goes first because it was built on the store and may still be in use by nothing
        // else at this point. The table is dropped only if makeConvert() got far enough to name
        // one.
        m_view.reset();
        if (m_convert && !m_table.isEmpty()) {
            // The convert's own destination connection goes first: a server would make
            // the drop wait for what it holds.
            std::unique_ptr<IDBConnection> dropper = connect();
            // The dropping connection had to be made before this, as it is created from the
            // convert's destination settings. It does not need the convert afterwards.
            m_convert.reset();
            try {
                // A failure is ignored because some tests name a table through makeConvert()
                // without ever creating it.
                dropper->ExecSQL(QStringLiteral("drop table %1").arg(quoted(m_table)));
            } catch (const std::exception&) {
            }
        }
        // Covers the tests that skipped the block above; resetting an empty pointer does nothing.
        m_convert.reset();
        // The start-up tests install hooks that capture their local variables by reference. Those
        // variables are gone by now, so the hook must not stay behind for another test to call.
        SetErrorReviewHook(nullptr);
        GlobalOptions().assign(m_savedGlobal);
        DBOption() = m_savedNaming;
        GuiTest::TearDown();
    }

    // A convert whose destination is the target, with the field matching of "people"
    // and its naming options applied; false (the test skips) when the server is not set.
    bool makeConvert(const ReviewTarget& target)
    {
        QString reason;
        const std::optional<LineList> settings =
            ReviewTargetSettings(target, m_dir.filePath(QStringLiteral("dest.db")), reason);
        // GTEST_SKIP returns only from the function it stands in, so the reason is kept and the
        // test itself does the skipping.
        if (!settings) {
            m_skipReason = reason;
            return false;
        }
        m_target = target;
        m_convert = ConvertManager().CreateConvert(kCopyConvertName);
        EXPECT_NE(m_convert, nullptr);
        // The source is configured as MySQL but never connected to: the rows come from
        // PeopleSource, and record() names the same kind to the writer.
        m_convert->SetSourceConfig(ConvertManager().CreateConnectConfig(QStringLiteral("MySQL")));
        m_convert->SetDestConfig(ConvertManager().CreateConnectConfig(QLatin1String(target.name)));
        m_convert->DestConfig()->Settings().assign(*settings);
        // A name of its own for each test keeps runs that share a server from meeting in the same
        // table.
        m_table = UniqueName("people");
        TQxStringsComponet& store = m_convert->Mapping()->Store();
        // Links the source table "people" to the unique destination name. The field pairs go into
        // a section whose name ends in the source table's name.
        store.Section(kTablesSection).setValue(kSourceTable, m_table);
        store.Section(kFieldMatchPrefix + kSourceTable).setText(kFieldMatch);
        m_convert->ApplyOptions();
        // Set after ApplyOptions(), so this value holds whatever that call has put there.
        DBOption().UseTimeSuffix = false;
        return true;
    }

    QString saveConfig(const QString& name)
    {
        // Each call starts from a new TMainConfigInfo and so gives the file a new identifier, even
        // when the same name is saved again. The fixture remembers only the latest file and
        // identifier; errors recorded earlier keep the ones they were written with.
        TMainConfigInfo info;
        info.ConvertName = kCopyConvertName;
        const QString path = m_dir.filePath(name);
        info.SaveToFile(path, m_convert.get(), false);
        m_configFile = path;
        m_guid = info.GUID;
        return path;
    }

    bool isMysql() const { return QLatin1String(m_target.name) == QLatin1String("MySQL"); }
    QString quoted(const QString& name) const
    {
        // Quoting keeps the upper-case column names as they are; PostgreSQL would turn unquoted
        // ones into lower case. The name itself must not contain the quote character.
        return isMysql() ? u'`' + name + u'`' : u'"' + name + u'"';
    }

    std::unique_ptr<IDBConnection> connect()
    {
        // Opens a new connection on each call, independent of the one the review window uses. That
        // lets a test look at the table as another session would see it.
        std::unique_ptr<IDBConnection> connection = m_convert->DestConfig()->CreateConnection();
        QString message;
        int code = 0;
        EXPECT_TRUE(connection->ConnectWithCode(message, code, true)) << str(message);
        return connection;
    }
    // The connection is a temporary that is closed at the end of the statement, so neither helper
    // leaves a session open that could block the window's work on the table.
    void exec(const QString& sql) { connect()->ExecSQL(sql); }
    QString value(const QString& sql) { return connect()->QueryValue(sql); }

    // The destination table of "people": ID the primary key, NAME of `nameLength`
    // characters and NOT NULL, BIG a 64-bit integer.
    void createTable(int nameLength)
    {
        // The table offers two ways to have a row rejected: a repeated ID, and on the servers a
        // NAME longer than nameLength. The first arg() call fills %1 to %3, and the following ones
        // fill the lowest number still open, here %4 and then %5.
        exec(QStringLiteral("create table %1 (%2 integer primary key, %3 varchar(%4) not null, %5 bigint)")
                 .arg(quoted(m_table), quoted(QStringLiteral("ID")), quoted(QStringLiteral("NAME")))
                 .arg(nameLength)
                 .arg(quoted(QStringLiteral("BIG"))));
    }

    // Writes the rows of "people" through the destination writer, recording the failures
    // in the error store of the run folder as a migration run does.
    void record(const std::vector<QStringList>& rows)
    {
        // Sets up the track first, so that a failing row is stored with its table, its fields and
        // its configuration, then sends the rows through the writer. The failures are not reported
        // to the test; they show up as entries when the store is opened for viewing.
        auto errors = std::make_unique<TErrInfoList>(&m_store);
        TErrTrack& track = errors->Track();
        track.ConfigFileName = m_configFile;
        track.ConfigGuid = m_guid;
        track.BeginTable(kSourceTable, m_table);
        // The track gets pointers into m_source, which lives as long as the fixture and so longer
        // than this recording.
        track.CurrentFieldDefs = &m_source.defs;
        track.CurrentMetadata = &m_source.fields;
        track.CurrentFieldMatch = kFieldMatch;
        {
            // The writer is destroyed before its connection, and both are gone at the end of this
            // block. The test can then use the table from other sessions.
            std::unique_ptr<IDBConnection> destination = connect();
            std::unique_ptr<IImportTable> writer = destination->CreateWriter();
            LineList pairs;
            pairs.setText(kFieldMatch);
            bool created = false;
            // A failing assertion leaves only record(), not the test that called it.
            ASSERT_TRUE(writer->Prepare(m_table, pairs, int(TDBKind::MySQL), m_source.fields,
                                        m_source.defs, nullptr, false, false, created, errors.get(), true));
            // Keeps each row alive until Complete() has run, since the writer is given references.
            // The rows are held by pointer, so growing the vector does not move them.
            std::vector<std::unique_ptr<TReadDataRecord_Hash>> written;
            for (const QStringList& values : rows) {
                written.push_back(m_source.row(values));
                writer->Write(0, *written.back(), errors.get());
            }
            // Called while the rows, the connection and the track are all still there, so that
            // errors found only on completion are recorded too.
            writer->Complete(errors.get());
        }
        // Empty names end the table, and closing the list file finishes the store before anything
        // opens it for viewing.
        track.BeginTable(QString(), QString());
        track.CloseListFile();
    }

    // The store opened for viewing, as the review path of the program opens it.
    TErrInfoList& openView()
    {
        // Replaces the view of an earlier call, so the returned reference is good only until the
        // next call or TearDown. A window built on it has to be gone by then.
        m_view = std::make_unique<TErrInfoList>(&m_store);
        m_view->Track().OpenForViewing();
        return *m_view;
    }

    // A window on the view, shown, with the first table opened and its first entry shown.
    std::unique_ptr<TErrorListView_Form> openFirstEntry(IDBConvert* convert)
    {
        // A null convert gives the window as it is before a configuration has been loaded.
        // OpenSelected() acts on the selected first table and switches to its entries, of which
        // the first is shown.
        auto form = std::make_unique<TErrorListView_Form>(&openView(), convert);
        form->show();
        ProcessEvents();
        form->OpenSelected();
        ProcessEvents();
        return form;
    }

    // The field check marks an editor through its background colour, so this is the colour the
    // tests compare.
    static QColor base(QWidget* editor) { return editor->palette().color(QPalette::Base); }

    // Declared first and therefore removed last, after the view, the store and the convert that
    // may hold files in it.
    QTemporaryDir m_dir;
    QString m_runFolder;
    TFilePathDBDumpData m_store;
    PeopleSource m_source;
    // Starts as SQLite, so that isMysql() and quoted() have a valid target before makeConvert()
    // sets the real one.
    ReviewTarget m_target = kSqliteReview;
    std::unique_ptr<IDBConvert> m_convert;
    std::unique_ptr<TErrInfoList> m_view;
    QString m_table;
    QString m_configFile;
    QString m_guid;
    QString m_skipReason;
    LineList m_savedGlobal;
    TDBOption m_savedNaming;
};

// ---------------------------------------------------------------- per destination

class ReexecuteTest : public ErrorReviewTest, public testing::WithParamInterface<ReviewTarget> {};

// Both rows have the id 1, so the second breaks the primary key and becomes the only entry.
// Sending it again unchanged must fail in the same way. With the id changed to 2 it is written,
// and the entry's new state must still be there when the store is read again.
TEST_P(ReexecuteTest, AnEditedRowIsWrittenAndTheEntryStaysReexecutedAfterReopening)
{
    if (!makeConvert(GetParam()))
        GTEST_SKIP() << str(m_skipReason);
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});

    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ASSERT_TRUE(form->GroupView());
    ASSERT_EQ(form->ListBox()->count(), 1);
    EXPECT_EQ(str(form->ListBox()->item(0)->text()), "Error [0001]:Insert record error");
    TErrInfo* entry = form->CurrentEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(form->PageControl()->currentIndex(), 1);
    EXPECT_EQ(str(form->DBTypeLabel()->text()), "Error type:" + std::string(GetParam().name));
    EXPECT_TRUE(form->ErrorCodeLabel()->text().startsWith(QStringLiteral("Error code:")));
    EXPECT_TRUE(form->SQLMemo()->toPlainText().startsWith(QStringLiteral("insert into ")));
    EXPECT_EQ(str(form->DestTableNameValue()->text()), str(m_table));
    // One editor for each source field, in the order id, name, big. The NULL in big is shown as an
    // empty text, which is why the blank editor has to be turned back into NULL further down.
    ASSERT_EQ(form->EditorCount(), 3);
    EXPECT_EQ(str(form->EditorLabel(0)->text()), "id");
    EXPECT_EQ(str(form->EditorText(0)), "1");
    EXPECT_EQ(str(form->EditorText(1)), "Bob");
    EXPECT_EQ(str(form->EditorText(2)), "");
    EXPECT_TRUE(form->ReexecuteButton()->isEnabled());
    EXPECT_TRUE(form->CheckFieldButton()->isEnabled());
    EXPECT_TRUE(form->RunSQLButton()->isEnabled());
    SaveScreenshot(form.get(), QStringLiteral("error-review-entry-") + QLatin1String(GetParam().name));

    // The unchanged row fails again: the failure is shown and nothing changes.
    ModalScript answers;
    // The id 1 still belongs to Ann, so the database refuses the row once more.
    form->ReexecuteButton()->click();
    EXPECT_TRUE(answers.LastMessage().startsWith(QStringLiteral("Reexecute fail!\n error message : ")))
        << str(answers.LastMessage());
    EXPECT_EQ(form->CurrentEntry()->State, ErrorState::None);
    // The failed attempt holds nothing: another session reads and writes the table.
    exec(QStringLiteral("insert into %1 (%2,%3) values (9,'other')")
             .arg(quoted(m_table), quoted("ID"), quoted("NAME")));
    // Ann's row and the one just inserted by hand: the failed attempt added nothing.
    EXPECT_EQ(str(value(QStringLiteral("select count(*) from %1").arg(quoted(m_table)))), "2");

    // A NULL number left blank stays NULL, also with "BlankStrIsNull" off.
    GlobalOptions().setValue(QStringLiteral("BlankStrIsNull"), QStringLiteral("False"));
    // The id 2 is free, so this time the row fits. The two queries below then find Bob under that
    // id with big still NULL.
    form->SetEditorText(0, QStringLiteral("2"));
    form->ReexecuteButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Reexecution successful!");
    EXPECT_EQ(str(value(QStringLiteral("select %1 from %2 where %3=2")
                            .arg(quoted("NAME"), quoted(m_table), quoted("ID")))),
              "Bob");
    EXPECT_EQ(str(value(QStringLiteral("select count(*) from %1 where %2=2 and %3 is null")
                            .arg(quoted(m_table), quoted("ID"), quoted("BIG")))),
              "1");
    ASSERT_NE(form->CurrentEntry(), nullptr);
    EXPECT_EQ(form->CurrentEntry()->State, ErrorState::Reexecuted);
    EXPECT_EQ(str(form->StateLabel()->text()), "Reexecuted");
    // The list is updated after a success, and the selection has to stay on the entry the user was
    // working on.
    EXPECT_EQ(form->ListBox()->currentRow(), 0);
    // The window is closed before the store is read a second time, so what follows comes from the
    // files and not from the window's own objects.
    form.reset();

    // The state was written into the list file.
    TErrInfoList reopened(&m_store);
    reopened.Track().OpenForViewing();
    ASSERT_EQ(reopened.EntryCount(), 1);
    EXPECT_EQ(reopened.Entries(0).State, ErrorState::Reexecuted);
    // The row was written with the id 2, but the recorded one still says 1: corrections are sent
    // to the destination and not saved into the entry.
    EXPECT_EQ(str(reopened.Entries(0).Record()->Fields(0)->AsString()), "1")
        << "the stored row keeps its values";
}

// The same number is tried in two fields. 5000000000 is larger than 2147483647, so it is refused
// for id, an ftInteger field, and accepted for big, an ftLargeint field.
TEST_P(ReexecuteTest, EditorTextsAreCheckedForTheirFieldTypes)
{
    if (!makeConvert(GetParam()))
        GTEST_SKIP() << str(m_skipReason);
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "11"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ASSERT_EQ(form->EditorCount(), 3);

    ModalScript answers;
    form->SetEditorText(0, QStringLiteral("5000000000"));
    form->ReexecuteButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Data error,\"5000000000\" is not a valid Integer value");
    // The text is refused because of the field's type and not by the database: SQLite would store
    // this number in an integer column.
    EXPECT_EQ(form->CurrentEntry()->State, ErrorState::None);

    // Gives id a value that is both valid and unused, so only the large number in big is left to
    // be judged.
    form->SetEditorText(0, QStringLiteral("3"));
    form->SetEditorText(2, QStringLiteral("5000000000"));
    form->ReexecuteButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Reexecution successful!");
    EXPECT_EQ(str(value(QStringLiteral("select %1 from %2 where %3=3")
                            .arg(quoted("BIG"), quoted(m_table), quoted("ID")))),
              "5000000000");
}

// The target's name completes the test name. The two server targets appear as skipped when no
// server is set.
INSTANTIATE_TEST_SUITE_P(Destinations, ReexecuteTest,
                         testing::Values(kSqliteReview, kPostgresReview, kMysqlReview),
                         [](const auto& info) { return std::string(info.param.name); });

class CheckFieldsTest : public ErrorReviewTest, public testing::WithParamInterface<ReviewTarget> {};

// NAME takes 5 characters and "Bobby Tables" has 12, so the only row is rejected for its length
// and the check has to single out that field.
TEST_P(CheckFieldsTest, TheRejectedFieldIsMarkedUntilItsValueFits)
{
    if (!makeConvert(GetParam()))
        GTEST_SKIP() << str(m_skipReason);
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(5);
    record({{"1", "Bobby Tables", "1"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ASSERT_EQ(form->EditorCount(), 3);
    // Remembered before the check, because the normal background depends on the style and palette
    // in use.
    const QColor untouched = base(form->Editor(0));

    ModalScript answers;
    form->CheckFieldButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Invalid fields:\n  name\n");
    EXPECT_EQ(base(form->Editor(1)), QColor(128, 128, 0));
    EXPECT_EQ(base(form->Editor(0)), untouched);
    EXPECT_EQ(base(form->Editor(2)), untouched);
    SaveScreenshot(form.get(), QStringLiteral("error-review-check-fields"));

    // The check probes the corrected values.
    form->SetEditorText(1, QStringLiteral("Bob"));
    form->CheckFieldButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "No error found,check the fields successful");
    // Writing the row after the check shows that "Bob" not only passes the probe but is accepted
    // by the real table.
    form->ReexecuteButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Reexecution successful!");
    // The scratch copies are gone.
    std::unique_ptr<IDBConnection> destination = connect();
    // The check works on a copy named after the table with _Copy added. Both a missing list and an
    // empty one mean that there is no such table any more.
    const std::unique_ptr<TFieldMetadataList> copy = destination->GetFields(m_table + QStringLiteral("_Copy"));
    EXPECT_TRUE(!copy || copy->Count() == 0);
}

// SQLite is left out because it does not enforce the length of a varchar column, so the long name
// would never have been rejected.
INSTANTIATE_TEST_SUITE_P(Servers, CheckFieldsTest, testing::Values(kPostgresReview, kMysqlReview),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLite only

TEST_F(ErrorReviewTest, RunSQLAppliesOnlyTheStatementThatRanAndMarksTheEntry)
{
    // The SQLite target needs no server, so a false result here is a failure and not a reason to
    // skip.
    ASSERT_TRUE(makeConvert(kSqliteReview));
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob's", "\\N"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ASSERT_NE(form->CurrentEntry(), nullptr);
    // The statement editor must start from the corrected row. The recorded name has a quote and
    // this one a backslash, so the literal shown tells which of the two was used.
    form->SetEditorText(1, QStringLiteral("Bo\\b"));

    const QString update = QStringLiteral("update %1 set %2='Annie' where %3=1")
                               .arg(quoted(m_table), quoted("NAME"), quoted("ID"));
    QString shown;
    // Each flag starts with the opposite of what is expected below, so the test fails if the
    // dialog handler never gets to set it.
    bool applyBeforeRun = true, applyAfterRun = false, applyAfterEdit = true, applyAfterFailure = true;
    ModalScript answers;
    // The handler is only stored here. It runs inside the click on RunSQLButton further down,
    // while the modal editor is open, so all the variables it captures are still alive.
    answers.OnDialog([&](QDialog* dialog) {
        auto* editor = qobject_cast<TFrom_EditSQLAndRun*>(dialog);
        if (!editor) {
            dialog->reject();
            return;
        }
        SaveScreenshot(editor, QStringLiteral("statement-editor"));
        // toPlainText() gives line breaks as a single \n, which is why the expected ending below
        // does not contain the \r\n that the replacement inserts.
        shown = editor->Editor()->toPlainText();
        applyBeforeRun = editor->ApplyButton()->isEnabled();
        editor->Editor()->setPlainText(QStringLiteral("insert into nowhere values (1)"));
        editor->RunStatement(); // fails: the database's message, nothing applies
        applyAfterFailure = editor->ApplyButton()->isEnabled();
        editor->Editor()->setPlainText(update);
        editor->RunStatement();
        applyAfterRun = editor->ApplyButton()->isEnabled();
        // A single blank is enough to count as an edit and takes Apply away again, since the text
        // is no longer the one that ran. The second run gives it back, and the blank then shows up
        // in the stored statement.
        editor->Editor()->moveCursor(QTextCursor::End);
        editor->Editor()->insertPlainText(QStringLiteral(" "));
        applyAfterEdit = editor->ApplyButton()->isEnabled();
        editor->RunStatement();
        editor->ApplyButton()->click();
    });
    form->RunSQLButton()->click();

    // The statement with the corrected row's literals (SQLite dialect).
    EXPECT_TRUE(shown.endsWith(QStringLiteral("values  (\n1,\n'Bo\\b',\nNULL)"))) << str(shown);
    EXPECT_FALSE(applyBeforeRun);
    EXPECT_FALSE(applyAfterFailure);
    EXPECT_TRUE(applyAfterRun);
    EXPECT_FALSE(applyAfterEdit);
    // Only the run against the missing table produced a message; the two successful runs were
    // silent.
    ASSERT_EQ(answers.Messages().size(), 1);
    EXPECT_TRUE(answers.Messages().first().contains(QStringLiteral("nowhere")))
        << str(answers.Messages().first());
    // The statement renamed Ann's existing row. The rejected row itself is not written by it, yet
    // its entry counts as dealt with.
    EXPECT_EQ(str(value(QStringLiteral("select %1 from %2 where %3=1")
                            .arg(quoted("NAME"), quoted(m_table), quoted("ID")))),
              "Annie");
    ASSERT_NE(form->CurrentEntry(), nullptr);
    EXPECT_EQ(form->CurrentEntry()->State, ErrorState::SQLExecuted);
    EXPECT_EQ(str(form->StateLabel()->text()), "SQL has been executed");
    form.reset();

    TErrInfoList reopened(&m_store);
    reopened.Track().OpenForViewing();
    ASSERT_EQ(reopened.EntryCount(), 1);
    EXPECT_EQ(reopened.Entries(0).State, ErrorState::SQLExecuted);
    // The text that was applied is stored, including the blank from the last edit, and not the
    // statement the editor opened with.
    EXPECT_EQ(str(reopened.Entries(0).ExecutedSQL), str(update + u' '));
}

// The statement runs successfully before the editor is cancelled. Running alone must therefore not
// mark the entry; that takes Apply.
TEST_F(ErrorReviewTest, CancelledStatementEditorChangesNothing)
{
    ASSERT_TRUE(makeConvert(kSqliteReview));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ModalScript answers;
    answers.OnDialog([](QDialog* dialog) {
        if (auto* editor = qobject_cast<TFrom_EditSQLAndRun*>(dialog)) {
            editor->Editor()->setPlainText(QStringLiteral("select 1"));
            editor->RunStatement();
            editor->CancelButton()->click();
        } else {
            dialog->reject();
        }
    });
    form->RunSQLButton()->click();
    ASSERT_NE(form->CurrentEntry(), nullptr);
    EXPECT_EQ(form->CurrentEntry()->State, ErrorState::None);
    EXPECT_TRUE(form->CurrentEntry()->ExecutedSQL.isEmpty());
}

// The entry was rejected for its repeated id, while each of its values fits its own column. A
// check of single fields therefore finds nothing to mark.
TEST_F(ErrorReviewTest, CheckFieldsWithNothingRejectedSaysSoAndDropsTheScratchCopy)
{
    ASSERT_TRUE(makeConvert(kSqliteReview));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ModalScript answers;
    form->CheckFieldButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "No error found,check the fields successful");
    // SQLite's LIKE ignores the case of ASCII letters, so the pattern also finds a name ending in
    // _Copy.
    EXPECT_EQ(str(value(QStringLiteral("select count(*) from sqlite_master where name like '%copy%'"))), "0");
}

TEST_F(ErrorReviewTest, ATableWithoutDestinationCannotBeCheckedAndSaysWhich)
{
    ASSERT_TRUE(makeConvert(kSqliteReview));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    // Dropped after the error was recorded, so the entry is complete but there is no structure
    // left to copy for the check.
    exec(QStringLiteral("drop table %1").arg(quoted(m_table)));
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(m_convert.get());
    ModalScript answers;
    form->CheckFieldButton()->click();
    EXPECT_EQ(str(answers.LastMessage()),
              "Copy table structure fial,source table is \"" + str(m_table) + "\"");
    // The table is already gone; with an empty name TearDown does not try to drop it.
    m_table.clear();
}

// ---------------------------------------------------------------- the list and paging

TEST_F(ErrorReviewTest, TheTableViewListsTablesAndLooseEntriesAndTheGroupViewTheTablesEntries)
{
    // Six errors are recorded by hand: a connection failure, two for alpha, two for beta and a
    // parameter error. The numbers run through the whole file, so the two loose entries are 0001
    // and 0006 and those of beta 0004 and 0005. The table view shows four items, one for each
    // table and one for each loose entry.
    ASSERT_TRUE(makeConvert(kSqliteReview));
    TErrInfoList errors(&m_store);
    TErrTrack& track = errors.Track();
    // With empty names no table is current, so the error that follows is a loose entry.
    track.BeginTable(QString(), QString());
    track.RecordPlainError(QStringLiteral("cannot connect"), QStringLiteral("connect"), -1, -1,
                           ErrorKind::ConnectDatabase);
    for (const QString& table : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
        track.BeginTable(table, table.toUpper());
        track.CurrentFieldDefs = &m_source.defs;
        track.CurrentMetadata = &m_source.fields;
        track.CurrentFieldMatch = kFieldMatch;
        for (int i = 0; i < 2; ++i) {
            // The row lives for one round only. Its id is the loop counter, which later tells the
            // two entries of a table apart.
            const auto row = m_source.row({QString::number(i), QStringLiteral("x"), QStringLiteral("1")});
            track.RecordError(QStringLiteral("constraint failed"), QStringLiteral("insert"), 19,
                              int(TDBKind::SQLite), row.get(), ErrorKind::InsertRecord);
        }
    }
    track.BeginTable(QString(), QString());
    track.RecordPlainError(QStringLiteral("bad value"), QString(), 7, int(TDBKind::ConvertFieldType),
                           ErrorKind::SetParameter);
    track.CloseListFile();

    TErrorListView_Form form(&openView(), m_convert.get());
    form.show();
    ProcessEvents();
    QStringList items;
    for (int i = 0; i < form.ListBox()->count(); ++i)
        items << form.ListBox()->item(i)->text();
    EXPECT_EQ(str(items.join(u'|')),
              "table alpha, 2 errors|table beta, 2 errors|Error [0001]:Connect database error|"
              "Error [0006]:Set SQL paramter error");
    EXPECT_EQ(str(form.ErrorCountLabel()->text()), "Total 6 errors");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (1-6)");
    EXPECT_EQ(form.PageControl()->currentIndex(), 0);
    EXPECT_EQ(str(form.GroupNameValue()->text()), "alpha");
    EXPECT_EQ(str(form.DestTableNameValue()->text()), "ALPHA");
    EXPECT_EQ(str(form.GroupErrorCountValue()->text()), "2");
    EXPECT_TRUE(form.MetaDataMemo()->toPlainText().startsWith(QStringLiteral("fieldname=id\t")));
    EXPECT_EQ(str(form.MappingMemo()->toPlainText()), "id=id\nname=name\nbig=big");
    EXPECT_TRUE(form.OpenButton()->isEnabled());
    EXPECT_FALSE(form.UpButton()->isEnabled());
    EXPECT_FALSE(form.ReexecuteButton()->isEnabled());
    SaveScreenshot(&form, QStringLiteral("error-review-tables"));

    // The connection failure: no row, so no row actions; no kind and code, no panel.
    form.ListBox()->setCurrentRow(2);
    ASSERT_NE(form.CurrentEntry(), nullptr);
    EXPECT_EQ(str(form.ErrorMessageMemo()->toPlainText()), "cannot connect");
    EXPECT_EQ(str(form.SQLMemo()->toPlainText()), "connect");
    // isHidden() tells whether the panel itself was hidden, independent of its parents. The entry
    // was recorded with -1 for both code and kind, so there is nothing to show in it.
    EXPECT_TRUE(form.ErrorCodePanel()->isHidden());
    EXPECT_FALSE(form.ReexecuteButton()->isEnabled());
    EXPECT_FALSE(form.CheckFieldButton()->isEnabled());
    // Running a statement needs no recorded row, only a statement, and this entry has the text
    // "connect". The next entry has an empty one, and there the button is off.
    EXPECT_TRUE(form.RunSQLButton()->isEnabled());
    EXPECT_EQ(form.EditorCount(), 0);
    EXPECT_TRUE(form.OpenButton()->isEnabled());

    form.ListBox()->setCurrentRow(3);
    EXPECT_FALSE(form.ErrorCodePanel()->isHidden());
    EXPECT_EQ(str(form.DBTypeLabel()->text()), "Error type:ConvertFieldType");
    EXPECT_EQ(str(form.ErrorCodeLabel()->text()), "Error code:7");
    EXPECT_FALSE(form.RunSQLButton()->isEnabled()) << "no statement";

    // Opening a table lists its entries with their running numbers.
    form.ListBox()->setCurrentRow(1);
    // Row 1 is beta, so this also shows that the group view filters by the selected table and does
    // not simply take the first.
    form.OpenSelected();
    EXPECT_TRUE(form.GroupView());
    EXPECT_EQ(str(form.GroupFilter()), "beta");
    items.clear();
    for (int i = 0; i < form.ListBox()->count(); ++i)
        items << form.ListBox()->item(i)->text();
    EXPECT_EQ(str(items.join(u'|')), "Error [0004]:Insert record error|Error [0005]:Insert record error");
    EXPECT_TRUE(form.UpButton()->isEnabled());
    EXPECT_FALSE(form.OpenButton()->isEnabled());
    EXPECT_EQ(str(form.DBTypeLabel()->text()), "Error type:SQLite");
    EXPECT_EQ(str(form.ErrorCodeLabel()->text()), "Error code:19");
    EXPECT_EQ(str(form.EditorText(0)), "0");
    form.ListBox()->setCurrentRow(1);
    EXPECT_EQ(str(form.EditorText(0)), "1");
    EXPECT_EQ(form.EditorTable(), QStringLiteral("beta"));

    form.UpButton()->click();
    EXPECT_FALSE(form.GroupView());
    // Back to the same four items. The selected one is a table again, so there is no current
    // entry.
    EXPECT_EQ(form.ListBox()->count(), 4);
    EXPECT_EQ(form.CurrentEntry(), nullptr);
}

TEST_F(ErrorReviewTest, PagingWalksTheListFilesAndStopsAtBothEnds)
{
    // One error more than a list file holds gives two files, 1 to 300 and 301 alone. The entries
    // are only listed and never executed, so neither a table nor a convert is needed.
    TErrInfoList errors(&m_store);
    TErrTrack& track = errors.Track();
    track.BeginTable(kSourceTable, QStringLiteral("PEOPLE"));
    track.CurrentFieldDefs = &m_source.defs;
    track.CurrentMetadata = &m_source.fields;
    // Counts from 1, so that a row's id equals the running number of its error.
    for (int i = 1; i <= kErrorsPerListFile + 1; ++i) {
        const auto row = m_source.row({QString::number(i), QStringLiteral("x"), QStringLiteral("\\N")});
        track.RecordError(QStringLiteral("duplicate"), QStringLiteral("insert"), 1555,
                          int(TDBKind::SQLite), row.get(), ErrorKind::InsertRecord);
    }
    track.CloseListFile();

    TErrorListView_Form form(&openView(), nullptr);
    form.show();
    ProcessEvents();
    auto firstItem = [&form] { return str(form.ListBox()->item(0)->text()); };
    EXPECT_EQ(str(form.ErrorCountLabel()->text()), "Total 301 errors");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (1-300)");
    EXPECT_EQ(firstItem(), "table people, 300 errors");

    // Presses a paging button found by its object name. The assertion inside returns from the
    // lambda only.
    auto page = [&form](const char* name) {
        auto* button = form.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    };
    form.OpenSelected();
    page("SpeedButton_Next");
    EXPECT_FALSE(form.GroupView()) << "paging goes back to the table view";
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (301-301)");
    // The number after the table counts its errors in the file on view, not in the whole store, so
    // the same table shows 300 on the first page and 1 on the second.
    EXPECT_EQ(firstItem(), "table people, 1 errors");
    form.OpenSelected();
    // The running number goes on across files instead of starting again at 0001.
    EXPECT_EQ(firstItem(), "Error [0301]:Insert record error");
    page("SpeedButton_Next");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (301-301)") << "the last file stays";
    page("SpeedButton_Prior");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (1-300)");
    page("SpeedButton_Prior");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (1-300)") << "the first file stays";
    page("SpeedButton_Last");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (301-301)");
    page("SpeedButton_First");
    EXPECT_EQ(str(form.FileInfoLabel()->text()), "Viewing errors (1-300)");
    form.OpenSelected();
    EXPECT_EQ(form.ListBox()->count(), 300);
    // Item 299 is the last of the 300, so its number shows that the list follows the order of
    // recording without a gap.
    EXPECT_EQ(str(form.ListBox()->item(299)->text()), "Error [0300]:Insert record error");
}

// ---------------------------------------------------------------- configuration

TEST_F(ErrorReviewTest, WithoutConfigurationTheRowActionsSayWhichFileIsMissingUntilOneIsLoaded)
{
    // The convert is used here to fill the table and save the file, but the window gets none. Row
    // actions must be off and name the recorded file until that file is loaded, after which the
    // window makes its own connection and the row can be written.
    ASSERT_TRUE(makeConvert(kSqliteReview));
    const QString config = saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(nullptr);
    EXPECT_TRUE(form->ConfigButton()->isEnabled());
    EXPECT_TRUE(form->OwnsConvert());
    EXPECT_FALSE(form->ReexecuteButton()->isEnabled());
    // The method is called directly because a click on the disabled button would do nothing.
    // Catching the exception by hand allows its message to be checked, which has to name the file
    // stored with the errors.
    try {
        form->Reexecute();
        ADD_FAILURE() << "a row action without configuration raises";
    } catch (const EKelvaneError& error) {
        EXPECT_EQ(str(error.message()), "Load configuration fial,file name=\"" + str(config) + "\"");
    }

    // The configuration the errors were recorded with loads without a question.
    ModalScript answers;
    form->LoadConfiguration(config);
    EXPECT_TRUE(answers.Messages().isEmpty());
    ASSERT_NE(form->Convert(), nullptr);
    ASSERT_NE(form->DestConnection(), nullptr);
    // The connection belongs to the kind given in the loaded configuration.
    EXPECT_EQ(form->DestConnection()->Kind(), int(TDBKind::SQLite));
    EXPECT_TRUE(form->ReexecuteButton()->isEnabled());
    // The id 1 is taken by Ann, so the row needs a free one to be accepted.
    form->SetEditorText(0, QStringLiteral("5"));
    form->ReexecuteButton()->click();
    EXPECT_EQ(str(answers.LastMessage()), "Reexecution successful!");
}

// The errors are recorded with people.VTcfg. Saving other.VTcfg afterwards gives an identical
// configuration a new identifier, and the identifier alone is enough to bring up the question.
TEST_F(ErrorReviewTest, AnotherConfigurationIsOnlyUsedWhenTheUserAgrees)
{
    ASSERT_TRUE(makeConvert(kSqliteReview));
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    const QString other = saveConfig(QStringLiteral("other.VTcfg")); // a new identifier
    std::unique_ptr<TErrorListView_Form> form = openFirstEntry(nullptr);

    ModalScript answers;
    // After No the window must be as before: no convert, and the row actions still off.
    answers.Push(QMessageBox::No);
    form->LoadConfiguration(other);
    ASSERT_EQ(answers.Messages().size(), 1);
    EXPECT_EQ(str(answers.Messages().first()),
              "Loaded configuration file is NOT the one used while errors are generated. Continue "
              "using this file?");
    EXPECT_EQ(form->Convert(), nullptr);
    EXPECT_FALSE(form->ReexecuteButton()->isEnabled());

    answers.Push(QMessageBox::Yes);
    form->LoadConfiguration(other);
    EXPECT_NE(form->Convert(), nullptr);
    EXPECT_TRUE(form->ReexecuteButton()->isEnabled());

    // The file does not exist. The convert accepted just before is not kept either, so a failed
    // load cannot leave the window working on an older configuration.
    EXPECT_THROW(form->LoadConfiguration(m_dir.filePath(QStringLiteral("missing.VTcfg"))), EKelvaneError);
    EXPECT_EQ(form->Convert(), nullptr) << "a failed load leaves no convert";
}

TEST_F(ErrorReviewTest, TheWindowKeepsTheTimeSuffixOffWhileItIsOpen)
{
    ASSERT_TRUE(makeConvert(kSqliteReview));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    // Set after makeConvert(), which turns the option off. ShowErrorList() has to turn it off for
    // the time the window is open and bring back this value afterwards.
    DBOption().UseTimeSuffix = true;
    // Starts as true, so the expectation below also fails if the window never opened.
    bool suffixWhileOpen = true;
    ModalScript answers;
    answers.OnDialog([&](QDialog* dialog) {
        suffixWhileOpen = DBOption().UseTimeSuffix;
        dialog->accept();
    });
    ShowErrorList(&openView(), m_convert.get());
    EXPECT_FALSE(suffixWhileOpen);
    EXPECT_TRUE(DBOption().UseTimeSuffix);
}

// ---------------------------------------------------------------- the start-up operation

TEST_F(ErrorReviewTest, TheShowErrorOperationOpensTheStoreWithTheRecordedConfiguration)
{
    // Runs the operation twice on the same store. With the recorded configuration in place the
    // hook gets a convert for SQLite; after the file has been saved again under a new identifier
    // it is still called, but without a convert.
    ASSERT_TRUE(makeConvert(kSqliteReview));
    saveConfig(QStringLiteral("people.VTcfg"));
    createTable(20);
    record({{"1", "Ann", "10"}, {"1", "Bob", "\\N"}});
    const QString errorFile = QDir(m_runFolder).filePath(QStringLiteral("error/error.errinfo"));
    ASSERT_TRUE(IsErrorInfoFile(errorFile));
    EXPECT_FALSE(IsErrorInfoFile(QDir(m_runFolder).filePath(QStringLiteral("error/other.errinfo"))));
    // The file lies in the "error" folder of the run, so the dump folder is two levels above it:
    // run/error/error.errinfo gives run. cleanPath() removes differences in separators before
    // comparing.
    EXPECT_EQ(QDir::cleanPath(DumpFolderOfErrorInfo(errorFile)), QDir::cleanPath(m_runFolder));

    int calls = 0;
    int sumCount = -1;
    int destKind = -1;
    // Stands in for the review window, so the operation can be followed without a dialog. What is
    // needed from its arguments is copied out while the call lasts.
    SetErrorReviewHook([&](TErrInfoList& errors, IDBConvert* convert) {
        ++calls;
        sumCount = errors.Track().SumCount();
        destKind = convert && convert->DestConfig() ? convert->DestConfig()->Kind() : -1;
    });
    TRunParam params;
    params.Operation = int(TOperation::ShowError);
    params.ErrorFile = errorFile;
    EXPECT_EQ(RunShowErrorOperation(params), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sumCount, 1);
    EXPECT_EQ(destKind, int(TDBKind::SQLite));

    // A configuration file that is no longer the one of the errors gives no convert.
    saveConfig(QStringLiteral("people.VTcfg"));
    EXPECT_EQ(RunShowErrorOperation(params), 0);
    EXPECT_EQ(calls, 2);
    // The first call left the SQLite kind here, so -1 shows that the second call really came
    // without a convert.
    EXPECT_EQ(destKind, -1);
}

TEST_F(ErrorReviewTest, TheShowErrorOperationAsksForTheFileAndRefusesOthers)
{
    // ErrorFile stays empty in both parts, and that is what makes the operation ask for the file.
    // The counter must still be 0 at the end, since neither a cancelled nor a refused choice may
    // open the review.
    int calls = 0;
    SetErrorReviewHook([&](TErrInfoList&, IDBConvert*) { ++calls; });
    TRunParam params;
    params.Operation = int(TOperation::ShowError);

    // Cancelling the file dialog ends silently.
    {
        ModalScript answers;
        answers.OnDialog([](QDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(RunShowErrorOperation(params), 0);
        EXPECT_TRUE(answers.Messages().isEmpty());
    }
    // A file that is no error information file is refused with the message.
    const QString stray = m_dir.filePath(QStringLiteral("stray.errinfo"));
    // The file really is created, though left empty, so it is refused for not being the expected
    // error information file and not for a wrong path.
    QFile file(stray);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        ModalScript answers;
        answers.OnDialog([&](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(stray);
            // The name edit answers selectedFiles() at once; done() does not wait for the
            // dialog's directory model as its own accept does.
            if (auto* nameEdit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameEdit->setText(stray);
            // done() is public in QDialog but protected in QFileDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(files)->done(QDialog::Accepted);
        });
        EXPECT_EQ(RunShowErrorOperation(params), 0);
        ASSERT_EQ(answers.Messages().size(), 1);
        EXPECT_EQ(str(answers.Messages().first()), "File not found ,the file name: \n \"error\\error.errinfo\"");
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
