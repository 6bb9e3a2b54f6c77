// The one concrete database connection: TUniDAC_Connection implements IDBConnection for
// every database kind on the data-access layer (pack::Connection / pack::Statement).
// It applies stored settings and opens the connection, runs statements and reads single
// values, lists and result sets, reads the catalogue (databases, tables, columns,
// indexes), reads a whole table or a named SELECT row by row for the copy engine's
// callbacks, and creates, copies, clears and drops tables with the statement builder of
// its kind. It also serves the destination writer: field probing, multi-byte length
// measurement, primary-key naming, length extension.
//
// Ownership: the connection owns the pack connection, the statement builder, the used
// index names and its resource list. Every metadata list a read hands to a callback is
// owned by the resource list and lives until the next ConnectWithCode or Disconnect.
// Statements a caller asks for (OpenQuery, NewStatement) belong to the caller and must
// not outlive the connection.
//
// Threads: one thread at a time (the user-interface thread, or a wizard step's worker
// while the user-interface thread waits). The process-wide hooks below are set at
// start-up on the user-interface thread.
#pragma once

#include "data/IndexMetadata.h"
#include "framework/DBConvertImpl.h"

#include "foundation/QxStringsComponet.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class IReadDataRecord;
class IStreamObject;
class TAbsCreateTable;
class TDatasetFieldDefList;
class TErrInfoList;
class TFieldMetadataList;
class TReadDataRecord_DataSet;
class TStartUp;
class TTableMetadata;
class TTableMetadataList;

namespace pack {
class Connection;
class Statement;
class TParams;
} // namespace pack

// ---------------------------------------------------------------- index metadata

// The index classes of the database layer (the stream forms stay those of the base).
class TIndexField : public IIndexField {};

class TIndexMetadata : public IIndexMetadata {
public:
    std::unique_ptr<IIndexField> NewField() const override;
};

class TIndexMetadataList : public IIndexMetadataList {
public:
    std::unique_ptr<IIndexMetadata> NewIndex() const override;
};

// ---------------------------------------------------------------- resources

// What the reads of a connection hand out and keep alive until the connection is closed
// or opened again.
class TConnectionResorceList {
public:
    virtual ~TConnectionResorceList() = default;
    // Takes ownership; none is ignored.
    virtual void Add(std::unique_ptr<IStreamObject> object) = 0;
    // Frees every object.
    virtual void Clear() = 0;
};

// The owning list of the connection's field-metadata lists, column layouts and index
// lists.
class TConnectionResorceList_UniDac final : public TConnectionResorceList {
public:
    TConnectionResorceList_UniDac() = default;
    TConnectionResorceList_UniDac(const TConnectionResorceList_UniDac&) = delete;
    TConnectionResorceList_UniDac& operator=(const TConnectionResorceList_UniDac&) = delete;
    ~TConnectionResorceList_UniDac() override;

    void Add(std::unique_ptr<IStreamObject> object) override;
    void Clear() override;
    int Count() const { return int(m_objects.size()); }

private:
    std::vector<std::unique_ptr<IStreamObject>> m_objects;
};

// ---------------------------------------------------------------- hooks and helpers

class TUniDAC_Connection;

// Asks the user for user name and password (the login window; headless: the terminal).
// Called with the current values; answers true when the user confirmed, with the
// entered values in place. Without a hook the connection goes on with its values.
using LoginPromptHook = std::function<bool(QString& user, QString& password)>;
void SetLoginPromptHook(LoginPromptHook hook);

// Makes the destination writer of a connection (the database layer's writer installs
// itself here). CreateWriter raises EKelvaneError naming the kind without one.
using ImportTableFactory = std::function<std::unique_ptr<IImportTable>(TUniDAC_Connection& connection)>;
void SetImportTableFactory(ImportTableFactory factory);

// The error-code hook of the database layer: the database's own code of a pack::DBError,
// -1 for any other exception.
int UniDACErrorCode(const std::exception& error);
// SetErrorCodeHook(UniDACErrorCode).
void InstallErrorCodeHook();

// Adds the database layer's start-up registrations (stage Hooks): the data-access
// providers, the error-code hook and TUniDAC_Connection as the connection creator of the
// connection configurations.
void AddUniDACConnectionRegistrations(TStartUp& startUp);

// The port a kind uses when the settings give none: MySQL 3306, Oracle 1521, MSSQL 1433,
// PostgreSQL 5432; 0 (no port) for the other kinds.
int DefaultPortOfKind(int dbKind);

// The type-name normaliser of the catalogue reads. Oracle: an INTERVAL YEAR/DAY ... TO
// MONTH/SECOND text or a TIMESTAMP(n)... text is "timestamp". Other kinds: the non-empty
// value under the text in the kind's section of the built-in store
// "UniDAC_MetadataFieldType" (catalogues that report numeric type codes). Otherwise
// the text unchanged.
QString NormaliseCatalogueTypeName(int dbKind, const QString& typeText);

// Candidate n of a primary-key constraint name: "<table>_PRIMARYKEY", followed by n
// when n > 0. For Oracle a candidate longer than 30 characters becomes the table name
// cut to its first 30 - k characters (k = 3, plus the digits of n when n > 0), "_PM"
// and n when n > 0, so it never exceeds 30 characters.
QString PrimaryKeyNameCandidate(int dbKind, const QString& table, int n);
// The first candidate (n = 0, 1, 2, ...) that is not among `taken` (ignoring case).
QString ChoosePrimaryKeyName(int dbKind, const QString& table, const QStringList& taken);

// Global option names this connection reads.
inline const QString kDestConnectionPrefix = QStringLiteral("DestCon.@");
inline const QString kSourceConnectionPrefix = QStringLiteral("SourceCon.@");

// ---------------------------------------------------------------- the connection

class TUniDAC_Connection : public TAbsDBConnection {
public:
    // The builder of the kind, the pack connection and an empty resource list; no
    // login prompt, no used index names, the multi-byte length not measured.
    explicit TUniDAC_Connection(int dbKind);
    TUniDAC_Connection(const TUniDAC_Connection&) = delete;
    TUniDAC_Connection& operator=(const TUniDAC_Connection&) = delete;
    // Closes the pack connection when it is open (a failing close is ignored).
    ~TUniDAC_Connection() override;

    // ---- IDBConnection, in slot order
    void ExecSQL(const QString& sql) override;
    std::unique_ptr<pack::Statement> OpenQuery(const QString& sql) override;
    QString QueryValue(const QString& sql) override;
    std::unique_ptr<LineList> QueryList(const QString& sql) override;
    void ExecSQLWithParams(const QString& sql, const pack::TParams* params) override;
    std::unique_ptr<pack::Statement> OpenQueryWithParams(const QString& sql,
                                                         const pack::TParams* params) override;
    QString QueryValueWithParams(const QString& sql, const pack::TParams* params) override;
    // None when a failure occurs while the rows are read (opening raises).
    std::unique_ptr<LineList> QueryListWithParams(const QString& sql,
                                                  const pack::TParams* params) override;
    std::unique_ptr<LineList> GetDatabaseNames() override;
    std::unique_ptr<TTableMetadataList> GetTables() override;
    // MySQL and MSSQL: the "getMetaData" statement "fieldList_<kind>"; the other kinds:
    // the catalogue "COLUMNS". Raises what the database raises.
    std::unique_ptr<TFieldMetadataList> GetFields(const QString& table) override;
    // The catalogues "Indexes" and "IndexColumns" of the table. Raises.
    std::unique_ptr<IIndexMetadataList> GetIndexes(const QString& table) override;
    // CREATE TABLE (and for Oracle ADD CONSTRAINT of the primary key); false on failure.
    bool CreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                     const IIndexMetadataList* indexes) override;
    QString CreateScratchCopy(const QString& table) override;
    // "drop table %s"; raises.
    void DropTable(const QString& table) override;
    std::unique_ptr<pack::TParams> ParseParams(const QString& sql) const override;
    void FindFailingFields(const QString& table, const LineList& fieldPairs, LineList& failing,
                           IReadDataRecord& record) override;
    void ApplySettings(const LineList& settings) override;
    bool Connect(QString& message, bool asDestination) override;
    bool ConnectWithCode(QString& message, int& code, bool asDestination) override;
    void Disconnect() override;
    bool IsConnected() const override;
    bool ReadTable(const QString& table, const QStringList& fieldNames, TErrInfoList* errors,
                   bool structureOnly, const TRecordCallback& onRecord,
                   const TBeginTableCallback& onBeginTable) override;
    bool ReadQuery(const QString& queryName, const QString& destName, TErrInfoList* errors,
                   const TRecordCallback& onRecord, const TBeginTableCallback& onBeginTable,
                   LineList& fieldPairs, const QString& sql) override;
    bool ClearTable(const QString& table, TErrInfoList* errors) override;
    std::unique_ptr<IImportTable> CreateWriter() override;

    // ---- helpers of the writer and the error review

    // A new statement on the pack connection: exact decimals, the forward-only flag as
    // given, and the kind's statement options (MySQL "MySQL.EnableBoolean" False and
    // "MySQL.CommandTimeout" 300, Oracle "Oracle.CommandTimeout" 300).
    std::unique_ptr<pack::Statement> NewStatement(bool forwardOnly);
    // ExecSQL; on an ordinary error records it with the error kind in `errors` (when
    // given) and answers false.
    bool ExecRecorded(const QString& sql, int errorKind, TErrInfoList* errors);
    // FormatText(format, arguments), then ExecRecorded.
    bool ExecFormattedRecorded(const QString& format, const QStringList& arguments,
                               TErrInfoList* errors, int errorKind);
    // CreateTable that records its failures as error kind 4 in `errors` (when given).
    bool CreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                     const IIndexMetadataList* indexes, TErrInfoList* errors);
    // GetFields(name) has at least one column.
    bool TableExists(const QString& name);
    // A table description named `name` when the table exists, else none.
    std::unique_ptr<TTableMetadata> TableMetadataIfExists(const QString& name);
    // INDEX_NAME of every row of the catalogue "Indexes" in the schema; restricted to the
    // table except for Oracle, PostgreSQL and SQLite, whose index names are unique per
    // schema (the list then holds every index name of the schema).
    std::unique_ptr<LineList> GetIndexNames(const QString& table);
    // The name a catalogue restriction compares: Access upper-cased under the upper-case
    // option (never quoted); every other kind the name after the name rules without the
    // time suffix.
    QString CatalogueName(const QString& name) const;
    // The name rules of the statements of this connection: QuoteName of the builder. A
    // connection opened as source keeps the case of the names (a source table is read
    // under the name it has, whatever the destination's upper-case option says).
    QString StatementName(const QString& name) const;
    // The column layout of a query's result ("select ... where 0=1").
    std::unique_ptr<TDatasetFieldDefList> QueryFieldDefs(const QString& sql);
    // Measures MultiByteLength once per connection ("getMulitCharLength").
    void MeasureMultiByteLength();
    // The primary-key constraint name of a table, unique among GetIndexNames(table).
    QString PrimaryKeyName(const QString& table);
    // Tries every field of the record alone against the table and appends i=f (index and
    // name of the record field) to `failing` for each one the table does not accept.
    // `pairsAreSourceToDest`: the pairs are source=destination lines, else
    // destination=source. A field without a column among the pairs' columns is not
    // tried. A failing layout query raises.
    void ProbeFields(const QString& table, const LineList& pairs, LineList& failing,
                     IReadDataRecord& record, bool pairsAreSourceToDest);
    // Widens the columns whose text value is too long (the writer's length repair):
    // probes the record on a scratch copy, then alters each failing text column to its
    // counted length rounded up to a multiple of 10. `destToSourcePairs` are
    // destination=source lines; `table` is the destination table with its suffix. True
    // when every column was widened.
    bool ExtendFieldLengths(const QString& table, const LineList& destToSourcePairs,
                            IReadDataRecord& record);
    // MySQL and MariaDB re-declare the whole column in ALTER TABLE ... MODIFY: the text
    // that follows the column's type there so that the column keeps what it has, read
    // from the destination's information_schema: character set and collation, NULL or
    // NOT NULL, DEFAULT, ON UPDATE, AUTO_INCREMENT, COMMENT and a MariaDB column-level
    // CHECK (last, as the grammar wants it). `nullable` declares the column NULL whatever
    // it was (the NOT NULL repair). When the definition cannot be read: " NULL" for
    // `nullable`, else empty. Other kinds: empty (their statements change one property).
    // `currentType`, when given, receives the column's type as the destination has it now
    // (information_schema COLUMN_TYPE; empty when unknown).
    QString ModifyColumnTail(const QString& table, const QString& column, bool nullable,
                             QString* currentType = nullptr);

    // ---- state
    pack::Connection& PackConnection() const { return *m_connection; }
    TAbsCreateTable& Builder() const { return *m_builder; }
    TConnectionResorceList_UniDac& Resources() const { return *m_resources; }
    bool LoginPrompt() const { return m_loginPrompt; }
    // The index names the writer avoids; none until it sets them.
    LineList* UsedIndexNames() const { return m_usedIndexNames.get(); }
    void SetUsedIndexNames(std::unique_ptr<LineList> names);
    int MultiByteLength() const { return m_multiByteLength; }
    // The connection was last opened as destination.
    bool OpenedAsDestination() const { return m_asDestination; }

private:
    void applyDirectionOptions(bool asDestination);
    void askLogin();
    void prepareAccessDatabase();
    void addSchemaRestriction(QMap<QString, QString>& restrictions) const;
    // The table name as the kind's own column statement compares it (literal text).
    QString literalTableName(const QString& table) const;
    // Hands every row to `onRecord` in order; the rows are fetched and copied into
    // stored records of `layout` on a reader thread ahead of the callbacks.
    bool readRows(IReadDataRecord& record, pack::Statement& statement,
                  const TDatasetFieldDefList& layout, TErrInfoList* errors,
                  const TRecordCallback& onRecord, const QString& sourceName,
                  const QString& sql);
    void warnZeroDates(const pack::Statement& statement, const QString& sourceName) const;
    void record(TErrInfoList* errors, const std::exception& error, const QString& sql,
                int errorKind) const;

    std::unique_ptr<pack::Connection> m_connection;
    std::unique_ptr<TConnectionResorceList_UniDac> m_resources;
    bool m_loginPrompt = false;
    std::unique_ptr<TAbsCreateTable> m_builder;
    std::unique_ptr<LineList> m_usedIndexNames;
    int m_multiByteLength = 0;
    bool m_asDestination = false;
};

} // namespace kelvane
