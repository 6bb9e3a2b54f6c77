// The destination table writer against real destinations: SQLite files always, the
// PostgreSQL and MariaDB servers of KELVANE_TEST_PG / KELVANE_TEST_MYSQL when they are
// set (else those cases skip with the reason). Every case runs for every kind twice,
// once on the one-row path (BatchRows=1) and once batched (BatchRows=300), and expects
// the same outcome from both: rows written, error entries with their rows and
// statements, repairs, log lines and commit points.
#include "database/UniDacImportTable.h"

#include "ConformanceTarget.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "database/CreateTable.h"
#include "database/DBConvertManager.h"
#include "database/UniDACConnection_Unit.h"
#include "database/pack/Pack.h"
#include "database/pack/Providers.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TextHelpers.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// The writer, the connection and the code lists take a database kind as a plain int, so the enum
// values are cast once here.
constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kOracle = int(TDBKind::Oracle);
constexpr int kAccess = int(TDBKind::Access);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);

std::string str(const QString& text) { return text.toStdString(); }

// ---------------------------------------------------------------- without a database

TEST(FieldLenthErrorCodeListTest, CodesComeFromTheKindsSection)
{
    // Pairs a kind with the full list of codes expected for it, in order, because the vectors are
    // compared as a whole.
    struct Case {
        int kind;
        std::vector<int> codes;
    };
    // SQLite's list is empty. For it the inner loop below runs zero times, and the two negative
    // checks carry the case.
    const Case cases[] = {{kOracle, {12899, 1401}},
                          {kAccess, {98}},
                          {kMySQL, {1406}},
                          {kPostgreSQL, {22001}},
                          {kSQLite, {}}};
    for (const Case& c : cases) {
        const TFieldLenthErrorCodeList list(c.kind);
        EXPECT_EQ(list.Codes(), c.codes) << DBKindName(c.kind).toStdString();
        for (int code : c.codes)
            EXPECT_TRUE(list.IsLengthError(code));
        // -1 is also what an unreadable code name is stored as, so it must not match for any kind;
        // the next test puts a real -1 into a list.
        EXPECT_FALSE(list.IsLengthError(-1));
        // 1062 is MySQL's duplicate key error. Were it taken for a length error, a repeated key
        // would set off the widening of a column.
        EXPECT_FALSE(list.IsLengthError(1062));
    }
}

TEST(FieldLenthErrorCodeListTest, ANameThatIsNoNumberCountsMinusOneAndNeverMatches)
{
    // A module local to this test goes in as the second constructor argument, so the expected
    // codes depend on the two lines added below and not on the shipped tables.
    TStoreModule tables(QStringLiteral("tables"));
    TQxStringsComponet& store = tables.AddStore(kLengthErrorCodeListStore);
    LineList& section = store.Section(QStringLiteral("Oracle"));
    // The part before the equals sign should be the code. "x12" does not convert, so the line is
    // kept as -1 in its place instead of being dropped, which gives {-1, 1401}.
    section.add(QStringLiteral("x12=not a number"));
    section.add(QStringLiteral("1401=too large"));
    const TFieldLenthErrorCodeList list(kOracle, &tables);
    EXPECT_EQ(list.Codes(), (std::vector<int>{-1, 1401}));
    // The list does hold -1 here, yet the answer must be false, so a plain search of Codes() would
    // not be enough.
    EXPECT_FALSE(list.IsLengthError(-1));
    EXPECT_TRUE(list.IsLengthError(1401));
}

TEST(FieldLenthErrorCodeListTest, TwoSlotsRebuildTheOneFilledEarlier)
{
    // The two slots outlive a single test, so they are emptied first; a kind left by an earlier
    // test would change which slot is replaced. An empty slot reports kind -1.
    FreeFieldLengthErrorCodeLists();
    EXPECT_EQ(FieldLengthErrorCodeSlotKinds(), (std::vector<int>{-1, -1}));
    EXPECT_TRUE(IsFieldLengthError(kOracle, 12899));
    EXPECT_TRUE(IsFieldLengthError(kMySQL, 1406));
    EXPECT_EQ(FieldLengthErrorCodeSlotKinds(), (std::vector<int>{kOracle, kMySQL}));
    // Asking again for a cached kind changes nothing.
    EXPECT_TRUE(IsFieldLengthError(kOracle, 1401));
    EXPECT_EQ(FieldLengthErrorCodeSlotKinds(), (std::vector<int>{kOracle, kMySQL}));
    // A third kind replaces the slot filled first (Oracle), then the next one (MySQL).
    EXPECT_TRUE(IsFieldLengthError(kPostgreSQL, 22001));
    EXPECT_EQ(FieldLengthErrorCodeSlotKinds(), (std::vector<int>{kPostgreSQL, kMySQL}));
    // 1406 belongs to MySQL, so Oracle answers false. The question still loads Oracle's list, and
    // it goes into the second slot, because the first was the one refilled last.
    EXPECT_FALSE(IsFieldLengthError(kOracle, 1406));
    EXPECT_EQ(FieldLengthErrorCodeSlotKinds(), (std::vector<int>{kPostgreSQL, kOracle}));
    // Leaves both slots empty for whatever test runs next in this process.
    FreeFieldLengthErrorCodeLists();
}

// The message text of a conversion error is looked up in the process-wide string resources, so
// these tests install the English texts first.
class ConvertFieldErrorTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
    }
    // Runs before the fixture's members are destroyed, so the manager is reset while m_texts still
    // exists.
    void TearDown() override { StringResourceManager().Reset(); }

private:
    std::unique_ptr<TStoreModule> m_texts;
};

TEST_F(ConvertFieldErrorTest, CodeAndLongMessageNameBothKinds)
{
    // The arguments are the cause, the field name, the source type and the destination type. The
    // long message wraps the cause in the field and the two type names.
    const TConvertFieldError error(QStringLiteral("'abc' is not a valid integer value"),
                                   QStringLiteral("QTY"), TReadDataFieldType::rftString,
                                   TReadDataFieldType::rftInteger);
    // The code depends on both types: 102 for String to Integer here, 1311 for Memo to
    // rttTimeStamp below, and 104 for String to Int64 in the conversion test against SQLite.
    EXPECT_EQ(error.ErrorCode(), 102);
    EXPECT_EQ(str(error.LongMessage()),
              "Field \"QTY\" migrate fail,from data type \"String\" to data type \"Integer\". "
              "Error: 'abc' is not a valid integer value");
    const TConvertFieldError stamp(QStringLiteral("e"), QStringLiteral("T"),
                                   TReadDataFieldType::rftMemo, TReadDataFieldType::rttTimeStamp);
    EXPECT_EQ(stamp.ErrorCode(), 1311);
    EXPECT_TRUE(stamp.LongMessage().contains(QStringLiteral("\"Memo\" to data type \"rttTimeStamp\"")));
}

// The dialect decides how a batch travels to a destination: COPY, one insert with many value rows,
// an array execute, or no batch at all.
TEST(BatchInsertDialectTest, EveryWritableKindHasItsForm)
{
    EXPECT_EQ(BatchInsertDialect(kPostgreSQL).Form, TBatchInsertForm::Copy);
    const TBatchInsertDialect mysql = BatchInsertDialect(kMySQL);
    EXPECT_EQ(mysql.Form, TBatchInsertForm::MultiRowInsert);
    // MySQL counts the placeholders of a prepared statement in 16 bits. With 300 rows in one
    // statement, 218 columns still fit (65400 parameters) but 219 do not (65700), so a wide table
    // needs smaller statements.
    EXPECT_EQ(mysql.MaxParameters, 65535);
    // MySQL tables can live in an engine without transactions, such as MyISAM, where a rollback
    // does not take rows back.
    EXPECT_FALSE(mysql.TransactionalCheck.isEmpty());
    const TBatchInsertDialect sqlite = BatchInsertDialect(kSQLite);
    EXPECT_EQ(sqlite.Form, TBatchInsertForm::ArrayExecute);
    EXPECT_FALSE(sqlite.Savepoint.isEmpty());
    EXPECT_FALSE(sqlite.ReleaseSavepoint.isEmpty());
    const TBatchInsertDialect oracle = BatchInsertDialect(kOracle);
    EXPECT_EQ(oracle.Form, TBatchInsertForm::ArrayExecute);
    // Oracle has savepoints but no statement to release one, so code that uses the dialect must
    // cope with an empty release text.
    EXPECT_TRUE(oracle.ReleaseSavepoint.isEmpty());
    // None stands for a kind without a batch form. The writer reports the same value when
    // BatchRows is 1.
    EXPECT_EQ(BatchInsertDialect(kAccess).Form, TBatchInsertForm::None);
}

// ---------------------------------------------------------------- against destinations

struct WriterTarget {
    // Becomes part of the generated test name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    int kind;
    const char* variable; // none: a SQLite file
    // Written into the MainProperty_ProviderName setting, and for a server also used when its
    // settings are read from the environment.
    const char* provider;
};

// One parameter of the suite: a destination together with the number of rows the writer may
// collect.
struct WriterCase {
    WriterTarget target;
    int batchRows;
};

const WriterTarget kSqliteTarget{"SQLite", kSQLite, nullptr, "SQLite"};
const WriterTarget kPostgresTarget{"PostgreSQL", kPostgreSQL, "KELVANE_TEST_PG", "PostgreSQL"};
const WriterTarget kMysqlTarget{"MySQL", kMySQL, "KELVANE_TEST_MYSQL", "MySQL"};

// Both row counts appear for every destination, so a difference between the one-row and the
// batched path shows up as one failing case of a pair. 300 is also the number of writes between
// two commits.
const WriterCase kWriterCases[] = {
    {kSqliteTarget, 1},   {kSqliteTarget, 300}, {kPostgresTarget, 1},
    {kPostgresTarget, 300}, {kMysqlTarget, 1},  {kMysqlTarget, 300},
};

// One source column: its layout entry and its MySQL metadata.
struct SourceColumn {
    QString name;
    TFieldType type;
    QString typeName;
    bool notNull = false;
    // -1 in precision, length or scale means that the column has no such value: the integer helper
    // leaves length at -1, the text helper precision and scale.
    int precision = -1;
    int length = -1;
    int scale = -1;
};

SourceColumn IntColumn(const QString& name, bool notNull = false)
{
    return {name, TFieldType::ftInteger, QStringLiteral("int"), notNull, 11, -1, 0};
}

// The length is in characters as declared in the source; the writer creates the destination column
// from it, and the widening tests start from that value.
SourceColumn TextColumn(const QString& name, int length, bool notNull = false)
{
    return {name, TFieldType::ftWideString, QStringLiteral("varchar"), notNull, -1, length, -1};
}

// What the copy engine hands a writer for one MySQL source table.
struct Source {
    // Fills the three lists in step, so position i is the same column in the layout, the metadata
    // and the field pairs. A test that adds a line to pairs shifts that position on purpose.
    explicit Source(std::vector<SourceColumn> columns)
    {
        for (const SourceColumn& c : columns) {
            defs.Add(c.name, c.type, c.notNull);
            fields.Add(std::make_unique<TFieldMetadata>(c.name, c.typeName, c.notNull, c.precision,
                                                        c.length, c.scale));
            // Source and destination names are equal here; the upper case seen in the destination
            // comes from the naming options and not from the pair.
            pairs.add(c.name + u'=' + c.name);
        }
    }
    // Must run before prepare(), which passes the index list on only when it has entries. With a
    // key the writer also gets an update statement and accepts write modes 1 and 2.
    void primaryKey(const QString& column)
    {
        IIndexMetadata& primary = indexes.AddIndex(QStringLiteral("PRIMARY"));
        primary.IsPrimary = true;
        primary.IsUnique = true;
        // AddField answers the new index field, so its destination name can be set in the same
        // statement.
        primary.AddField(column).DestName = column;
    }
    // A row; "\\N" is NULL.
    std::unique_ptr<TReadDataRecord_Hash> row(const QStringList& values) const
    {
        // The record is laid out by defs, so values go by position and not by name.
        auto record = std::make_unique<TReadDataRecord_Hash>(defs);
        // Runs over the values given, not over the columns: a shorter list leaves the last fields
        // unset, and a list longer than the layout must not be passed.
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i) == QStringLiteral("\\N"))
                record->Field(i).SetNull();
            else
                record->Field(i).SetAsText(values.at(i));
        }
        return record;
    }

    // prepare() hands the addresses of defs and fields to the error track and passes the lists to
    // the writer, so a Source has to stay alive and in place while rows are written.
    TDatasetFieldDefList defs;
    TFieldMetadataList fields;
    LineList pairs;
    IIndexMetadataList indexes;
};

// An error entry as the review window reads it back.
struct Entry {
    QString message;
    QString sql;
    // One of the ErrorKind values: InsertRecord for a row the destination refused, SetParameter
    // for a value that could not be converted, ConnectDatabase for a lost connection.
    int kind = 0;
    // The destination's kind for errors it raised itself, or kConvertFieldErrorDBKind when the
    // conversion failed before the destination saw the row.
    int dbKind = 0;
    // Read it together with dbKind: it is the database's own error code, or a conversion code such
    // as 102.
    int code = 0;
    QString id;   // the record's "id" field, empty without a record
    QString name; // its "name" field
};

// Works with two connections to one destination. The writer uses m_destination, while m_observer
// reads from outside its transaction and so sees committed rows only; that is what makes the
// commit points testable. Global options, string resources and the log are changed per test and
// put back in TearDown.
class WriterTest : public testing::TestWithParam<WriterCase> {
protected:
    // Runs once per suite, and so again for the suite derived from this fixture; both calls must
    // stand being repeated in one process.
    static void SetUpTestSuite()
    {
        pack::RegisterDataAccessProviders();
        InstallDBConvertManager();
    }

    void SetUp() override
    {
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        InstallErrorCodeHook();
        InstallUniDacImportTable();
        // Naming options are process-wide. The test starts from defaults plus the two set below,
        // and TearDown puts the saved copy back.
        m_savedOptions = DBOption();
        DBOption() = TDBOption();
        // With quoting and upper case on, a column "id" becomes "ID" in double quotes, or in
        // backticks on MySQL. The expected statements rely on this.
        DBOption().QuoteNames = true;
        DBOption().UpperCaseNames = true;
        m_savedGlobal.assign(GlobalOptions());
        // Starts without any option, so a test that depends on one, such as
        // AutoChangeFieldNotNull, has to set it itself before it writes.
        GlobalOptions().clear();
        // Chooses the path: the writer's BatchRows() answers this value, 1 for row by row and 300
        // for batches.
        GlobalOptions().setValue(kBatchRowsOption, QString::number(GetParam().batchRows));
        // Several tests count log lines, so lines left by an earlier test must not be there.
        AppLog().Clear();
        ASSERT_TRUE(m_folder.isValid());

        // Without a destination the rest of the setup is left out, and m_observer, m_errors and
        // m_writer stay null. That is why the test bodies begin with SKIP_WITHOUT_DESTINATION and
        // TearDown checks m_observer.
        m_destination = open(true);
        if (!m_destination)
            return;
        // Not opened as a destination, so it does not get the session changes made for writing.
        m_observer = open(false);
        QDir().mkpath(m_folder.filePath(QStringLiteral("run")));
        // The error list writes its files below this folder, and entries() opens the same folder
        // again to read them.
        m_store.SetFolder(m_folder.filePath(QStringLiteral("run")));
        m_errors = std::make_unique<TErrInfoList>(&m_store);
    }

    void TearDown() override
    {
        // The writer goes first, since it works on the destination connection and reports into the
        // error list.
        m_writer.reset();
        m_errors.reset();
        // A SQLite file goes with the temporary folder; closing the observer first lets
        // the destination put its journal mode back at once. On a server the
        // destination goes first: an open transaction of its own would hold locks the
        // drops wait for.
        if (kind() == kSQLite)
            m_observer.reset();
        m_destination.reset();
        if (m_observer)
            for (const QString& table : m_tables) {
                // A listed table may not exist, for example when a test stopped before creating
                // it. The failure is swallowed per table so that the remaining ones are still
                // dropped.
                try {
                    m_observer->ExecSQL(QStringLiteral("drop table %1").arg(table));
                } catch (const std::exception&) {
                }
            }
        m_observer.reset();
        StringResourceManager().Reset();
        DBOption() = m_savedOptions;
        // Undoes the per-test options, including those a test set itself, even when its body
        // returned early.
        GlobalOptions().assign(m_savedGlobal);
        AppLog().Clear();
    }

    int kind() const { return GetParam().target.kind; }
    bool batched() const { return GetParam().batchRows > 1; }

    // A connection to the case's destination, or none (the test is skipped).
    std::unique_ptr<TUniDAC_Connection> open(bool asDestination)
    {
        const WriterTarget& target = GetParam().target;
        LineList settings;
        settings.add(QStringLiteral("MainProperty_ProviderName=") + QLatin1String(target.provider));
        if (!target.variable) {
            // Both connections of a case open this same file, so the observer reads what the
            // writer has committed.
            settings.add(QStringLiteral("MainProperty_Database=") + m_folder.filePath("dest.db"));
        } else {
            QString reason;
            // An unset variable is no failure: the reason is kept for the skip message and the
            // caller gets null.
            const std::optional<pack::ConnectionSettings> server =
                test::SettingsFromEnvironment(target.variable, QLatin1String(target.provider), reason);
            if (!server) {
                m_skipReason = reason;
                return nullptr;
            }
            settings.add(QStringLiteral("MainProperty_Username=") + server->UserName);
            settings.add(QStringLiteral("MainProperty_Password=") + server->Password);
            settings.add(QStringLiteral("MainProperty_Server=") + server->Server);
            settings.add(QStringLiteral("MainProperty_Database=") + server->Database);
            settings.add(QStringLiteral("MainProperty_Port=") + QString::number(server->Port));
        }
        auto connection = std::make_unique<TUniDAC_Connection>(target.kind);
        connection->ApplySettings(settings);
        QString message;
        int code = 0;
        // Failing to connect is a test failure and not a skip, because a server that was asked for
        // must not go untested unnoticed. The body then skips on the null pointer, but the
        // recorded failure stands.
        if (!connection->ConnectWithCode(message, code, asDestination)) {
            ADD_FAILURE() << "cannot connect to " << target.name << ": " << str(message);
            return nullptr;
        }
        return connection;
    }

    // A new unique table name, dropped at the end (its suffixed form too when given).
    QString newTable(const char* prefix, const QString& suffix = QString())
    {
        // Unique names keep runs that share a server from meeting each other's tables.
        const QString name = test::UniqueTableName(prefix);
        // Noted for the drop before the table exists, so it is cleaned up even if the test fails
        // halfway. The quoted name is stored because the options may differ by the time of
        // TearDown.
        m_tables << fullName(name);
        if (!suffix.isEmpty())
            m_tables << fullName(name + suffix);
        return name;
    }

    // The destination's quoted, upper-cased name of a table or column (no suffix).
    QString fullName(const QString& name) const { return m_destination->Builder().QuoteName(name); }

    // Sets up the error track for the table and answers a prepared writer. The fixture owns it,
    // and a second call destroys the first writer, so an earlier reference must not be used
    // afterwards.
    TUniDacImportTable& prepare(const QString& table, const Source& source, bool& created,
                                bool dropExisting = false, bool clearExisting = false)
    {
        // The track needs the table, layout, metadata and pairs before the first row, as failures
        // are recorded in that context.
        m_errors->Track().BeginTable(table, table);
        m_errors->Track().CurrentFieldDefs = &source.defs;
        m_errors->Track().CurrentMetadata = &source.fields;
        m_errors->Track().CurrentFieldMatch = source.pairs.text();
        std::unique_ptr<IImportTable> writer = m_destination->CreateWriter();
        // The concrete class is needed because the tests look at its statements, counters and
        // batch form.
        m_writer.reset(dynamic_cast<TUniDacImportTable*>(writer.release()));
        EXPECT_NE(m_writer, nullptr);
        // The created flag is an output. Tests set it beforehand to the opposite of what they
        // expect, so a Prepare that leaves it alone is noticed.
        const bool prepared = m_writer->Prepare(table, source.pairs, kMySQL, source.fields, source.defs,
                                                source.indexes.Count() ? &source.indexes : nullptr,
                                                dropExisting, clearExisting, created, m_errors.get(),
                                                false);
        EXPECT_TRUE(prepared);
        return *m_writer;
    }

    // Writes the rows and completes the writer; answers what each Write answered.
    std::vector<bool> writeAll(TUniDacImportTable& writer, const Source& source,
                               const std::vector<QStringList>& rows, bool complete = true)
    {
        std::vector<bool> answers;
        for (const QStringList& values : rows) {
            // The record lives for one turn of the loop only. A writer that collects rows has to
            // keep its own copy of the values, or the pending rows would refer to destroyed
            // records.
            const auto record = source.row(values);
            // On the batched path the answer comes before the row has reached the destination, so
            // it says little about success there; the error entries and counters do.
            answers.push_back(writer.Write(0, *record, m_errors.get()));
        }
        // Writes and commits what is still pending. Tests that look at the state in between pass
        // complete = false.
        if (complete)
            writer.Complete(m_errors.get());
        return answers;
    }

    // Every entry of the run's error store, in order (closes the list).
    std::vector<Entry> entries()
    {
        // The list is closed first so that its files are finished before they are read back.
        // Afterwards m_errors is null, so a test calls this only when it is done writing.
        m_errors.reset();
        std::vector<Entry> result;
        const QString folder = m_folder.filePath(QStringLiteral("run"));
        // Without an error there is no file, and that counts as an empty result.
        if (!QFile::exists(folder + QStringLiteral("/error/error.errinfo")))
            return result;
        // A second store and list over the same folder, so the check covers what was saved and not
        // what was still in memory.
        TFilePathDBDumpData store;
        store.SetFolder(folder);
        TErrInfoList list(&store);
        list.Track().OpenForViewing();
        // Entries are spread over pages counted from 1. OpenForViewing shows the first page, hence
        // ShowNext only from the second on.
        for (int page = 1; page <= list.Track().FileCount(); ++page) {
            if (page > 1)
                list.Track().ShowNext();
            for (int i = 0; i < list.EntryCount(); ++i) {
                const TErrInfo& info = list.Entries(i);
                Entry entry{info.Message, info.SQL, info.Kind, info.DBKind, info.ErrorCode, {}, {}};
                // An entry need not have a record, and a record need not have these fields; id and
                // name then stay empty.
                if (info.Record()) {
                    if (const IReadDataField* id = info.Record()->FieldByName(QStringLiteral("id")))
                        entry.id = id->AsString();
                    if (const IReadDataField* name = info.Record()->FieldByName(QStringLiteral("name")))
                        entry.name = name->AsString();
                }
                result.push_back(entry);
            }
        }
        return result;
    }

    // "id=name" lines of the table ordered by id.
    QStringList rowsOf(const QString& table, const QString& columns = QStringLiteral("ID,NAME"))
    {
        QStringList quoted;
        for (const QString& column : columns.split(u','))
            quoted << fullName(column);
        // Sorts by the first column. IDs are integers, so 10 comes after 9 and value(9) is the row
        // with ID 10. The query joins the two columns with an equals sign, and a NULL reads as
        // empty: "2=".
        std::unique_ptr<LineList> lines = m_observer->QueryList(
            QStringLiteral("select %1 from %2 order by 1").arg(quoted.join(u','), fullName(table)));
        // A query without an answer yields a marker line, so the comparison fails with readable
        // text instead of using a null pointer.
        return lines ? lines->lines() : QStringList{QStringLiteral("<no answer>")};
    }

    // The statement with every [name] written as the destination writes that name.
    QString q(const QString& text) const
    {
        // On PostgreSQL "create table [abc] ([ID] integer)" becomes create table "ABC" ("ID"
        // integer), and on MySQL the same with backticks. One statement text thus serves all
        // destinations.
        static const QRegularExpression name(QStringLiteral("\\[(\\w+)\\]"));
        QString out;
        qsizetype at = 0;
        for (const QRegularExpressionMatch& m : name.globalMatch(text)) {
            // Copies the text between the previous match and this one, then the quoted name; the
            // rest after the last match is added on return.
            out += text.mid(at, m.capturedStart() - at) + fullName(m.captured(1));
            at = m.capturedEnd();
        }
        return out + text.mid(at);
    }

    int countOf(const QString& table)
    {
        // Asked through the observer, so rows the writer has sent but not committed are not
        // counted.
        return m_observer->QueryValue(QStringLiteral("select count(*) from %1").arg(fullName(table))).toInt();
    }

    int logLinesWith(const QString& text) const
    {
        int n = 0;
        for (const QString& line : AppLog().Lines())
            if (line.contains(text))
                ++n;
        return n;
    }

    int columnLength(const QString& table, const QString& column)
    {
        const std::unique_ptr<TFieldMetadataList> fields = m_destination->GetFields(table);
        const IFieldMetadata* field = fields ? fields->FindByName(column) : nullptr;
        // -100 means that the column was not found. It differs from -1, which a field without a
        // length may carry.
        return field ? field->GetLength() : -100;
    }

    bool columnNotNull(const QString& table, const QString& column)
    {
        const std::unique_ptr<TFieldMetadataList> fields = m_destination->GetFields(table);
        const IFieldMetadata* field = fields ? fields->FindByName(column) : nullptr;
        // Also false when the column is missing, so a false answer alone does not prove that the
        // constraint was removed.
        return field && field->GetNotNull();
    }

    // Declared first and so destroyed last, after the connections and the store that keep files in
    // it.
    QTemporaryDir m_folder;
    QString m_skipReason;
    std::unique_ptr<TUniDAC_Connection> m_destination;
    std::unique_ptr<TUniDAC_Connection> m_observer;
    // m_errors holds a pointer to this store, so the store is declared before it and outlives it.
    TFilePathDBDumpData m_store;
    std::unique_ptr<TErrInfoList> m_errors;
    std::unique_ptr<TUniDacImportTable> m_writer;
    QStringList m_tables;

private:
    std::unique_ptr<TStoreModule> m_texts;
    TDBOption m_savedOptions;
    LineList m_savedGlobal;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// body. The do-while makes it a single statement that ends with the caller's semicolon.
#define SKIP_WITHOUT_DESTINATION()                                                           \
    do {                                                                                     \
        if (!m_destination || !m_observer)                                                   \
            GTEST_SKIP() << str(m_skipReason);                                               \
    } while (0)

TEST_P(WriterTest, InsertStatementNamesEveryLineAndSkipsLinesWithoutPair)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    // The pairs are now id=id, a line without a pair, and name=name. Parameters are numbered by
    // line, so name gets :p2 and there is no :p1.
    source.pairs.insert(1, QStringLiteral("no pair on this line"));
    const QString table = newTable("wr_stmt");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    EXPECT_TRUE(created);
    // Hides the fixture's q() within this test; it is just the quote character here.
    const QString q = kind() == kMySQL ? QStringLiteral("`") : QStringLiteral("\"");
    const QString upper = AsciiUpper(table);
    EXPECT_EQ(str(writer.InsertSQL()),
              str(QStringLiteral("insert into %1%2%1 (%1ID%1,%1NAME%1) values  (:p0,:p2)").arg(q, upper)));
    // No primary key was given, so there is nothing an update could search by.
    EXPECT_TRUE(writer.UpdateSQL().isEmpty());
    EXPECT_EQ(writer.BatchRows(), GetParam().batchRows);
    if (batched()) {
        const TBatchInsertForm expected = kind() == kPostgreSQL ? TBatchInsertForm::Copy
                                          : kind() == kMySQL    ? TBatchInsertForm::MultiRowInsert
                                                                : TBatchInsertForm::ArrayExecute;
        EXPECT_EQ(writer.BatchForm(), expected);
    } else {
        EXPECT_EQ(writer.BatchForm(), TBatchInsertForm::None);
    }
    // The value of line 2 reaches the parameter :p2.
    writeAll(writer, source, {{"1", "one"}, {"2", "two"}});
    EXPECT_EQ(rowsOf(table), (QStringList{"1=one", "2=two"}));
    EXPECT_TRUE(entries().empty());
}

TEST_P(WriterTest, WithQuotingOffNamesAreUpperCasedPlainAndTheKeyGivesAnUpdate)
{
    SKIP_WITHOUT_DESTINATION();
    // Set before prepare(), where the statements are built.
    DBOption().QuoteNames = false;
    Source source({IntColumn(QStringLiteral("id"), true), TextColumn(QStringLiteral("name"), 20)});
    source.primaryKey(QStringLiteral("id"));
    const QString table = newTable("wr_plain");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    const QString upper = AsciiUpper(table);
    EXPECT_EQ(str(writer.InsertSQL()),
              str(QStringLiteral("insert into %1 (ID,NAME) values  (:p0,:p1)").arg(upper)));
    // The update sets the key column as well, so the value searched for needs a parameter of its
    // own, :k0, next to :p0.
    EXPECT_EQ(str(writer.UpdateSQL()),
              str(QStringLiteral("update %1 set ID=:p0,NAME=:p1 where ID=:k0").arg(upper)));
    // This also completes the batch, so row 1 is in the table before the update looks for it. The
    // writer can be used again after Complete.
    writeAll(writer, source, {{"1", "one"}});
    // Mode 1 updates by the key; mode 2 only checks that there is one.
    const auto changed = source.row({"1", "uno"});
    EXPECT_TRUE(writer.Write(1, *changed, m_errors.get()));
    EXPECT_TRUE(writer.Write(2, *changed, m_errors.get()));
    // An unknown mode answers false and does not raise. The single row "1=uno" at the end shows
    // that none of the three calls inserted anything.
    EXPECT_FALSE(writer.Write(7, *changed, m_errors.get()));
    writer.Complete(m_errors.get());
    EXPECT_EQ(rowsOf(table), (QStringList{"1=uno"}));
}

TEST_P(WriterTest, KeyModesWithoutPrimaryKeyRaise)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    const QString table = newTable("wr_nokey");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    const auto row = source.row({"1", "one"});
    // Both modes search by the key, so without one they raise for the caller instead of recording
    // an error entry. The message has the table name as given, not in upper case.
    for (int mode : {1, 2}) {
        try {
            writer.Write(mode, *row, m_errors.get());
            ADD_FAILURE() << "mode " << mode << " did not raise";
        } catch (const EKelvaneError& error) {
            EXPECT_EQ(str(error.message()), "primary key not set! Table name=" + str(table));
        }
    }
}

TEST_P(WriterTest, RowsAreCommittedEvery300WritesAndTheStatementIsRenewedAfter300Uses)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    const QString table = newTable("wr_commit");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    std::vector<QStringList> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({QString::number(i), QStringLiteral("n%1").arg(i)});
    writeAll(writer, source, std::vector<QStringList>(rows.begin(), rows.begin() + 299), false);
    // At 299 rows both paths have an open commit interval. The batched path still holds all rows
    // itself, while the one-row path has sent them without committing; the observer sees 0 in
    // either case.
    EXPECT_EQ(writer.BatchCounter(), 299);
    EXPECT_EQ(writer.PendingRows(), batched() ? 299 : 0);
    EXPECT_EQ(countOf(table), 0);
    writeAll(writer, source, {rows.back()}, false);
    // The 300th row is committed with it.
    EXPECT_EQ(writer.BatchCounter(), 0);
    // The 300th write empties the batch and commits, and the commit counter starts again at 0.
    EXPECT_EQ(writer.PendingRows(), 0);
    // The use count has reached its limit but the statement is renewed only by the next use, which
    // is why it still reads 300 here and 0 after row 301.
    EXPECT_EQ(writer.StatementUseCount(), 300);
    EXPECT_EQ(countOf(table), 300);

    writeAll(writer, source, {{"301", "n301"}}, false);
    EXPECT_EQ(writer.BatchCounter(), 1);
    EXPECT_EQ(writer.StatementUseCount(), 0); // 301 uses: renewed
    EXPECT_EQ(countOf(table), 300);           // row 301 waits for Complete

    writer.Complete(m_errors.get());
    EXPECT_EQ(countOf(table), 301);
    EXPECT_EQ(writer.WrittenRowCount(), 301);
    EXPECT_EQ(writer.FailedRowCount(), 0);
    EXPECT_TRUE(entries().empty());
}

TEST_P(WriterTest, NullIntoNotNullFailsWithoutTheOption)
{
    SKIP_WITHOUT_DESTINATION();
    GlobalOptions().setValue(QStringLiteral("AutoChangeFieldNotNull"), QStringLiteral("False"));
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20, true)});
    const QString table = newTable("wr_nn_off");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    // The single answers are compared on the one-row path only, since a batched Write answers
    // before the destination has checked the row.
    const std::vector<bool> answers =
        writeAll(writer, source, {{"1", "a"}, {"2", "\\N"}, {"3", "c"}, {"4", "\\N"}, {"5", "e"}});
    if (!batched()) {
        EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, true}));
    }
    EXPECT_EQ(rowsOf(table), (QStringList{"1=a", "3=c", "5=e"}));
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 2u);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].kind, ErrorKind::InsertRecord);
        EXPECT_EQ(errors[i].dbKind, kind());
        // The one-row insert is recorded even when the row went through COPY or a multi-row
        // insert, so the entry describes a statement for that single row.
        EXPECT_EQ(errors[i].sql, writer.InsertSQL());
        EXPECT_NE(errors[i].code, -1);
    }
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
    EXPECT_EQ(errors[1].id, QStringLiteral("4"));
    EXPECT_TRUE(columnNotNull(table, QStringLiteral("NAME")));
    EXPECT_EQ(writer.FailedRowCount(), 2);
}

TEST_P(WriterTest, NullIntoNotNullDropsTheConstraintOnceWithTheOption)
{
    SKIP_WITHOUT_DESTINATION();
    GlobalOptions().setValue(QStringLiteral("AutoChangeFieldNotNull"), QStringLiteral("True"));
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20, true)});
    const QString table = newTable("wr_nn_on");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    writeAll(writer, source, {{"1", "a"}, {"2", "\\N"}, {"3", "c"}, {"4", "\\N"}, {"5", "e"}});
    // The log names the source's table and column, so "name" is in lower case although the
    // destination column is NAME.
    const QString removed = QStringLiteral("NOT NULL constraint on field \"%1.name\" removed").arg(table);
    const std::vector<Entry> errors = entries();
    if (kind() == kSQLite) {
        // SQLite cannot drop the constraint in place: the repair answers false and the
        // rows are recorded.
        EXPECT_EQ(rowsOf(table), (QStringList{"1=a", "3=c", "5=e"}));
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].id, QStringLiteral("2"));
        EXPECT_EQ(errors[1].id, QStringLiteral("4"));
        EXPECT_EQ(logLinesWith(removed), 0);
    } else {
        EXPECT_EQ(rowsOf(table), (QStringList{"1=a", "2=", "3=c", "4=", "5=e"}));
        EXPECT_TRUE(errors.empty());
        // Rows 2 and 4 both hold NULL, but the log line appears once: after the repair for row 2,
        // row 4 no longer meets a constraint.
        EXPECT_EQ(logLinesWith(QStringLiteral("[Warning]:") + removed), 1);
        EXPECT_FALSE(columnNotNull(table, QStringLiteral("NAME")));
        // The writer's own copy of the column metadata has to follow the change, or it would still
        // describe the column as NOT NULL.
        EXPECT_FALSE(writer.DestFields()->FindByName(QStringLiteral("NAME"))->GetNotNull());
    }
}

TEST_P(WriterTest, TooLongTextWidensTheColumnToTheCountRoundedUpToTen)
{
    SKIP_WITHOUT_DESTINATION();
    if (kind() == kSQLite)
        GTEST_SKIP() << "SQLite enforces no declared length";
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("a"), 20),
                   TextColumn(QStringLiteral("b"), 20), TextColumn(QStringLiteral("c"), 20)});
    const QString table = newTable("wr_len");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    // The column starts at 20. A length of 30 stays 30, while 31 becomes 40. The third text has
    // only 23 characters but counts 5 * 3 + 18 = 33, so it needs 40; counting characters would
    // give 30.
    const QString thirty(30, u'x');
    const QString thirtyOne(31, u'y');
    // 5 CJK characters of 3 bytes each and 18 Latin ones count 33.
    const QString cjk = QStringLiteral("中文字符集") + QString(18, u'z');
    std::vector<QStringList> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({QString::number(i), "a", "b", "c"});
    // Index 3 is the row with ID 4. Each long value sits in a column of its own and in a different
    // row, so three separate repairs happen among the twelve rows, each with one log line.
    rows[3] = {"4", thirty, "b", "c"};
    rows[6] = {"7", "a", thirtyOne, "c"};
    rows[9] = {"10", "a", "b", cjk};
    writeAll(writer, source, rows);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(countOf(table), 12);
    EXPECT_EQ(columnLength(table, QStringLiteral("A")), 30);
    EXPECT_EQ(columnLength(table, QStringLiteral("B")), 40);
    EXPECT_EQ(columnLength(table, QStringLiteral("C")), 40);
    EXPECT_EQ(logLinesWith(QStringLiteral("[Warning]:Expanding the fields ")), 3);
    // The values are kept whole.
    EXPECT_EQ(rowsOf(table, QStringLiteral("ID,C")).value(9), QStringLiteral("10=") + cjk);
    EXPECT_EQ(rowsOf(table, QStringLiteral("ID,B")).value(6), QStringLiteral("7=") + thirtyOne);
}

TEST_P(WriterTest, LengthErrorOnANumericSourceFieldIsRecordedNotRepaired)
{
    SKIP_WITHOUT_DESTINATION();
    if (kind() == kSQLite)
        GTEST_SKIP() << "SQLite enforces no declared length";
    const QString table = newTable("wr_num");
    // Made by hand so that an integer source field meets a short text column, which a table
    // created by the writer would not have.
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer, [CODE] varchar(2))").arg(table)));
    Source source({IntColumn(QStringLiteral("id")), IntColumn(QStringLiteral("code"))});
    bool created = true;
    TUniDacImportTable& writer = prepare(table, source, created);
    EXPECT_FALSE(created);
    writeAll(writer, source, {{"1", "12"}, {"2", "12345"}, {"3", "34"}});
    EXPECT_EQ(rowsOf(table, QStringLiteral("ID,CODE")), (QStringList{"1=12", "3=34"}));
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, ErrorKind::InsertRecord);
    // Both codes are on the length error lists, so the code alone would allow a repair. The
    // numeric source field is what rules it out, and CODE keeps its length of 2.
    EXPECT_EQ(errors[0].code, kind() == kMySQL ? 1406 : 22001);
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
    EXPECT_EQ(columnLength(table, QStringLiteral("CODE")), 2);
    EXPECT_EQ(logLinesWith(QStringLiteral("Expanding the fields")), 0);
}

TEST_P(WriterTest, TextThatIsNoNumberForAnIntegerColumnIsAConversionError)
{
    SKIP_WITHOUT_DESTINATION();
    const QString table = newTable("wr_conv");
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer, [QTY] integer)").arg(table)));
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("qty"), 10)});
    bool created = true;
    TUniDacImportTable& writer = prepare(table, source, created);
    writeAll(writer, source, {{"1", "5"}, {"2", "abc"}, {"3", "7"}});
    EXPECT_EQ(rowsOf(table, QStringLiteral("ID,QTY")), (QStringList{"1=5", "3=7"}));
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    // SQLite's INTEGER is a 64-bit integer column.
    const bool int64 = kind() == kSQLite;
    // The value fails while it is set into its parameter, before the destination sees the row. The
    // entry therefore carries the conversion kind and code instead of a database error.
    EXPECT_EQ(errors[0].kind, ErrorKind::SetParameter);
    EXPECT_EQ(errors[0].dbKind, kConvertFieldErrorDBKind);
    EXPECT_EQ(errors[0].code, int64 ? 104 : 102);
    EXPECT_EQ(errors[0].sql, writer.InsertSQL());
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
    EXPECT_TRUE(errors[0].message.startsWith(
        QStringLiteral("Field \"qty\" migrate fail,from data type \"String\" to data type \"%1\". Error: ")
            .arg(int64 ? QStringLiteral("Int64") : QStringLiteral("Integer"))))
        << str(errors[0].message);
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("abc")));
}

TEST_P(WriterTest, TimeSuffixLeavesTheExistingTableUntouched)
{
    SKIP_WITHOUT_DESTINATION();
    const QString suffix = QStringLiteral("_202401311000");
    // Registers both names for the drop, the plain table and the one with the suffix.
    const QString table = newTable("wr_sfx", suffix);
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer, [NAME] varchar(20))").arg(table)));
    m_observer->ExecSQL(q(QStringLiteral("insert into [%1] ([ID], [NAME]) values (9, 'old')").arg(table)));
    DBOption().UseTimeSuffix = true;
    DBOption().TableSuffix = suffix;
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    bool created = false;
    // Drop and clear are both asked for, yet they must work on the suffixed name only; the old row
    // in the plain table proves that they did.
    TUniDacImportTable& writer = prepare(table, source, created, true, true);
    EXPECT_TRUE(created);
    EXPECT_TRUE(writer.InsertSQL().contains(AsciiUpper(table + suffix)));
    writeAll(writer, source, {{"1", "new"}});
    DBOption().UseTimeSuffix = false;
    EXPECT_EQ(rowsOf(table), (QStringList{"9=old"}));
    EXPECT_EQ(rowsOf(table + suffix), (QStringList{"1=new"}));
}

TEST_P(WriterTest, DropAndClearOfAnExistingTable)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    const QString cleared = newTable("wr_clr");
    const QString dropped = newTable("wr_drp");
    // Both tables start the same, with a NAME of length 5 and one old row, so the results differ
    // only by the flag passed to prepare().
    for (const QString& table : {cleared, dropped}) {
        m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer, [NAME] varchar(5))").arg(table)));
        m_observer->ExecSQL(q(QStringLiteral("insert into [%1] ([ID], [NAME]) values (9, 'old')").arg(table)));
    }
    bool created = true;
    // Clearing keeps the table, so created turns false and only the old row disappears. That false
    // is also the starting value for the drop case below, which must turn it to true.
    writeAll(prepare(cleared, source, created, false, true), source, {{"1", "a"}});
    EXPECT_FALSE(created);
    EXPECT_EQ(rowsOf(cleared), (QStringList{"1=a"}));
    writeAll(prepare(dropped, source, created, true, false), source, {{"2", "b"}});
    EXPECT_TRUE(created);
    EXPECT_EQ(rowsOf(dropped), (QStringList{"2=b"}));
    EXPECT_EQ(columnLength(dropped, QStringLiteral("NAME")), 20); // the source's length, not 5
}

TEST_P(WriterTest, AFailingRowInTheMiddleLeavesTheRowsAroundItWritten)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id"), true), TextColumn(QStringLiteral("name"), 20)});
    source.primaryKey(QStringLiteral("id"));
    const QString table = newTable("wr_mid");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    // The fourth row repeats key 2. On PostgreSQL an error aborts the open transaction until a
    // rollback, so rows 1 to 3 survive only if the writer goes back to a savepoint or writes them
    // again.
    writeAll(writer, source,
             {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"2", "dup"}, {"5", "e"}, {"6", "f"}, {"7", "g"}});
    EXPECT_EQ(rowsOf(table), (QStringList{"1=a", "2=b", "3=c", "5=e", "6=f", "7=g"}));
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, ErrorKind::InsertRecord);
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
    EXPECT_EQ(errors[0].sql, writer.InsertSQL());
    // One failed and six written add up to the seven rows passed in; no row is counted twice when
    // a batch has to be repeated.
    EXPECT_EQ(writer.FailedRowCount(), 1);
    EXPECT_EQ(writer.WrittenRowCount(), 6);
}

TEST_P(WriterTest, ErrorEntriesKeepTheOrderOfTheRows)
{
    SKIP_WITHOUT_DESTINATION();
    const QString table = newTable("wr_order");
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer primary key, [QTY] integer)").arg(table)));
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("qty"), 10)});
    bool created = true;
    TUniDacImportTable& writer = prepare(table, source, created);
    // Row 3 repeats a key, row 5 cannot be converted, row 8 repeats a key.
    writeAll(writer, source,
             {{"1", "1"}, {"2", "2"}, {"1", "3"}, {"4", "4"}, {"5", "x"}, {"6", "6"}, {"7", "7"},
              {"6", "8"}, {"9", "9"}});
    // Row 5 fails on the client as soon as its value is converted, while the repeated key in row 3
    // shows only when the row reaches the destination. Recording row 5 at once would put it ahead
    // of row 3 on the batched path.
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].kind, ErrorKind::InsertRecord);
    EXPECT_EQ(errors[0].id, QStringLiteral("1"));
    EXPECT_EQ(errors[1].kind, ErrorKind::SetParameter);
    EXPECT_EQ(errors[1].id, QStringLiteral("5"));
    EXPECT_EQ(errors[2].kind, ErrorKind::InsertRecord);
    EXPECT_EQ(errors[2].id, QStringLiteral("6"));
    EXPECT_EQ(rowsOf(table, QStringLiteral("ID,QTY")),
              (QStringList{"1=1", "2=2", "4=4", "6=6", "7=7", "9=9"}));
}

TEST_P(WriterTest, AFailingRowInTheLastPartialBatchIsRecordedAtComplete)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id"), true), TextColumn(QStringLiteral("name"), 20)});
    source.primaryKey(QStringLiteral("id"));
    const QString table = newTable("wr_last");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    std::vector<QStringList> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({QString::number(i), QStringLiteral("n")});
    // The first 300 rows are committed by then. This repeated key and row 302 form a partial batch
    // of two that is written only by Complete, so 300 + 1 = 301 rows remain.
    rows.push_back({"5", "last"});
    rows.push_back({"302", "after"});
    writeAll(writer, source, rows);
    EXPECT_EQ(countOf(table), 301);
    EXPECT_EQ(writer.FailedRowCount(), 1);
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, ErrorKind::InsertRecord);
    EXPECT_EQ(errors[0].id, QStringLiteral("5"));
}

TEST_P(WriterTest, ALengthRepairInTheMiddleOfABatchKeepsEveryPendingRow)
{
    SKIP_WITHOUT_DESTINATION();
    if (kind() == kSQLite)
        GTEST_SKIP() << "SQLite enforces no declared length";
    Source source({IntColumn(QStringLiteral("id"), true), TextColumn(QStringLiteral("name"), 10)});
    source.primaryKey(QStringLiteral("id"));
    const QString table = newTable("wr_lenmid");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    std::vector<QStringList> rows;
    // 250 rows stay below both the batch size and the commit interval, so the batched path holds
    // them all until Complete.
    for (int i = 1; i <= 250; ++i)
        rows.push_back({QString::number(i), QStringLiteral("v%1").arg(i)});
    // Index 119 is ID 120. Its 23 characters do not fit into 10, so the column grows to 30 with
    // rows on both sides of it in the same batch.
    rows[119] = {"120", QString(23, u'l')};
    rows[200] = {"201", QString(10, u'm')}; // fits
    writeAll(writer, source, rows);
    EXPECT_TRUE(entries().empty());
    // All 250 rows are there. With the primary key, a row sent a second time after the repair
    // would have been an error entry.
    EXPECT_EQ(countOf(table), 250);
    EXPECT_EQ(columnLength(table, QStringLiteral("NAME")), 30);
    EXPECT_EQ(logLinesWith(QStringLiteral("Expanding the fields")), 1);
    EXPECT_EQ(rowsOf(table).value(119), QStringLiteral("120=") + QString(23, u'l'));
}

TEST_P(WriterTest, CompleteCreatesTheIndexesOfACreatedTable)
{
    SKIP_WITHOUT_DESTINATION();
    Source source({IntColumn(QStringLiteral("id"), true), TextColumn(QStringLiteral("name"), 20),
                   IntColumn(QStringLiteral("code"))});
    source.primaryKey(QStringLiteral("id"));
    const QString table = newTable("wr_ix");
    const QString unique = table + QStringLiteral("_u");
    const QString plain = table + QStringLiteral("_c");
    // This plain index and the unique one below cover the same column. Only the unique one is
    // created; this one is logged as invalid and left out.
    IIndexMetadata& first = source.indexes.AddIndex(table + QStringLiteral("_d"));
    first.AddField(QStringLiteral("name")).DestName = QStringLiteral("name");
    IIndexMetadata& byName = source.indexes.AddIndex(unique);
    byName.IsUnique = true;
    byName.AddField(QStringLiteral("name")).DestName = QStringLiteral("name");
    IIndexMetadata& byCode = source.indexes.AddIndex(plain);
    byCode.AddField(QStringLiteral("code"), true).DestName = QStringLiteral("code");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    writeAll(writer, source, {{"1", "a", "10"}, {"2", "b", "20"}});
    EXPECT_TRUE(entries().empty());

    const std::unique_ptr<IIndexMetadataList> indexes = m_destination->GetIndexes(table);
    QStringList names;
    // The primary key is listed among the indexes on some destinations and is not under test here.
    // Names are lowered because the destination may store them in another case.
    for (int i = 0; i < indexes->Count(); ++i)
        if (!indexes->Items(i).IsPrimary)
            names << indexes->Items(i).IndexName.toLower();
    names.sort();
    EXPECT_EQ(str(names.join(u' ')), str(plain.toLower() + u' ' + unique.toLower()));
    EXPECT_EQ(logLinesWith(QStringLiteral("[Hint]:Start create indexes of table \"%1\"").arg(table)), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("Index created, source index name=\"%1\"").arg(unique)), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("[Warning]:The index \"%1_d\" is invalid").arg(table)), 1);
    // The unique index is real: a repeated name fails.
    EXPECT_THROW(m_observer->ExecSQL(q(QStringLiteral("insert into [%1] ([ID], [NAME]) values (3, 'a')").arg(table))),
                 std::exception);
}

TEST_P(WriterTest, ALostConnectionEndsTheTableWithOneError)
{
    SKIP_WITHOUT_DESTINATION();
    if (kind() == kSQLite)
        GTEST_SKIP() << "a SQLite file has no connection to lose";
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    const QString table = newTable("wr_lost");
    bool created = false;
    TUniDacImportTable& writer = prepare(table, source, created);
    std::vector<QStringList> rows;
    for (int i = 1; i <= 350; ++i)
        rows.push_back({QString::number(i), QStringLiteral("n")});
    // 300 rows are committed and 20 are left open: sent but uncommitted on the one-row path, still
    // held by the writer on the batched one.
    writeAll(writer, source, std::vector<QStringList>(rows.begin(), rows.begin() + 320), false);
    // Asked on the destination's own connection, as the observer needs the number of that session
    // to end it.
    const QString session = m_destination->QueryValue(
        kind() == kPostgreSQL ? QStringLiteral("select pg_backend_pid()") : QStringLiteral("select connection_id()"));
    m_observer->ExecSQL(kind() == kPostgreSQL
                            ? QStringLiteral("select pg_terminate_backend(%1)").arg(session)
                            : QStringLiteral("kill %1").arg(session));
    // The remaining 30 rows meet the dead connection, on the batched path only when Complete sends
    // the batch.
    writeAll(writer, source, std::vector<QStringList>(rows.begin() + 320, rows.end()));
    EXPECT_TRUE(writer.ConnectionLost());
    // Once the loss is known, Write answers false and Complete adds no second entry. The 50
    // uncommitted rows give a single error that names the table.
    const auto another = source.row({"999", "x"});
    EXPECT_FALSE(writer.Write(0, *another, m_errors.get()));
    writer.Complete(m_errors.get());
    EXPECT_EQ(countOf(table), 300); // the committed rows
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, ErrorKind::ConnectDatabase);
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("\"%1\"").arg(table))) << str(errors[0].message);
}

TEST_P(WriterTest, LiveRecordsOfASourceCursorAreKeptRowByRow)
{
    SKIP_WITHOUT_DESTINATION();
    // The source is a table of its own SQLite file, read through a forward-only cursor:
    // its record shows the next row as soon as the cursor moves.
    TUniDAC_Connection sourceConnection(kSQLite);
    LineList settings;
    settings.add(QStringLiteral("MainProperty_ProviderName=SQLite"));
    settings.add(QStringLiteral("MainProperty_Database=") + m_folder.filePath("source.db"));
    sourceConnection.ApplySettings(settings);
    QString message;
    int code = 0;
    ASSERT_TRUE(sourceConnection.ConnectWithCode(message, code, false)) << str(message);
    sourceConnection.ExecSQL(QStringLiteral("create table src (id integer, name varchar(20))"));
    for (const char* values : {"1, 'a'", "2, 'b'", "3, 'c'", "2, 'dup'", "5, 'e'", "6, 'f'"})
        sourceConnection.ExecSQL(QStringLiteral("insert into src values (%1)").arg(QLatin1String(values)));

    const QString table = newTable("wr_live");
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer primary key, [NAME] varchar(20))").arg(table)));
    // The cursor belongs to sourceConnection, which is declared earlier and therefore outlives it.
    std::unique_ptr<pack::Statement> cursor = sourceConnection.OpenQuery(QStringLiteral("select id, name from src"));
    TDatasetFieldDefList defs;
    defs.FillFromQuery(*cursor);
    // Stays empty: the destination table already exists, so no column has to be created from
    // source metadata.
    TFieldMetadataList fields;
    LineList pairs;
    pairs.add(QStringLiteral("id=id"));
    pairs.add(QStringLiteral("name=name"));
    // Takes over the cursor, which from here on is moved through record.Source().
    TReadDataRecord_DataSet record(std::move(cursor), nullptr);

    m_errors->Track().BeginTable(QStringLiteral("src"), table);
    m_errors->Track().CurrentFieldDefs = &defs;
    bool created = true;
    std::unique_ptr<IImportTable> writer = m_destination->CreateWriter();
    ASSERT_TRUE(writer->Prepare(table, pairs, kSQLite, fields, defs, nullptr, false, false, created,
                                m_errors.get(), false));
    EXPECT_FALSE(created);
    // The same record object goes into every Write, so a batch that kept a reference would end up
    // with the cursor's last row several times.
    while (record.Source().Next())
        writer->Write(0, record, m_errors.get());
    writer->Complete(m_errors.get());
    EXPECT_EQ(rowsOf(table), (QStringList{"1=a", "2=b", "3=c", "5=e", "6=f"}));
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
    // The entry must show the fourth source row as it was when written, and not "f", the row the
    // cursor read last.
    EXPECT_EQ(errors[0].name, QStringLiteral("dup"));
}

TEST_P(WriterTest, AMemoryListGetsEveryFailureAtOnceWithTheCallersRecord)
{
    SKIP_WITHOUT_DESTINATION();
    // A re-execution records into a memory list, which keeps the records it is given:
    // the writer then writes row by row whatever BatchRows says.
    const QString table = newTable("wr_mem");
    m_observer->ExecSQL(q(QStringLiteral("create table [%1] ([ID] integer primary key, [NAME] varchar(20))").arg(table)));
    m_observer->ExecSQL(q(QStringLiteral("insert into [%1] ([ID], [NAME]) values (1, 'old')").arg(table)));
    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 20)});
    // Has no store behind it, and FileMode is switched off, so the entries stay in memory.
    TErrInfoList memory;
    memory.Track().FileMode = false;
    memory.Track().CurrentFieldDefs = &source.defs;
    std::unique_ptr<IImportTable> writer = m_destination->CreateWriter();
    bool created = true;
    ASSERT_TRUE(writer->Prepare(table, source.pairs, kMySQL, source.fields, source.defs, nullptr,
                                false, false, created, &memory, true));
    const auto clash = source.row({"1", "again"});
    // False comes back at once even with BatchRows at 300, so on this path the answer of Write can
    // be relied on.
    EXPECT_FALSE(writer->Write(0, *clash, &memory));
    ASSERT_EQ(memory.EntryCount(), 1);
    // The same pointer and not a copy: the entry refers to the record the caller passed in.
    EXPECT_EQ(memory.Entries(0).Record(), clash.get());
    const auto fresh = source.row({"2", "new"});
    EXPECT_TRUE(writer->Write(0, *fresh, &memory));
    writer->Complete(&memory);
    EXPECT_EQ(memory.EntryCount(), 1);
    EXPECT_EQ(rowsOf(table), (QStringList{"1=old", "2=new"}));
    // clash is declared after the list and so destroyed before it. The entries let go of the
    // record here so that the list is not left pointing at a destroyed one.
    for (int i = 0; i < memory.EntryCount(); ++i)
        memory.Entries(i).SetRecord(nullptr);
}

// Produces names such as SQLite_OneRow and SQLite_Batched; googletest requires them to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Destinations, WriterTest, testing::ValuesIn(kWriterCases),
                         [](const testing::TestParamInfo<WriterCase>& info) {
                             return std::string(info.param.target.name)
                                    + (info.param.batchRows > 1 ? "_Batched" : "_OneRow");
                         });

// A MySQL server running without strict mode: the destination session adds
// STRICT_ALL_TABLES, so a too-long value is still an error, and it is repaired.
class MysqlWithoutStrictModeTest : public WriterTest {};

// Needs a server account that may change global variables.
TEST_P(MysqlWithoutStrictModeTest, ATooLongValueIsStillAnErrorAndIsRepaired)
{
    SKIP_WITHOUT_DESTINATION();
    // Remembered to be put back. A change of the global mode applies to sessions opened later, so
    // the connections already open keep theirs.
    const QString globalMode = m_observer->QueryValue(QStringLiteral("select @@GLOBAL.sql_mode"));
    // Only the connection opened in this short window starts from a server default
    // without strict mode.
    m_observer->ExecSQL(QStringLiteral("set global sql_mode = ''"));
    std::unique_ptr<TUniDAC_Connection> relaxed = open(true);
    // Restored before the pointer is checked, so a failed open() does not leave the server in the
    // relaxed mode.
    m_observer->ExecSQL(QStringLiteral("set global sql_mode = '%1'").arg(globalMode));
    ASSERT_NE(relaxed, nullptr);
    EXPECT_TRUE(relaxed->QueryValue(QStringLiteral("select @@SESSION.sql_mode")).contains(QStringLiteral("STRICT_ALL_TABLES")));
    // No writer exists yet, so the strict-mode connection can be replaced without anything still
    // using it.
    m_destination = std::move(relaxed);

    Source source({IntColumn(QStringLiteral("id")), TextColumn(QStringLiteral("name"), 10)});
    const QString refused = newTable("wr_ns_off");
    // With the option off the 15 characters are refused by the column of 10, and the row is
    // recorded instead of repaired.
    GlobalOptions().setValue(QStringLiteral("ExtendField"), QStringLiteral("False"));
    bool created = false;
    writeAll(prepare(refused, source, created), source, {{"1", "a"}, {"2", QString(15, u'w')}, {"3", "c"}});
    EXPECT_EQ(rowsOf(refused), (QStringList{"1=a", "3=c"}));

    const QString widened = newTable("wr_ns_on");
    GlobalOptions().setValue(QStringLiteral("ExtendField"), QStringLiteral("True"));
    writeAll(prepare(widened, source, created), source, {{"1", "a"}, {"2", QString(15, u'w')}, {"3", "c"}});
    EXPECT_EQ(rowsOf(widened), (QStringList{"1=a", "2=" + QString(15, u'w'), "3=c"}));
    // 15 rounds up to 20.
    EXPECT_EQ(columnLength(widened, QStringLiteral("NAME")), 20);

    // The error list spans both tables, so a single entry means that only the first, unrepaired
    // run failed.
    const std::vector<Entry> errors = entries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 1406);
    EXPECT_EQ(errors[0].id, QStringLiteral("2"));
}

// The tests of WriterTest are not repeated for the derived suite; it runs just its own test, and
// only against MySQL.
INSTANTIATE_TEST_SUITE_P(Destinations, MysqlWithoutStrictModeTest,
                         testing::Values(WriterCase{kMysqlTarget, 1}, WriterCase{kMysqlTarget, 300}),
                         [](const testing::TestParamInfo<WriterCase>& info) {
                             return std::string(info.param.batchRows > 1 ? "Batched" : "OneRow");
                         });

} // namespace
} // namespace kelvane
