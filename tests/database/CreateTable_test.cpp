// The DDL builders per dialect: CREATE TABLE with the primary key inline or by ADD
// CONSTRAINT, the name rules (upper case, quoting with the closing quote doubled, time
// suffix, refusal of names that cannot go unquoted), ALTER type texts and CREATE INDEX
// with its naming rules. Statements are compared as texts; the SQLite cases also run
// them on a real in-memory database.
#include "database/CreateTable.h"
#include "database/DBConvertManager.h"

#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "data/IndexMetadata.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"
#include "framework/MainDataModule_Unit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <ostream>

namespace kelvane {
namespace {

constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kOracle = int(TDBKind::Oracle);
constexpr int kAccess = int(TDBKind::Access);
constexpr int kMSSQL = int(TDBKind::MSSQL);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);
constexpr int kDB2 = int(TDBKind::DB2);

// Sets the global naming options for one test and puts the previous ones back.
class NamingOptions {
public:
    NamingOptions(bool quote, bool upper, bool suffix = false, const QString& tableSuffix = QString())
        : m_saved(DBOption())
    {
        DBOption().QuoteNames = quote;
        DBOption().UpperCaseNames = upper;
        DBOption().UseTimeSuffix = suffix;
        DBOption().TableSuffix = tableSuffix;
    }
    ~NamingOptions() { DBOption() = m_saved; }

private:
    TDBOption m_saved;
};

class CreateTableTest : public testing::Test {
protected:
    std::unique_ptr<TAbsCreateTable> builder(int kind) const { return CreateTableBuilder(kind, &m_manager); }

    // Table T: the NOT NULL key column ID (an integer of precision 11, scale 0) and the
    // nullable NAME (a string of length 50), mapped from a source of another kind.
    void fillExampleTable(int destKind)
    {
        m_fields.Clear();
        m_indexes.Clear();
        const TFieldMetadata id(QStringLiteral("id"), QStringLiteral("int"), true, 11, -1, 0);
        const TFieldMetadata name(QStringLiteral("name"), QStringLiteral("varchar"), false, -1, 50, -1);
        const int otherKind = destKind == kMySQL ? kOracle : kMySQL;
        m_fields.Add(DestColumnFromSource(m_manager, QStringLiteral("id"), id, TFieldType::ftInteger,
                                          otherKind, destKind));
        m_fields.Add(DestColumnFromSource(m_manager, QStringLiteral("name"), name, TFieldType::ftString,
                                          otherKind, destKind));
        IIndexMetadata& primary = m_indexes.AddIndex(QStringLiteral("PRIMARY"));
        primary.IsPrimary = true;
        primary.IsUnique = true;
        primary.AddField(QStringLiteral("id")).DestName = QStringLiteral("id");
    }

    TDBConvertManager m_manager;
    TTableMetadata m_table{QStringLiteral("t")};
    TFieldMetadataList m_fields;
    IIndexMetadataList m_indexes;
};

// ---------------------------------------------------------------- CREATE TABLE

struct CreateCase {
    const char* name;
    int kind;
    bool quote;
    const char* create;
    const char* addKey; // BuildAddPrimaryKey("T_PRIMARYKEY"); run only where the key is not inline
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

const CreateCase kCreateCases[] = {
    {"MySQL", kMySQL, false, "CREATE TABLE  T (ID INT(11) NOT NULL,NAME VARCHAR(50)   ,PRIMARY KEY  (ID))",
     "ALTER TABLE T ADD CONSTRAINT T_PRIMARYKEY PRIMARY KEY (ID)"},
    {"Oracle", kOracle, false, "CREATE TABLE  T (ID NUMBER(11,0) NOT NULL,NAME VARCHAR2(50)   )",
     "ALTER TABLE T ADD CONSTRAINT T_PRIMARYKEY PRIMARY KEY (ID)"},
    {"PostgreSQL", kPostgreSQL, false,
     "CREATE TABLE  T (ID INTEGER NOT NULL,NAME VARCHAR(50)   ,PRIMARY KEY  (ID))",
     "ALTER TABLE T ADD CONSTRAINT T_PRIMARYKEY PRIMARY KEY (ID)"},
    {"SQLite", kSQLite, false, "CREATE TABLE  T (ID INTEGER NOT NULL,NAME VARCHAR(50)   ,PRIMARY KEY  (ID))",
     "ALTER TABLE T ADD CONSTRAINT T_PRIMARYKEY PRIMARY KEY (ID)"},
    {"MSSQL", kMSSQL, false, "CREATE TABLE  T (ID int NOT NULL,NAME varchar(50)   ,PRIMARY KEY  (ID))",
     "ALTER TABLE T ADD CONSTRAINT T_PRIMARYKEY PRIMARY KEY (ID)"},
    {"MySQLQuoted", kMySQL, true,
     "CREATE TABLE  `T` (`ID` INT(11) NOT NULL,`NAME` VARCHAR(50)   ,PRIMARY KEY  (`ID`))",
     "ALTER TABLE `T` ADD CONSTRAINT `T_PRIMARYKEY` PRIMARY KEY (`ID`)"},
    {"OracleQuoted", kOracle, true,
     "CREATE TABLE  \"T\" (\"ID\" NUMBER(11,0) NOT NULL,\"NAME\" VARCHAR2(50)   )",
     "ALTER TABLE \"T\" ADD CONSTRAINT \"T_PRIMARYKEY\" PRIMARY KEY (\"ID\")"},
    {"PostgreSQLQuoted", kPostgreSQL, true,
     "CREATE TABLE  \"T\" (\"ID\" INTEGER NOT NULL,\"NAME\" VARCHAR(50)   ,PRIMARY KEY  (\"ID\"))",
     "ALTER TABLE \"T\" ADD CONSTRAINT \"T_PRIMARYKEY\" PRIMARY KEY (\"ID\")"},
    {"SQLiteQuoted", kSQLite, true,
     "CREATE TABLE  \"T\" (\"ID\" INTEGER NOT NULL,\"NAME\" VARCHAR(50)   ,PRIMARY KEY  (\"ID\"))",
     "ALTER TABLE \"T\" ADD CONSTRAINT \"T_PRIMARYKEY\" PRIMARY KEY (\"ID\")"},
    {"MSSQLQuoted", kMSSQL, true,
     "CREATE TABLE  [T] ([ID] int NOT NULL,[NAME] varchar(50)   ,PRIMARY KEY  ([ID]))",
     "ALTER TABLE [T] ADD CONSTRAINT [T_PRIMARYKEY] PRIMARY KEY ([ID])"},
};

class CreateTableStatementTest : public CreateTableTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTableStatementTest, ExampleTable)
{
    const CreateCase& c = GetParam();
    const NamingOptions options(c.quote, true);
    fillExampleTable(c.kind);
    const auto b = builder(c.kind);
    EXPECT_EQ(b->BuildCreateTable(m_table, m_fields, &m_indexes), QString::fromLatin1(c.create));
    EXPECT_EQ(b->InlinePrimaryKey(), c.kind != kOracle);
    EXPECT_EQ(b->BuildAddPrimaryKey(QStringLiteral("T_PRIMARYKEY")), QString::fromLatin1(c.addKey));
}

INSTANTIATE_TEST_SUITE_P(Dialects, CreateTableStatementTest, testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreateTableTest, NoUsablePrimaryIndexNoKey)
{
    const NamingOptions options(false, true);
    fillExampleTable(kMySQL);
    const auto b = builder(kMySQL);
    m_indexes.Items(0).Invalid = true;
    EXPECT_EQ(b->BuildCreateTable(m_table, m_fields, &m_indexes),
              QStringLiteral("CREATE TABLE  T (ID INT(11) NOT NULL,NAME VARCHAR(50)   )"));
    EXPECT_EQ(b->PrimaryKeyColumns(), QString());

    EXPECT_EQ(b->BuildCreateTable(m_table, m_fields, nullptr),
              QStringLiteral("CREATE TABLE  T (ID INT(11) NOT NULL,NAME VARCHAR(50)   )"));

    m_indexes.Items(0).Invalid = false;
    m_indexes.Items(0).IsPrimary = false; // a unique index is no key
    EXPECT_EQ(b->BuildCreateTable(m_table, m_fields, &m_indexes),
              QStringLiteral("CREATE TABLE  T (ID INT(11) NOT NULL,NAME VARCHAR(50)   )"));
}

TEST_F(CreateTableTest, CompositeKeyInKeyOrder)
{
    const NamingOptions options(true, false);
    fillExampleTable(kPostgreSQL);
    m_indexes.Items(0).AddField(QStringLiteral("name")).DestName = QStringLiteral("name");
    const auto b = builder(kPostgreSQL);
    b->BuildCreateTable(m_table, m_fields, &m_indexes);
    EXPECT_EQ(b->PrimaryKeyColumns(), QStringLiteral("\"id\",\"name\""));
    EXPECT_EQ(b->PrimaryKeyClause(), QStringLiteral("PRIMARY KEY  (\"id\",\"name\")"));
}

TEST_F(CreateTableTest, NotNullSkippedOnlyForListedTypes)
{
    const NamingOptions options(false, false);
    m_fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("note"), QStringLiteral("text"), true, -1, -1, -1));
    m_fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("n"), QStringLiteral("int"), true, -1, -1, -1));
    const auto mssql = builder(kMSSQL);
    mssql->BuildCreateTable(m_table, m_fields, nullptr);
    EXPECT_EQ(mssql->ColumnDefinitions(), QStringLiteral("note text ,n int NOT NULL"));

    TFieldMetadataList oracleFields;
    oracleFields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("note"), QStringLiteral("CLOB"), true, -1, -1, -1));
    const auto oracle = builder(kOracle);
    oracle->BuildCreateTable(m_table, oracleFields, nullptr);
    EXPECT_EQ(oracle->ColumnDefinitions(), QStringLiteral("note CLOB NOT NULL"));
}

// The list of never-NOT-NULL types comes from the builder's tables.
TEST_F(CreateTableTest, NotModifyTypesFromTheGivenTables)
{
    const NamingOptions options(false, false);
    TStoreModule tables(QStringLiteral("Tables"));
    tables.AddStore(QStringLiteral("notModifyFieldType"))
        .LoadFromSectionedText(QStringLiteral("[PostgreSQL]\nSerialText\n"));
    TCommonCreateTable b(kPostgreSQL, &m_manager, &tables);
    m_fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("a"), QStringLiteral("serialtext"), true, -1, -1, -1));
    b.BuildCreateTable(m_table, m_fields, nullptr);
    EXPECT_EQ(b.ColumnDefinitions(), QStringLiteral("a serialtext "));
}

// ---------------------------------------------------------------- name rules

struct QuoteCase {
    const char* name;
    QString input;
    QString oracle, mysql, access, common; // common: PostgreSQL and SQLite
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

const QuoteCase kQuoteCases[] = {
    {"DoubleQuote", "a\"b", "\"a\"\"b\"", "`a\"b`", "[a\"b]", "\"a\"\"b\""},
    {"BackQuote", "x`y", "\"x`y\"", "`x``y`", "[x`y]", "\"x`y\""},
    {"Statement", "x;drop table t", "\"x;drop table t\"", "`x;drop table t`", "[x;drop table t]",
     "\"x;drop table t\""},
    {"Brackets", "[a]", "\"[a]\"", "`[a]`", "[[a]]]", "\"[a]\""},
    {"Plain", "orders", "\"orders\"", "`orders`", "[orders]", "\"orders\""},
};

class QuoteNameTest : public testing::TestWithParam<QuoteCase> {
protected:
    TDBConvertManager m_manager;
};

TEST_P(QuoteNameTest, ClosingQuoteDoubledInsideTheName)
{
    const QuoteCase& c = GetParam();
    const NamingOptions options(true, false);
    EXPECT_EQ(CreateTableBuilder(kOracle, &m_manager)->QuoteName(c.input), c.oracle);
    EXPECT_EQ(CreateTableBuilder(kMySQL, &m_manager)->QuoteName(c.input), c.mysql);
    EXPECT_EQ(CreateTableBuilder(kAccess, &m_manager)->QuoteName(c.input), c.access);
    EXPECT_EQ(CreateTableBuilder(kMSSQL, &m_manager)->QuoteName(c.input), c.access);
    EXPECT_EQ(CreateTableBuilder(kPostgreSQL, &m_manager)->QuoteName(c.input), c.common);
    EXPECT_EQ(CreateTableBuilder(kSQLite, &m_manager)->QuoteName(c.input), c.common);
}

TEST_P(QuoteNameTest, RefusedUnquotedUnlessPlain)
{
    const QuoteCase& c = GetParam();
    const NamingOptions options(false, false);
    for (const int kind : {kOracle, kMySQL, kAccess, kMSSQL, kPostgreSQL, kSQLite, kDB2}) {
        const auto b = CreateTableBuilder(kind, &m_manager);
        if (c.input == QStringLiteral("orders"))
            EXPECT_EQ(b->QuoteName(c.input), c.input);
        else
            EXPECT_THROW(b->QuoteName(c.input), EUnsafeNameError) << DBKindName(kind).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, QuoteNameTest, testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which names a dialect reads as one identifier without quotes.
TEST(PlainIdentifier, PerDialect)
{
    const TDBConvertManager manager;
    struct {
        const char* name;
        bool oracle, mysql, postgresql, sqlite, mssql;
    } const cases[] = {
        {"orders_1", true, true, true, true, true},
        {"_x", true, true, true, true, true},
        {"a$b", true, true, true, true, true},
        {"$a", true, true, false, false, true},   // a parameter marker in PostgreSQL and SQLite
        {"a#b", true, false, false, false, true}, // a comment in MySQL, an operator in PostgreSQL
        {"1abc", false, false, false, false, false},
        {"a b", false, false, false, false, false},
        {"a-b", false, false, false, false, false},
        {"a.b", false, false, false, false, false},
        {"", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(CreateTableBuilder(kOracle, &manager)->IsPlainIdentifier(name), c.oracle) << c.name;
        EXPECT_EQ(CreateTableBuilder(kMySQL, &manager)->IsPlainIdentifier(name), c.mysql) << c.name;
        EXPECT_EQ(CreateTableBuilder(kPostgreSQL, &manager)->IsPlainIdentifier(name), c.postgresql) << c.name;
        EXPECT_EQ(CreateTableBuilder(kSQLite, &manager)->IsPlainIdentifier(name), c.sqlite) << c.name;
        EXPECT_EQ(CreateTableBuilder(kMSSQL, &manager)->IsPlainIdentifier(name), c.mssql) << c.name;
    }
    // Letters of any script are letters.
    EXPECT_TRUE(CreateTableBuilder(kOracle, &manager)->IsPlainIdentifier(QString::fromUtf8("客户_名称")));
    EXPECT_TRUE(CreateTableBuilder(kPostgreSQL, &manager)->IsPlainIdentifier(QString::fromUtf8("straße")));
}

TEST_F(CreateTableTest, RefusalNamesTheFieldAndTheTable)
{
    const NamingOptions options(false, false);
    m_fields.Add(std::make_unique<TFieldMetadata>(QStringLiteral("x;drop table t"), QStringLiteral("int"), false,
                                                  -1, -1, -1));
    const auto b = builder(kMySQL);
    try {
        b->BuildCreateTable(m_table, m_fields, nullptr);
        FAIL() << "the field name was sent unquoted";
    } catch (const EUnsafeNameError& error) {
        EXPECT_EQ(error.Name(), QStringLiteral("x;drop table t"));
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("Create table error: the field name \"x;drop table t\" of table \"t\"")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("QuoteFieldName")));
    }

    const TTableMetadata badTable(QStringLiteral("my table"));
    m_fields.Clear();
    try {
        b->BuildCreateTable(badTable, m_fields, nullptr);
        FAIL() << "the table name was sent unquoted";
    } catch (const EUnsafeNameError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Create table error: the table name \"my table\"")));
    }
}

TEST_F(CreateTableTest, DialectWithoutQuotesRefusesEvenWithQuotingOn)
{
    const NamingOptions options(true, false);
    const auto db2 = builder(kDB2);
    EXPECT_EQ(db2->QuoteName(QStringLiteral("orders")), QStringLiteral("orders"));
    try {
        db2->QuoteName(QStringLiteral("a b"));
        FAIL();
    } catch (const EUnsafeNameError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("DB2 has no quoting of names")));
    }
}

TEST_F(CreateTableTest, NulCharacterAlwaysRefused)
{
    const NamingOptions options(true, false);
    const QString name = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const int kind : {kOracle, kMySQL, kMSSQL, kPostgreSQL, kSQLite})
        EXPECT_THROW(builder(kind)->QuoteName(name), EUnsafeNameError);
}

TEST_F(CreateTableTest, UpperCaseOnlyAsciiLetters)
{
    {
        const NamingOptions options(false, true);
        for (const int kind : {kOracle, kMySQL, kMSSQL, kPostgreSQL, kSQLite, kDB2})
            EXPECT_EQ(builder(kind)->QuoteName(QStringLiteral("orders")), QStringLiteral("ORDERS"));
        EXPECT_EQ(builder(kOracle)->QuoteName(QString::fromUtf8("straße_ärger")), QString::fromUtf8("STRAßE_äRGER"));
    }
    {
        const NamingOptions options(false, false);
        EXPECT_EQ(builder(kOracle)->QuoteName(QStringLiteral("Orders")), QStringLiteral("Orders"));
    }
    {
        const NamingOptions options(true, true);
        EXPECT_EQ(builder(kOracle)->QuoteName(QStringLiteral("a\"b")), QStringLiteral("\"A\"\"B\""));
    }
}

TEST_F(CreateTableTest, TimeSuffixBeforeQuoting)
{
    {
        const NamingOptions options(true, true, true, QStringLiteral("_202401021530"));
        const auto oracle = builder(kOracle);
        EXPECT_EQ(oracle->SuffixedName(QStringLiteral("orders")), QStringLiteral("orders_202401021530"));
        EXPECT_EQ(oracle->FullTableName(QStringLiteral("orders")), QStringLiteral("\"ORDERS_202401021530\""));
        EXPECT_EQ(oracle->QuoteName(QStringLiteral("orders")), QStringLiteral("\"ORDERS\""));
        fillExampleTable(kMySQL);
        EXPECT_EQ(builder(kMySQL)->BuildCreateTable(m_table, m_fields, &m_indexes),
                  QStringLiteral("CREATE TABLE  `T_202401021530` (`ID` INT(11) NOT NULL,`NAME` VARCHAR(50)   ,"
                                 "PRIMARY KEY  (`ID`))"));
    }
    {
        const NamingOptions options(false, false, false, QStringLiteral("_202401021530"));
        EXPECT_EQ(builder(kOracle)->FullTableName(QStringLiteral("orders")), QStringLiteral("orders"));
    }
}

// ---------------------------------------------------------------- ALTER type texts

TEST_F(CreateTableTest, AlterTypeSpecs)
{
    const NamingOptions options(false, true);
    const TFieldMetadata name(QStringLiteral("NAME"), QStringLiteral("VARCHAR2"), true, -1, 10, -1);
    const auto oracle = builder(kOracle);
    EXPECT_EQ(oracle->AlterTypeSpec(name, QStringLiteral("X")), QStringLiteral("X VARCHAR2(10) "));
    const QString widened = oracle->AlterTypeSpecWithLength(name, -1, QString(), 30);
    EXPECT_EQ(widened, QStringLiteral(" VARCHAR2(30) "));
    EXPECT_EQ(FormatText(KindStatement(MainDataModule(), QStringLiteral("extendFieldLength"), kOracle),
                         {oracle->FullTableName(QStringLiteral("t")), oracle->QuoteName(QStringLiteral("name")), widened}),
              QStringLiteral("ALTER TABLE T MODIFY (NAME  VARCHAR2(30) )"));

    const TFieldMetadata pgName(QStringLiteral("NAME"), QStringLiteral("VARCHAR"), true, -1, 10, -1);
    const auto pg = builder(kPostgreSQL);
    EXPECT_EQ(FormatText(KindStatement(MainDataModule(), QStringLiteral("extendFieldLength"), kPostgreSQL),
                         {pg->FullTableName(QStringLiteral("t")), pg->QuoteName(QStringLiteral("name")),
                          pg->AlterTypeSpecWithLength(pgName, -1, QString(), 30)}),
              QStringLiteral("ALTER TABLE T ALTER COLUMN NAME TYPE  VARCHAR(30) "));
    EXPECT_EQ(FormatText(KindStatement(MainDataModule(), QStringLiteral("changeFieldNotNull"), kPostgreSQL),
                         {pg->FullTableName(QStringLiteral("t")), pg->QuoteName(QStringLiteral("name")),
                          pg->AlterTypeSpec(pgName, QString())}),
              QStringLiteral("ALTER TABLE T ALTER COLUMN NAME DROP NOT NULL"));

    const TFieldMetadata number(QStringLiteral("N"), QStringLiteral("NUMBER"), true, 12, -1, 2);
    EXPECT_EQ(oracle->AlterTypeSpecWithLength(number, 50, QString(), 7), QStringLiteral(" NUMBER(38,2) "));
}

// ---------------------------------------------------------------- indexes

// Records what index creation asks of the writer and its connection.
class RecordingWriter : public IIndexCreationTarget {
public:
    void CommitPending() override { ++commits; }
    bool CreatedTable() const override { return created; }
    QString IndexTableName() const override { return table; }
    const IIndexMetadataList* IndexList() const override { return indexes; }
    std::unique_ptr<LineList> GetIndexNames(const QString& t) override
    {
        askedFor = t;
        return std::make_unique<LineList>(existing);
    }
    LineList& UsedIndexNames() override { return used; }
    bool ExecRecorded(const QString& sql, int errorKind, TErrInfoList*) override
    {
        executed << sql;
        kinds << errorKind;
        return !failing.contains(sql);
    }
    void RecordError(const EKelvaneError& error, int errorKind, TErrInfoList*) override
    {
        recorded << error.message();
        kinds << errorKind;
    }

    bool created = true;
    QString table = QStringLiteral("ORDERS");
    const IIndexMetadataList* indexes = nullptr;
    QStringList existing;
    LineList used;
    QStringList executed;
    QStringList failing;
    QStringList recorded;
    QList<int> kinds;
    QString askedFor;
    int commits = 0;
};

class CreateIndexTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_texts = CreateResourceENDataModule();
        StringResourceManager().RegisterModules(*m_texts);
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        AppLog().Clear();
        m_writer.indexes = &m_indexes;
    }
    void TearDown() override
    {
        StringResourceManager().Reset();
        AppLog().Clear();
    }

    IIndexMetadata& addIndex(const QString& name, const QStringList& columns, bool unique = false)
    {
        IIndexMetadata& index = m_indexes.AddIndex(name);
        index.IsUnique = unique;
        for (const QString& column : columns) {
            const bool descending = column.endsWith(u'-');
            const QString bare = descending ? column.chopped(1) : column;
            index.AddField(bare.toLower(), descending).DestName = bare;
        }
        return index;
    }
    bool logHas(const QString& text) const { return AppLog().Lines().join(u'\n').contains(text); }

    TDBConvertManager m_manager;
    IIndexMetadataList m_indexes;
    RecordingWriter m_writer;
    std::unique_ptr<TStoreModule> m_texts;
};

TEST_F(CreateIndexTest, OracleNamesFromTableAndFirstColumn)
{
    const NamingOptions options(false, true);
    addIndex(QStringLiteral("idx_ab"), {"A", "B"}, true);
    addIndex(QStringLiteral("idx_a"), {"A-"});
    CreateTableBuilder(kOracle, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.commits, 1);
    EXPECT_EQ(m_writer.askedFor, QStringLiteral("ORDERS"));
    EXPECT_EQ(m_writer.executed, QStringList({"CREATE UNIQUE INDEX ORDERS_A  ON ORDERS (A ASC,B ASC)",
                                              "CREATE  INDEX ORDERS_A1  ON ORDERS (A DESC)"}));
    EXPECT_EQ(m_writer.kinds, QList<int>({kCreateIndexErrorKind, kCreateIndexErrorKind}));
    EXPECT_EQ(m_writer.used.lines(), QStringList({"ORDERS_A", "ORDERS_A1"}));
    EXPECT_TRUE(logHas(QStringLiteral("Start create indexes of table \"ORDERS\"")));
    EXPECT_TRUE(logHas(QStringLiteral("Index created, source index name=\"idx_ab\",dest index name=\"ORDERS_A\"")));
}

TEST_F(CreateIndexTest, QuotingEnclosesTableAndColumnsNotTheIndexName)
{
    const NamingOptions options(true, true);
    addIndex(QStringLiteral("idx_ab"), {"A", "B"}, true);
    CreateTableBuilder(kOracle, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.executed,
              QStringList({"CREATE UNIQUE INDEX ORDERS_A  ON \"ORDERS\" (\"A\" ASC,\"B\" ASC)"}));
}

TEST_F(CreateIndexTest, OtherKindsKeepTheSourceIndexName)
{
    const NamingOptions options(true, false);
    addIndex(QStringLiteral("idx_ab"), {"a", "b"}, true);
    addIndex(QStringLiteral("my idx"), {"b"});
    // PostgreSQL index names are unique per schema: idx_ab exists on another table.
    m_writer.existing = QStringList({"IDX_AB", "other"});
    CreateTableBuilder(kPostgreSQL, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.executed,
              QStringList({"CREATE UNIQUE INDEX idx_ab1  ON \"ORDERS\" (\"a\" ASC,\"b\" ASC)",
                           "CREATE  INDEX \"my idx\"  ON \"ORDERS\" (\"b\" ASC)"}));
    EXPECT_EQ(m_writer.used.lines(), QStringList({"IDX_AB", "other", "idx_ab1", "my idx"}));

    RecordingWriter mysqlWriter;
    mysqlWriter.indexes = &m_indexes;
    CreateTableBuilder(kMySQL, &m_manager)->CreateIndexes(mysqlWriter, nullptr);
    EXPECT_EQ(mysqlWriter.executed, QStringList({"CREATE UNIQUE INDEX idx_ab  ON `ORDERS` (`a` ASC,`b` ASC)",
                                                 "CREATE  INDEX `my idx`  ON `ORDERS` (`b` ASC)"}));
}

TEST_F(CreateIndexTest, UnsafeIndexNameRecordedAndOthersGoOn)
{
    const NamingOptions options(false, false);
    addIndex(QStringLiteral("x;drop table t"), {"a"});
    addIndex(QStringLiteral("idx_b"), {"b"});
    CreateTableBuilder(kMySQL, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.executed, QStringList({"CREATE  INDEX idx_b  ON ORDERS (b ASC)"}));
    ASSERT_EQ(m_writer.recorded.size(), 1);
    EXPECT_TRUE(m_writer.recorded.at(0).startsWith(
        QStringLiteral("Create index error: the index name \"x;drop table t\" of table \"ORDERS\"")));
    EXPECT_EQ(m_writer.kinds.first(), kCreateIndexErrorKind);
}

TEST_F(CreateIndexTest, DuplicatesPrimaryAndInvalidIndexes)
{
    const NamingOptions options(false, false);
    IIndexMetadata& primary = addIndex(QStringLiteral("PRIMARY"), {"id"});
    primary.IsPrimary = true;
    addIndex(QStringLiteral("first"), {"a", "b"});
    addIndex(QStringLiteral("second"), {"A", "B"}); // same columns ignoring case: this one stays
    addIndex(QStringLiteral("broken"), {"c"}).Invalid = true;
    IIndexMetadata& unmapped = addIndex(QStringLiteral("unmapped"), {"d"});
    unmapped.FieldAt(0).DestName = QStringLiteral(" ");
    CreateTableBuilder(kMySQL, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.executed, QStringList({"CREATE  INDEX second  ON ORDERS (A ASC,B ASC)"}));
    EXPECT_TRUE(logHas(QStringLiteral("The index \"first\" is invalid, table name=ORDERS index field= [a ASC,b ASC]")));
    EXPECT_TRUE(logHas(QStringLiteral("The index \"broken\" is invalid, table name=ORDERS index field= [c ASC]")));
    EXPECT_TRUE(logHas(QStringLiteral("The index \"unmapped\" is invalid")));
    EXPECT_FALSE(logHas(QStringLiteral("\"PRIMARY\"")));
    EXPECT_FALSE(m_indexes.Items(1).Invalid); // the caller's list is not written
}

TEST_F(CreateIndexTest, OnlyForATableTheWriterCreated)
{
    const NamingOptions options(false, false);
    addIndex(QStringLiteral("idx_a"), {"a"});
    m_writer.created = false;
    CreateTableBuilder(kMySQL, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.commits, 1);
    EXPECT_TRUE(m_writer.executed.isEmpty());

    m_writer.created = true;
    m_writer.table = QStringLiteral("  ");
    CreateTableBuilder(kMySQL, &m_manager)->CreateIndexes(m_writer, nullptr);
    EXPECT_TRUE(m_writer.executed.isEmpty());
}

TEST_F(CreateIndexTest, FailedIndexLeavesItsNameFree)
{
    const NamingOptions options(false, false);
    const IIndexMetadata& first = addIndex(QStringLiteral("i1"), {"a"});
    const IIndexMetadata& second = addIndex(QStringLiteral("i2"), {"a", "b"});
    m_writer.failing << QStringLiteral("CREATE  INDEX ORDERS_a  ON ORDERS (a ASC)");
    const auto oracle = CreateTableBuilder(kOracle, &m_manager);
    EXPECT_FALSE(oracle->CreateIndex(m_writer, first, nullptr));
    EXPECT_TRUE(oracle->CreateIndex(m_writer, second, nullptr));
    EXPECT_EQ(m_writer.executed.last(), QStringLiteral("CREATE  INDEX ORDERS_a  ON ORDERS (a ASC,b ASC)"));
    EXPECT_EQ(m_writer.used.lines(), QStringList({"ORDERS_a"}));
}

TEST_F(CreateIndexTest, NameLimits)
{
    const auto oracle = CreateTableBuilder(kOracle, &m_manager);
    IIndexMetadata& index = addIndex(QStringLiteral("idx"), {"POSTAL_CODE_VALUE"});
    LineList used;
    const QString table = QStringLiteral("CUSTOMER_ADDRESS_HISTORY");
    EXPECT_EQ(oracle->UniqueIndexName(table, index, used), QStringLiteral("CUSTOMER_ADDRESS_HISTORY_POSTA"));
    used.add(QStringLiteral("customer_address_history_posta"));
    EXPECT_EQ(oracle->UniqueIndexName(table, index, used), QStringLiteral("CUSTOMER_ADDRESS_HISTORY_POST1"));
    for (int n = 1; n <= 9; ++n)
        used.add(QStringLiteral("CUSTOMER_ADDRESS_HISTORY_POST") + QString::number(n));
    EXPECT_EQ(oracle->UniqueIndexName(table, index, used), QStringLiteral("CUSTOMER_ADDRESS_HISTORY_POS10"));
    LineList none;
    EXPECT_EQ(oracle->UniqueIndexName(QStringLiteral("T"), index, none), QStringLiteral("T_POSTAL_CODE_VALUE"));

    // PostgreSQL would cut names beyond 63 bytes itself, so two long names could collide.
    const auto pg = CreateTableBuilder(kPostgreSQL, &m_manager);
    index.IndexName = QString(70, u'i');
    EXPECT_EQ(pg->UniqueIndexName(table, index, none), QString(63, u'i'));
    LineList taken;
    taken.add(QString(63, u'i'));
    EXPECT_EQ(pg->UniqueIndexName(table, index, taken), QString(62, u'i') + u'1');
    index.IndexName = QString(40, QChar(0x5BA2)); // 3 bytes each in UTF-8
    EXPECT_EQ(pg->UniqueIndexName(table, index, none), QString(21, QChar(0x5BA2)));

    const auto mysql = CreateTableBuilder(kMySQL, &m_manager);
    index.IndexName = QString(70, u'i');
    EXPECT_EQ(mysql->UniqueIndexName(table, index, none), QString(70, u'i'));
}

TEST_F(CreateIndexTest, BlankKindTemplateFallsBackToDefault)
{
    const NamingOptions options(false, false);
    TStoreModule tables(QStringLiteral("Tables"));
    tables.AddStore(QStringLiteral("IndexSQL"))
        .LoadFromSectionedText(QStringLiteral("[Default]\ncreate %s index %s on %s(%s)\n[Oracle]\n  \n"));
    const TOracleCreateTable oracle(kOracle, &m_manager, &tables);
    addIndex(QStringLiteral("i"), {"a"}, true);
    oracle.CreateIndexes(m_writer, nullptr);
    EXPECT_EQ(m_writer.executed, QStringList({"create UNIQUE index ORDERS_a on ORDERS(a ASC)"}));
}

// ---------------------------------------------------------------- on a real SQLite database

struct SqliteDeleter {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Runs index creation against an SQLite database: the used names are the database's.
class SqliteWriter : public RecordingWriter {
public:
    explicit SqliteWriter(sqlite3* db) : m_db(db) {}
    std::unique_ptr<LineList> GetIndexNames(const QString&) override
    {
        auto names = std::make_unique<LineList>();
        for (const QString& name : column("select name from sqlite_master where type = 'index'"))
            names->add(name);
        return names;
    }
    bool ExecRecorded(const QString& sql, int, TErrInfoList*) override
    {
        executed << sql;
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    QStringList column(const char* sql) const
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* m_db;
};

// sqlite3_exec runs every statement of a text: a name that broke out of its quotes
// would run a second statement. Each hostile name must stay one table, one column and
// one index name.
TEST_F(CreateIndexTest, HostileNamesStayOneIdentifierInSQLite)
{
    const NamingOptions options(true, false);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, SqliteDeleter> db(raw);
    SqliteWriter writer(db.get());
    const auto sqlite = CreateTableBuilder(kSQLite, &m_manager);
    const QStringList names = {"a\"b", "x`y", "x;drop table t", "[a]", "t"};
    for (const QString& name : names) {
        TFieldMetadataList fields;
        fields.Add(std::make_unique<TFieldMetadata>(name, QStringLiteral("INTEGER"), true, -1, -1, -1));
        const TTableMetadata table(name);
        const QString create = sqlite->BuildCreateTable(table, fields, nullptr);
        ASSERT_TRUE(writer.ExecRecorded(create, 4, nullptr)) << create.toStdString();

        IIndexMetadataList indexes;
        IIndexMetadata& index = indexes.AddIndex(name + QStringLiteral("_i"));
        index.AddField(name).DestName = name;
        writer.indexes = &indexes;
        writer.table = name;
        sqlite->CreateIndexes(writer, nullptr);
        ASSERT_EQ(writer.used.lines().last(), name + QStringLiteral("_i")) << writer.executed.last().toStdString();
    }
    QStringList tables = writer.column("select name from sqlite_master where type = 'table' order by name");
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(writer.column("select name from pragma_table_info('x;drop table t')"),
              QStringList({"x;drop table t"}));
    EXPECT_EQ(writer.column("select count(*) from sqlite_master where type = 'index'"), QStringList({"5"}));
}

} // namespace
} // namespace kelvane

namespace kelvane {
namespace {

TEST(ReportColumnLosses, OneWarningPerColumnThatLosesSomething)
{
    AppLog().Clear();
    TDBConvertManager manager;
    TFieldMetadataList columns;
    const auto add = [&](const char* name, const char* columnType, TFieldType type) {
        TFieldMetadata source(QString::fromLatin1(name), QStringLiteral("x"), false, -1, 5, -1);
        source.SetNativeType(QString::fromLatin1(columnType));
        columns.Add(DestColumnFromSource(manager, QString::fromLatin1(name), source, type,
                                         int(TDBKind::MySQL), int(TDBKind::PostgreSQL)));
    };
    add("kind", "enum('a','b')", TFieldType::ftWideString);
    add("plain", "int(11)", TFieldType::ftInteger);
    add("stamp", "datetime(6)", TFieldType::ftDateTime);

    EXPECT_EQ(ReportColumnLosses(QStringLiteral("orders"), columns), 2);
    const QString log = AppLog().Lines().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Table \"orders\": column \"kind\" (enum('a','b')) becomes "
                                            "VARCHAR(5): the member list is not kept")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Table \"orders\": column \"stamp\" (datetime(6)) becomes "
                                            "TIMESTAMP: fraction digits beyond milliseconds are cut")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("\"plain\""))) << log.toStdString();
    AppLog().Clear();
}

} // namespace
} // namespace kelvane
