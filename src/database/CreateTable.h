// The DDL of every SQL dialect: CREATE TABLE with its column definitions and primary key,
// the separate ADD CONSTRAINT statement where the key cannot be part of CREATE TABLE,
// the column type text of ALTER statements, the CREATE INDEX statements that complete a
// destination table, and the name rules (upper case, quoting, time suffix) that every
// statement of the database layer applies to table and column names.
//
// TAbsCreateTable is the statement builder; one subclass per quoting style, chosen by
// database kind (CreateTableBuilder). A connection owns one for its lifetime. The
// builder borrows the type mapping (the convert manager) and the inputs of the last
// BuildCreateTable until the next one; it reads the global naming options DBOption()
// and the built-in tables of the main data module. One thread at a time.
//
// Names are made safe: inside a quoted name the closing quote character is doubled, and
// a name that is sent unquoted (quoting off, or a dialect without quote characters) must
// be a plain identifier, else it is refused with EUnsafeNameError. A name holding a NUL
// character is always refused.
#pragma once

#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"

#include <QString>

#include <memory>

namespace kelvane {

class IDBConvertManager;
class IFieldMetadata;
class IFieldMetadataList;
class IIndexMetadata;
class IIndexMetadataList;
class TErrInfoList;
class TStoreModule;
class TTableMetadata;

// Error kind of a failed CREATE INDEX in the error list ("Create index error").
inline constexpr int kCreateIndexErrorKind = 12;
// Oracle's limit for index names, in characters.
inline constexpr int kOracleIndexNameLength = 30;
// PostgreSQL's limit for identifiers, in UTF-8 bytes (longer names are cut by the server).
inline constexpr int kPostgreSQLNameBytes = 63;

// A table, column, constraint or index name that cannot be sent safely: not a plain
// identifier where the name goes unquoted, or holding a NUL character. A table that
// cannot be created for this reason counts as a create-table error.
class EUnsafeNameError : public EKelvaneError {
public:
    EUnsafeNameError(QString message, QString name)
        : EKelvaneError(std::move(message)), m_name(std::move(name))
    {
    }
    // The refused name as given.
    const QString& Name() const { return m_name; }

private:
    QString m_name;
};

// What index creation needs from the destination writer that has just filled its table
// and from that writer's connection. The real writer implements it; tests record.
class IIndexCreationTarget {
public:
    virtual ~IIndexCreationTarget() = default;
    // Commits the rows that are still pending.
    virtual void CommitPending() = 0;
    // True when this writer created its destination table.
    virtual bool CreatedTable() const = 0;
    // The destination table name as the caller gave it (no suffix, no quotes).
    virtual QString IndexTableName() const = 0;
    // The writer's index list (borrowed), or none.
    virtual const IIndexMetadataList* IndexList() const = 0;
    // The connection's GetIndexNames(table): the index names that exist in the
    // destination, for Oracle, PostgreSQL and SQLite every index name of the schema
    // (their index names are unique per schema, not per table), for other kinds those of
    // the table. None counts as no names.
    virtual std::unique_ptr<LineList> GetIndexNames(const QString& table) = 0;
    // The connection's UsedIndexNames, which index creation replaces and extends.
    virtual LineList& UsedIndexNames() = 0;
    // The connection's ExecRecorded: runs the statement; on failure records it in the
    // error list with the error kind and answers false.
    virtual bool ExecRecorded(const QString& sql, int errorKind, TErrInfoList* errors) = 0;
    // Records an error raised before a statement could be sent (a refused name), with
    // the error kind, as ExecRecorded records a failed statement.
    virtual void RecordError(const EKelvaneError& error, int errorKind, TErrInfoList* errors) = 0;
};

class TAbsCreateTable {
public:
    // `typeMapping` (borrowed) answers the size forms; none means ConvertManager().
    // `tables` (borrowed) holds the built-in tables; none means the main data module.
    explicit TAbsCreateTable(int dbKind, const IDBConvertManager* typeMapping = nullptr,
                             const TStoreModule* tables = nullptr);
    TAbsCreateTable(const TAbsCreateTable&) = delete;
    TAbsCreateTable& operator=(const TAbsCreateTable&) = delete;
    virtual ~TAbsCreateTable() = default;

    virtual QString OpenQuote() const;
    virtual QString CloseQuote() const;
    // ",".
    virtual QString Separator() const;
    // "NOT NULL".
    virtual QString NotNullText() const;
    // The column list of CREATE TABLE for the stored field list: per field
    // "%s %s%s %s" with the quoted name, the type name, its size part and the NOT NULL
    // part (empty for a nullable column or a type listed in "notModifyFieldType"),
    // joined by Separator. Raises EUnsafeNameError naming the field and the table.
    virtual QString ColumnDefinitions() const;
    // FullTableName of the stored table's name.
    virtual QString TableName() const;
    // The quoted destination names of the usable primary index, joined by Separator;
    // empty without one.
    virtual QString PrimaryKeyColumns() const;
    // "PRIMARY KEY  (%s)" with PrimaryKeyColumns.
    virtual QString PrimaryKeyClause() const;
    // True when the key is written inside CREATE TABLE.
    virtual bool InlinePrimaryKey() const;
    // Stores the three inputs (borrowed until the next call) and answers
    // "CREATE TABLE  %s (%s  %s)" with TableName, ColumnDefinitions and, when the key
    // goes inline and a usable primary index exists, Separator + PrimaryKeyClause.
    // Raises EUnsafeNameError for a name that cannot be sent.
    virtual QString BuildCreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                                     const IIndexMetadataList* indexes);
    // "ALTER TABLE %s ADD CONSTRAINT %s PRIMARY KEY (%s)" with TableName, the quoted
    // constraint name and PrimaryKeyColumns of the last BuildCreateTable.
    virtual QString BuildAddPrimaryKey(const QString& constraintName) const;

    int Kind() const { return m_kind; }

    // The name rules. QuoteName: a-z upper-cased when UpperCaseNames is on; then, when
    // QuoteNames is on and the dialect has quote characters, enclosed in them with the
    // closing quote doubled inside; a name sent unquoted must be a plain identifier.
    // Raises EUnsafeNameError otherwise.
    QString QuoteName(const QString& name) const;
    // The name followed by TableSuffix when UseTimeSuffix is on.
    QString SuffixedName(const QString& name) const;
    // QuoteName(SuffixedName(name)).
    QString FullTableName(const QString& name) const;
    // Letters, digits, "_" and the dialect's "$"/"#", not starting with a digit: the
    // names this dialect reads as one identifier without quotes.
    bool IsPlainIdentifier(const QString& name) const;
    // True when names are sent quoted (QuoteNames on and the dialect has quotes).
    bool QuotesNames() const;

    // TypeName followed by its size part for this kind.
    QString ColumnTypeText(const IFieldMetadata& field) const;
    // `text` followed by " " + ColumnTypeText + " " (no NOT NULL).
    QString AlterTypeSpec(const IFieldMetadata& field, const QString& text) const;
    // AlterTypeSpec of a copy of the field with Precision and Length replaced.
    QString AlterTypeSpecWithLength(const IFieldMetadata& field, int precision,
                                    const QString& text, int length) const;

    // The primary index of `indexes` when it is not Invalid and has fields; else none.
    static const IIndexMetadata* UsablePrimaryIndex(const IIndexMetadataList* indexes);

    // Completes the indexes of the table the writer has just filled: commits the
    // pending rows, then, when the writer created the table, has an index list and a
    // table name, replaces the used index names with the destination's, marks
    // duplicates (of several indexes over the same columns only the last is created),
    // creates every usable index but the primary one, and reports the others.
    void CreateIndexes(IIndexCreationTarget& writer, TErrInfoList* errors) const;
    // Creates one index under a name unique among the used index names; a failure is
    // recorded as a create-index error. True when the index was created.
    bool CreateIndex(IIndexCreationTarget& writer, const IIndexMetadata& index,
                     TErrInfoList* errors) const;
    // The name CreateIndex would give the index: for Oracle the table name, "_" and the
    // first column's destination name, else the index's own name, numbered until it is
    // not among `usedNames` (ignoring case) and cut to the dialect's name limit.
    QString UniqueIndexName(const QString& tableName, const IIndexMetadata& index,
                            const LineList& usedNames) const;

protected:
    const IDBConvertManager& typeMapping() const;
    const TStoreModule& tables() const;

private:
    // The name with the case rule applied, quoted or checked. `what` describes the name
    // for the refusal message ("the field name "X" of table "T"").
    QString quoteChecked(const QString& name, const QString& what) const;
    // Raises EUnsafeNameError for `name`, described by `what`.
    [[noreturn]] void refuseName(const QString& name, const QString& what) const;
    // OpenQuote + name with every CloseQuote doubled + CloseQuote.
    QString enclosed(const QString& name) const;
    QString quoteTableName(const QString& tableName) const;
    // A name that is plain, or quoted when the dialect quotes names (an index name).
    QString sendableIndexName(const QString& name, const QString& tableName) const;
    QString cutToNameLimit(const QString& name, int keep) const;
    int nameLimit() const;

    const TTableMetadata* m_table = nullptr;        // borrowed for one build
    const IFieldMetadataList* m_fields = nullptr;   // borrowed for one build
    const IIndexMetadataList* m_indexes = nullptr;  // borrowed for one build
    int m_kind;
    LineList m_notModifyTypes; // the kind's "notModifyFieldType" section
    const IDBConvertManager* m_typeMapping; // borrowed, none: ConvertManager()
    const TStoreModule* m_tables;           // borrowed, none: MainDataModule()
};

// Every kind without a builder of its own. PostgreSQL and SQLite quote with the
// standard double quote; the other kinds (DB2, Firebird, Excel) have no quote characters.
class TCommonCreateTable : public TAbsCreateTable {
public:
    using TAbsCreateTable::TAbsCreateTable;
    QString OpenQuote() const override;
    QString CloseQuote() const override;
};

// Oracle: double quotes; the primary key is added by ADD CONSTRAINT after CREATE TABLE.
class TOracleCreateTable : public TAbsCreateTable {
public:
    using TAbsCreateTable::TAbsCreateTable;
    QString OpenQuote() const override;
    QString CloseQuote() const override;
    bool InlinePrimaryKey() const override;
};

// MySQL: back quotes.
class TMySQLCreateTable : public TAbsCreateTable {
public:
    using TAbsCreateTable::TAbsCreateTable;
    QString OpenQuote() const override;
    QString CloseQuote() const override;
};

// Access and MSSQL: square brackets.
class TAccessCreateTable : public TAbsCreateTable {
public:
    using TAbsCreateTable::TAbsCreateTable;
    QString OpenQuote() const override;
    QString CloseQuote() const override;
};

// Reports every column of a table just created whose LossNote is not empty, one line
// each on the progress display and as a warning in the log:
// Table "T": column "C" (source type) becomes <destination type>: <what is lost>
// `columns` are the destination columns as DestColumnFromSource made them. Answers the
// number of lines.
int ReportColumnLosses(const QString& tableName, const IFieldMetadataList& columns);

// The builder of a database kind: MySQL TMySQLCreateTable, Oracle TOracleCreateTable,
// Access and MSSQL TAccessCreateTable, every other kind TCommonCreateTable.
std::unique_ptr<TAbsCreateTable> CreateTableBuilder(int dbKind,
                                                    const IDBConvertManager* typeMapping = nullptr,
                                                    const TStoreModule* tables = nullptr);

} // namespace kelvane
